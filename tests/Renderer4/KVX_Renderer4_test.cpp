#include <gtest/gtest.h>

#include "RenderTestScene.h"
#include "foundation/TWEMSystem.h"
#include "materials/TWEMMaterial.h"
#include "mesh/TWEMMaterialList.h"
#include "tests/support/LargeBlocksFail.h"

#include <algorithm>
#include <memory>
#include <string>

namespace {

constexpr int32_t Soft = KVX_Renderer4State::SoftwareKind;
constexpr int32_t GL = KVX_Renderer4State::OpenGLKind;
constexpr int32_t MapLayerMode = 9; // a software mode whose routine is not built yet

struct CallbackCount {
    std::atomic<int> Calls{0};
    static void Count(void* self) { ++static_cast<CallbackCount*>(self)->Calls; }
    void InstallOn(KVX_Renderer4State& state)
    {
        state.CompletionCallback = &Count;
        state.CompletionArgument = this;
    }
};

TEST(KVX_Renderer4, TheTableGivesEachKindAndModeItsRowAndUnbuiltRowsDrawNothing)
{
    struct Case {
        int32_t Kind, Mode, RowMode;
    };
    const Case cases[] = {{GL, 1, 1},   {GL, 3, 0},   {GL, 4, 0},     {GL, 9, 0},   {GL, 10, 10}, {GL, 42, 0},
                          {Soft, 6, 6}, {Soft, 9, 9}, {Soft, 10, 10}, {Soft, 4, 0}, {Soft, 8, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Kind) + "/" + std::to_string(c.Mode));
        const KVX_Renderer4::DrawRoutineRow* row = KVX_Renderer4::FindDrawRoutineRow(c.Kind, c.Mode);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->Kind, c.Kind);
        EXPECT_EQ(row->Mode, c.RowMode);
    }
    EXPECT_EQ(KVX_Renderer4::FindDrawRoutineRow(2, 4), nullptr);
    EXPECT_TRUE(KVX_Renderer4::FindDrawRoutineRow(Soft, 9)->LayerImage);
    EXPECT_FALSE(KVX_Renderer4::FindDrawRoutineRow(Soft, 10)->LayerImage);
}

// A mode without a routine sizes the picture, draws nothing and still finishes: callback,
// last kind and mode, Busy false.
TEST(KVX_Renderer4, ASoftwareRenderOfAModeWithoutRoutineFinishesWithAnEmptyPicture)
{
    RenderScene scene(40, 30);
    scene.AddGrid(4, -0.5f, -0.5f, 1.0f);
    KVX_Renderer4 renderer;
    EXPECT_FALSE(renderer.IsRendering());
    KVX_Renderer4State state;
    scene.PrepareSoftware(state, 4, 8);
    state.MakeUnlitCopy = true;
    state.SplitAlpha = true;
    CallbackCount callback;
    callback.InstallOn(state);
    renderer.RenderViewport(&state);
    renderer.WaitForRenderThread();
    EXPECT_FALSE(state.Busy.load());
    EXPECT_EQ(callback.Calls.load(), 1);
    EXPECT_EQ(state.LastRendererKind, Soft);
    EXPECT_EQ(state.LastDisplayMode, 4);
    EXPECT_EQ(renderer.GetWorkerCount(), 0);
    for (TWEMImageMap* image : {&state.RenderedPixels, &state.UnlitRenderedPixels, &state.ShadingPixels,
                                &state.RenderedRGB, &state.RenderedAlpha}) {
        EXPECT_EQ(image->GetWidth(), 40);
        EXPECT_EQ(image->GetHeight(), 30);
    }
    EXPECT_EQ(state.RenderedPixels.GetBytesPerPixel(), 4);
    EXPECT_EQ(state.RenderedAlpha.GetBytesPerPixel(), 3);
    EXPECT_EQ(state.DepthBuffer.GetWidth(), 40u);
    EXPECT_EQ(state.DepthBuffer.GetHeight(), 30u);
    const KVX_Renderer4::SoftwareTarget& target = renderer.GetTarget();
    EXPECT_EQ(target.Width, 40);
    EXPECT_EQ(target.Height, 30);
    EXPECT_EQ(target.Pixels, state.RenderedPixels.GetPixels());
    EXPECT_EQ(target.Depth, state.DepthBuffer.GetDataFloat());
    EXPECT_EQ(target.Unlit, state.UnlitRenderedPixels.GetPixels());
    EXPECT_EQ(target.Shading, state.ShadingPixels.GetPixels());
    const unsigned char* pixels = state.RenderedPixels.GetPixels();
    EXPECT_TRUE(std::all_of(pixels, pixels + 40 * 30 * 4, [](unsigned char b) { return b == 0; }));
    // The projection was fitted to the scene on the state's own copy.
    EXPECT_GT(state.Viewport.Far, state.Viewport.Near);
    EXPECT_EQ(state.SceneBoundsMin[0], -0.5f);
}

