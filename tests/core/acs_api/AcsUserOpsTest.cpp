// User, group and device operations: requests as sent, list reading, putUser/addUser bodies,
// custom fields and the group-depth walk.

#include "AcsTestSupport.h"

#include <array>
#include <functional>
#include <map>

namespace {

// Qt::UTC keeps the moments independent of the time zone of the machine, so they can be compared
// with the "Z" texts in the request bodies.
QDateTime Utc(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// One row of a request table. The call takes the client and the response as parameters, so lambdas
// with and without captures fit the same std::function. The target is compared as raw text,
// percent escapes included, so a row states the exact encoding and not just an equivalent address.
struct RequestCase {
    const char* name;
    std::function<void(TDM_AcsAPI&, TResponse&)> call;
    const char* method;
    const char* target;
    const char* body; // canonical JSON; nullptr: no body
};

} // namespace

// Base of the tests that need a session. AcsPutUser derives from it and so starts logged in as
// well.
class AcsUserOps : public AcsFixture {
protected:
    // LogIn clears the captured login request, so a test that calls Only() straight away sees just
    // its own request.
    void SetUp() override { LogIn(); }
};

// ---- Requests as sent ----------------------------------------------------------------------------

TEST_F(AcsUserOps, EveryOperationSendsItsMethodAddressHeadersAndBody)
{
    server.setDefault(Reply(R"({"Response":{"code":"0"},"User":{"user_id":"1"},
                               "CustomFieldCollection":{"total":"0","rows":[]},
                               "UserCollection":{"total":"0","rows":[]}})"));
    TUsers users;
    T2UserGroups groups2;
    TUserGroups groups;
    TDevices devices;
    TDevice device;
    TUser user;
    QString id;
    const RequestCase cases[] = {
        {"search", [](auto& a, auto& out) { a.getUsers(out, QStringLiteral("Anna")); }, "POST", "/api/v2/users/search",
         R"({"limit":0,"search_text":"Anna","user_group_id":"1","order_by":"name:false"})"},
        {"search list, empty text", [&](auto& a, auto& out) { a.getUsersList(out, users, QString()); }, "POST",
         "/api/v2/users/search", R"({"limit":0,"search_text":"","user_group_id":"1","order_by":"name:false"})"},
        {"group", [](auto& a, auto& out) { a.getUsers(out, 1002, QString()); }, "GET", "/api/users?limit=0&group_id=1002",
         nullptr},
        {"group ordered", [&](auto& a, auto& out) { a.getUsersList(out, users, 7, QStringLiteral("name")); }, "GET",
         "/api/users?limit=0&group_id=7&order_by=name", nullptr},
        {"group ordered desc", [](auto& a, auto& out) { a.getUsers(out, 7, QStringLiteral("name:true")); }, "GET",
         "/api/users?limit=0&group_id=7&order_by=name:true", nullptr},
        {"params", [](auto& a, auto& out) { a.getUsersParams(out, QStringLiteral("limit=10&offset=20&group_id=3")); }, "GET",
         "/api/users?limit=10&offset=20&group_id=3", nullptr},
        {"params list", [&](auto& a, auto& out) { a.getUsersParamsList(out, users, QStringLiteral("limit=1")); }, "GET",
         "/api/users?limit=1", nullptr},
        {"user", [&](auto& a, auto& out) { a.getUser(out, user, QStringLiteral("42")); }, "GET", "/api/users/42", nullptr},
        {"user text", [](auto& a, auto&) { a.getUser(QStringLiteral("42")); }, "GET", "/api/users/42", nullptr},
        {"put one field",
         [](auto& a, auto& out) {
             a.putUser(out, QStringLiteral("42"), QStringLiteral("disabled"), QStringLiteral("true"));
         },
         "PUT", "/api/users/42", R"({"User":{"disabled":"true"}})"},
        {"put body",
         [](auto& a, auto& out) {
             a.putUser(out, QStringLiteral("42"), QStringLiteral(R"({"User":{"name":"Visit-Card-42"}})"));
         },
         "PUT", "/api/users/42", R"({"User":{"name":"Visit-Card-42"}})"},
        {"delete", [](auto& a, auto& out) { a.delUser(out, QStringLiteral("42")); }, "DELETE", "/api/users?id=42", nullptr},
        {"groups tree", [&](auto& a, auto& out) { a.Acs_getUserGroups(out, groups2); }, "GET", "/api/user_groups", nullptr},
        {"groups search", [&](auto& a, auto& out) { a.getUserGroups(out, groups); }, "POST", "/api/v2/user_groups/search",
         "{}"},
        {"add group", [](auto& a, auto& out) { a.addUserGroups(out, QStringLiteral("Visitors"), QStringLiteral("1")); },
         "POST", "/api/user_groups", R"({"UserGroup":{"parent_id":{"id":1},"name":"Visitors"}})"},
        {"devices", [](auto& a, auto& out) { a.getDevices(out, QString()); }, "GET", "/api/devices", nullptr},
        {"devices list", [&](auto& a, auto& out) { a.getDevicesList(out, devices); }, "GET", "/api/devices", nullptr},
        {"device config", [](auto& a, auto& out) { a.getDevices(out, QStringLiteral("541")); }, "GET",
         "/api/devices/541/config", nullptr},
        {"device", [&](auto& a, auto& out) { a.getDevice(out, device, QStringLiteral("541")); }, "GET",
         "/api/devices/541/config", nullptr},
        {"put device",
         [](auto& a, auto& out) {
             a.putDevice(out, QStringLiteral("541"), QStringLiteral(R"({"Device":{"name":"Gate"}})"));
         },
         "PUT", "/api/devices/541", R"({"Device":{"name":"Gate"}})"},
        {"custom field", [&](auto& a, auto&) { a.assignedCustomUserField(QStringLiteral("x"), id); }, "GET",
         "/api/setting/custom_fields", nullptr},
        {"custom names", [](auto& a, auto&) { a.getCustomUserFields_name_csv(); }, "GET", "/api/setting/custom_fields",
         nullptr},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear();
        c.call(api, r);
        const CapturedRequest req = Only();
        EXPECT_EQ(req.method, c.method);
        EXPECT_EQ(req.target, c.target);
        EXPECT_EQ(req.header("bs-session-id"), "S1");
        EXPECT_EQ(req.header("Accept"), "application/json, text/plain; q=0.9, text/html;q=0.8,");
        EXPECT_EQ(req.header("Accept-Charset"), "utf-8, *;q=0.8");
        if (c.body) {
            EXPECT_EQ(req.header("Content-Type"), "application/json");
            EXPECT_EQ(Canon(req.body), Canon(c.body));
        } else {
            EXPECT_TRUE(req.body.empty());
        }
    }
}

TEST_F(AcsUserOps, IdsCannotChangeWhichResourceARequestNames)
{
    server.setDefault(Reply(R"({"Response":{"code":"0"},"User":{}})"));
    TUser user;
    const RequestCase cases[] = {
        {"user path", [&](auto& a, auto& out) { a.getUser(out, user, QStringLiteral("7/../../devices?x=1#f")); }, "GET",
         "/api/users/7%2F%2E%2E%2F%2E%2E%2Fdevices%3Fx%3D1%23f", nullptr},
        {"dot dot", [](auto& a, auto&) { a.getUser(QStringLiteral("..")); }, "GET", "/api/users/%2E%2E", nullptr},
        {"put", [](auto& a, auto& out) { a.putUser(out, QStringLiteral("1 2"), QStringLiteral("{}")); }, "PUT",
         "/api/users/1%202", "{}"},
        {"device", [](auto& a, auto& out) { a.getDevices(out, QStringLiteral("5/../../users")); }, "GET",
         "/api/devices/5%2F%2E%2E%2F%2E%2E%2Fusers/config", nullptr},
        {"put device", [](auto& a, auto& out) { a.putDevice(out, QStringLiteral("5?a=b"), QStringLiteral("{}")); }, "PUT",
         "/api/devices/5%3Fa%3Db", "{}"},
        {"delete", [](auto& a, auto& out) { a.delUser(out, QStringLiteral("5&id=6")); }, "DELETE",
         "/api/users?id=5%26id%3D6", nullptr},
        {"order", [](auto& a, auto& out) { a.getUsers(out, 3, QStringLiteral("name&limit=9")); }, "GET",
         "/api/users?limit=0&group_id=3&order_by=name%26limit%3D9", nullptr},
        {"params kept", [](auto& a, auto& out) { a.getUsersParams(out, QStringLiteral("group_id=3&order_by=name:false")); },
         "GET", "/api/users?group_id=3&order_by=name:false", nullptr},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear();
        c.call(api, r);
        EXPECT_EQ(Only().target, c.target);
        EXPECT_EQ(Only().method, c.method);
    }
    TUser probe;
    probe.SetUserId(QStringLiteral("../1"));
    server.clear();
    api.putUser(r, probe, true, false, false, false, false, false, false, false, false);
    EXPECT_EQ(Only().target, "/api/users/%2E%2E%2F1");
}

TEST_F(AcsUserOps, CallerTextsKeepTheirSeparatorsAndGoOutEncoded)
{
    server.setDefault(Reply(R"({"Response":{"code":"0"},"UserCollection":{"total":"0","rows":[]}})"));
    TUsers users;
    const RequestCase cases[] = {
        {"several ids with +", [](auto& a, auto& out) { a.delUser(out, QStringLiteral("4001+4002")); }, "DELETE",
         "/api/users?id=4001+4002", nullptr},
        {"several ids with ,", [](auto& a, auto& out) { a.delUser(out, QStringLiteral("4001,4002")); }, "DELETE",
         "/api/users?id=4001,4002", nullptr},
        {"blank in a query",
         [](auto& a, auto& out) { a.getUsersParams(out, QStringLiteral("search_text=Anna Puig&limit=5")); }, "GET",
         "/api/users?search_text=Anna%20Puig&limit=5", nullptr},
        {"blank in a list query", [&](auto& a, auto& out) { a.getUsersParamsList(out, users, QStringLiteral("name=A B")); },
         "GET", "/api/users?name=A%20B", nullptr},
        {"escapes kept", [](auto& a, auto& out) { a.getUsersParams(out, QStringLiteral("name=A%20B&x=%C3%A9")); }, "GET",
         "/api/users?name=A%20B&x=%C3%A9", nullptr},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear();
        c.call(api, r);
        EXPECT_EQ(Only().target, c.target);
        EXPECT_EQ(Only().method, c.method);
    }
}

// An empty id would leave an address that names no single user or device. The client raises its
// error before anything is sent, so a caller gets an AppError here and not a response with ok set
// to false.
TEST_F(AcsUserOps, AnEmptyIdIsRefusedBeforeSending)
{
    server.setDefault(Reply(R"({"Response":{"code":"0"},"User":{}})"));
    // The record is left without an id on purpose: the "put user fields" row reads the id from it.
    // The refused getUser rows do not fill it, so it is still empty when that row runs.
    TUser user;
    TDevice device;
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"get user", [&] { api.getUser(r, user, QString()); }},
        {"get user text", [&] { api.getUser(QString()); }},
        {"put user fields", [&] { api.putUser(r, user, true, false, false, false, false, false, false, false, false); }},
        {"put user field", [&] { api.putUser(r, QString(), QStringLiteral("name"), QStringLiteral("x")); }},
        {"put user body", [&] { api.putUser(r, QString(), QStringLiteral("{}")); }},
        {"delete user", [&] { api.delUser(r, QString()); }},
        {"get device", [&] { api.getDevice(r, device, QString()); }},
        {"put device", [&] { api.putDevice(r, QString(), QStringLiteral("{}")); }},
    };
    for (const auto& [name, call] : cases) {
        SCOPED_TRACE(name);
        server.clear();
        // The text after << is evaluated only when the check fails, so the call normally runs
        // once. If nothing is raised, ErrorText reports that itself and returns an empty text,
        // which fails this check as well.
        EXPECT_TRUE(ErrorText(call).contains(QStringLiteral("id is empty"))) << ErrorText(call).toStdString();
        EXPECT_EQ(server.count(), 0u);
    }
}

