// Widget tests of the "Visit Report" dialog: what it proposes, and each export's flow through the
// dialog seam (file choice, overwrite and open questions, failures). The fetch is the visit
// service client against a capture server.

#include "DeskTestSupport.h"

#include "CaptureServer.h"
#include "platform/AppError.h"
#include "platform/ScriptedDialogs.h"
#include "report/LlistatVisites.h"
#include "report/VisitReport.h"
#include "services/apiVisitor.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace {

// Two visits that differ on purpose: the first carries a card, the second has an empty card id and
// card name. The CSV test compares its output with these values byte for byte, so a change here
// has to be made there too.
const char* kTwoVisits =
    R"({"result":true,"rows":[)"
    R"({"id_visita":1,"nom_visitant":"Anna Puig","empresa_visitant":"Acme","descripcio":"Audit","data_in":"2024-05-06 09:30:00",)"
    R"("data_out":"2024-05-06 17:00:00","nom_visitat":"Reception","id_targeta":"905","nom_targeta":"(V) Anna Puig - 905"},)"
    R"({"id_visita":2,"nom_visitant":"Marc Soler","empresa_visitant":"Bravo","descripcio":"Delivery","data_in":"2024-05-07 10:00:00",)"
    R"("data_out":"2024-05-07 11:00:00","nom_visitat":"Stores","id_targeta":"","nom_targeta":""}]})";

// A file that cannot be opened gives an empty array, just as an empty file does. The tests
// therefore use this for content and QFile::exists for absence.
QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY returns from this helper and not from the test that called it, so a failed open is
// recorded while the caller goes on. The file is closed when f leaves scope, before the dialog
// touches the path.
void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The dialog over a visit service that answers `reply`, and a scripted person who presses `button`.
struct ReportRig {
    // Declared before the client that talks to it: members are destroyed in reverse order, so the
    // client goes first and the server after it.
    CaptureServer service;
    TScriptedDialogs dialogs;
    // Must stay below dialogs, which it is built from; it is then also destroyed before them.
    TScriptedDialogs::Scope scope{dialogs};
    // A pointer because the client can be built only in the constructor body, once the server's
    // address is known.
    std::unique_ptr<TDM_apiVisitor> api;
    QTemporaryDir folder;
    // Grows by three strings with each Run, so a test that runs the dialog twice clears it in
    // between.
    QStringList shown; // what the dialog proposed: from, to, caption

    // The reply goes out with HTTP status 200 whatever it says. A rig built with "result":false
    // thus tests how the body is read and not how a status is handled.
    explicit ReportRig(const std::string& reply = kTwoVisits)
    {
        service.setDefault(JsonReply(200, reply));
        const DeploymentSettings dep = TestDeployment(QString::fromStdString(service.baseUrl()), QString());
        api = std::make_unique<TDM_apiVisitor>(dep.visitService, dep.httpOptions(QString()),
                                               [] { return QStringLiteral("SITE-1"); });
    }

    // Gives a path inside the temporary folder without creating anything there. QTemporaryDir
    // removes the folder with its contents when the rig goes.
    QString Path(const char* name) const { return folder.filePath(QLatin1String(name)); }

    // Presses one button and returns what Execute made of it: false for Cancel, true once an
    // export was started, even if that export then failed or was given up. The script keeps the
    // button pointer after the return, so a later dialog on the same rig needs a script of its
    // own. The default date makes the proposed range 2024-05-01 to 2024-05-31.
    bool Run(const char* button, const QDate& today = QDate(2024, 5, 17))
    {
        dialogs.dialogScript = [this, button](QDialog& d) {
            // Recorded before the click, because the click may run the whole export and close the
            // dialog.
            shown << d.findChild<QDateEdit*>(QStringLiteral("DE_From"))->date().toString(Qt::ISODate)
                  << d.findChild<QDateEdit*>(QStringLiteral("DE_To"))->date().toString(Qt::ISODate) << d.windowTitle();
            // click() calls the connected slot before it returns, so the result read on the next
            // line is the one the button left.
            d.findChild<QPushButton*>(QLatin1String(button))->click();
            return d.result();
        };
        // The fetch is handed in as a function: the dialog supplies the two dates and the reader
        // of the reply, and the client sends the request to the capture server.
        return TFLlistatVisites::Execute(
            nullptr,
            [this](const QDate& a, const QDate& b, const TVisitReplyRead& read) { api->Visites_ReadFromTo(a, b, read); },
            today);
    }
};

