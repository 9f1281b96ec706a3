// The visit service's store on its own: which visits a period finds, and how it finds them, on
// SQLite and on PostgreSQL (a throwaway cluster of the tests' own).

#include "PgTestCluster.h"
#include "VisitStore.h"
#include "vsvc_ServerProcess.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <barrier>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kNow = "2024-06-01 12:00:00";

VisitFields Visit(const std::string& in, const std::string& out)
{
    VisitFields f;
    f.dataIn = in;
    f.dataOut = out;
    return f;
}

VisitFields Described(const std::string& text)
{
    VisitFields f;
    f.descripcio = text;
    return f;
}

std::set<long long> Ids(const std::string& rowsJson)
{
    std::set<long long> ids;
    for (const Json& row : Json::parse(rowsJson))
        ids.insert(row.at("id_visita").get<long long>());
    return ids;
}

// Rows of EXPLAIN QUERY PLAN, one detail text each.
std::vector<std::string> Plan(const std::string& dbFile, const std::string& sql)
{
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(dbFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &s, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    std::vector<std::string> rows;
    while (s && sqlite3_step(s) == SQLITE_ROW)
        rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 3)));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows;
}

void Exec(const std::string& dbFile, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dbFile.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

enum class Backend { SQLite, PostgreSQL };

void PrintTo(Backend b, std::ostream* os) { *os << (b == Backend::SQLite ? "SQLite" : "PostgreSQL"); }

std::string BackendName(const ::testing::TestParamInfo<Backend>& info)
{
    return info.param == Backend::SQLite ? "SQLite" : "PostgreSQL";
}

// The same cases on both back ends: db() names a fresh database of the test's own, and other()
// writes to it as another program would (its own connection, not through a store).
class VisitStoreOn : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        if (GetParam() == Backend::PostgreSQL)
            m_pg = std::make_unique<PgTestDatabase>();
    }
    std::string db() const { return m_pg ? m_pg->uri() : m_dir.file("visits.db"); }
    void other(const std::string& sql) const
    {
        if (m_pg)
            m_pg->exec(sql);
        else
            Exec(db(), sql);
    }
    bool postgres() const { return m_pg != nullptr; }

    VsvcTempDir m_dir;
    std::unique_ptr<PgTestDatabase> m_pg;
};

INSTANTIATE_TEST_SUITE_P(Both, VisitStoreOn, ::testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);

} // namespace

// A period's cost must not grow with the visits before or after it: the search on the table
// is bounded at both ends of the visit's start.
TEST(VisitStorePeriod, QueryPlanBoundsTheStartAtBothEnds)
{
    VsvcTempDir dir;
    const std::string file = dir.file("visits.db");
    {
        VisitStore store(file);
        store.addVisit("C1", Visit("2024-05-06 09:00:00", "2024-05-06 10:00:00"), kNow);
    }
    VisitStore store(file);
    const auto plan = Plan(file, store.periodQuery(true));
    ASSERT_FALSE(plan.empty());
    EXPECT_EQ(plan.front(), "SEARCH visites USING INDEX visites_by_start (id_license=? AND data_in>? AND data_in<?)");
    // Without an end the period reaches every later visit; the start is still bounded below.
    EXPECT_EQ(Plan(file, store.periodQuery(false)).front(),
              "SEARCH visites USING INDEX visites_by_start (id_license=? AND data_in>?)");
}

