// The selection panel's numbered commands (6000-6026): naming new presets and folders
// through the rename window, renaming the anchored entry, swapping the selection's sides,
// and handing the preset, edit, display-group and by-list commands to their managers.
#include "core/CommandHandlers.h"

#include "core/EngineEvents.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_Thingy.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "foundation/WEMList.h"
#include "host/KVX_WindowHost.h"
#include "materials/KVX_LayerManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Selection.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_UnionGroup.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_ViewportManager.h"

#include <deque>
#include <memory>
#include <string>

namespace {
namespace selection_commands {

// Presets and folders are made in two steps: 6002 and 6003 open a request that carries 6001 or
// 6004 as its event, and the handlers of those two read the typed name back from the rename
// window.
constexpr int32_t CreatePresetEvent = 6001;
constexpr int32_t StartNewPresetEvent = 6002;
constexpr int32_t StartNewFolderEvent = 6003;
constexpr int32_t CreateFolderEvent = 6004;
constexpr int32_t RenameEvent = 6005;
constexpr int32_t DeletePresetEvent = 6007;
constexpr int32_t DuplicateEvent = 6020;
constexpr int32_t ReplacePresetEvent = 6021;
constexpr int32_t ApplyPresetsEvent = 6022;
constexpr int32_t SelectAllEvent = 6008;
constexpr int32_t SelectNoneEvent = 6009;
constexpr int32_t InvertEvent = 6010;
constexpr int32_t SoftenEvent = 6015;
constexpr int32_t HardenEvent = 6016;
constexpr int32_t NormalizeEvent = 6017;
constexpr int32_t GrowEvent = 6018;
constexpr int32_t ShrinkEvent = 6019;
constexpr int32_t SwapSidesEvent = 6006;
constexpr int32_t HideSelectionEvent = 6011;
constexpr int32_t ShowAllEvent = 6012;
constexpr int32_t LockSelectionEvent = 6013;
constexpr int32_t UnlockAllEvent = 6014;
constexpr int32_t SelectByMaterialEvent = 6023;
constexpr int32_t SelectByGroupEvent = 6024;
constexpr int32_t SelectObjectsEvent = 6025;
constexpr int32_t DeselectObjectsEvent = 6026;

constexpr int SwapSelectionSidesTextID = 153;
constexpr int NoSelectionToAffectTextID = 1291;

constexpr int CreatePresetTitleTextID = 310;
constexpr int CreateFolderTitleTextID = 312;
constexpr int MainFolderTextID = 562;
constexpr int NewFolderTextID = 1325;

// No preset but item bears the name, without regard to case.
bool IsPresetNameFree(const std::string& name, uint32_t itemID)
{
    // Without a selection manager the answer is false, so a name that cannot be checked counts as
    // taken.
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->SelectionManager) return false;
    // The collected list belongs to this function and is freed when it returns.
    std::unique_ptr<WEMList<KVX_SelectionUnion*>> presets(managers->SelectionManager->CollectSelectionUnions());
    return IsNameFreeIn(*presets, name, itemID);
}

// No stored selection of the mesh but item bears the name, without regard to case.
bool IsMeshSelectionNameFree(uint32_t meshID, const std::string& name, uint32_t itemID)
{
    // The mesh is looked up by ID at each check, because the check runs from a stored callback and
    // the mesh may be gone by then; the name is then refused.
    KVX_Mesh* mesh = GetThingyAs<KVX_Mesh>(meshID);
    if (!mesh) return false;
    std::unique_ptr<WEMList<KVX_Selection*>> selections(mesh->CreateSelectionList());
    return IsNameFreeIn(*selections, name, itemID);
}

// Asks for a new preset's name and stores nothing itself; CreatePresetEvent makes the preset. It
// refuses when there is no editable object, and with a warning when no unlocked object has a
// selection.
bool StartNewPreset(KVX_WorkerManager& managers)
{
    if (!managers.ObjectManager || managers.ObjectManager->CountEditableObjects(true) == 0) return false;
    std::deque<KVX_Object*> candidates;
    // The objects found are used only to learn whether there are any; they are not handed on to
    // the request.
    if (managers.ObjectManager->GetObjects(candidates, KVX_ObjectManager::UnlockedWithSelection).empty()) {
        WEMSystem().ShowWarning("%s", "There is no selection to store as a preset");
        return false;
    }
    // This name stands if there is no utility manager to make it unique.
    std::string name = "New Selection";
    if (managers.UtilityManager) managers.UtilityManager->MakeUniqueSelectionName("New Selection", name);
    // Item 0 exempts no preset from the check, since the new one does not exist yet; a rename
    // passes the preset's own ID instead.
    OpenCreateRequest(name, CreatePresetTitleTextID, CreatePresetEvent,
                      [](const std::string& text) { return IsPresetNameFree(text, 0); });
    return true;
}

// Asks for a new folder's name, which CreateFolderEvent then uses. Unlike a preset it needs no
// selection, and it passes no name check, so this request does not refuse a name already in use.
bool StartNewFolder(KVX_WorkerManager& managers)
{
    if (!managers.ObjectManager || managers.ObjectManager->CountEditableObjects(true) == 0) return false;
    OpenCreateRequest(UIText(NewFolderTextID), CreateFolderTitleTextID, CreateFolderEvent, nullptr);
    return true;
}

// The anchored preset or folder of the preset tree; else the anchored entry of the active
// object's mesh tree. A tree's root keeps its name.
bool RenameAnchor(KVX_WorkerManager& managers)
{
    KVX_TopTreeGroup* presets = managers.SelectionManager->GetSelectionTree();
    KVX_Thingy* entry = nullptr;
    // An anchor of 0 means nothing is anchored; entry then stays null and the active object's mesh
    // tree gets its turn below.
    if (const uint32_t anchor = presets->GetAnchorID()) entry = KVX_TopTreeGroup::FindByID(presets, anchor, true, true);
    if (auto* preset = dynamic_cast<KVX_SelectionUnion*>(entry)) {
        // The callback captures the ID and not the pointer, as it can run after this function has
        // returned. The ID also exempts the preset itself, so it may keep its name or change only
        // its case.
        const uint32_t id = preset->GetID();
        OpenRenameRequest(*preset, [id](const std::string& text) { return IsPresetNameFree(text, id); });
        return true;
    }
    if (dynamic_cast<KVX_SelectionUnionGroup*>(entry)) {
        if (entry == presets) {
            WEMSystem().ShowWarning("%s", UIText(MainFolderTextID));
            return false;
        }
        OpenRenameRequest(*entry, nullptr);
        return true;
    }

    // Reached when the preset tree gave neither a preset nor a folder. A missing manager, object,
    // mesh or tree ends as anchor 0, and so as a null meshEntry.
    KVX_Object* object = managers.ObjectManager ? managers.ObjectManager->GetActiveObject() : nullptr;
    KVX_SelectionTreeGroup* tree = object && object->Mesh ? object->Mesh->GetSelectionTree() : nullptr;
    const uint32_t anchor = tree ? tree->GetAnchorID() : 0;
    KVX_Thingy* meshEntry = anchor ? KVX_TopTreeGroup::FindByID(tree, anchor, true, true) : nullptr;
    // Nothing is anchored in either tree: the command counts as handled, with nothing to rename.
    if (!meshEntry) return true;
    if (meshEntry == tree) {
        WEMSystem().ShowWarning("%s", UIText(MainFolderTextID));
        return false;
    }
    // A stored selection's name is checked within its own mesh, so the callback needs the mesh's
    // ID beside the entry's. Other entries of the tree are renamed without a check.
    if (dynamic_cast<KVX_Selection*>(meshEntry)) {
        const uint32_t meshID = object->Mesh->GetID();
        const uint32_t id = meshEntry->GetID();
        OpenRenameRequest(*meshEntry,
                          [meshID, id](const std::string& text) { return IsMeshSelectionNameFree(meshID, text, id); });
    } else {
        OpenRenameRequest(*meshEntry, nullptr);
    }
    return true;
}

// 6006: refused before anything changes when no object has a selection.
bool SwapSelectionSides(KVX_WorkerManager& managers)
{
    std::deque<KVX_Object*> objects;
    if (managers.ObjectManager) managers.ObjectManager->GetObjects(objects, KVX_ObjectManager::UnlockedWithSelection);
    if (objects.empty()) {
        WEMSystem().ShowWarning("%s", UIText(NoSelectionToAffectTextID));
        return false;
    }
    WEMSystem().ShowStatus("%s", UIText(SwapSelectionSidesTextID));
    // The undo step is taken before the first mesh is touched, so it holds the old sides; one step
    // covers all the objects of the loop.
    managers.SelectionManager->PushSelectionUndo(UIText(SwapSelectionSidesTextID));
    for (KVX_Object* object : objects) {
        // An object without a mesh is passed over and does not stop the others.
        if (!object->Mesh) continue;
        object->Mesh->SwapSelectionSides();
        object->Mesh->SelectionChanged();
    }
    // Counted once, after the last mesh has been swapped; a count inside the loop would mix old
    // and new sides.
    managers.SelectionManager->RecountSelection();
    if (managers.ViewportManager) managers.ViewportManager->StartFlashSelection();
    PostEventID(RefreshToolsEvent);
    return true;
}

// Shows the user the result of the by-list commands 6023-6026; without a viewport manager the
// selection still changes, only the flash is left out.
void FlashSelection(KVX_WorkerManager& managers)
{
    if (managers.ViewportManager) managers.ViewportManager->StartFlashSelection();
}

} // namespace selection_commands
} // namespace

