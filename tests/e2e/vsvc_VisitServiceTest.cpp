// visit-service over real HTTP on loopback: the executable is started for each fixture, on
// SQLite and on PostgreSQL (a throwaway cluster of the tests' own).

#include "Base64.h"
#include "CaptureServer.h"
#include "PgTestCluster.h"
#include "vsvc_ServerProcess.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

using Json = nlohmann::ordered_json;

namespace {

// No test passes --user, so the sign-ins here count on this being the user name the server accepts
// by default.
const std::string kUser = "admin";
// Goes to the server on its command line or in a password file, and to the clients as Basic
// credentials. Both sides must use this one constant, or each ok() call would end in a 401. It
// holds no colon, which the "no colon" case below relies on.
const std::string kPassword = "0f1ea523e31d01c0254141b42fe3715125d047544f0ceb58c39d1500dff5a33a";

// The outcome of one call, detached from httplib's result object. A status of 0 means that no HTTP
// response came at all (refused, cut off or timed out), so a comparison with 200 fails without a
// separate null check.
struct Reply {
    int status = 0;
    // Null when no response came, and a discarded value when the response text was not JSON.
    // Calling value() on either throws, so code that expects lost connections must look at status
    // first.
    Json body;
    std::string raw;
    std::string header(const std::string& name) const { return headers.count(name) ? headers.at(name) : ""; }
    // A plain map, unlike httplib's own container: names match by exact letter case, and of a
    // header sent twice the last value stays.
    std::map<std::string, std::string> headers;
};

// Sends the body exactly as given, so a test can also post text that is not valid JSON. It asserts
// nothing itself, which lets worker threads and tests that expect a failure use it as well.
Reply Send(httplib::Client& cli, const std::string& path, const std::string& body)
{
    Reply r;
    auto res = cli.Post(path.c_str(), body, "application/json");
    // Returns the default Reply, status 0 with a null body, when the request got no response.
    if (!res)
        return r;
    r.status = res->status;
    r.raw = res->body;
    for (const auto& [k, v] : res->headers)
        r.headers[k] = v;
    // The false turns parse exceptions off: a reply that is not JSON becomes a discarded value,
    // and raw still has the text for the failure message.
    r.body = Json::parse(res->body, nullptr, false);
    return r;
}

// Each test gets its own server, so nothing leaks between tests.
class VisitService : public ::testing::Test {
protected:
    // Virtual, so VisitServiceOn can put its own back end in place of the in-memory database while
    // sharing start() and the helpers.
    void SetUp() override { start({"--db", ":memory:"}); }

    // Starts the server and then a signed-in client for it; the client needs the port, which is
    // known once the process is up. An ASSERT leaves just this function, but as SetUp calls it,
    // GoogleTest then skips the test body, so no test runs with a null client.
    void start(std::vector<std::string> args)
    {
        // Added here so that callers name just the database. The vector is taken by value, so the
        // caller's list does not grow.
        args.insert(args.end(), {"--password", kPassword});
        server = std::make_unique<VsvcProcess>(args);
        ASSERT_TRUE(server->started()) << server->listeningLine();
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
        client->set_basic_auth(kUser.c_str(), kPassword.c_str());
    }

    // dump() throws on text that is not valid UTF-8, so a test that sends broken bytes has to
    // build its body by hand and use Send.
    Reply post(const std::string& path, const Json& body) { return Send(*client, path, body.dump()); }

    // A call that must succeed; returns the reply object.
    Json ok(const std::string& path, const Json& body)
    {
        // Uses EXPECT because ASSERT does not compile in a function that returns a value. After a
        // failure the body is still returned, and the caller goes on with whatever it holds.
        const Reply r = post(path, body);
        EXPECT_EQ(r.status, 200) << path << " " << r.raw;
        // The default is false, so a reply without the "result" member counts as a failure.
        EXPECT_EQ(r.body.value("result", false), true) << path << " " << r.raw;
        return r.body;
    }

    // A call that must be refused with a status and a message.
    Reply refused(const std::string& path, const Json& body, const std::string& status, int http = 200)
    {
        // A refusal for the content of a request comes as HTTP 200 with result false, hence the
        // default for http. Refusals that concern the request as such (401, 400, 404, 405, 413)
        // carry their own code.
        Reply r = post(path, body);
        EXPECT_EQ(r.status, http) << path << " " << r.raw;
        // The default is true here, the opposite of ok(): a reply that leaves "result" out must
        // not pass as a refusal.
        EXPECT_EQ(r.body.value("result", true), false) << r.raw;
        EXPECT_EQ(r.body.value("status", ""), status) << r.raw;
        EXPECT_FALSE(r.body.value("message", "").empty()) << r.raw;
        return r;
    }

    // Lists with no end date, so visits that ended before the start are left out and later ones
    // are not. The default start lies before the visits these tests add, which makes the call a
    // full listing of one client.
    Json visits(const std::string& site, const std::string& from = "2000-01-01T00:00:00.000Z")
    {
        return ok("/visites", {{"id_license", site}, {"data_in", from}})["rows"];
    }

    // Returns the id the server gave out. Tests compare these ids by size, since a later visit
    // must get a higher one.
    long long addVisit(const std::string& site, const std::string& in, const std::string& out)
    {
        return ok("/visita/add", {{"id_license", site}, {"data_in", in}, {"data_out", out}})["id_visita"].get<long long>();
    }

    // Reduces rows to one text member, in row order, so a single comparison checks both the
    // content and the sorting. The member has to exist in each row: operator[] on a const object
    // does not create it.
    std::vector<std::string> names(const Json& rows, const char* member)
    {
        std::vector<std::string> out;
        for (const auto& r : rows)
            out.push_back(r[member].get<std::string>());
        return out;
    }

    // Declared before client, so it is destroyed after it: the client closes its connection before
    // the server process object goes.
    std::unique_ptr<VsvcProcess> server;
    std::unique_ptr<httplib::Client> client;
};

enum class Backend { SQLite, PostgreSQL };

// Takes the list by value and returns the longer copy, so one base list can serve several runs,
// for example setting a version, starting the service and setting the version again.
std::vector<std::string> With(std::vector<std::string> args, std::initializer_list<std::string> more)
{
    args.insert(args.end(), more);
    return args;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Backend.
// Without it a failure would show the parameter as a bare value.
void PrintTo(Backend b, std::ostream* os) { *os << (b == Backend::SQLite ? "SQLite" : "PostgreSQL"); }

// Gives the suffix of the test names, as in
// Both/VisitServiceOn.WritesAndReadsRemoteVariables/SQLite. GoogleTest accepts only letters,
// digits and underscores there, and each value needs its own name.
std::string BackendName(const ::testing::TestParamInfo<Backend>& info)
{
    return info.param == Backend::SQLite ? "SQLite" : "PostgreSQL";
}

// The same cases on either back end: SQLite in memory, or an empty PostgreSQL database of the
// test's own.
class VisitServiceOn : public VisitService, public ::testing::WithParamInterface<Backend> {
protected:
    // Starts the fixture's own server. Tests that need a second process or a file call db() again
    // with a name.
    void SetUp() override { start(db()); }
    // --db and what it names; file: a SQLite file rather than memory.
    std::vector<std::string> db(const std::string& file = "")
    {
        // On PostgreSQL the file name is ignored and the database is created once, on the first
        // call. Later calls return the same URI, so a second service in a test shares the database
        // with the fixture's server; on SQLite a named file is separate from the fixture's
        // in-memory database.
        if (GetParam() == Backend::PostgreSQL) {
            if (!pg)
                pg = std::make_unique<PgTestDatabase>();
            return {"--db", pg->uri()};
        }
        return {"--db", file.empty() ? ":memory:" : dir.file(file)};
    }
    VsvcTempDir dir;
    // Stays null for SQLite. As a member of the derived class it is destroyed before the base's
    // client and server.
    std::unique_ptr<PgTestDatabase> pg;
};

// Runs each TEST_P of this fixture twice, once per back end, against the same expectations. A
// behaviour that differs between the databases shows up as a failure with one suffix only.
INSTANTIATE_TEST_SUITE_P(Both, VisitServiceOn, ::testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);

using Names = std::vector<std::string>;

// ---- HTTP Basic

TEST_P(VisitServiceOn, RefusesEveryRequestWithoutTheRightCredentials)
{
    struct Case {
        const char* what;
        // An empty value must send no header at all, which is a different request from a header
        // with an empty value; the loop below makes that distinction.
        std::string authorization; // empty: no header
    };
    const auto basic = [](const std::string& userPass) { return "Basic " + Base64(userPass); };
    // The passwords one character too short and one too long catch a comparison that stops at the
    // shorter length or accepts a prefix. "No colon" is valid base64 that cannot be split into
    // user and password.
    const std::vector<Case> cases = {
        {"no header", ""},
        {"wrong password", basic(kUser + ":wrong")},
        {"wrong user", basic("root:" + kPassword)},
        {"password missing its last character", basic(kUser + ":" + kPassword.substr(0, kPassword.size() - 1))},
        {"password with one character more", basic(kUser + ":" + kPassword + "0")},
        {"no colon", basic(kUser + kPassword)},
        {"not base64", "Basic ???"},
        {"another scheme", "Bearer " + kPassword},
    };
    for (const auto& c : cases) {
        // An existing endpoint, one that needs no client and one that does not exist: each must
        // give 401, so the credentials are checked before the path. With a path check first, the
        // last would give 404.
        for (const std::string path : {"/visites", "/ultima_versio", "/no/such/endpoint"}) {
            // A fresh client per request carries no stored credentials and reuses no connection
            // from the case before.
            httplib::Client raw("127.0.0.1", server->port());
            httplib::Headers headers;
            if (!c.authorization.empty())
                headers.emplace("Authorization", c.authorization);
            auto res = raw.Post(path.c_str(), headers, R"({"id_license":"A","aplicacio":"Duroraz"})", "application/json");
            ASSERT_TRUE(res) << c.what;
            EXPECT_EQ(res->status, 401) << c.what << " " << path;
            // HTTP requires a 401 to name the scheme to use; without this header a browser or
            // client library has no cue to send credentials.
            EXPECT_NE(res->get_header_value("WWW-Authenticate").find("Basic"), std::string::npos) << c.what;
            const Json body = Json::parse(res->body, nullptr, false);
            EXPECT_EQ(body.value("result", true), false) << c.what;
            EXPECT_EQ(body.value("status", ""), "UNAUTHORIZED") << c.what;
        }
    }
    // A GET is refused for its credentials before its method.
    httplib::Client raw("127.0.0.1", server->port());
    // With valid credentials the same GET gives 405, as the bad input test shows. The 401 here
    // therefore proves the order of the two checks.
    auto res = raw.Get("/visites");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);

    // The scheme name is not case-sensitive, and the right credentials pass.
    httplib::Headers lower = {{"Authorization", "basic " + Base64(kUser + ":" + kPassword)}};
    res = raw.Post("/visites", lower, R"({"id_license":"A","data_in":"2024-05-06T00:00:00.000Z"})", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
}

// ---- visits

TEST_P(VisitServiceOn, AddsListsUpdatesAndDeletesVisits)
{
    // Both dates are sent in the form the service stores, so the reply can be compared letter by
    // letter.
    const Json added =
        ok("/visita/add", {{"id_license", "A"}, {"data_in", "2030-05-06 00:00:00"}, {"data_out", "2030-05-06 23:59:59"}});
    // The id must be a JSON number and not a text. ASSERT, because the conversion on the next line
    // would throw on another type.
    ASSERT_TRUE(added["id_visita"].is_number_integer());
    const long long first = added["id_visita"];
    const Json& row = added["rows"][0];
    // A new visit has only its dates; every member the desk reads is there.
    for (const char* m : {"id_visitant", "nom_visitant", "dni_visitant", "empresa_visitant", "descripcio", "id_visitat",
                          "nom_visitat", "id_targeta", "nom_targeta"})
        EXPECT_TRUE(row.contains(m)) << m;
    // The visitor id of an empty visit is the number 0, while the name beside it is an empty text;
    // a null or a missing member would break a reader that expects these types.
    EXPECT_EQ(row["id_visitant"], 0);
    EXPECT_EQ(row["nom_visitant"], "");
    EXPECT_EQ(row["data_in"], "2030-05-06 00:00:00");
    EXPECT_EQ(row["data_out"], "2030-05-06 23:59:59");
    EXPECT_EQ(row["is_alive"], true);

    // Has the same dates as the first visit, so sorting by date alone leaves the order open; the
    // id has to decide it.
    const long long second = addVisit("A", "2030-05-06 00:00:00", "2030-05-06 23:59:59");
    EXPECT_GT(second, first);
    Json rows = visits("A");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]["id_visita"], second) << "a visit just added comes last";

