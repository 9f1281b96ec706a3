#include "platform/StartWarmUp.h"

#include <QFontDatabase>

#ifdef DURORAZ_HAVE_DBUS
#include <QDBusConnection>
#endif

TStartWarmUp::TStartWarmUp()
{
    // QFontDatabase's functions are thread-safe: the database is filled once, under its lock.
    m_fonts = std::thread([] { (void)QFontDatabase::families(); });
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
