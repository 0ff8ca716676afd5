// A released touch-up stroke written into the maps: a brush of the real class that, as
// the shape brushes will, fills the stroke mask itself, applied through FinishStroke to
// the paint scene's grid with the real kernel, workers and undo manager.
#include "Renderer/Renderer4/KVX_RasterSetup.h"
#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "Renderer/Renderer4/KVX_TouchupRenderManager.h"
#include "brushes/KVX_BleedBrush.h"
#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "brushes/KVX_ColorBrush.h"
#include "brushes/touchup/KVX_TouchupBrush.h"
#include "brushes/touchup/KVX_TouchupStroke.h"
#include "core/KVX_UndoManager.h"
#include "foundation/BlendTables.h"
#include "foundation/MemoryUtils.h"
#include "foundation/Random.h"
#include "foundation/VirtualMemory.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_Undo_Node_Paint.h"
#include "mesh/MeshFlags.h"
#include "tests/brushes/PaintTestScene.h"
#include "tests/materials/MapTestBytes.h"
#include "tools/KVX_Parameter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>

using namespace map_test;

namespace {

constexpr int32_t kMapSide = 64;

// The touch-up brush as a shape brush uses it: no overlay painter, the stroke mask filled
// from a rectangle at the end of the stroke. It records the triangles it is handed and
// the passes it runs, and can fail on one polygon as a kernel in trouble would.
class RectangleStrokeBrush : public KVX_TouchupBrush {
public:
    RectangleStrokeBrush()
    {
        SetFirstType(0);
        SetLastType(43);
        SetTypeIndex(0);
        ShapeMaskStroke = 1;
    }
    bool UsesOverlayPainter() const override { return false; }
    void ApplyShapeStroke(KVX_Mesh*, KVX_Viewport* viewport) override
    {
        TWEMImageMap& mask = GetManagers()->BrushShapeManager->StrokeMask;
        const int32_t w = viewport->Width, h = viewport->Height;
        mask.SetSize(w, h, 1);
        unsigned char* pixels = mask.GetPixels();
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const float vx = (float(x) + 0.5f) / float(w) * 2.0f - 1.0f;
                const float vy = (float(y) + 0.5f) / float(h) * 2.0f - 1.0f;
                pixels[size_t(y) * size_t(w) + size_t(x)] =
                    vx >= Rect[0] && vx <= Rect[2] && vy >= Rect[1] && vy <= Rect[3] ? 255 : 0;
            }
        StrokeBoundsMin = {Rect[0], Rect[1]};
        StrokeBoundsMax = {Rect[2], Rect[3]};
    }
    void ApplyStroke(KVX_Mesh* mesh, KVX_Viewport* viewport) override
    {
        Passes.push_back(TexturePass);
        KVX_TouchupBrush::ApplyStroke(mesh, viewport);
    }
    bool RasterizeTriangle(KVX_RasterSetup& setup) override
    {
        if (setup.PolygonIndex == FailAt) throw std::runtime_error("kernel failed");
        {
            const std::lock_guard<std::mutex> lock(Lock);
            Triangles.push_back({setup.PolygonIndex,
                                 setup.SeamBand,
                                 {setup.DestCorners[0], setup.DestCorners[1], setup.DestCorners[2]}});
        }
        return KVX_TouchupBrush::RasterizeTriangle(setup);
    }

    struct Seen {
        int32_t Polygon;
        bool Seam;
        KVX_RasterPoint Corners[3];
    };
    float Rect[4] = {-0.5f, -0.5f, 0.0f, 0.0f};
    int32_t FailAt = -1;
    std::vector<int> Passes;
    std::mutex Lock;
    std::vector<Seen> Triangles;
};

std::atomic<int> ThreadStarts{0};
bool CountedStart(platform::Thread& thread, std::function<void()> body)
{
    ++ThreadStarts;
    return thread.Start(std::move(body));
}
bool FailingStart(platform::Thread&, std::function<void()>)
{
    ++ThreadStarts;
    return false;
}
bool FailEveryOtherStart(platform::Thread& thread, std::function<void()> body)
{
    if (ThreadStarts++ % 2) return false;
    return thread.Start(std::move(body));
}

size_t FailingSnapshotSize = 0;
bool FailSnapshotAllocation(size_t size)
{
    return size == FailingSnapshotSize;
}

struct BlockRect {
    int32_t X, Y, W, H;
    bool operator==(const BlockRect&) const = default;
};

// The places of the undo blocks the current paint undo holds for the map.
std::vector<BlockRect> UndoBlocks(KVX_UndoManager& undo, TWEMMaterialMapSource* map)
{
    std::vector<BlockRect> out;
    KVX_Undo_Node_Paint* node = undo.GetCurrentPaintUndo();
    const KVX_Undo_Node_Paint_Map* record = node ? node->GetMapRecord(map, false) : nullptr;
    if (record)
        for (const KVX_Undo_Node_Paint_SparceBlock* block : *record->Blocks)
            out.push_back({block->X, block->Y, block->GetWidth(), block->GetHeight()});
    return out;
}

