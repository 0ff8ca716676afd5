#pragma once
// What the manager-tree commands share: the morph unions and presets of a tree, and the two
// drag-and-drop moves (object tree; morph, selection and object trees).
#include "foundation/WEMList.h"

#include <cstdint>
#include <deque>
#include <optional>

class KVX_MorphUnion;
class KVX_Preset;
class KVX_Thingy;
class KVX_TopTreeGroup;
class KVX_TreeGroup;
class WEMEvent;

// Empties out, then appends the list's morph unions in list order.
void CollectMorphUnions(const WEMList<KVX_Thingy*>& list, std::deque<KVX_MorphUnion*>& out);
// The same for the presets of a preset tree's member list.
void CollectPresets(const WEMList<KVX_Thingy*>& list, std::deque<KVX_Preset*>& out);

// flags for CollectMorphUnionsInTree
constexpr int CollectSelectedUnionsOnly = 1;
// Empties out and fills it depth first: a group's own unions (member order) before those of
// its child groups. Returns out.
std::deque<KVX_MorphUnion*>& CollectMorphUnionsInTree(KVX_TreeGroup* root, std::deque<KVX_MorphUnion*>& out,
                                                      int flags);

// Moves the entry movedID onto the entry targetID: a folder becomes the last child of the
// target's folder, a member goes just before the target member (first, when dropped on the
// folder itself). Refuses read-only entries (warning line) and folders dropped into their
// own subtree (box). True when something moved.
bool MoveInObjectTree(KVX_TopTreeGroup* root, int32_t movedID, int32_t targetID);

// Moves the dragged entry and the selected entries of root's tree into targetGroup: folders
// as its last children, members in tree order before target (or after it, when drop's Y
// lies on the far half of a row dropRowHeight high). With keepFirst, nothing lands before the
// first member of the root. An entry inside a moving folder moves with it. Then posts 12022.
// target may be null; drop and dropRowHeight may be absent.
void DropIntoTreeGroup(KVX_TopTreeGroup* root, KVX_Thingy* dragged, KVX_Thingy* target, KVX_TreeGroup* targetGroup,
                       const WEMEvent* drop, std::optional<int32_t> dropRowHeight, bool keepFirst);
