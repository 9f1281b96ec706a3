// Load test of visit-service: seeds one client with many visits over HTTP, then measures
// requests per second and latency of "/visites" for a whole-year, a one-week and a one-day
// period at several concurrencies, and reports the server's peak memory.
//
// usage: vsvc_load [--visits N] [--seconds S] [--concurrency 1,4,8] [--threads N]
//                  [--period year|week|day] [--tls]
// Traffic goes only to the server this program starts on 127.0.0.1.

#include "vsvc_ServerProcess.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

namespace {

// Both ends use this one constant: main hands it to the server as --password, and Connect sends it
// as the Basic credentials of every client.
const char* const kPassword = "5b7d386fe34c1558517273539d59ac17d928a0a70a329f0af564928e4eefff1e";
const char* const kClient = "LOAD-CLIENT";

struct Settings {
    int visits = 10000;
    double seconds = 5;
    // Client connections per measurement; each entry is measured in turn for each selected period.
    std::vector<int> concurrency = {1, 4, 8};
    // Passed to the server as its --threads argument; the number of client threads comes from
    // concurrency instead.
    int threads = 8;
    bool tls = false;
    std::string period; // "year", "week" or "day"; empty: all three
    std::string certDir;
};

// Each worker thread calls this for a client of its own, so the number of workers is also the
// number of connections.
std::unique_ptr<httplib::Client> Connect(const Settings& s, int port)
{
    std::unique_ptr<httplib::Client> cli;
    if (s.tls) {
        cli = std::make_unique<httplib::Client>("https://127.0.0.1:" + std::to_string(port));
        // With verification on, the server's certificate has to chain to this CA, otherwise every
        // request fails.
        cli->set_ca_cert_path((s.certDir + "/ca.pem").c_str());
        cli->enable_server_certificate_verification(true);
    } else {
        cli = std::make_unique<httplib::Client>("127.0.0.1", port);
    }
    cli->set_basic_auth("admin", kPassword);
    // Without keep-alive each request would open a new connection, and the figures would mostly
    // show connection setup.
    cli->set_keep_alive(true);
    cli->set_tcp_nodelay(true); // as libcurl, the desk's HTTP client, does
    cli->set_read_timeout(60);
    return cli;
}

// Turns a zero-based day of 2030, a year without a leap day, into a date. The argument must lie in
// 0 to 364, as the month table has no entry to stop the loop beyond that. Day 59, for example,
// loses 31 and then 28, leaving month index 2 and day 0, so the result is 2030-03-01.
std::string Day(int dayOfYear)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 0;
    while (dayOfYear >= days[month]) {
        dayOfYear -= days[month];
        ++month;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "2030-%02d-%02d", month + 1, dayOfYear + 1);
    return buf;
}