size_t DifferingBytes(const Bytes& a, const Bytes& b)
{
    if (a == b) return 0;
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

// A brush as a shape brush drives it, over a rectangle of the view whose tip weight changes
// from pixel to pixel, so that two triangles that share a texel give it different bytes.
// With HoldFirst set, the stroke's first triangle waits until that many others have been
// painted, or until nothing has moved for a while: the timing of a worker slow to start.
template <class Base>
class GradedStrokeBrush : public Base {
public:
    GradedStrokeBrush() { this->ShapeMaskStroke = 1; }
    bool UsesOverlayPainter() const override { return false; }
    void ApplyShapeStroke(KVX_Mesh*, KVX_Viewport* viewport) override
    {
        const int32_t w = viewport->Width, h = viewport->Height;
        if (Mask.size() != size_t(w) * size_t(h)) {
            Mask.assign(size_t(w) * size_t(h), 0);
            for (int32_t y = h / 20 + 1; y < h - h / 20; ++y)
                for (int32_t x = w / 20 + 1; x < w - w / 20; ++x)
                    Mask[size_t(y) * size_t(w) + size_t(x)] = uint8_t((x * 7 + y * 3) % 256);
        }
        GetManagers()->BrushShapeManager->StrokeMask.SetPixels(Mask.data(), w, h, 1, false);
        this->StrokeBoundsMin = {-0.9f, -0.9f};
        this->StrokeBoundsMax = {0.9f, 0.9f};
    }
    bool RasterizeTriangle(KVX_RasterSetup& setup) override
    {
        if (HoldFirst > 0 && Calls.fetch_add(1) == 0) WaitForOthers();
        const bool painted = Base::RasterizeTriangle(setup);
        ++Painted;
        return painted;
    }
    void WaitForOthers()
    {
        using Clock = std::chrono::steady_clock;
        int32_t seen = Painted.load();
        Clock::time_point moved = Clock::now();
        while (Painted.load() < HoldFirst) {
            if (Painted.load() != seen) {
                seen = Painted.load();
                moved = Clock::now();
            } else if (Clock::now() - moved > std::chrono::milliseconds(20)) {
                return;
            }
            platform::SleepMs(1);
        }
    }

    int32_t HoldFirst = 0;
    std::atomic<int32_t> Calls{0}, Painted{0};
    Bytes Mask;
};

} // namespace

class TouchupStrokeTest : public PaintSceneTest {
protected:
    TouchupStrokeTest()
    {
        VirtualMemoryInit();
        BuildBlendTables();
        BuildGammaTable();
        Tools().CurrentTool = &Stroke;
        Map->SetRGBPixels(kMapSide, kMapSide, Pattern(size_t(kMapSide) * kMapSide * 3, 3).data());
        Original = Contents(*Map);
        const float red[3] = {1.0f, 0.0f, 0.0f};
        std::copy(red, red + 3, GetApplication()->PrimaryColor);
        Stroke.SetStrength(1.0f);
        ThreadStarts = 0;
        SetTouchupThreadStart(&CountedStart);
    }
    ~TouchupStrokeTest() override
    {
        SetTouchupThreadStart(nullptr);
        SetMemAllocFailHook(nullptr);
        WEMSystem().SetThreadCount(int32_t(platform::HardwareThreadCount()));
        Tools().MirrorX = 0;
        Managers().BrushTileManager->HasBrushImage = 0;
        Managers().BrushTileManager->TileBrushTexture = 1;
        PaintBrushValues.Density = 1.0f;
        Undo().ClearUndoList();
        Undo().ClearRedoList();
        Tools().CurrentTool = nullptr;
        VirtualMemoryShutdown();
    }
    KVX_UndoManager& Undo() { return *Managers().UndoManager; }

    // A press opens the bracket; the release applies the stroke.
    void Release()
    {
        Tools().BeforePaint("Paint");
        Stroke.FinishStroke(&Mesh(), &Main());
    }
    const uint8_t* Texel(int32_t x, int32_t y) { return Map->GetPixels() + (size_t(y) * kMapSide + size_t(x)) * 3; }
    std::vector<BlockRect> Blocks() { return UndoBlocks(Undo(), Map); }

    RectangleStrokeBrush Stroke;
    Bytes Original;
};

TEST_F(TouchupStrokeTest, AReleasedStrokePaintsUnderTheMaskAndUndoPutsBackTheChangedTiles)
{
    Release();
    EXPECT_FALSE(Tools().IsStrokeActive());
    // The rectangle spans u, v 0.25 .. 0.5: texels 16 .. 31 take the colour exactly.
    for (const auto& [x, y] : {std::pair{17, 17}, {30, 20}, {24, 30}}) {
        const uint8_t* t = Texel(x, y);
        EXPECT_EQ(t[0], 255) << x << "," << y;
        EXPECT_EQ(t[1], 0);
        EXPECT_EQ(t[2], 0);
    }
    for (const auto& [x, y] : {std::pair{5, 5}, {50, 50}, {40, 10}})
        EXPECT_EQ(0, std::memcmp(Texel(x, y), Original.data() + (size_t(y) * kMapSide + size_t(x)) * 3, 3));
    EXPECT_GT(Stroke.StrokePaintedPolygons, 0);
    EXPECT_TRUE(Mesh().PaintedPolygonsPresent);

    // Undo blocks cover the marked tiles only, not the whole map.
    const std::vector<BlockRect> blocks = Blocks();
    ASSERT_FALSE(blocks.empty());
    int64_t area = 0;
    for (const BlockRect& b : blocks) area += int64_t(b.W) * b.H;
    EXPECT_LT(area, int64_t(kMapSide) * kMapSide);
    Undo().Undo();
    EXPECT_EQ(Contents(*Map), Original);
}

