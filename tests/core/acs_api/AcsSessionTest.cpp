// Session and request layer: logins, logout, outcome reading, HTTP statuses, Get/Post/taCall,
// the character filters.

#include "AcsTestSupport.h"

#include <functional>

namespace {

// Both header texts are compared whole, so a change in spacing, order or q values in the client's
// request headers fails the tests that call ExpectCommonHeaders.
const char* kAccept = "application/json, text/plain; q=0.9, text/html;q=0.8,";
const char* kCharset = "utf-8, *;q=0.8";

// The reply is taken by value and its header list is replaced, not extended: a header set on the
// reply beforehand would be lost, while the caller's own copy stays as it was.
CannedReply WithSession(CannedReply reply, const std::string& session)
{
    reply.headers = {{"bs-session-id", session}};
    return reply;
}

void ExpectCommonHeaders(const CapturedRequest& req)
{
    EXPECT_EQ(req.header("Accept"), kAccept);
    EXPECT_EQ(req.header("Accept-Charset"), kCharset);
}

} // namespace

// ---- Login ---------------------------------------------------------------------------------------

TEST_F(AcsFixture, LoginByPartsBuildsBothAddressesAndPostsTheCredentials)
{
    // The session id travels in the reply's header and not in its body, so the test can tell that
    // SessionId() was filled from "bs-session-id".
    server.enqueue(WithSession(Reply(R"({"Response":{"code":"0"},"version":{"dbBiostarVersion":"2.9"}})"), "abc"));
    const Json reply = api.Login(r, false, QStringLiteral("127.0.0.1"), QString::number(server.port()),
                                 QStringLiteral("admin"), QStringLiteral("s3cret"), QStringLiteral("3002"));

    const QString port = QString::number(server.port());
    // The false flag selects http, and the two ports stay apart: the server's own port goes into
    // the "/api/" address and 3002 into the "/tna/" one. Both addresses end in a slash because
    // endpoint names such as "login" are appended to them.
    EXPECT_EQ(api.Url(), QStringLiteral("http://127.0.0.1:") + port + QStringLiteral("/api/"));
    EXPECT_EQ(api.UrlTa(), QStringLiteral("http://127.0.0.1:3002/tna/"));
    EXPECT_TRUE(r.ok);
    // Code "0" sets ok alone; a login to the main service says nothing about the time and
    // attendance side, so ta_ok stays false.
    EXPECT_FALSE(r.ta_ok);
    EXPECT_EQ(api.SessionId(), QStringLiteral("abc"));
    EXPECT_EQ(JsonUtil::PathText(reply, "version.dbBiostarVersion"), QStringLiteral("2.9"));

    const CapturedRequest req = Only();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/api/login");
    // No session exists before the first login, so the header must be absent here, unlike later
    // calls, which send it even when it is empty.
    EXPECT_FALSE(req.hasHeader("bs-session-id"));
    EXPECT_EQ(req.header("Content-Type"), "application/json");
    ExpectCommonHeaders(req);
    EXPECT_EQ(Canon(req.body), R"({"User":{"login_id":"admin","password":"s3cret"}})");
}

TEST_F(AcsFixture, LoginByPartsWithHttpsStoresHttpsAddressesEvenWhenTheServerIsUnreachable)
{
    // Nothing listens on this port, so the login has to fail at the connection. That leaves the
    // stored addresses as the only result to look at, and lets https be tested without a TLS
    // server.
    const int freePort = ClosedPort();
    // The addresses are stored before the request is sent.
    EXPECT_FALSE(ErrorText([&] {
                     api.Login(r, true, QStringLiteral("127.0.0.1"), QString::number(freePort), QStringLiteral("u"),
                               QStringLiteral("p"), QStringLiteral("81"));
                 }).isEmpty());
    EXPECT_EQ(api.Url(), QStringLiteral("https://127.0.0.1:") + QString::number(freePort) + QStringLiteral("/api/"));
    EXPECT_EQ(api.UrlTa(), QStringLiteral("https://127.0.0.1:81/tna/"));
}

