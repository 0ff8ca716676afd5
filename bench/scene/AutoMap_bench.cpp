// The automatic UV layout of a figure-like mesh of about 100 000 quads: six bent tubes of
// varying girth (torso, head, arms, legs), one material each, with a UV seam down every
// tube. Quality 0.8 (the default) and 1 (more, smaller charts). Timed apart: the whole run, the charts (choice, growth, projection), the packing
// and the finishing. Baseline in the same run: one pass over every corner that reads its
// vertex and writes its texture coordinates. The packing's placements are checked against
// the plain first-fit search of PlainAutoMapPacking.h.
#include "scene/KVX_AutoMap.h"

#include "bench/scene/PlainAutoMapPacking.h"
#include "core/KVX_Application.h"
#include "foundation/TWEMThreadCruncher.h"
#include "foundation/VirtualMemory.h"
#include "materials/TWEMMaterial.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#ifdef VP_BENCH_HAS_TEST_ENGINE
#include "tests/support/HeldScene.h"
#include "tests/support/TestEngine.h"
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// One tube: around x along quads about a circular arc from base, bending by bend radians
// in the plane of its two directions, its radius swelling along it.
struct FigureTube {
    int32_t Around, Along;
    float Base[3];
    float Length, Radius, Bend;
};

const FigureTube FigureTubes[] = {
    {80, 320, {0, 0, 0}, 6.0f, 1.2f, 0.3f},      // torso
    {64, 160, {0, 6.6f, 0}, 2.2f, 0.8f, 0.2f},   // head
    {48, 300, {1.6f, 5.2f, 0}, 5.5f, 0.35f, 1.2f}, // arms
    {48, 300, {-1.6f, 5.2f, 0}, 5.5f, 0.35f, -1.2f},
    {56, 320, {0.7f, 0, 0}, 7.0f, 0.5f, 0.5f},   // legs
    {56, 320, {-0.7f, 0, 0}, 7.0f, 0.5f, -0.5f},
};

std::unique_ptr<KVX_Mesh> MakeFigureLikeMesh()
{
    int32_t vertices = 0, textureVertices = 0, polygons = 0;
    for (const FigureTube& tube : FigureTubes) {
        vertices += (tube.Along + 1) * tube.Around;
        textureVertices += (tube.Along + 1) * (tube.Around + 1);
        polygons += tube.Along * tube.Around;
    }
    auto mesh = std::make_unique<KVX_Mesh>();
    mesh->Create(vertices, textureVertices, vertices, polygons);
    std::vector<float> positions, uv;
    positions.reserve(size_t(vertices) * 3);
    uv.reserve(size_t(textureVertices) * 2);
    int32_t v0 = 0, t0 = 0, p = 0;
    for (size_t k = 0; k < std::size(FigureTubes); ++k) {
        const FigureTube& tube = FigureTubes[k];
        for (int32_t j = 0; j <= tube.Along; ++j) {
            const double s = double(j) / tube.Along;
            // The axis bends in the x-y plane: its tangent turns by Bend over the length.
            const double turn = tube.Bend * s;
            const double cx = tube.Bend != 0 ? tube.Length / tube.Bend * (1 - std::cos(turn)) : 0.0;
            const double cy = tube.Bend != 0 ? tube.Length / tube.Bend * std::sin(turn) : tube.Length * s;
            const double r = tube.Radius * (1.0 + 0.25 * std::sin(9.0 * s) + 0.1 * std::sin(23.0 * s));
            for (int32_t i = 0; i < tube.Around; ++i) {
                const double a = 6.283185307179586 * i / tube.Around;
                // The ring lies across the tangent (sin turn, cos turn, 0).
                const double nx = std::cos(turn) * std::cos(a), ny = -std::sin(turn) * std::cos(a), nz = std::sin(a);
                positions.push_back(float(tube.Base[0] + cx + r * nx));
                positions.push_back(float(tube.Base[1] + cy + r * ny));
                positions.push_back(float(tube.Base[2] + r * nz));
            }
            for (int32_t i = 0; i <= tube.Around; ++i) {
                uv.push_back(float(i) / float(tube.Around));
                uv.push_back(float(s));
            }
        }
        auto* material = new TWEMMaterial();
        material->SetName("tube%d", int(k));
        mesh->GetMaterialList().AddMember(material);
        for (int32_t j = 0; j < tube.Along; ++j)
            for (int32_t i = 0; i < tube.Around; ++i, ++p) {
                TWEMPolygon& quad = mesh->GetPolygon(p);
                quad.SetCornerCount(4);
                const int32_t i1 = (i + 1) % tube.Around;
                const int32_t row = v0 + j * tube.Around, next = row + tube.Around;
                const int32_t trow = t0 + j * (tube.Around + 1), tnext = trow + tube.Around + 1;
                quad.Corners[0] = {row + i, trow + i};
                quad.Corners[1] = {next + i, tnext + i};
                quad.Corners[2] = {next + i1, tnext + i + 1};
                quad.Corners[3] = {row + i1, trow + i + 1};
                quad.MaterialIndex = static_cast<int16_t>(k);
                quad.Selection = 1.0f;
            }
        v0 += (tube.Along + 1) * tube.Around;
        t0 += (tube.Along + 1) * (tube.Around + 1);
    }
    // Vertex weights agree with the polygon values in either selection mode.
    int32_t weightCount = 0;
    float* weights = mesh->GetEditableSelectionWeights(weightCount);
    std::fill(weights, weights + weightCount, 1.0f);
    mesh->SetBasePositions(positions.data(), vertices);
    mesh->SetTextureVertices(uv.data(), textureVertices);
    mesh->RebuildTopology();
    mesh->ResetWorkingVertices();
    mesh->ComputePolygonNormals(false);
    mesh->BuildOctree();
    return mesh;
}

