// The stored Biostar2 connection: one reader (defaults, migration of an older address) and the
// writer, shared by the configuration frame and duroraz-admin.

#include "TempConfig.h"

#include "config/AcsConnection.h"
#include "config/Crypt.h"
#include "platform/APIRegistry.h"
#include "platform/AppIdentity.h"

namespace {

// Sixteen different characters, the shortest length TCrypt accepts as a security string. Reading,
// storing and the direct decodes below must all use this same one, or the password would not read
// back.
const QString kSecurity = QStringLiteral("Kq7ZbR2mXw9TcV4n");

class AcsConnectionTest : public TempConfig {
protected:
    void SetUp() override
    {
        // The base SetUp runs first, then the identity is set: Get, Set and Read all go through
        // AppIdentity.RegistryFolder, which would otherwise hold whatever an earlier test left
        // there.
        TempConfig::SetUp();
        SetAppIdentity("Duroraz", "Duroraz - Biostar2", "V.2.2.1", ">> Duroraz Configuration >>", true);
    }
    static QString Get(const QString& name) { return TAPIRegistry::GetString(AppIdentity.RegistryFolder, name); }
    static void Set(const QString& name, const QString& value)
    {
        TAPIRegistry::SetString(AppIdentity.RegistryFolder, name, value);
    }
    // Opens the folder anew on each call, so a test sees what it has just stored. A null
    // siteDefaults means the deployment names no server of its own.
    static TAcsConnection Read(const TAcsConnection* siteDefaults = nullptr)
    {
        TAPIRegistry reg(AppIdentity.RegistryFolder, true);
        return ReadAcsConnection(reg, kSecurity, siteDefaults);
    }
};

} // namespace

TEST_F(AcsConnectionTest, MissingPortsTakeTheProtocolsDefaults)
{
    struct Case {
        QString protocol, port, taPort;
        QString wantProtocol, wantPort, wantTaPort;
    };
    // An empty stored text counts as missing. The protocol is settled first and then fills each
    // missing port on its own: https with 8443 and no second port gives 8443 and 3002. Every row
    // writes all three values, so nothing carries over from the row before.
    const std::vector<Case> cases = {
        {"", "", "", "https", "443", "3002"},
        {"https", "", "", "https", "443", "3002"},
        {"http", "", "", "http", "80", "3000"},
        {"HTTP", "", "", "https", "443", "3002"}, // only "http" exactly selects http
        {"http", "8080", "3100", "http", "8080", "3100"},
        {"https", "8443", "", "https", "8443", "3002"},
    };
    for (const Case& c : cases) {
        Set(Stored::AcsProtocol.Name(), c.protocol);
        Set(Stored::AcsPort.Name(), c.port);
        Set(Stored::AcsTaPort.Name(), c.taPort);
        const TAcsConnection got = Read();
        EXPECT_EQ(got.protocol, c.wantProtocol) << c.protocol.toStdString();
        EXPECT_EQ(got.IsHttps(), c.wantProtocol == "https");
        EXPECT_EQ(got.port, c.wantPort) << c.protocol.toStdString() << " " << c.port.toStdString();
        EXPECT_EQ(got.taPort, c.wantTaPort) << c.protocol.toStdString() << " " << c.taPort.toStdString();
    }
}

TEST_F(AcsConnectionTest, AnOlderAddressIsReadAsAUrl)
{
    struct Case {
        QString old, ip, port;
    };
    // The host keeps its letters and their case even where it contains "API" itself, as in
    // myAPIserver; the scheme and the path may be in capitals.
    const std::vector<Case> cases = {
        {"https://10.0.0.5:8443/api/", "10.0.0.5", "8443"},
        {"https://myAPIserver:8443/api/", "myAPIserver", "8443"},
        {"HTTP://api.example:80/API/", "api.example", "80"},
        {"https://acs.local/api/", "acs.local", "443"}, // no port: the default, nothing written
    };
    for (const Case& c : cases) {
        // Reading an older address can store its port, as checked below. Left in place, the 80
        // from the third row would still be there when the row without a port expects 443.
        TAPIRegistry::DelValue(AppIdentity.RegistryFolder, Stored::AcsPort.Name());
        Set(Stored::AcsUrl.Name(), c.old);
        const TAcsConnection got = Read();
        EXPECT_EQ(got.ip, c.ip) << c.old.toStdString();
        EXPECT_EQ(got.port, c.port) << c.old.toStdString();
        // A port named in the older address is written to AcsPort by the read, while the host is
        // not written to AcsIp. The 443 row stands for "no port in the address", so there the
        // value must still be absent.
        EXPECT_EQ(Get(Stored::AcsPort.Name()), c.port == "443" ? QString() : c.port) << c.old.toStdString();
        EXPECT_TRUE(Get(Stored::AcsIp.Name()).isEmpty());
    }

    // a stored address wins over the older one
    Set(Stored::AcsIp.Name(), "192.168.1.2");
    EXPECT_EQ(Read().ip, "192.168.1.2");
}

