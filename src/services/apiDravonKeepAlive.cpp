#include "services/apiDravonKeepAlive.h"

#include "platform/APIRegistry.h"
#include "platform/AppError.h"
#include "platform/StoredValues.h"
#include "services/NewVersionRules.h"

#include <utility>

namespace {

std::string S(const QString& s) { return JsonUtil::ToStd(s); }

QString ReadingError(const QString& name)
{
    return QStringLiteral("ERROR on reading Variable \"") + name + QLatin1Char('"');
}

} // namespace

TDM_apiDravonKeepAlive::TDM_apiDravonKeepAlive(RemoteServiceSettings service, const HttpOptions& http)
    : m_core(std::move(service), http, QStringLiteral("application service"))
{
    BasicAuth();
}

TDM_apiDravonKeepAlive::~TDM_apiDravonKeepAlive() = default;

void TDM_apiDravonKeepAlive::BasicAuth() { m_core.BasicAuth(); }

Json TDM_apiDravonKeepAlive::Request(const QByteArray& method, const QString& path, const Json& body)
{
    return m_core.Request(method, path, body);
}

void TDM_apiDravonKeepAlive::RESTRequestHTTPProtocolError(const HttpReply& reply)
{
    m_core.RESTRequestHTTPProtocolError(reply);
}

QString TDM_apiDravonKeepAlive::VariableRead(const QString& _id_license, const QString& _aplicacio, const QString& _name,
                                             QString& _value)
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

QString TDM_apiDravonKeepAlive::VariableRead(const QString& _id_license, const QString& _aplicacio, const QString& _name,
                                             int& _value, const QString& resultat_si_error)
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

QString TDM_apiDravonKeepAlive::VariableWrite(const QString& _id_license, const QString& _aplicacio, const QString& _name,
                                              const QString& _value)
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

bool TDM_apiDravonKeepAlive::UltimaVersio(const QString& _aplicacio, QString& _version, QString& _actualitzacio)
{
    const Json reply = UltimaVersioQuery(_aplicacio);
    return UltimaVersioReply(reply, _aplicacio, _version, _actualitzacio);
}

Json TDM_apiDravonKeepAlive::UltimaVersioQuery(const QString& _aplicacio)
{
    try {
        Json body = Json::object();
        body["aplicacio"] = S(_aplicacio);
        return Request("POST", QStringLiteral("/ultima_versio"), body);
    } catch (...) {
        RethrowWithPrefix(QString::fromLatin1(kPrefixUltimaVersio));
    }
}

bool TDM_apiDravonKeepAlive::UltimaVersioReply(const Json& reply, const QString& _aplicacio, QString& _version,
                                               QString& _actualitzacio)
{
    try {
        // The label comes from the settings store, never from the reply.
        _version = TAPIRegistry::GetString(Stored::Version.FolderName(), Stored::Version.Name());
        const auto rows = reply.find("rows");
        if (rows == reply.end() || !rows->is_array())
            RaiseError(QStringLiteral("the reply has no \"rows\" list"));
        if (rows->empty())
            RaiseError(QStringLiteral("\"rows\" is empty: row index 0 is out of range (no version is published for \"") +
                       _aplicacio + QStringLiteral("\")"));
        const Json& first = rows->front();
        const auto info = first.is_object() ? first.find("actualitzacio") : first.end();
        if (!first.is_object() || info == first.end())
            RaiseError(QStringLiteral("the first row of \"rows\" has no \"actualitzacio\""));
        _actualitzacio = JsonUtil::ValueText(*info);
        return JsonUtil::TruthValue(reply.at("result"));
    } catch (...) {
        RethrowWithPrefix(QString::fromLatin1(kPrefixUltimaVersio));
    }
}

TUltimaVersioInFlight::TUltimaVersioInFlight(TDM_apiDravonKeepAlive& client, const QString& aplicacio)
    : m_thread([this, &client, aplicacio] {
          try {
              m_reply = client.UltimaVersioQuery(aplicacio);
          } catch (...) {
              m_failure = std::current_exception();
          }
      })
{
}

TUltimaVersioInFlight::~TUltimaVersioInFlight()
{
    if (m_thread.joinable())
        m_thread.join();
}

Json TUltimaVersioInFlight::Take()
{
    if (m_thread.joinable())
        m_thread.join();
    if (m_failure)
        std::rethrow_exception(std::exchange(m_failure, nullptr));
    return std::move(m_reply);
}
