#include "platform/HttpClient.h"
#include "CaptureServer.h"
#include "platform/AppError.h"
#include "platform/CurlOnDemand.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <string>
#include <thread>

TEST(HttpTransport, SendsMethodHeadersBodyAndBasicAuth)
{
    CaptureServer server;
    server.setDefault({201, R"({"ok":1})", "application/json", {{"bs-session-id", "abc"}}});
    HttpClient client;
    HttpRequest req;
    req.method = "GET";
    req.url = QString::fromStdString(server.baseUrl() + "/api/users?x=1");
    req.headers = {{"Accept", "application/json"}, {"X-Empty", ""}};
    req.hasBody = true;
    req.body = R"({"a":"é"})";
    req.useBasicAuth = true;
    req.basicUser = QStringLiteral("user");
    req.basicPassword = QStringLiteral("pa:ss");

    const HttpReply reply = client.perform(req);

    EXPECT_EQ(reply.status, 201);
    EXPECT_EQ(reply.body, QByteArray(R"({"ok":1})"));
    EXPECT_EQ(reply.header("BS-SESSION-ID"), QByteArray("abc"));
    const CapturedRequest got = server.last();
    EXPECT_EQ(got.method, "GET");
    EXPECT_EQ(got.target, "/api/users?x=1");
    EXPECT_EQ(got.body, R"({"a":"é"})");
    EXPECT_EQ(got.header("Accept"), "application/json");
    EXPECT_EQ(got.headerCount("X-Empty"), 1); // an empty value is still sent
    EXPECT_EQ(got.header("X-Empty"), "");
    EXPECT_EQ(got.header("Authorization"), "Basic dXNlcjpwYTpzcw==");
    EXPECT_FALSE(got.hasHeader("Expect"));
}

// Basic credentials are UTF-8 before Base64, whatever the characters: a Latin-1 encoding would
// send other bytes for "ó" and "·" and lose "€" altogether.
TEST(HttpTransport, BasicAuthEncodesNonAsciiCredentialsAsUtf8)
{
    CaptureServer server;
    HttpClient client;
    HttpRequest req;
    req.method = "GET";
    req.url = QString::fromStdString(server.baseUrl() + "/a");
    req.useBasicAuth = true;
    req.basicUser = QStringLiteral("recepció");
    req.basicPassword = QStringLiteral("contrasenya·ñ€");
    client.perform(req);
    // base64 of the UTF-8 bytes of "recepció:contrasenya·ñ€"
    EXPECT_EQ(server.last().header("Authorization"), "Basic cmVjZXBjacOzOmNvbnRyYXNlbnlhwrfDseKCrA==");
}

TEST(HttpTransport, ErrorStatusesAreRepliesAndHandleIsReused)
{
    CaptureServer server;
    server.enqueue({500, "boom", "text/plain", {}});
    server.enqueue({200, "fine", "text/plain", {}});
    HttpClient client;
    HttpRequest req;
    req.method = "POST";
    req.url = QString::fromStdString(server.baseUrl() + "/a");
    req.hasBody = true;
    req.body = "one";
    EXPECT_EQ(client.perform(req).status, 500);
    req.body.clear();
    req.hasBody = false;
    req.method = "DELETE";
    const HttpReply second = client.perform(req);
    EXPECT_EQ(second.status, 200);
    EXPECT_EQ(second.body, QByteArray("fine"));
    const auto all = server.requests();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].method, "DELETE");
    EXPECT_TRUE(all[1].body.empty()); // nothing carried over from the previous request
    EXPECT_FALSE(all[1].hasHeader("Authorization"));
}

TEST(HttpTransport, TimeOutAndRefusedConnectionRaiseTheClientMessage)
{
    CaptureServer server;
    server.setDefault({200, "{}", "application/json", {}, 3000});
    HttpClient client(HttpOptions{QString(), 2000, 300});
    HttpRequest req;
    req.url = QString::fromStdString(server.baseUrl() + "/slow");
    try {
        client.perform(req);
        FAIL() << "a time-out was expected";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("timed out"), Qt::CaseInsensitive)) << e.what();
    }

    const int freePort = ClosedPort();
    req.url = QStringLiteral("http://127.0.0.1:%1/").arg(freePort);
    EXPECT_THROW(client.perform(req), AppError);
}

