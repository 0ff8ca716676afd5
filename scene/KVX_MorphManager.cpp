// Map of this file:
//   construction   the "Morphs" tree
//   queries        current union, unions and morphs of the scene
//   current morph  SetCurrentMorph, EnsureCurrentMorphForMesh, EnsureCurrentMorph
//   bookkeeping    SynchronizeMorphUnions, RebuildMeshMorphTrees
//   commands       create, folders, delete, duplicate
#include "scene/KVX_MorphManager.h"

#include "core/EngineEvents.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "foundation/WEMList.h"
#include "scene/KVX_ManagerTreeServices.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_UnionGroup.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/TreeGroupPaths.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int MorphTreeNameTextID = 266;
constexpr int MorphTreeDescriptionTextID = 267;
constexpr int CreatedMorphTextID = 1329;
constexpr int MorphDeleteOneTextID = 304;
constexpr int MorphDeleteManyTextID = 1062;
constexpr int DuplicatedOneMorphTextID = 1057;
constexpr int DuplicatedManyMorphsTextID = 1058;
constexpr int MorphNoneHighlightedTextID = 1056;

// Goes through the owner's ID, so a mesh that can't be found comes out as null, just like a null
// morph. The callers here treat null as a reason to skip the morph.
KVX_Mesh* MorphOwnerMesh(const KVX_Morph* morph)
{
    return morph ? GetThingyAs<KVX_Mesh>(morph->GetOwnerMeshID()) : nullptr;
}

// Gathers the unions into a list of its own, so callers walk a snapshot and not the tree's member
// lists. Entries that are not unions are dropped by the cast.
std::deque<KVX_MorphUnion*> MorphUnionsOfTree(KVX_TreeGroup* root)
{
    WEMList<KVX_Thingy*> members;
    KVX_TreeGroup::CollectAllMembers(root, members);
    std::deque<KVX_MorphUnion*> unions;
    for (KVX_Thingy* member : members)
        if (auto* u = dynamic_cast<KVX_MorphUnion*>(member)) unions.push_back(u);
    return unions;
}

// A new morph of the mesh's vertex count in the root of its morph tree.
KVX_Morph* NewMeshMorph(KVX_Mesh* mesh)
{
    // A mesh without a morph tree yields null, so callers must check before using the result.
    return mesh->GetMorphTree() ? mesh->CreateMorph(mesh->GetMorphTree()) : nullptr;
}

// With a utility manager the copy name is made through MakeUniqueMorphName. The fallback gets just
// the source name and the length limit, so it has no list of names in use to compare against.
std::string MakeUniqueMorphCopyName(const std::string& name)
{
    std::string out;
    KVX_WorkerManager* registry = GetManagers();
    if (registry && registry->UtilityManager)
        registry->UtilityManager->MakeCopyName(out, name, &KVX_UtilityManager::MakeUniqueMorphName);
    else
        out = MakeCopyNameOf(name, TWEMThingy::MaxNameLength);
    return out;
}

} // namespace

// ==== construction ====

KVX_MorphManager::KVX_MorphManager()
    : MorphTree(std::make_unique<KVX_MorphUnionGroup>())
{
    MorphTree->SetName("%s", WEMLanguage().GetText(MorphTreeNameTextID));
    MorphTree->SetDescription("%s", WEMLanguage().GetText(MorphTreeDescriptionTextID));
    MorphTree->SetBoolProperty("NO_RENAME", true);
    MorphTree->SetKeyword("morphs");
}

KVX_MorphManager::~KVX_MorphManager() = default;

KVX_TopTreeGroup* KVX_MorphManager::GetMorphTree() const
{
    return MorphTree.get();
}

// Folders go too: a union left in a folder would carry the old scene's morph into the next.
void KVX_MorphManager::DeleteAllUnions()
{
    MorphTree->DeleteContents();
}

// ==== queries ====

KVX_MorphUnion* KVX_MorphManager::GetCurrentMorphUnion() const
{
    // The current union is remembered by ID and looked up anew on each call. An ID of 0 means
    // there is none, and a nonzero ID can still give null, so callers check the result.
    return CurrentUnionID ? GetThingyAs<KVX_MorphUnion>(CurrentUnionID) : nullptr;
}

uint32_t KVX_MorphManager::GetCurrentMorphUnionID()
{
    // An ID that no longer leads to a union is reset to 0 before it is returned, which is why this
    // getter is not const.
    if (!GetCurrentMorphUnion()) CurrentUnionID = 0;
    return CurrentUnionID;
}

