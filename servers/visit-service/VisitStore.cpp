#include "VisitStore.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

// Bumped when the schema changes; older databases are upgraded in VisitStore's constructor.
constexpr int kSchemaVersion = 2;

const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS visites (
  id_visita        INTEGER PRIMARY KEY AUTOINCREMENT,
  id_license       TEXT NOT NULL,
  id_visitant      INTEGER NOT NULL DEFAULT 0,
  nom_visitant     TEXT NOT NULL DEFAULT '',
  dni_visitant     TEXT NOT NULL DEFAULT '',
  empresa_visitant TEXT NOT NULL DEFAULT '',
  descripcio       TEXT NOT NULL DEFAULT '',
  data_in          TEXT NOT NULL,
  data_out         TEXT NOT NULL,
  id_visitat       TEXT NOT NULL DEFAULT '',
  nom_visitat      TEXT NOT NULL DEFAULT '',
  id_targeta       TEXT NOT NULL DEFAULT '',
  nom_targeta      TEXT NOT NULL DEFAULT '',
  created_at       TEXT NOT NULL,
  updated_at       TEXT NOT NULL
);
-- A period's visits are found by their start, between the period's end and its start less the
-- client's longest visit, so that neither the visits before nor those after the period are read.
CREATE INDEX IF NOT EXISTS visites_by_start ON visites (id_license, data_in, data_out);
-- The longest visit of each client, in whole seconds rounded up; it only grows (a shortened or
-- deleted visit leaves it as it was, which still finds every visit). A date that does not read
-- counts as endless, which leaves the lower bound open.
CREATE TABLE IF NOT EXISTS visit_spans (
  id_license TEXT PRIMARY KEY,
  longest    INTEGER NOT NULL
);
CREATE TRIGGER IF NOT EXISTS visites_span_insert AFTER INSERT ON visites BEGIN
  INSERT INTO visit_spans (id_license, longest)
    VALUES (NEW.id_license, COALESCE(CAST((julianday(NEW.data_out) - julianday(NEW.data_in)) * 86400 AS INTEGER) + 1, -1))
  ON CONFLICT (id_license) DO UPDATE SET longest =
    CASE WHEN longest < 0 OR excluded.longest < 0 THEN -1 ELSE max(longest, excluded.longest) END;
END;
CREATE TRIGGER IF NOT EXISTS visites_span_update AFTER UPDATE OF id_license, data_in, data_out ON visites BEGIN
  INSERT INTO visit_spans (id_license, longest)
    VALUES (NEW.id_license, COALESCE(CAST((julianday(NEW.data_out) - julianday(NEW.data_in)) * 86400 AS INTEGER) + 1, -1))
  ON CONFLICT (id_license) DO UPDATE SET longest =
    CASE WHEN longest < 0 OR excluded.longest < 0 THEN -1 ELSE max(longest, excluded.longest) END;
END;
CREATE TABLE IF NOT EXISTS empreses (
  id         INTEGER PRIMARY KEY AUTOINCREMENT,
  id_license TEXT NOT NULL,
  empresa    TEXT NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE (id_license, empresa)
);
CREATE TABLE IF NOT EXISTS visitants (
  id         INTEGER PRIMARY KEY AUTOINCREMENT,
  id_empresa INTEGER NOT NULL REFERENCES empreses (id) ON DELETE RESTRICT,
  nom        TEXT NOT NULL,
  dni        TEXT NOT NULL DEFAULT '',
  data_alta  TEXT NOT NULL,
  UNIQUE (id_empresa, nom)
);
CREATE TABLE IF NOT EXISTS variables (
  id_license TEXT NOT NULL,
  aplicacio  TEXT NOT NULL,
  variable   TEXT NOT NULL,
  valor      TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (id_license, aplicacio, variable)
);
CREATE TABLE IF NOT EXISTS ultima_versio (
  aplicacio     TEXT PRIMARY KEY,
  version       TEXT NOT NULL,
  actualitzacio TEXT NOT NULL DEFAULT '',
  updated_at    TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
);
)sql";

[[noreturn]] void Fail(sqlite3* db, const std::string& what)
{
    throw ServiceError("DB_ERROR", what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"), 500);
}

void Exec(sqlite3* db, const char* sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        const std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw ServiceError("DB_ERROR", std::string("database error: ") + msg, 500);
    }
}

