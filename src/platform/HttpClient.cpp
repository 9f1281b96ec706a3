#include "platform/HttpClient.h"

#include "platform/AppError.h"
#include "platform/CurlOnDemand.h"

#include <curl/curl.h>
#include <mutex>

namespace {

#ifdef _WIN32
void GlobalInitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
#else
void GlobalInitOnce() {} // done as libcurl is loaded (CurlOnDemand.cpp), again after an unload
#endif

struct BodySink {
    CURL* curl;
    QByteArray* body;
    const std::function<void(std::string_view)>* onBody;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<BodySink*>(user);
    if (*sink->onBody) {
        try {
            (*sink->onBody)(std::string_view(data, size * count));
        } catch (...) {
            return 0; // nothing may leave through libcurl; the transfer ends as a write failure
        }
        return size * count;
    }
    if (sink->body->isEmpty()) {
        // Room for the whole announced body at once: growing by doubling would hold up to twice
        // a large reply at its end.
        curl_off_t length = -1;
        if (curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0 &&
            length <= (curl_off_t(1) << 30))
            sink->body->reserve(static_cast<qsizetype>(length));
    }
    sink->body->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

size_t WriteHeader(char* data, size_t size, size_t count, void* user)
{
    auto* headers = static_cast<HttpHeaders*>(user);
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        headers->clear(); // a new status line (redirect or 100 Continue) starts a new header block
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        headers->emplace_back(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    return size * count;
}

struct SList {
    curl_slist* list = nullptr;
    ~SList() { curl_slist_free_all(list); }
    void add(const QByteArray& line) { list = curl_slist_append(list, line.constData()); }
};

} // namespace

QByteArray HttpReply::header(const QByteArray& name) const
{
    for (const auto& [n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

bool HttpReply::hasHeader(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QByteArray BasicAuthorization(const QString& user, const QString& password)
{
    return "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

// The handle is made by the first request, so a client made at start loads nothing of libcurl
// before the program needs it.
HttpClient::HttpClient(HttpOptions options) : m_options(std::move(options)) {}

HttpClient::~HttpClient()
{
    if (m_handle)
        curl_easy_cleanup(static_cast<CURL*>(m_handle));
}

HttpReply HttpClient::perform(const HttpRequest& request)
{
    if (!m_handle) {
        if (const std::string why = CurlLoadFailure(); !why.empty())
            RaiseError(QStringLiteral("The HTTP client could not be created: ") + QString::fromStdString(why));
        GlobalInitOnce();
        m_handle = curl_easy_init();
        if (!m_handle)
            RaiseError(QStringLiteral("The HTTP client could not be created"));
    }
    CURL* curl = static_cast<CURL*>(m_handle);
    // Keep the connection cache, drop everything the previous request set.
    curl_easy_reset(curl);

    HttpReply reply;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray url = request.url.toUtf8();
#ifdef _WIN32
    // OpenSSL opens a file name in UTF-8 with the wide Windows calls.
    const QByteArray caFile = m_options.caFile.toUtf8();
#else
    const QByteArray caFile = m_options.caFile.toLocal8Bit();
#endif

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Small requests and replies go out at once rather than after the peer's delayed ACK.
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
#ifdef _WIN32
    // curl on Windows uses OpenSSL, which knows no certificate store of its own: without a
    // deployment ca-file, the authorities Windows trusts.
    if (caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, m_options.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, m_options.totalTimeoutMs);
    // A large reply (a year's visits) is read in the curl tool's 100 KiB pieces rather than
    // libcurl's default 16 KiB: a sixth of the reads and write calls.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 100L * 1024L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
    BodySink sink{curl, &reply.body, &request.onBody};
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &WriteHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.constData());
    if (request.method == "HEAD")
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);

    SList headers;
    bool hasExpect = false;
    for (const auto& [name, value] : request.headers) {
        // libcurl drops "Name:" with nothing after it; "Name;" is its form for an empty value.
        headers.add(value.isEmpty() ? name + ";" : name + ": " + value);
        hasExpect = hasExpect || name.compare("Expect", Qt::CaseInsensitive) == 0;
    }
    if (!hasExpect)
        headers.add("Expect:"); // no 100-continue round trip
    if (request.useBasicAuth)
        headers.add("Authorization: " + BasicAuthorization(request.basicUser, request.basicPassword));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);

    if (request.hasBody) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        // POSTFIELDS switches the method to POST; CUSTOMREQUEST above keeps the one asked for.
    }

    const CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK) {
        QString text = QString::fromUtf8(errorBuffer).trimmed();
        if (text.isEmpty())
            text = QString::fromUtf8(curl_easy_strerror(rc));
        RaiseError(text);
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    reply.status = static_cast<int>(status);
    return reply;
}
