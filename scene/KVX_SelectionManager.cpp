// Map of this file:
//   construction  the "Selection Presets" tree
//   collections   selections and presets of the scene, SetTreeSelected
//   folders       FindOrCreatePresetFolder, FindOrCreateSelectionFolder
//   notification  SelectionChanged, RecountSelection, PushSelectionUndo
//   bookkeeping   ApplySelectionToMesh, SynchronizeSelectionUnions,
//                 RebuildMeshSelectionTrees
#include "scene/KVX_SelectionManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_Undo.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/WEMList.h"
#include "scene/KVX_ManagerTreeServices.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Selection.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_UnionGroup.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_VertexWeightManager.h"
#include "scene/KVX_ViewportManager.h"
#include "scene/TreeGroupPaths.h"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Both ids are looked up through WEMLanguage in the constructor, so the root's name and
// description are fixed in the language active at that moment.
constexpr int SelectionTreeNameTextID = 264;
constexpr int SelectionTreeDescriptionTextID = 265;

// Every stored selection of every mesh, meshes in object order, each mesh's in the order
// of its selection tree.
std::vector<KVX_Selection*> SelMgrSceneSelections()
{
    // The vector borrows the selections. The list CreateSelectionList makes is deleted after each
    // mesh, while the selections it named live on, and a mesh that gives no list adds nothing.
    std::vector<KVX_Selection*> out;
    for (KVX_Mesh* mesh : CollectSceneMeshes()) {
        std::unique_ptr<WEMList<KVX_Selection*>> list(mesh->CreateSelectionList());
        if (list)
            for (KVX_Selection* selection : *list) out.push_back(selection);
    }
    return out;
}

// Traverse hands its callback one untyped pointer, so the output and the filter travel together in
// this struct. Out must outlive the walk.
struct SelMgrUnionWalk {
    std::deque<KVX_SelectionUnion*>* Out;
    bool HighlightedOnly;
};

// Returns true for nodes that are not groups as well, so one of them does not end the walk. The
// cast also drops null members and members of other types.
bool SelMgrCollectGroupUnions(TWEMTreeNode* node, int /*depth*/, void* userData)
{
    auto* group = dynamic_cast<KVX_TreeGroup*>(node);
    if (!group) return true;
    auto& walk = *static_cast<SelMgrUnionWalk*>(userData);
    for (KVX_Thingy* member : group->GetMembers()) {
        auto* preset = dynamic_cast<KVX_SelectionUnion*>(member);
        if (preset && (!walk.HighlightedOnly || preset->IsSelected())) walk.Out->push_back(preset);
    }
    return true;
}

// Marks the folder itself as well as its members. userData must point to a bool that stays alive
// until Traverse returns.
bool SelMgrMarkSelected(TWEMTreeNode* node, int /*depth*/, void* userData)
{
    auto* group = dynamic_cast<KVX_TreeGroup*>(node);
    if (!group) return true;
    const bool flag = *static_cast<bool*>(userData);
    group->SetSelected(flag);
    for (KVX_Thingy* member : group->GetMembers())
        if (member) member->SetSelected(flag);
    return true;
}

// Goes through the stored owner id, not a pointer, so a null result tells
// SynchronizeSelectionUnions that no mesh can be found for the selection.
KVX_Mesh* SelMgrOwnerMesh(const KVX_Selection* selection)
{
    return selection ? GetThingyAs<KVX_Mesh>(selection->GetOwnerMeshID()) : nullptr;
}

} // namespace

// ==== construction ====

KVX_SelectionManager::KVX_SelectionManager()
    : SelectionTree(std::make_unique<KVX_SelectionUnionGroup>())
{
    // The text is passed as an argument of "%s", so a percent sign in a translation is printed and
    // not read as a format code.
    SelectionTree->SetName("%s", WEMLanguage().GetText(SelectionTreeNameTextID));
    SelectionTree->SetDescription("%s", WEMLanguage().GetText(SelectionTreeDescriptionTextID));
    SelectionTree->SetBoolProperty("NO_RENAME", true);
    SelectionTree->SetKeyword("selections");
}

// Defined here because the header only forward-declares KVX_SelectionUnionGroup, and the
// unique_ptr needs the complete type to delete the tree.
KVX_SelectionManager::~KVX_SelectionManager() = default;

// The manager keeps ownership; callers must not delete the returned root.
KVX_TopTreeGroup* KVX_SelectionManager::GetSelectionTree() const
{
    return SelectionTree.get();
}

// Folders go too: a preset left in a folder would carry the old scene's selection into the next.
void KVX_SelectionManager::DeleteAllUnions()
{
    SelectionTree->DeleteContents();
}

// ==== collections ====

WEMList<KVX_Selection*>* KVX_SelectionManager::FindSameNamedSelections(KVX_Selection* s) const
{
    // A null s still yields a list, an empty one, so the caller can loop over it and delete it
    // without a test.
    auto* list = new WEMList<KVX_Selection*>();
    if (!s) return list;
    for (KVX_Selection* other : SelMgrSceneSelections())
        if (other != s && CompareNoCase(other->GetName(), s->GetName()) == 0) list->Add(other);
    return list;
}

