#include "config/AcsConnection.h"

#include "app/AppIdentity.h"
#include "config/APIRegistry.h"
#include "config/Crypt.h"

void StoreAcsConnection(const TAcsConnection& c, const QString& securityString)
{
    const QString encoded = TCrypt::EncodePWDEx(c.password, securityString, 0, 5);
    const QString base = c.protocol + QStringLiteral("://") + c.ip + QLatin1Char(':');
    TAPIRegistry reg(AppIdentity.RegistryFolder, true);
    reg.WriteString(QStringLiteral("acs-api-protocol"), c.protocol);
    reg.WriteString(QStringLiteral("acs-api-ip"), c.ip);
    reg.WriteString(QStringLiteral("acs-api-port"), c.port);
    reg.WriteString(QStringLiteral("acs-api-url"), base + c.port + QStringLiteral("/api/"));
    reg.WriteString(QStringLiteral("acs-api-ta-port"), c.taPort);
    reg.WriteString(QStringLiteral("acs-api-ta-url"), base + c.taPort + QStringLiteral("/tna/"));
    reg.WriteString(QStringLiteral("acs-userid"), c.userId);
    reg.WriteString(QStringLiteral("acs-password"), encoded);
    reg.CloseKey();
}
