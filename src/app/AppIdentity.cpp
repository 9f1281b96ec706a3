/*
 * Holds the program's one identity record, which other code reads through a const reference and
 * SetAppIdentity replaces as a whole.
 */
#include "app/AppIdentity.h"

namespace {
TAppIdentity g_identity;
} // namespace

// Bound to g_identity itself, so a later SetAppIdentity shows through it; before that call the
// fields hold their defaults.
const TAppIdentity& AppIdentity = g_identity;

void SetAppIdentity(const QString& name, const QString& title, const QString& version, const QString& configCaption,
                    bool updateCheck)
{
    TAppIdentity id;
    id.AppName = name;
    id.AppTitle = title;
    id.AppVersion = version;
    id.AppConfigCaption = configCaption;
    // The name "Desk" gives the folder Acs_Desk and, below, the service Acs_Desk_Service.
    id.RegistryFolder = QStringLiteral("Acs_") + name;
    id.RegistryRoot = TRegistryRoot::CurrentUser;
    id.SharedFolder = SharedFolderName();
    id.ClientIdValueName = ClientIdValue();
    id.ServiceName = QStringLiteral("Acs_") + name + QStringLiteral("_Service");
    id.ServiceDisplayName = QStringLiteral("DRAVON-ACS - ") + title;
    id.UpdateCheckEnabled = updateCheck;
    id.ServicePanelEnabled = false; // fixed for this application: the service panel stays hidden
    g_identity = id;
}
