#include "CaptureServer.h"
#include "FailureOf.h"
#include "platform/AppError.h"
#include "platform/Comuns.h"
#include "report/VisitReport.h"
#include "services/apiVisitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace {

const std::string kBasePath = "/api_services/acs_visitor/src/public";
const QString kPassword = QStringLiteral("3f5a0c9e7b2d4e6f8a1c3e5d7f9b0a2c4e6d8f0a1b3c5d7e9f0a2b4c6d8e0f1a");

class VisitorClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A successful envelope with no rows, so tests that look only at the request need not
        // queue a reply.
        server.setDefault(JsonReply(200, R"({"result":true,"rows":[]})"));
        RemoteServiceSettings s;
        s.baseUrl = QString::fromStdString(server.baseUrl() + kBasePath);
        s.user = QStringLiteral("admin");
        s.password = kPassword;
        // The function reads the fixture's idLicense when the client calls it; the client holds no
        // copy taken at construction.
        client = std::make_unique<TDM_apiVisitor>(s, HttpOptions{}, [this] { return idLicense; });
    }

    // A client of a service that is not there: every request fails to connect.
    static TDM_apiVisitor OfflineClient()
    {
        RemoteServiceSettings s;
        s.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(ClosedPort());
        s.user = QStringLiteral("admin");
        return TDM_apiVisitor(s, HttpOptions{QString(), 2000, 5000}, [] { return QString(); });
    }

    // Members are destroyed in reverse order, so the client goes first, while the server and the
    // string its function reads still exist. Keep it declared last.
    CaptureServer server;
    QString idLicense = QStringLiteral("LIC-0042");
    std::unique_ptr<TDM_apiVisitor> client;
};

// One grid row as text cells, in the order of the VisitGrid columns, which other tests use to
// overwrite single cells. The update sends the first twelve; the last cell, "3", appears in no
// expected body.
QStringList GridRow()
{
    return {QStringLiteral("41"),
            QStringLiteral("7"),
            QStringLiteral("Anna Puig"),
            QStringLiteral("12345678Z"),
            QStringLiteral("ACME"),
            QStringLiteral("Audit"),
            QStringLiteral("2024-05-06 09:30"),
            QStringLiteral("2024-05-06 18:00"),
            QStringLiteral("15"),
            QStringLiteral("Joan Serra"),
            QStringLiteral("203"),
            QStringLiteral("(V) Anna Puig - 203"),
            QStringLiteral("3")};
}

struct EndpointCase {
    const char* name;
    // Takes the client as an argument, so the table can be built apart from the object the calls
    // are made on.
    std::function<void(TDM_apiVisitor&)> call;
    // Relative to kBasePath, which the check puts in front.
    std::string path;
    std::string body; // exact compact text: member order, JSON types and escaping
};