// The list is allocated here and handed over: the caller must delete it. The same holds for
// FindSameNamedMorphs and CollectMorphs.
WEMList<KVX_MorphUnion*>* KVX_MorphManager::CollectMorphUnions() const
{
    auto* list = new WEMList<KVX_MorphUnion*>();
    for (KVX_MorphUnion* u : MorphUnionsOfTree(MorphTree.get())) list->Add(u);
    return list;
}

// Compares names without regard to case across the meshes of the scene and leaves out the morph
// itself. A null morph gives an empty list, not a null one, so callers can loop over the result
// unchecked.
WEMList<KVX_Morph*>* KVX_MorphManager::FindSameNamedMorphs(KVX_Morph* morph) const
{
    auto* list = new WEMList<KVX_Morph*>();
    if (!morph) return list;
    std::deque<KVX_Morph*> morphs;
    for (KVX_Mesh* mesh : CollectSceneMeshes()) {
        mesh->CollectMorphs(morphs);
        for (KVX_Morph* other : morphs)
            if (other != morph && CompareNoCase(other->GetName(), morph->GetName()) == 0) list->Add(other);
    }
    return list;
}

// Collecting into a map keyed by ID removes repeats and sorts the result by ID. Say morphs 7, 9
// and 12 share a name and only 9 is selected: with both flags set, 9 is stored first, then 7 and
// 12 as its namesakes, and the list reads 7, 9, 12. Namesakes are therefore included even when
// they are not selected themselves.
WEMList<KVX_Morph*>* KVX_MorphManager::CollectMorphs(bool selectedOnly, bool withSameNamed) const
{
    std::map<uint32_t, KVX_Morph*> byID;
    std::deque<KVX_Morph*> morphs;
    for (KVX_Mesh* mesh : CollectSceneMeshes()) {
        mesh->CollectMorphs(morphs);
        for (KVX_Morph* morph : morphs) {
            if (selectedOnly && !morph->IsSelected()) continue;
            byID[morph->GetID()] = morph;
            if (!withSameNamed) continue;
            std::unique_ptr<WEMList<KVX_Morph*>> same(FindSameNamedMorphs(morph));
            for (KVX_Morph* other : *same) byID[other->GetID()] = other;
        }
    }
    auto* list = new WEMList<KVX_Morph*>();
    for (const auto& entry : byID) list->Add(entry.second);
    return list;
}

// Recurses through the child groups, since a group's member list is walked separately from its
// subgroups. Null is accepted because SetCurrentMorph passes in mesh trees without checking that
// they exist.
void ClearCurrentFlagsInTree(KVX_TreeGroup* group)
{
    if (!group) return;
    for (KVX_Thingy* member : group->GetMembers())
        if (member) member->SetCurrent(false);
    for (KVX_TreeGroup* child = group->GetFirstChildGroup(); child; child = child->GetNextSiblingGroup())
        ClearCurrentFlagsInTree(child);
}

// ==== current morph ====

void KVX_MorphManager::SetCurrentMorph(KVX_MorphUnion* u)
{
    if (u) {
        // Stale members go first, so that the count below reflects live ones. A union with no
        // members skips the read-only test and may become current; CreateNewMorph relies on this,
        // as its new union is still empty.
        u->RemoveInvalidMembers();
        // Read-only morphs come from imported figures and must never take tool strokes.
        if (u->GetMemberCount() > 0) {
            KVX_MorphUnion& asUnion = *u;
            // Leaves before any flag has been touched, so the former current union stays current
            // in full.
            if (asUnion.KVX_Union<KVX_Morph>::IsReadOnly()) return;
        }
    }
    // Old flags are cleared on both sides, unions and mesh morphs, before new ones are set. For a
    // null union this clearing and the reset of the ID are the whole job.
    for (KVX_MorphUnion* other : MorphUnionsOfTree(MorphTree.get())) other->SetCurrent(false);
    for (KVX_Mesh* mesh : CollectSceneMeshes()) ClearCurrentFlagsInTree(mesh->GetMorphTree());
    if (!u) {
        CurrentUnionID = 0;
        return;
    }
    CurrentUnionID = u->GetID();
    u->SetCurrent(true);
    u->RemoveInvalidMembers();
    // Only meshes owning a member get a new current morph here. For another mesh,
    // EnsureCurrentMorphForMesh adds the missing member when asked.
    for (size_t i = 0; i < u->GetMemberCount(); ++i) {
        KVX_Morph* morph = u->GetMember(static_cast<int>(i));
        if (KVX_Mesh* mesh = MorphOwnerMesh(morph)) mesh->SetCurrentMorph(morph);
    }
    u->ApplyStrengthsToMembers();
}

