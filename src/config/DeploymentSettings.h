#pragma once
// What a deployment fixes and the receptionist never edits: the remote services' addresses and
// credentials, the stored-password security string, CA files and HTTP time-outs.

#include "config/AcsConnection.h"
#include "platform/HttpTransport.h"
#include "platform/RestServiceCore.h"

#include <QString>
#include <QStringList>

struct DeploymentSettings {
    RemoteServiceSettings visitService;
    RemoteServiceSettings appService;
    QString acsCaFile; // for an access-control server reached over HTTPS
    // The site's Biostar2 server ([acs] url): protocol, ip and port for a user whose settings
    // store holds no address of their own. ip empty when the file gives none.
    TAcsConnection acsDefaults;
    QString pwdSecurityString; // encodes the stored access-control password
    long connectTimeoutMs = 10000;
    long totalTimeoutMs = 60000;
    QString sourceFile;    // the file the values came from, for messages
    QStringList filesRead; // every file read, the weightiest first

    // Transport options for one remote party.
    HttpOptions httpOptions(const QString& caFile) const { return HttpOptions{caFile, connectTimeoutMs, totalTimeoutMs}; }

    // Reads the machine-wide files and the per-user file over them, key by key. A missing required
    // value fails with a message naming the files read (or looked for) and the value. A missing
    // security string is generated and kept in the per-user file.
    static DeploymentSettings Load();

    // The per-user file and the machine-wide ones of this platform: on Windows one under
    // %PROGRAMDATA%; elsewhere one in each folder of $XDG_CONFIG_DIRS, the first weighing most.
    static QString UserFile();
    static QStringList SystemFiles();

private:
    static DeploymentSettings LoadFiles();
};
