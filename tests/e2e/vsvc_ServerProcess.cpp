#include "vsvc_ServerProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef VISIT_SERVICE_EXE
#error "VISIT_SERVICE_EXE must name the visit-service executable"
#endif

namespace {

pid_t Spawn(const std::vector<std::string>& args, int& outFd, bool mergeStderr)
{
    // A peer that closes its socket must fail the write, not end the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<std::string> argv = {VISIT_SERVICE_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // A test that dies must not leave its server behind (holding the test's output open).
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(fds[1], STDOUT_FILENO);
        if (mergeStderr)
            ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        std::vector<char*> raw;
        for (auto& a : argv)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    outFd = fds[0];
    return pid;
}

int ExitCode(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

VsvcProcess::VsvcProcess(std::vector<std::string> args)
{
    if (std::find(args.begin(), args.end(), "--port") == args.end()) {
        args.push_back("--port");
        args.push_back("0");
    }
    int fd = -1;
    m_pid = Spawn(args, fd, false);
    // Read the first line; give up after 20 s or when the process closes its output.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string buf;
    while (buf.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            continue;
        char chunk[256];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0)
            break;
        buf.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd); // later output goes nowhere; the server ignores SIGPIPE
    m_line = buf.substr(0, buf.find('\n'));
    const auto colon = m_line.rfind(':');
    if (m_line.rfind("listening on ", 0) == 0 && colon != std::string::npos)
        m_port = std::atoi(m_line.c_str() + colon + 1);
}

VsvcProcess::~VsvcProcess() { stop(); }

int VsvcProcess::stop()
{
    if (m_pid <= 0)
        return -1;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    // A server that ignores SIGTERM is killed after 20 s, and the test sees 128 + 9.
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return ExitCode(status);
        }
        ::usleep(100000);
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return ExitCode(status);
}

VsvcRun RunVisitService(const std::vector<std::string>& args)
{
    int fd = -1;
    const pid_t pid = Spawn(args, fd, true);
    VsvcRun run;
    char chunk[512];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            run.output.append(chunk, static_cast<size_t>(n));
    ::close(fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = ExitCode(status);
    return run;
}

VsvcTempDir::VsvcTempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vsvc-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

VsvcTempDir::~VsvcTempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

long PeakMemoryKiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}
