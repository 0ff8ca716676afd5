// The preset commands of KVX_SelectionManager: a preset keeps one stored selection of its
// name in every mesh that had a selection when it was made, and brings them back together.
//
// Map of this file:
//   helpers    meshes and objects, taking a stored selection, members and their meshes
//   create     CreateSelectionPreset, ReplaceSelectionPreset, CreateSelectionFolder
//   delete     DeleteSelectionPreset
//   apply      ApplySelectionPresets, AddHighlightedPresets, ApplyHighlightedSelections
//   duplicate  DuplicateSelection, DuplicateSelectionPreset
//   commands   the named commands
#include "scene/KVX_SelectionManager.h"

#include "core/EngineEvents.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMList.h"
#include "host/KVX_ShellHost.h"
#include "scene/KVX_ManagerTreeServices.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Selection.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_UnionGroup.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/PolygonListEdits.h"
#include "scene/KVX_ViewportManager.h"

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {


// Works on named groups of stored selections: each KVX_SelectionUnion sits in the manager's
// SelectionTree, while the selections it refers to sit in the trees of their own meshes.
// HandleCommand turns a command name into a call, and the command reads its targets from the
// highlight in SelectionTree, or from the active mesh's tree. From a preset the path runs through
// PresetLiveMembers to the members and through PresetMemberMesh to each mesh. New members come
// from TakeStoredSelection, copies from CopyStoredSelection. Because a preset is the way to its
// members, they must be deleted before it is.
constexpr int ChoosePresetTextID = 256;
constexpr int ReplacePresetTextID = 257;
constexpr int DeleteOneItemTextID = 304;
constexpr int UsingSelectionTextID = 813;
constexpr int ApplyingManyTextID = 939;
constexpr int ApplySelectionsTextID = 940;
constexpr int DuplicatedOneTextID = 1011;
constexpr int DuplicatedManyTextID = 1012;
constexpr int DeleteManyItemsTextID = 1062;
constexpr int PresetNewFolderTextID = 1325;

const char* const NoSelectionToStoreText = "There is no selection to store as a preset";
const char* const NewSelectionName = "New Selection";

// ==== helpers ====

std::vector<KVX_Object*> PresetObjects(int filter)
{
    // Objects whose mesh has no selection tree are dropped here, and TakeStoredSelection relies on
    // that: it uses the tree without testing it.
    std::vector<KVX_Object*> out = CollectMeshObjects(filter);
    std::erase_if(out, [](KVX_Object* object) { return !object->Mesh->GetSelectionTree(); });
    return out;
}

bool PresetHasEditableObject()
{
    // Also false when the managers or the object manager are missing, so a caller that got true
    // may use both without testing them again.
    KVX_WorkerManager* managers = GetManagers();
    return managers && managers->ObjectManager && managers->ObjectManager->CountEditableObjects(true) > 0;
}

KVX_Mesh* PresetActiveMesh()
{
    // Each link may be missing, and any gap gives null. A mesh that is returned has a selection
    // tree, so callers need no test of their own for it.
    KVX_WorkerManager* managers = GetManagers();
    KVX_Object* object = managers && managers->ObjectManager ? managers->ObjectManager->GetActiveObject() : nullptr;
    KVX_Mesh* mesh = object ? object->Mesh.get() : nullptr;
    return mesh && mesh->GetSelectionTree() ? mesh : nullptr;
}

KVX_Mesh* PresetMemberMesh(const KVX_Selection* selection)
{
    // A selection carries its mesh's ID, not a pointer, so the mesh is looked up on each call and
    // callers must test the result for null.
    return selection ? GetThingyAs<KVX_Mesh>(selection->GetOwnerMeshID()) : nullptr;
}

// The live members of preset, looked up before any of them is changed.
std::vector<KVX_Selection*> PresetLiveMembers(KVX_SelectionUnion& preset)
{
    preset.RemoveInvalidMembers();
    std::vector<KVX_Selection*> out;
    // GetMember may still answer null, and such slots are skipped, so the result can be shorter
    // than the member count.
    for (size_t i = 0; i < preset.GetMemberCount(); ++i)
        if (KVX_Selection* member = preset.GetMember(static_cast<int>(i))) out.push_back(member);
    return out;
}

// Every member that belongs to a live mesh leaves that mesh's tree and is destroyed.
void DeletePresetMembers(KVX_SelectionUnion& preset)
{
    // The loop runs over a separate vector, so a deletion cannot disturb it even if it changes the
    // preset's own list. The preset itself stays, which lets ReplaceSelectionPreset fill it again.
    for (KVX_Selection* member : PresetLiveMembers(preset))
        if (KVX_Mesh* mesh = PresetMemberMesh(member))
            KVX_ManagerTreeServices::DeleteThingyFromTree(mesh->GetSelectionTree(), member);
}

// The mesh's live selection in the current mode, as a new stored selection named name in
// the folder the mesh tree's anchor names (else its root). Hidden and locked elements are
// stored as they are.
KVX_Selection* TakeStoredSelection(KVX_Mesh& mesh, const std::string& name)
{
    KVX_SelectionTreeGroup* tree = mesh.GetSelectionTree();
    KVX_TreeGroup* folder = nullptr;
    // An anchor of 0 means none is set. An anchor that names something other than a group fails
    // the cast, and the root is used then too.
    if (const uint32_t anchor = tree->GetAnchorID())
        folder = dynamic_cast<KVX_TreeGroup*>(KVX_TopTreeGroup::FindByID(tree, anchor, false, true));
    if (!folder) folder = tree;

    // Read once, so that the type set on the new selection and the data copied into it belong to
    // the same mode.
    const int mode = KVX_Mesh::GetSelectionMode();
    auto* selection = new KVX_Selection(mesh.GetVCount(), mesh.GetID());
    // The folder takes the new selection at once; the pointer used from here on and returned is
    // only borrowed.
    folder->AddMember(selection);
    selection->SetSelectionType(mode);
    // The copy has to stay between this call and its matching EndUsingSelection.
    mesh.BeginUsingSelection(*selection);
    mesh.CopySelectionTo(*selection, mode);
    mesh.EndUsingSelection(*selection);
    // The name goes in as an argument, never as the format, so a percent sign in it stays plain
    // text.
    selection->SetName("%s", name.c_str());
    return selection;
}

// One stored selection per object with a selection, each joining preset.
void StoreSelectionsInto(KVX_SelectionUnion& preset, const std::string& name, bool& tookAny)
{
    for (KVX_Object* object : PresetObjects(KVX_ObjectManager::UnlockedWithSelection)) {
        // The selection is now listed twice: in its mesh's tree, from TakeStoredSelection, and in
        // the preset.
        preset.AddMember(TakeStoredSelection(*object->Mesh, name));
        // Only ever set to true, so the caller must start it at false.
        tookAny = true;
    }
}

void ReportPresetScope(const char* verb, const char* name)
{
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->UtilityManager) return;
    // The verb brings its own trailing space: "Created the selection " with the name Head gives
    // Created the selection "Head".
    const std::string label = std::string(verb) + "\"" + name + "\"";
    managers->UtilityManager->ReportObjectScope(label.c_str(), false, false, true);
}

