// A released touch-up stroke written into the maps, end to end: FinishStroke on the figure
// of about 100000 quads (UV islands with seams) with a 4096 x 4096 colour map that has an
// alpha plane, until the image holds the stroke, the undo blocks are recorded and the
// changed tiles marked. Two strokes: a typical one (a dab line of Size 0.05 across the
// figure) and a large one (every visible polygon); 1, 2, 4 and 8 workers. Each reports its
// stages (snapshots, painting, merge, undo) and texels per second per core, against
// baselines measured in the same run:
//   memcpy of the map's bytes and of the undo blocks' bytes
//   the rasterizer's touch-up configuration on the same triangles, on the same workers
//   the Replace kernel alone on those triangles
//   the bleed kernel alone on those triangles, over an overdraw plane that covers the
//   texels inside them
//   every blend-mode kernel alone on those triangles: Blur, EdgeEnhance and Emboss over a
//   render-sized picture (the window kernels at Edge Thickness 0.01 and 0.2, their window
//   sums built in each pass as the stroke builds them), Despeckle over the covered-inside
//   overdraw plane, Multiply and the Paint Eraser on the map's alpha plane; Smudge and
//   Neutralize over the picture (Neutralize at Sample Radius 0.1 and 0.2, its window means
//   found anew in each pass as the stroke finds them), Pixel Blur over the covered-inside
//   overdraw plane, the saturation kernels with the stroke's ramp
// The goals read as ratios: painting at 8 workers against 1, Replace against the touch-up
// rate, each kernel against Replace on the same triangles, and the typical release against
// the touch-up rasterizing of its triangles on 8 threads plus memcpy of its undo blocks,
// against the 16 ms of a frame. BM_StrokeAtOneAndEightWorkers counts the texels a stroke in
// Replace, Blur, Despeckle or EdgeEnhance leaves otherwise on 8 workers than on 1 (none: each
// band of rows is painted by one worker in stroke order).
//
// Map of this file:
//   scene       the engine, the figure, the map, the brush and its two stroke masks
//   baselines   memcpy, the touch-up configuration, Replace and the bleed kernel on the
//               recorded triangles
//   kernels     each blend-mode kernel on the recorded triangles
//   strokes     FinishStroke per stroke and worker count, and the registration
#include <benchmark/benchmark.h>

#include "Renderer/Renderer4/KVX_RasterSetup.h"
#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "Renderer/Renderer4/KVX_RowLockArray.h"
#include "Renderer/Renderer4/KVX_TouchupRenderManager.h"
#include "Renderer/Renderer4/KVX_TriangleRasterizer.h"
#include "bench/mesh/FigureLikeMesh.h"
#include "bench/scene/FigureView.h"
#include "brushes/KVX_BleedBrush.h"
#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/KVX_ColorBrush.h"
#include "brushes/touchup/KVX_TouchupBrush.h"
#include "brushes/KVX_TouchupVariants.h"
#include "brushes/touchup/kernels/TouchupWindowSums.h"
#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/BlendTables.h"
#include "foundation/Random.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMThreadCruncher.h"
#include "foundation/VirtualMemory.h"
#include "materials/KVX_Undo_Node_Paint.h"
#include "mesh/WEMPolyMesh2.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <vector>

namespace {

// ==== scene ====

constexpr int32_t kMapSide = 4096;
constexpr int32_t kViewSide = 800;
constexpr float kDabSize = 0.05f;
enum Stroke { Typical = 0, Large = 1 };

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// The touch-up brush as a shape brush drives it: the stroke mask is the chosen stroke's,
// no overlay painter. With Recording set it keeps a copy of every triangle it is handed.
class BenchStrokeBrush : public KVX_TouchupBrush {
public:
    BenchStrokeBrush()
    {
        SetFirstType(0);
        SetLastType(43);
        SetTypeIndex(0);
        ShapeMaskStroke = 1;
    }
    bool UsesOverlayPainter() const override { return false; }
    void ApplyShapeStroke(KVX_Mesh*, KVX_Viewport*) override
    {
        TWEMImageMap& mask = GetManagers()->BrushShapeManager->StrokeMask;
        mask.SetPixels(Mask->data(), kViewSide, kViewSide, 1, false);
        StrokeBoundsMin = {BoxMin[0], BoxMin[1]};
        StrokeBoundsMax = {BoxMax[0], BoxMax[1]};
    }
    bool RasterizeTriangle(KVX_RasterSetup& setup) override
    {
        if (Recording) {
            const std::lock_guard<std::mutex> lock(RecordLock);
            Recorded.push_back(setup);
        }
        return KVX_TouchupBrush::RasterizeTriangle(setup);
    }

