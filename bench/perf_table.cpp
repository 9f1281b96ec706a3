// The performance table, each row measured side by side in one run: our program against the
// unavoidable work done by the same libraries, both started here, on the same data, medians of
// several paired runs. Loopback only; every server is started by this program and stopped at its end.
//
// usage: perf_table [--runs N] [--sizes 1000,10000,100000,300000] [--seconds S] [--skip-load] [--desk PATH]
//                   [--grid-fill PATH] [--only GROUPS]
//   --desk: time that build of duroraz-desk in the first-paint row instead of this tree's
//   --grid-fill: fill the grid's rows with that build of grid_fill, the same
// Modes used by the program itself (a child per case, so that each peak memory is its own):
//   perf_table --write-raw IN OUT         a buffered write of IN's bytes
//   perf_table --plain-server BODY [CERT KEY]  a minimal cpp-httplib server answering BODY

#include "ChildProcess.h"
#include "PgTestCluster.h"
#include "VisitStore.h"

#include <libpq-fe.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#ifdef DURORAZ_DESK_EXE
#include <xcb/xcb.h>
#endif

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;

// Shared by the service children, the curl baseline and the HTTP clients, so a change here reaches
// both sides.
const char* const kPassword = "bench-password-0123456789abcdef";
// The client id put on the seeded visits and sent in the queries; the two must agree for rows to
// be found.
const char* const kClient = "BENCH";

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Takes its values by copy because it sorts them. An even count averages the two middle values:
// 10, 1, 3, 2 sorts to 1, 2, 3, 10 and gives 2.5. No values give 0.
double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A file that cannot be opened reads as an empty string; callers get no separate error.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// ---------------------------------------------------------------- children

struct Outcome {
    double seconds = 0; // wall time of the child
    long peakKb = 0;    // its peak resident size
    // Exit code of the time process, which passes on that of its command; -1 when it did not exit
    // normally.
    int status = -1;
    std::string out; // what it printed (first line is enough for the modes above)
};

// One file for all runs, overwritten each time, so Run must not be called from two threads at
// once. main sets it before the first measurement.
std::string g_rssFile; // where GNU time leaves a child's peak

// Through GNU time: the peak resident size the kernel keeps for a process includes that of the
// memory it was started from, so a child started straight from here would carry this program's
// own peak; time's is small and its child's peak is the child's own.
Outcome Run(const std::vector<std::string>& command, const std::vector<std::string>& extraEnv = {})
{
    std::vector<std::string> args = {"/usr/bin/time", "-f", "%M", "-o", g_rssFile};
    args.insert(args.end(), command.begin(), command.end());
    const auto t0 = Clock::now();
    const ChildProcess child = SpawnChild(args, ChildOptions{ChildStream::Pipe, ChildStream::Null, extraEnv});
    if (child.pid < 0) {
        std::fprintf(stderr, "cannot start %s\n", args[0].c_str());
        std::exit(1);
    }
    Outcome o;
    o.out = ReadToEnd(child.outFd);
    close(child.outFd);
    o.status = WaitExit(child.pid);
    o.seconds = Since(t0);
    // The last line: time writes "Command exited with non-zero status N" before it on failure.
    std::istringstream rss(ReadFile(g_rssFile));
    for (std::string line; std::getline(rss, line);)
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
            o.peakKb = std::atol(line.c_str());
    return o;
}

// A server child, read until it prints "listening on ...:PORT".
struct Server {
    pid_t pid = -1;
    int port = 0;
    Server() = default;
    Server(const std::vector<std::string>& args)
    {
        const ChildProcess child = SpawnChild(args, ChildOptions{ChildStream::Pipe, ChildStream::Null});
        std::string said;
        if (child.pid > 0) {
            port = ReadListeningPort(child.outFd, said, 60000);
            close(child.outFd); // later output goes nowhere; the servers ignore SIGPIPE
        }
        pid = child.pid;
        if (!port) {
            std::fprintf(stderr, "%s did not start: %s\n", args[0].c_str(), said.c_str());
            std::exit(1);
        }
    }
    Server(Server&& o) noexcept : pid(o.pid), port(o.port) { o.pid = -1; }
    Server& operator=(Server&& o) noexcept
    {
        std::swap(pid, o.pid);
        std::swap(port, o.port);
        return *this;
    }
    ~Server()
    {
        if (pid > 0)
            TerminateAndWait(pid);
    }
};

// Peak resident size in kilobytes from the kernel's VmHWM line. The process must still be running,
// since the line is gone once it has exited; 0 is returned when it is not found.
long PeakOf(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// ---------------------------------------------------------------- data

std::string Day(int offset)
{
    // Counts from 2020-01-01 and lets mktime carry the overflow: offset 31 is January 32, which
    // becomes 2020-02-01. Starting at noon keeps an hour's daylight-saving shift from changing the
    // date.
    std::tm t{};
    t.tm_year = 120;
    t.tm_mon = 0;
    t.tm_mday = 1 + offset;
    t.tm_hour = 12;
    std::mktime(&t);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &t);
    return buf;
}

// The seeding statement spaces visits with i % 100 and MeasureService divides by this value, so a
// change must be made in all of these places.
constexpr int kVisitsPerDay = 100;

// visits visits of kClient from 2020-01-01, kVisitsPerDay a day, made in one transaction.
void MakeDatabase(const std::string& path, int visits)
{
    {
        // This object is destroyed before the plain SQLite connection opens; the INSERT below
        // relies on the visites table being there by then.
        VisitStore schema(path);
    }
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // The recursive query counts i from 0 to visits - 1, one row each. Visit 250 falls on day 250
    // / 100 = 2 and minute 50 * 5 = 250: it runs from 2020-01-03 12:10 to 13:40. The last visit of
    // a day starts at 16:15 and ends at 17:45, so no visit crosses midnight.
    const std::string sql =
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(visits - 1) +
        ") INSERT INTO visites (id_license, id_visitant, nom_visitant, dni_visitant, empresa_visitant, descripcio,"
        " data_in, data_out, id_visitat, nom_visitat, id_targeta, nom_targeta, created_at, updated_at)"
        " SELECT '" +
        kClient +
        "', i % 3000, 'Visitor ' || (i % 7919) || ' Martí', (10000000 + i) || 'Z',"
        " 'Company ' || (i % 50), CASE WHEN i % 10 = 0 THEN 'Meeting, room 2' ELSE 'Maintenance of the lifts' END,"
        " datetime('2020-01-01 08:00:00', '+' || (i / " +
        std::to_string(kVisitsPerDay) +
        ") || ' days', '+' || ((i % 100) * 5) || ' minutes'),"
        " datetime('2020-01-01 09:30:00', '+' || (i / " +
        std::to_string(kVisitsPerDay) +
        ") || ' days', '+' || ((i % 100) * 5) || ' minutes'),"
        " '' || (10 + i % 40), 'Host person ' || (i % 40), CASE WHEN i % 3 = 0 THEN '' ELSE '' || (300 + i % 50) END,"
        " CASE WHEN i % 3 = 0 THEN '' ELSE '(V) Visitor - ' || (300 + i % 50) END, '2020-01-01 00:00:00', '2020-01-01 "
        "00:00:00' FROM n";
    char* err = nullptr;
    if (sqlite3_exec(db, ("BEGIN;" + sql + ";COMMIT;").c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "seeding: %s\n", err ? err : "?");
        std::exit(1);
    }
    sqlite3_close(db);
}

std::string PeriodBody(const std::string& from, const std::string& to)
{
    // Both ends are inclusive whole days, so the same date twice asks for exactly that day.
    return Json{{"id_license", kClient}, {"data_in", from + "T00:00:00.000Z"}, {"data_out", to + "T23:59:59.000Z"}}.dump();
}

// ---------------------------------------------------------------- modes of the children

// The ten cells of each row, as the report writes them, NUL-terminated one after the other.
std::string MakeCells(const std::string& replyFile)
{
    // Malformed JSON or a missing field throws, which ends the program: the baseline must never be
    // built from a partial reply.
    const Json reply = Json::parse(ReadFile(replyFile));
    std::string cells;
    for (const Json& r : reply.at("rows")) {
        // Each stamp is cut by position: "2020-01-03 12:10:00" gives "2020-01-03" and "12:10:00".
        // A stamp shorter than 11 characters would make substr throw.
        const std::string in = r.at("data_in"), out = r.at("data_out");
        // The order must match the columns of WriteBareWorkbook, which finds a cell by its number
        // alone.
        for (const std::string& v : {r.at("empresa_visitant").get<std::string>(), r.at("nom_visitant").get<std::string>(),
                                     r.at("descripcio").get<std::string>(), in.substr(0, 10), in.substr(11, 8),
                                     out.substr(0, 10), out.substr(11, 8), r.at("nom_visitat").get<std::string>(),
                                     r.at("id_targeta").get<std::string>(), r.at("nom_targeta").get<std::string>()}) {
            cells += v;
            // An empty value, such as the card of every third visit, still leaves its NUL, so each
            // row keeps ten cells.
            cells += '\0';
        }
    }
    return cells;
}

