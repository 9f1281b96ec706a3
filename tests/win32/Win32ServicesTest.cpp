// The service-control layer against a real service control manager (Windows, or Wine's): one of
// our own small services (TestService.cpp) is created, started, queried, stopped and deleted.
// Needs the right to create services (an administrator on Windows; any user under Wine).

#include "platform/win32/Win32Services.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Takes the running test program's full path, keeps everything up to its last separator and adds
// the service's file name, so C:\t\tests.exe gives C:\t\duroraz_test_service.exe. The service
// program must therefore sit in the same folder as the tests. Without any separator, npos + 1
// wraps to 0 and the bare file name is left.
std::wstring TestServiceProgram()
{
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
    std::wstring p(path, n);
    return p.substr(0, p.find_last_of(L"\\/") + 1) + L"duroraz_test_service.exe";
}

// Polls until done() holds, for up to 30 s: services change state, and go away, in their own time.
bool Eventually(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(100ms);
    }
    // One last look after the deadline, so a condition that came true during the final sleep still
    // counts.
    return done();
}

// Turns a thrown Win32::Error into its code so that tests can compare it; 0 means f threw nothing.
// Exceptions of other types pass through.
unsigned long CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Win32::Error& e) {
        return e.code();
    }
    return 0;
}

class Win32ServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id plus the test's source line keeps names apart between tests and between runs
        // at the same time.
        m_name = L"DurorazTest_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(info->line());
        m_manager.Open(L"", false);
    }
    void TearDown() override
    {
        // Leave nothing behind, whatever the test did.
        CodeOf([&] { m_manager.Stop(m_name); });
        // The first query guards the second: a non-zero code, as when the test has already deleted
        // the service, ends the wait before the state is read.
        Eventually([&] {
            return CodeOf([&] { m_manager.Query(m_name); }) != 0 || m_manager.Query(m_name).currentState == SERVICE_STOPPED;
        });
        // The error is dropped on purpose, since a test may have deleted its service itself.
        CodeOf([&] { m_manager.Delete(m_name); });
        Eventually([&] { return Gone(); });
    }

    // The quotes keep a program path with blanks in one piece in the service's command line.
    void Create() { m_manager.Create(m_name, L"Duroraz test service", L"\"" + TestServiceProgram() + L"\""); }
    DWORD State() { return m_manager.Query(m_name).currentState; }
    // Only this one code counts as gone; after a successful query or another error, callers go on
    // polling.
    bool Gone()
    {
        return CodeOf([&] { m_manager.Query(m_name); }) == ERROR_SERVICE_DOES_NOT_EXIST;
    }

    Win32Services::Manager m_manager;
    std::wstring m_name;
};

} // namespace

TEST_F(Win32ServicesTest, OurServiceIsCreatedStartedQueriedStoppedAndDeleted)
{
    ASSERT_TRUE(m_manager.IsOpen());
    Create();
    const Win32Services::Status created = m_manager.Query(m_name);
    EXPECT_EQ(created.currentState, DWORD(SERVICE_STOPPED));
    // The service type is a set of bits, so only the one of interest is compared.
    EXPECT_EQ(created.serviceType & SERVICE_WIN32_OWN_PROCESS, DWORD(SERVICE_WIN32_OWN_PROCESS));

    const auto listed = m_manager.Enumerate();
    const auto it = std::find_if(listed.begin(), listed.end(), [&](const auto& e) { return e.name == m_name; });
    ASSERT_NE(it, listed.end()) << "the new service is listed";
    EXPECT_EQ(it->displayName, L"Duroraz test service");

    m_manager.Start(m_name);
    // Start returns before the service is up, and the accepted controls and the stop below need it
    // running.
    ASSERT_TRUE(Eventually([&] { return State() == SERVICE_RUNNING; })) << "state " << State();
    const Win32Services::Status running = m_manager.Query(m_name);
    EXPECT_TRUE(running.controlsAccepted & SERVICE_ACCEPT_STOP);

    m_manager.Stop(m_name);
    ASSERT_TRUE(Eventually([&] { return State() == SERVICE_STOPPED; })) << "state " << State();

    m_manager.Delete(m_name);
    EXPECT_TRUE(Eventually([&] { return Gone(); }));
}

TEST_F(Win32ServicesTest, FailuresCarryTheManagersErrorCodes)
{
    EXPECT_EQ(CodeOf([&] { m_manager.Query(m_name); }), DWORD(ERROR_SERVICE_DOES_NOT_EXIST));
    EXPECT_EQ(CodeOf([&] { m_manager.Start(m_name); }), DWORD(ERROR_SERVICE_DOES_NOT_EXIST));
    EXPECT_EQ(CodeOf([&] { m_manager.Delete(m_name); }), DWORD(ERROR_SERVICE_DOES_NOT_EXIST));

    Create();
    // The name is already taken by the Create above, and the service has not been started yet, so
    // Stop is refused as well.
    EXPECT_EQ(CodeOf([&] { Create(); }), DWORD(ERROR_SERVICE_EXISTS));
    EXPECT_EQ(CodeOf([&] { m_manager.Stop(m_name); }), DWORD(ERROR_SERVICE_NOT_ACTIVE));
    m_manager.Start(m_name);
    ASSERT_TRUE(Eventually([&] { return State() == SERVICE_RUNNING; }));
    EXPECT_EQ(CodeOf([&] { m_manager.Start(m_name); }), DWORD(ERROR_SERVICE_ALREADY_RUNNING));

    // Caught by hand because CodeOf would keep only the code, and here the message text matters.
    try {
        m_manager.Query(L"Duroraz no such service");
        ADD_FAILURE() << "no failure";
    } catch (const Win32::Error& e) {
        EXPECT_EQ(e.message(), Win32::SystemMessage(ERROR_SERVICE_DOES_NOT_EXIST)) << "no action: the system's text alone";
    }
}
