/*
 * Turns a method, path and optional body into one HTTP exchange with the simulator and unpacks the
 * reply. login() keeps the reply's session id in `session`, and send() attaches it to later
 * requests, so login comes before calls that need one.
 */
#include "sim_SimClient.h"

SimClient::SimClient(const SimProcess& sim, const std::string& caFile)
    : m_base(sim.baseUrl()), m_http(HttpOptions{QString::fromStdString(caFile), 10000, 60000})
{
}

SimReply SimClient::send(const std::string& method, const std::string& path, const std::optional<std::string>& body,
                         bool withSession)
{
    HttpRequest req;
    req.method = QByteArray::fromStdString(method);
    req.url = QString::fromStdString(m_base + path);
    if (withSession)
        req.headers.emplace_back("bs-session-id", QByteArray::fromStdString(session));
    if (body) {
        req.hasBody = true;
        req.body = QByteArray::fromStdString(*body);
        req.headers.emplace_back("Content-Type", "application/json");
    }
    const HttpReply r = m_http.perform(req);
    SimReply out;
    out.status = r.status;
    out.body = r.body.toStdString();
    out.sessionHeader = r.header("bs-session-id").toStdString();
    // Exceptions are off, so a body that is not JSON gives a discarded value; as null it makes
    // code() and message() return "".
    out.json = SimJson::parse(out.body, nullptr, false);
    if (out.json.is_discarded())
        out.json = nullptr;
    return out;
}

bool SimClient::login()
{
    const SimJson body{{"User", {{"login_id", SimProcess::kLoginId}, {"password", SimProcess::kPassword}}}};
    const SimReply r = send("POST", "/api/login", body.dump(), false);
    // Stored before the status is checked: a refused login also replaces the former id.
    session = r.sessionHeader;
    return r.status == 200 && !session.empty();
}
