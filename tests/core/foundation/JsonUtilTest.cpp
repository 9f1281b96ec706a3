/*
 * Pins down how JsonUtil reads values, walks paths, writes compact text and parses. The value
 * tests build their input with the library's own parser or by hand, so they do not depend on
 * JsonUtil's parsing. The parse tests then compare Parse and ParseFirstMemberWins with the
 * library's result, and use FailureOf to get the message of an expected failure.
 */
#include "platform/JsonUtil.h"
#include "FailureOf.h"
#include "platform/AppError.h"

#include <gtest/gtest.h>

using namespace JsonUtil;

TEST(JsonValueText, ReadsEachKindAsText)
{
    const Json j = Json::parse(R"({"s":"a\"b","i":17,"neg":-3,"f":1.5,"t":true,"f2":false,"n":null,"o":{"a":1,"b":[1,2]}})");
    // A string gives its bare content, without quotes or escapes, while null becomes the word
    // "null" and an object its compact JSON.
    const std::vector<std::pair<const char*, QString>> cases = {
        {"s", QStringLiteral("a\"b")}, {"i", QStringLiteral("17")},
        {"neg", QStringLiteral("-3")}, {"f", QStringLiteral("1.5")},
        {"t", QStringLiteral("true")}, {"f2", QStringLiteral("false")},
        {"n", QStringLiteral("null")}, {"o", QStringLiteral("{\"a\":1,\"b\":[1,2]}")},
    };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(ValueText(j.at(key)), expected) << key;
}

