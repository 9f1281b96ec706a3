#include "app/Main.h"

#include "acs_api/Acs_API.h"
#include "config/AppBottomPanel.h"
#include "config/AppConfig.h"
#include "platform/AppError.h"
#include "platform/AppIdentity.h"
#include "platform/Comuns.h"
#include "platform/DateEditEmpty.h"
#include "platform/Dialogs.h"
#include "platform/FieldTabEdit.h"
#include "platform/ImagePictures.h"
#include "services/apiVisitor.h"
#include "ui_Main.h"
#include "ui_SettingsPage.h"
#include "ui_VisitsPage.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

namespace {

// What Qt's own accessibility gets wrong for two widgets of the main window:
// - the window is a plain widget, which Qt offers as an unnamed kind of pane; as a window it is
//   announced with its title, as the dialogs are;
// - the settings page's list holds its content (the user-group tree) as an item widget, which Qt
//   does not offer as a list item's child: as a plain container its widgets are reached.
QAccessibleInterface* MainWindowAccessible(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* w = static_cast<QWidget*>(object);
    if (className == QLatin1String("TFMain"))
        return new QAccessibleWidget(w, QAccessible::Window);
    if (className == QLatin1String("QListWidget") && w->objectName() == QLatin1String("LB_aplicacio"))
        return new QAccessibleWidget(w, QAccessible::Pane);
    return nullptr;
}

} // namespace

void SetUpDeskApplication() { QCoreApplication::setApplicationName(DeskAppName()); }

TFMain::TFMain(TFMainModules modules, TFMainCalls calls, QWidget* parent)
    : TFMain(modules, std::move(calls), Pages::WithTheWindow, parent)
{
}

TFMain::TFMain(TFMainModules modules, TFMainCalls calls, Pages pages, QWidget* parent)
    : QWidget(parent), m_modules(modules), m_calls(std::move(calls))
{
    static const bool accessibleAsWindow = (QAccessible::installFactory(MainWindowAccessible), true);
    Q_UNUSED(accessibleAsWindow);
    Ui::TFMain form;
    form.setupUi(this);
    TC = form.TC;
    TI_config = form.TI_config;
    TI_aplicacio = form.TI_aplicacio;
    TI_visites = form.TI_visites;
    FAppConfig = form.FAppConfig;
    FAppBottomPanel = form.FAppBottomPanel;

    // Pages change only by code. With the tab bar hidden there is nothing in it to focus (the page
    // control takes no focus): Tab goes straight into the page, and assistive technology is not
    // offered an unnamed focusable frame around it.
    TC->tabBar()->hide();
    if (pages == Pages::WithTheWindow)
        MakePages();

    connect(FAppBottomPanel->imgConfig, &TPanelImage::clicked, this, [this] { AccesConfig(); });
    connect(FAppBottomPanel->Btn_AccesAplicacio, &QPushButton::clicked, this, [this] { VisualitzaAplicacio(); });
    connect(FAppBottomPanel->imgSettings, &TPanelImage::clicked, this, [this] { VisualitzaAplicacio(); });
    connect(FAppBottomPanel->imgAplicacio, &TPanelImage::clicked, this, [this] { VisualitzaVisitor(); });

    FormCreate();
}

TFMain::~TFMain() = default;

