#include "acs_api/Acs_API.h"

#include "platform/AppError.h"

#include <QUrl>

#include <set>
#include <string>
#include <vector>

using JsonUtil::FromStd;
using JsonUtil::ToStd;

namespace {

const QByteArray kAccept = "application/json, text/plain; q=0.9, text/html;q=0.8,";
const QByteArray kAcceptCharset = "utf-8, *;q=0.8";
const QByteArray kSessionHeader = "bs-session-id";
const QByteArray kTaSessionHeader = "bs-ta-session-id";

// Inside a catch block: the same text as a plain AppError, whatever was caught.
[[noreturn]] void PassOn() { RethrowWithPrefix(QString()); }

// Parses a reply. Of members repeated in one object only the first is kept, as the server's
// replies are read member by member and the first match wins.
Json ParseReply(const QByteArray& body)
{
    std::vector<std::set<std::string>> seen;
    const auto keepFirst = [&seen](int, Json::parse_event_t event, Json& parsed) -> bool {
        switch (event) {
        case Json::parse_event_t::object_start:
            seen.emplace_back();
            return true;
        case Json::parse_event_t::object_end:
            if (!seen.empty())
                seen.pop_back();
            return true;
        case Json::parse_event_t::key:
            return seen.empty() || seen.back().insert(parsed.get<std::string>()).second;
        default:
            return true;
        }
    };
    try {
        return Json::parse(body.constBegin(), body.constEnd(), keepFirst);
    } catch (const Json::exception& e) {
        RaiseError(QStringLiteral("Invalid JSON: %1").arg(QString::fromUtf8(e.what())));
    }
}

} // namespace

TDM_AcsAPI::TDM_AcsAPI(HttpOptions options) : RESTClient(std::move(options)) {}

// ---- Sending -----------------------------------------------------------------------------------

void TDM_AcsAPI::RESTRequestHTTPProtocolError(int status)
{
    // 400 and 401 carry the server's refusal in a "Response" body: they are read as replies.
    if (status == 400 || status == 401)
        return;
    RaiseError(QStringLiteral("HTTPProtocolError:") + QString::number(status));
}

HttpReply TDM_AcsAPI::Send(const QByteArray& method, const QString& address, const QByteArray& sessionHeader,
                           const QString& sessionId, const QString* body)
{
    HttpRequest request;
    request.method = method;
    request.url = address;
    request.headers = {{"Accept", kAccept}, {"Accept-Charset", kAcceptCharset}};
    if (!sessionHeader.isEmpty())
        request.headers.emplace_back(sessionHeader, sessionId.toUtf8());
    if (body) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.hasBody = true;
        request.body = body->toUtf8();
    }
    m_lastAddress = address;
    HttpReply reply = RESTClient.perform(request);
    if (reply.status >= 300)
        RESTRequestHTTPProtocolError(reply.status);
    return reply;
}

Json TDM_AcsAPI::ReadObject(const HttpReply& reply)
{
    Json result = ParseReply(reply.body);
    if (!result.is_object())
        RaiseError(QStringLiteral("Invalid JSON: an object was expected"));
    return result;
}

Json TDM_AcsAPI::Request(const QByteArray& method, const QString& subPath, const QString* body)
{
    return ReadObject(Send(method, url + subPath, kSessionHeader, bs_session_id, body));
}

void TDM_AcsAPI::CheckResponse(TResponse& response, const Json& reply)
{
    response.ok = false;
    response.ta_ok = false;
    if (!reply.is_object())
        return;
    for (auto it = reply.begin(); it != reply.end(); ++it) {
        if (it.key() != "Response")
            continue;
        if (it->is_object()) {
            for (auto m = it->begin(); m != it->end(); ++m) {
                if (m.key() == "code") {
                    response.code = JsonUtil::ValueText(*m);
                    response.ok = response.code == QLatin1String("0");
                } else if (m.key() == "message") {
                    response.message = JsonUtil::ValueText(*m);
                }
            }
        }
        return; // only the first "Response" counts
    }
}

// ---- Session -----------------------------------------------------------------------------------

Json TDM_AcsAPI::Login(TResponse& response, bool isHTTPS, const QString& t_ip, const QString& t_port,
                       const QString& t_login_id, const QString& t_password, const QString& t_ta_port)
{
    const QString scheme = isHTTPS ? QStringLiteral("https") : QStringLiteral("http");
    const QString base = scheme + QStringLiteral("://") + t_ip + QLatin1Char(':');
    return Login(response, base + t_port + QStringLiteral("/api/"), t_login_id, t_password,
                 base + t_ta_port + QStringLiteral("/tna/"));
}