// Old bytes of an earlier picture of the same size never reach a full render (an export
// saves RenderedPixels as it is): a full render starts from zero, alpha 0.
TEST(KVX_Renderer4, AFullSoftwareRenderStartsFromAClearedPicture)
{
    RenderScene scene(32, 24);
    scene.AddGrid(4, -0.5f, -0.5f, 1.0f);
    LoggedRow row(Soft, MapLayerMode);
    KVX_Renderer4 renderer;
    KVX_Renderer4State state;
    scene.PrepareSoftware(state, MapLayerMode, 1);
    state.MakeUnlitCopy = true;
    renderer.RenderViewport(&state);
    renderer.WaitForRenderThread();
    // Leftovers of another use of the same images.
    state.RenderedPixels.Fill(200);
    state.UnlitRenderedPixels.Fill(100);
    state.ShadingPixels.Fill(50);
    scene.PrepareSoftware(state, 4, 1);
    state.MakeUnlitCopy = true;
    renderer.RenderViewport(&state);
    renderer.WaitForRenderThread();
    for (TWEMImageMap* image : {&state.RenderedPixels, &state.UnlitRenderedPixels, &state.ShadingPixels}) {
        const unsigned char* p = image->GetPixels();
        EXPECT_TRUE(std::all_of(p, p + image->GetByteCount(), [](unsigned char b) { return b == 0; }));
    }
}

std::vector<std::string>& RenderWarnings()
{
    static std::vector<std::string> warnings;
    return warnings;
}

TEST(KVX_Renderer4, APictureThatCannotBeAllocatedIsRefusedWithAWarning)
{
    RenderScene scene(4000, 3000);
    scene.AddGrid(4, -0.5f, -0.5f, 1.0f);
    LoggedRow row(Soft, MapLayerMode);
    RenderWarnings().clear();
    WEMSystem().SetWarningCallback([](const char* text) { RenderWarnings().push_back(text); });
    KVX_Renderer4 renderer;
    KVX_Renderer4State state;
    scene.PrepareSoftware(state, MapLayerMode, 4);
    CallbackCount callback;
    callback.InstallOn(state);
    {
        LargeBlocksFail fail(4000u * 3000u);
        renderer.RenderViewport(&state);
        renderer.WaitForRenderThread();
    }
    WEMSystem().SetWarningCallback(nullptr);
    EXPECT_FALSE(state.Busy.load());
    EXPECT_EQ(callback.Calls.load(), 0);
    EXPECT_EQ(row.Log.Calls.load(), 0);
    EXPECT_EQ(state.LastDisplayMode, 4);
    ASSERT_EQ(RenderWarnings().size(), 1u);
    EXPECT_NE(RenderWarnings()[0].find("4000 x 3000"), std::string::npos) << RenderWarnings()[0];
    // A smaller picture renders afterwards.
    scene.View().SetViewportRect(0, 0, 64, 48);
    scene.RenderSoftware(renderer, state, MapLayerMode, 4);
    EXPECT_GT(row.Log.Calls.load(), 0);
    EXPECT_EQ(state.RenderedPixels.GetWidth(), 64);
}

