/*
 * Fixes the rules that turn a reply of the visit service into grid rows. RowOf makes one JSON
 * record into its cells, a status and a flag for giving the card back, while RowsOf takes the list
 * out of the whole reply and fails when it is absent or of another type. The current moment is
 * passed in as text, so no result depends on the clock. The remaining tests read dates and times
 * back out of cells and check the column table whose order the cells follow.
 */
#include "visits/VisitGridRules.h"

#include "FailureOf.h"
#include "platform/JsonUtil.h"
#include "services/apiVisitor.h"

#include <gtest/gtest.h>

namespace {

using namespace VisitGridRules;

const QString kNow = QStringLiteral("2024-05-06 12:00:00");

// The alive flag is a Json value so that cases can pass a boolean, a number or text. The ids
// deliberately mix a number, a null and a string.
Json Record(const char* in, const char* out, Json alive, const char* card = "905")
{
    Json r = Json::object();
    r["id_visita"] = 17;
    r["id_visitant"] = nullptr;
    r["nom_visitant"] = "Anna Puig";
    r["dni_visitant"] = "45872113G";
    r["empresa_visitant"] = "Acme";
    r["descripcio"] = "Audit";
    r["data_in"] = in;
    r["data_out"] = out;
    r["id_visitat"] = "12";
    r["nom_visitat"] = "Reception";
    r["id_targeta"] = card;
    r["nom_targeta"] = "(V) Anna Puig - 905";
    r["is_alive"] = std::move(alive);
    return r;
}

TEST(VisitGridRules, StatusAndCardReleaseAtAGivenMoment)
{
    struct Case {
        const char* what;
        const char* in;
        const char* out;
        Json alive;
        Status status;
        bool release;
    };
    // A card is given back only when the visit is not over, is not alive and holds a card. A visit
    // already over keeps its id even when it is not alive. The flag is also read from "TRUE" as
    // true and from 0 as false.
    const Case cases[] = {
        {"over, alive", "2024-05-06 08:00:00", "2024-05-06 11:59:59", true, Status::Over, false},
        {"over, not alive, holding a card", "2024-05-05 08:00:00", "2024-05-05 17:00:00", false, Status::Over, false},
        {"ongoing, alive", "2024-05-06 08:00:00", "2024-05-06 17:00:00", true, Status::Active, false},
        {"ongoing, not alive, holding a card", "2024-05-06 08:00:00", "2024-05-06 17:00:00", false, Status::Inactive, true},
        {"future, not alive", "2024-05-07 08:00:00", "2024-05-07 17:00:00", false, Status::Inactive, true},
        {"future, alive", "2024-05-07 08:00:00", "2024-05-07 17:00:00", "TRUE", Status::Active, false},
        {"ends exactly now: not over", "2024-05-06 08:00:00", "2024-05-06 12:00:00", 0, Status::Inactive, true},
        {"end before start, both past", "2024-05-06 11:00:00", "2024-05-06 10:00:00", true, Status::Over, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TRow row = RowOf(Record(c.in, c.out, c.alive), kNow, 1);
        EXPECT_EQ(row.status, c.status);
        EXPECT_EQ(row.releaseCard, c.release);
        ASSERT_EQ(row.cells.size(), VisitGrid::ColumnCount);
        // Over and Inactive share the cell "0", so the cell alone cannot tell them apart; the
        // status field can.
        EXPECT_EQ(row.cells[VisitGrid::ColStatus], c.status == Status::Active ? QStringLiteral("3") : QStringLiteral("0"));
        // Only the id is emptied on release; the name stays in the row.
        EXPECT_EQ(row.cells[VisitGrid::ColIdTargeta], c.release ? QString() : QStringLiteral("905"));
        EXPECT_EQ(row.cells[VisitGrid::ColNomTargeta], QStringLiteral("(V) Anna Puig - 905"));
    }
    // Without a card there is nothing to give back.
    EXPECT_FALSE(RowOf(Record("2024-05-06 08:00:00", "2024-05-06 17:00:00", false, ""), kNow, 1).releaseCard);
}

TEST(VisitGridRules, CellsOfARecord)
{
    const TRow row = RowOf(Record("2024-05-06 09:30:00", "2024-05-06 17:00:00", true), kNow, 1);
    // Ids become text whatever their JSON type: 17 gives "17" and a null gives "null". Dates keep
    // their first 16 characters, which drops the seconds.
    const QStringList expected = {
        "17", "null",      "Anna Puig", "45872113G",           "Acme", "Audit", "2024-05-06 09:30", "2024-05-06 17:00",
        "12", "Reception", "905",       "(V) Anna Puig - 905", "3"};
    EXPECT_EQ(row.cells, expected);
    // The cut counts UTF-16 units of a text shorter than 16 as it is.
    EXPECT_EQ(RowOf(Record("2024-05-06", "2024-05-06 17:00:00", true), kNow, 1).cells[VisitGrid::ColDataIn],
              QStringLiteral("2024-05-06"));
}

TEST(VisitGridRules, RecordsTheGridCannotRead)
{
    Json missing = Record("2024-05-06 09:30:00", "2024-05-06 17:00:00", true);
    missing.erase("data_out");
    // The last argument of RowOf serves to name the record in the message, here 4.
    EXPECT_EQ(FailureOf([&] { RowOf(missing, kNow, 4); }), QStringLiteral("Visit 4 of the reply has no \"data_out\""));
    Json noAlive = Record("2024-05-06 09:30:00", "2024-05-06 17:00:00", true);
    noAlive.erase("is_alive");
    EXPECT_EQ(FailureOf([&] { RowOf(noAlive, kNow, 2); }), QStringLiteral("Visit 2 of the reply has no \"is_alive\""));
    // Only the start is compared, as the rest of the message describes the unreadable value.
    EXPECT_TRUE(FailureOf([&] {
                    RowOf(Record("a", "b", "maybe"), kNow, 1);
                }).startsWith(QStringLiteral("Visit 1 of the reply: \"is_alive\": ")));
    EXPECT_EQ(FailureOf([&] { RowOf(Json::array(), kNow, 3); }),
              QStringLiteral("Visit 3 of the reply is not a JSON object"));

    EXPECT_EQ(FailureOf([] { RowsOf(JsonUtil::Parse(std::string(R"({"result":true})"))); }),
              QStringLiteral("The reply of \"/visites\" has no \"rows\""));
    EXPECT_EQ(FailureOf([] { RowsOf(JsonUtil::Parse(std::string(R"({"result":true,"rows":{}})"))); }),
              QStringLiteral("The \"rows\" of the reply of \"/visites\" is not a list"));
}

TEST(VisitGridRules, EditorReadsEachDateAndTimeOnItsOwn)
{
    struct Case {
        const char* cell;
        // No value means that this half of the cell cannot be read; the other half is judged
        // separately.
        std::optional<QDate> date;
        std::optional<QTime> time;
    };
    // February 30 loses the date but keeps 09:30, and hour 25 does the reverse. The cell
    // "+024-05-06 0:300" has the right 16 characters and still yields neither, so length alone is
    // not enough.
    const Case cases[] = {
        {"2024-05-06 09:30", QDate(2024, 5, 6), QTime(9, 30)},
        {"2024-02-30 09:30", std::nullopt, QTime(9, 30)},
        {"2024-05-06 25:30", QDate(2024, 5, 6), std::nullopt},
        {"2024-05-06", QDate(2024, 5, 6), std::nullopt},
        {"2024-5-06 09:30", std::nullopt, std::nullopt},
        {"+024-05-06 0:300", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        EXPECT_EQ(DateOfCell(QString::fromLatin1(c.cell)), c.date);
        EXPECT_EQ(TimeOfCell(QString::fromLatin1(c.cell)), c.time);
    }
}

TEST(VisitGridRules, ColumnLayout)
{
    QStringList tags, headers;
    for (const ColumnDef& c : Columns()) {
        tags << QLatin1String(c.tag);
        headers << QLatin1String(c.header);
    }
    // Columns 0, 1, 8 and 10 hold the ids and have neither tag nor header. Moving an entry would
    // put cells under the wrong heading.
    EXPECT_EQ(tags, (QStringList{"", "", "nom_visitant", "dni_visitant", "empresa_visitant", "descripcio", "data_in",
                                 "data_out", "", "nom_visitat", "", "nom_targeta", "is_alive"}));
    EXPECT_EQ(headers, (QStringList{"", "", "Name", "DNI", "Company", "Description", "Date In", "Date Out", "", "Visit to",
                                    "", "Visit Card", "Status"}));
    // Single digits are padded with zeros, giving the same layout as the dates in the records.
    EXPECT_EQ(NowText(QDateTime(QDate(2024, 5, 6), QTime(7, 5, 9))), QStringLiteral("2024-05-06 07:05:09"));
    // The tag is part of the setting's name, so renaming a tag also renames the setting for that
    // column's width.
    EXPECT_EQ(WidthSettingName("nom_visitant"), QStringLiteral("visita.sg.width.nom_visitant"));
}

} // namespace
