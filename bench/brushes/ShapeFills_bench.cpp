// The shape brushes' fills of a 1920 x 1080 stroke mask on one core, each against a
// baseline measured in the same run, reported as texels per second:
// - the polygon mask (BuildPolygonMask) of a polygon about half the view across, of 100
//   corners and of a 2000-point freehand path, with and without "Use Brush Shape", against
//   a plain row-wise even-odd fill with the same rule and ties; the per-texel rule
//   (IsInsidePolygon at every texel) runs once for its checksum. Goal: within 2x of the
//   row-wise fill, all three checksums equal;
// - the flood fill (FloodFillRegion) of a region covering the whole view, against a plain
//   fill that marks each pixel as it pushes it, the fill that marks at the pop (every
//   pixel up to four times on the stack) and a memset of the mask. Goal: within 1.2x of
//   the plain fill, the same pixels.
//
// Map of this file:
//   the polygon    paths, the row-wise baseline, the per-texel rule, the runs
//   the flood fill  the picture, the two baselines, the runs
#include <benchmark/benchmark.h>

#include "brushes/shapes/KVX_FloodFillBrush.h"
#include "brushes/shapes/ShapeMasks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace shape_fills_bench {

constexpr int32_t kW = 1920, kH = 1080;
constexpr size_t kTexels = size_t(kW) * kH;

uint64_t Checksum(const std::vector<uint8_t>& mask)
{
    uint64_t sum = 1469598103934665603ull;
    for (uint8_t b : mask) sum = (sum ^ b) * 1099511628211ull;
    return sum;
}

// ==== the polygon ====

// A closed path about half the view across: corners evenly round an ellipse, or a freehand
// path that wanders about it and crosses itself now and then.
std::vector<float> PolygonPath(int32_t points)
{
    std::vector<float> path;
    std::mt19937 random{uint32_t(points)};
    std::uniform_real_distribution<float> wobble(-0.06f, 0.06f);
    for (int32_t k = 0; k < points; ++k) {
        const float a = float(k) / float(points) * 6.2831853f;
        const float r = points > 500 ? 0.5f + 0.1f * std::sin(a * 9.0f) + wobble(random) : 0.5f;
        path.push_back(r * std::cos(a));
        path.push_back(r * std::sin(a) * 0.9f);
    }
    return path;
}

std::vector<uint8_t>& Tip()
{
    static std::vector<uint8_t> tip = [] {
        std::vector<uint8_t> t(64 * 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const float d = std::hypot(float(x) - 31.5f, float(y) - 31.5f) / 32.0f;
                t[size_t(y) * 64 + size_t(x)] = uint8_t(d < 1.0f ? 255.0f * (1.0f - d) : 0.0f);
            }
        return t;
    }();
    return tip;
}

// The corners' whole texel positions and the texel box, as the builder takes them.
struct PolygonTexels {
    std::vector<float> Q;
    int32_t Left, Right, Top, Bottom;
    explicit PolygonTexels(const std::vector<float>& path)
    {
        float minX = 1, minY = 1, maxX = -1, maxY = -1;
        for (size_t k = 0; k < path.size(); k += 2) {
            Q.push_back(std::trunc((path[k] + 1.0f) * 0.5f * float(kW)));
            Q.push_back(std::trunc((path[k + 1] + 1.0f) * 0.5f * float(kH)));
            minX = std::min(minX, path[k]), maxX = std::max(maxX, path[k]);
            minY = std::min(minY, path[k + 1]), maxY = std::max(maxY, path[k + 1]);
        }
        const auto at = [](float v, int32_t size) {
            return std::clamp(int32_t((v + 1.0f) * 0.5f * float(size)), 0, size - 1);
        };
        Left = at(minX, kW), Right = at(maxX, kW), Top = at(minY, kH), Bottom = at(maxY, kH);
    }
    uint8_t Value(bool useTip, int32_t i, int32_t j) const
    {
        if (!useTip) return 255;
        return SampleGreyBilinear(Tip().data(), 64, 64, float(i - Left) * (1.0f / float(Right - Left)) * 64.0f,
                                  float(j - Top) * (1.0f / float(Bottom - Top)) * 64.0f);
    }
};

// The plain row-wise fill: every edge of every row, crossings sorted, spans filled.
void RowWiseFill(const PolygonTexels& p, bool useTip, std::vector<uint8_t>& mask)
{
    std::memset(mask.data(), 0, mask.size());
    const int32_t n = int32_t(p.Q.size() / 2);
    const int32_t lo = useTip ? 0 : p.Left, hi = useTip ? kW : p.Right;
    const int32_t rowLo = useTip ? 0 : p.Top, rowHi = useTip ? kH : p.Bottom;
    std::vector<int32_t> reach;
    for (int32_t j = rowLo; j < rowHi; ++j) {
        const float y = float(j);
        reach.clear();
        for (int32_t k = 1; k <= n; ++k) {
            const float* a = &p.Q[2 * size_t(k - 1)];
            const float* b = &p.Q[2 * size_t(k % n)];
            if (!(y > std::min(a[1], b[1]) && y <= std::max(a[1], b[1]))) continue;
            float limit = std::max(a[0], b[0]);
            if (a[0] != b[0]) limit = std::min(limit, std::floor((y - a[1]) * (b[0] - a[0]) / (b[1] - a[1]) + a[0]));
            reach.push_back(std::clamp(int32_t(limit), lo - 1, hi - 1));
        }
        std::sort(reach.begin(), reach.end());
        uint8_t* row = mask.data() + size_t(j) * kW;
        int32_t from = lo;
        for (size_t m = 0; m < reach.size(); ++m) {
            const int32_t to = reach[m] + 1;
            if ((reach.size() - m) & 1)
                for (int32_t i = from; i < to; ++i) row[i] = p.Value(useTip, i, j);
            from = std::max(from, to);
        }
    }
}

