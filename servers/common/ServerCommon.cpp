#include "ServerCommon.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <iostream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

int g_stopPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char c = 's';
    (void)!::write(g_stopPipe[1], &c, 1);
}

} // namespace

ServerOptions::ServerOptions(std::string program, std::string summary, std::vector<ServerOption> options)
    : m_program(std::move(program)), m_summary(std::move(summary)), m_options(std::move(options))
{
    m_options.push_back({"help", "", "print this help and exit", ""});
    for (const auto& o : m_options)
        if (!o.valueName.empty())
            m_values[o.name] = o.defaultValue;
}

std::string ServerOptions::usage() const
{
    std::ostringstream s;
    s << "usage: " << m_program << " [OPTIONS]\n" << m_summary << "\n\noptions:\n";
    for (const auto& o : m_options) {
        std::string left = "  --" + o.name + (o.valueName.empty() ? "" : " " + o.valueName);
        if (left.size() < 30)
            left.resize(30, ' ');
        else
            left += "  ";
        s << left << o.help;
        if (!o.defaultValue.empty())
            s << " (default: " << o.defaultValue << ")";
        s << "\n";
    }
    return s.str();
}

bool ServerOptions::parse(int argc, char** argv, int& exitCode)
{
    // Messages and the usage name the program as it was run (installed under another name too).
    if (argc > 0 && argv[0] && *argv[0]) {
        const std::string run = argv[0];
        m_program = run.substr(run.find_last_of('/') + 1);
    }
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0) {
            std::cerr << m_program << ": unexpected argument '" << arg << "'\n" << usage();
            exitCode = 2;
            return false;
        }
        arg = arg.substr(2);
        std::string inlineValue;
        bool hasInline = false;
        if (const auto eq = arg.find('='); eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasInline = true;
        }
        if (arg == "help") {
            std::cout << usage();
            exitCode = 0;
            return false;
        }
        const ServerOption* opt = nullptr;
        for (const auto& o : m_options)
            if (o.name == arg)
                opt = &o;
        if (!opt) {
            std::cerr << m_program << ": unknown option '--" << arg << "'\n" << usage();
            exitCode = 2;
            return false;
        }
        if (opt->valueName.empty()) {
            m_values[arg] = "1";
        } else if (hasInline) {
            m_values[arg] = inlineValue;
        } else if (i + 1 < argc) {
            m_values[arg] = argv[++i];
        } else {
            std::cerr << m_program << ": option '--" << arg << "' needs a value\n" << usage();
            exitCode = 2;
            return false;
        }
    }
    return true;
}

std::string ServerOptions::get(const std::string& name) const
{
    const auto it = m_values.find(name);
    return it == m_values.end() ? std::string() : it->second;
}

bool ServerOptions::flag(const std::string& name) const { return !get(name).empty(); }

int ServerOptions::getInt(const std::string& name) const
{
    const std::string v = get(name);
    try {
        size_t used = 0;
        const int n = std::stoi(v, &used);
        if (used == v.size())
            return n;
    } catch (...) {
    }
    std::cerr << m_program << ": option '--" << name << "' needs a number, not '" << v << "'\n";
    std::exit(2);
}

std::vector<ServerOption> StandardServerOptions(int defaultPort)
{
    return {
        {"host", "ADDRESS", "address to listen on", "127.0.0.1"},
        {"port", "PORT", "port to listen on; 0 picks a free one and prints it", std::to_string(defaultPort)},
    };
}

bool JsonNestedDeeperThan(const std::string& text, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

ConnectionThreads::ConnectionThreads(size_t maxThreads) : m_max(maxThreads ? maxThreads : 1) {}

ConnectionThreads::~ConnectionThreads() { shutdown(); }

void ConnectionThreads::enqueue(std::function<void()> fn)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(fn));
        if (m_idle < m_jobs.size() && m_threads.size() < m_max)
            m_threads.emplace_back([this] { work(); });
    }
    m_ready.notify_one();
}

void ConnectionThreads::shutdown()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        threads.swap(m_threads);
    }
    m_ready.notify_all();
    for (std::thread& t : threads)
        t.join();
}

