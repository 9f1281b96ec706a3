// biostar2-sim: a stand-in for a Biostar2 access-control server, for the desk and its tests.

#include "ServerCommon.h"
#include "SimApi.h"

#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <sys/stat.h>

namespace {

} // namespace

// Option checks end with status 2, an unusable state file, failed first save or failed certificate
// with 1, and otherwise the status is whatever the server's run returns. The state is settled
// before the network is touched, so a bad state file stops the program before it listens.
int main(int argc, char** argv)
{
    auto options = StandardServerOptions(8791);
    options.push_back({"login-id", "ID", "login id that the login request must give", "admin"});
    options.push_back({"password", "TEXT", "password of that login id (or use --password-file)", ""});
    options.push_back({"session-idle-seconds", "N", "a session ends after this many seconds without a request", "1800"});
    options.push_back(
        {"state", "FILE", "load the state from FILE (demo data when it does not exist) and save every change to it", ""});
    for (auto& o : CommonServerOptions("log every request (method, path, status) to standard error, one line each"))
        options.push_back(o);
    ServerOptions parsed("biostar2-sim",
                         "Simulates the REST interface of a Biostar2 access-control server under /api/ (and /tna/),\n"
                         "with demo users, user groups, visit cards, devices, doors and events.",
                         options);
    int exitCode = 0;
    if (!parsed.parse(argc, argv, exitCode))
        return exitCode;

    SimConfig config;
    config.loginId = parsed.get("login-id");
    config.sessionIdleSeconds = parsed.getInt("session-idle-seconds");
    config.statePath = parsed.get("state");
    config.verbose = parsed.flag("log");
    const int port = parsed.getInt("port");
    // Port 0 is accepted: the system then picks a free port, and the server prints the one it got.
    if (port < 0 || port > 65535) {
        std::cerr << "biostar2-sim: --port must be from 0 to 65535\n";
        return 2;
    }
    if (config.loginId.empty()) {
        std::cerr << "biostar2-sim: --login-id must not be empty\n";
        return 2;
    }
    if (config.sessionIdleSeconds < 1) {
        std::cerr << "biostar2-sim: --session-idle-seconds must be at least 1\n";
        return 2;
    }
    const std::string passwordFile = parsed.get("password-file");
    if (!parsed.get("password").empty() && !passwordFile.empty()) {
        std::cerr << "biostar2-sim: give --password or --password-file, not both\n";
        return 2;
    }
    config.password = parsed.get("password");
    if (!passwordFile.empty() && !ReadPasswordFile(passwordFile, config.password)) {
        std::cerr << "biostar2-sim: cannot read the password file " << passwordFile << "\n";
        return 2;
    }
    // Tested after both sources have been tried, so an empty result is refused whichever option it
    // came from.
    if (config.password.empty()) {
        std::cerr << "biostar2-sim: a password is required (--password or --password-file)\n" << parsed.usage();
        return 2;
    }
    const std::string cert = parsed.get("tls-cert"), key = parsed.get("tls-key");
    // The two emptiness tests differ exactly when one of the pair is given without the other; with
    // both empty the server speaks plain HTTP.
    if (cert.empty() != key.empty()) {
        std::cerr << "biostar2-sim: --tls-cert (--cert) and --tls-key (--key) go together\n";
        return 2;
    }

    SimStore store;
    struct stat st {};
    // A path that stat cannot resolve counts as not existing and leads to the demo data below.
    if (!config.statePath.empty() && ::stat(config.statePath.c_str(), &st) == 0) {
        try {
            std::ifstream in(config.statePath, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            // Catches a file that could not be opened. An empty file passes this test but is
            // refused by the JSON parser, which throws on empty input.
            if (!in)
                throw std::runtime_error("cannot be read");
            store = SimStore::fromJson(Json::parse(text.str()));
        } catch (const std::exception& e) {
            std::cerr << "biostar2-sim: the state file " << config.statePath
                      << " is not usable (left as it is): " << e.what() << "\n";
            // Ending here, rather than falling back to demo data, keeps later saves from
            // overwriting a file that someone may still want to repair.
            return 1;
        }
    } else {
        store = SimStore::Demo(SimTime::Now());
        if (!config.statePath.empty()) {
            std::string error;
            // Saving the demo data at once shows an unwritable path at start instead of at the
            // first change.
            if (!SimApi::SaveState(config.statePath, store.toJson(), error)) {
                std::cerr << "biostar2-sim: " << error << "\n";
                return 1;
            }
        }
    }

    // The store is moved from here and must not be used afterwards. The api is declared before the
    // server, so it is destroyed after it, as its handlers require.
    SimApi api(config, std::move(store));
    HttpLimits limits;
    if (std::string problem; !ConnectionLimits(parsed, limits, problem)) {
        std::cerr << "biostar2-sim: " << problem << "\n";
        return 2;
    }
    // Set after the connection options have been applied, so the simulator's own body limit of 4
    // MiB (4194304 bytes) and the short head deadline take precedence over them.
    limits.maxBody = SimApi::kMaxBody;
    // Idle connections are held this long; a stop waits for none of them.
    limits.headDeadline = std::chrono::seconds(2);
    HttpServer server(api.handlers(), limits);
    if (!cert.empty() && !server.useTls(cert, key)) {
        std::cerr << "biostar2-sim: cannot use the certificate " << cert << " with the key " << key << "\n";
        return 1;
    }
    return server.run(parsed.get("host"), port);
}
