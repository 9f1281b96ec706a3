// The desk's application service client (TDM_apiDravonKeepAlive) against the real visit-service
// over HTTPS on loopback: remote variables and the latest-version query.

#include "CaptureServer.h"
#include "FailureOf.h"
#include "TempConfig.h"
#include "platform/APIRegistry.h"
#include "platform/AppError.h"
#include "platform/AppIdentity.h"
#include "services/apiDravonKeepAlive.h"
#include "vsvc_ServerProcess.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// SetUp gives this value to the server and make gives it to the client, so a change here keeps
// both sides in agreement.
const QString kPassword = QStringLiteral("1a2b946fa96a740faf5c8b7bd9a2420dd1401daf3807de2afe0c09e12f74e42e");
const QString kApp = QStringLiteral("Duroraz");
const QString kVar = QStringLiteral("userGroup_");

// Each test gets its own database file and server process. Members are destroyed in reverse order
// of declaration: the client goes first, then the server is stopped, and the folder with its open
// database is removed last. Keep that order when adding members.
class AppClientE2E : public TempConfig {
protected:
    void SetUp() override
    {
        TempConfig::SetUp();
        SetAppIdentity(kApp, QStringLiteral("Duroraz - Biostar2"), QStringLiteral("V.2.2.1"),
                       QStringLiteral(">> Duroraz Configuration >>"), true);
        // This run ends before the server starts, so the version and its text reach the server
        // only through the shared app.db file.
        const VsvcRun set = RunVisitService({"--db", db.file("app.db"), "--set-latest-version", "V.2.3.0", "--update-text",
                                             "[ENG]Version %s of %s: [https://example.com/get]"});
        ASSERT_EQ(set.exitCode, 0) << set.output;
        server = std::make_unique<VsvcProcess>(
            std::vector<std::string>{"--db", db.file("app.db"), "--password", kPassword.toStdString(), "--cert",
                                     TestCertDir() + "/server.pem", "--key", TestCertDir() + "/server.key"});
        // make builds the base URL from the port, so a failed start has to end the setup before a
        // client is made.
        ASSERT_TRUE(server->started()) << server->listeningLine();
        client = make(kPassword);
    }

    // Needs a running server. The password is a parameter so that a test can create a second
    // client whose credentials differ from the server's.
    std::unique_ptr<TDM_apiDravonKeepAlive> make(const QString& password)
    {
        RemoteServiceSettings s;
        s.baseUrl = QStringLiteral("https://127.0.0.1:%1").arg(server->port());
        s.user = QStringLiteral("admin");
        s.password = password;
        s.caFile = QString::fromStdString(TestCertDir() + "/ca.pem");
        return std::make_unique<TDM_apiDravonKeepAlive>(s, HttpOptions{s.caFile, 5000, 20000});
    }

    VsvcTempDir db;
    std::unique_ptr<VsvcProcess> server;
    std::unique_ptr<TDM_apiDravonKeepAlive> client;
};

TEST_F(AppClientE2E, WritesAndReadsTheVisitCardGroup)
{
    const QString site = QStringLiteral("SITE-7");
    client->VariableWrite(site, kApp, kVar, QStringLiteral("23"));
    QString text;
    client->VariableRead(site, kApp, kVar, text);
    EXPECT_EQ(text, QStringLiteral("23"));
    int group = 0;
    // The type of the last argument selects the overload: the stored text "23" is read here as the
    // number 23.
    client->VariableRead(site, kApp, kVar, group);
    EXPECT_EQ(group, 23);

    // A value is replaced, and texts come back as written.
    client->VariableWrite(site, kApp, kVar, QStringLiteral("say \"hi\" \\o/"));
    // The quotes and the backslash are characters that JSON must escape, so a missing or doubled
    // escape on either side would change the text.
    client->VariableRead(site, kApp, kVar, text);
    EXPECT_EQ(text, QStringLiteral("say \"hi\" \\o/"));

    // Another installation has no such variable: the picker's fallback, the tree's error.
    int other = 0;
    // The extra argument is the fallback for a missing variable. Since other starts at 0, the -1
    // can only come from that call.
    client->VariableRead(QStringLiteral("SITE-8"), kApp, kVar, other, QStringLiteral("-1"));
    EXPECT_EQ(other, -1);
    const QString missing = FailureOf([&] { client->VariableRead(QStringLiteral("SITE-8"), kApp, kVar, other); });
    EXPECT_EQ(missing, QStringLiteral("ERROR on reading Variable \"userGroup_\""));
}

TEST_F(AppClientE2E, AnswersTheLatestVersionQuery)
{
    TAPIRegistry::SetString(AppIdentity.RegistryFolder, QStringLiteral("version"), QStringLiteral("V.2.3.0"));
    QString version, info;
    // Both texts are filled in by the call. The %s marks in info come back as they were stored,
    // still to be replaced by the caller.
    EXPECT_TRUE(client->UltimaVersio(kApp, version, info));
    EXPECT_EQ(version, QStringLiteral("V.2.3.0"));
    EXPECT_EQ(info, QStringLiteral("[ENG]Version %s of %s: [https://example.com/get]"));

    // Only kApp had a version stored, so any other name gives an error rather than an empty
    // version.
    const QString unknown = FailureOf([&] { client->UltimaVersio(QStringLiteral("Other"), version, info); });
    EXPECT_TRUE(unknown.startsWith(QStringLiteral("ERROR POST-> apiDravonKeepAlive.ultima_versio:NOT_FOUND: ")))
        << unknown.toStdString();
}

TEST_F(AppClientE2E, AWrongBasicPasswordIsRefused)
{
    auto intruder = make(QStringLiteral("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"));
    QString version, info;
    const QString latest = FailureOf([&] { intruder->UltimaVersio(kApp, version, info); });
    // Refused credentials show up as a protocol error after the operation's name, whereas a
    // missing application above shows the service's own code.
    EXPECT_TRUE(latest.startsWith(QStringLiteral("ERROR POST-> apiDravonKeepAlive.ultima_versio:HTTPProtocolError = ")))
        << latest.toStdString();
    EXPECT_TRUE(latest.contains(QStringLiteral("UNAUTHORIZED"))) << latest.toStdString();
    // A failed write gives one fixed text without the HTTP cause, so what happened to the data is
    // checked separately below.
    const QString write =
        FailureOf([&] { intruder->VariableWrite(QStringLiteral("SITE-7"), kApp, kVar, QStringLiteral("5")); });
    EXPECT_EQ(write, QStringLiteral("ERROR on writing Variable \"userGroup_\""));
    QString text;
    // The read uses the client with the right password, so its failure means a missing value and
    // not another refusal. The database is new for this test, so the SITE-7 value of the first
    // test cannot appear.
    EXPECT_EQ(FailureOf([&] { client->VariableRead(QStringLiteral("SITE-7"), kApp, kVar, text); }),
              QStringLiteral("ERROR on reading Variable \"userGroup_\""))
        << "the refused write stored nothing";
}

} // namespace
