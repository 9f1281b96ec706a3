// The visit editor on the visits page, offscreen, against the real biostar2-sim and the reference
// visit service: add, pick the person visited and a card, update, switch and clear the card,
// delete; a refused bind followed by "Undo"; a refused reset of the old card; the edit state on
// returning to the page; the keyboard path through the editor. Pickers are worked through the
// scripted dialog seam. The desk's clock is fixed on the visits' day; the service decides "is_alive"
// by its own clock, so the visits lie on a day still to come (the simulator takes dates to 2030).

#include "DeskTestSupport.h"
#include "ServersRig.h"
#include "VisitsPageControls.h"
#include "vsvc_ServerProcess.h"

#include "CaptureServer.h"
#include "acs_api/Acs_API.h"
#include "app/Main.h"
#include "pickers/UserSelect.h"
#include "platform/AppIdentity.h"
#include "platform/Comuns.h"
#include "platform/DateEditEmpty.h"
#include "platform/JsonUtil.h"
#include "platform/ScriptedDialogs.h"
#include "services/apiDravonKeepAlive.h"
#include "services/apiVisitor.h"
#include "visits/VisitCard.h"
#include "visits/VisitEditor.h"
#include "visits/VisitGridModel.h"
#include "visits/VisitGridRules.h"
#include "visits/apiVisitorDesk.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <map>
#include <memory>
#include <mutex>

namespace {

using namespace VisitGrid;

const QString kSimPassword = QStringLiteral("Sim-pass-editor");
const QString kServicePassword = QStringLiteral("7c1e3a5b9d0f2e4c6a8b0d1f3e5a7c9b2d4f6e8a0c1b3d5f7e9a2c4b6d8f0e1a");
const QString kLicense = QStringLiteral("SITE-ED");
const QString kApp = QStringLiteral("Duroraz");
const QDate kDay(2030, 6, 14);
const QDateTime kNow(kDay, QTime(8, 0));

QDateTime Utc(const QDate& d, int h, int mi) { return QDateTime(d, QTime(h, mi), Qt::UTC); }

// Chooses the row whose column 0 is `id` in whichever picker opens; records the ids it offered.
std::function<int(QDialog&)> Choose(const QString& id, QStringList* offered = nullptr)
{
    return [id, offered](QDialog& d) {
        auto* sg = d.findChild<QTableWidget*>(QStringLiteral("sg"));
        if (!sg)
            sg = d.findChild<QTableWidget*>();
        bool found = false;
        for (int r = 0; sg && r < sg->rowCount(); ++r) {
            const QString cell = sg->item(r, 0) ? sg->item(r, 0)->text() : QString();
            if (offered)
                *offered << cell;
            if (cell == id && !found) {
                sg->selectRow(r);
                found = true;
            }
        }
        // Not listed: cancel (the card picker would show itself again after "Ok" without a row).
        return int(found ? QDialog::Accepted : QDialog::Rejected);
    };
}

// The visits page's controls as the main window lays them out, with the desk module over them.
struct VisitsPage : TVisitsPageControls {
    std::unique_ptr<TDM_apiVisitorDesk> desk;

    VisitsPage() : TVisitsPageControls(kDay) {}
    void Start(TDM_apiVisitor& visitor, TDM_AcsAPI* api, TDM_apiDravonKeepAlive* keepAlive)
    {
        desk = std::make_unique<TDM_apiVisitorDesk>(visitor);
        desk->keepAlive = keepAlive;
        desk->SetClock([] { return kNow; });
        desk->Inicialitza(api, sg, from, to, r_visita);
    }
};

// The page against both servers.
struct Rig : TServersRig, VisitsPage {
    Rig() : TServersRig(kSimPassword, kServicePassword, kLicense)
    {
        if (vsvc->started())
            keepAlive->VariableWrite(kLicense, kApp, QStringLiteral("userGroup_"), QStringLiteral("4"));
        Start(*visitor, &api, keepAlive.get());
    }
    // The module goes before the clients it borrows.
    ~Rig() { desk.reset(); }

