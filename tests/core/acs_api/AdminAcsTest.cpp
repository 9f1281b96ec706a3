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
// The same string is written to the deployment file as pwd-security-string and used to encode the
// stored password. The two must stay equal, or the command could not get kPassword back for the
// login.
const QString kSecurity = QStringLiteral("QWERTYUIOPASDFGHJKLZ");
// The clear text behind the stored password. The tests expect it in the login request's body and
// nowhere in the printed output or errors that they check.
const QString kPassword = QStringLiteral("Pa55:word");

} // namespace

// Joins three things: a deployment file and stored connection values that point at a local capture
// server, a handler that plays the access-control server, and Run(), which calls the command
// in-process. A test changes the flags or bodies below, runs the command, then checks its exit
// code, its two texts and the requests the server recorded.
class AdminAcsTest : public TempConfig {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, since the lines below already use userDir() and the
        // settings store.
        TempConfig::SetUp();
        const QString folder = userDir() + QStringLiteral("/duroraz");
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile ini(folder + QStringLiteral("/deployment.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // There is no [acs] section here, so the stored values are the one source of a server
        // address. The text ends with a newline, so a test can append a further section that
        // starts on its own line.
        ini.write("[visit-service]\nurl = https://visits.example\nuser = u\npassword = p\n"
                  "[app-service]\nurl = https://app.example\nuser = u\npassword = p\n"
                  "[security]\npwd-security-string = " +
                  kSecurity.toUtf8() + "\n");
        // Closing writes out what the file object still buffers, so the command reads the full
        // text.
        ini.close();

        Store(QStringLiteral("acs-api-protocol"), QStringLiteral("http"));
        Store(QStringLiteral("acs-api-ip"), QStringLiteral("127.0.0.1"));
        // The port comes from the running capture server, so it has to be stored anew for each
        // test.
        Store(QStringLiteral("acs-api-port"), QString::number(server.port()));
        Store(QStringLiteral("acs-api-ta-port"), QStringLiteral("3000"));
        Store(QStringLiteral("acs-userid"), QStringLiteral("admin"));
        // The password is stored encoded, as the command expects to find it. The login test sees
        // the clear text in the request, which proves that it was decoded with the key from the
        // deployment file.
        Store(QStringLiteral("acs-password"), TCrypt::EncodePWDEx(kPassword, kSecurity, 0, 5));

        // The handler captures the fixture itself, not copies of its fields, so a flag or body
        // that a test changes between two runs takes effect on the next request.
        server.setHandler([this](const CapturedRequest& req) { return Answer(req); });
    }

    static void Store(const QString& name, const QString& value) { TAPIRegistry::SetString(kFolder, name, value); }

    // Picks the reply by path. Login and logout are handled before refuseLists is looked at, so a
    // test can refuse the list request alone and still see the session opened and closed around
    // it.
    CannedReply Answer(const CapturedRequest& req)
    {
        const std::string path = req.path();
        if (path == "/api/login") {
            // The refusal is given twice, as HTTP status 401 and as a non-zero code in the body.
            // The message is the part the failure test looks for in the error text.
            if (refuseLogin)
                return Reply(R"({"Response":{"code":"20","message":"Login failed"}})", 401);
            CannedReply r = Reply(R"({"Response":{"code":"0"},"version":{"dbBiostarVersion":"2.9.4"}})");
            // The session id travels in a reply header, not in the body. The login test expects
            // the same S9 back on the logout request.
            r.headers = {{"bs-session-id", "S9"}};
            return r;
        }
        if (path == "/api/logout")
            return Reply(kOk);
        if (refuseLists)
            return Reply(R"({"Response":{"code":"401","message":"Login required"}})", 401);
        // An empty string means that no reply was set, so a test cannot use groupsBody to send an
        // empty body; the usual two groups are sent instead.
        if (path == "/api/user_groups" && !groupsBody.empty())
            return Reply(groupsBody);
        if (path == "/api/user_groups")
            return Reply(R"({"Response":{"code":"0"},"UserGroupCollection":{"rows":[{"id":"1","name":"All Users","depth":0},
                {"id":"1002","name":"Visit cards","depth":1,"parent_id":{"id":"1","name":"All Users"}}]}})");
        // Any other path gets the users reply, which serves both the search and the listing by
        // group. A wrong path would be answered too, so the tests compare Paths() to prove which
        // request was sent. Here "disabled" and "total" are texts; other tests send them as a
        // Boolean and as a number.
        const char* users = R"({"Response":{"code":"0"},"UserCollection":{"total":"1","rows":[{"user_id":"4001",
            "name":"Visit-Card-4001","disabled":"true","start_datetime":"2001-01-01T00:00:00.00Z",
            "expiry_datetime":"2030-12-31T23:59:00.00Z","user_group_id":{"id":"1002","name":"Visit cards"}}]}})";
        return Reply(usersBody.empty() ? std::string(users) : usersBody);
    }

    // Each run starts with empty texts, so a check cannot match what an earlier run printed. The
    // server's record is not cleared here: a test that checks the requests of a second run calls
    // server.clear() first.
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

    // Uses the request's full target, so a query string is part of the comparison, as in "GET
    // /api/users?limit=0&group_id=1002".
    std::vector<std::string> Paths() const
    {
        std::vector<std::string> paths;
        for (const CapturedRequest& r : server.requests())
            paths.push_back(r.method + " " + r.target);
        return paths;
    }

    CaptureServer server;
    QString out, err;
    // Makes the login itself fail, so that no session is opened.
    bool refuseLogin = false;
    // Refuses the list requests while login and logout still succeed, to show what happens to a
    // session that is already open.
    bool refuseLists = false;
    std::string usersBody;  // the users reply in place of the usual one
    std::string groupsBody; // the groups reply in place of the usual one
};

