// The held touch-up stroke: the overlay painter's dabs and the preview's colours, each
// against a baseline measured in the same run.
//   the painter   ns per tip pixel for tips of 32, 128 and 512 pixels a side, plain, with
//                 stipple and with a dab callback, on a 1920 x 1080 overlay; baseline a
//                 plain loop that stamps the tip into the overlay by taking the larger byte
//   the GUI wait  the longest time the GUI thread waits in AddOverlaySample while the
//                 painter works through a 1000-point stroke
//   the preview   the colours of a 1920 x 1080 view with the overlay fully set, plain, in
//                 an HSL mode and in Smudge, on one core; baseline memcpy of the view's
//                 RGBA picture
//
// Map of this file:
//   scene       the engine, the brush, the view and its pictures
//   painter     the strokes and their baseline
//   preview     the colours and their baseline
#include <benchmark/benchmark.h>

#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "brushes/touchup/KVX_TouchupBrush.h"
#include "brushes/TOverlay_Workhorse.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/BlendTables.h"
#include "platform/Sync.h"
#include "scene/KVX_Viewport.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// ==== scene ====

constexpr int32_t ViewWidth = 1920, ViewHeight = 1080;
// Enough dabs that a stroke stamps about four million tip pixels.
int32_t DabsFor(int32_t side)
{
    return std::max(64, (4 << 20) / (side * side));
}

class BenchTouchupBrush : public KVX_TouchupBrush {
public:
    BenchTouchupBrush()
    {
        SetFirstType(0);
        SetLastType(43);
        SetTypeIndex(0);
    }
};

struct PainterScene {
    PainterScene()
    {
        BuildBlendTables();
        BuildFalloffTable();
        Managers().ToolManager->CurrentTool = &Brush;
        GetApplication()->TabletPressureVariesPseudoSize = 0;
        Shapes().StrokeMask.SetSize(ViewWidth, ViewHeight, 1);
        View.r4s = &Render;
        View.SetViewportRect(0, 0, ViewWidth, ViewHeight);
    }
    ~PainterScene()
    {
        View.r4s = nullptr;
        Managers().ToolManager->CurrentTool = nullptr;
    }
    KVX_WorkerManager& Managers() { return *Engine.Managers; }
    KVX_BrushShapeManager& Shapes() { return *Managers().BrushShapeManager; }
    // A soft round tip of side n.
    void Tip(int32_t n)
    {
        Shapes().TipMask.SetSize(n, n, 1);
        uint8_t* p = Shapes().TipMask.GetPixels();
        const float r = float(n) * 0.5f;
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x) {
                const float dx = (float(x) + 0.5f - r) / r, dy = (float(y) + 0.5f - r) / r;
                p[size_t(y) * size_t(n) + size_t(x)] =
                    uint8_t(std::clamp(1.0f - (dx * dx + dy * dy), 0.0f, 1.0f) * 255.0f);
            }
    }

    TestEngine Engine;
    BenchTouchupBrush Brush;
    KVX_Viewport View;
    KVX_Renderer4State Render;
};

PainterScene& Scene()
{
    static auto* scene = new PainterScene;
    return *scene;
}

// Points a little more than one spacing distance apart along rows across the view, so
// each gives one dab.
std::vector<KVX_Brush_Point> StrokePoints(int32_t count, float step)
{
    std::vector<KVX_Brush_Point> points(size_t(count) + 1);
    const int32_t perRow = std::max(1, int32_t(1.6f / (step * 1.01f)));
    for (int32_t k = 0; k <= count; ++k) {
        points[size_t(k)].X = -0.8f + step * 1.01f * float(k % perRow);
        points[size_t(k)].Y = -0.8f + 0.013f * float((k / perRow) % 120);
        points[size_t(k)].Index = k;
        points[size_t(k)].Weight = 1.0f;
    }
    return points;
}

// ==== painter ====

// Tip pixels stamped per second (its inverse is the time per tip pixel).
void SetTipPixelCounter(benchmark::State& state, double pixelsPerStroke)
{
    state.counters["tip_pixels"] =
        benchmark::Counter(pixelsPerStroke * double(state.iterations()), benchmark::Counter::kIsRate);
}

