// The desk's visit service client (TDM_apiVisitor) against the real visit-service over HTTPS
// on loopback, trusting the test CA as a deployment would trust its own; the service on SQLite
// and on PostgreSQL.

#include "CaptureServer.h"
#include "FailureOf.h"
#include "PgTestCluster.h"
#include "platform/AppError.h"
#include "services/apiVisitor.h"
#include "vsvc_ServerProcess.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QDate>
#include <memory>

namespace {

const QString kPassword = QStringLiteral("9e8e910172436fdf228e509a10aa262db666c6aeb70fa5b193fb204dda4afda6");
// Both the desk client's base URL and the hand-made request in the credentials test are built on
// this path.
const QString kBase = QStringLiteral("/api_services/acs_visitor/src/public");

// What the grid holds for a reply row: the cells of the column layout, dates to the minute.
QStringList GridRow(const Json& v)
{
    const auto t = [&](const char* m) { return JsonUtil::ValueText(v.at(m)); };
    // The order must match the VisitGrid column indexes, because the tests edit cells through
    // them. Cutting to 16 characters turns "2031-03-14 09:30:00" into "2031-03-14 09:30". The last
    // cell is a constant and does not come from the reply.
    return {t("id_visita"),  t("id_visitant"),      t("nom_visitant"),      t("dni_visitant"), t("empresa_visitant"),
            t("descripcio"), t("data_in").left(16), t("data_out").left(16), t("id_visitat"),   t("nom_visitat"),
            t("id_targeta"), t("nom_targeta"),      QStringLiteral("3")};
}

// The parameter: true for PostgreSQL (an empty database of the test's own), false for SQLite.
class VisitClientE2E : public ::testing::TestWithParam<bool> {
protected:
    // The parameter decides whether pg is set, and pg then decides the --db value. With ":memory:"
    // the data lives inside the server process, so every SQLite test starts empty.
    void SetUp() override
    {
        if (GetParam())
            pg = std::make_unique<PgTestDatabase>();
        server = std::make_unique<VsvcProcess>(
            std::vector<std::string>{"--db", pg ? pg->uri() : ":memory:", "--password", kPassword.toStdString(), "--cert",
                                     TestCertDir() + "/server.pem", "--key", TestCertDir() + "/server.key"});
        ASSERT_TRUE(server->started()) << server->listeningLine();
        client = make(kPassword);
    }

    // The user and password can differ from the server's, which the refusal and UTF-8 tests rely
    // on. The port is read at this moment, so a client made earlier does not follow a replaced
    // server.
    std::unique_ptr<TDM_apiVisitor> make(const QString& password, const QString& user = QStringLiteral("admin"))
    {
        RemoteServiceSettings s;
        s.baseUrl = QStringLiteral("https://127.0.0.1:%1").arg(server->port()) + kBase;
        s.user = user;
        s.password = password;
        s.caFile = QString::fromStdString(TestCertDir() + "/ca.pem");
        // The callback reads idLicense from the fixture when it is called, so a test can switch to
        // another installation by assigning that member, without making a new client.
        return std::make_unique<TDM_apiVisitor>(s, HttpOptions{s.caFile, 5000, 20000}, [this] { return idLicense; });
    }

    // The rows of "/visites" as the grid refill receives them.
    Json visits(const QDate& from, const std::optional<QDate>& to = std::nullopt)
    {
        Json rows;
        // The callback writes into the local rows by reference, so the rows must arrive before
        // Visites_Get returns.
        client->Visites_Get(from, to, [&](const Json& reply) { rows = reply.at("rows"); });
        return rows;
    }

    // Picks one member from each row and keeps the reply's order, so comparing the result checks
    // the number and order of the rows as well as their values.
    static std::vector<QString> column(const QString& replyText, const char* member)
    {
        const Json reply = JsonUtil::ParseObject(replyText.toStdString());
        std::vector<QString> out;
        for (const auto& r : reply.at("rows"))
            out.push_back(JsonUtil::ValueText(r.at(member)));
        return out;
    }

