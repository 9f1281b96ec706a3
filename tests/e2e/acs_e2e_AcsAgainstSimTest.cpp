// The access-control client TDM_AcsAPI against the biostar2-sim executable over loopback: the
// session, the visit-card group, binding and unbinding a card, and the rest of the interface
// reading the simulator's replies.

#include "sim_SimProcess.h"

#include "acs_api/Acs_API.h"
#include "platform/AppError.h"

#include "CaptureServer.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace {

const QString kVisitCardGroupName = QStringLiteral("Visit Cards");
// The client takes this id as a number when listing users but returns group ids as text, hence the
// conversions in the comparisons.
constexpr int kVisitCardGroupId = 4;

// The bodies sent below carry no time zone, and the client reads them back as UTC. Building the
// expected values in local time would make the tests depend on the machine.
QDateTime Utc(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// The test framework builds a new fixture for each test, so each has its own simulator process and
// session. A card changed in one test is therefore untouched in the next.
class AcsAgainstSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a port there is nothing to log in to, so the test stops here instead of failing
        // later with a connection error.
        ASSERT_GT(sim.port(), 0);
        TResponse r;
        // One simulator process answers on one port, so the same number fills both port arguments.
        api.Login(r, false, QStringLiteral("127.0.0.1"), QString::number(sim.port()), SimProcess::kLoginId,
                  SimProcess::kPassword, QString::number(sim.port()));
        ASSERT_TRUE(r.ok) << r.code.toStdString() << " " << r.message.toStdString();
    }

    // Fetches the user again on each call, so a test compares what the simulator holds and not
    // what the client was asked to send. It returns a value, which rules out a fatal ASSERT: after
    // a failed read the caller goes on with `u` as the client left it.
    TUser ReadUser(const QString& id)
    {
        TResponse r;
        TUser u;
        api.getUser(r, u, id);
        EXPECT_TRUE(r.ok) << id.toStdString() << ": " << r.message.toStdString();
        return u;
    }

    // Declared before the client, so the simulator is created first and destroyed last.
    SimProcess sim;
    TDM_AcsAPI api;
};

// Follows one client through refusal, login, logout and login again. The order counts, because
// each step relies on the state that the one before left in the same `api`.
TEST(AcsSessionAgainstSim, LoginLogoutAndAWrongPassword)
{
    SimProcess sim;
    ASSERT_GT(sim.port(), 0);
    TDM_AcsAPI api;
    const QString port = QString::number(sim.port());

    TResponse refused;
    try {
        // A refused login is reported in two ways: it throws an AppError and also fills the
        // TResponse. The failure on the next line is reached just when nothing was thrown.
        api.Login(refused, false, QStringLiteral("127.0.0.1"), port, SimProcess::kLoginId, QStringLiteral("wrong"), port);
        ADD_FAILURE() << "a wrong password logged in";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid Login"));
    }
    // `refused` is declared outside the try block so that the server's own code can still be read
    // after the throw, whose text says no more than "Invalid Login".
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.code, QStringLiteral("101"));
    EXPECT_FALSE(refused.message.isEmpty());
    EXPECT_TRUE(api.SessionId().isEmpty());

    TResponse r;
    const Json reply =
        api.Login(r, false, QStringLiteral("127.0.0.1"), port, SimProcess::kLoginId, SimProcess::kPassword, port);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.code, QStringLiteral("0"));
    EXPECT_FALSE(api.SessionId().isEmpty());
    // The second argument of Login, false, gives "http"; the host, the port and "/api/" complete
    // the address.
    EXPECT_EQ(api.Url(), QStringLiteral("http://127.0.0.1:") + port + QStringLiteral("/api/"));
    // The dotted path walks down nested objects: "version", then "dbBiostarVersion" inside it.
    EXPECT_FALSE(JsonUtil::PathText(reply, "version.dbBiostarVersion").isEmpty())
        << "what the desk stores as the server version";

    TResponse groups;
    T2UserGroups list;
    // A call that needs a session, made to show that the new one is accepted. The same call is
    // repeated after the logout and after the second login.
    api.Acs_getUserGroups(groups, list);
    EXPECT_TRUE(groups.ok);

    TResponse out;
    api.Logout(out);
    EXPECT_TRUE(out.ok);
    // Logout empties the session id but keeps the address and the credentials, which the short
    // form of Login below depends on.
    EXPECT_TRUE(api.SessionId().isEmpty());

    // The server no longer knows the session: a refusal in TResponse, not a failure.
    TResponse after;
    T2UserGroups none;
    api.Acs_getUserGroups(after, none);
    EXPECT_FALSE(after.ok);
    EXPECT_EQ(after.code, QStringLiteral("10"));
    EXPECT_EQ(after.message, QStringLiteral("Login required."));

    // Logging in again with the stored address and credentials.
    TResponse again;
    // Uses what the last full login stored, so it works with the right password although "wrong"
    // was tried first on this client.
    api.Login(again);
    EXPECT_TRUE(again.ok);
    TResponse back;
    T2UserGroups some;
    api.Acs_getUserGroups(back, some);
    EXPECT_TRUE(back.ok);
}

