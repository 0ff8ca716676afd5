/*
 * Searches, edits, sorts and labels folder trees on top of one shared walker, to which an
 * operation passes a callback that answers whether to go deeper, step over a subtree or end the
 * walk. Results come back through captured locals, so a walk that finds nothing leaves the null or
 * false they started with. The id lookups share a single search and differ in which half of its
 * match they return and in whether members of collapsed folders count. Adding a folder uses no
 * walk: it links the folder first, then drives selection and expansion, and posts the panel events
 * last.
 */
#include "scene/KVX_ManagerTreeServices.h"

#include "core/EngineEvents.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/StringUtils.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum class Step { Into, Over, Stop };

// Pre-order over start, its following siblings and their subtrees. visit(group, depth)
// says whether to go into the group's children, step over them or end the walk. Nodes of
// another kind are stepped over with their subtrees, as the tree group's own walks do.
// The children are read after the visit, so a visit may reorder them.
template <class Visit>
void WalkFolders(KVX_TreeGroup* start, Visit&& visit)
{
    TWEMTreeNode* node = start;
    size_t depth = 0;
    while (node) {
        Step step = Step::Over;
        if (auto* group = dynamic_cast<KVX_TreeGroup*>(node)) step = visit(group, depth);
        if (step == Step::Stop) return;
        // Into on a folder without children falls through to the sibling search below, just as
        // Over does.
        if (step == Step::Into && node->GetFirstChild()) {
            node = node->GetFirstChild();
            ++depth;
            continue;
        }
        // Climbs until a node with a next sibling turns up. Depth counts the levels below start,
        // so running out of siblings at depth 0 ends the walk before start's own parent is
        // reached. With a chain A, B, C of single children, the climb from C goes through depth 1
        // (B) to depth 0 (A) and returns there.
        while (!node->GetNextSibling()) {
            if (depth == 0) return;
            node = node->GetParent();
            --depth;
        }
        node = node->GetNextSibling();
    }
}

const char* NameOf(const TWEMTreeNode* node)
{
    // A tree node need not be a named item; one that is not compares as an empty name.
    const auto* thingy = dynamic_cast<const TWEMThingy*>(node);
    return thingy ? thingy->GetName() : "";
}

const char* NameOf(const KVX_Thingy* item)
{
    return item ? item->GetName() : "";
}

template <class T>
bool NameBefore(const T* a, const T* b)
{
    // Strictly less, as std::is_sorted and std::stable_sort require: equal names answer false both
    // ways round, which lets the stable sort keep their order.
    return CompareNoCase(NameOf(a), NameOf(b)) < 0;
}

void ResetCursor(WEMList<KVX_Thingy*>& list)
{
    // The cursor is a pointer to a slot plus its index. After a reorder that slot may hold another
    // item, so both are cleared together.
    list.CursorElement = nullptr;
    list.CursorIndex = -1;
}

// The folder and the entry (the folder itself or one of its members) that carry id.
struct IDMatch {
    KVX_TreeGroup* Folder = nullptr;
    KVX_Thingy* Entry = nullptr;
};

IDMatch FindID(KVX_TreeGroup* node, uint32_t id, bool collapsedMembersToo)
{
    IDMatch match;
    WalkFolders(node, [&](KVX_TreeGroup* group, size_t) {
        // A folder's own id is tested before its members, and the first match in walk order wins.
        // A member of an early folder is therefore found before a later folder that carries the
        // same id.
        if (group->GetID() == id) {
            match = {group, group};
            return Step::Stop;
        }
        if (collapsedMembersToo || !group->IsCollapsed())
            for (KVX_Thingy* member : group->GetMembers())
                if (member && member->GetID() == id) {
                    match = {group, member};
                    return Step::Stop;
                }
        // Child folders of a collapsed folder are searched all the same.
        return Step::Into;
    });
    return match;
}

// The bubble passes over the child chain that this replaces gave the same order: a stable
// sort by name. It stays quick on folders with many children.
void SortChildFolders(KVX_TreeGroup* group)
{
    std::vector<TWEMTreeNode*> children;
    // The wanted order is kept in a vector because detaching and adding change the very sibling
    // links this loop follows.
    for (TWEMTreeNode* child = group->GetFirstChild(); child; child = child->GetNextSibling()) children.push_back(child);
    if (std::is_sorted(children.begin(), children.end(), NameBefore<TWEMTreeNode>)) return;
    std::stable_sort(children.begin(), children.end(), NameBefore<TWEMTreeNode>);
    // All children are detached before the first is added back. AddChild puts a folder last, so
    // adding them in sorted order rebuilds the chain in that order.
    for (TWEMTreeNode* child : children) child->Detach();
    for (TWEMTreeNode* child : children) group->AddChild(child);
}

