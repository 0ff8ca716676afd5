// The OpenGL picture a viewport keeps in the back buffer while the user drags: a render
// after some nodes changed draws their rectangles only and gives the pixels of a whole
// render, one after nothing changed draws nothing, what was drawn over the picture is put
// back, and anything the picture depends on outside the lists makes the render whole.
#include "GLRenderScene.h"

#include "Renderer/Renderer4/KVX_KeptGLPicture.h"
#include "foundation/DisplayListCounter.h"
#include "foundation/KeptGLPictures.h"
#include "foundation/LatencyTrace.h"
#include "mesh/TWEMOctreeNode.h"
#include "tools/KVX_Brush_V4.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace {

constexpr int32_t ShinyGrey = 4;
using Pass = KVX_KeptGLPicture::Pass;

} // namespace

class KeptGLPictureTest : public GLRenderTest {
protected:
    void SetUp() override
    {
        GLRenderTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        SetBackBufferKeptOverSwaps(true);
        View().SetViewportRect(0, 0, 160, 120);
        // More polygons than one list takes: the render draws the root's children.
        Grid = &Scene->AddGrid(96, -0.9f, -0.8f, 1.6f, true, 3);
        Managers().ViewportManager->WireframeColor[2] = 0.6f;
    }
    void TearDown() override
    {
        SetBackBufferKeptOverSwaps(false);
        GLRenderTest::TearDown();
    }

    // A lit render with wireframe, as the viewport drawing makes it while the user drags, one
    // frame after the last.
    void Render(KVX_Renderer4State& state, bool keep = true)
    {
        ++GetApplication()->RepaintCount;
        PrepareGL(state, ShinyGrey);
        state.UseLighting = true;
        state.ViewportRender = true;
        state.WireFrameOverlay = true;
        state.KeepGLPicture = keep;
        Renderer.RenderViewport(&state);
    }
    // Frames that begin as the program begins them, without drawing the viewport.
    static void BeginFrames(KVX_Renderer4State& state, int count)
    {
        for (int i = 0; i < count; ++i) {
            ++GetApplication()->RepaintCount;
            state.CompleteKeptGLPicture();
        }
    }
    // Two renders of an unchanged scene: the second keeps the picture and draws nothing.
    KVX_KeptGLPicture& RenderSettled(KVX_Renderer4State& state)
    {
        Render(state);
        Render(state);
        KVX_KeptGLPicture& kept = state.GetKeptGLPicture();
        EXPECT_EQ(kept.LastPass, Pass::Nothing);
        return kept;
    }
    // The picture a render of everything gives now.
    TGuiPicture WholeRender()
    {
        KVX_Renderer4State whole;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Render(whole, false);
        return Snap(View());
    }
    // The vertices in the lower left corner move a little to the right, with their normals;
    // each leaf that holds one of them and its ancestors lose their lists and take in the
    // moved corners, as a chisel's dab leaves them.
    void PushCorner()
    {
        KVX_Mesh& mesh = *Grid;
        float* xyz = mesh.GetWorkingPositions().GetData();
        std::set<int32_t> moved;
        for (int32_t v = 0; v < mesh.GetVCount(); ++v)
            if (xyz[3 * v] < -0.7f && xyz[3 * v + 1] < -0.6f) {
                xyz[3 * v] += 0.01f;
                moved.insert(v);
            }
        mesh.RecomputeNormals(false);
        for (TWEMOctreeNode<int>* leaf : RenderScene::LeavesWithPolygons(mesh)) {
            const int32_t* visible = mesh.GetVisiblePolygons();
            bool touched = false;
            for (int32_t i = leaf->PolygonStart; i < leaf->PolygonEnd && !touched; ++i)
                for (int32_t c = 0; c < mesh.GetPolygonCornerCount(visible[i]); ++c)
                    touched = touched || moved.count(mesh.GetPolygonVertex(visible[i], c)) > 0;
            if (!touched) continue;
            for (TWEMOctreeNode<int>* node = leaf; node; node = node->Parent) {
                node->DeleteDisplayList();
                node->TightMax[0] += 0.01f;
            }
        }
    }
    // The same move as a chisel's dab makes it: the corner's vertices in the affected list,
    // their places noted before the move when noted, then the brush's refresh of the tree.
    void DabCorner(bool noted)
    {
        KVX_Mesh& mesh = *Grid;
        mesh.PrepareAffectedBuffers();
        KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
        float* xyz = mesh.GetWorkingPositions().GetData();
        for (int32_t v = 0; v < mesh.GetVCount(); ++v)
            if (xyz[3 * v] < -0.7f && xyz[3 * v + 1] < -0.6f) lists.AddVertex(v, 1.0f);
        if (noted) NoteAffectedPlacesBeforeMove(mesh);
        for (int32_t i = 0; i < lists.VertexCount; ++i) xyz[3 * lists.Vertices[i].Vertex] += 0.01f;
        mesh.RecomputeNormals(false);
        RefreshAffectedOctreeNodes(mesh, true);
    }
    static int64_t PassArea(const KVX_KeptGLPicture& kept)
    {
        int64_t area = 0;
        for (const KVX_PixelRect& r : kept.LastRects) area += r.Area();
        return area;
    }

