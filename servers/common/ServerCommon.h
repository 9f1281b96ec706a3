#pragma once
// Shared start-up of the local servers: options, loopback binding, free-port choice,
// clean stop on SIGTERM/SIGINT.

#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ServerOption {
    std::string name;      // without the leading "--"
    std::string valueName; // empty: a flag without value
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

// True when JSON text nests arrays and objects deeper than maxDepth. Checked before parsing a
// request: the JSON library copies nested values recursively (an ordered object's members are
// copied when it grows), so a few hundred kilobytes of brackets would overflow the stack.
bool JsonNestedDeeperThan(const std::string& text, int maxDepth);

// The HTTP layer serves each connection on one thread from accept to close, keep-alive included,
// so a fixed small pool lets idle or slow connections starve every other client. This pool starts
// a thread whenever a connection arrives and none is free, up to `maxThreads`; beyond that,
// connections wait for one to end.
class ConnectionThreads : public httplib::TaskQueue {
public:
    explicit ConnectionThreads(size_t maxThreads);
    ~ConnectionThreads() override;
    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

private:
    void work();

    const size_t m_max;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::list<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    size_t m_idle = 0;
    bool m_stopping = false;
};

// How reading a request body through a content reader ended.
enum class BodyRead { Whole, TooLarge, Unreadable };

// Reads the body of a request whose handler takes a content reader, keeping at most `limit`
// bytes however the body is framed (length, chunks, or up to the end of the connection): a
// longer one is refused as soon as it passes the limit, or at once when its length says so.
// After anything but Whole the rest of the body is unread, so the reply must close the connection.
BodyRead ReadLimitedBody(const httplib::Request& req, const httplib::ContentReader& reader, size_t limit, std::string& body);

// Ends the connection of the request being served once its reply has been sent (for a reply
// sent before the request's body was read). The HTTP layer would otherwise read on and take the
// unread body for the next requests. Needs the server's logger to be WithConnectionEnding's.
void EndConnectionAfterReply();

// A logger that also ends the connections EndConnectionAfterReply asked for: the reply has been
// written when the logger runs, so the sending side is closed, what the client still sends is
// read and dropped for at most a second (closing with unread data would reset the connection and
// could destroy the reply before the client reads it), and the HTTP layer then sees the end.
httplib::Logger WithConnectionEnding(httplib::Logger logger);

// Binds to host:port (port 0: a free one), prints "listening on http[s]://HOST:PORT" to stdout
// and serves until SIGTERM or SIGINT. Returns the process exit code.
int RunServer(httplib::Server& server, const std::string& host, int port, bool tls,
              const std::function<void()>& onStop = {});
