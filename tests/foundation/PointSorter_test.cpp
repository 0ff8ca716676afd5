/*
 * Checks a sorter that orders points by distance from a reference, so that points lying close
 * together can be found by scanning forward from an entry. A sorter is built with its capacity,
 * reference, tolerance and dimension, then filled slot by slot through SetPoint. Sort must come
 * before questions by sorted position. KeysClose compares the distances and bounds a scan,
 * PointsClose compares the points themselves, and GetOriginalIndex leads back to the caller's
 * numbering.
 */
#include "foundation/PointSorter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <utility>
#include <vector>

TEST(PointSorterTest, SortsByDistanceFromTheReference)
{
    const float reference[3] = {1, 1, 1};
    const float points[3][3] = {{2, 1, 1}, {1, 1.5f, 1}, {1, 1, 3}};   // distances 1, 0.5, 2
    TWEMPointSorter sorter(3, reference, 0.01f, 3.0f);
    for (int i = 0; i < 3; ++i) sorter.SetPoint(i, points[i]);
    sorter.Sort();
    EXPECT_EQ(sorter.GetOriginalIndex(0), 1);
    EXPECT_EQ(sorter.GetOriginalIndex(1), 0);
    EXPECT_EQ(sorter.GetOriginalIndex(2), 2);
    EXPECT_EQ(sorter.GetOriginalIndex(-1), -1);
    EXPECT_EQ(sorter.GetOriginalIndex(3), -1);
}

TEST(PointSorterTest, PointsCloseIsStrictKeysCloseIsNot)
{
    const float origin[3] = {0, 0, 0};
    const float a[3] = {0, 0, 0}, b[3] = {0.001f, 0, 0};
    // The two points are 0.001 apart and their keys are 0 and 0.001. With the second tolerance the
    // difference equals the limit, which KeysClose accepts and PointsClose refuses.
    for (float tolerance : {0.01f, 0.001f}) {
        TWEMPointSorter sorter(2, origin, tolerance, 3.0f);
        sorter.SetPoint(0, a);
        sorter.SetPoint(1, b);
        sorter.Sort();
        EXPECT_TRUE(sorter.KeysClose(0, 1));
        EXPECT_EQ(sorter.PointsClose(0, 1), tolerance > 0.001f);
        EXPECT_FALSE(sorter.KeysClose(1, 2));   // past the end
        EXPECT_FALSE(sorter.PointsClose(-1, 0));
    }
}

TEST(PointSorterTest, SetPointOutsideTheCapacityChangesNothing)
{
    const float origin[3] = {0, 0, 0};
    const float p[3] = {3, 4, 0};
    TWEMPointSorter sorter(1, origin, 0.1f, 3.0f);
    sorter.SetPoint(0, p);
    sorter.SetPoint(1, origin);
    sorter.SetPoint(-1, origin);
    EXPECT_EQ(sorter.Entries[0].InputIndex, 0);
    EXPECT_FLOAT_EQ(sorter.Entries[0].Key, 5.0f);
    // This compares addresses: the entry holds the caller's pointer, so the coordinates must live
    // as long as the sorter reads them.
    EXPECT_EQ(sorter.Entries[0].Point, p);
}

TEST(PointSorterTest, DimensionIsTruncatedAndLimitsTheCoordinates)
{
    const float reference[3] = {0, 0, 100};
    const float p[3] = {3, 4, 50};
    // The dimension 2.9 is cut to 2, so z stays out of the key: sqrt(9 + 16) = 5, where the z gap
    // of 50 would have made it about 50.2.
    TWEMPointSorter sorter(1, reference, 0.1f, 2.9f);
    EXPECT_EQ(sorter.Dimension, 2);
    sorter.SetPoint(0, p);
    EXPECT_FLOAT_EQ(sorter.Entries[0].Key, 5.0f);
}

// The welding pattern finds exactly the pairs that a test of every pair finds.
TEST(PointSorterTest, NeighbourScanFindsEveryClosePair)
{
    const int count = 400;
    const float tolerance = 0.05f;
    std::vector<float> coords(count * 3);
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly, so the result is at least 0 and below 1.
        return static_cast<float>(state >> 8) / 16777216.0f;
    };
    for (int i = 0; i < count; ++i) {
        if (i % 5 == 4) {   // a near copy of an earlier point
            // The factor is below 1, so j is an earlier point. Each coordinate then moves by at
            // most 0.02, which keeps the copy within about 0.035 of its source and so under the
            // tolerance of 0.05.
            const int j = static_cast<int>(next() * static_cast<float>(i));
            for (int k = 0; k < 3; ++k) coords[3 * i + k] = coords[3 * j + k] + (next() - 0.5f) * 0.04f;
        } else {
            for (int k = 0; k < 3; ++k) coords[3 * i + k] = next();
        }
    }
    const float reference[3] = {0, 0, 0};
    TWEMPointSorter sorter(count, reference, tolerance, 3.0f);
    for (int i = 0; i < count; ++i) sorter.SetPoint(i, &coords[3 * i]);
    sorter.Sort();
    // The scan below stops at the first key that is too far away, which is right only for
    // ascending keys.
    for (int i = 1; i < count; ++i) ASSERT_LE(sorter.Entries[i - 1].Key, sorter.Entries[i].Key);

    std::set<std::pair<int, int>> found, expected;
    // Two points closer than the tolerance have distances from the reference that differ by no
    // more than that, so the partners of i follow it without a gap. KeysClose is false past the
    // end, which ends the inner loop for the last entries.
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; sorter.KeysClose(i, j); ++j)
            if (sorter.PointsClose(i, j)) {
                const int a = sorter.GetOriginalIndex(i), b = sorter.GetOriginalIndex(j);
                // Sorted order need not follow input order, so the smaller index goes first to
                // match the pairs built below.
                found.insert({std::min(a, b), std::max(a, b)});
            }
    for (int a = 0; a < count; ++a)
        for (int b = a + 1; b < count; ++b) {
            float d2 = 0;
            for (int k = 0; k < 3; ++k) {
                const float d = coords[3 * a + k] - coords[3 * b + k];
                d2 += d * d;
            }
            if (std::sqrt(d2) < tolerance) expected.insert({a, b});
        }
    // The 80 near copies alone give more than 50 pairs, so the comparison cannot pass on two
    // nearly empty sets.
    EXPECT_GT(expected.size(), 50u);
    EXPECT_EQ(found, expected);
}

// Equal keys keep their input order and points that are not numbers go last, so the
// order, and with it which vertex a weld keeps, is the same on every build.
TEST(PointSorterTest, SortIsStableAndPutsKeysThatAreNotNumbersLast)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float points[][3] = {{nan, 0, 0}, {3, 0, 0}, {0, 0, 1}, {0, 1, 0}, {-nan, 0, 0}, {1, 0, 0}, {0, 0, 0}};
    const int count = 7;
    const float reference[3] = {0, 0, 0};
    TWEMPointSorter sorter(count, reference, 0.1f, 3.0f);
    for (int i = 0; i < count; ++i) sorter.SetPoint(i, points[i]);
    sorter.Sort();
    // The keys are NaN, 3, 1, 1, NaN, 1, 0. Point 6 leads, 2, 3 and 5 tie at 1, 1 follows, and 0
    // and 4 close the list in input order whatever the sign of their NaN.
    const int expected[count] = {6, 2, 3, 5, 1, 0, 4};
    for (int i = 0; i < count; ++i) EXPECT_EQ(sorter.GetOriginalIndex(i), expected[i]) << i;
}
