#include "visits/VisitGridRules.h"

#include "platform/AppError.h"
#include "platform/Comuns.h"
#include "platform/StoredValues.h"
#include "services/apiVisitor.h"

namespace VisitGridRules {

const std::array<ColumnDef, 13>& Columns()
{
    static const std::array<ColumnDef, 13> columns = {{
        {"id_visita", "", "", false, 0, false},
        {"id_visitant", "", "", false, 0, false},
        {"nom_visitant", "nom_visitant", QT_TRANSLATE_NOOP("VisitGridRules", "Name"), true, 150, false},
        {"dni_visitant", "dni_visitant", QT_TRANSLATE_NOOP("VisitGridRules", "DNI"), true, 150, false},
        {"empresa_visitant", "empresa_visitant", QT_TRANSLATE_NOOP("VisitGridRules", "Company"), true, 150, false},
        {"descripcio", "descripcio", QT_TRANSLATE_NOOP("VisitGridRules", "Description"), true, 150, false},
        {"data_in", "data_in", QT_TRANSLATE_NOOP("VisitGridRules", "Date In"), true, 80, false},
        {"data_out", "data_out", QT_TRANSLATE_NOOP("VisitGridRules", "Date Out"), true, 80, false},
        {"id_visitat", "", "", false, 0, false},
        {"nom_visitat", "nom_visitat", QT_TRANSLATE_NOOP("VisitGridRules", "Visit to"), true, 100, false},
        {"id_targeta", "", "", false, 0, false},
        {"nom_targeta", "nom_targeta", QT_TRANSLATE_NOOP("VisitGridRules", "Visit Card"), true, 100, false},
        {"is_alive", "is_alive", QT_TRANSLATE_NOOP("VisitGridRules", "Status"), true, 30, true},
    }};
    return columns;
}

QString WidthSettingName(const char* tag) { return Stored::VisitColumnWidth.Name(QLatin1String(tag)); }

// Zero-padded, 24-hour and largest unit first, which makes the order of the texts the order of the
// moments.
QString NowText(const QDateTime& now) { return now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

// At "2024-05-06 12:00:00" a visit from 09:00:00 to 11:00:00 that day is over, whatever `isAlive`
// says. One ending at 13:00:00, or not yet started, is decided by `isAlive`.
Status StatusOf(const QString& dataIn, const QString& dataOut, bool isAlive, const QString& nowText)
{
    // QString's ordering compares UTF-16 code units, as the rule asks.
    if (dataIn < nowText && dataOut < nowText)
        return Status::Over;
    return isAlive ? Status::Active : Status::Inactive;
}

QString RedCell() { return QString::number(TDM_Comuns::ImageIndexOf(QStringLiteral("Red-Circle"))); }
QString GreenCell() { return QString::number(TDM_Comuns::ImageIndexOf(QStringLiteral("Green-Circle"))); }

QString StatusCell(Status status) { return status == Status::Active ? GreenCell() : RedCell(); }

bool ReleasesCard(Status status, const QString& idTargeta) { return status == Status::Inactive && !idTargeta.isEmpty(); }

const Json& RowsOf(const Json& reply)
{
    if (!reply.is_object())
        RaiseError(QStringLiteral("The reply of \"/visites\" is not a JSON object"));
    const auto it = reply.find("rows");
    if (it == reply.end())
        RaiseError(QStringLiteral("The reply of \"/visites\" has no \"rows\""));
    if (!it->is_array())
        RaiseError(QStringLiteral("The \"rows\" of the reply of \"/visites\" is not a list"));
    // Refers into `reply`, which must outlive the use of the result.
    return *it;
}

TRow RowOf(const Json& record, const QString& nowText, size_t index)
{
    if (!record.is_object())
        RaiseError(QStringLiteral("Visit %1 of the reply is not a JSON object").arg(index));
    const auto& columns = Columns();
    // A record 3 without "dni_visitant" fails with: Visit 3 of the reply has no "dni_visitant".
    auto member = [&](const char* name) -> const Json& {
        const auto it = record.find(name);
        if (it == record.end())
            RaiseError(QStringLiteral("Visit %1 of the reply has no \"%2\"").arg(index).arg(QLatin1String(name)));
        return *it;
    };

    TRow row;
    row.cells.reserve(VisitGrid::ColumnCount);
    QString dataIn, dataOut;
    // Stops before the status column, whose cell is derived below instead of copied from the
    // record.
    for (int c = 0; c < VisitGrid::ColStatus; ++c) {
        QString text = JsonUtil::ValueText(member(columns[size_t(c)].member));
        if (c == VisitGrid::ColDataIn) {
            // The status rule needs the seconds that the cell loses. A visit ending at "2024-05-06
            // 12:00:30" would, cut to "2024-05-06 12:00", sort below a now of "2024-05-06
            // 12:00:00" and count as over too early.
            dataIn = text;
            text.truncate(16);
        } else if (c == VisitGrid::ColDataOut) {
            dataOut = text;
            text.truncate(16);
        }
        row.cells.append(std::move(text));
    }
    const Json& alive = member("is_alive");
    bool isAlive = false;
    try {
        isAlive = JsonUtil::TruthValue(alive);
    } catch (...) {
        RethrowWithPrefix(QStringLiteral("Visit %1 of the reply: \"is_alive\": ").arg(index));
    }
    row.status = StatusOf(dataIn, dataOut, isAlive, nowText);
    row.cells.append(StatusCell(row.status));
    // Reads the card cell, so it has to come before that cell is emptied; the caller learns from
    // releaseCard that a card was there.
    row.releaseCard = ReleasesCard(row.status, row.cells.at(VisitGrid::ColIdTargeta));
    if (row.releaseCard)
        row.cells[VisitGrid::ColIdTargeta].clear();
    return row;
}

namespace {

// Characters [from, from + count) of the cell as a decimal number made of digits only.
std::optional<int> Digits(const QString& cell, qsizetype from, qsizetype count)
{
    // Checked before the loop, so that at(i) stays inside the text.
    if (cell.size() < from + count)
        return std::nullopt;
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const QChar ch = cell.at(i);
        // Refuses signs and spaces, which QString's own number reading would let through.
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return std::nullopt;
        // "05" goes 0, then 5; the callers ask for at most four digits, so the value cannot
        // overflow.
        value = value * 10 + (ch.unicode() - '0');
    }
    return value;
}

} // namespace

std::optional<QDate> DateOfCell(const QString& cell)
{
    const auto y = Digits(cell, 0, 4), m = Digits(cell, 5, 2), d = Digits(cell, 8, 2);
    // The three numbers are tested before they are read, and isValid turns down days such as
    // 2024-02-30.
    if (!y || !m || !d || !QDate::isValid(*y, *m, *d))
        return std::nullopt;
    return QDate(*y, *m, *d);
}

std::optional<QTime> TimeOfCell(const QString& cell)
{
    // In "2024-05-06 09:30" offset 11 starts "09" and offset 14 starts "30". A cell holding a date
    // alone is too short and gives nothing.
    const auto h = Digits(cell, 11, 2), m = Digits(cell, 14, 2);
    if (!h || !m || !QTime::isValid(*h, *m, 0))
        return std::nullopt;
    return QTime(*h, *m, 0);
}

} // namespace VisitGridRules