    std::vector<uint8_t>* Mask = nullptr;
    float BoxMin[2] = {0, 0}, BoxMax[2] = {0, 0};
    bool Recording = false;
    std::mutex RecordLock;
    std::vector<KVX_RasterSetup> Recorded;
};

struct StrokeData {
    std::vector<uint8_t> Mask;
    float BoxMin[2], BoxMax[2];
    std::vector<KVX_RasterSetup> Triangles; // as the workers handed them to the dispatch
    int64_t ChangedTexels = 0;
    uint64_t UndoBytes = 0;
};

class StrokeBenchWorld {
public:
    StrokeBenchWorld()
    {
        VirtualMemoryInit();
        KVX_Mesh::GetAffectedLists();
        Engine = std::make_unique<TestEngine>();
        Brush = std::make_unique<BenchStrokeBrush>();
        BuildBlendTables();
        BuildGammaTable();
        KVX_WorkerManager& managers = *Engine->Managers;
        View = &ShowFigureInMainViewport(*managers.ViewportManager, kViewSide);
        SetCurrentViewMatrix(View->ModelViewProjection.m);

        Object = new KVX_Object();
        Figure = MakeFigureLikeMesh(1.0f, Object);
        Object->Mesh = std::move(Figure.Mesh);
        Mesh = Object->Mesh.get();
        Map = figure_like_mesh::MakeImage(Figure, kMapSide, false);
        // An alpha plane the stroke grows: half transparent, a ramp across.
        std::vector<uint8_t> alpha(size_t(kMapSide) * kMapSide);
        for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = uint8_t(64 + (i % kMapSide) * 128 / kMapSide);
        Map->GetMask().SetPixels(alpha.data(), kMapSide, kMapSide, 1, false);
        Mesh->GetMaterialMaps()[0]->MapSourceID = Map->GetID();
        managers.ObjectManager->AddObject(Object);
        managers.ObjectManager->SetCurrentObject(Object);
        Mesh->RebuildTopology();
        Mesh->ResetWorkingVertices();
        Mesh->RecomputeNormals(false);
        Mesh->BuildOctree();
        managers.ToolManager->CurrentTool = Brush.get();
        managers.CullingManager->SetCullingMethod(0);
        const float red[3] = {0.9f, 0.2f, 0.1f};
        std::copy(red, red + 3, GetApplication()->PrimaryColor);
        Brush->SetStrength(0.8f);
        Brush->SetSize(kDabSize);

        MakeTypicalMask(Strokes[Typical]);
        Strokes[Large].Mask.assign(size_t(kViewSide) * kViewSide, 255);
        Strokes[Large].BoxMin[0] = Strokes[Large].BoxMin[1] = -1.0f;
        Strokes[Large].BoxMax[0] = Strokes[Large].BoxMax[1] = 1.0f;
        for (int s = 0; s < 2; ++s) Record(Strokes[s]);
    }
    ~StrokeBenchWorld()
    {
        KVX_WorkerManager& managers = *Engine->Managers;
        managers.UndoManager->ClearUndoList();
        managers.UndoManager->ClearRedoList();
        managers.ToolManager->CurrentTool = nullptr;
        managers.ObjectManager->DeleteAllObjects();
        Brush.reset();
        Figure = FigureLikeMesh(); // the images, before the engine
        Engine.reset();
        VirtualMemoryShutdown();
    }

    // The dab line: discs of Size 0.05 every Spacing x diameter along y = 0.3, x -0.8 .. 0.8.
    static void MakeTypicalMask(StrokeData& stroke)
    {
        stroke.Mask.assign(size_t(kViewSide) * kViewSide, 0);
        const float y0 = 0.3f;
        for (int32_t y = 0; y < kViewSide; ++y)
            for (int32_t x = 0; x < kViewSide; ++x) {
                const float vx = (float(x) + 0.5f) / kViewSide * 2.0f - 1.0f;
                const float vy = (float(y) + 0.5f) / kViewSide * 2.0f - 1.0f;
                const float cx = std::clamp(vx, -0.8f, 0.8f);
                const float d = std::sqrt((vx - cx) * (vx - cx) + (vy - y0) * (vy - y0));
                if (d < kDabSize) stroke.Mask[size_t(y) * kViewSide + size_t(x)] = 255;
            }
        stroke.BoxMin[0] = -0.8f, stroke.BoxMin[1] = y0;
        stroke.BoxMax[0] = 0.8f, stroke.BoxMax[1] = y0;
    }

