// Widget tests of the visits page: the grid's refill (status, card release, first row loaded),
// the editor's loading and read-only rows, failures, stored widths, the edit state's lock-up, and
// the controls a person (or a screen reader) works with. The visit service is a capture server;
// the status rule's clock is fixed at 2024-05-06 12:00:00.

#include "DeskTestSupport.h"
#include "VisitsPageControls.h"

#include "CaptureServer.h"
#include "app/Main.h"
#include "app/MainCalls.h"
#include "config/AppConfig.h"
#include "platform/APIRegistry.h"
#include "platform/AppError.h"
#include "platform/AppIdentity.h"
#include "platform/Comuns.h"
#include "platform/DateEditEmpty.h"
#include "platform/JsonUtil.h"
#include "platform/ScriptedDialogs.h"
#include "services/apiDravonKeepAlive.h"
#include "services/apiVisitor.h"
#include "visits/VisitGridModel.h"
#include "visits/apiVisitorDesk.h"

#include "config/AppBottomPanel.h"
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <mutex>

namespace {

using Json = nlohmann::ordered_json;

// Noon on the day most fixtures use: a visit ending at 11:00 that day is over, and one ending at
// 17:00 is still going on.
const QDateTime kNow(QDate(2024, 5, 6), QTime(12, 0, 0));

// Builds one record as the visit service sends it. `card` must not be null, as its first character
// decides the card's name: "905" gives "(V) Anna Puig - 905", while "" gives no name at all. The
// visitor's id is 40 above the visit's, so mixing up the two ids shows.
Json Visit(int id, const char* in, const char* out, bool alive, const char* card, const char* name = "Anna Puig")
{
    Json r = Json::object();
    r["id_visita"] = id;
    r["id_visitant"] = 40 + id;
    r["nom_visitant"] = name;
    r["dni_visitant"] = "45872113G";
    r["empresa_visitant"] = "Acme";
    r["descripcio"] = "Audit " + std::to_string(id);
    r["data_in"] = in;
    r["data_out"] = out;
    r["id_visitat"] = "12";
    r["nom_visitat"] = "Reception";
    r["id_targeta"] = card;
    r["nom_targeta"] = *card ? std::string("(V) ") + name + " - " + card : std::string();
    r["is_alive"] = alive;
    return r;
}

// The list is taken by value so that its records can be moved into the reply. An empty list still
// yields a "rows" member, which differs from a reply lacking it; failedRefill treats the latter as
// an error.
std::string VisitsReply(std::vector<Json> rows)
{
    Json reply = {{"result", true}, {"rows", Json::array()}};
    for (Json& r : rows)
        reply["rows"].push_back(std::move(r));
    return reply.dump();
}

// Counts Visit_Change and marks the visit edited, as the editor's own handler will.
class TTestDesk : public TDM_apiVisitorDesk {
public:
    using TDM_apiVisitorDesk::TDM_apiVisitorDesk;
    // Counts calls of the change handler. Tests expect 0 after a visit is loaded, which shows that
    // filling the fields is not mistaken for typing.
    int changes = 0;
    void Visit_Change() override
    {
        ++changes;
        // Without this the edit state would not follow a change to a field, and the tests that
        // expect the grid area to lock after typing would have nothing to observe.
        SetEdited(true);
    }
};

// The visits page's controls as the main window lays them out, with the desk module over them.
struct GridRig : TVisitsPageControls {
    // The order of these members matters, as they are destroyed from last to first: the desk goes
    // before the visitor API it was built on, and that before the server it calls. The page's
    // widgets belong to the base class and outlive them.
    CaptureServer service;
    // Guards the two replies below. The handler holds it while copying a reply, so a test must
    // hold it while changing one, either through Answer or with its own lock for updateReply.
    std::mutex mutex;
    std::string visitsReply = VisitsReply({});
    CannedReply updateReply = JsonReply(200, R"({"result":true})");
    TScriptedDialogs dialogs;
    // Declared after `dialogs` because it is constructed from it and must end before it.
    TScriptedDialogs::Scope scope{dialogs};
    std::unique_ptr<TDM_apiVisitor> api;
    std::unique_ptr<TTestDesk> desk;

    GridRig() : TVisitsPageControls(QDate(2024, 5, 6))
    {
        // Only the update path has a reply of its own; any other request gets the current list of
        // visits. The replies are read at the moment of the request, so a test can change them
        // between two refills.
        service.setHandler([this](const CapturedRequest& q) {
            std::lock_guard<std::mutex> lock(mutex);
            if (q.path() == "/visita/update")
                return updateReply;
            return JsonReply(200, visitsReply);
        });
        const DeploymentSettings dep = TestDeployment(QString::fromStdString(service.baseUrl()), QString());
        api = std::make_unique<TDM_apiVisitor>(dep.visitService, dep.httpOptions(QString()),
                                               [] { return QStringLiteral("SITE-1"); });
        // Something for the set-up to clear away: editorControls checks that this label is no
        // longer on the panel. The panel owns it, so nothing here keeps a pointer.
        new QLabel(QStringLiteral("design-time content"), r_visita);
        desk = Start();
    }

    // Also used a second time by widthsBackAfterRestart, so it takes `sg` and the panel as they
    // are now rather than as they were when the rig was built. The clock is set before the set-up,
    // so no status is judged by the real time.
    std::unique_ptr<TTestDesk> Start()
    {
        auto d = std::make_unique<TTestDesk>(*api);
        d->SetClock([] { return kNow; });
        d->Inicialitza(nullptr, sg, from, to, r_visita);
        return d;
    }

    // Takes effect with the next request; what the grid already shows stays until a refill.
    void Answer(std::string reply)
    {
        std::lock_guard<std::mutex> lock(mutex);
        visitsReply = std::move(reply);
    }

    // Refills the grid as the window's reload does; the failure's text, empty when none.
    QString Refill()
    {
        try {
            desk->Visites_Get();
        } catch (...) {
            // The text is fetched inside the catch block, where the exception is still the current
            // one. Turning it into a return value lets a test compare the whole message, and an
            // empty string stands for success.
            return CurrentErrorText();
        }
        return {};
    }

