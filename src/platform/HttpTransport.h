#pragma once
// Blocking HTTP on one reusable libcurl handle. TLS certificate verification is always on;
// a CA file may add the authority a deployment trusts.

#include <QByteArray>
#include <QString>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

using HttpHeaders = std::vector<std::pair<QByteArray, QByteArray>>;

struct HttpOptions {
    QString caFile; // empty: the system's trust store only
    long connectTimeoutMs = 10000;
    long totalTimeoutMs = 60000; // 0: no limit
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
};

// "Basic " + base64(user:password), as an Authorization header value.
QByteArray BasicAuthorization(const QString& user, const QString& password);
