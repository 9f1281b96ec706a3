#include "config/apiDravonKeepAlive.h"

#include "app/AppIdentity.h"
#include "config/APIRegistry.h"
#include "config/NewVersionRules.h"
#include "platform/AppError.h"

#include <utility>

namespace {

constexpr char kAccept[] = "application/json, text/plain; q=0.9, text/html;q=0.8,";
constexpr char kAcceptCharset[] = "utf-8, *;q=0.8";
const QString kCheckAddress =
    QStringLiteral("; check the application service's base address in the deployment settings");

QString BodyExcerpt(const QByteArray& body)
{
    QString t = QString::fromUtf8(body.left(600)).simplified();
    if (t.size() > 120)
        t = t.left(120) + QStringLiteral("...");
    return t;
}

bool ParseJson(const QByteArray& body, Json& doc)
{
    if (body.trimmed().isEmpty())
        return false;
    try {
        doc = Json::parse(body.constData(), body.constData() + body.size());
        return true;
    } catch (const Json::exception&) {
        return false;
    }
}

// The reply envelope: the object when "result" is true; otherwise a failure that says what was wrong.
Json ReadEnvelope(const HttpReply& reply)
{
    Json doc;
    if (reply.body.trimmed().isEmpty())
        RaiseError(QStringLiteral("The application service sent an empty reply (HTTP ") +
                   QString::number(reply.status) + QLatin1Char(')') + kCheckAddress);
    if (!ParseJson(reply.body, doc))
        RaiseError(QStringLiteral("The application service's reply is not JSON (HTTP ") +
                   QString::number(reply.status) + QStringLiteral("): \"") + BodyExcerpt(reply.body) +
                   QLatin1Char('"') + kCheckAddress);
    if (!doc.is_object())
        RaiseError(QStringLiteral("The application service's reply is not a JSON object: ") +
                   BodyExcerpt(reply.body) + kCheckAddress);
    const auto result = doc.find("result");
    if (result == doc.end())
        RaiseError(QStringLiteral("The application service's reply has no \"result\"") + kCheckAddress);
    bool ok = false;
    try {
        ok = JsonUtil::TruthValue(*result);
    } catch (...) {
        RethrowWithPrefix(QStringLiteral("The application service's reply has an unreadable \"result\": "));
    }
    if (ok)
        return doc;
    const auto status = doc.find("status");
    const auto message = doc.find("message");
    const QString statusText = status != doc.end() ? JsonUtil::ValueText(*status) : QStringLiteral("ERROR");
    const QString messageText =
        message != doc.end() ? JsonUtil::ValueText(*message)
                             : QStringLiteral("the application service refused the request without giving a reason");
    RaiseError(statusText + QStringLiteral(": ") + messageText);
}

std::string S(const QString& s) { return JsonUtil::ToStd(s); }

QString ReadingError(const QString& name)
{
    return QStringLiteral("ERROR on reading Variable \"") + name + QLatin1Char('"');
}

}  // namespace

TDM_apiDravonKeepAlive::TDM_apiDravonKeepAlive(RemoteServiceSettings service, const HttpOptions& http)
    : m_service(std::move(service)), m_http(http)
{
    BasicAuth();
}

TDM_apiDravonKeepAlive::~TDM_apiDravonKeepAlive() = default;

void TDM_apiDravonKeepAlive::BasicAuth()
{
    try {
        // RFC 7617: the user-id cannot hold a colon, the password may.
        if (m_service.user.contains(QLatin1Char(':')))
            RaiseError(QStringLiteral("the application service's user name must not contain \":\""));
        m_authUser = m_service.user;
        m_authPassword = m_service.password;
        m_hasAuth = true;
    } catch (...) {
        RethrowWithPrefix(QStringLiteral("ERROR BasicAuth:"));
    }
}

Json TDM_apiDravonKeepAlive::Request(const QByteArray& method, const QString& path, const Json& body)
{
    m_request = HttpRequest{};
    m_request.method = method;
    m_request.url = m_service.baseUrl + path;
    m_request.headers = {{"Accept", kAccept}, {"Accept-Charset", kAcceptCharset}};
    if (!body.is_null() && !body.empty()) {
        m_request.headers.emplace_back("Content-Type", "application/json");
        m_request.hasBody = true;
        m_request.body = QByteArray::fromStdString(JsonUtil::CompactStd(body));
    }
    m_request.useBasicAuth = m_hasAuth;
    m_request.basicUser = m_authUser;
    m_request.basicPassword = m_authPassword;
    m_reply = m_http.perform(m_request);
    if (m_reply.status >= 300)
        RESTRequestHTTPProtocolError(m_reply);
    return ReadEnvelope(m_reply);
}