    void Use(StrokeData& stroke)
    {
        Brush->Mask = &stroke.Mask;
        std::copy(stroke.BoxMin, stroke.BoxMin + 2, Brush->BoxMin);
        std::copy(stroke.BoxMax, stroke.BoxMax + 2, Brush->BoxMax);
    }

    // One stroke on one worker: its triangles, the texels it changes and its undo bytes.
    void Record(StrokeData& stroke)
    {
        Use(stroke);
        const std::vector<uint8_t> before(Map->GetPixels(), Map->GetPixels() + Map->GetByteCount());
        Snapshot = before;
        SnapshotAlpha.assign(Map->GetMaskPixels(), Map->GetMaskPixels() + size_t(kMapSide) * kMapSide);
        Coverage.assign(size_t(kMapSide) * kMapSide, 0);
        Locks.Resize(kMapSide);
        WEMSystem().SetThreadCount(1);
        Brush->Recorded.clear();
        Brush->Recording = true;
        Release();
        Brush->Recording = false;
        // The colour map's triangles, reading buffers of their own: the stroke's buffers
        // are resized for the next map it paints (the head's small map).
        for (const KVX_RasterSetup& t : Brush->Recorded) {
            if (t.DestPixels != Map->GetPixels()) continue;
            KVX_RasterSetup own = t;
            // Whole triangles, each drawing from its own generator where a kernel draws.
            own.RowBegin = 0;
            own.RowEnd = INT32_MAX;
            own.RandomDraws = nullptr;
            own.MaskImage = stroke.Mask.data();
            own.SnapshotPixels = Snapshot.data();
            own.SnapshotAlpha = own.AlphaPixels ? SnapshotAlpha.data() : nullptr;
            own.DepthCoverage = Coverage.data();
            stroke.Triangles.push_back(own);
        }
        const uint8_t* after = Map->GetPixels();
        for (size_t i = 0; i < before.size(); i += 3)
            if (std::memcmp(&before[i], after + i, 3) != 0) ++stroke.ChangedTexels;
        KVX_Undo_Node_Paint* undo = Undo().GetCurrentPaintUndo();
        stroke.UndoBytes = undo ? undo->GetMemorySize() : 0;
        // Into the same buffer: the recorded triangles point at it.
        std::memcpy(Map->GetPixels(), before.data(), before.size());
        Undo().ClearUndoList();
    }

    KVX_UndoManager& Undo() { return *Engine->Managers->UndoManager; }
    // The press opens the bracket, the release applies the stroke.
    void Release()
    {
        Engine->Managers->ToolManager->BeforePaint("Paint");
        Brush->FinishStroke(Mesh, View);
    }

    std::unique_ptr<TestEngine> Engine;
    FigureLikeMesh Figure; // its images outlive the object
    std::unique_ptr<BenchStrokeBrush> Brush; // made once the engine is there
    KVX_Object* Object = nullptr;
    KVX_Mesh* Mesh = nullptr;
    KVX_Viewport* View = nullptr;
    TWEMMaterialMapSource* Map = nullptr;
    StrokeData Strokes[2];
    // What the recorded triangles read and lock: the colour map's snapshots and coverage.
    std::vector<uint8_t> Snapshot, SnapshotAlpha, Coverage;
    KVX_RowLockArray Locks;
};

StrokeBenchWorld& World()
{
    static StrokeBenchWorld world;
    return world;
}

// ==== baselines ====

void BM_MemcpyMapBytes(benchmark::State& state)
{
    StrokeBenchWorld& world = World();
    const size_t bytes = size_t(kMapSide) * kMapSide * 4; // RGB and alpha
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    benchmark::DoNotOptimize(world.Map);
}

void BM_MemcpyUndoBlockBytes(benchmark::State& state)
{
    const StrokeData& stroke = World().Strokes[state.range(0)];
    const size_t bytes = size_t(stroke.UndoBytes);
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["undo_bytes"] = double(bytes);
}

// The rasterizer's touch-up configuration (as the rasterizer benchmark measures it): seam
// band, byte coverage, source and mask sampling, alpha building.
struct TouchupConfiguration {
    using DepthElement = uint8_t;
    static constexpr KVX_MaskSampling MaskSampling = KVX_MaskSampling::Nearest;
    static constexpr KVX_SourceSampling SourceSampling = KVX_SourceSampling::BilinearRGBA;
    static constexpr uint32_t FixedFeatures = KVX_RF_UseDepthCoverage | KVX_RF_DepthAsCoverage |
                                              KVX_RF_InterpolateColor | KVX_RF_ColorFromSource |
                                              KVX_RF_InterpolateSource | KVX_RF_PaintAlpha;
    static constexpr uint32_t RuntimeFeatures =
        KVX_RF_SeamBand | KVX_RF_LockAlphaMask | KVX_RF_HasSourceImage | KVX_RF_HasMaskImage;

