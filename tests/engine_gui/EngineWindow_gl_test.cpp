// The engine window in this process, on the shell's real frames and canvas, driven by real
// X input (xdotool): the current tool gets the press at its viewport coordinates with the
// mirror copies, Control+left as the right button, nothing from a press that only makes a
// viewport current; the wheel zooms; the rotate navigator turns the view in one step; the
// panel flashes seen on screen; the widget a held button presses.
#include "DisplayHelpers.h"
#include "EngineWindowScene.h"
#include "InProcessShell.h"

#include "bench/scene/QuadGridMesh.h"
#include "foundation/VirtualMemory.h"
#include "gui/HostCallbackTable.h"
#include "gui/KVX_WX_App.h"
#include "gui/KVX_WX_GL_Canvas.h"
#include "gui/MainWindow.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_NavigationManager.h"
#include "tools/KVX_ViewNavigators.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Runs the engine's main window inside the test process and checks it from the outside. The
// fixture starts the shell, builds an engine and its GUI, puts a grid mesh in the scene and waits
// until the panels have a size. Tests then turn panel positions into root-window pixels, send
// input through xdotool and pump the event loop until a recorded tool call, a viewport value or a
// screen pixel shows the result. Since input arrives asynchronously, most checks poll with a time
// limit. Teardown takes the pieces apart in the reverse order of their dependence.
TestShellApp* g_app = nullptr;

bool StartToolkit()
{
    g_app = StartTestShell();
    return g_app != nullptr;
}

class EngineWindowGLTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping leaves SetUp before anything is built, yet GoogleTest still calls TearDown,
        // which is why TearDown tests Engine and Frame for null.
        if (const std::string skip = e2e::SkipReason(); !skip.empty()) GTEST_SKIP() << skip;
        ASSERT_TRUE(e2e::HaveProgram("xdotool")) << "xdotool is missing: scripts/deps.sh installs it";
        ASSERT_TRUE(StartToolkit()) << "the toolkit did not start";
        Engine = std::make_unique<TestEngine>();
        // As the program's start: the picker, current at start, parks its undo records there.
        VirtualMemoryInit();
        RegisterCommandHandlers();
        Frame = g_app->GetMainWindow();
        ASSERT_NE(Frame, nullptr);
        Frame->ReadyToDraw = [] { return true; };
        Gui = std::make_unique<KVX_Gui>(Engine->App);
        // The application holds a plain pointer while the fixture owns the GUI, so TearDown has to
        // clear it before the GUI is destroyed.
        Engine->App->Gui = Gui.get();
        Gui->CreateMainWindow();
        Window().InstallCallbacks();
        Engine->App->EngineReady = 1;
        // A grid in front of the main viewport, current.
        KVX_Object* object = Engine->Managers->ObjectManager->NewObject();
        object->Mesh = MakeQuadGridMesh(6, object);
        KVX_Mesh& mesh = *object->Mesh;
        // Positions are packed as x, y, z per vertex, hence three floats times the vertex count.
        // The copy is edited and then written back through SetBasePositions.
        std::vector<float> xyz(mesh.GetBasePositions().GetData(),
                               mesh.GetBasePositions().GetData() + 3 * size_t(mesh.GetVCount()));
        // Moves x and y by half a unit and leaves z alone: a vertex at x 1, y 0 ends at 0.5, -0.5.
        for (size_t v = 0; v < xyz.size(); v += 3) xyz[v] -= 0.5f, xyz[v + 1] -= 0.5f;
        mesh.SetBasePositions(xyz.data(), mesh.GetVCount());
        // These steps follow the new positions so that normals and octree describe the shifted
        // grid and not the one first generated.
        mesh.RebuildTopology();
        mesh.ResetWorkingVertices();
        mesh.RecomputeNormals(false);
        mesh.BuildOctree();
        Engine->Managers->ObjectManager->SetCurrentObject(object);
        for (int i = 1; i < 4; ++i) Views().GetViewport(i)->UnlockView();
        ASSERT_TRUE(ShowFrameToEngine(*Frame)) << "the canvas does not show";
        // The panels are placed by the first frames.
        ASSERT_TRUE(PumpUntil(10s, [&] { return Window().Width > 400 && Panel(0).Width > 100; }))
            << "the window is " << Window().Width << " wide";
        Pump(300ms);
    }

    void TearDown() override
    {
        // Taken before the frame is hidden below, while the failed state is still on the screen.
        // The picture is named after the test.
        if (HasFailure()) {
            std::filesystem::create_directories(VP_GUI_ARTEFACT_DIR);
            const std::string shot = std::string(VP_GUI_ARTEFACT_DIR) + "/" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
            e2e::Display().SaveScreenshot(shot);
            std::cerr << "The in-process engine window test failed: the screenshot is " << shot << "\n";
        }
        if (Engine) {
            // A test's RecordingTool is a local of the test body and is already destroyed here, so
            // the manager must drop its pointers before events are pumped again.
            Tools().CurrentTool = Tools().PreviousTool = Tools().LastNonNavigatorTool = nullptr;
            Tools().MirrorX = Tools().MirrorY = 0;
        }
        // Hiding and pumping come while the engine is still alive, so that window events handled
        // here still find it.
        if (Frame) Frame->Hide();
        Pump(50ms);
        if (Engine) Engine->App->Gui = nullptr;
        // The GUI was built on the engine's application object and therefore goes first.
        Gui.reset();
        Engine.reset();
        ClearEventQueues();
        VirtualMemoryShutdown();
    }

    KVX_MainWindow& Window() { return *Gui->GetMainWindow(); }
    KVX_ViewportPanel& Panel(int i) { return *Window().GetViewportPanel(i); }
    KVX_ToolManager& Tools() { return *Engine->Managers->ToolManager; }
    KVX_ViewportManager& Views() { return *Engine->Managers->ViewportManager; }
    void UseTool(KVX_Tool& tool)
    {
        // The manager receives the address of the caller's tool, which must live until another
        // tool is set or TearDown clears the pointers.
        Tools().SetCurrentTool(Engine->Managers->ObjectManager->GetCurrentMesh(), nullptr, &tool);
    }
    // A point of a panel in root-window pixels, from fractions of its size.
    wxPoint OnPanel(int panel, float fx, float fy)
    {
        const KVX_ViewportPanel& p = Panel(panel);
        // Fractions are cut to whole pixels: 0.75 of a 401-pixel width is 300.75 and gives 300.
        return Frame->GetGLCanvas()->GetScreenPosition() +
               wxPoint(p.ScreenX + int(fx * float(p.Width)), p.ScreenY + int(fy * float(p.Height)));
    }
    // A move to where the pointer already is would wait for a motion that never comes.
    void MoveTo(const wxPoint& p)
    {
        // Static because the pointer keeps its place from one test to the next, as this value
        // does. A failed xdotool call returns before the update below, so the same point is tried
        // again.
        static wxPoint last(-1, -1);
        if (p != last) {
            ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y)}));
        }
        last = p;
        Pump(60ms);
    }
    void ClickAt(const wxPoint& p)
    {
        MoveTo(p);
        ASSERT_TRUE(e2e::Xdo({"click", "1"}));
        Pump(300ms);
    }
    // A pixel of a panel, in panel pixels, in root-window pixels.
    wxPoint PanelPixel(int panel, int x, int y)
    {
        const KVX_ViewportPanel& p = Panel(panel);
        return Frame->GetGLCanvas()->GetScreenPosition() + wxPoint(p.ScreenX + x, p.ScreenY + y);
    }
    // Whether each point shows the flash's yellow, from one grab of the screen.
    std::vector<bool> Flashing(const std::vector<wxPoint>& points)
    {
        // All points are read from one image, so their states belong to the same moment.
        const e2e::Screenshot shot = e2e::Display().Grab();
        std::vector<bool> out;
        for (const wxPoint& p : points) {
            const e2e::Colour c = shot.At(p.x, p.y);
            // Blue must be low as well as red and green high; otherwise white would count as
            // yellow.
            out.push_back(c[0] > 230 && c[1] > 230 && c[2] < 40);
        }
        return out;
    }
    // The toolkit draws a flash for its duration only once its clock is past 1 s.
    void WaitForFlashClock()
    {
        ASSERT_TRUE(PumpUntil(5s, [&] { return Window().Now() > 1.5f; }));
    }

    // Declared before Gui, so that implicit destruction, which runs in reverse order, also
    // releases the GUI before the engine.
    std::unique_ptr<TestEngine> Engine;
    // Borrowed from the shell application; the fixture hides it but does not delete it.
    KVX::GUI::MainWindow* Frame = nullptr;
    std::unique_ptr<KVX_Gui> Gui;
};

