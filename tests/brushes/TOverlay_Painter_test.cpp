// The overlay painter's strokes on the real touch-up brush: dabs along the points, their
// spacing, the value table, stipple, the deferred last dab, row runs, the dab callbacks
// and the copies out. A stroke is run as one round where the outcome depends on rounds:
// a job ahead of the stroke's holds the thread until every point and the stop are queued.
#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "brushes/touchup/KVX_TouchupBrush.h"
#include "brushes/TOverlay_Workhorse.h"
#include "foundation/BlendTables.h"
#include "platform/Sync.h"
#include "tests/brushes/PaintTestScene.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr int32_t ViewSide = 64;

class PainterTestBrush : public KVX_TouchupBrush {
public:
    PainterTestBrush()
    {
        SetFirstType(0);
        SetLastType(43);
        SetTypeIndex(0);
    }
};

// The documented alpha of an accumulated value.
uint8_t AlphaOf(float sum)
{
    return static_cast<uint8_t>(std::min(sum, 1.0f) * 255.0f);
}

KVX_Brush_Point At(float x, float y, int32_t index, float pressure = 1.0f)
{
    KVX_Brush_Point p;
    p.X = x;
    p.Y = y;
    p.Index = index;
    p.Weight = pressure;
    return p;
}

// Viewport x of pixel column c's left edge in the test view.
float ColumnX(float c)
{
    return c / float(ViewSide) * 2.0f - 1.0f;
}

} // namespace

class OverlayPainterStrokeTest : public PaintSceneTest {
protected:
    OverlayPainterStrokeTest()
    {
        BuildBlendTables();
        Tools().CurrentTool = &Touchup;
        Touchup.SetSize(0.1f);
        Touchup.SetHardness(0.0f);
        Touchup.SetSpacing(0.5f);
        Touchup.SetDensity(1.0f);
        Shapes().StrokeMask.SetSize(ViewSide, ViewSide, 1);
        Tip(4, 4, 255);
        GetApplication()->TabletPressureVariesPseudoSize = 0;
    }
    ~OverlayPainterStrokeTest() override
    {
        Tiles().HasBrushImage = 0;
        Tiles().TileBrushTexture = 1;
        GetApplication()->TabletPressureVariesPseudoSize = 1;
        GetApplication()->TabletPressureVariesDensity = 0;
        GetApplication()->TabletPressureVariesHardness = 0;
        GetApplication()->TabletPressureVariesStrength = 1;
        Tools().CurrentTool = nullptr;
    }
    KVX_BrushShapeManager& Shapes() { return *Managers().BrushShapeManager; }
    KVX_BrushTileManager& Tiles() { return *Managers().BrushTileManager; }

    void Tip(int32_t w, int32_t h, uint8_t value)
    {
        Shapes().TipMask.SetSize(w, h, 1);
        Shapes().TipMask.Fill(value);
    }

    // One stroke on a painter of its own, all points and the stop in its first round.
    void OneRoundStroke(const std::vector<KVX_Brush_Point>& points)
    {
        TOverlay_Workhorse painter;
        platform::Event gate(true, false);
        ASSERT_TRUE(painter.Post([&gate] { gate.Wait(); }));
        ASSERT_TRUE(painter.Start(Touchup));
        for (const KVX_Brush_Point& p : points) painter.AddPoint(p);
        painter.RequestStrokeStop();
        gate.Set();
        painter.Stop();
        Collect(painter);
    }
    void Collect(TOverlay_Workhorse& painter)
    {
        painter.CopyOut(&Overlay, nullptr, nullptr, nullptr, &Highest);
        painter.GetStampedBounds(Box[0], Box[1], Box[2], Box[3]);
        PointCount = painter.GetPointCount();
    }
    uint8_t OverlayAt(int32_t c, int32_t r) { return Overlay.GetPixels()[size_t(r) * size_t(ViewSide) + size_t(c)]; }
    int32_t Stamped()
    {
        int32_t n = 0;
        const uint8_t* p = Overlay.GetPixels();
        for (int32_t i = 0; p && i < Overlay.GetWidth() * Overlay.GetHeight(); ++i) n += p[i] != 0;
        return n;
    }

