#include "config/AppConfig.h"

#include "config/AcsConnection.h"
#include "config/Crypt.h"
#include "config/DeploymentSettings.h"
#include "config/NewVersion.h"
#include "platform/APIRegistry.h"
#include "platform/AppError.h"
#include "platform/AppIdentity.h"
#include "platform/Dialogs.h"
#include "platform/ImagePictures.h"
#include "platform/JsonUtil.h"
#include "platform/SettingsStore.h"
#include "platform/StoredValues.h"
#include "services/NewVersionRules.h"
#include "services/apiDravonKeepAlive.h"
#include "ui_AppConfig.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

#ifdef _WIN32
#include <QHostAddress>
#include <QNetworkInterface>
#else
// The interfaces from the C library: Qt's network module would be one more library loaded at start.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#endif

namespace {

const char* const kHeaderText = QT_TRANSLATE_NOOP("TFAppConfig", "BIOSTAR2 API COMMUNICATION");
const char* const kHeaderUnavailable = QT_TRANSLATE_NOOP("TFAppConfig", "BIOSTAR2 API COMMUNICATION - UNAVAILABLE");

// Enter in an edit runs an action; the edit keeps every other key.
class TReturnFilter : public QObject {
public:
    TReturnFilter(QObject* parent, std::function<void()> action) : QObject(parent), m_action(std::move(action)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // The action runs before the edit sees the key. Returning true then consumes it,
                // so Enter does not travel on to the edit or its parents.
                m_action();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_action;
};

// A label as wide as its text in the desk's language and font, where the form places it.
void FitToText(QLabel* label)
{
    const QRect placed = label->geometry();
    label->adjustSize();
    label->setGeometry(placed.x(), placed.y(), label->width(), placed.height());
}

// The line along the bottom of a section, beneath its controls. Made here rather than in the
// form: both sections' lines carry the one object name "separator", which a form cannot give twice.
void AddSeparator(QFrame* section)
{
    auto* line = new QFrame(section);
    line->setObjectName(QStringLiteral("separator"));
    line->setFixedHeight(1);
    // Filled from its palette rather than a style sheet: the same translucent blue over the
    // section, without a style-sheet style made and applied before the window's first paint.
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 139, 102));
    line->setPalette(pal);
    line->setAutoFillBackground(true);
    line->setGeometry(0, section->maximumHeight() - 1, 2000, 1);
    line->lower();
}

void SetTextColor(QLabel* label, const QColor& color)
{
    // Starts from the label's own palette so that only the text colour changes.
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

// Keeps a value that cannot be read from failing the whole start-up: an exception leaving
// RestoreGeometry would end in AbortStartup.
int ReadIntegerOr(TAPIRegistry& reg, const QString& name, int fallback)
{
    try {
        return reg.ReadInteger(name);
    } catch (...) {
        return fallback;
    }
}

} // namespace

