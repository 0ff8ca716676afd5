/*
 * Checks the geometric hit tests on small shapes whose answers can be worked out by hand. Touching
 * counts as a hit for boxes, rectangles and points in boxes. The polygon test also reports a
 * squared distance to the outline through an argument that it only lowers.
 */
#include "foundation/HitTests.h"

#include <gtest/gtest.h>

TEST(HitTestsTest, BoxAndRectangleTests)
{
    const float aMin[3] = {0, 0, 0}, aMax[3] = {1, 1, 1};
    struct Case {
        float bMin[3], bMax[3];
        bool boxes, rects;
    };
    const Case cases[] = {
        {{0.5f, 0.5f, 0.5f}, {2, 2, 2}, true, true},
        {{1, 1, 1}, {2, 2, 2}, true, true},       // touching
        {{1.01f, 0, 0}, {2, 1, 1}, false, false}, // apart on x
        {{0, -2, 0}, {1, -0.01f, 1}, false, false},
        {{0, 0, 3}, {1, 1, 4}, false, true},      // apart on z only
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BoxesOverlap(aMin, aMax, c.bMin, c.bMax), c.boxes);
        EXPECT_EQ(BoxesOverlap(c.bMin, c.bMax, aMin, aMax), c.boxes);
        // Reads x and y only, so the row that is apart on z overlaps as rectangles but not as
        // boxes.
        EXPECT_EQ(RectsOverlap(aMin, aMax, c.bMin, c.bMax), c.rects);
    }
    const float bMin[2] = {1.5f, 0}, bMax[2] = {2, 1};
    // The gap on x is 0.5: a margin of 0.25 leaves it open and 0.5 just closes it. Margins work
    // per axis, so the 9 on x further down cannot bridge a gap on y.
    EXPECT_FALSE(RectsOverlapWithMargin(aMin, aMax, bMin, bMax, 0.25f, 0));
    EXPECT_TRUE(RectsOverlapWithMargin(aMin, aMax, bMin, bMax, 0.5f, 0));
    EXPECT_TRUE(RectsOverlapWithMargin(bMin, bMax, aMin, aMax, 0.5f, 0));
    const float cMin[2] = {0, 1.5f}, cMax[2] = {1, 2};
    EXPECT_FALSE(RectsOverlapWithMargin(aMin, aMax, cMin, cMax, 9, 0.25f));
    EXPECT_TRUE(RectsOverlapWithMargin(aMin, aMax, cMin, cMax, 0, 0.5f));

    const float inside[3] = {1, 0, 0.5f}, outside[3] = {0.5f, 0.5f, 1.001f};
    EXPECT_TRUE(PointInBox(inside, aMin, aMax));
    EXPECT_FALSE(PointInBox(outside, aMin, aMax));
}

TEST(HitTestsTest, PointSegmentDistanceCases)
{
    struct Case {
        float p[3], s[3], e[3], distance;
    };
    // In the last row the projection falls at 12 / 24 = 0.5 along the segment, at (1, 1, 2), which
    // leaves (2, 0, -1) and a length of sqrt(5). The zero-length segment must give the distance to
    // its point.
    const Case cases[] = {
        {{5, 3, 0}, {0, 0, 0}, {10, 0, 0}, 3},
        {{12, 0, 0}, {0, 0, 0}, {10, 0, 0}, 2},
        {{-3, 4, 0}, {0, 0, 0}, {10, 0, 0}, 5},    // before the start
        {{0, 0, 0}, {0, 0, 0}, {10, 0, 0}, 0},     // on an end
        {{10, 0, 0}, {0, 0, 0}, {10, 0, 0}, 0},
        {{1, 2, 2}, {0, 0, 0}, {0, 0, 0}, 3},      // a point segment
        {{3, 1, 1}, {0, 0, 0}, {2, 2, 4}, 2.2360680f},   // perpendicular in 3D, axis z longest
    };
    for (const Case& c : cases) EXPECT_NEAR(PointSegmentDistance(c.p, c.s, c.e), c.distance, 1e-5f);
}

TEST(HitTestsTest, PointInPolygon2DWindingAndEdgeDistance)
{
    // Outlines are flat x, y pairs; the count passed is in points, and the last point joins the
    // first.
    const float square[] = {0, 0, 1, 0, 1, 1, 0, 1};
    const float clockwise[] = {0, 0, 0, 1, 1, 1, 1, 0};
    // An L shape: the notch at the top right is outside.
    const float ell[] = {0, 0, 2, 0, 2, 1, 1, 1, 1, 2, 0, 2};
    struct Case {
        const float* outline;
        int count;
        float p[2];
        bool inside;
        float d2;
    };
    const Case cases[] = {
        {square, 4, {0.5f, 0.25f}, true, 0.0625f},
        {clockwise, 4, {0.5f, 0.25f}, true, 0.0625f},
        {square, 4, {3, 0.5f}, false, 4},
        {square, 4, {2, 2}, false, 2},        // nearest to a corner
        {ell, 6, {0.5f, 1.5f}, true, 0.25f},
        {ell, 6, {1.5f, 1.5f}, false, 0.25f},
    };
    for (const Case& c : cases) {
        // Must start large, because the function keeps the smaller of this value and its own.
        float d2 = 1e30f;
        EXPECT_EQ(PointInPolygon2D(c.outline, c.count, c.p, d2), c.inside) << c.p[0] << "," << c.p[1];
        EXPECT_NEAR(d2, c.d2, 1e-6f) << c.p[0] << "," << c.p[1];
    }
    // The centre is 0.25 in squared distance from the edges, more than 0.01, so the value passed
    // in stays. One minimum can thus be carried over several outlines.
    float small = 0.01f;
    const float p[2] = {0.5f, 0.5f};
    EXPECT_TRUE(PointInPolygon2D(square, 4, p, small));
    EXPECT_EQ(small, 0.01f);   // only ever lowered
}
