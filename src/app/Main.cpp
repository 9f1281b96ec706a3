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
#include "visits/apiVisitor.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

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
    : QWidget(parent), m_modules(modules), m_calls(std::move(calls))
{
    static const bool accessibleAsWindow = (QAccessible::installFactory(MainWindowAccessible), true);
    Q_UNUSED(accessibleAsWindow);
    setObjectName(QStringLiteral("FMain"));
    resize(980, 658); // design size; the stored or default size replaces it at start

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    TC = new QTabWidget(this);
    TC->setObjectName(QStringLiteral("TC"));
    TC->tabBar()->hide(); // pages change only by code
    // With its tab bar hidden there is nothing in it to focus: Tab goes straight into the page,
    // and assistive technology is not offered an unnamed focusable frame around it.
    TC->setFocusPolicy(Qt::NoFocus);
    TC->setDocumentMode(true);
    layout->addWidget(TC, 1);

    TI_config = new QWidget;
    TI_config->setObjectName(QStringLiteral("TI_config"));
    auto* configLayout = new QVBoxLayout(TI_config);
    configLayout->setContentsMargins(0, 0, 0, 0);
    FAppConfig = new TFAppConfig(TI_config);
    configLayout->addWidget(FAppConfig);
    TC->addTab(TI_config, tr("Config"));

    BuildSettingsPage();
    BuildVisitsPage();

    FAppBottomPanel = new TFAppBottomPanel(this);
    layout->addWidget(FAppBottomPanel);

    connect(FAppBottomPanel->imgConfig, &TPanelImage::clicked, this, [this] { AccesConfig(); });
    connect(FAppBottomPanel->Btn_AccesAplicacio, &QPushButton::clicked, this, [this] { VisualitzaAplicacio(); });
    connect(FAppBottomPanel->imgSettings, &TPanelImage::clicked, this, [this] { VisualitzaAplicacio(); });
    connect(FAppBottomPanel->imgAplicacio, &TPanelImage::clicked, this, [this] { VisualitzaVisitor(); });

    FormCreate();
}

TFMain::~TFMain() = default;

void TFMain::BuildSettingsPage()
{
    TI_aplicacio = new QWidget;
    TI_aplicacio->setObjectName(QStringLiteral("TI_aplicacio"));
    auto* v = new QVBoxLayout(TI_aplicacio);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    L_aplicacio_header = new QLabel(TI_aplicacio);
    L_aplicacio_header->setObjectName(QStringLiteral("L_aplicacio_header"));
    L_aplicacio_header->setFixedHeight(25);
    L_aplicacio_header->setAlignment(Qt::AlignCenter);
    QFont f = L_aplicacio_header->font();
    f.setBold(true);
    L_aplicacio_header->setFont(f);
    QPalette pal = L_aplicacio_header->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(0xFFFF0000));
    L_aplicacio_header->setPalette(pal);
    v->addWidget(L_aplicacio_header);
    LB_aplicacio = new QListWidget(TI_aplicacio);
    LB_aplicacio->setObjectName(QStringLiteral("LB_aplicacio"));
    LB_aplicacio->setFocusPolicy(Qt::NoFocus);
    LB_aplicacio->setFrameShape(QFrame::NoFrame);
    LB_aplicacio->setSelectionMode(QAbstractItemView::NoSelection);
    v->addWidget(LB_aplicacio, 1);
    TC->addTab(TI_aplicacio, tr("Settings"));
}

void TFMain::BuildSearchRow()
{
    r_search = new QWidget(r_visites);
    r_search->setObjectName(QStringLiteral("r_search"));
    auto* row = new QHBoxLayout(r_search);
    row->setContentsMargins(6, 3, 6, 0);
    row->setSpacing(3);
    l_search_visita = new QLabel(tr("&Search"), r_search);
    l_search_visita->setObjectName(QStringLiteral("l_search_visita"));
    row->addWidget(l_search_visita);
    ed_search_visita = new QLineEdit(r_search);
    ed_search_visita->setObjectName(QStringLiteral("ed_search_visita"));
    ed_search_visita->setPlaceholderText(tr("name, D.N.I., company, visit to, card"));
    ed_search_visita->setToolTip(tr("Shows only the visits that match as you type (Ctrl+F); Escape clears it"));
    ed_search_visita->setAccessibleDescription(ed_search_visita->toolTip());
    l_search_visita->setBuddy(ed_search_visita);
    row->addWidget(ed_search_visita, 1);
    const auto button = [&](const char* name, const QString& text, const QString& tip) {
        auto* b = new QPushButton(text, r_search);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(tip);
        b->setAccessibleDescription(tip);
        b->setFixedWidth(b->fontMetrics().horizontalAdvance(text) + 14);
        row->addWidget(b);
        return b;
    };
    Btn_CheckOut = button("Btn_CheckOut", tr("Check out"), tr("The selected visit ends now and its card is released"));
    Btn_PrintPass = button("Btn_PrintPass", tr("Pass"), tr("Print the visitor pass of the selected visit"));
    Btn_OnSite = button("Btn_OnSite", tr("On site"), tr("Who is on site now, and the cards not returned (F9)"));
}