    platform::CriticalSection* Locks = nullptr;
    void Force(KVX_RasterSetup& s) const
    {
        s.RowLocks = Locks;
        s.UseDepthCoverage = s.DepthAsCoverage = s.InterpolateColor = s.ColorFromSource = true;
        s.InterpolateSource = s.PaintAlpha = true;
        s.PreserveAlpha = false;
    }
    void AlphaBuilding(KVX_RasterTexel& t) const
    {
        const uint8_t* div = Div255Table + Div255TableOffset;
        for (int c = 0; c < 3; ++c)
            t.Dest[c] = uint8_t(t.Snapshot[c] + div[(int(t.Setup.TexelColor[c]) - int(t.Snapshot[c])) * t.PaintWeight]);
    }
};

// The recorded triangles on the given number of workers, claimed in runs of 64 as the
// stroke's workers claim polygons.
template <class Paint>
void OverTriangles(const std::vector<KVX_RasterSetup>& triangles, int32_t workers, Paint&& paint)
{
    std::atomic<int64_t> next{0};
    const auto body = [&] {
        for (;;) {
            const int64_t first = next.fetch_add(64);
            if (first >= int64_t(triangles.size())) return;
            const int64_t end = std::min<int64_t>(first + 64, int64_t(triangles.size()));
            for (int64_t i = first; i < end; ++i) paint(triangles[size_t(i)]);
        }
    };
    std::vector<platform::Thread> threads(size_t(workers > 1 ? workers - 1 : 0));
    for (platform::Thread& thread : threads) thread.Start(body);
    body();
    for (platform::Thread& thread : threads) thread.Join();
}

void BM_TouchupRasterRate(benchmark::State& state)
{
    StrokeBenchWorld& world = World();
    const StrokeData& stroke = world.Strokes[state.range(0)];
    const int32_t workers = int32_t(state.range(1));
    TouchupConfiguration configuration;
    configuration.Locks = world.Locks.Sections();
    for (auto _ : state) {
        // Coverage starts clear for each map, as in the stroke.
        state.PauseTiming();
        std::fill(world.Coverage.begin(), world.Coverage.end(), uint8_t(0));
        state.ResumeTiming();
        OverTriangles(stroke.Triangles, workers, [&](const KVX_RasterSetup& s) {
            TouchupConfiguration own = configuration;
            KVX_TriangleRasterizer::Rasterize(s, own);
        });
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * stroke.ChangedTexels);
    state.counters["triangles"] = double(stroke.Triangles.size());
}

// One kernel alone on the stroke's triangles, each handed a copy of its record; prepare
// runs once per pass, timed, before the workers.
template <class Kernel, class Prepare>
void RunKernelRate(benchmark::State& state, Kernel&& kernel, Prepare&& prepare)
{
    StrokeBenchWorld& world = World();
    const StrokeData& stroke = world.Strokes[state.range(0)];
    const int32_t workers = int32_t(state.range(1));
    // The kernels lock the painting row locks: sized for the colour map.
    PaintRowLocks().Resize(kMapSide);
    double seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        std::fill(world.Coverage.begin(), world.Coverage.end(), uint8_t(0));
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        prepare();
        OverTriangles(stroke.Triangles, workers, [&](const KVX_RasterSetup& s) {
            KVX_RasterSetup copy = s;
            kernel(copy);
        });
        seconds += Seconds(start);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * stroke.ChangedTexels);
    state.counters["texels_per_s_per_core"] =
        seconds > 0.0 ? double(stroke.ChangedTexels) * double(state.iterations()) / seconds / double(workers) : 0.0;
}
template <class Kernel>
void RunKernelRate(benchmark::State& state, Kernel&& kernel)
{
    RunKernelRate(state, std::forward<Kernel>(kernel), [] {});
}

