// The service-control wrapper against the in-memory service control manager: states and their
// texts, the wait for a state, stop refusals, and how the companion service is created.

#include "FailureOf.h"

#include "generics/ServiceControlFake.h"
#include "generics/ServiceManager.h"
#include "platform/AppIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The identity set in SetUp yields this same name: GestioServei registers the created service
// under it. If the program name there changes, this constant has to follow, or the worker tests
// would put a service into the fake that GestioServei does not look for.
const QString kName = QStringLiteral("Acs_Duroraz_Service");

class ServiceManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GestioServei is given an action and a program path but no service name, so its names
        // come from this identity. "Duroraz" becomes Acs_Duroraz_Service, and "Duroraz - Biostar2"
        // ends the display name.
        SetAppIdentity("Duroraz", "Duroraz - Biostar2", "V.2.2.1", ">> Duroraz Configuration >>", true);
    }

    // A manager on the fake, made active.
    std::unique_ptr<TServiceManager> Active()
    {
        auto m = std::make_unique<TServiceManager>(fake.Factory()());
        // Activation opens the manager and takes the listing, so a test puts its services into the
        // fake first. A test that adds one afterwards calls RebuildServicesList before looking it
        // up.
        m->SetActive(true);
        return m;
    }

    // steps is how many waits a pending change takes to complete, standsStill freezes the check
    // point meanwhile, and a waitHint of 0 means the service gives no hint. With steps at 0 a
    // start completes at once.
    void Add(std::uint32_t state, int steps = 0, bool standsStill = false, std::uint32_t waitHint = 0)
    {
        auto s = TFakeServiceControl::NewService(kName, state);
        s.steps = steps;
        s.standsStill = standsStill;
        s.pendingWaitHint = waitHint;
        fake.AddService(s);
    }

    // googletest builds a new fixture for each test, so the recorded sleeps, calls and created
    // services start empty and can be compared as whole lists.
    TFakeServiceControl fake;
};

} // namespace

TEST_F(ServiceManagerTest, StatesAndTheirTexts)
{
    struct Case {
        std::uint32_t code;
        TServiceState state;
        const char* name;
        const char* ending;
    };
    // Codes and enumerators follow the same order, one apart: Running is code 4 and ordinal 3. An
    // enumerator moved or inserted in TServiceState fails the ordinal check below.
    const Case cases[] = {
        {ServiceCodes::Stopped, TServiceState::ssStopped, "Stopped", " service has been stopped."},
        {ServiceCodes::StartPending, TServiceState::ssStartPending, "Start Pending", " service is pending to start."},
        {ServiceCodes::StopPending, TServiceState::ssStopPending, "Stop Pending", " service is pending to stop."},
        {ServiceCodes::Running, TServiceState::ssRunning, "Running", " service has been started."},
        {ServiceCodes::ContinuePending, TServiceState::ssContinuePending, "Continue Pending", " service is still pending."},
        {ServiceCodes::PausePending, TServiceState::ssPausePending, "Pause Pending", " service is pending to pause."},
        {ServiceCodes::Paused, TServiceState::ssPaused, "Paused", " service is paused."},
    };
    for (const Case& c : cases)
        fake.AddService(TFakeServiceControl::NewService(QStringLiteral("S%1").arg(c.code), c.code));
    auto m = Active();
    ASSERT_EQ(m->ServiceCount(), 7);
    for (const Case& c : cases) {
        TServiceInfo& s = m->GetServiceByName(QStringLiteral("S%1").arg(c.code));
        EXPECT_EQ(s.State(), c.state) << c.name;
        EXPECT_EQ(int(s.State()), int(c.code) - 1) << c.name; // ordinals 0 to 6 in the system's order
        EXPECT_EQ(ServiceStateName(c.state), c.name);
        EXPECT_EQ(ServiceSentenceEnding(c.state), c.ending);
    }
    EXPECT_EQ(ServiceNotFoundStateName(), "Not Exist");
    EXPECT_EQ(ServiceNotFoundEnding(), " service not created.");

    // Code 9 lies outside the seven known ones. The rebuild stands outside FailureOf, so listing
    // such a service must succeed; the error is expected when its state is read.
    fake.AddService(TFakeServiceControl::NewService(QStringLiteral("odd"), 9));
    m->RebuildServicesList();
    EXPECT_EQ(FailureOf([&] { m->GetServiceByName(QStringLiteral("odd")).State(); }), "Service State unknown");
}

