// A minimal Windows service for the service-control tests: it reports running at once and
// stops when the manager sends the stop control. Its name is whatever it was created with.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

SERVICE_STATUS_HANDLE g_status = nullptr;
HANDLE g_stop = nullptr;

void Report(DWORD state, DWORD accepted)
{
    SERVICE_STATUS s{};
    s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    s.dwCurrentState = state;
    s.dwControlsAccepted = accepted;
    s.dwWin32ExitCode = NO_ERROR;
    SetServiceStatus(g_status, &s);
}

DWORD WINAPI Control(DWORD control, DWORD, LPVOID, LPVOID)
{
    if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
        Report(SERVICE_STOP_PENDING, 0);
        SetEvent(g_stop);
        return NO_ERROR;
    }
    return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

void WINAPI ServiceMain(DWORD, LPWSTR* argv)
{
    g_status = RegisterServiceCtrlHandlerExW(argv && argv[0] ? argv[0] : L"", Control, nullptr);
    if (!g_status)
        return;
    g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN);
    WaitForSingleObject(g_stop, INFINITE);
    Report(SERVICE_STOPPED, 0);
}

} // namespace

int main()
{
    wchar_t name[] = L"";
    const SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
    // Fails when started outside the service manager: nothing to do then.
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
