// The engine window's frames with a 1M-polygon figure in the four viewports of
// configuration 5, on a canvas of CI's screen (1600 x 1200 at 80 %, less the shell's bars),
// in one GL context on the X display (Xvfb with Mesa's software renderer in CI, where this
// program is built, not run):
//   DraggingFrame: DisplayCB while the user drags (four DrawViewport from display lists, the
//     overlays, the widget tree); baseline FourRectsBaseline: the same triangles from one
//     vertex array into the four rectangles, same state.
//   WidgetsAndOverlays: the same frame with the panels' viewports drawing nothing: what the
//     tree and the overlays cost on top of the four views.
//   IdleFrame: DisplayCB of an idle scene (nothing changed since the last frame: the
//     picture kept of it); baseline FourDrawPixels: the four viewports' pixels drawn with
//     glDrawPixels.
//   PassiveOverFigure: the passive-motion callback over the figure (hover pick and details
//     text); baseline PickAlone: the viewport manager's pick at the same point.
//
// Map of this file:
//   context and scene
//   frames
//   hover
#include "bench/scene/QuadGridMesh.h"

#include "core/EventPump.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "engine_gui/KVX_Gui.h"
#include "engine_gui/KVX_MainWindow.h"
#include "engine_gui/KVX_ViewportPanel.h"
#include "foundation/GLHelpers.h"
#include "foundation/TWEMStopwatch.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/HeldScene.h"
#include "tests/support/ScriptedWindowHost.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_ToolManager.h"

// Last: the X headers' macros (None, Bool, ...) must not meet the engine's headers.
#include "bench/engine_gui/EngineBenchContext.h"
#include "bench/foundation/LitTriangles.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int CanvasWidth = EngineBenchCanvasWidth, CanvasHeight = EngineBenchCanvasHeight;

// ==== context and scene ====

GLBenchWindow* Context()
{
    return EngineBenchContext();
}

// Every frame is due: the frame throttle is not what is measured.
double g_now = 0.0;
double AlwaysLater()
{
    return g_now += 1.0;
}

struct WindowScene {
    WindowScene()
    {
        VirtualMemoryInit();
        Engine = std::make_unique<TestEngine>();
        RegisterCommandHandlers();
        Host.CanvasWidth = CanvasWidth;
        Host.CanvasHeight = CanvasHeight;
        KVX_Object* object = Engine->Managers->ObjectManager->NewObject();
        KVX_Mesh& mesh = object->CreateMesh();
        FillMillionQuadTorus(mesh);
        Engine->Managers->ObjectManager->SetCurrentObject(object);
        Mesh = &mesh;
        Gui = std::make_unique<KVX_Gui>(Engine->App);
        Engine->App->Gui = Gui.get();
        Gui->CreateMainWindow();
        Window().InstallCallbacks();
        Engine->App->EngineReady = 1;
        Host.Callbacks.Reshape(CanvasWidth, CanvasHeight);
        KVX_ViewportManager& views = *Engine->Managers->ViewportManager;
        for (int i = 0; i < 4; ++i) {
            KVX_Viewport* v = views.GetViewport(i);
            v->FrameView(object, 2);
            v->DisplayMode = 4;
        }
        SetTimeSource(AlwaysLater);
        Window().DisplayCB(); // places the panels and their viewports
        KVX_ProcessEvents();
        GatherTriangles();
    }
    ~WindowScene()
    {
        SetTimeSource(nullptr);
        Engine->App->Gui = nullptr;
        Gui.reset();
        Engine.reset();
        VirtualMemoryShutdown();
    }

    KVX_MainWindow& Window() { return *Gui->GetMainWindow(); }
    KVX_ViewportManager& Views() { return *Engine->Managers->ViewportManager; }

    void GatherTriangles()
    {
        const float* xyz = Mesh->GetWorkingPositions().GetData();
        const float* normals = Mesh->GetVertexNormals().GetData();
        for (int32_t p = 0; p < Mesh->GetPCount(); ++p) {
            const int32_t corners = Mesh->GetPolygonCornerCount(p);
            for (int32_t c = 1; c + 1 < corners; ++c)
                for (int32_t k : {0, c, c + 1}) {
                    const int32_t v = Mesh->GetPolygonVertex(p, k);
                    Positions.insert(Positions.end(), xyz + 3 * v, xyz + 3 * v + 3);
                    Normals.insert(Normals.end(), normals + 3 * v, normals + 3 * v + 3);
                }
        }
    }