    KVX_Renderer4 Renderer;
    KVX_Mesh* Grid = nullptr;
};

TEST_F(KeptGLPictureTest, ARenderAfterADabDrawsTheChangedNodesRectanglesAndGivesTheWholeRendersPixels)
{
    TraceCounter traces;
    KVX_Renderer4State state;
    Render(state);
    KVX_KeptGLPicture& kept = state.GetKeptGLPicture();
    EXPECT_EQ(kept.LastPass, Pass::Whole) << "the first render";
    const int nodes = traces.Count("BBB- Creating");
    ASSERT_GT(nodes, 4);
    const TGuiPicture before = Snap(View());

    PushCorner();
    traces.Clear();
    Render(state);
    ASSERT_EQ(kept.LastPass, Pass::Rectangles);
    EXPECT_NE(Snap(View()).RGBA, before.RGBA) << "the wireframe moved";
    EXPECT_LT(PassArea(kept), int64_t(View().Width) * View().Height / 2);
    EXPECT_GT(traces.Count("BBB- Creating"), 0) << "the changed nodes record their lists";
    EXPECT_LT(traces.Count("BBB- Creating") + traces.Count("BBB- drawing existing"), nodes)
        << "the nodes far from the corner are left as they are";

    // A second dab at the same place, then the pixels of a render of everything.
    PushCorner();
    Render(state);
    EXPECT_EQ(kept.LastPass, Pass::Rectangles);
    const TGuiPicture kept2 = Snap(View());
    EXPECT_EQ(WholeRender().RGBA, kept2.RGBA);
}

