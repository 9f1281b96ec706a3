// report_workbook_writer [--releasing] REPLY.json OUT.xlsx: writes the workbook of a reply of
// "/visites" so that a real reader (check_workbook.py) can check it; with --releasing, as the admin
// tool writes it, letting the report's text go while it writes.

#include "platform/AppError.h"
#include "report/VisitReport.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <cstring>
#include <utility>

int main(int argc, char** argv)
{
    const bool releasing = argc == 4 && std::strcmp(argv[1], "--releasing") == 0;
    if (argc != 3 && !releasing) {
        std::fprintf(stderr, "usage: %s [--releasing] REPLY.json OUT.xlsx\n", argv[0]);
        return 2;
    }
    if (releasing)
        ++argv;
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    try {
        auto report = TVisitReport::FromReplyUtf8(in.readAll().toStdString());
        if (!report) {
            std::fprintf(stderr, "the reply's result is not true\n");
            return 1;
        }
        if (releasing)
            std::move(*report).SaveXlsxReleasing(QString::fromLocal8Bit(argv[2]), true);
        else
            report->SaveXlsx(QString::fromLocal8Bit(argv[2]), true);
    } catch (const AppError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