// Visits spread evenly over 2030, filled as the desk fills them.
double Seed(const Settings& s, int port, const std::string& client, int count)
{
    const auto start = Clock::now();
    // Shared by the four workers, hence atomic.
    std::atomic<int> next{0}, failures{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&] {
            auto cli = Connect(s, port);
            // Claiming the index atomically posts each visit exactly once, whichever worker is
            // faster. The loop ends for a worker when its claim reaches count.
            for (int i = next++; i < count; i = next++) {
                // The remainder wraps round the year: 10000 visits put 28 on each of the first 145
                // days and 27 on the others.
                const std::string day = Day(i % 365);
                const Json body = {{"id_license", client},
                                   {"data_in", day + " 09:00:00"},
                                   {"data_out", day + " 17:30:00"},
                                   {"nom_visitant", "Visitor number " + std::to_string(i)},
                                   {"dni_visitant", std::to_string(40000000 + i) + "X"},
                                   {"empresa_visitant", "Company " + std::to_string(i % 50)},
                                   {"descripcio", "Scheduled maintenance of the north wing"},
                                   {"id_visitat", std::to_string(100 + i % 40)},
                                   {"nom_visitat", "Host person " + std::to_string(i % 40)},
                                   {"id_targeta", ""},
                                   {"nom_targeta", ""}};
                auto res = cli->Post("/visita/add", body.dump(), "application/json");
                if (!res || res->status != 200)
                    ++failures;
            }
        });
    }
    // The workers hold references to locals of this function, so they must end before it returns;
    // the failure count is also final only after this.
    for (auto& w : workers)
        w.join();
    // Measuring a partly filled table would give misleading row counts and timings, so one failed
    // add ends the run.
    if (failures > 0) {
        std::cerr << failures << " adds failed\n";
        std::exit(1);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Serves both as one worker's share and as the merged total. Failed requests are counted apart and
// add no latency; latencyMs is in ascending order only in the total that Load returns.
struct Result {
    long requests = 0;
    long failures = 0;
    double seconds = 0;
    size_t rows = 0;
    size_t bytes = 0;
    std::vector<double> latencyMs;
};

Result Load(const Settings& s, int port, const std::string& body, int concurrency)
{
    Result total;
    // Sized before any thread starts and never resized, so each worker can keep a reference to its
    // own element and write it without a lock.
    std::vector<Result> parts(static_cast<size_t>(concurrency));
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s.seconds));
    std::vector<std::thread> workers;
    for (int w = 0; w < concurrency; ++w) {
        // The worker number is captured by value because the loop changes it while threads are
        // already running.
        workers.emplace_back([&, w] {
            auto cli = Connect(s, port);
            Result& r = parts[static_cast<size_t>(w)];
            // Bounded in time and in count.
            for (long n = 0; n < 1000000 && Clock::now() < deadline; ++n) {
                // Only the exchange itself is timed; parsing the reply falls outside. A worker's
                // first request also includes setting up its connection.
                const auto t0 = Clock::now();
                auto res = cli->Post("/visites", body, "application/json");
                const auto t1 = Clock::now();
                if (!res || res->status != 200) {
                    ++r.failures;
                    continue;
                }
                ++r.requests;
                r.latencyMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                // Size and row count are taken from the first reply that has rows, which spares
                // the client from parsing the later ones.
                if (r.rows == 0) {
                    r.bytes = res->body.size();
                    r.rows = Json::parse(res->body)["rows"].size();
                }
            }
        });
    }
    for (auto& w : workers)
        w.join();
    // Requests begun before the deadline run to their end, so the rate is based on the time really
    // elapsed rather than on the configured seconds.
    total.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& p : parts) {
        total.requests += p.requests;
        total.failures += p.failures;
        // All workers send the same query, so rows and bytes describe one reply and are not
        // summed.
        total.rows = std::max(total.rows, p.rows);
        total.bytes = std::max(total.bytes, p.bytes);
        total.latencyMs.insert(total.latencyMs.end(), p.latencyMs.begin(), p.latencyMs.end());
    }
    // Percentile and the maximum that main takes from the last element both depend on this order.
    std::sort(total.latencyMs.begin(), total.latencyMs.end());
    return total;
}

// Takes p as a fraction and the samples in ascending order. With 10 samples, 0.50 picks index 5,
// and 1.0 would give index 10, which is held at 9.
double Percentile(const std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0;
    const size_t i = std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())));
    return sorted[i];
}

