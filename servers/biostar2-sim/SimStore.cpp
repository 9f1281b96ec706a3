/*
 * Keeps the simulator's whole data set in memory: users, groups, cards, devices, doors and events,
 * with the calendar arithmetic their dates need. A store is made either by Demo, which builds
 * sample data around a given day, or by fromJson, which rebuilds one from the object toJson wrote.
 * Times are held as seconds since 1970 in UTC and become text only at the edges, through SimTime.
 * Look-ups scan the lists and return pointers into them, so a pointer must not outlive a change to
 * its list. Nothing here takes a lock, so callers sharing a store have to serialize access
 * themselves.
 */
#include "SimStore.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <regex>
#include <set>
#include <stdexcept>

namespace SimTime {

namespace {

// Day number of a calendar date, with 1970-01-01 as day 0. It works in eras of 400 years, since
// each such era has exactly 146097 days. For 1970-01-01 the era is 4, the year of the era 369 and
// the day of the era 135080; 4 * 146097 + 135080 is 719468, so the last subtraction gives 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Counts the year from March, so that January and February belong to the year before and a
    // leap day falls at the very end, where it shifts no other month.
    y -= m <= 2;
    // Division truncates towards zero, so a negative year is first lowered by 399 to round down;
    // yoe then stays within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Numbers the months from March as 0. The term (153 * month + 2) / 5 gives the days before
    // that month: 0 for March, 31 for April, 61 for May. The -3 wraps in unsigned arithmetic, but
    // the sum comes out right.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, undoing its steps in reverse order: era, year of the era, day of
// the March-based year, then month and day.
void CivilFromDays(int64_t z, int& y, int& m, int& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days passed so far, so that dividing by 365 gives the year. The last term
    // matters only on the final day of an era: 146096 - 100 + 4 - 1 is 145999, which gives year
    // 399; without it the result would be 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // Turns the March-based month back: 0 to 9 become March to December, 10 and 11 become January
    // and February. For those two the next line adds the year that DaysFromCivil took away.
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

// The month must be within 1 to 12, because it indexes the table unchecked. Years divisible by 100
// are leap years only when 400 divides them too: February has 29 days in 2000 and 28 in 1900.
int DaysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0))
        return 29;
    return days[m - 1];
}

// Writes the time to the second and appends the suffix as given; the suffix is only text and
// causes no conversion between time zones.
std::string Format(int64_t t, const char* suffix)
{
    int64_t days = t / 86400;
    int64_t secs = t % 86400;
    // For times before 1970 the remainder is negative, so a day is borrowed. With t = -1 the day
    // becomes -1 and the seconds 86399, which prints as 1969-12-31T23:59:59.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    int y, m, d;
    CivilFromDays(days, y, m, d);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%s", y, m, d, static_cast<int>(secs / 3600),
                  static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60), suffix);
    return buf;
}

} // namespace

// Reads a date and time into UTC seconds, or returns nullopt when the form or a value is wrong.
// Seconds, fraction and zone may be left out; a fraction is accepted but dropped, and text without
// a zone counts as UTC. That last rule lets the output of V2 be read back unchanged.
std::optional<int64_t> Parse(const std::string& text)
{
    static const std::regex iso(
        R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.\d{1,9})?)?(Z|[+-]\d{2}:?\d{2})?$)");
    std::smatch m;
    if (!std::regex_match(text, m, iso))
        return std::nullopt;
    // The pattern has already ensured short runs of digits, so std::stoi cannot throw here.
    const int y = std::stoi(m[1]), mo = std::stoi(m[2]), d = std::stoi(m[3]);
    const int h = std::stoi(m[4]), mi = std::stoi(m[5]), s = m[6].matched ? std::stoi(m[6]) : 0;
    // The month is tested before DaysInMonth is called, and the order must stay so, since that
    // function indexes its table by month. A leap second written as :60 is refused, as is hour 24.
    if (mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo) || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    int64_t t = FromParts(y, mo, d, h, mi, s);
    if (m[7].matched && m[7].str() != "Z") {
        std::string off = m[7].str();
        // Without the colon, +01:00 and +0100 look alike, with the hours at position 1 and the
        // minutes at position 3.
        off.erase(std::remove(off.begin(), off.end(), ':'), off.end());
        const int oh = std::stoi(off.substr(1, 2)), om = std::stoi(off.substr(3, 2));
        if (oh > 23 || om > 59)
            return std::nullopt;
        const int64_t shift = (oh * 60 + om) * 60;
        // A zone ahead of UTC shows a later clock, so its offset is subtracted: 08:00+01:00
        // becomes 07:00 UTC, and 08:00-01:00 becomes 09:00.
        t += off[0] == '+' ? -shift : shift;
    }
    return t;
}

// Does no range checks. Parse validates the parts first; other callers must pass a real date, with
// the month from 1 to 12.
int64_t FromParts(int y, int mo, int d, int h, int mi, int s)
{
    return DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + s;
}

// V1 marks the text as UTC with a fixed zero fraction, as in 2024-05-06T07:08:09.00Z, while V2
// writes the same UTC clock time with no zone at all. The state file uses V2 for the validity
// dates of users.
std::string V1(int64_t t) { return Format(t, ".00Z"); }
std::string V2(int64_t t) { return Format(t, ""); }