    // Every viewport waits for a new picture, as during a drag.
    void Dirty()
    {
        for (int i = 0; i < 4; ++i) Views().GetViewport(i)->RequestRedraw(2);
    }

    std::unique_ptr<TestEngine> Engine;
    ScriptedWindowHost Host{1600, 1200};
    std::unique_ptr<KVX_Gui> Gui;
    KVX_Mesh* Mesh = nullptr;
    std::vector<float> Positions, Normals;
};

WindowScene& Scene()
{
    return held_scene::Held<WindowScene>([] { return std::make_shared<WindowScene>(); });
}

// ==== frames ====

void BM_DraggingFrame(benchmark::State& state)
{
    if (!Context()) {
        state.SkipWithError("no GL context (is DISPLAY set?)");
        return;
    }
    WindowScene& scene = Scene();
    KVX_ToolManager& tools = *scene.Engine->Managers->ToolManager;
    tools.SetCurrentTool(scene.Mesh, tools.RotateView);
    tools.SetInputBusy(1);
    scene.Dirty();
    scene.Window().DisplayCB(); // records the display lists
    for (auto _ : state) {
        scene.Dirty();
        scene.Window().DisplayCB();
        FinishGL();
    }
    tools.SetInputBusy(0);
    state.SetItemsProcessed(state.iterations() * int64_t(scene.Positions.size() / 9) * 4);
}
BENCHMARK(BM_DraggingFrame)->Unit(benchmark::kMillisecond);

void BM_FourRectsBaseline(benchmark::State& state)
{
    if (!Context()) {
        state.SkipWithError("no GL context (is DISPLAY set?)");
        return;
    }
    WindowScene& scene = Scene();
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        for (int i = 0; i < 4; ++i) {
            const KVX_Viewport& v = *scene.Views().GetViewport(i);
            DrawLitTriangles(v.X, CanvasHeight - v.Y - v.Height, v.Width, v.Height, v.ProjectionMatrix.m,
                             v.ModelViewMatrix.m, scene.Positions, scene.Normals);
        }
        FinishGL();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(scene.Positions.size() / 9) * 4);
}
BENCHMARK(BM_FourRectsBaseline)->Unit(benchmark::kMillisecond);

void BM_WidgetsAndOverlays(benchmark::State& state)
{
    if (!Context()) {
        state.SkipWithError("no GL context (is DISPLAY set?)");
        return;
    }
    WindowScene& scene = Scene();
    KVX_ToolManager& tools = *scene.Engine->Managers->ToolManager;
    tools.SetCurrentTool(scene.Mesh, tools.RotateView);
    // Unbound panels draw their frames and overlays but no viewport.
    uint32_t ids[4];
    for (int i = 0; i < 4; ++i) {
        KVX_ViewportPanel* panel = scene.Window().GetViewportPanel(i);
        ids[i] = panel->GetViewportID();
        panel->SetViewportID(0);
    }
    for (auto _ : state) {
        scene.Window().DisplayCB();
        FinishGL();
    }
    for (int i = 0; i < 4; ++i) scene.Window().GetViewportPanel(i)->SetViewportID(ids[i]);
}
BENCHMARK(BM_WidgetsAndOverlays)->Unit(benchmark::kMillisecond);

void BM_IdleFrame(benchmark::State& state)
{
    if (!Context()) {
        state.SkipWithError("no GL context (is DISPLAY set?)");
        return;
    }
    WindowScene& scene = Scene();
    scene.Engine->Managers->ToolManager->SetInputBusy(0);
    scene.Views().ViewChanging = 0;
    scene.Dirty();
    scene.Window().DisplayCB(); // renders and caches the four pictures
    for (int i = 0; i < 4; ++i)
        if (!scene.Views().GetViewport(i)->HasCachedPicture()) {
            state.SkipWithError("an idle viewport was not cached");
            return;
        }
    const uint64_t keptBefore = scene.Window().FramesKept;
    for (auto _ : state) {
        scene.Window().DisplayCB();
        FinishGL();
    }
    // The share of frames shown from the kept picture (the second frame alike keeps it).
    state.counters["kept"] = double(scene.Window().FramesKept - keptBefore) / double(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(CanvasWidth) * CanvasHeight * 3);
}
BENCHMARK(BM_IdleFrame)->Unit(benchmark::kMillisecond);

