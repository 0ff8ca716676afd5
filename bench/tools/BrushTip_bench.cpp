// The brush tip on one core: SampleShape for tips of 64², 512² and 2048² pixels, with and
// without a brush image, and the stroke mask's dilation on a 3840 x 2160 viewport for
// radii 1, 8 and 32. Baselines in the same run: a plain loop of the bilinear samples that
// SampleShape takes (the tip mask and the outline mask, and with a brush image the tip
// preview's), and memcpy of the stroke mask's bytes. Goals: SampleShape within 1.3 x its
// samples (a 512² tip about 2 ms, since drags resample per event); the dilation the same
// for every radius and under 3 x memcpy.
//
// Map of this file:
//   1. Scene
//   2. Baselines
//   3. Benchmarks
#include <benchmark/benchmark.h>

#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMThreadCruncher.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/HeldScene.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_Brush.h"
#include "tools/KVX_ToolManager.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// ==== 1. Scene ====

constexpr int32_t TipViewWidth = 1024, TipViewHeight = 768;
constexpr int32_t MaskWidth = 3840, MaskHeight = 2160;
constexpr int32_t TextureSide = 512;

// The registry with the default shape loaded, a brush current and a 512² brush image ready.
struct TipScene {
    KVX_Brush Brush;
    std::vector<unsigned char> Texture;

    TipScene()
    {
        TestEngine& engine = held_scene::SharedEngine<TestEngine>();
        ResetThreadCruncher(1);
        KVX_WorkerManager& m = *engine.Managers;
        m.ViewportManager->SetCurrentViewportIndex(0);
        m.ViewportManager->GetViewport(0)->SetViewportRect(0, 0, TipViewWidth, TipViewHeight);
        m.ToolManager->CurrentTool = &Brush;
        m.BrushShapeManager->LoadDefaultShape(true);
        Texture.resize(size_t(TextureSide) * TextureSide * 4);
        for (size_t i = 0; i < Texture.size(); ++i) Texture[i] = static_cast<unsigned char>(i * 7 + i / 4096);
    }
    ~TipScene()
    {
        if (KVX_WorkerManager* m = GetManagers()) m->ToolManager->CurrentTool = nullptr;
    }

    KVX_BrushShapeManager& Shapes() { return *GetManagers()->BrushShapeManager; }
    KVX_BrushTileManager& Tiles() { return *GetManagers()->BrushTileManager; }
    KVX_Viewport& Viewport() { return *GetManagers()->ViewportManager->GetViewport(0); }
    void UseImage(bool image)
    {
        if (image && !Tiles().HasBrushImage) Tiles().SetBrushTexture(Texture.data(), TextureSide, TextureSide, 4, nullptr);
        Tiles().HasBrushImage = image ? 1 : 0;
    }
};

TipScene& SharedTipScene()
{
    static TipScene scene;
    return scene;
}

// The tip side of a benchmark argument, as the Size that gives it on the viewport.
float TipSize(int64_t side)
{
    return static_cast<float>(side) / static_cast<float>(TipViewWidth);
}

// ==== 2. Baselines ====

// The samples SampleShape takes, and nothing else: both masks at every tip pixel with the
// tip sampler, and with a brush image the preview's colour and tip samples.
void SampleLikeTheTip(TipScene& scene, int32_t side, bool image, std::vector<unsigned char>& tip,
                      std::vector<unsigned char>& outline, std::vector<unsigned char>& preview)
{
    KVX_BrushShapeManager& shapes = scene.Shapes();
    const int32_t sw = shapes.ShapeImage.GetWidth(), sh = shapes.ShapeImage.GetHeight();
    const unsigned char* shape = shapes.ShapeImage.GetPixels();
    const unsigned char* outlineShape = shapes.OutlineImage.GetPixels();
    std::vector<ShapeSampleAxis> columns(static_cast<size_t>(side));
    for (int32_t j = 0; j < side; ++j) columns[j] = ShapeSampleAxis::At(float(j) * float(sw) / float(side), sw);
    for (int32_t i = 0; i < side; ++i) {
        const ShapeSampleAxis row = ShapeSampleAxis::At(float(i) * float(sh) / float(side), sh);
        if (!row.Inside) continue;
        const size_t first = size_t(i) * size_t(side);
        for (int32_t j = 0; j < side; ++j) {
            if (!columns[j].Inside) continue;
            tip[first + j] = columns[j].Sample(shape, sw, row);
            outline[first + j] = columns[j].Sample(outlineShape, sw, row);
        }
    }
    if (!image) return;
    const unsigned char* colours = scene.Texture.data();
    for (int32_t i = 0; i < TextureSide; ++i)
        for (int32_t j = 0; j < TextureSide; ++j) {
            const float u = float(j) / TextureSide, v = float(i) / TextureSide;
            unsigned char* texel = preview.data() + (size_t(i) * TextureSide + j) * 4;
            KVX_BrushShapeManager::SampleBilinear32(texel, colours, TextureSide, TextureSide, u, v);
            unsigned char inside = 0;
            KVX_BrushShapeManager::SampleBilinear8(&inside, tip.data(), side, side, u, v);
            texel[3] = inside ? 127 : 0;
        }
}

