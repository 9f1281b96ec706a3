/*
 * Checks the settings command of duroraz-admin at two levels: most tests call AdminSettings inside
 * the test process and capture its two streams, while the last ones start the built program to see
 * its real exit code and output. The exit code is the contract throughout: 0 for done, 1 for a
 * store or output that failed, 2 for wrong usage. Values are prepared or checked directly through
 * TAPIRegistry, or by writing the store file as text when its exact content matters. The tests
 * that start the program after an in-process set rely on both finding the same store.
 */
#include "TempConfig.h"

#include "admin/AdminCommands.h"
#include "platform/APIRegistry.h"

#include <QFile>
#include <QProcess>

#ifdef __linux__
#include <csignal>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// Keeps the two streams apart, so a test can require that a failure leaves standard output empty
// and a success leaves the error stream empty.
struct CommandRun {
    int rc;
    QString out;
    QString err;
};

// The arguments start at the subcommand: the word "settings", which the program itself needs
// first, is left out here.
CommandRun Settings(const QStringList& args)
{
    QString out, err;
    QTextStream o(&out), e(&err);
    const int rc = AdminSettings(args, AdminIo{o, e});
    o.flush();
    e.flush();
    return CommandRun{rc, out, err};
}

// The folder name as users type it; the store file and the error texts show it under
// \SYSTEM\CurrentControlSet\Services\.
const QString kApp = QStringLiteral("Acs_Duroraz");

} // namespace

using AdminSettingsCommand = TempConfig;

TEST_F(AdminSettingsCommand, SetThenGetEachType)
{
    // Without --type the value is a string. The next calls cover both spellings, "--type integer"
    // and "--type=bool", a negative number that must not be taken for an option, and "--", after
    // which a text beginning with dashes is a plain value.
    EXPECT_EQ(Settings({"set", kApp, "version", "V.2.3.0"}).rc, 0);
    EXPECT_EQ(Settings({"set", "--type", "integer", kApp, "Width", "-472"}).rc, 0);
    EXPECT_EQ(Settings({"set", "--type=bool", kApp, "flag", "TRUE"}).rc, 0);
    EXPECT_EQ(Settings({"set", kApp, "help", "--", "--[\"x\"]"}).rc, 0);

    EXPECT_EQ(TAPIRegistry::GetString(kApp, "version"), "V.2.3.0");
    EXPECT_EQ(TAPIRegistry::GetInteger(kApp, "Width"), -472);
    // A bool has no type of its own in the store: TRUE, in any letter case tried here, is kept as
    // the integer 1.
    EXPECT_EQ(TAPIRegistry::GetInteger(kApp, "flag"), 1);
    EXPECT_EQ(TAPIRegistry::GetString(kApp, "help"), "--[\"x\"]");

    // A missing string is not an error: it prints an empty line and exits 0, unlike a missing
    // integer or bool. Any stored integer can be read as a bool, where nonzero is true, so the
    // -472 of Width prints "true".
    const std::vector<std::pair<QStringList, QString>> reads = {
        {{"get", kApp, "version"}, "V.2.3.0\n"},
        {{"get", "--type", "string", kApp, "missing"}, "\n"},
        {{"get", "--type", "integer", kApp, "Width"}, "-472\n"},
        {{"get", "--type", "bool", kApp, "flag"}, "true\n"},
        {{"get", "--type", "bool", kApp, "Width"}, "true\n"},
    };
    for (const auto& [args, out] : reads) {
        const CommandRun r = Settings(args);
        EXPECT_EQ(r.rc, 0) << args.join(' ').toStdString();
        EXPECT_EQ(r.out, out) << args.join(' ').toStdString();
        EXPECT_EQ(r.err, QString());
    }
}