void TFMain::MakePages()
{
    if (m_pagesMade)
        return;
    m_pagesMade = true;
    // The focusable control before the bottom bar: the pages' controls go after it, where they
    // were when the pages were made before the bar.
    QWidget* before = FAppBottomPanel;
    do
        before = before->previousInFocusChain();
    while (before != this && (before->focusPolicy() == Qt::NoFocus || FAppBottomPanel->isAncestorOf(before)));
    QWidget* const last = previousInFocusChain();

    Ui::TFMainSettingsPage settings;
    settings.setupUi(TI_aplicacio);
    L_aplicacio_header = settings.L_aplicacio_header;
    LB_aplicacio = settings.LB_aplicacio;
    Ui::TFMainVisitsPage visits;
    visits.setupUi(TI_visites);
    r_visita = visits.r_visita;
    r_top = visits.r_top;
    r_visites = visits.r_visites;
    r_periode = visits.r_periode;
    l_periode_from = visits.l_periode_from;
    de_periode_from = visits.de_periode_from;
    Text1 = visits.Text1;
    de_periode_to = visits.de_periode_to;
    Btn_periode_to_clear = visits.Btn_periode_to_clear;
    Btn_Add = visits.Btn_Add;
    Btn_Delete = visits.Btn_Delete;
    sb_refresh_visita = visits.sb_refresh_visita;
    Btn_LlistatVistes = visits.Btn_LlistatVistes;
    sg_visites = visits.sg_visites;
    r_search = visits.r_search;
    l_search_visita = visits.l_search_visita;
    ed_search_visita = visits.ed_search_visita;
    Btn_CheckOut = visits.Btn_CheckOut;
    Btn_PrintPass = visits.Btn_PrintPass;
    Btn_OnSite = visits.Btn_OnSite;

    // The new controls joined the focus chain after everything made before them, the bottom bar
    // included: each focusable one moves, in order, to before the bar.
    QList<QWidget*> made;
    for (QWidget* w = last->nextInFocusChain(); w != this; w = w->nextInFocusChain())
        if (w->focusPolicy() != Qt::NoFocus)
            made << w;
    if (before != this)
        for (QWidget* w : made) {
            QWidget::setTabOrder(before, w);
            before = w;
        }

    WireVisitsPage();
    L_aplicacio_header->setText(tr("VISITOR CONFIGURATION"));
}

void TFMain::WireVisitsPage()
{
    de_periode_from->setDate(QDate::currentDate());
    sb_refresh_visita->setIcon(ImagePictures::Icon(QStringLiteral("refresh")));
    // Buttons as wide as their (translated) text, so the bar keeps its room in every language.
    for (QPushButton* b : {Btn_Add, Btn_Delete, Btn_LlistatVistes, Btn_CheckOut, Btn_PrintPass, Btn_OnSite})
        b->setFixedWidth(b->fontMetrics().horizontalAdvance(b->text()) + 14);
    sg_visites->horizontalHeader()->setSectionsMovable(true);
    sg_visites->horizontalHeader()->setSectionsClickable(true);
    sg_visites->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);

    PUpMenu_de_periode_to = new QMenu(de_periode_to);
    PUpMenu_de_periode_to->setObjectName(QStringLiteral("PUpMenu_de_periode_to"));
    PUpMenu_de_peridoe_MenuItem = PUpMenu_de_periode_to->addAction(tr("Empty"));
    PUpMenu_de_peridoe_MenuItem->setObjectName(QStringLiteral("PUpMenu_de_peridoe_MenuItem"));
    de_periode_to->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(de_periode_to, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // Nothing opens while the menu has nothing to offer: an empty popup leaves a zero-size
        // window that the X11 platform never maps again, so "Empty" would never show afterwards.
        PUpMenu_de_periode_toPopup();
        if (PUpMenu_de_peridoe_MenuItem->isVisible())
            PUpMenu_de_periode_to->popup(de_periode_to->mapToGlobal(pos));
    });
    connect(PUpMenu_de_periode_to, &QMenu::aboutToShow, this, [this] { PUpMenu_de_periode_toPopup(); });
    connect(PUpMenu_de_peridoe_MenuItem, &QAction::triggered, this, [this] { PUpMenu_de_peridoe_MenuItemClick(); });

    connect(Btn_periode_to_clear, &QToolButton::clicked, this, [this] { PUpMenu_de_peridoe_MenuItemClick(); });
    connect(de_periode_to, &TDateEditEmpty::PeriodDateChanged, this,
            [this] { Btn_periode_to_clear->setEnabled(!de_periode_to->IsEmpty()); });
    connect(sb_refresh_visita, &QToolButton::clicked, this, [this] { AccessVisitor(); });
    connect(Btn_Add, &QPushButton::clicked, this, [this] { Btn_AddClick(); });
    connect(Btn_Delete, &QPushButton::clicked, this, [this] { Btn_DeleteClick(); });
    connect(Btn_LlistatVistes, &QPushButton::clicked, this, [this] { Btn_LlistatVistesClick(); });
}

