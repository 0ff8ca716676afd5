// Topology of a polygon mesh: BuildEdges and UpdateVertexEdgeFlags on a 1M-quad grid and
// on a 1M-triangle irregular mesh (random diagonals, shuffled vertex numbers, UV seams),
// at 1 and 8 workers. The baseline of the same run is the memory-bound floor: one pass
// that only reads every corner's vertex index. Each step reports corners/s and its time
// as a multiple of that floor (x_floor), and the time of a first build into fresh memory.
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

enum MeshKind { QuadGrid = 0, IrregularTriangles = 1 };

struct BenchMesh {
    std::unique_ptr<TWEMPolyMesh> Mesh;
    int64_t Corners = 0;
    double FloorSeconds = 0;   // per pass, set by the floor benchmark
};

void Fill(TWEMPolyMesh& mesh, int32_t vertices, int32_t textureVertices, const std::vector<int32_t>& sizes,
          const std::vector<TWEMPolygonCorner>& corners, const std::vector<float>& uv)
{
    mesh.Create(vertices, textureVertices, vertices, static_cast<int32_t>(sizes.size()));
    mesh.SetTextureVertices(uv.data(), textureVertices);
    size_t next = 0;
    for (size_t p = 0; p < sizes.size(); ++p) {
        TWEMPolygon& polygon = mesh.GetPolygon(static_cast<int32_t>(p));
        polygon.SetCornerCount(sizes[p]);
        for (int32_t c = 0; c < sizes[p]; ++c) polygon.Corners[c] = corners[next++];
    }
    mesh.BuildVertexPolygonTable();
}

BenchMesh MakeQuadGrid()
{
    constexpr int32_t Side = 1000, VS = Side + 1;
    std::vector<float> uv(size_t(VS) * VS * 2);
    for (int32_t y = 0; y < VS; ++y)
        for (int32_t x = 0; x < VS; ++x) {
            uv[2 * (size_t(y) * VS + x)] = float(x) / Side;
            uv[2 * (size_t(y) * VS + x) + 1] = float(y) / Side;
        }
    std::vector<int32_t> sizes(size_t(Side) * Side, 4);
    std::vector<TWEMPolygonCorner> corners;
    corners.reserve(sizes.size() * 4);
    for (int32_t y = 0; y < Side; ++y)
        for (int32_t x = 0; x < Side; ++x) {
            const int32_t v = y * VS + x;
            for (int32_t w : {v, v + 1, v + VS + 1, v + VS}) corners.push_back({w, w});
        }
    BenchMesh b;
    b.Mesh = std::make_unique<TWEMPolyMesh>();
    Fill(*b.Mesh, VS * VS, VS * VS, sizes, corners, uv);
    b.Corners = int64_t(corners.size());
    return b;
}

// Triangles of a 708 x 707 grid with random diagonals, vertex numbers shuffled so that
// neighbours lie far apart in memory, and every 50th column cut by a UV seam.
BenchMesh MakeIrregularTriangles()
{
    constexpr int32_t W = 708, H = 707, VW = W + 1, VH = H + 1;
    const int32_t vertices = VW * VH;
    std::mt19937 random(12345);
    std::vector<int32_t> number(static_cast<size_t>(vertices));
    std::iota(number.begin(), number.end(), 0);
    std::shuffle(number.begin(), number.end(), random);
    // Texture vertices: one per grid vertex, plus a second copy on the seam columns.
    std::vector<float> uv(size_t(vertices) * 4, 0.0f);
    for (int32_t y = 0; y < VH; ++y)
        for (int32_t x = 0; x < VW; ++x) {
            const size_t t = size_t(y) * VW + x;
            uv[2 * t] = float(x) / W;
            uv[2 * t + 1] = float(y) / H;
            uv[2 * (t + vertices)] = float(x) / W + 0.5f;
            uv[2 * (t + vertices) + 1] = float(y) / H;
        }
    std::vector<int32_t> sizes;
    std::vector<TWEMPolygonCorner> corners;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const int32_t g[4] = {y * VW + x, y * VW + x + 1, (y + 1) * VW + x + 1, (y + 1) * VW + x};
            const bool seamSide = x % 50 == 0;
            auto corner = [&](int32_t k) {
                const int32_t t = g[k] + ((seamSide && (k == 0 || k == 3)) ? vertices : 0);
                return TWEMPolygonCorner{number[static_cast<size_t>(g[k])], t};
            };
            const bool flip = random() & 1;
            const int32_t tri[2][3] = {{0, 1, flip ? 3 : 2}, {flip ? 1 : 0, 2, 3}};
            for (const auto& t : tri) {
                sizes.push_back(3);
                for (int32_t k : t) corners.push_back(corner(k));
            }
        }
    BenchMesh b;
    b.Mesh = std::make_unique<TWEMPolyMesh>();
    Fill(*b.Mesh, vertices, 2 * vertices, sizes, corners, uv);
    b.Corners = int64_t(corners.size());
    return b;
}

