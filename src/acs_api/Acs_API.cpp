/*
 * Talks to the access control server over HTTP: public operations build a JSON body or query, send
 * it and load the reply into the caller's objects. Login stores the base addresses and the session
 * id that later calls attach. Requests go out through Send, mostly by way of Request, which adds
 * the base address and insists on a JSON object in return. There are two kinds of failure:
 * transport, protocol and format errors are raised, with PassingOn shaping their text, while a
 * refusal by the server is normally reported by CheckResponse in response.ok. Operations that fill
 * a list append to it and do not clear it first.
 */
#include "acs_api/Acs_API.h"

#include "platform/AppError.h"

#include <QUrl>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using JsonUtil::FromStd;
using JsonUtil::ToStd;

namespace {

const QByteArray kAccept = "application/json, text/plain; q=0.9, text/html;q=0.8,";
const QByteArray kAcceptCharset = "utf-8, *;q=0.8";
// The same name is used to read the id from the login reply and to send it with later requests.
// The second service has its own header and its own id, used by taCall.
const QByteArray kSessionHeader = "bs-session-id";
const QByteArray kTaSessionHeader = "bs-ta-session-id";

// Every public operation runs through here: whatever it raises leaves as a plain AppError with
// the same text, or, for the operations that add their own context, with the text withContext
// makes of the failure's text.
template <class Operation, class Context>
auto PassingOn(Operation&& operation, Context&& withContext) -> decltype(operation())
{
    // Operations call one another, so a failure may pass through several of these blocks. The
    // plain form hands the text on unchanged, which means that context is added just by the
    // operations that supply their own.
    try {
        return operation();
    } catch (...) {
        // The text has to be taken inside the catch block, while the exception is still current.
        // withContext runs at this moment too, so a lambda that captures by reference sees
        // whatever body or reply had been gathered before the failure.
        RaiseError(withContext(CurrentErrorText()));
    }
}

template <class Operation>
auto PassingOn(Operation&& operation) -> decltype(operation())
{
    return PassingOn(std::forward<Operation>(operation), [](const QString& error) { return error; });
}

// Parses a reply. Of members repeated in one object only the first is kept, as the server's
// replies are read member by member and the first match wins.
Json ParseReply(const QByteArray& body)
{
    return JsonUtil::ParseFirstMemberWins(std::string_view(body.constData(), size_t(body.size())));
}

// An id as one path segment: nothing in it can reach another resource (dots included, so ".."
// cannot climb out of the collection).
QString PathSegment(const QString& id) { return QString::fromLatin1(QUrl::toPercentEncoding(id, QByteArray(), ".")); }

// An empty id would name the whole collection (GET or PUT on "users/"): refused before sending.
const QString& RequireId(const QString& id, const char* what)
{
    // The caller's own reference is returned, so the check can stand inside the expression that
    // builds the path, and an empty id raises before Send is reached.
    if (id.isEmpty())
        RaiseError(QStringLiteral("The %1 is empty: no request is sent for it").arg(QLatin1String(what)));
    return id;
}

// A caller's value as one query value: it cannot add or change parameters.
QString QueryValue(const QString& value, const QByteArray& keep = QByteArray())
{
    // keep lists characters to leave readable. With the default, "a&b=c" becomes "a%26b%3Dc"; with
    // ":,", an order such as "name:false" goes out unchanged.
    return QString::fromLatin1(QUrl::toPercentEncoding(value, keep));
}

// A query the caller wrote whole: its separators and escapes stay, only what a URL cannot carry
// (blanks, controls, characters beyond ASCII) is percent-encoded.
QString CallerQuery(const QString& query)
{
    static const QByteArray unsafe = "\"#<>\\^`{|}";
    QByteArray out;
    // Works on UTF-8 bytes, not characters, so a letter beyond ASCII gives one escape per byte:
    // "é" becomes "%C3%A9".
    for (const char ch : query.toUtf8()) {
        // Where char is signed, bytes from 0x80 up would be negative and slip past the upper
        // comparison below; the cast prevents that.
        const auto byte = static_cast<unsigned char>(ch);
        // The percent sign, "&" and "=" are not in the unsafe set, so "name=a b%2C" becomes
        // "name=a%20b%2C" and an existing escape is not encoded twice. The padding to two digits
        // matters for control characters: a tab gives "%09" and not "%9".
        if (byte <= 0x20 || byte >= 0x7f || unsafe.contains(ch))
            out += '%' + QByteArray::number(byte, 16).toUpper().rightJustified(2, '0');
        else
            out += ch;
    }
    return QString::fromLatin1(out);
}

// A number the protocol writes bare: the text must be one JSON number.
Json BareNumber(const QString& text)
{
    // Stays null when parsing fails, so the single is_number test rejects both malformed text and
    // valid JSON of another type. "12" passes; "", "12abc", "007" and a quoted "12" are refused.
    Json v;
    try {
        v = Json::parse(ToStd(text));
    } catch (const Json::exception&) {
    }
    if (!v.is_number())
        RaiseError(QStringLiteral("'%1' is not a valid number").arg(text));
    return v;
}

// Numbers separated by commas, written bare inside a JSON array.
Json BareNumberList(const QString& text)
{
    // The brackets turn "1,2" into the array [1,2]. Empty text gives an empty array, which passes.
    // A failed parse leaves null, over which the loop below runs zero times, so is_array alone
    // decides that case.
    Json v;
    try {
        v = Json::parse("[" + ToStd(text) + "]");
    } catch (const Json::exception&) {
    }
    bool numbers = v.is_array();
    // Checks the elements one by one, because text such as "1,true" or "1,[2]" is a valid array
    // but not a list of numbers.
    for (const Json& n : v)
        numbers = numbers && n.is_number();
    if (!numbers)
        RaiseError(QStringLiteral("'%1' is not a list of numbers separated by commas").arg(text));
    return v;
}

template <class F>
void EachRow(const Json& reply, std::string_view path, F&& f)
{
    // A missing path or a value that is not an array counts as no rows, not as an error. Callers
    // that need to tell the two apart have to test the path themselves.
    const Json* rows = JsonUtil::FindPath(reply, path);
    if (rows && rows->is_array())
        for (const Json& row : *rows)
            f(row);
}

// Every member of that name, in order; replies are read member by member.
template <class F>
void EachMember(const Json& object, const char* name, F&& f)
{
    // Needed because an iterator over a JSON array has no key and raises when asked for one.
    if (!object.is_object())
        return;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.key() == name)
            f(*it);
}

// One entry of a search's "conditions". values must be an array even for a single value, and op is
// the protocol's operator number, passed on without a check.
Json Condition(const char* column, int op, Json values)
{
    Json c = Json::object();
    c["column"] = column;
    c["operator"] = op;
    c["values"] = std::move(values);
    return c;
}