// A DELETE without a body still has to state "Content-Length: 0"; a PUT with "{}" states 2, the
// number of bytes in the body.
TEST_F(AcsUserOps, RequestsWithoutABodySayItsLengthIsZero)
{
    server.setDefault(Reply(R"({"Response":{"code":"0"}})"));
    api.delUser(r, QStringLiteral("42"));
    EXPECT_EQ(Only().header("Content-Length"), "0");
    server.clear();
    api.putUser(r, QStringLiteral("42"), QStringLiteral("{}"));
    EXPECT_EQ(Only().header("Content-Length"), "2");
}

// ---- List operations -----------------------------------------------------------------------------

TEST_F(AcsUserOps, ListOperationsReturnAnEmptyObjectAndLeaveTheCollectionWhenNotOk)
{
    // The refusal carries rows and a device although its code is "1". Untouched collections
    // therefore prove that the client looked at the outcome first, and not merely that there was
    // nothing to read.
    const char* refusal = R"({"Response":{"code":"1","message":"no"},"UserCollection":{"total":"1","rows":[{"user_id":"9"}]},
                             "DeviceCollection":{"total":1,"rows":[{"id":"1"}]},"Device":{"id":"1"}})";
    TUsers users;
    // A record placed beforehand shows two things at once: a refused call appends nothing and does
    // not clear what the caller already had.
    users.user.emplace_back();
    users.user.back().SetUserId(QStringLiteral("kept"));
    TDevices devices;
    TDevice device;
    device.SetName(QStringLiteral("untouched"));
    const std::function<Json()> calls[] = {
        [&] { return api.getUsersList(r, users, QStringLiteral("a")); },
        [&] { return api.getUsersList(r, users, 3, QString()); },
        [&] { return api.getUsersParamsList(r, users, QStringLiteral("limit=1")); },
        [&] { return api.getDevicesList(r, devices); },
        [&] { return api.getDevice(r, device, QStringLiteral("1")); },
    };
    // A 401 with a readable "Response" is treated like a 200 with the same body: the call returns
    // normally, r.ok is false and the code is passed on. No AppError is raised, so callers must
    // look at r.ok.
    for (const int status : {200, 401}) {
        for (size_t i = 0; i < std::size(calls); ++i) {
            SCOPED_TRACE(std::to_string(status) + " call " + std::to_string(i));
            server.enqueue(Reply(refusal, status));
            // Without a fresh response, the code "1" left by the previous call could satisfy the
            // checks below even if this call never filled r.
            r = TResponse{};
            EXPECT_EQ(calls[i](), Json::object());
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.code, QStringLiteral("1"));
        }
    }
    // Ten calls have run by now, five for each status, and the collection still holds just the
    // record placed at the start.
    ASSERT_EQ(users.user.size(), 1u);
    EXPECT_EQ(users.user[0].UserId(), QStringLiteral("kept"));
    EXPECT_TRUE(devices.device.empty());
    EXPECT_EQ(device.Name(), QStringLiteral("untouched"));
}

