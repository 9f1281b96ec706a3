/*
 * Answers the HTTP requests of a simulated access-control server from an in-memory store. The head
 * handler matches the route and refreshes the session; the body handler then parses the JSON and
 * runs the route's handler under one store lock. A route that changes something works on a copy of
 * the store, which is saved to the state file, if one is configured, before it replaces the live
 * one. Handlers check their input, throw SimError to refuse it, and build replies from the row
 * functions below, passed through V1 where the client expects version-1 text values. Sessions
 * stand outside the store, in two tables with their own locks: one for the main service, one for
 * time and attendance.
 */
#include "SimApi.h"

#include "ServerCommon.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <limits>
#include <random>
#include <set>
#include <sstream>

namespace {

constexpr const char* kLink = "https://support.supremainc.com/en/support/home";
constexpr const char* kJsonType = "application/json;charset=UTF-8";

// Refuses a request whose JSON could be read but whose content is wrong. It never returns, so
// callers may dereference an optional right after an "if (!x) Bad(...)" line, and a function such
// as IdText may end on it without a return.
[[noreturn]] void Bad(const std::string& message) { throw SimError{400, "30", message}; }

// Goes under "Response" in successes and refusals alike. Code "0" stands for success; the refusals
// in this unit use other codes, so a client can decide on the code without looking at the HTTP
// status.
Json ResponseObject(const std::string& code, const std::string& message)
{
    return Json{{"code", code}, {"link", kLink}, {"message", message}};
}

// Version-1 replies write every scalar as a string.
Json V1(const Json& v)
{
    // Containers are rebuilt recursively with their keys and order of elements kept, and just the
    // leaves change: {"total": 3, "blocked": false, "name": null} becomes {"total": "3",
    // "blocked": "false", "name": ""}.
    if (v.is_object()) {
        Json out = Json::object();
        for (const auto& [k, x] : v.items())
            out[k] = V1(x);
        return out;
    }
    if (v.is_array()) {
        Json out = Json::array();
        for (const auto& x : v)
            out.push_back(V1(x));
        return out;
    }
    // Strings leave before the dump below, which would put a second pair of quotes around them and
    // escape their content.
    if (v.is_string())
        return v;
    if (v.is_null())
        return "";
    return v.dump();
}

std::string Lower(std::string s)
{
    // std::tolower is undefined for negative values, and the bytes of non-ASCII UTF-8 text are
    // negative where char is signed, hence the cast to unsigned char first.
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Counts characters rather than bytes by skipping UTF-8 continuation bytes, whose top two bits are
// 10. "é" is the two bytes C3 A9: C3 counts, A9 does not, so the length is 1. The text limits in
// TextMember are therefore limits in code points.
size_t Utf8Length(const std::string& s)
{
    return static_cast<size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool AllDigits(const std::string& s)
{
    // Empty text is refused explicitly, because all_of is true for an empty range. Callers rely on
    // this before they look at the first character or call std::stoll.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An integer written as a JSON number or as a string of digits.
std::optional<int64_t> IntOf(const Json& v)
{
    // The JSON library counts unsigned numbers as integers too, but a number written with a
    // fraction, such as 2.0, is a float to it and ends as nullopt.
    if (v.is_number_integer())
        return v.get<int64_t>();
    if (v.is_string()) {
        std::string s = v.get<std::string>();
        // The sign is cut off before the digit test and put back at the end: "-12" is tested as
        // "12" and returned as -12. A lone "-" leaves an empty text, which AllDigits refuses, as
        // it does "+5" and " 5".
        const bool negative = !s.empty() && s[0] == '-';
        if (negative)
            s.erase(0, 1);
        // Fifteen digits give at most 999999999999999, far inside int64_t, so std::stoll below
        // cannot throw for overflow.
        if (!AllDigits(s) || s.size() > 15)
            return std::nullopt;
        const int64_t n = std::stoll(s);
        return negative ? -n : n;
    }
    return std::nullopt;
}

// An id of a group, card or door, which the store keys by int. A number out of that range names
// nothing; cast, it would wrap onto some other record.
std::optional<int> RecordIdOf(const Json& v)
{
    // The range is tested while the number is still 64 bits wide. With a 32-bit int, 4294967297
    // would turn into 1 if it were cast first. Callers that need to tell a badly formed id from an
    // unknown one call IntOf beforehand, since both give nullopt here.
    const auto n = IntOf(v);
    if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*n);
}

// Takes a JSON boolean or the words true and false in any letter case; numbers and texts such as
// "1" give nullopt. Callers must test whether the optional holds something before using its value,
// because a held false is a valid answer.
std::optional<bool> BoolOf(const Json& v)
{
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_string()) {
        const std::string s = Lower(v.get<std::string>());
        if (s == "true")
            return true;
        if (s == "false")
            return false;
    }
    return std::nullopt;
}

// Reads a whole number between lo and hi, both included. The member must be present: at() throws a
// JSON library exception for a missing one, which the body handler would report as an internal
// error instead of a refusal, so callers test contains() first.
int64_t IntMember(const Json& obj, const std::string& path, const char* name, int64_t lo, int64_t hi)
{
    const auto n = IntOf(obj.at(name));
    if (!n || *n < lo || *n > hi)
        Bad(path + "." + name + " must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ".");
    return *n;
}

// Both limits are included and count characters, not bytes. As with IntMember, the caller must
// have made sure that the member exists. A minLen of 0 lets an empty text through, which the user
// changes treat as clearing the field.
std::string TextMember(const Json& obj, const std::string& path, const char* name, size_t minLen, size_t maxLen)
{
    const Json& v = obj.at(name);
    if (!v.is_string())
        Bad(path + "." + name + " must be a text.");
    const std::string s = v.get<std::string>();
    const size_t n = Utf8Length(s);
    if (n < minLen || n > maxLen)
        Bad(path + "." + name + " must have " + std::to_string(minLen) + " to " + std::to_string(maxLen) + " characters.");
    return s;
}

// Uses find instead of at, so a missing member is refused with a message like any other mistake.
// The result refers into the caller's JSON and is valid just as long as that is; the handlers pass
// the call's body, which lives until they return.
const Json& ObjectMember(const Json& obj, const std::string& path, const char* name)
{
    const auto it = obj.find(name);
    if (it == obj.end() || !it->is_object())
        Bad("The body needs " + (path.empty() ? std::string() : path + ".") + "\"" + name + "\" as an object.");
    return *it;
}

int64_t DateMember(const Json& obj, const std::string& path, const char* name)
{
    const Json& v = obj.at(name);
    // A value that is not a string takes the same way out as a text that does not parse: both
    // leave t empty and get the one message below.
    const auto t = v.is_string() ? SimTime::Parse(v.get<std::string>()) : std::nullopt;
    if (!t)
        Bad(path + "." + name + " must be a date-time such as 2030-12-31T23:59:00.00Z.");
    // Checking the year alone is enough, as the permitted span consists of whole years:
    // 2030-12-31T23:59 passes and 2031-01-01T00:00 does not.
    const int y = SimTime::Year(*t);
    if (y < 2001 || y > 2030)
        Bad(path + "." + name + " must lie between 2001-01-01 and 2030-12-31.");
    return *t;
}

// An absent parameter gives the fallback, which is not checked against lo and hi. A parameter that
// is present but empty is refused, since IntOf finds no number in it. The result is an int, so hi
// must fit one; the callers stay at or below 1 << 30.
int QueryInt(const HttpRequest& req, const char* name, int64_t fallback, int64_t lo, int64_t hi)
{
    if (!req.hasParam(name))
        return static_cast<int>(fallback);
    const std::string v = req.param(name);
    // Wrapping the text in a JSON string lets query parameters follow the same number rules as
    // body members, sign and length limit included.
    const auto n = IntOf(Json(v));
    if (!n || *n < lo || *n > hi)
        Bad("The parameter " + std::string(name) + " must be a whole number from " + std::to_string(lo) + " to " +
            std::to_string(hi) + ", not '" + v + "'.");
    return static_cast<int>(*n);
}

// "column:descending" as the server's order_by parameters are written.
std::pair<std::string, bool> OrderBy(const std::string& text, const std::set<std::string>& columns, const char* fallback)
{
    // An empty text stands for "not given". "name:true" yields name descending; "name" alone
    // yields name ascending, because substr up to npos takes the complete text and the direction
    // stays false.
    const std::string t = text.empty() ? fallback : text;
    const auto colon = t.find(':');
    const std::string column = t.substr(0, colon);
    bool descending = false;
    if (colon != std::string::npos) {
        const auto d = BoolOf(Json(t.substr(colon + 1)));
        if (!d)
            Bad("order_by must be written column:true or column:false, not '" + t + "'.");
        descending = *d;
    }
    // The sort functions pick their key by comparing column names and let the last branch take
    // whatever is left, so an unlisted column has to stop here or it would silently sort by
    // something else.
    if (!columns.count(column))
        Bad("order_by cannot sort by '" + column + "'.");
    return {column, descending};
}

// User ids are numbers written as text: shorter first, then by their digits.
bool IdLess(const std::string& a, const std::string& b) { return a.size() != b.size() ? a.size() < b.size() : a < b; }

// Returns two hex digits for each random byte, so Hex(16) is a text of 32 characters. The byte
// 0xA7 gives "a" from its upper four bits and "7" from the lower four.
std::string Hex(size_t bytes)
{
    static std::random_device rd;
    // Requests run on several threads and share the one random_device, whose calls are not
    // synchronized by the standard library; the lock covers the complete text.
    static std::mutex m;
    std::lock_guard lock(m);
    std::string out;
    static const char* digits = "0123456789abcdef";
    for (size_t i = 0; i < bytes; ++i) {
        const unsigned v = rd() & 0xFF;
        out += digits[v >> 4];
        out += digits[v & 15];
    }
    return out;
}

// Compares without stopping at the first difference, so the time taken does not show how many
// leading characters were right. Pass the submitted text first and the expected one second: the
// loop runs over the first, and an empty second text matches nothing, not even another empty one.
bool SameSecret(const std::string& a, const std::string& b)
{
    // Unequal lengths already make diff non-zero: for "abc" against "ab" it starts as 3 ^ 2 = 1.
    // The modulo in the loop then merely keeps the index inside the shorter text; when b is empty,
    // b[0] is the terminating zero, which std::string allows to be read.
    unsigned diff = static_cast<unsigned>(a.size() ^ b.size());
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i % (b.empty() ? 1 : b.size())]);
    return diff == 0 && !b.empty();
}

// Quotes a field just when a comma, quote or line break would otherwise be taken for structure,
// and doubles the quotes inside it: say "hi" becomes "say ""hi""". Other fields stay as they are.
std::string CsvField(const std::string& s)
{
    if (s.find_first_of(",\"\r\n") == std::string::npos)
        return s;
    std::string out = "\"";
    for (char c : s)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// ---------------------------------------------------------------------------------------------
// Rows

Json GroupRef(const SimStore& s, int id)
{
    // An id without a group still gives a complete reference, with an empty name, so rows can be
    // written for records whose group no longer exists.
    const SimUserGroup* g = s.group(id);
    return Json{{"id", id}, {"name", g ? g->name : ""}};
}

Json CardRow(const SimStore& s, const SimCard& c)
{
    // The pointer is used after the loop, so CardTypes has to hand out a list that outlives the
    // loop. A type id that is not in the list leaves the pointer null and the name empty.
    const SimCardType* type = nullptr;
    for (const auto& t : SimStore::CardTypes())
        if (t.id == c.typeId)
            type = &t;
    // Whether a card is assigned is not stored separately: an empty userId is what marks a free
    // card, and freeing a card elsewhere means clearing that text.
    Json row{{"id", c.id},
             {"card_id", c.cardId},
             {"display_card_id", c.cardId},
             {"status", 0},
             {"is_blocked", c.blocked},
             {"is_assigned", !c.userId.empty()},
             {"mobile_card", c.typeId == 4 || c.typeId == 5},
             {"card_type", {{"id", c.typeId}, {"name", type ? type->name : ""}, {"type", c.typeType}}},
             {"wiegand_format_id", {{"id", c.wiegandId}}}};
    // The owner is written for assigned cards alone. Its name is looked up at each read, so
    // renaming the user shows at once on the cards.
    if (!c.userId.empty()) {
        const SimUser* u = s.user(c.userId);
        row["user_id"] = {{"user_id", c.userId}, {"name", u ? u->name : ""}};
    }
    return row;
}

// A user row, typed; `v1` chooses the date form. `full` adds cards and custom fields (user read).
Json UserRow(const SimStore& s, const SimUser& u, bool v1, bool full)
{
    // The two reply generations write dates differently. V1 leaves strings alone, so the right
    // form has to be chosen here, before the row is converted.
    auto date = [&](int64_t t) { return v1 ? SimTime::V1(t) : SimTime::V2(t); };
    const auto cards = s.cardsOf(u.userId);
    Json row{{"user_id", u.userId}, {"name", u.name}, {"gender", 0}};
    // Empty optional texts are left out of the row instead of being sent as "", so a client has to
    // treat a missing member as an empty value.
    if (!u.email.empty())
        row["email"] = u.email;
    if (!u.phone.empty())
        row["phone"] = u.phone;
    if (!u.title.empty())
        row["user_title"] = u.title;
    if (!u.department.empty())
        row["department"] = u.department;
    if (!u.loginId.empty())
        row["login_id"] = u.loginId;
    row["photo_exists"] = false;
    row["pin_exists"] = u.pinExists;
    // No password is kept for a user; having a login id is what counts as having one.
    row["password_exists"] = !u.loginId.empty();
    // Both members carry the store-wide change counter that ApplyUserPatch hands out. They tell
    // which of two records was changed later, not at what time.
    row["updated_count"] = u.lastModified;
    row["last_modified"] = u.lastModified;
    row["start_datetime"] = date(u.start);
    row["expiry_datetime"] = date(u.expiry);
    row["security_level"] = 0;
    row["user_group_id"] = GroupRef(s, u.groupId);
    row["disabled"] = u.disabled;
    // Worked out at the moment of reading, so a user turns expired without any change to the
    // record. A user whose expiry equals the current time is not expired yet.
    row["expired"] = u.expiry < SimTime::Now();
    row["fingerprint_template_count"] = u.fingerprints;
    row["face_count"] = u.faces;
    row["visual_face_count"] = 0;
    row["card_count"] = cards.size();
    row["qr_count"] = 0;
    row["mobile_count"] = 0;
    if (full) {
        Json c = Json::array();
        for (const auto* card : cards)
            c.push_back(CardRow(s, *card));
        row["cards"] = c;
        Json fields = Json::array();
        // A user's entry holds just the field's id, so the name is searched in the store's
        // definitions. An entry whose definition is gone keeps its item and gets an empty name.
        for (const auto& f : u.custom) {
            std::string name;
            for (const auto& cf : s.customFields)
                if (cf.id == f.fieldId)
                    name = cf.name;
            fields.push_back({{"custom_field", {{"id", f.fieldId}, {"name", name}}}, {"item", f.item}});
        }
        row["user_custom_fields"] = fields;
    }
    return row;
}

Json GroupRow(const SimStore& s, const SimUserGroup& g, int depth)
{
    // Counts direct members only, by adding the comparison's true as 1. Users of sub-groups are
    // not included, although a search by group does descend into them.
    int userCount = 0;
    for (const auto& u : s.users)
        userCount += u.groupId == g.id;
    Json row{{"id", g.id}, {"name", g.name}, {"description", g.description}, {"depth", depth}};
    // A parentId of 0 marks a group without a parent, so the member is left out there.
    if (g.parentId != 0)
        row["parent_id"] = GroupRef(s, g.parentId);
    // Lists the direct children as short references. The depth is not worked out here but passed
    // in by the caller, which has it from walking the tree.
    Json children = Json::array();
    for (const auto& c : s.groups)
        if (c.parentId == g.id)
            children.push_back({{"id", c.id}, {"name", c.name}});
    row["user_groups"] = children;
    row["inherited"] = false;
    row["user_count"] = userCount;
    return row;
}

Json DeviceRow(const SimDevice& d)
{
    Json row{{"id", d.id},
             {"name", d.name},
             {"device_type_id", {{"id", d.typeId}, {"name", d.typeName}}},
             {"status", d.status},
             {"device_group_id", {{"id", 1}, {"name", "All Devices"}}},
             {"version", {{"product_name", d.typeName}, {"firmware", d.firmware}}},
             {"lan",
              {{"enable_dhcp", false},
               {"ip", d.ip},
               {"gateway", d.ip.substr(0, d.ip.rfind('.')) + ".1"},
               {"subnet_mask", "255.255.255.0"},
               {"device_port", d.port},
               {"server_mode", false}}}};
    Json tna{{"mode", d.tnaMode}, {"required", d.tnaRequired}, {"fixed_code", d.tnaFixedCode}};
    // A device without key definitions sends no "tna_keys" at all, so a client cannot count on the
    // member being there.
    if (!d.tnaKeys.empty()) {
        Json keys = Json::array();
        for (const auto& k : d.tnaKeys)
            keys.push_back({{"enabled", k.enabled}, {"label", k.label}});
        tna["tna_keys"] = keys;
    }
    row["tna"] = tna;
    // The zone is split in three: whole hours, a half-hour part, and the sign as 1 or 0. Three and
    // a half hours behind UTC is hour 3, half 1, negative 1. The export combines the same three
    // values into seconds.
    row["timezone"] = {{"half", d.tzHalf}, {"hour", d.tzHour}, {"negative", d.tzNegative ? 1 : 0}};
    return row;
}

Json EventRow(const SimStore& s, const SimEvent& e)
{
    const SimDevice* d = s.device(e.deviceId);
    char hint[40];
    // The hint is the event time in seconds followed by the last six digits of the id, padded with
    // zeros: time 1714989600 and id 42 give "1714989600000042". The padding keeps the length
    // equal, so hints of the same second order by id as long as the ids stay within one million
    // block. The buffer leaves room for the longest 64-bit time.
    std::snprintf(hint, sizeof hint, "%lld%06lld", static_cast<long long>(e.datetime),
                  static_cast<long long>(e.id % 1000000));
    Json row{{"id", e.id},
             {"server_datetime", SimTime::V1(e.serverDatetime)},
             {"datetime", SimTime::V1(e.datetime)},
             {"index", e.id}};
    if (!e.userId.empty()) {
        // Name and group come from the event itself, which copied them when it happened, so
        // renaming or deleting the user does not alter old events. Device and door names, in
        // contrast, are looked up now and are empty if the record is gone.
        row["user_id"] = {{"user_id", e.userId}, {"name", e.userName}, {"photo_exists", false}};
        row["user_group_id"] = {{"id", e.userGroupId}, {"name", e.userGroupName}};
    }
    row["device_id"] = {{"id", e.deviceId}, {"name", d ? d->name : ""}};
    // A doorId of 0 means that the event belongs to no door.
    if (e.doorId) {
        const SimDoor* door = s.door(e.doorId);
        row["door_id"] = {{"id", e.doorId}, {"name", door ? door->name : ""}};
    }
    row["event_type_id"] = {{"code", e.typeCode}};
    row["tna_key"] = e.tnaKey;
    row["is_dst"] = d ? d->dst : 0;
    // An unknown device is written as UTC with all three parts zero. The last condition groups as
    // (d && d->tzNegative) ? 1 : 0, so the null test protects the access.
    row["timezone"] = {{"half", d ? d->tzHalf : 0}, {"hour", d ? d->tzHour : 0}, {"negative", d && d->tzNegative ? 1 : 0}};
    row["hint"] = hint;
    return row;
}

Json DoorRow(const SimStore& s, const SimDoor& d)
{
    const SimDevice* dev = s.device(d.entryDeviceId);
    Json row{{"id", d.id},
             {"name", d.name},
             {"description", d.description},
             {"door_group_id", {{"id", 1}, {"name", "All Doors"}}},
             {"open_timeout", 10},
             {"open_duration", 3}};
    // The store keeps device ids as text, but this row writes the id as a number; std::stoll needs
    // the id to be decimal digits and would throw on other text.
    if (dev)
        row["entry_device_id"] = {{"id", std::stoll(dev->id)}, {"name", dev->name}};
    // A lastOpened of 0 means that the door has not been opened, and the member is then missing
    // from the row.
    if (d.lastOpened)
        row["last_opened"] = SimTime::V2(d.lastOpened);
    return row;
}

// These are the columns OrderBy lets through for users. A column added here also needs its own
// branch in SortUsers; without one it would be sorted by title.
const std::set<std::string> kUserOrderColumns = {"user_id", "name", "email", "department", "user_title"};

void SortUsers(std::vector<const SimUser*>& users, const std::string& column, bool descending)
{
    // Texts are compared in lower case, so "anna" and "Anna" sort together. The last branch stands
    // for user_title, the one remaining column that the set above permits.
    auto key = [&](const SimUser* u) {
        return column == "name"         ? Lower(u->name)
               : column == "email"      ? Lower(u->email)
               : column == "department" ? Lower(u->department)
                                        : Lower(u->title);
    };
    // Ids are compared by IdLess instead of as plain text, so user 9 comes before user 10.
    auto less = [&](const SimUser* a, const SimUser* b) {
        return column == "user_id" ? IdLess(a->userId, b->userId) : key(a) < key(b);
    };
    // Descending order swaps the arguments instead of negating the result. Negated, equal users
    // would each count as less than the other, which std::stable_sort does not allow. With the
    // swap, users with equal keys keep their store order in both directions.
    std::stable_sort(users.begin(), users.end(),
                     [&](const SimUser* a, const SimUser* b) { return descending ? less(b, a) : less(a, b); });
}

// One page of rows; limit 0 takes all from offset.
Json UserPage(const SimStore& s, const std::vector<const SimUser*>& users, int64_t offset, int64_t limit, bool v1)
{
    // With five users, offset 2 and limit 2, indices 2 and 3 are written. An offset past the end
    // gives an empty array. Offset and limit must not be negative, since they are cast to size_t;
    // the callers' range checks see to that.
    Json rows = Json::array();
    for (size_t i = static_cast<size_t>(offset);
         i < users.size() && (limit == 0 || rows.size() < static_cast<size_t>(limit)); ++i)
        rows.push_back(UserRow(s, *users[i], v1, false));
    return rows;
}

// ---------------------------------------------------------------------------------------------
// User changes: read and checked completely before anything is applied.

struct UserPatch {
    // In a patch, an empty optional means that the request did not mention the member and the
    // stored value stays. An empty text is a change and clears the field, so the two must not be
    // mixed up.
    std::optional<std::string> name, email, phone, title, department;
    std::optional<bool> disabled;
    std::optional<int64_t> start, expiry;
    std::optional<int> groupId;
    // This is the complete new set of the user's cards, not an addition. An empty list takes the
    // user's cards away, while an empty optional leaves them alone.
    std::optional<std::vector<int>> cards;
};

// Turns the request's "User" object into a patch without touching the store, which it reads just
// to check that groups and cards exist. The userId names the user being changed, or about to be
// created, so that cards already held by that same user are accepted.
UserPatch ReadUserPatch(const Json& u, const SimStore& s, const std::string& userId)
{
    UserPatch p;
    const std::string path = "User";
    if (u.contains("name"))
        p.name = TextMember(u, path, "name", 0, 48);
    if (u.contains("email")) {
        p.email = TextMember(u, path, "email", 0, 320);
        // Only the position of the first @ is examined: it must exist and have something before
        // and after it. For "a@", at is 1 and at + 1 equals the size 2, so it is refused. An empty
        // address skips the test, because that is how the field is cleared.
        const auto at = p.email->find('@');
        if (!p.email->empty() && (at == 0 || at == std::string::npos || at + 1 == p.email->size() ||
                                  p.email->find_first_of(" \t\r\n") != std::string::npos))
            Bad("User.email is not an e-mail address: '" + *p.email + "'.");
    }
    if (u.contains("phone")) {
        p.phone = TextMember(u, path, "phone", 0, 32);
        if (p.phone->find_first_not_of("0123456789+-() ") != std::string::npos)
            Bad("User.phone may hold only digits, spaces and + - ( ).");
    }
    if (u.contains("user_title"))
        p.title = TextMember(u, path, "user_title", 0, 64);
    if (u.contains("department"))
        p.department = TextMember(u, path, "department", 0, 64);
    if (u.contains("disabled")) {
        p.disabled = BoolOf(u.at("disabled"));
        // Tests whether the optional holds anything, not the value in it: "false" gives a held
        // false and passes, "no" gives nothing and is refused.
        if (!p.disabled)
            Bad("User.disabled must be \"true\" or \"false\".");
    }
    if (u.contains("start_datetime"))
        p.start = DateMember(u, path, "start_datetime");
    if (u.contains("expiry_datetime"))
        p.expiry = DateMember(u, path, "expiry_datetime");
    if (u.contains("user_group_id")) {
        const Json& g = u.at("user_group_id");
        // IntOf checks the form of the id, and RecordIdOf below checks that the store can hold it.
        // An id of 5000000000 is well formed, so it passes here and is then reported as an unknown
        // group, with its full number in the message.
        const auto id = g.is_object() && g.contains("id") ? IntOf(g.at("id")) : std::nullopt;
        if (!id)
            Bad("User.user_group_id must be an object whose \"id\" is a group id.");
        const auto known = RecordIdOf(g.at("id"));
        if (!known || !s.group(*known))
            Bad("There is no user group with id " + std::to_string(*id) + ".");
        p.groupId = *known;
    }
    if (u.contains("cards")) {
        const Json& c = u.at("cards");
        if (!c.is_array())
            Bad("User.cards must be an array of objects with an \"id\".");
        // Ids are collected here and put into the patch after the loop. An empty array therefore
        // still sets p.cards, to an empty list, which frees the cards the user has now.
        std::vector<int> ids;
        for (const auto& e : c) {
            const auto id = e.is_object() && e.contains("id") ? IntOf(e.at("id")) : std::nullopt;
            if (!id)
                Bad("User.cards must be an array of objects with an \"id\".");
            const auto known = RecordIdOf(e.at("id"));
            const SimCard* card = known ? s.card(*known) : nullptr;
            if (!card)
                Bad("There is no card with id " + std::to_string(*id) + ".");
            // A card of another user has to be released there first. One that the same user
            // already holds is accepted, so a client may send the full list it read, with changes.
            if (!card->userId.empty() && card->userId != userId)
                Bad("Card " + std::to_string(*id) + " already belongs to user " + card->userId + ".");
            if (std::find(ids.begin(), ids.end(), card->id) != ids.end())
                Bad("Card " + std::to_string(*id) + " is listed twice.");
            ids.push_back(card->id);
        }
        p.cards = ids;
    }
    return p;
}

// Writes a checked patch into a user that must be an element of the store passed along. It can
// still refuse, on the one check that needs the stored record, and that comes before the first
// assignment.
void ApplyUserPatch(SimStore& s, SimUser& u, const UserPatch& p)
{
    // The request may bring just one of the two dates, so each is completed from the record before
    // they are compared. With a stored expiry in 2025, sending only a start in 2026 is refused.
    // Equal dates pass.
    const int64_t start = p.start.value_or(u.start);
    const int64_t expiry = p.expiry.value_or(u.expiry);
    if (start > expiry)
        Bad("User.start_datetime " + SimTime::V2(start) + " is after User.expiry_datetime " + SimTime::V2(expiry) + ".");
    if (p.name)
        u.name = *p.name;
    if (p.email)
        u.email = *p.email;
    if (p.phone)
        u.phone = *p.phone;
    if (p.title)
        u.title = *p.title;
    if (p.department)
        u.department = *p.department;
    if (p.disabled)
        u.disabled = *p.disabled;
    u.start = start;
    u.expiry = expiry;
    if (p.groupId)
        u.groupId = *p.groupId;
    if (p.cards) {
        // Each card is first released if the user had it and then given back if it is listed; in
        // the opposite order a card that stays would be lost. A user with cards 3 and 5 who is
        // sent 5 and 7 loses 3, keeps 5 and gains 7.
        for (auto& c : s.cards) {
            if (c.userId == u.userId)
                c.userId.clear();
            if (std::find(p.cards->begin(), p.cards->end(), c.id) != p.cards->end())
                c.userId = u.userId;
        }
    }
    // The counter belongs to the store, so a later change to any user gets a higher number. It
    // moves even when the patch was empty.
    u.lastModified = ++s.modificationCounter;
}

// ---------------------------------------------------------------------------------------------
// Event search

struct EventQuery {
    // A limit of 0 means no limit, the same convention as in the list routes.
    int64_t limit = 0;
    int64_t offset = 0;
    // An event must pass each of these tests, so several conditions narrow the result, and a query
    // without conditions matches all events. The tests own copies of what they compare with.
    std::vector<std::function<bool(const SimEvent&)>> tests;
    std::string orderColumn = "datetime";
    bool descending = false;
};

// Ids may come as texts or as whole numbers. Both become text here so that 21504 and "21504" are
// one entry in the wanted set and compare equal to the event's id as text.
std::string IdText(const Json& v, const std::string& column)
{
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_number_integer())
        return v.dump();
    Bad("Query.conditions: the values of \"" + column + "\" must be ids.");
}

// Translates the "Query" object into ready-made tests, a sort column and a page. A mistake in the
// query is refused here, before any event is looked at.
EventQuery ReadEventQuery(const Json& q)
{
    EventQuery out;
    if (q.contains("limit"))
        out.limit = IntMember(q, "Query", "limit", 0, 100000);
    if (q.contains("offset"))
        out.offset = IntMember(q, "Query", "offset", 0, 1000000000);
    if (q.contains("conditions")) {
        const Json& conds = q.at("conditions");
        if (!conds.is_array())
            Bad("Query.conditions must be an array.");
        for (const auto& c : conds) {
            // The order inside this condition matters: the members are known to exist before at()
            // reads them, because at() throws on a missing member.
            if (!c.is_object() || !c.contains("column") || !c.at("column").is_string() || !c.contains("operator") ||
                !c.contains("values") || !c.at("values").is_array())
                Bad("Each of Query.conditions needs \"column\", \"operator\" and \"values\" (an array).");
            const std::string column = c.at("column").get<std::string>();
            const auto op = IntOf(c.at("operator"));
            const Json& values = c.at("values");
            if (!op)
                Bad("Query.conditions: the operator of \"" + column + "\" must be a number.");
            // Times are compared as numbers, not as id texts. Operator 3 is a range with both ends
            // included, 5 is strictly later and 6 strictly earlier. A range whose first time is
            // after its second is accepted and matches nothing.
            if (column == "datetime" || column == "server_datetime") {
                std::vector<int64_t> t;
                for (const auto& v : values) {
                    const auto p = v.is_string() ? SimTime::Parse(v.get<std::string>()) : std::nullopt;
                    if (!p)
                        Bad("Query.conditions: \"" + column + "\" needs date-times such as 2024-05-06T10:00:00.000Z.");
                    t.push_back(*p);
                }
                const bool server = column == "server_datetime";
                auto when = [server](const SimEvent& e) { return server ? e.serverDatetime : e.datetime; };
                // The tests run after this function has returned, so they capture the times and
                // the accessor by value; references to these loop variables would dangle.
                if (*op == 3 && t.size() == 2)
                    out.tests.push_back([=](const SimEvent& e) { return when(e) >= t[0] && when(e) <= t[1]; });
                else if (*op == 5 && t.size() == 1)
                    out.tests.push_back([=](const SimEvent& e) { return when(e) > t[0]; });
                else if (*op == 6 && t.size() == 1)
                    out.tests.push_back([=](const SimEvent& e) { return when(e) < t[0]; });
                else
                    Bad("Query.conditions: \"" + column + "\" takes operator 3 with two values, or 5 or 6 with one.");
                continue;
            }
            // Picks which id of the event is compared, as text. An event without a door has door
            // id 0, so the value "0" finds such events.
            std::function<std::string(const SimEvent&)> field;
            if (column == "device_id")
                field = [](const SimEvent& e) { return e.deviceId; };
            else if (column == "user_id")
                field = [](const SimEvent& e) { return e.userId; };
            else if (column == "event_type_id")
                field = [](const SimEvent& e) { return std::to_string(e.typeCode); };
            else if (column == "door_id")
                field = [](const SimEvent& e) { return std::to_string(e.doorId); };
            else if (column == "user_group_id")
                field = [](const SimEvent& e) { return std::to_string(e.userGroupId); };
            else
                Bad("Query.conditions: events cannot be searched by \"" + column + "\".");
            // The set drops repeated values, so operator 1 with ["5", "5"] still counts as having
            // one value.
            std::set<std::string> wanted;
            for (const auto& v : values)
                wanted.insert(IdText(v, column));
            // Equal with several values is any of them: the desk's export sends its devices so.
            if (*op == 1 && wanted.size() != 1)
                Bad("Query.conditions: operator 1 takes one value.");
            if (*op == 0 && wanted.empty())
                Bad("Query.conditions: operator 0 takes at least one value.");
            // Operators 0 and 2 both mean "one of the values", and operator 1 means "not this
            // value". They differ on an empty list: 0 refuses it above, while 2 accepts it and
            // then matches no event.
            if (*op == 0 || *op == 2)
                out.tests.push_back([=](const SimEvent& e) { return wanted.count(field(e)) > 0; });
            else if (*op == 1)
                out.tests.push_back([=](const SimEvent& e) { return wanted.count(field(e)) == 0; });
            else
                Bad("Query.conditions: \"" + column + "\" takes operator 0, 1 or 2.");
        }
    }
    if (q.contains("orders")) {
        const Json& orders = q.at("orders");
        if (!orders.is_array())
            Bad("Query.orders must be an array.");
        if (!orders.empty()) {
            // Only the first order is read. With an empty array or no "orders" at all, the
            // defaults hold: by datetime, ascending.
            const Json& o = orders.at(0);
            if (!o.is_object() || !o.contains("column") || !o.at("column").is_string())
                Bad("Each of Query.orders needs a \"column\".");
            out.orderColumn = o.at("column").get<std::string>();
            // RunEventQuery sorts by datetime for every name it does not recognise, so a new sort
            // column has to be added both here and in its key.
            if (out.orderColumn != "datetime" && out.orderColumn != "id" && out.orderColumn != "server_datetime")
                Bad("Query.orders: events cannot be sorted by \"" + out.orderColumn + "\".");
            if (o.contains("descending")) {
                const auto d = BoolOf(o.at("descending"));
                if (!d)
                    Bad("Query.orders: \"descending\" must be true or false.");
                out.descending = *d;
            }
        }
    }
    return out;
}

// Returns pointers into s.events, so they hold only while that list is unchanged. The count of
// hits before the page is cut goes to matched, which the search reply sends as "total".
std::vector<const SimEvent*> RunEventQuery(const SimStore& s, const EventQuery& q, size_t& matched)
{
    std::vector<const SimEvent*> hits;
    for (const auto& e : s.events)
        if (std::all_of(q.tests.begin(), q.tests.end(), [&](const auto& t) { return t(e); }))
            hits.push_back(&e);
    auto key = [&](const SimEvent* e) {
        return q.orderColumn == "id" ? e->id : q.orderColumn == "server_datetime" ? e->serverDatetime : e->datetime;
    };
    std::stable_sort(hits.begin(), hits.end(), [&](const SimEvent* a, const SimEvent* b) {
        // Events with equal times are ordered by id in the same direction, so pages fetched one
        // after the other neither repeat nor skip events of the same second while the store stays
        // the same.
        const auto ka = key(a), kb = key(b);
        if (ka != kb)
            return q.descending ? ka > kb : ka < kb;
        return q.descending ? a->id > b->id : a->id < b->id;
    });
    matched = hits.size();
    // The offset is limited to the number of hits, since erasing past the end would be undefined.
    // With 10 hits, offset 8 and limit 5, two events remain and matched is still 10.
    const size_t from = std::min(hits.size(), static_cast<size_t>(q.offset));
    hits.erase(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(from));
    if (q.limit > 0 && hits.size() > static_cast<size_t>(q.limit))
        hits.resize(static_cast<size_t>(q.limit));
    return hits;
}

// The flags of add(), named where a route is added.
constexpr bool body = true, noBody = false, writes = true, reads = false;

} // namespace

