/*
 * Builds an engine with its real window inside the test process and lets tests drive it with X
 * input and judge it by pixels, log lines and saved maps. SetUp makes the engine, then the figure,
 * then the window in a shell frame that all tests of the process share; TearDown removes the
 * window before the engine. Positions are computed from the nodes' current layout and sent through
 * xdotool, and the results arrive as events, so the input helpers pump the event loop after
 * acting. Anything that reads positions or pixels relies on Settle having let new frames through.
 */
#include "OffPathWindow.h"

#include "BuiltPictures.h"
#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/TOverlay_Workhorse.h"
#include "core/EventPump.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "engine_gui/KVX_Gui.h"
#include "engine_gui/KVX_MainWindow.h"
#include "engine_gui/KVX_ViewportPanel.h"
#include "foundation/EventQueue.h"
#include "foundation/ImageFiles.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/MemoryUtils.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "gui/HostCallbackTable.h"
#include "gui/KVX_WX_GL_Canvas.h"
#include "gui/MainWindow.h"
#include "host/KVX_WindowHost.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/FramedProject.h"
#include "tgui/TGui_Window.h"
#include "tools/KVX_ToolManager.h"

#include <wx/listbox.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

using namespace std::chrono_literals;

namespace {

constexpr const char* FigureMapName = "figure.png";

// The toolkit is started on the first call only and kept for the whole process. A failed start is
// kept too, as null, and is not tried again.
TestShellApp* Shell()
{
    static TestShellApp* app = StartTestShell();
    return app;
}

} // namespace

// ==== the fixture ====

void OffPathWindowTest::SetUp()
{
    if (const std::string skip = e2e::SkipReason(); !skip.empty()) GTEST_SKIP() << skip;
    ASSERT_TRUE(X.IsOpen()) << "cannot open the display";
    ASSERT_TRUE(e2e::HaveProgram("xdotool")) << "xdotool is missing: scripts/deps.sh installs it";
    ASSERT_NE(Shell(), nullptr) << "the toolkit did not start";
    EmbeddedInShell = false;
    BuildEngine();
    // A fatal assertion in a helper leaves only that helper, so SetUp has to check and stop by
    // itself.
    ASSERT_FALSE(HasFatalFailure());
    AddFigure();
    ASSERT_FALSE(HasFatalFailure());
    Frame = Shell()->GetMainWindow();
    ASSERT_NE(Frame, nullptr);
    Frame->ReadyToDraw = [] { return true; };
    Gui = std::make_unique<KVX_Gui>(Engine->App);
    Engine->App->Gui = Gui.get();
    Gui->CreateMainWindow();
    Window().InstallCallbacks();
    Engine->App->EngineReady = 1;
    ASSERT_TRUE(ShowFrameToEngine(*Frame)) << "the canvas does not show";
    // The window gets its size while events are handled. Before that, positions on its panels
    // would be meaningless.
    ASSERT_TRUE(PumpUntil(10s, [&] { return Window().Width > 400 && Panel(0).Width > 100; }))
        << "the window is " << Window().Width << " wide";
    KVX_ProcessEvents();
    Settle();
}

void OffPathWindowTest::TearDown()
{
    // The picture has to be taken first, while the window is still on the screen.
    if (HasFailure() && X.IsOpen()) {
        std::filesystem::create_directories(VP_GUI_ARTEFACT_DIR);
        const std::string shot = ArtefactPath("failure.png");
        X.SaveScreenshot(shot);
        std::cerr << "The off-path engine window test failed: the screenshot is " << shot << "\n";
    }
    if (Engine && Engine->Managers && Engine->Managers->ToolManager) {
        KVX_ToolManager& tools = *Engine->Managers->ToolManager;
        // Cleared while the tools still exist, so that no step below finds a current tool that is
        // already gone.
        tools.CurrentTool = tools.PreviousTool = tools.LastNonNavigatorTool = nullptr;
    }
    if (Frame) Frame->Hide();
    // Lets the hiding take effect while the window's GUI and engine are still there.
    if (Frame) Pump(50ms);
    if (Engine) Engine->App->Gui = nullptr;
    Gui.reset();
    Engine.reset();
    VirtualMemoryShutdown();
    StopOverlayPainter();
    DestroyTextureRegistry();
    // Events left in the queues would otherwise reach the engine of the next test.
    ClearEventQueues();
    EmbeddedInShell = true;
}

// ==== the window and the engine ====

void OffPathWindowTest::BuildEngine()
{
    Engine = std::make_unique<TestEngine>(false);
    LoadBuiltPictures();
    RegisterCommandHandlers();
    StartOverlayPainter();
    VirtualMemoryInit(); // the strokes' undo tiles page out
    Engine->Managers = new KVX_WorkerManager();
    // The test engine and the application share this one object, and both point to it before the
    // managers are initialised.
    Engine->App->Managers = Engine->Managers;
    Engine->Managers->InitializeAll();
    // As the engine start does before the window.
    Engine->App->InitialiseToolDefaults();
    Engine->App->ResetScene();
    Engine->Managers->BrushShapeManager->LoadDefaultShape(false);
}

