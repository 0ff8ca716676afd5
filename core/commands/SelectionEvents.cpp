// The selection panel's numbered commands (6000-6026): naming new presets and folders
// through the rename window, renaming the anchored entry, and handing the preset commands
// to the selection manager.
#include "core/CommandHandlers.h"

#include "core/EngineEvents.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_Thingy.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "foundation/WEMList.h"
#include "host/KVX_WindowHost.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Selection.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_UnionGroup.h"
#include "scene/KVX_UtilityManager.h"

#include <deque>
#include <memory>
#include <string>

namespace {
namespace selection_commands {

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

constexpr int CreatePresetTitleTextID = 310;
constexpr int CreateFolderTitleTextID = 312;
constexpr int MainFolderTextID = 562;
constexpr int NewFolderTextID = 1325;

// The entries the rename window edits while a new preset or folder is named; they live to
// the process end.
KVX_Thingy& NewPresetEntry()
{
    static KVX_Thingy* entry = new KVX_Thingy();
    return *entry;
}

KVX_Thingy& NewFolderEntry()
{
    static KVX_Thingy* entry = new KVX_Thingy();
    return *entry;
}

bool SameStoredNameAs(const char* stored, const std::string& text)
{
    return CompareNoCase(stored, KVX_Thingy::CleanName(text)) == 0;
}

// No preset but item bears the name, without regard to case.
bool IsPresetNameFree(const std::string& name, uint32_t itemID)
{
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->SelectionManager) return false;
    std::unique_ptr<WEMList<KVX_SelectionUnion*>> presets(managers->SelectionManager->CollectSelectionUnions());
    for (KVX_SelectionUnion* preset : *presets)
        if (preset->GetID() != itemID && SameStoredNameAs(preset->GetName(), name)) return false;
    return true;
}

// No stored selection of the mesh but item bears the name, without regard to case.
bool IsMeshSelectionNameFree(uint32_t meshID, const std::string& name, uint32_t itemID)
{
    KVX_Mesh* mesh = GetThingyAs<KVX_Mesh>(meshID);
    if (!mesh) return false;
    std::unique_ptr<WEMList<KVX_Selection*>> selections(mesh->CreateSelectionList());
    for (KVX_Selection* selection : *selections)
        if (selection->GetID() != itemID && SameStoredNameAs(selection->GetName(), name)) return false;
    return true;
}

bool StartNewPreset(KVX_WorkerManager& managers)
{
    if (!managers.ObjectManager || managers.ObjectManager->CountEditableObjects(true) == 0) return false;
    std::deque<KVX_Object*> candidates;
    if (managers.ObjectManager->GetObjects(candidates, KVX_ObjectManager::UnlockedWithSelection).empty()) {
        WEMSystem().ShowWarning("%s", "There is no selection to store as a preset");
        return false;
    }
    std::string name = "New Selection";
    if (managers.UtilityManager) managers.UtilityManager->MakeUniqueSelectionName("New Selection", name);
    KVX_Thingy& entry = NewPresetEntry();
    entry.SetName("%s", name.c_str());

    KVX_RenameRequest request;
    request.TargetID = entry.GetID();
    request.Text = entry.GetName();
    request.OkEvent = CreatePresetEvent;
    request.Check = [](const std::string& text) { return IsPresetNameFree(text, 0); };
    request.Title = UIText(CreatePresetTitleTextID);
    GetWindowHost().OpenRenameWindow(request);
    return true;
}

bool StartNewFolder(KVX_WorkerManager& managers)
{
    if (!managers.ObjectManager || managers.ObjectManager->CountEditableObjects(true) == 0) return false;
    KVX_Thingy& entry = NewFolderEntry();
    entry.SetName("%s", UIText(NewFolderTextID));

    KVX_RenameRequest request;
    request.TargetID = entry.GetID();
    request.Text = entry.GetName();
    request.OkEvent = CreateFolderEvent;
    request.Title = UIText(CreateFolderTitleTextID);
    GetWindowHost().OpenRenameWindow(request);
    return true;
}

void OpenRename(const KVX_Thingy& target, std::function<bool(const std::string&)> check)
{
    KVX_RenameRequest request;
    request.TargetID = target.GetID();
    request.Text = target.GetName();
    request.OkEvent = RefreshManagerPanelsEvent;
    request.Check = std::move(check);
    GetWindowHost().OpenRenameWindow(request);
}

// The anchored preset or folder of the preset tree; else the anchored entry of the active
// object's mesh tree. A tree's root keeps its name.
bool RenameAnchor(KVX_WorkerManager& managers)
{
    KVX_TopTreeGroup* presets = managers.SelectionManager->GetSelectionTree();
    KVX_Thingy* entry = nullptr;
    if (const uint32_t anchor = presets->GetAnchorID()) entry = KVX_TopTreeGroup::FindByID(presets, anchor, true, true);
    if (auto* preset = dynamic_cast<KVX_SelectionUnion*>(entry)) {
        const uint32_t id = preset->GetID();
        OpenRename(*preset, [id](const std::string& text) { return IsPresetNameFree(text, id); });
        return true;
    }
    if (dynamic_cast<KVX_SelectionUnionGroup*>(entry)) {
        if (entry == presets) {
            WEMSystem().ShowWarning("%s", UIText(MainFolderTextID));
            return false;
        }
        OpenRename(*entry, nullptr);
        return true;
    }

    KVX_Object* object = managers.ObjectManager ? managers.ObjectManager->GetActiveObject() : nullptr;
    KVX_SelectionTreeGroup* tree = object && object->Mesh ? object->Mesh->GetSelectionTree() : nullptr;
    const uint32_t anchor = tree ? tree->GetAnchorID() : 0;
    KVX_Thingy* meshEntry = anchor ? KVX_TopTreeGroup::FindByID(tree, anchor, true, true) : nullptr;
    if (!meshEntry) return true;
    if (meshEntry == tree) {
        WEMSystem().ShowWarning("%s", UIText(MainFolderTextID));
        return false;
    }
    if (dynamic_cast<KVX_Selection*>(meshEntry)) {
        const uint32_t meshID = object->Mesh->GetID();
        const uint32_t id = meshEntry->GetID();
        OpenRename(*meshEntry,
                   [meshID, id](const std::string& text) { return IsMeshSelectionNameFree(meshID, text, id); });
    } else {
        OpenRename(*meshEntry, nullptr);
    }
    return true;
}

} // namespace selection_commands
} // namespace

bool HandleSelectionCommand(WEMEvent* event)
{
    using namespace selection_commands;
    KVX_WorkerManager* managers = GetManagers();
    if (!event || !managers || !managers->SelectionManager) return false;
    KVX_SelectionManager& selections = *managers->SelectionManager;
    switch (event->ID) {
    case CreatePresetEvent: {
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
    default: return false;
    }
}