enum PainterVariant { Plain = 0, Stipple = 1, Callback = 2 };

void BM_PainterStroke(benchmark::State& state)
{
    PainterScene& s = Scene();
    const int32_t side = int32_t(state.range(0));
    const auto variant = PainterVariant(state.range(1));
    s.Tip(side);
    KVX_BrushTileManager& tiles = *s.Managers().BrushTileManager;
    s.Brush.SetHardness(0.5f);
    s.Brush.SetSpacing(0.5f);
    s.Brush.SetDensity(variant == Stipple ? 0.5f : 1.0f);
    // The callback's copies: the texture dab over the view's RGBA image.
    tiles.HasBrushImage = variant == Callback ? 1 : 0;
    tiles.TileBrushTexture = variant == Callback ? 0 : 1;
    if (variant == Callback) {
        s.Brush.TouchupImage.SetSize(ViewWidth, ViewHeight, 4);
        s.Brush.TouchupImage.Fill(100);
        s.Brush.BrushColourImage.SetSize(side, side, 4);
        s.Brush.BrushColourImage.Fill(200);
    }
    // Spacing distance: one dab per tip width, overlapping by half.
    const float step = float(side) / float(ViewWidth);
    s.Brush.SetSize(step);
    const int32_t dabs = DabsFor(side);
    const std::vector<KVX_Brush_Point> points = StrokePoints(dabs, step);
    for (auto _ : state) {
        // The stroke's set-up (overlay and accumulator of the view's size) is not stamping.
        // A painter of its own per stroke: a start stops the last stroke first, which would
        // wait for the job that holds the thread.
        state.PauseTiming();
        auto painter = std::make_unique<TOverlay_Workhorse>();
        platform::Event gate(true, false);
        painter->Post([&gate] { gate.Wait(); });
        painter->Start(s.Brush);
        for (const KVX_Brush_Point& p : points) painter->AddPoint(p);
        painter->RequestStrokeStop();
        state.ResumeTiming();
        gate.Set();
        painter->Drain();
        state.PauseTiming();
        painter.reset();
        state.ResumeTiming();
    }
    tiles.HasBrushImage = 0;
    tiles.TileBrushTexture = 1;
    SetTipPixelCounter(state, double(dabs) * double(side) * double(side));
}

// The baseline: the same dabs stamped by the larger byte, one plain loop.
void BM_PlainMaxStamp(benchmark::State& state)
{
    PainterScene& s = Scene();
    const int32_t side = int32_t(state.range(0));
    s.Tip(side);
    const uint8_t* tip = s.Shapes().TipMask.GetPixels();
    std::vector<uint8_t> overlay(size_t(ViewWidth) * ViewHeight);
    const float step = float(side) / float(ViewWidth);
    const int32_t dabs = DabsFor(side);
    const std::vector<KVX_Brush_Point> points = StrokePoints(dabs, step);
    for (auto _ : state) {
        state.PauseTiming();
        std::fill(overlay.begin(), overlay.end(), 0);
        state.ResumeTiming();
        for (int32_t k = 0; k < dabs; ++k) {
            const int32_t left = int32_t((points[size_t(k)].X + 1.0f) * 0.5f * ViewWidth) - side / 2;
            const int32_t top = int32_t((points[size_t(k)].Y + 1.0f) * 0.5f * ViewHeight) - side / 2;
            for (int32_t r = std::max(top, 0); r < std::min(top + side, ViewHeight); ++r) {
                uint8_t* row = overlay.data() + size_t(r) * ViewWidth;
                const uint8_t* t = tip + size_t(r - top) * size_t(side);
                for (int32_t c = std::max(left, 0); c < std::min(left + side, ViewWidth); ++c)
                    row[c] = std::max(row[c], t[c - left]);
            }
        }
        benchmark::DoNotOptimize(overlay.data());
    }
    SetTipPixelCounter(state, double(dabs) * double(side) * double(side));
}