// One prepared statement; values are always bound, never spliced into the SQL text.
class Stmt {
public:
    Stmt(sqlite3* db, const char* sql) : m_db(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            Fail(db, "database error");
    }
    // A statement prepared once and kept by its connection: reset for its next use, not finalized.
    explicit Stmt(sqlite3* db, sqlite3_stmt* kept) : m_db(db), m_stmt(kept), m_kept(true) {}
    ~Stmt()
    {
        if (m_kept) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        } else {
            sqlite3_finalize(m_stmt);
        }
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& bind(int i, const std::string& v)
    {
        check(sqlite3_bind_text(m_stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Stmt& bind(int i, long long v)
    {
        check(sqlite3_bind_int64(m_stmt, i, v));
        return *this;
    }
    Stmt& bindNull(int i)
    {
        check(sqlite3_bind_null(m_stmt, i));
        return *this;
    }
    // True while a row is available.
    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        Fail(m_db, "database error");
    }
    std::string text(int col) const
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(m_stmt, col))) : std::string();
    }
    // Valid until the next step.
    std::string_view view(int col) const
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
        return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(m_stmt, col))) : std::string_view();
    }
    long long integer(int col) const { return sqlite3_column_int64(m_stmt, col); }
    int changes() const { return sqlite3_changes(m_db); }
    long long lastId() const { return sqlite3_last_insert_rowid(m_db); }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            Fail(m_db, "database error");
    }
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_kept = false;
};

// BEGIN IMMEDIATE takes the write lock at once, so a transaction never fails half-way on a lock;
// leaving the scope without commit() rolls everything back.
class Transaction {
public:
    explicit Transaction(sqlite3* db) : m_db(db) { Exec(db, "BEGIN IMMEDIATE"); }
    ~Transaction()
    {
        if (!m_done)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit()
    {
        Exec(m_db, "COMMIT");
        m_done = true;
    }

private:
    sqlite3* m_db;
    bool m_done = false;
};

const char* const kVisitColumns =
    "id_visita, id_visitant, nom_visitant, dni_visitant, empresa_visitant, descripcio, data_in, data_out, "
    "id_visitat, nom_visitat, id_targeta, nom_targeta";

// A visit is alive until its end has passed (server local time).
Json VisitRow(const Stmt& s, const std::string& now)
{
    Json row;
    row["id_visita"] = s.integer(0);
    row["id_visitant"] = s.integer(1);
    row["nom_visitant"] = s.text(2);
    row["dni_visitant"] = s.text(3);
    row["empresa_visitant"] = s.text(4);
    row["descripcio"] = s.text(5);
    row["data_in"] = s.text(6);
    row["data_out"] = s.text(7);
    row["id_visitat"] = s.text(8);
    row["nom_visitat"] = s.text(9);
    row["id_targeta"] = s.text(10);
    row["nom_targeta"] = s.text(11);
    row["is_alive"] = s.text(7) >= now;
    return row;
}

Json ReadVisit(sqlite3* db, long long id, const std::string& now)
{
    Stmt s(db, (std::string("SELECT ") + kVisitColumns + " FROM visites WHERE id_visita = ?").c_str());
    s.bind(1, id);
    if (!s.step())
        throw ServiceError("NOT_FOUND", "visit " + std::to_string(id) + " not found");
    return VisitRow(s, now);
}

std::optional<long long> CompanyId(sqlite3* db, const std::string& client, const std::string& name)
{
    Stmt s(db, "SELECT id FROM empreses WHERE id_license = ? AND empresa = ?");
    s.bind(1, client).bind(2, name);
    if (s.step())
        return s.integer(0);
    return std::nullopt;
}

long long InsertCompany(sqlite3* db, const std::string& client, const std::string& name, const std::string& now)
{
    Stmt s(db, "INSERT INTO empreses (id_license, empresa, created_at) VALUES (?, ?, ?)");
    s.bind(1, client).bind(2, name).bind(3, now);
    s.step();
    return s.lastId();
}

Json VisitorRow(const Stmt& s)
{
    Json row;
    row["id"] = s.integer(0);
    row["nom"] = s.text(1);
    row["dni"] = s.text(2);
    row["empresa"] = s.text(3);
    row["data_alta"] = s.text(4);
    return row;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Length of the well-formed UTF-8 sequence at text[i] (RFC 3629: no overlongs, no surrogates,
// nothing past U+10FFFF), 0 when it is not one.
size_t Utf8SequenceAt(std::string_view text, size_t i)
{
    const auto b = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const auto cont = [&](size_t k) { return i + k < text.size() && (b(k) & 0xC0) == 0x80; };
    const unsigned char c = b(0);
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2) || (c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) > 0x9F))
            return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3) || (c == 0xF0 && b(1) < 0x90) || (c == 0xF4 && b(1) > 0x8F))
            return 0;
        return 4;
    }
    return 0;
}

