/*
 * The pan, rotate and zoom view tools, the wheel zoom and the navigation menu are run against a
 * flat grid, and the camera's look-at, rotation and zoom are compared with values worked out by
 * hand. Input goes through the driver to the tool chosen with UseTool, and the tool changes the
 * main viewport. World points are noted before a gesture and projected again after it, which shows
 * whether the picture followed the pointer. Drags are measured from the press, so going back to
 * the press point gives the starting view again. Several tests set the zoom or look-at directly
 * first, to have round numbers.
 */
#include "tools/KVX_ViewNavigators.h"

#include "NavigatorScene.h"
#include "core/CommandHandlers.h"
#include "core/KVX_Application.h"
#include "foundation/TWEMStopwatch.h"
#include "foundation/WEMEvent.h"
#include "scene/KVX_NavigationManager.h"
#include "tests/support/ScriptedWindowHost.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_ToolDrawList.h"

#include <cmath>
#include <vector>

class ViewNavigatorTest : public NavigatorScene {
protected:
    ViewNavigatorTest()
    {
        Engine.App->LastInputStopwatch.Start();
        // Auto-centring would shift the look-at while a button is held and disturb the exact
        // comparisons, so only the test about it turns it on.
        Engine.App->AutoCenter = 0;
    }

    KVX_MoveView& Pan() { return *static_cast<KVX_MoveView*>(Tools().MoveView); }
    KVX_RotateView& Rotate() { return *static_cast<KVX_RotateView*>(Tools().RotateView); }
    KVX_ZoomView& Zoom() { return *static_cast<KVX_ZoomView*>(Tools().ZoomView); }
    KVX_NavigationManager& Navigation() { return *Managers().NavigationManager; }

    // A press at a, drags in steps to b, the release at b.
    void Stroke(float ax, float ay, float bx, float by, int steps = 4)
    {
        // Each drag point is interpolated between a and b, and the last one, i equal to steps,
        // lands on b. The clock does not move, so a stroke takes no scene time.
        Driver->Press(0, ax, ay);
        for (int i = 1; i <= steps; ++i)
            Driver->Drag(ax + (bx - ax) * float(i) / float(steps), ay + (by - ay) * float(i) / float(steps));
        Driver->Release(0, bx, by);
    }
};

TEST_F(ViewNavigatorTest, TheManagerListsTheRealNavigatorsWithTheirNamesAndOptions)
{
    EXPECT_STREQ(Pan().GetName(), "Pan View");
    EXPECT_STREQ(Zoom().GetName(), "Zoom View");
    EXPECT_STREQ(Rotate().GetName(), "Rotate View");
    EXPECT_EQ((*Tools().NavigateTransformTools)[0], &Pan());
    EXPECT_EQ((*Tools().NavigateTransformTools)[1], &Zoom());
    EXPECT_EQ(Zoom().CursorHotspot.x, 8);
    // "Auto-Center" is offered by the rotate tool, by the zoom tool only with continuous
    // zoom, and never by the pan tool.
    const auto autoCenter = [](KVX_Tool& tool) {
        // The options are rebuilt because a tool's current settings decide what it offers. A
        // missing option and a disabled one both count as not offered.
        tool.ClearParameters();
        tool.RebuildParameters();
        KVX_Parameter* option = tool.FindParameterByNameNoCase("Auto-Center");
        return option && option->IsEnabled();
    };
    EXPECT_FALSE(autoCenter(Pan()));
    EXPECT_TRUE(autoCenter(Rotate()));
    EXPECT_FALSE(autoCenter(Zoom()));
    Zoom().ContinuousZoom = 1;
    EXPECT_TRUE(autoCenter(Zoom()));
    // Changing this setting changes whether Auto-Center is offered, so the panel has to be rebuilt
    // after it. The parameter is found by the address of the field it edits.
    EXPECT_TRUE(Zoom().FindParameterByValuePtr(&Zoom().ContinuousZoom)->RebuildPanelAfterChange);
    Zoom().ContinuousZoom = 0;
}

