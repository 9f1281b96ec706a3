#pragma once
// The card picker benchmarks' simulator: biostar2-sim started on loopback with a password of its
// own, and card users added to its visit-card group. Traffic goes only to that simulator.

#include "ChildProcess.h"

#include "visits/VisitCard.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace CardSim {

using Clock = std::chrono::steady_clock;

inline const char* const kPassword = "bench-Sim-pass-1";
constexpr int kGroup = 4; // the simulator's visit-card group
constexpr int kFirstCard = 20001;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Starts a server that prints its "listening on" line once bound; its port. Exits when it does not
// start.
inline int StartServer(ChildProcess& child, const std::vector<std::string>& argv)
{
    child = SpawnChild(argv, true);
    std::string said;
    const int port = child.pid > 0 ? ReadListeningPort(child.outFd, said, 10000) : 0;
    if (!port) {
        std::cerr << argv.front() << " did not start:\n" << said << "\n";
        std::exit(2);
    }
    return port;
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
        port = StartServer(child, {BIOSTAR2_SIM_EXE, "--host", "127.0.0.1", "--port", "0", "--password-file", pwFile});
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
inline void Seed(int port, int cards)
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

} // namespace CardSim