// The first `count` controls Tab reaches from `first`, by object name; an edit's inner line edit
// counts as the edit.
QStringList TabChain(QWidget* first, int count)
{
    // Stays empty when first is null, so a missing start control shows up as a wrong order and not
    // as a crash.
    QStringList chain;
    QWidget* w = first;
    // The focus chain is a ring with no end of its own. The limit of 100 steps stops the walk when
    // fewer than count controls qualify.
    for (int i = 0; first && i < 100 && chain.size() < count; ++i, w = w->nextInFocusChain()) {
        // A date edit is a spin box whose line edit is a child in the same focus chain. Without
        // this test DE_From would be followed by that inner edit and not by DE_To.
        const bool inner = qobject_cast<QAbstractSpinBox*>(w->parentWidget()) != nullptr;
        // Invisible widgets are skipped, so the dialog has to be shown before the chain is read.
        if ((w->focusPolicy() & Qt::TabFocus) && !inner && w->isVisible())
            chain << w->objectName();
    }
    return chain;
}

} // namespace

// Each test builds its own rig or folder, so none depends on what another left behind. The usual
// course is to queue the answers the scripted person will give, run the dialog, then compare three
// records: the requests the capture server saw, the questions and messages the seam collected, and
// the files on disk. Qt Test calls a slot ending in _data first and then runs the slot of the same
// name once for each row.
class LlistatVisitesTest : public QObject {
    Q_OBJECT

private slots:
    // The range is the whole month that holds today. 17 May 2024 gives the 1st to the 31st, and 10
    // February 2024 gives the 1st to the 29th, which a fixed month length would miss.
    void proposesTheMonthAndCancels()
    {
        ReportRig rig;
        QVERIFY(!rig.Run("btnCancel"));
        QCOMPARE(rig.shown, (QStringList{"2024-05-01", "2024-05-31", "Visit Report"}));
        rig.shown.clear();
        QVERIFY(!rig.Run("btnCancel", QDate(2024, 2, 10)));
        // The caption, third in the list, was checked in the first run.
        QCOMPARE(rig.shown.mid(0, 2), (QStringList{"2024-02-01", "2024-02-29"}));
        // Counts over both runs: opening and cancelling the dialog sends no request.
        QCOMPARE(rig.service.count(), size_t(0));
    }