int Year(int64_t t)
{
    int y, m, d;
    // Rounds down to the day for negative times as well: t = -1 gives day -1 and so the year 1969,
    // where plain division would give day 0 and 1970.
    CivilFromDays(t >= 0 ? t / 86400 : (t - 86399) / 86400, y, m, d);
    return y;
}

int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace SimTime

// ---------------------------------------------------------------------------------------------
// Look-ups

const SimUser* SimStore::user(const std::string& userId) const
{
    // User ids are compared as text, so "07" and "7" are different users.
    for (const auto& u : users)
        if (u.userId == userId)
            return &u;
    return nullptr;
}

SimUser* SimStore::user(const std::string& userId)
{
    // Reuses the search of the const overload. Casting const away is sound because this overload
    // is only called on a store that is itself not const.
    return const_cast<SimUser*>(static_cast<const SimStore*>(this)->user(userId));
}

const SimUserGroup* SimStore::group(int id) const
{
    for (const auto& g : groups)
        if (g.id == id)
            return &g;
    return nullptr;
}

const SimDevice* SimStore::device(const std::string& id) const
{
    for (const auto& d : devices)
        if (d.id == id)
            return &d;
    return nullptr;
}

SimDevice* SimStore::device(const std::string& id)
{
    return const_cast<SimDevice*>(static_cast<const SimStore*>(this)->device(id));
}

const SimDoor* SimStore::door(int id) const
{
    for (const auto& d : doors)
        if (d.id == id)
            return &d;
    return nullptr;
}

SimDoor* SimStore::door(int id) { return const_cast<SimDoor*>(static_cast<const SimStore*>(this)->door(id)); }

const SimCard* SimStore::card(int id) const
{
    for (const auto& c : cards)
        if (c.id == id)
            return &c;
    return nullptr;
}

SimCard* SimStore::card(int id) { return const_cast<SimCard*>(static_cast<const SimStore*>(this)->card(id)); }

// Lists the groups depth first, each parent directly before its descendants and siblings by rising
// id, paired with their depth. The demo data gives 1 at depth 0, then 2, 5, 6 and 11, then 3, 7, 9
// and 8, and so on.
std::vector<std::pair<const SimUserGroup*, int>> SimStore::groupTree() const
{
    std::vector<std::pair<const SimUserGroup*, int>> out;
    // Held in a std::function because the lambda calls itself by name. It starts from parent 0,
    // the mark of a root, so a group whose chain of parents never reaches 0 is left out; fromJson
    // relies on this to detect loops.
    std::function<void(int, int)> walk = [&](int parent, int depth) {
        std::vector<const SimUserGroup*> children;
        for (const auto& g : groups)
            if (g.parentId == parent)
                children.push_back(&g);
        std::sort(children.begin(), children.end(), [](auto* a, auto* b) { return a->id < b->id; });
        for (const auto* c : children) {
            out.emplace_back(c, depth);
            walk(c->id, depth + 1);
        }
    };
    walk(0, 0);
    return out;
}

// Counts the steps up to the group whose parent is 0, which itself has depth 0. Group 9 of the
// demo data climbs through 7 and 3 to 1 and so has depth 3. An unknown id also gives 0. The groups
// must form a tree, as a loop of parents would never end.
int SimStore::depth(int groupId) const
{
    int d = 0;
    for (const SimUserGroup* g = group(groupId); g && g->parentId != 0; g = group(g->parentId))
        ++d;
    return d;
}

// Climbs from the group towards the root until it meets rootId. A group counts as part of its own
// subtree, so inSubtree(9, 3) and inSubtree(3, 3) hold in the demo data but inSubtree(3, 9) does
// not. An unknown groupId gives false.
bool SimStore::inSubtree(int groupId, int rootId) const
{
    for (const SimUserGroup* g = group(groupId); g; g = g->parentId ? group(g->parentId) : nullptr)
        if (g->id == rootId)
            return true;
    return false;
}

