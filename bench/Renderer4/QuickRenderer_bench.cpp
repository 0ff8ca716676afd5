// The quick renderer's software walk at 1024 x 768: a closed 100k-quad figure and a scene of
// 50 objects of 2k quads, on 1, 2, 4, 8 and 32 node workers.
//   Real work: a node routine of this file rasterizes each node's polygon fans through the
//   plain-colour instance, as the software draw routines do.
//   Walk: the same renders with a routine that draws nothing (collection, claims, thread
//   starts and joins, the picture and depth clears).
// Baselines in the same run: the same triangles in one plain loop on one thread, and memcpy
// of the picture. Every real-work render's depth buffer must equal the loop's.
//
// Map of this file:
//   1. scenes
//   2. fans
//   3. routines
//   4. baselines
//   5. renders
#include "bench/scene/QuadGridMesh.h"

#include "Renderer/Renderer4/KVX_RasterSetup.h"
#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "Renderer/Renderer4/KVX_RowLockArray.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/BlendTables.h"
#include "foundation/VirtualMemory.h"
#include "mesh/TWEMOctreeNode.h"
#include "mesh/WEMPolyMesh2.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/HeldScene.h"
#include "tests/support/TestEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t PictureWidth = 1024, PictureHeight = 768;
constexpr int32_t FigureMode = 9; // a software row whose drawing is not built: this file fills it

// ==== 1. scenes ====

struct RenderBenchScene {
    explicit RenderBenchScene(bool figure)
    {
        if (!Div255Table) BuildBlendTables();
        BuildGammaTable();
        VirtualMemoryInit();
        Engine = std::make_unique<TestEngine>();
        KVX_ObjectManager& objects = *Engine->Managers->ObjectManager;
        if (figure) {
            // 500 x 200 quads, tilted towards the viewer: about half of them face it.
            AddTorus(objects, 500, 200, 0.0f, 0.0f, 0.6f, 0.25f);
        } else {
            for (int32_t i = 0; i < 50; ++i)
                AddTorus(objects, 50, 40, -0.8f + 0.32f * float(i % 6), -0.6f + 0.3f * float(i / 6 % 5), 0.11f, 0.04f);
        }
        KVX_Viewport& view = *Engine->Managers->ViewportManager->GetCurrentViewport();
        view.SetViewportRect(0, 0, PictureWidth, PictureHeight);
    }
    ~RenderBenchScene()
    {
        Renderer.reset();
        State.reset();
        Engine.reset();
        VirtualMemoryShutdown();
    }

    void AddTorus(KVX_ObjectManager& objects, int32_t around, int32_t across, float x, float y, float major,
                  float minor)
    {
        KVX_Object* object = objects.NewObject();
        KVX_Mesh& mesh = object->CreateMesh();
        const float centre[3] = {x, y, 0.0f};
        FillTorusMesh(mesh, around, across, major, minor, centre);
        // Tilt about x so the figure shows its inside and its outside.
        std::vector<float> p(mesh.GetBasePositions().GetData(),
                             mesh.GetBasePositions().GetData() + 3 * size_t(mesh.GetVCount()));
        for (size_t v = 0; v < p.size(); v += 3) {
            const float py = p[v + 1] - y, pz = p[v + 2];
            p[v + 1] = y + py * 0.8f - pz * 0.6f;
            p[v + 2] = py * 0.6f + pz * 0.8f;
        }
        mesh.SetBasePositions(p.data(), mesh.GetVCount());
        mesh.RebuildTopology();
        mesh.ResetWorkingVertices();
        mesh.RecomputeNormals(false);
        mesh.BuildOctree();
        Meshes.push_back(&mesh);
    }

    KVX_Viewport& View() { return *Engine->Managers->ViewportManager->GetCurrentViewport(); }

    std::unique_ptr<TestEngine> Engine;
    std::vector<KVX_Mesh*> Meshes;
    std::unique_ptr<KVX_Renderer4> Renderer = std::make_unique<KVX_Renderer4>();
    std::unique_ptr<KVX_Renderer4State> State = std::make_unique<KVX_Renderer4State>();
};

RenderBenchScene& FigureScene()
{
    return held_scene::Held<RenderBenchScene>([] { return std::make_shared<RenderBenchScene>(true); });
}

RenderBenchScene& ObjectsScene()
{
    return held_scene::Held<RenderBenchScene>([] { return std::make_shared<RenderBenchScene>(false); });
}

// ==== 2. fans ====

