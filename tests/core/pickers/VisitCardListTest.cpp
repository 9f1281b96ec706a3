// The card picker's decisions, against a capture server standing in for Biostar2: which card is
// held, in line, reset and offered, with the exact writes in order.

#include "pickers/VisitCardList.h"
#include "AcsTestSupport.h"
#include "CaptureServer.h"
#include "services/apiDravonKeepAlive.h"
#include "services/apiVisitor.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace {

// Runs the card listing against a local capture server and checks which writes it sends and which
// cards it offers. A test queues the user listing first and the replies to the writes after it,
// calls ListVisitCards with grid rows and a set of held cards, then compares the recorded PUT
// requests and the returned listing with what it expects. Builder functions make the server's
// users, the grid rows and the expected bodies, so one card number ties the three together. The
// later tests cover the question put about users who are not cards, the group number read from the
// remote variable, and the cards held at a given moment.
const QString kGreen = QStringLiteral("3");
const QString kRed = QStringLiteral("0");

// One user of the visit-card group as the server lists it.
std::string UserJson(const std::string& id, const std::string& name, const std::string& disabled,
                     const std::string& start = "2001-01-01T00:00:00.00Z",
                     const std::string& expiry = "2030-12-31T23:59:00.00Z")
{
    // The flag and the dates travel as text, so "disabled" is the string "true" or "false". The
    // default period, 2001 to 2030, differs from the one Row() gives a visit, so a user built with
    // the defaults is out of line with an active visit and needs a write.
    Json u = {{"user_id", id},
              {"name", name},
              {"disabled", disabled},
              {"start_datetime", start},
              {"expiry_datetime", expiry},
              {"user_group_id", {{"id", "4"}, {"name", "Visit Cards"}}}};
    return u.dump();
}

std::string UsersReply(const std::vector<std::string>& users)
{
    // The total is sent as text too. A comma goes before each row except the first, which is
    // recognised by the joined text still being empty.
    std::string rows;
    for (const std::string& u : users)
        rows += (rows.empty() ? "" : ",") + u;
    return R"({"UserCollection":{"total":")" + std::to_string(users.size()) + R"(","rows":[)" + rows +
           R"(]},"Response":{"code":"0","message":"Success"}})";
}

// A visit grid row holding `card` from `in` to `out` with the card name `cardName`.
QStringList Row(const QString& card, const QString& status, const QString& cardName = QString(),
                const QString& in = QStringLiteral("2024-05-06 10:30"),
                const QString& out = QStringLiteral("2024-05-06 18:00"))
{
    // Each column gets an empty cell first, because the assignments below index into the list and
    // need the cell to be there. Columns a test doesn't set stay empty.
    QStringList r;
    for (int i = 0; i < VisitGrid::ColumnCount; ++i)
        r << QString();
    r[VisitGrid::ColIdVisita] = QStringLiteral("77");
    r[VisitGrid::ColDataIn] = in;
    r[VisitGrid::ColDataOut] = out;
    r[VisitGrid::ColIdTargeta] = card;
    r[VisitGrid::ColNomTargeta] = cardName;
    r[VisitGrid::ColStatus] = status;
    return r;
}

// This refusal lies in the body: the cases queue it without giving an HTTP status, and the listing
// has to notice code 20 by reading the reply.
const char* kRefused = R"({"Response":{"code":"20","message":"User name refused"}})";

// The body that binds a card to a visit. The grid's "2024-05-06 10:30" is written as
// "2024-05-06T10:30:00", while the server lists the same moment as "2024-05-06T10:30:00.00Z"; the
// first case below shows that the two forms count as equal.
std::string Bound(const std::string& name, const std::string& start, const std::string& expiry)
{
    return Json{{"User", {{"name", name}, {"disabled", "false"}, {"start_datetime", start}, {"expiry_datetime", expiry}}}}
        .dump();
}
// The body that resets a card holds two members only. The period is not sent, and the name is
// built from the user's own id, so 903 becomes "Visit-Card-903".
std::string Freed(const std::string& id)
{
    return Json{{"User", {{"name", "Visit-Card-" + id}, {"disabled", "true"}}}}.dump();
}

