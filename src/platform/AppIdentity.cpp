#include "platform/AppIdentity.h"

#include "platform/AppVersion.h"
#include "platform/StoredValues.h"

#include <QCoreApplication>

namespace {
TAppIdentity g_identity;
} // namespace

const TAppIdentity& AppIdentity = g_identity;

void SetAppIdentity(const QString& name, const QString& title, const QString& version, const QString& configCaption,
                    bool updateCheck)
{
    TAppIdentity id;
    id.AppName = name;
    id.AppTitle = title;
    id.AppVersion = version;
    id.AppConfigCaption = configCaption;
    id.RegistryFolder = QStringLiteral("Acs_") + name;
    id.RegistryRoot = TRegistryRoot::CurrentUser;
    id.SharedFolder = Stored::ClientId.FolderName();
    id.ClientIdValueName = Stored::ClientId.Name();
    id.ServiceName = QStringLiteral("Acs_") + name + QStringLiteral("_Service");
    id.ServiceDisplayName = QStringLiteral("DRAVON-ACS - ") + title;
    id.UpdateCheckEnabled = updateCheck;
    id.ServicePanelEnabled = false; // fixed for this application: the service panel stays hidden
    g_identity = id;
}

QString DeskAppName() { return QStringLiteral(DURORAZ_APP_NAME); }

QString DeskAppVersion() { return QStringLiteral("V." DURORAZ_APP_VERSION); }

void SetDeskIdentity()
{
    const QString name = DeskAppName();
    SetAppIdentity(name, name + QStringLiteral(" - Biostar2"), DeskAppVersion(),
                   QCoreApplication::translate("AppIdentity", ">> %1 Configuration >>").arg(name), true);
}

void EnsureDeskIdentity()
{
    // An empty name marks an identity not yet set; one set earlier is kept.
    if (AppIdentity.AppName.isEmpty())
        SetDeskIdentity();
}
