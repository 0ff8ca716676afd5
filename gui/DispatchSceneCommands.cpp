// Map of this file:
//   per-object options  the per-object rule, symmetry
//   manager commands    selections, morphs, display groups, maps, layers, materials, groups,
//                       projects, undo
//   value handlers      layer, channel, symmetry and morph spin controls, the export type
#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "core/TreeMoves.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "gui/CommandOps.h"
#include "gui/EventDispatch.h"
#include "gui/KVX_WX_App.h"
#include "gui/WindowProperties.h"
#include "gui/controls/wxFloatSpinCtrl.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_LayerDefinition.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_LayerManager.h"
#include "materials/KVX_MapLayer.h"
#include "materials/KVX_MapManager.h"
#include "materials/KVX_MaterialManager.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMapSource.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_ViewportManager.h"

#include <wx/window.h>

#include <algorithm>
#include <cmath>
#include <deque>

namespace KVX::GUI {

namespace {

constexpr int32_t CullingChangedEvent = 12015;
constexpr int32_t SymmetryPanelEvent = 12022;
constexpr int SelectedItemMode = 2;
constexpr int NewImageMapMode = 3;
constexpr int ResizeImageMapMode = 4;
constexpr int ImportMode = 11;
constexpr int ExportMode = 12;

std::deque<KVX_Object*> HighlightedObjects(KVX_WorkerManager& managers)
{
    std::deque<KVX_Object*> objects;
    if (managers.ObjectManager) managers.ObjectManager->GetObjects(objects, KVX_ObjectManager::HighlightedObjects);
    return objects;
}

void SetMode(int mode)
{
    if (KVX_WX_App* app = GetApp()) app->SetActionPanelMode(mode);
}

} // namespace

// ==== per-object options ====

// The first highlighted object decides: a control's check state, else the inverse of
// its own value (15001 posted once); every highlighted object then gets that value.
void EventDispatch::PerObjectOption(wxCommandEvent& event)
{
    const int option = RowArgument();
    KVX_WorkerManager* managers = Managers();
    if (!managers) return;
    const std::deque<KVX_Object*> objects = HighlightedObjects(*managers);
    // Row 0: the mesh's reference-object flag; row 1: the object's double-sided drawing.
    const auto flagOf = [option](const KVX_Object& object) {
        return option == 0 ? object.Mesh && object.Mesh->ForceColorTextureDisplay : object.RenderDoubleSided != 0;
    };
    const auto setFlag = [option](KVX_Object& object, bool value) {
        if (option != 0) object.RenderDoubleSided = value ? 1 : 0;
        else if (object.Mesh) object.Mesh->ForceColorTextureDisplay = value;
    };
    bool value = event.GetInt() != 0;
    if (!HasSourceControl(event)) {
        PostEventID(RefreshAllPanelsEvent);
        value = !objects.empty() && objects.front() && !flagOf(*objects.front());
    }
    for (KVX_Object* object : objects)
        if (object) setFlag(*object, value);
    PostEventID(RedrawAllViewportsEvent);
}

void EventDispatch::SymmetryAxisSelected(wxCommandEvent& event)
{
    KVX_WorkerManager* managers = Managers();
    if (!managers || !managers->SymmetryManager) return;
    const int axis = event.GetInt();
    if (axis < 0 || axis > 2) {
        RefuseCommandInteger("SymmetryAxisSelected", axis);
        return;
    }
    managers->SymmetryManager->SetSymmetryAxisCommand(axis);
    PostEventID(RedrawAllViewportsEvent);
}

void EventDispatch::SymmetryEnabledChecked(wxCommandEvent& event)
{
    KVX_WorkerManager* managers = Managers();
    if (!managers || !managers->SymmetryManager) return;
    const std::deque<KVX_Object*> objects = HighlightedObjects(*managers);
    bool value = event.GetInt() != 0;
    if (!HasSourceControl(event)) {
        PostEventID(RefreshAllPanelsEvent);
        value = !objects.empty() && objects.front() && !objects.front()->SymmetryEnabled;
    }
    managers->SymmetryManager->SetSymmetryEnabledCommand(value);
    PostEventID(RedrawAllViewportsEvent);
    PostEventID(CullingChangedEvent);
    PostEventID(SymmetryPanelEvent);
}

void EventDispatch::GetSymmetryOffsetFromSelectionPressed(wxCommandEvent&)
{
    KVX_WorkerManager* managers = Managers();
    if (!managers || !managers->SymmetryManager) return;
    managers->SymmetryManager->GetSymmetryOffsetFromSelectionCommand();
    PostEventID(RedrawAllViewportsEvent);
    PostEventID(CullingChangedEvent);
}

// ==== manager commands ====

void EventDispatch::ManagerCommand(wxCommandEvent&)
{
    const int op = RowArgument();
    KVX_WorkerManager* m = Managers();
    if (!m) return;
    KVX_SelectionManager* selections = m->SelectionManager;
    KVX_MorphManager* morphs = m->MorphManager;
    KVX_LayerManager* layers = m->LayerManager;
    KVX_MapManager* maps = m->MapManager;
    KVX_MaterialManager* materials = m->MaterialManager;
    KVX_UtilityManager* utility = m->UtilityManager;
    KVX_IOManager* io = m->IOManager;
    KVX_ObjectManager* objects = m->ObjectManager;
    enum Refresh { None, All, Panel, AllAndPanel } refresh = All;
    switch (op) {
    case OpCreateNewObjectFolder:
        if (utility && objects) utility->CreateNewFolder(objects->GetObjectTree());
        break;
    case OpDeleteObjectorFolder:
        if (objects) objects->DeleteObjectorFolder();
        break;
    case OpCreateSelectionPreset:
        if (selections) selections->CreateSelectionPreset(nullptr);
        break;
    case OpCreateNewSelectionFolder:
        if (utility && selections) utility->CreateNewFolder(selections->GetSelectionTree());
        break;
    case OpApplySelectionPresets:
        if (selections) selections->ApplySelectionPresets();
        break;
    case OpReplaceSelectionPreset:
        if (selections) selections->ReplaceSelectionPreset();
        break;
    case OpDeleteSelectionPreset:
        if (selections) selections->DeleteSelectionPreset();
        break;
    case OpSelectAll:
        if (selections) selections->SelectAll();
        break;
    case OpSelectNone:
        if (selections) selections->SelectNone();
        break;
    case OpSoftenSelection:
        if (selections) selections->SoftenSelection();
        break;
    case OpHardenSelection:
        if (selections) selections->HardenSelection();
        break;
    case OpGrowSelection:
        if (selections) selections->GrowSelection();
        break;
    case OpShrinkSelection:
        if (selections) selections->ShrinkSelection();
        break;
    case OpNormalizeSelection:
        if (selections) selections->NormalizeSelection();
        break;
    case OpInvertSelection:
        if (selections) selections->InvertSelection();
        break;
    case OpSetSelectionModeToVertex:
        if (selections) selections->SetSelectionModeToVertex();
        refresh = Panel;
        break;
    case OpSetSelectionModeToPolygon:
        if (selections) selections->SetSelectionModeToPolygon();
        refresh = Panel;
        break;
    case OpCreateNewMorph:
        if (morphs) morphs->CreateNewMorph(nullptr);
        break;
    case OpCreateNewMorphFolder:
        if (utility && morphs) utility->CreateNewFolder(morphs->GetMorphTree());
        break;
    case OpDeleteMorph:
        if (morphs) morphs->DeleteMorph();
        break;
    case OpDuplicateMorph:
        if (morphs) morphs->DuplicateMorph();
        break;
    case OpSpawnMorph:
        if (morphs) morphs->SpawnMorph();
        break;
    case OpBakeMorphs:
        if (morphs) morphs->BakeMorphs();
        break;
    case OpDisplayGroupColorChanged:
        if (layers) layers->DisplayGroupColorChanged();
        if (m->ViewportManager) m->ViewportManager->RedrawAllViewports();
        break;
    case OpCreateNewDisplayGroup:
        if (layers) layers->CreateNewDisplayGroup(nullptr);
        break;
    case OpDeleteDisplayGroups:
        if (layers) layers->DeleteDisplayGroups();
        break;
    case OpAddSelectionToCurrentDisplayGroup:
        if (layers) layers->AddSelectionToCurrentDisplayGroup();
        break;
    case OpRemoveSelectionFromCurrentDisplayGroup:
        if (layers) layers->RemoveSelectionFromCurrentDisplayGroup();
        refresh = None;
        break;
    case OpAddObjectsToLayer:
        if (layers) layers->AddObjectsToLayer();
        refresh = None;
        break;
    case OpRemoveObjectsFromLayer:
        if (layers) layers->RemoveObjectsFromLayer();
        refresh = None;
        break;
    case OpSelectLayer:
        if (layers) layers->SelectLayer();
        refresh = None;
        break;
    case OpUnselectLayer:
        if (layers) layers->UnselectLayer();
        refresh = None;
        break;
    case OpHideSelection:
        if (layers) layers->HideSelection();
        refresh = None;
        break;
    case OpShowAll:
        if (layers) layers->ShowAll();
        refresh = None;
        break;
    case OpLockSelection:
        if (layers) layers->LockSelection();
        refresh = None;
        break;
    case OpUnlockAll:
        if (layers) layers->UnlockAll();
        refresh = None;
        break;
    case OpImportImageMap:
        // The IO manager asks with a file dialog when it has no path.
        if (io) io->ImportImageMap("");
        break;
    case OpExportImageMap:
        if (maps) maps->ExportImageMap();
        refresh = AllAndPanel;
        break;
    case OpImportMapIntoCurrentLayer:
        if (maps) maps->ImportMapIntoCurrentLayer();
        break;
    case OpExportMapFromCurrentLayer:
        if (maps) maps->ExportMapFromCurrentLayer();
        refresh = None;
        break;
    case OpClearImageMaps:
        if (maps) maps->ClearImageMaps();
        break;
    case OpDeleteImageMaps:
        if (maps) maps->DeleteImageMaps();
        break;
    case OpCopyImageMap:
    case OpPasteImageMap:
    case OpPasteNewImageMap:
        if (maps) maps->CopyPasteImageMap();
        refresh = op == OpCopyImageMap ? None : op == OpPasteImageMap ? Panel : AllAndPanel;
        break;
    case OpInvertImageMaps:
        if (maps) maps->InvertImageMaps();
        refresh = Panel;
        break;
    case OpNormalizeImageMaps:
        if (maps) maps->NormalizeImageMaps();
        refresh = Panel;
        break;
    case OpConvertImageMapsToGreyscale:
        if (maps) maps->ConvertImageMapsToGreyscale();
        refresh = Panel;
        break;
    case OpShowNewImageMapDialog:
        SetMode(NewImageMapMode);
        refresh = None;
        break;
    case OpShowResizeImageMapDialog:
        SetMode(ResizeImageMapMode);
        refresh = None;
        break;
    case OpCreateNewImageLayer:
        if (layers) layers->CreateNewImageLayer();
        RefreshAll();
        SetMode(SelectedItemMode);
        refresh = None;
        break;
    case OpDeleteImageMapLayers:
        if (layers && maps) layers->DeleteImageMapLayers(maps->GetLayerStack());
        break;
    case OpMergeVisibleImageLayers:
        if (layers) layers->MergeVisibleImageLayers();
        break;
    case OpMaterialChannelColorChanged:
        if (materials) materials->MaterialChannelColorChanged();
        break;
    case OpCreateNewMaterial:
        if (materials) materials->CreateNewMaterial(nullptr);
        break;
    case OpAssignMaterialToSelection:
        if (materials) materials->AssignMaterialToSelection();
        refresh = None;
        break;
    case OpDeleteMaterials:
        if (materials) materials->DeleteMaterials();
        break;
    case OpCopyMaterial:
        if (materials) materials->CopyMaterial();
        refresh = None;
        break;
    case OpPasteMaterial:
        if (materials) materials->PasteMaterial();
        refresh = Panel;
        break;
    case OpCreateNewGroup:
        if (utility) utility->CreateNewGroup(nullptr);
        break;
    case OpAssignGroupToSelection:
        if (utility) utility->AssignGroupToSelection();
        break;
    case OpDeleteGroups:
        if (utility) utility->DeleteGroups();
        break;
    case OpLoadProject:
        if (io) io->OpenProject();
        refresh = None;
        break;
    case OpSaveProject:
        if (io) io->SaveProject();
        refresh = None;
        break;
    case OpSaveProjectAs:
        if (io) io->SaveProjectAs();
        refresh = None;
        break;
    case OpExport:
        SetMode(ExportMode);
        refresh = None;
        break;
    case OpUndo:
        if (m->UndoManager) m->UndoManager->Undo();
        break;
    case OpRedo:
        if (m->UndoManager) m->UndoManager->Redo();
        break;
    default: refresh = None; break;
    }
    if (refresh == All || refresh == AllAndPanel) RefreshAll();
    if (refresh == Panel || refresh == AllAndPanel) RefreshActionPanel();
}

void EventDispatch::ImageMapLayerBlendTypeSelected(wxCommandEvent& event)
{
    KVX_WorkerManager* managers = Managers();
    const int id = CommandInteger(event);
    auto* layer = id > 0 ? GetThingyAs<KVX_MapLayer>(uint32_t(id)) : nullptr;
    if (!managers || !managers->LayerManager || !layer) return;
    managers->LayerManager->ImageMapLayerBlendTypeSelected(layer, event.GetInt());
    RefreshActionPanel();
}

void EventDispatch::MaterialChannelMapSelected(wxCommandEvent& event)
{
    KVX_WorkerManager* managers = Managers();
    const int id = CommandInteger(event);
    if (!managers || !managers->MaterialManager || !managers->MapManager || id <= 0 ||
        !GetThingyAs<TWEMMaterialChannel>(uint32_t(id)))
        return;
    const int index = event.GetInt();
    // Index 0 is "none"; the maps follow in tree order.
    const std::vector<TWEMMaterialMapSource*> candidates = managers->MapManager->GetMaps();
    TWEMMaterialMapSource* map =
        index >= 1 && size_t(index) <= candidates.size() ? candidates[size_t(index) - 1] : nullptr;
    managers->MaterialManager->MaterialChannelMapSelected(map);
}

void EventDispatch::ShowLayersInManager(wxCommandEvent&)
{
    KVX_WorkerManager* managers = Managers();
    KVX_MapManager* maps = managers ? managers->MapManager : nullptr;
    KVX_WX_App* app = GetApp();
    if (!maps || !app || maps->GetMaps().empty()) return;
    managers->DeselectOtherTrees(nullptr);
    KVX_MapLayerGroup* stack = maps->GetLayerStack();
    if (stack) {
        stack->SetCollapsed(false);
        if (KVX_MapLayer* layer = TWEMMaterialMapSource::GetCurrentLayer(stack)) layer->SetSelected(true);
        else stack->SetSelected(true);
    }
    app->FreezeWindows();
    app->SelectSecondaryMenu(ManagerSecondaryMenu);
    app->ShowMenuFrame();
}

void EventDispatch::NewProject(wxCommandEvent&)
{
    KVX_WorkerManager* managers = Managers();
    if (managers && managers->IOManager) managers->IOManager->NewProject();
}

void EventDispatch::Import(wxCommandEvent&)
{
    KVX_WorkerManager* managers = Managers();
    KVX_IOManager* io = managers ? managers->IOManager : nullptr;
    if (!io) return;
    if (io->ImportFileWithDialog()) SetMode(ImportMode);
    else WEMSystem().ShowWarning("Cannot import the file %s", io->GetCurrentFileName().c_str());
}

void EventDispatch::OnExportTypeChanged(wxCommandEvent& event)
{
    KVX_WorkerManager* managers = Managers();
    KVX_IOManager* io = managers ? managers->IOManager : nullptr;
    const int index = event.GetInt();
    if (!io || index < 0 || size_t(index) >= io->ExportFormats.Count()) return;
    io->ExportFormats.CursorIndex = index;
    io->ExportFormats.CursorElement = &io->ExportFormats[size_t(index)];
    RefreshActionPanel();
}

// ==== value handlers ====
// Spin controls hand any float; a value that is not finite changes nothing.

void EventDispatch::ImageMapLayerStrengthChanged(wxCommandEvent& event)
{
    if (!commandsEnabled) return;
    const float value = FloatOf(event);
    KVX_WorkerManager* managers = Managers();
    const int id = CommandInteger(event);
    auto* layer = id > 0 ? GetThingyAs<KVX_MapLayer>(uint32_t(id)) : nullptr;
    if (!std::isfinite(value) || !managers || !managers->LayerManager || !layer) return;
    managers->LayerManager->MapLayerStrengthChanged(layer, value * 0.01f);
}

namespace {

// A channel spin control's value (percent) for the highlighted channels, when the
// control still names a channel.
void ChannelValue(const wxCommandEvent& event, bool enabled, void (KVX_MaterialManager::*change)(float))
{
    const float value = FloatOf(event);
    KVX_WorkerManager* managers = Managers();
    const int id = EventDispatch::CommandInteger(event);
    if (!enabled || !std::isfinite(value) || !managers || !managers->MaterialManager || id <= 0 ||
        !GetThingyAs<TWEMMaterialChannel>(uint32_t(id)))
        return;
    (managers->MaterialManager->*change)(value * 0.01f);
}

// A symmetry spin control's value, unscaled, for the highlighted objects.
void SymmetryValue(const wxCommandEvent& event, bool enabled, void (KVX_SymmetryManager::*change)(float))
{
    const float value = FloatOf(event);
    KVX_WorkerManager* managers = Managers();
    if (enabled && std::isfinite(value) && managers && managers->SymmetryManager)
        (managers->SymmetryManager->*change)(value);
}

} // namespace

void EventDispatch::MaterialChannelStrengthChanged(wxCommandEvent& event)
{
    ChannelValue(event, commandsEnabled, &KVX_MaterialManager::MaterialChannelStrengthChanged);
}

void EventDispatch::MaterialChannelOffsetChanged(wxCommandEvent& event)
{
    ChannelValue(event, commandsEnabled, &KVX_MaterialManager::MaterialChannelOffsetChanged);
}

void EventDispatch::SymmetryOffsetChanged(wxCommandEvent& event)
{
    SymmetryValue(event, commandsEnabled, &KVX_SymmetryManager::SetSymmetryOffsetCommand);
}

void EventDispatch::SymmetryPrecisionChanged(wxCommandEvent& event)
{
    SymmetryValue(event, commandsEnabled, &KVX_SymmetryManager::SetSymmetryPrecisionCommand);
}

namespace {

std::deque<KVX_MorphUnion*> SelectedMorphUnions()
{
    std::deque<KVX_MorphUnion*> unions;
    KVX_WorkerManager* managers = Managers();
    if (managers && managers->MorphManager)
        CollectMorphUnionsInTree(managers->MorphManager->GetMorphTree(), unions, CollectSelectedUnionsOnly);
    return unions;
}

} // namespace

// The strength between the limits; limits that cross (as a project may hold) give the
// minimum.
void EventDispatch::MorphStrengthChanged(wxCommandEvent& event)
{
    if (!commandsEnabled) return;
    const float value = FloatOf(event);
    KVX_WorkerManager* managers = Managers();
    if (!std::isfinite(value) || !managers) return;
    for (KVX_MorphUnion* group : SelectedMorphUnions()) {
        if (!group) continue;
        float strength = value * 0.01f;
        if (strength > group->MaxStrength) strength = group->MaxStrength;
        if (strength < group->MinStrength) strength = group->MinStrength;
        group->Strength = strength;
        group->RemoveInvalidMembers();
        for (size_t i = 0; i < group->MemberIDs.Count(); ++i) {
            KVX_Morph* morph = GetThingyAs<KVX_Morph>(group->MemberIDs[i]);
            if (!morph) continue;
            const float old = morph->Strength;
            morph->Strength = strength;
            auto* mesh = GetThingyAs<KVX_Mesh>(morph->GetOwnerMeshID());
            if (!mesh) continue;
            if (mesh->GetCurrentMorph() != morph)
                mesh->ChangeMorphStrength_AllDeformationsMinusCurrent(morph, old, strength);
            if (managers->ObjectManager) managers->ObjectManager->ObjectChanged(mesh->GetObject(), true, true);
        }
    }
}

wxWindow* EventDispatch::FindMorphStrengthSpinner(wxWindow* source)
{
    wxWindow* parent = source ? source->GetParent() : nullptr;
    if (!parent) return nullptr;
    for (wxWindow* sibling : parent->GetChildren())
        if (HasWindowFlag(sibling, "MORPH_STRENGTH_SPINNER")) return sibling;
    return nullptr;
}

// The limits stay ordered: a minimum above the maximum moves the maximum with it, and the
// other way round.
namespace {

// Sets one limit of every highlighted union; the other follows when they would cross.
void SetMorphLimit(const wxCommandEvent& event, bool enabled, bool minimum)
{
    const float value = FloatOf(event);
    if (!enabled || !std::isfinite(value)) return;
    for (KVX_MorphUnion* group : SelectedMorphUnions()) {
        if (!group) continue;
        float& set = minimum ? group->MinStrength : group->MaxStrength;
        float& other = minimum ? group->MaxStrength : group->MinStrength;
        set = value * 0.01f;
        if (minimum ? other < set : other > set) other = set;
    }
    // The page's strength spin keeps to the new limits, in percent.
    auto* spin = dynamic_cast<wxFloatSpinCtrl*>(
        EventDispatch::FindMorphStrengthSpinner(dynamic_cast<wxWindow*>(event.GetEventObject())));
    if (!spin) return;
    if (minimum) spin->SetRange(value, std::max(spin->GetMax(), value));
    else spin->SetRange(std::min(spin->GetMin(), value), value);
}

} // namespace

void EventDispatch::MorphMinStrengthChanged(wxCommandEvent& event)
{
    SetMorphLimit(event, commandsEnabled, true);
}

void EventDispatch::MorphMaxStrengthChanged(wxCommandEvent& event)
{
    SetMorphLimit(event, commandsEnabled, false);
}

} // namespace KVX::GUI