TEST_F(ViewNavigatorTest, ALockedViewportRefusesAndEachPressIsOneNavigationStep)
{
    UseTool(Pan());
    Main().LockView();
    const float before[3] = {Main().LookAt[0], Main().LookAt[1], Main().LookAt[2]};
    // A refused stroke must leave neither a navigation step nor a moved look-at.
    Stroke(0.0f, 0.0f, 0.5f, 0.0f);
    EXPECT_EQ(Navigation().UndoStack.size(), 0u);
    EXPECT_FLOAT_EQ(Main().LookAt[0], before[0]);
    // The panel keeps the press from the tool; the tool refuses it by itself as well, with
    // the lock event and the warning naming the viewport.
    TakeQueuedEventIDs();
    Lines().clear();
    EXPECT_FALSE(Pan().OnMouse(Mesh(), &Main(), 0, 0, 0.0f, 0.0f));
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{7016});
    ASSERT_FALSE(Lines().empty());
    EXPECT_EQ(Lines().back(), std::string("! The viewport \"") + Main().GetName() + "\" is locked.");
    EXPECT_EQ(Navigation().UndoStack.size(), 0u);
    Main().UnlockView();

    // A held camera is let go; one long drag is one step, and undoing it puts the view back.
    Main().HoldCamera();
    // Twelve drags between one press and one release still make a single step, because steps are
    // counted by press.
    Stroke(0.0f, 0.0f, 0.5f, 0.25f, 12);
    EXPECT_FALSE(Main().IsCameraHeld());
    EXPECT_EQ(Navigation().UndoStack.size(), 1u);
    EXPECT_NE(Main().LookAt[0], before[0]);
    Navigation().UndoNavigation();
    EXPECT_NEAR(Main().LookAt[0], before[0], 1e-6f);
    EXPECT_NEAR(Main().LookAt[1], before[1], 1e-6f);
}

