// Saving the visit editor: the requests to Biostar2 and to the visit service, in order, on one
// capture server that answers both, and what the row and the editor hold afterwards.

#include "visits/VisitEditor.h"
#include "CaptureServer.h"
#include "EditorOfRow.h"
#include "FailureOf.h"
#include "acs_api/Acs_API.h"
#include "platform/JsonUtil.h"
#include "services/apiVisitor.h"
#include "visits/VisitGridRules.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace VisitGrid;

// Prefix that keeps the visit service's paths apart from the "/api/" ones, both in the handlers
// and in the expected request lines.
const std::string kServicePath = "/vs";
// A fixed moment before the held visit starts at 09:30, so the results do not depend on the clock
// of the machine running the tests.
const QDateTime kNow(QDate(2024, 5, 6), QTime(8, 0));
// Body of the 400 reply to a refused PUT. The table looks for its message inside the failure or
// warning, which proves that the server's own words reach the user.
const char* kRefusal = R"({"Response":{"code":"30","message":"User.name must have 0 to 48 characters."}})";

// Thirteen cells in grid order, with card 903 in columns 10 and 11. Each call builds a new list,
// so a test may change its row without touching the next one.
QStringList HeldRow()
{
    return {"41", "7",          "Anna Puig", "12345678Z",           "ACME", "Audit", "2024-05-06 09:30", "2024-05-06 18:00",
            "15", "Joan Serra", "903",       "(V) Anna Puig - 903", "3"};
}

// Connects a card client and a visit client to the same capture server, so that one request list
// shows the order of calls across both services.
class VisitUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        CannedReply login = JsonReply(200, R"({"Response":{"code":"0","message":"Success"}})");
        login.headers = {{"bs-session-id", "S1"}};
        // Queued for the login, the one reply here that carries a session id header; the replies
        // of the handler below have none.
        server.enqueue(login);
        // Sorts requests by path. A user path yields the card id after "/api/users/", for example
        // "905", and the method then decides between reading the card and writing it.
        server.setHandler([this](const CapturedRequest& req) {
            if (req.path().rfind("/api/users/", 0) == 0) {
                const std::string id = req.path().substr(std::string("/api/users/").size());
                if (req.method == "GET") {
                    // Whatever id is asked for is reported as a free card: its own placeholder
                    // name together with "disabled" as the text "true", the pair that
                    // VisitCard::IsFree requires.
                    const Json user = {{"User", {{"user_id", id}, {"name", "Visit-Card-" + id}, {"disabled", "true"}}},
                                       {"Response", {{"code", "0"}, {"message", "Success"}}}};
                    return JsonReply(200, user.dump());
                }
                // Looked up at each request through the captured fixture, so a test can fill the
                // set after SetUp and even change it between cases.
                if (refused.count(id))
                    return JsonReply(400, kRefusal);
                return JsonReply(200, R"({"Response":{"code":"0","message":"Success"}})");
            }
            // Names no other visit, so in the table nobody else holds the picked card. The test
            // with two desks installs its own handler to change that.
            return JsonReply(200, R"({"result":true})");
        });
        TResponse r;
        const QString base = QString::fromStdString(server.baseUrl());
        acs.Login(r, base + "/api/", "admin", "pw", base + "/tna/");
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // session.
        ASSERT_TRUE(r.ok);
        RemoteServiceSettings s;
        s.baseUrl = base + QString::fromStdString(kServicePath);
        s.user = "desk";
        s.password = "secret";
        visits = std::make_unique<TDM_apiVisitor>(s, HttpOptions{}, [] { return QStringLiteral("LIC-1"); });
        // Drops the login request, so counts and indexes in the tests start at the first request
        // of the save. The handler stays in force.
        server.clear();
    }

    // Declared before the clients and therefore destroyed after them, since members are destroyed
    // in reverse order.
    CaptureServer server;
    TDM_AcsAPI acs;
    std::unique_ptr<TDM_apiVisitor> visits;
    std::set<std::string> refused; // card user ids whose PUT Biostar2 refuses
};

