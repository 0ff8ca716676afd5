// The bulge chisel on one core, on a closed symmetric capsule of a million quads (its side
// in the view) with a current morph: one iteration at dabs that affect about 1k, 10k and
// 100k vertices, with Smart Culling (pick and flood) and Backface (the octree under the
// screen box), whole and split into pick, gather, vertex weights, apply, post smooth,
// normals and octree refresh. Baselines in the same run: the floor of an iteration (one
// pass that reads the weights and reads and writes the positions, offsets and normals of
// the vertices it affects), a projection of all vertices, memcpy of the morph's offsets
// and the landed pick; the stroke's first undo copy against that memcpy. Before timing, a
// scripted stroke of the chisel and the same steps of the plain loop of one bulge step
// (bench/tools/PlainChiselLoop.h) must leave the same morph bytes; otherwise every
// benchmark fails.
// Goals: a 100k dab under 8 ms; a 1k dab below a quarter of the projection of all
// vertices; the first undo copy within 2 x memcpy. Built, not run, in CI.
//
// Map of this file:
//   1. Scene
//   2. The check against the plain loop
//   3. Benchmarks
//   4. Baselines
#include "bench/tools/CapsuleSideView.h"
#include "bench/tools/PlainChiselLoop.h"

#include "brushes/KVX_BrushShapeManager.h"
#include "core/KVX_Undo.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMThreadCruncher.h"
#include "foundation/VirtualMemory.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/HeldScene.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_ToolManager.h"
#include "tools/chisels/KVX_BulgeChisel.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Named: the benchmark files of this folder are compiled together, and share no names.
namespace chisel_bench {

// ==== 1. Scene ====

constexpr int32_t CapsuleRings = 1001, CapsuleAround = 1000; // a million quads
constexpr int32_t ChiselViewWidth = 1000, ChiselViewHeight = 800;
constexpr int32_t DabTargets[] = {1000, 10000, 100000};
constexpr float ChiselStrength = 0.002f; // small, so that the surface changes little over a run

// The bulge chisel with its steps within reach of the measurements.
class MeasuredBulge : public KVX_BulgeChisel {
public:
    using KVX_Brush_V4::GatherBoxOf;
    using KVX_Brush_V4::WeighGathered;
    using KVX_Chisel::PostSmooth;
    using KVX_Chisel::RefreshNormals;
};

struct ChiselScene {
    ChiselScene()
    {
        // The undo records park their morph copies in the store.
        VirtualMemoryInit();
        Engine = &held_scene::SharedEngine<TestEngine>();
        ResetThreadCruncher(1);
        KVX_WorkerManager& m = *Engine->Managers;
        Mesh = AddCapsuleInSideView(m, CapsuleRings, CapsuleAround, ChiselViewWidth, ChiselViewHeight, true, View);
        m.ViewportManager->ToolViewportIndex2 = 0;

        m.BrushShapeManager->LoadDefaultShape(true);
        m.MorphManager->CreateNewMorph(nullptr);
        m.MorphManager->EnsureCurrentMorphForMesh(Mesh);
        m.ToolManager->CurrentTool = &Chisel;
        Chisel.PenPressure = 1.0f;
        DeformerBrushValues.Strength = ChiselStrength;
        for (int i = 0; i < 3; ++i) DabSizes[i] = SizeFor(DabTargets[i]);
    }
    ~ChiselScene()
    {
        if (KVX_WorkerManager* m = GetManagers()) {
            m->ToolManager->CurrentTool = nullptr;
            m->UndoManager->ClearUndoList();
            m->UndoManager->ClearRedoList();
            m->ObjectManager->DeleteAllObjects();
        }
        VirtualMemoryShutdown();
    }

