// The visit service's store on its own: which visits a period finds, and how it finds them.

#include "VisitStore.h"
#include "vsvc_ServerProcess.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <functional>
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
    const auto plan = Plan(file, VisitStore::PeriodQuery(true));
    ASSERT_FALSE(plan.empty());
    EXPECT_EQ(plan.front(), "SEARCH visites USING INDEX visites_by_start (id_license=? AND data_in>? AND data_in<?)");
    // Without an end the period reaches every later visit; the start is still bounded below.
    EXPECT_EQ(Plan(file, VisitStore::PeriodQuery(false)).front(),
              "SEARCH visites USING INDEX visites_by_start (id_license=? AND data_in>?)");
}

TEST(VisitStorePeriod, FindsEveryVisitThatOverlapsThePeriod)
{
    VsvcTempDir dir;
    VisitStore store(dir.file("visits.db"));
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
TEST(VisitStorePeriod, DatabaseOfTheFirstSchemaIsUpgraded)
{
    VsvcTempDir dir;
    const std::string file = dir.file("old.db");
    {
        VisitStore store(file);
        store.addVisit("C1", Visit("2024-01-01 08:00:00", "2024-12-31 18:00:00"), kNow);
        store.addVisit("C1", Visit("2024-05-06 09:00:00", "2024-05-06 10:00:00"), kNow);
    }
    Exec(file, "DROP TABLE visit_spans; DROP INDEX visites_by_start;"
               " CREATE INDEX visites_by_period ON visites (id_license, data_out, data_in);"
               " DELETE FROM schema_version; INSERT INTO schema_version VALUES (1);");
    VisitStore store(file);
    EXPECT_EQ(Ids(store.listVisitsJson("C1", "2024-05-06 00:00:00", "2024-05-06 23:59:59", kNow)),
              (std::set<long long>{1, 2}));
    const auto plan = Plan(file, VisitStore::PeriodQuery(true));
    ASSERT_FALSE(plan.empty());
    EXPECT_EQ(plan.front(), "SEARCH visites USING INDEX visites_by_start (id_license=? AND data_in>? AND data_in<?)");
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
    const Json rows = Json::parse(store.listVisitsJson("C1", "2024-05-06 00:00:00", "2024-05-06 23:59:59", kNow));
    ASSERT_EQ(rows.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string expected = Json::parse(Json(texts[i]).dump(-1, ' ', false, Json::error_handler_t::replace));
        EXPECT_EQ(rows[i]["descripcio"], expected);
    }
}

// The rows come in id order whatever order the period's index holds them in.
TEST(VisitStoreList, RowsComeInIdOrder)
{
    VsvcTempDir dir;
    VisitStore store(dir.file("visits.db"));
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
TEST(VisitStoreList, AKeptPeriodFollowsEveryChangeAndTheClock)
{
    VsvcTempDir dir;
    const std::string file = dir.file("visits.db");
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
        {"another connection's write",
         [&] { Exec(file, "UPDATE visites SET nom_visitant = 'by hand' WHERE id_visita = 2"); }},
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
TEST(VisitStoreList, ListingsWhileWritingNeverGoBack)
{
    VsvcTempDir dir;
    VisitStore store(dir.file("visits.db"));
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
