/*
 * Turns a Win32 error code into readable text and carries it, with the action that failed, in an
 * exception whose UTF-8 form is built once at construction.
 */
#include "platform/win32/Win32Error.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace Win32 {

std::wstring SystemMessage(unsigned long code)
{
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call expects the address of the pointer, hence the
    // cast, and the text it allocates must go back through LocalFree.
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       DWORD(code), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::wstring text = n ? std::wstring(buffer, n) : std::wstring();
    if (buffer)
        LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    if (text.empty())
        text = L"System Error.  Code: " + std::to_wstring(code) + L".";
    return text;
}

std::string ToUtf8(const std::wstring& s)
{
    if (s.empty())
        return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

Error::Error(std::wstring action, unsigned long code) : m_action(std::move(action)), m_code(code)
{
    // Built here because what() is noexcept and hands out a pointer that must stay valid as long
    // as the exception.
    m_what = ToUtf8(message());
}

std::wstring Error::systemMessage() const { return SystemMessage(m_code); }

std::wstring Error::message() const { return m_action.empty() ? systemMessage() : m_action + L": " + systemMessage(); }

} // namespace Win32
