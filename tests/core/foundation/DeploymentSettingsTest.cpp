#include "FailureOf.h"
#include "TempConfig.h"

#include "config/Crypt.h"
#include "config/DeploymentSettings.h"
#include "platform/AppError.h"

#include <sys/stat.h>

namespace {

const QByteArray kComplete = "[visit-service]\n"
                             "url = https://visits.example/api/\n"
                             "user = desk\n"
                             "password = \" p=w;d \"\n"
                             "[app-service]\n"
                             "url = https://apps.example\n"
                             "user = app\n"
                             "password = secret\n";

} // namespace

class Deployment : public TempConfig {
protected:
    QString userFile() const { return userDir() + QStringLiteral("/duroraz/deployment.ini"); }
    QString systemFile() const { return systemDir() + QStringLiteral("/duroraz/deployment.ini"); }
};

TEST_F(Deployment, FileLocationsFollowTheConfigurationFolders)
{
    EXPECT_EQ(DeploymentSettings::UserFile(), userFile());
    EXPECT_EQ(DeploymentSettings::SystemFiles(), QStringList{systemFile()});
    // Every folder of XDG_CONFIG_DIRS in its order; relative and repeated entries are not searched.
    qputenv("XDG_CONFIG_DIRS", "/etc/xdg:relative/xdg::/opt/xdg/:/etc/xdg");
    EXPECT_EQ(DeploymentSettings::SystemFiles(),
              (QStringList{"/etc/xdg/duroraz/deployment.ini", "/opt/xdg/duroraz/deployment.ini"}));
    qputenv("XDG_CONFIG_DIRS", "");
    EXPECT_EQ(DeploymentSettings::SystemFiles(), QStringList{"/etc/xdg/duroraz/deployment.ini"});
}

// The XDG rule: the first folder of XDG_CONFIG_DIRS weighs most and all are searched; the
// per-user file weighs more than any. A value missing from all names every file read.
TEST_F(Deployment, MachineFilesAreSearchedInXdgOrder)
{
    const QString first = systemDir() + QStringLiteral("/first/duroraz/deployment.ini");
    const QString second = systemDir() + QStringLiteral("/second/duroraz/deployment.ini");
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(systemDir() + "/first:" + systemDir() + "/second"));

    // Only the second folder has a file: it is found.
    WriteAll(second, kComplete);
    DeploymentSettings d = DeploymentSettings::Load();
    EXPECT_EQ(d.visitService.baseUrl, "https://visits.example/api");
    EXPECT_EQ(d.sourceFile, second);
    EXPECT_EQ(d.filesRead, QStringList{second});

    // The first weighs more, key by key; the user's file more still.
    WriteAll(first, "[app-service]\nurl = https://first.example\n");
    d = DeploymentSettings::Load();
    EXPECT_EQ(d.appService.baseUrl, "https://first.example");
    EXPECT_EQ(d.appService.password, "secret");
    EXPECT_EQ(d.filesRead, (QStringList{userFile(), first, second})); // the security string made the user's file
    WriteAll(userFile(), ReadAll(userFile()) + "[app-service]\nurl = https://mine.example\n");
    EXPECT_EQ(DeploymentSettings::Load().appService.baseUrl, "https://mine.example");

    QByteArray noPassword = kComplete;
    noPassword.replace("password = secret\n", "");
    WriteAll(second, noPassword);
    EXPECT_EQ(FailureOf([] { DeploymentSettings::Load(); }),
              QStringLiteral("Deployment settings %1 over %2 over %3: the value [app-service] password is missing")
                  .arg(userFile(), first, second));

    // With no file at all, the message lists where it looked, the weightiest first.
    QFile::remove(userFile());
    QFile::remove(first);
    QFile::remove(second);
    EXPECT_EQ(
        FailureOf([] { DeploymentSettings::Load(); }),
        QStringLiteral("Deployment settings %1: the file is missing (also looked for %2, %3)")
            .arg(QDir::toNativeSeparators(userFile()), QDir::toNativeSeparators(first), QDir::toNativeSeparators(second)));
}

