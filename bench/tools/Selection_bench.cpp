// The box and lasso selections' release on one core, on a closed symmetric capsule of a
// million vertices with its octree, its side in the view: both passes of the normalised
// dab over a centred box of 10 % of the view and over the whole view, and lassos of 100
// and 2000 points along the same box's edges. Baseline in the same run: one plain pass
// that projects every vertex, tests it against the box and weighs it by the box's path
// weight. Each release reports the checksum of the weights it left (a lasso along the box
// gives the box's weights but for points on an edge). Goals: the box release within 1.3 x
// the plain pass; a 2000-point lasso within 4 x the box over the same vertices. Built, not
// run, in CI. Also the touch-up's base normals against one RecomputeNormals (within 1.5 x);
// the selection brush's and the touch-up's Soften and Grow iterations over 10k and 100k
// entries against a plain loop over the same entries (within 2 x); an element pick of the
// whole capsule against a plain breadth-first walk of the same adjacency (within 1.5 x).
#include "bench/tools/CapsuleSideView.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMThreadCruncher.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/HeldScene.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_ToolManager.h"
#include "tools/selection/KVX_PathSelectionBrushes.h"
#include "tools/selection/KVX_Picker.h"
#include "tools/selection/KVX_SelectionBrush_v4.h"
#include "tools/selection/KVX_TouchupSelectionBrush_v4.h"

#include "core/KVX_StateVariableManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// Named: the benchmark files of this folder are compiled together, and share no names.
namespace selection_bench {

constexpr int32_t Rings = 1001, Around = 1000;
constexpr int32_t ViewWidth = 1000, ViewHeight = 800;
constexpr float Strength = 0.5f, Hardness = 0.5f;

struct SelectionBenchScene {
    SelectionBenchScene()
    {
        Engine = &held_scene::SharedEngine<TestEngine>();
        ResetThreadCruncher(1);
        KVX_WorkerManager& m = *Engine->Managers;
        // A release weighs every object: none other than the capsule, whatever a scene held
        // before left.
        m.ObjectManager->DeleteAllObjects();
        Mesh = AddCapsuleInSideView(m, Rings, Around, ViewWidth, ViewHeight, false, View);
        // Every leaf under the region, front and back: the plain pass projects them all.
        m.CullingManager->SetCullingMethod(0);
        m.CullingManager->UpdateCullingMethod();
        Box.SetStrength(Strength);
        Box.SetHardness(Hardness);
        Lasso.SetStrength(Strength);
        Lasso.SetHardness(Hardness);
    }
    ~SelectionBenchScene()
    {
        if (KVX_WorkerManager* m = GetManagers()) m->ObjectManager->DeleteAllObjects();
    }

    float* Weights()
    {
        int32_t n = 0;
        return Mesh->GetEditableSelectionWeights(n);
    }
    void ClearWeights() { std::memset(Weights(), 0, size_t(Mesh->GetVCount()) * sizeof(float)); }
    double Checksum()
    {
        const float* w = Weights();
        double sum = 0.0;
        for (int32_t v = 0; v < Mesh->GetVCount(); ++v) sum += w[v];
        return sum;
    }

