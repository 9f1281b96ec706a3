// Preloaded into a server by a test: the server starts serving a while after it has printed its
// port, as a loaded machine may make it, so a SIGTERM sent the moment the port is printed
// reliably arrives before the server runs.

#include <dlfcn.h>
#include <sys/epoll.h>
#include <time.h>

#include <atomic>
#include <cerrno>

using EpollWait = int (*)(int, epoll_event*, int, int);

// The HTTP layer's event loop waits here first once it serves.
extern "C" int epoll_wait(int epfd, epoll_event* events, int maxevents, int timeout)
{
    static const auto real = reinterpret_cast<EpollWait>(dlsym(RTLD_NEXT, "epoll_wait"));
    static std::atomic<bool> paused{false};
    if (!paused.exchange(true)) {
        // The whole pause, even when the SIGTERM's handler interrupts it.
        timespec left{0, 300 * 1000 * 1000};
        while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }
    return real(epfd, events, maxevents, timeout);
}
