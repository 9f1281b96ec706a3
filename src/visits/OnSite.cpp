#include "visits/OnSite.h"

#include "acs_api/Acs_API.h"
#include "platform/AppError.h"
#include "services/apiVisitor.h"
#include "visits/VisitCard.h"
#include "visits/VisitEditor.h"
#include "visits/VisitGridRules.h"

#include <QCoreApplication>
#include <algorithm>
#include <optional>

namespace OnSite {

using namespace VisitGrid;
using VisitEditor::ActiveHolderOf;

std::vector<TOnSiteVisit> OnSiteAt(const Json& reply, const QDateTime& now, const TBoundCards& cards)
{
    const QString nowText = VisitGridRules::NowText(now);
    const QString startedBy = nowText.left(16);
    std::vector<TOnSiteVisit> list;
    size_t index = 0;
    for (const Json& record : VisitGridRules::RowsOf(reply)) {
        VisitGridRules::TRow row = VisitGridRules::RowOf(record, nowText, ++index);
        // A visit just added at some desk and not filled in yet is nobody on site.
        if (row.cells.at(ColNomVisitant).trimmed().isEmpty() && row.cells.at(ColIdTargeta).isEmpty())
            continue;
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
        return QCoreApplication::translate("OnSite", "%1 d %2 h").arg(days).arg(hours);
    if (hours > 0)
        return QCoreApplication::translate("OnSite", "%1 h %2 min").arg(hours).arg(mins, 2, 10, QLatin1Char('0'));
    return QCoreApplication::translate("OnSite", "%1 min").arg(mins);
}

QString CheckOutProblem(const QStringList& row, const QDateTime& now)
{
    if (row.size() < ColumnCount - 1)
        return QCoreApplication::translate("OnSite", "The visit to check out is incomplete.");
    const QString minute = now.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    if (row.at(ColNomVisitant).trimmed().isEmpty() && row.at(ColIdTargeta).isEmpty())
        return QCoreApplication::translate("OnSite", "This visit has no visitor and no card: there is nobody to check out.");
    if (row.at(ColDataIn) > minute)
        return QCoreApplication::translate("OnSite",
                                           "The visit of %1 starts at %2: it cannot be checked out before it starts.")
            .arg(row.at(ColNomVisitant), row.at(ColDataIn));
    return {};
}

QString CheckOutQuestion(const QStringList& row)
{
    const QString company = row.value(ColEmpresaVisitant);
    QString text =
        company.isEmpty()
            ? QCoreApplication::translate("OnSite", "Check out %1 now?").arg(row.value(ColNomVisitant))
            : QCoreApplication::translate("OnSite", "Check out %1 (%2) now?").arg(row.value(ColNomVisitant), company);
    if (!row.value(ColIdTargeta).isEmpty())
        text += QLatin1Char('\n') +
                QCoreApplication::translate("OnSite", "Visit card %1 will be released.").arg(row.value(ColIdTargeta));
    return text;
}

namespace {

// The visit as the service holds it now; fails when it is gone.
VisitGridRules::TRow StoredVisit(const QStringList& row, const QDateTime& now, TDM_apiVisitor& visits)
{
    std::optional<VisitGridRules::TRow> found = VisitEditor::StoredVisitOf(row, visits, now);
    if (!found)
        RaiseError(QCoreApplication::translate("OnSite", "The visit of %1 is no longer on the visit service (another desk "
                                                         "deleted it or moved it to other days). Reload the visits.")
                       .arg(row.value(ColNomVisitant)));
    return std::move(*found);
}

} // namespace

void CheckOut(QStringList& row, const QDateTime& now, TDM_AcsAPI& acs, TDM_apiVisitor& visits)
{
    if (const QString problem = CheckOutProblem(row, now); !problem.isEmpty())
        RaiseError(problem);
    // Another desk may have changed the visit since this desk read it: what is released and saved
    // is what the service holds now.
    VisitGridRules::TRow stored = StoredVisit(row, now, visits);
    if (const QString problem = CheckOutProblem(stored.cells, now); !problem.isEmpty())
        RaiseError(problem);
    const QString card = stored.cells.at(ColIdTargeta);
    const QString minute = now.toString(QStringLiteral("yyyy-MM-dd HH:mm"));

    // Whether Biostar2's card user still carries this visit: enabled, under the visit's card name.
    bool cardCarriesVisit = false;
    if (!card.isEmpty()) {
        TResponse response;
        TUser user;
        acs.getUser(response, user, card);
        cardCarriesVisit =
            response.ok && user.Disabled() == QLatin1String("false") && user.Name() == stored.cells.at(ColNomTargeta);
    }
    const bool over = stored.status == VisitGridRules::Status::Over ||
                      (stored.status == VisitGridRules::Status::Active && stored.cells.at(ColDataOut) <= minute);
    // A visit that is over is checked out only while its card has not come back (a card not
    // returned); otherwise there is nothing to do, and its Date Out stays as it was.
    if (over && !cardCarriesVisit)
        RaiseError((card.isEmpty()
                        ? QCoreApplication::translate(
                              "OnSite", "The visit of %1 ended at %2 and holds no card: there is nothing to check out.")
                        : QCoreApplication::translate("OnSite", "The visit of %1 ended at %2 and its card has come "
                                                                "back: there is nothing to check out."))
                       .arg(stored.cells.at(ColNomVisitant), stored.cells.at(ColDataOut)));

    // The card is released only while it carries this visit and no other active visit holds it:
    // a card that went on to the next visitor is theirs.
    if (cardCarriesVisit && ActiveHolderOf(card, stored.cells.at(ColIdVisita), visits, now).is_null()) {
        TResponse response;
        acs.putUser(response, card, VisitCard::FreeBody(card));
        if (!response.ok)
            RaiseError(QCoreApplication::translate("OnSite",
                                                   "Visit card %1 could not be released: %2\nThe visit was not checked out.")
                           .arg(card, VisitEditor::RefusalText(response)));
    }
    QStringList saved = stored.cells;
    saved.removeLast(); // the status cell is the grid's, not the service's
    saved[ColDataOut] = minute;
    // As the grid's release does: the card id goes, its name stays as the record of which card
    // the visit carried (the card's history reads it).
    saved[ColIdTargeta].clear();
    visits.Visita_Update(saved);
    saved.append(stored.cells.last());
    row = std::move(saved);
}

} // namespace OnSite