class VisitCardListTest : public AcsFixture {
protected:
    void SetUp() override { LogIn(); }

    // The writes (PUT path and canonical body) the server saw after the group query.
    std::vector<std::pair<std::string, std::string>> Writes() const
    {
        // Keeps the order of arrival and leaves out requests other than PUT, so comparing the
        // whole list checks the number, the order and the content of the writes at once.
        std::vector<std::pair<std::string, std::string>> w;
        for (const CapturedRequest& req : server.requests())
            if (req.method == "PUT")
                w.emplace_back(req.path(), Canon(req.body));
        return w;
    }
};

// Each case lists a single user, so the offered list can hold one card at most and each write can
// be put down to that user. The cases cross the user's name, flag and period with the visits that
// name the card.
TEST_F(VisitCardListTest, EachCardIsHeldInLineResetOrOfferedAsTheVisitsSay)
{
    using W = std::vector<std::pair<std::string, std::string>>;
    const std::string bound901 = Bound("(V) Ann Lee - 901", "2024-05-06T10:30:00", "2024-05-06T18:00:00");
    struct Case {
        // The rows are the visits of the grid, and heldNow names cards held by visits the grid may
        // not show. There is one entry in putReplies for each expected write, and failed means
        // that an error text must come back.
        const char* name;
        std::string user;
        QList<QStringList> rows;
        QSet<QString> heldNow;
        std::vector<std::string> putReplies;
        W writes;
        bool offered;
        bool failed;
    };
    // Compare 904 with 905: both carry a visitor's name and no active visit holds them, but 904
    // has no row of its own and is reset, while 905 has a finished row and is offered without a
    // write. Where 905 has two rows, the later active one decides, so the search can't stop at the
    // first row for the card.
    const Case cases[] = {
        {"in line with its active visit: no write",
         UserJson("901", "(V) Ann Lee - 901", "false", "2024-05-06T10:30:00.00Z", "2024-05-06T18:00:00.00Z"),
         {Row("901", kGreen, "(V) Ann Lee - 901")},
         {},
         {},
         {},
         false,
         false},
        {"its end differs from the visit's: the four-member write",
         UserJson("901", "(V) Ann Lee - 901", "false", "2024-05-06T10:30:00.00Z", "2024-05-06T17:00:00.00Z"),
         {Row("901", kGreen, "(V) Ann Lee - 901")},
         {},
         {kOk},
         {{"/api/users/901", bound901}},
         false,
         false},
        {"disabled while its visit is on: enabled again",
         UserJson("901", "(V) Ann Lee - 901", "true", "2024-05-06T10:30:00.00Z", "2024-05-06T18:00:00.00Z"),
         {Row("901", kGreen, "(V) Ann Lee - 901")},
         {},
         {kOk},
         {{"/api/users/901", bound901}},
         false,
         false},
        {"free and held by no visit: offered, no write",
         UserJson("902", "Visit-Card-902", "true"),
         {},
         {},
         {},
         {},
         true,
         false},
        {"placeholder name but enabled: reset and offered",
         UserJson("903", "Visit-Card-903", "false"),
         {},
         {},
         {kOk},
         {{"/api/users/903", Freed("903")}},
         true,
         false},
        {"still named after a visitor: reset and offered",
         UserJson("904", "(V) Bob Roe - 904", "true"),
         {Row("999", kGreen, "(V) Other - 999")},
         {},
         {kOk},
         {{"/api/users/904", Freed("904")}},
         true,
         false},
        {"only a finished visit holds it: offered, no write",
         UserJson("905", "(V) Cy Dee - 905", "false"),
         {Row("905", kRed, "(V) Cy Dee - 905")},
         {},
         {},
         {},
         true,
         false},
        {"a finished row before the active row that holds it: not offered",
         UserJson("905", "(V) Eve Fox - 905", "false", "2024-05-06T10:30:00.00Z", "2024-05-06T18:00:00.00Z"),
         {Row("905", kRed, "(V) Cy Dee - 905", QStringLiteral("2024-05-01 09:00"), QStringLiteral("2024-05-01 12:00")),
          Row("905", kGreen, "(V) Eve Fox - 905")},
         {},
         {},
         {},
         false,
         false},
        {"held by a visit active now outside the period shown: untouched, not offered",
         UserJson("907", "(V) Gus Hay - 907", "false"),
         {},
         {QStringLiteral("907")},
         {},
         {},
         false,
         false},
        {"a refused reset: reported, not offered",
         UserJson("908", "(V) Ida Jo - 908", "false"),
         {},
         {},
         {kRefused},
         {{"/api/users/908", Freed("908")}},
         false,
         true},
        {"a refused bind: reported",
         UserJson("901", "Visit-Card-901", "true"),
         {Row("901", kGreen, "(V) Ann Lee - 901")},
         {},
         {kRefused},
         {{"/api/users/901", bound901}},
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests from the previous case must go, since the checks below take the first recorded
        // request as this case's group query and count every PUT.
        server.clear();
        // The listing is queued ahead of the write replies because the group query is the first
        // request the call makes.
        server.enqueue(Reply(UsersReply({c.user})));
        for (const std::string& p : c.putReplies)
            server.enqueue(Reply(p));
        const VisitCardList::TListing l = VisitCardList::ListVisitCards(api, 4, c.rows, kGreen, c.heldNow);
        EXPECT_EQ(server.requests().front().target, "/api/users?limit=0&group_id=4");
        EXPECT_EQ(Writes(), c.writes);
        EXPECT_EQ(l.offered.size(), c.offered ? 1 : 0);
        // Checked both ways: a failed case must give an error text, and any other case must give
        // none.
        EXPECT_EQ(!l.error.isEmpty(), c.failed) << l.error.toStdString();
        if (c.failed) {
            EXPECT_TRUE(l.error.contains(QStringLiteral("refused (code 20): User name refused"))) << l.error.toStdString();
        }
    }
}

TEST_F(VisitCardListTest, CardsAreTreatedInTheServersOrderAndOfferedRowsCarryThePlaceholder)
{
    // The server's order is 910, 902, 903, 901, neither ascending nor grouped by what is done to
    // each card, so sorting or batching the work would show in the expected lists.
    server.enqueue(Reply(
        UsersReply({UserJson("910", "(V) Zed - 910", "false"), UserJson("902", "Visit-Card-902", "true"),
                    UserJson("903", "Visit-Card-903", "false"),
                    UserJson("901", "(V) Ann Lee - 901", "true", "2024-05-06T10:30:00.00Z", "2024-05-06T18:00:00.00Z")})));
    server.setDefault(Reply(kOk));
    const VisitCardList::TListing l =
        VisitCardList::ListVisitCards(api, 4, {Row("901", kGreen, "(V) Ann Lee - 901")}, kGreen, {});
    EXPECT_TRUE(l.error.isEmpty());
    // 902 is already free and causes no write. 901 is enabled again for its visit, which also
    // keeps it out of the offered rows, leaving three.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"/api/users/910", Freed("910")},
        {"/api/users/903", Freed("903")},
        {"/api/users/901", Bound("(V) Ann Lee - 901", "2024-05-06T10:30:00", "2024-05-06T18:00:00")}};
    EXPECT_EQ(Writes(), expected);
    ASSERT_EQ(l.offered.size(), 3);
    // The offered name is the placeholder the card has just been given, not the visitor's name
    // that the server listed before the reset.
    EXPECT_EQ(l.offered[0], (QStringList{"910", "Visit-Card-910", "4", "Visit Cards"}));
    EXPECT_EQ(l.offered[1][0], QStringLiteral("902"));
    EXPECT_EQ(l.offered[2][0], QStringLiteral("903"));
}

