// The settings store on Windows: the current user's registry hive, through the Win32 API.
// Each call opens its key, does its work and closes the key again.

#include "platform/SettingsStore.h"

#include "platform/AppError.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace {

LPCWSTR W(const QString& s) { return reinterpret_cast<LPCWSTR>(s.utf16()); }

QString SystemMessage(LONG rc)
{
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, DWORD(rc), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    QString text = n ? QString::fromWCharArray(buffer, int(n)).trimmed() : QStringLiteral("error %1").arg(rc);
    if (buffer)
        LocalFree(buffer);
    return text;
}

[[noreturn]] void Fail(const QString& what, const QString& keyPath, LONG rc)
{
    RaiseError(QStringLiteral("Registry HKEY_CURRENT_USER\\%1: %2: %3").arg(keyPath, what, SystemMessage(rc)));
}

class Key {
public:
    Key() = default;
    ~Key()
    {
        if (m_h)
            RegCloseKey(m_h);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    LONG open(const QString& path, REGSAM access) { return RegOpenKeyExW(HKEY_CURRENT_USER, W(path), 0, access, &m_h); }
    LONG create(const QString& path, REGSAM access)
    {
        return RegCreateKeyExW(HKEY_CURRENT_USER, W(path), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &m_h, nullptr);
    }
    HKEY get() const { return m_h; }

private:
    HKEY m_h = nullptr;
};

} // namespace

namespace SettingsStore {

bool OpenKey(const QString& keyPath, bool create)
{
    if (keyPath.isEmpty())
        return false;
    Key k;
    const LONG rc = create ? k.create(keyPath, KEY_READ | KEY_WRITE) : k.open(keyPath, KEY_READ | KEY_WRITE);
    return rc == ERROR_SUCCESS;
}

std::optional<SettingValue> Read(const QString& keyPath, const QString& name)
{
    Key k;
    LONG rc = k.open(keyPath, KEY_READ);
    if (rc == ERROR_FILE_NOT_FOUND)
        return std::nullopt;
    if (rc != ERROR_SUCCESS)
        Fail(QStringLiteral("cannot be opened"), keyPath, rc);
    for (;;) {
        DWORD type = 0;
        DWORD size = 0;
        rc = RegQueryValueExW(k.get(), W(name), nullptr, &type, nullptr, &size);
        if (rc == ERROR_FILE_NOT_FOUND)
            return std::nullopt;
        if (rc != ERROR_SUCCESS)
            Fail(QStringLiteral("the value \"%1\" cannot be read").arg(name), keyPath, rc);
        std::vector<BYTE> data(size + sizeof(wchar_t));
        DWORD got = size;
        rc = RegQueryValueExW(k.get(), W(name), nullptr, &type, data.data(), &got);
        if (rc == ERROR_MORE_DATA)
            continue; // the value grew in between
        if (rc == ERROR_FILE_NOT_FOUND)
            return std::nullopt;
        if (rc != ERROR_SUCCESS)
            Fail(QStringLiteral("the value \"%1\" cannot be read").arg(name), keyPath, rc);
        if (type == REG_SZ || type == REG_EXPAND_SZ) {
            QString s = QString::fromWCharArray(reinterpret_cast<const wchar_t*>(data.data()), int(got / sizeof(wchar_t)));
            while (s.endsWith(QChar(0)))
                s.chop(1);
            return SettingValue::String(s);
        }
        if (type == REG_DWORD && got == sizeof(DWORD)) {
            DWORD v = 0;
            memcpy(&v, data.data(), sizeof v);
            return SettingValue::Integer(qint32(v));
        }
        QString hex = QStringLiteral("hex(%1):").arg(type, 0, 16);
        for (DWORD i = 0; i < got; ++i)
            hex += QStringLiteral("%1%2").arg(i ? QStringLiteral(",") : QString()).arg(uint(data[i]), 2, 16, QLatin1Char('0'));
        return SettingValue{SettingKind::Other, hex, 0};
    }
}

void Write(const QString& keyPath, const QString& name, const SettingValue& value)
{
    Key k;
    LONG rc = k.create(keyPath, KEY_READ | KEY_WRITE);
    if (rc != ERROR_SUCCESS)
        Fail(QStringLiteral("cannot be opened"), keyPath, rc);
    if (value.kind == SettingKind::Integer) {
        const DWORD v = DWORD(quint32(value.integer));
        rc = RegSetValueExW(k.get(), W(name), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    } else if (value.kind == SettingKind::String) {
        const DWORD bytes = DWORD((value.text.size() + 1) * sizeof(wchar_t));
        rc = RegSetValueExW(k.get(), W(name), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text.utf16()), bytes);
    } else {
        RaiseError(QStringLiteral("Registry: only strings and integers are written"));
    }
    if (rc != ERROR_SUCCESS)
        Fail(QStringLiteral("the value \"%1\" cannot be written").arg(name), keyPath, rc);
}

bool Delete(const QString& keyPath, const QString& name)
{
    Key k;
    LONG rc = k.open(keyPath, KEY_READ | KEY_WRITE);
    if (rc == ERROR_FILE_NOT_FOUND)
        return false;
    if (rc != ERROR_SUCCESS)
        Fail(QStringLiteral("cannot be opened"), keyPath, rc);
    rc = RegDeleteValueW(k.get(), W(name));
    if (rc == ERROR_FILE_NOT_FOUND)
        return false;
    if (rc != ERROR_SUCCESS)
        Fail(QStringLiteral("the value \"%1\" cannot be deleted").arg(name), keyPath, rc);
    return true;
}

QStringList ValueNames(const QString& keyPath)
{
    QStringList names;
    Key k;
    if (k.open(keyPath, KEY_READ) != ERROR_SUCCESS)
        return names;
    std::vector<wchar_t> buffer(16384); // the registry's longest value name, plus one
    for (DWORD i = 0;; ++i) {
        DWORD len = DWORD(buffer.size());
        const LONG rc = RegEnumValueW(k.get(), i, buffer.data(), &len, nullptr, nullptr, nullptr, nullptr);
        if (rc != ERROR_SUCCESS)
            break;
        names << QString::fromWCharArray(buffer.data(), int(len));
    }
    return names;
}

QStringList SubKeys(const QString& keyPath)
{
    QStringList keys;
    Key k;
    if (k.open(keyPath, KEY_READ) != ERROR_SUCCESS)
        return keys;
    std::vector<wchar_t> buffer(256);
    for (DWORD i = 0;; ++i) {
        DWORD len = DWORD(buffer.size());
        const LONG rc = RegEnumKeyExW(k.get(), i, buffer.data(), &len, nullptr, nullptr, nullptr, nullptr);
        if (rc != ERROR_SUCCESS)
            break;
        keys << QString::fromWCharArray(buffer.data(), int(len));
    }
    return keys;
}

QString Location() { return QStringLiteral("HKEY_CURRENT_USER"); }

// The registry reads key by key: a key that cannot be opened says so where it is opened.
QString ReadProblem() { return QString(); }

} // namespace SettingsStore
