#include "VisitStore.h"

#include "StoreDb.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

using storedb::Isolation;

namespace {

// Bumped when the schema changes; older databases are upgraded in VisitStore's constructor.
constexpr int kSchemaVersion = 2;

// One statement of a connection; values are always bound, never spliced into the SQL text.
class Stmt {
public:
    Stmt(storedb::Connection& c, const std::string& sql) : m_owned(c.prepare(sql)), m_s(*m_owned) {}
    // A statement the connection keeps: made ready again for its next use, not finalized.
    explicit Stmt(storedb::Statement& kept) : m_s(kept) {}
    ~Stmt()
    {
        if (!m_owned)
            m_s.reset();
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& bind(int i, const std::string& v)
    {
        m_s.bind(i, v);
        return *this;
    }
    Stmt& bind(int i, long long v)
    {
        m_s.bind(i, v);
        return *this;
    }
    Stmt& bindNull(int i)
    {
        m_s.bindNull(i);
        return *this;
    }
    // True while a row is available.
    bool step() { return m_s.step(); }
    std::string text(int col) const { return std::string(m_s.view(col)); }
    // Valid until the next step.
    std::string_view view(int col) const { return m_s.view(col); }
    long long integer(int col) const { return m_s.integer(col); }
    long long changes() const { return m_s.changes(); }
    // Ready to be bound and run again.
    void reset() { m_s.reset(); }

private:
    std::unique_ptr<storedb::Statement> m_owned;
    storedb::Statement& m_s;
};

// Leaving the scope without commit() rolls everything back.
class Transaction {
public:
    Transaction(storedb::Connection& c, Isolation isolation) : m_c(c) { c.begin(isolation); }
    ~Transaction()
    {
        if (!m_done)
            m_c.rollback();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit()
    {
        m_done = true; // a failed COMMIT ends the transaction too
        m_c.commit();
    }

private:
    storedb::Connection& m_c;
    bool m_done = false;
};

using storedb::kVisitColumns;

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
    // Comparing text gives time order because both sides have the same fixed form. The end itself
    // still counts: a visit ending at 10:00:00 is alive at 10:00:00 and over at 10:00:01.
    row["is_alive"] = s.text(7) >= now;
    return row;
}

Json ReadVisit(storedb::Connection& db, long long id, const std::string& now)
{
    Stmt s(db, std::string("SELECT ") + kVisitColumns + " FROM visites WHERE id_visita = ?");
    s.bind(1, id);
    if (!s.step())
        throw ServiceError("NOT_FOUND", "visit " + std::to_string(id) + " not found");
    return VisitRow(s, now);
}

std::optional<long long> CompanyId(storedb::Connection& db, const std::string& client, const std::string& name)
{
    Stmt s(db, "SELECT id FROM empreses WHERE id_license = ? AND empresa = ?");
    s.bind(1, client).bind(2, name);
    if (s.step())
        return s.integer(0);
    return std::nullopt;
}

long long InsertCompany(storedb::Connection& db, const std::string& client, const std::string& name, const std::string& now)
{
    Stmt s(db, "INSERT INTO empreses (id_license, empresa, created_at) VALUES (?, ?, ?) RETURNING id");
    s.bind(1, client).bind(2, name).bind(3, now);
    if (!s.step())
        throw ServiceError("DB_ERROR", "database error: no id for the new company", 500);
    return s.integer(0);
}

// Expects the columns in the order id, nom, dni, empresa, data_alta, as listVisitors and
// touchVisitor select them.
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

// A pattern that ends in the escape character matches nothing (SQLite's reading; PostgreSQL
// refuses such a pattern).
bool EndsInLoneEscape(const std::string& pattern)
{
    size_t n = 0;
    while (n < pattern.size() && pattern[pattern.size() - 1 - n] == '\\')
        ++n;
    return n % 2 == 1;
}

// For message text only: quotes inside s are not escaped.
std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Length of the well-formed UTF-8 sequence at text[i] (RFC 3629: no overlongs, no surrogates,
// nothing past U+10FFFF), 0 when it is not one.
size_t Utf8SequenceAt(std::string_view text, size_t i)
{
    // b reads without a bounds check, so cont has to succeed for an offset before b looks at it;
    // the conditions below rely on their left-to-right order for that.
    const auto b = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const auto cont = [&](size_t k) { return i + k < text.size() && (b(k) & 0xC0) == 0x80; };
    const unsigned char c = b(0);
    // C0 and C1 are left out because they could only start an overlong form of an ASCII character.
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        // After E0 a second byte below A0 would be overlong; after ED one above 9F would be a
        // surrogate, for example ED A0 80 for U+D800.
        if (!cont(1) || !cont(2) || (c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) > 0x9F))
            return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        // After F0 a second byte below 90 would be overlong; after F4 one above 8F would lie past
        // U+10FFFF.
        if (!cont(1) || !cont(2) || !cont(3) || (c == 0xF0 && b(1) < 0x90) || (c == 0xF4 && b(1) > 0x8F))
            return 0;
        return 4;
    }
    // Reached by bytes that cannot start a sequence: stray continuation bytes, C0, C1 and F5 to
    // FF.
    return 0;
}

// ASCII that goes into a JSON string as it is.
constexpr std::array<bool, 256> kPlainJson = [] {
    // Bytes from 0x80 up stay false, which ends a plain run and sends them through the UTF-8
    // check.
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c)
        plain[static_cast<size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

// A JSON string literal, UTF-8 kept as it is. Text that is not UTF-8 (an administrator's own SQL
// may have stored it) goes through the JSON library, which replaces what does not read.
void AppendJsonString(std::string& out, std::string_view text)
{
    // Remembered so that the fallback below can take back just this string and leave what out held
    // before.
    const size_t start = out.size();
    out += '"';
    for (size_t i = 0; i < text.size(); ++i) {
        // Plain characters go out a run at a time.
        size_t run = i;
        while (run < text.size() && kPlainJson[static_cast<unsigned char>(text[run])])
            ++run;
        if (run > i) {
            out.append(text.data() + i, run - i);
            // Stops on the run's last character, because the loop's own ++i makes the final step;
            // the UTF-8 branch below advances by n - 1 for the same reason.
            i = run - 1;
            continue;
        }
        const char c = text[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            const size_t n = Utf8SequenceAt(text, i);
            if (n == 0) {
                // Drops the part already written, opening quote included, since dump writes the
                // whole literal with its own quotes. Passing false keeps the readable non-ASCII
                // characters unescaped.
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

// The text of a period's rows as it is written, through a pointer: room() before each piece
// makes space for what comes next, so that the many small pieces of a row are plain copies.
class RowsBuffer {
public:
    RowsBuffer() : m_data(std::make_unique_for_overwrite<char[]>(kKept)), m_capacity(kKept) {}
    char* data() { return m_data.get(); }
    // w: where writing has got to. Returns where to go on, with at least n bytes free after it.
    char* room(char* w, size_t n)
    {
        const size_t used = static_cast<size_t>(w - m_data.get());
        if (m_capacity - used >= n)
            return w;
        const size_t capacity = std::max(2 * m_capacity, used + n);
        auto data = std::make_unique_for_overwrite<char[]>(capacity);
        std::memcpy(data.get(), m_data.get(), used);
        m_data = std::move(data);
        m_capacity = capacity;
        return m_data.get() + used;
    }
    // Each thread keeps a buffer: a day's rows fit; a report's year is not held on to.
    void release()
    {
        if (m_capacity > kKept) {
            m_data = std::make_unique_for_overwrite<char[]>(kKept);
            m_capacity = kKept;
        }
    }

private:
    static constexpr size_t kKept = 256 * 1024;
    std::unique_ptr<char[]> m_data;
    size_t m_capacity;
};

struct PlacedRow {
    long long id;
    size_t begin, end; // in the buffer
};

// A member's name with what comes before it, padded: copied whole (a fixed size the compiler
// writes inline), and the writer goes on after its own bytes.
struct Member {
    char text[24];
    size_t size;
};

constexpr Member MemberOf(std::string_view name)
{
    Member m{};
    for (size_t i = 0; i < name.size(); ++i)
        m.text[i] = name[i];
    m.size = name.size();
    return m;
}

constexpr std::array<Member, 10> kMembers = {MemberOf(",\"nom_visitant\":"),     MemberOf(",\"dni_visitant\":"),
                                             MemberOf(",\"empresa_visitant\":"), MemberOf(",\"descripcio\":"),
                                             MemberOf(",\"data_in\":"),          MemberOf(",\"data_out\":"),
                                             MemberOf(",\"id_visitat\":"),       MemberOf(",\"nom_visitat\":"),
                                             MemberOf(",\"id_targeta\":"),       MemberOf(",\"nom_targeta\":")};

// Needs room for the whole padded text.
char* Put(char* w, const Member& m)
{
    std::memcpy(w, m.text, sizeof m.text);
    return w + m.size;
}

char* Put(char* w, std::string_view text)
{
    std::memcpy(w, text.data(), text.size());
    return w + text.size();
}

// Eight bytes that all go into a JSON string as they are (ASCII, not a control, quote or
// backslash).
bool PlainWord(const char* p)
{
    constexpr uint64_t ones = 0x0101010101010101ULL, high = 0x8080808080808080ULL;
    uint64_t x;
    std::memcpy(&x, p, sizeof x);
    const auto hasZero = [&](uint64_t v) { return (v - ones) & ~v; };
    const uint64_t below = (x - 0x20 * ones) & ~x;
    return ((below | hasZero(x ^ ('"' * ones)) | hasZero(x ^ ('\\' * ones)) | x) & high) == 0;
}

// What AppendJsonString writes, at w, with room for 6 bytes a character and the quotes made.
char* PutJsonString(RowsBuffer& buffer, char* w, std::string_view text)
{
    char* const quote = w;
    *w++ = '"';
    const char* p = text.data();
    const char* const e = p + text.size();
    while (p < e) {
        const char* run = p;
        while (e - run >= 8 && PlainWord(run))
            run += 8;
        // The last few bytes as one word too, read overlapping the plain ones already looked at.
        if (run < e && e - run < 8 && run - p >= 8 && PlainWord(e - 8))
            run = e;
        while (run < e && kPlainJson[static_cast<unsigned char>(*run)])
            ++run;
        if (run > p) {
            w = Put(w, std::string_view(p, static_cast<size_t>(run - p)));
            p = run;
            continue;
        }
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            const size_t n = Utf8SequenceAt(text, static_cast<size_t>(p - text.data()));
            if (n == 0) {
                std::string whole;
                AppendJsonString(whole, text);
                w = buffer.room(quote, whole.size());
                return Put(w, whole);
            }
            w = Put(w, std::string_view(p, n));
            p += n;
            continue;
        }
        *w++ = '\\';
        switch (c) {
        case '"':
            *w++ = '"';
            break;
        case '\\':
            *w++ = '\\';
            break;
        case '\n':
            *w++ = 'n';
            break;
        case '\r':
            *w++ = 'r';
            break;
        case '\t':
            *w++ = 't';
            break;
        case '\b':
            *w++ = 'b';
            break;
        case '\f':
            *w++ = 'f';
            break;
        default: // the other controls
            static constexpr char hex[] = "0123456789abcdef";
            w = Put(w, "u00");
            *w++ = hex[c >> 4];
            *w++ = hex[c & 15];
        }
        ++p;
    }
    *w++ = '"';
    return w;
}

} // namespace

// Borrowed connection, given back on scope exit (or closed, when the server was lost).
class VisitStore::Lease {
public:
    explicit Lease(const VisitStore& store) : m_store(store), m_pooled(store.acquire()) {}
    ~Lease() { m_store.release(m_pooled); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    storedb::Connection& get() const { return *m_pooled->connection; }
    // What this connection keeps; only the thread holding the lease touches it.
    long long& seenCount() const { return m_pooled->seenCount; }

private:
    const VisitStore& m_store;
    Pooled* m_pooled;
};

VisitStore::VisitStore(const std::string& db)
    : m_db(storedb::Open(db)),
      m_maxConnections(m_db->maxConnections()), m_periodSql{m_db->periodQuery(false), m_db->periodQuery(true)}
{
    Lease lease(*this);
    storedb::Connection& c = lease.get();
    m_db->setUp(c);
    Transaction tx(c, Isolation::Visits);
    m_db->createSchema(c);
    int version = 0;
    {
        Stmt s(c, "SELECT max(version) FROM schema_version");
        if (s.step())
            version = static_cast<int>(s.integer(0));
    }
    if (version > kSchemaVersion)
        throw ServiceError(
            "DB_ERROR", m_db->name() + " was made by a newer visit-service (schema " + std::to_string(version) + ")", 500);
    if (version < 2) {
        // Schema 1 found periods by their end only; its visits get their spans here.
        c.exec("DROP INDEX IF EXISTS visites_by_period");
        c.exec("DELETE FROM visit_spans");
        c.exec("INSERT INTO visit_spans (id_license, longest)"
               " SELECT id_license, CASE WHEN min(COALESCE(s, -1)) < 0 THEN -1 ELSE max(s) END FROM"
               " (SELECT id_license, " +
               m_db->spanSeconds("data_in", "data_out") + " AS s FROM visites) AS spans GROUP BY id_license");
    }
    if (version < kSchemaVersion) {
        Stmt s(c, "INSERT INTO schema_version (version) VALUES (?)");
        s.bind(1, static_cast<long long>(kSchemaVersion));
        s.step();
    }
    tx.commit();
}

VisitStore::~VisitStore() = default;

// The caller holds m_rowsMutex. Raising m_generation matters as much as the clearing: a query
// already running compares it at its end and does not store a text that may be old.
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
        // A count, not a flag: the next writer can get the database lock and arrive here after
        // this commit but before this object's destructor has run.
        ++m_store.m_committing;
    }
    // Runs after a failed commit as well, where forgetting only costs a new read. The count falls
    // and the texts go under one lock, so no reader finds m_committing at 0 with old texts still
    // there.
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

VisitStore::Pooled* VisitStore::acquire() const
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_idle.empty()) {
            Pooled* p = m_idle.back();
            m_idle.pop_back();
            return p;
        }
        if (m_all.size() + m_opening < m_maxConnections) {
            ++m_opening; // the slot is taken while connecting outside the lock
            lock.unlock();
            std::unique_ptr<storedb::Connection> c;
            try {
                c = m_db->connect();
            } catch (...) {
                lock.lock();
                --m_opening;
                m_freed.notify_one();
                throw;
            }
            lock.lock();
            --m_opening;
            m_all.push_back(Pooled{std::move(c), -1});
            return &m_all.back();
        }
        m_freed.wait(lock);
    }
}

void VisitStore::release(Pooled* p) const
{
    {
        std::lock_guard lock(m_mutex);
        if (p->connection->usable()) {
            m_idle.push_back(p);
        } else {
            // The server went away (a restart, a lost network): the idle connections are as
            // likely gone, and the next requests connect anew.
            m_all.remove_if([this, p](const Pooled& q) {
                return &q == p || std::find(m_idle.begin(), m_idle.end(), &q) != m_idle.end();
            });
            m_idle.clear();
        }
    }
    m_freed.notify_one();
}

template <class Body>
auto VisitStore::read(Body&& body) const
{
    // Reads are run again on another connection when theirs was found lost (every idle one
    // after a restart of the server): they change nothing.
    for (size_t attempt = 1;; ++attempt) {
        try {
            Lease lease(*this);
            return body(lease);
        } catch (const storedb::Lost&) {
            if (attempt > m_maxConnections)
                throw;
        }
    }
}

template <class Body>
auto VisitStore::write(Isolation isolation, bool visits, Body&& body)
{
    // A serialization failure says another transaction got there first: running the whole
    // transaction again sees what it wrote (a company now there is a duplicate). A connection
    // found lost at BEGIN wrote nothing either; one lost later may have committed, and the
    // request fails unacknowledged.
    constexpr int kAttempts = 20;
    size_t lost = 0;
    for (int attempt = 1;; ++attempt) {
        try {
            Lease lease(*this);
            std::optional<Transaction> tx;
            try {
                tx.emplace(lease.get(), isolation);
            } catch (const storedb::Lost&) {
                if (++lost > m_maxConnections)
                    throw;
                --attempt;
                continue;
            }
            auto result = body(lease.get());
            if (visits) {
                VisitsCommit change(*this);
                tx->commit();
            } else {
                tx->commit();
            }
            return result;
        } catch (const storedb::Retry&) {
            if (attempt == kAttempts)
                throw;
            // Apart a little longer each time, so that the same two do not meet again at once.
            std::this_thread::sleep_for(std::chrono::microseconds(50 * attempt * attempt));
        }
    }
}

// ---- visits

std::string VisitStore::periodQuery(bool withEnd) const { return m_db->periodQuery(withEnd); }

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
// Limit for all kept texts together; m_rowsBytes counts the texts alone, not their keys or list
// entries.
constexpr size_t kMaxKeptBytes = 8 * 1024 * 1024;

// Client "ab" gives "2:ab", then the start, a marker byte and the end. The marker keeps a period
// without an end apart from one whose end is an empty text.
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
    const size_t size = out.size();
    for (size_t attempt = 1;; ++attempt) {
        try {
            appendVisitsJsonOnce(out, client, from, to, now);
            return;
        } catch (const storedb::Lost&) {
            out.resize(size);
            if (attempt > m_maxConnections)
                throw;
        }
    }
}

