// The tool base: construction, the brush-value accessors, and the pointer handling every
// tool shares (press, drag, release, double click, brush-value adjustment drags, direction
// constraints, the pressure-scaled values, the stroke bracket).
//
// Map of this file:
//   process-wide state     the adjustment drag, the longest drag, the mirror pass
//   construction           fields, destruction
//   brush values           the KVX_Tool family's set
//   pointer                OnMouse, OnMotion, OnDoubleClick, AdjustBrushSetting, ConstrainPoint
//   values and state       pressure scaling, status, cursor, strokes, activation, viewports
#include "tools/KVX_Tool.h"

#include "brushes/KVX_BrushShapeManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TabletInput.h"
#include "host/KVX_WindowHost.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_SharedBrushValues.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <memory>

// ==== process-wide state ====

float LongestDragDistance = 0.0f;
// Set by the press that opens an adjustment drag and cleared by the first motion. While it is set,
// AdjustBrushSetting only records the starting value.
unsigned char AdjustStartPending = 0;
// The brush value at the press. The drag adds its whole distance to this rather than to the latest
// value, so moving back to the start restores it, apart from rounding.
float AdjustStartValue = 0.0f;
unsigned char MirrorPassActive = 0;

namespace {

unsigned char ToolButtonHeldFlag = 0;
// Null until a test is registered; IsPointerOverWidget then answers true.
KVX_PointerOverWidgetFn PointerOverWidgetTest = nullptr;

constexpr int DepthLabelTextID = 99;
constexpr int DepthHelpTextID = 100;
constexpr int ViewportLockedTextID = 1461;

// Null while there are no managers. The pointer code takes that as no adjustment mode and carries
// on.
KVX_ToolManager* Tools()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->ToolManager : nullptr;
}

// The result lies between 0 and 1: a reading of 1.7 gives 1. The negated comparison also catches
// NaN, which a plain test for zero or less would let through.
float ClampedPressure()
{
    const float pressure = GetTabletPressure();
    // A pen that reports nonsense counts as no pressure at all.
    if (!(pressure > 0.0f)) return 0.0f;
    return std::min(pressure, 1.0f);
}

} // namespace

// The event tells the rest of the program which viewport it was, by ID, and the warning tells the
// user by name.
void ReportViewportLocked(KVX_Viewport* viewport)
{
    if (!viewport) return;
    PostEvent(std::make_unique<WEMEvent>(viewport->GetID(), KVX_ViewportManager::EventViewportLocked));
    WEMSystem().ShowWarning("%s", FillTextSlot(ViewportLockedTextID, viewport->GetName()).c_str());
}

// The local flag and the window host's state are changed together here and in ClearToolButtonHeld,
// so the two stay in step.
void SetToolButtonHeld()
{
    ToolButtonHeldFlag = 1;
    GetWindowHost().SetToolButtonHeld(true);
}

void ClearToolButtonHeld()
{
    ToolButtonHeldFlag = 0;
    GetWindowHost().SetToolButtonHeld(false);
}

bool IsToolButtonHeld()
{
    return ToolButtonHeldFlag != 0;
}

void SetPointerOverWidgetTest(KVX_PointerOverWidgetFn test)
{
    PointerOverWidgetTest = test;
}

bool IsPointerOverWidget()
{
    // Answering true without a test keeps AcceptsViewport from refusing every viewport to a tool
    // that hides the system cursor.
    return PointerOverWidgetTest ? PointerOverWidgetTest() : true;
}

// ==== construction ====

KVX_Tool::KVX_Tool()
{
    SetName("%s", "New Tool");
}

KVX_Tool::~KVX_Tool()
{
    // Parameters refer back to their tool through Owner, so they must not outlast it.
    ClearParameters();
}

// ==== brush values ====

