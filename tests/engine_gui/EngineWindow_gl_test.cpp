// The engine window in this process, on the shell's real frames and canvas, driven by real
// X input (xdotool): the current tool gets the press at its viewport coordinates with the
// mirror copies, Control+left as the right button, nothing from a press that only makes a
// viewport current; the wheel zooms; the rotate navigator turns the view in one step.
#include "DisplayHelpers.h"
#include "EngineWindowScene.h"
#include "InProcessShell.h"

#include "bench/scene/QuadGridMesh.h"
#include "core/HotkeyInfo.h"
#include "core/KVX_HotkeyManager.h"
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

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
           "leak:libfontconfig.so\nleak:libpango\nleak:libcairo.so\nleak:libharfbuzz.so\n"
           "leak:libX11.so\nleak:libGLX\nleak:libgallium\nleak:libLLVM\nleak:swrast_dri.so\n"
           "leak:libwx_gtk3u\nleak:libwx_baseu\nleak:libatk\nleak:libdbus\nleak:libgio-2.0.so\n"
           "leak:argz_add_sep\n";
}

namespace {

using namespace std::chrono_literals;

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
        if (const std::string skip = e2e::SkipReason(); !skip.empty()) GTEST_SKIP() << skip;
        ASSERT_TRUE(e2e::HaveProgram("xdotool")) << "xdotool is missing: scripts/deps.sh installs it";
        ASSERT_TRUE(StartToolkit()) << "the toolkit did not start";
        Engine = std::make_unique<TestEngine>();
        RegisterCommandHandlers();
        Frame = g_app->GetMainWindow();
        ASSERT_NE(Frame, nullptr);
        Frame->ReadyToDraw = [] { return true; };
        Gui = std::make_unique<KVX_Gui>(Engine->App);
        Engine->App->Gui = Gui.get();
        Gui->CreateMainWindow();
        Window().InstallCallbacks();
        Engine->App->EngineReady = 1;
        // A grid in front of the main viewport, current.
        KVX_Object* object = Engine->Managers->ObjectManager->NewObject();
        object->Mesh = MakeQuadGridMesh(6, object);
        KVX_Mesh& mesh = *object->Mesh;
        std::vector<float> xyz(mesh.GetBasePositions().GetData(),
                               mesh.GetBasePositions().GetData() + 3 * size_t(mesh.GetVCount()));
        for (size_t v = 0; v < xyz.size(); v += 3) xyz[v] -= 0.5f, xyz[v + 1] -= 0.5f;
        mesh.SetBasePositions(xyz.data(), mesh.GetVCount());
        mesh.RebuildTopology();
        mesh.ResetWorkingVertices();
        mesh.RecomputeNormals(false);
        mesh.BuildOctree();
        Engine->Managers->ObjectManager->SetCurrentObject(object);
        for (int i = 1; i < 4; ++i) Views().GetViewport(i)->UnlockView();
        Frame->Move(0, 0);
        Frame->Show();
        Frame->Raise();
        ASSERT_TRUE(PumpUntil(10s, [&] { return Frame->GetGLCanvas()->IsShownOnScreen(); }));
        // A frame shown again keeps its canvas' size, so no size event tells the new window.
        const wxSize size = Frame->GetGLCanvas()->GetClientSize();
        if (auto reshape = KVX::GUI::HostCallbackTable().Reshape) reshape(size.x, size.y);
        // The panels are placed by the first frames.
        ASSERT_TRUE(PumpUntil(10s, [&] { return Window().Width > 400 && Panel(0).Width > 100; }))
            << "the window is " << Window().Width << " wide";
        Pump(300ms);
    }

    void TearDown() override
    {
        if (HasFailure()) {
            std::filesystem::create_directories(VP_GUI_ARTEFACT_DIR);
            const std::string shot = std::string(VP_GUI_ARTEFACT_DIR) + "/" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
            e2e::Display().SaveScreenshot(shot);
            std::cerr << "The in-process engine window test failed: the screenshot is " << shot << "\n";
        }
        if (Engine) {
            Tools().CurrentTool = Tools().PreviousTool = Tools().LastNonNavigatorTool = nullptr;
            Tools().MirrorX = Tools().MirrorY = 0;
        }
        if (Frame) Frame->Hide();
        Pump(50ms);
        if (Engine) Engine->App->Gui = nullptr;
        Gui.reset();
        Engine.reset();
        ClearEventQueues();
    }

    KVX_MainWindow& Window() { return *Gui->GetMainWindow(); }
    KVX_ViewportPanel& Panel(int i) { return *Window().GetViewportPanel(i); }
    KVX_ToolManager& Tools() { return *Engine->Managers->ToolManager; }
    KVX_ViewportManager& Views() { return *Engine->Managers->ViewportManager; }
    void UseTool(KVX_Tool& tool)
    {
        Tools().SetCurrentTool(Engine->Managers->ObjectManager->GetCurrentMesh(), nullptr, &tool);
    }
    // A point of a panel in root-window pixels, from fractions of its size.
    wxPoint OnPanel(int panel, float fx, float fy)
    {
        const KVX_ViewportPanel& p = Panel(panel);
        return Frame->GetGLCanvas()->GetScreenPosition() +
               wxPoint(p.ScreenX + int(fx * float(p.Width)), p.ScreenY + int(fy * float(p.Height)));
    }
    // A move to where the pointer already is would wait for a motion that never comes.
    void MoveTo(const wxPoint& p)
    {
        static wxPoint last(-1, -1);
        if (p != last) ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y)}));
        last = p;
        Pump(60ms);
    }
    void ClickAt(const wxPoint& p)
    {
        MoveTo(p);
        ASSERT_TRUE(e2e::Xdo({"click", "1"}));
        Pump(300ms);
    }

    std::unique_ptr<TestEngine> Engine;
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
    ASSERT_TRUE(PumpUntil(3s, [&] { return tool.OfKind("mouse").size() >= 8; }));
    const std::vector<ToolCall> mouse = tool.OfKind("mouse");
    ASSERT_EQ(mouse.size(), 8u);
    const float px = float(int(0.75f * float(p.Width))), py = float(int(0.25f * float(p.Height)));
    const float x = px / float(p.Width) * 2 - 1, y = (1 - py / float(p.Height)) * 2 - 1;
    const float expected[4][2] = {{x, y}, {-x, y}, {x, -y}, {-x, -y}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(mouse[i].X, expected[i][0], 1e-4f) << i;
        EXPECT_NEAR(mouse[i].Y, expected[i][1], 1e-4f) << i;
        EXPECT_EQ(mouse[i].Mirror, i > 0);
        EXPECT_EQ(mouse[i].State, 0);
        EXPECT_EQ(mouse[4 + i].State, 1);
    }
}