TFAppConfig::TFAppConfig(QWidget* parent) : QFrame(parent)
{
    // The layout, texts, names and buddies are the form's (AppConfig.ui); the rest is wiring.
    Ui::TFAppConfig ui;
    ui.setupUi(this);
    LB_components = ui.LB_components;
    LBI_acs_api = ui.LBI_acs_api;
    LBI_client_id = ui.LBI_client_id;
    L_acs_api_header = ui.L_acs_api_header;
    L_acs_api_failure = ui.L_acs_api_failure;
    RB_http = ui.RB_http;
    RB_https = ui.RB_https;
    E_acs_api_ip = ui.E_acs_api_ip;
    E_acs_api_port = ui.E_acs_api_port;
    L_acs_api_port_slash = ui.L_acs_api_port_slash;
    L_acs_api_ta_port = ui.L_acs_api_ta_port;
    E_acs_api_ta_port = ui.E_acs_api_ta_port;
    E_acs_userid = ui.E_acs_userid;
    E_acs_password = ui.E_acs_password;
    Btn_acs_password = ui.Btn_acs_password;
    btn_try_api_login = ui.btn_try_api_login;
    L_client_id = ui.L_client_id;
    E_client_id = ui.E_client_id;

    for (QLabel* label : {ui.Label3, ui.L_acs_api_url, ui.Label1, ui.Label2, ui.L_acs_api_port_slash, ui.L_acs_api_ta_port,
                          ui.L_acs_userid, ui.L_acs_password, ui.L_client_id})
        FitToText(label);
    AddSeparator(LBI_acs_api);
    AddSeparator(LBI_client_id);
    // The T&A port's field is named, not a buddy: as a buddy's label "T&A" would turn its "&" into
    // a shortcut mark. The show/hide button is an eye picture rather than a word, so the prompt
    // "<Admin. - 'Password'>" fits beside it; the text keeps clear of the button inside the field.
    E_acs_password->setTextMargins(0, 0, Btn_acs_password->width() - 1, 0);
    Btn_acs_password->setIcon(ImagePictures::Icon(QStringLiteral("eye")));

    // ---- service panel (companion service; not enabled in this application) ----
    P_service = new TServicePanel(this, TServicePanel::Build::WhenShown);
    P_service->OnUpgradeRequested = [this](QObject* sender) { RunUserAction([&] { TryUpgradeVersion(sender); }); };
    P_service->hide();
    ui.outer->addWidget(P_service);

    connect(btn_try_api_login, &QPushButton::clicked, this, [this] { btn_try_api_loginClick(); });
    connect(Btn_acs_password, &QToolButton::clicked, this, [this] { Btn_password_showClick(); });
    E_acs_password->installEventFilter(new TReturnFilter(this, [this] { btn_try_api_loginClick(); }));
    E_client_id->installEventFilter(new TReturnFilter(this, [this] { E_client_idReturn(); }));
    // A changed connection closes the way on until the next login (UpdateAccessButton).
    for (QLineEdit* e : {E_acs_api_ip, E_acs_api_port, E_acs_api_ta_port, E_acs_userid})
        connect(e, &QLineEdit::textChanged, this, [this] { UpdateAccessButton(); });
    connect(RB_https, &QRadioButton::toggled, this, [this] { UpdateAccessButton(); });
}

TFAppConfig::~TFAppConfig() = default;

// Call before Inicialitzar, which takes the HTTP options and the security string from the first
// object and makes the update check through the second. Only the pointers are kept, so both
// objects must outlive their use here.
void TFAppConfig::SetServices(const DeploymentSettings* deployment, TDM_apiDravonKeepAlive* keepAlive)
{
    m_deployment = deployment;
    m_keepAlive = keepAlive;
}

// Loading and storing the connection both take the string from here, so a password is decoded
// under the same string it was encoded with.
QString TFAppConfig::SecurityString() const { return m_deployment ? m_deployment->pwdSecurityString : QString(); }

// Moves a window that would open off the desktop back to 0, each axis on its own. On a desktop
// 1920 wide, a window 400 wide at x = 1800 would reach 2200 and goes to x = 0, while one at x =
// 1520 ends exactly at 1920 and stays. The size is never changed.
QRect TFAppConfig::ClampToDesktop(const QRect& window, const QRect& desktop)
{
    QRect r = window;
    if (r.x() + r.width() > desktop.width())
        r.moveLeft(0);
    else if (r.x() < desktop.x())
        r.moveLeft(0);
    if (r.y() + r.height() > desktop.height())
        r.moveTop(0);
    else if (r.y() < desktop.y())
        r.moveTop(0);
    return r;
}

void TFAppConfig::RestoreGeometry(QWidget* cform, TAPIRegistry& reg, int def_width, int def_height)
{
    const int left = ReadIntegerOr(reg, Stored::WindowLeft.Name(), Stored::WindowLeft.MissingInteger());
    const int top = ReadIntegerOr(reg, Stored::WindowTop.Name(), Stored::WindowTop.MissingInteger());
    const int width = ReadIntegerOr(reg, Stored::WindowWidth.Name(), def_width);
    const int height = ReadIntegerOr(reg, Stored::WindowHeight.Name(), def_height);
    const int state = ReadIntegerOr(reg, Stored::WindowState.Name(), Stored::WindowState.MissingInteger());

    QRect desktop(0, 0, 1920, 1080);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        desktop = screen->virtualGeometry();
    const QRect placed = ClampToDesktop(QRect(left, top, width, height), desktop);
    cform->resize(placed.size());
    cform->move(placed.topLeft());
    if (state == 1)
        cform->setWindowState(Qt::WindowMinimized);
    else if (state == 2)
        cform->setWindowState(Qt::WindowMaximized);
    else
        cform->setWindowState(Qt::WindowNoState);
}

