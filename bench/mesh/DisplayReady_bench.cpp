// A display-ready polygon mesh of one million quads, as an import ends: Create, fill,
// RebuildAfterLoad (topology and normals), BuildOctree; at 1 and 8 workers.
//
// BM_DisplayReadyBuild times the real path in four segments and reports what the mesh
// keeps and the build's peak, per polygon:
//   kept_B/poly   heap bytes in use after the build minus before (mallinfo2: arena bytes
//                 in use plus mmapped blocks), the corner pools compacted on both sides
//   rss_B/poly    the same seen as resident memory
//   peak_B/poly   the resident high-water mark during the build minus the resident size
//                 before it (/proc/self/status VmHWM after clear_refs); large blocks are
//                 mapped and unmapped on their own here, so freed scratch does not stay
//   peak_x_kept   peak over kept resident bytes
//   edges_B/poly  the part of kept that the edge buckets and the edge array hold
// BM_DisplayReadyPhases runs the steps of RebuildAfterLoad one by one through their
// public calls, in the same order, on a freshly filled mesh, so that each phase has its
// own figure (phase_ms counters).
// The baseline of the same run, BM_DisplayReadyFloor, reads every corner index once and
// copies the imported arrays once: the least any build must do.
#include "foundation/TWEMThreadCruncher.h"
#include "mesh/WEMPolyMesh2.h"

#include "MillionQuadGrid.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using DisplayClock = std::chrono::steady_clock;

double SecondsSince(DisplayClock::time_point start)
{
    return std::chrono::duration<double>(DisplayClock::now() - start).count();
}

size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

std::unique_ptr<TWEMPolyMesh> CreateGridMesh()
{
    auto mesh = std::make_unique<TWEMPolyMesh>();
    mesh->Create(GridVertices, GridVertices, GridVertices, GridQuads);
    return mesh;
}

void FillGridMesh(TWEMPolyMesh& mesh)
{
    const ImportedGrid& g = MillionQuadGrid();
    mesh.SetBasePositions(g.Positions.data(), GridVertices);
    mesh.SetTextureVertices(g.UV.data(), GridVertices);
    for (int32_t p = 0; p < GridQuads; ++p) {
        TWEMPolygon& polygon = mesh.GetPolygon(p);
        polygon.SetCornerCount(4);
        std::memcpy(polygon.Corners, &g.Corners[size_t(p) * 8], 4 * sizeof(TWEMPolygonCorner));
    }
}

// Big blocks mapped on their own and given back when freed, so that resident figures
// follow what is live.
void UseMappedBlocks()
{
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024);
}