TEST_F(ServiceManagerTest, ListingLookupAndTheManagerHandle)
{
    auto entry = TFakeServiceControl::NewService(kName, ServiceCodes::Running);
    entry.displayName = QStringLiteral("DRAVON-ACS - Duroraz - Biostar2");
    fake.AddService(entry);
    {
        auto m = Active();
        TServiceInfo& s = m->GetServiceByName(QStringLiteral("acs_duroraz_SERVICE")); // letter case ignored
        EXPECT_EQ(s.ServiceName(), kName);
        EXPECT_EQ(s.DisplayName(), "DRAVON-ACS - Duroraz - Biostar2");
        EXPECT_TRUE(s.Accepts().contains(TServiceAccept::saStop));
        // Letter case is ignored but the whole name has to match: this is kName without its
        // "_Service" ending, and it finds nothing.
        EXPECT_EQ(FailureOf([&] { m->GetServiceByName(QStringLiteral("Acs_Duroraz")); }), "Service not found");
        EXPECT_EQ(fake.OpenManagers(), 1);
        m->SetActive(false);
        EXPECT_EQ(fake.OpenManagers(), 0);
        EXPECT_EQ(m->ServiceCount(), 0);
        EXPECT_EQ(FailureOf([&] { m->RebuildServicesList(); }), "BuildServicesList only works when active");
        // Opened again so that the destructor has a handle to close. Without this the check after
        // the block would pass on the handle already closed by SetActive(false).
        m->SetActive(true);
    }
    EXPECT_EQ(fake.OpenManagers(), 0); // closed when the manager goes

    fake.SetOpenFailure(QStringLiteral("Access is denied."));
    // Construction stands outside FailureOf and must succeed even though opening is refused; the
    // system's text comes out of SetActive, which leaves the manager inactive.
    TServiceManager refused(fake.Factory()());
    EXPECT_EQ(FailureOf([&] { refused.SetActive(true); }), "Access is denied.");
    EXPECT_FALSE(refused.Active());
}

// State reports the snapshot of the listing unless the service is read live.
TEST_F(ServiceManagerTest, SnapshotUnlessLive)
{
    Add(ServiceCodes::Stopped);
    auto m = Active();
    TServiceInfo& s = m->GetServiceByName(kName);
    fake.SetState(kName, ServiceCodes::Running); // another program starts it
    EXPECT_EQ(s.State(), TServiceState::ssStopped);
    // The same reference gives both answers: once live, State asks for the current state, with no
    // rebuild of the list in between.
    s.SetLive(true);
    EXPECT_EQ(s.State(), TServiceState::ssRunning);
}

TEST_F(ServiceManagerTest, StartWaitsWhileTheCheckPointAdvances)
{
    struct Case {
        const char* what;
        int steps;
        bool standsStill;
        std::uint32_t waitHint;
        bool wait;
        // The expected waits in milliseconds, one per poll. Three steps without a hint give 5000
        // three times; a hint of 1200 replaces the 5000. When the check point has not moved after
        // one wait, the start gives up, so the frozen case holds a single 2000 although three
        // steps were set.
        std::vector<std::uint32_t> sleeps;
        TServiceState after;
        QString failure; // empty: succeeds
    };
    const QString hung = QStringLiteral("Service did not react within timeframe given");
    const Case cases[] = {
        {"starts at once", 0, false, 0, true, {}, TServiceState::ssRunning, {}},
        {"three steps, no hint: 5000 ms each", 3, false, 0, true, {5000, 5000, 5000}, TServiceState::ssRunning, {}},
        {"two steps with the service's hint", 2, false, 1200, true, {1200, 1200}, TServiceState::ssRunning, {}},
        {"check point stands still", 3, true, 2000, true, {2000}, TServiceState::ssStartPending, hung},
        {"no wait asked", 3, false, 0, false, {}, TServiceState::ssStartPending, {}},
    };
    for (const Case& c : cases) {
        // A fake of its own for each row, so that Sleeps holds the waits of this start alone.
        TFakeServiceControl local;
        auto s = TFakeServiceControl::NewService(kName, ServiceCodes::Stopped);
        s.steps = c.steps;
        s.standsStill = c.standsStill;
        s.pendingWaitHint = c.waitHint;
        local.AddService(s);
        TServiceManager m(local.Factory()());
        m.SetActive(true);
        TServiceInfo& info = m.GetServiceByName(kName);
        if (c.failure.isEmpty())
            EXPECT_NO_THROW(info.ServiceStart(c.wait)) << c.what;
        else
            EXPECT_EQ(FailureOf([&] { info.ServiceStart(c.wait); }), c.failure) << c.what;
        EXPECT_EQ(local.Sleeps(), c.sleeps) << c.what;
        // Read live so that the check sees the state the fake really holds, also after a start
        // that failed or did not wait, instead of one kept from the listing.
        info.SetLive(true);
        EXPECT_EQ(info.State(), c.after) << c.what;
    }
}

