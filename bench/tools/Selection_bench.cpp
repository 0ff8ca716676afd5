// The box and lasso selections' release on one core, on a closed symmetric capsule of a
// million vertices with its octree, its side in the view: both passes of the normalised
// dab over a centred box of 10 % of the view and over the whole view, and lassos of 100
// and 2000 points along the same box's edges. Baseline in the same run: one plain pass
// that projects every vertex, tests it against the box and weighs it by the box's path
// weight. Each release reports the checksum of the weights it left (a lasso along the box
// gives the box's weights but for points on an edge). Goals: the box release within 1.3 x
// the plain pass; a 2000-point lasso within 4 x the box over the same vertices. Built, not
// run, in CI. Also the touch-up's base normals against one RecomputeNormals (within 1.5 x).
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
#include "tools/selection/KVX_PathSelectionBrushes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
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

} // namespace selection_bench
