// Map of this file:
//   helpers         objects in tree order, highlighted groups, the per-object folders
//   group commands  CreateNewGroup, AssignGroupToSelection, DeleteGroups
//   folders         CreateNewFolder, the named commands
//   trees           SyncObjectFolders, FillGroupsTree, FillMaterialsTree,
//                   RebuildGroupTrees, dropping the entries of items about to be destroyed
#include "scene/KVX_UtilityManager.h"

#include "core/EngineEvents.h"
#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "host/KVX_ShellHost.h"
#include "materials/KVX_MaterialManager.h"
#include "materials/TWEMMaterial.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/PolygonListEdits.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

namespace {
namespace group_commands_detail {

// ==== helpers ====

constexpr int SelectPolygonsForGroupTextID = 171;
constexpr int HighlightOneGroupTextID = 172;
constexpr int DeletedGroupsTextID = 297;
constexpr int DeleteGroupsTextID = 298;
constexpr int DefaultGroupNameTextID = 1122;
constexpr int NewFolderTextID = 1325;
constexpr int CreateNewGroupTextID = 1359;
constexpr int HighlightSomeGroupTextID = 1365;
constexpr int DefaultGroupCreatedTextID = 1366;
constexpr int AssignGroupTextID = 1369;
constexpr int NewGroupTextID = 1407;
constexpr int SelectPolygonsTextID = 1539;

constexpr const char* FolderObjectKey = "GROUP_OBJECT_ID";

// Every object of the tree, with a mesh or not: the folders stand for objects.
size_t SceneObjectCount()
{
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->ObjectManager) return 0;
    std::deque<KVX_Object*> all;
    return managers->ObjectManager->GetObjects(all, 0).size();
}

constexpr ListUndoRecords GroupUndoRecords{&KVX_UndoManager::PushGroupStateUndo,
                                           &KVX_UndoManager::PushPolygonGroupUndo};

KVX_TreeGroup& GroupListOf(KVX_Mesh& mesh)
{
    return mesh.GetGroupList();
}

KVX_Thingy* MakeDefaultGroup()
{
    auto* fallback = new TWEMGroup2();
    fallback->SetName("%s", UIText(DefaultGroupNameTextID));
    return fallback;
}

bool IsHighlightedGroup(const KVX_TreeGroup& list, size_t position)
{
    const TWEMGroup2* group = static_cast<const TWEMGroup2List&>(list).GetItem(static_cast<int64_t>(position));
    return group && group->IsSelected();
}

int CountHighlightedGroups(const std::vector<KVX_Object*>& objects)
{
    int count = 0;
    for (const KVX_Object* object : objects) {
        const TWEMGroup2List& list = object->Mesh->GetGroupList();
        for (size_t i = 0; i < list.GetMembers().Count(); ++i) count += IsHighlightedGroup(list, i) ? 1 : 0;
    }
    return count;
}

// The catalogue text with its "%d" filled in; never used as a format.
std::string WithGroupCount(int id, int count)
{
    std::string text = UIText(id);
    const size_t slot = text.find("%d");
    if (slot != std::string::npos) text.replace(slot, 2, std::to_string(count));
    return text;
}

uint32_t FolderObjectID(const KVX_TreeGroup& folder)
{
    return static_cast<uint32_t>(folder.GetIntProperty(FolderObjectKey));
}

// The direct child of root that stands for the object; null when there is none.
KVX_TreeGroup* FolderOf(KVX_TreeGroup& root, const KVX_Object& object)
{
    for (KVX_TreeGroup* child = root.GetFirstChildGroup(); child; child = child->GetNextSiblingGroup())
        if (FolderObjectID(*child) == object.GetID()) return child;
    return nullptr;
}

// Each object's entries of one list kind, appended in list order to its folder (root with
// fewer than two objects, or when the object has no folder).
template <class Item, class List>
void FillPerObject(KVX_TreeGroup* root, List& (TWEMPolyMesh::*listOf)() const,
                   void (*collect)(const List&, std::deque<Item*>&))
{
    if (!root) return;
    const bool perObject = SceneObjectCount() >= 2;
    for (KVX_Object* object : CollectMeshObjects(0)) {
        KVX_TreeGroup* target = root;
        if (perObject)
            if (KVX_TreeGroup* folder = FolderOf(*root, *object)) target = folder;
        std::deque<Item*> items;
        collect((*object->Mesh.*listOf)(), items);
        for (Item* item : items) target->AddMember(item);
    }
}

// Takes every listed entry of doomed out of every member list of root's tree.
void DropMembers(KVX_TreeGroup* root, const std::unordered_set<const KVX_Thingy*>& doomed)
{
    if (!root || doomed.empty()) return;
    std::vector<KVX_TreeGroup*> pending{root};
    while (!pending.empty()) {
        KVX_TreeGroup* group = pending.back();
        pending.pop_back();
        WEMList<KVX_Thingy*>& members = group->GetMembers();
        std::vector<KVX_Thingy*> kept;
        for (KVX_Thingy* member : members)
            if (!doomed.count(member)) kept.push_back(member);
        if (kept.size() != members.Count()) {
            members.Clear();
            for (KVX_Thingy* member : kept) members.Add(member);
        }
        for (KVX_TreeGroup* child = group->GetFirstChildGroup(); child; child = child->GetNextSiblingGroup())
            pending.push_back(child);
    }
}

KVX_TreeGroup* MaterialTreeRoot()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers && managers->MaterialManager ? managers->MaterialManager->GetMaterialTree() : nullptr;
}

} // namespace group_commands_detail
} // namespace