// The search form goes through the rows themselves: the total says "0", yet both rows are loaded.
// The group and params forms behave differently and count by the total.
TEST_F(AcsUserOps, SearchListReadsEveryRowsMemberWithoutLookingAtTheTotal)
{
    server.enqueue(Reply(R"({"Response":{"code":"0"},"UserCollection":{"total":"0","rows":[
        {"user_id":"1","name":"Anna","photo":"P"},{"user_id":"2","name":"Bernat"}]}})"));
    TUsers users;
    users.user.emplace_back(); // the collection is appended to, never cleared
    const Json reply = api.getUsersList(r, users, QStringLiteral("a"));
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(reply.contains("UserCollection"));
    // One record was there before the call and two rows came in, so the new ones are at index 1
    // and 2.
    ASSERT_EQ(users.user.size(), 3u);
    EXPECT_EQ(users.user[1].Name(), QStringLiteral("Anna"));
    EXPECT_EQ(users.user[1].Photo(), QString()); // loaded without photo
    EXPECT_EQ(users.user[2].UserId(), QStringLiteral("2"));
}

// Both forms take the number of records from the total, so a total of 0 beside one row appends
// nothing, and an absent or non-numeric total is an error. They differ when "UserCollection"
// itself is absent: the group form fails, while the params form appends nothing and returns
// normally.
TEST_F(AcsUserOps, GroupAndParamsListsNeedTheirTotal)
{
    struct Case {
        const char* body;
        size_t group;  // users appended by the group form; npos: fails
        size_t params; // by the params form; npos: fails
    };
    // The largest size_t serves as the mark for a failure, since no collection here can reach that
    // size; 0 cannot be used because it is a valid result.
    constexpr size_t fails = size_t(-1);
    const Case cases[] = {
        {R"({"Response":{"code":"0"},"UserCollection":{"total":"2","rows":[{"user_id":"1"},{"user_id":"2"}]}})", 2, 2},
        {R"({"Response":{"code":"0"},"UserCollection":{"total":0,"rows":[{"user_id":"1"}]}})", 0, 0},
        {R"({"Response":{"code":"0"},"UserCollection":{"rows":[{"user_id":"1"}]}})", fails, fails},
        {R"({"Response":{"code":"0"},"UserCollection":{"total":"two","rows":[]}})", fails, fails},
        {R"({"Response":{"code":"0"}})", fails, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        for (int form = 0; form < 2; ++form) {
            server.enqueue(Reply(c.body));
            // A new collection for each form makes its size equal to the number of records
            // appended by that one call.
            TUsers users;
            const size_t expected = form == 0 ? c.group : c.params;
            // Wrapped in a lambda so that the same call can run either inside ErrorText, which
            // catches the error, or directly, where an unexpected error would fail the test.
            const auto call = [&] {
                if (form == 0)
                    api.getUsersList(r, users, 5, QString());
                else
                    api.getUsersParamsList(r, users, QStringLiteral("x=1"));
            };
            if (expected == fails) {
                EXPECT_FALSE(ErrorText(call).isEmpty()) << "form " << form;
            } else {
                call();
                EXPECT_EQ(users.user.size(), expected) << "form " << form;
            }
        }
    }
}

// The error text of the params form has three parts joined by "\r\n": the address, the reply in
// compact JSON and the cause. The group form passes on the bare cause, so the two texts cannot be
// handled alike.
TEST_F(AcsUserOps, ParamsListErrorNamesTheAddressAndTheReply)
{
    const std::string body = R"({"Response":{"code":"0"},"UserCollection":{"total":"1","rows":[{"card_count":"x"}]}})";
    server.enqueue(Reply(body));
    TUsers users;
    const QString text = ErrorText([&] { api.getUsersParamsList(r, users, QStringLiteral("limit=5")); });
    EXPECT_EQ(text, ApiBase() + QStringLiteral("users?limit=5\r\n") + JsonUtil::Compact(Json::parse(body)) +
                        QStringLiteral("\r\n'x' is not a valid integer value"));
    EXPECT_EQ(users.user.size(), 1u); // the failing record stays as far as it was read

    // With an HTTP failure the middle part is empty, which is why two "\r\n" follow each other
    // between the address and the cause.
    server.enqueue(Reply("{}", 500));
    EXPECT_EQ(ErrorText([&] { api.getUsersParamsList(r, users, QStringLiteral("limit=5")); }),
              ApiBase() + QStringLiteral("users?limit=5\r\n\r\nHTTPProtocolError:500"));
}

// A record is appended before its members are read. Row 1 loads, row 2 gets its user_id and then
// fails on card_count "many", and row 3 is never reached, which leaves two records. After an error
// the last record may be only partly filled, and nothing is rolled back.
TEST_F(AcsUserOps, AFailingRowKeepsTheRecordsBeforeItAndItself)
{
    server.enqueue(Reply(R"({"Response":{"code":"0"},"UserCollection":{"total":"3","rows":[
        {"user_id":"1"},{"user_id":"2","card_count":"many"},{"user_id":"3"}]}})"));
    TUsers users;
    EXPECT_EQ(ErrorText([&] { api.getUsersList(r, users, 1, QString()); }),
              QStringLiteral("'many' is not a valid integer value"));
    ASSERT_EQ(users.user.size(), 2u);
    EXPECT_EQ(users.user[1].UserId(), QStringLiteral("2"));
}

