/*
 * Saves an edited visit by changing its card users first and sending the visit last. Visit_Update
 * lets NeedsBind and CardToUnbind compare the editor with the card and window cells still in the
 * row, and overwrites those cells once both have answered. The chosen card is bound before the old
 * one is freed, so a refused bind leaves the old card's user as it was.
 */
#include "visits/VisitEditor.h"

#include "acs_api/Acs_API.h"
#include "platform/AppError.h"
#include "visits/VisitCard.h"
#include "visits/apiVisitor.h"

namespace VisitEditor {

using namespace VisitGrid;

namespace {

// A row may be shorter than the grid; a column past its end reads as empty.
QString Cell(const QStringList& row, int column) { return column < row.size() ? row.at(column) : QString(); }

void Pad(QStringList& row)
{
    // Visit_Update writes and reads cells by index, which needs them to exist.
    while (row.size() < ColumnCount)
        row.append(QString());
}

} // namespace

bool NeedsBind(const QStringList& row, const TVisitEditorValues& editor)
{
    if (editor.id_targeta.isEmpty())
        return false;
    // Compared as text: a row holding "2024-05-06 09:30" against an editor time of "09:45" binds
    // the same card again, with the new window.
    return Cell(row, ColIdTargeta) != editor.id_targeta || Cell(row, ColDataIn) != editor.DataInText() ||
           Cell(row, ColDataOut) != editor.DataOutText();
}

QString CardToUnbind(const QStringList& row, const TVisitEditorValues& editor)
{
    const QString old = Cell(row, ColIdTargeta);
    // With "7" in the row, choosing "9" or no card returns "7"; keeping "7" returns nothing.
    return !old.isEmpty() && old != editor.id_targeta ? old : QString();
}

QString RefusalText(const TResponse& response)
{
    // Message "Not found" with code "202" reads "Not found (code 202)".
    QString text = response.message.isEmpty() ? QStringLiteral("the server refused it") : response.message;
    if (!response.code.isEmpty())
        text += QStringLiteral(" (code ") + response.code + QLatin1Char(')');
    return text;
}

TVisitUpdateOutcome Visit_Update(QStringList& row, TVisitEditorValues& editor, TDM_AcsAPI& acs, TDM_apiVisitor& visits)
{
    Pad(row);
    TVisitUpdateOutcome outcome;

    row[ColNomVisitant] = editor.nom_visitant;
    row[ColDniVisitant] = editor.dni_visitant;
    row[ColEmpresaVisitant] = editor.empresa_visitant;
    row[ColDescripcio] = editor.descripcio;
    row[ColIdVisitat] = editor.id_visitat;
    row[ColNomVisitat] = editor.nom_visitat;

    const QString card = editor.id_targeta;
    if (NeedsBind(row, editor)) {
        // Fitted to Biostar2's limit, and the visit stores the very same text so the card picker
        // finds the card in line with its visit.
        const QString name = VisitCard::BoundName(row.at(ColNomVisitant), card);
        const QString body = VisitCard::BoundBody(name, VisitCard::WindowText(editor.data_in, editor.time_in),
                                                  VisitCard::WindowText(editor.data_out, editor.time_out));
        TResponse response;
        acs.putUser(response, card, body);
        // The row's card and window cells are still the old ones here, so saving again after this
        // failure finds the same difference and retries the bind.
        if (!response.ok)
            RaiseError(QStringLiteral("Visit card ") + card + QStringLiteral(" could not be bound to the visit: ") +
                       RefusalText(response) + QStringLiteral("\nThe visit was not saved."));
        // Without a bind the editor's card text stays as it was and goes into the row below.
        editor.nom_targeta = name;
        outcome.bound = true;
    }

    const QString old = CardToUnbind(row, editor);
    if (!old.isEmpty()) {
        TResponse response;
        acs.putUser(response, old, VisitCard::FreeBody(old));
        outcome.unbound = true;
        // The card picker resets a card that no visit holds, so the visit is still saved.
        if (!response.ok)
            outcome.warning = QStringLiteral("The visit was saved, but visit card ") + old +
                              QStringLiteral(" could not be reset: ") + RefusalText(response) +
                              QStringLiteral("\nThe card picker resets it the next time it lists the cards.");
    }

    // Written no earlier than this: NeedsBind and CardToUnbind would otherwise compare the editor
    // with itself and find nothing to bind or free.
    row[ColIdTargeta] = card;
    row[ColNomTargeta] = editor.nom_targeta;
    row[ColDataIn] = editor.DataInText();
    row[ColDataOut] = editor.DataOutText();

    visits.Visita_Update(row);
    return outcome;
}

QString DeleteQuestion(const QStringList& row)
{
    return QStringLiteral("Are you sure to delete visit from\r\n\t") + Cell(row, ColNomVisitant) + QStringLiteral(" (") +
           Cell(row, ColEmpresaVisitant) + QStringLiteral(")\r\n\ton ") + Cell(row, ColDataIn) + QStringLiteral(" to ") +
           Cell(row, ColDataOut);
}

// Five rows give index 4.
int NewVisitRow(int rowCount) { return rowCount > 0 ? rowCount - 1 : -1; }

QString VisitorsHeader(const QString& company) { return QStringLiteral("Visitors from ") + company; }

} // namespace VisitEditor