// Thread counts below 1 draw on the render thread alone, above 32 on exactly 32 workers;
// in every pass each collected node is drawn exactly once.
TEST(KVX_Renderer4, EachCollectedNodeIsDrawnOncePerPassWhateverTheWorkerCount)
{
    RenderScene scene;
    KVX_Mesh& first = scene.AddGrid(24, -0.6f, -0.5f, 0.55f, true, 3);
    KVX_Mesh& second = scene.AddGrid(24, 0.0f, -0.5f, 0.55f, true, 3);
    std::vector<TWEMOctreeNode<int>*> expected = RenderScene::LeavesWithPolygons(first);
    for (TWEMOctreeNode<int>* leaf : RenderScene::LeavesWithPolygons(second)) expected.push_back(leaf);
    ASSERT_GT(expected.size(), 40u);
    struct Case {
        int32_t Threads, Workers, Runs;
    };
    const Case cases[] = {{-3, 0, 2}, {0, 0, 2}, {1, 0, 2}, {2, 2, 20}, {8, 8, 40}, {33, 32, 20}, {1000, 32, 5}};
    LoggedRow row(Soft, MapLayerMode);
    KVX_Renderer4 renderer;
    KVX_Renderer4State state;
    for (const Case& c : cases) {
        for (int run = 0; run < c.Runs; ++run) {
            SCOPED_TRACE(std::to_string(c.Threads) + " threads, run " + std::to_string(run));
            {
                std::lock_guard<std::mutex> lock(row.Log.Lock);
                row.Log.Draws.clear();
                row.Log.Threads.clear();
            }
            scene.RenderSoftware(renderer, state, MapLayerMode, c.Threads);
            ASSERT_EQ(renderer.GetWorkerCount(), c.Workers);
            std::lock_guard<std::mutex> lock(row.Log.Lock);
            ASSERT_EQ(row.Log.Draws.size(), expected.size());
            for (TWEMOctreeNode<int>* node : expected) ASSERT_EQ(row.Log.Draws[node], 1);
            EXPECT_LE(row.Log.Threads.size(), size_t(std::max(c.Workers, 1)));
            EXPECT_EQ(row.Log.Threads.count(platform::CurrentThreadId()), 0u);
        }
    }
}

// The OpenGL kind draws inline on the caller's thread, whatever the thread count, and takes
// a node of fewer than 1000 polygons whole (one display list for its subtree).
TEST(KVX_Renderer4, TheOpenGLKindDrawsInlineAndTakesSmallSubtreesWhole)
{
    RenderScene scene;
    KVX_Mesh& small = scene.AddGrid(20, -0.6f, -0.5f, 0.5f, true, 3); // 400 polygons
    KVX_Mesh& large = scene.AddGrid(40, 0.05f, -0.5f, 0.5f, true, 3); // 1600 polygons
    LoggedRow row(GL, 4);
    KVX_Renderer4 renderer;
    KVX_Renderer4State state;
    state.Reset(&scene.View());
    state.ThreadCount = 8;
    renderer.RenderViewport(&state);
    EXPECT_FALSE(state.Busy.load());
    EXPECT_EQ(renderer.GetWorkerCount(), 0);
    EXPECT_TRUE(state.DrawCurrentNode);
    std::lock_guard<std::mutex> lock(row.Log.Lock);
    EXPECT_EQ(row.Log.Threads, std::set<platform::ThreadId>{platform::CurrentThreadId()});
    EXPECT_EQ(row.Log.Draws[small.GetOctree()], 1); // the whole small mesh at once
    EXPECT_EQ(row.Log.Draws.count(large.GetOctree()), 0u);
    int32_t largePolygons = 0;
    for (const auto& [node, draws] : row.Log.Draws)
        if (node->Mesh == &large) {
            EXPECT_LT(node->GetPolygonRangeCount(), 1000);
            largePolygons += node->GetPolygonRangeCount() * draws;
        }
    EXPECT_EQ(largePolygons, 1600);
}

