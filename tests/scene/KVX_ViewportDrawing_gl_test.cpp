// DrawViewport against a real context: which render each repaint asks for, and the cached
// picture of an idle view.
#include "tests/Renderer4/GLRenderScene.h"

#include "brushes/KVX_BrushTileManager.h"
#include "materials/KVX_Layer.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

namespace {

constexpr int32_t Soft = KVX_Renderer4State::SoftwareKind;
constexpr int32_t GL = KVX_Renderer4State::OpenGLKind;

class DeformerTool : public KVX_Tool {
public:
    bool IsDeformer() const override { return true; }
};

// What the repaint may set up before DrawViewport.
struct Situation {
    bool Busy = false, Pending = false, ViewChanging = false, Deformer = false;
    int32_t Special = 0;
    bool FlashSelection = false, FlashGroups = false;
    int Viewport = 0;
    int32_t MainMode = 4, OwnMode = 4;
    bool OwnFlags = false; // the viewport keeps display settings of its own
    int32_t Redraw = 2;
    bool OtherStale = false; // another shown viewport has not drawn this frame yet
};

// What it asked the renderer for.
struct Request {
    int32_t Kind, Mode;
    bool Lists = true, CreateLists = true;
    uint32_t Flags = 0;
    bool Cached = false; // the picture was captured and the redraw request cleared
};

} // namespace

class ViewportDrawingGLTest : public GLRenderTest {
protected:
    void SetUp() override
    {
        GLRenderTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (int i = 0; i < 2; ++i) {
            KVX_Viewport& v = *Views().GetViewport(i);
            v.SetViewportRect(64 * i, 0, 64, 48);
            v.Shown = 1;
        }
        Scene->AddGrid(8, -0.5f, -0.5f, 1.0f);
    }
    void TearDown() override
    {
        Managers().ToolManager->SetCurrentTool(nullptr, nullptr);
        GLRenderTest::TearDown();
    }
    KVX_ViewportManager& Views() { return *Managers().ViewportManager; }

    KVX_Viewport& Apply(const Situation& s)
    {
        KVX_ToolManager& tools = *Managers().ToolManager;
        tools.SetInputBusy(s.Busy);
        tools.SetObjectUpdatePending(s.Pending);
        tools.SetCurrentTool(nullptr, s.Deformer ? &Deformer : nullptr);
        Views().ViewChanging = s.ViewChanging;
        Views().SpecialViewMode = s.Special;
        Views().FlashSelection = s.FlashSelection;
        Views().FlashDisplayGroupsPending = s.FlashGroups;
        KVX_Viewport& main = *Views().GetViewport(0);
        KVX_Viewport& v = *Views().GetViewport(s.Viewport);
        main.DisplayMode = s.MainMode;
        v.DisplayMode = s.OwnMode;
        v.GetDisplaySettings().DisplayFlags =
            s.OwnFlags ? (KVX_Layer::Textured | KVX_Layer::Smooth) : KVX_Layer::DefaultDisplayFlags;
        v.InvalidateCachedPicture();
        v.PendingRedraw = s.Redraw;
        Scene->Engine->App->RepaintCount = 10;
        for (int i = 0; i < 2; ++i) Views().GetViewport(i)->LastDrawnFrame = 10;
        KVX_Viewport& other = *Views().GetViewport(1 - s.Viewport);
        if (s.OtherStale) other.LastDrawnFrame = 9;
        return v;
    }

    DeformerTool Deformer;
};

