#pragma once
// Client of the maker's application service: remote variables (a text value per client
// identifier, application and name) and the latest-version query of the update check.
// One HTTP handle, reused by every call; calls never overlap.

#include "platform/HttpClient.h"
#include "platform/JsonUtil.h"
#include "platform/RestServiceCore.h"

#include <QString>
#include <exception>
#include <thread>

class TDM_apiDravonKeepAlive {
public:
    // Attaches the credentials (BasicAuth) at once; fails with "ERROR BasicAuth:" + cause.
    TDM_apiDravonKeepAlive(RemoteServiceSettings service, const HttpOptions& http);
    virtual ~TDM_apiDravonKeepAlive();
    TDM_apiDravonKeepAlive(const TDM_apiDravonKeepAlive&) = delete;
    TDM_apiDravonKeepAlive& operator=(const TDM_apiDravonKeepAlive&) = delete;

    static constexpr const char* kPrefixUltimaVersio = "ERROR POST-> apiDravonKeepAlive.ultima_versio:";

    // Sets the HTTP Basic credentials of the deployment settings.
    void BasicAuth();

    // "/aplicacio_client/variable_read": `_value` receives "valor" as text. Returns the reply as
    // JSON text. Any failure is "ERROR on reading Variable \"" + _name + "\"".
    QString VariableRead(const QString& _id_license, const QString& _aplicacio, const QString& _name, QString& _value);

    // The same, with the value as a decimal integer. When the read or the conversion fails,
    // `resultat_si_error` (when not empty) is converted instead; otherwise the reading error.
    QString VariableRead(const QString& _id_license, const QString& _aplicacio, const QString& _name, int& _value,
                         const QString& resultat_si_error = QString());

    // "/aplicacio_client/variable_write". Any failure is "ERROR on writing Variable \"" + _name + "\"".
    QString VariableWrite(const QString& _id_license, const QString& _aplicacio, const QString& _name,
                          const QString& _value);

    // "/ultima_versio": `_version` := the "version" value of AppIdentity's RegistryFolder in the
    // settings store (never the reply's; empty when unset), `_actualitzacio`
    // := the first row's "actualitzacio". True when the query succeeded; failures carry
    // kPrefixUltimaVersio.
    bool UltimaVersio(const QString& _aplicacio, QString& _version, QString& _actualitzacio);

    // UltimaVersio in its two halves, for a query sent on a thread of its own. The request alone
    // (reads no setting, shows nothing; its failures carry kPrefixUltimaVersio):
    Json UltimaVersioQuery(const QString& _aplicacio);
    // ...and the reading of its reply, with the stored label, on the GUI thread.
    bool UltimaVersioReply(const Json& reply, const QString& _aplicacio, QString& _version, QString& _actualitzacio);

    // Handler of an HTTP error status: fails with "HTTPProtocolError = " + the reply's JSON text.
    [[noreturn]] void RESTRequestHTTPProtocolError(const HttpReply& reply);

private:
    // Request core: `body` to base address + path; the reply object when "result" is true.
    Json Request(const QByteArray& method, const QString& path, const Json& body);

    TRestServiceCore m_core;
};

// The latest-version query of the start-up, sent on a thread of its own so that the login need not
// wait for it. Until Take() has returned (or the object is gone) nothing else may use the client:
// its handle serves one call at a time.
class TUltimaVersioInFlight {
public:
    TUltimaVersioInFlight(TDM_apiDravonKeepAlive& client, const QString& aplicacio);
    ~TUltimaVersioInFlight(); // waits for the query
    TUltimaVersioInFlight(const TUltimaVersioInFlight&) = delete;
    TUltimaVersioInFlight& operator=(const TUltimaVersioInFlight&) = delete;

    // Waits for the reply and returns it, or passes on the query's failure. Once only.
    Json Take();

private:
    Json m_reply;
    std::exception_ptr m_failure;
    std::thread m_thread;
};
