// report_workbook_writer REPLY.json OUT.xlsx: writes the workbook of a reply of "/visites" so that
// a real reader (check_workbook.py) can check it.

#include "platform/AppError.h"
#include "report/VisitReport.h"

#include <QFile>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s REPLY.json OUT.xlsx\n", argv[0]);
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    try {
        const auto report = TVisitReport::FromReplyUtf8(in.readAll().toStdString());
        if (!report) {
            std::fprintf(stderr, "the reply's result is not true\n");
            return 1;
        }
        report->SaveXlsx(QString::fromLocal8Bit(argv[2]), true);
    } catch (const AppError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