TEST_F(AcsUserOps, DevicesListAndSingleDevice)
{
    // The same device text is used as a row of the list and as the single "Device" object, so both
    // ways of reading are checked on equal data.
    const char* device = R"({"id":"541","name":"Gate","status":"1","device_type_id":{"id":"10","name":"BEW2"}})";
    server.enqueue(
        Reply(std::string(R"({"Response":{"code":"0"},"DeviceCollection":{"total":"1","rows":[)") + device + "]}}"));
    TDevices devices;
    api.getDevicesList(r, devices);
    ASSERT_EQ(devices.device.size(), 1u);
    EXPECT_EQ(devices.device[0].Name(), QStringLiteral("Gate"));

    server.enqueue(Reply(kOk)); // no "DeviceCollection": nothing, no error
    const Json reply = api.getDevicesList(r, devices);
    EXPECT_TRUE(reply.contains("Response"));
    EXPECT_EQ(devices.device.size(), 1u);

    // A "DeviceCollection" without a total is an error, whereas a reply without the collection at
    // all is accepted and adds nothing.
    server.enqueue(Reply(R"({"Response":{"code":"0"},"DeviceCollection":{"rows":[]}})"));
    EXPECT_FALSE(ErrorText([&] { api.getDevicesList(r, devices); }).isEmpty());

    // The single form reads the device from "Device", including the nested device_type_id object,
    // whose name ends up in DeviceType().
    server.enqueue(Reply(std::string(R"({"Response":{"code":"0"},"Device":)") + device + "}"));
    TDevice one;
    api.getDevice(r, one, QStringLiteral("541"));
    EXPECT_EQ(one.Id(), QStringLiteral("541"));
    EXPECT_EQ(one.DeviceType().Name(), QStringLiteral("BEW2"));
}

