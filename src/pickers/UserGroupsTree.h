#pragma once
// The user-group tree's rules, without widgets: where each group goes (a group is placed under
// its parent only when the parent came before it in the server's list) and how high the tree is.

#include <vector>

class T2UserGroup;

namespace UserGroupsTree {

struct TPlacement {
    int group = -1;  // index in the server's list
    int id = 0;      // the group's id as a whole number
    int parent = -1; // index (in the server's list) of the parent, -1 for a top-level group
};

// The groups that get a place, in the server's order. A group whose parent is listed after it,
// or not at all, is left out, and so are its children. Fails when an id is not a whole number.
std::vector<TPlacement> PlaceGroups(const std::vector<T2UserGroup>& groups);

// count × 20 + 28 below 8 items, else 188.
int TreeHeight(int itemCount);

} // namespace UserGroupsTree
