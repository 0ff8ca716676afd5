// Brushes weigh every vertex under the dab by the angle fade, reading the process-wide
// cutoff and falloff each time while the GUI thread may change them.
#include "core/KVX_StateVariableManager.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int VertexCount = 1 << 16;

std::vector<float> MakeNormals()
{
    std::vector<float> normals(size_t(VertexCount) * 3);
    for (int i = 0; i < VertexCount; ++i) {
        const float a = 0.001f * float(i);
        const float b = 0.0007f * float(i);
        normals[size_t(i) * 3 + 0] = std::cos(a) * std::cos(b);
        normals[size_t(i) * 3 + 1] = std::sin(a) * std::cos(b);
        normals[size_t(i) * 3 + 2] = std::sin(b);
    }
    return normals;
}

const float View[3] = {0.0f, 0.0f, -1.0f};

// As the brushes read them: one relaxed load of each value per vertex.
void BM_AngleFadeSharedValues(benchmark::State& state)
{
    const std::vector<float> normals = MakeNormals();
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < VertexCount; ++i)
            sum += ComputeAngleFade(FadeCutoff.load(std::memory_order_relaxed),
                                    FadeFalloff.load(std::memory_order_relaxed), View, &normals[size_t(i) * 3]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * VertexCount);
}
BENCHMARK(BM_AngleFadeSharedValues);

// Baseline: the two values copied into locals once per stroke.
void BM_AngleFadeLocalValues(benchmark::State& state)
{
    const std::vector<float> normals = MakeNormals();
    for (auto _ : state) {
        const float cutoff = FadeCutoff.load();
        const float falloff = FadeFalloff.load();
        float sum = 0.0f;
        for (int i = 0; i < VertexCount; ++i) sum += ComputeAngleFade(cutoff, falloff, View, &normals[size_t(i) * 3]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * VertexCount);
}
BENCHMARK(BM_AngleFadeLocalValues);

} // namespace
