/*
 * Checks TCrypt, which hides a password as two key characters per password character, scattered
 * among filler characters that are not in the key. The key is a security string drawn from a
 * 64-character alphabet, and decoding ignores whatever the key does not contain. The tests
 * separate the two parts: KeyChars extracts the body, which is fixed for a given password and key,
 * and Filler gives the characters allowed in between, which vary from call to call. Since the
 * filler is random, tests about its lengths repeat the encoding many times and check bounds, not
 * exact texts.
 */
#include "config/Crypt.h"
#include "platform/AppError.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

// Sixteen different characters, the shortest valid length. That leaves 64 - 16 = 48 filler
// characters, the figure behind the longest runs tested below.
const QString kKey = QStringLiteral("Q7a+kZ0m/Tr3xWb9");

// Keeps the characters of the text that belong to the key, in their order: for an encoded
// password, its body without the filler.
QString KeyChars(const QString& text, const QString& key)
{
    QString r;
    for (QChar c : text) {
        if (key.contains(c))
            r += c;
    }
    return r;
}

// The alphabet without the key's characters, in alphabet order.
QString Filler(const QString& key)
{
    QString f;
    for (QChar c : TCrypt::Alphabet()) {
        if (!key.contains(c))
            f += c;
    }
    return f;
}

} // namespace

TEST(TCryptAlphabet, HoldsSixtyFourDifferentCharacters)
{
    const QString& a = TCrypt::Alphabet();
    EXPECT_EQ(a.size(), 64);
    EXPECT_EQ(QSet<QChar>(a.begin(), a.end()).size(), 64);
    for (QChar c : QStringLiteral("09AZaz+/"))
        EXPECT_TRUE(a.contains(c));
}

TEST(TCryptEncode, RoundTripsPasswords)
{
    const std::vector<QString> passwords = {
        QString(),
        QStringLiteral("a"),
        QStringLiteral("aa"),
        QStringLiteral("Secret-123!"),
        QStringLiteral("àéïõü ÿ\t\"\\"),
        QString(QChar(0)) + QChar(255) + QChar(1),
        QString(40, QLatin1Char('z')),
    };
    // Forty different characters, for the cases where the key is longer than the minimum.
    const QString longKey = TCrypt::Alphabet().left(40);
    for (const QString& pwd : passwords) {
        const QString a = TCrypt::EncodePWDEx(pwd, kKey, 0, 5);
        EXPECT_EQ(TCrypt::DecodePWDEx(a, kKey), pwd);
        // Two body characters per password character, so an empty password has none.
        EXPECT_EQ(KeyChars(a, kKey).size(), 2 * pwd.size());
        for (QChar c : a)
            EXPECT_TRUE(TCrypt::Alphabet().contains(c));
        EXPECT_EQ(TCrypt::DecodePWDEx(TCrypt::EncodePWDEx(pwd, longKey, 0, 5), longKey), pwd);
    }
    // A longer key encodes higher codes: 16 times its length.
    const QString wide = QString(QChar(16 * 40 - 1)) + QChar(300);
    EXPECT_EQ(TCrypt::DecodePWDEx(TCrypt::EncodePWDEx(wide, longKey, 0, 5), longKey), wide);
}

// Round trips alone would pass with encoder and decoder wrong in the same way (rotation
// direction, digit order); stored passwords must read back with any implementation of the scheme.
TEST(TCryptEncode, BodyIsTheKeyedSubstitutionWithARightRotatingKey)
{
    const QString key = QStringLiteral("ABCDEFGHIJKLMNOP");
    // Traced for "AA", code 65 = 4 * 16 + 1: position 1 of the key is B. Rotated right the key
    // starts PABC, where position 4 is D. Rotated again it starts OPAB, where position 1 is P, and
    // after one more turn NOPAB has B at position 4. The body is BDPB.
    const std::vector<std::pair<QString, QString>> cases = {
        // password, body: R[v mod 16], rotate right, R[v div 16], rotate right, per character
        {QStringLiteral("AA"), QStringLiteral("BDPB")},
        {QString(QChar(0)) + QChar(255), QStringLiteral("APNM")},
    };
    for (const auto& [pwd, body] : cases) {
        EXPECT_EQ(KeyChars(TCrypt::EncodePWDEx(pwd, key, 0, 5), key), body);
        // A text made by hand, filler around every body character, decodes the same way.
        QString text = QStringLiteral("xyz");
        for (QChar c : body)
            text += c + QStringLiteral("q9");
        EXPECT_EQ(TCrypt::DecodePWDEx(text, key), pwd);
    }
    // The same rule with the mixed key: z is 122 = 7 * 16 + 10, position 10 is r, and after one
    // rotation position 7 is 0.
    EXPECT_EQ(KeyChars(TCrypt::EncodePWDEx(QStringLiteral("z"), kKey, 0, 5), kKey), QStringLiteral("r0"));
}

