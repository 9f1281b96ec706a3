/*
 * Starts the visit-service executable as a child process in two ways: VsvcProcess leaves it
 * running and learns its port from the first line it prints, while RunVisitService gathers the
 * output to its end and then takes the exit code. Both go through Spawn, which turns a failed
 * start into an exception. Stopping a VsvcProcess forgets its pid, so a test may call stop() for
 * the exit code and the destructor's own call then does nothing.
 */
#include "vsvc_ServerProcess.h"

#include "ChildProcess.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

#ifndef VISIT_SERVICE_EXE
#error "VISIT_SERVICE_EXE must name the visit-service executable"
#endif

namespace {

ChildProcess Spawn(const std::vector<std::string>& args, bool mergeStderr)
{
    std::vector<std::string> argv = {VISIT_SERVICE_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    const ChildProcess child = SpawnChild(argv, mergeStderr);
    if (child.pid < 0)
        throw std::runtime_error("cannot start " VISIT_SERVICE_EXE);
    return child;
}

} // namespace

VsvcProcess::VsvcProcess(std::vector<std::string> args)
{
    if (std::find(args.begin(), args.end(), "--port") == args.end()) {
        args.push_back("--port");
        args.push_back("0");
    }
    const ChildProcess child = Spawn(args, false);
    m_pid = child.pid;
    const int fd = child.outFd;
    // Read the first line; give up after 20 s or when the process closes its output.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string buf;
    while (buf.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        if (!ReadAvailable(fd, buf, 200))
            break;
    }
    ::close(fd); // later output goes nowhere; the server ignores SIGPIPE
    // Without a newline find gives npos and substr keeps all that was read, so listeningLine() can
    // still show what a failed start printed.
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
    // A server that ignores SIGTERM is killed after 20 s, and the test sees 128 + 9.
    const int rc = TerminateAndWait(m_pid);
    m_pid = -1;
    return rc;
}

VsvcRun RunVisitService(const std::vector<std::string>& args)
{
    const ChildProcess child = Spawn(args, true);
    VsvcRun run;
    // The output is drained before the exit is awaited, because a child blocked on a full pipe
    // would not get to exit.
    run.output = ReadToEnd(child.outFd);
    ::close(child.outFd);
    run.exitCode = WaitExit(child.pid);
    return run;
}

VsvcTempDir::VsvcTempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vsvc-test-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's in place, so pattern is the real folder
    // afterwards.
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
