#include "platform/AppError.h"
#include "platform/JsonUtil.h"

#include <gtest/gtest.h>

using namespace JsonUtil;

TEST(JsonValueText, ReadsEachKindAsText)
{
    const Json j = Json::parse(R"({"s":"a\"b","i":17,"neg":-3,"f":1.5,"t":true,"f2":false,"n":null,"o":{"a":1,"b":[1,2]}})");
    const std::vector<std::pair<const char*, QString>> cases = {
        {"s", QStringLiteral("a\"b")}, {"i", QStringLiteral("17")}, {"neg", QStringLiteral("-3")},
        {"f", QStringLiteral("1.5")}, {"t", QStringLiteral("true")}, {"f2", QStringLiteral("false")},
        {"n", QStringLiteral("null")}, {"o", QStringLiteral("{\"a\":1,\"b\":[1,2]}")},
    };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(ValueText(j.at(key)), expected) << key;
}

TEST(JsonTruthValue, AcceptsBooleansInAnyCaseAndNumbers)
{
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
    EXPECT_EQ(FindPath(j, "flat.deeper"), nullptr);
    EXPECT_EQ(PathText(j, "nope", QStringLiteral("dflt")), "dflt");
}

TEST(JsonCompact, KeepsMemberOrderAndEscapes)
{
    Json j = Json::object();
    j["z"] = "q\"\\";
    j["a"] = 1;
    EXPECT_EQ(Compact(j), QStringLiteral(R"({"z":"q\"\\","a":1})"));
    EXPECT_THROW(Parse(std::string("{bad")), AppError);
    EXPECT_THROW(ParseObject("[1]"), AppError);
}
