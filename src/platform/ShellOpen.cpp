#include "platform/ShellOpen.h"

#include <QProcess>
#include <QStringList>

namespace {

bool PlatformOpen(const QString& link)
{
#if defined(Q_OS_WIN)
    // "start" treats its first quoted argument as a window title, hence the empty one.
    return QProcess::startDetached(QStringLiteral("cmd"), {QStringLiteral("/c"), QStringLiteral("start"), QString(), link});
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

void SetShellOpenHandler(ShellOpenHandler handler)
{
    Handler() = std::move(handler);
}
