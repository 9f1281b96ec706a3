#include "admin/AdminCommands.h"

#include <QCoreApplication>

#include <cstdlib>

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
    const int rc = AdminMain(app.arguments().mid(1), AdminIo{out, err});
    out.flush();
    err.flush();
    return rc;
}
