/*
 * Turns a server's command line into named text values, prints the usage text, and offers small
 * helpers for connection limits, a password file and the nesting of JSON text. The option list
 * drives both parsing and help, so an entry added there shows up in both. Defaults go in at
 * construction and parsing overwrites them, so values are read after a successful parse.
 * Everything is kept as text and turned into a number only when asked for.
 */
#include "ServerCommon.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

ServerOptions::ServerOptions(std::string program, std::string summary, std::vector<ServerOption> options)
    : m_program(std::move(program)), m_summary(std::move(summary)), m_options(std::move(options))
{
    m_options.push_back({"help", "", "print this help and exit", ""});
    // Only options that take a value get an entry here; a flag has none until parse() sees it,
    // which is what makes flag() false by default.
    for (const auto& o : m_options)
        if (!o.valueName.empty())
            m_values[o.name] = o.defaultValue;
}

std::string ServerOptions::usage() const
{
    std::ostringstream s;
    s << "usage: " << m_program << " [OPTIONS]\n" << m_summary << "\n\noptions:\n";
    for (const auto& o : m_options) {
        std::string left = "  --" + o.name + (o.valueName.empty() ? "" : " " + o.valueName);
        std::string help = o.help;
        for (const auto& a : o.aliases)
            help += " (also --" + a + ")";
        if (left.size() < 30)
            left.resize(30, ' ');
        else
            left += "  ";
        s << left << help;
        if (!o.defaultValue.empty())
            s << " (default: " << o.defaultValue << ")";
        s << "\n";
    }
    return s.str();
}

// Returns false when the program should end at once, and only then sets exitCode: 0 after --help,
// 2 after a usage error. When an option is repeated, the last value stays.
bool ServerOptions::parse(int argc, char** argv, int& exitCode)
{
    // Messages and the usage name the program as it was run (installed under another name too).
    if (argc > 0 && argv[0] && *argv[0]) {
        const std::string run = argv[0];
        // Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
        // kept.
        m_program = run.substr(run.find_last_of('/') + 1);
    }
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0) {
            std::cerr << m_program << ": unexpected argument '" << arg << "'\n" << usage();
            exitCode = 2;
            return false;
        }
        arg = arg.substr(2);
        std::string inlineValue;
        bool hasInline = false;
        // Splits at the first "=" only, so "--password-file=a=b" yields the value "a=b".
        if (const auto eq = arg.find('='); eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasInline = true;
        }
        if (arg == "help") {
            std::cout << usage();
            exitCode = 0;
            return false;
        }
        // An alias leads to the same entry, and the value is stored under the main name: "--cert
        // x" is read back with get("tls-cert").
        const ServerOption* opt = nullptr;
        for (const auto& o : m_options) {
            if (o.name == arg)
                opt = &o;
            for (const auto& a : o.aliases)
                if (a == arg)
                    opt = &o;
        }
        if (!opt) {
            std::cerr << m_program << ": unknown option '--" << arg << "'\n" << usage();
            exitCode = 2;
            return false;
        }
        if (opt->valueName.empty()) {
            m_values[opt->name] = "1";
        } else if (hasInline) {
            m_values[opt->name] = inlineValue;
        } else if (i + 1 < argc) {
            // Takes the next argument as it stands, even one starting with "--", and steps past
            // it.
            m_values[opt->name] = argv[++i];
        } else {
            std::cerr << m_program << ": option '--" << arg << "' needs a value\n" << usage();
            exitCode = 2;
            return false;
        }
    }
    return true;
}

std::string ServerOptions::get(const std::string& name) const
{
    const auto it = m_values.find(name);
    return it == m_values.end() ? std::string() : it->second;
}

// Meant for options without a value: one holding "0" would also count as set.
bool ServerOptions::flag(const std::string& name) const { return !get(name).empty(); }

// Ends the process with code 2 unless the whole value is a number that fits an int. stoi throws on
// "" or "abc", while "80x" converts but leaves used at 2 of 3 characters.
int ServerOptions::getInt(const std::string& name) const
{
    const std::string v = get(name);
    try {
        size_t used = 0;
        const int n = std::stoi(v, &used);
        if (used == v.size())
            return n;
    } catch (...) {
    }
    std::cerr << m_program << ": option '--" << name << "' needs a number, not '" << v << "'\n";
    std::exit(2);
}

std::vector<ServerOption> StandardServerOptions(int defaultPort)
{
    return {
        {"host", "ADDRESS", "address to listen on", "127.0.0.1"},
        {"port", "PORT", "port to listen on; 0 picks a free one and prints it", std::to_string(defaultPort)},
    };
}

std::vector<ServerOption> CommonServerOptions(const std::string& logHelp)
{
    return {
        {"tls-cert", "FILE", "serve HTTPS with this PEM certificate chain (needs --tls-key)", "", {"cert"}},
        {"tls-key", "FILE", "PEM private key of --tls-cert", "", {"key"}},
        {"password-file", "FILE", "read the password from the first line of FILE", ""},
        {"log", "", logHelp, "", {"verbose"}},
        {"max-connections", "N",
         "open connections at most; past it the oldest waiting for a request is closed (idle, slow or silent)", "4096"},
        {"max-connections-per-address", "N", "open connections from one address at most; 0: no limit", "0"},
    };
}

// The options must include those of CommonServerOptions, or getInt() finds an empty value and
// exits. On failure limits is left untouched.
bool ConnectionLimits(const ServerOptions& options, HttpLimits& limits, std::string& problem)
{
    const int most = options.getInt("max-connections"), perAddress = options.getInt("max-connections-per-address");
    if (most < 1 || perAddress < 0) {
        problem = "--max-connections must be at least 1 and --max-connections-per-address at least 0";
        return false;
    }
    limits.maxConnections = size_t(most);
    // Raised along with the total, or the default of 2048 would close waiting connections before a
    // larger maximum is reached.
    limits.maxWaiting = limits.maxConnections;
    limits.maxPerAddress = size_t(perAddress);
    return true;
}

bool ReadPasswordFile(const std::string& path, std::string& password)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    // Cuts at the first CR or LF, so "abc\r\n" gives "abc"; with no line end the whole text is
    // taken. An empty file still returns true, with an empty password.
    password = text.substr(0, text.find_first_of("\r\n"));
    return true;
}

// A single pass without recursion that doesn't check whether brackets match. With maxDepth 1,
// "[[1]]" reaches depth 2 at the second bracket and returns true; "[1]" does not.
bool JsonNestedDeeperThan(const std::string& text, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so \" does not end the string and brackets inside
            // strings stay uncounted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}