// Builds the body shared by the event searches and the export: {"Query": {...}} with the results
// ordered by "datetime". columns and headers may be null and are then left out of the query; the
// export is the one caller that supplies them.
Json EventQuery(int limit, Json conditions, bool descending, const Json* columns = nullptr, const Json* headers = nullptr)
{
    Json order = Json::object();
    order["column"] = "datetime";
    order["descending"] = descending;
    Json query = Json::object();
    query["limit"] = limit;
    query["conditions"] = std::move(conditions);
    if (columns)
        query["columns"] = *columns;
    if (headers)
        query["headers"] = *headers;
    query["orders"] = Json::array({order});
    Json body = Json::object();
    body["Query"] = std::move(query);
    return body;
}

// ISO 8601 date-time, any offset, written again in UTC with "Z".
std::string UtcText(const QString& text) { return ToStd(AcsDate::IsoText(AcsDate::Iso8601(text))); }

// Dates of a user held within the years the server accepts.
void ClampUserDates(TUser& usr, bool upper)
{
    // An invalid or unset date counts as year 0, so it falls below the lower limit and gets the
    // earliest date instead of being sent empty.
    const auto year = [](const QDateTime& dt) { return dt.isValid() ? dt.date().year() : 0; };
    const auto at = [](int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC); };
    // The comparison is by year alone. A start in 1999 becomes 2001-01-01 00:00; with upper set,
    // one in 2035 becomes 2030-12-31 00:00. Without upper, late years are left as they are.
    if (year(usr.StartDatetime()) < 2001)
        usr.SetStartDatetime(at(2001, 1, 1, 0, 0));
    else if (upper && year(usr.StartDatetime()) > 2030)
        usr.SetStartDatetime(at(2030, 12, 31, 0, 0));
    // Expiry dates move to 23:59 where start dates move to 00:00. When both are clamped to the
    // same day, the start still comes before the expiry.
    if (year(usr.ExpiryDatetime()) < 2001)
        usr.SetExpiryDatetime(at(2001, 1, 1, 23, 59));
    else if (upper && year(usr.ExpiryDatetime()) > 2030)
        usr.SetExpiryDatetime(at(2030, 12, 31, 23, 59));
}

// Changes the caller's object and not a copy, so after an add or an update usr holds the filtered
// texts that were sent.
void FilterUserFields(TUser& usr)
{
    usr.SetName(TDM_AcsAPI::FieldName_AllowedCharacters(usr.Name()));
    usr.SetPhoneNumber(TDM_AcsAPI::FieldPhone_AllowedCharacters(usr.PhoneNumber()));
    usr.SetEmail(TDM_AcsAPI::FieldEMail_AllowedCharacters(usr.Email()));
}

// The server takes a group as an object with a bare number: "5" becomes {"id": 5}. Text that is
// not a number raises here, before a request is sent.
Json GroupIdObject(const QString& id)
{
    Json group = Json::object();
    group["id"] = BareNumber(id);
    return group;
}

Json Wrap(const char* name, Json inner)
{
    Json body = Json::object();
    body[name] = std::move(inner);
    return body;
}

} // namespace

TDM_AcsAPI::TDM_AcsAPI(HttpOptions options) : RESTClient(std::move(options)) {}

// ---- Sending -----------------------------------------------------------------------------------

void TDM_AcsAPI::RESTRequestHTTPProtocolError(int status)
{
    // 400 and 401 carry the server's refusal in a "Response" body: they are read as replies.
    if (status == 400 || status == 401)
        return;
    RaiseError(QStringLiteral("HTTPProtocolError:") + QString::number(status));
}

// The single way out to the network for this class. An empty sessionHeader sends no session at
// all. A null body means a request without one, whereas a pointer to an empty string still sends a
// body with its content type. It returns normally for statuses below 300 and for 400 and 401.
HttpReply TDM_AcsAPI::Send(const QByteArray& method, const QString& address, const QByteArray& sessionHeader,
                           const QString& sessionId, const QString* body)
{
    HttpRequest request;
    request.method = method;
    request.url = address;
    request.headers = {{"Accept", kAccept}, {"Accept-Charset", kAcceptCharset}};
    if (!sessionHeader.isEmpty())
        request.headers.emplace_back(sessionHeader, sessionId.toUtf8());
    if (body) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.hasBody = true;
        request.body = body->toUtf8();
    } else if (method != "GET" && method != "HEAD") {
        // A POST, PUT or DELETE without a length is refused with 411 by a strict server.
        request.headers.emplace_back("Content-Length", "0");
    }
    HttpReply reply = RESTClient.perform(request);
    // The check starts at 300, so a redirect that reaches this point is raised as a protocol error
    // too, and its body is not read as a reply.
    if (reply.status >= 300)
        RESTRequestHTTPProtocolError(reply.status);
    return reply;
}

// Arrays and bare values are refused, so the operations built on Request can look up members
// directly. Get, Post and taCall skip this step and accept any JSON value.
Json TDM_AcsAPI::ReadObject(const HttpReply& reply)
{
    Json result = ParseReply(reply.body);
    if (!result.is_object())
        RaiseError(QStringLiteral("Invalid JSON: an object was expected"));
    return result;
}

// subPath is appended to url as it stands, so it carries no leading slash and must already be
// encoded. The result says nothing about success: the caller still has to run CheckResponse on it.
Json TDM_AcsAPI::Request(const QByteArray& method, const QString& subPath, const QString* body)
{
    return ReadObject(Send(method, url + subPath, kSessionHeader, bs_session_id, body));
}

void TDM_AcsAPI::CheckResponse(TResponse& response, const Json& reply)
{
    // Both flags are cleared first, so a TResponse reused from an earlier call cannot keep a stale
    // success when the reply holds no "Response". code and message are written only when the reply
    // has them.
    response.ok = false;
    response.ta_ok = false;
    if (!reply.is_object())
        return;
    for (auto it = reply.begin(); it != reply.end(); ++it) {
        if (it.key() != "Response")
            continue;
        if (it->is_object()) {
            for (auto m = it->begin(); m != it->end(); ++m) {
                if (m.key() == "code") {
                    // Success is decided by the code's text being exactly "0"; a "Response"
                    // without a code leaves ok false.
                    response.code = JsonUtil::ValueText(*m);
                    response.ok = response.code == QLatin1String("0");
                } else if (m.key() == "message") {
                    response.message = JsonUtil::ValueText(*m);
                }
            }
        }
        return; // only the first "Response" counts
    }
}

// ---- Session -----------------------------------------------------------------------------------

Json TDM_AcsAPI::Login(TResponse& response, bool isHTTPS, const QString& t_ip, const QString& t_port,
                       const QString& t_login_id, const QString& t_password, const QString& t_ta_port)
{
    const QString scheme = isHTTPS ? QStringLiteral("https") : QStringLiteral("http");
    const QString base = scheme + QStringLiteral("://") + t_ip + QLatin1Char(':');
    // Both base addresses end in a slash, as the operations append paths such as "login" directly.
    // The two services share scheme and host and differ in port and path.
    return Login(response, base + t_port + QStringLiteral("/api/"), t_login_id, t_password,
                 base + t_ta_port + QStringLiteral("/tna/"));
}

