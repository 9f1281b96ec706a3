#include "generics/ServiceControlFake.h"

#include "platform/AppError.h"

namespace {

const QString kNoSuchService = QStringLiteral("The specified service does not exist as an installed service.");

} // namespace

class TFakeServiceBackend final : public TServiceControlBackend {
public:
    explicit TFakeServiceBackend(TFakeServiceControl& host) : m_host(host) {}
    ~TFakeServiceBackend() override { CloseManager(); }

    void OpenManager(const QString&, bool) override
    {
        std::lock_guard<std::mutex> lock(m_host.m_lock);
        if (!m_host.m_openFailure.isEmpty())
            RaiseError(m_host.m_openFailure);
        m_host.m_calls << QStringLiteral("open");
        ++m_host.m_openManagers;
        m_open = true;
    }
    void CloseManager() noexcept override
    {
        std::lock_guard<std::mutex> lock(m_host.m_lock);
        if (!m_open)
            return;
        m_open = false;
        --m_host.m_openManagers;
        m_host.m_calls << QStringLiteral("close");
    }
    std::vector<TServiceEntry> EnumerateServices() override
    {
        std::lock_guard<std::mutex> lock(m_host.m_lock);
        RequireOpen();
        std::vector<TServiceEntry> out;
        for (const auto& e : m_host.m_services)
            out.push_back({e.service.name, e.service.displayName, e.service.status});
        return out;
    }
    TServiceStatus QueryStatus(const QString& name) override
    {
        std::lock_guard<std::mutex> lock(m_host.m_lock);
        RequireOpen();
        return m_host.Get(name).service.status;
    }
    void StartService(const QString& name) override
    {
        std::lock_guard<std::mutex> lock(m_host.m_lock);
        RequireOpen();
        auto& e = m_host.Get(name);
        m_host.m_calls << QStringLiteral("start ") + name;
        if (!e.service.startFailure.isEmpty())
            RaiseError(e.service.startFailure);
        if (e.service.status.currentState != ServiceCodes::Stopped)
            RaiseError(QStringLiteral("An instance of the service is already running."));
        Begin(e, ServiceCodes::StartPending, ServiceCodes::Running);
    }
    void StopService(const QString& name) override
    {
        std::lock_guard<std::mutex> lock(m_host.m_lock);
        RequireOpen();
        auto& e = m_host.Get(name);
        m_host.m_calls << QStringLiteral("stop ") + name;
        if (!(e.service.status.controlsAccepted & ServiceCodes::AcceptStop))
            RaiseError(QStringLiteral("The requested control is not valid for this service."));
        Begin(e, ServiceCodes::StopPending, ServiceCodes::Stopped);
    }
    void CreateService(const TServiceCreateRequest& request) override
    {
        std::lock_guard<std::mutex> lock(m_host.m_lock);
        RequireOpen();
        if (m_host.Find(request.serviceName))
            RaiseError(QStringLiteral("The specified service already exists."));
        m_host.m_calls << QStringLiteral("create ") + request.serviceName;
        m_host.m_created.push_back(request);
        TFakeServiceControl::TEntry e;
        e.service.name = request.serviceName;
        e.service.displayName = request.displayName;
        m_host.m_services.push_back(e);
    }
    void DeleteService(const QString& name) override
    {
        std::lock_guard<std::mutex> lock(m_host.m_lock);
        RequireOpen();
        m_host.Get(name);
        m_host.m_calls << QStringLiteral("delete ") + name;
        std::erase_if(m_host.m_services,
                      [&](const auto& e) { return e.service.name.compare(name, Qt::CaseInsensitive) == 0; });
    }
    void Sleep(std::uint32_t ms) override
    {
        std::lock_guard<std::mutex> lock(m_host.m_lock);
        m_host.m_sleeps.push_back(ms);
        for (auto& e : m_host.m_services) {
            if (e.remaining == 0 || e.service.standsStill)
                continue;
            if (--e.remaining == 0)
                Arrive(e);
            else
                ++e.service.status.checkPoint;
        }
    }

private:
    void RequireOpen() const
    {
        if (!m_open)
            RaiseError(QStringLiteral("The handle is invalid."));
    }
    static void Arrive(TFakeServiceControl::TEntry& e)
    {
        auto& st = e.service.status;
        st.currentState = e.heading;
        st.checkPoint = 0;
        st.waitHint = 0;
        st.controlsAccepted = e.heading == ServiceCodes::Running ? e.service.acceptsWhenRunning : 0;
        e.remaining = 0;
    }
    static void Begin(TFakeServiceControl::TEntry& e, std::uint32_t pending, std::uint32_t heading)
    {
        e.heading = heading;
        if (e.service.steps <= 0 && !e.service.standsStill) {
            Arrive(e);
            return;
        }
        auto& st = e.service.status;
        st.currentState = pending;
        st.checkPoint = 1;
        st.waitHint = e.service.pendingWaitHint;
        st.controlsAccepted = 0;
        e.remaining = std::max(e.service.steps, 1);
    }

    TFakeServiceControl& m_host;
    bool m_open = false;
};

TFakeServiceControl::TEntry* TFakeServiceControl::Find(const QString& name)
{
    for (auto& e : m_services)
        if (e.service.name.compare(name, Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}

TFakeServiceControl::TEntry& TFakeServiceControl::Get(const QString& name)
{
    TEntry* e = Find(name);
    if (!e)
        RaiseError(kNoSuchService);
    return *e;
}

TFakeServiceControl::TService TFakeServiceControl::NewService(const QString& name, std::uint32_t state)
{
    TService s;
    s.name = name;
    s.displayName = name;
    s.status.currentState = state;
    return s;
}

void TFakeServiceControl::AddService(TService service)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (service.status.currentState == ServiceCodes::Running && service.status.controlsAccepted == 0)
        service.status.controlsAccepted = service.acceptsWhenRunning;
    TEntry e;
    e.service = std::move(service);
    m_services.push_back(std::move(e));
}

bool TFakeServiceControl::Exists(const QString& name) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return const_cast<TFakeServiceControl*>(this)->Find(name) != nullptr;
}

TFakeServiceControl::TService TFakeServiceControl::Service(const QString& name) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return const_cast<TFakeServiceControl*>(this)->Get(name).service;
}

void TFakeServiceControl::SetState(const QString& name, std::uint32_t state)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto& e = Get(name);
    e.service.status.currentState = state;
    e.service.status.controlsAccepted = state == ServiceCodes::Running ? e.service.acceptsWhenRunning : 0;
    e.remaining = 0;
}

void TFakeServiceControl::SetOpenFailure(const QString& text)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_openFailure = text;
}

std::vector<TServiceCreateRequest> TFakeServiceControl::Created() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_created;
}

std::vector<std::uint32_t> TFakeServiceControl::Sleeps() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_sleeps;
}

QStringList TFakeServiceControl::Calls() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls;
}

int TFakeServiceControl::OpenManagers() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_openManagers;
}

TServiceBackendFactory TFakeServiceControl::Factory()
{
    return [this]() -> std::unique_ptr<TServiceControlBackend> { return std::make_unique<TFakeServiceBackend>(*this); };
}