TEST_F(TouchupStrokeTest, AnyWorkerCountGivesTheSameMapAndUndoBlocks)
{
    // Every other polygon at a seam: its triangles are painted with the band.
    int32_t* flags = Mesh().GetPolygonFlags();
    for (int32_t p = 0; p < Mesh().GetPCount(); p += 2) flags[p] |= PolygonEdgeBand;
    Stroke.Rect[0] = -0.8f, Stroke.Rect[1] = -0.6f, Stroke.Rect[2] = 0.7f, Stroke.Rect[3] = 0.4f;
    Bytes one;
    std::vector<BlockRect> oneBlocks;
    for (const int32_t workers : {1, 2, 4, 8}) {
        SCOPED_TRACE(workers);
        Map->SetRGBPixels(kMapSide, kMapSide, Original.data());
        Undo().ClearUndoList();
        WEMSystem().SetThreadCount(workers);
        Release();
        EXPECT_EQ(Stroke.StrokeTimes.Workers, workers);
        if (workers == 1) {
            one = Contents(*Map);
            oneBlocks = Blocks();
            EXPECT_NE(one, Original);
            continue;
        }
        EXPECT_EQ(Contents(*Map), one);
        EXPECT_EQ(Blocks(), oneBlocks);
    }
    bool seamSeen = false;
    for (const RectangleStrokeBrush::Seen& t : Stroke.Triangles) {
        EXPECT_EQ(t.Seam, (flags[t.Polygon] & PolygonEdgeBand) != 0);
        seamSeen = seamSeen || t.Seam;
    }
    EXPECT_TRUE(seamSeen);
}

// The blend-mode kernels with what they read: the brush's touch-up image (Blur, Smudge,
// Pixel Blur's brush alpha), the render of the view (EdgeEnhance, Emboss, Neutralize with the
// window means of its pass), the map's overdraw plane (Despeckle, Pixel Blur), the stroke's
// saturation weights (Saturation Up-Down and To Target), the shared generator (Noise). Each
// paints without a warning, and alike on one worker and on eight (Noise from the same state
// of the generator). (The other kernels of one colour rule each read nothing beyond what
// Colorize and Darken do here.)
TEST_F(TouchupStrokeTest, TheBlendModeKernelsPaintWithoutAWarningAndAlikeOnAnyWorkerCount)
{
    int32_t* flags = Mesh().GetPolygonFlags();
    for (int32_t p = 0; p < Mesh().GetPCount(); p += 2) flags[p] |= PolygonEdgeBand;
    Stroke.Rect[0] = -0.8f, Stroke.Rect[1] = -0.6f, Stroke.Rect[2] = 0.7f, Stroke.Rect[3] = 0.4f;
    const int32_t w = Main().Width, h = Main().Height;
    Bytes picture = Pattern(size_t(w) * size_t(h) * 4, 9);
    Stroke.TouchupImage.SetPixels(picture.data(), w, h, 4, false);
    TouchupRendererSetup()->RenderedPixels.SetPixels(picture.data(), w, h, 4, false);
    TWEMImageMap& overdraw = Map->GetOverdrawMap();
    overdraw.SetSize(kMapSide, kMapSide, 1);
    const Bytes covered = Pattern(size_t(kMapSide) * kMapSide, 4);
    for (int32_t i = 0; i < kMapSide * kMapSide; ++i) overdraw.GetPixels()[i] = covered[size_t(i)] < 40 ? 0 : 255;

    for (const int32_t mode : {2, 7, 13, 15, 19, 21, 22, 23, 24, 25, 26, 27, 30, 31, 32, 33, 34, 38, 39, 40, 43,
                               // kernels III
                               3, 4, 12, 14, 28, 37}) {
        SCOPED_TRACE(mode);
        Stroke.SetTypeIndex(mode);
        Bytes one;
        std::vector<BlockRect> oneBlocks;
        for (const int32_t workers : {1, 8}) {
            Map->SetRGBPixels(kMapSide, kMapSide, Original.data());
            Undo().ClearUndoList();
            WEMSystem().SetThreadCount(workers);
            SeedRandom(4711);
            Release();
            if (workers == 1) {
                one = Contents(*Map);
                oneBlocks = Blocks();
                // Darken Only darkens toward the brush's white: nothing to do.
                EXPECT_EQ(one != Original, mode != 31) << "the map without a mask";
            } else {
                EXPECT_EQ(Contents(*Map), one);
                EXPECT_EQ(Blocks(), oneBlocks);
            }
        }
    }
    EXPECT_EQ(Warnings(), std::vector<std::string>());
    TouchupRendererSetup()->RenderedPixels.SetSize(0, 0, 4);
}

TEST_F(TouchupStrokeTest, TheSaturationModesWeighByTheStrokesCutoffWhateverTheCompositingBuiltSince)
{
    // Greys under the red brush. The compositing rebuilds the shared weights with cutoff 0
    // after the press; the stroke weighs by its own Low Saturation Cutoff, and at 0.1 a grey
    // has weight 0 and stays grey.
    const Bytes grey(size_t(kMapSide) * kMapSide * 3, 128);
    for (const int32_t mode : {12, 14})
        for (const float cutoff : {0.1f, 0.0f}) {
            SCOPED_TRACE(mode);
            Stroke.SetTypeIndex(mode);
            Map->SetRGBPixels(kMapSide, kMapSide, grey.data());
            Undo().ClearUndoList();
            LowSaturationCutoff = cutoff;
            BuildThresholdRamp(0.0f);
            Release();
            EXPECT_EQ(Contents(*Map) == grey, cutoff > 0.0f) << "cutoff " << cutoff;
        }
    LowSaturationCutoff = 0.1f;
}