Json TDM_AcsAPI::Login(TResponse& response, const QString& t_url, const QString& t_login_id, const QString& t_password,
                       const QString& t_url_ta)
{
    // The addresses and credentials are stored before anything is sent, so they remain after a
    // failed login and Login(response) can be called again without them.
    url = t_url;
    login_id = t_login_id;
    password = t_password;
    url_ta = t_url_ta;
    Json reply = Login(response);
    // Here a refusal is raised, unlike in Login(response), which reports it through response.ok.
    // response still holds the server's code and message when the exception arrives.
    if (!response.ok)
        RaiseError(QStringLiteral("Invalid Login"));
    return reply;
}

Json TDM_AcsAPI::Login(TResponse& response)
{
    return PassingOn([&]() -> Json {
        Json user = Json::object();
        user["login_id"] = ToStd(login_id);
        user["password"] = ToStd(password);
        Json body = Json::object();
        body["User"] = std::move(user);
        const QString text = JsonUtil::Compact(body);
        // No session header: the login opens a new session.
        const HttpReply reply = Send("POST", url + QStringLiteral("login"), QByteArray(), QString(), &text);
        // Taken before the body is parsed or its outcome checked, so a refused login also replaces
        // the previous session id.
        bs_session_id = QString::fromUtf8(reply.header(kSessionHeader));
        Json copy = ReadObject(reply);
        CheckResponse(response, copy);
        return copy;
    });
}

Json TDM_AcsAPI::Logout(TResponse& response)
{
    return PassingOn([&]() -> Json {
        // If Send raises, the clear() below is not reached and the session id is kept, so the
        // logout can be tried again.
        const HttpReply reply = Send("POST", url + QStringLiteral("logout"), kSessionHeader, bs_session_id, nullptr);
        bs_session_id.clear(); // the request returned: the session is over whatever the outcome
        Json result = ReadObject(reply);
        CheckResponse(response, result);
        return result;
    });
}

// Takes a complete address, not a path below url, and still attaches the session id. There is no
// TResponse: a refusal with status 400 or 401 comes back as ordinary text for the caller to
// inspect. The reply is parsed and written again, so spacing may differ from what the server sent.
QString TDM_AcsAPI::Get(const QString& _url)
{
    return PassingOn([&]() -> QString {
        const HttpReply reply = Send("GET", _url, kSessionHeader, bs_session_id, nullptr);
        return JsonUtil::Compact(ParseReply(reply.body));
    });
}

// The counterpart of Get with a body. _body is sent as given, without being checked as JSON, while
// the reply must parse.
QString TDM_AcsAPI::Post(const QString& _url, const QString& _body)
{
    return PassingOn([&]() -> QString {
        const HttpReply reply = Send("POST", _url, kSessionHeader, bs_session_id, &_body);
        return JsonUtil::Compact(ParseReply(reply.body));
    });
}

// Calls the second service, with url_ta as the base and bs_ta_session_id as the session. Login
// stores the former but not the latter, so the id must be set before a call that needs it. The
// body is attached for each method, GET included.
QString TDM_AcsAPI::taCall(const QString& _suburl, const QString& _body, const QString& _method, bool _formated)
{
    return PassingOn([&]() -> QString {
        const QByteArray method = _method.toUpper().toUtf8();
        // The method is upper-cased before this test, so "patch" is accepted as PATCH; anything
        // outside the list raises before a request is made.
        static const QList<QByteArray> allowed = {"POST", "PUT", "GET", "DELETE", "PATCH"};
        if (!allowed.contains(method))
            RaiseError(QStringLiteral("Unsupported HTTP method: ") + _method);
        const HttpReply reply = Send(method, url_ta + _suburl, kTaSessionHeader, bs_ta_session_id, &_body);
        const Json result = ParseReply(reply.body);
        // The readable form is indented by two spaces. The replace handler substitutes bytes that
        // are not valid UTF-8, where the default handler would raise.
        return _formated ? FromStd(result.dump(2, ' ', false, Json::error_handler_t::replace)) : JsonUtil::Compact(result);
    });
}

// ---- Character filters ---------------------------------------------------------------------------

QString TDM_AcsAPI::FieldName_AllowedCharacters(const QString& srcStr)
{
    // Unwanted characters become blanks and are not removed, so the length stays the same and
    // words stay apart: "A.B/C" becomes "A B C".
    static const QString banned = QStringLiteral(".'\"|\\/*?:\t");
    QString result = srcStr;
    for (QChar& c : result)
        if (banned.contains(c))
            c = QLatin1Char(' ');
    return result;
}

// Keeps ASCII digits and plus signs and drops the rest: "+12 (34) 56-78" becomes "+12345678". The
// explicit range is narrower than QChar::isDigit, which also accepts the digits of other scripts.
QString TDM_AcsAPI::FieldPhone_AllowedCharacters(const QString& srcStr)
{
    QString result;
    for (const QChar c : srcStr)
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+'))
            result.append(c);
    return result;
}

QString TDM_AcsAPI::FieldEMail_AllowedCharacters(const QString& srcStr)
{
    static const QString banned = QStringLiteral("+'\"|\\/*?:\t");
    QString result;
    for (const QChar c : srcStr)
        if (!banned.contains(c))
            result.append(c);
    return result;
}

// ---- Users ---------------------------------------------------------------------------------------

Json TDM_AcsAPI::getUsers(TResponse& response, const QString& search_text)
{
    return PassingOn([&]() -> Json {
        Json body = Json::object();
        // The search text travels in the JSON body, so it needs no URL encoding; the JSON writer
        // escapes quotes and backslashes.
        body["limit"] = 0;
        body["search_text"] = ToStd(search_text);
        body["user_group_id"] = "1";
        body["order_by"] = "name:false";
        const QString text = JsonUtil::Compact(body);
        Json reply = Request("POST", QStringLiteral("v2/users/search"), &text);
        CheckResponse(response, reply);
        return reply;
    });
}

Json TDM_AcsAPI::getUsersList(TResponse& response, TUsers& usrs, const QString& search_text)
{
    return PassingOn([&]() -> Json {
        Json reply = getUsers(response, search_text);
        // Repeats the check getUsers made on the same reply and gives the same result. On a
        // refusal an empty object is returned, usrs is untouched and response holds the reason.
        CheckResponse(response, reply);
        if (!response.ok)
            return Json::object();
        EachMember(reply, "UserCollection", [&](const Json& collection) {
            EachMember(collection, "rows", [&](const Json& rows) {
                if (!rows.is_array())
                    return;
                for (const Json& row : rows) {
                    // The element is added first and loaded in place. If Load raises, the partly
                    // filled element stays at the end of the list.
                    usrs.user.emplace_back();
                    usrs.user.back().Load(row, false);
                }
            });
        });
        return reply;
    });
}

