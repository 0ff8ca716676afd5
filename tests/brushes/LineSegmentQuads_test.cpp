// The line brush's quads and their one-byte raster instance: the order of segment and join
// quads for open and closed paths, the miter and the bevel at the joins, quads of no area,
// the one-sided triangles, and the union of the quads in a mask.
#include "Renderer/Renderer4/KVX_RowLockArray.h"
#include "brushes/shapes/KVX_ConnectedLineBrush.h"
#include "brushes/shapes/LineSegmentQuads.h"
#include "foundation/BlendTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

std::vector<std::unique_ptr<KVX_Brush_Point>> Path(std::initializer_list<KVX_ToolPoint> points)
{
    std::vector<std::unique_ptr<KVX_Brush_Point>> out;
    for (const KVX_ToolPoint& p : points) {
        out.push_back(std::make_unique<KVX_Brush_Point>());
        out.back()->X = p.x;
        out.back()->Y = p.y;
    }
    return out;
}

std::vector<KVX_LineSegmentQuad> Quads(std::initializer_list<KVX_ToolPoint> points, bool close, float half = 0.1f,
                                       float aspect = 1.0f)
{
    std::vector<KVX_LineSegmentQuad> out;
    BuildLineSegmentQuads(Path(points), out, close, half, aspect);
    return out;
}

// Twice the signed area of (a, b, c), as the raster instance's orientation test takes it.
float Turn(KVX_ToolPoint a, KVX_ToolPoint b, KVX_ToolPoint c)
{
    return (c.y - a.y) * (b.x - a.x) - (b.y - a.y) * (c.x - a.x);
}

// The midpoint of a segment quad's start corners: the path point it starts at.
KVX_ToolPoint Start(const KVX_LineSegmentQuad& q)
{
    return {(q.C[0].x + q.C[1].x) * 0.5f, (q.C[0].y + q.C[1].y) * 0.5f};
}

class LineRasterTest : public ::testing::Test {
protected:
    LineRasterTest()
    {
        BuildBlendTables();
        BuildGammaTable();
        Locks.Resize(Side);
    }
    static constexpr int32_t Side = 32;
    void Fill(const float* a, const float* b, const float* c, bool twoSided = false)
    {
        KVX_ConnectedLineBrush::RasterizeQuads(a, b, c, Side, Side, Side, Mask.data(), 1, twoSided, Locks);
    }
    int32_t Count(uint8_t value) const { return int32_t(std::count(Mask.begin(), Mask.end(), value)); }
    uint8_t At(int32_t x, int32_t y) const { return Mask[size_t(y) * Side + size_t(x)]; }
    std::vector<uint8_t> Mask = std::vector<uint8_t>(size_t(Side) * Side, 0);
    KVX_RowLockArray Locks;
};

} // namespace