void KVX_MorphManager::EnsureCurrentMorphForMesh(KVX_Mesh* mesh)
{
    // Makes sure the current union has a member on this mesh: an existing one is found by owner
    // ID, otherwise one is created. Without a current union or a mesh nothing happens.
    KVX_MorphUnion* u = GetCurrentMorphUnion();
    if (!u || !mesh) return;
    u->RemoveInvalidMembers();
    for (size_t i = 0; i < u->GetMemberCount(); ++i) {
        KVX_Morph* morph = u->GetMember(static_cast<int>(i));
        if (morph && morph->GetOwnerMeshID() == mesh->GetID()) {
            u->ApplyStrengthsToMembers();
            return;
        }
    }
    KVX_Morph* morph = NewMeshMorph(mesh);
    if (!morph) return;
    // The new morph must carry the union's name, because SynchronizeMorphUnions matches morphs to
    // unions by name and would otherwise assign it elsewhere.
    morph->SetName("%s", u->GetName());
    u->AddMember(morph);
    u->CopyStrengthsToMorph(morph);
    mesh->SetCurrentMorph(morph);
    u->ApplyStrengthsToMembers();
}

void KVX_MorphManager::EnsureCurrentMorph()
{
    if (GetCurrentMorphUnion()) return;
    // Only the first direct member of the root is considered. If the root has no members, because
    // the unions all sit in folders, no union is chosen.
    WEMList<KVX_Thingy*>& members = MorphTree->GetMembers();
    auto* first = members.IsEmpty() ? nullptr : dynamic_cast<KVX_MorphUnion*>(members[0]);
    if (!first) return;
    SetCurrentMorph(first);
    WEMSystem().ShowWarning("Deforming the morph '%s'", first->GetName());
}

// ==== bookkeeping ====

void KVX_MorphManager::SynchronizeMorphUnions()
{
    // Maps each name to the union that receives morphs of that name. If two unions share a name,
    // the later one in the walk replaces the earlier one in the map.
    std::map<std::string, KVX_MorphUnion*> byName;
    for (KVX_MorphUnion* u : MorphUnionsOfTree(MorphTree.get())) {
        u->RemoveMisnamedMembers();
        byName[u->GetName()] = u;
    }
    // The list comes in ID order, so for a name without a union the morph with the lowest ID
    // creates it and decides its folder and strengths. With "Smile" on two meshes, the first morph
    // creates the union and enters it in the map, and the second finds it there and joins as a
    // member.
    std::unique_ptr<WEMList<KVX_Morph*>> morphs(CollectMorphs(false, true));
    for (KVX_Morph* morph : *morphs) {
        if (!MorphOwnerMesh(morph)) continue;
        auto found = byName.find(morph->GetName());
        if (found != byName.end()) {
            found->second->AddMember(morph);
            continue;
        }
        auto* u = new KVX_MorphUnion();
        u->AddMember(morph);
        u->KVX_Thingy::SetName("%s", morph->GetName());
        byName[u->GetName()] = u;
        // An empty path is passed on as null. When no folder comes back, the union goes into the
        // root, so it does not end up outside the tree.
        const char* path = morph->GetGroupPath();
        KVX_TopTreeGroup* folder = ResolveUnionGroupPath(MorphTree.get(), *path ? path : nullptr, true);
        (folder ? folder : MorphTree.get())->AddMember(u);
        u->CopyStrengthsFromMorph(morph);
    }
}

