#pragma once
// Folders of the manager trees. A group owns its member objects and its child groups;
// the top group adds click selection and deletion of the selection.
//
// Tree order, used by range selection: a group, then its child groups (each with its own
// subtree), then its members, then its next sibling. Index 0 is the top group.
#include "foundation/KVX_Thingy.h"
#include "foundation/TWEMTreeNode.h"
#include "foundation/WEMList.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class KVX_TopTreeGroup;

class KVX_TreeGroup : public TWEMTreeNode, public virtual KVX_Thingy, public virtual TWEMThingy {
public:
    static constexpr size_t MaxKeywordLength = 255;

    KVX_TreeGroup();
    // Deletes the members, then (through the node) the child groups.
    ~KVX_TreeGroup() override;

    // Reads a child group from a "group" block; derived trees make children of their kind.
    virtual bool ReadChildGroup(std::FILE* stream, const char* key, const char* value);
    // The "group" block (or, for a top group, its keyword) with members and child groups,
    // followed by the next sibling's block. A hidden group writes nothing of its own.
    bool SaveToStream_Text(std::FILE* stream, bool withBlock) override;
    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value) override;

    void SetOwner(TWEMThingy* owner) { Owner = owner; }
    TWEMThingy* GetOwner() const { return Owner; }
    bool IsHidden() const { return Hidden; }
    void SetHidden(bool hidden) { Hidden = hidden; }
    // Block name of a top group ("morphs", "selections", ...); at most 255 characters kept.
    void SetKeyword(const char* keyword);
    const char* GetKeyword() const { return Keyword.c_str(); }

    WEMList<KVX_Thingy*>& GetMembers() { return *Members; }
    const WEMList<KVX_Thingy*>& GetMembers() const { return *Members; }
    // Ownership passes to the group.
    void AddMember(KVX_Thingy* object);
    // These two only take objects out of the lists; nothing is deleted.
    void RemoveMemberEverywhere(KVX_Thingy* object);
    void ClearMembersEverywhere();
    // Deletes every child group and member object.
    void DeleteContents();

    KVX_TreeGroup* GetFirstChildGroup() const;
    KVX_TreeGroup* GetNextSiblingGroup() const;
    KVX_TreeGroup* GetParentGroup() const;
    // The root of the group's tree, climbed by the parent links; null when that root is no
    // top group.
    KVX_TopTreeGroup* GetTopTreeGroup();
    // The hidden child groups move after the visible ones; each kind keeps its order.
    void MoveHiddenGroupsLast();

    // Walks the sibling chain from start and each node's children (depth + 1); function runs
    // before the children, or after them with postOrder. Stops and returns false as soon as
    // function does.
    using TraverseFunction = bool (*)(TWEMTreeNode* node, int depth, void* userData);
    static bool Traverse(TWEMTreeNode* start, int depth, TraverseFunction function, void* userData,
                         bool postOrder);
    // In tree order over top's subtree.
    static std::unique_ptr<WEMList<KVX_Thingy*>> CollectThingies(KVX_TreeGroup* top, bool includeGroups,
                                                                 bool includeMembers, bool onlySelected);
    static int CountSelected(const KVX_TreeGroup* node, bool countMembers, bool countGroups);
    // Every member of node's subtree, group by group in pre-order.
    static void CollectAllMembers(const KVX_TreeGroup* node, WEMList<KVX_Thingy*>& list);
    // Collects the selected objects for deletion: a selected group gives all members below it
    // and is itself deleted (its members survive, in the list); other groups give their
    // selected members, which stay. node itself is never deleted.
    static void ExtractSelected(KVX_TreeGroup* node, WEMList<KVX_Thingy*>& list);
    // Group, its members, its first child's subtree, then its next siblings.
    static KVX_Thingy* FindEntry(KVX_TreeGroup* node, uint32_t id);
    // The group, in the sibling chain from first or below it, whose member list holds
    // object; null when none does.
    static KVX_TreeGroup* FindGroupOfMember(KVX_TreeGroup* first, const KVX_Thingy* object);

protected:
    // This group's own block with its members and child groups, without its siblings.
    virtual void SaveGroupBlock(std::FILE* stream, bool withBlock);

private:
    static void ExtractFromChildren(KVX_TreeGroup* node, WEMList<KVX_Thingy*>& list);

    TWEMThingy* Owner = nullptr;
    bool Hidden = false;
    std::string Keyword = "Unlabeled_group";
    std::unique_ptr<WEMList<KVX_Thingy*>> Members;
};

class KVX_TopTreeGroup : public KVX_TreeGroup {
public:
    KVX_TopTreeGroup() = default;

    // node itself (when groups are searched), its members, then its child groups; not its siblings.
    static KVX_Thingy* FindByID(KVX_TreeGroup* node, uint32_t id, bool searchMembers, bool searchGroups);

    void SetAnchorID(uint32_t id) { AnchorID = id; }
    // 0 once the anchored object is gone or no longer selected.
    uint32_t GetAnchorID();
    void DeselectAll();
    // Click selection: no flag selects only id and anchors it; range selects everything
    // between the anchor and id in tree order; toggle flips id. Without an anchor a flagged
    // click anchors id and adds it to the selection.
    void Select(uint32_t id, bool range, bool toggle);
    // Deletes the selected groups below the top (with their contents) and the selected members
    // of the others, keeping the order of the rest. The top group itself is never deleted.
    void DeleteSelected();

private:
    uint32_t AnchorID = 0;
};
