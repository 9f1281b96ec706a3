/*
 * Binds an object to one folder below a fixed path and passes its reads and writes to
 * SettingsStore, adding a check of each value's kind where a typed read needs it. The constructor
 * opens the folder and sets m_open, which the operations on values test first and CloseKey clears.
 * The static operations build a short-lived object for one value and differ mainly in what they
 * make of a failed read.
 */
#include "platform/APIRegistry.h"

#include "platform/AppError.h"

namespace {

// Has no leading backslash, as keyPath passes it to the store in this form; FolderPath adds one
// for messages.
const QString kServicesPath = QStringLiteral("SYSTEM\\CurrentControlSet\\Services");

QString InvalidType(const QString& name) { return QStringLiteral("Invalid data type for '%1'").arg(name); }

} // namespace

TAPIRegistry::TAPIRegistry(const QString& carpeta, bool CanCreate) : m_folder(carpeta)
{
    if (!SettingsStore::OpenKey(keyPath(), CanCreate))
        RaiseError(QStringLiteral("Error opening ") + FolderPath(carpeta));
    // Set last, so it is true only after OpenKey has succeeded.
    m_open = true;
}

QString TAPIRegistry::FolderPath(const QString& carpeta)
{
    return QStringLiteral("\\") + kServicesPath + QStringLiteral("\\") + carpeta;
}

QString TAPIRegistry::FolderPlace(const QString& carpeta)
{
#ifdef Q_OS_WIN
    return SettingsStore::Location() + FolderPath(carpeta);
#else
    return SettingsStore::Location() + QStringLiteral(" (folder ") + carpeta + QLatin1Char(')');
#endif
}

QString TAPIRegistry::keyPath() const { return kServicesPath + QStringLiteral("\\") + m_folder; }

void TAPIRegistry::requireOpen() const
{
    if (!m_open)
        RaiseError(QStringLiteral("The folder %1 is not open").arg(CurrentPath()));
}

// An empty optional means the value is missing, which differs from a stored empty string. The
// typed reads build on this and so inherit its check that the folder is open.
std::optional<SettingValue> TAPIRegistry::ReadValue(const QString& name) const
{
    requireOpen();
    return SettingsStore::Read(keyPath(), name);
}

bool TAPIRegistry::ValueExists(const QString& name) const { return ReadValue(name).has_value(); }

QStringList TAPIRegistry::GetValueNames() const
{
    requireOpen();
    return SettingsStore::ValueNames(keyPath());
}

std::vector<SettingsStore::NamedValue> TAPIRegistry::ReadValues() const
{
    requireOpen();
    return SettingsStore::Values(keyPath());
}

// A missing value and a stored empty text both come back empty; ValueExists tells them apart.
QString TAPIRegistry::ReadString(const QString& name) const
{
    const auto v = ReadValue(name);
    if (!v)
        return QString();
    if (v->kind != SettingKind::String)
        RaiseError(InvalidType(name));
    return v->text;
}

void TAPIRegistry::WriteString(const QString& name, const QString& value)
{
    requireOpen();
    SettingsStore::Write(keyPath(), name, SettingValue::String(value));
}

// Every int is a possible stored value, so absence cannot be returned and is raised instead. A "5"
// written by WriteString is refused as well, not converted.
int TAPIRegistry::ReadInteger(const QString& name) const
{
    const auto v = ReadValue(name);
    if (!v)
        RaiseError(QStringLiteral("Failed to get data for '%1'").arg(name));
    if (v->kind != SettingKind::Integer)
        RaiseError(InvalidType(name));
    return v->integer;
}

void TAPIRegistry::WriteInteger(const QString& name, int value)
{
    requireOpen();
    SettingsStore::Write(keyPath(), name, SettingValue::Integer(value));
}

// Any integer but 0 reads as true, so a stored 2 does too, although WriteBool writes 1 or 0.
bool TAPIRegistry::ReadBool(const QString& name) const { return ReadInteger(name) != 0; }

void TAPIRegistry::WriteBool(const QString& name, bool value) { WriteInteger(name, value ? 1 : 0); }

bool TAPIRegistry::DeleteValue(const QString& name)
{
    requireOpen();
    return SettingsStore::Delete(keyPath(), name);
}

// Clears the flag and nothing else; no method sets it again, so going on needs a new object.
void TAPIRegistry::CloseKey() { m_open = false; }

// Opening with CanCreate true means that even a read makes a missing folder, and then returns an
// empty text instead of failing to open.
QString TAPIRegistry::GetString(const QString& carpeta, const QString& name)
{
    TAPIRegistry reg(carpeta, true);
    return reg.ReadString(name);
}

void TAPIRegistry::SetString(const QString& carpeta, const QString& name, const QString& value)
{
    TAPIRegistry reg(carpeta, true);
    reg.WriteString(name, value);
    reg.CloseKey();
}

// The folder is opened outside the try, so a failure to open keeps its own text. A missing value
// and one of another kind both end in the single message below.
int TAPIRegistry::GetInteger(const QString& carpeta, const QString& name)
{
    TAPIRegistry reg(carpeta, true);
    try {
        return reg.ReadInteger(name);
    } catch (...) {
        RaiseError(QStringLiteral("\"") + name + QStringLiteral("\" integer don't exists."));
    }
}

void TAPIRegistry::SetInteger(const QString& carpeta, const QString& name, int value)
{
    TAPIRegistry reg(carpeta, true);
    reg.WriteInteger(name, value);
    reg.CloseKey();
}

// False stands for a stored 0, a missing value or one of another kind; a failure to open the
// folder still reaches the caller, being outside the try.
bool TAPIRegistry::GetBool(const QString& carpeta, const QString& name)
{
    TAPIRegistry reg(carpeta, true);
    try {
        return reg.ReadBool(name);
    } catch (...) {
        return false;
    }
}

bool TAPIRegistry::GetBoolExcept(const QString& carpeta, const QString& name)
{
    TAPIRegistry reg(carpeta, true);
    return reg.ReadBool(name);
}

void TAPIRegistry::SetBool(const QString& carpeta, const QString& name, bool value)
{
    TAPIRegistry reg(carpeta, true);
    reg.WriteBool(name, value);
    reg.CloseKey();
}

void TAPIRegistry::DelValue(const QString& carpeta, const QString& name)
{
    TAPIRegistry reg(carpeta, true);
    // The result is dropped on purpose of the contract: a value that was not there leaves the same
    // end state.
    reg.DeleteValue(name);
    reg.CloseKey();
}

QString TAPIRegistry::AddJSONEscapeCodes(const QString& Name)
{
    QString r = Name;
    // Backslashes must come first: a"b becomes a\"b, and in the reverse order the backslash just
    // added would be doubled, leaving the quote unescaped.
    r.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    r.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return r;
}

// Needs no open folder, since it lists the level above the one an object is bound to.
QStringList TAPIRegistry::Folders() { return SettingsStore::SubKeys(kServicesPath); }

std::vector<SettingsStore::KeyValues> TAPIRegistry::FoldersWithValues()
{
    return SettingsStore::SubKeyValues(kServicesPath);
}
