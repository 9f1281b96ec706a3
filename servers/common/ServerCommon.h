#pragma once
// Shared start-up of the local servers: options, loopback binding, free-port choice,
// clean stop on SIGTERM/SIGINT.

#include <httplib.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

struct ServerOption {
    std::string name;       // without the leading "--"
    std::string valueName;  // empty: a flag without value
    std::string help;
    std::string defaultValue;
};

class ServerOptions {
public:
    ServerOptions(std::string program, std::string summary, std::vector<ServerOption> options);

    // Parses argv. On --help prints the usage and returns false with exitCode 0;
    // on a bad option prints the problem and the usage and returns false with exitCode 2.
    bool parse(int argc, char** argv, int& exitCode);

    std::string get(const std::string& name) const;
    bool flag(const std::string& name) const;
    int getInt(const std::string& name) const;
    std::string usage() const;

private:
    std::string m_program;
    std::string m_summary;
    std::vector<ServerOption> m_options;
    std::map<std::string, std::string> m_values;
};

// The standard options every server has: --host (127.0.0.1), --port (0 picks a free one).
std::vector<ServerOption> StandardServerOptions(int defaultPort);

// True when JSON text nests arrays and objects deeper than maxDepth. Checked before parsing a
// request: the JSON library copies nested values recursively (an ordered object's members are
// copied when it grows), so a few hundred kilobytes of brackets would overflow the stack.
bool JsonNestedDeeperThan(const std::string& text, int maxDepth);

// Binds to host:port (port 0: a free one), prints "listening on http[s]://HOST:PORT" to stdout
// and serves until SIGTERM or SIGINT. Returns the process exit code.
int RunServer(httplib::Server& server, const std::string& host, int port, bool tls,
              const std::function<void()>& onStop = {});