    // The desk's update body: both ids bare numbers, dates to the minute, every other member text.
    const Json update = {{"id_visita", first},
                         {"id_visitant", 7},
                         {"nom_visitant", "Anna \"Nan\" Puig \\ Serra"},
                         {"dni_visitant", "45872113Q"},
                         {"empresa_visitant", "Acme"},
                         {"descripcio", "Meeting"},
                         {"data_in", "2030-05-06 09:30"},
                         {"data_out", "2030-05-06 23:59"},
                         {"id_visitat", "12"},
                         {"nom_visitat", "Maria Font"},
                         {"id_targeta", "501"},
                         {"nom_targeta", "(V) Anna Puig - 501"}};
    const Json updated = ok("/visita/update", update)["rows"][0];
    EXPECT_EQ(updated["id_visitant"], 7);
    EXPECT_EQ(updated["nom_visitant"], "Anna \"Nan\" Puig \\ Serra");
    EXPECT_EQ(updated["data_in"], "2030-05-06 09:30:00");
    EXPECT_EQ(updated["data_out"], "2030-05-06 23:59:59") << "same minute: the stored seconds stay";
    EXPECT_EQ(updated["id_targeta"], "501");

    rows = visits("A");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], updated) << "the list shows what the update stored";

    // Members left out keep their values; ids may come as texts; an emptied card id sticks.
    ok("/visita/update", {{"id_visita", std::to_string(first)}, {"id_targeta", ""}, {"data_out", "2030-05-07 18:00"}});
    // Separates "left out" from "sent empty": id_targeta was sent as an empty text and must be
    // cleared, while nom_targeta was not sent and must stay. The end moves to another minute, so
    // its seconds become 00.
    rows = visits("A");
    EXPECT_EQ(rows[0]["id_targeta"], "");
    EXPECT_EQ(rows[0]["nom_targeta"], "(V) Anna Puig - 501");
    EXPECT_EQ(rows[0]["nom_visitat"], "Maria Font");
    EXPECT_EQ(rows[0]["data_out"], "2030-05-07 18:00:00");

    // Delete takes the id as a JSON string, as the desk sends it.
    ok("/visita/delete", {{"id_visita", std::to_string(first)}});
    rows = visits("A");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["id_visita"], second);
    // A second delete of the same id is reported and not silently accepted; an update must not
    // bring the row back either.
    refused("/visita/delete", {{"id_visita", std::to_string(first)}}, "NOT_FOUND");
    refused("/visita/update", {{"id_visita", first}, {"descripcio", "x"}}, "NOT_FOUND");

    // Ids are never given out again, so a new visit still comes last after a delete.
    ok("/visita/delete", {{"id_visita", std::to_string(second)}});
    // The table is empty at this point. An id formed as the highest present plus one would start
    // again at 1 and fail this check, so the service has to remember the ids it has used.
    EXPECT_GT(addVisit("A", "2030-05-06 00:00:00", "2030-05-06 23:59:59"), second);
}

TEST_P(VisitServiceOn, GivesBackEveryTextAsItWasSent)
{
    // Covers the empty text, JSON escapes, control characters, and characters of two, three and
    // four bytes in UTF-8. New entries must be valid UTF-8, because post() would throw on others
    // before sending.
    const std::vector<std::string> texts = {
        "plain",
        "",
        "quote \" and backslash \\",
        "line\nbreak\r\ttab",
        std::string("ctrl \x01\x1f end"),
        "Núria Serra Tècnics",
        "\xe6\xbc\xa2\xe5\xad\x97",
        "emoji \xf0\x9f\x98\x80",
        "</script>&<'",
    };
    for (const auto& t : texts) {
        // One visit per text, all with the same dates. The list then comes in id order, which is
        // the order of adding, and so rows[i] belongs to texts[i] below.
        const long long id = addVisit("A", "2030-01-01 00:00:00", "2030-01-01 10:00:00");
        ok("/visita/update", {{"id_visita", id}, {"nom_visitant", t}, {"descripcio", t}, {"nom_targeta", t}});
    }
    const Json rows = visits("A");
    // ASSERT, because the loop below indexes rows by the size of texts.
    ASSERT_EQ(rows.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(rows[i]["nom_visitant"], texts[i]) << i;
        EXPECT_EQ(rows[i]["descripcio"], texts[i]) << i;
        EXPECT_EQ(rows[i]["nom_targeta"], texts[i]) << i;
    }
}

TEST_P(VisitServiceOn, ListsTheVisitsThatOverlapThePeriod)
{
    // Five visits around the period from 6 May 00:00:00 to 7 May 23:59:59: one over before it, one
    // that covers it, one within it, one that starts at its last second and one that starts a
    // second later. The last two fix the end as inclusive.
    const long long before = addVisit("A", "2024-05-01 09:00:00", "2024-05-01 10:00:00");
    const long long spanning = addVisit("A", "2024-05-05 09:00:00", "2024-05-09 10:00:00");
    const long long inside = addVisit("A", "2024-05-06 09:00:00", "2024-05-06 10:00:00");
    const long long lastSecond = addVisit("A", "2024-05-07 23:59:59", "2024-05-08 10:00:00");
    const long long after = addVisit("A", "2024-05-08 00:00:00", "2024-05-08 10:00:00");

    const auto ids = [](const Json& rows) {
        std::vector<long long> out;
        for (const auto& r : rows)
            out.push_back(r["id_visita"].get<long long>());
        return out;
    };
    using Ids = std::vector<long long>;
    // The desk's period: ISO text with milliseconds and Z, local calendar time.
    Json rows =
        ok("/visites",
           {{"id_license", "A"}, {"data_in", "2024-05-06T00:00:00.000Z"}, {"data_out", "2024-05-07T23:59:59.000Z"}})["rows"];
    // Only an overlap is needed: spanning starts on 5 May and ends on 9 May, with neither end
    // inside the period, and is still listed. lastSecond starts exactly at the end and counts,
    // after starts at 00:00:00 on 8 May and does not.
    EXPECT_EQ(ids(rows), (Ids{spanning, inside, lastSecond}));
    // No end: everything that has not ended before the start.
    rows = ok("/visites", {{"id_license", "A"}, {"data_in", "2024-05-06T00:00:00.000Z"}})["rows"];
    EXPECT_EQ(ids(rows), (Ids{spanning, inside, lastSecond, after}));
    // A bare date as the end means the whole day.
    rows = ok("/visites", {{"id_license", "A"}, {"data_in", "2024-05-01"}, {"data_out", "2024-05-01"}})["rows"];
    // Were the end taken as midnight at the start of 1 May, the visit from 09:00 to 10:00 would
    // begin after it and the list would be empty.
    EXPECT_EQ(ids(rows), (Ids{before}));
}

TEST_P(VisitServiceOn, AVisitIsAliveUntilItsEndHasPassed)
{
    addVisit("A", "2020-01-01 09:00:00", "2020-01-01 10:00:00");
    addVisit("A", "2020-01-01 09:00:00", "2099-12-31 23:59:59");
    addVisit("A", "2099-01-01 09:00:00", "2099-01-01 10:00:00");
    // The start must lie before the first visit's end in 2020, or the finished visit would be
    // filtered out and there would be no row to show is_alive as false.
    const Json rows = visits("A", "2019-01-01T00:00:00.000Z");
    ASSERT_EQ(rows.size(), 3u);
    // The end alone decides: the third visit does not begin until 2099 and still counts as alive,
    // the same as the one in progress.
    EXPECT_EQ(rows[0]["is_alive"], false) << "over";
    EXPECT_EQ(rows[1]["is_alive"], true) << "in progress";
    EXPECT_EQ(rows[2]["is_alive"], true) << "not started yet";
}

