#pragma once
// The REST interface of the simulator: routing, sessions, request checks and replies in the
// shapes of a Biostar2 server (version-1 collections with every scalar as a string, typed
// version-2 search replies, a "Response" object with a string "code" in every reply).

#include "SimStore.h"

#include "HttpServer.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

struct SimConfig {
    std::string loginId = "admin";
    std::string password;
    int sessionIdleSeconds = 1800;
    std::string statePath; // empty: state in memory only
    bool verbose = false;
};

// Session ids handed out by a login, each ending after a period without use.
class SimSessions {
public:
    explicit SimSessions(int idleSeconds) : m_idle(idleSeconds) {}
    std::string open();
    bool touch(const std::string& id); // true while the session lives; renews it
    bool close(const std::string& id); // true when it was live

private:
    using Clock = std::chrono::steady_clock;
    void purge(Clock::time_point now);
    std::mutex m_mutex;
    std::chrono::seconds m_idle;
    std::map<std::string, Clock::time_point> m_lastUse;
};

// A refusal: HTTP status, the "Response" code and its message.
struct SimError {
    int status;
    std::string code;
    std::string message;
};

class SimApi {
public:
    SimApi(SimConfig config, SimStore store);

    static constexpr size_t kMaxBody = 4 * 1024 * 1024;

    // The handlers for the HTTP layer; the object must outlive the server that uses them.
    HttpHandlers handlers();

    // Writes the state file (temporary file, then rename). False with the reason on failure.
    static bool SaveState(const std::string& path, const Json& state, std::string& error);

private:
    struct Reply {
        int status = 200;
        Json body;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string raw; // sent as is when rawType is set
        std::string rawType;
    };
    struct Call {
        const HttpRequest& req;
        std::vector<std::string> args; // the path's captured parts
        Json body;                     // parsed when the route takes one
    };
    enum class Access { Open, Session, TaSession };
    using Handler = std::function<Reply(Call&, SimStore&)>;
    struct Route {
        std::string method;
        std::regex path;
        Access access;
        bool takesBody;
        bool mutates;
        Handler handler;
    };

    void add(const char* method, const char* path, Access access, bool takesBody, bool mutates, Handler h);
    void addRoutes();
    void addSessionRoutes();
    void addUserRoutes();
    void addUserChangeRoutes();
    void addUserGroupRoutes();
    void addDeviceRoutes();
    void addCardRoutes();
    void addEventRoutes();
    void addDoorRoutes();
    void addSettingRoutes();
    void addTaRoutes();
    static Reply Ok(Json body = Json::object());
    // The request's route, its session checked, with the path's captured parts; throws SimError.
    const Route& route(const HttpRequest& req, std::vector<std::string>& args);
    Reply invoke(const Route& r, const HttpRequest& req, const std::vector<std::string>& args);

    Reply login(Call& c, SimSessions& sessions, const char* header);

    SimConfig m_config;
    SimStore m_store;
    std::mutex m_storeMutex;
    SimSessions m_sessions;
    SimSessions m_taSessions;
    std::vector<Route> m_routes;
    std::map<std::string, std::string> m_exports; // file name -> CSV text
    int m_nextExport = 1;
};
