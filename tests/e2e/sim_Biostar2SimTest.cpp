// The access-control simulator over real HTTP on loopback: sessions, reply shapes, changes
// applied whole or not at all, and its state file.

#include "sim_SimClient.h"
#include "sim_SimProcess.h"

#include "CaptureServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace {

// Kept as text because version-1 replies write ids as strings; the tests put it into query strings
// and look it up among the ids read from the group tree.
constexpr const char* kVisitCardGroup = "4";

// GoogleTest builds a new fixture object for each test, so each one gets its own simulator process
// with fresh demo data and a client that is already logged in. A test may therefore rename or
// delete users without disturbing the next one.
class SimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a simulator that did not
        // start or a login that failed shows up here and not as a string of later errors.
        ASSERT_GT(sim.port(), 0);
        ASSERT_TRUE(api.login());
    }

    // Reads one user back through the API with the fixture's own session. It uses EXPECT because
    // ASSERT macros need a function returning void; a reply without "User" gives an empty value,
    // on which the caller's comparisons then fail.
    SimJson user(const std::string& id)
    {
        const SimReply r = api.get("/api/users/" + id);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json.value("User", SimJson());
    }

    // Declared before the client, which is built from it; members are destroyed in reverse order,
    // so the client goes before the process it talks to.
    SimProcess sim;
    SimClient api{sim};
};

// Every scalar of a version-1 reply is a string.
void ExpectAllStrings(const SimJson& v, const std::string& where)
{
    // Walks down to the leaves and builds the path in `where`, so a failure names the spot, such
    // as User.cards[0].id. Numbers, booleans and null fail; empty objects and arrays pass, since
    // they hold no scalar.
    if (v.is_object()) {
        for (const auto& [k, x] : v.items())
            ExpectAllStrings(x, where + "." + k);
    } else if (v.is_array()) {
        for (size_t i = 0; i < v.size(); ++i)
            ExpectAllStrings(v[i], where + "[" + std::to_string(i) + "]");
    } else {
        EXPECT_TRUE(v.is_string()) << where << " is " << v.dump();
    }
}