// A buffered write of IN's bytes, read into one buffer of their size: the least a writer that
// holds the whole text can do.
int WriteRawMode(const std::string& in, const std::string& out)
{
    FILE* src = std::fopen(in.c_str(), "rb");
    if (!src || std::fseek(src, 0, SEEK_END) != 0)
        return 1;
    const long size = std::ftell(src);
    std::rewind(src);
    std::unique_ptr<char[]> bytes(new char[size_t(size)]);
    if (std::fread(bytes.get(), 1, size_t(size), src) != size_t(size))
        return 1;
    std::fclose(src);
    const auto t0 = Clock::now();
    FILE* f = std::fopen(out.c_str(), "wb");
    if (!f || std::fwrite(bytes.get(), 1, size_t(size), f) != size_t(size) || std::fclose(f) != 0)
        return 1;
    std::printf("%.6f\n", Since(t0));
    return 0;
}

// Child mode for the service baseline: the same HTTP library with no database or JSON work behind
// it. With a certificate it speaks HTTPS, and `key` must then be given too.
int PlainServerMode(const std::string& bodyFile, const char* cert, const char* key)
{
    const std::string body = ReadFile(bodyFile);
    std::unique_ptr<httplib::Server> server;
    if (cert)
        server = std::make_unique<httplib::SSLServer>(cert, key);
    else
        server = std::make_unique<httplib::Server>();
    server->set_tcp_nodelay(true);
    // A connection is closed after this many requests and the client opens another, so a long run
    // includes some reconnecting.
    server->set_keep_alive_max_count(1000);
    // A kept-alive connection holds a pool thread while it lasts; 16 threads leave room for the 8
    // connections of Hammer.
    server->new_task_queue = [] { return new httplib::ThreadPool(16); };
    // Any path and any request body gets the stored reply, so Hammer can send this server the very
    // requests it sends the service.
    server->Post(".*", [&body](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/json; charset=utf-8");
    });
    // The port is bound before it is printed, because the parent connects as soon as it reads the
    // line.
    const int port = server->bind_to_any_port("127.0.0.1");
    std::printf("listening on http://127.0.0.1:%d\n", port);
    // Output to a pipe is buffered; without the flush the parent's constructor would wait for a
    // line that never comes.
    std::fflush(stdout);
    // SIGTERM is how the parent's Server destructor ends this process. _Exit may be called from a
    // signal handler, as it runs no destructors or exit handlers.
    std::signal(SIGTERM, [](int) { std::_Exit(0); });
    server->listen_after_bind();
    return 0;
}

// ---------------------------------------------------------------- the measurements

struct Settings {
    int runs = 5;
    std::vector<int> sizes = {1000, 10000, 100000, 300000};
    double seconds = 3;
    bool load = true;
    std::string self, dir;
    std::string desk;     // another build of duroraz-desk to time, for a before-and-after comparison
    std::string gridFill; // another build of grid_fill, the same
    std::string service;  // another build of visit-service, measured beside this one on a day not kept
    std::string only;     // groups of rows to measure, comma-separated; empty for all
};

// Prints one line of the table at once, so finished rows are visible while later ones are
// measured. `ratio` is ours divided by the baseline, or first day by last day in the latency row.
void Row(const std::string& work, const std::string& ours, const std::string& theirs, double ratio, const std::string& goal)
{
    std::printf("%-58s %12s %12s %8.2fx  %s\n", work.c_str(), ours.c_str(), theirs.c_str(), ratio, goal.c_str());
    std::fflush(stdout);
}

std::string Fmt(const char* format, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// Inserts commas from the right, so earlier positions stay valid: 1234567 becomes 1234,567 and
// then 1,234,567. Three digits or fewer stay as they are. `n` must not be negative, as the sign
// would count as a digit.
std::string Thousands(int n)
{
    std::string s = std::to_string(n);
    for (int i = int(s.size()) - 3; i > 0; i -= 3)
        s.insert(size_t(i), ",");
    return s;
}

// Points the programs at a configuration inside the scratch directory, and at a system-wide one
// that is never created, so the user's own settings neither affect the figures nor get changed.
std::vector<std::string> ConfigEnv(const Settings& s)
{
    return {"XDG_CONFIG_HOME=" + s.dir + "/config", "XDG_CONFIG_DIRS=" + s.dir + "/none"};
}

// Each visit-service child gets a fresh port, so MeasureExport calls this again for every size and
// replaces the earlier file.
void WriteDeployment(const Settings& s, int visitPort)
{
    std::system(("mkdir -p '" + s.dir + "/config/duroraz'").c_str());
    WriteFile(s.dir + "/config/duroraz/deployment.ini",
              "[visit-service]\nurl = http://127.0.0.1:" + std::to_string(visitPort) + "/api\nuser = admin\npassword = " +
                  kPassword + "\n[app-service]\nurl = http://127.0.0.1:" + std::to_string(visitPort) +
                  "/api\nuser = admin\npassword = " + kPassword +
                  "\n[security]\npwd-security-string = ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef\n");
}

// Medians of one size: seconds first, then peak memory in kilobytes. "ours" is the report command,
// "base" the same work done by curl and a plain writer.
struct ExportFigures {
    double oursXlsx = 0, baseXlsx = 0, oursCsv = 0, baseCsv = 0;
    long oursXlsxKb = 0, baseXlsxKb = 0, oursCsvKb = 0, baseCsvKb = 0;
};

ExportFigures MeasureExport(const Settings& s, int visits, const std::string& db)
{
    Server vs({VISIT_SERVICE_EXE, "--db", db, "--password", kPassword, "--port", "0", "--base-path", "/api"});
    WriteDeployment(s, vs.port);
    const auto env = ConfigEnv(s);
    Run({DURORAZ_ADMIN_EXE, "settings", "set", "Acs_Shared", "id-license", kClient}, env);
    const std::string from = "2019-01-01", to = "2031-12-31";
    const std::string url = "http://127.0.0.1:" + std::to_string(vs.port) + "/api/visites";
    const std::string reply = s.dir + "/reply.json", cells = s.dir + "/cells.bin";
    const std::vector<std::string> curl = {"/usr/bin/curl",
                                           "-s",
                                           "-f",
                                           "-u",
                                           std::string("admin:") + kPassword,
                                           "-H",
                                           "Content-Type: application/json",
                                           "-d",
                                           PeriodBody(from, to),
                                           url,
                                           "-o",
                                           reply};
    if (Run(curl).status != 0) {
        std::fprintf(stderr, "curl failed\n");
        std::exit(1);
    }
    WriteFile(cells, MakeCells(reply));

    std::vector<double> ax, bx, ac, bc;
    std::vector<double> axm, bxm, acm, bcm;
    for (int r = 0; r < s.runs; ++r) {
        const Outcome x = Run(
            {DURORAZ_ADMIN_EXE, "report", "--from", from, "--to", to, "--xlsx", s.dir + "/ours.xlsx", "--overwrite"}, env);
        const Outcome c = Run({DURORAZ_ADMIN_EXE, "report", "--from", from, "--to", to, "--csv", s.dir + "/ours.csv"}, env);
        if (x.status != 0 || c.status != 0 || x.out.find(std::to_string(visits) + " visits") == std::string::npos) {
            std::fprintf(stderr, "duroraz-admin report failed: %s\n", (x.out + c.out).c_str());
            std::exit(1);
        }
        const Outcome fetch = Run(curl);
        const Outcome lib = Run({BARE_WORKBOOK_EXE, cells, s.dir + "/lib.xlsx"});
        const Outcome raw = Run({s.self, "--write-raw", s.dir + "/ours.csv", s.dir + "/raw.csv"});
        ax.push_back(x.seconds);
        axm.push_back(double(x.peakKb));
        ac.push_back(c.seconds);
        acm.push_back(double(c.peakKb));
        bx.push_back(fetch.seconds + std::atof(lib.out.c_str()));
        bxm.push_back(double(std::max(fetch.peakKb, lib.peakKb)));
        bc.push_back(fetch.seconds + std::atof(raw.out.c_str()));
        bcm.push_back(double(fetch.peakKb + raw.peakKb));
    }
    ExportFigures f;
    f.oursXlsx = Median(ax);
    f.baseXlsx = Median(bx);
    f.oursCsv = Median(ac);
    f.baseCsv = Median(bc);
    f.oursXlsxKb = long(Median(axm));
    f.baseXlsxKb = long(Median(bxm));
    f.oursCsvKb = long(Median(acm));
    f.baseCsvKb = long(Median(bcm));
    return f;
}

#ifdef GRID_FILL_EXE
// The desk's visit grid filled with every visit of the database (`grid_fill desk`), against curl
// fetching the same reply and a bare QTableView showing the cells the desk showed (`grid_fill
// bare`), each its own process.
void MeasureGrid(const Settings& s)
{
    const std::vector<int> sizes = {100, 10000, 50000};
    std::map<int, double> ours, theirs;
    std::map<int, long> oursKb, theirsKb;
    const auto env = ConfigEnv(s);
    const std::string fill = s.gridFill.empty() ? std::string(GRID_FILL_EXE) : s.gridFill;
    for (const int n : sizes) {
        const std::string db = s.dir + "/grid-" + std::to_string(n) + ".db";
        MakeDatabase(db, n);
        Server vs({VISIT_SERVICE_EXE, "--db", db, "--password", kPassword, "--port", "0", "--base-path", "/api"});
        const std::string base = "http://127.0.0.1:" + std::to_string(vs.port) + "/api";
        const std::string cells = s.dir + "/grid-cells.bin";
        const std::vector<std::string> curl = {"/usr/bin/curl",
                                               "-s",
                                               "-f",
                                               "-u",
                                               std::string("admin:") + kPassword,
                                               "-H",
                                               "Content-Type: application/json",
                                               "-d",
                                               PeriodBody("2019-01-01", "2031-12-31"),
                                               base + "/visites",
                                               "-o",
                                               s.dir + "/grid-reply.json"};
        if (Run({fill, "desk", base, kPassword, kClient, cells}, env).out.find(" " + std::to_string(n)) ==
            std::string::npos) {
            std::fprintf(stderr, "the desk's grid did not fill with %d visits\n", n);
            std::exit(1);
        }
        std::vector<double> a, b, am, bm;
        for (int r = 0; r < s.runs; ++r) {
            const Outcome desk = Run({fill, "desk", base, kPassword, kClient}, env);
            const Outcome fetch = Run(curl);
            const Outcome bare = Run({GRID_FILL_EXE, "bare", cells}, env);
            if (desk.status != 0 || fetch.status != 0 || bare.status != 0) {
                std::fprintf(stderr, "the grid's row failed\n");
                std::exit(1);
            }
            a.push_back(std::atof(desk.out.c_str()));
            b.push_back(fetch.seconds + std::atof(bare.out.c_str()));
            am.push_back(double(desk.peakKb));
            bm.push_back(double(bare.peakKb));
        }
        ours[n] = Median(a);
        theirs[n] = Median(b);
        oursKb[n] = long(Median(am));
        theirsKb[n] = long(Median(bm));
        if (n == sizes.front())
            continue;
        const std::string v = Thousands(n) + " visits";
        Row("desk grid filled, " + v + ", time (ms) vs curl + a bare QTableView", Fmt("%.1f", ours[n] * 1000),
            Fmt("%.1f", theirs[n] * 1000), ours[n] / theirs[n], "<= 1.5x");
        Row("desk grid filled, " + v + ", peak memory (MB) vs the bare view's", Fmt("%.1f", oursKb[n] / 1024.0),
            Fmt("%.1f", theirsKb[n] / 1024.0), double(oursKb[n]) / double(theirsKb[n]), "");
        const int small = sizes.front();
        const double perVisit = double(oursKb[n] - oursKb[small]) * 1024.0 / double(n - small) / 1000.0;
        const double barePerVisit = double(theirsKb[n] - theirsKb[small]) * 1024.0 / double(n - small) / 1000.0;
        Row("desk grid, memory a visit from " + Thousands(small) + " to " + Thousands(n) + " (KB) vs the bare view's",
            Fmt("%.2f", perVisit), Fmt("%.2f", barePerVisit), perVisit / barePerVisit, "<= 1.5 KB a visit");
    }
    Row("growth of the desk grid's fill from 10,000 to 50,000 (time)", Fmt("x%.2f", ours[50000] / ours[10000]), "x5.00",
        ours[50000] / ours[10000] / 5, "linear (1x)");
}
#endif

#ifdef PICKER_OPEN_EXE
// The card picker with 1,000 card users (1,010 with the simulator's own), opened in line, against a
// bare dialog showing the same rows; its round trips are timed apart in the same opening
// (`picker_open`), in short runs, many of them.
void MeasurePicker(const Settings& s)
{
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + s.dir + "/picker-config",
                                          "XDG_CONFIG_DIRS=" + s.dir + "/none"};
    const Outcome o = Run({PICKER_OPEN_EXE, "--cards", "1000", "--runs", std::to_string(s.runs * 6 + 1)}, env);
    double trips = 0, ours = 0, bare = 0;
    long long rows = 0;
    if (o.status != 0 || std::sscanf(o.out.c_str(), "%lf %lf %lf %lld", &trips, &ours, &bare, &rows) != 4) {
        std::fprintf(stderr, "picker_open failed\n");
        std::exit(1);
    }
    Row("card picker, " + Thousands(int(rows)) + " cards, opened after its round trips (ms) vs a bare dialog",
        Fmt("%.1f", ours), Fmt("%.1f", bare), ours / bare, "<= 1.5x");
    std::printf("%-58s %12s\n", "  its round trips (visits now, card group, its users), apart (ms)",
                Fmt("%.1f", trips).c_str());
}
#endif

