#pragma once
// Runs the real visit-service executable for a test: started on --port 0, its port read from
// the "listening on" line, stopped with SIGTERM when the object goes.

#include <string>
#include <sys/types.h>
#include <vector>

struct VsvcRun {
    int exitCode = -1;
    std::string output; // stdout and stderr together
};

class VsvcProcess {
public:
    // args come after the program name; "--port 0" is added unless args hold "--port".
    explicit VsvcProcess(std::vector<std::string> args);
    ~VsvcProcess();
    VsvcProcess(const VsvcProcess&) = delete;
    VsvcProcess& operator=(const VsvcProcess&) = delete;

    bool started() const { return m_port > 0; }
    int port() const { return m_port; }
    const std::string& listeningLine() const { return m_line; }
    pid_t pid() const { return m_pid; }
    // SIGTERM and wait; the exit code (128 + signal when killed by one).
    int stop();

private:
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_line;
};

// Runs the executable to its end (for --help, administration options and refused starts).
VsvcRun RunVisitService(const std::vector<std::string>& args);

// A fresh folder for database files, removed with the object.
class VsvcTempDir {
public:
    VsvcTempDir();
    ~VsvcTempDir();
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Peak resident memory of a running process in KiB (VmHWM), 0 when unreadable.
long PeakMemoryKiB(pid_t pid);
