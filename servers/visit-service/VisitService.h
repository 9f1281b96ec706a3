#pragma once
// HTTP side of the visit and application service: HTTP Basic on every request, the JSON
// envelope ("result", "status", "message", "rows") and the fourteen POST endpoints.

#include "VisitStore.h"

#include "HttpServer.h"

#include <string>

struct VisitServiceConfig {
    std::string user;
    std::string password;
    // Endpoints answer at the root and also under this path (the visit service's public path).
    std::string basePath = "/api_services/acs_visitor/src/public";
    bool logRequests = false; // method, path, status and time to stderr; never bodies or credentials
};

// Request bodies: a visit with every member is a few kilobytes.
constexpr size_t kMaxRequestBody = 1 << 20;

// The service's handlers for the HTTP layer. store must outlive the server that uses them.
HttpHandlers VisitServiceHandlers(VisitStore& store, const VisitServiceConfig& config);

// Equal texts, in time that depends only on the lengths (credentials are compared with it).
bool ConstantTimeEquals(const std::string& a, const std::string& b);

// Demo data for one client: companies, visitors, a few visits around today, and a latest
// version for "Duroraz" when none is registered. Fills only a client that has no data yet;
// returns false when it left an existing client alone.
bool SeedDemoData(VisitStore& store, const std::string& client);
