#pragma once
// The visit editor's rules without widgets: what the editor panel holds, saving it (the row,
// the visit card's binding on Biostar2, the visit service's update), the delete question and the
// choice of the new row after an add. The desk reads its controls into TVisitEditorValues, calls
// these and writes the results back.

#include "platform/JsonUtil.h"
#include "visits/VisitGridRules.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

class TDM_AcsAPI;
class TDM_apiVisitor;
struct TResponse;

// What the editor panel shows for the selected visit.
struct TVisitEditorValues {
    QString nom_visitant;
    QString dni_visitant;
    QString empresa_visitant;
    QString descripcio;
    QString id_visitat; // tag of camp_nom_visitat: user id of the person visited
    QString nom_visitat;
    QString id_targeta;  // tag of camp_nom_targeta: the card user's id, empty when no card
    QString nom_targeta; // text of camp_nom_targeta
    QString data_in;     // "yyyy-mm-dd"
    QString time_in;     // "hh:nn"
    QString data_out;
    QString time_out;

    // The start and end as the grid's columns 6 and 7 hold them: "yyyy-mm-dd hh:nn".
    QString DataInText() const { return data_in + QLatin1Char(' ') + time_in; }
    QString DataOutText() const { return data_out + QLatin1Char(' ') + time_out; }
};

// A completed update. `warning`, when not empty, is to be shown after the visit went back to
// viewing: the visit was saved but its old card could not be reset.
struct TVisitUpdateOutcome {
    bool bound = false;   // the chosen card's user was (re)written
    bool unbound = false; // the old card's user was asked to go back to free
    QString warning;
    Json stored; // the visit as the service stored it, when its reply carries it; null else
};

namespace VisitEditor {

// Whether saving (re)writes the chosen card's user: a card is chosen and it is another card than
// the row's, or the window differs from the row's (columns 6 and 7 still hold the saved window).
bool NeedsBind(const QStringList& row, const TVisitEditorValues& editor);

// The card whose user saving resets to free: the row's card when another card or none is chosen;
// empty when there is none to reset.
QString CardToUnbind(const QStringList& row, const TVisitEditorValues& editor);

// Why `card` may not be bound to visit `visitId` at `now`, asked of both servers at this moment;
// empty when it may. Taken: another visit of the visit service holds it and is active (not over,
// alive), or its Biostar2 user is enabled under another bound name than `boundName` with a
// window that has not ended. The text names the card and who holds it. A failed request passes on.
QString CardTaken(const QString& card, const QString& visitId, const QString& boundName, TDM_AcsAPI& acs,
                  TDM_apiVisitor& visits, const QDateTime& now);

// Saves the editor into `row` (the grid's thirteen cells, padded when shorter), in this order:
// the visitor, company, description and person visited into the row; a card new to the visit
// checked with CardTaken; the chosen card bound (its user renamed after the visitor, fitted to
// Biostar2's name length, enabled for the window; the same name becomes the editor's card text);
// the old card reset to free; the card and window into the row; the row sent with
// `visits.Visita_Update`; for a card new to the visit, the visit service asked once more: when
// another desk's visit saved the same card in the same moment, this visit gives it up (saved
// again without a card, the card's user put back in line with the other visit) and the
// outcome's warning says so.
//
// A taken card, or a bind that Biostar2 refuses, fails naming the card (and its holder, or the
// server's message): nothing more is written and the visit is not sent. A refused reset of the
// old card does not stop the save; the outcome's warning says so. A raised failure of any call
// passes on unchanged. On any failure the cells written so far keep their new values: the caller
// keeps the grid's row as the service last returned it.
TVisitUpdateOutcome Visit_Update(QStringList& row, TVisitEditorValues& editor, TDM_AcsAPI& acs, TDM_apiVisitor& visits,
                                 const QDateTime& now);

// After a saved update, the row's status by the grid's rule at `now` (from the stored visit's
// dates and "is_alive" when the reply carried it; a row that could be edited was alive). True
// when the visit, not over and no longer alive, gives its card back: its card id is then emptied
// in the row, which the caller sends again, as a refill does.
bool RefreshStatus(QStringList& row, const Json& stored, const QDateTime& now);

// The visit of the service, other than `visitId`, that holds `card` and is active at `now`
// (asked now, whatever period the grid shows); null when none.
Json ActiveHolderOf(const QString& card, const QString& visitId, TDM_apiVisitor& visits, const QDateTime& now);

// The visit of the grid's `row` as the service holds it now (asked from the day of its start,
// whatever period the grid shows): its cells in the grid's layout with its card id as stored (the
// grid's own release rule not applied), and its status at `now`. Nothing when the service no
// longer has it: another desk deleted it or moved it to other days.
std::optional<VisitGridRules::TRow> StoredVisitOf(const QStringList& row, TDM_apiVisitor& visits, const QDateTime& now);

// Before a visit is deleted: its card, when it holds one that no other active visit holds now,
// is reset to free on Biostar2 as unbinding does. True when a card was reset. A refusal fails
// naming the card and the server's message, so the visit is not deleted; so does a row with a
// card and no Biostar2 connection.
bool ReleaseCardOfDeleted(const QStringList& row, TDM_AcsAPI* acs, TDM_apiVisitor& visits, const QDateTime& now);

// The last line of a card check's refusal of a save, in the desk's language: the visit is still
// being edited, and nothing more needs saying.
QString NotSavedText();

// The confirmation of a delete, three lines: the fixed text, the visitor with the company in
// brackets, the start and end; the last two indented by a TAB.
QString DeleteQuestion(const QStringList& row);

// The row of the new visit after an add reloaded the grid: the service lists it last. -1 when the
// grid came back empty.
int NewVisitRow(int rowCount);

// Header of the visitor picker for a company.
QString VisitorsHeader(const QString& company);

// The server's refusal as shown to the receptionist: its message, with the code when there is one.
QString RefusalText(const TResponse& response);

} // namespace VisitEditor
