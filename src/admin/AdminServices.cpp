// variable get|set and update-check: the application service as the desk reaches it, with the
// deployment settings, the stored client identifier and the application's name.

#include "admin/AdminCommands.h"

#include "config/DeploymentSettings.h"
#include "platform/AppError.h"
#include "platform/AppIdentity.h"
#include "platform/Comuns.h"
#include "platform/JsonUtil.h"
#include "platform/StoredValues.h"
#include "services/NewVersionRules.h"
#include "services/apiDravonKeepAlive.h"

#include <memory>

namespace {

// Builds the client for the application service and uses it for one request per command: reading a
// variable, writing one, or asking for the latest version. The desk identity is set up here, so
// AppService has to be called before AppIdentity is read. Service errors are not caught in these
// commands; they travel up to AdminMain, which prints them and returns 1.
std::unique_ptr<TDM_apiDravonKeepAlive> AppService()
{
    EnsureDeskIdentity();
    const DeploymentSettings settings = DeploymentSettings::Load();
    return std::make_unique<TDM_apiDravonKeepAlive>(settings.appService, settings.httpOptions(settings.appService.caFile));
}

int Usage(AdminIo io, const char* text)
{
    io.err << "usage: duroraz-admin " << text << '\n';
    return 2;
}

} // namespace

int AdminVariable(const QStringList& args, AdminIo io)
{
    const QString verb = args.value(0);
    if (verb == QLatin1String("get") && args.size() == 2) {
        auto api = AppService();
        QString value;
        const QString reply = api->VariableRead(TDM_Comuns::ReadClientId(), AppIdentity.AppName, args.at(1), value);
        // A variable holds a text (the desk reads numbers too); any other "valor" would print as
        // JSON and pass for the value.
        const Json valor = JsonUtil::Parse(reply).value("valor", Json());
        if (!valor.is_string() && !valor.is_number()) {
            io.err << "The application service's \"valor\" of \"" << args.at(1)
                   << "\" is not a text or a number: " << JsonUtil::Compact(valor) << '\n';
            return 1;
        }
        io.out << value << '\n';
        return 0;
    }
    if (verb == QLatin1String("set") && args.size() == 3) {
        auto api = AppService();
        api->VariableWrite(TDM_Comuns::ReadClientId(), AppIdentity.AppName, args.at(1), args.at(2));
        io.out << args.at(1) << " = " << args.at(2) << '\n';
        return 0;
    }
    return Usage(io, "variable get NAME | variable set NAME VALUE");
}

int AdminUpdateCheck(const QStringList& args, AdminIo io)
{
    if (!args.isEmpty())
        return Usage(io, "update-check");
    auto api = AppService();
    QString latest, description;
    if (!api->UltimaVersio(AppIdentity.AppName, latest, description)) {
        io.err << "the application service did not confirm the latest-version query\n";
        return 1;
    }
    if (latest.isEmpty()) {
        // As the desk does: the program's own version until a label is stored.
        latest = AppIdentity.AppVersion;
        io.out << "latest version: " << latest << " (no \"" << Stored::Version.Name() << "\" is stored in "
               << Stored::Version.FolderName() << ": the program's own)\n";
    } else {
        io.out << "latest version: " << latest << '\n';
    }
    NewVersionRules::UpdateDecision d;
    try {
        d = NewVersionRules::DecideUpdate(AppIdentity.AppVersion, latest, false);
    } catch (...) {
        RethrowWithPrefix(QStringLiteral("The latest version \"") + latest + QStringLiteral("\" (the \"") +
                          Stored::Version.Name() + QStringLiteral("\" value of ") + Stored::Version.FolderName() +
                          QStringLiteral(") is not of the form V.a.b.c: "));
    }
    io.out << "program version: " << AppIdentity.AppVersion << " = " << d.programNumber << '\n';
    io.out << "latest version number: " << d.latestNumber << '\n';
    io.out << "automatic check offers the dialog: " << (d.offer ? "yes" : "no") << '\n';
    return 0;
}
