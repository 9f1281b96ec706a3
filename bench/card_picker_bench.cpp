// Opening the visit-card picker with many card users and a long visit grid: the card list built
// against biostar2-sim over loopback, split into the desk's own work (deciding, for every card
// user, what the grid says about it) and the server round trips (the group query and the writes
// that bring card users into line). The goal: the local work under 10 % of the round trips.
//
// usage: card_picker_bench [--cards N] [--rows N] [--runs N]
// Traffic goes only to the simulator this program starts on 127.0.0.1.

#include "CardSim.h"

#include "acs_api/Acs_API.h"
#include "pickers/VisitCardList.h"
#include "platform/Comuns.h"
#include "services/apiVisitor.h"
#include "visits/VisitCard.h"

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

using namespace CardSim;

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
