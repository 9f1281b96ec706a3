/*
 * Turns authenticated HTTP POST requests with a JSON body into calls on a VisitStore, and the
 * results into one reply envelope. The h.head hook checks credentials, method and path; h.body
 * then parses the body, picks the endpoint's handler from a map and sends the text it returns. The
 * handlers read members through small helpers that throw ServiceError on bad input, which h.body
 * turns into a refusal. The map is built once and only read afterwards, so both hooks use it
 * without a lock. h.body does not check credentials itself, so it must run only after h.head has
 * let the request through.
 */
#include "VisitService.h"

#include "ServerCommon.h"

#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>

namespace {

const char* const kJsonType = "application/json; charset=utf-8";

// Compact output on one line. Bytes that are not valid UTF-8 come out as the replacement
// character; with the library's default handler one bad stored name would throw and cost the whole
// reply.
std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// An endpoint: the request body in, the reply's JSON text out.
using Handler = std::function<std::string(const Json& body)>;

// Adapts a function that returns Json to the Handler type. The dump runs inside the handler, so a
// failure there is caught in h.body like one in the endpoint itself.
template <typename F>
Handler Dumped(F f)
{
    return [f](const Json& body) { return Dump(f(body)); };
}

void Reply(HttpResponse& res, int httpStatus, const Json& body)
{
    res.status = httpStatus;
    res.setContent(Dump(body), kJsonType);
}

// The envelope of a failure: status is a fixed code for programs to test, message a sentence for
// people.
Json Refusal(const std::string& status, const std::string& message)
{
    Json j;
    j["result"] = false;
    j["status"] = status;
    j["message"] = message;
    return j;
}

// The inner braces are read by the JSON library as a key and its value, so this is the object
// {"result":true} and not an array.
Json Success() { return Json{{"result", true}}; }

// rows is taken by value and moved on, so a caller that passes a temporary list pays for no copy
// of it.
Json Success(Json rows)
{
    Json j = Success();
    j["rows"] = std::move(rows);
    return j;
}

ServiceError BadRequest(const std::string& message) { return ServiceError("BAD_REQUEST", message); }

// ---- reading request members

// A member read as text: strings as they are, numbers as their decimal text. Anything else
// (objects, arrays, booleans, null) is refused rather than guessed at.
std::optional<std::string> OptionalText(const Json& body, const char* name)
{
    // An absent member gives nullopt, while one present as null falls through to the throw at the
    // end. The number 12 gives "12", the same as the string "12".
    const auto it = body.find(name);
    if (it == body.end())
        return std::nullopt;
    if (it->is_string()) {
        // PostgreSQL's texts cannot hold a NUL (libpq would cut the text there): refused on either
        // database, so that both store and answer the same.
        if (it->get_ref<const std::string&>().find('\0') != std::string::npos)
            throw BadRequest(std::string(name) + " holds a NUL character (\\u0000)");
        return it->get<std::string>();
    }
    if (it->is_number_integer() || it->is_number_unsigned())
        return it->dump();
    if (it->is_number_float())
        return it->dump();
    throw BadRequest(std::string(name) + " must be a string");
}

std::string RequiredText(const Json& body, const char* name)
{
    auto v = OptionalText(body, name);
    if (!v)
        throw BadRequest(std::string(name) + " is missing");
    return *v;
}

// An empty string is blank too. Only ASCII white space counts, so a name made of a non-breaking
// space is not blank.
bool IsBlank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// Refuses a blank name, but returns an accepted one untrimmed: " Anna " keeps its spaces and is a
// different text from "Anna".
std::string RequiredName(const Json& body, const char* name)
{
    std::string v = RequiredText(body, name);
    if (IsBlank(v))
        throw BadRequest(std::string(name) + " is empty");
    return v;
}

std::string Client(const Json& body)
{
    std::string v = RequiredText(body, "id_license");
    if (IsBlank(v))
        throw BadRequest("id_license is empty");
    return v;
}

// Longer than any name searched for, and well below the database's own limit on LIKE patterns
// (50,000 bytes), past which it fails the query.
constexpr size_t kMaxSearchBytes = 1000;

// The search pattern, as a LIKE pattern; absent means everything.
std::string Pattern(const Json& body)
{
    // Only an absent member becomes "%"; an empty string is passed on as it is. The limit below
    // counts bytes, so an accented letter in UTF-8 uses up two or more.
    std::string pattern = OptionalText(body, "search").value_or("%");
    if (pattern.size() > kMaxSearchBytes)
        throw BadRequest("search is longer than " + std::to_string(kMaxSearchBytes) + " bytes");
    return pattern;
}

long long ParseId(const std::string& text, const char* name)
{
    // Eighteen digits fit in a long long, whose largest value has nineteen, so stoll cannot go out
    // of range. A sign, a space or a decimal point is refused, while leading zeros are accepted:
    // "007" gives 7.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        throw BadRequest(std::string(name) + " must be a whole number, not \"" + text + "\"");
    return std::stoll(text);
}

long long RequiredId(const Json& body, const char* name)
{
    const auto it = body.find(name);
    if (it == body.end())
        throw BadRequest(std::string(name) + " is missing");
    // Tested ahead of ParseId so that 12.0 gets a plain message; its decimal text holds a point
    // and would be refused there anyway.
    if (it->is_number_float())
        throw BadRequest(std::string(name) + " must be a whole number");
    return ParseId(RequiredText(body, name), name);
}

// An absent date gives nullopt, but one that cannot be read is an error and never passes as
// absent. Callers set endOfDay for data_out and leave it false for data_in.
std::optional<std::string> OptionalDate(const Json& body, const char* name, bool endOfDay)
{
    const auto text = OptionalText(body, name);
    if (!text)
        return std::nullopt;
    auto norm = VisitTime::Normalise(*text, endOfDay);
    if (!norm)
        throw BadRequest(std::string(name) + " is not a date \"yyyy-mm-dd hh:nn:ss\": \"" + *text + "\"");
    return norm;
}

VisitFields ReadVisitFields(const Json& body)
{
    VisitFields f;
    // null has to be tested before RequiredText, which refuses it. An absent member leaves
    // idVisitant untouched, so an update can tell "not sent" from "no visitor".
    if (const auto it = body.find("id_visitant"); it != body.end()) {
        // A visit without a visitor from the catalogue carries 0; an empty text means the same.
        if (it->is_null())
            f.idVisitant = 0;
        else if (const auto t = RequiredText(body, "id_visitant"); t.empty())
            f.idVisitant = 0;
        else if (it->is_number_float())
            throw BadRequest("id_visitant must be a whole number");
        else
            f.idVisitant = ParseId(t, "id_visitant");
    }
    f.nomVisitant = OptionalText(body, "nom_visitant");
    f.dniVisitant = OptionalText(body, "dni_visitant");
    f.empresaVisitant = OptionalText(body, "empresa_visitant");
    f.descripcio = OptionalText(body, "descripcio");
    f.dataIn = OptionalDate(body, "data_in", false);
    f.dataOut = OptionalDate(body, "data_out", true);
    // Looks at the text as the client sent it, not at the normalised date. The test of dataIn
    // comes first: once it is set the member is known to be there, so RequiredText cannot throw
    // for a missing one.
    f.dataInMinutesOnly = f.dataIn && !VisitTime::HasSeconds(RequiredText(body, "data_in"));
    f.dataOutMinutesOnly = f.dataOut && !VisitTime::HasSeconds(RequiredText(body, "data_out"));
    f.idVisitat = OptionalText(body, "id_visitat");
    f.nomVisitat = OptionalText(body, "nom_visitat");
    f.idTargeta = OptionalText(body, "id_targeta");
    f.nomTargeta = OptionalText(body, "nom_targeta");
    return f;
}

// ---- endpoints

std::map<std::string, Handler> Endpoints(VisitStore& store)
{
    // Each handler holds a reference to store, so the store must outlive the map and every copy of
    // the handlers.
    std::map<std::string, Handler> e;

    // Not wrapped in Dumped: the store appends the rows as JSON text straight to the reply, with
    // no Json tree for a long list. If it throws half-way, the partial text is a local that is
    // dropped, and the client gets a whole refusal instead.
    e["/visites"] = [&store](const Json& b) {
        const std::string client = Client(b);
        const std::string from = OptionalDate(b, "data_in", false).value_or("");
        const auto to = OptionalDate(b, "data_out", true);
        std::string reply = "{\"result\":true,\"rows\":";
        store.appendVisitsJson(reply, client, from, to, VisitTime::Now());
        reply += '}';
        return reply;
    };
    e["/visita/add"] = Dumped([&store](const Json& b) {
        const std::string client = Client(b);
        VisitFields f = ReadVisitFields(b);
        if (!f.dataIn)
            throw BadRequest("data_in is missing");
        // A visit without an end lasts until the end of its first day: the first ten characters
        // are the date, so "yyyy-mm-dd 09:15:00" gives "yyyy-mm-dd 23:59:59". It is filled in
        // after ReadVisitFields, so dataOutMinutesOnly stays false.
        if (!f.dataOut)
            f.dataOut = f.dataIn->substr(0, 10) + " 23:59:59";
        // Comparing as text gives the order in time because both dates are in the same year-first
        // form with fixed widths. Equal times pass, so a visit may last zero seconds.
        if (*f.dataOut < *f.dataIn)
            throw ServiceError("INVALID_PERIOD", "data_out " + *f.dataOut + " is before data_in " + *f.dataIn);
        Json row = store.addVisit(client, f, VisitTime::Now());
        Json j = Success();
        // The id is copied out before the row is moved into the array; the other way round it
        // would be read from an emptied value.
        j["id_visita"] = row["id_visita"];
        j["rows"] = Json::array({std::move(row)});
        return j;
    });
    e["/visita/update"] = Dumped([&store](const Json& b) {
        const long long id = RequiredId(b, "id_visita");
        // id_license is optional for an update, unlike for an added visit; when absent the store
        // gets an empty text. The two dates are not compared here, since the request may carry
        // only one of them.
        const std::string client = OptionalText(b, "id_license").value_or("");
        return Success(Json::array({store.updateVisit(id, client, ReadVisitFields(b), VisitTime::Now())}));
    });
    e["/visita/delete"] = Dumped([&store](const Json& b) {
        const long long id = RequiredId(b, "id_visita");
        store.deleteVisit(id, OptionalText(b, "id_license").value_or(""));
        return Success();
    });

    e["/visitants_empreses"] =
        Dumped([&store](const Json& b) { return Success(store.listCompanies(Client(b), Pattern(b))); });
    e["/visitants"] = Dumped([&store](const Json& b) {
        const std::string client = Client(b);
        // An absent empresa reaches the store as nullopt, which keeps it apart from a company sent
        // as an empty text.
        return Success(store.listVisitors(client, OptionalText(b, "empresa"), Pattern(b)));
    });
    e["/visitant_empresa/add"] = Dumped([&store](const Json& b) {
        const std::string client = Client(b);
        return Success(Json::array({store.addCompany(client, RequiredName(b, "empresa"))}));
    });
    e["/visitant/add"] = Dumped([&store](const Json& b) {
        // Each member is read in a statement of its own because C++ leaves the order of evaluating
        // arguments open. With several bad members the reply thus names the first in this order:
        // id_license, empresa, nom, dni.
        const std::string client = Client(b);
        const std::string company = RequiredName(b, "empresa");
        const std::string name = RequiredName(b, "nom");
        const std::string dni = OptionalText(b, "dni").value_or("");
        return Success(Json::array({store.addVisitor(client, company, name, dni, VisitTime::Now())}));
    });
    e["/visitant_empresa/delete"] = Dumped([&store](const Json& b) {
        const std::string client = Client(b);
        // Only presence is required here, so a blank name, which the add endpoint refuses, goes on
        // to the store.
        store.deleteCompany(client, RequiredText(b, "empresa"));
        return Success();
    });
    e["/visitant/delete"] = Dumped([&store](const Json& b) {
        const std::string client = Client(b);
        const std::string company = RequiredText(b, "empresa");
        store.deleteVisitor(client, company, RequiredText(b, "nom"));
        return Success();
    });
    e["/visitant/upgrade_data_alta"] = Dumped([&store](const Json& b) {
        const std::string client = Client(b);
        const std::string company = RequiredText(b, "empresa");
        const std::string name = RequiredText(b, "nom");
        return Success(Json::array({store.touchVisitor(client, company, name, VisitTime::Now())}));
    });

    e["/aplicacio_client/variable_read"] = Dumped([&store](const Json& b) {
        const std::string client = Client(b);
        const std::string app = RequiredName(b, "aplicacio");
        const std::string name = RequiredName(b, "variable");
        Json j = Success();
        j["valor"] = store.readVariable(client, app, name);
        return j;
    });
    e["/aplicacio_client/variable_write"] = Dumped([&store](const Json& b) {
        const std::string client = Client(b);
        const std::string app = RequiredName(b, "aplicacio");
        const std::string name = RequiredName(b, "variable");
        // RequiredText and not RequiredName: an empty value may be written, but a missing one is
        // refused.
        const std::string value = RequiredText(b, "valor");
        store.writeVariable(client, app, name, value, VisitTime::Now());
        return Success();
    });
    // Versions are kept per application and not per client, so id_license is neither required nor
    // looked at.
    e["/ultima_versio"] = Dumped(
        [&store](const Json& b) { return Success(Json::array({store.latestVersion(RequiredName(b, "aplicacio"))})); });
    return e;
}

// ---- HTTP Basic

std::optional<std::string> DecodeBase64(const std::string& in)
{
    // Each character adds six bits to val, and a byte is taken off the top once eight are waiting.
    // For "dTpw", 'd' is 29 and leaves six bits; 'T' is 19 and makes twelve, so 29 * 64 + 19 =
    // 1875, shifted right by 4, gives 117, which is 'u'. The whole text decodes to "u:p".
    std::string out;
    int val = 0, bits = 0;
    size_t i = 0;
    for (; i < in.size() && in[i] != '='; ++i) {
        const char c = in[i];
        int d;
        if (c >= 'A' && c <= 'Z')
            d = c - 'A';
        else if (c >= 'a' && c <= 'z')
            d = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            d = c - '0' + 52;
        else if (c == '+')
            d = 62;
        else if (c == '/')
            d = 63;
        else
            return std::nullopt;
        val = (val << 6) | d;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((val >> bits) & 0xFF));
        }
    }
    // After the first '=' nothing but '=' may follow. Their number is not checked, so a token
    // without its padding decodes as well, and leftover bits that make no full byte are dropped.
    for (; i < in.size(); ++i)
        if (in[i] != '=')
            return std::nullopt;
    return out;
}

