// duroraz-admin acs: logs in with the stored connection, prints the server's answer as a table,
// logs out, and reports any failure with exit code 1.

#include "AcsTestSupport.h"
#include "TempConfig.h"
#include "admin/AdminCommands.h"
#include "config/Crypt.h"
#include "platform/APIRegistry.h"

#include <QDir>
#include <QFile>

namespace {

const QString kFolder = QStringLiteral("Acs_Duroraz");
const QString kSecurity = QStringLiteral("QWERTYUIOPASDFGHJKLZ");
const QString kPassword = QStringLiteral("Pa55:word");

} // namespace

class AdminAcsTest : public TempConfig {
protected:
    void SetUp() override
    {
        TempConfig::SetUp();
        const QString folder = userDir() + QStringLiteral("/duroraz");
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile ini(folder + QStringLiteral("/deployment.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[visit-service]\nurl = https://visits.example\nuser = u\npassword = p\n"
                  "[app-service]\nurl = https://app.example\nuser = u\npassword = p\n"
                  "[security]\npwd-security-string = " +
                  kSecurity.toUtf8() + "\n");
        ini.close();

        Store(QStringLiteral("acs-api-protocol"), QStringLiteral("http"));
        Store(QStringLiteral("acs-api-ip"), QStringLiteral("127.0.0.1"));
        Store(QStringLiteral("acs-api-port"), QString::number(server.port()));
        Store(QStringLiteral("acs-api-ta-port"), QStringLiteral("3000"));
        Store(QStringLiteral("acs-userid"), QStringLiteral("admin"));
        Store(QStringLiteral("acs-password"), TCrypt::EncodePWDEx(kPassword, kSecurity, 0, 5));

        server.setHandler([this](const CapturedRequest& req) { return Answer(req); });
    }

    static void Store(const QString& name, const QString& value) { TAPIRegistry::SetString(kFolder, name, value); }

    CannedReply Answer(const CapturedRequest& req)
    {
        const std::string path = req.path();
        if (path == "/api/login") {
            if (refuseLogin)
                return Reply(R"({"Response":{"code":"20","message":"Login failed"}})", 401);
            CannedReply r = Reply(R"({"Response":{"code":"0"},"version":{"dbBiostarVersion":"2.9.4"}})");
            r.headers = {{"bs-session-id", "S9"}};
            return r;
        }
        if (path == "/api/logout")
            return Reply(kOk);
        if (refuseLists)
            return Reply(R"({"Response":{"code":"401","message":"Login required"}})", 401);
        if (path == "/api/user_groups")
            return Reply(R"({"Response":{"code":"0"},"UserGroupCollection":{"rows":[{"id":"1","name":"All Users","depth":0},
                {"id":"1002","name":"Visit cards","depth":1,"parent_id":{"id":"1","name":"All Users"}}]}})");
        const char* users = R"({"Response":{"code":"0"},"UserCollection":{"total":"1","rows":[{"user_id":"4001",
            "name":"Visit-Card-4001","disabled":"true","start_datetime":"2001-01-01T00:00:00.00Z",
            "expiry_datetime":"2030-12-31T23:59:00.00Z","user_group_id":{"id":"1002","name":"Visit cards"}}]}})";
        return Reply(usersBody.empty() ? std::string(users) : usersBody);
    }

    int Run(const QStringList& args)
    {
        out.clear();
        err.clear();
        QTextStream o(&out);
        QTextStream e(&err);
        const int rc = AdminAcs(args, AdminIo{o, e});
        o.flush();
        e.flush();
        return rc;
    }

    std::vector<std::string> Paths() const
    {
        std::vector<std::string> paths;
        for (const CapturedRequest& r : server.requests())
            paths.push_back(r.method + " " + r.target);
        return paths;
    }

    CaptureServer server;
    QString out, err;
    bool refuseLogin = false;
    bool refuseLists = false;
    std::string usersBody; // the users reply in place of the usual one
};

TEST_F(AdminAcsTest, LoginShowsTheServerVersionAndLogsOut)
{
    ASSERT_EQ(Run({QStringLiteral("login")}), 0) << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("2.9.4")));
    EXPECT_TRUE(out.contains(QStringLiteral("http://127.0.0.1:%1/api/").arg(server.port())));
    EXPECT_FALSE(out.contains(kPassword));
    EXPECT_EQ(Paths(), (std::vector<std::string>{"POST /api/login", "POST /api/logout"}));
    const auto all = server.requests();
    EXPECT_EQ(Canon(all[0].body), Canon(R"({"User":{"login_id":"admin","password":"Pa55:word"}})"));
    EXPECT_EQ(all[1].header("bs-session-id"), "S9");
}

TEST_F(AdminAcsTest, AnOlderStoredAddressIsMigratedAsTheDeskDoes)
{
    TAPIRegistry::DelValue(kFolder, QStringLiteral("acs-api-ip"));
    TAPIRegistry::DelValue(kFolder, QStringLiteral("acs-api-port"));
    Store(QStringLiteral("acs-api-url"), QStringLiteral("http://127.0.0.1:%1/api/").arg(server.port()));
    ASSERT_EQ(Run({QStringLiteral("login")}), 0) << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("http://127.0.0.1:%1/api/").arg(server.port())));
    EXPECT_EQ(TAPIRegistry::GetString(kFolder, QStringLiteral("acs-api-port")), QString::number(server.port()));
}