void SortMembers(KVX_TreeGroup* group)
{
    WEMList<KVX_Thingy*>& members = group->GetMembers();
    // A list already in order returns here and keeps its cursor. Null entries are allowed and
    // compare as empty names.
    if (std::is_sorted(members.begin(), members.end(), NameBefore<KVX_Thingy>)) return;
    std::stable_sort(members.begin(), members.end(), NameBefore<KVX_Thingy>);
    ResetCursor(members);
}

} // namespace

KVX_Thingy* KVX_ManagerTreeServices::FindFirstVisibleMember(KVX_TreeGroup* node)
{
    KVX_Thingy* found = nullptr;
    WalkFolders(node, [&](KVX_TreeGroup* group, size_t) {
        if (group->IsHidden()) return Step::Over;
        WEMList<KVX_Thingy*>& members = group->GetMembers();
        for (size_t i = 0; i < members.Count(); ++i)
            if (members[i]) {
                found = members[i];
                // Index and element pointer are written as a pair so that both name slot 0.
                members.CursorIndex = 0;
                members.CursorElement = &members[0];
                return Step::Stop;
            }
        return Step::Into;
    });
    return found;
}

KVX_Thingy* KVX_ManagerTreeServices::FindTreeItemByID(KVX_TreeGroup* node, uint32_t id)
{
    return FindID(node, id, false).Entry;
}

KVX_TreeGroup* KVX_ManagerTreeServices::FindTreeGroupByID(KVX_TreeGroup* node, uint32_t id)
{
    return FindID(node, id, false).Folder;
}

KVX_TreeGroup* KVX_ManagerTreeServices::FindGroupContaining(KVX_TreeGroup* node, uint32_t id)
{
    return FindID(node, id, true).Folder;
}

KVX_Thingy* KVX_ManagerTreeServices::FindMemberByName(KVX_TreeGroup* node, const char* name)
{
    // A null name matches nothing, not even members with an empty name.
    if (!name) return nullptr;
    KVX_Thingy* found = nullptr;
    WalkFolders(node, [&](KVX_TreeGroup* group, size_t) {
        for (KVX_Thingy* member : group->GetMembers())
            if (member && CompareNoCase(member->GetName(), name) == 0) {
                found = member;
                return Step::Stop;
            }
        return Step::Into;
    });
    return found;
}

bool KVX_ManagerTreeServices::DeleteThingyFromTree(KVX_TreeGroup* root, KVX_Thingy* item)
{
    if (!item) return false;
    bool listed = false;
    // This first walk only looks. An item that is a folder of the tree but is in no member list
    // counts as not listed and is not destroyed.
    WalkFolders(root, [&](KVX_TreeGroup* group, size_t) {
        listed = group->GetMembers().Contains(item);
        return listed ? Step::Stop : Step::Into;
    });
    if (!listed) return false;
    RemoveThingyFromTree(root, item);
    delete item;
    return true;
}

void KVX_ManagerTreeServices::RemoveThingyFromTree(KVX_TreeGroup* root, KVX_Thingy* item)
{
    if (!item) return;
    // The item is matched by pointer, and the walk goes on after a hit because several folders may
    // list the same item. Repeating Remove until it answers false takes out duplicates within one
    // list.
    WalkFolders(root, [&](KVX_TreeGroup* group, size_t) {
        // Each removal resets the list's cursor.
        while (group->GetMembers().Remove(item)) {
        }
        return Step::Into;
    });
}

bool KVX_ManagerTreeServices::ExpandPathTo(KVX_TreeGroup* node, KVX_Thingy* item)
{
    if (!item) return true;
    KVX_TreeGroup* holder = nullptr;
    WalkFolders(node, [&](KVX_TreeGroup* group, size_t) {
        // The first match in walk order decides: when several folders list the item, only the path
        // to the first is opened.
        if (group == item || group->GetMembers().Contains(item)) holder = group;
        return holder ? Step::Stop : Step::Into;
    });
    if (!holder) return true;
    // The climb follows the parent links up to the root, so it may pass above the folder the
    // search started from.
    for (TWEMTreeNode* up = holder; up; up = up->GetParent())
        if (auto* thingy = dynamic_cast<TWEMThingy*>(up)) thingy->SetCollapsed(false);
    return false;
}

