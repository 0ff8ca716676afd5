// Stored selections of big meshes are saved and loaded with every project and applied by
// every undo of a selection edit.
#include "scene/KVX_Selection.h"

#include "foundation/KeyedText.h"
#include "foundation/MemoryUtils.h"
#include "foundation/VirtualMemory.h"
#include "mesh/WEMPolyMesh2.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int Vertices = 1000000;

// The store runs for one benchmark; its selections are gone before it stops.
struct StoreRunning {
    StoreRunning() { VirtualMemoryInit(); }
    ~StoreRunning() { VirtualMemoryShutdown(); }
};

// Reading one full-form selection block: the keys, the Base64 text, a check of every
// weight, and parking the result.
void BM_SelectionBlockRead(benchmark::State& state)
{
    StoreRunning store;
    KVX_Selection source(Vertices, 0), target(0, 0);
    for (int i = 0; i < Vertices; ++i) source.SetVSelect(i, float(i % 100) * 0.01f);
    std::FILE* file = std::tmpfile();
    SetTextBlockDepth(0);
    source.SaveToStream_Text(file, true);
    std::fflush(file);
    for (auto _ : state) {
        std::rewind(file);
        target.LoadFromStream_Text(file);
        target.BeginUsing("bench");
        benchmark::DoNotOptimize(target.GetWeights());
    }
    std::fclose(file);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Vertices) * 4);
}
BENCHMARK(BM_SelectionBlockRead)->Unit(benchmark::kMillisecond);

// Baseline: decoding the same bytes from a bare Base64 block.
void BM_Base64BlockRead(benchmark::State& state)
{
    std::vector<float> weights(Vertices);
    for (int i = 0; i < Vertices; ++i) weights[size_t(i)] = float(i % 100) * 0.01f;
    std::FILE* file = std::tmpfile();
    SetTextBlockDepth(0);
    WriteBase64Block(file, weights.data(), int64_t(weights.size()) * 4, "data");
    std::fflush(file);
    for (auto _ : state) {
        std::rewind(file);
        int64_t bytes = 0;
        uint8_t* block = ReadBase64Block(file, bytes);
        benchmark::DoNotOptimize(block);
        MemFree(block);
    }
    std::fclose(file);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Vertices) * 4);
}
BENCHMARK(BM_Base64BlockRead)->Unit(benchmark::kMillisecond);

// Applying (adding) a vertex selection to a mesh of a million vertices, as an undo does.
void BM_ApplySelectionToMesh(benchmark::State& state)
{
    StoreRunning store;
    TWEMPolyMesh mesh;
    mesh.Create(Vertices, 0, 0, 0);
    KVX_Selection selection(Vertices, mesh.GetID());
    for (int i = 0; i < Vertices; i += 3) selection.SetVSelect(i, 0.5f);
    for (auto _ : state) {
        ApplySelectionToMesh(mesh, selection, true);
        benchmark::DoNotOptimize(mesh.GetSelectionWeights().GetData());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Vertices);
}
BENCHMARK(BM_ApplySelectionToMesh)->Unit(benchmark::kMillisecond);

// Baseline: copying the weights over the live weights.
void BM_WeightsMemcpy(benchmark::State& state)
{
    std::vector<float> from(Vertices, 0.5f), to(Vertices);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size() * 4);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Vertices);
}
BENCHMARK(BM_WeightsMemcpy)->Unit(benchmark::kMillisecond);

} // namespace