    // The bodies of the card updates in the order they arrived. A body that is not JSON makes the
    // parse throw, which fails the calling test.
    std::vector<Json> Updates() const
    {
        std::vector<Json> r;
        for (const CapturedRequest& q : service.requests())
            if (q.path() == "/visita/update")
                r.push_back(Json::parse(q.body));
        return r;
    }
    size_t VisitRequests() const
    {
        size_t n = 0;
        // Adds 1 for an exact match of the path and 0 otherwise. Comparing this count before and
        // after a call shows whether the desk asked the server at all, even if the grid looks
        // unchanged.
        for (const CapturedRequest& q : service.requests())
            n += q.path() == "/visites";
        return n;
    }
    QString Cell(int row, int column) const { return desk->Model()->Cell(row, column); }
};

// The status cell holds the picture's index as text, not a word or a colour. Looking the index up
// by name keeps the tests right if the order of the pictures changes.
QString Red() { return QString::number(TDM_Comuns::ImageIndexOf(QStringLiteral("Red-Circle"))); }
QString Green() { return QString::number(TDM_Comuns::ImageIndexOf(QStringLiteral("Green-Circle"))); }

} // namespace

class VisitGridTest : public QObject {
    Q_OBJECT

    IsolatedSettings* m_settings = nullptr;

private slots:
    void initTestCase()
    {
        // Done once, before any test, because the width tests read and write under
        // AppIdentity.RegistryFolder.
        SetAppIdentity(QStringLiteral("Duroraz"), QStringLiteral("Duroraz - Biostar2"), QStringLiteral("V.2.2.1"),
                       QStringLiteral(">> Duroraz Configuration >>"), true);
    }
    // Qt Test runs init and cleanup around each test function and, for failedRefill, around each
    // data row. The settings object is therefore replaced each time, and a width stored by one
    // test has its own settings object to go with.
    void init() { m_settings = new IsolatedSettings; }
    void cleanup()
    {
        delete m_settings;
        m_settings = nullptr;
    }

    // One refill over the five kinds of visit: the status of each, and the one card released.
    void refillStatusAndCardRelease()
    {
        GridRig rig;
        struct Case {
            const char* what;
            const char* in;
            const char* out;
            bool alive;
            const char* card;
            bool green;
            bool released;
        };
        // With the clock at noon, only the fourth case meets all conditions for a release: under
        // way, not alive and holding a card. The second differs from it just in being over, and
        // the third just in being alive, so each condition is tested apart.
        const Case cases[] = {
            {"over, alive", "2024-05-06 08:00:00", "2024-05-06 11:00:00", true, "901", false, false},
            {"over, not alive, holding a card", "2024-05-05 08:00:00", "2024-05-05 17:00:00", false, "902", false, false},
            {"ongoing, alive", "2024-05-06 09:30:00", "2024-05-06 17:00:00", true, "903", true, false},
            {"ongoing, not alive, holding a card", "2024-05-06 10:00:00", "2024-05-06 18:00:00", false, "904", false, true},
            {"future, not alive", "2024-05-07 08:00:00", "2024-05-07 17:00:00", false, "", false, false},
        };
        std::vector<Json> rows;
        int id = 1;
        // Ids run from 1 while the table is indexed from 0, so the released case at index 3 is
        // visit 4 in the update checked below.
        for (const Case& c : cases)
            rows.push_back(Visit(id++, c.in, c.out, c.alive, c.card));
        rig.Answer(VisitsReply(rows));
        QCOMPARE(rig.Refill(), QString());

        QCOMPARE(rig.desk->Rows().size(), qsizetype(5));
        for (int r = 0; r < 5; ++r) {
            const Case& c = cases[r];
            QVERIFY2(rig.Cell(r, VisitGrid::ColStatus) == (c.green ? Green() : Red()), c.what);
            // A release empties the card's id in the grid but leaves its name. Row 3 ends with no
            // id and still reads "(V) Anna Puig - 904".
            QVERIFY2(rig.Cell(r, VisitGrid::ColIdTargeta) == (c.released ? QString() : QString::fromLatin1(c.card)), c.what);
            QVERIFY2(rig.Cell(r, VisitGrid::ColNomTargeta) == QString::fromStdString(rows[size_t(r)]["nom_targeta"]),
                     c.what);
        }
        const auto updates = rig.Updates();
        // Exactly one update for five visits: a rule that released too eagerly would send more,
        // even if the cells looked right. The update carries an empty card id together with the
        // old name, matching what the grid now shows.
        QCOMPARE(updates.size(), size_t(1));
        QCOMPARE(updates[0]["id_visita"].get<int>(), 4);
        QCOMPARE(updates[0]["id_targeta"].get<std::string>(), std::string());
        QCOMPARE(updates[0]["nom_targeta"].get<std::string>(), std::string("(V) Anna Puig - 904"));
        // The release follows the reply's order: "/visites" first, then the update.
        QCOMPARE(rig.service.requests().back().path(), std::string("/visita/update"));
    }

    void firstRowSelectedAndLoaded()
    {
        GridRig rig;
        rig.window.show();
        // The first visit begins and ends on different days and at different times, so a swapped
        // date or time field cannot pass unnoticed. The second is there to show that the first row
        // is the one chosen.
        rig.Answer(VisitsReply({Visit(1, "2024-05-06 09:30:00", "2024-05-07 17:45:00", true, "905"),
                                Visit(2, "2024-05-06 10:00:00", "2024-05-06 18:00:00", true, "")}));
        QCOMPARE(rig.Refill(), QString());
        // The cell drops the seconds: "2024-05-06 09:30:00" from the reply is shown as "2024-05-06
        // 09:30".
        QCOMPARE(rig.Cell(0, VisitGrid::ColDataIn), QStringLiteral("2024-05-06 09:30"));
        QCOMPARE(rig.desk->SelectedRow(), 0);
        auto& d = *rig.desk;
        QCOMPARE(d.camp_data_in->date(), QDate(2024, 5, 6));
        QCOMPARE(d.camp_time_in->time(), QTime(9, 30));
        QCOMPARE(d.camp_data_out->date(), QDate(2024, 5, 7));
        QCOMPARE(d.camp_time_out->time(), QTime(17, 45));
        QCOMPARE(d.camp_nom_visitant->text(), QStringLiteral("Anna Puig"));
        QCOMPARE(d.camp_dni_visitant->text(), QStringLiteral("45872113G"));
        QCOMPARE(d.camp_empresa_visitant->text(), QStringLiteral("Acme"));
        QCOMPARE(d.camp_descripcio->text(), QStringLiteral("Audit 1"));
        QCOMPARE(d.camp_nom_visitat->text(), QStringLiteral("Reception"));
        // The field shows the name, while the id travels with it as a tag. Both must be loaded
        // together, or a field would show one person or card and stand for another.
        QCOMPARE(TDM_apiVisitorDesk::Tag(d.camp_nom_visitat), QStringLiteral("12"));
        QCOMPARE(d.camp_nom_targeta->text(), QStringLiteral("(V) Anna Puig - 905"));
        QCOMPARE(TDM_apiVisitorDesk::Tag(d.camp_nom_targeta), QStringLiteral("905"));
        QVERIFY(rig.r_visita->isEnabled());
        QVERIFY(d.ChangeHandlersAttached());
        // The handlers are attached by now, yet nothing was counted. Loading must therefore fill
        // the fields before it attaches them, or block them meanwhile; otherwise each refill would
        // mark the visit edited and lock the grid area.
        QCOMPARE(d.changes, 0);
        QVERIFY(!d.IsEdited());
    }