TEST_F(AdminAcsTest, LoginShowsTheServerVersionAndLogsOut)
{
    ASSERT_EQ(Run({QStringLiteral("login")}), 0) << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("2.9.4")));
    EXPECT_TRUE(out.contains(QStringLiteral("http://127.0.0.1:%1/api/").arg(server.port())));
    // The output names the server and its version, but must not show the decoded password.
    EXPECT_FALSE(out.contains(kPassword));
    EXPECT_EQ(Paths(), (std::vector<std::string>{"POST /api/login", "POST /api/logout"}));
    const auto all = server.requests();
    EXPECT_EQ(Canon(all[0].body), Canon(R"({"User":{"login_id":"admin","password":"Pa55:word"}})"));
    // Paths() above has established that the second request is the logout, so index 1 is in range
    // and is the right one.
    EXPECT_EQ(all[1].header("bs-session-id"), "S9");
}

TEST_F(AdminAcsTest, AnOlderStoredAddressIsMigratedAsTheDeskDoes)
{
    // With the address and port gone, the server can be found through the single acs-api-url value
    // alone. SetUp's other values stay in place.
    TAPIRegistry::DelValue(kFolder, QStringLiteral("acs-api-ip"));
    TAPIRegistry::DelValue(kFolder, QStringLiteral("acs-api-port"));
    Store(QStringLiteral("acs-api-url"), QStringLiteral("http://127.0.0.1:%1/api/").arg(server.port()));
    ASSERT_EQ(Run({QStringLiteral("login")}), 0) << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("http://127.0.0.1:%1/api/").arg(server.port())));
    // The port was deleted above, so finding it here proves that the command split the old address
    // and wrote the parts back to the store, not just used them for this run.
    EXPECT_EQ(TAPIRegistry::GetString(kFolder, QStringLiteral("acs-api-port")), QString::number(server.port()));
}

