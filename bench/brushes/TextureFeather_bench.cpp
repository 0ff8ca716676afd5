// The texture picker's Feather on a 1024 x 1024 pick (an object's disc on a transparent
// background): n passes of TWEMImageMap::BleedColours and then n of BlurAlpha, n from the
// pick's diagonal at Feather 0.1 (144) and 1.0 (1446), against the same bleed passes with a
// separable box blur written here (row sums of three, then column sums of three row sums:
// the same integer sums of the clipped 3 x 3 window, divided by nine), on the same pool.
// Both must give the same bytes. The blurs alone are timed as well. Reported as pixel
// passes per second.
// The goal reads as a ratio: the feather within 2x of the one with the separable blur.
//
// Map of this file:
//   scene        the pick
//   separable    the baseline blur
//   runs         feather and blur alone, each both ways, and the registration
#include <benchmark/benchmark.h>

#include "brushes/KVX_TextureGrabberBrush.h"
#include "foundation/TWEMThreadCruncher.h"
#include "materials/TWEMImageMap.h"
#include "tests/support/TestEngine.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace texture_feather_bench {

// ==== scene ====

constexpr int32_t kPickSide = 1024;
constexpr size_t kPickPixels = size_t(kPickSide) * kPickSide;

// RGBA: patterned colours, alpha 255 inside a disc of radius 400, 0 outside.
const std::vector<unsigned char>& Pick()
{
    static const std::vector<unsigned char> pick = [] {
        std::vector<unsigned char> p(kPickPixels * 4);
        for (int32_t y = 0; y < kPickSide; ++y)
            for (int32_t x = 0; x < kPickSide; ++x) {
                unsigned char* q = p.data() + (size_t(y) * kPickSide + size_t(x)) * 4;
                const int32_t dx = x - 512, dy = y - 512;
                q[0] = uint8_t(x * 3 + y);
                q[1] = uint8_t(x ^ y);
                q[2] = uint8_t(y * 5);
                q[3] = dx * dx + dy * dy < 400 * 400 ? 255 : 0;
            }
        return p;
    }();
    return pick;
}

// ==== separable ====

// The clipped 3 x 3 sum of the alpha plane, by nine, passes times.
void SeparableBlurAlpha(TWEMImageMap& image, int32_t passes)
{
    unsigned char* p = image.GetPixels();
    const int32_t w = image.GetWidth(), h = image.GetHeight();
    std::vector<uint16_t> rows(size_t(w) * size_t(h));
    TWEMThreadCruncher& pool = GetThreadCruncher();
    for (int32_t pass = 0; pass < passes; ++pass) {
        pool.ParallelFor(h, [&](int32_t first, int32_t end) {
            for (int32_t y = first; y < end; ++y) {
                const unsigned char* a = p + size_t(y) * size_t(w) * 4 + 3;
                uint16_t* out = rows.data() + size_t(y) * size_t(w);
                for (int32_t x = 0; x < w; ++x) {
                    unsigned sum = a[size_t(x) * 4];
                    if (x > 0) sum += a[size_t(x - 1) * 4];
                    if (x + 1 < w) sum += a[size_t(x + 1) * 4];
                    out[x] = uint16_t(sum);
                }
            }
        });
        pool.ParallelFor(h, [&](int32_t first, int32_t end) {
            for (int32_t y = first; y < end; ++y) {
                const uint16_t* mid = rows.data() + size_t(y) * size_t(w);
                const uint16_t* below = y > 0 ? mid - w : nullptr;
                const uint16_t* above = y + 1 < h ? mid + w : nullptr;
                unsigned char* a = p + size_t(y) * size_t(w) * 4 + 3;
                for (int32_t x = 0; x < w; ++x) {
                    unsigned sum = mid[x];
                    if (below) sum += below[x];
                    if (above) sum += above[x];
                    a[size_t(x) * 4] = static_cast<unsigned char>(sum / 9);
                }
            }
        });
    }
}

// ==== runs ====

// The last result of each way per case, compared once both exist: [landed or separable][case].
std::vector<unsigned char> Results[2][4];

void CheckSame(int slot)
{
    const std::vector<unsigned char>& a = Results[0][slot];
    const std::vector<unsigned char>& b = Results[1][slot];
    if (a.empty() || b.empty()) return;
    if (a != b) {
        std::fprintf(stderr, "BlurAlpha and the separable blur differ in case %d\n", slot);
        std::abort();
    }
}

// range(0): Feather in tenths; range(1): 1 when the bleed passes run too.
void RunFeather(benchmark::State& state, bool separable)
{
    TestEngine engine(false);
    const float feather = float(state.range(0)) / 10.0f;
    const bool bleed = state.range(1) != 0;
    const int32_t passes = KVX_TextureGrabberBrush::FeatherPasses(kPickSide, kPickSide, feather);
    const int slot = (feather > 0.5f ? 1 : 0) + (bleed ? 2 : 0);
    TWEMImageMap image;
    for (auto _ : state) {
        state.PauseTiming();
        image.SetPixels(const_cast<unsigned char*>(Pick().data()), kPickSide, kPickSide, 4, false);
        state.ResumeTiming();
        if (bleed) image.BleedColours(passes);
        if (separable) SeparableBlurAlpha(image, passes);
        else image.BlurAlpha(passes);
        benchmark::DoNotOptimize(image.GetPixels());
    }
    const unsigned char* p = image.GetPixels();
    Results[separable ? 1 : 0][slot].assign(p, p + kPickPixels * 4);
    CheckSame(slot);
    state.counters["passes"] = double(passes);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPickPixels) * int64_t(passes));
}

void BM_FeatherLanded(benchmark::State& state)
{
    RunFeather(state, false);
}
void BM_FeatherSeparable(benchmark::State& state)
{
    RunFeather(state, true);
}

// {Feather x 10, with the bleed passes}
void FeatherCases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"feather10", "bleed"})->Args({1, 1})->Args({10, 1})->Args({1, 0})->Args({10, 0});
    b->Unit(benchmark::kSecond)->UseRealTime();
}

} // namespace texture_feather_bench

BENCHMARK(texture_feather_bench::BM_FeatherLanded)->Apply(texture_feather_bench::FeatherCases);
BENCHMARK(texture_feather_bench::BM_FeatherSeparable)->Apply(texture_feather_bench::FeatherCases);