    // Red rows are shown read-only; green rows are editable without being edited; a row chosen with
    // the keyboard is loaded as a click loads it; a date that does not read keeps the previous one.
    void redAndGreenRows()
    {
        GridRig rig;
        rig.window.show();
        // Mouse clicks follow, and they need row positions from a window that is really laid out
        // on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        // The end of the third visit is the text "bad", which is no date. The row must still load
        // and stay editable, as the checks after the second key press show.
        rig.Answer(VisitsReply({Visit(1, "2024-05-06 09:30:00", "2024-05-06 17:00:00", true, "", "Green One"),
                                Visit(2, "2024-05-01 09:00:00", "2024-05-01 10:00:00", true, "", "Red Two"),
                                Visit(3, "2024-05-06 11:00:00", "bad", true, "", "Green Three")}));
        QCOMPARE(rig.Refill(), QString());
        auto& d = *rig.desk;

        const QRect red = rig.sg->visualRect(rig.desk->Model()->index(1, VisitGrid::ColNomVisitant));
        // visualRect gives coordinates within the viewport, so the click is sent there and not to
        // the table itself, whose origin lies above the header.
        QTest::mouseClick(rig.sg->viewport(), Qt::LeftButton, {}, red.center());
        QCOMPARE(d.camp_nom_visitant->text(), QStringLiteral("Red Two"));
        QCOMPARE(d.camp_data_in->date(), QDate(2024, 5, 1));
        QVERIFY(!rig.r_visita->isEnabled());
        // A red row has its fields filled but no handlers attached, so showing it cannot start an
        // edit.
        QVERIFY(!d.ChangeHandlersAttached());

        const QRect green = rig.sg->visualRect(rig.desk->Model()->index(0, VisitGrid::ColNomVisitant));
        QTest::mouseClick(rig.sg->viewport(), Qt::LeftButton, {}, green.center());
        QCOMPARE(d.camp_nom_visitant->text(), QStringLiteral("Green One"));
        QVERIFY(rig.r_visita->isEnabled());
        QVERIFY(d.ChangeHandlersAttached());
        QCOMPARE(d.changes, 0);
        QVERIFY(!d.IsEdited());
        // The end date has moved from the red row's 2024-05-01 to this row's own. It goes back to
        // 05-01 when the red row is passed again below, and that is the value the third row then
        // inherits.
        QCOMPARE(d.camp_data_out->date(), QDate(2024, 5, 6));

        // Two steps down with the keyboard: row 3, whose end does not read as a date or time.
        rig.sg->setFocus();
        QTest::keyClick(rig.sg, Qt::Key_Down);
        QCOMPARE(d.camp_nom_visitant->text(), QStringLiteral("Red Two"));
        QVERIFY(!rig.r_visita->isEnabled());
        QTest::keyClick(rig.sg, Qt::Key_Down);
        QCOMPARE(d.SelectedRow(), 2);
        QCOMPARE(d.camp_nom_visitant->text(), QStringLiteral("Green Three"));
        QCOMPARE(d.camp_time_in->time(), QTime(11, 0));
        QCOMPARE(d.camp_data_out->date(), QDate(2024, 5, 1)); // kept from the red row
        QVERIFY(rig.r_visita->isEnabled());
        QCOMPARE(d.changes, 0);

        // Once loaded, an edit counts.
        d.camp_descripcio->setText(QStringLiteral("changed"));
        // Setting the text from code raises the same change signal as typing would. The count
        // going from 0 to 1 proves that the handlers attached to the third row are live, and the
        // grid area locks in response.
        QCOMPARE(d.changes, 1);
        QVERIFY(!rig.r_visites->isEnabled());
    }

    void emptyReply()
    {
        GridRig rig;
        // A visit is loaded first, so that the emptiness checked later is the work of the second
        // refill and not the state the editor started in.
        rig.Answer(VisitsReply({Visit(1, "2024-05-06 09:30:00", "2024-05-06 17:00:00", true, "905")}));
        QCOMPARE(rig.Refill(), QString());
        QVERIFY(rig.r_visita->isEnabled());
        rig.Answer(VisitsReply({}));
        QCOMPARE(rig.Refill(), QString());
        auto& d = *rig.desk;
        QCOMPARE(d.Rows().size(), qsizetype(0));
        QCOMPARE(d.SelectedRow(), -1);
        // The loop takes plain pointers through data(), which gives the braced list a single
        // element type. A failure names the field that kept its text.
        for (QLineEdit* e : {d.camp_nom_visitant.data(), d.camp_dni_visitant.data(), d.camp_empresa_visitant.data(),
                             d.camp_descripcio.data(), d.camp_nom_visitat.data(), d.camp_nom_targeta.data()})
            QVERIFY2(e->text().isEmpty(), qPrintable(e->objectName()));
        // The tag is separate from the text, so clearing the field's text alone would leave the id
        // of card 905 behind it.
        QVERIFY(TDM_apiVisitorDesk::Tag(d.camp_nom_targeta).isEmpty());
        QVERIFY(!rig.r_visita->isEnabled());
        QVERIFY(!d.ChangeHandlersAttached());
    }

