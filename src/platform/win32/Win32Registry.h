#pragma once
// The current user's registry hive (HKEY_CURRENT_USER) through the Win32 API, with no Qt, so
// that it builds and is tested under Wine without a Windows build of Qt. Each call opens its
// key, does its work and closes the key again. Paths are relative to the hive, with backslashes.

#include "platform/win32/Win32Error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Win32Registry {

enum class Kind {
    String, // REG_SZ (and REG_EXPAND_SZ, read as it is)
    Dword,  // REG_DWORD, as a signed 32-bit integer
    Other,  // any other type or size: text is "hex(TYPE):xx,xx,..." so it can be shown
};

struct Value {
    Kind kind = Kind::String;
    std::wstring text;      // String and Other
    std::int32_t dword = 0; // Dword
};

// True when the key exists afterwards; with create, a missing key and the keys above it are made.
bool OpenKey(const std::wstring& path, bool create);

// The value, or nothing when the key or the value is missing. Throws Win32::Error otherwise.
std::optional<Value> Read(const std::wstring& path, const std::wstring& name);

// Create or replace the value as REG_SZ or REG_DWORD, making the key when missing.
void WriteString(const std::wstring& path, const std::wstring& name, const std::wstring& value);
void WriteDword(const std::wstring& path, const std::wstring& name, std::int32_t value);

// False when the key or the value was missing.
bool Delete(const std::wstring& path, const std::wstring& name);

// Names of the values, and of the keys directly below; empty when the key is missing.
std::vector<std::wstring> ValueNames(const std::wstring& path);
std::vector<std::wstring> SubKeys(const std::wstring& path);

// Removes the key with everything below it; false when it was missing.
bool DeleteTree(const std::wstring& path);

} // namespace Win32Registry
