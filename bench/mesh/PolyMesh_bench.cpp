// Building a polygon mesh of one million quads (Create, fill, RebuildAfterLoad) on one
// core: time, and peak and kept memory per polygon and per vertex. The baseline of the
// same run is the data a user imported: raw positions, texture coordinates and corner
// indices, whose bytes give the memory overhead factor and whose plain copy gives the
// time floor. Both are timed in fresh memory (page faults included, as on a first
// import) and in a warm heap. Then the marking pass and the vertex-polygon table, on one
// core too.
#include "mesh/WEMPolyMesh2.h"
#include "tests/support/ScopedPool.h"

#include "MillionQuadGrid.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t VertexCount = GridVertices;
constexpr int32_t QuadCount = GridQuads;
using ImportedData = ImportedGrid;

const ImportedData& Imported() { return MillionQuadGrid(); }

std::unique_ptr<TWEMPolyMesh> BuildMesh(const ImportedData& in)
{
    auto mesh = std::make_unique<TWEMPolyMesh>();
    mesh->Create(VertexCount, VertexCount, VertexCount, QuadCount);
    mesh->SetBasePositions(in.Positions.data(), VertexCount);
    mesh->SetTextureVertices(in.UV.data(), VertexCount);
    const int32_t* corners = in.Corners.data();
    for (int32_t p = 0; p < QuadCount; ++p) {
        TWEMPolygon& polygon = mesh->GetPolygon(p);
        polygon.SetCornerCount(4);
        std::memcpy(polygon.Corners, corners + size_t(p) * 8, 4 * sizeof(TWEMPolygonCorner));
    }
    mesh->RebuildAfterLoad();
    return mesh;
}

// Fresh memory: big blocks are mapped and unmapped on their own, so each build starts
// from memory given back by the one before (as the first import in a new process does)
// and the resident peak is the build's own. Warm heap: freed blocks stay in the heap and
// the next build reuses them, which leaves the work of the build without the page faults.
void UseFreshMemory()
{
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024);
}

void UseWarmHeap()
{
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

void SetMemoryCounters(benchmark::State& state, size_t peak, size_t kept, size_t raw)
{
    state.counters["raw_MB"] = double(raw) / 1e6;
    state.counters["peak_MB"] = double(peak) / 1e6;
    state.counters["kept_MB"] = double(kept) / 1e6;
    state.counters["peak_B/poly"] = double(peak) / QuadCount;
    state.counters["peak_B/vert"] = double(peak) / VertexCount;
    state.counters["kept_B/poly"] = double(kept) / QuadCount;
    state.counters["kept_B/vert"] = double(kept) / VertexCount;
    state.counters["raw_B/poly"] = double(raw) / QuadCount;
    state.counters["peak_x_raw"] = double(peak) / double(raw);
    state.counters["kept_x_raw"] = double(kept) / double(raw);
}

// Create, fill and RebuildAfterLoad of 1M quads on one core, in fresh memory, with the
// resident peak and what the mesh keeps.
void BM_PolyMeshBuild1MQuads_FreshMemory(benchmark::State& state)
{
    const ImportedData& in = Imported();
    const ScopedPool pool(1);
    CompactPolygonCornerPools();
    UseFreshMemory();
    size_t peak = 0, kept = 0;
    for (auto _ : state) {
        const size_t before = StatusBytes("VmRSS:");
        const bool peakValid = ResetResidentPeak();
        auto mesh = BuildMesh(in);
        benchmark::DoNotOptimize(mesh.get());
        state.PauseTiming();
        const size_t after = StatusBytes("VmRSS:");
        kept = after > before ? after - before : 0;
        const size_t high = peakValid ? StatusBytes("VmHWM:") : after;
        peak = std::max(peak, high > before ? high - before : 0);
        mesh.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * QuadCount);
    SetMemoryCounters(state, peak, kept, in.Bytes());
}
BENCHMARK(BM_PolyMeshBuild1MQuads_FreshMemory)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The same build reusing the heap of the build before.
void BM_PolyMeshBuild1MQuads_WarmHeap(benchmark::State& state)
{
    const ImportedData& in = Imported();
    const ScopedPool pool(1);
    UseWarmHeap();
    BuildMesh(in).reset();
    for (auto _ : state) {
        auto mesh = BuildMesh(in);
        benchmark::DoNotOptimize(mesh.get());
        state.PauseTiming();
        mesh.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * QuadCount);
}
BENCHMARK(BM_PolyMeshBuild1MQuads_WarmHeap)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Baselines: the imported arrays copied once, the least any build must do, into fresh
// memory and into memory already in use.
void CopyImported(const ImportedData& in, unsigned char* p)
{
    std::memcpy(p, in.Positions.data(), in.Positions.size() * sizeof(float));
    p += in.Positions.size() * sizeof(float);
    std::memcpy(p, in.UV.data(), in.UV.size() * sizeof(float));
    p += in.UV.size() * sizeof(float);
    std::memcpy(p, in.Corners.data(), in.Corners.size() * sizeof(int32_t));
}

void BM_CopyImportedData_FreshMemory(benchmark::State& state)
{
    const ImportedData& in = Imported();
    UseFreshMemory();
    for (auto _ : state) {
        auto* out = static_cast<unsigned char*>(std::malloc(in.Bytes()));
        CopyImported(in, out);
        benchmark::DoNotOptimize(out);
        state.PauseTiming();
        std::free(out);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * QuadCount);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.Bytes()));
    state.counters["raw_MB"] = double(in.Bytes()) / 1e6;
}
BENCHMARK(BM_CopyImportedData_FreshMemory)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_CopyImportedData_WarmHeap(benchmark::State& state)
{
    const ImportedData& in = Imported();
    std::vector<unsigned char> out(in.Bytes());
    for (auto _ : state) {
        CopyImported(in, out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * QuadCount);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.Bytes()));
    state.counters["raw_MB"] = double(in.Bytes()) / 1e6;
}
BENCHMARK(BM_CopyImportedData_WarmHeap)->Unit(benchmark::kMillisecond)->UseRealTime();

