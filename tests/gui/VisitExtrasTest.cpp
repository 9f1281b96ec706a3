// The visits page's additions, offscreen, against the real biostar2-sim and the reference visit
// service: who is on site with a card not returned first, check-out from the list and from the
// grid with the card released on the simulator, a refused release that changes nothing, the
// evacuation list and the visitor pass as PDF files read back, and the search box over the grid
// with the editor following it. The desk's clock is fixed on a day still to come, as the service
// decides "is_alive" by its own clock.

#include "DeskTestSupport.h"
#include "ServersRig.h"
#include "VisitsPageControls.h"

#include "acs_api/Acs_API.h"
#include "admin/AdminCommands.h"
#include "platform/Comuns.h"
#include "platform/JsonUtil.h"
#include "platform/ScriptedDialogs.h"
#include "report/CardHistoryDialog.h"
#include "services/apiVisitor.h"
#include "visits/OnSiteView.h"
#include "visits/VisitCard.h"
#include "visits/VisitDeskExtras.h"
#include "visits/VisitSearchBox.h"
#include "visits/VisitorPass.h"
#include "visits/apiVisitorDesk.h"

#include <QAccessible>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

namespace {

using namespace VisitGrid;

const QString kSimPassword = QStringLiteral("Sim-pass-extras");
const QString kServicePassword = QStringLiteral("4b2d6f8a0c1e3a5b7d9f1e3c5a7b9d0f2e4c6a8b0d1f3e5a7c9b2d4f6e8a0c1b");
const QString kLicense = QStringLiteral("SITE-EX");
const QDate kDay(2030, 6, 14);
const QDateTime kNow(kDay, QTime(10, 0));

// What the service holds of a visit.
struct TStored {
    QString dataOut, card, cardName;
};

struct Rig : TServersRig, TVisitsPageControls {
    std::unique_ptr<TDM_apiVisitorDesk> desk;
    QLineEdit* search = nullptr;
    QPushButton* onSite = nullptr;
    QPushButton* checkOut = nullptr;
    QPushButton* pass = nullptr;
    TVisitDeskExtras* extras = nullptr;

    Rig() : TServersRig(kSimPassword, kServicePassword, kLicense), TVisitsPageControls(kDay.addDays(-1))
    {
        if (vsvc->started())
            keepAlive->VariableWrite(kLicense, kApp, QStringLiteral("userGroup_"), QStringLiteral("4"));
        desk = std::make_unique<TDM_apiVisitorDesk>(*visitor);
        desk->keepAlive = keepAlive.get();
        desk->SetClock([] { return kNow; });
        desk->Inicialitza(&api, sg, from, to, r_visita);
        search = new QLineEdit(r_visites);
        onSite = new QPushButton(QStringLiteral("On site"), r_visites);
        checkOut = new QPushButton(QStringLiteral("Check out"), r_visites);
        pass = new QPushButton(QStringLiteral("Pass"), r_visites);
        TVisitDeskExtras::TControls controls{search, onSite, checkOut, pass, &window};
        extras = new TVisitDeskExtras(
            *desk, *visitor, [] { return 4; }, controls, &window);
    }
    ~Rig() { desk.reset(); }