void BM_ReplaceKernelRate(benchmark::State& state)
{
    KVX_TouchupBrush& brush = *World().Brush;
    RunKernelRate(state, [&](KVX_RasterSetup& s) { brush.RasterizeReplace(s); });
}

// 255 at the texel centres inside the stroke's triangles, 0 elsewhere: the islands of an
// overdraw map, with the seam band of every triangle left uncovered.
std::vector<uint8_t> CoveredInside(const std::vector<KVX_RasterSetup>& triangles)
{
    std::vector<uint8_t> plane(size_t(kMapSide) * kMapSide, 0);
    for (const KVX_RasterSetup& t : triangles) {
        const KVX_RasterPoint* p = t.DestCorners;
        const float area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y);
        if (area == 0.0f) continue;
        const int x0 = std::max(0, int(std::floor(std::min({p[0].x, p[1].x, p[2].x}))));
        const int x1 = std::min(kMapSide - 1, int(std::ceil(std::max({p[0].x, p[1].x, p[2].x}))));
        const int y0 = std::max(0, int(std::floor(std::min({p[0].y, p[1].y, p[2].y}))));
        const int y1 = std::min(kMapSide - 1, int(std::ceil(std::max({p[0].y, p[1].y, p[2].y}))));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const float px = float(x), py = float(y);
                const float a = ((p[1].x - px) * (p[2].y - py) - (p[2].x - px) * (p[1].y - py)) / area;
                const float b = ((p[2].x - px) * (p[0].y - py) - (p[0].x - px) * (p[2].y - py)) / area;
                if (a >= 0.0f && b >= 0.0f && a + b <= 1.0f) plane[size_t(y) * kMapSide + size_t(x)] = 255;
            }
    }
    return plane;
}

void BM_BleedKernelRate(benchmark::State& state)
{
    const std::vector<uint8_t> plane = CoveredInside(World().Strokes[state.range(0)].Triangles);
    KVX_BleedBrush bleed;
    RunKernelRate(state, [&](KVX_RasterSetup& s) {
        s.MapSourcePixels = const_cast<uint8_t*>(plane.data());
        bleed.RasterizeTriangle(s);
    });
}

// ==== kernels ====

// The render of an 800 x 800 view as the kernels that read one get it: opaque, shaded
// smoothly with detail, so the window kernels find edges.
const std::vector<uint8_t>& RenderSizedPicture()
{
    static const std::vector<uint8_t> picture = [] {
        std::vector<uint8_t> p(size_t(kViewSide) * kViewSide * 4);
        for (int32_t y = 0; y < kViewSide; ++y)
            for (int32_t x = 0; x < kViewSide; ++x) {
                uint8_t* q = &p[(size_t(y) * kViewSide + size_t(x)) * 4];
                const double shade = 0.5 + 0.3 * std::sin(x * 0.02) * std::cos(y * 0.017);
                const int detail = ((x / 7 + y / 5) % 3) * 20;
                for (int k = 0; k < 3; ++k) q[k] = uint8_t(std::clamp(int(shade * 200) + detail + 15 * k, 0, 255));
                q[3] = 255;
            }
        return p;
    }();
    return picture;
}

struct KernelBench {
    const char* Name;
    int32_t Mode;
    bool Picture;    // a render-sized brush image
    bool Overdraw;   // the covered-inside overdraw plane
    float Thickness; // Edge Thickness, for the window kernels
    float SampleRadius = 0.1f; // for Neutralize
};

