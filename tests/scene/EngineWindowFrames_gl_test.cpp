// The engine window's frames on the shared GL context: a frame in which nothing changed
// shows the picture kept of the last one without drawing the widget tree, and every kind
// of change draws the tree again and shows the change.
#include "tests/Renderer4/GLRenderScene.h"

#include "bench/scene/QuadGridMesh.h"
#include "Renderer/Renderer4/KVX_KeptGLPicture.h"
#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "core/EventPump.h"
#include "engine_gui/KVX_Gui.h"
#include "engine_gui/KVX_MainWindow.h"
#include "engine_gui/KVX_ViewportPanel.h"
#include "foundation/EventQueue.h"
#include "foundation/KeptGLPictures.h"
#include "foundation/TWEMStopwatch.h"
#include "foundation/VirtualMemory.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "tests/support/ScriptedWindowHost.h"
#include "tests/support/TestEngine.h"
#include "tgui/TGui_Node.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>

namespace {

// The canvas is this size in both directions, and Frame reads back the same square. After a resize
// to Side - 16 it still reads the full square, so pictures stay comparable by length.
constexpr int Side = GLTestContext::Width;

// Every frame is due: the window's frame throttle is not what is tested.
double g_now = 0.0;
// Two readings are at least 1.0 apart. g_now is not reset between tests, so the clock does not run
// backwards when the next test installs it.
double AlwaysLater()
{
    return g_now += 1.0;
}

// Drawn and Kept are what one call of Frame added to the window's own counters: 1 and 0 for a
// frame that drew the tree, 0 and 1 for one that showed the kept picture.
struct FrameResult {
    uint64_t Drawn = 0, Kept = 0;
    int ViewportDraws = 0;
    std::vector<unsigned char> Picture;
};

class EngineWindowFramesGLTest : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it is
        // checked here before anything needs the context. TearDown still runs then, with Engine
        // null.
        if (IsSkipped() || HasFatalFailure()) return;
        SetTimeSource(AlwaysLater);
        VirtualMemoryInit();
        Engine = std::make_unique<TestEngine>();
        RegisterCommandHandlers();
        Host.CanvasWidth = Side;
        Host.CanvasHeight = Side;
        // The mesh is finished by hand (topology, working vertices, normals, octree) before the
        // object becomes current, and before the viewports frame it below.
        KVX_Object* object = Engine->Managers->ObjectManager->NewObject();
        object->Mesh = MakeQuadGridMesh(4, object);
        KVX_Mesh& mesh = *object->Mesh;
        mesh.RebuildTopology();
        mesh.ResetWorkingVertices();
        mesh.RecomputeNormals(false);
        mesh.BuildOctree();
        Engine->Managers->ObjectManager->SetCurrentObject(object);
        Gui = std::make_unique<KVX_Gui>(Engine->App);
        // The application gets its pointer to the GUI before the main window is made. TearDown
        // clears it again before the GUI is destroyed.
        Engine->App->Gui = Gui.get();
        Gui->CreateMainWindow();
        Window().InstallCallbacks();
        Engine->App->EngineReady = 1;
        Host.Callbacks.Reshape(Side, Side);
        for (int i = 0; i < 4; ++i) Engine->Managers->ViewportManager->GetViewport(i)->FrameView(object, 2);
        // A label over the main viewport, kept above the panels.
        Label = TGui_CreateNode(&Window(), "Label", 80, 20);
        Label->KeepOnTop = true;
        Label->SetPosition(90, 100);
        // White face and black text. The test later writes 0 into FaceColour[1], which changes the
        // picture only because the value starts at 1.
        for (float& c : Label->FaceColour) c = 1.0f;
        for (float& c : Label->TextColour) c = 0.0f;
    }
    void TearDown() override
    {
        if (Engine) {
            KVX_ToolManager& tools = *Engine->Managers->ToolManager;
            // The tests pick a tool and mirror lines; both are cleared while the engine still
            // exists, so no tool stays current during the teardown.
            tools.CurrentTool = tools.PreviousTool = tools.LastNonNavigatorTool = nullptr;
            tools.MirrorX = tools.MirrorY = 0;
            Engine->App->Gui = nullptr;
        }
        // The GUI was built on Engine->App, so it goes before the engine does. Virtual memory is
        // shut down only after both.
        Gui.reset();
        Engine.reset();
        ClearEventQueues();
        VirtualMemoryShutdown();
        SetTimeSource(nullptr);
    }

    KVX_MainWindow& Window() { return *Gui->GetMainWindow(); }
    // As the shell does: the canvas's new size, then the window's.
    void Resize(int width)
    {
        Host.CanvasWidth = width;
        Host.Callbacks.Reshape(width, Side);
    }

    FrameResult Frame()
    {
        TraceCounter trace;
        // The counters run on for the window's whole life, so they are read before the frame and
        // subtracted after it.
        const uint64_t drawn = Window().FramesDrawn, kept = Window().FramesKept;
        Window().DisplayCB();
        // Events are processed while the trace is still counting, so a viewport drawn by an event
        // handler is included in ViewportDraws.
        KVX_ProcessEvents();
        FrameResult result;
        result.Drawn = Window().FramesDrawn - drawn;
        result.Kept = Window().FramesKept - kept;
        // The count depends on this exact trace text. The redraw request case expects more than 0,
        // so it fails if the text no longer matches.
        result.ViewportDraws = trace.Count("FFF- DrawViewport");
        result.Picture = ReadBackRGBA(0, 0, Side, Side);
        return result;
    }
    // Frames until one is kept; the picture the tree drew last.
    ::testing::AssertionResult Settle(std::vector<unsigned char>& drawnPicture)
    {
        // With frames drawn, drawn, kept, drawnPicture ends as the second one. If the first frame
        // is already kept, the caller's picture is left as it was, so callers that have just drawn
        // a frame must store it there first.
        for (int i = 0; i < 12; ++i) {
            FrameResult frame = Frame();
            if (frame.Kept) return ::testing::AssertionSuccess();
            drawnPicture = std::move(frame.Picture);
        }
        return ::testing::AssertionFailure() << "no frame was kept in 12 without a change";
    }

    std::unique_ptr<TestEngine> Engine;
    ScriptedWindowHost Host{1600, 1200};
    std::unique_ptr<KVX_Gui> Gui;
    TGui_Node* Label = nullptr;
};