TEST_P(VisitServiceOn, KeepsEachClientsDataApart)
{
    // Client A gets one entry of each kind and B one visit, so a query that forgets to filter by
    // client shows up below as an extra row.
    const long long a = addVisit("A", "2030-01-01 09:00:00", "2030-01-01 10:00:00");
    addVisit("B", "2030-01-01 09:00:00", "2030-01-01 10:00:00");
    ok("/visitant_empresa/add", {{"id_license", "A"}, {"empresa", "Acme"}});
    ok("/visitant/add", {{"id_license", "A"}, {"empresa", "Acme"}, {"nom", "Anna"}, {"dni", "1"}});
    ok("/aplicacio_client/variable_write",
       {{"id_license", "A"}, {"aplicacio", "Duroraz"}, {"variable", "userGroup_"}, {"valor", "23"}});

    ASSERT_EQ(visits("A").size(), 1u);
    ASSERT_EQ(visits("B").size(), 1u);
    // Visit ids are unique across clients and not counted per client. This is what lets update and
    // delete work from the id alone.
    EXPECT_NE(visits("B")[0]["id_visita"], a);
    EXPECT_TRUE(visits("C").empty());
    EXPECT_TRUE(ok("/visitants_empreses", {{"id_license", "B"}, {"search", "%%"}})["rows"].empty());
    EXPECT_TRUE(ok("/visitants", {{"id_license", "B"}, {"search", "%%"}, {"empresa", "Acme"}})["rows"].empty());
    EXPECT_TRUE(ok("/visitants", {{"id_license", "B"}, {"search", "%%"}})["rows"].empty());
    refused("/aplicacio_client/variable_read", {{"id_license", "B"}, {"aplicacio", "Duroraz"}, {"variable", "userGroup_"}},
            "NOT_FOUND");

    // The same names in another client are separate entries, deleted separately.
    ok("/visitant_empresa/add", {{"id_license", "B"}, {"empresa", "Acme"}});
    ok("/visitant/add", {{"id_license", "B"}, {"empresa", "Acme"}, {"nom", "Anna"}, {"dni", "2"}});
    ok("/visitant/delete", {{"id_license", "B"}, {"empresa", "Acme"}, {"nom", "Anna"}});
    ok("/visitant_empresa/delete", {{"id_license", "B"}, {"empresa", "Acme"}});
    // Both clients had Anna of Acme, with "1" as the document in A and "2" in B. Reading "1" after
    // B's delete proves that the right one of the two rows was removed.
    const Json left = ok("/visitants", {{"id_license", "A"}, {"search", "%%"}, {"empresa", "Acme"}})["rows"];
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["dni"], "1");

    // Update and delete carry no client; when a client is named, another client's visit is not found.
    refused("/visita/update", {{"id_visita", a}, {"id_license", "B"}, {"descripcio", "x"}}, "NOT_FOUND");
    refused("/visita/delete", {{"id_visita", std::to_string(a)}, {"id_license", "B"}}, "NOT_FOUND");
    // The same update that was refused for B passes when A is named, so the refusal came from the
    // client and not from the id or the other members.
    ok("/visita/update", {{"id_visita", a}, {"id_license", "A"}, {"descripcio", "x"}});
    EXPECT_EQ(visits("A")[0]["descripcio"], "x");
}

// ---- companies and visitors

TEST_P(VisitServiceOn, MaintainsCompaniesAndVisitorsWithSearch)
{
    // Added out of order and with mixed case. Sorting by byte value would give Bravo, Cerdanya,
    // acme; the expected lists below put acme first.
    for (const char* c : {"Bravo", "acme", "Cerdanya"})
        ok("/visitant_empresa/add", {{"id_license", "A"}, {"empresa", c}});
    refused("/visitant_empresa/add", {{"id_license", "A"}, {"empresa", "Bravo"}}, "DUPLICATE");
    // A name made of blanks counts as missing, so it is a bad request and does not become a
    // company.
    refused("/visitant_empresa/add", {{"id_license", "A"}, {"empresa", " "}}, "BAD_REQUEST");

    // The desk's empty search is "%%"; rows come by name whatever the letter case.
    Json rows = ok("/visitants_empreses", {{"id_license", "A"}, {"search", "%%"}})["rows"];
    EXPECT_EQ(names(rows, "empresa"), (Names{"acme", "Bravo", "Cerdanya"}));
    ASSERT_TRUE(rows[0]["id"].is_number_integer());
    rows = ok("/visitants_empreses", {{"id_license", "A"}, {"search", "%RAV%"}})["rows"];
    EXPECT_EQ(names(rows, "empresa"), (Names{"Bravo"}));

    ok("/visitant/add", {{"id_license", "A"}, {"empresa", "Bravo"}, {"nom", "Marta Roca"}, {"dni", "39485521H"}});
    ok("/visitant/add", {{"id_license", "A"}, {"empresa", "Bravo"}, {"nom", "Jordi Ferrer"}, {"dni", ""}});
    ok("/visitant/add", {{"id_license", "A"}, {"empresa", "acme"}, {"nom", "Anna Puig"}, {"dni", "4"}});
    // The document number differs from the stored one, and it is still a duplicate: client,
    // company and name identify a visitor, the number does not.
    refused("/visitant/add", {{"id_license", "A"}, {"empresa", "Bravo"}, {"nom", "Marta Roca"}, {"dni", "x"}}, "DUPLICATE");
    rows = ok("/visitants", {{"id_license", "A"}, {"search", "%%"}, {"empresa", "Bravo"}})["rows"];
    EXPECT_EQ(names(rows, "nom"), (Names{"Jordi Ferrer", "Marta Roca"}));
    // Follows the same row order as the names above, so the empty number belongs to Jordi Ferrer.
    // It also shows that an empty document number is accepted.
    EXPECT_EQ(names(rows, "dni"), (Names{"", "39485521H"}));
    rows = ok("/visitants", {{"id_license", "A"}, {"search", "%roca%"}, {"empresa", "Bravo"}})["rows"];
    EXPECT_EQ(names(rows, "nom"), (Names{"Marta Roca"}));
    // A returning visitor is found by D.N.I. as well as by name; the document's own letters too.
    rows = ok("/visitants", {{"id_license", "A"}, {"search", "%3948%"}, {"empresa", "Bravo"}})["rows"];
    EXPECT_EQ(names(rows, "nom"), (Names{"Marta Roca"}));
    // Matches the end of 39485521H with a lower-case h, so letter case is ignored in the document
    // as well. No company is given, which makes the search cover all of the client's visitors.
    rows = ok("/visitants", {{"id_license", "A"}, {"search", "%21h%"}})["rows"];
    EXPECT_EQ(names(rows, "nom"), (Names{"Marta Roca"}));
    // The number exists, but under Bravo: the company narrows a match by document just as it
    // narrows one by name.
    EXPECT_TRUE(ok("/visitants", {{"id_license", "A"}, {"search", "%3948%"}, {"empresa", "acme"}})["rows"].empty());

    // A visitor of a company not yet in the catalogue brings the company in with it.
    ok("/visitant/add", {{"id_license", "A"}, {"empresa", "Delta"}, {"nom", "Oriol"}, {"dni", "5"}});
    rows = ok("/visitants_empreses", {{"id_license", "A"}, {"search", "%%"}})["rows"];
    EXPECT_EQ(names(rows, "empresa"), (Names{"acme", "Bravo", "Cerdanya", "Delta"}));

    // Choosing a visitor reports it; an unknown one is refused.
    const Json touched = ok("/visitant/upgrade_data_alta",
                            {{"id_license", "A"}, {"empresa", "Bravo"}, {"nom", "Marta Roca"}, {"dni", "39485521H"}});
    EXPECT_EQ(touched["rows"][0]["nom"], "Marta Roca");
    EXPECT_FALSE(touched["rows"][0]["data_alta"].get<std::string>().empty());
    refused("/visitant/upgrade_data_alta", {{"id_license", "A"}, {"empresa", "Bravo"}, {"nom", "Nobody"}, {"dni", ""}},
            "NOT_FOUND");

    // A company that still has visitors is not deleted with them.
    refused("/visitant_empresa/delete", {{"id_license", "A"}, {"empresa", "Bravo"}}, "IN_USE");
    // From here on the order matters. Bravo can be deleted after both of its visitors are gone;
    // the second delete of each entry must report NOT_FOUND.
    ok("/visitant/delete", {{"id_license", "A"}, {"empresa", "Bravo"}, {"nom", "Marta Roca"}});
    refused("/visitant/delete", {{"id_license", "A"}, {"empresa", "Bravo"}, {"nom", "Marta Roca"}}, "NOT_FOUND");
    ok("/visitant/delete", {{"id_license", "A"}, {"empresa", "Bravo"}, {"nom", "Jordi Ferrer"}});
    ok("/visitant_empresa/delete", {{"id_license", "A"}, {"empresa", "Bravo"}});
    refused("/visitant_empresa/delete", {{"id_license", "A"}, {"empresa", "Bravo"}}, "NOT_FOUND");
    rows = ok("/visitants_empreses", {{"id_license", "A"}, {"search", "%%"}})["rows"];
    EXPECT_EQ(names(rows, "empresa"), (Names{"acme", "Cerdanya", "Delta"}));
}

TEST_P(VisitServiceOn, MatchesTheSearchAsALikePattern)
{
    // Each name with a special character has a near twin: "100% Serveis" beside "100 Serveis",
    // "A_B" beside "AxB". A wildcard taken literally, or a literal taken as a wildcard, changes
    // the number of rows found.
    for (const char* c : {"100% Serveis", "100 Serveis", "A_B", "AxB", "O'Brien \"Ltd\"", "Ferrer"})
        ok("/visitant_empresa/add", {{"id_license", "A"}, {"empresa", c}});
    struct Case {
        const char* search;
        Names expected;
    };
    // C++ halves the backslashes: "%100\\%%" is sent as %100\%%, read as anything, then 100, a
    // literal percent sign, then anything. The expected order also depends on folding to lower
    // case: the underscore sorts before x but after X, so folding to upper case would put AxB
    // ahead of A_B.
    const std::vector<Case> cases = {
        {"%%", {"100 Serveis", "100% Serveis", "A_B", "AxB", "Ferrer", "O'Brien \"Ltd\""}},
        {"%100%", {"100 Serveis", "100% Serveis"}},
        {"%100%Serveis%", {"100 Serveis", "100% Serveis"}}, // % inside the text is a wildcard
        {"%100\\%%", {"100% Serveis"}},                     // \% is a literal percent sign
        {"%A_B%", {"A_B", "AxB"}},                          // _ is any one character
        {"%A\\_B%", {"A_B"}},                               // \_ is a literal underscore
        {"%o'brien \"ltd\"%", {"O'Brien \"Ltd\""}},         // quotes are plain text
        {"%' OR '1'='1%", {}},                              // SQL in the pattern is only text
        {"%\") OR 1=1 --%", {}},
        {"Ferrer", {"Ferrer"}}, // without wildcards: the whole name
        {"Ferr", {}},
    };
    for (const auto& c : cases) {
        // The expected lists are already sorted by name, because the comparison takes in the order
        // of the rows too.
        const Json rows = ok("/visitants_empreses", {{"id_license", "A"}, {"search", c.search}})["rows"];
        EXPECT_EQ(names(rows, "empresa"), c.expected) << c.search;
    }
    // A search left out lists everything.
    EXPECT_EQ(ok("/visitants_empreses", {{"id_license", "A"}})["rows"].size(), 6u);
}

