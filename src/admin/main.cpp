/*
 * Runs the administration command given in the process arguments and returns its result as exit
 * code.
 */
#include "admin/AdminCommands.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const int rc = AdminMain(app.arguments().mid(1), AdminIo{out, err});
    out.flush();
    err.flush();
    return rc;
}
