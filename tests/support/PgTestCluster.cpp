/*
 * Runs a throwaway PostgreSQL server in a temporary folder and hands out databases on it.
 * Constructing a cluster makes the folder, runs initdb, appends the settings and starts the server
 * through pg_ctl; destroying it stops the server and removes the folder, unless it was detached.
 * The tests of a process share one cluster, found or started once, and each database object
 * creates a database there and drops it at its end. SQL goes over short-lived libpq connections
 * whose failures become exceptions, which the destructors swallow.
 */
#include "PgTestCluster.h"

#include "ChildProcess.h"

#include <libpq-fe.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// initdb and the server refuse to run as root: the tests' cluster then belongs to nobody.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

std::string BinDir()
{
    // Debian installs each major version's programs in its own folder; the newest is taken.
    std::string best;
    // With an error code, a missing folder gives an empty loop instead of an exception, and the
    // clearer message below is thrown.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        // For ".../16/bin" the version is the parent folder's name. It is compared as a number,
        // since as text "9" would beat "16".
        const fs::path bin = entry.path() / "bin";
        if (fs::exists(bin / "initdb") && fs::exists(bin / "pg_ctl") &&
            (best.empty() ||
             std::stoi(entry.path().filename().string()) > std::stoi(fs::path(best).parent_path().filename().string())))
            best = bin.string();
    }
    if (best.empty())
        throw std::runtime_error("PostgreSQL's server programs are not installed (Debian: postgresql); "
                                 "scripts/install-deps.sh installs them");
    return best;
}

// Runs a program to its end as the cluster's owner; its output when it fails.
void Run(std::vector<std::string> argv)
{
    if (::geteuid() == 0) {
        argv.insert(argv.begin(), {"setpriv", "--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNogroup),
                                   "--clear-groups", "--"});
        // SpawnChild does not search PATH, so env is started by its full path and finds setpriv.
        argv.insert(argv.begin(), "/usr/bin/env");
    }
    const ChildProcess child = SpawnChild(argv, true);
    if (child.pid < 0)
        throw std::runtime_error("cannot start " + argv.front());
    // The output is drained before the wait, or a program that fills the pipe would block and not
    // exit.
    const std::string output = ReadToEnd(child.outFd);
    ::close(child.outFd);
    if (const int rc = WaitExit(child.pid); rc != 0)
        throw std::runtime_error(argv.front() + " failed (" + std::to_string(rc) + "): " + output);
}

struct Conn {
    PGconn* c = nullptr;
    explicit Conn(const std::string& uri) : c(PQconnectdb(uri.c_str()))
    {
        if (PQstatus(c) != CONNECTION_OK)
            throw std::runtime_error(std::string("cannot connect to the test cluster: ") + PQerrorMessage(c));
        // libpq prints notices to standard error by default; this keeps them out of the tests'
        // output.
        PQsetNoticeProcessor(
            c, [](void*, const char*) {}, nullptr);
    }
    ~Conn() { PQfinish(c); }
    // The caller owns the result and must PQclear it.
    PGresult* exec(const std::string& sql) const
    {
        PGresult* r = PQexec(c, sql.c_str());
        const ExecStatusType s = PQresultStatus(r);
        if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) {
            // Copied first, because the message belongs to the result that PQclear frees.
            const std::string message = PQresultErrorMessage(r);
            PQclear(r);
            throw std::runtime_error("test cluster: " + message + " in " + sql);
        }
        return r;
    }
};

std::unique_ptr<PgTestCluster> g_own;

} // namespace

std::string PgUri(const std::string& socketDir, const std::string& database)
{
    // A host that is a folder makes libpq use the Unix socket in it. The port only picks the
    // socket's file name, .s.PGSQL.5432.
    return "postgresql:///" + database + "?host=" + socketDir + "&port=5432&user=postgres";
}