void BM_DisplayReadyFloor(benchmark::State& state)
{
    const ImportedGrid& g = MillionQuadGrid();
    const size_t bytes = g.Bytes();
    std::vector<unsigned char> out(bytes);
    double readSeconds = 0.0, copySeconds = 0.0;
    for (auto _ : state) {
        auto start = DisplayClock::now();
        int64_t sum = 0;
        for (size_t c = 0; c < g.Corners.size(); c += 2) sum += g.Corners[c];
        benchmark::DoNotOptimize(sum);
        readSeconds += SecondsSince(start);
        start = DisplayClock::now();
        unsigned char* o = out.data();
        std::memcpy(o, g.Positions.data(), g.Positions.size() * sizeof(float));
        o += g.Positions.size() * sizeof(float);
        std::memcpy(o, g.UV.data(), g.UV.size() * sizeof(float));
        o += g.UV.size() * sizeof(float);
        std::memcpy(o, g.Corners.data(), g.Corners.size() * sizeof(int32_t));
        benchmark::ClobberMemory();
        copySeconds += SecondsSince(start);
    }
    const double n = double(state.iterations());
    state.counters["read_corners_ms"] = readSeconds / n * 1e3;
    state.counters["copy_raw_ms"] = copySeconds / n * 1e3;
    state.counters["raw_B/poly"] = double(bytes) / GridQuads;
}
BENCHMARK(BM_DisplayReadyFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DisplayReadyBuild(benchmark::State& state)
{
    MillionQuadGrid();
    ResetThreadCruncher(int32_t(state.range(0)));
    UseMappedBlocks();
    double create = 0, fill = 0, rebuild = 0, octree = 0;
    size_t kept = 0, keptResident = 0, peak = 0, edgeBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CompactPolygonCornerPools();
        malloc_trim(0);
        const size_t heapBefore = HeapInUse();
        const size_t residentBefore = StatusBytes("VmRSS:");
        const bool peakValid = ResetResidentPeak();
        state.ResumeTiming();

        auto start = DisplayClock::now();
        std::unique_ptr<TWEMPolyMesh> mesh = CreateGridMesh();
        create += SecondsSince(start);
        start = DisplayClock::now();
        FillGridMesh(*mesh);
        fill += SecondsSince(start);
        start = DisplayClock::now();
        mesh->RebuildAfterLoad();
        rebuild += SecondsSince(start);
        start = DisplayClock::now();
        mesh->UpdateOctree();
        octree += SecondsSince(start);

        state.PauseTiming();
        const size_t heapAfter = HeapInUse();
        const size_t residentAfter = StatusBytes("VmRSS:");
        const size_t high = peakValid ? StatusBytes("VmHWM:") : residentAfter;
        kept = heapAfter > heapBefore ? heapAfter - heapBefore : 0;
        keptResident = residentAfter > residentBefore ? residentAfter - residentBefore : 0;
        peak = std::max(peak, high > residentBefore ? high - residentBefore : 0);
        // The edge buckets (their block, headers) and the edge array.
        const TWEMEdgeBuckets& buckets = mesh->GetEdgeBuckets();
        edgeBytes = buckets.BlockCapacity * sizeof(TWEMEdgeBucketEntry) + size_t(buckets.BucketCount) * sizeof(TWEMEdgeBucket) +
                    size_t(mesh->GetEdgeCount()) * sizeof(TWEMEdge);
        mesh.reset();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["create_ms"] = create / n * 1e3;
    state.counters["fill_ms"] = fill / n * 1e3;
    state.counters["rebuild_ms"] = rebuild / n * 1e3;
    state.counters["octree_ms"] = octree / n * 1e3;
    state.counters["kept_B/poly"] = double(kept) / GridQuads;
    state.counters["rss_B/poly"] = double(keptResident) / GridQuads;
    state.counters["edges_B/poly"] = double(edgeBytes) / GridQuads;
    state.counters["peak_B/poly"] = double(peak) / GridQuads;
    state.counters["peak_x_kept"] = keptResident ? double(peak) / double(keptResident) : 0.0;
    state.SetItemsProcessed(state.iterations() * GridQuads);
    ResetThreadCruncher(0);
}
BENCHMARK(BM_DisplayReadyBuild)->ArgName("workers")->Arg(1)->Arg(8)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DisplayReadyPhases(benchmark::State& state)
{
    MillionQuadGrid();
    ResetThreadCruncher(int32_t(state.range(0)));
    UseMappedBlocks();
    // RebuildAfterLoad's steps in its order; the visible lists, which the normals build on
    // demand, are timed on their own.
    const char* names[] = {"sanitize_ms", "base_copy_ms",  "vertex_polygons_ms", "edge_flags_ms", "visible_ms",
                           "normals_ms",   "bounds_ms",    "edges_ms",           "compact_ms",    "octree_ms"};
    constexpr size_t PhaseCount = sizeof(names) / sizeof(names[0]);
    double seconds[PhaseCount] = {};
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<TWEMPolyMesh> mesh = CreateGridMesh();
        FillGridMesh(*mesh);
        state.ResumeTiming();
        size_t phase = 0;
        auto timed = [&](auto&& step) {
            const auto start = DisplayClock::now();
            step();
            seconds[phase++] += SecondsSince(start);
        };
        timed([&] { mesh->SanitizeGeometry(); });
        timed([&] { mesh->KVX_MeshRoot::RebuildAfterLoad(); });
        timed([&] {
            mesh->ReleaseDerivedData();
            mesh->BuildVertexPolygonTable();
        });
        timed([&] { mesh->UpdateVertexEdgeFlags(); });
        timed([&] { mesh->BuildVisiblePolygons(false); });
        timed([&] { mesh->RecomputeNormals(true); });
        timed([&] {
            mesh->UpdateBounds();
            mesh->MakeImportedPartNamesUnique();
        });
        timed([&] { mesh->BuildEdges(); });
        timed([&] { CompactPolygonCornerPools(); });
        timed([&] { mesh->UpdateOctree(); });
        state.PauseTiming();
        mesh.reset();
        state.ResumeTiming();
    }
    for (size_t i = 0; i < PhaseCount; ++i) state.counters[names[i]] = seconds[i] / double(state.iterations()) * 1e3;
    state.SetItemsProcessed(state.iterations() * GridQuads);
    ResetThreadCruncher(0);
}
BENCHMARK(BM_DisplayReadyPhases)->ArgName("workers")->Arg(1)->Arg(8)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