// One expected request: "METHOD path" and the members of its body (JSON pointer to text).
struct Step {
    std::string line;
    // When empty, the body is not parsed at all, which a GET needs. Otherwise just the named
    // members are compared and further ones in the body are ignored.
    std::map<std::string, std::string> members;
};

// One edit of the held visit and its expected effects. The edit works on an editor filled from
// HeldRow, so a case states just what the user changes.
struct UpdateCase {
    const char* name;
    std::function<void(TVisitEditorValues&)> edit;
    std::set<std::string> refused;
    std::vector<Step> requests;
    // When set, the save has to raise, and the warning is not examined. When null, the save runs
    // unguarded and a raised failure fails the test.
    const char* failure = nullptr; // texts the raised failure must hold, "|"-separated
    const char* warning = nullptr; // texts the outcome's warning must hold, "|"-separated
    QString rowCard;               // column 10 afterwards
    QString rowCardName;           // column 11 afterwards
};

// Each part is searched for on its own, so their order in the text does not matter; a part cannot
// itself contain "|".
void ExpectHolds(const QString& text, const char* parts)
{
    for (const QString& part : QString::fromUtf8(parts).split(QLatin1Char('|')))
        EXPECT_TRUE(text.contains(part)) << text.toStdString() << " lacks " << part.toStdString();
}