    PainterTestBrush Touchup;
    TWEMImageMap Overlay;
    int32_t Highest = -2;
    int32_t PointCount = 0;
    float Box[4] = {};
};

TEST_F(OverlayPainterStrokeTest, OnePointStampsOneTipAlignedWithTheMapAlsoPastTheEdges)
{
    // Centre pixel 32: the 4 x 4 tip covers columns and rows 30..33.
    OneRoundStroke({At(0.0f, 0.0f, 0)});
    EXPECT_EQ(Stamped(), 16);
    EXPECT_EQ(OverlayAt(30, 30), 255);
    EXPECT_EQ(OverlayAt(33, 33), 255);
    EXPECT_EQ(OverlayAt(34, 33), 0);
    EXPECT_EQ(Highest, 0);
    EXPECT_EQ(PointCount, 1);
    EXPECT_FLOAT_EQ(Box[0], 0.0f);
    EXPECT_FLOAT_EQ(Box[2], 0.0f);

    // A tip that reaches past every edge stamps only what the map holds, each tip pixel
    // over its own map pixel: the tip's bottom-left quarter shows at the top-right corner.
    Tip(8, 8, 0);
    uint8_t* tip = Shapes().TipMask.GetPixels();
    for (int32_t i = 0; i < 64; ++i) tip[i] = static_cast<uint8_t>(i + 1);
    Touchup.SetHardness(0.0f);
    OneRoundStroke({At(1.0f, 1.0f, 3)});
    EXPECT_EQ(Stamped(), 16);
    // The dab's left and top are 60: tip pixel (c - 60, r - 60) over map pixel (c, r).
    for (int32_t r = 60; r < 64; ++r)
        for (int32_t c = 60; c < 64; ++c)
            EXPECT_EQ(OverlayAt(c, r), AlphaOf(float((r - 60) * 8 + (c - 60) + 1) / 255.0f)) << c << "," << r;
    EXPECT_EQ(Highest, 3);

    // Wholly outside: nothing stamped, yet the box and the index grow.
    OneRoundStroke({At(-2.5f, 0.0f, 7)});
    EXPECT_EQ(Stamped(), 0);
    EXPECT_EQ(Highest, 7);
    EXPECT_FLOAT_EQ(Box[0], -2.5f);
}

TEST_F(OverlayPainterStrokeTest, DabsAreSpacedAlongTheSegmentsAndAPointIsTriedAsTheNextStart)
{
    // Spacing distance = 0.1 x 0.5 x 2 = 0.1 viewport units (3.2 pixels); a faint tip
    // shows how many dabs cover a pixel.
    Tip(1, 1, 10);
    const float one = AlphaOf(10.0f / 255.0f);
    OneRoundStroke({At(0.0f, 0.0f, 0), At(ColumnX(33), 0.0f, 1)}); // one pixel on
    EXPECT_EQ(Stamped(), 1);
    EXPECT_EQ(OverlayAt(32, 32), one);
    // Points every pixel up to 8 pixels: dabs where the distance first exceeds 0.1.
    std::vector<KVX_Brush_Point> points;
    for (int32_t k = 0; k <= 8; ++k) points.push_back(At(ColumnX(32 + k), 0.0f, k));
    OneRoundStroke(points);
    EXPECT_EQ(Stamped(), 3);
    // Candidates every half pixel: 3.5 pixels (0.109) is the first step past the limit.
    EXPECT_NE(OverlayAt(32, 32), 0);
    EXPECT_NE(OverlayAt(35, 32), 0);
    EXPECT_NE(OverlayAt(39, 32), 0);
    // The last point's own position starts the next segment: it is no dab of its own,
    // until a point beyond it makes it one, with that point's index.
    OneRoundStroke({At(0.0f, 0.0f, 0), At(ColumnX(35.5f), 0.0f, 1)});
    EXPECT_EQ(Stamped(), 1);
    EXPECT_EQ(OverlayAt(35, 32), 0);
    EXPECT_EQ(Highest, 0);
    OneRoundStroke({At(0.0f, 0.0f, 0), At(ColumnX(35.5f), 0.0f, 1), At(ColumnX(36.5f), 0.0f, 2)});
    EXPECT_EQ(Stamped(), 2);
    EXPECT_EQ(OverlayAt(35, 32), one);
    EXPECT_EQ(Highest, 2);
}

