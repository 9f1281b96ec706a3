// SQLite under VisitStore: one file (or memory), WAL, a pool of connections in the store.

#include "StoreDb.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>

namespace storedb {

namespace {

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

class SqliteStatement final : public Statement {
public:
    // utf8: the database's text is UTF-8 (the encoding of every database made here).
    SqliteStatement(sqlite3* db, const std::string& sql, bool persistent, bool utf8 = false) : m_db(db), m_utf8(utf8)
    {
        if (sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), persistent ? SQLITE_PREPARE_PERSISTENT : 0,
                               &m_stmt, nullptr) != SQLITE_OK)
            Fail(db, "database error");
    }
    ~SqliteStatement() override { sqlite3_finalize(m_stmt); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    void bind(int i, std::string_view v) override
    {
        check(sqlite3_bind_text(m_stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    }
    void bind(int i, long long v) override { check(sqlite3_bind_int64(m_stmt, i, v)); }
    void bindNull(int i) override { check(sqlite3_bind_null(m_stmt, i)); }
    bool step() override
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        Fail(m_db, "database error");
    }
    std::string_view view(int col) const override
    {
        // Text read as a blob is the stored UTF-8 bytes in place; as text it is first copied to
        // be NUL-terminated. The column's value is looked up once for both its bytes and their
        // length (the connection is used by one thread at a time). Values that are neither text
        // nor a blob (numbers an administrator stored) are converted either way.
        if (m_utf8) {
            sqlite3_value* v = sqlite3_column_value(m_stmt, col);
            const auto* p = static_cast<const char*>(sqlite3_value_blob(v));
            return p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string_view();
        }
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
        return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(m_stmt, col))) : std::string_view();
    }
    long long integer(int col) const override { return sqlite3_column_int64(m_stmt, col); }
    long long changes() const override { return sqlite3_changes(m_db); }
    void reset() override
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            Fail(m_db, "database error");
    }
    sqlite3* m_db;
    bool m_utf8;
    sqlite3_stmt* m_stmt = nullptr;
};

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

class SqliteConnection final : public Connection {
public:
    SqliteConnection(const std::string& path, bool memory, bool readOnly)
    {
        if (!memory && !readOnly)
            CreateOwnerOnly(path);
        const int flags =
            (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(memory ? ":memory:" : path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
            const std::string msg = m_db ? sqlite3_errmsg(m_db) : "out of memory";
            sqlite3_close_v2(m_db);
            throw ServiceError("DB_ERROR", "cannot open " + path + ": " + msg, 500);
        }
        sqlite3_busy_timeout(m_db, 5000);
        sqlite3_extended_result_codes(m_db, 1);
        try {
            Exec(m_db, "PRAGMA foreign_keys = ON");
            if (!readOnly)
                Exec(m_db, "PRAGMA synchronous = NORMAL");
        } catch (...) {
            sqlite3_close_v2(m_db);
            throw;
        }
    }
    ~SqliteConnection() override
    {
        for (auto& s : m_kept)
            s.reset();
        m_dataVersion.reset();
        sqlite3_close_v2(m_db);
    }
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    std::unique_ptr<Statement> prepare(const std::string& sql) override
    {
        return std::make_unique<SqliteStatement>(m_db, sql, false, utf8());
    }
    Statement& kept(int slot, const std::string& sql) override
    {
        // Preparing the period query cost a sixth of a day's "/visites" under load.
        auto& s = m_kept.at(static_cast<size_t>(slot));
        if (!s)
            s = std::make_unique<SqliteStatement>(m_db, sql, true, utf8());
        return *s;
    }
    void exec(const std::string& sql) override { Exec(m_db, sql.c_str()); }
    // BEGIN IMMEDIATE takes the write lock at once, so a transaction never fails half-way on a lock.
    void begin(Isolation) override { Exec(m_db, "BEGIN IMMEDIATE"); }
    void commit() override { Exec(m_db, "COMMIT"); }
    void rollback() noexcept override { sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr); }
    long long commitCount() override
    {
        if (!m_dataVersion)
            m_dataVersion = std::make_unique<SqliteStatement>(m_db, "PRAGMA data_version", true);
        m_dataVersion->reset();
        if (!m_dataVersion->step())
            Fail(m_db, "database error");
        const long long version = m_dataVersion->integer(0);
        m_dataVersion->reset();
        return version;
    }
    bool usable() const override { return true; }
    sqlite3* handle() const { return m_db; }

private:
    // Asked once a connection, when its first statement is made (the encoding of a new database
    // is settled by then too).
    bool utf8()
    {
        if (!m_encodingKnown) {
            SqliteStatement encoding(m_db, "PRAGMA encoding", false);
            m_isUtf8 = encoding.step() && encoding.view(0) == "UTF-8";
            m_encodingKnown = true;
        }
        return m_isUtf8;
    }

