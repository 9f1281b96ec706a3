// Both servers under hostile clients on loopback: sockets that trickle or never send their head,
// idle kept-alive connections, a huge header, pipelined requests and ambiguous lengths. Every
// case is bounded in sockets and time; a valid request must still be answered.

#include "Base64.h"
#include "CaptureServer.h"
#include "ChildProcess.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

const std::string kPassword = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

// One server and what a valid request to it is.
struct Kind {
    const char* name;
    std::string exe;
    std::vector<std::string> args;
    std::string credentials; // header lines every request of the test carries
    // Valid requests with distinct replies: request text (head and body) and what the reply starts with.
    std::vector<std::pair<std::string, std::string>> valid;
    // The first of them, for an HTTPS client: path, body, whether it sends the credentials.
    std::string path, body;
    bool basic = false;
};

std::string Post(const std::string& path, const std::string& headers, const std::string& body)
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
           "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

Kind VisitService()
{
    Kind k{"visit_service", VISIT_SERVICE_EXE, {"--db", ":memory:", "--password", kPassword}, "", {}, "", "", false};
    k.credentials = "Authorization: Basic " + Base64("admin:" + kPassword) + "\r\n";
    k.valid = {
        {Post("/visites", k.credentials, R"({"id_license":"A"})"), "HTTP/1.1 200"},
        {Post("/visites", k.credentials, "["), "HTTP/1.1 400"},
        // Refused unread, so the connection ends after it.
        {Post("/visitants_empreses", "", "{}"), "HTTP/1.1 401"},
    };
    k.path = "/visites";
    k.body = R"({"id_license":"A"})";
    k.basic = true;
    return k;
}

Kind Simulator()
{
    Kind k{"biostar2_sim", BIOSTAR2_SIM_EXE, {"--login-id", "admin", "--password", kPassword}, "", {}, "", "", false};
    k.valid = {
        {Post("/api/login", "", R"({"User":{"login_id":"admin","password":")" + kPassword + R"("}})"), "HTTP/1.1 200"},
        {"GET /api/users HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 401"},
        {Post("/api/login", "", R"({"User":{"login_id":"admin","password":"wrong"}})"), "HTTP/1.1 400"},
    };
    k.path = "/api/login";
    k.body = R"({"User":{"login_id":"admin","password":")" + kPassword + R"("}})";
    return k;
}

