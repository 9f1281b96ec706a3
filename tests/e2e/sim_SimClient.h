#pragma once
// A small HTTP caller for the simulator's tests: the project's libcurl transport, the session
// header, and the reply read as ordered JSON.

#include "sim_SimProcess.h"

#include "platform/HttpClient.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

using SimJson = nlohmann::ordered_json;

struct SimReply {
    int status = 0;
    std::string body;
    std::string sessionHeader; // "bs-session-id" of the reply
    SimJson json;              // null when the body is not JSON

    std::string code() const
    {
        return json.is_object() && json.contains("Response") ? json["Response"].value("code", "") : "";
    }
    std::string message() const
    {
        return json.is_object() && json.contains("Response") ? json["Response"].value("message", "") : "";
    }
};

class SimClient {
public:
    explicit SimClient(const SimProcess& sim, const std::string& caFile = {});

    // `path` is below the server's root ("/api/users"); the body goes with any method.
    SimReply send(const std::string& method, const std::string& path, const std::optional<std::string>& body = std::nullopt,
                  bool withSession = true);
    SimReply get(const std::string& path) { return send("GET", path); }
    SimReply post(const std::string& path, const std::string& body) { return send("POST", path, body); }
    SimReply put(const std::string& path, const std::string& body) { return send("PUT", path, body); }

    // Logs in with the test login; true when a session id came back.
    bool login();

    std::string session;

private:
    std::string m_base;
    HttpClient m_http;
};
