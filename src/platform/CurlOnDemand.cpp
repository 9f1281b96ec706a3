// libcurl loaded when the first request needs it, not when the program starts. The desk sends its
// first request only after its window has painted, and libcurl with the libraries it brings
// (TLS, SSH, LDAP, Kerberos, IDN...) took the dynamic loader longer than the rest of the desk's
// start: linked normally, all of it was mapped and relocated before main().
//
// The functions below carry libcurl's own names, so the callers are written against curl.h as
// usual and link to these; each one loads the library if it is not loaded and calls the library's
// own function.
// Only the functions this program calls are here: a new one fails to link until it is added.
// The library is initialised when it is loaded (curl_global_init is not among them), and
// CurlUnload may let it go again. Windows builds link libcurl directly and do not build this file.

#include "platform/CurlOnDemand.h"

// These are the functions themselves, not calls: curl.h must not wrap them in its type-checking macros.
#define CURL_DISABLE_TYPECHECK
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <dlfcn.h>
#include <mutex>
#include <string>

namespace {

// libcurl's soname has been 4 since 7.16 (2006); curl 8 keeps it.
constexpr const char* kLibrary = "libcurl.so.4";

struct CurlFunctions {
    CURLcode (*global_init)(long) = nullptr;
    void (*global_cleanup)() = nullptr;
    CURL* (*easy_init)() = nullptr;
    void (*easy_cleanup)(CURL*) = nullptr;
    void (*easy_reset)(CURL*) = nullptr;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easy_perform)(CURL*) = nullptr;
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
    const char* (*easy_strerror)(CURLcode) = nullptr;
    curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
    void (*slist_free_all)(curl_slist*) = nullptr;
};

struct CurlLibrary {
    std::mutex mutex; // loading and unloading
    void* handle = nullptr;
    CurlFunctions functions;
    // Set once the library is loaded and initialised, cleared by CurlUnload; read on every call.
    std::atomic<const CurlFunctions*> loaded{nullptr};
    std::string failure; // why the library could not be loaded; a failed load is not retried
    std::atomic<long> easyHandles{0};
};

CurlLibrary& Library()
{
    // Never destroyed: a client that a static object holds may still free its handle at exit.
    static CurlLibrary* const library = new CurlLibrary;
    return *library;
}

template <typename F>
bool Resolve(void* library, const char* name, F& target, std::string& failure)
{
    void* symbol = dlsym(library, name);
    if (!symbol) {
        if (failure.empty())
            failure = std::string(kLibrary) + " has no " + name;
        return false;
    }
    target = reinterpret_cast<F>(symbol);
    return true;
}

// The library's functions, loading and initialising it first if it is not loaded; null when it
// cannot be loaded.
const CurlFunctions* Curl()
{
    CurlLibrary& lib = Library();
    if (const CurlFunctions* f = lib.loaded.load(std::memory_order_acquire))
        return f;
    const std::lock_guard lock(lib.mutex);
    if (const CurlFunctions* f = lib.loaded.load(std::memory_order_relaxed))
        return f;
    if (!lib.failure.empty())
        return nullptr;
    // Bound lazily, as a linked one is: RTLD_NOW also bound every call of libcurl's libraries
    // that the program never makes (1,800 more bindings, 53,000 more objects searched, about
    // 0.9 ms of duroraz-admin acs login); libcurl itself asks to be bound at once, and is.
    void* handle = dlopen(kLibrary, RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        lib.failure = why ? why : std::string(kLibrary) + " could not be loaded";
        return nullptr;
    }
    CurlFunctions loaded;
    std::string missing;
    bool all = Resolve(handle, "curl_global_init", loaded.global_init, missing);
    all = Resolve(handle, "curl_global_cleanup", loaded.global_cleanup, missing) && all;
    all = Resolve(handle, "curl_easy_init", loaded.easy_init, missing) && all;
    all = Resolve(handle, "curl_easy_cleanup", loaded.easy_cleanup, missing) && all;
    all = Resolve(handle, "curl_easy_reset", loaded.easy_reset, missing) && all;
    all = Resolve(handle, "curl_easy_setopt", loaded.easy_setopt, missing) && all;
    all = Resolve(handle, "curl_easy_perform", loaded.easy_perform, missing) && all;
    all = Resolve(handle, "curl_easy_getinfo", loaded.easy_getinfo, missing) && all;
    all = Resolve(handle, "curl_easy_strerror", loaded.easy_strerror, missing) && all;
    all = Resolve(handle, "curl_slist_append", loaded.slist_append, missing) && all;
    all = Resolve(handle, "curl_slist_free_all", loaded.slist_free_all, missing) && all;
    if (!all) {
        dlclose(handle);
        lib.failure = missing;
        return nullptr;
    }
    // Initialised here, under the lock, rather than by the first client: a library loaded again
    // after CurlUnload must be initialised again. A failure shows as curl_easy_init's.
    loaded.global_init(CURL_GLOBAL_DEFAULT);
    lib.handle = handle;
    lib.functions = loaded;
    lib.loaded.store(&lib.functions, std::memory_order_release);
    return &lib.functions;
}