    // What a person meets: each field named by its label, the buttons named and enabled, left to
    // right and inside the dialog, Tab through them in reading order, Enter exporting the
    // workbook. Each failed check is listed by what it checks.
    void layoutAndNames()
    {
        ReportRig rig;
        QStringList failed;
        // Failures are collected in a list because QVERIFY leaves with a bare return, which a
        // lambda that returns a value cannot do. One run also lists all the failed checks and not
        // just the first.
        rig.dialogs.dialogScript = [&failed](QDialog& d) {
            // The checks of visibility, geometry and tab order below need a dialog that has been
            // shown and laid out.
            d.show();
            // The three lookups give null for a missing control. The checks test the pointer
            // first, so a renamed control is listed as failed.
            auto label = [&](const char* n) { return d.findChild<QLabel*>(QLatin1String(n)); };
            auto button = [&](const char* n) { return d.findChild<QPushButton*>(QLatin1String(n)); };
            auto date = [&](const char* n) { return d.findChild<QDateEdit*>(QLatin1String(n)); };
            // The entry is the control's name followed by the text, so the texts for a control
            // start with a space: "DE_From" and " enabled and shown".
            auto check = [&failed](bool ok, const char* what, const char* whose = "") {
                if (!ok)
                    failed << QString::fromUtf8(whose) + QLatin1String(what);
            };
            check(d.windowTitle() == QStringLiteral("Visit Report"), "title");
            check(bool(d.windowFlags() & Qt::WindowStaysOnTopHint), "stays on top");
            check(d.minimumSize() == d.maximumSize(), "not resizable");
            struct Field {
                const char* label;
                const char* text;
                const char* edit;
            };
            for (const Field& f : {Field{"L_From", "From:", "DE_From"}, Field{"L_To", "to", "DE_To"}}) {
                QLabel* l = label(f.label);
                QDateEdit* e = date(f.edit);
                check(l && l->text() == QLatin1String(f.text), " text", f.label);
                check(l && e && l->buddy() == e, " as its label's buddy", f.edit);
                check(e && e->isEnabled() && e->isVisible(), " enabled and shown", f.edit);
                check(e && e->displayFormat() == QStringLiteral("dd/MM/yyyy") && e->calendarPopup(), " format and calendar",
                      f.edit);
            }
            struct Button {
                const char* name;
                const char* text;
                const char* accessibleName;
            };
            // The fourth button shows a shortened text and gives the full one to a screen reader.
            // Its ellipsis is not ASCII, which is why the comparison decodes the texts as UTF-8.
            const Button buttons[] = {{"btnExcel", "Excel", "Excel"},
                                      {"btnCsv", "CSV", "CSV"},
                                      {"btnCancel", "Cancel", "Cancel"},
                                      {"btnCardHistory", "Card…", "Card history"}};
            QPushButton* left = nullptr;
            for (const Button& b : buttons) {
                QPushButton* p = button(b.name);
                check(p && p->text() == QString::fromUtf8(b.text), " text", b.name);
                check(p && p->isEnabled() && p->isVisible(), " enabled and shown", b.name);
                QAccessibleInterface* a = p ? QAccessible::queryAccessibleInterface(p) : nullptr;
                check(a && a->text(QAccessible::Name) == QString::fromUtf8(b.accessibleName), " accessible name", b.name);
                // left to right, none over another, all inside the dialog
                check(p && d.rect().contains(p->geometry().translated(p->parentWidget()->pos())), " inside the dialog",
                      b.name);
                // right() is the last pixel inside the rectangle, so touching buttons pass and
                // overlapping ones fail: with x 10 and width 75, right() is 84 and the next button
                // may start at 85. Both rectangles are in parent coordinates, so the comparison
                // holds while the buttons share a parent.
                check(p && (!left || left->geometry().right() < p->geometry().left()), " right of the one before", b.name);
                left = p;
            }
            check(button("btnExcel") && button("btnExcel")->isDefault(), "Enter exports the workbook");
            // autoDefault has to be off as well: a push button in a dialog has it on unless told
            // otherwise, and would then take Enter whenever it has the focus.
            for (const char* n : {"btnCsv", "btnCancel", "btnCardHistory"})
                check(button(n) && !button(n)->isDefault() && !button(n)->autoDefault(), " not taking Enter", n);
            // The list also sets how many controls are walked, so a control added to the dialog
            // between these six pushes the last one out and fails the check.
            const QStringList order = {"DE_From", "DE_To", "btnExcel", "btnCsv", "btnCancel", "btnCardHistory"};
            check(TabChain(date("DE_From"), int(order.size())) == order, "tab order");
            return int(QDialog::Rejected);
        };
        // The fetch does nothing because no export is started; the script ends with Rejected,
        // which Execute returns as false.
        QVERIFY(!TFLlistatVisites::Execute(
            nullptr, [](const QDate&, const QDate&, const TVisitReplyRead&) {}, QDate(2024, 5, 17)));
        // Shows that the script really ran. Otherwise an empty list of failures would prove
        // nothing.
        QCOMPARE(rig.dialogs.dialogs, QStringList{QStringLiteral("FLlistatVisites")});
        QVERIFY2(failed.isEmpty(), qPrintable(QStringLiteral("failed: ") + failed.join(QStringLiteral(", "))));
    }

