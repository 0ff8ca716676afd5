/*
 * Checks what a render state's Reset restores, what it leaves alone, and that a running render is
 * stopped before its state is reset or destroyed. One helper moves the options off their initial
 * values and another checks those values, so a new state and a reset one pass through the same
 * checks. Members that must survive, such as the pictures, the depth and the last kind and mode,
 * have a test of their own. The last test holds a real software render inside its draw routine to
 * have something to interrupt.
 */
#include <gtest/gtest.h>

#include "RenderTestScene.h"
#include "foundation/TWEMSystem.h"

namespace {

// Every option that Reset restores, with a value other than its initial one.
void ChangeEveryOption(KVX_Renderer4State& s)
{
    s.Busy.store(true);
    s.UseLighting = s.WireFrameOverlay = s.VertexOverlay = s.FlatShading = true;
    s.Filter = false;
    s.ViewportRender = s.ShowPlaceholders = s.MakeUnlitCopy = s.SplitAlpha = true;
    // Differs from both system thread counts used below (5 and 7), so a Reset that left it alone
    // would be noticed.
    s.ThreadCount = 77;
    s.CullBackFaces = s.CullBackFacingNodes = false;
    s.BackgroundCaptured = true;
    s.RendererKind = KVX_Renderer4State::SoftwareKind;
    s.DisplayMode = 9;
    s.RenderFlags = 3;
    s.UseDisplayLists = s.ReuseDisplayLists = s.CreateDisplayLists = false;
    s.CancelRender.store(true);
    s.ShowBackground = true;
    s.CompletionCallback = [](void*) {};
    s.CompletionArgument = &s;
}

// An option checked here but not changed in ChangeEveryOption would pass even if Reset forgot it,
// so extend both together. The thread count is a parameter because its initial value comes from
// WEMSystem.
void ExpectInitialOptions(const KVX_Renderer4State& s, int32_t threads)
{
    EXPECT_FALSE(s.Busy.load());
    EXPECT_FALSE(s.UseLighting || s.WireFrameOverlay || s.VertexOverlay || s.FlatShading);
    EXPECT_TRUE(s.Filter);
    EXPECT_FALSE(s.ViewportRender || s.ShowPlaceholders || s.MakeUnlitCopy || s.SplitAlpha);
    EXPECT_EQ(s.ThreadCount, threads);
    EXPECT_TRUE(s.CullBackFaces && s.CullBackFacingNodes);
    EXPECT_FALSE(s.BackgroundCaptured);
    EXPECT_EQ(s.RendererKind, KVX_Renderer4State::OpenGLKind);
    EXPECT_EQ(s.DisplayMode, 4);
    EXPECT_EQ(s.RenderFlags, 0u);
    EXPECT_TRUE(s.UseDisplayLists && s.ReuseDisplayLists && s.CreateDisplayLists);
    EXPECT_FALSE(s.CancelRender.load());
    EXPECT_FALSE(s.ShowBackground);
    EXPECT_EQ(s.CompletionCallback, nullptr);
    EXPECT_EQ(s.CompletionArgument, nullptr);
}

// Overrides the global thread count for one scope. The destructor also runs when a fatal assertion
// leaves the test early, so later tests see the old count.
struct ThreadCountScope {
    explicit ThreadCountScope(int32_t count) : Saved(WEMSystem().GetThreadCount())
    {
        WEMSystem().SetThreadCount(count);
    }
    ~ThreadCountScope() { WEMSystem().SetThreadCount(Saved); }
    int32_t Saved;
};

TEST(KVX_Renderer4State, ANewStateAndEveryResetStartFromTheInitialOptions)
{
    // Must precede the state, which takes its thread count at construction.
    ThreadCountScope threads(5);
    KVX_Renderer4State state;
    ExpectInitialOptions(state, 5);
    EXPECT_EQ(state.LastRendererKind, 1);
    EXPECT_EQ(state.LastDisplayMode, 4);
    EXPECT_EQ(state.DepthBuffer.GetType(), KVX_DepthBuffer::TypeFloat);
    EXPECT_EQ(state.RenderedPixels.GetWidth(), 0);
    EXPECT_EQ(state.GetRenderer(), nullptr);

    // Reset with no viewport keeps the copy; with one, the copy follows it.
    KVX_Viewport source;
    source.SetViewportRect(3, 4, 120, 90);
    source.DisplayMode = 2;
    state.Reset(&source);
    EXPECT_EQ(state.Viewport.Width, 120);
    EXPECT_EQ(state.Viewport.DisplayMode, 2);
    // Changes the source after the copy was taken: the width of 120 and X of 3 expected below show
    // that the state does not follow it.
    source.SetViewportRect(0, 0, 10, 10);
    ChangeEveryOption(state);
    // Getting 7 instead of 5 proves that Reset asks the system again.
    WEMSystem().SetThreadCount(7);
    state.Reset(nullptr);
    ExpectInitialOptions(state, 7);
    EXPECT_EQ(state.Viewport.Width, 120);
    EXPECT_EQ(state.Viewport.X, 3);
}

TEST(KVX_Renderer4State, ResetKeepsThePicturesTheDepthAndTheLastKindAndMode)
{
    KVX_Renderer4State state;
    state.RenderedPixels.SetSize(4, 3, 4);
    state.RenderedPixels.Fill(9);
    state.UnlitRenderedPixels.SetSize(4, 3, 3);
    state.DepthBuffer.SetSizeAndType(4, 3, KVX_DepthBuffer::TypeFloat);
    state.DepthBuffer.GetDataFloat()[5] = 0.25f;
    // Neither value is what a new state starts with (1 and 4), so restoring them would show.
    state.LastRendererKind = 0;
    state.LastDisplayMode = 9;
    state.SceneBoundsMax[1] = 2.5f;
    state.Reset(nullptr);
    EXPECT_EQ(state.RenderedPixels.GetWidth(), 4);
    EXPECT_EQ(state.RenderedPixels.GetPixels()[11], 9);
    EXPECT_EQ(state.UnlitRenderedPixels.GetHeight(), 3);
    EXPECT_EQ(state.DepthBuffer.GetDataFloat()[5], 0.25f);
    EXPECT_EQ(state.LastRendererKind, 0);
    EXPECT_EQ(state.LastDisplayMode, 9);
    EXPECT_EQ(state.SceneBoundsMax[1], 2.5f);
}

TEST(KVX_Renderer4State, InvalidateOnlyForgetsTheCapturedBackground)
{
    KVX_Renderer4State state;
    state.BackgroundCaptured = true;
    state.RendererKind = KVX_Renderer4State::SoftwareKind;
    state.ShowBackground = true;
    state.Invalidate();
    EXPECT_FALSE(state.BackgroundCaptured);
    EXPECT_EQ(state.RendererKind, KVX_Renderer4State::SoftwareKind);
    EXPECT_TRUE(state.ShowBackground);
}

// A state must not be reset or destroyed under a render that writes its pictures.
TEST(KVX_Renderer4State, ResetAndDestructionStopARunningRenderFirst)
{
    RenderScene scene;
    scene.AddGrid(8, -0.5f, -0.5f, 1.0f);
    LoggedRow row(KVX_Renderer4State::SoftwareKind, 9);
    row.Log.Block = true;
    KVX_Renderer4 renderer;
    bool called = false;
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "reset");
        auto state = std::make_unique<KVX_Renderer4State>();
        scene.PrepareSoftware(*state, 9, 4);
        state->CompletionCallback = [](void* flag) { *static_cast<bool*>(flag) = true; };
        state->CompletionArgument = &called;
        renderer.RenderViewport(state.get());
        // Without this wait the reset could come before any node is being drawn, and the test
        // would prove nothing about interruption.
        ASSERT_TRUE(WaitUntil([&] { return row.Log.Waiting.load() > 0; }));
        if (destroy) {
            state.reset();
            EXPECT_EQ(renderer.GetState(), nullptr);
            EXPECT_FALSE(renderer.IsRendering());
        } else {
            state->Reset(&scene.View());
            EXPECT_FALSE(state->Busy.load());
            EXPECT_EQ(state->LastDisplayMode, 4); // the cancelled render did not finish
        }
        // A count of zero means no draw routine is still held, so the call waited for the workers
        // and did not merely request cancellation.
        EXPECT_EQ(row.Log.Waiting.load(), 0);
        EXPECT_FALSE(called);
    }
}

} // namespace
