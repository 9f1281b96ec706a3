#include "sim_SimProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>

extern char** environ;

namespace {

pid_t Spawn(const std::vector<std::string>& args, int& readEnd)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<std::string> all{SimProcess::Executable()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    readEnd = fds[0];
    return pid;
}

// Reads what is available within `ms`; false at end of file.
bool ReadSome(int fd, std::string& into, int ms)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0)
        return true;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0)
        return false;
    into.append(buf, static_cast<size_t>(n));
    return true;
}

int WaitExit(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

std::string SimProcess::Executable() { return BIOSTAR2_SIM_EXE; }

SimProcess::SimProcess(std::vector<std::string> extraArgs, bool withLogin)
{
    std::vector<std::string> args{"--port", "0"};
    if (withLogin) {
        args.insert(args.end(), {"--login-id", kLoginId, "--password", kPassword});
    }
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    m_pid = Spawn(args, m_out);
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
        if (!ReadSome(m_out, m_output, 200))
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
    ::kill(m_pid, SIGTERM);
    const int rc = WaitExit(m_pid);
    m_pid = -1;
    for (int i = 0; i < 100 && ReadSome(m_out, m_output, 10); ++i) { // what it printed last, for the report
    }
    ::close(m_out);
    m_out = -1;
    return rc;
}

int SimProcess::RunToEnd(const std::vector<std::string>& args, std::string& output)
{
    int fd = -1;
    const pid_t pid = Spawn(args, fd);
    if (pid < 0)
        return -1;
    while (ReadSome(fd, output, 30000)) {
    }
    ::close(fd);
    return WaitExit(pid);
}