TEST_F(VisitorClient, EveryEndpointSendsItsPathHeadersAndBody)
{
    const QDate may6(2024, 5, 6), may7(2024, 5, 7);
    using TV = TTipusVisitant;
    // The rows fix several rules. A fetch widens its last day to 23:59:59.000Z and leaves data_out
    // out when there is no end or an invalid one, while an add without an end closes on the first
    // day. Delete sends the id as the text "41" but update as the number 41. A search is wrapped
    // in percent signs, so "abc" becomes "%abc%", and for companies the arguments that do not
    // apply are dropped.
    const EndpointCase cases[] = {
        {"visits of a closed period", [&](TDM_apiVisitor& c) { c.Visites_Get(may6, may7); }, "/visites",
         R"({"id_license":"LIC-0042","data_in":"2024-05-06T00:00:00.000Z","data_out":"2024-05-07T23:59:59.000Z"})"},
        {"visits without an end", [&](TDM_apiVisitor& c) { c.Visites_Get(may6, std::nullopt); }, "/visites",
         R"({"id_license":"LIC-0042","data_in":"2024-05-06T00:00:00.000Z"})"},
        {"visits with an empty end edit", [&](TDM_apiVisitor& c) { c.Visites_Get(may6, QDate()); }, "/visites",
         R"({"id_license":"LIC-0042","data_in":"2024-05-06T00:00:00.000Z"})"},
        {"report fetch", [&](TDM_apiVisitor& c) { c.Visites_GetFromTo(QDate(2023, 12, 31), QDate(2024, 2, 29)); },
         "/visites",
         R"({"id_license":"LIC-0042","data_in":"2023-12-31T00:00:00.000Z","data_out":"2024-02-29T23:59:59.000Z"})"},
        {"add without an end", [&](TDM_apiVisitor& c) { c.Visita_Add(may6, std::nullopt); }, "/visita/add",
         R"({"id_license":"LIC-0042","data_in":"2024-05-06 00:00:00","data_out":"2024-05-06 23:59:59"})"},
        {"add over two days", [&](TDM_apiVisitor& c) { c.Visita_Add(may6, may7); }, "/visita/add",
         R"({"id_license":"LIC-0042","data_in":"2024-05-06 00:00:00","data_out":"2024-05-07 23:59:59"})"},
        {"delete", [&](TDM_apiVisitor& c) { c.Visita_Delete(GridRow()); }, "/visita/delete", R"({"id_visita":"41"})"},
        {"update", [&](TDM_apiVisitor& c) { c.Visita_Update(GridRow()); }, "/visita/update",
         R"({"id_visita":41,"id_visitant":7,"nom_visitant":"Anna Puig","dni_visitant":"12345678Z",)"
         R"("empresa_visitant":"ACME","descripcio":"Audit","data_in":"2024-05-06 09:30",)"
         R"("data_out":"2024-05-06 18:00","id_visitat":"15","nom_visitat":"Joan Serra",)"
         R"("id_targeta":"203","nom_targeta":"(V) Anna Puig - 203"})"},
        {"companies", [&](TDM_apiVisitor& c) { c.Visitants_Get(TV::VisitantEmpresa, "abc", "ignored"); },
         "/visitants_empreses", R"({"id_license":"LIC-0042","search":"%abc%"})"},
        {"visitors, empty search", [&](TDM_apiVisitor& c) { c.Visitants_Get(TV::VisitantPersona, "", "ACME"); },
         "/visitants", R"({"id_license":"LIC-0042","search":"%%","empresa":"ACME"})"},
        {"search keeps its percent signs", [&](TDM_apiVisitor& c) { c.Visitants_Get(TV::VisitantPersona, "a%b", ""); },
         "/visitants", R"({"id_license":"LIC-0042","search":"%a%b%","empresa":""})"},
        {"add company", [&](TDM_apiVisitor& c) { c.Visitant_Add(TV::VisitantEmpresa, "ACME", "n", "d"); },
         "/visitant_empresa/add", R"({"id_license":"LIC-0042","empresa":"ACME"})"},
        {"add visitor, escaped",
         [&](TDM_apiVisitor& c) { c.Visitant_Add(TV::VisitantPersona, "ACME", QStringLiteral("Jo \"Q\" \\ Muñoz"), "X1"); },
         "/visitant/add", R"({"id_license":"LIC-0042","empresa":"ACME","nom":"Jo \"Q\" \\ Muñoz","dni":"X1"})"},
        {"delete company", [&](TDM_apiVisitor& c) { c.Visitant_Delete(TV::VisitantEmpresa, "ACME", "n"); },
         "/visitant_empresa/delete", R"({"id_license":"LIC-0042","empresa":"ACME"})"},
        {"delete visitor", [&](TDM_apiVisitor& c) { c.Visitant_Delete(TV::VisitantPersona, "ACME", "Anna"); },
         "/visitant/delete", R"({"id_license":"LIC-0042","empresa":"ACME","nom":"Anna"})"},
        {"visitor chosen", [&](TDM_apiVisitor& c) { c.Visitant_Upg_DataAlta("ACME", "Anna", "Z9"); },
         "/visitant/upgrade_data_alta", R"({"id_license":"LIC-0042","empresa":"ACME","nom":"Anna","dni":"Z9"})"},
    };
    // HTTP Basic authentication: user, colon and password, encoded together in Base64. It is built
    // here independently of the client.
    const std::string auth = "Basic " + QByteArray("admin:" + kPassword.toUtf8()).toBase64().toStdString();
    for (const EndpointCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the previous row's request, so that a count of 1 proves this call sent exactly
        // one.
        server.clear();
        c.call(*client);
        ASSERT_EQ(server.count(), 1u);
        const CapturedRequest r = server.last();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, kBasePath + c.path);
        EXPECT_EQ(r.header("Accept"), "application/json, text/plain; q=0.9, text/html;q=0.8,");
        EXPECT_EQ(r.header("Accept-Charset"), "utf-8, *;q=0.8");
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        EXPECT_EQ(r.header("Authorization"), auth);
        EXPECT_EQ(r.body, c.body);
    }
}