// The table of the repaint's choices: software pictures for idle map, tile and resolution
// views, OpenGL while busy; display lists only where the shared lists fit.
TEST_F(ViewportDrawingGLTest, EachRepaintAsksForTheRenderItsSituationNeeds)
{
    const uint32_t Partial = KVX_Renderer4State::PartialRedraw, Marks = KVX_Renderer4State::ClearChangeMarks;
    struct Case {
        const char* What;
        Situation S;
        Request R;
    } cases[] = {
        {"idle shiny grey", {}, {GL, 4, true, true, 0, true}},
        {"display mode 0 draws shiny grey", {.MainMode = 0, .OwnMode = 0}, {GL, 4, true, true, 0, true}},
        {"display mode 5 draws shiny grey", {.MainMode = 5, .OwnMode = 5}, {GL, 4, true, true, 0, true}},
        {"group colours", {.MainMode = 1, .OwnMode = 1}, {GL, 1, true, true, 0, true}},
        {"material colours", {.MainMode = 2, .OwnMode = 2}, {GL, 2, true, true, 0, true}},
        {"idle map channel", {.MainMode = 3, .OwnMode = 3}, {Soft, 10, true, true, 0, true}},
        {"dragging the map channel", {.Busy = true, .MainMode = 3, .OwnMode = 3}, {GL, 10, true, true, 0, false}},
        {"a changing view", {.ViewChanging = true, .MainMode = 3, .OwnMode = 3}, {GL, 10, true, true, 0, false}},
        {"a selection stroke shows the hot selection", {.Pending = true}, {GL, 5, true, true, 0, false}},
        {"dragging a deformer", {.Busy = true, .Deformer = true}, {GL, 4, true, false, 0, false}},
        {"hot selection view", {.Special = 1}, {GL, 5, true, true, 0, true}},
        {"idle resolution view", {.Special = 4}, {Soft, 7, true, true, 0, true}},
        {"busy resolution view", {.Busy = true, .Special = 4}, {GL, 7, true, true, 0, false}},
        {"quick render view", {.Special = 3, .Redraw = 1}, {GL, 8, false, true, Marks, true}},
        {"quick render view on an aux viewport", {.Special = 3, .Viewport = 1}, {GL, 4, true, true, 0, true}},
        {"an aux viewport following the main one",
         {.Viewport = 1, .MainMode = 2, .OwnMode = 2},
         {GL, 2, true, true, 0, true}},
        {"an aux viewport in another mode",
         {.Viewport = 1, .MainMode = 2, .OwnMode = 4},
         {GL, 2, false, true, 0, true}},
        {"an aux viewport with its own settings", {.Viewport = 1, .OwnFlags = true}, {GL, 4, false, true, 0, true}},
        {"a group flash in group colours",
         {.FlashGroups = true, .MainMode = 1, .OwnMode = 1},
         {GL, 1, false, true, 0, true}},
        {"a group flash in another mode", {.FlashGroups = true}, {GL, 1, false, true, 0, true}},
        {"a selection flash", {.FlashSelection = true}, {GL, 5, false, true, 0, true}},
        {"a partial redraw", {.Redraw = 1}, {GL, 4, true, true, Partial | Marks, true}},
        {"a partial redraw another viewport still needs",
         {.Redraw = 1, .OtherStale = true},
         {GL, 4, true, true, Partial, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        KVX_Viewport& v = Apply(c.S);
        Views().DrawViewport(&v);
        const KVX_Renderer4State& s = *v.r4s;
        EXPECT_EQ(s.RendererKind, c.R.Kind);
        EXPECT_EQ(s.DisplayMode, c.R.Mode);
        EXPECT_EQ(s.UseDisplayLists, c.R.Lists);
        EXPECT_EQ(s.CreateDisplayLists, c.R.CreateLists);
        EXPECT_EQ(s.RenderFlags, c.R.Flags);
        EXPECT_EQ(s.MakeUnlitCopy && s.SplitAlpha, c.R.Kind == Soft);
        EXPECT_TRUE(s.ViewportRender && s.ShowPlaceholders && s.ShowBackground);
        EXPECT_EQ(v.HasCachedPicture(), c.R.Cached);
        EXPECT_EQ(v.PendingRedraw, c.R.Cached ? 0 : c.S.Redraw);
        EXPECT_EQ(v.LastDrawnFrame, 10);
        EXPECT_FALSE(s.Busy.load()) << "the picture is complete on return";
    }
}

TEST_F(ViewportDrawingGLTest, TheDisplaySettingsGiveLightingShadingFilterAndOverlays)
{
    const struct {
        int32_t Flags;
        bool Lighting, Flat, Filter, Wire, Vertices;
    } cases[] = {
        {KVX_Layer::DefaultDisplayFlags, true, false, false, false, false},
        {KVX_Layer::UseViewportDefault | KVX_Layer::Filter | KVX_Layer::WireFrameOverlay, false, true, true, true,
         false},
        {KVX_Layer::UseViewportDefault | KVX_Layer::Smooth | KVX_Layer::VertexOverlay, false, false, false, false,
         true},
    };
    KVX_Viewport& v = *Views().GetViewport(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Flags);
        v.GetDisplaySettings().DisplayFlags = c.Flags;
        v.PendingRedraw = 2;
        Views().DrawViewport(&v);
        const KVX_Renderer4State& s = *v.r4s;
        EXPECT_EQ(s.UseLighting, c.Lighting);
        EXPECT_EQ(s.FlatShading, c.Flat);
        EXPECT_EQ(s.Filter, c.Filter);
        EXPECT_EQ(s.WireFrameOverlay, c.Wire);
        EXPECT_EQ(s.VertexOverlay, c.Vertices);
    }
}

// Without a brush texture the tile view cannot be drawn: it switches off and the viewport
// is drawn in its display mode. With one it stays and draws in the tile view's mode.
TEST_F(ViewportDrawingGLTest, TheBrushTileViewSwitchesOffWithoutATextureAndDrawsWithOne)
{
    KVX_BrushTileManager& tiles = *Managers().BrushTileManager;
    for (const bool texture : {false, true}) {
        SCOPED_TRACE(texture);
        if (texture) {
            const unsigned char pixels[4 * 4 * 3] = {};
            ASSERT_TRUE(tiles.SetBrushTexture(pixels, 4, 4, 3, nullptr));
        }
        KVX_Viewport& v = Apply({.Special = 2, .MainMode = 2, .OwnMode = 2});
        Views().DrawViewport(&v);
        EXPECT_EQ(Views().SpecialViewMode, texture ? 2 : 0);
        EXPECT_EQ(v.r4s->DisplayMode, texture ? 6 : 2);
        EXPECT_EQ(tiles.HasBrushImage != 0, texture);
    }
}

// The first repaint of an idle view renders and caches it; the next ones only draw the
// cache, until a redraw is asked for.
TEST_F(ViewportDrawingGLTest, ASecondIdleRepaintDrawsTheCacheOnly)
{
    KVX_Viewport& v = Apply({});
    TraceCounter traces;
    Views().DrawViewport(&v);
    EXPECT_EQ(traces.Count("FFF- Rendering"), 1);
    const TGuiPicture first = Snap(v);
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    traces.Clear();
    Views().DrawViewport(&v);
    EXPECT_EQ(traces.Count("FFF- DrawViewport"), 1);
    EXPECT_EQ(traces.Count("FFF- Rendering"), 0);
    EXPECT_EQ(traces.Count("BBB-"), 0);
    EXPECT_EQ(Snap(v).RGBA, first.RGBA);
    v.RequestRedraw(2);
    traces.Clear();
    Views().DrawViewport(&v);
    EXPECT_EQ(traces.Count("FFF- Rendering"), 1);
}

// The idle map channel view is the software picture (no routine draws its polygons yet, so
// it holds the background), presented in the viewport's rectangle.
TEST_F(ViewportDrawingGLTest, TheIdleSoftwarePictureIsShownInTheViewport)
{
    KVX_Viewport& v = Apply({.Viewport = 1, .MainMode = 3, .OwnMode = 3});
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    Views().DrawViewport(&v);
    ASSERT_EQ(v.r4s->RendererKind, Soft);
    const TGuiPicture screen = Snap(v);
    const unsigned char* picture = v.r4s->RenderedPixels.GetPixels();
    int wrong = 0;
    for (size_t i = 0; i < size_t(64) * 48; ++i)
        for (int c = 0; c < 3; ++c) wrong += picture[i * 4 + c] != screen.RGBA[i * 4 + c];
    EXPECT_EQ(wrong, 0);
    EXPECT_NE(screen.RGBA[0], 255) << "the background, not what the frame buffer held";
}

// While the user turns one view, the view change redraws that viewport only: another one
// that waits for no redraw shows its cached picture, not a new render; the turned one is
// rendered each repaint and cached once the change ends. A busy tool still renders all.
TEST_F(ViewportDrawingGLTest, DuringAViewChangeTheStillViewportsShowTheirCachedPictures)
{
    KVX_Viewport& turned = *Views().GetViewport(0);
    KVX_Viewport& still = *Views().GetViewport(1);
    Apply({.Viewport = 1});
    Views().DrawViewport(&still);
    ASSERT_TRUE(still.HasCachedPicture());
    const TGuiPicture picture = Snap(still);
    Views().ViewChanging = 1;
    TraceCounter traces;
    for (int frame = 0; frame < 2; ++frame) {
        Views().RedrawViewport(&turned);
        Views().DrawViewport(&turned);
        Views().DrawViewport(&still);
    }
    EXPECT_EQ(traces.Count("FFF- Rendering"), 2) << "the turned viewport alone, each frame";
    EXPECT_FALSE(turned.HasCachedPicture());
    EXPECT_EQ(Snap(still).RGBA, picture.RGBA);
    Views().ViewChanging = 0;
    Views().DrawViewport(&turned);
    EXPECT_TRUE(turned.HasCachedPicture());
    EXPECT_EQ(turned.PendingRedraw, 0);
    // A deformer's drag changes what every viewport shows.
    Managers().ToolManager->SetInputBusy(1);
    traces.Clear();
    Views().DrawViewport(&still);
    EXPECT_EQ(traces.Count("FFF- Rendering"), 1);
    Managers().ToolManager->SetInputBusy(0);
}
