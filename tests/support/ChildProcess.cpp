/*
 * Starts a program with its output on a pipe and follows it to its end. SpawnChild gives the pid
 * and the read end; the caller drains that with ReadAvailable or ReadToEnd, then collects the
 * process with WaitExit or TerminateAndWait, which both turn the wait status into a number through
 * ExitCode. Closing outFd is left to the caller.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

ChildProcess SpawnChild(const std::vector<std::string>& argv, bool mergeStderr)
{
    // A peer that closes its end must fail the write, not end the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    ChildProcess child;
    int fds[2];
    // Close-on-exec, so no other child started meanwhile keeps this pipe open (dup2 clears it on 1 and 2).
    if (argv.empty() || ::pipe2(fds, O_CLOEXEC) != 0)
        return child;
    std::vector<std::string> args = argv;
    std::vector<char*> raw;
    // The pointers lead into args, which must stay unchanged until execv. Both vectors are built
    // before the fork, so the child has no memory to allocate.
    for (auto& a : args)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return child;
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(fds[1], STDOUT_FILENO);
        if (mergeStderr)
            ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent's write end is closed by now; while it was open, reading could never reach end of
    // file.
    child.pid = pid;
    child.outFd = fds[0];
    return child;
}

bool ReadAvailable(int fd, std::string& into, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    // A time-out also returns true, with nothing appended, so true does not mean that data came.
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
    while (ReadAvailable(fd, out, 30000)) {
    }
    return out;
}

int ExitCode(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A child ended by SIGKILL (9) gives 137.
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
    // Checks every 50 ms, so the default grace of 20000 ms allows 400 checks.
    for (int waited = 0; waited < graceMs; waited += 50) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return ExitCode(status);
        ::usleep(50000);
    }
    ::kill(pid, SIGKILL);
    return WaitExit(pid);
}