// Items that are not positive numbers become 1, so "2,x,-3" gives 2, 1, 1. An empty text gives an
// empty list, and then nothing is measured.
std::vector<int> ParseList(const std::string& text)
{
    std::vector<int> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        out.push_back(std::max(1, std::atoi(item.c_str())));
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    Settings s;
    s.certDir = DURORAZ_CERT_DIR;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Advances the argument loop's own index, so the loop does not take the value for an
        // option.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << a << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        // Numbers out of range are adjusted rather than refused: --visits 0 becomes 1, and
        // --seconds is held between 0.5 and 120.
        if (a == "--visits")
            s.visits = std::max(1, std::atoi(value().c_str()));
        else if (a == "--seconds")
            s.seconds = std::clamp(std::atof(value().c_str()), 0.5, 120.0);
        else if (a == "--concurrency")
            s.concurrency = ParseList(value());
        else if (a == "--threads")
            s.threads = std::max(1, std::atoi(value().c_str()));
        else if (a == "--period")
            s.period = value();
        else if (a == "--tls")
            s.tls = true;
        else {
            std::cerr << "usage: vsvc_load [--visits N] [--seconds S] [--concurrency 1,4,8] [--threads N] [--period "
                         "year|week|day] [--tls]\n";
            return a == "--help" ? 0 : 2;
        }
    }

    // Declared before the server so that it is destroyed after it, as the server's database lies
    // in this folder.
    VsvcTempDir dir;
    std::vector<std::string> args = {"--db",    dir.file("load.db"), "--password",
                                     kPassword, "--threads",         std::to_string(s.threads)};
    if (s.tls)
        args.insert(args.end(), {"--cert", s.certDir + "/server.pem", "--key", s.certDir + "/server.key"});
    VsvcProcess server(args);
    if (!server.started()) {
        std::cerr << "visit-service did not start: " << server.listeningLine() << "\n";
        return 1;
    }
    // Taken before seeding, as the baseline for the peak printed at the end.
    const long idleKiB = PeakMemoryKiB(server.pid());

    const double seedSeconds = Seed(s, server.port(), kClient, s.visits);
    // Another client's visits share the table, as on a service with many installations.
    Seed(s, server.port(), "OTHER-CLIENT", s.visits / 5);
    std::cout << "seeded " << s.visits << " visits of one client in " << seedSeconds << " s ("
              << static_cast<long>(s.visits / seedSeconds) << " adds/s, 4 connections)" << (s.tls ? ", HTTPS" : ", HTTP")
              << ", server threads " << s.threads << "\n\n";

    // key is matched against --period, name is the table's label, and body is the query sent.
    struct Period {
        const char* key;
        const char* name;
        Json body;
    };
    const std::vector<Period> periods = {
        {"year", "whole year, no end", {{"id_license", kClient}, {"data_in", "2030-01-01T00:00:00.000Z"}}},
        {"week",
         "one week",
         {{"id_license", kClient}, {"data_in", "2030-06-03T00:00:00.000Z"}, {"data_out", "2030-06-09T23:59:59.000Z"}}},
        {"day",
         "one day",
         {{"id_license", kClient}, {"data_in", "2030-06-05T00:00:00.000Z"}, {"data_out", "2030-06-05T23:59:59.000Z"}}},
    };

    std::cout << "| period | rows | reply bytes | connections | requests | req/s | p50 ms | p90 ms | p99 ms | max ms |\n"
              << "|---|---|---|---|---|---|---|---|---|---|\n";
    for (const auto& p : periods) {
        // A --period value that matches no key skips every entry, leaving just the table's
        // heading.
        if (!s.period.empty() && s.period != p.key)
            continue;
        for (int c : s.concurrency) {
            const Result r = Load(s, server.port(), p.body.dump(), c);
            if (r.failures > 0)
                std::cerr << r.failures << " requests failed\n";
            char line[256];
            // The latencies are sorted, so the last one is the maximum; the check avoids reading
            // the end of an empty list when every request failed.
            std::snprintf(line, sizeof line, "| %s | %zu | %zu | %d | %ld | %.0f | %.2f | %.2f | %.2f | %.2f |\n", p.name,
                          r.rows, r.bytes, c, r.requests, static_cast<double>(r.requests) / r.seconds,
                          Percentile(r.latencyMs, 0.50), Percentile(r.latencyMs, 0.90), Percentile(r.latencyMs, 0.99),
                          r.latencyMs.empty() ? 0.0 : r.latencyMs.back());
            std::cout << line << std::flush;
        }
    }
    // Read while the server process still exists. The high-water mark never falls, so it covers
    // seeding as well as all the measurements.
    const long peakKiB = PeakMemoryKiB(server.pid());
    std::cout << "\nserver peak resident memory (VmHWM): " << peakKiB / 1024.0 << " MiB (at start " << idleKiB / 1024.0
              << " MiB)\n";
    return server.stop() == 0 ? 0 : 1;
}