void PostPresetPanelEvents()
{
    PostEventID(ShowManagerPanelEvent);
    PostEventID(RefreshManagerPanelsEvent);
}

// Every folder below root that is highlighted passes the highlight to all it holds.
void SpreadFolderHighlight(KVX_TreeGroup* root)
{
    // The walk starts at the root's children, so a highlight on the root itself is never read and
    // never spreads.
    for (KVX_TreeGroup* child = root->GetFirstChildGroup(); child; child = child->GetNextSiblingGroup()) {
        if (child->IsSelected()) {
            for (KVX_Thingy* member : child->GetMembers())
                if (member) member->SetSelected(true);
            SetTreeSelected(child->GetFirstChildGroup(), true);
        }
        // Descends below folders that are not highlighted too, as a highlighted one may lie
        // deeper. It comes after the marking above, so a subfolder that has just received the
        // highlight hands it on to its own members.
        SpreadFolderHighlight(child);
    }
}

// The stored selections highlighted in tree, in tree order.
std::vector<KVX_Selection*> HighlightedStoredSelections(KVX_TreeGroup* tree)
{
    std::vector<KVX_Selection*> out;
    std::unique_ptr<WEMList<KVX_Thingy*>> entries = KVX_TreeGroup::CollectThingies(tree, false, true, true);
    // The cast leaves out entries that are not stored selections, such as folders. The vector
    // holds borrowed pointers; the selections stay in their tree.
    for (KVX_Thingy* entry : *entries)
        if (auto* selection = dynamic_cast<KVX_Selection*>(entry)) out.push_back(selection);
    return out;
}

