// Map of this file:
//   drop
//   morph unions
//   tree moves
#include "core/TreeMoves.h"

#include "core/EngineEvents.h"
#include "core/KVX_Preset.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "scene/KVX_Union.h"

#include <algorithm>
#include <cstddef>
#include <memory>

namespace {

constexpr int ReadOnlyTextID = 1040;

// The group whose own id is id, or the group whose member list holds the entry with that id.
KVX_TreeGroup* FindGroupOf(KVX_TreeGroup* node, uint32_t id)
{
    if (!node) return nullptr;
    if (node->GetID() == id) return node;
    for (KVX_Thingy* member : node->GetMembers())
        if (member && member->GetID() == id) return node;
    for (KVX_TreeGroup* child = node->GetFirstChildGroup(); child; child = child->GetNextSiblingGroup())
        if (KVX_TreeGroup* found = FindGroupOf(child, id)) return found;
    return nullptr;
}

void InsertMember(WEMList<KVX_Thingy*>& members, std::ptrdiff_t position, KVX_Thingy* member)
{
    position = std::clamp<std::ptrdiff_t>(position, 0, static_cast<std::ptrdiff_t>(members.Count()));
    members.Insert(static_cast<size_t>(position), member);
}

struct UnionWalk {
    std::deque<KVX_MorphUnion*>* Out;
    bool OnlySelected;
    std::deque<KVX_MorphUnion*> GroupUnions;
};

bool CollectGroupUnions(TWEMTreeNode* node, int /*depth*/, void* userData)
{
    auto& walk = *static_cast<UnionWalk*>(userData);
    auto* group = dynamic_cast<KVX_TreeGroup*>(node);
    if (!group) return true;
    CollectMorphUnions(group->GetMembers(), walk.GroupUnions);
    for (KVX_MorphUnion* morphUnion : walk.GroupUnions)
        if (!walk.OnlySelected || morphUnion->IsSelected()) walk.Out->push_back(morphUnion);
    return true;
}

// ==== drop ====

struct DropPlace {
    KVX_TopTreeGroup* Root;
    KVX_Thingy* Dragged;
    KVX_Thingy* Target;
    KVX_TreeGroup* TargetGroup;
    const WEMEvent* Drop;
    std::optional<int32_t> RowHeight;
    bool KeepFirst;
};

// True when a group from `from` up, below the root, is selected or dragged: the entry then
// travels inside that group. The root never moves, so it carries nothing along.
bool MovesWithGroupAbove(const DropPlace& place, KVX_TreeGroup* from)
{
    for (KVX_TreeGroup* group = from; group && group != place.Root; group = group->GetParentGroup())
        if (group->IsSelected() || group == place.Dragged) return true;
    return false;
}

std::ptrdiff_t FirstDropPosition(const DropPlace& place)
{
    const WEMList<KVX_Thingy*>& members = place.TargetGroup->GetMembers();
    std::ptrdiff_t position = place.Target ? members.IndexOf(place.Target) : -1;
    if (place.Drop && place.RowHeight && place.Drop->Y > *place.RowHeight / 2) ++position;
    // After the far-half step, so a drop after the root's first entry lands right behind it.
    if (place.KeepFirst && place.TargetGroup == place.Root && position <= 0) position = 1;
    return position;
}

void MoveDroppedEntries(const DropPlace& place)
{
    std::unique_ptr<WEMList<KVX_Thingy*>> entries = KVX_TreeGroup::CollectThingies(place.Root, true, true, false);
    // Each member after the first goes right behind the one before, so the moved members
    // keep their tree order on either half of the row.
    KVX_Thingy* lastInserted = nullptr;
    for (KVX_Thingy* entry : *entries) {
        if (entry != place.Dragged && !entry->IsSelected()) continue;
        auto* group = dynamic_cast<KVX_TreeGroup*>(entry);
        KVX_TreeGroup* above = group ? group->GetParentGroup() : FindGroupOf(place.Root, entry->GetID());
        if (MovesWithGroupAbove(place, above)) continue;

        if (group) {
            if (group == place.Root || group == place.TargetGroup || TWEMTreeNode::Contains(group, place.TargetGroup))
                continue;
            place.TargetGroup->AddChild(group);
        } else if (entry != place.Target) {
            place.Root->RemoveMemberEverywhere(entry);
            WEMList<KVX_Thingy*>& members = place.TargetGroup->GetMembers();
            const std::ptrdiff_t previous = lastInserted ? members.IndexOf(lastInserted) : -1;
            InsertMember(members, previous >= 0 ? previous + 1 : FirstDropPosition(place), entry);
            lastInserted = entry;
        }
    }
}

} // namespace

