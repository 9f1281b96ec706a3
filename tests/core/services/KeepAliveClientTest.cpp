/*
 * Checks the client of the application service over real HTTP: which request each call sends, what
 * it makes of a canned reply, and the exact message of each failure. The fixture gives every test
 * a settings store with a version label, a capture server and a client pointed at it. Replies are
 * queued before the call that consumes them, with a default for the rest. The latest version is
 * put together from two sources, the label from the settings store and the news text from the
 * reply, and the update check then compares that label with the program's version.
 */
#include "CaptureServer.h"
#include "FailureOf.h"
#include "TempConfig.h"
#include "platform/APIRegistry.h"
#include "platform/AppError.h"
#include "platform/AppIdentity.h"
#include "services/NewVersionRules.h"
#include "services/apiDravonKeepAlive.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

const QString kPassword = QStringLiteral("9c17ba9cd13a20e9693520f811c0d89c65dae85d47a4bc684e2a524abc400342");
const QString kLicense = QStringLiteral("LIC-0042");
const QString kApp = QStringLiteral("Duroraz");
const QString kVar = QStringLiteral("userGroup_");

// A private settings store holding the application's folder, and a client of the capture server.
class KeepAliveClient : public TempConfig {
protected:
    // The base fixture comes first so that the identity and the label go into the private store.
    // The client is built last, from settings that need the running server's address.
    void SetUp() override
    {
        TempConfig::SetUp();
        SetAppIdentity(kApp, QStringLiteral("Duroraz - Biostar2"), QStringLiteral("V.2.2.1"),
                       QStringLiteral(">> Duroraz Configuration >>"), true);
        // Newer than the program's V.2.2.1, and different from the versions the replies carry, so
        // a test can tell where a label came from.
        StoreVersion(QStringLiteral("V.2.3.0"));
        server.setDefault(JsonReply(200, R"({"result":true,"valor":"1"})"));
        RemoteServiceSettings s;
        // The base address has a path of its own and no closing slash; the captured targets must
        // show it in front of each endpoint's path.
        s.baseUrl = QString::fromStdString(server.baseUrl() + "/api/dravon");
        s.user = QStringLiteral("admin");
        s.password = kPassword;
        client = std::make_unique<TDM_apiDravonKeepAlive>(s, HttpOptions{});
    }

    // Sets the label that UltimaVersio hands back. An empty label counts as none stored in the
    // update check.
    static void StoreVersion(const QString& label)
    {
        TAPIRegistry::SetString(QStringLiteral("Acs_Duroraz"), QStringLiteral("version"), label);
    }

    // Declared before the client, so it is destroyed after it: members go in reverse order, and
    // the client never outlives the server it talks to.
    CaptureServer server;
    std::unique_ptr<TDM_apiDravonKeepAlive> client;
};

TEST_F(KeepAliveClient, EndpointsSendTheirPathHeadersAndCompactBodies)
{
    // One call of the client with the path, relative to the base address, and the exact body it
    // must send.
    struct Case {
        const char* name;
        std::function<void(TDM_apiDravonKeepAlive&)> call;
        std::string path;
        std::string body;
    };
    const Case cases[] = {
        {"read",
         [](TDM_apiDravonKeepAlive& c) {
             // The value read is of no interest here, only the request.
             QString v;
             c.VariableRead(kLicense, kApp, kVar, v);
         },
         "/aplicacio_client/variable_read", R"({"id_license":"LIC-0042","aplicacio":"Duroraz","variable":"userGroup_"})"},
        {"write", [](TDM_apiDravonKeepAlive& c) { c.VariableWrite(kLicense, kApp, kVar, QStringLiteral("23")); },
         "/aplicacio_client/variable_write",
         R"({"id_license":"LIC-0042","aplicacio":"Duroraz","variable":"userGroup_","valor":"23"})"},
        {"write, escaped",
         [](TDM_apiDravonKeepAlive& c) { c.VariableWrite(QString(), kApp, kVar, QStringLiteral("say \"hi\" \\o/")); },
         "/aplicacio_client/variable_write",
         R"({"id_license":"","aplicacio":"Duroraz","variable":"userGroup_","valor":"say \"hi\" \\o/"})"},
        {"latest version",
         [](TDM_apiDravonKeepAlive& c) {
             QString v, a;
             c.UltimaVersio(kApp, v, a);
         },
         "/ultima_versio", R"({"aplicacio":"Duroraz"})"},
    };
    // One reply that satisfies all the calls: "valor" for the variable read, and a first row with
    // "actualitzacio" for the latest version, where an empty text is accepted.
    server.setDefault(JsonReply(200, R"({"result":true,"valor":"1","rows":[{"actualitzacio":""}]})"));
    const std::string auth = "Basic " + QByteArray("admin:" + kPassword.toUtf8()).toBase64().toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the requests of the case before, so the count of 1 below means that this call
        // sent exactly one. The default reply has to outlast it, as the calls still need their
        // answer.
        server.clear();
        c.call(*client);
        ASSERT_EQ(server.count(), 1u);
        const CapturedRequest r = server.last();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/api/dravon" + c.path);
        EXPECT_EQ(r.header("Accept"), "application/json, text/plain; q=0.9, text/html;q=0.8,");
        EXPECT_EQ(r.header("Accept-Charset"), "utf-8, *;q=0.8");
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        EXPECT_EQ(r.header("Authorization"), auth);
        // Compared as text, not as JSON: the order of the members, the absence of spaces and the
        // escaping are all fixed. In the escaped case quotes and backslashes get a backslash,
        // while the slash stays as it is.
        EXPECT_EQ(r.body, c.body);
    }
}

