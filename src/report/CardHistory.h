#pragma once
// Who had a visit card: the visits of a "/visites" reply that held it, in time order. A visit
// holds the card while its card id names it; once the card is released, its card name
// ("(V) visitor - id") still says which card it carried.

#include "platform/JsonUtil.h"

#include <QString>
#include <vector>

namespace CardHistory {

struct TEntry {
    QString visitId, visitor, company, visited, dataIn, dataOut, cardName;
};

// The visits of the reply that held `card`, by start, then by id. Fails on a reply whose rows
// cannot be read, naming the visit.
std::vector<TEntry> Of(const Json& reply, const QString& card);

// One line per visit, tab-separated: start, end, visitor, company, person visited, visit id.
QString Text(const std::vector<TEntry>& entries);

} // namespace CardHistory
