// libcurl loaded when the first request needs it, not when the program starts. The desk sends its
// first request only after its window has painted, and libcurl with the libraries it brings
// (TLS, SSH, LDAP, Kerberos, IDN...) took the dynamic loader longer than the rest of the desk's
// start: linked normally, all of it was mapped and relocated before main().
//
// The functions below carry libcurl's own names, so the callers are written against curl.h as
// usual and link to these; each one loads the library once and calls the library's own function.
// Only the functions this program calls are here: a new one fails to link until it is added.
// Windows builds link libcurl directly and do not build this file.

#include "platform/CurlOnDemand.h"

// These are the functions themselves, not calls: curl.h must not wrap them in its type-checking macros.
#define CURL_DISABLE_TYPECHECK
#include <cstdarg>
#include <curl/curl.h>
#include <dlfcn.h>
#include <mutex>

namespace {

// libcurl's soname has been 4 since 7.16 (2006); curl 8 keeps it.
constexpr const char* kLibrary = "libcurl.so.4";

struct CurlFunctions {
    CURLcode (*global_init)(long) = nullptr;
    CURL* (*easy_init)() = nullptr;
    void (*easy_cleanup)(CURL*) = nullptr;
    void (*easy_reset)(CURL*) = nullptr;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easy_perform)(CURL*) = nullptr;
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
    const char* (*easy_strerror)(CURLcode) = nullptr;
    curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
    void (*slist_free_all)(curl_slist*) = nullptr;
    std::string failure; // why the library is not there, empty once it is
};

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

const CurlFunctions& Curl()
{
    static CurlFunctions f;
    static std::once_flag once;
    std::call_once(once, [] {
        // Never closed: the library stays for the life of the program, as a linked one would.
        // Bound lazily, as a linked one is: RTLD_NOW also bound every call of libcurl's libraries
        // that the program never makes (1,800 more bindings, 53,000 more objects searched, about
        // 0.9 ms of duroraz-admin acs login); libcurl itself asks to be bound at once, and is.
        void* library = dlopen(kLibrary, RTLD_LAZY | RTLD_LOCAL);
        if (!library) {
            const char* why = dlerror();
            f.failure = why ? why : std::string(kLibrary) + " could not be loaded";
            return;
        }
        CurlFunctions loaded;
        std::string missing;
        bool all = Resolve(library, "curl_global_init", loaded.global_init, missing);
        all = Resolve(library, "curl_easy_init", loaded.easy_init, missing) && all;
        all = Resolve(library, "curl_easy_cleanup", loaded.easy_cleanup, missing) && all;
        all = Resolve(library, "curl_easy_reset", loaded.easy_reset, missing) && all;
        all = Resolve(library, "curl_easy_setopt", loaded.easy_setopt, missing) && all;
        all = Resolve(library, "curl_easy_perform", loaded.easy_perform, missing) && all;
        all = Resolve(library, "curl_easy_getinfo", loaded.easy_getinfo, missing) && all;
        all = Resolve(library, "curl_easy_strerror", loaded.easy_strerror, missing) && all;
        all = Resolve(library, "curl_slist_append", loaded.slist_append, missing) && all;
        all = Resolve(library, "curl_slist_free_all", loaded.slist_free_all, missing) && all;
        if (all)
            f = loaded;
        else
            f.failure = missing;
    });
    return f;
}

bool Loaded() { return Curl().failure.empty(); }

} // namespace

std::string CurlLoadFailure() { return Curl().failure; }

CURLcode curl_global_init(long flags) { return Loaded() ? Curl().global_init(flags) : CURLE_FAILED_INIT; }

CURL* curl_easy_init() { return Loaded() ? Curl().easy_init() : nullptr; }

void curl_easy_cleanup(CURL* curl)
{
    if (curl && Loaded())
        Curl().easy_cleanup(curl);
}

void curl_easy_reset(CURL* curl)
{
    if (Loaded())
        Curl().easy_reset(curl);
}

// The one argument after the option is a long, a pointer (data or function) or a curl_off_t,
// told by the option's number as libcurl itself tells it; it is passed on as that type.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...)
{
    if (!Loaded())
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode rc;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        rc = Curl().easy_setopt(curl, option, va_arg(args, long));
    else if (option < CURLOPTTYPE_OFF_T)
        rc = Curl().easy_setopt(curl, option, va_arg(args, void*)); // objects and functions alike
    else if (option < CURLOPTTYPE_BLOB)
        rc = Curl().easy_setopt(curl, option, va_arg(args, curl_off_t));
    else
        rc = Curl().easy_setopt(curl, option, va_arg(args, void*));
    va_end(args);
    return rc;
}

CURLcode curl_easy_perform(CURL* curl) { return Loaded() ? Curl().easy_perform(curl) : CURLE_FAILED_INIT; }

// Every kind of information is returned through one pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...)
{
    if (!Loaded())
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    void* target = va_arg(args, void*);
    va_end(args);
    return Curl().easy_getinfo(curl, info, target);
}

const char* curl_easy_strerror(CURLcode code) { return Loaded() ? Curl().easy_strerror(code) : "libcurl is not loaded"; }

curl_slist* curl_slist_append(curl_slist* list, const char* text)
{
    return Loaded() ? Curl().slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list)
{
    if (list && Loaded())
        Curl().slist_free_all(list);
}
