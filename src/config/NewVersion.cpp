#include "config/NewVersion.h"

#include "platform/AppIdentity.h"
#include "platform/Dialogs.h"
#include "platform/ShellOpen.h"
#include "services/NewVersionRules.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

QPointer<TFNewVersion> TFNewVersion::s_current;

TFNewVersion::TFNewVersion(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FNewVersion"));
    setWindowTitle(tr("New Version"));
    setModal(true);
    resize(520, 520);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 0);
    layout->setSpacing(5);

    M_NewVersion = new QPlainTextEdit(this);
    M_NewVersion->setObjectName(QStringLiteral("M_NewVersion"));
    M_NewVersion->setAccessibleName(tr("New version"));
    M_NewVersion->setReadOnly(true);
    M_NewVersion->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Read-only, yet it takes the focus and shows the caret at the end (FormActivate).
    M_NewVersion->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(M_NewVersion, 1);

    Rectangle1 = new QFrame(this);
    Rectangle1->setObjectName(QStringLiteral("Rectangle1"));
    Rectangle1->setFixedHeight(34);
    Rectangle1->setFrameShape(QFrame::NoFrame);
    auto* bar = new QHBoxLayout(Rectangle1);
    bar->setContentsMargins(0, 0, 0, 4);
    bar->addStretch(1);
    btnOk = new QPushButton(tr("Yes"), Rectangle1);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnOk->setAutoDefault(true);
    bar->addWidget(btnOk);
    // The two buttons sit side by side about the centre, their centres 90 apart.
    btnOk->setFixedWidth(80);
    bar->addSpacing(10);
    btnCancel = new QPushButton(tr("Cancel"), Rectangle1);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    btnCancel->setFixedWidth(80);
    bar->addWidget(btnCancel);
    bar->addStretch(1);
    layout->addWidget(Rectangle1);

    // The activity indicator of a service stop; idle in this application.
    AIndicator_ActualitzarServei = new QProgressBar(this);
    AIndicator_ActualitzarServei->setObjectName(QStringLiteral("AIndicator_ActualitzarServei"));
    AIndicator_ActualitzarServei->setAccessibleName(tr("Stopping the service"));
    AIndicator_ActualitzarServei->setGeometry(196, 482, 38, 38);
    AIndicator_ActualitzarServei->setRange(0, 0);
    AIndicator_ActualitzarServei->setTextVisible(false);
    AIndicator_ActualitzarServei->hide();

    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFNewVersion::~TFNewVersion() = default;

TFNewVersion* TFNewVersion::Current() { return s_current.data(); }

bool TFNewVersion::Execute(QWidget* _Owner, const QString& _new_version, const QString& _info_upgrade,
                           TBeforeNewVersionStopService _bnvStopService, const QString& _language)
{
    const TAppIdentity& id = AppIdentity;
    TFNewVersion dialog(_Owner ? _Owner->window() : nullptr);
    s_current = &dialog;
    struct Clear {
        ~Clear() { TFNewVersion::s_current.clear(); }
    } clear;

    // Default text, URL decoding, language filter and formatting (fails before anything is shown).
    const QString text = NewVersionRules::NewVersionText(_new_version, _info_upgrade, _language, id.AppTitle);
    dialog.setWindowTitle(NewVersionRules::NewVersionCaption(id.AppTitle, id.AppVersion, _new_version));
    dialog.M_NewVersion->clear();
    dialog.bnvStopService = std::move(_bnvStopService);
    dialog.M_NewVersion->setPlainText(text);

    QCoreApplication::processEvents();
    return Dialogs().ExecDialog(dialog) == QDialog::Accepted;
}

void TFNewVersion::ServeiAturat(QObject* /*Sender*/)
{
    if (TFNewVersion* d = Current())
        d->btnOkClick();
}

void TFNewVersion::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormActivate();
}

void TFNewVersion::FormActivate()
{
    M_NewVersion->setFocus();
    M_NewVersion->moveCursor(QTextCursor::End);
}

void TFNewVersion::btnOkClick()
{
    const QString link = NewVersionRules::NewVersionLink(M_NewVersion->toPlainText());
    if (!link.isEmpty())
        ShellOpen(link);
    accept();
}
