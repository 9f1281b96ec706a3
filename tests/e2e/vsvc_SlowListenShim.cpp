// Preloaded into a server by a test: the server starts serving a while after it has printed its
// port, as a loaded machine may make it, so a SIGTERM sent the moment the port is printed
// reliably arrives before the server runs.

#include <dlfcn.h>
#include <time.h>

#include <cerrno>

using ListenAfterBind = bool (*)(void* server);

// httplib::Server::listen_after_bind()
extern "C" bool _ZN7httplib6Server17listen_after_bindEv(void* server)
{
    static const auto real = reinterpret_cast<ListenAfterBind>(dlsym(RTLD_NEXT, "_ZN7httplib6Server17listen_after_bindEv"));
    // The whole pause, even when the SIGTERM's handler interrupts it.
    timespec left{0, 300 * 1000 * 1000};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return real(server);
}
