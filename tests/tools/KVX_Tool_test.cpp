// Map of this file:
//   construction and families
//   press, drag, release
#include "tools/KVX_Tool.h"

#include "ToolTestScene.h"
#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/touchup/KVX_TouchupBrush.h"
#include "scene/KVX_CullingManager.h"
#include "tools/KVX_Brush.h"
#include "tools/KVX_Navigator.h"
#include "tools/KVX_SelectableTool.h"
#include "tools/KVX_SharedBrushValues.h"

#include <cmath>
#include <string>

namespace {

// A tool whose Direction toggles constrain drags, as the navigators' and paint brushes' do.
class DirectedTool : public KVX_Tool {
public:
    bool DirectionOptionsEnabled() const override { return true; }
    bool ShowsDirectionOptions() const override { return true; }
    // With Depth on, true lets x follow the pointer and holds y at the press; false does the
    // reverse.
    bool DepthFromHorizontalMotion() const override { return DepthFollowsX; }
    // Makes the start of a stroke wait until culling is up to date.
    bool UsesCulling() const override { return Culls; }
    bool DepthFollowsX = true;
    bool Culls = false;
};

bool Has(uint32_t flags, uint32_t bit)
{
    return (flags & bit) != 0;
}

} // namespace

class ToolTest : public ToolTestScene {};

// ==== construction and families ====

TEST_F(ToolTest, ConstructionGivesTheBaseValuesAndEachClassItsFlags)
{
    KVX_Tool tool;
    EXPECT_STREQ(tool.GetName(), "New Tool");
    // The exact word fixes all 32 bits. The loop after it ties some of the named bits to that word
    // and prints the one that fails.
    EXPECT_EQ(tool.BehaviourFlags, 0xFF887229u);
    for (uint32_t bit : {KVX_Tool::PaintingAllowed, KVX_Tool::OffersExtraSoft, KVX_Tool::TakesViewportInput,
                         KVX_Tool::NeedsCurrentObject, KVX_Tool::HoldsCamerasDuringStroke})
        EXPECT_TRUE(Has(tool.BehaviourFlags, bit)) << bit;
    EXPECT_EQ(tool.Horizontal, 1);
    EXPECT_EQ(tool.Vertical, 1);
    EXPECT_EQ(tool.Depth, 0);
    EXPECT_EQ(tool.MotionFactor, 1.0f);
    // -1 in both fields means no button event has arrived yet. A press sets State to 0 and a
    // release sets it to 1, so 0 cannot serve as the idle value.
    EXPECT_EQ(tool.ButtonState.Button, -1);
    EXPECT_EQ(tool.ButtonState.State, -1);
    EXPECT_EQ(tool.GetParameterCount(), 0u);
    EXPECT_FALSE(tool.HidesSystemCursor());
    EXPECT_EQ(tool.GetCullingMethod(), 0);

    KVX_Brush brush;
    EXPECT_TRUE(Has(brush.BehaviourFlags, KVX_Tool::HonoursAngleFade));
    EXPECT_TRUE(Has(brush.BehaviourFlags, KVX_Tool::MirrorPaintingAllowed));
    EXPECT_FALSE(Has(brush.BehaviourFlags, KVX_Tool::RefusesMirrorPainting));
    EXPECT_TRUE(brush.ShowsBrushOptions());
    EXPECT_FALSE(brush.HasDepthDirection());
    EXPECT_TRUE(brush.AllowsCullingNone() && brush.AllowsCullingBackface() && brush.AllowsCullingPerVertex());
    EXPECT_FALSE(brush.AllowsSmartCulling());

    KVX_Navigator navigator;
    EXPECT_STREQ(navigator.GetName(), "Navigator");
    EXPECT_FALSE(Has(navigator.BehaviourFlags, KVX_Tool::HoldsCamerasDuringStroke));
    EXPECT_TRUE(Has(navigator.BehaviourFlags, KVX_Tool::SymmetryAware));
    EXPECT_TRUE(Has(navigator.BehaviourFlags, KVX_Tool::DragsOutsidePanel));
    EXPECT_FALSE(navigator.SkipsAutoCenterGlide());
    EXPECT_TRUE(navigator.UsesLiveRedraw());
    EXPECT_TRUE(navigator.OffersAutoCenter());
    // The navigator always offers auto-centring, but whether it is active is read from the
    // application's setting at each call, so both values are tried on the same object.
    Engine.App->AutoCenter = 1;
    EXPECT_TRUE(navigator.IsAutoCenterActive());
    Engine.App->AutoCenter = 0;
    EXPECT_FALSE(navigator.IsAutoCenterActive());

    KVX_SelectableTool selectable;
    // The base version accepts null pointers and answers false.
    EXPECT_FALSE(selectable.ApplyToVertex(nullptr, nullptr, 0, 0.0f, 0.0f, 0));
    EXPECT_EQ(selectable.Region[0], 1.0f);
    EXPECT_EQ(selectable.Region[2], -1.0f);
}