std::vector<uint8_t> StrokeLikeMask()
{
    std::vector<uint8_t> mask(size_t(MaskWidth) * MaskHeight, 0);
    // A few soft dabs, as a stroke leaves them.
    for (int d = 0; d < 40; ++d) {
        const int cx = 100 + d * 90, cy = 300 + (d * 37) % 1500;
        for (int y = cy - 60; y < cy + 60; ++y)
            for (int x = cx - 60; x < cx + 60; ++x)
                mask[size_t(y) * MaskWidth + x] = static_cast<uint8_t>(std::max(0, 255 - (std::abs(x - cx) + std::abs(y - cy)) * 2));
    }
    return mask;
}

// ==== 3. Benchmarks ====

void ReportTexels(benchmark::State& state, double texels)
{
    state.counters["texels/s"] = benchmark::Counter(texels * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SampleShape(benchmark::State& state)
{
    TipScene& scene = SharedTipScene();
    const int32_t side = static_cast<int32_t>(state.range(0));
    scene.UseImage(state.range(1) != 0);
    for (auto _ : state) {
        scene.Shapes().SampleShape(&scene.Viewport(), TipSize(side), 0.3f);
        benchmark::ClobberMemory();
    }
    if (scene.Shapes().TipMask.GetWidth() != side || scene.Shapes().TipMask.GetHeight() != side) {
        state.SkipWithError("the tip is not the size asked for");
        return;
    }
    ReportTexels(state, double(side) * side);
}
BENCHMARK(BM_SampleShape)->ArgsProduct({{64, 512, 2048}, {0, 1}})->Unit(benchmark::kMicrosecond);

// Baseline: the samples alone, into buffers made once.
void BM_SampleShapeSamplesOnly(benchmark::State& state)
{
    TipScene& scene = SharedTipScene();
    const int32_t side = static_cast<int32_t>(state.range(0));
    const bool image = state.range(1) != 0;
    scene.UseImage(image);
    std::vector<unsigned char> tip(size_t(side) * side), outline(tip.size()), preview(size_t(TextureSide) * TextureSide * 4);
    for (auto _ : state) {
        SampleLikeTheTip(scene, side, image, tip, outline, preview);
        benchmark::ClobberMemory();
    }
    // The same samples as the manager's.
    scene.Shapes().SampleShape(&scene.Viewport(), TipSize(side), 0.3f);
    if (std::memcmp(tip.data(), scene.Shapes().TipMask.GetPixels(), tip.size()) != 0) {
        state.SkipWithError("the samples differ from the tip mask");
        return;
    }
    ReportTexels(state, double(side) * side);
}
BENCHMARK(BM_SampleShapeSamplesOnly)->ArgsProduct({{64, 512, 2048}, {0, 1}})->Unit(benchmark::kMicrosecond);

// Arguments: the radius and the pool's workers (the figures are for one; eight shows how
// the strips and blocks spread).
void BM_DilateStrokeMask(benchmark::State& state)
{
    TipScene& scene = SharedTipScene();
    KVX_BrushShapeManager& shapes = scene.Shapes();
    const std::vector<uint8_t> stroke = StrokeLikeMask();
    shapes.StrokeMask.SetSize(MaskWidth, MaskHeight, 1);
    const int32_t radius = static_cast<int32_t>(state.range(0));
    ResetThreadCruncher(static_cast<int32_t>(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(shapes.StrokeMask.GetPixels(), stroke.data(), stroke.size());
        state.ResumeTiming();
        shapes.DilateStrokeMask(radius);
        benchmark::ClobberMemory();
    }
    // Spot checks against the definition: a pixel within the radius of a dab's centre is 255.
    const uint8_t* p = shapes.StrokeMask.GetPixels();
    ResetThreadCruncher(1);
    if (p[size_t(300) * MaskWidth + 100 + radius] != 255 || p[0] != 0) {
        state.SkipWithError("the dilated mask is wrong");
        return;
    }
    ReportTexels(state, double(stroke.size()));
}
BENCHMARK(BM_DilateStrokeMask)->ArgsProduct({{1, 8, 32}, {1, 8}})->Unit(benchmark::kMillisecond);

// Baseline: copying the mask's bytes.
void BM_StrokeMaskMemcpy(benchmark::State& state)
{
    std::vector<uint8_t> from = StrokeLikeMask(), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    ReportTexels(state, double(from.size()));
}
BENCHMARK(BM_StrokeMaskMemcpy)->Unit(benchmark::kMillisecond);

} // namespace
