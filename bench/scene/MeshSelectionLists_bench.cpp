// The scene mesh rebuilds its selected-vertex and selected-polygon lists after every
// selection stroke; on a mesh of a million vertices that rebuild is what the brush waits
// for. Baseline in the same run: one read of the weights and the corners it walks
// (memcpy of the weight array and the polygon flags).
#include "scene/KVX_Mesh.h"

#include "bench/scene/QuadGridMesh.h"

#include "foundation/VirtualMemory.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int32_t Side = 1000; // vertices per row

struct StoreRunning {
    StoreRunning() { VirtualMemoryInit(); }
    ~StoreRunning() { VirtualMemoryShutdown(); }
};

// A grid of quads with Side vertices a row and its octree; a band of a tenth of the rows
// is selected.
std::unique_ptr<KVX_Mesh> BuildSelectedGrid()
{
    const int32_t vertices = Side * Side;
    std::unique_ptr<KVX_Mesh> mesh = MakeQuadGridMesh(Side - 1);
    mesh->RebuildTopology();
    mesh->ResetWorkingVertices();
    mesh->BuildOctree();
    mesh->GetSelectionWeights().Resize(size_t(vertices));
    float* weights = mesh->GetSelectionWeights().GetData();
    for (int32_t v = 0; v < vertices; ++v) weights[v] = (v / Side) % 10 == 0 ? 1.0f : 0.0f;
    return mesh;
}

KVX_Mesh& SharedGrid()
{
    static StoreRunning store;
    static std::unique_ptr<KVX_Mesh> mesh = BuildSelectedGrid();
    return *mesh;
}

void BM_MeshSelectionListsRebuild(benchmark::State& state)
{
    KVX_Mesh& mesh = SharedGrid();
    int32_t selected = 0;
    for (auto _ : state) {
        mesh.InvalidateSelectionLists();
        selected = mesh.GetSelectedVertexCount();
        benchmark::DoNotOptimize(selected);
    }
    if (selected != Side * (Side / 10)) state.SkipWithError("wrong selected-vertex count");
    state.SetItemsProcessed(int64_t(state.iterations()) * Side * Side);
    state.counters["vertices/s"] = benchmark::Counter(double(state.iterations()) * Side * Side, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MeshSelectionListsRebuild)->Unit(benchmark::kMillisecond);

void BM_SelectionArraysCopy(benchmark::State& state)
{
    KVX_Mesh& mesh = SharedGrid();
    const size_t weightBytes = size_t(mesh.GetVCount()) * sizeof(float);
    const size_t flagBytes = size_t(mesh.GetPCount()) * sizeof(int32_t);
    std::vector<char> weights(weightBytes), flags(flagBytes);
    for (auto _ : state) {
        std::memcpy(weights.data(), mesh.GetSelectionWeights().GetData(), weightBytes);
        std::memcpy(flags.data(), mesh.GetPolygonFlags(), flagBytes);
        benchmark::DoNotOptimize(weights.data());
        benchmark::DoNotOptimize(flags.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Side * Side);
    state.counters["vertices/s"] = benchmark::Counter(double(state.iterations()) * Side * Side, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SelectionArraysCopy)->Unit(benchmark::kMillisecond);

} // namespace