// The full order for a changed card is: list the visits, read the new card's user, bind it, free
// the old card, save the visit, list the visits again. Binding comes before freeing so that a
// refusal leaves the old card as it was. The last listing is how a desk notices that another one
// took the same card.
TEST_F(VisitUpdate, RequestsGoOutInOrderAcrossBothServers)
{
    const std::string put905 = "PUT /api/users/905", put903 = "PUT /api/users/903";
    const std::string update = "POST " + kServicePath + "/visita/update";
    // A card new to the visit is asked about first: the visits active now, then its user.
    const Step visites{"POST " + kServicePath + "/visites", {}}, get905{"GET /api/users/905", {}};
    // Holds characters that JSON must escape, and the same text has to arrive intact in the bodies
    // sent to both services.
    const std::string quoted = "Anna \"la\" Puig C:\\";
    const QString long60 = QString(60, QLatin1Char('x'));
    const QString bound60 = "(V) " + QString(38, QLatin1Char('x')) + " - 905";
    const UpdateCase cases[] = {
        {"a new card for a visit that held another",
         [&](auto& e) {
             e.nom_visitant = QString::fromStdString(quoted);
             e.id_targeta = "905";
             e.nom_targeta = "Visit-Card-905";
         },
         {},
         {visites,
          get905,
          {put905,
           {{"/User/name", "(V) " + quoted + " - 905"},
            {"/User/disabled", "false"},
            {"/User/start_datetime", "2024-05-06T09:30:00"},
            {"/User/expiry_datetime", "2024-05-06T18:00:00"}}},
          {put903, {{"/User/name", "Visit-Card-903"}, {"/User/disabled", "true"}}},
          {update, {{"/id_targeta", "905"}, {"/nom_targeta", "(V) " + quoted + " - 905"}, {"/nom_visitant", quoted}}},
          visites},
         nullptr,
         nullptr,
         "905",
         "(V) " + QString::fromStdString(quoted) + " - 905"},
        {"only the end time changed",
         [](auto& e) { e.time_out = "18:30"; },
         {},
         {{put903,
           {{"/User/name", "(V) Anna Puig - 903"},
            {"/User/disabled", "false"},
            {"/User/start_datetime", "2024-05-06T09:30:00"},
            {"/User/expiry_datetime", "2024-05-06T18:30:00"}}},
          {update, {{"/id_targeta", "903"}, {"/data_out", "2024-05-06 18:30"}}}},
         nullptr,
         nullptr,
         "903",
         "(V) Anna Puig - 903"},
        // Each end of the card's window is its own date and time: a visit of several days.
        {"the visit now spans several days",
         [](auto& e) { e.data_out = "2024-05-09"; },
         {},
         {{put903,
           {{"/User/name", "(V) Anna Puig - 903"},
            {"/User/start_datetime", "2024-05-06T09:30:00"},
            {"/User/expiry_datetime", "2024-05-09T18:00:00"}}},
          {update, {{"/data_in", "2024-05-06 09:30"}, {"/data_out", "2024-05-09 18:00"}}}},
         nullptr,
         nullptr,
         "903",
         "(V) Anna Puig - 903"},
        {"a new card for a visit moved to other days and hours",
         [](auto& e) {
             // The window of card 905 must come from the editor: its start is expected as
             // 2024-05-07T08:15:00, although the row still holds 09:30 on the 6th when the save
             // begins.
             e.data_in = "2024-05-07";
             e.time_in = "08:15";
             e.data_out = "2024-05-10";
             e.time_out = "17:45";
             e.id_targeta = "905";
             e.nom_targeta = "Visit-Card-905";
         },
         {},
         {visites,
          get905,
          {put905,
           {{"/User/name", "(V) Anna Puig - 905"},
            {"/User/start_datetime", "2024-05-07T08:15:00"},
            {"/User/expiry_datetime", "2024-05-10T17:45:00"}}},
          {put903, {{"/User/name", "Visit-Card-903"}}},
          {update, {{"/data_in", "2024-05-07 08:15"}, {"/data_out", "2024-05-10 17:45"}}},
          visites},
         nullptr,
         nullptr,
         "905",
         "(V) Anna Puig - 905"},
        {"only the visitor's name changed: the card keeps its name",
         [](auto& e) { e.nom_visitant = "Anna Puig Soler"; },
         {},
         {{update, {{"/nom_visitant", "Anna Puig Soler"}, {"/id_targeta", "903"}, {"/nom_targeta", "(V) Anna Puig - 903"}}}},
         nullptr,
         nullptr,
         "903",
         "(V) Anna Puig - 903"},
        {"the card cleared",
         [](auto& e) {
             // With no card to bind, neither the listing nor the user is asked for. Card 903 gets
             // its placeholder name back before the visit is saved with both card members empty.
             e.id_targeta.clear();
             e.nom_targeta.clear();
         },
         {},
         {{put903, {{"/User/name", "Visit-Card-903"}, {"/User/disabled", "true"}}},
          {update, {{"/id_targeta", ""}, {"/nom_targeta", ""}}}},
         nullptr,
         nullptr,
         "",
         ""},
        {"nothing changed",
         [](auto&) {},
         {},
         {{update, {{"/id_targeta", "903"}}}},
         nullptr,
         nullptr,
         "903",
         "(V) Anna Puig - 903"},
        {"a long visitor name fits Biostar2 and is stored as the card name",
         [&](auto& e) {
             // The card name is cut to 4 + 38 + 6 = 48 units, while the visit service still
             // receives all 60 characters as the visitor's name.
             e.nom_visitant = long60;
             e.id_targeta = "905";
             e.nom_targeta = "Visit-Card-905";
         },
         {},
         {visites,
          get905,
          {put905, {{"/User/name", bound60.toStdString()}}},
          {put903, {{"/User/name", "Visit-Card-903"}}},
          {update, {{"/nom_visitant", long60.toStdString()}, {"/nom_targeta", bound60.toStdString()}}},
          visites},
         nullptr,
         nullptr,
         "905",
         bound60},
        {"a refused bind: nothing else is sent",
         [](auto& e) {
             // The PUT of 905 is the last request expected: card 903 is not freed and the visit is
             // not saved, so the row goes on showing 903.
             e.id_targeta = "905";
             e.nom_targeta = "Visit-Card-905";
         },
         {"905"},
         {visites, get905, {put905, {}}},
         "905|User.name must have 0 to 48 characters.|not saved",
         nullptr,
         "903",
         "(V) Anna Puig - 903"},
        {"a refused unbind: the visit is still saved, then the warning",
         [](auto& e) {
             // By the time 903 refuses to be freed, 905 is already bound. Stopping there would
             // leave a bound card that the stored visit does not mention, so the save goes on and
             // the trouble is reported as a warning.
             e.id_targeta = "905";
             e.nom_targeta = "Visit-Card-905";
         },
         {"903"},
         {visites,
          get905,
          {put905, {}},
          {put903, {}},
          {update, {{"/id_targeta", "905"}, {"/nom_targeta", "(V) Anna Puig - 905"}}},
          visites},
         nullptr,
         "903|User.name must have 0 to 48 characters.|saved",
         "905",
         "(V) Anna Puig - 905"},
    };
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear();
        refused = c.refused;
        // Built anew for each case, because Visit_Update writes into both the row and the editor.
        QStringList row = HeldRow();
        TVisitEditorValues editor = EditorOfRow(row);
        c.edit(editor);
        // Read after the edit, since a refused card must leave what the user picked, such as
        // "Visit-Card-905", and not the name held before.
        const QString cardTextBefore = editor.nom_targeta;

        TVisitUpdateOutcome outcome;
        if (c.failure) {
            ExpectHolds(FailureOf([&] { outcome = VisitEditor::Visit_Update(row, editor, acs, *visits, kNow); }), c.failure);
            EXPECT_EQ(editor.nom_targeta, cardTextBefore) << "a refused card keeps the picked text";
        } else {
            outcome = VisitEditor::Visit_Update(row, editor, acs, *visits, kNow);
            if (c.warning)
                ExpectHolds(outcome.warning, c.warning);
            else
                EXPECT_TRUE(outcome.warning.isEmpty()) << outcome.warning.toStdString();
            // After a save the editor shows the name really written: a picked "Visit-Card-905" has
            // become "(V) Anna Puig - 905".
            EXPECT_EQ(editor.nom_targeta, row[ColNomTargeta]);
        }

        const auto sent = server.requests();
        // Must be fatal: the loop below indexes both lists by the size of the sent one.
        ASSERT_EQ(sent.size(), c.requests.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].method + " " + sent[i].path(), c.requests[i].line) << "request " << i;
            if (c.requests[i].members.empty())
                continue;
            const Json body = Json::parse(sent[i].body);
            // The expected values are text, so "disabled" sent as a JSON boolean would not match
            // "false".
            for (const auto& [pointer, value] : c.requests[i].members)
                EXPECT_EQ(body.at(Json::json_pointer(pointer)), value) << "request " << i << " " << pointer;
        }
        EXPECT_EQ(row[ColIdTargeta], c.rowCard);
        EXPECT_EQ(row[ColNomTargeta], c.rowCardName);
        EXPECT_LE(row[ColNomTargeta].size(), 48);
    }
}