TEST_F(VisitorClient, ClientIdentifierIsReadFromTheSharedModuleAtEachCall)
{
    TDM_Comuns comuns; // empty until the start-up reads the stored identifier
    RemoteServiceSettings s;
    s.baseUrl = QString::fromStdString(server.baseUrl());
    s.user = QStringLiteral("admin");
    // This constructor takes the module itself. The identifier assigned below, after construction,
    // must appear in the next request, so the module has to outlive the client.
    TDM_apiVisitor visits(s, HttpOptions{}, comuns);
    visits.Visitants_Get(TTipusVisitant::VisitantEmpresa, "x", "");
    EXPECT_EQ(server.last().body, R"({"id_license":"","search":"%x%"})");
    comuns.id_license = QStringLiteral("NEW");
    visits.Visita_Add(QDate(2024, 5, 6), std::nullopt);
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // dates that follow are left to the endpoint table.
    EXPECT_EQ(server.last().body.rfind(R"({"id_license":"NEW",)", 0), 0u) << server.last().body;
}

TEST_F(VisitorClient, UpdateWritesIdsAsBareValuesOrRefusesText)
{
    QStringList row = GridRow();
    // The word null goes out as a bare JSON null, just as "7" goes out as the number 7; neither is
    // quoted.
    row[VisitGrid::ColIdVisitant] = QStringLiteral("null"); // a visit created without a visitor
    client->Visita_Update(row);
    EXPECT_EQ(server.last().body.rfind(R"({"id_visita":41,"id_visitant":null,"nom_visitant")", 0), 0u) << server.last().body;

    server.clear();
    // "4x" could not stand as a bare value in the JSON body, so the update is refused with the
    // name and text of the cell, before any request is made.
    row[VisitGrid::ColIdVisita] = QStringLiteral("4x");
    const QString err = FailureOf([&] { client->Visita_Update(row); });
    EXPECT_TRUE(err.startsWith(QStringLiteral("ERROR POST-> apiVisitor.Visita_Update:The visit's \"id_visita\" is \"4x\"")))
        << err.toStdString();
    EXPECT_EQ(server.count(), 0u); // nothing half-sent
}