void ConnectionThreads::work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            ++m_idle;
            m_ready.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            --m_idle;
            if (m_jobs.empty())
                return; // stopping, and every accepted connection has been served
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

BodyRead ReadLimitedBody(const httplib::Request& req, const httplib::ContentReader& reader, size_t limit, std::string& body)
{
    body.clear();
    if (req.has_header("Content-Length")) {
        const std::string text = req.get_header_value("Content-Length");
        char* end = nullptr;
        const unsigned long long length = std::strtoull(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0')
            return BodyRead::Unreadable;
        if (length > limit)
            return BodyRead::TooLarge;
        body.reserve(static_cast<size_t>(length));
    }
    bool tooLarge = false;
    const bool read = reader([&](const char* data, size_t length) {
        if (length > limit - body.size()) {
            tooLarge = true;
            return false;
        }
        body.append(data, length);
        return true;
    });
    if (tooLarge)
        return BodyRead::TooLarge;
    return read ? BodyRead::Whole : BodyRead::Unreadable;
}

namespace {

bool SameEndpoint(const sockaddr_storage& a, const std::string& address, int port)
{
    char text[INET6_ADDRSTRLEN] = {};
    int p = -1;
    if (a.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&a);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        p = ntohs(in->sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        p = ntohs(in6->sin6_port);
    } else {
        return false;
    }
    return p == port && address == text;
}

} // namespace

namespace {

thread_local bool t_endAfterReply = false;

// The HTTP layer does not hand its socket to handlers; the connection is the socket whose two
// ends are the request's.
int ConnectionSocket(const httplib::Request& req)
{
    int found = -1;
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return found;
    while (const dirent* entry = ::readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || fd == ::dirfd(fds))
            continue;
        sockaddr_storage peer{}, local{};
        socklen_t peerLen = sizeof peer, localLen = sizeof local;
        if (::getpeername(int(fd), reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0 ||
            ::getsockname(int(fd), reinterpret_cast<sockaddr*>(&local), &localLen) != 0)
            continue;
        if (SameEndpoint(peer, req.remote_addr, req.remote_port) && SameEndpoint(local, req.local_addr, req.local_port)) {
            found = int(fd);
            break;
        }
    }
    ::closedir(fds);
    return found;
}

void EndConnection(const httplib::Request& req)
{
    const int fd = ConnectionSocket(req);
    if (fd < 0)
        return;
    ::shutdown(fd, SHUT_WR);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    char sink[16384];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0)
            break;
        const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            break;
    }
    ::shutdown(fd, SHUT_RD);
}

} // namespace

void EndConnectionAfterReply() { t_endAfterReply = true; }

httplib::Logger WithConnectionEnding(httplib::Logger logger)
{
    return [logger = std::move(logger)](const httplib::Request& req, const httplib::Response& res) {
        if (logger)
            logger(req, res);
        if (t_endAfterReply) {
            t_endAfterReply = false;
            EndConnection(req);
        }
    };
}

int RunServer(httplib::Server& server, const std::string& host, int port, bool tls, const std::function<void()>& onStop)
{
    if (::pipe(g_stopPipe) != 0)
        return 1;
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);

    int listening = -1;
    server.set_socket_options([&listening](socket_t sock) {
        httplib::default_socket_options(sock);
        listening = sock;
    });
    const int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
    if (bound <= 0) {
        std::cerr << "cannot listen on " << host << ":" << port << "\n";
        return 1;
    }
    // The HTTP layer listens with a backlog of 5: dozens of clients connecting at once overflow
    // it, and each dropped connection attempt costs the client a second-long retry.
    if (listening >= 0)
        ::listen(listening, SOMAXCONN);
    std::cout << "listening on " << (tls ? "https" : "http") << "://" << host << ":" << bound << std::endl;

    std::atomic<bool> served{false};
    std::thread stopper([&] {
        char c;
        while (::read(g_stopPipe[0], &c, 1) < 0) {
        }
        // stop() does nothing until the server runs: a signal that came in between (right after
        // the port was printed) would be lost and the server would serve on.
        while (!served && !server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        server.stop();
    });
    server.listen_after_bind();
    served = true;
    OnSignal(0); // let the stopper end when the server stopped on its own
    stopper.join();
    if (onStop)
        onStop();
    return 0;
}
