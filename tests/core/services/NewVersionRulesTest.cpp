#include "services/NewVersionRules.h"
#include "FailureOf.h"
#include "platform/AppError.h"

#include <gtest/gtest.h>

#include <functional>

using namespace NewVersionRules;

namespace {

// Holds a space, a dash and a digit, so a test that cuts, pads or quotes the title shows exactly
// where.
const QString kTitle = QStringLiteral("Duroraz - Biostar2");

// Checks each label twice against V.2.2.1: the automatic mode follows the table, and the manual
// mode offers every entry.
TEST(NewVersionRules, VersionNumbersAndTheDecisionOfBothModes)
{
    struct Case {
        const char* latest;
        qint64 number;
        bool automaticOffers;
    };
    // The number is a*10000 + b*100 + c. V.2.1.150 thus becomes 20250 and passes V.2.2.1 with
    // 20201. "Beta" shows that the prefix may be any text.
    const Case cases[] = {
        {"V.2.2.1", 20201, false},  {"V.2.3.0", 20300, true},  {"V.2.10.0", 21000, true},
        {"V.2.1.150", 20250, true}, {"V.2.2.0", 20200, false}, {"Beta.3.0.0", 30000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latest);
        EXPECT_EQ(VersionNumber(QString::fromLatin1(c.latest)), c.number);
        const UpdateDecision automatic = DecideUpdate(QStringLiteral("V.2.2.1"), QString::fromLatin1(c.latest), false);
        EXPECT_EQ(automatic.programNumber, 20201);
        EXPECT_EQ(automatic.latestNumber, c.number);
        EXPECT_EQ(automatic.offer, c.automaticOffers);
        EXPECT_TRUE(DecideUpdate(QStringLiteral("V.2.2.1"), QString::fromLatin1(c.latest), true).offer);
    }
}

TEST(NewVersionRules, VersionTextsThatAreNotPrefixAndThreeNumbersFail)
{
    // The message quotes the part that failed: an empty one for a missing or doubled dot, 'x' for
    // a letter, and '1 ' with its space, since parts are not trimmed.
    const std::pair<const char*, const char*> cases[] = {
        {"2.3.0", "'' is not a valid integer value"}, // no prefix: "3" and "0" are a and b, c is missing
        {"", "'' is not a valid integer value"},           {"V.2.x.1", "'x' is not a valid integer value"},
        {"V.2.2.1 ", "'1 ' is not a valid integer value"}, {"V..2.1", "'' is not a valid integer value"},
        {"V.2.2", "'' is not a valid integer value"},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(FailureOf([&] { VersionNumber(QString::fromLatin1(text)); }), QString::fromLatin1(error));
        // The manual mode would offer any version, yet it still fails here, because both labels
        // must give a number first.
        EXPECT_EQ(FailureOf([&] { DecideUpdate(QStringLiteral("V.2.2.1"), QString::fromLatin1(text), true); }),
                  QString::fromLatin1(error));
    }
}

TEST(NewVersionRules, DecimalIntegers)
{
    EXPECT_EQ(StrToIntDecimal(QStringLiteral("17")), 17);
    EXPECT_EQ(StrToIntDecimal(QStringLiteral("-1")), -1);
    EXPECT_EQ(StrToIntDecimal(QStringLiteral("+8")), 8);
    // Written as a subtraction because 2147483648 alone does not fit an int; the lowest int itself
    // must be accepted.
    EXPECT_EQ(StrToIntDecimal(QStringLiteral("-2147483648")), -2147483647 - 1);
    // 2147483648 is one above the highest int. The last text consists of Arabic-Indic digits,
    // which are refused: only ASCII digits count.
    for (const char* bad : {"", "-", "+", "1.0", "$1F", "2147483648", "١٢"}) {
        SCOPED_TRACE(bad);
        const QString text = QString::fromUtf8(bad);
        EXPECT_EQ(FailureOf([&] { StrToIntDecimal(text); }),
                  QLatin1Char('\'') + text + QStringLiteral("' is not a valid integer value"));
    }
}

TEST(NewVersionRules, TaggedDescriptionShowsTheLanguagesLinesAndTheLink)
{
    // The first "%s" of a line takes the version and the second the title. The Download line has
    // no tag, so it appears in every language.
    const QString info = QStringLiteral("[ENG]Version %s of %s is ready\r\n"
                                        "[CAT]La versio %s de %s\r\n"
                                        "Download: [https://example.com/get?v=2.3.0]");
    const QString memo = NewVersionText(QStringLiteral("V.2.3.0"), info, QString(), kTitle);
    // An empty language selects the ENG line. The tag is removed, and the CR LF breaks come out as
    // plain line feeds.
    EXPECT_EQ(memo, QStringLiteral("Version V.2.3.0 of Duroraz - Biostar2 is ready\n"
                                   "Download: [https://example.com/get?v=2.3.0]"));
    EXPECT_EQ(NewVersionLink(memo), QStringLiteral("https://example.com/get?v=2.3.0"));

    EXPECT_EQ(NewVersionText(QStringLiteral("V.2.3.0"), info, QStringLiteral("CAT"), kTitle),
              QStringLiteral("La versio V.2.3.0 de Duroraz - Biostar2\nDownload: [https://example.com/get?v=2.3.0]"));
}

// Other languages' lines stand side by side here: a loop that moved on after deleting [CAT]a would
// miss [ESP]b, which slides into its place.
TEST(NewVersionRules, LanguageFilterLooksAgainAtTheLineThatTakesADeletedLinesPlace)
{
    // A tag is exactly three characters in brackets at the start of the line, and its case
    // matters, so [eng]c is dropped as another language. [EN]e, [ENGf and a tag at the end of a
    // line count as plain text and stay. A line with only [ENG] becomes an empty line.
    const QStringList lines = {QStringLiteral("[CAT]a"), QStringLiteral("[ESP]b"), QStringLiteral("[eng]c"),
                               QStringLiteral("[ENG]d"), QStringLiteral("[ENG]"),  QStringLiteral("[EN]e"),
                               QStringLiteral("[ENGf"),  QStringLiteral(""),       QStringLiteral("g [CAT]"),
                               QStringLiteral("[CAT]h")};
    EXPECT_EQ(FilterLanguageLines(lines, QStringLiteral("ENG")),
              (QStringList{QStringLiteral("d"), QString(), QStringLiteral("[EN]e"), QStringLiteral("[ENGf"), QString(),
                           QStringLiteral("g [CAT]")}));
    EXPECT_EQ(EffectiveLanguage(QString()), QStringLiteral("ENG"));
    EXPECT_EQ(EffectiveLanguage(QStringLiteral("ESP")), QStringLiteral("ESP"));
}

TEST(NewVersionRules, DefaultTextNamesTheVersionAndTheQuotedTitle)
{
    // An empty description is replaced by a built-in question, so the dialog is never blank.
    EXPECT_EQ(NewVersionText(QStringLiteral("V.2.3.0"), QString(), QString(), kTitle),
              QStringLiteral("Version V.2.3.0 is available for \"Duroraz - Biostar2\".\n"
                             "Do you want to upgrade to the new version?"));
    EXPECT_EQ(NewVersionCaption(kTitle, QStringLiteral("V.2.2.1"), QStringLiteral("V.2.3.0")),
              QStringLiteral("Duroraz - Biostar2 (V.2.2.1) -> New Version: V.2.3.0"));
}

// Decoding is all or nothing: a text with a "%" that does not start a valid escape is used
// unchanged.
TEST(NewVersionRules, UrlEncodedDescriptionsAreDecodedOrShownAsTheyAre)
{
    // In the first entry %25s becomes "%s" and is then filled with the version, so decoding has to
    // come before formatting. The "+" turns into a space and the HTML entity into an apostrophe.
    const std::pair<const char*, const char*> cases[] = {
        {"New%20version%20%25s%0D%0AIt&#39;s+ready", "New version V.2.3.0\nIt's ready"},
        {"Caf%C3%A9%20%25s", "Café V.2.3.0"},
        {"Version %s: %s", "Version V.2.3.0: Duroraz - Biostar2"}, // "%s" is not URL encoding: kept as it is
        {"%5BENG%5DHello%0D%0A%5BCAT%5DHola", "Hello"},            // tags written encoded are filtered after decoding
        {"", "Version V.2.3.0 is available for \"Duroraz - Biostar2\".\nDo you want to upgrade to the new version?"},
    };
    for (const auto& [info, memo] : cases) {
        SCOPED_TRACE(info);
        EXPECT_EQ(NewVersionText(QStringLiteral("V.2.3.0"), QString::fromUtf8(info), QString(), kTitle),
                  QString::fromUtf8(memo));
    }
    EXPECT_EQ(DecodeUpgradeText(QStringLiteral("100%")), QStringLiteral("100%"));
}

// Positions are counted from 1 in the decoded text: "Save 100%25" first becomes "Save 100%", so
// both entries report character 9. In "Caf%C3%A9 %s" the final "%s" prevents the decoding, and the
// untouched "%C" at character 4 is reported. A placeholder may also ask for more than the two
// values given: "%1:s %s" uses the second value and then wants a third.
TEST(NewVersionRules, DescriptionsThatAreNotFormatTextsFail)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Save 100%", "Invalid format text: the \"%\" at character 9 ends the text; only \"%s\" (as "
                      "\"%[index:][-][width][.precision]s\") and \"%%\" are understood"},
        {"Save 100%25", "Invalid format text: the \"%\" at character 9 ends the text; only \"%s\" (as "
                        "\"%[index:][-][width][.precision]s\") and \"%%\" are understood"},
        {"Got %d files", "Invalid format text: the \"%\" at character 5 is followed by \"d\"; only \"%s\" (as "
                         "\"%[index:][-][width][.precision]s\") and \"%%\" are understood"},
        {"%s %s %s", "Invalid format text: the \"%s\" at character 7 has no value (2 values are given)"},
        {"%1:d", "Invalid format text: the \"%\" at character 1 is followed by \"1:d\"; only \"%s\" (as "
                 "\"%[index:][-][width][.precision]s\") and \"%%\" are understood"},
        {"Caf%C3%A9 %s", "Invalid format text: the \"%\" at character 4 is followed by \"C\"; only \"%s\" (as "
                         "\"%[index:][-][width][.precision]s\") and \"%%\" are understood"},
        {"%S", "Invalid format text: the \"%\" at character 1 is followed by \"S\"; only \"%s\" (as "
               "\"%[index:][-][width][.precision]s\") and \"%%\" are understood"},
        {"Got %-5d", "Invalid format text: the \"%\" at character 5 is followed by \"-5d\"; only \"%s\" (as "
                     "\"%[index:][-][width][.precision]s\") and \"%%\" are understood"},
        {"%*s", "Invalid format text: the \"%\" at character 1 is followed by \"*\"; only \"%s\" (as "
                "\"%[index:][-][width][.precision]s\") and \"%%\" are understood"},
        {"x %1:-8", "Invalid format text: the \"%\" at character 3 ends the text; only \"%s\" (as "
                    "\"%[index:][-][width][.precision]s\") and \"%%\" are understood"},
        {"%2:s", "Invalid format text: the \"%2:s\" at character 1 has no value (2 values are given)"},
        {"%1:s %s", "Invalid format text: the \"%s\" at character 6 has no value (2 values are given)"},
    };
    for (const auto& [info, error] : cases) {
        SCOPED_TRACE(info);
        EXPECT_EQ(FailureOf([&] { NewVersionText(QStringLiteral("V.2.3.0"), QString::fromUtf8(info), QString(), kTitle); }),
                  QString::fromUtf8(error));
    }
}