// With no address stored, the deployment's [acs] url is the server, as on the desk; with neither,
// the message names the settings file, not a registry path.
TEST_F(AdminAcsTest, WithoutAStoredAddressTheSiteServerIsUsed)
{
    // All three parts of the address go, and this test stores no acs-api-url, so there is nothing
    // to use or to migrate from the store.
    TAPIRegistry::DelValue(kFolder, QStringLiteral("acs-api-ip"));
    TAPIRegistry::DelValue(kFolder, QStringLiteral("acs-api-port"));
    TAPIRegistry::DelValue(kFolder, QStringLiteral("acs-api-protocol"));
    const QString ini = userDir() + QStringLiteral("/duroraz/deployment.ini");
    QFile file(ini);
    // Append mode keeps the sections SetUp wrote; the command still needs the security string from
    // them to decode the password.
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(QStringLiteral("[acs]\nurl = http://127.0.0.1:%1\n").arg(server.port()).toUtf8());
    file.close();
    ASSERT_EQ(Run({QStringLiteral("login")}), 0) << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("http://127.0.0.1:%1/api/").arg(server.port())));

    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    // Cuts the file back to the text before the appended section, so the second run differs from
    // the first in the missing [acs] url alone.
    text.truncate(text.indexOf("[acs]"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    // This failure also shows that the first run did not store the site's address: had it done so,
    // acs-api-ip would not be empty now.
    EXPECT_EQ(Run({QStringLiteral("login")}), 1);
    EXPECT_EQ(err, QStringLiteral("No access-control server is stored: \"acs-api-ip\" is empty in %1 (folder "
                                  "Acs_Duroraz) and the deployment settings give no [acs] url\n")
                       .arg(storeFile()));
}

TEST_F(AdminAcsTest, GroupsAndUsersArePrintedAsTables)
{
    ASSERT_EQ(Run({QStringLiteral("groups")}), 0) << err.toStdString();
    const QStringList lines = out.split(QLatin1Char('\n'));
    // Guards the indexing below, since the checks reach up to lines[3].
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("ID")));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("DEPTH")));
    EXPECT_TRUE(lines[3].contains(QStringLiteral("Visit cards")));
    // A parent is printed as its id, a space and its name, taken from the nested "parent_id"
    // object.
    EXPECT_TRUE(lines[3].contains(QStringLiteral("1 All Users")));
    EXPECT_EQ(Paths(), (std::vector<std::string>{"POST /api/login", "GET /api/user_groups", "POST /api/logout"}));

    // Drops the requests of the groups run, so that Paths() lists the next run alone.
    server.clear();
    ASSERT_EQ(Run({QStringLiteral("users"), QStringLiteral("--search"), QStringLiteral("Visit")}), 0) << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Visit-Card-4001")));
    // The reply has "23:59:00.00Z" and the table "23:59:00.000Z": the time is printed with three
    // decimals, not copied through as text.
    EXPECT_TRUE(out.contains(QStringLiteral("2030-12-31T23:59:00.000Z")));
    EXPECT_TRUE(out.contains(QStringLiteral("1002 Visit cards")));
    EXPECT_EQ(Paths(), (std::vector<std::string>{"POST /api/login", "POST /api/v2/users/search", "POST /api/logout"}));
    // Request 1 is the search, between the login at 0 and the logout at 2.
    EXPECT_EQ(Json::parse(server.requests()[1].body)["search_text"], "Visit");

    server.clear();
    ASSERT_EQ(Run({QStringLiteral("users"), QStringLiteral("--group"), QStringLiteral("1002")}), 0) << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("4001")));
    // Listing by group is a different request from the search: a GET with the group's id in the
    // query instead of a POST with a JSON body.
    EXPECT_EQ(Paths(),
              (std::vector<std::string>{"POST /api/login", "GET /api/users?limit=0&group_id=1002", "POST /api/logout"}));
}

