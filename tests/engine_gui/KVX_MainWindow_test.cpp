// The engine main window without a display: its start-up state, the arrangement of the
// viewport panels, the guarded host callbacks and what reaches the current tool.
//
// Map of this file:
//   start-up and arrangement
//   the guard
//   what the tool receives
//   size, keys, drops
//   frames
#include "EngineWindowScene.h"

#include "engine_gui/dialogs/KVX_EngineDialog.h"
#include "foundation/ErrorReporting.h"
#include "foundation/FileServices.h"
#include "foundation/TWEMStopwatch.h"
#include "io/KVX_IOManager.h"
#include "tgui/TGui_Menu.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

using MainWindowTest = EngineWindowScene;

// The post hook of the drop test is a lambda without captures, so it reaches its list through this
// function instead of a local variable. The list outlives the test, which therefore clears it
// before use.
std::vector<int32_t>& PostedDropEvents()
{
    static std::vector<int32_t> ids;
    return ids;
}

// ==== start-up and arrangement ====

TEST_F(MainWindowTest, StartsWithFourNamedPanelsOnTheirViewportsInConfigurationFive)
{
    // Names count from 0, as the indices do: the last of the four panels must be called "Viewport
    // 3".
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Panel(i).GetViewport(), Views().GetViewport(i));
        EXPECT_EQ(std::string(Panel(i).GetName()), "Viewport " + std::to_string(i));
        EXPECT_TRUE(Panel(i).Visible);
        EXPECT_EQ(Views().GetViewport(i)->Shown, 1);
    }
    EXPECT_EQ(Views().GetViewportConfiguration(), 5u);
    EXPECT_EQ(Views().GetCurrentViewportIndex(), 0);
    EXPECT_EQ(Window().GetCurrentViewportPanel(), &Panel(0));
    EXPECT_EQ(Window().GetMaximizedPanel(), nullptr);
    EXPECT_EQ(Host.MainFrameTitle, "velvoraPrism");
    // The message window and the layer window start 130 pixels above the bottom.
    EXPECT_NE(Window().GetMessageList(), nullptr);
    // Y plus height is the window's lower edge, so this holds it to the bottom of the canvas
    // whatever its height.
    EXPECT_EQ(Window().GetMessageWindow()->Height + Window().GetMessageWindow()->Y, CanvasHeight);
}

// The start builds the window right after a scene reset, which locks the aux views: its
// preset views must not greet the user with a warning per locked view.
TEST_F(MainWindowTest, TheStartAfterASceneResetWarnsOfNoLockedView)
{
    // Static, so that the warning callback, a lambda without captures, can write to it. It keeps
    // its content between runs in one process, hence the clear.
    static std::vector<std::string> warnings;
    warnings.clear();
    Views().ResetViewports();
    Gui->CreateMainWindow();
    // Set only after the window is built: what counts here are the warnings raised while the
    // queued events run, and the calls above are not covered.
    WEMSystem().SetWarningCallback([](const char* text) { warnings.push_back(text); });
    KVX_ProcessEvents();
    // A second round runs what the handlers of the first may have left in the queue.
    KVX_ProcessEvents();
    WEMSystem().SetWarningCallback(nullptr);
    EXPECT_EQ(warnings, std::vector<std::string>{});
    // The silence must not come from unlocking the views: the aux viewports 1 to 3 still have to
    // be locked.
    for (int i = 1; i < 4; ++i) EXPECT_TRUE(Views().GetViewport(i)->IsViewLocked()) << i;
}

TEST_F(MainWindowTest, APressAnywhereReachesAPanelOrTheFiller)
{
    // The steps of 37 and 23 pixels sample the window instead of testing each pixel; the outermost
    // pixels are left out.
    for (int y = 1; y < CanvasHeight - 1; y += 37)
        for (int x = 1; x < CanvasWidth - 1; x += 23) {
            // The hit may lie deep inside a panel, so the loop below climbs to the direct child of
            // the window. If nothing was hit, or the window itself, the climb ends at null, the
            // cast gives null too, and the assertion reports "nothing".
            TGui_Node* hit = Window().HitTest(&Window(), x, y);
            while (hit && hit->Parent != &Window()) hit = hit->Parent;
            ASSERT_TRUE(dynamic_cast<KVX_ViewportPanel*>(hit) || hit == Window().GetViewportFiller())
                << x << ", " << y << " reaches " << (hit ? hit->GetName() : "nothing");
        }
}

// Position and size in pixels. W and H are extents, not the right and bottom edges.
struct Rect {
    int X, Y, W, H;
};
// One expected layout. The filler is the strip the panels leave free at the right: in
// configuration 1 two panels of 496 cover 992 of 1000 pixels, which leaves 8. Where the panels
// reach the full width, the filler starts at 1000 with width 0.
struct Arrangement {
    int Configuration;
    bool Shown[4];
    // Indexed by panel, not by place on the screen. Entries left out of a row are zero and are not
    // compared, because those panels are hidden.
    Rect Panels[4]; // of the shown panels
    Rect Filler;
};