TEST_F(EngineWindowGLTest, APressReachesTheToolAtThatPixelsViewportCoordinatesWithItsMirrorCopies)
{
    RecordingTool tool;
    UseTool(tool);
    Tools().MirrorX = Tools().MirrorY = 1;
    const KVX_ViewportPanel& p = Panel(0);
    ClickAt(OnPanel(0, 0.75f, 0.25f));
    // One click gives a press and a release, each with four copies for the two mirror axes, hence
    // eight calls. The exact count is checked afterwards to catch extra ones.
    ASSERT_TRUE(PumpUntil(3s, [&] { return tool.OfKind("mouse").size() >= 8; }));
    const std::vector<ToolCall> mouse = tool.OfKind("mouse");
    ASSERT_EQ(mouse.size(), 8u);
    // Repeats the truncation of OnPanel, so the expectation comes from the pixel really clicked.
    const float px = float(int(0.75f * float(p.Width))), py = float(int(0.25f * float(p.Height)));
    // Maps pixels to -1..1 with y pointing up: in a 400 by 200 panel the pixel 300, 50 becomes
    // 0.5, 0.5.
    const float x = px / float(p.Width) * 2 - 1, y = (1 - py / float(p.Height)) * 2 - 1;
    const float expected[4][2] = {{x, y}, {-x, y}, {x, -y}, {-x, -y}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(mouse[i].X, expected[i][0], 1e-4f) << i;
        EXPECT_NEAR(mouse[i].Y, expected[i][1], 1e-4f) << i;
        EXPECT_EQ(mouse[i].Mirror, i > 0);
        EXPECT_EQ(mouse[i].State, 0);
        // Calls 4 to 7 are the release's copies; the first four belong to the press.
        EXPECT_EQ(mouse[4 + i].State, 1);
    }
}

TEST_F(EngineWindowGLTest, ControlLeftIsButtonTwoAndAPressOnAnotherViewportOnlyMakesItCurrent)
{
    RecordingTool tool;
    UseTool(tool);
    MoveTo(OnPanel(0, 0.5f, 0.5f));
    // Control goes down before the click and comes up after it, so it is held for both press and
    // release.
    ASSERT_TRUE(e2e::Xdo({"keydown", "ctrl"}));
    ASSERT_TRUE(e2e::Xdo({"click", "1"}));
    ASSERT_TRUE(e2e::Xdo({"keyup", "ctrl"}));
    Pump(200ms);
    MoveTo(OnPanel(0, 0.52f, 0.5f)); // the motion after the dropped release delivers it
    ASSERT_TRUE(PumpUntil(3s, [&] { return !tool.OfKind("mouse").empty(); }));
    EXPECT_EQ(tool.OfKind("mouse").front().Button, 2);
    Pump(200ms);

    // Cleared after a pump, so that late calls from the Control click are not taken for calls of
    // the next one.
    tool.Calls.clear();
    ClickAt(OnPanel(1, 0.5f, 0.5f));
    EXPECT_TRUE(PumpUntil(3s, [&] { return Views().GetCurrentViewportIndex() == 1; }));
    EXPECT_TRUE(tool.Calls.empty()) << "the click only made the viewport current";
    // The same pixel again: viewport 1 is now current, so this press and its release reach the
    // tool as two calls, with no mirror copies.
    ClickAt(OnPanel(1, 0.5f, 0.5f));
    EXPECT_TRUE(PumpUntil(3s, [&] { return tool.OfKind("mouse").size() == 2; }));
}

TEST_F(EngineWindowGLTest, TheWheelOverTheMainViewportZooms)
{
    Engine->App->MouseWheelNavZoom = 1;
    KVX_Viewport& main = *Views().GetViewport(0);
    const float before = main.GetZoom();
    MoveTo(OnPanel(0, 0.5f, 0.5f));
    // X reports a wheel step up as a click of button 4. The check below accepts a zoom change in
    // either direction.
    ASSERT_TRUE(e2e::Xdo({"click", "4"}));
    EXPECT_TRUE(PumpUntil(3s, [&] { return main.GetZoom() != before; })) << "zoom " << main.GetZoom();
}

TEST_F(EngineWindowGLTest, ADragWithTheRotateNavigatorTurnsTheViewInOneUndoStep)
{
    ASSERT_NE(Tools().RotateView, nullptr);
    UseTool(*Tools().RotateView);
    KVX_Viewport& main = *Views().GetViewport(0);
    const TWEMMatrix4 before = main.RotationMatrix;
    const size_t steps = Engine->Managers->NavigationManager->UndoStack.size();
    const wxPoint start = OnPanel(0, 0.5f, 0.5f);
    MoveTo(start);
    ASSERT_TRUE(e2e::Xdo({"mousedown", "1"}));
    Pump(100ms);
    // Ten separate motions end 80 pixels right and 30 down. Together they must add one undo entry,
    // not ten.
    for (int i = 1; i <= 10; ++i) MoveTo(start + wxPoint(8 * i, 3 * i));
    ASSERT_TRUE(e2e::Xdo({"mouseup", "1"}));
    Pump(300ms);
    bool turned = false;
    // The tolerance keeps rounding noise in the matrix from passing as a turn.
    for (int k = 0; k < 16; ++k) turned = turned || std::fabs(main.RotationMatrix.m[k] - before.m[k]) > 1e-3f;
    EXPECT_TRUE(turned);
    EXPECT_EQ(Engine->Managers->NavigationManager->UndoStack.size(), steps + 1);
}