    // The service's record of the day's only visit, in the grid's layout.
    QStringList Stored()
    {
        QStringList row;
        visitor->Visites_Get(kDay, kDay, [&](const Json& reply) {
            const Json& rows = reply.at("rows");
            if (rows.size() != 1)
                return;
            const auto t = [&](const char* m) { return JsonUtil::ValueText(rows[0].at(m)); };
            row = {t("id_visita"),        t("id_visitant"), t("nom_visitant"), t("dni_visitant"),
                   t("empresa_visitant"), t("descripcio"),  t("data_in"),      t("data_out"),
                   t("id_visitat"),       t("nom_visitat"), t("id_targeta"),   t("nom_targeta")};
        });
        return row;
    }
    bool Edited() const
    {
        const bool red = desk->camp_titol->palette().color(QPalette::WindowText) == QColor(255, 0, 0);
        return desk->IsEdited() && !r_visites->isEnabled() && red;
    }
    bool Viewing() const
    {
        const bool black = desk->camp_titol->palette().color(QPalette::WindowText) == QColor(0, 0, 0);
        return !desk->IsEdited() && r_visites->isEnabled() && black;
    }
    // Adds a visit through the grid's menu and gives it a visitor and a card.
    void AddWithCard(const QString& visitorName, const QString& card)
    {
        desk->pupMnu_Visita_Add->trigger();
        desk->camp_nom_visitant->setText(visitorName);
        desk->camp_time_in->setTime(QTime(9, 30));
        desk->camp_time_out->setTime(QTime(17, 0));
        dialogs.dialogScript = Choose(card);
        desk->btn_nom_targeta->click();
    }
};

// A second reception desk: its own Biostar2 login and visit-service client and its own visits
// page, against the same pair of servers as the rig's desk.
struct SecondDesk : VisitsPage {
    TDM_AcsAPI api;
    std::unique_ptr<TDM_apiVisitor> visitor;

    explicit SecondDesk(Rig& rig)
    {
        TResponse r;
        api.Login(r, false, QStringLiteral("127.0.0.1"), QString::number(rig.sim.port()), QStringLiteral("admin"),
                  kSimPassword, QStringLiteral("3001"));
        RemoteServiceSettings visits;
        visits.baseUrl = QStringLiteral("https://127.0.0.1:%1").arg(rig.vsvc->port()) + TServersRig::kBase;
        visits.user = QStringLiteral("admin");
        visits.password = kServicePassword;
        visits.caFile = QString::fromStdString(TestCertDir() + "/ca.pem");
        visitor = std::make_unique<TDM_apiVisitor>(visits, HttpOptions{visits.caFile, 5000, 20000}, [] { return kLicense; });
        Start(*visitor, &api, rig.keepAlive.get());
    }
    ~SecondDesk() { desk.reset(); }
    bool ready() const { return !api.SessionId().isEmpty(); }
};

// The card of every visit of the day as the service keeps it, by visit id.
std::map<QString, QString> StoredCards(TDM_apiVisitor& visitor)
{
    std::map<QString, QString> cards;
    visitor.Visites_Get(kDay, kDay, [&](const Json& reply) {
        for (const Json& v : reply.at("rows"))
            cards[JsonUtil::ValueText(v.at("id_visita"))] = JsonUtil::ValueText(v.at("id_targeta"));
    });
    return cards;
}

void CtrlClickRow(QTableView* sg, int row)
{
    const QRect cell = sg->visualRect(sg->model()->index(row, ColNomVisitant));
    QTest::mouseClick(sg->viewport(), Qt::LeftButton, Qt::ControlModifier, cell.center());
}

} // namespace

class VisitEditorTest : public QObject {
    Q_OBJECT
private slots:
    void wholeFlowWithCard905();
    void refusedBindStaysEditedAndUndoShowsTheRowTheServiceHolds();
    void refusedResetOfTheOldCardStillSavesThenSays();
    void returningToTheVisitsPageWhileEditedKeepsTheEdit();
    void tabReachesEveryControlOfTheEditor();
    void addAndDeleteFailuresCarryTheirPrefixOnce();
    void twoDesksCannotHandOutTheSameCard();
    void deleteFreesTheCardAndARefusedResetKeepsTheVisit();
    void deletingAFinishedVisitLeavesItsCardToTheVisitHoldingItNow();
    void updateAndUndoActOnTheLoadedRowWithNoRowSelected();
    void closingWhileEditedAsksToSaveDiscardOrCancel();
    void anUpdateToAnEndInThePastTurnsTheRowRedAtOnce();
};

