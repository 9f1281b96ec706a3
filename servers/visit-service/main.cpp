// visit-service: the reference visit service (visits, companies, visitors) and application
// service (remote variables, latest version) over HTTP or HTTPS, stored in SQLite or PostgreSQL.

#include "ServerCommon.h"
#include "StoreDb.h"
#include "VisitService.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

namespace {

// Returns false only when the file cannot be opened, and leaves out untouched then. An empty file
// counts as read and gives an empty string. Binary mode keeps "\r\n" as it stands, so callers must
// deal with both line-end characters.
bool ReadFile(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

// Strips line ends from the end only: "a\r\nb\r\n" becomes "a\r\nb". Text made up of nothing but
// line ends becomes empty.
std::string WithoutTrailingNewlines(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// The comparison number of "prefix.a.b.c", as the desk computes it (a*10000 + b*100 + c);
// nothing when the text is not of that form.
std::optional<long long> VersionNumber(const std::string& text)
{
    const size_t prefixEnd = text.find('.');
    if (prefixEnd == std::string::npos)
        return std::nullopt;
    std::istringstream parts(text.substr(prefixEnd + 1));
    long long number = 0;
    std::string part;
    int count = 0;
    while (std::getline(parts, part, '.')) {
        if (part.empty() || part.size() > 6 || part.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        number = number * 100 + std::stoll(part);
        ++count;
    }
    if (count != 3 || text.back() == '.')
        return std::nullopt;
    return number;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<ServerOption> options = StandardServerOptions(8081);
    const std::vector<ServerOption> own = {
        {"db", "FILE|URI",
         "SQLite database, created on first start (\":memory:\" keeps nothing), or a PostgreSQL URI "
         "postgresql://... without a password",
         "visit-service.db"},
        {"db-file", "FILE", "read the database (a PostgreSQL URI that may hold a password) from the first line of FILE", ""},
        {"db-credential", "NAME", "the same from the systemd credential NAME ($CREDENTIALS_DIRECTORY/NAME)", ""},
        {"copy-from", "FILE", "copy the SQLite database FILE into the empty database of --db, check it, and exit", ""},
        {"user", "NAME", "HTTP Basic user name", "admin"},
        {"password", "TEXT", "HTTP Basic password (visible to local users in the process list; prefer --password-file)", ""},
        {"base-path", "PATH", "endpoints also answer under this path", "/api_services/acs_visitor/src/public"},
        {"threads", "N", "requests handled at once; connections waiting for a request (idle, slow or silent) hold no thread",
         "16"},
        {"demo", "", "seed demo companies, visitors and visits for --demo-client when it has no data", ""},
        {"demo-client", "ID", "client identifier that --demo fills", "DEMO"},
        {"set-latest-version", "VERSION", "store VERSION as the latest version of --application and exit", ""},
        {"raise-latest-version", "VERSION",
         "like --set-latest-version, but keep a stored version that is as high or not of the form V.a.b.c", ""},
        {"application", "NAME", "application of --set-latest-version", "Duroraz"},
        {"update-text", "TEXT", "update description stored with --set-latest-version", ""},
        {"update-text-file", "FILE", "read the update description from FILE", ""},
    };
    options.insert(options.end(), own.begin(), own.end());
    for (auto& o : CommonServerOptions("log method, path and status of every request to stderr, one line each"))
        options.push_back(o);
    ServerOptions opts("visit-service",
                       "Reference visit and application service: the desk's visits, companies, visitors,\n"
                       "remote variables and latest-version query, as JSON over HTTP(S) with HTTP Basic.",
                       options);
    int exitCode = 0;
    if (!opts.parse(argc, argv, exitCode))
        return exitCode;

    const auto fail = [&opts](const std::string& message, int code) {
        std::cerr << opts.program() << ": " << message << "\n";
        return code;
    };

    // A PostgreSQL URI may hold a password: it comes from a file or a credential, as the HTTP
    // password does, and is never printed.
    std::string db = opts.get("db");
    const std::string dbFile = opts.get("db-file"), dbCredential = opts.get("db-credential");
    if (!dbFile.empty() && !dbCredential.empty())
        return fail("give --db-file or --db-credential, not both", 2);
    if (!dbFile.empty() || !dbCredential.empty()) {
        std::string path = dbFile;
        if (!dbCredential.empty()) {
            const char* dir = std::getenv("CREDENTIALS_DIRECTORY");
            if (!dir || !*dir)
                return fail("--db-credential needs systemd's credentials ($CREDENTIALS_DIRECTORY is not set)", 2);
            if (dbCredential.find('/') != std::string::npos)
                return fail("--db-credential names a credential, not a path", 2);
            path = std::string(dir) + "/" + dbCredential;
        }
        std::string text;
        if (!ReadFile(path, text))
            return fail("cannot read " + path, 1);
        db = text.substr(0, text.find_first_of("\r\n"));
        if (db.empty())
            return fail(path + " names no database", 2);
    } else if (storedb::IsPostgresUri(db) && storedb::UriHoldsPassword(db)) {
        return fail("a PostgreSQL URI with a password is read from --db-file or --db-credential, not given on the "
                    "command line",
                    2);
    }

    std::unique_ptr<VisitStore> store;
    try {
        store = std::make_unique<VisitStore>(db);
    } catch (const std::exception& e) {
        return fail(e.what(), 1);
    }

    // Administration: move a site's SQLite database into this (empty) one, and stop.
    if (!opts.get("copy-from").empty()) {
        try {
            for (const std::string& line : store->copyFrom(opts.get("copy-from")))
                std::cout << line << "\n";
        } catch (const std::exception& e) {
            return fail(std::string("nothing copied: ") + e.what(), 1);
        }
        std::cout << "copied " << opts.get("copy-from") << "; every row read back the same" << std::endl;
        return 0;
    }

    // Administration: store the latest version and stop, without serving. The package's
    // installation raises it to its own version and keeps what an administrator set higher.
    const std::string raise = opts.get("raise-latest-version");
    if (!raise.empty()) {
        if (!opts.get("set-latest-version").empty())
            return fail("give --set-latest-version or --raise-latest-version, not both", 2);
        const auto wanted = VersionNumber(raise);
        if (!wanted)
            return fail("--raise-latest-version takes a version of the form V.a.b.c", 2);
        const std::string app = opts.get("application");
        try {
            std::string text = opts.get("update-text");
            if (store->hasLatestVersion(app)) {
                const Json row = store->latestVersion(app);
                const std::string stored = row.value("version", std::string());
                const auto have = VersionNumber(stored);
                if (!have || *have >= *wanted) {
                    std::cout << "latest version of " << app << " stays " << stored << std::endl;
                    return 0;
                }
                if (text.empty())
                    text = row.value("actualitzacio", std::string());
            }
            store->setLatestVersion(app, raise, text, VisitTime::Now());
        } catch (const std::exception& e) {
            return fail(e.what(), 1);
        }
        std::cout << "latest version of " << app << " is now " << raise << std::endl;
        return 0;
    }
    if (!opts.get("set-latest-version").empty()) {
        std::string text = opts.get("update-text");
        if (!opts.get("update-text-file").empty()) {
            if (!text.empty())
                return fail("give --update-text or --update-text-file, not both", 2);
            if (!ReadFile(opts.get("update-text-file"), text))
                return fail("cannot read " + opts.get("update-text-file"), 1);
            text = WithoutTrailingNewlines(text);
        }
        try {
            store->setLatestVersion(opts.get("application"), opts.get("set-latest-version"), text, VisitTime::Now());
        } catch (const std::exception& e) {
            return fail(e.what(), 1);
        }
        std::cout << "latest version of " << opts.get("application") << " is now " << opts.get("set-latest-version")
                  << std::endl;
        return 0;
    }

    VisitServiceConfig config;
    config.user = opts.get("user");
    config.basePath = opts.get("base-path");
    config.logRequests = opts.flag("log");
    if (!opts.get("password-file").empty()) {
        if (!opts.get("password").empty())
            return fail("give --password or --password-file, not both", 2);
        if (!ReadPasswordFile(opts.get("password-file"), config.password))
            return fail("cannot read " + opts.get("password-file"), 1);
    } else {
        config.password = opts.get("password");
    }
    if (config.password.empty())
        return fail("an HTTP Basic password is required: --password-file FILE or --password TEXT", 2);
    if (config.user.empty())
        return fail("--user must not be empty", 2);
    if (!config.basePath.empty() && (config.basePath.front() != '/' || config.basePath.back() == '/'))
        return fail("--base-path must start with \"/\" and not end with one", 2);
    const int port = opts.getInt("port");
    if (port < 0 || port > 65535)
        return fail("--port must be from 0 to 65535", 2);
    HttpLimits limits;
    limits.maxBody = kMaxRequestBody;
    limits.threads = opts.getInt("threads");
    if (limits.threads < 1 || limits.threads > 1024)
        return fail("--threads must be between 1 and 1024", 2);
    if (std::string problem; !ConnectionLimits(opts, limits, problem))
        return fail(problem, 2);

    if (opts.flag("demo")) {
        try {
            if (!SeedDemoData(*store, opts.get("demo-client")))
                std::cerr << "visit-service: client " << opts.get("demo-client") << " already has data; demo not seeded\n";
        } catch (const std::exception& e) {
            return fail(std::string("demo data: ") + e.what(), 1);
        }
    }

    const std::string cert = opts.get("tls-cert"), key = opts.get("tls-key");
    if (cert.empty() != key.empty())
        return fail("--tls-cert (--cert) and --tls-key (--key) go together", 2);
    HttpServer server(VisitServiceHandlers(*store, config), limits);
    if (!cert.empty() && !server.useTls(cert, key))
        return fail("cannot load the certificate " + cert + " or the key " + key, 1);
    return server.run(opts.get("host"), port);
}
