/*
 * Runs one background thread that takes loopback connections one at a time, reads a single HTTP
 * request from each, records it and sends back one reply before the connection is closed. The path
 * of a request is serve() to handle() to replyFor(), which both stores it and picks the answer.
 * The test thread sets replies and reads the record meanwhile, so those members are touched only
 * under m_mutex. A pipe carries the stop signal: the destructor writes one byte, and the waits on
 * that pipe in serve() and handle() end at once.
 */
#include "CaptureServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

bool SameName(const std::string& a, const std::string& b)
{
    // The sizes are compared first because std::equal reads b for the full length of a. The casts
    // matter too: std::tolower is undefined for a negative char.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    // With nothing but blanks there is no first character, and substr would throw on npos.
    if (b == std::string::npos)
        return {};
    // For " 42 " the first kept index is 1 and the last is 2, so the length is 2 - 1 + 1 = 2.
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

const char* Reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        // Any other status still gets a reason phrase: 418 is sent as "418 Status".
        return "Status";
    }
}

void SendAll(int fd, const std::string& data)
{
    size_t sent = 0;
    while (sent < data.size()) {
        // send may take only part of the data, so the loop goes on from what was sent.
        // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE could end the
        // test program.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

} // namespace

std::string CapturedRequest::query() const
{
    const auto q = target.find('?');
    // Splits at the first '?', so a later one stays in the query: "/a?x=1?2" gives "x=1?2".
    return q == std::string::npos ? std::string() : target.substr(q + 1);
}

std::string CapturedRequest::header(const std::string& name) const
{
    for (const auto& [n, v] : headers)
        if (SameName(n, name))
            return v;
    // A missing header and one with an empty value look the same here; hasHeader() tells them
    // apart.
    return {};
}

bool CapturedRequest::hasHeader(const std::string& name) const { return headerCount(name) > 0; }

// Repeated headers are stored as separate entries, so a test can notice one that was sent twice.
int CapturedRequest::headerCount(const std::string& name) const
{
    return static_cast<int>(
        std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return SameName(h.first, name); }));
}

CaptureServer::CaptureServer()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_listenFd < 0)
        throw std::runtime_error("socket failed");
    int yes = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname below reads back which one it was.
    addr.sin_port = 0;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listenFd, 16) != 0)
        throw std::runtime_error("bind/listen failed");
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    if (::pipe(m_wakePipe) != 0)
        throw std::runtime_error("pipe failed");
    // Started last, because serve() uses the listening socket and the pipe without a lock.
    m_thread = std::thread([this] { serve(); });
}

CaptureServer::~CaptureServer()
{
    // The byte is never read out, so the pipe stays readable: it first cuts short a reply delay in
    // handle(), then makes the next poll in serve() return.
    const char stop = 'x';
    (void)!::write(m_wakePipe[1], &stop, 1);
    // The descriptors may be closed only after the join, as the thread still polls them until
    // then.
    m_thread.join();
    ::close(m_listenFd);
    ::close(m_wakePipe[0]);
    ::close(m_wakePipe[1]);
}

void CaptureServer::setDefault(CannedReply reply)
{
    std::lock_guard lock(m_mutex);
    m_default = std::move(reply);
}

void CaptureServer::enqueue(CannedReply reply)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(reply));
}