TEST_F(ToolTest, EachFamilyStartsFromItsOwnValuesAndSharesThemAmongItsTools)
{
    struct Expected {
        const char* Family;
        // A reference, so the loop reads the live family values and not a copy made when the table
        // was built.
        const KVX_SharedBrushValues& Values;
        float Size, Aux, Strength, Hardness, Spacing, Density;
    };
    // As made, before the engine start stores its start-up values.
    const Expected families[] = {
        {"tool", ToolBrushValues, 0.1f, 1.0f, 1.0f, 0.1f, 0.05f, 1.0f},
        {"deformer", DeformerBrushValues, 0.1f, 1.0f, 1.0f, 0.1f, 0.05f, 1.0f},
    };
    for (const Expected& e : families) {
        EXPECT_EQ(e.Values.AuxValue, e.Aux) << e.Family;
        EXPECT_EQ(e.Values.Strength, e.Strength) << e.Family;
        EXPECT_EQ(e.Values.Hardness, e.Hardness) << e.Family;
        EXPECT_EQ(e.Values.Spacing, e.Spacing) << e.Family;
        EXPECT_EQ(e.Values.Density, e.Density) << e.Family;
    }
    EXPECT_EQ(WeightBlend, 0.5f);

    KVX_Tool plain;
    KVX_Brush selection, other;
    KVX_TouchupBrush paint, retouch;
    // The setter writes to the values shared by the geometry family, so the other brush sees 0.25
    // at once without being told.
    selection.SetSize(0.25f);
    EXPECT_EQ(other.GetSize(), 0.25f);
    EXPECT_EQ(GeometryBrushValues.Size, 0.25f);
    paint.SetStrength(0.3f);
    paint.SetSpacing(0.4f);
    EXPECT_EQ(retouch.GetStrength(), 0.3f);
    EXPECT_EQ(retouch.GetSpacing(), 0.4f);
    // Sharing ends at the family: the paint brushes' strength does not reach the geometry brushes,
    // nor their spacing the plain tool.
    EXPECT_NE(selection.GetStrength(), 0.3f);
    EXPECT_EQ(plain.GetSpacing(), 0.05f);
    // The pointers lead straight into the shared structs. A slider bound to one of them therefore
    // edits the value for the whole family.
    EXPECT_EQ(selection.GetSpacingPtr(), &GeometryBrushValues.Spacing);
    EXPECT_EQ(paint.GetDensityPtr(), &PaintBrushValues.Density);
    EXPECT_EQ(plain.GetAuxValuePtr(), &ToolBrushValues.AuxValue);
    // These structs are globals that outlive the test, so the changed values are put back for the
    // tests that run after it.
    GeometryBrushValues.Size = 0.1f;
    PaintBrushValues.Strength = 1.0f;
    PaintBrushValues.Spacing = 0.1f;
}

// ==== press, drag, release ====