TEST_F(VisitorClient, ResultIsReadAsABooleanTextOrNumber)
{
    struct Case {
        const char* reply;
        const char* failure; // nullptr: success
    };
    // true, "TRUE" and 1 all mean success, whatever the letter case. For a refusal the error is
    // the status, a colon and the message, so "NOK" and "missing visitor" give "NOK: missing
    // visitor"; error_code is not shown. A text that is no boolean, such as "yes", is an error of
    // its own and is not taken as a refusal.
    const Case cases[] = {
        {R"({"result":true})", nullptr},
        {R"({"result":"TRUE"})", nullptr},
        {R"({"result":1})", nullptr},
        {R"({"result":"False","status":"NOK","message":"missing visitor"})", "NOK: missing visitor"},
        {R"({"result":false,"status":"NOK","message":"missing visitor","error_code":12})", "NOK: missing visitor"},
        {R"({"result":0,"status":"E","message":"m"})", "E: m"},
        {R"({"result":"yes"})",
         "The visit service's reply has an unreadable \"result\": 'yes' is not a valid boolean value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // Each row makes exactly one request, which uses up this reply. A row that sent none would
        // pass its reply on to the next one.
        server.enqueue(JsonReply(200, c.reply));
        if (!c.failure) {
            EXPECT_NO_THROW(client->Visita_Delete(GridRow()));
            continue;
        }
        EXPECT_EQ(FailureOf([&] { client->Visita_Delete(GridRow()); }),
                  QStringLiteral("ERROR POST-> apiVisitor.Visita_Delete:") + QString::fromUtf8(c.failure));
    }
}

TEST_F(VisitorClient, EachOperationWrapsFailuresInItsPrefix)
{
    using TV = TTipusVisitant;
    // The prefixes are compared to the letter and do not always follow the method's name: both
    // fetches share "Visites:", "Visitants: " ends in a blank, and Visitant_Upg_DataAlta reports
    // "Visitant_Upgrade_DataAlta:".
    const std::pair<const char*, std::function<void(TDM_apiVisitor&)>> ops[] = {
        {"ERROR POST-> apiVisitor.Visites:", [](TDM_apiVisitor& c) { c.Visites_Get(QDate(2024, 5, 6), std::nullopt); }},
        {"ERROR POST-> apiVisitor.Visites:",
         [](TDM_apiVisitor& c) { c.Visites_GetFromTo(QDate(2024, 5, 6), QDate(2024, 5, 6)); }},
        {"ERROR POST-> apiVisitor.Visita_Add:", [](TDM_apiVisitor& c) { c.Visita_Add(QDate(2024, 5, 6), std::nullopt); }},
        {"ERROR POST-> apiVisitor.Visita_Delete:", [](TDM_apiVisitor& c) { c.Visita_Delete(GridRow()); }},
        {"ERROR POST-> apiVisitor.Visita_Update:", [](TDM_apiVisitor& c) { c.Visita_Update(GridRow()); }},
        {"ERROR POST-> apiVisitor.Visitants: ", [](TDM_apiVisitor& c) { c.Visitants_Get(TV::VisitantPersona, "", ""); }},
        {"ERROR POST-> apiVisitor.Visitant_Add:",
         [](TDM_apiVisitor& c) { c.Visitant_Add(TV::VisitantEmpresa, "", "", ""); }},
        {"ERROR POST-> apiVisitor.Visitant_Delete:",
         [](TDM_apiVisitor& c) { c.Visitant_Delete(TV::VisitantPersona, "", ""); }},
        {"ERROR POST-> apiVisitor.Visitant_Upgrade_DataAlta:",
         [](TDM_apiVisitor& c) { c.Visitant_Upg_DataAlta("", "", ""); }},
    };
    // Set as the default instead of queued, so that every operation in the table gets it. The
    // blanks in the body are deliberate: the expected text has none, which shows that a JSON error
    // body is parsed and written out compactly.
    server.setDefault(JsonReply(404, R"({ "error" : "no route", "code" : 404 })"));
    for (const auto& [prefix, call] : ops) {
        SCOPED_TRACE(prefix);
        EXPECT_EQ(FailureOf([&] { call(*client); }),
                  QString::fromLatin1(prefix) + QStringLiteral(R"(HTTPProtocolError = {"error":"no route","code":404})"));
    }
}

TEST_F(VisitorClient, RepliesThatAreNotTheEnvelopeFailWithAnActionableText)
{
    struct Case {
        CannedReply reply;
        QString expected;
    };
    const QString pre = QStringLiteral("ERROR POST-> apiVisitor.Visita_Add:");
    const QString check = QStringLiteral("; check the visit service's base address in the deployment settings");
    // An HTTP failure without a JSON body names the full request address, so this has to match the
    // operation called in the loop, Visita_Add.
    const std::string url = server.baseUrl() + kBasePath + "/visita/add";
    // The hint about the base address is expected where the answer does not look like the visit
    // service's, but not where the service itself refused. A refusal without a status is reported
    // as "ERROR", and one without a message gets a fixed phrase. Quoted replies have their white
    // space folded: the line break and blank after "Welcome" become one blank.
    const Case cases[] = {
        {JsonReply(200, "<html><body>Welcome\n page</body></html>", "text/html"),
         pre +
             QStringLiteral("The visit service's reply is not JSON (HTTP 200): \"<html><body>Welcome page</body></html>\"") +
             check},
        {JsonReply(200, "", "text/plain"), pre + QStringLiteral("The visit service sent an empty reply (HTTP 200)") + check},
        {JsonReply(200, "[1,2]"), pre + QStringLiteral("The visit service's reply is not a JSON object: [1,2]") + check},
        {JsonReply(200, R"({"rows":[]})"), pre + QStringLiteral("The visit service's reply has no \"result\"") + check},
        {JsonReply(200, R"({"result":false})"),
         pre + QStringLiteral("ERROR: the visit service refused the request without giving a reason")},
        {JsonReply(200, R"({"result":false,"status":"NOK"})"),
         pre + QStringLiteral("NOK: the visit service refused the request without giving a reason")},
        {JsonReply(500, "Internal Server Error", "text/plain"),
         pre + QStringLiteral("HTTPProtocolError = HTTP 500 from ") + QString::fromStdString(url) +
             QStringLiteral("; the reply is not JSON: \"Internal Server Error\"") + check},
        {JsonReply(502, "", "text/plain"), pre + QStringLiteral("HTTPProtocolError = HTTP 502 from ") +
                                               QString::fromStdString(url) + QStringLiteral(" with an empty reply") + check},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.body);
        server.enqueue(c.reply);
        EXPECT_EQ(FailureOf([&] { client->Visita_Add(QDate(2024, 5, 6), std::nullopt); }), c.expected);
    }
}