TEST(NewVersionRules, FormattingTakesArgumentsLiterally)
{
    // Arguments are not formatted again, whatever they hold.
    EXPECT_EQ(FormatStrings(QStringLiteral("%s|%%|%s"), {QStringLiteral("%s%d"), QStringLiteral("%%")}),
              QStringLiteral("%s%d|%|%%"));
    // Values left over without a placeholder are ignored; only a placeholder without a value is an
    // error.
    EXPECT_EQ(FormatStrings(QStringLiteral("no placeholders"), {}), QStringLiteral("no placeholders"));
    EXPECT_EQ(FormatStrings(QStringLiteral("%s"), {QStringLiteral("a"), QStringLiteral("unused")}), QStringLiteral("a"));
}

// Covers index, left alignment, width and precision, alone and together. Precision cuts the value
// first, then the width pads it.
TEST(NewVersionRules, FormattingAcceptsTheWholeStringSpecifier)
{
    const QStringList args = {QStringLiteral("V.2.3.0"), QStringLiteral("Duroraz - Biostar2")};
    // V.2.3.0 has 7 characters, so a width of 10 adds 3 spaces, on the left or, with "-", on the
    // right. "%-4.3s" cuts to "V.2" and adds one space. In "%1:s %0:s %s" the last placeholder
    // follows index 0 and so takes value 1 again.
    const std::pair<const char*, const char*> cases[] = {
        {"%1:s gets %0:s", "Duroraz - Biostar2 gets V.2.3.0"},
        {"%0:s %s", "V.2.3.0 Duroraz - Biostar2"}, // an index moves the next argument on
        {"%1:s %0:s %s", "Duroraz - Biostar2 V.2.3.0 Duroraz - Biostar2"},
        {"[%10s]", "[   V.2.3.0]"},
        {"[%-10s]", "[V.2.3.0   ]"},
        {"[%.3s|%.0s]", "[V.2|]"},
        {"[%-4.3s]", "[V.2 ]"},
        {"[%1:-20.7s]", "[Duroraz             ]"},
        {"[%3s]", "[V.2.3.0]"}, // a width never cuts
        {"[%.s]", "[]"},        // "." without digits: precision 0
        {"100%% %s", "100% V.2.3.0"},
    };
    for (const auto& [format, expected] : cases) {
        SCOPED_TRACE(format);
        EXPECT_EQ(FormatStrings(QString::fromUtf8(format), args), QString::fromUtf8(expected));
    }
    // Numbers above 9999 are refused, which keeps a description from asking for a huge amount of
    // padding.
    EXPECT_EQ(FailureOf([&] { FormatStrings(QStringLiteral("%99999s"), args); }),
              QStringLiteral("Invalid format text: the \"%\" at character 1 holds a number above 9999; only \"%s\" "
                             "(as \"%[index:][-][width][.precision]s\") and \"%%\" are understood"));
}

TEST(NewVersionRules, LinkNeedsItsClosingBracket)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Get [https://example.com/a b] or [https://example.com/c]", "https://example.com/a b"},
        {"Get [https://example.com/a", ""},
        {"Get [http://example.com/a]", ""},
        {"Get https://example.com/a]", ""},
        {"See [docs] then [https://x.test/y]", "https://x.test/y"},
    };
    for (const auto& [memo, link] : cases) {
        SCOPED_TRACE(memo);
        EXPECT_EQ(NewVersionLink(QString::fromUtf8(memo)), QString::fromUtf8(link));
    }
}

// CR LF counts as one break and not two, and a break at the very end adds no empty line. An empty
// line in the middle is kept, and an empty text has no lines at all.
TEST(NewVersionRules, LinesSplitAtEveryKindOfBreak)
{
    EXPECT_EQ(SplitLines(QStringLiteral("a\r\nb\nc\rd\r\n")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    EXPECT_EQ(SplitLines(QStringLiteral("a\r\n\r\nb")), (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}));
    EXPECT_TRUE(SplitLines(QString()).isEmpty());
}

} // namespace