void VisitEditorTest::wholeFlowWithCard905()
{
    Rig rig;
    QVERIFY(rig.ready());
    auto& d = *rig.desk;
    d.Visites_Get();
    QCOMPARE(d.Model()->rowCount(), 0);

    // Add: the new visit, the last row, is selected and loaded.
    d.pupMnu_Visita_Add->trigger();
    QCOMPARE(rig.dialogs.messages, QStringList());
    QCOMPARE(d.Model()->rowCount(), 1);
    QCOMPARE(d.SelectedRow(), 0);
    QCOMPARE(d.camp_data_in->date(), kDay);
    QVERIFY(rig.r_visita->isEnabled());
    QVERIFY(rig.Viewing());

    // The person visited through the user picker: the choice marks the visit as edited.
    rig.dialogs.dialogScript = [](QDialog& dlg) {
        auto& p = static_cast<TFUserSelect&>(dlg);
        p.e_search->setText(QStringLiteral("Marta Puig"));
        p.seb_search->click();
        p.sg->selectRow(0);
        return int(QDialog::Accepted);
    };
    d.btn_nom_visitat->click();
    QCOMPARE(d.camp_nom_visitat->text(), QStringLiteral("Marta Puig Soler"));
    QVERIFY(!TDM_apiVisitorDesk::Tag(d.camp_nom_visitat).isEmpty());
    QVERIFY(rig.Edited());

    const QString visitor = QStringLiteral("Anna \"Nan\" Vidal\\B");
    d.camp_nom_visitant->setText(visitor);
    d.camp_empresa_visitant->setText(QStringLiteral("ACME"));
    d.camp_time_in->setTime(QTime(9, 30));
    d.camp_time_out->setTime(QTime(17, 0));
    rig.dialogs.dialogScript = Choose(QStringLiteral("905"));
    d.btn_nom_targeta->click();
    QCOMPARE(TDM_apiVisitorDesk::Tag(d.camp_nom_targeta), QStringLiteral("905"));
    QCOMPARE(d.camp_nom_targeta->text(), QStringLiteral("Visit-Card-905"));

    d.btn_update->click();
    QCOMPARE(rig.dialogs.messages, QStringList());
    QVERIFY(rig.Viewing());
    const QString bound905 = QStringLiteral("(V) ") + visitor + QStringLiteral(" - 905");
    QCOMPARE(d.camp_nom_targeta->text(), bound905);
    TUser u = rig.User(QStringLiteral("905"));
    QCOMPARE(u.Name(), bound905);
    QCOMPARE(u.Disabled(), QStringLiteral("false"));
    QCOMPARE(u.StartDatetime(), Utc(kDay, 9, 30));
    QCOMPARE(u.ExpiryDatetime(), Utc(kDay, 17, 0));
    QStringList stored = rig.Stored();
    QCOMPARE(stored.value(ColIdTargeta), QStringLiteral("905"));
    QCOMPARE(stored.value(ColNomTargeta), bound905);
    QCOMPARE(stored.value(ColNomVisitant), visitor);
    QCOMPARE(stored.value(ColNomVisitat), QStringLiteral("Marta Puig Soler"));

    // The same person visited again still counts as an edit.
    rig.dialogs.dialogScript = Choose(TDM_apiVisitorDesk::Tag(d.camp_nom_visitat));
    d.btn_nom_visitat->click();
    QVERIFY(rig.Edited());

    // Another card: 905 is held by this active visit and not offered; 906 bound, 905 free again.
    QStringList offered;
    rig.dialogs.dialogScript = Choose(QStringLiteral("906"), &offered);
    d.btn_nom_targeta->click();
    QVERIFY(!offered.contains(QStringLiteral("905")));
    QVERIFY(offered.contains(QStringLiteral("906")));
    d.btn_update->click();
    QCOMPARE(rig.dialogs.messages, QStringList());
    QCOMPARE(rig.User(QStringLiteral("906")).Name(), QStringLiteral("(V) ") + visitor + QStringLiteral(" - 906"));
    QCOMPARE(rig.User(QStringLiteral("906")).Disabled(), QStringLiteral("false"));
    u = rig.User(QStringLiteral("905"));
    QCOMPARE(u.Name(), QStringLiteral("Visit-Card-905"));
    QCOMPARE(u.Disabled(), QStringLiteral("true"));
    QCOMPARE(rig.Stored().value(ColIdTargeta), QStringLiteral("906"));

    // Cleared: the clear button makes the visit edited; saving frees 906 and empties the record's card.
    d.btn_nom_targeta_clear->click();
    QVERIFY(rig.Edited());
    QCOMPARE(d.camp_nom_targeta->text(), QString());
    d.btn_update->click();
    QVERIFY(rig.Viewing());
    QCOMPARE(rig.User(QStringLiteral("906")).Name(), QStringLiteral("Visit-Card-906"));
    QCOMPARE(rig.User(QStringLiteral("906")).Disabled(), QStringLiteral("true"));
    stored = rig.Stored();
    QCOMPARE(stored.value(ColIdTargeta), QString());
    QCOMPARE(stored.value(ColNomTargeta), QString());

    // Delete asks first with No the default; No sends nothing, Yes deletes.
    const QString question = QStringLiteral("Are you sure to delete visit from\r\n\t") + visitor +
                             QStringLiteral(" (ACME)\r\n\ton ") + d.Model()->Cell(0, ColDataIn) + QStringLiteral(" to ") +
                             d.Model()->Cell(0, ColDataOut);
    d.pupMnu_Visita_Delete->trigger();
    QCOMPARE(rig.dialogs.confirmations, QStringList{question});
    QCOMPARE(rig.dialogs.confirmDefaults, QList<bool>{false});
    QCOMPARE(rig.Stored().size(), ColumnCount - 1);
    rig.dialogs.confirmAnswers = {true};
    d.pupMnu_Visita_Delete->trigger();
    QCOMPARE(rig.dialogs.confirmations.size(), 2);
    QCOMPARE(d.Model()->rowCount(), 0);
    QVERIFY(rig.Stored().isEmpty());
    QCOMPARE(rig.dialogs.messages, QStringList());
}