TEST(TCryptEncode, EmptyPasswordIsOnlyALeadingFillerRun)
{
    // Repeated because the run's length is random. It has at least one character, so an encoded
    // empty password is never an empty text, which is what a refused key returns.
    for (int i = 0; i < 50; ++i) {
        const QString a = TCrypt::EncodePWDEx(QString(), kKey, 0, 5);
        EXPECT_GE(a.size(), 1);
        EXPECT_LE(a.size(), 5);
        EXPECT_TRUE(KeyChars(a, kKey).isEmpty());
        EXPECT_EQ(TCrypt::DecodePWDEx(a, kKey), QString());
    }
}

TEST(TCryptEncode, SamePasswordGivesDifferentTextsEachTime)
{
    const QString a = TCrypt::EncodePWDEx(QStringLiteral("password"), kKey, 0, 5);
    const QString b = TCrypt::EncodePWDEx(QStringLiteral("password"), kKey, 0, 5);
    // The body is the same in both texts; only the random filler can make them differ.
    EXPECT_NE(a, b);
    EXPECT_EQ(TCrypt::DecodePWDEx(b, kKey), QStringLiteral("password"));
}

TEST(TCryptEncode, RepeatedCharactersGiveDifferentBodies)
{
    const QString body = KeyChars(TCrypt::EncodePWDEx(QStringLiteral("aa"), kKey, 0, 5), kKey);
    ASSERT_EQ(body.size(), 4);
    // The key keeps turning from one character to the next: a is 97 = 6 * 16 + 1 and gives 7Z the
    // first time and 9+ the second.
    EXPECT_NE(body.left(2), body.mid(2));
}

TEST(TCryptEncode, FillerRunsStayWithinTheBounds)
{
    const QString filler = Filler(kKey);
    for (int i = 0; i < 30; ++i) {
        const QString a = TCrypt::EncodePWDEx(QStringLiteral("abcdef"), kKey, 0, 5);
        QStringList runs;
        QString run;
        // Cuts the text at each key character. A run may be empty, when two body characters stand
        // side by side, and is still recorded.
        for (QChar c : a) {
            if (kKey.contains(c)) {
                runs << run;
                run.clear();
            } else {
                run += c;
            }
        }
        runs << run;
        // Six password characters make 12 body characters, with a run before each and one after
        // the last: 13.
        ASSERT_EQ(runs.size(), 13);
        EXPECT_GE(runs.first().size(), 1);
        EXPECT_LE(runs.first().size(), 5);
        for (const QString& r : runs) {
            EXPECT_LE(r.size(), 5);
            EXPECT_EQ(QSet<QChar>(r.begin(), r.end()).size(), r.size()) << "a filler repeats within a run";
            for (QChar c : r)
                EXPECT_TRUE(filler.contains(c));
        }
        // With bounds 0 and 5 the later runs have 0 to 4 characters, and the leading one is a
        // character longer, 1 to 5.
        for (qsizetype k = 1; k < runs.size(); ++k)
            EXPECT_LE(runs[k].size(), 4);
    }
}

TEST(TCryptEncode, SwappedAndOutOfRangeBoundsAreNormalised)
{
    // Swapped bounds are put in order and negative ones raised to 0. The leading run then goes
    // from the lower bound plus one up to the upper bound, or is exactly the lower plus one when
    // both are equal: 3 and 3 give 4. No run exceeds the 48 filler characters, as none repeats
    // within a run, so 40 and 500 give 41 to 48.
    const std::vector<std::tuple<int, int, int, int>> cases = {
        // MinV, MaxV, shortest and longest leading run
        {5, 0, 1, 5}, {-3, 2, 1, 2}, {3, 3, 4, 4}, {0, 0, 1, 1}, {40, 500, 41, 48}, {150, 120, 48, 48},
    };
    for (const auto& [minV, maxV, lo, hi] : cases) {
        for (int i = 0; i < 20; ++i) {
            const QString a = TCrypt::EncodePWDEx(QStringLiteral("xy"), kKey, minV, maxV);
            ASSERT_FALSE(a.isEmpty());
            // Filler never contains a key character, so the index of the first body character is
            // the length of the leading run.
            const qsizetype lead = a.indexOf(KeyChars(a, kKey).left(1));
            EXPECT_GE(lead, lo) << minV << "," << maxV;
            EXPECT_LE(lead, hi) << minV << "," << maxV;
            EXPECT_EQ(TCrypt::DecodePWDEx(a, kKey), QStringLiteral("xy"));
        }
    }
}