void OffPathWindowTest::AddFigure()
{
    // Root ends with a separator, as file names are appended to it directly elsewhere; here the
    // folder is wanted without it.
    const std::string obj = WriteGridFigure(Engine->Root.substr(0, Engine->Root.size() - 1));
    KVX_WorkerManager& m = Managers();
    ASSERT_TRUE(m.IOManager->ImportObjectFile(obj)) << m.IOManager->LastReadError.Describe();
    Figure = m.ObjectManager->GetCurrentObject();
    ASSERT_TRUE(Figure && Figure->Mesh);
    const std::vector<unsigned char> grey(size_t(MapSide) * MapSide * 3, MapGrey);
    // FrameWithMap returns an error text, which is empty on success.
    ASSERT_EQ(FrameWithMap(m, *Figure, MapSide, grey, FigureMapName, {"skin"}), "");
    for (TWEMMaterialMapSource* map : m.MapManager->GetMaps())
        if (std::string(map->GetName()) == FigureMapName) FigureMap = map;
    ASSERT_NE(FigureMap, nullptr);
    // The main viewport shows the map, so that a stroke there paints it.
    m.ViewportManager->SetViewportDisplayTextureChannel(m.ViewportManager->GetViewport(0), "Color");
}

KVX_MainWindow& OffPathWindowTest::Window()
{
    return *Gui->GetMainWindow();
}

KVX_ViewportPanel& OffPathWindowTest::Panel(int i)
{
    return *Window().GetViewportPanel(i);
}

KVX_ToolManager& OffPathWindowTest::Tools()
{
    return *Managers().ToolManager;
}

KVX_ViewportManager& OffPathWindowTest::Views()
{
    return *Managers().ViewportManager;
}

KVX_WorkerManager& OffPathWindowTest::Managers()
{
    return *Engine->Managers;
}

std::vector<std::string> OffPathWindowTest::Log()
{
    std::vector<std::string> lines;
    if (const wxListBox* list = Frame ? Frame->GetStatusList() : nullptr)
        for (unsigned i = 0; i < list->GetCount(); ++i) lines.push_back(list->GetString(i).ToStdString());
    return lines;
}

bool OffPathWindowTest::Logged(const std::string& line)
{
    for (const std::string& shown : Log())
        if (shown.find(line) != std::string::npos) return true;
    return false;
}

// ==== input on the canvas ====

std::pair<int, int> OffPathWindowTest::OnNode(const TGui_Node& node, int x, int y)
{
    // ScreenX and ScreenY count from the canvas, so its place on the screen is added: canvas at
    // 100, node at 40 and x = 2 give 142. It is asked for each time, as the frame may have moved.
    const wxPoint canvas = Frame->GetGLCanvas()->GetScreenPosition();
    return {canvas.x + node.ScreenX + x, canvas.y + node.ScreenY + y};
}

std::pair<int, int> OffPathWindowTest::CentreOf(const TGui_Node& node)
{
    return OnNode(node, node.Width / 2, node.Height / 2);
}

std::pair<int, int> OffPathWindowTest::OnPanel(int panel, float fx, float fy)
{
    const KVX_ViewportPanel& p = Panel(panel);
    return OnNode(p, int(fx * float(p.Width)), int(fy * float(p.Height)));
}

void OffPathWindowTest::MoveTo(std::pair<int, int> p)
{
    // A move to where the pointer already is would wait for a motion that never comes.
    if (p != Pointer) {
        ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", std::to_string(p.first), std::to_string(p.second)}));
    }
    // The check above trusts this record, so the pointer must be moved through MoveTo alone.
    Pointer = p;
    Pump(40ms);
}

void OffPathWindowTest::Click(std::pair<int, int> p)
{
    MoveTo(p);
    ASSERT_TRUE(e2e::Xdo({"click", "1"}));
    Settle();
}

void OffPathWindowTest::Drag(std::pair<int, int> from, std::pair<int, int> to, int steps)
{
    MoveTo(from);
    ASSERT_TRUE(e2e::Xdo({"mousedown", "1"}));
    Pump(60ms);
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing keeps the path even in whole pixels: from 100 to 110 in 4
        // steps gives 102, 105, 107 and 110. The last step lands exactly on the target.
        const int x = from.first + (to.first - from.first) * i / steps;
        const int y = from.second + (to.second - from.second) * i / steps;
        MoveTo({x, y});
    }
    ASSERT_TRUE(e2e::Xdo({"mouseup", "1"}));
    Settle();
}