// A refusal is decided by the code in the body and not by the HTTP status: 200, 400 and 401 with
// code "20" all end in the same "Invalid Login". The response object is filled before the error is
// raised, so the caller can still read the server's own code and message after catching it.
TEST_F(AcsFixture, RefusedLoginFailsWithInvalidLoginKeepingTheServersCodeAndTheHeaderSession)
{
    for (const int status : {200, 400, 401}) {
        SCOPED_TRACE(status);
        server.enqueue(WithSession(Reply(R"({"Response":{"code":"20","message":"Login failed"}})", status), "refused"));
        // A fresh response for each status, so that a code or message read in one round cannot
        // satisfy the checks of the next.
        TResponse lr;
        EXPECT_EQ(ErrorText([&] { api.Login(lr, ApiBase(), QStringLiteral("u"), QStringLiteral("p"), TaBase()); }),
                  QStringLiteral("Invalid Login"));
        EXPECT_FALSE(lr.ok);
        EXPECT_EQ(lr.code, QStringLiteral("20"));
        EXPECT_EQ(lr.message, QStringLiteral("Login failed"));
        EXPECT_EQ(api.SessionId(), QStringLiteral("refused"));
    }
    // A refused login without the header leaves the session empty.
    server.enqueue(Reply(R"({"Response":{"code":"20"}})", 401));
    // The error text is of no interest here. The session still holds "refused" from the loop
    // above, so an empty id afterwards proves that a reply without the header overwrites the old
    // value instead of leaving it.
    ErrorText([&] { api.Login(r, ApiBase(), QStringLiteral("u"), QStringLiteral("p"), TaBase()); });
    EXPECT_EQ(api.SessionId(), QString());
}

TEST_F(AcsFixture, LoginFailuresOtherThanARefusalKeepTheirOwnTextAndNeverShowThePassword)
{
    const QString secret = QStringLiteral("Pa55-word!");
    struct Case {
        CannedReply reply;
        QString expected; // empty: only "not Invalid Login" is checked
    };
    // The first case carries a success code under status 500, which shows that the status is
    // judged before the body. The other two arrive with a good status but hold no JSON object: one
    // is HTML, the other an array.
    const Case cases[] = {
        {Reply(R"({"Response":{"code":"0"}})", 500), QStringLiteral("HTTPProtocolError:500")},
        {Reply("<html>secret</html>"), QString()},
        {Reply("[1,2]"), QString()},
    };
    for (const Case& c : cases) {
        server.enqueue(c.reply);
        // The password is part of the request body, so an error text that quoted the request would
        // reveal it; the check below searches the whole text for it.
        const QString text = ErrorText([&] { api.Login(r, ApiBase(), QStringLiteral("admin"), secret, TaBase()); });
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(text, c.expected);
        }
        EXPECT_NE(text, QStringLiteral("Invalid Login"));
        EXPECT_FALSE(text.contains(secret)) << text.toStdString();
        EXPECT_TRUE(r.endpoint.isEmpty());
    }

    const int freePort = ClosedPort();
    const QString unreachable = QStringLiteral("http://127.0.0.1:%1/api/").arg(freePort);
    const QString text = ErrorText([&] { api.Login(r, unreachable, QStringLiteral("admin"), secret, TaBase()); });
    EXPECT_NE(text, QStringLiteral("Invalid Login"));
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(text.contains(secret));
}

// The one-argument Login takes address, user and password from the earlier login. Its caller must
// look at r.ok, because a refusal raises nothing, and the session is replaced by the header's
// value even then: "S1" becomes "S2".
TEST_F(AcsFixture, LoginAgainReusesStoredAddressAndCredentialsAndReportsARefusalOnlyInTheResponse)
{
    LogIn();
    server.enqueue(WithSession(Reply(R"({"Response":{"code":"1","message":"no"}})", 401), "S2"));
    const Json reply = api.Login(r); // no error: only the by-address form turns a refusal into one
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, QStringLiteral("1"));
    EXPECT_EQ(api.SessionId(), QStringLiteral("S2"));
    EXPECT_TRUE(reply.contains("Response"));
    const CapturedRequest req = Only();
    EXPECT_EQ(req.target, "/api/login");
    EXPECT_EQ(Canon(req.body), R"({"User":{"login_id":"admin","password":"pw"}})");
}