TEST_F(OverlayPainterStrokeTest, TheValueTableFollowsHardnessPressureAndSoftSpacing)
{
    struct Case {
        const char* Name;
        float Hardness, Spacing, Pressure;
        uint8_t Tip;
        bool TwoDabs;
        float Expected; // the accumulated value at the dab's centre
    };
    const float h4 = 0.5f * 0.5f * 0.5f * 0.5f;
    const float u = 128.0f / 255.0f;
    const float boosted = std::min(255.0f, 255.0f * u * (1.0f + 255.0f * std::pow(h4, 6.0f))) / 255.0f;
    const float s = 0.05f / 0.1f;
    const Case cases[] = {
        {"hardness 0: the tip value itself", 0.0f, 0.5f, 1.0f, 128, false, u},
        {"hardness 1: any value saturates", 1.0f, 0.5f, 1.0f, 1, false, 1.0f},
        {"strength follows pressure", 0.0f, 0.5f, 0.5f, 128, false, u * 0.5f},
        {"hardness 0.5 boosts", 0.5f, 0.5f, 1.0f, 128, false, boosted},
        {"soft below spacing 0.1", 0.5f, 0.05f, 1.0f, 128, true,
         (1.0f - h4) * (std::pow(boosted, 17.0f) * (1.0f - s) + boosted * s) + h4 * boosted},
        {"one dab below spacing 0.1 is not soft", 0.5f, 0.05f, 1.0f, 128, false, boosted},
    };
    // Spacing distances of 1 and 0.1: dabs never share the one-pixel tip's pixel.
    Touchup.SetSize(1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Touchup.SetHardness(c.Hardness);
        Touchup.SetSpacing(c.Spacing);
        Tip(1, 1, c.Tip);
        std::vector<KVX_Brush_Point> points = {At(0.0f, 0.0f, 0, c.Pressure)};
        // Far enough apart for two dabs that do not overlap, then a point that ends them.
        if (c.TwoDabs) points.push_back(At(0.5f, 0.0f, 1, c.Pressure)), points.push_back(At(0.6f, 0.0f, 2, c.Pressure));
        OneRoundStroke(points);
        EXPECT_EQ(OverlayAt(32, 32), AlphaOf(c.Expected));
    }
}

TEST_F(OverlayPainterStrokeTest, StippleReadsTheRandomTableRowByRowAndCarriesItsPositionAcrossStrokes)
{
    // Density 0.5 at spacing 0.5: effective density 0.5, threshold 127.
    Touchup.SetDensity(0.5f);
    Tip(8, 8, 255);
    OneRoundStroke({At(0.0f, 0.0f, 0)}); // fills the table on the first start
    const uint8_t* table = TOverlay_Workhorse::GetRandomTable();
    ASSERT_NE(table, nullptr);
    for (const int32_t start : {1000, TOverlay_Workhorse::RandomTableSize - 20}) {
        SCOPED_TRACE(start);
        TOverlay_Workhorse::SetRandomPosition(start);
        OneRoundStroke({At(0.0f, 0.0f, 0)});
        int32_t position = start;
        for (int32_t r = 28; r < 36; ++r) {
            // A row never runs past the table's end: it starts again at 0.
            if (position + 8 >= TOverlay_Workhorse::RandomTableSize) position = 0;
            for (int32_t c = 28; c < 36; ++c) EXPECT_EQ(OverlayAt(c, r), table[position++] < 127 ? 255 : 0);
        }
        EXPECT_EQ(TOverlay_Workhorse::GetRandomPosition(), position);
    }
    // Density 1: threshold 255, no stipple, the position stays.
    Touchup.SetDensity(1.0f);
    const int32_t before = TOverlay_Workhorse::GetRandomPosition();
    OneRoundStroke({At(0.0f, 0.0f, 0)});
    EXPECT_EQ(Stamped(), 64);
    EXPECT_EQ(TOverlay_Workhorse::GetRandomPosition(), before);
    // With the Density tablet flag a dab of pressure 0 sets the threshold to 0.
    GetApplication()->TabletPressureVariesDensity = 1;
    GetApplication()->TabletPressureVariesStrength = 0;
    OneRoundStroke({At(0.0f, 0.0f, 0, 0.0f)});
    EXPECT_EQ(Stamped(), 0);
}

