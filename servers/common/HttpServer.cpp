/*
 * Serves HTTP/1.0 and 1.1 over plain TCP or TLS with Boost.Asio and Beast. The first event loop
 * accepts connections and deals them out in turn to the loops, where each one stays. A session
 * reads a request's head, offers it to the head handler, reads a body if one is due, calls the
 * body handler, writes the reply and then either reads the next head or closes. Lists and counts
 * shared by the loops are guarded by one mutex and decide which waiting connection gives way when
 * a limit is reached. TLS has to be set up before the server runs, and running blocks until a
 * signal has stopped the loops.
 */
#include "HttpServer.h"

#include <utility> // before Asio, whose coroutine support needs std::exchange

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <sys/resource.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <iostream>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

// Orders names by their lower-case letters, so that "content-type" and "Content-Type" are the same
// key. The casts matter because tolower is undefined for a negative char.
bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

// An absent header and one with an empty value both give an empty string; a caller that must tell
// them apart has to ask for its presence.
std::string HttpRequest::header(const std::string& name) const
{
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

std::string HttpRequest::param(const std::string& name) const
{
    const auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

// Compares the length as text: "0" announces no body, while "00" counts as announcing one.
bool HttpRequest::announcesBody() const
{
    return hasHeader("Transfer-Encoding") || (hasHeader("Content-Length") && header("Content-Length") != "0");
}

std::string HttpResponse::header(const std::string& name) const
{
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

// Erasing by name first drops earlier values in whatever letter case they were set, so one value
// is left.
void HttpResponse::setHeader(const std::string& name, const std::string& value)
{
    headers.erase(name);
    headers.emplace(name, value);
}

void HttpResponse::setContent(std::string content, const std::string& type)
{
    body = std::move(content);
    setHeader("Content-Type", type);
}

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Replaces %XX by its byte: "%2F" gives 2 * 16 + 15 = 47, which is "/". A percent sign without two
// hex digits after it is kept as it stands, so "100%" comes out unchanged.
std::string Decoded(std::string_view s, bool plusIsSpace)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // The index test comes first because both following characters are read; for "%41" at i =
        // 0, 2 < 3 just holds.
        if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2])));
            i += 2;
        } else if (plusIsSpace && s[i] == '+') {
            out.push_back(' ');
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Splits first and decodes the pieces afterwards, so an encoded separator stays part of its value.
// "/a+b?x=1&&y&z=a%26b" gives the path "/a+b" and the parameters x = "1", y = "" and z = "a&b";
// the empty pair is skipped. A plus means a space in the query but not in the path.
void SplitTarget(HttpRequest& req)
{
    const std::string_view target = req.target;
    const size_t q = target.find('?');
    req.path = Decoded(target.substr(0, q), false);
    if (q == std::string_view::npos)
        return;
    std::string_view query = target.substr(q + 1);
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        if (!pair.empty()) {
            const size_t eq = pair.find('=');
            req.params.emplace(Decoded(pair.substr(0, eq), true),
                               eq == std::string_view::npos ? std::string() : Decoded(pair.substr(eq + 1), true));
        }
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
}

// Methods are compared with their case, so "get" is not known.
bool KnownMethod(const std::string& m)
{
    static const char* const known[] = {"GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH"};
    for (const char* k : known)
        if (m == k)
            return true;
    return false;
}

std::string Trimmed(std::string s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Two strings are equal when neither sorts before the other, which reuses the ordering of the
// header maps.
bool EqualsNoCase(const std::string& a, const char* b)
{
    CaseInsensitiveLess less;
    return !less(a, b) && !less(b, a);
}

// The part of a session that does not depend on its stream type, so that one list can hold plain
// and TLS connections. The server keeps weak pointers: a session lives as long as a pending
// operation or a caller holds it.
class SessionBase {
public:
    virtual ~SessionBase() = default;
    // Closes the connection if it is waiting for a request (or reading one's body when the
    // server stops); one being handled or answered is left to end by itself.
    virtual void closeIfWaiting(bool alsoReading) = 0;
    // Closes the connection when what it waits for is past its deadline. On its loop's thread.
    virtual void sweep(Clock::time_point now) = 0;
    size_t loop = 0;
    // List iterators stay valid while other entries come and go, so a session removes itself
    // without a search.
    std::list<std::weak_ptr<SessionBase>>::iterator allPos;
    // Set exactly while the session is in the waiting list; read and changed under the server's
    // mutex.
    std::optional<std::list<std::weak_ptr<SessionBase>>::iterator> waitingPos;
    std::string address;
};

} // namespace

struct HttpServer::Impl {
    // Members are initialised in the order of their declaration, so the loops exist before the
    // reference to the first one and the per-loop lists that are sized from them. The work guards
    // keep a loop without connections from returning.
    Impl(HttpHandlers h, HttpLimits l) : handlers(std::move(h)), limits(l), loops(MakeLoops(l.threads))
    {
        for (auto& loop : loops)
            keep.emplace_back(loop->get_executor());
    }
    ~Impl()
    {
        // The loops' own objects first, then the loops: what they still queue (after a stop that
        // did not wait) holds sessions, which unregister from the members below as they go.
        sweepers.clear();
        acceptRetry.reset();
        acceptor.reset();
        keep.clear();
        // Members would be destroyed in reverse order, which would take the mutex and the lists
        // away before the loops. Clearing the loops here lets the last sessions unregister while
        // those still exist.
        loops.clear();
    }
    // Makes at least one loop, even for a thread count of zero or less. The hint of 1 tells Asio
    // that a single thread will run each loop.
    static std::vector<std::unique_ptr<net::io_context>> MakeLoops(int count)
    {
        std::vector<std::unique_ptr<net::io_context>> loops;
        for (int i = 0; i < std::max(1, count); ++i)
            loops.push_back(std::make_unique<net::io_context>(1));
        return loops;
    }

    HttpHandlers handlers;
    HttpLimits limits;
    // One event loop per thread, each connection on one of them: a connection's reads, writes
    // and timers never cross threads, which one loop shared by every thread made them do at a
    // quarter of the rate. A request handled blocks only its own loop's connections.
    std::vector<std::unique_ptr<net::io_context>> loops;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> keep; // until the stop
    size_t nextLoop = 0;
    net::io_context& ioc = *loops.front();
    // Each loop's connections, touched on that loop's thread only, swept for deadlines.
    std::vector<std::list<std::weak_ptr<SessionBase>>> loopSessions{loops.size()};
    std::vector<std::unique_ptr<net::steady_timer>> sweepers;

    // Checks one loop's connections and then arms itself again, until the server stops. With a
    // pause of 250 ms, a deadline of 2 s takes effect after roughly 2 to 2.25 s.
    void sweep(size_t i)
    {
        sweepers[i]->expires_after(std::chrono::milliseconds(250));
        sweepers[i]->async_wait([this, i](error_code ec) {
            if (ec || stopping)
                return;
            const auto now = Clock::now();
            auto& list = loopSessions[i];
            for (auto it = list.begin(); it != list.end();) {
                if (auto s = it->lock()) {
                    s->sweep(now);
                    ++it;
                } else {
                    // The session is gone already; its entry is dropped here because
                    // unregistering, which may happen on another thread, leaves this list alone.
                    it = list.erase(it);
                }
            }
            sweep(i);
        });
    }
    std::unique_ptr<net::ssl::context> tls;
    // Optional, so that the destructor can drop it before the loop it refers to.
    std::optional<tcp::acceptor> acceptor{std::in_place, ioc};
    std::optional<net::steady_timer> acceptRetry{std::in_place, ioc};

    std::mutex mutex;
    std::list<std::weak_ptr<SessionBase>> all;
    std::list<std::weak_ptr<SessionBase>> waiting; // oldest first
    std::map<std::string, size_t> perAddress;
    // Atomic because the first loop's thread sets it while the others read it without the mutex.
    std::atomic<bool> stopping{false};

    void accept();
    void admit(tcp::socket socket, size_t loop);
    void stop();

    // Registration, under the mutex.
    void enterWaiting(const std::shared_ptr<SessionBase>& s)
    {
        // Declared outside the locked block: if this turns out to be the last pointer to the
        // session, its destructor locks the same mutex, which must be free by then.
        std::shared_ptr<SessionBase> victim;
        {
            std::lock_guard lock(mutex);
            if (s->waitingPos)
                return;
            s->waitingPos = waiting.insert(waiting.end(), s);
            // With a limit of 1000, the 1001st waiting connection makes the oldest one close. The
            // newcomer itself is spared, which matters when the limit is 0.
            if (waiting.size() > limits.maxWaiting) {
                victim = waiting.front().lock();
                if (victim == s)
                    victim.reset();
            }
        }
        if (victim)
            victim->closeIfWaiting(false);
    }
    // Does nothing for a session that is not in the list, so closing may call it again after a
    // head has arrived.
    void leaveWaiting(SessionBase& s)
    {
        std::lock_guard lock(mutex);
        if (s.waitingPos) {
            waiting.erase(*s.waitingPos);
            s.waitingPos.reset();
        }
    }
    void unregister(SessionBase& s)
    {
        std::lock_guard lock(mutex);
        if (s.waitingPos)
            waiting.erase(*s.waitingPos);
        all.erase(s.allPos);
        // The address is forgotten when its last connection goes, so its entry does not outlive
        // it.
        if (auto it = perAddress.find(s.address); it != perAddress.end() && --it->second == 0)
            perAddress.erase(it);
    }
};

namespace {

using Impl = HttpServer::Impl;

// One connection, driven by callbacks on its own loop's thread, so its state needs no lock. Each
// pending operation captures a shared pointer to the session; when the last one finishes without
// starting another, the session is destroyed and unregisters itself.
template <class Stream>
class Session : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
public:
    Session(Impl& server, Stream stream) : m_server(server), m_stream(std::move(stream)) {}
    ~Session() override { m_server.unregister(*this); }

    void start()
    {
        // Connections are admitted on the first loop's thread, so the start is posted to the
        // session's own loop, the one allowed to touch its session list.
        net::post(lowest().get_executor(), [self = this->shared_from_this()] {
            self->m_server.loopSessions[self->loop].push_back(self);
            if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
                self->readHead();
            } else {
                // A handshake counts as waiting, so a client that connects and stays silent can be
                // closed to make room and falls under the head deadline.
                self->m_state = State::Waiting;
                self->m_server.enterWaiting(self);
                self->m_deadline = Clock::now() + self->m_server.limits.headDeadline;
                self->m_stream.async_handshake(net::ssl::stream_base::server, [self](error_code ec) {
                    self->m_server.leaveWaiting(*self);
                    if (ec)
                        return self->closeNow();
                    self->readHead();
                });
            }
        });
    }

    void closeIfWaiting(bool alsoReading) override
    {
        // Callers may be on another thread, so the state is looked at only once the loop runs
        // this. By then a request may have arrived, and the connection is left to answer it.
        net::post(lowest().get_executor(), [self = this->shared_from_this(), alsoReading] {
            if (self->m_state == State::Waiting || (alsoReading && self->m_state == State::Body))
                self->closeNow();
        });
    }

    void sweep(Clock::time_point now) override
    {
        if (now > m_deadline)
            closeNow();
    }

private:
    enum class State { Waiting, Body, Handling, Writing, Closing, Closed };
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;
    // Owned by the write's callback through a shared pointer, because the buffers handed to the
    // write must stay in place until it ends.
    struct Outgoing {
        std::string head; // over TLS, the body too
        std::string body;
    };

    beast::tcp_stream& lowest() { return beast::get_lowest_layer(m_stream); }
    const HttpLimits& limits() const { return m_server.limits; }

    void readHead()
    {
        // Covers a reply that was being written when the stop came: the stop left that connection
        // alone, and it ends here instead of waiting for another request.
        if (m_server.stopping)
            return closeNow();
        m_state = State::Waiting;
        m_req = HttpRequest{};
        // A parser serves one message, so each request gets a new one. The buffer is kept, since
        // it may already hold the start of the next request.
        m_parser.emplace();
        m_parser->header_limit(static_cast<std::uint32_t>(limits().maxHead));
        // The body's limit is applied once the head handler has seen the request: a request
        // without credentials is refused as such, whatever length it announces.
        m_parser->body_limit(std::numeric_limits<std::uint64_t>::max());
        m_server.enterWaiting(this->shared_from_this());
        m_deadline = Clock::now() + limits().headDeadline;
        http::async_read_header(m_stream, m_buffer, *m_parser,
                                [self = this->shared_from_this()](error_code ec, size_t) { self->onHead(ec); });
    }

    // Tells a malformed request, which deserves an answer, from a connection that ended between or
    // within messages. Socket errors belong to other categories and also count as no parse error.
    static bool IsParseError(const error_code& ec)
    {
        return ec.category() == make_error_code(http::error::bad_version).category() && ec != http::error::end_of_stream &&
               ec != http::error::partial_message;
    }

    void onHead(error_code ec)
    {
        m_server.leaveWaiting(*this);
        // Closing a connection makes its pending read finish too; nothing more may be started on
        // it then.
        if (m_state == State::Closed)
            return;
        // Tested before the general case, which would turn these parser errors into a 400.
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
            return refuse(431);
        if (ec)
            return IsParseError(ec) ? refuse(400) : closeNow();
        auto& head = m_parser->get();
        m_version = head.version();
        m_keepAlive = head.keep_alive();
        m_req.method = std::string(head.method_string());
        m_req.target = std::string(head.target());
        bool longField = false;
        for (const auto& f : head) {
            // Only noted here, so that the header map is complete when the refusal handler sees
            // the request.
            longField = longField || f.name_string().size() + f.value().size() > limits().maxLine;
            m_req.headers.emplace(std::string(f.name_string()), std::string(f.value()));
        }
        m_req.remoteAddress = address;
        SplitTarget(m_req);
        if (m_req.target.size() > limits().maxLine)
            return refuse(414);
        if (longField)
            return refuse(431);
        if (!KnownMethod(m_req.method))
            return refuse(400);
        // Framing that two readers could take two ways is refused (the parser refuses a
        // Content-Length that is not digits, and a second one).
        if (m_req.hasHeader("Transfer-Encoding") &&
            (m_req.hasHeader("Content-Length") || m_req.headers.count("Transfer-Encoding") > 1 ||
             !EqualsNoCase(Trimmed(m_req.header("Transfer-Encoding")), "chunked")))
            return refuse(400);

        HttpResponse res;
        bool answered = false;
        try {
            // The head handler can answer before any body is accepted. If a body is still due, the
            // connection closes after the reply: otherwise the unread bytes, say 10 announced by a
            // POST, would be taken for the next request's head.
            answered = m_server.handlers.head && m_server.handlers.head(m_req, res);
        } catch (const std::exception&) {
            return refuse(500);
        }
        if (answered)
            return reply(std::move(res), !m_parser->is_done());
        if (m_parser->is_done())
            return handle();
        // An announced length over the limit is refused before the body is read. A chunked body
        // announces none, so the parser's limit set next catches it during the read.
        if (const auto length = m_parser->content_length(); length && *length > limits().maxBody)
            return refuse(413);
        m_parser->body_limit(limits().maxBody);
        m_state = State::Body;
        m_deadline = Clock::now() + limits().bodyDeadline;
        // Sent after the checks above, so a client that waits for permission does not send a body
        // that is going to be refused. HTTP/1.0 has no such interim reply.
        if (EqualsNoCase(m_req.header("Expect"), "100-continue") && m_version >= 11) {
            // Static, because the write needs the bytes until it has finished.
            static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            net::async_write(m_stream, net::buffer(kContinue), [self = this->shared_from_this()](error_code e, size_t) {
                if (e)
                    return self->closeNow();
                self->readBody();
            });
            return;
        }
        readBody();
    }

    void readBody()
    {
        http::async_read(m_stream, m_buffer, *m_parser,
                         [self = this->shared_from_this()](error_code ec, size_t) { self->onBody(ec); });
    }

    void onBody(error_code ec)
    {
        if (m_state == State::Closed)
            return;
        if (ec == http::error::body_limit)
            return refuse(413);
        if (ec)
            return IsParseError(ec) ? refuse(400) : closeNow();
        // Moving the body out is fine, as the parser is replaced before the next request.
        m_req.body = std::move(m_parser->get().body());
        handle();
    }

    void handle()
    {
        m_state = State::Handling;
        m_deadline = Clock::time_point::max();
        HttpResponse res;
        try {
            if (m_server.handlers.body)
                m_server.handlers.body(m_req, res);
            else
                res.status = 404;
        } catch (const std::exception&) {
            // Whatever the handler had put into its response is dropped; the refusal starts from a
            // new one.
            return refuse(500);
        }
        reply(std::move(res), false);
    }

    // Builds an error reply that the refusal handler may fill in. When the head could not be
    // parsed, the request it gets is still empty.
    void refuse(int status)
    {
        HttpResponse res;
        res.status = status;
        if (m_server.handlers.refusal)
            m_server.handlers.refusal(m_req, res);
        // After a refusal the rest of the request is unread (or unreadable).
        reply(std::move(res), true);
    }

    void reply(HttpResponse res, bool close)
    {
        if (EqualsNoCase(res.header("Connection"), "close"))
            close = true;
        // Kept open only if the client allows it, neither the caller nor the handler wants it
        // closed, and the server is not stopping.
        m_close = close || !m_keepAlive || m_server.stopping;
        m_state = State::Writing;
        // The head is written here and leaves with the body in one write: over TLS as one
        // buffer, so that each record is cut from it directly (Beast's serializer, a header and
        // a body buffer, made the TLS stream copy the rest of the reply again for every record).
        const unsigned version = m_version ? m_version : 11;
        auto out = std::make_shared<Outgoing>();
        std::string& head = out->head;
        head.reserve(256 + (kTls ? res.body.size() : 0));
        head += version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
        head += std::to_string(res.status);
        head += ' ';
        const auto reason = http::obsolete_reason(http::int_to_status(static_cast<unsigned>(res.status)));
        head.append(reason.data(), reason.size());
        head += "\r\n";
        // These two headers are left out because they are written below from the real state of the
        // connection and the real size of the body.
        for (const auto& [name, value] : res.headers)
            if (!EqualsNoCase(name, "Connection") && !EqualsNoCase(name, "Content-Length"))
                head.append(name).append(": ").append(value).append("\r\n");
        // HTTP/1.1 keeps a connection open by default and HTTP/1.0 closes it, so the header is
        // written just where the outcome differs from the default.
        if (m_close && version >= 11)
            head += "Connection: close\r\n";
        else if (!m_close && version == 10)
            head += "Connection: keep-alive\r\n";
        // The size has to be taken before the body is moved away below.
        head.append("Content-Length: ").append(std::to_string(res.body.size())).append("\r\n\r\n");
        if (m_req.method != "HEAD") { // a HEAD's length is that of the body a GET would get
            if constexpr (kTls)
                head += res.body;
            else
                out->body = std::move(res.body);
        }
        res.body.clear();
        // Kept for the log handler, which runs once the write has ended and sees the reply without
        // its body.
        m_logged = std::move(res);
        m_deadline = Clock::now() + limits().writeDeadline;
        const std::array<net::const_buffer, 2> buffers = {net::buffer(out->head), net::buffer(out->body)};
        net::async_write(m_stream, buffers, [self = this->shared_from_this(), out](error_code ec, size_t) {
            // Logged before the error is looked at, so a reply that could not be delivered is
            // recorded as well.
            if (self->m_server.handlers.log)
                self->m_server.handlers.log(self->m_req, self->m_logged);
            if (ec)
                return self->closeNow();
            if (self->m_close)
                return self->linger();
            self->readHead();
        });
    }

    // Ends the connection after a reply: the sending side is closed, what the client still
    // sends is read and dropped for at most a second (closing with unread data would reset the
    // connection and could destroy the reply before the client reads it), then the socket goes.
    void linger()
    {
        m_state = State::Closing;
        error_code ignored;
        lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
        // Set once and not renewed by the reads that follow, so a client that keeps sending cannot
        // hold the connection beyond it.
        m_deadline = Clock::now() + std::chrono::seconds(1);
        m_sink = std::make_unique<std::array<char, 16384>>(); // only while lingering: thousands wait
        drain();
    }

    void drain()
    {
        // Reads below any TLS layer, since the bytes are dropped and need no decryption.
        lowest().async_read_some(net::buffer(*m_sink), [self = this->shared_from_this()](error_code ec, size_t) {
            if (ec)
                return self->closeNow();
            self->drain();
        });
    }

    // May be called from several paths; the first call wins. Closing the socket makes pending
    // operations finish with an error, and their callbacks then release the session.
    void closeNow()
    {
        if (m_state == State::Closed)
            return;
        m_state = State::Closed;
        m_server.leaveWaiting(*this);
        error_code ignored;
        lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
        lowest().close();
    }

    Impl& m_server;
    Stream m_stream;
    // Outlives single requests and holds at most 128 KiB; a head that does not fit ends in a 431.
    beast::flat_buffer m_buffer{128 * 1024};
    std::optional<http::request_parser<http::string_body>> m_parser;
    HttpRequest m_req;
    HttpResponse m_logged;
    unsigned m_version = 11;
    bool m_keepAlive = false;
    bool m_close = false;
    State m_state = State::Waiting;
    // Deadlines are checked by the loop's sweep rather than a timer per read and write, which
    // cost more than the rest of a small request's work.
    Clock::time_point m_deadline = Clock::time_point::max();
    std::unique_ptr<std::array<char, 16384>> m_sink;
};

} // namespace