    // Cancelling the file choice closes the dialog (with OK) and fetches and writes nothing.
    void cancelAtTheFileChoice_data()
    {
        // The suffix decides the expected filter text as well, so each row needs just the button
        // and the suffix.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("CSV") << QStringLiteral("btnCsv") << QStringLiteral("csv");
        QTest::newRow("Excel") << QStringLiteral("btnExcel") << QStringLiteral("xlsx");
    }
    void cancelAtTheFileChoice()
    {
        QFETCH(QString, button);
        QFETCH(QString, suffix);
        ReportRig rig;
        // No save answer is queued, which stands for a cancelled file choice. True is expected all
        // the same, since the dialog closes with OK.
        QVERIFY(rig.Run(button.toLatin1().constData()));
        QCOMPARE(rig.service.count(), size_t(0));
        // Asked once: a cancelled choice is not offered again.
        QCOMPARE(rig.dialogs.saveCaptions.size(), 1);
        QCOMPARE(rig.dialogs.saveFolders.first(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        QCOMPARE(rig.dialogs.saveSuffixes.first(), suffix);
        // each filter named for what it holds
        QCOMPARE(rig.dialogs.saveFilters.first(),
                 (suffix == QStringLiteral("csv") ? QStringLiteral("CSV files") : QStringLiteral("Excel workbooks")) +
                     QStringLiteral(" (*.") + suffix + ")");
        QVERIFY(rig.dialogs.messages.isEmpty());
        QVERIFY(rig.dialogs.confirmations.isEmpty());
    }

    void csvReplacesAnExistingFileWithoutAsking()
    {
        ReportRig rig;
        const QString path = rig.Path("visits.csv");
        // The path exists before the export, so the full comparison below shows that nothing of
        // the earlier text survives.
        Write(path, "old contents that are longer than nothing\r\n");
        rig.dialogs.saveAnswers.push_back(path);
        QVERIFY(rig.Run("btnCsv"));
        // The header separates its names with a comma and a space, the rows with a bare comma, and
        // each line ends in CR LF. The second visit has no card, so its row ends in two commas
        // with nothing after them.
        QCOMPARE(
            Read(path),
            QByteArray("visitor_company, visitor_name, description, from, to, visit_to, card_id, card_name\r\n"
                       "Acme,Anna Puig,Audit,2024-05-06 09:30:00,2024-05-06 17:00:00,Reception,905,(V) Anna Puig - 905\r\n"
                       "Bravo,Marc Soler,Delivery,2024-05-07 10:00:00,2024-05-07 11:00:00,Stores,,\r\n"));
        // The workbook export asks before it replaces a file, this one does not.
        QVERIFY(rig.dialogs.confirmations.isEmpty());
        // where the file went
        QCOMPARE(rig.dialogs.messages, QStringList{QStringLiteral("The visit report is saved as ") +
                                                   QDir::toNativeSeparators(path) + QStringLiteral(".")});
        // the chosen dates went out with both ends
        const auto body = nlohmann::ordered_json::parse(rig.service.last().body);
        // The proposed dates were left unchanged. The start goes out as the first second of its
        // day and the end as 23:59:59, so visits during 31 May are within the range.
        QCOMPARE(body["data_in"].get<std::string>(), std::string("2024-05-01T00:00:00.000Z"));
        QCOMPARE(body["data_out"].get<std::string>(), std::string("2024-05-31T23:59:59.000Z"));
    }

    // An existing workbook: the question (Yes the default), No keeps the old file and asks nothing
    // more; Yes replaces it and offers to open it.
    void workbookOverAnExistingFile()
    {
        // Three exports on one rig: a refused overwrite, an accepted one and a new file. The
        // recorded lists keep growing, so they are cleared between the runs before they are
        // compared.
        ReportRig rig;
        const QString path = rig.Path("visits.xlsx");
        Write(path, "old");
        const QString question = WorkbookExistsMessage(path) + QStringLiteral("\r\nDo you want to overwrite it?");

        rig.dialogs.saveAnswers.push_back(path);
        rig.dialogs.confirmAnswers.push_back(false);
        // Refusing the overwrite still closes the dialog with OK.
        QVERIFY(rig.Run("btnExcel"));
        QCOMPARE(rig.dialogs.confirmations, QStringList{question});
        QCOMPARE(rig.dialogs.confirmDefaults, QList<bool>{true});
        // The question comes before any writing, so the old bytes are intact.
        QCOMPARE(Read(path), QByteArray("old"));
        QVERIFY(rig.dialogs.opened.isEmpty());
        QVERIFY(rig.dialogs.messages.isEmpty());

        rig.dialogs.confirmations.clear();
        rig.dialogs.confirmDefaults.clear();
        rig.dialogs.saveAnswers.push_back(path);
        // Used in order: the first answers the overwrite question, the second the offer to open
        // the file.
        rig.dialogs.confirmAnswers = {true, true};
        QVERIFY(rig.Run("btnExcel"));
        const auto openQuestion = [](const QString& file) {
            return QStringLiteral("The visit report is saved as ") + QDir::toNativeSeparators(file) +
                   QStringLiteral(".\r\nDo you want to open Excel file?");
        };
        QCOMPARE(rig.dialogs.confirmations, (QStringList{question, openQuestion(path)}));
        QCOMPARE(rig.dialogs.confirmDefaults, (QList<bool>{true, true}));
        // An xlsx workbook is a zip archive, and those begin with the letters PK.
        QVERIFY(Read(path).startsWith("PK"));
        QCOMPARE(rig.dialogs.opened, QStringList{path});

        // A new file: no overwrite question; No to opening opens nothing.
        rig.dialogs.confirmations.clear();
        rig.dialogs.opened.clear();
        const QString fresh = rig.Path("fresh.xlsx");
        rig.dialogs.saveAnswers.push_back(fresh);
        // One answer is enough here. An overwrite question would be recorded as a second
        // confirmation and fail the comparison below.
        rig.dialogs.confirmAnswers = {false};
        QVERIFY(rig.Run("btnExcel"));
        QCOMPARE(rig.dialogs.confirmations, QStringList{openQuestion(fresh)});
        // Declining to open the workbook does not remove it.
        QVERIFY(QFile::exists(fresh));
        QVERIFY(rig.dialogs.opened.isEmpty());
    }

    // A fetch failure's exact text, and nothing written.
    void fetchFailure_data()
    {
        QTest::addColumn<QString>("button");
        // The two exports name themselves differently in the text: the button says Excel, its
        // prefix says XLS.
        QTest::addColumn<QString>("prefix");
        QTest::newRow("CSV") << QStringLiteral("btnCsv") << QStringLiteral("Visit Report -> CSV -> Error Message:");
        QTest::newRow("Excel") << QStringLiteral("btnExcel") << QStringLiteral("Visit Report -> XLS -> Error Message:");
    }
    void fetchFailure()
    {
        QFETCH(QString, button);
        QFETCH(QString, prefix);
        // The service refuses in the body while HTTP succeeds. The status and the message end up
        // joined in the text shown, as "NOK: unknown client".
        ReportRig rig(R"({"result":false,"status":"NOK","message":"unknown client"})");
        const QString path = rig.Path("out.file");
        rig.dialogs.saveAnswers.push_back(path);
        // The failure is told in a message and the dialog still ends with OK.
        QVERIFY(rig.Run(button.toLatin1().constData()));
        QCOMPARE(rig.dialogs.messages,
                 QStringList{prefix + QStringLiteral("ERROR POST-> apiVisitor.Visites:NOK: unknown client")});
        QVERIFY(!QFile::exists(path));
        QVERIFY(rig.dialogs.confirmations.isEmpty());
    }

    // The platform's save dialog behind the seam: the documents folder (the home folder when there
    // is none), the default suffix, and no overwrite question of its own.
    void realSaveDialog()
    {
        // No scripted seam is set up in this test, so Dialogs() gives the platform's
        // implementation.
        QTemporaryDir dir;
        // The second folder does not exist, which is the case that has to fall back to the home
        // folder.
        for (const QString& folder : {dir.path(), dir.filePath(QStringLiteral("missing"))}) {
            QString seenFolder, seenSuffix;
            // Starts as true so that the test fails if the timer never meets the file dialog.
            bool confirmsOverwrite = true;
            // SaveFileName blocks in the dialog's own event loop. A timer of zero set before the
            // call fires inside that loop, reads the dialog and rejects it, which lets the call
            // return.
            QTimer::singleShot(0, [&] {
                auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (!d)
                    return;
                seenFolder = d->directory().absolutePath();
                seenSuffix = d->defaultSuffix();
                confirmsOverwrite = !d->testOption(QFileDialog::DontConfirmOverwrite);
                d->reject();
            });
            // A rejected dialog gives an empty string, which the callers take as a cancelled
            // choice.
            QCOMPARE(Dialogs().SaveFileName(QStringLiteral("Visit Report"), folder, QStringLiteral("All Files (*.csv)"),
                                            QStringLiteral("csv")),
                     QString());
            // Both sides go through QDir so that they are written in the same form.
            QCOMPARE(seenFolder, folder == dir.path() ? QDir(dir.path()).absolutePath() : QDir::home().absolutePath());
            QCOMPARE(seenSuffix, QStringLiteral("csv"));
            QVERIFY(!confirmsOverwrite);
        }
    }

    // A reply without "rows" fails with the export's prefix; a CSV target that cannot be made too.
    void unreadableReplyAndUnwritableTarget()
    {
        ReportRig rig(R"({"result":true})");
        rig.dialogs.saveAnswers.push_back(rig.Path("a.csv"));
        QVERIFY(rig.Run("btnCsv"));
        QCOMPARE(rig.dialogs.messages.size(), 1);
        QVERIFY(rig.dialogs.messages.first().startsWith(QStringLiteral("Visit Report -> CSV -> Error Message:")));
        // The message names the missing key, so a person can tell this reply from a failed
        // connection.
        QVERIFY(rig.dialogs.messages.first().contains(QStringLiteral("rows")));
        QVERIFY(!QFile::exists(rig.Path("a.csv")));

        // Built while the first rig still lives. The seam set up last is the one asked, and it is
        // taken down first because it was declared later.
        ReportRig ok;
        // The folder in the path is missing and the export does not create it, so opening the
        // target fails after a good fetch.
        ok.dialogs.saveAnswers.push_back(ok.Path("no-such-folder/a.csv"));
        QVERIFY(ok.Run("btnCsv"));
        QCOMPARE(ok.dialogs.messages.size(), 1);
        QVERIFY(ok.dialogs.messages.first().startsWith(QStringLiteral("Visit Report -> CSV -> Error Message:")));
    }

    // Enter, typed in a date of the dialog, exports the workbook as "Excel" does.
    void enterInTheDialogExportsTheWorkbook()
    {
        ReportRig rig;
        const QString path = rig.Path("enter.xlsx");
        rig.dialogs.saveAnswers.push_back(path);
        rig.dialogs.confirmAnswers = {false};
        // Run is not used here because it clicks a button, while this test has to start the export
        // from the keyboard.
        rig.dialogs.dialogScript = [](QDialog& d) {
            d.show();
            auto* from = d.findChild<QDateEdit*>(QStringLiteral("DE_From"));
            from->setFocus();
            // The date edit leaves Return to the dialog, which presses its default button. The
            // export has finished when keyClick returns.
            QTest::keyClick(from, Qt::Key_Return);
            return d.result();
        };
        QVERIFY(TFLlistatVisites::Execute(
            nullptr,
            [&rig](const QDate& a, const QDate& b, const TVisitReplyRead& read) { rig.api->Visites_ReadFromTo(a, b, read); },
            QDate(2024, 5, 17)));
        // The suffix tells the two exports apart: csv here would mean that Enter had reached the
        // other button.
        QCOMPARE(rig.dialogs.saveSuffixes, QStringList{QStringLiteral("xlsx")});
        QVERIFY(Read(path).startsWith("PK"));
    }

    // "From" after "to" is refused in the dialog, which stays open: nothing is asked or fetched.
    void fromAfterToIsRefusedBeforeAnything_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("CSV") << QStringLiteral("btnCsv");
        QTest::newRow("Excel") << QStringLiteral("btnExcel");
    }
    void fromAfterToIsRefusedBeforeAnything()
    {
        QFETCH(QString, button);
        ReportRig rig;
        bool stayed = false, focusOnFrom = false;
        rig.dialogs.dialogScript = [&](QDialog& d) {
            d.show();
            d.activateWindow();
            // Keyboard focus can be checked only in an active window. Without one the script
            // leaves early and both flags stay false, which fails the test.
            if (!QTest::qWaitForWindowActive(&d))
                return int(QDialog::Rejected);
            auto* from = d.findChild<QDateEdit*>(QStringLiteral("DE_From"));
            // One day too late: 2 June against 1 June, the smallest range that has to be refused.
            from->setDate(QDate(2024, 6, 2));
            d.findChild<QDateEdit*>(QStringLiteral("DE_To"))->setDate(QDate(2024, 6, 1));
            d.findChild<QPushButton*>(button)->click();
            // A rejected dialog also has the result 0, so visibility is what shows that the dialog
            // did not close.
            stayed = d.isVisible() && d.result() == 0;
            focusOnFrom = from->hasFocus();
            // The refusal leaves the dialog open, so the script has to end it, and Execute returns
            // false.
            return int(QDialog::Rejected);
        };
        QVERIFY(!TFLlistatVisites::Execute(
            nullptr,
            [&rig](const QDate& a, const QDate& b, const TVisitReplyRead& read) { rig.api->Visites_ReadFromTo(a, b, read); },
            QDate(2024, 5, 17)));
        QCOMPARE(rig.dialogs.messages,
                 QStringList{QStringLiteral("\"From\" 02/06/2024 is after \"to\" 01/06/2024: choose a \"From\" on or "
                                            "before \"to\".")});
        QVERIFY(stayed);
        QVERIFY(focusOnFrom);
        QVERIFY(rig.dialogs.saveCaptions.isEmpty());
        QCOMPARE(rig.service.count(), size_t(0));
    }

    // A workbook that no program opens: said in a message, with where it is.
    void workbookNoProgramOpensIsSaid()
    {
        ReportRig rig;
        const QString path = rig.Path("unopened.xlsx");
        rig.dialogs.saveAnswers.push_back(path);
        rig.dialogs.confirmAnswers = {true};
        // The seam now reports that opening failed. The attempt is still recorded in opened, and
        // the workbook stays where it was saved.
        rig.dialogs.openResult = false;
        QVERIFY(rig.Run("btnExcel"));
        QCOMPARE(rig.dialogs.opened, QStringList{path});
        QCOMPARE(rig.dialogs.messages, QStringList{QStringLiteral("No program on this computer opened the workbook. It "
                                                                  "is saved as ") +
                                                   QDir::toNativeSeparators(path) + QStringLiteral(".")});
    }

    // A long export shows its progress, fetching then writing, and Cancel at either step leaves
    // no file, nor any half-written one beside it, and says nothing more.
    void longExportShowsProgressAndCancels_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("step"); // the label's start at which Cancel is pressed
        QTest::newRow("CSV, fetching") << QStringLiteral("btnCsv") << QStringLiteral("Fetching");
        QTest::newRow("CSV, writing") << QStringLiteral("btnCsv") << QStringLiteral("Writing");
        QTest::newRow("Excel, fetching") << QStringLiteral("btnExcel") << QStringLiteral("Fetching");
        QTest::newRow("Excel, writing") << QStringLiteral("btnExcel") << QStringLiteral("Writing");
    }
    void longExportShowsProgressAndCancels()
    {
        QFETCH(QString, button);
        QFETCH(QString, step);
        std::string rows;
        // Enough rows for the progress dialog to appear and be caught while the file is still
        // being written.
        for (int i = 1; i <= 3000; ++i)
            rows += std::string(i > 1 ? "," : "") + R"({"id_visita":)" + std::to_string(i) +
                    R"(,"nom_visitant":"Visitor","empresa_visitant":"Acme","descripcio":"","data_in":"2024-05-06 09:30:00",)"
                    R"("data_out":"2024-05-06 17:00:00","nom_visitat":"","id_targeta":"","nom_targeta":""})";
        ReportRig rig(R"({"result":true,"rows":[)" + rows + "]}");
        const QString path = rig.Path(button == QStringLiteral("btnCsv") ? "long.csv" : "long.xlsx");
        rig.dialogs.saveAnswers.push_back(path);

        // Held until Cancel is pressed, when cancelling while fetching.
        std::atomic<bool> release{step != QStringLiteral("Fetching")};
        // Holds each change of the label once, in the order seen, and serves as the message when a
        // check fails.
        QStringList labels;
        QTimer watch;
        // An interval of zero fires whenever the event loop is idle, so the progress dialog is
        // looked at as often as the export lets events through.
        watch.setInterval(0);
        connect(&watch, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* p = qobject_cast<QProgressDialog*>(w);
                // The progress window is looked for among the application's own top-level windows
                // by its object name, because the script receives just the report dialog.
                if (!p || p->objectName() != QStringLiteral("FLlistatVisites_Progress") || !p->isVisible())
                    continue;
                const QString label = p->labelText();
                if (labels.isEmpty() || labels.constLast() != label)
                    labels << label;
                // wasCanceled keeps later ticks from cancelling twice. The release follows the
                // cancel, so in the fetching case the reply arrives when the person has already
                // given up.
                if (label.startsWith(step) && !p->wasCanceled()) {
                    p->cancel();
                    release = true;
                }
            }
        });
        watch.start();
        rig.dialogs.dialogScript = [&](QDialog& d) {
            d.findChild<QPushButton*>(button)->click();
            return d.result();
        };
        QVERIFY(TFLlistatVisites::Execute(
            nullptr,
            [&](const QDate& a, const QDate& b, const TVisitReplyRead& read) {
                // The wait lasts at most 500 times 10 ms, five seconds, so a Cancel that never
                // comes cannot hang the test. Sleeping blocks the thread it runs on and the timer
                // needs the event loop, so the early end relies on the fetch running on another
                // thread. This is why release is atomic.
                for (int i = 0; i < 500 && !release; ++i)
                    QThread::msleep(10);
                // The request is made even after Cancel, so the test also covers a reply that
                // comes too late to be written.
                rig.api->Visites_ReadFromTo(a, b, read);
            },
            QDate(2024, 5, 17)));
        watch.stop();
        QVERIFY2(!labels.isEmpty() && labels.first().startsWith(QStringLiteral("Fetching")), qPrintable(labels.join('|')));
        // The count in the label is the number of visits in the reply, 3000.
        if (step == QStringLiteral("Writing"))
            QVERIFY2(labels.constLast().startsWith(QStringLiteral("Writing the visits: ")) &&
                         labels.constLast().endsWith(QStringLiteral(" of 3000")),
                     qPrintable(labels.join('|')));
        QVERIFY(!QFile::exists(path));
        // Hidden files are listed too, so a temporary file with a leading dot would be found.
        QCOMPARE(QDir(rig.folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        // Cancelling is the person's own choice and is not reported as an error.
        QCOMPARE(rig.dialogs.messages, QStringList());
        QVERIFY(rig.dialogs.confirmations.isEmpty());
    }

    // The writers' hook: a save told to stop leaves an earlier file of that name as it was.
    void cancelledSaveKeepsTheEarlierFile()
    {
        auto report = TVisitReport::FromReply(QString::fromUtf8(kTwoVisits));
        QVERIFY(report);
        QTemporaryDir dir;
        for (const char* name : {"old.csv", "old.xlsx"}) {
            const QString path = dir.filePath(QLatin1String(name));
            Write(path, "earlier");
            size_t calls = 0;
            // Says stop at the first call. The count of one below shows that the writer obeys at
            // once and does not ask again.
            const TWriteProgress stop = [&calls](size_t, size_t) {
                ++calls;
                return false;
            };
            QString failure;
            // A stopped save is reported as an exception. Its text has to be taken inside the
            // catch, while the exception is still the current one; without an exception failure
            // stays empty and the comparison below fails.
            try {
                if (path.endsWith(QStringLiteral(".csv")))
                    report->SaveCsv(path, stop);
                else
                    report->SaveXlsx(path, true, stop);
            } catch (...) {
                failure = CurrentErrorText();
            }
            QCOMPARE(failure, QString::fromLatin1(kSaveCancelled));
            QCOMPARE(calls, size_t(1));
            QCOMPARE(Read(path), QByteArray("earlier"));
            // no temporary file left beside it
            QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".tmp")).isEmpty());
        }
    }
};

// Supplies main with a QApplication. The moc file is included below because a class with Q_OBJECT
// is declared in a source file and not in a header.
QTEST_MAIN(LlistatVisitesTest)
#include "LlistatVisitesTest.moc"
