/*
 * Checks how VisitCard puts a visitor's name and a card id into one user name, recognises such
 * names again, and writes the JSON bodies that bind or free a card. BoundName and IsCardName share
 * the form "(V) visitor - id", and the body test feeds the result of BoundName into BoundBody. The
 * tests need no server or fixture: they pass literal inputs and compare exact results.
 */
#include "visits/VisitCard.h"

#include "platform/JsonUtil.h"

#include <gtest/gtest.h>

namespace {

TEST(VisitCard, BoundNameFitsAndKeepsItsEnds)
{
    struct Case {
        QString visitor;
        QString id;
        QString expected;
    };
    // Twelve units more than the visitor part may hold with a three-digit id; the prefix and the
    // id must survive whole, so the visitor's name is what gets cut.
    const QString long50 = QString(50, QLatin1Char('x'));
    // 48 - "(V) " - " - 905" = 38 visitor units.
    const Case cases[] = {
        {"Anna Puig", "905", "(V) Anna Puig - 905"},
        {"", "905", "(V)  - 905"},
        {long50, "905", "(V) " + QString(38, QLatin1Char('x')) + " - 905"},
        {QString(38, QLatin1Char('y')), "905", "(V) " + QString(38, QLatin1Char('y')) + " - 905"},
        // A cut that would split a surrogate pair drops the whole character.
        {QString(37, QLatin1Char('z')) + QString::fromUtf8("\xF0\x9F\x98\x80") + "tail", "905",
         "(V) " + QString(37, QLatin1Char('z')) + " - 905"},
        // The cut falls after a space: the shortened part ends on its last letter.
        {QString::fromUtf8("Maximiliano Alejandro de la Santísima Trinidad"), "902",
         QString::fromUtf8("(V) Maximiliano Alejandro de la Santísima - 902")},
        {QString(30, QLatin1Char('w')) + "        Trinidad", "902", "(V) " + QString(30, QLatin1Char('w')) + " - 902"},
        // A name that fits is kept as typed.
        {"Anna ", "905", "(V) Anna  - 905"},
    };
    for (const Case& c : cases) {
        const QString name = VisitCard::BoundName(c.visitor, c.id);
        EXPECT_EQ(name, c.expected) << c.visitor.toStdString();
        // The size counts UTF-16 units. The emoji case ends at 47, not 48: 4 + 37 + 6, because the
        // 38th unit would be half a pair.
        EXPECT_LE(name.size(), VisitCard::kMaxNameLength);
    }
}

TEST(VisitCard, CardNamesAreThePlaceholderOrABoundNameOfTheUsersOwnId)
{
    struct Case {
        QString id;
        QString name;
        bool card;
    };
    // The id has to match whole: "(V) Anna - 132" ends in the characters 32 and still is no name
    // of card 32. One trailing space also disqualifies the placeholder.
    const Case cases[] = {
        {"905", "Visit-Card-905", true},        {"905", "(V) Anna Puig - 905", true}, {"905", "(V)  - 905", true},
        {"32", "Miguel Herrera Castro", false}, {"32", "Visit-Card-5", false},        {"32", "(V) Anna Puig - 905", false},
        {"32", "(V) Anna - 132", false},        {"32", "Visit-Card-32 ", false},      {"32", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VisitCard::IsCardName(c.id, c.name), c.card) << c.id.toStdString() << " " << c.name.toStdString();
}

TEST(VisitCard, BodiesCarryAnyVisitorNameIntact)
{
    // Quotes and a backslash must be escaped in JSON, so a body joined from raw text would not
    // parse back to this name. At 21 units it is not shortened either.
    const QString visitor = QStringLiteral("Joan \"el Gran\" C:\\dir");
    const QString name = VisitCard::BoundName(visitor, "905");
    const QString body = VisitCard::BoundBody(name, VisitCard::WindowText("2024-05-06", "09:30"),
                                              VisitCard::WindowText("2024-05-06", "17:00"));
    const Json parsed = JsonUtil::Parse(body);
    const Json& user = parsed.at("User");
    std::vector<std::string> keys;
    for (auto it = user.begin(); it != user.end(); ++it)
        keys.push_back(it.key());
    // The order is part of the check: sorted keys would put "disabled" first.
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "disabled", "start_datetime", "expiry_datetime"}));
    EXPECT_EQ(JsonUtil::FromStd(user.at("name").get<std::string>()), "(V) " + visitor + " - 905");
    EXPECT_EQ(user.at("disabled"), "false");
    EXPECT_EQ(user.at("start_datetime"), "2024-05-06T09:30:00");
    EXPECT_EQ(user.at("expiry_datetime"), "2024-05-06T17:00:00");

    // Compared as raw text, so key order, spacing and the absence of a window are all fixed.
    EXPECT_EQ(VisitCard::FreeBody("905"), R"({"User":{"name":"Visit-Card-905","disabled":"true"}})");
}

TEST(VisitCard, FreeOnlyWithPlaceholderNameAndDisabled)
{
    EXPECT_TRUE(VisitCard::IsFree("905", "Visit-Card-905", "true"));
    EXPECT_FALSE(VisitCard::IsFree("905", "Visit-Card-905", "false"));
    EXPECT_FALSE(VisitCard::IsFree("905", "Visit-Card-906", "true"));
    EXPECT_FALSE(VisitCard::IsFree("905", "(V) Anna - 905", "true"));
}

} // namespace