// The kernels of the alpha mask, on a map that has one: Multiply moves it toward the
// brush's brightness, the eraser lowers it; neither writes a colour byte, the mask is the
// same on one worker and on eight, and undo puts it back.
TEST_F(TouchupStrokeTest, TheMaskKernelsPaintTheMaskAloneAndAlikeOnAnyWorkerCount)
{
    int32_t* flags = Mesh().GetPolygonFlags();
    for (int32_t p = 0; p < Mesh().GetPCount(); p += 2) flags[p] |= PolygonEdgeBand;
    Stroke.Rect[0] = -0.8f, Stroke.Rect[1] = -0.6f, Stroke.Rect[2] = 0.7f, Stroke.Rect[3] = 0.4f;
    Bytes mask = Pattern(size_t(kMapSide) * kMapSide, 7);
    for (const int32_t mode : {8, 43}) {
        SCOPED_TRACE(mode);
        Stroke.SetTypeIndex(mode);
        Bytes one;
        for (const int32_t workers : {1, 8}) {
            Map->SetRGBPixels(kMapSide, kMapSide, Original.data());
            Map->GetMask().SetPixels(mask.data(), kMapSide, kMapSide, 1, false);
            Undo().ClearUndoList();
            WEMSystem().SetThreadCount(workers);
            Release();
            EXPECT_EQ(Contents(*Map), Original) << "a colour byte changed";
            const Bytes after = Contents(Map->GetMask());
            EXPECT_NE(after, mask);
            if (workers == 1) one = after;
            else EXPECT_EQ(after, one);
            if (mode == 43)
                for (size_t i = 0; i < mask.size(); ++i) ASSERT_LE(after[i], mask[i]) << "texel " << i;
            Undo().Undo();
            EXPECT_EQ(Contents(Map->GetMask()), mask);
            EXPECT_EQ(Contents(*Map), Original);
        }
    }
    EXPECT_EQ(Warnings(), std::vector<std::string>());
    Map->GetMask().SetSize(0, 0, 1);
}

TEST_F(TouchupStrokeTest, PolygonsAreFannedAndMarkedAsPainted)
{
    WEMSystem().SetThreadCount(1);
    // One quad becomes a pentagon with a corner in its middle, one a two-corner polygon.
    KVX_Mesh& mesh = Mesh();
    const int32_t pentagon = 2 * 8 + 2, line = 2 * 8 + 3;
    TWEMPolygon& five = mesh.GetPolygon(pentagon);
    const TWEMPolygonCorner quad[4] = {five.Corners[0], five.Corners[1], five.Corners[2], five.Corners[3]};
    ASSERT_TRUE(five.SetCornerCount(5));
    for (int c = 0; c < 4; ++c) five.Corners[c] = quad[c];
    five.Corners[4] = quad[3];
    TWEMPolygon& two = mesh.GetPolygon(line);
    const TWEMPolygonCorner ends[2] = {two.Corners[0], two.Corners[1]};
    ASSERT_TRUE(two.SetCornerCount(2));
    two.Corners[0] = ends[0];
    two.Corners[1] = ends[1];
    Rebuild();
    Release();

    const float* uv = mesh.GetTextureCoordinates().GetData();
    const auto corner = [&](int32_t p, int c) {
        const TWEMPolygonCorner& k = mesh.GetPolygon(p).Corners[c];
        return std::pair{uv[2 * k.TVertex] * kMapSide, uv[2 * k.TVertex + 1] * kMapSide};
    };
    std::vector<std::vector<int>> fans;
    for (const RectangleStrokeBrush::Seen& t : Stroke.Triangles) {
        if (t.Polygon != pentagon) continue;
        std::vector<int> fan;
        for (const KVX_RasterPoint& p : t.Corners)
            for (int c = 0; c < 5; ++c)
                if (corner(pentagon, c) == std::pair{p.x, p.y}) {
                    fan.push_back(c);
                    break;
                }
        fans.push_back(fan);
    }
    // Corner 4 repeats corner 3's place, so it matches 3 first.
    EXPECT_EQ(fans, (std::vector<std::vector<int>>{{0, 1, 2}, {0, 2, 3}, {0, 3, 3}}));
    const int32_t* flags = mesh.GetPolygonFlags();
    EXPECT_TRUE(flags[pentagon] & PolygonPainted);
    EXPECT_FALSE(flags[7 * 8 + 7] & PolygonPainted);

    // The collection leaves the two-corner polygon out; handed over all the same, with the
    // last stroke's paint inputs, it makes no triangle. Its first corner lies under the
    // tip, so it is to be marked, and marking flags it; with an empty tip it is not.
    KVX_TouchupJob job;
    job.Reset(4, 4, 0);
    job.Mesh = &mesh;
    job.Viewport = &Main();
    job.Map = mesh.GetMaterialMaps()[0];
    job.Image = Map;
    Stroke.Triangles.clear();
    mesh.GetPolygonFlags()[line] &= ~PolygonPainted;
    EXPECT_TRUE(Stroke.PaintPolygon(job, line, false, 0.0f, 0.0f));
    EXPECT_TRUE(Stroke.Triangles.empty());
    Stroke.MarkPaintedPolygon(job, line);
    EXPECT_TRUE(mesh.GetPolygonFlags()[line] & PolygonPainted);
    EXPECT_EQ(job.PaintedPolygons, 1);
    Stroke.Paint.Mask = nullptr;
    EXPECT_FALSE(Stroke.PaintPolygon(job, line, false, 0.0f, 0.0f));
}

TEST_F(TouchupStrokeTest, NoWorkerStartsWithoutPolygonsUnderTheStroke)
{
    Stroke.Rect[0] = 3.0f, Stroke.Rect[1] = 3.0f, Stroke.Rect[2] = 4.0f, Stroke.Rect[3] = 4.0f;
    Release();
    EXPECT_EQ(ThreadStarts.load(), 0);
    EXPECT_TRUE(Blocks().empty());
    EXPECT_EQ(Contents(*Map), Original);
    EXPECT_FALSE(Tools().IsStrokeActive());
}

