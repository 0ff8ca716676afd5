// OpenGL frames of the quick renderer at 1024 x 768 on the X display (Xvfb with Mesa's
// software renderer in CI, where this program is built, not run): a closed 100k-quad
// figure in display mode 4.
//   Replay: a frame of an unchanged view, every node a call of its display list.
//   Compile: the frame after the lists went stale, which records and plays every list.
//   Baseline: the same triangles, the ones the render sends, from one vertex array with the
//   same lighting and state.
// And the repaint of an idle, unchanged viewport (DrawViewport drawing its cached picture)
// against drawing the same pixels with glDrawPixels.
//
// Map of this file:
//   context and scene
//   mesh frames
//   cached viewport
#include "bench/scene/QuadGridMesh.h"

#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/DisplayListCounter.h"
#include "foundation/GLHelpers.h"
#include "foundation/TWEMTiledImage.h"
#include "foundation/VirtualMemory.h"
#include "mesh/TWEMOctreeNode.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/HeldScene.h"
#include "tests/support/TestEngine.h"

#include "bench/foundation/GLBenchWindow.h"
#include "bench/foundation/LitTriangles.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int32_t FrameWidth = 1024, FrameHeight = 768;

// ==== context and scene ====

GLBenchWindow* Context()
{
    static GLBenchWindow* context = [] {
        auto* window = new GLBenchWindow(FrameWidth, FrameHeight);
        if (window->Ready) {
            glDrawBuffer(GL_BACK);
            glReadBuffer(GL_BACK);
        }
        return window;
    }();
    return context->Ready ? context : nullptr;
}

int32_t FrameCanvasHeight()
{
    return FrameHeight;
}

// The polygons the render hands to the mode-4 routine, gathered once for the baseline.
std::vector<int32_t>* GatheredPolygons = nullptr;
void GatherPolygons(KVX_Renderer4*, TWEMOctreeNode<int>* node)
{
    const int32_t* visible = node->Mesh->GetVisiblePolygons();
    for (int32_t i = node->PolygonStart; i < node->PolygonEnd; ++i) GatheredPolygons->push_back(visible[i]);
}

struct FrameScene {
    FrameScene()
    {
        VirtualMemoryInit();
        SetCanvasHeightSource(&FrameCanvasHeight);
        Engine = std::make_unique<TestEngine>();
        KVX_Object* object = Engine->Managers->ObjectManager->NewObject();
        KVX_Mesh& mesh = object->CreateMesh();
        const float centre[3] = {0.0f, 0.0f, 0.0f};
        FillTorusMesh(mesh, 500, 200, 0.6f, 0.25f, centre);
        std::vector<float> p(mesh.GetBasePositions().GetData(),
                             mesh.GetBasePositions().GetData() + 3 * size_t(mesh.GetVCount()));
        // Tilted about x, so the figure shows its inside and its outside.
        for (size_t v = 0; v < p.size(); v += 3) {
            const float py = p[v + 1], pz = p[v + 2];
            p[v + 1] = py * 0.8f - pz * 0.6f;
            p[v + 2] = py * 0.6f + pz * 0.8f;
        }
        mesh.SetBasePositions(p.data(), mesh.GetVCount());
        mesh.RebuildTopology();
        mesh.ResetWorkingVertices();
        mesh.RecomputeNormals(false);
        mesh.BuildOctree();
        Mesh = &mesh;
        View().SetViewportRect(0, 0, FrameWidth, FrameHeight);
        View().Shown = 1;
        GatherBaseline();
    }
    ~FrameScene()
    {
        State.reset();
        Engine.reset();
        SetCanvasHeightSource(nullptr);
        VirtualMemoryShutdown();
    }

    KVX_Viewport& View() { return *Engine->Managers->ViewportManager->GetCurrentViewport(); }

    void Prepare()
    {
        State->Reset(&View());
        State->RendererKind = KVX_Renderer4State::OpenGLKind;
        State->DisplayMode = 4;
        State->UseLighting = true;
        State->ViewportRender = true;
    }

    // The triangles of the polygons the render draws, with their vertex normals.
    void GatherBaseline()
    {
        KVX_Renderer4::DrawRoutineRow* row = KVX_Renderer4::FindDrawRoutineRow(KVX_Renderer4State::OpenGLKind, 4);
        const KVX_Renderer4::NodeRoutine saved = row->Routine;
        row->Routine = &GatherPolygons;
        std::vector<int32_t> polygons;
        GatheredPolygons = &polygons;
        Prepare();
        State->UseDisplayLists = false;
        KVX_Renderer4().RenderViewport(State.get());
        row->Routine = saved;
        GatheredPolygons = nullptr;
        const float* xyz = Mesh->GetWorkingPositions().GetData();
        const float* normals = Mesh->GetVertexNormals().GetData();
        for (int32_t p : polygons) {
            const int32_t corners = Mesh->GetPolygonCornerCount(p);
            for (int32_t c = 1; c + 1 < corners; ++c)
                for (int32_t k : {0, c, c + 1}) {
                    const int32_t v = Mesh->GetPolygonVertex(p, k);
                    Positions.insert(Positions.end(), xyz + 3 * v, xyz + 3 * v + 3);
                    Normals.insert(Normals.end(), normals + 3 * v, normals + 3 * v + 3);
                }
        }
        Triangles = int64_t(Positions.size() / 9);
    }