Json TDM_AcsAPI::Login(TResponse& response, const QString& t_url, const QString& t_login_id,
                       const QString& t_password, const QString& t_url_ta)
{
    url = t_url;
    login_id = t_login_id;
    password = t_password;
    url_ta = t_url_ta;
    Json reply = Login(response);
    if (!response.ok)
        RaiseError(QStringLiteral("Invalid Login"));
    return reply;
}

Json TDM_AcsAPI::Login(TResponse& response)
{
    try {
        Json user = Json::object();
        user["login_id"] = ToStd(login_id);
        user["password"] = ToStd(password);
        Json body = Json::object();
        body["User"] = std::move(user);
        const QString text = JsonUtil::Compact(body);
        // No session header: the login opens a new session.
        const HttpReply reply = Send("POST", url + QStringLiteral("login"), QByteArray(), QString(), &text);
        bs_session_id = QString::fromUtf8(reply.header(kSessionHeader));
        Json copy = ReadObject(reply);
        CheckResponse(response, copy);
        return copy;
    } catch (...) {
        PassOn();
    }
}

Json TDM_AcsAPI::Logout(TResponse& response)
{
    try {
        const HttpReply reply = Send("POST", url + QStringLiteral("logout"), kSessionHeader, bs_session_id, nullptr);
        bs_session_id.clear(); // the request returned: the session is over whatever the outcome
        Json result = ReadObject(reply);
        CheckResponse(response, result);
        return result;
    } catch (...) {
        PassOn();
    }
}

QString TDM_AcsAPI::Get(const QString& _url)
{
    try {
        const HttpReply reply = Send("GET", _url, kSessionHeader, bs_session_id, nullptr);
        return JsonUtil::Compact(ParseReply(reply.body));
    } catch (...) {
        PassOn();
    }
}

QString TDM_AcsAPI::Post(const QString& _url, const QString& _body)
{
    try {
        const HttpReply reply = Send("POST", _url, kSessionHeader, bs_session_id, &_body);
        return JsonUtil::Compact(ParseReply(reply.body));
    } catch (...) {
        PassOn();
    }
}

QString TDM_AcsAPI::taCall(const QString& _suburl, const QString& _body, const QString& _method, bool _formated)
{
    try {
        const QByteArray method = _method.toUpper().toUtf8();
        static const QList<QByteArray> allowed = {"POST", "PUT", "GET", "DELETE", "PATCH"};
        if (!allowed.contains(method))
            RaiseError(QStringLiteral("Unsupported HTTP method: ") + _method);
        const HttpReply reply = Send(method, url_ta + _suburl, kTaSessionHeader, bs_ta_session_id, &_body);
        const Json result = ParseReply(reply.body);
        return _formated ? FromStd(result.dump(2, ' ', false, Json::error_handler_t::replace))
                         : JsonUtil::Compact(result);
    } catch (...) {
        PassOn();
    }
}

// ---- Character filters ---------------------------------------------------------------------------

QString TDM_AcsAPI::FieldName_AllowedCharacters(const QString& srcStr)
{
    static const QString banned = QStringLiteral(".'\"|\\/*?:\t");
    QString result = srcStr;
    for (QChar& c : result)
        if (banned.contains(c))
            c = QLatin1Char(' ');
    return result;
}

QString TDM_AcsAPI::FieldPhone_AllowedCharacters(const QString& srcStr)
{
    QString result;
    for (const QChar c : srcStr)
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+'))
            result.append(c);
    return result;
}

QString TDM_AcsAPI::FieldEMail_AllowedCharacters(const QString& srcStr)
{
    static const QString banned = QStringLiteral("+'\"|\\/*?:\t");
    QString result;
    for (const QChar c : srcStr)
        if (!banned.contains(c))
            result.append(c);
    return result;
}

// ---- Users ---------------------------------------------------------------------------------------

Json TDM_AcsAPI::getUsers(TResponse& response, const QString& search_text)
{
    try {
        Json body = Json::object();
        body["limit"] = 0;
        body["search_text"] = ToStd(search_text);
        body["user_group_id"] = "1";
        body["order_by"] = "name:false";
        const QString text = JsonUtil::Compact(body);
        Json reply = Request("POST", QStringLiteral("v2/users/search"), &text);
        CheckResponse(response, reply);
        return reply;
    } catch (...) {
        PassOn();
    }
}
