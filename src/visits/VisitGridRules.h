#pragma once
// The visit grid's rules, without widgets: the thirteen columns (tag, header, visibility, default
// width), the text cells of a visit record, the status of a visit at a given moment, which visits
// give their card back at a refill, and how the editor reads the date and time cells.

#include "platform/JsonUtil.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <array>
#include <optional>

namespace VisitGridRules {

struct ColumnDef {
    const char* member; // the visit record's member shown in the column
    const char* tag;    // names the stored width; empty for a column without one
    const char* header; // empty for none
    bool visible;
    int defaultWidth; // 0 for none
    bool image;       // the status column draws an image of the shared list
};

// The columns in grid order (the index is VisitGrid's layout).
const std::array<ColumnDef, 13>& Columns();

// The stored setting of a tagged column's width: "visita.sg.width." + tag.
QString WidthSettingName(const char* tag);

// The moment as the status rule compares it: "yyyy-mm-dd hh:mm:ss".
QString NowText(const QDateTime& now);

enum class Status {
    Over,     // started and ended before now
    Active,   // not over, and the service says it is alive
    Inactive, // not over, and the service says it is not alive
};

// Over when both full texts compare (code unit by code unit) below `nowText`.
Status StatusOf(const QString& dataIn, const QString& dataOut, bool isAlive, const QString& nowText);

// The status cell: the decimal index of "Green-Circle" for an active visit, of "Red-Circle" else.
QString StatusCell(Status status);
QString RedCell();
QString GreenCell();

// A visit that is not over and not active gives its card back, when it holds one.
bool ReleasesCard(Status status, const QString& idTargeta);

// The reply's "rows"; fails when it is missing or not a list.
const Json& RowsOf(const Json& reply);

struct TRow {
    QStringList cells; // the thirteen text cells; column 10 already emptied when releaseCard
    Status status = Status::Over;
    bool releaseCard = false;
};

// The grid row of one visit record (`index` counts from 1, for the failure's text). Fails when the
// record is not an object, lacks a member the grid reads, or "is_alive" is not a truth value.
TRow RowOf(const Json& record, const QString& nowText, size_t index);

// The editor's reading of a "yyyy-mm-dd hh:nn" cell: the date from characters 1-4, 6-7, 9-10 and
// the time from 12-13 and 15-16 (seconds 0). Nothing when those characters are not a valid
// number, date or time.
std::optional<QDate> DateOfCell(const QString& cell);
std::optional<QTime> TimeOfCell(const QString& cell);

} // namespace VisitGridRules
