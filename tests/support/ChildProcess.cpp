/*
 * Starts programs with fork and execve, reads what they print and collects their exit codes. A
 * spawn returns the pid and, when a stream is piped, the read end of a single pipe. Both then
 * belong to the caller, who closes the descriptor and passes the pid to one of the waiting
 * functions, or the ended child stays a zombie. Read the pipe to its end before waiting for the
 * exit: a child blocked on a full pipe does not finish.
 */
#include "ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

ChildProcess SpawnChild(const std::vector<std::string>& argv, const ChildOptions& options)
{
    // A peer that closes its end must fail the write, not end the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    ChildProcess child;
    if (argv.empty())
        return child;
    const bool piped = options.out == ChildStream::Pipe || options.err == ChildStream::Pipe;
    int fds[2] = {-1, -1};
    // Close-on-exec, so no other child started meanwhile keeps this pipe open (dup2 clears it on 1 and 2).
    if (piped && ::pipe2(fds, O_CLOEXEC) != 0)
        return child;
    // Everything the child needs is made here: between fork and exec it may not allocate.
    std::vector<std::string> args = argv;
    std::vector<char*> rawArgs;
    for (auto& a : args)
        rawArgs.push_back(a.data());
    // execve finds the end of the list by this null. The pointers lead into args, which must stay
    // unchanged from here on.
    rawArgs.push_back(nullptr);
    // A name given replaces this process's entry of that name: programs differ in which of two
    // entries they take (getenv the first, a shell the last).
    std::vector<std::string> envText = options.env;
    const auto given = [&](std::string_view entry) {
        const size_t equals = entry.find('=');
        if (equals == std::string_view::npos)
            return false;
        // The '=' stays in the name so that only whole names match: with "PATH=/x" given, the
        // inherited "PATH=/bin" is dropped, but "PATH_INFO=1" is kept.
        const std::string_view name = entry.substr(0, equals + 1);
        return std::any_of(options.env.begin(), options.env.end(),
                           [&](const std::string& e) { return std::string_view(e).substr(0, name.size()) == name; });
    };
    for (char** e = environ; *e; ++e)
        if (!given(*e))
            envText.emplace_back(*e);
    std::vector<char*> rawEnv;
    for (auto& e : envText)
        rawEnv.push_back(e.data());
    rawEnv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        if (piped) {
            ::close(fds[0]);
            ::close(fds[1]);
        }
        return child;
    }
    // A failed exec ends the child with 127, so the caller still gets a valid pid and learns of
    // the failure from the exit code.
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        const auto route = [&](ChildStream to, int fd) {
            if (to == ChildStream::Pipe)
                ::dup2(fds[1], fd);
            else if (to == ChildStream::Null)
                ::dup2(null, fd);
        };
        route(options.out, STDOUT_FILENO);
        route(options.err, STDERR_FILENO);
        if (options.keepFd >= 0)
            ::fcntl(options.keepFd, F_SETFD, 0);
        ::execve(rawArgs[0], rawArgs.data(), rawEnv.data());
        ::_exit(127);
    }
    // While this process held the write end, the reader would not see end of file, even after the
    // child's exit.
    if (piped) {
        ::close(fds[1]);
        child.outFd = fds[0];
    }
    child.pid = pid;
    return child;
}

ChildProcess SpawnChild(const std::vector<std::string>& argv, bool mergeStderr)
{
    return SpawnChild(argv, ChildOptions{ChildStream::Pipe, mergeStderr ? ChildStream::Pipe : ChildStream::Inherit, {}, -1});
}

bool ReadAvailable(int fd, std::string& into, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    // A time-out or an interrupted poll also returns true, with nothing appended; false is left
    // for end of file or a failed read.
    if (::poll(&p, 1, timeoutMs) <= 0)
        return true;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) < 0 && errno == EINTR) {
    }
    if (n <= 0)
        return false;
    into.append(buf, static_cast<size_t>(n));
    return true;
}

std::string ReadToEnd(int fd)
{
    std::string out;
    // The 30 seconds limit one poll, not the whole read: after a silent spell the loop polls
    // again.
    while (ReadAvailable(fd, out, 30000)) {
    }
    return out;
}

int ReadListeningPort(int fd, std::string& said, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        for (size_t at = 0; (at = said.find("listening on ", at)) != std::string::npos; ++at) {
            const size_t end = said.find('\n', at);
            if (at > 0 && said[at - 1] != '\n')
                continue;
            // The line is still incomplete and its port may be cut short: "…:80" could yet become
            // "…:8080".
            if (end == std::string::npos)
                break;
            const size_t colon = said.rfind(':', end);
            if (colon != std::string::npos && colon > at)
                return std::atoi(said.c_str() + colon + 1);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !ReadAvailable(fd, said, int(std::min<long long>(left.count(), 200))))
            return 0;
    }
}

int ExitCode(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // SIGTERM is 15, so a child ended by it gives 143, as in a shell.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

int WaitExit(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return ExitCode(status);
}

int TerminateAndWait(pid_t pid, int graceMs)
{
    ::kill(pid, SIGTERM);
    int status = 0;
    // The child is polled every 50 ms, so a grace of 20000 allows 400 checks before SIGKILL.
    for (int waited = 0; waited < graceMs; waited += 50) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return ExitCode(status);
        ::usleep(50000);
    }
    ::kill(pid, SIGKILL);
    return WaitExit(pid);
}