// A 1000 x 600 window: u = 496, o = 1000, e / 2 = 300, c = 200, s = 200.
const Arrangement Arrangements[] = {
    {0, {true, false, false, false}, {{0, 0, 1000, 600}}, {1000, 0, 0, 600}},
    {1, {true, true, false, false}, {{496, 0, 496, 600}, {0, 0, 496, 600}}, {992, 0, 8, 600}},
    {2, {true, true, false, false}, {{0, 300, 1000, 300}, {0, 0, 1000, 300}}, {1000, 0, 0, 600}},
    {3, {true, true, true, false}, {{0, 300, 992, 300}, {0, 0, 496, 300}, {496, 0, 496, 300}}, {992, 0, 8, 600}},
    {4,
     {true, true, true, true},
     {{496, 300, 496, 300}, {0, 300, 496, 300}, {496, 0, 496, 300}, {0, 0, 496, 300}},
     {992, 0, 8, 600}},
    {5,
     {true, true, true, true},
     {{200, 0, 800, 600}, {0, 0, 200, 200}, {0, 200, 200, 200}, {0, 400, 200, 200}},
     {1000, 0, 0, 600}},
    // A number the layout does not know (a hotkey may store any) is laid out as 5.
    {17,
     {true, true, true, true},
     {{200, 0, 800, 600}, {0, 0, 200, 200}, {0, 200, 200, 200}, {0, 400, 200, 200}},
     {1000, 0, 0, 600}},
};

// The rows share one scene, so each starts from the arrangement the row before it left. Going from
// configuration 0 to 1, for example, must bring back the second panel that 0 had hidden.
TEST_F(MainWindowTest, ArrangesThePanelsByConfiguration)
{
    for (const Arrangement& a : Arrangements) {
        SCOPED_TRACE(a.Configuration);
        Views().ChangeViewportSetup(a.Configuration);
        Window().ArrangeViewportPanels();
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(Panel(i).Visible, a.Shown[i]) << "panel " << i;
            EXPECT_EQ(Views().GetViewport(i)->Shown, a.Shown[i] ? 1 : 0);
            // A hidden panel has no expected rectangle; only its visibility and its viewport's
            // Shown flag are checked.
            if (!a.Shown[i]) continue;
            const Rect r = a.Panels[i];
            EXPECT_EQ(Panel(i).X, r.X) << "panel " << i;
            EXPECT_EQ(Panel(i).Y, r.Y) << "panel " << i;
            EXPECT_EQ(Panel(i).Width, r.W) << "panel " << i;
            EXPECT_EQ(Panel(i).Height, r.H) << "panel " << i;
            // The viewport has to follow its panel. Only X and the width are compared with the
            // table here.
            const KVX_Viewport& v = *Panel(i).GetViewport();
            EXPECT_EQ(v.X, r.X);
            EXPECT_EQ(v.Width, r.W);
        }
        const TGui_Node& f = *Window().GetViewportFiller();
        EXPECT_EQ(f.X, a.Filler.X);
        EXPECT_EQ(f.Width, a.Filler.W);
        EXPECT_EQ(f.Height, a.Filler.H);
    }
}

TEST_F(MainWindowTest, AMaximisedPanelFillsTheAreaUntilANewLayoutForgetsIt)
{
    Window().SetMaximizedPanel(&Panel(2));
    // Configuration 4 alone would show four panels. Storing the number does not end the maximised
    // state, so the next arrangement still shows only panel 2, at the full 1000 x 600.
    Views().StoreViewportConfiguration(4);
    Window().ArrangeViewportPanels();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Panel(i).Visible, i == 2);
    EXPECT_EQ(Panel(2).Width, 1000);
    EXPECT_EQ(Panel(2).Height, 600);
    EXPECT_EQ(Views().GetViewport(2)->Shown, 1);
    // Shown follows the panels: the viewport of a panel hidden behind the maximised one is
    // switched off as well.
    EXPECT_EQ(Views().GetViewport(0)->Shown, 0);

    // The viewport commands' layout change tells the window host, which the shell's host
    // forwards to the window; here the window itself.
    Window().ForgetMaximizedPanel();
    // With the maximised panel forgotten, the stored configuration 4 takes effect and the four
    // panels come back.
    Window().ArrangeViewportPanels();
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(Panel(i).Visible);
}

TEST_F(MainWindowTest, APanelWhoseViewportIsGoneKeepsItsRectangle)
{
    KVX_ViewportPanel& panel = Panel(1);
    // The panel looks for a viewport with ID 0 and finds none, which stands in for a viewport that
    // was removed.
    panel.SetViewportID(0);
    // Read after the ID has changed, so that the comparison covers SetPanelRect alone.
    const int x = panel.X, w = panel.Width;
    panel.SetPanelRect(7, 7, 7, 7);
    EXPECT_EQ(panel.X, x);
    EXPECT_EQ(panel.Width, w);
}

