// Widget tests of the desk's start-up and main window: the configuration frame's start-up and
// login, the window geometry, the pages and the bottom panel, the period bar. The access-control
// server is a loopback capture server or the real simulator; the two remote services are
// capture servers, so every request the desk sends is seen.

#include "DeskTestSupport.h"

#include "CaptureServer.h"
#include "acs_api/Acs_API.h"
#include "app/Main.h"
#include "app/MainCalls.h"
#include "config/AcsConnection.h"
#include "config/AppBottomPanel.h"
#include "config/AppConfig.h"
#include "config/Crypt.h"
#include "config/NewVersion.h"
#include "platform/APIRegistry.h"
#include "platform/AppError.h"
#include "platform/AppIdentity.h"
#include "platform/Comuns.h"
#include "platform/DateEditEmpty.h"
#include "platform/JsonUtil.h"
#include "platform/ScriptedDialogs.h"
#include "platform/StoredValues.h"
#include "services/apiDravonKeepAlive.h"
#include "services/apiVisitor.h"
#include "visits/apiVisitorDesk.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QNetworkInterface>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

Q_DECLARE_METATYPE(TFMain::Pages)

namespace {

// Read from AppIdentity at each call, so it is right only once initTestCase has set the identity.
QString Folder() { return AppIdentity.RegistryFolder; }
QString Get(const char* name) { return TAPIRegistry::GetString(Folder(), QLatin1String(name)); }
// Get and Set work on the store in force at the time of the call. A test therefore makes its
// DeskRig first, whose IsolatedSettings moves the store to a temporary folder.
void Set(const char* name, const QString& value) { TAPIRegistry::SetString(Folder(), QLatin1String(name), value); }

// The two login answers differ in Response.code: "11" here, "0" in kAccepted. AcceptLogins sends
// this one with HTTP status 401, and the header's tooltip then reads "Invalid Login" rather than
// this message.
const std::string kRefused = R"({"Response":{"code":"11","message":"Login failed: check the user id and password"}})";
const std::string kAccepted =
    R"({"User":{"user_id":"1","name":"admin"},"version":{"dbBiostarVersion":"2.9.4"},"Response":{"code":"0","message":"Success"}})";

// The desk's modules and peers, with the settings store in a temporary folder.
struct DeskRig {
    // Members are built in this order and destroyed in reverse. The settings come first so that
    // the store is redirected before the rest exists, and the servers come before the modules that
    // call them, so they outlive them.
    IsolatedSettings settings;
    CaptureServer visits;
    CaptureServer app;
    CaptureServer acs;
    DeploymentSettings dep;
    TScriptedDialogs dialogs;
    TScriptedDialogs::Scope scope{dialogs};
    TDM_Comuns comuns;
    std::unique_ptr<TDM_apiDravonKeepAlive> keepAlive;
    std::unique_ptr<TDM_apiVisitor> visitor;

    // With versionStored false the store has no "version" and the start-up's update check reports
    // that in a message. Tests that expect no messages therefore keep the default.
    explicit DeskRig(bool versionStored = true)
    {
        visits.setDefault(Reply(200, R"({"result":true,"rows":[]})"));
        // An empty actualitzacio means there is no new version to offer, so the update check
        // passes without a dialog.
        app.setDefault(Reply(200, R"({"result":true,"rows":[{"actualitzacio":""}]})"));
        // Logins are refused until a test says otherwise; a test that wants the start-up login to
        // succeed calls AcceptLogins(true) before Start.
        AcceptLogins(false);
        dep = TestDeployment(QString::fromStdString(visits.baseUrl()), QString::fromStdString(app.baseUrl()));
        keepAlive = std::make_unique<TDM_apiDravonKeepAlive>(dep.appService, dep.httpOptions(QString()));
        // The licence is read through the pointer when the visitor module asks for it, not copied
        // here: id_license is still empty now and is filled during the start-up. A copy would
        // leave the visit requests without the client id.
        TDM_Comuns* shared = &comuns;
        visitor = std::make_unique<TDM_apiVisitor>(dep.visitService, dep.httpOptions(QString()),
                                                   [shared] { return shared->id_license; });
        if (versionStored)
            Set("version", QStringLiteral("V.2.2.1"));
    }

    // Replaces the server's standing answer from the next request on, so a test can also call it
    // between the start-up login and a later one.
    void AcceptLogins(bool accept)
    {
        if (accept)
            acs.setDefault(Reply(200, kAccepted, {{"bs-session-id", "sess-1234"}}));
        else
            acs.setDefault(Reply(401, kRefused));
    }

    // The connection as a successful login stores it, aimed at the capture server.
    void StoreConnection(int port, const QString& password = QStringLiteral("secret"))
    {
        // The two URL values are not written: a successful login builds them from the protocol,
        // address and ports and stores them. The port is a parameter because a test may aim at the
        // simulator instead of the rig's own server.
        Set("acs-api-protocol", QStringLiteral("http"));
        Set("acs-api-ip", QStringLiteral("127.0.0.1"));
        Set("acs-api-port", QString::number(port));
        Set("acs-api-ta-port", QStringLiteral("3000"));
        Set("acs-userid", QStringLiteral("admin"));
        // Encoded with the same security string the tests decode with. The encoded text is not
        // fixed for a given password, so tests compare the decoded value.
        Set("acs-password", TCrypt::EncodePWDEx(password, kTestSecurityString, 0, 5));
    }

    // With `complete`, the start-up's remote steps run at once, as after the first paint.
    std::unique_ptr<TFMain> Start(TFMainCalls calls = {}, bool complete = true,
                                  TFMain::Pages pages = TFMain::Pages::WithTheWindow)
    {
        TFMainModules m;
        m.comuns = &comuns;
        m.keepAlive = keepAlive.get();
        m.visitor = visitor.get();
        m.deployment = &dep;
        auto w = std::make_unique<TFMain>(m, std::move(calls), pages);
        if (complete)
            w->CompleteStartup();
        return w;
    }

    // The server keeps what it received for the whole test, so the count only grows. Tests compare
    // it with an earlier count, or with a running total that includes the start-up's own request.
    std::vector<CapturedRequest> VisitRequests() const
    {
        std::vector<CapturedRequest> r;
        for (const CapturedRequest& q : visits.requests())
            if (q.path() == "/visites")
                r.push_back(q);
        return r;
    }
};

// The first IPv4 address, not the loopback, of an interface that is up, as Qt's network module
// lists them; the loopback address when there is none.
QString FirstLocalIPv4()
{
    // An interface must be up, running and not the loopback. Its addresses are then taken in Qt's
    // order, passing over IPv6 and loopback ones, and the first match ends the search.
    // firstStartWithEmptyStore expects the desk to pick the same one, so both must follow the same
    // order.
    for (const QNetworkInterface& nif : QNetworkInterface::allInterfaces()) {
        const auto flags = nif.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
            (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : nif.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && !entry.ip().isLoopback())
                return entry.ip().toString();
    }
    return QStringLiteral("127.0.0.1");
}

QColor HeaderColour(TFMain& w) { return w.FAppConfig->L_acs_api_header->palette().color(QPalette::WindowText); }

// isHidden rather than isVisible: a child of a window that was never shown is not visible,
// whatever its own state, and many of the tests never show the window. isHidden tells whether the
// panel itself was hidden.
bool PanelShown(TFMain& w) { return !w.FAppBottomPanel->isHidden(); }

// Notes when the watched widget is painted; the capture servers' threads read the note.
class PaintWatch : public QObject {
public:
    // Keeps a reference, so the flag must outlive the filter.
    explicit PaintWatch(std::atomic<bool>& painted) : m_painted(painted) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        // The filter runs before the widget handles the event. Returning false lets the event go
        // on, so the window still paints as usual.
        if (e->type() == QEvent::Paint)
            m_painted = true;
        return false;
    }

private:
    std::atomic<bool>& m_painted;
};

} // namespace

class DeskStartupTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other tests. The names given here come back in the window
    // caption, "Duroraz - Biostar2 (V.2.2.1)", in the wide button's text and in the folder that
    // Folder() returns.
    void initTestCase()
    {
        SetAppIdentity(QStringLiteral("Duroraz"), QStringLiteral("Duroraz - Biostar2"), QStringLiteral("V.2.2.1"),
                       QStringLiteral(">> Duroraz Configuration >>"), true);
    }

    void firstStartWithEmptyStore()
    {
        DeskRig rig(false);
        auto w = rig.Start();
        QCOMPARE(w->size(), QSize(TFMain::kDefaultWidth, TFMain::kDefaultHeight));
        QCOMPARE(w->windowTitle(), QStringLiteral("Duroraz - Biostar2 (V.2.2.1)"));
        QCOMPARE(w->TC->currentWidget(), w->TI_config);
        TFAppConfig& c = *w->FAppConfig;
        QVERIFY(c.RB_https->isChecked());
        QCOMPARE(c.E_acs_api_port->text(), QStringLiteral("443"));
        QCOMPARE(c.E_acs_api_ta_port->text(), QStringLiteral("3002"));
        QVERIFY(c.E_acs_api_ta_port->isHidden());
        // the computer's first local IPv4 address, or the loopback when it has none
        const QHostAddress local(c.E_acs_api_ip->text());
        QCOMPARE(local.protocol(), QAbstractSocket::IPv4Protocol);
        QCOMPARE(local.isLoopback(), c.E_acs_api_ip->text() == QLatin1String("127.0.0.1"));
        QCOMPARE(c.E_acs_api_ip->text(), FirstLocalIPv4());
        // the login was attempted (with an empty user id) and failed
        QCOMPARE(c.LoginTag(), 0);
        QCOMPARE(c.L_acs_api_header->text(), QStringLiteral("BIOSTAR2 API COMMUNICATION - UNAVAILABLE"));
        QCOMPARE(HeaderColour(*w), QColor::fromRgba(0xFFFF0000));
        QVERIFY(!c.L_acs_api_header->toolTip().isEmpty());
        QVERIFY(c.E_acs_password->text().isEmpty());
        QVERIFY(c.LBI_client_id->isHidden());
        QVERIFY(!PanelShown(*w));
        QVERIFY(!w->FAppBottomPanel->Btn_AccesAplicacio->isEnabled());
        QCOMPARE(w->FAppBottomPanel->Btn_AccesAplicacio->text(), QStringLiteral(">> Duroraz Configuration >>"));
        QVERIFY(rig.visits.requests().empty()); // no visit request at all
        QVERIFY(rig.comuns.id_license.isEmpty());
        QVERIFY(c.P_service->isHidden());
        // no "version" is stored: the program's own version stands in, so a new user's first
        // start shows no dialog at all
        QVERIFY2(rig.dialogs.messages.isEmpty(), qPrintable(rig.dialogs.messages.join(QLatin1Char('\n'))));
        QCOMPARE(rig.app.count(), size_t(1));
        // nothing was stored by the failed login
        QVERIFY(Get("acs-api-url").isEmpty());
    }

    // The machine-wide deployment names the site's Biostar2 server: a new user's first start shows
    // it on the configuration page, with no dialog, and the typed login is all it takes.
    void firstStartWithTheSiteServerInTheDeployment()
    {
        DeskRig rig(false);
        rig.dep.acsDefaults.protocol = QStringLiteral("http");
        rig.dep.acsDefaults.ip = QStringLiteral("127.0.0.1");
        rig.dep.acsDefaults.port = QString::number(rig.acs.port());
        auto w = rig.Start();
        TFAppConfig& c = *w->FAppConfig;
        QCOMPARE(w->TC->currentWidget(), w->TI_config);
        QVERIFY(c.RB_http->isChecked());
        QCOMPARE(c.E_acs_api_ip->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(c.E_acs_api_port->text(), QString::number(rig.acs.port()));
        QCOMPARE(c.LoginTag(), 0);
        QVERIFY2(rig.dialogs.messages.isEmpty(), qPrintable(rig.dialogs.messages.join(QLatin1Char('\n'))));

        rig.AcceptLogins(true);
        c.E_acs_userid->setText(QStringLiteral("reception"));
        c.E_acs_password->setText(QStringLiteral("Typed-Secret-3"));
        c.btn_try_api_login->click();
        QCOMPARE(c.LoginTag(), 1);
        QVERIFY(w->FAppBottomPanel->Btn_AccesAplicacio->isEnabled());
        QCOMPARE(Get("acs-api-ip"), QStringLiteral("127.0.0.1"));
        QCOMPARE(Get("acs-api-port"), QString::number(rig.acs.port()));
        QCOMPARE(Get("acs-userid"), QStringLiteral("reception"));
        QVERIFY(rig.dialogs.messages.isEmpty());
    }

    // The platform appends the application's display name to every window caption that does not
    // end with it; the entry's set-up leaves none, so the captions read exactly as set.
    void captionsAreShownAsSet()
    {
        SetUpDeskApplication();
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Duroraz"));
        // Qt returns the application name when no display name was set, so the two being equal
        // shows that none was.
        QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    }

    void storedConnectionAgainstSimulator()
    {
        DeskRig rig;
        const QString password = QStringLiteral("Sim-Pass.42");
        SimProcess sim(password);
        if (sim.port() == 0)
            QSKIP("biostar2-sim is not built");
        rig.StoreConnection(sim.port(), password);
        Set("acs-userid", QStringLiteral("admin"));
        TAPIRegistry::SetString(Stored::ClientId.FolderName(), Stored::ClientId.Name(), QStringLiteral("CLIENT-7"));
        const QString before = Get("acs-password");

        auto w = rig.Start();
        QCOMPARE(w->TC->currentWidget(), w->TI_visites);
        TFAppConfig& c = *w->FAppConfig;
        QCOMPARE(c.LoginTag(), 1);
        QCOMPARE(c.L_acs_api_header->text(), QStringLiteral("BIOSTAR2 API COMMUNICATION"));
        QCOMPARE(HeaderColour(*w), QColor::fromRgba(0xFF008000));
        QVERIFY(c.L_acs_api_header->toolTip().isEmpty());
        QVERIFY(c.E_acs_password->text().isEmpty());
        QVERIFY(PanelShown(*w));
        QVERIFY(w->FAppBottomPanel->Btn_AccesAplicacio->isEnabled());
        QCOMPARE(rig.comuns.id_license, QStringLiteral("CLIENT-7"));
        QVERIFY(rig.dialogs.messages.isEmpty());

        // the visits of today, from today with no end, requested once
        const auto requests = rig.VisitRequests();
        QCOMPARE(requests.size(), size_t(1));
        const auto body = nlohmann::ordered_json::parse(requests.front().body);
        QVERIFY(QString::fromStdString(body.value("data_in", std::string()))
                    .startsWith(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
        QVERIFY(!body.contains("data_out"));
        QCOMPARE(QString::fromStdString(body.value("id_license", std::string())), QStringLiteral("CLIENT-7"));

        // the session is live: a call with it is accepted
        QVERIFY(!w->gAPI()->SessionId().isEmpty());
        const Json groups = JsonUtil::Parse(w->gAPI()->Get(w->gAPI()->Url() + QStringLiteral("user_groups")));
        QCOMPARE(JsonUtil::PathText(groups, "Response.code"), QStringLiteral("0"));

        const QString base = QStringLiteral("http://127.0.0.1:") + QString::number(sim.port());
        QCOMPARE(Get("acs-api-url"), base + QStringLiteral("/api/"));
        QCOMPARE(Get("acs-api-ta-url"), QStringLiteral("http://127.0.0.1:3000/tna/"));
        const QString first = Get("acs-password");
        QVERIFY(first != before);
        QCOMPARE(TCrypt::DecodePWDEx(first, kTestSecurityString), password);

        // a second login (typed password, Enter) stores another text for the same password
        c.E_acs_password->setText(password);
        QTest::keyClick(c.E_acs_password, Qt::Key_Return);
        QCOMPARE(c.LoginTag(), 1);
        const QString second = Get("acs-password");
        QVERIFY(second != first);
        QCOMPARE(TCrypt::DecodePWDEx(second, kTestSecurityString), password);
    }

    void httpsLoginTrustsTheDeploymentsAuthority()
    {
        const QString certs = QString::fromStdString(TestCertDir());
        // The server and its certificate are the same in both passes; only the authority file
        // differs. Each pass has its own rig and simulator, so the stored result of the trusted
        // login cannot help the second one.
        for (const bool trusted : {true, false}) {
            DeskRig rig;
            // Set before Start, which hands the window a pointer to dep.
            rig.dep.acsCaFile = certs + (trusted ? QStringLiteral("/ca.pem") : QStringLiteral("/other-ca.pem"));
            const QString password = QStringLiteral("tls-pass");
            SimProcess sim(password, {QStringLiteral("--tls-cert"), certs + QStringLiteral("/server.pem"),
                                      QStringLiteral("--tls-key"), certs + QStringLiteral("/server.key")});
            if (sim.port() == 0)
                QSKIP("biostar2-sim is not built");
            rig.StoreConnection(sim.port(), password);
            // StoreConnection always writes "http", so the protocol is changed after it, not
            // before.
            Set("acs-api-protocol", QStringLiteral("https"));
            auto w = rig.Start();
            QCOMPARE(w->FAppConfig->LoginTag(), trusted ? 1 : 0);
            QCOMPARE(w->TC->currentWidget(), trusted ? w->TI_visites : w->TI_config);
            if (trusted)
                QCOMPARE(Get("acs-api-url"),
                         QStringLiteral("https://127.0.0.1:") + QString::number(sim.port()) + QStringLiteral("/api/"));
            else // a certificate the deployment does not trust is refused, and the header says why
                QVERIFY(!w->FAppConfig->L_acs_api_header->toolTip().isEmpty());
        }
    }

    void migrationFromOldAcsApiUrl_data()
    {
        QTest::addColumn<QString>("old");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("hasPort");
        QTest::addColumn<QString>("port");
        QTest::newRow("https with port") << QStringLiteral("https://10.0.0.5:8443/api/") << QStringLiteral("10.0.0.5")
                                         << true << QStringLiteral("8443");
        QTest::newRow("upper-case scheme")
            << QStringLiteral("HTTP://192.168.1.9:80/API/") << QStringLiteral("192.168.1.9") << true << QStringLiteral("80");
        QTest::newRow("no port") << QStringLiteral("https://acs.local/api/") << QStringLiteral("acs.local") << false
                                 << QString();
        // read as an address: the host keeps its letters and the path stays out of the port
        QTest::newRow("api in the host") << QStringLiteral("https://myAPIserver:8443/api/") << QStringLiteral("myAPIserver")
                                         << true << QStringLiteral("8443");
        QTest::newRow("no scheme") << QStringLiteral("acs.local:8080/api/") << QStringLiteral("acs.local") << true
                                   << QStringLiteral("8080");
    }

    void migrationFromOldAcsApiUrl()
    {
        QFETCH(QString, old);
        QFETCH(QString, address);
        QFETCH(bool, hasPort);
        QFETCH(QString, port);
        QString gotPort;
        // Starts as the opposite of the expected value, so the test fails if the function leaves
        // it untouched.
        bool gotHasPort = !hasPort;
        QCOMPARE(MigrateAcsApiUrl(old, gotPort, gotHasPort), address);
        QCOMPARE(gotHasPort, hasPort);
        QCOMPARE(gotPort, port);
    }

    void migrationAtStart()
    {
        DeskRig rig;
        Set("acs-api-url", QStringLiteral("https://10.0.0.5:8443/api/"));
        auto w = rig.Start();
        QCOMPARE(w->FAppConfig->E_acs_api_ip->text(), QStringLiteral("10.0.0.5"));
        QCOMPARE(Get("acs-api-port"), QStringLiteral("8443"));
        QCOMPARE(w->FAppConfig->E_acs_api_port->text(), QStringLiteral("8443"));
    }

    void passwordTheStoreCannotEncodeStillLogsIn()
    {
        DeskRig rig;
        rig.AcceptLogins(true);
        rig.StoreConnection(rig.acs.port(), QStringLiteral("old-secret"));
        auto w = rig.Start();
        TFAppConfig& c = *w->FAppConfig;
        QCOMPARE(c.LoginTag(), 1);
        // Taken after the start-up login, because that login has already replaced the text
        // StoreConnection wrote.
        const QString before = Get("acs-password");
        // Leaves just the messages of the login below to be counted.
        rig.dialogs.messages.clear();

        // the server accepts a password with a character beyond U+00FF; the store cannot encode it
        c.E_acs_userid->setText(QStringLiteral("admin2"));
        // U+20AC is beyond U+00FF. The login still counts as successful and the new user id is
        // stored, but acs-password keeps its earlier text, and one message tells the user that the
        // password was not stored.
        c.E_acs_password->setText(QStringLiteral("pa\u20ACss"));
        c.btn_try_api_loginClick();
        QCOMPARE(c.LoginTag(), 1);
        QVERIFY(w->FAppBottomPanel->Btn_AccesAplicacio->isEnabled());
        QVERIFY(PanelShown(*w));
        QCOMPARE(c.L_acs_api_header->text(), QStringLiteral("BIOSTAR2 API COMMUNICATION"));
        QCOMPARE(Get("acs-password"), before);
        QCOMPARE(Get("acs-userid"), QStringLiteral("admin2"));
        QCOMPARE(rig.dialogs.messages.size(), 1);
        QVERIFY2(rig.dialogs.messages.first().contains(QStringLiteral("password was not stored")),
                 qPrintable(rig.dialogs.messages.first()));
    }

    void protocolSetting_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("https");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("taPort");
        QTest::newRow("http") << QStringLiteral("http") << false << QStringLiteral("80") << QStringLiteral("3000");
        // The stored word is compared with its case: "HTTP" does not count as http and gives the
        // https choice with ports 443 and 3002.
        QTest::newRow("HTTP upper case") << QStringLiteral("HTTP") << true << QStringLiteral("443")
                                         << QStringLiteral("3002");
        QTest::newRow("https") << QStringLiteral("https") << true << QStringLiteral("443") << QStringLiteral("3002");
    }

    void protocolSetting()
    {
        QFETCH(QString, stored);
        QFETCH(bool, https);
        QFETCH(QString, port);
        QFETCH(QString, taPort);
        DeskRig rig;
        // Only the protocol and the address are stored, so both ports must come from the
        // protocol's defaults: 80 and 3000 for http, 443 and 3002 for https.
        Set("acs-api-protocol", stored);
        Set("acs-api-ip", QStringLiteral("127.0.0.1"));
        auto w = rig.Start();
        QCOMPARE(w->FAppConfig->RB_https->isChecked(), https);
        QCOMPARE(w->FAppConfig->RB_http->isChecked(), !https);
        QCOMPARE(w->FAppConfig->E_acs_api_port->text(), port);
        QCOMPARE(w->FAppConfig->E_acs_api_ta_port->text(), taPort);
    }

    void desktopClamp_data()
    {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<QRect>("desktop");
        QTest::addColumn<QPoint>("placed");
        // A coordinate that does not fit goes to 0 and the other one is kept: left 5000 is past
        // the width 1920, so it becomes 0, while top 10 stays.
        QTest::newRow("left past the width") << QRect(5000, 10, 472, 586) << QRect(0, 0, 1920, 1080) << QPoint(0, 10);
        QTest::newRow("top above the desktop") << QRect(10, -20, 472, 586) << QRect(0, 0, 1920, 1080) << QPoint(10, 0);
        QTest::newRow("inside") << QRect(100, 50, 472, 586) << QRect(0, 0, 1920, 1080) << QPoint(100, 50);
        // 600 + 586 = 1186, past the height 1080. The window goes to the top, not up to 494 where
        // it would just fit.
        QTest::newRow("bottom edge past the height") << QRect(0, 600, 472, 586) << QRect(0, 0, 1920, 1080) << QPoint(0, 0);
        // Left 50 is before the desktop's left edge at 100. The result is 0 here too, not the
        // desktop's own edge.
        QTest::newRow("left of a desktop starting right of 0")
            << QRect(50, 10, 300, 300) << QRect(100, 0, 1820, 1080) << QPoint(0, 10);
    }

    void desktopClamp()
    {
        QFETCH(QRect, window);
        QFETCH(QRect, desktop);
        QFETCH(QPoint, placed);
        // The function is static and works on plain rectangles, so no window or screen of these
        // sizes is needed. It moves the rectangle and never resizes it.
        const QRect r = TFAppConfig::ClampToDesktop(window, desktop);
        QCOMPARE(r.topLeft(), placed);
        QCOMPARE(r.size(), window.size());
    }

    void storedGeometryIsRestoredAndClamped()
    {
        DeskRig rig;
        const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
        // Past the width of the whole virtual desktop on whatever screen the test runs, so the
        // left edge must be clamped to 0; the top, -20, is clamped as well.
        TAPIRegistry::SetInteger(Folder(), QStringLiteral("Left"), desktop.width() + 3000);
        TAPIRegistry::SetInteger(Folder(), QStringLiteral("Top"), -20);
        TAPIRegistry::SetInteger(Folder(), QStringLiteral("Width"), 400);
        // The other stored numbers still count: the window gets the stored width 400 with the
        // default height 586.
        Set("Height", QStringLiteral("not a number")); // an unreadable value takes its default
        auto w = rig.Start();
        QCOMPARE(w->pos(), QPoint(0, 0));
        QCOMPARE(w->size(), QSize(400, 586));

        // closing stores the geometry and frees the access-control client
        w->move(20, 30);
        w->resize(500, 560);
        w->close();
        QCOMPARE(TAPIRegistry::GetInteger(Folder(), QStringLiteral("Left")), 20);
        QCOMPARE(TAPIRegistry::GetInteger(Folder(), QStringLiteral("Top")), 30);
        QCOMPARE(TAPIRegistry::GetInteger(Folder(), QStringLiteral("Width")), 500);
        QCOMPARE(TAPIRegistry::GetInteger(Folder(), QStringLiteral("Height")), 560);
        QCOMPARE(TAPIRegistry::GetInteger(Folder(), QStringLiteral("WindowState")), 0);
        // After closing, the window no longer has a client, so code that runs later must not call
        // through gAPI().
        QVERIFY(w->gAPI() == nullptr);
    }

    void storeThatCannotBeOpenedEnds()
    {
        DeskRig rig;
        // the store's folder is taken by a file: no folder can be opened or made
        QDir(rig.settings.path()).removeRecursively();
        QDir().mkpath(rig.settings.path());
        QFile blocker(rig.settings.path() + QStringLiteral("/duroraz"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        bool ended = false;
        try {
            auto w = rig.Start();
        } catch (const TStartupAborted&) {
            // Only this exception type counts as the expected end; another one would leave the
            // test function and fail the test. The user is told first: one message is recorded by
            // the time the exception arrives.
            ended = true;
        }
        QVERIFY(ended);
        QCOMPARE(rig.dialogs.messages.size(), 1);
        QVERIFY(rig.dialogs.messages.first().startsWith(
            QStringLiteral("\"Duroraz - Biostar2\" must be executed as Administrator !")));
        QVERIFY(rig.visits.requests().empty());
    }

    void damagedSettingsFileNamesItsLine()
    {
        DeskRig rig;
        const QString file = rig.settings.path() + QStringLiteral("/duroraz/settings.reg");
        QFile f(file);
        // Append keeps the lines the rig stored, so the bad line comes last and a valid part
        // precedes it.
        QVERIFY(f.open(QIODevice::Append));
        f.write("this line is no setting\n");
        f.close();
        bool ended = false;
        try {
            auto w = rig.Start();
        } catch (const TStartupAborted&) {
            ended = true;
        }
        QVERIFY(ended);
        QCOMPARE(rig.dialogs.messages.size(), 1);
        const QString shown = rig.dialogs.messages.first();
        QVERIFY2(shown.startsWith(QStringLiteral("\"Duroraz - Biostar2\" must be executed as Administrator !")),
                 qPrintable(shown));
        // the file and the line at fault, as duroraz-admin settings names them
        int lines = 0;
        QVERIFY(f.open(QIODevice::ReadOnly));
        while (!f.atEnd()) {
            f.readLine();
            ++lines;
        }
        QVERIFY2(
            shown.contains(file + QStringLiteral(": line ") + QString::number(lines) + QStringLiteral(" cannot be read")),
            qPrintable(shown));
    }

    void loginFailureTextInHeaderTooltip()
    {
        DeskRig rig;
        rig.StoreConnection(rig.acs.port());
        auto w = rig.Start();
        TFAppConfig& c = *w->FAppConfig;
        QCOMPARE(c.LoginTag(), 0);
        const QString refused = c.L_acs_api_header->toolTip();
        QCOMPARE(refused, QStringLiteral("Invalid Login"));
        QCOMPARE(rig.acs.count(), size_t(1));
        QCOMPARE(rig.acs.last().path(), std::string("/api/login"));

        // Enter in the password field runs the same login; an unreachable server says so
        const int closedPort = ClosedPort();
        c.E_acs_api_port->setText(QString::number(closedPort));
        c.E_acs_password->setText(QStringLiteral("x"));
        QTest::keyClick(c.E_acs_password, Qt::Key_Return);
        QCOMPARE(c.LoginTag(), 0);
        QVERIFY(!c.L_acs_api_header->toolTip().isEmpty());
        QVERIFY(c.L_acs_api_header->toolTip() != refused);
        QVERIFY(rig.dialogs.messages.isEmpty()); // the header is the only report

        // the button inside the password field shows and hides what was typed
        QCOMPARE(c.E_acs_password->echoMode(), QLineEdit::Password);
        c.Btn_acs_password->click();
        QCOMPARE(c.E_acs_password->echoMode(), QLineEdit::Normal);
        c.Btn_acs_password->click();
        QCOMPARE(c.E_acs_password->echoMode(), QLineEdit::Password);
    }

    // The stored password is emptied from the field after the start-up login, and cannot be
    // brought back there: not by undo, not with the field showing plain text.
    void storedPasswordNotRecoverableFromTheField_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::newRow("login accepted") << true;
        QTest::newRow("login refused") << false;
    }

    void storedPasswordNotRecoverableFromTheField()
    {
        QFETCH(bool, accepted);
        DeskRig rig;
        rig.AcceptLogins(accepted);
        rig.StoreConnection(rig.acs.port(), QStringLiteral("Stored-Secret-9"));
        auto w = rig.Start();
        QLineEdit* field = w->FAppConfig->E_acs_password;
        QVERIFY(field->text().isEmpty());
        // Qt restricts undo while a field hides its text, so undo is tried in Normal mode, where
        // it would bring text back if there were any history.
        w->FAppConfig->Btn_acs_password->click(); // plain input
        QCOMPARE(field->echoMode(), QLineEdit::Normal);
        // QLineEdit drops its undo history on setText but not on clear, so the way the field is
        // emptied matters here.
        QVERIFY(!field->isUndoAvailable());
        field->undo();
        QVERIFY(field->text().isEmpty());
    }

    // A password typed for a login that succeeds is stored and leaves the field, so no one can
    // show it later from the configuration page; after a refusal it stays for another attempt.
    void typedPasswordAfterButtonLogin_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::newRow("login accepted") << true;
        QTest::newRow("login refused") << false;
    }

    void typedPasswordAfterButtonLogin()
    {
        QFETCH(bool, accepted);
        DeskRig rig;
        rig.StoreConnection(rig.acs.port());
        auto w = rig.Start();
        TFAppConfig& c = *w->FAppConfig;
        // Changed after Start, so the start-up login is refused in both rows and only the button's
        // login differs.
        rig.AcceptLogins(accepted);
        const QString typed = QStringLiteral("Typed-Secret-3");
        c.E_acs_password->setText(typed);
        c.btn_try_api_login->click();
        QCOMPARE(c.LoginTag(), accepted ? 1 : 0);
        if (accepted) {
            QVERIFY(c.E_acs_password->text().isEmpty());
            c.Btn_acs_password->click(); // plain input
            c.E_acs_password->undo();
            QVERIFY(c.E_acs_password->text().isEmpty());
            QCOMPARE(TCrypt::DecodePWDEx(Get("acs-password"), kTestSecurityString), typed);
        } else {
            QCOMPARE(c.E_acs_password->text(), typed);
        }
    }

    void bottomPanelOnEachPage()
    {
        DeskRig rig;
        rig.AcceptLogins(true);
        rig.StoreConnection(rig.acs.port());
        auto w = rig.Start();
        w->show();
        TFAppBottomPanel& p = *w->FAppBottomPanel;
        QCOMPARE(w->TC->currentWidget(), w->TI_visites);
        QVERIFY(PanelShown(*w));
        QVERIFY(!p.Btn_AccesAplicacio->isVisible());
        // the configuration image works from the visits page too
        QVERIFY(p.imgConfig->isVisible() && p.imgConfig->isEnabled());
        QCOMPARE(p.imgConfig->opacity(), 1.0);
        QCOMPARE(p.imgAplicacio->opacity(), 0.4);
        QCOMPARE(p.imgSettings->opacity(), 1.0);
        QVERIFY(!p.imgTest->isVisible());

        // to the settings page through its image
        QTest::mouseClick(p.imgSettings, Qt::LeftButton);
        QCOMPARE(w->TC->currentWidget(), w->TI_aplicacio);
        QCOMPARE(w->L_aplicacio_header->text(), QStringLiteral("VISITOR CONFIGURATION"));
        QCOMPARE(p.imgConfig->opacity(), 1.0);
        QCOMPARE(p.imgSettings->opacity(), 0.4);
        QCOMPARE(p.imgAplicacio->opacity(), 1.0);

        // back to the configuration page: the client-id section hides; the connection still
        // stands, so the bar stays and its button leads on without the password, as long as no
        // connection field is changed
        TFAppConfig& c = *w->FAppConfig;
        QTest::mouseClick(p.imgConfig, Qt::LeftButton);
        QCOMPARE(w->TC->currentWidget(), w->TI_config);
        QVERIFY(PanelShown(*w));
        QVERIFY(c.LBI_client_id->isHidden());
        QVERIFY(!c.LBI_acs_api->isHidden());
        QVERIFY(p.Btn_AccesAplicacio->isVisibleTo(&p));
        QVERIFY(!p.imgConfig->isVisibleTo(&p));
        QVERIFY(c.E_acs_password->text().isEmpty());
        QVERIFY(p.Btn_AccesAplicacio->isEnabled());
        const QString port = c.E_acs_api_port->text();
        c.E_acs_api_port->setText(QStringLiteral("1"));
        QVERIFY(!p.Btn_AccesAplicacio->isEnabled());
        c.E_acs_api_port->setText(port);
        QVERIFY(p.Btn_AccesAplicacio->isEnabled());
        QTest::mouseClick(p.Btn_AccesAplicacio, Qt::LeftButton);
        QCOMPARE(w->TC->currentWidget(), w->TI_aplicacio);
        QTest::mouseClick(p.imgConfig, Qt::LeftButton);
        QCOMPARE(w->TC->currentWidget(), w->TI_config);

        // an empty try with that connection logs in again with the stored password, and stores
        // nothing
        const QString storedPassword = Get("acs-password");
        const size_t logins = rig.acs.count();
        QTest::mouseClick(c.btn_try_api_login, Qt::LeftButton);
        QCOMPARE(rig.acs.count(), logins + 1);
        QVERIFY(rig.acs.last().body.find("\"secret\"") != std::string::npos);
        QVERIFY(PanelShown(*w));
        QVERIFY(c.L_acs_api_failure->isHidden());
        QCOMPARE(Get("acs-password"), storedPassword);

        // a refused login says why on the page, not only in the header's tooltip
        rig.AcceptLogins(false);
        c.E_acs_password->setText(QStringLiteral("wrong"));
        QTest::mouseClick(c.btn_try_api_login, Qt::LeftButton);
        QVERIFY(!PanelShown(*w));
        QVERIFY(c.L_acs_api_failure->isVisibleTo(w.get()));
        QCOMPARE(c.L_acs_api_failure->text(), QStringLiteral("The login failed: Invalid Login"));
        rig.AcceptLogins(true);
        // the refused try changed nothing stored: emptying the field and trying again gets back in
        c.E_acs_password->setText(QString());
        QTest::mouseClick(c.btn_try_api_login, Qt::LeftButton);
        QVERIFY(rig.acs.last().body.find("\"secret\"") != std::string::npos);
        QVERIFY(PanelShown(*w));
        QVERIFY(c.L_acs_api_failure->isHidden());
        QCOMPARE(Get("acs-password"), storedPassword);

        // a new successful login brings them back; the wide button leads to the settings page
        w->FAppConfig->E_acs_password->setText(QStringLiteral("secret"));
        QTest::mouseClick(w->FAppConfig->btn_try_api_login, Qt::LeftButton);
        QVERIFY(PanelShown(*w));
        QVERIFY(!w->FAppConfig->LBI_client_id->isHidden());
        QVERIFY(p.Btn_AccesAplicacio->isEnabled());
        QTest::mouseClick(p.Btn_AccesAplicacio, Qt::LeftButton);
        QCOMPARE(w->TC->currentWidget(), w->TI_aplicacio);

        // the visits image returns to the visits page and reloads
        const size_t before = rig.VisitRequests().size();
        QTest::mouseClick(p.imgAplicacio, Qt::LeftButton);
        QCOMPARE(w->TC->currentWidget(), w->TI_visites);
        QCOMPARE(rig.VisitRequests().size(), before + 1);
    }

    // Without stored sizes the first window shows the whole visit editor.
    void firstWindowShowsTheWholeEditor()
    {
        DeskRig rig(false);
        rig.AcceptLogins(true);
        rig.StoreConnection(rig.acs.port());
        TDM_apiVisitorDesk desk(*rig.visitor);
        TFMainCalls calls;
        FillVisitCalls(calls, desk);
        auto w = rig.Start(calls);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QCOMPARE(w->size(), QSize(TFMain::kDefaultWidth, TFMain::kDefaultHeight));
        QCOMPARE(w->TC->currentWidget(), w->TI_visites);
        const QRect inside = w->r_visita->contentsRect();
        int shown = 0;
        for (QWidget* child : w->r_visita->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->isHidden() || qobject_cast<QLabel*>(child))
                continue;
            ++shown;
            QVERIFY2(inside.contains(child->geometry()), qPrintable(child->objectName()));
        }
        QVERIFY(shown >= 12);
        w->close();
    }

    // With the desk's own calls the first load is sent ahead while the page is set up: once,
    // the visits of today with no last day, and not at all without a login.
    void firstLoadIsSentOnceAndOnlyAfterALogin()
    {
        for (const bool accepted : {true, false}) {
            DeskRig rig;
            rig.AcceptLogins(accepted);
            rig.StoreConnection(rig.acs.port());
            TDM_apiVisitorDesk desk(*rig.visitor);
            TFMainCalls calls;
            FillVisitCalls(calls, desk);
            auto w = rig.Start(calls);
            const auto requests = rig.VisitRequests();
            if (!accepted) {
                QCOMPARE(requests.size(), size_t(0));
                QCOMPARE(w->TC->currentWidget(), w->TI_config);
                continue;
            }
            QCOMPARE(requests.size(), size_t(1));
            const auto body = nlohmann::ordered_json::parse(requests.front().body);
            QVERIFY(QString::fromStdString(body.value("data_in", std::string()))
                        .startsWith(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
            QVERIFY(!body.contains("data_out"));
            QCOMPARE(w->TC->currentWidget(), w->TI_visites);
            // a reload asks again
            w->sb_refresh_visita->click();
            QCOMPARE(rig.VisitRequests().size(), size_t(2));
        }
    }

    // The visible clear button beside the last day does what "Empty" does, and only when there
    // is a day to empty.
    void periodEndClearButton()
    {
        DeskRig rig;
        rig.AcceptLogins(true);
        rig.StoreConnection(rig.acs.port());
        auto w = rig.Start();
        w->show();
        QCOMPARE(rig.VisitRequests().size(), size_t(1));
        QVERIFY(!w->Btn_periode_to_clear->isEnabled());
        QCOMPARE(w->Btn_periode_to_clear->accessibleName(), QStringLiteral("Empty the last day"));
        w->de_periode_to->SetDate(QDate::currentDate().addDays(1));
        QCOMPARE(rig.VisitRequests().size(), size_t(2));
        QVERIFY(w->Btn_periode_to_clear->isEnabled());
        QTest::mouseClick(w->Btn_periode_to_clear, Qt::LeftButton);
        QVERIFY(w->de_periode_to->IsEmpty());
        QCOMPARE(rig.VisitRequests().size(), size_t(3));
        QVERIFY(!nlohmann::ordered_json::parse(rig.VisitRequests().back().body).contains("data_out"));
        QVERIFY(!w->Btn_periode_to_clear->isEnabled());

        // Tab goes from date to date along the bar, one press each
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->de_periode_to->SetDate(QDate::currentDate().addDays(1));
        w->de_periode_from->setFocus(Qt::TabFocusReason);
        QStringList reached{QApplication::focusWidget()->objectName()};
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(reached, (QStringList{"de_periode_from", "de_periode_to", "Btn_periode_to_clear", "Btn_Add"}));
    }

    // The expected count runs through the whole test: 1 for the start-up, 2 for the new start
    // date, 3 for the end date, 4 for emptying it, 5 for the refresh button, 6 for the fixed date
    // and 7 for the typed one. A step added in between shifts the later numbers.
    void periodChangesAndEmptyItem()
    {
        DeskRig rig;
        rig.AcceptLogins(true);
        rig.StoreConnection(rig.acs.port());
        auto w = rig.Start();
        QCOMPARE(rig.VisitRequests().size(), size_t(1)); // the start-up's own dates reload nothing more
        QVERIFY(w->de_periode_to->IsEmpty());
        QCOMPARE(w->de_periode_from->date(), QDate::currentDate());

        // Emitted by hand: the menu decides whether to show its item when it is about to open, and
        // this runs that decision without a popup on the screen.
        emit w->PUpMenu_de_periode_to->aboutToShow();
        QVERIFY(!w->PUpMenu_de_peridoe_MenuItem->isVisible());
        QCOMPARE(w->PUpMenu_de_peridoe_MenuItem->text(), QStringLiteral("Empty"));

        const QDate from = QDate::currentDate().addDays(-3);
        w->de_periode_from->setDate(from);
        QCOMPARE(rig.VisitRequests().size(), size_t(2));
        w->de_periode_to->SetDate(QDate::currentDate().addDays(2));
        QCOMPARE(rig.VisitRequests().size(), size_t(3));
        auto body = nlohmann::ordered_json::parse(rig.VisitRequests().back().body);
        QVERIFY(body.contains("data_out"));

        emit w->PUpMenu_de_periode_to->aboutToShow();
        QVERIFY(w->PUpMenu_de_peridoe_MenuItem->isVisible());
        w->PUpMenu_de_peridoe_MenuItem->trigger();
        QVERIFY(w->de_periode_to->IsEmpty());
        QCOMPARE(rig.VisitRequests().size(), size_t(4));
        body = nlohmann::ordered_json::parse(rig.VisitRequests().back().body);
        QVERIFY(!body.contains("data_out"));
        QVERIFY(QString::fromStdString(body.value("data_in", std::string()))
                    .startsWith(from.toString(QStringLiteral("yyyy-MM-dd"))));

        // the refresh button reloads too
        QTest::mouseClick(w->sb_refresh_visita, Qt::LeftButton);
        QCOMPARE(rig.VisitRequests().size(), size_t(5));

        // a date typed by hand reloads once, when confirmed, not at every digit
        w->show();
        w->TC->setCurrentWidget(w->TI_visites);
        // A fixed date, so that the day typed next is certain to be a change: 17 becomes 1, and
        // day 1 exists in each month.
        w->de_periode_from->setDate(QDate(2026, 3, 17));
        QCOMPARE(rig.VisitRequests().size(), size_t(6));
        w->de_periode_from->setFocus();
        w->de_periode_from->setSelectedSection(QDateTimeEdit::DaySection);
        QTest::keyClicks(w->de_periode_from, QStringLiteral("01"));
        // The two digits alone send nothing. Reloading at each digit would ask for the visits of
        // dates the user never meant.
        QCOMPARE(rig.VisitRequests().size(), size_t(6));
        QTest::keyClick(w->de_periode_from, Qt::Key_Return);
        QCOMPARE(rig.VisitRequests().size(), size_t(7));
        QCOMPARE(w->de_periode_from->date().day(), 1);
    }

    // A right-click on the end date: nothing opens while it is empty (an empty popup would leave a
    // zero-size window that the X11 platform never shows again), the "Empty" menu once it holds a date.
    void rightClickOnTheEndDate()
    {
        DeskRig rig;
        rig.AcceptLogins(true);
        rig.StoreConnection(rig.acs.port());
        auto w = rig.Start();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto rightClick = [&] {
            // A real right-click lands on the line edit inside the date field, so the event is
            // sent there; sending it to the date field itself would skip part of the path.
            QWidget* target = w->de_periode_to->findChild<QLineEdit*>();
            QVERIFY(target);
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), target->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(target, &event);
        };
        rightClick();
        QVERIFY(!w->PUpMenu_de_periode_to->isVisible());

        w->de_periode_to->SetDate(QDate::currentDate().addDays(1));
        const size_t before = rig.VisitRequests().size();
        rightClick();
        QVERIFY(w->PUpMenu_de_periode_to->isVisible());
        QVERIFY(w->PUpMenu_de_peridoe_MenuItem->isVisible());
        // Triggering the action from code does not close the popup as a click would, so it is
        // hidden by hand afterwards.
        w->PUpMenu_de_peridoe_MenuItem->trigger();
        w->PUpMenu_de_periode_to->hide();
        QVERIFY(w->de_periode_to->IsEmpty());
        QCOMPARE(rig.VisitRequests().size(), before + 1);
    }

    void visitReloadFailureAndBusyCursor()
    {
        DeskRig rig;
        rig.AcceptLogins(true);
        rig.StoreConnection(rig.acs.port());
        // The HTTP status is 200 and the failure is only in the body, so the desk must look at
        // "result" and not just at the status.
        rig.visits.setDefault(Reply(200, R"({"result":false,"status":"ERROR","message":"no such client"})"));
        auto w = rig.Start();
        QCOMPARE(rig.dialogs.messages.size(), 1);
        QVERIFY(rig.dialogs.messages.first().startsWith(QStringLiteral("AccesVisitor --> ERROR: ")));
        QVERIFY(rig.dialogs.messages.first().contains(QStringLiteral("no such client")));
        // The busy cursor must be removed on the failing path too, or the whole application would
        // keep it.
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);

        // the reload runs under a busy cursor
        bool busy = false;
        TFMainCalls calls;
        // Takes the place of the visits load and looks at the cursor from inside it, the one
        // moment when the busy cursor can be seen; after Start returns it is gone.
        calls.Visites_Get = [&](TFMain&) {
            busy = QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
        };
        auto w2 = rig.Start(calls);
        QVERIFY(busy);
    }

    // The shown window paints before the start-up sends its first request; until the start-up's
    // remote steps end, its pages take no input and it shows the busy cursor.
    void windowPaintsBeforeTheFirstRequest_data()
    {
        QTest::addColumn<TFMain::Pages>("pages");
        QTest::newRow("pages made with the window") << TFMain::Pages::WithTheWindow;
        QTest::newRow("pages made after the first paint (the desk)") << TFMain::Pages::AfterFirstPaint;
    }

    void windowPaintsBeforeTheFirstRequest()
    {
        QFETCH(TFMain::Pages, pages);
        DeskRig rig;
        rig.AcceptLogins(true);
        rig.StoreConnection(rig.acs.port());
        std::atomic<bool> painted{false};
        std::atomic<int> beforePaint{0};
        auto watch = [&](CaptureServer& server, CannedReply reply) {
            server.setHandler([&, reply](const CapturedRequest&) {
                if (!painted)
                    ++beforePaint;
                return reply;
            });
        };
        watch(rig.app, Reply(200, R"({"result":true,"rows":[{"actualitzacio":""}]})"));
        watch(rig.acs, Reply(200, kAccepted, {{"bs-session-id", "sess-1234"}}));
        bool pagesEnabled = true;
        Qt::CursorShape cursor = Qt::ArrowCursor;
        TFMainCalls calls;
        calls.Visites_Get = [&](TFMain& w) {
            pagesEnabled = w.TC->isEnabled();
            cursor = w.cursor().shape();
        };

        auto w = rig.Start(calls, false, pages);
        QCOMPARE(w->PagesMade(), pages == TFMain::Pages::WithTheWindow);
        PaintWatch paintWatch(painted);
        w->installEventFilter(&paintWatch);
        bool ended = false;
        std::exception_ptr failure;
        w->StartAfterFirstPaint([&](std::exception_ptr f) {
            ended = true;
            failure = f;
        });
        w->show();
        QCOMPARE(rig.app.count() + rig.acs.count(), size_t(0));
        QCOMPARE(w->windowTitle(), QStringLiteral("Duroraz - Biostar2 (V.2.2.1)"));
        QCOMPARE(w->size(), QSize(TFMain::kDefaultWidth, TFMain::kDefaultHeight));
        QVERIFY(!w->TC->isEnabled());
        QVERIFY(w->StartupPending());

        QTRY_VERIFY(ended);
        QVERIFY(!failure);
        QVERIFY(painted);
        QCOMPARE(beforePaint.load(), 0);
        QCOMPARE(rig.app.count(), size_t(1)); // the update check, then the login
        QVERIFY(rig.acs.count() >= 1);
        QVERIFY(!pagesEnabled);
        QCOMPARE(cursor, Qt::WaitCursor);
        // the start-up ended: the visits page, open to input, with the usual cursor
        QVERIFY(!w->StartupPending());
        QCOMPARE(w->TC->currentWidget(), w->TI_visites);
        QVERIFY(w->TC->isEnabled());
        QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(PanelShown(*w));
        QVERIFY(w->PagesMade());
    }

    // Pages made after the first paint are the pages made with the window: the same controls with
    // the same names under the same parents, the same Tab order through the window, the bottom bar
    // last, and the same drawing of each page.
    void pagesMadeLaterAreThePagesMadeWithTheWindow()
    {
        IsolatedSettings settings;
        const auto tree = [](TFMain& w) {
            QStringList t;
            for (QObject* o : w.findChildren<QObject*>())
                t << QStringLiteral("%1 %2 in %3")
                         .arg(QLatin1String(o->metaObject()->className()), o->objectName(),
                              o->parent() ? o->parent()->objectName() : QString());
            return t;
        };
        const auto tabOrder = [](TFMain& w) {
            QStringList t;
            for (QWidget* f = w.nextInFocusChain(); f != &w; f = f->nextInFocusChain())
                if (f->focusPolicy() != Qt::NoFocus)
                    t << f->objectName() + QLatin1Char('/') + QLatin1String(f->metaObject()->className());
            return t;
        };
        const auto drawn = [](TFMain& w, QWidget* page) {
            w.TC->setCurrentWidget(page);
            return w.grab().toImage();
        };
        TFMain now(TFMainModules{}, {}, TFMain::Pages::WithTheWindow);
        TFMain later(TFMainModules{}, {}, TFMain::Pages::AfterFirstPaint);
        QVERIFY(now.PagesMade());
        QVERIFY(!later.PagesMade());
        QVERIFY(later.sg_visites == nullptr && later.L_aplicacio_header == nullptr);
        later.MakePages();
        later.MakePages(); // once
        QCOMPARE(tree(later), tree(now));
        const QStringList order = tabOrder(now);
        QCOMPARE(tabOrder(later), order);
        // Tab goes through the configuration page, the settings page, the visits page, then the bar
        const auto sections = [](TFMain& w) {
            QList<int> t;
            const QList<QWidget*> parts{w.TI_config, w.TI_aplicacio, w.TI_visites, w.FAppBottomPanel};
            for (QWidget* f = w.nextInFocusChain(); f != &w; f = f->nextInFocusChain())
                if (f->focusPolicy() != Qt::NoFocus)
                    for (int i = 0; i < parts.size(); ++i)
                        if (parts[i]->isAncestorOf(f))
                            t << i;
            return t;
        };
        for (TFMain* w : {&now, &later}) {
            const QList<int> s = sections(*w);
            QVERIFY(std::is_sorted(s.begin(), s.end()));
            for (int i : {0, 2, 3}) // (the settings page's list takes no focus)
                QVERIFY2(s.contains(i), qPrintable(QString::number(i)));
        }
        for (const char* page : {"TI_aplicacio", "TI_visites", "TI_config"}) {
            QWidget* a = now.findChild<QWidget*>(QLatin1String(page));
            QWidget* b = later.findChild<QWidget*>(QLatin1String(page));
            QVERIFY2(drawn(now, a) == drawn(later, b), page);
        }
    }

    // The update check's query goes out beside the login: the application service here answers
    // only once the login has reached the access-control server (or after a bounded wait, which a
    // start-up waiting for the check before its login would spend). What the receptionist sees
    // keeps its order: the check's failure or its dialog, with the configuration page as it was
    // before the login, then the login's outcome and the visits.
    void updateCheckBesideTheLogin()
    {
        struct Case {
            const char* name;
            CannedReply reply;
            bool offersVersion;
            long timeoutMs;
        };
        CannedReply hanging = Reply(200, R"({"result":true,"rows":[{"actualitzacio":""}]})");
        hanging.delayMs = 3000;
        const Case cases[] = {
            {"refused", Reply(500, R"({"error":"down"})"), false, 20000},
            {"no answer before the time-out", hanging, false, 500},
            {"a newer version", Reply(200, R"({"result":true,"rows":[{"actualitzacio":"Get it"}]})"), true, 20000},
        };
        for (const Case& c : cases) {
            DeskRig rig;
            rig.keepAlive =
                std::make_unique<TDM_apiDravonKeepAlive>(rig.dep.appService, HttpOptions{QString(), 5000, c.timeoutMs});
            if (c.offersVersion)
                Set("version", QStringLiteral("V.2.3.0"));
            rig.AcceptLogins(true);
            rig.StoreConnection(rig.acs.port());
            std::atomic<bool> loginArrivedFirst{false};
            rig.app.setHandler([&rig, &loginArrivedFirst, reply = c.reply](const CapturedRequest&) {
                for (int i = 0; i < 1000 && rig.acs.count() == 0; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                loginArrivedFirst = rig.acs.count() > 0;
                return reply;
            });

            auto w = rig.Start({}, false);
            QStringList seen; // what the page showed when the check's outcome was shown
            const auto note = [&] {
                seen << QStringLiteral("tag %1, panel %2, visits %3")
                            .arg(w->FAppConfig->LoginTag())
                            .arg(PanelShown(*w) ? "shown" : "hidden")
                            .arg(rig.VisitRequests().size());
            };
            rig.dialogs.onMessage = [&](const QString&) { note(); };
            rig.dialogs.dialogScript = [&](QDialog& dlg) {
                note();
                return dlg.result(); // closed without "Yes"
            };
            w->CompleteStartup();

            QVERIFY2(loginArrivedFirst, c.name);
            QCOMPARE(seen, QStringList{QStringLiteral("tag 0, panel hidden, visits 0")});
            if (c.offersVersion) {
                QVERIFY2(rig.dialogs.messages.isEmpty(), qPrintable(rig.dialogs.messages.join(QLatin1Char('\n'))));
                QCOMPARE(rig.dialogs.dialogs.size(), 1);
            } else {
                QCOMPARE(rig.dialogs.messages.size(), 1);
                QVERIFY2(rig.dialogs.messages.front().startsWith(
                             QStringLiteral("Update check failed: ERROR POST-> apiDravonKeepAlive.ultima_versio:")),
                         qPrintable(rig.dialogs.messages.front()));
                QVERIFY(rig.dialogs.dialogs.isEmpty());
            }
            // then the login's outcome and the visits, as without the check
            QVERIFY(!w->TerminateRequested());
            QCOMPARE(w->FAppConfig->LoginTag(), 1);
            QVERIFY(PanelShown(*w));
            QCOMPARE(w->TC->currentWidget(), w->TI_visites);
            QCOMPARE(rig.VisitRequests().size(), size_t(1));
            QCOMPARE(rig.app.count(), size_t(1));
        }
    }

    // "Yes" in the new-version dialog ends the start-up before the visits: the program ends.
    void yesInTheUpdateCheckStopsTheStartup()
    {
        DeskRig rig(false);
        // Newer than the running V.2.2.1, so together with the text in actualitzacio the check has
        // a new version to offer.
        Set("version", QStringLiteral("V.2.3.0"));
        rig.app.setDefault(
            Reply(200, "{\"result\":true,\"rows\":[{\"actualitzacio\":\"New: [https://dl.example.com/x]\"}]}"));
        rig.AcceptLogins(true);
        rig.StoreConnection(rig.acs.port());
        // Stands in for the user. The new-version dialog is the one dialog expected here, which
        // the cast relies on; the click sets the dialog's result, and returning it tells the desk
        // that the answer was "Yes".
        rig.dialogs.dialogScript = [](QDialog& dlg) {
            static_cast<TFNewVersion&>(dlg).btnOk->click();
            return dlg.result();
        };
        bool ended = false;
        auto w = rig.Start({}, false);
        // ended becomes true only when there was no exception: stopping for an update is a normal
        // end of the start-up, not a failure.
        w->StartAfterFirstPaint([&](std::exception_ptr f) { ended = !f; });
        w->show();
        QTRY_VERIFY(ended);
        QVERIFY(w->TerminateRequested());
        QVERIFY(rig.VisitRequests().empty());
        QVERIFY(!w->TC->isEnabled());               // nothing for the receptionist to press before the program ends
        QCoreApplication::removePostedEvents(qApp); // the queued quit is not for this test run
    }

    void failedUserGroupLoadStillSwitches()
    {
        DeskRig rig;
        rig.AcceptLogins(true);
        rig.StoreConnection(rig.acs.port());
        int cleaned = 0;
        TFMainCalls calls;
        // The widget is made inside LB_aplicacio, and the window keeps it as LBI_UserGroups, the
        // single entry of that list.
        calls.UserGroups_Create = [](TFMain& m) {
            return static_cast<QWidget*>(new QLabel(QStringLiteral("groups"), m.LB_aplicacio));
        };
        calls.UserGroups_Clean = [&](TFMain&) { ++cleaned; };
        // Fails as a server error would. VisualitzaAplicacio must catch it, show it once after its
        // own prefix and still change the page, so a failed group list does not lock the user out
        // of the settings.
        calls.UserGroups_Upload = [](TFMain&) { RaiseError(QStringLiteral("HTTPProtocolError:500")); };
        auto w = rig.Start(calls);
        QVERIFY(w->LBI_UserGroups != nullptr);
        QCOMPARE(w->LB_aplicacio->count(), 1);
        w->VisualitzaAplicacio();
        QCOMPARE(cleaned, 1);
        QCOMPARE(rig.dialogs.messages, QStringList{QStringLiteral("ERROR getUserGroupsList:HTTPProtocolError:500")});
        QCOMPARE(w->TC->currentWidget(), w->TI_aplicacio);
    }

    void clientIdConfirmedWithEnter()
    {
        DeskRig rig;
        rig.AcceptLogins(true);
        rig.StoreConnection(rig.acs.port());
        auto w = rig.Start();
        w->FAppConfig->E_client_id->setText(QStringLiteral("SITE-0042"));
        QTest::keyClick(w->FAppConfig->E_client_id, Qt::Key_Return);
        QCOMPARE(TDM_Comuns::ReadClientId(), QStringLiteral("SITE-0042"));
        QVERIFY(rig.comuns.id_license.isEmpty()); // read at start only: takes effect at the next start
        // ...except for a desk that had none, which lists nothing without one: the visits page
        // takes the stored one at once, and a later change again waits for the next start.
        w->VisualitzaVisitor();
        QCOMPARE(rig.comuns.id_license, QStringLiteral("SITE-0042"));
        TDM_Comuns::WriteClientId(QStringLiteral("SITE-0043"));
        w->VisualitzaVisitor();
        QCOMPARE(rig.comuns.id_license, QStringLiteral("SITE-0042"));
    }
};

QTEST_MAIN(DeskStartupTest)
#include "DeskStartupTest.moc"