float KVX_Tool::GetSize() const { return ToolBrushValues.Size; }
// These accessors share one record, ToolBrushValues. The pointer forms let a caller write a field
// without passing through its setter. The setters store what they are given; limits are applied
// elsewhere, by AdjustBrushSetting before it stores and by GetEffectiveSize when it reads.
float KVX_Tool::GetAuxValue() const { return ToolBrushValues.AuxValue; }
float KVX_Tool::GetHardness() const { return ToolBrushValues.Hardness; }
float KVX_Tool::GetStrength() const { return ToolBrushValues.Strength; }
float KVX_Tool::GetSpacing() const { return ToolBrushValues.Spacing; }
float KVX_Tool::GetDensity() const { return ToolBrushValues.Density; }
float* KVX_Tool::GetSizePtr() { return &ToolBrushValues.Size; }
float* KVX_Tool::GetAuxValuePtr() { return &ToolBrushValues.AuxValue; }
float* KVX_Tool::GetHardnessPtr() { return &ToolBrushValues.Hardness; }
float* KVX_Tool::GetStrengthPtr() { return &ToolBrushValues.Strength; }
float* KVX_Tool::GetDensityPtr() { return &ToolBrushValues.Density; }
float* KVX_Tool::GetSpacingPtr() { return &ToolBrushValues.Spacing; }
void KVX_Tool::SetSize(float value) { ToolBrushValues.Size = value; }
void KVX_Tool::SetAuxValue(float value) { ToolBrushValues.AuxValue = value; }
void KVX_Tool::SetHardness(float value) { ToolBrushValues.Hardness = value; }
void KVX_Tool::SetStrength(float value) { ToolBrushValues.Strength = value; }
void KVX_Tool::SetSpacing(float value) { ToolBrushValues.Spacing = value; }
void KVX_Tool::SetDensity(float value) { ToolBrushValues.Density = value; }

// ==== pointer ====

bool KVX_Tool::OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y)
{
    // Full pressure stands for the adjustment press, which returns early; the ordinary path
    // replaces it with the pen's reading at the end.
    PenPressure = 1.0f;
    LastPoint = {x, y};
    // Reset on press and release alike, so the next motion after either counts as the first.
    FirstMotionSeen = FirstMotion = 0;
    MotionCount = 0;
    ButtonState.Button = button;
    ButtonState.State = state;
    MotionSinceDraw = 0;

    KVX_ToolManager* tools = Tools();
    // State 1 is the release and state 0 the press.
    if (state == 1) {
        // The adjustment drag ends with the release, so the next press paints again.
        if (tools && tools->GetBrushAdjustmentMode() != 0) tools->SetBrushAdjustmentMode(0);
        if (button == 0) ClearToolButtonHeld();
    } else if (state == 0) {
        // An adjustment press must not begin a stroke: it returns false before the held flag,
        // modifiers and press time are touched. The start point and the pending flag are set
        // before the call, which then records the current brush value.
        if (tools && tools->GetBrushAdjustmentMode() != 0) {
            StrokeStart = {x, y};
            AdjustStartPending = 1;
            AdjustBrushSetting(mesh, viewport);
            return false;
        }
        LongestDragDistance = 0.0f;
        TWEMSystem& system = WEMSystem();
        // The modifiers are captured at the press, so letting go of a key during the drag does not
        // change what the stroke does.
        PressModifiers.Alt = system.IsAltDown();
        PressModifiers.Shift = system.IsShiftDown();
        PressModifiers.Control = system.IsControlDown();
        if (button == 0) SetToolButtonHeld();
        KVX_Application* app = GetApplication();
        PressTime = app ? static_cast<float>(app->LastInputStopwatch.Elapsed()) : 0.0f;
        FineMotion = 0;
        MotionFactor = 1.0f;
        // The factor is fixed for the whole drag and is applied by ScaleMotion.
        if (UsesMotionScale() && PressModifiers.Alt) {
            FineMotion = 1;
            MotionFactor = 0.1f;
        }
        StrokeStart = {x, y};
    }
    PenPressure = ClampedPressure();
    return true;
}

bool KVX_Tool::OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    PenPressure = ClampedPressure();
    LastPoint = {x, y};
    MotionSinceDraw = 1;
    // Worked out before FirstMotionSeen is set, so it is 1 for the first motion and 0 for those
    // that follow.
    FirstMotion = FirstMotionSeen ? 0 : 1;
    FirstMotionSeen = 1;
    ++MotionCount;
    const float dx = x - StrokeStart.x, dy = y - StrokeStart.y;
    // This keeps the farthest distance, not the present one: a drag that goes 18 across and 24 up
    // and then returns to its start still reads 30.
    LongestDragDistance = std::max(LongestDragDistance, std::sqrt(dx * dx + dy * dy));
    // Cleared before the call below, so the first motion already changes the value instead of
    // recording the start again. A false result tells the caller that the motion was used up by
    // the adjustment.
    AdjustStartPending = 0;
    return !AdjustBrushSetting(mesh, viewport);
}