    TestEngine* Engine = nullptr;
    KVX_Mesh* Mesh = nullptr;
    KVX_Viewport* View = nullptr;
    KVX_BoxSelectionBrush Box;
    KVX_FreeHandSelectionBrush Lasso;
};

SelectionBenchScene& Scene()
{
    return held_scene::Held<SelectionBenchScene>([] { return std::make_shared<SelectionBenchScene>(); });
}

// A centred box of percent of the view's area, in viewport coordinates.
void CentredBox(int64_t percent, float region[4])
{
    const float half = std::sqrt(float(percent) / 100.0f);
    region[0] = region[1] = -half;
    region[2] = region[3] = half;
}

// count points along the box's edges, anticlockwise from its lower left corner.
std::vector<float> LassoAlong(const float region[4], int32_t count)
{
    const float corners[5][2] = {{region[0], region[1]},
                                 {region[2], region[1]},
                                 {region[2], region[3]},
                                 {region[0], region[3]},
                                 {region[0], region[1]}};
    std::vector<float> path;
    for (int32_t i = 0; i < count; ++i) {
        const float t = 4.0f * float(i) / float(count);
        const int edge = std::min(int(t), 3);
        const float f = t - float(edge);
        path.push_back(corners[edge][0] + f * (corners[edge + 1][0] - corners[edge][0]));
        path.push_back(corners[edge][1] + f * (corners[edge + 1][1] - corners[edge][1]));
    }
    return path;
}

// The release's work: the path set, both passes of the normalised dab, the path freed.
void Release(SelectionBenchScene& s, KVX_PathSelectionBrush& brush, const float region[4], std::vector<float> path)
{
    std::copy(region, region + 4, brush.Region);
    brush.SelectionMode = KVX_SelectionBrush::Add;
    SelectionPath.Set(std::move(path));
    brush.ApplyNormalisedDab(s.Mesh, s.View, 0.0f, 0.0f);
    SelectionPath.Free();
}

template <class Run>
void TimedReleases(benchmark::State& state, SelectionBenchScene& s, Run run)
{
    for (auto _ : state) {
        state.PauseTiming();
        s.ClearWeights();
        state.ResumeTiming();
        run();
    }
    state.counters["checksum"] = s.Checksum();
}

void BM_BoxRelease(benchmark::State& state)
{
    SelectionBenchScene& s = Scene();
    float region[4];
    CentredBox(state.range(0), region);
    const std::vector<float> corners = LassoAlong(region, 4);
    TimedReleases(state, s, [&] { Release(s, s.Box, region, corners); });
}
BENCHMARK(BM_BoxRelease)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_LassoRelease(benchmark::State& state)
{
    SelectionBenchScene& s = Scene();
    float region[4];
    CentredBox(state.range(0), region);
    const std::vector<float> path = LassoAlong(region, int32_t(state.range(1)));
    TimedReleases(state, s, [&] { Release(s, s.Lasso, region, path); });
}
BENCHMARK(BM_LassoRelease)->Args({10, 100})->Args({10, 2000})->Args({100, 2000})->Unit(benchmark::kMillisecond);

// ==== baseline ====

// One pass over every vertex: projected by the view's matrix, tested against the box and
// weighed by the distance to its nearest edge as the box's path weight is.
void BM_PlainPass(benchmark::State& state)
{
    SelectionBenchScene& s = Scene();
    float region[4];
    CentredBox(state.range(0), region);
    const float dx = region[2] - region[0], dy = region[3] - region[1];
    const float h = 0.5f * std::sqrt(dx * dx + dy * dy), exponent = 1.0f - Hardness;
    const float* m = s.View->ModelViewProjection.m;
    const float* positions = s.Mesh->GetWorkingPositions().GetData();
    const int32_t n = s.Mesh->GetVCount();
    TimedReleases(state, s, [&] {
        float* w = s.Weights();
        for (int32_t v = 0; v < n; ++v) {
            const float* p = positions + 3 * size_t(v);
            const float x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
            const float y = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
            if (x < region[0] || x > region[2] || y < region[1] || y > region[3]) continue;
            const float d = std::min(std::min(x - region[0], region[2] - x), std::min(y - region[1], region[3] - y));
            float weight = Strength;
            if (h > d) weight *= std::pow(std::max(0.0f, std::sin(3.14159265f * d / h)), exponent);
            w[v] = std::clamp(w[v] + weight, 0.0f, 1.0f);
        }
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_PlainPass)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// ==== the touch-up's base normals ====

// The first Artifacts iteration's base normals from the base positions, straight into the
// two arrays it keeps, against one RecomputeNormals of the same mesh (goal: within 1.5 x).
void BM_BaseNormals(benchmark::State& state)
{
    SelectionBenchScene& s = Scene();
    std::vector<float> vertexNormals(3 * size_t(s.Mesh->GetVCount())), polygonNormals(3 * size_t(s.Mesh->GetPCount()));
    for (auto _ : state) {
        s.Mesh->ComputeBaseNormals(vertexNormals.data(), polygonNormals.data());
        benchmark::DoNotOptimize(vertexNormals.data());
    }
}
BENCHMARK(BM_BaseNormals)->Unit(benchmark::kMillisecond);

void BM_OneRecomputeNormals(benchmark::State& state)
{
    SelectionBenchScene& s = Scene();
    for (auto _ : state) s.Mesh->RecomputeNormals(false);
}
BENCHMARK(BM_OneRecomputeNormals)->Unit(benchmark::kMillisecond);

// ==== the v4 brushes' iterations ====

// count entries the engine could have gathered under a tip: a band of consecutive rings
// round the capsule's middle, the tip weight falling from 1 at its centre to 0.1 at its
// ends. The weights start as stripes by vertex, so that Soften and Grow have work to do.
void GatherBand(SelectionBenchScene& s, int32_t count)
{
    s.Mesh->PrepareAffectedBuffers();
    KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
    const int32_t first = s.Mesh->GetVCount() / 2 - count / 2;
    const float half = 0.5f * float(count);
    for (int32_t i = 0; i < count; ++i) lists.AddVertex(first + i, 1.0f - 0.9f * std::abs(float(i) - half) / half);
}

void StripeWeights(SelectionBenchScene& s)
{
    float* w = s.Weights();
    for (int32_t v = 0; v < s.Mesh->GetVCount(); ++v) w[v] = float(v % 7) / 6.0f;
}

// Timed iterations over the band; the checksum from one iteration on the striped weights,
// the same for the brush and its plain loop.
template <class Iterate>
void TimedIterations(benchmark::State& state, SelectionBenchScene& s, Iterate iterate)
{
    GatherBand(s, int32_t(state.range(0)));
    StripeWeights(s);
    for (auto _ : state) {
        iterate();
        benchmark::ClobberMemory();
    }
    StripeWeights(s);
    iterate();
    state.counters["checksum"] = s.Checksum();
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // The shared engine is torn down at exit after the lists' storage is gone, and frees
    // them again: left empty here.
    KVX_Mesh::FreeAffectedBuffers();
}

template <class Brush>
Brush& ListedBrush(const char* name)
{
    auto* brush = dynamic_cast<Brush*>(GetManagers()->ToolManager->FindToolByName(name));
    if (!brush) std::abort();
    *brush->GetStrengthPtr() = Strength;
    brush->PenPressure = 1.0f;
    brush->SelectionMode = KVX_SelectionBrush_v4::Add;
    brush->SymmetryActive = 0;
    AngleFade.store(false);
    return *brush;
}

void BM_SelectionBrushIteration(benchmark::State& state)
{
    SelectionBenchScene& s = Scene();
    auto& brush = ListedBrush<KVX_BasicSelectionBrush_v4>("Selection Brush");
    TimedIterations(state, s, [&] { brush.ApplyAffected(s.Mesh, s.View); });
}
BENCHMARK(BM_SelectionBrushIteration)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Soften and Grow over 10k and 100k entries.
void TouchupArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"entries", "type"});
    for (int64_t type : {KVX_TouchupSelectionBrush_v4::Soften, KVX_TouchupSelectionBrush_v4::Grow})
        for (int64_t entries : {10000, 100000}) b->Args({entries, type});
    b->Unit(benchmark::kMicrosecond);
}