// A folder of its own for one test, removed with everything in it at the end.
class TempDir {
public:
    // The process id and the test's name go into the folder name, so test programs running side by
    // side do not share one. It needs a running test: outside one, current_test_info() is null.
    TempDir()
        : m_path(std::filesystem::temp_directory_path() / ("biostar2-sim-test-" + std::to_string(::getpid()) + "-" +
                                                           ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        // Clears what an earlier run with the same process id may have left, so the test starts
        // from an empty folder.
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    // Builds a path inside the folder and creates nothing; tests that need the file absent at
    // first rely on that.
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// ---------------------------------------------------------------------------------------------
// Sessions

TEST(SimLogin, RightPasswordOpensASessionAndAnswersWithUserVersionAndResponse)
{
    // Not the fixture: its SetUp has already logged in, and here the login reply itself is
    // examined, sent by hand instead of through login().
    SimProcess sim;
    SimClient api(sim);
    const SimJson body{{"User", {{"login_id", SimProcess::kLoginId}, {"password", SimProcess::kPassword}}}};
    const SimReply r = api.send("POST", "/api/login", body.dump(), false);
    ASSERT_EQ(r.status, 200) << r.body;
    // regex_match has to cover the whole header, so 31 or 33 digits, or capital letters, fail.
    EXPECT_TRUE(std::regex_match(r.sessionHeader, std::regex("[0-9a-f]{32}"))) << r.sessionHeader;
    // Collected in a vector and not a set, so the comparison checks the order of the members as
    // well as their names.
    std::vector<std::string> members;
    for (const auto& [k, v] : r.json.items())
        members.push_back(k);
    EXPECT_EQ(members, (std::vector<std::string>{"User", "version", "Response"}));
    EXPECT_EQ(r.code(), "0");
    EXPECT_EQ(r.json["User"]["login_id"], SimProcess::kLoginId);
    // With an empty default, a missing version member and an empty one fail alike.
    EXPECT_FALSE(r.json["version"].value("dbBiostarVersion", "").empty());
    EXPECT_FALSE(r.json["version"].value("biostarVersion", "").empty());
    ExpectAllStrings(r.json["User"], "User");

    // Two logins are two sessions, both usable.
    SimClient other(sim);
    ASSERT_TRUE(other.login());
    EXPECT_NE(other.session, r.sessionHeader);
    // The first session was opened with send(), so its id is given to the client by hand. Both
    // sessions are then used, which shows that the second login did not end the first.
    api.session = r.sessionHeader;
    EXPECT_EQ(api.get("/api/user_groups").status, 200);
    EXPECT_EQ(other.get("/api/user_groups").status, 200);
}

// One row of the login table: the raw request body and the HTTP status and "Response" code
// expected for it. The name appears in failure messages, since all rows share one loop.
struct LoginCase {
    const char* name;
    std::string body;
    int status;
    const char* code;
};

TEST(SimLoginCases, EachRefusalIsA4xxWithItsCode)
{
    // The options name their own login id and password here, as in the password-file test, and
    // both pass false as the second argument.
    SimProcess sim({"--login-id", "desk", "--password", SimProcess::kPassword}, false);
    ASSERT_GT(sim.port(), 0);
    SimClient api(sim);
    // The codes fall into three kinds: 101 for credentials that do not match, 700 for text that is
    // not JSON, 30 for JSON with a missing or wrongly typed member. A wrong password and an
    // unknown login id get the same 101. The rows spell the password out, so they must change
    // together with SimProcess::kPassword.
    const std::vector<LoginCase> cases = {
        {"right", R"({"User":{"login_id":"desk","password":"s3cret-Test"}})", 200, "0"},
        {"wrong password", R"({"User":{"login_id":"desk","password":"s3cret-test"}})", 400, "101"},
        {"empty password", R"({"User":{"login_id":"desk","password":""}})", 400, "101"},
        {"default login id no longer valid", R"({"User":{"login_id":"admin","password":"s3cret-Test"}})", 400, "101"},
        {"malformed JSON", R"({"User":{"login_id":"desk","password":"s3cret-Test"})", 400, "700"},
        {"empty body", "", 400, "700"},
        {"no password", R"({"User":{"login_id":"desk"}})", 400, "30"},
        {"password a number", R"({"User":{"login_id":"desk","password":1234}})", 400, "30"},
        {"User not an object", R"({"User":"desk"})", 400, "30"},
        {"body an array", R"([1,2])", 400, "30"},
    };
    for (const auto& c : cases) {
        const SimReply r = api.send("POST", "/api/login", c.body, false);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        EXPECT_EQ(r.code(), c.code) << c.name;
        EXPECT_FALSE(r.message().empty()) << c.name;
        // Compares two booleans: the session header must be there on status 200 and absent on
        // every refusal, so a failed login hands out no id.
        EXPECT_EQ(r.sessionHeader.empty(), c.status != 200) << c.name;
    }
}

TEST_F(SimTest, RequestsWithoutALiveSessionAreRefusedWithLoginRequired)
{
    // Tries one session id on a read, a change, a version-2 search and a logout, through a client
    // of its own so that the fixture's session stays as it is. The bodies are well formed, so the
    // 401 comes from the session and not from the input.
    auto expectRefused = [&](const std::string& session, const char* what) {
        SimClient other(sim);
        other.session = session;
        for (const auto& [method, path, body] :
             std::vector<std::tuple<std::string, std::string, std::optional<std::string>>>{
                 {"GET", "/api/users?limit=0&group_id=4", std::nullopt},
                 {"PUT", "/api/users/901", R"({"User":{"name":"x"}})"},
                 {"POST", "/api/v2/users/search", R"({"limit":0})"},
                 {"POST", "/api/logout", std::nullopt}}) {
            const SimReply r = other.send(method, path, body);
            EXPECT_EQ(r.status, 401) << what << " " << method << " " << path;
            EXPECT_EQ(r.code(), "10") << what << " " << method << " " << path;
            EXPECT_EQ(r.message(), "Login required.") << what;
        }
    };
    expectRefused("", "empty session id");
    expectRefused("0123456789abcdef0123456789abcdef", "made-up session id");

    // Copied before the logout so that the very same id can be tried afterwards: the server itself
    // must have forgotten it.
    const std::string mine = api.session;
    const SimReply out = api.send("POST", "/api/logout");
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.code(), "0");
    expectRefused(mine, "after logout");
}

TEST_F(SimTest, RefusedPutLeavesTheUserAsItWas)
{
    // The refused change is sent by this client, and the name is then read through the fixture's
    // valid session, so the check sees the stored user and not just the reply.
    SimClient stranger(sim);
    stranger.session = "not-a-session";
    EXPECT_EQ(stranger.put("/api/users/901", R"({"User":{"name":"Intruder"}})").status, 401);
    EXPECT_EQ(user("901")["name"], "Visit-Card-901");
}

TEST(SimSession, EndsAfterTheIdleTimeAndEachRequestRenewsIt)
{
    // Two seconds leave about one second of slack on both sides: the requests below come 1 s
    // apart, and the later pause lasts 3 s.
    SimProcess sim({"--session-idle-seconds", "2"});
    SimClient api(sim);
    ASSERT_TRUE(api.login());
    // Without renewal, a session opened at 0 s would end at 2 s and the last request, at about 3
    // s, would get a 401. With renewal each request starts the two seconds anew.
    for (int i = 0; i < 3; ++i) { // 3 s in all, never 2 s idle
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        EXPECT_EQ(api.get("/api/user_groups").status, 200) << "request " << i;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    const SimReply r = api.get("/api/user_groups");
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.code(), "10");
    EXPECT_EQ(r.message(), "Login required.");
    // The same client logs in again, so the expiry ends a session without barring the user.
    EXPECT_TRUE(api.login()) << "a new login works after the expiry";
    EXPECT_EQ(api.get("/api/user_groups").status, 200);
}

// ---------------------------------------------------------------------------------------------
// Bad input

TEST_F(SimTest, MalformedJsonIsRefusedWith700AndChangesNothing)
{
    // One broken body serves all these routes, although some expect other members than "User": the
    // text stops after a comma, so it must be refused as JSON before any route looks for its own
    // members.
    for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{{"PUT", "/api/users/901"},
                                                                                       {"POST", "/api/users"},
                                                                                       {"POST", "/api/v2/users/search"},
                                                                                       {"POST", "/api/events/search"},
                                                                                       {"POST", "/api/cards"},
                                                                                       {"POST", "/api/user_groups"}}) {
        const SimReply r = api.send(method, path, R"({"User":{"name":"Broken", )");
        EXPECT_EQ(r.status, 400) << method << " " << path;
        EXPECT_EQ(r.code(), "700") << method << " " << path;
        EXPECT_NE(r.message().find("Malformed JSON"), std::string::npos) << r.message();
    }
    // A number no double holds is refused the same way, not as a failure of the server.
    const SimReply huge = api.send("PUT", "/api/users/901", R"({"User":{"name":"Huge","security_level":1e400}})");
    // The largest double is about 1.8e308, so 1e400 overflows while being parsed. The name in the
    // same body is valid and must not be stored either.
    EXPECT_EQ(huge.status, 400) << huge.body;
    EXPECT_EQ(huge.code(), "700") << huge.body;
    // Nested deep enough to overflow the stack when the JSON library copies it, sent without a
    // session; the simulator refuses it and serves on.
    SimClient stranger(sim);
    // The brackets balance, 200000 opening and 200000 closing, so the text is well-formed JSON and
    // the refusal must come from its depth. Login is used because it reads a body without needing
    // a session.
    const SimReply deep = stranger.send("POST", "/api/login",
                                        R"({"User":)" + std::string(200000, '[') + std::string(200000, ']') + R"(,"x":1})");
    EXPECT_EQ(deep.status, 400) << deep.body;
    EXPECT_EQ(deep.code(), "700") << deep.body;
    // This read serves two checks: the simulator still answers after the deep body, and neither
    // "Broken" nor "Huge" became the user's name.
    EXPECT_EQ(user("901")["name"], "Visit-Card-901");
}

TEST_F(SimTest, AnInvalidMemberRefusesTheWholeUpdate)
{
    // Each entry is a fragment of a "User" object, wrong in one way: a value out of range, a wrong
    // type, a reference to something that does not exist, or two dates that are valid alone but
    // not together.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"date not a date", R"("start_datetime":"tomorrow")"},
        {"date before 2001", R"("start_datetime":"1999-12-31T00:00:00.00Z")"},
        {"date after 2030", R"("expiry_datetime":"2031-01-01T00:00:00Z")"},
        {"day that does not exist", R"("expiry_datetime":"2026-02-30T10:00:00Z")"},
        {"start after expiry", R"("start_datetime":"2026-05-06T18:00:00","expiry_datetime":"2026-05-06T09:00:00")"},
        {"disabled neither true nor false", R"("disabled":"maybe")"},
        {"unknown group", R"("user_group_id":{"id":999})"},
        {"group without id", R"("user_group_id":{"name":"Sales"})"},
        {"e-mail without @", R"("email":"nobody.example.com")"},
        {"phone with letters", R"("phone":"call me")"},
        {"name of 49 characters", R"("name":")" + std::string(49, 'n') + "\""},
        {"name a number", R"("name":42)"},
        {"card of another user", R"("cards":[{"id":1}])"},
        {"user id changed", R"("user_id":"950")"},
    };
    for (const auto& [what, member] : cases) {
        // Two valid changes go before the invalid member, so an update applied member by member
        // would already have changed them when it failed. The two name rows repeat the "name" key
        // after a valid one, so they count on the later value being judged.
        const std::string body = R"({"User":{"name":"Changed Name","disabled":"false",)" + member + "}}";
        const SimReply r = api.put("/api/users/901", body);
        EXPECT_EQ(r.status, 400) << what << ": " << r.body;
        EXPECT_EQ(r.code(), "30") << what;
        EXPECT_FALSE(r.message().empty()) << what;
        // Read back after each case and not once at the end, so a partial change is reported with
        // the case that made it. User 901 starts out disabled, which makes an applied
        // "disabled":"false" visible.
        const SimJson u = user("901");
        EXPECT_EQ(u["name"], "Visit-Card-901") << what;
        EXPECT_EQ(u["disabled"], "true") << what;
    }
    // Well-formed JSON with no "User" object: the member is missing, a string or an array. All
    // three get code 30 and not 700, which is kept for text that cannot be parsed.
    for (const auto& body : {R"({"Name":{}})", R"({"User":"x"})", R"({"User":[]})"}) {
        const SimReply r = api.put("/api/users/901", body);
        EXPECT_EQ(r.status, 400) << body;
        EXPECT_EQ(r.code(), "30") << body;
    }
}

