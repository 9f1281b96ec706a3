// duroraz-admin connection: the stored Biostar2 connection of the desk, written as a successful
// login in the desk writes it, with the password encoded by the deployment's security string.

#include "admin/AdminCommands.h"

#include "config/AcsConnection.h"
#include "config/Crypt.h"
#include "config/DeploymentSettings.h"
#include "platform/APIRegistry.h"
#include "platform/AppError.h"
#include "platform/AppIdentity.h"

#include <QFile>
#include <QHash>

namespace {

// Writes or shows the desk's stored connection. For "set", the options are collected in a table,
// checked one after another, the password is read from its file and tried against the security
// string, and only then is anything stored, so a refused command leaves the old connection in
// place. For "show", the stored values are printed by name, with the password reduced to whether
// there is one. Usage errors return 2; a failure to read or encode the password raises an error.
void ConnectionUsage(QTextStream& s)
{
    s << "usage: duroraz-admin connection set --protocol http|https --ip ADDRESS --port N [--ta-port N]\n"
         "                                   --user LOGIN_ID --password-file FILE\n"
         "       duroraz-admin connection show\n"
         "  The password is read from the first line of FILE (\"-\" reads standard input) and stored\n"
         "  encoded with the deployment's security string.\n";
}

QString ReadSecret(const QString& path)
{
    QFile f;
    bool opened = false;
    if (path == QLatin1String("-"))
        opened = f.open(stdin, QIODevice::ReadOnly);
    else {
        f.setFileName(path);
        opened = f.open(QIODevice::ReadOnly);
    }
    if (!opened)
        RaiseError(QStringLiteral("cannot read the password file ") + path);
    // Only the first line counts; an empty file gives an empty password.
    QByteArray line = f.readLine();
    // Removes Unix and Windows line ends, so "abc" followed by CR and LF gives "abc". Blanks are
    // kept, as they may belong to the password.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

bool ValidPort(const QString& s)
{
    bool ok = false;
    const int n = s.toInt(&ok);
    // Comparing with the number written back refuses spellings that toInt accepts, such as "+80"
    // or "080", so the stored text has a single form.
    return ok && n > 0 && n < 65536 && s == QString::number(n);
}

int ConnectionSet(const QStringList& args, AdminIo io)
{
    QHash<QString, QString> opt;
    static const QStringList known = {QStringLiteral("--protocol"), QStringLiteral("--ip"),
                                      QStringLiteral("--port"),     QStringLiteral("--ta-port"),
                                      QStringLiteral("--user"),     QStringLiteral("--password-file")};
    // Arguments are taken in pairs. An option given twice keeps its last value, because insert
    // replaces the earlier one.
    for (int i = 0; i < args.size(); i += 2) { // option, value
        // Also catches a known option at the end without its value; the message then names that
        // option.
        if (!known.contains(args[i]) || i + 1 >= args.size()) {
            io.err << "connection set: unexpected argument " << args[i] << '\n';
            ConnectionUsage(io.err);
            return 2;
        }
        opt.insert(args[i], args[i + 1]);
    }
    for (const char* required : {"--protocol", "--ip", "--port", "--user", "--password-file"}) {
        if (!opt.contains(QLatin1String(required))) {
            io.err << "connection set: " << required << " is required\n";
            return 2;
        }
    }
    const QString protocol = opt.value(QStringLiteral("--protocol"));
    if (protocol != QLatin1String("http") && protocol != QLatin1String("https")) {
        io.err << "connection set: --protocol must be http or https\n";
        return 2;
    }
    const QString port = opt.value(QStringLiteral("--port"));
    // Without --ta-port the default follows the protocol, 3000 for http and 3002 for https, so the
    // protocol has to be checked before this.
    const QString taPort = opt.value(QStringLiteral("--ta-port"),
                                     protocol == QLatin1String("http") ? QStringLiteral("3000") : QStringLiteral("3002"));
    if (!ValidPort(port) || !ValidPort(taPort)) {
        io.err << "connection set: a port must be a number from 1 to 65535\n";
        return 2;
    }
    const QString ip = opt.value(QStringLiteral("--ip"));
    // A slash or colon means a whole URL, an address with its port or an IPv6 address. Protocol
    // and port have their own options and are joined to the address later.
    if (ip.isEmpty() || ip.contains(QLatin1Char('/')) || ip.contains(QLatin1Char(':'))) {
        io.err << "connection set: --ip must be a host name or IPv4 address\n";
        return 2;
    }
    const QString password = ReadSecret(opt.value(QStringLiteral("--password-file")));
    const DeploymentSettings deployment = DeploymentSettings::Load();
    // A trial run: the encoded text is only tested, while StoreAcsConnection below receives the
    // plain password and the security string.
    const QString encoded = TCrypt::EncodePWDEx(password, deployment.pwdSecurityString, 0, 5);
    // An empty result is a failure only for a password that is not empty.
    if (encoded.isEmpty() && !password.isEmpty())
        RaiseError(QStringLiteral("the deployment's security string cannot encode passwords (") + deployment.sourceFile +
                   QStringLiteral(", [security] pwd-security-string)"));

    // The values are matched by position, so protocol, address, port, T&A port, user and password
    // must keep this order.
    StoreAcsConnection({protocol, ip, port, taPort, opt.value(QStringLiteral("--user")), password},
                       deployment.pwdSecurityString);
    io.out << "stored connection " << protocol << "://" << ip << ':' << port << "/api/ for user "
           << opt.value(QStringLiteral("--user")) << '\n';
    return 0;
}

int ConnectionShow(AdminIo io)
{
    TAPIRegistry reg(AppIdentity.RegistryFolder, true);
    for (const QString& name :
         {Stored::AcsProtocol.Name(), Stored::AcsIp.Name(), Stored::AcsPort.Name(), Stored::AcsUrl.Name(),
          Stored::AcsTaPort.Name(), Stored::AcsTaUrl.Name(), Stored::AcsUserId.Name()})
        io.out << name << '=' << reg.ReadString(name) << '\n';
    // The password is never shown, only whether one is stored.
    io.out << Stored::AcsPassword.Name() << '='
           << (reg.ReadString(Stored::AcsPassword.Name()).isEmpty() ? "(none)" : "(stored)") << '\n';
    return 0;
}

} // namespace

int AdminConnection(const QStringList& args, AdminIo io)
{
    // Must come before ConnectionShow, which reads the settings folder from AppIdentity.
    EnsureDeskIdentity();
    if (args.isEmpty()) {
        ConnectionUsage(io.err);
        return 2;
    }
    if (args.first() == QLatin1String("set"))
        return ConnectionSet(args.mid(1), io);
    // Extra arguments after "show" are not ignored; they lead to the usage text below.
    if (args.first() == QLatin1String("show") && args.size() == 1)
        return ConnectionShow(io);
    ConnectionUsage(io.err);
    return 2;
}
