/*
 * Runs the admin tool's variable and update-check commands inside the test process against a local
 * capture server, and checks exit code, printed text and the request that went out. The fixture
 * writes a deployment file that points both services at that server and stores a client id; the
 * commands pick both up by themselves. A canned reply has to be set before a command runs, and the
 * captured request is read after it. Exit codes follow one scheme: 0 for success, 1 for a failure
 * raised as AppError, 2 for wrong arguments.
 */
#include "CaptureServer.h"
#include "TempConfig.h"
#include "admin/AdminCommands.h"
#include "platform/APIRegistry.h"
#include "platform/AppError.h"
#include "platform/Comuns.h"

#include <functional>

namespace {

// The exit code starts at -1, which is none of the codes expected here (0, 1, 2), so an unset one
// cannot pass for a result.
struct CommandRun {
    int rc = -1;
    QString out;
    QString err;
};

// duroraz-admin against a capture server named by a private deployment file.
class AdminServices : public TempConfig {
protected:
    void SetUp() override
    {
        TempConfig::SetUp();
        const QByteArray url = QByteArray::fromStdString(server.baseUrl() + "/apps");
        // The two sections share url and user and differ in the password alone, so the
        // Authorization header of a captured request tells which section the command used.
        WriteAll(userDir() + QStringLiteral("/duroraz/deployment.ini"), "[visit-service]\nurl = " + url +
                                                                            "\nuser = desk\npassword = visits-secret\n"
                                                                            "[app-service]\nurl = " +
                                                                            url + "\nuser = desk\npassword = apps-secret\n");
        // The variable commands take no client id as argument: this stored one must come back as
        // "id_license" in their request bodies.
        TDM_Comuns::WriteClientId(QStringLiteral("LIC-7"));
    }

    // Calls the command directly, with streams that write into the result's two strings. An
    // AppError becomes text in err and exit code 1; an exception of another type is not caught and
    // fails the test.
    static CommandRun Run(const std::function<int(const QStringList&, AdminIo)>& command, const QStringList& args)
    {
        CommandRun run;
        QTextStream o(&run.out), e(&run.err);
        try {
            run.rc = command(args, AdminIo{o, e});
        } catch (const AppError& error) {
            e << error.message(); // what the program prints before exiting with 1
            run.rc = 1;
        }
        o.flush();
        e.flush();
        return run;
    }

    CaptureServer server;
};

TEST_F(AdminServices, VariableSetAndGetUseTheStoredClientIdAndTheAppName)
{
    server.enqueue(JsonReply(200, R"({"result":true})"));
    CommandRun run = Run(AdminVariable, {"set", "userGroup_", "23"});
    EXPECT_EQ(run.rc, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("userGroup_ = 23\n"));
    EXPECT_EQ(server.last().target, "/apps/aplicacio_client/variable_write");
    EXPECT_EQ(server.last().body, R"({"id_license":"LIC-7","aplicacio":"Duroraz","variable":"userGroup_","valor":"23"})");
    // The password is the one of [app-service]; "visits-secret" here would mean the wrong section
    // was read.
    EXPECT_EQ(server.last().header("Authorization"), "Basic " + QByteArray("desk:apps-secret").toBase64().toStdString());

    server.enqueue(JsonReply(200, R"({"result":true,"valor":"23"})"));
    run = Run(AdminVariable, {"get", "userGroup_"});
    EXPECT_EQ(run.rc, 0);
    EXPECT_EQ(run.out, QStringLiteral("23\n"));
    EXPECT_EQ(server.last().body, R"({"id_license":"LIC-7","aplicacio":"Duroraz","variable":"userGroup_"})");

    // The service's own "not found" does not reach the user: the error names the variable instead.
    server.enqueue(JsonReply(200, R"({"result":false,"status":"ERROR","message":"not found"})"));
    run = Run(AdminVariable, {"get", "userGroup_"});
    EXPECT_EQ(run.rc, 1);
    EXPECT_EQ(run.err, QStringLiteral("ERROR on reading Variable \"userGroup_\""));

    // The count is taken before the three wrong calls and compared after them, which shows that
    // arguments are checked before a request is sent.
    const size_t sent = server.count();
    EXPECT_EQ(Run(AdminVariable, {"get"}).rc, 2);
    EXPECT_EQ(Run(AdminVariable, {"set", "only-name"}).rc, 2);
    EXPECT_EQ(Run(AdminUpdateCheck, {"extra"}).rc, 2);
    EXPECT_EQ(server.count(), sent);
}

// A variable's value is a text (or a number, as the desk reads it): another type is an error, not
// its JSON printed as the value.
TEST_F(AdminServices, VariableGetRefusesAValueOfTheWrongType)
{
    // Each second text is a part of the message, not the whole. The first case also pins the
    // variable's name and the offending value, printed as compact JSON.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"result":true,"valor":{"group":23}})", R"("valor" of "userGroup_" is not a text or a number: {"group":23})"},
        {R"({"result":true,"valor":["23"]})", R"(is not a text or a number: ["23"])"},
        {R"({"result":true,"valor":null})", "is not a text or a number: null"},
        {R"({"result":true,"valor":true})", "is not a text or a number: true"},
    };
    for (const auto& [reply, error] : cases) {
        SCOPED_TRACE(reply);
        server.enqueue(JsonReply(200, reply));
        const CommandRun run = Run(AdminVariable, {"get", "userGroup_"});
        EXPECT_EQ(run.rc, 1);
        // A refused value leaves the normal output empty, so a script reading it cannot take an
        // error for a value.
        EXPECT_EQ(run.out, QString());
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(error))) << run.err.toStdString();
    }
    server.enqueue(JsonReply(200, R"({"result":true,"valor":17})"));
    const CommandRun number = Run(AdminVariable, {"get", "userGroup_"});
    EXPECT_EQ(number.rc, 0) << number.err.toStdString();
    EXPECT_EQ(number.out, QStringLiteral("17\n"));
}