WEMList<KVX_Selection*>* KVX_SelectionManager::CollectSelections(bool selectedOnly, bool withSameNamed) const
{
    // One walk over the meshes serves the same-named search of every chosen selection.
    const std::vector<KVX_Selection*> all = SelMgrSceneSelections();
    // The id as key gives both the ascending order and the single entry per selection. With id 5
    // "Brow" highlighted and id 3 "brow" not, selectedOnly and withSameNamed together return 3,
    // then 5.
    std::map<uint32_t, KVX_Selection*> byID;
    for (KVX_Selection* selection : all) {
        if (selectedOnly && !selection->IsSelected()) continue;
        byID[selection->GetID()] = selection;
        if (!withSameNamed) continue;
        // Runs over all selections and not just the highlighted ones; this is how an unhighlighted
        // namesake gets in.
        for (KVX_Selection* other : all)
            if (CompareNoCase(other->GetName(), selection->GetName()) == 0) byID[other->GetID()] = other;
    }
    auto* list = new WEMList<KVX_Selection*>();
    for (const auto& entry : byID) list->Add(entry.second);
    return list;
}

WEMList<KVX_SelectionUnion*>* KVX_SelectionManager::CollectSelectionUnions() const
{
    std::deque<KVX_SelectionUnion*> presets;
    CollectUnionsInTree(SelectionTree.get(), presets, false);
    auto* list = new WEMList<KVX_SelectionUnion*>();
    for (KVX_SelectionUnion* preset : presets) list->Add(preset);
    return list;
}

void KVX_SelectionManager::CollectUnionsInTree(KVX_TreeGroup* group, std::deque<KVX_SelectionUnion*>& out,
                                               bool highlightedOnly)
{
    // Cleared before the null test, so a null group leaves an empty result and not the caller's
    // old entries.
    out.clear();
    SelMgrUnionWalk walk{&out, highlightedOnly};
    if (group) KVX_TreeGroup::Traverse(group, 0, SelMgrCollectGroupUnions, &walk, false);
}

void SetTreeSelected(KVX_TreeGroup* group, bool flag)
{
    if (group) KVX_TreeGroup::Traverse(group, 0, SelMgrMarkSelected, &flag, false);
}

// ==== folders ====

// The path's components are taken whole, of any length; a folder made from one is named
// as every other name is (cut to the name limit), and the search compares that same name,
// so a long component finds the folder it made.
KVX_TopTreeGroup* KVX_SelectionManager::FindOrCreatePresetFolder(KVX_TopTreeGroup* root, const char* path, bool create)
{
    return ResolveSelectionUnionGroupPath(root, path, create);
}

KVX_TopTreeGroup* KVX_SelectionManager::FindOrCreateSelectionFolder(KVX_TopTreeGroup* root, const char* path,
                                                                    bool create)
{
    return ResolveSelectionTreeGroupPath(root, path, create);
}

// ==== notification ====

void KVX_SelectionManager::SelectionChanged(bool flash)
{
    KVX_WorkerManager* managers = GetManagers();
    // Summed in 64 bits and capped when stored: two meshes with 1,500,000,000 each make
    // 3,000,000,000, which is kept as 2,147,483,647 instead of wrapping to a negative count.
    int64_t selected = 0;
    for (KVX_Mesh* mesh : CollectSceneMeshes()) {
        // Must come before the count is read, so that the count is taken from the refreshed
        // selection data.
        mesh->SelectionChanged(true);
        selected += mesh->GetSelectedVertexCount();
    }
    SelectedCount = int32_t(std::min<int64_t>(selected, std::numeric_limits<int32_t>::max()));
    // The count is already stored here, so it is current even when there are no managers to
    // notify.
    if (!managers) return;
    if (managers->VertexWeightManager) managers->VertexWeightManager->InvalidateAll();
    if (managers->ObjectManager) managers->ObjectManager->InvalidateDisplayLists();
    if (flash && managers->ViewportManager) managers->ViewportManager->StartFlashSelection();
}

// Lighter than SelectionChanged: it drops the meshes' selection lists so that they are counted
// afresh, but leaves the display lists alone and never flashes.
void KVX_SelectionManager::RecountSelection()
{
    int64_t selected = 0;
    for (KVX_Mesh* mesh : CollectSceneMeshes()) {
        mesh->InvalidateSelectionLists();
        selected += mesh->GetSelectedVertexCount();
    }
    SelectedCount = int32_t(std::min<int64_t>(selected, std::numeric_limits<int32_t>::max()));
    KVX_WorkerManager* managers = GetManagers();
    if (!managers) return;
    if (managers->VertexWeightManager) managers->VertexWeightManager->InvalidateAll();
    if (managers->ViewportManager) managers->ViewportManager->UpdateLinkedViewports();
}