// A raw loopback connection, for what an HTTP client library would not send.
class Socket {
public:
    explicit Socket(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        timeval tv{10, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    ~Socket() { ::close(m_fd); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    bool connected() const { return m_connected; }
    bool send(const std::string& s) { return ::send(m_fd, s.data(), s.size(), MSG_NOSIGNAL) == ssize_t(s.size()); }
    void finishSending() { ::shutdown(m_fd, SHUT_WR); }
    // Everything received until the server closes, or `ms` pass.
    std::string readFor(int ms) { return read(ms, false); }
    // One reply whose body has a Content-Length, waiting at most `ms`.
    std::string readReply(int ms)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const size_t end = m_pending.find("\r\n\r\n");
            if (end != std::string::npos) {
                size_t length = 0;
                const auto at = m_pending.find("Content-Length: ");
                if (at != std::string::npos && at < end)
                    length = std::stoul(m_pending.substr(at + 16));
                if (m_pending.size() >= end + 4 + length) {
                    std::string reply = m_pending.substr(0, end + 4 + length);
                    m_lastHead = reply.substr(0, end);
                    m_pending.erase(0, end + 4 + length);
                    return reply;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0)
                return {};
            const std::string more = read(int(left), true);
            if (more.empty() && m_closed)
                return {};
            m_pending += more;
        }
    }
    const std::string& lastReplyHead() const { return m_lastHead; }
    // True when the server has closed the connection (end of file within `ms`).
    bool closedWithin(int ms)
    {
        readFor(ms);
        return m_closed;
    }

private:
    std::string read(int ms, bool firstOnly)
    {
        std::string out;
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        char buf[16384];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            pollfd p{m_fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
                break;
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0) {
                m_closed = true;
                break;
            }
            out.append(buf, size_t(n));
            if (firstOnly)
                break;
        }
        return out;
    }

    int m_fd = -1;
    bool m_connected = false;
    bool m_closed = false;
    std::string m_pending;
    std::string m_lastHead;
};

class Server {
public:
    Server(const Kind& kind, std::vector<std::string> extra = {})
    {
        std::vector<std::string> argv = {kind.exe};
        argv.insert(argv.end(), kind.args.begin(), kind.args.end());
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.insert(argv.end(), {"--port", "0"});
        const ChildProcess child = SpawnChild(argv, true);
        m_pid = child.pid;
        m_out = child.outFd;
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (m_output.find('\n') == std::string::npos && Clock::now() < deadline)
            if (!ReadAvailable(m_out, m_output, 200))
                break;
        const std::string line = m_output.substr(0, m_output.find('\n'));
        if (line.rfind("listening on ", 0) == 0)
            m_port = std::atoi(line.c_str() + line.rfind(':') + 1);
        m_startKiB = peakKiB();
    }
    ~Server()
    {
        if (m_pid > 0)
            TerminateAndWait(m_pid);
        if (m_out >= 0)
            ::close(m_out);
    }
    int port() const { return m_port; }
    // Peak resident memory in KiB (VmHWM).
    long peakKiB() const
    {
        std::ifstream in("/proc/" + std::to_string(m_pid) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmHWM:", 0) == 0)
                return std::atol(line.c_str() + 6);
        return 0;
    }
    // Peak memory over what the server had taken by the time it listened (the address
    // sanitizer alone puts an idle server past 50 MB).
    long grownKiB() const { return peakKiB() - m_startKiB; }
    // What the server printed so far (stdout and stderr).
    std::string output()
    {
        for (size_t had = std::string::npos; had != m_output.size();) {
            had = m_output.size();
            if (!ReadAvailable(m_out, m_output, 100))
                break;
        }
        return m_output;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_port = 0;
    long m_startKiB = 0;
    std::string m_output;
};

void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.name; }

class HostileClients : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override
    {
        // A thousand sockets or two, each a descriptor.
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
        server = std::make_unique<Server>(GetParam());
        ASSERT_GT(server->port(), 0) << GetParam().exe;
    }

    // Sends each valid request on a new connection; every one must be answered as it should
    // within a few seconds (on the layer before, each waited for a held thread, or for ever).
    void expectServed(int times = 3)
    {
        for (int i = 0; i < times; ++i)
            for (const auto& [request, status] : GetParam().valid) {
                Socket s(server->port());
                ASSERT_TRUE(s.connected());
                ASSERT_TRUE(s.send(request));
                const std::string reply = s.readReply(5000);
                EXPECT_EQ(reply.rfind(status, 0), 0u) << "expected " << status << ", got: " << reply.substr(0, 120);
            }
    }

    std::vector<std::unique_ptr<Socket>> open(int count)
    {
        std::vector<std::unique_ptr<Socket>> sockets;
        for (int i = 0; i < count; ++i) {
            sockets.push_back(std::make_unique<Socket>(server->port()));
            EXPECT_TRUE(sockets.back()->connected());
        }
        return sockets;
    }