TEST_F(SimTest, UnknownIdsAreRefusedWithAMessage)
{
    // An absent body is held as nullopt, which is different from an empty one, so the GET and
    // DELETE rows are sent without any.
    struct Case {
        const char* method;
        const char* path;
        std::optional<std::string> body;
    };
    // Besides ids that name nothing, the table holds an id that is not a number ("four") and a new
    // user with an id already taken; these get the same 400 and code 30.
    const std::vector<Case> cases = {
        {"GET", "/api/users/99999", std::nullopt},
        {"PUT", "/api/users/99999", R"({"User":{"name":"Nobody"}})"},
        {"DELETE", "/api/users?id=99999", std::nullopt},
        {"GET", "/api/users?limit=0&group_id=999", std::nullopt},
        {"GET", "/api/users?limit=0&group_id=four", std::nullopt},
        {"GET", "/api/devices/123/config", std::nullopt},
        {"PUT", "/api/devices/123", R"({"Device":{"name":"x"}})"},
        {"POST", "/api/doors/open", R"({"DoorCollection":{"total":1,"rows":[{"id":99}]}})"},
        {"POST", "/api/user_groups", R"({"UserGroup":{"parent_id":{"id":999},"name":"Orphans"}})"},
        {"POST", "/api/v2/users/search", R"({"limit":0,"user_group_id":"999"})"},
        {"POST", "/api/users", R"({"User":{"user_id":"2","name":"Taken"}})"},
        // Past the range of ids: these name nothing, and must not wrap onto group 4, card 1 or door 1.
        {"PUT", "/api/users/2", R"({"User":{"user_group_id":{"id":4294967300}}})"},
        {"PUT", "/api/users/2", R"({"User":{"cards":[{"id":4294967297}]}})"},
        {"POST", "/api/doors/open", R"({"DoorCollection":{"total":1,"rows":[{"id":4294967297}]}})"},
        {"POST", "/api/user_groups", R"({"UserGroup":{"parent_id":{"id":4294967297},"name":"Wrapped"}})"},
    };
    // Taken before the loop for the ids past 32 bits: 4294967300 is 2^32 + 4 and 4294967297 is
    // 2^32 + 1, so cut to 32 bits they would become 4 and 1. User 2 would then have a different
    // group or card than in this copy.
    const SimJson before = user("2");
    for (const auto& c : cases) {
        const SimReply r = api.send(c.method, c.path, c.body);
        EXPECT_EQ(r.status, 400) << c.method << " " << c.path << ": " << r.body;
        EXPECT_EQ(r.code(), "30") << c.method << " " << c.path;
        EXPECT_FALSE(r.message().empty()) << c.method << " " << c.path;
    }
    const SimJson marta = user("2");
    EXPECT_EQ(marta["name"], "Marta Puig Soler");
    EXPECT_EQ(marta["user_group_id"], before["user_group_id"]);
    EXPECT_EQ(marta["cards"], before["cards"]);

    // A list of groups matches none of them by an id out of range.
    const SimReply wrapped = api.post("/api/v2/user_groups/search", SimJson{{"user_group_id_list", {4294967297LL}}}.dump());
    EXPECT_EQ(wrapped.status, 200) << wrapped.body;
    EXPECT_EQ(wrapped.json["UserGroupCollection"]["total"], 0) << wrapped.body;

    // An unknown path gives 404, while a known path with a method it does not take gives 405. Both
    // still carry a code other than "0", so a client that looks at the code alone sees the
    // failure.
    const SimReply noRoute = api.get("/api/no_such_thing");
    EXPECT_EQ(noRoute.status, 404);
    EXPECT_NE(noRoute.code(), "0");
    const SimReply wrongMethod = api.send("DELETE", "/api/user_groups");
    EXPECT_EQ(wrongMethod.status, 405);
    EXPECT_NE(wrongMethod.code(), "0");
}

TEST_F(SimTest, DeletingAKnownAndAnUnknownUserDeletesNeither)
{
    // The plus sign joins the ids of one request. User 5 exists and comes first, so a deletion
    // done id by id would already have removed it before reaching 99999.
    const SimReply r = api.send("DELETE", "/api/users?id=5+99999");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(api.get("/api/users/5").status, 200);
    EXPECT_EQ(api.send("DELETE", "/api/users?id=1").status, 400) << "the administrator stays";
}

// ---------------------------------------------------------------------------------------------
// Users

TEST_F(SimTest, UpdateIsAppliedAndReadBack)
{
    // The values are picked to be changed or damaged on the way: quotes inside the name, a plus
    // sign in the phone number, a numeric group id, a three-digit fraction in one date and a
    // time-zone offset in the other.
    const SimJson body{{"User",
                        {{"name", "(V) Anna \"Nan\" Vidal - 903"},
                         {"email", "anna.vidal@visitor.example"},
                         {"phone", "+34600111222"},
                         {"user_group_id", {{"id", 11}}},
                         {"disabled", "false"},
                         {"start_datetime", "2026-05-06T09:30:00.000Z"},
                         {"expiry_datetime", "2026-05-06T19:00:00+02:00"},
                         {"user_title", "Visitor"},
                         {"department", "Acme Tools"}}}};
    const SimReply r = api.put("/api/users/903", body.dump());
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.code(), "0");

    const SimJson u = user("903");
    EXPECT_EQ(u["name"], "(V) Anna \"Nan\" Vidal - 903");
    EXPECT_EQ(u["email"], "anna.vidal@visitor.example");
    EXPECT_EQ(u["phone"], "+34600111222");
    // The id was sent as the number 11 and comes back as a string, with the group's name filled in
    // by the server.
    EXPECT_EQ(u["user_group_id"], (SimJson{{"id", "11"}, {"name", "Reception"}}));
    EXPECT_EQ(u["disabled"], "false");
    // Dates come back in one form whatever was sent: UTC, two decimals and a Z. The start keeps
    // its time, .000Z becoming .00Z; for the expiry, 19:00 at +02:00 is 17:00 in UTC.
    EXPECT_EQ(u["start_datetime"], "2026-05-06T09:30:00.00Z");
    EXPECT_EQ(u["expiry_datetime"], "2026-05-06T17:00:00.00Z") << "an offset is folded in";
    EXPECT_EQ(u["user_title"], "Visitor");
    EXPECT_EQ(u["department"], "Acme Tools");
    ExpectAllStrings(u, "User");

    // The group lists follow the move.
    auto idsIn = [&](const char* group) {
        std::set<std::string> ids;
        // The reply is kept in a variable because the loop runs over a reference into its JSON;
        // looping straight over api.get(...).json[...] would leave that reference pointing into a
        // destroyed temporary.
        const SimReply list = api.get(std::string("/api/users?limit=0&group_id=") + group);
        for (const auto& row : list.json["UserCollection"]["rows"])
            ids.insert(row["user_id"]);
        return ids;
    };
    EXPECT_TRUE(idsIn("11").count("903"));
    EXPECT_FALSE(idsIn(kVisitCardGroup).count("903"));

    // Only the members sent change; an empty "User" changes nothing.
    ASSERT_EQ(api.put("/api/users/903", R"({"User":{"disabled":"true"}})").status, 200);
    ASSERT_EQ(api.put("/api/users/903", R"({"User":{}})").status, 200);
    const SimJson again = user("903");
    EXPECT_EQ(again["disabled"], "true");
    EXPECT_EQ(again["name"], "(V) Anna \"Nan\" Vidal - 903");
    EXPECT_EQ(again["start_datetime"], "2026-05-06T09:30:00.00Z");
}

TEST_F(SimTest, AddedUserGetsItsCardsAndDeletingFreesThem)
{
    const SimReply cards = api.get("/api/cards?offset=0&limit=0");
    std::string spare;
    // There is no break, so the last unassigned card wins; any would do. The assertion after the
    // loop stops the test if the demo data has no free card.
    for (const auto& c : cards.json["CardCollection"]["rows"])
        if (c["is_assigned"] == "false")
            spare = c["id"];
    ASSERT_FALSE(spare.empty());

    // Braces decide the JSON shape: a pair inside one more set of braces is an object, and a
    // further set around it makes an array, so "cards" is a list with one object holding the id.
    const SimJson body{{"User",
                        {{"user_id", "777"},
                         {"name", "New Starter"},
                         {"email", "new.starter@example.com"},
                         {"phone", "+34931112233"},
                         {"user_group_id", {{"id", 12}}},
                         {"disabled", "false"},
                         {"start_datetime", "2026-01-01T00:00:00.000Z"},
                         {"expiry_datetime", "2030-12-31T23:59:00.000Z"},
                         {"user_title", "Trainee"},
                         {"department", "Sales"},
                         {"cards", {{{"id", spare}}}}}}};
    const SimReply added = api.post("/api/users", body.dump());
    ASSERT_EQ(added.status, 200) << added.body;
    // The reply to an add is a collection with the new user's id in its first row, although a
    // single user was sent.
    EXPECT_EQ(added.json["UserCollection"]["rows"][0]["user_id"], "777");

    const SimJson u = user("777");
    EXPECT_EQ(u["name"], "New Starter");
    EXPECT_EQ(u["card_count"], "1");
    ASSERT_EQ(u["cards"].size(), 1u);
    EXPECT_EQ(u["cards"][0]["id"], spare);
    EXPECT_EQ(u["cards"][0]["is_assigned"], "true");

    EXPECT_EQ(api.post("/api/users", body.dump()).status, 400) << "the same id twice";

    ASSERT_EQ(api.send("DELETE", "/api/users?id=777").status, 200);
    EXPECT_EQ(api.get("/api/users/777").status, 400);
    // Stays false if the card has vanished from the list, so the check asks for three things: the
    // card still exists, it counts as unassigned, and it no longer names a user.
    bool freed = false;
    const SimReply after = api.get("/api/cards?offset=0&limit=0");
    for (const auto& c : after.json["CardCollection"]["rows"])
        if (c["id"] == spare)
            freed = c["is_assigned"] == "false" && !c.contains("user_id");
    EXPECT_TRUE(freed);
}