// ---- Outcome reading -----------------------------------------------------------------------------

TEST_F(AcsFixture, CheckResponseReadsOnlyTheFirstResponseAndLeavesAbsentMembersAlone)
{
    // The code and message columns hold what the response must contain after the call; "old code"
    // and "old message" mean that the reply had no such member and the previous value survived.
    struct Case {
        const char* body;
        bool ok;
        const char* code;
        const char* message;
    };
    // A numeric 0 counts as success just like the text "0", while true is read as the text "true"
    // and is a failure. With two "Response" members the first one wins: code "7" followed by "0"
    // stays a failure with message "first".
    const Case cases[] = {
        {R"({"Response":{"code":"0"}})", true, "0", "old message"},
        {R"({"Response":{"code":0,"message":"numeric"}})", true, "0", "numeric"},
        {R"({"Response":{"message":"only message"}})", false, "old code", "only message"},
        {R"({"other":{"code":"0"}})", false, "old code", "old message"},
        {R"({"Response":{"code":"7","message":"first"},"Response":{"code":"0","message":"second"}})", false, "7", "first"},
        {R"({"Response":{"code":"0","message":"a"},"x":1,"Response":{"code":"9"}})", true, "0", "a"},
        {R"({"Response":{"code":true}})", false, "true", "old message"},
        {R"({"Response":"text"})", false, "old code", "old message"},
        // A repeated member that holds an object or an array of objects is dropped without hiding
        // the members that follow it.
        {R"({"A":{"x":1},"A":{"Response":1},"Response":{"code":"0","message":"after"}})", true, "0", "after"},
        {R"({"A":[{"y":1}],"A":[{"Response":5}],"Response":{"code":"0"}})", true, "0", "old message"},
        {R"({"A":1,"A":{"code":"1","message":"m"},"Response":{"code":"0","message":"kept"}})", true, "0", "kept"},
    };
    LogIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        server.enqueue(Reply(c.body));
        TResponse resp;
        // ok starts as the opposite of the expected result and ta_ok as true, so the checks pass
        // only if the call really writes both; code and message start with marker texts to show
        // when they are left alone.
        resp.ok = !c.ok;
        resp.ta_ok = true;
        resp.code = QStringLiteral("old code");
        resp.message = QStringLiteral("old message");
        api.Login(resp);
        EXPECT_EQ(resp.ok, c.ok);
        EXPECT_FALSE(resp.ta_ok);
        EXPECT_EQ(resp.code, QString::fromUtf8(c.code));
        EXPECT_EQ(resp.message, QString::fromUtf8(c.message));
    }
}

TEST_F(AcsFixture, StatusesFrom300OnFailWithTheirNumberExcept400And401)
{
    LogIn();
    // The body is a successful one throughout, so the failure can come only from the status. 300
    // is the lower edge of the failing range, and a 301 too ends as an error.
    for (const int status : {300, 301, 404, 403, 500, 503}) {
        SCOPED_TRACE(status);
        server.enqueue(Reply(kOk, status));
        EXPECT_EQ(ErrorText([&] { api.getUsers(r, QStringLiteral("x")); }),
                  QStringLiteral("HTTPProtocolError:") + QString::number(status));
    }
    // These two statuses are let through because the service explains a refusal in the body. The
    // code "401" in that body is the service's own and stays the same when the HTTP status is 400.
    for (const int status : {400, 401}) {
        SCOPED_TRACE(status);
        server.enqueue(Reply(R"({"Response":{"code":"401","message":"Login required"}})", status));
        TResponse resp;
        EXPECT_NO_THROW(api.getUsers(resp, QStringLiteral("x")));
        EXPECT_FALSE(resp.ok);
        EXPECT_EQ(resp.message, QStringLiteral("Login required"));
    }
    // The replies have a good status but no usable object: an empty body, plain text, an array and
    // a bare JSON string. The last two are valid JSON, so parsing alone is not enough; the top
    // level must be an object.
    for (const char* body : {"", "not json", "[]", "\"text\""}) {
        SCOPED_TRACE(body);
        server.enqueue(Reply(body));
        EXPECT_FALSE(ErrorText([&] { api.getUsers(r, QStringLiteral("x")); }).isEmpty());
    }
}

