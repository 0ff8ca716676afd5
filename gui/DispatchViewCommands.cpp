// Map of this file:
//   layout and views   layouts, special view modes, display modes, preset views, maximise
//   cameras            framing, centring, zeroing, panning, copying
//   shading            shading bits, origin marker, quick render switches and values
#include "Renderer/Renderer4/KVX_QuickRender.h"
#include "Renderer/Renderer4/KVX_RenderManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_PresetManager.h"
#include "core/KVX_WorkerManager.h"
#include "engine_gui/KVX_Gui.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "gui/CommandOps.h"
#include "gui/EventDispatch.h"
#include "gui/KVX_WX_App.h"
#include "materials/KVX_Layer.h"
#include "scene/KVX_NavigationManager.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"

#include <cmath>

namespace KVX::GUI {

namespace {

// The four view constants are the modes handed to ToggleSpecialViewMode and compared with
// GetSpecialViewMode afterwards. They must stay distinct and non-zero, because
// SetViewportBrushTile sets mode 0 to leave the special views.
constexpr int HotSelectionView = 1;
constexpr int BrushTileView = 2;
constexpr int QuickRenderView = 3;
constexpr int ResolutionView = 4;
constexpr int HotSelectionTextID = 1465;
constexpr int BrushTileViewTextID = 1481;
constexpr int NeedBrushImageTextID = 1483;
constexpr int ResolutionVisualizerTextID = 1717;
constexpr int QuickRenderViewTextID = 1657;
constexpr int32_t ShowBrushImageControlEvent = 12029;
// These counts are exclusive upper bounds for InRange: LayoutCount 6 admits layouts 0 to 5, and
// the two counts of 3 admit 0, 1 and 2.
constexpr int LayoutCount = 6;
constexpr int FramingModeCount = 3;
constexpr int AxisCount = 3;
// Each entry is a single bit, from 1 << 6 to 1 << 10. SetViewportShadingOption relies on that when
// it sets or clears one option without touching its neighbours.
constexpr int ShadingBits[] = {64, 128, 256, 512, 1024};

// Gives null while there is no worker manager or it has no viewport manager. A non-null result
// therefore also proves that Managers() is non-null, which several handlers below use to reach the
// other managers without a second test.
KVX_ViewportManager* Views()
{
    KVX_WorkerManager* managers = Managers();
    return managers ? managers->ViewportManager : nullptr;
}

// Viewports 0 to 3 that are shown and whose camera may move.
template <class Action>
void ForEveryViewport(KVX_ViewportManager& views, Action&& action)
{
    // The tests run from left to right, so a null viewport is skipped before its members are read.
    // The action receives a reference and needs no null check of its own.
    for (int i = 0; i < 4; ++i)
        if (KVX_Viewport* v = views.GetViewport(i); v && v->Shown && !v->IsCameraHeld()) action(*v);
}

// Accepts 0 up to count - 1. Any other value is reported in the status line through
// RefuseCommandInteger and the caller returns, so a bad integer changes nothing. With a count of
// 3, the values -1 and 3 are both refused.
bool InRange(const char* command, int value, int count)
{
    if (value >= 0 && value < count) return true;
    RefuseCommandInteger(command, value);
    return false;
}

} // namespace

const char* OnOff(bool on)
{
    constexpr int OnTextID = 1463, OffTextID = 1464;
    return UIText(on ? OnTextID : OffTextID);
}

// ==== layout and views ====

void EventDispatch::ChangeViewportSetup(wxCommandEvent& event)
{
    const int layout = CommandInteger(event);
    // The range is tested before the manager is looked up, so a wrong layout is reported even when
    // there are no viewports.
    if (!InRange("ChangeViewportSetup", layout, LayoutCount)) return;
    if (KVX_ViewportManager* views = Views()) views->ChangeViewportSetup(layout);
}

void EventDispatch::SetViewportHotSelection(wxCommandEvent&)
{
    KVX_ViewportManager* views = Views();
    KVX_Application* app = Application();
    if (!views) return;
    views->ToggleSpecialViewMode(HotSelectionView);
    // The mode is read back after the toggle instead of being assumed, so the message reports the
    // state the manager really ended in. The toggle itself does not need the application object;
    // only the message does.
    if (app) app->ShowOnOffMessage(views->GetSpecialViewMode() == HotSelectionView, UIText(HotSelectionTextID));
    RefreshActionPanel();
}

void EventDispatch::SetViewportBrushTile(wxCommandEvent&)
{
    KVX_WorkerManager* managers = Managers();
    KVX_ViewportManager* views = Views();
    if (!managers || !views) return;
    // The brush tile view needs a loaded brush image. With one, the mode is toggled, announced and
    // redrawn; without one, the else branch warns and leaves whatever special view was on.
    if (managers->BrushTileManager && managers->BrushTileManager->HasBrushImage) {
        views->ToggleSpecialViewMode(BrushTileView);
        WEMSystem().ShowStatusIfNew("%s - %s", UIText(BrushTileViewTextID),
                                    OnOff(views->GetSpecialViewMode() == BrushTileView));
        views->RedrawAllViewports();
    } else {
        // The text serves as the format and the view's name as its argument, so a translation must
        // keep a matching string placeholder.
        WEMSystem().ShowWarningIfNew(UIText(NeedBrushImageTextID), UIText(BrushTileViewTextID));
        views->SetSpecialViewMode(0);
        // The posted event follows the warning, so that the user is led to the brush image control
        // and can supply what is missing.
        PostEventID(ShowBrushImageControlEvent);
    }
    RefreshActionPanel();
}

void EventDispatch::SetViewportResolutionVisualizer(wxCommandEvent&)
{
    KVX_ViewportManager* views = Views();
    if (!views) return;
    views->ToggleSpecialViewMode(ResolutionView);
    WEMSystem().ShowStatusIfNew("%s - %s", UIText(ResolutionVisualizerTextID),
                                OnOff(views->GetSpecialViewMode() == ResolutionView));
    views->RedrawAllViewports();
    RefreshActionPanel();
}

// Leaving the quick render view frees its fragment pools, as 2020 does.
void EventDispatch::SetViewportQuickRender(wxCommandEvent&)
{
    KVX_ViewportManager* views = Views();
    KVX_Application* app = Application();
    if (!views) return;
    views->ToggleSpecialViewMode(QuickRenderView);
    if (views->GetSpecialViewMode() != QuickRenderView) FreeQuadFragmentPools();
    if (app) app->ShowOnOffMessage(views->GetSpecialViewMode() == QuickRenderView, UIText(QuickRenderViewTextID));
    RefreshActionPanel();
}

void EventDispatch::SetViewportDisplayTextureChannel(wxCommandEvent& event)
{
    // The event carries the channel as an integer, and GetCommandName turns it into the name the
    // viewport manager expects. If there is no name for it, the handler returns and the current
    // channel stays.
    const char* channel = GetCommandName(CommandInteger(event));
    KVX_ViewportManager* views = Views();
    if (!channel || !views) return;
    views->SetViewportDisplayTextureChannel(views->GetCurrentViewport(), channel);
    RefreshActionPanel();
}

void EventDispatch::SetViewportDisplayMode(wxCommandEvent&)
{
    // The mode comes from the command's table row and not from the event, so one handler serves
    // several commands that differ only in their row value.
    const int mode = RowArgument();
    KVX_ViewportManager* views = Views();
    if (!views) return;
    views->SetViewportDisplayMode(views->GetCurrentViewport(), mode);
    RefreshActionPanel();
}

void EventDispatch::PostViewportEvent(wxCommandEvent&)
{
    // The row value is the event number itself: a new command that only posts an event needs a
    // table row and no new handler.
    PostEventID(RowArgument());
}

void EventDispatch::ToggleMaximizeViewport(wxCommandEvent&)
{
    KVX_WX_App* app = GetApp();
    // The windows are frozen before the event that rearranges them and RefreshAll comes last, so
    // the intermediate layout is not painted piece by piece.
    if (app) app->FreezeWindows();
    SendEventNow(nullptr, 0, MaximizeViewportEvent);
    RefreshAll();
}

void EventDispatch::UseViewportPreset(wxCommandEvent&)
{
    KVX_WorkerManager* managers = Managers();
    if (managers && managers->PresetManager) managers->PresetManager->UseViewportPresets();
    // The presets are applied first, then the same event as in ToggleMaximizeViewport is sent,
    // with argument 1 instead of 0. The event and the refresh follow even if there is no preset
    // manager.
    SendEventNow(nullptr, 1, MaximizeViewportEvent);
    RefreshAll();
}

// ==== cameras ====

void EventDispatch::ViewportManagerCommand(wxCommandEvent&)
{
    KVX_WorkerManager* managers = Managers();
    KVX_ViewportManager* views = Views();
    KVX_NavigationManager* navigation = managers ? managers->NavigationManager : nullptr;
    if (!views) return;
    // One handler covers the whole family, and the row value picks the action. The copy and paste
    // cases go to the navigation manager, which may be null and is tested in each case; the colour
    // and reset cases use the viewport manager already tested above. An unlisted value does
    // nothing.
    switch (RowArgument()) {
    case ViewCopyViewport:
        if (navigation) navigation->CopyViewport();
        break;
    case ViewPasteViewport:
        if (navigation) navigation->PasteViewport();
        break;
    case ViewCopyAllViewports:
        if (navigation) navigation->CopyAllViewports();
        break;
    case ViewPasteAllViewports:
        if (navigation) navigation->PasteAllViewports();
        break;
    case ViewChangeBackgroundColor1: views->ChangeBackgroundColor1(); break;
    case ViewChangeBackgroundColor2: views->ChangeBackgroundColor2(); break;
    case ViewChangeBothBackgroundColors: views->ChangeBothBackgroundColors(); break;
    case ViewRevertBackgroundColors: views->RevertBackgroundColors(); break;
    case ViewChangeWireframeColor: views->ChangeWireframeColor(); break;
    case ViewResetCurrentViewport: views->ResetCurrentViewport(); break;
    case ViewResetAllViewports: views->ResetAllViewports(); break;
    default: break;
    }
}

void EventDispatch::FrameViewport(wxCommandEvent& event)
{
    const int mode = CommandInteger(event);
    KVX_WorkerManager* managers = Managers();
    KVX_ViewportManager* views = Views();
    // InRange stands first so that a bad mode is reported even without viewports. Past this line
    // managers is non-null, because views was obtained from it.
    if (!InRange("FrameViewport", mode, FramingModeCount) || !views) return;
    KVX_Viewport* viewport = views->GetCurrentViewport();
    if (!viewport) return;
    // The undo step must be recorded before FrameView moves the camera, or undoing would return to
    // the new position instead of the old one.
    if (managers->NavigationManager) managers->NavigationManager->PushNavigationUndo(viewport);
    // A null object is passed on when there is no object manager or no current object, so
    // FrameView has to accept null.
    viewport->FrameView(managers->ObjectManager ? managers->ObjectManager->GetCurrentObject() : nullptr, mode);
    views->UpdateCurrentViewport(0);
}

void EventDispatch::FrameViewport_All(wxCommandEvent& event)
{
    const int mode = CommandInteger(event);
    KVX_WorkerManager* managers = Managers();
    KVX_ViewportManager* views = Views();
    if (!InRange("FrameViewport_All", mode, FramingModeCount) || !views) return;
    KVX_Object* object = managers->ObjectManager ? managers->ObjectManager->GetCurrentObject() : nullptr;
    // Each viewport gets its own undo entry before it is framed, so one use of this command can
    // add up to four entries. Hidden viewports and held cameras get neither an entry nor a move.
    ForEveryViewport(*views, [&](KVX_Viewport& viewport) {
        if (managers->NavigationManager) managers->NavigationManager->PushNavigationUndo(&viewport);
        viewport.FrameView(object, mode);
    });
    // The update comes once, after the loop, when all cameras have their final position.
    views->UpdateCurrentViewport(0);
}

void EventDispatch::CentreViewport(wxCommandEvent& event)
{
    const int axis = CommandInteger(event);
    KVX_ViewportManager* views = Views();
    // The order of the two tests matters: InRange reports a bad axis as a side effect, which would
    // be lost if a null views ended the expression first.
    if (InRange("CentreViewport", axis, AxisCount) && views) views->CentreViewport(views->GetCurrentViewport(), axis);
}

void EventDispatch::CentreViewport_All(wxCommandEvent& event)
{
    const int axis = CommandInteger(event);
    KVX_ViewportManager* views = Views();
    if (!InRange("CentreViewport_All", axis, AxisCount) || !views) return;
    ForEveryViewport(*views, [&](KVX_Viewport& viewport) { views->CentreViewport(&viewport, axis); });
}

void EventDispatch::ZeroViewport(wxCommandEvent& event)
{
    const int axis = CommandInteger(event);
    KVX_ViewportManager* views = Views();
    if (InRange("ZeroViewport", axis, AxisCount) && views) views->ZeroViewport(views->GetCurrentViewport(), axis);
}

void EventDispatch::ZeroViewport_All(wxCommandEvent& event)
{
    const int axis = CommandInteger(event);
    KVX_ViewportManager* views = Views();
    if (!InRange("ZeroViewport_All", axis, AxisCount) || !views) return;
    // The manager does the zeroing for one viewport at a time, so this command and ZeroViewport
    // share the same operation and differ only in which viewports they pass.
    ForEveryViewport(*views, [&](KVX_Viewport& viewport) { views->ZeroViewport(&viewport, axis); });
}

void EventDispatch::MoveViewport(wxCommandEvent&)
{
    // Each row is an x and y offset of a quarter unit along one axis. Row value 0 gives (0,
    // -0.25), 1 gives (0, 0.25), 2 gives (0.25, 0) and 3 gives (-0.25, 0). The row value is the
    // index, so the order here must match the command table.
    static constexpr float offsets[4][2] = {{0.0f, -0.25f}, {0.0f, 0.25f}, {0.25f, 0.0f}, {-0.25f, 0.0f}};
    const int direction = RowArgument();
    if (KVX_ViewportManager* views = Views()) views->MoveViewport(offsets[direction][0], offsets[direction][1]);
}

void EventDispatch::NavigationHistory(wxCommandEvent&)
{
    KVX_WorkerManager* managers = Managers();
    if (managers && managers->NavigationManager) {
        // Row value 0 undoes and any other value redoes. The panels are refreshed in both cases.
        if (RowArgument() == 0) managers->NavigationManager->UndoNavigation();
        else managers->NavigationManager->RedoNavigation();
    }
    RefreshAll();
}

// ==== shading ====

// Only the five shading bits: any other integer (a hotkey without a value gives -1) would
// flip display bits that are not shading options.
void EventDispatch::SetViewportShadingOption(wxCommandEvent& event)
{
    const int bit = CommandInteger(event);
    bool known = false;
    for (const int shading : ShadingBits) known = known || bit == shading;
    if (!known) {
        RefuseCommandInteger("SetViewportShadingOption", bit);
        return;
    }
    KVX_WorkerManager* managers = Managers();
    KVX_ViewportManager* views = Views();
    KVX_Viewport* viewport = views ? views->GetCurrentViewport() : nullptr;
    if (!viewport) return;
    // A reference into the viewport's own settings: the assignments below change the viewport
    // directly and there is nothing to write back.
    int32_t& flags = viewport->GetDisplaySettings().DisplayFlags;
    // With flags at 192 (64 + 128) and bit 64, a hotkey press finds the bit set, so ToggledValue
    // gives false and the flags become 128. From a control, the control's own state decides, and a
    // repeated event leaves the flags as they are.
    if (ToggledValue(event, (flags & bit) != 0)) flags |= bit;
    else flags &= ~bit;
    // The hidden polygons are updated after the flags change and before the redraw, so the redraw
    // shows both.
    if (managers->ObjectManager) managers->ObjectManager->UpdateHiddenPolygons();
    views->RedrawViewport(viewport);
    RefreshActionPanel();
}

void EventDispatch::SetViewportLiveRefresh(wxCommandEvent& event)
{
    KVX_ViewportManager* views = Views();
    KVX_Viewport* viewport = views ? views->GetCurrentViewport() : nullptr;
    if (!viewport) return;
    uint8_t& live = viewport->GetDisplaySettings().LiveRefresh;
    // The setting is a byte, so the toggle's result is stored as exactly 0 or 1.
    live = ToggledValue(event, live != 0) ? 1 : 0;
    views->RedrawViewport(viewport);
    RefreshActionPanel();
}

void EventDispatch::SetShowOrigin(wxCommandEvent& event)
{
    // The marker flag is not kept per viewport, which is why all viewports are redrawn. It changes
    // even when there is no viewport manager to redraw.
    NavShowOrigin = ToggledValue(event, NavShowOrigin);
    if (KVX_ViewportManager* views = Views()) views->RedrawAllViewports();
}

void EventDispatch::QuickRenderSwitch(wxCommandEvent& event)
{
    KVX_WorkerManager* managers = Managers();
    KVX_RenderManager* render = managers ? managers->RenderManager : nullptr;
    if (!render) return;
    // The position in this list is the row value of the command: 0 switches RenderDoubleSided, 3
    // RenderBumpMaps and 7 RenderSpecularMaps. Inserting or reordering entries means changing the
    // command table with them.
    bool* switches[] = {&render->RenderDoubleSided, &render->RenderMixColors,        &render->RenderColorMaps,
                        &render->RenderBumpMaps,    &render->RenderTransparencyMaps, &render->RenderDisplacementMaps,
                        &render->RenderAmbientMaps, &render->RenderSpecularMaps};
    bool& setting = *switches[RowArgument()];
    setting = ToggledValue(event, setting);
    if (managers->ViewportManager) managers->ViewportManager->RedrawAllViewports();
}

namespace {

// Gives null without managers, like Views(), and the result goes unchecked into StorePercent,
// which must cope with a null render manager.
KVX_RenderManager* Render()
{
    KVX_WorkerManager* managers = Managers();
    return managers ? managers->RenderManager : nullptr;
}

} // namespace

void EventDispatch::QuickRenderQualityChanged(wxCommandEvent& event)
{
    // The three value handlers differ only in the member pointer they pass. commandsEnabled goes
    // along so that StorePercent can tell whether commands are suspended.
    StorePercent(event, commandsEnabled, Render(), &KVX_RenderManager::RenderQuality);
}

void EventDispatch::QuickRenderGlobalDisplacementStrengthChanged(wxCommandEvent& event)
{
    StorePercent(event, commandsEnabled, Render(), &KVX_RenderManager::GlobalDisplacementStrength);
}

void EventDispatch::QuickRenderGlobalBumpStrengthChanged(wxCommandEvent& event)
{
    StorePercent(event, commandsEnabled, Render(), &KVX_RenderManager::GlobalBumpStrength);
}

} // namespace KVX::GUI