TEST_F(OverlayPainterStrokeTest, TheDeferredLastDabIsNotStampedButWidensTheBox)
{
    // Full density with an untiled brush texture: the stroke takes a texture pass.
    Tiles().HasBrushImage = 1;
    Tiles().TileBrushTexture = 0;
    ASSERT_TRUE(Touchup.NeedsTexturePass());
    Tip(1, 1, 255);
    // Spacing distance 0.5: dabs at 0 and 0.51 (the first candidate past 0.5).
    Touchup.SetSize(0.5f);
    OneRoundStroke({At(0.0f, 0.0f, 0), At(0.6f, 0.0f, 1), At(0.7f, 0.0f, 2)});
    EXPECT_EQ(OverlayAt(32, 32), 255);
    EXPECT_EQ(OverlayAt(48, 32), 0);
    EXPECT_EQ(Stamped(), 1);
    EXPECT_NEAR(Box[2], 0.51f, 1e-4f);
    EXPECT_EQ(Highest, 0);
}

TEST_F(OverlayPainterStrokeTest, RowRunsChangeNoResult)
{
    // A soft tip whose middle saturates after a few dabs; the same points in one round
    // and spread over many rounds (row runs are found between rounds).
    Tip(9, 9, 0);
    uint8_t* tip = Shapes().TipMask.GetPixels();
    for (int32_t r = 0; r < 9; ++r)
        for (int32_t c = 0; c < 9; ++c)
            tip[r * 9 + c] = static_cast<uint8_t>(255 - 25 * (std::abs(r - 4) + std::abs(c - 4)));
    Touchup.SetSpacing(0.1f);
    std::vector<KVX_Brush_Point> points;
    for (int32_t k = 0; k < 60; ++k) points.push_back(At(-0.6f + 0.02f * float(k), 0.03f * std::sin(float(k)), k));
    for (int pass = 0; pass < 3; ++pass) points.insert(points.end(), points.begin(), points.begin() + 60);
    OneRoundStroke(points);
    const std::vector<uint8_t> once(Overlay.GetPixels(), Overlay.GetPixels() + ViewSide * ViewSide);
    EXPECT_GT(std::count(once.begin(), once.end(), 255), 40);

    TOverlay_Workhorse painter;
    ASSERT_TRUE(painter.Start(Touchup));
    for (const KVX_Brush_Point& p : points) {
        painter.AddPoint(p);
        platform::SleepMs(1);
    }
    painter.Stop();
    Collect(painter);
    EXPECT_EQ(std::vector<uint8_t>(Overlay.GetPixels(), Overlay.GetPixels() + ViewSide * ViewSide), once);
}