TEST_F(SimTest, VersionOneUserListWritesStringsAndVersionTwoSearchIsTyped)
{
    const SimReply v1 = api.get("/api/users?limit=0&group_id=3");
    ASSERT_EQ(v1.status, 200);
    ExpectAllStrings(v1.json["UserCollection"], "UserCollection");
    const auto& rows1 = v1.json["UserCollection"]["rows"];
    // With limit=0 the list is not cut, so the total, written as a string, must equal the number
    // of rows.
    EXPECT_EQ(v1.json["UserCollection"]["total"], std::to_string(rows1.size()));
    // Gathers the group of each listed user. Asking for group 3 must also bring users whose own
    // group is 9, further down the tree.
    std::set<std::string> groups;
    for (const auto& row : rows1) {
        groups.insert(row["user_group_id"]["id"]);
        // Version-1 dates have exactly two decimals and a Z, for example 2030-12-31T23:59:00.00Z;
        // the version-2 form checked below has neither.
        EXPECT_TRUE(std::regex_match(row["expiry_datetime"].get<std::string>(),
                                     std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d\dZ)")));
    }
    EXPECT_TRUE(groups.count("9")) << "a group lists the users of its sub-groups too";

    // The capital ROCA has to match "Roca" in two names. In order_by the part after the colon says
    // whether the order is descending, so name:false puts Clara before Jordi.
    const SimReply v2 =
        api.post("/api/v2/users/search", R"({"limit":0,"search_text":"ROCA","user_group_id":"1","order_by":"name:false"})");
    ASSERT_EQ(v2.status, 200) << v2.body;
    const auto& col = v2.json["UserCollection"];
    EXPECT_TRUE(col["total"].is_number_integer());
    ASSERT_EQ(col["total"], 2);
    EXPECT_EQ(col["rows"][0]["name"], "Clara Roca Bertran") << "sorted by name, any letter case";
    EXPECT_EQ(col["rows"][1]["name"], "Jordi Vidal Roca");
    const auto& row = col["rows"][1];
    EXPECT_TRUE(row["disabled"].is_boolean());
    EXPECT_TRUE(row["card_count"].is_number_integer());
    EXPECT_TRUE(row["user_group_id"]["id"].is_number_integer());
    // The same moment that version 1 writes with .00Z appears here without a fraction or a zone
    // letter, so the two replies cannot share one date format.
    EXPECT_EQ(row["expiry_datetime"], "2030-12-31T23:59:00");

    // An empty search text filters nothing, so this counts everyone in group 1 and below it; the
    // demo data must keep at least 36 users there.
    const SimReply all =
        api.post("/api/v2/users/search", R"({"limit":0,"search_text":"","user_group_id":"1","order_by":"name:false"})");
    EXPECT_EQ(all.json["UserCollection"]["rows"].size(), all.json["UserCollection"]["total"].get<size_t>());
    EXPECT_GE(all.json["UserCollection"]["total"].get<int>(), 36);
}

// ---------------------------------------------------------------------------------------------
// User groups

TEST_F(SimTest, GroupTreeListsEachParentBeforeItsChildrenWithDepths)
{
    const SimReply r = api.get("/api/user_groups");
    ASSERT_EQ(r.status, 200);
    const auto& col = r.json["UserGroupCollection"];
    ExpectAllStrings(col, "UserGroupCollection");
    const auto& rows = col["rows"];
    EXPECT_EQ(col["total"], std::to_string(rows.size()));
    // Filled row by row, so looking a parent up succeeds only if its row came earlier. That checks
    // the order and supplies the parent's depth at the same time.
    std::map<std::string, int> depthOf;
    int maxDepth = 0;
    for (const auto& g : rows) {
        const std::string id = g["id"];
        const int depth = std::stoi(g["depth"].get<std::string>());
        // A row without parent_id is a root and must have depth 0. Any other row is one deeper
        // than its parent: group 9 has depth 3 because its parent, group 7, has depth 2.
        if (!g.contains("parent_id")) {
            EXPECT_EQ(depth, 0) << id;
        } else {
            const std::string parent = g["parent_id"]["id"];
            ASSERT_TRUE(depthOf.count(parent)) << "group " << id << " comes before its parent " << parent;
            EXPECT_EQ(depth, depthOf[parent] + 1) << id;
            EXPECT_FALSE(g["parent_id"]["name"].get<std::string>().empty());
        }
        depthOf[id] = depth;
        maxDepth = std::max(maxDepth, depth);
    }
    EXPECT_EQ(rows[0]["id"], "1");
    EXPECT_GE(maxDepth, 3) << "the demo groups nest";
    // Checked here because other tests list the users of this group and would otherwise fail for a
    // less obvious reason.
    ASSERT_TRUE(depthOf.count(kVisitCardGroup));

    // A new group appears under its parent, one level deeper.
    const SimReply added = api.post("/api/user_groups", R"({"UserGroup":{"parent_id":{"id":9},"name":"Weekend crew"}})");
    ASSERT_EQ(added.status, 200) << added.body;
    const std::string newId = added.json["UserGroupCollection"]["rows"][0]["id"];
    // Guards the checks inside the loop: if the new group were missing from the tree they would
    // not run at all, and the test would pass without them.
    bool seen = false;
    const SimReply tree = api.get("/api/user_groups");
    for (const auto& g : tree.json["UserGroupCollection"]["rows"])
        if (g["id"] == newId) {
            seen = true;
            EXPECT_EQ(g["depth"], std::to_string(depthOf["9"] + 1));
            EXPECT_EQ(g["parent_id"]["id"], "9");
        }
    EXPECT_TRUE(seen);
    EXPECT_EQ(api.post("/api/user_groups", R"({"UserGroup":{"parent_id":{"id":9},"name":"Weekend crew"}})").status, 400)
        << "two sub-groups of one name";

    // The version-2 search asks for single groups, typed.
    const SimReply one = api.post("/api/v2/user_groups/search", R"({"user_group_id_list":["9"]})");
    ASSERT_EQ(one.status, 200);
    const auto& g = one.json["UserGroupCollection"]["rows"][0];
    EXPECT_EQ(g["id"], 9);
    EXPECT_EQ(g["depth"], 3);
    EXPECT_EQ(g["parent_id"]["id"], 7);
}

TEST_F(SimTest, VisitCardGroupHoldsDisabledPlaceholders)
{
    // Other tests count on what is checked here: they expect users such as 901, 905 and 906 to
    // start with this name pattern and disabled, and read those values back to prove that a
    // refused change left no trace.
    const SimReply r = api.get(std::string("/api/users?limit=0&group_id=") + kVisitCardGroup);
    ASSERT_EQ(r.status, 200);
    const auto& col = r.json["UserCollection"];
    ASSERT_GE(std::stoi(col["total"].get<std::string>()), 5);
    for (const auto& u : col["rows"]) {
        EXPECT_EQ(u["name"], "Visit-Card-" + u["user_id"].get<std::string>());
        EXPECT_EQ(u["disabled"], "true");
        EXPECT_EQ(u["card_count"], "1");
    }
}

// ---------------------------------------------------------------------------------------------
// Cards, devices, doors, events and the fixed lists

TEST_F(SimTest, EmptyCardPageWritesRowsAsAnEmptyString)
{
    // The total equals the rows returned, which holds only while the demo data has no more than
    // 200 cards. The next request relies on the same limit to land past the end.
    const SimReply full = api.get("/api/cards?offset=0&limit=200");
    ASSERT_EQ(full.status, 200);
    const auto& col = full.json["CardCollection"];
    ExpectAllStrings(col, "CardCollection");
    ASSERT_TRUE(col["rows"].is_array());
    EXPECT_EQ(col["total"], std::to_string(col["rows"].size()));

    const SimReply empty = api.get("/api/cards?offset=200&limit=200");
    ASSERT_EQ(empty.status, 200);
    // Past the end "rows" is an empty string and not an empty array, so a client must check the
    // type before it loops. The total still counts all the cards and not this page.
    EXPECT_EQ(empty.json["CardCollection"]["rows"], "");
    EXPECT_EQ(empty.json["CardCollection"]["total"], col["total"]);
    EXPECT_EQ(empty.code(), "0");
}

TEST_F(SimTest, PostedCardIsListedAndADuplicateIsRefused)
{
    const std::string card =
        R"({"CardCollection":{"rows":[{"card_type":{"id":"0","type":"1"},"card_id":"55501234","display_card_id":"55501234","idDel":false,"wiegand_format_id":{"id":"0"}}]}})";
    const SimReply r = api.post("/api/cards", card);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["CardCollection"]["total"], "1");
    // The card's id is assigned by the server and differs from the posted card_id, so the search
    // in the list below compares both.
    const std::string id = r.json["CardCollection"]["rows"][0]["id"];
    bool listed = false;
    const SimReply list = api.get("/api/cards?offset=0&limit=0");
    // Once true it stays true, so later rows cannot undo a match. The new card must also be
    // unassigned, since no user was named when it was posted.
    for (const auto& c : list.json["CardCollection"]["rows"])
        listed = listed || (c["id"] == id && c["card_id"] == "55501234" && c["is_assigned"] == "false");
    EXPECT_TRUE(listed);
    const SimReply dup = api.post("/api/cards", card);
    EXPECT_EQ(dup.status, 400);
    EXPECT_EQ(dup.code(), "30");
}

