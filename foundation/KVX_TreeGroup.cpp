/*
 * Builds, searches, saves, loads and prunes a tree of groups whose nodes each own child groups and
 * a list of member objects. Small local helpers turn raw node links into group links, and the
 * walkers below rest on them. Loading is driven by the base block reader, which hands each key to
 * the handler here; a nested group is created there and reads its own block the same way.
 * Selection lives as a flag on each object, while the top group adds only the id of an anchor.
 * Where entries are removed, they are unlinked from the tree before they are deleted.
 */
#include "foundation/KVX_TreeGroup.h"

#include "foundation/KeyedText.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"

#include <cstring>
#include <deque>
#include <memory>
#include <vector>

// Map of this file:
//   groups
//   walkers
//   text block
//   top group selection

namespace {

constexpr int NewFolderTextID = 1325;

// Children of a group are groups; a node of another kind is stepped over.
KVX_TreeGroup* GroupFrom(TWEMTreeNode* node)
{
    // The test starts with node itself, so callers pass the first candidate, and a null node
    // simply gives null.
    for (; node; node = node->GetNextSibling())
        if (auto* group = dynamic_cast<KVX_TreeGroup*>(node)) return group;
    return nullptr;
}

KVX_TreeGroup* FirstChildOf(const KVX_TreeGroup* group)
{
    return GroupFrom(group->GetFirstChild());
}

KVX_TreeGroup* NextSiblingOf(const KVX_TreeGroup* group)
{
    return GroupFrom(group->GetNextSibling());
}

// The filter applies to each object by itself: an unselected group is still descended into, and
// its selected members are listed. Range selection counts positions in this order, so child groups
// must stay ahead of members.
void CollectInTreeOrder(KVX_TreeGroup* group, bool includeGroups, bool includeMembers, bool onlySelected,
                        WEMList<KVX_Thingy*>& list)
{
    if (includeGroups && (!onlySelected || group->IsSelected())) list.Add(group);
    for (KVX_TreeGroup* child = FirstChildOf(group); child; child = NextSiblingOf(child))
        CollectInTreeOrder(child, includeGroups, includeMembers, onlySelected, list);
    if (!includeMembers) return;
    for (KVX_Thingy* member : group->GetMembers())
        if (member && (!onlySelected || member->IsSelected())) list.Add(member);
}

void SetSelectedEverywhere(KVX_TreeGroup* group, bool selected)
{
    group->SetSelected(selected);
    for (KVX_Thingy* member : group->GetMembers())
        if (member) member->SetSelected(selected);
    for (KVX_TreeGroup* child = FirstChildOf(group); child; child = NextSiblingOf(child))
        SetSelectedEverywhere(child, selected);
}

// Each entry is deleted, so an object may stand only once in the list and in no other group's
// list.
void DeleteMembers(WEMList<KVX_Thingy*>& members)
{
    // Members may look at the list while they go, so it is emptied first.
    std::deque<KVX_Thingy*> doomed = members.ToDeque();
    members.Clear();
    for (KVX_Thingy* member : doomed) delete member;
}

} // namespace

// ==== groups ====

KVX_TreeGroup::KVX_TreeGroup() : Members(std::make_unique<WEMList<KVX_Thingy*>>())
{
    // The text goes in as an argument, so a percent sign in it is not read as a format.
    // ReadChildGroup replaces this name.
    SetName("%s", WEMLanguage().GetText(NewFolderTextID));
}

KVX_TreeGroup::~KVX_TreeGroup()
{
    DeleteMembers(*Members);
}

void KVX_TreeGroup::SetKeyword(const char* keyword)
{
    // Null leaves an empty keyword, not the default one. A keyword of 300 characters is cut to its
    // first 255.
    Keyword = keyword ? keyword : "";
    if (Keyword.size() > MaxKeywordLength) Keyword.resize(MaxKeywordLength);
}

void KVX_TreeGroup::AddMember(KVX_Thingy* object)
{
    Members->Add(object);
}

void KVX_TreeGroup::RemoveMemberEverywhere(KVX_Thingy* object)
{
    // Repeats until nothing more is removed, so an object listed twice leaves the list completely.
    while (Members->Remove(object)) {
    }
    for (KVX_TreeGroup* child = FirstChildOf(this); child; child = NextSiblingOf(child))
        child->RemoveMemberEverywhere(object);
}

void KVX_TreeGroup::ClearMembersEverywhere()
{
    Members->Clear();
    for (KVX_TreeGroup* child = FirstChildOf(this); child; child = NextSiblingOf(child))
        child->ClearMembersEverywhere();
}

