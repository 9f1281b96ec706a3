// The service wrapper on the Windows service control manager (Windows, or Wine's): the
// companion service's actions as the service panel's worker runs them, with a small service of
// ours (tests/win32/TestService.cpp) as the companion program.

#include "FailureOf.h"

#include "generics/ServiceManager.h"
#include "platform/AppIdentity.h"
#include "platform/win32/Win32Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <thread>

// Readable failure messages for texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// The test service must lie in the same folder as this test's executable, whatever the current
// directory is.
QString TestServiceProgram()
{
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
    return QFileInfo(QString::fromWCharArray(path, int(n))).absolutePath() + QStringLiteral("/duroraz_test_service.exe");
}

// A new manager object is used for each call, so no list from an earlier call is reused. Case is
// ignored because Windows ignores it in service names.
bool ServiceListed(const QString& name)
{
    TServiceManager m;
    m.SetActive(true);
    for (int i = 0; i < m.ServiceCount(); ++i) {
        if (m.Services(i).ServiceName().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Gives each test a service name of its own and removes that service afterwards, also when an
// assertion ended the test early.
class ServiceManagerWinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process 4120 and a test declared at 57 give "DurorazTest4120x57", so neither parallel
        // runs nor the tests of one run meet on the same service.
        SetAppIdentity(QStringLiteral("DurorazTest%1x%2").arg(GetCurrentProcessId()).arg(info->line()),
                       QStringLiteral("Duroraz test"), QStringLiteral("V.2.2.1"), QStringLiteral(">> Test >>"), true);
    }
    void TearDown() override
    {
        const QString name = AppIdentity.ServiceName;
        // Stop and delete are tried separately: the test may have done either already, and a
        // refused stop must not prevent the deletion.
        try {
            GestioServei(QStringLiteral("stop"), QString());
        } catch (const AppError&) {
        }
        try {
            TServiceManager m;
            m.SetActive(true);
            m.DeleteService(name);
        } catch (const AppError&) {
        }
        // The manager lets a deleted service go in its own time.
        for (int i = 0; i < 300 && ServiceListed(name); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
};

} // namespace

TEST_F(ServiceManagerWinTest, TheCompanionServiceIsCreatedStartedStoppedAndDeleted)
{
    const QString name = AppIdentity.ServiceName;
    // An ASSERT, since the steps below look the service up by this name, such as
    // "Acs_DurorazTest4120x57_Service".
    ASSERT_EQ(name, QStringLiteral("Acs_") + AppIdentity.AppName + QStringLiteral("_Service"));
    GestioServei(QStringLiteral("create"), QDir::toNativeSeparators(TestServiceProgram()));

    TServiceManager m;
    m.SetActive(true);
    TServiceInfo& created = m.GetServiceByName(name);
    EXPECT_EQ(created.DisplayName(), AppIdentity.ServiceDisplayName);
    EXPECT_EQ(created.State(), TServiceState::ssStopped);

    GestioServei(QStringLiteral("start"), QString()); // waits until it runs
    m.RebuildServicesList();
    // Looked up again, so the check does not rely on the earlier entry outliving the rebuild.
    TServiceInfo& running = m.GetServiceByName(name);
    EXPECT_EQ(running.State(), TServiceState::ssRunning);
    // Matches the test service, which accepts stop and shutdown once it reports running.
    EXPECT_TRUE(running.Accepts().contains(TServiceAccept::saStop));

    GestioServei(QStringLiteral("stop"), QString()); // waits until it stops
    TServiceInfo& live = m.GetServiceByName(name);
    // There is no rebuild after this stop: the live entry itself has to show the new state, though
    // the list was last rebuilt while the service ran.
    live.SetLive(true);
    EXPECT_EQ(live.State(), TServiceState::ssStopped);

    m.DeleteService(name);
    bool gone = false;
    // At most 300 tries with pauses of 100 ms, about 30 seconds, as the manager may keep a deleted
    // service listed for a while.
    for (int i = 0; i < 300 && !gone; ++i) {
        gone = !ServiceListed(name);
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(gone);
    m.RebuildServicesList();
    EXPECT_EQ(FailureOf([&] { m.GetServiceByName(name); }), QStringLiteral("Service not found"));
}

TEST_F(ServiceManagerWinTest, TheManagersRefusalsCarryTheSystemsTextAfterTheWrappersOwn)
{
    GestioServei(QStringLiteral("create"), QDir::toNativeSeparators(TestServiceProgram()));
    // The expected text is asked of the system because it depends on the language of Windows.
    const QString exists = QString::fromStdWString(Win32::SystemMessage(ERROR_SERVICE_EXISTS));
    // The name is already taken by the service created above, so the second create must fail: the
    // wrapper's line comes first, then the system's.
    EXPECT_EQ(FailureOf([&] { GestioServei(QStringLiteral("create"), TestServiceProgram()); }),
              QStringLiteral("ERROR Creating Service !\r\n") + exists);

    TServiceManager m;
    m.SetActive(true);
    const QString missing = QString::fromStdWString(Win32::SystemMessage(ERROR_SERVICE_DOES_NOT_EXIST));
    EXPECT_EQ(FailureOf([&] { m.DeleteService(QStringLiteral("Duroraz no such service")); }),
              QStringLiteral("ERROR Deleting Service !\r\n") + missing);
    // Called directly, the backend gives the system's text alone, without a line of the wrapper's
    // before it.
    EXPECT_EQ(FailureOf([&] { m.Backend().QueryStatus(QStringLiteral("Duroraz no such service")); }), missing);
}
