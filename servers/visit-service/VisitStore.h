#pragma once
// SQLite storage of the visit and application service: visits, companies, visitors, remote
// variables and the latest-version table. Every client identifier's records are kept apart.
// Safe to call from many threads: each call borrows a connection from a small pool, and every
// change runs in one transaction (all or nothing).

#include <nlohmann/json.hpp>

#include <array>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace storedb {
class Backend;
class Connection;
enum class Isolation;
} // namespace storedb

using Json = nlohmann::ordered_json;

// A refusal the caller can act on: "status" and "message" of the reply envelope, and the HTTP
// status of the reply (200 for refusals of well-formed requests, 5xx for storage failures).
class ServiceError : public std::runtime_error {
public:
    ServiceError(std::string status, const std::string& message, int httpStatus = 200)
        : std::runtime_error(message), m_status(std::move(status)), m_httpStatus(httpStatus)
    {
    }
    const std::string& status() const { return m_status; }
    int httpStatus() const { return m_httpStatus; }

private:
    std::string m_status;
    int m_httpStatus;
};

// Members of a visit that a client may set; absent ones keep their stored value on update.
struct VisitFields {
    std::optional<long long> idVisitant;
    std::optional<std::string> nomVisitant, dniVisitant, empresaVisitant, descripcio;
    std::optional<std::string> dataIn, dataOut; // normalised "yyyy-mm-dd hh:nn:ss"
    // Sent without seconds: an update to the same minute keeps the stored seconds, so that
    // 23:59:59 survives a round trip through a client that writes "hh:nn".
    bool dataInMinutesOnly = false, dataOutMinutesOnly = false;
    std::optional<std::string> idVisitat, nomVisitat, idTargeta, nomTargeta;
};

class VisitStore {
public:
    // Opens (and on first start creates) the database: a SQLite file (":memory:" keeps
    // everything in memory for the life of the process) or a PostgreSQL URI
    // ("postgresql://..."), which several instances may share.
    explicit VisitStore(const std::string& db);
    ~VisitStore();
    VisitStore(const VisitStore&) = delete;
    VisitStore& operator=(const VisitStore&) = delete;

    // Visits overlapping [from, to] (to absent: no end), by id ascending, as the JSON text of
    // the "rows" array. Dates normalised. Desks poll the same day over and over, so the text of
    // recent periods is kept until a visit is written (here or by another process) or until
    // `now` changes what is_alive says of one of its visits.
    std::string listVisitsJson(const std::string& client, const std::string& from, const std::optional<std::string>& to,
                               const std::string& now) const;
    // The same text added to the end of out.
    void appendVisitsJson(std::string& out, const std::string& client, const std::string& from,
                          const std::optional<std::string>& to, const std::string& now) const;
    // The statement behind listVisitsJson, in the database's own dialect: ?1 client, ?2 start,
    // ?3 end (withEnd only).
    std::string periodQuery(bool withEnd) const;
    Json addVisit(const std::string& client, const VisitFields& fields, const std::string& now);
    // client empty: the visit is found by its id alone.
    Json updateVisit(long long id, const std::string& client, const VisitFields& fields, const std::string& now);
    void deleteVisit(long long id, const std::string& client);

    Json listCompanies(const std::string& client, const std::string& pattern) const;
    Json addCompany(const std::string& client, const std::string& name);
    void deleteCompany(const std::string& client, const std::string& name);

    // company absent: the visitors of every company of the client.
    Json listVisitors(const std::string& client, const std::optional<std::string>& company,
                      const std::string& pattern) const;
    Json addVisitor(const std::string& client, const std::string& company, const std::string& name, const std::string& dni,
                    const std::string& now);
    void deleteVisitor(const std::string& client, const std::string& company, const std::string& name);
    Json touchVisitor(const std::string& client, const std::string& company, const std::string& name,
                      const std::string& now);