TEST_F(AcsFixture, DeeplyNestedRepliesFailInsteadOfExhaustingTheStack)
{
    LogIn();
    // A reader that recursed once per level would need 100000 stack frames. The object form is
    // about 600 KB of text: five characters to open each level and one to close it.
    const int levels = 100000;
    const std::string deepArray = std::string(levels, '[') + std::string(levels, ']');
    std::string deepObject;
    for (int i = 0; i < levels; ++i)
        deepObject += R"({"a":)";
    deepObject += "1" + std::string(levels, '}');
    const std::string address = server.baseUrl() + "/elsewhere";
    // Three ways into the client, each having to refuse the depth itself: a call that reads the
    // outcome, one that returns the reply as text, and one that also asks for indented output.
    const std::function<void()> calls[] = {
        [&] { api.getUsers(r, QStringLiteral("x")); },
        [&] { api.Get(Q(address)); },
        [&] { api.taCall(QStringLiteral("x"), QStringLiteral("{}"), QStringLiteral("GET"), true); },
    };
    // The first body puts the deep array under Response.code, the very member the outcome is read
    // from; the second nests objects and has no "Response" at all.
    for (const std::string& body : {R"({"Response":{"code":)" + deepArray + "}}", deepObject}) {
        for (size_t i = 0; i < std::size(calls); ++i) {
            SCOPED_TRACE(i);
            server.enqueue(Reply(body));
            EXPECT_TRUE(ErrorText(calls[i]).startsWith(QStringLiteral("Invalid JSON")));
        }
    }
    // Nesting as deep as any real reply still reads.
    std::string nested = R"({"Response":{"code":"0"},"x":)";
    // Each round opens an object and an array, so 60 rounds make 120 levels, 121 with the outer
    // object. A depth limit has to lie above that and below 100000.
    for (int i = 0; i < 60; ++i)
        nested += R"({"a":[)";
    nested += "1";
    for (int i = 0; i < 60; ++i)
        nested += "]}";
    server.enqueue(Reply(nested + "}"));
    api.getUsers(r, QStringLiteral("x"));
    EXPECT_TRUE(r.ok);
}

TEST_F(AcsFixture, EmptySessionHeadersAreStillSent)
{
    server.enqueue(Reply(kOk));
    api.Login(r, ApiBase(), QStringLiteral("admin"), QStringLiteral("pw"), TaBase()); // reply without the header
    server.clear();
    // No reply is queued for this call, so it relies on the test server's default answer; only the
    // request matters. Presence is checked apart from the value, because an empty value alone
    // would not show that the header was sent.
    api.getUsers(r, QString());
    EXPECT_TRUE(Only().hasHeader("bs-session-id"));
    EXPECT_EQ(Only().header("bs-session-id"), "");

    server.clear();
    api.taCall(QStringLiteral("x"), QStringLiteral("{}"), QStringLiteral("GET"), false);
    EXPECT_TRUE(Only().hasHeader("bs-ta-session-id"));
    EXPECT_EQ(Only().header("bs-ta-session-id"), "");
}

// ---- Logout --------------------------------------------------------------------------------------

