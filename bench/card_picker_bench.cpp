// Opening the visit-card picker with many card users and a long visit grid: the card list built
// against biostar2-sim over loopback, split into the desk's own work (deciding, for every card
// user, what the grid says about it) and the server round trips (the group query and the writes
// that bring card users into line). The goal: the local work under 10 % of the round trips.
//
// usage: card_picker_bench [--cards N] [--rows N] [--runs N]
// Traffic goes only to the simulator this program starts on 127.0.0.1.

#include "ChildProcess.h"

#include "acs_api/Acs_API.h"
#include "pickers/VisitCardList.h"
#include "platform/Comuns.h"
#include "visits/VisitCard.h"
#include "visits/apiVisitor.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDate>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

const char* const kPassword = "bench-Sim-pass-1";
constexpr int kGroup = 4; // the simulator's visit-card group
constexpr int kFirstCard = 20001;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Sim {
    ChildProcess child;
    int port = 0;
    std::string pwFile;

    Sim()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "card-bench-XXXXXX").string();
        const int fd = mkstemp(pattern.data());
        pwFile = pattern;
        const std::string pw = std::string(kPassword) + "\n";
        if (fd < 0 || write(fd, pw.data(), pw.size()) != ssize_t(pw.size()))
            std::exit(2);
        close(fd);
        child = SpawnChild({BIOSTAR2_SIM_EXE, "--host", "127.0.0.1", "--port", "0", "--password-file", pwFile}, true);
        std::string out;
        const std::regex re("listening on http://[^:]+:(\\d+)");
        std::smatch m;
        for (int i = 0; i < 100 && !port; ++i) {
            ReadAvailable(child.outFd, out, 100);
            if (std::regex_search(out, m, re))
                port = std::stoi(m[1]);
        }
        if (!port) {
            std::cerr << "biostar2-sim did not start:\n" << out << "\n";
            std::exit(2);
        }
    }
    ~Sim()
    {
        TerminateAndWait(child.pid);
        unlink(pwFile.c_str());
    }
};

// Adds `cards` users to the visit-card group, each named after a visitor, enabled, with one
// window: the grid's active visits keep the first of them in line, the rest are cards whose visits
// were deleted, which the first opening resets.
void Seed(int port, int cards)
{
    httplib::Client cli("127.0.0.1", port);
    cli.set_keep_alive(true);
    nlohmann::json login = {{"User", {{"login_id", "admin"}, {"password", kPassword}}}};
    auto res = cli.Post("/api/login", login.dump(), "application/json");
    if (!res || res->status != 200)
        std::exit(3);
    const httplib::Headers session = {{"bs-session-id", res->get_header_value("bs-session-id")}};
    for (int i = 0; i < cards; ++i) {
        const std::string id = std::to_string(kFirstCard + i);
        nlohmann::json user = {
            {"user_id", id},
            {"name", VisitCard::BoundName(QStringLiteral("Visitor %1").arg(i), QString::fromStdString(id)).toStdString()},
            {"user_group_id", {{"id", kGroup}}},
            {"disabled", "false"},
            {"start_datetime", "2030-06-14T09:00:00.00Z"},
            {"expiry_datetime", "2030-06-14T18:00:00.00Z"}};
        auto r = cli.Post("/api/users", session, nlohmann::json{{"User", user}}.dump(), "application/json");
        if (!r || r->status != 200) {
            std::cerr << "seeding user " << id << " failed: " << (r ? r->body : "no reply") << "\n";
            std::exit(3);
        }
    }
}

// The grid: `bound` active visits holding the bound cards (in line), then finished visits, some
// of them still naming a card (finished visits keep their card id).
QList<QStringList> Grid(int rows, int bound, const QString& green, const QString& red)
{
    QList<QStringList> grid;
    grid.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        QStringList r(VisitGrid::ColumnCount);
        r[VisitGrid::ColIdVisita] = QString::number(i + 1);
        r[VisitGrid::ColNomVisitant] = QStringLiteral("Visitor %1").arg(i);
        if (i < bound) {
            const QString card = QString::number(kFirstCard + i);
            r[VisitGrid::ColDataIn] = QStringLiteral("2030-06-14 09:00");
            r[VisitGrid::ColDataOut] = QStringLiteral("2030-06-14 18:00");
            r[VisitGrid::ColIdTargeta] = card;
            r[VisitGrid::ColNomTargeta] = VisitCard::BoundName(QStringLiteral("Visitor %1").arg(i), card);
            r[VisitGrid::ColStatus] = green;
        } else {
            r[VisitGrid::ColDataIn] = QStringLiteral("2030-06-13 09:00");
            r[VisitGrid::ColDataOut] = QStringLiteral("2030-06-13 18:00");
            if (i % 4 == 0)
                r[VisitGrid::ColIdTargeta] = QString::number(kFirstCard + bound + (i % 300));
            r[VisitGrid::ColStatus] = red;
        }
        grid << r;
    }
    return grid;
}

} // namespace

