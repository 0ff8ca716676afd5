// Layer blend kernels: each of the 30 modes over a 4096 x 4096 map (16 M texels) on one
// thread, in texels/s, against memcpy of the layer's colour and alpha planes into the map's
// (the bytes a kernel reads from the layer and writes to the map) in the same run.
// The layer covers the map with random coverage at strength 0.8; the map's pixels keep
// the results of earlier iterations, which costs every mode the same work.
#include <benchmark/benchmark.h>

#include "foundation/BlendTables.h"
#include "materials/KVX_MapLayer.h"
#include "materials/LayerBlendModes.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int32_t Side = 4096;
constexpr size_t Texels = size_t(Side) * Side;

struct Planes {
    std::vector<uint8_t> destColour, destAlpha, sourceColour, sourceAlpha;
    KVX_MapLayer layer;

    Planes() : destColour(3 * Texels), destAlpha(Texels), sourceColour(3 * Texels), sourceAlpha(Texels)
    {
        BuildBlendTables();
        BuildFalloffTable();
        BuildThresholdRamp(0.0f);
        std::mt19937 random(7);
        for (auto* plane : {&destColour, &destAlpha, &sourceColour, &sourceAlpha})
            for (uint8_t& v : *plane) v = static_cast<uint8_t>(random());
        layer.SetStrength(0.8f);
    }
};

Planes& SharedPlanes()
{
    static Planes planes;
    return planes;
}

void BM_BlendBaselineMemcpy(benchmark::State& state)
{
    Planes& p = SharedPlanes();
    for (auto _ : state) {
        std::memcpy(p.destColour.data(), p.sourceColour.data(), 3 * Texels);
        std::memcpy(p.destAlpha.data(), p.sourceAlpha.data(), Texels);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(Texels));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(4 * Texels));
}
BENCHMARK(BM_BlendBaselineMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BlendKernel(benchmark::State& state)
{
    Planes& p = SharedPlanes();
    const LayerBlendMode& mode = GetLayerBlendModes()[state.range(0)];
    state.SetLabel(mode.Name);
    LayerBlendArgs args;
    args.Layer = &p.layer;
    args.DestColour = p.destColour.data();
    args.DestAlpha = p.destAlpha.data();
    args.SourceColour = p.sourceColour.data();
    args.SourceAlpha = p.sourceAlpha.data();
    args.X1 = Side;
    args.Y1 = Side;
    args.Stride = Side;
    args.Height = Side;
    for (auto _ : state) {
        mode.Kernel(args);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(Texels));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(4 * Texels));
}
BENCHMARK(BM_BlendKernel)->DenseRange(0, LayerBlendModeCount - 1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
