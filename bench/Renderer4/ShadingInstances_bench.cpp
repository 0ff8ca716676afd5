// The software renderers' shading instances on a 1024 x 768 picture with float depth: pixels
// per second on two triangles covering the picture, triangles per second on mesh-like
// screen triangles of about 50 and 16 pixels and of about one pixel, with the unlit copy,
// the light factors and the mask on and off, and the speed-up of 1 to 8 threads drawing
// one picture through the row locks. Baselines in the same run: the plain-colour instance
// on the same triangles, drawn beside each instance pass for pass (the goals are ratios to
// its rate, "vs_plain"), and memcpy of the bytes an instance writes. Every configuration
// is first checked against the one-loop reference of ShadingReference.h: the checksum of
// all outputs must match.
//
// Map of this file:
//   1. Layouts and inputs   triangles of the picture, images, records
//   2. Checks               the reference checksum, once per configuration
//   3. Timing               rates, and ratios to the plain baseline
//   4. Benchmarks
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "bench/Renderer4/ShadingReference.h"
#include "foundation/BlendTables.h"
#include "materials/TWEMImageMap.h"
#include "platform/Thread.h"

namespace shading_bench {
namespace {

using namespace shading_reference;

constexpr int32_t kWidth = 1024, kHeight = 768;
// Large triangles of about 1000 pixels in 48 bands of 16 rows; a band is what one worker
// claims at a time, as the render's workers claim octree nodes that lie apart on screen.
constexpr float kLargeCellX = 128.0f, kLargeCellY = 16.0f;
constexpr size_t kBandTriangles = 2 * size_t(float(kWidth) / kLargeCellX);

// ==== 1. Layouts and inputs ====
struct Vertex {
    float x, y, z, factor;
};
struct Triangle {
    Vertex v[3];
};

enum class Layout { Cover, Mesh50, Mesh16, Tiny, Large };

// A jittered grid of cells over the picture, two triangles a cell: about cell^2 / 2 pixels
// a triangle. Depth and light vary over the picture as on a lit surface.
std::vector<Triangle> Grid(float cellX, float cellY, float jitter)
{
    const int cols = int(float(kWidth) / cellX), rows = int(float(kHeight) / cellY);
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> offset(-jitter, jitter);
    std::vector<Vertex> v(size_t(cols + 1) * (rows + 1));
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= cols; ++i) {
            const bool edge = i == 0 || j == 0 || i == cols || j == rows;
            const float x = i == cols ? float(kWidth) : float(i) * cellX + (edge ? 0.0f : offset(rng) * cellX);
            const float y = j == rows ? float(kHeight) : float(j) * cellY + (edge ? 0.0f : offset(rng) * cellY);
            v[size_t(j) * (cols + 1) + i] = {x, y, 0.3f + 0.4f * x / float(kWidth), 0.35f + 0.6f * y / float(kHeight)};
        }
    std::vector<Triangle> tris;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            const size_t a = size_t(j) * (cols + 1) + i, b = a + 1, c = a + cols + 1, d = c + 1;
            tris.push_back({{v[a], v[b], v[c]}});
            tris.push_back({{v[b], v[d], v[c]}});
        }
    return tris;
}

const std::vector<Triangle>& Triangles(Layout layout)
{
    static const std::vector<Triangle> cover = [] {
        const float W = float(kWidth), H = float(kHeight);
        const Vertex a{0, 0, 0.3f, 0.35f}, b{W, 0, 0.7f, 0.35f}, c{0, H, 0.3f, 0.95f}, d{W, H, 0.7f, 0.95f};
        return std::vector<Triangle>{{{a, b, c}}, {{b, d, c}}};
    }();
    static const std::vector<Triangle> mesh50 = Grid(10.0f, 10.0f, 0.3f);
    static const std::vector<Triangle> mesh16 = Grid(5.66f, 5.66f, 0.3f);
    static const std::vector<Triangle> tiny = Grid(1.5f, 1.5f, 0.0f);
    static const std::vector<Triangle> large = Grid(kLargeCellX, kLargeCellY, 0.2f);
    switch (layout) {
    case Layout::Cover: return cover;
    case Layout::Mesh50: return mesh50;
    case Layout::Mesh16: return mesh16;
    case Layout::Tiny: return tiny;
    default: return large;
    }
}

