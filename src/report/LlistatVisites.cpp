#include "report/LlistatVisites.h"

#include "platform/AppError.h"
#include "platform/Dialogs.h"
#include "report/LlistatVisitesWriters.h"

#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>

#include <optional>

namespace {

QDateEdit* DateEdit(const char* name, QWidget* parent)
{
    auto* d = new QDateEdit(parent);
    d->setObjectName(QLatin1String(name));
    d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    d->setCalendarPopup(true);
    return d;
}

// The report of the chosen period, read from the reply's bytes while the fetch holds them.
std::optional<TVisitReport> FetchReport(const TVisitesFromTo& fetch, const QDate& from, const QDate& to)
{
    if (!fetch)
        RaiseError(TFLlistatVisites::tr("No source of visits"));
    TVisitReportReading reading;
    fetch(from, to, [&reading](std::string_view reply) { return reading.read(reply); });
    return reading.take();
}

} // namespace

TFLlistatVisites::TFLlistatVisites(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("FLlistatVisites"));
    setWindowTitle(tr("Visit Report"));
    setFixedSize(323, 66);

    R_Data_Period = new QWidget(this);
    R_Data_Period->setObjectName(QStringLiteral("R_Data_Period"));
    R_Data_Period->setGeometry(0, 0, 323, 32);
    L_From = new QLabel(tr("From:"), R_Data_Period);
    L_From->setObjectName(QStringLiteral("L_From"));
    L_From->setGeometry(8, 5, 40, 22);
    DE_From = DateEdit("DE_From", R_Data_Period);
    DE_From->setGeometry(50, 5, 100, 22);
    L_To = new QLabel(tr("to"), R_Data_Period);
    L_To->setObjectName(QStringLiteral("L_To"));
    L_To->setAlignment(Qt::AlignCenter);
    L_To->setGeometry(150, 5, 40, 22);
    DE_To = DateEdit("DE_To", R_Data_Period);
    DE_To->setGeometry(190, 5, 100, 22);
    L_From->setBuddy(DE_From);
    L_To->setBuddy(DE_To);

    R_Bottom = new QWidget(this);
    R_Bottom->setObjectName(QStringLiteral("R_Bottom"));
    R_Bottom->setGeometry(0, 32, 323, 34);
    auto button = [&](const char* name, const QString& text, int x) {
        auto* b = new QPushButton(text, R_Bottom);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(x, 6, 60, 22);
        b->setAutoDefault(false);
        return b;
    };
    // Centred, Excel pushed left and Cancel pushed right by 150.
    const int middle = (323 - 60) / 2;
    btnExcel = button("btnExcel", QStringLiteral("Excel"), (323 - 150 - 60) / 2);
    btnCsv = button("btnCsv", QStringLiteral("CSV"), middle);
    btnCancel = button("btnCancel", tr("Cancel"), 150 + (323 - 150 - 60) / 2);

    setTabOrder(DE_From, DE_To);
    setTabOrder(DE_To, btnExcel);
    setTabOrder(btnExcel, btnCsv);
    setTabOrder(btnCsv, btnCancel);

    // Each export closes the dialog once it has run, whatever its outcome.
    connect(btnCsv, &QPushButton::clicked, this, [this] {
        btnCsvClick();
        accept();
    });
    connect(btnExcel, &QPushButton::clicked, this, [this] {
        btnExcelClick();
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TFLlistatVisites::Execute(QWidget* _Owner, TVisitesFromTo _vft)
{
    return Execute(_Owner, std::move(_vft), QDate::currentDate());
}

bool TFLlistatVisites::Execute(QWidget* _Owner, TVisitesFromTo _vft, const QDate& today)
{
    TFLlistatVisites dialog(_Owner);
    dialog.Call_VisitesFromTo = std::move(_vft);
    dialog.DE_From->setDate(QDate(today.year(), today.month(), 1));
    dialog.DE_To->setDate(QDate(today.year(), today.month(), today.daysInMonth()));
    return Dialogs().ExecDialog(dialog) == QDialog::Accepted;
}

bool TFLlistatVisites::ChooseExportFile(const QString& extension, QString& path)
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    path = Dialogs().SaveFileName(tr("Visit Report"), documents, tr("All Files (*.%1)").arg(extension), extension);
    return !path.isEmpty();
}

void TFLlistatVisites::OpenDocument(const QString& path) { Dialogs().OpenDocument(path); }

void TFLlistatVisites::btnCsvClick()
{
    try {
        QString path;
        if (!ChooseExportFile(QStringLiteral("csv"), path))
            return;
        const auto report = FetchReport(Call_VisitesFromTo, DE_From->date(), DE_To->date());
        if (report)
            report->SaveCsv(path); // replaces an earlier file without asking
    } catch (...) {
        Dialogs().ShowMessage(QString::fromLatin1(kPrefixCsv) + CurrentErrorText());
    }
}

void TFLlistatVisites::btnExcelClick()
{
    try {
        QString path;
        if (!ChooseExportFile(QStringLiteral("xlsx"), path))
            return;
        const auto report = FetchReport(Call_VisitesFromTo, DE_From->date(), DE_To->date());
        if (!report)
            return;
        bool saved = false;
        try {
            report->SaveXlsx(path, false);
            saved = true;
        } catch (...) {
            if (Dialogs().Confirm(OverwriteQuestion(CurrentErrorText()), true)) {
                report->SaveXlsx(path, true);
                saved = true;
            }
        }
        if (saved && Dialogs().Confirm(tr("Do you want to open Excel file?"), true))
            OpenDocument(path);
    } catch (...) {
        Dialogs().ShowMessage(QString::fromLatin1(kPrefixXls) + CurrentErrorText());
    }
}
