#include "visits/OnSite.h"

#include "acs_api/Acs_API.h"
#include "platform/AppError.h"
#include "visits/VisitCard.h"
#include "visits/VisitEditor.h"
#include "visits/VisitGridRules.h"
#include "visits/apiVisitor.h"

#include <algorithm>

namespace OnSite {

using namespace VisitGrid;

std::vector<TOnSiteVisit> OnSiteAt(const Json& reply, const QDateTime& now, const TBoundCards& cards)
{
    const QString nowText = VisitGridRules::NowText(now);
    const QString startedBy = nowText.left(16);
    std::vector<TOnSiteVisit> list;
    size_t index = 0;
    for (const Json& record : VisitGridRules::RowsOf(reply)) {
        VisitGridRules::TRow row = VisitGridRules::RowOf(record, nowText, ++index);
        TOnSiteVisit visit;
        // The window holds the present minute: a visit checked out this minute (its Date Out is
        // now, to the minute) has left, though the status rule counts it until the minute passes.
        const bool ended = row.status == VisitGridRules::Status::Over ||
                           (row.status == VisitGridRules::Status::Active && row.cells.at(ColDataOut) <= startedBy);
        if (row.status == VisitGridRules::Status::Inactive)
            continue;
        if (!ended) {
            if (row.cells.at(ColDataIn) > startedBy)
                continue; // not arrived yet
        } else {
            const QString card = row.cells.at(ColIdTargeta);
            const auto bound = cards.constFind(card);
            if (card.isEmpty() || bound == cards.constEnd() || *bound != row.cells.at(ColNomTargeta))
                continue; // gone, its card returned or handed to someone else
            const auto out = VisitGridRules::DateOfCell(row.cells.at(ColDataOut));
            const auto outTime = VisitGridRules::TimeOfCell(row.cells.at(ColDataOut));
            if (!out || !outTime)
                continue;
            visit.overdue = true;
            visit.overdueSeconds = std::max<qint64>(0, QDateTime(*out, *outTime).secsTo(now));
        }
        visit.row = std::move(row.cells);
        list.push_back(std::move(visit));
    }
    std::stable_sort(list.begin(), list.end(), [](const TOnSiteVisit& a, const TOnSiteVisit& b) {
        if (a.overdue != b.overdue)
            return a.overdue;
        if (a.overdue)
            return a.overdueSeconds > b.overdueSeconds;
        return a.row.at(ColDataIn) < b.row.at(ColDataIn);
    });
    return list;
}

TBoundCards BoundCards(TDM_AcsAPI& acs, int groupId)
{
    TResponse response;
    TUsers users;
    acs.getUsersList(response, users, groupId, QString());
    if (!response.ok)
        RaiseError(QStringLiteral("Users of group ") + QString::number(groupId) + QStringLiteral(" refused: ") +
                   VisitEditor::RefusalText(response));
    TBoundCards cards;
    for (const TUser& user : users.user)
        if (user.Disabled() == QLatin1String("false"))
            cards.insert(user.UserId(), user.Name());
    return cards;
}

QString DurationText(qint64 seconds)
{
    const qint64 minutes = std::max<qint64>(0, seconds) / 60;
    const qint64 days = minutes / (24 * 60), hours = minutes / 60 % 24, mins = minutes % 60;
    if (days > 0)
        return QStringLiteral("%1 d %2 h").arg(days).arg(hours);
    if (hours > 0)
        return QStringLiteral("%1 h %2 min").arg(hours).arg(mins, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 min").arg(mins);
}

void CheckOut(QStringList& row, const QDateTime& now, TDM_AcsAPI& acs, TDM_apiVisitor& visits)
{
    if (row.size() < ColumnCount - 1)
        RaiseError(QStringLiteral("The visit to check out is incomplete"));
    const QString out = now.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    if (row.at(ColDataIn) > out)
        RaiseError(QStringLiteral("The visit of ") + row.at(ColNomVisitant) + QStringLiteral(" starts at ") +
                   row.at(ColDataIn) + QStringLiteral(": it cannot be checked out before it starts."));

    const QString card = row.at(ColIdTargeta);
    if (!card.isEmpty()) {
        TResponse response;
        acs.putUser(response, card, VisitCard::FreeBody(card));
        if (!response.ok)
            RaiseError(QStringLiteral("Visit card ") + card + QStringLiteral(" could not be released: ") +
                       VisitEditor::RefusalText(response) + QStringLiteral("\nThe visit was not checked out."));
    }
    QStringList saved = row;
    saved[ColDataOut] = out;
    // As the grid's release does: the card id goes, its name stays as the record of which card
    // the visit carried (the card's history reads it).
    saved[ColIdTargeta].clear();
    visits.Visita_Update(saved);
    row = std::move(saved);
}

} // namespace OnSite
