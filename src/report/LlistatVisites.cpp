/*
 * Exports the visits of a chosen period as CSV or as an Excel workbook. An export button first
 * checks the period, then asks for a file, fetches the reply on a worker thread, and writes the
 * report on the window's own thread while a progress dialog takes Cancel. A cancel travels as an
 * exception with a fixed text, which the click handlers swallow, while other failures are shown
 * with a prefix. The card button hands the same fetch callback and period to the card history
 * dialog.
 */
#include "report/LlistatVisites.h"

#include "report/CardHistoryDialog.h"

#include "platform/AppError.h"
#include "platform/Dialogs.h"
#include "report/VisitReport.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QEventLoop>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>

#include <algorithm>
#include <climits>
#include <exception>
#include <optional>
#include <thread>

// After <QDateEdit>: the form's date edits are TFieldTabEdit<QDateEdit>.
#include "ui_LlistatVisites.h"

namespace {

// The report of the chosen period, read from the reply's bytes while the fetch holds them.
std::optional<TVisitReport> FetchReport(const TVisitesFromTo& fetch, const QDate& from, const QDate& to)
{
    if (!fetch)
        RaiseError(TFLlistatVisites::tr("No source of visits"));
    TVisitReportReading reading;
    // The view is only lent during the callback, so the reading must take what it needs there;
    // take() then yields the report after the fetch has returned.
    fetch(from, to, [&reading](std::string_view reply) { return reading.read(reply); });
    return reading.take();
}

// A cancel is told from a failure by its text alone, so kSaveCancelled must reach this test
// untranslated and without a prefix.
bool IsCancel(const QString& failure) { return failure == QLatin1String(kSaveCancelled); }

} // namespace

// What a long export shows: "Fetching" while the visit service answers, then the visits written,
// with a cancel that leaves no file (the writers write under a temporary name). The fetch runs on
// a thread of its own, so the window is painted and Cancel is taken meanwhile; a cancel there
// takes effect once the reply is in, before anything is written.
class TFLlistatVisites::TExportProgress {
public:
    explicit TExportProgress(QWidget* owner) : m_dialog(owner)
    {
        m_dialog.setObjectName(QStringLiteral("FLlistatVisites_Progress"));
        m_dialog.setWindowTitle(TFLlistatVisites::tr("Visit Report"));
        m_dialog.setWindowModality(Qt::WindowModal);
        m_dialog.setMinimumDuration(0);
        // With auto reset or auto close on, the dialog would reset or hide itself once the value
        // reached the maximum, while the writer may still have work to finish.
        m_dialog.setAutoReset(false);
        m_dialog.setAutoClose(false);
        // An empty range shows a busy bar, since the number of visits is unknown until the reply
        // is in.
        m_dialog.setRange(0, 0);
        m_dialog.setLabelText(tr("Fetching the visits of the period…"));
        m_dialog.show();
        // Lets the dialog appear before the caller goes on to work on this thread.
        QCoreApplication::processEvents();
    }