Json TDM_AcsAPI::getUsers(TResponse& response, int group_id, const QString& order_by)
{
    return PassingOn([&]() -> Json {
        QString subPath = QStringLiteral("users?limit=0&group_id=") + QString::number(group_id);
        // An empty order leaves the parameter out, so the server's own order applies. The colon
        // and comma stay readable because they separate field, direction and further fields.
        if (!order_by.isEmpty())
            subPath += QStringLiteral("&order_by=") + QueryValue(order_by, ":,");
        Json reply = Request("GET", subPath);
        CheckResponse(response, reply);
        return reply;
    });
}

Json TDM_AcsAPI::getUsersList(TResponse& response, TUsers& usrs, int group_id, const QString& order_by)
{
    return PassingOn([&]() -> Json {
        Json reply = getUsers(response, group_id, order_by);
        CheckResponse(response, reply);
        if (!response.ok)
            return Json::object();
        // total is read without first looking for "UserCollection", which getUsersParamsList does;
        // the rows are visited only when it is above zero.
        if (AcsJson::RequiredInteger(reply, "UserCollection.total") > 0)
            EachRow(reply, "UserCollection.rows", [&](const Json& row) {
                usrs.user.emplace_back();
                usrs.user.back().Load(row, false);
            });
        return reply;
    });
}

Json TDM_AcsAPI::getUsersParams(TResponse& response, const QString& parameters)
{
    return PassingOn([&]() -> Json {
        // The caller builds the whole query string: that is this operation's purpose.
        Json reply = Request("GET", QStringLiteral("users?") + CallerQuery(parameters));
        CheckResponse(response, reply);
        return reply;
    });
}

Json TDM_AcsAPI::getUsersParamsList(TResponse& response, TUsers& usrs, const QString& parameters)
{
    // Used for the error text alone; the request itself is built again in getUsersParams. The two
    // expressions must stay alike, or the message would show an address that was not called.
    const QString address = url + QStringLiteral("users?") + CallerQuery(parameters);
    QString replyText;
    return PassingOn(
        [&]() -> Json {
            Json reply = getUsersParams(response, parameters);
            // Saved before the outcome and rows are examined, so a failure while loading reports
            // the reply that caused it. If the request itself failed, this part of the message is
            // empty.
            replyText = JsonUtil::Compact(reply);
            CheckResponse(response, reply);
            if (!response.ok)
                return Json::object();
            if (JsonUtil::FindPath(reply, "UserCollection") && AcsJson::RequiredInteger(reply, "UserCollection.total") > 0)
                EachRow(reply, "UserCollection.rows", [&](const Json& row) {
                    usrs.user.emplace_back();
                    usrs.user.back().Load(row, false);
                });
            return reply;
        },
        [&](const QString& error) { return address + QStringLiteral("\r\n") + replyText + QStringLiteral("\r\n") + error; });
}

Json TDM_AcsAPI::getUser(TResponse& response, TUser& usr, const QString& t_user_id)
{
    return PassingOn([&]() -> Json {
        Json reply = Request("GET", QStringLiteral("users/") + PathSegment(RequireId(t_user_id, "user id")));
        // The user is loaded before the outcome is checked. A reply without "User" leaves usr as
        // it was, so the caller has to look at response.ok before relying on it.
        if (const auto it = reply.find("User"); it != reply.end())
            usr.Load(*it, true);
        CheckResponse(response, reply);
        return reply;
    });
}

QString TDM_AcsAPI::getUser(const QString& t_user_id)
{
    return PassingOn([&]() -> QString {
        const Json reply = Request("GET", QStringLiteral("users/") + PathSegment(RequireId(t_user_id, "user id")));
        const auto it = reply.find("User");
        // This form has no TResponse to report a refusal, so a reply without "User" is raised,
        // with the whole reply in the message.
        if (it == reply.end())
            RaiseError(QStringLiteral("ERROR: JSON->") + JsonUtil::Compact(reply));
        return JsonUtil::Compact(*it);
    });
}

// Updates the fields whose flags are set; the others are absent from the body. The error text ends
// with the body in brackets, as far as it had been built.
Json TDM_AcsAPI::putUser(TResponse& response, TUser& usr, bool upg_name, bool upg_email, bool upg_phone,
                         bool upg_user_group_id, bool upg_disabled, bool upg_start_datetime, bool upg_expiry_datetime,
                         bool upg_user_title, bool upg_department)
{
    Json user = Json::object();
    // Tells the error text whether the body had been started. A failure before that, such as an
    // empty user id, ends in "[]". A group id that is not a number, with upg_name set, ends in a
    // body that holds the name alone, because bodyText is worked out anew from the fields added so
    // far.
    bool building = false;
    const auto bodyText = [&] { return building ? JsonUtil::Compact(Wrap("User", user)) : QString(); };
    return PassingOn(
        [&]() -> Json {
            // Both happen whatever the flags say, and stay in usr even when the request fails.
            ClampUserDates(usr, true);
            FilterUserFields(usr);
            const QString subPath = QStringLiteral("users/") + PathSegment(RequireId(usr.UserId(), "user id"));
            building = true;
            if (upg_name)
                user["name"] = ToStd(usr.Name());
            if (upg_email)
                user["email"] = ToStd(usr.Email());
            if (upg_phone)
                user["phone"] = ToStd(usr.PhoneNumber());
            if (upg_user_group_id)
                user["user_group_id"] = GroupIdObject(usr.UserGroup().Id());
            if (upg_disabled)
                user["disabled"] = ToStd(usr.Disabled());
            // The stored digits go out as they are, marked "Z": no zone conversion.
            if (upg_start_datetime)
                user["start_datetime"] = ToStd(AcsDate::IsoText(usr.StartDatetime()));
            if (upg_expiry_datetime)
                user["expiry_datetime"] = ToStd(AcsDate::IsoText(usr.ExpiryDatetime()));
            if (upg_user_title)
                user["user_title"] = ToStd(usr.UserTitle());
            if (upg_department)
                user["department"] = ToStd(usr.Department());
            const QString text = bodyText();
            Json reply = Request("PUT", subPath, &text);
            CheckResponse(response, reply);
            return reply;
        },
        [&](const QString& error) { return error + QLatin1Char('[') + bodyText() + QLatin1Char(']'); });
}

Json TDM_AcsAPI::putUser(TResponse& response, const QString& t_user_id, const QString& field, const QString& value)
{
    return PassingOn([&]() -> Json {
        Json user = Json::object();
        // Sends one field, named by the caller, and its value goes out as a JSON string even when
        // it looks like a number. A field that needs an object, such as the user group, has to go
        // through one of the other two forms.
        user[ToStd(field)] = ToStd(value);
        const QString text = JsonUtil::Compact(Wrap("User", std::move(user)));
        Json reply = Request("PUT", QStringLiteral("users/") + PathSegment(RequireId(t_user_id, "user id")), &text);
        CheckResponse(response, reply);
        return reply;
    });
}

