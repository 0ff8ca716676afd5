// The shape brush's masks on small masks: the rectangle's and the ellipse's texels and
// thresholds, the polygon's row fill against the per-texel rule it keeps, the ties of that
// rule, the stretched tip and the sampler. The masks sit between guard bytes, so a write
// outside the mask is seen.
#include "brushes/shapes/ShapeMasks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr uint8_t Guard = 0xA5;
constexpr size_t GuardBytes = 64;

// A mask of w x h bytes with guards on both sides; dirty bytes inside to see the clearing.
struct GuardedMask {
    GuardedMask(int32_t w, int32_t h) : W(w), H(h), Bytes(size_t(w) * size_t(h) + 2 * GuardBytes, Guard)
    {
        for (size_t i = 0; i < size_t(w) * size_t(h); ++i) Bytes[GuardBytes + i] = 7;
    }
    KVX_ShapeMask Mask(bool useTip = false, const uint8_t* tip = nullptr, int32_t tw = 0, int32_t th = 0)
    {
        KVX_ShapeMask m;
        m.Pixels = Bytes.data() + GuardBytes;
        m.Width = W;
        m.Height = H;
        m.UseBrushShape = useTip;
        m.Tip = tip;
        m.TipWidth = tw;
        m.TipHeight = th;
        return m;
    }
    uint8_t At(int32_t i, int32_t j) const { return Bytes[GuardBytes + size_t(j) * size_t(W) + size_t(i)]; }
    bool GuardsIntact() const
    {
        for (size_t k = 0; k < GuardBytes; ++k)
            if (Bytes[k] != Guard || Bytes[Bytes.size() - 1 - k] != Guard) return false;
        return true;
    }
    // The set texels as a box; empty (min > max) when none.
    struct Box {
        int32_t X0 = 1 << 30, Y0 = 1 << 30, X1 = -1, Y1 = -1;
        int32_t Count = 0;
    };
    Box Set() const
    {
        Box b;
        for (int32_t j = 0; j < H; ++j)
            for (int32_t i = 0; i < W; ++i)
                if (At(i, j)) {
                    b.X0 = std::min(b.X0, i), b.X1 = std::max(b.X1, i);
                    b.Y0 = std::min(b.Y0, j), b.Y1 = std::max(b.Y1, j);
                    ++b.Count;
                }
        return b;
    }
    int32_t W, H;
    std::vector<uint8_t> Bytes;
};

// The polygon's texels by the per-texel rule, as the builder's contract states it.
std::vector<uint8_t> PolygonByRule(const std::vector<float>& points, int32_t W, int32_t H, bool useTip,
                                   const uint8_t* tip, int32_t tw, int32_t th)
{
    std::vector<uint8_t> out(size_t(W) * size_t(H), 0);
    const int32_t n = int32_t(points.size() / 2);
    if (n < 3) return out;
    std::vector<float> q;
    float minX = 1, minY = 1, maxX = -1, maxY = -1;
    for (int32_t k = 0; k < n; ++k) {
        const float x = points[2 * size_t(k)], y = points[2 * size_t(k) + 1];
        q.push_back(std::trunc((x + 1.0f) * 0.5f * float(W)));
        q.push_back(std::trunc((y + 1.0f) * 0.5f * float(H)));
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    const auto texel = [](float v, int32_t size, int32_t last) {
        const float t = (v + 1.0f) * 0.5f * float(size);
        return std::clamp(int32_t(std::trunc(std::clamp(t, -1e9f, 1e9f))), 0, last);
    };
    const int32_t left = texel(minX, W, W - 1), right = texel(maxX, W, W - 1);
    const int32_t top = texel(minY, H, H - 1), bottom = texel(maxY, H, H - 1);
    for (int32_t j = 0; j < H; ++j)
        for (int32_t i = 0; i < W; ++i) {
            if (!useTip && !(j >= top && j < bottom && i >= left && i < right)) continue;
            if (!IsInsidePolygon(q.data(), n, i, j)) continue;
            out[size_t(j) * W + i] =
                useTip ? SampleGreyBilinear(tip, tw, th, float(i - left) * (1.0f / float(right - left)) * float(tw),
                                            float(j - top) * (1.0f / float(bottom - top)) * float(th))
                       : 255;
        }
    return out;
}

} // namespace

