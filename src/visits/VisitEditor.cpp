#include "visits/VisitEditor.h"

#include "acs_api/Acs_API.h"
#include "platform/AppError.h"
#include "services/apiVisitor.h"
#include "visits/VisitCard.h"
#include "visits/VisitGridRules.h"

#include <QCoreApplication>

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

QString Member(const Json& visit, const char* key)
{
    const auto it = visit.find(key);
    return it == visit.end() || it->is_null() ? QString() : JsonUtil::ValueText(*it);
}

// Active by the grid's rule: not over at `nowText`, and alive.
bool IsActive(const Json& visit, const QString& nowText)
{
    const auto alive = visit.find("is_alive");
    if (alive == visit.end())
        return false;
    bool isAlive = false;
    try {
        isAlive = JsonUtil::TruthValue(*alive);
    } catch (...) {
        return false;
    }
    return VisitGridRules::StatusOf(Member(visit, "data_in"), Member(visit, "data_out"), isAlive, nowText) ==
           VisitGridRules::Status::Active;
}

// The first visit of the service, other than `visitId`, that holds `card` at `now` (asked now,
// whatever period the grid shows); null when none.
Json HolderOf(const QString& card, const QString& visitId, TDM_apiVisitor& visits, const QDateTime& now)
{
    const Json reply = JsonUtil::ParseObject(visits.Visites_Get(now.date(), std::nullopt).toStdString());
    const auto rows = reply.find("rows");
    if (rows == reply.end() || !rows->is_array())
        return nullptr;
    const QString nowText = VisitGridRules::NowText(now);
    for (const Json& visit : *rows)
        if (visit.is_object() && Member(visit, "id_targeta") == card && Member(visit, "id_visita") != visitId &&
            IsActive(visit, nowText))
            return visit;
    return nullptr;
}

// A wall-clock text of the server's user dates, as written (no zone shift).
QString WallText(const QDateTime& dt)
{
    return dt.isValid() ? dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

QString HolderText(const Json& holder)
{
    return QCoreApplication::translate("VisitEditor", "the visit of %1 (%2), %3 to %4")
        .arg(Member(holder, "nom_visitant"), Member(holder, "empresa_visitant"), Member(holder, "data_in").left(16),
             Member(holder, "data_out").left(16));
}

// The visit of an update's reply, null when it carries none.
Json StoredVisit(const Json& reply)
{
    const auto rows = reply.find("rows");
    if (rows != reply.end() && rows->is_array() && !rows->empty() && rows->front().is_object())
        return rows->front();
    return nullptr;
}

// The visit saved without its card, which `holder` keeps; the card's user put back in line with
// the holder, whose bind the save of this visit may have overwritten.
void GiveUpCard(QStringList& row, TVisitEditorValues& editor, const Json& holder, TDM_AcsAPI& acs, TDM_apiVisitor& visits,
                TVisitUpdateOutcome& outcome)
{
    const QString card = row.at(ColIdTargeta);
    row[ColIdTargeta].clear();
    row[ColNomTargeta].clear();
    editor.id_targeta.clear();
    editor.nom_targeta.clear();
    outcome.stored = StoredVisit(visits.Visita_Update(row));
    QString text =
        QCoreApplication::translate("VisitEditor", "Visit card %1 was bound in the same moment to %2, by another desk.\n"
                                                   "This visit was saved without a card: choose another card for it.")
            .arg(card, HolderText(holder));
    const QString in = Member(holder, "data_in"), out = Member(holder, "data_out");
    TResponse response;
    acs.putUser(response, card,
                VisitCard::BoundBody(Member(holder, "nom_targeta"), VisitCard::WindowText(in.left(10), in.mid(11, 5)),
                                     VisitCard::WindowText(out.left(10), out.mid(11, 5))));
    if (!response.ok)
        text += QStringLiteral("\nIts user could not be put back for that visit: ") + RefusalText(response);
    outcome.warning = outcome.warning.isEmpty() ? text : outcome.warning + QLatin1Char('\n') + text;
}

} // namespace

