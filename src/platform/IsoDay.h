#pragma once
// A day as "yyyy-MM-dd", read and written without QDate's format parser and formatter: with the
// locale and calendar code they bring in, they were 0.4 MB of Qt's pages (0.5 MB of peak memory)
// that `duroraz-admin report` touched for nothing else. Results are those of QDate with that
// format; text other than four, two and two ASCII digits is left to QDate itself.

#include <QDate>
#include <QString>
#include <QStringView>

// As QDate::fromString(text, "yyyy-MM-dd").
QDate IsoDayFromText(QStringView text);

// As day.toString("yyyy-MM-dd").
QString IsoDayText(const QDate& day);
