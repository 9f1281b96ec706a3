#pragma once
// Runs the biostar2-sim executable for a test: on a free port of 127.0.0.1, with a known login,
// stopped with SIGTERM when the object goes.

#include <string>
#include <sys/types.h>
#include <vector>

class SimProcess {
public:
    static constexpr const char* kLoginId = "admin";
    static constexpr const char* kPassword = "s3cret-Test";

    // Starts the simulator with --port 0, the login above and `extraArgs`, and waits until it
    // prints where it listens. A start that fails is a test failure (port() is then 0).
    explicit SimProcess(std::vector<std::string> extraArgs = {}, bool withLogin = true);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    int port() const { return m_port; }
    pid_t pid() const { return m_pid; }
    std::string baseUrl() const { return m_scheme + "://127.0.0.1:" + std::to_string(m_port); }
    std::string apiUrl() const { return baseUrl() + "/api/"; }

    // SIGTERM, then waits; the exit status, or -1 when it did not end normally.
    int stop();

    // Runs the executable to its end with exactly `args`; its exit status and what it printed.
    static int RunToEnd(const std::vector<std::string>& args, std::string& output);

    static std::string Executable();

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_port = 0;
    std::string m_scheme = "http";
    std::string m_output;
};
