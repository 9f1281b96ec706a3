#pragma once
// TAPIRegistry: the only store of persistent settings. An object is bound to one folder
// (HKEY_CURRENT_USER\SYSTEM\CurrentControlSet\Services\<folder>) and offers the key operations
// on it; the class operations each open a folder, read, write or delete one value and let it go.
//
// Value kinds are kept apart: a value written as a string is not an integer. Booleans are
// integers holding 1 or 0. Nothing is cached; every call reads or writes the store itself.

#include "platform/SettingsStore.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class TAPIRegistry {
public:
    // Opens the folder for reading and writing; with CanCreate a missing folder is made, empty.
    // Fails with "Error opening \SYSTEM\CurrentControlSet\Services\" + carpeta.
    TAPIRegistry(const QString& carpeta, bool CanCreate);
    ~TAPIRegistry() = default;
    TAPIRegistry(const TAPIRegistry&) = delete;
    TAPIRegistry& operator=(const TAPIRegistry&) = delete;

    // ---- operations on the open folder ----
    QString ReadString(const QString& name) const; // missing: empty; another kind: "Invalid data type for 'name'"
    void WriteString(const QString& name, const QString& value);
    int ReadInteger(
        const QString& name) const; // missing: "Failed to get data for 'name'"; another kind: "Invalid data type for 'name'"
    void WriteInteger(const QString& name, int value);
    bool ReadBool(const QString& name) const;        // ReadInteger(name) != 0, failing as it does
    void WriteBool(const QString& name, bool value); // the integer 1 or 0
    bool DeleteValue(const QString& name);           // false when there was no such value
    bool ValueExists(const QString& name) const;
    std::optional<SettingValue> ReadValue(const QString& name) const; // the value with its kind, or nothing
    QStringList GetValueNames() const;
    std::vector<SettingsStore::NamedValue> ReadValues() const; // every value with its name, read at once
    void CloseKey();                                           // afterwards every operation on the object fails
    bool IsOpen() const { return m_open; }
    const QString& Folder() const { return m_folder; }
    QString CurrentPath() const { return FolderPath(m_folder); }

    // ---- class operations: each opens its folder with CanCreate true ----
    static QString GetString(const QString& carpeta, const QString& name); // empty when missing
    static void SetString(const QString& carpeta, const QString& name, const QString& value);
    static int GetInteger(const QString& carpeta, const QString& name); // fails with "\"name\" integer don't exists."
    static void SetInteger(const QString& carpeta, const QString& name, int value);
    static bool GetBool(const QString& carpeta, const QString& name);       // false when it cannot be read
    static bool GetBoolExcept(const QString& carpeta, const QString& name); // the read's failure passes unchanged
    static void SetBool(const QString& carpeta, const QString& name, bool value);
    static void DelValue(const QString& carpeta, const QString& name); // a missing value is no error

    // Backslashes doubled, then double quotes escaped: the text made safe inside a JSON string.
    static QString AddJSONEscapeCodes(const QString& Name);

    // "\SYSTEM\CurrentControlSet\Services\" + carpeta, as messages show it.
    static QString FolderPath(const QString& carpeta);
    // Where the folder's values are, as an administrator finds them: the registry key on Windows,
    // elsewhere the settings file and the folder's name.
    static QString FolderPlace(const QString& carpeta);
    // The folders that exist under that path.
    static QStringList Folders();
    // The folders with their values, read at once.
    static std::vector<SettingsStore::KeyValues> FoldersWithValues();

private:
    QString keyPath() const;
    void requireOpen() const;

    QString m_folder;
    bool m_open = false;
};
