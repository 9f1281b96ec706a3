#include "pickers/InputBoxFields.h"

#include "platform/Dialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "ui_InputBoxFields.h"

namespace {

// The label's text without its colon, as a screen reader names the field.
QString FieldName(const QString& label)
{
    // Trimming first lets the colon be found in a label such as "Name: ", which gives "Name". Only
    // one colon is removed.
    QString name = label.trimmed();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name;
}

} // namespace

TFInputBoxFields::TFInputBoxFields(QWidget* owner) : QDialog(owner)
{
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
    Ui::TFInputBoxFields ui;
    ui.setupUi(this);
    R_1 = ui.R_1;
    L_1 = ui.L_1;
    E_1 = ui.E_1;
    R_2 = ui.R_2;
    L_2 = ui.L_2;
    E_2 = ui.E_2;
    R_answer = ui.R_answer;
    btnToken = ui.btnToken;
    btnCancel = ui.btnCancel;
    connect(btnToken, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TFInputBoxFields::Execute(QWidget* _Owner, const QString& _caption, const QString& _l1, const QString& _l2,
                               QString& _e1, QString& _e2)
{
    TFInputBoxFields dialog(_Owner);
    dialog.setObjectName(QStringLiteral("FInputBoxFields"));
    dialog.setWindowTitle(_caption);
    dialog.L_1->setText(_l1);
    dialog.E_1->setText(_e1);
    dialog.E_1->setAccessibleName(FieldName(_l1));
    if (_l2.isEmpty()) {
        const int rowHeight = int(std::lround(double(dialog.R_2->height())));
        dialog.R_2->hide();
        dialog.resize(dialog.width(), dialog.height() - rowHeight);
    } else {
        dialog.L_2->setText(_l2);
        dialog.E_2->setText(_e2);
        dialog.E_2->setAccessibleName(FieldName(_l2));
    }
    // Wide enough for its title, so a long company name is not cut off.
    dialog.resize(std::max(dialog.width(), dialog.fontMetrics().horizontalAdvance(_caption) + 96), dialog.height());
    dialog.setFixedHeight(dialog.height());
    dialog.E_1->setFocus();
    if (Dialogs().ExecDialog(dialog) != QDialog::Accepted)
        return false;
    _e1 = dialog.E_1->text();
    _e2 = dialog.E_2->text();
    return true;
}