TEST_F(SimTest, EveryListAnswersWithItsCollection)
{
    const std::vector<std::pair<std::string, std::string>> lists = {
        {"/api/devices", "DeviceCollection"},
        {"/api/event_types", "EventTypeCollection"},
        {"/api/cards/wiegand_formats", "WiegandFormatCollection"},
        {"/api/setting/custom_fields", "CustomFieldCollection"},
        {"/api/user_groups", "UserGroupCollection"},
        {"/api/users?limit=0&group_id=1", "UserCollection"},
        {"/api/cards?offset=0&limit=200", "CardCollection"},
    };
    for (const auto& [path, collection] : lists) {
        const SimReply r = api.get(path);
        ASSERT_EQ(r.status, 200) << path;
        EXPECT_EQ(r.code(), "0") << path;
        ASSERT_TRUE(r.json.contains(collection)) << path;
        ExpectAllStrings(r.json[collection], collection);
        EXPECT_GT(std::stoi(r.json[collection]["total"].get<std::string>()), 0) << path;
        // Checks the order of the members and not just their presence: the first key in the object
        // must be the collection.
        EXPECT_EQ(r.json.items().begin().key(), collection) << "the collection comes before \"Response\"";
    }

    const SimReply devices = api.get("/api/devices");
    // Takes whichever device the list names first, so this part does not depend on a particular
    // device id.
    const std::string deviceId = devices.json["DeviceCollection"]["rows"][0]["id"];
    const SimReply config = api.get("/api/devices/" + deviceId + "/config");
    ASSERT_EQ(config.status, 200);
    EXPECT_EQ(config.json["Device"]["id"], deviceId);
    EXPECT_TRUE(config.json["Device"]["tna"]["tna_keys"].is_array());

    const SimReply renamed = api.put("/api/devices/" + deviceId, R"({"Device":{"name":"Front turnstile"}})");
    ASSERT_EQ(renamed.status, 200) << renamed.body;
    // Reads the name back from the config call, which shows that the change reached the stored
    // device and was not merely echoed in the reply to the PUT.
    EXPECT_EQ(api.get("/api/devices/" + deviceId + "/config").json["Device"]["name"], "Front turnstile");
}

TEST_F(SimTest, EventSearchFiltersAndSorts)
{
    const std::string device = "541530001";
    // All three conditions must hold for an event to be returned. Here operator 3 takes two
    // values, a start and an end; operator 0 takes a device id; operator 2 takes a list of which
    // one must match.
    const SimJson query{
        {"Query",
         {{"limit", 50},
          {"conditions",
           {{{"column", "datetime"}, {"operator", 3}, {"values", {"2001-01-01T00:00:00.000Z", "2030-12-31T23:59:59.000Z"}}},
            {{"column", "device_id"}, {"operator", 0}, {"values", {device}}},
            {{"column", "event_type_id"}, {"operator", 2}, {"values", {4867, 4865}}}}},
          {"orders", {{{"column", "datetime"}, {"descending", true}}}}}}};
    const SimReply r = api.post("/api/events/search", query.dump());
    ASSERT_EQ(r.status, 200) << r.body;
    const auto& rows = r.json["EventCollection"]["rows"];
    ASSERT_GT(rows.size(), 10u);
    EXPECT_LE(rows.size(), 50u);
    ExpectAllStrings(r.json["EventCollection"], "EventCollection");
    // A date in this form sorts as text in the same order as in time. Starting from "9999", which
    // sorts after any year in the queried range, lets the first row pass; from then on each row
    // may be no later than the one before it.
    std::string previous = "9999";
    for (const auto& e : rows) {
        EXPECT_EQ(e["device_id"]["id"], device);
        const std::string code = e["event_type_id"]["code"];
        EXPECT_TRUE(code == "4867" || code == "4865") << code;
        EXPECT_LE(e["datetime"].get<std::string>(), previous);
        previous = e["datetime"];
        EXPECT_TRUE(e.contains("hint") && e.contains("server_datetime") && e.contains("timezone"));
    }

    // Events after the newest one: none.
    const SimJson after{{"Query",
                         {{"limit", 10},
                          {"conditions", {{{"column", "datetime"}, {"operator", 5}, {"values", {rows[0]["datetime"]}}}}},
                          {"orders", {{{"column", "datetime"}, {"descending", false}}}}}}};
    const SimReply none = api.post("/api/events/search", after.dump());
    ASSERT_EQ(none.status, 200);
    for (const auto& e : none.json["EventCollection"]["rows"])
        EXPECT_NE(e["device_id"]["id"], device) << "nothing newer on that device";

    // An unknown column is refused with code 30 instead of being skipped; skipping the condition
    // would quietly return events the caller meant to filter out.
    const SimReply bad = api.post(
        "/api/events/search", R"({"Query":{"limit":10,"conditions":[{"column":"colour","operator":0,"values":["red"]}]}})");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.code(), "30");
}

TEST_F(SimTest, EventExportGivesADownloadableCsv)
{
    // Columns and headers are matched by position, eight of each, so one cannot be added or moved
    // without the other.
    const SimJson query{{"Query",
                         {{"limit", 20},
                          {"conditions",
                           {{{"column", "datetime"},
                             {"operator", 3},
                             {"values", {"2001-01-01T00:00:00.000Z", "2030-12-31T23:59:59.000Z"}}}}},
                          {"columns",
                           {"datetime", "door_id.name", "device_id.id", "device_id.name", "user_group_id", "user_id",
                            "event_type_id", "tna_key"}},
                          {"headers", {"Date", "Door", "Device ID", "Device", "User Group", "User", "Event", "TNA Key"}},
                          {"orders", {{{"column", "datetime"}, {"descending", false}}}}}}};
    const SimReply r = api.post("/api/events/export", query.dump());
    ASSERT_EQ(r.status, 200) << r.body;
    // The export reply holds no data, just the address of the file, which is fetched with a second
    // request.
    const std::string uri = r.json["File"]["uri"];
    const SimReply file = api.get(uri);
    ASSERT_EQ(file.status, 200);
    EXPECT_EQ(file.body.substr(0, file.body.find("\r\n")), "Date,Door,Device ID,Device,User Group,User,Event,TNA Key");
    // 20 events plus the header line make 21 line ends, so the demo data must hold at least 20
    // events and the last line must be ended too.
    EXPECT_EQ(std::count(file.body.begin(), file.body.end(), '\n'), 21);

    // This client has no session: knowing the file's address is not enough to download it.
    SimClient stranger(sim);
    EXPECT_EQ(stranger.get(uri).status, 401);
}

TEST_F(SimTest, EventExportTakesSeveralDevicesAsTheClientSendsThem)
{
    // the client's form: operator 0 and the device ids as bare numbers
    const SimJson query{
        {"Query",
         {{"limit", 200},
          {"conditions",
           {{{"column", "datetime"}, {"operator", 3}, {"values", {"2001-01-01T00:00:00.000Z", "2030-12-31T23:59:59.000Z"}}},
            {{"column", "device_id"}, {"operator", 0}, {"values", {541530001, 542190002}}}}},
          {"columns", {"device_id.id"}},
          {"headers", {"Device ID"}},
          {"orders", {{{"column", "datetime"}, {"descending", false}}}}}}};
    const SimReply r = api.post("/api/events/export", query.dump());
    ASSERT_EQ(r.status, 200) << r.body;
    const SimReply file = api.get(r.json["File"]["uri"].get<std::string>());
    ASSERT_EQ(file.status, 200);
    // A set leaves each device id once, however many events it has. Comparing the whole set checks
    // that both devices are present and that no third one slipped through.
    std::set<std::string> devices;
    std::istringstream lines(file.body);
    std::string line;
    std::getline(lines, line); // the header
    while (std::getline(lines, line)) {
        // Lines end in CR LF and getline cuts at the LF, so the CR has to be removed or no id
        // would match.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            devices.insert(line);
    }
    EXPECT_EQ(devices, (std::set<std::string>{"541530001", "542190002"}));
}