struct LoadFigures {
    // Successful replies per second; failed requests are counted apart and do not raise it.
    double rps = 0;
    long failures = 0;
};

// `connections` clients, each on its own kept-alive connection, for s.seconds.
LoadFigures Hammer(const Settings& s, int port, bool tls, const std::string& body, int connections,
                   const std::function<std::string(long)>& bodyOf = {})
{
    std::atomic<long> done{0}, failed{0};
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s.seconds));
    std::vector<std::thread> workers;
    const auto t0 = Clock::now();
    for (int w = 0; w < connections; ++w)
        workers.emplace_back([&, w] {
            std::unique_ptr<httplib::Client> cli;
            if (tls) {
                cli = std::make_unique<httplib::Client>("https://127.0.0.1:" + std::to_string(port));
                cli->set_ca_cert_path(DURORAZ_CERT_DIR "/ca.pem");
                cli->enable_server_certificate_verification(true);
            } else {
                cli = std::make_unique<httplib::Client>("127.0.0.1", port);
            }
            cli->set_basic_auth("admin", kPassword);
            cli->set_keep_alive(true);
            cli->set_tcp_nodelay(true);
            for (long n = 0; n < 10000000 && Clock::now() < deadline; ++n) {
                auto res = cli->Post("/api/visites", bodyOf ? bodyOf(w + n * connections) : body, "application/json");
                if (res && res->status == 200)
                    ++done;
                else
                    ++failed;
            }
        });
    for (auto& w : workers)
        w.join();
    return {double(done) / Since(t0), failed.load()};
}

// Median time of `count` sequential requests, the i-th posting body(i).
double LatencyMs(int port, const std::function<std::string(int)>& body, int count)
{
    // All requests share one kept-alive connection, so connecting weighs on the first one and
    // hardly moves the median.
    httplib::Client cli("127.0.0.1", port);
    cli.set_basic_auth("admin", kPassword);
    cli.set_keep_alive(true);
    cli.set_tcp_nodelay(true);
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        const auto t0 = Clock::now();
        auto res = cli.Post("/api/visites", body(i), "application/json");
        // A failed request ends the program, as its time would mean nothing.
        if (!res || res->status != 200)
            std::exit(1);
        ms.push_back(Since(t0) * 1000);
    }
    return Median(ms);
}

void MeasureService(const Settings& s, const std::string& db, int visits)
{
    const int days = visits / kVisitsPerDay;
    const std::string mid = Day(days / 2), first = Day(0), last = Day(days - 1);
    const std::string oneDay = PeriodBody(mid, mid);
    for (const bool tls : {false, true}) {
        std::vector<std::string> args = {VISIT_SERVICE_EXE, "--db", db, "--password", kPassword, "--port", "0",
                                         "--base-path",     "/api"};
        if (tls)
            args.insert(args.end(), {"--cert", DURORAZ_CERT_DIR "/server.pem", "--key", DURORAZ_CERT_DIR "/server.key"});
        Server vs(args);
        std::string replyBody;
        {
            std::unique_ptr<httplib::Client> cli;
            if (tls) {
                cli = std::make_unique<httplib::Client>("https://127.0.0.1:" + std::to_string(vs.port));
                cli->set_ca_cert_path(DURORAZ_CERT_DIR "/ca.pem");
            } else {
                cli = std::make_unique<httplib::Client>("127.0.0.1", vs.port);
            }
            cli->set_basic_auth("admin", kPassword);
            auto res = cli->Post("/api/visites", oneDay, "application/json");
            if (!res || res->status != 200)
                std::exit(1);
            replyBody = res->body;
        }
        WriteFile(s.dir + "/day.json", replyBody);
        std::vector<std::string> plainArgs = {s.self, "--plain-server", s.dir + "/day.json"};
        if (tls)
            plainArgs.insert(plainArgs.end(), {DURORAZ_CERT_DIR "/server.pem", DURORAZ_CERT_DIR "/server.key"});
        Server plain(plainArgs);
        std::vector<double> ours, theirs;
        long failures = 0;
        for (int r = 0; r < std::max(1, s.runs / 2); ++r) {
            const LoadFigures a = Hammer(s, vs.port, tls, oneDay, 8);
            const LoadFigures b = Hammer(s, plain.port, tls, oneDay, 8);
            ours.push_back(a.rps);
            theirs.push_back(b.rps);
            failures += a.failures + b.failures;
        }
        Row(std::string("visit-service \"/visites\", one day, 8 connections, ") + (tls ? "HTTPS" : "HTTP") + " (req/s)",
            Fmt("%.0f", Median(ours)), Fmt("%.0f", Median(theirs)), Median(ours) / Median(theirs),
            failures ? "(failures!) >= 0.5x" : ">= 0.5x");
        if (!tls) {
            // Each request starts its day at another second before the first visit (the same rows),
            // so that every one is a query of the database, not a reply the service kept.
            const auto dayFrom = [](const std::string& day) {
                return [day](int i) {
                    char start[32];
                    std::snprintf(start, sizeof start, "T00:%02d:%02d.000Z", (i / 60) % 60, i % 60);
                    return Json{{"id_license", kClient}, {"data_in", day + start}, {"data_out", day + "T23:59:59.000Z"}}
                        .dump();
                };
            };
            // A day that is not kept: every request another period holding the same 100 rows (it
            // starts up to six hours before the day, after the day before's last visit, and ends
            // up to about six hours before the day's end, after its last visit).
            const std::string before = Day(days / 2 - 1);
            const auto notKept = [&](long i) {
                const long back = i % 21600, endBack = (i / 21600) % 21000;
                const auto clock = [](long secondsOfDay) {
                    char t[32];
                    std::snprintf(t, sizeof t, "T%02ld:%02ld:%02ld.000Z", secondsOfDay / 3600, secondsOfDay / 60 % 60,
                                  secondsOfDay % 60);
                    return std::string(t);
                };
                const std::string from = back == 0 ? mid + clock(0) : before + clock(86400 - back);
                return Json{{"id_license", kClient}, {"data_in", from}, {"data_out", mid + clock(86399 - endBack)}}.dump();
            };
            std::vector<double> fresh, plainFresh;
            long freshFailures = 0;
            for (int r = 0; r < std::max(1, s.runs / 2); ++r) {
                const LoadFigures a = Hammer(s, vs.port, false, oneDay, 8, notKept);
                const LoadFigures b = Hammer(s, plain.port, false, oneDay, 8, notKept);
                fresh.push_back(a.rps);
                plainFresh.push_back(b.rps);
                freshFailures += a.failures + b.failures;
            }
            Row("\"/visites\", a day not kept (each request another period), HTTP (req/s)", Fmt("%.0f", Median(fresh)),
                Fmt("%.0f", Median(plainFresh)), Median(fresh) / Median(plainFresh),
                freshFailures ? "(failures!) >= 0.5x" : ">= 0.5x");
            const double a = LatencyMs(vs.port, dayFrom(first), 300);
            const double b = LatencyMs(vs.port, dayFrom(last), 300);
            Row("\"/visites\", first day vs last day of " + Thousands(visits) + " visits (ms)", Fmt("%.3f", a),
                Fmt("%.3f", b), a / b, "~1x (independent of the visits outside)");
        }
    }
}

