#include "platform/Dialogs.h"

#include "platform/AppError.h"
#include "platform/AppIdentity.h"
#include "platform/ShellOpen.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>

namespace {

// The boxes' title: the application's title once the identity is set (the program's name before).
QString BoxTitle() { return AppIdentity.AppTitle.isEmpty() ? QCoreApplication::applicationName() : AppIdentity.AppTitle; }

QWidget* ModalParent()
{
    QWidget* w = QApplication::activeModalWidget();
    if (!w)
        w = QApplication::activeWindow();
    return w;
}

#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
// xdg-open reports a file that no program opens on its terminal only, and the desk would never
// know: xdg-mime is asked first whether the file's type has a program. True only when it says
// none; when it cannot tell (not installed, no answer), the opening is tried.
bool NoProgramOpens(const QString& file)
{
    const auto ask = [](const QStringList& args, QString& answer) {
        QProcess p;
        p.start(QStringLiteral("xdg-mime"), args);
        if (!p.waitForStarted(2000))
            return false;
        if (!p.waitForFinished(3000)) {
            p.kill();
            p.waitForFinished(1000);
            return false;
        }
        answer = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    QString type, program;
    if (!ask({QStringLiteral("query"), QStringLiteral("filetype"), file}, type) || type.isEmpty())
        return false;
    if (!ask({QStringLiteral("query"), QStringLiteral("default"), type}, program))
        return false;
    return program.isEmpty();
}
#endif

class TQtDialogs final : public TDialogs {
public:
    void ShowMessage(const QString& text) override
    {
        QMessageBox box(QMessageBox::NoIcon, BoxTitle(), text, QMessageBox::Ok, ModalParent());
        box.setTextFormat(Qt::PlainText); // remote text is shown, never interpreted
        box.exec();
    }

    bool Confirm(const QString& text, bool defaultYes) override
    {
        QMessageBox box(QMessageBox::Question, BoxTitle(), text, QMessageBox::Yes | QMessageBox::No, ModalParent());
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(defaultYes ? QMessageBox::Yes : QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }

    TSaveChoice AskSave(const QString& text) override
    {
        QMessageBox box(QMessageBox::Question, BoxTitle(), text,
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, ModalParent());
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(QMessageBox::Save);
        box.setEscapeButton(QMessageBox::Cancel);
        switch (box.exec()) {
        case QMessageBox::Save:
            return TSaveChoice::Save;
        case QMessageBox::Discard:
            return TSaveChoice::Discard;
        default:
            return TSaveChoice::Cancel;
        }
    }

    QString SaveFileName(const QString& caption, const QString& folder, const QString& filter,
                         const QString& defaultSuffix) override
    {
        QFileDialog dialog(ModalParent(), caption, QString(), filter);
        // A starting folder that does not exist (no Documents folder yet) would become the file's
        // name; the home folder is the nearest sound start then.
        dialog.setDirectory(QDir(folder).exists() ? folder : QDir::homePath());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(defaultSuffix);
        // The callers ask their own question about an existing file (or replace it by design).
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().constFirst();
    }

    bool OpenDocument(const QString& link) override
    {
        if (link.isEmpty())
            return false;
#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
        if (QFileInfo(link).isFile() && NoProgramOpens(link))
            return false;
#endif
        return QDesktopServices::openUrl(QUrl::fromUserInput(link, QString(), QUrl::AssumeLocalFile));
    }

    int ExecDialog(QDialog& dialog) override { return dialog.exec(); }
};

TQtDialogs g_real;
TDialogs* g_current = nullptr;

// Core code that opens documents (ShellOpen) reaches the same seam as the desk.
const bool g_shellRouted = (SetShellOpenHandler([](const QString& link) { return Dialogs().OpenDocument(link); }), true);

} // namespace

TDialogs& Dialogs() { return g_current ? *g_current : static_cast<TDialogs&>(g_real); }

void SetDialogs(TDialogs* dialogs)
{
    (void)g_shellRouted;
    g_current = dialogs;
}

void RunUserAction(const std::function<void()>& action)
{
    try {
        action();
    } catch (...) {
        Dialogs().ShowMessage(CurrentErrorText());
    }
}

TBusyCursor::TBusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }

TBusyCursor::~TBusyCursor() { QGuiApplication::restoreOverrideCursor(); }