bool KVX_Tool::OnDoubleClick(KVX_Mesh*, KVX_Viewport*, float x, float y)
{
    LastPoint = {x, y};
    MotionSinceDraw = 0;
    return true;
}

bool KVX_Tool::AdjustBrushSetting(KVX_Mesh*, KVX_Viewport*)
{
    KVX_ToolManager* tools = Tools();
    const int mode = tools ? tools->GetBrushAdjustmentMode() : 0;
    // The mode selects a getter and setter pair, so the four settings share the arithmetic below.
    // Any other mode returns false, which OnMotion turns into an ordinary motion.
    float (KVX_Tool::*get)() const = nullptr;
    void (KVX_Tool::*set)(float) = nullptr;
    switch (mode) {
    case 1: get = &KVX_Tool::GetSize, set = &KVX_Tool::SetSize; break;
    case 2: get = &KVX_Tool::GetStrength, set = &KVX_Tool::SetStrength; break;
    case 3: get = &KVX_Tool::GetHardness, set = &KVX_Tool::SetHardness; break;
    case 4: get = &KVX_Tool::GetDensity, set = &KVX_Tool::SetDensity; break;
    default: return false;
    }
    if (AdjustStartPending) {
        AdjustStartValue = (this->*get)();
        return true;
    }
    // Vertical movement is added directly: a start value of 0.5 and a move of 0.25 give 0.75. A
    // NaN fails the first comparison below, becomes -1 and is stored as 0.
    float v = (LastPoint.y - StrokeStart.y) + AdjustStartValue;
    // Bounded before the integer step; the clamp below gives the same answer for all else.
    if (!(v > -1.0f)) v = -1.0f;
    if (v > 2.0f) v = 2.0f;
    // Cut to whole thousandths, so 0.4567 becomes 0.456. Without the bounds above, a huge value
    // would not fit the int, and that conversion is undefined.
    v = static_cast<float>(static_cast<int>(v * 1000.0f)) * 0.001f;
    (this->*set)(std::clamp(v, 0.0f, 1.0f));
    // Told after the setter has run, so a shape built from now on finds the new value.
    if (KVX_WorkerManager* managers = GetManagers())
        if (managers->BrushShapeManager) managers->BrushShapeManager->Invalidate();
    return true;
}

// Changes the caller's point in place. With only the horizontal direction on, a start of (10, 20)
// and a point of (14, 27) give (14, 20); with neither on, the point stays at the start, and with
// both it moves freely.
void KVX_Tool::ConstrainPoint(float* x, float* y)
{
    if (DirectionOptionsEnabled() && ConstrainsToDirections()) {
        // Depth takes precedence over the horizontal and vertical choices. One axis of the pointer
        // drives it, and the other is held at the start.
        if (HasDepthDirection() && IsDepth()) {
            if (DepthFromHorizontalMotion())
                *y = StrokeStart.y;
            else
                *x = StrokeStart.x;
        } else {
            if (!IsHorizontal()) *x = StrokeStart.x;
            if (!IsVertical()) *y = StrokeStart.y;
        }
    }
    // Stored even when no constraint applied, so LastPoint agrees with what the caller goes on to
    // use.
    LastPoint = {*x, *y};
}

// ==== values and state ====

const char* KVX_Tool::GetDepthLabel() const
{
    return UIText(DepthLabelTextID);
}

const char* KVX_Tool::GetDepthHelp() const
{
    return UIText(DepthHelpTextID);
}

float KVX_Tool::ScaleMotion(float value) const
{
    // With Alt held at the press of a tool that uses motion scaling, a value of 5 becomes 0.5;
    // otherwise it passes through unchanged.
    return UsesMotionScale() && FineMotion ? value * MotionFactor : value;
}

float KVX_Tool::GetEffectiveStrength() const
{
    // Pressure counts only when the application has this switch on: strength 0.8 at pressure 0.5
    // gives 0.4. With the switch off, or no application, the plain value is returned.
    const KVX_Application* app = GetApplication();
    return app && app->TabletPressureVariesStrength ? GetStrength() * PenPressure : GetStrength();
}

float KVX_Tool::GetEffectiveSize() const
{
    const KVX_Application* app = GetApplication();
    const float size = app && app->TabletPressureVariesPseudoSize ? GetSize() * PenPressure : GetSize();
    // The floor keeps the size above zero, for instance when pressure scaling is on and the pen
    // reports 0. It holds for unscaled sizes too.
    return std::max(size, 0.01f);
}