// ASCII that goes into a JSON string as it is.
constexpr std::array<bool, 256> kPlainJson = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c)
        plain[static_cast<size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

// A JSON string literal, UTF-8 kept as it is. Text that is not UTF-8 (an administrator's own SQL
// may have stored it) goes through the JSON library, which replaces what does not read.
void AppendJsonString(std::string& out, std::string_view text)
{
    const size_t start = out.size();
    out += '"';
    for (size_t i = 0; i < text.size(); ++i) {
        // Plain characters go out a run at a time.
        size_t run = i;
        while (run < text.size() && kPlainJson[static_cast<unsigned char>(text[run])])
            ++run;
        if (run > i) {
            out.append(text.data() + i, run - i);
            i = run - 1;
            continue;
        }
        const char c = text[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            const size_t n = Utf8SequenceAt(text, i);
            if (n == 0) {
                out.resize(start);
                out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
                return;
            }
            out.append(text.data() + i, n);
            i += n - 1;
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                out += buf;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

} // namespace

// Borrowed connection, given back on scope exit.
class VisitStore::Lease {
public:
    explicit Lease(const VisitStore& store) : m_store(store), m_db(store.acquire(m_connection)) {}
    ~Lease() { m_store.release(m_db); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    sqlite3* get() const { return m_db; }
    // What this connection keeps; only the thread holding the lease touches it.
    Connection& connection() const { return *m_connection; }

private:
    const VisitStore& m_store;
    Connection* m_connection = nullptr;
    sqlite3* m_db;
};

VisitStore::VisitStore(const std::string& path)
    : m_path(path), m_memory(path == ":memory:" || path.empty()), m_maxConnections(m_memory ? 1 : 16)
{
    sqlite3* db = open();
    m_all.push_back(db);
    m_idle.push_back(db);
    if (!m_memory) {
        // WAL lets readers go on while one writer commits; the mode is kept in the file.
        Stmt wal(db, "PRAGMA journal_mode = WAL");
        if (!wal.step() || wal.text(0) != "wal")
            throw ServiceError("DB_ERROR", "cannot switch " + path + " to WAL mode", 500);
    }
    Transaction tx(db);
    Exec(db, kSchema);
    int version = 0;
    {
        Stmt s(db, "SELECT max(version) FROM schema_version");
        if (s.step())
            version = static_cast<int>(s.integer(0));
    }
    if (version > kSchemaVersion)
        throw ServiceError("DB_ERROR", path + " was made by a newer visit-service (schema " + std::to_string(version) + ")",
                           500);
    if (version < 2) {
        // Schema 1 found periods by their end only; its visits get their spans here.
        Exec(db, "DROP INDEX IF EXISTS visites_by_period");
        Exec(db, "DELETE FROM visit_spans");
        Exec(db, "INSERT INTO visit_spans (id_license, longest)"
                 " SELECT id_license, CASE WHEN min(COALESCE(s, -1)) < 0 THEN -1 ELSE max(s) END FROM"
                 " (SELECT id_license, CAST((julianday(data_out) - julianday(data_in)) * 86400 AS INTEGER) + 1 AS s"
                 "  FROM visites) GROUP BY id_license");
    }
    if (version < kSchemaVersion) {
        Stmt s(db, "INSERT INTO schema_version (version) VALUES (?)");
        s.bind(1, static_cast<long long>(kSchemaVersion));
        s.step();
    }
    tx.commit();
}

VisitStore::~VisitStore()
{
    for (auto& [db, c] : m_connections) {
        for (sqlite3_stmt* s : c.period)
            sqlite3_finalize(s);
        sqlite3_finalize(c.dataVersion);
    }
    for (sqlite3* db : m_all)
        sqlite3_close_v2(db);
}

sqlite3_stmt* VisitStore::periodStatement(sqlite3* db, Connection& c, bool withEnd) const
{
    // Preparing the period query cost a sixth of a day's "/visites" under load; each connection
    // keeps its two forms.
    sqlite3_stmt*& slot = c.period[withEnd ? 1 : 0];
    if (!slot &&
        sqlite3_prepare_v3(db, PeriodQuery(withEnd).c_str(), -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr) != SQLITE_OK)
        Fail(db, "database error");
    return slot;
}

bool VisitStore::othersCommitted(sqlite3* db, Connection& c) const
{
    if (!c.dataVersion &&
        sqlite3_prepare_v3(db, "PRAGMA data_version", -1, SQLITE_PREPARE_PERSISTENT, &c.dataVersion, nullptr) != SQLITE_OK)
        Fail(db, "database error");
    Stmt s(db, c.dataVersion);
    if (!s.step())
        Fail(db, "database error");
    const long long version = s.integer(0);
    // A connection's first look counts as a change: it cannot tell what came before it.
    const bool changed = version != c.seenDataVersion;
    c.seenDataVersion = version;
    return changed;
}

void VisitStore::forgetRowsLocked() const
{
    ++m_generation;
    m_rows.clear();
    m_rowsUse.clear();
    m_rowsBytes = 0;
}

// Around the commit of a change to the visits: no kept rows text is served while it is under
// way, and none from before it afterwards.
class VisitStore::VisitsCommit {
public:
    explicit VisitsCommit(const VisitStore& store) : m_store(store)
    {
        std::lock_guard lock(m_store.m_rowsMutex);
        ++m_store.m_committing;
    }
    ~VisitsCommit()
    {
        std::lock_guard lock(m_store.m_rowsMutex);
        --m_store.m_committing;
        m_store.forgetRowsLocked();
    }
    VisitsCommit(const VisitsCommit&) = delete;
    VisitsCommit& operator=(const VisitsCommit&) = delete;

private:
    const VisitStore& m_store;
};

namespace {

// The database holds visitors' names and D.N.I. numbers: a new one is made owner-only whatever
// the umask, and SQLite gives its journal and WAL files the mode of the database.
void CreateOwnerOnly(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return; // there already, or not creatable: SQLite opens it or says why not
    ::fchmod(fd, 0600);
    ::close(fd);
}

} // namespace

sqlite3* VisitStore::open() const
{
    if (!m_memory)
        CreateOwnerOnly(m_path);
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(m_memory ? ":memory:" : m_path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        const std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close_v2(db);
        throw ServiceError("DB_ERROR", "cannot open " + m_path + ": " + msg, 500);
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_extended_result_codes(db, 1);
    try {
        Exec(db, "PRAGMA foreign_keys = ON");
        Exec(db, "PRAGMA synchronous = NORMAL");
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    return db;
}

sqlite3* VisitStore::acquire(Connection*& state) const
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_idle.empty()) {
            sqlite3* db = m_idle.back();
            m_idle.pop_back();
            state = &m_connections[db];
            return db;
        }
        if (m_all.size() < m_maxConnections) {
            m_all.push_back(nullptr); // reserve the slot while opening outside the lock
            lock.unlock();
            sqlite3* db = nullptr;
            try {
                db = open();
            } catch (...) {
                lock.lock();
                m_all.erase(std::find(m_all.begin(), m_all.end(), nullptr));
                m_freed.notify_one();
                throw;
            }
            lock.lock();
            *std::find(m_all.begin(), m_all.end(), nullptr) = db;
            state = &m_connections[db];
            return db;
        }
        m_freed.wait(lock);
    }
}

void VisitStore::release(sqlite3* db) const
{
    {
        std::lock_guard lock(m_mutex);
        m_idle.push_back(db);
    }
    m_freed.notify_one();
}

// ---- visits

std::string VisitStore::PeriodQuery(bool withEnd)
{
    // Bounds on data_in at both ends: the period's end, and its start less the client's longest
    // visit (no bound when that is unknown). data_out >= start then drops the few that ended before.
    // Rows come in the index's order; appendVisitsJson puts them in id order, which sorting whole
    // rows in the database cost a quarter of the query.
    return std::string("SELECT ") + kVisitColumns +
           " FROM visites WHERE id_license = ?1"
           " AND data_in >= COALESCE((SELECT CASE WHEN longest < 0 THEN '' ELSE datetime(?2, '-' || longest || ' seconds') "
           "END"
           " FROM visit_spans WHERE id_license = ?1), '')" +
           (withEnd ? " AND data_in <= ?3" : "") + " AND data_out >= ?2";
}

std::string VisitStore::listVisitsJson(const std::string& client, const std::string& from,
                                       const std::optional<std::string>& to, const std::string& now) const
{
    std::string out;
    appendVisitsJson(out, client, from, to, now);
    return out;
}

namespace {

// Rows text kept per period: a busy day is tens of kilobytes; a report's whole year is not kept.
constexpr size_t kMaxKeptRowsBytes = 512 * 1024;
constexpr size_t kMaxKeptBytes = 8 * 1024 * 1024;

std::string RowsKey(const std::string& client, const std::string& from, const std::optional<std::string>& to)
{
    // The client's length first: an identifier may hold any character.
    std::string key = std::to_string(client.size());
    key += ':';
    key += client;
    key += from;
    key += to ? '\1' : '\0';
    key += to.value_or("");
    return key;
}

} // namespace

void VisitStore::appendVisitsJson(std::string& out, const std::string& client, const std::string& from,
                                  const std::optional<std::string>& to, const std::string& now) const
{
    Lease db(*this);
    Connection& c = db.connection();
    const std::string key = RowsKey(client, from, to);
    // Read before the query starts: text read from the database is kept only if no commit of a
    // visit came in between.
    unsigned long long generation = 0;
    std::shared_ptr<const std::string> kept;
    {
        std::lock_guard lock(m_rowsMutex);
        generation = m_generation;
        const auto it = m_rows.find(key);
        if (it != m_rows.end() && m_committing == 0 && it->second.generation == generation && it->second.lastEnded < now &&
            (!it->second.nextEnd || now <= *it->second.nextEnd)) {
            kept = it->second.text;
            m_rowsUse.splice(m_rowsUse.begin(), m_rowsUse, it->second.use);
        }
    }
    // Commits of other processes (or of connections that did not go through this store) are seen
    // only by the database itself.
    if (othersCommitted(db.get(), c)) {
        std::lock_guard lock(m_rowsMutex);
        forgetRowsLocked();
        kept.reset();
    }
    if (kept) {
        // Room for the envelope's end too: growing the reply afterwards would copy it again.
        out.reserve(out.size() + kept->size() + 16);
        out += *kept;
        return;
    }

    Stmt s(db.get(), periodStatement(db.get(), c, to.has_value()));
    s.bind(1, client).bind(2, from);
    if (to)
        s.bind(3, *to);
    // Written straight to text: a list of thousands of visits as a JSON tree costs many times
    // its size in memory.
    const size_t start = out.size();
    out.reserve(out.size() + 64 * 1024);
    out += '[';
    struct Placed {
        long long id;
        size_t begin, end;
    };
    std::vector<Placed> placed;
    bool ordered = true;
    std::string lastEnded;
    std::optional<std::string> nextEnd;
    while (s.step()) {
        const long long id = s.integer(0);
        if (!placed.empty()) {
            out += ',';
            ordered = ordered && placed.back().id < id;
        }
        const size_t begin = out.size();
        out += "{\"id_visita\":";
        out += std::to_string(id);
        out += ",\"id_visitant\":";
        out += std::to_string(s.integer(1));
        static constexpr std::string_view members[] = {
            ",\"nom_visitant\":", ",\"dni_visitant\":", ",\"empresa_visitant\":", ",\"descripcio\":", ",\"data_in\":",
            ",\"data_out\":",     ",\"id_visitat\":",   ",\"nom_visitat\":",      ",\"id_targeta\":", ",\"nom_targeta\":"};
        for (int i = 0; i < 10; ++i) {
            out += members[i];
            AppendJsonString(out, s.view(2 + i));
        }
        const std::string_view end = s.view(7);
        const bool alive = end >= now;
        out += ",\"is_alive\":";
        out += alive ? "true" : "false";
        out += '}';
        placed.push_back({id, begin, out.size()});
        if (alive && (!nextEnd || end < *nextEnd))
            nextEnd = std::string(end);
        if (!alive && end > lastEnded)
            lastEnded = std::string(end);
    }
    if (!ordered) {
        std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.id < b.id; });
        std::string sorted;
        sorted.reserve(out.size() - start);
        sorted += '[';
        for (size_t i = 0; i < placed.size(); ++i) {
            if (i)
                sorted += ',';
            sorted.append(out, placed[i].begin, placed[i].end - placed[i].begin);
        }
        out.resize(start);
        out += sorted;
    }
    out += ']';

    const size_t bytes = out.size() - start;
    if (bytes > kMaxKeptRowsBytes)
        return;
    auto text = std::make_shared<const std::string>(out, start);
    std::lock_guard lock(m_rowsMutex);
    if (m_generation != generation)
        return; // a visit was committed meanwhile: this text may already be old
    if (const auto it = m_rows.find(key); it != m_rows.end()) {
        m_rowsBytes -= it->second.text->size();
        m_rowsUse.erase(it->second.use);
        m_rows.erase(it);
    }
    while (!m_rowsUse.empty() && m_rowsBytes + bytes > kMaxKeptBytes) {
        const auto oldest = m_rows.find(m_rowsUse.back());
        m_rowsBytes -= oldest->second.text->size();
        m_rows.erase(oldest);
        m_rowsUse.pop_back();
    }
    m_rowsUse.push_front(key);
    m_rows[key] = Rows{std::move(text), std::move(lastEnded), std::move(nextEnd), generation, m_rowsUse.begin()};
    m_rowsBytes += bytes;
}

Json VisitStore::addVisit(const std::string& client, const VisitFields& f, const std::string& now)
{
    Lease db(*this);
    Transaction tx(db.get());
    Stmt s(db.get(),
           "INSERT INTO visites (id_license, id_visitant, nom_visitant, dni_visitant, empresa_visitant, descripcio,"
           " data_in, data_out, id_visitat, nom_visitat, id_targeta, nom_targeta, created_at, updated_at)"
           " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, client)
        .bind(2, f.idVisitant.value_or(0))
        .bind(3, f.nomVisitant.value_or(""))
        .bind(4, f.dniVisitant.value_or(""))
        .bind(5, f.empresaVisitant.value_or(""))
        .bind(6, f.descripcio.value_or(""))
        .bind(7, f.dataIn.value())
        .bind(8, f.dataOut.value())
        .bind(9, f.idVisitat.value_or(""))
        .bind(10, f.nomVisitat.value_or(""))
        .bind(11, f.idTargeta.value_or(""))
        .bind(12, f.nomTargeta.value_or(""))
        .bind(13, now)
        .bind(14, now);
    s.step();
    Json row = ReadVisit(db.get(), s.lastId(), now);
    {
        VisitsCommit change(*this);
        tx.commit();
    }
    return row;
}

Json VisitStore::updateVisit(long long id, const std::string& client, const VisitFields& f, const std::string& now)
{
    Lease db(*this);
    Transaction tx(db.get());
    std::string oldIn, oldOut;
    {
        Stmt s(db.get(), "SELECT data_in, data_out FROM visites WHERE id_visita = ? AND (? = '' OR id_license = ?)");
        s.bind(1, id).bind(2, client).bind(3, client);
        if (!s.step())
            throw ServiceError("NOT_FOUND", "visit " + std::to_string(id) + " not found");
        oldIn = s.text(0);
        oldOut = s.text(1);
    }
    const auto keepSeconds = [](const std::optional<std::string>& v, bool minutesOnly, const std::string& old) {
        if (!v)
            return old;
        if (minutesOnly && old.compare(0, 16, *v, 0, 16) == 0)
            return old;
        return *v;
    };
    const std::string in = keepSeconds(f.dataIn, f.dataInMinutesOnly, oldIn);
    const std::string out = keepSeconds(f.dataOut, f.dataOutMinutesOnly, oldOut);
    if (out < in)
        throw ServiceError("INVALID_PERIOD", "data_out " + out + " is before data_in " + in);

    // COALESCE keeps every member the request left out.
    Stmt s(db.get(), "UPDATE visites SET id_visitant = COALESCE(?, id_visitant), nom_visitant = COALESCE(?, nom_visitant),"
                     " dni_visitant = COALESCE(?, dni_visitant), empresa_visitant = COALESCE(?, empresa_visitant),"
                     " descripcio = COALESCE(?, descripcio), data_in = ?, data_out = ?,"
                     " id_visitat = COALESCE(?, id_visitat), nom_visitat = COALESCE(?, nom_visitat),"
                     " id_targeta = COALESCE(?, id_targeta), nom_targeta = COALESCE(?, nom_targeta), updated_at = ?"
                     " WHERE id_visita = ?");
    const auto bindOpt = [&s](int i, const std::optional<std::string>& v) {
        if (v)
            s.bind(i, *v);
        else
            s.bindNull(i);
    };
    if (f.idVisitant)
        s.bind(1, *f.idVisitant);
    else
        s.bindNull(1);
    bindOpt(2, f.nomVisitant);
    bindOpt(3, f.dniVisitant);
    bindOpt(4, f.empresaVisitant);
    bindOpt(5, f.descripcio);
    s.bind(6, in).bind(7, out);
    bindOpt(8, f.idVisitat);
    bindOpt(9, f.nomVisitat);
    bindOpt(10, f.idTargeta);
    bindOpt(11, f.nomTargeta);
    s.bind(12, now).bind(13, id);
    s.step();
    Json row = ReadVisit(db.get(), id, now);
    {
        VisitsCommit change(*this);
        tx.commit();
    }
    return row;
}

void VisitStore::deleteVisit(long long id, const std::string& client)
{
    Lease db(*this);
    Transaction tx(db.get());
    Stmt s(db.get(), "DELETE FROM visites WHERE id_visita = ? AND (? = '' OR id_license = ?)");
    s.bind(1, id).bind(2, client).bind(3, client);
    s.step();
    if (s.changes() == 0)
        throw ServiceError("NOT_FOUND", "visit " + std::to_string(id) + " not found");
    {
        VisitsCommit change(*this);
        tx.commit();
    }
}

// ---- companies and visitors

Json VisitStore::listCompanies(const std::string& client, const std::string& pattern) const
{
    Lease db(*this);
    Stmt s(db.get(), "SELECT id, empresa FROM empreses WHERE id_license = ? AND empresa LIKE ? ESCAPE '\\'"
                     " ORDER BY empresa COLLATE NOCASE, id");
    s.bind(1, client).bind(2, pattern);
    Json rows = Json::array();
    while (s.step()) {
        Json row;
        row["id"] = s.integer(0);
        row["empresa"] = s.text(1);
        rows.push_back(std::move(row));
    }
    return rows;
}

Json VisitStore::addCompany(const std::string& client, const std::string& name)
{
    Lease db(*this);
    Transaction tx(db.get());
    if (CompanyId(db.get(), client, name))
        throw ServiceError("DUPLICATE", "company " + Quoted(name) + " already exists");
    const long long id = InsertCompany(db.get(), client, name, VisitTime::Now());
    tx.commit();
    Json row;
    row["id"] = id;
    row["empresa"] = name;
    return row;
}

void VisitStore::deleteCompany(const std::string& client, const std::string& name)
{
    Lease db(*this);
    Transaction tx(db.get());
    const auto id = CompanyId(db.get(), client, name);
    if (!id)
        throw ServiceError("NOT_FOUND", "company " + Quoted(name) + " not found");
    long long visitors = 0;
    {
        Stmt s(db.get(), "SELECT count(*) FROM visitants WHERE id_empresa = ?");
        s.bind(1, *id);
        if (s.step())
            visitors = s.integer(0);
    }
    // Deleting by name with no confirmation must not take the company's visitors with it.
    if (visitors > 0)
        throw ServiceError("IN_USE", "company " + Quoted(name) + " still has " + std::to_string(visitors) +
                                         " visitor(s); delete them first");
    Stmt s(db.get(), "DELETE FROM empreses WHERE id = ?");
    s.bind(1, *id);
    s.step();
    tx.commit();
}

Json VisitStore::listVisitors(const std::string& client, const std::optional<std::string>& company,
                              const std::string& pattern) const
{
    Lease db(*this);
    Stmt s(db.get(), "SELECT v.id, v.nom, v.dni, e.empresa, v.data_alta FROM visitants v"
                     " JOIN empreses e ON e.id = v.id_empresa"
                     " WHERE e.id_license = ? AND (? IS NULL OR e.empresa = ?)"
                     // A returning visitor is found by name or by identity document.
                     " AND (v.nom LIKE ?4 ESCAPE '\\' OR v.dni LIKE ?4 ESCAPE '\\')"
                     " ORDER BY v.nom COLLATE NOCASE, v.id");
    s.bind(1, client);
    if (company)
        s.bind(2, *company).bind(3, *company);
    else
        s.bindNull(2).bindNull(3);
    s.bind(4, pattern);
    Json rows = Json::array();
    while (s.step())
        rows.push_back(VisitorRow(s));
    return rows;
}

Json VisitStore::addVisitor(const std::string& client, const std::string& company, const std::string& name,
                            const std::string& dni, const std::string& now)
{
    Lease db(*this);
    Transaction tx(db.get());
    // The desk names the company by the text of its editor; a company not yet in the catalogue is
    // added with its first visitor.
    long long companyId = 0;
    if (const auto id = CompanyId(db.get(), client, company))
        companyId = *id;
    else
        companyId = InsertCompany(db.get(), client, company, now);
    {
        Stmt s(db.get(), "SELECT 1 FROM visitants WHERE id_empresa = ? AND nom = ?");
        s.bind(1, companyId).bind(2, name);
        if (s.step())
            throw ServiceError("DUPLICATE", "visitor " + Quoted(name) + " of " + Quoted(company) + " already exists");
    }
    Stmt s(db.get(), "INSERT INTO visitants (id_empresa, nom, dni, data_alta) VALUES (?, ?, ?, ?)");
    s.bind(1, companyId).bind(2, name).bind(3, dni).bind(4, now);
    s.step();
    const long long id = s.lastId();
    tx.commit();
    Json row;
    row["id"] = id;
    row["nom"] = name;
    row["dni"] = dni;
    row["empresa"] = company;
    row["data_alta"] = now;
    return row;
}

void VisitStore::deleteVisitor(const std::string& client, const std::string& company, const std::string& name)
{
    Lease db(*this);
    Transaction tx(db.get());
    Stmt s(db.get(), "DELETE FROM visitants WHERE nom = ? AND id_empresa ="
                     " (SELECT id FROM empreses WHERE id_license = ? AND empresa = ?)");
    s.bind(1, name).bind(2, client).bind(3, company);
    s.step();
    if (s.changes() == 0)
        throw ServiceError("NOT_FOUND", "visitor " + Quoted(name) + " of " + Quoted(company) + " not found");
    tx.commit();
}

Json VisitStore::touchVisitor(const std::string& client, const std::string& company, const std::string& name,
                              const std::string& now)
{
    Lease db(*this);
    Transaction tx(db.get());
    {
        Stmt s(db.get(), "UPDATE visitants SET data_alta = ? WHERE nom = ? AND id_empresa ="
                         " (SELECT id FROM empreses WHERE id_license = ? AND empresa = ?)");
        s.bind(1, now).bind(2, name).bind(3, client).bind(4, company);
        s.step();
        if (s.changes() == 0)
            throw ServiceError("NOT_FOUND", "visitor " + Quoted(name) + " of " + Quoted(company) + " not found");
    }
    Stmt s(db.get(), "SELECT v.id, v.nom, v.dni, e.empresa, v.data_alta FROM visitants v"
                     " JOIN empreses e ON e.id = v.id_empresa"
                     " WHERE e.id_license = ? AND e.empresa = ? AND v.nom = ?");
    s.bind(1, client).bind(2, company).bind(3, name);
    Json row = s.step() ? VisitorRow(s) : Json::object();
    tx.commit();
    return row;
}

// ---- application service

std::string VisitStore::readVariable(const std::string& client, const std::string& app, const std::string& name) const
{
    Lease db(*this);
    Stmt s(db.get(), "SELECT valor FROM variables WHERE id_license = ? AND aplicacio = ? AND variable = ?");
    s.bind(1, client).bind(2, app).bind(3, name);
    if (!s.step())
        throw ServiceError("NOT_FOUND", "variable " + Quoted(name) + " of " + Quoted(app) + " not found");
    return s.text(0);
}

void VisitStore::writeVariable(const std::string& client, const std::string& app, const std::string& name,
                               const std::string& value, const std::string& now)
{
    Lease db(*this);
    Transaction tx(db.get());
    Stmt s(db.get(), "INSERT INTO variables (id_license, aplicacio, variable, valor, updated_at) VALUES (?, ?, ?, ?, ?)"
                     " ON CONFLICT (id_license, aplicacio, variable) DO UPDATE SET valor = excluded.valor,"
                     " updated_at = excluded.updated_at");
    s.bind(1, client).bind(2, app).bind(3, name).bind(4, value).bind(5, now);
    s.step();
    tx.commit();
}

Json VisitStore::latestVersion(const std::string& app) const
{
    Lease db(*this);
    Stmt s(db.get(), "SELECT aplicacio, version, actualitzacio, updated_at FROM ultima_versio WHERE aplicacio = ?");
    s.bind(1, app);
    if (!s.step())
        throw ServiceError("NOT_FOUND", "no version is registered for " + Quoted(app));
    Json row;
    row["aplicacio"] = s.text(0);
    row["version"] = s.text(1);
    row["actualitzacio"] = s.text(2);
    row["updated_at"] = s.text(3);
    return row;
}

void VisitStore::setLatestVersion(const std::string& app, const std::string& version, const std::string& description,
                                  const std::string& now)
{
    Lease db(*this);
    Transaction tx(db.get());
    Stmt s(db.get(), "INSERT INTO ultima_versio (aplicacio, version, actualitzacio, updated_at) VALUES (?, ?, ?, ?)"
                     " ON CONFLICT (aplicacio) DO UPDATE SET version = excluded.version,"
                     " actualitzacio = excluded.actualitzacio, updated_at = excluded.updated_at");
    s.bind(1, app).bind(2, version).bind(3, description).bind(4, now);
    s.step();
    tx.commit();
}

bool VisitStore::hasLatestVersion(const std::string& app) const
{
    Lease db(*this);
    Stmt s(db.get(), "SELECT 1 FROM ultima_versio WHERE aplicacio = ?");
    s.bind(1, app);
    return s.step();
}

bool VisitStore::clientIsEmpty(const std::string& client) const
{
    Lease db(*this);
    Stmt s(db.get(), "SELECT (SELECT count(*) FROM visites WHERE id_license = ?) +"
                     " (SELECT count(*) FROM empreses WHERE id_license = ?)");
    s.bind(1, client).bind(2, client);
    return s.step() && s.integer(0) == 0;
}

// ---- time

namespace VisitTime {

namespace {

bool Digits(const std::string& t, size_t pos, size_t n, int& out)
{
    if (pos + n > t.size())
        return false;
    out = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (t[i] < '0' || t[i] > '9')
            return false;
        out = out * 10 + (t[i] - '0');
    }
    return true;
}

int DaysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

std::string Format(const std::tm& tm, const char* fmt)
{
    char buf[32];
    std::strftime(buf, sizeof buf, fmt, &tm);
    return buf;
}

} // namespace

std::optional<std::string> Normalise(const std::string& t, bool endOfDay)
{
    int y = 0, mo = 0, d = 0, h = endOfDay ? 23 : 0, mi = endOfDay ? 59 : 0, s = endOfDay ? 59 : 0;
    if (!Digits(t, 0, 4, y) || t.size() < 10 || t[4] != '-' || !Digits(t, 5, 2, mo) || t[7] != '-' || !Digits(t, 8, 2, d))
        return std::nullopt;
    size_t pos = 10;
    if (pos < t.size() && (t[pos] == ' ' || t[pos] == 'T')) {
        if (!Digits(t, pos + 1, 2, h) || pos + 3 >= t.size() || t[pos + 3] != ':' || !Digits(t, pos + 4, 2, mi))
            return std::nullopt;
        pos += 6;
        s = 0;
        if (pos < t.size() && t[pos] == ':') {
            if (!Digits(t, pos + 1, 2, s))
                return std::nullopt;
            pos += 3;
            if (pos < t.size() && t[pos] == '.') {
                ++pos;
                const size_t start = pos;
                while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9')
                    ++pos;
                if (pos == start)
                    return std::nullopt;
            }
        }
        if (pos < t.size() && t[pos] == 'Z')
            ++pos;
    }
    if (pos != t.size())
        return std::nullopt;
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo) || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    // "yyyy-mm-dd hh:nn:ss", written by hand: snprintf cost 4 % of a kept day's "/visites".
    std::string out = "0000-00-00 00:00:00";
    const auto put = [&out](size_t at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            out[at + static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
    };
    put(0, y, 4);
    put(5, mo, 2);
    put(8, d, 2);
    put(11, h, 2);
    put(14, mi, 2);
    put(17, s, 2);
    return out;
}

bool HasSeconds(const std::string& t) { return t.size() >= 19 && t[16] == ':'; }

std::string Now()
{
    // localtime_r takes a lock of the whole process; the threads of one busy second each keep
    // their answer for it.
    thread_local std::time_t second = -1;
    thread_local std::string text;
    const std::time_t now = std::time(nullptr);
    if (now != second) {
        std::tm tm{};
        localtime_r(&now, &tm);
        text = Format(tm, "%Y-%m-%d %H:%M:%S");
        second = now;
    }
    return text;
}

std::string Day(int offsetDays)
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    tm.tm_mday += offsetDays;
    tm.tm_hour = 12; // away from daylight-saving edges
    tm.tm_isdst = -1;
    std::mktime(&tm);
    return Format(tm, "%Y-%m-%d");
}

} // namespace VisitTime
