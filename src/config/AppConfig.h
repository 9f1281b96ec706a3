#pragma once
// TFAppConfig: the frame of the configuration page. It owns the one access-control client gAPI,
// holds the Biostar2 connection settings and logs in with them, restores and saves the main
// window's geometry, shows the client identifier, and runs the update check. The bottom panel
// is shown, and its application button enabled, only while the last login succeeded.

#include "acs_api/Acs_API.h"
#include "generics/ServicePanel.h"

#include <QFrame>
#include <QPointer>
#include <QRect>
#include <exception>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QWidget;
class TDM_apiDravonKeepAlive;
struct DeploymentSettings;

using TFAppConfig_AccesAplicacio = std::function<void(QObject* Sender)>;

// Raised by Inicialitzar (either half) after the "must be executed as Administrator !" message:
// the program ends at once.
class TStartupAborted : public std::exception {
public:
    const char* what() const noexcept override { return "start-up aborted"; }
};

class TFAppConfig : public QFrame {
    Q_OBJECT
public:
    explicit TFAppConfig(QWidget* parent = nullptr);
    ~TFAppConfig() override;

    // What the frame borrows: the deployment (security string, transport options of the
    // access-control server) and the application service (update check). Set before Inicialitzar.
    void SetServices(const DeploymentSettings* deployment, TDM_apiDravonKeepAlive* keepAlive);

    // True when the login to the Biostar2 server succeeded. Runs InicialitzarFinestra, then
    // InicialitzarConnexio.
    bool Inicialitzar(QWidget* cform, bool activar_control_acces, QPushButton* _btn_acces_aplicacio, int def_width,
                      int def_height, TFAppConfig_AccesAplicacio _AccesAplicacio = {});
    // The local half, which a window can be shown after: caption, the button's text, gAPI, the
    // stored geometry and client identifier.
    void InicialitzarFinestra(QWidget* cform, QPushButton* _btn_acces_aplicacio, int def_width, int def_height,
                              TFAppConfig_AccesAplicacio _AccesAplicacio = {});
    // The remote half: the update check, the stored connection and the login. True when the
    // login succeeded.
    bool InicialitzarConnexio(bool activar_control_acces);
    void GravarMidaFinestra(QWidget* cform);
    void Tancar(QWidget* cform, bool _gravar_mida_finestra);
    void VisualitzarSettings(bool activar_control_acces, bool show_components);

    void btn_try_api_loginClick();
    void Btn_password_showClick();
    void E_client_idReturn();
    // Update check: automatic without a sender (dialog only for a newer version), manual with one.
    // With `inFlight`, the query already sent (the start-up's): its reply is waited for here.
    void TryUpgradeVersion(QObject* Sender, class TUltimaVersioInFlight* inFlight = nullptr);

    // The access-control client, created by Inicialitzar and freed by Tancar; others borrow it.
    std::unique_ptr<TDM_AcsAPI> gAPI;

    // 1 after a successful login, 0 after a failed one (and before the first).
    int LoginTag() const { return m_loginTag; }
    // True once "Yes" in the new-version dialog asked the application to end.
    bool TerminateRequested() const { return m_terminateRequested; }

    // Keeps a window on the desktop: a left (top) edge whose window reaches past the desktop's
    // width (height), or lies before its left (top), moves to 0.
    static QRect ClampToDesktop(const QRect& window, const QRect& desktop);

    // Controls (names as the settings and tests find them).
    QWidget* LB_components;
    QFrame* LBI_acs_api;
    QFrame* LBI_client_id;
    TServicePanel* P_service;
    QLabel* L_acs_api_header;
    // Why the last login failed, in words on the page (the header's tooltip says it too).
    QLabel* L_acs_api_failure;
    QRadioButton* RB_http;
    QRadioButton* RB_https;
    QLineEdit* E_acs_api_ip;
    QLineEdit* E_acs_api_port;
    QLabel* L_acs_api_port_slash;
    QLabel* L_acs_api_ta_port;
    QLineEdit* E_acs_api_ta_port;
    QLineEdit* E_acs_userid;
    QLineEdit* E_acs_password;
    QToolButton* Btn_acs_password;
    QPushButton* btn_try_api_login;
    QLabel* L_client_id;
    QLineEdit* E_client_id;

private:
    [[noreturn]] void AbortStartup();
    // With `again`, the login with the stored password in place of the empty field.
    void TryApiLogin(bool again);
    // A login in two steps, so that the start-up can show the update check's outcome between the
    // login and what the login's outcome shows: the request (nothing shown), then its outcome.
    struct TLoginAttempt {
        bool again = false;
        std::exception_ptr failure;
    };
    TLoginAttempt AttemptLogin();
    void ShowLoginOutcome(const TLoginAttempt& attempt);
    void GravarSettings(bool _client_id, bool _acs_api);
    void VisualitzarComponents(bool _acs_api, bool _client_id);
    QString LocalIPAddress() const;
    void SetHeader(bool available, const QString& failure);
    void SetBottomPanelVisible(bool visible);
    void RestoreGeometry(QWidget* cform, class TAPIRegistry& reg, int def_width, int def_height);
    void LoadConnection(class TAPIRegistry& reg);
    QString SecurityString() const;
    // The connection the fields describe (the password aside), and the bottom bar's way on:
    // open while the last login succeeded with the connection the fields still hold, so the page
    // can be left again without typing the password.
    QStringList ConnectionFields() const;
    void UpdateAccessButton();
    QStringList m_loggedConnection;

    QPointer<QPushButton> Btn_AccesAplicacio;
    TFAppConfig_AccesAplicacio AccesAplicacio;
    const DeploymentSettings* m_deployment = nullptr;
    TDM_apiDravonKeepAlive* m_keepAlive = nullptr;
    int m_loginTag = 0;
    bool m_terminateRequested = false;
};