float KVX_Tool::GetEffectiveHardness() const
{
    const KVX_Application* app = GetApplication();
    return app && app->TabletPressureVariesHardness ? GetHardness() * PenPressure : GetHardness();
}

float KVX_Tool::GetEffectiveDensity() const
{
    const KVX_Application* app = GetApplication();
    return app && app->TabletPressureVariesDensity ? GetDensity() * PenPressure : GetDensity();
}

// Replaces a method the tool does not allow with the nearest one it does. A request for 4 stays 4
// with per-vertex culling, becomes 2 with smart culling alone, and otherwise falls to 1 or 0 by
// the backface setting. Values other than 2, 3 and 4 are returned unchanged.
int32_t KVX_Tool::AllowedCullingMethod(int32_t r) const
{
    const int32_t fallback = AllowsCullingBackface() ? 1 : 0;
    if (r == 2) return AllowsSmartCulling() ? 2 : AllowsCullingPerVertex() ? 3 : fallback;
    if (r == 3 || r == 4) return AllowsCullingPerVertex() ? r : AllowsSmartCulling() ? 2 : fallback;
    return r;
}

void KVX_Tool::ShowStatus(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = FormatLimitedArgs(MaxStatusLength, format, args);
    va_end(args);
    // The finished text goes through "%s", so a percent sign in it is not read as a format a
    // second time.
    WEMSystem().ShowDetails("%s", text.c_str());
}

bool KVX_Tool::UsesAlternateCursor() const
{
    if (!AlternateCursorImage) return false;
    // While a button is held the state of the input event counts, not the key right now.
    const bool held = ButtonState.State == 0;
    return held ? WEMSystem().IsAltDown() : WEMSystem().IsAltKeyDown();
}

// The answer concerns the manager's current tool, which need not be this one; without a current
// tool it is false.
bool KVX_Tool::IsPaintingEnabled() const
{
    const KVX_ToolManager* tools = Tools();
    const KVX_Tool* current = tools ? tools->GetCurrentTool() : nullptr;
    return current && (current->BehaviourFlags & PaintingAllowed) != 0;
}

void KVX_Tool::BeginStroke()
{
    KVX_WorkerManager* managers = GetManagers();
    // All viewports are held, not just the one being used, and empty slots are skipped. EndStroke
    // must follow, since it is what clears Hold again.
    if ((BehaviourFlags & HoldsCamerasDuringStroke) && managers && managers->ViewportManager)
        for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i)
            if (KVX_Viewport* viewport = managers->ViewportManager->GetViewport(i)) viewport->HoldCamera();
    StrokeCounters[0] = StrokeCounters[1] = 0;
    StrokeActive = 1;
    if (UsesCulling() && managers && managers->CullingManager) managers->CullingManager->EnsureCullingDone();
}

void KVX_Tool::EndStroke()
{
    KVX_WorkerManager* managers = GetManagers();
    // Tests the same flag as BeginStroke. If the flag were cleared in mid-stroke, the cameras
    // would stay held.
    if ((BehaviourFlags & HoldsCamerasDuringStroke) && managers && managers->ViewportManager)
        for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i)
            if (KVX_Viewport* viewport = managers->ViewportManager->GetViewport(i)) viewport->Hold = 0;
    StrokeActive = 0;
}

void KVX_Tool::Activate()
{
    KVX_WorkerManager* managers = GetManagers();
    // Culling is requested as soon as the tool becomes active; BeginStroke later makes sure it is
    // done.
    if (UsesCulling() && managers && managers->CullingManager) managers->CullingManager->PrepareCulling(true);
}

void KVX_Tool::OnViewportChanged(KVX_Viewport*, KVX_Viewport*) {}

bool KVX_Tool::AcceptsViewport(const KVX_Viewport* viewport) const
{
    if (!viewport) return false;
    if (HidesSystemCursor() && !IsPointerOverWidget()) return false;
    KVX_WorkerManager* managers = GetManagers();
    const KVX_ViewportManager* views = managers ? managers->ViewportManager : nullptr;
    if (!views) return false;
    // A tool viewport index other than -1 decides alone: with 2, only viewport 2 is accepted,
    // current or not. With -1, the viewport must be the current one and also match
    // ToolViewportIndex2.
    if (views->ToolViewportIndex != -1) return viewport->ViewportIndex == views->ToolViewportIndex;
    return viewport->ViewportIndex == views->GetCurrentViewportIndex() &&
           viewport->ViewportIndex == views->ToolViewportIndex2;
}