// The rule as written: IsInsidePolygon at every texel the builder visits.
void PerTexelFill(const PolygonTexels& p, bool useTip, std::vector<uint8_t>& mask)
{
    std::memset(mask.data(), 0, mask.size());
    const int32_t n = int32_t(p.Q.size() / 2);
    for (int32_t j = useTip ? 0 : p.Top; j < (useTip ? kH : p.Bottom); ++j)
        for (int32_t i = useTip ? 0 : p.Left; i < (useTip ? kW : p.Right); ++i)
            if (IsInsidePolygon(p.Q.data(), n, i, j)) mask[size_t(j) * kW + i] = p.Value(useTip, i, j);
}

// The checksums of every run, by path and setting, compared once all are in.
std::map<std::pair<int64_t, int64_t>, std::vector<uint64_t>>& PolygonSums()
{
    static std::map<std::pair<int64_t, int64_t>, std::vector<uint64_t>> sums;
    return sums;
}

enum class PolygonRun { Builder, RowWise, PerTexel };

void RunPolygon(benchmark::State& state, PolygonRun run)
{
    const int32_t points = int32_t(state.range(0));
    const bool useTip = state.range(1) != 0;
    const std::vector<float> path = PolygonPath(points);
    const PolygonTexels texels(path);
    std::vector<uint8_t> mask(kTexels);
    KVX_ShapeMask target;
    target.Pixels = mask.data();
    target.Width = kW;
    target.Height = kH;
    target.UseBrushShape = useTip;
    target.Tip = Tip().data();
    target.TipWidth = target.TipHeight = 64;
    for (auto _ : state) {
        if (run == PolygonRun::Builder) BuildPolygonMask(target, path.data(), points);
        else if (run == PolygonRun::RowWise) RowWiseFill(texels, useTip, mask);
        else PerTexelFill(texels, useTip, mask);
        benchmark::DoNotOptimize(mask.data());
    }
    const uint64_t sum = Checksum(mask);
    std::vector<uint64_t>& sums = PolygonSums()[{state.range(0), state.range(1)}];
    sums.push_back(sum);
    if (std::adjacent_find(sums.begin(), sums.end(), std::not_equal_to<>()) != sums.end()) {
        std::fprintf(stderr, "the polygon fills differ for %d points, tip %d\n", points, int(useTip));
        std::abort();
    }
    state.counters["set"] = double(std::count_if(mask.begin(), mask.end(), [](uint8_t b) { return b != 0; }));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kTexels));
}

void BM_PolygonMaskRowWiseBaseline(benchmark::State& state)
{
    RunPolygon(state, PolygonRun::RowWise);
}
void BM_BuildPolygonMask(benchmark::State& state)
{
    RunPolygon(state, PolygonRun::Builder);
}
void BM_PolygonMaskPerTexelRule(benchmark::State& state)
{
    RunPolygon(state, PolygonRun::PerTexel);
}

// ==== the flood fill ====

// One colour over the whole view, a surface everywhere: the region is every pixel.
struct FillPicture {
    std::vector<uint8_t> RGBA = std::vector<uint8_t>(kTexels * 4, 120);
    std::vector<float> Depth = std::vector<float>(kTexels, 1.0f);
};

FillPicture& Picture()
{
    static FillPicture picture;
    return picture;
}

inline bool FillMatches(const uint8_t* seed, const uint8_t* p, int32_t t)
{
    return std::abs(int(p[0]) - int(seed[0])) <= t && std::abs(int(p[1]) - int(seed[1])) <= t &&
           std::abs(int(p[2]) - int(seed[2])) <= t;
}

// Marks each pixel as it pushes it.
int64_t MarkOnPush(uint8_t* mask, const FillPicture& in, int32_t sx, int32_t sy, int32_t t)
{
    std::vector<int32_t> stack(kTexels);
    const uint8_t* seed = in.RGBA.data() + (size_t(sy) * kW + sx) * 4;
    size_t count = 0;
    int64_t marked = 1;
    mask[size_t(sy) * kW + sx] = 255;
    stack[count++] = sy * kW + sx;
    while (count) {
        const int32_t i = stack[--count];
        const int32_t y = i / kW, x = i % kW;
        const int32_t next[4] = {x + 1 < kW ? i + 1 : -1, x > 0 ? i - 1 : -1, y + 1 < kH ? i + kW : -1,
                                 y > 0 ? i - kW : -1};
        for (const int32_t n : next)
            if (n >= 0 && !mask[n] && in.Depth[size_t(n)] > 0.0f && FillMatches(seed, &in.RGBA[size_t(n) * 4], t)) {
                mask[n] = 255;
                ++marked;
                stack[count++] = n;
            }
    }
    return marked;
}

