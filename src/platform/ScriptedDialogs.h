#pragma once
// A dialog seam for widget tests: records every text it is shown and answers from scripts.
// Install with TScriptedDialogs::Scope so the real seam comes back when the test ends.

#include "platform/Dialogs.h"

#include <QDialog>
#include <QStringList>
#include <deque>
#include <functional>

class TScriptedDialogs final : public TDialogs {
public:
    QStringList messages;        // ShowMessage texts, in order
    QStringList confirmations;   // Confirm texts, in order
    QList<bool> confirmDefaults; // the default button asked for each confirmation (true: Yes)
    QStringList saveCaptions;    // SaveFileName captions
    QStringList saveFolders;     // ... their starting folders
    QStringList saveFilters;     // ... their filters
    QStringList saveSuffixes;    // ... their default suffixes
    QStringList opened;          // OpenDocument links
    QStringList saveQuestions;   // AskSave texts
    QStringList dialogs;         // objectName (or class name) of every ExecDialog

    std::deque<bool> confirmAnswers;     // answers to Confirm; empty: the default button
    std::deque<QString> saveAnswers;     // answers to SaveFileName; empty: cancelled
    std::deque<TSaveChoice> saveChoices; // answers to AskSave; empty: Cancel
    bool openResult = true;
    // Acts on a dialog instead of a person; returns its result. Unset: the dialog is rejected.
    std::function<int(QDialog&)> dialogScript;
    // A dialog shown again and again (a picker asked to choose from rows a refusing server never
    // gave) ends the script: past this many dialogs each is rejected and a message is recorded.
    int maxDialogs = 100;

    // Called with each message as it is shown, to see what else is shown at that moment.
    std::function<void(const QString&)> onMessage;

    void ShowMessage(const QString& text) override
    {
        messages << text;
        if (onMessage)
            onMessage(text);
    }
    bool Confirm(const QString& text, bool defaultYes) override
    {
        confirmations << text;
        confirmDefaults << defaultYes;
        if (confirmAnswers.empty())
            return defaultYes;
        const bool a = confirmAnswers.front();
        confirmAnswers.pop_front();
        return a;
    }
    TSaveChoice AskSave(const QString& text) override
    {
        saveQuestions << text;
        if (saveChoices.empty())
            return TSaveChoice::Cancel;
        const TSaveChoice a = saveChoices.front();
        saveChoices.pop_front();
        return a;
    }
    QString SaveFileName(const QString& caption, const QString& folder, const QString& filter,
                         const QString& defaultSuffix) override
    {
        saveCaptions << caption;
        saveFolders << folder;
        saveFilters << filter;
        saveSuffixes << defaultSuffix;
        if (saveAnswers.empty())
            return {};
        QString a = saveAnswers.front();
        saveAnswers.pop_front();
        return a;
    }
    bool OpenDocument(const QString& link) override
    {
        opened << link;
        return openResult;
    }
    int ExecDialog(QDialog& dialog) override
    {
        dialogs << (dialog.objectName().isEmpty() ? QString::fromLatin1(dialog.metaObject()->className())
                                                  : dialog.objectName());
        if (dialogs.size() > maxDialogs) {
            messages << QStringLiteral("Scripted dialogs: more than %1 dialogs (the last %2), each now rejected")
                            .arg(maxDialogs)
                            .arg(dialogs.last());
            return int(QDialog::Rejected);
        }
        return dialogScript ? dialogScript(dialog) : int(QDialog::Rejected);
    }

    // Installs a scripted seam for the life of this object.
    class Scope {
    public:
        explicit Scope(TScriptedDialogs& d) { SetDialogs(&d); }
        ~Scope() { SetDialogs(nullptr); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };
};