    // A visit of the service with these values; its card, when given, bound on the simulator as
    // the editor binds it.
    QString AddVisit(const QString& name, const QString& company, const QString& in, const QString& out,
                     const QString& card = QString())
    {
        visitor->Visita_Add(kDay.addDays(-1), kDay.addDays(-1)); // a day of its own, to find it by
        QString id;
        visitor->Visites_Get(kDay.addDays(-1), kDay.addDays(-1), [&](const Json& reply) {
            for (const Json& r : reply.at("rows"))
                if (JsonUtil::ValueText(r.at("nom_visitant")).isEmpty())
                    id = JsonUtil::ValueText(r.at("id_visita"));
        });
        const QString cardName = card.isEmpty() ? QString() : VisitCard::BoundName(name, card);
        visitor->Visita_Update({id, QString(), name, QStringLiteral("1234Z"), company, QStringLiteral("Audit"), in, out,
                                QStringLiteral("15"), QStringLiteral("Joan Serra"), card, cardName});
        if (!card.isEmpty()) {
            TResponse r;
            api.putUser(r, card,
                        VisitCard::BoundBody(cardName, in.left(10) + "T" + in.mid(11) + ":00",
                                             out.left(10) + "T" + out.mid(11) + ":00"));
            if (!r.ok)
                qWarning("card %s not bound: %s", qPrintable(card), qPrintable(r.message));
        }
        return id;
    }
    TStored Stored(const QString& id);
};

TStored Rig::Stored(const QString& id)
{
    TStored row;
    visitor->Visites_Get(kDay.addDays(-7), std::nullopt, [&](const Json& reply) {
        for (const Json& r : reply.at("rows"))
            if (JsonUtil::ValueText(r.at("id_visita")) == id)
                row = {JsonUtil::ValueText(r.at("data_out")), JsonUtil::ValueText(r.at("id_targeta")),
                       JsonUtil::ValueText(r.at("nom_targeta"))};
    });
    return row;
}

QStringList ListedNames(TFOnSite& w)
{
    QStringList names;
    for (const auto& v : w.Model().Visits())
        names << v.row.at(ColNomVisitant) + (v.overdue ? QStringLiteral(" (overdue)") : QString());
    return names;
}

QString PdfText(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!p.waitForFinished(20000))
        return QStringLiteral("pdftotext did not finish");
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class VisitExtrasTest : public QObject {
    Q_OBJECT
private slots:
    void onSiteListsCardsNotReturnedFirstAndChecksOut();
    void aRefusedReleaseChangesNothingAndSaysSo();
    void checkOutFromTheGridAndThePass();
    void searchFiltersTheGridAndTheEditorFollows();
    void cardHistoryFromTheVisitService();
    void onSiteWindowControls();
};

void VisitExtrasTest::onSiteListsCardsNotReturnedFirstAndChecksOut()
{
    Rig rig;
    QVERIFY2(rig.ready(), "servers or login");
    rig.AddVisit("Anna Puig", "ACME", "2030-06-14 09:00", "2030-06-14 18:00", "905");
    rig.AddVisit("Bernat Vila", "Bravo", "2030-06-14 08:00", "2030-06-14 17:00");
    const QString gone = rig.AddVisit("Carla Font", "Cerdanya", "2030-06-14 07:00", "2030-06-14 08:30", "903");
    rig.AddVisit("Dario Sanz", "ACME", "2030-06-14 11:00", "2030-06-14 12:00"); // not arrived yet
    const QString returned = rig.AddVisit("Eva Roig", "ACME", "2030-06-14 07:00", "2030-06-14 08:00", "904");
    TResponse r;
    rig.api.putUser(r, "904", VisitCard::FreeBody("904")); // card 904 came back at the desk
    QVERIFY(r.ok);

    rig.onSite->click();
    TFOnSite* w = rig.extras->OnSiteWindow();
    QVERIFY(w && w->isVisible());
    QCOMPARE(ListedNames(*w), (QStringList{"Carla Font (overdue)", "Bernat Vila", "Anna Puig"}));
    QCOMPARE(w->Model().data(w->Model().index(0, TOnSiteModel::ColState), Qt::DisplayRole).toString(),
             QStringLiteral("Overdue 1 h 30 min"));
    QVERIFY2(w->StatusText().contains("2 visitor(s) on site, 1 card(s) overdue"), qPrintable(w->StatusText()));

    // The evacuation list, as a PDF read back.
    QTemporaryDir dir;
    const QString pdf = dir.filePath("onsite.pdf");
    w->SaveListPdf(pdf);
    const QString text = PdfText(pdf);
    for (const char* expected : {"Carla Font", "Cerdanya", "Anna Puig", "905", "2030-06-14 09:00", "Joan Serra"})
        QVERIFY2(text.contains(QString::fromUtf8(expected)), qPrintable(QStringLiteral("lacks ") + expected + "\n" + text));

    // Check-out of the card not returned: No first, then Yes.
    auto* view = w->findChild<QTableView*>(QStringLiteral("sg_onsite"));
    view->selectRow(0);
    rig.dialogs.confirmAnswers = {false};
    w->CheckOutSelected();
    QCOMPARE(rig.User("903").Name(), VisitCard::BoundName("Carla Font", "903"));
    rig.dialogs.confirmAnswers = {true};
    w->CheckOutSelected();
    QVERIFY2(rig.dialogs.confirmations.last().contains("Visit card 903 will be released"),
             qPrintable(rig.dialogs.confirmations.last()));
    QCOMPARE(rig.User("903").Name(), QStringLiteral("Visit-Card-903"));
    QCOMPARE(rig.User("903").Disabled(), QStringLiteral("true"));
    const TStored saved = rig.Stored(gone);
    QCOMPARE(saved.dataOut.left(16), QStringLiteral("2030-06-14 10:00"));
    QCOMPARE(saved.card, QString());
    QCOMPARE(saved.cardName, VisitCard::BoundName("Carla Font", "903")); // the record of the card it carried
    QCOMPARE(ListedNames(*w), (QStringList{"Bernat Vila", "Anna Puig"}));
    QVERIFY(rig.dialogs.messages.isEmpty());
    QCOMPARE(rig.Stored(returned).card, QStringLiteral("904")); // untouched
}

void VisitExtrasTest::aRefusedReleaseChangesNothingAndSaysSo()
{
    // (The refusal of the release itself is in the core's check-out tests, on a capture server.)
    // Here the visit service goes away between the list and the check-out: nothing is released,
    // the card stays with its visitor, and the window says why.
    Rig rig;
    QVERIFY2(rig.ready(), "servers or login");
    rig.AddVisit("Anna Puig", "ACME", "2030-06-14 09:00", "2030-06-14 18:00", "905");
    rig.onSite->click();
    TFOnSite* w = rig.extras->OnSiteWindow();
    QCOMPARE(ListedNames(*w), QStringList{"Anna Puig"});
    w->findChild<QTableView*>(QStringLiteral("sg_onsite"))->selectRow(0);
    rig.vsvc.reset();
    rig.dialogs.confirmAnswers = {true};
    w->CheckOutSelected();
    QVERIFY(!rig.dialogs.messages.isEmpty());
    QVERIFY2(rig.dialogs.messages.first().contains("apiVisitor.Visites"), qPrintable(rig.dialogs.messages.first()));
    QCOMPARE(rig.User("905").Name(), VisitCard::BoundName("Anna Puig", "905"));
    QCOMPARE(rig.User("905").Disabled(), QStringLiteral("false"));
}

void VisitExtrasTest::checkOutFromTheGridAndThePass()
{
    Rig rig;
    QVERIFY2(rig.ready(), "servers or login");
    rig.AddVisit("Bernat Vila", "Bravo", "2030-06-14 08:00", "2030-06-14 17:00");
    const QString id = rig.AddVisit("Anna Puig", "ACME & Co <Lab>", "2030-06-14 09:00", "2030-06-14 18:00", "905");
    rig.from->setDate(kDay);
    rig.desk->Visites_Get();
    int row = -1;
    for (int r = 0; r < rig.desk->Rows().size(); ++r)
        if (rig.desk->Rows().at(r).at(ColIdVisita) == id)
            row = r;
    QVERIFY(row >= 0);
    rig.sg->selectRow(row);
    QVERIFY(rig.checkOut->isEnabled() && rig.pass->isEnabled());

    // The pass as the printer gets it, read back from its PDF; the company's markup is text.
    QTemporaryDir dir;
    for (const auto layout : {VisitorPass::TLayout::Card, VisitorPass::TLayout::A6}) {
        const QString pdf = dir.filePath(layout == VisitorPass::TLayout::Card ? "card.pdf" : "a6.pdf");
        VisitorPass::SavePdf(pdf, VisitorPass::FromRow(rig.desk->Rows().at(row), kDay), layout);
        const QString text = PdfText(pdf);
        for (const char* expected :
             {"Anna Puig", "ACME & Co <Lab>", "Joan Serra", "905", "2030-06-14 09:00", "2030-06-14 18:00"})
            QVERIFY2(text.contains(QString::fromUtf8(expected)),
                     qPrintable(QStringLiteral("lacks ") + expected + "\n" + text));
    }

    rig.dialogs.confirmAnswers = {true};
    rig.checkOut->click();
    QVERIFY2(rig.dialogs.messages.isEmpty(), qPrintable(rig.dialogs.messages.join("\n")));
    QCOMPARE(rig.User("905").Name(), QStringLiteral("Visit-Card-905"));
    // The grid was reloaded with the same visit selected, now ended.
    const int selected = rig.desk->SelectedRow();
    QVERIFY(selected >= 0);
    QCOMPARE(rig.desk->Rows().at(selected).at(ColIdVisita), id);
    QCOMPARE(rig.desk->Rows().at(selected).at(ColDataOut), QStringLiteral("2030-06-14 10:00"));

    // Not while the visit is edited: the edit is the receptionist's to save or undo first.
    rig.sg->selectRow(selected == 0 ? 1 : 0);
    rig.desk->camp_descripcio->setText("changed");
    QVERIFY(rig.desk->IsEdited());
    rig.dialogs.confirmAnswers = {true};
    rig.extras->CheckOutSelected();
    QCOMPARE(rig.dialogs.messages.size(), 1);
    QVERIFY(rig.dialogs.messages.first().contains("being edited"));
    // Nor from the on-site list: an Update after it would put the visit and its card back.
    rig.extras->ShowOnSite();
    TFOnSite* w = rig.extras->OnSiteWindow();
    QVERIFY(w->Model().rowCount() > 0);
    w->findChild<QTableView*>(QStringLiteral("sg_onsite"))->selectRow(0);
    rig.dialogs.confirmAnswers = {true};
    w->CheckOutSelected();
    QCOMPARE(rig.dialogs.messages.size(), 2);
    QVERIFY(rig.dialogs.messages.last().contains("being edited"));
    QVERIFY(rig.dialogs.confirmations.size() == 1); // nothing more was asked
}

void VisitExtrasTest::searchFiltersTheGridAndTheEditorFollows()
{
    Rig rig;
    QVERIFY2(rig.ready(), "servers or login");
    rig.AddVisit("José Muñoz", "Straße GmbH", "2030-06-14 09:00", "2030-06-14 18:00");
    rig.AddVisit("Bernat Vila", "Bravo", "2030-06-14 08:00", "2030-06-14 17:00", "906");
    rig.AddVisit("Núria Serra", "ACME", "2030-06-14 08:00", "2030-06-14 17:00");
    rig.from->setDate(kDay);
    rig.desk->Visites_Get();
    QCOMPARE(rig.desk->Rows().size(), 3);
    rig.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
    rig.sg->selectRow(0);

    const auto shownNames = [&] {
        QStringList names;
        for (int r : rig.extras->SearchBox()->ShownRows())
            names << rig.desk->Rows().at(r).at(ColNomVisitant);
        return names;
    };
    rig.search->setFocus();
    QTest::keyClicks(rig.search, QStringLiteral("NURIA"));
    QCOMPARE(shownNames(), QStringList{"Núria Serra"});
    QVERIFY(!rig.sg->isRowHidden(2) && rig.sg->isRowHidden(0));
    // The selected row went out of view: the editor shows the row that is left.
    QCOMPARE(rig.desk->camp_nom_visitant->text(), QStringLiteral("Núria Serra"));

    rig.search->clear();
    QTest::keyClicks(rig.search, QStringLiteral("strasse jose"));
    QCOMPARE(shownNames(), QStringList{"José Muñoz"});
    rig.search->clear();
    QTest::keyClicks(rig.search, QStringLiteral("906"));
    QCOMPARE(shownNames(), QStringList{"Bernat Vila"});

    // Nothing matches: nothing hidden stays in the editor, and the buttons have nothing to act on.
    rig.search->clear();
    QTest::keyClicks(rig.search, QStringLiteral("xyzzy"));
    QCOMPARE(shownNames(), QStringList());
    QCOMPARE(rig.desk->camp_nom_visitant->text(), QString());
    QVERIFY(!rig.desk->camp_nom_visitant->isEnabled());
    QVERIFY(!rig.checkOut->isEnabled() && !rig.pass->isEnabled());
    rig.search->clear();
    QTest::keyClicks(rig.search, QStringLiteral("906"));

    // Add while a search is typed: the search goes, so the new visit is not added out of sight.
    rig.desk->pupMnu_Visita_Add->trigger();
    QCOMPARE(rig.search->text(), QString());
    const int added = rig.desk->SelectedRow();
    QVERIFY(added >= 0 && !rig.sg->isRowHidden(added));
    QVERIFY(rig.checkOut->isEnabled() && rig.pass->isEnabled());
    rig.desk->btn_undo->click(); // left blank: deleted again
    QTest::keyClicks(rig.search, QStringLiteral("906"));

    // A refill keeps the filter; Escape clears it.
    rig.desk->Visites_Get();
    QCOMPARE(shownNames(), QStringList{"Bernat Vila"});
    QVERIFY(rig.sg->isRowHidden(0) || rig.desk->Rows().at(0).at(ColNomVisitant) == "Bernat Vila");
    QTest::keyClick(rig.search, Qt::Key_Escape);
    QCOMPARE(rig.search->text(), QString());
    QCOMPARE(shownNames().size(), 3);

    // The box's clear button, made with its first text, clears the search as Escape does.
    QVERIFY(rig.search->isClearButtonEnabled());
    QTest::keyClicks(rig.search, QStringLiteral("906"));
    auto* clear = rig.search->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction"));
    QVERIFY(clear != nullptr);
    QToolButton* button = nullptr;
    for (QToolButton* b : rig.search->findChildren<QToolButton*>())
        if (b->defaultAction() == clear)
            button = b;
    QVERIFY(button != nullptr);
    button->click();
    QCOMPARE(rig.search->text(), QString());
    QCOMPARE(shownNames().size(), 3);
}

void VisitExtrasTest::cardHistoryFromTheVisitService()
{
    Rig rig;
    QVERIFY2(rig.ready(), "servers or login");
    rig.AddVisit("Carla Font", "Cerdanya", "2030-06-11 15:00", "2030-06-11 16:00", "905");
    const QString released = rig.AddVisit("Anna Puig", "ACME", "2030-06-11 09:00", "2030-06-11 12:00", "905");
    rig.AddVisit("Bernat Vila", "Bravo", "2030-06-11 10:00", "2030-06-11 11:00", "906");
    rig.AddVisit("Dario Sanz", "ACME", "2030-06-14 10:00", "2030-06-14 11:00", "905"); // outside the range
    // Anna's visit was checked out: its card id went, its card name stayed.
    QStringList row = {released, QString(),    "Anna Puig",        "1234Z",
                       "ACME",   "Audit",      "2030-06-11 09:00", "2030-06-11 12:00",
                       "15",     "Joan Serra", QString(),          VisitCard::BoundName("Anna Puig", "905")};
    rig.visitor->Visita_Update(row);

    QDir().mkpath(rig.settings.path() + "/duroraz");
    QFile ini(rig.settings.path() + "/duroraz/deployment.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[visit-service]\nurl = https://127.0.0.1:%1/api_services/acs_visitor/src/public\n"
                             "user = admin\npassword = %2\nca-file = %3\n"
                             "[app-service]\nurl = https://127.0.0.1:%1\nuser = admin\npassword = %2\nca-file = %3\n"
                             "[security]\npwd-security-string = ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef\n")
                  .arg(rig.vsvc->port())
                  .arg(kServicePassword, QString::fromStdString(TestCertDir() + "/ca.pem"))
                  .toUtf8());
    ini.close();
    QFile::setPermissions(ini.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    TDM_Comuns::WriteClientId(kLicense);

    QString out, err;
    QTextStream o(&out), e(&err);
    const int rc = AdminMain({"card-history", "905", "--from", "2030-06-10", "--to", "2030-06-12"}, AdminIo{o, e});
    o.flush();
    e.flush();
    QVERIFY2(rc == 0, qPrintable(err));
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), QStringLiteral("card 905, client SITE-EX, 2030-06-10 to 2030-06-12: 2 visit(s)"));
    QVERIFY2(lines.at(2).startsWith("2030-06-11 09:00") && lines.at(2).contains("\tAnna Puig\tACME\t"),
             qPrintable(lines.at(2)));
    QVERIFY2(lines.at(3).startsWith("2030-06-11 15:00") && lines.at(3).contains("\tCarla Font\t"), qPrintable(lines.at(3)));

    // The same from the report dialog's card history.
    TFCardHistory dialog(
        [&](const QDate& f, const QDate& t, const TVisitReplyRead& read) { rig.visitor->Visites_ReadFromTo(f, t, read); },
        QDate(2030, 6, 10), QDate(2030, 6, 12));
    QTest::keyClicks(dialog.E_Card, QStringLiteral("905"));
    QTest::keyClick(dialog.E_Card, Qt::Key_Return);
    QCOMPARE(dialog.SG_History->rowCount(), 2);
    QCOMPARE(dialog.SG_History->item(0, 2)->text(), QStringLiteral("Anna Puig"));
    QCOMPARE(dialog.SG_History->item(1, 2)->text(), QStringLiteral("Carla Font"));
    QVERIFY2(dialog.L_Status->text().contains("2 visit(s)"), qPrintable(dialog.L_Status->text()));

    // And as the report dialog's third choice, over the dialog's period.
    int listed = -1;
    rig.dialogs.dialogScript = [&](QDialog& shown) {
        if (auto* report = qobject_cast<TFLlistatVisites*>(&shown)) {
            report->btnCardHistory->click();
            return int(QDialog::Rejected);
        }
        if (auto* history = qobject_cast<TFCardHistory*>(&shown)) {
            history->E_Card->setText(QStringLiteral("905"));
            history->btnShow->click();
            listed = history->SG_History->rowCount();
        }
        return int(QDialog::Rejected);
    };
    TFLlistatVisites::Execute(
        nullptr,
        [&](const QDate& f, const QDate& t, const TVisitReplyRead& read) { rig.visitor->Visites_ReadFromTo(f, t, read); },
        QDate(2030, 6, 11));
    QCOMPARE(listed, 3); // the whole of June: Dario's visit of the 14th too

    // A range upside down is the caller's mistake, named before anything is asked.
    out.clear();
    err.clear();
    QCOMPARE(AdminMain({"card-history", "905", "--from", "2030-06-12", "--to", "2030-06-10"}, AdminIo{o, e}), 2);
    e.flush();
    QVERIFY(err.contains("is before --from"));
}