TEST_F(ToolTest, PressesAndDragsKeepTheirBookkeeping)
{
    DirectedTool tool;
    UseTool(tool);
    // The modifiers go down before the press because PressModifiers records what is held at that
    // moment.
    Driver->Keys.Press(platform::Key::Shift);
    Driver->Keys.Press(platform::Key::Control);
    ASSERT_TRUE(Driver->Press(0, 0.25f, -0.5f));
    EXPECT_EQ(tool.StrokeStart.x, 0.25f);
    EXPECT_EQ(tool.StrokeStart.y, -0.5f);
    EXPECT_EQ(tool.PressModifiers.Alt, 0);
    EXPECT_EQ(tool.PressModifiers.Shift, 1);
    EXPECT_EQ(tool.PressModifiers.Control, 1);
    EXPECT_EQ(tool.ButtonState.Button, 0);
    EXPECT_EQ(tool.ButtonState.State, 0);
    EXPECT_EQ(tool.PenPressure, 1.0f); // the mouse stands in for the pen
    EXPECT_TRUE(IsToolButtonHeld());
    EXPECT_EQ(tool.StrokeActive, 1);
    // The press clears the longest distance, so an earlier drag cannot count towards this one.
    EXPECT_EQ(LongestDragDistance, 0.0f);

    Driver->Drag(0.25f, 0.0f);
    // FirstMotion is 1 during the first drag event alone and falls back to 0 with the next.
    EXPECT_EQ(tool.FirstMotion, 1);
    EXPECT_EQ(tool.FirstMotionSeen, 1);
    EXPECT_EQ(tool.MotionSinceDraw, 1);
    // Distances are measured from the press at (0.25, -0.5). This point is 0.3 across and 0.4 up,
    // so 0.5 away, like the first drag. The next one is only 0.1 away, and the longest distance
    // must stay 0.5.
    Driver->Drag(0.55f, -0.1f);
    Driver->Drag(0.25f, -0.4f);
    EXPECT_EQ(tool.FirstMotion, 0);
    EXPECT_EQ(tool.MotionCount, 3);
    EXPECT_FLOAT_EQ(LongestDragDistance, 0.5f);

    Driver->Release(0, 0.25f, -0.4f);
    EXPECT_FALSE(IsToolButtonHeld());
    EXPECT_EQ(tool.ButtonState.State, 1);
    // The release clears the count of motions and ends the stroke; State keeps 1 until another
    // button event.
    EXPECT_EQ(tool.MotionCount, 0);
    EXPECT_EQ(tool.StrokeActive, 0);
    EXPECT_TRUE(Driver->DoubleClick(0.1f, 0.2f));
    EXPECT_EQ(tool.LastPoint.x, 0.1f);
    EXPECT_EQ(tool.MotionSinceDraw, 0);
}

TEST_F(ToolTest, AltAtThePressMakesAFineDragForToolsThatScaleMotion)
{
    for (const bool navigator : {true, false}) {
        KVX_Navigator pan;
        DirectedTool plain;
        // The cast gives both branches a common base type. Without it the two unrelated classes
        // have none and the expression does not compile; with it the reference binds to the real
        // object.
        KVX_Tool& tool = navigator ? static_cast<KVX_Tool&>(pan) : plain;
        UseTool(tool);
        Driver->Keys.Press(platform::Key::Alt);
        Driver->Press(0, 0.0f, 0.0f);
        // Alt goes up before the checks: the fine drag is decided at the press and must last
        // without the key. A motion of 0.5 then becomes 0.05 at the factor 0.1.
        Driver->Keys.ReleaseAll();
        EXPECT_EQ(tool.FineMotion, navigator ? 1 : 0);
        EXPECT_EQ(tool.MotionFactor, navigator ? 0.1f : 1.0f);
        EXPECT_FLOAT_EQ(tool.ScaleMotion(0.5f), navigator ? 0.05f : 0.5f);
        Driver->Release(0, 0.0f, 0.0f);
        // The tool dies at the end of this pass, so the pointer to it must not stay behind.
        Tools().CurrentTool = nullptr;
    }
}

