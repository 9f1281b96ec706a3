#include "TempConfig.h"

#include "admin/AdminCommands.h"
#include "platform/APIRegistry.h"

#include <QProcess>

namespace {

struct CommandRun {
    int rc;
    QString out;
    QString err;
};

CommandRun Settings(const QStringList& args)
{
    QString out, err;
    QTextStream o(&out), e(&err);
    const int rc = AdminSettings(args, AdminIo{o, e});
    o.flush();
    e.flush();
    return CommandRun{rc, out, err};
}

const QString kApp = QStringLiteral("Acs_Duroraz");

} // namespace

using AdminSettingsCommand = TempConfig;

TEST_F(AdminSettingsCommand, SetThenGetEachType)
{
    EXPECT_EQ(Settings({"set", kApp, "version", "V.2.3.0"}).rc, 0);
    EXPECT_EQ(Settings({"set", "--type", "integer", kApp, "Width", "-472"}).rc, 0);
    EXPECT_EQ(Settings({"set", "--type=bool", kApp, "flag", "TRUE"}).rc, 0);
    EXPECT_EQ(Settings({"set", kApp, "help", "--", "--[\"x\"]"}).rc, 0);

    EXPECT_EQ(TAPIRegistry::GetString(kApp, "version"), "V.2.3.0");
    EXPECT_EQ(TAPIRegistry::GetInteger(kApp, "Width"), -472);
    EXPECT_EQ(TAPIRegistry::GetInteger(kApp, "flag"), 1);
    EXPECT_EQ(TAPIRegistry::GetString(kApp, "help"), "--[\"x\"]");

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
    EXPECT_TRUE(TAPIRegistry::Folders().isEmpty());
}

TEST_F(AdminSettingsCommand, DeleteAndListShowEachValueWithItsType)
{
    TAPIRegistry::SetString(kApp, "language", "ENG");
    TAPIRegistry::SetInteger(kApp, "Width", 472);
    TAPIRegistry::SetString(kApp, "help", "[\"a\",\n\"b\\c\"]");
    TAPIRegistry::SetInteger("ACS_REGEDIT", "TFUserSelect.Width", 640);
    EXPECT_EQ(Settings({"list", kApp}).out,
              "language\tstring\tENG\nWidth\tinteger\t472\nhelp\tstring\t[\"a\",\\n\"b\\\\c\"]\n");
    EXPECT_EQ(Settings({"delete", kApp, "help"}).rc, 0);
    EXPECT_EQ(Settings({"delete", kApp, "never-there"}).rc, 0);
    const CommandRun all = Settings({"list"});
    EXPECT_EQ(all.rc, 0);
    EXPECT_EQ(all.out, "Acs_Duroraz\tlanguage\tstring\tENG\nAcs_Duroraz\tWidth\tinteger\t472\n"
                       "ACS_REGEDIT\tTFUserSelect.Width\tinteger\t640\n");
}

TEST_F(AdminSettingsCommand, TheProgramReportsThroughItsExitCode)
{
    const QString program = QStringLiteral(DURORAZ_ADMIN_PROGRAM);
    QProcess p;
    p.start(program, {"settings", "set", "--type", "integer", kApp, "Width", "500"});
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