TEST_F(EngineWindowGLTest, ControlLeftIsButtonTwoAndAPressOnAnotherViewportOnlyMakesItCurrent)
{
    RecordingTool tool;
    UseTool(tool);
    MoveTo(OnPanel(0, 0.5f, 0.5f));
    ASSERT_TRUE(e2e::Xdo({"keydown", "ctrl"}));
    ASSERT_TRUE(e2e::Xdo({"click", "1"}));
    ASSERT_TRUE(e2e::Xdo({"keyup", "ctrl"}));
    Pump(200ms);
    MoveTo(OnPanel(0, 0.52f, 0.5f)); // the motion after the dropped release delivers it
    ASSERT_TRUE(PumpUntil(3s, [&] { return !tool.OfKind("mouse").empty(); }));
    EXPECT_EQ(tool.OfKind("mouse").front().Button, 2);
    Pump(200ms);

    tool.Calls.clear();
    ClickAt(OnPanel(1, 0.5f, 0.5f));
    EXPECT_TRUE(PumpUntil(3s, [&] { return Views().GetCurrentViewportIndex() == 1; }));
    EXPECT_TRUE(tool.Calls.empty()) << "the click only made the viewport current";
    ClickAt(OnPanel(1, 0.5f, 0.5f));
    EXPECT_TRUE(PumpUntil(3s, [&] { return tool.OfKind("mouse").size() == 2; }));
}

TEST_F(EngineWindowGLTest, TheWheelOverTheMainViewportZooms)
{
    Engine->App->MouseWheelNavZoom = 1;
    KVX_Viewport& main = *Views().GetViewport(0);
    const float before = main.GetZoom();
    MoveTo(OnPanel(0, 0.5f, 0.5f));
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
    for (int i = 1; i <= 10; ++i) MoveTo(start + wxPoint(8 * i, 3 * i));
    ASSERT_TRUE(e2e::Xdo({"mouseup", "1"}));
    Pump(300ms);
    bool turned = false;
    for (int k = 0; k < 16; ++k) turned = turned || std::fabs(main.RotationMatrix.m[k] - before.m[k]) > 1e-3f;
    EXPECT_TRUE(turned);
    EXPECT_EQ(Engine->Managers->NavigationManager->UndoStack.size(), steps + 1);
}

TEST_F(EngineWindowGLTest, AHotkeyThatWaitedBehindABusyFrameRunsWithTheModifiersItWasTypedWith)
{
    // Control+K picks the paint brush, K alone the eraser.
    KVX_HotkeyManager& hotkeys = *Engine->Managers->HotkeyManager;
    KVX_Tool* paint = Tools().FindToolByName("Paint Brush");
    KVX_Tool* eraser = Tools().FindToolByName("Paint Eraser");
    ASSERT_TRUE(paint && eraser);
    ASSERT_TRUE(hotkeys.AssignHotkey('K', HotkeyInfo::Control, "SetCurrentTool", int32_t(paint->GetID())));
    ASSERT_TRUE(hotkeys.AssignHotkey('K', 0, "SetCurrentTool", int32_t(eraser->GetID())));
    MoveTo(OnPanel(0, 0.5f, 0.5f));
    // Control goes down and up again before the frame reads the K.
    ASSERT_TRUE(e2e::Xdo({"key", "ctrl+k"}));
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(PumpUntil(3s, [&] { return Tools().GetCurrentTool() == paint || Tools().GetCurrentTool() == eraser; }));
    EXPECT_EQ(Tools().GetCurrentTool(), paint) << Tools().GetCurrentTool()->GetName();
}

} // namespace