// ==== the guard ====

TEST_F(MainWindowTest, InputWhileABoxIsOpenIsDroppedWithoutAnyEffect)
{
    RecordingTool tool;
    UseTool(tool);
    // Events left from the start would spoil the last check, which expects that the input below
    // queued nothing.
    ClearEventQueues();
    // No pointer position sent below is negative, so a stored one would show as a change from -5.
    WEMSystem().LastPointerX = WEMSystem().LastPointerY = -5;
    int x = 0, y = 0;
    At(0, 0.5f, 0.5f, x, y);
    {
        // The scope marks a box as open until the closing brace. The checks come after it, when
        // input is allowed again, so they see whatever the five kinds of input left behind.
        TWEMModalScope box(nullptr, nullptr);
        Click(x, y);
        Host.Callbacks.Motion(x + 3, y);
        Host.Callbacks.Keyboard('a', x, y);
        Host.Callbacks.Wheel(1, x, y);
        // The size differs from the canvas on purpose: a reshape that got through would change the
        // window's width, which is compared below.
        Host.Callbacks.Reshape(400, 300);
    }
    EXPECT_TRUE(tool.Calls.empty());
    EXPECT_EQ(WEMSystem().LastPointerX, -5) << "not even the position is stored";
    EXPECT_EQ(Window().Width, CanvasWidth);
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{});
}

// A tool that turns the press into a nested input, as a box's own loop would.
class NestingTool : public RecordingTool {
public:
    // Records the call first and then runs Nested at the first call only. Done is set before
    // Nested runs, so a nested press that did reach the tool could not start the nesting again
    // without end.
    bool OnMouse(KVX_Mesh* mesh, KVX_Viewport* v, int32_t button, int32_t state, float x, float y) override
    {
        RecordingTool::OnMouse(mesh, v, button, state, x, y);
        if (Nested && !Done) {
            Done = true;
            Nested();
        }
        return true;
    }
    // While this is empty the tool only records, and still answers true.
    std::function<void()> Nested;
    bool Done = false;
};

TEST_F(MainWindowTest, ACallbackThatRunsDuringAnotherIsDropped)
{
    NestingTool tool;
    UseTool(tool);
    int x = 0, y = 0;
    At(0, 0.5f, 0.5f, x, y);
    // These run inside the outer Mouse call, while the press is being handed to the tool. If they
    // got through, the tool would see a release and a second press, and the count after the outer
    // call would be above 1.
    tool.Nested = [&] {
        Host.Callbacks.Mouse(0, 1, x, y);
        Host.Callbacks.Mouse(0, 0, x + 5, y);
        Host.Callbacks.Idle();
    };
    Host.Callbacks.Mouse(0, 0, x, y);
    EXPECT_EQ(tool.OfKind("mouse").size(), 1u);
    // The real release must arrive. It shows that the guard opened again when the first callback
    // returned, and that the dropped release had not already ended the press.
    Host.Callbacks.Mouse(0, 1, x, y);
    EXPECT_EQ(tool.OfKind("mouse").size(), 2u);
}

TEST_F(MainWindowTest, AFailingCallbackIsReportedByNameAndStillRunsTheWaitingEvents)
{
    RecordingTool tool;
    tool.ThrowOnKey = true;
    UseTool(tool);
    // With key capture on, the key goes to the tool, which throws because of ThrowOnKey.
    Tools().SetToolKeyCapture(1);
    PostEventID(7034); // any waiting event: it must have run after the failure
    Host.Callbacks.Keyboard('k', 10, 10);
    // The tool received the key before it failed, so the error comes from the tool's own handler
    // and not from the way there.
    EXPECT_EQ(tool.Keys, std::vector<int32_t>{'k'});
    const auto& boxes = Engine.Host.GetLog().Boxes;
    ASSERT_FALSE(boxes.empty());
    // The box has to carry both the text of the exception and the name of the callback it came
    // through, checked on the next line.
    EXPECT_NE(boxes.back().Text.find("the tool broke"), std::string::npos);
    EXPECT_NE(boxes.back().Text.find("KVX_MainWindow::KeyboardCB()"), std::string::npos);
    // An empty queue shows that the posted event was taken although the key handler threw.
    EXPECT_EQ(PeekEvent(), nullptr);
}

// ==== what the tool receives ====