// ---------------------------------------------------------------------------------------------
// Sessions

std::string SimSessions::open()
{
    // Each new login also clears out the expired sessions, so those whose clients never came back
    // do not pile up. purge relies on this lock being held.
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    purge(now);
    std::string id = Hex(16);
    m_lastUse[id] = now;
    return id;
}

// Checks a session and restarts its idle time in one step, so a session lives as long as requests
// keep coming. Unknown ids, the empty text of a missing header among them, and expired ones both
// give false.
bool SimSessions::touch(const std::string& id)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_lastUse.find(id);
    if (it == m_lastUse.end())
        return false;
    const auto now = Clock::now();
    // An expired session is removed at once and cannot come back to life. A session that has been
    // idle for exactly the limit is still accepted.
    if (now - it->second > m_idle) {
        m_lastUse.erase(it);
        return false;
    }
    it->second = now;
    return true;
}

bool SimSessions::close(const std::string& id)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_lastUse.find(id);
    if (it == m_lastUse.end())
        return false;
    // The session is removed in either case; the result just tells whether it was still live at
    // that moment.
    const bool live = Clock::now() - it->second <= m_idle;
    m_lastUse.erase(it);
    return live;
}

// Takes no lock itself: the caller must already hold m_mutex, as open does.
void SimSessions::purge(Clock::time_point now)
{
    // The loop header has no increment because erase already returns the next element; advancing
    // the erased iterator would be undefined.
    for (auto it = m_lastUse.begin(); it != m_lastUse.end();)
        it = now - it->second > m_idle ? m_lastUse.erase(it) : std::next(it);
}