// ---- User groups ---------------------------------------------------------------------------------

TEST_F(AcsUserOps, UserGroupsAreReadBeforeTheOutcomeIsChecked)
{
    // Both outcomes go through the same expectations, and the refusal comes last because the
    // checks after the loop read the r it leaves behind.
    for (const char* response : {R"({"code":"0"})", R"({"code":"1","message":"denied"})"}) {
        SCOPED_TRACE(response);
        server.enqueue(Reply(std::string(R"({"UserGroupCollection":{"total":"2","rows":[
            {"id":"1","name":"All Users","depth":0},
            {"id":"1002","name":"Visit cards","depth":"1","parent_id":{"id":"1","name":"All Users"}}]},"Response":)") +
                             response + "}"));
        T2UserGroups groups;
        api.Acs_getUserGroups(r, groups);
        ASSERT_EQ(groups.userGroup.size(), 2u);
        // The first row has no parent_id, yet its ParentId reads "1" and not an empty text. Code
        // that climbs the tree cannot take an empty parent as the sign of the top group.
        EXPECT_EQ(groups.userGroup[0].ParentId(), QStringLiteral("1"));
        EXPECT_EQ(groups.userGroup[1].ParentId(), QStringLiteral("1"));
        EXPECT_EQ(groups.userGroup[1].ParentName(), QStringLiteral("All Users"));
        EXPECT_EQ(groups.FindId(QStringLiteral("Visit cards")), QStringLiteral("1002"));

        // This reply has no total, and its row is loaded all the same.
        server.enqueue(Reply(std::string(R"({"UserGroupCollection":{"rows":[{"id":"3","name":"Staff"}]},"Response":)") +
                             response + "}"));
        TUserGroups plain;
        api.getUserGroups(r, plain);
        ASSERT_EQ(plain.userGroup.size(), 1u);
        EXPECT_EQ(plain.userGroup[0].Name(), QStringLiteral("Staff"));
    }
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, QStringLiteral("denied"));
}

// The parent id is written into the body as a bare JSON number, so it must be numeric. The sample
// text would close the parent object early and open another member; it is refused with an error,
// and the count of 0 shows that nothing was sent.
TEST_F(AcsUserOps, AddUserGroupNeedsANumericParent)
{
    EXPECT_FALSE(ErrorText([&] { api.addUserGroups(r, QStringLiteral("x"), QStringLiteral("1},\"y\":{")); }).isEmpty());
    EXPECT_EQ(server.count(), 0u);
}

TEST_F(AcsUserOps, GroupDepthWalksUpToTheDepthSought)
{
    // 5 (depth 3) -> 4 (depth 2) -> 2 (depth 1) -> 1 (depth 0); 8 has no depth; 9 names itself as parent.
    const std::map<std::string, std::string> rows = {
        {"5", R"({"id":5,"name":"Floor 3","depth":3,"parent_id":{"id":4,"name":"Floor 2"}})"},
        {"4", R"({"id":"4","name":"Floor 2","depth":"2","parent_id":{"id":"2","name":"Building"}})"},
        {"2", R"({"id":"2","name":"Building","depth":1,"parent_id":{"id":"1","name":"All"}})"},
        {"1", R"({"id":"1","name":"All","depth":0})"},
        {"8", R"({"id":"8","name":"Odd"})"},
        {"9", R"({"id":"9","name":"Loop","depth":4,"parent_id":{"id":"9","name":"Loop"}})"},
    };
    // Plays a server that knows the groups in the table above. It answers for the first id in the
    // list and returns empty rows for an unknown id such as 77. Reading the id as a string also
    // demands that the client sends it quoted, even though it holds an int.
    server.setHandler([&](const CapturedRequest& req) {
        const Json body = Json::parse(req.body);
        const std::string id = body["user_group_id_list"][0].get<std::string>();
        const auto it = rows.find(id);
        const std::string row = it == rows.end() ? "" : it->second;
        return Reply(R"({"Response":{"code":"0"},"UserGroupCollection":{"rows":[)" + row + "]}}");
    });
    struct Case {
        int from;
        int depth;
        bool found;
        int id;
        const char* name;
        size_t requests;
    };
    // From 5 to depth 1 the walk asks for 5 (depth 3), 4 (depth 2) and 2 (depth 1), hence three
    // requests. From 4 to depth 3 it stops after one, since parents only lie higher up. A group
    // without a depth, an unknown group and a group that is its own parent also end after one
    // request; the last case would otherwise never end.
    const Case cases[] = {
        {5, 1, true, 2, "Building", 3}, {5, 3, true, 5, "Floor 3", 1}, {4, 0, true, 1, "All", 3}, {4, 3, false, -1, "", 1},
        {8, 1, false, -1, "", 1},       {77, 1, false, -1, "", 1},     {9, 1, false, -1, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to depth " + std::to_string(c.depth));
        server.clear();
        // The starting values equal what the rows without a match expect, so after a failed search
        // the caller still sees -1 and an empty name.
        int id = -1;
        QString name;
        EXPECT_EQ(api.getUserGroupDepth(c.from, c.depth, id, name), c.found);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(name, QString::fromUtf8(c.name));
        const auto all = server.requests();
        // ASSERT and not EXPECT, because the lines below read the first element and must not run
        // on an empty list.
        ASSERT_EQ(all.size(), c.requests);
        EXPECT_EQ(all[0].method, "POST");
        EXPECT_EQ(all[0].target, "/api/v2/user_groups/search");
        EXPECT_EQ(Canon(all[0].body), R"({"user_group_id_list":[")" + std::to_string(c.from) + "\"]}");
    }
}

