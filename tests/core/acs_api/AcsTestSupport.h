#pragma once
// Shared fixture of the access-control client tests: a capture server standing in for the
// Biostar2 server and a client logged in to it.

#include "CaptureServer.h"
#include "acs_api/Acs_API.h"
#include "platform/AppError.h"

#include <gtest/gtest.h>

#include <string>

inline QString Q(const std::string& s) { return QString::fromStdString(s); }

// A request body in canonical compact form: compares members, their order and their JSON types.
inline std::string Canon(const std::string& body) { return Json::parse(body).dump(); }

inline CannedReply Reply(const std::string& body, int status = 200)
{
    CannedReply r;
    r.status = status;
    r.body = body;
    return r;
}

inline const char* kOk = R"({"Response":{"code":"0","message":"Success"}})";

// Runs f and returns the text of the AppError it raised; fails the test when nothing was raised.
template <class F>
QString ErrorText(F&& f)
{
    try {
        f();
    } catch (const AppError& e) {
        return e.message();
    }
    ADD_FAILURE() << "an error was expected";
    return {};
}

class AcsFixture : public ::testing::Test {
protected:
    CaptureServer server;
    TDM_AcsAPI api;
    TResponse r;

    QString ApiBase() const { return Q(server.baseUrl() + "/api/"); }
    QString TaBase() const { return Q(server.baseUrl() + "/tna/"); }

    // Logs in with session id "S1" and forgets the login request.
    void LogIn()
    {
        CannedReply login = Reply(kOk);
        login.headers = {{"bs-session-id", "S1"}};
        server.enqueue(login);
        TResponse lr;
        api.Login(lr, ApiBase(), QStringLiteral("admin"), QStringLiteral("pw"), TaBase());
        server.clear();
    }

    // The single request the server received since the last clear.
    CapturedRequest Only() const
    {
        const auto all = server.requests();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? CapturedRequest{} : all.back();
    }
};