// ---- application service

TEST_P(VisitServiceOn, WritesAndReadsRemoteVariables)
{
    // Builds the three members that identify a variable. The braces make an object because each
    // inner pair starts with a text; the result can be sent as a read as it is, or as a write once
    // "valor" is added.
    const auto key = [](const std::string& site, const std::string& app, const std::string& name) {
        return Json{{"id_license", site}, {"aplicacio", app}, {"variable", name}};
    };
    refused("/aplicacio_client/variable_read", key("A", "Duroraz", "userGroup_"), "NOT_FOUND");
    Json w = key("A", "Duroraz", "userGroup_");
    w["valor"] = "23";
    ok("/aplicacio_client/variable_write", w);
    EXPECT_EQ(ok("/aplicacio_client/variable_read", key("A", "Duroraz", "userGroup_"))["valor"], "23");

    // Writing to an existing key replaces the value and is not refused as a duplicate, unlike the
    // companies and visitors.
    w["valor"] = "a \"quoted\" \\ value";
    ok("/aplicacio_client/variable_write", w);
    EXPECT_EQ(ok("/aplicacio_client/variable_read", key("A", "Duroraz", "userGroup_"))["valor"], "a \"quoted\" \\ value");

    // The application is part of the key.
    refused("/aplicacio_client/variable_read", key("A", "Other", "userGroup_"), "NOT_FOUND");
    // The write lacks "valor". It must be refused without leaving an entry, which the read on the
    // same key then confirms with NOT_FOUND.
    Json missingValue = key("A", "Duroraz", "x");
    refused("/aplicacio_client/variable_write", missingValue, "BAD_REQUEST");
    refused("/aplicacio_client/variable_read", key("A", "Duroraz", "x"), "NOT_FOUND");
}

TEST_P(VisitServiceOn, TheAdministratorSetsTheLatestVersion)
{
    // The version is set by one process and read by another, so SQLite needs a real file here: a
    // database in memory would vanish with the first process.
    const std::vector<std::string> base = db("v.db");
    {
        // The inner block closes the stream, so the text is on disk before the executable opens
        // it.
        std::ofstream text(dir.file("update.txt"));
        text << "[ENG]Version %s of %s is out: [https://example.com/get]\r\n[CAT]La versió %s és a punt\n";
    }
    // Runs to the end instead of serving. No --application is given, yet the version is found
    // under "Duroraz" below, so that is the default name.
    VsvcRun run =
        RunVisitService(With(base, {"--set-latest-version", "V.2.3.0", "--update-text-file", dir.file("update.txt")}));
    ASSERT_EQ(run.exitCode, 0) << run.output;

    // A second server next to the fixture's own; on PostgreSQL both work on the same database.
    VsvcProcess service(With(base, {"--password", kPassword}));
    ASSERT_TRUE(service.started());
    httplib::Client cli("127.0.0.1", service.port());
    cli.set_basic_auth(kUser.c_str(), kPassword.c_str());
    Reply r = Send(cli, "/ultima_versio", R"({"aplicacio":"Duroraz"})");
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["result"], true);
    ASSERT_EQ(r.body["rows"].size(), 1u);
    EXPECT_EQ(r.body["rows"][0]["version"], "V.2.3.0");
    // The file's final newline is dropped, while the \r\n between the two languages and the %s
    // placeholders come through unchanged.
    EXPECT_EQ(r.body["rows"][0]["actualitzacio"],
              "[ENG]Version %s of %s is out: [https://example.com/get]\r\n[CAT]La versió %s és a punt");

    r = Send(cli, "/ultima_versio", R"({"aplicacio":"Unknown"})");
    EXPECT_EQ(r.body["result"], false);
    EXPECT_EQ(r.body["status"], "NOT_FOUND");

    // Setting it again replaces it, also while the service runs.
    run = RunVisitService(With(base, {"--set-latest-version", "V.2.4.0", "--update-text", "new"}));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The service has already answered this question once with the old version. Getting the new
    // one proves that it does not hold on to an earlier answer.
    r = Send(cli, "/ultima_versio", R"({"aplicacio":"Duroraz"})");
    EXPECT_EQ(r.body["rows"][0]["version"], "V.2.4.0");
    EXPECT_EQ(r.body["rows"][0]["actualitzacio"], "new");
}

// The package's installation raises the latest version to its own: stored when none is, raised
// over a lower one (its description kept), never lowered, and a label of another form is the
// administrator's and stays.
TEST(VisitServiceAdmin, RaisingTheLatestVersionNeverLowersIt)
{
    // Reads the SQLite file directly, so no service is needed to see what a run left behind.
    // "(none)" stands for a missing row, table or file; opening read-only matters, because it does
    // not create a file that was never there.
    const auto stored = [](const std::string& db) {
        sqlite3* handle = nullptr;
        std::pair<std::string, std::string> row{"(none)", ""};
        if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(handle, "SELECT version, actualitzacio FROM ultima_versio WHERE aplicacio = 'Duroraz'",
                                   -1, &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                row = {reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                       reinterpret_cast<const char*>(sqlite3_column_text(st, 1))};
            // Must come after the texts are copied into row, as their memory belongs to the
            // statement, and before the close, which fails while a statement is open. Both calls
            // accept null, so the failure paths end here too.
            sqlite3_finalize(st);
        }
        sqlite3_close(handle);
        return row;
    };
    struct Case {
        const char* what;
        const char* before; // set first with --set-latest-version; empty: nothing stored
        const char* raise;
        const char* after;
    };
    // The third case needs a comparison by number: as text "V.2.9.0" is greater than "V.2.10.0",
    // since 9 sorts after 1, and the raise would be skipped. "release-7" cannot be compared as
    // numbers and is left alone, yet the run still ends with 0.
    const std::vector<Case> cases = {
        {"nothing stored", "", "V.2.2.1", "V.2.2.1"},
        {"a lower one", "V.2.2.1", "V.2.2.2", "V.2.2.2"},
        {"a lower one by number, not text", "V.2.9.0", "V.2.10.0", "V.2.10.0"},
        {"the same", "V.2.2.2", "V.2.2.2", "V.2.2.2"},
        {"a higher one", "V.2.10.0", "V.2.2.2", "V.2.10.0"},
        {"a label of another form", "release-7", "V.2.2.2", "release-7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory per case, so a version from the case before cannot influence the raise.
        VsvcTempDir dir;
        const std::string db = dir.file("v.db");
        if (*c.before) {
            const VsvcRun set = RunVisitService({"--db", db, "--set-latest-version", c.before, "--update-text", "news"});
            ASSERT_EQ(set.exitCode, 0) << set.output;
        }
        const VsvcRun run = RunVisitService({"--db", db, "--raise-latest-version", c.raise});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(stored(db).first, c.after);
        // Where a version was set first, its description must survive, even when the version above
        // it was raised. Where nothing was stored, the new row gets an empty one.
        EXPECT_EQ(stored(db).second, *c.before ? "news" : "");
    }

    VsvcTempDir dir;
    const std::string db = dir.file("v.db");
    // One fault each: no prefix, two numbers instead of three, a letter for a number, a dot at the
    // end. Code 2 reports a wrong argument, and the check after the loop shows that none of them
    // was stored.
    for (const char* bad : {"2.2.1", "V.2.2", "V.2.2.x", "V.2.2.1."}) {
        const VsvcRun run = RunVisitService({"--db", db, "--raise-latest-version", bad});
        EXPECT_EQ(run.exitCode, 2) << bad << ": " << run.output;
    }
    EXPECT_EQ(stored(db).first, "(none)");
}

// ---- bad input

TEST_P(VisitServiceOn, RefusesBadInputWithAStatusAndAMessage)
{
    const long long id = addVisit("A", "2030-01-01 09:00:00", "2030-01-01 10:00:00");
    // A snapshot of the one visit, compared again after the refused requests to show that none of
    // them changed or added anything.
    const Json before = visits("A");

    struct Case {
        const char* path;
        // Raw text and not a Json value, because several cases are not JSON, or not JSON that the
        // library could build.
        std::string body;
        const char* status;
        int http;
    };
    // Three levels: 400 for a body that cannot be read as a JSON object, 200 with a status for an
    // object whose members are wrong, 404 for an unknown path. The case with brackets inside a
    // text also has a bad date, so BAD_REQUEST instead of BAD_JSON shows that it was parsed. The
    // update that sends "changed" with a bad date shows that a valid member is not written on its
    // own.
    const std::vector<Case> cases = {
        {"/visites", "{\"id_license\":", "BAD_JSON", 400},
        {"/visites", "", "BAD_JSON", 400},
        {"/visites", "[1,2]", "BAD_JSON", 400},
        {"/visites", "\"text\"", "BAD_JSON", 400},
        // Well-formed, but a number no double holds: the client's fault, not the server's.
        {"/visita/update", R"({"id_visita":1,"id_visitant":1e400})", "BAD_JSON", 400},
        // Nested deep enough to overflow the stack when the JSON library copies it; brackets
        // inside a text do not count.
        {"/visites",
         R"({"id_license":)" + std::string(200000, '[') + std::string(200000, ']') + R"(,"data_in":"2030-01-01"})",
         "BAD_JSON", 400},
        {"/visites", R"({"id_license":")" + std::string(100, '[') + R"(\"{{","data_in":"06/05/2024"})", "BAD_REQUEST", 200},
        {"/visites", R"({"data_in":"2030-01-01"})", "BAD_REQUEST", 200},
        {"/visites", R"({"id_license":"","data_in":"2030-01-01"})", "BAD_REQUEST", 200},
        {"/visites", R"({"id_license":" ","data_in":"2030-01-01"})", "BAD_REQUEST", 200},
        {"/visita/add", R"({"id_license":"\t","data_in":"2030-01-01"})", "BAD_REQUEST", 200},
        {"/visitant_empresa/add", R"({"id_license":" \r\n","empresa":"Acme"})", "BAD_REQUEST", 200},
        {"/visites", R"({"id_license":{"a":1},"data_in":"2030-01-01"})", "BAD_REQUEST", 200},
        {"/visites", R"({"id_license":"A","data_in":"06/05/2024"})", "BAD_REQUEST", 200},
        {"/visita/add", R"({"id_license":"A"})", "BAD_REQUEST", 200},
        {"/visita/add", R"({"id_license":"A","data_in":"2030-02-30 00:00:00"})", "BAD_REQUEST", 200},
        {"/visita/add", R"({"id_license":"A","data_in":"2030-01-01 25:00:00"})", "BAD_REQUEST", 200},
        {"/visita/add", R"({"id_license":"A","data_in":"2030-01-02 00:00:00","data_out":"2030-01-01 23:59:59"})",
         "INVALID_PERIOD", 200},
        {"/visita/update", R"({"descripcio":"x"})", "BAD_REQUEST", 200},
        {"/visita/update", R"({"id_visita":"abc"})", "BAD_REQUEST", 200},
        {"/visita/update", R"({"id_visita":-1})", "BAD_REQUEST", 200},
        {"/visita/update", R"({"id_visita":1.5})", "BAD_REQUEST", 200},
        {"/visita/update", R"({"id_visita":1,"id_visitant":"x"})", "BAD_REQUEST", 200},
        {"/visita/update", R"({"id_visita":1,"nom_visitant":["a"]})", "BAD_REQUEST", 200},
        // A NUL in a text: PostgreSQL cannot store it, so neither database takes it.
        {"/visita/update", R"({"id_visita":1,"descripcio":"a\u0000b"})", "BAD_REQUEST", 200},
        {"/visitant/add", R"({"id_license":"A","empresa":"Acme","nom":"\u0000"})", "BAD_REQUEST", 200},
        {"/visita/update", R"({"id_visita":1,"data_out":"2029-12-31 23:59"})", "INVALID_PERIOD", 200},
        {"/visita/update", R"({"id_visita":1,"descripcio":"changed","data_in":"not a date"})", "BAD_REQUEST", 200},
        {"/visita/delete", R"({})", "BAD_REQUEST", 200},
        {"/visitant/add", R"({"id_license":"A","empresa":"Acme"})", "BAD_REQUEST", 200},
        {"/visitant/add", R"({"id_license":"A","empresa":"","nom":"Anna"})", "BAD_REQUEST", 200},
        {"/aplicacio_client/variable_read", R"({"id_license":"A","aplicacio":"Duroraz"})", "BAD_REQUEST", 200},
        {"/ultima_versio", R"({})", "BAD_REQUEST", 200},
        {"/no/such/endpoint", R"({})", "NOT_FOUND", 404},
    };
    // The update cases name visit 1 in their text. Were the first id of a fresh database another
    // number, cases such as the INVALID_PERIOD one would get NOT_FOUND and test nothing.
    ASSERT_EQ(id, 1);
    for (const auto& c : cases) {
        const Reply r = Send(*client, c.path, c.body);
        EXPECT_EQ(r.status, c.http) << c.path << " " << c.body << " -> " << r.raw;
        EXPECT_EQ(r.body.value("result", true), false) << c.body << " -> " << r.raw;
        EXPECT_EQ(r.body.value("status", ""), c.status) << c.body << " -> " << r.raw;
        EXPECT_FALSE(r.body.value("message", "").empty()) << c.body;
    }
    // Nothing of a refused request was written, and the service still answers.
    EXPECT_EQ(visits("A"), before);
    EXPECT_TRUE(ok("/visitants_empreses", {{"id_license", "A"}})["rows"].empty());

    // A body over the limit is refused without being stored.
    const std::string huge =
        R"({"id_license":"A","data_in":"2030-01-01","descripcio":")" + std::string(2 << 20, 'x') + "\"}";
    const Reply big = Send(*client, "/visita/add", huge);
    EXPECT_EQ(big.status, 413);
    EXPECT_EQ(big.body.value("result", true), false) << big.raw;
    EXPECT_EQ(visits("A"), before);

    // Other methods than POST are refused with the envelope.
    auto res = client->Get("/visites");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 405);
    EXPECT_EQ(Json::parse(res->body).value("status", ""), "METHOD_NOT_ALLOWED");
}