// Reading a reply as a document recurses once per level, so a reply nested beyond any real one
// is refused as unreadable rather than exhausting the stack; 256 levels still read.
TEST_F(VisitorClient, ReplyNestedBeyondAnyRealOneIsRefusedNotACrash)
{
    // The surrounding object counts as a level too: 255 arrays make 256 levels and still read,
    // while 256 arrays make 257 and are refused.
    const auto nested = [](size_t levels) {
        return R"({"result":true,"x":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
    };
    server.enqueue(JsonReply(200, nested(255)));
    EXPECT_NO_THROW(client->Visita_Add(QDate(2024, 5, 6), std::nullopt));

    // The quoted part of the reply stops after 120 characters: 19 for the opening up to "x": and
    // 101 brackets, then the dots. That is why both sizes below give the same text.
    const QString expected =
        QStringLiteral("ERROR POST-> apiVisitor.Visita_Add:The visit service's reply is not JSON (HTTP 200): \"") +
        QStringLiteral(R"({"result":true,"x":)") + QString(101, QLatin1Char('[')) +
        QStringLiteral("...\"; check the visit service's base address in the deployment settings");
    for (const size_t levels : {size_t(256), size_t(1000000)}) {
        SCOPED_TRACE(levels);
        server.enqueue(JsonReply(200, nested(levels)));
        EXPECT_EQ(FailureOf([&] { client->Visita_Add(QDate(2024, 5, 6), std::nullopt); }), expected);
        // The body of an HTTP error is examined as well, so the depth limit has to hold there too.
        // Too deep a body is reported with the status and address, like one that is not JSON.
        server.enqueue(JsonReply(500, nested(levels)));
        EXPECT_TRUE(FailureOf([&] {
                        client->Visita_Add(QDate(2024, 5, 6), std::nullopt);
                    }).contains(QStringLiteral("HTTPProtocolError = HTTP 500 from ")));
    }
}

// The report's fetch hands the reply's bytes to the report's reader, which also judges the
// envelope; it must accept and refuse exactly the replies the document fetch does, in its words.
TEST_F(VisitorClient, ReportBytesFetchJudgesTheEnvelopeAsTheDocumentFetch)
{
    const auto nested = [](size_t levels) {
        return R"({"result":true,"x":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
    };
    // No expected texts are given: the document fetch is the reference, and the other one has to
    // agree with it. The rows cover "result" after the rows, repeated, or of the wrong type, text
    // after the end, and depth inside a row. There the three outer levels and the inner object add
    // four, so 250 arrays reach 254 levels and pass, while 260 reach 264 and do not.
    const CannedReply cases[] = {
        JsonReply(200, R"({"result":true,"rows":[{"id_visita":1,"nom_visitant":"N\u00far"}]})"),
        JsonReply(200, R"({"rows":[],"result":"TRUE"})"),
        JsonReply(200, R"({"result":false,"result":1})"),
        JsonReply(200, R"({"result":true,"result":false,"status":"NOK","message":{"why":"late"}})"),
        JsonReply(200, R"({"result":"yes"})"),
        JsonReply(200, R"({"result":[true]})"),
        JsonReply(200, R"({"result":true} trailing)"),
        JsonReply(200, R"({"rows":[]})"),
        JsonReply(200, "[1,2]"),
        JsonReply(200, "\"true\""),
        JsonReply(200, ""),
        JsonReply(200, nested(255)),
        JsonReply(200, nested(256)),
        JsonReply(200, R"({"result":true,"rows":[{"descripcio":)" + nested(250) + "}]}"),
        JsonReply(200, R"({"result":true,"rows":[{"descripcio":)" + nested(260) + "}]}"),
        JsonReply(404, R"({ "error" : "no route" })"),
    };
    const QDate day(2024, 5, 6);
    for (const CannedReply& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 80));
        // Left empty when a fetch succeeds, so comparing the two covers success as well as the
        // wording of a failure.
        QString documentFailure, bytesFailure;
        server.enqueue(c);
        try {
            client->Visites_GetFromTo(day, day);
        } catch (const AppError& e) {
            documentFailure = e.message();
        }
        // Queued a second time because the first fetch used up its copy.
        server.enqueue(c);
        std::string bytes;
        TVisitReportReading reading;
        try {
            // The reply arrives as a view, so its bytes are copied for the comparison after the
            // call. What the reader returns is passed back, which lets the client report the
            // reader's verdict under its own prefix.
            client->Visites_ReadFromTo(day, day, [&](std::string_view reply) {
                bytes = reply;
                return reading.read(reply);
            });
        } catch (const AppError& e) {
            bytesFailure = e.message();
        }
        EXPECT_EQ(bytesFailure, documentFailure);
        EXPECT_EQ(bytes, c.status < 300 ? c.body : std::string()); // an HTTP failure is not read
    }
}