// A group checked by mistake holds real accounts: they are asked about once, all together, and
// only a Yes renames them; the desk's own card users are brought into line either way.
TEST_F(VisitCardListTest, UsersInNoCardFormAreAskedAboutOnceAndNoLeavesThemAlone)
{
    // A placeholder name counts as card form only when its number is the user's own id: user 33 is
    // called "Visit-Card-5" and so belongs with the users to ask about, while 901 and 903 do not.
    const auto users = UsersReply({UserJson("32", "Miguel Herrera Castro", "false"),
                                   UserJson("903", "Visit-Card-903", "false"), UserJson("33", "Visit-Card-5", "true"),
                                   UserJson("34", "Judit Sala", "true"), UserJson("901", "Visit-Card-901", "true")});
    // 34 is held by an active visit of the grid under another name: even the bind waits for a Yes.
    const QList<QStringList> grid = {Row("34", kGreen, "(V) Ann Lee - 34")};
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        server.clear();
        server.enqueue(Reply(users));
        server.setDefault(Reply(kOk));
        // Every call of the question adds its list here, so a size of one proves that a single
        // question covered all the users.
        QList<QList<QStringList>> asked;
        const VisitCardList::TListing l =
            VisitCardList::ListVisitCards(api, 10, grid, kGreen, {}, [&](const QList<QStringList>& foreign) {
                asked << foreign;
                return yes;
            });
        EXPECT_TRUE(l.error.isEmpty()) << l.error.toStdString();
        ASSERT_EQ(asked.size(), 1);
        QStringList ids;
        for (const QStringList& u : asked[0])
            ids << u.value(0);
        EXPECT_EQ(ids, (QStringList{"32", "33", "34"}));
        QStringList offered;
        for (const QStringList& row : l.offered)
            offered << row.value(0);
        using W = std::vector<std::pair<std::string, std::string>>;
        if (yes) {
            // After a Yes the writes still follow the server's order, with 903 between the adopted
            // users 32 and 33. User 34 is bound and not reset, because an active row holds it, and
            // so it is missing from the offered ids below.
            EXPECT_EQ(Writes(),
                      (W{{"/api/users/32", Freed("32")},
                         {"/api/users/903", Freed("903")},
                         {"/api/users/33", Freed("33")},
                         {"/api/users/34", Bound("(V) Ann Lee - 34", "2024-05-06T10:30:00", "2024-05-06T18:00:00")}}));
            EXPECT_EQ(offered, (QStringList{"32", "903", "33", "901"}));
            EXPECT_EQ(l.offered[0][1], QStringLiteral("Visit-Card-32"));
        } else {
            // After a No, 34 is neither bound nor offered although its visit is active. 903 is
            // still reset, and 901 needs no write.
            EXPECT_EQ(Writes(), (W{{"/api/users/903", Freed("903")}}));
            EXPECT_EQ(offered, (QStringList{"903", "901"}));
        }
    }

    // Nobody to ask about: no question. Without a question to put, the answer is No.
    server.clear();
    server.enqueue(Reply(UsersReply({UserJson("901", "Visit-Card-901", "true")})));
    int questions = 0;
    // The callback would answer Yes if it were called, so the counter is what shows that no
    // question was put.
    VisitCardList::ListVisitCards(api, 4, {}, kGreen, {}, [&](const QList<QStringList>&) { return ++questions, true; });
    EXPECT_EQ(questions, 0);
    server.clear();
    server.enqueue(Reply(users));
    const VisitCardList::TListing silent = VisitCardList::ListVisitCards(api, 10, {}, kGreen, {});
    // The two offered cards are 903 and 901, the same as after a No.
    EXPECT_EQ(silent.offered.size(), 2);

    // The question shows the id and the name of each user; the group cells given with them do not
    // appear in the text.
    const QString question = VisitCardList::AdoptQuestion(
        {{"32", "Miguel Herrera Castro", "10", "Contractors"}, {"33", "Isabel Moreno Santos", "10", "Contractors"}});
    EXPECT_EQ(question, QStringLiteral("The visit-card group holds 2 users that are not visit cards:\n"
                                       "    32 Miguel Herrera Castro\n    33 Isabel Moreno Santos\n"
                                       "Make these 2 users visit cards? Their names and access will be replaced."));
}

