// The brush tile images on one core: PrepareTileImage for a 4096² RGBA brush texture,
// plain, as a stencil, tinted and flipped. Baseline in the same run: memcpy of the
// texture's bytes. Goal: within 2 x memcpy.
#include <benchmark/benchmark.h>

#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMThreadCruncher.h"
#include "tests/support/HeldScene.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_ToolManager.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// One side length serves width and height, so the texture is 4096 x 4096 x 4 = 67,108,864 bytes.
// Both benchmarks take their size from these constants, which keeps their byte rates comparable.
constexpr int32_t TileTextureSide = 4096;
constexpr size_t TileTextureBytes = size_t(TileTextureSide) * TileTextureSide * 4;

struct TileScene {
    TileScene()
    {
        TestEngine& engine = held_scene::SharedEngine<TestEngine>();
        ResetThreadCruncher(1);
        std::vector<unsigned char> texture(TileTextureBytes);
        // A row is 16384 bytes, so i >> 14 is the row number. Without that term every row would be
        // the same, as 16384 x 13 is a multiple of 256. The first byte is 0, the last texel of row
        // 0 starts with 204 and the last row with 255, so either flip shows in pixel 0.
        for (size_t i = 0; i < texture.size(); ++i) texture[i] = static_cast<unsigned char>(i * 13 + (i >> 14));
        engine.Managers->BrushTileManager->SetBrushTexture(texture.data(), TileTextureSide, TileTextureSide, 4, nullptr);
        engine.App->PrimaryColor[0] = 0.75f, engine.App->PrimaryColor[1] = 0.5f, engine.App->PrimaryColor[2] = 0.25f;
    }
};

// Arguments: 0 plain, 1 stencil, 2 tint, 3 flipped left-right, 4 flipped top-bottom.
void BM_PrepareTileImage(benchmark::State& state)
{
    // Built on the first call only, before the timed loop, and shared by all five modes.
    static TileScene scene;
    KVX_WorkerManager& m = *GetManagers();
    KVX_BrushTileManager& tiles = *m.BrushTileManager;
    const int64_t mode = state.range(0);
    // All four switches are assigned on each run, so nothing carries over from the mode before.
    m.ToolManager->UseBrushImageAsStencil = mode == 1;
    tiles.MixColorAndTexture = mode == 2;
    tiles.FlipBrushTextureX = mode == 3;
    tiles.FlipBrushTextureY = mode == 4;
    for (auto _ : state) {
        tiles.PrepareTileImage();
        benchmark::ClobberMemory();
    }
    // One pixel checked against the rules.
    const unsigned char* source = tiles.SourceImage.GetPixels();
    const unsigned char* out = tiles.ColourisedImage.GetPixels();
    // The source byte that must land in output pixel 0: 16380 for the left-right flip, 67092480
    // for the top-bottom one.
    const size_t from = mode == 3 ? size_t(TileTextureSide - 1) * 4 : mode == 4 ? size_t(TileTextureSide - 1) * TileTextureSide * 4 : 0;
    // The stencil expects 0.75 x 255 = 191.25, cut to 191, whatever the texture holds.
    const unsigned char expected = mode == 1   ? static_cast<unsigned char>(0.75f * 255.0f)
                                   : mode == 2 ? static_cast<unsigned char>(source[from] * 0.75f)
                                               : source[from];
    if (out[0] != expected || tiles.RGBImage.GetPixels()[0] != expected) {
        state.SkipWithError("the colourised image is wrong");
        return;
    }
    m.ToolManager->UseBrushImageAsStencil = 0;
    tiles.MixColorAndTexture = tiles.FlipBrushTextureX = tiles.FlipBrushTextureY = 0;
    state.counters["bytes/s"] =
        benchmark::Counter(double(TileTextureBytes) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PrepareTileImage)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// Baseline: copying the texture's bytes.
void BM_TileTextureMemcpy(benchmark::State& state)
{
    // Filling both buffers touches their memory before timing starts.
    std::vector<unsigned char> from(TileTextureBytes, 1), to(TileTextureBytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    state.counters["bytes/s"] =
        benchmark::Counter(double(TileTextureBytes) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TileTextureMemcpy)->Unit(benchmark::kMillisecond);

} // namespace