TEST(JsonTruthValue, AcceptsBooleansInAnyCaseAndNumbers)
{
    // Any number other than zero counts as true, so "-2" is true and "0.0" is false. Text that is
    // neither a boolean nor a number throws instead of counting as false.
    const std::vector<std::pair<QString, bool>> cases = {
        {"true", true}, {"TRUE", true}, {"False", false}, {"1", true}, {"0", false}, {"-2", true}, {"0.0", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(TruthValue(text), expected) << text.toStdString();
    for (const QString& bad : {QStringLiteral("yes"), QStringLiteral(""), QStringLiteral("t")})
        EXPECT_THROW(TruthValue(bad), AppError) << bad.toStdString();
    EXPECT_TRUE(TruthValue(Json(true)));
    EXPECT_FALSE(TruthValue(Json(0)));
}

TEST(JsonExactTrue, OnlyTheExactText)
{
    EXPECT_TRUE(ExactTrue(QStringLiteral("true")));
    EXPECT_TRUE(ExactTrue(Json(true)));
    // Unlike TruthValue, this neither ignores case, trims spaces nor accepts numbers, and it
    // answers false instead of throwing.
    for (const QString& other : {QStringLiteral("TRUE"), QStringLiteral("1"), QStringLiteral(" true"), QStringLiteral("")})
        EXPECT_FALSE(ExactTrue(other)) << other.toStdString();
}

TEST(JsonFindPath, WalksNestedObjects)
{
    const Json j = Json::parse(R"({"parent_id":{"id":"7","x":{"y":false}},"flat":1})");
    ASSERT_NE(FindPath(j, "parent_id.id"), nullptr);
    EXPECT_EQ(ValueText(*FindPath(j, "parent_id.id")), "7");
    EXPECT_EQ(PathText(j, "parent_id.x.y"), "false");
    EXPECT_EQ(FindPath(j, "parent_id.missing"), nullptr);
    // "flat" is a number, so there is nothing to descend into; the walk ends in a null pointer, as
    // for a missing member, and does not throw.
    EXPECT_EQ(FindPath(j, "flat.deeper"), nullptr);
    EXPECT_EQ(PathText(j, "nope", QStringLiteral("dflt")), "dflt");
}

TEST(JsonCompact, KeepsMemberOrderAndEscapes)
{
    Json j = Json::object();
    // "z" is added before "a" and must stay first, which a container sorted by name would not
    // give.
    j["z"] = "q\"\\";
    j["a"] = 1;
    EXPECT_EQ(Compact(j), QStringLiteral(R"({"z":"q\"\\","a":1})"));
    EXPECT_THROW(Parse(std::string("{bad")), AppError);
    // "[1]" is valid JSON, but ParseObject insists on an object at the top.
    EXPECT_THROW(ParseObject("[1]"), AppError);
}

// The reader builds the same document as the library's own parser, member order included.
TEST(JsonParse, BuildsWhatTheLibraryBuilds)
{
    // The inputs include the largest unsigned 64-bit integer, a float written with an exponent, an
    // escaped character, empty containers and a repeated member name.
    for (const std::string text :
         {R"({"b":1,"a":[true,false,null,-3,18446744073709551615,1.5e3,"x\u00e9"],"o":{}})", R"([[],[{}],{"k":[[1]]}])",
          R"("just text")", "42", R"({"d":1,"e":2,"d":{"z":3}})", R"([{"id":1},{"id":2},{"id":3}])"}) {
        const Json expected = Json::parse(text);
        EXPECT_EQ(Parse(text), expected) << text;
        // Equality treats an integer and a float of the same value as equal; comparing the text as
        // well catches a number stored as the wrong kind.
        EXPECT_EQ(Parse(text).dump(), expected.dump()) << text;
    }
}

TEST(JsonParse, FirstMemberWinsKeepsOnlyTheFirstOfRepeatedNames)
{
    // Names count as repeated only within one object. The second top-level "a" goes with its whole
    // subtree, the "a" nested under "b" stays, and the inner object of "c" keeps q as 1.
    EXPECT_EQ(ParseFirstMemberWins(R"({"a":1,"b":{"x":[1,{"a":0}]},"a":{"deep":[2]},"b":3,"c":[{"q":1,"q":2}]})").dump(),
              R"({"a":1,"b":{"x":[1,{"a":0}]},"c":[{"q":1}]})");
    // The last value in the first one's place, as the library does.
    EXPECT_EQ(Parse(std::string(R"({"a":1,"b":2,"a":3})")).dump(), R"({"a":3,"b":2})");
}

TEST(JsonParse, RefusesNestingPastTheLimitWithItsOwnMessage)
{
    // nested(3) gives "[[[]]]".
    const auto nested = [](size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    EXPECT_NO_THROW(Parse(nested(kMaxNesting)));
    // One level past the limit checks the exact boundary; a million levels checks that the depth
    // is refused during parsing, before deep recursion could exhaust the stack.
    for (const size_t levels : {size_t(kMaxNesting) + 1, size_t(1000000)}) {
        EXPECT_EQ(FailureOf([&] { Parse(nested(levels)); }), TooDeepMessage()) << levels;
        EXPECT_EQ(FailureOf([&] { ParseFirstMemberWins(nested(levels)); }), TooDeepMessage()) << levels;
    }
    // Levels inside a repeated member that is dropped still count.
    const std::string dropped = R"({"a":1,"a":)" + nested(kMaxNesting) + "}";
    // The outer object is one level and the arrays add kMaxNesting more, so the total is one too
    // many although the second "a" would be thrown away.
    EXPECT_EQ(FailureOf([&] { ParseFirstMemberWins(dropped); }), TooDeepMessage());
    // A syntax error met before the limit is reported as such.
    EXPECT_TRUE(FailureOf([&] {
                    // The stray x is the third character, so parsing stops there and never reaches
                    // the brackets that follow.
                    Parse("[[x" + nested(300));
                }).startsWith(QStringLiteral("Invalid JSON: [json.exception.parse_error")));
}

TEST(JsonParse, SyntaxErrorsNameTheLibrarysReason)
{
    for (const std::string text : {"{bad", "[1,]", "{} x", "", "[-]"}) {
        std::string expected;
        try {
            [[maybe_unused]] const Json parsed = Json::parse(text);
        } catch (const Json::exception& e) {
            // The expected reason is taken from the library at run time, so the test does not
            // depend on the library's exact wording.
            expected = e.what();
        }
        EXPECT_EQ(FailureOf([&] { Parse(text); }).toStdString(), "Invalid JSON: " + expected) << text;
    }
}
