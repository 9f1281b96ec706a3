#include "generics/ServiceManager.h"

#include "platform/AppError.h"
#include "platform/AppIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <mutex>

#if defined(Q_OS_WIN)
#include "generics/ServiceControlWin.h"
#endif

namespace {

std::mutex g_factoryLock;
TServiceBackendFactory g_factory;

std::unique_ptr<TServiceControlBackend> PlatformBackend()
{
#if defined(Q_OS_WIN)
    return MakeWin32ServiceBackend();
#else
    return nullptr;
#endif
}

std::unique_ptr<TServiceControlBackend> NewBackend()
{
    TServiceBackendFactory factory;
    {
        std::lock_guard<std::mutex> lock(g_factoryLock);
        factory = g_factory;
    }
    return factory ? factory() : PlatformBackend();
}

constexpr std::uint32_t kDefaultWaitHintMs = 5000;

} // namespace

void SetServiceBackendFactory(TServiceBackendFactory factory)
{
    std::lock_guard<std::mutex> lock(g_factoryLock);
    g_factory = std::move(factory);
}

// ---- TServiceInfo ---------------------------------------------------------------------------------

TServiceInfo::TServiceInfo(TServiceManager& owner, int index, TServiceEntry entry)
    : FOwner(owner), FIndex(index), FServiceName(std::move(entry.serviceName)), FDisplayName(std::move(entry.displayName)),
      FStatus(entry.status)
{
}

void TServiceInfo::Query() { FStatus = FOwner.Backend().QueryStatus(FServiceName); }

TServiceState TServiceInfo::State()
{
    if (FLive)
        Query();
    return SnapshotState();
}

TServiceState TServiceInfo::SnapshotState() const
{
    switch (FStatus.currentState) {
    case ServiceCodes::Stopped:
        return TServiceState::ssStopped;
    case ServiceCodes::StartPending:
        return TServiceState::ssStartPending;
    case ServiceCodes::StopPending:
        return TServiceState::ssStopPending;
    case ServiceCodes::Running:
        return TServiceState::ssRunning;
    case ServiceCodes::ContinuePending:
        return TServiceState::ssContinuePending;
    case ServiceCodes::PausePending:
        return TServiceState::ssPausePending;
    case ServiceCodes::Paused:
        return TServiceState::ssPaused;
    default:
        RaiseError(QStringLiteral("Service State unknown"));
    }
}

TServiceAccepts TServiceInfo::Accepts()
{
    if (FLive)
        Query();
    TServiceAccepts a;
    if (FStatus.controlsAccepted & ServiceCodes::AcceptStop)
        a << TServiceAccept::saStop;
    if (FStatus.controlsAccepted & ServiceCodes::AcceptPauseContinue)
        a << TServiceAccept::saPauseContinue;
    if (FStatus.controlsAccepted & ServiceCodes::AcceptShutdown)
        a << TServiceAccept::saShutdown;
    return a;
}

void TServiceInfo::ServiceStart(bool Wait)
{
    FOwner.Backend().StartService(FServiceName);
    if (Wait)
        WaitFor(TServiceState::ssRunning);
}

void TServiceInfo::ServiceStop(bool Wait)
{
    if (!Accepts().contains(TServiceAccept::saStop))
        RaiseError(QStringLiteral("Service cannot be Stopped"));
    FOwner.Backend().StopService(FServiceName);
    if (Wait)
        WaitFor(TServiceState::ssStopped);
}

void TServiceInfo::WaitFor(TServiceState wanted)
{
    // A service that is getting somewhere advances its check point within each wait hint; one
    // that does not has hung, and waiting longer would hold the caller for ever.
    Query();
    while (SnapshotState() != wanted) {
        const std::uint32_t checkPoint = FStatus.checkPoint;
        FOwner.Backend().Sleep(FStatus.waitHint == 0 ? kDefaultWaitHintMs : FStatus.waitHint);
        Query();
        if (SnapshotState() == wanted)
            break;
        if (FStatus.checkPoint <= checkPoint)
            RaiseError(QStringLiteral("Service did not react within timeframe given"));
    }
}

// ---- TServiceManager ------------------------------------------------------------------------------

TServiceManager::TServiceManager() : FBackend(NewBackend()) {}

TServiceManager::TServiceManager(std::unique_ptr<TServiceControlBackend> backend) : FBackend(std::move(backend)) {}

TServiceManager::~TServiceManager()
{
    if (FActive && FBackend)
        FBackend->CloseManager();
}

