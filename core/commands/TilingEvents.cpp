// The brush-tiling and viewport commands 7000-7039: the real-time drawing of the brush tile
// while the tile setup tool is used, the commands of the viewport panels and menus (preset
// views, lock, framing, centring, display mode, layout, maximising one viewport), the mouse
// wheel over a viewport and the request to refresh everything. The viewport panels are the
// engine window's; they are reached by id through the window host.
//
// Map of this file:
//   targets           the panel and viewport a command names
//   real-time tiling  7001-7003
//   camera            7006-7013, 7023-7031
//   flashes           7014-7016
//   wheel             7017
//   refresh           7020, 7032, 7033
//   maximise          7036
//   display           7035, 7037-7039
//   HandleTilingCommand
#include "core/CommandHandlers.h"

#include "brushes/KVX_BrushTileManager.h"
#include "core/EngineEvents.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "host/KVX_WindowHost.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_NavigationManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_Navigator.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <cmath>
#include <deque>
#include <memory>

namespace {
namespace tiling_commands {

// Both are queued from this file and come back through HandleTilingCommand: 7016 flashes a panel's
// frames after CopyMainView, 7018 updates the current viewport after ToggleMaximized.
constexpr int32_t ViewportLockedEvent = 7016;
constexpr int32_t LayoutChangedEvent = 7018;
// TargetObjectID of 7036 that asks to apply the stored maximised state again.
constexpr uint32_t ReapplyMaximized = 1;

constexpr int WheelZoomTextID = 983;
// SetPresetView adds the preset's index to this ID, so the six texts must stay consecutive and in
// the order of events 7008-7013.
constexpr int FirstPresetViewTextID = 991; // 991 front ... 996 bottom
constexpr int CopyMainTextID = 1454;
constexpr int RefreshingAllTextID = 1597;

// This number must agree with the special view mode that the value commands switch on with 2019.
constexpr int32_t BrushTileView = 2;

// ==== targets ====

struct Target {
    // 0 stands for no panel. Both fields are looked up for one event and are not meant to be kept,
    // since the viewport pointer is not owned.
    uint32_t Panel = 0;
    KVX_Viewport* Viewport = nullptr;
};

// Goes from a panel's ID to the viewport it shows; null for panel 0 and for a panel whose viewport
// ID finds no viewport.
KVX_Viewport* ViewportOfPanel(uint32_t panel)
{
    return panel ? GetThingyAs<KVX_Viewport>(GetWindowHost().GetViewportPanelViewport(panel)) : nullptr;
}

// The panel named by the event's target, else the current viewport's panel; with its
// viewport (null when there is no such panel).
Target TargetPanel(const WEMEvent& event)
{
    KVX_WindowHost& window = GetWindowHost();
    uint32_t panel = event.GetTargetObjectID();
    // A target that shows no viewport, such as 0 or the ID of something other than a panel, falls
    // back to the current panel.
    if (!window.GetViewportPanelViewport(panel)) panel = window.GetCurrentViewportPanel();
    return {panel, ViewportOfPanel(panel)};
}

// The viewport named by the event's target, else the current viewport.
KVX_Viewport* TargetViewport(const WEMEvent& event, KVX_ViewportManager& views)
{
    // Here the target is a viewport's own ID, while TargetPanel reads it as a panel's ID. The
    // result can be null when there is no current viewport either, so callers test it.
    auto* viewport = GetThingyAs<KVX_Viewport>(event.GetTargetObjectID());
    return viewport ? viewport : views.GetCurrentViewport();
}

// True while a widget is pressed; 7006, 7007 and 7008 are refused then, before they change
// anything.
bool WidgetHeld()
{
    return GetWindowHost().GetPressedWidget() != 0;
}

// The event carries the viewport's ID, not its panel's; a handler that needs the panel has to look
// it up, as FlashPanels does for 7016.
void PostForViewport(int32_t number, const KVX_Viewport& viewport)
{
    PostEvent(std::make_unique<WEMEvent>(viewport.GetID(), number));
}

// ==== real-time tiling (7001-7003) ====

bool HandleRealTimeTiling(int32_t number, KVX_ViewportManager& views, KVX_WorkerManager& managers)
{
    const bool tileView = views.GetSpecialViewMode() == BrushTileView;
    switch (number) {
    case 7001:
        // A second begin while drawing is already on does nothing, so the tool text and the redraw
        // come once per stroke of use.
        if (views.RealTimeDrawing || !tileView) return true;
        WEMSystem().ShowToolText("%s", "eBeginRealTimeDrawingForTiling");
        views.RealTimeDrawing = 1;
        views.RedrawAllViewports();
        return true;
    case 7002:
        if (!tileView) {
            // With the tile out of view there is nothing to redraw; the prepared tile is only
            // marked as out of date.
            if (managers.BrushTileManager) managers.BrushTileManager->TilePrepared = 0;
            return true;
        }
        // The flag decides only about the message; the viewports are redrawn in the tile view
        // either way.
        if (views.RealTimeDrawing) WEMSystem().ShowToolText("%s", "eUpdateRealTimeDrawingForTiling");
        views.RedrawAllViewports();
        return true;
    default: // 7003
        if (!tileView) return true;
        WEMSystem().ShowToolText("%s", "eEndRealTimeDrawingForTiling");
        // Cleared before the redraw, so that the last picture is already drawn without the
        // real-time mode.
        views.RealTimeDrawing = 0;
        views.RedrawAllViewports();
        return true;
    }
}

// ==== camera (7006-7013, 7023-7031) ====

void PushNavigationStep(KVX_WorkerManager& managers, KVX_Viewport* viewport)
{
    // Has to be called before the camera moves, as the step must hold the view to return to.
    // Without a navigation manager the move goes ahead with no undo step.
    if (managers.NavigationManager) managers.NavigationManager->PushNavigationUndo(viewport);
}

bool ToggleViewLock(const WEMEvent& event, KVX_ViewportManager& views)
{
    if (WidgetHeld()) return false;
    KVX_Viewport* viewport = TargetViewport(event, views);
    if (!viewport) return false;
    // The present state picks the call, so one event both locks and unlocks.
    if (viewport->ViewLocked) viewport->UnlockView();
    else viewport->LockView();
    return true;
}

// 7007: the viewport follows the main viewport's camera.
bool CopyMainView(const WEMEvent& event, KVX_ViewportManager& views, KVX_WorkerManager& managers)
{
    if (WidgetHeld()) return false;
    KVX_Viewport* viewport = TargetViewport(event, views);
    // Tested before the undo step is pushed, so a refused command leaves no empty step behind.
    if (!viewport || viewport->IsCameraHeld()) return false;
    PushNavigationStep(managers, viewport);
    WEMSystem().ShowStatusIfNew("%s", UIText(CopyMainTextID));
    // Viewport 0 is the main viewport. A first parameter of exactly 1 is passed on as true, any
    // other value as false.
    viewport->FollowViewport(views.GetViewport(0), event.IntParameters[0] == 1);
    views.RedrawViewport(viewport);
    views.UpdateCurrentViewport(1);
    PostForViewport(ViewportLockedEvent, *viewport);
    return true;
}

// 7008-7013: front, back, left, right, top, bottom; a locked view is refused.
bool SetPresetView(const WEMEvent& event, KVX_ViewportManager& views, KVX_WorkerManager& managers)
{
    // Only the front view asks for a held widget; 7009-7013 go on without this test.
    if (event.ID == 7008 && WidgetHeld()) return false;
    KVX_Viewport* viewport = TargetViewport(event, views);
    if (!viewport) return false;
    // A locked view is reported to the user, while a held camera below is refused silently. Both
    // tests come before the undo step.
    if (viewport->IsViewLocked()) {
        ReportViewportLocked(viewport);
        return false;
    }
    if (viewport->IsCameraHeld()) return false;
    PushNavigationStep(managers, viewport);
    // The index runs from 0 to 5 and picks both text and setter: 7010 gives 2, so text 993 and
    // SetLeftView.
    const int32_t preset = event.ID - 7008;
    WEMSystem().ShowStatusIfNew("%s", UIText(FirstPresetViewTextID + preset));
    const bool autoView = event.IntParameters[0] == 1;
    // The order is tied to the event numbers and to the texts; moving an entry would show one
    // view's name and set another.
    void (KVX_Viewport::*const setters[])(bool) = {&KVX_Viewport::SetFrontView, &KVX_Viewport::SetBackView,
                                                   &KVX_Viewport::SetLeftView,  &KVX_Viewport::SetRightView,
                                                   &KVX_Viewport::SetTopView,   &KVX_Viewport::SetBottomView};
    (viewport->*setters[preset])(autoView);
    views.RedrawViewport(viewport);
    views.UpdateCurrentViewport(0);
    return true;
}

// 7023 frames the current object, 7024 the selection, 7025 every object: the framing modes
// 3, 1 and 2.
bool FramePanelViewport(const WEMEvent& event, KVX_ViewportManager& views, KVX_WorkerManager& managers)
{
    const Target target = TargetPanel(event);
    if (!target.Viewport) return false;
    constexpr int FramingModes[] = {3, 1, 2};
    PushNavigationStep(managers, target.Viewport);
    // The object may be null, with no manager or no current object, and is handed to FrameView as
    // it is.
    KVX_Object* object = managers.ObjectManager ? managers.ObjectManager->GetCurrentObject() : nullptr;
    // The index is in range only for 7023-7025, which are the numbers the dispatcher sends here;
    // 7024 gives index 1 and so mode 1.
    target.Viewport->FrameView(object, FramingModes[event.ID - 7023]);
    views.UpdateCurrentViewport(0);
    return true;
}

// Two runs of three numbers, one number per axis: 7026-7028 centre the view on axis 0, 1 or 2, and
// 7029-7031 zero it on the same axes. 7030, for example, becomes ZeroViewport with axis 1.
bool MoveLookAtOnAxis(const WEMEvent& event, KVX_ViewportManager& views)
{
    const Target target = TargetPanel(event);
    if (!target.Viewport) return false;
    if (event.ID <= 7028) views.CentreViewport(target.Viewport, event.ID - 7026);
    else views.ZeroViewport(target.Viewport, event.ID - 7029);
    return true;
}

// ==== flashes (7014-7016) ====

bool FlashPanels(const WEMEvent& event, KVX_ViewportManager& views)
{
    KVX_WindowHost& window = GetWindowHost();
    switch (event.ID) {
    case 7014:
        // With no target and no current panel there is nothing to flash, and the event still
        // counts as handled.
        if (const uint32_t panel = TargetPanel(event).Panel) window.FlashViewportPanel(panel);
        return true;
    case 7015:
        // The walk goes by viewport and asks for the panel of each; a viewport that has no panel
        // is passed over.
        for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i)
            if (KVX_Viewport* viewport = views.GetViewport(i))
                if (const uint32_t panel = window.FindViewportPanel(viewport->GetID()))
                    window.FlashViewportPanel(panel);
        return true;
    default: { // 7016: the target panel, the panel of the target viewport, or the current one
        // This event may name a panel or a viewport. CopyMainView sends a viewport's ID: the first
        // lookup finds no panel of that ID, and FindViewportPanel then turns it into the right
        // one.
        uint32_t panel = event.GetTargetObjectID();
        if (!window.GetViewportPanelViewport(panel)) panel = window.FindViewportPanel(event.GetTargetObjectID());
        if (!panel) panel = window.GetCurrentViewportPanel();
        if (panel) window.FlashViewportPanelFrames(panel);
        return true;
    }
    }
}

// ==== wheel (7017) ====

// The brush-value steps a wheel mode posts, up and down, in the order the modes are asked.
struct WheelMode {
    // A pointer to member: the table names a byte of the application without holding an instance,
    // and the handler applies it to the live one.
    unsigned char KVX_Application::*Mode;
    int32_t Up, Down;
};
// If more than one byte is set, the first row wins. The numbers must fit StepBrushSetting, where
// the odd one of each pair steps up: 2075 raises the strength and 2076 lowers it.
constexpr WheelMode WheelModes[] = {
    {&KVX_Application::MouseWheelVaryStrength, 2075, 2076},
    {&KVX_Application::MouseWheelVarySize, 2073, 2074},
    {&KVX_Application::MouseWheelVaryDensity, 2077, 2078},
    {&KVX_Application::MouseWheelVaryHardness, 2079, 2080},
};

// One wheel step zooms by this factor: 2 at the least sensitive setting, 1.05 at the most;
// a step up zooms in.
float WheelZoomFactor(const KVX_Application& app, bool up)
{
    // The limits keep t between 1.05 and 2, so the division below never meets 0. A sensitivity
    // that is not a number becomes 0, as fmax returns its other argument.
    const float w = std::fmin(std::fmax(app.MouseWheelSensitivity, 0.0f), 1.0f);
    // A straight blend of the two ends: sensitivity 0.5 gives 0.5 * 2 + 0.5 * 1.05 = 1.525, and a
    // step up then returns 1 / 1.525, about 0.656.
    const float t = (1.0f - w) * 2.0f + w * 1.05f;
    return up ? 1.0f / t : t;
}

// A wheel step goes to the first active brush-value mode, and to the zoom only when none is
// active. Once viewport and application are found it returns true, even where the step has no
// effect.
bool HandleMouseWheel(const WEMEvent& event, KVX_WorkerManager& managers)
{
    const Target target = TargetPanel(event);
    KVX_Application* app = GetApplication();
    if (!target.Viewport || !app) return false;
    // Only the sign is used: a bigger turn in one event is still one step.
    const int32_t direction = event.IntParameters[0];
    if (direction == 0) return true;
    const bool up = direction > 0;
    for (const WheelMode& mode : WheelModes) {
        if (!(app->*mode.Mode)) continue;
        // The step is queued as an ordinary value command. The 1 in its first parameter makes
        // StepBrushSetting use the wheel's step; without it the change would be as large as a
        // key's.
        auto step = std::make_unique<WEMEvent>(up ? mode.Up : mode.Down);
        step->IntParameters[0] = 1; // the wheel's step size
        PostEvent(std::move(step));
        return true;
    }
    // Zooming needs its own switch and the zoom tool; without them the step is taken as handled
    // and nothing moves.
    if (!app->MouseWheelNavZoom || !managers.ToolManager || !managers.ToolManager->ZoomView) return true;
    float point[2] = {0.0f, 0.0f};
    // The mouse position is turned from the panel's coordinates into the viewport's; when that
    // fails there is no point to zoom at and the view stays.
    if (!GetWindowHost().ViewportPanelPointToViewport(target.Panel, event.GetX(), event.GetY(), point)) return true;
    WEMSystem().ShowStatus("%s", UIText(WheelZoomTextID));
    ZoomViewportAtPoint(target.Viewport, WheelZoomFactor(*app, up), point[0], point[1]);
    return true;
}

// ==== refresh (7020, 7032, 7033) ====

bool RefreshEverything(KVX_WorkerManager& managers, KVX_ViewportManager& views)
{
    // The managers below are tested one by one, so a missing one leaves out its own part and the
    // rest is still refreshed.
    WEMSystem().ShowStatus("%s", UIText(RefreshingAllTextID));
    if (KVX_MapManager* maps = managers.MapManager) {
        std::deque<TWEMMaterialMapSource*> sources;
        CollectMapSourcesInTree(maps->GetMapTree(), sources, false);
        // Every collected source is reported as changed, whether or not it was, before the
        // renderer's textures are released.
        for (TWEMMaterialMapSource* source : sources) maps->MapChanged(source);
    }
    views.ReleaseRendererTextures();
    std::deque<KVX_Object*> objects;
    if (managers.ObjectManager) managers.ObjectManager->GetObjects(objects, 0);
    // Objects without a mesh have nothing to mark.
    for (KVX_Object* object : objects)
        if (object->Mesh) object->Mesh->MarkAllDirty();
    views.RedrawAllViewports();
    if (managers.ObjectManager) {
        managers.ObjectManager->InvalidateDisplayLists();
        managers.ObjectManager->ObjectsChanged(true, true);
    }
    if (managers.MapManager) {
        // The map layers are refreshed before the overdraw maps are rendered; both come after the
        // objects were reported as changed.
        managers.MapManager->RefreshCurrentMapLayers();
        managers.MapManager->RenderOverdrawMaps();
    }
    if (managers.SymmetryManager) managers.SymmetryManager->InvalidateAllSymmetry(true);
    if (managers.SelectionManager) managers.SelectionManager->SelectionChanged(true, false);
    return true;
}

// 7032: the viewport named by the target (or shown by the target panel).
bool RedrawOneViewport(const WEMEvent& event, KVX_ViewportManager& views)
{
    // The ID is tried as a panel first and as a viewport second. Unlike TargetViewport there is no
    // fall back to the current viewport: an unknown ID makes the command return false, though a
    // redraw is still requested.
    KVX_Viewport* viewport = ViewportOfPanel(event.GetTargetObjectID());
    if (!viewport) viewport = GetThingyAs<KVX_Viewport>(event.GetTargetObjectID());
    views.RedrawViewport(viewport);
    RequestRedraw();
    return viewport != nullptr;
}

// ==== maximise (7036) ====

// Toggles the current viewport's panel between filling the viewport area and its tile, or
// (target 1) applies the stored maximised state again after a layout change.
bool ToggleMaximized(const WEMEvent& event, KVX_ViewportManager& views)
{
    KVX_WindowHost& window = GetWindowHost();
    const Target target = TargetPanel(event);
    if (!target.Viewport) return true;
    // The viewport to be maximised becomes the current one first, so the rest works on the
    // viewport the user sees as active.
    if (views.GetCurrentViewport() != target.Viewport) views.SetCurrentViewport(target.Viewport);
    views.RedrawAllViewports();

    // Read before either branch changes it; 0 means that no panel is maximised.
    const uint32_t maximized = window.GetMaximizedPanel();
    // Here 1 is a marker and not a panel, so TargetPanel has already fallen back to the current
    // panel. That rests on no viewport panel having the ID 1.
    if (event.GetTargetObjectID() == ReapplyMaximized) {
        // The viewport's own byte is the stored state and the window's panel is made to follow it:
        // byte set brings the panel to the front, byte clear sends a panel that is still maximised
        // back to its tile.
        if (target.Viewport->Maximized) {
            window.SetMaximizedPanel(target.Panel);
            window.BringViewportPanelToFront(target.Panel);
        } else if (maximized) {
            window.SendViewportPanelToBack(maximized);
            window.SetMaximizedPanel(0);
        }
    } else {
        // All bytes are cleared first, so at most one viewport is ever left marked by this branch.
        for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i)
            if (KVX_Viewport* viewport = views.GetViewport(i)) viewport->Maximized = 0;
        // A maximised panel is put back even when it is not the target: with one panel maximised,
        // the command on another restores the tiles and does not switch to the other.
        if (maximized) {
            window.SendViewportPanelToBack(maximized);
            window.SetMaximizedPanel(0);
        } else {
            target.Viewport->Maximized = 1;
            window.SetMaximizedPanel(target.Panel);
            window.BringViewportPanelToFront(target.Panel);
        }
    }
    views.RedrawAllViewports();
    // The layout is done after the byte, the maximised panel and the stacking agree, as it would
    // otherwise be laid out from a half-changed state.
    window.RelayoutEngineWindow();
    PostEventID(LayoutChangedEvent);
    RequestRedraw();
    return true;
}