// A grid read before another desk checked its visit out: the service no longer has an active
// visit holding 902, so the card is offered, not bound again for the visit that left; Biostar2's
// administrator, in an "All Users" group, is never touched, offered or asked about.
TEST_F(VisitCardListTest, AStaleGridRowBindsNothingAndTheAdministratorIsNeverACard)
{
    // Both rows claim an active visit, but only 903 is in the held set. The row for 902 loses its
    // status and stays in the list, so the row positions do not shift.
    const QList<QStringList> grid = {Row("902", kGreen, "(V) Bob Test - 902"), Row("903", kGreen, "(V) Ann Lee - 903")};
    const QSet<QString> heldNow = {"903"};
    const QList<QStringList> fresh = VisitCardList::WithoutStaleHolds(grid, kGreen, heldNow);
    EXPECT_EQ(fresh[0][VisitGrid::ColStatus], QString());
    EXPECT_EQ(fresh[1], grid[1]);

    server.enqueue(Reply(UsersReply({UserJson("1", "Administrator", "false"), UserJson("902", "(V) Bob Test - 902", "true"),
                                     UserJson("903", "(V) Ann Lee - 903", "false")})));
    server.setDefault(Reply(kOk));
    int questions = 0;
    const VisitCardList::TListing l = VisitCardList::ListVisitCards(
        api, 1, fresh, kGreen, heldNow, [&](const QList<QStringList>&) { return ++questions, true; });
    EXPECT_TRUE(l.error.isEmpty()) << l.error.toStdString();
    EXPECT_EQ(questions, 0);
    using W = std::vector<std::pair<std::string, std::string>>;
    // 903 is written because its listed period is the default one, not the visit's. 902 keeps its
    // row with an empty status and is therefore offered without a reset, like a card whose visit
    // has finished.
    EXPECT_EQ(Writes(), (W{{"/api/users/903", Bound("(V) Ann Lee - 903", "2024-05-06T10:30:00", "2024-05-06T18:00:00")}}));
    ASSERT_EQ(l.offered.size(), 1);
    EXPECT_EQ(l.offered[0][0], QStringLiteral("902"));
}