TEST_F(KeptGLPictureTest, NothingChangedDrawsNothingAndWhatWasDrawnOverIsPutBack)
{
    TraceCounter traces;
    KVX_Renderer4State state;
    Render(state);
    const TGuiPicture first = Snap(View());
    traces.Clear();
    Render(state);
    KVX_KeptGLPicture& kept = state.GetKeptGLPicture();
    EXPECT_EQ(kept.LastPass, Pass::Nothing);
    EXPECT_EQ(traces.Count("BBB-"), 0) << "not a list was called";
    EXPECT_EQ(Snap(View()).RGBA, first.RGBA);

    // A tool's overlay and a widget over the picture (canvas pixels from the top left), each
    // said before it is drawn.
    const int32_t canvas = GLTestContext::Height;
    glEnable(GL_SCISSOR_TEST);
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    for (const auto& [x, y, w, h] : {std::array{20, 30, 30, 12}, std::array{100, 60, 40, 40}}) {
        state.NoteDrawnOver(x, y, w, h);
        glScissor(x, canvas - y - h, w, h);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_NE(Snap(View()).RGBA, first.RGBA);
    traces.Clear();
    Render(state);
    EXPECT_EQ(kept.LastPass, Pass::Nothing) << "put back from the clean copy";
    EXPECT_EQ(kept.LastRestored.size(), 2u);
    EXPECT_EQ(traces.Count("BBB-"), 0);
    EXPECT_EQ(Snap(View()).RGBA, first.RGBA);
}

// A dab whose change was noted draws again the box of its polygons before and after the
// move, not the whole of the nodes that hold them; without the note, or with a list dropped
// another way since, the nodes are drawn whole. Each gives the pixels of a whole render.
TEST_F(KeptGLPictureTest, ANotedDabDrawsItsChangesBoxNotItsNodesWithTheWholeRendersPixels)
{
    struct Case {
        const char* Name;
        bool Noted, PlainDropSince;
    };
    const Case cases[] = {{"noted", true, false}, {"not noted", false, false}, {"noted, a list dropped since", true, true}};
    int64_t areas[3] = {};
    for (int i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.Name);
        KVX_Renderer4State state;
        KVX_KeptGLPicture& kept = RenderSettled(state);
        ASSERT_EQ(kept.LastPass, Pass::Nothing);
        const TGuiPicture before = Snap(View());
        DabCorner(c.Noted);
        if (c.PlainDropSince) {
            // The lists of a leaf far from the corner and of the nodes above it.
            std::vector<TWEMOctreeNode<int>*> leaves = RenderScene::LeavesWithPolygons(*Grid);
            auto far = std::max_element(leaves.begin(), leaves.end(), [](auto* a, auto* b) {
                return a->TightMin[0] + a->TightMin[1] < b->TightMin[0] + b->TightMin[1];
            });
            ASSERT_NE(far, leaves.end());
            for (TWEMOctreeNode<int>* node = *far; node; node = node->Parent) node->DeleteDisplayList();
        }
        Render(state);
        ASSERT_EQ(kept.LastPass, Pass::Rectangles);
        areas[i] = PassArea(kept);
        const TGuiPicture drawn = Snap(View());
        EXPECT_NE(drawn.RGBA, before.RGBA) << "the wireframe moved";
        EXPECT_EQ(WholeRender().RGBA, drawn.RGBA);
    }
    EXPECT_LT(areas[0], areas[1]) << "the box is smaller than the nodes";
    EXPECT_GT(areas[2], areas[0]) << "a plain drop draws the nodes whole";
}

