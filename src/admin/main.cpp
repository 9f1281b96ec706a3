#include "admin/AdminCommands.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

#ifndef _WIN32
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define DURORAZ_ADMIN_ORDINARY_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DURORAZ_ADMIN_ORDINARY_EXIT 1
#endif
#endif

int main(int argc, char** argv)
{
#ifndef _WIN32
    // libcurl uses OpenSSL; GnuTLS comes along only as a library of libldap and librtmp, for
    // protocols this program never uses, and both initialise it themselves when they do. Without
    // this, its library constructor initialises it when libcurl is loaded (its configuration read,
    // its random generator and CPU features set up): 0.65 MB of peak memory and about 1 ms of each
    // command that sends a request. Set while the program has one thread and before libcurl is
    // loaded; a value the caller gave is kept. The program starts no other program.
    setenv("GNUTLS_NO_IMPLICIT_INIT", "1", 0);
#endif
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    int rc = AdminMain(app.arguments().mid(1), AdminIo{out, err});
    out.flush();
    // An answer that could not be written (a full disk, a file that refuses it) is a failure: a
    // script must not take the missing output for the command's answer.
    if ((out.status() != QTextStream::Ok || std::fflush(stdout) != 0 || std::ferror(stdout)) && rc == 0) {
        err << "duroraz-admin: the output could not be written\n";
        rc = 1;
    }
    err.flush();
#if !defined(_WIN32) && !defined(DURORAZ_ADMIN_ORDINARY_EXIT)
    // Every command's files are written, closed and moved into place by now, and its output is
    // flushed here. What an ordinary exit would still do is tear down the application object and
    // the libraries (libcurl's, OpenSSL's, ICU's, Qt's): it only frees memory that the process
    // gives back anyway, and the pages it touched were 0.5 to 0.65 MB of the peak of `report`.
    // Sanitizer builds exit as usual, for their leak check.
    std::fflush(nullptr);
    _exit(rc);
#else
    return rc;
#endif
}