// The on-site window as the receptionist and a screen reader meet it: its title, the list's name,
// every button described, check-out only for a chosen visit, no button taking Enter from the
// list, and Tab in reading order. Every failed check is listed by what it checks.
void VisitExtrasTest::onSiteWindowControls()
{
    Rig rig;
    QVERIFY2(rig.ready(), "servers or login");
    rig.AddVisit("Anna Puig", "ACME", "2030-06-14 09:00", "2030-06-14 18:00", "905");
    rig.onSite->click();
    TFOnSite* w = rig.extras->OnSiteWindow();
    QVERIFY(w && w->isVisible());
    QStringList failed;
    const auto check = [&failed](bool ok, const QString& what) {
        if (!ok)
            failed << what;
    };
    check(w->windowTitle() == QStringLiteral("On site now"), QStringLiteral("the title reads On site now"));
    auto* view = w->findChild<QTableView*>(QStringLiteral("sg_onsite"));
    QAccessibleInterface* list = view ? QAccessible::queryAccessibleInterface(view) : nullptr;
    check(list && list->text(QAccessible::Name) == QStringLiteral("Visitors on site"),
          QStringLiteral("the list announced as Visitors on site"));
    check(view && view->verticalHeader()->isHidden(), QStringLiteral("the list has no row numbers"));
    check(view && view->editTriggers() == QAbstractItemView::NoEditTriggers, QStringLiteral("the list is not edited"));
    auto* status = w->findChild<QLabel*>(QStringLiteral("l_onsite_status"));
    check(status && status->isVisible() && status->text() == w->StatusText(), QStringLiteral("the counts shown"));
    const char* const names[] = {"Btn_OnSiteRefresh", "Btn_OnSiteCheckOut", "Btn_OnSitePrint", "Btn_OnSitePdf",
                                 "Btn_OnSiteClose"};
    for (const char* name : names) {
        auto* b = w->findChild<QPushButton*>(QLatin1String(name));
        if (!b) {
            failed << QLatin1String(name) + QStringLiteral(": in the window");
            continue;
        }
        check(b->isVisible(), QLatin1String(name) + QStringLiteral(": shown"));
        check(!b->text().isEmpty(), QLatin1String(name) + QStringLiteral(": has a text"));
        check(!b->toolTip().isEmpty() && b->accessibleDescription() == b->toolTip(),
              QLatin1String(name) + QStringLiteral(": describes itself as its tooltip does"));
        check(!b->autoDefault() && !b->isDefault(), QLatin1String(name) + QStringLiteral(": takes no Enter from the list"));
        if (b->objectName() != QLatin1String("Btn_OnSiteCheckOut"))
            check(b->isEnabled(), QLatin1String(name) + QStringLiteral(": enabled"));
    }
    auto* checkOut = w->findChild<QPushButton*>(QStringLiteral("Btn_OnSiteCheckOut"));
    if (view && checkOut) {
        view->clearSelection();
        check(!checkOut->isEnabled(), QStringLiteral("check-out disabled with no visit chosen"));
        view->selectRow(0);
        check(checkOut->isEnabled(), QStringLiteral("check-out enabled for a chosen visit"));
    }
    QStringList chain;
    QWidget* c = view;
    for (int i = 0; i < 100 && c && chain.size() < 6; ++i, c = c->nextInFocusChain())
        if ((c->focusPolicy() & Qt::TabFocus) && w->isAncestorOf(c))
            chain << c->objectName();
    check(chain == QStringList{"sg_onsite", "Btn_OnSiteRefresh", "Btn_OnSiteCheckOut", "Btn_OnSitePrint", "Btn_OnSitePdf",
                               "Btn_OnSiteClose"},
          QStringLiteral("Tab order: ") + chain.join(QLatin1Char(' ')));
    QVERIFY2(failed.isEmpty(), qPrintable(failed.join(QStringLiteral("; "))));
}

QTEST_MAIN(VisitExtrasTest)
#include "VisitExtrasTest.moc"