void VisitStore::appendVisitsJsonOnce(std::string& out, const std::string& client, const std::string& from,
                                      const std::optional<std::string>& to, const std::string& now) const
{
    Lease db(*this);
    const std::string key = RowsKey(client, from, to);
    // Commits of other processes, instances or connections that did not go through this store
    // are seen only by the database: its count is read before a kept text is looked at. Without
    // a text kept for the period there is nothing to check (on PostgreSQL the count is a round
    // trip): the text this request makes is tagged with the generation read before its query,
    // and the next request to serve it reads the count first.
    bool present = false;
    // Read before the query starts: text read from the database is kept only if no commit of a
    // visit came in between.
    unsigned long long generation = 0;
    {
        std::lock_guard lock(m_rowsMutex);
        present = m_rows.count(key) != 0;
        generation = m_generation;
    }
    std::shared_ptr<const std::string> kept;
    if (present) {
        const long long count = db.get().commitCount();
        std::lock_guard lock(m_rowsMutex);
        long long& seen = m_db->countPerConnection() ? db.seenCount() : m_seenCount;
        // A connection's first look counts as a change: it cannot tell what came before it.
        if (count != seen) {
            forgetRowsLocked();
            seen = count;
        }
        generation = m_generation;
        const auto it = m_rows.find(key);
        if (it != m_rows.end() && m_committing == 0 && it->second.generation == generation && it->second.lastEnded < now &&
            (!it->second.nextEnd || now <= *it->second.nextEnd)) {
            kept = it->second.text;
            m_rowsUse.splice(m_rowsUse.begin(), m_rowsUse, it->second.use);
        }
    }
    if (kept) {
        // Room for the envelope's end too: growing the reply afterwards would copy it again.
        out.reserve(out.size() + kept->size() + 16);
        out += *kept;
        return;
    }

    Stmt s(db.get().kept(to ? 1 : 0, m_periodSql[to ? 1 : 0]));
    s.bind(1, client).bind(2, from);
    if (to)
        s.bind(3, *to);
    // Written straight to text: a list of thousands of visits as a JSON tree costs many times
    // its size in memory. The rows go into this thread's buffer as they come, in the index's
    // order, and then into out once in id order.
    thread_local RowsBuffer buffer;
    thread_local std::vector<PlacedRow> placed;
    placed.clear();
    char* w = buffer.data();
    bool ordered = true;
    std::string lastEnded;
    std::optional<std::string> nextEnd;
    while (s.step()) {
        const long long id = s.integer(0);
        ordered = ordered && (placed.empty() || placed.back().id < id);
        w = buffer.room(w, 64);
        const size_t begin = static_cast<size_t>(w - buffer.data());
        w = Put(w, "{\"id_visita\":");
        w = std::to_chars(w, w + 20, id).ptr;
        w = Put(w, ",\"id_visitant\":");
        w = std::to_chars(w, w + 20, s.integer(1)).ptr;
        std::string_view end;
        for (int i = 0; i < 10; ++i) {
            const std::string_view text = s.view(2 + i);
            if (i == 5)
                end = text;
            w = buffer.room(w, sizeof(Member::text) + 6 * text.size() + 2);
            w = Put(w, kMembers[static_cast<size_t>(i)]);
            w = PutJsonString(buffer, w, text);
        }
        const bool alive = end >= now;
        w = buffer.room(w, 20);
        w = Put(w, alive ? ",\"is_alive\":true}" : ",\"is_alive\":false}");
        placed.push_back({id, begin, static_cast<size_t>(w - buffer.data())});
        if (alive && (!nextEnd || end < *nextEnd))
            nextEnd = std::string(end);
        if (!alive && end > lastEnded)
            lastEnded.assign(end);
    }
    if (!ordered)
        std::sort(placed.begin(), placed.end(), [](const PlacedRow& a, const PlacedRow& b) { return a.id < b.id; });
    const size_t start = out.size();
    const size_t written = static_cast<size_t>(w - buffer.data());
    // Room for the envelope's end too: growing the reply afterwards would copy it again.
    out.reserve(start + written + placed.size() + 16);
    out += '[';
    for (size_t i = 0; i < placed.size(); ++i) {
        if (i)
            out += ',';
        out.append(buffer.data() + placed[i].begin, placed[i].end - placed[i].begin);
    }
    out += ']';
    buffer.release();
    if (placed.capacity() > 4096)
        placed = {};

    const size_t bytes = out.size() - start;
    if (bytes > kMaxKeptRowsBytes)
        return;
    auto text = std::make_shared<const std::string>(out, start);
    // The texts this one pushes out are freed after the lock is let go: every request of a period
    // not kept pushes one out, and the others wait on the lock meanwhile.
    std::vector<std::shared_ptr<const std::string>> dropped;
    std::lock_guard lock(m_rowsMutex);
    if (m_generation != generation)
        return; // a visit was committed meanwhile: this text may already be old
    if (const auto it = m_rows.find(key); it != m_rows.end()) {
        m_rowsBytes -= it->second.text->size();
        m_rowsUse.erase(it->second.use);
        dropped.push_back(std::move(it->second.text));
        m_rows.erase(it);
    }
    while (!m_rowsUse.empty() && m_rowsBytes + bytes > kMaxKeptBytes) {
        const auto oldest = m_rows.find(m_rowsUse.back());
        m_rowsBytes -= oldest->second.text->size();
        dropped.push_back(std::move(oldest->second.text));
        m_rows.erase(oldest);
        m_rowsUse.pop_back();
    }
    m_rowsUse.push_front(key);
    m_rows[key] = Rows{std::move(text), std::move(lastEnded), std::move(nextEnd), generation, m_rowsUse.begin()};
    m_rowsBytes += bytes;
}

