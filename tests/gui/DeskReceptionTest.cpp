// The visits page as a receptionist works it, offscreen: the editor's keys (Tab field to field,
// typed times, Ctrl+Return, Ctrl+S, Escape), the checks made before anything is sent, a visit
// added and left blank deleted again, the grid's refresh that follows other desks, its readable
// defaults, and the pickers' keys and catalogue buttons. Against the real biostar2-sim and the
// reference visit service, or a capture server where the test writes the replies itself.

#include "DeskTestSupport.h"
#include "ServersRig.h"
#include "VisitsPageControls.h"

#include "CaptureServer.h"
#include "acs_api/Acs_API.h"
#include "pickers/InputBoxFields.h"
#include "pickers/UserSelect.h"
#include "pickers/VisitantSelect.h"
#include "platform/AppError.h"
#include "platform/JsonUtil.h"
#include "platform/ScriptedDialogs.h"
#include "services/apiDravonKeepAlive.h"
#include "services/apiVisitor.h"
#include "visits/VisitGridModel.h"
#include "visits/apiVisitorDesk.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>
#include <memory>
#include <mutex>

namespace {

using namespace VisitGrid;

const QString kSimPassword = QStringLiteral("Sim-pass-reception");
const QString kServicePassword = QStringLiteral("3b5f88921186a1967db43b45a201a39f3c9d2f10ecf092549f619dff8756836d");
const QString kLicense = QStringLiteral("SITE-RC");
// A fixed day, with a fixed clock below, keeps default dates and expected messages the same
// whenever the tests run.
const QDate kDay(2030, 6, 14);
// Built from kDay, which must stay above it: constants of one source file are initialised in the
// order they are written.
const QDateTime kNow(kDay, QTime(8, 0));

// Gives an empty string when no widget has the focus, so a lost focus shows up as a failed
// comparison and not as a crash.
QString FocusName()
{
    QWidget* f = QApplication::focusWidget();
    return f ? f->objectName() : QString();
}

// Sends the key to whatever holds the focus, as a keyboard does, so a test follows the focus and
// not a fixed widget. The window must be active first, because without it focusWidget() is null.
void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
}

// The visits page's controls with the desk module over them.
struct Page : TVisitsPageControls {
    // Made in Start and not in the constructor, because it needs a visitor module that the rigs
    // set up later than this base.
    std::unique_ptr<TDM_apiVisitorDesk> desk;
    Page() : TVisitsPageControls(kDay) {}
    // api and keepAlive may be null, as CaptureRig passes them. The key store and the clock are
    // set before Inicialitza, so they are in place when the module takes over the controls.
    void Start(TDM_apiVisitor& visitor, TDM_AcsAPI* api, TDM_apiDravonKeepAlive* keepAlive)
    {
        desk = std::make_unique<TDM_apiVisitorDesk>(visitor);
        desk->keepAlive = keepAlive;
        desk->SetClock([] { return kNow; });
        desk->Inicialitza(api, sg, from, to, r_visita);
    }
    // Focus and key tests need an active window, not just a visible one. Returns false when it
    // does not become active in time, for the caller to check with QVERIFY.
    bool Show()
    {
        window.show();
        return QTest::qWaitForWindowActive(&window);
    }
};

// The page against both servers.
struct Rig : TServersRig, Page {
    // TServersRig is the first base, so the servers and modules exist before the page is built and
    // Start uses them.
    Rig() : TServersRig(kSimPassword, kServicePassword, kLicense)
    {
        // Skipped when the visit service did not start, since there would be nothing to write to.
        // The tests find that out through ready(). The value "4" is the user group that holds the
        // visit cards.
        if (vsvc->started())
            keepAlive->VariableWrite(kLicense, kApp, QStringLiteral("userGroup_"), QStringLiteral("4"));
        Start(*visitor, &api, keepAlive.get());
    }
    // Ends the desk module first, while the controls and the modules it works with still exist.
    ~Rig() { desk.reset(); }

    // The visitors' names of the day's visits, as the service holds them.
    QStringList StoredNames()
    {
        // Reads the service directly and not through the grid, so it shows what was really stored.
        // The answer is handled before Visites_Get returns.
        QStringList names;
        visitor->Visites_Get(kDay, kDay, [&](const Json& reply) {
            for (const Json& row : reply.at("rows"))
                names << JsonUtil::ValueText(row.at("nom_visitant"));
        });
        // Makes the result independent of the service's order. A blank name sorts first, hence the
        // expected lists that begin with an empty string.
        names.sort();
        return names;
    }
    // Edit mode shows in two places: the module's own state, and the visits side being disabled so
    // that no other row can be chosen. Both must hold.
    bool Edited() const { return desk->IsEdited() && !r_visites->isEnabled(); }
    // A visit added through the desk and saved under `name`.
    void AddSaved(const QString& name)
    {
        // The add itself already stores a blank visit at the service. The name and Update then
        // fill in that same record.
        desk->pupMnu_Visita_Add->trigger();
        desk->camp_nom_visitant->setText(name);
        desk->btn_update->click();
    }
};