// Desks A and B both found card 905 free and both bound and saved it in the same moment: B, which
// finds A's visit holding it after its own save, gives it up and puts 905 back for A.
TEST_F(VisitUpdate, TheDeskThatFindsTheCardHeldAfterItsSaveGivesItUp)
{
    // Counts the listings. The first, before the bind, shows no visit; the second, after the save,
    // shows the visit of Joan Roca, as if the other desk had saved in between.
    int lists = 0;
    server.setHandler([&](const CapturedRequest& req) {
        if (req.method == "GET")
            return JsonReply(200, R"({"User":{"user_id":"905","name":"Visit-Card-905","disabled":"true"},)"
                                  R"("Response":{"code":"0","message":"Success"}})");
        if (req.path().rfind("/api/", 0) == 0)
            return JsonReply(200, R"({"Response":{"code":"0","message":"Success"}})");
        // The counter stands after the path test on purpose: && skips it for other paths, so the
        // two saves do not advance it.
        if (req.path() == kServicePath + "/visites" && ++lists == 2)
            return JsonReply(200, R"({"result":true,"rows":[{"id_visita":40,"nom_visitant":"Joan Roca",)"
                                  R"("empresa_visitant":"ACME","data_in":"2024-05-06 10:00:00","data_out":)"
                                  R"("2024-05-06 12:00:00","id_targeta":"905","nom_targeta":"(V) Joan Roca - 905",)"
                                  R"("is_alive":true}]})");
        return JsonReply(200, R"({"result":true})");
    });
    QStringList row = HeldRow();
    TVisitEditorValues editor = EditorOfRow(row);
    editor.id_targeta = "905";
    const TVisitUpdateOutcome outcome = VisitEditor::Visit_Update(row, editor, acs, *visits, kNow);
    // The message shows the other visit's times cut to the minute, although the listing carries
    // seconds.
    EXPECT_EQ(outcome.warning, "Visit card 905 was bound in the same moment to the visit of Joan Roca (ACME), "
                               "2024-05-06 10:00 to 2024-05-06 12:00, by another desk.\n"
                               "This visit was saved without a card: choose another card for it.");
    EXPECT_EQ(row[ColIdTargeta], "");
    EXPECT_EQ(row[ColNomTargeta], "");
    const auto sent = server.requests();
    std::vector<std::string> lines;
    for (const CapturedRequest& r : sent)
        lines.push_back(r.method + " " + r.path());
    const std::string update = "POST " + kServicePath + "/visita/update";
    // The first six requests are an ordinary change of card. The second update then stores the
    // visit without a card, and the final PUT restores 905 for the other visit.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"POST /vs/visites", "GET /api/users/905", "PUT /api/users/905", "PUT /api/users/903",
                                        update, "POST /vs/visites", update, "PUT /api/users/905"}));
    EXPECT_EQ(Json::parse(sent[6].body).at("id_targeta"), "");
    // Name and window come from the listed visit, 10:00 to 12:00, and not from this row's 09:30 to
    // 18:00. Without this PUT the card could keep the name and hours that this desk wrote.
    EXPECT_EQ(Json::parse(sent[7].body),
              Json::parse(R"({"User":{"name":"(V) Joan Roca - 905","disabled":"false",)"
                          R"("start_datetime":"2024-05-06T10:00:00","expiry_datetime":"2024-05-06T12:00:00"}})"));
}