Json VisitStore::addVisit(const std::string& client, const VisitFields& f, const std::string& now)
{
    return write(Isolation::Visits, true, [&](storedb::Connection& db) {
        long long id = 0;
        {
            Stmt s(db,
                   "INSERT INTO visites (id_license, id_visitant, nom_visitant, dni_visitant, empresa_visitant, descripcio,"
                   " data_in, data_out, id_visitat, nom_visitat, id_targeta, nom_targeta, created_at, updated_at)"
                   " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id_visita");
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
            if (!s.step())
                throw ServiceError("DB_ERROR", "database error: no id for the new visit", 500);
            id = s.integer(0);
            while (s.step()) {
            }
        }
        return ReadVisit(db, id, now);
    });
}

Json VisitStore::updateVisit(long long id, const std::string& client, const VisitFields& f, const std::string& now)
{
    return write(Isolation::Visits, true, [&](storedb::Connection& db) {
        std::string oldIn, oldOut;
        {
            // Locked as read: a concurrent update of the same visit waits, then reads what this one wrote.
            Stmt s(db, "SELECT data_in, data_out FROM visites WHERE id_visita = ? AND (? = '' OR id_license = ?)" +
                           m_db->forUpdate());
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
        Stmt s(db, "UPDATE visites SET id_visitant = COALESCE(?, id_visitant), nom_visitant = COALESCE(?, nom_visitant),"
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
        return ReadVisit(db, id, now);
    });
}

void VisitStore::deleteVisit(long long id, const std::string& client)
{
    write(Isolation::Visits, true, [&](storedb::Connection& db) {
        Stmt s(db, "DELETE FROM visites WHERE id_visita = ? AND (? = '' OR id_license = ?)");
        s.bind(1, id).bind(2, client).bind(3, client);
        s.step();
        if (s.changes() == 0)
            throw ServiceError("NOT_FOUND", "visit " + std::to_string(id) + " not found");
        return true;
    });
}

// ---- companies and visitors

Json VisitStore::listCompanies(const std::string& client, const std::string& pattern) const
{
    Json rows = Json::array();
    if (EndsInLoneEscape(pattern))
        return rows;
    return read([&](Lease& db) {
        Stmt s(db.get(), "SELECT id, empresa FROM empreses WHERE id_license = ? AND " + m_db->like("empresa") +
                             " ORDER BY " + m_db->caseless("empresa") + ", id");
        s.bind(1, client).bind(2, pattern);
        while (s.step()) {
            Json row;
            row["id"] = s.integer(0);
            row["empresa"] = s.text(1);
            rows.push_back(std::move(row));
        }
        return rows;
    });
}

Json VisitStore::addCompany(const std::string& client, const std::string& name)
{
    return write(Isolation::Catalogue, false, [&](storedb::Connection& db) {
        if (CompanyId(db, client, name))
            throw ServiceError("DUPLICATE", "company " + Quoted(name) + " already exists");
        Json row;
        row["id"] = InsertCompany(db, client, name, VisitTime::Now());
        row["empresa"] = name;
        return row;
    });
}

void VisitStore::deleteCompany(const std::string& client, const std::string& name)
{
    write(Isolation::Catalogue, false, [&](storedb::Connection& db) {
        const auto id = CompanyId(db, client, name);
        if (!id)
            throw ServiceError("NOT_FOUND", "company " + Quoted(name) + " not found");
        long long visitors = 0;
        {
            Stmt s(db, "SELECT count(*) FROM visitants WHERE id_empresa = ?");
            s.bind(1, *id);
            if (s.step())
                visitors = s.integer(0);
        }
        // Deleting by name with no confirmation must not take the company's visitors with it.
        if (visitors > 0)
            throw ServiceError("IN_USE", "company " + Quoted(name) + " still has " + std::to_string(visitors) +
                                             " visitor(s); delete them first");
        Stmt s(db, "DELETE FROM empreses WHERE id = ?");
        s.bind(1, *id);
        s.step();
        return true;
    });
}

Json VisitStore::listVisitors(const std::string& client, const std::optional<std::string>& company,
                              const std::string& pattern) const
{
    Json rows = Json::array();
    if (EndsInLoneEscape(pattern))
        return rows;
    return read([&](Lease& db) {
        Stmt s(db.get(), "SELECT v.id, v.nom, v.dni, e.empresa, v.data_alta FROM visitants v"
                         " JOIN empreses e ON e.id = v.id_empresa"
                         " WHERE e.id_license = ? AND (CAST(? AS TEXT) IS NULL OR e.empresa = ?)"
                         // A returning visitor is found by name or by identity document.
                         " AND (" +
                             m_db->like("v.nom", "?4") + " OR " + m_db->like("v.dni", "?4") + ") ORDER BY " +
                             m_db->caseless("v.nom") + ", v.id");
        s.bind(1, client);
        if (company)
            s.bind(2, *company).bind(3, *company);
        else
            s.bindNull(2).bindNull(3);
        s.bind(4, pattern);
        while (s.step())
            rows.push_back(VisitorRow(s));
        return rows;
    });
}

Json VisitStore::addVisitor(const std::string& client, const std::string& company, const std::string& name,
                            const std::string& dni, const std::string& now)
{
    return write(Isolation::Catalogue, false, [&](storedb::Connection& db) {
        // The desk names the company by the text of its editor; a company not yet in the catalogue
        // is added with its first visitor.
        long long companyId = 0;
        if (const auto id = CompanyId(db, client, company))
            companyId = *id;
        else
            companyId = InsertCompany(db, client, company, now);
        {
            Stmt s(db, "SELECT 1 FROM visitants WHERE id_empresa = ? AND nom = ?");
            s.bind(1, companyId).bind(2, name);
            if (s.step())
                throw ServiceError("DUPLICATE", "visitor " + Quoted(name) + " of " + Quoted(company) + " already exists");
        }
        Stmt s(db, "INSERT INTO visitants (id_empresa, nom, dni, data_alta) VALUES (?, ?, ?, ?) RETURNING id");
        s.bind(1, companyId).bind(2, name).bind(3, dni).bind(4, now);
        if (!s.step())
            throw ServiceError("DB_ERROR", "database error: no id for the new visitor", 500);
        Json row;
        row["id"] = s.integer(0);
        row["nom"] = name;
        row["dni"] = dni;
        row["empresa"] = company;
        row["data_alta"] = now;
        while (s.step()) {
        }
        return row;
    });
}

void VisitStore::deleteVisitor(const std::string& client, const std::string& company, const std::string& name)
{
    write(Isolation::Catalogue, false, [&](storedb::Connection& db) {
        Stmt s(db, "DELETE FROM visitants WHERE nom = ? AND id_empresa ="
                   " (SELECT id FROM empreses WHERE id_license = ? AND empresa = ?)");
        s.bind(1, name).bind(2, client).bind(3, company);
        s.step();
        if (s.changes() == 0)
            throw ServiceError("NOT_FOUND", "visitor " + Quoted(name) + " of " + Quoted(company) + " not found");
        return true;
    });
}

Json VisitStore::touchVisitor(const std::string& client, const std::string& company, const std::string& name,
                              const std::string& now)
{
    return write(Isolation::Catalogue, false, [&](storedb::Connection& db) {
        {
            Stmt s(db, "UPDATE visitants SET data_alta = ? WHERE nom = ? AND id_empresa ="
                       " (SELECT id FROM empreses WHERE id_license = ? AND empresa = ?)");
            s.bind(1, now).bind(2, name).bind(3, client).bind(4, company);
            s.step();
            if (s.changes() == 0)
                throw ServiceError("NOT_FOUND", "visitor " + Quoted(name) + " of " + Quoted(company) + " not found");
        }
        Stmt s(db, "SELECT v.id, v.nom, v.dni, e.empresa, v.data_alta FROM visitants v"
                   " JOIN empreses e ON e.id = v.id_empresa"
                   " WHERE e.id_license = ? AND e.empresa = ? AND v.nom = ?");
        s.bind(1, client).bind(2, company).bind(3, name);
        return s.step() ? VisitorRow(s) : Json::object();
    });
}

// ---- application service

std::string VisitStore::readVariable(const std::string& client, const std::string& app, const std::string& name) const
{
    return read([&](Lease& db) {
        Stmt s(db.get(), "SELECT valor FROM variables WHERE id_license = ? AND aplicacio = ? AND variable = ?");
        s.bind(1, client).bind(2, app).bind(3, name);
        if (!s.step())
            throw ServiceError("NOT_FOUND", "variable " + Quoted(name) + " of " + Quoted(app) + " not found");
        return s.text(0);
    });
}

void VisitStore::writeVariable(const std::string& client, const std::string& app, const std::string& name,
                               const std::string& value, const std::string& now)
{
    write(Isolation::Catalogue, false, [&](storedb::Connection& db) {
        Stmt s(db, "INSERT INTO variables (id_license, aplicacio, variable, valor, updated_at) VALUES (?, ?, ?, ?, ?)"
                   " ON CONFLICT (id_license, aplicacio, variable) DO UPDATE SET valor = excluded.valor,"
                   " updated_at = excluded.updated_at");
        s.bind(1, client).bind(2, app).bind(3, name).bind(4, value).bind(5, now);
        s.step();
        return true;
    });
}

Json VisitStore::latestVersion(const std::string& app) const
{
    return read([&](Lease& db) {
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
    });
}

void VisitStore::setLatestVersion(const std::string& app, const std::string& version, const std::string& description,
                                  const std::string& now)
{
    write(Isolation::Catalogue, false, [&](storedb::Connection& db) {
        Stmt s(db, "INSERT INTO ultima_versio (aplicacio, version, actualitzacio, updated_at) VALUES (?, ?, ?, ?)"
                   " ON CONFLICT (aplicacio) DO UPDATE SET version = excluded.version,"
                   " actualitzacio = excluded.actualitzacio, updated_at = excluded.updated_at");
        s.bind(1, app).bind(2, version).bind(3, description).bind(4, now);
        s.step();
        return true;
    });
}

bool VisitStore::hasLatestVersion(const std::string& app) const
{
    return read([&](Lease& db) {
        Stmt s(db.get(), "SELECT 1 FROM ultima_versio WHERE aplicacio = ?");
        s.bind(1, app);
        return s.step();
    });
}

bool VisitStore::clientIsEmpty(const std::string& client) const
{
    return read([&](Lease& db) {
        Stmt s(db.get(), "SELECT (SELECT count(*) FROM visites WHERE id_license = ?) +"
                         " (SELECT count(*) FROM empreses WHERE id_license = ?)");
        s.bind(1, client).bind(2, client);
        return s.step() && s.integer(0) == 0;
    });
}

// ---- moving a database

namespace {

struct CopiedTable {
    const char* name;
    const char* columns;
    int count; // of columns
    const char* order;
    const char* idColumn; // given out by the database, or nullptr
};

// Parents before children (visitants refer to empreses).
const CopiedTable kCopiedTables[] = {
    {"visites",
     "id_visita, id_license, id_visitant, nom_visitant, dni_visitant, empresa_visitant, descripcio, data_in, data_out,"
     " id_visitat, nom_visitat, id_targeta, nom_targeta, created_at, updated_at",
     15, "id_visita", "id_visita"},
    {"empreses", "id, id_license, empresa, created_at", 4, "id", "id"},
    {"visitants", "id, id_empresa, nom, dni, data_alta", 5, "id", "id"},
    {"variables", "id_license, aplicacio, variable, valor, updated_at", 5, "id_license, aplicacio, variable", nullptr},
    {"ultima_versio", "aplicacio, version, actualitzacio, updated_at", 4, "aplicacio", nullptr},
};

std::string Placeholders(int n)
{
    std::string p;
    for (int i = 0; i < n; ++i)
        p += i ? ", ?" : "?";
    return p;
}

} // namespace

std::vector<std::string> VisitStore::copyFrom(const std::string& sqlitePath)
{
    const auto sourceDb = storedb::OpenSqliteReadOnly(sqlitePath);
    const auto source = sourceDb->connect();
    // One read transaction: the rows copied and the rows compared are the same ones.
    source->exec("BEGIN");
    return write(Isolation::Visits, true, [&](storedb::Connection& db) {
        for (const CopiedTable& t : kCopiedTables) {
            Stmt s(db, std::string("SELECT count(*) FROM ") + t.name);
            if (s.step() && s.integer(0) != 0)
                throw ServiceError("DB_ERROR",
                                   m_db->name() + " already holds data (table " + t.name +
                                       "); copying goes into an empty database only",
                                   500);
        }
        std::vector<std::string> report;
        for (const CopiedTable& t : kCopiedTables) {
            const std::string select = std::string("SELECT ") + t.columns + " FROM " + t.name + " ORDER BY " + t.order;
            long long rows = 0, highestId = 0;
            {
                Stmt in(*source, select);
                Stmt out(db, std::string("INSERT INTO ") + t.name + " (" + t.columns + ") VALUES (" + Placeholders(t.count) +
                                 ")");
                while (in.step()) {
                    out.reset();
                    for (int c = 0; c < t.count; ++c)
                        out.bind(c + 1, in.text(c));
                    out.step();
                    if (t.idColumn)
                        highestId = std::max(highestId, in.integer(0));
                    ++rows;
                }
            }
            if (t.idColumn) {
                // Ids are never given out twice: the next one follows the highest ever given,
                // deleted rows included (SQLite's AUTOINCREMENT keeps it).
                Stmt seq(*source, "SELECT seq FROM sqlite_sequence WHERE name = ?");
                seq.bind(1, std::string(t.name));
                if (seq.step())
                    highestId = std::max(highestId, seq.integer(0));
                m_db->continueIds(db, t.name, t.idColumn, highestId);
            }
            // Row for row, member for member, both read back in the same order.
            Stmt a(*source, select);
            Stmt b(db, select);
            long long compared = 0;
            for (;;) {
                const bool more = a.step();
                if (more != b.step())
                    throw ServiceError("DB_ERROR", std::string("copy of ") + t.name + " differs in its number of rows", 500);
                if (!more)
                    break;
                ++compared;
                for (int c = 0; c < t.count; ++c)
                    if (a.view(c) != b.view(c))
                        throw ServiceError("DB_ERROR",
                                           std::string("copy of ") + t.name + " differs in row " + std::to_string(compared) +
                                               ", column " + std::to_string(c + 1),
                                           500);
            }
            report.push_back(std::string(t.name) + ": " + std::to_string(rows) + " rows copied and compared");
        }
        return report;
    });
}

// ---- time

namespace VisitTime {

namespace {

// Takes exactly n digits, without sign or blanks. Checking the length first lets callers probe
// past the end of t; on failure out may hold a partial number.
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

// m must be 1 to 12, as it indexes the table. By the century rule 1900 has 28 days in February and
// 2000 has 29.
int DaysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// The result must fit in 31 characters; the longer of the two formats used here gives 19.
std::string Format(const std::tm& tm, const char* fmt)
{
    char buf[32];
    std::strftime(buf, sizeof buf, fmt, &tm);
    return buf;
}

} // namespace

// Accepts a date alone or with hours and minutes, then optional seconds, fraction and Z, and
// writes them in one fixed form whose text order is time order. A date alone becomes 00:00:00, or
// 23:59:59 with endOfDay. The fraction is cut off, and the hour stays as written with or without
// Z.
std::optional<std::string> Normalise(const std::string& t, bool endOfDay)
{
    int y = 0, mo = 0, d = 0, h = endOfDay ? 23 : 0, mi = endOfDay ? 59 : 0, s = endOfDay ? 59 : 0;
    // The order matters: the length test stands before t[4] and t[7] are read.
    if (!Digits(t, 0, 4, y) || t.size() < 10 || t[4] != '-' || !Digits(t, 5, 2, mo) || t[7] != '-' || !Digits(t, 8, 2, d))
        return std::nullopt;
    size_t pos = 10;
    if (pos < t.size() && (t[pos] == ' ' || t[pos] == 'T')) {
        if (!Digits(t, pos + 1, 2, h) || pos + 3 >= t.size() || t[pos + 3] != ':' || !Digits(t, pos + 4, 2, mi))
            return std::nullopt;
        pos += 6;
        // Replaces the 59 of endOfDay once a time is given: an end of 18:30 means 18:30:00.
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
                // A point with no digit after it, as in "09:05:07.", is refused.
                if (pos == start)
                    return std::nullopt;
            }
        }
        if (pos < t.size() && t[pos] == 'Z')
            ++pos;
    }
    // Anything left over is refused, an offset such as +02:00 included.
    if (pos != t.size())
        return std::nullopt;
    // The month is checked before DaysInMonth uses it as an index.
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo) || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    // "yyyy-mm-dd hh:nn:ss", written by hand: snprintf cost 4 % of a kept day's "/visites".
    std::string out = "0000-00-00 00:00:00";
    // Fills from the right: 7 in two digits puts '7' at at + 1 and then '0' at at, so leading
    // zeros come by themselves.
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

// In "yyyy-mm-dd hh:nn:ss" the second colon is at index 16; a date alone or a time in minutes is
// too short.
bool HasSeconds(const std::string& t) { return t.size() >= 19 && t[16] == ':'; }

std::string Now()
{
    // localtime_r takes a lock of the whole process; the threads of one busy second each keep
    // their answer for it.
    thread_local std::time_t second = -1;
    // One copy per thread, so it is read and replaced without a lock.
    thread_local std::string text;
    const std::time_t now = std::time(nullptr);
    // Tests for a different second, not a later one, so a clock that was set back is followed too.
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
    // May leave the month's range, below 1 as well; mktime carries it over, so January 31 plus 1
    // becomes February 1.
    tm.tm_mday += offsetDays;
    tm.tm_hour = 12; // away from daylight-saving edges
    // Lets mktime find out whether daylight saving holds on the new day, which may differ from
    // today.
    tm.tm_isdst = -1;
    std::mktime(&tm);
    return Format(tm, "%Y-%m-%d");
}

} // namespace VisitTime
