// The value commands 2000-2082: the check boxes, gauges and buttons of the option panels
// and the brush-setting steps of keys and the mouse wheel. Most numbers stand for one
// stored setting: Mode 0 writes its value into the event, Mode 1 stores the event's value
// and runs the number's after-set actions, any other Mode changes nothing.
//
// Map of this file:
//   helpers          registry, status lines, the flag and number bindings
//   flags            the settings that are one byte, with their after-set actions
//   numbers          the settings that are one float
//   directions       2012-2014, 2028-2030, the axis locks 2025-2027
//   views            2015, 2018-2020
//   symmetry         2002, 2005
//   morph strength   2040, 2041
//   tool options     2042-2044
//   steps            2073-2082
//   HandleValueCommand
#include "core/CommandHandlers.h"

#include "Renderer/Renderer4/KVX_QuickRender.h"
#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_StateVariableManager.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "core/TreeMoves.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "host/KVX_WindowHost.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_StrokeContext.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>

namespace {
namespace value_commands {

constexpr int32_t ObjectsChangedEvent = 1004;
constexpr int32_t UsePreviousToolEvent = 1031;
constexpr int32_t ToolOptionsEvent = 12015;
constexpr int32_t BrushTilePanelsEvent = 12016;
constexpr int32_t SpecialViewPanelsEvent = 12029;

constexpr int HorizontalTextID = 91;
constexpr int VerticalTextID = 97;
constexpr int TileBrushImageTextID = 342;
constexpr int InterfaceBrightnessTextID = 365;
constexpr int PrecisionTextID = 585;
constexpr int SymmetryOffsetTextID = 750;
constexpr int SelectCentreLineTextID = 755;
constexpr int MorphStrengthsTextID = 1240;
constexpr int OnTextID = 1463;
constexpr int OffTextID = 1464;
constexpr int HotSelectionViewTextID = 1465;
constexpr int BrushTileViewTextID = 1481;
constexpr int NeedsBrushImageTextID = 1483;
constexpr int SelectByVerticesTextID = 1494;
constexpr int SelectByPolygonsTextID = 1495;
constexpr int QuickRenderViewTextID = 1657;

// Values of the viewport manager's special view mode; 0 means none of them. The value for the
// brush tile view must stay the same as in the tiling commands.
constexpr int32_t HotSelectionView = 1;
constexpr int32_t BrushTileView = 2;
constexpr int32_t QuickRenderView = 3;

// Vertices weighing more than this count as selected for the symmetry centre line.
constexpr float CentreLineWeight = 0.0499f;

// ==== helpers ====

struct Context {
    // The references live as long as one call of HandleValueCommand, which builds this on its
    // stack; nothing may keep a Context afterwards.
    WEMEvent& Event;
    KVX_WorkerManager& Managers;
    KVX_Application& App;
    // False does not mean a query: an event can have some other mode, and the handlers then have
    // to leave everything unchanged.
    bool Setting() const { return Event.Mode == WEMEvent::ModeSet; }
};

const char* OnOff(bool on)
{
    return UIText(on ? OnTextID : OffTextID);
}

void RedrawViewports(KVX_WorkerManager& managers)
{
    if (managers.ViewportManager) managers.ViewportManager->RedrawAllViewports();
}

void InvalidateBrushShape(KVX_WorkerManager& managers)
{
    if (managers.BrushShapeManager) managers.BrushShapeManager->Invalidate();
}

// Finds the object named by the event and its mesh. The object is handed out even when it has no
// mesh, and the mesh stays owned by the object.
KVX_Mesh* TargetMesh(const WEMEvent& event, KVX_Object** object = nullptr)
{
    auto* target = GetThingyAs<KVX_Object>(event.GetTargetObjectID());
    if (object) *object = target;
    return target ? target->Mesh.get() : nullptr;
}

// Null stands for both a missing tool manager and no current tool; callers treat the two alike.
KVX_Tool* CurrentTool(KVX_WorkerManager& managers)
{
    return managers.ToolManager ? managers.ToolManager->GetCurrentTool() : nullptr;
}

// The query/set protocol for a number; percent settings travel as value x 100. A set that
// is not a finite number changes nothing. True when a value was stored.
bool BindNumber(WEMEvent& event, float& value, bool percent, float low = -HUGE_VALF, float high = HUGE_VALF)
{
    const float scale = percent ? 100.0f : 1.0f;
    // A query scales on the way out and a set scales back: a stored 0.35 travels as 35, and 35 is
    // stored as 0.35.
    if (event.Mode == WEMEvent::ModeQuery) {
        event.FloatParameters[0] = value * scale;
        return false;
    }
    if (event.Mode != WEMEvent::ModeSet) return false;
    const float input = event.FloatParameters[0];
    // Tested before the limits, because std::clamp lets a value that is not a number through and
    // the default limits would let an infinity through.
    if (!std::isfinite(input)) return false;
    // The limits apply to the stored value and not to the percentage: with 0..1, an incoming 150
    // becomes 1.5 and is stored as 1.
    value = std::clamp(percent ? input * 0.01f : input, low, high);
    return true;
}

// BindFlag without a follow-up; true when the flag was set.
bool BindByte(WEMEvent& event, unsigned char& flag)
{
    event.BindFlag(flag, 0);
    // The result tells that the event was a set, not that the byte changed; setting the same value
    // again runs the follow-up actions again.
    return event.Mode == WEMEvent::ModeSet;
}

// ==== flags ====

void PrepareTile(KVX_WorkerManager& managers)
{
    if (managers.BrushTileManager) managers.BrushTileManager->PrepareTileImage();
}

// 2011's after-set, also 2015's: leaving the tile setup tool when tiling went off.
void AfterTilingSet(KVX_WorkerManager& managers)
{
    KVX_ToolManager* tools = managers.ToolManager;
    // The test of TileSetupTool for null matters: without it a missing setup tool would equal a
    // missing current tool, and the event would be posted for nothing.
    if (tools && tools->TileSetupTool && tools->GetCurrentTool() == tools->TileSetupTool && managers.BrushTileManager &&
        !managers.BrushTileManager->TileBrushTexture)
        PostEventID(UsePreviousToolEvent);
    // These three run whether tiling went on or off, and whichever tool is current.
    RedrawViewports(managers);
    InvalidateBrushShape(managers);
    PostEventID(BrushTilePanelsEvent);
}

// The byte a plain flag number stands for; null when its owner is missing or the number is
// not a plain flag.
unsigned char* FlagOf(int32_t number, KVX_WorkerManager& managers, KVX_Application& app)
{
    KVX_BrushTileManager* tiles = managers.BrushTileManager;
    KVX_ToolManager* tools = managers.ToolManager;
    // The stroke context is asked for anew with each event, so its address is never kept from one
    // event to the next.
    KVX_StrokeContext* stroke = managers.CullingManager ? managers.CullingManager->GetStrokeContext() : nullptr;
    switch (number) {
    // When the owner is missing the null sends the number on through HandleValueCommand, whose
    // switch has no case for it, so the event ends as not handled.
    case 2007: return tiles ? &tiles->MixColorAndTexture : nullptr;
    case 2008: return tools ? &tools->UseBrushImageAsStencil : nullptr;
    case 2009: return tiles ? &tiles->FlipBrushTextureX : nullptr;
    case 2010: return tiles ? &tiles->FlipBrushTextureY : nullptr;
    case 2011: return tiles ? &tiles->TileBrushTexture : nullptr;
    case 2016: return tools ? &tools->AntiAlias : nullptr;
    case 2017: return tools ? &tools->LockAlphaMask : nullptr;
    // The application's own settings need no owner test, since the dispatcher has already refused
    // a null application.
    case 2023: return &app.AutoCenter;
    case 2024: return &app.SnapToClosestVertex;
    case 2034: return tools ? &tools->MirrorX : nullptr;
    case 2035: return tools ? &tools->MirrorY : nullptr;
    case 2036: return stroke ? &stroke->SurfaceAlignedTip : nullptr;
    case 2037: return stroke ? &stroke->FloodBackfaceTest : nullptr;
    case 2038: return tools ? &tools->ExtraSoftBrushStrokes : nullptr;
    case 2045: return &app.TabletPressureVariesStrength;
    case 2046: return &app.TabletPressureVariesPseudoSize;
    case 2047: return &app.TabletPressureVariesDensity;
    case 2048: return &app.TabletPressureVariesHardness;
    default: return nullptr;
    }
}

// Runs after a set and never after a query. Numbers without a case, such as 2017 or 2023, are
// complete once the byte is stored.
void AfterFlagSet(int32_t number, KVX_WorkerManager& managers)
{
    switch (number) {
    case 2007:
        // The tile image is prepared first, so that the redraw at the end finds it up to date.
        PrepareTile(managers);
        InvalidateBrushShape(managers);
        RedrawViewports(managers);
        return;
    case 2008:
        PrepareTile(managers);
        RedrawViewports(managers);
        return;
    case 2009:
    case 2010:
        PrepareTile(managers);
        InvalidateBrushShape(managers);
        RedrawViewports(managers);
        return;
    case 2011: AfterTilingSet(managers); return;
    case 2016: RedrawViewports(managers); return;
    case 2024: PostEventID(ToolOptionsEvent); return;
    default: return;
    }
}

// The eight paint-channel bytes, 2049-2056.
unsigned char* PaintChannelOf(int32_t number, KVX_ToolManager& tools)
{
    // The order is the event order, so an entry may not be moved: 2051 gives index 2 and with it
    // the bump channel.
    unsigned char* channels[] = {&tools.PaintChannelCurrent,      &tools.PaintChannelColor,
                                 &tools.PaintChannelBump,         &tools.PaintChannelTransparency,
                                 &tools.PaintChannelDisplacement, &tools.PaintChannelSpecular,
                                 &tools.PaintChannelAmbient,      &tools.PaintChannelSpare};
    // The index is not tested here; the dispatcher lets only 2049-2056 through.
    return channels[number - 2049];
}

// The five wheel-mode bytes, 2057-2061.
unsigned char* WheelModeOf(int32_t number, KVX_Application& app)
{
    // Tied to the event order like the paint channels: 2059 gives index 2, the size mode. The
    // dispatcher keeps the number within 2057-2061.
    unsigned char* modes[] = {&app.MouseWheelNavZoom, &app.MouseWheelVaryStrength, &app.MouseWheelVarySize,
                              &app.MouseWheelVaryDensity, &app.MouseWheelVaryHardness};
    return modes[number - 2057];
}

bool HandleNavShowOrigin(WEMEvent& event)
{
    // The setting is bound through a local byte and written back only after a set, so a query
    // leaves it untouched.
    unsigned char shown = NavShowOrigin ? 1 : 0;
    if (BindByte(event, shown)) NavShowOrigin = shown != 0;
    return true;
}

// ==== numbers ====

bool HandleNumber(Context& c)
{
    KVX_Application& app = c.App;
    switch (c.Event.ID) {
    case 2006:
        // Without the tile manager the event counts as handled and keeps the value it came with.
        if (!c.Managers.BrushTileManager) return true;
        // The repeat travels as it is, not as a percentage, and any finite number is accepted. A
        // new one makes the prepared tile out of date.
        if (BindNumber(c.Event, c.Managers.BrushTileManager->TileRepeat, false))
            c.Managers.BrushTileManager->TilePrepared = 0;
        return true;
    case 2039:
        // Stored as 0..1 and shown as 0..100. The message comes after a set and shows the value
        // after limiting: an incoming 130 is reported as 100.
        if (BindNumber(c.Event, InterfaceBrightness, true, 0.0f, 1.0f))
            WEMSystem().ShowStatusIfNew("%s - %.0f", UIText(InterfaceBrightnessTextID),
                                        static_cast<double>(InterfaceBrightness * 100.0f));
        return true;
    // Kept to 0..1: the wheel's step and zoom formulas have no meaning outside it.
    case 2062: BindNumber(c.Event, app.MouseWheelSensitivity, true, 0.0f, 1.0f); return true;
    // Limited like the wheel setting above: 40 is stored as 0.4, and -5 becomes 0.
    case 2063: BindNumber(c.Event, app.TabletSensitivity, true, 0.0f, 1.0f); return true;
    case 2064: BindNumber(c.Event, app.TabletCutoff, true, 0.0f, 1.0f); return true;
    default: return false;
    }
}

// 2003 and 2004: the gauges of the object's symmetry.
bool HandleSymmetryGauge(Context& c)
{
    KVX_Mesh* mesh = TargetMesh(c.Event);
    if (!mesh) return false;
    const bool offset = c.Event.ID == 2003;
    // A reference into the mesh, so BindNumber writes the mesh's own field. The symmetry itself is
    // not invalidated here; that waits for 2005, so a drag stores many values and pays for the
    // update once.
    float& value = offset ? mesh->SymmetryOffset : mesh->SymmetryPrecision;
    if (BindNumber(c.Event, value, false))
        WEMSystem().ShowStatusIfNew("%s - %.8f", UIText(offset ? SymmetryOffsetTextID : PrecisionTextID),
                                    static_cast<double>(value));
    return true;
}

// ==== directions ====

// 2012-2014: toggles of the current tool's Horizontal, Vertical and Depth.
bool ToggleDirection(Context& c)
{
    KVX_Tool* tool = CurrentTool(c.Managers);
    const int32_t which = c.Event.ID - 2012; // 0 horizontal, 1 vertical, 2 depth
    // A tool without direction options, or without a depth direction when depth is asked for, is
    // left alone and the command still counts as handled.
    if (!tool || !tool->DirectionOptionsEnabled() || (which == 2 && !tool->HasDepthDirection())) return true;
    unsigned char* bytes[3] = {tool->GetHorizontalPtr(), tool->GetVerticalPtr(), tool->GetDepthPtr()};
    unsigned char& named = *bytes[which];
    // Depth has its own rule. In a tool where depth excludes the others, a press of horizontal or
    // vertical while depth is on only turns depth off and leaves the named byte as it was: 1,0,1
    // becomes 1,0,0 when vertical is pressed.
    if (which == 2) {
        // With exclusive directions depth acts like a radio button: 1,0,0 becomes 0,0,1, and
        // pressing it again changes nothing.
        if (tool->DirectionsExclusive()) {
            *bytes[0] = 0;
            *bytes[1] = 0;
            *bytes[2] = 1;
        } else {
            named = named ? 0 : 1;
        }
    } else if (tool->HasDepthDirection() && tool->DepthExcludesOthers() && *bytes[2]) {
        *bytes[2] = 0;
    } else if (tool->DirectionsExclusive()) {
        // The same radio button rule for horizontal and vertical: the named one goes on and the
        // other two go off, whatever they were.
        for (int i = 0; i < 3; ++i) *bytes[i] = i == which ? 1 : 0;
    } else {
        named = named ? 0 : 1;
    }
    // The tool gets the address of the named byte, so it can tell which value is meant; bytes that
    // were changed along with it are not reported one by one.
    tool->OnValueChanged(&named);
    // The first two labels are fixed texts, while the depth label comes from the tool and can
    // differ from tool to tool.
    const char* label = which == 0   ? UIText(HorizontalTextID)
                        : which == 1 ? UIText(VerticalTextID)
                                     : tool->GetDepthLabel();
    WEMSystem().ShowStatusIfNew("%s - %s", label, OnOff(named != 0));
    // More than one byte may have changed, so the tool's options panel has to be brought up to
    // date as a whole.
    PostEventID(ToolOptionsEvent);
    return true;
}

// 2028-2030: the named direction as a flag, then the tool's direction rule.
bool SetDirection(Context& c)
{
    KVX_Tool* tool = CurrentTool(c.Managers);
    if (!tool) return true;
    const int32_t which = c.Event.ID - 2028;
    unsigned char* bytes[3] = {tool->GetHorizontalPtr(), tool->GetVerticalPtr(), tool->GetDepthPtr()};
    // A query has its answer in the event now and ends here; only a set goes on to the direction
    // rule.
    if (!BindByte(c.Event, *bytes[which])) return true;
    // In an exclusive tool the named direction ends up on even when the set was to 0. Otherwise
    // the last one cannot be switched off: setting 0 on 1,0,0 gives 0,0,0, and the named byte is
    // put back to 1.
    if (tool->DirectionsExclusive()) {
        for (int i = 0; i < 3; ++i) *bytes[i] = i == which ? 1 : 0;
    } else if (!*bytes[0] && !*bytes[1] && !*bytes[2]) {
        *bytes[which] = 1;
    }
    PostEventID(ToolOptionsEvent);
    return true;
}

// 2025-2027: at most two axes stay locked; the one just set is kept.
bool BindAxisLock(Context& c)
{
    KVX_ToolManager* tools = c.Managers.ToolManager;
    if (!tools) return true;
    unsigned char* locks[3] = {&tools->LockX, &tools->LockY, &tools->LockZ};
    const int32_t which = c.Event.ID - 2025;
    // BindByte stands first because it does the storing, and its result keeps a query from
    // releasing a lock. With X and Y locked, locking Z releases X; with Y and Z locked, locking X
    // releases Z.
    if (BindByte(c.Event, *locks[which]) && tools->LockX && tools->LockY && tools->LockZ)
        *(which == 2 ? &tools->LockX : &tools->LockZ) = 0;
    return true;
}

// ==== views ====

bool HasBrushImage(KVX_WorkerManager& managers)
{
    // A true answer also means that the tile manager exists, which ToggleTiling relies on.
    return managers.BrushTileManager && managers.BrushTileManager->HasBrushImage;
}

// Puts the name of the refused feature into a shared sentence, so tiling and the tile view need
// only one warning text.
void WarnNoBrushImage(int featureTextID)
{
    WEMSystem().ShowWarning("%s", FillTextSlot(NeedsBrushImageTextID, UIText(featureTextID)).c_str());
}

// 2015: tiling on or off from a hotkey.
bool ToggleTiling(Context& c)
{
    // Besides the warning, this test guards the use of the tile manager below.
    if (!HasBrushImage(c.Managers)) {
        WarnNoBrushImage(TileBrushImageTextID);
        return true;
    }
    unsigned char& tiling = c.Managers.BrushTileManager->TileBrushTexture;
    tiling = tiling ? 0 : 1;
    // The same follow-up as for 2011, so the hotkey and the check box leave the tool, the brush
    // shape and the panels in the same state.
    AfterTilingSet(c.Managers);
    WEMSystem().ShowStatusIfNew("%s - %s", UIText(TileBrushImageTextID), OnOff(tiling != 0));
    return true;
}

// Handles 2018-2020, one special view each. The manager does the toggling, and the message then
// reads the mode back, so it reports the state that was really reached.
bool ToggleSpecialView(Context& c)
{
    KVX_ViewportManager* views = c.Managers.ViewportManager;
    if (!views) return true;
    switch (c.Event.ID) {
    case 2018:
        views->ToggleSpecialViewMode(HotSelectionView);
        c.App.ShowOnOffMessage(views->GetSpecialViewMode() == HotSelectionView, UIText(HotSelectionViewTextID));
        return true;
    case 2019:
        if (!HasBrushImage(c.Managers)) {
            WarnNoBrushImage(BrushTileViewTextID);
            // Without a brush image the special view is switched off altogether, whichever one was
            // on, and the panels are told so that their boxes do not keep showing it.
            views->SetSpecialViewMode(0);
            PostEventID(SpecialViewPanelsEvent);
            return true;
        }
        views->ToggleSpecialViewMode(BrushTileView);
        WEMSystem().ShowStatusIfNew("%s - %s", UIText(BrushTileViewTextID),
                                    OnOff(views->GetSpecialViewMode() == BrushTileView));
        views->RedrawAllViewports();
        return true;
    default: // 2020
        views->ToggleSpecialViewMode(QuickRenderView);
        // Leaving the view gives its translucent fragments' memory back; it draws inline, so
        // no render holds them now.
        if (views->GetSpecialViewMode() != QuickRenderView) FreeQuadFragmentPools();
        c.App.ShowOnOffMessage(views->GetSpecialViewMode() == QuickRenderView, UIText(QuickRenderViewTextID));
        return true;
    }
}

// 2065: the selection mode flips between vertices and polygons.
bool ToggleSelectionMode(Context& c)
{
    // 0 is the vertex mode; any other value counts as polygons and flips back to 0.
    const bool toPolygons = c.App.SelectionMode == 0;
    // Only the mode changes here, and the display follows it. Converting the selections belongs to
    // 2066 and 2067, which go through the selection manager.
    c.App.SelectionMode = toPolygons ? 1 : 0;
    WEMSystem().ShowStatusIfNew("%s", UIText(toPolygons ? SelectByPolygonsTextID : SelectByVerticesTextID));
    if (c.Managers.ObjectManager) c.Managers.ObjectManager->InvalidateDisplayLists();
    RedrawViewports(c.Managers);
    return true;
}

// 2066 and 2067: a radio button each; setting either converts the selections.
bool BindSelectionMode(Context& c)
{
    const bool polygons = c.Event.ID == 2067;
    if (c.Event.Mode == WEMEvent::ModeQuery) {
        // Each button answers whether its own mode is the current one, so with mode 1 the query of
        // 2067 gives 1 and that of 2066 gives 0.
        c.Event.IntParameters[0] = (c.App.SelectionMode == (polygons ? 1 : 0)) ? 1 : 0;
    } else if (c.Setting() && c.Managers.SelectionManager) {
        // The event's value is not looked at: a set of either number switches to that number's
        // mode, as a radio button can only be switched on.
        if (polygons) c.Managers.SelectionManager->SetSelectionModeToPolygon();
        else c.Managers.SelectionManager->SetSelectionModeToVertex();
    }
    return true;
}

// 2031 the angle fade's switch (the panel is rebuilt: its two gauges follow it), 2032 its
// falloff and 2033 its cutoff as percentages, through the state-variable manager's limits.
bool BindAngleFade(Context& c)
{
    KVX_StateVariableManager* fade = c.Managers.StateVariableManager;
    if (!fade) return false;
    WEMEvent& e = c.Event;
    if (e.ID == 2031) {
        // The switch is an atomic, so a local copy is bound and the new value goes through the
        // manager's setter. Relaxed order is enough, as only the value itself is read and no other
        // data depends on it.
        unsigned char on = AngleFade.load(std::memory_order_relaxed) ? 1 : 0;
        if (!BindByte(e, on)) return true;
        fade->SetAngleFade(on != 0);
        PostEventID(ToolOptionsEvent);
        return true;
    }
    // The same pattern for the two gauges: copy, bind as a percentage, hand over. BindNumber gets
    // no limits here, so any finite number reaches the setter.
    float value = (e.ID == 2032 ? FadeFalloff : FadeCutoff).load(std::memory_order_relaxed);
    if (!BindNumber(e, value, true)) return true;
    if (e.ID == 2032) fade->SetFadeFalloff(value);
    else fade->SetFadeCutoff(value);
    return true;
}

// ==== symmetry ====

// 2002: the symmetry offset on the mesh's axis from the average of its selected vertices.
bool SymmetryOffsetFromSelection(Context& c)
{
    KVX_Object* object = nullptr;
    KVX_Mesh* mesh = TargetMesh(c.Event, &object);
    if (!mesh) return false;
    // The axis is used as an index into x, y, z; a value outside 0..2 would read a neighbouring
    // vertex or run past the end of the array.
    const int32_t axis = std::clamp(mesh->SymmetryAxis, 0, 2);
    // Base positions are packed as three floats per vertex. A null pointer ends the loop at once
    // and leads to the same warning as an empty selection.
    const float* positions = mesh->GetBasePositions().GetData();
    // Summed in double, as adding many floats in single precision would lose the small digits that
    // the message shows.
    double sum = 0.0;
    int64_t count = 0;
    for (int32_t v = 0; positions && v < mesh->GetVCount(); ++v) {
        // Written as a negated comparison so that a weight that is not a number is passed over as
        // well.
        if (!(mesh->GetVertexSelection(v) > CentreLineWeight)) continue;
        sum += static_cast<double>(positions[3 * v + axis]);
        ++count;
    }
    // Keeps the division below from meeting 0. The object cannot be null here, since the mesh was
    // found through it.
    if (count == 0) {
        WEMSystem().ShowWarningIfNew("%s", FillTextSlot(SelectCentreLineTextID, object->GetName()).c_str());
        return false;
    }
    // A plain average: the weights only decide which vertices count. Two selected vertices at 0.1
    // and 0.3 on the axis give an offset of 0.2.
    mesh->SymmetryOffset = static_cast<float>(sum / static_cast<double>(count));
    WEMSystem().ShowStatusIfNew("%s - %.8f", UIText(SymmetryOffsetTextID), static_cast<double>(mesh->SymmetryOffset));
    // The symmetry data is invalidated after the new offset is stored, so whatever is rebuilt from
    // it uses the new value.
    if (c.Managers.SymmetryManager) c.Managers.SymmetryManager->InvalidateMeshSymmetry(mesh, true);
    RedrawViewports(c.Managers);
    return true;
}

// 2005: the gauges were released.
bool RefreshSymmetry(Context& c)
{
    KVX_Mesh* mesh = TargetMesh(c.Event);
    if (!mesh) return false;
    // 2003 and 2004 only store their values during a drag; this one call makes the mesh's symmetry
    // catch up with them.
    if (c.Managers.SymmetryManager) c.Managers.SymmetryManager->InvalidateMeshSymmetry(mesh, true);
    RedrawViewports(c.Managers);
    return true;
}

// ==== morph strength ====

// Every live member of the union takes strength s; their meshes' deformation sums follow.
void ApplyUnionStrength(KVX_MorphUnion& u, float s, KVX_WorkerManager& managers)
{
    // Members that are gone are dropped before the loop, so the count used below fits the list
    // that is walked.
    u.RemoveInvalidMembers();
    for (size_t i = 0; i < u.GetMemberCount(); ++i) {
        KVX_Morph* morph = u.GetMember(static_cast<int>(i));
        if (!morph) continue;
        // The old strength is needed after the new one is stored: the mesh's sum is updated from
        // the pair of them and not built anew.
        const float old = morph->Strength;
        morph->Strength = s;
        auto* mesh = GetThingyAs<KVX_Mesh>(morph->GetOwnerMeshID());
        // The strength is already stored by now, so a morph whose mesh cannot be found still takes
        // the new value.
        if (!mesh) continue;
        // The current morph is kept out of this sum, so changing its strength must not touch it;
        // the other morphs are part of it.
        if (mesh->GetCurrentMorph() != morph) mesh->ChangeMorphStrength_AllDeformationsMinusCurrent(morph, old, s);
        if (managers.ObjectManager) managers.ObjectManager->ObjectChanged(mesh->GetObject(), true, true);
    }
}

// 2040: the strength gauge of a union panel; it snaps to whole multiples within a pixel.
bool BindMorphStrength(Context& c)
{
    KVX_MorphUnion* u = GetMorphUnionByID(static_cast<uint32_t>(c.Event.IntParameters[0]));
    // The union may have been removed while its panel was still there; the event is then handled
    // with no effect.
    if (!u) return true;
    if (c.Event.Mode == WEMEvent::ModeQuery) {
        c.Event.FloatParameters[0] = u->Strength * 100.0f;
        return true;
    }
    if (!c.Setting()) return true;
    if (!std::isfinite(c.Event.FloatParameters[0])) return false;
    // The gauge works in percent and the union in fractions, so 75 becomes 0.75.
    float s = c.Event.FloatParameters[0] * 0.01f;
    KVX_GaugeInfo gauge;
    // The source is 0 when no object sent the event; there is then no gauge to snap by and no text
    // to correct.
    const uint32_t gaugeID = c.Event.GetSourceObjectID();
    const bool hasGauge = gaugeID && GetWindowHost().GetGauge(gaugeID, gauge);
    // A hidden gauge is 0 pixels wide: it offers no pixel to snap within.
    if (hasGauge && gauge.Width > 0) {
        // The strength that one pixel stands for. A gauge from 0 to 100 that is 200 pixels wide
        // gives 100 * 0.01 / 200 = 0.005, so 0.997 snaps to 1 while 0.99 stays.
        const float step = (gauge.Max - gauge.Min) * 0.01f / static_cast<float>(gauge.Width);
        if (std::fabs(s - std::round(s)) < step) s = std::round(s);
    }
    u->Strength = s;
    ApplyUnionStrength(*u, s, c.Managers);
    // The text is written back because snapping may have changed the value: a drag to 99.7 that
    // snapped to 1 has to read 100.
    if (hasGauge)
        GetWindowHost().SetGaugeText(gaugeID, std::to_string(static_cast<long long>(std::lround(s * 100.0f))));

    // The other selected unions follow only when the changed one is itself selected; otherwise the
    // gauge moves its own union alone.
    if (u->IsSelected() && c.Managers.MorphManager) {
        std::deque<KVX_MorphUnion*> selected;
        for (KVX_MorphUnion* other :
             CollectMorphUnionsInTree(c.Managers.MorphManager->GetMorphTree(), selected, CollectSelectedUnionsOnly)) {
            if (other == u) continue;
            // Each union keeps its own limits: at s = 1.5, one with a maximum of 1 takes 1.
            // Written with min and max, as std::clamp is undefined when the lower limit is above
            // the upper; here the maximum wins.
            other->Strength = std::min(std::max(s, other->MinStrength), other->MaxStrength);
            ApplyUnionStrength(*other, other->Strength, c.Managers);
        }
    }
    // Posted once, after the last union has its strength, and not for every union.
    PostEventID(ObjectsChangedEvent);
    return true;
}

// 2041: the gauge pressed (mouse state 0) and released (1).
bool BracketMorphStrengths(Context& c)
{
    KVX_ObjectManager* objects = c.Managers.ObjectManager;
    if (!objects || !objects->GetCurrentMesh() || !c.Managers.UndoManager) return false;
    // The press saves the old strengths before the first 2040 changes them, and the release drops
    // that step again if nothing changed. The two have to come as a pair; other mouse states do
    // nothing.
    if (c.Event.GetMouseState() == 0)
        c.Managers.UndoManager->PushMorphStrengthsUndo(objects->GetCurrentObject(), UIText(MorphStrengthsTextID));
    else if (c.Event.GetMouseState() == 1) c.Managers.UndoManager->DiscardUnchangedMorphStrengths();
    return true;
}

// ==== tool options ====

void AfterParameterChange(Context& c, KVX_Parameter& parameter)
{
    // The owner hears of the change first. What follows is chosen by the event: its third
    // parameter asks for the objects event (1) or a redraw (2), and its second, or the parameter's
    // own flag, renews the brush shape.
    if (parameter.Owner) parameter.Owner->OnParameterChanged(&parameter);
    if (c.Event.IntParameters[2] == 1) PostEventID(ObjectsChangedEvent);
    if (c.Event.IntParameters[2] == 2) RedrawViewports(c.Managers);
    if (c.Event.IntParameters[1] == 1 || parameter.ReshapeBrushAfterChange) InvalidateBrushShape(c.Managers);
}

const char* OwnerName(const KVX_Parameter& parameter)
{
    // The status lines print this with %s, so a parameter without an owner gives an empty string
    // and not null.
    return parameter.Owner ? parameter.Owner->GetName() : "";
}

// 2042 (float slider) and 2043 (whole-number slider).
bool BindSliderParameter(Context& c, KVX_Parameter& parameter)
{
    // Value is untyped, and the kind is what says that it points to a float. Without this test a
    // check box's single byte would be read and written as a float.
    if (parameter.Kind != KVX_Parameter::Slider || !parameter.Value) return true;
    float& value = *static_cast<float*>(parameter.Value);
    const bool whole = c.Event.ID == 2043;
    // Whole numbers never travel as percentages, even if the parameter asks to be shown as one.
    const bool percent = !whole && parameter.ShowAsPercent;
    if (c.Event.Mode == WEMEvent::ModeQuery) {
        c.Event.FloatParameters[0] = percent ? value * 100.0f : value;
        return true;
    }
    if (!c.Setting()) return true;
    const float input = c.Event.FloatParameters[0];
    // A rejected value returns false before any follow-up. The reference above looks at the
    // parameter's own storage, so the messages below print what is stored and not what was sent.
    if (!parameter.StoreValue(percent ? input * 0.01f : input, whole)) return false;
    AfterParameterChange(c, parameter);
    if (parameter.RebuildPanelAfterChange) PostEventID(ToolOptionsEvent);
    if (whole)
        WEMSystem().ShowStatusIfNew("%s - %s - %d", OwnerName(parameter), parameter.GetName(), static_cast<int>(value));
    else if (percent)
        WEMSystem().ShowStatusIfNew("%s - %s - %.0f", OwnerName(parameter), parameter.GetName(),
                                    static_cast<double>(value * 100.0f));
    else
        WEMSystem().ShowStatusIfNew("%s - %s - %.2f", OwnerName(parameter), parameter.GetName(),
                                    static_cast<double>(value));
    return true;
}

// 2044: a check box, alone or in a group.
bool BindCheckBoxParameter(Context& c, KVX_Parameter& parameter)
{
    const bool box = parameter.Kind == KVX_Parameter::CheckBox || parameter.Kind == KVX_Parameter::CheckBoxGroup;
    // As with the sliders, the kind has to be right before Value may be read as a byte.
    if (!box || !parameter.Value) return true;
    unsigned char& flag = *static_cast<unsigned char*>(parameter.Value);
    // Queries end here, with the flag in the event and none of the follow-up actions run.
    if (!BindByte(c.Event, flag)) return true;
    if (parameter.RebuildPanelAfterChange) PostEventID(ToolOptionsEvent);
    AfterParameterChange(c, parameter);
    WEMSystem().ShowStatusIfNew("%s - %s - %s", OwnerName(parameter), parameter.GetName(), OnOff(flag != 0));
    return true;
}

bool HandleToolParameter(Context& c)
{
    auto* parameter = GetThingyAs<KVX_Parameter>(c.Event.GetTargetObjectID());
    // The control may outlive its parameter, for instance after a change of tool; an unknown ID is
    // handled with no effect.
    if (!parameter) return true;
    return c.Event.ID == 2044 ? BindCheckBoxParameter(c, *parameter) : BindSliderParameter(c, *parameter);
}

// ==== steps ====

float WheelSensitivity(const KVX_Application& app)
{
    // Limited again at the point of use, because the steps blend by this value and SizeStep takes
    // its square root, which needs a number that is not negative.
    return std::clamp(app.MouseWheelSensitivity, 0.0f, 1.0f);
}

// The step of Strength, Density, Hardness and Spacing: finer as the wheel grows more
// sensitive; a key steps by 0.05.
float WheelStep(const KVX_Application& app, bool fromWheel)
{
    if (!fromWheel) return 0.05f;
    const float w = WheelSensitivity(app);
    // Sensitivity 0 gives a step of 0.25 and 1 gives 0.01; halfway, at 0.5, it is 0.125 + 0.005 =
    // 0.13.
    return (1.0f - w) * 0.25f + w * 0.01f;
}

// The Size step: fine for small sizes (quadratic below 0.25), coarser from the wheel.
float SizeStep(const KVX_Application& app, float size, bool fromWheel)
{
    // The two formulas meet at 0.25, where 4 * 0.25 * 0.25 is 0.25 again, so the step does not
    // jump there.
    float f = size < 0.25f ? 4.0f * size * size : size;
    if (fromWheel) {
        const float g = std::sqrt(WheelSensitivity(app));
        // At full sensitivity f stays as it is, so wheel and key step alike; at 0 it becomes 1,
        // and the step is the largest one at any size.
        f = g * f + (1.0f - g);
    }
    // For f between 0 and 1 the step lies between 0.005 and 0.1. A key at size 0.1 has f = 0.04
    // and steps by 0.0048 + 0.004 = 0.0088.
    return (1.0f - f) * 0.005f + f * 0.1f;
}

// Changes one brush setting of the current tool by one step. The ten numbers are five pairs, up
// and down, and a tool that lacks the setting is left alone while the event still counts as
// handled.
bool StepBrushSetting(Context& c)
{
    KVX_Tool* tool = CurrentTool(c.Managers);
    if (!tool) return true;
    const int32_t number = c.Event.ID;
    // The odd numbers step up and the even ones down. 2076 is 3 past the start: 3 % 2 = 1 makes it
    // a step down, and 3 / 2 = 1 picks the strength.
    const float sign = (number - 2073) % 2 == 0 ? 1.0f : -1.0f;
    const bool fromWheel = c.Event.IntParameters[0] == 1;
    KVX_Parameter* parameter = nullptr;
    float value = 0.0f;
    switch ((number - 2073) / 2) {
    case 0: // Size
        // The parameter is fetched inside the condition because the status line below needs its
        // name; a null one ends the command before that.
        if (!tool->HasSizeParameter() || !(parameter = tool->GetSizeParameter())) return true;
        value = tool->GetSize();
        // The step is worked out from the size before the change: from 0.1 a key up leads to
        // 0.1088. At the ends the value stops at 0 or 1.
        value = std::clamp(value + sign * SizeStep(c.App, value, fromWheel), 0.0f, 1.0f);
        tool->SetSize(value);
        // Size and strength renew the brush shape; density, hardness and spacing below are stored
        // without that.
        InvalidateBrushShape(c.Managers);
        break;
    case 1: // Strength, inside its own option's limits
        if (!tool->HasStrengthParameter() || !(parameter = tool->GetStrengthParameter())) return true;
        // The limits come from the parameter and need not be 0 and 1. If they were crossed the
        // maximum would win, where std::clamp would be undefined.
        value = std::min(std::max(tool->GetStrength() + sign * WheelStep(c.App, fromWheel), parameter->Min),
                         parameter->Max);
        tool->SetStrength(value);
        InvalidateBrushShape(c.Managers);
        break;
    case 2: // Density
        // There is no separate question whether the tool has a density; the null pointer is the
        // answer, and the same holds for spacing.
        if (!(parameter = tool->GetDensityParameter())) return true;
        value = std::clamp(tool->GetDensity() + sign * WheelStep(c.App, fromWheel), 0.0f, 1.0f);
        tool->SetDensity(value);
        break;
    case 3: // Hardness
        if (!tool->HasHardnessParameter() || !(parameter = tool->GetHardnessParameter())) return true;
        value = std::clamp(tool->GetHardness() + sign * WheelStep(c.App, fromWheel), 0.0f, 1.0f);
        tool->SetHardness(value);
        break;
    default: // Spacing
        if (!(parameter = tool->GetSpacingParameter())) return true;
        value = std::clamp(tool->GetSpacing() + sign * WheelStep(c.App, fromWheel), 0.0f, 1.0f);
        tool->SetSpacing(value);
        break;
    }
    // Shows the value computed above, as a whole percentage; every case that reaches this line has
    // set both value and parameter.
    WEMSystem().ShowStatusIfNew("%s - %s - %.0f", tool->GetName(), parameter->GetName(),
                                static_cast<double>(value * 100.0f));
    return true;
}

} // namespace value_commands
} // namespace