TEST(KVX_Renderer4, NodesOutsideTheViewAndNodesFacingAwayAreNotCollected)
{
    struct Case {
        const char* Name;
        float X0;
        bool DoubleSided, Flip;
        bool Drawn;
    };
    // The front view looks down -z, so the grid's own winding faces the viewer.
    const Case cases[] = {
        {"in view", -0.5f, false, false, true},
        {"facing away", -0.5f, false, true, false},
        {"facing away, double-sided", -0.5f, true, true, true},
        {"beside the view", 30.0f, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        RenderScene scene;
        // A second object keeps the scene box, and so the view, around the origin.
        scene.AddGrid(2, -0.5f, -0.5f, 1.0f, true, 1, false);
        KVX_Mesh& mesh = scene.AddGrid(8, c.X0, -0.5f, 1.0f, c.DoubleSided, 2, c.Flip);
        LoggedRow row(Soft, MapLayerMode);
        KVX_Renderer4 renderer;
        KVX_Renderer4State state;
        scene.RenderSoftware(renderer, state, MapLayerMode, 1);
        EXPECT_EQ(row.Log.DrawsOn(&mesh) > 0, c.Drawn) << row.Log.DrawsOn(&mesh);
    }
}

// The picture and depth of the last render stay; only nodes marked changed are drawn over
// them, and a grown viewport forces a full redraw.
TEST(KVX_Renderer4, PartialRedrawDrawsOnlyMarkedNodesOverTheOldPicture)
{
    RenderScene scene(48, 36);
    KVX_Mesh& mesh = scene.AddGrid(16, -0.5f, -0.5f, 1.0f, true, 2);
    const std::vector<TWEMOctreeNode<int>*> leaves = RenderScene::LeavesWithPolygons(mesh);
    ASSERT_GE(leaves.size(), 4u);
    LoggedRow row(Soft, MapLayerMode);
    KVX_Renderer4 renderer;
    KVX_Renderer4State state;
    auto render = [&](uint32_t flags, int paint) {
        row.Log.Calls = 0;
        row.Log.PaintValue = paint;
        {
            std::lock_guard<std::mutex> lock(row.Log.Lock);
            row.Log.Draws.clear();
        }
        scene.PrepareSoftware(state, MapLayerMode, 4);
        state.RenderFlags = flags;
        renderer.RenderViewport(&state);
        renderer.WaitForRenderThread();
    };
    render(0, 11); // pixels 0..n-1 get 11
    const int full = row.Log.Calls.load();
    ASSERT_EQ(full, int(leaves.size()));

    // Nothing marked: nothing drawn, the picture as it was.
    render(KVX_Renderer4State::PartialRedraw, 22);
    EXPECT_EQ(row.Log.Calls.load(), 0);
    EXPECT_EQ(state.RenderedPixels.GetPixels()[0], 11);

    leaves[1]->SetFlags(OctreeNodePaintMarkA);
    leaves[3]->SetFlags(OctreeNodePaintMarkA);
    render(KVX_Renderer4State::PartialRedraw | KVX_Renderer4State::ClearChangeMarks, 22);
    EXPECT_EQ(row.Log.Calls.load(), 2);
    EXPECT_EQ(row.Log.DrawsOf(leaves[1]), 1);
    EXPECT_EQ(row.Log.DrawsOf(leaves[3]), 1);
    EXPECT_EQ(row.Log.DrawsOf(leaves[0]), 0);
    for (TWEMOctreeNode<int>* leaf : leaves) EXPECT_FALSE(leaf->LoadFlags() & OctreeNodePaintMarkA);
    const unsigned char* p = state.RenderedPixels.GetPixels();
    EXPECT_EQ(p[0], 22);
    EXPECT_EQ(p[4], 22);
    for (int k = 2; k < full; ++k) EXPECT_EQ(p[size_t(k) * 4], 11) << k;
    EXPECT_EQ(state.DepthBuffer.GetDataFloat()[full - 1], 0.5f); // not cleared

    // Without bit 1 the marks stay for the other viewports.
    leaves[0]->SetFlags(OctreeNodePaintMarkA);
    render(KVX_Renderer4State::PartialRedraw, 33);
    EXPECT_EQ(row.Log.Calls.load(), 1);
    EXPECT_TRUE(leaves[0]->LoadFlags() & OctreeNodePaintMarkA);

    // A grown viewport: a new picture, cleared depth, every node.
    scene.View().SetViewportRect(0, 0, 60, 40);
    render(KVX_Renderer4State::PartialRedraw, -1);
    EXPECT_EQ(row.Log.Calls.load(), full);
    EXPECT_EQ(state.RenderedPixels.GetWidth(), 60);
    p = state.RenderedPixels.GetPixels();
    EXPECT_TRUE(std::all_of(p, p + 60 * 40 * 4, [](unsigned char b) { return b == 0; }));
    const float* depth = state.DepthBuffer.GetDataFloat();
    EXPECT_TRUE(std::all_of(depth, depth + 60 * 40, [](float d) { return d == 0.0f; }));
}

// Marks set by other threads while workers clear theirs are never lost.
TEST(KVX_Renderer4, WorkersClearingChangeMarksLoseNoOtherMarkOfTheNode)
{
    RenderScene scene;
    KVX_Mesh& mesh = scene.AddGrid(24, -0.5f, -0.5f, 1.0f, true, 3);
    const std::vector<TWEMOctreeNode<int>*> leaves = RenderScene::LeavesWithPolygons(mesh);
    LoggedRow row(Soft, MapLayerMode);
    KVX_Renderer4 renderer;
    KVX_Renderer4State state;
    for (int run = 0; run < 20; ++run) {
        for (TWEMOctreeNode<int>* leaf : leaves) leaf->SetFlags(OctreeNodePaintMarkA);
        scene.PrepareSoftware(state, MapLayerMode, 8);
        state.RenderFlags = KVX_Renderer4State::PartialRedraw | KVX_Renderer4State::ClearChangeMarks;
        renderer.RenderViewport(&state);
        for (size_t i = 0; i < leaves.size(); ++i)
            if ((i + size_t(run)) % 2) leaves[i]->SetFlags(OctreeNodeHoldsSelection);
            else leaves[i]->ClearFlags(OctreeNodeHoldsSelection);
        renderer.WaitForRenderThread();
        for (size_t i = 0; i < leaves.size(); ++i) {
            ASSERT_EQ((leaves[i]->LoadFlags() & OctreeNodeHoldsSelection) != 0, ((i + size_t(run)) % 2) != 0);
            ASSERT_FALSE(leaves[i]->LoadFlags() & OctreeNodePaintMarkA);
        }
    }
}

// The render thread and the node workers are started by the first software render that
// needs them and serve every later one; only another worker count starts a new crew, and
// the renderer's end ends them all.
TEST(KVX_Renderer4, TheRenderThreadAndTheCrewLiveAsLongAsTheRenderer)
{
    RenderScene scene;
    scene.AddGrid(16, -0.5f, -0.5f, 1.0f, true, 2);
    LoggedRow row(Soft, MapLayerMode);
    KVX_Renderer4State state;
    {
        // What the first render of the process starts and keeps (the thread pool) is not counted.
        KVX_Renderer4 warm;
        scene.RenderSoftware(warm, state, MapLayerMode, 8);
    }
    const int threadsBefore = ProcessThreadCount();
    auto renderer = std::make_unique<KVX_Renderer4>();
    struct Step {
        int32_t Threads;
        unsigned long long Started; // threads this render starts
    };
    const Step steps[] = {{8, 9}, {8, 0}, {8, 0}, {1, 0}, {8, 0}, {4, 4}, {4, 0}};
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE("render " + std::to_string(i) + ", " + std::to_string(steps[i].Threads) + " threads");
        const unsigned long long before = platform::StartedThreadCount();
        scene.RenderSoftware(*renderer, state, MapLayerMode, steps[i].Threads);
        EXPECT_EQ(platform::StartedThreadCount() - before, steps[i].Started);
        EXPECT_EQ(renderer->GetWorkerCount(), steps[i].Threads > 1 ? steps[i].Threads : 0);
        EXPECT_FALSE(state.Busy.load());
    }
    EXPECT_GT(ProcessThreadCount(), threadsBefore) << "the crew waits for the next render";
    renderer.reset();
    EXPECT_TRUE(WaitUntil([&] { return ProcessThreadCount() <= threadsBefore; })) << ProcessThreadCount();
}