TEST_F(MainWindowTest, APressReachesTheToolAtItsViewportCoordinates)
{
    RecordingTool tool;
    UseTool(tool);
    // Fx and Fy are fractions of the panel from its top left corner; X and Y are what the tool
    // should get, from -1 to 1 with Y pointing up. So X = 2 Fx - 1 and Y = 1 - 2 Fy: 0.25 and 0.75
    // give -0.5 and -0.5.
    struct Case {
        float Fx, Fy, X, Y;
    };
    const KVX_ViewportPanel& p = Panel(0);
    for (const Case c : {Case{0, 0, -1, 1}, Case{0.5f, 0.5f, 0, 0}, Case{0.25f, 0.75f, -0.5f, -0.5f}}) {
        tool.Calls.clear();
        int x = 0, y = 0;
        At(0, c.Fx, c.Fy, x, y);
        Click(x, y);
        const std::vector<ToolCall> mouse = tool.OfKind("mouse");
        ASSERT_EQ(mouse.size(), 2u);
        // The range from -1 to 1 spans the whole panel, so 2 / Width is one pixel. At gives whole
        // pixels, and the result may be off by that much: 0.0025 on a panel 800 pixels wide.
        EXPECT_NEAR(mouse[0].X, c.X, 2.0f / float(p.Width));
        EXPECT_NEAR(mouse[0].Y, c.Y, 2.0f / float(p.Height));
        EXPECT_EQ(mouse[0].State, 0);
        EXPECT_EQ(mouse[1].State, 1);
        // The tool's work on a click is bracketed: the first call it gets is a begin and the last
        // one an end.
        EXPECT_EQ(tool.Calls.front().What, "begin");
        EXPECT_EQ(tool.Calls.back().What, "end");
    }
}

TEST_F(MainWindowTest, MirrorXAndYGiveFourCallsTheCopiesFlagged)
{
    RecordingTool tool;
    UseTool(tool);
    Tools().MirrorX = Tools().MirrorY = 1;
    int x = 0, y = 0;
    // The point lies off both axes, at about (0.5, 0.5), so that the four copies differ. At the
    // centre they would coincide, and a missing mirror would go unseen.
    At(0, 0.75f, 0.25f, x, y);
    Host.Callbacks.Mouse(0, 0, x, y);
    // Taken before the release, so the four calls belong to the press alone.
    const std::vector<ToolCall> mouse = tool.OfKind("mouse");
    ASSERT_EQ(mouse.size(), 4u);
    const float sx = mouse[0].X, sy = mouse[0].Y;
    const float expected[4][2] = {{sx, sy}, {-sx, sy}, {sx, -sy}, {-sx, -sy}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(mouse[i].X, expected[i][0]);
        EXPECT_FLOAT_EQ(mouse[i].Y, expected[i][1]);
        // Only the first call is the user's own; the tool can tell the three copies from it by the
        // flag.
        EXPECT_EQ(mouse[i].Mirror, i > 0);
    }
    Host.Callbacks.Mouse(0, 1, x, y);
}

TEST_F(MainWindowTest, ControlLeftReachesTheToolAsTheRightButton)
{
    RecordingTool tool;
    UseTool(tool);
    int x = 0, y = 0;
    At(0, 0.5f, 0.5f, x, y);
    WEMSystem().SetControlDown(1);
    Click(x, y);
    const std::vector<ToolCall> mouse = tool.OfKind("mouse");
    ASSERT_EQ(mouse.size(), 2u);
    // Button 2 is the number the other tests pass for a right press. The press is what is checked
    // here, not the button of the release.
    EXPECT_EQ(mouse[0].Button, 2);
}

TEST_F(MainWindowTest, APressOnAnotherViewportOnlyMakesItCurrentItsDragAndReleaseSwallowed)
{
    RecordingTool tool;
    UseTool(tool);
    // The aux viewports start locked: a press on one reaches nothing.
    int lx = 0, ly = 0;
    At(2, 0.5f, 0.5f, lx, ly);
    Click(lx, ly);
    // A locked view does not even become current.
    EXPECT_EQ(Views().GetCurrentViewportIndex(), 0);
    for (int i = 1; i < 4; ++i) Views().GetViewport(i)->UnlockView();

    int x = 0, y = 0;
    At(2, 0.5f, 0.5f, x, y);
    Host.Callbacks.Mouse(0, 0, x, y);
    Host.Callbacks.Motion(x + 4, y + 4);
    Host.Callbacks.Mouse(0, 1, x + 4, y + 4);
    // The press made viewport 2 current, yet the motion and the release that follow on that same
    // viewport are still kept from the tool: the swallowing lasts for the whole press.
    EXPECT_TRUE(tool.Calls.empty());
    EXPECT_EQ(Views().GetCurrentViewportIndex(), 2);
    // Now current, the next press goes to the tool; a right press on another viewport
    // goes to the tool at once.
    Click(x, y);
    EXPECT_EQ(tool.OfKind("mouse").size(), 2u);
    tool.Calls.clear();
    At(1, 0.5f, 0.5f, x, y);
    Click(x, y, 2);
    EXPECT_EQ(tool.OfKind("mouse").size(), 2u);
    // The right press on viewport 1 reached the tool without making that viewport current.
    EXPECT_EQ(Views().GetCurrentViewportIndex(), 2);
}