// ==== group commands ====

void KVX_UtilityManager::CreateNewGroup(const char* name)
{
    using namespace group_commands_detail;
    std::string groupName = name ? name : "";
    if (!name) MakeUniqueGroupName(UIText(NewGroupTextID), groupName);

    const std::vector<KVX_Object*> objects = CollectMeshObjects(KVX_ObjectManager::UnlockedWithSelection);
    if (objects.empty()) {
        WEMSystem().ShowWarning("%s", UIText(SelectPolygonsForGroupTextID));
        return;
    }
    KVX_WorkerManager* managers = GetManagers();
    if (managers) managers->DeselectOtherTrees(nullptr);
    // The Groups tree may not list every mesh's groups yet; their highlights go too.
    for (KVX_Object* object : CollectMeshObjects(0)) {
        const TWEMGroup2List& list = object->Mesh->GetGroupList();
        for (int32_t g = 0; g < list.GetCount(); ++g)
            if (TWEMGroup2* group = list.GetItem(g)) group->SetSelected(false);
    }

    for (KVX_Object* object : objects) {
        KVX_Mesh& mesh = *object->Mesh;
        TWEMGroup2List& list = mesh.GetGroupList();
        if (!OpenListForNewEntry(*object, list, "group", GroupUndoRecords, UIText(CreateNewGroupTextID))) continue;

        auto* group = new TWEMGroup2();
        group->SetName("%s", groupName.c_str());
        group->SetSelected(true);
        group->ListIndex = list.GetCount();
        list.AddMember(group);
        AssignPolygonsByCorners(mesh, &TWEMPolygon::GroupIndex, static_cast<int16_t>(group->ListIndex),
                                PolygonSelectedAbove);
        // The group's vertex list follows its polygons, as after assigning and deleting.
        mesh.BuildGroupVertexLists();
    }
    PostEventID(ShowManagerPanelEvent);
    PostEventID(RefreshManagerPanelsEvent);
}