void KVX_MorphManager::RebuildMeshMorphTrees()
{
    // The union tree's paths are refreshed first, because the loop below reads them to choose each
    // morph's folder.
    KVX_ManagerTreeServices::AssignGroupPaths(MorphTree.get());
    for (KVX_Mesh* mesh : CollectSceneMeshes()) {
        KVX_MorphTreeGroup* tree = mesh->GetMorphTree();
        if (!tree) continue;
        std::deque<KVX_Morph*> morphs;
        mesh->CollectMorphs(morphs);
        KVX_ManagerTreeServices::AssignGroupPaths(tree);
        // The morphs were collected beforehand and are put back below, so the tree has to let go
        // of them before DeleteContents removes its folders. Swapping these two calls would risk
        // deleting morphs still in use.
        tree->ClearMembersEverywhere();
        tree->DeleteContents();

        // DeleteContents has just emptied the tree, so the hidden group is built anew on each
        // rebuild. It is placed ahead of any child already there.
        auto* hidden = new KVX_MorphTreeGroup();
        hidden->SetName("%s", "Hidden Morphs");
        hidden->SetHidden(true);
        hidden->SetOwner(tree->GetOwner());
        if (TWEMTreeNode* first = tree->GetFirstChild())
            first->InsertBefore(hidden);
        else
            tree->AddChild(hidden);

        for (KVX_Morph* morph : morphs) {
            KVX_TopTreeGroup* folder = tree;
            // Each morph follows the union of its name: if that union has the path "Face", the
            // morph goes to the folder of that path in this mesh's tree. Without such a union,
            // with an empty path or with an unresolved one, it stays in the root.
            KVX_Thingy* u = KVX_ManagerTreeServices::FindMemberByName(MorphTree.get(), morph->GetName());
            if (u && *u->GetGroupPath())
                if (KVX_TopTreeGroup* found = ResolveMorphTreeGroupPath(tree, u->GetGroupPath(), true)) folder = found;
            folder->AddMember(morph);
        }
        // The morphs have new places now, so their paths are written again; SynchronizeMorphUnions
        // reads them when it creates a union.
        KVX_ManagerTreeServices::AssignGroupPaths(tree);
    }
}

// ==== commands ====

KVX_MorphUnion* KVX_MorphManager::CreateNewMorph(const char* name)
{
    // Returns null when the scene has no editable object, so callers must check. The union is
    // created without morphs; they are added per mesh by EnsureCurrentMorphForMesh.
    KVX_WorkerManager* registry = GetManagers();
    if (!registry || !registry->ObjectManager || registry->ObjectManager->CountEditableObjects(true) == 0)
        return nullptr;
    // A name passed in is used as it is. Only the default name goes through the utility manager to
    // be made unique.
    std::string unionName;
    if (name)
        unionName = name;
    else if (registry->UtilityManager)
        registry->UtilityManager->MakeUniqueMorphName("New Morph", unionName);
    else
        unionName = "New Morph";

    KVX_TreeGroup* folder = KVX_ManagerTreeServices::FindGroupContaining(MorphTree.get(), MorphTree->GetAnchorID());
    if (!folder) folder = MorphTree.get();
    auto* u = new KVX_MorphUnion();
    u->KVX_Thingy::SetName("%s", unionName.c_str());
    folder->AddMember(u);

    WEMSystem().ShowStatus(WEMLanguage().GetText(CreatedMorphTextID), u->GetName());
    SetCurrentMorph(u);
    MorphTree->SetCollapsed(false);
    registry->DeselectOtherTrees(nullptr);
    MorphTree->Select(u->GetID(), false, false);
    PostEventID(ShowManagerPanelEvent);
    PostEventID(RefreshManagerPanelsEvent);
    return u;
}

KVX_TreeGroup* KVX_MorphManager::CreateMorphFolder(const char* name)
{
    auto* folder = new KVX_MorphUnionGroup();
    // A null name is turned into an empty string, since passing null for %s is undefined.
    folder->SetName("%s", name ? name : "");
    KVX_ManagerTreeServices::AddNewFolder(MorphTree.get(), folder);
    return folder;
}

namespace {

// Selection is handed down, not up. If folder A is selected and holds a union and a subfolder B,
// the union, B and B's members all become selected. An unselected folder leaves its members as
// they are but is still searched for selected subfolders.
void SelectMorphFolderContents(KVX_TreeGroup* group, bool selected)
{
    selected = selected || group->IsSelected();
    if (selected) {
        group->SetSelected(true);
        for (KVX_Thingy* member : group->GetMembers())
            if (member) member->SetSelected(true);
    }
    for (KVX_TreeGroup* child = group->GetFirstChildGroup(); child; child = child->GetNextSiblingGroup())
        SelectMorphFolderContents(child, selected);
}

} // namespace