void KVX_ManagerTreeServices::SortTree(KVX_TreeGroup* node, bool sortFolders, bool sortMembers)
{
    if (!sortFolders && !sortMembers) return;
    WalkFolders(node, [&](KVX_TreeGroup* group, size_t) {
        // Sorting inside the visit works because the walker reads the first child afterwards and
        // so enters the new order. Only children of visited folders are rearranged; the starting
        // folder and its siblings keep their places.
        SortGroup(group, sortFolders, sortMembers);
        return Step::Into;
    });
}

void KVX_ManagerTreeServices::SortGroup(KVX_TreeGroup* group, bool sortFolders, bool sortMembers)
{
    if (!group) return;
    if (sortFolders) SortChildFolders(group);
    if (sortMembers) SortMembers(group);
}

void KVX_ManagerTreeServices::AssignGroupPaths(KVX_TreeGroup* node)
{
    constexpr size_t Cut = std::string::npos;
    std::string path;
    // incoming[d]: length of the path that the folders at depth d extend; Cut below a folder
    // whose path did not fit.
    std::vector<size_t> incoming(1, 0);
    // One buffer serves the whole walk and is cut back to the parent's length at each folder. For
    // Root holding A (which holds B) and C, Root gives "Root:" and incoming[1] = 5, A gives
    // "Root:A:" and incoming[2] = 7, and B gives "Root:A:B:". C is at depth 1 again, so the buffer
    // is cut to 5 and becomes "Root:C:".
    WalkFolders(node, [&](KVX_TreeGroup* group, size_t depth) {
        size_t own = incoming[depth];
        if (own != Cut) {
            path.resize(own);
            const size_t nameLength = std::strlen(group->GetName());
            // The 1 is for the colon, and the limit itself is allowed: after a parent path of 9990
            // characters a name of 8 gives 9999 and fits, while a name of 9 does not.
            if (own + nameLength + 1 <= MaxGroupPathLength) {
                path.append(group->GetName(), nameLength);
                path += ':';
                own = path.size();
            } else {
                own = Cut;
            }
        }
        const char* text = own == Cut ? "" : path.c_str();
        group->SetGroupPath(text);
        for (KVX_Thingy* member : group->GetMembers())
            if (member) member->SetGroupPath(text);
        // Drops the entries of deeper levels left by an earlier branch and makes room for the one
        // this folder's children will read.
        incoming.resize(depth + 2);
        incoming[depth + 1] = own;
        return Step::Into;
    });
}

KVX_Thingy* FindTreeMemberByName(KVX_TreeGroup* node, const char* name)
{
    return KVX_ManagerTreeServices::FindMemberByName(node, name);
}

void HighlightTreeMembersByName(KVX_TreeGroup* node, const char* name)
{
    // Every member is written, so the walk has no early stop. A null name deselects all of them.
    WalkFolders(node, [&](KVX_TreeGroup* group, size_t) {
        for (KVX_Thingy* member : group->GetMembers())
            if (member) member->SetSelected(name && CompareNoCase(member->GetName(), name) == 0);
        return Step::Into;
    });
}

KVX_Thingy* FindFirstHighlightedMember(KVX_TreeGroup* node)
{
    KVX_Thingy* found = nullptr;
    WalkFolders(node, [&](KVX_TreeGroup* group, size_t) {
        for (KVX_Thingy* member : group->GetMembers())
            if (member && member->IsSelected()) {
                found = member;
                return Step::Stop;
            }
        return Step::Into;
    });
    return found;
}

void KVX_ManagerTreeServices::AddNewFolder(KVX_TopTreeGroup* root, KVX_TreeGroup* folder)
{
    if (!root || !folder) return;
    KVX_TreeGroup* parent = nullptr;
    // An anchor of 0 means none is set. The id may also belong to an entry that is no folder; the
    // cast then gives null and the root takes over.
    if (const uint32_t anchor = root->GetAnchorID())
        parent = dynamic_cast<KVX_TreeGroup*>(KVX_TopTreeGroup::FindByID(root, anchor, false, true));
    if (!parent) parent = root;
    // The folder is linked before its id goes to Select and before the expansion below, which
    // climbs by parent links and would otherwise stop at the folder itself.
    parent->AddChild(folder);
    if (KVX_WorkerManager* managers = GetManagers()) managers->DeselectOtherTrees(nullptr);
    root->Select(folder->GetID(), false, false);
    for (KVX_TreeGroup* group = folder; group; group = group->GetParentGroup()) group->SetCollapsed(false);
    PostEventID(ShowManagerPanelEvent);
    PostEventID(RefreshManagerPanelsEvent);
}