TEST_F(ServiceManagerTest, StartFailureIsTheSystemsText)
{
    auto s = TFakeServiceControl::NewService(kName, ServiceCodes::Stopped);
    s.startFailure = QStringLiteral("The service did not start due to a logon failure.");
    fake.AddService(s);
    auto m = Active();
    EXPECT_EQ(FailureOf([&] { m->GetServiceByName(kName).ServiceStart(true); }),
              "The service did not start due to a logon failure.");
    // A refused start fails before the waiting begins. Its text reaches the caller without a
    // prefix, unlike the errors of CreateService and DeleteService.
    EXPECT_TRUE(fake.Sleeps().empty());
}

// ServiceStop looks at the controls the service accepts before it sends anything. The first
// service accepts only shutdown and is refused; the second keeps the fake's default and is stopped
// in two steps.
TEST_F(ServiceManagerTest, StopAskedOnlyOfAServiceThatAcceptsIt)
{
    auto s = TFakeServiceControl::NewService(kName, ServiceCodes::Running);
    s.acceptsWhenRunning = ServiceCodes::AcceptShutdown; // runs, but takes no stop
    fake.AddService(s);
    auto running = TFakeServiceControl::NewService(QStringLiteral("Other"), ServiceCodes::Running);
    running.steps = 2;
    fake.AddService(running);
    auto m = Active();

    EXPECT_EQ(FailureOf([&] { m->GetServiceByName(kName).ServiceStop(true); }), "Service cannot be Stopped");
    EXPECT_FALSE(fake.Calls().contains(QStringLiteral("stop ") + kName)); // nothing was sent

    TServiceInfo& other = m->GetServiceByName(QStringLiteral("Other"));
    other.ServiceStop(true);
    // This reference was never set live, so a stop that waits must also bring the snapshot up to
    // date.
    EXPECT_EQ(other.State(), TServiceState::ssStopped);
    EXPECT_EQ(fake.Sleeps(), (std::vector<std::uint32_t>{5000, 5000}));
}

TEST_F(ServiceManagerTest, CreateRunsTheProgramPathQuoted)
{
    auto m = Active();
    m->CreateService(kName, QStringLiteral("DRAVON-ACS - Duroraz - Biostar2"),
                     QStringLiteral("C:\\Program Files\\Dravon\\Acs_Duroraz.exe"));
    ASSERT_EQ(fake.Created().size(), 1u);
    const TServiceCreateRequest r = fake.Created().front();
    EXPECT_EQ(r.serviceName, kName);
    EXPECT_EQ(r.displayName, "DRAVON-ACS - Duroraz - Biostar2");
    // Unquoted, a folder with a blank would let "C:\Program.exe" run in its place.
    EXPECT_EQ(r.binaryPathName, "\"C:\\Program Files\\Dravon\\Acs_Duroraz.exe\"");
    // Lookup goes by the listing, so it is rebuilt first. The new service is found stopped:
    // creating it does not start it.
    m->RebuildServicesList();
    EXPECT_EQ(m->GetServiceByName(kName).State(), TServiceState::ssStopped);

    EXPECT_EQ(FailureOf([&] { m->CreateService(kName, QStringLiteral("x"), QStringLiteral("C:\\a.exe")); }),
              "ERROR Creating Service !\r\nThe specified service already exists.");
    // A quote could end the quoting early and hand the rest to the service as its arguments.
    EXPECT_EQ(FailureOf([&] {
                  m->CreateService(QStringLiteral("New"), QStringLiteral("x"), QStringLiteral("C:\\a\" --evil \"b.exe"));
              }).left(26),
              "ERROR Creating Service !\r\n");
    // Still the one request from the start of the test: neither the duplicate name nor the path
    // with a quote was recorded as created.
    EXPECT_EQ(fake.Created().size(), 1u);

    m->DeleteService(kName);
    EXPECT_FALSE(fake.Exists(kName));
    EXPECT_EQ(FailureOf([&] { m->DeleteService(kName); }),
              "ERROR Deleting Service !\r\nThe specified service does not exist as an installed service.");
}