const KernelBench KernelBenches[] = {
    // Replace as the picture kernels read their image: with a brush image to sample.
    {"BM_ReplaceOverPictureKernelRate", 0, true, false, 0.01f},
    {"BM_BlurKernelRate", 2, true, false, 0.01f},
    {"BM_ColorizeKernelRate", 7, false, false, 0.01f},
    {"BM_DodgeBurnKernelRate", 24, false, false, 0.01f},
    {"BM_ContrastUpDownKernelRate", 25, false, false, 0.01f},
    {"BM_DarkenKernelRate", 30, false, false, 0.01f},
    {"BM_DarkenOnlyKernelRate", 31, false, false, 0.01f},
    {"BM_BurnKernelRate", 32, false, false, 0.01f},
    {"BM_ContrastDownKernelRate", 33, false, false, 0.01f},
    {"BM_DespeckleKernelRate", 38, false, true, 0.01f},
    {"BM_EdgeEnhanceKernelRate/thickness:0.01", 39, true, false, 0.01f},
    {"BM_EdgeEnhanceKernelRate/thickness:0.2", 39, true, false, 0.2f},
    {"BM_EmbossKernelRate/thickness:0.01", 40, true, false, 0.01f},
    {"BM_EmbossKernelRate/thickness:0.2", 40, true, false, 0.2f},

    // The hue, lightness and contrast kernels of the colour and light adjustment brushes;
    // Multiply and the eraser on the map's alpha plane.
    {"BM_MultiplyKernelRate", 8, false, false, 0.01f},
    {"BM_HueUpDownKernelRate", 13, false, false, 0.01f},
    {"BM_HueToTargetKernelRate", 15, false, false, 0.01f},
    {"BM_HueDownKernelRate", 19, false, false, 0.01f},
    {"BM_LightnessUpDownKernelRate", 21, false, false, 0.01f},
    {"BM_LightenDarkenOnlyKernelRate", 22, false, false, 0.01f},
    {"BM_LightnessToTargetKernelRate", 23, false, false, 0.01f},
    {"BM_NaturalContrastUpDownKernelRate", 26, false, false, 0.01f},
    {"BM_HighlightShadeKernelRate", 27, false, false, 0.01f},
    {"BM_NaturalContrastDownKernelRate", 34, false, false, 0.01f},
    {"BM_PaintEraserKernelRate", 43, false, false, 0.01f},
    // Kernels III.
    {"BM_SmudgeKernelRate", 3, true, false, 0.01f},
    {"BM_PixelBlurKernelRate", 4, false, true, 0.01f},
    {"BM_OverlayKernelRate", 9, false, false, 0.01f},
    {"BM_ScreenKernelRate", 10, false, false, 0.01f},
    {"BM_RGBUpDownKernelRate", 11, false, false, 0.01f},
    {"BM_SaturationUpDownKernelRate", 12, false, false, 0.01f},
    {"BM_SaturationToTargetKernelRate", 14, false, false, 0.01f},
    {"BM_RGBDownKernelRate", 17, false, false, 0.01f},
    {"BM_SaturationDownKernelRate", 18, false, false, 0.01f},
    {"BM_NeutralizeKernelRate/radius:0.1", 28, true, false, 0.01f, 0.1f},
    {"BM_NeutralizeKernelRate/radius:0.2", 28, true, false, 0.01f, 0.2f},
    {"BM_ShadeKernelRate", 35, false, false, 0.01f},
    {"BM_NoiseKernelRate", 37, false, false, 0.01f},
};

void BM_BlendModeKernelRate(benchmark::State& state, const KernelBench& bench)
{
    StrokeBenchWorld& world = World();
    KVX_TouchupBrush& brush = *world.Brush;
    const KVX_BlendModeEntry* entry = FindBlendMode(bench.Mode);
    if (!entry || !entry->Kernel) {
        state.SkipWithError("the mode has no kernel");
        return;
    }
    const KVX_TouchupKernel kernel = entry->Kernel;
    const std::vector<uint8_t> plane =
        bench.Overdraw ? CoveredInside(world.Strokes[state.range(0)].Triangles) : std::vector<uint8_t>();
    const uint8_t* picture = bench.Picture ? RenderSizedPicture().data() : nullptr;
    const bool windows = bench.Mode == 39 || bench.Mode == 40;
    TouchupEdgeThickness = bench.Thickness;
    TouchupSampleRadius = bench.SampleRadius;
    const int32_t meansRadius = bench.Mode == 28 ? TouchupWindowRadius(bench.SampleRadius) : 0;
    if (bench.Mode == 12 || bench.Mode == 14) brush.PrepareSaturationRamp(LowSaturationCutoff);
    RunKernelRate(
        state,
        [&](KVX_RasterSetup& s) {
        if (picture) {
            s.SourceImage = picture;
            s.SourceWidth = s.SourceHeight = kViewSide;
            s.SourceBytesPerPixel = 4;
        }
        if (bench.Overdraw) s.MapSourcePixels = const_cast<uint8_t*>(plane.data());
        (brush.*kernel)(s);
        },
        [&] {
        if (windows) brush.PrepareBrushWindows(picture, kViewSide, kViewSide);
        if (meansRadius) brush.PrepareWindowMeans(picture, kViewSide, kViewSide, meansRadius);
    });
    brush.PrepareBrushWindows(nullptr, 0, 0);
    brush.PrepareWindowMeans(nullptr, 0, 0, 0);
    TouchupEdgeThickness = 0.01f;
    TouchupSampleRadius = 0.1f;
}

