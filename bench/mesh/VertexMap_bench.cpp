// Maps of big meshes are saved and loaded with every project, and octree leaves fill
// simple arrays one item at a time.
#include "mesh/KVX_VertexMap.h"
#include "mesh/TWEMSimpleArray.h"

#include "foundation/KeyedText.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr size_t Vertices = 200000;

void FillMap(KVX_VertexMap3D& map)
{
    map.Reallocate(Vertices);
    for (size_t i = 0; i < Vertices * 3; ++i) map.GetData()[i] = float(i) * 0.001f;
}

// Write and read back one map block through a temporary file.
void BM_VertexMapBlockRoundTrip(benchmark::State& state)
{
    KVX_VertexMap3D source, target;
    FillMap(source);
    std::FILE* file = std::tmpfile();
    for (auto _ : state) {
        std::rewind(file);
        SetTextBlockDepth(0);
        {
            TStartTextFileBlock block("map", "", file);
            source.WriteBlock(file);
        }
        std::fflush(file);
        std::rewind(file);
        target.LoadFromStream_Text(file);
        benchmark::DoNotOptimize(target.GetData());
    }
    std::fclose(file);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.GetByteCount()));
}
BENCHMARK(BM_VertexMapBlockRoundTrip)->Unit(benchmark::kMillisecond);

// Baseline: the same bytes written and read raw.
void BM_RawFileRoundTrip(benchmark::State& state)
{
    std::vector<float> data(Vertices * 3, 1.0f), back(Vertices * 3);
    std::FILE* file = std::tmpfile();
    for (auto _ : state) {
        std::rewind(file);
        std::fwrite(data.data(), 4, data.size(), file);
        std::fflush(file);
        std::rewind(file);
        benchmark::DoNotOptimize(std::fread(back.data(), 4, back.size(), file));
    }
    std::fclose(file);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size() * 4));
}
BENCHMARK(BM_RawFileRoundTrip)->Unit(benchmark::kMillisecond);

void BM_SimpleArrayAdd(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        TWEMSimpleArray<int> array;
        for (int i = 0; i < n; ++i) array.Add(i);
        benchmark::DoNotOptimize(array.GetItems());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_SimpleArrayAdd)->Arg(16)->Arg(100000);

// Baseline: std::vector::push_back of the same items.
void BM_VectorPushBack(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        std::vector<int> array;
        for (int i = 0; i < n; ++i) array.push_back(i);
        benchmark::DoNotOptimize(array.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_VectorPushBack)->Arg(16)->Arg(100000);

} // namespace
