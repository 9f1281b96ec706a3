#pragma once
// TServiceManager and TServiceInfo: a small wrapper of the operating system's service control
// manager, enough to list the services, start, stop and create the application's companion
// service and wait for it to change state. The manager itself is reached through
// TServiceControlBackend: the Windows service control manager on Windows, an in-memory one
// (ServiceControlFake.h) in tests. Widget-free; each thread uses its own TServiceManager.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// <windows.h> maps these names to its ANSI/Unicode functions; in a unit that includes it first,
// the members below would otherwise be declared under the mapped names.
#if defined(_WIN32)
#undef StartService
#undef CreateService
#endif

enum class TServiceState {
    ssStopped,
    ssStartPending,
    ssStopPending,
    ssRunning,
    ssContinuePending,
    ssPausePending,
    ssPaused,
};

enum class TServiceAccept {
    saStop,
    saPauseContinue,
    saShutdown,
};

// A set of TServiceAccept.
class TServiceAccepts {
public:
    bool contains(TServiceAccept a) const { return (m_bits & Bit(a)) != 0; }
    TServiceAccepts& operator<<(TServiceAccept a)
    {
        m_bits |= Bit(a);
        return *this;
    }
    bool operator==(const TServiceAccepts&) const = default;

private:
    static unsigned Bit(TServiceAccept a) { return 1u << unsigned(a); }
    unsigned m_bits = 0;
};

// The operating system's numbers for a service's state and the controls it accepts.
namespace ServiceCodes {
constexpr std::uint32_t Stopped = 1;
constexpr std::uint32_t StartPending = 2;
constexpr std::uint32_t StopPending = 3;
constexpr std::uint32_t Running = 4;
constexpr std::uint32_t ContinuePending = 5;
constexpr std::uint32_t PausePending = 6;
constexpr std::uint32_t Paused = 7;

constexpr std::uint32_t AcceptStop = 0x1;
constexpr std::uint32_t AcceptPauseContinue = 0x2;
constexpr std::uint32_t AcceptShutdown = 0x4;

constexpr std::uint32_t Win32OwnProcess = 0x10;
} // namespace ServiceCodes

// A status snapshot, as the service control manager reports it.
struct TServiceStatus {
    std::uint32_t serviceType = ServiceCodes::Win32OwnProcess;
    std::uint32_t currentState = ServiceCodes::Stopped;
    std::uint32_t controlsAccepted = 0;
    std::uint32_t win32ExitCode = 0;
    std::uint32_t serviceSpecificExitCode = 0;
    std::uint32_t checkPoint = 0;
    std::uint32_t waitHint = 0;
};

struct TServiceEntry {
    QString serviceName;
    QString displayName;
    TServiceStatus status;
};

// What the service is created with: an own-process service that starts automatically.
struct TServiceCreateRequest {
    QString serviceName;
    QString displayName;
    QString binaryPathName; // the command the manager runs: the program's path, quoted
};

// The operations of a service control manager that TServiceManager needs. Each failure is an
// AppError with the operating system's own message. Every operation on a service opens it with
// the rights that operation needs and closes it again in every case.
class TServiceControlBackend {
public:
    virtual ~TServiceControlBackend() = default;
    virtual void OpenManager(const QString& machineName, bool allowLocking) = 0;
    virtual void CloseManager() noexcept = 0;
    // Every Win32 service in any state.
    virtual std::vector<TServiceEntry> EnumerateServices() = 0;
    virtual TServiceStatus QueryStatus(const QString& serviceName) = 0;
    // Starts without arguments.
    virtual void StartService(const QString& serviceName) = 0;
    // Sends the stop control.
    virtual void StopService(const QString& serviceName) = 0;
    virtual void CreateService(const TServiceCreateRequest& request) = 0;
    virtual void DeleteService(const QString& serviceName) = 0;
    // The pause between two looks at a service being waited for.
    virtual void Sleep(std::uint32_t milliseconds) = 0;
};

// Makes the backend of each new TServiceManager. None (nullptr) where the platform has no
// service control manager.
using TServiceBackendFactory = std::function<std::unique_ptr<TServiceControlBackend>()>;

// Replaces the platform's backend for every TServiceManager created afterwards; an empty
// factory gives the platform's own back.
void SetServiceBackendFactory(TServiceBackendFactory factory);

class TServiceManager;

class TServiceInfo {
public:
    TServiceInfo(TServiceManager& owner, int index, TServiceEntry entry);

    int Index() const { return FIndex; }
    const QString& ServiceName() const { return FServiceName; }
    const QString& DisplayName() const { return FDisplayName; }
    const TServiceStatus& Status() const { return FStatus; }

    // When Live, every read of State and Accepts queries the service anew; otherwise they
    // report the last snapshot.
    bool Live() const { return FLive; }
    void SetLive(bool live) { FLive = live; }

    TServiceState State();
    TServiceAccepts Accepts();

    void ServiceStart(bool Wait);
    void ServiceStop(bool Wait);

    // Queries the service and keeps the answer as the snapshot.
    void Query();

private:
    void WaitFor(TServiceState wanted);
    TServiceState SnapshotState() const;

    TServiceManager& FOwner;
    int FIndex;
    QString FServiceName;
    QString FDisplayName;
    TServiceStatus FStatus;
    bool FLive = false;
};

class TServiceManager {
public:
    // An inactive manager on the platform's (or the installed) backend.
    TServiceManager();
    explicit TServiceManager(std::unique_ptr<TServiceControlBackend> backend);
    ~TServiceManager();
    TServiceManager(const TServiceManager&) = delete;
    TServiceManager& operator=(const TServiceManager&) = delete;

    // True opens the manager and lists the services; false closes it.
    bool Active() const { return FActive; }
    void SetActive(bool active);

    // Empty for this computer.
    QString FMachineName;
    bool FAllowLocking = false;

    void RebuildServicesList();
    int ServiceCount() const { return int(FServices.size()); }
    TServiceInfo& Services(int index) { return *FServices.at(std::size_t(index)); }
    // The first service of that name, ignoring letter case; none: "Service not found".
    TServiceInfo& GetServiceByName(const QString& Name);

    // Creates an own-process service that starts automatically and runs path_and_file.
    void CreateService(const QString& service_name, const QString& service_display_name, const QString& path_and_file);
    void DeleteService(const QString& service_name);

    TServiceControlBackend& Backend();

private:
    std::unique_ptr<TServiceControlBackend> FBackend;
    bool FActive = false;
    std::vector<std::unique_ptr<TServiceInfo>> FServices;
};

// Texts of the service panel.
QString ServiceStateName(TServiceState state);      // "Stopped", "Start Pending", ...
QString ServiceSentenceEnding(TServiceState state); // " service has been stopped.", ...
inline QString ServiceNotFoundStateName() { return QStringLiteral("Not Exist"); }
inline QString ServiceNotFoundEnding() { return QStringLiteral(" service not created."); }

// The companion service's program: the file "Acs_" + appName + ".exe" in the program's own
// folder (never the current directory, which whoever starts the program chooses).
QString CompanionServiceProgram(const QString& programFolder, const QString& appName);
// The same for this program's folder and AppIdentity's AppName.
QString CompanionServiceProgram();
// The command the service control manager runs for a program path: the path in double quotes,
// so a folder with blanks cannot be read as a shorter program plus arguments.
QString ServiceBinaryPathName(const QString& path_and_file);

// What the panel's worker does with the companion service, on its own manager: "start" and
// "stop" wait for the service to get there; "create" creates it with AppIdentity's names and
// programPath. Any failure is raised; an unknown action does nothing.
void GestioServei(const QString& accio, const QString& programPath);