void BM_TouchupIteration(benchmark::State& state)
{
    SelectionBenchScene& s = Scene();
    auto& brush = ListedBrush<KVX_TouchupSelectionBrush_v4>("Selection Touch-up");
    brush.TouchupType = int32_t(state.range(1));
    TimedIterations(state, s, [&] { brush.ApplyAffected(s.Mesh, s.View); });
}
BENCHMARK(BM_TouchupIteration)->Apply(TouchupArgs);

// ==== baselines: plain loops over the same entries ====

void BM_PlainBrushLoop(benchmark::State& state)
{
    SelectionBenchScene& s = Scene();
    TimedIterations(state, s, [&] {
        float* w = s.Weights();
        const KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
        for (int32_t i = lists.VertexCount - 1; i >= 0; --i) {
            const int32_t v = lists.Vertices[i].Vertex;
            w[v] = std::min(w[v] + SelectionStrengthCurve(lists.Vertices[i].Weight, Strength), 1.0f);
        }
    });
}
BENCHMARK(BM_PlainBrushLoop)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The targets from the corners around each entry (the mean for Soften, the largest for
// Grow), then every entry moved towards its target.
void BM_PlainTouchupLoop(benchmark::State& state)
{
    SelectionBenchScene& s = Scene();
    const bool grow = state.range(1) == KVX_TouchupSelectionBrush_v4::Grow;
    const int32_t* const* around = s.Mesh->GetVertexPolygonTable().Lists;
    const TWEMPolygon* polygons = s.Mesh->GetPolygons();
    if (!around) return state.SkipWithError("no vertex-polygon table");
    std::vector<float> targets(size_t(state.range(0)));
    TimedIterations(state, s, [&] {
        float* w = s.Weights();
        const KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
        for (int32_t i = 0; i < lists.VertexCount; ++i) {
            const int32_t v = lists.Vertices[i].Vertex;
            const int32_t* a = around[v];
            float sum = 0.0f, most = w[v];
            int32_t count = 0;
            for (int32_t k = 1; k <= a[0]; ++k) {
                const TWEMPolygon& p = polygons[a[k]];
                for (int32_t c = 0; c < p.CornerCount; ++c) {
                    const float u = w[p.Corners[c].Vertex];
                    sum += u;
                    most = std::max(most, u);
                    ++count;
                }
            }
            targets[size_t(i)] = grow ? most : count ? sum / float(count) : w[v];
        }
        for (int32_t i = lists.VertexCount - 1; i >= 0; --i) {
            const int32_t v = lists.Vertices[i].Vertex;
            w[v] += lists.Vertices[i].Weight * Strength * (targets[size_t(i)] - w[v]);
        }
    });
}
BENCHMARK(BM_PlainTouchupLoop)->Apply(TouchupArgs);

// ==== the element pick ====

// The pick's fill from a corner of the capsule's middle, which reaches every vertex;
// checksum: the vertices written.
void BM_ElementPick(benchmark::State& state)
{
    SelectionBenchScene& s = Scene();
    auto* picker = dynamic_cast<KVX_Picker*>(GetManagers()->ToolManager->FindToolByName("Picker"));
    if (!picker) std::abort();
    picker->SelectionMode = KVX_SelectionBrush::Replace;
    const int32_t seed = s.Mesh->GetVCount() / 2;
    int32_t written = 0;
    for (auto _ : state) {
        s.Mesh->BeginMarkPass(1);
        written = picker->FloodSelectElement(s.Mesh, seed, Strength);
    }
    state.counters["checksum"] = written;
    state.SetItemsProcessed(state.iterations() * written);
}
BENCHMARK(BM_ElementPick)->Unit(benchmark::kMillisecond);

// A breadth-first walk over the same vertex-polygon table and corners, each vertex and
// polygon marked once, every vertex reached given the weight.
void BM_PlainBreadthFirstWalk(benchmark::State& state)
{
    SelectionBenchScene& s = Scene();
    const int32_t n = s.Mesh->GetVCount();
    const int32_t* const* around = s.Mesh->GetVertexPolygonTable().Lists;
    const TWEMPolygon* polygons = s.Mesh->GetPolygons();
    if (!around) return state.SkipWithError("no vertex-polygon table");
    std::vector<unsigned char> vertexSeen(static_cast<size_t>(n)),
        polygonSeen(static_cast<size_t>(s.Mesh->GetPCount()));
    std::vector<int32_t> queue(static_cast<size_t>(n));
    int32_t written = 0;
    for (auto _ : state) {
        float* w = s.Weights();
        std::fill(vertexSeen.begin(), vertexSeen.end(), 0);
        std::fill(polygonSeen.begin(), polygonSeen.end(), 0);
        size_t head = 0, tail = 0;
        queue[tail++] = n / 2;
        vertexSeen[size_t(n / 2)] = 1;
        while (head < tail) {
            const int32_t v = queue[head++];
            w[v] = Strength;
            const int32_t* a = around[v];
            for (int32_t k = 1; k <= a[0]; ++k) {
                if (polygonSeen[size_t(a[k])]) continue;
                polygonSeen[size_t(a[k])] = 1;
                const TWEMPolygon& p = polygons[a[k]];
                for (int32_t c = 0; c < p.CornerCount; ++c) {
                    const int32_t u = p.Corners[c].Vertex;
                    if (vertexSeen[size_t(u)]) continue;
                    vertexSeen[size_t(u)] = 1;
                    queue[tail++] = u;
                }
            }
        }
        written = int32_t(tail);
        benchmark::ClobberMemory();
    }
    state.counters["checksum"] = written;
    state.SetItemsProcessed(state.iterations() * written);
}
BENCHMARK(BM_PlainBreadthFirstWalk)->Unit(benchmark::kMillisecond);

} // namespace selection_bench