TEST_F(OverlayPainterStrokeTest, TextureAndSmudgeDabsWorkOnThePaintersCopies)
{
    Tiles().HasBrushImage = 1;
    Tiles().TileBrushTexture = 0;
    Touchup.SetHardness(1.0f); // every tip pixel at weight 1
    Touchup.SetSpacing(0.25f);
    Tip(4, 4, 255);
    // A horizontal ramp: pixel (c, r) = (4c, r, 7, 255).
    Touchup.TouchupImage.SetSize(ViewSide, ViewSide, 4);
    uint8_t* image = Touchup.TouchupImage.GetPixels();
    for (int32_t r = 0; r < ViewSide; ++r)
        for (int32_t c = 0; c < ViewSide; ++c) {
            uint8_t* p = image + (size_t(r) * ViewSide + size_t(c)) * 4;
            p[0] = uint8_t(c * 4), p[1] = uint8_t(r), p[2] = 7, p[3] = 255;
        }
    const std::vector<uint8_t> ramp(image, image + ViewSide * ViewSide * 4);
    const auto pixel = [&](int32_t c, int32_t r) {
        return Touchup.TouchupImage.GetPixels() + (size_t(r) * ViewSide + size_t(c)) * 4;
    };

    // Texture: a half-transparent blue colour image moves R, G, B half way; alpha stays.
    Touchup.BrushColourImage.SetSize(4, 4, 4);
    const uint8_t blue[4] = {0, 0, 255, 128};
    Touchup.BrushColourImage.FillWithPixel(blue);
    Touchup.SetTypeIndex(0);
    ASSERT_EQ(Touchup.GetOverlayDabCallback(), &KVX_TouchupBrush::TextureDab);
    TOverlay_Workhorse painter;
    {
        platform::Event gate(true, false);
        ASSERT_TRUE(painter.Post([&gate] { gate.Wait(); }));
        // The texture pass defers the last dab (at 0.503): only the one at 0 runs.
        Touchup.SetSize(1.0f);
        ASSERT_TRUE(painter.Start(Touchup));
        for (const float x : {0.0f, 0.5f, 0.6f}) painter.AddPoint(At(x, 0.0f, 0));
        painter.RequestStrokeStop();
        gate.Set();
        painter.Stop();
        ASSERT_TRUE(painter.CopyOut(nullptr, nullptr, &Touchup.TouchupImage, nullptr, nullptr));
    }
    for (int32_t r = 30; r < 34; ++r)
        for (int32_t c = 30; c < 34; ++c) {
            const uint8_t* was = &ramp[(size_t(r) * ViewSide + size_t(c)) * 4];
            const uint8_t* p = pixel(c, r);
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(p[k], uint8_t(was[k] + Div255Table[(int32_t(blue[k]) - was[k]) * 128 + Div255TableOffset]));
            EXPECT_EQ(p[3], 255);
        }
    EXPECT_EQ(0, std::memcmp(pixel(29, 30), &ramp[(30 * ViewSide + 29) * 4], 4));

    // Smudge: the first dab leaves the picture; the next one, two pixels on, copies what
    // lay two pixels behind it under its tip.
    std::copy(ramp.begin(), ramp.end(), Touchup.TouchupImage.GetPixels());
    Touchup.SetSize(0.1f);
    Touchup.SetTypeIndex(3);
    ASSERT_EQ(Touchup.GetOverlayDabCallback(), &KVX_TouchupBrush::SmudgeDab);
    TOverlay_Workhorse smudger;
    {
        platform::Event gate(true, false);
        ASSERT_TRUE(smudger.Post([&gate] { gate.Wait(); }));
        ASSERT_TRUE(smudger.Start(Touchup));
        // Spacing distance 0.05: dabs at columns 32 and 34 (0.0625 apart).
        for (int32_t k = 0; k < 3; ++k) smudger.AddPoint(At(ColumnX(32.0f + 2.0f * float(k)), 0.0f, k));
        smudger.RequestStrokeStop();
        gate.Set();
        smudger.Stop();
        ASSERT_TRUE(smudger.CopyOut(nullptr, nullptr, &Touchup.TouchupImage, nullptr, nullptr));
    }
    for (int32_t r = 30; r < 34; ++r) {
        for (int32_t c = 32; c < 36; ++c)
            EXPECT_EQ(0, std::memcmp(pixel(c, r), &ramp[(size_t(r) * ViewSide + size_t(c - 2)) * 4], 4)) << c;
        for (int32_t c = 30; c < 32; ++c)
            EXPECT_EQ(0, std::memcmp(pixel(c, r), &ramp[(size_t(r) * ViewSide + size_t(c)) * 4], 4));
    }
}

