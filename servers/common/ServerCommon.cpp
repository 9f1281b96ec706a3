#include "ServerCommon.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

int g_stopPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char c = 's';
    (void)!::write(g_stopPipe[1], &c, 1);
}

} // namespace

ServerOptions::ServerOptions(std::string program, std::string summary, std::vector<ServerOption> options)
    : m_program(std::move(program)), m_summary(std::move(summary)), m_options(std::move(options))
{
    m_options.push_back({"help", "", "print this help and exit", ""});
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
        if (left.size() < 30)
            left.resize(30, ' ');
        else
            left += "  ";
        s << left << o.help;
        if (!o.defaultValue.empty())
            s << " (default: " << o.defaultValue << ")";
        s << "\n";
    }
    return s.str();
}

bool ServerOptions::parse(int argc, char** argv, int& exitCode)
{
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
        const ServerOption* opt = nullptr;
        for (const auto& o : m_options)
            if (o.name == arg)
                opt = &o;
        if (!opt) {
            std::cerr << m_program << ": unknown option '--" << arg << "'\n" << usage();
            exitCode = 2;
            return false;
        }
        if (opt->valueName.empty()) {
            m_values[arg] = "1";
        } else if (hasInline) {
            m_values[arg] = inlineValue;
        } else if (i + 1 < argc) {
            m_values[arg] = argv[++i];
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

bool ServerOptions::flag(const std::string& name) const { return !get(name).empty(); }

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

bool JsonNestedDeeperThan(const std::string& text, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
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

int RunServer(httplib::Server& server, const std::string& host, int port, bool tls, const std::function<void()>& onStop)
{
    if (::pipe(g_stopPipe) != 0)
        return 1;
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);

    const int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
    if (bound <= 0) {
        std::cerr << "cannot listen on " << host << ":" << port << "\n";
        return 1;
    }
    std::cout << "listening on " << (tls ? "https" : "http") << "://" << host << ":" << bound << std::endl;

    std::atomic<bool> served{false};
    std::thread stopper([&] {
        char c;
        while (::read(g_stopPipe[0], &c, 1) < 0) {
        }
        // stop() does nothing until the server runs: a signal that came in between (right after
        // the port was printed) would be lost and the server would serve on.
        while (!served && !server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        server.stop();
    });
    server.listen_after_bind();
    served = true;
    OnSignal(0); // let the stopper end when the server stopped on its own
    stopper.join();
    if (onStop)
        onStop();
    return 0;
}