// A new selection of mesh with the source's type and weights, not yet in any tree.
KVX_Selection* CopyStoredSelection(KVX_Mesh& mesh, KVX_Selection& source)
{
    // Held by a unique_ptr until the end, so an exception during the copy frees it. After release
    // the caller owns the copy and has to put it in a tree.
    auto copy = std::make_unique<KVX_Selection>(source.GetVCount(), mesh.GetID());
    copy->SetSelectionType(source.GetSelectionType());
    // Both selections are opened before the weights are copied, and closed in reverse order
    // afterwards.
    mesh.BeginUsingSelection(source);
    mesh.BeginUsingSelection(*copy);
    copy->Copy(&source);
    mesh.EndUsingSelection(*copy);
    mesh.EndUsingSelection(source);
    return copy.release();
}

} // namespace

// ==== create ====

KVX_SelectionUnion* KVX_SelectionManager::CreateSelectionPreset(const char* name)
{
    if (!PresetHasEditableObject()) return nullptr;
    // Tested before anything is created, so a refusal leaves no empty preset in the tree.
    if (PresetObjects(KVX_ObjectManager::UnlockedWithSelection).empty()) {
        WEMSystem().ShowWarning("%s", NoSelectionToStoreText);
        return nullptr;
    }
    // Not tested for null below: PresetHasEditableObject has already answered true, which needs
    // both managers and ObjectManager. UtilityManager is not covered by that and is tested where
    // it is used.
    KVX_WorkerManager* managers = GetManagers();
    // A name that is passed in is used without being made unique; only the default name goes
    // through MakeUniqueSelectionName.
    std::string presetName;
    if (name)
        presetName = name;
    else if (managers->UtilityManager)
        managers->UtilityManager->MakeUniqueSelectionName(NewSelectionName, presetName);
    else
        presetName = NewSelectionName;
    // Stored as every name is, so the preset and its members agree.
    presetName = KVX_Thingy::CleanName(presetName);

    // Unlike the mesh trees, where the anchor must itself be a folder, this asks for the group
    // that contains the anchor.
    KVX_TreeGroup* folder =
        KVX_ManagerTreeServices::FindGroupContaining(SelectionTree.get(), SelectionTree->GetAnchorID());
    if (!folder) folder = SelectionTree.get();
    auto* preset = new KVX_SelectionUnion();
    preset->SetName("%s", presetName.c_str());
    folder->AddMember(preset);

    bool tookAny = false;
    StoreSelectionsInto(*preset, presetName, tookAny);
    ReportPresetScope("Created the selection ", presetName.c_str());
    if (tookAny) SelectionTree->SetCollapsed(false);

    managers->DeselectOtherTrees(nullptr);
    SelectionTree->Select(preset->GetID(), false, false);
    PostPresetPanelEvents();
    return preset;
}

void KVX_SelectionManager::ReplaceSelectionPreset()
{
    std::deque<KVX_SelectionUnion*> presets;
    CollectUnionsInTree(SelectionTree.get(), presets, true);
    if (presets.empty()) {
        WEMSystem().ShowWarningIfNew("%s", UIText(ChoosePresetTextID));
        PostEventID(ShowManagerPanelEvent);
        return;
    }
    const std::string question =
        FillTextSlot(ReplacePresetTextID, presets.size() == 1 ? presets.front()->GetName() : "(multiple)");
    // Nothing has been changed up to here, so answering no leaves every preset as it was.
    if (!WEMSystem().Confirm(false, "%s", question.c_str())) return;

    // The old members of all chosen presets go before any new one is stored, so no deletion can
    // reach a selection that was just taken. The presets keep their names and their places in the
    // tree.
    for (KVX_SelectionUnion* preset : presets) DeletePresetMembers(*preset);
    for (KVX_SelectionUnion* preset : presets) {
        const char* path = preset->GetGroupPath();
        // An empty path is passed on as null.
        FindOrCreatePresetFolder(SelectionTree.get(), *path ? path : nullptr, true);
        const std::string presetName = preset->GetName();
        bool tookAny = false;
        StoreSelectionsInto(*preset, presetName, tookAny);
        ReportPresetScope("Replaced the selection ", presetName.c_str());
    }
    PostPresetPanelEvents();
}

