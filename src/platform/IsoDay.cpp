#include "platform/IsoDay.h"

#include <array>

namespace {

// The digits of text[from, to) as a number; -1 if one of them is not an ASCII digit.
int Digits(QStringView text, qsizetype from, qsizetype to)
{
    int value = 0;
    for (qsizetype i = from; i < to; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + int(c - u'0');
    }
    return value;
}

void PutDigits(std::array<char16_t, 10>& out, size_t at, int value, int width)
{
    for (int i = width - 1; i >= 0; --i, value /= 10)
        out[at + size_t(i)] = char16_t(u'0' + value % 10);
}

} // namespace

QDate IsoDayFromText(QStringView text)
{
    if (text.size() == 10 && text[4] == u'-' && text[7] == u'-') {
        const int y = Digits(text, 0, 4), m = Digits(text, 5, 7), d = Digits(text, 8, 10);
        if (y >= 0 && m >= 0 && d >= 0)
            return QDate(y, m, d); // invalid (a null date) when there is no such day, as QDate reads it
    }
    return QDate::fromString(text.toString(), QStringLiteral("yyyy-MM-dd"));
}

QString IsoDayText(const QDate& day)
{
    if (!day.isValid() || day.year() < 1 || day.year() > 9999)
        return day.toString(QStringLiteral("yyyy-MM-dd"));
    std::array<char16_t, 10> text{};
    PutDigits(text, 0, day.year(), 4);
    text[4] = u'-';
    PutDigits(text, 5, day.month(), 2);
    text[7] = u'-';
    PutDigits(text, 8, day.day(), 2);
    return QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
}
