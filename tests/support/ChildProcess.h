#pragma once
// Child processes for tests and benchmarks that run the real executables: spawned with their output
// on a pipe (or nowhere), read without blocking forever, stopped with SIGTERM (SIGKILL when they do
// not stop).

#include <string>
#include <sys/types.h>
#include <vector>

struct ChildProcess {
    pid_t pid = -1;
    int outFd = -1; // read end of the pipe the child writes to; -1 when neither stream goes to one
};

// Where one of the child's standard streams goes. Pipe: the child's pipe, shared when both go there.
enum class ChildStream { Pipe, Null, Inherit };

struct ChildOptions {
    ChildStream out = ChildStream::Pipe;
    ChildStream err = ChildStream::Inherit;
    std::vector<std::string> env; // "NAME=value", in place of this process's entries of those names
    int keepFd = -1;              // a descriptor the child keeps open as it is (a "-displayfd")
};

// Starts argv[0] with argv. The child gets SIGTERM if the thread that started it dies, so no server
// outlives its test. pid is -1 when it could not be started.
ChildProcess SpawnChild(const std::vector<std::string>& argv, const ChildOptions& options);

// Standard output on the pipe, standard error too when `mergeStderr`, else this process's.
ChildProcess SpawnChild(const std::vector<std::string>& argv, bool mergeStderr);

// Appends what arrives within `timeoutMs`; false at end of file.
bool ReadAvailable(int fd, std::string& into, int timeoutMs);

// Everything until end of file.
std::string ReadToEnd(int fd);

// Reads until a whole line "listening on SCHEME://HOST:PORT" has come, as the servers print once
// they are bound; the port, or 0 when the output ended or `timeoutMs` passed first. What was read
// stays in `said`.
int ReadListeningPort(int fd, std::string& said, int timeoutMs = 20000);

// The exit code of a wait status: the process's own, or 128 + the signal that ended it.
int ExitCode(int status);

// Waits for the process to end; its exit code.
int WaitExit(pid_t pid);

// SIGTERM, then waits up to `graceMs` before SIGKILL; the exit code.
int TerminateAndWait(pid_t pid, int graceMs = 20000);