TEST(ShapeMaskTest, RectanglesFillTheirTruncatedBoxWithoutItsLastColumnAndRow)
{
    struct Case {
        KVX_ToolPoint S, C;
        bool FromCentre;
        int32_t X0, X1, Y0, Y1; // set texels x0 <= i < x1, y0 <= j < y1; x1 == x0 for none
        float Bounds[4];
    };
    const Case cases[] = {
        {{0.0f, 0.0f}, {0.5f, 0.5f}, false, 50, 75, 50, 75, {-0.55f, -0.55f, 0.55f, 0.55f}},
        {{0.0f, 0.0f}, {0.5f, 0.5f}, true, 25, 75, 25, 75, {-1.6f, -1.6f, 0.6f, 0.6f}},
        // Dragged up and to the left: the same box.
        {{0.5f, 0.5f}, {0.0f, 0.0f}, false, 50, 75, 50, 75, {-0.05f, -0.05f, 1.05f, 1.05f}},
        // Truncated corners: 50.6 .. 60.4 gives 50 .. 59.
        {{0.012f, 0.012f}, {0.208f, 0.208f}, false, 50, 60, 50, 60, {-0.2036f, -0.2036f, 0.2276f, 0.2276f}},
        // Narrower than 0.9 texel in one direction: nothing.
        {{0.0f, 0.0f}, {0.017f, 0.5f}, false, 0, 0, 0, 0, {-0.0187f, -0.55f, 0.0187f, 0.55f}},
        {{0.0f, 0.0f}, {0.5f, 0.0f}, false, 0, 0, 0, 0, {-0.55f, 0.0f, 0.55f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.S.x << "," << c.S.y << " -> " << c.C.x << "," << c.C.y
                                        << (c.FromCentre ? " from the centre" : ""));
        GuardedMask mask(100, 100);
        const KVX_ShapeBounds b = BuildRectangleMask(mask.Mask(), c.S, c.C, c.FromCentre);
        const GuardedMask::Box set = mask.Set();
        if (c.X1 == c.X0) {
            EXPECT_EQ(set.Count, 0);
        } else {
            EXPECT_EQ(set.X0, c.X0);
            EXPECT_EQ(set.X1, c.X1 - 1);
            EXPECT_EQ(set.Y0, c.Y0);
            EXPECT_EQ(set.Y1, c.Y1 - 1);
            EXPECT_EQ(set.Count, (c.X1 - c.X0) * (c.Y1 - c.Y0)) << "a full box of 255";
            EXPECT_EQ(mask.At(c.X0, c.Y0), 255);
        }
        EXPECT_NEAR(b.MinX, c.Bounds[0], 1e-4f);
        EXPECT_NEAR(b.MinY, c.Bounds[1], 1e-4f);
        EXPECT_NEAR(b.MaxX, c.Bounds[2], 1e-4f);
        EXPECT_NEAR(b.MaxY, c.Bounds[3], 1e-4f);
        EXPECT_TRUE(mask.GuardsIntact());
    }
}

// The rectangle's own rule writes over its unclamped box: past the viewport's edge, or
// from a centre near it, that is outside the mask.
TEST(ShapeMaskTest, ARectanglePastTheViewportsEdgeFillsOnlyTheMask)
{
    struct Case {
        KVX_ToolPoint S, C;
        bool FromCentre;
        int32_t X0, Y0; // the set texels run from here to the mask's far corner
    };
    const Case cases[] = {
        {{0.5f, 0.5f}, {1.7f, 1.3f}, false, 75, 75},
        {{0.8f, 0.9f}, {0.6f, 0.7f}, true, 80, 85},
        {{-0.5f, -0.5f}, {-1.9f, -2.5f}, false, 0, 0},
    };
    for (const Case& c : cases) {
        GuardedMask mask(100, 100);
        BuildRectangleMask(mask.Mask(), c.S, c.C, c.FromCentre);
        EXPECT_TRUE(mask.GuardsIntact());
        const GuardedMask::Box set = mask.Set();
        if (c.X0 == 0) {
            EXPECT_EQ(set.X0, 0);
            EXPECT_EQ(set.Y0, 0);
            EXPECT_EQ(set.X1, 24);
            EXPECT_EQ(set.Y1, 24);
        } else {
            EXPECT_EQ(set.X0, c.X0);
            EXPECT_EQ(set.Y0, c.Y0);
            EXPECT_EQ(set.X1, 99);
            EXPECT_EQ(set.Y1, 99);
        }
    }
}

TEST(ShapeMaskTest, TheTipIsStretchedOverTheWholeBoxEvenWhereTheMaskCutsIt)
{
    // A 4 x 1 tip of four levels: the box's quarters take them, left to right.
    const uint8_t tip[4] = {10, 80, 160, 240};
    GuardedMask mask(40, 40);
    // Texels -20 .. 19 across: the left half lies outside the mask.
    BuildRectangleMask(mask.Mask(true, tip, 4, 1), {-2.0f, -0.5f}, {0.0f, 0.5f}, false);
    EXPECT_TRUE(mask.GuardsIntact());
    for (int32_t i = 0; i < 20; ++i) {
        const float x = float(i + 20) * (1.0f / 40.0f) * 4.0f;
        EXPECT_EQ(mask.At(i, 20), SampleGreyBilinear(tip, 4, 1, x, 0.0f)) << i;
    }
    EXPECT_EQ(mask.At(5, 20), 160);  // the third quarter's middle, not the first's
    EXPECT_EQ(mask.At(19, 20), 240); // the clamped end
}

TEST(ShapeMaskTest, EllipsesAreTestedAtWholeTexelsAndNeedARadiusOfOneTexel)
{
    GuardedMask mask(80, 80);
    // Centre (40, 40), radii (10, 10) in texels.
    BuildEllipseMask(mask.Mask(), {0.0f, 0.0f}, {0.25f, 0.25f}, true);
    EXPECT_EQ(mask.At(50, 40), 0) << "on the rim: q = 1";
    EXPECT_EQ(mask.At(49, 40), 255);
    EXPECT_EQ(mask.At(40, 30), 0);
    EXPECT_EQ(mask.At(40, 31), 255);
    EXPECT_EQ(mask.At(47, 47), 255);
    EXPECT_EQ(mask.At(48, 48), 0);

    for (const KVX_ToolPoint rim : {KVX_ToolPoint{0.019f, 0.3f}, KVX_ToolPoint{0.3f, 0.019f}}) {
        GuardedMask small(100, 100);
        BuildEllipseMask(small.Mask(), {0.0f, 0.0f}, rim, true);
        EXPECT_EQ(small.Set().Count, 0);
    }
}

TEST(ShapeMaskTest, AnEllipseSetsExactlyTheTexelsOfItsRuleAnywhereOnTheMask)
{
    struct Case {
        KVX_ToolPoint S, C;
        bool FromCentre;
    };
    const Case cases[] = {{{0.1f, -0.2f}, {0.47f, 0.13f}, true},
                          {{-0.9f, -0.3f}, {0.4f, 0.8f}, false},
                          {{0.95f, 0.95f}, {0.3f, 0.1f}, true},
                          {{-0.3f, 0.2f}, {-0.35f, 0.9f}, false}};
    for (const Case& c : cases) {
        GuardedMask mask(97, 61);
        const KVX_ShapeBounds b = BuildEllipseMask(mask.Mask(), c.S, c.C, c.FromCentre);
        EXPECT_TRUE(mask.GuardsIntact());
        KVX_ToolPoint O = c.S, R = c.C;
        if (!c.FromCentre) {
            O = {(c.S.x + c.C.x) * 0.5f, (c.S.y + c.C.y) * 0.5f};
            R = {O.x + (c.C.x - c.S.x) * 0.5f, O.y + (c.C.y - c.S.y) * 0.5f};
        }
        EXPECT_NEAR(b.MinX, O.x - std::fabs(O.x - R.x) * 1.1f, 1e-5f);
        EXPECT_NEAR(b.MaxY, O.y + std::fabs(O.y - R.y) * 1.1f, 1e-5f);
        const float CX = (O.x + 1.0f) * 0.5f * 97.0f, CY = (O.y + 1.0f) * 0.5f * 61.0f;
        const float RX = std::fabs(CX - (R.x + 1.0f) * 0.5f * 97.0f), RY = std::fabs(CY - (R.y + 1.0f) * 0.5f * 61.0f);
        int32_t set = 0;
        for (int32_t j = 0; j < 61; ++j)
            for (int32_t i = 0; i < 97; ++i) {
                const float dx = float(i) - CX, dy = float(j) - CY;
                const bool inside = dx * dx / (RX * RX) + dy * dy / (RY * RY) < 1.0f;
                ASSERT_EQ(mask.At(i, j), inside ? 255 : 0) << i << "," << j;
                set += inside;
            }
        EXPECT_GT(set, 0);
    }
}

TEST(ShapeMaskTest, ThePolygonRuleCountsNoHorizontalEdgeAndAVertexOnlyForItsLowerEdges)
{
    // A diamond with a vertex on row 5 at either side, and a flat top on row 9.
    const float q[] = {5, 1, 9, 5, 7, 9, 3, 9, 1, 5};
    struct Case {
        int32_t I, J;
        uint8_t Inside;
    };
    const Case cases[] = {
        {5, 5, 255}, // the middle
        // Row 5 passes through the side vertices: of the two edges at each, only the one
        // that has the vertex as its larger y counts. At (9, 5) that edge alone crosses;
        // at (1, 5) both it and the right side do (a crossing at i counts), so it is out.
        {9, 5, 255},
        {10, 5, 0},
        {2, 5, 255},
        {1, 5, 0},
        {0, 5, 0},
        // Row 9 is the flat top: the horizontal edge never counts, the sides do, so the
        // row is inside between them.
        {5, 9, 255},
        {4, 9, 255},
        {3, 9, 0},
        {8, 9, 0},
        // Row 1 is the bottom vertex: both its edges have it as their smaller y.
        {5, 1, 0},
        {5, 2, 255},
    };
    for (const Case& c : cases) EXPECT_EQ(IsInsidePolygon(q, 5, c.I, c.J), c.Inside) << c.I << "," << c.J;
    EXPECT_EQ(IsInsidePolygon(q, 0, 5, 5), 0);
}

TEST(ShapeMaskTest, APolygonLeavesItsBoxsLastColumnAndRowWithoutTheTipAndSetsThemWithIt)
{
    // A pentagon over texels (20, 10), (30, 20), (25, 30), (15, 30), (10, 20) of a 40 x 40
    // mask: its box runs to column 30 and row 30, where the rule holds at (30, 20) and
    // along the flat top.
    const std::vector<float> points = {0.0f, -0.5f, 0.5f, 0.0f, 0.25f, 0.5f, -0.25f, 0.5f, -0.5f, 0.0f};
    const uint8_t tip[1] = {200};
    GuardedMask plain(40, 40), tipped(40, 40);
    const KVX_ShapeBounds b = BuildPolygonMask(plain.Mask(), points.data(), 5);
    BuildPolygonMask(tipped.Mask(true, tip, 1, 1), points.data(), 5);
    EXPECT_FLOAT_EQ(b.MinX, -0.5f);
    EXPECT_FLOAT_EQ(b.MaxY, 0.5f);
    EXPECT_EQ(plain.At(29, 20), 255);
    EXPECT_EQ(plain.At(30, 20), 0);
    EXPECT_EQ(tipped.At(30, 20), 200);
    EXPECT_EQ(plain.At(20, 29), 255);
    EXPECT_EQ(plain.At(20, 30), 0);
    EXPECT_EQ(tipped.At(20, 30), 200);
    EXPECT_EQ(plain.Set().X1, 29);
    EXPECT_EQ(plain.Set().Y1, 29);
    EXPECT_EQ(tipped.Set().X1, 30);
    EXPECT_EQ(tipped.Set().Y1, 30);

    for (const int32_t count : {0, 1, 2}) {
        GuardedMask none(40, 40);
        BuildPolygonMask(none.Mask(true, tip, 1, 1), points.data(), count);
        EXPECT_EQ(none.Set().Count, 0) << count << " points";
    }
}

TEST(ShapeMaskTest, ThePolygonsRowFillSetsWhatThePerTexelRuleSetsForAnyPath)
{
    std::mt19937 random(71);
    std::uniform_real_distribution<float> inside(-0.95f, 0.95f), beyond(-1.4f, 1.4f);
    uint8_t tip[9 * 7];
    for (size_t k = 0; k < sizeof tip; ++k) tip[k] = uint8_t(k * 37 % 251);
    std::vector<std::vector<float>> paths = {
        {-0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f},              // a square on whole texels
        {-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, -0.5f, -0.5f, 0.5f},              // a bow tie
        {0.0f, -0.9f, 0.0f, 0.9f, 0.4f, 0.9f, 0.4f, -0.9f},                // vertical edges
        {-0.7f, 0.1f, 0.7f, 0.1f, 0.7f, 0.3f, -0.7f, 0.3f},                // horizontal edges
        {-0.3f, -0.3f, -0.3f, -0.3f, 0.6f, 0.2f, 0.6f, 0.2f, -0.1f, 0.8f}, // repeated corners
    };
    for (int n : {3, 7, 40, 300}) {
        std::vector<float> path;
        for (int k = 0; k < n; ++k) path.insert(path.end(), {inside(random), inside(random)});
        paths.push_back(path);
        path.clear();
        for (int k = 0; k < n; ++k) path.insert(path.end(), {beyond(random), beyond(random)});
        paths.push_back(path);
    }
    for (size_t p = 0; p < paths.size(); ++p)
        for (const bool useTip : {false, true}) {
            SCOPED_TRACE(testing::Message() << "path " << p << (useTip ? " with the tip" : ""));
            GuardedMask mask(83, 57);
            BuildPolygonMask(mask.Mask(useTip, tip, 9, 7), paths[p].data(), int32_t(paths[p].size() / 2));
            EXPECT_TRUE(mask.GuardsIntact());
            const std::vector<uint8_t> expected = PolygonByRule(paths[p], 83, 57, useTip, tip, 9, 7);
            int32_t differ = 0, set = 0;
            for (int32_t j = 0; j < 57; ++j)
                for (int32_t i = 0; i < 83; ++i) {
                    differ += mask.At(i, j) != expected[size_t(j) * 83 + i];
                    set += expected[size_t(j) * 83 + i] != 0;
                }
            EXPECT_EQ(differ, 0);
            if (p < 4) EXPECT_GT(set, 0);
        }
}

TEST(ShapeMaskTest, TheGreySamplerBlendsBetweenCentresClampsAtTheEdgesAndTakesNoNumberAsZero)
{
    // 3 x 2: rows bottom first.
    const uint8_t image[6] = {0, 100, 200, 50, 150, 250};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float X, Y;
        uint8_t Value;
    };
    const Case cases[] = {
        {0.5f, 0.5f, 0},   {1.5f, 0.5f, 100}, {1.0f, 0.5f, 50},  {2.5f, 1.5f, 250}, {1.5f, 1.0f, 125},
        {1.25f, 0.5f, 75}, {-3.0f, 0.5f, 0},  {9.0f, 0.5f, 200}, {9.0f, 9.0f, 250}, {nan, 1.5f, 50},
        {1.5f, nan, 100},  {inf, 0.5f, 200},  {-inf, -inf, 0},   {1.0f, 1.0f, 75},
    };
    for (const Case& c : cases) EXPECT_EQ(SampleGreyBilinear(image, 3, 2, c.X, c.Y), c.Value) << c.X << "," << c.Y;
    // Halfway between 1 and 2 the blend is 1.5, truncated.
    const uint8_t pair[2] = {1, 2};
    EXPECT_EQ(SampleGreyBilinear(pair, 2, 1, 1.0f, 0.5f), 1);
    EXPECT_EQ(SampleGreyBilinear(nullptr, 3, 2, 1.0f, 1.0f), 0);
    EXPECT_EQ(SampleGreyBilinear(image, 0, 2, 1.0f, 1.0f), 0);
}