// Marks each pixel as it pops it: a pixel can be pushed by each of its four neighbours.
int64_t MarkOnPop(uint8_t* mask, const FillPicture& in, int32_t sx, int32_t sy, int32_t t, size_t& peak)
{
    const size_t capacity = kTexels - 1;
    std::vector<int32_t> stack(kTexels);
    const uint8_t* seed = in.RGBA.data() + (size_t(sy) * kW + sx) * 4;
    size_t count = 0;
    peak = 0;
    stack[count++] = sx * kH + sy;
    while (count) {
        const int32_t index = stack[--count];
        const int32_t x = index / kH, y = index % kH;
        mask[size_t(y) * kW + x] = 255;
        const int32_t next[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
        for (const auto& n : next) {
            if (n[0] < 0 || n[0] >= kW || n[1] < 0 || n[1] >= kH) continue;
            const size_t i = size_t(n[1]) * kW + size_t(n[0]);
            if (mask[i] || !(in.Depth[i] > 0.0f) || !FillMatches(seed, &in.RGBA[i * 4], t) || count >= capacity)
                continue;
            stack[count++] = n[0] * kH + n[1];
            peak = std::max(peak, count);
        }
    }
    return int64_t(std::count(mask, mask + kTexels, uint8_t(255)));
}

enum class FillRun { Ours, OnPush, OnPop, Memset };

void RunFill(benchmark::State& state, FillRun run)
{
    const FillPicture& picture = Picture();
    std::vector<uint8_t> mask(kTexels);
    int64_t marked = 0;
    size_t peak = 0;
    for (auto _ : state) {
        std::memset(mask.data(), 0, mask.size());
        switch (run) {
        case FillRun::Ours: {
            KVX_FloodFillInput in;
            in.Mask = mask.data();
            in.Width = kW, in.Height = kH;
            in.Picture = picture.RGBA.data();
            in.PictureBytes = 4;
            in.Depth = picture.Depth.data();
            in.SeedX = kW / 2, in.SeedY = kH / 2;
            in.Tolerance = 12;
            FloodFillRegion(in, &marked);
            break;
        }
        case FillRun::OnPush: marked = MarkOnPush(mask.data(), picture, kW / 2, kH / 2, 12); break;
        case FillRun::OnPop: marked = MarkOnPop(mask.data(), picture, kW / 2, kH / 2, 12, peak); break;
        case FillRun::Memset: marked = 0; break;
        }
        benchmark::DoNotOptimize(mask.data());
    }
    if (run != FillRun::Memset && marked != int64_t(kTexels)) {
        std::fprintf(stderr, "a fill marked %lld of %zu pixels\n", static_cast<long long>(marked), kTexels);
        std::abort();
    }
    state.counters["marked"] = double(marked);
    if (run == FillRun::OnPop) state.counters["stack_peak"] = double(peak);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kTexels));
}

void BM_OverlayMemset(benchmark::State& state)
{
    RunFill(state, FillRun::Memset);
}
void BM_FloodFillMarkOnPushBaseline(benchmark::State& state)
{
    RunFill(state, FillRun::OnPush);
}
void BM_FloodFillMarkOnPop(benchmark::State& state)
{
    RunFill(state, FillRun::OnPop);
}
void BM_FloodFillRegion(benchmark::State& state)
{
    RunFill(state, FillRun::Ours);
}

} // namespace shape_fills_bench

// Points, then "Use Brush Shape".
#define SHAPE_FILLS_POLYGON_ARGS                                                                                       \
    ->ArgNames({"points", "tip"})->ArgsProduct({{100, 2000}, {0, 1}})->Unit(benchmark::kMillisecond)
BENCHMARK(shape_fills_bench::BM_PolygonMaskRowWiseBaseline) SHAPE_FILLS_POLYGON_ARGS;
BENCHMARK(shape_fills_bench::BM_BuildPolygonMask) SHAPE_FILLS_POLYGON_ARGS;
BENCHMARK(shape_fills_bench::BM_PolygonMaskPerTexelRule) SHAPE_FILLS_POLYGON_ARGS->Iterations(1);
BENCHMARK(shape_fills_bench::BM_OverlayMemset)->Unit(benchmark::kMillisecond);
BENCHMARK(shape_fills_bench::BM_FloodFillMarkOnPushBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(shape_fills_bench::BM_FloodFillMarkOnPop)->Unit(benchmark::kMillisecond);
BENCHMARK(shape_fills_bench::BM_FloodFillRegion)->Unit(benchmark::kMillisecond);