KVX_TopTreeGroup* KVX_SelectionManager::CreateSelectionFolder(const char* name)
{
    auto* folder = new KVX_SelectionUnionGroup();
    folder->SetName("%s", name ? name : UIText(PresetNewFolderTextID));
    // The tree takes the folder here; the pointer returned to the caller is borrowed.
    KVX_ManagerTreeServices::AddNewFolder(SelectionTree.get(), folder);
    return folder;
}

// ==== delete ====

bool KVX_SelectionManager::DeleteSelectionPreset()
{
    // The root is never deleted, so its highlight neither counts nor spreads.
    const bool rootHighlighted = SelectionTree->IsSelected();
    // With the root and two presets highlighted this gives 3 - 1 = 2, and the question for several
    // items is asked. With only the root highlighted it gives 0, and nothing is deleted.
    const int n = KVX_TreeGroup::CountSelected(SelectionTree.get(), true, true) - (rootHighlighted ? 1 : 0);
    if (n <= 0) return false;
    const bool yes = n > 1 ? WEMSystem().Confirm(false, UIText(DeleteManyItemsTextID), n)
                           : WEMSystem().Confirm(false, "%s", UIText(DeleteOneItemTextID));
    if (!yes) return false;

    // Done after the question, so a refusal leaves the highlight alone, and before the presets are
    // collected, so those inside a highlighted folder lose their members too.
    SpreadFolderHighlight(SelectionTree.get());
    std::deque<KVX_SelectionUnion*> presets;
    CollectUnionsInTree(SelectionTree.get(), presets, true);
    for (KVX_SelectionUnion* preset : presets) DeletePresetMembers(*preset);
    // Must follow the loop above: once a preset is destroyed, its members in the meshes can no
    // longer be found through it.
    SelectionTree->DeleteSelected();

    SelectionChanged(true);
    PostEventID(RefreshManagerPanelsEvent);
    return true;
}

// ==== apply ====

void KVX_SelectionManager::ApplySelectionPresets()
{
    const char* label = UIText(ApplySelectionsTextID);
    WEMSystem().ShowStatusIfNew("%s", label);
    // Pushed before any selection is changed, so that the undo step holds the earlier state.
    PushSelectionUndo(label);
    // A false answer means that no preset is highlighted; then the stored selections highlighted
    // in the active mesh's own tree are applied instead.
    if (!AddHighlightedPresets()) ApplyHighlightedSelections();
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->ViewportManager) managers->ViewportManager->StartFlashSelection();
}

bool KVX_SelectionManager::AddHighlightedPresets()
{
    // Answers true although nothing was applied, which keeps ApplySelectionPresets from going on
    // to the single selections.
    if (!PresetHasEditableObject()) return true;
    std::deque<KVX_SelectionUnion*> presets;
    CollectUnionsInTree(SelectionTree.get(), presets, true);
    KVX_WorkerManager* managers = GetManagers();
    // Has to run before the loop below, which finds each mesh by the owner ID its selection
    // carries.
    managers->ObjectManager->RestampOwnerIDs();
    if (presets.empty()) return false;
    for (KVX_SelectionUnion* preset : presets)
        for (KVX_Selection* member : PresetLiveMembers(*preset))
            if (KVX_Mesh* mesh = PresetMemberMesh(member)) ApplySelectionToMesh(mesh, member, true);
    // Announced once, after all presets are applied, not once per mesh.
    SelectionChanged(true);
    return true;
}

bool KVX_SelectionManager::ApplyHighlightedSelections()
{
    KVX_Mesh* mesh = PresetActiveMesh();
    if (!mesh) return false;
    KVX_SelectionTreeGroup* tree = mesh->GetSelectionTree();
    const std::vector<KVX_Selection*> chosen = HighlightedStoredSelections(tree);
    // With nothing highlighted, the panel is shown so that a choice can be made, and no undo step
    // is pushed.
    if (chosen.empty()) {
        PostEventID(ShowManagerPanelEvent);
        return false;
    }
    const std::string message =
        chosen.size() == 1 ? FillTextSlot(UsingSelectionTextID, chosen.front()->GetName()) : UIText(ApplyingManyTextID);
    WEMSystem().ShowStatusIfNew("%s", message.c_str());
    PushSelectionUndo(message.c_str());

    for (KVX_Selection* selection : chosen) ApplySelectionToMesh(mesh, selection, true);
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->ViewportManager) managers->ViewportManager->RedrawAllViewports();
    SelectionChanged(true);
    return true;
}