// The images the drivers hand over: a 512 x 512 RGB map with its layer mask, a 64 x 64
// placeholder, a 128 x 128 brush tile with its grey twin.
struct Images {
    std::vector<uint8_t> map, mask, placeholder, tile, grey;
    Images()
    {
        auto fill = [](std::vector<uint8_t>& image, size_t bytes, uint32_t seed) {
            image.resize(bytes);
            for (size_t i = 0; i < bytes; ++i) image[i] = uint8_t((i * 37 + seed) ^ (i >> 9));
        };
        fill(map, 512 * 512 * 3, 1);
        fill(mask, 512 * 512, 2);
        fill(placeholder, 64 * 64 * 3, 3);
        fill(tile, 128 * 128 * 3, 4);
        fill(grey, 128 * 128, 5);
    }
};

const Images& TheImages()
{
    static const Images images;
    return images;
}

struct Config {
    const ShadingInstanceRow* instance = nullptr; // null: the plain-colour baseline
    Layout layout = Layout::Cover;
    bool unlit = false, factors = false, mask = false;
};

KVX_RasterSetup Record(ShadingPicture& p, const Config& c, const Triangle& t)
{
    const Images& im = TheImages();
    KVX_RasterSetup s = p.Setup(
        {{t.v[0].x, t.v[0].y, t.v[0].z}, {t.v[1].x, t.v[1].y, t.v[1].z}, {t.v[2].x, t.v[2].y, t.v[2].z}}, c.unlit);
    const ShadingKind kind = c.instance ? c.instance->kind : ShadingKind::Bilinear;
    const bool tile = kind == ShadingKind::BrushTile || kind == ShadingKind::BrushTileOverBackground;
    const float su = kind == ShadingKind::Placeholder ? 64.0f : (tile ? 64.0f : float(kWidth));
    const float sv = kind == ShadingKind::Placeholder ? 64.0f : (tile ? 64.0f : float(kHeight));
    for (int k = 0; k < 3; ++k) {
        s.SourceCorners[k] = {t.v[k].x / su, t.v[k].y / sv, 0.0f};
        s.CornerFactors[k] = c.factors ? t.v[k].factor : 1.0f;
        if (!c.instance) s.CornerColors[k] = {0.74509805f, 0.74509805f, 0.9529412f, 1.0f};
    }
    if (!c.instance) return s;
    if (kind == ShadingKind::Placeholder) {
        s.SourceImage = im.placeholder.data();
        s.SourceWidth = s.SourceHeight = 64;
    } else if (tile) {
        s.SourceImage = im.tile.data();
        s.SourceWidth = s.SourceHeight = 128;
        if (c.mask) {
            s.MaskImage = im.grey.data();
            s.MaskWidth = s.MaskHeight = 128;
        }
    } else {
        s.SourceImage = im.map.data();
        s.SourceWidth = s.SourceHeight = 512;
        if (c.mask) {
            s.MaskImage = im.mask.data();
            s.MaskWidth = s.MaskHeight = 512;
        }
    }
    s.SourceBytesPerPixel = 3;
    return s;
}

void Draw(ShadingPicture& p, const Config& c, const std::vector<Triangle>& tris, size_t first, size_t last)
{
    for (size_t k = first; k < last; ++k) {
        const KVX_RasterSetup s = Record(p, c, tris[k]);
        if (c.instance) c.instance->rasterize(s);
        else KVX_Renderer4::RasterizePlainColor(s);
    }
}

// ==== 2. Checks ====
struct Prepared {
    std::unique_ptr<ShadingPicture> picture;
    int64_t drawn = 0; // pixels drawn in one pass
    bool matches = true;
};