TEST_F(AdminAcsTest, FailuresPrintTheErrorAndExitWithOne)
{
    refuseLogin = true;
    EXPECT_EQ(Run({QStringLiteral("login")}), 1);
    // The error opens with the command's own words and also carries the server's message, so both
    // parts are checked.
    EXPECT_TRUE(err.startsWith(QStringLiteral("Invalid Login"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Login failed")));
    EXPECT_FALSE(err.contains(kPassword));

    refuseLogin = false;
    // Login works again from here on, so the next two runs fail with a session open and have to
    // close it.
    refuseLists = true;
    server.clear();
    EXPECT_EQ(Run({QStringLiteral("groups")}), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("Login required"))) << err.toStdString();
    EXPECT_EQ(Paths().back(), "POST /api/logout"); // the session is closed all the same

    server.clear();
    EXPECT_EQ(Run({QStringLiteral("users"), QStringLiteral("--group"), QStringLiteral("5")}), 1);
    EXPECT_EQ(Paths().back(), "POST /api/logout");

    // An empty address counts as none, even though the protocol and port are still stored. The run
    // fails before anything is sent, which the request count of 0 confirms.
    Store(QStringLiteral("acs-api-ip"), QString());
    server.clear();
    EXPECT_EQ(Run({QStringLiteral("login")}), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("acs-api-ip")));
    EXPECT_EQ(server.count(), 0u);
}

// Every list is read by one rule: "rows" absent or "" is the empty page only when "total" is "0" or
// absent; anything else that is not a list of objects is an error naming the member.
TEST_F(AdminAcsTest, RowsThatAreNoListOfRecordsAreErrors)
{
    struct List {
        QStringList args;
        const char* collection;
        // Points at the fixture field that Answer() reads for this list, so one loop can feed both
        // the groups reply and the users reply.
        std::string* body;
        const char* counted; // the last line's word on success
    };
    const QStringList search{QStringLiteral("users"), QStringLiteral("--search"), QStringLiteral("V")};
    const QStringList group{QStringLiteral("users"), QStringLiteral("--group"), QStringLiteral("1002")};
    const List lists[] = {
        {{QStringLiteral("groups")}, "UserGroupCollection", &groupsBody, "group(s)"},
        {search, "UserCollection", &usersBody, "user(s)"},
        {group, "UserCollection", &usersBody, "user(s)"},
    };
    struct Page {
        const char* members; // inside the collection
        const char* error;   // empty: the empty page
    };
    // An error text that starts with "." is joined to the collection's name before the comparison:
    // for the groups, rows of 7 must give UserGroupCollection.rows" is not a list: 7. The row
    // errors are compared as they stand and count from 1, so a bad second element is "Row 2". The
    // good row before it has both "id" and "user_id", which makes it valid for groups and users
    // alike.
    const Page pages[] = {
        {R"("total":"1","rows":{"id":"4001"})", R"(.rows" is not a list: {"id":"4001"})"},
        {R"("total":"1","rows":null)", R"(.rows" is not a list: null)"},
        {R"("total":"1","rows":"none")", R"(.rows" is not a list: "none")"},
        {R"("total":"1","rows":7)", R"(.rows" is not a list: 7)"},
        {R"("total":"1","rows":true)", R"(.rows" is not a list: true)"},
        {R"("total":"1")", R"(.rows" is missing while ")"},
        {R"("total":2)", R"(.rows" is missing while ")"},
        {R"("total":"1","rows":"")", R"(.rows" is "" while ")"},
        {R"("total":"1","rows":[{"id":"4001","user_id":"4001"},"4002"])", R"(Row 2 of the server's ")"},
        {R"("total":"1","rows":[[]])", R"(Row 1 of the server's ")"},
        {R"("total":"1","rows":[null])", R"(Row 1 of the server's ")"},
        {R"("total":"0","rows":"")", ""},
        {R"("total":0)", ""},
    };
    for (const List& list : lists) {
        for (const Page& page : pages) {
            SCOPED_TRACE(list.args.join(QLatin1Char(' ')).toStdString() + " " + page.members);
            *list.body = std::string(R"({"Response":{"code":"0"},")") + list.collection + R"(":{)" + page.members + "}}";
            server.clear();
            if (*page.error) {
                EXPECT_EQ(Run(list.args), 1) << out.toStdString();
                const QString error = QString::fromUtf8(page.error);
                EXPECT_TRUE(
                    err.contains(error.startsWith(QLatin1Char('.')) ? QString::fromUtf8(list.collection) + error : error))
                    << err.toStdString();
                EXPECT_TRUE(err.contains(QString::fromUtf8(list.collection))) << err.toStdString();
                // The closing count must be absent, so a refused page cannot be taken for a
                // finished list.
                EXPECT_FALSE(out.contains(QString::fromUtf8(list.counted))) << out.toStdString();
            } else {
                EXPECT_EQ(Run(list.args), 0) << err.toStdString();
                // The newline before the 0 ties the match to a whole line; without it "10 user(s)"
                // would pass as well.
                EXPECT_TRUE(out.endsWith(QStringLiteral("\n0 ") + QString::fromUtf8(list.counted) + QLatin1Char('\n')))
                    << out.toStdString();
            }
            // Checked for both outcomes: a page that cannot be read must not leave the session
            // open.
            EXPECT_EQ(Paths().back(), "POST /api/logout");
        }
        // Back to empty, so Answer() sends its usual reply again.
        list.body->clear();
    }
    // Without "total" the search's and the groups' absent or "" rows are the empty page too.
    for (const char* members : {R"("rows":"")", ""}) {
        SCOPED_TRACE(members);
        // With empty members the collection is just {}, so both "total" and "rows" are absent.
        groupsBody = std::string(R"({"Response":{"code":"0"},"UserGroupCollection":{)") + members + "}}";
        EXPECT_EQ(Run({QStringLiteral("groups")}), 0) << err.toStdString();
        EXPECT_TRUE(out.endsWith(QStringLiteral("\n0 group(s)\n")));
        usersBody = std::string(R"({"Response":{"code":"0"},"UserCollection":{)") + members + "}}";
        EXPECT_EQ(Run(search), 0) << err.toStdString();
        EXPECT_TRUE(out.endsWith(QStringLiteral("\n0 user(s)\n")));
    }
}

// A printed member of the wrong type is an error naming the row and the member, not a table
// cell holding a JSON fragment.
TEST_F(AdminAcsTest, MembersOfTheWrongTypeAreErrors)
{
    // Each entry pairs one row with a part of the expected error. Some entries include the "Row 1"
    // prefix and others just the member's part. A member of a nested object is named by its path,
    // as in "user_group_id.id".
    const std::pair<const char*, const char*> users[] = {
        {R"({"user_id":[1],"name":"A"})",
         R"(Row 1 of the server's "UserCollection.rows": "user_id" is not a text or a whole number: [1])"},
        {R"({"user_id":1.5})", R"("user_id" is not a text or a whole number: 1.5)"},
        {R"({"name":"A"})", R"(Row 1 of the server's "UserCollection.rows" has no "user_id")"},
        {R"({"user_id":"1","name":{"first":"A"}})", R"("name" is not a text: {"first":"A"})"},
        {R"({"user_id":"1","disabled":"maybe"})", R"("disabled" is not true or false: "maybe")"},
        {R"({"user_id":"1","disabled":1})", R"("disabled" is not true or false: 1)"},
        {R"({"user_id":"1","start_datetime":20300101})", R"("start_datetime" is not a text: 20300101)"},
        {R"({"user_id":"1","user_group_id":"1002"})", R"("user_group_id" is not an object: "1002")"},
        {R"({"user_id":"1","user_group_id":{"id":null}})", R"("user_group_id.id" is not a text or a whole number: null)"},
        {R"({"user_id":"1","user_group_id":{"id":"7","name":["x"]}})", R"("user_group_id.name" is not a text: ["x"])"},
    };
    // Both ways of listing users must apply the same checks, so every row goes through the search
    // and the group listing.
    for (const QStringList& args :
         {QStringList{QStringLiteral("users"), QStringLiteral("--search"), QStringLiteral("V")},
          QStringList{QStringLiteral("users"), QStringLiteral("--group"), QStringLiteral("1002")}}) {
        for (const auto& [row, error] : users) {
            SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString() + " " + row);
            usersBody = std::string(R"({"Response":{"code":"0"},"UserCollection":{"total":"1","rows":[)") + row + "]}}";
            EXPECT_EQ(Run(args), 1) << out.toStdString();
            EXPECT_TRUE(err.contains(QString::fromUtf8(error))) << err.toStdString();
            // The bad row must stop the command before it prints the closing count.
            EXPECT_FALSE(out.contains(QStringLiteral("user(s)")));
        }
    }
    // The types the server gives pass: a whole-number id, a Boolean flag.
    usersBody = R"({"Response":{"code":"0"},"UserCollection":{"total":"1","rows":[{"user_id":4002,"disabled":false}]}})";
    // The row has no name, dates or group, so these members may be missing, while a missing
    // "user_id" is an error above.
    EXPECT_EQ(Run({QStringLiteral("users"), QStringLiteral("--search"), QStringLiteral("V")}), 0) << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("4002")));

    // The groups follow the same rules for ids and names. For "depth" the expected text is that of
    // a failed integer conversion, which quotes the value [1].
    const std::pair<const char*, const char*> groups[] = {
        {R"({"id":{"n":1},"name":"G"})",
         R"(Row 1 of the server's "UserGroupCollection.rows": "id" is not a text or a whole number: {"n":1})"},
        {R"({"name":"G"})", R"(has no "id")"},
        {R"({"id":"1","name":5})", R"("name" is not a text: 5)"},
        {R"({"id":"1","name":"G","depth":[1]})", "'[1]' is not a valid integer value"},
        {R"({"id":"2","name":"G","depth":1,"parent_id":{"id":"1","name":false}})",
         R"("parent_id.name" is not a text: false)"},
    };
    for (const auto& [row, error] : groups) {
        SCOPED_TRACE(row);
        groupsBody = std::string(R"({"Response":{"code":"0"},"UserGroupCollection":{"total":"1","rows":[)") + row + "]}}";
        EXPECT_EQ(Run({QStringLiteral("groups")}), 1) << out.toStdString();
        EXPECT_TRUE(err.contains(QString::fromUtf8(error))) << err.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("group(s)")));
    }
}

// Exit code 2 marks a command line that cannot be carried out, as opposed to 1 for a failed run.
// The cases are no command at all, users without a filter, a group that is not a number, an
// unknown option and an unknown command.
TEST_F(AdminAcsTest, UsageErrorsExitWithTwo)
{
    for (const QStringList& args : {QStringList{}, QStringList{QStringLiteral("users")},
                                    QStringList{QStringLiteral("users"), QStringLiteral("--group"), QStringLiteral("abc")},
                                    QStringList{QStringLiteral("users"), QStringLiteral("--name"), QStringLiteral("x")},
                                    QStringList{QStringLiteral("logout")}}) {
        EXPECT_EQ(Run(args), 2) << args.join(QLatin1Char(' ')).toStdString();
    }
    // The record is not cleared between the runs, so this one check covers them all: the arguments
    // are refused before any login.
    EXPECT_EQ(server.count(), 0u);
}