// ==== duplicate ====

bool KVX_SelectionManager::DuplicateSelection()
{
    KVX_Mesh* mesh = PresetActiveMesh();
    if (!mesh) return false;
    KVX_SelectionTreeGroup* tree = mesh->GetSelectionTree();
    // Collected before the loop inserts anything, so a new copy is never taken for an original and
    // copied again.
    const std::vector<KVX_Selection*> originals = HighlightedStoredSelections(tree);
    const size_t k = originals.size();
    if (k == 0) return false;

    std::vector<KVX_Selection*> copies;
    for (KVX_Selection* original : originals) {
        // The copy goes right after its original, in the folder that lists it.
        KVX_TreeGroup* folder = KVX_TreeGroup::FindGroupOfMember(tree, original);
        if (!folder) continue;
        if (k == 1) WEMSystem().ShowStatus(UIText(DuplicatedOneTextID), original->GetName());
        KVX_Selection* copy = CopyStoredSelection(*mesh, *original);
        copy->SetName("%s", MakeCopyNameOf(original->GetName(), TWEMThingy::MaxNameLength).c_str());
        WEMList<KVX_Thingy*>& members = folder->GetMembers();
        const std::ptrdiff_t at = members.IndexOf(original);
        // With the original at index 2 the copy goes in at 3, and the entries after it move up by
        // one. Since the index is looked up for each original, earlier insertions in the same
        // folder do no harm.
        members.Insert(static_cast<size_t>(at) + 1, copy);
        copies.push_back(copy);
    }
    // The first copy is selected with false as the last argument and the others with true, so the
    // first replaces the old highlight and the rest join it.
    for (size_t i = 0; i < copies.size(); ++i) tree->Select(copies[i]->GetID(), false, i > 0);
    if (k > 1) WEMSystem().ShowStatus(UIText(DuplicatedManyTextID), static_cast<int>(k));
    PostPresetPanelEvents();
    return true;
}

bool KVX_SelectionManager::DuplicateSelectionPreset()
{
    std::deque<KVX_SelectionUnion*> presets;
    CollectUnionsInTree(SelectionTree.get(), presets, true);
    if (presets.empty()) {
        PostPresetPanelEvents();
        return false;
    }
    KVX_WorkerManager* managers = GetManagers();
    KVX_UtilityManager* utility = managers ? managers->UtilityManager : nullptr;
    for (KVX_SelectionUnion* preset : presets) {
        // One name is made per preset and given to the copies in all its meshes, so they match
        // each other as the originals do.
        std::string copyName;
        if (utility)
            utility->MakeCopyName(copyName, preset->GetName(), &KVX_UtilityManager::MakeUniqueSelectionName);
        else
            copyName = MakeCopyNameOf(preset->GetName(), TWEMThingy::MaxNameLength);
        bool copiedAny = false;
        for (KVX_Selection* member : PresetLiveMembers(*preset)) {
            KVX_Mesh* mesh = PresetMemberMesh(member);
            // The tree is needed to hold the copy, so a member whose mesh is gone or has none is
            // passed over.
            if (!mesh || !mesh->GetSelectionTree()) continue;
            KVX_Selection* copy = CopyStoredSelection(*mesh, *member);
            mesh->GetSelectionTree()->AddMember(copy);
            copy->SetName("%s", copyName.c_str());
            copiedAny = true;
        }
        // Reported only when at least one member was copied.
        if (copiedAny) WEMSystem().ShowStatus(UIText(DuplicatedOneTextID), preset->GetName());
    }
    PostPresetPanelEvents();
    return true;
}

// ==== commands ====

bool KVX_SelectionManager::HandleCommand(const char* name, int32_t /*value*/)
{
    if (!name) return false;
    // A known name gives true and a refresh even when the command did nothing, for example when
    // the question before a deletion was answered with no. False means only that the name is null
    // or not one of these four.
    if (std::strcmp(name, "CreateSelectionPreset") == 0)
        CreateSelectionPreset(nullptr);
    else if (std::strcmp(name, "DeleteSelectionPreset") == 0)
        DeleteSelectionPreset();
    else if (std::strcmp(name, "ReplaceSelectionPreset") == 0)
        ReplaceSelectionPreset();
    else if (std::strcmp(name, "ApplySelectionPresets") == 0)
        ApplySelectionPresets();
    else
        return false;
    GetShellHost().RefreshAll();
    return true;
}
