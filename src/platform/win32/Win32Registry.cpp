/*
 * Reads, writes, lists and deletes values and keys under HKEY_CURRENT_USER, keeping no state
 * between calls. Each value operation opens a Key with the rights it needs, and that object closes
 * the handle on return or throw. Registry functions return their error code directly, so it passes
 * from rc through Fail into a Win32::Error. A missing key or value is an ordinary result when
 * reading or deleting, while writing creates the key.
 */
#include "platform/win32/Win32Registry.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

// Owns one registry handle. Copying is off because two owners would close the same handle. Call
// open or create once per object, since a second success would overwrite m_h without closing the
// first handle.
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

    LONG open(const std::wstring& path, REGSAM access)
    {
        return RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, access, &m_h);
    }
    LONG create(const std::wstring& path, REGSAM access)
    {
        return RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &m_h,
                               nullptr);
    }
    HKEY get() const { return m_h; }

private:
    HKEY m_h = nullptr;
};

[[noreturn]] void Fail(const std::wstring& action, LONG rc) { throw Win32::Error(action, DWORD(rc)); }

std::wstring ValueAction(const wchar_t* verb, const std::wstring& name)
{
    return L"the value \"" + name + L"\" cannot be " + verb;
}

// The type in hex, then the bytes separated by commas: type 3 with bytes 01 and ff gives
// "hex(3):01,ff", and no bytes gives just "hex(3):".
std::wstring HexText(DWORD type, const BYTE* data, DWORD size)
{
    wchar_t part[16];
    swprintf(part, 16, L"hex(%lx):", static_cast<unsigned long>(type));
    std::wstring hex = part;
    for (DWORD i = 0; i < size; ++i) {
        swprintf(part, 16, i ? L",%02x" : L"%02x", unsigned(data[i]));
        hex += part;
    }
    return hex;
}

} // namespace

namespace Win32Registry {

bool OpenKey(const std::wstring& path, bool create)
{
    // An empty path would open the hive's root itself, so it is refused. Write access is requested
    // even without create, so a key that may only be read gives false.
    if (path.empty())
        return false;
    Key k;
    const LONG rc = create ? k.create(path, KEY_READ | KEY_WRITE) : k.open(path, KEY_READ | KEY_WRITE);
    return rc == ERROR_SUCCESS;
}

std::optional<Value> Read(const std::wstring& path, const std::wstring& name)
{
    Key k;
    LONG rc = k.open(path, KEY_READ);
    if (rc == ERROR_FILE_NOT_FOUND)
        return std::nullopt;
    if (rc != ERROR_SUCCESS)
        Fail(L"cannot be opened", rc);
    // Size and data come from two separate calls, so another process can change the value between
    // them; the loop starts over with a fresh size when the data no longer fits.
    for (;;) {
        DWORD type = 0;
        DWORD size = 0;
        rc = RegQueryValueExW(k.get(), name.c_str(), nullptr, &type, nullptr, &size);
        if (rc == ERROR_FILE_NOT_FOUND)
            return std::nullopt;
        if (rc != ERROR_SUCCESS)
            Fail(ValueAction(L"read", name), rc);
        // Room for a terminator the stored string may lack.
        std::vector<BYTE> data(size + sizeof(wchar_t));
        DWORD got = size;
        rc = RegQueryValueExW(k.get(), name.c_str(), nullptr, &type, data.data(), &got);
        if (rc == ERROR_MORE_DATA)
            continue; // the value grew in between
        if (rc == ERROR_FILE_NOT_FOUND)
            return std::nullopt;
        if (rc != ERROR_SUCCESS)
            Fail(ValueAction(L"read", name), rc);
        Value v;
        if (type == REG_SZ || type == REG_EXPAND_SZ) {
            v.kind = Kind::String;
            // got counts bytes and may include terminators: "ab" stored with one is 6 bytes, so 3
            // characters, and the loop below cuts it back to 2.
            v.text.assign(reinterpret_cast<const wchar_t*>(data.data()), got / sizeof(wchar_t));
            while (!v.text.empty() && v.text.back() == L'\0')
                v.text.pop_back();
        } else if (type == REG_DWORD && got == sizeof(DWORD)) {
            DWORD d = 0;
            std::memcpy(&d, data.data(), sizeof d);
            v.kind = Kind::Dword;
            // The bits are kept as they are, so FFFFFFFF comes back as -1, the reverse of the cast
            // in WriteDword.
            v.dword = static_cast<std::int32_t>(d);
        } else {
            v.kind = Kind::Other;
            v.text = HexText(type, data.data(), got);
        }
        return v;
    }
}

void WriteString(const std::wstring& path, const std::wstring& name, const std::wstring& value)
{
    Key k;
    LONG rc = k.create(path, KEY_READ | KEY_WRITE);
    if (rc != ERROR_SUCCESS)
        Fail(L"cannot be opened", rc);
    // The size of a REG_SZ is in bytes and includes the terminator: "abc" takes (3 + 1) * 2 = 8.
    const DWORD bytes = DWORD((value.size() + 1) * sizeof(wchar_t));
    rc = RegSetValueExW(k.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes);
    if (rc != ERROR_SUCCESS)
        Fail(ValueAction(L"written", name), rc);
}

void WriteDword(const std::wstring& path, const std::wstring& name, std::int32_t value)
{
    Key k;
    LONG rc = k.create(path, KEY_READ | KEY_WRITE);
    if (rc != ERROR_SUCCESS)
        Fail(L"cannot be opened", rc);
    const DWORD d = static_cast<DWORD>(value);
    rc = RegSetValueExW(k.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&d), sizeof d);
    if (rc != ERROR_SUCCESS)
        Fail(ValueAction(L"written", name), rc);
}

