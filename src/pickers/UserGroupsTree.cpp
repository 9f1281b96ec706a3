/*
 * Computes tree positions from a flat list in one forward pass, and the tree's height from its
 * item count.
 */
#include "pickers/UserGroupsTree.h"

#include "acs_api/Acs_API2_CustomTypes.h"
#include "platform/AppError.h"

#include <QHash>

namespace UserGroupsTree {

namespace {

int WholeNumber(const QString& text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok)
        RaiseError(QLatin1Char('\'') + text + QStringLiteral("' is not a valid integer value"));
    return n;
}

} // namespace

std::vector<TPlacement> PlaceGroups(const std::vector<T2UserGroup>& groups)
{
    std::vector<TPlacement> placed;
    QHash<QString, int> placedById; // id text → index in the server's list
    for (int i = 0; i < int(groups.size()); ++i) {
        const T2UserGroup& g = groups[size_t(i)];
        TPlacement p;
        p.group = i;
        // Converted before the parent is looked up, so a bad id fails the whole list even for a
        // group that would be left out.
        p.id = WholeNumber(g.Id());
        // A group that names itself as parent is top-level. For id(parent) listed as 1(1), 3(2),
        // 2(1), groups 1 and 2 are placed and 3 is dropped, because 2 was not yet known.
        if (g.ParentId() != g.Id()) {
            const auto parent = placedById.constFind(g.ParentId());
            if (parent == placedById.constEnd())
                continue;
            p.parent = *parent;
        }
        placedById.insert(g.Id(), i);
        placed.push_back(p);
    }
    return placed;
}

// 7 items give 168; 8 would give 188 by the same formula, so the cap starts without a jump.
int TreeHeight(int itemCount) { return itemCount < 8 ? itemCount * 20 + 28 : 188; }

} // namespace UserGroupsTree
