#pragma once
// The process-wide identity of the application: names, version, captions and flags, and the
// names derived from them. Filled once by SetAppIdentity at the start of the main window's
// creation, before any other module reads it.

#include <QString>

enum class TRegistryRoot {
    CurrentUser, // the current user's hive (HKEY_CURRENT_USER), the only root this system uses
};

struct TAppIdentity {
    QString AppName;          // "Duroraz"
    QString AppTitle;         // "Duroraz - Biostar2"
    QString AppVersion;       // "V.2.2.1"
    QString AppConfigCaption; // ">> Duroraz Configuration >>"
    QString RegistryFolder;   // "Acs_" + AppName
    TRegistryRoot RegistryRoot = TRegistryRoot::CurrentUser;
    QString SharedFolder;       // the maker's folder shared by its applications: holds the client identifier
    QString ClientIdValueName;  // the value of SharedFolder that holds the client identifier
    QString ServiceName;        // "Acs_" + AppName + "_Service"
    QString ServiceDisplayName; // "DRAVON-ACS - " + AppTitle
    bool UpdateCheckEnabled = false;
    bool ServicePanelEnabled = false;
};

// Read-only view of the identity; empty names until SetAppIdentity has run.
extern const TAppIdentity& AppIdentity;

void SetAppIdentity(const QString& name, const QString& title, const QString& version, const QString& configCaption,
                    bool updateCheck);

// This application's own identity, the one the desk and duroraz-admin use: the name and the
// version ("V." + the project's version) come from the build (platform/AppVersion.h).
void SetDeskIdentity();
QString DeskAppName();
QString DeskAppVersion(); // "V.2.2.1"
// SetDeskIdentity unless an identity is set already (duroraz-admin's commands, each on its own).
void EnsureDeskIdentity();
