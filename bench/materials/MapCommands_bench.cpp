// The colour walks of the map commands (invert, normalize, greyscale) on a 4096 x 4096 RGB
// map (48 MiB), against memcpy of the same bytes in the same run. Before timing, each walk's
// result is checked against a plain one-loop version by checksum; a mismatch fails the
// figure.
//
// Map of this file:
//   one-loop references
//   the walks under test
#include "foundation/TWEMThreadCruncher.h"
#include "materials/MapColourKernels.h"
#include "materials/TWEMImageMap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t MapCmdSide = 4096;
constexpr size_t MapCmdTexels = size_t(MapCmdSide) * MapCmdSide;
constexpr size_t MapCmdBytes = MapCmdTexels * 3;

using MapCmdBytesVector = std::vector<unsigned char>;

// Bytes within 40..199 so that normalize has work to do; a mask hiding what a painted layer
// leaves out: a band of 512 texels in every row and every eighth row whole.
const MapCmdBytesVector& MapCmdSource()
{
    static const MapCmdBytesVector bytes = [] {
        MapCmdBytesVector b(MapCmdBytes);
        for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(40 + (i * 2654435761u >> 24) % 160);
        return b;
    }();
    return bytes;
}

const MapCmdBytesVector& MapCmdMask()
{
    static const MapCmdBytesVector mask = [] {
        MapCmdBytesVector m(MapCmdTexels, 255);
        for (size_t y = 0; y < size_t(MapCmdSide); ++y)
            for (size_t x = 0; x < size_t(MapCmdSide); ++x)
                if (y % 8 == 0 || (x >= 1024 && x < 1536)) m[y * MapCmdSide + x] = 0;
        return m;
    }();
    return mask;
}

uint64_t MapCmdChecksum(const unsigned char* p, size_t n)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// ==== one-loop references ====

void ReferenceInvert(unsigned char* p)
{
    for (size_t i = 0; i < MapCmdBytes; ++i) p[i] = static_cast<unsigned char>(255 - p[i]);
}

void ReferenceNormalize(unsigned char* p, const unsigned char* mask)
{
    int lo = 255, hi = 0;
    for (size_t t = 0; t < MapCmdTexels; ++t)
        if (!mask || mask[t])
            for (int c = 0; c < 3; ++c) lo = std::min<int>(lo, p[t * 3 + c]), hi = std::max<int>(hi, p[t * 3 + c]);
    if (lo >= hi) return;
    for (size_t t = 0; t < MapCmdTexels; ++t)
        if (!mask || mask[t])
            for (int c = 0; c < 3; ++c) p[t * 3 + c] = static_cast<unsigned char>((p[t * 3 + c] - lo) * 255 / (hi - lo));
}

void ReferenceGreyscale(unsigned char* p)
{
    for (size_t t = 0; t < MapCmdTexels; ++t) {
        const unsigned char g = static_cast<unsigned char>((p[t * 3] + p[t * 3 + 1] + p[t * 3 + 2]) / 3);
        p[t * 3] = p[t * 3 + 1] = p[t * 3 + 2] = g;
    }
}

// ==== the walks under test ====

enum class MapCmdWalk { Invert, Normalize, NormalizeMasked, Greyscale };

void RunWalk(MapCmdWalk walk, TWEMImageMap& image, TWEMImageMap& mask)
{
    switch (walk) {
    case MapCmdWalk::Invert: InvertImageColours(image); break;
    case MapCmdWalk::Normalize: StretchImageColours(image, nullptr, FindImageColourRange(image, nullptr)); break;
    case MapCmdWalk::NormalizeMasked: StretchImageColours(image, &mask, FindImageColourRange(image, &mask)); break;
    case MapCmdWalk::Greyscale: ConvertImageColoursToGreyscale(image); break;
    }
}

void RunReference(MapCmdWalk walk, unsigned char* p)
{
    switch (walk) {
    case MapCmdWalk::Invert: ReferenceInvert(p); break;
    case MapCmdWalk::Normalize: ReferenceNormalize(p, nullptr); break;
    case MapCmdWalk::NormalizeMasked: ReferenceNormalize(p, MapCmdMask().data()); break;
    case MapCmdWalk::Greyscale: ReferenceGreyscale(p); break;
    }
}

void BM_MapCommandMemcpy(benchmark::State& state)
{
    const MapCmdBytesVector& from = MapCmdSource();
    MapCmdBytesVector to(MapCmdBytes, 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), MapCmdBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(MapCmdBytes));
}
BENCHMARK(BM_MapCommandMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every iteration starts from the same bytes (restored outside the timed part). The second
// argument is the pool's worker count: 0 the machine's, 1 the calling thread alone.
void BM_MapCommandWalk(benchmark::State& state)
{
    const auto walk = static_cast<MapCmdWalk>(state.range(0));
    ResetThreadCruncher(int32_t(state.range(1)));
    TWEMImageMap image, mask;
    image.SetPixels(const_cast<unsigned char*>(MapCmdSource().data()), MapCmdSide, MapCmdSide, 3, false);
    mask.SetPixels(const_cast<unsigned char*>(MapCmdMask().data()), MapCmdSide, MapCmdSide, 1, false);

    MapCmdBytesVector expected = MapCmdSource();
    RunReference(walk, expected.data());
    RunWalk(walk, image, mask);
    if (MapCmdChecksum(image.GetPixels(), MapCmdBytes) != MapCmdChecksum(expected.data(), MapCmdBytes)) {
        state.SkipWithError("the result differs from the one-loop reference");
        ResetThreadCruncher(0);
        return;
    }

    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(image.GetPixels(), MapCmdSource().data(), MapCmdBytes);
        state.ResumeTiming();
        RunWalk(walk, image, mask);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(MapCmdBytes));
    ResetThreadCruncher(0);
}
BENCHMARK(BM_MapCommandWalk)
    ->ArgNames({"walk", "workers"})
    ->ArgsProduct({{int(MapCmdWalk::Invert), int(MapCmdWalk::Normalize), int(MapCmdWalk::NormalizeMasked),
                    int(MapCmdWalk::Greyscale)},
                   {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