// Only the latest exports are kept; the one just made is always among them, also once the
// export numbers reach more digits than the ones kept before.
TEST_F(SimTest, EachNewExportStaysDownloadableAsOlderOnesAreDropped)
{
    const SimJson query{{"Query", {{"limit", 1}, {"columns", {"datetime"}}, {"headers", {"Date"}}}}};
    std::vector<std::string> uris;
    // 120 runs take the export number from one digit to three. Names compared as text would put
    // "100" before "99", and the newest file could then be taken for the oldest and dropped.
    for (int i = 1; i <= 120; ++i) {
        const SimReply r = api.post("/api/events/export", query.dump());
        ASSERT_EQ(r.status, 200) << r.body;
        uris.push_back(r.json["File"]["uri"].get<std::string>());
        ASSERT_EQ(api.get(uris.back()).status, 200) << "export " << i << " " << uris.back();
    }
    // Of 120 exports the last 16 are left: i + 16 >= 120 holds from i = 104, so exports 105 to 120
    // answer 200 and the first 104 answer 404.
    for (size_t i = 0; i < uris.size(); ++i)
        EXPECT_EQ(api.get(uris[i]).status, i + 16 >= uris.size() ? 200 : 404) << uris[i];
}

TEST_F(SimTest, DoorSearchIsTypedAndOpeningADoorIsLogged)
{
    const SimReply doors =
        api.post("/api/v2/doors/search",
                 "{\"limit\": 1000,\"search_text\": \"\",\"door_group_id\": \"1\",\"order_by\": \"name:false\"}");
    ASSERT_EQ(doors.status, 200) << doors.body;
    const auto& col = doors.json["DoorCollection"];
    EXPECT_TRUE(col["total"].is_number_integer());
    ASSERT_GE(col["rows"].size(), 3u);
    EXPECT_TRUE(col["rows"][0]["id"].is_number_integer());
    // name:false asks for ascending names, so the first door's name may not sort after the
    // second's.
    EXPECT_LE(col["rows"][0]["name"].get<std::string>(), col["rows"][1]["name"].get<std::string>());

    const int door = col["rows"][0]["id"];
    const SimReply open =
        api.post("/api/doors/open", SimJson{{"DoorCollection", {{"total", 1}, {"rows", {{{"id", door}}}}}}}.dump());
    ASSERT_EQ(open.status, 200) << open.body;
    // Limit 1 with the newest first gives the latest event of this type, which must be the opening
    // just requested, so its door is compared with the one opened.
    const SimReply log = api.post(
        "/api/events/search",
        R"({"Query":{"limit":1,"conditions":[{"column":"event_type_id","operator":2,"values":[21504]}],"orders":[{"column":"datetime","descending":true}]}})");
    ASSERT_EQ(log.json["EventCollection"]["rows"].size(), 1u);
    EXPECT_EQ(log.json["EventCollection"]["rows"][0]["door_id"]["id"], std::to_string(door));
}

// ---------------------------------------------------------------------------------------------
// Bodies sent with GET (the time-and-attendance calls and some clients do that)