TEST_F(MainWindowTest, ARepeatedDragPositionIsDropped)
{
    RecordingTool tool;
    UseTool(tool);
    int x = 0, y = 0;
    At(0, 0.5f, 0.5f, x, y);
    Host.Callbacks.Mouse(0, 0, x, y);
    Host.Callbacks.Motion(x + 6, y);
    Host.Callbacks.Motion(x + 6, y);
    Host.Callbacks.Motion(x + 9, y);
    Host.Callbacks.Mouse(0, 1, x + 9, y);
    // Three motions are sent, at x + 6 twice and at x + 9 once; the repeated one must not make a
    // call.
    EXPECT_EQ(tool.OfKind("motion").size(), 2u);
}

TEST_F(MainWindowTest, APanelUnderOnePixelPassesNoToolInput)
{
    RecordingTool tool;
    UseTool(tool);
    KVX_ViewportPanel& panel = Panel(0);
    // The width is set by hand and the panel's handlers are called directly, because a panel
    // without width has no pixel that a press through the host could hit.
    panel.Width = 0;
    panel.OnMouseButton(0, 0, 0, 0);
    panel.OnMouseDrag(1, 1);
    panel.OnMouseButton(0, 1, 1, 1);
    EXPECT_TRUE(tool.Calls.empty());
}

TEST_F(MainWindowTest, PressesEndKeyCaptureOutsideTheViewportsAndTheToolsHoldOnOthers)
{
    RecordingTool tool;
    UseTool(tool);
    int x = 0, y = 0;
    At(0, 0.5f, 0.5f, x, y);
    Tools().SetToolKeyCapture(1);
    Click(x, y);
    EXPECT_TRUE(Tools().IsToolKeyCaptured()) << "a press on a viewport keeps it";

    // The splash window lies over the panels.
    Window().ShowSplashWindow();
    KVX_SplashScreenWindow& splash = *Window().GetSplashWindow();
    splash.SetSize(100, 100);
    // The frame is prepared after the size has changed and before ScreenX and ScreenY are read for
    // the press.
    Window().PrepareFrame();
    Host.Callbacks.Mouse(0, 0, splash.ScreenX + 50, splash.ScreenY + 50);
    // The splash window is no viewport, so the press on it ends the capture that the click on
    // panel 0 had left alone.
    EXPECT_FALSE(Tools().IsToolKeyCaptured());
    Host.Callbacks.Mouse(0, 1, splash.ScreenX + 50, splash.ScreenY + 50);
    Window().HideSplashWindow();
    Window().PrepareFrame();

    // Viewport 3 starts locked, and a press on a locked view reaches nothing; without this the
    // last press could not end the hold.
    Views().GetViewport(3)->UnlockView();
    // Sets the hold directly, without a tool, so the two presses below differ only in the viewport
    // they land on.
    SetToolButtonHeld();
    At(0, 0.5f, 0.5f, x, y);
    Host.Callbacks.Mouse(0, 0, x, y);
    EXPECT_TRUE(IsToolButtonHeld()) << "the current viewport's panel holds the press";
    Host.Callbacks.Mouse(0, 1, x, y);
    At(3, 0.5f, 0.5f, x, y);
    Host.Callbacks.Mouse(0, 0, x, y);
    EXPECT_FALSE(IsToolButtonHeld());
    Host.Callbacks.Mouse(0, 1, x, y);
}

TEST_F(MainWindowTest, TheWheelZoomsTheViewportUnderItButNotDuringAStrokeOrABox)
{
    Engine.App->MouseWheelNavZoom = 1;
    // The last check expects a zoom step even at this setting, so a sensitivity of 0 does not mean
    // that the wheel is off.
    Engine.App->MouseWheelSensitivity = 0.0f;
    KVX_Viewport& v = *Views().GetViewport(0);
    int x = 0, y = 0;
    At(0, 0.5f, 0.5f, x, y);
    const float before = v.GetZoom();
    SetToolButtonHeld();
    Host.Callbacks.Wheel(1, x, y);
    ClearToolButtonHeld();
    {
        TWEMModalScope box(nullptr, nullptr);
        Host.Callbacks.Wheel(1, x, y);
    }
    // One comparison covers both blocked turns, the one during the stroke and the one under the
    // box.
    EXPECT_FLOAT_EQ(v.GetZoom(), before);
    Host.Callbacks.Wheel(1, x, y);
    // The same turn at the same place now zooms, which shows that the two before it were held back
    // and not merely without effect.
    EXPECT_NE(v.GetZoom(), before);
}

// ==== size, keys, drops ====