// A typical stroke in the mode on 1 and on 8 workers over a map with detail: the texels
// whose bytes differ, against those the stroke changes, and whether the undo blocks agree
// (an error when they do not). Texels on an edge that two triangles share, or in two seam
// bands alike, take the last writer's bytes; the bands of rows give each texel one writer
// that paints in stroke order, so none may differ. Blur, Smudge and Pixel Blur read the
// brush's touch-up image, EdgeEnhance and Neutralize the render of the view, Despeckle and
// Pixel Blur the map's overdraw plane.
void BM_StrokeAtOneAndEightWorkers(benchmark::State& state)
{
    StrokeBenchWorld& world = World();
    BenchStrokeBrush& brush = *world.Brush;
    const int32_t mode = int32_t(state.range(0));
    const std::vector<uint8_t>& picture = RenderSizedPicture();
    brush.TouchupImage.SetPixels(const_cast<uint8_t*>(picture.data()), kViewSide, kViewSide, 4, false);
    TouchupRendererSetup()->RenderedPixels.SetPixels(const_cast<uint8_t*>(picture.data()), kViewSide, kViewSide, 4,
                                                     false);
    std::vector<uint8_t> plane = CoveredInside(world.Strokes[Typical].Triangles);
    world.Map->GetOverdrawMap().SetPixels(plane.data(), kMapSide, kMapSide, 1, false);
    world.Use(world.Strokes[Typical]);
    brush.SetTypeIndex(mode);
    uint8_t* pixels = world.Map->GetPixels();
    const std::vector<uint8_t> original(pixels, pixels + world.Map->GetByteCount());
    // Pixel Blur, Smudge and Multiply write the alpha plane: each stroke starts from it too.
    uint8_t* alpha = world.Map->GetMaskPixels();
    const std::vector<uint8_t> originalAlpha(alpha, alpha + size_t(kMapSide) * kMapSide);
    std::vector<uint8_t> detailed(original.size());
    for (size_t i = 0; i < detailed.size(); ++i) detailed[i] = uint8_t((i * 2654435761u) >> 24);
    const auto strokeOn = [&](int32_t workers, std::vector<uint8_t>& bytes, std::vector<int64_t>& blocks) {
        std::memcpy(pixels, detailed.data(), detailed.size());
        std::memcpy(alpha, originalAlpha.data(), originalAlpha.size());
        SeedRandom(4711);
        WEMSystem().SetThreadCount(workers);
        world.Release();
        bytes.assign(pixels, pixels + world.Map->GetByteCount());
        blocks.clear();
        KVX_Undo_Node_Paint* undo = world.Undo().GetCurrentPaintUndo();
        const KVX_Undo_Node_Paint_Map* record = undo ? undo->GetMapRecord(world.Map, false) : nullptr;
        if (record)
            for (KVX_Undo_Node_Paint_SparceBlock* b : *record->Blocks) {
                const uint8_t* p = b->Pixels.GetPixels();
                const size_t n = size_t(b->GetWidth()) * size_t(b->GetHeight()) * 3;
                blocks.insert(blocks.end(), {b->X, b->Y, b->GetWidth(), b->GetHeight(),
                                             int64_t(std::accumulate(p, p + n, uint64_t(0)))});
            }
        world.Undo().ClearUndoList();
    };
    int64_t differing = 0, changed = 0;
    bool blocksAgree = true;
    for (auto _ : state) {
        std::vector<uint8_t> one, eight;
        std::vector<int64_t> oneBlocks, eightBlocks;
        strokeOn(1, one, oneBlocks);
        strokeOn(8, eight, eightBlocks);
        blocksAgree = blocksAgree && oneBlocks == eightBlocks;
        differing = changed = 0;
        for (size_t i = 0; i < one.size(); i += 3) {
            differing += std::memcmp(&one[i], &eight[i], 3) != 0;
            changed += std::memcmp(&one[i], &detailed[i], 3) != 0;
        }
    }
    std::memcpy(pixels, original.data(), original.size());
    std::memcpy(alpha, originalAlpha.data(), originalAlpha.size());
    brush.SetTypeIndex(0);
    world.Map->GetOverdrawMap().SetSize(0, 0, 1);
    TouchupRendererSetup()->RenderedPixels.SetSize(0, 0, 4);
    brush.TouchupImage.SetSize(0, 0, 4);
    state.counters["texels_differing"] = double(differing);
    state.counters["texels_changed"] = double(changed);
    if (!blocksAgree) state.SkipWithError("the undo blocks differ between 1 and 8 workers");
    else if (differing > 0) state.SkipWithError("the texels differ between 1 and 8 workers");
    else if (changed == 0) state.SkipWithError("the stroke changed nothing");
}

