/*
 * Checks the two segment clippers against results worked out by hand. The table test runs
 * ClipSegment on copies of each segment's ends, because the call rewrites them in place, and the
 * second test asks ClipSegmentToPlane for the kept range as fractions of the way from A to B. Both
 * calls take an axis, a plane position and a flag for the side to keep.
 */
#include "Renderer/Renderer4/SegmentClip.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct ClipCase {
    const char* What;
    int32_t Axis;
    float A[3], B[3];
    float Plane;
    unsigned char KeepAbove;
    bool Remains;
    float NewA[3], NewB[3]; // when something remains
};

// In the first row the cut lies (1 - 0) / (10 - 0) = 0.1 of the way along, so the depth there is
// 0.2 + 0.1 * 0.6 = 0.26.
const ClipCase ClipCases[] = {
    {"the start moves up to x = 1", 0, {0, 5, 0.2f}, {10, 5, 0.8f}, 1, 1, true, {1, 5, 0.26f}, {10, 5, 0.8f}},
    {"the end moves back to x = 8", 0, {0, 5, 0.2f}, {10, 5, 0.8f}, 8, 0, true, {0, 5, 0.2f}, {8, 5, 0.68f}},
    {"the end moves down to y = 2", 1, {3, 0, 0}, {3, 4, 1}, 2, 0, true, {3, 0, 0}, {3, 2, 0.5f}},
    {"apart only in depth: degenerate", 0, {3, 3, 0}, {3, 3, 1}, 1, 1, false, {}, {}},
    {"degenerate on any axis", 2, {3, 3, 0}, {3, 3, 1}, 0.5f, 1, false, {}, {}},
    {"both ends below the plane", 0, {0, 0, 0}, {0.5f, 0, 0}, 1, 1, false, {}, {}},
    {"both ends above when keeping below", 0, {5, 0, 0}, {6, 1, 0}, 2, 0, false, {}, {}},
    {"lying on the plane stays whole", 0, {1, 0, 0}, {1, 5, 0}, 1, 1, true, {1, 0, 0}, {1, 5, 0}},
    {"parallel on the kept side stays whole", 0, {4, 0, 0}, {4, 5, 0}, 1, 1, true, {4, 0, 0}, {4, 5, 0}},
    {"parallel on the other side is refused", 0, {0.5f, 0, 0}, {0.5f, 5, 0}, 1, 1, false, {}, {}},
    {"one end on the plane, the other beyond: a point",
     0,
     {1, 2, 0.3f},
     {0, 2, 0.9f},
     1,
     1,
     true,
     {1, 2, 0.3f},
     {1, 2, 0.3f}},
    {"wholly kept", 0, {2, 2, 0}, {7, 3, 1}, 1, 1, true, {2, 2, 0}, {7, 3, 1}},
};

} // namespace

TEST(SegmentClip, CutsAtThePlaneAndCarriesTheDepthAlong)
{
    for (const ClipCase& c : ClipCases) {
        SCOPED_TRACE(c.What);
        float a[3] = {c.A[0], c.A[1], c.A[2]}, b[3] = {c.B[0], c.B[1], c.B[2]};
        ASSERT_EQ(ClipSegment(c.Axis, a, b, c.Plane, c.KeepAbove), c.Remains);
        // A refused segment must come back with its ends untouched, so the inputs themselves are
        // the expected values then.
        const float* wantA = c.Remains ? c.NewA : c.A;
        const float* wantB = c.Remains ? c.NewB : c.B;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(a[i], wantA[i], 1e-5f) << "A[" << i << "]";
            EXPECT_NEAR(b[i], wantB[i], 1e-5f) << "B[" << i << "]";
        }
    }
}

TEST(SegmentClip, TheRangeMovesOnlyTheEndBeyondThePlane)
{
    const float a[3] = {0, 5, 0}, b[3] = {10, 5, 0};
    float tA = -1, tB = -1;
    ASSERT_TRUE(ClipSegmentToPlane(0, a, b, tA, tB, 2.5f, 1));
    EXPECT_FLOAT_EQ(tA, 0.25f);
    EXPECT_FLOAT_EQ(tB, 1.0f);
    // tA and tB still hold 0.25 and 1 here, and both must be written afresh: the range is not
    // narrowed from call to call.
    ASSERT_TRUE(ClipSegmentToPlane(0, a, b, tA, tB, 2.5f, 0));
    EXPECT_FLOAT_EQ(tA, 0.0f);
    EXPECT_FLOAT_EQ(tB, 0.25f);
    EXPECT_FALSE(ClipSegmentToPlane(3, a, b, tA, tB, 2.5f, 0)) << "an axis beyond z";
}