    KVX_WorkerManager& Managers() { return *Engine->Managers; }
    KVX_StrokeContext& Context() { return *Managers().CullingManager->GetStrokeContext(); }
    float* Offsets() { return Mesh->GetCurrentMorph()->GetVertices().GetData(); }
    void SetCulling(int32_t method)
    {
        Managers().CullingManager->SetCullingMethod(method);
        Managers().CullingManager->UpdateCullingMethod();
    }
    // The Size at which a dab at the view's centre floods about target vertices.
    float SizeFor(int32_t target)
    {
        SetCulling(2);
        float low = 0.001f, high = 1.0f;
        for (int i = 0; i < 30; ++i) {
            const float mid = 0.5f * (low + high);
            GeometryBrushValues.Size = mid;
            Context().SetSeed(nullptr, -1, nullptr);
            Context().SetupTip(&Chisel);
            Chisel.PickAndFlood(View, 0.0f, 0.0f);
            (KVX_Mesh::GetAffectedLists().VertexCount < target ? low : high) = mid;
        }
        return 0.5f * (low + high);
    }
    // The morph back to zero, the capsule's shape, normals and octree as they were made.
    void Reset()
    {
        std::memset(Offsets(), 0, size_t(Mesh->GetVCount()) * 12);
        Mesh->UpdateDeformedVertices(true);
        Mesh->RecomputeNormals(false);
        Mesh->RecomputeNodeBounds();
        Managers().UndoManager->ClearUndoList();
        Managers().UndoManager->ClearRedoList();
    }