void KVX_SelectionManager::PushSelectionUndo(const char* label)
{
    KVX_WorkerManager* managers = GetManagers();
    if (!managers) return;
    // Done before the next test, so real-time drawing is reset even when no undo record can be
    // taken.
    if (managers->ViewportManager) managers->ViewportManager->RealTimeDrawing = 0;
    if (!managers->ObjectManager || !managers->UndoManager) return;
    std::deque<KVX_Object*> objects;
    for (KVX_Object* object : managers->ObjectManager->GetObjects(objects, 0)) {
        // An object without a mesh skips the symmetry step but still gets its undo record.
        KVX_Mesh* mesh = object->Mesh.get();
        // The record holds the selection as the mirror pairs of now see it.
        if (mesh && managers->SymmetryManager && managers->SymmetryManager->IsSymmetryActive(mesh))
            managers->SymmetryManager->EnsureSymmetry(mesh);
        managers->UndoManager->AddUndoNode(object, UndoTypeSelection, 0, label, false);
    }
}

// ==== bookkeeping ====

void KVX_SelectionManager::ApplySelectionToMesh(KVX_Mesh* mesh, KVX_Selection* selection, bool add, bool everyElement)
{
    if (!mesh || !selection) return;
    // The leading :: is required: inside this method the plain name finds the member function,
    // which hides the free function that does the writing and returns the selection's type.
    const int type = ::ApplySelectionToMesh(*mesh, *selection, add, everyElement);
    // Only a vertex or polygon selection names a mode; anything else leaves the mode alone.
    KVX_Application* app = GetApplication();
    if (app && (type == KVX_Selection::VertexSelection || type == KVX_Selection::PolygonSelection))
        app->SelectionMode = type;
}

void KVX_SelectionManager::SynchronizeSelectionUnions()
{
    std::map<std::string, KVX_SelectionUnion*> byName;
    std::deque<KVX_SelectionUnion*> presets;
    CollectUnionsInTree(SelectionTree.get(), presets, false);
    // Misnamed members leave their presets before the loop below adds each selection to the preset
    // of its present name. In the other order, this pass would run over the new members too.
    for (KVX_SelectionUnion* preset : presets) {
        preset->RemoveMisnamedMembers();
        byName[preset->GetName()] = preset;
    }
    std::unique_ptr<WEMList<KVX_Selection*>> selections(CollectSelections(false, true));
    for (KVX_Selection* selection : *selections) {
        if (!SelMgrOwnerMesh(selection)) continue;
        // The std::string key makes this lookup case-sensitive, so "Brow" and "brow" belong to two
        // presets, although CollectSelections treats them as the same name.
        auto found = byName.find(selection->GetName());
        if (found != byName.end()) {
            found->second->AddMember(selection);
            continue;
        }
        auto preset = std::make_unique<KVX_SelectionUnion>();
        preset->AddMember(selection);
        preset->SetName("%s", selection->GetName());
        // Registering the new preset lets later selections of that name join it. If ids 4 and 7
        // share a name without a preset, 4 creates it, in the folder of its own path, and 7 only
        // becomes a member.
        byName[selection->GetName()] = preset.get();
        const char* path = selection->GetGroupPath();
        // An empty path is turned into null, which means the root; the root also serves when no
        // folder comes back. The tree then takes ownership through release, and the pointer in
        // byName stays usable.
        KVX_TopTreeGroup* folder = FindOrCreatePresetFolder(SelectionTree.get(), *path ? path : nullptr, true);
        (folder ? folder : SelectionTree.get())->AddMember(preset.release());
    }
}

void KVX_SelectionManager::RebuildMeshSelectionTrees()
{
    // Needed first, because the loop below reads each preset's group path to choose the folder.
    KVX_ManagerTreeServices::AssignGroupPaths(SelectionTree.get());
    for (KVX_Mesh* mesh : CollectSceneMeshes()) {
        KVX_SelectionTreeGroup* tree = mesh->GetSelectionTree();
        if (!tree) continue;
        // Taken before the tree is emptied: from then on this list is what still names the mesh's
        // selections, and it keeps their order within a folder.
        std::unique_ptr<WEMList<KVX_Selection*>> selections(mesh->CreateSelectionList());
        KVX_ManagerTreeServices::AssignGroupPaths(tree);
        // Detaches the selections so that DeleteContents removes the folders alone. Without this
        // step it would delete the selections that are added again below.
        tree->ClearMembersEverywhere();
        tree->DeleteContents();
        for (KVX_Selection* selection : *selections) {
            KVX_TopTreeGroup* folder = tree;
            // A selection stays in the tree's root when no preset has its name or when that preset
            // has an empty group path, as one lying directly in the preset root does.
            KVX_Thingy* preset = KVX_ManagerTreeServices::FindMemberByName(SelectionTree.get(), selection->GetName());
            if (preset && *preset->GetGroupPath())
                if (KVX_TopTreeGroup* found = FindOrCreateSelectionFolder(tree, preset->GetGroupPath(), true))
                    folder = found;
            folder->AddMember(selection);
        }
        // Repeated now that the selections have moved, so that their paths match the new folders;
        // SynchronizeSelectionUnions reads these paths when it places a new preset.
        KVX_ManagerTreeServices::AssignGroupPaths(tree);
    }
}
