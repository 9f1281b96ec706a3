#pragma once
// What a deployment fixes and the receptionist never edits: the remote services' addresses and
// credentials, the stored-password security string, CA files and HTTP time-outs.

#include "platform/HttpTransport.h"
#include "platform/RestServiceCore.h"

#include <QString>

struct DeploymentSettings {
    RemoteServiceSettings visitService;
    RemoteServiceSettings appService;
    QString acsCaFile;         // for an access-control server reached over HTTPS
    QString pwdSecurityString; // encodes the stored access-control password
    long connectTimeoutMs = 10000;
    long totalTimeoutMs = 60000;
    QString sourceFile; // the file the values came from, for messages

    // Transport options for one remote party.
    HttpOptions httpOptions(const QString& caFile) const { return HttpOptions{caFile, connectTimeoutMs, totalTimeoutMs}; }

    // Reads the machine-wide file and the per-user file over it. A missing required value fails
    // with a message naming the file and the value. A missing security string is generated and
    // kept in the per-user file.
    static DeploymentSettings Load();

    // The per-user and machine-wide file locations of this platform.
    static QString UserFile();
    static QString SystemFile();

private:
    static DeploymentSettings LoadFiles();
};