    TestEngine* Engine = nullptr;
    KVX_Mesh* Mesh = nullptr;
    KVX_Viewport* View = nullptr;
    MeasuredBulge Chisel;
    float DabSizes[3] = {};
};

ChiselScene& Scene()
{
    return held_scene::Held<ChiselScene>([] { return std::make_shared<ChiselScene>(); });
}

// ==== 2. The check against the plain loop ====

// The scripted stroke's points: a short drag across the capsule's middle.
std::vector<std::pair<float, float>> ScriptedStroke()
{
    std::vector<std::pair<float, float>> points;
    for (int i = 0; i <= 12; ++i) points.push_back({-0.06f + 0.01f * float(i), 0.02f * std::sin(0.5f * float(i))});
    return points;
}

// The plain loop's stroke at the same points: the pick and the projection set up as the
// engine sets them, then PlainBulgeStep.
void PlainStroke(ChiselScene& s, const std::vector<std::pair<float, float>>& points, PlainChiselScratch& scratch)
{
    KVX_StrokeContext& c = s.Context();
    c.CaptureProjection(false, 0.0f, 0.0f);
    c.SetSeed(nullptr, -1, nullptr);
    KVX_ViewportManager& views = *s.Managers().ViewportManager;
    for (const auto& [x, y] : points) {
        c.SetupTip(&s.Chisel);
        KVX_MeshRoot* root = nullptr;
        int32_t polygon = -1;
        float hit[3];
        if (views.FindClosestPolygon(s.View, root, polygon, x, y, 1, 1, hit) && root == s.Mesh) {
            float world[3];
            s.View->ViewportToWorld(hit, world);
            c.SetSeed(s.Mesh, polygon, world);
            c.CaptureProjection(s.Chisel.UsesBrushV4Stroke(), x, y);
        }
        const float amount = 0.1f * KVX_Chisel::WorldBrushSize() * s.Chisel.GetChiselStrength();
        PlainBulgeStep(*s.Mesh, c, amount, s.Mesh->GetCurrentMorph()->Strength, s.Offsets(), scratch);
        // The harness keeps the octree on the surface, as the chisel does, so that both
        // strokes pick alike.
        KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
        lists.VertexCount = 0;
        for (const auto& [v, w] : scratch.Weighed) lists.AddVertex(v, w);
        RefreshAffectedOctreeNodes(*s.Mesh, true);
    }
}

// Empty when the chisel's stroke and the plain loop's leave the same morph bytes.
const std::string& PlainCheck()
{
    static const std::string result = [] {
        ChiselScene& s = Scene();
        s.SetCulling(2);
        GeometryBrushValues.Size = s.DabSizes[1];
        const auto points = ScriptedStroke();
        const size_t bytes = size_t(s.Mesh->GetVCount()) * 12;
        s.Reset();
        s.Chisel.OnMouse(s.Mesh, s.View, 0, 0, points.front().first, points.front().second);
        for (size_t i = 1; i < points.size(); ++i) s.Chisel.OnMotion(s.Mesh, s.View, points[i].first, points[i].second);
        s.Chisel.OnMouse(s.Mesh, s.View, 0, 1, points.back().first, points.back().second);
        const std::vector<char> chisel((char*)s.Offsets(), (char*)s.Offsets() + bytes);
        s.Reset();
        PlainChiselScratch scratch;
        PlainStroke(s, points, scratch);
        const std::vector<char> plain((char*)s.Offsets(), (char*)s.Offsets() + bytes);
        s.Reset();
        size_t moved = 0;
        for (size_t v = 0; v < bytes / 12; ++v) {
            float o[3];
            std::memcpy(o, chisel.data() + 12 * v, 12);
            moved += o[0] != 0.0f || o[1] != 0.0f || o[2] != 0.0f;
        }
        if (moved == 0) return std::string("the scripted stroke moved nothing");
        if (chisel != plain) return std::string("the chisel's morph differs from the plain loop's");
        return std::string();
    }();
    return result;
}

bool Checked(benchmark::State& state)
{
    if (PlainCheck().empty()) return true;
    state.SkipWithError(PlainCheck().c_str());
    return false;
}

// ==== 3. Benchmarks ====

// Arguments: culling method (2 Smart Culling, 1 Backface), dab (0 1k, 1 10k, 2 100k).
void ChiselArguments(benchmark::internal::Benchmark* b)
{
    for (const int64_t method : {2, 1})
        for (const int64_t dab : {0, 1, 2}) b->Args({method, dab});
}

// The stroke pressed once; each iteration one motion, the pointer swaying by a pixel.
void BM_ChiselIteration(benchmark::State& state)
{
    if (!Checked(state)) return;
    ChiselScene& s = Scene();
    s.SetCulling(int32_t(state.range(0)));
    GeometryBrushValues.Size = s.DabSizes[state.range(1)];
    s.Chisel.OnMouse(s.Mesh, s.View, 0, 0, 0.0f, 0.0f);
    int i = 0;
    for (auto _ : state) {
        const float x = (i++ & 1) ? 0.002f : 0.0f;
        s.Chisel.OnMotion(s.Mesh, s.View, x, 0.0f);
    }
    s.Chisel.OnMouse(s.Mesh, s.View, 0, 1, 0.0f, 0.0f);
    state.counters["vertices"] = double(KVX_Mesh::GetAffectedLists().VertexCount);
    s.Reset();
}
BENCHMARK(BM_ChiselIteration)->Apply(ChiselArguments)->Unit(benchmark::kMillisecond);

// The scene after one Smart Culling dab of the given size at the view's centre, the button
// still down.
ChiselScene& PressedAfterOneDab(int32_t dab)
{
    ChiselScene& s = Scene();
    s.SetCulling(2);
    GeometryBrushValues.Size = s.DabSizes[dab];
    s.Chisel.OnMouse(s.Mesh, s.View, 0, 0, 0.0f, 0.0f);
    s.Chisel.OnMotion(s.Mesh, s.View, 0.0f, 0.0f);
    return s;
}

// The dab's refresh alone, after one dab: the places before the move noted, the affected
// vertices in order, then the tree and the normals over them.
void BM_ChiselRefresh(benchmark::State& state)
{
    if (!Checked(state)) return;
    ChiselScene& s = PressedAfterOneDab(int32_t(state.range(0)));
    for (auto _ : state) {
        NoteAffectedPlacesBeforeMove(*s.Mesh);
        s.Chisel.RefreshAffected(s.Mesh, s.View);
    }
    state.counters["vertices"] = double(KVX_Mesh::GetAffectedLists().VertexCount);
    s.Chisel.OnMouse(s.Mesh, s.View, 0, 1, 0.0f, 0.0f);
    s.Reset();
}
BENCHMARK(BM_ChiselRefresh)->Arg(2)->Unit(benchmark::kMillisecond);

// The iteration's steps one by one, each timed: milliseconds per step as counters.
void BM_ChiselSteps(benchmark::State& state)
{
    if (!Checked(state)) return;
    using Clock = std::chrono::steady_clock;
    ChiselScene& s = Scene();
    const int32_t method = int32_t(state.range(0));
    s.SetCulling(method);
    GeometryBrushValues.Size = s.DabSizes[state.range(1)];
    ChiselPostSmooth = 0.5f;
    s.Chisel.OnMouse(s.Mesh, s.View, 0, 0, 0.0f, 0.0f);
    KVX_StrokeContext& c = s.Context();
    KVX_ViewportManager& views = *s.Managers().ViewportManager;
    const char* names[] = {"pick_ms", "gather_ms", "weights_ms", "apply_ms", "smooth_ms", "normals_ms", "octree_ms"};
    double totals[7] = {};
    for (auto _ : state) {
        Clock::time_point at = Clock::now();
        const auto lap = [&](int step) {
            const Clock::time_point now = Clock::now();
            totals[step] += std::chrono::duration<double, std::milli>(now - at).count();
            at = now;
        };
        c.SetupTip(&s.Chisel);
        if (method == 2) {
            KVX_MeshRoot* root = nullptr;
            int32_t polygon = -1;
            float hit[3];
            views.FindClosestPolygon(s.View, root, polygon, 0.0f, 0.0f, 1, 1, hit);
            lap(0);
            s.Chisel.PickAndFlood(s.View, 0.0f, 0.0f); // its pick again, then the flood
            lap(1);
            s.Chisel.WeighGathered(s.Mesh);
        } else {
            c.CaptureProjection(false, 0.0f, 0.0f);
            lap(0);
            const float r = c.Size, a = s.View->Aspect;
            const float boxMin[3] = {-r, -r / a, 0.0f}, boxMax[3] = {r, r / a, 0.0f};
            s.Mesh->PrepareAffectedBuffers();
            s.Chisel.GatherBoxOf(s.Mesh, s.View, 0.0f, 0.0f, method, boxMin, boxMax);
            lap(1);
        }
        lap(2);
        s.Chisel.CollectAffected(s.Mesh);
        s.Chisel.ApplyAffected(s.Mesh, s.View);
        lap(3);
        s.Chisel.PostSmooth(*s.Mesh);
        lap(4);
        s.Chisel.RefreshNormals(*s.Mesh);
        lap(5);
        RefreshAffectedOctreeNodes(*s.Mesh, true);
        lap(6);
    }
    s.Chisel.OnMouse(s.Mesh, s.View, 0, 1, 0.0f, 0.0f);
    ChiselPostSmooth = 0.0f;
    // The flood's time holds a pick of its own: the pick's time is taken out of it.
    if (method == 2) totals[1] -= totals[0];
    for (int k = 0; k < 7; ++k) state.counters[names[k]] = totals[k] / double(std::max<int64_t>(state.iterations(), 1));
    state.counters["vertices"] = double(KVX_Mesh::GetAffectedLists().VertexCount);
    s.Reset();
}
BENCHMARK(BM_ChiselSteps)->Apply(ChiselArguments)->Unit(benchmark::kMillisecond);

// The stroke's first undo copy of the million-vertex morph.
void BM_ChiselFirstUndoCopy(benchmark::State& state)
{
    if (!Checked(state)) return;
    ChiselScene& s = Scene();
    KVX_UndoManager& undo = *s.Managers().UndoManager;
    for (auto _ : state) {
        undo.AddUndoNode(s.Mesh->GetObject(), UndoTypeDeformation, 1, "Bulge Chisel", false);
        state.PauseTiming();
        undo.ClearUndoList();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(s.Mesh->GetVCount()) * 12);
}
BENCHMARK(BM_ChiselFirstUndoCopy)->Unit(benchmark::kMillisecond);

// ==== 4. Baselines ====

// (a) The floor: one pass over the entries an iteration of the dab leaves (the mirror
// side's included) that reads each weight and reads and writes the vertex's working
// position, morph offset and normal, the data the iteration cannot do without, at the
// speed of memory.
void BM_ChiselMemoryFloor(benchmark::State& state)
{
    if (!Checked(state)) return;
    ChiselScene& s = PressedAfterOneDab(int32_t(state.range(0)));
    const KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
    const std::vector<KVX_Mesh::AffectedVertex> entries(lists.Vertices, lists.Vertices + lists.VertexCount);
    s.Chisel.OnMouse(s.Mesh, s.View, 0, 1, 0.0f, 0.0f);
    float* positions = s.Mesh->GetWorkingPositions().GetData();
    float* normals = s.Mesh->GetVertexNormals().GetData();
    float* deltas = s.Offsets();
    const float amount = 1e-7f * float(state.range(0) + 1);
    for (auto _ : state) {
        for (const auto& [v, w] : entries) {
            const size_t at = 3 * size_t(v);
            const float b = amount * w;
            for (int a = 0; a < 3; ++a) {
                const float step = normals[at + a] * b;
                deltas[at + a] += step;
                positions[at + a] += step;
                normals[at + a] -= step;
            }
        }
        benchmark::ClobberMemory();
    }
    const double bytes = double(entries.size()) * double(sizeof(KVX_Mesh::AffectedVertex) + 3 * 12);
    state.counters["vertices"] = double(entries.size());
    state.counters["touched_MB"] = bytes / 1e6;
    state.SetBytesProcessed(int64_t(double(state.iterations()) * bytes));
    s.Reset();
}
BENCHMARK(BM_ChiselMemoryFloor)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// (b) Every vertex through the view's matrix.
void BM_ProjectAllVertices(benchmark::State& state)
{
    ChiselScene& s = Scene();
    const float* positions = s.Mesh->GetWorkingPositions().GetData();
    const size_t n = size_t(s.Mesh->GetVCount());
    std::vector<float> screen(2 * n);
    for (auto _ : state) {
        for (size_t v = 0; v < n; ++v) {
            float q[3];
            StrokeTransformPoint(s.View->ModelViewProjection, positions + 3 * v, q);
            screen[2 * v] = q[0];
            screen[2 * v + 1] = q[1];
        }
        benchmark::DoNotOptimize(screen.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n));
}
BENCHMARK(BM_ProjectAllVertices)->Unit(benchmark::kMillisecond);

// (c) The morph's offsets copied.
void BM_MemcpyMorphOffsets(benchmark::State& state)
{
    ChiselScene& s = Scene();
    const size_t bytes = size_t(s.Mesh->GetVCount()) * 12;
    std::vector<char> copy(bytes);
    for (auto _ : state) {
        std::memcpy(copy.data(), s.Offsets(), bytes);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}
BENCHMARK(BM_MemcpyMorphOffsets)->Unit(benchmark::kMillisecond);

// The landed pick at the view's centre.
void BM_ChiselPick(benchmark::State& state)
{
    ChiselScene& s = Scene();
    KVX_ViewportManager& views = *s.Managers().ViewportManager;
    for (auto _ : state) {
        KVX_MeshRoot* root = nullptr;
        int32_t polygon = -1;
        float hit[3];
        benchmark::DoNotOptimize(views.FindClosestPolygon(s.View, root, polygon, 0.0f, 0.0f, 1, 1, hit));
    }
}
BENCHMARK(BM_ChiselPick)->Unit(benchmark::kMillisecond);

} // namespace chisel_bench