// The GUI thread's longest wait in AddOverlaySample while the painter runs a stroke of
// 1000 points, each given as a drag would give it (about one per millisecond).
void BM_LongestGuiWait(benchmark::State& state)
{
    PainterScene& s = Scene();
    s.Tip(128);
    s.Brush.SetHardness(0.5f);
    s.Brush.SetSpacing(0.1f);
    s.Brush.SetDensity(1.0f);
    s.Brush.SetSize(0.05f);
    const std::vector<KVX_Brush_Point> points = StrokePoints(999, 0.004f);
    StartOverlayPainter();
    double longest = 0.0;
    for (auto _ : state) {
        OverlayPainter->Start(s.Brush);
        for (const KVX_Brush_Point& p : points) {
            const auto t0 = std::chrono::steady_clock::now();
            s.Brush.AddOverlaySample(p);
            const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            longest = std::max(longest, waited);
            const auto until = t0 + std::chrono::microseconds(1000);
            while (std::chrono::steady_clock::now() < until) {
            }
        }
        OverlayPainter->Stop();
    }
    StopOverlayPainter();
    state.counters["longest_wait_ms"] = longest * 1e3;
}

// ==== preview ====

void FillView(PainterScene& s)
{
    KVX_Renderer4State& r = s.Render;
    r.RenderedPixels.SetSize(ViewWidth, ViewHeight, 4);
    r.UnlitRenderedPixels.SetSize(ViewWidth, ViewHeight, 3);
    r.ShadingPixels.SetSize(ViewWidth, ViewHeight, 1);
    r.DepthBuffer.SetSize(ViewWidth, ViewHeight);
    uint8_t* unlit = r.UnlitRenderedPixels.GetPixels();
    for (size_t i = 0; i < size_t(ViewWidth) * ViewHeight * 3; ++i) unlit[i] = uint8_t(i * 7);
    r.ShadingPixels.Fill(200);
    float* depth = r.DepthBuffer.GetDataFloat();
    std::fill(depth, depth + size_t(ViewWidth) * ViewHeight, 1.0f);
    s.Shapes().StrokeMask.SetSize(ViewWidth, ViewHeight, 1);
    s.Shapes().StrokeMask.Fill(200);
    s.Brush.TouchupImage.SetSize(ViewWidth, ViewHeight, 4);
    uint8_t* p = s.Brush.TouchupImage.GetPixels();
    for (size_t i = 0; i < size_t(ViewWidth) * ViewHeight * 4; ++i) p[i] = uint8_t(i * 13 + 1);
    s.Brush.TouchupAlphaMaskImage.SetSize(ViewWidth, ViewHeight, 1);
    s.Brush.TouchupAlphaMaskImage.Fill(255);
}

void BM_PreviewColours(benchmark::State& state)
{
    PainterScene& s = Scene();
    FillView(s);
    s.Brush.SetTypeIndex(int32_t(state.range(0)));
    s.Brush.SetStrength(0.8f);
    for (auto _ : state) benchmark::DoNotOptimize(s.Brush.BuildPreviewColours(&s.View));
    state.SetBytesProcessed(int64_t(state.iterations()) * ViewWidth * ViewHeight * 4);
}

void BM_ViewMemcpy(benchmark::State& state)
{
    std::vector<uint8_t> from(size_t(ViewWidth) * ViewHeight * 4, 1), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(from.size()));
}

} // namespace

BENCHMARK(BM_PlainMaxStamp)->Arg(32)->Arg(128)->Arg(512)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PainterStroke)
    ->ArgsProduct({{32, 128, 512}, {Plain, Stipple, Callback}})
    ->ArgNames({"tip", "variant"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongestGuiWait)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewMemcpy)->Unit(benchmark::kMillisecond);
// 0 plain, 12 Saturation Up-Down (HSL), 3 Smudge.
BENCHMARK(BM_PreviewColours)->Arg(0)->Arg(12)->Arg(3)->ArgName("mode")->Unit(benchmark::kMillisecond);