TEST_F(KeepAliveClient, IntegerReadUsesTheFallbackOnlyWhenGiven)
{
    struct Case {
        const char* reply;
        // A null text means that no fallback was given, and then an unreadable value is an error.
        QString fallback;
        int expected; // when `failure` is empty
        QString failure;
    };
    const QString readingError = QStringLiteral("ERROR on reading Variable \"userGroup_\"");
    // A value may be a JSON number or a plain decimal text with a sign. A leading space,
    // hexadecimal and 99999999999, which is beyond a 32-bit int, are not numbers here and give the
    // fallback, as do a refused read and a missing "valor". The fallback has to be an integer too:
    // "none" fails with a message of its own instead of the reading error.
    const Case cases[] = {
        {R"({"result":true,"valor":17})", QString(), 17, QString()},
        {R"({"result":true,"valor":"-23"})", QStringLiteral("-1"), -23, QString()},
        {R"({"result":true,"valor":"abc"})", QStringLiteral("-1"), -1, QString()},
        {R"({"result":true,"valor":" 5"})", QStringLiteral("-1"), -1, QString()},
        {R"({"result":true,"valor":"0x1F"})", QStringLiteral("-1"), -1, QString()},
        {R"({"result":true,"valor":"99999999999"})", QStringLiteral("-1"), -1, QString()},
        {R"({"result":false,"status":"ERROR","message":"not found"})", QStringLiteral("-1"), -1, QString()},
        {R"({"result":true})", QStringLiteral("-1"), -1, QString()},
        {R"({"result":true,"valor":"abc"})", QString(), 0, readingError},
        {R"({"result":false,"status":"ERROR","message":"not found"})", QString(), 0, readingError},
        {R"({"result":true,"valor":"abc"})", QStringLiteral("none"), 0,
         QStringLiteral("'none' is not a valid integer value")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.reply) + " fallback " + c.fallback.toStdString());
        server.enqueue(JsonReply(200, c.reply));
        // None of the expected results, so a call that returns without setting the value fails the
        // comparison.
        int value = 12345;
        if (c.failure.isEmpty()) {
            client->VariableRead(kLicense, kApp, kVar, value, c.fallback);
            EXPECT_EQ(value, c.expected);
        } else {
            EXPECT_EQ(FailureOf([&] { client->VariableRead(kLicense, kApp, kVar, value, c.fallback); }), c.failure);
        }
    }
}

TEST_F(KeepAliveClient, TextReadHidesTheServicesOwnMessage)
{
    // The call returns the whole reply text, members it does not use included, and puts the value
    // alone into its last argument.
    server.enqueue(JsonReply(200, R"({"result":true,"valor":"abc","extra":null})"));
    QString value;
    EXPECT_EQ(client->VariableRead(kLicense, kApp, kVar, value),
              QStringLiteral(R"({"result":true,"valor":"abc","extra":null})"));
    EXPECT_EQ(value, QStringLiteral("abc"));

    // A refusal, a missing value and a "result" that is not a boolean all end in the same message,
    // so a caller cannot tell them apart by the text.
    const char* failing[] = {R"({"result":false,"status":"ERROR","message":"not found"})", R"({"result":true})",
                             R"({"result":"yes","valor":"1"})"};
    for (const char* reply : failing) {
        SCOPED_TRACE(reply);
        server.enqueue(JsonReply(200, reply));
        // The name goes into the message as it is: x"y appears between the quotes without
        // escaping.
        const QString err = FailureOf([&] { client->VariableRead(kLicense, kApp, QStringLiteral("x\"y"), value); });
        EXPECT_EQ(err, QStringLiteral("ERROR on reading Variable \"x\"y\""));
    }
    // An HTTP error on a write is reported in the same way, without the status 500 or the
    // service's "down".
    server.enqueue(JsonReply(500, R"({"message":"down"})"));
    EXPECT_EQ(FailureOf([&] { client->VariableWrite(kLicense, kApp, kVar, QStringLiteral("1")); }),
              QStringLiteral("ERROR on writing Variable \"userGroup_\""));
}

