#pragma once
// The platform's store of registry-style settings: keys under the current user's root, each
// holding named values that are either strings or 32-bit integers. On Windows it is the current
// user's registry hive; elsewhere one per-user text file (see SettingsFile.cpp).
//
// A key path is relative to the root and uses backslashes: "SYSTEM\\CurrentControlSet\\Services\\Acs_Duroraz".
// Key and value names compare without letter case, as in the registry. Nothing is cached: every
// call reads the store afresh, and every change is written before the call returns.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

enum class SettingKind {
    String,  // REG_SZ
    Integer, // REG_DWORD, read as signed 32 bits
    Other,   // any other type the store holds; kept as it is, readable as neither
};

struct SettingValue {
    SettingKind kind = SettingKind::String;
    QString text;       // String: the value; Other: the stored data as text
    qint32 integer = 0; // Integer: the value

    static SettingValue String(const QString& s) { return SettingValue{SettingKind::String, s, 0}; }
    static SettingValue Integer(qint32 v) { return SettingValue{SettingKind::Integer, QString(), v}; }
    bool operator==(const SettingValue&) const = default;
};

namespace SettingsStore {

// True when the key exists afterwards. With create, a missing key (and the keys above it) is made.
// False when the key is missing and create is false, or when it cannot be opened or made.
bool OpenKey(const QString& keyPath, bool create);

// The value, or nothing when the key or the value is missing. Raises AppError when the store cannot be read.
std::optional<SettingValue> Read(const QString& keyPath, const QString& name);

// Creates or replaces the value (and makes the key when missing). Raises AppError on failure.
void Write(const QString& keyPath, const QString& name, const SettingValue& value);

// Deletes the value; false when there was none. Raises AppError when the store cannot be changed.
bool Delete(const QString& keyPath, const QString& name);

// Names of the values of a key, in the store's order; empty when the key is missing.
QStringList ValueNames(const QString& keyPath);

// Names of the keys directly below keyPath.
QStringList SubKeys(const QString& keyPath);

struct NamedValue {
    QString name;
    SettingValue value;
};

struct KeyValues {
    QString name; // as SubKeys gives it
    std::vector<NamedValue> values;
};

// The values of a key with their names, in the store's order, from one reading of the store;
// empty when the key is missing. Listing a key of thousands of values stays linear.
std::vector<NamedValue> Values(const QString& keyPath);

// Each key directly below keyPath, as SubKeys, with its values, as Values.
std::vector<KeyValues> SubKeyValues(const QString& keyPath);

// Where the settings live, for messages and the administrator: the file, or the registry root.
QString Location();

// Why the store as a whole cannot be read (for a file: the file and the line at fault), or
// empty when it can. The per-folder failures do not say it.
QString ReadProblem();

} // namespace SettingsStore
