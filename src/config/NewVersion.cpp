#include "config/NewVersion.h"

#include "platform/AppIdentity.h"
#include "platform/Dialogs.h"
#include "platform/ShellOpen.h"
#include "services/NewVersionRules.h"
#include "ui_NewVersion.h"

#include <QApplication>
#include <QFrame>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextCursor>

// Points at a dialog that lives on Execute's stack, so it does not own it. Execute sets it and its
// guard clears it.
QPointer<TFNewVersion> TFNewVersion::s_current;

TFNewVersion::TFNewVersion(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    // The layout, texts and the default button are the form's (NewVersion.ui): the text read-only
    // yet taking the focus, to show the caret at its end (FormActivate); the two buttons side by
    // side about the centre, their centres 90 apart; over them the activity indicator of a service
    // stop, idle in this application.
    Ui::TFNewVersion ui;
    ui.setupUi(this);
    M_NewVersion = ui.M_NewVersion;
    Rectangle1 = ui.Rectangle1;
    btnOk = ui.btnOk;
    btnCancel = ui.btnCancel;
    AIndicator_ActualitzarServei = ui.AIndicator_ActualitzarServei;

    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFNewVersion::~TFNewVersion() = default;

TFNewVersion* TFNewVersion::Current() { return s_current.data(); }

bool TFNewVersion::Execute(QWidget* _Owner, const QString& _new_version, const QString& _info_upgrade,
                           TBeforeNewVersionStopService _bnvStopService, const QString& _language)
{
    const TAppIdentity& id = AppIdentity;
    // The top-level window of the owner becomes the parent, so a caller may pass a nested widget.
    // A null owner gives a dialog without a parent.
    TFNewVersion dialog(_Owner ? _Owner->window() : nullptr);
    s_current = &dialog;
    // The guard is declared after the dialog and so is destroyed before it. Current() therefore
    // stops returning the dialog before its destructor starts, also when NewVersionText below
    // fails with an exception.
    struct Clear {
        ~Clear() { TFNewVersion::s_current.clear(); }
    } clear;

    // Default text, URL decoding, language filter and formatting (fails before anything is shown).
    const QString text = NewVersionRules::NewVersionText(_new_version, _info_upgrade, _language, id.AppTitle);
    dialog.setWindowTitle(NewVersionRules::NewVersionCaption(id.AppTitle, id.AppVersion, _new_version));
    dialog.M_NewVersion->clear();
    dialog.bnvStopService = std::move(_bnvStopService);
    dialog.M_NewVersion->setPlainText(text);

    // Handles the events already queued before the modal loop starts. s_current is set by now, so
    // code run from here finds this dialog through Current().
    QCoreApplication::processEvents();
    return Dialogs().ExecDialog(dialog) == QDialog::Accepted;
}

void TFNewVersion::ServeiAturat(QObject* /*Sender*/)
{
    // Does nothing when no dialog is in progress, so a late notification is harmless to the
    // caller.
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
    // Moving the caret to the end also scrolls the memo there, so a long description opens at its
    // last lines. It runs at each show event, after the base class has handled it.
    M_NewVersion->setFocus();
    M_NewVersion->moveCursor(QTextCursor::End);
}

void TFNewVersion::btnOkClick()
{
    // The link comes from the memo, that is, after decoding, language filtering and formatting, so
    // a link in a line dropped for another language is not found. Without a link nothing is
    // opened, but the answer still counts as Yes.
    const QString link = NewVersionRules::NewVersionLink(M_NewVersion->toPlainText());
    if (!link.isEmpty())
        ShellOpen(link);
    accept();
}
