// Stands in for a document's default application in the shell-open test: writes the command
// line it was given to the file named by its first argument plus ".opened".

#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
        return 2;
    const std::wstring out = std::wstring(argv[1]) + L".opened";
    const HANDLE h = CreateFileW(out.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 1;
    // Every argument, one a line, in UTF-16: the test compares them with what it opened.
    std::wstring text;
    for (int i = 1; i < argc; ++i)
        text += std::wstring(argv[i]) + L"\n";
    DWORD written = 0;
    WriteFile(h, text.data(), DWORD(text.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(h);
    return 0;
}