struct AutoMapBenchWorld {
    AutoMapBenchWorld()
    {
#ifdef VP_BENCH_HAS_TEST_ENGINE
        Engine = std::make_unique<TestEngine>();
#endif
        VirtualMemoryInit();
        // The figures are for one core.
        ResetThreadCruncher(1);
    }
    ~AutoMapBenchWorld()
    {
        Mesh.reset();
        VirtualMemoryShutdown();
    }
    // A fresh mesh for the next run.
    void Reset()
    {
        Charts.clear();
        Mesh.reset();
        Mesh = MakeFigureLikeMesh();
    }
    void BuildCharts()
    {
        Mesh->ChooseAutoMapPolygons();
        Mesh->BuildAutoMapCharts(Charts, ChartOf, Ring);
        Area = Mesh->ProjectAutoMapCharts(Charts);
    }
    void Pack()
    {
        std::vector<KVX_AutoMapNode*> order;
        for (auto& chart : Charts) order.push_back(chart.get());
        Mesh->PackAutoMapCharts(order.data(), int32_t(order.size()), Area, 1.0f / float(AutoMapTargetWidth),
                                1.0f / float(AutoMapTargetHeight));
    }
#ifdef VP_BENCH_HAS_TEST_ENGINE
    std::unique_ptr<TestEngine> Engine;
#endif
    std::unique_ptr<KVX_Mesh> Mesh;
    std::vector<std::unique_ptr<KVX_AutoMapNode>> Charts;
    std::vector<int32_t> ChartOf;
    WEMList<int> Ring;
    double Area = 0.0;
};

AutoMapBenchWorld& AutoMapWorld()
{
#ifdef VP_BENCH_HAS_TEST_ENGINE
    return held_scene::Held<AutoMapBenchWorld>([] { return std::make_shared<AutoMapBenchWorld>(); });
#else
    static AutoMapBenchWorld world;
    return world;
#endif
}

void ReportPerCorner(benchmark::State& state, const KVX_Mesh& mesh)
{
    const int64_t corners = int64_t(mesh.GetPCount()) * 4;
    state.SetItemsProcessed(int64_t(state.iterations()) * corners);
    state.counters["quads"] = mesh.GetPCount();
}