TDM_AcsAPI* TFMain::gAPI() const { return FAppConfig->gAPI.get(); }

bool TFMain::TerminateRequested() const { return FAppConfig->TerminateRequested(); }

void TFMain::FormCreate()
{
    SetDeskIdentity();
    TC->setCurrentWidget(TI_config);

    FAppConfig->SetServices(m_modules.deployment, m_modules.keepAlive);
    FAppConfig->InicialitzarFinestra(this, FAppBottomPanel->Btn_AccesAplicacio, kDefaultWidth, kDefaultHeight);
    // Until the login has decided, the pages take no input and the bottom bar, which only a
    // successful login shows, stays hidden.
    TC->setEnabled(false);
    FAppBottomPanel->hide();
}

void TFMain::StartAfterFirstPaint(std::function<void(std::exception_ptr)> ended)
{
    m_startupEnded = std::move(ended);
    // A window that will not be painted soon (minimised, or on a desktop not in view) must not
    // hold the start-up back.
    const int wait = isMinimized() ? 0 : 1000;
    QTimer::singleShot(wait, this, [this] { RunDeferredStartup(); });
}

bool TFMain::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // After the first paint's flush: the queued call runs once this paint has reached the screen.
    if (event->type() == QEvent::Paint && m_startupEnded && !m_startupQueued)
        QTimer::singleShot(0, this, [this] { RunDeferredStartup(); });
    return handled;
}

void TFMain::RunDeferredStartup()
{
    if (m_startupQueued)
        return;
    m_startupQueued = true;
    MakePages();
    // Set here, after the first paint has reached the screen, not before the window is shown:
    // its images come from the cursor theme's files (about 1.5 ms), which the paint need not wait for.
    setCursor(Qt::WaitCursor);
    std::exception_ptr failure;
    try {
        CompleteStartup();
    } catch (...) {
        failure = std::current_exception();
    }
    unsetCursor();
    if (m_startupEnded)
        m_startupEnded(failure);
}

void TFMain::CompleteStartup()
{
    if (!m_startupPending)
        return;
    m_startupPending = false;
    MakePages();

    const bool ready = FAppConfig->InicialitzarConnexio(true);
    if (FAppConfig->TerminateRequested())
        return; // the program ends: nothing more to prepare for the receptionist

    if (m_modules.comuns)
        m_modules.comuns->LoadIdLicense();
    // The visits page's first load goes out now, while the page is set up (2 to 4 ms); the load
    // below takes its reply when it asks for the same (a date passing midnight between them asks
    // again).
    if (ready && m_calls.Visites_PrefetchFirst)
        m_calls.Visites_PrefetchFirst(*this);

    // The dates are set before the reload is attached, so setting them reloads nothing.
    de_periode_from->setDate(QDate::currentDate());
    connect(de_periode_from, &QDateEdit::dateChanged, this, [this] { AccessVisitor(); });
    de_periode_to->SetDate(QDate::currentDate());
    de_periode_to->SetEmpty();
    connect(de_periode_to, &TDateEditEmpty::PeriodDateChanged, this, [this] { AccessVisitor(); });

    if (m_calls.Inicialitza)
        m_calls.Inicialitza(*this);
    if (m_calls.VisitExtras)
        m_calls.VisitExtras(*this);

    FAppBottomPanel->Inicialitzar(TC, TI_config, TI_aplicacio, nullptr, nullptr, TI_visites, m_modules.help);

    if (ready)
        VisualitzaVisitor();
    else
        TC->setCurrentWidget(TI_config);

    if (m_calls.UserGroups_Create) {
        LBI_UserGroups = m_calls.UserGroups_Create(*this);
        if (LBI_UserGroups) {
            auto* item = new QListWidgetItem(LB_aplicacio);
            item->setSizeHint(LBI_UserGroups->sizeHint());
            LB_aplicacio->setItemWidget(item, LBI_UserGroups);
        }
    }
    TC->setEnabled(true);
}