    std::unique_ptr<TestEngine> Engine;
    KVX_Mesh* Mesh = nullptr;
    std::unique_ptr<KVX_Renderer4State> State = std::make_unique<KVX_Renderer4State>();
    std::vector<float> Positions, Normals;
    int64_t Triangles = 0;
};

FrameScene& Scene()
{
    return held_scene::Held<FrameScene>([] { return std::make_shared<FrameScene>(); });
}

// ==== mesh frames ====

void RenderFrame(FrameScene& scene)
{
    scene.Prepare();
    KVX_Renderer4().RenderViewport(scene.State.get());
    FinishGL();
}

void BM_GLMode4Replay(benchmark::State& state)
{
    if (!Context()) {
        state.SkipWithError("no GL context (is DISPLAY set?)");
        return;
    }
    FrameScene& scene = Scene();
    RenderFrame(scene); // records the lists
    for (auto _ : state) RenderFrame(scene);
    state.SetItemsProcessed(state.iterations() * scene.Triangles);
}
BENCHMARK(BM_GLMode4Replay)->Unit(benchmark::kMillisecond);

void BM_GLMode4Compile(benchmark::State& state)
{
    if (!Context()) {
        state.SkipWithError("no GL context (is DISPLAY set?)");
        return;
    }
    FrameScene& scene = Scene();
    for (auto _ : state) {
        InvalidateDisplayLists();
        RenderFrame(scene);
    }
    state.SetItemsProcessed(state.iterations() * scene.Triangles);
}
BENCHMARK(BM_GLMode4Compile)->Unit(benchmark::kMillisecond);

// The baseline: the frame's state, then one glDrawArrays of the same triangles.
void BM_GLVertexArrayBaseline(benchmark::State& state)
{
    if (!Context()) {
        state.SkipWithError("no GL context (is DISPLAY set?)");
        return;
    }
    FrameScene& scene = Scene();
    // A render leaves the projection, the lighting and the mesh state as a frame has them.
    RenderFrame(scene);
    KVX_Viewport& v = scene.State->Viewport;
    for (auto _ : state) {
        DrawLitTriangles(0, 0, FrameWidth, FrameHeight, v.ProjectionMatrix.m, v.ModelViewMatrix.m, scene.Positions,
                         scene.Normals);
        FinishGL();
    }
    state.SetItemsProcessed(state.iterations() * scene.Triangles);
}
BENCHMARK(BM_GLVertexArrayBaseline)->Unit(benchmark::kMillisecond);

// ==== cached viewport ====

void BM_DrawViewportCached(benchmark::State& state)
{
    if (!Context()) {
        state.SkipWithError("no GL context (is DISPLAY set?)");
        return;
    }
    FrameScene& scene = Scene();
    KVX_ViewportManager& views = *scene.Engine->Managers->ViewportManager;
    KVX_Viewport& v = scene.View();
    v.RequestRedraw(2);
    views.DrawViewport(&v); // renders and caches
    if (!v.HasCachedPicture()) {
        state.SkipWithError("the idle viewport was not cached");
        return;
    }
    for (auto _ : state) {
        views.DrawViewport(&v);
        FinishGL();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(FrameWidth) * FrameHeight * 3);
}
BENCHMARK(BM_DrawViewportCached)->Unit(benchmark::kMillisecond);

// The baseline: the same pixels, read back once, drawn with glDrawPixels.
void BM_DrawPixelsBaseline(benchmark::State& state)
{
    if (!Context()) {
        state.SkipWithError("no GL context (is DISPLAY set?)");
        return;
    }
    std::vector<unsigned char> pixels(size_t(FrameWidth) * FrameHeight * 3);
    ReadPixels(0, 0, FrameWidth, FrameHeight, TWEM_GL_RGB, TWEM_GL_UNSIGNED_BYTE, pixels.data());
    for (auto _ : state) {
        glViewport(0, 0, FrameWidth, FrameHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, FrameWidth, 0.0, FrameHeight, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        SetRasterPosOffset(0, 0);
        WEMglDrawPixels(FrameWidth, FrameHeight, TWEM_GL_RGB, TWEM_GL_UNSIGNED_BYTE, pixels.data());
        FinishGL();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(FrameWidth) * FrameHeight * 3);
}
BENCHMARK(BM_DrawPixelsBaseline)->Unit(benchmark::kMillisecond);

} // namespace
