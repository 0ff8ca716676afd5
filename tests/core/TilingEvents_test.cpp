// The brush-tiling and viewport commands 7000-7039 through the pump: the wheel over a
// viewport panel, maximising, the preset views and their lock, the real-time tile drawing,
// and the numbers hotkeys may send that name no layout or display mode.
#include "core/CommandHandlers.h"

#include "CommandTestScene.h"
#include "brushes/KVX_BrushTileManager.h"
#include "foundation/TWEMMatrix4.h"
#include "scene/KVX_NavigationManager.h"
#include "tools/KVX_Navigator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tiling_commands_test {

// Gives the main viewport a known view, with identity rotation and zoom 1, so the tests can
// compare zoom factors and matrices directly.
class TilingCommandTest : public CommandTestScene {
protected:
    TilingCommandTest()
    {
        // The main viewport looks at the two quads from the front, its panel 800 x 600.
        Main().SetViewportRect(0, 0, 800, 600);
        // The panel gets the same size as the viewport's rectangle, so that the wheel position
        // used below, 400 by 300, is the centre of both.
        Window.FindPanel(Panels[0])->Width = 800;
        Window.FindPanel(Panels[0])->Height = 600;
        Main().RotationMatrix.SetIdentity();
        Main().RotationTransposed.SetIdentity();
        Main().SceneScale = 8.0f;
        Main().Zoom = 1.0f;
        // The bounds are computed before the view is fitted to the scene. The events and lines
        // this causes are dropped at the end, so a test sees only its own.
        Engine.Managers->ObjectManager->ComputeBounds();
        RefitViewToScene(&Main());
        Views().SetCurrentViewportIndex(0);
        ClearEventQueues();
        TakeLines();
    }
    KVX_Viewport& Main() { return Viewport(0); }
    // The event names the panel under the pointer, not the viewport. A negative direction zooms
    // in, a positive one zooms out.
    void Wheel(int32_t direction)
    {
        Post(7017, [&](WEMEvent& e) {
            e.TargetObjectID = Panels[0];
            e.IntParameters[0] = direction;
            e.SetX(400);
            e.SetY(300);
        });
    }
};

TEST_F(TilingCommandTest, TheWheelStepsTheFirstBrushValueModeElseZoomsBySensitivity)
{
    Use(Brush);
    // Both stepping modes are on, so the order of precedence decides: strength goes from 0.3 to
    // 0.55 and size stays.
    App().MouseWheelVaryStrength = App().MouseWheelVarySize = 1;
    App().MouseWheelSensitivity = 0.0f;
    *Brush.GetStrengthPtr() = 0.3f;
    *Brush.GetSizePtr() = 0.5f;
    Wheel(1);
    // The wheel command does not change the value itself but posts another event, so a second pump
    // is needed before the values are read.
    Pump(); // the step the wheel posted
    EXPECT_FLOAT_EQ(*Brush.GetStrengthPtr(), 0.55f) << "Strength steps by the wheel's 0.25";
    EXPECT_FLOAT_EQ(*Brush.GetSizePtr(), 0.5f) << "Size waits its turn";

    // Direction 0 does nothing in any mode.
    for (unsigned char zoom : {0, 1}) {
        App().ResetMouseWheelOptions();
        App().MouseWheelNavZoom = zoom;
        App().MouseWheelVarySize = zoom ? 0 : 1;
        Wheel(0);
        EXPECT_TRUE(TakeQueuedEventIDs().empty());
        EXPECT_FLOAT_EQ(Main().GetZoom(), 1.0f);
    }

    // Sensitivity 0 doubles or halves the zoom per event, sensitivity 1 changes it by 5 percent.
    // Only the sign of the direction counts: 3 gives 1 / 1.05, about 0.952, and not the third
    // power, about 0.864.
    const struct {
        float Sensitivity;
        int32_t Direction;
        float Factor;
    } zooms[] = {{0.0f, -1, 2.0f}, {0.0f, 1, 0.5f}, {1.0f, -1, 1.05f}, {1.0f, 3, 1.0f / 1.05f}};
    App().ResetMouseWheelOptions();
    App().MouseWheelNavZoom = 1;
    for (const auto& c : zooms) {
        App().MouseWheelSensitivity = c.Sensitivity;
        // Starting from 1, the resulting zoom is the factor itself.
        Main().Zoom = 1.0f;
        TakeLines();
        Wheel(c.Direction);
        EXPECT_NEAR(Main().GetZoom(), c.Factor, 1e-5) << c.Sensitivity << " " << c.Direction;
        EXPECT_EQ(TakeLines(), std::vector<std::string>{"> Zooming via the mouse wheel"});
    }
    // Without a panel under it the wheel is not handled.
    WEMEvent lost(Main().GetID(), 7017);
    lost.IntParameters[0] = 1;
    // Done last, since the wheel events above need the panels.
    Window.Panels.clear();
    EXPECT_FALSE(Send(lost));
}