// Keeps one accept pending at a time. With four loops, connections go to loops 0, 1, 2, 3 and then
// 0 again; the socket belongs to the chosen loop, while the callback runs on the acceptor's.
void HttpServer::Impl::accept()
{
    const size_t loop = nextLoop++ % loops.size();
    acceptor->async_accept(loops[loop]->get_executor(), [this, loop](error_code ec, tcp::socket socket) {
        if (!acceptor->is_open() || stopping)
            return;
        if (ec) {
            // Out of descriptors: free the oldest waiting connection and try again shortly.
            std::shared_ptr<SessionBase> victim;
            {
                std::lock_guard lock(mutex);
                if (!waiting.empty())
                    victim = waiting.front().lock();
            }
            if (victim)
                victim->closeIfWaiting(false);
            acceptRetry->expires_after(std::chrono::milliseconds(10));
            // The error is ignored on purpose: after a stop has cancelled the timer, the accept on
            // the closed acceptor fails and its callback returns at the first test.
            acceptRetry->async_wait([this](error_code) { accept(); });
            return;
        }
        admit(std::move(socket), loop);
        accept();
    });
}

void HttpServer::Impl::admit(tcp::socket socket, size_t loop)
{
    error_code ec;
    // Fails when the client has already gone; the socket then closes as it leaves scope.
    const auto peer = socket.remote_endpoint(ec);
    if (ec)
        return;
    socket.set_option(tcp::no_delay(true), ec); // replies leave in one write; never wait for an ACK
    const std::string address = peer.address().to_string();
    std::shared_ptr<SessionBase> session;
    std::shared_ptr<SessionBase> victim;
    {
        std::lock_guard lock(mutex);
        // A limit of 0 means no limit per address.
        if (limits.maxPerAddress && perAddress[address] >= limits.maxPerAddress)
            return; // the socket closes as it goes
        // When full, the oldest waiting connection makes way, and the newcomer is dropped if none
        // is waiting. The victim closes later on its own loop, so the total can exceed the limit
        // for a moment.
        if (all.size() >= limits.maxConnections) {
            if (waiting.empty())
                return;
            victim = waiting.front().lock();
        }
        if (tls) {
            auto s = std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(
                *this, beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)), *tls));
            session = s;
        } else {
            session = std::make_shared<Session<beast::tcp_stream>>(*this, beast::tcp_stream(std::move(socket)));
        }
        // These fields must be in place before the session starts, because its destructor needs
        // them to unregister.
        session->address = address;
        session->loop = loop;
        session->allPos = all.insert(all.end(), session);
        ++perAddress[address];
    }
    if (victim)
        victim->closeIfWaiting(false);
    // The cast must name the type created above, so the TLS context may not change between the two
    // tests.
    if (tls)
        std::static_pointer_cast<Session<beast::ssl_stream<beast::tcp_stream>>>(session)->start();
    else
        std::static_pointer_cast<Session<beast::tcp_stream>>(session)->start();
}