// The passes below are timed in a warm heap: the table's count array is allocated anew
// on every build and would otherwise measure page faults.
TWEMPolyMesh& SharedMesh()
{
    static std::unique_ptr<TWEMPolyMesh> mesh = [] {
        const ScopedPool pool(1);
        return BuildMesh(Imported());
    }();
    UseWarmHeap();
    return *mesh;
}

// One pass started, every polygon's vertices marked once: the usual visit-once loop.
// Every 255th start also clears the arrays, which the average includes.
void BM_MarkPassOverAllPolygons(benchmark::State& state)
{
    const ScopedPool pool(1);
    TWEMPolyMesh& mesh = SharedMesh();
    const TWEMPolygon* polygons = mesh.GetPolygons();
    for (auto _ : state) {
        mesh.BeginMarkPass(0);
        int64_t first = 0;
        for (int32_t p = 0; p < QuadCount; ++p)
            for (int32_t c = 0; c < 4; ++c) {
                const int32_t v = polygons[p].Corners[c].Vertex;
                if (!mesh.IsVertexMarked(0, v)) {
                    mesh.MarkVertex(0, v);
                    ++first;
                }
            }
        benchmark::DoNotOptimize(first);
    }
    state.SetItemsProcessed(state.iterations() * QuadCount);
}
BENCHMARK(BM_MarkPassOverAllPolygons)->Unit(benchmark::kMillisecond)->UseRealTime();

// BeginMarkPass alone: 254 of 255 calls only step the stamp.
void BM_BeginMarkPass(benchmark::State& state)
{
    const ScopedPool pool(1);
    TWEMPolyMesh& mesh = SharedMesh();
    for (auto _ : state) mesh.BeginMarkPass(1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BeginMarkPass);

void BM_BuildVertexPolygonTable(benchmark::State& state)
{
    const ScopedPool pool(1);
    TWEMPolyMesh& mesh = SharedMesh();
    for (auto _ : state) mesh.BuildVertexPolygonTable();
    state.SetItemsProcessed(state.iterations() * QuadCount);
}
BENCHMARK(BM_BuildVertexPolygonTable)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