TEST_F(MainWindowTest, AReshapeKeepsTheBottomPanelsShareAtLeastFiftyPixels)
{
    // From and To are window heights, Panel is the bottom panel's height before the change, Height
    // and Y are what must follow. 200 of 1000 is a fifth, so at 500 the panel gets 100 and starts
    // at 400. At 200 a fifth would be 40, which is raised to 50, and it starts at 150.
    struct Case {
        int From, To, Panel, Height, Y;
    };
    for (const Case c : {Case{1000, 500, 200, 100, 400}, Case{1000, 200, 200, 50, 150}}) {
        Host.Callbacks.Reshape(800, c.From);
        TGui_Window& bottom = *Window().GetMessageWindow();
        // Set after the first reshape, which would itself have rescaled the panel, so that the
        // second one starts from exactly this height.
        bottom.Height = c.Panel;
        Host.Callbacks.Reshape(800, c.To);
        EXPECT_EQ(bottom.Height, c.Height);
        EXPECT_EQ(bottom.Y, c.Y);
    }
    // A size of 0 changes nothing.
    Host.Callbacks.Reshape(0, 300);
    // The height stays at the 200 of the last case although 300 was passed: a width of 0 voids the
    // whole call, not only the width.
    EXPECT_EQ(Window().Height, 200);
}

TEST_F(MainWindowTest, TheFirstReshapeKeepsTheBottomPanelsOwnHeight)
{
    // Before any size the window is 0 pixels high: no old height to keep a share of.
    KVX_Gui gui(Engine.App);
    // Has to come before the window is built, which takes its first size from the host; the
    // assertion below makes sure that it is 0.
    Host.CanvasWidth = Host.CanvasHeight = 0;
    KVX_MainWindow window(Engine.Managers->ToolManager, Engine.Managers->ViewportManager,
                          Engine.Managers->CullingManager, Engine.Managers->SymmetryManager, &Host);
    // Points the host's callbacks at this second window, so the reshape below reaches it and not
    // the window of the scene.
    window.InstallCallbacks();
    ASSERT_EQ(window.Height, 0);
    const int height = window.GetMessageWindow()->Height;
    Host.Callbacks.Reshape(800, 600);
    // The panel keeps the height it was built with, but the minimum of 50 pixels still applies to
    // it.
    EXPECT_EQ(window.GetMessageWindow()->Height, std::max(height, 50));
    EXPECT_EQ(window.GetMessageWindow()->Y, 600 - std::max(height, 50));
    // The local window dies at the end of the test, so the host's callbacks go back to the scene's
    // window.
    Window().InstallCallbacks();
}

TEST_F(MainWindowTest, EscapeHidesTheDialogsAndTheOpenMenusButNotTheLayerWindow)
{
    // The casts give the list a single element type, without which the loop could not deduce it;
    // the popup needs none.
    for (TGui_Node* node :
         {static_cast<TGui_Node*>(Window().OptionsWindow), static_cast<TGui_Node*>(Window().ImportWindow),
          static_cast<TGui_Node*>(Window().BrushImageLibrary), Window().CloseButtonPopups[0],
          static_cast<TGui_Node*>(Window().LayerWindow)})
        node->Show();
    // The Edit menu with its Morphs submenu open, as Alt+E and a hover leave them.
    Window().EditMenu->Popup(10, 10, nullptr);
    Window().MorphsMenu->Popup(200, 40, nullptr);
    // The count so far; Escape must ask for the arrow cursor at least once more.
    const int arrows = Host.ArrowCursorRequests;
    // 27 is the character code of Escape.
    Host.Callbacks.Keyboard(27, 5, 5);
    EXPECT_FALSE(Window().EditMenu->Visible);
    EXPECT_FALSE(Window().MorphsMenu->Visible);
    EXPECT_FALSE(Window().OptionsWindow->Visible);
    EXPECT_FALSE(Window().ImportWindow->Visible);
    EXPECT_FALSE(Window().BrushImageLibrary->Visible);
    EXPECT_FALSE(Window().CloseButtonPopups[0]->Visible);
    EXPECT_TRUE(Window().LayerWindow->Visible);
    EXPECT_GT(Host.ArrowCursorRequests, arrows);
}