// The picture of a configuration, checked once against the reference and kept.
Prepared& Prepare(const Config& c)
{
    static std::map<std::string, Prepared> prepared;
    const std::string key = std::string(c.instance ? c.instance->name : "plain") + "/" + std::to_string(int(c.layout)) +
                            std::to_string(c.unlit) + std::to_string(c.factors) + std::to_string(c.mask);
    Prepared& p = prepared[key];
    if (p.picture) return p;
    BuildBlendTables();
    BuildGammaTable();
    const std::vector<Triangle>& tris = Triangles(c.layout);
    p.picture = std::make_unique<ShadingPicture>(kWidth, kHeight);
    if (c.instance) {
        ShadingBackground background;
        GetBackgroundColorBytes(background.First, background.Second);
        ShadingPicture want(kWidth, kHeight);
        for (const Triangle& t : tris) p.drawn += ReferenceShade(Record(want, c, t), c.instance->kind, background);
        Draw(*p.picture, c, tris, 0, tris.size());
        p.matches = p.picture->Checksum() == want.Checksum();
    } else {
        // The plain instance is checked by TriangleRasterizer_bench; count its pixels alike.
        ShadingPicture count(kWidth, kHeight);
        for (const Triangle& t : tris) p.drawn += ReferenceShade(Record(count, c, t), ShadingKind::Bilinear);
        Draw(*p.picture, c, tris, 0, tris.size());
    }
    return p;
}

// ==== 3. Timing ====
using Clock = std::chrono::steady_clock;

// The checked picture of the configuration; null, the benchmark skipped, when it does not
// match the reference.
Prepared* Checked(benchmark::State& state, const Config& c)
{
    state.SetLabel(c.instance ? c.instance->name : "plain baseline");
    Prepared& p = Prepare(c);
    if (p.matches) return &p;
    state.SkipWithError("checksum differs from the one-loop reference");
    return nullptr;
}

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each iteration draws the configuration's triangles once and, for an instance, the plain
// baseline's once beside it, so that both see the same machine. Rates come from the fastest
// pass of each: the machine is shared, and a pass another process interrupted says nothing
// about the code. Google Benchmark's time column covers both passes.
void RunOne(benchmark::State& state, const Config& c)
{
    Prepared* p = Checked(state, c);
    if (!p) return;
    Config plain = c;
    plain.instance = nullptr;
    plain.mask = false;
    Prepared* base = c.instance ? Checked(state, plain) : nullptr;
    state.SetLabel(c.instance ? c.instance->name : "plain baseline");
    if (c.instance && !base) return;
    const std::vector<Triangle>& tris = Triangles(c.layout);
    // Equal depths draw again, so every pass draws the same pixels.
    double fastest = 1e30, fastestPlain = 1e30;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        Draw(*p->picture, c, tris, 0, tris.size());
        benchmark::ClobberMemory();
        fastest = std::min(fastest, Seconds(start));
        if (!base) continue;
        start = Clock::now();
        Draw(*base->picture, plain, tris, 0, tris.size());
        benchmark::ClobberMemory();
        fastestPlain = std::min(fastestPlain, Seconds(start));
    }
    const double triangles = double(tris.size());
    state.counters["pixels/s"] = double(p->drawn) / fastest;
    state.counters["triangles/s"] = triangles / fastest;
    state.counters["ns_per_triangle"] = fastest * 1e9 / triangles;
    if (!base) return;
    // The same triangles, so the pixel-rate ratio is the ratio of pass times and the cost
    // per triangle its inverse.
    state.counters["vs_plain"] = fastestPlain / fastest * double(p->drawn) / double(base->drawn);
    state.counters["tri_cost_vs_plain"] = fastest / fastestPlain;
}