TEST_F(TouchupStrokeTest, LaterMapsPaintOnTheThreadsTheFirstOneStarted)
{
    WEMSystem().SetThreadCount(4);
    Release();
    const Bytes painted = Contents(*Map);
    ASSERT_NE(painted, Original);
    EXPECT_EQ(ThreadStarts.load(), 4);
    for (int round = 0; round < 2; ++round) {
        Map->SetRGBPixels(kMapSide, kMapSide, Original.data());
        Undo().ClearUndoList();
        Release();
        EXPECT_EQ(Contents(*Map), painted);
        EXPECT_EQ(Stroke.StrokeTimes.Workers, 4);
        EXPECT_EQ(Stroke.StrokeTimes.InlineJobs, 0);
    }
    EXPECT_EQ(ThreadStarts.load(), 4);
    // Fewer workers leave the others waiting; more start only the ones missing.
    for (const auto& [workers, started] : {std::pair{2, 4}, {6, 6}}) {
        SCOPED_TRACE(workers);
        Map->SetRGBPixels(kMapSide, kMapSide, Original.data());
        Undo().ClearUndoList();
        WEMSystem().SetThreadCount(workers);
        Release();
        EXPECT_EQ(Contents(*Map), painted);
        EXPECT_EQ(Stroke.StrokeTimes.Workers, workers);
        EXPECT_EQ(ThreadStarts.load(), started);
    }
}

TEST_F(TouchupStrokeTest, WhatNoThreadTakesTheGuiThreadPaints)
{
    WEMSystem().SetThreadCount(4);
    Release();
    const Bytes painted = Contents(*Map);
    const std::vector<BlockRect> blocks = Blocks();
    for (const KVX_TouchupThreadStart start : {&FailingStart, &FailEveryOtherStart}) {
        Map->SetRGBPixels(kMapSide, kMapSide, Original.data());
        Undo().ClearUndoList();
        ThreadStarts = 0;
        SetTouchupThreadStart(start);
        Release();
        EXPECT_EQ(Contents(*Map), painted);
        EXPECT_EQ(Blocks(), blocks);
        EXPECT_EQ(Stroke.StrokeTimes.InlineJobs, start == &FailingStart ? 4 : 2);
    }
}

TEST_F(TouchupStrokeTest, AWorkerErrorComesBackAfterTheJoinWithTheBracketClosed)
{
    WEMSystem().SetThreadCount(8);
    Stroke.FailAt = 2 * 8 + 3;
    EXPECT_THROW(Release(), std::runtime_error);
    EXPECT_FALSE(Tools().IsStrokeActive());
    // What was painted before the error can be undone.
    Undo().Undo();
    EXPECT_EQ(Contents(*Map), Original);

    // A snapshot that cannot be allocated ends the stroke the same way, map untouched.
    Stroke.FailAt = -1;
    FailingSnapshotSize = size_t(kMapSide) * kMapSide * 3;
    SetMemAllocFailHook(&FailSnapshotAllocation);
    GetApplication()->FreeTemporaryPaintMemory();
    EXPECT_THROW(Release(), std::bad_alloc);
    SetMemAllocFailHook(nullptr);
    EXPECT_FALSE(Tools().IsStrokeActive());
    EXPECT_EQ(Contents(*Map), Original);
}

TEST_F(TouchupStrokeTest, TheTexturePassRunsOnlyAtFullDensity)
{
    KVX_BrushTileManager& tiles = *Managers().BrushTileManager;
    const Bytes texture(16 * 16 * 4, 200);
    ASSERT_TRUE(tiles.SetBrushTexture(texture.data(), 16, 16, 4, nullptr));
    tiles.TileBrushTexture = 0;
    for (const float density : {0.99f, 1.0f}) {
        Stroke.Passes.clear();
        Stroke.SetDensity(density);
        Release();
        EXPECT_EQ(Stroke.Passes, density < 1.0f ? std::vector<int>{0} : (std::vector<int>{0, 1})) << density;
        EXPECT_FALSE(Tools().IsStrokeActive());
    }
}

// The texture pass stamps the brush texture through the sampled tip, not its hardness-
// boosted form: on a soft tip the Hardness leaves the pass alone, while the pass itself
// paints (the map differs from a stroke without it).
TEST_F(TouchupStrokeTest, TheTexturePassStampsThroughTheSampledTipWhateverTheHardness)
{
    KVX_BrushTileManager& tiles = *Managers().BrushTileManager;
    const Bytes texture = Pattern(16 * 16 * 4, 5);
    ASSERT_TRUE(tiles.SetBrushTexture(texture.data(), 16, 16, 4, nullptr));
    tiles.TileBrushTexture = 0;
    // A cone: 255 at the centre, 0 at the rim.
    constexpr int32_t side = 33;
    Bytes cone(size_t(side) * side);
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x)
            cone[size_t(y) * side + size_t(x)] =
                uint8_t(255.0f * std::max(0.0f, 1.0f - std::hypot(float(x - 16), float(y - 16)) / 16.0f));
    KVX_BrushShapeManager& shapes = *Managers().BrushShapeManager;
    shapes.ShapeImage.SetPixels(cone.data(), side, side, 1, false);
    Stroke.Rect[0] = -0.6f, Stroke.Rect[1] = -0.6f, Stroke.Rect[2] = 0.6f, Stroke.Rect[3] = 0.6f;
    Stroke.SetSize(0.5f);

    std::vector<Bytes> maps;
    for (const auto& [density, hardness] : {std::pair{0.99f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.7f}}) {
        Map->SetRGBPixels(kMapSide, kMapSide, Original.data());
        Undo().ClearUndoList();
        Stroke.SetDensity(density);
        Stroke.SetHardness(hardness);
        shapes.SampleShape(&Main(), Stroke.GetSize(), hardness);
        ASSERT_TRUE(shapes.IsShapeCurrent());
        Release();
        maps.push_back(Contents(*Map));
    }
    // The boost at 0.7 lifts every non-zero tip byte near 255: the masks differ widely.
    ASSERT_NE(Contents(shapes.TipMask), Contents(shapes.HardTipMask));
    EXPECT_NE(maps[1], maps[0]) << "the texture pass painted nothing";
    EXPECT_EQ(maps[2], maps[1]) << "the texture pass read the hardness-boosted tip";
    EXPECT_EQ(Warnings(), std::vector<std::string>());
    shapes.ShapeImage.SetSize(0, 0, 1);
    shapes.Invalidate();
}

