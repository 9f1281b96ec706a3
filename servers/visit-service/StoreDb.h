#pragma once
// The database under VisitStore: SQLite or PostgreSQL behind one small interface, so that every
// rule of the store is written once, in VisitStore.cpp. Statements are written with "?"
// placeholders; the PostgreSQL side numbers them. What the two SQL dialects spell differently
// (case-blind LIKE and order, row locks, the span of a visit, the period query) the back end
// spells.

#include "VisitStore.h"

#include <memory>
#include <string>
#include <string_view>

namespace storedb {

inline constexpr const char* kVisitColumns =
    "id_visita, id_visitant, nom_visitant, dni_visitant, empresa_visitant, descripcio, data_in, data_out, "
    "id_visitat, nom_visitat, id_targeta, nom_targeta";

// A failure after which the whole transaction is worth running again (a serialization failure
// or a deadlock); when it escapes the retries it reads as the database error it is.
class Retry : public ServiceError {
public:
    explicit Retry(const std::string& message) : ServiceError("DB_ERROR", message, 500) {}
};

// The connection to the database server was lost (a restart, a broken network).
class Lost : public ServiceError {
public:
    explicit Lost(const std::string& message) : ServiceError("DB_ERROR", message, 500) {}
};

class Statement {
public:
    virtual ~Statement() = default;
    // Values are always bound, never spliced into the SQL text. Indices count from 1.
    virtual void bind(int i, std::string_view v) = 0;
    virtual void bind(int i, long long v) = 0;
    virtual void bindNull(int i) = 0;
    // Runs the statement on the first call; true while a row is available.
    virtual bool step() = 0;
    // Valid until the next step.
    virtual std::string_view view(int col) const = 0;
    virtual long long integer(int col) const = 0;
    // Rows written by the statement.
    virtual long long changes() const = 0;
    // Ready to be bound and run again (statements a connection keeps).
    virtual void reset() = 0;
};

// How a writing transaction is isolated. SQLite takes its one write lock at BEGIN for both.
// PostgreSQL runs the visits' writes in READ COMMITTED, with the row an update reads locked
// (ForUpdate), and the catalogue's check-then-insert writes in SERIALIZABLE, retried on
// serialization failures.
enum class Isolation { Visits, Catalogue };

class Connection {
public:
    virtual ~Connection() = default;
    virtual std::unique_ptr<Statement> prepare(const std::string& sql) = 0;
    // Prepared once and kept by the connection; slot names it.
    virtual Statement& kept(int slot, const std::string& sql) = 0;
    virtual void exec(const std::string& sql) = 0;
    virtual void begin(Isolation isolation) = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;
    // A count that changes whenever visits are committed by others: SQLite's data version of
    // this connection (other connections and processes), PostgreSQL's generation of the visits
    // table (every instance on the database, and anyone's own SQL).
    virtual long long commitCount() = 0;
    // False once the connection to the server is lost: it is closed, not given back.
    virtual bool usable() const = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual std::unique_ptr<Connection> connect() const = 0;
    virtual size_t maxConnections() const = 0;
    // commitCount() compares per connection (SQLite) or is one count for the store (PostgreSQL).
    virtual bool countPerConnection() const = 0;
    // Settings kept in the database itself, before its first transaction.
    virtual void setUp(Connection& c) const = 0;
    // Creates what is missing of the current schema, inside a begun transaction.
    virtual void createSchema(Connection& c) const = 0;
    // The statement of a period's visits: ?1 client, ?2 start, ?3 end (withEnd only).
    virtual std::string periodQuery(bool withEnd) const = 0;
    // column LIKE the pattern bound at placeholder, ASCII letters in either case, "\" escaping.
    virtual std::string like(const std::string& column, const std::string& placeholder = "?") const = 0;
    // An ORDER BY term: column with ASCII letters in either case, otherwise byte by byte.
    virtual std::string caseless(const std::string& column) const = 0;
    // Appended to a SELECT whose rows the transaction goes on to update.
    virtual std::string forUpdate() const = 0;
    // Whole seconds from a visit's start to its end rounded up, NULL when a date does not read.
    virtual std::string spanSeconds(const std::string& in, const std::string& out) const = 0;
    // After rows were copied in with their ids: the next id given out follows highest.
    virtual void continueIds(Connection& c, const std::string& table, const std::string& column,
                             long long highest) const = 0;
    // Names the database in messages: a SQLite path, never a PostgreSQL URI (it may hold a password).
    virtual std::string name() const = 0;
};

// db: a SQLite path (":memory:" keeps nothing) or a PostgreSQL URI.
std::unique_ptr<Backend> Open(const std::string& db);
bool IsPostgresUri(const std::string& db);
// True when the URI carries a password (in its user part or as a parameter).
bool UriHoldsPassword(const std::string& uri);
// A SQLite database opened read-only, to copy from.
std::unique_ptr<Backend> OpenSqliteReadOnly(const std::string& path);

} // namespace storedb