TEST_F(OverlayPainterStrokeTest, CopyOutOfAnotherSizeReportsAndLeavesThatDestination)
{
    Tiles().HasBrushImage = 1;
    Tiles().TileBrushTexture = 0;
    Touchup.TouchupImage.SetSize(ViewSide, ViewSide, 4);
    Touchup.TouchupAlphaMaskImage.SetSize(ViewSide, ViewSide, 1);
    Touchup.TouchupAlphaMaskImage.Fill(9);
    TOverlay_Workhorse painter;
    ASSERT_TRUE(painter.Start(Touchup));
    painter.Stop();
    TWEMImageMap wrong;
    wrong.SetSize(10, 12, 4);
    wrong.Fill(3);
    TWEMImageMap alpha;
    alpha.SetSize(ViewSide, ViewSide, 1);
    Engine.Host.ClearLog();
    EXPECT_FALSE(painter.CopyOut(nullptr, nullptr, &wrong, &alpha, nullptr));
    const TWEMHostLog log = Engine.Host.GetLog();
    ASSERT_EQ(log.Boxes.size(), 1u);
    EXPECT_EQ(log.Boxes[0].Text,
              "TouchupImage in the overlay workhorse is out of sync dest = {10, 12} , workhorse = {64, 64}");
    const uint8_t* p = wrong.GetPixels();
    EXPECT_TRUE(std::all_of(p, p + 10 * 12 * 4, [](uint8_t b) { return b == 3; }));
    // The other destination was copied.
    EXPECT_EQ(alpha.GetPixels()[100], 9);
}

TEST_F(OverlayPainterStrokeTest, BadPointsAndAnEmptyOverlayMakeNoDabsAndNoPointAsksForMillionsOfSteps)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const auto start = std::chrono::steady_clock::now();
    OneRoundStroke({At(nan, 0.0f, 0), At(0.0f, inf, 1), At(0.0f, 0.0f, 2), At(1e30f, -1e30f, 3)});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(PointCount, 2); // the two finite points
    EXPECT_EQ(OverlayAt(32, 32), 255);
    EXPECT_LE(Box[2], 3.0f);
    EXPECT_GE(Box[1], -3.0f);

    Shapes().StrokeMask.SetSize(0, 0, 1);
    OneRoundStroke({At(0.0f, 0.0f, 0), At(0.5f, 0.5f, 1)});
    EXPECT_EQ(Overlay.GetWidth(), 0);
    EXPECT_EQ(Highest, -1);
    EXPECT_FLOAT_EQ(Box[0], 2.0f); // empty
}