// The dialog table is the one list of the engine dialogs: every row fills its own member
// with a dialog of the window, no dialog is built beside the table, and Escape closes the
// rows that say so (shown by hand: inside the shell opening shows nothing).
TEST_F(MainWindowTest, EveryEngineDialogIsOneRowOfTheTableAndEscapeClosesTheRowsThatSaySo)
{
    std::set<const KVX_EngineDialog*> filled;
    for (const KVX_EngineDialogRow& row : EngineDialogTable()) {
        KVX_EngineDialog* dialog = row.Member(Window());
        ASSERT_NE(dialog, nullptr) << row.Name;
        EXPECT_EQ(dialog->Parent, &Window()) << row.Name;
        // insert reports false for a pointer that is already in the set, which is how two rows
        // that share one member are found.
        EXPECT_TRUE(filled.insert(dialog).second) << row.Name << " fills the member of another row";
        dialog->Show();
    }
    // The rows are known to be distinct, so equal counts, with each dialog child found in the set,
    // mean that the table and the window's dialogs match one to one.
    size_t dialogs = 0;
    for (TGui_Node* child = Window().FirstChild; child; child = child->NextSibling)
        if (auto* dialog = dynamic_cast<KVX_EngineDialog*>(child)) {
            ++dialogs;
            EXPECT_TRUE(filled.count(dialog)) << dialog->GetName() << " is built outside the table";
        }
    EXPECT_EQ(dialogs, EngineDialogTable().size());

    Host.Callbacks.Keyboard(27, 5, 5);
    for (const KVX_EngineDialogRow& row : EngineDialogTable())
        EXPECT_EQ(row.Member(Window())->Visible, !row.ClosesOnEscape) << row.Name;
}

TEST_F(MainWindowTest, DroppedFilesGoWhereTheirKindAndPlaceSay)
{
    int x = 0, y = 0;
    At(0, 0.5f, 0.5f, x, y);
    const std::string folder = Engine.Root;
    // Names are appended to the folder as they are, so it has to end with a separator. The file
    // must really exist, because a missing one is ignored.
    auto make = [&](const std::string& name) {
        std::ofstream(folder + name) << "x\n";
        return folder + name;
    };
    KVX_IOManager& files = *Engine.Managers->IOManager;

    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::No);
    // The capital letters show that the case of the extension does not matter. The queued No
    // answers the question, so the project is not opened.
    Host.Callbacks.DroppedFile(make("scene.VELVORAPRISM").c_str(), x, y);
    ASSERT_EQ(Engine.Host.GetLog().Boxes.size(), 1u);
    EXPECT_NE(Engine.Host.GetLog().Boxes[0].Text.find("open a new project"), std::string::npos);

    Host.Callbacks.DroppedFile(make("figure.obj").c_str(), x, y);
    EXPECT_EQ(files.CurrentFileName, folder + "figure.obj");
    // The callback leaves no event behind in the queue, so the queue cannot show afterwards what a
    // drop posted.
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{});
    ClearEventQueues();

    // The hook sees an event at the moment it is posted, even if the callback runs it before
    // returning.
    SetEventPostHook([](WEMEvent* e) { PostedDropEvents().push_back(e->ID); });
    PostedDropEvents().clear();
    Host.Callbacks.DroppedFile(make("skin.png").c_str(), x, y);
    Host.Callbacks.DroppedFile(make("figure.obj").c_str(), x, y);
    SetEventPostHook(nullptr);
    // The order is that of the drops: 15005 for the picture, 15003 for the mesh.
    EXPECT_EQ(PostedDropEvents(), (std::vector<int32_t>{15005, 15003}));

    const int beeps = Engine.Host.GetLog().Bells;
    Host.Callbacks.DroppedFile(make("notes.txt").c_str(), x, y);
    Host.Callbacks.DroppedFile((folder + "missing.png").c_str(), x, y);
    // Two drops but only one more bell, so the missing file stays silent even though its extension
    // is a known one.
    EXPECT_EQ(Engine.Host.GetLog().Bells, beeps + 1) << "a text file beeps, a missing one does nothing";
}

// A project dropped on the window and opened saves to its own file with the next save,
// without a dialog.
TEST_F(MainWindowTest, ADroppedProjectSavesToItsOwnFile)
{
    int x = 0, y = 0;
    At(0, 0.5f, 0.5f, x, y);
    KVX_IOManager& files = *Engine.Managers->IOManager;
    const std::string project = Engine.Root + "dropped.velvoraPrism";
    ASSERT_TRUE(files.SaveProjectFile(project, false));
    // Serves as the base for the shifted time below.
    const auto written = std::filesystem::last_write_time(project);
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    Host.Callbacks.DroppedFile(project.c_str(), x, y);
    EXPECT_EQ(files.ProjectFileName, project);
    const size_t dialogs = Engine.Host.GetLog().FileDialogs.size();
    // Moves the file's time back ten seconds, so that a new save shows as a change even where it
    // follows the first within the clock's resolution.
    std::filesystem::last_write_time(project, written - std::chrono::seconds(10));
    ASSERT_TRUE(files.SaveProject());
    EXPECT_EQ(Engine.Host.GetLog().FileDialogs.size(), dialogs) << "the save asked for a name";
    EXPECT_NE(std::filesystem::last_write_time(project), written - std::chrono::seconds(10));
}

// ==== frames ====

double g_now = 0.0;
// Time in seconds that the tests move by hand, so that they need no waiting. It is a plain
// function so that it can be passed to SetTimeSource.
double FakeNow()
{
    return g_now;
}