// The map is the grid's displacement as well. In the quick render view a stroke leaves the
// displaced surface current (as a full update would make it) and no dirty region; in other
// views the region waits for the next update.
TEST_F(TouchupStrokeTest, AStrokeInTheQuickRenderViewRefreshesTheDisplacedSurface)
{
    KVX_Mesh& mesh = Mesh();
    Maps().AssignMapToMaterialChannel(&mesh, Map, mesh.GetMaterial(0), "Displacement");
    mesh.UpdateMaxDisplacement();
    ASSERT_GT(mesh.MaxDisplacement, 0.0f);
    const auto offsets = [&] {
        const KVX_VertexMap3D& o = mesh.GetDisplacementOffsets();
        return std::vector<float>(o.GetData(), o.GetData() + 3 * o.GetCount());
    };
    for (const int32_t view : {0, 3}) {
        SCOPED_TRACE(view);
        Map->SetRGBPixels(kMapSide, kMapSide, Original.data());
        mesh.MarkAllDirty();
        mesh.UpdateDisplacement();
        const std::vector<float> before = offsets();
        Views().SetSpecialViewMode(view);
        Release();
        Views().SetSpecialViewMode(0);
        ASSERT_NE(Contents(*Map), Original);
        EXPECT_EQ(mesh.IsDirtyRegionEmpty(), view == 3);
        const std::vector<float> after = offsets();
        mesh.MarkAllDirty();
        mesh.UpdateDisplacement();
        if (view == 3) EXPECT_EQ(after, offsets());
        else EXPECT_EQ(after, before);
        EXPECT_NE(offsets(), before);
    }
}

// A mode that cannot paint, a listed one (by its name) or a number no brush lists (by the
// number), warns once and paints nothing; a number outside the table too.
TEST_F(TouchupStrokeTest, AModeWithoutItsKernelWarnsOnceAndPaintsNothing)
{
    std::vector<std::pair<int32_t, std::string>> cases;
    for (int32_t mode = 0; mode < BlendModeCount; ++mode) {
        const KVX_BlendModeEntry* entry = FindBlendMode(mode);
        if (BlendModePaints(entry)) continue;
        const bool named = std::strcmp(entry->Name, "ERROR") != 0;
        cases.emplace_back(mode, named ? "\"" + KVX_TouchupBrush::GetBlendModeText(mode, false) + "\""
                                       : std::to_string(mode));
    }
    cases.emplace_back(44, "44");
    ASSERT_GT(cases.size(), 1u);
    for (const auto& [mode, name] : cases) {
        SCOPED_TRACE(mode);
        Warnings().clear();
        Stroke.SetTypeIndex(mode);
        Release();
        Release();
        EXPECT_EQ(Contents(*Map), Original);
        EXPECT_FALSE(Tools().IsStrokeActive());
        EXPECT_EQ(Warnings(), std::vector<std::string>{"The blend mode " + name + " is not available in this build"});
    }
}

TEST_F(TouchupStrokeTest, ImagesThatCannotBePaintedAsLaidOutAreSkippedWithAWarning)
{
    // A layer image whose size is not the map's: undo and the snapshots are laid out at
    // the map's size.
    KVX_LayerGroup* stack = Maps().GetLayerStack();
    KVX_LayerDefinition* layer = stack->CreateLayer();
    ASSERT_NE(layer, nullptr);
    Maps().RefreshCurrentMapLayers();
    TWEMMaterialMapSource* image = Map->GetLayerImage(layer, true);
    ASSERT_NE(image, nullptr);
    image->SetSize(kMapSide / 2, kMapSide / 2, 3);
    const Bytes before = Contents(*image);
    Release();
    EXPECT_EQ(Contents(*image), before);
    ASSERT_EQ(Warnings().size(), 1u);
    EXPECT_NE(Warnings()[0].find("not the map's"), std::string::npos);
    EXPECT_FALSE(Tools().IsStrokeActive());
}

TEST_F(TouchupStrokeTest, MirrorXWidensTheStrokeBoxAcrossTheMiddle)
{
    Stroke.BehaviourFlags |= KVX_Tool::MirrorPaintingAllowed;
    Tools().MirrorX = 1;
    Stroke.Rect[0] = 0.2f, Stroke.Rect[1] = 0.2f, Stroke.Rect[2] = 0.5f, Stroke.Rect[3] = 0.5f;
    Stroke.SetSize(0.1f);
    Release();
    EXPECT_FLOAT_EQ(Stroke.StrokeBoundsMin.x, -0.6f);
    EXPECT_FLOAT_EQ(Stroke.StrokeBoundsMax.x, 0.6f);
    EXPECT_FLOAT_EQ(Stroke.StrokeBoundsMin.y, 0.1f);
    EXPECT_FLOAT_EQ(Stroke.StrokeBoundsMax.y, 0.6f);
}

// Strokes whose triangles share texels at odd places: a grid of triangles whose texture
// coordinates are moved off the texel lattice, every third polygon at a seam (its band
// reaches into its neighbours), over a map with an alpha plane, with an overdraw plane with
// holes, a picture of the view and a tiled brush texture as the kernels read them.
class TouchupStrokeOrderTest : public PaintSceneTest {
protected:
    static constexpr int32_t Side = 12, MapSide = 96;

