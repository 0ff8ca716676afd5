// Whole-image seam bleeding on one core: BleedTextureSeams on a 4096 x 4096 map whose
// overdraw map looks like a mesh's (UV islands covering about half, the dilated rim
// below 255 around them), at outer radius 2 and 16, against the plain window loop of
// tests/brushes/KernelReference.h (every texel of the (2e + 1)^2 window, first strictly
// nearest kept) measured in the same run; both runs must give the same bytes. Reported
// as texels per second.
// The goals read as ratios: never slower than the plain loop, and radius 16 within 8x of
// radius 2.
//
// Map of this file:
//   scene      the overdraw map, the colour and the alpha mask
//   runs       the two, and the registration
#include <benchmark/benchmark.h>

#include "brushes/BleedTextureSeams.h"
#include "materials/KVX_MapManager.h"
#include "tests/brushes/KernelReference.h"
#include "tests/support/TestEngine.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace bleed_seams_bench {

// ==== scene ====

constexpr int32_t kBleedSide = 4096;
constexpr size_t kBleedTexels = size_t(kBleedSide) * kBleedSide;

struct BleedScene {
    std::vector<uint8_t> Overdraw, RGB, Alpha;
    BleedScene() : Overdraw(kBleedTexels, 0), RGB(kBleedTexels * 3), Alpha(kBleedTexels)
    {
        // Islands: discs of random sizes until about half of the map is covered.
        std::mt19937 random(5);
        size_t covered = 0;
        while (covered < kBleedTexels / 2) {
            const int cx = int(random() % kBleedSide), cy = int(random() % kBleedSide);
            const int r = 8 + int(random() % 120);
            for (int y = std::max(0, cy - r); y <= std::min(kBleedSide - 1, cy + r); ++y)
                for (int x = std::max(0, cx - r); x <= std::min(kBleedSide - 1, cx + r); ++x) {
                    uint8_t& o = Overdraw[size_t(y) * kBleedSide + size_t(x)];
                    if (o != 255 && (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) {
                        o = 255;
                        ++covered;
                    }
                }
        }
        // What the map manager leaves around the islands.
        DilateOverdrawMap(Overdraw.data(), kBleedSide, kBleedSide);
        for (size_t i = 0; i < RGB.size(); ++i) RGB[i] = uint8_t(i * 7 + i / 4096);
        for (size_t i = 0; i < Alpha.size(); ++i) Alpha[i] = uint8_t(i * 13 + i / 4096);
    }
};

BleedScene& Scene()
{
    static BleedScene scene;
    return scene;
}

// ==== runs ====

// The results of both runs per radius, compared once both exist.
struct BleedResult {
    std::vector<uint8_t> RGB, Alpha;
};
BleedResult Results[2][2]; // [plain or ours][radius 2 or 16]

void CheckSame(int radiusSlot)
{
    const BleedResult& a = Results[0][radiusSlot];
    const BleedResult& b = Results[1][radiusSlot];
    if (a.RGB.empty() || b.RGB.empty()) return;
    if (a.RGB != b.RGB || a.Alpha != b.Alpha) {
        std::fprintf(stderr, "BleedTextureSeams and the plain loop differ at radius slot %d\n", radiusSlot);
        std::abort();
    }
}

void RunBleed(benchmark::State& state, bool plain)
{
    TestEngine engine;
    BleedScene& scene = Scene();
    const float outer = float(state.range(0));
    const int slot = outer > 2.0f ? 1 : 0;
    std::vector<uint8_t> rgb, alpha;
    for (auto _ : state) {
        state.PauseTiming();
        rgb = scene.RGB;
        alpha = scene.Alpha;
        state.ResumeTiming();
        if (plain)
            kernel_reference::PlainSeamBleed(scene.Overdraw.data(), rgb.data(), alpha.data(), kBleedSide, kBleedSide,
                                             0.0f, outer);
        else
            BleedTextureSeams(scene.Overdraw.data(), rgb.data(), alpha.data(), kBleedSide, kBleedSide, 0.0f, outer,
                              false);
        benchmark::DoNotOptimize(rgb.data());
    }
    Results[plain ? 0 : 1][slot] = {rgb, alpha};
    CheckSame(slot);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBleedTexels));
}

void BM_PlainBleedLoop(benchmark::State& state)
{
    RunBleed(state, true);
}
void BM_BleedTextureSeams(benchmark::State& state)
{
    RunBleed(state, false);
}

} // namespace bleed_seams_bench

BENCHMARK(bleed_seams_bench::BM_PlainBleedLoop)->ArgName("outer")->Arg(2)->Arg(16)->Unit(benchmark::kSecond);
BENCHMARK(bleed_seams_bench::BM_BleedTextureSeams)->ArgName("outer")->Arg(2)->Arg(16)->Unit(benchmark::kSecond);