    std::string readVariable(const std::string& client, const std::string& app, const std::string& name) const;
    void writeVariable(const std::string& client, const std::string& app, const std::string& name, const std::string& value,
                       const std::string& now);

    Json latestVersion(const std::string& app) const;
    void setLatestVersion(const std::string& app, const std::string& version, const std::string& description,
                          const std::string& now);
    bool hasLatestVersion(const std::string& app) const;

    // True when the client has neither visits nor companies (demo seeding only fills such a client).
    bool clientIsEmpty(const std::string& client) const;

    // Copies every row of the SQLite database at sqlitePath into this store, which must hold no
    // data yet, ids and all, and reads both back row by row before it commits. Returns one line
    // per table ("visites: 120 rows"); throws, leaving this store as it was, on any difference.
    std::vector<std::string> copyFrom(const std::string& sqlitePath);

private:
    class Lease;
    friend class Lease;
    class VisitsCommit;
    friend class VisitsCommit;

    // What each pooled connection holds: the connection, and the commit count it last saw.
    struct Pooled {
        std::unique_ptr<storedb::Connection> connection;
        long long seenCount = -1;
    };
    // A free connection (waiting for one when all are in use).
    Pooled* acquire() const;
    void release(Pooled* p) const;
    // Runs body(connection) in one writing transaction, again from the start when the database
    // asks for it (a serialization failure); visits: the transaction writes visits.
    template <class Body>
    auto write(storedb::Isolation isolation, bool visits, Body&& body);
    // Runs body(lease) on a pooled connection, on another when that one was lost.
    template <class Body>
    auto read(Body&& body) const;
    void appendVisitsJsonOnce(std::string& out, const std::string& client, const std::string& from,
                              const std::optional<std::string>& to, const std::string& now) const;
    void forgetRowsLocked() const;

    std::unique_ptr<storedb::Backend> m_db;
    size_t m_maxConnections;
    std::array<std::string, 2> m_periodSql; // without and with an end
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_freed;
    mutable std::vector<Pooled*> m_idle;
    mutable std::list<Pooled> m_all;
    mutable size_t m_opening = 0;

    // Rows text of recent periods. Text is kept only when m_generation was the same before its
    // query started and when it is stored, and served only while m_generation is still that and
    // no visit is being committed; every commit of a visit bumps it, under m_rowsMutex.
    struct Rows {
        std::shared_ptr<const std::string> text;
        // is_alive (end >= now) reads the same for every visit of the text while
        // lastEnded < now <= nextEnd: no visit ended in between.
        std::string lastEnded;
        std::optional<std::string> nextEnd;
        unsigned long long generation = 0;
        std::list<std::string>::iterator use;
    };
    mutable std::mutex m_rowsMutex;
    mutable std::unordered_map<std::string, Rows> m_rows;
    mutable std::list<std::string> m_rowsUse; // keys, the most recently used first
    mutable size_t m_rowsBytes = 0;
    mutable unsigned long long m_generation = 0;
    mutable int m_committing = 0;
    // The commit count last seen, when the database keeps one for the whole store.
    mutable long long m_seenCount = -1;
};

// Date and time handling shared by the store and the HTTP layer.
namespace VisitTime {
// Accepts "yyyy-mm-dd", "yyyy-mm-dd hh:nn", "yyyy-mm-dd hh:nn:ss", with "T" in place of the blank,
// an optional fraction and an optional "Z" (taken as the local calendar time, no conversion).
// A date without time gets endOfDay ? 23:59:59 : 00:00:00. Empty optional when malformed.
std::optional<std::string> Normalise(const std::string& text, bool endOfDay = false);
// True when the text carried seconds (so an update may keep stored seconds otherwise).
bool HasSeconds(const std::string& text);
// The server's local time, "yyyy-mm-dd hh:nn:ss".
std::string Now();
// Local date plus days, "yyyy-mm-dd".
std::string Day(int offsetDays);
} // namespace VisitTime