    // Declared before the server so that it is destroyed after it: the process is stopped before
    // its database object goes.
    std::unique_ptr<PgTestDatabase> pg;
    std::unique_ptr<VsvcProcess> server;
    QString idLicense = QStringLiteral("SITE-7");
    std::unique_ptr<TDM_apiVisitor> client;
};

TEST_P(VisitClientE2E, AddsListsUpdatesAndDeletesAVisit)
{
    const QDate day(2031, 3, 14);
    // Without an end date the visit lasts the whole first day, from 00:00:00 to 23:59:59. The
    // second visit ends two days later, on 2031-03-16 at 23:59:59.
    client->Visita_Add(day, std::nullopt);
    client->Visita_Add(day, day.addDays(2));
    Json rows = visits(day);
    // The lines below index rows[0] and rows[1], so a wrong count must stop the test here.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["data_in"], "2031-03-14 00:00:00");
    EXPECT_EQ(rows[0]["data_out"], "2031-03-14 23:59:59");
    EXPECT_EQ(rows[1]["data_out"], "2031-03-16 23:59:59") << "the new visit comes last";
    EXPECT_EQ(rows[0]["is_alive"], true);

    // The editor fills the row and the desk sends it back.
    QStringList row = GridRow(rows[1]);
    // The visit's id cell stays as it was received. The end cell is also left alone, so it goes
    // back as "2031-03-16 23:59", without seconds.
    row[VisitGrid::ColIdVisitant] = QStringLiteral("12");
    row[VisitGrid::ColNomVisitant] = QStringLiteral("Anna \"Nan\" Puig");
    row[VisitGrid::ColDniVisitant] = QStringLiteral("45872113Q");
    row[VisitGrid::ColEmpresaVisitant] = QStringLiteral("Acme");
    row[VisitGrid::ColDescripcio] = QStringLiteral("Audit \\ review");
    row[VisitGrid::ColDataIn] = QStringLiteral("2031-03-14 09:30");
    row[VisitGrid::ColIdVisitat] = QStringLiteral("15");
    row[VisitGrid::ColNomVisitat] = QStringLiteral("Joan Serra");
    row[VisitGrid::ColIdTargeta] = QStringLiteral("203");
    row[VisitGrid::ColNomTargeta] = QStringLiteral("(V) Anna Puig - 203");
    client->Visita_Update(row);

    rows = visits(day, day.addDays(2));
    ASSERT_EQ(rows.size(), 2u);
    const Json& v = rows[1];
    // All cells were sent as text, yet id_visitant comes back as a number while id_visitat and
    // id_targeta come back as strings.
    EXPECT_EQ(v["id_visitant"], 12);
    EXPECT_EQ(v["nom_visitant"], "Anna \"Nan\" Puig");
    EXPECT_EQ(v["descripcio"], "Audit \\ review");
    // A changed start given to the minute gets zero seconds, unlike the end below, whose minute
    // did not change.
    EXPECT_EQ(v["data_in"], "2031-03-14 09:30:00");
    EXPECT_EQ(v["data_out"], "2031-03-16 23:59:59") << "an end sent to the minute keeps its seconds";
    EXPECT_EQ(v["id_visitat"], "15");
    EXPECT_EQ(v["id_targeta"], "203");
    EXPECT_EQ(GridRow(v), row) << "the grid row survives the round trip";

    // The report's fetch sees the same visits.
    const Json report = JsonUtil::ParseObject(client->Visites_GetFromTo(day, day).toStdString());
    // The range is the 14th alone, and the visit that runs on to the 16th still counts. The report
    // is taken before the delete, so it keeps the first visit's row for the second attempt.
    EXPECT_EQ(report["rows"].size(), 2u);

    client->Visita_Delete(GridRow(rows[0]));
    rows = visits(day);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["id_targeta"], "203");

    // Deleting it again is the service's refusal, behind the operation's prefix.
    const QString again = FailureOf([&] { client->Visita_Delete(GridRow(report["rows"][0])); });
    EXPECT_TRUE(again.startsWith(QStringLiteral("ERROR POST-> apiVisitor.Visita_Delete:NOT_FOUND: ")))
        << again.toStdString();

    // Another installation sees none of it.
    idLicense = QStringLiteral("SITE-8");
    EXPECT_TRUE(visits(day).empty());
}

TEST_P(VisitClientE2E, MaintainsCompaniesAndVisitorsAndSearchesThem)
{
    using TV = TTipusVisitant;
    // A company is added with its name only; the person's name and document are left empty.
    client->Visitant_Add(TV::VisitantEmpresa, QStringLiteral("Acme"), QString(), QString());
    client->Visitant_Add(TV::VisitantEmpresa, QStringLiteral("Bravo 100%"), QString(), QString());
    EXPECT_EQ(column(client->Visitants_Get(TV::VisitantEmpresa, QString(), QString()), "empresa"),
              (std::vector<QString>{"Acme", "Bravo 100%"}));
    // "cm" sits in the middle of "Acme", so the search matches any part of the name and not just
    // its beginning. The empty search above returns every company.
    EXPECT_EQ(column(client->Visitants_Get(TV::VisitantEmpresa, QStringLiteral("cm"), QString()), "empresa"),
              (std::vector<QString>{"Acme"}));

    client->Visitant_Add(TV::VisitantPersona, QStringLiteral("Acme"), QStringLiteral("Anna Puig"), QStringLiteral("1A"));
    client->Visitant_Add(TV::VisitantPersona, QStringLiteral("Acme"), QStringLiteral("Marc Soler"), QStringLiteral("2B"));
    // The search text ignores case, as "soler" finds "Marc Soler", and the last argument limits
    // the search to one company.
    const QString people = client->Visitants_Get(TV::VisitantPersona, QStringLiteral("soler"), QStringLiteral("Acme"));
    EXPECT_EQ(column(people, "nom"), (std::vector<QString>{"Marc Soler"}));
    EXPECT_EQ(column(people, "dni"), (std::vector<QString>{"2B"}));
    client->Visitant_Upg_DataAlta(QStringLiteral("Acme"), QStringLiteral("Marc Soler"), QStringLiteral("2B"));

    const QString dup =
        FailureOf([&] { client->Visitant_Add(TV::VisitantEmpresa, QStringLiteral("Acme"), QString(), QString()); });
    EXPECT_TRUE(dup.startsWith(QStringLiteral("ERROR POST-> apiVisitor.Visitant_Add:DUPLICATE: "))) << dup.toStdString();
    // Two people still belong to Acme, so the company cannot be deleted yet. The steps below
    // therefore remove both people first and the company last.
    const QString inUse =
        FailureOf([&] { client->Visitant_Delete(TV::VisitantEmpresa, QStringLiteral("Acme"), QString()); });
    EXPECT_TRUE(inUse.startsWith(QStringLiteral("ERROR POST-> apiVisitor.Visitant_Delete:IN_USE: "))) << inUse.toStdString();

    client->Visitant_Delete(TV::VisitantPersona, QStringLiteral("Acme"), QStringLiteral("Anna Puig"));
    client->Visitant_Delete(TV::VisitantPersona, QStringLiteral("Acme"), QStringLiteral("Marc Soler"));
    EXPECT_TRUE(column(client->Visitants_Get(TV::VisitantPersona, QString(), QStringLiteral("Acme")), "nom").empty());
    client->Visitant_Delete(TV::VisitantEmpresa, QStringLiteral("Acme"), QString());
    EXPECT_EQ(column(client->Visitants_Get(TV::VisitantEmpresa, QString(), QString()), "empresa"),
              (std::vector<QString>{"Bravo 100%"}));
}