// 7036 takes a panel as target and toggles it, or toggles the current one when no target is given.
// Target 1 is no panel: it applies the stored state without toggling.
TEST_F(TilingCommandTest, MaximiseTogglesTheCurrentPanelAndIsAppliedAgainAfterALayoutChange)
{
    // Another viewport is current at first, which shows that the event's target decides and not
    // the current index.
    Views().SetCurrentViewportIndex(2);
    Post(7036, [&](WEMEvent& e) { e.TargetObjectID = Panels[1]; });
    EXPECT_EQ(Views().GetCurrentViewportIndex(), 1) << "the panel's viewport becomes current";
    EXPECT_EQ(Window.MaximizedPanel, Panels[1]);
    EXPECT_EQ(Viewport(1).Maximized, 1);
    EXPECT_EQ(Window.BroughtToFront, std::vector<uint32_t>{Panels[1]});
    EXPECT_EQ(Window.Relayouts, 1);
    EXPECT_EQ(TakeQueuedEventIDs(), (std::vector<int32_t>{15007, 7033, 7018})) << "current viewport, then layout";

    // A layout change forgets the maximised panel; target 1 applies the stored state again.
    ASSERT_TRUE(Views().ChangeViewportSetup(2));
    EXPECT_EQ(Window.MaximizedPanel, 0u);
    ClearEventQueues();
    Post(7036, [](WEMEvent& e) { e.TargetObjectID = 1; });
    EXPECT_EQ(Window.MaximizedPanel, Panels[1]);
    EXPECT_EQ(Viewport(1).Maximized, 1);

    // The second toggle restores the four panels.
    Post(7036);
    EXPECT_EQ(Window.MaximizedPanel, 0u);
    EXPECT_EQ(Window.SentToBack, std::vector<uint32_t>{Panels[1]});
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i) EXPECT_EQ(Viewport(i).Maximized, 0) << i;
    // With nothing maximised, applying the stored state again must not maximise a panel.
    Post(7036, [](WEMEvent& e) { e.TargetObjectID = 1; });
    EXPECT_EQ(Window.MaximizedPanel, 0u);
}

