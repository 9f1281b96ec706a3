/*
 * Controls Windows services through the service control manager. Open stores the machine name and
 * a manager handle that listing, query, start, stop and delete rely on, so it must come first;
 * Create opens a manager handle of its own on the same machine. Each service handle lives in a
 * local Handle, which closes it on return or throw. Failures become a Win32::Error with an empty
 * action, leaving only the system's text.
 */
#include "platform/win32/Win32Services.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winsvc.h>

namespace {

[[noreturn]] void FailLast() { throw Win32::Error(std::wstring(), GetLastError()); }

// A service or manager handle, closed in every case.
class Handle {
public:
    // Throwing here means the destructor never runs for a null handle, so callers need no check
    // after opening.
    explicit Handle(SC_HANDLE h) : m_h(h)
    {
        if (!m_h)
            FailLast();
    }
    ~Handle() { CloseServiceHandle(m_h); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    SC_HANDLE get() const { return m_h; }

private:
    SC_HANDLE m_h;
};

Win32Services::Status FromStatus(const SERVICE_STATUS& s)
{
    return {s.dwServiceType, s.dwCurrentState, s.dwControlsAccepted, s.dwWin32ExitCode, s.dwServiceSpecificExitCode,
            s.dwCheckPoint,  s.dwWaitHint};
}

const wchar_t* OrNull(const std::wstring& s) { return s.empty() ? nullptr : s.c_str(); }

} // namespace

namespace Win32Services {

void Manager::Open(const std::wstring& machine, bool allowLocking)
{
    // Drops an earlier connection first, so that opening again does not leak its handle.
    Close();
    m_machine = machine;
    DWORD access = SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE;
    if (allowLocking)
        access |= SC_MANAGER_LOCK;
    m_handle = OpenSCManagerW(OrNull(m_machine), SERVICES_ACTIVE_DATABASEW, access);
    if (!m_handle)
        FailLast();
}

void Manager::Close() noexcept
{
    if (m_handle) {
        CloseServiceHandle(static_cast<SC_HANDLE>(m_handle));
        m_handle = nullptr;
    }
}

std::vector<Entry> Manager::Enumerate()
{
    const SC_HANDLE manager = static_cast<SC_HANDLE>(m_handle);
    std::vector<Entry> out;
    DWORD needed = 0;
    DWORD returned = 0;
    DWORD resume = 0;
    // First the size the list needs; the list may grow between calls, so go on while more is left.
    if (EnumServicesStatusW(manager, SERVICE_WIN32, SERVICE_STATE_ALL, nullptr, 0, &needed, &returned, &resume))
        return out;
    if (GetLastError() != ERROR_MORE_DATA)
        FailLast();
    for (;;) {
        // needed is in bytes and includes room for the names. The + 1 rounds up: with 48-byte
        // structures, 100 bytes gives 100 / 48 + 1 = 3 elements, or 144 bytes.
        std::vector<ENUM_SERVICE_STATUSW> buffer(needed / sizeof(ENUM_SERVICE_STATUSW) + 1);
        const DWORD bytes = DWORD(buffer.size() * sizeof(ENUM_SERVICE_STATUSW));
        const BOOL ok = EnumServicesStatusW(manager, SERVICE_WIN32, SERVICE_STATE_ALL, buffer.data(), bytes, &needed,
                                            &returned, &resume);
        const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
        if (!ok && error != ERROR_MORE_DATA)
            throw Win32::Error(std::wstring(), error);
        // ERROR_MORE_DATA still delivers entries; resume then continues after them, and needed
        // holds the size of the rest. The names point into buffer, so they are copied before it
        // goes.
        for (DWORD i = 0; i < returned; ++i) {
            const ENUM_SERVICE_STATUSW& e = buffer[i];
            out.push_back({e.lpServiceName ? e.lpServiceName : L"", e.lpDisplayName ? e.lpDisplayName : L"",
                           FromStatus(e.ServiceStatus)});
        }
        if (ok)
            return out;
    }
}

Status Manager::Query(const std::wstring& name)
{
    Handle service(OpenServiceW(static_cast<SC_HANDLE>(m_handle), name.c_str(), SERVICE_QUERY_STATUS));
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service.get(), &status))
        FailLast();
    return FromStatus(status);
}

void Manager::Start(const std::wstring& name)
{
    Handle service(OpenServiceW(static_cast<SC_HANDLE>(m_handle), name.c_str(), SERVICE_START | SERVICE_QUERY_STATUS));
    if (!StartServiceW(service.get(), 0, nullptr))
        FailLast();
}

void Manager::Stop(const std::wstring& name)
{
    Handle service(OpenServiceW(static_cast<SC_HANDLE>(m_handle), name.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS));
    SERVICE_STATUS status{};
    // Success means the stop request was accepted; the service may still be stopping, and Query
    // shows its state.
    if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status))
        FailLast();
}

void Manager::Create(const std::wstring& name, const std::wstring& displayName, const std::wstring& binaryPath)
{
    // Open does not ask for SC_MANAGER_CREATE_SERVICE, so m_handle cannot be used here.
    Handle manager(
        OpenSCManagerW(OrNull(m_machine), SERVICES_ACTIVE_DATABASEW, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
    Handle service(CreateServiceW(manager.get(), name.c_str(), displayName.c_str(), SERVICE_QUERY_STATUS,
                                  SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, binaryPath.c_str(),
                                  nullptr, nullptr, nullptr, nullptr, nullptr));
}

void Manager::Delete(const std::wstring& name)
{
    Handle service(OpenServiceW(static_cast<SC_HANDLE>(m_handle), name.c_str(), DELETE));
    // Only marks the service for deletion; it disappears once it has stopped and all open handles
    // to it are closed.
    if (!DeleteService(service.get()))
        FailLast();
}

} // namespace Win32Services