TEST_F(ToolTest, AdjustmentDragsMoveTheValueInThousandthsWithinZeroToOneUntilTheRelease)
{
    KVX_Brush brush;
    UseTool(brush);
    struct Case {
        int Mode;
        float Start, DragY, Expected;
    };
    // Truncation applies to start plus drag, not to the drag alone: 0.5 - 0.2349 = 0.2651 gives
    // 0.265, whereas cutting the drag to -0.234 first would give 0.266.
    const Case cases[] = {
        {1, 0.1f, 0.3005f, 0.400f},  // truncated to the thousandth below
        {2, 0.5f, -0.2349f, 0.265f}, // toward zero
        {3, 0.9f, 0.5f, 1.0f},       // clamped at 1
        {4, 0.2f, -1.9f, 0.0f},      // clamped at 0
        {1, 0.1f, 0.00049f, 0.100f}, // less than a step changes nothing
    };
    // Indexed by adjustment mode: 1 is size, 2 strength, 3 hardness, 4 density. Mode 0 means no
    // adjustment, so its slot stays null and no case uses it.
    float* values[5] = {nullptr, brush.GetSizePtr(), brush.GetStrengthPtr(), brush.GetHardnessPtr(),
                        brush.GetDensityPtr()};
    for (const Case& c : cases) {
        *values[c.Mode] = c.Start;
        // Needed in each pass, since the release sets the mode back to 0.
        Tools().SetBrushAdjustmentMode(c.Mode);
        KVX_BrushShapeManager& shapes = *Managers().BrushShapeManager;
        // Makes the sampled shape valid first, so that the check after the drag proves the drag
        // dropped it. That happens in every mode, and even in the last row, where the value does
        // not change.
        shapes.SampleShape(&Main(), brush.GetSize(), brush.GetHardness());
        // An adjustment press answers false and does not count as a held tool button, so no stroke
        // starts.
        EXPECT_FALSE(Driver->Press(0, 0.0f, -0.5f)) << c.Mode;
        EXPECT_FALSE(IsToolButtonHeld());
        // The start value is kept from the press, and the drag is added to it. Only the vertical
        // part counts; the 0.3 across has no effect.
        EXPECT_EQ(AdjustStartValue, c.Start);
        EXPECT_FALSE(Driver->Drag(0.3f, -0.5f + c.DragY));
        EXPECT_NEAR(*values[c.Mode], c.Expected, 1e-6f) << c.Mode << " " << c.DragY;
        EXPECT_FALSE(shapes.IsValid());
        Driver->Release(0, 0.3f, -0.5f + c.DragY);
        EXPECT_EQ(Tools().GetBrushAdjustmentMode(), 0);
    }
    // After the release a press paints again.
    Driver->Keys.Press(platform::Key::Alt);
    EXPECT_TRUE(Driver->Press(0, 0.0f, 0.0f));
    EXPECT_EQ(brush.PressModifiers.Alt, 1);
    Driver->Release(0, 0.0f, 0.0f);
    // Puts back the geometry values these cases changed. Members not listed take their defaults.
    GeometryBrushValues = {0.1f, 1.0f, 1.0f, 0.1f};
}

TEST_F(ToolTest, DirectionTogglesHoldDragsToThePressOnTheAxesThatAreOff)
{
    struct Case {
        unsigned char H, V, D;
        bool DepthFollowsX;
        float ExpectedX, ExpectedY;
    };
    // Every case presses at (0.1, -0.2) and drags to (0.7, 0.4). An axis that is off keeps the
    // press's coordinate, so with Horizontal off the point becomes (0.1, 0.4). In the last two
    // rows Horizontal and Vertical are both off, yet Depth still frees one axis.
    const Case cases[] = {
        {1, 1, 0, true, 0.7f, 0.4f},
        {0, 1, 0, true, 0.1f, 0.4f},
        {1, 0, 0, true, 0.7f, -0.2f},
        {0, 0, 1, true, 0.7f, -0.2f}, // depth from x keeps the press's y
        {0, 0, 1, false, 0.1f, 0.4f}, // depth from y keeps the press's x
    };
    for (const Case& c : cases) {
        DirectedTool tool;
        tool.DepthFollowsX = c.DepthFollowsX;
        tool.Horizontal = c.H, tool.Vertical = c.V, tool.Depth = c.D;
        UseTool(tool);
        Driver->Press(0, 0.1f, -0.2f);
        Driver->Drag(0.7f, 0.4f);
        // LastPoint holds the constrained point, not the raw pointer position given to the drag.
        EXPECT_FLOAT_EQ(tool.LastPoint.x, c.ExpectedX);
        EXPECT_FLOAT_EQ(tool.LastPoint.y, c.ExpectedY);
        Driver->Release(0, 0.7f, 0.4f);
        Tools().CurrentTool = nullptr;
    }
    // A brush has no Direction options: nothing is held.
    KVX_Brush brush;
    brush.Horizontal = brush.Vertical = 0;
    float x = 0.3f, y = 0.6f;
    // The point is corrected in place through the pointers and also recorded in LastPoint. Both
    // toggles are off here, yet the coordinates come back unchanged.
    brush.ConstrainPoint(&x, &y);
    EXPECT_EQ(x, 0.3f);
    EXPECT_EQ(y, 0.6f);
    EXPECT_EQ(brush.LastPoint.y, 0.6f);
}

