// Saving the visit editor against the real biostar2-sim and visit-service: the card users the
// simulator holds and the record the service keeps after binding, switching and clearing a card.

#include "sim_SimProcess.h"
#include "vsvc_ServerProcess.h"

#include "CaptureServer.h"
#include "EditorOfRow.h"
#include "FailureOf.h"
#include "acs_api/Acs_API.h"
#include "services/apiVisitor.h"
#include "visits/VisitCard.h"
#include "visits/VisitEditor.h"

#include <gtest/gtest.h>

#include <QDate>
#include <memory>

namespace {

using namespace VisitGrid;

const QString kPassword = QStringLiteral("5b1e0d7c9a8f6e4d2c3b1a0f9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b3a291807");

// The desk's clock: the service decides "is_alive" by its own, and the visits lie ahead of both.
QDateTime Now() { return QDateTime::currentDateTime(); }

QDateTime Utc(int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC); }

// Each test gets a simulator process and a service of its own, the latter with its database in
// memory, so the visit and the card changes of one test do not reach the next.
class VisitEditorE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GT(sim.port(), 0);
        TResponse r;
        const QString port = QString::number(sim.port());
        acs.Login(r, false, QStringLiteral("127.0.0.1"), port, SimProcess::kLoginId, SimProcess::kPassword, port);
        ASSERT_TRUE(r.ok) << r.message.toStdString();

        // The service takes its port when it starts, so it is started and checked before the
        // address below is built from port().
        service = std::make_unique<VsvcProcess>(
            std::vector<std::string>{"--db", ":memory:", "--password", kPassword.toStdString()});
        ASSERT_TRUE(service->started()) << service->listeningLine();
        RemoteServiceSettings s;
        s.baseUrl = QStringLiteral("http://127.0.0.1:%1/api_services/acs_visitor/src/public").arg(service->port());
        s.user = QStringLiteral("admin");
        s.password = kPassword;
        visits = std::make_unique<TDM_apiVisitor>(s, HttpOptions{}, [] { return QStringLiteral("SITE-E2E"); });
    }

    // The grid's row of the day's last visit, as the refill writes it.
    QStringList LastRow()
    {
        // The row is filled inside the callback and returned straight after, so this relies on
        // Visites_Get running the callback before it returns. A visit must exist on kDay, because
        // back() needs at least one row.
        QStringList row;
        visits->Visites_Get(kDay, std::nullopt, [&](const Json& reply) {
            const Json& v = reply.at("rows").back();
            const auto t = [&](const char* m) { return JsonUtil::ValueText(v.at(m)); };
            // The order must match the Col constants by which the tests and the editor index the
            // row. Cutting the times to 16 characters leaves minutes, as in "2029-03-14 09:30".
            row = {t("id_visita"),  t("id_visitant"),      t("nom_visitant"),      t("dni_visitant"), t("empresa_visitant"),
                   t("descripcio"), t("data_in").left(16), t("data_out").left(16), t("id_visitat"),   t("nom_visitat"),
                   t("id_targeta"), t("nom_targeta"),      QStringLiteral("1")};
        });
        return row;
    }

    TUser Card(const QString& id)
    {
        TResponse r;
        TUser u;
        acs.getUser(r, u, id);
        EXPECT_TRUE(r.ok) << id.toStdString();
        return u;
    }

    // The year lies inside the 2001 to 2030 range outside which the simulator refuses dates.
    // Members are destroyed in reverse order, so both clients go before the servers they talk to.
    const QDate kDay{2029, 3, 14};
    SimProcess sim;
    TDM_AcsAPI acs;
    std::unique_ptr<VsvcProcess> service;
    std::unique_ptr<TDM_apiVisitor> visits;
};