// ==== display (7035, 7037-7039) ====

// Hotkeys and presets may carry any number; one that names no layout or mode is refused.
bool ChangeLayout(const WEMEvent& event, KVX_ViewportManager& views)
{
    if (views.ChangeViewportSetup(event.GetIntParameter())) return true;
    WEMSystem().ShowStatus("There is no viewport layout %d", static_cast<int>(event.GetIntParameter()));
    return false;
}

// Shared by 7038, where the manager rejects the mode, and 7039, where the mode is tested here.
void SayUnknownDisplayMode(int32_t mode)
{
    WEMSystem().ShowStatus("There is no display mode %d", static_cast<int>(mode));
}

bool ChangeDisplay(const WEMEvent& event, KVX_ViewportManager& views)
{
    // 7039 ignores the event's target and works on the current panel's viewport. Its Panel is left
    // at 0, which does no harm because only Viewport is read below.
    const Target target =
        event.ID == 7039 ? Target{0, ViewportOfPanel(GetWindowHost().GetCurrentViewportPanel())} : TargetPanel(event);
    if (!target.Viewport) return false;
    const int32_t mode = event.IntParameters[0];
    switch (event.ID) {
    case 7037: {
        const char* channel = event.GetStringParameter(0);
        // A missing string parameter is passed on as an empty string, never as a null pointer.
        views.SetViewportDisplayTextureChannel(target.Viewport, channel ? channel : "");
        return true;
    }
    case 7038:
        if (views.SetViewportDisplayMode(target.Viewport, mode)) return true;
        SayUnknownDisplayMode(mode);
        return false;
    default: // 7039: the mode alone, the special view left as it is
        // The manager's setter is bypassed here, so the test it makes for 7038 has to be made
        // first; otherwise any number in the event would be stored as a mode.
        if (!KVX_ViewportManager::IsViewportDisplayMode(mode)) {
            SayUnknownDisplayMode(mode);
            return false;
        }
        target.Viewport->DisplayMode = mode;
        // Storing the byte directly triggers no redraw, so it is asked for here.
        views.RedrawViewport(target.Viewport);
        return true;
    }
}

} // namespace tiling_commands
} // namespace