Json TDM_AcsAPI::putUser(TResponse& response, const QString& t_user_id, const QString& body)
{
    return PassingOn([&]() -> Json {
        // The body is sent unchanged, so the caller must already have wrapped the fields in
        // "User". The user id comes from the parameter alone, whatever the body says.
        Json reply = Request("PUT", QStringLiteral("users/") + PathSegment(RequireId(t_user_id, "user id")), &body);
        CheckResponse(response, reply);
        return reply;
    });
}

Json TDM_AcsAPI::addUser(TResponse& response, TUser& usr, bool _endpoint)
{
    QString text;
    return PassingOn(
        [&]() -> Json {
            // Without the upper limit, years after 2030 go out as they are, unlike in putUser. The
            // clamped dates and filtered texts stay in usr afterwards.
            ClampUserDates(usr, false);
            FilterUserFields(usr);
            Json user = Json::object();
            // The id goes in the body and not in the address, so it is neither percent-encoded nor
            // checked with RequireId.
            user["user_id"] = ToStd(usr.UserId());
            user["name"] = ToStd(usr.Name());
            // A blank email is left out of the body. The other texts are sent even when they are
            // empty.
            if (!usr.Email().trimmed().isEmpty())
                user["email"] = ToStd(usr.Email());
            user["phone"] = ToStd(usr.PhoneNumber());
            user["user_group_id"] = GroupIdObject(usr.UserGroup().Id());
            user["disabled"] = ToStd(usr.Disabled());
            user["start_datetime"] = ToStd(AcsDate::IsoText(usr.StartDatetime()));
            user["expiry_datetime"] = ToStd(AcsDate::IsoText(usr.ExpiryDatetime()));
            user["user_title"] = ToStd(usr.UserTitle());
            user["department"] = ToStd(usr.Department());
            if (!usr.Cards().empty()) {
                Json cards = Json::array();
                for (const TCard& card : usr.Cards())
                    cards.push_back(Json{{"id", ToStd(card.Id())}});
                user["cards"] = std::move(cards);
            }
            // Kept outside the operation so that the error message can show the body. A failure
            // before this line, such as a group id that is not a number, leaves that part of the
            // message empty.
            text = JsonUtil::Compact(Wrap("User", std::move(user)));
            const QString address = url + QStringLiteral("users");
            Json reply = Request("POST", QStringLiteral("users"), &text);
            CheckResponse(response, reply);
            // On request, the caller gets a record of what was sent: method, address and body. It
            // is set whether or not the server accepted the user, but not when the request raised.
            if (_endpoint)
                response.endpoint = QStringLiteral("POST ") + address + QStringLiteral("\r\n") + text;
            return reply;
        },
        [&](const QString& error) { return text + QStringLiteral("\r\n") + error; });
}

Json TDM_AcsAPI::delUser(TResponse& response, const QString& user_id)
{
    // "5+7" goes out as "users?id=5+7", while an "&" in the text becomes "%26" and cannot start
    // another parameter. An empty id is refused before the request.
    return PassingOn([&]() -> Json {
        // "ID+ID" (and "ID,ID") names several users: the separators go out as they are.
        Json reply = Request("DELETE", QStringLiteral("users?id=") + QueryValue(RequireId(user_id, "user id"), "+,"));
        CheckResponse(response, reply);
        return reply;
    });
}

// ---- Custom user fields ------------------------------------------------------------------------

bool TDM_AcsAPI::assignedCustomUserField(const QString& _cuf_name, QString& _cuf_id)
{
    return PassingOn(
        [&]() -> bool {
            const Json reply = Request("GET", QStringLiteral("setting/custom_fields"));
            if (AcsJson::RequiredInteger(reply, "CustomFieldCollection.total") <= 0)
                return false;
            const Json* rows = JsonUtil::FindPath(reply, "CustomFieldCollection.rows");
            if (!rows || !rows->is_array())
                return false;
            for (const Json& row : *rows) {
                const Json* name = JsonUtil::FindPath(row, "name");
                // Names are compared without regard to letter case and the first match wins.
                // _cuf_id is written only on a match, so after false it still holds the caller's
                // earlier value.
                if (name && JsonUtil::ValueText(*name).compare(_cuf_name, Qt::CaseInsensitive) == 0) {
                    _cuf_id = AcsJson::RequiredText(row, "id");
                    return true;
                }
            }
            return false;
        },
        [](const QString& error) {
            return QStringLiteral("ERROR assginedCUF: Biostar2 - /api/setting/custom_fields -> ") + error;
        });
}

QString TDM_AcsAPI::getCustomUserFields_name_csv()
{
    return PassingOn(
        [&]() -> QString {
            const Json reply = Request("GET", QStringLiteral("setting/custom_fields"));
            QStringList names;
            // A total of zero skips the rows and gives an empty string. Otherwise the names are
            // joined in the order of the reply with semicolons, as in "A;B;C".
            if (AcsJson::RequiredInteger(reply, "CustomFieldCollection.total") > 0)
                EachRow(reply, "CustomFieldCollection.rows",
                        [&](const Json& row) { names << AcsJson::RequiredText(row, "name"); });
            return names.join(QLatin1Char(';'));
        },
        [](const QString& error) {
            return QStringLiteral("ERROR getCUF: Biostar2 - /api/setting/custom_fields -> ") + error;
        });
}

// ---- User groups -------------------------------------------------------------------------------

Json TDM_AcsAPI::Acs_getUserGroups(TResponse& response, T2UserGroups& userGroups)
{
    return PassingOn([&]() -> Json {
        Json reply = Request("GET", QStringLiteral("user_groups"));
        // Rows first, outcome after: the groups are taken whatever the outcome says.
        EachMember(reply, "UserGroupCollection", [&](const Json& collection) {
            EachMember(collection, "rows", [&](const Json& rows) {
                if (!rows.is_array())
                    return;
                for (const Json& row : rows) {
                    userGroups.userGroup.emplace_back();
                    userGroups.userGroup.back().Load(row);
                }
            });
        });
        CheckResponse(response, reply);
        return reply;
    });
}

Json TDM_AcsAPI::getUserGroups(TResponse& response, TUserGroups& userGroups)
{
    return PassingOn([&]() -> Json {
        // An empty object is a search without criteria. It is sent as a real body, so the request
        // carries a JSON content type.
        const QString body = QStringLiteral("{}");
        Json reply = Request("POST", QStringLiteral("v2/user_groups/search"), &body);
        // The rows are loaded before the outcome is checked, so groups may have been added even
        // when response.ok ends up false.
        EachRow(reply, "UserGroupCollection.rows", [&](const Json& row) {
            userGroups.userGroup.emplace_back();
            userGroups.userGroup.back().Load(row);
        });
        CheckResponse(response, reply);
        return reply;
    });
}