TEST_F(OverlayPainterStrokeTest, AStartDuringAStrokeStopsItFirstAndTheThreadOutlivesStrokes)
{
    TOverlay_Workhorse painter;
    const platform::ThreadId thread = painter.GetThreadId();
    ASSERT_TRUE(painter.Start(Touchup));
    for (int32_t k = 0; k < 200; ++k) painter.AddPoint(At(-0.9f + 0.009f * float(k), 0.0f, k));
    // No stop: the next press's start ends the old stroke before it rebuilds the buffers.
    Tip(2, 2, 255);
    ASSERT_TRUE(painter.Start(Touchup));
    painter.AddPoint(At(0.5f, 0.5f, 0));
    painter.Stop();
    Collect(painter);
    EXPECT_EQ(Highest, 0);
    EXPECT_EQ(Stamped(), 4);
    EXPECT_EQ(painter.GetThreadId(), thread);
    EXPECT_TRUE(painter.IsRunning());
    // Shutdown empties the images; the thread ends only with the painter.
    painter.Shutdown();
    EXPECT_TRUE(painter.IsRunning());
    EXPECT_TRUE(painter.CopyOut(&Overlay, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(Overlay.GetWidth(), 0);
}

namespace {

// Overlay rows that differ between two masks of the test view.
std::vector<int32_t> ChangedRows(TWEMImageMap& a, TWEMImageMap& b)
{
    std::vector<int32_t> rows;
    for (int32_t r = 0; r < ViewSide; ++r)
        if (std::memcmp(a.GetPixels() + size_t(r) * ViewSide, b.GetPixels() + size_t(r) * ViewSide, ViewSide))
            rows.push_back(r);
    return rows;
}

bool SameBytes(TWEMImageMap& a, TWEMImageMap& b)
{
    return a.GetByteCount() == b.GetByteCount() && a.GetPixels() && b.GetPixels() &&
           std::memcmp(a.GetPixels(), b.GetPixels(), a.GetByteCount()) == 0;
}

} // namespace

// A frame's band copy after each point: the rows it hands over hold every row that changed
// since the frame before and at most a tip's height more; the mask (and the smudged picture)
// then equal a whole copy, mirrored as a whole where mirror painting is on; a frame without
// new dabs copies nothing; the stroke's first copy is whole, over an earlier stroke's mask.
TEST_F(OverlayPainterStrokeTest, EachFrameCopiesOnlyTheRowsStampedSinceAndShowsEveryDab)
{
    struct Case {
        const char* Name;
        bool Mirrored, Smudge;
    };
    for (const Case& c : {Case{"plain", false, false}, Case{"mirrored", true, false}, Case{"smudge", false, true}}) {
        SCOPED_TRACE(c.Name);
        Tools().MirrorX = Tools().MirrorY = c.Mirrored;
        Tiles().HasBrushImage = c.Smudge;
        Tiles().TileBrushTexture = !c.Smudge;
        Touchup.SetTypeIndex(c.Smudge ? 3 : 0);
        Touchup.TouchupImage.SetSize(c.Smudge ? ViewSide : 0, c.Smudge ? ViewSide : 0, 4);
        if (c.Smudge)
            for (int32_t i = 0; i < ViewSide * ViewSide * 4; ++i) Touchup.TouchupImage.GetPixels()[i] = uint8_t(i * 7);
        TWEMImageMap& mask = Shapes().StrokeMask;
        mask.Fill(7);
        TWEMImageMap* picture = c.Smudge ? &Touchup.TouchupImage : nullptr;
        TOverlay_Workhorse painter;
        ASSERT_TRUE(painter.Start(Touchup));
        OverlayBand band;
        ASSERT_TRUE(painter.CopyOutBand(&mask, picture, nullptr, nullptr, false, band));
        EXPECT_EQ(band.Top, 0);
        EXPECT_EQ(band.Bottom, ViewSide);
        EXPECT_TRUE(std::all_of(mask.GetPixels(), mask.GetPixels() + ViewSide * ViewSide, [](uint8_t b) {
            return b == 0;
        })) << "the earlier stroke's mask is gone";
        TWEMImageMap before, whole, wholePicture;
        wholePicture.SetSize(c.Smudge ? ViewSide : 0, c.Smudge ? ViewSide : 0, 4);
        const float ys[] = {-0.8f, -0.55f, 0.1f, 0.5f};
        for (int32_t k = 0; k < 4; ++k) {
            before.CopyPixelsFrom(mask);
            painter.AddPoint(At(-0.3f, ys[k], k));
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (painter.GetPointCount() < k + 1 && std::chrono::steady_clock::now() < until) platform::SleepMs(1);
            int32_t index = -2;
            ASSERT_TRUE(painter.CopyOutBand(&mask, picture, nullptr, &index, false, band));
            EXPECT_EQ(index, painter.GetHighestPaintedIndex());
            ASSERT_TRUE(painter.CopyOut(&whole, nullptr, c.Smudge ? &wholePicture : nullptr, nullptr, nullptr));
            if (c.Mirrored) {
                TWEMImageMap flat;
                flat.CopyPixelsFrom(whole);
                const uint8_t* f = flat.GetPixels();
                for (int32_t r = 0; r < ViewSide; ++r)
                    for (int32_t col = 0; col < ViewSide; ++col) {
                        const int32_t r2 = ViewSide - 1 - r, c2 = ViewSide - 1 - col;
                        whole.GetPixels()[r * ViewSide + col] =
                            std::max({f[r * ViewSide + col], f[r * ViewSide + c2], f[r2 * ViewSide + col],
                                      f[r2 * ViewSide + c2]});
                    }
            }
            EXPECT_TRUE(SameBytes(mask, whole)) << "point " << k;
            if (c.Smudge) EXPECT_TRUE(SameBytes(Touchup.TouchupImage, wholePicture)) << "point " << k;
            if (k == 0) continue; // the first point's dab may wait for a second
            ASSERT_FALSE(band.Empty()) << "point " << k;
            if (!c.Mirrored) {
                const std::vector<int32_t> changed = ChangedRows(before, mask);
                ASSERT_FALSE(changed.empty());
                EXPECT_LE(band.Top, changed.front());
                EXPECT_GT(band.Bottom, changed.back());
                EXPECT_LE(band.Bottom - band.Top, changed.back() - changed.front() + 1 + 4) << "point " << k;
                // The stroke's rows hold every row its overlay covers, the preview draws no others.
                for (int32_t r = 0; r < ViewSide; ++r) {
                    const uint8_t* row = mask.GetPixels() + size_t(r) * ViewSide;
                    if (std::any_of(row, row + ViewSide, [](uint8_t v) { return v != 0; }))
                        EXPECT_TRUE(r >= band.StrokeTop && r < band.StrokeBottom) << "row " << r;
                }
                EXPECT_LE(band.StrokeTop, band.Top);
                EXPECT_GE(band.StrokeBottom, band.Bottom);
            }
            ASSERT_TRUE(painter.CopyOutBand(&mask, picture, nullptr, nullptr, false, band));
            EXPECT_TRUE(band.Empty()) << "no dab since the last frame";
            EXPECT_FALSE(band.Pending);
        }
        if (c.Mirrored)
            for (int32_t r = 0; r < ViewSide; ++r)
                EXPECT_EQ(mask.GetPixels()[r * ViewSide + 3], mask.GetPixels()[(ViewSide - 1 - r) * ViewSide + 60]);
        painter.RequestStrokeStop();
        painter.Stop();
        // The stroke's end copies the whole overlay: what the last frame showed, unmirrored.
        TWEMImageMap last;
        last.CopyPixelsFrom(mask);
        ASSERT_TRUE(painter.CopyOut(&Overlay, nullptr, nullptr, nullptr, nullptr));
        if (!c.Mirrored) EXPECT_TRUE(SameBytes(Overlay, last));
    }
    Tools().MirrorX = Tools().MirrorY = 0;
}

// A frame's copy right after a point was queued waits for the painter's round that takes
// it: the copy holds that point's dabs, with nothing left pending. A painter kept from
// running is waited for only so long: the copy then says the points are pending.
TEST_F(OverlayPainterStrokeTest, AFramesCopyHoldsThePointsQueuedBeforeIt)
{
    TWEMImageMap& mask = Shapes().StrokeMask;
    {
        TOverlay_Workhorse painter;
        painter.SetQueuedPointWait(60.0); // only a stopped painter takes as long
        ASSERT_TRUE(painter.Start(Touchup));
        OverlayBand band;
        TWEMImageMap whole;
        const float ys[] = {-0.8f, -0.55f, 0.1f, 0.5f};
        for (int32_t k = 0; k < 4; ++k) {
            painter.AddPoint(At(-0.3f, ys[k], k));
            int32_t index = -2;
            ASSERT_TRUE(painter.CopyOutBand(&mask, nullptr, nullptr, &index, false, band));
            EXPECT_FALSE(band.Pending) << "point " << k;
            // The first point's dab may wait for a second point.
            if (k > 0) EXPECT_EQ(index, k);
            ASSERT_TRUE(painter.CopyOut(&whole, nullptr, nullptr, nullptr, nullptr));
            EXPECT_TRUE(SameBytes(mask, whole)) << "point " << k;
        }
        painter.RequestStrokeStop();
        painter.Stop();
    }
    TOverlay_Workhorse painter;
    platform::Event gate(true, false);
    ASSERT_TRUE(painter.Post([&gate] { gate.Wait(); }));
    painter.SetQueuedPointWait(0.005);
    ASSERT_TRUE(painter.Start(Touchup));
    painter.AddPoint(At(0.0f, 0.0f, 0));
    painter.AddPoint(At(0.2f, 0.0f, 1));
    OverlayBand band;
    int32_t index = -2;
    ASSERT_TRUE(painter.CopyOutBand(&mask, nullptr, nullptr, &index, false, band));
    EXPECT_TRUE(band.Pending);
    EXPECT_EQ(index, -1);
    gate.Set();
    painter.RequestStrokeStop();
    painter.Stop();
}
