#pragma once
// Shared pieces of the desk's widget tests: an isolated settings folder, deployment settings for
// loopback peers, and the access-control simulator started as a real process.

#include "CaptureServer.h"
#include "config/DeploymentSettings.h"

#include <QByteArray>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

// Points the per-user configuration folder (where the settings store lives) at a fresh
// temporary folder for the life of the object.
class IsolatedSettings {
public:
    IsolatedSettings()
    {
        m_hadOld = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        m_old = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
    }
    ~IsolatedSettings()
    {
        if (m_hadOld)
            qputenv("XDG_CONFIG_HOME", m_old);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
    bool m_hadOld = false;
};

// A canned reply with every member named, so the compiler sees no missing initialiser.
inline CannedReply Reply(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {})
{
    CannedReply r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}

inline const QString kTestSecurityString = QStringLiteral("Kq7ZbR2mXw9TcV4n");

inline DeploymentSettings TestDeployment(const QString& visitUrl, const QString& appUrl)
{
    DeploymentSettings d;
    d.visitService = {visitUrl, QStringLiteral("admin"), QStringLiteral("visit-secret"), QString()};
    d.appService = {appUrl, QStringLiteral("admin"), QStringLiteral("app-secret"), QString()};
    d.pwdSecurityString = kTestSecurityString;
    d.connectTimeoutMs = 1500;
    d.totalTimeoutMs = 5000;
    d.sourceFile = QStringLiteral("test");
    return d;
}

// biostar2-sim on a free loopback port, stopped when the object goes.
class SimProcess {
public:
    explicit SimProcess(const QString& password, const QStringList& extraArgs = {})
    {
        m_pwFile.setAutoRemove(true);
        m_pwFile.open();
        m_pwFile.write(password.toUtf8() + '\n');
        m_pwFile.flush();
        const QString exe = QStringLiteral(DURORAZ_BINARY_DIR "/servers/biostar2-sim/biostar2-sim");
        m_process.setProgram(exe);
        m_process.setArguments(QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                           QStringLiteral("0"), QStringLiteral("--password-file"), m_pwFile.fileName()} +
                               extraArgs);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return;
        const QRegularExpression re(QStringLiteral("listening on https?://([^:]+):(\\d+)"));
        QByteArray seen;
        for (int i = 0; i < 100 && m_port == 0; ++i) {
            m_process.waitForReadyRead(100);
            seen += m_process.readAllStandardOutput();
            const auto m = re.match(QString::fromUtf8(seen));
            if (m.hasMatch())
                m_port = m.captured(2).toInt();
        }
    }
    ~SimProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(2000);
            }
        }
    }
    int port() const { return m_port; }

private:
    QTemporaryFile m_pwFile;
    QProcess m_process;
    int m_port = 0;
};
