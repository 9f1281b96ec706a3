#pragma once
// A PostgreSQL server of the tests' own: initdb in a temporary folder, listening on a socket in
// that folder only (no TCP port), run as an unprivileged user when the tests run as root, and
// stopped and removed at the end. Each test takes an empty database of its own on it.

#include <memory>
#include <string>
#include <vector>

class PgTestCluster {
public:
    // Starts a cluster (initdb, start; a few seconds). Throws when PostgreSQL is not installed or
    // does not start. durable: commits are flushed to disk, as on a real server (benchmarks);
    // otherwise they are not, which tests do not need.
    explicit PgTestCluster(bool durable = false);
    // Stops it (fast shutdown) and removes its folder.
    ~PgTestCluster();
    PgTestCluster(const PgTestCluster&) = delete;
    PgTestCluster& operator=(const PgTestCluster&) = delete;

    // The cluster the tests of this process use: the one the test run's fixture started (its
    // socket folder named in the file $DURORAZ_PG_TEST_CLUSTER), or else one started on first use
    // and stopped when the process exits.
    static const std::string& SharedSocketDir();

    const std::string& socketDir() const { return m_socketDir; }
    // Leaves the cluster running past the object (for a fixture that outlives the process).
    void detach() { m_detached = true; }
    // Stops the cluster of folder root and removes the folder.
    static void StopAndRemove(const std::string& root);
    // Fast shutdown and start again (data kept).
    void restart();
    void stop();
    void start();

private:
    std::string m_root, m_socketDir;
    bool m_running = false;
    bool m_detached = false;
};

// libpq connection URI of a database on the cluster whose socket is in socketDir.
std::string PgUri(const std::string& socketDir, const std::string& database);

// An empty database of its own on the shared cluster, dropped with the object.
class PgTestDatabase {
public:
    PgTestDatabase();
    explicit PgTestDatabase(const std::string& socketDir);
    ~PgTestDatabase();
    PgTestDatabase(const PgTestDatabase&) = delete;
    PgTestDatabase& operator=(const PgTestDatabase&) = delete;

    const std::string& uri() const { return m_uri; }
    const std::string& name() const { return m_name; }
    // Runs SQL on its own connection (another writer than the service); throws on failure.
    void exec(const std::string& sql) const;
    // The first column of every row of a query, as text.
    std::vector<std::string> column(const std::string& sql) const;

private:
    std::string m_socketDir, m_name, m_uri;
};
