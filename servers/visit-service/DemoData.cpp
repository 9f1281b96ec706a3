/*
 * Fills an empty client's store with a small set of companies, visitors and visits. Companies go
 * in first, then the visitors, whose new ids are kept so that the visits can refer to them. The
 * visits take their dates from a day offset and their times of day from the table.
 */
#include "VisitService.h"

namespace {

// A D.N.I. with its check letter, so the demo numbers look like real ones.
std::string Dni(int number)
{
    static const char letters[] = "TRWAGMYFPDXBNJZSQVHLCKE";
    std::string digits = std::to_string(number);
    // Pads to eight digits: number 5 becomes "00000005", and 5 % 23 = 5 then picks 'M' from the
    // letters.
    digits.insert(0, 8 - std::min<size_t>(8, digits.size()), '0');
    return digits + letters[number % 23];
}

struct DemoVisitor {
    const char* company;
    const char* name;
    int dni;
};

struct DemoVisit {
    int visitor; // index into the visitor table
    int dayOffset;
    const char* from;
    const char* to;
    const char* description;
    const char* visited;
};

} // namespace

// Returns true only when it has added visits. The version entry is separate: it is set when
// absent, even for a client that already has data and is then left alone.
bool SeedDemoData(VisitStore& store, const std::string& client)
{
    if (!store.hasLatestVersion("Duroraz"))
        store.setLatestVersion("Duroraz", "V.2.2.1",
                               "Version %s of \"%s\" is available.\r\nAsk your administrator for the installer.",
                               VisitTime::Now());
    if (!store.clientIsEmpty(client))
        return false;

    const char* const companies[] = {"Acme Industrial S.A.", "Bravo Logística", "Cerdanya Serveis Tècnics", "Delta Neteja"};
    const DemoVisitor visitors[] = {
        {"Acme Industrial S.A.", "Anna Puig", 45872113},       {"Acme Industrial S.A.", "Marc Soler", 38110457},
        {"Bravo Logística", "Laura Vidal", 52093384},          {"Bravo Logística", "Jordi Ferrer", 47761920},
        {"Bravo Logística", "Marta Roca", 39485521},           {"Cerdanya Serveis Tècnics", "Núria Serra", 43310078},
        {"Cerdanya Serveis Tècnics", "Oriol Camps", 50127746},
    };
    const DemoVisit visits[] = {
        {0, -1, "09:00:00", "11:30:00", "Service of the entrance turnstiles", "Facilities"},
        {2, 0, "00:00:00", "23:59:59", "Delivery of office supplies", "Reception"},
        {3, 0, "00:00:00", "00:15:00", "Night delivery of spare parts", "Stores"},
        {1, 0, "10:00:00", "13:00:00", "Quarterly supplier meeting", "Purchasing"},
        {5, 1, "09:00:00", "17:00:00", "Network audit", "IT department"},
        {6, 2, "08:00:00", "14:00:00", "Air-conditioning inspection", "Facilities"},
    };

    const std::string now = VisitTime::Now();
    for (const char* c : companies)
        store.addCompany(client, c);
    // Runs parallel to visitors, so a visit's index finds both the record and its id; a new row in
    // visits needs an index within that table.
    std::vector<long long> ids;
    for (const auto& v : visitors)
        ids.push_back(store.addVisitor(client, v.company, v.name, Dni(v.dni), now)["id"].get<long long>());
    for (const auto& v : visits) {
        const DemoVisitor& who = visitors[v.visitor];
        const std::string day = VisitTime::Day(v.dayOffset);
        VisitFields f;
        f.idVisitant = ids[static_cast<size_t>(v.visitor)];
        // The visit carries the visitor's name, number and company as its own text beside the id.
        f.nomVisitant = who.name;
        f.dniVisitant = Dni(who.dni);
        f.empresaVisitant = who.company;
        f.descripcio = v.description;
        f.dataIn = day + " " + v.from;
        f.dataOut = day + " " + v.to;
        f.nomVisitat = v.visited;
        store.addVisit(client, f, now);
    }
    return true;
}