TEST(LineSegmentQuadsTest, OpenAndClosedPathsGiveTheirQuadsInOrder)
{
    const KVX_ToolPoint p0{-0.5f, -0.5f}, p1{0.5f, -0.5f}, p2{0.5f, 0.5f};
    struct Case {
        std::vector<KVX_ToolPoint> Points;
        bool Close;
        // Per quad: a join (at the point) or a segment (starting at the point).
        std::vector<std::pair<bool, KVX_ToolPoint>> Expected;
    };
    const Case cases[] = {
        {{p0}, false, {}},
        {{p0}, true, {}},
        {{p0, p1}, false, {{false, p0}}},
        {{p0, p1}, true, {{false, p0}}},
        {{p0, p1, p2}, false, {{false, p0}, {false, p1}, {true, p1}}},
        {{p0, p1, p2}, true, {{false, p0}, {true, p0}, {false, p1}, {true, p1}, {false, p2}, {true, p2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Points.size() << " points" << (c.Close ? ", closed" : ""));
        std::vector<std::unique_ptr<KVX_Brush_Point>> path;
        for (const KVX_ToolPoint& p : c.Points) {
            path.push_back(std::make_unique<KVX_Brush_Point>());
            path.back()->X = p.x, path.back()->Y = p.y;
        }
        std::vector<KVX_LineSegmentQuad> quads(1); // appended to, never cleared
        BuildLineSegmentQuads(path, quads, c.Close, 0.1f, 1.0f);
        ASSERT_EQ(quads.size(), c.Expected.size() + 1);
        for (size_t k = 0; k < c.Expected.size(); ++k) {
            const KVX_LineSegmentQuad& q = quads[k + 1];
            EXPECT_EQ(q.IsJoin, c.Expected[k].first ? 1 : 0) << k;
            // A join's last corner is the path point; a segment starts there.
            const KVX_ToolPoint at = q.IsJoin ? q.C[3] : Start(q);
            EXPECT_NEAR(at.x, c.Expected[k].second.x, 1e-6f) << k;
            EXPECT_NEAR(at.y, c.Expected[k].second.y, 1e-6f) << k;
        }
    }
}

TEST(LineSegmentQuadsTest, ARightAngleJoinsAtTheOuterEdgesMeetingAndAReversalAtTheirMiddle)
{
    // A left turn of 90 degrees at (1, 0): the outer corner lies at (1 + h, -h).
    const float h = 0.125f;
    const std::vector<KVX_LineSegmentQuad> turn = Quads({{0, 0}, {1, 0}, {1, 1}}, false, h);
    ASSERT_EQ(turn.size(), 3u);
    // The segments are widened by exactly h on both sides.
    EXPECT_FLOAT_EQ(turn[0].C[0].y, h);
    EXPECT_FLOAT_EQ(turn[0].C[1].y, -h);
    EXPECT_FLOAT_EQ(turn[1].C[0].x, 1.0f - h);
    EXPECT_FLOAT_EQ(turn[2].C[1].x, 1.0f + h);
    EXPECT_FLOAT_EQ(turn[2].C[1].y, -h);
    // A right turn puts it on the other side.
    const std::vector<KVX_LineSegmentQuad> right = Quads({{0, 0}, {1, 0}, {1, -1}}, false, h);
    EXPECT_FLOAT_EQ(right[2].C[1].x, 1.0f + h);
    EXPECT_FLOAT_EQ(right[2].C[1].y, h);

    // Going straight back: the outer point is the middle of the two outer corners, the
    // path point itself, not a miter far along the line.
    const std::vector<KVX_LineSegmentQuad> back = Quads({{0, 0}, {1, 0}, {0, 0}}, false, h);
    EXPECT_NEAR(back[2].C[1].x, 1.0f, 1e-6f);
    EXPECT_NEAR(back[2].C[1].y, 0.0f, 1e-6f);
    // Nearly back: close to the bevel.
    const std::vector<KVX_LineSegmentQuad> sharp = Quads({{0, 0}, {1, 0}, {0, 0.02f}}, false, h);
    EXPECT_LT(std::fabs(sharp[2].C[1].x - 1.0f), 0.05f);
}

TEST(LineSegmentQuadsTest, DirectionsAreExactUnitVectorsScaledByTheAspect)
{
    // A diagonal: the offset is (1, -1) / sqrt(2) x h in plain single precision, the same
    // bits on every processor (an approximate reciprocal square root would differ).
    const float h = 0.1f;
    const std::vector<KVX_LineSegmentQuad> q = Quads({{0, 0}, {1, 1}}, false, h);
    ASSERT_EQ(q.size(), 1u);
    const float d = 1.0f / std::sqrt(2.0f);
    const float m = (d * (1.0f / std::sqrt(d * d + d * d))) * h;
    EXPECT_EQ(q[0].C[1].x, m);
    EXPECT_EQ(q[0].C[1].y, -m);
    EXPECT_EQ(q[0].C[0].x, -m);
    // With an aspect of 0.5 the side vector is (d.y x 0.5, -d.x), normalised again.
    const std::vector<KVX_LineSegmentQuad> wide = Quads({{0, 0}, {1, 0}}, false, h, 0.5f);
    EXPECT_FLOAT_EQ(wide[0].C[1].x, 0.0f);
    EXPECT_FLOAT_EQ(wide[0].C[1].y, -h);
    const std::vector<KVX_LineSegmentQuad> tall = Quads({{0, 0}, {0, 1}}, false, h, 0.5f);
    EXPECT_FLOAT_EQ(tall[0].C[1].x, h);
}

TEST(LineSegmentQuadsTest, EveryQuadTurnsOneWaySoBothTrianglesPassTheOneSidedTest)
{
    std::mt19937 random(9);
    std::uniform_real_distribution<float> at(-0.9f, 0.9f);
    int tested = 0;
    for (int path = 0; path < 40; ++path) {
        std::vector<std::unique_ptr<KVX_Brush_Point>> points;
        for (int k = 0; k < 6; ++k) {
            points.push_back(std::make_unique<KVX_Brush_Point>());
            points.back()->X = at(random), points.back()->Y = at(random);
        }
        std::vector<KVX_LineSegmentQuad> quads;
        BuildLineSegmentQuads(points, quads, path % 2 == 1, 0.05f, 0.75f);
        for (const KVX_LineSegmentQuad& q : quads) {
            // Joins of nearly straight paths have next to no area: a rounding's worth either
            // way is no turn.
            const float a = Turn(q.C[0], q.C[1], q.C[2]), b = Turn(q.C[0], q.C[2], q.C[3]);
            if (std::fabs(a) < 1e-5f && std::fabs(b) < 1e-5f) continue;
            EXPECT_GE(a, -1e-5f);
            EXPECT_GE(b, -1e-5f);
            ++tested;
        }
    }
    EXPECT_GT(tested, 300);
}

TEST_F(LineRasterTest, OnlyTrianglesTurningFromXTowardsYAreFilledUnlessTwoSided)
{
    const float a[3] = {4, 4, 0}, b[3] = {20, 4, 0}, c[3] = {4, 20, 0};
    Fill(a, c, b);
    EXPECT_EQ(Count(255), 0) << "the other turn is dropped";
    Fill(a, b, c);
    const int32_t filled = Count(255);
    EXPECT_GT(filled, 100);
    Mask.assign(Mask.size(), 0);
    Fill(a, c, b, true);
    EXPECT_EQ(Count(255), filled);

    // No area, or too little for the test: nothing.
    Mask.assign(Mask.size(), 0);
    const float d[3] = {12, 12, 0}, e[3] = {12.0f, 12.0f, 0}, f[3] = {20, 20, 0};
    Fill(d, e, f);
    Fill(a, f, b); // a real triangle, given the other way round
    EXPECT_EQ(Count(255), 0);
}

TEST_F(LineRasterTest, CoveredTexelsBecome255WithinTheImageAndNothingElseChanges)
{
    // Values that are kept outside and overwritten inside, not maximised.
    Mask.assign(Mask.size(), 9);
    const float a[3] = {-10, -10, 0}, b[3] = {50, -10, 0}, c[3] = {-10, 50, 0};
    Fill(a, b, c);
    // Texel centres inside the triangle x + y < 40 (shifted by half a texel): all set.
    for (int32_t y = 0; y < Side; ++y)
        for (int32_t x = 0; x < Side; ++x) {
            const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
            if (cx + cy < 39.9f) EXPECT_EQ(At(x, y), 255) << x << "," << y;
            if (cx + cy > 40.1f) EXPECT_EQ(At(x, y), 9) << x << "," << y;
        }
}

TEST_F(LineRasterTest, AQuadsTwoTrianglesFillItWithoutAGapAndOverlapsChangeNothing)
{
    // An axis-aligned quad whose diagonal runs through texel centres.
    const float c0[3] = {4, 4, 0}, c1[3] = {20, 4, 0}, c2[3] = {20, 20, 0}, c3[3] = {4, 20, 0};
    Fill(c0, c1, c2);
    Fill(c0, c2, c3);
    for (int32_t y = 4; y < 20; ++y)
        for (int32_t x = 4; x < 20; ++x) EXPECT_EQ(At(x, y), 255) << x << "," << y;
    const std::vector<uint8_t> once = Mask;
    Fill(c0, c2, c3);
    Fill(c0, c1, c2);
    EXPECT_EQ(Mask, once);
}