// The companion service runs the program next to this one, wherever the program was started from.
TEST_F(ServiceManagerTest, CompanionProgramIsInTheProgramsOwnFolder)
{
    // This form works from its arguments alone, so it can be checked with a Windows path on other
    // platforms. The form without arguments, used below, finds the folder itself.
    EXPECT_EQ(CompanionServiceProgram(QStringLiteral("C:\\Dravon"), QStringLiteral("Duroraz")),
              "C:\\Dravon\\Acs_Duroraz.exe");

    int argc = 1;
    char arg0[] = "service_manager_tests";
    char* argv[] = {arg0, nullptr};
    // applicationDirPath needs an application object, so this comes before the folder is asked
    // for.
    QCoreApplication app(argc, argv);
    const QString programFolder = QCoreApplication::applicationDirPath();
    QTemporaryDir elsewhere;
    const QString before = QDir::currentPath();
    // With the current folder moved away from the program's, a path built from the current folder
    // would name the temporary one and fail the last check.
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));

    // GestioServei takes no manager or factory, so the scope puts the fake in place for it while
    // this object lives.
    TFakeServiceControl::Scope scope(fake);
    GestioServei(QStringLiteral("create"), CompanionServiceProgram());
    // Restored before the assertions, because a failing ASSERT returns from the test and would
    // leave later tests in a temporary folder that is about to be deleted.
    QDir::setCurrent(before);

    ASSERT_EQ(fake.Created().size(), 1u);
    const TServiceCreateRequest r = fake.Created().front();
    EXPECT_EQ(r.serviceName, "Acs_Duroraz_Service");
    EXPECT_EQ(r.displayName, "DRAVON-ACS - Duroraz - Biostar2");
    EXPECT_EQ(r.binaryPathName, "\"" + QDir::toNativeSeparators(programFolder) + "\\Acs_Duroraz.exe\"");
    EXPECT_FALSE(r.binaryPathName.contains(QDir::toNativeSeparators(elsewhere.path())));
}

TEST_F(ServiceManagerTest, WorkerActionsStartAndStopAndWait)
{
    // Two steps apply to the start and again to the stop, which makes the four sleeps counted at
    // the end. Both actions therefore wait for their final state before returning.
    Add(ServiceCodes::Stopped, 2);
    TFakeServiceControl::Scope scope(fake);
    GestioServei(QStringLiteral("start"), QString());
    EXPECT_EQ(fake.Service(kName).status.currentState, ServiceCodes::Running);
    GestioServei(QStringLiteral("stop"), QString());
    EXPECT_EQ(fake.Service(kName).status.currentState, ServiceCodes::Stopped);
    EXPECT_EQ(fake.Sleeps().size(), 4u);
    EXPECT_EQ(fake.OpenManagers(), 0);
}

#if !defined(Q_OS_WIN)
// Built without a factory, the manager uses the platform's own service control. Off Windows it can
// still be constructed; activating it is what fails, and it stays inactive.
TEST(ServiceManagerPlatform, NoServiceControlManagerHere)
{
    TServiceManager m;
    EXPECT_EQ(FailureOf([&] { m.SetActive(true); }), "This program only works on Windows NT, 2000 or XP");
    EXPECT_FALSE(m.Active());
}
#endif