// Long enough to be caught between two screen grabs under the sanitizers.
constexpr float SeenFlashSeconds = 2.0f;

TEST_F(EngineWindowGLTest, ADoubleClickOnALockedViewportFlashesBothFramesOfItsPanelThenTheyGoBack)
{
    // SetUp unlocked viewports 1 to 3, so the lock has to be set again here.
    Views().GetViewport(1)->LockView();
    Panel(1).FlashDuration = SeenFlashSeconds;
    WaitForFlashClock();
    // The panel's frame at its left edge, and its header's lower edge in the middle.
    const std::vector<wxPoint> frames = {PanelPixel(1, 1, Panel(1).Height / 2), PanelPixel(1, Panel(1).Width / 2, 19)};
    // A baseline without yellow, so that yellow seen later can be put down to the flash.
    ASSERT_EQ(Flashing(frames), std::vector<bool>({false, false}));
    MoveTo(OnPanel(1, 0.5f, 0.6f));
    ASSERT_TRUE(e2e::Xdo({"click", "--repeat", "2", "--delay", "60", "1"}));
    EXPECT_TRUE(PumpUntil(5s, [&] {
        return Flashing(frames) == std::vector<bool>({true, true});
    })) << "the double click on the locked viewport flashes both frames";
    EXPECT_TRUE(PumpUntil(8s, [&] {
        return Flashing(frames) == std::vector<bool>({false, false});
    })) << "the frames are drawn as before once the flash is over";
}

TEST_F(EngineWindowGLTest, CopyingTheViewFlashesTheCurrentPanelsOutlineAlone)
{
    Panel(0).FlashDuration = SeenFlashSeconds;
    WaitForFlashClock();
    const std::vector<wxPoint> points = {PanelPixel(0, 1, Panel(0).Height / 2), PanelPixel(0, Panel(0).Width / 2, 19),
                                         PanelPixel(1, 1, Panel(1).Height / 2)};
    ASSERT_EQ(Flashing(points), std::vector<bool>({false, false, false}));
    Engine->Managers->NavigationManager->CopyViewport(); // posts the current panel's flash
    std::vector<bool> seen;
    // The assignment keeps the grab that ended the wait, so the next check judges the header and
    // the other panel in that same image.
    EXPECT_TRUE(PumpUntil(5s, [&] { return (seen = Flashing(points))[0]; }));
    EXPECT_EQ(seen, std::vector<bool>({true, false, false})) << "the outline only, of the current panel only";
    EXPECT_TRUE(PumpUntil(8s, [&] { return !Flashing(points)[0]; }));
}

TEST_F(EngineWindowGLTest, AButtonHeldOnAPanelMakesItThePressedWidgetAndTheLockToggleWaitsForTheRelease)
{
    KVX_WindowHost& host = GetWindowHost();
    KVX_Viewport& main = *Views().GetViewport(0);
    const bool locked = main.ViewLocked != 0;
    ASSERT_EQ(host.GetPressedWidget(), 0u);
    MoveTo(OnPanel(0, 0.5f, 0.5f));
    ASSERT_TRUE(e2e::Xdo({"mousedown", "1"}));
    // The checks up to the mouseup do not abort the test: leaving early would keep the X button
    // held down for the tests that follow.
    EXPECT_TRUE(PumpUntil(3s, [&] { return host.GetPressedWidget() == Panel(0).GetID(); }));
    EXPECT_FALSE(SendEventNow(nullptr, main.GetID(), 7006)) << "no lock toggle while a button is held";
    EXPECT_EQ(main.ViewLocked != 0, locked);
    ASSERT_TRUE(e2e::Xdo({"mouseup", "1"}));
    EXPECT_TRUE(PumpUntil(3s, [&] { return host.GetPressedWidget() == 0u; }));
    // The same event that was refused above is now accepted, which shows that the held button was
    // the reason.
    EXPECT_TRUE(SendEventNow(nullptr, main.GetID(), 7006));
    EXPECT_NE(main.ViewLocked != 0, locked);
}

} // namespace