TEST_F(VisitEditorE2E, BindSwitchAndClearACard)
{
    visits->Visita_Add(kDay, std::nullopt);
    QStringList row = LastRow();
    TVisitEditorValues editor = EditorOfRow(row);
    // A name Biostar2 would refuse whole: the bound name is fitted and stored as the card name.
    editor.nom_visitant = QStringLiteral("Maria \"Mar\" ") + QString(50, QLatin1Char('x'));
    editor.empresa_visitant = QStringLiteral("ACME");
    editor.id_targeta = QStringLiteral("905");
    editor.nom_targeta = QStringLiteral("Visit-Card-905");
    editor.time_in = QStringLiteral("09:30");
    editor.time_out = QStringLiteral("17:00");
    TVisitUpdateOutcome outcome = VisitEditor::Visit_Update(row, editor, acs, *visits, Now());
    EXPECT_TRUE(outcome.warning.isEmpty());

    const QString bound = VisitCard::BoundName(editor.nom_visitant, QStringLiteral("905"));
    TUser u = Card(QStringLiteral("905"));
    EXPECT_EQ(u.Name(), bound);
    EXPECT_EQ(bound.size(), 48);
    EXPECT_EQ(u.Disabled(), QStringLiteral("false"));
    EXPECT_EQ(u.StartDatetime(), Utc(2029, 3, 14, 9, 30));
    EXPECT_EQ(u.ExpiryDatetime(), Utc(2029, 3, 14, 17, 0));
    QStringList saved = LastRow();
    EXPECT_EQ(saved[ColIdTargeta], QStringLiteral("905"));
    EXPECT_EQ(saved[ColNomTargeta], bound);
    EXPECT_EQ(saved[ColDataIn], QStringLiteral("2029-03-14 09:30"));

    // Another card: the new one bound, the old one free again.
    editor = EditorOfRow(saved);
    editor.id_targeta = QStringLiteral("906");
    editor.nom_targeta = QStringLiteral("Visit-Card-906");
    VisitEditor::Visit_Update(saved, editor, acs, *visits, Now());
    EXPECT_EQ(Card(QStringLiteral("906")).Name(), VisitCard::BoundName(editor.nom_visitant, QStringLiteral("906")));
    EXPECT_EQ(Card(QStringLiteral("906")).Disabled(), QStringLiteral("false"));
    EXPECT_EQ(Card(QStringLiteral("905")).Name(), QStringLiteral("Visit-Card-905"));
    EXPECT_EQ(Card(QStringLiteral("905")).Disabled(), QStringLiteral("true"));

    // Cleared: the card is free and the record holds none.
    QStringList again = LastRow();
    editor = EditorOfRow(again);
    editor.id_targeta.clear();
    editor.nom_targeta.clear();
    VisitEditor::Visit_Update(again, editor, acs, *visits, Now());
    EXPECT_EQ(Card(QStringLiteral("906")).Name(), QStringLiteral("Visit-Card-906"));
    EXPECT_EQ(Card(QStringLiteral("906")).Disabled(), QStringLiteral("true"));
    const QStringList cleared = LastRow();
    EXPECT_TRUE(cleared[ColIdTargeta].isEmpty());
    EXPECT_TRUE(cleared[ColNomTargeta].isEmpty());
}

TEST_F(VisitEditorE2E, AShortenedVisitorNameEndsOnItsLastLetterOnBothServers)
{
    visits->Visita_Add(kDay, std::nullopt);
    QStringList row = LastRow();
    TVisitEditorValues editor = EditorOfRow(row);
    editor.nom_visitant = QString::fromUtf8("Maximiliano Alejandro de la Santísima Trinidad");
    editor.id_targeta = QStringLiteral("902");
    editor.nom_targeta = QStringLiteral("Visit-Card-902");
    VisitEditor::Visit_Update(row, editor, acs, *visits, Now());
    const QString expected = QString::fromUtf8("(V) Maximiliano Alejandro de la Santísima - 902");
    EXPECT_EQ(Card(QStringLiteral("902")).Name(), expected);
    EXPECT_EQ(LastRow()[ColNomTargeta], expected);
    EXPECT_EQ(LastRow()[ColNomVisitant], editor.nom_visitant);
}

TEST_F(VisitEditorE2E, CardTheServerRefusesLeavesTheRecordAsItWas)
{
    visits->Visita_Add(kDay, std::nullopt);
    QStringList row = LastRow();
    TVisitEditorValues editor = EditorOfRow(row);
    editor.nom_visitant = QStringLiteral("Pere");
    editor.id_targeta = QStringLiteral("99999"); // no such user on the server
    const QString failure = FailureOf([&] { VisitEditor::Visit_Update(row, editor, acs, *visits, Now()); });
    EXPECT_TRUE(failure.contains(QStringLiteral("99999"))) << failure.toStdString();
    const QStringList stored = LastRow();
    EXPECT_TRUE(stored[ColNomVisitant].isEmpty()) << "the visit was not sent";
    EXPECT_TRUE(stored[ColIdTargeta].isEmpty());
}

} // namespace