bool KVX_MorphManager::DeleteMorph()
{
    // Counted before the selection spreads into folders, so the question shows what the user
    // highlighted and not the folders' contents.
    int n = KVX_TreeGroup::CountSelected(MorphTree.get(), true, true);
    if (n == 0) return false;
    bool yes = n == 1 ? WEMSystem().ConfirmDefaultNo("%s", WEMLanguage().GetText(MorphDeleteOneTextID))
                      : WEMSystem().ConfirmDefaultNo(WEMLanguage().GetText(MorphDeleteManyTextID), n);
    if (!yes) return false;

    // The root is never deleted, so its own selection does not spread.
    bool rootSelected = MorphTree->IsSelected();
    MorphTree->SetSelected(false);
    for (KVX_TreeGroup* child = MorphTree->GetFirstChildGroup(); child; child = child->GetNextSiblingGroup())
        SelectMorphFolderContents(child, false);
    MorphTree->SetSelected(rootSelected);

    // Holding IDs in a set means that an object losing three morphs is reported once, after the
    // deletions are done.
    std::set<uint32_t> changedObjects;
    std::unique_ptr<WEMList<KVX_Thingy*>> selected = KVX_TreeGroup::CollectThingies(MorphTree.get(), false, true, true);
    for (KVX_Thingy* entry : *selected) {
        auto* u = dynamic_cast<KVX_MorphUnion*>(entry);
        if (!u) continue;
        u->RemoveInvalidMembers();
        // The members are copied out first, because deleting a morph may change the union's own
        // list while it is being walked.
        std::vector<KVX_Morph*> members;
        for (size_t i = 0; i < u->GetMemberCount(); ++i)
            if (KVX_Morph* morph = u->GetMember(static_cast<int>(i))) members.push_back(morph);
        for (KVX_Morph* morph : members) {
            KVX_Mesh* mesh = MorphOwnerMesh(morph);
            if (!mesh) continue;
            // The morph's share has to be taken out of the mesh's sum while its offsets still
            // exist, so this must come before the deletion.
            mesh->SubtractMorphFrom_AllDeformationsMinusCurrent(morph);
            if (mesh->GetObject()) changedObjects.insert(mesh->GetObject()->GetID());
            KVX_ManagerTreeServices::DeleteThingyFromTree(mesh->GetMorphTree(), morph);
        }
    }
    KVX_WorkerManager* registry = GetManagers();
    if (registry && registry->ObjectManager)
        for (uint32_t id : changedObjects)
            registry->ObjectManager->ObjectChanged(GetThingyAs<KVX_Object>(id), true, true);
    // Unions and folders go last, since the loop above still uses the pointers gathered in the
    // selected list.
    MorphTree->DeleteSelected();
    PostEventID(RefreshManagerPanelsEvent);
    return true;
}

void KVX_MorphManager::DuplicateMorph()
{
    // Highlighted unions take precedence; the active object's own morph tree is consulted only
    // when none is highlighted.
    int n = KVX_TreeGroup::CountSelected(MorphTree.get(), true, false);
    if (n > 0)
        DuplicateSelectedUnions(n);
    else
        DuplicateSelectedMeshMorphs();
    PostEventID(ShowManagerPanelEvent);
    PostEventID(RefreshManagerPanelsEvent);
}

void KVX_MorphManager::DuplicateSelectedUnions(int count)
{
    // Gathered before the first copy enters the tree, so the loop does not meet its own copies.
    // The count parameter only chooses the status message.
    std::unique_ptr<WEMList<KVX_Thingy*>> selected = KVX_TreeGroup::CollectThingies(MorphTree.get(), false, true, true);
    std::vector<KVX_MorphUnion*> copies;
    bool copiedAny = false;
    for (KVX_Thingy* entry : *selected) {
        auto* u = dynamic_cast<KVX_MorphUnion*>(entry);
        if (!u) continue;
        auto* copy = new KVX_MorphUnion();
        copy->KVX_Thingy::SetName("%s", MakeUniqueMorphCopyName(u->GetName()).c_str());
        // The copy starts at strength 0 with a range of 0 to 1, whatever the source union had.
        copy->Strength = 0.0f;
        copy->MinStrength = 0.0f;
        copy->MaxStrength = 1.0f;
        MorphTree->AddMember(copy);
        copies.push_back(copy);

        u->RemoveInvalidMembers();
        bool copiedHere = false;
        for (size_t i = 0; i < u->GetMemberCount(); ++i) {
            KVX_Morph* source = u->GetMember(static_cast<int>(i));
            KVX_Mesh* mesh = MorphOwnerMesh(source);
            if (!mesh) continue;
            KVX_Morph* duplicate = NewMeshMorph(mesh);
            if (!duplicate) continue;
            copy->AddMember(duplicate);
            duplicate->Strength = 0.0f;
            mesh->BeginUsingMorph(source);
            mesh->BeginUsingMorph(duplicate);
            duplicate->CopyFrom(*source);
            // The copy is made writable even if the source was not, because SetCurrentMorph turns
            // away a read-only union.
            duplicate->SetReadOnly(false);
            mesh->EndUsingMorph(duplicate);
            mesh->EndUsingMorph(source);
            // The name is read back from the union, not from the requested string, so both hold
            // the same text and stay paired by name.
            duplicate->SetName("%s", copy->GetName());
            copiedHere = true;
        }
        copiedAny = copiedAny || copiedHere;
        if (count == 1 && copiedHere)
            WEMSystem().ShowStatus(WEMLanguage().GetText(DuplicatedOneMorphTextID), u->GetName());
    }
    if (count > 1 && copiedAny) WEMSystem().ShowStatus(WEMLanguage().GetText(DuplicatedManyMorphsTextID), count);
    if (KVX_WorkerManager* registry = GetManagers()) registry->DeselectOtherTrees(nullptr);
    MorphTree->DeselectAll();
    for (KVX_MorphUnion* copy : copies) MorphTree->Select(copy->GetID(), false, true);
}

