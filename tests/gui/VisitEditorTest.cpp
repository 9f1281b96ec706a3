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
#include "config/apiDravonKeepAlive.h"
#include "pickers/UserSelect.h"
#include "platform/AppIdentity.h"
#include "platform/Comuns.h"
#include "platform/DateEditEmpty.h"
#include "platform/JsonUtil.h"
#include "platform/ScriptedDialogs.h"
#include "visits/VisitCard.h"
#include "visits/VisitEditor.h"
#include "visits/VisitGridModel.h"
#include "visits/apiVisitor.h"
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

} // namespace

class VisitEditorTest : public QObject {
    Q_OBJECT
private slots:
    void wholeFlowWithCard905();
    void refusedBindStaysEditedAndUndoShowsTheRowAsWritten();
    void refusedResetOfTheOldCardStillSavesThenSays();
    void returningToTheVisitsPageWhileEditedKeepsTheEdit();
    void tabReachesEveryControlOfTheEditor();
    void addAndDeleteFailuresCarryTheirPrefixOnce();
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

void VisitEditorTest::refusedBindStaysEditedAndUndoShowsTheRowAsWritten()
{
    Rig rig;
    QVERIFY(rig.ready());
    auto& d = *rig.desk;
    d.Visites_Get();
    rig.AddWithCard(QStringLiteral("Pere Roig"), QStringLiteral("905"));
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

    // "Undo" shows the row as written before the failure and gives the grid back.
    d.btn_undo->click();
    QVERIFY(rig.Viewing());
    QCOMPARE(d.camp_nom_visitant->text(), QStringLiteral("Pere Roig"));
    QCOMPARE(TDM_apiVisitorDesk::Tag(d.camp_nom_targeta), QString());
    QCOMPARE(d.camp_data_out->date(), kDay);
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

QTEST_MAIN(VisitEditorTest)
#include "VisitEditorTest.moc"
