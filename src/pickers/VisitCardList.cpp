/*
 * Decides which visit cards are free and brings the server's card users into line with the visits.
 * CardsHeldNow finds the cards that are out, WithoutStaleHolds blanks grid rows that no longer
 * agree with it, and ListVisitCards then decides every user of the group before it writes to any.
 * A decision says whether to bind the user to its visit, reset it or leave it, and separately
 * whether to offer it. Users whose name is not a card's are changed or offered only if the adopt
 * callback agrees.
 */
#include "pickers/VisitCardList.h"

#include "acs_api/Acs_API.h"
#include "platform/AppError.h"
#include "services/apiDravonKeepAlive.h"
#include "services/apiVisitor.h"
#include "visits/VisitCard.h"

#include <QCoreApplication>

namespace VisitCardList {

namespace {

// A row with too few cells reads as empty text instead of failing.
QString Cell(const QStringList& row, int column) { return column < row.size() ? row.at(column) : QString(); }

// "yyyy-mm-dd hh:mm" as the server's user dates are compared with it.
QString MinuteText(const QDateTime& dt)
{
    // Seconds are dropped, so a user time of 09:00:30 equals a cell that says 09:00. An invalid
    // date gives empty text, which differs from any filled cell.
    return dt.isValid() ? dt.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
}

// The validity text of a grid cell "yyyy-mm-dd hh:mm", checked before it goes to the server.
QString WindowOf(const QString& cell)
{
    const QDateTime dt = QDateTime::fromString(cell, QStringLiteral("yyyy-MM-dd HH:mm"));
    if (!dt.isValid())
        RaiseError(QStringLiteral("Invalid date-time of the visit: \"") + cell + QLatin1Char('"'));
    // In the checked form, characters 0 to 9 are the date, 10 is the space and 11 to 15 are the
    // time.
    return VisitCard::WindowText(cell.left(10), cell.mid(11, 5));
}

} // namespace

// Builds both lookups in one pass, so that deciding a user needs no scan of the grid. `held` takes
// the card of every row whatever its status, `active` only the first active row of each card.
// `active` points into `rows`, which must stay alive and unchanged while the result is used.
TGridCards IndexGrid(const QList<QStringList>& rows, const QString& activeStatus)
{
    using namespace VisitGrid;
    TGridCards grid;
    grid.active.reserve(rows.size());
    for (const QStringList& row : rows) {
        const QString card = Cell(row, ColIdTargeta);
        grid.held.insert(card);
        if (Cell(row, ColStatus) == activeStatus && !grid.active.contains(card))
            grid.active.insert(card, &row);
    }
    return grid;
}

// Indexes the whole grid for a single user; ListVisitCards builds the index once and uses the
// other overload.
TCardDecision DecideCard(const TUser& user, const QList<QStringList>& rows, const QString& activeStatus,
                         const QSet<QString>& heldNow)
{
    return DecideCard(user, IndexGrid(rows, activeStatus), heldNow);
}

TCardDecision DecideCard(const TUser& user, const TGridCards& grid, const QSet<QString>& heldNow)
{
    using namespace VisitGrid;
    const QString& id = user.UserId();
    const QStringList* active = grid.active.value(id, nullptr);
    const bool inGrid = grid.held.contains(id);

    TCardDecision d;
    // The order of the cases matters: an active row in the grid comes first, then a hold outside
    // it, and only a card with neither is offered. A bound card is therefore not offered, even
    // when nothing has to be written.
    if (active) {
        const QStringList& row = *active;
        // Both times, the name and the enabled state must all agree; a single difference rewrites
        // the whole user.
        const bool inLine = Cell(row, ColDataIn) == MinuteText(user.StartDatetime()) &&
                            Cell(row, ColDataOut) == MinuteText(user.ExpiryDatetime()) &&
                            Cell(row, ColNomTargeta) == user.Name() && user.Disabled() == QLatin1String("false");
        if (!inLine) {
            d.write = TCardWrite::Bind;
            d.body = VisitCard::BoundBody(Cell(row, ColNomTargeta), WindowOf(Cell(row, ColDataIn)),
                                          WindowOf(Cell(row, ColDataOut)));
        }
        return d;
    }
    if (heldNow.contains(id))
        return d; // a visitor outside the period shown carries it: neither offered nor touched
    d.offer = true;
    // Only a card that is absent from the grid is reset. One listed there without an active visit
    // is offered with its data as it is.
    if (!inGrid && !VisitCard::IsFree(id, user.Name(), user.Disabled())) {
        d.write = TCardWrite::Free;
        d.body = VisitCard::FreeBody(id);
    }
    return d;
}

bool IsActiveVisit(const Json& visit, const QDateTime& now)
{
    if (!visit.is_object())
        return false;
    // Comparing as text gives the order in time because the format runs from year to second with
    // leading zeros. A missing key reads as empty text, which sorts before any time and so counts
    // as past.
    const QString nowText = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const auto text = [&](const char* key) {
        const auto it = visit.find(key);
        return it == visit.end() ? QString() : JsonUtil::ValueText(*it);
    };
    // Over only when both ends are past. At 10:00 a visit from 08:00 to 09:00 is over, while one
    // from 09:00 to 12:00 or from 14:00 to 15:00 is not, so a coming visit also holds its card if
    // it is alive.
    const bool over = text("data_in") < nowText && text("data_out") < nowText;
    if (over)
        return false;
    const auto alive = visit.find("is_alive");
    if (alive == visit.end())
        return false;
    try {
        return JsonUtil::TruthValue(*alive);
    } catch (...) {
        return false;
    }
}

QSet<QString> CardsHeldAt(const QString& visitesReply, const QDateTime& now)
{
    const Json reply = JsonUtil::ParseObject(visitesReply.toStdString());
    QSet<QString> held;
    const auto rows = reply.find("rows");
    if (rows == reply.end() || !rows->is_array())
        return held;
    for (const Json& visit : *rows) {
        if (!IsActiveVisit(visit, now))
            continue;
        // A visit with a missing, null or empty card holds nothing, and a card named by two visits
        // is kept once.
        const auto card = visit.find("id_targeta");
        if (card == visit.end() || card->is_null())
            continue;
        const QString id = JsonUtil::ValueText(*card);
        if (!id.isEmpty())
            held.insert(id);
    }
    return held;
}

// The cell positions are a contract: the picker's columns and TakeSelection depend on them,
// AdoptQuestion prints cells 0 and 1, and ListVisitCards replaces cell 1.
QStringList UserRow(const TUser& user)
{
    return {user.UserId(), user.Name(), user.UserGroup().Id(), user.UserGroup().Name()};
}

// A failed read gives -1 instead of an exception, so callers see it as no known group.
int VisitCardGroup(TDM_apiDravonKeepAlive& keepAlive, const QString& idLicense, const QString& appName)
{
    int group = -1;
    try {
        keepAlive.VariableRead(idLicense, appName, QStringLiteral("userGroup_"), group, QStringLiteral("-1"));
    } catch (...) {
        group = -1;
    }
    return group;
}

QSet<QString> CardsHeldNow(TDM_apiVisitor& visitor, const QDateTime& now)
{
    // The service is asked by date; CardsHeldAt then judges each visit against the exact time.
    return CardsHeldAt(visitor.Visites_Get(now.date(), std::nullopt), now);
}

QString RefusalText(const QString& what, const QString& code, const QString& message)
{
    return what + QStringLiteral(" refused (code ") + code + QStringLiteral("): ") + message;
}

QString AdoptQuestion(const QList<QStringList>& users)
{
    const QString n = QString::number(users.size());
    const bool one = users.size() == 1;
    QString text =
        one ? QCoreApplication::translate("VisitCardList", "The visit-card group holds 1 user that is not a visit card:")
            : QCoreApplication::translate("VisitCardList", "The visit-card group holds %1 users that are not visit cards:")
                  .arg(n);
    // A whole department checked by mistake must not push Yes and No off the screen.
    const qsizetype shown = users.size() > kAdoptListed + 1 ? kAdoptListed : users.size();
    // One user over kAdoptListed is still listed by name, since "… and 1 more" would take a line
    // as well. Two over gives kAdoptListed names and "… and 2 more".
    for (qsizetype i = 0; i < shown; ++i)
        text += QStringLiteral("\n    ") + users.at(i).value(0) + QLatin1Char(' ') + users.at(i).value(1);
    if (shown < users.size())
        text += QStringLiteral("\n    ") +
                QCoreApplication::translate("VisitCardList", "… and %1 more").arg(users.size() - shown);
    text += QLatin1Char('\n') +
            (one ? QCoreApplication::translate("VisitCardList",
                                               "Make this user a visit card? Its name and access will be replaced.")
                 : QCoreApplication::translate("VisitCardList",
                                               "Make these %1 users visit cards? Their names and access will be replaced.")
                       .arg(n));
    return text;
}

QList<QStringList> WithoutStaleHolds(const QList<QStringList>& rows, const QString& activeStatus,
                                     const QSet<QString>& heldNow)
{
    using namespace VisitGrid;
    QList<QStringList> fresh = rows; // shared until a row changes
    for (qsizetype r = 0; r < rows.size(); ++r) {
        // Reads come from `rows` and changes go to `fresh`, whose first change makes its own copy,
        // so `row` stays valid.
        const QStringList& row = rows.at(r);
        const QString card = Cell(row, ColIdTargeta);
        // The row stays and only its status is blanked. DecideCard then finds the card in the grid
        // without an active visit, and so offers it without a reset.
        if (Cell(row, ColStatus) == activeStatus && !card.isEmpty() && !heldNow.contains(card))
            fresh[r][ColStatus] = QString(); // held in this grid only: not bound again from it
    }
    return fresh;
}

// A failure ends the loop but keeps the result: rows offered before it are returned beside the
// error, and updates already sent are not undone.
TListing ListVisitCards(TDM_AcsAPI& api, int groupId, const QList<QStringList>& rows, const QString& activeStatus,
                        const QSet<QString>& heldNow, const TAdoptQuestion& adopt)
{
    TListing listing;
    try {
        TResponse response;
        TUsers users;
        api.getUsersList(response, users, groupId, QString());
        if (!response.ok)
            RaiseError(
                RefusalText(QStringLiteral("Users of group ") + QString::number(groupId), response.code, response.message));
        const TGridCards grid = IndexGrid(rows, activeStatus);
        // Every card decided first, so the users in no card form are asked about once, together.
        std::vector<TCardDecision> decisions;
        std::vector<bool> foreign;
        decisions.reserve(users.user.size());
        foreign.reserve(users.user.size());
        QList<QStringList> foreignRows;
        for (const TUser& user : users.user) {
            decisions.push_back(DecideCard(user, grid, heldNow));
            // Biostar2's own administrator (always user 1, the desks' usual login) is never a
            // card, whatever group it sits in.
            if (user.UserId() == QLatin1String(kAdministratorId))
                decisions.back() = TCardDecision{};
            // Read after the administrator's decision was blanked, so that user counts as
            // untouched and does not appear in the question.
            const TCardDecision& d = decisions.back();
            const bool touched = d.offer || d.write != TCardWrite::None;
            // Only users this listing would change or offer need an answer; one whose card is out
            // beyond the grid is not asked about.
            foreign.push_back(touched && !VisitCard::IsCardName(user.UserId(), user.Name()));
            if (foreign.back())
                foreignRows << UserRow(user);
        }
        // One answer covers all of them. No question is asked when the list is empty, and a
        // missing callback counts as No.
        const bool adopted = !foreignRows.isEmpty() && adopt && adopt(foreignRows);
        for (size_t i = 0; i < users.user.size(); ++i) {
            const TUser& user = users.user[i];
            TCardDecision d = decisions[i];
            if (foreign[i]) {
                if (!adopted)
                    continue; // a real account: neither renamed nor offered
                // DecideCard leaves a user unwritten when it is in the grid without an active
                // visit. Once adopted, it still has to take the free card's form, so the reset is
                // added here.
                if (d.write == TCardWrite::None && d.offer) {
                    d.write = TCardWrite::Free;
                    d.body = VisitCard::FreeBody(user.UserId());
                }
            }
            if (d.write != TCardWrite::None) {
                TResponse written;
                // Sent before the card is offered, so a card whose update is refused does not
                // reach the list.
                api.putUser(written, user.UserId(), d.body);
                if (!written.ok)
                    RaiseError(
                        RefusalText(QStringLiteral("Update of user ") + user.UserId(), written.code, written.message));
            }
            if (d.offer) {
                QStringList row = UserRow(user);
                // `user` was read before the reset, so the old name in the row is replaced by the
                // free card's name.
                if (d.write == TCardWrite::Free)
                    row[1] = VisitCard::FreeName(user.UserId());
                listing.offered << row;
            }
        }
    } catch (...) {
        listing.error = CurrentErrorText();
    }
    return listing;
}

} // namespace VisitCardList