BenchMesh& Get(int kind)
{
    static BenchMesh meshes[2] = {MakeQuadGrid(), MakeIrregularTriangles()};
    return meshes[kind];
}

void Report(benchmark::State& state, const BenchMesh& b, double seconds)
{
    state.SetItemsProcessed(state.iterations() * b.Corners);
    state.counters["corners_M"] = double(b.Corners) / 1e6;
    if (b.FloorSeconds > 0) state.counters["x_floor"] = seconds / double(state.iterations()) / b.FloorSeconds;
}

// The floor: every corner's vertex index read once, through the polygon records.
void BM_CornerReadFloor(benchmark::State& state)
{
    BenchMesh& b = Get(int(state.range(0)));
    const TWEMPolyMesh& mesh = *b.Mesh;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        int64_t sum = 0;
        const TWEMPolygon* polygons = mesh.GetPolygons();
        for (int32_t p = 0; p < mesh.GetPCount(); ++p)
            for (int32_t c = 0; c < polygons[p].CornerCount; ++c) sum += polygons[p].Corners[c].Vertex;
        benchmark::DoNotOptimize(sum);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    b.FloorSeconds = seconds / double(state.iterations());
    Report(state, b, seconds);
}

template <void (TWEMPolyMesh::*Step)()>
void BM_Step(benchmark::State& state)
{
    BenchMesh& b = Get(int(state.range(0)));
    ResetThreadCruncher(int32_t(state.range(1)));
    // The first call after the blocks were freed pays for fresh pages, as the first
    // build after loading does; it is reported apart, as first_ms.
    b.Mesh->FreeEdgeBuckets();
    const auto coldStart = std::chrono::steady_clock::now();
    ((*b.Mesh).*Step)();
    const double cold = std::chrono::duration<double>(std::chrono::steady_clock::now() - coldStart).count();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ((*b.Mesh).*Step)();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Report(state, b, seconds);
    state.counters["edges_M"] = double(b.Mesh->GetEdgeCount()) / 1e6;
    state.counters["first_ms"] = cold * 1e3;
    ResetThreadCruncher(0);
}

void BM_BuildEdges(benchmark::State& state) { BM_Step<&TWEMPolyMesh::BuildEdges>(state); }
void BM_UpdateVertexEdgeFlags(benchmark::State& state) { BM_Step<&TWEMPolyMesh::UpdateVertexEdgeFlags>(state); }

// Registered in this order so that the floor of each mesh is known before its steps.
BENCHMARK(BM_CornerReadFloor)->ArgName("mesh")->Arg(QuadGrid)->Arg(IrregularTriangles)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildEdges)->ArgNames({"mesh", "workers"})->ArgsProduct({{QuadGrid, IrregularTriangles}, {1, 8}})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpdateVertexEdgeFlags)->ArgNames({"mesh", "workers"})
    ->ArgsProduct({{QuadGrid, IrregularTriangles}, {1, 8}})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