void CaptureServer::setHandler(std::function<CannedReply(const CapturedRequest&)> handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

// Hands out a copy, since the server thread may add to the vector as soon as the lock is released.
std::vector<CapturedRequest> CaptureServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

CapturedRequest CaptureServer::last() const
{
    std::lock_guard lock(m_mutex);
    if (m_requests.empty()) {
        // The failure is not fatal: the test goes on with a blank request.
        ADD_FAILURE() << "no request reached the capture server";
        return {};
    }
    return m_requests.back();
}

size_t CaptureServer::count() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

void CaptureServer::clear()
{
    std::lock_guard lock(m_mutex);
    // Only the record is emptied; queued replies, the handler and the default stay in force.
    m_requests.clear();
}

CannedReply CaptureServer::replyFor(const CapturedRequest& request)
{
    std::function<CannedReply(const CapturedRequest&)> handler;
    {
        std::lock_guard lock(m_mutex);
        // Recorded before the reply is chosen, so a handler that calls count() already sees its
        // own request included.
        m_requests.push_back(request);
        if (!m_queue.empty()) {
            CannedReply r = std::move(m_queue.front());
            m_queue.pop_front();
            return r;
        }
        if (!m_handler)
            return m_default;
        // The handler is copied and called after the lock is released. It may then call requests()
        // or enqueue(), which would deadlock on this non-recursive mutex otherwise.
        handler = m_handler;
    }
    return handler(request);
}

void CaptureServer::serve()
{
    while (true) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        // Checked before the listening socket, so a connection still waiting at shutdown is not
        // served.
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept(m_listenFd, nullptr, nullptr);
            if (fd >= 0) {
                // A throwing test handler or an unreadable request fails the test; let out of
                // this thread, it would end the whole test program.
                try {
                    handle(fd);
                } catch (const std::exception& e) {
                    ADD_FAILURE() << "capture server: " << e.what();
                } catch (...) {
                    ADD_FAILURE() << "capture server: unknown exception";
                }
                ::close(fd);
            }
        }
    }
}

void CaptureServer::handle(int fd)
{
    std::string data;
    char buf[8192];
    size_t headerEnd = std::string::npos;
    auto readMore = [&]() {
        pollfd p{fd, POLLIN, 0};
        // Five seconds of silence end the reading, so a stalled client cannot hold the thread for
        // good.
        if (::poll(&p, 1, 5000) <= 0)
            return false;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        data.append(buf, static_cast<size_t>(n));
        return true;
    };
    // A peer that stops before the blank line is dropped with nothing recorded. Bytes that arrive
    // after the blank line stay in data as the start of the body.
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos)
        if (!readMore())
            return;

    CapturedRequest req;
    size_t pos = data.find("\r\n");
    const std::string requestLine = data.substr(0, pos);
    const auto sp1 = requestLine.find(' ');
    // The target is what lies between the first and the last space. In "GET /a?x=1 HTTP/1.1" these
    // are at 3 and 10, which gives the 6 characters from index 4.
    const auto sp2 = requestLine.rfind(' ');
    req.method = requestLine.substr(0, sp1);
    req.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t contentLength = 0;
    // pos stands on the line break before the next header, hence the + 2. The last header ends at
    // headerEnd, which stops the loop; a request without headers starts there and skips it.
    while (pos < headerEnd) {
        const size_t next = data.find("\r\n", pos + 2);
        const std::string line = data.substr(pos + 2, next - pos - 2);
        pos = next;
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        std::string value = Trim(line.substr(colon + 1));
        if (SameName(name, "Content-Length"))
            contentLength = std::stoul(value);
        req.headers.emplace_back(std::move(name), std::move(value));
    }
    // The 4 is the blank line's "\r\n\r\n": with headerEnd at 100 and a length of 5, reading goes
    // on to 109 bytes. If the peer stops early, the request is recorded with the part that came.
    while (data.size() < headerEnd + 4 + contentLength)
        if (!readMore())
            break;
    req.body = data.substr(headerEnd + 4, contentLength);

    // The request is recorded before the delay, so one whose client has timed out still counts.
    const CannedReply reply = replyFor(req);
    if (reply.delayMs > 0) {
        pollfd p{m_wakePipe[0], POLLIN, 0};
        ::poll(&p, 1, reply.delayMs); // woken early when the server stops
    }
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
    out += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto& [n, v] : reply.headers)
        out += n + ": " + v + "\r\n";
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    out += reply.body;
    SendAll(fd, out);
}

std::string TestCertDir() { return DURORAZ_TEST_CERT_DIR; }