void KVX_MorphManager::DuplicateSelectedMeshMorphs()
{
    KVX_WorkerManager* registry = GetManagers();
    KVX_Object* object = registry && registry->ObjectManager ? registry->ObjectManager->GetActiveObject() : nullptr;
    KVX_Mesh* mesh = object ? object->Mesh.get() : nullptr;
    KVX_MorphTreeGroup* tree = mesh ? mesh->GetMorphTree() : nullptr;
    if (!tree) return;
    int selectedCount = KVX_TreeGroup::CountSelected(tree, true, true);
    if (selectedCount == 0) {
        WEMSystem().ShowWarningIfNew("%s", WEMLanguage().GetText(MorphNoneHighlightedTextID));
        return;
    }
    std::vector<KVX_Morph*> copies;
    // This list mixes groups with morphs, and the loop relies on each group coming before its
    // members: the last group seen is taken as the folder. For root, a, Face, b with b selected,
    // the copy goes into Face. Unselected morphs are listed too, hence the check in the loop.
    std::unique_ptr<WEMList<KVX_Thingy*>> entries = KVX_TreeGroup::CollectThingies(tree, true, true, false);
    KVX_TreeGroup* folder = nullptr;
    for (KVX_Thingy* entry : *entries) {
        if (auto* group = dynamic_cast<KVX_TreeGroup*>(entry)) {
            folder = group;
            continue;
        }
        auto* source = dynamic_cast<KVX_Morph*>(entry);
        if (!source || !source->IsSelected() || !folder) continue;
        // Created without a group, because the copy is inserted by hand next to its source further
        // down.
        KVX_Morph* duplicate = mesh->CreateMorph(nullptr);
        if (selectedCount == 1)
            WEMSystem().ShowStatus(WEMLanguage().GetText(DuplicatedOneMorphTextID), source->GetName());
        mesh->BeginUsingMorph(source);
        mesh->BeginUsingMorph(duplicate);
        duplicate->CopyFrom(*source);
        mesh->EndUsingMorph(duplicate);
        mesh->EndUsingMorph(source);
        duplicate->SetName("%s", MakeUniqueMorphCopyName(source->GetName()).c_str());
        WEMList<KVX_Thingy*>& members = folder->GetMembers();
        std::ptrdiff_t at = members.IndexOf(source);
        // A source at index 2 puts its copy at 3. If the source is not in the folder's list, the
        // copy goes to the front.
        members.Insert(at < 0 ? 0 : static_cast<size_t>(at) + 1, duplicate);
        // Set after CopyFrom, so that a strength taken over from the source cannot remain.
        duplicate->Strength = 0.0f;
        copies.push_back(duplicate);
    }
    tree->DeselectAll();
    for (size_t i = 0; i < copies.size(); ++i) tree->Select(copies[i]->GetID(), false, i > 0);
    if (selectedCount > 1) WEMSystem().ShowStatus(WEMLanguage().GetText(DuplicatedManyMorphsTextID), selectedCount);
}

// True means that the event was one of these commands, not that something changed: DeleteMorph's
// own result is ignored, so a declined question still counts as handled.
bool KVX_MorphManager::HandleCommand(const WEMEvent& event)
{
    switch (event.GetID()) {
    case 5007:
        DeleteMorph();
        return true;
    case 5008:
        DuplicateMorph();
        return true;
    case 5009:
        SpawnMorph();
        return true;
    case 5010:
        BakeMorphs();
        return true;
    default:
        return false;
    }
}