TEST_F(MainWindowTest, FramesComeAtMostFifteenTimesASecondAndSixtyWhileDragging)
{
    SetTimeSource(FakeNow);
    g_now = 100.0;
    Window().FrameDue(); // starts the watch on first use
    g_now += 1.0;
    EXPECT_TRUE(Window().FrameDue());
    const int redraws = Host.RedrawRequests;
    // 0.03 s is less than the idle interval of about 0.0667 s, a fifteenth of a second.
    g_now += 0.03;
    EXPECT_FALSE(Window().FrameDue());
    EXPECT_GT(Host.RedrawRequests, redraws) << "the frame is asked for again";
    // Together 0.07 s since the last drawn frame. The refused frame did not restart the count, or
    // 0.04 s alone would be too short.
    g_now += 0.04;
    EXPECT_TRUE(Window().FrameDue());

    int x = 0, y = 0;
    At(0, 0.5f, 0.5f, x, y);
    Host.Callbacks.Mouse(0, 0, x, y);
    // The same 0.03 s that was refused above is enough now, since a press shortens the interval to
    // about 0.0167 s.
    g_now += 0.03;
    EXPECT_TRUE(Window().FrameDue()) << "while a node is pressed";
    // The repaint tick's 16 ms, a little short of the drag's interval, draws every time.
    for (int tick = 0; tick < 3; ++tick) {
        g_now += 0.016;
        EXPECT_TRUE(Window().FrameDue()) << "tick " << tick;
    }
    g_now += 0.014;
    EXPECT_FALSE(Window().FrameDue()) << "two milliseconds short";
    // 14 and 3 ms make 17 ms since the last drawn frame, past the interval.
    g_now += 0.003;
    EXPECT_TRUE(Window().FrameDue());
    Host.Callbacks.Mouse(0, 1, x, y);
    // The time since the last frame is now negative. The frame is let through and counting
    // restarts here; otherwise the window would stand still for five seconds.
    g_now -= 5.0;
    EXPECT_TRUE(Window().FrameDue()) << "a clock that went back";
    g_now += 0.03;
    EXPECT_FALSE(Window().FrameDue()) << "counted from the clock's new time";
    // Takes the fake clock out again, so that later tests do not run on a time that stands still.
    SetTimeSource(nullptr);
}

// The shell draws a drag's frame when FrameDueIn says, instead of at the next tick: a frame
// drawn then must be one FrameDue lets through, and one a little sooner must not be.
TEST_F(MainWindowTest, FrameDueInSaysWhenTheNextFrameComes)
{
    SetTimeSource(FakeNow);
    g_now = 200.0;
    Window().FrameDue();
    g_now += 1.0;
    ASSERT_TRUE(Window().FrameDue());
    // The idle interval less the millisecond of tolerance that FrameDue allows: 0.06566 s.
    EXPECT_NEAR(Window().FrameDueIn(), 0.06666 - 0.001, 1e-9) << "idle, just drawn";
    g_now += 0.05;
    EXPECT_NEAR(Window().FrameDueIn(), 0.06666 - 0.001 - 0.05, 1e-9);

    int x = 0, y = 0;
    At(0, 0.5f, 0.5f, x, y);
    Host.Callbacks.Mouse(0, 0, x, y);
    // 0.05 s have passed, more than the drag's interval, and the answer is 0 rather than a
    // negative time.
    EXPECT_EQ(Window().FrameDueIn(), 0.0) << "the drag's interval is over";
    ASSERT_TRUE(Window().FrameDue());
    struct Step {
        double After;
        const char* What;
    };
    // The drag's wait is 0.016665 - 0.001 = 0.015665 s. After 0.004 s there are 0.011665 s left,
    // after 0.0155 s only 0.000165 s, still more than the 0.0001 s by which the probe below comes
    // early.
    for (const Step step : {Step{0.004, "early in the interval"}, Step{0.0155, "at the tick"}}) {
        g_now += step.After;
        const double dueIn = Window().FrameDueIn();
        EXPECT_NEAR(dueIn, std::max(0.0, 0.016665 - 0.001 - step.After), 1e-9) << step.What;
        // Stops a tenth of a millisecond before the announced time. The refusal must not restart
        // the count, because the next step lands on that time and has to pass.
        g_now += dueIn - 0.0001;
        EXPECT_FALSE(Window().FrameDue()) << step.What << ": a little before";
        g_now += 0.0001;
        EXPECT_TRUE(Window().FrameDue()) << step.What << ": when it says";
    }
    Host.Callbacks.Mouse(0, 1, x, y);
    g_now -= 5.0;
    EXPECT_EQ(Window().FrameDueIn(), 0.0) << "a clock that went back";
    EXPECT_TRUE(Host.Callbacks.FrameDueIn) << "the shell's slot is filled";
    SetTimeSource(nullptr);
}

} // namespace
