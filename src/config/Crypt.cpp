/*
 * Encodes each password character as two characters of the security string, with filler from
 * outside that string scattered around them. Decoding drops whatever is not in the string and
 * reads the rest in pairs. Both directions start from the same string and rotate it one place
 * after every key character, so a change to the rotation on one side must be matched on the other.
 * Both check the string first, since looking up a position needs distinct characters.
 */
#include "config/Crypt.h"

#include "platform/AppError.h"

#include <QRandomGenerator>

#include <utility>

namespace {

// Uniform in 0 .. n-1; 0 when n is 0 or less.
int Random(int n) { return n <= 0 ? 0 : int(QRandomGenerator::global()->bounded(n)); }

// "ABCD" becomes "DABC".
void RotateRight(QString& r)
{
    if (r.size() > 1)
        r = r.right(1) + r.left(r.size() - 1);
}

} // namespace

const QString& TCrypt::Alphabet()
{
    static const QString a = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    return a;
}

bool TCrypt::IsValidSecurityString(const QString& SecurityString)
{
    if (SecurityString.size() < 16)
        return false;
    for (qsizetype i = 0; i < SecurityString.size(); ++i) {
        const QChar c = SecurityString.at(i);
        if (SecurityString.indexOf(c, i + 1) >= 0 || !Alphabet().contains(c))
            return false;
    }
    return true;
}

QString TCrypt::MakeRNDString(const QString& Chars, int Count)
{
    QString left = Chars;
    QString result;
    for (int n = 0; n < Count && !left.isEmpty(); ++n) {
        const int l = int(left.size());
        const int pos = l - Random(l) - 1; // position L - Random(L), counted from 1
        result += left.at(pos);
        left.remove(pos, 1);
    }
    return result;
}

QString TCrypt::GeneratePWDSecutityString() { return MakeRNDString(Alphabet(), 16); }

QString TCrypt::EncodePWDEx(const QString& Data, const QString& SecurityString, int MinV, int MaxV)
{
    if (MaxV < MinV)
        std::swap(MinV, MaxV);
    if (MinV < 0)
        MinV = 0;
    if (MaxV > 100)
        MaxV = 100;
    if (MinV > MaxV) // a MinV above 100: runs of exactly the upper bound
        MinV = MaxV;
    if (!IsValidSecurityString(SecurityString))
        return QString();

    // v / 16 must be a valid index into the key, so a 16-character key takes codes 0 to 255.
    const int limit = 16 * int(SecurityString.size());
    for (QChar c : Data) {
        if (c.unicode() >= limit)
            RaiseError(QStringLiteral("The password holds a character that cannot be stored (only character codes 0 to %1)")
                           .arg(limit - 1));
    }

    // Filler shares no character with the key, which is what lets decoding tell them apart; a
    // 64-character key leaves none.
    QString filler;
    for (QChar c : Alphabet()) {
        if (!SecurityString.contains(c))
            filler += c;
    }
    QString r = SecurityString;
    QString body;
    // "A" (65) gives 1 and 4: key index 1, then index 4 after one rotation, which was index 3
    // originally.
    for (QChar c : Data) {
        const int v = c.unicode();
        body += r.at(v % 16);
        RotateRight(r);
        body += r.at(v / 16);
        RotateRight(r);
    }
    // With bounds 2 and 5 the leading run has 3 to 5 characters and later runs 2 to 4.
    QString result = MakeRNDString(filler, Random(MaxV - MinV) + MinV + 1);
    for (QChar b : body) {
        result += b;
        result += MakeRNDString(filler, Random(MaxV - MinV) + MinV);
    }
    return result;
}

QString TCrypt::DecodePWDEx(const QString& Data, const QString& SecurityString)
{
    if (!IsValidSecurityString(SecurityString))
        return DecodeFailure();
    QString body;
    for (QChar c : Data) {
        if (SecurityString.contains(c))
            body += c;
    }
    if (body.size() % 2 != 0)
        return DecodeFailure();
    QString r = SecurityString;
    QString out;
    for (qsizetype i = 0; i < body.size(); i += 2) {
        const int p1 = int(r.indexOf(body.at(i)));
        RotateRight(r);
        const int p2 = int(r.indexOf(body.at(i + 1)));
        RotateRight(r);
        out += QChar(char16_t(p1 + 16 * p2));
    }
    return out;
}