void HttpServer::Impl::stop()
{
    // Set before the sessions are visited, so one that finishes a reply in the meantime sees it
    // and closes by itself.
    stopping = true;
    error_code ignored;
    acceptor->close(ignored);
    acceptRetry->cancel();
    // Collected under the lock but used and released outside it, since releasing the last pointer
    // to a session locks the mutex again.
    std::vector<std::shared_ptr<SessionBase>> open;
    {
        std::lock_guard lock(mutex);
        for (const auto& w : all)
            if (auto s = w.lock())
                open.push_back(std::move(s));
    }
    for (const auto& s : open)
        s->closeIfWaiting(true);
    // Without its guard, a loop's run returns once its last operation has finished.
    for (auto& k : keep)
        k.reset();
    // A timer may not be used from two threads at once, so each is cancelled on its own loop. That
    // saves waiting for the rest of the 250 ms.
    for (size_t i = 0; i < sweepers.size(); ++i)
        net::post(*loops[i], [this, i] { sweepers[i]->cancel(); });
}

HttpServer::HttpServer(HttpHandlers handlers, HttpLimits limits)
    : m_impl(std::make_unique<Impl>(std::move(handlers), limits))
{
}

HttpServer::~HttpServer() = default;

// Accepts TLS 1.2 and later. The context is installed only after the files have loaded and the key
// matches the certificate, so on failure the earlier setting stays. Call it before running, as the
// context is read for each new connection.
bool HttpServer::useTls(const std::string& certFile, const std::string& keyFile)
{
    try {
        auto ctx = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
        ctx->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 | net::ssl::context::no_sslv3 |
                         net::ssl::context::no_tlsv1 | net::ssl::context::no_tlsv1_1 | net::ssl::context::no_compression);
        ctx->use_certificate_chain_file(certFile);
        ctx->use_private_key_file(keyFile, net::ssl::context::pem);
        if (SSL_CTX_check_private_key(ctx->native_handle()) != 1)
            return false;
        m_impl->tls = std::move(ctx);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Blocks until SIGINT or SIGTERM and then returns 0, or returns 1 at once when it cannot listen.
// The calling thread runs the first loop.
int HttpServer::run(const std::string& host, int port, const std::function<void()>& onStop)
{
    Impl& s = *m_impl;
    // Writing to a connection the client has closed can raise this signal, whose default action
    // ends the process; ignored, it becomes an ordinary write error.
    std::signal(SIGPIPE, SIG_IGN);
    // Every connection is a descriptor: take what the system allows.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    // Caught from here on: a signal that comes right after the port is printed still stops.
    net::signal_set signals(s.ioc, SIGINT, SIGTERM);
    int bound = -1;
    try {
        tcp::resolver resolver(s.ioc);
        const auto found = resolver.resolve(host, std::to_string(port), tcp::resolver::passive);
        if (found.empty())
            throw std::runtime_error("no address");
        // Only the first address the name resolves to is used.
        const tcp::endpoint endpoint = found.begin()->endpoint();
        s.acceptor->open(endpoint.protocol());
        // Lets a restarted server bind while connections of the previous run are still in
        // TIME_WAIT.
        s.acceptor->set_option(net::socket_base::reuse_address(true));
        s.acceptor->bind(endpoint);
        s.acceptor->listen(net::socket_base::max_listen_connections);
        // Asked from the socket, because a requested port of 0 is replaced by one the system
        // chose.
        bound = s.acceptor->local_endpoint().port();
    } catch (const std::exception&) {
        std::cerr << "cannot listen on " << host << ":" << port << "\n";
        return 1;
    }
    // The flush of endl matters to a program that reads this line through a pipe to learn the
    // port.
    std::cout << "listening on " << (s.tls ? "https" : "http") << "://" << host << ":" << bound << std::endl;

    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
    std::thread watchdog;
    // The captured locals stay valid because this function joins the watchdog before it returns.
    // The pending wait also keeps the first loop running.
    signals.async_wait([&](error_code ec, int) {
        if (ec)
            return;
        s.stop();
        // Requests being handled get a while to finish; then the server stops regardless.
        watchdog = std::thread([&] {
            std::unique_lock lock(doneMutex);
            // False after 10 seconds without the flag. Stopping a loop drops what is queued but
            // does not interrupt a handler that is running, so the join below still waits for that
            // one.
            if (!doneChanged.wait_for(lock, std::chrono::seconds(10), [&] { return done; }))
                for (auto& loop : s.loops)
                    loop->stop();
        });
    });
    // The first accept and the sweeps are set up before any loop runs, so no other thread can
    // touch these members yet.
    s.accept();
    for (size_t i = 0; i < s.loops.size(); ++i) {
        s.sweepers.push_back(std::make_unique<net::steady_timer>(*s.loops[i]));
        s.sweep(i);
    }
    std::vector<std::thread> threads;
    for (size_t i = 1; i < s.loops.size(); ++i)
        threads.emplace_back([&s, i] { s.loops[i]->run(); });
    s.ioc.run();
    for (auto& t : threads)
        t.join();
    {
        std::lock_guard lock(doneMutex);
        // Set under the lock, so the change cannot fall between the watchdog's test of the flag
        // and its going to sleep, which would lose the notification.
        done = true;
    }
    doneChanged.notify_all();
    // The watchdog exists only if a signal started it.
    if (watchdog.joinable())
        watchdog.join();
    // Called after the loops' threads have been joined, so no handler is running any more.
    if (onStop)
        onStop();
    return 0;
}