Json TDM_AcsAPI::addUserGroups(TResponse& response, const QString& t_name, const QString& t_parent_id)
{
    return PassingOn([&]() -> Json {
        Json group = Json::object();
        // The parent is sent as an object and not as plain text: parent "1" with name "A" gives
        // {"UserGroup": {"parent_id": {"id": 1}, "name": "A"}}.
        group["parent_id"] = GroupIdObject(t_parent_id);
        group["name"] = ToStd(t_name);
        const QString text = JsonUtil::Compact(Wrap("UserGroup", std::move(group)));
        Json reply = Request("POST", QStringLiteral("user_groups"), &text);
        CheckResponse(response, reply);
        return reply;
    });
}

// Climbs from a group towards the root until it meets the ancestor at the depth sought, with one
// request per level. From a group at depth 3 looking for depth 1, it reads depths 3, 2 and 1 and
// returns the last. The starting group itself counts when its depth already matches. The two
// outputs are written only when the result is true.
bool TDM_AcsAPI::getUserGroupDepth(int _userGroupId_from, int _find_userGroupDepth, int& _userGroupId,
                                   QString& _userGroupName)
{
    return PassingOn([&]() -> bool {
        int current = _userGroupId_from;
        // Each step climbs one level, so a well-formed tree ends within its depth; the bound only
        // stops a server whose parents form a loop.
        for (int step = 0; step < 1000; ++step) {
            // The search takes a list of ids as texts, so group 9 goes out as
            // {"user_group_id_list": ["9"]}; one id is asked for at a time and the first row is
            // used.
            Json list = Json::array({ToStd(QString::number(current))});
            const QString text = JsonUtil::Compact(Wrap("user_group_id_list", std::move(list)));
            const Json reply = Request("POST", QStringLiteral("v2/user_groups/search"), &text);
            const Json* rows = JsonUtil::FindPath(reply, "UserGroupCollection.rows");
            if (!rows || !rows->is_array() || rows->empty())
                return false;
            const Json& row = rows->front();
            if (!JsonUtil::FindPath(row, "depth"))
                return false;
            const int depth = AcsJson::RequiredInteger(row, "depth");
            // Depth falls on the way up, so a group already above the level sought cannot have an
            // ancestor there: looking for depth 4 from depth 3 ends here.
            if (depth < _find_userGroupDepth)
                return false;
            if (depth == _find_userGroupDepth) {
                _userGroupId = AcsJson::RequiredInteger(row, "id");
                _userGroupName = JsonUtil::PathText(row, "name");
                return true;
            }
            if (depth == 0) // the top reached without meeting the depth sought
                return false;
            int parent = 0;
            // A parent id that cannot be read as a number, or a group that names itself as parent,
            // ends the climb. Longer loops are left to the bound on the steps.
            if (!AcsJson::TryInteger(JsonUtil::PathText(row, "parent_id.id"), parent) || parent == current)
                return false;
            current = parent;
        }
        return false;
    });
}

// ---- Devices -----------------------------------------------------------------------------------

Json TDM_AcsAPI::getDevices(TResponse& response, const QString& dev_id)
{
    return PassingOn([&]() -> Json {
        // One operation with two meanings: an empty id lists the devices, any other reads that
        // device's configuration. Code that wants a single device must therefore rule out an empty
        // id first.
        const QString subPath = dev_id.isEmpty()
                                    ? QStringLiteral("devices")
                                    : QStringLiteral("devices/") + PathSegment(dev_id) + QStringLiteral("/config");
        Json reply = Request("GET", subPath);
        CheckResponse(response, reply);
        return reply;
    });
}

Json TDM_AcsAPI::getDevicesList(TResponse& response, TDevices& devices)
{
    return PassingOn([&]() -> Json {
        Json reply = getDevices(response, QString());
        CheckResponse(response, reply);
        if (!response.ok)
            return Json::object();
        // A reply without "DeviceCollection" is treated as having no devices, and total is read
        // only when the collection is there.
        if (JsonUtil::FindPath(reply, "DeviceCollection") && AcsJson::RequiredInteger(reply, "DeviceCollection.total") > 0)
            EachRow(reply, "DeviceCollection.rows", [&](const Json& row) {
                devices.device.emplace_back();
                devices.device.back().Load(row);
            });
        return reply;
    });
}

Json TDM_AcsAPI::getDevice(TResponse& response, TDevice& device, const QString& dev_id)
{
    return PassingOn([&]() -> Json {
        // Without RequireId an empty id would fetch the whole list, since getDevices gives that
        // case another meaning.
        Json reply = getDevices(response, RequireId(dev_id, "device id"));
        CheckResponse(response, reply);
        if (!response.ok)
            return Json::object();
        // Reached only after a successful outcome, unlike in getUser, so a refusal leaves device
        // unchanged. It is also unchanged when the reply has no "Device".
        if (const auto it = reply.find("Device"); it != reply.end())
            device.Load(*it);
        return reply;
    });
}

Json TDM_AcsAPI::putDevice(TResponse& response, const QString& t_device_id, const QString& body)
{
    return PassingOn([&]() -> Json {
        Json reply = Request("PUT", QStringLiteral("devices/") + PathSegment(RequireId(t_device_id, "device id")), &body);
        CheckResponse(response, reply);
        return reply;
    });
}

// ---- Cards -------------------------------------------------------------------------------------

Json TDM_AcsAPI::getCards(TResponse& response, int& total, int offset, int limit)
{
    return PassingOn([&]() -> Json {
        Json reply = Request("GET", QStringLiteral("cards?offset=%1&limit=%2").arg(offset).arg(limit));
        // Reset first, so a reply without a total gives 0 and not the caller's old value. getCard
        // relies on this to stop paging.
        total = 0;
        if (const Json* t = JsonUtil::FindPath(reply, "CardCollection.total"))
            total = AcsJson::ToInteger(JsonUtil::ValueText(*t));
        CheckResponse(response, reply);
        return reply;
    });
}

