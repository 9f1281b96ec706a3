// duroraz-admin connection: the stored Biostar2 connection, with the password encoded by the
// deployment's security string, read back by the desk's own start-up.

#include "DeskTestSupport.h"

#include "admin/AdminCommands.h"
#include "app/Main.h"
#include "config/AppConfig.h"
#include "config/Crypt.h"
#include "platform/APIRegistry.h"
#include "platform/AppError.h"
#include "platform/AppIdentity.h"
#include "platform/Comuns.h"
#include "platform/ScriptedDialogs.h"
#include "services/apiDravonKeepAlive.h"
#include "services/apiVisitor.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

namespace {

// What one command left behind. rc is 0 for success, the command's own code when it refuses, and 1
// when it threw.
struct AdminRun {
    int rc = 0;
    QString out, err;
};

// Expects the group word "connection" as args[0] and drops it with mid(1), so AdminConnection sees
// "set" or "show" first. An exception ends here as text in err, which lets a test tell a thrown
// failure (1) from refused arguments (2).
AdminRun RunAdmin(const QStringList& args)
{
    AdminRun r;
    // Both streams write into r's own strings, so r is declared before them and outlives them.
    QTextStream out(&r.out), err(&r.err);
    // As duroraz-admin's dispatch does: the group word first, failures as exit code 1.
    try {
        r.rc = AdminConnection(args.mid(1), AdminIo{out, err});
    } catch (...) {
        // Has to run inside the handler, while the exception is still the current one.
        err << CurrentErrorText();
        r.rc = 1;
    }
    out.flush();
    err.flush();
    return r;
}

// A deployment file in the isolated configuration folder; the services are never called here.
void WriteDeployment(const QString& configHome, const QString& securityString)
{
    // QFile creates a file but not its folders, so the path comes first.
    QDir().mkpath(configHome + QStringLiteral("/duroraz"));
    QFile f(configHome + QStringLiteral("/duroraz/deployment.ini"));
    // In a helper, QVERIFY returns from the helper alone: after a failed open the calling test
    // carries on, already marked as failed.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("[visit-service]\nurl=https://127.0.0.1:9/v\nuser=admin\npassword=p\n"
                           "[app-service]\nurl=https://127.0.0.1:9\nuser=admin\npassword=p\n"
                           "[security]\npwd-security-string=%1\n")
                .arg(securityString)
                .toUtf8());
}

QString Folder() { return QStringLiteral("Acs_Duroraz"); }

} // namespace

// Each test makes its own IsolatedSettings and writes its own deployment file, so a connection
// stored by one test is not there for the next.
class AdminConnectionTest : public QObject {
    Q_OBJECT

private slots:
    void setStoresWhatTheDeskReads()
    {
        IsolatedSettings settings;
        WriteDeployment(settings.path(), kTestSecurityString);
        QTemporaryFile pw;
        QVERIFY(pw.open());
        // The two bytes c3 a9 are "é" in UTF-8. The inner space belongs to the password, the
        // closing line end does not.
        pw.write("s3cr\xc3\xa9t pass\n");
        // The command opens the file by its name, so the bytes must have left this object's buffer
        // before it runs.
        pw.flush();

        const AdminRun r = RunAdmin({QStringLiteral("connection"), QStringLiteral("set"), QStringLiteral("--protocol"),
                                     QStringLiteral("https"), QStringLiteral("--ip"), QStringLiteral("192.168.4.20"),
                                     QStringLiteral("--port"), QStringLiteral("8443"), QStringLiteral("--user"),
                                     QStringLiteral("frontdesk"), QStringLiteral("--password-file"), pw.fileName()});
        QCOMPARE(r.rc, 0);
        // This also rules out the key name "acs-password" in the output of "set", since it
        // contains "pass".
        QVERIFY(!r.out.contains(QStringLiteral("pass"))); // the password is never printed
        auto get = [](const char* n) { return TAPIRegistry::GetString(Folder(), QLatin1String(n)); };
        QCOMPARE(get("acs-api-protocol"), QStringLiteral("https"));
        QCOMPARE(get("acs-api-ip"), QStringLiteral("192.168.4.20"));
        QCOMPARE(get("acs-api-port"), QStringLiteral("8443"));
        // Put together from the options: protocol, "://", address, ":" and port, then "/api/".
        QCOMPARE(get("acs-api-url"), QStringLiteral("https://192.168.4.20:8443/api/"));
        // No option gives this port: 3002 is what "set" stores by itself, and the "/tna/" address
        // is built from it with the same protocol and address.
        QCOMPARE(get("acs-api-ta-port"), QStringLiteral("3002"));
        QCOMPARE(get("acs-api-ta-url"), QStringLiteral("https://192.168.4.20:3002/tna/"));
        QCOMPARE(get("acs-userid"), QStringLiteral("frontdesk"));
        const QString stored = get("acs-password");
        QVERIFY(!stored.contains(QStringLiteral("pass")));
        // The round trip shows that the file was read as UTF-8 and its line end dropped: the
        // decoded text has one character U+00E9 and stops at "pass".
        QCOMPARE(TCrypt::DecodePWDEx(stored, kTestSecurityString), QStringLiteral("s3cr\u00e9t pass"));

        const AdminRun show = RunAdmin({QStringLiteral("connection"), QStringLiteral("show")});
        QCOMPARE(show.rc, 0);
        QVERIFY(show.out.contains(QStringLiteral("acs-password=(stored)")));
        // The encoded form stays out of the output too, because the security string turns it back
        // into the password.
        QVERIFY(!show.out.contains(stored));
    }