// Between two strokes the viewport shows its idle picture: the next render puts the clean
// copy back whole and draws only what changed since, with the pixels of a render of
// everything; a picture unchanged comes back as it was.
TEST_F(KeptGLPictureTest, AfterFramesDrawnOtherwiseTheCleanCopyComesBackWhole)
{
    struct Case {
        const char* Name;
        bool SkipsFrames, Dab;
    };
    const Case cases[] = {{"frames went by without the viewport", true, false},
                          {"drawn otherwise in the frame before", false, false},
                          {"frames went by, then a dab", true, true},
                          {"drawn otherwise, then a dab", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TraceCounter traces;
        KVX_Renderer4State state;
        KVX_KeptGLPicture& kept = RenderSettled(state);
        ASSERT_EQ(kept.LastPass, Pass::Nothing);
        const TGuiPicture first = Snap(View());
        if (c.SkipsFrames) BeginFrames(state, 3);
        else state.NoteDrawnOverWhole();
        // The idle picture over the viewport.
        glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        if (c.Dab) PushCorner();
        traces.Clear();
        Render(state);
        EXPECT_EQ(kept.LastPass, c.Dab ? Pass::Rectangles : Pass::Nothing);
        const KVX_PixelRect view{0, GLTestContext::Height - View().Height, View().Width, GLTestContext::Height};
        EXPECT_EQ(kept.LastRestored, std::vector<KVX_PixelRect>{view});
        if (!c.Dab) {
            EXPECT_EQ(traces.Count("BBB-"), 0) << "not a list was called";
            EXPECT_EQ(Snap(View()).RGBA, first.RGBA);
            continue;
        }
        EXPECT_LT(PassArea(kept), int64_t(View().Width) * View().Height / 2);
        const TGuiPicture after = Snap(View());
        EXPECT_NE(after.RGBA, first.RGBA) << "the wireframe moved";
        EXPECT_EQ(WholeRender().RGBA, after.RGBA);
    }
}

// What a render drew after a dab is not in the clean copy until something is about to cover
// it or the next frame begins. Covered as announced in the frame after, as a stroke's end
// draws the idle picture, or after frames began, it is copied first and the next render
// draws nothing; when frames went by whose starts did not complete the clean copy and the
// viewport was covered unannounced, the next render draws it again, announced since or not.
// Each gives the pixels of a whole render.
TEST_F(KeptGLPictureTest, WhatTheCleanCopyLacksIsCopiedBeforeItIsCoveredOrElseDrawnAgain)
{
    struct Case {
        const char* Name;
        int Frames; // before the cover
        bool Begun, Announced;
        Pass Expected;
    };
    const Case cases[] = {{"drawn otherwise in the frame after", 1, false, true, Pass::Nothing},
                          {"frames began, then covered unannounced", 3, true, false, Pass::Nothing},
                          {"frames went by, covered unannounced", 3, false, false, Pass::Rectangles},
                          {"frames went by, covered, then drawn otherwise", 3, false, true, Pass::Rectangles}};
    const auto cover = [] {
        glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TraceCounter traces;
        KVX_Renderer4State state;
        KVX_KeptGLPicture& kept = RenderSettled(state);
        // The clean copy takes all of the picture; the next render puts it back as it was.
        state.NoteDrawnOverWhole();
        Render(state);
        ASSERT_EQ(kept.LastPass, Pass::Nothing);
        ASSERT_TRUE(kept.UncopiedRects.empty());
        DabCorner(true);
        Render(state);
        ASSERT_EQ(kept.LastPass, Pass::Rectangles);
        ASSERT_FALSE(kept.UncopiedRects.empty()) << "the dab's rectangles wait for a cover";
        const TGuiPicture dabbed = Snap(View());
        if (c.Begun) BeginFrames(state, c.Frames);
        else GetApplication()->RepaintCount += c.Frames;
        const bool coveredFirst = c.Frames > 1;
        if (coveredFirst) cover();
        if (c.Announced) state.NoteDrawnOverWhole();
        if (!coveredFirst) cover();
        traces.Clear();
        Render(state);
        EXPECT_EQ(kept.LastPass, c.Expected);
        EXPECT_LT(PassArea(kept), int64_t(View().Width) * View().Height / 2);
        if (c.Expected == Pass::Nothing) EXPECT_EQ(traces.Count("BBB-"), 0) << "not a list was called";
        const TGuiPicture after = Snap(View());
        EXPECT_EQ(after.RGBA, dabbed.RGBA);
        EXPECT_EQ(WholeRender().RGBA, after.RGBA);
    }
}

// Two viewports drawn one after the other in each frame, each with an overlay over its picture,
// follow dab after dab: each shows the pixels of a render of everything, and after the canvas
// was drawn over each puts its clean copy back, with nothing drawn again once nothing changed.
TEST_F(KeptGLPictureTest, ViewportsDrawnInTurnFollowEachDabAndKeepCleanCopiesOfWholeRenders)
{
    constexpr int32_t Width = GLTestContext::Width / 2, Height = 96;
    KVX_Renderer4State states[2];
    // The second viewport looks from a little to the side.
    const TWEMMatrix4 straight = View().RotationMatrix;
    TWEMMatrix4 turned = straight;
    turned.m[1] += 0.05f;
    const auto place = [&](int i) {
        View().SetViewportRect(i * Width, 0, Width, Height);
        View().SetViewMatrix(i == 0 ? straight.m : turned.m);
    };
    // Both viewports in each frame.
    const auto frame = [&](const std::function<void(int)>& draw) {
        for (int i = 0; i < 2; ++i) {
            place(i);
            if (i > 0) --GetApplication()->RepaintCount;
            draw(i);
        }
    };
    for (int settle = 0; settle < 2; ++settle) frame([&](int i) { Render(states[i]); });
    std::vector<unsigned char> settled[2];
    for (int i = 0; i < 2; ++i) {
        place(i);
        ASSERT_EQ(states[i].GetKeptGLPicture().LastPass, Pass::Nothing);
        settled[i] = Snap(View()).RGBA;
    }
    const int32_t canvas = GLTestContext::Height;
    std::vector<unsigned char> wholes[2];
    for (int dab = 0; dab < 3; ++dab) {
        SCOPED_TRACE("dab " + std::to_string(dab));
        DabCorner(true);
        std::vector<unsigned char> drawn[2];
        frame([&](int i) {
            Render(states[i]);
            KVX_KeptGLPicture& kept = states[i].GetKeptGLPicture();
            EXPECT_EQ(kept.LastPass, Pass::Rectangles) << "viewport " << i;
            EXPECT_EQ(kept.LastRestored.empty(), dab == 0) << "put back whole after the canvas was drawn over";
            drawn[i] = Snap(View()).RGBA;
            // A tool's overlay over the dab, said before it is drawn.
            const int32_t x = i * Width + 10, y = Height - 30, w = 40, h = 20;
            states[i].NoteDrawnOver(x, y, w, h);
            glEnable(GL_SCISSOR_TEST);
            glScissor(x, canvas - y - h, w, h);
            glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
            glDisable(GL_SCISSOR_TEST);
        });
        ASSERT_NE(drawn[0], drawn[1]) << "the viewports look from different sides";
        // The renders of everything cover the canvas: each viewport's next render starts from
        // its clean copy.
        for (int i = 0; i < 2; ++i) states[i].NoteDrawnOverWhole();
        for (int i = 0; i < 2; ++i) {
            place(i);
            wholes[i] = WholeRender().RGBA;
            EXPECT_EQ(wholes[i], drawn[i]) << "viewport " << i;
        }
    }
    TraceCounter traces;
    frame([&](int i) {
        Render(states[i]);
        const KVX_KeptGLPicture& kept = states[i].GetKeptGLPicture();
        EXPECT_EQ(kept.LastPass, Pass::Nothing);
        EXPECT_EQ(kept.LastRestored.size(), 1u) << "the clean copy back whole";
        EXPECT_EQ(Snap(View()).RGBA, wholes[i]) << "viewport " << i;
        EXPECT_NE(wholes[i], settled[i]) << "the dabs moved the wireframe";
    });
    EXPECT_EQ(traces.Count("BBB-"), 0) << "not a list was called";
}

// Whatever the picture depends on beside the nodes' lists draws it whole the next time.
TEST_F(KeptGLPictureTest, AnythingElseThatChangedDrawsTheWholePicture)
{
    struct Case {
        const char* Name;
        std::function<void(KVX_Viewport&, KVX_Renderer4State&)> Change;
    };
    const auto turn = [](KVX_Viewport& view, KVX_Renderer4State&) {
        TWEMMatrix4 m = view.RotationMatrix;
        m.m[1] += 0.01f;
        view.SetViewMatrix(m.m);
    };
    const auto staleLists = [](KVX_Viewport&, KVX_Renderer4State&) { InvalidateDisplayLists(); };
    const auto upload = [](KVX_Viewport&, KVX_Renderer4State&) { CountGLTextureUpload(); };
    const auto dialog = [](KVX_Viewport&, KVX_Renderer4State&) { ForgetKeptGLPictures(); };
    const auto otherwise = [](KVX_Viewport&, KVX_Renderer4State& s) { s.ForgetKeptGLPicture(); };
    const auto brighter = [](KVX_Viewport&, KVX_Renderer4State&) { InterfaceBrightness = 0.5f; };
    const Case cases[] = {{"the camera turned", turn},
                          {"the lists went stale", staleLists},
                          {"a texture was uploaded", upload},
                          {"a dialog drew over the canvas", dialog},
                          {"the viewport was drawn otherwise", otherwise},
                          {"the background is brighter", brighter}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        KVX_Renderer4State state;
        Render(state);
        Render(state);
        ASSERT_EQ(state.GetKeptGLPicture().LastPass, Pass::Nothing);
        c.Change(View(), state);
        Render(state);
        EXPECT_EQ(state.GetKeptGLPicture().LastPass, Pass::Whole);
        InterfaceBrightness = 1.0f;
    }
    // A canvas whose back buffer does not outlive a swap keeps nothing.
    KVX_Renderer4State state;
    SetBackBufferKeptOverSwaps(false);
    Render(state);
    Render(state);
    EXPECT_EQ(state.GetKeptGLPicture().LastPass, Pass::Whole);
}

// The nodes a render after a dab keeps in its record, with their lists and rectangles, are
// those a render of everything records from the same lists.
TEST_F(KeptGLPictureTest, ARenderAfterADabRecordsTheNodesAWholeRenderRecords)
{
    using Record = std::map<const void*, std::pair<uint64_t, std::array<int32_t, 4>>>;
    const auto record = [](const KVX_KeptGLPicture& kept) {
        Record r;
        for (const auto& [node, entry] : kept.Nodes)
            r[node] = {entry.Serial, {entry.Rect.X0, entry.Rect.Y0, entry.Rect.X1, entry.Rect.Y1}};
        return r;
    };
    for (const bool noted : {true, false}) {
        SCOPED_TRACE(noted ? "noted" : "not noted");
        KVX_Renderer4State state;
        KVX_KeptGLPicture& kept = RenderSettled(state);
        DabCorner(noted);
        Render(state);
        ASSERT_EQ(kept.LastPass, Pass::Rectangles);
        const Record afterDab = record(kept);
        ASSERT_FALSE(afterDab.empty());
        ForgetKeptGLPictures();
        Render(state);
        ASSERT_EQ(kept.LastPass, Pass::Whole);
        EXPECT_EQ(record(kept), afterDab);
    }
}

// The stages a kept render reports to the frame's trace, in order: a whole render compares
// and draws one pass, a render after a dab puts back and draws a pass for each rectangle,
// one after nothing changed only compares and puts back; what was drawn goes into the clean
// copy once something is about to be drawn over it, and only once.
TEST_F(KeptGLPictureTest, EachRenderReportsItsStagesInOrder)
{
    static std::string stages;
    const LatencyTrace trace{nullptr, nullptr, nullptr, nullptr, nullptr, [](char stage) { stages += stage; }};
    SetLatencyTrace(&trace);
    KVX_Renderer4State state;
    stages.clear();
    Render(state);
    EXPECT_EQ(stages, "npq") << "the first render";
    stages.clear();
    Render(state);
    EXPECT_EQ(stages, "nb") << "nothing changed";
    for (int i = 0; i < 2; ++i) state.NoteDrawnOver(4, 4, 10, 10);
    EXPECT_EQ(stages, "nbc") << "copied before the first overlay only";
    DabCorner(true);
    stages.clear();
    Render(state);
    SetLatencyTrace(nullptr);
    const KVX_KeptGLPicture& kept = state.GetKeptGLPicture();
    ASSERT_EQ(kept.LastPass, Pass::Rectangles);
    std::string passes = "nb";
    for (size_t i = 0; i < kept.LastRects.size(); ++i) passes += "pq";
    EXPECT_EQ(stages, passes) << "after a dab";
    stages.clear();
    Render(state);
    EXPECT_EQ(stages, "") << "no trace installed";
}
