// The automatic UV layout of the figure-like mesh of about 100 000 quads (six bent tubes,
// four mapped materials, a UV seam down every tube), all of it selected, at Quality 0.8
// (the default) and 1 (more, smaller charts). Timed apart: the whole run, the charts
// (choice, growth, projection), the packing and the finishing. Baseline in the same run:
// one pass over every corner that reads its vertex and writes its texture coordinates.
// The packing's placements are checked against the plain first-fit search of
// PlainAutoMapPacking.h.
#include "scene/KVX_AutoMap.h"

#include "bench/mesh/FigureLikeMesh.h"
#include "bench/scene/PlainAutoMapPacking.h"
#include "core/KVX_Application.h"
#include "foundation/VirtualMemory.h"
#include "scene/KVX_Mesh.h"
#include "tests/support/HeldScene.h"
#include "tests/support/ScopedPool.h"
#include "tests/support/TestEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// The shared figure, everything selected, as the wizard's user would leave it.
FigureLikeMesh MakeSelectedFigure()
{
    FigureLikeMesh figure = MakeFigureLikeMesh();
    KVX_Mesh& mesh = *figure.Mesh;
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) mesh.GetPolygon(p).Selection = 1.0f;
    // Vertex weights agree with the polygon values in either selection mode.
    int32_t weightCount = 0;
    float* weights = mesh.GetEditableSelectionWeights(weightCount);
    std::fill(weights, weights + weightCount, 1.0f);
    mesh.ComputePolygonNormals(false);
    mesh.BuildOctree();
    return figure;
}

struct AutoMapBenchWorld {
    AutoMapBenchWorld()
    {
        Engine = std::make_unique<TestEngine>();
        VirtualMemoryInit();
    }
    ~AutoMapBenchWorld()
    {
        Charts.clear();
        Figure.Mesh.reset();
        Figure.Images.clear();
        VirtualMemoryShutdown();
    }
    // A fresh mesh for the next run.
    void Reset()
    {
        Charts.clear();
        Figure.Mesh.reset(); // before the images it uses
        Figure = MakeSelectedFigure();
        Mesh = Figure.Mesh.get();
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
    std::unique_ptr<TestEngine> Engine;
    FigureLikeMesh Figure;
    KVX_Mesh* Mesh = nullptr;
    std::vector<std::unique_ptr<KVX_AutoMapNode>> Charts;
    std::vector<int32_t> ChartOf;
    WEMList<int> Ring;
    double Area = 0.0;
};

AutoMapBenchWorld& AutoMapWorld()
{
    return held_scene::Held<AutoMapBenchWorld>([] { return std::make_shared<AutoMapBenchWorld>(); });
}

void ReportPerCorner(benchmark::State& state, const KVX_Mesh& mesh)
{
    const int64_t corners = int64_t(mesh.GetPCount()) * 4;
    state.SetItemsProcessed(int64_t(state.iterations()) * corners);
    state.counters["quads"] = mesh.GetPCount();
}

void BM_AutoMapSelectedPolygons(benchmark::State& state)
{
    const ScopedPool pool(1); // the figures are for one core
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
    const ScopedPool pool(1); // the figures are for one core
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
    const ScopedPool pool(1); // the figures are for one core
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
    const ScopedPool pool(1); // the figures are for one core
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
    const ScopedPool pool(1); // the figures are for one core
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