void VisitEditorTest::refusedBindStaysEditedAndUndoShowsTheRowTheServiceHolds()
{
    Rig rig;
    QVERIFY(rig.ready());
    auto& d = *rig.desk;
    d.Visites_Get();
    // A visit saved with a description only (a blank one would be deleted again on Undo).
    d.pupMnu_Visita_Add->trigger();
    d.camp_descripcio->setText(QStringLiteral("Audit"));
    d.btn_update->click();
    QVERIFY(rig.Viewing());
    d.camp_nom_visitant->setText(QStringLiteral("Pere Roig"));
    rig.dialogs.dialogScript = Choose(QStringLiteral("905"));
    d.btn_nom_targeta->click();
    // An end Biostar2 refuses: the bind fails, so nothing more is sent.
    d.camp_data_out->setDate(QDate(2031, 1, 2));
    d.btn_update->click();
    QCOMPARE(rig.dialogs.messages.size(), 1);
    const QString shown = rig.dialogs.messages.at(0);
    QVERIFY2(shown.contains(QStringLiteral("905")) && shown.contains(QStringLiteral("expiry_datetime")), qPrintable(shown));
    QVERIFY(rig.Edited());
    QCOMPARE(d.camp_nom_targeta->text(), QStringLiteral("Visit-Card-905"));
    QCOMPARE(rig.User(QStringLiteral("905")).Name(), QStringLiteral("Visit-Card-905"));
    QCOMPARE(rig.User(QStringLiteral("905")).Disabled(), QStringLiteral("true"));
    QCOMPARE(rig.Stored().value(ColNomVisitant), QString());
    // The grid still shows what the service holds; only the editor holds the edit.
    QCOMPARE(d.Model()->Cell(0, ColNomVisitant), QString());
    QCOMPARE(d.camp_nom_visitant->text(), QStringLiteral("Pere Roig"));

    // "Undo" puts back the row as the service last returned it and gives the grid back.
    d.btn_undo->click();
    QVERIFY(rig.Viewing());
    QCOMPARE(d.camp_nom_visitant->text(), QString());
    QCOMPARE(d.camp_descripcio->text(), QStringLiteral("Audit"));
    QCOMPARE(TDM_apiVisitorDesk::Tag(d.camp_nom_targeta), QString());
    QCOMPARE(d.camp_data_out->date(), kDay);
    QCOMPARE(d.camp_time_out->time(), QTime(23, 59));
}

void VisitEditorTest::refusedResetOfTheOldCardStillSavesThenSays()
{
    Rig rig;
    QVERIFY(rig.ready());
    auto& d = *rig.desk;
    d.Visites_Get();
    rig.AddWithCard(QStringLiteral("Pere Roig"), QStringLiteral("905"));
    d.btn_update->click();
    QCOMPARE(rig.dialogs.messages, QStringList());
    // The old card's user is gone from the server, so its reset is refused.
    TResponse r;
    rig.api.delUser(r, QStringLiteral("905"));
    QVERIFY(r.ok);
    rig.dialogs.dialogScript = Choose(QStringLiteral("906"));
    d.btn_nom_targeta->click();
    d.btn_update->click();
    QVERIFY(rig.Viewing());
    QCOMPARE(rig.dialogs.messages.size(), 1);
    QVERIFY2(rig.dialogs.messages.at(0).contains(QStringLiteral("905")) &&
                 rig.dialogs.messages.at(0).contains(QStringLiteral("saved")),
             qPrintable(rig.dialogs.messages.at(0)));
    QCOMPARE(rig.Stored().value(ColIdTargeta), QStringLiteral("906"));
    QCOMPARE(rig.User(QStringLiteral("906")).Disabled(), QStringLiteral("false"));
}

void VisitEditorTest::returningToTheVisitsPageWhileEditedKeepsTheEdit()
{
    Rig rig;
    QVERIFY(rig.ready());
    auto& d = *rig.desk;
    d.Visites_Get();
    d.pupMnu_Visita_Add->trigger();
    d.camp_descripcio->setText(QStringLiteral("Audit"));
    QVERIFY(rig.Edited());
    // What the main window asks for on arriving at the visits page.
    d.Visites_GetFromWindow();
    QVERIFY(rig.Edited());
    QCOMPARE(d.camp_descripcio->text(), QStringLiteral("Audit"));
    d.btn_update->click();
    QVERIFY(rig.Viewing());
    QCOMPARE(rig.Stored().value(ColDescripcio), QStringLiteral("Audit"));
    QCOMPARE(rig.dialogs.messages, QStringList());
}