TEST_F(KeepAliveClient, LatestVersionLabelComesFromTheStoreNotTheReply)
{
    // Only the first row counts: its "version" is ignored in favour of the stored label, and the
    // empty second row does no harm although it lacks "actualitzacio".
    server.enqueue(JsonReply(200, R"({"result":"TRUE","rows":[{"version":"V.9.9.9","actualitzacio":"Get it%20now"},{}]})"));
    QString version = QStringLiteral("old"), info;
    EXPECT_TRUE(client->UltimaVersio(kApp, version, info));
    EXPECT_EQ(version, QStringLiteral("V.2.3.0"));
    EXPECT_EQ(info, QStringLiteral("Get it%20now")); // decoding is the dialog's

    // With nothing stored the version comes back empty. It does not keep V.2.3.0, which the
    // variable still holds from the call above.
    TAPIRegistry::DelValue(QStringLiteral("Acs_Duroraz"), QStringLiteral("version"));
    // A "result" of 1 reads as true, and a number in "actualitzacio" is taken as its text.
    server.enqueue(JsonReply(200, R"({"result":1,"rows":[{"actualitzacio":7}]})"));
    EXPECT_TRUE(client->UltimaVersio(kApp, version, info));
    EXPECT_EQ(version, QString());
    EXPECT_EQ(info, QStringLiteral("7"));
}