// Times the whole login command against curl sending one login request; both include starting a
// process.
void MeasureLogin(const Settings& s)
{
    WriteFile(s.dir + "/sim-password", "bench-sim-password\n");
    Server sim({BIOSTAR2_SIM_EXE, "--port", "0", "--password-file", s.dir + "/sim-password"});
    const auto env = ConfigEnv(s);
    // A file left by MeasureExport is reused. Otherwise one is written with a filler port, since
    // this function starts no visit service.
    if (access((s.dir + "/config/duroraz/deployment.ini").c_str(), R_OK) != 0)
        WriteDeployment(s, 1); // the stored password is encoded with the deployment's security string
    Run({DURORAZ_ADMIN_EXE, "connection", "set", "--protocol", "http", "--ip", "127.0.0.1", "--port",
         std::to_string(sim.port), "--user", "admin", "--password-file", s.dir + "/sim-password"},
        env);
    const std::vector<std::string> curl = {"/usr/bin/curl",
                                           "-s",
                                           "-f",
                                           "-o",
                                           "/dev/null",
                                           "-H",
                                           "Content-Type: application/json",
                                           "-d",
                                           R"({"User":{"login_id":"admin","password":"bench-sim-password"}})",
                                           "http://127.0.0.1:" + std::to_string(sim.port) + "/api/login"};
    std::vector<double> ours, theirs;
    // Always an odd number of rounds, so the median is one of the measured values.
    for (int r = 0; r < s.runs * 2 + 1; ++r) {
        const Outcome a = Run({DURORAZ_ADMIN_EXE, "acs", "login"}, env);
        const Outcome b = Run(curl);
        // Either side failing ends the program, because a refused login could look like a quick
        // one.
        if (a.status != 0 || b.status != 0) {
            std::fprintf(stderr, "login failed: %s\n", a.out.c_str());
            std::exit(1);
        }
        ours.push_back(a.seconds * 1000);
        theirs.push_back(b.seconds * 1000);
    }
    Row("duroraz-admin acs login vs curl's login (ms)", Fmt("%.1f", Median(ours)), Fmt("%.1f", Median(theirs)),
        Median(ours) / Median(theirs), "<= 1.1x");
}

#ifdef DURORAZ_DESK_EXE
// ---------------------------------------------------------------- the desk's first paint

// Times of the desk, of the bare window beside it and, when asked for, of the window with text
// after it, started in turn, in ms.
struct StartPairs {
    std::vector<double> ours, bare, floor;
    // How many runs of `runs` took at most `factor` times the bare run beside them.
    int Within(double factor, const std::vector<double>& runs) const
    {
        int n = 0;
        for (size_t i = 0; i < runs.size(); ++i)
            n += runs[i] <= factor * bare[i];
        return n;
    }
    int Within(double factor) const { return Within(factor, ours); }
};

// `pairs` runs of each, in turn; a run that shows nothing within its time-out ends the table,
// saying which (`what`: what was not seen).
StartPairs TimeStartPairs(int pairs, const std::function<double()>& ours, const std::function<double()>& bare,
                          const char* what, const std::function<double()>& floor = {})
{
    StartPairs t;
    for (int r = 0; r < pairs; ++r) {
        const double a = ours();
        const double b = bare();
        const double c = floor ? floor() : 0;
        if (a < 0 || b < 0 || c < 0) {
            std::fprintf(stderr, "%s within 30 s (%s)\n", what,
                         a < 0   ? "duroraz-desk"
                         : b < 0 ? "bare window"
                                 : "window with text");
            std::exit(1);
        }
        t.ours.push_back(a * 1000);
        t.bare.push_back(b * 1000);
        if (floor)
            t.floor.push_back(c * 1000);
    }
    return t;
}

// An X server of our own (a black root, so an unpainted window reads black) and a connection to it
// that sees every top-level window mapped.
struct XServer {
    pid_t pid = -1;
    std::string display;
    xcb_connection_t* conn = nullptr;
    xcb_window_t root = 0;

    bool Start()
    {
        if (access("/usr/bin/Xvfb", X_OK) != 0)
            return false;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        pid = SpawnChild({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten",
                          "tcp", "-br"},
                         ChildOptions{ChildStream::Null, ChildStream::Null, {}, fds[1]})
                  .pid;
        close(fds[1]);
        std::string said;
        const auto t0 = Clock::now();
        while (pid > 0 && said.find('\n') == std::string::npos && Since(t0) < 30 && ReadAvailable(fds[0], said, 200)) {
        }
        close(fds[0]);
        const std::string number = said.substr(0, said.find('\n'));
        if (number.empty())
            return false;
        display = ":" + number;
        conn = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(conn))
            return false;
        root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(conn, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(conn);
        return true;
    }

    ~XServer()
    {
        if (conn)
            xcb_disconnect(conn);
        if (pid > 0)
            TerminateAndWait(pid);
    }

    // Throws away the queued events. xcb allocates each one with malloc and leaves freeing it to
    // the caller.
    void Drain()
    {
        while (xcb_generic_event_t* e = xcb_poll_for_event(conn))
            std::free(e);
    }

    // True when most of two rows across the window are no longer the black of the root.
    bool Painted(xcb_window_t w, int width, int height)
    {
        int lit = 0, all = 0;
        // Sampling two rows keeps the check cheap enough to repeat every half millisecond, and a
        // window painted only at the top does not pass.
        for (const int y : {height / 3, 2 * height / 3}) {
            xcb_get_image_reply_t* img = xcb_get_image_reply(
                conn, xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, int16_t(y), uint16_t(width), 1, ~0u), nullptr);
            // No image, for instance because the window is not viewable yet, counts as unpainted;
            // the caller tries again.
            if (!img)
                return false;
            const uint8_t* p = xcb_get_image_data(img);
            // At depth 24 a pixel takes four bytes. The first three are tested and the fourth is
            // padding, so it must not count as colour.
            const int n = xcb_get_image_data_length(img) / 4;
            for (int i = 0; i < n; ++i, p += 4) {
                ++all;
                lit += (p[0] | p[1] | p[2]) != 0;
            }
            std::free(img);
        }
        // At least nine tenths must be lit, which leaves room for dark text and lines. Two rows of
        // 472 pixels make 944, so 850 are needed. With no pixels at all the answer is false.
        return all > 0 && lit * 10 >= all * 9;
    }

    // Seconds from starting `command` to its first top-level window mapped and painted; the
    // program is ended then. Negative when no window painted within 30 s.
    double TimeToFirstPaint(const std::vector<std::string>& command, const std::vector<std::string>& extraEnv)
    {
        Drain();
        const auto t0 = Clock::now();
        const pid_t child = Start(command, extraEnv, ChildStream::Null).pid;
        if (child < 0)
            return -1;

        double seconds = -1;
        xcb_window_t window = 0;
        int width = 0, height = 0;
        while (Since(t0) < 30) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(conn)) {
                if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                    const auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
                    if (!window && !m->override_redirect)
                        window = m->window;
                }
                std::free(e);
            }
            if (window && width == 0) {
                if (xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, window), nullptr)) {
                    width = g->width;
                    height = g->height;
                    std::free(g);
                }
            }
            if (window && width > 0 && Painted(window, width, height)) {
                seconds = Since(t0);
                break;
            }
            usleep(window ? 500 : 1000);
        }
        TerminateAndWait(child);
        xcb_aux_sync_all();
        return seconds;
    }

    // Seconds from starting `command` to a line of its standard error holding `needle`; the
    // program is ended then. Negative when none came within 30 s.
    double TimeToLine(const std::vector<std::string>& command, const std::vector<std::string>& extraEnv,
                      const std::string& needle)
    {
        Drain();
        const auto t0 = Clock::now();
        const ChildProcess child = Start(command, extraEnv, ChildStream::Pipe);
        if (child.pid < 0)
            return -1;
        double seconds = -1;
        std::string text;
        while (Since(t0) < 30 && ReadAvailable(child.outFd, text, 5)) {
            if (text.find(needle) != std::string::npos) {
                seconds = Since(t0);
                break;
            }
        }
        close(child.outFd);
        TerminateAndWait(child.pid);
        xcb_aux_sync_all();
        return seconds;
    }

    // `command` on this display, its standard output going nowhere, its standard error to `err`.
    ChildProcess Start(const std::vector<std::string>& command, const std::vector<std::string>& extraEnv,
                       ChildStream err) const
    {
        std::vector<std::string> env = {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb"};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        return SpawnChild(command, ChildOptions{ChildStream::Null, err, env});
    }

    void xcb_aux_sync_all()
    {
        // A round trip to the server: its reply comes after the events sent before it, so Drain
        // then finds those in the queue.
        std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
        Drain();
    }
};

