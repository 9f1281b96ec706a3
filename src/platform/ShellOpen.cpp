#include "platform/ShellOpen.h"

#include <QProcess>
#include <QStringList>

#if defined(Q_OS_WIN)
#include <windows.h>
// shellapi.h needs the types of windows.h: its own block, so sorting keeps it second.
#include <shellapi.h>
#endif

namespace {

bool PlatformOpen(const QString& link)
{
#if defined(Q_OS_WIN)
    // The shell's own "open" verb: the link is never parsed by a command interpreter.
    const auto rc = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", reinterpret_cast<LPCWSTR>(link.utf16()), nullptr, nullptr, SW_SHOWNORMAL));
    return rc > 32;
#elif defined(Q_OS_MACOS)
    return QProcess::startDetached(QStringLiteral("open"), {link});
#else
    return QProcess::startDetached(QStringLiteral("xdg-open"), {link});
#endif
}

ShellOpenHandler& Handler()
{
    static ShellOpenHandler handler;
    return handler;
}

} // namespace

bool ShellOpen(const QString& link)
{
    if (link.isEmpty())
        return false;
    if (Handler())
        return Handler()(link);
    return PlatformOpen(link);
}

void SetShellOpenHandler(ShellOpenHandler handler) { Handler() = std::move(handler); }