    // The fetch callback runs on the worker thread, so it must not touch widgets. An empty result
    // comes back as it is, for the caller to test.
    std::optional<TVisitReport> Fetch(const TVisitesFromTo& fetch, const QDate& from, const QDate& to)
    {
        std::optional<TVisitReport> report;
        std::exception_ptr failure;
        QEventLoop loop;
        std::thread worker([&] {
            try {
                report = FetchReport(fetch, from, to);
            } catch (...) {
                // An exception leaving the thread's function would end the program, so it is
                // carried over and rethrown on the calling thread.
                failure = std::current_exception();
            }
            // Queued, so the quit runs on the loop's own thread. If the worker finishes before
            // exec() starts, the event waits in the queue and ends the loop as soon as it runs.
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        // The worker uses this function's locals by reference; only after the join may report and
        // failure be read or the function be left.
        worker.join();
        if (failure)
            std::rethrow_exception(failure);
        // Tested after the failure, so a fetch that failed reports its error even when Cancel was
        // pressed too.
        if (m_dialog.wasCanceled())
            RaiseError(QString::fromLatin1(kSaveCancelled));
        return report;
    }

    // The writers' hook: the visits written so far; false once Cancel was pressed.
    TWriteProgress Writing()
    {
        return [this](size_t written, size_t total) {
            // The bar counts in int, so larger totals are held at INT_MAX; the label still shows
            // the real numbers.
            m_dialog.setMaximum(int(std::min<size_t>(total, size_t(INT_MAX))));
            m_dialog.setValue(int(std::min<size_t>(written, size_t(INT_MAX))));
            m_dialog.setLabelText(tr("Writing the visits: %1 of %2").arg(written).arg(total));
            // Writing runs on the window's thread, so without this neither the painting nor a
            // press of Cancel would be handled until the end.
            QCoreApplication::processEvents();
            return !m_dialog.wasCanceled();
        };
    }

private:
    QProgressDialog m_dialog;
};

TFLlistatVisites::TFLlistatVisites(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    Ui::TFLlistatVisites ui;
    ui.setupUi(this);
    R_Data_Period = ui.R_Data_Period;
    L_From = ui.L_From;
    DE_From = ui.DE_From;
    L_To = ui.L_To;
    DE_To = ui.DE_To;
    R_Bottom = ui.R_Bottom;
    btnExcel = ui.btnExcel;
    btnCsv = ui.btnCsv;
    btnCancel = ui.btnCancel;
    btnCardHistory = ui.btnCardHistory;

    // A translation longer than "Card…" widens the button by the difference; the dialog grows with it.
    const QFontMetrics cardFont = btnCardHistory->fontMetrics();
    // For example, a text 70 pixels wide against 45 for "Card…" adds 25; a shorter translation
    // adds 0 and never shrinks the button.
    const int extra = std::max(0, cardFont.horizontalAdvance(btnCardHistory->text()) -
                                      cardFont.horizontalAdvance(QStringLiteral("Card…")));
    btnCardHistory->resize(btnCardHistory->width() + extra, btnCardHistory->height());
    // The dialog grows only when the button would come closer than 4 pixels to its right edge, and
    // the bottom panel is then stretched to the new width.
    if (btnCardHistory->geometry().right() + 4 > width()) {
        setFixedSize(btnCardHistory->geometry().right() + 4, height());
        R_Bottom->resize(width(), R_Bottom->height());
    }

    // Each export closes the dialog once it has run, whatever its outcome; a period that ends
    // before it starts is refused here, and the dialog stays for another choice.
    const auto periodOk = [this] {
        const QString problem = CheckPeriod();
        if (problem.isEmpty())
            return true;
        Dialogs().ShowMessage(problem);
        DE_From->setFocus(Qt::OtherFocusReason);
        return false;
    };
    connect(btnCsv, &QPushButton::clicked, this, [this, periodOk] {
        if (!periodOk())
            return;
        btnCsvClick();
        accept();
    });
    connect(btnExcel, &QPushButton::clicked, this, [this, periodOk] {
        if (!periodOk())
            return;
        btnExcelClick();
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The callback is passed as a copy, so this dialog keeps its own for later use. Unlike the
    // exports, this leaves the dialog open.
    connect(btnCardHistory, &QPushButton::clicked, this, [this, periodOk] {
        if (periodOk())
            TFCardHistory::Execute(this, Call_VisitesFromTo, DE_From->date(), DE_To->date());
    });
}

bool TFLlistatVisites::Execute(QWidget* _Owner, TVisitesFromTo _vft)
{
    return Execute(_Owner, std::move(_vft), QDate::currentDate());
}

bool TFLlistatVisites::Execute(QWidget* _Owner, TVisitesFromTo _vft, const QDate& today)
{
    TFLlistatVisites dialog(_Owner);
    dialog.Call_VisitesFromTo = std::move(_vft);
    // Proposes the whole month: for 15 February 2024, the 1st to the 29th.
    dialog.DE_From->setDate(QDate(today.year(), today.month(), 1));
    dialog.DE_To->setDate(QDate(today.year(), today.month(), today.daysInMonth()));
    // Accepted means an export button ran with a valid period, not that a file was written:
    // cancelling the file choice also gives true.
    return Dialogs().ExecDialog(dialog) == QDialog::Accepted;
}

bool TFLlistatVisites::ChooseExportFile(const QString& extension, QString& path)
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString kind = extension == QLatin1String("xlsx") ? tr("Excel workbooks") : tr("CSV files");
    path = Dialogs().SaveFileName(tr("Visit Report"), documents,
                                  kind + QStringLiteral(" (*.") + extension + QStringLiteral(")"), extension);
    return !path.isEmpty();
}

void TFLlistatVisites::OpenDocument(const QString& path)
{
    if (!Dialogs().OpenDocument(path))
        Dialogs().ShowMessage(
            tr("No program on this computer opened the workbook. It is saved as %1.").arg(QDir::toNativeSeparators(path)));
}

QString TFLlistatVisites::SavedText(const QString& path)
{
    return tr("The visit report is saved as %1.").arg(QDir::toNativeSeparators(path));
}

QString TFLlistatVisites::CheckPeriod() const
{
    // Equal dates pass, giving a period of one day.
    if (DE_From->date() <= DE_To->date())
        return {};
    const QString format = QStringLiteral("dd/MM/yyyy");
    return tr("\"From\" %1 is after \"to\" %2: choose a \"From\" on or before \"to\".")
        .arg(DE_From->date().toString(format), DE_To->date().toString(format));
}

void TFLlistatVisites::btnCsvClick()
{
    try {
        QString path;
        if (!ChooseExportFile(QStringLiteral("csv"), path))
            return;
        std::optional<TVisitReport> report;
        {
            TExportProgress progress(this);
            report = progress.Fetch(Call_VisitesFromTo, DE_From->date(), DE_To->date());
            if (report)
                report->SaveCsv(path, progress.Writing()); // replaces an earlier file without asking
        }
        if (report)
            Dialogs().ShowMessage(SavedText(path));
    } catch (...) {
        if (!IsCancel(CurrentErrorText()))
            Dialogs().ShowMessage(QString::fromLatin1(kPrefixCsv) + CurrentErrorText());
    }
}

void TFLlistatVisites::btnExcelClick()
{
    try {
        QString path;
        if (!ChooseExportFile(QStringLiteral("xlsx"), path))
            return;
        // Fetched once and kept outside the writing steps, so a second attempt at saving does not
        // ask the service again.
        std::optional<TVisitReport> report;
        {
            TExportProgress progress(this);
            report = progress.Fetch(Call_VisitesFromTo, DE_From->date(), DE_To->date());
        }
        if (!report)
            return;
        bool saved = false;
        try {
            TExportProgress progress(this);
            report->SaveXlsx(path, false, progress.Writing());
            saved = true;
        } catch (...) {
            // A cancel must not lead to the overwrite question, so it goes on to the outer
            // handler, which stays silent.
            if (IsCancel(CurrentErrorText()))
                throw;
            // The first progress dialog is already gone here, and the retry makes a new one. If
            // the user declines, saved stays false and the export ends without a further message;
            // if the retry fails, the outer handler shows the error.
            if (Dialogs().Confirm(OverwriteQuestion(CurrentErrorText()), true)) {
                TExportProgress progress(this);
                report->SaveXlsx(path, true, progress.Writing());
                saved = true;
            }
        }
        if (saved &&
            Dialogs().Confirm(SavedText(path) + QStringLiteral("\r\n") + tr("Do you want to open Excel file?"), true))
            OpenDocument(path);
    } catch (...) {
        if (!IsCancel(CurrentErrorText()))
            Dialogs().ShowMessage(QString::fromLatin1(kPrefixXls) + CurrentErrorText());
    }
}