// The desk as the local set-up runs it: HTTPS to biostar2-sim (the stored connection, logged in at
// start) and to visit-service (update check, visits), against a bare Qt Widgets window.
void MeasureFirstPaint(const Settings& s)
{
    XServer x;
    if (!x.Start()) {
        std::printf("%-58s %12s\n", "duroraz-desk to its first painted window", "not measured: no Xvfb");
        return;
    }
    const std::string cert = DURORAZ_CERT_DIR;
    WriteFile(s.dir + "/desk-sim-password", "bench-sim-password\n");
    Server sim({BIOSTAR2_SIM_EXE, "--host", "127.0.0.1", "--port", "0", "--password-file", s.dir + "/desk-sim-password",
                "--tls-cert", cert + "/server.pem", "--tls-key", cert + "/server.key"});
    Server vs({VISIT_SERVICE_EXE, "--host", "127.0.0.1", "--db", s.dir + "/desk.db", "--password", kPassword, "--port", "0",
               "--cert", cert + "/server.pem", "--key", cert + "/server.key", "--demo", "--demo-client", "DEMO"});
    const std::string config = s.dir + "/desk-config";
    std::system(("mkdir -p '" + config + "/duroraz'").c_str());
    const std::string url = "https://127.0.0.1:" + std::to_string(vs.port);
    WriteFile(config + "/duroraz/deployment.ini",
              "[visit-service]\nurl = " + url + "/api_services/acs_visitor/src/public\nuser = admin\npassword = " +
                  kPassword + "\nca-file = " + cert + "/ca.pem\n[app-service]\nurl = " + url +
                  "\nuser = admin\npassword = " + kPassword + "\nca-file = " + cert + "/ca.pem\n[acs]\nca-file = " + cert +
                  "/ca.pem\n[security]\npwd-security-string = ABCDEFGHIJKLMNOP\n");
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + config, "XDG_CONFIG_DIRS=" + s.dir + "/none"};
    Run({DURORAZ_ADMIN_EXE, "connection", "set", "--protocol", "https", "--ip", "127.0.0.1", "--port",
         std::to_string(sim.port), "--user", "admin", "--password-file", s.dir + "/desk-sim-password"},
        env);
    Run({DURORAZ_ADMIN_EXE, "settings", "set", "Acs_Shared", "id-license", "DEMO"}, env);
    Run({DURORAZ_ADMIN_EXE, "settings", "set", "Acs_Duroraz", "version", "V.2.2.1"}, env);
    if (Run({DURORAZ_ADMIN_EXE, "acs", "login"}, env).status != 0) {
        std::fprintf(stderr, "the desk's connection to biostar2-sim does not log in\n");
        std::exit(1);
    }
    const std::string desk = s.desk.empty() ? std::string(DURORAZ_DESK_EXE) : s.desk;
    const auto bareWindow = [&] { return x.TimeToFirstPaint({BARE_WINDOW_EXE}, env); };
    // The floor: a label, an edit and a button, timed beside the same bare window in the same loop.
    const StartPairs paint = TimeStartPairs(
        s.runs * 2 + 1, [&] { return x.TimeToFirstPaint({desk}, env); }, bareWindow, "no painted window",
        [&] { return x.TimeToFirstPaint({TEXT_WINDOW_EXE}, env); });
    Row("duroraz-desk to its first painted window vs a bare Qt window (ms)", Fmt("%.1f", Median(paint.ours)),
        Fmt("%.1f", Median(paint.bare)), Median(paint.ours) / Median(paint.bare), "<= 1.5x");
    const int within = paint.Within(1.5);
    Row("  runs whose first paint is within 1.5x of the bare window's beside it",
        std::to_string(within) + "/" + std::to_string(paint.ours.size()), "9/10",
        double(within) / double(paint.ours.size()) / 0.9, ">= 1x");
    Row("a window with a label, an edit and a button vs the bare window (ms)", Fmt("%.1f", Median(paint.floor)),
        Fmt("%.1f", Median(paint.bare)), Median(paint.floor) / Median(paint.bare), "(the floor)");
    const int floorWithin = paint.Within(1.5, paint.floor);
    Row("  runs whose window with text is within 1.5x of the bare window's beside it",
        std::to_string(floorWithin) + "/" + std::to_string(paint.floor.size()), "9/10",
        double(floorWithin) / double(paint.floor.size()) / 0.9, "");
    Row("duroraz-desk's first paint vs the window with text (ms)", Fmt("%.1f", Median(paint.ours)),
        Fmt("%.1f", Median(paint.floor)), Median(paint.ours) / Median(paint.floor), "");

    // The visits page with the demo day's rows: the grid's model tells when a view first reads
    // rows to draw them (its "duroraz.grid" debug category).
    std::vector<std::string> gridEnv(env);
    gridEnv.push_back("QT_LOGGING_RULES=duroraz.grid.debug=true");
    const StartPairs grid = TimeStartPairs(
        s.runs * 2 + 1, [&] { return x.TimeToLine({desk}, gridEnv, "drawing rows: "); }, bareWindow, "no grid rows drawn");
    Row("duroraz-desk to its grid drawing the demo day's rows vs a bare Qt window (ms)", Fmt("%.1f", Median(grid.ours)),
        Fmt("%.1f", Median(grid.bare)), Median(grid.ours) / Median(grid.bare), "<= 2x");
    const int gridWithin = grid.Within(2);
    Row("  runs whose grid is drawn within 2x of the bare window's first paint beside it",
        std::to_string(gridWithin) + "/" + std::to_string(grid.ours.size()), "",
        double(gridWithin) / double(grid.ours.size()), "");
}
#endif