void TFMain::BuildVisitsPage()
{
    TI_visites = new QWidget;
    TI_visites->setObjectName(QStringLiteral("TI_visites"));
    auto* page = new QVBoxLayout(TI_visites);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    r_top = new QWidget(TI_visites);
    r_top->setObjectName(QStringLiteral("r_top"));
    auto* top = new QVBoxLayout(r_top);
    top->setContentsMargins(0, 0, 0, 0);
    r_visites = new QWidget(r_top);
    r_visites->setObjectName(QStringLiteral("r_visites"));
    top->addWidget(r_visites);
    auto* visits = new QVBoxLayout(r_visites);
    visits->setContentsMargins(0, 0, 0, 0);
    visits->setSpacing(0);

    r_periode = new QWidget(r_visites);
    r_periode->setObjectName(QStringLiteral("r_periode"));
    r_periode->setFixedHeight(30);
    auto* bar = new QHBoxLayout(r_periode);
    bar->setContentsMargins(6, 3, 3, 3);
    bar->setSpacing(3);
    l_periode_from = new QLabel(tr("From"), r_periode);
    l_periode_from->setObjectName(QStringLiteral("l_periode_from"));
    bar->addWidget(l_periode_from);
    de_periode_from = new TFieldTabEdit<QDateEdit>(r_periode);
    de_periode_from->setDate(QDate::currentDate());
    de_periode_from->setObjectName(QStringLiteral("de_periode_from"));
    de_periode_from->setCalendarPopup(true);
    de_periode_from->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    de_periode_from->setKeyboardTracking(false);
    de_periode_from->setFixedWidth(96);
    l_periode_from->setBuddy(de_periode_from);
    bar->addWidget(de_periode_from);
    Text1 = new QLabel(QStringLiteral("···"), r_periode);
    Text1->setObjectName(QStringLiteral("Text1"));
    bar->addWidget(Text1);
    de_periode_to = new TDateEditEmpty(r_periode);
    de_periode_to->setObjectName(QStringLiteral("de_periode_to"));
    de_periode_to->setFixedWidth(96);
    de_periode_to->setToolTip(tr("Last day of the period; right-click to leave it empty"));
    de_periode_to->setAccessibleName(tr("Last day of the period")); // its only label is the "···" between the dates
    bar->addWidget(de_periode_to);
    Btn_periode_to_clear = new QToolButton(r_periode);
    Btn_periode_to_clear->setObjectName(QStringLiteral("Btn_periode_to_clear"));
    Btn_periode_to_clear->setText(QStringLiteral("×"));
    Btn_periode_to_clear->setAutoRaise(true);
    Btn_periode_to_clear->setToolTip(tr("Empty the last day: the period has no end"));
    Btn_periode_to_clear->setAccessibleName(tr("Empty the last day"));
    Btn_periode_to_clear->setEnabled(false);
    bar->addWidget(Btn_periode_to_clear);
    bar->addSpacing(4);
    Btn_Add = new QPushButton(tr("Add"), r_periode);
    Btn_Add->setObjectName(QStringLiteral("Btn_Add"));
    bar->addWidget(Btn_Add);
    Btn_Delete = new QPushButton(tr("Delete"), r_periode);
    Btn_Delete->setObjectName(QStringLiteral("Btn_Delete"));
    bar->addWidget(Btn_Delete);
    sb_refresh_visita = new QToolButton(r_periode);
    sb_refresh_visita->setObjectName(QStringLiteral("sb_refresh_visita"));
    sb_refresh_visita->setIcon(ImagePictures::Icon(QStringLiteral("refresh")));
    sb_refresh_visita->setIconSize(QSize(18, 18));
    sb_refresh_visita->setFixedWidth(22);
    sb_refresh_visita->setAutoRaise(true);
    sb_refresh_visita->setToolTip(tr("Reload the visits"));
    sb_refresh_visita->setAccessibleName(tr("Reload the visits"));
    bar->addWidget(sb_refresh_visita);
    Btn_LlistatVistes = new QPushButton(tr("Visit Report"), r_periode);
    Btn_LlistatVistes->setObjectName(QStringLiteral("Btn_LlistatVistes"));
    bar->addWidget(Btn_LlistatVistes);
    bar->addStretch(1);
    // Buttons as wide as their text, so the bar fits the default 472-pixel window.
    for (QPushButton* b : {Btn_Add, Btn_Delete, Btn_LlistatVistes})
        b->setFixedWidth(b->fontMetrics().horizontalAdvance(b->text()) + 14);
    visits->addWidget(r_periode);

    BuildSearchRow();
    visits->addWidget(r_search);

    auto* gridBox = new QVBoxLayout;
    gridBox->setContentsMargins(6, 6, 6, 6);
    sg_visites = new QTableView(r_visites);
    sg_visites->setObjectName(QStringLiteral("sg_visites"));
    sg_visites->setSelectionBehavior(QAbstractItemView::SelectRows);
    sg_visites->setSelectionMode(QAbstractItemView::SingleSelection);
    sg_visites->setShowGrid(true);
    sg_visites->setTabKeyNavigation(true);
    sg_visites->horizontalHeader()->setSectionsMovable(true);
    sg_visites->horizontalHeader()->setSectionsClickable(true);
    sg_visites->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    sg_visites->verticalHeader()->hide();
    sg_visites->setAutoScroll(true);
    gridBox->addWidget(sg_visites);
    visits->addLayout(gridBox, 1);
    page->addWidget(r_top, 1);

    auto* editorBox = new QVBoxLayout;
    editorBox->setContentsMargins(6, 6, 6, 6);
    r_visita = new QFrame(TI_visites);
    r_visita->setObjectName(QStringLiteral("r_visita"));
    r_visita->setFixedHeight(208);
    r_visita->setFrameShape(QFrame::StyledPanel);
    editorBox->addWidget(r_visita);
    page->addLayout(editorBox);
    TC->addTab(TI_visites, tr("Visits"));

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
    L_aplicacio_header->setText(tr("VISITOR CONFIGURATION"));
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