bool Authorised(const HttpRequest& req, const VisitServiceConfig& config)
{
    const std::string header = req.header("Authorization");
    if (header.size() < 6)
        return false;
    // The scheme's name counts in either case, so "BASIC " and "basic " are the same; the space is
    // part of the six characters compared.
    std::string scheme = header.substr(0, 6);
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "basic ")
        return false;
    std::string token = header.substr(6);
    while (!token.empty() && token.front() == ' ')
        token.erase(0, 1);
    while (!token.empty() && token.back() == ' ')
        token.pop_back();
    const auto decoded = DecodeBase64(token);
    if (!decoded)
        return false;
    // The first colon divides the two halves: "u:a:b" is user "u" with password "a:b". A password
    // may therefore hold colons, but a configured user name with one could never match.
    const auto colon = decoded->find(':');
    if (colon == std::string::npos)
        return false;
    // Both halves are always compared, so the time taken says nothing about which one differed.
    const bool userOk = ConstantTimeEquals(decoded->substr(0, colon), config.user);
    const bool passwordOk = ConstantTimeEquals(decoded->substr(colon + 1), config.password);
    return userOk & passwordOk;
}

std::string StatusText(int status)
{
    switch (status) {
    case 400:
        return "the request could not be read";
    case 413:
        return "the request body is too large";
    case 414:
        return "the request address is too long";
    case 416:
        return "range not satisfiable";
    case 431:
        return "the request head is too large";
    case 500:
        return "unexpected failure";
    default:
        return "HTTP status " + std::to_string(status);
    }
}