// The simulator serves the certificate and the client is given the matching authority file, so the
// connection is made with certificate checking satisfied and not switched off.
TEST(AcsSessionAgainstSim, HttpsLoginWithTheDeploymentsAuthority)
{
    const std::string dir = TestCertDir();
    SimProcess sim({"--tls-cert", dir + "/server.pem", "--tls-key", dir + "/server.key"});
    ASSERT_GT(sim.port(), 0);
    TDM_AcsAPI api(HttpOptions{QString::fromStdString(dir + "/ca.pem"), 10000, 60000});
    TResponse r;
    const QString port = QString::number(sim.port());
    // The second argument is true here, which selects https; the check on the URL below confirms
    // it.
    api.Login(r, true, QStringLiteral("127.0.0.1"), port, SimProcess::kLoginId, SimProcess::kPassword, port);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(api.Url().startsWith(QStringLiteral("https://")));
}

TEST_F(AcsAgainstSim, ListsTheVisitCardGroupAndFindsItInTheTree)
{
    TResponse r;
    T2UserGroups groups;
    api.Acs_getUserGroups(r, groups);
    ASSERT_TRUE(r.ok);
    const QString id = groups.FindId(kVisitCardGroupName);
    // Fatal, since the loop and the user list below mean nothing if the group was not found under
    // this id.
    ASSERT_EQ(id, QString::number(kVisitCardGroupId));
    for (const auto& g : groups.userGroup) {
        if (g.Id() == id) {
            // Depth counts from the top: "All Users" is the root, and a group directly below it
            // has depth 1.
            EXPECT_EQ(g.Depth(), 1);
            EXPECT_EQ(g.ParentId(), QStringLiteral("1"));
            EXPECT_EQ(g.ParentName(), QStringLiteral("All Users"));
        }
        if (g.Id() == QStringLiteral("1")) {
            // Code that climbs the tree through ParentId must stop when a group names itself, or
            // it would never end.
            EXPECT_EQ(g.ParentId(), QStringLiteral("1")) << "a top group is its own parent";
        }
    }

    TResponse lr;
    TUsers cards;
    api.getUsersList(lr, cards, kVisitCardGroupId, QString());
    ASSERT_TRUE(lr.ok) << lr.message.toStdString();
    ASSERT_GE(cards.user.size(), 5u);
    // Describes a free card: placeholder name, disabled, in the visit-card group, with one card.
    // Disabled is the text "true", not a bool. Binding must change the first two and leave the
    // others.
    for (const auto& u : cards.user) {
        EXPECT_EQ(u.Name(), QStringLiteral("Visit-Card-") + u.UserId());
        EXPECT_EQ(u.Disabled(), QStringLiteral("true"));
        EXPECT_EQ(u.UserGroup().Id(), QString::number(kVisitCardGroupId));
        EXPECT_EQ(u.CardCount(), 1);
    }

    // The user picker's name search.
    TResponse sr;
    TUsers found;
    // This overload takes a text in place of a group id and matches part of a name: "Roca" finds
    // "Clara Roca Bertran".
    api.getUsersList(sr, found, QStringLiteral("Roca"));
    ASSERT_TRUE(sr.ok);
    ASSERT_EQ(found.user.size(), 2u);
    EXPECT_EQ(found.user[0].Name(), QStringLiteral("Clara Roca Bertran"));
}