TEST_F(AcsConnectionTest, NothingStoredLeavesTheAddressEmpty)
{
    const TAcsConnection got = Read();
    EXPECT_TRUE(got.ip.isEmpty());
    EXPECT_TRUE(got.userId.isEmpty());
    // A password never stored reads as empty, not as the one-character text by which DecodePWDEx
    // reports a failure.
    EXPECT_TRUE(got.password.isEmpty());
}

// The deployment's Biostar2 server is where a user who stored no address starts; any address the
// store holds (also an older one) wins, and so do a stored protocol and port.
TEST_F(AcsConnectionTest, TheSiteServerStandsInOnlyForAMissingAddress)
{
    // taPort is left unset on purpose: it must then come from the site's protocol, so http gives
    // 3000.
    TAcsConnection site;
    site.protocol = QStringLiteral("http");
    site.ip = QStringLiteral("10.0.0.5");
    site.port = QStringLiteral("8080");

    TAcsConnection c = Read(&site);
    EXPECT_EQ(c.protocol, QStringLiteral("http"));
    EXPECT_EQ(c.ip, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(c.port, QStringLiteral("8080"));
    EXPECT_EQ(c.taPort, QStringLiteral("3000"));
    EXPECT_TRUE(Get(Stored::AcsIp.Name()).isEmpty()); // nothing is written by reading

    // Protocol and port are now the user's while the address is still the site's, which shows that
    // the values are chosen one by one and not as a block.
    Set(Stored::AcsProtocol.Name(), QStringLiteral("https"));
    Set(Stored::AcsPort.Name(), QStringLiteral("9443"));
    c = Read(&site);
    EXPECT_EQ(c.protocol, QStringLiteral("https"));
    EXPECT_EQ(c.ip, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(c.port, QStringLiteral("9443"));

    // The port inside the older address, 7443, beats both the separately stored 9443 and the
    // site's 8080.
    Set(Stored::AcsUrl.Name(), QStringLiteral("https://old.example:7443/api/"));
    c = Read(&site);
    EXPECT_EQ(c.ip, QStringLiteral("old.example"));
    EXPECT_EQ(c.port, QStringLiteral("7443"));

    Set(Stored::AcsIp.Name(), QStringLiteral("192.168.1.9"));
    Set(Stored::AcsPort.Name(), QStringLiteral("443"));
    c = Read(&site);
    EXPECT_EQ(c.ip, QStringLiteral("192.168.1.9"));
    EXPECT_EQ(c.port, QStringLiteral("443"));
}

TEST_F(AcsConnectionTest, StoredAndReadBack)
{
    // The fields go in the order protocol, address, port, second port, user and password. Besides
    // the separate values the writer builds two addresses: the port goes into the /api/ one and
    // taPort into the /tna/ one.
    StoreAcsConnection({"http", "10.1.1.1", "8080", "3000", "admin", "s3cret"}, kSecurity);
    EXPECT_EQ(Get(Stored::AcsUrl.Name()), "http://10.1.1.1:8080/api/");
    EXPECT_EQ(Get(Stored::AcsTaUrl.Name()), "http://10.1.1.1:3000/tna/");
    const TAcsConnection got = Read();
    EXPECT_EQ(got.ip, "10.1.1.1");
    EXPECT_EQ(got.userId, "admin");
    EXPECT_EQ(got.password, "s3cret");
}

TEST_F(AcsConnectionTest, APasswordTheStoreCannotEncodeKeepsTheStoredOne)
{
    StoreAcsConnection({"http", "10.1.1.1", "8080", "3000", "admin", "old"}, kSecurity);
    // This is the encoded text, and encoding the same password twice gives different texts.
    // Finding it unchanged later therefore proves that it was left alone, not decoded and encoded
    // again.
    const QString before = Get(Stored::AcsPassword.Name());
    // The euro sign has code 8364; a security string of 16 characters can encode codes up to 16 *
    // 16 - 1 = 255.
    const TAcsConnection typed{"https", "10.1.1.2", "443", "3002", "admin2", QStringLiteral("pa\u20ACss")};

    // the plain writer refuses and writes nothing
    EXPECT_ANY_THROW(StoreAcsConnection(typed, kSecurity));
    // The address is still the old one, so the refusal comes before the other values are written,
    // not halfway through them.
    EXPECT_EQ(Get(Stored::AcsIp.Name()), "10.1.1.1");

    // This writer stores everything but the password and returns the reason as text. An empty
    // result, as in the last call of this test, means the password was stored too.
    const QString why = StoreAcsConnectionKeepingPassword(typed, kSecurity);
    EXPECT_TRUE(why.contains("cannot be stored")) << why.toStdString();
    EXPECT_EQ(Get(Stored::AcsPassword.Name()), before);
    EXPECT_EQ(Get(Stored::AcsIp.Name()), "10.1.1.2");
    EXPECT_EQ(Get(Stored::AcsUserId.Name()), "admin2");
    EXPECT_EQ(TCrypt::DecodePWDEx(Get(Stored::AcsPassword.Name()), kSecurity), "old");

    EXPECT_TRUE(StoreAcsConnectionKeepingPassword({"http", "h", "1", "2", "u", "new"}, kSecurity).isEmpty());
    EXPECT_EQ(TCrypt::DecodePWDEx(Get(Stored::AcsPassword.Name()), kSecurity), "new");
}