class TlsServer {
public:
    TlsServer() : m_server((TestCertDir() + "/server.pem").c_str(), (TestCertDir() + "/server.key").c_str())
    {
        m_server.Get("/hello",
                     [](const httplib::Request&, httplib::Response& res) { res.set_content("tls ok", "text/plain"); });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~TlsServer()
    {
        m_server.stop();
        m_thread.join();
    }
    QString url() const { return QStringLiteral("https://127.0.0.1:%1/hello").arg(m_port); }

private:
    httplib::SSLServer m_server;
    int m_port = 0;
    std::thread m_thread;
};

TEST(HttpTransport, CertificateIsVerifiedAndCaFileTrusted)
{
    TlsServer server;
    HttpRequest req;
    req.url = server.url();

    struct Case {
        const char* name;
        std::string caFile;
        bool trusted;
    };
    const std::vector<Case> cases = {
        {"system trust store only", "", false},
        {"unrelated authority", TestCertDir() + "/other-ca.pem", false},
        {"the authority that signed it", TestCertDir() + "/ca.pem", true},
    };
    for (const auto& c : cases) {
        HttpClient client(HttpOptions{QString::fromStdString(c.caFile), 5000, 10000});
        if (c.trusted) {
            const HttpReply reply = client.perform(req);
            EXPECT_EQ(reply.status, 200) << c.name;
            EXPECT_EQ(reply.body, QByteArray("tls ok")) << c.name;
        } else {
            EXPECT_THROW(client.perform(req), AppError) << c.name;
        }
    }
}

#ifndef _WIN32
bool CurlMapped()
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("/libcurl.so") != std::string::npos)
            return true;
    return false;
}

// The report's writer lets libcurl go once its request is over. A handle still open, or another
// thread that could be inside libcurl, keeps it; a later request loads and initialises it again.
TEST(HttpTransport, LibcurlIsUnloadedOnlyWhenNothingCanUseItAndLoadedAgainByTheNextRequest)
{
    HttpRequest req;
    {
        HttpClient client;
        {
            CaptureServer server;
            server.setDefault({200, "first", "text/plain", {}});
            req.url = QString::fromStdString(server.baseUrl() + "/a");
            EXPECT_EQ(client.perform(req).body, QByteArray("first"));
            EXPECT_FALSE(CurlUnload()) << "the server's threads run beside the caller";
            EXPECT_TRUE(CurlMapped());
            EXPECT_EQ(client.perform(req).body, QByteArray("first"));
        }
        // One thread now, but the client still holds its handle.
        EXPECT_FALSE(CurlUnload());
        ASSERT_TRUE(CurlMapped());
        EXPECT_THROW(client.perform(req), AppError); // the server is gone; the handle still works
    }
    ASSERT_TRUE(CurlUnload());
    EXPECT_FALSE(CurlMapped());
    EXPECT_TRUE(CurlUnload()); // nothing left to unload

    TlsServer server; // TLS too: the library and OpenSSL's part of it are initialised again
    HttpClient client(HttpOptions{QString::fromStdString(TestCertDir() + "/ca.pem"), 5000, 10000});
    req.url = server.url();
    const HttpReply reply = client.perform(req);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, QByteArray("tls ok"));
    EXPECT_TRUE(CurlMapped());
    EXPECT_EQ(CurlLoadFailure(), "");
}
#endif

// A test handler that throws fails the test it belongs to; the program goes on.
TEST(CaptureServer, ThrowingHandlerFailsTheTestInsteadOfEndingTheProgram)
{
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
        {
            CaptureServer server;
            server.setHandler([](const CapturedRequest&) -> CannedReply { throw std::runtime_error("handler broke"); });
            HttpClient client;
            HttpRequest req;
            req.method = "GET";
            req.url = QString::fromStdString(server.baseUrl() + "/");
            EXPECT_THROW(client.perform(req), AppError);
        },
        "capture server: handler broke");
}