TEST_F(VisitorClient, TransportFailureCarriesTheHttpClientMessage)
{
    TDM_apiVisitor offline = OfflineClient();
    const QString err = FailureOf([&] { offline.Visitant_Upg_DataAlta("a", "b", "c"); });
    EXPECT_TRUE(err.startsWith(QStringLiteral("ERROR POST-> apiVisitor.Visitant_Upgrade_DataAlta:")));
    EXPECT_GT(err.size(), int(strlen("ERROR POST-> apiVisitor.Visitant_Upgrade_DataAlta:"))) << err.toStdString();
}

TEST_F(VisitorClient, VisitsReplyGoesToTheRefillInsideTheOperationsPrefix)
{
    server.enqueue(JsonReply(200, R"({"result":"true", "rows":[{"id_visita":5,"nom_visitant":"A"}]})"));
    Json seen;
    // The callback runs while Visites_Get is still under way and makes another request with the
    // same client. The text returned must still be that of the visits reply, written compactly,
    // and not that of the update.
    const QString text = client->Visites_Get(QDate(2024, 5, 6), std::nullopt, [&](const Json& reply) {
        seen = reply;
        // The refill may release a card at once, with the same client.
        client->Visita_Update(GridRow());
    });
    EXPECT_EQ(text, QStringLiteral(R"({"result":"true","rows":[{"id_visita":5,"nom_visitant":"A"}]})"));
    EXPECT_EQ(seen["rows"][0]["nom_visitant"], "A");
    EXPECT_EQ(server.count(), 2u);
    EXPECT_EQ(server.last().path(), kBasePath + "/visita/update");

    // The request itself succeeds with the default reply; the error comes from the callback and
    // still has to receive the operation's prefix.
    const QString err = FailureOf([&] {
        client->Visites_Get(QDate(2024, 5, 6), std::nullopt,
                            [](const Json&) { RaiseError(QStringLiteral("RefrescarSG:Visits->Error Message:boom")); });
    });
    EXPECT_EQ(err, QStringLiteral("ERROR POST-> apiVisitor.Visites:RefrescarSG:Visits->Error Message:boom"));
}

// A load sent ahead is the same request, sent once: the load that asks for it takes its reply or
// its failure in the same words; any other request waits for it and is sent after it.
TEST_F(VisitorClient, VisitsSentAheadAreTakenByTheSameLoadOnly)
{
    const QDate may6(2024, 5, 6);
    const auto load = [&] {
        std::string seen;
        client->Visites_Read(may6, std::nullopt, [&](std::string_view reply) {
            seen = std::string(reply);
            return true;
        });
        return seen;
    };
    const std::string body = R"({"id_license":"LIC-0042","data_in":"2024-05-06T00:00:00.000Z"})";

    server.enqueue(JsonReply(200, R"({"result":true,"rows":[{"id_visita":1}]})"));
    client->Visites_Prefetch(may6, std::nullopt);
    EXPECT_EQ(load(), R"({"result":true,"rows":[{"id_visita":1}]})");
    ASSERT_EQ(server.count(), 1u);
    EXPECT_EQ(server.last().body, body);
    EXPECT_EQ(server.last().header("Content-Type"), "application/json");

    // another period, or another identifier: both requests, the one ahead first
    server.clear();
    client->Visites_Prefetch(may6, std::nullopt);
    idLicense = QStringLiteral("LIC-0043");
    load();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, body);
    EXPECT_EQ(requests[1].body, R"({"id_license":"LIC-0043","data_in":"2024-05-06T00:00:00.000Z"})");
    idLicense = QStringLiteral("LIC-0042");

    // a refusal of the request ahead is the load's, in the same words as without it
    server.clear();
    server.setDefault(JsonReply(404, R"({ "error" : "no route", "code" : 404 })"));
    client->Visites_Prefetch(may6, std::nullopt);
    const QString ahead = FailureOf([&] { load(); });
    const QString direct = FailureOf([&] { load(); });
    EXPECT_EQ(ahead, direct);
    EXPECT_EQ(ahead,
              QStringLiteral(R"(ERROR POST-> apiVisitor.Visites:HTTPProtocolError = {"error":"no route","code":404})"));
    EXPECT_EQ(server.count(), 2u);

    // so is a failure to connect
    TDM_apiVisitor offline = OfflineClient();
    offline.Visites_Prefetch(may6, std::nullopt);
    const auto offlineLoad = [&] { offline.Visites_Read(may6, std::nullopt, [](std::string_view) { return true; }); };
    const QString offlineAhead = FailureOf(offlineLoad);
    EXPECT_EQ(offlineAhead, FailureOf(offlineLoad));
    EXPECT_TRUE(offlineAhead.startsWith(QStringLiteral("ERROR POST-> apiVisitor.Visites:"))) << offlineAhead.toStdString();

    // one never taken is waited for when the client goes
    client->Visites_Prefetch(may6, std::nullopt);
    client.reset();
}