void KVX_UtilityManager::AssignGroupToSelection()
{
    using namespace group_commands_detail;
    const std::vector<KVX_Object*> objects = CollectMeshObjects(0);
    if (CountHighlightedGroups(objects) != 1) {
        WEMSystem().ShowWarning("%s", UIText(HighlightOneGroupTextID));
        PostEventID(ShowManagerPanelEvent);
        return;
    }
    KVX_WorkerManager* managers = GetManagers();
    bool changed = false;
    for (KVX_Object* object : objects) {
        KVX_Mesh& mesh = *object->Mesh;
        const TWEMGroup2List& list = mesh.GetGroupList();
        const size_t nameable = std::min(list.GetMembers().Count(), PolygonIndexLimit);
        for (size_t i = 0; i < nameable; ++i) {
            if (!IsHighlightedGroup(list, i)) continue;
            if (KVX_UndoManager* undo = managers ? managers->UndoManager : nullptr)
                undo->PushPolygonGroupUndo(object, UIText(AssignGroupTextID));
            if (AssignPolygonsBySelection(mesh, &TWEMPolygon::GroupIndex, static_cast<int16_t>(i), PolygonSelectedAbove))
                changed = true;
            break;
        }
        mesh.BuildGroupVertexLists();
    }
    if (changed)
        WEMSystem().ShowStatusIfNew("%s", UIText(AssignGroupTextID));
    else
        WEMSystem().ShowWarning("%s", UIText(SelectPolygonsTextID));
    PostEventID(RefreshToolsEvent);
}

void KVX_UtilityManager::DeleteGroups()
{
    using namespace group_commands_detail;
    const ListDeletion deletion{GroupListOf,
                                IsHighlightedGroup,
                                &TWEMPolygon::GroupIndex,
                                GroupUndoRecords,
                                UIText(DeleteGroupsTextID),
                                [this](const std::vector<KVX_Thingy*>& removed) {
                                    DropMembers(GroupTree.get(), {removed.begin(), removed.end()});
                                },
                                MakeDefaultGroup};
    int count = 0;
    const std::vector<KVX_Object*> touched = PrepareListDeletion(CollectMeshObjects(0), deletion, count);
    if (count == 0) {
        WEMSystem().ShowWarning("%s", UIText(HighlightSomeGroupTextID));
        PostEventID(ShowManagerPanelEvent);
        return;
    }
    WEMSystem().ShowStatus("%s", WithGroupCount(DeletedGroupsTextID, count).c_str());

    for (KVX_Object* object : touched) {
        KVX_Mesh& mesh = *object->Mesh;
        if (DeleteListEntries(mesh, deletion)) WEMSystem().ShowWarning("%s", UIText(DefaultGroupCreatedTextID));
        TWEMGroup2List& list = mesh.GetGroupList();
        for (int32_t g = 0; g < list.GetCount(); ++g)
            if (TWEMGroup2* group = list.GetItem(g)) group->ListIndex = g;
        mesh.BuildGroupVertexLists();
    }
    PostEventID(RefreshToolsEvent);
    PostEventID(RefreshManagerPanelsEvent);
}

// ==== folders ====

KVX_TreeGroup* KVX_UtilityManager::CreateNewFolder(KVX_TreeGroup* root)
{
    using namespace group_commands_detail;
    if (!root) return nullptr;
    KVX_TreeGroup* parent = root;
    if (GetHighlightedIDCount() == 1 && GetHighlightedItem(0))
        if (KVX_TreeGroup* holder = FindGroupContaining(root, GetHighlightedID(0))) parent = holder;

    if (KVX_WorkerManager* managers = GetManagers()) managers->DeselectOtherTrees(nullptr);
    auto* folder = new KVX_TreeGroup();
    folder->SetName("%s", UIText(NewFolderTextID));
    parent->AddChild(folder);
    folder->SetSelected(true);
    for (KVX_TreeGroup* open = parent; open; open = open->GetParentGroup()) open->SetCollapsed(false);
    return folder;
}