TEST(TCryptDecode, FillerDoesNotMatter)
{
    const QString filler = Filler(kKey);
    const QString a = TCrypt::EncodePWDEx(QStringLiteral("door#7"), kKey, 0, 5);
    EXPECT_EQ(TCrypt::DecodePWDEx(KeyChars(a, kKey), kKey), QStringLiteral("door#7"));
    QString padded;
    // Seven fillers before every character make runs longer than the encoder was asked for; the
    // decoder must not depend on the bounds used.
    for (QChar c : a)
        padded += filler.left(7) + c;
    EXPECT_EQ(TCrypt::DecodePWDEx(padded + filler, kKey), QStringLiteral("door#7"));
    EXPECT_EQ(TCrypt::DecodePWDEx(filler, kKey), QString());
}

TEST(TCryptDecode, ADroppedKeyCharacterGivesTheFailureValue)
{
    const QString a = TCrypt::EncodePWDEx(QStringLiteral("door#7"), kKey, 0, 5);
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!kKey.contains(a.at(i)))
            continue;
        QString damaged = a;
        damaged.remove(i, 1);
        // Twelve body characters less one leave 11, which cannot be read in pairs. The failure
        // value is a text holding the single character 1, distinct from the empty text that an
        // empty password decodes to.
        EXPECT_EQ(TCrypt::DecodePWDEx(damaged, kKey), QString(QChar(1)));
    }
}

TEST(TCryptSecurityString, InvalidStringsAreRefusedBothWays)
{
    // In order: one character too short, 16 with a repeated one, 16 with one outside the alphabet,
    // empty, and 16 with an accented letter.
    const std::vector<QString> invalid = {
        kKey.left(15), kKey.left(15) + kKey.at(0),         kKey.left(15) + QLatin1Char('-'),
        QString(),     QStringLiteral("ABCDEFGHIJKLMNOé"),
    };
    const QString valid = TCrypt::EncodePWDEx(QStringLiteral("pw"), kKey, 0, 5);
    for (const QString& k : invalid) {
        EXPECT_FALSE(TCrypt::IsValidSecurityString(k)) << k.toStdString();
        // The two directions report a bad key differently: encoding returns an empty text,
        // decoding the failure value.
        EXPECT_EQ(TCrypt::EncodePWDEx(QStringLiteral("pw"), k, 0, 5), QString()) << k.toStdString();
        EXPECT_EQ(TCrypt::DecodePWDEx(valid, k), QString(QChar(1))) << k.toStdString();
    }
    // The longest valid string, since no character may repeat.
    EXPECT_TRUE(TCrypt::IsValidSecurityString(TCrypt::Alphabet()));
}

TEST(TCryptSecurityString, GeneratedStringsAreValidAndDiffer)
{
    QSet<QString> seen;
    for (int i = 0; i < 20; ++i) {
        const QString k = TCrypt::GeneratePWDSecutityString();
        EXPECT_EQ(k.size(), 16);
        EXPECT_TRUE(TCrypt::IsValidSecurityString(k)) << k.toStdString();
        seen.insert(k);
        EXPECT_EQ(TCrypt::DecodePWDEx(TCrypt::EncodePWDEx(QStringLiteral("pw"), k, 0, 5), k), QStringLiteral("pw"));
    }
    // Asks only that not all 20 are equal, so a chance repetition does not fail the test.
    EXPECT_GT(seen.size(), 1);
}

TEST(TCryptEncode, ACharacterOutsideTheEncodableRangeIsRefused)
{
    // With a key of 16, code 256 is the first one out of range. The second case shows that valid
    // characters before it do not help, and the emoji is two UTF-16 units, both far above 255. The
    // refusal is an exception, unlike the empty text returned for a bad key.
    for (const QString& pwd : {QString(QChar(256)), QStringLiteral("ok") + QChar(0x20AC), QStringLiteral("\U0001F600")})
        EXPECT_THROW(TCrypt::EncodePWDEx(pwd, kKey, 0, 5), AppError);
}

TEST(TCryptRandomString, DrawsWithoutRepetition)
{
    const QString chars = QStringLiteral("abcdefgh");
    EXPECT_EQ(TCrypt::MakeRNDString(chars, 0), QString());
    EXPECT_EQ(TCrypt::MakeRNDString(chars, -2), QString());
    // Drawing as many characters as there are must give each of them once, hence the comparison
    // after sorting.
    const QString all = TCrypt::MakeRNDString(chars, 8);
    QString sorted = all;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, chars);
    // Asking for more than the source holds gives all 8, not a repetition or an error.
    EXPECT_EQ(TCrypt::MakeRNDString(chars, 20).size(), 8);
    // Every character can come first.
    QSet<QChar> firsts;
    // With even draws, the chance that one of the 8 characters never comes first in 400 tries is
    // below 1 in 10^22, so a failure points to the drawing and not to bad luck.
    for (int i = 0; i < 400; ++i)
        firsts.insert(TCrypt::MakeRNDString(chars, 1).at(0));
    EXPECT_EQ(firsts.size(), 8);
}