void VisitEditorTest::tabReachesEveryControlOfTheEditor()
{
    Rig rig;
    QVERIFY(rig.ready());
    auto& d = *rig.desk;
    d.Visites_Get();
    d.pupMnu_Visita_Add->trigger();
    rig.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&rig.window));
    d.camp_empresa_visitant->setFocus();
    const QStringList expected = {"camp_empresa_visitant", "btn_empresa_visitant", "camp_nom_visitant",
                                  "btn_nom_visitant",      "camp_dni_visitant",    "btn_dni_visitant",
                                  "camp_descripcio",       "camp_nom_visitat",     "btn_nom_visitat",
                                  "camp_nom_targeta",      "btn_nom_targeta",      "btn_nom_targeta_clear",
                                  "camp_data_in",          "camp_time_in",         "camp_data_out",
                                  "camp_time_out",         "btn_update",           "btn_undo"};
    // Tab inside a date or time edit first steps through its sections, then leaves it.
    QStringList reached;
    for (int i = 0; i < 60 && reached.size() < expected.size(); ++i) {
        QWidget* f = QApplication::focusWidget();
        const QString name = f ? f->objectName() : QString();
        if (reached.isEmpty() || reached.constLast() != name)
            reached << name;
        QTest::keyClick(f ? f : &rig.window, Qt::Key_Tab);
    }
    QCOMPARE(reached, expected);
    // Every control of the editor can be named by a screen reader.
    for (QToolButton* b : rig.r_visita->findChildren<QToolButton*>())
        QVERIFY2(b->isEnabled() && !b->accessibleName().isEmpty(), qPrintable(b->objectName()));
}

void VisitEditorTest::addAndDeleteFailuresCarryTheirPrefixOnce()
{
    // The visit service as a capture server: what fails and what the message box then says.
    IsolatedSettings settings;
    TScriptedDialogs dialogs;
    TScriptedDialogs::Scope scope{dialogs};
    CaptureServer service;
    std::mutex mutex;
    std::map<std::string, CannedReply> replies;
    const std::string oneVisit =
        R"({"result":true,"rows":[{"id_visita":7,"id_visitant":null,"nom_visitant":"Anna","dni_visitant":"",)"
        R"("empresa_visitant":"ACME","descripcio":"","data_in":"2030-06-14 00:00:00","data_out":"2030-06-14 23:59:59",)"
        R"("id_visitat":"","nom_visitat":"","id_targeta":"","nom_targeta":"","is_alive":true}]})";
    replies["/visites"] = JsonReply(200, oneVisit);
    replies["/visita/add"] = JsonReply(500, R"({"message":"down"})");
    replies["/visita/delete"] = JsonReply(200, R"({"result":false,"message":"locked"})");
    service.setHandler([&](const CapturedRequest& q) {
        std::lock_guard<std::mutex> lock(mutex);
        return replies.at(q.path());
    });
    const DeploymentSettings dep = TestDeployment(QString::fromStdString(service.baseUrl()), QString());
    TDM_apiVisitor visitor(dep.visitService, dep.httpOptions(QString()), [] { return QStringLiteral("SITE-1"); });
    VisitsPage page;
    page.Start(visitor, nullptr, nullptr);
    auto& d = *page.desk;
    d.Visites_Get();
    QCOMPARE(d.Model()->rowCount(), 1);

    const auto prefixedOnce = [](const QString& text, const QString& prefix) {
        return text.startsWith(prefix) && text.count(prefix) == 1;
    };
    d.pupMnu_Visita_Add->trigger();
    QCOMPARE(dialogs.messages.size(), 1);
    QVERIFY2(prefixedOnce(dialogs.messages.at(0), QStringLiteral("ERROR POST-> apiVisitor.Visita_Add:")),
             qPrintable(dialogs.messages.at(0)));
    // The add goes through but the reload fails: the add's prefix, then the reload's own.
    {
        std::lock_guard<std::mutex> lock(mutex);
        replies["/visita/add"] = JsonReply(200, R"({"result":true})");
        replies["/visites"] = JsonReply(200, R"({"result":true})");
    }
    d.pupMnu_Visita_Add->trigger();
    QCOMPARE(dialogs.messages.size(), 2);
    QVERIFY2(prefixedOnce(dialogs.messages.at(1),
                          QStringLiteral("ERROR POST-> apiVisitor.Visita_Add:ERROR POST-> apiVisitor.Visites:")),
             qPrintable(dialogs.messages.at(1)));

    {
        std::lock_guard<std::mutex> lock(mutex);
        replies["/visites"] = JsonReply(200, oneVisit);
    }
    d.Visites_Get();
    dialogs.confirmAnswers = {true};
    d.pupMnu_Visita_Delete->trigger();
    QCOMPARE(dialogs.messages.size(), 3);
    QVERIFY2(prefixedOnce(dialogs.messages.at(2), QStringLiteral("ERROR POST-> apiVisitor.Visita_Delete:")) &&
                 dialogs.messages.at(2).contains(QStringLiteral("locked")),
             qPrintable(dialogs.messages.at(2)));
    QCOMPARE(d.Model()->rowCount(), 1);
}

