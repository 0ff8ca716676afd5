// Mirror pairing of whole meshes, as the symmetry manager runs it (setup, the background
// pairing, storing the vertex and polygon maps), on a curved grid and on a lumpy capsule
// shaped like a limb, at about 250k, 1M and 4M polygons, with 1 and 8 workers.
// Baseline in the same run: std::sort of one 64-bit key per vertex (its quantised
// coordinate along the axis, then its index), the least a sorting approach must pay.
// Before timing, each mesh's maps are checked against the mirror index the generator
// built them with.
#include "bench/scene/SymmetricMeshes.h"
#include "foundation/TWEMThreadCruncher.h"
#include "scene/KVX_SymmetryCalculator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

namespace {

enum SymmetryBenchKind { GridKind = 0, CapsuleKind = 1 };

struct SymmetryBenchMesh {
    std::unique_ptr<KVX_Mesh> Mesh;
    std::vector<int32_t> Mirror; // the generator's partner of each vertex (itself on the plane)
    std::vector<uint64_t> Keys;
};

// side x side quads for the grid; rings x around quads for the capsule.
SymmetryBenchMesh& BenchMesh(int kind, int64_t polygons)
{
    static std::map<std::pair<int, int64_t>, SymmetryBenchMesh> cache;
    SymmetryBenchMesh& entry = cache[{kind, polygons}];
    if (entry.Mesh) return entry;
    int32_t side = 2;
    while (int64_t(side) * side < polygons) side += 2;
    if (kind == GridKind) {
        entry.Mesh = MakeSymmetricGrid(side);
        const int32_t n = side + 1;
        entry.Mirror.resize(size_t(n) * n);
        for (int32_t j = 0; j < n; ++j)
            for (int32_t i = 0; i < n; ++i) entry.Mirror[size_t(j) * n + i] = j * n + (side - i);
    } else {
        entry.Mesh = MakeSymmetricCapsule(side, side);
        entry.Mirror.resize(size_t(entry.Mesh->GetVCount()));
        for (int32_t v = 0; v < entry.Mesh->GetVCount(); ++v) entry.Mirror[size_t(v)] = v;
        for (int32_t r = 0; r < side; ++r)
            for (int32_t u = 0; u < side; ++u) entry.Mirror[size_t(r) * side + u] = r * side + (side - u) % side;
    }
    const float* p = entry.Mesh->GetBasePositions().GetData();
    for (int32_t v = 0; v < entry.Mesh->GetVCount(); ++v) {
        const uint32_t quantised = uint32_t(int64_t((p[3 * size_t(v)] + 2.0f) * 1e8f));
        entry.Keys.push_back(uint64_t(quantised) << 32 | uint32_t(v));
    }
    return entry;
}

TWEMThreadCruncher& BenchPool(int workers)
{
    static std::map<int, std::unique_ptr<TWEMThreadCruncher>> pools;
    std::unique_ptr<TWEMThreadCruncher>& pool = pools[workers];
    if (!pool) pool = std::make_unique<TWEMThreadCruncher>(workers);
    return *pool;
}

double SymmetryProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The same sum over the mesh's maps and over the generator's pairs.
uint64_t SymmetryChecksum(const int32_t* a, const int32_t* b, int32_t n)
{
    uint64_t sum = 0;
    for (int32_t v = 0; v < n; ++v) sum += uint64_t(a[v]) * 2654435761u + uint64_t(b[v]) * 40503u + uint64_t(v);
    return sum;
}

uint64_t ReferenceChecksum(KVX_Mesh& mesh, const std::vector<int32_t>& mirror)
{
    const int32_t n = mesh.GetVCount();
    const float* p = mesh.GetBasePositions().GetData();
    std::vector<int32_t> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
    for (int32_t v = 0; v < n; ++v) {
        const float x = p[3 * size_t(v)];
        a[size_t(v)] = x > 0.0f ? mirror[size_t(v)] : v;
        b[size_t(v)] = x < 0.0f ? mirror[size_t(v)] : v;
    }
    return SymmetryChecksum(a.data(), b.data(), n);
}

void BM_SymmetryPairing(benchmark::State& state)
{
    SymmetryBenchMesh& bench = BenchMesh(int(state.range(0)), state.range(1));
    KVX_Mesh& mesh = *bench.Mesh;
    KVX_SymmetryCalculator calculator;
    calculator.SetThreadCruncher(&BenchPool(int(state.range(2))));
    // The work runs on the calculator's thread and the pool: their CPU time, which a busy
    // machine inflates less than the wall time, is counted from the whole process.
    const double cpuBefore = SymmetryProcessCpuSeconds();
    for (auto _ : state) {
        calculator.Start(&mesh, 0, 6);
        benchmark::DoNotOptimize(calculator.WaitAndFinish());
    }
    state.counters["process_cpu_ms"] = (SymmetryProcessCpuSeconds() - cpuBefore) * 1e3 / double(state.iterations());
    const uint64_t got = SymmetryChecksum(mesh.GetVertexMirrorMapA(), mesh.GetVertexMirrorMapB(), mesh.GetVCount());
    if (got != ReferenceChecksum(mesh, bench.Mirror)) state.SkipWithError("the pairs differ from the generator's");
    state.counters["checksum"] = double(got % 1000000007u);
    state.counters["polygons"] = double(mesh.GetPCount());
    state.SetItemsProcessed(int64_t(state.iterations()) * mesh.GetVCount());
}

void BM_SortVertexKeys(benchmark::State& state)
{
    SymmetryBenchMesh& bench = BenchMesh(int(state.range(0)), state.range(1));
    std::vector<uint64_t> keys;
    for (auto _ : state) {
        keys = bench.Keys;
        std::sort(keys.begin(), keys.end());
        benchmark::DoNotOptimize(keys.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}

void SymmetryBenchArgs(benchmark::internal::Benchmark* b, bool withWorkers)
{
    for (int kind : {GridKind, CapsuleKind})
        for (int64_t polygons : {250000, 1000000, 4000000}) {
            if (!withWorkers) {
                b->Args({kind, polygons});
                continue;
            }
            for (int workers : {1, 8}) b->Args({kind, polygons, workers});
        }
}

} // namespace

BENCHMARK(BM_SortVertexKeys)
    ->Apply([](benchmark::internal::Benchmark* b) { SymmetryBenchArgs(b, false); })
    ->ArgNames({"capsule", "polygons"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SymmetryPairing)
    ->Apply([](benchmark::internal::Benchmark* b) { SymmetryBenchArgs(b, true); })
    ->ArgNames({"capsule", "polygons", "workers"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