bool HandleSelectionCommand(WEMEvent* event)
{
    using namespace selection_commands;
    KVX_WorkerManager* managers = GetManagers();
    // A missing selection manager refuses every number here, including those that go to the layer
    // manager; the helpers rely on this and use SelectionManager without a test.
    if (!event || !managers || !managers->SelectionManager) return false;
    KVX_SelectionManager& selections = *managers->SelectionManager;
    switch (event->ID) {
    case CreatePresetEvent: {
        // The text is held in a local string so that the pointer from c_str() stays valid for the
        // whole call.
        const std::string name = GetWindowHost().GetRenameWindowText();
        selections.CreateSelectionPreset(name.c_str());
        return true;
    }
    case StartNewPresetEvent: return StartNewPreset(*managers);
    case StartNewFolderEvent: return StartNewFolder(*managers);
    case CreateFolderEvent: {
        const std::string name = GetWindowHost().GetRenameWindowText();
        selections.CreateSelectionFolder(name.c_str());
        return true;
    }
    case RenameEvent: return RenameAnchor(*managers);
    case DeletePresetEvent: selections.DeleteSelectionPreset(); return true;
    case DuplicateEvent:
        // The selection is tried first; the preset is duplicated only when DuplicateSelection
        // returns false.
        if (!selections.DuplicateSelection()) selections.DuplicateSelectionPreset();
        return true;
    case ReplacePresetEvent: selections.ReplaceSelectionPreset(); return true;
    case ApplyPresetsEvent: selections.ApplySelectionPresets(); return true;
    case SelectAllEvent: selections.SelectAll(); return true;
    case SelectNoneEvent: selections.SelectNone(); return true;
    case InvertEvent: selections.InvertSelection(); return true;
    case SoftenEvent: selections.SoftenSelection(); return true;
    case HardenEvent: selections.HardenSelection(); return true;
    case NormalizeEvent: selections.NormalizeSelection(); return true;
    case GrowEvent: selections.GrowSelection(); return true;
    case ShrinkEvent: selections.ShrinkSelection(); return true;
    case SwapSidesEvent: return SwapSelectionSides(*managers);
    // These four share one test for the layer manager; the ID then matches exactly one of the
    // calls below.
    case HideSelectionEvent:
    case ShowAllEvent:
    case LockSelectionEvent:
    case UnlockAllEvent: {
        KVX_LayerManager* groups = managers->LayerManager;
        if (!groups) return false;
        if (event->ID == HideSelectionEvent) groups->HideSelection();
        if (event->ID == ShowAllEvent) groups->ShowAll();
        if (event->ID == LockSelectionEvent) groups->LockSelection();
        if (event->ID == UnlockAllEvent) groups->UnlockAll();
        return true;
    }
    case SelectByMaterialEvent:
    case SelectByGroupEvent:
        // One call serves both numbers: 6024 passes true to go by group, 6023 passes false to go
        // by material.
        selections.SelectPolygonsOfHighlightedEntries(event->ID == SelectByGroupEvent);
        FlashSelection(*managers);
        return true;
    case SelectObjectsEvent:
    case DeselectObjectsEvent:
        // 6025 passes true and selects, 6026 passes false and deselects.
        selections.SetHighlightedObjectsSelected(event->ID == SelectObjectsEvent);
        FlashSelection(*managers);
        return true;
    // 6000 has no case and ends here like any foreign number; false tells the caller that nothing
    // was done.
    default: return false;
    }
}