// ---- putUser with field flags ----------------------------------------------------------------------

class AcsPutUser : public AcsUserOps {
protected:
    // A card whose texts all show what the filters do. In the name the dot and the apostrophe each
    // become a blank, so "J. O'Neil" turns into "J  O Neil" with two blanks after the J. The email
    // loses its "+", and the phone keeps only "+" and digits: "+34 (93) 1-2" becomes "+349312".
    // Title and department hold a dot and a slash, which must pass unchanged.
    TUser Card()
    {
        TUser u;
        u.SetUserId(QStringLiteral("42"));
        u.SetName(QStringLiteral("(V) J. O'Neil - 42"));
        u.SetEmail(QStringLiteral("j+desk@x.org"));
        u.SetPhoneNumber(QStringLiteral("+34 (93) 1-2"));
        u.UserGroup().SetId(QStringLiteral("1002"));
        u.SetDisabled(QStringLiteral("false"));
        u.SetStartDatetime(Utc(2024, 5, 6, 9, 0));
        u.SetExpiryDatetime(Utc(2024, 5, 6, 18, 30, 15, 250));
        u.SetUserTitle(QStringLiteral("Mr. T"));
        u.SetDepartment(QStringLiteral("R/D"));
        return u;
    }
};

// A flag decides whether its member is present at all; with no flag set an empty "User" object is
// still sent. The group id is kept as text in the record but goes out as a number inside its own
// object. Dates are written in UTC with three digits of milliseconds, even when these are zero.
TEST_F(AcsPutUser, SendsOnlyTheFlaggedMembersInOrder)
{
    struct Case {
        std::array<bool, 9> flags; // name, email, phone, group, disabled, start, expiry, title, department
        const char* user;
    };
    const Case cases[] = {
        {{true, false, false, false, false, false, false, false, false}, R"({"name":"(V) J  O Neil - 42"})"},
        {{false, false, false, false, false, false, false, false, false}, R"({})"},
        {{true, false, false, false, true, true, true, false, false},
         R"({"name":"(V) J  O Neil - 42","disabled":"false","start_datetime":"2024-05-06T09:00:00.000Z","expiry_datetime":"2024-05-06T18:30:15.250Z"})"},
        {{true, true, true, true, true, true, true, true, true},
         R"({"name":"(V) J  O Neil - 42","email":"jdesk@x.org","phone":"+349312","user_group_id":{"id":1002},
             "disabled":"false","start_datetime":"2024-05-06T09:00:00.000Z","expiry_datetime":"2024-05-06T18:30:15.250Z",
             "user_title":"Mr. T","department":"R/D"})"},
        {{false, false, false, true, false, false, false, false, false}, R"({"user_group_id":{"id":1002}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        server.clear();
        server.enqueue(Reply(kOk));
        // putUser writes the filtered texts back into the record it is given, so each case needs a
        // new card to start from the raw values.
        TUser u = Card();
        const auto& f = c.flags;
        api.putUser(r, u, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]);
        EXPECT_TRUE(r.ok);
        const CapturedRequest req = Only();
        EXPECT_EQ(req.method, "PUT");
        EXPECT_EQ(req.target, "/api/users/42");
        EXPECT_EQ(req.header("bs-session-id"), "S1");
        EXPECT_EQ(req.header("Content-Type"), "application/json");
        EXPECT_EQ(Canon(req.body), Canon(std::string(R"({"User":)") + c.user + "}"));
    }
}