void TFAppConfig::LoadConnection(TAPIRegistry& reg)
{
    const TAcsConnection c = ReadAcsConnection(reg, SecurityString(), m_deployment ? &m_deployment->acsDefaults : nullptr);
    (c.IsHttps() ? RB_https : RB_http)->setChecked(true);
    E_acs_api_ip->setText(c.ip.isEmpty() ? LocalIPAddress() : c.ip);
    E_acs_api_port->setText(c.port);
    E_acs_api_ta_port->hide();
    L_acs_api_ta_port->hide();
    L_acs_api_port_slash->hide();
    E_acs_api_ta_port->setText(c.taPort);
    if (!c.userId.isEmpty())
        E_acs_userid->setText(c.userId);
    if (!c.password.isEmpty())
        E_acs_password->setText(c.password);
}

// The order is fixed: the first step creates gAPI, which the login in the second step uses.
// Returns true when the application may be entered, and throws TStartupAborted when the settings
// cannot be used.
bool TFAppConfig::Inicialitzar(QWidget* cform, bool activar_control_acces, QPushButton* _btn_acces_aplicacio, int def_width,
                               int def_height, TFAppConfig_AccesAplicacio _AccesAplicacio)
{
    InicialitzarFinestra(cform, _btn_acces_aplicacio, def_width, def_height, std::move(_AccesAplicacio));
    return InicialitzarConnexio(activar_control_acces);
}

void TFAppConfig::AbortStartup()
{
    QString text = tr("\"%1\" must be executed as Administrator !").arg(AppIdentity.AppTitle);
    // Where the store is a file, a damaged one is the likelier cause: say which file and line.
    if (const QString problem = SettingsStore::ReadProblem(); !problem.isEmpty())
        text += QStringLiteral("\n\n") + problem;
    Dialogs().ShowMessage(text);
    throw TStartupAborted();
}

void TFAppConfig::InicialitzarFinestra(QWidget* cform, QPushButton* _btn_acces_aplicacio, int def_width, int def_height,
                                       TFAppConfig_AccesAplicacio _AccesAplicacio)
{
    Btn_AccesAplicacio = _btn_acces_aplicacio;
    AccesAplicacio = std::move(_AccesAplicacio);

    const TAppIdentity& id = AppIdentity;
    cform->setWindowTitle(id.AppTitle + QStringLiteral(" (") + id.AppVersion + QStringLiteral(")"));
    if (Btn_AccesAplicacio)
        Btn_AccesAplicacio->setText(id.AppConfigCaption);

    gAPI = std::make_unique<TDM_AcsAPI>(m_deployment ? m_deployment->httpOptions(m_deployment->acsCaFile) : HttpOptions{});

    try {
        TAPIRegistry reg(id.RegistryFolder, true);
        TAPIRegistry shared(Stored::ClientId.FolderName(), true);

        RestoreGeometry(cform, reg, def_width, def_height);

        const QString clientId = shared.ReadString(Stored::ClientId.Name());
        if (!clientId.isEmpty())
            E_client_id->setText(clientId);
        reg.CloseKey();
        shared.CloseKey();
    } catch (...) {
        AbortStartup();
    }
}

