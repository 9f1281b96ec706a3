#include "services/apiNetEncoding.h"

#include "platform/AppError.h"

#include <QByteArray>

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

QString TAPINetEncoding::URLDecode(const QString& input)
{
    const QByteArray in = input.toUtf8();
    QByteArray bytes;
    bytes.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%') {
            const int hi = i + 1 < in.size() ? HexDigit(in.at(i + 1)) : -1;
            const int lo = i + 2 < in.size() ? HexDigit(in.at(i + 2)) : -1;
            if (hi < 0 || lo < 0)
                RaiseError(QStringLiteral("Invalid URL encoded character (%1) at position %2")
                               .arg(QString::fromUtf8(in.mid(i, 3)))
                               .arg(i));
            bytes += char(hi * 16 + lo);
            i += 2;
        } else {
            bytes += c;
        }
    }
    QString out = QString::fromUtf8(bytes);
    out.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    return out;
}
