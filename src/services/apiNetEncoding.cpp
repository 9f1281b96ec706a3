/*
 * Works on the UTF-8 bytes of the input in one pass and turns the collected bytes back into text
 * at the end.
 */
#include "services/apiNetEncoding.h"

#include "platform/AppError.h"
#include "platform/HexDigit.h"

#include <QByteArray>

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
            // An escape cut off by the end of the input counts as a bad digit. "%41" gives 4 * 16
            // + 1 = 65, "A".
            const int hi = i + 1 < in.size() ? HexDigitValue(static_cast<unsigned char>(in.at(i + 1))) : -1;
            const int lo = i + 2 < in.size() ? HexDigitValue(static_cast<unsigned char>(in.at(i + 2))) : -1;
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
    // This follows the decoding, so "%26%2339;" also ends as "'".
    out.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    return out;
}