// [acs] url: the site's Biostar2 server as the defaults of a user who has stored none.
TEST_F(Deployment, TheSiteBiostar2ServerIsReadAsProtocolAddressAndPort)
{
    struct Case {
        const char* url;
        const char* protocol;
        const char* ip;
        const char* port;
    };
    const std::vector<Case> cases = {
        {"https://biostar.example:8443", "https", "biostar.example", "8443"},
        {"https://10.0.0.5", "https", "10.0.0.5", "443"},
        {"http://10.0.0.5/", "http", "10.0.0.5", "80"},
        {"HTTP://10.0.0.5:8080/api/", "http", "10.0.0.5", "8080"},
    };
    for (const Case& c : cases) {
        WriteAll(systemFile(), kComplete + "[acs]\nurl = " + c.url + "\n");
        const DeploymentSettings d = DeploymentSettings::Load();
        EXPECT_EQ(d.acsDefaults.protocol, c.protocol) << c.url;
        EXPECT_EQ(d.acsDefaults.ip, c.ip) << c.url;
        EXPECT_EQ(d.acsDefaults.port, c.port) << c.url;
    }
    WriteAll(systemFile(), kComplete);
    EXPECT_TRUE(DeploymentSettings::Load().acsDefaults.ip.isEmpty());
    for (const char* bad : {"biostar.example", "ftp://biostar.example", "https://u:pw@biostar.example",
                            "https://biostar.example/other", "https://biostar.example:99999"}) {
        WriteAll(systemFile(), kComplete + "[acs]\nurl = " + bad + "\n");
        EXPECT_EQ(FailureOf([] { DeploymentSettings::Load(); }),
                  QStringLiteral("Deployment settings %1: the value [acs] url is not the Biostar2 server's address as "
                                 "https://HOST:PORT")
                      .arg(systemFile()))
            << bad;
    }
}

TEST_F(Deployment, ReadsTheMachineFileWithThePerUserFileOverIt)
{
    WriteAll(systemFile(), kComplete + "[http]\nconnect-timeout-ms = 2500\ntotal-timeout-ms = 9000\n"
                                       "[security]\npwd-security-string = Q7a+kZ0m/Tr3xWb9\n");
    WriteAll(userFile(), "; this desk only\n[APP-SERVICE]\nURL = http://127.0.0.1:8081/\npassword=other\n"
                         "[http]\ntotal-timeout-ms = 0\n");
    const DeploymentSettings d = DeploymentSettings::Load();
    EXPECT_EQ(d.visitService.baseUrl, "https://visits.example/api");
    EXPECT_EQ(d.visitService.user, "desk");
    EXPECT_EQ(d.visitService.password, " p=w;d ");
    EXPECT_EQ(d.appService.baseUrl, "http://127.0.0.1:8081");
    EXPECT_EQ(d.appService.user, "app");
    EXPECT_EQ(d.appService.password, "other");
    EXPECT_EQ(d.connectTimeoutMs, 2500);
    EXPECT_EQ(d.totalTimeoutMs, 0);
    EXPECT_EQ(d.pwdSecurityString, "Q7a+kZ0m/Tr3xWb9");
    EXPECT_EQ(d.sourceFile, userFile());
    EXPECT_EQ(d.httpOptions(d.visitService.caFile).connectTimeoutMs, 2500);
}

TEST_F(Deployment, AMissingRequiredValueNamesTheFileAndTheValue)
{
    struct Case {
        QByteArray drop;
        const char* value;
    };
    const std::vector<Case> cases = {
        {"url = https://visits.example/api/\n", "[visit-service] url"},
        {"password = \" p=w;d \"\n", "[visit-service] password"},
        {"password = secret\n", "[app-service] password"},
    };
    for (const Case& c : cases) {
        QByteArray text = kComplete;
        text.replace(c.drop, "");
        WriteAll(userFile(), text);
        EXPECT_EQ(FailureOf([] { DeploymentSettings::Load(); }),
                  QStringLiteral("Deployment settings %1: the value %2 is missing").arg(userFile(), c.value));
    }
    // No file at all: the file is missing, named as the system writes its paths.
    QFile::remove(userFile());
    EXPECT_EQ(FailureOf([] { DeploymentSettings::Load(); }),
              QStringLiteral("Deployment settings %1: the file is missing (also looked for %2)")
                  .arg(QDir::toNativeSeparators(userFile()), QDir::toNativeSeparators(systemFile())));
    // An empty file is there: its first missing value is named.
    WriteAll(userFile(), "");
    EXPECT_EQ(FailureOf([] { DeploymentSettings::Load(); }),
              QStringLiteral("Deployment settings %1: the value [visit-service] url is missing").arg(userFile()));
    QFile::remove(userFile());
    // An empty value is missing too, and the message names the file that holds it.
    QByteArray empty = kComplete;
    empty.replace("password = secret\n", "password =\n");
    WriteAll(systemFile(), empty);
    EXPECT_EQ(FailureOf([] { DeploymentSettings::Load(); }),
              QStringLiteral("Deployment settings %1: the value [app-service] password is missing").arg(systemFile()));
}

TEST_F(Deployment, AServiceWithoutAUserNameUsesAdmin)
{
    QByteArray text = kComplete;
    text.replace("user = desk\n", "");
    text.replace("user = app\n", "user =\n");
    WriteAll(userFile(), text);
    const DeploymentSettings d = DeploymentSettings::Load();
    EXPECT_EQ(d.visitService.user, "admin");
    EXPECT_EQ(d.appService.user, "admin");
    EXPECT_EQ(d.visitService.password, " p=w;d ");
}