TEST_F(AcsFixture, LogoutClearsTheSessionOnceItsRequestReturnedWhateverTheOutcome)
{
    const char* bodies[] = {kOk, R"({"Response":{"code":"5","message":"bad"}})"};
    for (const int status : {200, 401}) {
        for (const char* body : bodies) {
            SCOPED_TRACE(std::to_string(status) + body);
            // Logging in again in each round is needed because the previous Logout emptied the
            // session, and the request is expected to carry "S1".
            LogIn();
            server.enqueue(Reply(body, status));
            TResponse resp;
            api.Logout(resp);
            EXPECT_EQ(api.SessionId(), QString());
            const CapturedRequest req = Only();
            EXPECT_EQ(req.method, "POST");
            EXPECT_EQ(req.target, "/api/logout");
            EXPECT_EQ(req.header("bs-session-id"), "S1");
            EXPECT_TRUE(req.body.empty());
            EXPECT_EQ(req.header("Content-Length"), "0"); // a strict server answers 411 without it
            ExpectCommonHeaders(req);
        }
    }
    // A body that is no JSON still comes after a returned request: the session is gone, the error raised.
    LogIn();
    // The status is good and only the parsing fails. Together with the 500 case in the next test
    // this fixes the order inside Logout: status check, session cleared, body read.
    server.enqueue(Reply("oops"));
    EXPECT_FALSE(ErrorText([&] { api.Logout(r); }).isEmpty());
    EXPECT_EQ(api.SessionId(), QString());
}

// After a 500 the session may still be open on the server, so the id is kept and Logout can be
// tried again. A successful Logout drops the session only: the next Login without arguments still
// sends "admin" and "pw".
TEST_F(AcsFixture, LogoutThatFailsKeepsTheSessionAndCredentialsStayForTheNextLogin)
{
    LogIn();
    server.enqueue(Reply(kOk, 500));
    EXPECT_EQ(ErrorText([&] { api.Logout(r); }), QStringLiteral("HTTPProtocolError:500"));
    EXPECT_EQ(api.SessionId(), QStringLiteral("S1"));

    server.enqueue(Reply(kOk));
    api.Logout(r);
    server.clear();
    server.enqueue(WithSession(Reply(kOk), "S3"));
    api.Login(r);
    EXPECT_EQ(api.SessionId(), QStringLiteral("S3"));
    EXPECT_EQ(Canon(Only().body), R"({"User":{"login_id":"admin","password":"pw"}})");
}

// ---- Get, Post, taCall ---------------------------------------------------------------------------

TEST_F(AcsFixture, GetAndPostUseTheFullAddressWithTheSessionAndReturnTheReplyText)
{
    LogIn();
    const QString address = Q(server.baseUrl() + "/elsewhere/items?a=1");
    server.enqueue(Reply(R"({ "a" : [1, 2] })"));
    // The spaces of the reply are gone because the text is parsed and written out again in compact
    // form; callers do not get the server's bytes as they came.
    EXPECT_EQ(api.Get(address), QStringLiteral(R"({"a":[1,2]})"));
    CapturedRequest req = Only();
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.target, "/elsewhere/items?a=1");
    EXPECT_EQ(req.header("bs-session-id"), "S1");
    EXPECT_TRUE(req.body.empty());
    ExpectCommonHeaders(req);

    server.clear();
    server.enqueue(Reply(R"({"Response":{"code":"9"}})")); // no outcome check: a refusal is just text
    EXPECT_EQ(api.Post(address, QStringLiteral(R"({"x":"y"})")), QStringLiteral(R"({"Response":{"code":"9"}})"));
    req = Only();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.body, R"({"x":"y"})");
    EXPECT_EQ(req.header("Content-Type"), "application/json");
    EXPECT_EQ(req.header("bs-session-id"), "S1");

    // Skipping the outcome check does not skip the others: a bad status or a body that is no JSON
    // still raises an error from Get and Post.
    server.enqueue(Reply("{}", 502));
    EXPECT_EQ(ErrorText([&] { api.Get(address); }), QStringLiteral("HTTPProtocolError:502"));
    server.enqueue(Reply("nope"));
    EXPECT_FALSE(ErrorText([&] { api.Post(address, QStringLiteral("{}")); }).isEmpty());
}

