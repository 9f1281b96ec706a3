#pragma once
// Child processes for tests that run the real server executables: spawned with their output on a
// pipe, read without blocking forever, stopped with SIGTERM (SIGKILL when they do not stop).

#include <string>
#include <sys/types.h>
#include <vector>

struct ChildProcess {
    pid_t pid = -1;
    int outFd = -1; // read end of the child's stdout (and stderr when merged)
};

// Starts argv[0] with argv. The child gets SIGTERM if the test process dies, so no server outlives
// its test. pid is -1 when it could not be started.
ChildProcess SpawnChild(const std::vector<std::string>& argv, bool mergeStderr);

// Appends what arrives within `timeoutMs`; false at end of file.
bool ReadAvailable(int fd, std::string& into, int timeoutMs);

// Everything until end of file.
std::string ReadToEnd(int fd);

// The exit code of a wait status: the process's own, or 128 + the signal that ended it.
int ExitCode(int status);

// Waits for the process to end; its exit code.
int WaitExit(pid_t pid);

// SIGTERM, then waits up to `graceMs` before SIGKILL; the exit code.
int TerminateAndWait(pid_t pid, int graceMs = 20000);
