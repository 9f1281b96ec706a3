#include "config/AcsConnection.h"

#include "config/Crypt.h"
#include "platform/APIRegistry.h"
#include "platform/AppError.h"
#include "platform/AppIdentity.h"

namespace {

void WriteConnection(const TAcsConnection& c, const QString* encodedPassword)
{
    const QString base = c.protocol + QStringLiteral("://") + c.ip + QLatin1Char(':');
    TAPIRegistry reg(AppIdentity.RegistryFolder, true);
    reg.WriteString(AcsStored::Protocol, c.protocol);
    reg.WriteString(AcsStored::Ip, c.ip);
    reg.WriteString(AcsStored::Port, c.port);
    reg.WriteString(AcsStored::Url, base + c.port + QStringLiteral("/api/"));
    reg.WriteString(AcsStored::TaPort, c.taPort);
    reg.WriteString(AcsStored::TaUrl, base + c.taPort + QStringLiteral("/tna/"));
    reg.WriteString(AcsStored::UserId, c.userId);
    if (encodedPassword)
        reg.WriteString(AcsStored::Password, *encodedPassword);
    reg.CloseKey();
}

} // namespace

void StoreAcsConnection(const TAcsConnection& c, const QString& securityString)
{
    const QString encoded = TCrypt::EncodePWDEx(c.password, securityString, 0, 5);
    WriteConnection(c, &encoded);
}

QString StoreAcsConnectionKeepingPassword(const TAcsConnection& c, const QString& securityString)
{
    QString encoded;
    QString why;
    try {
        encoded = TCrypt::EncodePWDEx(c.password, securityString, 0, 5);
    } catch (...) {
        why = CurrentErrorText();
    }
    WriteConnection(c, why.isEmpty() ? &encoded : nullptr);
    return why;
}

TAcsConnection ReadAcsConnection(TAPIRegistry& reg, const QString& securityString, const TAcsConnection* siteDefaults)
{
    TAcsConnection c;
    QString protocol = reg.ReadString(AcsStored::Protocol);
    QString sitePort;
    c.ip = reg.ReadString(AcsStored::Ip);
    if (c.ip.isEmpty() && reg.ReadString(AcsStored::Url).isEmpty() && siteDefaults && !siteDefaults->ip.isEmpty()) {
        // A user who never logged in starts from the site's server; what the store has wins.
        c.ip = siteDefaults->ip;
        if (protocol.isEmpty())
            protocol = siteDefaults->protocol;
        sitePort = siteDefaults->port;
    }
    const bool http = protocol == QLatin1String("http");
    c.protocol = http ? QStringLiteral("http") : QStringLiteral("https");

    if (c.ip.isEmpty()) {
        const QString old = reg.ReadString(AcsStored::Url);
        if (!old.isEmpty()) {
            QString migratedPort;
            bool hasPort = false;
            c.ip = MigrateAcsApiUrl(old, migratedPort, hasPort);
            if (hasPort)
                reg.WriteString(AcsStored::Port, migratedPort);
        }
    }
    c.port = reg.ReadString(AcsStored::Port);
    if (c.port.isEmpty())
        c.port = sitePort;
    if (c.port.isEmpty())
        c.port = http ? QStringLiteral("80") : QStringLiteral("443");
    c.taPort = reg.ReadString(AcsStored::TaPort);
    if (c.taPort.isEmpty())
        c.taPort = http ? QStringLiteral("3000") : QStringLiteral("3002");
    c.userId = reg.ReadString(AcsStored::UserId);
    const QString stored = reg.ReadString(AcsStored::Password);
    if (!stored.isEmpty())
        c.password = TCrypt::DecodePWDEx(stored, securityString);
    return c;
}

QString MigrateAcsApiUrl(const QString& acsApiUrl, QString& port, bool& hasPort)
{
    QString rest = acsApiUrl;
    for (const QString& scheme : {QStringLiteral("https:"), QStringLiteral("http:")}) {
        if (rest.startsWith(scheme, Qt::CaseInsensitive)) {
            rest = rest.mid(scheme.size());
            break;
        }
    }
    while (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    // The host and port end at the path; the path ("/api/") is what the stored value had to add.
    const QString hostPort = rest.left(rest.indexOf(QLatin1Char('/')));
    const qsizetype colon = hostPort.indexOf(QLatin1Char(':'));
    hasPort = colon >= 0;
    if (!hasPort) {
        port.clear();
        return hostPort;
    }
    port = hostPort.mid(colon + 1);
    return hostPort.left(colon);
}