TEST_F(AdminSettingsCommand, FailedReadsPrintTheStoreTextAndExitOne)
{
    // Holds digits but is stored as a string: reading it as an integer must fail, with the same
    // text as for a value that is absent, because nothing is converted.
    TAPIRegistry::SetString(kApp, "Left", "12");
    const std::vector<std::pair<QStringList, QString>> cases = {
        {{"get", "--type", "integer", kApp, "Width"}, "\"Width\" integer don't exists.\n"},
        {{"get", "--type", "integer", kApp, "Left"}, "\"Left\" integer don't exists.\n"},
        {{"get", "--type", "bool", kApp, "flag"}, "Failed to get data for 'flag'\n"},
        {{"list", "NoSuchFolder"}, "Error opening \\SYSTEM\\CurrentControlSet\\Services\\NoSuchFolder\n"},
    };
    for (const auto& [args, err] : cases) {
        const CommandRun r = Settings(args);
        EXPECT_EQ(r.rc, 1) << args.join(' ').toStdString();
        EXPECT_EQ(r.out, QString());
        EXPECT_EQ(r.err, err);
    }
    // The opposite mismatch, an integer read as a string, has a message of its own.
    TAPIRegistry::SetInteger(kApp, "Top", 3);
    EXPECT_EQ(Settings({"get", kApp, "Top"}).err, "Invalid data type for 'Top'\n");
}