TEST_P(VisitServiceOn, ServesUnderTheServicesPublicPathToo)
{
    const std::string base = "/api_services/acs_visitor/src/public";
    const Reply add = post(base + "/visita/add", {{"id_license", "A"}, {"data_in", "2030-01-01 00:00:00"}});
    EXPECT_EQ(add.status, 200) << add.raw;
    EXPECT_EQ(add.body["rows"][0]["data_out"], "2030-01-01 23:59:59") << "no end: the end of the first day";
    // Added under the public path, listed under the root: both lead to the same data.
    EXPECT_EQ(visits("A").size(), 1u);
    // The prefix has to end at a slash. "publicx" merely begins with the public path and must not
    // be served as if it were it.
    EXPECT_EQ(post(base + "x/visites", {{"id_license", "A"}}).status, 404);
}

// ---- storage, start-up and concurrency

TEST(VisitServiceStorage, KeepsDataInAWalDatabaseAcrossRestarts)
{
    // Declared first so that it outlives both server processes that use the file in it.
    VsvcTempDir dir;
    const std::string db = dir.file("visits.db");
    long long id = 0;
    {
        VsvcProcess server({"--db", db, "--password", kPassword});
        ASSERT_TRUE(server.started());
        httplib::Client cli("127.0.0.1", server.port());
        cli.set_basic_auth(kUser.c_str(), kPassword.c_str());
        const Reply r = Send(cli, "/visita/add", R"({"id_license":"A","data_in":"2030-01-01 00:00:00"})");
        ASSERT_EQ(r.status, 200) << r.raw;
        id = r.body["id_visita"];
        ASSERT_EQ(Send(cli, "/visitant_empresa/add", R"({"id_license":"A","empresa":"Acme"})").status, 200);
        // The exit code is checked before the file is opened again, so what follows looks at a
        // database that a finished process left behind.
        EXPECT_EQ(server.stop(), 0) << "SIGTERM ends the service cleanly";
    }
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // WAL mode is recorded in the database file itself, so a new connection reports it even though
    // the service that chose it has ended.
    ASSERT_EQ(sqlite3_prepare_v2(handle, "PRAGMA journal_mode", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal");
    sqlite3_finalize(st);
    sqlite3_close(handle);

    VsvcProcess server({"--db", db, "--password", kPassword});
    ASSERT_TRUE(server.started());
    httplib::Client cli("127.0.0.1", server.port());
    cli.set_basic_auth(kUser.c_str(), kPassword.c_str());
    // A new process on the same file: the visit must come back with its old id, and the company
    // from the first run must be there too.
    Reply r = Send(cli, "/visites", R"({"id_license":"A","data_in":"2030-01-01"})");
    ASSERT_EQ(r.body["rows"].size(), 1u) << r.raw;
    EXPECT_EQ(r.body["rows"][0]["id_visita"], id);
    r = Send(cli, "/visitants_empreses", R"({"id_license":"A","search":"%%"})");
    EXPECT_EQ(r.body["rows"].size(), 1u) << r.raw;
}

// The database holds visitors' names and D.N.I. numbers: it and its WAL files are the owner's
// alone, under the usual umask and under none.
TEST(VisitServiceStorage, CreatesTheDatabaseAndItsJournalOwnerOnly)
{
    // With 022 a file created with SQLite's usual mode would be readable by everyone; with 0
    // nothing is masked off, so the 0600 below must come from the service itself.
    for (const mode_t mask : {mode_t(022), mode_t(0)}) {
        SCOPED_TRACE(mask);
        VsvcTempDir dir;
        const std::string db = dir.file("visits.db");
        // The server process inherits the mask when it is started. The old one is restored right
        // after and before any ASSERT, so an early return cannot leave the test program with the
        // wrong mask.
        const mode_t old = ::umask(mask);
        VsvcProcess server({"--db", db, "--password", kPassword});
        ::umask(old);
        ASSERT_TRUE(server.started());
        httplib::Client cli("127.0.0.1", server.port());
        cli.set_basic_auth(kUser.c_str(), kPassword.c_str());
        // A write makes sure the -wal and -shm files exist. They must be examined while the server
        // runs, as SQLite removes them when the last connection closes.
        ASSERT_EQ(Send(cli, "/visita/add", R"({"id_license":"A","data_in":"2030-01-01 00:00:00"})").status, 200);
        for (const std::string& file : {db, db + "-wal", db + "-shm"}) {
            struct stat st {};
            ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
        }
    }
}

TEST_P(VisitServiceOn, ServesManyClientsAtOnceWithoutLosingAChange)
{
    std::vector<std::string> args = db("busy.db");
    args.insert(args.end(), {"--password", kPassword, "--threads", "8"});
    VsvcProcess service(args);
    ASSERT_TRUE(service.started());
    // 6 threads with 40 rounds each make 240 visits, 120 for each of the two clients; the totals
    // at the end are compared with that product.
    constexpr int kThreads = 6, kEach = 40;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            httplib::Client cli("127.0.0.1", service.port());
            cli.set_basic_auth(kUser.c_str(), kPassword.c_str());
            const std::string license = t % 2 ? "A" : "B";
            for (int i = 0; i < kEach; ++i) {
                // Thread number and round make each description unique ("3/17"), so a visit that
                // was lost or stored twice can be told from the others.
                const Json add = {{"id_license", license},
                                  {"data_in", "2030-01-01 00:00:00"},
                                  {"descripcio", std::to_string(t) + "/" + std::to_string(i)}};
                // Failures are counted and checked once after the threads have joined. Each add is
                // followed by a list, so reads overlap with the writes of the other threads.
                if (Send(cli, "/visita/add", add.dump()).body.value("result", false) != true)
                    ++failures;
                if (Send(cli, "/visites", R"({"id_license":")" + license + R"(","data_in":"2030-01-01"})")
                        .body.value("result", false) != true)
                    ++failures;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    httplib::Client cli("127.0.0.1", service.port());
    cli.set_basic_auth(kUser.c_str(), kPassword.c_str());
    std::set<long long> ids;
    std::set<std::string> descriptions;
    for (const char* license : {"A", "B"}) {
        const Reply r = Send(cli, "/visites", R"({"id_license":")" + std::string(license) + R"(","data_in":"2030-01-01"})");
        long long last = 0;
        for (const auto& row : r.body["rows"]) {
            // Starting at 0 and demanding a strict increase rejects repeated ids as well as a
            // wrong order within a client.
            EXPECT_GT(row["id_visita"].get<long long>(), last) << "ascending ids";
            last = row["id_visita"];
            ids.insert(last);
            descriptions.insert(row["descripcio"].get<std::string>());
        }
    }
    // A set drops duplicates, so 240 distinct ids together with 240 distinct descriptions rule out
    // both a lost visit and two visits that share an id.
    EXPECT_EQ(ids.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_EQ(descriptions.size(), static_cast<size_t>(kThreads * kEach));
}

TEST(VisitServiceTls, ServesHttpsWithTheGivenCertificate)
{
    VsvcProcess server({"--db", ":memory:", "--password", kPassword, "--cert", TestCertDir() + "/server.pem", "--key",
                        TestCertDir() + "/server.key"});
    ASSERT_TRUE(server.started());
    // rfind with position 0 looks at the start of the text only, so this is a "starts with" test.
    // The line must announce https, not http.
    EXPECT_EQ(server.listeningLine().rfind("listening on https://127.0.0.1:", 0), 0u) << server.listeningLine();

    httplib::SSLClient tls("127.0.0.1", server.port());
    // Only the tests' own authority is trusted and verification is on, so the request succeeds
    // only if server.pem was issued by it.
    tls.set_ca_cert_path((TestCertDir() + "/ca.pem").c_str());
    tls.enable_server_certificate_verification(true);
    tls.set_basic_auth(kUser.c_str(), kPassword.c_str());
    Reply r;
    auto res = tls.Post("/visita/add", R"({"id_license":"A","data_in":"2030-01-01"})", "application/json");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200) << res->body;

    // The credentials are checked over TLS as well.
    httplib::SSLClient anonymous("127.0.0.1", server.port());
    anonymous.set_ca_cert_path((TestCertDir() + "/ca.pem").c_str());
    anonymous.enable_server_certificate_verification(true);
    res = anonymous.Post("/visites", R"({"id_license":"A"})", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);

    // A client that trusts another authority refuses the server; plain HTTP gets no answer.
    httplib::SSLClient wrongCa("127.0.0.1", server.port());
    wrongCa.set_ca_cert_path((TestCertDir() + "/other-ca.pem").c_str());
    wrongCa.enable_server_certificate_verification(true);
    // The handshake fails, so there is no HTTP response at all and the result converts to false.
    EXPECT_FALSE(wrongCa.Post("/visites", R"({})", "application/json"));
    httplib::Client plain("127.0.0.1", server.port());
    // The server may wait for a TLS handshake that never comes; the short limit ends the call.
    // Depending on how it reacts, there is no reply or an error reply, and the check accepts both.
    plain.set_read_timeout(3);
    auto plainRes = plain.Post("/visites", R"({})", "application/json");
    EXPECT_TRUE(!plainRes || plainRes->status >= 400);
}

TEST(VisitServiceStartup, RefusesToStartWithoutWhatItNeeds)
{
    VsvcTempDir dir;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        // 2 stands for a command line that is wrong in itself, 1 for one that is well-formed but
        // names something that cannot be used: an unreadable file, a key that does not load, a
        // folder that does not exist.
        int exitCode;
        // A piece that must occur in the output, so a case cannot pass by failing for some other
        // reason with the same code.
        const char* says;
    };
    const std::vector<Case> cases = {
        {"no password", {"--db", ":memory:"}, 2, "password"},
        {"empty password file", {"--db", ":memory:", "--password-file", "/dev/null"}, 2, "password"},
        {"unreadable password file", {"--db", ":memory:", "--password-file", dir.file("none")}, 1, "cannot read"},
        {"certificate without key",
         {"--db", ":memory:", "--password", "p", "--cert", TestCertDir() + "/server.pem"},
         2,
         "--key"},
        {"key that does not load",
         {"--db", ":memory:", "--password", "p", "--cert", TestCertDir() + "/server.pem", "--key",
          TestCertDir() + "/ca.pem"},
         1,
         "certificate"},
        {"unknown option", {"--db", ":memory:", "--password", "p", "--frobnicate"}, 2, "frobnicate"},
        {"database in a missing folder", {"--db", dir.file("no/such/dir/v.db"), "--password", "p"}, 1, "cannot open"},
        // Not a port: the system would take it modulo 65536 and the printed port would be wrong.
        {"port out of range", {"--db", ":memory:", "--password", "p", "--port", "70000"}, 2, "--port"},
    };
    for (const auto& c : cases) {
        const VsvcRun run = RunVisitService(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << ": " << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.what << ": " << run.output;
    }

    const VsvcRun help = RunVisitService({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option :
         {"--host", "--port", "--db", "--cert", "--key", "--user", "--password", "--password-file", "--base-path",
          "--threads", "--demo", "--demo-client", "--set-latest-version", "--raise-latest-version", "--application",
          "--update-text", "--update-text-file", "--log", "--help"})
        EXPECT_NE(help.output.find(option), std::string::npos) << option;
}

// A SIGTERM that arrives after the port is printed but before the server runs must still stop it
// (both servers share this start-up). The preloaded shim holds the server in that moment.
TEST(VisitServiceStartup, StopsOnSigtermSentTheMomentItPrintsItsPort)
{
    const char* oldPreload = std::getenv("LD_PRELOAD");
    const char* oldAsan = std::getenv("ASAN_OPTIONS");
    // Copies are needed because setenv may invalidate what getenv returned. The old pointers are
    // used after this only to tell "was not set" from "was set", so that a variable that did not
    // exist is removed again and not left empty.
    const std::string keepPreload = oldPreload ? oldPreload : "", keepAsan = oldAsan ? oldAsan : "";
    ::setenv("LD_PRELOAD", VSVC_SLOW_LISTEN_SHIM, 1);
    // A sanitized server would refuse a preloaded library that comes before its runtime.
    ::setenv("ASAN_OPTIONS", (keepAsan.empty() ? std::string() : keepAsan + ":").append("verify_asan_link_order=0").c_str(),
             1);
    // Takes over the changed environment when it starts; the variables are put back straight
    // after, before any ASSERT, so later tests start their servers without the shim.
    VsvcProcess server({"--db", ":memory:", "--password", kPassword});
    oldPreload ? ::setenv("LD_PRELOAD", keepPreload.c_str(), 1) : ::unsetenv("LD_PRELOAD");
    oldAsan ? ::setenv("ASAN_OPTIONS", keepAsan.c_str(), 1) : ::unsetenv("ASAN_OPTIONS");
    ASSERT_TRUE(server.started()) << server.listeningLine();
    EXPECT_EQ(server.stop(), 0) << "the server did not stop on SIGTERM (killed after 20 s)";
}

TEST(VisitServiceStartup, ReadsThePasswordFromAFileAndSeedsDemoDataOnce)
{
    VsvcTempDir dir;
    {
        // Ends with a newline, as a file written by an editor would. The sign-in below uses the
        // password without it, so the service has to strip it.
        std::ofstream pw(dir.file("pw"));
        pw << kPassword << "\n";
    }
    // The same arguments in both rounds: the first creates and fills the database file, the second
    // finds it already filled.
    const std::vector<std::string> args = {"--db",   dir.file("demo.db"), "--password-file", dir.file("pw"),
                                           "--demo", "--demo-client",     "SITE-1"};
    Json first;
    for (int round = 0; round < 2; ++round) {
        VsvcProcess server(args);
        ASSERT_TRUE(server.started());
        httplib::Client cli("127.0.0.1", server.port());
        cli.set_basic_auth(kUser.c_str(), kPassword.c_str());
        const Reply v = Send(cli, "/visites", R"({"id_license":"SITE-1","data_in":"2000-01-01"})");
        ASSERT_EQ(v.status, 200) << v.raw;
        const Reply c = Send(cli, "/visitants_empreses", R"({"id_license":"SITE-1","search":"%%"})");
        const Reply p = Send(cli, "/visitants", R"({"id_license":"SITE-1","search":"%%"})");
        const Reply u = Send(cli, "/ultima_versio", R"({"aplicacio":"Duroraz"})");
        // Lower bounds instead of exact counts, so the demo data can grow without a change here.
        // Equality between the two rounds is checked separately below.
        EXPECT_GE(v.body["rows"].size(), 3u);
        EXPECT_GE(c.body["rows"].size(), 3u);
        EXPECT_GE(p.body["rows"].size(), 5u);
        EXPECT_EQ(u.body.value("result", false), true) << u.raw;
        bool alive = false, over = false;
        for (const auto& row : v.body["rows"])
            (row["is_alive"] == true ? alive : over) = true;
        EXPECT_TRUE(alive && over) << "the demo has visits over and visits still to come";
        if (round == 0)
            first = v.body["rows"];
        else
            EXPECT_EQ(v.body["rows"], first) << "a second start adds nothing";
        // Other clients start empty.
        EXPECT_TRUE(Send(cli, "/visites", R"({"id_license":"OTHER","data_in":"2000-01-01"})").body["rows"].empty());
    }
}

} // namespace

// ---- load and hostile clients

namespace {

// A raw loopback connection, for what an HTTP client library would not send.
class RawSocket {
public:
    explicit RawSocket(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        // Ten seconds for a single send or receive: a server that neither answers nor closes makes
        // the call fail instead of hanging the test run. They are set after connect and do not
        // limit it.
        timeval tv{10, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    ~RawSocket() { ::close(m_fd); }
    bool connected() const { return m_connected; }
    // With MSG_NOSIGNAL, writing to a connection the server has closed returns an error; otherwise
    // SIGPIPE would end the whole test program. A partial send also counts as a failure.
    bool send(const std::string& s) { return ::send(m_fd, s.data(), s.size(), MSG_NOSIGNAL) == ssize_t(s.size()); }
    // Everything the server sends until it closes the connection (or 10 s pass).
    std::string readToEnd()
    {
        std::string out;
        char buf[4096];
        ssize_t n;
        // recv gives 0 when the server closes and -1 on a timeout or error; either ends the loop.
        // A request whose connection stays open costs the full ten seconds, so tests ask for
        // "Connection: close" when they want the answer at once.
        while ((n = ::recv(m_fd, buf, sizeof buf, 0)) > 0)
            out.append(buf, size_t(n));
        return out;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// A complete header line with its line end, to be pasted into a request written by hand.
std::string Authorization() { return "Authorization: Basic " + Base64(kUser + ":" + kPassword) + "\r\n"; }

} // namespace

// The body limit holds however the body is framed; a chunked body is refused as soon as it
// passes the limit, not read whole, and the connection ends after the refusal.
TEST_P(VisitServiceOn, RefusesBodiesOverTheLimitHoweverTheyAreFramed)
{
    for (const bool signedIn : {true, false}) {
        SCOPED_TRACE(signedIn ? "with credentials" : "without credentials");
        RawSocket s(server->port());
        ASSERT_TRUE(s.connected());
        ASSERT_TRUE(s.send("POST /visites HTTP/1.1\r\nHost: 127.0.0.1\r\n" + (signedIn ? Authorization() : "") +
                           "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"));
        // Chunk sizes are written in hexadecimal: 10000 is 65,536, the same 0x10000 that fills the
        // data. The two must agree, or the server would see a broken chunk instead of a large
        // body.
        const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
        size_t sent = 0;
        // The upper bound of 256 MiB, or 4096 chunks, makes the loop end even if the server were
        // to read everything. Normally a failing send ends it much earlier.
        while (sent < (size_t(256) << 20) && s.send(chunk)) // the server stops reading: send fails
            sent += 0x10000;
        const std::string reply = s.readToEnd();
        EXPECT_EQ(reply.rfind(signedIn ? "HTTP/1.1 413" : "HTTP/1.1 401", 0), 0u) << reply.substr(0, 200);
        EXPECT_NE(reply.find(signedIn ? R"("status":"HTTP_413")" : R"("status":"UNAUTHORIZED")"), std::string::npos);
        // The search starts behind the beginning of the first status line, so any hit is a second
        // response, given to body bytes that were taken for a new request.
        EXPECT_EQ(reply.find("HTTP/1.1", 5), std::string::npos) << "the body was read as further requests";
    }
    // Covers both rounds. The 64 MiB allowed are far below the 256 MiB on offer, so a server that
    // kept the whole body in memory would exceed them.
    EXPECT_LT(PeakMemoryKiB(server->pid()), 64 * 1024) << "a refused body was held";

    // A chunked body within the limit is read as any other.
    RawSocket s(server->port());
    const std::string body = R"({"id_license":"A","data_in":"2030-01-01"})";
    char size[16];
    // The chunk size must be in hexadecimal: this body of 41 bytes is announced as 29. The empty
    // chunk "0" in the request below marks the end of the body.
    std::snprintf(size, sizeof size, "%zx", body.size());
    ASSERT_TRUE(s.send("POST /visites HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + Authorization() +
                       "Transfer-Encoding: chunked\r\n\r\n" + size + "\r\n" + body + "\r\n0\r\n\r\n"));
    const std::string reply = s.readToEnd();
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
    EXPECT_NE(reply.find(R"({"result":true,"rows":[]})"), std::string::npos) << reply;
}

// Each open connection holds a thread while kept alive; idle desks and sockets that trickle
// their headers must not keep the next client waiting for one of them to let go.
TEST_P(VisitServiceOn, IdleAndSlowConnectionsDoNotHoldOffTheNextClient)
{
    // Kept in a vector so that the connections stay open until the test ends. Each client makes
    // one request first, because httplib does not connect before that.
    std::vector<std::unique_ptr<httplib::Client>> idle;
    for (int i = 0; i < 24; ++i) {
        idle.push_back(std::make_unique<httplib::Client>("127.0.0.1", server->port()));
        idle.back()->set_basic_auth(kUser.c_str(), kPassword.c_str());
        idle.back()->set_keep_alive(true);
        ASSERT_EQ(Send(*idle.back(), "/visites", R"({"id_license":"A"})").status, 200);
    }
    std::vector<std::unique_ptr<RawSocket>> slow;
    for (int i = 0; i < 8; ++i) {
        slow.push_back(std::make_unique<RawSocket>(server->port()));
        // Stops in the middle of a header. Without the blank line that ends the headers the server
        // cannot start on the request and has to wait, so these 8 connections come on top of the
        // 24 idle ones.
        ASSERT_TRUE(slow.back()->send("POST /visites HTTP/1.1\r\nHost: 1"));
    }
    // Shorter than the time an idle connection is kept, so waiting for one to be let go fails.
    httplib::Client next("127.0.0.1", server->port());
    next.set_basic_auth(kUser.c_str(), kPassword.c_str());
    next.set_read_timeout(3);
    EXPECT_EQ(Send(next, "/visites", R"({"id_license":"A"})").body.value("result", false), true);
}

TEST_P(VisitServiceOn, RefusesASearchTextLongerThanAnyNameClearly)
{
    ok("/visitant_empresa/add", {{"id_license", "A"}, {"empresa", "Acme"}});
    // Exactly 1000 bytes, the largest length allowed: it must be accepted and simply find nothing.
    // The message checked below names the same limit.
    const std::string longest(1000, 'A');
    EXPECT_EQ(ok("/visitants_empreses", {{"id_license", "A"}, {"search", longest}})["rows"].size(), 0u);
    for (const char* path : {"/visitants_empreses", "/visitants"}) {
        SCOPED_TRACE(path);
        const Reply r = refused(path, {{"id_license", "A"}, {"search", "%" + std::string(60000, 'A') + "%"}}, "BAD_REQUEST");
        EXPECT_EQ(r.body.value("message", ""), "search is longer than 1000 bytes");
    }
}

// Every endpoint, under the root and the public path, and unknown paths, with every method and
// every kind of bad credentials: each one 401, and nothing of it stored.
TEST_F(VisitService, NoRouteOrMethodLetsARequestInWithoutCredentials)
{
    const std::vector<std::string> endpoints = {"/visites",
                                                "/visita/add",
                                                "/visita/update",
                                                "/visita/delete",
                                                "/visitants_empreses",
                                                "/visitants",
                                                "/visitant_empresa/add",
                                                "/visitant/add",
                                                "/visitant_empresa/delete",
                                                "/visitant/delete",
                                                "/visitant/upgrade_data_alta",
                                                "/aplicacio_client/variable_read",
                                                "/aplicacio_client/variable_write",
                                                "/ultima_versio",
                                                "/",
                                                "/no/such/endpoint"};
    // Holds the members that the adding and writing endpoints need. A request that got past the
    // check would therefore really store something, and the three look-ups at the end would find
    // it.
    const std::string body =
        R"({"id_license":"A","data_in":"2030-01-01","empresa":"Acme","nom":"Anna","aplicacio":"Duroraz",)"
        R"("variable":"v","valor":"x","id_visita":1})";
    const std::vector<std::string> credentials = {"",
                                                  "Basic " + Base64(kUser + ":wrong"),
                                                  "Basic " + Base64("root:" + kPassword),
                                                  "Basic ???",
                                                  "Bearer " + kPassword,
                                                  "Basic " + Base64(kUser + ":" + kPassword + "0")};
    // 2 prefixes, 16 endpoints, 8 methods and 6 kinds of credentials make 1536 requests. The
    // totals are compared at the end on top of the check for each request.
    int requests = 0, turnedAway = 0;
    for (const std::string& base : {std::string(), std::string("/api_services/acs_visitor/src/public")})
        for (const std::string& endpoint : endpoints)
            for (const char* method : {"POST", "GET", "PUT", "PATCH", "DELETE", "OPTIONS", "HEAD", "TRACE"})
                for (const std::string& authorization : credentials) {
                    // A connection of its own for each request, written by hand, so that a client
                    // library can neither alter the method nor drop the body of a GET.
                    RawSocket s(server->port());
                    ASSERT_TRUE(s.connected());
                    std::string request = std::string(method) + " " + base + endpoint +
                                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
                    if (!authorization.empty())
                        request += "Authorization: " + authorization + "\r\n";
                    request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
                    ASSERT_TRUE(s.send(request));
                    const std::string reply = s.readToEnd();
                    ++requests;
                    // A reply to HEAD has no body, so the status text is demanded for the other
                    // methods only; the status line and the WWW-Authenticate header are demanded
                    // for all of them.
                    const bool ok401 =
                        reply.rfind("HTTP/1.1 401", 0) == 0 && reply.find("WWW-Authenticate: Basic") != std::string::npos &&
                        (std::string(method) == "HEAD" || reply.find(R"("UNAUTHORIZED")") != std::string::npos);
                    turnedAway += ok401 ? 1 : 0;
                    EXPECT_TRUE(ok401) << method << " " << base + endpoint << " [" << authorization << "]\n"
                                       << reply.substr(0, 200);
                }
    EXPECT_EQ(turnedAway, requests);
    EXPECT_TRUE(visits("A").empty());
    EXPECT_TRUE(ok("/visitants_empreses", {{"id_license", "A"}})["rows"].empty());
    // The refused writes carried the variable "v". NOT_FOUND shows that none of them was stored.
    EXPECT_EQ(refused("/aplicacio_client/variable_read", {{"id_license", "A"}, {"aplicacio", "Duroraz"}, {"variable", "v"}},
                      "NOT_FOUND")
                  .status,
              200);
}

// SIGKILL in the middle of writes, again and again: every add the service acknowledged is there
// after the restart (each commit is durable before its reply).
TEST(VisitServiceStorage, KeepsEveryAcknowledgedWriteThroughKillNine)
{
    VsvcTempDir dir;
    const std::string db = dir.file("killed.db");
    // Lives outside the loop and grows over the five cycles, so the final check also covers writes
    // that had to survive several later kills and restarts.
    std::set<long long> acknowledged;
    for (int cycle = 0; cycle < 5; ++cycle) {
        VsvcProcess server({"--db", db, "--password", kPassword});
        ASSERT_TRUE(server.started()) << "cycle " << cycle;
        std::mutex m;
        std::atomic<bool> stop{false};
        std::vector<std::thread> writers;
        for (int w = 0; w < 16; ++w)
            writers.emplace_back([&, w] {
                httplib::Client cli("127.0.0.1", server.port());
                cli.set_basic_auth(kUser.c_str(), kPassword.c_str());
                // A request caught by the kill must come back in reasonable time, or the join
                // below would wait on it.
                cli.set_read_timeout(5);
                for (int n = 0; n < 1000 && !stop; ++n) {
                    const Json add = {{"id_license", "K"},
                                      {"data_in", "2030-01-01 10:00:00"},
                                      {"descripcio", std::to_string(w) + "/" + std::to_string(n)}};
                    const Reply r = Send(cli, "/visita/add", add.dump());
                    // The status comes first for a reason: after the kill there is no reply and
                    // the body is null, on which value() would throw, and an exception that leaves
                    // a thread ends the program.
                    if (r.status == 200 && r.body.value("result", false)) {
                        std::lock_guard lock(m);
                        acknowledged.insert(r.body["id_visita"].get<long long>());
                    }
                }
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(server.pid(), SIGKILL);
        // Set after the kill, not before, so the writers are still busy at the moment the process
        // dies. They are then joined before server, m and stop, which they use by reference, go
        // out of scope.
        stop = true;
        for (auto& t : writers)
            t.join();
        server.stop();
    }
    // Without a minimum the test would pass if no add had ever been acknowledged, since nothing
    // could then be lost.
    ASSERT_GT(acknowledged.size(), 16u);
    VsvcProcess server({"--db", db, "--password", kPassword});
    ASSERT_TRUE(server.started());
    httplib::Client cli("127.0.0.1", server.port());
    cli.set_basic_auth(kUser.c_str(), kPassword.c_str());
    const Reply r = Send(cli, "/visites", R"({"id_license":"K","data_in":"2030-01-01"})");
    ASSERT_EQ(r.status, 200);
    std::set<long long> stored;
    for (const auto& row : r.body["rows"])
        stored.insert(row["id_visita"].get<long long>());
    // Counts in one direction only. The database may hold more visits than were acknowledged, as a
    // commit can be complete while the kill cuts off its reply.
    size_t lost = 0;
    for (long long id : acknowledged)
        lost += stored.count(id) ? 0 : 1;
    EXPECT_EQ(lost, 0u) << "of " << acknowledged.size() << " acknowledged adds";
}

// ---- PostgreSQL: several instances, the URI, moving a site's database

namespace {

// Returns a signed-in client on the heap, so tests can keep it by auto or use it for one call
// through a temporary.
std::unique_ptr<httplib::Client> ClientOf(const VsvcProcess& server)
{
    auto cli = std::make_unique<httplib::Client>("127.0.0.1", server.port());
    cli->set_basic_auth(kUser.c_str(), kPassword.c_str());
    return cli;
}

// As a set it drops duplicates, so comparing its size with the number of adds also shows that no
// id was given twice.
std::set<long long> VisitIds(const Reply& r)
{
    std::set<long long> ids;
    for (const auto& row : r.body["rows"])
        ids.insert(row["id_visita"].get<long long>());
    return ids;
}

} // namespace

// Two instances behind a balancer, one database: what one acknowledges the other lists at once,
// though it keeps the day polled between writes, and writers through both lose or double nothing.
TEST(VisitServicePostgres, TwoInstancesOnOneDatabaseListEveryWriteAtOnce)
{
    PgTestDatabase pg;
    VsvcProcess a({"--db", pg.uri(), "--password", kPassword}), b({"--db", pg.uri(), "--password", kPassword});
    ASSERT_TRUE(a.started() && b.started()) << a.listeningLine() << " / " << b.listeningLine();
    const auto ca = ClientOf(a), cb = ClientOf(b);
    const std::string day = R"({"id_license":"A","data_in":"2030-01-01","data_out":"2030-01-01"})";
    for (int n = 0; n < 200; ++n) {
        // The roles change each round: for odd n instance a writes and b reads, for even n the
        // reverse. Both directions get 100 rounds.
        httplib::Client& writer = n % 2 ? *ca : *cb;
        httplib::Client& reader = n % 2 ? *cb : *ca;
        Send(reader, "/visites", day); // the day is kept by the reader
        const Json add = {{"id_license", "A"}, {"data_in", "2030-01-01 09:00:00"}, {"data_out", "2030-01-01 10:00"}};
        const Reply added = Send(writer, "/visita/add", add.dump());
        ASSERT_EQ(added.body.value("result", false), true) << added.raw;
        // There is no wait or retry in between. The reader listed this very day a moment ago, so
        // answering from what it kept without checking for the other instance's write would miss
        // the new id.
        ASSERT_TRUE(VisitIds(Send(reader, "/visites", day)).count(added.body["id_visita"])) << "round " << n;
    }

    // 200 visits in all, stored under client B so that the visits of the first part do not enter
    // the counts.
    constexpr int kThreads = 8, kEach = 25;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const auto cli = ClientOf(t % 2 ? a : b);
            for (int i = 0; i < kEach; ++i) {
                // t * 100 + i is unique because i stays below 25: thread 3 in round 7 writes 307,
                // and no other pair gives that number.
                const Json add = {
                    {"id_license", "B"}, {"data_in", "2030-01-02"}, {"descripcio", std::to_string(t * 100 + i)}};
                if (Send(*cli, "/visita/add", add.dump()).body.value("result", false) != true)
                    ++failures;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
    const std::string other = R"({"id_license":"B","data_in":"2030-01-02"})";
    const Reply fromA = Send(*ca, "/visites", other), fromB = Send(*cb, "/visites", other);
    EXPECT_EQ(VisitIds(fromA).size(), size_t(kThreads * kEach));
    // Compares the raw text, so both instances must agree on the order of rows and members too,
    // not just on which visits exist.
    EXPECT_EQ(fromA.raw, fromB.raw);
    std::set<std::string> descriptions;
    for (const auto& row : fromA.body["rows"])
        descriptions.insert(row["descripcio"].get<std::string>());
    EXPECT_EQ(descriptions.size(), size_t(kThreads * kEach));
}

// A URI that may hold a password is read from a file or a systemd credential; on the command
// line it is refused, and no message ever shows it.
TEST(VisitServicePostgres, TheUriComesFromAFileOrACredentialAndIsNeverPrinted)
{
    PgTestDatabase pg;
    VsvcTempDir dir;
    const std::string secret = "s3cr3t-Pa55";
    const std::string socketDir = PgTestCluster::SharedSocketDir();
    // There is no host between "@" and "/", so libpq takes it from the host parameter; a directory
    // there means a Unix socket.
    const std::string withPassword =
        "postgresql://postgres:" + secret + "@/" + pg.name() + "?host=" + socketDir + "&port=5432";
    const std::string toNowhere = "postgresql://postgres:" + secret + "@/no_such_database?host=" + socketDir + "&port=5432";
    // The temporary stream is closed at the end of its statement, so the file is complete when its
    // path is returned. The added newline must not become part of the URI the service reads.
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir.file(name)) << text << "\n";
        return dir.file(name);
    };

    // This URI would work, so the refusal is about where it was given. The message has to point to
    // --db-file and must not repeat the password.
    VsvcRun run = RunVisitService({"--db", withPassword, "--password", kPassword});
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_NE(run.output.find("--db-file"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(secret), std::string::npos) << run.output;

    // The connection fails at the database itself, where an error text could easily quote the
    // whole URI. The name of the database must appear, the password must not.
    run = RunVisitService({"--db-file", write("nowhere", toNowhere), "--password", kPassword});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("no_such_database"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(secret), std::string::npos) << run.output;

    {
        // Proves that the same URI works when read from a file. The visit added here is read back
        // through the credential below, which shows that both ways reach the same database.
        VsvcProcess server({"--db-file", write("uri", withPassword), "--password", kPassword});
        ASSERT_TRUE(server.started()) << server.listeningLine();
        EXPECT_EQ(Send(*ClientOf(server), "/visita/add", R"({"id_license":"A","data_in":"2030-01-01"})").status, 200);
    }
    // systemd hands the credential over in $CREDENTIALS_DIRECTORY.
    write("db-uri", withPassword);
    ::setenv("CREDENTIALS_DIRECTORY", dir.file("").c_str(), 1);
    VsvcProcess server({"--db-credential", "db-uri", "--password", kPassword});
    // A credential is a plain name inside the directory; one that climbs out of it with "../" is
    // refused with code 2. It is run here, while the variable is still set, so that the name is
    // the reason, and checked further down.
    run = RunVisitService({"--db-credential", "../db-uri", "--password", kPassword});
    ::unsetenv("CREDENTIALS_DIRECTORY");
    ASSERT_TRUE(server.started()) << server.listeningLine();
    EXPECT_EQ(VisitIds(Send(*ClientOf(server), "/visites", R"({"id_license":"A","data_in":"2030-01-01"})")).size(), 1u);
    EXPECT_EQ(run.exitCode, 2) << run.output;
    // The variable is gone by now, so the name that worked a moment ago can no longer be resolved.
    run = RunVisitService({"--db-credential", "db-uri", "--password", kPassword});
    EXPECT_EQ(run.exitCode, 2) << "no credentials outside systemd: " << run.output;
}

// A site's SQLite database moved into PostgreSQL with the executable: the service then answers
// the same bytes from either.
TEST(VisitServicePostgres, MovesASitesSqliteDatabase)
{
    VsvcTempDir dir;
    const std::string site = dir.file("site.db");
    std::vector<std::string> replies;
    // The same four requests are sent before and after the move; their raw replies are the measure
    // of whether it kept everything. "DEMO" is the client the demo data goes to when no
    // --demo-client is given.
    const std::vector<std::pair<std::string, std::string>> requests = {
        {"/visites", R"({"id_license":"DEMO","data_in":"2000-01-01"})"},
        {"/visitants_empreses", R"({"id_license":"DEMO","search":"%"})"},
        {"/visitants", R"({"id_license":"DEMO","search":"%"})"},
        {"/ultima_versio", R"({"aplicacio":"Duroraz"})"},
    };
    {
        // Fills the SQLite file with the demo data. The block ends this server before the copy
        // reads the file.
        VsvcProcess server({"--db", site, "--password", kPassword, "--demo"});
        ASSERT_TRUE(server.started());
        const auto cli = ClientOf(server);
        for (const auto& [path, body] : requests)
            replies.push_back(Send(*cli, path, body).raw);
    }
    PgTestDatabase pg;
    VsvcRun run = RunVisitService({"--db", pg.uri(), "--copy-from", site});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("visites: 6 rows copied and compared"), std::string::npos) << run.output;
    // Started with --demo again: the database is already filled, so nothing may be added, or the
    // replies would no longer match those from SQLite.
    VsvcProcess server({"--db", pg.uri(), "--password", kPassword, "--demo"});
    ASSERT_TRUE(server.started());
    const auto cli = ClientOf(server);
    for (size_t i = 0; i < requests.size(); ++i)
        EXPECT_EQ(Send(*cli, requests[i].first, requests[i].second).raw, replies[i]) << requests[i].first;
    // Once is all: the database now holds data.
    run = RunVisitService({"--db", pg.uri(), "--copy-from", site});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("already holds data"), std::string::npos) << run.output;
}