// With no address stored, the deployment's [acs] url is the server, as on the desk; with neither,
// the message names the settings file, not a registry path.
TEST_F(AdminAcsTest, WithoutAStoredAddressTheSiteServerIsUsed)
{
    TAPIRegistry::DelValue(kFolder, QStringLiteral("acs-api-ip"));
    TAPIRegistry::DelValue(kFolder, QStringLiteral("acs-api-port"));
    TAPIRegistry::DelValue(kFolder, QStringLiteral("acs-api-protocol"));
    const QString ini = userDir() + QStringLiteral("/duroraz/deployment.ini");
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(QStringLiteral("[acs]\nurl = http://127.0.0.1:%1\n").arg(server.port()).toUtf8());
    file.close();
    ASSERT_EQ(Run({QStringLiteral("login")}), 0) << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("http://127.0.0.1:%1/api/").arg(server.port())));

    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    text.truncate(text.indexOf("[acs]"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    EXPECT_EQ(Run({QStringLiteral("login")}), 1);
    EXPECT_EQ(err, QStringLiteral("No access-control server is stored: \"acs-api-ip\" is empty in %1 (folder "
                                  "Acs_Duroraz) and the deployment settings give no [acs] url\n")
                       .arg(storeFile()));
}

TEST_F(AdminAcsTest, GroupsAndUsersArePrintedAsTables)
{
    ASSERT_EQ(Run({QStringLiteral("groups")}), 0) << err.toStdString();
    const QStringList lines = out.split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("ID")));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("DEPTH")));
    EXPECT_TRUE(lines[3].contains(QStringLiteral("Visit cards")));
    EXPECT_TRUE(lines[3].contains(QStringLiteral("1 All Users")));
    EXPECT_EQ(Paths(), (std::vector<std::string>{"POST /api/login", "GET /api/user_groups", "POST /api/logout"}));

    server.clear();
    ASSERT_EQ(Run({QStringLiteral("users"), QStringLiteral("--search"), QStringLiteral("Visit")}), 0) << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Visit-Card-4001")));
    EXPECT_TRUE(out.contains(QStringLiteral("2030-12-31T23:59:00.000Z")));
    EXPECT_TRUE(out.contains(QStringLiteral("1002 Visit cards")));
    EXPECT_EQ(Paths(), (std::vector<std::string>{"POST /api/login", "POST /api/v2/users/search", "POST /api/logout"}));
    EXPECT_EQ(Json::parse(server.requests()[1].body)["search_text"], "Visit");

    server.clear();
    ASSERT_EQ(Run({QStringLiteral("users"), QStringLiteral("--group"), QStringLiteral("1002")}), 0) << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("4001")));
    EXPECT_EQ(Paths(),
              (std::vector<std::string>{"POST /api/login", "GET /api/users?limit=0&group_id=1002", "POST /api/logout"}));
}

TEST_F(AdminAcsTest, FailuresPrintTheErrorAndExitWithOne)
{
    refuseLogin = true;
    EXPECT_EQ(Run({QStringLiteral("login")}), 1);
    EXPECT_TRUE(err.startsWith(QStringLiteral("Invalid Login"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Login failed")));
    EXPECT_FALSE(err.contains(kPassword));

    refuseLogin = false;
    refuseLists = true;
    server.clear();
    EXPECT_EQ(Run({QStringLiteral("groups")}), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("Login required"))) << err.toStdString();
    EXPECT_EQ(Paths().back(), "POST /api/logout"); // the session is closed all the same

    server.clear();
    EXPECT_EQ(Run({QStringLiteral("users"), QStringLiteral("--group"), QStringLiteral("5")}), 1);
    EXPECT_EQ(Paths().back(), "POST /api/logout");

    Store(QStringLiteral("acs-api-ip"), QString());
    server.clear();
    EXPECT_EQ(Run({QStringLiteral("login")}), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("acs-api-ip")));
    EXPECT_EQ(server.count(), 0u);
}

TEST_F(AdminAcsTest, UserRowsThatAreNoListOfUsersAreErrors)
{
    const std::pair<const char*, const char*> bad[] = {
        {R"("rows":{"user_id":"4001"})", "is not a list"},
        {R"("rows":null)", "is not a list"},
        {R"("rows":"none")", "is not a list"},
        {R"("rows":[{"user_id":"4001"},"4002"])", "is not a user"},
        {R"("rows":[[]])", "is not a user"},
    };
    for (const QStringList& args :
         {QStringList{QStringLiteral("users"), QStringLiteral("--search"), QStringLiteral("V")},
          QStringList{QStringLiteral("users"), QStringLiteral("--group"), QStringLiteral("1002")}}) {
        for (const auto& [rows, error] : bad) {
            SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString() + " " + rows);
            usersBody = std::string(R"({"Response":{"code":"0"},"UserCollection":{"total":"1",)") + rows + "}}";
            server.clear();
            EXPECT_EQ(Run(args), 1) << out.toStdString();
            EXPECT_TRUE(err.contains(QString::fromUtf8(error))) << err.toStdString();
            EXPECT_FALSE(out.contains(QStringLiteral("user(s)")));
            EXPECT_EQ(Paths().back(), "POST /api/logout");
        }
        // "" is the server's empty page
        usersBody = R"({"Response":{"code":"0"},"UserCollection":{"total":"0","rows":""}})";
        EXPECT_EQ(Run(args), 0) << err.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("0 user(s)")));
    }
}

TEST_F(AdminAcsTest, UsageErrorsExitWithTwo)
{
    for (const QStringList& args : {QStringList{}, QStringList{QStringLiteral("users")},
                                    QStringList{QStringLiteral("users"), QStringLiteral("--group"), QStringLiteral("abc")},
                                    QStringList{QStringLiteral("users"), QStringLiteral("--name"), QStringLiteral("x")},
                                    QStringList{QStringLiteral("logout")}}) {
        EXPECT_EQ(Run(args), 2) << args.join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_EQ(server.count(), 0u);
}