bool TFAppConfig::InicialitzarConnexio(bool activar_control_acces)
{
    const TAppIdentity& id = AppIdentity;
    try {
        TAPIRegistry reg(id.RegistryFolder, true);

        // The latest-version query goes out on a thread of its own and the login is sent beside it
        // (two servers, two handles); what the receptionist sees keeps its order: the check's
        // dialog or failure first, then what the login's outcome shows.
        std::unique_ptr<TUltimaVersioInFlight> update;
        if (id.UpdateCheckEnabled && m_keepAlive)
            update = std::make_unique<TUltimaVersioInFlight>(*m_keepAlive, id.AppName);

        if (Btn_AccesAplicacio)
            Btn_AccesAplicacio->setEnabled(false);

        TLoginAttempt login;
        std::exception_ptr loadFailure;
        if (activar_control_acces) {
            try {
                LoadConnection(reg);
                login = AttemptLogin();
            } catch (...) {
                loadFailure = std::current_exception(); // after the check's outcome, as before
            }
        }

        if (id.UpdateCheckEnabled) {
            try {
                TryUpgradeVersion(nullptr, update.get());
            } catch (...) {
                Dialogs().ShowMessage(tr("Update check failed: ") + CurrentErrorText());
            }
        }
        update.reset();
        if (loadFailure)
            std::rethrow_exception(loadFailure);

        if (activar_control_acces) {
            ShowLoginOutcome(login);
            // The stored password stays stored; a later login needs it typed. setText, not clear():
            // clear() is an edit that undo takes back, which would give the password back to the field.
            E_acs_password->setText(QString());
        } else {
            m_loginTag = 1;
            LBI_acs_api->hide();
            if (id.ServicePanelEnabled)
                P_service->Btn_ServiceClick(nullptr);
        }
        reg.CloseKey();
    } catch (...) {
        AbortStartup();
    }

    const bool ready = m_loginTag == 1;
    if (!ready)
        VisualitzarSettings(activar_control_acces, false);
    return ready;
}

void TFAppConfig::SetHeader(bool available, const QString& failure)
{
    L_acs_api_header->setText(tr(available ? kHeaderText : kHeaderUnavailable));
    SetTextColor(L_acs_api_header, QColor::fromRgba(available ? 0xFF008000 : 0xFFFF0000));
    // The failure's own text, so a wrong password is told apart from an unreachable server.
    L_acs_api_header->setToolTip(available ? QString() : failure);
    L_acs_api_failure->setText(available ? QString() : tr("The login failed: %1").arg(failure));
    L_acs_api_failure->setVisible(!available);
}

QStringList TFAppConfig::ConnectionFields() const
{
    return {RB_https->isChecked() ? QStringLiteral("https") : QStringLiteral("http"), E_acs_api_ip->text(),
            E_acs_api_port->text(), E_acs_api_ta_port->text(), E_acs_userid->text()};
}

void TFAppConfig::UpdateAccessButton()
{
    if (Btn_AccesAplicacio)
        Btn_AccesAplicacio->setEnabled(m_loginTag == 1 && ConnectionFields() == m_loggedConnection);
}

void TFAppConfig::SetBottomPanelVisible(bool visible)
{
    // The bar is reached as the parent of the button handed to Inicialitzar; with no such button
    // nothing is shown or hidden.
    if (Btn_AccesAplicacio && Btn_AccesAplicacio->parentWidget())
        Btn_AccesAplicacio->parentWidget()->setVisible(visible);
}

void TFAppConfig::btn_try_api_loginClick() { ShowLoginOutcome(AttemptLogin()); }

TFAppConfig::TLoginAttempt TFAppConfig::AttemptLogin()
{
    TLoginAttempt attempt;
    // An empty password with the connection of the last successful login logs in again with the
    // stored password, and stores nothing: the stored connection still stands (a refused try in
    // between changes none of it).
    attempt.again =
        E_acs_password->text().isEmpty() && !m_loggedConnection.isEmpty() && ConnectionFields() == m_loggedConnection;
    try {
        TryApiLogin(attempt.again);
    } catch (...) {
        attempt.failure = std::current_exception();
    }
    return attempt;
}