    TouchupStrokeOrderTest() : PaintSceneTest(Side, true)
    {
        SetTopView(Main(), 256, 256);
        VirtualMemoryInit();
        BuildBlendTables();
        BuildGammaTable();
        constexpr int32_t vertexSide = Side + 1;
        std::vector<float> uv(size_t(vertexSide) * vertexSide * 2);
        for (int32_t y = 0; y < vertexSide; ++y)
            for (int32_t x = 0; x < vertexSide; ++x) {
                const bool inner = x > 0 && x < Side && y > 0 && y < Side;
                const size_t v = size_t(y) * vertexSide + size_t(x);
                uv[2 * v] = float(x) / Side + (inner ? 0.02f * std::sin(float(7 * x + 13 * y)) : 0.0f);
                uv[2 * v + 1] = float(y) / Side + (inner ? 0.02f * std::cos(float(11 * x + 5 * y)) : 0.0f);
            }
        EXPECT_TRUE(Mesh().SetTextureVertices(uv.data(), vertexSide * vertexSide));
        Rebuild();
        int32_t* flags = Mesh().GetPolygonFlags();
        for (int32_t p = 0; p < Mesh().GetPCount(); p += 3) flags[p] |= PolygonEdgeBand;

        Original = Pattern(size_t(MapSide) * MapSide * 3, 3);
        OriginalAlpha = Pattern(size_t(MapSide) * MapSide, 5);
        TWEMImageMap& overdraw = Map->GetOverdrawMap();
        overdraw.SetSize(MapSide, MapSide, 1);
        for (int32_t i = 0; i < MapSide * MapSide; ++i) overdraw.GetPixels()[i] = i % 13 ? 255 : 0;
        const int32_t w = Main().Width, h = Main().Height;
        Picture = Pattern(size_t(w) * size_t(h) * 4, 9);
        TouchupRendererSetup()->RenderedPixels.SetPixels(Picture.data(), w, h, 4, false);
        const float colour[3] = {1.0f, 0.2f, 0.6f};
        std::copy(colour, colour + 3, GetApplication()->PrimaryColor);
        // A tiled brush texture: the modes that read it take a colour that changes too.
        const Bytes texture = Pattern(32 * 32 * 4, 6);
        EXPECT_TRUE(Managers().BrushTileManager->SetBrushTexture(texture.data(), 32, 32, 4, nullptr));
    }
    ~TouchupStrokeOrderTest() override
    {
        Managers().BrushTileManager->HasBrushImage = 0;
        WEMSystem().SetThreadCount(int32_t(platform::HardwareThreadCount()));
        TouchupRendererSetup()->RenderedPixels.SetSize(0, 0, 4);
        Managers().UndoManager->ClearUndoList();
        Managers().UndoManager->ClearRedoList();
        Tools().CurrentTool = nullptr;
        VirtualMemoryShutdown();
    }

    struct Result {
        Bytes Colour, Alpha;
        std::vector<BlockRect> Blocks;
    };
    // The stroke from the same map and generator on that many workers; on more than one,
    // the first triangle is held back.
    template <class Brush>
    Result StrokeOn(Brush& brush, int32_t workers)
    {
        Map->SetRGBPixels(MapSide, MapSide, Original.data());
        Map->GetMask().SetPixels(OriginalAlpha.data(), MapSide, MapSide, 1, false);
        brush.TouchupImage.SetPixels(Picture.data(), Main().Width, Main().Height, 4, false);
        Managers().UndoManager->ClearUndoList();
        WEMSystem().SetThreadCount(workers);
        SeedRandom(4711);
        brush.HoldFirst = workers > 1 ? 48 : 0;
        brush.Calls = 0;
        brush.Painted = 0;
        Tools().CurrentTool = &brush;
        Tools().BeforePaint("Paint");
        brush.FinishStroke(&Mesh(), &Main());
        EXPECT_FALSE(Tools().IsStrokeActive());
        return {Contents(*Map), Contents(Map->GetMask()), UndoBlocks(*Managers().UndoManager, Map)};
    }
    // Byte for byte the same on two and eight workers as on one, and not nothing.
    template <class Brush>
    void ExpectAlikeOnAnyWorkerCount(Brush& brush)
    {
        const Result one = StrokeOn(brush, 1);
        EXPECT_TRUE(one.Colour != Original || one.Alpha != OriginalAlpha) << "the stroke painted nothing";
        EXPECT_FALSE(one.Blocks.empty());
        for (const int32_t workers : {2, 8}) {
            const Result many = StrokeOn(brush, workers);
            EXPECT_EQ(brush.StrokeTimes.Workers, workers);
            EXPECT_EQ(DifferingBytes(many.Colour, one.Colour), 0u) << workers << " workers: colour bytes";
            EXPECT_EQ(DifferingBytes(many.Alpha, one.Alpha), 0u) << workers << " workers: alpha bytes";
            EXPECT_EQ(many.Blocks, one.Blocks) << workers << " workers: undo blocks";
        }
    }

    Bytes Original, OriginalAlpha, Picture;
};

// Every kernel of the mode table, Noise and the alpha-mask kernels too, whatever the
// workers' timing.
TEST_F(TouchupStrokeOrderTest, EveryKernelPaintsTheSameBytesOnOneTwoAndEightWorkers)
{
    GradedStrokeBrush<KVX_TouchupBrush> brush;
    brush.SetFirstType(0);
    brush.SetLastType(43);
    brush.SetStrength(0.8f);
    for (int32_t mode = 0; mode < BlendModeCount; ++mode) {
        const KVX_BlendModeEntry* entry = FindBlendMode(mode);
        if (!entry->Kernel) continue;
        SCOPED_TRACE(mode);
        brush.SetTypeIndex(mode);
        ExpectAlikeOnAnyWorkerCount(brush);
    }
    EXPECT_EQ(Warnings(), std::vector<std::string>());
}

