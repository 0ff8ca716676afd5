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
#include <iterator>

namespace KVX::GUI {

namespace {

// These IDs go to PostEventID beside the shared ones such as RedrawAllViewportsEvent. The culling
// event follows both the symmetry switch and the offset taken from the selection; the panel event
// follows the switch alone.
constexpr int32_t CullingChangedEvent = 12015;
constexpr int32_t SymmetryPanelEvent = 12022;
// Mode numbers handed to the app's SetActionPanelMode, so they have to agree with the modes the
// app knows.
constexpr int SelectedItemMode = 2;
constexpr int NewImageMapMode = 3;
constexpr int ResizeImageMapMode = 4;
constexpr int ImportMode = 11;
constexpr int ExportMode = 12;

// Gives a fresh list on each call, empty when there is no object manager. Callers must test for
// empty before front() and skip null entries.
std::deque<KVX_Object*> HighlightedObjects(KVX_WorkerManager& managers)
{
    std::deque<KVX_Object*> objects;
    if (managers.ObjectManager) managers.ObjectManager->GetObjects(objects, KVX_ObjectManager::HighlightedObjects);
    return objects;
}

// Without an app this does nothing, so the table rows and handlers can call it without a test of
// their own.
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
    // Option 0 is the mesh flag; any other number falls to the double-sided flag, in both the
    // reading and the writing lambda, so the two must keep the same test.
    const int option = RowArgument();
    KVX_WorkerManager* managers = Managers();
    if (!managers) return;
    const std::deque<KVX_Object*> objects = HighlightedObjects(*managers);
    // Row 0: the mesh's reference-object flag; row 1: the object's double-sided drawing.
    const auto flagOf = [option](const KVX_Object& object) {
        // An object without a mesh reads as off for option 0. If it is the first highlighted one,
        // the toggle therefore gives on: it is skipped itself and the meshes of the others are
        // switched on.
        return option == 0 ? object.Mesh && object.Mesh->ForceColorTextureDisplay : object.RenderDoubleSided != 0;
    };
    const auto setFlag = [option](KVX_Object& object, bool value) {
        if (option != 0) object.RenderDoubleSided = value ? 1 : 0;
        else if (object.Mesh) object.Mesh->ForceColorTextureDisplay = value;
    };
    // The event's integer counts only when a control sent the event; otherwise the value is worked
    // out again below.
    bool value = event.GetInt() != 0;
    if (!HasSourceControl(event)) {
        PostEventID(RefreshAllPanelsEvent);
        // With A on and B off highlighted in that order, A decides: the value becomes off and both
        // end up off. An empty list or a null first entry gives off as well, never a read through
        // a bad pointer.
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
    // Axes run from 0 to 2. The test also stops -1, the index wxWidgets gives for no selection,
    // before it can reach the manager.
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
    // The list serves only to find the state to invert. The change itself goes through the
    // symmetry manager, which gets the value and not these objects.
    const std::deque<KVX_Object*> objects = HighlightedObjects(*managers);
    bool value = event.GetInt() != 0;
    if (!HasSourceControl(event)) {
        PostEventID(RefreshAllPanelsEvent);
        // Same rule as in PerObjectOption: the first object's state is inverted for all, and
        // without a usable first object the value is off.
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
    // No value is passed here; the manager works out the offset itself. Viewports and culling are
    // told afterwards, but not the symmetry panel event that the on/off switch sends.
    managers->SymmetryManager->GetSymmetryOffsetFromSelectionCommand();
    PostEventID(RedrawAllViewportsEvent);
    PostEventID(CullingChangedEvent);
}

// ==== manager commands ====

namespace {

using M = KVX_WorkerManager;

// What follows a manager command: the frames' panels refreshed, the action panel, both or
// neither.
enum class Refresh { None, All, Panel, AllAndPanel };
// Short names for the enumerators, so that a table row can end in All or Panel without the enum's
// name in front.
constexpr Refresh None = Refresh::None, All = Refresh::All, Panel = Refresh::Panel, AllAndPanel = Refresh::AllAndPanel;

// Op is not needed to find the row, since the index does that; it is there for the compile-time
// order check. Run is a plain function pointer, so a lambda in a row cannot capture anything and
// must reach its data through the managers argument.
struct ManagerRow {
    ManagerOp Op;
    void (*Run)(KVX_WorkerManager& managers);
    Refresh After;
};

// The operation of one manager with those arguments, when the registry has the manager.
template <auto Manager, auto Operation, auto... Arguments>
void Call(KVX_WorkerManager& managers)
{
    // Manager is a pointer to a data member and Operation a pointer to a member function. As both
    // are template arguments, each use makes an ordinary function that fits ManagerRow::Run.
    // Arguments must be compile-time constants, such as the nullptr of the create rows. A missing
    // manager skips the operation, yet ManagerCommand still does the row's refresh.
    if (auto* manager = managers.*Manager) (manager->*Operation)(Arguments...);
}

// A new folder in the tree that a manager's Tree gives.
template <auto Manager, auto Tree>
void NewFolder(KVX_WorkerManager& managers)
{
    // Two managers are needed: one owns the tree, the utility manager makes the folder in it. If
    // either is missing, no folder is made.
    if (auto* manager = managers.*Manager; manager && managers.UtilityManager)
        managers.UtilityManager->CreateNewFolder((manager->*Tree)());
}

// One row per ManagerOp, in its order: the operation, then the refresh after it. To add a
// manager command: a ManagerOp before ManagerOpCount, its row here at the same place, and
// a row of the command table (CommandTable.cpp) with ManagerCommand and the op as its value.
// clang-format off
constexpr ManagerRow ManagerRows[] = {
    {OpCreateNewObjectFolder, NewFolder<&M::ObjectManager, &KVX_ObjectManager::GetObjectTree>, All},
    {OpDeleteObjectorFolder, Call<&M::ObjectManager, &KVX_ObjectManager::DeleteObjectorFolder>, All},
    {OpCreateSelectionPreset, Call<&M::SelectionManager, &KVX_SelectionManager::CreateSelectionPreset, nullptr>, All},
    {OpCreateNewSelectionFolder, NewFolder<&M::SelectionManager, &KVX_SelectionManager::GetSelectionTree>, All},
    {OpApplySelectionPresets, Call<&M::SelectionManager, &KVX_SelectionManager::ApplySelectionPresets>, All},
    {OpReplaceSelectionPreset, Call<&M::SelectionManager, &KVX_SelectionManager::ReplaceSelectionPreset>, All},
    {OpDeleteSelectionPreset, Call<&M::SelectionManager, &KVX_SelectionManager::DeleteSelectionPreset>, All},
    {OpSelectAll, Call<&M::SelectionManager, &KVX_SelectionManager::SelectAll>, All},
    {OpSelectNone, Call<&M::SelectionManager, &KVX_SelectionManager::SelectNone>, All},
    {OpSoftenSelection, Call<&M::SelectionManager, &KVX_SelectionManager::SoftenSelection>, All},
    {OpHardenSelection, Call<&M::SelectionManager, &KVX_SelectionManager::HardenSelection>, All},
    {OpGrowSelection, Call<&M::SelectionManager, &KVX_SelectionManager::GrowSelection>, All},
    {OpShrinkSelection, Call<&M::SelectionManager, &KVX_SelectionManager::ShrinkSelection>, All},
    {OpNormalizeSelection, Call<&M::SelectionManager, &KVX_SelectionManager::NormalizeSelection>, All},
    {OpInvertSelection, Call<&M::SelectionManager, &KVX_SelectionManager::InvertSelection>, All},
    {OpSetSelectionModeToVertex, Call<&M::SelectionManager, &KVX_SelectionManager::SetSelectionModeToVertex>, Panel},
    {OpSetSelectionModeToPolygon, Call<&M::SelectionManager, &KVX_SelectionManager::SetSelectionModeToPolygon>, Panel},
    {OpCreateNewMorph, Call<&M::MorphManager, &KVX_MorphManager::CreateNewMorph, nullptr>, All},
    {OpCreateNewMorphFolder, NewFolder<&M::MorphManager, &KVX_MorphManager::GetMorphTree>, All},
    {OpDeleteMorph, Call<&M::MorphManager, &KVX_MorphManager::DeleteMorph>, All},
    {OpDuplicateMorph, Call<&M::MorphManager, &KVX_MorphManager::DuplicateMorph>, All},
    {OpSpawnMorph, Call<&M::MorphManager, &KVX_MorphManager::SpawnMorph>, All},
    {OpBakeMorphs, Call<&M::MorphManager, &KVX_MorphManager::BakeMorphs>, All},
    {OpDisplayGroupColorChanged, [](M& m) {
         // The layer manager takes up the new colour before the viewports are redrawn, so the
         // redraw can show it. Each Call tests its own manager, so a missing layer manager does
         // not stop the redraw.
         Call<&M::LayerManager, &KVX_LayerManager::DisplayGroupColorChanged>(m);
         Call<&M::ViewportManager, &KVX_ViewportManager::RedrawAllViewports>(m);
     }, All},
    {OpCreateNewDisplayGroup, Call<&M::LayerManager, &KVX_LayerManager::CreateNewDisplayGroup, nullptr>, All},
    {OpDeleteDisplayGroups, Call<&M::LayerManager, &KVX_LayerManager::DeleteDisplayGroups>, All},
    {OpAddSelectionToCurrentDisplayGroup, Call<&M::LayerManager, &KVX_LayerManager::AddSelectionToCurrentDisplayGroup>, All},
    {OpRemoveSelectionFromCurrentDisplayGroup, Call<&M::LayerManager, &KVX_LayerManager::RemoveSelectionFromCurrentDisplayGroup>, None},
    {OpAddObjectsToLayer, Call<&M::LayerManager, &KVX_LayerManager::AddObjectsToLayer>, None},
    {OpRemoveObjectsFromLayer, Call<&M::LayerManager, &KVX_LayerManager::RemoveObjectsFromLayer>, None},
    {OpSelectLayer, Call<&M::LayerManager, &KVX_LayerManager::SelectLayer>, None},
    {OpUnselectLayer, Call<&M::LayerManager, &KVX_LayerManager::UnselectLayer>, None},
    {OpHideSelection, Call<&M::LayerManager, &KVX_LayerManager::HideSelection>, None},
    {OpShowAll, Call<&M::LayerManager, &KVX_LayerManager::ShowAll>, None},
    {OpLockSelection, Call<&M::LayerManager, &KVX_LayerManager::LockSelection>, None},
    {OpUnlockAll, Call<&M::LayerManager, &KVX_LayerManager::UnlockAll>, None},
    // The IO manager asks with a file dialog when it has no path.
    {OpImportImageMap, [](M& m) { if (m.IOManager) m.IOManager->ImportImageMap(""); }, All},
    {OpExportImageMap, Call<&M::MapManager, &KVX_MapManager::ExportImageMap>, AllAndPanel},
    {OpImportMapIntoCurrentLayer, Call<&M::MapManager, &KVX_MapManager::ImportMapIntoCurrentLayer>, All},
    {OpExportMapFromCurrentLayer, Call<&M::MapManager, &KVX_MapManager::ExportMapFromCurrentLayer>, None},
    {OpClearImageMaps, Call<&M::MapManager, &KVX_MapManager::ClearImageMaps>, All},
    {OpDeleteImageMaps, Call<&M::MapManager, &KVX_MapManager::DeleteImageMaps>, All},
    {OpCopyImageMap, Call<&M::MapManager, &KVX_MapManager::CopyPasteImageMap>, None},
    {OpPasteImageMap, Call<&M::MapManager, &KVX_MapManager::CopyPasteImageMap>, Panel},
    {OpPasteNewImageMap, Call<&M::MapManager, &KVX_MapManager::CopyPasteImageMap>, AllAndPanel},
    {OpInvertImageMaps, Call<&M::MapManager, &KVX_MapManager::InvertImageMaps>, Panel},
    {OpNormalizeImageMaps, Call<&M::MapManager, &KVX_MapManager::NormalizeImageMaps>, Panel},
    {OpConvertImageMapsToGreyscale, Call<&M::MapManager, &KVX_MapManager::ConvertImageMapsToGreyscale>, Panel},
    {OpShowNewImageMapDialog, [](M&) { SetMode(NewImageMapMode); }, None},
    {OpShowResizeImageMapDialog, [](M&) { SetMode(ResizeImageMapMode); }, None},
    {OpCreateNewImageLayer, [](M& m) {
         // A row's After runs only once Run has returned, so All in this row would refresh after
         // the mode change. The lambda does the refresh itself to keep the order layer, refresh,
         // panel mode, and the row says None so that nothing is refreshed twice.
         Call<&M::LayerManager, &KVX_LayerManager::CreateNewImageLayer>(m);
         RefreshAll();
         SetMode(SelectedItemMode);
     }, None},
    {OpDeleteImageMapLayers, [](M& m) {
         // The layer stack is known only at run time, so it cannot be a template argument of Call.
         // Both managers are tested because one supplies the stack and the other deletes from it.
         if (m.LayerManager && m.MapManager) m.LayerManager->DeleteImageMapLayers(m.MapManager->GetLayerStack());
     }, All},
    {OpMergeVisibleImageLayers, Call<&M::LayerManager, &KVX_LayerManager::MergeVisibleImageLayers>, All},
    {OpMaterialChannelColorChanged, Call<&M::MaterialManager, &KVX_MaterialManager::MaterialChannelColorChanged>, All},
    {OpCreateNewMaterial, Call<&M::MaterialManager, &KVX_MaterialManager::CreateNewMaterial, nullptr>, All},
    {OpAssignMaterialToSelection, Call<&M::MaterialManager, &KVX_MaterialManager::AssignMaterialToSelection>, None},
    {OpDeleteMaterials, Call<&M::MaterialManager, &KVX_MaterialManager::DeleteMaterials>, All},
    {OpCopyMaterial, Call<&M::MaterialManager, &KVX_MaterialManager::CopyMaterial>, None},
    {OpPasteMaterial, Call<&M::MaterialManager, &KVX_MaterialManager::PasteMaterial>, Panel},
    {OpCreateNewGroup, Call<&M::UtilityManager, &KVX_UtilityManager::CreateNewGroup, nullptr>, All},
    {OpAssignGroupToSelection, Call<&M::UtilityManager, &KVX_UtilityManager::AssignGroupToSelection>, All},
    {OpDeleteGroups, Call<&M::UtilityManager, &KVX_UtilityManager::DeleteGroups>, All},
    {OpLoadProject, Call<&M::IOManager, &KVX_IOManager::OpenProject>, None},
    {OpSaveProject, Call<&M::IOManager, &KVX_IOManager::SaveProject>, None},
    {OpSaveProjectAs, Call<&M::IOManager, &KVX_IOManager::SaveProjectAs>, None},
    {OpExport, [](M&) { SetMode(ExportMode); }, None},
    {OpUndo, Call<&M::UndoManager, &KVX_UndoManager::Undo>, All},
    {OpRedo, Call<&M::UndoManager, &KVX_UndoManager::Redo>, All},
};
// clang-format on

constexpr bool ManagerRowsInOrder()
{
    // Checks that the row at index n carries op n. ManagerCommand relies on this, as it indexes
    // the table with the op and does not search.
    for (int op = 0; op < ManagerOpCount; ++op)
        if (ManagerRows[op].Op != op) return false;
    return true;
}
// Swapping the undo and redo rows, for example, stops the build instead of making each run the
// other's operation. The size test stands first: with a row too few, the && ends there and the
// loop does not read past the table.
static_assert(std::size(ManagerRows) == ManagerOpCount && ManagerRowsInOrder(), "one manager row per op, in order");

} // namespace

// Runs the table row of the op that the command carries, then its refresh. The event is not used,
// so these commands take no value from a control.
void EventDispatch::ManagerCommand(wxCommandEvent&)
{
    const int op = RowArgument();
    KVX_WorkerManager* managers = Managers();
    // Ops outside 0 to ManagerOpCount - 1 do nothing. Within that range the compile-time check has
    // already shown that the index finds the op's own row.
    if (!managers || op < 0 || op >= ManagerOpCount) return;
    const ManagerRow& row = ManagerRows[op];
    row.Run(*managers);
    // AllAndPanel passes both tests, so the frames are refreshed first and the action panel after
    // them. The refresh does not depend on whether the operation did anything.
    if (row.After == All || row.After == AllAndPanel) RefreshAll();
    if (row.After == Panel || row.After == AllAndPanel) RefreshActionPanel();
}

// The control carries its layer's ID and not a pointer. The ID is looked up again for each event,
// so a control whose layer is no longer found changes nothing.
void EventDispatch::ImageMapLayerBlendTypeSelected(wxCommandEvent& event)
{
    KVX_WorkerManager* managers = Managers();
    const int id = CommandInteger(event);
    // IDs of 0 and below are dropped before the cast, which would turn -1 into 4294967295.
    auto* layer = id > 0 ? GetThingyAs<KVX_MapLayer>(uint32_t(id)) : nullptr;
    if (!managers || !managers->LayerManager || !layer) return;
    managers->LayerManager->ImageMapLayerBlendTypeSelected(layer, event.GetInt());
    RefreshActionPanel();
}

void EventDispatch::MaterialChannelMapSelected(wxCommandEvent& event)
{
    KVX_WorkerManager* managers = Managers();
    const int id = CommandInteger(event);
    // The channel is looked up only to see that the control still names one. The call below does
    // not get it: the manager receives just the map and finds the target channels itself.
    if (!managers || !managers->MaterialManager || !managers->MapManager || id <= 0 ||
        !GetThingyAs<TWEMMaterialChannel>(uint32_t(id)))
        return;
    const int index = event.GetInt();
    // Index 0 is "none"; the maps follow in tree order.
    const std::vector<TWEMMaterialMapSource*> candidates = managers->MapManager->GetMaps();
    // With five maps, index 3 gives candidates[2]. Index 0, a negative index and 6 or more all
    // give null, which is passed on as the choice of no map. The control must list its maps in the
    // order of GetMaps, or the wrong one is chosen.
    TWEMMaterialMapSource* map =
        index >= 1 && size_t(index) <= candidates.size() ? candidates[size_t(index) - 1] : nullptr;
    managers->MaterialManager->MaterialChannelMapSelected(map);
}

void EventDispatch::ShowLayersInManager(wxCommandEvent&)
{
    KVX_WorkerManager* managers = Managers();
    KVX_MapManager* maps = managers ? managers->MapManager : nullptr;
    KVX_WX_App* app = GetApp();
    // With no maps there is no layer to show, so the handler leaves before it touches the
    // selection or the menus.
    if (!maps || !app || maps->GetMaps().empty()) return;
    // The old selection goes first; done after the lines below, it could take away the selection
    // they make.
    managers->DeselectOtherTrees(nullptr);
    KVX_MapLayerGroup* stack = maps->GetLayerStack();
    if (stack) {
        // The stack is opened so that a layer inside it can be seen. Its current layer gets the
        // selection, or the stack itself when it has no current layer.
        stack->SetCollapsed(false);
        if (KVX_MapLayer* layer = TWEMMaterialMapSource::GetCurrentLayer(stack)) layer->SetSelected(true);
        else stack->SetSelected(true);
    }
    // The freeze comes before the menu changes and the frame is shown last, when its secondary
    // menu has already been chosen.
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
    // The import panel opens only when the call returns true. Otherwise the panel mode stays as it
    // was and the warning names the manager's current file. The c_str() pointer is used within the
    // same statement, so it stays valid even if the name is returned as a temporary.
    if (io->ImportFileWithDialog()) SetMode(ImportMode);
    else WEMSystem().ShowWarning("Cannot import the file %s", io->GetCurrentFileName().c_str());
}

void EventDispatch::OnExportTypeChanged(wxCommandEvent& event)
{
    KVX_WorkerManager* managers = Managers();
    KVX_IOManager* io = managers ? managers->IOManager : nullptr;
    const int index = event.GetInt();
    // The -1 of an empty selection and any index past the end stop here, since the next lines take
    // the address of the entry at that index.
    if (!io || index < 0 || size_t(index) >= io->ExportFormats.Count()) return;
    // The index and the element pointer describe the same entry and must be set together. The
    // pointer leads into the list's own storage, so it holds only while the entries stay where
    // they are.
    io->ExportFormats.CursorIndex = index;
    io->ExportFormats.CursorElement = &io->ExportFormats[size_t(index)];
    RefreshActionPanel();
}

// ==== value handlers ====
// Spin controls hand any float; a value that is not finite changes nothing.

void EventDispatch::ImageMapLayerStrengthChanged(wxCommandEvent& event)
{
    // The value handlers drop their events while commandsEnabled is off; the command handlers
    // above do not look at it.
    if (!commandsEnabled) return;
    const float value = FloatOf(event);
    KVX_WorkerManager* managers = Managers();
    const int id = CommandInteger(event);
    auto* layer = id > 0 ? GetThingyAs<KVX_MapLayer>(uint32_t(id)) : nullptr;
    if (!std::isfinite(value) || !managers || !managers->LayerManager || !layer) return;
    // The control works in percent and the layer in fractions: 75 arrives as 0.75.
    managers->LayerManager->MapLayerStrengthChanged(layer, value * 0.01f);
}

namespace {

// A channel spin control's value (percent) for the highlighted channels, when the
// control still names a channel.
void ChannelValue(const wxCommandEvent& event, bool enabled, void (KVX_MaterialManager::*change)(float))
{
    // Both channel handlers come through here and differ only in the member function they pass.
    // The enabled argument is the caller's commandsEnabled, which a free function has to be given.
    const float value = FloatOf(event);
    KVX_WorkerManager* managers = Managers();
    const int id = EventDispatch::CommandInteger(event);
    // As in MaterialChannelMapSelected, the ID only proves that the channel still exists. The
    // manager is then called with the value alone, scaled from 40 to 0.4, for example.
    if (!enabled || !std::isfinite(value) || !managers || !managers->MaterialManager || id <= 0 ||
        !GetThingyAs<TWEMMaterialChannel>(uint32_t(id)))
        return;
    (managers->MaterialManager->*change)(value * 0.01f);
}

// A symmetry spin control's value, unscaled, for the highlighted objects.
void SymmetryValue(const wxCommandEvent& event, bool enabled, void (KVX_SymmetryManager::*change)(float))
{
    // A spin value of 2.5 reaches the manager as 2.5, where ChannelValue would make it 0.025. A
    // percent control must therefore not be wired to this helper.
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

// Walks the morph tree anew for each event, so it follows the selection as it stands at that
// moment. The result is empty without a morph manager, and callers skip null entries.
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
    // The finite test has to come before the clamp below: NaN compares false with both limits, so
    // it would pass them and be stored in every morph.
    if (!std::isfinite(value) || !managers) return;
    for (KVX_MorphUnion* group : SelectedMorphUnions()) {
        if (!group) continue;
        // Worked out afresh for each union, since each has limits of its own. With limits 0 and 1,
        // a spin value of 150 becomes 1.5 and is stored as 1.
        float strength = value * 0.01f;
        if (strength > group->MaxStrength) strength = group->MaxStrength;
        // The minimum is tested last, which decides the crossed case. With a maximum of 0.2 and a
        // minimum of 0.5, a value of 30 goes from 0.3 to 0.2 and then to 0.5.
        if (strength < group->MinStrength) strength = group->MinStrength;
        group->Strength = strength;
        // Members that are no longer valid go before the loop reads the count. The loop still
        // tests each lookup, because an ID may lead to no morph.
        group->RemoveInvalidMembers();
        for (size_t i = 0; i < group->MemberIDs.Count(); ++i) {
            KVX_Morph* morph = GetThingyAs<KVX_Morph>(group->MemberIDs[i]);
            if (!morph) continue;
            // Must be read before the new strength is stored. The mesh is given the old and the
            // new strength, and taken later the two would be equal.
            const float old = morph->Strength;
            morph->Strength = strength;
            auto* mesh = GetThingyAs<KVX_Mesh>(morph->GetOwnerMeshID());
            // A morph whose mesh is not found keeps its new strength, but there is no deformation
            // to update and no object to report.
            if (!mesh) continue;
            // The mesh's current morph is left out of this update and has only its Strength
            // changed. Its object is still reported as changed below, as for the other members.
            if (mesh->GetCurrentMorph() != morph)
                mesh->ChangeMorphStrength_AllDeformationsMinusCurrent(morph, old, strength);
            if (managers->ObjectManager) managers->ObjectManager->ObjectChanged(mesh->GetObject(), true, true);
        }
    }
}

// Looks among the children of the source's parent, so the strength spinner must sit directly
// beside the limit controls. The first flagged child wins; a source that is null or has no parent
// gives null.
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
        // Two references let one body serve both limits: set is the one the user changed, other
        // the one that may have to follow. Both refer to the union's own fields, so writing them
        // changes the union.
        float& set = minimum ? group->MinStrength : group->MaxStrength;
        float& other = minimum ? group->MaxStrength : group->MinStrength;
        set = value * 0.01f;
        // With limits 0 and 1, a new minimum of 150 percent gives 1.5, and the maximum rises from
        // 1 to 1.5. A new maximum of -50 percent likewise pulls a minimum of 0 down to -0.5. Equal
        // limits are left alone.
        if (minimum ? other < set : other > set) other = set;
    }
    // The page's strength spin keeps to the new limits, in percent.
    auto* spin = dynamic_cast<wxFloatSpinCtrl*>(
        EventDispatch::FindMorphStrengthSpinner(dynamic_cast<wxWindow*>(event.GetEventObject())));
    // Null when the event came from no window, no neighbour has the flag or the neighbour is
    // another kind of control. The unions already have their limits by then; only the spinner's
    // range is left as it was.
    if (!spin) return;
    // On a spinner running from 0 to 100, a new minimum of 20 gives 20 to 100, while 120 gives 120
    // to 120. The other end comes from the spinner and not from the unions, whose limits may
    // differ from each other.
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