TEST(AdoptQuestion, OneUserReadsAsOneAndALongListIsCut)
{
    EXPECT_EQ(VisitCardList::AdoptQuestion({{"32", "Miguel Herrera Castro", "10", "Contractors"}}),
              QStringLiteral("The visit-card group holds 1 user that is not a visit card:\n    32 Miguel Herrera Castro\n"
                             "Make this user a visit card? Its name and access will be replaced."));
    QList<QStringList> many;
    for (int i = 0; i < 40; ++i)
        many << QStringList{QString::number(100 + i), QStringLiteral("Person %1").arg(i)};
    const QString text = VisitCardList::AdoptQuestion(many);
    // One line break ends the heading, one ends each listed user and one ends the "more" line.
    // With 40 users numbered from 100, the list stops at 114, which is 15 users, and 25 remain.
    EXPECT_EQ(text.count(QLatin1Char('\n')), 1 + int(VisitCardList::kAdoptListed) + 1);
    EXPECT_TRUE(text.contains(QStringLiteral("    114 Person 14\n    … and 25 more\nMake these 40 users visit cards?")))
        << text.toStdString();
}

TEST_F(VisitCardListTest, ARefusedOrFailedGroupQueryIsReportedNotAnEmptyListInSilence)
{
    server.enqueue(Reply(R"({"Response":{"code":"400","message":"group_id out of range"}})", 400));
    // Minus one is the group number VisitCardGroup gives when the variable can't be read. It is
    // sent to the server as it is, and the server's own message comes back as the error.
    VisitCardList::TListing l = VisitCardList::ListVisitCards(api, -1, {}, kGreen, {});
    EXPECT_EQ(server.last().target, "/api/users?limit=0&group_id=-1");
    EXPECT_TRUE(l.offered.isEmpty());
    EXPECT_TRUE(l.error.contains(QStringLiteral("group_id out of range"))) << l.error.toStdString();

    // This body has no message to quote, so only the presence of an error is checked.
    server.enqueue(Reply("not json", 500));
    l = VisitCardList::ListVisitCards(api, 4, {}, kGreen, {});
    EXPECT_FALSE(l.error.isEmpty());
}

