#pragma once
// TFMain: the main window. A page control with hidden tabs (configuration, application
// settings, visits) above the bottom navigation bar. Its own code only wires the pages and
// buttons to the modules that do the work.

#include "config/AppBottomPanel.h"

#include <QDate>
#include <QWidget>
#include <exception>
#include <functional>

class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QAction;
class QPushButton;
class QTabWidget;
class QTableView;
class QToolButton;
class TDateEditEmpty;
class TDM_AcsAPI;
class TDM_Comuns;
class TDM_apiDravonKeepAlive;
class TDM_apiVisitor;
class TFAppBottomPanel;
class TFAppConfig;
class TFMain;
struct DeploymentSettings;

// The long-lived modules the program entry creates and hands to the main window (borrowed).
struct TFMainModules {
    TDM_Comuns* comuns = nullptr;
    TDM_apiDravonKeepAlive* keepAlive = nullptr;
    TDM_apiVisitor* visitor = nullptr;
    const DeploymentSettings* deployment = nullptr;
    // This application's bottom panel: one help list and no language choice, so the desk speaks
    // the system's language (DeskLanguage).
    TFHelp help = TFHelp::helpSingle;
};

// The main window's calls into the visit module (grid and editor) and the user-group tree.
// Each one left empty takes the window's built-in behaviour: Visites_Get asks the visit service
// for the period's visits, the others do nothing. The program entry and the tests fill them.
struct TFMainCalls {
    std::function<void(TFMain&)> Inicialitza; // hands over gAPI, sg_visites, the period edits, r_visita
    std::function<void(TFMain&)> Finalitza;   // stores the grid's column widths
    std::function<void(TFMain&)> Visites_Get; // reloads the grid for the period
    // Sends the start-up's first Visites_Get request (today, no last day) ahead; empty: nothing ahead.
    std::function<void(TFMain&)> Visites_PrefetchFirst;
    std::function<void(TFMain&)> Visita_Add;
    std::function<void(TFMain&)> Visita_Delete;
    std::function<void(TFMain&)> ReportVisites;
    // Whether the window may close now (a visit being edited is asked about); unset: it may.
    std::function<bool(TFMain&)> QueryClose;
    // After Inicialitza: the search box, check-out, the visitor pass and the on-site window.
    std::function<void(TFMain&)> VisitExtras;
    // User-group tree: created once (its widget goes into LB_aplicacio), cleared and reloaded
    // from the server each time the settings page opens.
    std::function<QWidget*(TFMain&)> UserGroups_Create;
    std::function<void(TFMain&)> UserGroups_Clean;
    std::function<void(TFMain&)> UserGroups_Upload; // Upload_SelectIndividualTree(true); may fail
};

// The application object's names, set by the program entry once it exists: the name only. No
// display name: the platform appends one to every window caption that does not end with it, which
// would turn "Duroraz - Biostar2 (V.2.2.1)" into "Duroraz - Biostar2 (V.2.2.1) — Duroraz - Biostar2".
void SetUpDeskApplication();

class TFMain : public QWidget {
    Q_OBJECT
public:
    // When the settings and visits pages are made: with the window, or once its first paint has
    // reached the screen (the program entry), since the window shows the configuration page first.
    enum class Pages { WithTheWindow, AfterFirstPaint };

    // Runs FormCreate: the start-up's local steps. Throws TStartupAborted when the configuration
    // frame ends the program.
    explicit TFMain(TFMainModules modules, TFMainCalls calls = {}, QWidget* parent = nullptr);
    TFMain(TFMainModules modules, TFMainCalls calls, Pages pages, QWidget* parent = nullptr);
    ~TFMain() override;

    // The window's client size before the receptionist has stored one: wide enough for the whole
    // visit editor.
    static constexpr int kDefaultWidth = 808;
    static constexpr int kDefaultHeight = 586;

    // Controls.
    QTabWidget* TC;
    QWidget* TI_config;
    QWidget* TI_aplicacio;
    QWidget* TI_visites;
    TFAppConfig* FAppConfig;
    QLabel* L_aplicacio_header = nullptr;
    QListWidget* LB_aplicacio = nullptr;
    QFrame* r_visita = nullptr;
    QWidget* r_top = nullptr;
    QWidget* r_visites = nullptr;
    QWidget* r_periode = nullptr;
    QLabel* l_periode_from = nullptr;
    QDateEdit* de_periode_from = nullptr;
    QLabel* Text1 = nullptr;
    TDateEditEmpty* de_periode_to = nullptr;
    QToolButton* Btn_periode_to_clear = nullptr; // the visible "Empty" of the end date's menu
    QPushButton* Btn_Add = nullptr;
    QPushButton* Btn_Delete = nullptr;
    QToolButton* sb_refresh_visita = nullptr;
    QPushButton* Btn_LlistatVistes = nullptr;
    QTableView* sg_visites = nullptr;
    // The row above the grid: the search box, check-out, the visitor pass, the on-site window.
    QWidget* r_search = nullptr;
    QLabel* l_search_visita = nullptr;
    QLineEdit* ed_search_visita = nullptr;
    QPushButton* Btn_CheckOut = nullptr;
    QPushButton* Btn_PrintPass = nullptr;
    QPushButton* Btn_OnSite = nullptr;
    TFAppBottomPanel* FAppBottomPanel;
    QMenu* PUpMenu_de_periode_to = nullptr;
    QAction* PUpMenu_de_peridoe_MenuItem = nullptr;
    QWidget* LBI_UserGroups = nullptr;

    const TFMainModules& Modules() const { return m_modules; }
    TDM_AcsAPI* gAPI() const;
    // True when the start-up asked the application to end (the new-version dialog's "Yes").
    bool TerminateRequested() const;

    // The start-up's remote steps (update check, login) and every step after them, in their
    // order, run once the shown window has painted for the first time, so the window appears
    // before the first request. Until they end the pages take no input and the window shows the
    // busy cursor. `ended` runs after them with their failure (TStartupAborted when the
    // configuration frame ended the program), or with none.
    void StartAfterFirstPaint(std::function<void(std::exception_ptr)> ended);
    // Runs those steps now, once (the deferred start calls it; so may a caller that shows no
    // window). Throws as the constructor does.
    void CompleteStartup();
    // True until CompleteStartup has run.
    bool StartupPending() const { return m_startupPending; }
    // Makes the settings and visits pages' controls if they are not made yet (the start-up's
    // remote steps, closing and CompleteStartup make them first).
    void MakePages();
    bool PagesMade() const { return m_pagesMade; }

    // Event handlers.
    void FormCreate();
    void FormClose();
    void AccesConfig();
    void VisualitzaAplicacio();
    void VisualitzaVisitor();
    void AccessVisitor();
    void Btn_AddClick();
    void Btn_DeleteClick();
    void Btn_LlistatVistesClick();
    void PUpMenu_de_periode_toPopup();
    void PUpMenu_de_peridoe_MenuItemClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void WireVisitsPage(); // what the form cannot say: signals, menus, pictures, text-sized widths

    TFMainModules m_modules;
    TFMainCalls m_calls;
    void RunDeferredStartup();

    bool m_closed = false;
    bool m_pagesMade = false;
    bool m_startupPending = true;
    bool m_startupQueued = false;
    std::function<void(std::exception_ptr)> m_startupEnded;
};