    sqlite3* m_db = nullptr;
    bool m_encodingKnown = false, m_isUtf8 = false;
    std::array<std::unique_ptr<SqliteStatement>, 4> m_kept;
    std::unique_ptr<SqliteStatement> m_dataVersion;
};

// SQLite counts every allocation of the process under one mutex (for sqlite3_memory_used(), which
// nothing here reads): with 8 threads each reading a day, that mutex was where they waited, and a
// request took three times as long as one alone. Settable only before SQLite's first use in the
// process; later it is refused and changes nothing.
void CountNoAllocations()
{
    static const int once = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    static_cast<void>(once);
}

class SqliteBackend final : public Backend {
public:
    SqliteBackend(std::string path, bool readOnly)
        : m_path(std::move(path)), m_memory(m_path == ":memory:" || m_path.empty()), m_readOnly(readOnly)
    {
        CountNoAllocations();
    }
    std::unique_ptr<Connection> connect() const override
    {
        return std::make_unique<SqliteConnection>(m_path, m_memory, m_readOnly);
    }
    // A memory database lives in its one connection.
    size_t maxConnections() const override { return m_memory ? 1 : 16; }
    bool countPerConnection() const override { return true; }
    void setUp(Connection& c) const override
    {
        if (m_memory || m_readOnly)
            return;
        // WAL lets readers go on while one writer commits; the mode is kept in the file.
        auto wal = c.prepare("PRAGMA journal_mode = WAL");
        if (!wal->step() || wal->view(0) != "wal")
            throw ServiceError("DB_ERROR", "cannot switch " + m_path + " to WAL mode", 500);
    }
    void createSchema(Connection& c) const override { c.exec(kSchema); }
    std::string periodQuery(bool withEnd) const override
    {
        // Bounds on data_in at both ends: the period's end, and its start less the client's longest
        // visit (no bound when that is unknown). data_out >= start then drops the few that ended
        // before. Rows come in the index's order; the store puts them in id order, which sorting
        // whole rows in the database cost a quarter of the query.
        return std::string("SELECT ") + kVisitColumns +
               " FROM visites WHERE id_license = ?1"
               " AND data_in >= COALESCE((SELECT CASE WHEN longest < 0 THEN '' ELSE datetime(?2, '-' || longest || "
               "' seconds') END"
               " FROM visit_spans WHERE id_license = ?1), '')" +
               (withEnd ? " AND data_in <= ?3" : "") + " AND data_out >= ?2";
    }
    std::string like(const std::string& column, const std::string& placeholder) const override
    {
        return column + " LIKE " + placeholder + " ESCAPE '\\'";
    }
    std::string caseless(const std::string& column) const override { return column + " COLLATE NOCASE"; }
    std::string forUpdate() const override { return ""; }
    std::string spanSeconds(const std::string& in, const std::string& out) const override
    {
        return "CAST((julianday(" + out + ") - julianday(" + in + ")) * 86400 AS INTEGER) + 1";
    }
    void continueIds(Connection& c, const std::string& table, const std::string&, long long highest) const override
    {
        if (highest <= 0)
            return;
        auto del = c.prepare("DELETE FROM sqlite_sequence WHERE name = ?");
        del->bind(1, table);
        del->step();
        auto ins = c.prepare("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)");
        ins->bind(1, table);
        ins->bind(2, highest);
        ins->step();
    }
    std::string name() const override { return m_path; }

private:
    std::string m_path;
    bool m_memory;
    bool m_readOnly;
};

} // namespace

std::unique_ptr<Backend> OpenSqliteReadOnly(const std::string& path) { return std::make_unique<SqliteBackend>(path, true); }

std::unique_ptr<Backend> OpenPostgres(const std::string& uri);

bool IsPostgresUri(const std::string& db) { return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0; }

std::unique_ptr<Backend> Open(const std::string& db)
{
    if (IsPostgresUri(db))
        return OpenPostgres(db);
    return std::make_unique<SqliteBackend>(db, false);
}

} // namespace storedb