// A cancelled render leaves Busy false, calls nothing back, keeps the last kind and mode
// and starts no thread, whether it is stopped from outside or cancels itself.
TEST(KVX_Renderer4, ACancelledRenderEndsWithoutCallbackOrThreads)
{
    struct Case {
        const char* Name;
        int32_t Threads;
        bool FromOutside;
    };
    const Case cases[] = {{"stopped, one thread", 1, true},
                          {"stopped, workers", 8, true},
                          {"cancelled between nodes, one thread", 1, false},
                          {"cancelled between nodes, workers", 8, false}};
    RenderScene scene;
    scene.AddGrid(16, -0.6f, -0.5f, 0.5f, true, 2);
    scene.AddGrid(16, 0.1f, -0.5f, 0.5f, true, 2);
    LoggedRow row(Soft, MapLayerMode);
    KVX_Renderer4 renderer;
    KVX_Renderer4State state;
    // A first render starts what stays (the thread pool's workers among it); the second,
    // of a mode without routine, gives the last kind and mode the cancelled ones keep.
    scene.RenderSoftware(renderer, state, MapLayerMode, 8);
    scene.RenderSoftware(renderer, state, 4, 8);
    const int threadsBefore = ProcessThreadCount();
    const unsigned long long startedBefore = platform::StartedThreadCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        row.Log.Calls = 0;
        row.Log.CallsAfterCancel = 0;
        row.Log.Block = c.FromOutside;
        row.Log.CancelAt = c.FromOutside ? -1 : 0;
        CallbackCount callback;
        scene.PrepareSoftware(state, MapLayerMode, c.Threads);
        callback.InstallOn(state);
        renderer.RenderViewport(&state);
        if (c.FromOutside) {
            ASSERT_TRUE(WaitUntil([&] { return row.Log.Waiting.load() > 0; }));
            EXPECT_TRUE(renderer.IsRendering());
            renderer.StopRender();
        } else {
            renderer.WaitForRenderThread();
        }
        EXPECT_FALSE(state.Busy.load());
        EXPECT_FALSE(renderer.IsRendering());
        EXPECT_EQ(callback.Calls.load(), 0);
        EXPECT_EQ(state.LastDisplayMode, 4);
        EXPECT_GE(row.Log.Calls.load(), 1);
        // After the cancellation only a worker that had already claimed a node may begin it.
        EXPECT_LT(row.Log.CallsAfterCancel.load(), std::max(c.Threads, 1));
        // A joined thread leaves the process list a moment after the join.
        EXPECT_TRUE(WaitUntil([&] { return ProcessThreadCount() <= threadsBefore; })) << ProcessThreadCount();
    }
    EXPECT_EQ(platform::StartedThreadCount(), startedBefore) << "the first renders' crew served them all";
    row.Log.Block = false;
    row.Log.CancelAt = -1;
}