TEST_F(ToolTest, PenPressureScalesOnlyTheValuesTheSettingsAskForAndSizeNeverFallsBelowAHundredth)
{
    KVX_Brush brush;
    brush.SetSize(0.2f);
    brush.SetStrength(0.8f);
    brush.SetHardness(0.6f);
    brush.SetDensity(0.4f);
    KVX_Application& app = *Engine.App;
    for (const bool follows : {true, false}) {
        app.TabletPressureVariesStrength = app.TabletPressureVariesPseudoSize = follows;
        app.TabletPressureVariesHardness = app.TabletPressureVariesDensity = follows;
        brush.PenPressure = 0.5f;
        // At half pressure a value that follows the pen is halved, so 0.8 becomes 0.4; otherwise
        // it is used as set.
        EXPECT_FLOAT_EQ(brush.GetEffectiveStrength(), follows ? 0.4f : 0.8f);
        EXPECT_FLOAT_EQ(brush.GetEffectiveSize(), follows ? 0.1f : 0.2f);
        EXPECT_FLOAT_EQ(brush.GetEffectiveHardness(), follows ? 0.3f : 0.6f);
        EXPECT_FLOAT_EQ(brush.GetEffectiveDensity(), follows ? 0.2f : 0.4f);
        brush.PenPressure = 0.0f;
        // Zero pressure would give a size of 0; it is raised to 0.01. With the setting off the
        // full 0.2 remains.
        EXPECT_FLOAT_EQ(brush.GetEffectiveSize(), follows ? 0.01f : 0.2f);
    }
    // A paint brush's size never follows the pen.
    KVX_TouchupBrush paint;
    paint.PenPressure = 0.0f;
    // The setting is on and the pressure is 0, the case that would shrink a geometry brush to its
    // smallest size.
    app.TabletPressureVariesPseudoSize = 1;
    EXPECT_EQ(paint.GetEffectiveSize(), paint.GetSize());
    GeometryBrushValues = {0.1f, 1.0f, 1.0f, 0.1f};
}

TEST_F(ToolTest, StrokesHoldTheFourCamerasOnlyForToolsThatAskAndCullingToolsWaitForTheCuller)
{
    for (const bool holds : {true, false}) {
        DirectedTool tool;
        tool.Culls = true;
        if (!holds) tool.BehaviourFlags &= ~KVX_Tool::HoldsCamerasDuringStroke;
        // A count left over from before, so that the reset at the start of the stroke can be seen.
        tool.StrokeCounters[0] = 7;
        tool.BeginStroke();
        EXPECT_EQ(tool.StrokeActive, 1);
        EXPECT_EQ(tool.StrokeCounters[0], 0);
        // Culling is finished by the time BeginStroke returns, so the stroke's first step can
        // already rely on it.
        EXPECT_TRUE(Managers().CullingManager->IsCullingUpToDate());
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Views().GetViewport(i)->Hold, holds ? 1 : 0) << i;
        // Must follow every BeginStroke; for a tool that holds the cameras, the four viewports
        // stay held until this call.
        tool.EndStroke();
        EXPECT_EQ(tool.StrokeActive, 0);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Views().GetViewport(i)->Hold, 0) << i;
    }
}

