/*
 * Stores the server connection as separate values plus two ready-made URLs, and reads it back with
 * fallbacks for what is missing. Both store functions encode the password first and then share one
 * writer. The reader settles the address and protocol before the ports, because the default ports
 * depend on the protocol and an older URL may supply the port.
 */
#include "config/AcsConnection.h"

#include "config/Crypt.h"
#include "platform/APIRegistry.h"
#include "platform/AppError.h"
#include "platform/AppIdentity.h"

namespace {

// A null encodedPassword leaves the stored password untouched; everything else is overwritten. The
// URLs are built from the same fields: ip "srv", port 443 and taPort 3002 end in "srv:443/api/"
// and "srv:3002/tna/".
void WriteConnection(const TAcsConnection& c, const QString* encodedPassword)
{
    const QString base = c.protocol + QStringLiteral("://") + c.ip + QLatin1Char(':');
    TAPIRegistry reg(AppIdentity.RegistryFolder, true);
    reg.WriteString(Stored::AcsProtocol.Name(), c.protocol);
    reg.WriteString(Stored::AcsIp.Name(), c.ip);
    reg.WriteString(Stored::AcsPort.Name(), c.port);
    reg.WriteString(Stored::AcsUrl.Name(), base + c.port + QStringLiteral("/api/"));
    reg.WriteString(Stored::AcsTaPort.Name(), c.taPort);
    reg.WriteString(Stored::AcsTaUrl.Name(), base + c.taPort + QStringLiteral("/tna/"));
    reg.WriteString(Stored::AcsUserId.Name(), c.userId);
    if (encodedPassword)
        reg.WriteString(Stored::AcsPassword.Name(), *encodedPassword);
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
    // An empty reason means the encoding succeeded; otherwise the null pointer makes the writer
    // skip the password.
    WriteConnection(c, why.isEmpty() ? &encoded : nullptr);
    return why;
}

TAcsConnection ReadAcsConnection(TAPIRegistry& reg, const QString& securityString, const TAcsConnection* siteDefaults)
{
    TAcsConnection c;
    QString protocol = reg.ReadString(Stored::AcsProtocol.Name());
    QString sitePort;
    c.ip = reg.ReadString(Stored::AcsIp.Name());
    if (c.ip.isEmpty() && reg.ReadString(Stored::AcsUrl.Name()).isEmpty() && siteDefaults && !siteDefaults->ip.isEmpty()) {
        // A user who never logged in starts from the site's server; what the store has wins.
        c.ip = siteDefaults->ip;
        if (protocol.isEmpty())
            protocol = siteDefaults->protocol;
        // Held back rather than put in c.port, because a stored port must win over the site's.
        sitePort = siteDefaults->port;
    }
    // The comparison is case-sensitive: a stored "HTTP" counts as https and so gets 443 and 3002
    // as default ports.
    const bool http = protocol == QLatin1String("http");
    c.protocol = http ? QStringLiteral("http") : QStringLiteral("https");

    if (c.ip.isEmpty()) {
        const QString old = reg.ReadString(Stored::AcsUrl.Name());
        if (!old.isEmpty()) {
            QString migratedPort;
            bool hasPort = false;
            c.ip = MigrateAcsApiUrl(old, migratedPort, hasPort);
            // Must come before the port is read below, which picks this value up. The host is not
            // written back, so the old URL is parsed again at each read until an ip is stored.
            if (hasPort)
                reg.WriteString(Stored::AcsPort.Name(), migratedPort);
        }
    }
    c.port = reg.ReadString(Stored::AcsPort.Name());
    if (c.port.isEmpty())
        c.port = sitePort;
    if (c.port.isEmpty())
        c.port = http ? QStringLiteral("80") : QStringLiteral("443");
    c.taPort = reg.ReadString(Stored::AcsTaPort.Name());
    if (c.taPort.isEmpty())
        c.taPort = http ? QStringLiteral("3000") : QStringLiteral("3002");
    c.userId = reg.ReadString(Stored::AcsUserId.Name());
    const QString stored = reg.ReadString(Stored::AcsPassword.Name());
    if (!stored.isEmpty())
        c.password = TCrypt::DecodePWDEx(stored, securityString);
    return c;
}

QString MigrateAcsApiUrl(const QString& acsApiUrl, QString& port, bool& hasPort)
{
    QString rest = acsApiUrl;
    // The colon is part of each prefix, so "http:" cannot match the start of an "https:" address.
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
    // For "srv:8080/api/" hostPort is "srv:8080", giving host "srv" and port "8080". Without a
    // slash indexOf returns -1, and left(-1) keeps the whole text.
    const qsizetype colon = hostPort.indexOf(QLatin1Char(':'));
    hasPort = colon >= 0;
    if (!hasPort) {
        port.clear();
        return hostPort;
    }
    port = hostPort.mid(colon + 1);
    return hostPort.left(colon);
}
