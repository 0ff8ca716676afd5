// Welding a 1000 x 1000 quad grid cut into 8 x 8 patches, each patch with its own copies
// of the vertices along the cuts (1,016,064 vertices, 14,063 of them duplicates). The
// baseline of the same run is std::sort of the vertices' sort keys (their distances from
// the box's minimum corner); each weld reports its time as a multiple of it (x_sort).
// Every weld is checked against a plain count of the distinct grid points: the vertices
// welded away and the vertices the corners still use.
//
// BM_WeldPiled welds a million vertices in separate quads piled on 16 spots, as a figure
// whose geometry collapsed has them: far more close pairs than the weld collects, so the
// coincident points are grouped. It is checked for polygons with two corners on one
// vertex, which the weld never makes.
#include "mesh/WEMPolyMesh2.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int32_t Side = 1000;      // quads per side of the grid
constexpr int32_t Cuts = 8;         // patches per side
constexpr int32_t PatchSide = Side / Cuts;
constexpr float Spacing = 1.0f / Side;
constexpr float Tolerance = 1e-5f;  // relative to the extent 1, far below the spacing

struct WeldMesh {
    std::unique_ptr<TWEMPolyMesh> Mesh;
    std::vector<TWEMPolygonCorner> Corners;   // as built, to undo a permanent weld
    int32_t Distinct = 0;                     // grid points, counted by a plain loop
    double SortSeconds = 0;                   // per sort, set by the baseline
};

WeldMesh Build()
{
    WeldMesh w;
    constexpr int32_t PV = PatchSide + 1;
    const int32_t vertices = Cuts * Cuts * PV * PV;
    std::vector<float> positions, uv;
    positions.reserve(size_t(vertices) * 3);
    uv.reserve(size_t(vertices) * 2);
    std::vector<unsigned char> seen(size_t(Side + 1) * (Side + 1), 0);
    for (int32_t py = 0; py < Cuts; ++py)
        for (int32_t px = 0; px < Cuts; ++px)
            for (int32_t y = 0; y < PV; ++y)
                for (int32_t x = 0; x < PV; ++x) {
                    const int32_t gx = px * PatchSide + x, gy = py * PatchSide + y;
                    positions.insert(positions.end(), {float(gx) * Spacing, float(gy) * Spacing, 0.0f});
                    uv.insert(uv.end(), {float(gx) * Spacing, float(gy) * Spacing});
                    unsigned char& s = seen[size_t(gy) * (Side + 1) + size_t(gx)];
                    w.Distinct += s == 0;
                    s = 1;
                }
    w.Mesh = std::make_unique<TWEMPolyMesh>();
    TWEMPolyMesh& mesh = *w.Mesh;
    mesh.Create(vertices, vertices, vertices, Side * Side);
    mesh.SetBasePositions(positions.data(), vertices);
    mesh.SetTextureVertices(uv.data(), vertices);
    int32_t p = 0;
    for (int32_t patch = 0; patch < Cuts * Cuts; ++patch)
        for (int32_t y = 0; y < PatchSide; ++y)
            for (int32_t x = 0; x < PatchSide; ++x) {
                const int32_t v = patch * PV * PV + y * PV + x;
                TWEMPolygon& polygon = mesh.GetPolygon(p++);
                polygon.SetCornerCount(4);
                const int32_t quad[4] = {v, v + 1, v + PV + 1, v + PV};
                for (int32_t c = 0; c < 4; ++c) polygon.Corners[c] = {quad[c], quad[c]};
                w.Corners.insert(w.Corners.end(), polygon.Corners, polygon.Corners + 4);
            }
    mesh.RebuildAfterLoad();
    return w;
}

WeldMesh& Get()
{
    static WeldMesh mesh = Build();
    return mesh;
}

// Back to the mesh as built: own masters, not welded, the original corners.
void Restore(WeldMesh& w)
{
    TWEMPolyMesh& mesh = *w.Mesh;
    for (int32_t v = 0; v < mesh.GetVertexRecordCount(); ++v) mesh.GetVertexRecords()[v].WeldMaster = v;
    mesh.SetWelded(false);
    for (int32_t p = 0; p < mesh.GetPCount(); ++p)
        std::copy_n(w.Corners.data() + size_t(p) * 4, 4, mesh.GetPolygon(p).Corners);
}

// Empty when the weld left exactly one vertex per grid point in the corners.
const char* Check(const WeldMesh& w)
{
    const TWEMPolyMesh& mesh = *w.Mesh;
    std::vector<unsigned char> used(size_t(mesh.GetVCount()), 0);
    int32_t distinct = 0, away = 0;
    for (int32_t p = 0; p < mesh.GetPCount(); ++p)
        for (int32_t c = 0; c < 4; ++c) {
            unsigned char& u = used[size_t(mesh.GetPolygonVertex(p, c))];
            distinct += u == 0;
            u = 1;
        }
    for (int32_t v = 0; v < mesh.GetVertexRecordCount(); ++v) away += mesh.GetVertexRecords()[v].WeldMaster != v;
    if (distinct != w.Distinct) return "the corners do not use one vertex per grid point";
    if (mesh.IsWelded() && away != mesh.GetVCount() - w.Distinct) return "wrong number of vertices welded away";
    return "";
}

