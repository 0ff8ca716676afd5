// Layer compositing of a scene image map with Normal layers at strength 0.8 and patterned
// coverage:
//  - Stroke: the recomposite after a stroke, for 20 touched tiles and for a 256 x 256
//    texel stroke, on a 4096² and an 8192² map with 5 layers; the cost follows the texels
//    of the touched tiles, not the map (compare with Full at the same size).
//  - Full: every tile of an 8192² map (and 4096²) for export, with 1 or 5 layers, on 1 and
//    8 workers, in texels/s of the map.
//  - Baseline: memcpy of the map's colour and mask planes (4 bytes a texel) on 1 and 8
//    threads in the same run, in bytes/s and texels/s.
#include <benchmark/benchmark.h>

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMThreadCruncher.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapLayer.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "tests/support/HeldScene.h"
#include "tests/support/ScopedPool.h"
#include "tests/support/TestEngine.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A headless engine for the whole run. The message centre is made first so that it
// outlives the engine among the static destructors.
KVX_MapManager& SceneMaps()
{
    WEMSystem();
    TestEngine& engine = held_scene::SharedEngine<TestEngine>();
    return *engine.Managers->MapManager;
}

// One map with its layers, kept between benchmarks of the same shape (8192² with five
// layers takes 1.6 GB).
struct Scene {
    int32_t Side = 0;
    int32_t Layers = 0;
    TWEMMaterialMapSource* Map = nullptr;

    void Make(int32_t side, int32_t layers)
    {
        if (side == Side && layers == Layers) return;
        KVX_MapManager& manager = SceneMaps();
        // As a scene reset does.
        manager.DeleteAllMapLayers();
        manager.DeleteAllMaps();
        Side = side;
        Layers = layers;
        Map = manager.AddMap(std::make_unique<TWEMMaterialMapSource>());
        Map->SetRGBPixels(side, side, nullptr);
        for (int32_t i = 0; i < layers; ++i) {
            auto* layer = static_cast<KVX_MapLayer*>(manager.GetLayerStack()->CreateLayer());
            layer->SetStrength(0.8f);
            TWEMMaterialMapSource* image = Map->GetLayerImage(layer, true);
            unsigned char* colour = image->GetPixels();
            unsigned char* mask = image->GetMask().GetPixels();
            GetThreadCruncher().ParallelFor(side, [&](int32_t first, int32_t end) {
                for (size_t t = size_t(first) * size_t(side); t < size_t(end) * size_t(side); ++t) {
                    colour[3 * t] = uint8_t(t * 7 + i);
                    colour[3 * t + 1] = uint8_t(t * 13 + 3 * i);
                    colour[3 * t + 2] = uint8_t(t * 29 + 5 * i);
                    mask[t] = uint8_t(t * 3 + 37 * i) | 1;
                }
            });
        }
        manager.RefreshCurrentMapLayers();
        Map->MarkAllTilesChanged();
        Map->CompositeLayers(false);
    }
};

Scene& SharedScene()
{
    static Scene scene;
    return scene;
}

// Texels of the listed tiles.
int64_t ListedTexels(TWEMMaterialMapSource& map)
{
    int64_t texels = 0;
    for (int32_t i = 0; i < map.GetChangedTileCount(); ++i) {
        const TWEMMaterialMapSource::TileRun r = map.GetTileRect(map.GetChangedTiles()[i]);
        texels += int64_t(r.X1 - r.X0) * (r.Y1 - r.Y0);
    }
    return texels;
}

// Args: map side, stroke kind (0: 20 tiles, 5 x 4; 1: 256 x 256 texels), workers.
void BM_CompositeStroke(benchmark::State& state)
{
    const int32_t side = int32_t(state.range(0));
    const ScopedPool pool(int32_t(state.range(2)));
    Scene& scene = SharedScene();
    scene.Make(side, 5);
    TWEMMaterialMapSource& map = *scene.Map;
    const float tile = 1.0f / 64.0f;
    auto mark = [&] {
        if (state.range(1) == 0) {
            map.MarkRegionChanged(20.2f * tile, 30.2f * tile, 24.8f * tile, 33.8f * tile);
        } else {
            const float u = 0.3f, extent = 256.0f / float(side);
            map.MarkRegionChanged(u, u, u + extent, u + extent);
        }
    };
    mark();
    const int64_t texels = ListedTexels(map);
    const int32_t tiles = map.GetChangedTileCount();
    map.CompositeLayers(false);
    for (auto _ : state) {
        state.PauseTiming();
        mark();
        state.ResumeTiming();
        map.CompositeLayers(false);
    }
    state.counters["tiles"] = tiles;
    state.counters["map_fraction"] = double(texels) / (double(side) * side);
    state.SetItemsProcessed(int64_t(state.iterations()) * texels);
}
BENCHMARK(BM_CompositeStroke)
    ->ArgNames({"side", "stroke", "workers"})
    ->Args({4096, 0, 8})
    ->Args({4096, 1, 8})
    ->Args({4096, 0, 1})
    ->Args({8192, 0, 8})
    ->Args({8192, 1, 8})
    ->Args({8192, 0, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// Args: map side, layers, workers.
void BM_CompositeFullExport(benchmark::State& state)
{
    const int32_t side = int32_t(state.range(0));
    const ScopedPool pool(int32_t(state.range(2)));
    Scene& scene = SharedScene();
    scene.Make(side, int32_t(state.range(1)));
    TWEMMaterialMapSource& map = *scene.Map;
    for (auto _ : state) {
        map.MarkAllTilesChanged();
        map.CompositeLayers(true);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(side) * side);
}
BENCHMARK(BM_CompositeFullExport)
    ->ArgNames({"side", "layers", "workers"})
    ->Args({4096, 5, 1})
    ->Args({4096, 5, 8})
    ->Args({8192, 5, 1})
    ->Args({8192, 5, 8})
    ->Args({8192, 1, 1})
    ->Args({8192, 1, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The map's two planes copied: 4 bytes a texel, on 1 thread or over the pool.
void BM_CompositeBaselineMemcpy(benchmark::State& state)
{
    const int32_t side = 8192;
    const size_t bytes = size_t(side) * side * 4;
    const int32_t workers = int32_t(state.range(0));
    const ScopedPool pool(workers);
    std::unique_ptr<unsigned char[]> from(new unsigned char[bytes]), to(new unsigned char[bytes]);
    std::memset(from.get(), 1, bytes);
    std::memset(to.get(), 2, bytes);
    for (auto _ : state) {
        if (workers == 1) std::memcpy(to.get(), from.get(), bytes);
        else ParallelMemCopy(to.get(), from.get(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(side) * side);
}
BENCHMARK(BM_CompositeBaselineMemcpy)->ArgName("workers")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
