#pragma once
// "Who had card 905 on Tuesday": the visits that held a visit card in a range of days, in time
// order, fetched through the report dialog's own fetch of "/visites".
// The form is CardHistoryDialog.ui.

#include "report/CardHistory.h"
#include "report/LlistatVisites.h"

#include <QDialog>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class TFCardHistory : public QDialog {
    Q_OBJECT
public:
    TFCardHistory(TVisitesFromTo fetch, const QDate& from, const QDate& to, QWidget* owner = nullptr);

    // Shows the dialog modally over the range given.
    static void Execute(QWidget* owner, TVisitesFromTo fetch, const QDate& from, const QDate& to);

    // Fetches the range and lists the visits of the card typed; a failure shows in the dialog.
    void Show();

    QLineEdit* E_Card;
    QDateEdit* DE_From;
    QDateEdit* DE_To;
    QPushButton* btnShow;
    QTableWidget* SG_History;
    QLabel* L_Status;

private:
    TVisitesFromTo m_fetch;
};