// Runs pass() once per iteration; the seconds of the fastest.
template <class Pass>
double FastestPass(benchmark::State& state, Pass pass)
{
    double fastest = 1e30;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        pass();
        benchmark::ClobberMemory();
        fastest = std::min(fastest, Seconds(start));
    }
    return fastest;
}

// ==== 4. Benchmarks ====
const ShadingInstanceRow* InstanceAt(int64_t index)
{
    return index < 0 ? nullptr : &kShadingInstances[index];
}

bool HasMask(const ShadingInstanceRow* instance)
{
    return instance && instance->kind != ShadingKind::Placeholder && instance->kind != ShadingKind::Grid;
}

// Arguments: instance (-1 plain), layout, unlit, factors, mask.
void BM_Shading(benchmark::State& state)
{
    Config c;
    c.instance = InstanceAt(state.range(0));
    c.layout = Layout(state.range(1));
    c.unlit = state.range(2) != 0;
    c.factors = state.range(3) != 0;
    c.mask = state.range(4) != 0;
    RunOne(state, c);
}

void ShadingArguments(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"instance", "layout", "unlit", "factors", "mask"});
    const int64_t count = int64_t(std::size(kShadingInstances));
    for (int64_t instance = -1; instance < count; ++instance) {
        for (int64_t layout : {int64_t(Layout::Cover), int64_t(Layout::Mesh50), int64_t(Layout::Mesh16)})
            for (int64_t unlit : {0, 1})
                for (int64_t factors : {0, 1})
                    for (int64_t mask : {0, 1}) {
                        if (mask && !HasMask(InstanceAt(instance))) continue;
                        b->Args({instance, layout, unlit, factors, mask});
                    }
        // Per-triangle overhead: triangles of about one pixel.
        b->Args({instance, int64_t(Layout::Tiny), 1, 1, HasMask(InstanceAt(instance)) ? 1 : 0});
    }
}
BENCHMARK(BM_Shading)->Apply(ShadingArguments)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Threads drawing one picture of large triangles through the row locks, each claiming the
// next band; the speed-up is against the one-thread run of the same instance.
void BM_ShadingThreads(benchmark::State& state)
{
    Config c;
    c.instance = InstanceAt(state.range(0));
    c.layout = Layout::Large;
    c.unlit = c.factors = true;
    c.mask = HasMask(c.instance);
    const int threads = int(state.range(1));
    Prepared* p = Checked(state, c);
    if (!p) return;
    const std::vector<Triangle>& tris = Triangles(c.layout);
    const double perFrame = FastestPass(state, [&] {
        std::atomic<size_t> next{0};
        std::vector<platform::Thread> workers(static_cast<size_t>(threads));
        for (platform::Thread& w : workers)
            w.Start([&] {
                for (size_t k; (k = next.fetch_add(kBandTriangles)) < tris.size();)
                    Draw(*p->picture, c, tris, k, std::min(k + kBandTriangles, tris.size()));
            });
        for (platform::Thread& w : workers) w.Join();
    });
    static std::map<int64_t, double> oneThread;
    if (threads == 1) oneThread[state.range(0)] = perFrame;
    state.counters["pixels/s"] = double(p->drawn) / perFrame;
    if (oneThread.count(state.range(0))) state.counters["speedup"] = oneThread[state.range(0)] / perFrame;
}
BENCHMARK(BM_ShadingThreads)
    ->ArgNames({"instance", "threads"})
    ->ArgsProduct({{-1, 0, 1, 2, 3, 4, 5}, {1, 2, 4, 8}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.2);

// Baseline: copying the bytes an instance writes per pixel, picture and depth (8) and with
// the unlit copy also the unlit colour and the light factor (12).
void BM_ShadingMemcpy(benchmark::State& state)
{
    const size_t bytes = size_t(kWidth) * kHeight * size_t(state.range(0));
    std::vector<uint8_t> from(bytes, 1), to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
    state.counters["pixels/s"] =
        benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShadingMemcpy)->ArgNames({"bytesPerPixel"})->Arg(8)->Arg(12)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace shading_bench
