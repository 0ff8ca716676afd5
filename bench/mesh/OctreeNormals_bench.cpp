// BuildOctree and RecomputeNormals on a 1M-quad grid and a 1M-triangle irregular mesh
// (jittered points, shuffled vertex and polygon order), at 1 and 8 workers. The floor of
// the same run is one pass that only reads every corner index of the mesh; each figure
// also reports x_floor, its time over that floor's.
#include "foundation/TWEMThreadCruncher.h"
#include "mesh/WEMPolyMesh2.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Plain input for BuildMesh: three floats per vertex and one index list per polygon, so quads and
// triangles go through the same path.
struct Shape {
    std::vector<float> Positions;
    std::vector<std::vector<int32_t>> Faces;
};

// 1000 x 1000 quads in a gently waved plane.
Shape QuadGrid()
{
    constexpr int32_t side = 1000, n = side + 1;
    Shape s;
    s.Positions.reserve(size_t(n) * n * 3);
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x)
            s.Positions.insert(s.Positions.end(), {x * 0.01f, y * 0.01f, float((x * 7 + y * 3) % 11) * 0.001f});
    s.Faces.reserve(size_t(side) * side);
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            // Row y starts at y * n, as a row holds n = 1001 vertices, one more than its quads.
            // For x = 2, y = 1 the quad is 1003, 1004, 2005, 2004, going round its edge.
            const int32_t v = y * n + x;
            s.Faces.push_back({v, v + 1, v + 1 + n, v + n});
        }
    return s;
}

// 708 x 707 jittered cells split into two triangles each (1,000,912 triangles), vertex
// indices and polygon order shuffled so that neighbours are far apart in memory.
Shape IrregularTriangles()
{
    constexpr int32_t sx = 708, sy = 707, nx = sx + 1, ny = sy + 1;
    // The fixed seed repeats the same mesh on every run with the same standard library, so timings
    // stay comparable.
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    // Maps a grid place to the index its vertex is stored under. It is a permutation, so every
    // position slot is filled exactly once, and the faces below must look their corners up through
    // it too.
    std::vector<int32_t> order(size_t(nx) * ny);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random);
    Shape s;
    s.Positions.resize(order.size() * 3);
    for (int32_t y = 0; y < ny; ++y)
        for (int32_t x = 0; x < nx; ++x) {
            float* p = &s.Positions[size_t(order[size_t(y) * nx + x]) * 3];
            p[0] = (x + jitter(random)) * 0.01f;
            p[1] = (y + jitter(random)) * 0.01f;
            p[2] = jitter(random) * 0.02f;
        }
    for (int32_t y = 0; y < sy; ++y)
        for (int32_t x = 0; x < sx; ++x) {
            const int32_t a = order[size_t(y) * nx + x], b = order[size_t(y) * nx + x + 1];
            const int32_t c = order[size_t(y + 1) * nx + x + 1], d = order[size_t(y + 1) * nx + x];
            // Both triangles share the diagonal a to c and run the same way round.
            s.Faces.push_back({a, b, c});
            s.Faces.push_back({a, c, d});
        }
    // Moves whole triangles, so the corner order within each, and with it the winding, is kept.
    std::shuffle(s.Faces.begin(), s.Faces.end(), random);
    return s;
}

std::unique_ptr<TWEMPolyMesh> BuildMesh(const Shape& s)
{
    auto mesh = std::make_unique<TWEMPolyMesh>();
    const int32_t v = int32_t(s.Positions.size() / 3), p = int32_t(s.Faces.size());
    // Vertices and texture vertices get the same count because each corner below uses one index
    // for both.
    mesh->Create(v, v, v, p);
    mesh->SetBasePositions(s.Positions.data(), v);
    for (int32_t i = 0; i < p; ++i) {
        TWEMPolygon& polygon = mesh->GetPolygon(i);
        polygon.SetCornerCount(int32_t(s.Faces[size_t(i)].size()));
        for (size_t c = 0; c < s.Faces[size_t(i)].size(); ++c)
            polygon.Corners[c] = {s.Faces[size_t(i)][c], s.Faces[size_t(i)][c]};
    }
    // Needs the corners filled in above. This and the octree build happen before any timing, so
    // the benchmarks time repeated work on a finished mesh, not a first build.
    mesh->RebuildAfterLoad();
    mesh->BuildOctree();
    return mesh;
}