// Takes card 903 through its whole cycle: free, bound, given another window, and free again. It
// ends in the state it started from.
TEST_F(AcsAgainstSim, BindingACardRenamesEnablesAndGivesItTheVisitsWindow)
{
    const QString card = QStringLiteral("903");
    const QString bound = QStringLiteral("(V) Anna \"Nan\" Vidal - 903");
    // The body the visit editor builds when it binds a card to a visit.
    Json user;
    // The name contains double quotes. Building the body through Json escapes them, where joining
    // strings would end the value too early.
    user["name"] = bound.toStdString();
    user["disabled"] = "false";
    user["start_datetime"] = "2026-05-06T09:30:00";
    user["expiry_datetime"] = "2026-05-06T17:00:00";
    TResponse r;
    // The inner braces form a key and value pair, so the body is {"User":{...}}, the wrapper that
    // Biostar2 expects around the fields.
    api.putUser(r, card, JsonUtil::Compact(Json{{"User", user}}));
    ASSERT_TRUE(r.ok) << r.code.toStdString() << " " << r.message.toStdString();

    TUser u = ReadUser(card);
    EXPECT_EQ(u.Name(), bound);
    EXPECT_EQ(u.Disabled(), QStringLiteral("false"));
    EXPECT_EQ(u.StartDatetime(), Utc(2026, 5, 6, 9, 30));
    EXPECT_EQ(u.ExpiryDatetime(), Utc(2026, 5, 6, 17, 0));
    // Neither the group nor the cards were in the body. Members that are not sent keep their
    // values, which is what allows such short bodies.
    EXPECT_EQ(u.UserGroup().Id(), QString::number(kVisitCardGroupId)) << "the card stays in its group";
    EXPECT_EQ(u.Cards().size(), 1u);

    // The picker re-enables a card for an ongoing visit with the field flags.
    u.SetName(QStringLiteral("(V) Anna Vidal. - 903"));
    u.SetStartDatetime(Utc(2026, 5, 6, 10, 0));
    u.SetExpiryDatetime(Utc(2026, 5, 6, 18, 15));
    TResponse fr;
    // The flags choose which fields of `u` are sent; the others stay out of the body even though
    // `u` holds values for them. Here the name and both ends of the window come back changed.
    api.putUser(fr, u, true, false, false, false, true, true, true, false, false);
    ASSERT_TRUE(fr.ok) << fr.message.toStdString();
    const TUser again = ReadUser(card);
    // The full stop becomes a space and is not just removed, so two spaces stand before the dash
    // and the name keeps its length.
    EXPECT_EQ(again.Name(), QStringLiteral("(V) Anna Vidal  - 903")) << "the client filters the full stop";
    EXPECT_EQ(again.StartDatetime(), Utc(2026, 5, 6, 10, 0));
    EXPECT_EQ(again.ExpiryDatetime(), Utc(2026, 5, 6, 18, 15));

    // Unbinding gives the placeholder back and disables the card.
    TResponse ur;
    // A body passed as text, with no more than the two fields that mark a card as free.
    api.putUser(ur, card, QStringLiteral("{\"User\":{\"name\":\"Visit-Card-903\",\"disabled\":\"true\"}}"));
    ASSERT_TRUE(ur.ok);
    const TUser freed = ReadUser(card);
    EXPECT_EQ(freed.Name(), QStringLiteral("Visit-Card-903"));
    EXPECT_EQ(freed.Disabled(), QStringLiteral("true"));
}

// A refusal by the server does not throw here: putUser returns and the caller has to look at `ok`
// and `code`. A wrong login is different, as it throws as well.
TEST_F(AcsAgainstSim, RefusedChangesComeBackInTheResponse)
{
    TResponse r;
    // No such user exists, and a PUT does not create one.
    api.putUser(r, QStringLiteral("99999"), QStringLiteral("{\"User\":{\"name\":\"Nobody\"}}"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, QStringLiteral("30"));

    TResponse bad;
    // The JSON breaks off after the name. The read at the end shows that the part which did
    // arrive, "x", was not applied.
    api.putUser(bad, QStringLiteral("903"), QStringLiteral("{\"User\":{\"name\":\"x\","));
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.code, QStringLiteral("700"));
    EXPECT_EQ(ReadUser(QStringLiteral("903")).Name(), QStringLiteral("Visit-Card-903"));
}

