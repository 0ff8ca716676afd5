#include <gtest/gtest.h>

#include "RenderTestScene.h"
#include "Renderer/Renderer4/KVX_TouchupRenderManager.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <functional>
#include <memory>
#include <string>

namespace {

constexpr int32_t TouchupMode = 9;

// A touch-up render as the brushes start it: software, mode 9, returning at once; its
// routine waits until the render is cancelled.
struct TouchupScene : RenderScene {
    TouchupScene()
    {
        AddGrid(16, -0.5f, -0.5f, 1.0f, true, 2);
        Row = std::make_unique<LoggedRow>(KVX_Renderer4State::SoftwareKind, TouchupMode);
        Row->Log.Block = true;
    }
    ~TouchupScene()
    {
        Row->Log.Block = false;
        if (KVX_Renderer4* renderer = TouchupRenderer()) renderer->StopRender();
    }

    void StartTouchupRender(int32_t threads)
    {
        KVX_Renderer4State& state = *TouchupRendererSetup();
        PrepareSoftware(state, TouchupMode, threads);
        TouchupRenderer()->RenderViewport(&state);
        ASSERT_TRUE(WaitUntil([&] { return Row->Log.Waiting.load() > 0; }));
        ASSERT_TRUE(TouchupRenderer()->IsRendering());
    }

    std::unique_ptr<LoggedRow> Row;
};

TEST(KVX_TouchupRenderManager, InitializeMakesTheRendererAndTheStateTheBrushesUse)
{
    RenderScene scene;
    KVX_TouchupRenderManager& touchup = *scene.Managers().TouchupRenderManager;
    ASSERT_NE(touchup.GetRenderer(), nullptr);
    ASSERT_NE(touchup.GetState(), nullptr);
    EXPECT_EQ(TouchupRenderer(), touchup.GetRenderer());
    EXPECT_EQ(TouchupRendererSetup(), touchup.GetState());
    // Nothing ever rendered: invalidating returns at once and changes nothing.
    touchup.Invalidate();
    EXPECT_FALSE(touchup.GetState()->CancelRender.load());
    KVX_TouchupRenderManager bare;
    EXPECT_EQ(bare.GetRenderer(), nullptr);
    bare.Invalidate();
}

// The render reads the scene from its own threads: every change of view, object or tool,
// and a scene reset, stops it before the change is made.
TEST(KVX_TouchupRenderManager, EveryViewObjectOrToolChangeStopsTheTouchupRender)
{
    struct Case {
        const char* Name;
        std::function<void(TouchupScene&)> Change;
    };
    KVX_Tool tool;
    // clang-format off
    const Case cases[] = {
        {"current viewport", [](TouchupScene& s) { s.Managers().ViewportManager->SetCurrentViewportIndex(2); }},
        {"viewport made current", [](TouchupScene& s) {
             s.Managers().ViewportManager->SetCurrentViewport(s.Managers().ViewportManager->GetViewport(1));
         }},
        {"object added", [](TouchupScene& s) { s.Managers().ObjectManager->NewObject(); }},
        {"object changed", [](TouchupScene& s) {
             std::deque<KVX_Object*> objects;
             s.Managers().ObjectManager->ObjectChanged(s.Managers().ObjectManager->GetObjects(objects, 0)[0], false, true);
         }},
        {"octree rebuilt", [](TouchupScene& s) {
             std::deque<KVX_Object*> objects;
             s.Managers().ObjectManager->GetObjects(objects, 0)[0]->Mesh->BuildOctree();
         }},
        {"tool", [&tool](TouchupScene& s) { s.Managers().ToolManager->SetCurrentTool(nullptr, &tool); }},
        {"scene invalidated", [](TouchupScene& s) { s.Managers().InvalidateAll(); }},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TouchupScene scene;
        scene.StartTouchupRender(4);
        c.Change(scene);
        EXPECT_FALSE(TouchupRenderer()->IsRendering());
        EXPECT_EQ(scene.Row->Log.Waiting.load(), 0);
        EXPECT_TRUE(TouchupRendererSetup()->CancelRender.load());
    }
}

// The registry destroys the brush, object and map managers before the touch-up and viewport
// managers; a render still running must not outlive them.
TEST(KVX_TouchupRenderManager, TearingTheRegistryDownDuringARenderIsClean)
{
    for (bool viewportState : {false, true})
        for (int32_t threads : {1, 8}) {
            SCOPED_TRACE(std::to_string(threads) + (viewportState ? " threads, a viewport's state" : " threads"));
            TouchupScene scene;
            KVX_Renderer4 renderer; // outlives the registry, as a caller's renderer may
            if (viewportState) {
                KVX_Renderer4State& state = *scene.View().r4s;
                scene.PrepareSoftware(state, TouchupMode, threads);
                renderer.RenderViewport(&state);
                ASSERT_TRUE(WaitUntil([&] { return scene.Row->Log.Waiting.load() > 0; }));
            } else {
                scene.StartTouchupRender(threads);
            }
            scene.Engine->TearDown();
            EXPECT_EQ(scene.Row->Log.Waiting.load(), 0);
            EXPECT_EQ(renderer.GetState(), nullptr);
        }
}

} // namespace