TServiceControlBackend& TServiceManager::Backend()
{
    if (!FBackend)
        RaiseError(QStringLiteral("This program only works on Windows NT, 2000 or XP"));
    return *FBackend;
}

void TServiceManager::SetActive(bool active)
{
    if (active == FActive)
        return;
    if (active) {
        Backend().OpenManager(FMachineName, FAllowLocking);
        FActive = true;
        RebuildServicesList();
    } else {
        FServices.clear();
        FBackend->CloseManager();
        FActive = false;
    }
}

void TServiceManager::RebuildServicesList()
{
    if (!FActive)
        RaiseError(QStringLiteral("BuildServicesList only works when active"));
    std::vector<TServiceEntry> entries = Backend().EnumerateServices();
    FServices.clear();
    FServices.reserve(entries.size());
    for (auto& e : entries)
        FServices.push_back(std::make_unique<TServiceInfo>(*this, int(FServices.size()), std::move(e)));
}

TServiceInfo& TServiceManager::GetServiceByName(const QString& Name)
{
    for (auto& s : FServices)
        if (s->ServiceName().compare(Name, Qt::CaseInsensitive) == 0)
            return *s;
    RaiseError(QStringLiteral("Service not found"));
}

void TServiceManager::CreateService(const QString& service_name, const QString& service_display_name,
                                    const QString& path_and_file)
{
    try {
        Backend().CreateService({service_name, service_display_name, ServiceBinaryPathName(path_and_file)});
    } catch (...) {
        RethrowWithPrefix(QStringLiteral("ERROR Creating Service !\r\n"));
    }
}

void TServiceManager::DeleteService(const QString& service_name)
{
    try {
        Backend().DeleteService(service_name);
    } catch (...) {
        RethrowWithPrefix(QStringLiteral("ERROR Deleting Service !\r\n"));
    }
}

// ---- texts and names ------------------------------------------------------------------------------

QString ServiceStateName(TServiceState state)
{
    switch (state) {
    case TServiceState::ssStopped:
        return QStringLiteral("Stopped");
    case TServiceState::ssStartPending:
        return QStringLiteral("Start Pending");
    case TServiceState::ssStopPending:
        return QStringLiteral("Stop Pending");
    case TServiceState::ssRunning:
        return QStringLiteral("Running");
    case TServiceState::ssContinuePending:
        return QStringLiteral("Continue Pending");
    case TServiceState::ssPausePending:
        return QStringLiteral("Pause Pending");
    case TServiceState::ssPaused:
        return QStringLiteral("Paused");
    }
    return {};
}

QString ServiceSentenceEnding(TServiceState state)
{
    switch (state) {
    case TServiceState::ssStopped:
        return QStringLiteral(" service has been stopped.");
    case TServiceState::ssStartPending:
        return QStringLiteral(" service is pending to start.");
    case TServiceState::ssStopPending:
        return QStringLiteral(" service is pending to stop.");
    case TServiceState::ssRunning:
        return QStringLiteral(" service has been started.");
    case TServiceState::ssContinuePending:
        return QStringLiteral(" service is still pending.");
    case TServiceState::ssPausePending:
        return QStringLiteral(" service is pending to pause.");
    case TServiceState::ssPaused:
        return QStringLiteral(" service is paused.");
    }
    return {};
}

QString CompanionServiceProgram(const QString& programFolder, const QString& appName)
{
    return QDir::toNativeSeparators(programFolder) + QStringLiteral("\\Acs_") + appName + QStringLiteral(".exe");
}

QString CompanionServiceProgram()
{
    return CompanionServiceProgram(QCoreApplication::applicationDirPath(), AppIdentity.AppName);
}

QString ServiceBinaryPathName(const QString& path_and_file)
{
    // Windows file names cannot hold a double quote; one here could only end the quoting early
    // and hand the rest to the service as arguments.
    if (path_and_file.isEmpty() || path_and_file.contains(QLatin1Char('"')))
        RaiseError(QStringLiteral("Invalid service program path: ") + path_and_file);
    return QLatin1Char('"') + path_and_file + QLatin1Char('"');
}

void GestioServei(const QString& accio, const QString& programPath)
{
    const TAppIdentity& id = AppIdentity;
    TServiceManager manager;
    manager.SetActive(true);
    if (accio == QLatin1String("start"))
        manager.GetServiceByName(id.ServiceName).ServiceStart(true);
    else if (accio == QLatin1String("stop"))
        manager.GetServiceByName(id.ServiceName).ServiceStop(true);
    else if (accio == QLatin1String("create"))
        manager.CreateService(id.ServiceName, id.ServiceDisplayName, programPath);
}