TEST_F(AcsAgainstSim, UsersGroupsAndDevicesReadBackThroughTheClient)
{
    // Moving a user with the field flags writes the group id as a number.
    TUser u = ReadUser(QStringLiteral("904"));
    // Just the id is set. The name "Reception" expected below therefore comes from the server,
    // which shows that the move took place there.
    u.UserGroup().SetId(QStringLiteral("11"));
    u.SetEmail(QStringLiteral("card+904@example.com"));
    TResponse mr;
    api.putUser(mr, u, false, true, false, true, false, false, false, false, false);
    ASSERT_TRUE(mr.ok) << mr.message.toStdString();
    const TUser moved = ReadUser(QStringLiteral("904"));
    EXPECT_EQ(moved.UserGroup().Id(), QStringLiteral("11"));
    EXPECT_EQ(moved.UserGroup().Name(), QStringLiteral("Reception"));
    // The client drops the plus sign from an e-mail address before sending, so what is read back
    // can differ from what was set.
    EXPECT_EQ(moved.Email(), QStringLiteral("card904@example.com"));

    // Adding and deleting a user.
    TUser nu;
    nu.SetUserId(QStringLiteral("4242"));
    nu.SetName(QStringLiteral("Temp Worker"));
    nu.SetPhoneNumber(QStringLiteral("+34 600 11 22 33"));
    nu.UserGroup().SetId(QStringLiteral("10"));
    nu.SetStartDatetime(Utc(2026, 1, 1, 0, 0));
    nu.SetExpiryDatetime(Utc(2026, 12, 31, 23, 59));
    TResponse ar;
    api.addUser(ar, nu, false);
    ASSERT_TRUE(ar.ok) << ar.message.toStdString();
    const TUser added = ReadUser(QStringLiteral("4242"));
    // Phone numbers follow another rule than e-mails: the spaces go, but the leading plus sign
    // stays.
    EXPECT_EQ(added.PhoneNumber(), QStringLiteral("+34600112233"));
    EXPECT_EQ(added.ExpiryDatetime(), Utc(2026, 12, 31, 23, 59));
    TResponse dr;
    api.delUser(dr, QStringLiteral("4242"));
    EXPECT_TRUE(dr.ok);
    TResponse gone;
    TUser missing;
    // Reading a deleted user gives a response that is not ok and raises nothing, so this is how a
    // caller finds out that an id is gone.
    api.getUser(gone, missing, QStringLiteral("4242"));
    EXPECT_FALSE(gone.ok);

    // Groups: version-2 list, adding a sub-group and climbing the tree.
    TResponse gr;
    TUserGroups flat;
    api.getUserGroups(gr, flat);
    EXPECT_TRUE(gr.ok);
    EXPECT_FALSE(flat.FindId(QStringLiteral("Night shift")).isEmpty());
    TResponse ag;
    api.addUserGroups(ag, QStringLiteral("Weekend crew"), QStringLiteral("9"));
    EXPECT_TRUE(ag.ok) << ag.message.toStdString();
    int topId = 0;
    QString topName;
    // Climbs from group 9 to its ancestor at depth 1, just below the root, and returns that
    // group's id and name through the last two arguments: 3 and "Production".
    EXPECT_TRUE(api.getUserGroupDepth(9, 1, topId, topName));
    EXPECT_EQ(topId, 3);
    EXPECT_EQ(topName, QStringLiteral("Production"));

    // Custom fields.
    QString fieldId;
    // The lookup ignores case: "vehicle plate" finds the field named "Vehicle plate" and returns
    // its id through the second argument.
    EXPECT_TRUE(api.assignedCustomUserField(QStringLiteral("vehicle plate"), fieldId));
    EXPECT_EQ(fieldId, QStringLiteral("1"));
    EXPECT_TRUE(api.getCustomUserFields_name_csv().startsWith(QStringLiteral("Vehicle plate;")));
    // Values are stored on the user by field id, not by name, so a caller first needs the id found
    // above.
    EXPECT_EQ(ReadUser(QStringLiteral("2")).FindCustomUserFieldItem(QStringLiteral("1")), QStringLiteral("4821 KLM"));

    // Devices.
    TResponse vr;
    TDevices devices;
    api.getDevicesList(vr, devices);
    ASSERT_TRUE(vr.ok);
    ASSERT_GE(devices.device.size(), 3u);
    EXPECT_EQ(devices.device[0].tnaKeys().size(), 4u);
    EXPECT_EQ(devices.device[0].tnaKeys()[1].Name(), QStringLiteral("Out"));
    TResponse one;
    TDevice device;
    // Takes the id from the list just read, so the test does not depend on a fixed device number.
    api.getDevice(one, device, devices.device[1].Id());
    EXPECT_TRUE(one.ok);
    EXPECT_EQ(device.Name(), devices.device[1].Name());
}

