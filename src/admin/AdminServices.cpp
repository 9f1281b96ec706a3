#include "admin/AdminCommands.h"

int AdminVariable(const QStringList&, AdminIo io)
{
    io.err << "not available in this build\n";
    return 2;
}

int AdminUpdateCheck(const QStringList&, AdminIo io)
{
    io.err << "not available in this build\n";
    return 2;
}
