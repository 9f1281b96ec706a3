#pragma once
// Command groups of duroraz-admin. Each takes the arguments after its group word and returns
// the process exit code; output goes to the given streams so tests can read it.

#include <QStringList>
#include <QTextStream>

struct AdminIo {
    QTextStream& out;
    QTextStream& err;
};

int AdminSettings(const QStringList& args, AdminIo io);    // settings get|set|delete|list
int AdminAcs(const QStringList& args, AdminIo io);         // acs login|groups|users
int AdminVariable(const QStringList& args, AdminIo io);    // variable get|set
int AdminUpdateCheck(const QStringList& args, AdminIo io); // update-check
int AdminReport(const QStringList& args, AdminIo io);      // report
int AdminConnection(const QStringList& args, AdminIo io);  // connection set|show
int AdminCardHistory(const QStringList& args, AdminIo io); // card-history CARD --from --to

// Runs a whole command line (without the program name).
int AdminMain(const QStringList& args, AdminIo io);