// ==== HandleTilingCommand ====

bool HandleTilingCommand(WEMEvent* event)
{
    using namespace tiling_commands;
    KVX_WorkerManager* managers = GetManagers();
    // After this test the helpers take the viewport manager by reference and need not test it; the
    // other managers may still be null and are tested where they are used.
    if (!event || !managers || !managers->ViewportManager) return false;
    KVX_ViewportManager& views = *managers->ViewportManager;
    const int32_t number = event->ID;
    switch (number) {
    case 7001:
    case 7002:
    case 7003: return HandleRealTimeTiling(number, views, *managers);
    case 7004: {
        const float dx = event->FloatParameters[0], dy = event->FloatParameters[1];
        // One offset that is infinite or not a number refuses the whole move, before it can reach
        // the camera.
        if (!std::isfinite(dx) || !std::isfinite(dy)) return false;
        views.MoveViewport(dx, dy);
        return true;
    }
    case 7005: {
        const Target target = TargetPanel(*event);
        // Only the panel is needed, so unlike the other panel commands this one does not ask for a
        // viewport.
        if (!target.Panel) return false;
        GetWindowHost().CloseViewportPanelMenu(target.Panel);
        return true;
    }
    case 7006: return ToggleViewLock(*event, views);
    case 7007: return CopyMainView(*event, views, *managers);
    case 7008:
    case 7009:
    case 7010:
    case 7011:
    case 7012:
    case 7013: return SetPresetView(*event, views, *managers);
    case 7014:
    case 7015:
    case 7016: return FlashPanels(*event, views);
    case 7017: return HandleMouseWheel(*event, *managers);
    case 7018:
    // 7018 passes 0 and 7019 passes 1, the two values that the commands above also pass directly.
    case 7019: views.UpdateCurrentViewport(number == 7019 ? 1 : 0); return true;
    case 7020: return RefreshEverything(*managers, views);
    case 7021: views.ResetCurrentViewport(); return true;
    case 7022: views.ResetAllViewports(); return true;
    case 7023:
    case 7024:
    case 7025: return FramePanelViewport(*event, views, *managers);
    case 7026:
    case 7027:
    case 7028:
    case 7029:
    case 7030:
    case 7031: return MoveLookAtOnAxis(*event, views);
    case 7032: return RedrawOneViewport(*event, views);
    case 7033:
        views.RedrawAllViewports();
        RequestRedraw();
        return true;
    case 7034: {
        const Target target = TargetPanel(*event);
        // Without this test a panel with no viewport would make the current viewport null.
        if (!target.Viewport) return false;
        views.SetCurrentViewport(target.Viewport);
        return true;
    }
    case 7035: return ChangeLayout(*event, views);
    case 7036: return ToggleMaximized(*event, views);
    case 7037:
    case 7038:
    case 7039: return ChangeDisplay(*event, views);
    // 7000 is no command.
    default: return false;
    }
}