// Desks A and B both see card 903 free; A binds it first. B's bind is refused, naming the card
// and A's visit, and B's edit stays; Biostar2 keeps A's visitor. A card whose user another desk
// bound straight on Biostar2 after it was picked is refused the same way.
void VisitEditorTest::twoDesksCannotHandOutTheSameCard()
{
    Rig rig;
    QVERIFY(rig.ready());
    SecondDesk b(rig);
    QVERIFY(b.ready());
    auto& a = *rig.desk;
    auto& bd = *b.desk;
    a.Visites_Get();
    rig.AddWithCard(QStringLiteral("Visitor One"), QStringLiteral("903"));
    QCOMPARE(TDM_apiVisitorDesk::Tag(a.camp_nom_targeta), QStringLiteral("903"));

    bd.Visites_Get();
    bd.pupMnu_Visita_Add->trigger();
    QCOMPARE(bd.Model()->rowCount(), 2);
    const QString visitB = bd.Model()->Cell(1, ColIdVisita);
    bd.camp_nom_visitant->setText(QStringLiteral("Visitor Two"));
    bd.camp_time_in->setTime(QTime(10, 0));
    bd.camp_time_out->setTime(QTime(12, 0));
    QStringList offered;
    rig.dialogs.dialogScript = Choose(QStringLiteral("903"), &offered);
    bd.btn_nom_targeta->click();
    QVERIFY(offered.contains(QStringLiteral("903"))); // A has not saved yet
    QCOMPARE(TDM_apiVisitorDesk::Tag(bd.camp_nom_targeta), QStringLiteral("903"));

    a.btn_update->click();
    QCOMPARE(rig.dialogs.messages, QStringList());
    bd.btn_update->click();
    QCOMPARE(rig.dialogs.messages.size(), 1);
    const QString refused = rig.dialogs.messages.at(0);
    QVERIFY2(refused.startsWith(QStringLiteral("Visit card 903 is taken: it is held by the visit of Visitor One (), ")) &&
                 refused.contains(QStringLiteral("2030-06-14 09:30 to 2030-06-14 17:00")) &&
                 refused.endsWith(QStringLiteral("The visit was not saved.")),
             qPrintable(refused));
    QVERIFY(bd.IsEdited());
    QCOMPARE(TDM_apiVisitorDesk::Tag(bd.camp_nom_targeta), QStringLiteral("903"));
    QCOMPARE(rig.User(QStringLiteral("903")).Name(), QStringLiteral("(V) Visitor One - 903"));
    QCOMPARE(rig.User(QStringLiteral("903")).ExpiryDatetime(), Utc(kDay, 17, 0));
    QCOMPARE(StoredCards(*rig.visitor)[visitB], QString());

    // B picks again: 903 is out now. 904 is bound on Biostar2 behind the desks' backs after the pick.
    offered.clear();
    rig.dialogs.dialogScript = Choose(QStringLiteral("904"), &offered);
    bd.btn_nom_targeta->click();
    QVERIFY(!offered.contains(QStringLiteral("903")));
    TResponse r;
    rig.api.putUser(
        r, QStringLiteral("904"),
        QStringLiteral(
            R"({"User":{"name":"(V) Walk In - 904","disabled":"false","start_datetime":"2030-06-14T07:00:00","expiry_datetime":"2030-06-14T20:00:00"}})"));
    QVERIFY(r.ok);
    bd.btn_update->click();
    QCOMPARE(rig.dialogs.messages.size(), 2);
    QCOMPARE(rig.dialogs.messages.at(1), QStringLiteral("Visit card 904 is taken: its user is \"(V) Walk In - 904\", "
                                                        "enabled until 2030-06-14 20:00.\nThe visit was not saved."));
    QVERIFY(bd.IsEdited());
    QCOMPARE(rig.User(QStringLiteral("904")).Name(), QStringLiteral("(V) Walk In - 904"));

    // A free card still binds.
    rig.dialogs.dialogScript = Choose(QStringLiteral("906"));
    bd.btn_nom_targeta->click();
    bd.btn_update->click();
    QCOMPARE(rig.dialogs.messages.size(), 2);
    QVERIFY(!bd.IsEdited());
    QCOMPARE(StoredCards(*rig.visitor)[visitB], QStringLiteral("906"));
    QCOMPARE(rig.User(QStringLiteral("906")).Name(), QStringLiteral("(V) Visitor Two - 906"));
}