void TFAppConfig::ShowLoginOutcome(const TLoginAttempt& attempt)
{
    const bool again = attempt.again;
    try {
        if (attempt.failure)
            std::rethrow_exception(attempt.failure);
        SetHeader(true, QString());
        m_loginTag = 1;
        m_loggedConnection = ConnectionFields();
        if (!again)
            GravarSettings(false, true);
        // Stored now: the password leaves the field, so no one at the desk can show it later from
        // this page (after a refusal it stays, for another attempt).
        E_acs_password->setText(QString());
        VisualitzarComponents(LBI_acs_api->isVisibleTo(this), true);
        P_service->setVisible(AppIdentity.ServicePanelEnabled);
        SetBottomPanelVisible(true);
        if (AppIdentity.ServicePanelEnabled)
            P_service->Btn_ServiceClick(nullptr);
    } catch (...) {
        SetHeader(false, CurrentErrorText());
        m_loginTag = 0;
        VisualitzarComponents(LBI_acs_api->isVisibleTo(this), false);
        P_service->hide();
        SetBottomPanelVisible(false);
    }
    if (Btn_AccesAplicacio)
        Btn_AccesAplicacio->setEnabled(m_loginTag == 1);
}

void TFAppConfig::TryApiLogin(bool again)
{
    TResponse response;
    Json reply;
    {
        TBusyCursor busy;
        QString password = E_acs_password->text();
        if (again) {
            TAPIRegistry reg(AppIdentity.RegistryFolder, true);
            password = ReadAcsConnection(reg, SecurityString()).password;
        }
        reply = gAPI->Login(response, RB_https->isChecked(), E_acs_api_ip->text(), E_acs_api_port->text(),
                            E_acs_userid->text(), password, E_acs_api_ta_port->text());
    }
    if (response.ok) {
        try {
            const Json* v = JsonUtil::FindPath(reply, "version.dbBiostarVersion");
            if (v)
                TAPIRegistry::SetString(Stored::BiostarVersion.FolderName(), Stored::BiostarVersion.Name(),
                                        JsonUtil::ValueText(*v));
        } catch (...) {
            // the server's version is only informative
        }
    }
}

void TFAppConfig::GravarSettings(bool _client_id, bool _acs_api)
{
    if (_client_id) {
        TAPIRegistry shared(Stored::ClientId.FolderName(), true);
        shared.WriteString(Stored::ClientId.Name(), E_client_id->text());
        shared.CloseKey();
    }
    if (_acs_api) {
        const TAcsConnection c{RB_http->isChecked() ? QStringLiteral("http") : QStringLiteral("https"),
                               E_acs_api_ip->text(),
                               E_acs_api_port->text(),
                               E_acs_api_ta_port->text(),
                               E_acs_userid->text(),
                               E_acs_password->text()};
        // The server took the password: a password the store cannot encode must not undo that login.
        const QString why = StoreAcsConnectionKeepingPassword(c, SecurityString());
        if (!why.isEmpty())
            Dialogs().ShowMessage(tr("Logged in to Biostar2, but the password was not stored, so the "
                                     "stored password is unchanged: ") +
                                  why);
    }
}

void TFAppConfig::VisualitzarComponents(bool _acs_api, bool _client_id)
{
    LBI_acs_api->setVisible(_acs_api);
    LBI_client_id->setVisible(_client_id);
}

void TFAppConfig::VisualitzarSettings(bool activar_control_acces, bool /*show_components*/)
{
    if (activar_control_acces) {
        // After a successful login the connection still stands: the bar stays, and its button
        // leads on again as long as the connection's fields are not changed.
        SetBottomPanelVisible(m_loginTag == 1);
        UpdateAccessButton();
        P_service->hide();
        VisualitzarComponents(true, false);
    } else {
        SetBottomPanelVisible(true);
        P_service->setVisible(AppIdentity.ServicePanelEnabled);
        VisualitzarComponents(false, true);
    }
}

