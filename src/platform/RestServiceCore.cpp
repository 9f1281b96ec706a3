/*
 * Sends JSON requests to one remote service and turns its replies into either a JSON object or an
 * AppError. The public calls take the core's lock through TUse, then Send builds the request,
 * takes over a matching prefetched reply or performs the transfer, and raises on a status of 300
 * or more. Replies below that are judged by their envelope, in ReadEnvelope or by the caller's own
 * reader. The last request and reply stay in members shared by these steps, so they are touched
 * only under the lock.
 */
#include "platform/RestServiceCore.h"

#include "platform/AppError.h"

#include <thread>
#include <utility>

namespace {

constexpr char kAccept[] = "application/json, text/plain; q=0.9, text/html;q=0.8,";
constexpr char kAcceptCharset[] = "utf-8, *;q=0.8";

// A short, single-line look at a reply that is not what was expected.
QString BodyExcerpt(const QByteArray& body)
{
    // 600 bytes hold at least 150 characters of UTF-8, so the 120 shown are normally filled even
    // after simplified() has folded line breaks and runs of spaces. A body of 300 plain letters
    // gives 120 of them and "...".
    QString t = QString::fromUtf8(body.left(600)).simplified();
    if (t.size() > 120)
        t = t.left(120) + QStringLiteral("...");
    return t;
}

// False for text that is not JSON or is nested past JsonUtil::kMaxNesting.
bool ParseJson(const QByteArray& body, Json& doc)
{
    if (body.trimmed().isEmpty())
        return false;
    try {
        doc = JsonUtil::ParseBytes(std::string_view(body.constData(), size_t(body.size())));
        return true;
    } catch (const AppError&) {
        return false;
    }
}

} // namespace

TRestServiceCore::TRestServiceCore(RemoteServiceSettings service, const HttpOptions& http, QString serviceName)
    : m_service(std::move(service)), m_serviceName(std::move(serviceName)), m_http(http)
{
}

QString TRestServiceCore::CheckAddress() const
{
    return QStringLiteral("; check the ") + m_serviceName + QStringLiteral("'s base address in the deployment settings");
}

void TRestServiceCore::BasicAuth()
{
    try {
        // RFC 7617: the user-id cannot hold a colon, the password may.
        if (m_service.user.contains(QLatin1Char(':')))
            RaiseError(QStringLiteral("the ") + m_serviceName + QStringLiteral("'s user name must not contain \":\""));
        // BuildRequest copies this flag into each request, so one built before this call carries
        // no credentials.
        m_hasAuth = true;
    } catch (...) {
        RethrowWithPrefix(QStringLiteral("ERROR BasicAuth:"));
    }
}

// Marks the core as in use for one call. The count goes up only once the lock is held and comes
// down before the lock is released, so a call still waiting is not counted; a nested call on the
// same thread raises it to 2.
struct TRestServiceCore::TUse {
    explicit TUse(TRestServiceCore& core) : lock(core.m_use), inUse(core.m_inUse) { ++inUse; }
    ~TUse() { --inUse; }
    TUse(const TUse&) = delete;
    TUse& operator=(const TUse&) = delete;
    std::lock_guard<std::recursive_mutex> lock;
    std::atomic<int>& inUse;
};

// A request sent ahead and its outcome. The thread fills reply or failure, which may be read only
// after a join; the destructor joins, so the thread never outlives the object it writes to.
struct TRestServiceCore::TPrefetch {
    HttpRequest request;
    HttpReply reply;
    std::exception_ptr failure;
    std::thread thread;
    ~TPrefetch()
    {
        if (thread.joinable())
            thread.join();
    }
};

HttpRequest TRestServiceCore::BuildRequest(const QByteArray& method, const QString& path, const Json& body) const
{
    HttpRequest request;
    request.method = method;
    request.url = m_service.baseUrl + path;
    request.headers = {{"Accept", kAccept}, {"Accept-Charset", kAcceptCharset}};
    // Null, {} and [] all count as no body: neither a Content-Type header nor any content is sent.
    if (!body.is_null() && !body.empty()) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.hasBody = true;
        request.body = QByteArray::fromStdString(JsonUtil::CompactStd(body));
    }
    request.useBasicAuth = m_hasAuth;
    request.basicUser = m_service.user;
    request.basicPassword = m_service.password;
    return request;
}

void TRestServiceCore::Prefetch(const QByteArray& method, const QString& path, const Json& body)
{
    const TUse use(*this);
    // Dropping an earlier prefetch waits for its thread to end and discards its reply.
    m_prefetch.reset(); // one at a time on the handle
    auto ahead = std::make_shared<TPrefetch>();
    ahead->request = BuildRequest(method, path, body);
    TPrefetch* p = ahead.get();
    // The thread uses m_http without taking m_use. That holds because Send and Prefetch both join
    // it before they use the handle again, and m_prefetch, declared after m_http, is destroyed
    // first.
    p->thread = std::thread([this, p] {
        try {
            p->reply = m_http.perform(p->request);
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is kept for
            // Send to rethrow on the caller's thread.
            p->failure = std::current_exception();
        }
    });
    m_prefetch = std::move(ahead);
}

