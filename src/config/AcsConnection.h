#pragma once
// The stored Biostar2 connection: the values a successful login writes, in their order, with the
// password encoded under the deployment's security string, and the one reader of them. The
// configuration frame and duroraz-admin read and write it through here, so both see and store
// exactly the same thing.

#include "platform/StoredValues.h"

#include <QString>

class TAPIRegistry;

struct TAcsConnection {
    QString protocol; // "http" or "https"
    QString ip;
    QString port;
    QString taPort;
    QString userId;
    QString password; // plain; encoded when stored

    bool IsHttps() const { return protocol != QLatin1String("http"); }
};

// Writes "acs-api-protocol", "acs-api-ip", "acs-api-port", "acs-api-url", "acs-api-ta-port",
// "acs-api-ta-url", "acs-userid" and "acs-password" into the application's folder. A password
// that cannot be encoded raises before anything is written.
void StoreAcsConnection(const TAcsConnection& c, const QString& securityString);

// The same, except that a password that cannot be encoded leaves the stored "acs-password" as it
// was while the rest is written: returns why it was not stored, empty when it was.
QString StoreAcsConnectionKeepingPassword(const TAcsConnection& c, const QString& securityString);

// The stored connection as the desk uses it: "http" (exactly) selects http, anything else https;
// a missing port is 80 (http) or 443, a missing T&A port 3000 or 3002. With no "acs-api-ip" the
// address comes from an older "acs-api-url", whose port, when it has one, is written to
// "acs-api-port" at once. When neither is stored, the site's defaults (the deployment's protocol,
// ip and port) stand in for the address, the protocol and the port the store lacks; `ip` stays
// empty without them. The password is decoded.
TAcsConnection ReadAcsConnection(TAPIRegistry& reg, const QString& securityString,
                                 const TAcsConnection* siteDefaults = nullptr);

// An older "acs-api-url" read as an address: an optional "http://" or "https://" (any letter
// case), the host, ":" and the port, then the path ("/api/"), which is dropped. `port` receives
// what followed the host's ":" (hasPort false when there was none).
QString MigrateAcsApiUrl(const QString& acsApiUrl, QString& port, bool& hasPort);