// A visit record as "/visites" answers it.
std::string Record(int id, const std::string& name, const std::string& in, const std::string& out,
                   const std::string& card = "", const std::string& cardName = "")
{
    Json r = Json::object();
    r["id_visita"] = id;
    r["id_visitant"] = nullptr;
    r["nom_visitant"] = name;
    r["dni_visitant"] = "";
    r["empresa_visitant"] = "ACME";
    r["descripcio"] = "";
    r["data_in"] = in;
    r["data_out"] = out;
    r["id_visitat"] = "";
    r["nom_visitat"] = "";
    // Both are empty unless given, which makes a visit without a card.
    r["id_targeta"] = card;
    r["nom_targeta"] = cardName;
    r["is_alive"] = true;
    return r.dump();
}

// Joins the records with commas and puts none before the first, so an empty list gives "rows":[],
// a valid answer for a day without visits.
std::string Reply(const std::vector<std::string>& records)
{
    std::string rows;
    for (const std::string& r : records)
        rows += (rows.empty() ? "" : ",") + r;
    return R"({"result":true,"rows":[)" + rows + "]}";
}

// The page over a capture server whose "/visites" reply the test sets.
struct CaptureRig : Page {
    IsolatedSettings settings;
    TScriptedDialogs dialogs;
    TScriptedDialogs::Scope scope{dialogs};
    CaptureServer service;
    // Guards visits, which the server's handler reads while the test may be replacing it.
    std::mutex mutex;
    std::string visits = Reply({});
    std::unique_ptr<TDM_apiVisitor> visitor;

    CaptureRig()
    {
        // Answers every path with the same visits. The text is read at each request, so a later
        // Answer counts from the next request on.
        service.setHandler([this](const CapturedRequest&) {
            std::lock_guard<std::mutex> lock(mutex);
            return JsonReply(200, visits);
        });
        const DeploymentSettings dep = TestDeployment(QString::fromStdString(service.baseUrl()), QString());
        // The third argument is a function that supplies the licence, so no TDM_Comuns is needed
        // here.
        visitor = std::make_unique<TDM_apiVisitor>(dep.visitService, dep.httpOptions(QString()),
                                                   [] { return QStringLiteral("SITE-1"); });
        // No access server and no key store: the tests on this rig use neither cards nor pickers.
        Start(*visitor, nullptr, nullptr);
    }
    // Needed because members go before bases: visitor and service belong to this struct and desk
    // to its base Page, so without the reset the desk module would outlive the visitor it uses.
    ~CaptureRig() { desk.reset(); }
    void Answer(std::string reply)
    {
        std::lock_guard<std::mutex> lock(mutex);
        visits = std::move(reply);
    }
    // The number of "/visites" requests since the rig was made. A test compares two readings to
    // tell whether the desk read in between.
    size_t Reads() const
    {
        size_t n = 0;
        for (const CapturedRequest& q : service.requests())
            n += q.path() == "/visites";
        return n;
    }
};

} // namespace

// QTest runs the slots in the order declared, and a "_data" slot supplies the rows for the one it
// is named after. Each test builds its own rig, so nothing stored by one is seen by another.
class DeskReceptionTest : public QObject {
    Q_OBJECT
private slots:
    void tabGoesFieldToFieldAndArrowsThroughSections();
    void typedTimesAndTheEditorsShortcuts();
    void endBeforeStartAndFromAfterToAreRefusedInTheDesk();
    void serverRefusalFollowsAPlainSentence();
    void addedVisitLeftBlankIsDeletedAgain_data();
    void addedVisitLeftBlankIsDeletedAgain();
    void filledVisitIsKeptWhenLeft();
    void refreshFollowsOtherDesksKeepingSelectionAndScroll();
    void readableDefaultsAndAnEmptyEditorOnADayWithoutVisits();
    void pickersChooseWithEnterAndLeaveOutTheCards();
    void catalogueButtonsAndAnEmptyName();
};