// Dates before 2001-01-01 or after 2030-12-31 are moved to that day, at 00:00 for the start and
// 23:59 for the expiry. A start in 2045 becomes 2030-12-31 00:00. An expiry of 2030-12-31
// 23:59:59.999 stays as it is, although it is later than the 23:59 used as a replacement. An
// invalid date is handled like one that is too early.
TEST_F(AcsPutUser, FiltersAndDateLimitsAreWrittenBackWhateverTheFlags)
{
    struct Case {
        QDateTime start, expiry, sentStart, sentExpiry;
    };
    const Case cases[] = {
        {Utc(1999, 3, 4, 10, 0), Utc(2040, 1, 1, 10, 0), Utc(2001, 1, 1, 0, 0), Utc(2030, 12, 31, 23, 59)},
        {Utc(2045, 6, 1, 8, 0), Utc(2000, 12, 31, 23, 59, 59), Utc(2030, 12, 31, 0, 0), Utc(2001, 1, 1, 23, 59)},
        {Utc(2001, 1, 1, 0, 0), Utc(2030, 12, 31, 23, 59, 59, 999), Utc(2001, 1, 1, 0, 0),
         Utc(2030, 12, 31, 23, 59, 59, 999)},
        {QDateTime(), QDateTime(), Utc(2001, 1, 1, 0, 0), Utc(2001, 1, 1, 23, 59)},
        // the first year past the limit, on both dates
        {Utc(2031, 1, 1, 0, 0), Utc(2031, 1, 1, 0, 0), Utc(2030, 12, 31, 0, 0), Utc(2030, 12, 31, 23, 59)},
        {Utc(2030, 6, 1, 9, 0), Utc(2031, 12, 31, 23, 59), Utc(2030, 6, 1, 9, 0), Utc(2030, 12, 31, 23, 59)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(AcsDate::IsoText(c.start).toStdString() + " " + AcsDate::IsoText(c.expiry).toStdString());
        server.clear();
        server.enqueue(Reply(kOk));
        TUser u = Card();
        u.SetStartDatetime(c.start);
        u.SetExpiryDatetime(c.expiry);
        // Only the two date flags are set, so the changed name, email and phone checked below
        // cannot come from building their members.
        api.putUser(r, u, false, false, false, false, false, true, true, false, false);
        EXPECT_EQ(u.StartDatetime(), c.sentStart);
        EXPECT_EQ(u.ExpiryDatetime(), c.sentExpiry);
        const Json user = Json::parse(Only().body)["User"];
        EXPECT_EQ(user["start_datetime"], JsonUtil::ToStd(AcsDate::IsoText(c.sentStart)));
        EXPECT_EQ(user["expiry_datetime"], JsonUtil::ToStd(AcsDate::IsoText(c.sentExpiry)));
        // Not flagged, yet filtered in the record.
        EXPECT_EQ(u.Name(), QStringLiteral("(V) J  O Neil - 42"));
        EXPECT_EQ(u.Email(), QStringLiteral("jdesk@x.org"));
        EXPECT_EQ(u.PhoneNumber(), QStringLiteral("+349312"));
        EXPECT_EQ(u.UserTitle(), QStringLiteral("Mr. T"));
    }
    // 48 characters with 24 dots: each dot is replaced, not just the first, the blank at the end
    // is not trimmed and the name is not shortened.
    TUser longName = Card();
    longName.SetName(QString(QStringLiteral("a.")).repeated(24));
    server.enqueue(Reply(kOk));
    api.putUser(r, longName, true, false, false, false, false, false, false, false, false);
    EXPECT_EQ(longName.Name(), QString(QStringLiteral("a ")).repeated(24));
}

// The text in brackets is the body as far as it had been built when the error came up. An HTTP
// failure shows the complete body, while a bad group id shows only what was written before the
// group, which here is the name.
TEST_F(AcsPutUser, FailuresCarryTheBodyInSquareBrackets)
{
    TUser u = Card();
    // The body reports success, but the status 500 decides: the call raises an error and does not
    // look like an accepted change.
    server.enqueue(Reply(kOk, 500));
    const QString body = QStringLiteral(R"({"User":{"name":"(V) J  O Neil - 42","disabled":"false"}})");
    EXPECT_EQ(ErrorText([&] { api.putUser(r, u, true, false, false, false, true, false, false, false, false); }),
              QStringLiteral("HTTPProtocolError:500[") + body + QLatin1Char(']'));

    TUser badGroup = Card();
    badGroup.UserGroup().SetId(QStringLiteral("1}, \"x\": {"));
    // Removes the request of the failed call above, so that the count of 0 below belongs to the
    // bad group id alone.
    server.clear();
    EXPECT_EQ(ErrorText([&] { api.putUser(r, badGroup, true, false, false, true, false, false, false, false, false); }),
              QStringLiteral(R"('1}, "x": {' is not a valid number[{"User":{"name":"(V) J  O Neil - 42"}}])"));
    EXPECT_EQ(server.count(), 0u);
    EXPECT_EQ(badGroup.Name(), QStringLiteral("(V) J  O Neil - 42")); // changes stay after a failure

    // A refusal is no failure.
    server.enqueue(Reply(R"({"Response":{"code":"10","message":"no such user"}})", 400));
    // Status 400 with a readable "Response" is an answer and not a failure: no error is raised,
    // and the reason is found in r.message.
    EXPECT_NO_THROW(api.putUser(r, u, true, false, false, false, false, false, false, false, false));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, QStringLiteral("no such user"));
}

// ---- addUser, getUser --------------------------------------------------------------------------------