bool KVX_UtilityManager::HandleNamedCommand(const char* name)
{
    using namespace group_commands_detail;
    if (!name) return false;
    KVX_WorkerManager* managers = GetManagers();
    if (std::strcmp(name, "CreateNewGroup") == 0) {
        CreateNewGroup(nullptr);
    } else if (std::strcmp(name, "AssignGroupToSelection") == 0) {
        AssignGroupToSelection();
    } else if (std::strcmp(name, "DeleteGroups") == 0) {
        DeleteGroups();
    } else if (std::strcmp(name, "CreateNewObjectFolder") == 0) {
        if (managers && managers->ObjectManager) CreateNewFolder(managers->ObjectManager->GetObjectTree());
    } else if (std::strcmp(name, "CreateNewSelectionFolder") == 0) {
        if (managers && managers->SelectionManager) CreateNewFolder(managers->SelectionManager->GetSelectionTree());
    } else if (std::strcmp(name, "CreateNewMorphFolder") == 0) {
        if (managers && managers->MorphManager) CreateNewFolder(managers->MorphManager->GetMorphTree());
    } else {
        return false;
    }
    GetShellHost().RefreshAll();
    return true;
}

// ==== trees ====

void KVX_UtilityManager::SyncObjectFolders(KVX_TreeGroup* root)
{
    using namespace group_commands_detail;
    if (!root) return;
    // The lists name mesh-owned items: emptied, never deleted, before any folder goes.
    root->ClearMembersEverywhere();
    if (SceneObjectCount() < 2) {
        root->DeleteChildren();
        return;
    }
    KVX_WorkerManager* managers = GetManagers();
    std::deque<KVX_Object*> objects;
    managers->ObjectManager->GetObjects(objects, 0);
    for (KVX_Object* object : objects) {
        if (KVX_TreeGroup* folder = FolderOf(*root, *object)) {
            folder->SetName("%s", object->GetName());
            continue;
        }
        auto* folder = new KVX_TreeGroup();
        folder->SetBoolProperty("NO_RENAME", true);
        root->AddChild(folder);
        folder->SetName("%s", object->GetName());
        folder->SetIntProperty(FolderObjectKey, static_cast<int>(object->GetID()));
    }
    for (KVX_TreeGroup* child = root->GetFirstChildGroup(); child;) {
        KVX_TreeGroup* next = child->GetNextSiblingGroup();
        const uint32_t id = FolderObjectID(*child);
        if (id == 0 || !GetThingyAs<KVX_Object>(id)) {
            child->Detach();
            delete child;
        }
        child = next;
    }
}

void KVX_UtilityManager::FillGroupsTree(KVX_TreeGroup* root)
{
    using namespace group_commands_detail;
    FillPerObject<TWEMGroup2, TWEMGroup2List>(root, &TWEMPolyMesh::GetGroupList, CollectGroups);
}

void KVX_UtilityManager::FillMaterialsTree(KVX_TreeGroup* root)
{
    using namespace group_commands_detail;
    FillPerObject<TWEMMaterial, TWEMMaterialList>(root, &TWEMPolyMesh::GetMaterialList, CollectMaterials);
}

void KVX_UtilityManager::RebuildGroupTrees()
{
    using namespace group_commands_detail;
    if (KVX_TreeGroup* materials = MaterialTreeRoot()) {
        SyncObjectFolders(materials);
        FillMaterialsTree(materials);
    }
    SyncObjectFolders(GroupTree.get());
    FillGroupsTree(GroupTree.get());
}

void KVX_UtilityManager::DropTreeEntriesOf(const KVX_TreeGroup& list)
{
    using namespace group_commands_detail;
    const WEMList<KVX_Thingy*>& members = list.GetMembers();
    if (members.IsEmpty()) return;
    const std::unordered_set<const KVX_Thingy*> doomed(members.begin(), members.end());
    DropMembers(GroupTree.get(), doomed);
    DropMembers(MaterialTreeRoot(), doomed);
}

void KVX_UtilityManager::DropTreeEntriesOf(const KVX_Mesh& mesh)
{
    using namespace group_commands_detail;
    DropTreeEntriesOf(mesh.GetGroupList());
    DropTreeEntriesOf(mesh.GetMaterialList());
}
