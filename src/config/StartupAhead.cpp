#include "config/StartupAhead.h"

#include "config/AcsConnection.h"
#include "config/DeploymentSettings.h"
#include "platform/APIRegistry.h"
#include "platform/CurlOnDemand.h"
#include "platform/StoredValues.h"
#include "services/apiDravonKeepAlive.h"

std::optional<TStartupAhead::Connection> TStartupAhead::StoredConnection(const QString& folder,
                                                                         const DeploymentSettings& deployment)
{
    try {
        TAPIRegistry reg(folder, false); // a missing folder: nothing stored
        // ReadAcsConnection writes only to migrate an older address, which has no stored address.
        if (reg.ReadString(Stored::AcsIp.Name()).isEmpty())
            return std::nullopt;
        const TAcsConnection c = ReadAcsConnection(reg, deployment.pwdSecurityString, &deployment.acsDefaults);
        // Where the store has no user id or password, the page keeps its own empty field.
        return Connection{c.IsHttps(), c.ip, c.port, c.userId, c.password, c.taPort};
    } catch (...) {
        return std::nullopt;
    }
}

TStartupAhead::TStartupAhead(QString folder, const DeploymentSettings& deployment, TDM_AcsAPI& acs,
                             TDM_apiDravonKeepAlive* checkClient, QString application)
    : m_api(acs)
{
    m_thread = std::thread([this, folder = std::move(folder), &deployment, checkClient,
                            application = std::move(application)] { Run(folder, deployment, checkClient, application); });
}

void TStartupAhead::Run(const QString& folder, const DeploymentSettings& deployment, TDM_apiDravonKeepAlive* checkClient,
                        const QString& application)
{
    // Loaded once here, before the check's thread starts, so that the two do not wait for each
    // other in the loader; a failure to load is each request's own to report.
    (void)CurlLoadFailure();
    std::unique_ptr<TUltimaVersioInFlight> update;
    try {
        if (checkClient)
            update = std::make_unique<TUltimaVersioInFlight>(*checkClient, application);
    } catch (...) {
        // no thread for it: the start-up sends its own check
    }
    {
        const std::lock_guard<std::mutex> lock(m_updateMutex);
        m_update = std::move(update);
        m_updateReady = true;
    }
    m_updateSent.notify_all();
    try {
        m_sent = StoredConnection(folder, deployment);
        if (m_sent)
            m_reply = m_api.Login(m_response, m_sent->https, m_sent->ip, m_sent->port, m_sent->userId, m_sent->password,
                                  m_sent->taPort);
    } catch (...) {
        m_failure = std::current_exception();
    }
}

TStartupAhead::~TStartupAhead()
{
    Wait();
    m_update.reset(); // waits for the check's query
}

void TStartupAhead::Wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

TUltimaVersioInFlight* TStartupAhead::TakeUpdateCheck()
{
    std::unique_lock<std::mutex> lock(m_updateMutex);
    m_updateSent.wait(lock, [this] { return m_updateReady; });
    if (m_updateTaken)
        return nullptr;
    m_updateTaken = true;
    return m_update.get();
}

bool TStartupAhead::TakeLogin(const Connection& fields, TResponse& response, Json& reply)
{
    Wait();
    if (m_loginTaken || !m_sent || !(*m_sent == fields))
        return false;
    m_loginTaken = true;
    if (m_failure)
        std::rethrow_exception(std::exchange(m_failure, nullptr));
    response = m_response;
    reply = std::move(m_reply);
    return true;
}
