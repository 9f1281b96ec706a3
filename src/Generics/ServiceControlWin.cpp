#include "Generics/ServiceControlWin.h"

#include "platform/AppError.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winsvc.h>

// The backend's operations share their names with the ANSI/Unicode macros of <windows.h>; the
// Unicode functions are called by their own names below.
#undef StartService
#undef CreateService

#include <vector>

namespace {

QString SystemMessage(DWORD code)
{
    LPWSTR buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    QString text = n ? QString::fromWCharArray(buffer, int(n)).trimmed() : QString();
    if (buffer)
        LocalFree(buffer);
    if (text.isEmpty())
        text = QStringLiteral("System Error.  Code: %1.").arg(code);
    return text;
}

[[noreturn]] void RaiseLastOSError()
{
    RaiseError(SystemMessage(GetLastError()));
}

LPCWSTR Wide(const QString& s)
{
    return reinterpret_cast<LPCWSTR>(s.utf16());
}

// A service or manager handle, closed in every case.
class TScHandle {
public:
    explicit TScHandle(SC_HANDLE h) : m_h(h)
    {
        if (!m_h)
            RaiseLastOSError();
    }
    ~TScHandle()
    {
        if (m_h)
            CloseServiceHandle(m_h);
    }
    TScHandle(const TScHandle&) = delete;
    TScHandle& operator=(const TScHandle&) = delete;
    SC_HANDLE get() const { return m_h; }

private:
    SC_HANDLE m_h;
};

TServiceStatus FromStatus(const SERVICE_STATUS& s)
{
    TServiceStatus out;
    out.serviceType = s.dwServiceType;
    out.currentState = s.dwCurrentState;
    out.controlsAccepted = s.dwControlsAccepted;
    out.win32ExitCode = s.dwWin32ExitCode;
    out.serviceSpecificExitCode = s.dwServiceSpecificExitCode;
    out.checkPoint = s.dwCheckPoint;
    out.waitHint = s.dwWaitHint;
    return out;
}

class TWin32ServiceBackend final : public TServiceControlBackend {
public:
    ~TWin32ServiceBackend() override { CloseManager(); }

    void OpenManager(const QString& machineName, bool allowLocking) override
    {
        CloseManager();
        m_machine = machineName;
        DWORD access = SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE;
        if (allowLocking)
            access |= SC_MANAGER_LOCK;
        m_manager = OpenSCManagerW(MachineOrNull(), SERVICES_ACTIVE_DATABASEW, access);
        if (!m_manager)
            RaiseLastOSError();
    }

    void CloseManager() noexcept override
    {
        if (m_manager) {
            CloseServiceHandle(m_manager);
            m_manager = nullptr;
        }
    }

    std::vector<TServiceEntry> EnumerateServices() override
    {
        std::vector<TServiceEntry> out;
        DWORD needed = 0;
        DWORD returned = 0;
        DWORD resume = 0;
        // First the size the list needs; the list may grow between calls, so go on while more is left.
        if (EnumServicesStatusW(m_manager, SERVICE_WIN32, SERVICE_STATE_ALL, nullptr, 0, &needed, &returned, &resume))
            return out;
        if (GetLastError() != ERROR_MORE_DATA)
            RaiseLastOSError();
        for (;;) {
            std::vector<ENUM_SERVICE_STATUSW> buffer(needed / sizeof(ENUM_SERVICE_STATUSW) + 1);
            const DWORD bytes = DWORD(buffer.size() * sizeof(ENUM_SERVICE_STATUSW));
            const BOOL ok = EnumServicesStatusW(m_manager, SERVICE_WIN32, SERVICE_STATE_ALL, buffer.data(), bytes, &needed,
                                                &returned, &resume);
            const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
            if (!ok && error != ERROR_MORE_DATA)
                RaiseError(SystemMessage(error));
            for (DWORD i = 0; i < returned; ++i) {
                const ENUM_SERVICE_STATUSW& e = buffer[i];
                out.push_back({QString::fromWCharArray(e.lpServiceName), QString::fromWCharArray(e.lpDisplayName),
                               FromStatus(e.ServiceStatus)});
            }
            if (ok)
                return out;
        }
    }

    TServiceStatus QueryStatus(const QString& serviceName) override
    {
        TScHandle service(OpenServiceW(m_manager, Wide(serviceName), SERVICE_QUERY_STATUS));
        SERVICE_STATUS status{};
        if (!QueryServiceStatus(service.get(), &status))
            RaiseLastOSError();
        return FromStatus(status);
    }

    void StartService(const QString& serviceName) override
    {
        TScHandle service(OpenServiceW(m_manager, Wide(serviceName), SERVICE_START | SERVICE_QUERY_STATUS));
        if (!StartServiceW(service.get(), 0, nullptr))
            RaiseLastOSError();
    }

    void StopService(const QString& serviceName) override
    {
        TScHandle service(OpenServiceW(m_manager, Wide(serviceName), SERVICE_STOP | SERVICE_QUERY_STATUS));
        SERVICE_STATUS status{};
        if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status))
            RaiseLastOSError();
    }

    void CreateService(const TServiceCreateRequest& request) override
    {
        // Creating needs a right the listing manager was not opened with.
        TScHandle manager(OpenSCManagerW(MachineOrNull(), SERVICES_ACTIVE_DATABASEW,
                                         SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
        TScHandle service(CreateServiceW(manager.get(), Wide(request.serviceName), Wide(request.displayName),
                                         SERVICE_QUERY_STATUS, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                         SERVICE_ERROR_NORMAL, Wide(request.binaryPathName), nullptr, nullptr, nullptr,
                                         nullptr, nullptr));
    }

    void DeleteService(const QString& serviceName) override
    {
        TScHandle service(OpenServiceW(m_manager, Wide(serviceName), DELETE));
        if (!::DeleteService(service.get()))
            RaiseLastOSError();
    }

    void Sleep(std::uint32_t milliseconds) override { ::Sleep(DWORD(milliseconds)); }

private:
    LPCWSTR MachineOrNull() const { return m_machine.isEmpty() ? nullptr : Wide(m_machine); }

    SC_HANDLE m_manager = nullptr;
    QString m_machine;
};

} // namespace

std::unique_ptr<TServiceControlBackend> MakeWin32ServiceBackend()
{
    return std::make_unique<TWin32ServiceBackend>();
}
