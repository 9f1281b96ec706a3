#pragma once
// Who is on site now, across every desk of the client, and checking a visitor out. Built on the
// visit service's "/visites" and the card rules the editor and the card picker use, so the list
// agrees with what the card picker counts as held.

#include "platform/JsonUtil.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

class TDM_AcsAPI;
class TDM_apiVisitor;

namespace OnSite {

// A visit that ended this many days ago still comes in, so a card not returned since then shows.
constexpr int kOverdueLookbackDays = 7;

struct TOnSiteVisit {
    QStringList row;           // the visit in the grid's thirteen-cell layout
    bool overdue = false;      // ended, and its card still carries this visit's name on Biostar2
    qint64 overdueSeconds = 0; // since its Date Out, when overdue
};

// What Biostar2 says of each card user of the visit-card group: id -> its name, when enabled.
using TBoundCards = QHash<QString, QString>;

// The visits of a "/visites" reply that are on site at `now`: started, not over and alive (the
// card picker's rule for a card held now) and not ending within the present minute (the minute a
// check-out writes as Date Out); and the overdue ones, ended but still holding a card whose user on
// Biostar2 is enabled under the visit's card name. Overdue visits come first, the
// longest overdue first; the others by start. Fails as the grid's refill does on a reply it
// cannot read.
std::vector<TOnSiteVisit> OnSiteAt(const Json& reply, const QDateTime& now, const TBoundCards& cards);

// The enabled card users of `groupId`, for OnSiteAt. Fails naming the group when Biostar2 refuses.
TBoundCards BoundCards(TDM_AcsAPI& acs, int groupId);

// "5 min", "2 h 05 min", "3 d 4 h".
QString DurationText(qint64 seconds);

// Why the visit in `row` cannot be checked out at `now`, before anything is asked or sent: a visit
// whose start lies after now (its Date Out would come before its Date In). Empty when it can.
QString CheckOutProblem(const QStringList& row, const QDateTime& now);

// The question before a check-out (the company in brackets when there is one, and the card that
// will be released).
QString CheckOutQuestion(const QStringList& row);

// Checks the visit in `row` out at `now`, from the visit as the service holds it now (another desk
// may have changed its card or its window since `row` was read): its card released on Biostar2
// (placeholder name, disabled) while the card's user still carries this visit and no other active
// visit holds the card; then the visit saved with Date Out `now`, to the minute, and no card id
// (its card name stays, as when the grid releases a card). A visit already over is checked out
// only while its card has not come back. A release Biostar2 refuses fails naming the card, and
// nothing is saved; `row` takes the saved visit only once it is saved.
void CheckOut(QStringList& row, const QDateTime& now, TDM_AcsAPI& acs, TDM_apiVisitor& visits);

} // namespace OnSite
