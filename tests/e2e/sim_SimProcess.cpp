/*
 * Starts the simulator as a child process, reads its output until the listening line gives scheme
 * and port, and stops it when the object goes. What it prints gathers in m_output, which the
 * failure messages quote.
 */
#include "sim_SimProcess.h"

#include <gtest/gtest.h>

#include "ChildProcess.h"

#include <unistd.h>

#include <chrono>
#include <regex>

namespace {

ChildProcess Spawn(const std::vector<std::string>& args)
{
    std::vector<std::string> all{SimProcess::Executable()};
    all.insert(all.end(), args.begin(), args.end());
    return SpawnChild(all, true);
}

} // namespace

std::string SimProcess::Executable() { return BIOSTAR2_SIM_EXE; }

SimProcess::SimProcess(std::vector<std::string> extraArgs, bool withLogin)
{
    std::vector<std::string> args{"--port", "0"};
    if (withLogin) {
        args.insert(args.end(), {"--login-id", kLoginId, "--password", kPassword});
    }
    // Extra arguments come last, after the port and login.
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    const ChildProcess child = Spawn(args);
    m_pid = child.pid;
    m_out = child.outFd;
    if (m_pid < 0) {
        ADD_FAILURE() << "cannot start " << Executable();
        return;
    }
    static const std::regex listening(R"(listening on (https?)://127\.0\.0\.1:(\d+))");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::smatch m;
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::regex_search(m_output, m, listening)) {
            m_scheme = m[1];
            m_port = std::stoi(m[2]);
            return;
        }
        if (!ReadAvailable(m_out, m_output, 200))
            break;
    }
    ADD_FAILURE() << "biostar2-sim did not start; it printed:\n" << m_output;
}

SimProcess::~SimProcess()
{
    // A stop that is not clean (a sanitizer report, a crash on the way out) fails the test.
    if (m_pid >= 0) {
        const int rc = stop();
        EXPECT_EQ(rc, 0) << "biostar2-sim did not stop cleanly; it printed:\n" << m_output;
    }
}

int SimProcess::stop()
{
    if (m_pid < 0)
        return -1;
    const int rc = TerminateAndWait(m_pid);
    // Keeps the destructor from stopping the child again; a test that calls stop() itself must
    // check the status itself.
    m_pid = -1;
    for (int i = 0; i < 100 && ReadAvailable(m_out, m_output, 10); ++i) { // what it printed last, for the report
    }
    ::close(m_out);
    m_out = -1;
    return rc;
}

int SimProcess::RunToEnd(const std::vector<std::string>& args, std::string& output)
{
    const ChildProcess child = Spawn(args);
    if (child.pid < 0)
        return -1;
    // Read before waiting: a child blocked on a full pipe would never exit. The text is appended
    // to `output`.
    output += ReadToEnd(child.outFd);
    ::close(child.outFd);
    return WaitExit(child.pid);
}