TEST_F(AcsAgainstSim, CardsEventsDoorsAndListsReadBackThroughTheClient)
{
    // A new card, then found by its number across the pages.
    TResponse pr;
    QString newId;
    // The id that the server gives the card comes back in `newId`; it is not the card number,
    // which the search below uses.
    api.postCard(pr, newId, 0, 1, QStringLiteral("88801234"), QStringLiteral("0"));
    ASSERT_TRUE(pr.ok) << pr.message.toStdString();
    EXPECT_FALSE(newId.isEmpty());
    TResponse cr;
    TCard card;
    // The result is present when the number was found, and `card` is filled at the same time. The
    // new card belongs to nobody yet, so it is not assigned.
    const auto row = api.getCard(cr, card, QStringLiteral("88801234"));
    EXPECT_TRUE(cr.ok);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(card.Id(), newId);
    EXPECT_FALSE(card.IsAssigned());
    TResponse nr;
    TCard none;
    // A number that is not found gives both an empty result and a response that is not ok, so
    // either can be tested.
    EXPECT_FALSE(api.getCard(nr, none, QStringLiteral("123")).has_value()) << "read every page, also the empty one";
    EXPECT_FALSE(nr.ok);

    // Events.
    TResponse er;
    TMarcatges events;
    api.getEvents(er, events, QStringLiteral("2001-01-01T00:00:00.000Z"), QStringLiteral("541530001"),
                  QStringLiteral("4867,4865"), 25, QString());
    ASSERT_TRUE(er.ok) << er.message.toStdString();
    // Exactly 25 events come back, the limit passed in the call. Being fatal, it also protects the
    // indexes used below.
    ASSERT_EQ(events.size(), 25u);
    for (const auto& e : events)
        EXPECT_EQ(e.Device().Id(), QStringLiteral("541530001"));
    // Hints give the events an order: the second event's hint is greater than the first's.
    EXPECT_TRUE(events[1].HintBigger(events[0].Hint()));
    EXPECT_TRUE(events[0].DatetimeZone().endsWith(QStringLiteral("+01:00"))) << events[0].DatetimeZone().toStdString();
    TResponse xr;
    // The export returns a path on the server, not the exported data, so the content would need a
    // further request.
    const QString uri =
        api.getEventsExport(xr, QStringLiteral("2001-01-01T00:00:00Z"), QStringLiteral("2030-12-31T00:00:00Z"),
                            QStringLiteral("all"), QStringLiteral("all"), 10);
    EXPECT_TRUE(xr.ok) << xr.message.toStdString();
    EXPECT_TRUE(uri.startsWith(QStringLiteral("/download/"))) << uri.toStdString();

    // Doors, event types and Wiegand formats.
    TResponse lr;
    std::vector<TIdName> doors;
    api.DoorList(lr, doors);
    ASSERT_TRUE(lr.ok);
    ASSERT_GE(doors.size(), 3u);
    TResponse orr;
    // Door ids are read as text, but opening a door takes a number.
    api.DoorOpen(orr, doors[0].Id().toInt());
    EXPECT_TRUE(orr.ok) << orr.message.toStdString();
    TResponse tr;
    TEventTypes types;
    api.getEventTypesList(tr, types, {QStringLiteral("DOOR"), QStringLiteral("UNLOCKED")});
    EXPECT_TRUE(tr.ok);
    EXPECT_GE(types.eventTypes.size(), 3u);
    TResponse wr;
    TWiegandFormats formats;
    api.getWiegandFormats(wr, formats);
    EXPECT_TRUE(wr.ok);
    ASSERT_FALSE(formats.wiegandFormat.empty());
    EXPECT_EQ(formats.wiegandFormat[0].Length(), 26);

    // The T&A service needs its own session, which nothing opens: its refusal is the reply text.
    const QString ta = api.taCall(QStringLiteral("report"), QStringLiteral("{}"), QStringLiteral("GET"), false);
    EXPECT_TRUE(ta.contains(QStringLiteral("Login required."))) << ta.toStdString();
}

} // namespace