TEST_F(VisitCardListTest, AnUnreadableVisitStartIsAFailureNotAWrite)
{
    // The card is free and its visit is active, so a bind would be due. The start is written day
    // first, which can't be turned into the server's form, and the error has to quote the text as
    // it stood in the grid.
    server.enqueue(Reply(UsersReply({UserJson("901", "Visit-Card-901", "true")})));
    const VisitCardList::TListing l = VisitCardList::ListVisitCards(
        api, 4, {Row("901", kGreen, "(V) Ann - 901", QStringLiteral("06/05/2024 10:30"))}, kGreen, {});
    EXPECT_TRUE(Writes().empty());
    EXPECT_TRUE(l.error.contains(QStringLiteral("06/05/2024 10:30"))) << l.error.toStdString();
}

// The visit-card group comes from the remote variable "userGroup_", -1 when it cannot be read.
TEST(VisitCardGroup, MissingVariableGivesGroupMinusOne)
{
    CaptureServer app;
    RemoteServiceSettings s;
    s.baseUrl = QString::fromStdString(app.baseUrl());
    s.user = QStringLiteral("admin");
    s.password = QStringLiteral("pw");
    TDM_apiDravonKeepAlive keepAlive(s, HttpOptions{});

    app.enqueue(JsonReply(200, R"({"result":false,"message":"no such variable"})"));
    EXPECT_EQ(VisitCardList::VisitCardGroup(keepAlive, QStringLiteral("LIC"), QStringLiteral("Duroraz")), -1);
    EXPECT_EQ(Canon(app.last().body), Canon(R"({"id_license":"LIC","aplicacio":"Duroraz","variable":"userGroup_"})"));

    app.enqueue(JsonReply(200, R"({"result":true,"valor":"4"})"));
    EXPECT_EQ(VisitCardList::VisitCardGroup(keepAlive, QStringLiteral("LIC"), QStringLiteral("Duroraz")), 4);

    // The value arrives as text, so "4" gives 4, while a reply that succeeds with text that is no
    // number ends as -1, just like a refused one.
    app.enqueue(JsonReply(200, R"({"result":true,"valor":"four"})"));
    EXPECT_EQ(VisitCardList::VisitCardGroup(keepAlive, QStringLiteral("LIC"), QStringLiteral("Duroraz")), -1);
}

// Which visits of the service's reply hold their card at a given moment (the grid's rule).
TEST(CardsHeldAt, ActiveVisitsHoldTheirCardsWhateverThePeriod)
{
    // Noon on 6 May decides the rows. 902 ended at 11:00 and is out, 903 is not alive, and an
    // empty or null card holds nothing. 904 starts the next day and still counts, so a visit's
    // start does not matter. 905 gives its flag as the text "true" and is accepted.
    const QDateTime now(QDate(2024, 5, 6), QTime(12, 0));
    const std::string reply = R"({"result":true,"rows":[
        {"id_targeta":"901","data_in":"2024-05-06 09:00:00","data_out":"2024-05-06 18:00:00","is_alive":true},
        {"id_targeta":"902","data_in":"2024-05-06 08:00:00","data_out":"2024-05-06 11:00:00","is_alive":true},
        {"id_targeta":"903","data_in":"2024-05-06 09:00:00","data_out":"2024-05-06 18:00:00","is_alive":false},
        {"id_targeta":"904","data_in":"2024-05-07 09:00:00","data_out":"2024-05-07 18:00:00","is_alive":true},
        {"id_targeta":"","data_in":"2024-05-06 09:00:00","data_out":"2024-05-06 18:00:00","is_alive":true},
        {"id_targeta":null,"data_in":"2024-05-06 09:00:00","data_out":"2024-05-06 18:00:00","is_alive":true},
        {"id_targeta":"905","data_in":"2024-04-01 09:00:00","data_out":"2024-06-01 18:00:00","is_alive":"true"}]})";
    EXPECT_EQ(VisitCardList::CardsHeldAt(QString::fromStdString(reply), now), (QSet<QString>{"901", "904", "905"}));
    EXPECT_ANY_THROW(VisitCardList::CardsHeldAt(QStringLiteral("<html>"), now));
}

} // namespace
