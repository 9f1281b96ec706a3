// The per-user settings store's file: any text as the file, read through the store's entry points,
// then one write, which must leave a file the store reads back with the value written.

#include "platform/SettingsStore.h"

#include "platform/AppError.h"

#include "FuzzSupport.h"

#include <QDir>
#include <QFile>

#include <cstdlib>

namespace {

const QString kKey = QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\Acs_Duroraz");

QString SettingsFile() { return FuzzSupport::ScratchFolder() + QStringLiteral("/duroraz/settings.reg"); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("XDG_CONFIG_HOME", FuzzSupport::ScratchFolder().toUtf8());
    QDir().mkpath(FuzzSupport::ScratchFolder() + QStringLiteral("/duroraz"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile f(SettingsFile());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(FuzzSupport::Bytes(data, size));
    }
    QFile::setPermissions(SettingsFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    try {
        for (const QString& name : SettingsStore::ValueNames(kKey))
            (void)SettingsStore::Read(kKey, name);
        for (const QString& key : SettingsStore::SubKeys(QStringLiteral("SYSTEM")))
            (void)SettingsStore::ValueNames(QStringLiteral("SYSTEM\\") + key);
        (void)SettingsStore::OpenKey(kKey, false);
    } catch (const AppError&) {
        return 0; // an unreadable file is refused, never rewritten
    }
    // A file that reads is rewritten from what was read: that text must read back the same.
    const QStringList before = SettingsStore::ValueNames(kKey);
    const SettingValue written = SettingValue::String(QStringLiteral("fuzz \"value\"\\\n"));
    SettingsStore::Write(kKey, QStringLiteral("fuzzwritten"), written);
    const QStringList after = SettingsStore::ValueNames(kKey);
    if (SettingsStore::Read(kKey, QStringLiteral("fuzzwritten")) != written)
        std::abort();
    for (const QString& name : before)
        if (!after.contains(name, Qt::CaseInsensitive))
            std::abort();
    return 0;
}