TEST_F(ViewNavigatorTest, PanFollowsThePointerExactlyAndHonoursTheDirectionsAndFineDrags)
{
    UseTool(Pan());
    float grabbed[3];
    // The world point under the press is noted first; after the drags the same point has to show
    // under the pointer.
    WorldAt(-0.3f, 0.2f, grabbed);
    Driver->Press(0, -0.3f, 0.2f);
    Driver->Drag(0.1f, 0.4f);
    EXPECT_EQ(Views().ViewChanging, 1); // live redraw while dragging
    // The second drag goes to an unrelated place, so an error carried over from the first would
    // show in the comparison.
    Driver->Drag(0.45f, -0.1f);
    float shown[3];
    ViewportOf(grabbed, shown);
    EXPECT_NEAR(shown[0], 0.45f, 1e-5f);
    EXPECT_NEAR(shown[1], -0.1f, 1e-5f);
    Driver->Release(0, 0.45f, -0.1f);
    // The queue holds the events of the whole gesture, so only the last one is compared.
    EXPECT_EQ(TakeQueuedEventIDs().back(), 7019);

    // Horizontal off: a drag right by half the width moves nothing; Alt: a tenth.
    const float x0 = Main().LookAt[0];
    Pan().Horizontal = 0;
    Stroke(0.0f, 0.0f, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(Main().LookAt[0], x0);
    Pan().Horizontal = 1;
    Driver->Keys.Press(platform::Key::Alt);
    Stroke(0.0f, 0.0f, 1.0f, 0.0f);
    Driver->Keys.Release(platform::Key::Alt);
    // The stroke of 1.0 counts as 0.1 with Alt, which is 0.1 times the effective zoom in world
    // units. The look-at moves against the pointer so that the scene moves with it.
    EXPECT_NEAR(Main().LookAt[0], x0 - 0.1f * Main().GetEffectiveZoom(), 1e-5f);
}

TEST_F(ViewNavigatorTest, RotationIsRelativeToThePressAndTiltTurnsOnlyAboutTheViewDirection)
{
    UseTool(Rotate());
    const TWEMMatrix4 start = Main().RotationMatrix;
    Driver->Press(0, 0.0f, 0.0f);
    Driver->Drag(0.3f, 0.2f);
    EXPECT_FALSE(Main().RotationMatrix.Equals(start, 1e-3f));
    // Rotating also sets the look-at shift, which is why the tilt part below checks that it leaves
    // the shift alone.
    EXPECT_NE(Main().LookAtShiftX, 0.0f);
    Driver->Drag(0.0f, 0.0f);
    EXPECT_TRUE(Main().RotationMatrix.Equals(start, 1e-6f));
    Driver->Release(0, 0.0f, 0.0f);

    Rotate().Depth = 1;
    // The shift is recorded after the first stroke has ended, as the value that tilting has to
    // keep.
    const float shift[2] = {Main().LookAtShiftX, Main().LookAtShiftY};
    Stroke(0.0f, 0.0f, 0.4f, 0.3f);
    const float* m = Main().RotationMatrix.m;
    // The world direction seen along the view axis stays: column 2 of the rotation.
    EXPECT_NEAR(m[2], 0.0f, 1e-6f);
    // The scene starts with the identity rotation, whose third column is (0, 0, 1). A turn about
    // the view direction changes only the first two columns.
    EXPECT_NEAR(m[6], 0.0f, 1e-6f);
    EXPECT_NEAR(m[10], 1.0f, 1e-6f);
    // An element off the diagonal has to differ from zero, otherwise a tilt that did nothing would
    // pass.
    EXPECT_GT(std::fabs(m[1]), 0.01f);
    EXPECT_FLOAT_EQ(Main().LookAtShiftX, shift[0]);
    EXPECT_FLOAT_EQ(Main().LookAtShiftY, shift[1]);
    Rotate().Depth = 0;
}

TEST_F(ViewNavigatorTest, AutoCenterGlidesThePickedPointToTheCentreOnlyWhereOffered)
{
    Engine.App->AutoCenter = 1;
    UseTool(Rotate());
    float picked[3];
    WorldAt(0.25f, 0.25f, picked);
    Driver->Press(0, 0.25f, 0.25f);
    // The target is picked by the press itself, before any drag.
    ASSERT_TRUE(NavigationGlide().AutoCenterTargetValid);
    // The pointer stands still, so whatever the look-at does comes from the glide. The repeated
    // drags give it enough passes to come within the tolerance.
    for (int i = 0; i < 40; ++i) Driver->Drag(0.25f, 0.25f);
    EXPECT_NEAR(Main().LookAt[0], picked[0], 1e-4f);
    EXPECT_NEAR(Main().LookAt[1], picked[1], 1e-4f);
    Driver->Release(0, 0.25f, 0.25f);
    EXPECT_FALSE(NavigationGlide().AutoCenterTargetValid);

    // The pan tool never glides; a miss picks nothing.
    UseTool(Pan());
    const float x0 = Main().LookAt[0];
    Driver->Press(0, 0.25f, 0.25f);
    EXPECT_FALSE(NavigationGlide().AutoCenterTargetValid);
    Driver->Release(0, 0.25f, 0.25f);
    EXPECT_FLOAT_EQ(Main().LookAt[0], x0);
    UseTool(Rotate());
    // This point near the corner lies outside the grid, so the pick finds no surface to centre on.
    Driver->Press(0, 0.99f, 0.99f);
    EXPECT_FALSE(NavigationGlide().AutoCenterTargetValid);
    Driver->Release(0, 0.99f, 0.99f);
}

TEST_F(ViewNavigatorTest, AClickZoomsAboutThePointAndABoxNeedsNinePixelsAndAThirdOfASecond)
{
    UseTool(Zoom());
    EXPECT_EQ(Views().ViewChanging, 0);
    float clicked[3];
    // The world point has to be read before the click, which changes both the zoom and the
    // look-at.
    WorldAt(0.5f, -0.25f, clicked);
    const float zoom = Main().GetZoom();
    Driver->Press(0, 0.5f, -0.25f);
    Driver->Release(0, 0.5f, -0.25f);
    // A smaller zoom value shows less of the scene: a plain click halves it, and the Alt click
    // below doubles it back to the start.
    EXPECT_FLOAT_EQ(Main().GetZoom(), zoom * 0.5f);
    EXPECT_NEAR(Main().LookAt[0], clicked[0], 1e-5f);
    EXPECT_NEAR(Main().LookAt[1], clicked[1], 1e-5f);
    EXPECT_EQ(Views().ViewChanging, 0); // no live redraw without continuous zoom
    Driver->Keys.Press(platform::Key::Alt);
    Driver->Press(0, 0.0f, 0.0f);
    Driver->Release(0, 0.0f, 0.0f);
    Driver->Keys.Release(platform::Key::Alt);
    EXPECT_FLOAT_EQ(Main().GetZoom(), zoom);
    // Never beyond twice the scene size over the aspect.
    for (int i = 0; i < 4; ++i) {
        // Without a limit four doublings would multiply the zoom by 16, which is more than enough
        // to reach the cap.
        Driver->Keys.Press(platform::Key::Alt);
        Driver->Press(0, 0.0f, 0.0f);
        Driver->Release(0, 0.0f, 0.0f);
        Driver->Keys.Release(platform::Key::Alt);
    }
    EXPECT_FLOAT_EQ(Main().GetZoom(), KVX_ZoomView::ZoomLimit(Main()));

    struct Case {
        float Ax, Ay, Bx, By;
        double Seconds;
        bool Box;
    };
    const float pixel = 2.0f / 800.0f;
    const Case cases[] = {
        {0.0f, 0.0f, 9 * pixel, 9 * pixel, 0.31, true},
        {0.0f, 0.0f, 8 * pixel, 40 * pixel, 0.5, false}, // too narrow
        {0.0f, 0.0f, 0.5f, 0.5f, 0.29, false},           // too quick
    };
    // The cases lie on both sides of each limit: 9 against 8 pixels in width, and 0.31 against
    // 0.29 seconds. A drag that fails either one is taken as a click, so the zoom goes from 2 to 2
    // * 0.5 = 1.
    for (const Case& c : cases) {
        Main().Zoom = 2.0f;
        Driver->Press(0, c.Ax, c.Ay);
        SceneNow += c.Seconds;
        // The question is put while the button is down, since the answer depends on the press
        // point and the time of the press.
        EXPECT_EQ(Zoom().IsBoxDrag(Main(), c.Bx, c.By), c.Box) << c.Bx;
        Driver->Release(0, c.Bx, c.By);
        if (!c.Box) {
            EXPECT_FLOAT_EQ(Main().GetZoom(), 1.0f) << c.Bx;
        }
    }

    // A box reaching outside the viewport is clamped before its centre and size are taken.
    Main().Zoom = 2.0f;
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    Main().ForceLookAt(origin);
    float centre[3];
    WorldAt(0.5f, 0.5f, centre);
    Driver->Press(0, 0.0f, 0.0f);
    SceneNow += 1.0;
    // Clamping turns 1.5 into 1, so the box runs from 0 to 1 with its centre at 0.5 and covers
    // half the viewport: 2 * 0.5 = 1. Unclamped, the centre would be at 0.75 and the zoom 1.5.
    Driver->Release(0, 1.5f, 1.0f);
    EXPECT_FLOAT_EQ(Main().GetZoom(), 2.0f * 0.5f);
    EXPECT_NEAR(Main().LookAt[0], centre[0], 1e-5f);
    EXPECT_NEAR(Main().LookAt[1], centre[1], 1e-5f);
}

TEST_F(ViewNavigatorTest, ContinuousZoomFollowsTheDragWithinAFactorOfTen)
{
    UseTool(Zoom());
    Zoom().ContinuousZoom = 1;
    Main().Zoom = 1.0f;
    Driver->Press(0, 0.0f, -1.0f);
    Driver->Drag(0.0f, 1.0f);
    // The zoom is the starting value times exp of minus the vertical distance: from -1 to 1 is 2,
    // giving about 0.135.
    EXPECT_NEAR(Main().GetZoom(), std::exp(-2.0f), 1e-6f);
    EXPECT_EQ(Views().ViewChanging, 1);
    Driver->Drag(0.0f, -4.0f);
    EXPECT_FALSE(Zoom().UsesAlternateCursor()); // no alternate image is registered
    // The pointer is 3 below the press, and exp(3) is about 20, so the factor stops at 10. The
    // scene's own zoom limit applies as well, so the lower of the two is expected.
    EXPECT_FLOAT_EQ(Main().GetZoom(), std::min(10.0f, KVX_ZoomView::ZoomLimit(Main())));
    Driver->Drag(0.0f, 9.0f);
    // Ten units upward would give exp(-10), and the factor stops at a tenth. That it is a tenth of
    // 1 and not of the previous drag's zoom shows that the press value is the base.
    EXPECT_FLOAT_EQ(Main().GetZoom(), 0.1f);
    Driver->Release(0, 0.0f, 9.0f);
    EXPECT_FLOAT_EQ(Main().GetZoom(), 0.1f); // the release adds no click zoom

    // A fine drag needs ten times the distance.
    Main().Zoom = 1.0f;
    Driver->Keys.Press(platform::Key::Alt);
    Driver->Press(0, 0.0f, -1.0f);
    Driver->Drag(0.0f, 1.0f);
    EXPECT_NEAR(Main().GetZoom(), std::exp(-0.2f), 1e-6f);
    Driver->Release(0, 0.0f, 1.0f);
    Driver->Keys.Release(platform::Key::Alt);
    Zoom().ContinuousZoom = 0;
}

TEST_F(ViewNavigatorTest, ASceneWithoutSizeNeverGetsAZoomOfZero)
{
    UseTool(Zoom());
    // With no size or scale the upper limit works out as zero, and capping to it would destroy the
    // zoom. The click, the continuous drag and the wheel each have to leave 3 as it was.
    Managers().ObjectManager->SceneSize = 0.0f;
    Main().SceneScale = 0.0f;
    Main().Zoom = 3.0f;
    Driver->Press(0, 0.2f, 0.2f);
    Driver->Release(0, 0.2f, 0.2f);
    EXPECT_FLOAT_EQ(Main().Zoom, 3.0f);
    Zoom().ContinuousZoom = 1;
    Driver->Press(0, 0.0f, 0.0f);
    Driver->Drag(0.0f, 0.5f);
    Driver->Release(0, 0.0f, 0.5f);
    EXPECT_FLOAT_EQ(Main().Zoom, 3.0f);
    Zoom().ContinuousZoom = 0;
    const float lookAt[3] = {Main().LookAt[0], Main().LookAt[1], Main().LookAt[2]};
    ZoomViewportAtPoint(&Main(), 0.5f, 0.3f, 0.3f);
    EXPECT_FLOAT_EQ(Main().Zoom, 3.0f);
    // A wheel step away from the centre normally shifts the look-at too, so a refused zoom has to
    // leave that alone as well.
    EXPECT_FLOAT_EQ(Main().LookAt[0], lookAt[0]);
}

TEST_F(ViewNavigatorTest, TheWheelKeepsThePointUnderThePointerAndTheCentreFixed)
{
    struct Case {
        float Factor, X, Y;
    };
    for (const Case& c : {Case{0.5f, 0.0f, 0.0f}, Case{0.8f, 0.6f, -0.3f}, Case{1.25f, -0.7f, 0.4f}}) {
        Main().Zoom = 3.0f;
        const float origin[3] = {0.0f, 0.0f, 0.0f};
        // Zoom and look-at are reset for each case, so no case depends on the one before it.
        Main().ForceLookAt(origin);
        float under[3];
        WorldAt(c.X, c.Y, under);
        // Older events are dropped, so the last one in the queue must come from this zoom.
        TakeQueuedEventIDs();
        ZoomViewportAtPoint(&Main(), c.Factor, c.X, c.Y);
        EXPECT_FLOAT_EQ(Main().GetZoom(), 3.0f * c.Factor);
        float shown[3];
        ViewportOf(under, shown);
        EXPECT_NEAR(shown[0], c.X, 1e-5f);
        EXPECT_NEAR(shown[1], c.Y, 1e-5f);
        EXPECT_EQ(TakeQueuedEventIDs().back(), 7018);
    }
    // Never beyond twice the scene scale.
    ZoomViewportAtPoint(&Main(), 100.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(Main().GetZoom(), 2.0f * Main().GetSceneScale());
}

TEST_F(ViewNavigatorTest, EveryMenuNumberAnswersTrue)
{
    Main().Zoom = 1.5f;
    WEMEvent copy(536257);
    EXPECT_TRUE(HandleNavigationMenuEvent(&copy));
    EXPECT_TRUE(Navigation().StoredViewsValid);
    // The zoom is changed between copy and paste; without that, pasting 1.5 back could not be told
    // from doing nothing.
    Main().Zoom = 2.5f;
    WEMEvent paste(536258);
    EXPECT_TRUE(HandleNavigationMenuEvent(&paste));
    EXPECT_FLOAT_EQ(Main().GetZoom(), 1.5f);
    // The list also holds 0 and the number just past the run, so the handler answers true for
    // those too.
    for (int32_t number : {536259, 536260, 536261, 536262, 0, 536263}) {
        WEMEvent event(number);
        EXPECT_TRUE(HandleNavigationMenuEvent(&event)) << number;
    }
}

TEST_F(ViewNavigatorTest, TheZoomBoxIsTwoStippledLoopsAndTheOthersDrawTheirDragIndicators)
{
    UseTool(Zoom());
    Driver->Press(0, -0.5f, -0.5f);
    KVX_ToolDrawList list(800, 600);
    ASSERT_TRUE(Driver->DrawOverlay(list, 0.25f, 0.5f));
    int loops = 0;
    std::vector<uint16_t> patterns;
    for (const KVX_DrawCommand& c : list.GetCommands()) {
        if (c.Op == KVX_DrawOp::Begin && c.Primitive == KVX_DrawPrimitive::LineLoop) ++loops;
        // Only commands that switch stippling on are collected, so the two entries belong to the
        // two loops in drawing order.
        if (c.Op == KVX_DrawOp::LineStipple && c.On) patterns.push_back(c.Pattern);
    }
    EXPECT_EQ(loops, 2);
    // The patterns are complements: each bit clear in 0xAAAA is set in 0x5555, so the second loop
    // fills the gaps of the first.
    EXPECT_EQ(patterns, (std::vector<uint16_t>{0xAAAA, 0x5555}));
    Driver->Release(0, 0.25f, 0.5f);
    // The list keeps its commands until it is cleared, so without this the box drawn earlier would
    // still be counted.
    list.Clear();
    Driver->DrawOverlay(list, 0.25f, 0.5f);
    EXPECT_TRUE(list.GetCommands().empty()); // no box once released, no cursor image

    UseTool(Pan());
    Driver->Press(0, 0.0f, 0.0f);
    list.Clear();
    Driver->DrawOverlay(list, 0.2f, 0.1f);
    EXPECT_FALSE(list.GetCommands().empty());
    Driver->Release(0, 0.2f, 0.1f);
}

TEST_F(ViewNavigatorTest, TheWheelCommandZoomsAboutThePointerOrStepsABrushValue)
{
    Engine.App->MouseWheelNavZoom = 1;
    Engine.App->MouseWheelSensitivity = 0.0f;
    Main().Zoom = 2.0f;
    // The wheel comes from the main viewport's panel, 800 x 600 pixels.
    ScriptedWindowHost window(1600, 1200);
    const uint32_t panel = window.AddViewportPanel(Main().GetID());
    // The panel is smaller than the window, so (400, 300) is the centre of the panel. The zoom is
    // then about the middle of the viewport.
    window.FindPanel(panel)->Width = 800;
    window.FindPanel(panel)->Height = 600;
    WEMEvent wheel(panel, 7017);
    // The sign gives the direction: 1 halves the zoom from 2 to 1, and -1 doubles it back to 2.
    wheel.IntParameters[0] = 1;
    wheel.SetX(400);
    wheel.SetY(300);
    EXPECT_TRUE(HandleTilingCommand(&wheel));
    EXPECT_FLOAT_EQ(Main().GetZoom(), 1.0f); // up: 1 / 2
    ASSERT_FALSE(Lines().empty());
    EXPECT_EQ(Lines().back(), "> Zooming via the mouse wheel");
    wheel.IntParameters[0] = -1;
    EXPECT_TRUE(HandleTilingCommand(&wheel));
    EXPECT_FLOAT_EQ(Main().GetZoom(), 2.0f);
    // With this set the same wheel event posts a brush command instead, and the zoom has to stay
    // at 2.
    Engine.App->MouseWheelVarySize = 1;
    TakeQueuedEventIDs();
    EXPECT_TRUE(HandleTilingCommand(&wheel));
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{2074});
    EXPECT_FLOAT_EQ(Main().GetZoom(), 2.0f);
    window.Panels.clear(); // no panel shows a viewport
    // The event names no panel and none is left to fall back on, so the command is reported as not
    // handled.
    WEMEvent elsewhere(0, 7017);
    EXPECT_FALSE(HandleTilingCommand(&elsewhere));
}
