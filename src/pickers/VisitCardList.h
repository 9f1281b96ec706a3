#pragma once
// The card picker's decisions, without widgets: for each user of the visit-card group, whether a
// visit holds it, whether its user on the server is in line with that visit, whether it is reset
// to its placeholder, and whether it is offered. The grid shows only the period chosen, so the
// cards held by the visits active now (whatever the period) come in as a set of their own.

#include "platform/JsonUtil.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class TDM_AcsAPI;
class TDM_apiDravonKeepAlive;
class TDM_apiVisitor;
class TUser;

namespace VisitCardList {

enum class TCardWrite {
    None,
    Bind, // the card's user takes the visit's card name and window, enabled
    Free, // the card's user takes its placeholder name, disabled
};

struct TCardDecision {
    bool offer = false;
    TCardWrite write = TCardWrite::None;
    QString body; // the user body of the write, empty for none
};

// What the visit grid's rows say about the cards, read once per listing so that deciding each
// card user costs a lookup, not a scan of the grid: the first active row holding each card, and
// every card that some row holds. Points into the rows, which must outlive it.
struct TGridCards {
    QHash<QString, const QStringList*> active;
    QSet<QString> held;
};
TGridCards IndexGrid(const QList<QStringList>& rows, const QString& activeStatus);

// DecideCard against a grid already indexed.
TCardDecision DecideCard(const TUser& user, const TGridCards& grid, const QSet<QString>& heldNow);

// Decides one card user. `rows` are the visit grid's rows (13 text cells); a row holds the card
// when its card id cell equals the user's id, and it is active when its status cell equals
// `activeStatus`. Any active row holding the card counts: finished visits keep their card id and
// may come first. `heldNow` are the card ids of the visits active now outside the grid's period.
// Fails when the active row's start or end is no "yyyy-mm-dd hh:mm" text.
TCardDecision DecideCard(const TUser& user, const QList<QStringList>& rows, const QString& activeStatus,
                         const QSet<QString>& heldNow);

// Whether a visit of the visit service's reply rows is active at `now` by the grid's rule: not
// over (its start and its end both before now) and "is_alive" true.
bool IsActiveVisit(const Json& visit, const QDateTime& now);

// The card ids ("id_targeta", when not empty) of the reply's visits active at `now`.
QSet<QString> CardsHeldAt(const QString& visitesReply, const QDateTime& now);

// The four cells of a picker row for a user: id, name, group id, group name.
QStringList UserRow(const TUser& user);

struct TListing {
    QList<QStringList> offered; // picker rows, in the server's order
    QString error;              // the failure that stopped the listing, empty when none
};

// Asked once per listing about the users of the group whose names are not card names of theirs
// (VisitCard::IsCardName) and that the listing would write or offer: real accounts, most likely,
// of a group checked by mistake. Gets their picker rows; true makes them visit cards.
using TAdoptQuestion = std::function<bool(const QList<QStringList>& users)>;

// The question shown for them: the users one a line (the first kAdoptListed of a longer list,
// then how many more), then what Yes does.
constexpr qsizetype kAdoptListed = 15;
QString AdoptQuestion(const QList<QStringList>& users);

// Biostar2's built-in administrator: never renamed, disabled or offered as a card.
constexpr const char* kAdministratorId = "1";

// The grid's rows with the active rows whose card no active visit of the service holds now
// (`heldNow`, asked at this opening) no longer counted active: the grid is older than the
// service (another desk checked the visit out, deleted it or changed its card), and its card must
// not be bound again from it.
QList<QStringList> WithoutStaleHolds(const QList<QStringList>& rows, const QString& activeStatus,
                                     const QSet<QString>& heldNow);

// Lists the cards of group `groupId` and brings each one into line on the server, in the
// server's order. Users in the desk's own card forms are written without asking; the others are
// put to `adopt` once, and only a Yes lets them be written (a free one reset to its placeholder)
// or offered: without it they are left untouched and not listed. A refused or failed group
// query, a refused or failed write, or a failure of any step ends the listing with its text in
// `error`; the cards offered so far stay, and a card whose write was refused is not offered.
TListing ListVisitCards(TDM_AcsAPI& api, int groupId, const QList<QStringList>& rows, const QString& activeStatus,
                        const QSet<QString>& heldNow, const TAdoptQuestion& adopt = {});

// The visit-card group: the remote variable "userGroup_" as an integer, -1 when it cannot be read.
int VisitCardGroup(TDM_apiDravonKeepAlive& keepAlive, const QString& idLicense, const QString& appName);

// The cards held at `now` by the visits that have not ended before today, asked of the visit
// service whatever period the grid shows.
QSet<QString> CardsHeldNow(TDM_apiVisitor& visitor, const QDateTime& now);

// The text of a refusal by the access-control server.
QString RefusalText(const QString& what, const QString& code, const QString& message);

} // namespace VisitCardList
