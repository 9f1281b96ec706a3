#pragma once
// The visit editor's rules without widgets: what the editor panel holds, saving it (the row,
// the visit card's binding on Biostar2, the visit service's update), the delete question and the
// choice of the new row after an add. The desk reads its controls into TVisitEditorValues, calls
// these and writes the results back.

#include <QString>
#include <QStringList>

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
};

namespace VisitEditor {

// Whether saving (re)writes the chosen card's user: a card is chosen and it is another card than
// the row's, or the window differs from the row's (columns 6 and 7 still hold the saved window).
bool NeedsBind(const QStringList& row, const TVisitEditorValues& editor);

// The card whose user saving resets to free: the row's card when another card or none is chosen;
// empty when there is none to reset.
QString CardToUnbind(const QStringList& row, const TVisitEditorValues& editor);

// Saves the editor into `row` (the grid's thirteen cells, padded when shorter), in this order:
// the visitor, company, description and person visited into the row; the chosen card bound
// (its user renamed after the visitor, fitted to Biostar2's name length, enabled for the window;
// the same name becomes the editor's card text); the old card reset to free; the card and window
// into the row; the row sent with `visits.Visita_Update`.
//
// A bind that Biostar2 refuses fails naming the card and carrying the server's message: nothing
// more is written and the visit is not sent. A refused reset of the old card does not stop the
// save; the outcome's warning says so. A raised failure of any call passes on unchanged. On any
// failure the cells written so far keep their new values.
TVisitUpdateOutcome Visit_Update(QStringList& row, TVisitEditorValues& editor, TDM_AcsAPI& acs, TDM_apiVisitor& visits);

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
