#pragma once
// Finding a visit as one types: a row matches when every word typed occurs in its visitor's name,
// D.N.I., company, person visited or card, ignoring letter case and accents ("jose" finds "José",
// "MUNOZ" finds "Muñoz").

#include <QString>
#include <QStringList>

namespace VisitSearch {

// Case-folded, without combining marks, "ß" as "ss": the form both sides are compared in.
QString Fold(const QString& text);

// The folded text a row is searched in (the searched cells of the grid's thirteen-cell layout).
QString Haystack(const QStringList& row);

// The words of what was typed, folded; empty when nothing is typed.
QStringList Needles(const QString& typed);

// Whether every needle occurs in the haystack.
bool Matches(const QString& haystack, const QStringList& needles);

} // namespace VisitSearch