// ==== strokes ====

void BM_FinishStroke(benchmark::State& state)
{
    StrokeBenchWorld& world = World();
    StrokeData& stroke = world.Strokes[state.range(0)];
    const int32_t workers = int32_t(state.range(1));
    world.Use(stroke);
    WEMSystem().SetThreadCount(workers);
    KVX_TouchupBrush::Timings sum;
    double frames = 0.0;
    for (auto _ : state) {
        world.Engine->Managers->ToolManager->BeforePaint("Paint");
        const Clock::time_point start = Clock::now();
        world.Brush->FinishStroke(world.Mesh, world.View);
        const double seconds = Seconds(start);
        state.SetIterationTime(seconds);
        frames += seconds / 0.016;
        const KVX_TouchupBrush::Timings& t = world.Brush->StrokeTimes;
        sum.Snapshot += t.Snapshot;
        sum.Paint += t.Paint;
        sum.Merge += t.Merge;
        sum.Undo += t.Undo;
        world.Undo().ClearUndoList();
    }
    const double n = double(state.iterations());
    state.counters["snapshot_ms"] = sum.Snapshot / n * 1e3;
    state.counters["paint_ms"] = sum.Paint / n * 1e3;
    state.counters["merge_ms"] = sum.Merge / n * 1e3;
    state.counters["undo_ms"] = sum.Undo / n * 1e3;
    state.counters["frame_share"] = frames / n;
    state.counters["texels_per_s_per_core"] =
        sum.Paint > 0.0 ? double(stroke.ChangedTexels) * n / sum.Paint / double(workers) : 0.0;
    state.counters["texels"] = double(stroke.ChangedTexels);
}

void StrokesAndWorkers(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"stroke", "workers"});
    for (int s = 0; s < 2; ++s)
        for (const int w : {1, 2, 4, 8}) b->Args({s, w});
}

void StrokesAtOneAndEightWorkers(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"stroke", "workers"});
    for (int s = 0; s < 2; ++s)
        for (const int w : {1, 8}) b->Args({s, w});
}

[[maybe_unused]] const bool Registered = [] {
    benchmark::RegisterBenchmark("BM_MemcpyMapBytes", BM_MemcpyMapBytes)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_MemcpyUndoBlockBytes", BM_MemcpyUndoBlockBytes)
        ->ArgName("stroke")
        ->Arg(Typical)
        ->Arg(Large)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_TouchupRasterRate", BM_TouchupRasterRate)
        ->Apply(StrokesAndWorkers)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ReplaceKernelRate", BM_ReplaceKernelRate)
        ->Apply(StrokesAndWorkers)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_BleedKernelRate", BM_BleedKernelRate)
        ->Apply(StrokesAndWorkers)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    for (const KernelBench& bench : KernelBenches)
        benchmark::RegisterBenchmark(bench.Name,
                                     [&bench](benchmark::State& state) { BM_BlendModeKernelRate(state, bench); })
            ->Apply(StrokesAtOneAndEightWorkers)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_StrokeAtOneAndEightWorkers", BM_StrokeAtOneAndEightWorkers)
        ->ArgName("mode")
        ->Arg(0)
        ->Arg(2)
        ->Arg(38)
        ->Arg(39)
        // Kernels III, Noise from the same state of the program's generator.
        ->Arg(3)
        ->Arg(4)
        ->Arg(9)
        ->Arg(10)
        ->Arg(11)
        ->Arg(12)
        ->Arg(14)
        ->Arg(17)
        ->Arg(18)
        ->Arg(28)
        ->Arg(35)
        ->Arg(37)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_FinishStroke", BM_FinishStroke)
        ->Apply(StrokesAndWorkers)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