QString CardTaken(const QString& card, const QString& visitId, const QString& boundName, TDM_AcsAPI& acs,
                  TDM_apiVisitor& visits, const QDateTime& now)
{
    const Json holder = HolderOf(card, visitId, visits, now);
    if (!holder.is_null())
        return QCoreApplication::translate("VisitEditor", "Visit card %1 is taken: it is held by %2.")
            .arg(card, HolderText(holder));

    TResponse response;
    TUser user;
    acs.getUser(response, user, card);
    if (!response.ok)
        RaiseError(QCoreApplication::translate("VisitEditor", "Visit card %1 could not be checked: %2")
                       .arg(card, RefusalText(response)));
    // Bound by another desk since the card was picked (or to a visit the service does not know):
    // its user opens doors for someone else until its window ends.
    const bool bound = user.Disabled() == QLatin1String("false") && user.Name().startsWith(QStringLiteral("(V) ")) &&
                       user.Name() != boundName && WallText(user.ExpiryDatetime()) >= VisitGridRules::NowText(now);
    if (bound)
        return QCoreApplication::translate("VisitEditor", "Visit card %1 is taken: its user is \"%2\", enabled until %3.")
            .arg(card, user.Name(), WallText(user.ExpiryDatetime()).left(16));
    return {};
}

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

TVisitUpdateOutcome Visit_Update(QStringList& row, TVisitEditorValues& editor, TDM_AcsAPI& acs, TDM_apiVisitor& visits,
                                 const QDateTime& now)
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
    bool checked = false; // the card was new to the visit and found free
    if (NeedsBind(row, editor)) {
        // Fitted to Biostar2's limit, and the visit stores the very same text so the card picker
        // finds the card in line with its visit.
        const QString name = VisitCard::BoundName(row.at(ColNomVisitant), card);
        const QString body = VisitCard::BoundBody(name, VisitCard::WindowText(editor.data_in, editor.time_in),
                                                  VisitCard::WindowText(editor.data_out, editor.time_out));
        // Another desk may have bound the card since it was picked: asked again right before
        // binding, so two visits never share it.
        if (Cell(row, ColIdTargeta) != card) {
            const QString taken = CardTaken(card, Cell(row, ColIdVisita), name, acs, visits, now);
            if (!taken.isEmpty())
                RaiseError(taken + QLatin1Char('\n') + NotSavedText());
            checked = true;
        }
        TResponse response;
        acs.putUser(response, card, body);
        if (!response.ok)
            RaiseError(QCoreApplication::translate("VisitEditor", "Visit card %1 could not be bound to the visit: %2")
                           .arg(card, RefusalText(response)) +
                       QLatin1Char('\n') + NotSavedText());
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
            outcome.warning =
                QCoreApplication::translate("VisitEditor", "The visit was saved, but visit card %1 could not be reset: %2\n"
                                                           "The card picker resets it the next time it lists the cards.")
                    .arg(old, RefusalText(response));
    }

    row[ColIdTargeta] = card;
    row[ColNomTargeta] = editor.nom_targeta;
    row[ColDataIn] = editor.DataInText();
    row[ColDataOut] = editor.DataOutText();

    outcome.stored = StoredVisit(visits.Visita_Update(row));
    // Two desks that passed the check in the same moment have both saved the card now. The one
    // that finds another visit holding it after its own save gives it up, so a card never stays
    // held twice (at worst both give it up, and both receptionists are told).
    if (checked) {
        const Json holder = HolderOf(card, Cell(row, ColIdVisita), visits, now);
        if (!holder.is_null())
            GiveUpCard(row, editor, holder, acs, visits, outcome);
    }
    return outcome;
}