void TFMain::closeEvent(QCloseEvent* event)
{
    MakePages();
    // An edit in progress is not lost without a word: Cancel, or a failed save, keeps the desk open.
    if (!m_closed && m_calls.QueryClose && !m_calls.QueryClose(*this)) {
        event->ignore();
        return;
    }
    FormClose();
    QWidget::closeEvent(event);
}

void TFMain::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    MakePages();
    RunUserAction([this] {
        if (m_calls.Finalitza)
            m_calls.Finalitza(*this);
    });
    RunUserAction([this] { FAppConfig->Tancar(this, true); });
}

void TFMain::AccesConfig()
{
    TC->setCurrentWidget(TI_config);
    FAppConfig->VisualitzarSettings(true, false);
}

void TFMain::VisualitzaAplicacio()
{
    try {
        TBusyCursor busy;
        if (m_calls.UserGroups_Clean)
            m_calls.UserGroups_Clean(*this);
        if (m_calls.UserGroups_Upload)
            m_calls.UserGroups_Upload(*this);
        if (LBI_UserGroups && LB_aplicacio->count() > 0) {
            const int h = LB_aplicacio->height() - 16;
            LB_aplicacio->item(0)->setSizeHint(QSize(LBI_UserGroups->sizeHint().width(), h));
            LBI_UserGroups->setFixedHeight(h);
        }
    } catch (...) {
        Dialogs().ShowMessage(QStringLiteral("ERROR getUserGroupsList:") + CurrentErrorText());
    }
    TC->setCurrentWidget(TI_aplicacio);
}

void TFMain::VisualitzaVisitor()
{
    TC->setCurrentWidget(TI_visites);
    AccessVisitor();
}

void TFMain::AccessVisitor()
{
    // A new user's desk starts with no client identifier and can list nothing until one is
    // stored; the one typed on the configuration page serves at once then. A changed identifier
    // still takes effect at the next start.
    if (m_modules.comuns && m_modules.comuns->id_license.isEmpty())
        m_modules.comuns->LoadIdLicense();
    try {
        TBusyCursor busy;
        if (m_calls.Visites_Get)
            m_calls.Visites_Get(*this);
        else if (m_modules.visitor)
            m_modules.visitor->Visites_Get(de_periode_from->date(), de_periode_to->Date());
    } catch (...) {
        Dialogs().ShowMessage(QStringLiteral("AccesVisitor --> ERROR: ") + CurrentErrorText());
    }
}

void TFMain::Btn_AddClick()
{
    RunUserAction([this] {
        if (m_calls.Visita_Add)
            m_calls.Visita_Add(*this);
    });
}

void TFMain::Btn_DeleteClick()
{
    RunUserAction([this] {
        if (m_calls.Visita_Delete)
            m_calls.Visita_Delete(*this);
    });
}

void TFMain::Btn_LlistatVistesClick()
{
    RunUserAction([this] {
        if (m_calls.ReportVisites)
            m_calls.ReportVisites(*this);
    });
}

void TFMain::PUpMenu_de_periode_toPopup() { PUpMenu_de_peridoe_MenuItem->setVisible(!de_periode_to->IsEmpty()); }

void TFMain::PUpMenu_de_peridoe_MenuItemClick()
{
    de_periode_to->SetEmpty(); // the date change reloads the visits
}
