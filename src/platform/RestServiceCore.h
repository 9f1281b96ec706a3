#pragma once
// The request core both remote services share: JSON bodies posted with HTTP Basic to a base
// address from the deployment settings, the reply envelope ("result", "status", "message") read,
// and every failure told in words a person can act on.

#include "platform/HttpClient.h"
#include "platform/JsonUtil.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

// Where one remote service is and how to log in to it (from the deployment settings).
struct RemoteServiceSettings {
    QString baseUrl;  // no trailing slash; endpoint paths ("/visites") are appended
    QString user;     // HTTP Basic
    QString password; // HTTP Basic; never logged or shown
    QString caFile;   // extra authority to trust; empty: the system's store
};

// A reader of a reply that takes its bytes in pieces as they arrive (TRestServiceCore::RequestStream).
class TReplyStream {
public:
    virtual ~TReplyStream() = default;
    // Each piece of the body, in order; must not throw.
    virtual void piece(std::string_view bytes) = 0;
    // After the last piece: whether the body is a JSON object of at most JsonUtil::kMaxNesting
    // levels whose "result" reads as true.
    virtual bool finish() = 0;
    // The whole body, for judging a reply that is no success.
    virtual QByteArray whole() = 0;
};

class TRestServiceCore {
public:
    // `serviceName` names the party in failure texts ("visit service", "application service").
    TRestServiceCore(RemoteServiceSettings service, const HttpOptions& http, QString serviceName);

    // Takes the HTTP Basic credentials of the deployment settings; fails with "ERROR BasicAuth:" + why.
    void BasicAuth();

    // `body` (when not empty) to base address + path; the reply object when "result" is true.
    Json Request(const QByteArray& method, const QString& path, const Json& body);

    // As Request, for a reply too large to hold in several forms: `read` gets the reply's bytes
    // as received and returns whether they are a JSON object of at most JsonUtil::kMaxNesting
    // levels whose "result" reads as true. When not, the reply is judged as Request judges it,
    // and fails with the same words.
    void RequestRead(const QByteArray& method, const QString& path, const Json& body,
                     const std::function<bool(std::string_view reply)>& read);

    // As RequestRead, with the reply's bytes given to `stream` as they arrive rather than held:
    // an HTTP error status, or a reply whose stream does not finish as success, is judged from
    // stream.whole() as Request judges it, and fails with the same words.
    void RequestStream(const QByteArray& method, const QString& path, const Json& body, TReplyStream& stream);

    // Handler of an HTTP error status: fails with "HTTPProtocolError = " + the reply's JSON text.
    [[noreturn]] void RESTRequestHTTPProtocolError(const HttpReply& reply) const;

    // Sends this request ahead on a thread of its own, with this core's handle. The core's next
    // request waits for it, and takes its reply (or its failure) when it is the same request
    // (method, address and body); any other request is sent as usual after it.
    void Prefetch(const QByteArray& method, const QString& path, const Json& body);

    // True while a call of another thread holds the handle (the report's fetch runs on one of its
    // own): a call made now would wait for it, so what may simply come later (a timer's refresh)
    // skips its turn instead of stalling the window.
    bool InUse() const { return m_inUse.load() > 0; }

private:
    struct TPrefetch;
    struct TUse;
    HttpRequest BuildRequest(const QByteArray& method, const QString& path, const Json& body) const;
    void Send(const QByteArray& method, const QString& path, const Json& body, TReplyStream* stream = nullptr);
    Json ReadEnvelope(const HttpReply& reply) const;
    QString CheckAddress() const;

    RemoteServiceSettings m_service;
    QString m_serviceName;
    HttpClient m_http;
    HttpRequest m_request; // reused by every call; the core resets what each call sets
    HttpReply m_reply;
    bool m_hasAuth = false;
    std::shared_ptr<TPrefetch> m_prefetch; // the request sent ahead, until the next request
    // Calls may come from two threads: one at a time on the handle and on the members above. A
    // reader of a reply may make a call of its own (the grid's refill frees a card), hence recursive.
    std::recursive_mutex m_use;
    std::atomic<int> m_inUse{0};
};