TEST_F(AcsUserOps, AddUserSendsTheWholeUserAndItsCards)
{
    TUser u;
    u.SetUserId(QStringLiteral("77"));
    u.SetName(QStringLiteral("Ms. A"));
    // An email of blanks only is left out of the body entirely, whereas the empty title and
    // department are sent as "".
    u.SetEmail(QStringLiteral("   "));
    u.SetPhoneNumber(QStringLiteral("600 11 22"));
    u.UserGroup().SetId(QStringLiteral("1002"));
    // The lower date limit applies when adding too: 1990 becomes 2001-01-01T00:00:00.000Z.
    u.SetStartDatetime(Utc(1990, 1, 1, 0, 0));
    u.SetExpiryDatetime(Utc(2040, 5, 6, 7, 8, 9, 10)); // no upper limit here
    server.enqueue(Reply(kOk));
    api.addUser(r, u, false);
    // With false as the last argument r.endpoint stays empty. The later call with true fills it
    // with the method, the address and the body that was sent.
    EXPECT_TRUE(r.endpoint.isEmpty());
    const CapturedRequest req = Only();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/api/users");
    EXPECT_EQ(Canon(req.body), Canon(R"({"User":{"user_id":"77","name":"Ms  A","phone":"6001122","user_group_id":{"id":1002},
                 "disabled":"false","start_datetime":"2001-01-01T00:00:00.000Z","expiry_datetime":"2040-05-06T07:08:09.010Z",
                 "user_title":"","department":""}})"));
    EXPECT_EQ(u.Name(), QStringLiteral("Ms  A"));

    u.SetEmail(QStringLiteral("a+b@c.d"));
    u.Cards().emplace_back();
    u.Cards().back().SetId(QStringLiteral("9"));
    u.Cards().emplace_back();
    u.Cards().back().SetId(QStringLiteral("10"));
    server.clear();
    server.enqueue(Reply(kOk));
    api.addUser(r, u, true);
    const Json user = Json::parse(Only().body)["User"];
    EXPECT_EQ(user["email"], "ab@c.d");
    // Json keeps the order of the members, so positions in the dumped text show that the email
    // goes before the phone.
    EXPECT_EQ(user.dump().find("\"email\"") < user.dump().find("\"phone\""), true);
    EXPECT_EQ(user["cards"].dump(), R"([{"id":"9"},{"id":"10"}])");
    EXPECT_EQ(r.endpoint, QStringLiteral("POST ") + ApiBase() + QStringLiteral("users\r\n") + Q(Only().body));

    server.enqueue(Reply("{}", 503));
    EXPECT_EQ(ErrorText([&] { api.addUser(r, u, false); }), Q(Only().body) + QStringLiteral("\r\nHTTPProtocolError:503"));
}

// Reading a single user includes the photo, unlike the list forms. The text form returns the
// "User" object as compact JSON and does not look at the code: a reply with code "1" still gives
// the text. Only a reply without "User" raises an error, which then quotes the whole reply.
TEST_F(AcsUserOps, GetUserLoadsWithPhotoAndTheTextFormNeedsAUser)
{
    server.enqueue(Reply(R"({"User":{"user_id":"42","name":"Anna","photo":"QUJD"},"Response":{"code":"0"}})"));
    TUser u;
    api.getUser(r, u, QStringLiteral("42"));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(u.Name(), QStringLiteral("Anna"));
    EXPECT_EQ(u.Photo(), QStringLiteral("QUJD"));

    server.enqueue(Reply(R"({"User":{"user_id":"42","name":"Anna"},"Response":{"code":"1"}})"));
    EXPECT_EQ(api.getUser(QStringLiteral("42")), QStringLiteral(R"({"user_id":"42","name":"Anna"})"));
    server.enqueue(Reply(R"({"Response":{"code":"1","message":"gone"}})"));
    EXPECT_EQ(ErrorText([&] { api.getUser(QStringLiteral("42")); }),
              QStringLiteral(R"(ERROR: JSON->{"Response":{"code":"1","message":"gone"}})"));
}

// ---- Custom user fields --------------------------------------------------------------------------

TEST_F(AcsUserOps, CustomFieldsAreFoundByNameIgnoringCase)
{
    // Two names differ only in case. A search for "VISIT CARD" matches both, and the expected "2"
    // shows that the first row wins.
    const char* fields = R"({"CustomFieldCollection":{"total":"3","rows":[
        {"id":"1","name":"Company"},{"id":"2","name":"Visit Card"},{"id":"3","name":"visit card"}]}})";
    struct Case {
        const char* name;
        bool found;
        const char* id;
    };
    const Case cases[] = {{"VISIT CARD", true, "2"}, {"company", true, "1"}, {"Badge", false, "untouched"}};
    for (const Case& c : cases) {
        server.enqueue(Reply(fields));
        // The start value shows that a search without a match leaves the caller's id alone, so the
        // returned bool is what tells whether the id is valid.
        QString id = QStringLiteral("untouched");
        EXPECT_EQ(api.assignedCustomUserField(QString::fromUtf8(c.name), id), c.found) << c.name;
        EXPECT_EQ(id, QString::fromUtf8(c.id));
    }
    server.enqueue(Reply(fields));
    // Names are joined with ";" in the order of the rows, with no separator at the end.
    EXPECT_EQ(api.getCustomUserFields_name_csv(), QStringLiteral("Company;Visit Card;visit card"));
    // The total governs here as well: with 0 the row is ignored and the result is an empty text,
    // not an error.
    server.enqueue(Reply(R"({"CustomFieldCollection":{"total":0,"rows":[{"id":"1","name":"Company"}]}})"));
    EXPECT_EQ(api.getCustomUserFields_name_csv(), QString());

    // A collection without a total is an error even when its rows are empty. The text names the
    // operation, the address and the path of the value, and it is compared letter by letter, the
    // spelling of the prefix included.
    server.enqueue(Reply(R"({"CustomFieldCollection":{"rows":[]}})"));
    QString id;
    EXPECT_EQ(
        ErrorText([&] { api.assignedCustomUserField(QStringLiteral("x"), id); }),
        QStringLiteral(
            "ERROR assginedCUF: Biostar2 - /api/setting/custom_fields -> Value 'CustomFieldCollection.total' not found"));
    server.enqueue(Reply("{}", 404));
    EXPECT_EQ(ErrorText([&] { api.getCustomUserFields_name_csv(); }),
              QStringLiteral("ERROR getCUF: Biostar2 - /api/setting/custom_fields -> HTTPProtocolError:404"));
}