// Where the triangles go: the render's picture, or the loop's own.
struct FanTarget {
    const float* ViewProjection = nullptr;
    int32_t Width = 0, Height = 0;
    unsigned char* Pixels = nullptr;
    float* Depth = nullptr;
    platform::CriticalSection* RowLocks = nullptr; // null: one thread, no locks
    bool CullBackFaces = true;
};

// Column (X + 1) / 2 x width, row (Y + 1) / 2 x height, depth (1 - Z) / 2.
inline KVX_RasterPoint ProjectCorner(const FanTarget& t, const float* p)
{
    const float* m = t.ViewProjection;
    const float x = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
    const float y = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
    const float z = p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14];
    return {(x + 1.0f) * 0.5f * float(t.Width), (y + 1.0f) * 0.5f * float(t.Height), (1.0f - z) * 0.5f};
}

// The fan of polygon p, each front-facing triangle through the plain-colour instance.
void DrawPolygonFan(const FanTarget& t, const TWEMPolygonRecordView& view, const float* positions, int32_t p)
{
    const int32_t corners = view.CornerCount(p);
    if (corners < 3) return;
    KVX_RasterSetup s;
    for (KVX_RasterColor& c : s.CornerColors) c = {0.75f, 0.75f, 0.8f, 1.0f};
    s.DestWidth = s.DestRowWidth = t.Width;
    s.DestHeight = t.Height;
    s.DestPixels = s.SnapshotPixels = t.Pixels;
    s.DestBytesPerPixel = 4;
    s.DepthCoverage = t.Depth;
    s.RowLocks = t.RowLocks;
    s.LockRows = t.RowLocks != nullptr;
    const KVX_RasterPoint first = ProjectCorner(t, positions + 3 * size_t(view.Vertex(p, 0)));
    KVX_RasterPoint previous = ProjectCorner(t, positions + 3 * size_t(view.Vertex(p, 1)));
    for (int32_t k = 2; k < corners; ++k) {
        const KVX_RasterPoint next = ProjectCorner(t, positions + 3 * size_t(view.Vertex(p, k)));
        const float area = (previous.x - first.x) * (next.y - first.y) - (next.x - first.x) * (previous.y - first.y);
        if (!t.CullBackFaces || area >= 1e-30f) {
            s.DestCorners[0] = first;
            s.DestCorners[1] = previous;
            s.DestCorners[2] = next;
            KVX_Renderer4::RasterizePlainColor(s);
        }
        previous = next;
    }
}

// ==== 3. routines ====

void DrawNodeFans(KVX_Renderer4* renderer, TWEMOctreeNode<int>* node)
{
    const KVX_Renderer4State& state = *renderer->GetState();
    const KVX_Renderer4::SoftwareTarget& target = renderer->GetTarget();
    KVX_MeshRoot& mesh = *node->Mesh;
    FanTarget t;
    t.ViewProjection = state.Viewport.ModelViewProjection.m;
    t.Width = target.Width;
    t.Height = target.Height;
    t.Pixels = target.Pixels;
    t.Depth = target.Depth;
    t.RowLocks = renderer->GetRowLocks().Sections();
    t.CullBackFaces = state.CullBackFaces;
    TWEMPolygonRecordView view;
    if (!mesh.GetPolygonRecordView(view)) return;
    const int32_t* visible = mesh.GetVisiblePolygons();
    const float* positions = mesh.GetWorkingPositions().GetData();
    for (int32_t i = node->PolygonStart; i < node->PolygonEnd; ++i) DrawPolygonFan(t, view, positions, visible[i]);
}

void DrawNothing(KVX_Renderer4*, TWEMOctreeNode<int>*) {}

// Puts a routine into the row for one render.
struct RoutineInRow {
    explicit RoutineInRow(KVX_Renderer4::NodeRoutine routine)
        : Row(KVX_Renderer4::FindDrawRoutineRow(KVX_Renderer4State::SoftwareKind, FigureMode))
    {
        Saved = Row->Routine;
        Row->Routine = routine;
    }
    ~RoutineInRow() { Row->Routine = Saved; }
    KVX_Renderer4::DrawRoutineRow* Row;
    KVX_Renderer4::NodeRoutine Saved;
};

void Render(RenderBenchScene& scene, int32_t workers)
{
    KVX_Renderer4State& state = *scene.State;
    state.Reset(&scene.View());
    state.RendererKind = KVX_Renderer4State::SoftwareKind;
    state.DisplayMode = FigureMode;
    state.ThreadCount = workers;
    scene.Renderer->RenderViewport(&state);
    scene.Renderer->WaitForRenderThread();
}

// ==== 4. baselines ====

// The loop's picture and depth, and its time per frame (seconds) for the ratios below.
struct LoopResult {
    std::vector<unsigned char> Pixels;
    std::vector<float> Depth;
    double Seconds = 0.0;
};