TEST_F(EngineWindowFramesGLTest, AnUnchangedFrameShowsTheKeptPictureAndEveryChangeDrawsTheTreeAgain)
{
    std::vector<unsigned char> drawn;
    ASSERT_TRUE(Settle(drawn));
    // Settle has already used up one kept frame; this is a further one, so keeping has to last
    // longer than a single frame.
    const FrameResult idle = Frame();
    EXPECT_EQ(idle.Kept, 1u);
    EXPECT_EQ(idle.Drawn, 0u);
    EXPECT_EQ(idle.ViewportDraws, 0) << "an idle frame draws no viewport";
    EXPECT_TRUE(idle.Picture == drawn) << "the kept picture is the last frame drawn";

    KVX_ToolManager& tools = *Engine->Managers->ToolManager;
    KVX_Viewport& aux = *Engine->Managers->ViewportManager->GetViewport(1);
    struct Change {
        const char* What;
        std::function<void()> Make;
        bool Shows; // the picture differs from the one before; else a viewport renders again
    };
    // MirrorX stays 1 for the cases after this one, so the resizes run with the overlay showing.
    auto mirrorLines = [&] {
        tools.SetCurrentTool(Engine->Managers->ObjectManager->GetCurrentMesh(), tools.RotateView);
        tools.MirrorX = 1;
    };
    // The cases build on one another and their order matters: the node can be shown only after it
    // was hidden, and the size goes back only after the resize. Several write straight into
    // fields, with no call that could announce the change, so the window has to notice them by
    // itself.
    const Change changes[] = {
        {"a label's text", [&] { Label->SetText("Other", false); }, true},
        {"a colour written into the node", [&] { Label->FaceColour[1] = 0.0f; }, true},
        {"a position written into the node", [&] { Label->X += 12; }, true},
        {"the node hidden", [&] { Label->Hide(); }, true},
        {"the node shown", [&] { Label->Visible = true; }, true},
        {"a viewport's redraw request", [&] { aux.RequestRedraw(2); }, false},
        {"the tool's overlay (mirror lines)", mirrorLines, true},
        {"a resize", [&] { Resize(Side - 16); }, true},
        {"the size back", [&] { Resize(Side); }, true},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.What);
        const std::vector<unsigned char> before = drawn;
        change.Make();
        const FrameResult next = Frame();
        EXPECT_EQ(next.Drawn, 1u) << "the frame after the change draws the tree";
        EXPECT_EQ(next.Kept, 0u);
        if (change.Shows) EXPECT_FALSE(next.Picture == before) << "and shows the change";
        if (!change.Shows) EXPECT_GT(next.ViewportDraws, 0) << "the viewport asked for is drawn";
        // Settle may find the next frame kept at once and then leaves this picture alone, so it
        // must already be the changed one.
        drawn = next.Picture;
        ASSERT_TRUE(Settle(drawn));
        const FrameResult after = Frame();
        EXPECT_EQ(after.Kept, 1u);
        EXPECT_TRUE(after.Picture == drawn) << "the picture kept after the change is the changed one";
    }
}

