#pragma once
// Shared start-up of the local servers: options and the ones both servers have, one spelling
// each. The HTTP layer itself is HttpServer.h.

#include "HttpServer.h"

#include <map>
#include <string>
#include <vector>

struct ServerOption {
    std::string name;      // without the leading "--"
    std::string valueName; // empty: a flag without value
    std::string help;
    std::string defaultValue;
    std::vector<std::string> aliases = {}; // older spellings, still accepted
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
    // The program's name: as given, or as run once parse has seen argv[0].
    const std::string& program() const { return m_program; }

private:
    std::string m_program;
    std::string m_summary;
    std::vector<ServerOption> m_options;
    std::map<std::string, std::string> m_values;
};

// The standard options every server has: --host (127.0.0.1), --port (0 picks a free one).
std::vector<ServerOption> StandardServerOptions(int defaultPort);

// The TLS, log, password-file and connection options, spelt alike in every server: --tls-cert
// and --tls-key (also --cert, --key), --log (also --verbose), --password-file,
// --max-connections, --max-connections-per-address.
std::vector<ServerOption> CommonServerOptions(const std::string& logHelp);

// Puts the connection options into limits; false with the problem when they are out of range.
bool ConnectionLimits(const ServerOptions& options, HttpLimits& limits, std::string& problem);

// The first line of a password file, without its line end. False when it cannot be read.
bool ReadPasswordFile(const std::string& path, std::string& password);

// True when JSON text nests arrays and objects deeper than maxDepth. Checked before parsing a
// request: the JSON library copies nested values recursively (an ordered object's members are
// copied when it grows), so a few hundred kilobytes of brackets would overflow the stack.
bool JsonNestedDeeperThan(const std::string& text, int maxDepth);