    std::unique_ptr<Server> server;
};

// Sockets that send their head a byte at a time (each byte would restart a per-read time-out),
// and sockets that send nothing, far more than there are threads: neither holds one.
TEST_P(HostileClients, AValidRequestIsServedWhileSlowAndSilentSocketsAreHeld)
{
    auto slow = open(1000);
    auto silent = open(1000);
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        const std::string head = "POST /visites HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        for (size_t k = 0; !stop && k < 200; ++k) {
            for (auto& s : slow)
                s->send(std::string(1, head[k % head.size()]));
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    expectServed();
    stop = true;
    trickle.join();
    if (std::string(GetParam().name) == "visit_service") {
        EXPECT_LT(server->grownKiB(), 48 * 1024) << "held sockets cost more than a few kilobytes each";
    }
}

// A head must arrive whole within a deadline, however steadily its bytes come.
TEST_P(HostileClients, AHeadThatTricklesIsCutOffAtItsDeadline)
{
    Socket s(server->port());
    ASSERT_TRUE(s.send("POST /visites HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
    const auto t0 = Clock::now();
    bool closed = false;
    while (!closed && Clock::now() - t0 < std::chrono::seconds(12)) {
        s.send("a");
        closed = s.closedWithin(200);
    }
    EXPECT_TRUE(closed) << "a connection sending a byte every 200 ms was kept for 12 s";
}

// Kept-alive connections that sit idle after a request cost no thread either.
TEST_P(HostileClients, AValidRequestIsServedWhileIdleConnectionsAreHeld)
{
    const std::string& request = GetParam().valid.front().first;
    std::vector<std::unique_ptr<Socket>> idle;
    for (int i = 0; i < 1000; ++i) {
        idle.push_back(std::make_unique<Socket>(server->port()));
        ASSERT_TRUE(idle.back()->send(request));
        // A loopback reply takes a millisecond; a connection that waits for a thread held by
        // the idle ones takes seconds.
        ASSERT_FALSE(idle.back()->readReply(1500).empty()) << "connection " << i;
    }
    expectServed();
}

// Past the connection limit the connections waiting longest for a request are closed first;
// the newest ones still serve.
TEST_P(HostileClients, IdleConnectionsPastTheLimitAreClosedOldestFirst)
{
    server = std::make_unique<Server>(GetParam(), std::vector<std::string>{"--max-connections", "40"});
    ASSERT_GT(server->port(), 0) << server->output();
    const std::string& request = GetParam().valid.front().first;
    std::vector<std::unique_ptr<Socket>> idle;
    for (int i = 0; i < 60; ++i) {
        idle.push_back(std::make_unique<Socket>(server->port()));
        ASSERT_TRUE(idle.back()->send(request));
        ASSERT_FALSE(idle.back()->readReply(5000).empty()) << "connection " << i;
    }
    for (int i = 0; i < 15; ++i)
        EXPECT_TRUE(idle[size_t(i)]->closedWithin(i == 0 ? 1000 : 50)) << "connection " << i << " of the oldest";
    for (int i = 45; i < 60; ++i) {
        ASSERT_TRUE(idle[size_t(i)]->send(request)) << "connection " << i;
        EXPECT_FALSE(idle[size_t(i)]->readReply(5000).empty()) << "connection " << i << " of the newest";
    }
}

// Over HTTPS a handshake that never comes, or comes a byte at a time, holds no thread either,
// and ends at the deadline. The older option spellings still serve HTTPS.
TEST_P(HostileClients, OverTlsUnfinishedHandshakesHoldNothing)
{
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "--cert, --key, --verbose" : "--tls-cert, --tls-key, --log");
        server = std::make_unique<Server>(
            GetParam(), std::vector<std::string>{older ? "--cert" : "--tls-cert", TestCertDir() + "/server.pem",
                                                 older ? "--key" : "--tls-key", TestCertDir() + "/server.key",
                                                 older ? "--verbose" : "--log"});
        ASSERT_GT(server->port(), 0) << server->output();
        EXPECT_NE(server->output().find("listening on https://"), std::string::npos) << server->output();
        auto silent = open(300);
        auto slow = open(300);
        const std::string hello("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
        for (size_t k = 0; k < 3; ++k)
            for (auto& s : slow)
                s->send(std::string(1, hello[k]));
        httplib::SSLClient cli("127.0.0.1", server->port());
        cli.set_ca_cert_path((TestCertDir() + "/ca.pem").c_str());
        cli.enable_server_certificate_verification(true);
        cli.set_connection_timeout(5);
        cli.set_read_timeout(5);
        if (GetParam().basic)
            cli.set_basic_auth("admin", kPassword.c_str());
        const auto res = cli.Post(GetParam().path.c_str(), GetParam().body, "application/json");
        ASSERT_TRUE(res) << "no reply over HTTPS beside 600 unfinished handshakes";
        EXPECT_EQ(res->status, 200) << res->body;
        EXPECT_TRUE(silent.front()->closedWithin(8000)) << "a handshake that never came was kept past its deadline";
    }
}

// One address holds at most its share of connections; past it a new one is closed at once.
TEST_P(HostileClients, OneAddressHoldsAtMostItsShareOfConnections)
{
    server = std::make_unique<Server>(GetParam(), std::vector<std::string>{"--max-connections-per-address", "5"});
    ASSERT_GT(server->port(), 0) << server->output();
    auto held = open(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Socket sixth(server->port());
    EXPECT_TRUE(sixth.closedWithin(1000)) << "a sixth connection from the same address was kept";
    held.pop_back();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Socket again(server->port());
    ASSERT_TRUE(again.send(GetParam().valid.front().first));
    EXPECT_EQ(again.readReply(5000).rfind(GetParam().valid.front().second, 0), 0u) << "a connection closed frees its share";
}

// A 256 MiB header line is refused after its first kilobytes, not held.
TEST_P(HostileClients, AHugeHeaderIsRefusedWithoutBeingHeld)
{
    Socket s(server->port());
    ASSERT_TRUE(s.send("POST /visites HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Huge: "));
    const std::string block(1 << 20, 'h');
    for (int i = 0; i < 256 && s.send(block); ++i) { // the server stops reading: send fails
    }
    const std::string reply = s.readFor(5000);
    EXPECT_EQ(reply.rfind("HTTP/1.1 431", 0), 0u) << reply.substr(0, 200);
    EXPECT_LT(server->grownKiB(), 32 * 1024) << "the header was held";
    expectServed(1);
}

// Requests sent in one write are all answered, in order; a reply after which the server reads no
// further says so.
TEST_P(HostileClients, PipelinedRequestsAreAllAnsweredInOrder)
{
    std::string three;
    for (const auto& [request, status] : GetParam().valid)
        three += request;
    Socket s(server->port());
    ASSERT_TRUE(s.send(three));
    for (const auto& [request, status] : GetParam().valid) {
        const std::string reply = s.readReply(5000);
        EXPECT_EQ(reply.rfind(status, 0), 0u) << "expected " << status << ", got: " << reply.substr(0, 120);
    }
    if (s.closedWithin(500)) {
        EXPECT_NE(s.lastReplyHead().find("Connection: close"), std::string::npos) << "the connection ended unannounced";
    }

    std::string many;
    for (int i = 0; i < 1000; ++i)
        many += GetParam().valid.front().first;
    Socket t(server->port());
    std::thread writer([&] { t.send(many); });
    int answered = 0;
    for (int i = 0; i < 1000; ++i)
        answered += t.readReply(5000).rfind(GetParam().valid.front().second, 0) == 0 ? 1 : 0;
    writer.join();
    EXPECT_EQ(answered, 1000);
}

// A length that could be read two ways is refused, and what follows it is never taken for a
// request of its own (a smuggled request).
TEST_P(HostileClients, AmbiguousLengthsAreRefused)
{
    const std::string smuggled = "GET /api/x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const std::string n = std::to_string(smuggled.size());
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"a sign", "Content-Length: +" + n + "\r\n"},
        {"two different lengths", "Content-Length: " + n + "\r\nContent-Length: 0\r\n"},
        {"two lengths in one field", "Content-Length: 0, " + n + "\r\n"},
        {"a length and chunks", "Content-Length: " + n + "\r\nTransfer-Encoding: chunked\r\n"},
        {"an unknown transfer coding", "Transfer-Encoding: gzip\r\n"},
        {"a hexadecimal length", "Content-Length: 0x" + n + "\r\n"},
    };
    for (const auto& [what, framing] : cases) {
        SCOPED_TRACE(what);
        Socket s(server->port());
        ASSERT_TRUE(
            s.send("POST /visites HTTP/1.1\r\nHost: 127.0.0.1\r\n" + GetParam().credentials + framing + "\r\n" + smuggled));
        const std::string reply = s.readFor(3000);
        EXPECT_EQ(reply.rfind("HTTP/1.1 400", 0), 0u) << reply.substr(0, 200);
        EXPECT_EQ(reply.find("HTTP/1.1", 5), std::string::npos) << "the rest was read as a request: " << reply;
    }
}

// With the log on, every request is one line naming its method and path ("-" when they could
// not be read), refusals of the HTTP layer included.
TEST_P(HostileClients, TheLogHasOneLinePerRequest)
{
    server = std::make_unique<Server>(GetParam(), std::vector<std::string>{"--log"});
    ASSERT_GT(server->port(), 0) << server->output();
    expectServed(1);
    for (const std::string& bad : {std::string("NOT A REQUEST\r\n\r\n"),
                                   "GET /" + std::string(10000, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"}) {
        Socket s(server->port());
        ASSERT_TRUE(s.send(bad));
        EXPECT_EQ(s.readFor(3000).rfind("HTTP/1.1 4", 0), 0u);
    }
    const size_t expected = GetParam().valid.size() + 3; // the listening line, then one per request
    std::string log;
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (size_t(std::count(log.begin(), log.end(), '\n')) < expected && Clock::now() < until)
        log = server->output();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    log = server->output();
    EXPECT_EQ(size_t(std::count(log.begin(), log.end(), '\n')), expected) << log;
    EXPECT_EQ(log.find("  "), std::string::npos) << "a line without its method or path:\n" << log;
    for (const char* status : {" 200", " 400", " 414"})
        EXPECT_NE(log.find(status), std::string::npos) << log;
}

// Requests mangled at random (bytes changed, inserted, dropped, cut short), each followed by the
// end of the client's sending: every one gets a 4xx or the connection's end, never a 5xx, a
// hang or a crash, and the server serves on.
TEST_P(HostileClients, MangledRequestsGetA4xxNeverA5xxOrACrash)
{
    std::mt19937 random(22);
    const auto& valid = GetParam().valid;
    int answered = 0;
    for (int i = 0; i < 1000; ++i) {
        std::string request = valid[size_t(i) % valid.size()].first;
        const int edits = 1 + int(random() % 8);
        for (int e = 0; e < edits && !request.empty(); ++e) {
            const size_t at = random() % request.size();
            switch (random() % 4) {
            case 0:
                request[at] = char(random() % 256);
                break;
            case 1:
                request.insert(at, 1, "\r\n:; \t0-+,"[random() % 11]);
                break;
            case 2:
                request.erase(at, 1 + random() % 4);
                break;
            default:
                request.resize(at);
                break;
            }
        }
        Socket s(server->port());
        ASSERT_TRUE(s.connected()) << "request " << i;
        s.send(request);
        s.finishSending();
        const std::string reply = s.readFor(5000);
        ASSERT_TRUE(s.closedWithin(0)) << "request " << i << " left the connection hanging";
        if (reply.empty())
            continue;
        ++answered;
        const int status = reply.size() > 12 ? std::atoi(reply.c_str() + 9) : 0;
        EXPECT_TRUE(status >= 200 && status < 500) << "request " << i << ":\n"
                                                   << request << "\n->\n"
                                                   << reply.substr(0, 200);
    }
    EXPECT_GT(answered, 100);
    expectServed(1);
}

INSTANTIATE_TEST_SUITE_P(BothServers, HostileClients, ::testing::Values(VisitService(), Simulator()),
                         [](const ::testing::TestParamInfo<Kind>& test) { return std::string(test.param.name); });

} // namespace