QString TFAppConfig::LocalIPAddress() const
{
    // The first IPv4 address of an interface that is up and not the loopback; the address goes
    // into "scheme://address:port", which an IPv6 literal would not fit unbracketed.
#ifdef _WIN32
    for (const QNetworkInterface& nif : QNetworkInterface::allInterfaces()) {
        const auto flags = nif.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
            (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : nif.addressEntries()) {
            // An interface can carry several addresses, IPv6 ones among them, so each entry is
            // tested for its own protocol.
            const QHostAddress a = entry.ip();
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
                return a.toString();
        }
    }
#else
    QString found;
    ifaddrs* list = nullptr;
    // If the list cannot be obtained, found stays empty and the loopback address at the end is
    // returned.
    if (getifaddrs(&list) == 0) {
        // Interfaces come in their index order, each one's IPv4 addresses in the kernel's order.
        for (const ifaddrs* i = list; i && found.isEmpty(); i = i->ifa_next) {
            // ifa_addr can be null for an interface without an address, and the family must be
            // known to be AF_INET before the cast to sockaddr_in below.
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
                continue;
            const unsigned flags = i->ifa_flags;
            if (!(flags & IFF_UP) || !(flags & IFF_RUNNING) || (flags & IFF_LOOPBACK))
                continue;
            const in_addr& a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
            if (reinterpret_cast<const unsigned char*>(&a)[0] == 127) // 127.0.0.0/8, in network order
                continue;
            char text[INET_ADDRSTRLEN] = {};
            if (inet_ntop(AF_INET, &a, text, sizeof text))
                found = QString::fromLatin1(text);
        }
        // The loop stops through its condition instead of returning, so that the list is always
        // released here; found holds its own copy of the text.
        freeifaddrs(list);
    }
    if (!found.isEmpty())
        return found;
#endif
    return QStringLiteral("127.0.0.1");
}

void TFAppConfig::GravarMidaFinestra(QWidget* cform)
{
    int state = 0;
    if (cform->windowState() & Qt::WindowMinimized)
        state = 1;
    else if (cform->windowState() & Qt::WindowMaximized)
        state = 2;
    TAPIRegistry reg(AppIdentity.RegistryFolder, true);
    reg.WriteInteger(Stored::WindowState.Name(), state);
    reg.WriteInteger(Stored::WindowLeft.Name(), cform->x());
    reg.WriteInteger(Stored::WindowTop.Name(), cform->y());
    reg.WriteInteger(Stored::WindowWidth.Name(), cform->width());
    reg.WriteInteger(Stored::WindowHeight.Name(), cform->height());
    reg.CloseKey();
}

// Releases gAPI whether or not the placement could be saved. A failure to save is raised again
// with its text, but only after the release.
void TFAppConfig::Tancar(QWidget* cform, bool _gravar_mida_finestra)
{
    try {
        if (_gravar_mida_finestra)
            GravarMidaFinestra(cform);
        gAPI.reset();
    } catch (...) {
        gAPI.reset();
        RaiseError(CurrentErrorText());
    }
}

void TFAppConfig::Btn_password_showClick()
{
    // Read before the mode changes, as both the new mode and the new picture depend on it: the
    // crossed-out eye appears while the password is readable.
    const bool masked = E_acs_password->echoMode() == QLineEdit::Password;
    E_acs_password->setEchoMode(masked ? QLineEdit::Normal : QLineEdit::Password);
    Btn_acs_password->setIcon(ImagePictures::Icon(masked ? QStringLiteral("eye-off") : QStringLiteral("eye")));
}

void TFAppConfig::E_client_idReturn()
{
    RunUserAction([this] { GravarSettings(true, false); });
}

void TFAppConfig::TryUpgradeVersion(QObject* Sender, TUltimaVersioInFlight* inFlight)
{
    if (!m_keepAlive)
        RaiseError(tr("The application service is not configured"));
    const TAppIdentity& id = AppIdentity;
    NewVersionRules::UpdateCheck check;
    {
        TBusyCursor busy;
        const auto ultimaVersio = [&](QString& version, QString& description) {
            if (inFlight)
                return m_keepAlive->UltimaVersioReply(inFlight->Take(), id.AppName, version, description);
            return m_keepAlive->UltimaVersio(id.AppName, version, description);
        };
        check = NewVersionRules::CheckForUpdate(ultimaVersio, id.AppVersion, Sender != nullptr);
    }
    if (!check.answered || !check.decision.offer)
        return;
    const QString language = TAPIRegistry::GetString(Stored::Language.FolderName(), Stored::Language.Name());
    if (TFNewVersion::Execute(
            this, check.latestVersion, check.description, [](QWidget*, QPushButton*) { return true; }, language)) {
        m_terminateRequested = true;
        // Ends the message loop once the current work (the rest of the start-up included) is done.
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }
}
