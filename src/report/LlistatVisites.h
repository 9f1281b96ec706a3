#pragma once
// TFLlistatVisites: the "Visit Report" dialog. The receptionist picks a date range and exports the
// visits of that range as a CSV file or an Excel workbook. The visits come through a fetch callback,
// so the dialog knows nothing of the visit service. The form is LlistatVisites.ui; the code keeps the
// wiring and the card button's widening for a longer translation.

#include <QDate>
#include <QDialog>
#include <QString>
#include <functional>
#include <string_view>

class QDateEdit;
class QLabel;
class QPushButton;
class QWidget;

// Reads a reply's bytes; true when its envelope reads as success.
using TVisitReplyRead = std::function<bool(std::string_view reply)>;
// Fetches the visit service's reply to "/visites" for a date range and hands its bytes to `read`
// once, as they came (TDM_apiVisitor::Visites_ReadFromTo); a reply that does not read as success
// fails there with the service's words.
using TVisitesFromTo = std::function<void(const QDate& _date_from, const QDate& _date_to, const TVisitReplyRead& read)>;

class TFLlistatVisites : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kPrefixCsv = "Visit Report -> CSV -> Error Message:";
    static constexpr const char* kPrefixXls = "Visit Report -> XLS -> Error Message:";

    // Shows the dialog modally, proposing the month of `today`; true when it closed with OK
    // (after an export attempt), false when cancelled.
    static bool Execute(QWidget* _Owner, TVisitesFromTo _vft);
    static bool Execute(QWidget* _Owner, TVisitesFromTo _vft, const QDate& today);

    // Asks for the target file, starting in the user's documents folder; false when cancelled.
    static bool ChooseExportFile(const QString& extension, QString& path);
    // Opens a written file with the operating system's default application; says so in a message
    // when none opens it.
    static void OpenDocument(const QString& path);
    // The text after a successful save: where the file went.
    static QString SavedText(const QString& path);
    // Empty when "From" is not after "to"; else the message (the dialog stays open).
    QString CheckPeriod() const;

    void btnCsvClick();
    void btnExcelClick();

    TVisitesFromTo Call_VisitesFromTo;
    QWidget* R_Data_Period;
    QLabel* L_From;
    QDateEdit* DE_From;
    QLabel* L_To;
    QDateEdit* DE_To;
    QWidget* R_Bottom;
    QPushButton* btnExcel;
    QPushButton* btnCsv;
    QPushButton* btnCancel;
    QPushButton* btnCardHistory; // who had a card in the period (TFCardHistory)

private:
    explicit TFLlistatVisites(QWidget* owner);
    class TExportProgress;
};