TEST_F(AdminServices, UpdateCheckPrintsTheLabelTheNumbersAndTheDecision)
{
    // The reply carries the news text but no version: the label compared below is the one stored
    // under Acs_Duroraz. It is set as the default reply because several runs follow.
    server.setDefault(JsonReply(200, R"({"result":true,"rows":[{"actualitzacio":"news"}]})"));
    TAPIRegistry::SetString(QStringLiteral("Acs_Duroraz"), QStringLiteral("version"), QStringLiteral("V.2.10.0"));
    CommandRun run = Run(AdminUpdateCheck, {});
    EXPECT_EQ(run.rc, 0) << run.err.toStdString();
    // The numbers are a * 10000 + b * 100 + c: V.2.10.0 gives 20000 + 1000 + 0 = 21000, above the
    // program's 20201, so the dialog is offered.
    EXPECT_EQ(run.out, QStringLiteral("latest version: V.2.10.0\n"
                                      "program version: V.2.2.1 = 20201\n"
                                      "latest version number: 21000\n"
                                      "automatic check offers the dialog: yes\n"));
    EXPECT_EQ(server.last().body, R"({"aplicacio":"Duroraz"})");

    // Equal versions (20201 on both sides) do not open the dialog automatically.
    TAPIRegistry::SetString(QStringLiteral("Acs_Duroraz"), QStringLiteral("version"), QStringLiteral("V.2.2.1"));
    run = Run(AdminUpdateCheck, {});
    EXPECT_TRUE(run.out.endsWith(QStringLiteral("automatic check offers the dialog: no\n"))) << run.out.toStdString();

    // No label stored: the program's own version, as the desk uses it.
    TAPIRegistry::DelValue(QStringLiteral("Acs_Duroraz"), QStringLiteral("version"));
    run = Run(AdminUpdateCheck, {});
    EXPECT_EQ(run.rc, 0) << run.err.toStdString();
    EXPECT_EQ(run.out,
              QStringLiteral("latest version: V.2.2.1 (no \"version\" is stored in Acs_Duroraz: the program's own)\n"
                             "program version: V.2.2.1 = 20201\n"
                             "latest version number: 20201\n"
                             "automatic check offers the dialog: no\n"));

    // This label has three parts between dots where V.a.b.c has four, and the failure quotes an
    // empty text as the number it could not read.
    TAPIRegistry::SetString(QStringLiteral("Acs_Duroraz"), QStringLiteral("version"), QStringLiteral("2.3.0"));
    run = Run(AdminUpdateCheck, {});
    EXPECT_EQ(run.rc, 1);
    EXPECT_EQ(run.err, QStringLiteral("The latest version \"2.3.0\" (the \"version\" value of Acs_Duroraz) is not of "
                                      "the form V.a.b.c: '' is not a valid integer value"));
}

TEST_F(AdminServices, MissingDeploymentValueStopsBeforeAnyRequest)
{
    // Replaces the fixture's file with one that has a url but neither user nor password for the
    // service.
    WriteAll(userDir() + QStringLiteral("/duroraz/deployment.ini"), "[app-service]\nurl = http://127.0.0.1:9\n");
    const CommandRun run = Run(AdminUpdateCheck, {});
    EXPECT_EQ(run.rc, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("is missing"))) << run.err.toStdString();
    EXPECT_EQ(server.count(), 0u);
}

} // namespace