std::string EndpointPath(const std::string& path, const std::string& basePath)
{
    // With the base "/api", "/api/visites" becomes "/visites", while "/apix/visites" stays whole
    // because the character after the base is not '/'. A path without the base is returned
    // unchanged, so endpoints answer with or without it. The base must not end in '/', or the test
    // of the next character fails.
    if (!basePath.empty() && path.size() > basePath.size() && path.compare(0, basePath.size(), basePath) == 0 &&
        path[basePath.size()] == '/')
        return path.substr(basePath.size());
    return path;
}

} // namespace

bool ConstantTimeEquals(const std::string& a, const std::string& b)
{
    // The loop runs to the end of the longer text and does not stop at a difference. Past its end
    // the shorter one reads as 0, so diff starts at 1 for unequal lengths; otherwise "a" would
    // equal "a" followed by a NUL.
    const size_t n = std::max(a.size(), b.size());
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= static_cast<unsigned char>(x ^ y);
    }
    return diff == 0;
}

HttpHandlers VisitServiceHandlers(VisitStore& store, const VisitServiceConfig& config)
{
    // Held by a shared pointer so that both hooks, and any copies made of them, point to one map
    // instead of copying it.
    auto endpoints = std::make_shared<std::map<std::string, Handler>>(Endpoints(store));
    HttpHandlers h;

    // Runs before the body is read: a request without valid credentials is refused unread (and
    // the connection then ends, so an unread body is never taken for the next request).
    h.head = [config](HttpRequest& req, HttpResponse& res) {
        // Returning true means the reply is complete, false that the request goes on. Credentials
        // come before method and path, so a caller without them gets 401 whatever was asked and
        // learns nothing about which endpoints exist.
        if (Authorised(req, config)) {
            if (req.method == "POST")
                return false;
            if (req.method == "TRACE" || req.method == "CONNECT") {
                Reply(res, 404, Refusal("HTTP_404", StatusText(404)));
                return true;
            }
            res.setHeader("Allow", "POST");
            Reply(res, 405, Refusal("METHOD_NOT_ALLOWED", req.method + " is not served; every endpoint takes POST"));
            return true;
        }
        res.setHeader("WWW-Authenticate", "Basic realm=\"visit-service\", charset=\"UTF-8\"");
        Reply(res, 401, Refusal("UNAUTHORIZED", "valid HTTP Basic credentials are required"));
        return true;
    };
    // Unknown endpoints are refused before their body is read too.
    const auto head = h.head;
    // Wraps the first hook through the copy taken above; calling h.head by name in here would make
    // the hook call itself without end.
    h.head = [head, endpoints, basePath = config.basePath](HttpRequest& req, HttpResponse& res) {
        if (head(req, res))
            return true;
        if (endpoints->count(EndpointPath(req.path, basePath)))
            return false;
        Reply(res, 404, Refusal("NOT_FOUND", "no endpoint " + req.path));
        return true;
    };

    h.body = [endpoints, basePath = config.basePath](HttpRequest& req, HttpResponse& res) {
        const auto it = endpoints->find(EndpointPath(req.path, basePath));
        if (it == endpoints->end()) {
            Reply(res, 404, Refusal("NOT_FOUND", "no endpoint " + req.path));
            return;
        }
        const std::string& text = req.body;
        // Has to stay ahead of Json::parse, since a check on the parsed value would come too late
        // to limit the nesting.
        if (JsonNestedDeeperThan(text, 64)) {
            Reply(res, 400, Refusal("BAD_JSON", "the body nests arrays and objects too deeply"));
            return;
        }
        Json body;
        try {
            body = Json::parse(text);
        } catch (const Json::exception& e) { // a syntax error, or a number too large to hold
            Reply(res, 400, Refusal("BAD_JSON", std::string("the body is not valid JSON: ") + e.what()));
            return;
        }
        // The helpers look members up by name, and in an array or a plain value each would just
        // seem missing; refusing here gives the real reason.
        if (!body.is_object()) {
            Reply(res, 400, Refusal("BAD_JSON", "the body must be a JSON object"));
            return;
        }
        try {
            // The 200 holds only if the handler returns: when it throws, Reply overwrites the
            // status and the body was never assigned. A ServiceError keeps its own code, so a
            // failed database call arrives as DB_ERROR with 500, while other exceptions become
            // INTERNAL_ERROR.
            res.status = 200;
            res.body = it->second(body); // moved: a long list of visits is not copied again
            res.setHeader("Content-Type", kJsonType);
        } catch (const ServiceError& e) {
            Reply(res, e.httpStatus(), Refusal(e.status(), e.what()));
        } catch (const std::exception& e) {
            Reply(res, 500, Refusal("INTERNAL_ERROR", e.what()));
        }
    };

    // Replies that the HTTP layer makes on its own (oversized body or head, bad request line)
    // still get the envelope.
    h.refusal = [](const HttpRequest&, HttpResponse& res) {
        // The status is already set when this runs and is kept: 413 gives the code "HTTP_413", and
        // 500 the same INTERNAL_ERROR that h.body uses.
        Reply(res, res.status,
              Refusal(res.status == 500 ? "INTERNAL_ERROR" : "HTTP_" + std::to_string(res.status), StatusText(res.status)));
    };
    if (config.logRequests) {
        // One mutex for all requests keeps each line whole when several threads log at once. It
        // sits behind a shared pointer because a mutex cannot be copied and the hook must be. An
        // empty method or path prints as "-", so a line still has its three columns.
        auto mutex = std::make_shared<std::mutex>();
        h.log = [mutex](const HttpRequest& req, const HttpResponse& res) {
            std::lock_guard lock(*mutex);
            std::cerr << (req.method.empty() ? "-" : req.method) << " " << (req.path.empty() ? "-" : req.path) << " "
                      << res.status << "\n";
        };
    }
    return h;
}