// While the user drags, each viewport keeps its picture in the back buffer from frame to
// frame, and a tool's overlay says where it draws before it draws: once the overlay moved,
// the frame shows what a frame drawn whole shows.
TEST_F(EngineWindowFramesGLTest, ADragFrameAfterTheOverlayMovedShowsWhatAWholeFrameShows)
{
    KVX_ToolManager& tools = *Engine->Managers->ToolManager;
    KVX_Renderer4State& main = *Engine->Managers->ViewportManager->GetViewport(0)->r4s;
    // This setting and the busy state outlive the drag, so both are put back at the end of the
    // test.
    SetBackBufferKeptOverSwaps(true);
    tools.SetCurrentTool(Engine->Managers->ObjectManager->GetCurrentMesh(), tools.RotateView);
    tools.SetInputBusy(1);
    tools.MirrorX = 1;
    // Two frames fill the kept pictures. The next check makes sure the main viewport has reached
    // the state in which its pass draws nothing, else the comparison below would prove little.
    for (int i = 0; i < 2; ++i) Frame();
    ASSERT_EQ(main.GetKeptGLPicture().LastPass, KVX_KeptGLPicture::Pass::Nothing) << "the picture is kept";
    const FrameResult lines = Frame();
    tools.MirrorX = 0;
    tools.MirrorY = 1;
    const FrameResult moved = Frame();
    EXPECT_EQ(main.GetKeptGLPicture().LastPass, KVX_KeptGLPicture::Pass::Nothing);
    EXPECT_FALSE(moved.Picture == lines.Picture) << "the overlay moved";
    // With the kept pictures forgotten, the next frame has to draw the viewport whole. Nothing
    // else changed since the moved frame, so the two pictures must be equal.
    ForgetKeptGLPictures();
    const FrameResult whole = Frame();
    EXPECT_EQ(main.GetKeptGLPicture().LastPass, KVX_KeptGLPicture::Pass::Whole);
    EXPECT_TRUE(moved.Picture == whole.Picture);
    tools.SetInputBusy(0);
    SetBackBufferKeptOverSwaps(false);
}

} // namespace

// A viewport panel leaves the overlays' stipples set, neither switched on: at its making with
// the context current, else (the start, before the canvas is shown) at its first draw.
TEST_F(EngineWindowFramesGLTest, ViewportPanelsSetTheOverlayStipplesOnceTheContextIsCurrent)
{
    // Factor 3, pattern 0x1234 and all-one rows differ from what stipplesSet looks for, so a pass
    // afterwards means that the panel set them.
    auto scramble = [] {
        glLineStipple(3, 0x1234);
        GLubyte ones[128];
        std::fill(std::begin(ones), std::end(ones), GLubyte(0xFF));
        glPolygonStipple(ones);
    };
    auto stipplesSet = []() -> ::testing::AssertionResult {
        GLint factor = 0, pattern = 0;
        glGetIntegerv(GL_LINE_STIPPLE_REPEAT, &factor);
        glGetIntegerv(GL_LINE_STIPPLE_PATTERN, &pattern);
        GLubyte rows[128] = {};
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        // Reading the polygon stipple obeys the pack settings. They are fixed here for 32 rows of
        // 4 bytes, and the push and pop around them restore the caller's values.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glGetPolygonStipple(rows);
        glPopClientAttrib();
        if (factor != 1 || pattern != 0xAAAA)
            return ::testing::AssertionFailure() << "line stipple " << factor << " " << std::hex << pattern;
        // i / 4 is the row: bytes 0 to 3 must be 0xAA, bytes 4 to 7 0x55, and so on, a
        // checkerboard of single pixels.
        for (int i = 0; i < 128; ++i)
            if (rows[i] != ((i / 4) % 2 ? 0x55 : 0xAA))
                return ::testing::AssertionFailure() << "polygon stipple byte " << i << ": " << int(rows[i]);
        if (glIsEnabled(GL_LINE_STIPPLE) || glIsEnabled(GL_POLYGON_STIPPLE))
            return ::testing::AssertionFailure() << "a stipple was switched on";
        return ::testing::AssertionSuccess();
    };
    for (const bool current : {true, false}) {
        SCOPED_TRACE(current ? "context current" : "no context yet");
        scramble();
        // The panel is then constructed without a context. It is made current again before the
        // state is read, since GL queries need one.
        if (!current) SharedGLContext().Release();
        auto* panel = new KVX_ViewportPanel(&Window());
        ASSERT_TRUE(SharedGLContext().MakeCurrent());
        // With a context the constructor has set the stipples already; without one the scrambled
        // values are still there, so the result equals current.
        EXPECT_EQ(stipplesSet(), current);
        panel->Draw();
        EXPECT_TRUE(stipplesSet());
        // Scrambled a second time, the stipples must stay so through another draw, which shows
        // that the panel sets them once and not at every draw.
        scramble();
        panel->Draw();
        EXPECT_FALSE(stipplesSet()) << "set once; the tools' draw lists set their own";
        delete panel;
    }
}
