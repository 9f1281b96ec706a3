// The Windows service control manager as a TServiceControlBackend. The Win32 work is done by
// Win32Services (Qt-free, tested on its own under Wine); this converts to Qt's types and turns a
// failure into an AppError with the system's own message.

#include "generics/ServiceControlWin.h"

#include "platform/AppError.h"
#include "platform/win32/Win32Services.h"

#include <chrono>
#include <thread>

namespace {

TServiceStatus FromStatus(const Win32Services::Status& s)
{
    TServiceStatus out;
    out.serviceType = s.serviceType;
    out.currentState = s.currentState;
    out.controlsAccepted = s.controlsAccepted;
    out.win32ExitCode = s.win32ExitCode;
    out.serviceSpecificExitCode = s.serviceSpecificExitCode;
    out.checkPoint = s.checkPoint;
    out.waitHint = s.waitHint;
    return out;
}

template <typename Call>
auto Guarded(Call&& call)
{
    try {
        return call();
    } catch (const Win32::Error& e) {
        RaiseError(QString::fromStdWString(e.systemMessage()));
    }
}

class TWin32ServiceBackend final : public TServiceControlBackend {
public:
    void OpenManager(const QString& machineName, bool allowLocking) override
    {
        Guarded([&] { m_manager.Open(machineName.toStdWString(), allowLocking); });
    }

    void CloseManager() noexcept override { m_manager.Close(); }

    std::vector<TServiceEntry> EnumerateServices() override
    {
        std::vector<TServiceEntry> out;
        for (const Win32Services::Entry& e : Guarded([&] { return m_manager.Enumerate(); }))
            out.push_back({QString::fromStdWString(e.name), QString::fromStdWString(e.displayName), FromStatus(e.status)});
        return out;
    }

    TServiceStatus QueryStatus(const QString& serviceName) override
    {
        return FromStatus(Guarded([&] { return m_manager.Query(serviceName.toStdWString()); }));
    }

    void StartService(const QString& serviceName) override
    {
        Guarded([&] { m_manager.Start(serviceName.toStdWString()); });
    }

    void StopService(const QString& serviceName) override
    {
        Guarded([&] { m_manager.Stop(serviceName.toStdWString()); });
    }

    void CreateService(const TServiceCreateRequest& request) override
    {
        Guarded([&] {
            m_manager.Create(request.serviceName.toStdWString(), request.displayName.toStdWString(),
                             request.binaryPathName.toStdWString());
        });
    }

    void DeleteService(const QString& serviceName) override
    {
        Guarded([&] { m_manager.Delete(serviceName.toStdWString()); });
    }

    void Sleep(std::uint32_t milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

private:
    Win32Services::Manager m_manager;
};

} // namespace

std::unique_ptr<TServiceControlBackend> MakeWin32ServiceBackend() { return std::make_unique<TWin32ServiceBackend>(); }