void BM_AutoMapSelectedPolygons(benchmark::State& state)
{
    AutoMapBenchWorld& world = AutoMapWorld();
    AutoMapQuality = float(state.range(0)) / 100.0f;
    for (auto _ : state) {
        state.PauseTiming();
        world.Reset();
        state.ResumeTiming();
        world.Mesh->AutoMapSelectedPolygons();
    }
    AutoMapQuality = 0.8f;
    ReportPerCorner(state, *world.Mesh);
}
BENCHMARK(BM_AutoMapSelectedPolygons)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(80)->Arg(100);

void BM_AutoMapCharts(benchmark::State& state)
{
    AutoMapBenchWorld& world = AutoMapWorld();
    for (auto _ : state) {
        state.PauseTiming();
        world.Reset();
        state.ResumeTiming();
        world.BuildCharts();
    }
    state.counters["charts"] = double(world.Charts.size());
    ReportPerCorner(state, *world.Mesh);
}
BENCHMARK(BM_AutoMapCharts)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AutoMapPacking(benchmark::State& state)
{
    AutoMapBenchWorld& world = AutoMapWorld();
    AutoMapQuality = float(state.range(0)) / 100.0f;
    std::vector<PlainAutoMapChart> plain;
    for (auto _ : state) {
        state.PauseTiming();
        world.Reset();
        world.BuildCharts();
        plain = PlainAutoMapChartsOf(*world.Mesh, world.Charts);
        state.ResumeTiming();
        world.Pack();
    }
    AutoMapQuality = 0.8f;
    const PlainAutoMapResult reference = PlainAutoMapPack(plain, world.Mesh->GetSelectedPolygonCount(), world.Area,
                                                          1.0f / float(AutoMapTargetWidth), 1.0f / float(AutoMapTargetHeight));
    for (size_t i = 0; i < world.Charts.size(); ++i)
        if (world.Charts[i]->Placement[0] != reference.Columns[i] || world.Charts[i]->Placement[1] != reference.Rows[i]) {
            state.SkipWithError("a placement differs from the plain first-fit search");
            return;
        }
    state.counters["charts"] = double(world.Charts.size());
    state.counters["grid"] = reference.Grid;
    state.counters["side_over_root_area"] = reference.Side / std::sqrt(world.Area);
    ReportPerCorner(state, *world.Mesh);
}
BENCHMARK(BM_AutoMapPacking)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(80)->Arg(100);

void BM_AutoMapFinishing(benchmark::State& state)
{
    AutoMapBenchWorld& world = AutoMapWorld();
    for (auto _ : state) {
        state.PauseTiming();
        world.Reset();
        world.BuildCharts();
        world.Pack();
        state.ResumeTiming();
        world.Mesh->FinishAutoMapLayout(world.Charts);
    }
    ReportPerCorner(state, *world.Mesh);
}
BENCHMARK(BM_AutoMapFinishing)->Unit(benchmark::kMillisecond)->Iterations(3);

// Baseline: every corner's vertex read and its texture coordinates written once.
void BM_AutoMapCornerPass(benchmark::State& state)
{
    AutoMapBenchWorld& world = AutoMapWorld();
    world.Reset();
    KVX_Mesh& mesh = *world.Mesh;
    const float* positions = mesh.GetWorkingPositions().GetData();
    float* uv = mesh.GetTextureCoordinates().GetData();
    for (auto _ : state) {
        for (int32_t p = 0; p < mesh.GetPCount(); ++p) {
            const TWEMPolygon& polygon = mesh.GetPolygon(p);
            for (int32_t c = 0; c < polygon.CornerCount; ++c) {
                const float* x = positions + 3 * size_t(mesh.CornerVertex(polygon, c));
                float* out = uv + 2 * size_t(polygon.Corners[c].TVertex);
                out[0] = x[0] + x[2];
                out[1] = x[1];
            }
        }
        benchmark::ClobberMemory();
    }
    ReportPerCorner(state, mesh);
}
BENCHMARK(BM_AutoMapCornerPass)->Unit(benchmark::kMillisecond);

} // namespace