void KVX_TreeGroup::DeleteContents()
{
    DeleteChildren();
    DeleteMembers(*Members);
}

// Only the very first child is looked at: null when it is of another kind, where FirstChildOf
// would step on to the next group.
KVX_TreeGroup* KVX_TreeGroup::GetFirstChildGroup() const
{
    return dynamic_cast<KVX_TreeGroup*>(GetFirstChild());
}

KVX_TreeGroup* KVX_TreeGroup::GetNextSiblingGroup() const
{
    return dynamic_cast<KVX_TreeGroup*>(GetNextSibling());
}

KVX_TreeGroup* KVX_TreeGroup::GetParentGroup() const
{
    return dynamic_cast<KVX_TreeGroup*>(GetParent());
}

KVX_TopTreeGroup* KVX_TreeGroup::GetTopTreeGroup()
{
    KVX_TreeGroup* group = this;
    while (KVX_TreeGroup* parent = group->GetParentGroup()) group = parent;
    return dynamic_cast<KVX_TopTreeGroup*>(group);
}

void KVX_TreeGroup::MoveHiddenGroupsLast()
{
    // Moving a group changes the sibling links being walked, so the hidden ones are gathered
    // first. Children A, h1, B, h2 become A, B, h2, h1 after the first move and A, B, h1, h2 after
    // the second.
    std::vector<KVX_TreeGroup*> hidden;
    for (KVX_TreeGroup* child = GetFirstChildGroup(); child; child = child->GetNextSiblingGroup())
        if (child->IsHidden()) hidden.push_back(child);
    for (KVX_TreeGroup* group : hidden) group->MoveToEnd();
}

// ==== walkers ====

bool KVX_TreeGroup::Traverse(TWEMTreeNode* start, int depth, TraverseFunction function, void* userData,
                             bool postOrder)
{
    if (!function) return false;
    // The links of node are read after function has run on it, so function must not delete or
    // unlink the node it is given. An empty chain counts as a completed walk and returns true.
    for (TWEMTreeNode* node = start; node; node = node->GetNextSibling()) {
        if (!postOrder && !function(node, depth, userData)) return false;
        // A false from any depth is passed up through every level, which ends the whole walk.
        if (!Traverse(node->GetFirstChild(), depth + 1, function, userData, postOrder)) return false;
        if (postOrder && !function(node, depth, userData)) return false;
    }
    return true;
}

std::unique_ptr<WEMList<KVX_Thingy*>> KVX_TreeGroup::CollectThingies(KVX_TreeGroup* top, bool includeGroups,
                                                                     bool includeMembers, bool onlySelected)
{
    // A null top gives an empty list, not a null pointer.
    auto list = std::make_unique<WEMList<KVX_Thingy*>>();
    if (top) CollectInTreeOrder(top, includeGroups, includeMembers, onlySelected, *list);
    return list;
}

int KVX_TreeGroup::CountSelected(const KVX_TreeGroup* node, bool countMembers, bool countGroups)
{
    if (!node) return 0;
    int count = countGroups && node->IsSelected() ? 1 : 0;
    if (countMembers)
        for (KVX_Thingy* member : node->GetMembers())
            if (member && member->IsSelected()) ++count;
    for (KVX_TreeGroup* child = FirstChildOf(node); child; child = NextSiblingOf(child))
        count += CountSelected(child, countMembers, countGroups);
    return count;
}

// By the links, so a tree read from a file may be of any depth.
void KVX_TreeGroup::CollectAllMembers(const KVX_TreeGroup* node, WEMList<KVX_Thingy*>& list)
{
    for (const KVX_TreeGroup* group = node; group;) {
        for (KVX_Thingy* member : group->GetMembers())
            if (member) list.Add(member);
        // Goes down first; without a child it climbs until some group has a next sibling. For node
        // with children A (holding A1) and B the visits are node, A, A1, then up to A and across
        // to B.
        if (const KVX_TreeGroup* child = FirstChildOf(group)) {
            group = child;
            continue;
        }
        while (group && group != node && !NextSiblingOf(group)) group = group->GetParentGroup();
        // The climb halts at node, so the siblings of node itself are not collected.
        group = !group || group == node ? nullptr : NextSiblingOf(group);
    }
}

