#include "visits/VisitSearch.h"

#include "services/apiVisitor.h"

namespace VisitSearch {

QString Fold(const QString& text)
{
    // Plain ASCII, by far the common case, needs no decomposition.
    bool ascii = true;
    for (const QChar c : text)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return text.toLower();
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing &&
            c.category() != QChar::Mark_SpacingCombining)
            out.append(c);
    // Qt folds one character to one: the full folding of "ß" is "ss", which a receptionist types.
    return out.toCaseFolded().replace(QChar(0x00DF), QLatin1String("ss"));
}

QString Haystack(const QStringList& row)
{
    using namespace VisitGrid;
    QString text;
    for (const int c : {ColNomVisitant, ColDniVisitant, ColEmpresaVisitant, ColNomVisitat, ColIdTargeta, ColNomTargeta}) {
        text += row.value(c);
        text += QChar(0x1F); // no word runs across two cells
    }
    return Fold(text);
}

QStringList Needles(const QString& typed) { return Fold(typed).split(QLatin1Char(' '), Qt::SkipEmptyParts); }

bool Matches(const QString& haystack, const QStringList& needles)
{
    for (const QString& n : needles)
        if (!haystack.contains(n))
            return false;
    return true;
}

} // namespace VisitSearch