TEST_F(KeepAliveClient, LatestVersionFailuresCarryItsPrefix)
{
    // Each failure of this query starts with this prefix, whichever step failed.
    const QString pre = QStringLiteral("ERROR POST-> apiDravonKeepAlive.ultima_versio:");
    const std::string url = server.baseUrl() + "/api/dravon/ultima_versio";
    // This hint is added when the answer does not look like the service's at all: no "result", or
    // a body that is not JSON. A proper refusal or a problem with "rows" goes without it.
    const QString check = QStringLiteral("; check the application service's base address in the deployment settings");
    // The cases also fix the order of the checks. "result" is read before "rows", so {"rows":[]}
    // reports the missing result and not the empty list. A refusal without "status" is still shown
    // as "ERROR". For an HTTP error with a JSON body the message holds that JSON written
    // compactly, so the spaces of the 404 reply are gone.
    const std::pair<CannedReply, QString> cases[] = {
        {JsonReply(200, R"({"result":true,"rows":[]})"),
         pre + QStringLiteral("\"rows\" is empty: row index 0 is out of range (no version is published for \"Duroraz\")")},
        {JsonReply(200, R"({"result":true})"), pre + QStringLiteral("the reply has no \"rows\" list")},
        {JsonReply(200, R"({"result":true,"rows":{"actualitzacio":"x"}})"),
         pre + QStringLiteral("the reply has no \"rows\" list")},
        {JsonReply(200, R"({"result":true,"rows":[{"version":"V.3.0.0"}]})"),
         pre + QStringLiteral("the first row of \"rows\" has no \"actualitzacio\"")},
        {JsonReply(200, R"({"result":false,"status":"ERROR","message":"not found"})"),
         pre + QStringLiteral("ERROR: not found")},
        {JsonReply(200, R"({"result":"yes","rows":[{"actualitzacio":""}]})"),
         pre + QStringLiteral(
                   "The application service's reply has an unreadable \"result\": 'yes' is not a valid boolean value")},
        {JsonReply(200, R"({"result":false,"message":"gone"})"), pre + QStringLiteral("ERROR: gone")},
        {JsonReply(200, R"({"rows":[]})"),
         pre + QStringLiteral("The application service's reply has no \"result\"") + check},
        {JsonReply(200, "Not found", "text/plain"),
         pre + QStringLiteral("The application service's reply is not JSON (HTTP 200): \"Not found\"") + check},
        {JsonReply(404, R"({"result" : false, "message" : "no route"})"),
         pre + QStringLiteral(R"(HTTPProtocolError = {"result":false,"message":"no route"})")},
        {JsonReply(503, "<h1>Down</h1>", "text/html"),
         pre + QStringLiteral("HTTPProtocolError = HTTP 503 from ") + QString::fromStdString(url) +
             QStringLiteral("; the reply is not JSON: \"<h1>Down</h1>\"") + check},
    };
    for (const auto& [reply, expected] : cases) {
        SCOPED_TRACE(reply.body);
        // Each query uses up one queued reply, so the same one is queued again for the second
        // route below.
        server.enqueue(reply);
        QString v, a;
        EXPECT_EQ(FailureOf([&] { client->UltimaVersio(kApp, v, a); }), expected);
        // the same through the query sent on a thread of its own, as the desk's start-up sends it
        server.enqueue(reply);
        // The object sends the query and Take() hands over its outcome, which UltimaVersioReply
        // then interprets. Both steps run inside FailureOf, so the message must match wherever the
        // failure comes out.
        TUltimaVersioInFlight inFlight(*client, kApp);
        EXPECT_EQ(FailureOf([&] { client->UltimaVersioReply(inFlight.Take(), kApp, v, a); }), expected);
    }

    // and its answer, when there is one, is UltimaVersio's
    server.enqueue(JsonReply(200, R"({"result":true,"rows":[{"actualitzacio":"New: [https://dl.example.com/x]"}]})"));
    // Take() is called once for each object, so the successful answer needs a new query.
    TUltimaVersioInFlight inFlight(*client, kApp);
    QString version, info;
    EXPECT_TRUE(client->UltimaVersioReply(inFlight.Take(), kApp, version, info));
    EXPECT_EQ(version, QStringLiteral("V.2.3.0"));
    EXPECT_EQ(info, QStringLiteral("New: [https://dl.example.com/x]"));
    EXPECT_EQ(server.last().body, R"({"aplicacio":"Duroraz"})");
}

TEST_F(KeepAliveClient, UpdateCheckDecidesFromTheStoredLabel)
{
    // A stored label, how the check was started, and the number and decision expected against the
    // program's V.2.2.1.
    struct Case {
        const char* stored;
        bool manual;
        qint64 latestNumber;
        bool offer;
    };
    // The program's number is 2 * 10000 + 2 * 100 + 1 = 20201. An automatic check offers the
    // dialog only for a greater number; a manual one offers it for an equal or smaller one too,
    // such as 20109. The last part is not limited to two digits: V.2.1.150 gives 20000 + 100 + 150
    // = 20250 and so ranks above V.2.2.1.
    const Case cases[] = {
        {"V.2.2.1", false, 20201, false}, {"V.2.2.1", true, 20201, true},    {"V.2.3.0", false, 20300, true},
        {"V.2.10.0", false, 21000, true}, {"V.2.1.150", false, 20250, true}, {"V.2.1.9", true, 20109, true},
        {"V.2.1.9", false, 20109, false},
    };
    // Supplies the description only. The reply is the same in every case, so the differing
    // decisions come from the stored label and the manual flag.
    server.setDefault(JsonReply(200, R"({"result":true,"rows":[{"actualitzacio":"news"}]})"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + (c.manual ? " manual" : " automatic"));
        StoreVersion(QString::fromLatin1(c.stored));
        const auto check = NewVersionRules::CheckForUpdate(*client, kApp, QStringLiteral("V.2.2.1"), c.manual);
        EXPECT_TRUE(check.answered);
        EXPECT_EQ(check.latestVersion, QString::fromLatin1(c.stored));
        EXPECT_EQ(check.description, QStringLiteral("news"));
        EXPECT_EQ(check.decision.programNumber, 20201);
        EXPECT_EQ(check.decision.latestNumber, c.latestNumber);
        EXPECT_EQ(check.decision.offer, c.offer);
    }
    // No label stored (a new user): the program's own version stands in, so nothing is offered
    // automatically and the manual check still shows the dialog.
    StoreVersion(QString());
    // Both numbers are then 20201, so the decision equals the manual flag.
    for (const bool manual : {false, true}) {
        const auto check = NewVersionRules::CheckForUpdate(*client, kApp, QStringLiteral("V.2.2.1"), manual);
        EXPECT_TRUE(check.answered);
        EXPECT_EQ(check.latestVersion, QStringLiteral("V.2.2.1"));
        EXPECT_EQ(check.decision.latestNumber, 20201);
        EXPECT_EQ(check.decision.offer, manual);
    }
    // A label without the leading "V." fails even a manual check. The message here is the bare
    // conversion error, without the label or where it is stored.
    StoreVersion(QStringLiteral("2.3.0"));
    EXPECT_EQ(FailureOf([&] { NewVersionRules::CheckForUpdate(*client, kApp, QStringLiteral("V.2.2.1"), true); }),
              QStringLiteral("'' is not a valid integer value"));
}

} // namespace