// One connection; each request is sent once the reply to the one before it has arrived whole.
std::vector<std::string> RawExchange(int port, const std::vector<std::string>& requests)
{
    // On a failed connection, a timeout or an early close, the replies received so far are
    // returned, so the caller must check their number before it reads them.
    std::vector<std::string> replies;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return replies;
    }
    // After ten silent seconds recv returns -1 and the loop gives up, so a server that waits for
    // more input fails the test instead of hanging it.
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // Lives across the requests: a recv may deliver a reply in pieces or bring bytes beyond its
    // end, and whatever is left over belongs to the next reply.
    std::string in;
    // A send's result is ignored on purpose: if the server has closed the connection, the recv
    // below notices it. MSG_NOSIGNAL keeps such a send from ending the test program with SIGPIPE.
    for (const auto& request : requests) {
        (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        while (true) {
            const auto headerEnd = in.find("\r\n\r\n");
            if (headerEnd != std::string::npos) {
                std::smatch m;
                const std::string head = in.substr(0, headerEnd);
                // Header names may come in any letter case, hence icase. A reply without
                // Content-Length is taken to have no body, so this reader does not suit chunked
                // replies.
                const size_t length = std::regex_search(head, m, std::regex("Content-Length: (\\d+)", std::regex::icase))
                                          ? std::stoul(m[1])
                                          : 0;
                // The 4 counts the blank line, CR LF twice. With the headers ending at byte 120
                // and a length of 50, the reply is whole once 174 bytes are in; until then the
                // loop reads on.
                if (in.size() >= headerEnd + 4 + length) {
                    replies.push_back(in.substr(0, headerEnd + 4 + length));
                    in.erase(0, headerEnd + 4 + length);
                    break;
                }
            }
            char buf[8192];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                ::close(fd);
                return replies;
            }
            in.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return replies;
}

TEST_F(SimTest, GetWithABodyIsReadWholeAndTheConnectionGoesOn)
{
    const std::string body = R"({"ignored":"by this request"})";
    // All three requests share one connection. If the body of the first GET were left unread, its
    // bytes would be taken for the start of the second request, and that one would fail.
    const std::vector<std::string> requests = {
        "GET /api/users/2 HTTP/1.1\r\nHost: 127.0.0.1\r\nbs-session-id: " + api.session +
            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
        "GET /api/users/3 HTTP/1.1\r\nHost: 127.0.0.1\r\nbs-session-id: " + api.session + "\r\n\r\n",
        // A POST without a body or Content-Length (as a client sends a logout) is read too.
        "POST /api/logout HTTP/1.1\r\nHost: 127.0.0.1\r\nbs-session-id: " + api.session + "\r\nConnection: close\r\n\r\n",
    };
    const std::vector<std::string> replies = RawExchange(sim.port(), requests);
    ASSERT_EQ(replies.size(), 3u);
    // 15 characters are exactly the length of the expected status line, so the comparison stops
    // before the line end.
    for (const auto& r : replies)
        EXPECT_EQ(r.substr(0, 15), "HTTP/1.1 200 OK") << r;
    EXPECT_NE(replies[0].find("\"user_id\":\"2\""), std::string::npos);
    EXPECT_NE(replies[1].find("\"user_id\":\"3\""), std::string::npos);
    EXPECT_NE(replies[2].find("\"code\":\"0\""), std::string::npos);
}

TEST_F(SimTest, TimeAndAttendanceHasItsOwnSessionAndReadsGetBodies)
{
    SimClient ta(sim);
    const SimReply noSession = ta.send("GET", "/tna/report", std::string("{}"), false);
    EXPECT_EQ(noSession.status, 401);
    EXPECT_EQ(noSession.code(), "10");

    // Used directly in place of SimClient because the session here travels in another header,
    // bs-ta-session-id, which has to be read from the login reply and sent back by hand.
    HttpClient http;
    HttpRequest login;
    login.method = "POST";
    login.url = QString::fromStdString(sim.baseUrl() + "/tna/login");
    login.hasBody = true;
    login.body = QByteArray::fromStdString(
        SimJson{{"User", {{"login_id", SimProcess::kLoginId}, {"password", SimProcess::kPassword}}}}.dump());
    const HttpReply in = http.perform(login);
    ASSERT_EQ(in.status, 200);
    const QByteArray taSession = in.header("bs-ta-session-id");
    ASSERT_FALSE(taSession.isEmpty());

    // Sends a GET that carries a body, and returns the status with the parsed reply. Parsing runs
    // with exceptions off, so a reply that is not JSON fails the comparisons and does not throw.
    auto get = [&](const QByteArray& body) {
        HttpRequest req;
        req.method = "GET";
        req.url = QString::fromStdString(sim.baseUrl() + "/tna/report");
        req.headers.emplace_back("bs-ta-session-id", taSession);
        req.hasBody = true;
        req.body = body;
        const HttpReply r = http.perform(req);
        return std::make_pair(r.status, SimJson::parse(r.body.toStdString(), nullptr, false));
    };
    // The broken JSON is what proves the point: code 700 can only come from a server that read the
    // body of a GET. The well-formed body gets past that stage and ends in a 404.
    const auto [badStatus, bad] = get(R"({"from": )");
    EXPECT_EQ(badStatus, 400);
    EXPECT_EQ(bad["Response"]["code"], "700") << "the GET body was read";
    const auto [goodStatus, good] = get(R"({"from":"2024-05-06"})");
    EXPECT_EQ(goodStatus, 404);
    EXPECT_NE(good["Response"]["code"], "0");

    // The T&A session does not open the API.
    SimClient wrong(sim);
    // A live T&A id is offered as an ordinary API session, so the 401 shows that the two kinds are
    // kept apart, not that the id is dead.
    wrong.session = taSession.toStdString();
    EXPECT_EQ(wrong.get("/api/user_groups").status, 401);
}

// ---------------------------------------------------------------------------------------------
// Options and the state file

TEST(SimOptions, HelpListsEveryOptionAndAPasswordIsRequired)
{
    std::string help;
    EXPECT_EQ(SimProcess::RunToEnd({"--help"}, help), 0);
    for (const char* option : {"--host", "--port", "--login-id", "--password", "--password-file", "--session-idle-seconds",
                               "--state", "--tls-cert", "--tls-key", "--help"})
        EXPECT_NE(help.find(option), std::string::npos) << option;

    std::string out;
    // Exit code 2 stands for a wrong command line: no password, a certificate without its key, or
    // an unknown option. A state file that cannot be used gives 1 instead, as a later test checks.
    EXPECT_EQ(SimProcess::RunToEnd({"--port", "0"}, out), 2);
    EXPECT_NE(out.find("password"), std::string::npos) << out;
    out.clear();
    EXPECT_EQ(SimProcess::RunToEnd({"--port", "0", "--password", "x", "--tls-cert", "a.pem"}, out), 2);
    out.clear();
    EXPECT_EQ(SimProcess::RunToEnd({"--port", "0", "--password", "x", "--no-such-option"}, out), 2);
}

TEST(SimOptions, PasswordFileGivesThePassword)
{
    // Declared before the simulator, so it is destroyed after it and the folder outlives the
    // process that was given a path inside it.
    const TempDir tmp;
    const std::string file = tmp.file("password.txt");
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the simulator starts and reads it.
    std::ofstream(file) << "from-a-file\n";
    SimProcess sim({"--login-id", "frontdesk", "--password-file", file}, false);
    ASSERT_GT(sim.port(), 0);
    SimClient api(sim);
    const SimJson right{{"User", {{"login_id", "frontdesk"}, {"password", "from-a-file"}}}};
    EXPECT_EQ(api.send("POST", "/api/login", right.dump(), false).status, 200);
    // The file ends with a line break, as editors write it. Login works without the break and is
    // refused with it, so it must have been cut off when the file was read.
    const SimJson withNewline{{"User", {{"login_id", "frontdesk"}, {"password", "from-a-file\n"}}}};
    EXPECT_EQ(api.send("POST", "/api/login", withNewline.dump(), false).status, 400);
    EXPECT_EQ(sim.stop(), 0) << "SIGTERM stops it cleanly";
}

TEST(SimOptions, ServesHttpsWithTheGivenCertificate)
{
    const std::string dir = TestCertDir();
    SimProcess sim({"--tls-cert", dir + "/server.pem", "--tls-key", dir + "/server.key"});
    ASSERT_GT(sim.port(), 0);
    ASSERT_EQ(sim.baseUrl().substr(0, 8), "https://");
    // The client is given the CA certificate that belongs to the test server's, so it can check
    // the connection; the login and the request then run as they do over plain HTTP.
    SimClient api(sim, dir + "/ca.pem");
    ASSERT_TRUE(api.login());
    EXPECT_EQ(api.get("/api/user_groups").status, 200);
}

TEST(SimState, ChangesSurviveARestartAndTheFileIsReplacedWhole)
{
    // Outlives both simulator runs below, which have to find the same file.
    const TempDir tmp;
    const std::string state = tmp.file("state.json");
    std::filesystem::remove(state);
    {
        // The inner block ends the first process before the second one starts on the same file, so
        // the second run can know the change from the file alone.
        SimProcess sim({"--state", state});
        ASSERT_GT(sim.port(), 0);
        EXPECT_TRUE(std::filesystem::exists(state)) << "the demo data is written at once";
        SimClient api(sim);
        ASSERT_TRUE(api.login());
        ASSERT_EQ(api.put("/api/users/905", R"({"User":{"name":"(V) Kept - 905","disabled":"false"}})").status, 200);
        // Sent after the accepted change and refused as a whole, so the restart must bring back
        // "(V) Kept - 905" and not "x".
        ASSERT_EQ(api.put("/api/users/905", R"({"User":{"name":"x","disabled":"nope"}})").status, 400);
        EXPECT_EQ(sim.stop(), 0);
    }
    // Any other entry in the folder fails the test: a helper file used while saving must be gone
    // by the time the process has ended.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(state).parent_path()))
        EXPECT_EQ(entry.path().filename(), "state.json") << "no temporary file left";
    {
        SimProcess sim({"--state", state});
        SimClient api(sim);
        ASSERT_TRUE(api.login());
        const SimReply u = api.get("/api/users/905");
        EXPECT_EQ(u.json["User"]["name"], "(V) Kept - 905");
        EXPECT_EQ(u.json["User"]["disabled"], "false");
    }
}

TEST(SimState, AnUnreadableStateFileStopsTheStartAndIsLeftAlone)
{
    const TempDir tmp;
    const std::string state = tmp.file("state.json");
    // Three depths of damage: text that is not JSON, JSON that declares another format, and the
    // right format and version with nearly all its content missing.
    const std::vector<std::string> broken = {
        "{ not json",
        R"({"format":"something else","version":1})",
        R"({"format":"biostar2-sim-state","version":1,"next_group_id":2})",
    };
    for (const auto& text : broken) {
        std::ofstream(state, std::ios::trunc) << text;
        std::string out;
        // Exit code 1, where a wrong command line gives 2, so a caller can tell the two apart. The
        // options are valid here, which leaves the state file as the cause.
        EXPECT_EQ(SimProcess::RunToEnd({"--port", "0", "--password", "x", "--state", state}, out), 1) << text;
        EXPECT_NE(out.find("state file"), std::string::npos) << out;
        std::ifstream in(state);
        // The extra parentheses around the first iterator keep the compiler from reading this line
        // as a function declaration. All bytes are compared, so starting over with demo data in
        // place of the broken file would show.
        const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(after, text);
    }
}

} // namespace

namespace {

TEST(SimState, AChangeThatCannotBeSavedIsNotMade)
{
    const TempDir tmp;
    const std::string state = tmp.file("state.json");
    std::filesystem::remove_all(state);
    SimProcess sim({"--state", state});
    ASSERT_GT(sim.port(), 0);
    SimClient api(sim);
    ASSERT_TRUE(api.login());
    // A folder where the file was: the new state cannot take its place (whoever runs the test).
    std::filesystem::remove(state);
    // Taking away write permission would not do the job, since root is not held back by it;
    // putting a file where a folder stands fails for root as well.
    std::filesystem::create_directory(state);
    const SimReply r = api.put("/api/users/906", R"({"User":{"name":"(V) Unsaved - 906","disabled":"false"}})");
    std::filesystem::remove_all(state);
    // The request itself is valid, so the fault lies with the server: a 500, where bad input gives
    // a 400.
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_NE(r.code(), "0");
    // Asked of the same running process, so this looks at the data in memory: the old name and
    // state must still be served, as if the change had never been sent.
    const SimReply u = api.get("/api/users/906");
    EXPECT_EQ(u.json["User"]["name"], "Visit-Card-906");
    EXPECT_EQ(u.json["User"]["disabled"], "true");
}

} // namespace