bool Delete(const std::wstring& path, const std::wstring& name)
{
    Key k;
    LONG rc = k.open(path, KEY_READ | KEY_WRITE);
    if (rc == ERROR_FILE_NOT_FOUND)
        return false;
    if (rc != ERROR_SUCCESS)
        Fail(L"cannot be opened", rc);
    rc = RegDeleteValueW(k.get(), name.c_str());
    if (rc == ERROR_FILE_NOT_FOUND)
        return false;
    if (rc != ERROR_SUCCESS)
        Fail(ValueAction(L"deleted", name), rc);
    return true;
}

std::vector<std::wstring> ValueNames(const std::wstring& path)
{
    std::vector<std::wstring> names;
    Key k;
    // Any failure to open, not just a missing key, gives an empty list instead of an exception.
    if (k.open(path, KEY_READ) != ERROR_SUCCESS)
        return names;
    std::vector<wchar_t> buffer(16384); // the registry's longest value name, plus one
    for (DWORD i = 0;; ++i) {
        // len goes in as the buffer's capacity and comes back as the name's length without the
        // terminator, so it must be reset on each pass.
        DWORD len = DWORD(buffer.size());
        if (RegEnumValueW(k.get(), i, buffer.data(), &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(buffer.data(), len);
    }
    return names;
}

std::vector<std::wstring> SubKeys(const std::wstring& path)
{
    std::vector<std::wstring> keys;
    Key k;
    if (k.open(path, KEY_READ) != ERROR_SUCCESS)
        return keys;
    std::vector<wchar_t> buffer(256); // the longest key name, plus one
    for (DWORD i = 0;; ++i) {
        DWORD len = DWORD(buffer.size());
        if (RegEnumKeyExW(k.get(), i, buffer.data(), &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        keys.emplace_back(buffer.data(), len);
    }
    return keys;
}

bool DeleteTree(const std::wstring& path)
{
    if (path.empty())
        return false; // never the whole hive
    const LONG rc = RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
    if (rc == ERROR_FILE_NOT_FOUND)
        return false;
    if (rc != ERROR_SUCCESS)
        Fail(L"cannot be deleted", rc);
    // RegDeleteTreeW empties the key; the key itself goes with RegDeleteKeyW.
    const LONG rc2 = RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str());
    // A key already gone at this point is the wanted result and counts as success.
    if (rc2 != ERROR_SUCCESS && rc2 != ERROR_FILE_NOT_FOUND)
        Fail(L"cannot be deleted", rc2);
    return true;
}

} // namespace Win32Registry