bool RefreshStatus(QStringList& row, const Json& stored, const QDateTime& now)
{
    Pad(row);
    QString dataIn = Cell(row, ColDataIn) + QStringLiteral(":00");
    QString dataOut = Cell(row, ColDataOut) + QStringLiteral(":00");
    bool isAlive = true;
    if (stored.is_object()) {
        if (stored.contains("data_in"))
            dataIn = Member(stored, "data_in");
        if (stored.contains("data_out"))
            dataOut = Member(stored, "data_out");
        if (const auto alive = stored.find("is_alive"); alive != stored.end()) {
            try {
                isAlive = JsonUtil::TruthValue(*alive);
            } catch (...) {
                // unreadable: the row stays as alive as it was when it could be edited
            }
        }
    }
    const auto status = VisitGridRules::StatusOf(dataIn, dataOut, isAlive, VisitGridRules::NowText(now));
    row[ColStatus] = VisitGridRules::StatusCell(status);
    if (!VisitGridRules::ReleasesCard(status, Cell(row, ColIdTargeta)))
        return false;
    row[ColIdTargeta].clear();
    return true;
}

std::optional<VisitGridRules::TRow> StoredVisitOf(const QStringList& row, TDM_apiVisitor& visits, const QDateTime& now)
{
    using namespace VisitGrid;
    const QString id = row.value(ColIdVisita);
    const auto day = VisitGridRules::DateOfCell(row.value(ColDataIn));
    std::optional<VisitGridRules::TRow> found;
    const QString nowText = VisitGridRules::NowText(now);
    visits.Visites_Get(day ? *day : now.date(), std::nullopt, [&](const Json& reply) {
        size_t index = 0;
        for (const Json& record : VisitGridRules::RowsOf(reply)) {
            ++index;
            if (!record.is_object() || !record.contains("id_visita") || JsonUtil::ValueText(record.at("id_visita")) != id)
                continue;
            VisitGridRules::TRow stored = VisitGridRules::RowOf(record, nowText, index);
            stored.cells[ColIdTargeta] = JsonUtil::ValueText(record.at("id_targeta"));
            if (stored.cells[ColIdTargeta] == QLatin1String("null"))
                stored.cells[ColIdTargeta].clear();
            found = std::move(stored);
        }
    });
    return found;
}

Json ActiveHolderOf(const QString& card, const QString& visitId, TDM_apiVisitor& visits, const QDateTime& now)
{
    return HolderOf(card, visitId, visits, now);
}

bool ReleaseCardOfDeleted(const QStringList& row, TDM_AcsAPI* acs, TDM_apiVisitor& visits, const QDateTime& now)
{
    const QString card = Cell(row, ColIdTargeta);
    if (card.isEmpty())
        return false;
    const QString notDeleted = QLatin1Char('\n') + QCoreApplication::translate("VisitEditor", "The visit was not deleted.");
    if (!acs)
        RaiseError(QCoreApplication::translate("VisitEditor",
                                               "Visit card %1 could not be reset: not connected to the Biostar2 server")
                       .arg(card) +
                   notDeleted);
    // A finished visit keeps its card's id after the card went on to another visitor: that
    // visitor's card is left alone.
    if (!HolderOf(card, Cell(row, ColIdVisita), visits, now).is_null())
        return false;
    TResponse response;
    acs->putUser(response, card, VisitCard::FreeBody(card));
    if (!response.ok)
        RaiseError(QCoreApplication::translate("VisitEditor", "Visit card %1 could not be reset: %2")
                       .arg(card, RefusalText(response)) +
                   notDeleted);
    return true;
}

QString NotSavedText() { return QCoreApplication::translate("VisitEditor", "The visit was not saved."); }

QString DeleteQuestion(const QStringList& row)
{
    return QCoreApplication::translate("VisitEditor", "Are you sure to delete visit from\r\n\t%1 (%2)\r\n\ton %3 to %4")
        .arg(Cell(row, ColNomVisitant), Cell(row, ColEmpresaVisitant), Cell(row, ColDataIn), Cell(row, ColDataOut));
}

// Five rows give index 4.
int NewVisitRow(int rowCount) { return rowCount > 0 ? rowCount - 1 : -1; }

QString VisitorsHeader(const QString& company)
{
    return QCoreApplication::translate("VisitEditor", "Visitors from %1").arg(company);
}

} // namespace VisitEditor
