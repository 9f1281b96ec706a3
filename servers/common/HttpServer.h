#pragma once
// The HTTP/1.1 layer of the local servers: event-driven, so a connection holds a thread only
// while its request is handled. Connections that trickle, sit silent or idle cost a socket and a
// few kilobytes; a request's head must arrive whole within a deadline and within a size, bodies
// within a limit, and framing that could be read two ways is refused.

#include <any>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using HttpHeaders = std::multimap<std::string, std::string, CaseInsensitiveLess>;

struct HttpRequest {
    std::string method;
    std::string target;                             // as sent
    std::string path;                               // the target before "?", percent-decoded
    std::multimap<std::string, std::string> params; // the query, decoded
    HttpHeaders headers;
    std::string body;
    std::string remoteAddress;
    std::any context; // left by the head handler for the body handler

    bool hasHeader(const std::string& name) const { return headers.count(name) != 0; }
    std::string header(const std::string& name) const; // the first value, or ""
    bool hasParam(const std::string& name) const { return params.count(name) != 0; }
    std::string param(const std::string& name) const;
    bool announcesBody() const; // a Content-Length other than 0, or a Transfer-Encoding
};

struct HttpResponse {
    int status = 200;
    HttpHeaders headers;
    std::string body;
    std::string header(const std::string& name) const; // the first value, or ""
    void setHeader(const std::string& name, const std::string& value);
    void setContent(std::string content, const std::string& type);
};

struct HttpHandlers {
    // Called once the head is in, before any byte of the body is read. Returns true when it
    // answered: the body is then never read, and the connection ends after the reply when a
    // body was announced (the unread body must not be taken for the next request).
    std::function<bool(HttpRequest&, HttpResponse&)> head;
    // Called with the whole body.
    std::function<void(HttpRequest&, HttpResponse&)> body;
    // Fills the body of a refusal the layer makes itself (res.status is set: 400, 404, 413,
    // 414, 431, 500). A request line that could not be read leaves req.method empty.
    std::function<void(const HttpRequest&, HttpResponse&)> refusal;
    // Called once for every reply, after it was sent.
    std::function<void(const HttpRequest&, const HttpResponse&)> log;
};

struct HttpLimits {
    size_t maxBody = 1 << 20;
    size_t maxHead = 64 * 1024;                   // request line and every header field together: 431 past it
    size_t maxLine = 8 * 1024;                    // the target (414) or one header field (431)
    std::chrono::milliseconds headDeadline{5000}; // from connecting, or from the last reply
    std::chrono::milliseconds bodyDeadline{30000};
    std::chrono::milliseconds writeDeadline{30000};
    size_t maxWaiting = 2048;     // connections waiting for a request; past it the oldest is closed
    size_t maxConnections = 4096; // past it the oldest waiting is closed, or the new one refused
    size_t maxPerAddress = 0;     // open connections from one address; 0: no limit
    int threads = 8;              // requests handled at once
};

class HttpServer {
public:
    HttpServer(HttpHandlers handlers, HttpLimits limits);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Serve HTTPS with this PEM certificate chain and key; false when they do not load or match.
    bool useTls(const std::string& certFile, const std::string& keyFile);

    // Binds to host:port (port 0: a free one), prints "listening on http[s]://HOST:PORT" to
    // stdout and serves until SIGTERM or SIGINT; then takes no new request, lets the ones being
    // handled finish and calls onStop. Returns the process exit code.
    int run(const std::string& host, int port, const std::function<void()>& onStop = {});

    struct Impl; // the connections' bookkeeping, in the source only

private:
    std::unique_ptr<Impl> m_impl;
};
