#pragma once
// Blocking HTTP on one reusable libcurl handle. TLS certificate verification is always on;
// a CA file may add the authority a deployment trusts.

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

using HttpHeaders = std::vector<std::pair<QByteArray, QByteArray>>;

// What the clients given the same share keep together: TLS sessions, so that a client's first
// connection to a server that another client has already spoken to resumes that session rather than
// making a full handshake. Clients on different threads may use it at once. Connections are not
// shared: libcurl's shared connection cache is not safe between threads.
class HttpShare {
public:
    HttpShare();
    ~HttpShare();
    HttpShare(const HttpShare&) = delete;
    HttpShare& operator=(const HttpShare&) = delete;

    // libcurl's share, made by the first request that asks for it; null when it cannot be made.
    void* handle();

private:
    std::once_flag m_once;
    void* m_share = nullptr;
    static constexpr size_t kLockKinds = 8; // libcurl's kinds of data (curl_lock_data) it locks
    std::mutex m_locks[kLockKinds];
};

struct HttpOptions {
    QString caFile; // empty: the system's trust store only
    long connectTimeoutMs = 10000;
    long totalTimeoutMs = 60000;                // 0: no limit
    std::shared_ptr<HttpShare> share = nullptr; // none: the client keeps its TLS sessions to itself
};

struct HttpRequest {
    QByteArray method = "GET";
    QString url;
    HttpHeaders headers;
    bool hasBody = false; // send the body whatever the method (GET included)
    QByteArray body;
    bool useBasicAuth = false;
    QString basicUser;
    QString basicPassword;
    // When set, the reply's body goes to it piece by piece as it arrives, and HttpReply::body
    // stays empty. It must not throw.
    std::function<void(std::string_view piece)> onBody;
};

struct HttpReply {
    int status = 0;
    HttpHeaders headers; // in the order received, names as sent by the server
    QByteArray body;

    // First header of that name, compared without letter case; empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

class HttpClient {
public:
    explicit HttpClient(HttpOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void setOptions(const HttpOptions& options) { m_options = options; }
    const HttpOptions& options() const { return m_options; }

    // Sends the request and waits for the whole reply. Any HTTP status is a reply;
    // only a transport failure (connection, TLS, time-out) raises an AppError with libcurl's message.
    HttpReply perform(const HttpRequest& request);

private:
    void* m_handle = nullptr;
    HttpOptions m_options;
    std::shared_ptr<HttpShare> m_attached; // the share m_handle uses: it must outlive the handle
};

// Loads libcurl and runs its global set-up, as the first request otherwise does, so that a
// thread can do it while the program does other work. Safe beside requests on other threads; must
// not run while another thread may change the environment (OpenSSL and libcurl read it).
void HttpPrepare();

// "Basic " + base64(user:password), as an Authorization header value.
QByteArray BasicAuthorization(const QString& user, const QString& password);
