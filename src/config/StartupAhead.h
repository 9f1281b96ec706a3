#pragma once
// TStartupAhead: the start-up's remote requests sent ahead on a thread of their own while the
// window is built and painted: the update check's query, and the login to the Biostar2 server
// with the stored connection as the configuration page will show it. Loading libcurl, the
// handshakes and the servers' answers then overlap the window's first paint. Nothing is shown
// from here and nothing is stored: the start-up after the first paint takes the check's reply and
// the login's outcome and shows them in its own order, and takes the login only when the page's
// fields hold exactly what it was sent with.

#include "acs_api/Acs_API.h"

#include <QString>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class TDM_apiDravonKeepAlive;
class TUltimaVersioInFlight;
struct DeploymentSettings;

class TStartupAhead {
public:
    // What a login sends: the fields of the configuration page, as TDM_AcsAPI::Login takes them.
    struct Connection {
        bool https = true;
        QString ip;
        QString port;
        QString userId;
        QString password;
        QString taPort;
        bool operator==(const Connection&) const = default;
    };

    // The stored connection as the configuration page's fields will hold it, read without writing
    // anything; nothing when the page would not show it as stored: no folder, no stored address
    // (the page then shows the site's or the computer's own), an older address still to be
    // migrated (which the page writes), or a store that cannot be read (which the page reports).
    static std::optional<Connection> StoredConnection(const QString& folder, const DeploymentSettings& deployment);

    // On a thread: libcurl loaded, then the update check's query (with `checkClient`; none without
    // it) sent on a thread of its own, then the login with the stored connection, sent with `acs`
    // (none when StoredConnection has none). Neither client may be used by anyone else until this
    // object has been waited for (its handle serves one call at a time). `deployment` and both
    // clients must outlive it.
    TStartupAhead(QString folder, const DeploymentSettings& deployment, TDM_AcsAPI& acs, TDM_apiDravonKeepAlive* checkClient,
                  QString application);
    ~TStartupAhead(); // waits for both
    TStartupAhead(const TStartupAhead&) = delete;
    TStartupAhead& operator=(const TStartupAhead&) = delete;

    // The update check's query in flight, once, for TFAppConfig::TryUpgradeVersion; null when none
    // was sent. Waits until it has been sent, not for the login. Valid while this object is.
    TUltimaVersioInFlight* TakeUpdateCheck();

    // Waits for the login. When it was sent with exactly `fields`: its reply and outcome, or its
    // failure passed on, as TDM_AcsAPI::Login gives them. Otherwise false: nothing was sent, it was
    // another connection, or it was taken already; the caller sends its own login.
    bool TakeLogin(const Connection& fields, TResponse& response, Json& reply);

    // Waits for the login, whatever it was sent with.
    void Wait();

private:
    void Run(const QString& folder, const DeploymentSettings& deployment, TDM_apiDravonKeepAlive* checkClient,
             const QString& application);

    TDM_AcsAPI& m_api;
    std::unique_ptr<TUltimaVersioInFlight> m_update;
    std::mutex m_updateMutex;
    std::condition_variable m_updateSent;
    bool m_updateReady = false; // m_update is set (or stays null) once this is true
    bool m_updateTaken = false;
    std::optional<Connection> m_sent;
    TResponse m_response;
    Json m_reply;
    std::exception_ptr m_failure;
    bool m_loginTaken = false;
    std::thread m_thread;
};