TEST_F(VisitUpdate, RefusedBindKeepsTheFirstWritesAndTheSavedWindow)
{
    // What "Undo" reloads after the failure: the visitor part written, the card and window not.
    refused = {"905"};
    QStringList row = HeldRow();
    TVisitEditorValues editor = EditorOfRow(row);
    editor.nom_visitant = "Anna Puig Soler";
    editor.id_targeta = "905";
    editor.time_out = "19:00";
    FailureOf([&] { VisitEditor::Visit_Update(row, editor, acs, *visits, kNow); });
    // The visitor's name is copied into the row before the card is bound, the card and the window
    // after it. That is why the new name stays while the end remains 18:00 and not the edited
    // 19:00.
    EXPECT_EQ(row[ColNomVisitant], "Anna Puig Soler");
    EXPECT_EQ(row[ColIdTargeta], "903");
    EXPECT_EQ(row[ColDataOut], "2024-05-06 18:00");
}

TEST_F(VisitUpdate, RaisedFailurePassesOnAndSendsNoVisit)
{
    // Only the card server fails. The listing before it succeeds, so the failure arises when the
    // user of card 905 is read.
    server.setHandler([](const CapturedRequest& req) {
        return req.path().rfind("/api/", 0) == 0 ? JsonReply(500, "{}") : JsonReply(200, R"({"result":true})");
    });
    QStringList row = HeldRow();
    TVisitEditorValues editor = EditorOfRow(row);
    editor.id_targeta = "905";
    // The failure arrives unchanged, unlike a refused bind, whose text is given the card id and
    // "not saved".
    EXPECT_EQ(FailureOf([&] { VisitEditor::Visit_Update(row, editor, acs, *visits, kNow); }), "HTTPProtocolError:500");
    // The listing and the read of the card are all that went out: no PUT and no update followed.
    ASSERT_EQ(server.count(), 2u);
    EXPECT_EQ(server.last().path(), "/api/users/905");
}