    // A failed refill: the full text, the rows built before the failure, nothing selected, the
    // editor emptied and disabled.
    void failedRefill_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("updateFails");
        QTest::addColumn<int>("rowsKept");
        QTest::addColumn<QString>("expected");
        // The start of the message shared by the three failures: each step that passes the error
        // on puts its own name in front, and the cause comes last. The rows below add just the
        // cause.
        const QString pre = QStringLiteral("ERROR POST-> apiVisitor.Visites:RefrescarSG:Visits->Error Message:");
        // Built complete and then robbed of one member, so the missing "data_out" is its only
        // fault. It stands third in the reply, after two good visits, and those two are the rows
        // that must remain.
        Json lacking = Visit(3, "2024-05-06 09:30:00", "2024-05-06 17:00:00", true, "");
        lacking.erase("data_out");
        const auto good = [](int id) { return Visit(id, "2024-05-06 09:30:00", "2024-05-06 17:00:00", true, ""); };
        QTest::newRow("a visit lacking a member")
            << QString::fromStdString(VisitsReply({good(1), good(2), lacking})) << false << 2
            << pre + QStringLiteral("Visit 3 of the reply has no \"data_out\"");
        QTest::newRow("no rows") << QStringLiteral(R"({"result":true})") << false << 0
                                 << pre + QStringLiteral("The reply of \"/visites\" has no \"rows\"");
        // The refused release belongs to the second of three visits. Two rows are kept: the row
        // whose release failed is already in the grid, while the third visit is not reached.
        QTest::newRow("a card release refused")
            << QString::fromStdString(
                   VisitsReply({good(1), Visit(2, "2024-05-06 09:30:00", "2024-05-06 17:00:00", false, "904"), good(3)}))
            << true << 2 << pre + QStringLiteral("ERROR POST-> apiVisitor.Visita_Update:NOK: card locked");
    }
    void failedRefill()
    {
        QFETCH(QString, reply);
        QFETCH(bool, updateFails);
        QFETCH(int, rowsKept);
        QFETCH(QString, expected);
        GridRig rig;
        // A good refill with visit 7 comes first. The later check that the first row is visit 1
        // then proves that the old rows were replaced, and the disabled editor proves that a
        // loaded one was shut.
        rig.Answer(VisitsReply({Visit(7, "2024-05-06 09:30:00", "2024-05-06 17:00:00", true, "")}));
        QCOMPARE(rig.Refill(), QString());
        QVERIFY(rig.r_visita->isEnabled());

        // The refusal arrives with HTTP status 200 and "result": false, so it has to be recognised
        // from the body and not from the status code.
        if (updateFails) {
            std::lock_guard<std::mutex> lock(rig.mutex);
            rig.updateReply = JsonReply(200, R"({"result":false,"status":"NOK","message":"card locked"})");
        }
        rig.Answer(reply.toStdString());
        QCOMPARE(rig.Refill(), expected);
        QCOMPARE(rig.desk->Rows().size(), qsizetype(rowsKept));
        if (rowsKept > 0)
            QCOMPARE(rig.Cell(0, VisitGrid::ColIdVisita), QStringLiteral("1"));
        // Rows may be on show after a failure, but none is chosen. The emptied and disabled editor
        // goes with that: it must not offer a visit from a list that is incomplete.
        QCOMPARE(rig.desk->SelectedRow(), -1);
        QVERIFY(rig.desk->camp_nom_visitant->text().isEmpty());
        QVERIFY(rig.desk->camp_descripcio->text().isEmpty());
        QVERIFY(!rig.r_visita->isEnabled());
        QVERIFY(!rig.desk->ChangeHandlersAttached());
    }

    // Widths the user set are back after a restart; never-stored and unreadable ones take the default.
    void widthsBackAfterRestart()
    {
        GridRig rig;
        QCOMPARE(rig.sg->columnWidth(VisitGrid::ColNomVisitant), 150);
        QCOMPARE(rig.sg->columnWidth(VisitGrid::ColNomVisitat), 100);
        // the card column's default fits a bound card's name (DeskReceptionTest checks the fit)
        const int cardDefault = rig.sg->columnWidth(VisitGrid::ColNomTargeta);
        QVERIFY(cardDefault > 100);
        for (int c : {VisitGrid::ColIdVisita, VisitGrid::ColIdVisitant, VisitGrid::ColIdVisitat, VisitGrid::ColIdTargeta})
            QVERIFY(rig.sg->isColumnHidden(c));
        rig.sg->setColumnWidth(VisitGrid::ColNomVisitant, 212);
        // Moves the column on screen without changing its logical number. The width must still be
        // stored under the column's own name and come back to the same column, wherever the user
        // has dragged it.
        rig.sg->horizontalHeader()->moveSection(VisitGrid::ColNomVisitant, VisitGrid::ColDescripcio);
        rig.desk->Finalitza();
        QCOMPARE(TAPIRegistry::GetInteger(AppIdentity.RegistryFolder, QStringLiteral("visita.sg.width.nom_visitant")), 212);
        // Written after Finalitza, which stores the widths and would otherwise overwrite them. One
        // value is text where a number belongs and the other is a zero, and both must lead back to
        // the default instead of a broken or invisible column.
        TAPIRegistry::SetString(AppIdentity.RegistryFolder, QStringLiteral("visita.sg.width.descripcio"),
                                QStringLiteral("wide"));
        TAPIRegistry::SetInteger(AppIdentity.RegistryFolder, QStringLiteral("visita.sg.width.nom_targeta"), 0);

        // The old desk goes before the new table is made. `rig.sg` must be redirected before
        // Start, which hands that pointer to the new desk; the panel owns the table. A fresh table
        // has Qt's own widths, so 212 can only come from the settings.
        rig.desk.reset();
        auto* sg = new QTableView(rig.r_visites);
        rig.sg = sg;
        rig.desk = rig.Start();
        QCOMPARE(sg->columnWidth(VisitGrid::ColNomVisitant), 212);
        // The unreadable text gives the description column its default of 150, and the zero gives
        // the card column the width measured before the restart.
        QCOMPARE(sg->columnWidth(VisitGrid::ColDescripcio), 150);
        QCOMPARE(sg->columnWidth(VisitGrid::ColNomTargeta), cardDefault);
    }

    // While a visit is edited, the window's reloads leave the grid and the edit alone; and an
    // editor that a refill disables never leaves the grid area locked.
    void editedVisitIsNotLockedOut()
    {
        GridRig rig;
        rig.Answer(VisitsReply({Visit(1, "2024-05-06 09:30:00", "2024-05-06 17:00:00", true, "")}));
        QCOMPARE(rig.Refill(), QString());
        auto& d = *rig.desk;
        d.camp_descripcio->setText(QStringLiteral("typed, not saved"));
        QVERIFY(d.IsEdited());
        QVERIFY(!rig.r_visites->isEnabled());
        QCOMPARE(d.camp_titol->palette().color(QPalette::WindowText), QColor::fromRgba(0xFFFF0000));

        // The waiting reply holds a visit that is over. Loading it would make the first row red
        // and disable the editor while text is unsaved, which is the lock-up this test guards
        // against.
        rig.Answer(VisitsReply({Visit(2, "2024-05-01 09:00:00", "2024-05-01 10:00:00", true, "")}));
        const size_t before = rig.VisitRequests();
        // The window's reload is compared by number of requests: while a visit is edited it must
        // not even ask the server. Refill, used further down, calls Visites_Get directly and does
        // not hold back.
        d.Visites_GetFromWindow();
        QCOMPARE(rig.VisitRequests(), before);
        QCOMPARE(d.camp_descripcio->text(), QStringLiteral("typed, not saved"));
        QVERIFY(rig.r_visita->isEnabled());

        // A refill that happens all the same (red first row, then an empty grid) ends the edit.
        QCOMPARE(rig.Refill(), QString());
        QVERIFY(!rig.r_visita->isEnabled());
        // The edit has to end together with the disabling of the editor. If the edited state
        // stayed, both the grid area and the editor would be disabled, and the user could neither
        // save, undo nor choose another visit.
        QVERIFY(!d.IsEdited());
        QVERIFY(rig.r_visites->isEnabled());
        QCOMPARE(d.camp_titol->palette().color(QPalette::WindowText), QColor::fromRgba(0xFF000000));

        // The same for an empty list, with the edit state set by hand because the red row's editor
        // is disabled and has no handlers attached.
        d.SetEdited(true);
        rig.Answer(VisitsReply({}));
        QCOMPARE(rig.Refill(), QString());
        QVERIFY(rig.r_visites->isEnabled());
    }

    // The main window's form as the receptionist and a screen reader meet it before the start-up's
    // remote steps: its pages, what is shown and enabled, the labels of the period and search
    // fields, the names of the picture buttons, and Tab across the visits page. Every failed
    // check is listed by what it checks.
    void mainWindowControls()
    {
        TScriptedDialogs dialogs;
        TScriptedDialogs::Scope scope(dialogs);
        // Built with no modules and without CompleteStartup, so what is checked is the bare form
        // before any service is involved.
        TFMain w(TFMainModules{});
        QStringList failed;
        // Collects failures and carries on, so one run reports everything that is wrong with the
        // form. The single QVERIFY2 at the end turns the list into the test's result.
        const auto check = [&failed](bool ok, const QString& what) {
            if (!ok)
                failed << what;
        };
        check(w.objectName() == QStringLiteral("FMain"), QStringLiteral("the window is FMain"));
        // The count is tested first and && stops there if it is wrong, so the pages are compared
        // only when there are three.
        check(w.TC->count() == 3 && w.TC->widget(0) == w.TI_config && w.TC->widget(1) == w.TI_aplicacio &&
                  w.TC->widget(2) == w.TI_visites,
              QStringLiteral("the pages: configuration, settings, visits"));
        check(w.TC->tabBar()->isHidden(), QStringLiteral("the page tabs hidden"));
        check(w.TC->focusPolicy() == Qt::NoFocus, QStringLiteral("the page control takes no focus"));
        check(w.TC->currentWidget() == w.TI_config, QStringLiteral("the configuration page first"));
        check(!w.TC->isEnabled(), QStringLiteral("the pages take no input before the login"));
        check(w.FAppBottomPanel->isHidden(), QStringLiteral("the bottom bar hidden before the login"));
        check(w.FAppConfig->parentWidget() == w.TI_config, QStringLiteral("the configuration frame on its page"));
        check(w.L_aplicacio_header->text() == QStringLiteral("VISITOR CONFIGURATION"),
              QStringLiteral("the settings page's header"));
        check(w.r_visita->parentWidget() == w.TI_visites && w.sg_visites->parentWidget() == w.r_visites,
              QStringLiteral("the grid and the editor panel on the visits page"));

        struct Labelled {
            QLabel* label;
            QWidget* field;
            const char* text;
            const char* announced;
        };
        // The text and the announced name differ for the search label: the ampersand marks the
        // shortcut letter and must not reach a screen reader, so "&Search" is announced as
        // "Search".
        for (const Labelled& l : {Labelled{w.l_periode_from, w.de_periode_from, "From", "From"},
                                  Labelled{w.l_search_visita, w.ed_search_visita, "&Search", "Search"}}) {
            const QString name = l.field->objectName();
            check(l.label->buddy() == l.field, name + QStringLiteral(": is its label's buddy"));
            check(l.label->text() == QLatin1String(l.text), name + QStringLiteral(": label reads ") + l.text);
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(l.field);
            // The interface is tested for null before its name is read, so a control without one
            // is listed as a failed check and does not crash the test.
            check(a && a->text(QAccessible::Name) == QLatin1String(l.announced),
                  name + QStringLiteral(": announced as ") + l.announced);
        }
        struct Named {
            QWidget* control;
            const char* name;
        };
        for (const Named& n :
             {Named{w.de_periode_to, "Last day of the period"}, Named{w.Btn_periode_to_clear, "Empty the last day"},
              Named{w.sb_refresh_visita, "Reload the visits"}}) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(n.control);
            check(a && a->text(QAccessible::Name) == QLatin1String(n.name),
                  n.control->objectName() + QStringLiteral(": announced as ") + n.name);
            check(!n.control->toolTip().isEmpty(), n.control->objectName() + QStringLiteral(": has a tooltip"));
        }
        check(!w.sb_refresh_visita->icon().isNull(), QStringLiteral("the reload button has its picture"));
        check(!w.ed_search_visita->placeholderText().isEmpty(), QStringLiteral("the search box says what it searches"));
        for (QWidget* c : std::initializer_list<QWidget*>{w.ed_search_visita, w.Btn_CheckOut, w.Btn_PrintPass, w.Btn_OnSite})
            check(!c->accessibleDescription().isEmpty() && c->accessibleDescription() == c->toolTip(),
                  c->objectName() + QStringLiteral(": describes itself as its tooltip does"));

        // Every control of the visits page shown; all enabled but "empty the last day", which
        // has nothing to empty until the period has an end.
        const QList<QWidget*> bar = {w.de_periode_from,   w.de_periode_to,     w.Btn_Add,          w.Btn_Delete,
                                     w.sb_refresh_visita, w.Btn_LlistatVistes, w.ed_search_visita, w.Btn_CheckOut,
                                     w.Btn_PrintPass,     w.Btn_OnSite,        w.sg_visites};
        for (QWidget* c : bar) {
            // Both questions are asked relative to the page. The window has not been shown and its
            // pages are disabled until the login, so plain isVisible and isEnabled would be false
            // for each control and say nothing about the control's own state.
            check(c->isVisibleTo(w.TI_visites), c->objectName() + QStringLiteral(": shown on the visits page"));
            check(c->isEnabledTo(w.TI_visites), c->objectName() + QStringLiteral(": enabled"));
        }
        check(w.Btn_periode_to_clear->isVisibleTo(w.TI_visites), QStringLiteral("empty-the-last-day shown"));
        check(!w.Btn_periode_to_clear->isEnabledTo(w.TI_visites), QStringLiteral("empty-the-last-day disabled with no end"));
        // Giving the period an end is what must enable the button: it was disabled just above,
        // with no end set.
        w.de_periode_to->SetDate(QDate(2024, 5, 6));
        check(w.Btn_periode_to_clear->isEnabledTo(w.TI_visites), QStringLiteral("empty-the-last-day enabled with an end"));
        check(w.de_periode_from->date() == QDate::currentDate(), QStringLiteral("the period starts today"));
        check(w.sg_visites->selectionBehavior() == QAbstractItemView::SelectRows &&
                  w.sg_visites->selectionMode() == QAbstractItemView::SingleSelection,
              QStringLiteral("the grid selects one whole visit"));
        check(w.sg_visites->verticalHeader()->isHidden(), QStringLiteral("the grid has no row numbers"));
        check(w.sg_visites->horizontalHeader()->sectionsMovable(), QStringLiteral("the grid's columns can be moved"));

        // Tab crosses the page in reading order: the period bar, the search row, the grid.
        const QStringList expected = {"de_periode_from", "de_periode_to",     "Btn_periode_to_clear", "Btn_Add",
                                      "Btn_Delete",      "sb_refresh_visita", "Btn_LlistatVistes",    "ed_search_visita",
                                      "Btn_CheckOut",    "Btn_PrintPass",     "Btn_OnSite",           "sg_visites"};
        QStringList chain;
        QWidget* c = w.de_periode_from;
        // The focus chain is a ring through the whole window, so the walk is bounded by 400 steps
        // and by the length of the expected list. Widgets off the page, those Tab skips and those
        // that pass their focus to another are left out.
        for (int i = 0; i < 400 && c && chain.size() < expected.size(); ++i, c = c->nextInFocusChain())
            if ((c->focusPolicy() & Qt::TabFocus) && !c->focusProxy() && w.TI_visites->isAncestorOf(c))
                chain << c->objectName();
        check(chain == expected, QStringLiteral("Tab order of the visits page: ") + chain.join(QLatin1Char(' ')));
        QVERIFY2(failed.isEmpty(), qPrintable(failed.join(QStringLiteral("; "))));
    }

    // The whole window: the calls the desk module fills, the visits page's arrival, and the lock-up
    // case through the bottom panel's way back to the page.
    void mainWindowWiring()
    {
        CaptureServer visits, app, acs;
        std::mutex mutex;
        std::string reply = VisitsReply({Visit(1, "2024-05-06 09:30:00", "2024-05-06 17:00:00", true, "")});
        // The handler reads `reply` on each request and ignores the path, so changing the variable
        // later changes what the next reload would receive. Both sides take the lock.
        visits.setHandler([&](const CapturedRequest&) {
            std::lock_guard<std::mutex> lock(mutex);
            return JsonReply(200, reply);
        });
        app.setDefault(JsonReply(200, R"({"result":true,"rows":[{"actualitzacio":""}]})"));
        acs.setDefault(JsonReply(401, R"({"Response":{"code":"11","message":"Login failed"}})"));
        // The same text as the version in the application's identity, so the stored and the
        // running version agree when the window starts up.
        TAPIRegistry::SetString(AppIdentity.RegistryFolder, QStringLiteral("version"), QStringLiteral("V.2.2.1"));
        const DeploymentSettings dep =
            TestDeployment(QString::fromStdString(visits.baseUrl()), QString::fromStdString(app.baseUrl()));
        TScriptedDialogs dialogs;
        TScriptedDialogs::Scope scope(dialogs);
        TDM_Comuns comuns;
        TDM_apiDravonKeepAlive keepAlive(dep.appService, dep.httpOptions(QString()));
        TDM_apiVisitor visitor(dep.visitService, dep.httpOptions(QString()), comuns);
        // The test's own desk is used because its Visit_Change marks the visit edited, which the
        // second half of this test relies on. It is declared before the window and so outlives it,
        // as the window's calls lead into it.
        TTestDesk desk(visitor);
        desk.SetClock([] { return kNow; });
        TFMainCalls calls;
        // The calls must be filled before they are moved into the window; afterwards `calls` is no
        // longer the copy the window uses.
        FillVisitCalls(calls, desk);
        TFMainModules m{&comuns, &keepAlive, &visitor, &dep};
        auto w = std::make_unique<TFMain>(m, std::move(calls));
        w->CompleteStartup();

        // The editor's field is found on the window's panel, which shows that the start-up reached
        // the desk's set-up through the filled calls.
        QVERIFY(w->r_visita->findChild<QLineEdit*>(QStringLiteral("camp_nom_visitant")));
        QVERIFY(w->TC->currentWidget() == w->TI_config); // no connection: no visits asked for
        w->VisualitzaVisitor();
        QCOMPARE(desk.Rows().size(), qsizetype(1));
        QCOMPARE(desk.camp_descripcio->text(), QStringLiteral("Audit 1"));

        // The period bar's controls have names a screen reader can announce.
        for (QWidget* c : std::initializer_list<QWidget*>{w->de_periode_from, w->de_periode_to, w->sb_refresh_visita,
                                                          w->Btn_Add, w->Btn_Delete, w->Btn_LlistatVistes}) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
            QVERIFY2(a && !a->text(QAccessible::Name).isEmpty(), qPrintable(c->objectName()));
        }
        QCOMPARE(QAccessible::queryAccessibleInterface(w->de_periode_from)->text(QAccessible::Name), QStringLiteral("From"));

        // Tab leaves the grid for the editor's first field, also with the bottom bar shown, as after
        // a login: the editor is made after the bar, so only its tab order keeps the bar out.
        w->show();
        // Keyboard focus belongs to the active window, so without this wait the Tab key below
        // could be sent before the grid can hold the focus.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->FAppBottomPanel->show();
        w->sg_visites->setFocus();
        QTest::keyClick(w->sg_visites, Qt::Key_Tab);
        // The cast gives both sides the same pointer type, which QCOMPARE requires.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(desk.camp_empresa_visitant));

        // Edited, the receptionist goes to the settings page and back; the first row of the new
        // reply would be red, and the edit would be locked.
        desk.camp_descripcio->setText(QStringLiteral("typed"));
        QVERIFY(!w->r_visites->isEnabled());
        {
            std::lock_guard<std::mutex> lock(mutex);
            reply = VisitsReply({Visit(2, "2024-05-01 09:00:00", "2024-05-01 10:00:00", true, "")});
        }
        w->AccesConfig();
        w->VisualitzaVisitor();
        QVERIFY(w->TC->currentWidget() == w->TI_visites);
        // The text typed before leaving is still there and the editor is enabled, so coming back
        // to the page did not load the new reply. A reload would have shown visit 2, which ended
        // on 2024-05-01, read-only.
        QCOMPARE(desk.camp_descripcio->text(), QStringLiteral("typed"));
        QVERIFY(w->r_visita->isEnabled());
        QVERIFY(dialogs.messages.isEmpty());

        // "Visit Report" opens the report dialog through the seam.
        QTest::mouseClick(w->Btn_LlistatVistes, Qt::LeftButton);
        QVERIFY(dialogs.dialogs.isEmpty()); // the grid area (with the button) is disabled while edited
        // The same click is made twice, with just the edit state changed between them. The dialog
        // appears only the second time, so the locked grid area is what stopped the first click
        // and not a missing connection.
        desk.SetEdited(false);
        QTest::mouseClick(w->Btn_LlistatVistes, Qt::LeftButton);
        QCOMPARE(dialogs.dialogs, QStringList{QStringLiteral("FLlistatVisites")});

        // Closing stores the widths.
        w->sg_visites->setColumnWidth(VisitGrid::ColDescripcio, 177);
        w->close();
        QCOMPARE(TAPIRegistry::GetInteger(AppIdentity.RegistryFolder, QStringLiteral("visita.sg.width.descripcio")), 177);
    }

    // The editor's controls as a receptionist and a screen reader meet them: found by name, each
    // field named by its label, none covering another, Tab through them in reading order, and
    // usable once a visit is loaded. Every failed check is listed by what it checks.
    void editorControls()
    {
        GridRig rig;
        auto& d = *rig.desk;
        QStringList failed;
        const auto check = [&failed](bool ok, const QString& what) {
            if (!ok)
                failed << what;
        };
        struct Field {
            const char* name;
            const char* label; // nullptr: the field has no label and names itself
            const char* ownName;
        };
        // The two time fields have no label because each sits with a date that has one; they carry
        // an accessible name instead. For each entry exactly one of the two texts is set, and the
        // loop below chooses its checks by that.
        const Field fields[] = {
            {"camp_empresa_visitant", "Company", nullptr}, {"camp_nom_visitant", "Name", nullptr},
            {"camp_dni_visitant", "D.N.I.", nullptr},      {"camp_descripcio", "Description", nullptr},
            {"camp_nom_visitat", "Visit to", nullptr},     {"camp_nom_targeta", "Visit Card", nullptr},
            {"camp_data_in", "Date In", nullptr},          {"camp_time_in", nullptr, "Time In"},
            {"camp_data_out", "Date Out", nullptr},        {"camp_time_out", nullptr, "Time Out"},
        };
        // Limited to direct children, where the rig placed its leftover label.
        const QList<QLabel*> direct = rig.r_visita->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        check(std::none_of(direct.begin(), direct.end(),
                           [](QLabel* l) { return l->text() == QStringLiteral("design-time content"); }),
              QStringLiteral("what the panel held before is gone"));
        QList<QWidget*> placed;
        for (const Field& f : fields) {
            const QString name = QLatin1String(f.name);
            auto* w = rig.r_visita->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
            if (!w) {
                // A missing field is recorded and skipped, because the remaining checks would use
                // a null pointer.
                failed << name + QStringLiteral(": not on the editor panel");
                continue;
            }
            check(w->isVisibleTo(rig.r_visita), name + QStringLiteral(": shown on the panel"));
            check(w->isEnabledTo(rig.r_visita), name + QStringLiteral(": enabled within the panel"));
            // Each field is compared with those placed before it, so each pair is tested once and
            // no field is compared with itself. The geometries are comparable because the fields
            // share the panel as their parent.
            for (QWidget* other : std::as_const(placed))
                check(!w->geometry().intersects(other->geometry()),
                      name + QStringLiteral(": clear of ") + other->objectName());
            placed << w;
            auto* l = rig.r_visita->findChild<QLabel*>(QStringLiteral("L_") + name);
            if (f.label) {
                if (!l) {
                    failed << name + QStringLiteral(": has its label");
                } else {
                    check(l->buddy() == w, name + QStringLiteral(": is its label's buddy"));
                    check(l->text() == QLatin1String(f.label), name + QStringLiteral(": label reads ") + f.label);
                    check(l->isVisibleTo(rig.r_visita), name + QStringLiteral(": label shown"));
                    // Above means that the label's last pixel row lies before the field's first,
                    // and both start at the same x.
                    check(l->geometry().bottom() < w->y() && l->x() == w->x(),
                          name + QStringLiteral(": label right above the field"));
                }
            } else {
                check(!l, name + QStringLiteral(": no label of its own"));
                check(w->accessibleName() == QLatin1String(f.ownName), name + QStringLiteral(": names itself ") + f.ownName);
            }
            // What a screen reader announces: the label's text, or the field's own name.
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            const QString expected = QLatin1String(f.label ? f.label : f.ownName);
            check(a && a->text(QAccessible::Name) == expected, name + QStringLiteral(": announced as ") + expected);
        }

        // The search and clear buttons sit inside their fields, each with a name of its own.
        const QList<QToolButton*> tools = rig.r_visita->findChildren<QToolButton*>();
        // Company, name, D.N.I., person visited and card have one search button each, and the card
        // has a clear button besides: 5 + 1 = 6.
        check(tools.size() == 6, QStringLiteral("six search and clear buttons, found %1").arg(tools.size()));
        for (QToolButton* b : tools) {
            const QString name = b->objectName();
            check(!b->accessibleName().isEmpty(), name + QStringLiteral(": has an accessible name"));
            check(b->toolTip() == b->accessibleName(), name + QStringLiteral(": tooltip says what its name says"));
            auto* edit = qobject_cast<QLineEdit*>(b->parentWidget());
            // A button's geometry is given in its parent's coordinates, so it is compared with the
            // field's rect(), which starts at 0,0, and not with the field's position on the panel.
            check(edit && edit->rect().contains(b->geometry()), name + QStringLiteral(": inside its field"));
            check(b->isVisibleTo(rig.r_visita) && b->isEnabledTo(rig.r_visita),
                  name + QStringLiteral(": shown and enabled"));
        }
        // The pointers are tested before their geometries are read. Overlapping buttons would let
        // a click meant for choosing a card clear it.
        check(d.btn_nom_targeta && d.btn_nom_targeta_clear &&
                  !d.btn_nom_targeta->geometry().intersects(d.btn_nom_targeta_clear->geometry()),
              QStringLiteral("the card's two buttons side by side"));

        check(d.camp_titol->text() == QStringLiteral("VISIT"), QStringLiteral("the title reads VISIT"));
        check(d.camp_titol->font().bold() && d.camp_titol->font().underline(),
              QStringLiteral("the title bold and underlined"));
        check(d.camp_titol->width() == rig.r_visita->width() - 6, QStringLiteral("the title as wide as the panel"));
        check(d.camp_nom_targeta->isReadOnly(), QStringLiteral("the card is chosen, not typed"));
        check(d.camp_data_in->displayFormat() == QStringLiteral("yyyy-MM-dd") &&
                  d.camp_data_out->displayFormat() == QStringLiteral("yyyy-MM-dd"),
              QStringLiteral("dates shown as yyyy-MM-dd"));
        check(d.camp_time_in->displayFormat() == QStringLiteral("HH:mm") &&
                  d.camp_time_out->displayFormat() == QStringLiteral("HH:mm"),
              QStringLiteral("times shown as HH:mm"));
        check(d.btn_update->text() == QStringLiteral("Update"), QStringLiteral("Update reads Update"));
        check(d.btn_undo->text() == QStringLiteral("Undo"), QStringLiteral("Undo reads Undo"));
        check(!d.btn_update->icon().isNull() && !d.btn_undo->icon().isNull(),
              QStringLiteral("Update and Undo have pictures"));
        check(d.btn_undo->x() > d.btn_update->geometry().right() && d.btn_undo->y() == d.btn_update->y(),
              QStringLiteral("Undo right of Update"));
        for (QWidget* w : placed)
            check(!w->geometry().intersects(d.btn_update->geometry()) && !w->geometry().intersects(d.btn_undo->geometry()),
                  w->objectName() + QStringLiteral(": clear of Update and Undo"));

        // Tab goes from the grid into the first field, then through the fields in reading order,
        // each search button after its field.
        const QStringList expected = {"camp_empresa_visitant", "btn_empresa_visitant", "camp_nom_visitant",
                                      "btn_nom_visitant",      "camp_dni_visitant",    "btn_dni_visitant",
                                      "camp_descripcio",       "camp_nom_visitat",     "btn_nom_visitat",
                                      "camp_nom_targeta",      "btn_nom_targeta",      "btn_nom_targeta_clear",
                                      "camp_data_in",          "camp_time_in",         "camp_data_out",
                                      "camp_time_out",         "btn_update",           "btn_undo"};
        QStringList chain;
        QWidget* w = rig.sg->nextInFocusChain();
        // Starts after the grid and ends on coming back to it, on reaching the expected length or
        // after 200 steps, so a broken order cannot loop for ever. Stopping at the expected length
        // also means that controls further on are not judged.
        for (int i = 0; i < 200 && w && w != rig.sg && chain.size() < expected.size(); ++i, w = w->nextInFocusChain())
            if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()) // a date edit's line edit: the edit
                chain << w->objectName();
        check(chain == expected, QStringLiteral("Tab order after the grid: ") + chain.join(QLatin1Char(' ')));

        // Nothing to edit before a visit is chosen; all of it once one is.
        check(!rig.r_visita->isEnabled(), QStringLiteral("the editor disabled with no visit"));
        rig.Answer(VisitsReply({Visit(1, "2024-05-06 09:30:00", "2024-05-06 17:00:00", true, "")}));
        check(rig.Refill().isEmpty(), QStringLiteral("the visits load"));
        check(rig.r_visita->isEnabled(), QStringLiteral("the editor enabled with a visit loaded"));
        // Here plain isEnabled is right, as it counts the ancestors too: it is true only if the
        // control and the panel around it are both enabled. The search goes through nested
        // children, so the buttons inside the fields are included.
        for (QWidget* c : rig.r_visita->findChildren<QWidget*>())
            check(c->isEnabled(), c->objectName() + QStringLiteral(": enabled with a visit loaded"));
        QVERIFY2(failed.isEmpty(), qPrintable(failed.join(QStringLiteral("; "))));

        // The grid's popup menu: both items present.
        QCOMPARE(d.pupMnu_Visita_Add->text(), QStringLiteral("Add Visit"));
        QCOMPARE(d.pupMnu_Visita_Delete->text(), QStringLiteral("Delete Visit"));
        QVERIFY(d.pupMnu_Visita_Add->isEnabled() && d.pupMnu_Visita_Delete->isEnabled());
        QCOMPARE(rig.sg->contextMenuPolicy(), Qt::CustomContextMenu);

        // Headers and the status column's meaning for a screen reader.
        QCOMPARE(d.Model()->headerData(VisitGrid::ColNomVisitant, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("Name"));
        rig.Answer(VisitsReply({Visit(1, "2024-05-06 09:30:00", "2024-05-06 17:00:00", true, "")}));
        QCOMPARE(rig.Refill(), QString());
        // The status is displayed as a picture, which a screen reader cannot read out, so the
        // model must supply words for it. The test asks only that there are some, not which.
        QVERIFY(!d.Model()->data(d.Model()->index(0, VisitGrid::ColStatus), Qt::AccessibleTextRole).toString().isEmpty());
    }

    void setUpFailure()
    {
        GridRig rig;
        // A second desk on the same panel and API, used because the rig's own is already set up.
        // It is given no grid, which makes the set-up fail.
        TTestDesk desk(*rig.api);
        QString failure;
        try {
            desk.Inicialitza(nullptr, nullptr, rig.from, rig.to, rig.r_visita);
        } catch (...) {
            failure = CurrentErrorText();
        }
        QVERIFY2(failure.startsWith(QStringLiteral("InitialitzaSG -> Error Message:")), qPrintable(failure));
        // Longer than the prefix, so a reason must follow it; the wording of the reason is left
        // open.
        QVERIFY(failure.size() > int(qstrlen("InitialitzaSG -> Error Message:")));
    }

    // The period's end: any real date chosen stays a date, 2000-01-01 included.
    void endDateIsNeverADateInDisguise()
    {
        GridRig rig;
        QVERIFY(rig.to->IsEmpty());
        // This is the date edit's own setter and not SetDate, so the date arrives as an ordinary
        // change of the field's value. It must be enough by itself to end the empty state.
        rig.to->setDate(QDate(2000, 1, 1));
        QVERIFY(!rig.to->IsEmpty());
        QCOMPARE(rig.to->Date(), std::optional<QDate>(QDate(2000, 1, 1)));
        rig.desk->Visites_Get();
        const Json body = Json::parse(rig.service.last().body);
        // The period includes its last day: the request carries that day's final second, 23:59:59,
        // so visits later on 2000-01-01 are still asked for.
        QCOMPARE(body["data_out"].get<std::string>(), std::string("2000-01-01T23:59:59.000Z"));
        rig.to->SetEmpty();
        QVERIFY(rig.to->IsEmpty());
        // Once emptied, the field yields no date at all. The 2000-01-01 chosen before must not
        // come back as the end of the period.
        QVERIFY(!rig.to->Date());
    }
};

// The tests build real widgets, so they need the full application object that this macro creates,
// unlike the model's tests, which run without a GUI.
QTEST_MAIN(VisitGridTest)
#include "VisitGridTest.moc"
