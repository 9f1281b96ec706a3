#pragma once
// A loopback HTTP/1.1 peer for protocol tests: records every request exactly as it arrived
// (method, target, headers, body; bodies of GET included) and answers as the test says.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct CapturedRequest {
    std::string method;
    std::string target; // path and query as sent, still percent-encoded
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::string path() const { return target.substr(0, target.find('?')); }
    std::string query() const;                         // after '?', empty when none
    std::string header(const std::string& name) const; // first of that name, any letter case
    bool hasHeader(const std::string& name) const;
    int headerCount(const std::string& name) const;
};

struct CannedReply {
    int status = 200;
    std::string body = "{}";
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    int delayMs = 0; // wait before answering (time-out tests)
};

// A reply with this status and body (JSON unless told otherwise).
inline CannedReply JsonReply(int status, std::string body, std::string contentType = "application/json")
{
    CannedReply r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    return r;
}

class CaptureServer {
public:
    CaptureServer(); // listens on 127.0.0.1, a free port
    ~CaptureServer();
    CaptureServer(const CaptureServer&) = delete;
    CaptureServer& operator=(const CaptureServer&) = delete;

    int port() const { return m_port; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    // Replies are taken from the queue first, then from the handler, then the default.
    void setDefault(CannedReply reply);
    void enqueue(CannedReply reply);
    void setHandler(std::function<CannedReply(const CapturedRequest&)> handler);

    std::vector<CapturedRequest> requests() const;
    CapturedRequest last() const; // fails the test when nothing arrived
    size_t count() const;
    void clear();

private:
    void serve();
    void handle(int fd);
    CannedReply replyFor(const CapturedRequest& request);

    int m_listenFd = -1;
    int m_port = 0;
    int m_wakePipe[2] = {-1, -1};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<CapturedRequest> m_requests;
    std::deque<CannedReply> m_queue;
    std::function<CannedReply(const CapturedRequest&)> m_handler;
    CannedReply m_default;
};

// Test certificates made at configure time: a CA, a server certificate for 127.0.0.1/localhost
// signed by it, and its key.
std::string TestCertDir();

// A port of 127.0.0.1 on which nothing listens: a server's, just closed. For a connection that
// must be refused.
inline int ClosedPort()
{
    CaptureServer gone;
    return gone.port();
}