int main(int argc, char** argv)
{
    int cards = 1000, rows = 10000, runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const int v = std::atoi(argv[i + 1]);
        if (a == "--cards")
            cards = v;
        else if (a == "--rows")
            rows = v;
        else if (a == "--runs")
            runs = v;
        else {
            std::cerr << "usage: card_picker_bench [--cards N] [--rows N] [--runs N]\n";
            return 2;
        }
    }
    QCoreApplication app(argc, argv);
    const QString green = QString::number(TDM_Comuns::ImageIndexOf(QStringLiteral("Green-Circle")));
    const QString red = QString::number(TDM_Comuns::ImageIndexOf(QStringLiteral("Red-Circle")));
    const int bound = std::min(cards / 2, rows);

    Sim sim;
    Seed(sim.port, cards);
    const QList<QStringList> grid = Grid(rows, bound, green, red);

    TDM_AcsAPI api;
    TResponse r;
    const QString port = QString::number(sim.port);
    api.Login(r, false, QStringLiteral("127.0.0.1"), port, QStringLiteral("admin"), QString::fromLatin1(kPassword), port);
    if (!r.ok) {
        std::cerr << "login refused\n";
        return 3;
    }

    // The first opening brings the card users that no visit holds into line.
    TUsers before;
    api.getUsersList(r, before, kGroup, QString());
    int pending = 0;
    for (const TUser& u : before.user)
        pending += VisitCardList::DecideCard(u, grid, green, {}).write != VisitCardList::TCardWrite::None;
    auto t0 = Clock::now();
    const VisitCardList::TListing first = VisitCardList::ListVisitCards(api, kGroup, grid, green, {});
    const double firstMs = Ms(Clock::now() - t0);
    if (!first.error.isEmpty()) {
        std::cerr << "listing failed: " << first.error.toStdString() << "\n";
        return 4;
    }

    std::vector<double> total, query, local;
    size_t offered = 0, users = 0;
    for (int run = 0; run < runs; ++run) {
        t0 = Clock::now();
        const VisitCardList::TListing l = VisitCardList::ListVisitCards(api, kGroup, grid, green, {});
        total.push_back(Ms(Clock::now() - t0));
        offered = size_t(l.offered.size());

        // The same opening taken apart: the group query alone (request and reading the reply into
        // records), then the decisions alone (indexing the grid, deciding every card user).
        TUsers list;
        TResponse qr;
        t0 = Clock::now();
        api.getUsersList(qr, list, kGroup, QString());
        query.push_back(Ms(Clock::now() - t0));
        users = list.user.size();
        t0 = Clock::now();
        int writes = 0;
        const VisitCardList::TGridCards index = VisitCardList::IndexGrid(grid, green);
        for (const TUser& u : list.user)
            writes += VisitCardList::DecideCard(u, index, {}).write != VisitCardList::TCardWrite::None;
        local.push_back(Ms(Clock::now() - t0));
        if (writes)
            std::cerr << "unexpected: " << writes << " card users still out of line\n";
    }

    const double q = Median(query), l = Median(local), t = Median(total);
    std::printf("card users %zu, grid rows %d (%d active visits holding cards), offered %zu\n", users, rows, bound, offered);
    std::printf("first opening (writes %d card users): %.1f ms, %.2f ms a write\n", pending, firstMs,
                pending ? (firstMs - Median(query)) / pending : 0.0);
    std::printf("opening in line, median of %d: total %.1f ms = group query %.1f ms + local decisions %.1f ms\n", runs, t, q,
                l);
    std::printf("local work / round trips: %.1f %% (goal < 10 %%)\n", q > 0 ? 100.0 * l / q : 0.0);
    return 0;
}