TEST_F(VisitUpdate, ShortRowIsPaddedAndAFreshVisitBindsItsFirstCard)
{
    // A row read from a grid whose hidden cells came back short: no out-of-range, no unbind.
    QStringList row = {"42", "8", "", "", "", "", "2024-05-06 00:00", "2024-05-06 23:59"};
    // The editor is filled from a copy padded with five empty cells to thirteen. The row itself
    // keeps its eight, so Visit_Update has to lengthen it.
    TVisitEditorValues editor = EditorOfRow(QStringList(row) << ""
                                                             << ""
                                                             << ""
                                                             << ""
                                                             << "");
    editor.nom_visitant = "Pere";
    editor.id_targeta = "905";
    const TVisitUpdateOutcome outcome = VisitEditor::Visit_Update(row, editor, acs, *visits, kNow);
    EXPECT_TRUE(outcome.bound);
    EXPECT_FALSE(outcome.unbound);
    // Fatal because the last check reads column 11, which a row of eight cells does not have.
    ASSERT_EQ(row.size(), ColumnCount);
    // Listing, read, bind, save and second listing. The sixth request of a card change, freeing
    // the old card, is absent because the row held none.
    ASSERT_EQ(server.count(), 5u);
    EXPECT_EQ(row[ColNomTargeta], "(V) Pere - 905");
}

// The status after a saved update, by the refill's rule, from the stored visit when the reply
// carries it; a visit not over and no longer alive gives its card back.
TEST(VisitEditorStatus, RefreshedFromTheStoredVisitAtNow)
{
    // Noon falls inside the window of some cases and after the end of others.
    const QDateTime now(QDate(2024, 5, 6), QTime(12, 0));
    struct Case {
        const char* name;
        QString in, out; // the row's cells
        // A null value stands for a reply without the stored visit; the row's own cells then
        // decide.
        Json stored;
        QString status;
        bool release;
        QString card; // afterwards
    };
    const QString green = VisitGridRules::GreenCell(), red = VisitGridRules::RedCell();
    const Case cases[] = {
        {"alive, ends later", "2024-05-06 09:30", "2024-05-06 18:00", nullptr, green, false, "903"},
        {"ended before now", "2024-05-06 09:30", "2024-05-06 11:00", nullptr, red, false, "903"},
        {"the stored seconds count", "2024-05-06 09:30", "2024-05-06 12:00",
         Json{{"data_in", "2024-05-06 09:30:00"}, {"data_out", "2024-05-06 12:00:30"}, {"is_alive", true}}, green, false,
         "903"},
        {"not over, no longer alive: the card goes", "2024-05-06 09:30", "2024-05-06 18:00", Json{{"is_alive", false}}, red,
         true, ""},
        {"an unreadable is_alive keeps it alive", "2024-05-06 09:30", "2024-05-06 18:00", Json{{"is_alive", "maybe"}}, green,
         false, "903"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList row = HeldRow();
        row[ColDataIn] = c.in;
        row[ColDataOut] = c.out;
        // A true result goes together with an emptied id cell; the caller learns from it that the
        // card is to be given back.
        EXPECT_EQ(VisitEditor::RefreshStatus(row, c.stored, now), c.release);
        EXPECT_EQ(row[ColStatus], c.status);
        EXPECT_EQ(row[ColIdTargeta], c.card);
        // The name stays even where the id is emptied, just as RowOf leaves it for a released
        // card.
        EXPECT_EQ(row[ColNomTargeta], "(V) Anna Puig - 903");
    }
}

TEST(VisitEditorText, DeleteQuestionHasThreeLines)
{
    EXPECT_EQ(VisitEditor::DeleteQuestion(HeldRow()),
              "Are you sure to delete visit from\r\n\tAnna Puig (ACME)\r\n\ton 2024-05-06 09:30 to 2024-05-06 18:00");
    // Missing cells read as empty text, so a row of one cell still gives a question and no
    // out-of-range access.
    EXPECT_EQ(VisitEditor::DeleteQuestion({"41"}), "Are you sure to delete visit from\r\n\t ()\r\n\ton  to ");
}

TEST(VisitEditorText, NewVisitIsTheLastRow)
{
    // The argument is the number of rows and the result a zero-based index: 5 rows give 4, and an
    // empty grid gives -1, which is no row.
    EXPECT_EQ(VisitEditor::NewVisitRow(5), 4);
    EXPECT_EQ(VisitEditor::NewVisitRow(1), 0);
    EXPECT_EQ(VisitEditor::NewVisitRow(0), -1);
    EXPECT_EQ(VisitEditor::VisitorsHeader("ACME"), "Visitors from ACME");
}

} // namespace