// Every mode a user can pick for a brush of the Paint Tools (an item of its Type list chosen
// as the page chooses it, or the mode it paints without one), as it paints plain, with Alt
// and with Alt and Shift held at the press, either paints or says it is not available.
TEST_F(TouchupStrokeOrderTest, EveryModeAUserCanPickPaintsOrSaysItIsNotAvailable)
{
    std::set<int32_t> modes;
    int32_t brushes = 0;
    for (KVX_Tool* tool : *Tools().PaintTools) {
        auto* brush = dynamic_cast<KVX_TouchupBrush*>(tool);
        if (!brush) continue;
        ++brushes;
        brush->ClearParameters();
        brush->RebuildParameters();
        KVX_Parameter* type = nullptr;
        for (size_t i = 0; i < brush->GetParameterCount(); ++i)
            if (brush->GetParameter(i)->Handler == &KVX_TouchupBrush::GetBlendModeName) type = brush->GetParameter(i);
        int32_t items = 1;
        if (type) ASSERT_TRUE(type->AskChoice(KVX_Parameter::RequestCount, items)) << brush->GetName();
        for (int32_t item = 0; item < items; ++item) {
            if (type) ASSERT_TRUE(type->ChooseItem(item)) << brush->GetName() << " item " << item;
            for (const int held : {0, 1, 2}) {
                brush->PressModifiers.Alt = held > 0;
                brush->AltShiftAtStrokeStart = held == 2;
                modes.insert(brush->GetBlendMode());
            }
            brush->PressModifiers.Alt = 0;
            brush->AltShiftAtStrokeStart = 0;
        }
    }
    EXPECT_GE(brushes, 8);
    EXPECT_GE(modes.size(), 30u);

    GradedStrokeBrush<KVX_TouchupBrush> stroke;
    stroke.SetFirstType(0);
    stroke.SetLastType(43);
    stroke.SetStrength(0.8f);
    for (const int32_t mode : modes) {
        SCOPED_TRACE(mode);
        Warnings().clear();
        stroke.SetTypeIndex(mode);
        const Result after = StrokeOn(stroke, 1);
        const bool painted = after.Colour != Original || after.Alpha != OriginalAlpha;
        const bool warned = !Warnings().empty() && Warnings().back().find("is not available") != std::string::npos;
        EXPECT_NE(painted, warned) << "painted " << painted << ", warned " << warned;
    }
}

// Where order matters most between the workers: Noise's generators travel from band to
// band with the polygons that cross them, and Pixel Blur writes the alpha plane beside the
// colours. Eight workers, again and again, give the bytes of one (the threaded core of the
// walk above, lean enough for ThreadSanitizer).
TEST_F(TouchupStrokeOrderTest, NoiseAndPixelBlurPaintTheSameBytesOnEightWorkersStrokeAfterStroke)
{
    GradedStrokeBrush<KVX_TouchupBrush> brush;
    brush.SetFirstType(0);
    brush.SetLastType(43);
    brush.SetStrength(0.8f);
    for (const int32_t mode : {37, 4}) {
        SCOPED_TRACE(mode);
        brush.SetTypeIndex(mode);
        const Result one = StrokeOn(brush, 1);
        for (int stroke = 0; stroke < 3; ++stroke) {
            const Result eight = StrokeOn(brush, 8);
            EXPECT_EQ(DifferingBytes(eight.Colour, one.Colour), 0u) << "stroke " << stroke;
            EXPECT_EQ(DifferingBytes(eight.Alpha, one.Alpha), 0u) << "stroke " << stroke;
        }
    }
}

// The bleed brush paints through the same workers with a kernel of its own.
TEST_F(TouchupStrokeOrderTest, TheBleedBrushBleedsTheSameBytesOnOneTwoAndEightWorkers)
{
    GradedStrokeBrush<KVX_BleedBrush> brush;
    ExpectAlikeOnAnyWorkerCount(brush);
    EXPECT_EQ(Warnings(), std::vector<std::string>());
}

TEST(TouchupTileGrid, CellsFollowTheMapSizeAndMarksStayInsideTheGrid)
{
    const int32_t sizes[][2] = {{512, 13}, {16, 4}, {20000, 512}, {40000, 512}, {0, 4}};
    for (const auto& size : sizes) {
        InitTileGrid(size[0], size[0]);
        EXPECT_EQ(GetStrokeTileGrid().Columns, size[1]) << size[0];
        EXPECT_EQ(GetStrokeTileGrid().Rows, size[1]) << size[0];
    }
    InitTileGrid(512, 512);
    KVX_StrokeTileGrid& grid = GetStrokeTileGrid();
    struct Rect {
        float Min[2], Max[2];
        size_t Marked;
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float corner = 6.0f / 13.0f;
    const Rect rects[] = {
        {{-5.0f, -5.0f}, {-2.0f, -2.0f}, 0},     // wholly below: nothing
        {{corner, corner}, {corner, corner}, 4}, // a point at a cell corner: the cells around it
        {{corner, corner}, {corner, corner}, 0}, // the same cells are listed once
        {{nan, 0.1f}, {0.2f, 0.2f}, 0},          // not finite: nothing
        {{0.1f, 0.1f}, {inf, 0.2f}, 0},
        {{0.9f, -1e30f}, {1e30f, 0.05f}, 2}, // clipped to the grid: two columns of the first row
    };
    size_t listed = 0;
    for (const Rect& r : rects) {
        MarkTiles(grid, r.Min, r.Max);
        EXPECT_EQ(grid.Marked.size() - listed, r.Marked) << r.Min[0] << ".." << r.Max[0];
        listed = grid.Marked.size();
    }
    for (const int32_t cell : grid.Marked) {
        EXPECT_GE(cell, 0);
        EXPECT_LT(cell, grid.Columns * grid.Rows);
    }
    FreeTileGrid();
    EXPECT_EQ(GetStrokeTileGrid().Columns, 0);
}