void KVX_TreeGroup::ExtractSelected(KVX_TreeGroup* node, WEMList<KVX_Thingy*>& list)
{
    if (!node) return;
    // The caller holds node (often the manager's top group): it is walked as if unselected.
    for (KVX_Thingy* member : node->GetMembers())
        if (member && member->IsSelected()) list.Add(member);
    ExtractFromChildren(node, list);
}

void KVX_TreeGroup::ExtractFromChildren(KVX_TreeGroup* node, WEMList<KVX_Thingy*>& list)
{
    KVX_TreeGroup* next = nullptr;
    for (KVX_TreeGroup* child = FirstChildOf(node); child; child = next) {
        // Taken before child may be deleted, since its links are gone afterwards.
        next = NextSiblingOf(child);
        if (child->IsSelected()) {
            // The order matters: the subtree's members are listed while the groups still hold
            // them, then the member lists are emptied, because the group destructors would
            // otherwise delete the objects just handed to the caller.
            CollectAllMembers(child, list);
            child->Detach();
            child->ClearMembersEverywhere();
            delete child;
        } else {
            // These members are now both in list and in their group, so a caller that deletes them
            // must also take them out of the tree.
            for (KVX_Thingy* member : child->GetMembers())
                if (member && member->IsSelected()) list.Add(member);
            ExtractFromChildren(child, list);
        }
    }
}

KVX_Thingy* KVX_TreeGroup::FindEntry(KVX_TreeGroup* node, uint32_t id)
{
    // Walks the sibling chain, so a call on a group also searches its later siblings. A null node
    // ends the recursion.
    for (KVX_TreeGroup* group = node; group; group = NextSiblingOf(group)) {
        if (group->GetID() == id) return group;
        for (KVX_Thingy* member : group->GetMembers())
            if (member && member->GetID() == id) return member;
        if (KVX_Thingy* found = FindEntry(FirstChildOf(group), id)) return found;
    }
    return nullptr;
}

KVX_TreeGroup* KVX_TreeGroup::FindGroupOfMember(KVX_TreeGroup* first, const KVX_Thingy* object)
{
    // Member lists may hold null entries, which a null object would match.
    if (!object) return nullptr;
    for (KVX_TreeGroup* group = first; group; group = NextSiblingOf(group)) {
        for (const KVX_Thingy* member : group->GetMembers())
            if (member == object) return group;
        if (KVX_TreeGroup* found = FindGroupOfMember(FirstChildOf(group), object)) return found;
    }
    return nullptr;
}

// ==== text block ====

// The sibling chain is walked here rather than by each group calling its next sibling, so
// a long row of groups does not grow the stack.
bool KVX_TreeGroup::SaveToStream_Text(std::FILE* stream, bool withBlock)
{
    SaveGroupBlock(stream, withBlock);
    // Calls SaveGroupBlock because SaveToStream_Text would write the followers again: in a row A,
    // B, C, group C would appear twice.
    for (KVX_TreeGroup* next = NextSiblingOf(this); next; next = NextSiblingOf(next)) next->SaveGroupBlock(stream, true);
    return true;
}

void KVX_TreeGroup::SaveGroupBlock(std::FILE* stream, bool withBlock)
{
    // Returns before the members and children are reached, so the whole subtree of a hidden group
    // is left out.
    if (Hidden) return;
    WEMSystem().Tick();
    const bool hasParent = GetParent() != nullptr;
    // A group without a parent is written under its keyword, with no name and no base keys; any
    // other is a "group" block carrying its name.
    TStartTextFileBlock block(hasParent ? "group" : Keyword.c_str(), hasParent ? GetName() : "", stream, withBlock);
    if (hasParent) WriteBaseKeys(stream);
    WriteKeyInt(stream, "Hidden", Hidden ? 1 : 0);
    std::fputc('\n', stream);
    for (KVX_Thingy* member : Members->ToDeque()) member->SaveToStream_Text(stream, true);
    for (KVX_TreeGroup* child = FirstChildOf(this); child; child = NextSiblingOf(child))
        child->SaveGroupBlock(stream, true);
}

bool KVX_TreeGroup::LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value)
{
    if (std::strcmp(key, StripToMemberName("Hidden")) == 0) {
        Hidden = ParseKeyInt(value) != 0;
        return true;
    }
    // The child consumes its block from the same stream, so the parent's reader goes on after the
    // child's closing brace.
    if (CompareNoCase(key, "group") == 0) return ReadChildGroup(stream, key, value);
    return true;
}