// ---------------------------------------------------------------------------------------------
// Server

SimApi::SimApi(SimConfig config, SimStore store)
    : m_config(std::move(config)), m_store(std::move(store)), m_sessions(m_config.sessionIdleSeconds),
      m_taSessions(m_config.sessionIdleSeconds)
{
    // User "1" is the administrator whom the login belongs to. The login id comes from the
    // configuration at each start and overrides what a loaded state says, so the rows show the id
    // that login really compares with.
    if (SimUser* admin = m_store.user("1"))
        admin->loginId = m_config.loginId;
    addRoutes();
}

// Replaces the state file in one step: the text goes to a temporary file beside it, is forced to
// disk and then renamed over the old one. A stop half-way leaves the previous file whole. On
// failure it returns false with a message and removes the temporary file if it was created.
bool SimApi::SaveState(const std::string& path, const Json& state, std::string& error)
{
    // The replace handler turns invalid UTF-8 into the replacement character; the default handler
    // would throw and make the state impossible to save.
    const std::string text = state.dump(1, '\t', false, Json::error_handler_t::replace) + "\n";
    // The temporary file is in the same folder because rename works only within one file system.
    // The process id keeps two running instances from writing to the same temporary file.
    const std::string tmp = path + ".tmp-" + std::to_string(::getpid());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot create " + tmp + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped, and a
        // call interrupted by a signal is simply repeated. A result of 0 counts as a failure
        // below, as the loop would otherwise never end.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The message is built before the cleanup calls, since close and unlink may overwrite
            // errno.
            error = "cannot write " + tmp + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // The data must be on disk before the rename; otherwise a power loss could leave the final
    // name on a file whose content never arrived.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        error = "cannot write " + tmp + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        error = "cannot replace " + path + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

// The path is a regular expression that has to match the complete request path; its groups become
// the handler's args. Routes are tried in the order in which they are added. takesBody makes
// invoke parse the body as JSON, and mutates gives the handler a copy of the store to change.
void SimApi::add(const char* method, const char* path, Access access, bool takesBody, bool mutates, Handler h)
{
    m_routes.push_back({method, std::regex(path), access, takesBody, mutates, std::move(h)});
}

namespace {

// What the head handler found for the body handler.
struct RouteFound {
    // Points at an element of m_routes, held as void because this struct stands outside SimApi. It
    // stays valid because the constructor adds the routes before the handlers exist; adding one
    // later could move the elements and break the pointer.
    const void* route = nullptr;
    std::vector<std::string> args;
};

void Send(HttpResponse& res, int status, const Json& reply)
{
    res.status = status;
    // Error messages repeat parts of the request, which may hold bytes that are not valid UTF-8.
    // The replace handler writes them as the replacement character where dump would otherwise
    // throw, outside the try blocks of the callers.
    res.setContent(reply.dump(-1, ' ', false, Json::error_handler_t::replace), kJsonType);
}

} // namespace

HttpHandlers SimApi::handlers()
{
    // The head and body handlers keep a pointer to this object, so the SimApi must outlive the
    // server that uses them.
    HttpHandlers h;
    // The route and the session are checked before the body is read, so that a request without
    // a session costs no more than its head.
    h.head = [this](HttpRequest& req, HttpResponse& res) {
        try {
            std::vector<std::string> args;
            const Route& r = route(req, args);
            // The match and the path's arguments travel with the request, so the body handler does
            // not search the routes again and the session is refreshed once per request. Returning
            // false lets the request go on; true means that the refusal is already written.
            req.context = RouteFound{&r, std::move(args)};
            return false;
        } catch (const SimError& e) {
            Send(res, e.status, Json{{"Response", ResponseObject(e.code, e.message)}});
            return true;
        }
    };
    h.body = [this](HttpRequest& req, HttpResponse& res) {
        Reply reply;
        try {
            // Relies on the head handler having stored a RouteFound for this request. Without one
            // the cast throws, and the request ends in the general handler below as an internal
            // error.
            const auto& found = std::any_cast<const RouteFound&>(req.context);
            reply = invoke(*static_cast<const Route*>(found.route), req, found.args);
        } catch (const SimError& e) {
            // SimError is a refusal that brings its own status and code. Other exceptions, such as
            // a JSON access to a missing member, become status 500 with code "1", so the client
            // still gets a readable reply.
            reply.status = e.status;
            reply.body = Json{{"Response", ResponseObject(e.code, e.message)}};
        } catch (const std::exception& e) {
            reply.status = 500;
            reply.body = Json{{"Response", ResponseObject("1", std::string("Internal error: ") + e.what())}};
        }
        res.status = reply.status;
        for (const auto& [k, v] : reply.headers)
            res.setHeader(k, v);
        // A rawType marks a reply that is not JSON, such as the CSV download; its raw text is sent
        // as it stands and body is ignored.
        if (!reply.rawType.empty())
            res.setContent(reply.raw, reply.rawType);
        else
            Send(res, reply.status, reply.body);
    };
    // Failures found by the HTTP layer itself (bad request line, body or head too large) also
    // get a Response.
    h.refusal = [](const HttpRequest&, HttpResponse& res) {
        // The HTTP layer has set the status already; this adds just a matching text and keeps the
        // status.
        const std::string message = res.status == 413 ? "The request body is too large." : "The request cannot be read.";
        Send(res, res.status, Json{{"Response", ResponseObject("1", message)}});
    };
    // The mutex is held by a shared_ptr because a lambda that owned a std::mutex itself could not
    // be copied, and so that copies of the handler use one lock.
    if (m_config.verbose)
        h.log = [mutex = std::make_shared<std::mutex>()](const HttpRequest& req, const HttpResponse& res) {
            std::lock_guard lock(*mutex); // requests end on several threads; a line is never split
            std::cerr << (req.method.empty() ? "-" : req.method) << " " << (req.path.empty() ? "-" : req.path) << " -> "
                      << res.status << std::endl;
        };
    return h;
}

// Finds the route, then checks the session, and fills args. An unknown path is therefore answered
// with 404 even without a session, and only a request that matches a route extends the session's
// life.
const SimApi::Route& SimApi::route(const HttpRequest& req, std::vector<std::string>& args)
{
    const std::string& method = req.method;
    if (method != "GET" && method != "HEAD" && method != "POST" && method != "PUT" && method != "DELETE" &&
        method != "PATCH")
        throw SimError{404, "1", "The request cannot be read."};
    const Route* found = nullptr;
    bool pathKnown = false;
    std::smatch match;
    for (const auto& r : m_routes) {
        if (!std::regex_match(req.path, match, r.path))
            continue;
        // A matching path with the wrong method does not end the search, because one path may be
        // added several times, as /api/users is for GET, POST and DELETE. The flag is what
        // separates 405 from 404 afterwards.
        pathKnown = true;
        // A HEAD request is served by the GET route of the same path.
        if (r.method == method || (method == "HEAD" && r.method == "GET")) {
            found = &r;
            break;
        }
    }
    if (!found) {
        if (pathKnown)
            throw SimError{405, "1", method + " is not allowed on " + req.path + "."};
        throw SimError{404, "1", "There is no request " + method + " " + req.path + "."};
    }

    // Each service looks in its own table under its own header, so a session of the main service
    // does not open the time-and-attendance routes or the other way round.
    if (found->access == Access::Session && !m_sessions.touch(req.header("bs-session-id")))
        throw SimError{401, "10", "Login required."};
    if (found->access == Access::TaSession && !m_taSessions.touch(req.header("bs-ta-session-id")))
        throw SimError{401, "10", "Login required."};
    // The loop above stopped at the found route, so match still holds its result. Entry 0 is the
    // complete path and the groups start at 1: /api/users/12 gives args {"12"}.
    for (size_t i = 1; i < match.size(); ++i)
        args.push_back(match[i].str());
    return *found;
}

// Runs the handler of a route whose session has been checked already. The body is parsed before
// the store lock is taken, so a large or malformed body does not hold up other requests.
SimApi::Reply SimApi::invoke(const Route& r, const HttpRequest& req, const std::vector<std::string>& args)
{
    const Route* found = &r;
    Call call{req, args, Json()};
    if (found->takesBody) {
        // The depth is checked on the raw text, before a value is built. A body of thousands of
        // opening brackets would otherwise become a value that recursive code walks with one stack
        // frame per level.
        if (JsonNestedDeeperThan(req.body, 64))
            throw SimError{400, "700", "Malformed JSON: arrays and objects are nested too deeply."};
        try {
            call.body = Json::parse(req.body);
        } catch (const nlohmann::json::exception& e) { // a syntax error, or a number too large to hold
            std::string what = e.what();
            // The library's messages begin with a tag such as "[json.exception.parse_error.101] ".
            // It is cut up to and including the bracket and the space, which is why 2 is added; a
            // message without the tag stays whole.
            if (const auto close = what.find("] "); what.rfind("[json.exception", 0) == 0 && close != std::string::npos)
                what.erase(0, close + 2);
            throw SimError{400, "700", "Malformed JSON: " + what};
        }
        // Handlers look up members right away, so they can count on an object here. For a route
        // that takes no body, call.body stays null and must not be read.
        if (!call.body.is_object())
            Bad("The body must be a JSON object.");
    }

    // One lock covers the handler and the saving, so handlers run one at a time. They rely on it
    // for members outside the store as well: the export list and its counter have no lock of their
    // own.
    std::lock_guard lock(m_storeMutex);
    // A route added as "reads" gets the live store. Its handler must not change it, because
    // nothing would be saved and a refusal half-way would not be undone.
    if (!found->mutates)
        return found->handler(call, m_store);
    // Work on a copy: a refusal half-way, or a state file that cannot be written, leaves the live
    // state as it was.
    SimStore next = m_store;
    Reply reply = found->handler(call, next);
    if (!m_config.statePath.empty()) {
        std::string error;
        // The file is written first and memory follows after. A client that gets a success can
        // thus count on the change surviving a restart, and after a failed write both keep the old
        // state. Without a state path the changes live in memory only.
        if (!SaveState(m_config.statePath, next.toJson(), error)) {
            std::cerr << "biostar2-sim: " << error << std::endl;
            throw SimError{500, "1", "The change was not made: the state file cannot be written."};
        }
    }
    m_store = std::move(next);
    return reply;
}

// Shared by both login routes: the caller chooses the session table and the header that carries
// the new id. The returned reply has no body, so callers build their own and take over its
// headers.
SimApi::Reply SimApi::login(Call& c, SimSessions& sessions, const char* header)
{
    const Json& u = ObjectMember(c.body, "", "User");
    if (!u.contains("login_id") || !u.at("login_id").is_string() || !u.contains("password") || !u.at("password").is_string())
        Bad("User.login_id and User.password must be texts.");
    // Both comparisons are made before either is judged, and one message covers both, so the reply
    // does not tell whether the id or the password was wrong.
    const bool idOk = u.at("login_id").get<std::string>() == m_config.loginId;
    const bool passwordOk = SameSecret(u.at("password").get<std::string>(), m_config.password);
    if (!idOk || !passwordOk)
        throw SimError{400, "101", "Login failed: invalid login id or password."};
    Reply r;
    r.headers.emplace_back(header, sessions.open());
    return r;
}

// A success reply: the body with "Response" code "0".
SimApi::Reply SimApi::Ok(Json body)
{
    Reply r;
    r.body = std::move(body);
    // Indexing a null value makes it an object, so Ok() without a body gives a reply with just
    // "Response". The body passed in must be an object or null; an array would throw here.
    r.body["Response"] = ResponseObject("0", "Success");
    return r;
}

void SimApi::addRoutes()
{
    addSessionRoutes();
    addUserRoutes();
    addUserChangeRoutes();
    addUserGroupRoutes();
    addDeviceRoutes();
    addCardRoutes();
    addEventRoutes();
    addDoorRoutes();
    addSettingRoutes();
    addTaRoutes();
}

// Session.
void SimApi::addSessionRoutes()
{
    const auto S = Access::Session;
    // Marked as reading although it opens a session: the flag is about the store alone, and
    // sessions are not part of it or of the state file.
    add("POST", "/api/login", Access::Open, body, reads, [this](Call& c, SimStore& s) {
        Reply r = login(c, m_sessions, "bs-session-id");
        const SimUser* admin = s.user("1");
        Json b;
        b["User"] = V1(UserRow(s, *admin, true, false));
        b["version"] = {{"dbBiostarVersion", "2.8.14.31"}, {"biostarVersion", "2.8.14"}};
        Reply out = Ok(b);
        // Ok builds a new reply, so the session header from login has to be carried over; without
        // it the client would never learn its session id.
        out.headers = r.headers;
        return out;
    });
    add("POST", "/api/logout", S, noBody, reads, [this](Call& c, SimStore&) {
        // The result is ignored, since the session was found live when the route was matched
        // moments before.
        m_sessions.close(c.req.header("bs-session-id"));
        return Ok();
    });
}

// Users: searches and reads.
void SimApi::addUserRoutes()
{
    const auto S = Access::Session;
    add("POST", "/api/v2/users/search", S, body, reads, [](Call& c, const SimStore& s) {
        const Json& b = c.body;
        const int64_t limit = b.contains("limit") ? IntMember(b, "search", "limit", 0, 1000000) : 0;
        const int64_t offset = b.contains("offset") ? IntMember(b, "search", "offset", 0, 1000000000) : 0;
        std::string text;
        if (b.contains("search_text"))
            text = Lower(TextMember(b, "search", "search_text", 0, 256));
        // Without a group the search starts at group 1. The upper limit of 1 << 30 keeps the cast
        // to int exact.
        const int groupId =
            b.contains("user_group_id") ? static_cast<int>(IntMember(b, "search", "user_group_id", 0, 1 << 30)) : 1;
        if (!s.group(groupId))
            Bad("There is no user group with id " + std::to_string(groupId) + ".");
        std::string orderText;
        if (b.contains("order_by"))
            orderText = TextMember(b, "search", "order_by", 0, 64);
        const auto [column, descending] = OrderBy(orderText, kUserOrderColumns, "user_id:false");
        std::vector<const SimUser*> hits;
        for (const auto& u : s.users) {
            if (!s.inSubtree(u.groupId, groupId))
                continue;
            // The fields are joined with line breaks so that a search text does not match across
            // the end of one field and the start of the next: with name "Ann" and e-mail "abc@x",
            // "nab" finds nothing.
            const std::string hay =
                Lower(u.userId + "\n" + u.name + "\n" + u.email + "\n" + u.phone + "\n" + u.department + "\n" + u.title);
            if (text.empty() || hay.find(text) != std::string::npos)
                hits.push_back(&u);
        }
        SortUsers(hits, column, descending);
        // "total" counts the hits before paging, while "rows" holds the page, so a client can work
        // out how many pages there are. The version-2 reply keeps its numbers and booleans as they
        // are.
        return Ok({{"UserCollection", {{"total", hits.size()}, {"rows", UserPage(s, hits, offset, limit, false)}}}});
    });
    add("GET", "/api/users", S, noBody, reads, [](Call& c, const SimStore& s) {
        const int groupId = QueryInt(c.req, "group_id", 1, 0, 1 << 30);
        if (!s.group(groupId))
            Bad("There is no user group with id " + std::to_string(groupId) + ".");
        const int limit = QueryInt(c.req, "limit", 0, 0, 1000000);
        const int offset = QueryInt(c.req, "offset", 0, 0, 1 << 30);
        const auto [column, descending] = OrderBy(c.req.param("order_by"), kUserOrderColumns, "user_id:false");
        std::vector<const SimUser*> hits;
        for (const auto& u : s.users)
            if (s.inSubtree(u.groupId, groupId))
                hits.push_back(&u);
        SortUsers(hits, column, descending);
        // The complete collection goes through V1, so "total" is a text here too, unlike in the
        // version-2 search.
        return Ok({{"UserCollection", V1({{"total", hits.size()}, {"rows", UserPage(s, hits, offset, limit, true)}})}});
    });
    add("GET", "/api/users/([^/]+)", S, noBody, reads, [](Call& c, const SimStore& s) {
        const SimUser* u = s.user(c.args[0]);
        if (!u)
            Bad("There is no user with id " + c.args[0] + ".");
        // The single read asks for the full row with cards and custom fields, which the lists
        // leave out.
        return Ok({{"User", V1(UserRow(s, *u, true, true))}});
    });
}

// Users: the changes.
void SimApi::addUserChangeRoutes()
{
    const auto S = Access::Session;
    add("PUT", "/api/users/([^/]+)", S, body, writes, [](Call& c, SimStore& s) {
        const Json& u = ObjectMember(c.body, "", "User");
        SimUser* user = s.user(c.args[0]);
        if (!user)
            Bad("There is no user with id " + c.args[0] + ".");
        // The body may repeat the id from the path, as text or as a number, so a client can send
        // back the user it read. A different id is refused, because cards refer to their owner by
        // this text.
        if (u.contains("user_id") && !(u.at("user_id").is_string() && u.at("user_id").get<std::string>() == user->userId) &&
            !(u.at("user_id").is_number_integer() && u.at("user_id").dump() == user->userId))
            Bad("User.user_id cannot be changed.");
        // The patch is read and checked completely before the user is touched. The pointer to the
        // user stays valid, as nothing is added to or removed from the user list in between.
        const UserPatch p = ReadUserPatch(u, s, user->userId);
        ApplyUserPatch(s, *user, p);
        return Ok();
    });
    add("POST", "/api/users", S, body, writes, [](Call& c, SimStore& s) {
        const Json& u = ObjectMember(c.body, "", "User");
        if (!u.contains("user_id"))
            Bad("User.user_id is missing.");
        const Json& idv = u.at("user_id");
        // Text and non-negative numbers give digits; everything else, negative numbers included,
        // gives an empty text that the next check refuses.
        const std::string id = idv.is_string() ? idv.get<std::string>() : idv.is_number_unsigned() ? idv.dump() : "";
        // The order of these tests matters. AllDigits rules out the empty text before id[0] is
        // read, and ten digits at most keep std::stoll from overflowing. Refusing a leading zero
        // rules out 0 itself and gives each number one spelling, so "7" and "007" cannot become
        // two users.
        if (!AllDigits(id) || id.size() > 10 || id[0] == '0' || std::stoll(id) > 4294967294LL)
            Bad("User.user_id must be a number from 1 to 4294967294 written as text.");
        if (s.user(id))
            Bad("The user id " + id + " is already in use.");
        // These are the values a new user has if the request does not mention them: group 1 and
        // the full period that DateMember permits. The patch then overrides what it brings.
        SimUser nu;
        nu.userId = id;
        nu.groupId = 1;
        nu.start = SimTime::FromParts(2001, 1, 1, 0, 0, 0);
        nu.expiry = SimTime::FromParts(2030, 12, 31, 23, 59, 0);
        const UserPatch p = ReadUserPatch(u, s, id);
        s.users.push_back(nu);
        // The patch is applied to the stored element, not to nu, which was copied in. If the dates
        // are refused at this point the user is already in the list, but the list belongs to the
        // copy that invoke then throws away.
        ApplyUserPatch(s, s.users.back(), p);
        return Ok({{"UserCollection", V1({{"total", 1}, {"rows", Json::array({{{"user_id", id}}})}})}});
    });
    add("DELETE", "/api/users", S, noBody, writes, [](Call& c, SimStore& s) {
        if (!c.req.hasParam("id") || c.req.param("id").empty())
            Bad("The parameter id (the user ids to delete) is missing.");
        std::vector<std::string> ids;
        std::string cur;
        // The comma appended to the text makes the loop store the last id as well. "3+5,7" gives
        // 3, 5 and 7; the space is accepted beside "+" because URL decoding may turn one into the
        // other. Empty pieces between separators are skipped.
        for (char ch : c.req.param("id") + ",") {
            if (ch == ',' || ch == '+' || ch == ' ') {
                if (!cur.empty())
                    ids.push_back(cur);
                cur.clear();
            } else {
                cur += ch;
            }
        }
        if (ids.empty())
            Bad("The parameter id (the user ids to delete) is missing.");
        for (const auto& id : ids) {
            if (!s.user(id))
                Bad("There is no user with id " + id + ".");
            // User "1" must stay: the login reply and the events written on opening a door read
            // this record.
            if (id == "1")
                Bad("The administrator cannot be deleted.");
        }
        // The deletions start after all ids have passed. The user's cards are freed, not deleted,
        // since a card left with a deleted owner could not be given to anyone else. An id listed
        // twice does no harm: the second round finds nothing to remove.
        for (const auto& id : ids) {
            for (auto& card : s.cards)
                if (card.userId == id)
                    card.userId.clear();
            s.users.erase(std::remove_if(s.users.begin(), s.users.end(), [&](const SimUser& u) { return u.userId == id; }),
                          s.users.end());
        }
        return Ok();
    });
}

// User groups.
void SimApi::addUserGroupRoutes()
{
    const auto S = Access::Session;
    add("GET", "/api/user_groups", S, noBody, reads, [](Call&, const SimStore& s) {
        Json rows = Json::array();
        const auto tree = s.groupTree();
        for (const auto& [g, depth] : tree)
            rows.push_back(GroupRow(s, *g, depth));
        return Ok({{"UserGroupCollection", V1({{"total", tree.size()}, {"rows", rows}})}});
    });
    add("POST", "/api/v2/user_groups/search", S, body, reads, [](Call& c, const SimStore& s) {
        const Json& b = c.body;
        // The optional tells "no list sent", which filters nothing, from an empty list, which
        // matches no group.
        std::optional<std::set<int>> only;
        if (b.contains("user_group_id_list")) {
            const Json& list = b.at("user_group_id_list");
            if (!list.is_array())
                Bad("user_group_id_list must be an array of group ids.");
            only.emplace();
            for (const auto& v : list) {
                // A value that is not a number is a mistake in the request and is refused, while a
                // number too large for an id is merely an id that no group has.
                if (!IntOf(v))
                    Bad("user_group_id_list must be an array of group ids.");
                if (const auto id = RecordIdOf(v)) // one out of range matches no group
                    only->insert(*id);
            }
        }
        std::string text;
        if (b.contains("search_text"))
            text = Lower(TextMember(b, "search", "search_text", 0, 256));
        Json rows = Json::array();
        // The rows keep the order and depth of the whole tree even when the filters leave out a
        // parent, so a row's depth need not follow from the row before it.
        for (const auto& [g, depth] : s.groupTree()) {
            if (only && !only->count(g->id))
                continue;
            if (!text.empty() && Lower(g->name).find(text) == std::string::npos)
                continue;
            rows.push_back(GroupRow(s, *g, depth));
        }
        const size_t total = rows.size();
        return Ok({{"UserGroupCollection", {{"total", total}, {"rows", rows}}}});
    });
    add("POST", "/api/user_groups", S, body, writes, [](Call& c, SimStore& s) {
        const Json& g = ObjectMember(c.body, "", "UserGroup");
        if (!g.contains("name"))
            Bad("UserGroup.name is missing.");
        const std::string name = TextMember(g, "UserGroup", "name", 1, 48);
        // An absent parent reads as null here and gets the same refusal as one of the wrong form;
        // a group cannot be created without a parent.
        const Json parentRef = g.value("parent_id", Json());
        const auto parentNumber =
            parentRef.is_object() && parentRef.contains("id") ? IntOf(parentRef.at("id")) : std::nullopt;
        if (!parentNumber)
            Bad("UserGroup.parent_id must be an object whose \"id\" is a group id.");
        const auto parent = RecordIdOf(parentRef.at("id"));
        if (!parent || !s.group(*parent))
            Bad("There is no user group with id " + std::to_string(*parentNumber) + ".");
        // Names have to differ only among the children of one parent, and the comparison is exact,
        // so "Staff" and "staff" may stand side by side.
        for (const auto& x : s.groups)
            if (x.parentId == *parent && x.name == name)
                Bad("The group " + std::to_string(*parent) + " already has a sub-group named '" + name + "'.");
        // Counted at the parent: under one at depth 6 the new group lands at depth 7, the deepest
        // that can be added.
        if (s.depth(*parent) >= 7)
            Bad("User groups nest at most 8 levels deep.");
        // The id comes from a counter in the store rather than from the highest id present. If the
        // change fails, the counter goes back with the discarded copy.
        const int id = s.nextGroupId++;
        s.groups.push_back({id, name, *parent, ""});
        return Ok({{"UserGroupCollection", V1({{"total", 1}, {"rows", Json::array({{{"id", id}, {"name", name}}})}})}});
    });
}

// Devices.
void SimApi::addDeviceRoutes()
{
    const auto S = Access::Session;
    add("GET", "/api/devices", S, noBody, reads, [](Call&, const SimStore& s) {
        Json rows = Json::array();
        for (const auto& d : s.devices)
            rows.push_back(DeviceRow(d));
        return Ok({{"DeviceCollection", V1({{"total", s.devices.size()}, {"rows", rows}})}});
    });
    // One reader serves both paths below, so the /config path returns the same device row as the
    // plain one.
    auto readDevice = [](Call& c, const SimStore& s) {
        const SimDevice* d = s.device(c.args[0]);
        if (!d)
            Bad("There is no device with id " + c.args[0] + ".");
        return Ok({{"Device", V1(DeviceRow(*d))}});
    };
    add("GET", "/api/devices/([^/]+)/config", S, noBody, reads, readDevice);
    add("GET", "/api/devices/([^/]+)", S, noBody, reads, readDevice);
    add("PUT", "/api/devices/([^/]+)", S, body, writes, [](Call& c, SimStore& s) {
        const Json& d = ObjectMember(c.body, "", "Device");
        SimDevice* dev = s.device(c.args[0]);
        if (!dev)
            Bad("There is no device with id " + c.args[0] + ".");
        // The members are changed on a copy that replaces the device once everything has been
        // read. Members the request does not mention keep their values.
        SimDevice changed = *dev;
        if (d.contains("name"))
            changed.name = TextMember(d, "Device", "name", 1, 48);
        if (d.contains("tna")) {
            const Json& t = d.at("tna");
            if (!t.is_object())
                Bad("Device.tna must be an object.");
            if (t.contains("mode"))
                changed.tnaMode = static_cast<int>(IntMember(t, "Device.tna", "mode", 0, 3));
            if (t.contains("fixed_code"))
                changed.tnaFixedCode = static_cast<int>(IntMember(t, "Device.tna", "fixed_code", 0, 16));
            if (t.contains("required")) {
                const auto r = BoolOf(t.at("required"));
                if (!r)
                    Bad("Device.tna.required must be true or false.");
                changed.tnaRequired = *r;
            }
            if (t.contains("tna_keys")) {
                const Json& keys = t.at("tna_keys");
                if (!keys.is_array() || keys.size() > 16)
                    Bad("Device.tna.tna_keys must be an array of at most 16 keys.");
                // The list is replaced as a whole, and its order matters: an event's tnaKey is a
                // position in it, counted from 1, so moving a key changes the label that the
                // export writes for existing events.
                changed.tnaKeys.clear();
                for (const auto& k : keys) {
                    if (!k.is_object() || !k.contains("enabled") || !k.contains("label"))
                        Bad("Each of Device.tna.tna_keys needs \"enabled\" and \"label\".");
                    const auto en = BoolOf(k.at("enabled"));
                    if (!en)
                        Bad("Device.tna.tna_keys: \"enabled\" must be true or false.");
                    changed.tnaKeys.push_back({*en, TextMember(k, "Device.tna.tna_keys", "label", 0, 48)});
                }
            }
        }
        *dev = changed;
        return Ok();
    });
}

// Cards.
void SimApi::addCardRoutes()
{
    const auto S = Access::Session;
    add("GET", "/api/cards", S, noBody, reads, [](Call& c, const SimStore& s) {
        const int offset = QueryInt(c.req, "offset", 0, 0, 1 << 30);
        const int limit = QueryInt(c.req, "limit", 0, 0, 1000000);
        Json rows = Json::array();
        // A limit of 0 takes all cards from the offset on, and "total" below counts the store's
        // cards, not those on the page.
        for (size_t i = static_cast<size_t>(offset);
             i < s.cards.size() && (limit == 0 || rows.size() < static_cast<size_t>(limit)); ++i)
            rows.push_back(CardRow(s, s.cards[i]));
        Json collection = V1({{"total", s.cards.size()}, {"rows", rows}});
        if (rows.empty())
            collection["rows"] = ""; // what the server writes for an empty page
        return Ok({{"CardCollection", collection}});
    });
    add("GET", "/api/cards/wiegand_formats", S, noBody, reads, [](Call&, const SimStore&) {
        Json rows = Json::array();
        for (const auto& f : SimStore::WiegandFormats())
            rows.push_back({{"id", f.id}, {"name", f.name}, {"description", f.description}, {"length", f.length}});
        return Ok({{"WiegandFormatCollection", V1({{"total", rows.size()}, {"rows", rows}})}});
    });
    add("POST", "/api/cards", S, body, writes, [](Call& c, SimStore& s) {
        const Json& col = ObjectMember(c.body, "", "CardCollection");
        if (!col.contains("rows") || !col.at("rows").is_array() || col.at("rows").empty() || col.at("rows").size() > 100)
            Bad("CardCollection.rows must be an array of 1 to 100 cards.");
        // Cards are collected here first and stored after the loop, so ids are drawn from the
        // counter only once the complete request has been accepted.
        std::vector<SimCard> added;
        for (const auto& r : col.at("rows")) {
            if (!r.is_object())
                Bad("Each of CardCollection.rows must be an object.");
            const Json type = r.value("card_type", Json());
            if (!type.is_object() || !type.contains("id") || !type.contains("type"))
                Bad("Each card needs \"card_type\" with \"id\" and \"type\".");
            SimCard card;
            card.typeId = static_cast<int>(IntMember(type, "card_type", "id", 0, 255));
            card.typeType = static_cast<int>(IntMember(type, "card_type", "type", 0, 255));
            if (std::none_of(SimStore::CardTypes().begin(), SimStore::CardTypes().end(),
                             [&](const SimCardType& t) { return t.id == card.typeId; }))
                Bad("There is no card type with id " + std::to_string(card.typeId) + ".");
            if (!r.contains("card_id"))
                Bad("Each card needs a \"card_id\".");
            const Json& number = r.at("card_id");
            // A card number sent as text keeps its leading zeros, so "0012" and "12" are different
            // cards. Negative numbers and fractions give an empty text, which the digit test below
            // refuses.
            card.cardId = number.is_string() ? number.get<std::string>() : number.is_number_unsigned() ? number.dump() : "";
            if (!AllDigits(card.cardId) || card.cardId.size() > 32)
                Bad("card_id must be a card number of 1 to 32 digits.");
            if (r.contains("wiegand_format_id")) {
                const Json& w = r.at("wiegand_format_id");
                const auto id = w.is_object() && w.contains("id") ? IntOf(w.at("id")) : std::nullopt;
                if (!id)
                    Bad("wiegand_format_id must be an object whose \"id\" is a Wiegand format id.");
                // The id is compared at its full 64-bit width. Only one that equals a known format
                // goes on, so the cast to int below does not change it.
                if (std::none_of(SimStore::WiegandFormats().begin(), SimStore::WiegandFormats().end(),
                                 [&](const SimWiegandFormat& f) { return f.id == *id; }))
                    Bad("There is no Wiegand format with id " + std::to_string(*id) + ".");
                card.wiegandId = static_cast<int>(*id);
            }
            // A card is identified by number and type together, so one number may exist once for
            // each type. The check covers the store and the cards earlier in the same request,
            // which are not in the store yet.
            auto same = [&](const SimCard& x) { return x.cardId == card.cardId && x.typeId == card.typeId; };
            if (std::any_of(s.cards.begin(), s.cards.end(), same) || std::any_of(added.begin(), added.end(), same))
                Bad("The card " + card.cardId + " is already registered.");
            added.push_back(card);
        }
        Json rows = Json::array();
        // The ids are assigned in request order and the rows are written in the same order, so the
        // client can match each new id to the card it sent.
        for (auto& card : added) {
            card.id = s.nextCardId++;
            s.cards.push_back(card);
            rows.push_back(CardRow(s, card));
        }
        return Ok({{"CardCollection", V1({{"total", rows.size()}, {"rows", rows}})}});
    });
}

// Events.
void SimApi::addEventRoutes()
{
    const auto S = Access::Session;
    add("POST", "/api/events/search", S, body, reads, [](Call& c, const SimStore& s) {
        const EventQuery q = ReadEventQuery(ObjectMember(c.body, "", "Query"));
        size_t matched = 0;
        Json rows = Json::array();
        // matched gets its value from the call in this loop header, so the reply, which uses it as
        // "total", has to be built afterwards.
        for (const SimEvent* e : RunEventQuery(s, q, matched))
            rows.push_back(EventRow(s, *e));
        return Ok({{"EventCollection", V1({{"total", matched}, {"rows", rows}})}});
    });
    // Marked as reading because the finished file is kept in m_exports, outside the store; it is
    // not saved with the state and is gone after a restart.
    add("POST", "/api/events/export", S, body, reads, [this](Call& c, const SimStore& s) {
        const Json& query = ObjectMember(c.body, "", "Query");
        const EventQuery q = ReadEventQuery(query);
        const Json columns = query.value("columns", Json());
        const Json headers = query.value("headers", Json());
        // Both members are tested for being arrays before their sizes are used; a missing one
        // reads as null and is refused here as well.
        if (!columns.is_array() || !headers.is_array() || columns.empty() || columns.size() != headers.size() ||
            columns.size() > 32)
            Bad("Query.columns and Query.headers must be arrays of 1 to 32 texts of the same length.");
        static const std::set<std::string> known = {
            "id",      "datetime",      "server_datetime", "door_id.name", "device_id.id", "device_id.name", "user_group_id",
            "user_id", "event_type_id", "tna_key"};
        std::string csv;
        // Columns and headers are checked here, while the header line is built, so an unknown
        // column is refused before the events are searched.
        for (size_t i = 0; i < columns.size(); ++i) {
            if (!columns[i].is_string() || !known.count(columns[i].get<std::string>()))
                Bad("Query.columns: events cannot be exported by " + columns[i].dump() + ".");
            if (!headers[i].is_string())
                Bad("Query.headers must hold texts.");
            csv += (i ? "," : "") + CsvField(headers[i].get<std::string>());
        }
        csv += "\r\n";
        size_t matched = 0;
        for (const SimEvent* e : RunEventQuery(s, q, matched)) {
            const SimDevice* d = s.device(e->deviceId);
            const SimDoor* door = s.door(e->doorId);
            const SimEventType* type = SimStore::EventType(e->typeCode);
            // The device's offset from UTC in seconds, added so that the file shows the device's
            // local time. Five and a half hours ahead gives (300 + 30) * 60 = 19800. The sign
            // applies to the zone alone and daylight saving adds afterwards: three and a half
            // hours behind with dst 1 gives -12600 + 3600 = -9000. An unknown device leaves the
            // times in UTC.
            const int offset = d ? (d->tzNegative ? -1 : 1) * (d->tzHour * 60 + d->tzHalf * 30) * 60 + d->dst * 3600 : 0;
            for (size_t i = 0; i < columns.size(); ++i) {
                const std::string col = columns[i].get<std::string>();
                std::string v;
                // The names must be those of the known set above; one without a branch here would
                // give an empty field. Some columns carry more than their name says: user_id is
                // written as "Name (id)", and user_group_id as the group's name. tna_key gives the
                // label at position tnaKey, counted from 1, and is empty when that position does
                // not exist.
                if (col == "id")
                    v = std::to_string(e->id);
                else if (col == "datetime")
                    v = SimTime::V2(e->datetime + offset);
                else if (col == "server_datetime")
                    v = SimTime::V2(e->serverDatetime + offset);
                else if (col == "door_id.name")
                    v = door ? door->name : "";
                else if (col == "device_id.id")
                    v = e->deviceId;
                else if (col == "device_id.name")
                    v = d ? d->name : "";
                else if (col == "user_group_id")
                    v = e->userGroupName;
                else if (col == "user_id")
                    v = e->userId.empty() ? "" : e->userName + " (" + e->userId + ")";
                else if (col == "event_type_id")
                    v = type ? type->description : std::to_string(e->typeCode);
                else if (col == "tna_key")
                    v = d && e->tnaKey > 0 && static_cast<size_t>(e->tnaKey) <= d->tnaKeys.size()
                            ? d->tnaKeys[static_cast<size_t>(e->tnaKey - 1)].label
                            : "";
                for (char& ch : v)
                    if (ch == '\t')
                        ch = ' ';
                csv += (i ? "," : "") + CsvField(v);
            }
            csv += "\r\n";
        }
        const auto exportName = [](int n) { return "event_log_" + std::to_string(n) + ".csv"; };
        // The counter moves on here, which the removal below takes into account: after storing
        // number 100 it stands at 101, and 101 - 17 = 84 is removed, which leaves 85 to 100,
        // sixteen files.
        const std::string name = exportName(m_nextExport++);
        m_exports[name] = csv;
        // Keep the latest few. The names sort as text ("event_log_100" before "event_log_85"), so
        // the oldest is found by its number, not by its place in the map.
        if (m_exports.size() > 16)
            m_exports.erase(exportName(m_nextExport - 17));
        return Ok({{"File", {{"uri", "/download/" + name}}}});
    });
    add("GET", "/download/([A-Za-z0-9_.]+)", S, noBody, reads, [this](Call& c, const SimStore&) {
        // The name is looked up in the map and not on disk, so only exports still kept in memory
        // can be fetched; an older one gives 404 like a name that never existed.
        const auto it = m_exports.find(c.args[0]);
        if (it == m_exports.end())
            throw SimError{404, "1", "There is no export named " + c.args[0] + "."};
        Reply r;
        r.raw = it->second;
        r.rawType = "text/csv;charset=UTF-8";
        return r;
    });
    add("GET", "/api/event_types", S, noBody, reads, [](Call&, const SimStore&) {
        Json rows = Json::array();
        for (const auto& t : SimStore::EventTypes())
            rows.push_back({{"code", t.code},
                            {"name", t.name},
                            {"description", t.description},
                            {"alterable", t.alterable},
                            {"enable_alert", t.enableAlert}});
        return Ok({{"EventTypeCollection", V1({{"total", rows.size()}, {"rows", rows}})}});
    });
}

// Doors.
void SimApi::addDoorRoutes()
{
    const auto S = Access::Session;
    add("POST", "/api/v2/doors/search", S, body, reads, [](Call& c, const SimStore& s) {
        const Json& b = c.body;
        const int64_t limit = b.contains("limit") ? IntMember(b, "search", "limit", 0, 100000) : 0;
        const int64_t offset = b.contains("offset") ? IntMember(b, "search", "offset", 0, 1000000000) : 0;
        std::string text;
        if (b.contains("search_text"))
            text = Lower(TextMember(b, "search", "search_text", 0, 256));
        const int64_t group = b.contains("door_group_id") ? IntMember(b, "search", "door_group_id", 0, 1 << 30) : 1;
        std::string orderText;
        if (b.contains("order_by"))
            orderText = TextMember(b, "search", "order_by", 0, 64);
        const auto [column, descending] = OrderBy(orderText, {"id", "name"}, "id:false");
        std::vector<const SimDoor*> hits;
        // Each door is reported as a member of door group 1, so a search for another group finds
        // nothing instead of being refused.
        for (const auto& d : s.doors)
            if (group == 1 && (text.empty() || Lower(d.name).find(text) != std::string::npos))
                hits.push_back(&d);
        // The column and the direction are named in the capture list because they are structured
        // bindings, which a plain reference capture does not take in every compiler. As in
        // SortUsers, descending uses the swapped comparison, so doors with equal names keep their
        // store order.
        std::stable_sort(hits.begin(), hits.end(),
                         [&, column = column, descending = descending](const SimDoor* x, const SimDoor* y) {
                             const bool less = column == "id" ? x->id < y->id : Lower(x->name) < Lower(y->name);
                             const bool greater = column == "id" ? y->id < x->id : Lower(y->name) < Lower(x->name);
                             return descending ? greater : less;
                         });
        Json rows = Json::array();
        for (size_t i = static_cast<size_t>(offset);
             i < hits.size() && (limit == 0 || rows.size() < static_cast<size_t>(limit)); ++i)
            rows.push_back(DoorRow(s, *hits[i]));
        return Ok({{"DoorCollection", {{"total", hits.size()}, {"rows", rows}}}});
    });
    add("POST", "/api/doors/open", S, body, writes, [](Call& c, SimStore& s) {
        const Json& col = ObjectMember(c.body, "", "DoorCollection");
        if (!col.contains("rows") || !col.at("rows").is_array() || col.at("rows").empty())
            Bad("DoorCollection.rows must be an array of doors.");
        // All doors are checked before the first is opened, so one unknown id leaves the others
        // untouched. A door listed twice is accepted and gives two events.
        std::vector<int> ids;
        for (const auto& r : col.at("rows")) {
            const auto id = r.is_object() && r.contains("id") ? IntOf(r.at("id")) : std::nullopt;
            if (!id)
                Bad("Each of DoorCollection.rows needs an \"id\".");
            const auto known = RecordIdOf(r.at("id"));
            if (!known || !s.door(*known))
                Bad("There is no door with id " + std::to_string(*id) + ".");
            ids.push_back(*known);
        }
        // The time is read once, so all doors of the request and their events carry the same
        // moment; the event ids then keep them in order.
        const int64_t now = SimTime::Now();
        const SimUser* admin = s.user("1");
        for (int id : ids) {
            SimDoor* door = s.door(id);
            door->lastOpened = now;
            SimEvent e;
            e.id = s.nextEventId++;
            e.datetime = e.serverDatetime = now;
            e.typeCode = 21504;
            // The event is written under user "1", whichever session sent the request. Name and
            // group are copied into the event, as the event rows read them from there and not from
            // the user.
            e.userId = admin->userId;
            e.userName = admin->name;
            e.userGroupId = admin->groupId;
            e.userGroupName = s.group(admin->groupId)->name;
            // The event counts as coming from the door's entry device, whose time zone the event
            // row and the export then use.
            e.deviceId = door->entryDeviceId;
            e.doorId = id;
            s.events.push_back(e);
        }
        return Ok();
    });
}

// Settings.
void SimApi::addSettingRoutes()
{
    const auto S = Access::Session;
    add("GET", "/api/setting/custom_fields", S, noBody, reads, [](Call&, const SimStore& s) {
        Json rows = Json::array();
        for (const auto& f : s.customFields)
            rows.push_back({{"id", f.id}, {"name", f.name}, {"type", f.type}, {"order", f.order}});
        return Ok({{"CustomFieldCollection", V1({{"total", rows.size()}, {"rows", rows}})}});
    });
}

// Time and attendance.
void SimApi::addTaRoutes()
{
    add("POST", "/tna/login", Access::Open, body, reads, [this](Call& c, SimStore&) {
        // Takes the same login id and password as the main service but opens the session in the
        // other table, so a client of both has to log in twice.
        Reply r = login(c, m_taSessions, "bs-ta-session-id");
        Reply out = Ok();
        out.headers = r.headers;
        return out;
    });
    add("POST", "/tna/logout", Access::TaSession, noBody, reads, [this](Call& c, SimStore&) {
        m_taSessions.close(c.req.header("bs-ta-session-id"));
        return Ok();
    });
    // This pattern also fits /tna/login and /tna/logout, so it has to be added after them: the
    // first route that fits path and method wins. Since the routes need a session, a request
    // without one gets 401 before it learns that the path does not exist.
    for (const char* method : {"GET", "POST", "PUT", "DELETE", "PATCH"}) {
        add(method, "/tna/(.*)", Access::TaSession, noBody, reads, [](Call& c, SimStore&) -> Reply {
            // The routes are added without a body, so invoke has not parsed it and this handler
            // looks at the raw text itself. accept only tells whether the text is valid JSON and
            // does not throw; an empty body is let through.
            if (!c.req.body.empty() && !Json::accept(c.req.body))
                throw SimError{400, "700", "Malformed JSON in the request body."};
            throw SimError{404, "1", "The time-and-attendance service has no request " + c.args[0] + "."};
        });
    }
}