// ==== morph unions ====

namespace {

template <class T>
void CollectEntriesOfKind(const WEMList<KVX_Thingy*>& list, std::deque<T*>& out)
{
    out.clear();
    for (KVX_Thingy* entry : list)
        if (auto* found = dynamic_cast<T*>(entry)) out.push_back(found);
}

} // namespace

void CollectMorphUnions(const WEMList<KVX_Thingy*>& list, std::deque<KVX_MorphUnion*>& out)
{
    CollectEntriesOfKind(list, out);
}

void CollectPresets(const WEMList<KVX_Thingy*>& list, std::deque<KVX_Preset*>& out)
{
    CollectEntriesOfKind(list, out);
}

std::deque<KVX_MorphUnion*>& CollectMorphUnionsInTree(KVX_TreeGroup* root, std::deque<KVX_MorphUnion*>& out, int flags)
{
    out.clear();
    UnionWalk walk{&out, (flags & CollectSelectedUnionsOnly) != 0, {}};
    if (root) KVX_TreeGroup::Traverse(root, 0, CollectGroupUnions, &walk, false);
    return out;
}

// ==== tree moves ====

bool MoveInObjectTree(KVX_TopTreeGroup* root, int32_t movedID, int32_t targetID)
{
    if (!root || targetID == movedID || targetID == -1) return false;
    const auto movedKey = static_cast<uint32_t>(movedID);
    const auto targetKey = static_cast<uint32_t>(targetID);
    KVX_Thingy* moved = KVX_TreeGroup::FindEntry(root, movedKey);
    KVX_Thingy* target = KVX_TreeGroup::FindEntry(root, targetKey);
    if (!moved || moved == root || moved == target) return false;
    if (moved->IsReadOnly()) {
        WEMSystem().ShowWarning(WEMLanguage().GetText(ReadOnlyTextID), moved->GetName());
        return false;
    }
    KVX_TreeGroup* targetGroup = FindGroupOf(root, targetKey);
    KVX_TreeGroup* movedGroup = FindGroupOf(root, movedKey);
    if (moved == targetGroup) return false;
    const bool movedIsGroup = moved == movedGroup;

    if (!targetGroup) {
        // Dropped outside every entry: a folder goes to the end of the top level.
        if (!movedIsGroup) return false;
        root->AddChild(movedGroup);
        return true;
    }
    if (movedIsGroup) {
        if (TWEMTreeNode::Contains(movedGroup, targetGroup)) {
            WEMSystem().ShowMessage("Cannot move this group into a child group");
            return false;
        }
        targetGroup->AddChild(movedGroup);
        return true;
    }
    movedGroup->GetMembers().Remove(moved);
    WEMList<KVX_Thingy*>& members = targetGroup->GetMembers();
    InsertMember(members, target == targetGroup ? 0 : members.IndexOf(target), moved);
    return true;
}

void DropIntoTreeGroup(KVX_TopTreeGroup* root, KVX_Thingy* dragged, KVX_Thingy* target, KVX_TreeGroup* targetGroup,
                       const WEMEvent* drop, std::optional<int32_t> dropRowHeight, bool keepFirst)
{
    if (!root || !targetGroup) return;
    // A group from another tree would pull this tree's entries out of it.
    if (targetGroup != root && !TWEMTreeNode::Contains(root, targetGroup)) return;
    MoveDroppedEntries({root, dragged, target, targetGroup, drop, dropRowHeight, keepFirst});
    PostEventID(RefreshManagerPanelsEvent);
}
