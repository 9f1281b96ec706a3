/*
 * Picks out of a parsed reply the visits that held one card and turns such visits into
 * tab-separated text. Of walks the rows, keeps those whose card id or card name points to the
 * card, and sorts them. Text writes entries in the order it receives them, so the time order comes
 * from Of.
 */
#include "report/CardHistory.h"

#include "platform/AppError.h"

#include <algorithm>

namespace CardHistory {

std::vector<TEntry> Of(const Json& reply, const QString& card)
{
    const QString suffix = QStringLiteral(" - ") + card;
    std::vector<TEntry> entries;
    size_t index = 0;
    const auto rows = reply.find("rows");
    if (rows == reply.end() || !rows->is_array())
        RaiseError(QStringLiteral("The reply has no \"rows\" list"));
    for (const Json& record : *rows) {
        ++index;
        if (!record.is_object())
            RaiseError(QStringLiteral("Visit %1 of the reply is not a JSON object").arg(index));
        const auto text = [&](const char* member) {
            const auto it = record.find(member);
            return it == record.end() || it->is_null() ? QString() : JsonUtil::ValueText(*it);
        };
        const QString id = text("id_targeta"), name = text("nom_targeta");
        // The name counts only while the id is empty. For card 905, "(V) Ana - 905" matches but
        // "(V) Ana - 1905" does not, since the suffix is " - 905". An empty card matches nothing.
        if (card.isEmpty() || (id != card && !(id.isEmpty() && name.endsWith(suffix))))
            continue;
        entries.push_back({text("id_visita"), text("nom_visitant"), text("empresa_visitant"), text("nom_visitat"),
                           text("data_in"), text("data_out"), name});
    }
    // Start times compare as text; equal starts fall back to the id as a number, so 9 comes before
    // 10. An id that is no number counts as 0, and full ties keep the reply's order.
    std::stable_sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) {
        if (a.dataIn != b.dataIn)
            return a.dataIn < b.dataIn;
        return a.visitId.toLongLong() < b.visitId.toLongLong();
    });
    return entries;
}

QString Text(const std::vector<TEntry>& entries)
{
    QString out;
    for (const TEntry& e : entries)
        out += e.dataIn + QLatin1Char('\t') + e.dataOut + QLatin1Char('\t') + e.visitor + QLatin1Char('\t') + e.company +
               QLatin1Char('\t') + e.visited + QLatin1Char('\t') + e.visitId + QLatin1Char('\n');
    return out;
}

} // namespace CardHistory