// A card must not open doors for a visit that no longer exists.
void VisitEditorTest::deleteFreesTheCardAndARefusedResetKeepsTheVisit()
{
    Rig rig;
    QVERIFY(rig.ready());
    auto& d = *rig.desk;
    d.Visites_Get();
    rig.AddWithCard(QStringLiteral("Anna Puig"), QStringLiteral("903"));
    d.btn_update->click();
    QCOMPARE(rig.User(QStringLiteral("903")).Disabled(), QStringLiteral("false"));
    rig.dialogs.confirmAnswers = {true};
    d.pupMnu_Visita_Delete->trigger();
    QCOMPARE(rig.dialogs.messages, QStringList());
    QCOMPARE(rig.User(QStringLiteral("903")).Name(), QStringLiteral("Visit-Card-903"));
    QCOMPARE(rig.User(QStringLiteral("903")).Disabled(), QStringLiteral("true"));
    QVERIFY(rig.Stored().isEmpty());
    QCOMPARE(d.Model()->rowCount(), 0);

    // Biostar2 refuses the reset (the card's user is gone): said, and the visit stays.
    rig.AddWithCard(QStringLiteral("Pere Roig"), QStringLiteral("904"));
    d.btn_update->click();
    TResponse r;
    rig.api.delUser(r, QStringLiteral("904"));
    QVERIFY(r.ok);
    rig.dialogs.confirmAnswers = {true};
    d.pupMnu_Visita_Delete->trigger();
    QCOMPARE(rig.dialogs.messages.size(), 1);
    QVERIFY2(rig.dialogs.messages.at(0).startsWith(QStringLiteral("Visit card 904 could not be reset: ")) &&
                 rig.dialogs.messages.at(0).endsWith(QStringLiteral("The visit was not deleted.")),
             qPrintable(rig.dialogs.messages.at(0)));
    QCOMPARE(rig.Stored().value(ColIdTargeta), QStringLiteral("904"));
    QCOMPARE(d.Model()->rowCount(), 1);
}