// Although a session "S1" is open, it must not reach this address, which has a session header of
// its own, sent empty here. The body goes out with GET and DELETE as well, which an HTTP layer may
// drop by default.
TEST_F(AcsFixture, TaCallSendsItsBodyWithEveryMethodToTheTaAddressWithoutTheApiSession)
{
    LogIn();
    for (const char* method : {"GET", "POST", "PUT", "DELETE", "PATCH"}) {
        SCOPED_TRACE(method);
        server.clear();
        server.enqueue(Reply(R"({"rows":[{"id":1}]})"));
        const QString text =
            api.taCall(QStringLiteral("reports?x=1"), QStringLiteral(R"({"q":1})"), QString::fromUtf8(method), false);
        EXPECT_EQ(text, QStringLiteral(R"({"rows":[{"id":1}]})"));
        const CapturedRequest req = Only();
        EXPECT_EQ(req.method, method);
        EXPECT_EQ(req.target, "/tna/reports?x=1");
        EXPECT_EQ(req.body, R"({"q":1})");
        EXPECT_EQ(req.header("Content-Type"), "application/json");
        EXPECT_EQ(req.header("bs-ta-session-id"), "");
        EXPECT_FALSE(req.hasHeader("bs-session-id"));
        ExpectCommonHeaders(req);
    }
    // The last argument chooses the layout of the returned text: true gives line breaks with two
    // spaces per level, false the compact form seen in the loop.
    server.enqueue(Reply(R"({"a":{"b":1}})"));
    EXPECT_EQ(api.taCall(QStringLiteral("x"), QStringLiteral("{}"), QStringLiteral("GET"), true),
              QStringLiteral("{\n  \"a\": {\n    \"b\": 1\n  }\n}"));
    // The method name is written into the request line, so a line break in it would turn "X: 1"
    // into a header of its own; the call has to fail instead.
    EXPECT_FALSE(ErrorText([&] {
                     api.taCall(QStringLiteral("x"), QStringLiteral("{}"), QStringLiteral("GET\r\nX: 1"), false);
                 }).isEmpty());
}

// ---- Character filters ---------------------------------------------------------------------------

TEST(AcsFilters, NamePhoneAndEMailFilters)
{
    struct Case {
        QString (*filter)(const QString&);
        QString input;
        QString expected;
    };
    // The name filter puts one space in place of each forbidden character and does not trim or
    // merge spaces, so "J. O" becomes "J  O" with two. The phone and mail filters delete instead:
    // the phone keeps only "+" and the digits 0 to 9, so the Arabic digit goes, and the mail loses
    // its "+" but keeps "@" and the dots.
    const Case cases[] = {
        {&TDM_AcsAPI::FieldName_AllowedCharacters, QStringLiteral("J. O'Neil/Smith"), QStringLiteral("J  O Neil Smith")},
        {&TDM_AcsAPI::FieldName_AllowedCharacters, QStringLiteral("a.b'c\"d|e\\f/g*h?i:j\tk"),
         QStringLiteral("a b c d e f g h i j k")},
        {&TDM_AcsAPI::FieldName_AllowedCharacters, QStringLiteral("  Núria + Ça-va (1) "),
         QStringLiteral("  Núria + Ça-va (1) ")},
        {&TDM_AcsAPI::FieldPhone_AllowedCharacters, QStringLiteral("+34 (93) 123-45-67"), QStringLiteral("+34931234567")},
        {&TDM_AcsAPI::FieldPhone_AllowedCharacters, QStringLiteral("call me, ext. -"), QString()},
        {&TDM_AcsAPI::FieldPhone_AllowedCharacters, QStringLiteral("1+2a٣"), QStringLiteral("1+2")},
        {&TDM_AcsAPI::FieldEMail_AllowedCharacters, QStringLiteral("joan+desk@mail.example.org"),
         QStringLiteral("joandesk@mail.example.org")},
        {&TDM_AcsAPI::FieldEMail_AllowedCharacters, QStringLiteral("a+'\"|\\/*?:\tb.c"), QStringLiteral("ab.c")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        // The filter gets a copy, compared with the original afterwards, to show that the argument
        // itself is not altered.
        QString input = c.input;
        EXPECT_EQ(c.filter(input), c.expected);
        EXPECT_EQ(input, c.input);
    }
    // Replacing one for one keeps the length, here 20 characters before and after, so a name that
    // fits a length limit still fits once filtered.
    const QString name = QStringLiteral("Mr. J.R.R. O'Neil/Jr");
    EXPECT_EQ(TDM_AcsAPI::FieldName_AllowedCharacters(name).size(), name.size());
}
