#pragma once
// TFInputBoxFields: a small dialog of one or two labelled text fields with "Ok" and "Cancel".
// The form is InputBoxFields.ui; Execute fills in the caption, the labels and the texts.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class TFInputBoxFields : public QDialog {
    Q_OBJECT
public:
    explicit TFInputBoxFields(QWidget* owner);

    QWidget* R_1;
    QLabel* L_1;
    QLineEdit* E_1;
    QWidget* R_2;
    QLabel* L_2;
    QLineEdit* E_2;
    QWidget* R_answer;
    QPushButton* btnToken;
    QPushButton* btnCancel;

    // With an empty _l2 the second row is hidden and the dialog is one row shorter. On "Ok" (or
    // Enter) the typed texts go to _e1 and _e2 and the result is true; otherwise both stay.
    static bool Execute(QWidget* _Owner, const QString& _caption, const QString& _l1, const QString& _l2, QString& _e1,
                        QString& _e2);
};