PgTestCluster::PgTestCluster(bool durable)
{
    // Under /tmp whatever TMPDIR says: nobody must reach it when the tests run as root, and the
    // socket's whole path must stay within the 107 bytes a socket address holds.
    const fs::path shared = "/tmp";
    std::string pattern = (::geteuid() == 0 ? shared : fs::temp_directory_path()) / "duroraz-pg-XXXXXX";
    // "/.s.PGSQL.5432" adds 14 characters, so a folder of 80 gives a path of 94, within the limit.
    if (pattern.size() > 80)
        pattern = shared / "duroraz-pg-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_root = pattern;
    m_socketDir = m_root;
    // mkdtemp gives the folder to root with mode 0700; without the change of owner, initdb running
    // as nobody could not enter it.
    if (::geteuid() == 0 && ::chown(m_root.c_str(), kNobody, kNogroup) != 0)
        throw std::runtime_error("cannot hand " + m_root + " to nobody");
    const std::string bin = BinDir();
    Run({bin + "/initdb", "-D", m_root + "/data", "-U", "postgres", "--auth=trust", "-E", "UTF8", "--locale=C.UTF-8",
         "--no-sync"});
    // Test data need not survive a power cut; several test processes share the cluster.
    std::ofstream conf(m_root + "/data/postgresql.conf", std::ios::app);
    // Room for every test of a run on many cores at once, each with its pools of connections.
    conf << "listen_addresses = ''\nunix_socket_directories = '" << m_socketDir
         << "'\nport = 5432\nmax_connections = 1000\n";
    if (!durable)
        conf << "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n";
    // Closed before the start, so that the settings are flushed to the file the server reads.
    conf.close();
    start();
}

PgTestCluster::~PgTestCluster()
{
    if (!m_detached)
        StopAndRemove(m_root);
}

void PgTestCluster::StopAndRemove(const std::string& root)
{
    // The destructor calls this, so nothing may be thrown. A failed stop does not prevent the
    // removal of the folder.
    try {
        if (fs::exists(root + "/data/postmaster.pid"))
            Run({BinDir() + "/pg_ctl", "-D", root + "/data", "-m", "fast", "-w", "-t", "60", "stop"});
    } catch (...) {
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

void PgTestCluster::start()
{
    // -w waits until the server is ready. -l sends its output to a file: if the server kept Run's
    // pipe open, ReadToEnd would not return while it ran.
    Run({BinDir() + "/pg_ctl", "-D", m_root + "/data", "-l", m_root + "/log", "-w", "-t", "60", "start"});
    m_running = true;
}

void PgTestCluster::stop()
{
    // Stopping a stopped cluster does nothing, so restart() also works on one.
    if (!m_running)
        return;
    Run({BinDir() + "/pg_ctl", "-D", m_root + "/data", "-m", "fast", "-w", "-t", "60", "stop"});
    m_running = false;
}

void PgTestCluster::restart()
{
    stop();
    start();
}

const std::string& PgTestCluster::SharedSocketDir()
{
    static std::once_flag once;
    static std::string dir;
    std::call_once(once, [] {
        if (const char* state = std::getenv("DURORAZ_PG_TEST_CLUSTER")) {
            std::ifstream in(state);
            std::getline(in, dir);
            // The file may name a cluster that is already gone; without its socket, this process
            // starts its own. If that throws, call_once lets the next caller try again.
            if (!dir.empty() && fs::exists(dir + "/.s.PGSQL.5432"))
                return;
        }
        g_own = std::make_unique<PgTestCluster>();
        dir = g_own->socketDir();
        std::atexit([] { g_own.reset(); });
    });
    return dir;
}

PgTestDatabase::PgTestDatabase() : PgTestDatabase(PgTestCluster::SharedSocketDir()) {}

PgTestDatabase::PgTestDatabase(const std::string& socketDir) : m_socketDir(socketDir)
{
    static std::atomic<int> counter{0};
    // The pid keeps apart the processes that share a cluster, the counter the databases within
    // one: "test_4711_0", "test_4711_1".
    m_name = "test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    Conn admin(PgUri(m_socketDir, "postgres"));
    PQclear(admin.exec("CREATE DATABASE " + m_name));
    m_uri = PgUri(m_socketDir, m_name);
}

PgTestDatabase::~PgTestDatabase()
{
    try {
        Conn admin(PgUri(m_socketDir, "postgres"));
        // FORCE ends sessions still open on the database, which would otherwise make the drop
        // fail. The connection is to "postgres" because a session cannot drop its own database.
        PQclear(admin.exec("DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)"));
    } catch (...) {
    }
}

void PgTestDatabase::exec(const std::string& sql) const
{
    // A new connection for each call: SET values and temporary tables do not last until the next
    // one.
    Conn c(m_uri);
    PQclear(c.exec(sql));
}

std::vector<std::string> PgTestDatabase::column(const std::string& sql) const
{
    Conn c(m_uri);
    PGresult* r = c.exec(sql);
    std::vector<std::string> out;
    // PQgetvalue returns an empty string for NULL, so the two look alike here.
    for (int i = 0; i < PQntuples(r); ++i)
        out.emplace_back(PQgetvalue(r, i, 0));
    PQclear(r);
    return out;
}