void OffPathWindowTest::Keys(const std::string& keys)
{
    std::vector<std::string> args{"key", "--delay", "40"};
    size_t at = 0;
    while (at < keys.size()) {
        // At the last key find returns npos, which min cuts to the string's length. Empty pieces
        // from doubled blanks are dropped.
        const size_t end = std::min(keys.find(' ', at), keys.size());
        if (end > at) args.push_back(keys.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_TRUE(e2e::Xdo(args));
    Settle();
}

void OffPathWindowTest::Type(const std::string& text)
{
    ASSERT_TRUE(e2e::Xdo({"type", "--delay", "40", text}));
    Settle();
}

bool OffPathWindowTest::PumpUntil(std::chrono::milliseconds timeout, const std::function<bool()>& done)
{
    return ::PumpUntil(timeout, done);
}

void OffPathWindowTest::Settle()
{
    KVX_Application* app = Engine ? Engine->App : nullptr;
    if (!app) return;
    const int start = app->RepaintCount;
    // Waits for two more frames, from 10 to 12 for example, and an empty queue, since the first
    // may only place what the second draws. Each poll asks for a redraw, as an idle window might
    // not paint. Running out of time is not reported.
    PumpUntil(5s, [&] {
        RequestRedraw();
        return app->RepaintCount >= start + 2 && !PeekEvent();
    });
}

// ==== pixels and files ====

e2e::Screenshot OffPathWindowTest::Grab()
{
    return X.Grab();
}

std::vector<unsigned char> OffPathWindowTest::SavedMap(const std::string& name)
{
    return SavedMapOf(FigureMap, name);
}

std::vector<unsigned char> OffPathWindowTest::SavedMapOf(TWEMMaterialMapSource* map, const std::string& name,
                                                         int* width, int* height)
{
    const std::string path = Engine->Root + name + ".png";
    if (!map || !map->SaveToFile(path)) return {};
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    if (!LoadImageFile(path, pixels, w, h, nullptr, false, false)) return {};
    if (width) *width = w;
    if (height) *height = h;
    std::vector<unsigned char> rgb;
    rgb.reserve(size_t(w) * size_t(h) * 3);
    // The loader delivers four bytes a pixel; alpha is dropped, so callers step through the result
    // by three.
    for (size_t p = 0; p < size_t(w) * size_t(h); ++p) rgb.insert(rgb.end(), pixels + 4 * p, pixels + 4 * p + 3);
    MemFree(pixels);
    return rgb;
}

int OffPathWindowTest::Changed(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    // Unequal sizes give -1, so a map that could not be read passes neither for unchanged nor for
    // painted.
    if (a.size() != b.size()) return -1;
    int changed = 0;
    for (size_t t = 0; t + 2 < a.size(); t += 3)
        changed += a[t] != b[t] || a[t + 1] != b[t + 1] || a[t + 2] != b[t + 2];
    return changed;
}

int OffPathWindowTest::OffReference(const std::string& name, int w, int h)
{
    const std::string path = std::string(VP_ENGINE_GUI_REFERENCE_DIR) + "/" + name;
    const e2e::Screenshot shot = Grab();
    const auto origin = OnNode(Window(), 0, 0);
    std::vector<e2e::Colour> samples;
    // Cell centres in whole numbers: a window 640 wide with w = 32 is sampled at 10, 30 and so on
    // up to 630.
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            samples.push_back(shot.At(origin.first + (2 * i + 1) * Window().Width / (2 * w),
                                      origin.second + (2 * j + 1) * Window().Height / (2 * h)));
    // With this variable set, the current picture becomes the reference and is then read back and
    // compared like any other.
    if (std::getenv("VP_WRITE_REFERENCES")) {
        std::vector<unsigned char> rgba;
        for (const e2e::Colour& c : samples)
            rgba.insert(rgba.end(), {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), 255});
        if (!SaveImageFile(path, rgba.data(), w, h, true)) return -1;
    }
    unsigned char* pixels = nullptr;
    int rw = 0, rh = 0;
    if (!LoadImageFile(path, pixels, rw, rh, nullptr, false, false)) return -1;
    const std::vector<unsigned char> reference(pixels, pixels + size_t(rw) * size_t(rh) * 4);
    MemFree(pixels);
    // The comparison below indexes the reference by sample, so both must have the same size.
    if (rw != w || rh != h) return -1;
    int off = 0;
    // A channel may be off by up to 40. The break counts a sample once, however many of its
    // channels are further off.
    for (size_t k = 0; k < samples.size(); ++k)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(reference[k * 4 + size_t(c)]) - samples[k][size_t(c)]) > 40) {
                ++off;
                break;
            }
    return off;
}

std::string OffPathWindowTest::ArtefactPath(const std::string& name) const
{
    // The running test's name goes in front, so that tests do not overwrite each other's pictures.
    return std::string(VP_GUI_ARTEFACT_DIR) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
           "_" + name;
}
