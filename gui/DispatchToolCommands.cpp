// Map of this file:
//   tools and parameters  the tool option commands, choosing tools, navigators
//   painting switches     the toggles of the tool, symmetry, brush-tile managers and app
//   brushes               culling, brush adjustment, colours, brush shape and image files
//   presets               tool and brush-tile presets, the preset store flags
//   value handlers        fade, tablet and mouse-wheel spin controls
#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_PresetManager.h"
#include "core/KVX_StateVariableManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "gui/CommandOps.h"
#include "gui/EventDispatch.h"
#include "gui/KVX_WX_App.h"
#include "gui/MenuFrame.h"
#include "io/KVX_IOManager.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_VertexWeightManager.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <cmath>

namespace KVX::GUI {

namespace {

// The first is posted when the navigator already in use is chosen again, the second after a paint
// channel switch and the third after the tile brush switch.
constexpr int32_t ReturnFromNavigatorEvent = 1032;
constexpr int32_t PaintChannelsChangedEvent = 1034;
constexpr int32_t BrushTileChangedEvent = 12016;
constexpr int BrushImageSymmetryTextID = 425;
// The counts bound the accepted numbers: both commands take 0 to 4 and refuse the rest, so a new
// method or mode needs its count raised as well.
constexpr int CullingMethodCount = 5;
constexpr int BrushAdjustmentModeCount = 5;

// Null when the registry or its tool manager is missing, so each caller has to test the result.
KVX_ToolManager* Tools()
{
    KVX_WorkerManager* managers = Managers();
    return managers ? managers->ToolManager : nullptr;
}

// This helper and the next two skip a missing manager, so a switch can call them one after another
// without tests.
void RedrawAll(KVX_WorkerManager& managers)
{
    if (managers.ViewportManager) managers.ViewportManager->RedrawAllViewports();
}

void InvalidateBrushShape(KVX_WorkerManager& managers)
{
    if (managers.BrushShapeManager) managers.BrushShapeManager->Invalidate();
}

void PrepareTile(KVX_WorkerManager& managers)
{
    if (managers.BrushTileManager) managers.BrushTileManager->PrepareTileImage();
}

// The option a parameter command names, or null (15002 posted when asked: the page that
// made the control is stale).
KVX_Parameter* ParameterOf(const wxCommandEvent& event, bool rebuildWhenMissing)
{
    // The control holds the parameter's ID, looked up for each event. The test for a positive
    // number comes before the cast to unsigned, which would turn -1 into a large ID.
    const int id = EventDispatch::CommandInteger(event);
    KVX_Parameter* parameter = id > 0 ? GetThingyAs<KVX_Parameter>(uint32_t(id)) : nullptr;
    if (!parameter && rebuildWhenMissing) PostEventID(RebuildActionPanelEvent);
    return parameter;
}

void NoteParameterChanged(KVX_Parameter& parameter)
{
    // Call this after the new value is stored, so that an owner reading the parameter finds the
    // new state. A parameter without an owner is passed over.
    if (parameter.Owner) parameter.Owner->OnParameterChanged(&parameter);
}

} // namespace

// ==== tools and parameters ====

void EventDispatch::ToolCheckBoxChecked(wxCommandEvent& event)
{
    KVX_Parameter* parameter = ParameterOf(event, true);
    if (!parameter) return;
    // The kind must be known before Value is cast: a check box is read here as one byte, while a
    // slider's Value is read as a float in ToolFloatValueChanged.
    if (parameter->Kind != KVX_Parameter::CheckBox && parameter->Kind != KVX_Parameter::CheckBoxGroup) return;
    auto* byte = static_cast<unsigned char*>(parameter->Value);
    if (!byte) return;
    *byte = ToggledValue(event, *byte != 0) ? 1 : 0;
    // The byte is already written when the owner hears of it, and the panel is refreshed last,
    // after anything the owner changes in response.
    NoteParameterChanged(*parameter);
    RefreshActionPanel();
}

void EventDispatch::ToolButtonPressed(wxCommandEvent& event)
{
    KVX_Parameter* parameter = ParameterOf(event, true);
    if (!parameter) return;
    // Any other kind is ignored, so a control wired to the wrong parameter cannot set off its
    // button event.
    if (parameter->Kind != KVX_Parameter::PushButton && parameter->Kind != KVX_Parameter::ButtonRow) return;
    parameter->PostButtonEvent();
    if (parameter->RebuildPanelAfterChange) RefreshActionPanel();
}

// Only an index the list holds reaches the tool.
void EventDispatch::ToolComboBoxSelected(wxCommandEvent& event)
{
    // Unlike the check box, button and float handlers, this one passes false: a list whose
    // parameter is gone asks for no panel rebuild.
    KVX_Parameter* parameter = ParameterOf(event, false);
    if (!parameter || parameter->Kind != KVX_Parameter::Choice || !parameter->Handler) return;
    // A refused index, such as -1 for no selection, ends the handler before the owner is told or
    // the panel refreshed.
    if (!parameter->ChooseItem(event.GetInt())) return;
    NoteParameterChanged(*parameter);
    if (parameter->RebuildPanelAfterChange) RefreshActionPanel();
}

void EventDispatch::ToolFloatValueChanged(wxCommandEvent& event)
{
    if (!commandsEnabled) return;
    KVX_Parameter* parameter = ParameterOf(event, true);
    if (!parameter) return;
    float value = FloatOf(event);
    // For a parameter shown in percent, 45 from the control becomes 0.45 before it is stored.
    if (parameter->ShowAsPercent) value *= 0.01f;
    const auto* bound =
        parameter->Kind == KVX_Parameter::Slider ? static_cast<const float*>(parameter->Value) : nullptr;
    // The old number has to be copied now, because bound points at the same float that the
    // parameter holds and would show the new value after the store.
    const float before = bound ? *bound : 0.0f;
    // A refused value ends here with nobody told. Beyond this point bound is read without a test,
    // so StoreValue must succeed only for a slider that has a value.
    if (!parameter->StoreValue(value)) return;
    NoteParameterChanged(*parameter);
    // The field sends its value again on Return and on leaving it, and a clamped value can
    // repeat: an update of every object for the same value would redraw the same picture.
    if (*bound != before) {
        if (parameter->RedrawAllOnChange) PostEventID(RedrawAllViewportsEvent);
        if (parameter->RedrawOnChange) PostEventID(UpdateAllObjectsEvent);
    }
    // Reshaping the brush and refreshing the panel stand outside the test for a changed value, so
    // they also follow a repeated one.
    KVX_WorkerManager* managers = Managers();
    if (managers && parameter->ReshapeBrushAfterChange) InvalidateBrushShape(*managers);
    if (parameter->RebuildPanelAfterChange) RefreshActionPanel();
}

void EventDispatch::SetCurrentTool(wxCommandEvent& event)
{
    const int id = CommandInteger(event);
    KVX_Tool* tool = id > 0 ? GetThingyAs<KVX_Tool>(uint32_t(id)) : nullptr;
    KVX_ToolManager* tools = Tools();
    if (!tool || !tools) return;
    tools->SetCurrentTool(nullptr, tool->OwnerList, tool);
    const int menu = SecondaryMenuOfToolList(tool->OwnerList ? tool->OwnerList->GetName() : nullptr);
    KVX_WX_App* app = GetApp();
    // The tool has already been switched at this point; without an app only the panel and menu
    // steps fall away.
    if (!app) return;
    // The windows are frozen before the panel mode and the menu change, so both changes come after
    // the freeze.
    app->FreezeWindows();
    app->SetActionPanelMode(CurrentToolPanelMode);
    if (menu != NoSecondaryMenu) app->SelectSecondaryMenu(menu);
}

// Chooses the navigator at this place in the tool manager's navigation list. Choosing the one
// already in use asks to leave it instead, so the same command goes in and out.
void EventDispatch::SelectNavigationTool(int index)
{
    KVX_ToolManager* tools = Tools();
    KVX_ToolList* list = tools ? tools->NavigateTransformTools : nullptr;
    if (!list || index < 0 || size_t(index) >= list->Count()) return;
    // The first half of the test matters for an empty slot: without it, a null slot would equal a
    // null current tool and count as the navigator in use.
    if ((*list)[size_t(index)] && (*list)[size_t(index)] == tools->GetCurrentTool()) {
        PostEventID(ReturnFromNavigatorEvent);
        return;
    }
    KVX_WorkerManager* managers = Managers();
    // The mesh may be null, for want of a manager or of a current mesh, and is handed on as it is.
    KVX_Mesh* mesh = managers && managers->ObjectManager ? managers->ObjectManager->GetCurrentMesh() : nullptr;
    tools->SetCurrentToolFromButton(mesh, list, index);
}

void EventDispatch::ToggleNavigationTool(wxCommandEvent&)
{
    SelectNavigationTool(RowArgument());
}

void EventDispatch::SwapBrushColors(wxCommandEvent&)
{
    // The refresh below runs whether or not there was a tool manager to swap the colours.
    if (KVX_ToolManager* tools = Tools()) tools->SwapColours();
    RefreshAll();
}

void EventDispatch::SetCurrentToolToPrevious(wxCommandEvent&)
{
    if (KVX_ToolManager* tools = Tools()) tools->UsePreviousTool();
    RefreshAll();
}

void EventDispatch::SetToolToBrushTileSetup(wxCommandEvent&)
{
    KVX_ToolManager* tools = Tools();
    if (tools) tools->OpenBrushTileSetup();
    KVX_WX_App* app = GetApp();
    // The setup has been opened by now even with commands disabled; the flag holds back only the
    // menu and panel changes.
    if (!commandsEnabled || !app) return;
    // Asked after OpenBrushTileSetup, so that the answer takes in any change of tool made by that
    // call.
    const int menu = GetToolSecondaryMenu();
    if (menu != NoSecondaryMenu) app->SelectSecondaryMenu(menu);
    app->SetActionPanelMode(CurrentToolPanelMode);
    app->ShowMenuFrame();
}

// ==== painting switches ====

void EventDispatch::PaintingSwitch(wxCommandEvent& event)
{
    // The row argument picks the switch. Each case flips its setting and then does just the
    // updates that this setting needs, so a new switch must bring its own.
    const int which = RowArgument();
    KVX_WorkerManager* m = Managers();
    KVX_Application* app = Application();
    // Both are required at the start, so a switch that concerns only the tool manager also does
    // nothing without the application.
    if (!m || !app) return;
    KVX_ToolManager* tools = m->ToolManager;
    KVX_BrushTileManager* tiles = m->BrushTileManager;
    // Settings are bytes holding 0 or 1. ToggledValue settles the new state from the event and the
    // present one. The state is also returned, for the case that reports it in the status line.
    auto toggle = [&event](unsigned char& setting) {
        setting = ToggledValue(event, setting != 0) ? 1 : 0;
        return setting != 0;
    };
    switch (which) {
    case SwDeformerLockX:
    case SwDeformerLockY:
    case SwDeformerLockZ:
        if (!tools) return;
        // The lock just set is kept and another gives way. With X and Y locked, locking Z frees X;
        // with Y and Z locked, locking X frees Z.
        toggle(which == SwDeformerLockX ? tools->LockX : which == SwDeformerLockY ? tools->LockY : tools->LockZ);
        // One axis always stays free.
        if (tools->LockX && tools->LockY && tools->LockZ) (which == SwDeformerLockZ ? tools->LockX : tools->LockZ) = 0;
        // Needed even though the user's own check box is already right, since another axis may
        // just have been freed.
        RefreshActionPanel();
        return;
    case SwSnapToClosestVertex:
        toggle(app->SnapToClosestVertex);
        RefreshActionPanel();
        return;
    case SwExtraSoftBrushStrokes:
        if (tools) toggle(tools->ExtraSoftBrushStrokes);
        return;
    case SwAntiAlias:
        if (tools) toggle(tools->AntiAlias);
        RedrawAll(*m);
        return;
    case SwLockAlphaMask:
        if (tools) toggle(tools->LockAlphaMask);
        return;
    case SwFadeByAngle:
        // This setting is an atomic and not a byte, so the toggle lambda does not fit; the new
        // state goes through the state variable manager.
        if (m->StateVariableManager) m->StateVariableManager->SetAngleFade(ToggledValue(event, AngleFade.load()));
        // The weights are dropped after the new fade state is set, so that they are not worked out
        // again from the old one. The fade spin controls below keep the same order.
        if (m->VertexWeightManager) m->VertexWeightManager->InvalidateAll();
        RefreshActionPanel();
        return;
    case SwMirrorX:
        if (tools) toggle(tools->MirrorX);
        return;
    case SwMirrorY:
        if (tools) toggle(tools->MirrorY);
        return;
    case SwUseSymmetry:
        // Goes through the manager's command and does not write the flag directly, so the manager
        // can act on the change.
        if (m->SymmetryManager)
            m->SymmetryManager->SetUseSymmetryCommand(ToggledValue(event, m->SymmetryManager->UseSymmetry) ? 1 : 0);
        RefreshActionPanel();
        return;
    case SwFlipSymmetry:
        if (m->SymmetryManager)
            m->SymmetryManager->SetFlipSymmetryCommand(ToggledValue(event, m->SymmetryManager->FlipSymmetry) ? 1 : 0);
        RefreshActionPanel();
        return;
    case SwBrushImageSymmetry: {
        const bool on = toggle(app->BrushImageSymmetry);
        WEMSystem().ShowStatusIfNew("%s - %s", UIText(BrushImageSymmetryTextID), OnOff(on));
        return;
    }
    // The tablet and mouse-wheel switches only store their byte; no panel or viewport is told.
    case SwTabletVarySize: toggle(app->TabletPressureVariesPseudoSize); return;
    case SwTabletVaryHardness: toggle(app->TabletPressureVariesHardness); return;
    case SwTabletVaryStrength: toggle(app->TabletPressureVariesStrength); return;
    case SwTabletVaryDensity: toggle(app->TabletPressureVariesDensity); return;
    case SwMouseWheelNavZoom: toggle(app->MouseWheelNavZoom); return;
    case SwMouseWheelVarySize: toggle(app->MouseWheelVarySize); return;
    case SwMouseWheelVaryHardness: toggle(app->MouseWheelVaryHardness); return;
    case SwMouseWheelVaryStrength: toggle(app->MouseWheelVaryStrength); return;
    case SwMouseWheelVaryDensity: toggle(app->MouseWheelVaryDensity); return;
    case SwPaintChannelCurrent:
    case SwPaintChannelTransparent:
    case SwPaintChannelSpecular:
    case SwPaintChannelColor:
    case SwPaintChannelDisplacement:
    case SwPaintChannelBump:
    case SwPaintChannelAmbient: {
        if (!tools) return;
        // The array must follow the order of the enumerators, which have to be consecutive from
        // SwPaintChannelCurrent. SwPaintChannelColor, for example, must lie 3 after it to find
        // PaintChannelColor. A new channel needs its entry at the matching place.
        unsigned char* channels[] = {&tools->PaintChannelCurrent,      &tools->PaintChannelTransparency,
                                     &tools->PaintChannelSpecular,     &tools->PaintChannelColor,
                                     &tools->PaintChannelDisplacement, &tools->PaintChannelBump,
                                     &tools->PaintChannelAmbient};
        toggle(*channels[which - SwPaintChannelCurrent]);
        PostEventID(PaintChannelsChangedEvent);
        return;
    }
    case SwTileBrushTexture:
        if (tiles) toggle(tiles->TileBrushTexture);
        RedrawAll(*m);
        // The brush shape is dropped here without preparing the tile image, which the colour
        // mixing and flip switches do first.
        InvalidateBrushShape(*m);
        PostEventID(BrushTileChangedEvent);
        return;
    case SwMixColorAndTexture:
        if (tiles) toggle(tiles->MixColorAndTexture);
        // The order is tile image, brush shape, viewports: the redraw comes last so that it finds
        // the other two already brought up to date.
        PrepareTile(*m);
        InvalidateBrushShape(*m);
        RedrawAll(*m);
        return;
    case SwUseBrushImageAsStencil:
        if (tools) toggle(tools->UseBrushImageAsStencil);
        // Stencil use needs a new tile image and a redraw, but this case leaves the brush shape as
        // it is.
        PrepareTile(*m);
        RedrawAll(*m);
        return;
    case SwFlipBrushTextureX:
    case SwFlipBrushTextureY:
        if (tiles) toggle(which == SwFlipBrushTextureX ? tiles->FlipBrushTextureX : tiles->FlipBrushTextureY);
        PrepareTile(*m);
        InvalidateBrushShape(*m);
        RedrawAll(*m);
        return;
    default: return;
    }
}

// ==== brushes ====

void EventDispatch::SetCullingMethod(wxCommandEvent& event)
{
    const int method = CommandInteger(event);
    KVX_WorkerManager* managers = Managers();
    // A number outside 0 to 4 is refused and the panel is not refreshed. The test does not need
    // the managers, so a bad number is reported even without them.
    if (method < 0 || method >= CullingMethodCount) {
        RefuseCommandInteger("SetCullingMethod", method);
        return;
    }
    if (managers && managers->CullingManager) managers->CullingManager->SetCullingMethod(method);
    RefreshActionPanel();
}

void EventDispatch::SetBrushAdjustmentMode(wxCommandEvent& event)
{
    const int mode = CommandInteger(event);
    if (mode < 0 || mode >= BrushAdjustmentModeCount) {
        RefuseCommandInteger("SetBrushAdjustmentMode", mode);
        return;
    }
    if (KVX_ToolManager* tools = Tools()) tools->SetBrushAdjustmentMode(mode);
    // The menu frame is hidden once a valid mode has been given, even if there was no tool manager
    // to take it; a refused mode leaves it open.
    if (KVX_WX_App* app = GetApp())
        if (MenuFrame* menu = app->GetMenuFrame()) menu->Hide();
}

void EventDispatch::BrushColorChanged(wxCommandEvent&)
{
    KVX_Application* app = Application();
    KVX_WorkerManager* managers = Managers();
    if (!app || !managers) return;
    // Points at the application's own three floats, so writing through it changes the brush colour
    // at once. Row 0 is the primary colour, any other row the secondary.
    float* colour = RowArgument() == 0 ? app->PrimaryColor : app->SecondaryColor;
    // The dialog works on a copy. If it returns false, the application's colour has not been
    // touched and nothing is redrawn.
    float chosen[3] = {colour[0], colour[1], colour[2]};
    if (!WEMSystem().PickColour(chosen, colour)) return;
    for (int i = 0; i < 3; ++i) colour[i] = chosen[i];
    // The colour is stored before this point, so the tile image, the brush shape and the viewports
    // are all renewed from the new one.
    PrepareTile(*managers);
    InvalidateBrushShape(*managers);
    RedrawAll(*managers);
    RefreshAll();
}

namespace {

// A file of the installation's folder (BrushShapes or Images) chosen with the image
// filter; the folder is kept between uses, where the dialog leaves it.
bool ChooseBrushFile(std::string& folder, const char* subFolder, std::string& path)
{
    KVX_WorkerManager* managers = Managers();
    // A true result also means that the registry and its IO manager exist, which is why the two
    // callers use them afterwards without a test.
    if (!managers || !managers->IOManager) return false;
    // The start folder is built only on the first use; later calls find the string filled and keep
    // it.
    if (folder.empty()) folder = WEMSystem().DataRoot + subFolder + "/";
    std::string filter;
    managers->IOManager->BuildImageFileFilter(filter);
    return WEMSystem().OpenFileDialogSimple(path, folder, filter.c_str(), nullptr, true);
}

} // namespace

void EventDispatch::LoadBrushShape(wxCommandEvent&)
{
    // Static, so it lasts between calls. LoadBrushImage has a string of its own, so browsing for
    // shapes does not move the folder used for images.
    static std::string folder;
    std::string path;
    if (!ChooseBrushFile(folder, "BrushShapes", path)) return;
    Managers()->IOManager->LoadBrushShape(path);
    RefreshAll();
}

void EventDispatch::ResetBrushShape(wxCommandEvent&)
{
    KVX_WorkerManager* managers = Managers();
    if (managers && managers->BrushShapeManager) managers->BrushShapeManager->LoadDefaultShape(true);
    RefreshAll();
}

void EventDispatch::LoadBrushImage(wxCommandEvent& event)
{
    // With Alt held down the same command clears the image, and no dialog is opened.
    if (WEMSystem().IsAltDown()) {
        ClearBrushImage(event);
        return;
    }
    static std::string folder;
    std::string path;
    if (!ChooseBrushFile(folder, "Images", path)) return;
    Managers()->IOManager->ImportBrushTileImage(path);
    RefreshAll();
}

void EventDispatch::ClearBrushImage(wxCommandEvent&)
{
    KVX_WorkerManager* managers = Managers();
    if (managers && managers->IOManager) managers->IOManager->LoadBrushTileImage("");
    RefreshAll();
}

// ==== presets ====

void EventDispatch::PresetCommand(wxCommandEvent&)
{
    KVX_WorkerManager* managers = Managers();
    KVX_PresetManager* presets = managers ? managers->PresetManager : nullptr;
    if (!presets) return;
    switch (RowArgument()) {
    case PresetCreateBrushTile: presets->CreateBrushTilePreset(); break;
    case PresetDeleteBrushTile: presets->DeleteBrushTilePresets(); break;
    case PresetUseBrushTile: presets->UseBrushTilePresets(); break;
    case PresetCreateViewport: presets->CreateViewportPreset(); break;
    case PresetDeleteViewport: presets->DeleteViewportPresets(); break;
    case PresetCreateTool: presets->CreateToolPreset(); break;
    case PresetDeleteTool: presets->DeleteToolPresets(); break;
    // An unknown row leaves before the refresh below; the known ones all break out of the switch
    // to reach it.
    default: return;
    }
    RefreshAll();
}

void EventDispatch::UseToolPreset(wxCommandEvent&)
{
    KVX_WorkerManager* managers = Managers();
    if (managers && managers->PresetManager) managers->PresetManager->UseToolPresets();
    // The presets are applied even with commands disabled; only the change to the current tool's
    // panel is held back.
    if (!commandsEnabled) return;
    if (KVX_WX_App* app = GetApp()) app->SetActionPanelMode(CurrentToolPanelMode);
}

// No toggle rule: without a control the flag goes off.
void EventDispatch::PresetStoreFlag(wxCommandEvent& event)
{
    KVX_WorkerManager* managers = Managers();
    KVX_PresetManager* presets = managers ? managers->PresetManager : nullptr;
    if (!presets) return;
    // The row argument is used directly as the index, so the command table may give only 0, 1 or 2
    // here, in the order of this array.
    unsigned char* flags[] = {&presets->StoreAngleFade, &presets->StoreHiddenSurfaceRemoval, &presets->StoreLockAlpha};
    *flags[RowArgument()] = event.GetInt() != 0 ? 1 : 0;
}

// ==== value handlers ====

void EventDispatch::FadeFalloffChanged(wxCommandEvent& event)
{
    const float value = FloatOf(event);
    KVX_WorkerManager* managers = Managers();
    if (!commandsEnabled || !std::isfinite(value) || !managers || !managers->StateVariableManager) return;
    // A control value of 80 is stored as 0.8. The vertex weights are invalidated only after that,
    // as for the angle fade switch.
    managers->StateVariableManager->SetFadeFalloff(value * 0.01f);
    if (managers->VertexWeightManager) managers->VertexWeightManager->InvalidateAll();
}

void EventDispatch::FadeCutoffChanged(wxCommandEvent& event)
{
    const float value = FloatOf(event);
    KVX_WorkerManager* managers = Managers();
    if (!commandsEnabled || !std::isfinite(value) || !managers || !managers->StateVariableManager) return;
    // Same steps as for the falloff: scale from percent, store, then drop the weights, so a change
    // to one of these two handlers probably belongs in the other.
    managers->StateVariableManager->SetFadeCutoff(value * 0.01f);
    if (managers->VertexWeightManager) managers->VertexWeightManager->InvalidateAll();
}

void EventDispatch::TabletSensitivityChanged(wxCommandEvent& event)
{
    // The pointer to member names the setting to write. The three handlers from here on share
    // StorePercent and differ only in that field.
    StorePercent(event, commandsEnabled, Application(), &KVX_Application::TabletSensitivity);
}

void EventDispatch::TabletCutoffChanged(wxCommandEvent& event)
{
    StorePercent(event, commandsEnabled, Application(), &KVX_Application::TabletCutoff);
}

void EventDispatch::MouseWheelSensitivityChanged(wxCommandEvent& event)
{
    StorePercent(event, commandsEnabled, Application(), &KVX_Application::MouseWheelSensitivity);
}

} // namespace KVX::GUI