// StopRender without a running software render returns at once and touches nothing.
TEST(KVX_Renderer4, StopRenderWithoutARunningSoftwareRenderReturnsAtOnce)
{
    KVX_Renderer4 fresh;
    fresh.StopRender();
    fresh.WaitForRenderThread();
    EXPECT_FALSE(fresh.IsRendering());

    RenderScene scene;
    scene.AddGrid(4, -0.5f, -0.5f, 1.0f);
    KVX_Renderer4 renderer;
    KVX_Renderer4State state;
    state.Reset(&scene.View()); // the OpenGL kind, drawn inline (no routine is built yet)
    CallbackCount callback;
    callback.InstallOn(state);
    renderer.RenderViewport(&state);
    EXPECT_EQ(callback.Calls.load(), 1);
    EXPECT_FALSE(state.Busy.load());
    EXPECT_EQ(state.LastRendererKind, GL);
    renderer.StopRender();
    EXPECT_FALSE(state.CancelRender.load());

    // A software render that has finished keeps its outcome.
    scene.RenderSoftware(renderer, state, 4, 4);
    renderer.StopRender();
    EXPECT_FALSE(state.CancelRender.load());
}

struct WaitingCallback {
    KVX_Renderer4* Renderer = nullptr;
    std::atomic<int> Calls{0};
    static void Run(void* self)
    {
        auto& me = *static_cast<WaitingCallback*>(self);
        me.Renderer->WaitForRenderThread();
        me.Renderer->StopRender();
        ++me.Calls;
    }
};

