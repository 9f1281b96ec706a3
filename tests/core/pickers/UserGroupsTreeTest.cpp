// The user-group tree's placement of groups and its height.

#include "pickers/UserGroupsTree.h"
#include "acs_api/Acs_API2_CustomTypes.h"
#include "platform/AppError.h"

#include <gtest/gtest.h>

namespace {

// Builds a group whose name is "G" followed by its id. A group that names itself as parent is a
// root.
T2UserGroup Group(const char* id, const char* parent)
{
    T2UserGroup g;
    g.SetId(QString::fromLatin1(id));
    g.SetName(QStringLiteral("G") + QString::fromLatin1(id));
    g.SetParentId(QString::fromLatin1(parent));
    return g;
}

TEST(UserGroupsTree, HeightGrowsTwentyAnItemUpToEight)
{
    // The height is 28 plus 20 for each item, with at most eight counted: 3 items give 28 + 60 =
    // 88, and both 8 and 12 give 188.
    const std::pair<int, int> cases[] = {{0, 28}, {1, 48}, {3, 88}, {7, 168}, {8, 188}, {12, 188}};
    for (const auto& [count, height] : cases)
        EXPECT_EQ(UserGroupsTree::TreeHeight(count), height) << count;
}

TEST(UserGroupsTree, AGroupListedBeforeItsParentIsLeftOutWithItsChildren)
{
    // 5 names 6 as its parent before 6 is listed; 7 hangs under the left-out 5.
    const std::vector<T2UserGroup> groups = {Group("1", "1"), Group("2", "1"), Group("5", "6"), Group("6", "1"),
                                             Group("7", "5"), Group("3", "2"), Group("9", "9")};
    const auto placed = UserGroupsTree::PlaceGroups(groups);
    std::vector<std::tuple<int, int, int>> got;
    for (const auto& p : placed)
        got.emplace_back(p.group, p.id, p.parent);
    // Each tuple holds the position in the input, the id and the parent's position, or -1 for a
    // root. Positions 2 and 4 are absent: they are groups 5 and 7.
    const std::vector<std::tuple<int, int, int>> expected = {{0, 1, -1}, {1, 2, 0}, {3, 6, 0}, {5, 3, 1}, {6, 9, -1}};
    EXPECT_EQ(got, expected);
}

TEST(UserGroupsTree, AnIdThatIsNoWholeNumberFails)
{
    // One bad id makes the whole call fail; the valid group before it is not returned.
    EXPECT_THROW(UserGroupsTree::PlaceGroups({Group("1", "1"), Group("x2", "1")}), AppError);
}

} // namespace