void TDM_apiDravonKeepAlive::RESTRequestHTTPProtocolError(const HttpReply& reply)
{
    const QString head = QStringLiteral("HTTPProtocolError = ");
    Json doc;
    if (ParseJson(reply.body, doc))
        RaiseError(head + JsonUtil::Compact(doc));
    const QString where = QStringLiteral("HTTP ") + QString::number(reply.status) + QStringLiteral(" from ") + m_request.url;
    if (reply.body.trimmed().isEmpty())
        RaiseError(head + where + QStringLiteral(" with an empty reply") + kCheckAddress);
    RaiseError(head + where + QStringLiteral("; the reply is not JSON: \"") + BodyExcerpt(reply.body) +
               QLatin1Char('"') + kCheckAddress);
}

QString TDM_apiDravonKeepAlive::VariableRead(const QString& _id_license, const QString& _aplicacio,
                                             const QString& _name, QString& _value)
{
    try {
        Json body = Json::object();
        body["id_license"] = S(_id_license);
        body["aplicacio"] = S(_aplicacio);
        body["variable"] = S(_name);
        const Json reply = Request("POST", QStringLiteral("/aplicacio_client/variable_read"), body);
        const auto valor = reply.find("valor");
        if (valor == reply.end())
            RaiseError(QStringLiteral("no \"valor\""));
        _value = JsonUtil::ValueText(*valor);
        return JsonUtil::Compact(reply);
    } catch (...) {
        // The service's own message is not passed on.
        RaiseError(ReadingError(_name));
    }
}

QString TDM_apiDravonKeepAlive::VariableRead(const QString& _id_license, const QString& _aplicacio,
                                             const QString& _name, int& _value, const QString& resultat_si_error)
{
    QString reply;
    try {
        QString text;
        reply = VariableRead(_id_license, _aplicacio, _name, text);
        _value = NewVersionRules::StrToIntDecimal(text);
        return reply;
    } catch (...) {
        if (resultat_si_error.isEmpty())
            RaiseError(ReadingError(_name));
    }
    // A fallback that is not an integer fails with the conversion's own error.
    _value = NewVersionRules::StrToIntDecimal(resultat_si_error);
    return reply;
}

QString TDM_apiDravonKeepAlive::VariableWrite(const QString& _id_license, const QString& _aplicacio,
                                              const QString& _name, const QString& _value)
{
    try {
        Json body = Json::object();
        body["id_license"] = S(_id_license);
        body["aplicacio"] = S(_aplicacio);
        body["variable"] = S(_name);
        body["valor"] = S(_value);
        return JsonUtil::Compact(Request("POST", QStringLiteral("/aplicacio_client/variable_write"), body));
    } catch (...) {
        RaiseError(QStringLiteral("ERROR on writing Variable \"") + _name + QLatin1Char('"'));
    }
}

// The outputs are filled in steps: _version as soon as the request has succeeded, _actualitzacio
// only after the rows have been checked. After a failure _version may already hold the stored
// label, so callers should not use it as a sign of success.
bool TDM_apiDravonKeepAlive::UltimaVersio(const QString& _aplicacio, QString& _version, QString& _actualitzacio)
{
    try {
        Json body = Json::object();
        body["aplicacio"] = S(_aplicacio);
        const Json reply = Request("POST", QStringLiteral("/ultima_versio"), body);
        // The label comes from the settings store, never from the reply.
        _version = TAPIRegistry::GetString(AppIdentity.RegistryFolder, QStringLiteral("version"));
        const auto rows = reply.find("rows");
        if (rows == reply.end() || !rows->is_array())
            RaiseError(QStringLiteral("the reply has no \"rows\" list"));
        // An empty list has to be refused before front() is called, which needs at least one
        // element.
        if (rows->empty())
            RaiseError(QStringLiteral("\"rows\" is empty: row index 0 is out of range (no version is published for \"") +
                       _aplicacio + QStringLiteral("\")"));
        const Json& first = rows->front();
        // The first row may be any JSON value, so its type is checked before a field is looked up
        // in it.
        const auto info = first.is_object() ? first.find("actualitzacio") : first.end();
        if (!first.is_object() || info == first.end())
            RaiseError(QStringLiteral("the first row of \"rows\" has no \"actualitzacio\""));
        _actualitzacio = JsonUtil::ValueText(*info);
        return JsonUtil::TruthValue(reply.at("result"));
    } catch (...) {
        // Covers the request, the settings read and the checks above alike; each failure keeps its
        // cause behind the common prefix.
        RethrowWithPrefix(QString::fromLatin1(kPrefixUltimaVersio));
    }
}
