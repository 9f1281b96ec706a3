#include "platform/StartWarmUp.h"

#include <QFontDatabase>

#ifdef DURORAZ_HAVE_DBUS
#include <QDBusConnection>
#endif

TStartWarmUp::TStartWarmUp()
{
#ifdef Q_OS_UNIX
    // QFontDatabase's functions are thread-safe: the database is filled once, under its lock. Done
    // where it is fontconfig's (measured there); Windows fills its own as before.
    m_fonts = std::thread([] { (void)QFontDatabase::families(); });
#endif
#ifdef DURORAZ_HAVE_DBUS
    // Connects once and keeps the connection for the application; without a session bus this is
    // where libdbus tries to start one.
    m_bus = std::thread([] { (void)QDBusConnection::sessionBus(); });
#endif
}

TStartWarmUp::~TStartWarmUp()
{
    if (m_fonts.joinable())
        m_fonts.join();
    if (m_bus.joinable())
        m_bus.join();
}
