#include "pickers/InputBoxFields.h"

#include "platform/Dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

QWidget* FieldRow(const char* rowName, const char* labelName, const char* editName, QLabel*& label, QLineEdit*& edit,
                  QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QLatin1String(rowName));
    row->setFixedHeight(32);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(4, 4, 4, 4);
    label = new QLabel(row);
    label->setObjectName(QLatin1String(labelName));
    label->setFixedWidth(55);
    edit = new QLineEdit(row);
    edit->setObjectName(QLatin1String(editName));
    label->setBuddy(edit);
    h->addWidget(label);
    h->addWidget(edit, 1);
    return row;
}

// The label's text without its colon, as a screen reader names the field.
QString FieldName(const QString& label)
{
    QString name = label.trimmed();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name;
}

} // namespace

TFInputBoxFields::TFInputBoxFields(QWidget* owner) : QDialog(owner)
{
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
    setWindowTitle(QStringLiteral("---"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 2, 0, 0);
    v->setSpacing(0);
    R_1 = FieldRow("R_1", "L_1", "E_1", L_1, E_1, this);
    L_1->setText(QStringLiteral("L_1:"));
    R_2 = FieldRow("R_2", "L_2", "E_2", L_2, E_2, this);
    L_2->setText(QStringLiteral("L_2:"));
    v->addWidget(R_1);
    v->addWidget(R_2);
    v->addStretch(1);

    R_answer = new QWidget(this);
    R_answer->setObjectName(QStringLiteral("R_answer"));
    R_answer->setFixedHeight(34);
    auto* h = new QHBoxLayout(R_answer);
    h->setContentsMargins(4, 2, 4, 4);
    btnToken = new QPushButton(tr("Ok"), R_answer);
    btnToken->setObjectName(QStringLiteral("btnToken"));
    btnToken->setDefault(true);
    btnCancel = new QPushButton(tr("Cancel"), R_answer);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    h->addStretch(1);
    h->addWidget(btnToken);
    h->addSpacing(90);
    h->addWidget(btnCancel);
    h->addStretch(1);
    v->addWidget(R_answer);

    setTabOrder(E_1, E_2);
    setTabOrder(E_2, btnToken);
    setTabOrder(btnToken, btnCancel);
    connect(btnToken, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(234, 102);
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
