// The displacement refresh of level 2 (about 1.6 million faces) of a 100k-quad figure-like
// mesh with a 2048 x 2048 displacement map: a dirty region of about 1 % of the faces
// against the whole level, the baseline of the same run. region_over_whole is the share
// of the whole level's time that the region costs, timed alternately in one benchmark.
#include "scene/KVX_Mesh.h"

#include "bench/mesh/FigureLikeMesh.h"
#include "foundation/VirtualMemory.h"
#include "scene/KVX_SubDMesh.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <memory>

namespace {

using RefreshClock = std::chrono::steady_clock;

struct RefreshBenchWorld {
    RefreshBenchWorld()
    {
        VirtualMemoryInit();
        Figure = MakeFigureLikeMesh(1.0f);
        KVX_Mesh& mesh = *Figure.Mesh;
        mesh.RecomputeNormals(false);
        mesh.SubdivisionEnabled = true;
        mesh.LimitedSubdivision = false;
        mesh.BuildSubDLevels(2);
        Level = mesh.GetSubDLevel(2);
        if (!Level) return;
        mesh.RefreshSubDDisplacement(false, false);
        ChooseRegion();
    }
    ~RefreshBenchWorld()
    {
        Figure.Mesh.reset();
        KVX_Mesh::FreeAffectedBuffers();
        VirtualMemoryShutdown();
    }

    // A cube around one of a few vertices, sized so that the refresh takes as close to
    // 1 % of the level's faces as the octree's leaves allow (they decide the exact set).
    void ChooseRegion()
    {
        const int32_t target = Level->GetPCount() / 100;
        const float* base = Level->GetBasePositions().GetData();
        float bestCentre[3] = {}, bestHalf = 0.0f;
        int32_t bestFaces = -1;
        for (int32_t pick = 1; pick < 8; ++pick) {
            const float* centre = base + 3 * (size_t(Level->GetVCount()) * size_t(pick) / 8);
            float low = 0.0f, high = Figure.Mesh->Size;
            for (int step = 0; step < 20; ++step) {
                const float half = 0.5f * (low + high);
                SetRegion(centre, half);
                Figure.Mesh->RefreshSubDDisplacement(true, false);
                const int32_t faces = KVX_Mesh::GetAffectedLists().PolygonCount;
                if (bestFaces < 0 || std::abs(faces - target) < std::abs(bestFaces - target)) {
                    std::copy_n(centre, 3, bestCentre);
                    bestHalf = half;
                    bestFaces = faces;
                }
                if (faces < target)
                    low = half;
                else
                    high = half;
            }
        }
        SetRegion(bestCentre, bestHalf);
        RegionFaces = bestFaces;
    }

    void SetRegion(const float* centre, float half)
    {
        for (int k = 0; k < 3; ++k) {
            Level->DirtyMin[k] = centre[k] - half;
            Level->DirtyMax[k] = centre[k] + half;
        }
    }

    FigureLikeMesh Figure;
    KVX_SubDMesh* Level = nullptr;
    int32_t RegionFaces = 0;
};

RefreshBenchWorld& RefreshWorld()
{
    static RefreshBenchWorld world;
    return world;
}

bool RefreshWorldReady(benchmark::State& state)
{
    if (RefreshWorld().Level) return true;
    state.SkipWithError("level 2 of the figure-like mesh could not be built");
    return false;
}

void ReportFaces(benchmark::State& state, int32_t faces)
{
    const RefreshBenchWorld& world = RefreshWorld();
    state.SetItemsProcessed(int64_t(state.iterations()) * faces);
    state.counters["faces"] = double(faces);
    state.counters["faces_pct"] = 100.0 * double(faces) / double(world.Level->GetPCount());
}

// Argument 0: the whole level, the baseline; 1: the region of about 1 % of the faces.
void BM_RefreshSubDLevel2(benchmark::State& state)
{
    if (!RefreshWorldReady(state)) return;
    KVX_Mesh& mesh = *RefreshWorld().Figure.Mesh;
    const bool region = state.range(0) != 0;
    state.SetLabel(region ? "region" : "whole level");
    for (auto _ : state) {
        mesh.RefreshSubDDisplacement(region, false);
        benchmark::ClobberMemory();
    }
    ReportFaces(state, KVX_Mesh::GetAffectedLists().PolygonCount);
}
BENCHMARK(BM_RefreshSubDLevel2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Region and whole level one after the other in every iteration; the counter is the
// region's share of the whole level's time in percent (the goal: under 3).
void BM_RefreshRegionOverWhole(benchmark::State& state)
{
    if (!RefreshWorldReady(state)) return;
    KVX_Mesh& mesh = *RefreshWorld().Figure.Mesh;
    double region = 0.0, whole = 0.0;
    for (auto _ : state) {
        const auto t0 = RefreshClock::now();
        mesh.RefreshSubDDisplacement(true, false);
        const auto t1 = RefreshClock::now();
        mesh.RefreshSubDDisplacement(false, false);
        const auto t2 = RefreshClock::now();
        region += std::chrono::duration<double>(t1 - t0).count();
        whole += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["region_over_whole_pct"] = whole > 0.0 ? 100.0 * region / whole : 0.0;
    state.counters["region_faces_pct"] =
        100.0 * double(RefreshWorld().RegionFaces) / double(RefreshWorld().Level->GetPCount());
}
BENCHMARK(BM_RefreshRegionOverWhole)->Unit(benchmark::kMillisecond);

} // namespace