namespace {

// Hostile bodies on every route that reads one: always a reply with a "Response", never a 5xx,
// and the server goes on answering.
TEST_F(SimTest, OddBodiesOnEveryRouteGetAReplyNeverACrash)
{
    const std::vector<std::pair<std::string, std::string>> routes = {
        {"POST", "/api/login"},
        {"PUT", "/api/users/901"},
        {"POST", "/api/users"},
        {"POST", "/api/v2/users/search"},
        {"POST", "/api/user_groups"},
        {"POST", "/api/v2/user_groups/search"},
        {"PUT", "/api/devices/541530001"},
        {"POST", "/api/cards"},
        {"POST", "/api/events/search"},
        {"POST", "/api/events/export"},
        {"POST", "/api/v2/doors/search"},
        {"POST", "/api/doors/open"},
    };
    // Each body goes to each route, 12 routes by 16 bodies, so a body meant for one route also
    // reaches the others as a stranger. They cover empty input, wrong types at several levels,
    // negative and huge numbers, impossible dates, deep nesting and bytes that are not valid
    // UTF-8.
    const std::vector<std::string> bodies = {
        "",
        "null",
        "[]",
        "\"text\"",
        "{}",
        R"({"User":null,"UserGroup":7,"Device":[],"CardCollection":"x","Query":false,"DoorCollection":{}})",
        R"({"User":{"user_id":null,"login_id":1,"password":null,"name":null,"disabled":1,"email":[],"phone":{},)"
        R"("start_datetime":5,"expiry_datetime":"2024-13-45T99:99:99Z","user_group_id":"x","cards":"y"}})",
        R"({"User":{"user_id":"-1","cards":[null,{"id":-5},{"id":"999999999999999999999"}]}})",
        R"({"UserGroup":{"parent_id":{"id":1e308},"name":""},"user_group_id_list":[{}, null, 1.5]})",
        R"({"Device":{"name":"","tna":{"mode":"x","tna_keys":[1,{"enabled":"maybe"}]}}})",
        R"({"CardCollection":{"rows":[{},{"card_type":{"id":-1,"type":300},"card_id":"12a"}]}})",
        R"({"Query":{"limit":-1,"offset":"x","conditions":[{},{"column":"datetime","operator":3,"values":[1]}],)"
        R"("orders":[{"column":7}],"columns":[1],"headers":[]}})",
        R"({"limit":"lots","offset":-3,"search_text":7,"user_group_id":[1],"door_group_id":{},"order_by":"name:sideways"})",
        R"({"DoorCollection":{"total":"one","rows":[{"id":"1; DROP TABLE"}]}})",
        std::string(100000, '[') + std::string(100000, ']'),
        std::string("{\"User\":{\"name\":\"\xff\xfe\"}}"),
    };
    for (const auto& [method, path] : routes) {
        for (const auto& body : bodies) {
            const SimReply r = api.send(method, path, body);
            // Some bodies are harmless to some routes, so anything from 200 to 499 is accepted;
            // the lower bound catches a request that got no proper reply. Bodies are cut to 60
            // characters in messages because one of them is 200000 long.
            EXPECT_GE(r.status, 200) << method << " " << path << " " << body.substr(0, 60);
            EXPECT_LT(r.status, 500) << method << " " << path << " " << body.substr(0, 60) << ": " << r.body;
            EXPECT_FALSE(r.code().empty()) << method << " " << path << " " << body.substr(0, 60) << ": " << r.body;
        }
    }
    // After all the odd bodies, two users read back with their original names, so nothing was
    // changed by halves and the server is still answering.
    EXPECT_EQ(user("2")["name"], "Marta Puig Soler");
    EXPECT_EQ(user("901")["name"], "Visit-Card-901");
}

TEST_F(SimTest, ConcurrentChangesAreAllKept)
{
    constexpr int kThreads = 6;
    constexpr int kRounds = 15;
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread writes its own element, so no lock is
    // needed. The elements are int because vector<bool> packs several into one byte, which threads
    // could not share.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value: by reference, a thread might see it after the loop had moved on
        // and work on another thread's user. Everything else outlives the threads, because they
        // are joined below.
        threads.emplace_back([&, t] {
            // A client for each thread, all using the fixture's session id, so the requests
            // overlap within one session. The users differ, 901 to 906, so each thread knows what
            // its own final name must be.
            SimClient mine(sim);
            mine.session = api.session;
            const std::string id = std::to_string(901 + t);
            for (int i = 0; i < kRounds; ++i) {
                const std::string body =
                    R"({"User":{"name":"(V) Round )" + std::to_string(i) + " - " + id + R"(","disabled":"false"}})";
                // Adds 1 for each request that did not answer 200, and the count is checked after
                // the join; the loop goes on after a failure, so the last round is still sent.
                failures[t] += mine.put("/api/users/" + id, body).status != 200;
                failures[t] += mine.get("/api/user_groups").status != 200;
            }
        });
    }
    // Joined before the counters are read, which makes the threads' writes visible here and
    // ensures that no change is still on its way.
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0) << "thread " << t;
        const std::string id = std::to_string(901 + t);
        // The last of 15 rounds is number 14, so user 901 must end as "(V) Round 14 - 901". An
        // older name would mean that one thread's save had overwritten another's change.
        EXPECT_EQ(user(id)["name"], "(V) Round " + std::to_string(kRounds - 1) + " - " + id);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Hostile bodies

namespace {

// Peak resident memory of a process in KiB (VmHWM), 0 when unreadable.
long PeakKiB(pid_t pid)
{
    // Linux keeps this figure as a high-water mark that does not fall when memory is freed, so a
    // body held for just a moment still shows up in it.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // rfind with position 0 tests whether the line starts with the label. The 6 is the length of
    // "VmHWM:"; stol then skips the blanks and stops at the unit.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// Sends a chunked body of up to 256 MiB until the server stops taking it; everything it answered.
std::string SendHugeChunkedBody(int port, const std::string& head)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return {};
    }
    // Sending has a limit here too: a server that stops reading without closing the connection
    // would otherwise block send for good once the buffers are full.
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // The caller's head must end with a line break and must not contain the blank line, which is
    // added here after the framing headers.
    const std::string start = head + "Transfer-Encoding: chunked\r\nContent-Type: application/json\r\n\r\n";
    (void)!::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
    // Chunk sizes are written in hexadecimal: 10000 is 65536 bytes, the same as the 0x10000 blanks
    // that follow.
    const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
    // 256 MiB in steps of 64 KiB is at most 4096 chunks. A short or failed send means the server
    // has stopped taking data. The closing zero-size chunk is never sent, so the body stays
    // unfinished and the server must answer without seeing its end.
    for (size_t sent = 0; sent < (size_t(256) << 20); sent += 0x10000)
        if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) != ssize_t(chunk.size()))
            break;
    std::string in;
    char buf[8192];
    ssize_t n;
    // Reads until the server closes the connection, it breaks or ten seconds pass in silence, so
    // whatever followed the first reply is caught as well.
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
        in.append(buf, size_t(n));
    ::close(fd);
    return in;
}

} // namespace

// A body is read only once the request's session is known to be good, and never past the limit,
// however it is framed; the connection ends after a refusal of an unread body.
TEST_F(SimTest, ChunkedBodiesAreRefusedUnreadWithoutASessionAndPastTheLimit)
{
    const std::string put = "PUT /api/users/1 HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // Measured from the start-up's peak: under the address sanitizer the idle simulator alone
    // is past 64 MB.
    const long atStart = PeakKiB(sim.pid());
    struct Case {
        std::string head;
        const char* status;
        const char* message;
    };
    // The same oversized body is sent without a session and with a valid one: the first must fail
    // on the session, the second on the size, with 413.
    const Case cases[] = {
        {put, "HTTP/1.1 401", "Login required."},
        {put + "bs-session-id: " + api.session + "\r\n", "HTTP/1.1 413", "The request body is too large."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const std::string reply = SendHugeChunkedBody(sim.port(), c.head);
        EXPECT_EQ(reply.rfind(c.status, 0), 0u) << reply.substr(0, 300);
        EXPECT_NE(reply.find(c.message), std::string::npos) << reply.substr(0, 300);
        // The search starts at 5 to skip the status line at the very beginning. A second one
        // further on would mean that the server had gone on to parse the leftover body as new
        // requests.
        EXPECT_EQ(reply.find("HTTP/1.1", 5), std::string::npos) << "the body was read as further requests";
    }
    // The limit is 32 * 1024 KiB, or 32 MiB, an eighth of the 256 MiB on offer: room for normal
    // work, but far too little for a simulator that stored the whole body.
    EXPECT_LT(PeakKiB(sim.pid()) - atStart, 32 * 1024) << "a refused body was held";
    // The session still serves.
    EXPECT_EQ(api.get("/api/users/1").status, 200);
}