std::map<const RenderBenchScene*, LoopResult>& LoopResults()
{
    static std::map<const RenderBenchScene*, LoopResult> results;
    return results;
}

// Every polygon of every mesh, in one loop, into cleared buffers; the projection is the
// one the render set up (a render runs first).
void PlainLoop(RenderBenchScene& scene, LoopResult& out)
{
    const size_t pixels = size_t(PictureWidth) * PictureHeight;
    out.Pixels.assign(pixels * 4, 0);
    out.Depth.assign(pixels, 0.0f);
    FanTarget t;
    t.ViewProjection = scene.State->Viewport.ModelViewProjection.m;
    t.Width = PictureWidth;
    t.Height = PictureHeight;
    t.Pixels = out.Pixels.data();
    t.Depth = out.Depth.data();
    for (KVX_Mesh* mesh : scene.Meshes) {
        TWEMPolygonRecordView view;
        mesh->GetPolygonRecordView(view);
        const float* positions = mesh->GetWorkingPositions().GetData();
        for (int32_t p = 0; p < mesh->GetPCount(); ++p) DrawPolygonFan(t, view, positions, p);
    }
}

void RunPlainLoop(benchmark::State& bench, RenderBenchScene& scene)
{
    {
        RoutineInRow row(&DrawNothing);
        Render(scene, 1); // the state's projection
    }
    LoopResult& result = LoopResults()[&scene];
    int64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : bench) {
        PlainLoop(scene, result);
        benchmark::DoNotOptimize(result.Depth.data());
        ++frames;
    }
    result.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(frames);
    int64_t drawn = 0;
    for (float d : result.Depth) drawn += d != 0.0f;
    bench.counters["pixels_drawn"] = double(drawn);
}

void BM_FigurePlainLoop(benchmark::State& bench)
{
    RunPlainLoop(bench, FigureScene());
}
void BM_ObjectsPlainLoop(benchmark::State& bench)
{
    RunPlainLoop(bench, ObjectsScene());
}

void BM_PictureMemcpy(benchmark::State& bench)
{
    std::vector<unsigned char> from(size_t(PictureWidth) * PictureHeight * 4, 7), to(from.size());
    for (auto _ : bench) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    bench.SetBytesProcessed(int64_t(bench.iterations()) * int64_t(from.size()));
}

// ==== 5. renders ====

// Frame times of the 8-worker real-work renders, for the walk's share.
std::map<const RenderBenchScene*, double>& RealWorkAtEight()
{
    static std::map<const RenderBenchScene*, double> seconds;
    return seconds;
}

void RunRender(benchmark::State& bench, RenderBenchScene& scene, bool realWork)
{
    const int32_t workers = int32_t(bench.range(0));
    RoutineInRow row(realWork ? &DrawNodeFans : &DrawNothing);
    if (realWork) {
        auto found = LoopResults().find(&scene);
        if (found == LoopResults().end()) {
            bench.SkipWithError("the plain loop did not run first");
            return;
        }
        Render(scene, workers);
        const float* depth = scene.State->DepthBuffer.GetDataFloat();
        if (std::memcmp(depth, found->second.Depth.data(), found->second.Depth.size() * sizeof(float)) != 0) {
            bench.SkipWithError("the rendered depth differs from the plain loop's");
            return;
        }
    }
    int64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : bench) {
        Render(scene, workers);
        ++frames;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(frames);
    bench.counters["workers"] = double(scene.Renderer->GetWorkerCount());
    if (realWork) {
        bench.counters["x_loop"] = LoopResults()[&scene].Seconds / seconds;
        if (workers == 8) RealWorkAtEight()[&scene] = seconds;
    } else if (auto found = RealWorkAtEight().find(&scene); found != RealWorkAtEight().end()) {
        bench.counters["share_of_8_worker_frame"] = seconds / found->second;
    }
}

void BM_FigureRealWork(benchmark::State& bench)
{
    RunRender(bench, FigureScene(), true);
}
void BM_FigureWalk(benchmark::State& bench)
{
    RunRender(bench, FigureScene(), false);
}
void BM_ObjectsRealWork(benchmark::State& bench)
{
    RunRender(bench, ObjectsScene(), true);
}
void BM_ObjectsWalk(benchmark::State& bench)
{
    RunRender(bench, ObjectsScene(), false);
}

// Registration order is run order: each scene's loop, then its real work, then its walk.
BENCHMARK(BM_PictureMemcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FigurePlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FigureRealWork)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FigureWalk)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ObjectsPlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ObjectsRealWork)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ObjectsWalk)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