// The report's fetch runs on a thread of its own while the window goes on: a call made meanwhile
// (the on-site window's check-out) waits for it instead of sharing the handle, each gets its own
// reply, and the client says it is in use while the fetch holds it.
TEST_F(VisitorClient, ACallWhileAnotherThreadFetchesWaitsForItAndGetsItsOwnReply)
{
    server.setHandler([](const CapturedRequest& r) {
        if (r.body.find("data_out") != std::string::npos) {
            CannedReply slow = JsonReply(200, R"({"result":true,"rows":[{"id_visita":1}]})");
            slow.delayMs = 300;
            return slow;
        }
        return JsonReply(200, R"({"result":true,"rows":[{"id_visita":2}]})");
    });
    std::string report;
    std::thread fetch([&] {
        client->Visites_ReadFromTo(QDate(2024, 5, 1), QDate(2024, 5, 31), [&](std::string_view reply) {
            report = std::string(reply);
            return true;
        });
    });
    bool held = false;
    for (int i = 0; i < 500 && !(held = client->InUse()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::string day;
    client->Visites_Read(QDate(2024, 5, 6), std::nullopt, [&](std::string_view reply) {
        day = std::string(reply);
        return true;
    });
    fetch.join();
    EXPECT_TRUE(held);
    EXPECT_FALSE(client->InUse());
    EXPECT_EQ(report, R"({"result":true,"rows":[{"id_visita":1}]})");
    EXPECT_EQ(day, R"({"result":true,"rows":[{"id_visita":2}]})");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].body.find("data_out"), std::string::npos);
    EXPECT_EQ(requests[1].body.find("data_out"), std::string::npos);
}

TEST_F(VisitorClient, NothingIsSentForAnUnknownKindOrAMissingDate)
{
    // A value that is neither a company nor a person. The three operations then do nothing, and
    // the search returns an empty text without raising an error.
    const auto other = static_cast<TTipusVisitant>(7);
    EXPECT_EQ(client->Visitants_Get(other, "a", "b"), QString());
    client->Visitant_Add(other, "a", "b", "c");
    client->Visitant_Delete(other, "a", "b");
    EXPECT_EQ(server.count(), 0u);

    // An invalid first day is an error, whereas an invalid last day merely counts as no end, as
    // the endpoint table shows.
    EXPECT_EQ(FailureOf([&] { client->Visites_Get(QDate(), std::nullopt); }),
              QStringLiteral("ERROR POST-> apiVisitor.Visites:The period has no valid first day"));
    EXPECT_EQ(server.count(), 0u);
}

TEST(VisitorClientAuth, UserNameWithAColonCannotBeSent)
{
    RemoteServiceSettings s;
    s.baseUrl = QStringLiteral("http://127.0.0.1:9");
    // Basic authentication splits at the first colon, so the server would read this as the user
    // "ad" with a password beginning "min:". The constructor therefore refuses the name, before
    // any request.
    s.user = QStringLiteral("ad:min");
    try {
        TDM_apiVisitor c(s, HttpOptions{}, TDM_apiVisitor::IdLicenseSource());
        // Reached only if the constructor did not throw.
        FAIL() << "BasicAuth was expected to fail";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("ERROR BasicAuth:the visit service's user name must not contain \":\""));
    }
}

} // namespace