// A finished visit keeps its card's id after the card went on to the next visitor: deleting it
// leaves that visitor's card working.
void VisitEditorTest::deletingAFinishedVisitLeavesItsCardToTheVisitHoldingItNow()
{
    Rig rig;
    QVERIFY(rig.ready());
    auto& d = *rig.desk;
    d.Visites_Get();
    rig.AddWithCard(QStringLiteral("Early Bird"), QStringLiteral("903"));
    d.camp_time_in->setTime(QTime(6, 0));
    d.camp_time_out->setTime(QTime(7, 0)); // over by the desk's clock, 08:00
    d.btn_update->click();
    QCOMPARE(d.Model()->Cell(0, ColStatus), VisitGridRules::RedCell());
    rig.AddWithCard(QStringLiteral("Anna Puig"), QStringLiteral("903")); // its window has ended: free again
    d.btn_update->click();
    QCOMPARE(rig.dialogs.messages, QStringList());
    QCOMPARE(rig.User(QStringLiteral("903")).Name(), QStringLiteral("(V) Anna Puig - 903"));

    const QString finished = d.Model()->Cell(0, ColIdVisita);
    rig.sg->selectionModel()->setCurrentIndex(d.Model()->index(0, ColNomVisitant),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCOMPARE(d.SelectedRow(), 0);
    rig.dialogs.confirmAnswers = {true};
    d.pupMnu_Visita_Delete->trigger();
    QCOMPARE(rig.dialogs.messages, QStringList());
    const auto cards = StoredCards(*rig.visitor);
    QCOMPARE(cards.count(finished), size_t(0));
    QCOMPARE(cards.size(), size_t(1));
    QCOMPARE(rig.User(QStringLiteral("903")).Name(), QStringLiteral("(V) Anna Puig - 903"));
    QCOMPARE(rig.User(QStringLiteral("903")).Disabled(), QStringLiteral("false"));
}

// Ctrl+click takes the selection off the loaded row; the editor still holds that visit, so
// "Update" saves it and "Undo" reloads it.
void VisitEditorTest::updateAndUndoActOnTheLoadedRowWithNoRowSelected()
{
    Rig rig;
    QVERIFY(rig.ready());
    auto& d = *rig.desk;
    d.Visites_Get();
    d.pupMnu_Visita_Add->trigger();
    rig.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
    CtrlClickRow(rig.sg, 0);
    QCOMPARE(d.SelectedRow(), -1);
    QVERIFY(rig.r_visita->isEnabled());
    d.camp_descripcio->setText(QStringLiteral("Audit"));
    QVERIFY(rig.Edited());
    d.btn_update->click();
    QCOMPARE(rig.dialogs.messages, QStringList());
    QVERIFY(rig.Viewing());
    QCOMPARE(rig.Stored().value(ColDescripcio), QStringLiteral("Audit"));
    QCOMPARE(d.SelectedRow(), 0);

    CtrlClickRow(rig.sg, 0);
    QCOMPARE(d.SelectedRow(), -1);
    d.camp_descripcio->setText(QStringLiteral("Typo"));
    d.btn_undo->click();
    QVERIFY(rig.Viewing());
    QCOMPARE(d.camp_descripcio->text(), QStringLiteral("Audit"));
    QCOMPARE(d.SelectedRow(), 0);
}

// The main window asks before an edit is lost: Cancel keeps it open and edited, Save closes only
// once the update went through, Discard closes without saving.
void VisitEditorTest::closingWhileEditedAsksToSaveDiscardOrCancel()
{
    Rig rig;
    QVERIFY(rig.ready());
    auto& d = *rig.desk;
    d.Visites_Get();
    rig.AddWithCard(QStringLiteral("Pere Roig"), QStringLiteral("905"));
    d.camp_descripcio->setText(QStringLiteral("Audit"));
    d.camp_data_out->setDate(QDate(2031, 1, 2)); // an end Biostar2 refuses
    TFMainCalls calls;
    calls.QueryClose = [&](TFMain&) { return d.QueryClose(); };
    auto main = std::make_unique<TFMain>(TFMainModules{}, calls);
    main->show();

    rig.dialogs.saveChoices = {TSaveChoice::Cancel};
    QVERIFY(!main->close());
    QCOMPARE(
        rig.dialogs.saveQuestions,
        QStringList{QStringLiteral("The visit of Pere Roig has changes that are not saved.\nSave them before closing?")});
    QVERIFY(main->isVisible());
    QVERIFY(rig.Edited());

    // Save, refused by Biostar2: said, and the desk stays open with the edit.
    rig.dialogs.saveChoices = {TSaveChoice::Save};
    QVERIFY(!main->close());
    QCOMPARE(rig.dialogs.messages.size(), 1);
    QVERIFY(rig.dialogs.messages.at(0).contains(QStringLiteral("not saved")));
    QVERIFY(main->isVisible());
    QVERIFY(rig.Edited());

    d.camp_data_out->setDate(kDay);
    rig.dialogs.saveChoices = {TSaveChoice::Save};
    QVERIFY(main->close());
    QCOMPARE(rig.dialogs.messages.size(), 1);
    QCOMPARE(rig.Stored().value(ColDescripcio), QStringLiteral("Audit"));
    QCOMPARE(rig.Stored().value(ColIdTargeta), QStringLiteral("905"));

    // Discard: closed, nothing sent.
    main = std::make_unique<TFMain>(TFMainModules{}, calls);
    main->show();
    d.camp_descripcio->setText(QStringLiteral("Never saved"));
    rig.dialogs.saveChoices = {TSaveChoice::Discard};
    QVERIFY(main->close());
    QCOMPARE(rig.Stored().value(ColDescripcio), QStringLiteral("Audit"));
    QCOMPARE(rig.dialogs.saveQuestions.size(), 4);

    // Nothing edited: no question.
    d.btn_undo->click();
    main = std::make_unique<TFMain>(TFMainModules{}, calls);
    main->show();
    QVERIFY(main->close());
    QCOMPARE(rig.dialogs.saveQuestions.size(), 4);
}

// A visit changed to end before now is over: red and read-only as soon as it is saved, not at
// the next refill.
void VisitEditorTest::anUpdateToAnEndInThePastTurnsTheRowRedAtOnce()
{
    Rig rig;
    QVERIFY(rig.ready());
    auto& d = *rig.desk;
    d.Visites_Get();
    rig.AddWithCard(QStringLiteral("Pere Roig"), QStringLiteral("905"));
    d.btn_update->click();
    QCOMPARE(d.Model()->Cell(0, ColStatus), VisitGridRules::GreenCell());
    QVERIFY(rig.r_visita->isEnabled());

    d.camp_time_in->setTime(QTime(6, 0));
    d.camp_time_out->setTime(QTime(7, 0)); // the desk's clock says 08:00
    d.btn_update->click();
    QCOMPARE(rig.dialogs.messages, QStringList());
    QCOMPARE(d.Model()->Cell(0, ColStatus), VisitGridRules::RedCell());
    QVERIFY(!rig.r_visita->isEnabled());
    QVERIFY(rig.Viewing());
    // Over, not inactive: the visit keeps its card, whose window has ended.
    QCOMPARE(rig.Stored().value(ColIdTargeta), QStringLiteral("905"));
    QCOMPARE(rig.User(QStringLiteral("905")).ExpiryDatetime(), Utc(kDay, 7, 0));
}

QTEST_MAIN(VisitEditorTest)
#include "VisitEditorTest.moc"
