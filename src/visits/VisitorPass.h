#pragma once
// The visitor pass: one page for a badge (card size, 86 x 54 mm) or a label printer (A6) with the
// visitor, the company, the person visited, the card's number, the visit's window and the date.
// The layout is one HTML template (VisitorPassTemplate.h) that Qt renders; a site changes the
// template, not drawing code.

#include <QDateTime>
#include <QString>
#include <QStringList>

class QPagedPaintDevice;
class QWidget;

namespace VisitorPass {

enum class TLayout { Card, A6 };

struct TPassData {
    QString visitor, company, visited, card, from, to;
    QDate printed;
};

// The pass of a visit in the grid's thirteen-cell layout.
TPassData FromRow(const QStringList& row, const QDate& printed);

// The template with every field put in, HTML-escaped.
QString Html(const TPassData& pass, TLayout layout);

// Sets the device's page for `layout` and renders the pass on it (a printer or a PDF writer).
void Print(QPagedPaintDevice& device, const TPassData& pass, TLayout layout);

// Writes the pass as a PDF file.
void SavePdf(const QString& path, const TPassData& pass, TLayout layout);

// Whether the system's printers can be reached (a build without Qt's printing writes PDF only).
bool CanPrint();

// Qt's print preview of the pass (the layout chosen in the preview's tool bar), printing through
// the system's printers or to PDF. Only when CanPrint().
void Preview(const TPassData& pass, QWidget* parent);

} // namespace VisitorPass
