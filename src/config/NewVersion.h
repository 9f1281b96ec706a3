#pragma once
// TFNewVersion: the dialog that offers a newer version of the application. "Yes" opens the
// first download link written in the description and ends the application (the caller asks
// the application to quit).

#include <QDialog>
#include <QPointer>
#include <functional>

class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QFrame;

// Called before a new version replaces a running companion service; kept, never called here.
using TBeforeNewVersionStopService = std::function<bool(QWidget* indicator, QPushButton* button)>;

class TFNewVersion : public QDialog {
    Q_OBJECT
public:
    explicit TFNewVersion(QWidget* owner);
    ~TFNewVersion() override;

    QPlainTextEdit* M_NewVersion;
    QFrame* Rectangle1;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QProgressBar* AIndicator_ActualitzarServei;
    TBeforeNewVersionStopService bnvStopService;

    // Fills and shows the dialog modally; true when the user answered "Yes". Fails (before
    // showing anything) when the description is not a valid format text.
    static bool Execute(QWidget* _Owner, const QString& _new_version, const QString& _info_upgrade,
                        TBeforeNewVersionStopService _bnvStopService, const QString& _language);

    // Closes the dialog in progress as if "Yes" had been pressed.
    static void ServeiAturat(QObject* Sender);

    // The dialog in progress, or nullptr.
    static TFNewVersion* Current();

    void FormActivate();
    void btnOkClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    static QPointer<TFNewVersion> s_current;
};