// Searches the card list page by page, as rows are compared here and not by the server. There are
// three results: the matching row with response.ok true; an empty object with ok false when the
// server refuses a page; and no value, also with ok false, when the pages run out without a match.
std::optional<Json> TDM_AcsAPI::getCard(TResponse& response, TCard& card, const QString& card_id)
{
    return PassingOn([&]() -> std::optional<Json> {
        constexpr int page = 200;
        // The loop has no condition of its own and ends by a return. With a total of 450 it asks
        // for offsets 0, 200 and 400, then stops because 400 + 200 reaches the total.
        for (int offset = 0;; offset += page) {
            int total = 0;
            const Json reply = getCards(response, total, offset, page);
            if (!response.ok)
                return Json::object();
            // A successful page has just set the flag to true, so it has to be lowered before the
            // rows are compared. Otherwise the first row would pass as the card sought.
            response.ok = false; // from here on: whether the card was found
            const Json* rows = JsonUtil::FindPath(reply, "CardCollection.rows");
            if (rows && rows->is_array()) {
                for (const Json& row : *rows) {
                    if (!row.is_object())
                        continue;
                    for (auto it = row.begin(); it != row.end(); ++it) {
                        const std::string& key = it.key();
                        const Json& v = *it;
                        if (key == "card_id") {
                            // The break leaves the loop over members, not the one over rows; with
                            // response.ok still false, the search goes on with the next row.
                            if (JsonUtil::ValueText(v) != card_id)
                                break; // not this card: the rest of the row is skipped
                            card.SetCardId(card_id);
                            response.ok = true;
                        } else if (key == "id") {
                            card.SetId(JsonUtil::ValueText(v));
                        } else if (key == "display_card_id") {
                            card.SetDisplayCardId(JsonUtil::ValueText(v));
                        } else if (key == "status") {
                            card.SetStatus(AcsJson::ToInteger(JsonUtil::ValueText(v)));
                        } else if (key == "is_blocked") {
                            card.SetIsBlocked(JsonUtil::TruthValue(v));
                        } else if (key == "is_assigned") {
                            card.SetIsAssigned(JsonUtil::TruthValue(v));
                        } else if (key == "mobile_card") {
                            card.SetMobileCard(JsonUtil::TruthValue(v));
                        } else if (key == "user_id" && v.is_object()) {
                            // Here "user_id" is an object describing the card's owner, with the id
                            // in a member of the same name. A value of any other type is passed
                            // over and leaves the owner fields as they were.
                            card.SetUserId(JsonUtil::PathText(v, "user_id"));
                            card.SetUserName(JsonUtil::PathText(v, "name"));
                        }
                    }
                    if (response.ok)
                        return row;
                }
            }
            // A total that is an exact multiple of the page size does not cost an extra request:
            // with 400 cards the page at offset 200 is the last.
            if (offset + page >= total)
                return std::nullopt;
        }
    });
}

Json TDM_AcsAPI::postCard(TResponse& response, int card_type_id, int card_type_type, const QString& card_id,
                          const QString& wiegand_format_id)
{
    return PassingOn([&]() -> Json {
        Json cardType = Json::object();
        // Both type numbers go out as JSON texts and not as bare numbers: 1 becomes "1".
        cardType["id"] = std::to_string(card_type_id);
        cardType["type"] = std::to_string(card_type_type);
        Json wiegand = Json::object();
        wiegand["id"] = ToStd(wiegand_format_id);
        Json row = Json::object();
        row["card_type"] = std::move(cardType);
        row["card_id"] = ToStd(card_id);
        row["display_card_id"] = ToStd(card_id);
        row["idDel"] = false;
        row["wiegand_format_id"] = std::move(wiegand);
        // The inner Wrap puts the single row in an array under "rows", giving {"CardCollection":
        // {"rows": [{...}]}}.
        const QString text = JsonUtil::Compact(Wrap("CardCollection", Wrap("rows", Json::array({row}))));
        Json reply = Request("POST", QStringLiteral("cards"), &text);
        CheckResponse(response, reply);
        return reply;
    });
}

QString TDM_AcsAPI::postCard(TResponse& response, QString& new_card_id, int card_type_id, int card_type_type,
                             const QString& card_id, const QString& wiegand_format_id)
{
    return PassingOn([&]() -> QString {
        // Cleared before the request, so the id is empty after a refusal or an exception and
        // cannot be mistaken for that of an earlier card.
        new_card_id.clear();
        const Json reply = postCard(response, card_type_id, card_type_type, card_id, wiegand_format_id);
        if (response.ok) {
            const Json* total = JsonUtil::FindPath(reply, "CardCollection.total");
            if (total && AcsJson::ToInteger(JsonUtil::ValueText(*total)) > 0) {
                const Json& rows = AcsJson::Required(reply, "CardCollection.rows");
                // Taking front() of an empty array is undefined, so a total above zero without any
                // rows is raised as an error first.
                if (!rows.is_array() || rows.empty())
                    RaiseError(QStringLiteral("Value 'CardCollection.rows' not found"));
                new_card_id = AcsJson::RequiredText(rows.front(), "id");
            } else {
                response.ok = false; // accepted, but no card came back
            }
        }
        return JsonUtil::Compact(reply);
    });
}

// ---- Events ------------------------------------------------------------------------------------

namespace {

// Appends the rows to what marcatges already holds, so successive searches can be gathered in one
// list. Both forms of getEvents call it after a successful outcome.
void ReadEvents(const Json& reply, TMarcatges& marcatges)
{
    EachRow(reply, "EventCollection.rows", [&](const Json& row) {
        marcatges.emplace_back();
        marcatges.back().Load(row);
    });
}

} // namespace

Json TDM_AcsAPI::getEvents(TResponse& response, TMarcatges& marcatges, const QString& t_datetime_ultim_llegit,
                           const QString& t_device, const QString& t_evttyp, int t_limit, const QString& t_datetime_fins)
{
    return PassingOn([&]() -> Json {
        Json conditions = Json::array();
        // Two dates give a condition with both bounds, and a start alone gives one with a single
        // value. Without a start there is no date condition at all, even when t_datetime_fins is
        // filled.
        if (!t_datetime_ultim_llegit.isEmpty()) {
            if (!t_datetime_fins.isEmpty())
                conditions.push_back(
                    Condition("datetime", 3, Json::array({UtcText(t_datetime_ultim_llegit), UtcText(t_datetime_fins)})));
            else
                conditions.push_back(Condition("datetime", 5, Json::array({UtcText(t_datetime_ultim_llegit)})));
        }
        // The device is one id sent as text, while the event types below may be several, as in
        // "1,2", and go out as bare numbers.
        conditions.push_back(Condition("device_id", 0, Json::array({ToStd(t_device)})));
        conditions.push_back(Condition("event_type_id", 2, BareNumberList(t_evttyp)));
        const QString text = JsonUtil::Compact(EventQuery(t_limit, std::move(conditions), false));
        Json reply = Request("POST", QStringLiteral("events/search"), &text);
        CheckResponse(response, reply);
        if (response.ok)
            ReadEvents(reply, marcatges);
        return reply;
    });
}