TEST_F(Deployment, BadValuesAreRefusedWithoutShowingThem)
{
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {"[http]\nconnect-timeout-ms = soon\n", "[http] connect-timeout-ms is not a whole number of milliseconds"},
        {"[security]\npwd-security-string = tooShort\n", "[security] pwd-security-string is not a valid security string"},
        {"[acs]\nca-file = /nonexistent/ca.pem\n", "[acs] ca-file names no file: /nonexistent/ca.pem"},
    };
    for (const auto& [extra, message] : cases) {
        WriteAll(userFile(), kComplete + extra);
        const QString error = FailureOf([] { DeploymentSettings::Load(); });
        EXPECT_TRUE(error.startsWith(QStringLiteral("Deployment settings %1: the value %2").arg(userFile(), message)))
            << error.toStdString();
        EXPECT_FALSE(error.contains("secret"));
    }
    QByteArray ftp = kComplete;
    ftp.replace("https://apps.example", "ftp://apps.example");
    WriteAll(userFile(), ftp);
    EXPECT_EQ(FailureOf([] { DeploymentSettings::Load(); }),
              QStringLiteral("Deployment settings %1: the value [app-service] url is not an http or https address")
                  .arg(userFile()));
    // Credentials inside the address are refused, and the refusal does not repeat them.
    for (const char* address :
         {"https://user:s3cr3t@apps.example", "https://s3cr3t@apps.example", "https://:s3cr3t@apps.example"}) {
        QByteArray text = kComplete;
        text.replace("https://apps.example", address);
        WriteAll(userFile(), text);
        const QString error = FailureOf([] { DeploymentSettings::Load(); });
        EXPECT_EQ(error,
                  QStringLiteral("Deployment settings %1: the value [app-service] url must not hold a user or password "
                                 "(give them as \"user\" and \"password\")")
                      .arg(userFile()))
            << address;
        EXPECT_FALSE(error.contains("s3cr3t"));
    }
    // Basic credentials never cross a network in the clear.
    const std::vector<std::pair<const char*, bool>> schemes = {
        {"http://apps.example", false},  {"http://10.0.0.5:8080", false}, {"http://127.0.0.1:8081", true},
        {"http://localhost:8081", true}, {"http://[::1]:8081", true},     {"http://127.evil.example", false},
        {"HTTPS://apps.example", true},
    };
    for (const auto& [address, accepted] : schemes) {
        QByteArray text = kComplete;
        text.replace("https://apps.example", address);
        WriteAll(userFile(), text);
        if (accepted)
            EXPECT_NO_THROW(DeploymentSettings::Load()) << address;
        else
            EXPECT_EQ(FailureOf([] { DeploymentSettings::Load(); }),
                      QStringLiteral("Deployment settings %1: the value [app-service] url must be an https address "
                                     "(plain http only to this computer)")
                          .arg(userFile()))
                << address;
    }
    WriteAll(userFile(), kComplete + "stray line\n");
    EXPECT_EQ(FailureOf([] { DeploymentSettings::Load(); }),
              QStringLiteral("Deployment settings %1: line 9 cannot be read").arg(userFile()));
}

TEST_F(Deployment, AMissingSecurityStringIsGeneratedOnceAndKeptPrivately)
{
    WriteAll(systemFile(), kComplete);
    const DeploymentSettings first = DeploymentSettings::Load();
    EXPECT_TRUE(TCrypt::IsValidSecurityString(first.pwdSecurityString));
    EXPECT_EQ(first.pwdSecurityString.size(), 16);
    // Kept in the per-user file, never in the machine-wide one.
    EXPECT_EQ(ReadAll(userFile()), "[security]\npwd-security-string = " + first.pwdSecurityString.toUtf8() + "\n");
    EXPECT_EQ(ReadAll(systemFile()), kComplete);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(userFile()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(DeploymentSettings::Load().pwdSecurityString, first.pwdSecurityString);
}

TEST_F(Deployment, TheGeneratedStringJoinsAnExistingPerUserFile)
{
    WriteAll(userFile(),
             "# desk 3\n[security]\n; generated below\n\n[visit-service]\nurl = https://v.example\nuser = u\npassword = p\n"
             "[app-service]\nurl = https://a.example\nuser = u\npassword = p\n");
    const DeploymentSettings d = DeploymentSettings::Load();
    const QByteArray text = ReadAll(userFile());
    EXPECT_TRUE(text.startsWith(
        "# desk 3\n[security]\n; generated below\npwd-security-string = " + d.pwdSecurityString.toUtf8() + "\n"))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith("[app-service]\nurl = https://a.example\nuser = u\npassword = p\n"));
    EXPECT_EQ(DeploymentSettings::Load().pwdSecurityString, d.pwdSecurityString);
    EXPECT_EQ(DeploymentSettings::Load().visitService.baseUrl, "https://v.example");
}
