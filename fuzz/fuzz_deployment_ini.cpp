// The deployment settings: any text as the per-user INI file (over an empty machine-wide folder),
// read by DeploymentSettings::Load, which may also add a generated security string to it.

#include "config/DeploymentSettings.h"

#include "platform/AppError.h"

#include "FuzzSupport.h"

#include <QDir>
#include <QFile>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const QString root = FuzzSupport::ScratchFolder();
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/user")).toUtf8());
    qputenv("XDG_CONFIG_DIRS", (root + QStringLiteral("/system")).toUtf8());
    QDir().mkpath(root + QStringLiteral("/user/duroraz"));
    QDir().mkpath(root + QStringLiteral("/system/duroraz"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString file = DeploymentSettings::UserFile();
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(FuzzSupport::Bytes(data, size));
    }
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    try {
        const DeploymentSettings d = DeploymentSettings::Load();
        // Once a security string is in place, a second read gives the same settings.
        const DeploymentSettings again = DeploymentSettings::Load();
        if (again.pwdSecurityString != d.pwdSecurityString || again.visitService.password != d.visitService.password)
            std::abort();
    } catch (const AppError&) {
    }
    return 0;
}