std::vector<const SimCard*> SimStore::cardsOf(const std::string& userId) const
{
    std::vector<const SimCard*> out;
    // An empty user id marks a card nobody holds. Testing for it keeps a call with an empty id
    // from returning all the unassigned cards.
    for (const auto& c : cards)
        if (!c.userId.empty() && c.userId == userId)
            out.push_back(&c);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Fixed catalogues

const std::vector<SimEventType>& SimStore::EventTypes()
{
    // Built on the first call and kept for the life of the program, so references and pointers to
    // the entries stay valid. Demo writes the codes 4102, 4865, 4867 and 5120 as literals, so
    // those entries must stay in step with it.
    static const std::vector<SimEventType> types = {
        {4096, "VERIFY_SUCCESS", "1:1 authentication succeeded", false, false},
        {4097, "VERIFY_SUCCESS_ID_PIN", "1:1 authentication succeeded (ID + PIN)", false, false},
        {4098, "VERIFY_SUCCESS_ID_FINGER", "1:1 authentication succeeded (ID + Fingerprint)", false, false},
        {4102, "VERIFY_SUCCESS_CARD", "1:1 authentication succeeded (Card)", false, false},
        {4352, "VERIFY_FAIL", "1:1 authentication failed", true, false},
        {4354, "VERIFY_FAIL_CARD", "1:1 authentication failed (Card)", true, false},
        {4864, "IDENTIFY_SUCCESS", "1:N authentication succeeded", false, false},
        {4865, "IDENTIFY_SUCCESS_FINGER", "1:N authentication succeeded (Fingerprint)", false, false},
        {4867, "IDENTIFY_SUCCESS_FACE", "1:N authentication succeeded (Face)", false, false},
        {5120, "IDENTIFY_FAIL", "1:N authentication failed", true, false},
        {6400, "ACCESS_DENIED", "Access denied", true, true},
        {6401, "ACCESS_DENIED_DISABLED_USER", "Access denied (disabled user)", true, true},
        {6402, "ACCESS_DENIED_EXPIRED_USER", "Access denied (user outside its validity period)", true, true},
        {8192, "USER_ENROLL_SUCCESS", "User enrolled", false, false},
        {8704, "USER_UPDATE_SUCCESS", "User updated", false, false},
        {8960, "USER_DELETE_SUCCESS", "User deleted", false, false},
        {20480, "DOOR_UNLOCKED", "Door unlocked", false, false},
        {20736, "DOOR_LOCKED", "Door locked", false, false},
        {21504, "DOOR_OPEN_REQUEST_BY_OPERATOR", "Door opened by an operator", false, false},
        {21760, "DOOR_FORCED_OPEN", "Door forced open", true, true},
        {22016, "DOOR_HELD_OPEN", "Door held open", true, true},
    };
    return types;
}

// Returns nullptr for a code that is not in the catalogue.
const SimEventType* SimStore::EventType(int code)
{
    for (const auto& t : EventTypes())
        if (t.code == code)
            return &t;
    return nullptr;
}

const std::vector<SimWiegandFormat>& SimStore::WiegandFormats()
{
    // The total length exceeds the fields named in the description because it includes the parity
    // bits: 8 + 16 + 2 makes 26 in the first entry.
    static const std::vector<SimWiegandFormat> formats = {
        {0, "26 bit SIA Standard-H10301", "Facility code 8 bits, card number 16 bits", 26},
        {1, "HID 37 bit-H10302", "Card number 35 bits", 37},
        {2, "HID 37 bit-H10304", "Facility code 16 bits, card number 19 bits", 37},
        {3, "HID Corporate 1000", "Company code 12 bits, card number 20 bits", 35},
    };
    return formats;
}

const std::vector<SimCardType>& SimStore::CardTypes()
{
    // In each row the last number is the id plus one. The two are easily confused, so take care
    // which of them a value stands for.
    static const std::vector<SimCardType> types = {
        {0, "CSN", 1},
        {1, "Wiegand", 2},
        {2, "Secure Credential Card", 3},
        {3, "Access on Card", 4},
        {4, "CSN Mobile", 5},
        {5, "Wiegand Mobile", 6},
        {6, "QR/Barcode", 7},
        {7, "BioStar 2 QR", 8},
        {8, "Custom Smart Card", 9},
    };
    return types;
}

// ---------------------------------------------------------------------------------------------
// Demo data

namespace {

// One row of the sample staff, from which Demo derives a user and a card. The group must be an id
// from Demo's group list, and face decides between one face and two fingerprints, which in turn
// selects the type of the user's events.
struct DemoPerson {
    const char* name;
    int group;
    const char* title;
    const char* department;
    const char* plate; // custom field 1, may be empty
    bool face;
};

// The order matters: user ids, phone numbers, extensions and card numbers are computed from the
// position. A row inserted in the middle renumbers everyone after it and changes the random draws
// they get, so new rows are best added at the end.
const DemoPerson kPeople[] = {
    {"Marta Puig Soler", 2, "General manager", "Administration", "4821 KLM", true},
    {"Jordi Vidal Roca", 2, "Office manager", "Administration", "", true},
    {"Nuria Ferrer Mas", 5, "Controller", "Finance", "1177 HBD", false},
    {"Albert Serra Pons", 5, "Accountant", "Finance", "", false},
    {"Laia Costa Vila", 5, "Accountant", "Finance", "", true},
    {"Montse Camps Riera", 6, "HR manager", "Human Resources", "9032 JCX", true},
    {"Pere Font Bosch", 6, "Recruiter", "Human Resources", "", false},
    {"Clara Roca Bertran", 11, "Receptionist", "Reception", "", true},
    {"Eva Marin Soto", 11, "Receptionist", "Reception", "", true},
    {"Xavier Marti Sala", 3, "Plant manager", "Production", "3310 GTR", true},
    {"Anna Roig Prat", 3, "Quality engineer", "Production", "", false},
    {"Joan Casals Bou", 7, "Team leader", "Assembly", "7765 FMN", false},
    {"Carme Mir Torrent", 7, "Operator", "Assembly", "", false},
    {"David Lopez Garcia", 7, "Operator", "Assembly", "", true},
    {"Silvia Pujol Coll", 7, "Operator", "Assembly", "", false},
    {"Marc Sanchez Ruiz", 7, "Operator", "Assembly", "2290 LPS", false},
    {"Elena Navarro Gil", 7, "Operator", "Assembly", "", true},
    {"Pau Gimenez Ortega", 7, "Operator", "Assembly", "", false},
    {"Oriol Batlle Camps", 9, "Shift leader", "Assembly", "6012 KRB", false},
    {"Raquel Molina Diaz", 9, "Operator", "Assembly", "", false},
    {"Sergi Domenech Vives", 9, "Operator", "Assembly", "", true},
    {"Lucia Romero Blanco", 9, "Operator", "Assembly", "", false},
    {"Ramon Esteve Gual", 8, "Maintenance lead", "Maintenance", "5543 DWT", false},
    {"Francesc Ribas Soler", 8, "Electrician", "Maintenance", "", false},
    {"Cristina Valles Amat", 8, "Mechanic", "Maintenance", "", true},
    {"Toni Fuster Llull", 8, "Mechanic", "Maintenance", "", false},
    {"Laura Figueras Oliva", 12, "Sales manager", "Sales", "8123 HZK", true},
    {"Arnau Vilaro Pi", 12, "Account manager", "Sales", "", true},
    {"Berta Soler Mas", 12, "Account manager", "Sales", "", false},
    {"Hugo Rubio Vega", 12, "Sales assistant", "Sales", "", false},
    {"Miguel Herrera Castro", 10, "Electrical contractor", "Contractors", "0456 BNV", false},
    {"Isabel Moreno Santos", 10, "Cleaning contractor", "Contractors", "", false},
    {"Gerard Pascual Mora", 10, "Cleaning contractor", "Contractors", "", false},
    {"Judit Sala Ferrer", 10, "IT contractor", "Contractors", "3398 CTF", true},
    {"Enric Bonet Alsina", 10, "Security guard", "Contractors", "", false},
};

// Builds the local part of an e-mail address by lower-casing letters and turning spaces into dots.
// Accented letters are not transliterated. The cast to unsigned char is needed because
// std::tolower is undefined for negative values.
std::string Ascii(std::string s)
{
    std::string out;
    for (char c : s)
        out += c == ' ' ? '.' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A small deterministic generator, so the demo week is the same on every start.
struct Lcg {
    uint32_t state = 20240506u;
    int next(int bound)
    {
        // The state wraps at 32 bits by design. The lowest bits of such a generator repeat after
        // very few steps, so they are shifted away before the remainder is taken. The bound must
        // be above 0, and the result runs from 0 to bound - 1.
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<uint32_t>(bound));
    }
};

} // namespace

// Builds the sample store; today is a time in UTC seconds and places the week of events. Groups
// come first, then users with their cards, then devices and doors, and last the events, which read
// the users and groups already present.
SimStore SimStore::Demo(int64_t today)
{
    SimStore s;
    s.groups = {
        {1, "All Users", 0, ""},
        {2, "Administration", 1, "Offices, first floor"},
        {3, "Production", 1, "Plant staff"},
        {kDemoVisitCardGroupId, "Visit Cards", 1, "Cards handed to visitors at the reception desk"},
        {5, "Finance", 2, ""},
        {6, "Human Resources", 2, ""},
        {7, "Assembly", 3, ""},
        {8, "Maintenance", 3, ""},
        {9, "Night shift", 7, ""},
        {10, "Contractors", 1, "External staff with limited validity"},
        {11, "Reception", 2, ""},
        {12, "Sales", 1, ""},
    };
    // Has to lie above every id in the list, or the next group created would collide with an
    // existing one; fromJson refuses a state file that breaks this.
    s.nextGroupId = 13;

    s.customFields = {{1, "Vehicle plate", 0, 1}, {2, "Extension", 0, 2}, {3, "Emergency contact", 0, 3}};

    const int64_t always = SimTime::FromParts(2001, 1, 1, 0, 0, 0);
    // Despite the name this is an ordinary date, the end of 2030, after which the validity of
    // these users runs out.
    const int64_t never = SimTime::FromParts(2030, 12, 31, 23, 59, 0);

    // User 1 has to exist, as fromJson rejects a state without it. It gets no card, and the event
    // loop below leaves it out.
    SimUser admin;
    admin.userId = "1";
    admin.name = "Administrator";
    admin.loginId = "admin"; // replaced by the configured login id at start
    admin.groupId = 1;
    admin.start = always;
    admin.expiry = never;
    admin.email = "admin@example.com";
    s.users.push_back(admin);

    int index = 0;
    for (const auto& p : kPeople) {
        SimUser u;
        // Ids start at 2 because 1 is the administrator. With 35 people they end at 36, well clear
        // of the visit cards from 901 on.
        u.userId = std::to_string(2 + index);
        u.name = p.name;
        u.groupId = p.group;
        u.title = p.title;
        u.department = p.department;
        const std::string full = p.name;
        const auto firstSpace = full.find(' ');
        const auto secondSpace = full.find(' ', firstSpace + 1);
        // Keeps the first two words of the name. When there is no second space, find returns npos
        // and substr takes the whole name.
        u.email = Ascii(full.substr(0, secondSpace)) + "@example.com";
        char phone[24];
        std::snprintf(phone, sizeof phone, "+3493%07d", 4410000 + index * 37);
        u.phone = phone;
        u.start = always;
        u.expiry = p.group == 10 ? SimTime::FromParts(2027, 6, 30, 23, 59, 0) : never;
        u.faces = p.face ? 1 : 0;
        u.fingerprints = p.face ? 0 : 2;
        // The numbers 2 and 1 are ids from the customFields list above. The first person gets
        // extension 201; a plate is added only where the table has one, so a user without a plate
        // has no entry for it instead of an empty one.
        u.custom.push_back({2, std::to_string(201 + index)});
        if (*p.plate)
            u.custom.push_back({1, p.plate});
        // Must copy, not move: the card below still reads u.userId.
        s.users.push_back(u);

        SimCard c;
        c.id = s.nextCardId++;
        c.cardId = std::to_string(3105000 + index * 137);
        c.userId = u.userId;
        s.cards.push_back(c);
        ++index;
    }

    // Creates the users 901 to 910 with the card numbers 9000901 to 9000910. They start out
    // disabled although their validity period is open.
    for (int i = 0; i < 10; ++i) {
        SimUser u;
        u.userId = std::to_string(901 + i);
        u.name = "Visit-Card-" + u.userId;
        u.groupId = kDemoVisitCardGroupId;
        u.disabled = true;
        u.start = always;
        u.expiry = never;
        u.department = "Reception";
        s.users.push_back(u);

        SimCard c;
        c.id = s.nextCardId++;
        c.cardId = std::to_string(9000000 + 901 + i);
        c.userId = u.userId;
        s.cards.push_back(c);
    }
    // Spare cards, not yet handed to anyone.
    for (int i = 0; i < 3; ++i) {
        SimCard c;
        c.id = s.nextCardId++;
        c.cardId = std::to_string(7700100 + i);
        s.cards.push_back(c);
    }

    // The events below refer to these keys by position counted from 1: tnaKey 1 is "In", 2 is
    // "Out", and 0 means that no key was used.
    const std::vector<SimTnaKey> keys = {{true, "In"}, {true, "Out"}, {false, "Break out"}, {false, "Break in"}};
    auto dev = [&](const char* id, const char* name, int typeId, const char* typeName, int status, const char* ip,
                   const char* fw) {
        SimDevice d;
        d.id = id;
        d.name = name;
        d.typeId = typeId;
        d.typeName = typeName;
        d.status = status;
        d.ip = ip;
        d.firmware = fw;
        d.tnaKeys = keys;
        return d;
    };
    s.devices = {
        dev("541530001", "Main entrance - BioStation 2", 10, "BioStation 2", 1, "192.168.10.21", "1.9.0"),
        dev("542190002", "Parking - BioEntry W2", 13, "BioEntry W2", 1, "192.168.10.22", "1.6.1"),
        dev("543400003", "Offices - FaceStation 2", 14, "FaceStation 2", 1, "192.168.10.23", "1.5.0"),
        dev("530120004", "Warehouse - BioEntry Plus [OLD]", 1, "BioEntry Plus", 0, "192.168.10.24", "2.2.3"),
    };
    // Index 3 is the warehouse device, the last in the list above, which also has status 0.
    // Reordering that list would strip the keys from another device. No sample event uses this
    // device or its door.
    s.devices[3].tnaMode = 0;
    s.devices[3].tnaKeys.clear();

    s.doors = {
        {1, "Main entrance", "Turnstile at the reception", "541530001", 0},
        {2, "Parking barrier", "Vehicle entrance", "542190002", 0},
        {3, "Offices", "First floor offices", "543400003", 0},
        {4, "Warehouse", "Loading bay", "530120004", 0},
    };

    // A working week of arrivals and departures before today; the devices run at UTC+1, the
    // events are kept in UTC like the real server does.
    Lcg rnd;
    // Midnight UTC at the start of today, from which the days of the week before are counted back.
    const int64_t day0 = today - today % 86400;
    std::vector<SimEvent> events;
    // Ends at yesterday, and the latest entry is just before 22:00 local time, so no event falls
    // on today or later. Seven days in a row hold five weekdays whatever today is, and skipped
    // days draw no random numbers, so the working days get the same sequence of draws.
    for (int back = 7; back >= 1; --back) {
        const int64_t day = day0 - back * 86400;
        // Day 0 was a Thursday, number 4 here, so the weekday is the day number plus 4, modulo 7.
        // Using 11, which is 4 + 7, keeps the sum positive when the first remainder is negative.
        // Day 3 gives 14 % 7 = 0, a Sunday.
        const int weekday = static_cast<int>(((day / 86400) % 7 + 11) % 7); // 0: Sunday
        if (weekday == 0 || weekday == 6)
            continue;
        for (const auto& u : s.users) {
            if (u.userId == "1" || u.groupId == kDemoVisitCardGroupId)
                continue;
            const bool night = u.groupId == 9;
            const int type = u.faces ? 4867 : 4865;
            const SimUserGroup* g = s.group(u.groupId);
            // Takes local time and stores UTC by subtracting the hour of UTC+1. The server's time
            // follows 0 to 2 seconds later. Each call draws one random number, so adding or moving
            // a call changes all the data after it. User and group names are copied into the
            // event, so a later rename does not alter it.
            auto add = [&](int64_t localTime, const std::string& deviceId, int doorId, int tnaKey, int code) {
                SimEvent e;
                e.datetime = localTime - 3600;
                e.serverDatetime = e.datetime + rnd.next(3);
                e.typeCode = code;
                e.userId = u.userId;
                e.userName = u.name;
                e.userGroupId = u.groupId;
                e.userGroupName = g ? g->name : "";
                e.deviceId = deviceId;
                e.doorId = doorId;
                e.tnaKey = tnaKey;
                events.push_back(e);
            };
            // Day staff arrive from 07:30 up to 09:00 and leave from 16:00 up to 18:30. The night
            // shift arrives from 21:30 up to 22:00, while its departure on the same date, from
            // 06:00 up to 06:20, closes the night before; that is why out is earlier than in.
            const int64_t in = day + (night ? 21 * 3600 + 30 * 60 + rnd.next(1800) : 7 * 3600 + 30 * 60 + rnd.next(5400));
            const int64_t out = night ? day + 6 * 3600 + rnd.next(1200) : day + 16 * 3600 + rnd.next(9000);
            if (rnd.next(10) == 0)
                add(in - 40, "541530001", 1, 0, 5120); // a failed first try
            // One arrival in four is preceded by a pass at the parking barrier five minutes
            // earlier, whether or not the user has a plate.
            if (rnd.next(4) == 0)
                add(in - 300, "542190002", 2, 0, 4102);
            add(in, "541530001", 1, 1, type);
            // Group 2 and its subgroups go on to the office door two to just over five minutes
            // later. The ids are listed by hand, so a new subgroup of 2 would have to be added
            // here.
            if (u.groupId == 2 || u.groupId == 5 || u.groupId == 6 || u.groupId == 11)
                add(in + 120 + rnd.next(200), "543400003", 3, 0, type);
            add(out, "541530001", 1, 2, type);
        }
    }
    // Events were made user by user, so they are put in order of time, with equal times keeping
    // the order in which they were made. Ids are given out only afterwards, so that a higher id
    // never has an earlier time.
    std::stable_sort(events.begin(), events.end(),
                     [](const SimEvent& a, const SimEvent& b) { return a.datetime < b.datetime; });
    for (auto& e : events)
        e.id = s.nextEventId++;
    s.events = std::move(events);
    return s;
}

// ---------------------------------------------------------------------------------------------
// State file

Json SimStore::toJson() const
{
    Json j;
    j["format"] = "biostar2-sim-state";
    j["version"] = 1;
    j["next_group_id"] = nextGroupId;
    j["next_card_id"] = nextCardId;
    j["next_event_id"] = nextEventId;
    j["modification_counter"] = modificationCounter;
    // Starting from an array makes an empty list appear as [] and not as null. Each such reference
    // is last used before the next member is added to j, so it does not matter if adding one moves
    // the earlier ones.
    Json& g = j["user_groups"] = Json::array();
    for (const auto& x : groups)
        g.push_back({{"id", x.id}, {"name", x.name}, {"parent_id", x.parentId}, {"description", x.description}});
    Json& f = j["custom_fields"] = Json::array();
    for (const auto& x : customFields)
        f.push_back({{"id", x.id}, {"name", x.name}, {"type", x.type}, {"order", x.order}});
    Json& u = j["users"] = Json::array();
    // The validity dates are written as text to the second, while last_modified and the times of
    // doors and events stay plain integers; fromJson treats each accordingly.
    for (const auto& x : users) {
        Json custom = Json::array();
        for (const auto& c : x.custom)
            custom.push_back({{"field_id", c.fieldId}, {"item", c.item}});
        u.push_back({{"user_id", x.userId},
                     {"name", x.name},
                     {"email", x.email},
                     {"phone", x.phone},
                     {"user_title", x.title},
                     {"department", x.department},
                     {"login_id", x.loginId},
                     {"user_group_id", x.groupId},
                     {"disabled", x.disabled},
                     {"start_datetime", SimTime::V2(x.start)},
                     {"expiry_datetime", SimTime::V2(x.expiry)},
                     {"last_modified", x.lastModified},
                     {"fingerprint_template_count", x.fingerprints},
                     {"face_count", x.faces},
                     {"pin_exists", x.pinExists},
                     {"custom_fields", custom}});
    }
    Json& c = j["cards"] = Json::array();
    for (const auto& x : cards)
        c.push_back({{"id", x.id},
                     {"card_id", x.cardId},
                     {"card_type_id", x.typeId},
                     {"card_type_type", x.typeType},
                     {"wiegand_format_id", x.wiegandId},
                     {"user_id", x.userId},
                     {"is_blocked", x.blocked}});
    Json& d = j["devices"] = Json::array();
    for (const auto& x : devices) {
        Json keys = Json::array();
        for (const auto& k : x.tnaKeys)
            keys.push_back({{"enabled", k.enabled}, {"label", k.label}});
        d.push_back({{"id", x.id},
                     {"name", x.name},
                     {"device_type_id", x.typeId},
                     {"device_type_name", x.typeName},
                     {"status", x.status},
                     {"ip", x.ip},
                     {"port", x.port},
                     {"firmware", x.firmware},
                     {"tz_hour", x.tzHour},
                     {"tz_half", x.tzHalf},
                     {"tz_negative", x.tzNegative},
                     {"is_dst", x.dst},
                     {"tna_mode", x.tnaMode},
                     {"tna_fixed_code", x.tnaFixedCode},
                     {"tna_required", x.tnaRequired},
                     {"tna_keys", keys}});
    }
    Json& o = j["doors"] = Json::array();
    for (const auto& x : doors)
        o.push_back({{"id", x.id},
                     {"name", x.name},
                     {"description", x.description},
                     {"entry_device_id", x.entryDeviceId},
                     {"last_opened", x.lastOpened}});
    Json& e = j["events"] = Json::array();
    for (const auto& x : events)
        e.push_back({{"id", x.id},
                     {"datetime", x.datetime},
                     {"server_datetime", x.serverDatetime},
                     {"event_type", x.typeCode},
                     {"user_id", x.userId},
                     {"user_name", x.userName},
                     {"user_group_id", x.userGroupId},
                     {"user_group_name", x.userGroupName},
                     {"device_id", x.deviceId},
                     {"door_id", x.doorId},
                     {"tna_key", x.tnaKey}});
    return j;
}

namespace {

// Reads a required date. A missing member or one that is not a string raises an exception of the
// JSON library, which fromJson converts; text that Parse rejects is reported here under the
// member's name.
int64_t DateMember(const Json& j, const char* name)
{
    const auto t = SimTime::Parse(j.at(name).get<std::string>());
    if (!t)
        throw std::runtime_error(std::string("unreadable date in \"") + name + "\"");
    return *t;
}

} // namespace

// Returns a complete, checked store or throws std::runtime_error with the reason. It first copies
// all members and then tests how they relate, because a reference can only be judged once every
// list is loaded. The store is a local until the end, so a failure leaves the caller's data
// untouched.
SimStore SimStore::fromJson(const Json& j)
{
    SimStore s;
    try {
        // The object test has to come first, since value() throws on anything else. A missing
        // format or version falls back to a default that fails the comparison.
        if (!j.is_object() || j.value("format", "") != "biostar2-sim-state" || j.value("version", 0) != 1)
            throw std::runtime_error("not a state file of this simulator (format/version)");
        s.nextGroupId = j.at("next_group_id").get<int>();
        s.nextCardId = j.at("next_card_id").get<int>();
        s.nextEventId = j.at("next_event_id").get<int64_t>();
        s.modificationCounter = j.at("modification_counter").get<int64_t>();
        for (const auto& x : j.at("user_groups"))
            s.groups.push_back({x.at("id").get<int>(), x.at("name").get<std::string>(), x.at("parent_id").get<int>(),
                                x.at("description").get<std::string>()});
        for (const auto& x : j.at("custom_fields"))
            s.customFields.push_back(
                {x.at("id").get<int>(), x.at("name").get<std::string>(), x.at("type").get<int>(), x.at("order").get<int>()});
        for (const auto& x : j.at("users")) {
            SimUser u;
            u.userId = x.at("user_id").get<std::string>();
            u.name = x.at("name").get<std::string>();
            u.email = x.at("email").get<std::string>();
            u.phone = x.at("phone").get<std::string>();
            u.title = x.at("user_title").get<std::string>();
            u.department = x.at("department").get<std::string>();
            u.loginId = x.at("login_id").get<std::string>();
            u.groupId = x.at("user_group_id").get<int>();
            u.disabled = x.at("disabled").get<bool>();
            u.start = DateMember(x, "start_datetime");
            u.expiry = DateMember(x, "expiry_datetime");
            u.lastModified = x.at("last_modified").get<int64_t>();
            u.fingerprints = x.at("fingerprint_template_count").get<int>();
            u.faces = x.at("face_count").get<int>();
            u.pinExists = x.at("pin_exists").get<bool>();
            for (const auto& c : x.at("custom_fields"))
                u.custom.push_back({c.at("field_id").get<int>(), c.at("item").get<std::string>()});
            s.users.push_back(std::move(u));
        }
        // The values are matched to the fields by position. Several neighbours are plain integers,
        // so a swapped pair would compile and silently mix up the card's type and format.
        for (const auto& x : j.at("cards"))
            s.cards.push_back({x.at("id").get<int>(), x.at("card_id").get<std::string>(), x.at("card_type_id").get<int>(),
                               x.at("card_type_type").get<int>(), x.at("wiegand_format_id").get<int>(),
                               x.at("user_id").get<std::string>(), x.at("is_blocked").get<bool>()});
        for (const auto& x : j.at("devices")) {
            SimDevice d;
            d.id = x.at("id").get<std::string>();
            d.name = x.at("name").get<std::string>();
            d.typeId = x.at("device_type_id").get<int>();
            d.typeName = x.at("device_type_name").get<std::string>();
            d.status = x.at("status").get<int>();
            d.ip = x.at("ip").get<std::string>();
            d.port = x.at("port").get<int>();
            d.firmware = x.at("firmware").get<std::string>();
            d.tzHour = x.at("tz_hour").get<int>();
            d.tzHalf = x.at("tz_half").get<int>();
            d.tzNegative = x.at("tz_negative").get<bool>();
            d.dst = x.at("is_dst").get<int>();
            d.tnaMode = x.at("tna_mode").get<int>();
            d.tnaFixedCode = x.at("tna_fixed_code").get<int>();
            d.tnaRequired = x.at("tna_required").get<bool>();
            for (const auto& k : x.at("tna_keys"))
                d.tnaKeys.push_back({k.at("enabled").get<bool>(), k.at("label").get<std::string>()});
            s.devices.push_back(std::move(d));
        }
        for (const auto& x : j.at("doors"))
            s.doors.push_back({x.at("id").get<int>(), x.at("name").get<std::string>(),
                               x.at("description").get<std::string>(), x.at("entry_device_id").get<std::string>(),
                               x.at("last_opened").get<int64_t>()});
        for (const auto& x : j.at("events")) {
            SimEvent e;
            e.id = x.at("id").get<int64_t>();
            e.datetime = x.at("datetime").get<int64_t>();
            e.serverDatetime = x.at("server_datetime").get<int64_t>();
            e.typeCode = x.at("event_type").get<int>();
            e.userId = x.at("user_id").get<std::string>();
            e.userName = x.at("user_name").get<std::string>();
            e.userGroupId = x.at("user_group_id").get<int>();
            e.userGroupName = x.at("user_group_name").get<std::string>();
            e.deviceId = x.at("device_id").get<std::string>();
            e.doorId = x.at("door_id").get<int>();
            e.tnaKey = x.at("tna_key").get<int>();
            s.events.push_back(std::move(e));
        }
    } catch (const nlohmann::json::exception& e) {
        // Callers then have a single exception type to handle. The errors thrown above as
        // std::runtime_error are not caught by this clause and pass through with their own text.
        throw std::runtime_error(e.what());
    }

    // Cross references, so that no request later meets a dangling id.
    std::set<int> groupIds;
    // A new group takes its id from nextGroupId, so every existing id must be lower: with
    // next_group_id 13, a stored group 13 is refused.
    for (const auto& g : s.groups)
        if (!groupIds.insert(g.id).second || g.id >= s.nextGroupId)
            throw std::runtime_error("user group id " + std::to_string(g.id) + " repeated or beyond next_group_id");
    if (!s.group(1) || s.group(1)->parentId != 0)
        throw std::runtime_error("the root user group 1 is missing");
    // Group 1 is the only one allowed to have parent 0; any other must name a parent that exists.
    for (const auto& g : s.groups) {
        if (g.id != 1 && !s.group(g.parentId))
            throw std::runtime_error("user group " + std::to_string(g.id) + " has an unknown parent");
        if (g.id != 1 && g.parentId == 0)
            throw std::runtime_error("user group " + std::to_string(g.id) + " is a second root");
    }
    // Known parents alone do not rule out a loop, such as 20 under 21 and 21 under 20. The walk
    // from the root never reaches those two, so the tree comes out shorter than the list.
    if (s.groupTree().size() != s.groups.size())
        throw std::runtime_error("the user groups do not form a tree");
    std::set<std::string> userIds;
    for (const auto& u : s.users) {
        if (u.userId.empty() || !userIds.insert(u.userId).second)
            throw std::runtime_error("user id '" + u.userId + "' empty or repeated");
        if (!s.group(u.groupId))
            throw std::runtime_error("user " + u.userId + " is in an unknown group");
    }
    if (!s.user("1"))
        throw std::runtime_error("the administrator (user 1) is missing");
    std::set<int> cardIds;
    // The ids tested here are the internal ones, not the card numbers. An empty user id is valid
    // and means that the card is unassigned.
    for (const auto& c : s.cards) {
        if (!cardIds.insert(c.id).second || c.id >= s.nextCardId)
            throw std::runtime_error("card id " + std::to_string(c.id) + " repeated or beyond next_card_id");
        if (!c.userId.empty() && !s.user(c.userId))
            throw std::runtime_error("card " + std::to_string(c.id) + " belongs to an unknown user");
    }
    std::set<std::string> deviceIds;
    // Device ids are kept as text but must consist of 1 to 10 decimal digits.
    for (const auto& d : s.devices)
        if (d.id.empty() || d.id.size() > 10 || d.id.find_first_not_of("0123456789") != std::string::npos ||
            !deviceIds.insert(d.id).second)
            throw std::runtime_error("device id '" + d.id + "' is not a number or repeated");
    // A door may have no entry device; only an id that is given must be known.
    for (const auto& d : s.doors)
        if (!d.entryDeviceId.empty() && !s.device(d.entryDeviceId))
            throw std::runtime_error("door " + std::to_string(d.id) + " names an unknown device");
    // Only the id is tested. The user and device ids of an event are not compared with the lists,
    // so the history of a user who is no longer present still loads, with the names stored in the
    // event itself.
    for (const auto& e : s.events)
        if (e.id >= s.nextEventId)
            throw std::runtime_error("event id beyond next_event_id");
    return s;
}