void BM_FourDrawPixels(benchmark::State& state)
{
    if (!Context()) {
        state.SkipWithError("no GL context (is DISPLAY set?)");
        return;
    }
    WindowScene& scene = Scene();
    std::vector<std::vector<unsigned char>> pictures(4);
    for (int i = 0; i < 4; ++i) {
        const KVX_Viewport& v = *scene.Views().GetViewport(i);
        pictures[size_t(i)].resize(size_t(v.Width) * size_t(v.Height) * 3);
        ReadPixels(v.X, CanvasHeight - v.Y - v.Height, v.Width, v.Height, TWEM_GL_RGB, TWEM_GL_UNSIGNED_BYTE,
                   pictures[size_t(i)].data());
    }
    for (auto _ : state) {
        for (int i = 0; i < 4; ++i) {
            const KVX_Viewport& v = *scene.Views().GetViewport(i);
            glViewport(v.X, CanvasHeight - v.Y - v.Height, v.Width, v.Height);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glOrtho(0.0, v.Width, 0.0, v.Height, -1.0, 1.0);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            SetRasterPosOffset(0, 0);
            WEMglDrawPixels(v.Width, v.Height, TWEM_GL_RGB, TWEM_GL_UNSIGNED_BYTE, pictures[size_t(i)].data());
        }
        FinishGL();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(CanvasWidth) * CanvasHeight * 3);
}
BENCHMARK(BM_FourDrawPixels)->Unit(benchmark::kMillisecond);

// ==== hover ====

// A panel pixel of the main viewport over the figure (the torus has a hole in its middle).
bool PointOnFigure(WindowScene& scene, int& px, int& py)
{
    KVX_Viewport* v = scene.Views().GetViewport(0);
    for (py = v->Height / 2; py < v->Height; py += 4)
        for (px = v->Width / 2; px < v->Width; px += 4) {
            KVX_MeshRoot* mesh = nullptr;
            int32_t polygon = -1;
            if (scene.Views().FindClosestPolygon(v, mesh, polygon, v->ScreenToNDCX(float(px)),
                                                 v->ScreenToNDCY(float(py)), 0, 0, nullptr))
                return true;
        }
    return false;
}

void BM_PassiveOverFigure(benchmark::State& state)
{
    WindowScene& scene = Scene();
    KVX_ViewportPanel& panel = *scene.Window().GetViewportPanel(0);
    int px = 0, py = 0;
    if (!PointOnFigure(scene, px, py)) {
        state.SkipWithError("no pixel over the figure");
        return;
    }
    const int x = panel.ScreenX + px, y = panel.ScreenY + py;
    int step = 0;
    for (auto _ : state) {
        // The master ignores a repeated position: alternate between two neighbours.
        scene.Host.Callbacks.PassiveMotion(x + (step++ & 1), y);
    }
    if (DescribedPolygon < 0) state.SkipWithError("nothing under the pointer");
}
BENCHMARK(BM_PassiveOverFigure)->Unit(benchmark::kMicrosecond);

void BM_PickAlone(benchmark::State& state)
{
    WindowScene& scene = Scene();
    KVX_Viewport* v = scene.Views().GetViewport(0);
    int px = 0, py = 0;
    if (!PointOnFigure(scene, px, py)) {
        state.SkipWithError("no pixel over the figure");
        return;
    }
    int step = 0;
    for (auto _ : state) {
        KVX_MeshRoot* mesh = nullptr;
        int32_t polygon = -1;
        const float x = v->ScreenToNDCX(float(px + (step++ & 1))), y = v->ScreenToNDCY(float(py));
        benchmark::DoNotOptimize(scene.Views().FindClosestPolygon(v, mesh, polygon, x, y, 0, 0, nullptr));
    }
}
BENCHMARK(BM_PickAlone)->Unit(benchmark::kMicrosecond);

} // namespace