    void refusesBadArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        // Ends with an option that lacks its value, so the list is itself the first bad case. The
        // other rows append "/dev/null" to complete it, which leaves one wrong item in each.
        // Values sit at the odd places: 1 protocol, 3 address, 5 port.
        const QStringList ok = {QStringLiteral("--protocol"), QStringLiteral("http"),   QStringLiteral("--ip"),
                                QStringLiteral("10.0.0.1"),   QStringLiteral("--port"), QStringLiteral("80"),
                                QStringLiteral("--user"),     QStringLiteral("u"),      QStringLiteral("--password-file")};
        QTest::newRow("missing password file value") << ok;
        QStringList badProtocol = ok;
        badProtocol[1] = QStringLiteral("ftp");
        QTest::newRow("protocol") << (badProtocol << QStringLiteral("/dev/null"));
        QStringList badPort = ok;
        // Starts with a valid number, so a parser that stops at the first odd character would take
        // it as 80.
        badPort[5] = QStringLiteral("80a");
        QTest::newRow("port") << (badPort << QStringLiteral("/dev/null"));
        QStringList badIp = ok;
        badIp[3] = QStringLiteral("http://10.0.0.1");
        QTest::newRow("address with a scheme") << (badIp << QStringLiteral("/dev/null"));
        QTest::newRow("unknown option") << (QStringList(ok) << QStringLiteral("/dev/null") << QStringLiteral("--verbose"));
    }

    void refusesBadArguments()
    {
        QFETCH(QStringList, args);
        IsolatedSettings settings;
        WriteDeployment(settings.path(), kTestSecurityString);
        const AdminRun r = RunAdmin(QStringList{QStringLiteral("connection"), QStringLiteral("set")} + args);
        // RunAdmin turns exceptions into 1, so a 2 can come only from AdminConnection's own return
        // value.
        QCOMPARE(r.rc, 2);
        QVERIFY(!r.err.isEmpty());
        QVERIFY(TAPIRegistry::GetString(Folder(), QStringLiteral("acs-api-ip")).isEmpty()); // nothing half-written
    }

    void deskLogsInWithTheStoredConnection()
    {
        IsolatedSettings settings;
        WriteDeployment(settings.path(), kTestSecurityString);
        CaptureServer acs;
        // A login that succeeds: code "0" in the body and the session id in a header.
        acs.setDefault(Reply(200, R"({"Response":{"code":"0","message":"Success"}})", {{"bs-session-id", "s-1"}}));
        QTemporaryFile pw;
        QVERIFY(pw.open());
        pw.write("door-pass\n");
        pw.flush();
        // The stored port is the capture server's, which is how the desk's start-up finds this
        // server later on.
        QCOMPARE(RunAdmin({QStringLiteral("connection"), QStringLiteral("set"), QStringLiteral("--protocol"),
                           QStringLiteral("http"), QStringLiteral("--ip"), QStringLiteral("127.0.0.1"),
                           QStringLiteral("--port"), QString::number(acs.port()), QStringLiteral("--user"),
                           QStringLiteral("admin"), QStringLiteral("--password-file"), pw.fileName()})
                     .rc,
                 0);

        CaptureServer services;
        services.setDefault(Reply(200, R"({"result":true,"rows":[{"actualitzacio":""}]})"));
        // The service addresses come from this object, not from the deployment.ini written above,
        // which names port 9.
        DeploymentSettings dep =
            TestDeployment(QString::fromStdString(services.baseUrl()), QString::fromStdString(services.baseUrl()));
        TAPIRegistry::SetString(Folder(), QStringLiteral("version"), QStringLiteral("V.2.2.1"));
        TScriptedDialogs dialogs;
        TScriptedDialogs::Scope scope(dialogs);
        TDM_Comuns comuns;
        TDM_apiDravonKeepAlive keepAlive(dep.appService, dep.httpOptions(QString()));
        TDM_apiVisitor visitor(dep.visitService, dep.httpOptions(QString()), comuns);
        // Holds addresses only. The modules are declared before the window, so the window is
        // destroyed first.
        TFMainModules m{&comuns, &keepAlive, &visitor, &dep};
        TFMain w(m);
        w.CompleteStartup(); // the remote steps, which the desk runs after the first paint
        QCOMPARE(w.TC->currentWidget(), w.TI_visites);
        // Must still be the login: a later request to this server would take its place as the last
        // one.
        const std::string body = acs.last().body;
        QVERIFY(body.find("\"login_id\":\"admin\"") != std::string::npos);
        QVERIFY(body.find("\"password\":\"door-pass\"") != std::string::npos);
        QVERIFY(dialogs.messages.isEmpty());
    }
};

// Supplies main() with a QApplication. The .moc file is included below because the Q_OBJECT class
// is defined in this source file.
QTEST_MAIN(AdminConnectionTest)
#include "AdminConnectionTest.moc"
