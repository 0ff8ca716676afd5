#pragma once
// Walks over the manager trees that several managers and commands share: find by id or
// name, the first visible item, removal and deletion wherever an item is listed, opening
// the folders down to an item, sorting and group paths.
//
// Each call takes a folder and covers it, its subtree and its following siblings with
// theirs, in walk order: a folder, its members, its child folders, then its next sibling.
// The walks keep their place in the tree links, not on the stack, so a tree read from a
// file may be of any depth. GUI thread only.
#include <cstddef>
#include <cstdint>

class KVX_Thingy;
class KVX_TopTreeGroup;
class KVX_TreeGroup;

class KVX_ManagerTreeServices {
public:
    // Longest group path kept, in characters.
    static constexpr size_t MaxGroupPathLength = 9999;

    // First member of the first visible folder that has members, whose list cursor is set
    // to the start; a hidden folder hides its subtree.
    static KVX_Thingy* FindFirstVisibleMember(KVX_TreeGroup* node);
    // The folder with that id, else a member with that id in an expanded folder.
    static KVX_Thingy* FindTreeItemByID(KVX_TreeGroup* node, uint32_t id);
    // The folder with that id, or the expanded folder holding a member with that id.
    static KVX_TreeGroup* FindTreeGroupByID(KVX_TreeGroup* node, uint32_t id);
    // As FindTreeGroupByID, collapsed folders included.
    static KVX_TreeGroup* FindGroupContaining(KVX_TreeGroup* node, uint32_t id);
    // First member whose name equals name, without regard to case; folders are not compared.
    static KVX_Thingy* FindMemberByName(KVX_TreeGroup* node, const char* name);

    // Destroys item when some member list of the tree holds it, after taking out every
    // entry of it, so no list is left pointing at a deleted object. True when destroyed;
    // an item the tree does not list stays with its caller.
    static bool DeleteThingyFromTree(KVX_TreeGroup* root, KVX_Thingy* item);
    // Takes every entry of item out of every member list; item itself is left alone.
    static void RemoveThingyFromTree(KVX_TreeGroup* root, KVX_Thingy* item);

    // Expands the folder that is or lists item, and all its ancestors up to the root, and
    // answers false; answers true, changing nothing, when item is not in the tree.
    static bool ExpandPathTo(KVX_TreeGroup* node, KVX_Thingy* item);
    // Child folders and members by name without regard to case; equal names keep their order.
    static void SortTree(KVX_TreeGroup* node, bool sortFolders, bool sortMembers);
    // The same for the group's own child folders and members only.
    static void SortGroup(KVX_TreeGroup* group, bool sortFolders, bool sortMembers);
    // Gives each folder and its members the path "Root:Folder:...:". A folder whose path
    // would pass MaxGroupPathLength gets an empty path, as does everything below it: a
    // shortened path would name another folder.
    static void AssignGroupPaths(KVX_TreeGroup* node);
    // A new folder of the tree, made visible as every new folder is: the last child of the
    // anchored folder (the root when the anchor is no folder), the only selected entry of
    // the manager trees, itself and every folder above it expanded; then the manager panel
    // is shown and refreshed (events 1007 and 12022). The tree owns the folder.
    static void AddNewFolder(KVX_TopTreeGroup* root, KVX_TreeGroup* folder);
};

// The tree helpers of the hotkeys, in the same walk order.
// First member named so, without regard to case (KVX_ManagerTreeServices::FindMemberByName).
KVX_Thingy* FindTreeMemberByName(KVX_TreeGroup* node, const char* name);
// Selects exactly the members named so, without regard to case, and deselects every other
// member; folders keep their selection.
void HighlightTreeMembersByName(KVX_TreeGroup* node, const char* name);
// First selected member; null when none is.
KVX_Thingy* FindFirstHighlightedMember(KVX_TreeGroup* node);