// Hostile clients beside the load, none with credentials: `slow` sockets that trickle a head a
// byte every 250 ms or send nothing (half each), `idle` connections that sit after one request,
// and one client sending 256 MiB headers. Each reconnects when the server closes it, as an
// attacker would. Loopback only; stops with stop().
class AttackLoad {
public:
    AttackLoad(int port, int slow, int idle) : m_port(port), m_slow(size_t(slow), -1), m_idle(size_t(idle), -1)
    {
        m_threads.emplace_back([this] { trickle(); });
        m_threads.emplace_back([this] { sitIdle(); });
        m_threads.emplace_back([this] { hugeHeaders(); });
    }
    ~AttackLoad() { stop(); }
    void stop()
    {
        m_stop = true;
        for (auto& t : m_threads)
            t.join();
        m_threads.clear();
        for (auto* fds : {&m_slow, &m_idle})
            for (int& fd : *fds)
                if (fd >= 0)
                    ::close(std::exchange(fd, -1));
    }
    long reconnects() const { return m_reconnects; }
    long hugeRefused() const { return m_hugeRefused; }
    long hugeSent() const { return m_hugeSent; }

private:
    int connectOne()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(m_port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    // Reads and drops what the server sent; false once it closed the connection.
    static bool Alive(int fd)
    {
        char sink[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
            if (n > 0)
                continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }
    void renew(int& fd, const std::string& first)
    {
        if (fd >= 0) {
            ::close(fd);
            ++m_reconnects;
        }
        fd = connectOne();
        if (fd >= 0 && !first.empty())
            (void)!::send(fd, first.data(), first.size(), MSG_NOSIGNAL);
    }
    void trickle()
    {
        const std::string head = "POST /api/visites HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        for (size_t k = 0; !m_stop; ++k) {
            for (size_t i = 0; i < m_slow.size() && !m_stop; ++i) {
                int& fd = m_slow[i];
                const bool sends = i % 2 == 0;
                if (fd < 0 || !Alive(fd) ||
                    (sends && ::send(fd, &head[k % head.size()], 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1))
                    renew(fd, "");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    }
    void sitIdle()
    {
        const std::string request = "POST /api/visites HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
        while (!m_stop) {
            for (size_t i = 0; i < m_idle.size() && !m_stop; ++i)
                if (m_idle[i] < 0 || !Alive(m_idle[i]))
                    renew(m_idle[i], request);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    }
    void hugeHeaders()
    {
        const std::string block(1 << 20, 'h');
        while (!m_stop) {
            const int fd = connectOne();
            if (fd < 0)
                break;
            timeval tv{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            const std::string head = "POST /api/visites HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Huge: ";
            bool sent = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == ssize_t(head.size());
            for (int i = 0; sent && i < 256 && !m_stop; ++i)
                sent = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL) == ssize_t(block.size());
            ++m_hugeSent;
            char reply[64] = {};
            if (::recv(fd, reply, sizeof reply - 1, 0) > 0 && std::strncmp(reply, "HTTP/1.1 431", 12) == 0)
                ++m_hugeRefused;
            ::close(fd);
        }
    }

    const int m_port;
    std::vector<int> m_slow, m_idle;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_reconnects{0}, m_hugeRefused{0}, m_hugeSent{0};
};

// 50 desks polling, 16 writers, and the attack load above, all at once.
void MeasureLoad(const Settings& s, const std::string& db)
{
    Server vs({VISIT_SERVICE_EXE, "--db", db, "--password", kPassword, "--port", "0", "--base-path", "/api"});
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s.seconds * 2));
    std::mutex m;
    std::vector<double> ms;
    std::set<long long> acknowledged;
    std::atomic<long> errors{0};
    const auto client = [&] {
        auto cli = std::make_unique<httplib::Client>("127.0.0.1", vs.port);
        cli->set_basic_auth("admin", kPassword);
        cli->set_keep_alive(true);
        cli->set_tcp_nodelay(true);
        cli->set_read_timeout(10);
        return cli;
    };
    const auto timed = [&](httplib::Client& cli, const std::string& path, const std::string& body) {
        const auto t0 = Clock::now();
        auto res = cli.Post(path.c_str(), body, "application/json");
        const double took = Since(t0) * 1000;
        std::lock_guard lock(m);
        ms.push_back(took);
        if (!res || res->status != 200 || res->body.find("\"result\":true") == std::string::npos) {
            ++errors;
            return std::string();
        }
        return res->body;
    };
    std::vector<std::thread> threads;
    // Every socket is a descriptor, here and in the server.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    // Hostile clients first.
    AttackLoad attack(vs.port, 1000, 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const int days = 365;
    for (int d = 0; d < 50; ++d)
        threads.emplace_back([&, d] {
            auto cli = client();
            const std::string day = Day(d % days);
            for (int n = 0; n < 100000 && Clock::now() < deadline; ++n) {
                timed(*cli, "/api/visites", PeriodBody(day, day));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    for (int w = 0; w < 16; ++w)
        threads.emplace_back([&, w] {
            auto cli = client();
            for (int n = 0; n < 100000 && Clock::now() < deadline; ++n) {
                const Json add = {{"id_license", kClient},
                                  {"data_in", Day(w) + " 10:00:00"},
                                  {"data_out", Day(w) + " 11:00:00"},
                                  {"descripcio", "load " + std::to_string(n)}};
                const std::string reply = timed(*cli, "/api/visita/add", add.dump());
                if (!reply.empty()) {
                    const Json j = Json::parse(reply, nullptr, false);
                    std::lock_guard lock(m);
                    acknowledged.insert(j.value("id_visita", 0LL));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    for (auto& t : threads)
        t.join();
    attack.stop();
    // Every acknowledged write must be there.
    auto cli = client();
    auto res = cli->Post("/api/visites", PeriodBody(Day(0), Day(15)), "application/json");
    std::set<long long> stored;
    if (res && res->status == 200) {
        const Json rows = Json::parse(res->body)["rows"];
        for (const Json& row : rows)
            stored.insert(row["id_visita"].get<long long>());
    }
    if (!res || res->status != 200)
        std::printf("  the final read of the written visits failed\n");
    long lost = 0;
    for (long long id : acknowledged)
        lost += stored.count(id) ? 0 : 1;
    std::sort(ms.begin(), ms.end());
    std::printf("load: 50 desks polling every 100 ms, 16 writers; beside them 1000 unauthenticated sockets trickling "
                "or silent, 1000 idle after a request, 256 MiB headers; %.0f s\n",
                s.seconds * 2);
    std::printf("  %zu valid replies, median %.1f ms, worst %.1f ms, %ld errors, %zu writes acknowledged, %ld lost; "
                "server peak %.1f MB\n",
                ms.size(), Median(ms), ms.empty() ? 0.0 : ms.back(), errors.load(), acknowledged.size(), lost,
                PeakOf(vs.pid) / 1024.0);
    std::printf("  attack: %ld reconnects after the server closed a held socket, %ld of %ld huge headers refused "
                "with 431\n",
                attack.reconnects(), attack.hugeRefused(), attack.hugeSent());
    std::printf("  goal: median < 100 ms, worst < 1000 ms, 0 errors, 0 lost, server peak < 64 MB\n");
}

// ---------------------------------------------------------------- PostgreSQL: instances sharing a database

// `connections` clients, each on its own kept-alive connection to ports[i % size], posting
// path with body(client, n) for s.seconds.
LoadFigures Spread(const Settings& s, const std::vector<int>& ports, const std::string& path,
                   const std::function<std::string(int, long)>& body, int connections)
{
    std::atomic<long> done{0}, failed{0};
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s.seconds));
    std::vector<std::thread> workers;
    const auto t0 = Clock::now();
    for (int w = 0; w < connections; ++w)
        workers.emplace_back([&, w] {
            httplib::Client cli("127.0.0.1", ports[size_t(w) % ports.size()]);
            cli.set_basic_auth("admin", kPassword);
            cli.set_keep_alive(true);
            cli.set_tcp_nodelay(true);
            for (long n = 0; n < 10000000 && Clock::now() < deadline; ++n) {
                auto res = cli.Post(path, body(w, n), "application/json");
                if (res && res->status == 200 && res->body.rfind("{\"result\":true", 0) == 0)
                    ++done;
                else
                    ++failed;
            }
        });
    for (auto& w : workers)
        w.join();
    return {double(done) / Since(t0), failed.load()};
}

// A row whose outcome is a count, not a ratio.
void CountRow(const std::string& work, const std::string& ours, const std::string& theirs, bool met, const std::string& goal)
{
    std::printf("%-58s %12s %12s %9s  %s\n", work.c_str(), ours.c_str(), theirs.c_str(), met ? "met" : "NOT MET",
                goal.c_str());
    std::fflush(stdout);
}

std::string AddBody(const std::string& client, const std::string& tag)
{
    return Json{{"id_license", client},
                {"data_in", "2031-03-01T09:00:00.000Z"},
                {"data_out", "2031-03-01T10:00:00.000Z"},
                {"descripcio", tag}}
        .dump();
}

// The same transaction as the service's add, straight through libpq: BEGIN, the INSERT (its
// triggers and all), the row read back, COMMIT; connections threads for s.seconds.
double LibpqInserts(const Settings& s, const std::string& uri, int connections)
{
    std::atomic<long> done{0};
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s.seconds));
    std::vector<std::thread> workers;
    const auto t0 = Clock::now();
    for (int w = 0; w < connections; ++w)
        workers.emplace_back([&, w] {
            PGconn* c = PQconnectdb(uri.c_str());
            const auto ok = [](PGresult* r) {
                const bool good = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
                PQclear(r);
                return good;
            };
            if (PQstatus(c) != CONNECTION_OK ||
                !ok(PQprepare(c, "add",
                              "INSERT INTO visites (id_license, id_visitant, nom_visitant, dni_visitant, empresa_visitant,"
                              " descripcio, data_in, data_out, id_visitat, nom_visitat, id_targeta, nom_targeta, created_at,"
                              " updated_at) VALUES ($1, 0, '', '', '', $2, '2031-03-01 09:00:00', '2031-03-01 10:00:00', '',"
                              " '', '', '', $3, $3) RETURNING id_visita",
                              0, nullptr)) ||
                !ok(PQprepare(c, "row",
                              "SELECT id_visita, id_visitant, nom_visitant, dni_visitant, empresa_visitant, descripcio,"
                              " data_in, data_out, id_visitat, nom_visitat, id_targeta, nom_targeta FROM visites"
                              " WHERE id_visita = $1",
                              0, nullptr))) {
                std::fprintf(stderr, "libpq baseline: %s\n", PQerrorMessage(c));
                std::exit(1);
            }
            for (long n = 0; n < 10000000 && Clock::now() < deadline; ++n) {
                const std::string tag = std::to_string(w) + "/" + std::to_string(n), now = "2031-01-01 00:00:00";
                const char* add[] = {kClient, tag.c_str(), now.c_str()};
                if (!ok(PQexec(c, "BEGIN ISOLATION LEVEL READ COMMITTED")))
                    std::exit(1);
                PGresult* r = PQexecPrepared(c, "add", 3, add, nullptr, nullptr, 0);
                const std::string id = PQresultStatus(r) == PGRES_TUPLES_OK ? PQgetvalue(r, 0, 0) : "";
                PQclear(r);
                const char* row[] = {id.c_str()};
                if (id.empty() || !ok(PQexecPrepared(c, "row", 1, row, nullptr, nullptr, 0)) || !ok(PQexec(c, "COMMIT")))
                    std::exit(1);
                ++done;
            }
            PQfinish(c);
        });
    for (auto& w : workers)
        w.join();
    return double(done) / Since(t0);
}

// What 16 writers through two instances got acknowledged while `disrupt` ran its cycles, and what
// of it the database holds afterwards.
struct Disruption {
    long acknowledged = 0, lost = 0, otherFailures = 0, restartsServing = 0;
};

Disruption UnderWriters(const std::vector<int>& ports, const std::string& client, int cycles,
                        const std::function<bool(int)>& disrupt, bool firstKeepsServing)
{
    std::atomic<bool> stop{false};
    std::atomic<long> otherFailures{0};
    std::mutex m;
    std::map<long long, std::string> acked;
    std::vector<std::thread> writers;
    for (int w = 0; w < 16; ++w)
        writers.emplace_back([&, w] {
            const bool first = w % 2 == 0;
            httplib::Client cli("127.0.0.1", ports[first ? 0 : 1]);
            cli.set_basic_auth("admin", kPassword);
            cli.set_connection_timeout(1);
            cli.set_read_timeout(10);
            cli.set_tcp_nodelay(true);
            for (long n = 0; n < 10000000 && !stop; ++n) {
                const std::string tag = "w" + std::to_string(w) + "-" + std::to_string(n);
                auto res = cli.Post("/api/visita/add", AddBody(client, tag), "application/json");
                const Json reply = res ? Json::parse(res->body, nullptr, false) : Json();
                if (res && res->status == 200 && reply.is_object() && reply.value("result", false)) {
                    std::lock_guard lock(m);
                    acked[reply["id_visita"].get<long long>()] = tag;
                } else {
                    if (first == firstKeepsServing)
                        ++otherFailures;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
        });
    Disruption d;
    for (int c = 0; c < cycles; ++c) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (disrupt(c))
            ++d.restartsServing;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
    for (auto& w : writers)
        w.join();
    // Every acknowledged add, read back through the instance that stayed up.
    httplib::Client cli("127.0.0.1", ports[1]);
    cli.set_basic_auth("admin", kPassword);
    cli.set_read_timeout(60);
    auto res = cli.Post("/api/visites", Json{{"id_license", client}, {"data_in", "2031-03-01"}}.dump(), "application/json");
    std::map<long long, std::string> stored;
    if (!res || res->status != 200)
        std::fprintf(stderr, "the read of the written visits failed: %s\n",
                     res ? res->body.substr(0, 200).c_str() : httplib::to_string(res.error()).c_str());
    else {
        const Json reply = Json::parse(res->body);
        for (const Json& row : reply["rows"])
            stored[row["id_visita"].get<long long>()] = row["descripcio"].get<std::string>();
    }
    d.acknowledged = long(acked.size());
    for (const auto& [id, tag] : acked)
        if (!stored.count(id) || stored[id] != tag)
            ++d.lost;
    d.otherFailures = otherFailures;
    return d;
}

// A first successful add through the port within 10 s.
bool ServesWithin(int port, const std::string& client)
{
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    httplib::Client cli("127.0.0.1", port);
    cli.set_basic_auth("admin", kPassword);
    cli.set_connection_timeout(1);
    while (Clock::now() < deadline) {
        auto res = cli.Post("/api/visita/add", AddBody(client, "probe"), "application/json");
        if (res && res->status == 200 && res->body.rfind("{\"result\":true", 0) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

void MeasurePostgres(const Settings& s, const std::string& sqliteDb)
{
    PgTestCluster cluster(true); // commits flushed to disk, as a site's server does
    PgTestDatabase visits(cluster.socketDir()), straight(cluster.socketDir());
    VisitStore(visits.uri()).copyFrom(sqliteDb);
    VisitStore{straight.uri()};
    const auto instance = [&](int port) {
        return Server({VISIT_SERVICE_EXE, "--db", visits.uri(), "--password", kPassword, "--port", std::to_string(port),
                       "--base-path", "/api"});
    };
    const int portA = FreePort(), portB = FreePort();
    Server a = instance(portA), b = instance(portB);
    const std::vector<int> both = {a.port, b.port};

    // One polled day through the two instances against the minimal server sending its bytes.
    const std::string day = Day(180), oneDay = PeriodBody(day, day);
    {
        httplib::Client cli("127.0.0.1", a.port);
        cli.set_basic_auth("admin", kPassword);
        auto res = cli.Post("/api/visites", oneDay, "application/json");
        if (!res || res->status != 200)
            std::exit(1);
        WriteFile(s.dir + "/pg-day.json", res->body);
    }
    Server plain({s.self, "--plain-server", s.dir + "/pg-day.json"});
    std::vector<double> ours, theirs, fresh;
    long failures = 0;
    const auto newSecond = [&](int w, long n) {
        char start[32];
        std::snprintf(start, sizeof start, "T00:%02ld:%02ld.000Z", ((n * 8 + w) / 60) % 60, (n * 8 + w) % 60);
        return Json{{"id_license", kClient}, {"data_in", day + start}, {"data_out", day + "T23:59:59.000Z"}}.dump();
    };
    for (int r = 0; r < std::max(1, s.runs / 2); ++r) {
        const LoadFigures x = Spread(
            s, both, "/api/visites", [&](int, long) { return oneDay; }, 8);
        const LoadFigures y = Spread(
            s, {plain.port}, "/api/visites", [&](int, long) { return oneDay; }, 8);
        const LoadFigures z = Spread(s, both, "/api/visites", newSecond, 8);
        ours.push_back(x.rps);
        theirs.push_back(y.rps);
        fresh.push_back(z.rps);
        failures += x.failures + y.failures + z.failures;
    }
    Row("PostgreSQL: \"/visites\", one day, 8 conn., two instances (req/s)", Fmt("%.0f", Median(ours)),
        Fmt("%.0f", Median(theirs)), Median(ours) / Median(theirs), failures ? "(failures!) >= 0.5x" : ">= 0.5x");
    Row("PostgreSQL: the same, a day not kept (a new second each)", Fmt("%.0f", Median(fresh)), Fmt("%.0f", Median(theirs)),
        Median(fresh) / Median(theirs), "(for comparison)");

    // 16 writers through the two instances against the same transactions straight through libpq.
    std::vector<double> adds, direct;
    failures = 0;
    for (int r = 0; r < std::max(1, s.runs / 2); ++r) {
        const LoadFigures x = Spread(
            s, both, "/api/visita/add",
            [](int w, long n) { return AddBody("WRITERS", std::to_string(w) + "/" + std::to_string(n)); }, 16);
        adds.push_back(x.rps);
        failures += x.failures;
        direct.push_back(LibpqInserts(s, straight.uri(), 16));
    }
    Row("PostgreSQL: adds, 16 writers, two instances vs libpq (adds/s)", Fmt("%.0f", Median(adds)),
        Fmt("%.0f", Median(direct)), Median(adds) / Median(direct), failures ? "(failures!) >= 0.5x" : ">= 0.5x");

    // A write through one instance, then the day through the other, which kept it just before.
    int seen = 0;
    {
        httplib::Client ca("127.0.0.1", a.port), cb("127.0.0.1", b.port);
        for (auto* c : {&ca, &cb}) {
            c->set_basic_auth("admin", kPassword);
            c->set_keep_alive(true);
            c->set_tcp_nodelay(true);
        }
        const std::string fresh1 =
            Json{{"id_license", "FRESH"}, {"data_in", "2031-03-01"}, {"data_out", "2031-03-01"}}.dump();
        for (int i = 0; i < 1000; ++i) {
            httplib::Client& writer = i % 2 ? ca : cb;
            httplib::Client& reader = i % 2 ? cb : ca;
            reader.Post("/api/visites", fresh1, "application/json");
            auto added = writer.Post("/api/visita/add", AddBody("FRESH", "f" + std::to_string(i)), "application/json");
            auto listed = reader.Post("/api/visites", fresh1, "application/json");
            if (added && listed && listed->body.find("\"f" + std::to_string(i) + "\"") != std::string::npos)
                ++seen;
        }
    }
    CountRow("PostgreSQL: a write through one, the day through the other", std::to_string(seen) + "/1000", "", seen == 1000,
             "1,000 of 1,000");

    // kill -9 of one instance under 16 writers, and a fast shutdown and restart of PostgreSQL.
    const int cycles = 50;
    const Disruption killed = UnderWriters(
        both, "KILLED", cycles,
        [&](int) {
            ::kill(a.pid, SIGKILL);
            ::waitpid(a.pid, nullptr, 0);
            a.pid = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            a = instance(portA);
            return ServesWithin(portA, "KILLED");
        },
        false);
    CountRow("PostgreSQL: kill -9 of one of two instances, 16 writers, " + std::to_string(cycles) + " cycles",
             std::to_string(killed.lost) + " lost", Thousands(int(killed.acknowledged)) + " acked",
             killed.lost == 0 && killed.otherFailures == 0 && killed.restartsServing == cycles,
             "0 lost; the other failed " + std::to_string(killed.otherFailures) + " times (0); served again " +
                 std::to_string(killed.restartsServing) + "/" + std::to_string(cycles));
    const Disruption restarted = UnderWriters(
        both, "RESTARTED", cycles,
        [&](int) {
            cluster.restart();
            return ServesWithin(portA, "RESTARTED") && ServesWithin(portB, "RESTARTED");
        },
        false);
    CountRow("PostgreSQL: fast shutdown and restart, 16 writers, " + std::to_string(cycles) + " cycles",
             std::to_string(restarted.lost) + " lost", Thousands(int(restarted.acknowledged)) + " acked",
             restarted.lost == 0 && restarted.restartsServing == cycles,
             "0 lost; both served again " + std::to_string(restarted.restartsServing) + "/" + std::to_string(cycles));
}

// A day the service has not kept: each request starts the day at another second before its
// first visit (the same rows, the same bytes), so that every one is a query of the database.
void MeasureUnkeptDay(const Settings& s, const std::string& db, int visits)
{
    const std::string day = Day(visits / kVisitsPerDay / 2), oneDay = PeriodBody(day, day);
    Server vs({VISIT_SERVICE_EXE, "--db", db, "--password", kPassword, "--port", "0", "--base-path", "/api"});
    {
        httplib::Client cli("127.0.0.1", vs.port);
        cli.set_basic_auth("admin", kPassword);
        auto res = cli.Post("/api/visites", oneDay, "application/json");
        if (!res || res->status != 200)
            std::exit(1);
        WriteFile(s.dir + "/unkept-day.json", res->body);
    }
    Server plain({s.self, "--plain-server", s.dir + "/unkept-day.json"});
    const auto newSecond = [&](int w, long n) {
        const long k = n * 8 + w;
        char start[32];
        std::snprintf(start, sizeof start, "T00:%02ld:%02ld.000Z", (k / 60) % 60, k % 60);
        return Json{{"id_license", kClient}, {"data_in", day + start}, {"data_out", day + "T23:59:59.000Z"}}.dump();
    };
    std::unique_ptr<Server> other;
    if (!s.service.empty())
        other = std::make_unique<Server>(
            std::vector<std::string>{s.service, "--db", db, "--password", kPassword, "--port", "0", "--base-path", "/api"});
    std::vector<double> ours, theirs, others;
    long failures = 0;
    for (int r = 0; r < std::max(1, s.runs / 2); ++r) {
        const LoadFigures a = Spread(s, {vs.port}, "/api/visites", newSecond, 8);
        const LoadFigures b = Spread(
            s, {plain.port}, "/api/visites", [&](int, long) { return oneDay; }, 8);
        ours.push_back(a.rps);
        theirs.push_back(b.rps);
        failures += a.failures + b.failures;
        if (other) {
            const LoadFigures c = Spread(s, {other->port}, "/api/visites", newSecond, 8);
            others.push_back(c.rps);
            failures += c.failures;
        }
    }
    Row("\"/visites\", a day not kept (a new second each), 8 conn. (req/s)", Fmt("%.0f", Median(ours)),
        Fmt("%.0f", Median(theirs)), Median(ours) / Median(theirs), failures ? "(failures!) >= 0.5x" : ">= 0.5x");
    if (other) {
        Row("the same, the other build (--service) vs the minimal server", Fmt("%.0f", Median(others)),
            Fmt("%.0f", Median(theirs)), Median(others) / Median(theirs), "(before)");
        Row("the same, this build vs the other build", Fmt("%.0f", Median(ours)), Fmt("%.0f", Median(others)),
            Median(ours) / Median(others), "(after / before)");
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--write-raw") == 0)
        return WriteRawMode(argv[2], argv[3]);
    if (argc >= 3 && std::strcmp(argv[1], "--plain-server") == 0)
        return PlainServerMode(argv[2], argc >= 5 ? argv[3] : nullptr, argc >= 5 ? argv[4] : nullptr);

    Settings s;
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return 1;
    s.self = self;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--runs")
            s.runs = std::max(1, std::atoi(value().c_str()));
        else if (a == "--seconds")
            s.seconds = std::max(0.5, std::atof(value().c_str()));
        else if (a == "--skip-load")
            s.load = false;
        else if (a == "--desk")
            s.desk = value();
        else if (a == "--grid-fill")
            s.gridFill = value();
        else if (a == "--service")
            s.service = value();
        else if (a == "--only")
            s.only = value();
        else if (a == "--sizes") {
            s.sizes.clear();
            std::stringstream list(value());
            for (std::string n; std::getline(list, n, ',');)
                s.sizes.push_back(std::max(100, std::atoi(n.c_str())));
        } else {
            std::fprintf(stderr,
                         "usage: perf_table [--runs N] [--sizes 1000,10000,...] [--seconds S] [--skip-load] [--desk PATH]\n"
                         "                  [--grid-fill PATH] [--service PATH]\n"
                         "                  [--only export,visites,grid,picker,postgres,login,paint,load]\n");
            return 2;
        }
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/perf_table.XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        return 1;
    s.dir = buf.data();
    g_rssFile = s.dir + "/rss";
    if (access("/usr/bin/time", X_OK) != 0 || access("/usr/bin/curl", X_OK) != 0) {
        std::fprintf(stderr, "perf_table needs /usr/bin/time and /usr/bin/curl (packages time, curl)\n");
        return 1;
    }

    std::printf("medians of %d paired runs; ours and the baseline alternate\n\n", s.runs);
    std::printf("%-58s %12s %12s %9s  %s\n", "work", "ours", "baseline", "ratio", "goal");
    std::map<int, ExportFigures> exports;
    std::map<int, std::string> dbs;
    const auto wanted = [&](const char* group) {
        if (s.only.empty())
            return true;
        std::stringstream list(s.only);
        for (std::string g; std::getline(list, g, ',');)
            if (g == group)
                return true;
        return false;
    };
    const bool exportRows = wanted("export"), serviceRows = wanted("visites");
    const int serviceSize = std::find(s.sizes.begin(), s.sizes.end(), 100000) != s.sizes.end() ? 100000 : s.sizes.back();
    for (const int n : s.sizes) {
        if (!exportRows && !(serviceRows && n == serviceSize))
            continue;
        dbs[n] = s.dir + "/visits-" + std::to_string(n) + ".db";
        MakeDatabase(dbs[n], n);
        if (!exportRows)
            continue;
        const ExportFigures f = MeasureExport(s, n, dbs[n]);
        exports[n] = f;
        const std::string v = Thousands(n) + " visits";
        Row("report --xlsx, " + v + ", time (s) vs curl + libxlsxwriter", Fmt("%.3f", f.oursXlsx), Fmt("%.3f", f.baseXlsx),
            f.oursXlsx / f.baseXlsx, "<= 1.3x");
        Row("report --xlsx, " + v + ", peak memory (MB)", Fmt("%.1f", f.oursXlsxKb / 1024.0),
            Fmt("%.1f", f.baseXlsxKb / 1024.0), double(f.oursXlsxKb) / double(f.baseXlsxKb), "<= 1.5x");
        Row("report --csv, " + v + ", time (s) vs curl + a buffered write", Fmt("%.3f", f.oursCsv), Fmt("%.3f", f.baseCsv),
            f.oursCsv / f.baseCsv, "<= 1.5x");
        Row("report --csv, " + v + ", peak memory (MB) vs curl's + the write's", Fmt("%.1f", f.oursCsvKb / 1024.0),
            Fmt("%.1f", f.baseCsvKb / 1024.0), double(f.oursCsvKb) / double(f.baseCsvKb), "<= 2x");
    }
    for (size_t i = 1; exportRows && i < s.sizes.size(); ++i) {
        const int a = s.sizes[i - 1], b = s.sizes[i];
        const ExportFigures &fa = exports[a], &fb = exports[b];
        Row("growth of report --xlsx from " + Thousands(a) + " to " + Thousands(b) + " (time)",
            Fmt("x%.2f", fb.oursXlsx / fa.oursXlsx), Fmt("x%.2f", double(b) / a),
            (fb.oursXlsx / fa.oursXlsx) / (double(b) / a), "linear (1x)");
        Row("growth of report --csv from " + Thousands(a) + " to " + Thousands(b) + " (time)",
            Fmt("x%.2f", fb.oursCsv / fa.oursCsv), Fmt("x%.2f", double(b) / a), (fb.oursCsv / fa.oursCsv) / (double(b) / a),
            "linear (1x)");
    }
    if (serviceRows)
        MeasureService(s, dbs[serviceSize], serviceSize);
#ifdef GRID_FILL_EXE
    if (wanted("grid"))
        MeasureGrid(s);
    if (wanted("picker"))
        MeasurePicker(s);
#else
    std::printf("%-58s %12s\n", "desk grid filled", "not measured: built without the desk");
#endif
    if (serviceRows)
        MeasureUnkeptDay(s, dbs[serviceSize], serviceSize);
    if (wanted("postgres")) {
        const std::string yearDb = s.dir + "/postgres-source.db";
        MakeDatabase(yearDb, 36500);
        MeasurePostgres(s, yearDb);
    }
    if (wanted("login"))
        MeasureLogin(s);
#ifdef DURORAZ_DESK_EXE
    if (wanted("paint"))
        MeasureFirstPaint(s);
#else
    std::printf("%-58s %12s\n", "duroraz-desk to its first painted window", "not measured: built without the desk or xcb");
#endif
    if (s.load && wanted("load")) {
        const std::string loadDb = s.dir + "/load.db";
        MakeDatabase(loadDb, 36500);
        std::printf("\n");
        MeasureLoad(s, loadDb);
    }
    std::system(("rm -rf '" + s.dir + "'").c_str());
    return 0;
}
