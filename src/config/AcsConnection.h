#pragma once
// The stored Biostar2 connection: the values a successful login writes, in their order, with the
// password encoded under the deployment's security string. The configuration frame and
// duroraz-admin write it through here, so both store exactly the same thing.

#include <QString>

struct TAcsConnection {
    QString protocol;  // "http" or "https"
    QString ip;
    QString port;
    QString taPort;
    QString userId;
    QString password;  // plain; encoded when stored
};

// Writes "acs-api-protocol", "acs-api-ip", "acs-api-port", "acs-api-url", "acs-api-ta-port",
// "acs-api-ta-url", "acs-userid" and "acs-password" into the application's folder.
void StoreAcsConnection(const TAcsConnection& c, const QString& securityString);
