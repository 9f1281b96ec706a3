// "yyyy-MM-dd" read and written by hand reads and writes as QDate does with that format.

#include "platform/IsoDay.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Every month from 0 to 13 and every day from 0 to 32 of years around the calendar's edges (no
// year 0, leap years by the century rules), whether or not there is such a day.
TEST(IsoDay, ReadsEveryDigitTextAsQDateReadsIt)
{
    for (const int y : {0, 1, 4, 99, 100, 1582, 1900, 2000, 2023, 2024, 2100, 9999})
        for (int m = 0; m <= 13; ++m)
            for (int d = 0; d <= 32; ++d) {
                char text[16];
                std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
                const QString s = QString::fromLatin1(text);
                const QDate expected = QDate::fromString(s, QStringLiteral("yyyy-MM-dd"));
                const QDate read = IsoDayFromText(s);
                EXPECT_EQ(read.isValid(), expected.isValid()) << text;
                EXPECT_EQ(read, expected) << text;
                if (expected.isValid()) {
                    EXPECT_EQ(IsoDayText(expected), s) << text;
                }
            }
}

TEST(IsoDay, OtherTextReadsAsQDateReadsIt)
{
    for (const char* text : {"", "2024-05-0", "2024-05-011", "+024-05-01", "-024-05-01", "2024-5-011", "2024-05-1 ",
                             " 2024-05-1", "2024/05/01", "2024-+5-01", "2024- 5-01", "2024-05- 1", "2024-05-01 ",
                             "２０２４-05-01", "2024-05-0١", "20240501", "abcd-ef-gh"}) {
        const QString s = QString::fromUtf8(text);
        const QDate expected = QDate::fromString(s, QStringLiteral("yyyy-MM-dd"));
        EXPECT_EQ(IsoDayFromText(s).isValid(), expected.isValid()) << text;
        EXPECT_EQ(IsoDayFromText(s), expected) << text;
    }
}

TEST(IsoDay, WritesAsQDateWritesIt)
{
    for (const QDate day : {QDate(1, 1, 1), QDate(9, 9, 9), QDate(2024, 2, 29), QDate(9999, 12, 31), QDate(-1, 3, 4),
                            QDate(-2024, 12, 1), QDate(10000, 1, 2), QDate(123456, 7, 8), QDate()})
        EXPECT_EQ(IsoDayText(day), day.toString(QStringLiteral("yyyy-MM-dd"))) << day.toString().toStdString();
}

} // namespace