void DeskReceptionTest::tabGoesFieldToFieldAndArrowsThroughSections()
{
    Rig rig;
    QVERIFY(rig.ready());
    auto& d = *rig.desk;
    d.Visites_Get();
    // Adding a visit gives the editor something to show. Its fields must be enabled before they
    // can take the focus.
    d.pupMnu_Visita_Add->trigger();
    QVERIFY(rig.Show());
    // The reason matters: a date or time field chooses its section by how the focus came, and this
    // stands for arriving with Tab.
    d.camp_data_in->setFocus(Qt::TabFocusReason);
    QStringList reached{FocusName()};
    // Four presses and the starting field make the five names compared below.
    for (int i = 0; i < 4; ++i) {
        Key(Qt::Key_Tab);
        reached << FocusName();
    }
    // One press per field: no stop on each section of a date or a time.
    QCOMPARE(reached, (QStringList{"camp_data_in", "camp_time_in", "camp_data_out", "camp_time_out", "btn_update"}));
    // Going back is tried in both forms, as Backtab and as Tab with Shift, since the key may
    // arrive either way.
    Key(Qt::Key_Backtab);
    QCOMPARE(FocusName(), QStringLiteral("camp_time_out"));
    Key(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(FocusName(), QStringLiteral("camp_data_out"));

    // The arrow keys still move between a date's sections.
    d.camp_data_in->setFocus(Qt::TabFocusReason);
    QCOMPARE(d.camp_data_in->currentSection(), QDateTimeEdit::YearSection);
    // The first presses may only move within the year's digits, so it repeats until the section
    // changes. The limit of 6 ends the loop if it never does, and the comparison after it then
    // fails.
    for (int i = 0; i < 6 && d.camp_data_in->currentSection() == QDateTimeEdit::YearSection; ++i)
        Key(Qt::Key_Right);
    QCOMPARE(d.camp_data_in->currentSection(), QDateTimeEdit::MonthSection);
    QCOMPARE(FocusName(), QStringLiteral("camp_data_in"));
}

void DeskReceptionTest::typedTimesAndTheEditorsShortcuts()
{
    Rig rig;
    QVERIFY(rig.ready());
    auto& d = *rig.desk;
    d.Visites_Get();
    d.pupMnu_Visita_Add->trigger();
    QVERIFY(rig.Show());

    // "0930" and "09:30" both give 09:30, reached with Tab as a receptionist reaches it.
    d.camp_data_in->setFocus(Qt::TabFocusReason);
    Key(Qt::Key_Tab);
    QCOMPARE(FocusName(), QStringLiteral("camp_time_in"));
    // Four digits without a colon: the field has to move from the hour to the minutes by itself
    // after "09".
    QTest::keyClicks(d.camp_time_in, QStringLiteral("0930"));
    QCOMPARE(d.camp_time_in->time(), QTime(9, 30));
    Key(Qt::Key_Tab);
    QCOMPARE(FocusName(), QStringLiteral("camp_data_out"));
    Key(Qt::Key_Tab);
    QTest::keyClicks(d.camp_time_out, QStringLiteral("17:45"));
    QCOMPARE(d.camp_time_out->time(), QTime(17, 45));
    QVERIFY(rig.Edited());
    // Reached backwards, or with a click on its minutes, typing still starts at the hour.
    Key(Qt::Key_Tab, Qt::ShiftModifier);
    // The second step back: from camp_time_out over camp_data_out to camp_time_in.
    Key(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(FocusName(), QStringLiteral("camp_time_in"));
    QTest::keyClicks(d.camp_time_in, QStringLiteral("1015"));
    QCOMPARE(d.camp_time_in->time(), QTime(10, 15));
    // Takes the focus away first, so that the click below is what brings it back to the time
    // field.
    d.camp_nom_visitant->setFocus();
    // 24 pixels from the right edge at mid-height falls on the minutes, the part where typing
    // would otherwise begin.
    QTest::mouseClick(d.camp_time_in, Qt::LeftButton, {},
                      QPoint(d.camp_time_in->width() - 24, d.camp_time_in->height() / 2));
    QTest::keyClicks(d.camp_time_in, QStringLiteral("0930"));
    QCOMPARE(d.camp_time_in->time(), QTime(9, 30));

    // Ctrl+Return saves the edited visit.
    d.camp_nom_visitant->setFocus();
    QTest::keyClicks(d.camp_nom_visitant, QStringLiteral("Laia Font"));
    Key(Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(rig.dialogs.messages, QStringList());
    QVERIFY(!rig.Edited());
    // A single name: the save filled in the visit that the add had stored and did not create a
    // second one.
    QCOMPARE(rig.StoredNames(), QStringList{QStringLiteral("Laia Font")});

    // Escape puts an edit back; Escape with nothing edited does nothing.
    d.camp_descripcio->setFocus();
    QTest::keyClicks(d.camp_descripcio, QStringLiteral("typed"));
    QVERIFY(rig.Edited());
    Key(Qt::Key_Escape);
    QVERIFY(!rig.Edited());
    // The visit was saved without a description, so the value put back is empty.
    QCOMPARE(d.camp_descripcio->text(), QString());
    Key(Qt::Key_Escape);
    QVERIFY(!rig.Edited());

    // Ctrl+S saves too.
    d.camp_descripcio->setFocus();
    QTest::keyClicks(d.camp_descripcio, QStringLiteral("Audit"));
    Key(Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!rig.Edited());
    // Read from the grid's model: the save has to reach the row as well as the service. Row 0 is
    // the only visit.
    QCOMPARE(d.Model()->Cell(0, ColDescripcio), QStringLiteral("Audit"));
    QCOMPARE(rig.dialogs.messages, QStringList());

    // The buttons say their keys to a sighted user and to a screen reader.
    QVERIFY(d.btn_update->toolTip().contains(QStringLiteral("Ctrl+Return")));
    QVERIFY(d.btn_update->accessibleDescription().contains(QStringLiteral("Ctrl+S")));
    QVERIFY(d.btn_undo->toolTip().contains(QStringLiteral("Escape")));
    QVERIFY(d.btn_undo->accessibleDescription().contains(QStringLiteral("Escape")));
}

void DeskReceptionTest::endBeforeStartAndFromAfterToAreRefusedInTheDesk()
{
    Rig rig;
    QVERIFY(rig.ready());
    auto& d = *rig.desk;
    d.Visites_Get();
    // Starts from a saved visit, so the grid has a stored end time to compare with after the
    // refused save.
    rig.AddSaved(QStringLiteral("Pere Roig"));
    QVERIFY(rig.Show());

    // The end before the start: said in words, the cursor in "Date Out", nothing sent.
    d.camp_time_in->setTime(QTime(10, 0));
    d.camp_time_out->setTime(QTime(9, 0));
    d.btn_update->click();
    QCOMPARE(rig.dialogs.messages.size(), 1);
    QCOMPARE(rig.dialogs.messages.at(0),
             QStringLiteral("The visit ends before it starts: \"Date Out\" 2030-06-14 09:00 is before \"Date In\" "
                            "2030-06-14 10:00. Correct \"Date Out\" or its time, then Update."));
    QVERIFY(d.camp_data_out->hasFocus());
    QVERIFY(rig.Edited());
    // The grid still has the end that was saved, 23:59 on the visit's day. The refused 09:00 was
    // not written into the row.
    QCOMPARE(d.Model()->Cell(0, ColDataOut), QStringLiteral("2030-06-14 23:59"));
    // Leaves edit mode, so that the reload and the add below are stopped by the period check and
    // not by an open edit.
    d.btn_undo->click();

    // "From" after the last day: neither a reload nor an add goes out.
    rig.dialogs.messages.clear();
    // The last day becomes 13 June while "From" stays at 14 June, which makes the period one day
    // too short to hold anything.
    rig.to->SetDate(kDay.addDays(-1));
    d.Visites_GetFromWindow();
    d.pupMnu_Visita_Add->trigger();
    const QString period = QStringLiteral("\"From\" 14/06/2030 is after the period's last day 13/06/2030: choose a "
                                          "\"From\" on or before it, or empty the last day.");
    // The same sentence twice, once for the reload and once for the add.
    QCOMPARE(rig.dialogs.messages, (QStringList{period, period}));
    QVERIFY(rig.from->hasFocus());
    // StoredNames asks for kDay itself and does not use the window's period, so it still works
    // here and shows that no blank visit was added.
    QCOMPARE(rig.StoredNames(), QStringList{QStringLiteral("Pere Roig")});
    QCOMPARE(d.Model()->rowCount(), 1);
}

void DeskReceptionTest::serverRefusalFollowsAPlainSentence()
{
    Rig rig;
    QVERIFY(rig.ready());
    auto& d = *rig.desk;
    d.Visites_Get();
    d.pupMnu_Visita_Add->trigger();
    d.camp_nom_visitant->setText(QStringLiteral("Pere Roig"));
    // Chooses card 905 by its text in the first column and not by its row number. A dialog without
    // that table, or without the card, is rejected, and the visit would then have no card.
    rig.dialogs.dialogScript = [](QDialog& dlg) {
        auto* sg = dlg.findChild<QTableWidget*>(QStringLiteral("sg"));
        for (int r = 0; sg && r < sg->rowCount(); ++r)
            if (sg->item(r, 0) && sg->item(r, 0)->text() == QStringLiteral("905")) {
                sg->selectRow(r);
                return int(QDialog::Accepted);
            }
        return int(QDialog::Rejected);
    };
    d.btn_nom_targeta->click();
    // An end Biostar2 refuses for a card; the desk's own check lets it pass.
    d.camp_data_out->setDate(QDate(2031, 1, 2));
    d.btn_update->click();
    QCOMPARE(rig.dialogs.messages.size(), 1);
    const QString shown = rig.dialogs.messages.at(0);
    // A plain sentence naming the card first, then Biostar2's own words, then what became of the visit.
    QVERIFY2(shown.startsWith(QStringLiteral("Visit card 905 could not be bound to the visit: ")) &&
                 shown.contains(QStringLiteral("expiry_datetime")) &&
                 shown.endsWith(QStringLiteral("The visit was not saved.")),
             qPrintable(shown));
    // A failed save leaves the editor as it was, so the receptionist can correct the date without
    // typing the rest again.
    QVERIFY(rig.Edited());

    // The visit service's refusal of the save comes after a plain sentence of the desk's own.
    rig.dialogs.messages.clear();
    // Back to an accepted end date, so that the next failure comes from the visit service and not
    // from the card.
    d.camp_data_out->setDate(kDay);
    rig.vsvc.reset(); // the service is gone: the network's words follow the sentence
    d.btn_update->click();
    QCOMPARE(rig.dialogs.messages.size(), 1);
    // Only the beginning is compared, because the rest is the network's own wording and can differ
    // between systems.
    QVERIFY2(rig.dialogs.messages.at(0).startsWith(
                 QStringLiteral("The visit was not saved, and it is still being edited. The server answered:\n")),
             qPrintable(rig.dialogs.messages.at(0)));
    QVERIFY(rig.Edited());
}

void DeskReceptionTest::addedVisitLeftBlankIsDeletedAgain_data()
{
    QTest::addColumn<QString>("how");
    // Each row's name is also its value, and the test branches on that text. Apart from "undo" to
    // "closing", a new name would fall into the last branch and be treated as "another add".
    for (const char* how : {"undo", "another row", "new period", "another page", "closing", "another add"})
        QTest::newRow(how) << QString::fromLatin1(how);
}

void DeskReceptionTest::addedVisitLeftBlankIsDeletedAgain()
{
    QFETCH(QString, how);
    Rig rig;
    QVERIFY(rig.ready());
    auto& d = *rig.desk;
    d.Visites_Get();
    rig.AddSaved(QStringLiteral("Kept"));
    QVERIFY(rig.Show());
    d.pupMnu_Visita_Add->trigger();
    // The blank visit is at the service as soon as it is added. That is why leaving it has to
    // delete it and cannot simply forget it.
    QCOMPARE(rig.StoredNames(), (QStringList{QString(), QStringLiteral("Kept")}));
    // The module remembers the visit it added by its id. This must be empty again once the visit
    // has been deleted.
    QVERIFY(!d.AddedVisitId().isEmpty());

    if (how == QLatin1String("undo")) {
        d.btn_undo->click();
    } else if (how == QLatin1String("another row")) {
        // Looks for the row by name, since the place of the new visit in the grid is not assumed.
        int kept = -1;
        for (int r = 0; r < d.Model()->rowCount(); ++r)
            if (d.Model()->Cell(r, ColNomVisitant) == QStringLiteral("Kept"))
                kept = r;
        rig.sg->selectRow(kept);
    } else if (how == QLatin1String("new period")) {
        d.Visites_GetFromWindow();
    } else if (how == QLatin1String("another page")) {
        // Hiding the visits side is what a change to another page does to it.
        rig.r_visites->hide();
    } else if (how == QLatin1String("closing")) {
        d.Finalitza();
    } else {
        d.pupMnu_Visita_Add->trigger();
        // the second one is the new blank visit now
        QTRY_COMPARE(rig.StoredNames(), (QStringList{QString(), QStringLiteral("Kept")}));
        // One blank name looks the same before and after the second add, so the number of rows is
        // checked too: a first blank visit left behind would make it 3.
        QVERIFY(d.Model()->rowCount() == 2);
        // The checks below expect no added visit, and here the second one is still open.
        return;
    }
    // Polls, because the deletion may run from the event loop after the action has returned.
    QTRY_COMPARE(rig.StoredNames(), QStringList{QStringLiteral("Kept")});
    QVERIFY(d.AddedVisitId().isEmpty());
    QCOMPARE(rig.dialogs.messages, QStringList());
    // In these two cases the visits stay on show, so the grid must also drop the blank row and
    // leave "Kept" selected in the editor.
    if (how == QLatin1String("another row") || how == QLatin1String("undo")) {
        QTRY_COMPARE(d.Model()->rowCount(), 1);
        QCOMPARE(d.SelectedRow(), 0);
        QCOMPARE(d.camp_nom_visitant->text(), QStringLiteral("Kept"));
    }
}

void DeskReceptionTest::filledVisitIsKeptWhenLeft()
{
    Rig rig;
    QVERIFY(rig.ready());
    auto& d = *rig.desk;
    d.Visites_Get();
    rig.AddSaved(QStringLiteral("First"));
    // Only a description: still a visit someone filled in.
    d.pupMnu_Visita_Add->trigger();
    d.camp_descripcio->setText(QStringLiteral("Delivery"));
    d.btn_update->click();
    // The visit has just been saved, so there is no edit to undo. Undo, reload and closing are
    // three ways of leaving it, and none may delete it.
    d.btn_undo->click();
    d.Visites_GetFromWindow();
    d.Finalitza();
    QCOMPARE(rig.StoredNames(), (QStringList{QString(), QStringLiteral("First")}));
    // Edited and unsaved when the page is reloaded: the edit stays, the visit too.
    d.pupMnu_Visita_Add->trigger();
    d.camp_nom_visitant->setText(QStringLiteral("typed"));
    d.Visites_GetFromWindow();
    QVERIFY(rig.Edited());
    // The two visits kept so far and the new one. "typed" is not counted by name, because the
    // service still holds that visit as blank.
    QCOMPARE(rig.StoredNames().size(), 3);
    d.btn_undo->click();
    QTRY_COMPARE(rig.StoredNames().size(), 2); // left blank after all: deleted again

    // Filled in at another desk meanwhile: this desk's grid still shows it blank, but the visit as
    // the service holds it now decides, and it is kept.
    d.pupMnu_Visita_Add->trigger();
    const QString added = d.AddedVisitId();
    QVERIFY(!added.isEmpty());
    // Copies the grid's row to send it as another desk would. The row has one value more at its
    // end than Visita_Update is given, so that one is taken off.
    QStringList other = d.Model()->Rows().at(d.SelectedRow());
    other.removeLast();
    other[ColNomVisitant] = QStringLiteral("Filled Elsewhere");
    // Goes through the visitor module and past the desk module, so this desk's grid does not learn
    // of the name.
    rig.visitor->Visita_Update(other);
    d.btn_undo->click();
    // Something that must not happen cannot be polled for, so a deletion that was put off gets 50
    // ms to run before the check.
    QTest::qWait(50);
    QVERIFY(rig.StoredNames().contains(QStringLiteral("Filled Elsewhere")));
    QCOMPARE(rig.dialogs.messages, QStringList());
}

void DeskReceptionTest::refreshFollowsOtherDesksKeepingSelectionAndScroll()
{
    CaptureRig rig;
    std::vector<std::string> records;
    // Ids start at 1 and rows at 0, so "Visitor 25" is in row 24.
    for (int id = 1; id <= 40; ++id)
        records.push_back(Record(id, "Visitor " + std::to_string(id), "2030-06-14 09:00:00", "2030-06-14 17:00:00"));
    rig.Answer(Reply(records));
    // Low enough that 40 rows do not fit and the grid has to scroll.
    rig.window.resize(700, 400);
    QVERIFY(rig.Show());
    auto& d = *rig.desk;
    d.Visites_Get();
    QCOMPARE(d.Model()->rowCount(), 40);
    rig.sg->selectRow(24);
    QCOMPARE(d.camp_nom_visitant->text(), QStringLiteral("Visitor 25"));
    QScrollBar* bar = rig.sg->verticalScrollBar();
    // Makes sure that half of the scroll range is a real position. With a range of 0 the later
    // comparison would prove nothing.
    QVERIFY(bar->maximum() > 5);
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();

    // Another desk adds a visit that sorts first: the rows move down by one.
    records.insert(records.begin(), Record(41, "From the next desk", "2030-06-14 08:00:00", "2030-06-14 09:00:00"));
    rig.Answer(Reply(records));
    // Started only after the new answer is in place, with a short interval so that the change
    // arrives quickly.
    d.StartAutoRefresh(40);
    QTRY_COMPARE(d.Model()->rowCount(), 41);
    // The selection follows the visit and not the row number: "Visitor 25" moved from row 24 to
    // row 25.
    QCOMPARE(d.SelectedRow(), 25);
    QCOMPARE(d.camp_nom_visitant->text(), QStringLiteral("Visitor 25"));
    // The scroll bar keeps its value even though the selected row moved, so the list does not jump
    // under the receptionist.
    QCOMPARE(bar->value(), scrolled);

    // While a visit is edited, nothing is read.
    d.camp_descripcio->setText(QStringLiteral("typing"));
    QVERIFY(d.IsEdited());
    // Counted after the edit has begun, so the reads made before it do not matter.
    const size_t reads = rig.Reads();
    records.push_back(Record(42, "Later", "2030-06-14 18:00:00", "2030-06-14 19:00:00"));
    rig.Answer(Reply(records));
    // About six refresh intervals of 40 ms: enough for a read to show if the refresh were still
    // running.
    QTest::qWait(250);
    QCOMPARE(rig.Reads(), reads);
    QCOMPARE(d.Model()->rowCount(), 41);
    QCOMPARE(d.camp_descripcio->text(), QStringLiteral("typing"));
    // Back to viewing: the refresh goes on.
    d.btn_undo->click();
    // Goes from 41 to 42 without another call to StartAutoRefresh: leaving the edit is enough for
    // the later visit to appear.
    QTRY_COMPARE(d.Model()->rowCount(), 42);
    QCOMPARE(rig.dialogs.messages, QStringList());
}

void DeskReceptionTest::readableDefaultsAndAnEmptyEditorOnADayWithoutVisits()
{
    CaptureRig rig;
    rig.Answer(
        Reply({Record(7, "Laura Vidal", "2026-12-20 09:30:00", "2026-12-20 17:00:00", "905", "(V) Laura Vidal - 905")}));
    auto& d = *rig.desk;
    d.Visites_Get();
    // The grid's own font, so the widths compared are those of the text as the cells draw it.
    const QFontMetrics fm = rig.sg->fontMetrics();
    for (int c : {ColDataIn, ColDataOut})
        QVERIFY2(rig.sg->columnWidth(c) > fm.horizontalAdvance(d.Model()->Cell(0, c)), qPrintable(d.Model()->Cell(0, c)));
    QVERIFY(rig.sg->columnWidth(ColNomTargeta) > fm.horizontalAdvance(QStringLiteral("Visit-Card-905")));
    // The status column has a header that reads, and comes first, seen without scrolling.
    QVERIFY(rig.sg->horizontalHeader()->visualIndex(ColStatus) < rig.sg->horizontalHeader()->visualIndex(ColNomVisitant));
    QCOMPARE(d.Model()->headerData(ColStatus, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Status"));
    QVERIFY(rig.sg->columnWidth(ColStatus) >
            rig.sg->horizontalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("Status")));
    // The record's "2026-12-20 09:30:00" is split over two fields, the date here and the time
    // without its seconds.
    QCOMPARE(d.camp_data_in->text(), QStringLiteral("2026-12-20"));
    QCOMPARE(d.camp_time_out->text(), QStringLiteral("17:00"));

    // A day without visits: the disabled editor holds no dates of the visit before.
    rig.Answer(Reply({}));
    d.Visites_Get();
    QVERIFY(!rig.r_visita->isEnabled());
    // The fields are of two types, date and time, so the casts give the list one common type. The
    // text is trimmed because a blank field may show a space.
    for (QDateTimeEdit* e :
         {static_cast<QDateTimeEdit*>(d.camp_data_in.data()), static_cast<QDateTimeEdit*>(d.camp_time_in.data()),
          static_cast<QDateTimeEdit*>(d.camp_data_out.data()), static_cast<QDateTimeEdit*>(d.camp_time_out.data())})
        QVERIFY2(e->text().trimmed().isEmpty(), qPrintable(e->objectName() + QLatin1Char('=') + e->text()));
    // A visit at 00:00 shows its time again once loaded.
    rig.Answer(Reply({Record(8, "Early", "2026-12-21 00:00:00", "2026-12-21 23:59:00")}));
    d.Visites_Get();
    // Midnight is the lowest value a time field can hold, so it is the one a blank display could
    // be confused with.
    QCOMPARE(d.camp_time_in->text(), QStringLiteral("00:00"));
    QCOMPARE(d.camp_data_in->text(), QStringLiteral("2026-12-21"));
}

void DeskReceptionTest::pickersChooseWithEnterAndLeaveOutTheCards()
{
    TServersRig rig(kSimPassword, kServicePassword, kLicense);
    QVERIFY(rig.ready());
    // Tells the key store which group holds the visit cards. The picker can leave them out only
    // when it is given this store.
    rig.keepAlive->VariableWrite(kLicense, TServersRig::kApp, QStringLiteral("userGroup_"), QStringLiteral("4"));

    // Type, Enter lists the matches with the first current, Enter again takes it.
    bool listFocused = false;
    // The dialog is shown for real here, since focus and Enter work only in an active window. The
    // cast relies on the user picker being the one dialog this call opens.
    rig.dialogs.dialogScript = [&](QDialog& dlg) {
        auto& p = static_cast<TFUserSelect&>(dlg);
        p.show();
        if (!QTest::qWaitForWindowActive(&p))
            return int(QDialog::Rejected);
        p.e_search->setFocus();
        QTest::keyClicks(p.e_search, QStringLiteral("Marta"));
        QTest::keyClick(p.e_search, Qt::Key_Return);
        // Kept in a flag and checked later, because QVERIFY cannot be used in a lambda that
        // returns a value. The first Enter must have moved the focus to the list and selected a
        // row with an id and a name.
        listFocused = p.sg->hasFocus() && p.SelectedRow().size() >= 2 &&
                      p.btnOk->accessibleDescription().contains(QStringLiteral("Enter"));
        QTest::keyClick(p.sg, Qt::Key_Return);
        // Passes on the result the dialog reached by itself. If the second Enter had not accepted
        // it, Execute_SelectName would not report a choice.
        return p.result();
    };
    QString id, name;
    QVERIFY(TFUserSelect::Execute_SelectName(nullptr, &rig.api, QStringLiteral("Visit to"), id, name, rig.keepAlive.get()));
    QVERIFY(listFocused);
    QCOMPARE(name, QStringLiteral("Marta Puig Soler"));

    // The visit cards are no one to visit: left out when the card group is known.
    const auto groupsListed = [&](TDM_apiDravonKeepAlive* keepAlive) {
        QStringList groups;
        rig.dialogs.dialogScript = [&](QDialog& dlg) {
            auto& p = static_cast<TFUserSelect&>(dlg);
            for (int r = 0; r < p.sg->rowCount(); ++r)
                groups << p.sg->item(r, 2)->text();
            return int(QDialog::Rejected);
        };
        // Only the listed rows matter here, so the dialog is rejected and the id and name are
        // thrown away.
        QString i, n;
        TFUserSelect::Execute_SelectName(nullptr, &rig.api, QStringLiteral("Visit to"), i, n, keepAlive);
        return groups;
    };
    // Without the key store the card group is unknown, so the cards are listed. This gives the
    // full list to compare with.
    const QStringList all = groupsListed(nullptr);
    QVERIFY(all.contains(QStringLiteral("4")));
    const QStringList people = groupsListed(rig.keepAlive.get());
    QVERIFY(!people.isEmpty());
    QVERIFY(!people.contains(QStringLiteral("4")));
    // Nothing but the cards may be missing: with 10 users listed, 3 of them in group 4, exactly 7
    // must remain.
    QCOMPARE(people.size(), all.size() - all.count(QStringLiteral("4")));
}

void DeskReceptionTest::catalogueButtonsAndAnEmptyName()
{
    TServersRig rig(kSimPassword, kServicePassword, kLicense);
    QVERIFY(rig.ready());
    TDM_apiVisitor& v = *rig.visitor;
    // Stored before the picker opens, so the list has one company from the start.
    v.Visitant_Add(TTipusVisitant::VisitantEmpresa, QStringLiteral("ACME"), QString(), QString());
    QStringList names, opened, rows;
    bool deleteNeedsARow = false, added = false;
    // Runs for the picker and again, nested, for each box the picker's Add button opens. opened
    // therefore also counts the dialogs: 1 is the picker, 2 the first box, 3 the second.
    rig.dialogs.dialogScript = [&](QDialog& d) {
        opened << d.objectName();
        if (d.objectName() == QStringLiteral("FInputBoxFields")) {
            auto& box = static_cast<TFInputBoxFields&>(d);
            // The first box gets two spaces, which must count as empty, and the second a real
            // name.
            box.E_1->setText(opened.size() == 2 ? QStringLiteral("  ") : QStringLiteral("Bravo Logística"));
            return int(QDialog::Accepted);
        }
        auto& dlg = static_cast<TFVisitantSelect&>(d);
        names << dlg.btnAdd->accessibleName() << dlg.btnDelete->accessibleName();
        // Read before anything is added or selected, when there is no row to delete.
        deleteNeedsARow = !dlg.btnDelete->isEnabled();
        dlg.btnAdd->click(); // an empty name: refused, nothing added
        dlg.btnAdd->click();
        // The new company must be the selected row, which in turn enables Delete. value(1) gives
        // an empty string if no row is selected, so that case simply compares as false.
        added = dlg.SelectedRow().value(1) == QStringLiteral("Bravo Logística") && dlg.btnDelete->isEnabled();
        for (int r = 0; r < dlg.sg->rowCount(); ++r)
            rows << dlg.sg->item(r, 1)->text();
        // Enter on the selected new company chooses it.
        QTest::keyClick(dlg.sg, Qt::Key_Return);
        // The result Enter left in the dialog, so a key that did nothing makes Execute_Select
        // return false.
        return dlg.result();
    };
    QString id, name, dni;
    // The picker reaches the service only through these functions, which is how the later calls
    // replace one of them to test a refusal.
    QVERIFY(TFVisitantSelect::Execute_Select(
        nullptr, QStringLiteral("Company"), TTipusVisitant::VisitantEmpresa,
        [&v](TTipusVisitant k, const QString& s, const QString& e) { return v.Visitants_Get(k, s, e); },
        [&v](TTipusVisitant k, const QString& e, const QString& n, const QString& d) { v.Visitant_Add(k, e, n, d); },
        [&v](TTipusVisitant k, const QString& e, const QString& n) { v.Visitant_Delete(k, e, n); },
        [](const QString&, const QString&, const QString&) {}, id, name, dni, QString()));
    QCOMPARE(names, (QStringList{"Add Company", "Delete Company"}));
    QVERIFY(deleteNeedsARow);
    // One message for two clicks on Add: only the blank name was refused.
    QCOMPARE(rig.dialogs.messages, QStringList{QStringLiteral("The company was not added: its \"Name\" is empty.")});
    QCOMPARE(rows, (QStringList{"ACME", "Bravo Logística"}));
    QVERIFY(added);
    QCOMPARE(name, QStringLiteral("Bravo Logística"));

    // A visitor needs a company: refused in the desk, before the box opens.
    rig.dialogs.messages.clear();
    opened.clear();
    rig.dialogs.dialogScript = [&](QDialog& d) {
        opened << d.objectName();
        if (auto* dlg = qobject_cast<TFVisitantSelect*>(&d))
            dlg->btnAdd->click();
        return int(QDialog::Rejected);
    };
    // The last argument, the company, is empty. That is what makes the add impossible.
    TFVisitantSelect::Execute_Select(
        nullptr, QStringLiteral("Visitors"), TTipusVisitant::VisitantPersona,
        [&v](TTipusVisitant k, const QString& s, const QString& e) { return v.Visitants_Get(k, s, e); },
        [](TTipusVisitant, const QString&, const QString&, const QString&) { QFAIL("nothing is sent"); },
        [](TTipusVisitant, const QString&, const QString&) {}, [](const QString&, const QString&, const QString&) {}, id,
        name, dni, QString());
    // Only the picker was opened. A name box would have added a second entry.
    QCOMPARE(opened, QStringList{QStringLiteral("FVisitantSelect")});
    QCOMPARE(rig.dialogs.messages,
             QStringList{QStringLiteral("A visitor belongs to a company: choose the visit's \"Company\" first, then add "
                                        "its visitor.")});

    // The service's refusal comes after a plain sentence.
    rig.dialogs.messages.clear();
    // The same nesting as before: the click on Add in the picker opens the box, which is answered
    // here with a name that passes the desk's own check.
    rig.dialogs.dialogScript = [&](QDialog& d) {
        if (auto* box = qobject_cast<TFInputBoxFields*>(&d)) {
            box->E_1->setText(QStringLiteral("Initech"));
            return int(QDialog::Accepted);
        }
        static_cast<TFVisitantSelect&>(d).btnAdd->click();
        return int(QDialog::Rejected);
    };
    TFVisitantSelect::Execute_Select(
        nullptr, QStringLiteral("Company"), TTipusVisitant::VisitantEmpresa,
        [&v](TTipusVisitant k, const QString& s, const QString& e) { return v.Visitants_Get(k, s, e); },
        [](TTipusVisitant, const QString&, const QString&, const QString&) {
            // Takes the place of the service's refusal, so the wording is known exactly and the
            // real service is not asked to add anything.
            RaiseError(QStringLiteral("ERROR POST-> apiVisitor.Visitant_Add:BAD_REQUEST: locked"));
        },
        [](TTipusVisitant, const QString&, const QString&) {}, [](const QString&, const QString&, const QString&) {}, id,
        name, dni, QString());
    // The error was caught in the picker and shown as one message: the desk's sentence first, then
    // the service's text unchanged on a line of its own.
    QCOMPARE(rig.dialogs.messages, QStringList{QStringLiteral("The company was not added. The visit service answered:\n"
                                                              "ERROR POST-> apiVisitor.Visitant_Add:BAD_REQUEST: locked")});
}

QTEST_MAIN(DeskReceptionTest)
#include "DeskReceptionTest.moc"