// Whether this process runs any thread besides the caller. libcurl's resolver thread outlives a
// transfer that timed out while it resolved, and it runs the library's code until its lookup ends.
bool OnlyThread()
{
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (!status)
        return false;
    char line[256];
    long threads = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "Threads:", 8) == 0) {
            threads = std::strtol(line + 8, nullptr, 10);
            break;
        }
    std::fclose(status);
    return threads == 1;
}

} // namespace

std::string CurlLoadFailure()
{
    if (Curl())
        return {};
    const std::lock_guard lock(Library().mutex);
    return Library().failure;
}

bool CurlUnload()
{
    CurlLibrary& lib = Library();
    const std::lock_guard lock(lib.mutex);
    const CurlFunctions* f = lib.loaded.load(std::memory_order_relaxed);
    if (!f)
        return true;
    if (lib.easyHandles.load() != 0 || !OnlyThread())
        return false;
    f->global_cleanup();
    lib.loaded.store(nullptr, std::memory_order_release);
    // libcurl's libraries that nothing else holds go with it; OpenSSL's keep themselves loaded
    // for their exit handler, and may serve the workbook's library.
    dlclose(lib.handle);
    lib.handle = nullptr;
    lib.functions = {};
    return true;
}

CURL* curl_easy_init()
{
    const CurlFunctions* f = Curl();
    CURL* curl = f ? f->easy_init() : nullptr;
    if (curl)
        ++Library().easyHandles;
    return curl;
}

void curl_easy_cleanup(CURL* curl)
{
    if (!curl)
        return;
    if (const CurlFunctions* f = Curl()) {
        f->easy_cleanup(curl);
        --Library().easyHandles;
    }
}

void curl_easy_reset(CURL* curl)
{
    if (const CurlFunctions* f = Curl())
        f->easy_reset(curl);
}

// The one argument after the option is a long, a pointer (data or function) or a curl_off_t,
// told by the option's number as libcurl itself tells it; it is passed on as that type.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...)
{
    const CurlFunctions* f = Curl();
    if (!f)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode rc;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        rc = f->easy_setopt(curl, option, va_arg(args, long));
    else if (option < CURLOPTTYPE_OFF_T)
        rc = f->easy_setopt(curl, option, va_arg(args, void*)); // objects and functions alike
    else if (option < CURLOPTTYPE_BLOB)
        rc = f->easy_setopt(curl, option, va_arg(args, curl_off_t));
    else
        rc = f->easy_setopt(curl, option, va_arg(args, void*));
    va_end(args);
    return rc;
}

CURLcode curl_easy_perform(CURL* curl)
{
    const CurlFunctions* f = Curl();
    return f ? f->easy_perform(curl) : CURLE_FAILED_INIT;
}

// Every kind of information is returned through one pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...)
{
    const CurlFunctions* f = Curl();
    if (!f)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    void* target = va_arg(args, void*);
    va_end(args);
    return f->easy_getinfo(curl, info, target);
}

const char* curl_easy_strerror(CURLcode code)
{
    const CurlFunctions* f = Curl();
    return f ? f->easy_strerror(code) : "libcurl is not loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text)
{
    const CurlFunctions* f = Curl();
    return f ? f->slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list)
{
    if (!list)
        return;
    if (const CurlFunctions* f = Curl())
        f->slist_free_all(list);
}
