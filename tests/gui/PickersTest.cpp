// Widget tests of the pickers, offscreen: the user and visit-card picker against biostar2-sim and
// the reference visit service, the company and visitor picker and its input box against the
// visit service, the user-group tree against the simulator (and a capture server where a tree
// the simulator cannot hold is needed). Each dialog is worked by a scripted dialog seam.

#include "DeskTestSupport.h"
#include "ServersRig.h"
#include "vsvc_ServerProcess.h"

#include "CaptureServer.h"
#include "acs_api/Acs_API.h"
#include "app/Main.h"
#include "app/MainCalls.h"
#include "config/Crypt.h"
#include "pickers/InputBoxFields.h"
#include "pickers/UserGroupsLBI.h"
#include "pickers/UserSelect.h"
#include "pickers/VisitantSelect.h"
#include "platform/APIRegistry.h"
#include "platform/AppError.h"
#include "platform/AppIdentity.h"
#include "platform/Comuns.h"
#include "platform/ScriptedDialogs.h"
#include "services/apiDravonKeepAlive.h"
#include "services/apiVisitor.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>

namespace {

// The servers are started with these values and the clients log in with the same ones, so both
// ends read the constants. The settings-page test hands them to the main window once more.
const QString kSimPassword = QStringLiteral("Sim-pass-42");
const QString kServicePassword = QStringLiteral("5f01a3245ba460ff57d8a8b19438d0dcccd415b9135c1914a862b14c2d8950ad");
// Together with the application name this is the key under which a variable such as "userGroup_"
// is stored. Reading back with another pair would not find it.
const QString kLicense = QStringLiteral("SITE-1");
const QString kApp = QStringLiteral("Duroraz");
// The visit service lives under this path of the reference server, while the application service
// is reached at the bare address.
const QString kBase = QStringLiteral("/api_services/acs_visitor/src/public");

// A cell without an item gives an empty string and is not skipped, so the position in the list is
// still the row number. RowOf depends on that.
QStringList Column(const QTableWidget* sg, int column)
{
    QStringList cells;
    for (int r = 0; r < sg->rowCount(); ++r)
        cells << (sg->item(r, column) ? sg->item(r, column)->text() : QString());
    return cells;
}

// With DURORAZ_SCREENSHOT_DIR set (a documentation run, not a check), saves the widget's picture.
void Shot(QWidget& w, const char* name)
{
    // In an ordinary run the function leaves here, before the widget is shown, so the tests see
    // the same state with and without pictures taken.
    const QString dir = qEnvironmentVariable("DURORAZ_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    w.show();
    // Gives the shown widget time to be laid out and painted before it is grabbed.
    QTest::qWait(100);
    w.grab().save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    w.hide();
}

// Finds the first cell whose whole text matches, and gives -1 when there is none.
int RowOf(const QTableWidget* sg, int column, const QString& text) { return int(Column(sg, column).indexOf(text)); }

// The access-control client logged in to the simulator, and the two service clients of the
// reference visit service, with the settings store in a temporary folder.
struct Rig : TServersRig {
    Rig() : TServersRig(kSimPassword, kServicePassword, kLicense) {}

    // Changes a user directly at the simulator, past the pickers, to set up a card in a given
    // state. A refusal is recorded as a failure, but QVERIFY leaves just this helper and the test
    // goes on.
    void PutUser(const QString& id, const std::string& body)
    {
        TResponse r;
        api.putUser(r, id, QString::fromStdString(body));
        QVERIFY2(r.ok, qPrintable(r.message));
    }
    // The pointers are borrowed from the rig, which therefore has to outlive the picker. A test
    // can exchange one of them in the returned copy and leave the rig as it is.
    TFUserSelect::TCardSources Sources()
    {
        TFUserSelect::TCardSources s;
        s.gAPI = &api;
        s.keepAlive = keepAlive.get();
        s.visitor = visitor.get();
        s.now = [] { return QDateTime::currentDateTime(); }; // the service's is_alive follows its own clock
        return s;
    }
};

// A visit grid row of the thirteen cells; status "3" is "Green-Circle".
QStringList GridRow(const QString& card, const QString& cardName, const QString& status)
{
    // Starts with all the cells empty and fills in a fixed visit id and fixed times. A test that
    // needs a visit the service knows overwrites them.
    QStringList r(VisitGrid::ColumnCount);
    r[VisitGrid::ColIdVisita] = QStringLiteral("1");
    r[VisitGrid::ColDataIn] = QStringLiteral("2024-05-06 10:30");
    r[VisitGrid::ColDataOut] = QStringLiteral("2024-05-06 18:00");
    r[VisitGrid::ColIdTargeta] = card;
    r[VisitGrid::ColNomTargeta] = cardName;
    r[VisitGrid::ColStatus] = status;
    return r;
}

} // namespace

// The pickers run their dialogs through a scripted seam: Execute fills the dialog, the script
// works its controls and returns the result a person would have given, and Execute turns the
// selected row into its output values. One script also receives the dialogs opened from within the
// first one. Most tests use real servers through Rig and read the state back with a client;
// capture servers stand in where a failure, an odd reply or the exact request matters.
class PickersTest : public QObject {
    Q_OBJECT
private slots:
    void nameModeOpensFilledAndASearchReplacesTheRows();
    void nameModeOkWithoutARowAndDoubleClick();
    void theTwoModesKeepTheirOwnSizesAndWidths();
    void cardModeBringsCardsIntoLineAndShowsAgainOnOkWithoutARow();
    void cardModeReportsARefusedGroupQuery();
    void companyPickerListsSearchesAddsAndDeletes();
    void visitorPickerAddsWithTwoRowsAndReportsTheChoiceOnce();
    void visitantPickerReadsFailedAndFalseReplies();
    void treeChecksTheStoredSubTreeAndStoresTheChoice();
    void treeUnchecksEveryTopLevelGroupAndFitsItsHeight();
    void settingsPageShowsTheTreeAndCheckingVisitCardsStoresItsId();
    void anotherGroupIsAskedForAndItsRealAccountsAreLeftAlone();
    void everyControlHasANameAndTabReachesEachInOrder();
    void treeMultiSelectionKeepsEachCheckInTheRegistry();
};

void PickersTest::nameModeOpensFilledAndASearchReplacesTheRows()
{
    Rig rig;
    QVERIFY(rig.ready());
    // Distinct from 0, so a script that never ran is not taken for an empty grid.
    int atOpen = -1;
    QStringList afterEnter, afterButton;
    QString caption, name;
    rig.dialogs.dialogScript = [&](QDialog& d) {
        // The cast is sound because Execute_SelectName opens a TFUserSelect and no other dialog.
        auto& dlg = static_cast<TFUserSelect&>(d);
        caption = dlg.windowTitle();
        name = dlg.objectName();
        // Read before the script types anything, so these are the rows loaded by opening the
        // picker.
        atOpen = dlg.sg->rowCount();
        Shot(dlg, "picker-person-visited");
        // The text is matched within the name: "Visit-Card-90" finds 901 to 909 and leaves out
        // 910, whose name has "91" there.
        dlg.e_search->setText(QStringLiteral("Visit-Card-90"));
        QTest::keyClick(dlg.e_search, Qt::Key_Return);
        afterEnter = Column(dlg.sg, 0);
        dlg.e_search->setText(QStringLiteral("Visit-Card-905"));
        dlg.seb_search->click();
        // One row is left after nine, which shows that a search replaces the rows and does not add
        // to them.
        afterButton = Column(dlg.sg, 1);
        // The search left one row, so row 0 is card 905.
        dlg.sg->selectRow(0);
        return int(QDialog::Accepted);
    };
    // Filled beforehand so that the comparison shows both values were really overwritten.
    QString id = QStringLiteral("keep"), userName = QStringLiteral("keep");
    QVERIFY(TFUserSelect::Execute_SelectName(nullptr, &rig.api, QStringLiteral("Visit to"), id, userName));
    QCOMPARE(caption, QStringLiteral("Visit to"));
    QCOMPARE(name, QStringLiteral("FUserSelect_SelectName"));
    QVERIFY2(atOpen > 10, qPrintable(QString::number(atOpen))); // every user answers an empty search
    QCOMPARE(afterEnter, (QStringList{"901", "902", "903", "904", "905", "906", "907", "908", "909"}));
    QCOMPARE(afterButton, QStringList{QStringLiteral("Visit-Card-905")});
    QCOMPARE(id, QStringLiteral("905"));
    QCOMPARE(userName, QStringLiteral("Visit-Card-905"));
    QVERIFY(rig.dialogs.messages.isEmpty());
}

void PickersTest::nameModeOkWithoutARowAndDoubleClick()
{
    Rig rig;
    QVERIFY(rig.ready());
    // "Ok" with no row: closed, false, nothing copied.
    rig.dialogs.dialogScript = [](QDialog& d) {
        // Clears whatever may be selected, so that the accepted dialog has no row to return.
        static_cast<TFUserSelect&>(d).sg->clearSelection();
        return int(QDialog::Accepted);
    };
    QString id = QStringLiteral("keep"), userName = QStringLiteral("keep");
    // The dialog was accepted and the answer is still false: name mode counts as chosen only with
    // a row.
    QVERIFY(!TFUserSelect::Execute_SelectName(nullptr, &rig.api, QStringLiteral("Visit to"), id, userName));
    QCOMPARE(id, QStringLiteral("keep"));
    // Name mode does not show the dialog again, unlike card mode further down.
    QCOMPARE(rig.dialogs.dialogs.size(), 1);

    // A double-click on a row acts as "Ok" with that row.
    rig.dialogs.dialogScript = [](QDialog& d) {
        auto& dlg = static_cast<TFUserSelect&>(d);
        dlg.show();
        const int row = RowOf(dlg.sg, 1, QStringLiteral("Visit-Card-903"));
        // visualRect describes where the cell is in the viewport at this moment, so the row has to
        // be scrolled into view before its rectangle is read, or the click would land outside.
        dlg.sg->scrollTo(dlg.sg->model()->index(row, 1));
        const QRect shown = dlg.sg->visualRect(dlg.sg->model()->index(row, 1));
        QTest::mouseClick(dlg.sg->viewport(), Qt::LeftButton, {}, shown.center());
        // Sent to the viewport, since that is the widget that receives the mouse events of an item
        // view.
        QTest::mouseDClick(dlg.sg->viewport(), Qt::LeftButton, {}, shown.center());
        // The script presses no button; a result of Accepted can come just from the double-click.
        return dlg.result();
    };
    QVERIFY(TFUserSelect::Execute_SelectName(nullptr, &rig.api, QStringLiteral("Visit to"), id, userName));
    QCOMPARE(id, QStringLiteral("903"));

    // Card mode: "Ok" with no row shows the dialog again, until a row is chosen or it is cancelled.
    int shown = 0;
    rig.dialogs.dialogScript = [&](QDialog& d) {
        ++shown;
        static_cast<TFUserSelect&>(d).sg->clearSelection();
        // Accepted at the first and second showing, Rejected at the third. The loop in card mode
        // therefore ends by the cancel, with the count at three.
        return int(shown < 3 ? QDialog::Accepted : QDialog::Rejected);
    };
    QVERIFY(!TFUserSelect::Execute_SelectVisitCard(nullptr, rig.Sources(), QStringLiteral("Visit Card"), {}, id, userName));
    QCOMPARE(shown, 3);
    // Still the value from the double-click: a cancelled picker leaves its output arguments alone.
    QCOMPARE(id, QStringLiteral("903"));
}

void PickersTest::theTwoModesKeepTheirOwnSizesAndWidths()
{
    Rig rig;
    QVERIFY(rig.ready());
    // Window sizes are stored in this folder and column widths in the application's own folder. In
    // both the key begins with the dialog's object name, which is what keeps the two modes apart.
    const QString sizes = QStringLiteral("ACS_REGEDIT");
    QSize openedAt;
    int widthAtOpen = 0;
    // Used for all three openings. It notes the size found at opening first and then changes it,
    // so each opening shows what was stored before it.
    rig.dialogs.dialogScript = [&](QDialog& d) {
        auto& dlg = static_cast<TFUserSelect&>(d);
        openedAt = dlg.size();
        widthAtOpen = dlg.sg->columnWidth(1);
        dlg.resize(410, 600);
        dlg.sg->setColumnWidth(1, 212);
        // The dialog is cancelled, and the size and widths are stored all the same.
        return int(QDialog::Rejected);
    };
    QString id, userName;
    TFUserSelect::Execute_SelectName(nullptr, &rig.api, QStringLiteral("Visit to"), id, userName);
    // The settings start empty, so this is the design size and 150 the default width of the name
    // column.
    QCOMPARE(openedAt, QSize(302, 520));
    QCOMPARE(widthAtOpen, 150);
    QCOMPARE(TAPIRegistry::GetInteger(sizes, QStringLiteral("FUserSelect_SelectName.Width")), 410);
    QCOMPARE(TAPIRegistry::GetInteger(sizes, QStringLiteral("FUserSelect_SelectName.Height")), 600);
    QCOMPARE(
        TAPIRegistry::GetInteger(AppIdentity.RegistryFolder, QStringLiteral("FUserSelect_SelectName.sg.width.user_name")),
        212);
    // The second column was not touched, and its width is stored as well.
    QCOMPARE(
        TAPIRegistry::GetInteger(AppIdentity.RegistryFolder, QStringLiteral("FUserSelect_SelectName.sg.width.group_name")),
        100);

    // Card mode keeps its own: it opens at the design size and default widths.
    TFUserSelect::Execute_SelectVisitCard(nullptr, rig.Sources(), QStringLiteral("Visit Card"), {}, id, userName);
    // Name mode has stored 410 by 600 by now. The design size here shows that card mode does not
    // read the other mode's keys.
    QCOMPARE(openedAt, QSize(302, 520));
    QCOMPARE(widthAtOpen, 150);
    QCOMPARE(TAPIRegistry::GetInteger(sizes, QStringLiteral("FUserSelect_SelectVisitCard.Width")), 410);

    // And name mode opens again at what it stored.
    TFUserSelect::Execute_SelectName(nullptr, &rig.api, QStringLiteral("Visit to"), id, userName);
    // Card mode stored its own sizes in between and has not disturbed these.
    QCOMPARE(openedAt, QSize(410, 600));
    QCOMPARE(widthAtOpen, 212);
}

// The picker compares each card of the group with the visits before it offers any. A card of an
// active visit in the grid is bound to its visitor, a card the service knows to be out is left
// alone, and a leftover visitor name is reset. Four cards cover the cases: 901 active in the grid,
// 902 finished, 903 left over, 907 active at the service but not in the grid.
void PickersTest::cardModeBringsCardsIntoLineAndShowsAgainOnOkWithoutARow()
{
    Rig rig;
    QVERIFY(rig.ready());
    // Group 4 holds the cards 901 to 910. The picker reads the group from this variable, so it has
    // to be stored before the dialog opens.
    rig.keepAlive->VariableWrite(kLicense, kApp, QStringLiteral("userGroup_"), QStringLiteral("4"));
    // 903 was left named after a visitor; 907 is out with a visitor on site now, in a visit the
    // grid does not show (another period).
    rig.PutUser(QStringLiteral("903"), R"({"User":{"name":"(V) Old Guest - 903","disabled":"false"}})");
    rig.PutUser(
        QStringLiteral("907"),
        R"({"User":{"name":"(V) Gus Hay - 907","disabled":"false","start_datetime":"2024-05-01T00:00:00","expiry_datetime":"2030-05-01T00:00:00"}})");
    // The picker decides what is active by the current time, so the visits are built around the
    // real date and not a fixed one.
    const QDate today = QDate::currentDate();
    // From yesterday to tomorrow, so the visit is active at whatever hour the test runs.
    rig.visitor->Visita_Add(today.addDays(-1), today.addDays(1));
    // The service chooses the id of a new visit, so it is read back. With the single row confirmed
    // below, row 0 must be the visit just added.
    const Json reply = Json::parse(rig.visitor->Visites_Get(today.addDays(-1), today.addDays(1)).toStdString());
    QCOMPARE(reply.at("rows").size(), size_t(1));
    const Json& v = reply.at("rows").at(0);
    QStringList onSite(VisitGrid::ColumnCount);
    onSite[VisitGrid::ColIdVisita] = JsonUtil::ValueText(v.at("id_visita"));
    onSite[VisitGrid::ColNomVisitant] = QStringLiteral("Gus Hay");
    // The first sixteen characters drop the seconds: "2024-05-06 09:30:00" becomes "2024-05-06
    // 09:30", the form the grid uses.
    onSite[VisitGrid::ColDataIn] = JsonUtil::ValueText(v.at("data_in")).left(16);
    onSite[VisitGrid::ColDataOut] = JsonUtil::ValueText(v.at("data_out")).left(16);
    onSite[VisitGrid::ColIdTargeta] = QStringLiteral("907");
    onSite[VisitGrid::ColNomTargeta] = QStringLiteral("(V) Gus Hay - 907");
    // This is what ties card 907 to the visit at the service. The grid passed to the picker later
    // does not contain it.
    rig.visitor->Visita_Update(onSite);

    // The grid: 901 held by an active visit (one the service holds too, as a card is bound from
    // the grid only while the service still says so), 902 by a finished one.
    rig.visitor->Visita_Add(today, today);
    QString annId;
    // The visit from yesterday to tomorrow also falls into today's range, so the new one is found
    // as the row with a different id.
    rig.visitor->Visites_Get(today, today, [&](const Json& r) {
        for (const Json& row : r.at("rows"))
            if (JsonUtil::ValueText(row.at("id_visita")) != onSite[VisitGrid::ColIdVisita])
                annId = JsonUtil::ValueText(row.at("id_visita"));
    });
    QStringList ann = GridRow(QStringLiteral("901"), QStringLiteral("(V) Ann Lee - 901"), QStringLiteral("3"));
    ann[VisitGrid::ColIdVisita] = annId;
    ann[VisitGrid::ColNomVisitant] = QStringLiteral("Ann Lee");
    // The whole of today, so the visit is active now. The same two texts are compared with the
    // card's validity at the end.
    ann[VisitGrid::ColDataIn] = today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00");
    ann[VisitGrid::ColDataOut] = today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:59");
    QStringList annStored = ann;
    // The service gets the row without its last cell, while the grid keeps all of them.
    annStored.removeLast();
    rig.visitor->Visita_Update(annStored);
    // The finished visit stands first, so the picker cannot get by with looking at the first row.
    const QList<QStringList> grid = {GridRow(QStringLiteral("902"), QStringLiteral("(V) Old - 902"), QStringLiteral("0")),
                                     ann};
    int shown = 0;
    QStringList offered;
    bool searchHidden = false;
    rig.dialogs.dialogScript = [&](QDialog& d) {
        auto& dlg = static_cast<TFUserSelect&>(d);
        // isHidden tells whether the row was hidden explicitly. isVisible would be false in any
        // dialog that is not on screen and would prove nothing.
        searchHidden = dlg.r_search->isHidden();
        // Read at each showing, so the list compared below is the one from the second.
        offered = Column(dlg.sg, 0);
        if (shown == 0)
            Shot(dlg, "picker-visit-card");
        // The first showing ends with OK and no row, the second with card 903; a third would make
        // the count below fail.
        if (++shown == 1) {
            dlg.sg->clearSelection();
            return int(QDialog::Accepted); // no row: shown again
        }
        dlg.sg->selectRow(RowOf(dlg.sg, 0, QStringLiteral("903")));
        return int(QDialog::Accepted);
    };
    QString id, userName;
    QVERIFY(TFUserSelect::Execute_SelectVisitCard(nullptr, rig.Sources(), QStringLiteral("Visit Card"), grid, id, userName));
    // A card that could not be brought into line would have left a message here.
    QVERIFY2(rig.dialogs.messages.isEmpty(), qPrintable(rig.dialogs.messages.join('\n')));
    QCOMPARE(shown, 2);
    QVERIFY(searchHidden);
    // 901 and 907 are missing because their visits are active. 902 is offered because its visit is
    // finished, and 903 because no visit holds it.
    QCOMPARE(offered, (QStringList{"902", "903", "904", "905", "906", "908", "909", "910"}));
    QCOMPARE(id, QStringLiteral("903"));
    // The name returned is the one after the reset, not the visitor's name the card carried when
    // the test began.
    QCOMPARE(userName, QStringLiteral("Visit-Card-903"));

    // Binding a card gives it the visitor's name, enables it and sets its validity to the times of
    // the visit.
    const TUser c901 = rig.User(QStringLiteral("901"));
    QCOMPARE(c901.Name(), QStringLiteral("(V) Ann Lee - 901"));
    QCOMPARE(c901.Disabled(), QStringLiteral("false"));
    QCOMPARE(c901.StartDatetime().toString(QStringLiteral("yyyy-MM-dd HH:mm")), ann[VisitGrid::ColDataIn]);
    QCOMPARE(c901.ExpiryDatetime().toString(QStringLiteral("yyyy-MM-dd HH:mm")), ann[VisitGrid::ColDataOut]);
    // Resetting does the opposite: the neutral name comes back and the card is disabled until a
    // visit uses it.
    const TUser c903 = rig.User(QStringLiteral("903"));
    QCOMPARE(c903.Name(), QStringLiteral("Visit-Card-903"));
    QCOMPARE(c903.Disabled(), QStringLiteral("true"));
    // The grid alone would have marked this card as left over. The visits asked from the service
    // kept it as it was.
    const TUser c907 = rig.User(QStringLiteral("907"));
    QCOMPARE(c907.Name(), QStringLiteral("(V) Gus Hay - 907"));
    QCOMPARE(c907.Disabled(), QStringLiteral("false"));
}

void PickersTest::cardModeReportsARefusedGroupQuery()
{
    Rig rig;
    QVERIFY(rig.ready());
    // No "userGroup_" stored: group -1, which the server refuses; the refusal is told.
    int rows = -1;
    rig.dialogs.dialogScript = [&](QDialog& d) {
        rows = static_cast<TFUserSelect&>(d).sg->rowCount();
        return int(QDialog::Rejected);
    };
    QString id, userName;
    QVERIFY(!TFUserSelect::Execute_SelectVisitCard(nullptr, rig.Sources(), QStringLiteral("Visit Card"), {}, id, userName));
    // Zero and not -1: the dialog was opened, with an empty grid, after the failure.
    QCOMPARE(rows, 0);
    QCOMPARE(rig.dialogs.messages.size(), 1);
    // The start is compared because the rest of the text comes from the server.
    QVERIFY2(rig.dialogs.messages.first().startsWith(
                 QStringLiteral("RefrescarSG:VisitCards->Error Message:Users of group -1 refused")),
             qPrintable(rig.dialogs.messages.first()));

    // Without the visits active now, no card is reset or offered: the failure is told instead.
    rig.keepAlive->VariableWrite(kLicense, kApp, QStringLiteral("userGroup_"), QStringLiteral("4"));
    // A card the picker would reset in the normal case, so that its unchanged name at the end
    // proves something.
    rig.PutUser(QStringLiteral("903"), R"({"User":{"name":"(V) Old Guest - 903","disabled":"false"}})");
    // Stands in for a visit service that is out of order. The group query still goes to the
    // simulator and succeeds, which leaves the missing visits as the one cause of the failure.
    CaptureServer down;
    down.setDefault(Reply(503, R"({"result":false})"));
    RemoteServiceSettings s;
    s.baseUrl = QString::fromStdString(down.baseUrl());
    s.user = QStringLiteral("admin");
    s.password = QStringLiteral("pw");
    TDM_apiVisitor unreachable(s, HttpOptions{}, [] { return kLicense; });
    // A copy with one pointer changed; the rig keeps its working client.
    TFUserSelect::TCardSources sources = rig.Sources();
    sources.visitor = &unreachable;
    rig.dialogs.messages.clear();
    QVERIFY(!TFUserSelect::Execute_SelectVisitCard(nullptr, sources, QStringLiteral("Visit Card"), {}, id, userName));
    QCOMPARE(rows, 0);
    QCOMPARE(rig.dialogs.messages.size(), 1);
    QVERIFY2(rig.dialogs.messages.first().startsWith(
                 QStringLiteral("RefrescarSG:VisitCards->Error Message:ERROR POST-> apiVisitor.Visites:")),
             qPrintable(rig.dialogs.messages.first()));
    // Without the active visits a card in use cannot be told from a leftover one, so nothing may
    // be renamed.
    QCOMPARE(rig.User(QStringLiteral("903")).Name(), QStringLiteral("(V) Old Guest - 903"));
}

// One script plays the whole visit: search, add, delete refused, delete agreed, choose. The
// changes go through the functions passed to Execute_Select, which here call the real visit
// service.
void PickersTest::companyPickerListsSearchesAddsAndDeletes()
{
    Rig rig;
    QVERIFY(rig.ready());
    for (const char* name : {"ACME", "Globex"})
        rig.visitor->Visitant_Add(TTipusVisitant::VisitantEmpresa, QString::fromLatin1(name), QString(), QString());
    TDM_apiVisitor& v = *rig.visitor;
    QStringList atOpen, searched, afterAdd, afterDelete, keptOnNo, menu;
    QString addedCurrent;
    bool oneRow = false;
    int boxHeight = 0;
    QString boxCaption, boxLabel;
    rig.dialogs.dialogScript = [&](QDialog& d) {
        // Adding opens the input box from within the picker's script, and the seam calls the same
        // script again for it. The object name tells which of the two dialogs has come.
        if (d.objectName() == QStringLiteral("FInputBoxFields")) {
            auto& box = static_cast<TFInputBoxFields&>(d);
            // isHidden is used because the box is never put on screen here, where isVisible would
            // be false for both rows.
            oneRow = box.R_2->isHidden() && !box.R_1->isHidden();
            boxHeight = box.height();
            boxCaption = box.windowTitle();
            boxLabel = box.L_1->text();
            // Typed into the box and accepted; the picker then adds the company and reloads its
            // rows before trigger() returns.
            box.E_1->setText(QStringLiteral("Initech"));
            return int(QDialog::Accepted);
        }
        auto& dlg = static_cast<TFVisitantSelect&>(d);
        for (QAction* a : dlg.PUpMnu->actions())
            menu << a->text();
        atOpen = Column(dlg.sg, 1);
        Shot(dlg, "picker-company");
        // Taken from the middle of "Globex", so the search has to match inside a name and not just
        // at its start.
        dlg.e_search->setText(QStringLiteral("lob"));
        // Key_Enter is the key of the number pad, which has to search like Return does.
        QTest::keyClick(dlg.e_search, Qt::Key_Enter);
        searched = Column(dlg.sg, 1);
        dlg.actAdd->trigger();
        afterAdd = Column(dlg.sg, 1);
        // Column 1 holds the name. With no row selected the value would be empty.
        addedCurrent = dlg.SelectedRow().value(1);
        dlg.sg->clearSelection();
        dlg.actDelete->trigger(); // nothing selected: nothing happens, nothing asked
        dlg.sg->selectRow(RowOf(dlg.sg, 1, QStringLiteral("ACME")));
        dlg.actDelete->trigger(); // asked, No the default: kept
        keptOnNo = Column(dlg.sg, 1);
        // Set just before the third delete, so the second one finds no answer and gets the
        // default, No.
        rig.dialogs.confirmAnswers = {true};
        dlg.actDelete->trigger();
        afterDelete = Column(dlg.sg, 1);
        dlg.sg->selectRow(RowOf(dlg.sg, 1, QStringLiteral("Globex")));
        return int(QDialog::Accepted);
    };
    // A company has no such value, so the argument has to come back as it went in.
    QString id, name, dni = QStringLiteral("untouched");
    // The picker knows no service: loading, adding, deleting and reporting are functions the
    // caller supplies. The last one fails the test when called, as a chosen company is not
    // reported.
    QVERIFY(TFVisitantSelect::Execute_Select(
        nullptr, QStringLiteral("Company"), TTipusVisitant::VisitantEmpresa,
        [&v](TTipusVisitant k, const QString& s, const QString& e) { return v.Visitants_Get(k, s, e); },
        [&v](TTipusVisitant k, const QString& e, const QString& n, const QString& d) { v.Visitant_Add(k, e, n, d); },
        [&v](TTipusVisitant k, const QString& e, const QString& n) { v.Visitant_Delete(k, e, n); },
        [](const QString&, const QString&, const QString&) { QFAIL("a company is not reported"); }, id, name, dni,
        QString()));
    QVERIFY2(rig.dialogs.messages.isEmpty(), qPrintable(rig.dialogs.messages.join('\n')));
    QCOMPARE(menu, (QStringList{"Add Company", "Delete Company"}));
    QCOMPARE(atOpen, (QStringList{"ACME", "Globex"}));
    QCOMPARE(searched, QStringList{QStringLiteral("Globex")});
    QVERIFY(oneRow);
    QCOMPARE(boxCaption, QStringLiteral("New Company"));
    QCOMPARE(boxLabel, QStringLiteral("Name"));
    // Hiding the second row takes its 32 pixels off the full height of 102, which leaves 70.
    QCOMPARE(boxHeight, 102 - 32);
    QCOMPARE(afterAdd, (QStringList{"ACME", "Globex", "Initech"})); // unfiltered again
    QCOMPARE(addedCurrent, QStringLiteral("Initech"));              // the new entry is current
    const QString question = QStringLiteral("Delete the company \"ACME\" from the catalogue?");
    // Two questions for three triggers: the delete with nothing selected asked nothing.
    QCOMPARE(rig.dialogs.confirmations, (QStringList{question, question}));
    // No is the default, so a hasty Enter keeps the company.
    QCOMPARE(rig.dialogs.confirmDefaults, (QList<bool>{false, false}));
    QCOMPARE(keptOnNo, (QStringList{"ACME", "Globex", "Initech"}));
    QCOMPARE(afterDelete, (QStringList{"Globex", "Initech"}));
    QCOMPARE(name, QStringLiteral("Globex"));
    QVERIFY(!id.isEmpty());
    QCOMPARE(dni, QStringLiteral("untouched"));
}

// Differs from the company picker in three ways checked here: the box asks for two values, the
// grid shows a second column, and the chosen person is reported back to the caller.
void PickersTest::visitorPickerAddsWithTwoRowsAndReportsTheChoiceOnce()
{
    Rig rig;
    QVERIFY(rig.ready());
    TDM_apiVisitor& v = *rig.visitor;
    // Visitors are kept under a company, so the company has to exist before one can be added to
    // it.
    v.Visitant_Add(TTipusVisitant::VisitantEmpresa, QStringLiteral("ACME"), QString(), QString());
    QString boxCaption;
    bool twoRows = false;
    QStringList headers, afterAdd;
    rig.dialogs.dialogScript = [&](QDialog& d) {
        if (d.objectName() == QStringLiteral("FInputBoxFields")) {
            auto& box = static_cast<TFInputBoxFields&>(d);
            boxCaption = box.windowTitle();
            // The full height of 102 belongs to the box with both rows; the company picker's box
            // is 32 lower.
            twoRows = !box.R_2->isHidden() && box.L_2->text() == QStringLiteral("D.N.I.") && box.height() == 102;
            box.E_1->setText(QStringLiteral("Ann Lee"));
            box.E_2->setText(QStringLiteral("12345678Z"));
            Shot(box, "input-box-visitor");
            return int(QDialog::Accepted);
        }
        auto& dlg = static_cast<TFVisitantSelect&>(d);
        // The hidden column is left out, so this is the list of headers a person sees.
        for (int c = 0; c < dlg.sg->columnCount(); ++c)
            if (!dlg.sg->isColumnHidden(c))
                headers << dlg.sg->horizontalHeaderItem(c)->text();
        dlg.actAdd->trigger();
        afterAdd = Column(dlg.sg, 1);
        dlg.sg->selectRow(0);
        Shot(dlg, "picker-visitor");
        return int(QDialog::Accepted);
    };
    QStringList reports;
    QString id, name, dni;
    QVERIFY(TFVisitantSelect::Execute_Select(
        nullptr, QStringLiteral("Visitors from ACME"), TTipusVisitant::VisitantPersona,
        [&v](TTipusVisitant k, const QString& s, const QString& e) { return v.Visitants_Get(k, s, e); },
        [&v](TTipusVisitant k, const QString& e, const QString& n, const QString& d) { v.Visitant_Add(k, e, n, d); },
        [&v](TTipusVisitant k, const QString& e, const QString& n) { v.Visitant_Delete(k, e, n); },
        [&](const QString& e, const QString& n, const QString& d) {
            // Kept as text so that both the values and the number of calls can be compared.
            reports << e + QLatin1Char('|') + n + QLatin1Char('|') + d;
            v.Visitant_Upg_DataAlta(e, n, d);
        },
        id, name, dni, QStringLiteral("ACME")));
    QVERIFY2(rig.dialogs.messages.isEmpty(), qPrintable(rig.dialogs.messages.join('\n')));
    QCOMPARE(boxCaption, QStringLiteral("ACME: new visitor name"));
    QVERIFY(twoRows);
    QCOMPARE(headers, (QStringList{"Name", "D.N.I."}));
    QCOMPARE(afterAdd, QStringList{QStringLiteral("Ann Lee")});
    // One entry: adding the visitor is not reported, choosing the row is.
    QCOMPARE(reports, QStringList{QStringLiteral("ACME|Ann Lee|12345678Z")});
    QCOMPARE(name, QStringLiteral("Ann Lee"));
    // Taken from the chosen row, where the company picker left its argument alone.
    QCOMPARE(dni, QStringLiteral("12345678Z"));
}

// The replies are written by hand, because a real service would not give these. A failure is told
// with a prefix that names the kind of list, and rows read before a broken one stay in the grid.
void PickersTest::visitantPickerReadsFailedAndFalseReplies()
{
    IsolatedSettings settings;
    TScriptedDialogs dialogs;
    TScriptedDialogs::Scope scope{dialogs};
    // The reply is a function and not a text, so that one of the cases can throw in place of
    // answering.
    struct Case {
        const char* name;
        TTipusVisitant kind;
        std::function<QString()> reply;
        QStringList rows;
        QString message;
    };
    const Case cases[] = {
        {"result false: empty, silent",
         TTipusVisitant::VisitantEmpresa,
         [] { return QStringLiteral(R"({"result":false})"); },
         {},
         QString()},
        {"a fetch that fails",
         TTipusVisitant::VisitantEmpresa,
         []() -> QString { RaiseError(QStringLiteral("ERROR POST-> apiVisitor.Visitants: down")); },
         {},
         QStringLiteral("Load VisitantsEmpreses->Error Message:ERROR POST-> apiVisitor.Visitants: down")},
        {"a row without its key keeps the rows before it",
         TTipusVisitant::VisitantPersona,
         [] { return QStringLiteral(R"({"result":true,"rows":[{"id":1,"nom":"Ann","dni":"1A"},{"id":2,"nom":"Bo"}]})"); },
         {QStringLiteral("Ann")},
         QStringLiteral("Load Visitants->Error Message:A row of the reply has no \"dni\"")},
    };
    for (const Case& c : cases) {
        dialogs.messages.clear();
        QStringList rows;
        dialogs.dialogScript = [&](QDialog& d) {
            rows = Column(static_cast<TFVisitantSelect&>(d).sg, 1);
            // The dialog is accepted in all three cases. False is still expected, even where Ann
            // is listed, because no row is selected.
            return int(QDialog::Accepted);
        };
        QString id, name, dni;
        // The functions for adding, deleting and reporting are empty, as the script just reads the
        // rows.
        const bool chosen = TFVisitantSelect::Execute_Select(
            nullptr, QStringLiteral("Company"), c.kind,
            [&c](TTipusVisitant, const QString&, const QString&) { return c.reply(); }, {}, {}, {}, id, name, dni,
            QStringLiteral("ACME"));
        QVERIFY2(!chosen, c.name);
        QVERIFY2(rows == c.rows, c.name);
        // An empty message in the table means that nothing at all may be said.
        QVERIFY2(dialogs.messages == (c.message.isEmpty() ? QStringList() : QStringList{c.message}),
                 qPrintable(QString::fromLatin1(c.name) + QStringLiteral(": ") + dialogs.messages.join('\n')));
    }
}

namespace {

// Goes through the tree from the top with each parent before its children, so the expected lists
// follow the order on screen. A partly checked item would not be counted.
QStringList Checked(const TUserGroupsLBI& tree)
{
    QStringList names;
    for (QTreeWidgetItemIterator it(tree.tv); *it; ++it)
        if ((*it)->checkState(0) == Qt::Checked)
            names << (*it)->text(0);
    return names;
}

// Counts the stores received since the server was last cleared. The body is that of the latest
// one, and the string is left untouched when there was none.
int Writes(const CaptureServer& app, std::string* lastBody = nullptr)
{
    int n = 0;
    for (const CapturedRequest& r : app.requests())
        if (r.path() == "/aplicacio_client/variable_write") {
            ++n;
            if (lastBody)
                *lastBody = r.body;
        }
    return n;
}

RemoteServiceSettings Service(const CaptureServer& s)
{
    RemoteServiceSettings r;
    r.baseUrl = QString::fromStdString(s.baseUrl());
    r.user = QStringLiteral("admin");
    r.password = QStringLiteral("pw");
    return r;
}

} // namespace

// The groups come from the simulator, and the stored variable from a capture server, so that the
// number and the exact bodies of the writes can be checked. The steps build on one another: each
// starts from the marks and the write count the step before left.
void PickersTest::treeChecksTheStoredSubTreeAndStoresTheChoice()
{
    Rig rig;
    QVERIFY(rig.ready());
    CaptureServer app;
    // Reads say that group 2 is stored. Other requests, the writes among them, get a plain
    // success.
    app.setHandler([](const CapturedRequest& r) {
        return Reply(200, r.path() == "/aplicacio_client/variable_read" ? R"({"result":true,"valor":"2"})"
                                                                        : R"({"result":true})");
    });
    TDM_apiDravonKeepAlive keepAlive(Service(app), HttpOptions{});
    // The two empty strings at the end are the names used for punches and devices in the multiple
    // selection, which this tree does not have.
    TUserGroupsLBI tree(nullptr, &rig.api, &keepAlive, QStringLiteral("User Groups"), QStringLiteral("userGroup_"),
                        QString(), QString());
    QCOMPARE(tree.L_header->text(), QStringLiteral("User Groups"));
    QVERIFY(tree.L_header->font().bold() && tree.L_header->font().underline());
    QCOMPARE(tree.L_header->buddy(), tree.tv);

    tree.Upload_SelectIndividualTree(true);
    // All the groups at all depths are counted, not just the top level.
    QCOMPARE(tree.ItemCount(), 12);
    // Twelve rows at 20 pixels plus 28 would be 268. The height stops growing at eight rows, 8 *
    // 20 + 28 = 188.
    QCOMPARE(tree.height(), 188);
    // Administration (2) and its sub-groups, nothing else; its id written back once.
    QCOMPARE(Checked(tree), (QStringList{"Administration", "Finance", "Human Resources", "Reception"}));
    std::string body;
    // One write although four items were checked: the change handler must not store once for each
    // item the tree marks by itself.
    QCOMPARE(Writes(app, &body), 1);
    QCOMPARE(QString::fromStdString(body),
             QStringLiteral(R"({"id_license":"SITE-1","aplicacio":"Duroraz","variable":"userGroup_","valor":"2"})"));
    // Items are found by the prefix given to the constructor followed by the group's id.
    QTreeWidgetItem* visitCards = tree.FindItem(QStringLiteral("userGroup_4"));
    QVERIFY(visitCards && visitCards->text(0) == QStringLiteral("Visit Cards"));
    QVERIFY(visitCards->parent() == tree.FindItem(QStringLiteral("userGroup_1")));
    QVERIFY(tree.FindItem(QStringLiteral("userGroup_9"))->parent()->isExpanded());

    // Checking another group (as a click does) asks first; Yes moves the whole selection there.
    rig.dialogs.confirmAnswers = {true};
    tree.FindItem(QStringLiteral("userGroup_3"))->setCheckState(0, Qt::Checked);
    QCOMPARE(rig.dialogs.confirmations.size(), 1);
    QVERIFY2(rig.dialogs.confirmations.at(0).startsWith(QStringLiteral("Make \"Production\" the visit-card group?")),
             qPrintable(rig.dialogs.confirmations.at(0)));
    // The old sub-tree lost its marks and the new group took its sub-groups along.
    QCOMPARE(Checked(tree), (QStringList{"Production", "Assembly", "Night shift", "Maintenance"}));
    // The count runs on from the first load, so 2 means that the move stored once.
    QCOMPARE(Writes(app, &body), 2);
    QVERIFY(QString::fromStdString(body).endsWith(QStringLiteral(R"("valor":"3"})")));

    // Unchecking it leaves no mark but keeps its id.
    tree.FindItem(QStringLiteral("userGroup_3"))->setCheckState(0, Qt::Unchecked);
    QVERIFY(Checked(tree).isEmpty());
    // Unchecking does write, and what it writes is the same id again.
    QCOMPARE(Writes(app, &body), 3);
    QVERIFY(QString::fromStdString(body).endsWith(QStringLiteral(R"("valor":"3"})")));

    // A failed store is shown, and the handler stays attached.
    rig.dialogs.messages.clear();
    // From here on the service refuses everything, the store included.
    app.setHandler([](const CapturedRequest&) { return Reply(500, R"({"result":false})"); });
    rig.dialogs.confirmAnswers = {true};
    tree.FindItem(QStringLiteral("userGroup_12"))->setCheckState(0, Qt::Checked);
    QCOMPARE(rig.dialogs.messages, QStringList{QStringLiteral("ERROR on writing Variable \"userGroup_\"")});
    // The new mark stays although it could not be stored.
    QCOMPARE(Checked(tree), QStringList{QStringLiteral("Sales")});

    // With the variable missing, nothing is checked and nothing is written.
    app.clear();
    app.setHandler([](const CapturedRequest&) { return Reply(200, R"({"result":false,"message":"none"})"); });
    // Empties the tree, so that the marks checked below come from the new load and not from the
    // steps before.
    tree.Clean();
    QCOMPARE(tree.ItemCount(), 0);
    tree.Upload_SelectIndividualTree(true);
    QVERIFY(Checked(tree).isEmpty());
    // The server's list was cleared above, so 0 counts from that point.
    QCOMPARE(Writes(app), 0);
}

// Uses trees the simulator cannot hold, so both servers are capture servers and the login is a
// canned reply. It covers the order of the rows, several top-level groups, the height and a
// refused query.
void PickersTest::treeUnchecksEveryTopLevelGroupAndFitsItsHeight()
{
    IsolatedSettings settings;
    TScriptedDialogs dialogs;
    TScriptedDialogs::Scope scope{dialogs};
    SetAppIdentity(kApp, QStringLiteral("Duroraz - Biostar2"), QStringLiteral("V.2.2.1"),
                   QStringLiteral(">> Duroraz Configuration >>"), true);
    CaptureServer acs;
    CaptureServer app;
    // The same answer for reads and writes: group 20 is stored, and stores succeed.
    app.setDefault(Reply(200, R"({"result":true,"valor":"20"})"));
    TDM_AcsAPI api;
    CannedReply login = Reply(200, R"({"Response":{"code":"0","message":"Success"}})", {{"bs-session-id", "S1"}});
    // Queued for the first request, which is the login. Later requests get the default set further
    // down.
    acs.enqueue(login);
    TResponse r;
    api.Login(r, QString::fromStdString(acs.baseUrl() + "/api/"), QStringLiteral("admin"), QStringLiteral("pw"),
              QString::fromStdString(acs.baseUrl() + "/tna/"));
    TDM_apiDravonKeepAlive keepAlive(Service(app), HttpOptions{});

    // Builds one row of the group reply. A parent of 0 means a top-level group, which carries no
    // parent_id at all.
    const auto group = [](int id, int parent, int depth) {
        Json g = {{"id", std::to_string(id)}, {"name", "G" + std::to_string(id)}, {"depth", depth}};
        if (parent)
            g["parent_id"] = {{"id", std::to_string(parent)}, {"name", "G" + std::to_string(parent)}};
        return g;
    };
    const auto groups = [&](const std::vector<Json>& rows) {
        Json reply = {{"UserGroupCollection", {{"total", std::to_string(rows.size())}, {"rows", rows}}},
                      {"Response", {{"code", "0"}, {"message", "Success"}}}};
        return Reply(200, reply.dump());
    };
    TUserGroupsLBI tree(nullptr, &api, &keepAlive, QStringLiteral("User Groups"), QStringLiteral("userGroup_"), QString(),
                        QString());

    // Two top-level groups; the stored one (20) is under the second; 31 comes before its parent.
    acs.setDefault(groups({group(10, 0, 0), group(11, 10, 1), group(31, 30, 2), group(20, 0, 0), group(30, 20, 1)}));
    tree.Upload_SelectIndividualTree(true);
    // Four items from five rows: 31 comes before its parent 30, finds no item to hang under and is
    // left out. It is therefore missing from the checked names below as well.
    QCOMPARE(tree.ItemCount(), 4);
    // Below the limit of eight rows the height follows the count, here 108.
    QCOMPARE(tree.height(), 4 * 20 + 28);
    QCOMPARE(Checked(tree), (QStringList{"G20", "G30"}));
    dialogs.confirmAnswers = {true};
    // Group 11 is under 10, while the marks are under 20. Clearing just the tree of the clicked
    // group would leave G20 and G30 checked.
    tree.FindItem(QStringLiteral("userGroup_11"))->setCheckState(0, Qt::Checked);
    QCOMPARE(Checked(tree), QStringList{QStringLiteral("G11")}); // the second top-level group lost its marks
    // The users could not be counted here (the group query answers as the tree's): still asked.
    QVERIFY2(dialogs.confirmations.value(0).contains(QStringLiteral("an unknown number of users")),
             qPrintable(dialogs.confirmations.value(0)));

    // 3 * 20 + 28 = 88, 7 * 20 + 28 = 168 and 8 * 20 + 28 = 188. Eight is the last count that
    // changes the height.
    const std::pair<int, int> heights[] = {{3, 88}, {7, 168}, {8, 188}};
    for (const auto& [count, height] : heights) {
        std::vector<Json> rows;
        // The first row is the single top-level group 101, and the others hang directly under it,
        // so the parent comes first and no row is left out.
        for (int i = 1; i <= count; ++i)
            rows.push_back(group(100 + i, i == 1 ? 0 : 101, i == 1 ? 0 : 1));
        acs.setDefault(groups(rows));
        // Emptied first, so the count comes from the new rows alone.
        tree.Clean();
        tree.Upload_SelectIndividualTree(true);
        QCOMPARE(tree.height(), height);
    }

    // A refused group query is a failure the main window reports.
    acs.setDefault(Reply(200, R"({"Response":{"code":"1","message":"No permission"}})"));
    tree.Clean();
    bool failed = false;
    // A failed load leaves as an AppError and is not shown by the tree itself, so the caller has
    // to catch it.
    try {
        tree.Upload_SelectIndividualTree(true);
    } catch (const AppError& e) {
        failed = e.message().contains(QStringLiteral("No permission"));
    }
    QVERIFY(failed);
}

// The main window as the program entry wires it: the settings page loads the tree from the
// simulator, and checking "Visit Cards" stores its id in the application service.
void PickersTest::settingsPageShowsTheTreeAndCheckingVisitCardsStoresItsId()
{
    // Unlike the tree tests, nothing here is handed to the tree directly: the window reads the
    // connection from the settings, logs in, and builds the tree from the calls it was given.
    Rig rig;
    QVERIFY(rig.ready());
    const QString base = QStringLiteral("https://127.0.0.1:%1").arg(rig.vsvc->port());
    // The same server plays both services, the visit service under its path and the application
    // service at the bare address.
    DeploymentSettings dep = TestDeployment(base + kBase, base);
    dep.visitService.password = dep.appService.password = kServicePassword;
    // The server's certificate is issued by a test authority, so the clients have to be told about
    // it before they can connect over https.
    dep.visitService.caFile = dep.appService.caFile = QString::fromStdString(TestCertDir() + "/ca.pem");
    const QString folder = AppIdentity.RegistryFolder;
    // The window reads these settings while it starts, so they have to be stored before it is
    // constructed.
    const auto set = [&](const char* name, const QString& value) {
        TAPIRegistry::SetString(folder, QLatin1String(name), value);
    };
    set("acs-api-protocol", QStringLiteral("http"));
    set("acs-api-ip", QStringLiteral("127.0.0.1"));
    set("acs-api-port", QString::number(rig.sim.port()));
    set("acs-api-ta-port", QStringLiteral("3000"));
    set("acs-userid", QStringLiteral("admin"));
    set("acs-password", TCrypt::EncodePWDEx(kSimPassword, kTestSecurityString, 0, 5));
    set("version", QStringLiteral("V.2.2.1"));
    // Sets the client id under which the window stores its variables. The read at the end uses the
    // same one.
    TDM_Comuns::WriteClientId(kLicense);

    // The window borrows these objects from the rig and does not own them; deployment points to a
    // local variable that lives until the end of the test.
    TFMainModules modules;
    modules.comuns = &rig.comuns;
    modules.keepAlive = rig.keepAlive.get();
    modules.visitor = rig.visitor.get();
    modules.deployment = &dep;
    TFMainCalls calls;
    // The calls have to be filled before they are moved into the window on the next line.
    FillUserGroupCalls(calls, rig.keepAlive.get());
    TFMain w(modules, std::move(calls));
    w.CompleteStartup(); // the remote steps, which the desk runs after the first paint
    QCOMPARE(w.TC->currentWidget(), w.TI_visites);
    rig.dialogs.messages.clear(); // the start-up's update check finds no version registered here

    w.VisualitzaAplicacio();
    QVERIFY2(rig.dialogs.messages.isEmpty(), qPrintable(rig.dialogs.messages.join('\n')));
    QCOMPARE(w.TC->currentWidget(), w.TI_aplicacio);
    // The page holds its tree as a general widget, so the cast also checks that the right kind was
    // put there.
    auto* tree = qobject_cast<TUserGroupsLBI*>(w.LBI_UserGroups);
    QVERIFY(tree);
    QCOMPARE(tree->L_header->text(), QStringLiteral("User Groups"));
    QCOMPARE(tree->ItemCount(), 12);
    QVERIFY(Checked(*tree).isEmpty()); // nothing stored yet

    rig.dialogs.confirmAnswers = {true};
    tree->FindItem(QStringLiteral("userGroup_4"))->setCheckState(0, Qt::Checked);
    QCOMPARE(rig.dialogs.confirmations,
             QStringList{QStringLiteral("Make \"Visit Cards\" the visit-card group?\nIt holds 10 users. As visit "
                                        "cards, their names and validity will be rewritten.")});
    // No is the default, because the change rewrites the names of real users.
    QCOMPARE(rig.dialogs.confirmDefaults, QList<bool>{false});
    QString stored;
    // Read back through a client of its own from the service, so the comparison covers the store
    // and not just the mark.
    rig.keepAlive->VariableRead(kLicense, kApp, QStringLiteral("userGroup_"), stored);
    QCOMPARE(stored, QStringLiteral("4"));

    // Opening the page again reloads the tree with the stored group checked.
    w.VisualitzaAplicacio();
    // Visit Cards has no sub-groups, so it is the one name checked.
    QCOMPARE(Checked(*tree), QStringList{QStringLiteral("Visit Cards")});
    w.close();
}

// A mis-click on "Contractors" must not wipe out five real accounts: the tree asks, naming the
// group and its users, and the card picker asks again before it renames any user that is no
// visit card yet. No leaves them untouched and not offered.
void PickersTest::anotherGroupIsAskedForAndItsRealAccountsAreLeftAlone()
{
    Rig rig;
    QVERIFY(rig.ready());
    // The desk starts with the proper group, so the wrong one is a change that has to be
    // confirmed.
    rig.keepAlive->VariableWrite(kLicense, kApp, QStringLiteral("userGroup_"), QStringLiteral("4"));
    TUserGroupsLBI tree(nullptr, &rig.api, rig.keepAlive.get(), QStringLiteral("User Groups"), QStringLiteral("userGroup_"),
                        QString(), QString());
    tree.Upload_SelectIndividualTree(true);
    QCOMPARE(Checked(tree), QStringList{QStringLiteral("Visit Cards")});
    QVERIFY(rig.dialogs.confirmations.isEmpty()); // the stored group is no change
    // Asks the service anew at each call, so it tells what is stored whatever the tree shows.
    const auto stored = [&] {
        QString v;
        rig.keepAlive->VariableRead(kLicense, kApp, QStringLiteral("userGroup_"), v);
        return v;
    };

    // No (the default): the marks go back to "Visit Cards" and nothing is stored.
    tree.FindItem(QStringLiteral("userGroup_10"))->setCheckState(0, Qt::Checked);
    QCOMPARE(rig.dialogs.confirmations,
             QStringList{QStringLiteral("Make \"Contractors\" the visit-card group?\nIt holds 5 users. As visit cards, "
                                        "their names and validity will be rewritten.")});
    QCOMPARE(rig.dialogs.confirmDefaults, QList<bool>{false});
    // The click had already moved the mark; the refusal has to put it back.
    QCOMPARE(Checked(tree), QStringList{QStringLiteral("Visit Cards")});
    QCOMPARE(stored(), QStringLiteral("4"));
    // Unchecking a group that is not the visit-card group moves nothing either.
    tree.FindItem(QStringLiteral("userGroup_10"))->setCheckState(0, Qt::Unchecked);
    // Storing the id of the item just unchecked would have moved the visit-card group without a
    // question.
    QCOMPARE(stored(), QStringLiteral("4"));

    // The second attempt is agreed to, to reach the state in which the picker itself is the last
    // guard.
    rig.dialogs.confirmAnswers = {true};
    tree.FindItem(QStringLiteral("userGroup_10"))->setCheckState(0, Qt::Checked);
    QCOMPARE(Checked(tree), QStringList{QStringLiteral("Contractors")});
    QCOMPARE(stored(), QStringLiteral("10"));

    // The picker over the mis-chosen group: one question listing the five; No touches none of them.
    const QStringList contractors = {"32", "33", "34", "35", "36"};
    QStringList namesBefore;
    // Taken before the picker runs, to be compared with the names after the refusal.
    for (const QString& id : contractors)
        namesBefore << rig.User(id).Name();
    QCOMPARE(namesBefore.value(0), QStringLiteral("Miguel Herrera Castro"));
    QStringList offered;
    // Notes the ids offered and cancels, so the accounts can be changed just by the step that
    // brings the cards into line, before the rows are shown.
    rig.dialogs.dialogScript = [&](QDialog& d) {
        offered = Column(static_cast<TFUserSelect&>(d).sg, 0);
        return int(QDialog::Rejected);
    };
    rig.dialogs.confirmations.clear();
    rig.dialogs.confirmDefaults.clear();
    QString id, userName;
    // No answer is queued, so the question gets its default, No.
    QVERIFY(!TFUserSelect::Execute_SelectVisitCard(nullptr, rig.Sources(), QStringLiteral("Visit Card"), {}, id, userName));
    QCOMPARE(rig.dialogs.confirmations.size(), 1);
    const QString question = rig.dialogs.confirmations.at(0);
    QVERIFY2(
        question.contains(QStringLiteral("\n    32 Miguel Herrera Castro\n    33 Isabel Moreno Santos\n")) &&
            question.endsWith(QStringLiteral("Make these 5 users visit cards? Their names and access will be replaced.")),
        qPrintable(question));
    QCOMPARE(rig.dialogs.confirmDefaults, QList<bool>{false});
    // Users that are no visit cards are not offered either, since choosing one would hand a real
    // account to a visitor.
    QVERIFY(offered.isEmpty());
    // Compares name, state and expiry for each of the five, because becoming a visit card would
    // replace them.
    for (int i = 0; i < contractors.size(); ++i) {
        const TUser u = rig.User(contractors.at(i));
        QCOMPARE(u.Name(), namesBefore.at(i));
        QCOMPARE(u.Disabled(), QStringLiteral("false"));
        QCOMPARE(u.ExpiryDatetime().date(), QDate(2027, 6, 30));
    }

    // Yes makes them visit cards.
    rig.dialogs.confirmAnswers = {true};
    QVERIFY(!TFUserSelect::Execute_SelectVisitCard(nullptr, rig.Sources(), QStringLiteral("Visit Card"), {}, id, userName));
    // After the agreement the whole group is offered, in the order of the ids.
    QCOMPARE(offered, contractors);
    QCOMPARE(rig.User(QStringLiteral("32")).Name(), QStringLiteral("Visit-Card-32"));
    QCOMPARE(rig.User(QStringLiteral("32")).Disabled(), QStringLiteral("true"));
    // From then on they are the desk's own cards: no more questions.
    rig.dialogs.confirmations.clear();
    // The names now have the form of visit cards, by which the picker knows them, so it has
    // nothing left to ask. A question would have been recorded even without an answer queued.
    TFUserSelect::Execute_SelectVisitCard(nullptr, rig.Sources(), QStringLiteral("Visit Card"), {}, id, userName);
    QVERIFY(rig.dialogs.confirmations.isEmpty());
    QVERIFY2(rig.dialogs.messages.isEmpty(), qPrintable(rig.dialogs.messages.join('\n')));
}

namespace {

// The widgets Tab reaches from `first`, in order, until it comes back or leaves `window`.
QList<QWidget*> TabChain(QWidget& window, QWidget* first, int steps)
{
    // Presses the real Tab key where a walk along the focus chain would not notice a widget that
    // swallows it. The window has to be active for that; if it does not become so, the empty list
    // fails the comparison.
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        return {};
    first->setFocus();
    // Starts with the widget that really has the focus, so a first one that refuses it is noticed.
    // The count includes this one: six steps are five presses of Tab.
    QList<QWidget*> chain{QApplication::focusWidget()};
    for (int i = 1; i < steps; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        chain << QApplication::focusWidget();
    }
    return chain;
}

// A button is named by its own text when no accessible name is set. Other widgets have no such
// fallback here and give an empty name, which fails the check.
QString NameOf(QWidget* w)
{
    if (!w->accessibleName().isEmpty())
        return w->accessibleName();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    return {};
}

} // namespace

void PickersTest::everyControlHasANameAndTabReachesEachInOrder()
{
    IsolatedSettings settings;
    // Built without an API client, as the test looks at the controls and loads nothing.
    TFUserSelect picker(nullptr, nullptr);
    // Six steps for five controls, so the last entry shows that Tab comes back to the start.
    const QList<QWidget*> chain = TabChain(picker, picker.e_search, 6);
    QCOMPARE(chain, (QList<QWidget*>{picker.e_search, picker.seb_search, picker.sg, picker.btnOk, picker.btnCancel,
                                     picker.e_search}));
    for (QWidget* w : chain)
        QVERIFY2(!NameOf(w).isEmpty(), qPrintable(w->objectName()));
    // Hidden so that the next window can become the active one and receive the keys.
    picker.hide();

    TFInputBoxFields box(nullptr);
    box.L_1->setText(QStringLiteral("Name"));
    box.L_2->setText(QStringLiteral("D.N.I."));
    QCOMPARE(box.L_1->buddy(), box.E_1);
    QCOMPARE(box.L_2->buddy(), box.E_2);
    // Four steps for four controls: this checks the order, not the return to the first.
    QCOMPARE(TabChain(box, box.E_1, 4), (QList<QWidget*>{box.E_1, box.E_2, box.btnToken, box.btnCancel}));
    box.hide();

    // With one field the hidden row is out of Tab's way, and the field is named after its label.
    TScriptedDialogs dialogs;
    TScriptedDialogs::Scope scope{dialogs};
    bool oneRowTab = false;
    QString oneRowName;
    // Execute decides which rows are shown, so the box has to be examined from inside its run.
    dialogs.dialogScript = [&oneRowTab, &oneRowName](QDialog& d) {
        auto& b = static_cast<TFInputBoxFields&>(d);
        oneRowName = b.E_1->accessibleName();
        // Four steps for three controls. A hidden E_2 that still took the focus would stand in
        // second place.
        oneRowTab = TabChain(b, b.E_1, 4) == QList<QWidget*>{b.E_1, b.btnToken, b.btnCancel, b.E_1};
        return int(QDialog::Rejected);
    };
    QString e1, e2;
    // The empty second label asks for the box with one field. The label ends in a colon, and the
    // accessible name checked next has lost it.
    TFInputBoxFields::Execute(nullptr, QStringLiteral("New Company"), QStringLiteral("Name:"), QString(), e1, e2);
    QCOMPARE(oneRowName, QStringLiteral("Name"));
    QVERIFY2(oneRowTab, "Tab in the one-field box: not Name, Ok, Cancel and back");

    // The catalogue's "+" is reached after Cancel, "−" only once a row is chosen.
    TFVisitantSelect catalogue(nullptr, TTipusVisitant::VisitantEmpresa, QString());
    QVERIFY2(catalogue.btnAdd->isEnabled(), "\"+\" enabled at open");
    QVERIFY2(!catalogue.btnDelete->isEnabled(), "\"−\" disabled with no row chosen");
    // Seven steps for six controls and the return. The delete button is missing because Tab passes
    // over a disabled one.
    const QList<QWidget*> bar = TabChain(catalogue, catalogue.e_search, 7);
    QCOMPARE(bar, (QList<QWidget*>{catalogue.e_search, catalogue.seb_search, catalogue.sg, catalogue.btnOk,
                                   catalogue.btnCancel, catalogue.btnAdd, catalogue.e_search}));
    // A row can be added only once the columns are there. The first one has no title and no width
    // and holds the id.
    catalogue.SetColumns({{QString(), QString(), 0}, {QStringLiteral("empresa_name"), QStringLiteral("Name"), 250}});
    catalogue.AppendRows({{QStringLiteral("1"), QStringLiteral("ACME")}});
    // Selecting the row is what enables the delete button; adding it is not enough.
    catalogue.sg->selectRow(0);
    QVERIFY2(catalogue.btnDelete->isEnabled(), "\"−\" enabled once a row is chosen");
    catalogue.hide();

    // Caption, buddy and accessible name are set by the constructor, so they can be checked
    // without clients and before anything is loaded.
    TUserGroupsLBI tree(nullptr, nullptr, nullptr, QStringLiteral("User Groups"), QStringLiteral("userGroup_"), QString(),
                        QString());
    QCOMPARE(tree.tv->accessibleName(), QStringLiteral("User Groups"));
    QCOMPARE(tree.L_header->buddy(), tree.tv);
    QCOMPARE(tree.L_header->text(), QStringLiteral("User Groups"));
    QVERIFY2(tree.L_header->font().bold() && tree.L_header->font().underline(), "the caption is bold and underlined");
}

// In this mode each group and each device under it has a mark of its own, kept in the registry and
// not in the application service. A group without a stored value counts as checked, a device
// without one as unchecked.
void PickersTest::treeMultiSelectionKeepsEachCheckInTheRegistry()
{
    Rig rig;
    QVERIFY(rig.ready());
    const QString folder = AppIdentity.RegistryFolder;
    TResponse r;
    TDevices devices;
    rig.api.getDevicesList(r, devices);
    // The first device is chosen and the last is not, so there have to be two different ones.
    QVERIFY(devices.device.size() >= 2);
    // Refers into the list, which therefore must not be changed for the rest of the test.
    const TDevice& shown = devices.device.front();
    // The four values have to be in the registry before the tree loads. They cover a group
    // switched off, the punch setting, a chosen device, and that device checked under group 4
    // alone.
    TAPIRegistry::SetBool(folder, QStringLiteral("grp_3"), false);
    TAPIRegistry::SetBool(folder, QStringLiteral("punch"), true);
    TAPIRegistry::SetBool(folder, QStringLiteral("dev_") + shown.Id(), true);
    TAPIRegistry::SetBool(folder, QStringLiteral("grp_4_") + shown.Id(), true);

    // The names for punches and devices are given here, where the individual trees pass empty
    // strings.
    TUserGroupsLBI tree(nullptr, &rig.api, rig.keepAlive.get(), QStringLiteral("Groups"), QStringLiteral("grp_"),
                        QStringLiteral("punch"), QStringLiteral("dev_"));
    tree.Upload();
    // Every group but the one stored as false is checked; each group holds the one chosen device.
    QCOMPARE(tree.FindItem(QStringLiteral("grp_3"))->checkState(0), Qt::Unchecked);
    // Nothing is stored for group 2, so this is the default for a group.
    QCOMPARE(tree.FindItem(QStringLiteral("grp_2"))->checkState(0), Qt::Checked);
    // A device stands under several groups, so its key joins the group's and the device's id:
    // group 4 gives "grp_4_" and the id.
    QTreeWidgetItem* device = tree.FindItem(QStringLiteral("grp_4_") + shown.Id());
    QVERIFY(device);
    QCOMPARE(device->text(0), shown.Name() + QLatin1Char('(') + shown.Id() + QLatin1Char(')'));
    QCOMPARE(device->checkState(0), Qt::Checked);
    QVERIFY(device->font(0).italic());
    // The same device under another group has nothing stored there, and starts unchecked.
    QCOMPARE(tree.FindItem(QStringLiteral("grp_5_") + shown.Id())->checkState(0), Qt::Unchecked);
    // The last device was not marked as chosen, so it does not appear under a group at all.
    QVERIFY(!tree.FindItem(QStringLiteral("grp_4_") + devices.device.back().Id()));
    QCOMPARE(tree.height(), 188);

    // A change writes every item's state; nothing goes to the application service.
    tree.FindItem(QStringLiteral("grp_2"))->setCheckState(0, Qt::Unchecked);
    // The item that was changed. The next three were not, and two of them had no stored value
    // before, so finding them shows that the whole tree was written.
    QVERIFY(!TAPIRegistry::GetBoolExcept(folder, QStringLiteral("grp_2")));
    QVERIFY(TAPIRegistry::GetBoolExcept(folder, QStringLiteral("grp_1")));
    QVERIFY(!TAPIRegistry::GetBoolExcept(folder, QStringLiteral("grp_5_") + shown.Id()));
    QVERIFY(TAPIRegistry::GetBoolExcept(folder, QStringLiteral("grp_4_") + shown.Id()));
}

// Each test file has a main of its own and so becomes its own program.
QTEST_MAIN(PickersTest)
#include "PickersTest.moc"