void Report(benchmark::State& state, const WeldMesh& w, double seconds)
{
    state.SetItemsProcessed(state.iterations() * w.Mesh->GetVCount());
    state.counters["vertices_M"] = double(w.Mesh->GetVCount()) / 1e6;
    if (w.SortSeconds > 0) state.counters["x_sort"] = seconds / double(state.iterations()) / w.SortSeconds;
}

// The baseline: the keys the weld sorts by, sorted with std::sort.
void BM_SortKeysBaseline(benchmark::State& state)
{
    WeldMesh& w = Get();
    const TWEMPolyMesh& mesh = *w.Mesh;
    const float* positions = mesh.GetBasePositions().GetData();
    std::vector<float> keys(size_t(mesh.GetVCount())), work;
    for (size_t v = 0; v < keys.size(); ++v)
        keys[v] = std::sqrt(positions[3 * v] * positions[3 * v] + positions[3 * v + 1] * positions[3 * v + 1]);
    double seconds = 0;
    for (auto _ : state) {
        work = keys;
        const auto start = std::chrono::steady_clock::now();
        std::sort(work.begin(), work.end());
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        benchmark::DoNotOptimize(work.data());
    }
    w.SortSeconds = seconds / double(state.iterations());
    Report(state, w, seconds);
}

void BM_Weld(benchmark::State& state)
{
    WeldMesh& w = Get();
    const bool permanent = state.range(0) != 0;
    double seconds = 0;
    for (auto _ : state) {
        Restore(w);
        const auto start = std::chrono::steady_clock::now();
        w.Mesh->WeldVertices(Tolerance, permanent);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
    }
    if (const char* error = Check(w); *error) state.SkipWithError(error);
    Report(state, w, seconds);
    Restore(w);
}

constexpr int32_t PiledSpots = 16;

// 250,000 quads of four vertices each, quad p on spot p % 16 along the x axis, and one
// vertex at z = 1 for the extent.
std::unique_ptr<TWEMPolyMesh> BuildPiled()
{
    constexpr int32_t Quads = 250000, Vertices = 4 * Quads + 1;
    std::vector<float> positions(size_t(Vertices) * 3, 0.0f), uv(size_t(Vertices) * 2, 0.0f);
    for (int32_t v = 0; v + 1 < Vertices; ++v) positions[size_t(v) * 3] = float(v / 4 % PiledSpots) * 0.01f;
    positions.back() = 1.0f;
    auto mesh = std::make_unique<TWEMPolyMesh>();
    mesh->Create(Vertices, Vertices, Vertices, Quads);
    mesh->SetBasePositions(positions.data(), Vertices);
    mesh->SetTextureVertices(uv.data(), Vertices);
    for (int32_t p = 0; p < Quads; ++p) {
        TWEMPolygon& polygon = mesh->GetPolygon(p);
        polygon.SetCornerCount(4);
        for (int32_t c = 0; c < 4; ++c) polygon.Corners[c] = {4 * p + c, 4 * p + c};
    }
    mesh->RebuildAfterLoad();
    return mesh;
}

void BM_WeldPiled(benchmark::State& state)
{
    static const std::unique_ptr<TWEMPolyMesh> built = BuildPiled();
    const bool permanent = state.range(0) != 0;
    std::vector<TWEMPolygonCorner> corners;
    for (int32_t p = 0; p < built->GetPCount(); ++p)
        corners.insert(corners.end(), built->GetPolygon(p).Corners, built->GetPolygon(p).Corners + 4);
    double seconds = 0;
    for (auto _ : state) {
        TWEMPolyMesh& mesh = *built;
        for (int32_t v = 0; v < mesh.GetVertexRecordCount(); ++v) mesh.GetVertexRecords()[v].WeldMaster = v;
        mesh.SetWelded(false);
        for (int32_t p = 0; p < mesh.GetPCount(); ++p)
            std::copy_n(corners.data() + size_t(p) * 4, 4, mesh.GetPolygon(p).Corners);
        const auto start = std::chrono::steady_clock::now();
        mesh.WeldVertices(Tolerance, permanent);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
    }
    for (int32_t p = 0; p < built->GetPCount(); ++p) {
        int32_t c[4];
        for (int32_t k = 0; k < 4; ++k) c[k] = built->GetPolygonVertex(p, k);
        std::sort(c, c + 4);
        if (std::adjacent_find(c, c + 4) != c + 4) {
            state.SkipWithError("a polygon has two corners on one vertex");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * built->GetVCount());
    state.counters["vertices_M"] = double(built->GetVCount()) / 1e6;
    if (Get().SortSeconds > 0) state.counters["x_sort"] = seconds / double(state.iterations()) / Get().SortSeconds;
}

// Registered in this order so that the baseline is known before the welds.
BENCHMARK(BM_SortKeysBaseline)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Weld)->ArgName("permanent")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_WeldPiled)->ArgName("permanent")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