bool KVX_TreeGroup::ReadChildGroup(std::FILE* stream, const char* /*key*/, const char* value)
{
    // Linked only once read: a block that raises an error leaves no half-read group behind.
    auto child = std::make_unique<KVX_TreeGroup>();
    // A "Name" line inside the block is read later and replaces this one.
    child->SetName("%s", value);
    child->LoadFromStream_Text(stream);
    AddChild(child.release());
    return true;
}

// ==== top group selection ====

KVX_Thingy* KVX_TopTreeGroup::FindByID(KVX_TreeGroup* node, uint32_t id, bool searchMembers, bool searchGroups)
{
    if (!node) return nullptr;
    if (searchGroups && node->GetID() == id) return node;
    if (searchMembers)
        for (KVX_Thingy* member : node->GetMembers())
            if (member && member->GetID() == id) return member;
    // Groups are descended into even when searchGroups is false; the flag only decides whether a
    // group may be the result.
    for (KVX_TreeGroup* child = FirstChildOf(node); child; child = NextSiblingOf(child))
        if (KVX_Thingy* found = FindByID(child, id, searchMembers, searchGroups)) return found;
    return nullptr;
}

uint32_t KVX_TopTreeGroup::GetAnchorID()
{
    // The anchor is kept as an id and looked up at each call, so no pointer to a deleted object is
    // held. A stale id is also reset in the field.
    auto* anchor = GetThingyAs<KVX_Thingy>(AnchorID);
    if (!anchor || !anchor->IsSelected()) AnchorID = 0;
    return AnchorID;
}

void KVX_TopTreeGroup::DeselectAll()
{
    AnchorID = 0;
    SetSelectedEverywhere(this, false);
}

void KVX_TopTreeGroup::Select(uint32_t id, bool range, bool toggle)
{
    // Runs before the lookup, so a plain click on an unknown id still clears the selection and the
    // anchor; with a flag an unknown id changes nothing.
    if (!range && !toggle) DeselectAll();
    KVX_Thingy* entry = FindEntry(this, id);
    if (!entry) return;

    if ((range || toggle) && AnchorID != 0) {
        if (range) {
            // With a top T holding group A (member a) and member m, the order is T 0, A 1, a 2, m
            // 3. Anchor m and a click on A give 3 and 1, swapped to 1 to 3, which selects A, a and
            // m.
            std::unique_ptr<WEMList<KVX_Thingy*>> order = CollectThingies(this, true, true, false);
            std::ptrdiff_t from = 0; // an anchor that left the tree counts as the top
            std::ptrdiff_t to = 0;
            for (size_t i = 0; i < order->Count(); ++i) {
                if ((*order)[i]->GetID() == AnchorID) from = static_cast<std::ptrdiff_t>(i);
                if ((*order)[i] == entry) to = static_cast<std::ptrdiff_t>(i);
            }
            if (from > to) std::swap(from, to);
            // DeselectAll would also drop the anchor, which must survive.
            SetSelectedEverywhere(this, false);
            for (std::ptrdiff_t i = from; i <= to; ++i) (*order)[static_cast<size_t>(i)]->SetSelected(true);
        } else {
            entry->SetSelected(!entry->IsSelected());
        }
        // The anchor stays where it was, so further range clicks start from the same object.
        return;
    }
    AnchorID = id;
    entry->SetSelected(true);
}

void KVX_TopTreeGroup::DeleteSelected()
{
    struct Walk {
        static void Group(KVX_TreeGroup* group)
        {
            WEMList<KVX_Thingy*>& members = group->GetMembers();
            std::deque<KVX_Thingy*> all = members.ToDeque();
            // The list is refilled with the survivors in their old order before anything is
            // deleted, so a destructor that looks at it meets no doomed object.
            members.Clear();
            std::vector<KVX_Thingy*> doomed;
            for (KVX_Thingy* member : all) {
                if (member->IsSelected()) doomed.push_back(member);
                else members.Add(member);
            }
            for (KVX_Thingy* member : doomed) delete member;

            KVX_TreeGroup* next = nullptr;
            for (KVX_TreeGroup* child = FirstChildOf(group); child; child = next) {
                next = NextSiblingOf(child);
                if (child->IsSelected()) {
                    child->Detach();
                    // Everything below a selected group goes, whether selected or not.
                    child->DeleteContents();
                    delete child;
                } else {
                    Group(child);
                }
            }
        }
    };
    // The top is walked as if unselected: its owner holds it.
    Walk::Group(this);
    // The anchored object may just have been deleted, so the next flagged click sets a new anchor.
    AnchorID = 0;
}