void TRestServiceCore::Send(const QByteArray& method, const QString& path, const Json& body, TReplyStream* stream)
{
    m_request = BuildRequest(method, path, body);
    // Taken out whether it matches or not: a prefetch serves the very next request or none.
    std::shared_ptr<TPrefetch> ahead = std::exchange(m_prefetch, nullptr);
    if (ahead) {
        ahead->thread.join();
        const HttpRequest& sent = ahead->request;
        if (sent.method != m_request.method || sent.url != m_request.url || sent.hasBody != m_request.hasBody ||
            sent.body != m_request.body || sent.headers != m_request.headers)
            ahead.reset(); // another request: sent now, after it
    }
    if (ahead) {
        if (ahead->failure)
            std::rethrow_exception(ahead->failure);
        m_reply = std::move(ahead->reply);
        // A prefetched body was collected whole, so the stream gets it as a single piece; clearing
        // it leaves m_reply as a streamed transfer would.
        if (stream && !m_reply.body.isEmpty()) {
            stream->piece(std::string_view(m_reply.body.constData(), size_t(m_reply.body.size())));
            m_reply.body.clear();
        }
    } else {
        if (stream)
            m_request.onBody = [stream](std::string_view piece) { stream->piece(piece); };
        m_reply = m_http.perform(m_request);
        // m_request outlives this call, while the stream belongs to the caller.
        m_request.onBody = nullptr;
    }
    // Redirects are not followed by HttpClient, so a 3xx status ends here as an error too.
    if (m_reply.status >= 300) {
        if (stream)
            m_reply.body = stream->whole();
        RESTRequestHTTPProtocolError(m_reply);
    }
}

Json TRestServiceCore::Request(const QByteArray& method, const QString& path, const Json& body)
{
    const TUse use(*this);
    Send(method, path, body);
    return ReadEnvelope(m_reply);
}

void TRestServiceCore::RequestRead(const QByteArray& method, const QString& path, const Json& body,
                                   const std::function<bool(std::string_view)>& read)
{
    const TUse use(*this);
    Send(method, path, body);
    // Held here only while read; a large reply is let go as soon as it has been read.
    const QByteArray bytes = std::exchange(m_reply.body, QByteArray());
    // The reader may make a request of its own, which replaces m_reply; the local bytes keep its
    // view valid.
    if (!read(std::string_view(bytes.constData(), size_t(bytes.size())))) {
        m_reply.body = bytes;
        ReadEnvelope(m_reply); // fails with the envelope's own words
        m_reply.body.clear();
    }
}

void TRestServiceCore::RequestStream(const QByteArray& method, const QString& path, const Json& body, TReplyStream& stream)
{
    const TUse use(*this);
    Send(method, path, body, &stream);
    if (!stream.finish()) {
        m_reply.body = stream.whole();
        ReadEnvelope(m_reply); // fails with the envelope's own words
        m_reply.body.clear();
    }
}

Json TRestServiceCore::ReadEnvelope(const HttpReply& reply) const
{
    const QString the = QStringLiteral("The ") + m_serviceName;
    if (reply.body.trimmed().isEmpty())
        RaiseError(the + QStringLiteral(" sent an empty reply (HTTP ") + QString::number(reply.status) + QLatin1Char(')') +
                   CheckAddress());
    Json doc;
    if (!ParseJson(reply.body, doc))
        RaiseError(the + QStringLiteral("'s reply is not JSON (HTTP ") + QString::number(reply.status) +
                   QStringLiteral("): \"") + BodyExcerpt(reply.body) + QLatin1Char('"') + CheckAddress());
    if (!doc.is_object())
        RaiseError(the + QStringLiteral("'s reply is not a JSON object: ") + BodyExcerpt(reply.body) + CheckAddress());
    const auto result = doc.find("result");
    if (result == doc.end())
        RaiseError(the + QStringLiteral("'s reply has no \"result\"") + CheckAddress());
    bool ok = false;
    try {
        // The value need not be a JSON boolean: "TRUE" or 1 also passes, 0 is a refusal, and a
        // text such as "yes" raises.
        ok = JsonUtil::TruthValue(*result);
    } catch (...) {
        RethrowWithPrefix(the + QStringLiteral("'s reply has an unreadable \"result\": "));
    }
    if (ok)
        return doc;
    const auto status = doc.find("status");
    const auto message = doc.find("message");
    // A refusal reads as status, then message: "E1" and "No such card" give "E1: No such card". A
    // missing member gets its own default text.
    const QString statusText = status != doc.end() ? JsonUtil::ValueText(*status) : QStringLiteral("ERROR");
    const QString messageText = message != doc.end() ? JsonUtil::ValueText(*message)
                                                     : QStringLiteral("the ") + m_serviceName +
                                                           QStringLiteral(" refused the request without giving a reason");
    RaiseError(statusText + QStringLiteral(": ") + messageText);
}

void TRestServiceCore::RESTRequestHTTPProtocolError(const HttpReply& reply) const
{
    const QString head = QStringLiteral("HTTPProtocolError = ");
    Json doc;
    if (ParseJson(reply.body, doc))
        RaiseError(head + JsonUtil::Compact(doc));
    // The address comes from m_request, which Send has set before any reply is judged.
    const QString where = QStringLiteral("HTTP ") + QString::number(reply.status) + QStringLiteral(" from ") + m_request.url;
    if (reply.body.trimmed().isEmpty())
        RaiseError(head + where + QStringLiteral(" with an empty reply") + CheckAddress());
    RaiseError(head + where + QStringLiteral("; the reply is not JSON: \"") + BodyExcerpt(reply.body) + QLatin1Char('"') +
               CheckAddress());
}
