#pragma once
// A failed Win32 call, with no Qt: what was being done and the system's error code. The Qt
// layers above turn it into an AppError with the system's own message.

#include <exception>
#include <string>

namespace Win32 {

class Error : public std::exception {
public:
    Error(std::wstring action, unsigned long code);
    const std::wstring& action() const { return m_action; }
    unsigned long code() const { return m_code; }
    // The system's text for the code ("The system cannot find the file specified." and the like).
    std::wstring systemMessage() const;
    // action + ": " + systemMessage(), or only the system's text when there is no action.
    std::wstring message() const;
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    std::wstring m_action;
    unsigned long m_code;
    std::string m_what; // message() in UTF-8
};

// The system's text for a Win32 error code; "System Error.  Code: N." when it has none.
std::wstring SystemMessage(unsigned long code);

std::string ToUtf8(const std::wstring& s);

} // namespace Win32