TEST_F(AdminSettingsCommand, ADamagedStoreIsNamedWithTheLineAtFault)
{
    WriteAll(storeFile(), "[HKEY_CURRENT_USER\\SYSTEM\\CurrentControlSet\\Services\\Acs_Duroraz]\n\"version=\"V.2\n");
    const CommandRun r = Settings({"get", kApp, "version"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, "Error opening \\SYSTEM\\CurrentControlSet\\Services\\Acs_Duroraz\nSettings store " + storeFile() +
                         ": line 2 cannot be read\n");
}

TEST_F(AdminSettingsCommand, UsageErrorsExitTwoAndChangeNothing)
{
    // Each row breaks one rule: a missing or unknown subcommand, too few or too many arguments, an
    // unknown type or option, or a value that does not fit its type. 12abc has trailing letters,
    // 4294967296 is 2^32 and needs more than 32 bits, and "yes" is not accepted as a bool.
    const std::vector<QStringList> bad = {
        {},
        {"frob"},
        {"get", kApp},
        {"get", "--type", "float", kApp, "x"},
        {"get", "--type"},
        {"set", kApp, "x"},
        {"set", "--type", "integer", kApp, "x", "12abc"},
        {"set", "--type", "integer", kApp, "x", "4294967296"},
        {"set", "--type", "bool", kApp, "x", "yes"},
        {"delete", kApp},
        {"list", "a", "b"},
        {"get", "--verbose", kApp, "x"},
    };
    for (const QStringList& args : bad) {
        const CommandRun r = Settings(args);
        EXPECT_EQ(r.rc, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("usage: duroraz-admin settings")) << args.join(' ').toStdString();
    }
    // Some rows are set commands with a valid folder and name, so an empty store shows that the
    // value is checked before the folder is created.
    EXPECT_TRUE(TAPIRegistry::Folders().isEmpty());
}

TEST_F(AdminSettingsCommand, DeleteAndListShowEachValueWithItsType)
{
    TAPIRegistry::SetString(kApp, "language", "ENG");
    TAPIRegistry::SetInteger(kApp, "Width", 472);
    // Holds a line break and a backslash. The list prints them as \n and \\, which keeps one line
    // per value and lets a reader tell a real line break from a backslash followed by n.
    TAPIRegistry::SetString(kApp, "help", "[\"a\",\n\"b\\c\"]");
    TAPIRegistry::SetInteger("ACS_REGEDIT", "TFUserSelect.Width", 640);
    EXPECT_EQ(Settings({"list", kApp}).out,
              "language\tstring\tENG\nWidth\tinteger\t472\nhelp\tstring\t[\"a\",\\n\"b\\\\c\"]\n");
    EXPECT_EQ(Settings({"delete", kApp, "help"}).rc, 0);
    // Deleting a value that does not exist succeeds, so a script can repeat a delete.
    EXPECT_EQ(Settings({"delete", kApp, "never-there"}).rc, 0);
    // Without a folder name every folder is listed and the folder becomes the first column.
    const CommandRun all = Settings({"list"});
    EXPECT_EQ(all.rc, 0);
    EXPECT_EQ(all.out, "Acs_Duroraz\tlanguage\tstring\tENG\nAcs_Duroraz\tWidth\tinteger\t472\n"
                       "ACS_REGEDIT\tTFUserSelect.Width\tinteger\t640\n");
}

#ifdef __linux__
// Listing reads the store once for the whole list: a reading per value made listing a folder of
// 2,000 values take a minute (each reading walks the whole file). The store's openings are
// counted by inotify, so the test holds on a machine of any speed.
TEST_F(AdminSettingsCommand, ListingReadsTheStoreOnceForAllItsValues)
{
    // Written as text in one go, not value by value, because the repeated name in another letter
    // case further down could not be made through the normal setters with certainty.
    QByteArray text = "[HKEY_CURRENT_USER\\SYSTEM\\CurrentControlSet\\Services\\Acs_Duroraz]\n";
    QString expected, expectedAll;
    for (int i = 0; i < 300; ++i) {
        text += "\"value" + QByteArray::number(i) + "\"=\"" + QByteArray::number(i * 7) + "\"\n";
        expected += QStringLiteral("value%1\tstring\t%2\n").arg(i).arg(i * 7);
    }
    // A name met again in another letter case is the same value, kept in its first place.
    text += "\"VALUE0\"=dword:00000010\n[HKEY_CURRENT_USER\\SYSTEM\\CurrentControlSet\\Services\\Other]\n\"x\"=\"y\"\n";
    // The later entry replaces both type and content: dword digits are hexadecimal, so 00000010 is
    // 16, and value0 turns from the string "0" into that integer without moving.
    expected.replace(QStringLiteral("value0\tstring\t0\n"), QStringLiteral("value0\tinteger\t16\n"));
    for (const QString& line : expected.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        expectedAll += QStringLiteral("Acs_Duroraz\t") + line + QLatin1Char('\n');
    expectedAll += QStringLiteral("Other\tx\tstring\ty\n");
    WriteAll(storeFile(), text);

    // Non-blocking, so that the read in the counter below returns an error once the queue is empty
    // and ends the loop; otherwise it would wait for an event that never comes.
    const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    // Closings are watched too: inotify folds an event into an unread identical one before it.
    ASSERT_GE(::inotify_add_watch(watcher, QFile::encodeName(storeFile()).constData(), IN_OPEN | IN_CLOSE), 0);
    // Empties the queue and counts the openings found in it, so each call reports what happened
    // since the one before. Events have varying length, the fixed part plus len bytes of name,
    // which is why the pointer advances by both. The buffer is aligned for the casts.
    const auto openings = [&] {
        int n = 0;
        alignas(inotify_event) char buf[4096];
        for (ssize_t got; (got = ::read(watcher, buf, sizeof buf)) > 0;)
            for (char* p = buf; p < buf + got; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
                n += (reinterpret_cast<inotify_event*>(p)->mask & IN_OPEN) != 0;
        return n;
    };
    const struct {
        QStringList args;
        const QString& out;
        int atMost; // opening the folder, then its values
    } cases[] = {{{"list", kApp}, expected, 2}, {{"list"}, expectedAll, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // Called for its side effect: it discards the events left by the previous case.
        openings();
        const CommandRun r = Settings(c.args);
        EXPECT_EQ(r.rc, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, c.out);
        // With 301 values in the store, a reading per value would give hundreds of openings here.
        EXPECT_LE(openings(), c.atMost);
    }
    ::close(watcher);
}
#endif

TEST_F(AdminSettingsCommand, TheProgramReportsThroughItsExitCode)
{
    const QString program = QStringLiteral(DURORAZ_ADMIN_PROGRAM);
    QProcess p;
    // Here the arguments do include "settings", as on a real command line.
    p.start(program, {"settings", "set", "--type", "integer", kApp, "Width", "500"});
    // waitForFinished is false when the program could not start or did not end in time; the exit
    // code would mean nothing then, so the test stops.
    ASSERT_TRUE(p.waitForFinished());
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    p.start(program, {"settings", "get", "--type", "integer", kApp, "Width"});
    ASSERT_TRUE(p.waitForFinished());
    EXPECT_EQ(p.readAllStandardOutput(), "500\n");
    p.start(program, {"settings", "get", "--type", "integer", kApp, "Height"});
    ASSERT_TRUE(p.waitForFinished());
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_EQ(p.readAllStandardError(), "\"Height\" integer don't exists.\n");
}

// A command whose answer cannot be written (a full disk, a closed pipe's file) has not done what
// was asked: a script reading its output must not take an empty answer for a success.
TEST_F(AdminSettingsCommand, TheProgramFailsWhenItsOutputCannotBeWritten)
{
    // On /dev/full every write fails as on a full disk. Systems without that device skip the test.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full here";
    const QString program = QStringLiteral(DURORAZ_ADMIN_PROGRAM);
    // Gives the commands something to print. Without it the list would exit 1 because its folder
    // is missing, and not because of the output.
    ASSERT_EQ(Settings({"set", kApp, "version", "V.2.3.0"}).rc, 0);
    const struct {
        const char* what;
        QStringList args;
    } cases[] = {
        {"a value", {"settings", "get", kApp, "version"}},
        {"a list", {"settings", "list", kApp}},
        {"the usage", {"--help"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess p;
        p.setStandardOutputFile(QStringLiteral("/dev/full"));
        p.start(program, c.args);
        ASSERT_TRUE(p.waitForFinished());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 1);
        // Exit code 1 is also what a failed read gives; only the text on the error stream, which
        // is still a pipe, tells that the output was the cause.
        EXPECT_TRUE(p.readAllStandardError().contains("output")) << "the failure is said on stderr";
    }
}

#ifdef __linux__
// A disk that takes no more (here a file size limit, which fails a write as a full disk does)
// fails the change and leaves the settings as they were, not a file cut short in their place.
TEST_F(AdminSettingsCommand, AChangeTheDiskRefusesLeavesThePreviousSettings)
{
    ASSERT_EQ(Settings({"set", kApp, "version", "V.2.3.0"}).rc, 0);
    // 600 characters make the settings alone larger than the 256 bytes allowed below, so rewriting
    // them must hit the limit.
    ASSERT_EQ(Settings({"set", kApp, "help", QString(600, QLatin1Char('h'))}).rc, 0);
    QProcess p;
    // Runs in the child between fork and exec, so the limit and the ignored signal apply to the
    // started program and not to this test process. Both survive the exec.
    p.setChildProcessModifier([] {
        ::signal(SIGXFSZ, SIG_IGN);   // the write fails with EFBIG instead of ending the program
        const rlimit limit{256, 256}; // room for the lock, not for the settings
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    p.start(QStringLiteral(DURORAZ_ADMIN_PROGRAM), {"settings", "set", kApp, "version", "V.9.9.9"});
    ASSERT_TRUE(p.waitForFinished());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    // Both values are read back: a file cut at 256 bytes might still hold the short one but could
    // not hold all 600 characters of the other.
    EXPECT_EQ(Settings({"get", kApp, "version"}).out, "V.2.3.0\n");
    EXPECT_EQ(Settings({"get", kApp, "help"}).out, QString(600, QLatin1Char('h')) + QLatin1Char('\n'));
}
#endif