Json TDM_AcsAPI::getEvents(TResponse& response, TMarcatges& marcatges, const QString& t_dInici, const QString& t_dFi,
                           const QString& t_device, const QString& t_evttyp, bool t_descending)
{
    return PassingOn([&]() -> Json {
        Json conditions = Json::array();
        // The dates go out exactly as given, where the other form converts them to UTC with
        // UtcText. The caller must supply them in the form the server expects.
        conditions.push_back(Condition("datetime", 3, Json::array({ToStd(t_dInici), ToStd(t_dFi)})));
        conditions.push_back(Condition("device_id", 0, Json::array({ToStd(t_device)})));
        conditions.push_back(Condition("event_type_id", 2, BareNumberList(t_evttyp)));
        // This form fixes the limit at 3000 and lets the caller choose the direction; the other
        // takes a limit and sorts in ascending order.
        const QString text = JsonUtil::Compact(EventQuery(3000, std::move(conditions), t_descending));
        Json reply = Request("POST", QStringLiteral("events/search"), &text);
        CheckResponse(response, reply);
        if (response.ok)
            ReadEvents(reply, marcatges);
        return reply;
    });
}

// Asks the server to write the events to a file and returns the "File.uri" of the reply, not the
// contents. An empty result means a refusal or a reply without "File", which response.ok tells
// apart. Errors are preceded by the request body.
QString TDM_AcsAPI::getEventsExport(TResponse& response, const QString& t_datetime_inici, const QString& t_datetime_fi,
                                    const QString& t_evttyp, const QString& t_devices, int t_limit)
{
    QString text;
    return PassingOn(
        [&]() -> QString {
            Json conditions = Json::array();
            conditions.push_back(Condition("datetime", 3, Json::array({UtcText(t_datetime_inici), UtcText(t_datetime_fi)})));
            // "all" leaves the condition out, so the search is not restricted by device; event
            // types work the same way below. Any other text must be a list of numbers, or it
            // raises before the request is sent.
            if (t_devices != QLatin1String("all"))
                conditions.push_back(Condition("device_id", 0, BareNumberList(t_devices)));
            if (t_evttyp != QLatin1String("all"))
                conditions.push_back(Condition("event_type_id", 2, BareNumberList(t_evttyp)));
            // Columns and headers match by position, eight of each, so one cannot be added,
            // removed or moved without the other. Both are built on the first call and then
            // reused.
            static const Json columns = Json::array({"datetime", "door_id.name", "device_id.id", "device_id.name",
                                                     "user_group_id", "user_id", "event_type_id", "tna_key"});
            static const Json headers =
                Json::array({"Date", "Door", "Device ID", "Device", "User Group", "User", "Event", "TNA Key"});
            text = JsonUtil::Compact(EventQuery(t_limit, std::move(conditions), false, &columns, &headers));
            const Json reply = Request("POST", QStringLiteral("events/export"), &text);
            CheckResponse(response, reply);
            if (!response.ok || !reply.contains("File"))
                return QString();
            return JsonUtil::PathText(reply, "File.uri");
        },
        [&](const QString& error) { return text + QStringLiteral("\r\n") + error; });
}

Json TDM_AcsAPI::getEventTypes(TResponse& response)
{
    return PassingOn([&]() -> Json {
        Json reply = Request("GET", QStringLiteral("event_types"));
        CheckResponse(response, reply);
        return reply;
    });
}

Json TDM_AcsAPI::getEventTypesList(TResponse& response, TEventTypes& event_types, const QStringList& filter)
{
    return PassingOn([&]() -> Json {
        Json reply = getEventTypes(response);
        CheckResponse(response, reply);
        // On a refusal the reply itself is returned, where the user and device lists return an
        // empty object.
        if (!response.ok)
            return reply;
        EachRow(reply, "EventTypeCollection.rows", [&](const Json& row) {
            const Json* name = JsonUtil::FindPath(row, "name");
            if (!name)
                return;
            const QString text = JsonUtil::ValueText(*name);
            // A type is kept when its name contains any of the filter texts, with letter case
            // counting. An empty filter list therefore yields nothing. With the filters "AB" and
            // "BC", a type named "ABC" matches both but is added once; the return ends the work on
            // this row, not the whole list.
            for (const QString& f : filter) {
                if (text.contains(f, Qt::CaseSensitive)) {
                    event_types.eventTypes.emplace_back();
                    event_types.eventTypes.back().Load(row);
                    return; // at most once per event type
                }
            }
        });
        return reply;
    });
}

// ---- Doors and Wiegand formats -----------------------------------------------------------------

Json TDM_AcsAPI::DoorList(TResponse& response)
{
    return PassingOn([&]() -> Json {
        // The body is a fixed text without caller values, so nothing needs escaping. It asks for
        // up to 1000 doors in a single request, and no further page is fetched.
        const QString body =
            QStringLiteral("{\"limit\": 1000,\"search_text\": \"\",\"door_group_id\": \"1\",\"order_by\": \"name:false\"}");
        Json reply = Request("POST", QStringLiteral("v2/doors/search"), &body);
        CheckResponse(response, reply);
        return reply;
    });
}

Json TDM_AcsAPI::DoorList(TResponse& response, std::vector<TIdName>& doors)
{
    return PassingOn([&]() -> Json {
        Json reply = DoorList(response);
        CheckResponse(response, reply);
        // Whatever the outcome: the doors are taken when the reply holds them.
        const Json* total = JsonUtil::FindPath(reply, "DoorCollection.total");
        // A missing collection or total counts as no doors and raises nothing. Rows are appended
        // to doors, so the caller starts with an empty list if it wants these alone.
        if (reply.contains("DoorCollection") && total && AcsJson::ToInteger(JsonUtil::ValueText(*total)) > 0)
            EachRow(reply, "DoorCollection.rows", [&](const Json& row) {
                doors.emplace_back();
                doors.back().SetId(AcsJson::RequiredText(row, "id"));
                doors.back().SetName(AcsJson::RequiredText(row, "name"));
            });
        return reply;
    });
}

Json TDM_AcsAPI::DoorOpen(TResponse& response, int door_id)
{
    return PassingOn([&]() -> Json {
        Json row = Json::object();
        // The id is a bare number here, so door 5 gives {"DoorCollection": {"total": 1, "rows":
        // [{"id": 5}]}}. total has to agree with the number of rows.
        row["id"] = door_id;
        Json collection = Json::object();
        collection["total"] = 1;
        collection["rows"] = Json::array({row});
        const QString text = JsonUtil::Compact(Wrap("DoorCollection", std::move(collection)));
        Json reply = Request("POST", QStringLiteral("doors/open"), &text);
        CheckResponse(response, reply);
        return reply;
    });
}

Json TDM_AcsAPI::getWiegandFormats(TResponse& response, TWiegandFormats& wiegandFormats)
{
    return PassingOn([&]() -> Json {
        Json reply = Request("GET", QStringLiteral("cards/wiegand_formats"));
        // Formats are added before the outcome is known, so the list may have grown even when
        // response.ok comes back false.
        EachRow(reply, "WiegandFormatCollection.rows", [&](const Json& row) {
            wiegandFormats.wiegandFormat.emplace_back();
            wiegandFormats.wiegandFormat.back().Load(row);
        });
        CheckResponse(response, reply);
        return reply;
    });
}