TEST_P(VisitStoreOn, FindsEveryVisitThatOverlapsThePeriod)
{
    VisitStore store(db());
    struct Stored {
        const char* in;
        const char* out;
    };
    const Stored visits[] = {
        {"2024-05-06 09:00:00", "2024-05-06 10:00:00"}, // 1: inside 6 May
        {"2024-05-05 22:00:00", "2024-05-06 00:00:00"}, // 2: ends at the first second of 6 May
        {"2024-05-06 23:59:59", "2024-05-07 08:00:00"}, // 3: starts at the last second of 6 May
        {"2024-04-01 08:00:00", "2024-06-30 18:00:00"}, // 4: three months, across the whole of May
        {"2024-05-05 08:00:00", "2024-05-05 23:59:59"}, // 5: ends the second before 6 May
        {"2024-05-07 00:00:00", "2024-05-07 10:00:00"}, // 6: starts the second after 6 May
        {"2023-01-01 08:00:00", "2023-01-01 09:00:00"}, // 7: long before
    };
    for (const Stored& v : visits)
        store.addVisit("C1", Visit(v.in, v.out), kNow);
    store.addVisit("C2", Visit("2024-05-06 09:00:00", "2024-05-06 10:00:00"), kNow); // 8: another client

    struct Case {
        const char* from;
        std::optional<std::string> to;
        std::set<long long> expected;
    };
    const Case cases[] = {
        {"2024-05-06 00:00:00", "2024-05-06 23:59:59", {1, 2, 3, 4}},
        {"2024-06-30 00:00:00", "2024-06-30 23:59:59", {4}},
        {"2024-05-07 00:00:00", std::nullopt, {3, 4, 6}},
        {"2022-12-31 00:00:00", "2022-12-31 23:59:59", {}},
        {"", std::nullopt, {1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to.value_or("(open)"));
        EXPECT_EQ(Ids(store.listVisitsJson("C1", c.from, c.to, kNow)), c.expected);
    }

    // A visit lengthened afterwards to start long before is still found.
    store.updateVisit(7, "C1", Visit("2020-01-01 08:00:00", "2024-05-06 08:00:00"), kNow);
    EXPECT_EQ(Ids(store.listVisitsJson("C1", "2024-05-06 00:00:00", "2024-05-06 23:59:59", kNow)),
              (std::set<long long>{1, 2, 3, 4, 7}));
}

// A database of the first schema found periods by their end only; opening it gives its visits
// their spans, so a long visit stored then is still found.
TEST_P(VisitStoreOn, DatabaseOfTheFirstSchemaIsUpgraded)
{
    {
        VisitStore store(db());
        store.addVisit("C1", Visit("2024-01-01 08:00:00", "2024-12-31 18:00:00"), kNow);
        store.addVisit("C1", Visit("2024-05-06 09:00:00", "2024-05-06 10:00:00"), kNow);
    }
    other("DROP TABLE visit_spans; DROP INDEX visites_by_start;"
          " CREATE INDEX visites_by_period ON visites (id_license, data_out, data_in);"
          " DELETE FROM schema_version; INSERT INTO schema_version VALUES (1);");
    VisitStore store(db());
    EXPECT_EQ(Ids(store.listVisitsJson("C1", "2024-05-06 00:00:00", "2024-05-06 23:59:59", kNow)),
              (std::set<long long>{1, 2}));
    // The new visits of an upgraded database get their spans too.
    store.addVisit("C1", Visit("2023-01-01 08:00:00", "2024-05-06 08:00:00"), kNow);
    EXPECT_EQ(Ids(store.listVisitsJson("C1", "2024-05-06 00:00:00", "2024-05-06 23:59:59", kNow)),
              (std::set<long long>{1, 2, 3}));
    if (!postgres()) {
        const auto plan = Plan(db(), store.periodQuery(true));
        ASSERT_FALSE(plan.empty());
        EXPECT_EQ(plan.front(), "SEARCH visites USING INDEX visites_by_start (id_license=? AND data_in>? AND data_in<?)");
    }
    // A database of a newer schema than this program's is refused, whichever the back end.
    other("INSERT INTO schema_version VALUES (99)");
    try {
        VisitStore newer(db());
        ADD_FAILURE() << "a schema-99 database was opened";
    } catch (const ServiceError& e) {
        EXPECT_NE(std::string(e.what()).find("newer"), std::string::npos) << e.what();
    }
}

// Text stored by other means than the service (an administrator's own SQL) may not be UTF-8; the
// list still is JSON, with what does not read replaced as the JSON library replaces it.
TEST(VisitStoreList, TextThatIsNotUtf8IsReplacedNotSentBroken)
{
    VsvcTempDir dir;
    const std::string file = dir.file("visits.db");
    VisitStore store(file);
    const std::vector<std::string> texts = {
        "\xff",
        "ab\xc3",
        "\xc3\x28",
        "\xe0\x80\xaf",
        "\xed\xa0\x80",
        "\xf4\x90\x80\x80",
        "ok \xc3\xa9 then \x80",
        "Núria \xf0\x9f\x98\x80 \"q\" \\",
    };
    for (size_t i = 0; i < texts.size(); ++i)
        store.addVisit("C1", Visit("2024-05-06 09:00:00", "2024-05-06 10:00:00"), kNow);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    for (size_t i = 0; i < texts.size(); ++i) {
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE visites SET descripcio = ? WHERE id_visita = ?", -1, &s, nullptr),
                  SQLITE_OK);
        sqlite3_bind_text(s, 1, texts[i].data(), int(texts[i].size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 2, sqlite3_int64(i + 1));
        EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    // A number or a blob stored in a text column reads as its text.
    Exec(file,
         "UPDATE visites SET nom_visitat = 42, id_targeta = 2.5, nom_targeta = CAST('card' AS BLOB) WHERE id_visita = 1");
    const Json rows = Json::parse(store.listVisitsJson("C1", "2024-05-06 00:00:00", "2024-05-06 23:59:59", kNow));
    ASSERT_EQ(rows.size(), texts.size());
    EXPECT_EQ(rows[0]["nom_visitat"], "42");
    EXPECT_EQ(rows[0]["id_targeta"], "2.5");
    EXPECT_EQ(rows[0]["nom_targeta"], "card");
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string expected = Json::parse(Json(texts[i]).dump(-1, ' ', false, Json::error_handler_t::replace));
        EXPECT_EQ(rows[i]["descripcio"], expected);
    }
}

// Each member is the text the JSON library writes for the stored value, whatever the length
// and wherever a character that must be escaped falls (the rows are written eight bytes at a
// time where nothing needs escaping).
TEST_P(VisitStoreOn, MembersAreWrittenAsTheJsonLibraryWritesThem)
{
    VisitStore store(db());
    const std::vector<std::string> texts = {
        "",
        "a",
        "1234567",
        "12345678",
        "123456789",
        "123456789012345\"",
        "\"23456789012345",
        "1234567\\90123456",
        "1234567890123456\n",
        "tab\tfeed\fback\bcr\r",
        "\x01\x1f\x7f ctl",
        "Mart\xc3\xad, 8 bytes: \xe2\x82\xac\xe2\x82\xac\xe2\x82\xac",
        "\xf0\x9f\x98\x80\xf0\x9f\x98\x80 / </script> 'q'",
        std::string(300, 'x') + "\"" + std::string(7, 'y'),
    };
    for (const std::string& text : texts) {
        VisitFields f = Visit("2024-05-06 09:00:00", "2024-05-06 10:00:00");
        f.descripcio = text;
        f.nomVisitant = text + text;
        store.addVisit("C1", f, kNow);
    }
    const std::string reply = store.listVisitsJson("C1", "2024-05-06 00:00:00", "2024-05-06 23:59:59", kNow);
    for (const std::string& text : texts) {
        SCOPED_TRACE(Json(text).dump());
        EXPECT_NE(reply.find("\"descripcio\":" + Json(text).dump() + ","), std::string::npos);
        EXPECT_NE(reply.find("\"nom_visitant\":" + Json(text + text).dump() + ","), std::string::npos);
    }
    EXPECT_EQ(Json::parse(reply).size(), texts.size());
}

// The rows come in id order whatever order the period's index holds them in.
TEST_P(VisitStoreOn, RowsComeInIdOrder)
{
    VisitStore store(db());
    store.addVisit("C1", Visit("2024-05-06 15:00:00", "2024-05-06 16:00:00"), kNow);
    store.addVisit("C1", Visit("2024-05-06 09:00:00", "2024-05-06 10:00:00"), kNow);
    store.addVisit("C1", Visit("2024-05-06 12:00:00", "2024-05-06 13:00:00"), kNow);
    store.addVisit("C1", Visit("2024-05-06 08:00:00", "2024-05-06 18:00:00"), kNow);
    std::vector<long long> ids;
    for (const Json& row : Json::parse(store.listVisitsJson("C1", "2024-05-06 00:00:00", "2024-05-06 23:59:59", kNow)))
        ids.push_back(row.at("id_visita").get<long long>());
    EXPECT_EQ(ids, (std::vector<long long>{1, 2, 3, 4}));
}

// A period's text is kept between requests; what a request is given must still be what the
// database holds and what is_alive says at that moment.
TEST_P(VisitStoreOn, AKeptPeriodFollowsEveryChangeAndTheClock)
{
    const std::string file = db();
    VisitStore store(file);
    const std::string from = "2024-05-06 00:00:00", to = "2024-05-06 23:59:59";
    const auto list = [&](const std::string& now = kNow) { return store.listVisitsJson("C1", from, to, now); };
    // Each listing is compared with the same listing from a store that keeps nothing yet.
    const auto fresh = [&](const std::string& now = kNow) {
        VisitStore other(file);
        return other.listVisitsJson("C1", from, to, now);
    };

    store.addVisit("C1", Visit("2024-05-06 09:00:00", "2024-05-06 10:00:00"), kNow);
    EXPECT_EQ(list(), list()) << "the kept text is the same bytes";
    EXPECT_EQ(Ids(list()), (std::set<long long>{1}));

    struct Change {
        const char* what;
        std::function<void()> change;
    };
    const Change changes[] = {
        {"an add in the period", [&] { store.addVisit("C1", Visit("2024-05-06 11:00:00", "2024-05-06 12:00:00"), kNow); }},
        {"an update of a text", [&] { store.updateVisit(1, "", Described("changed"), kNow); }},
        {"an update moving a visit out",
         [&] { store.updateVisit(2, "C1", Visit("2024-05-08 11:00:00", "2024-05-08 12:00:00"), kNow); }},
        {"an update moving it back",
         [&] { store.updateVisit(2, "", Visit("2024-05-06 11:00:00", "2024-05-06 12:00:00"), kNow); }},
        {"a delete", [&] { store.deleteVisit(1, ""); }},
        {"another connection's write", [&] { other("UPDATE visites SET nom_visitant = 'by hand' WHERE id_visita = 2"); }},
        {"another store's add",
         [&] { VisitStore(file).addVisit("C1", Visit("2024-05-06 13:00:00", "2024-05-06 14:00:00"), kNow); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        const std::string before = list();
        c.change();
        const std::string after = list();
        EXPECT_NE(after, before);
        EXPECT_EQ(after, fresh());
    }
    EXPECT_EQ(Ids(list()), (std::set<long long>{2, 3}));

    // Visit 2 ends at 12:00:00 and visit 3 at 14:00:00: is_alive changes as the clock passes each
    // end, and back when the clock is set back.
    const std::vector<std::string> moments = {"2024-05-06 11:59:59", "2024-05-06 12:00:00", "2024-05-06 12:00:01",
                                              "2024-05-06 14:00:01", "2024-05-06 13:00:00", "2024-05-06 09:00:00",
                                              "2024-05-06 14:00:00"};
    std::vector<std::string> expected;
    for (const std::string& now : moments)
        expected.push_back(fresh(now));
    for (size_t i = 0; i < moments.size(); ++i) {
        SCOPED_TRACE(moments[i]);
        EXPECT_EQ(list(moments[i]), expected[i]);
    }

    // Another client's change leaves this client's text as it was.
    const std::string before = list();
    store.addVisit("C2", Visit("2024-05-06 09:00:00", "2024-05-06 10:00:00"), kNow);
    EXPECT_EQ(list(), before);
}

// Many threads writing and listing one period at once: a writer's next listing holds what it
// wrote, and no listing ever lacks a visit that an earlier listing of the same thread held.
TEST_P(VisitStoreOn, ListingsWhileWritingNeverGoBack)
{
    VisitStore store(db());
    const std::string from = "2024-05-06 00:00:00", to = "2024-05-06 23:59:59";
    std::atomic<bool> failed{false}, writing{true};
    std::vector<std::thread> threads;
    for (int w = 0; w < 4; ++w)
        threads.emplace_back([&] {
            for (int n = 0; n < 40 && !failed; ++n) {
                const long long id =
                    store.addVisit("C1", Visit("2024-05-06 09:00:00", "2024-05-06 10:00:00"), kNow)["id_visita"];
                if (!Ids(store.listVisitsJson("C1", from, to, kNow)).count(id))
                    failed = true;
            }
        });
    for (int r = 0; r < 4; ++r)
        threads.emplace_back([&] {
            std::set<long long> seen;
            while (writing && !failed) {
                const std::set<long long> now = Ids(store.listVisitsJson("C1", from, to, kNow));
                for (long long id : seen)
                    if (!now.count(id))
                        failed = true;
                seen = now;
            }
        });
    for (int w = 0; w < 4; ++w)
        threads[size_t(w)].join();
    writing = false;
    for (size_t i = 4; i < threads.size(); ++i)
        threads[i].join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(Ids(store.listVisitsJson("C1", from, to, kNow)).size(), 160u);
}

// The same bound on PostgreSQL: the index search is limited by the period's end and by its start
// less the longest visit, in the plan chosen for one execution and in the generic plan a
// prepared statement falls back to.
TEST(VisitStorePostgres, QueryPlanBoundsTheStartAtBothEnds)
{
    PgTestDatabase pg;
    VisitStore store(pg.uri());
    store.addVisit("C1", Visit("2024-05-06 09:00:00", "2024-05-06 10:00:00"), kNow);
    // Enough visits, over enough days and clients, that reading the table would cost more.
    pg.exec("INSERT INTO visites (id_license, data_in, data_out, created_at, updated_at)"
            " SELECT 'C' || (n % 7), to_char(d, 'YYYY-MM-DD HH24:MI:SS'), to_char(d + interval '2 hours', 'YYYY-MM-DD "
            "HH24:MI:SS'), '', ''"
            " FROM (SELECT n, timestamp '2020-01-01 08:00:00' + n * interval '37 minutes' AS d"
            " FROM generate_series(1, 20000) AS n) AS g; ANALYZE");
    const auto numbered = [](std::string sql) {
        for (const char* n : {"1", "2", "3"})
            for (size_t at = sql.find(std::string("?") + n); at != std::string::npos; at = sql.find(std::string("?") + n))
                sql.replace(at, 1, "$");
        return sql;
    };
    struct Case {
        const char* what;
        bool withEnd;
        const char* mode;
    };
    for (const Case& c : {Case{"one day, planned for its values", true, "force_custom_plan"},
                          Case{"one day, generic plan", true, "force_generic_plan"},
                          Case{"open end, generic plan", false, "force_generic_plan"}}) {
        SCOPED_TRACE(c.what);
        const std::string types = c.withEnd ? "(text, text, text)" : "(text, text)";
        const std::string args =
            c.withEnd ? "('C1', '2024-05-06 00:00:00', '2024-05-06 23:59:59')" : "('C1', '2024-05-06 00:00:00')";
        const auto plan = pg.column(std::string("SET plan_cache_mode = ") + c.mode + "; PREPARE q" + types + " AS " +
                                    numbered(store.periodQuery(c.withEnd)) + "; EXPLAIN EXECUTE q" + args);
        std::string text;
        for (const std::string& line : plan)
            text += line + "\n";
        EXPECT_EQ(text.find("Seq Scan on visites"), std::string::npos) << text;
        const auto cond = text.find("Index Cond: ((id_license = ");
        ASSERT_NE(cond, std::string::npos) << text;
        const std::string line = text.substr(cond, text.find('\n', cond) - cond);
        EXPECT_NE(line.find("(data_in >= "), std::string::npos) << text;
        EXPECT_EQ(line.find("(data_in <= ") != std::string::npos, c.withEnd) << text;
        EXPECT_NE(text.find("visites_by_start"), std::string::npos) << text;
    }
}

// Two stores on one database, as two instances of the service behind a balancer: a visit
// written through one is listed by the other at once, however often that one keeps the day,
// and concurrent writers through both lose and double nothing.
TEST_P(VisitStoreOn, TwoStoresOnOneDatabaseNeverServeAStaleDay)
{
    VisitStore a(db()), b(db());
    const std::string from = "2024-05-06 00:00:00", to = "2024-05-06 23:59:59";
    for (int n = 0; n < 100; ++n) {
        b.listVisitsJson("C1", from, to, kNow); // kept by b
        VisitStore& writer = n % 2 ? a : b;
        VisitStore& reader = n % 2 ? b : a;
        const long long id = writer.addVisit("C1", Visit("2024-05-06 09:00:00", "2024-05-06 10:00:00"), kNow)["id_visita"];
        ASSERT_TRUE(Ids(reader.listVisitsJson("C1", from, to, kNow)).count(id)) << "round " << n;
        writer.updateVisit(id, "", Described("round " + std::to_string(n)), kNow);
        ASSERT_NE(reader.listVisitsJson("C1", from, to, kNow).find("round " + std::to_string(n)), std::string::npos);
    }

    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    std::mutex idsMutex;
    std::vector<long long> written;
    for (int w = 0; w < 8; ++w)
        threads.emplace_back([&, w] {
            VisitStore& writer = w % 2 ? a : b;
            VisitStore& reader = w % 2 ? b : a;
            for (int n = 0; n < 25 && !failed; ++n) {
                const long long id =
                    writer.addVisit("C1", Visit("2024-05-06 11:00:00", "2024-05-06 12:00:00"), kNow)["id_visita"];
                {
                    std::lock_guard lock(idsMutex);
                    written.push_back(id);
                }
                if (!Ids(reader.listVisitsJson("C1", from, to, kNow)).count(id))
                    failed = true;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(failed) << "a listing through the other store lacked a visit just written";
    const std::set<long long> distinct(written.begin(), written.end());
    EXPECT_EQ(distinct.size(), 200u) << "an id was given out twice";
    EXPECT_EQ(Ids(a.listVisitsJson("C1", from, to, kNow)).size(), 300u);
    EXPECT_EQ(a.listVisitsJson("C1", from, to, kNow), b.listVisitsJson("C1", from, to, kNow));
}

// Check-then-insert writes of the catalogue at once through two stores: the one company is added
// once and every other attempt is a duplicate (never a database error); visitors of a company
// not yet in the catalogue all land in the one company added with the first of them.
TEST_P(VisitStoreOn, ConcurrentCatalogueWritesKeepTheirRules)
{
    VisitStore a(db()), b(db());
    std::atomic<int> added{0}, refusedAsDuplicate{0}, other{0};
    std::vector<std::thread> threads;
    std::barrier together(8); // every round's attempts start at once
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            VisitStore& store = t % 2 ? a : b;
            for (int n = 0; n < 10; ++n) {
                together.arrive_and_wait();
                try {
                    store.addCompany("C1", "Company " + std::to_string(n));
                    ++added;
                } catch (const ServiceError& e) {
                    ++(e.status() == "DUPLICATE" ? refusedAsDuplicate : other);
                }
                try {
                    store.addVisitor("C1", "New " + std::to_string(n), "Visitor " + std::to_string(t), "", kNow);
                } catch (const ServiceError&) {
                    ++other;
                }
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(added, 10);
    EXPECT_EQ(refusedAsDuplicate, 70);
    EXPECT_EQ(other, 0);
    const Json companies = a.listCompanies("C1", "%");
    EXPECT_EQ(companies.size(), 20u) << companies.dump();
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(a.listVisitors("C1", "New " + std::to_string(n), "%").size(), 8u) << n;
}

// Names and patterns as SQLite reads them, on both: LIKE and the order fold ASCII letters only,
// "\" makes the next character literal, and a pattern ending in a lone "\" matches nothing.
TEST_P(VisitStoreOn, SearchAndOrderReadTheSameOnBoth)
{
    VisitStore store(db());
    for (const char* name : {"alpha", "Beta", "ÀRIA", "ària", "100%", "1000", "a_b", "axb", "Zeta", "_under"})
        store.addCompany("C1", name);
    const auto names = [&](const std::string& pattern) {
        std::vector<std::string> out;
        for (const Json& row : store.listCompanies("C1", pattern))
            out.push_back(row["empresa"]);
        return out;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(names("%"), (Names{"100%", "1000", "_under", "a_b", "alpha", "axb", "Beta", "Zeta", "ÀRIA", "ària"}));
    EXPECT_EQ(names("B%"), (Names{"Beta"}));
    EXPECT_EQ(names("ALPHA"), (Names{"alpha"}));
    EXPECT_EQ(names("à%"), (Names{"ària"})) << "no folding beyond ASCII";
    EXPECT_EQ(names("100\\%"), (Names{"100%"}));
    EXPECT_EQ(names("a\\_b"), (Names{"a_b"}));
    EXPECT_EQ(names("a_b"), (Names{"a_b", "axb"}));
    EXPECT_EQ(names("_RIA"), (Names{"ÀRIA", "ària"})) << "_ is one character, not one byte";
    EXPECT_EQ(names("alpha\\"), Names{});
    EXPECT_EQ(names("'; DROP TABLE empreses; --"), Names{});
    EXPECT_EQ(names("%").size(), 10u);
}

// A site's SQLite database moved into an empty one: every row the same, ids and all, the next id
// after the highest ever given; a database that holds data already is refused untouched.
TEST_P(VisitStoreOn, CopiesASqliteDatabaseRowForRow)
{
    const std::string source = m_dir.file("site.db");
    std::string before;
    {
        VisitStore site(source);
        for (int n = 0; n < 30; ++n) {
            VisitFields f = Visit("2024-05-0" + std::to_string(1 + n % 9) + " 09:00:00", "2024-05-09 18:00:00");
            f.nomVisitant = "Visitor " + std::to_string(n) + " \"quoted\" Núria";
            f.descripcio = "line 1\r\nline 2";
            site.addVisit(n % 3 ? "C1" : "C2", f, kNow);
        }
        site.deleteVisit(30, ""); // the highest id is gone, and must not be given out again
        site.deleteVisit(4, "");
        site.addVisitor("C1", "Acme", "Anna", "123", kNow);
        site.addVisitor("C1", "Acme", "Marc", "456", kNow);
        site.addCompany("C2", "Bravo");
        site.writeVariable("C1", "Duroraz", "card_group", "7", kNow);
        site.setLatestVersion("Duroraz", "V.2.3.0", "[ENG] new\r\n", kNow);
        before = site.listVisitsJson("C1", "", std::nullopt, kNow);
    }
    VisitStore target(db());
    const auto lines = target.copyFrom(source);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "visites: 28 rows copied and compared");
    EXPECT_EQ(target.listVisitsJson("C1", "", std::nullopt, kNow), before);
    EXPECT_EQ(target.listVisitsJson("C1", "2024-05-05 00:00:00", "2024-05-05 23:59:59", kNow),
              VisitStore(source).listVisitsJson("C1", "2024-05-05 00:00:00", "2024-05-05 23:59:59", kNow));
    EXPECT_EQ(target.listVisitors("C1", std::nullopt, "%"), VisitStore(source).listVisitors("C1", std::nullopt, "%"));
    EXPECT_EQ(target.listCompanies("C2", "%"), VisitStore(source).listCompanies("C2", "%"));
    EXPECT_EQ(target.readVariable("C1", "Duroraz", "card_group"), "7");
    EXPECT_EQ(target.latestVersion("Duroraz"), VisitStore(source).latestVersion("Duroraz"));
    EXPECT_EQ(target.addVisit("C1", Visit("2024-06-01 09:00:00", "2024-06-01 10:00:00"), kNow)["id_visita"], 31);
    EXPECT_EQ(target.addCompany("C1", "Delta")["id"], 3);
    EXPECT_EQ(target.addVisitor("C1", "Acme", "Laura", "", kNow)["id"], 3);

    const std::string after = target.listVisitsJson("C1", "", std::nullopt, kNow);
    try {
        target.copyFrom(source);
        ADD_FAILURE() << "copied into a database that holds data";
    } catch (const ServiceError& e) {
        EXPECT_NE(std::string(e.what()).find("already holds data"), std::string::npos) << e.what();
    }
    EXPECT_EQ(target.listVisitsJson("C1", "", std::nullopt, kNow), after);
}

// A restart of the database server (here a fast shutdown) leaves the store's connections dead:
// the next reads and writes connect again rather than fail, and what was committed is there.
TEST(VisitStorePostgres, ServesAgainAfterTheServerRestarts)
{
    PgTestCluster cluster; // of its own: the shared one serves other tests meanwhile
    PgTestDatabase pg(cluster.socketDir());
    VisitStore store(pg.uri());
    const std::string from = "2024-05-06 00:00:00", to = "2024-05-06 23:59:59";
    // Several connections in the pool, all of them idle when the server goes.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] { store.addVisit("C1", Visit("2024-05-06 09:00:00", "2024-05-06 10:00:00"), kNow); });
    for (auto& t : threads)
        t.join();
    const std::string before = store.listVisitsJson("C1", from, to, kNow);
    cluster.restart();
    EXPECT_EQ(store.listVisitsJson("C1", from, to, kNow), before);
    cluster.restart();
    EXPECT_EQ(store.addVisit("C1", Visit("2024-05-06 11:00:00", "2024-05-06 12:00:00"), kNow)["id_visita"], 5);
    EXPECT_EQ(store.listCompanies("C1", "%"), Json::array());
    EXPECT_EQ(Ids(store.listVisitsJson("C1", from, to, kNow)), (std::set<long long>{1, 2, 3, 4, 5}));
}