// Builds a mesh on first request and keeps it until the process ends, so all benchmarks of a kind
// share it. The kind must be 0 or 1, as it indexes the array.
TWEMPolyMesh& Mesh(int kind)
{
    static std::unique_ptr<TWEMPolyMesh> meshes[2];
    if (!meshes[kind]) meshes[kind] = BuildMesh(kind == 0 ? QuadGrid() : IrregularTriangles());
    return *meshes[kind];
}

const char* KindName(int kind) { return kind == 0 ? "quad grid" : "irregular triangles"; }

// The floor: one pass reading every corner index, on the calling thread.
int64_t ReadCornerIndices(const TWEMPolyMesh& mesh)
{
    // 64 bits are needed: about four million corners with indices averaging half a million sum to
    // some 2e12.
    int64_t sum = 0;
    const TWEMPolygon* polygons = mesh.GetPolygons();
    for (int32_t p = 0; p < mesh.GetPCount(); ++p)
        for (int32_t c = 0; c < polygons[p].CornerCount; ++c) sum += polygons[p].Corners[c].Vertex;
    return sum;
}

double FloorSeconds(int kind)
{
    // Zero marks a floor not yet measured; afterwards every report of that kind divides by the
    // same figure.
    static double floors[2] = {};
    if (floors[kind] == 0.0) {
        double best = 1e9;
        for (int i = 0; i < 7; ++i) {
            const auto t0 = Clock::now();
            benchmark::DoNotOptimize(ReadCornerIndices(Mesh(kind)));
            // The fastest of seven rounds is kept, which drops disturbed ones, including a first
            // round that had to build the mesh.
            best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
        }
        floors[kind] = best;
    }
    return floors[kind];
}

void Report(benchmark::State& state, int kind, double seconds, int64_t runs)
{
    const TWEMPolyMesh& mesh = Mesh(kind);
    state.SetLabel(KindName(kind));
    state.SetItemsProcessed(runs * mesh.GetPCount());
    // Takes the total seconds of all runs: 3 s over 10 runs against a 10 ms floor gives 30.
    state.counters["x_floor"] = seconds / double(runs) / FloorSeconds(kind);
    state.counters["floor_ms"] = FloorSeconds(kind) * 1e3;
}

void BM_ReadCornerIndices(benchmark::State& state)
{
    const int kind = int(state.range(0));
    TWEMPolyMesh& mesh = Mesh(kind);
    for (auto _ : state) benchmark::DoNotOptimize(ReadCornerIndices(mesh));
    state.SetLabel(KindName(kind));
    state.SetItemsProcessed(state.iterations() * mesh.GetPCount());
}
BENCHMARK(BM_ReadCornerIndices)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildOctree(benchmark::State& state)
{
    const int kind = int(state.range(0));
    TWEMPolyMesh& mesh = Mesh(kind);
    // Called for its side effect: the floor is measured and stored before the worker count
    // changes, and Report then only reads it.
    FloorSeconds(kind);
    ResetThreadCruncher(int32_t(state.range(1)));
    // Timed by hand beside the library's own clock, because Report needs the seconds to work out
    // x_floor.
    double seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        mesh.BuildOctree();
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    Report(state, kind, seconds, state.iterations());
    // Keeps this run's worker count from carrying over into the next benchmark.
    ResetThreadCruncher(0);
}
// Four runs, each mesh at 1 and 8 workers. Real time is used because the calling thread's CPU time
// would miss work done on other threads.
BENCHMARK(BM_BuildOctree)->ArgsProduct({{0, 1}, {1, 8}})->ArgNames({"mesh", "workers"})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RecomputeNormals(benchmark::State& state)
{
    const int kind = int(state.range(0));
    TWEMPolyMesh& mesh = Mesh(kind);
    FloorSeconds(kind);
    ResetThreadCruncher(int32_t(state.range(1)));
    double seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // Positions and corners stay unchanged between iterations, so each one repeats the same
        // work.
        mesh.RecomputeNormals(true);
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    Report(state, kind, seconds, state.iterations());
    ResetThreadCruncher(0);
}
BENCHMARK(BM_RecomputeNormals)->ArgsProduct({{0, 1}, {1, 8}})->ArgNames({"mesh", "workers"})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