TEST(KVX_Renderer4, WaitingInsideTheCompletionCallbackReturns)
{
    RenderScene scene;
    scene.AddGrid(8, -0.5f, -0.5f, 1.0f);
    LoggedRow row(Soft, MapLayerMode);
    KVX_Renderer4 renderer;
    KVX_Renderer4State state;
    WaitingCallback callback;
    callback.Renderer = &renderer;
    scene.PrepareSoftware(state, MapLayerMode, 4);
    state.CompletionCallback = &WaitingCallback::Run;
    state.CompletionArgument = &callback;
    renderer.RenderViewport(&state);
    renderer.WaitForRenderThread();
    EXPECT_EQ(callback.Calls.load(), 1);
    EXPECT_FALSE(state.Busy.load());
}

// One render per renderer and per state: a second start stops the first.
TEST(KVX_Renderer4, ARenderStartedOnABusyRendererOrStateStopsTheRunningOne)
{
    RenderScene scene;
    scene.AddGrid(12, -0.5f, -0.5f, 1.0f);
    LoggedRow row(Soft, MapLayerMode);
    struct Case {
        const char* Name;
        bool SameRenderer, SameState;
    };
    const Case cases[] = {{"same renderer, other state", true, false},
                          {"other renderer, same state", false, true},
                          {"same renderer and state", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        KVX_Renderer4 first, second;
        KVX_Renderer4State a, b;
        KVX_Renderer4& next = c.SameRenderer ? first : second;
        KVX_Renderer4State& nextState = c.SameState ? a : b;
        CallbackCount firstDone, nextDone;
        row.Log.Block = true;
        scene.PrepareSoftware(a, MapLayerMode, 4);
        firstDone.InstallOn(a);
        if (!c.SameState) {
            scene.PrepareSoftware(b, MapLayerMode, 4);
            nextDone.InstallOn(b);
        }
        first.RenderViewport(&a);
        ASSERT_TRUE(WaitUntil([&] { return row.Log.Waiting.load() > 0; }));
        row.Log.Block = false;
        next.RenderViewport(&nextState);
        if (&first != &next) {
            EXPECT_FALSE(first.IsRendering());
        }
        next.WaitForRenderThread();
        first.WaitForRenderThread();
        // The first render was cancelled; only the second called back.
        EXPECT_EQ(firstDone.Calls.load(), c.SameState ? 1 : 0);
        EXPECT_EQ(nextDone.Calls.load(), c.SameState ? 0 : 1);
        EXPECT_FALSE(a.Busy.load() || b.Busy.load());
        EXPECT_EQ(nextState.GetRenderer(), &next);
        if (c.SameState && !c.SameRenderer) {
            EXPECT_EQ(first.GetState(), nullptr);
        }
    }
}

TEST(KVX_Renderer4, DestroyingARendererStopsAndJoinsItsRender)
{
    RenderScene scene;
    scene.AddGrid(12, -0.5f, -0.5f, 1.0f);
    LoggedRow row(Soft, MapLayerMode);
    row.Log.Block = true;
    KVX_Renderer4State state;
    const int threadsBefore = ProcessThreadCount();
    for (int32_t threads : {1, 8}) {
        SCOPED_TRACE(threads);
        auto renderer = std::make_unique<KVX_Renderer4>();
        scene.PrepareSoftware(state, MapLayerMode, threads);
        renderer->RenderViewport(&state);
        ASSERT_TRUE(WaitUntil([&] { return row.Log.Waiting.load() > 0; }));
        renderer.reset();
        EXPECT_EQ(row.Log.Waiting.load(), 0);
        EXPECT_FALSE(state.Busy.load());
        EXPECT_EQ(state.GetRenderer(), nullptr);
        EXPECT_TRUE(WaitUntil([&] { return ProcessThreadCount() <= threadsBefore; })) << ProcessThreadCount();
    }
}

std::vector<std::string> BoxTexts(TestEngine& engine)
{
    std::vector<std::string> texts;
    for (const TWEMBoxRequest& box : engine.Host.GetLog().Boxes) texts.push_back(box.Text);
    return texts;
}

// An error on the render thread or a worker ends the render as cancelled; the waiting
// thread reports the first one, once.
TEST(KVX_Renderer4, AnErrorInTheRenderEndsItAsCancelledAndIsReportedOnceByTheWaiter)
{
    RenderScene scene;
    scene.AddGrid(16, -0.5f, -0.5f, 1.0f, true, 3);
    LoggedRow row(Soft, MapLayerMode);
    KVX_Renderer4 renderer;
    KVX_Renderer4State state;
    for (int32_t threads : {1, 8}) {
        SCOPED_TRACE(threads);
        scene.Engine->Host.ClearLog();
        row.Log.Calls = 0;
        row.Log.ThrowFrom = 2;
        CallbackCount callback;
        scene.PrepareSoftware(state, MapLayerMode, threads);
        state.LastDisplayMode = 7;
        callback.InstallOn(state);
        renderer.RenderViewport(&state);
        renderer.WaitForRenderThread();
        renderer.WaitForRenderThread();
        EXPECT_FALSE(state.Busy.load());
        EXPECT_TRUE(state.CancelRender.load());
        EXPECT_EQ(callback.Calls.load(), 0);
        EXPECT_EQ(state.LastDisplayMode, 7);
        const std::vector<std::string> boxes = BoxTexts(*scene.Engine);
        ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
        EXPECT_NE(boxes[0].find("node routine failed"), std::string::npos) << boxes[0];
        row.Log.ThrowFrom = -1;
        // The next render runs normally.
        scene.PrepareSoftware(state, MapLayerMode, threads);
        callback.InstallOn(state);
        renderer.RenderViewport(&state);
        renderer.WaitForRenderThread();
        EXPECT_EQ(callback.Calls.load(), 1);
        EXPECT_EQ(BoxTexts(*scene.Engine).size(), 1u);
    }
}

// A reference object goes to its kind's reference routine whatever the mode, never to the
// mode's routine; with that routine empty it draws nothing.
TEST(KVX_Renderer4, AReferenceObjectIsLeftToItsOwnRoutine)
{
    RenderScene scene;
    KVX_Mesh& plain = scene.AddGrid(8, -0.6f, -0.5f, 0.5f);
    KVX_Mesh& reference = scene.AddGrid(8, 0.1f, -0.5f, 0.5f);
    reference.ForceColorTextureDisplay = true;
    LoggedRow row(Soft, MapLayerMode);
    KVX_Renderer4 renderer;
    KVX_Renderer4State state;
    scene.RenderSoftware(renderer, state, MapLayerMode, 4);
    EXPECT_GT(row.Log.DrawsOn(&plain), 0);
    EXPECT_EQ(row.Log.DrawsOn(&reference), 0);
}

// The render thread and the workers only read the scene: what goes stale is refreshed on
// the caller's thread before the render starts.
TEST(KVX_Renderer4, SharedSceneDataIsRefreshedBeforeTheRenderStarts)
{
    RenderScene scene;
    KVX_Mesh& mesh = scene.AddGrid(8, -0.5f, -0.5f, 1.0f);
    auto* material = new TWEMMaterial();
    mesh.GetMaterialList().AddMember(material);
    material->ClearResolvedChannels();
    mesh.DeleteOctreeAndLists();
    LoggedRow row(Soft, MapLayerMode);
    row.Log.Block = true;
    KVX_Renderer4 renderer;
    KVX_Renderer4State state;
    scene.PrepareSoftware(state, MapLayerMode, 4);
    renderer.RenderViewport(&state);
    // Ready before the first node is drawn, on this thread.
    EXPECT_TRUE(mesh.HasOctree());
    EXPECT_TRUE(mesh.AreVisibleListsValid());
    EXPECT_NE(material->ColorChannel, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return row.Log.Waiting.load() > 0; }));
    row.Log.Release = true;
    renderer.WaitForRenderThread();
    row.Log.Release = false;
    row.Log.Block = false;
    EXPECT_GT(row.Log.Calls.load(), 0);
}

} // namespace
