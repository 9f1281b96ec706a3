#pragma once
// The Windows service control manager through the Win32 API, with no Qt (see Win32Registry.h).
// A Manager holds one connection to the manager; each service operation opens the service with
// the rights it needs and closes it again. Failures throw Win32::Error with GetLastError's code.

#include "platform/win32/Win32Error.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Win32Services {

// SERVICE_STATUS, field by field.
struct Status {
    std::uint32_t serviceType = 0;
    std::uint32_t currentState = 0;
    std::uint32_t controlsAccepted = 0;
    std::uint32_t win32ExitCode = 0;
    std::uint32_t serviceSpecificExitCode = 0;
    std::uint32_t checkPoint = 0;
    std::uint32_t waitHint = 0;
};

struct Entry {
    std::wstring name;
    std::wstring displayName;
    Status status;
};

class Manager {
public:
    Manager() = default;
    ~Manager() { Close(); }
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // Connects to the manager of machine (empty: this computer) for listing and querying;
    // allowLocking adds the right to lock its database.
    void Open(const std::wstring& machine, bool allowLocking);
    void Close() noexcept;
    bool IsOpen() const { return m_handle != nullptr; }

    std::vector<Entry> Enumerate();
    Status Query(const std::wstring& name);
    void Start(const std::wstring& name);
    void Stop(const std::wstring& name);
    // An own-process service that starts with the system; needs a connection with the right to
    // create, which this opens for the call.
    void Create(const std::wstring& name, const std::wstring& displayName, const std::wstring& binaryPath);
    void Delete(const std::wstring& name);

private:
    void* m_handle = nullptr; // SC_HANDLE
    std::wstring m_machine;
};

} // namespace Win32Services