TEST_F(ToolTest, AToolAcceptsTheReservedViewportOrTheCurrentOneUnderThePointer)
{
    KVX_Tool tool;
    KVX_Viewport& aux = *Views().GetViewport(1);
    // -1 means no viewport is reserved. The choice then falls to the viewport under the pointer,
    // whose index is in ToolViewportIndex2.
    Views().ToolViewportIndex = -1;
    Views().ToolViewportIndex2 = 0;
    EXPECT_TRUE(tool.AcceptsViewport(&Main()));
    EXPECT_FALSE(tool.AcceptsViewport(&aux));
    Views().ToolViewportIndex2 = 1; // the pointer is over another viewport
    EXPECT_FALSE(tool.AcceptsViewport(&Main()));
    // A reservation decides alone: viewport 1 is accepted and the main one refused.
    Views().ToolViewportIndex = 1;
    EXPECT_TRUE(tool.AcceptsViewport(&aux));
    EXPECT_FALSE(tool.AcceptsViewport(&Main()));
    Views().ToolViewportIndex = -1;
    Views().ToolViewportIndex2 = 0;

    // A tool drawing its own cursor needs a widget under the pointer.
    TWEMImageMap cursor;
    // Having a cursor image adds the pointer test to the viewport rules. The indices were restored
    // above, so the refusal that follows can only come from the pointer test.
    tool.CursorImage = &cursor;
    SetPointerOverWidgetTest([] { return false; });
    EXPECT_FALSE(tool.AcceptsViewport(&Main()));
    // Null takes the replacement test away again, which also keeps it from affecting later tests.
    SetPointerOverWidgetTest(nullptr);
    EXPECT_TRUE(tool.AcceptsViewport(&Main()));
}

TEST_F(ToolTest, TheAlternateCursorFollowsTheLiveAltKeyExceptWhileAButtonIsHeld)
{
    KVX_Tool tool;
    TWEMImageMap plus, minus;
    tool.CursorImage = &plus;
    EXPECT_FALSE(tool.UsesAlternateCursor());
    tool.AlternateCursorImage = &minus;
    platform::ScriptedKeyStates& keys = Driver->Keys;
    keys.Press(platform::Key::Alt);
    // The event's Alt state is set opposite to the live key, so the result shows which of the two
    // was read.
    WEMSystem().SetAltDown(0);
    EXPECT_TRUE(tool.UsesAlternateCursor()); // live key
    tool.ButtonState.State = 0;
    EXPECT_FALSE(tool.UsesAlternateCursor()); // the event's state while held
    // The live key has been down throughout; while State is 0, changing the event's state alone
    // turns the answer.
    WEMSystem().SetAltDown(1);
    EXPECT_TRUE(tool.UsesAlternateCursor());
    keys.ReleaseAll();
}

TEST_F(ToolTest, StatusTextGoesToTheDetailsListCutToItsLimit)
{
    KVX_Tool tool;
    // The percent signs belong to an argument and must come out unchanged. Formatting the finished
    // text a second time would read them as conversions.
    const std::string name = "%s%n 100%";
    tool.ShowStatus("Tool %s", name.c_str());
    tool.ShowStatus("%s", std::string(1500, 'x').c_str());
    ASSERT_EQ(Lines().size(), 2u);
    EXPECT_EQ(Lines()[0], "- Tool %s%n 100%");
    // The limit applies to the message itself; the leading "- " adds two characters on top.
    EXPECT_EQ(Lines()[1].size(), 2 + KVX_Tool::MaxStatusLength);
}

TEST_F(ToolTest, PaintingIsEnabledByTheCurrentToolsFlag)
{
    KVX_Tool current, other;
    // The asked tool lacks the flag but still answers true, because the flag of the current tool
    // decides.
    other.BehaviourFlags &= ~KVX_Tool::PaintingAllowed;
    UseTool(current);
    EXPECT_TRUE(other.IsPaintingEnabled());
    current.BehaviourFlags &= ~KVX_Tool::PaintingAllowed;
    EXPECT_FALSE(other.IsPaintingEnabled());
    // With no current tool the answer is false, so the query may be made at any time.
    Tools().CurrentTool = nullptr;
    EXPECT_FALSE(current.IsPaintingEnabled());
}
