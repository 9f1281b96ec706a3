// Dispatch of the command groups; kept in the library so tests can run whole command lines.
#include "admin/AdminCommands.h"

#include "platform/AppError.h"
#include "platform/AppIdentity.h"

namespace {

// Chooses a command group by the first word and hands it the remaining arguments, returning the
// group's exit code unchanged. Help and version are answered here, before any group runs. The
// codes are 0 for success, 1 for a failure while running and 2 for a wrong command line.
void Usage(QTextStream& s)
{
    s << "usage: duroraz-admin COMMAND ... | --help | --version\n"
         "  settings get [--type string|integer|bool] FOLDER NAME\n"
         "  settings set [--type string|integer|bool] FOLDER NAME VALUE\n"
         "  settings delete FOLDER NAME\n"
         "  settings list [FOLDER]\n"
         "  acs login | acs groups | acs users --search TEXT | acs users --group ID\n"
         "  variable get NAME | variable set NAME VALUE\n"
         "  update-check\n"
         "  report --from YYYY-MM-DD --to YYYY-MM-DD (--csv FILE | --xlsx FILE) [--overwrite]\n"
         "  connection set --protocol P --ip IP --port N [--ta-port N] --user U --password-file F\n"
         "  connection show\n"
         "  card-history CARD --from YYYY-MM-DD --to YYYY-MM-DD\n";
}

} // namespace

int AdminMain(const QStringList& args, AdminIo io)
{
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        // Help that was asked for is normal output with code 0; an empty command line gets the
        // same text on the error stream with code 2.
        Usage(args.isEmpty() ? io.err : io.out);
        return args.isEmpty() ? 2 : 0;
    }
    if (args.first() == QLatin1String("--version")) {
        io.out << "duroraz-admin " << DeskAppVersion() << '\n';
        return 0;
    }
    const QString group = args.first();
    const QStringList rest = args.mid(1);
    // Groups such as AdminCardHistory and AdminConnection let their exceptions through, and this
    // is where they become a message and code 1.
    try {
        if (group == QLatin1String("settings"))
            return AdminSettings(rest, io);
        if (group == QLatin1String("acs"))
            return AdminAcs(rest, io);
        if (group == QLatin1String("variable"))
            return AdminVariable(rest, io);
        if (group == QLatin1String("update-check"))
            return AdminUpdateCheck(rest, io);
        if (group == QLatin1String("report"))
            return AdminReport(rest, io);
        if (group == QLatin1String("connection"))
            return AdminConnection(rest, io);
        if (group == QLatin1String("card-history"))
            return AdminCardHistory(rest, io);
    } catch (...) {
        io.err << CurrentErrorText() << '\n';
        return 1;
    }
    // Reached only when no group matched, since each branch above returns. A new group needs its
    // branch there and its line in Usage.
    io.err << "unknown command: " << group << '\n';
    Usage(io.err);
    return 2;
}
