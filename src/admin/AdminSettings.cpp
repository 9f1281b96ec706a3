#include "admin/AdminCommands.h"

int AdminSettings(const QStringList&, AdminIo io)
{
    io.err << "not available in this build\n";
    return 2;
}