TEST_F(TilingCommandTest, APresetViewIsRefusedOnALockedViewportWhichFlashes)
{
    Viewport(3).LockView();
    // A copy, compared with tolerance 0 below: a refused preset must leave the matrix exactly as
    // it was.
    const TWEMMatrix4 before = Viewport(3).RotationMatrix;
    Post(7008, [&](WEMEvent& e) { e.TargetObjectID = Viewport(3).GetID(); });
    EXPECT_TRUE(Viewport(3).RotationMatrix.Equals(before, 0.0f));
    EXPECT_EQ(TakeLines(),
              std::vector<std::string>{"! The viewport \"" + std::string(Viewport(3).GetName()) + "\" is locked."});
    // The refusal only posts the flash, so it takes another pump to reach the window.
    Pump(); // 7016: the locked viewport's panel flashes its frames
    EXPECT_EQ(Window.FrameFlashes, std::vector<uint32_t>{Panels[3]});

    // Unlocked, the view turns and is recorded for navigation undo.
    Post(7006, [&](WEMEvent& e) { e.TargetObjectID = Viewport(3).GetID(); });
    EXPECT_FALSE(Viewport(3).ViewLocked);
    Post(7012, [&](WEMEvent& e) { e.TargetObjectID = Viewport(3).GetID(); });
    TWEMMatrix4 top;
    App().GetTopViewMatrix(top.m);
    EXPECT_TRUE(Viewport(3).RotationMatrix.Equals(top, 1e-6f));
    EXPECT_EQ(TakeLines().front(), "> Setting the viewport to \"Top\"");
    EXPECT_TRUE(M().NavigationManager->CanUndoNavigation());

    // A button held on a widget keeps the lock as it is.
    Window.PressedWidget = Panels[3];
    // Sent directly to see that it is refused. A toggle would have locked the view again.
    WEMEvent lock(Viewport(3).GetID(), 7006);
    EXPECT_FALSE(Send(lock));
    EXPECT_FALSE(Viewport(3).ViewLocked);
}

TEST_F(TilingCommandTest, RealTimeTileDrawingHappensOnlyInTheBrushTileView)
{
    KVX_BrushTileManager& tiles = *M().BrushTileManager;
    // Marked as prepared so that the reset by 7002 can be seen. The 7001 before it is ignored,
    // because the tile view is not showing yet.
    tiles.TilePrepared = 1;
    Post(7001);
    EXPECT_EQ(Views().RealTimeDrawing, 0);
    Main().ClearRedrawRequest();
    Post(7002);
    EXPECT_EQ(tiles.TilePrepared, 0) << "outside the tile view the tile is prepared again";
    EXPECT_EQ(Main().PendingRedraw, 0) << "and nothing is redrawn";

    Views().SpecialViewMode = 2;
    Post(7001);
    EXPECT_EQ(Views().RealTimeDrawing, 1);
    // Cleared after 7001, so that the pending redraw checked next comes from 7002 alone.
    Main().ClearRedrawRequest();
    Post(7002);
    EXPECT_EQ(Main().PendingRedraw, 2);
    Post(7003);
    EXPECT_EQ(Views().RealTimeDrawing, 0);
}

TEST_F(TilingCommandTest, LayoutAndDisplayModeNumbersThatNameNothingAreRefused)
{
    const struct {
        int32_t Number;
        int32_t Value;
        bool Handled;
        const char* Status; // null: none
    } cases[] = {
        {7035, 9, false, "> There is no viewport layout 9"},
        {7035, -1, false, "> There is no viewport layout -1"},
        {7035, 3, true, nullptr},
        {7038, 7, false, "> There is no display mode 7"},
        {7038, 2, true, nullptr},
        {7039, 0, false, "> There is no display mode 0"},
        {7039, 1, true, nullptr},
    };
    for (const auto& c : cases) {
        WEMEvent event(Panels[0], c.Number);
        event.SetIntParameter(c.Value);
        // The value is put into the event both ways, through the setter and directly, so a row
        // does not depend on which one its command reads.
        event.IntParameters[0] = c.Value;
        TakeLines();
        EXPECT_EQ(Send(event), c.Handled) << c.Number << " " << c.Value;
        const std::vector<std::string> lines = TakeLines();
        // Rows without a status text check only whether the number was accepted, not which lines
        // it wrote.
        if (c.Status) EXPECT_EQ(lines, std::vector<std::string>{c.Status}) << c.Number;
    }
    // Both values come from accepted rows: layout 3 from 7035 and display mode 1 from the last
    // row, 7039.
    EXPECT_EQ(Views().GetViewportConfiguration(), 3u);
    EXPECT_EQ(Main().DisplayMode, 1);
}

} // namespace tiling_commands_test