// The desk sends Basic credentials as UTF-8 and the service reads them so: a user and a password
// beyond ASCII pass, and the same ones sent in Latin-1 do not.
TEST_P(VisitClientE2E, NonAsciiCredentialsAgreeAsUtf8)
{
    const QString user = QStringLiteral("recepció");
    const QString password = QStringLiteral("contrasenya·ñ€-") + kPassword;
    // The new server is started before the assignment destroys the old one, so both run for a
    // moment, each on its own free port. The client from SetUp still points to the old port and
    // has to be replaced as well.
    server = std::make_unique<VsvcProcess>(std::vector<std::string>{
        "--db", pg ? pg->uri() : ":memory:", "--user", user.toStdString(), "--password", password.toStdString(), "--cert",
        TestCertDir() + "/server.pem", "--key", TestCertDir() + "/server.key"});
    ASSERT_TRUE(server->started()) << server->listeningLine();
    client = make(password, user);
    client->Visita_Add(QDate(2031, 1, 1), std::nullopt);
    EXPECT_EQ(visits(QDate(2031, 1, 1)).size(), 1u);

    // The desk client encodes credentials as UTF-8 itself, so the Latin-1 form needs a request
    // built by hand.
    httplib::SSLClient latin1("127.0.0.1", server->port());
    latin1.enable_server_certificate_verification(false);
    // Basic authentication encodes user and password joined by a colon. The "ó" is the single byte
    // F3 in Latin-1 but C3 B3 in UTF-8, so the server receives different bytes for the same user.
    const QByteArray asLatin1 = (user + QLatin1Char(':') + password).toLatin1();
    auto res = latin1.Post((kBase.toStdString() + "/visites").c_str(),
                           {{"Authorization", "Basic " + asLatin1.toBase64().toStdString()}},
                           R"({"id_license":"SITE-7","data_in":"2031-01-01T00:00:00.000Z"})", "application/json");
    // The result is empty when no HTTP reply arrived, so it must be checked before its status is
    // read.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
}

TEST_P(VisitClientE2E, AWrongBasicPasswordIsRefused)
{
    // The user stays "admin", so the password is the only difference from the accepted client.
    auto intruder = make(QStringLiteral("0000000000000000000000000000000000000000000000000000000000000000"));
    const QString text = FailureOf([&] { intruder->Visites_Get(QDate(2031, 1, 1), std::nullopt); });
    // The prefix names the operation as "Visites", not by the method name Visites_Get.
    EXPECT_TRUE(text.startsWith(QStringLiteral("ERROR POST-> apiVisitor.Visites:HTTPProtocolError = ")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\"UNAUTHORIZED\""))) << text.toStdString();
    const QString add = FailureOf([&] { intruder->Visita_Add(QDate(2031, 1, 1), std::nullopt); });
    EXPECT_TRUE(add.startsWith(QStringLiteral("ERROR POST-> apiVisitor.Visita_Add:HTTPProtocolError = ")));
    // The accepted client does the listing, because the refused one could not tell an empty list
    // from a refusal.
    EXPECT_TRUE(visits(QDate(2031, 1, 1)).empty()) << "nothing was added";
}

} // namespace

// The result becomes the end of the test's name, where GoogleTest accepts only letters, digits and
// underscores, and the two names must differ.
std::string BackendName(const ::testing::TestParamInfo<bool>& p) { return p.param ? "PostgreSQL" : "SQLite"; }

// Bool() supplies false and true, so each TEST_P above runs once on SQLite and once on PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Both, VisitClientE2E, ::testing::Bool(), BackendName);