// ==== HandleValueCommand ====

bool HandleValueCommand(WEMEvent* event)
{
    using namespace value_commands;
    KVX_WorkerManager* managers = GetManagers();
    KVX_Application* app = GetApplication();
    // With these three tested, the helpers can use references for the event, the managers and the
    // application; a single manager inside may still be missing.
    if (!event || !managers || !app) return false;
    Context c{*event, *managers, *app};
    const int32_t number = event->ID;

    // The plain flags are tried first, as they are the bulk of the numbers and need no case of
    // their own. A null means either no plain flag or a missing owner, and the number goes on to
    // the tests below.
    if (unsigned char* flag = FlagOf(number, *managers, *app)) {
        if (BindByte(*event, *flag)) AfterFlagSet(number, *managers);
        return true;
    }
    if (number >= 2049 && number <= 2056) {
        // The range test above is what keeps the channel table's index within its eight entries.
        if (managers->ToolManager) event->SetPaintChannelFlag(*PaintChannelOf(number, *managers->ToolManager));
        return true;
    }
    if (number >= 2057 && number <= 2061) {
        // The table has five entries, and the range test keeps the index inside them.
        event->BindExclusiveFlag(*WheelModeOf(number, *app));
        return true;
    }
    if (number >= 2068 && number <= 2072)
        return managers->CullingManager && managers->CullingManager->HandleValueCommand(number);
    // Ten numbers for five settings; StepBrushSetting takes anything past the first four pairs as
    // spacing, so the range must not be widened here alone.
    if (number >= 2073 && number <= 2082) return StepBrushSetting(c);

    switch (number) {
    case 2002: return SymmetryOffsetFromSelection(c);
    case 2003:
    case 2004: return HandleSymmetryGauge(c);
    case 2005: return RefreshSymmetry(c);
    case 2006:
    case 2039:
    case 2062:
    case 2063:
    case 2064: return HandleNumber(c);
    case 2012:
    case 2013:
    case 2014: return ToggleDirection(c);
    case 2015: return ToggleTiling(c);
    case 2018:
    case 2019:
    case 2020: return ToggleSpecialView(c);
    case 2021:
        // The setup is opened by the tool manager; without one the event still counts as handled.
        if (managers->ToolManager) managers->ToolManager->OpenBrushTileSetup();
        return true;
    case 2022: return HandleNavShowOrigin(*event);
    case 2025:
    case 2026:
    case 2027: return BindAxisLock(c);
    case 2028:
    case 2029:
    case 2030: return SetDirection(c);
    case 2040: return BindMorphStrength(c);
    case 2041: return BracketMorphStrengths(c);
    case 2042:
    case 2043:
    case 2044: return HandleToolParameter(c);
    case 2065: return ToggleSelectionMode(c);
    case 2066:
    case 2067: return BindSelectionMode(c);
    case 2031:
    case 2032:
    case 2033: return BindAngleFade(c);
    // 2000 and the rest: not handled.
    default: return false;
    }
}
