#pragma once
// The one seam through which the desk talks to a person modally: message boxes, yes/no
// confirmations, the save-file choice, opening a document or link with the operating system, and
// picker dialogs. The real implementation uses QMessageBox, QFileDialog and QDesktopServices;
// widget tests install TScriptedDialogs (ScriptedDialogs.h) to record the texts and give answers.

#include <QString>
#include <functional>

class QDialog;
class QWidget;

// The answers of a question about unsaved changes.
enum class TSaveChoice { Save, Discard, Cancel };

class TDialogs {
public:
    virtual ~TDialogs() = default;

    // A modal message box with one "OK" button.
    virtual void ShowMessage(const QString& text) = 0;
    // A modal Yes/No question; defaultYes picks the button that Enter presses. True for "Yes".
    virtual bool Confirm(const QString& text, bool defaultYes) = 0;
    // A modal question about unsaved changes with "Save" (the default), "Discard" and "Cancel"
    // (also Escape and the window's close button).
    virtual TSaveChoice AskSave(const QString& text) = 0;
    // The save-file choice, starting in `folder`, with `defaultSuffix` added to a name typed
    // without one. It asks nothing about an existing file: the caller decides whether to replace
    // it. Returns the chosen path, or an empty text when cancelled.
    virtual QString SaveFileName(const QString& caption, const QString& folder, const QString& filter,
                                 const QString& defaultSuffix) = 0;
    // Opens a document or link with the operating system's default application ("OPEN" verb).
    // False when the system could not open it; callers do not report that.
    virtual bool OpenDocument(const QString& link) = 0;
    // Shows a picker or other dialog modally and returns its result (QDialog::Accepted/Rejected).
    virtual int ExecDialog(QDialog& dialog) = 0;
};

// The seam in use; the real one unless a test installed another.
TDialogs& Dialogs();
// Installs a replacement (not owned); nullptr restores the real one.
void SetDialogs(TDialogs* dialogs);

// The application's default error display: runs one user action and shows the text of any
// failure it raises in a message box.
void RunUserAction(const std::function<void()>& action);

// Busy cursor for as long as a blocking remote call holds the window.
class TBusyCursor {
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};
