// The bands of rows into which a stroke's polygons are sorted for the apply workers: the
// cut, the members in stroke order, the seeds of a drawing kernel and their hand-over from
// band to band, the end of a polygon and the stop.
#include "brushes/KVX_StrokeBands.h"

#include "foundation/Random.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

KVX_StrokePolygon Rows(int32_t polygon, int32_t first, int32_t last, int32_t columns = 8, int32_t triangles = 2)
{
    KVX_StrokePolygon p;
    p.Polygon = polygon;
    p.FirstRow = first;
    p.LastRow = last;
    p.Columns = columns;
    p.Triangles = triangles;
    return p;
}

std::vector<int32_t> Members(const KVX_StrokeBands& bands, int32_t band)
{
    return std::vector<int32_t>(bands.MembersBegin(band), bands.MembersEnd(band));
}

} // namespace

// Whatever the polygons, the bands cover their rows once, in order, each at least a row;
// a polygon is listed in every band its rows reach and in no other, in stroke order.
TEST(KVX_StrokeBands, BandsCoverThePolygonsRowsAndListEachPolygonWhereItReaches)
{
    struct Case {
        const char* Name;
        std::vector<KVX_StrokePolygon> Polygons;
        int32_t Wanted;
        int32_t Bands; // expected count
    };
    std::vector<KVX_StrokePolygon> grid;
    for (int32_t i = 0; i < 40; ++i) grid.push_back(Rows(i, (i % 10) * 6, (i % 10) * 6 + 7));
    const Case cases[] = {
        {"one band", grid, 1, 1},
        {"as many as wanted", grid, 8, 8},
        {"no more than rows", {Rows(0, 10, 12)}, 16, 3},
        {"one row", {Rows(0, 5, 5), Rows(1, 5, 5)}, 4, 1},
        {"apart", {Rows(0, 0, 3), Rows(1, 90, 99, 100)}, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        KVX_StrokeBands bands;
        for (const KVX_StrokePolygon& p : c.Polygons) bands.Add(p);
        bands.Cut(c.Wanted, false);
        ASSERT_EQ(bands.BandCount(), c.Bands);
        int32_t top = INT32_MAX, bottom = INT32_MIN;
        for (const KVX_StrokePolygon& p : c.Polygons) {
            top = std::min(top, p.FirstRow);
            bottom = std::max(bottom, p.LastRow);
        }
        EXPECT_EQ(bands.BandBegin(0), top);
        EXPECT_EQ(bands.BandEnd(bands.BandCount() - 1), bottom + 1);
        for (int32_t b = 0; b < bands.BandCount(); ++b) {
            EXPECT_LT(bands.BandBegin(b), bands.BandEnd(b)) << b;
            if (b > 0) EXPECT_EQ(bands.BandBegin(b), bands.BandEnd(b - 1));
            const std::vector<int32_t> members = Members(bands, b);
            EXPECT_TRUE(std::is_sorted(members.begin(), members.end())) << "band " << b;
            for (int32_t i = 0; i < bands.PolygonCount(); ++i) {
                const KVX_StrokePolygon& p = bands.Polygon(i);
                const bool reaches = p.FirstRow < bands.BandEnd(b) && p.LastRow >= bands.BandBegin(b);
                EXPECT_EQ(std::count(members.begin(), members.end(), i), reaches ? 1 : 0) << i << " in " << b;
                EXPECT_EQ(reaches, b >= p.FirstBand && b <= p.LastBand);
            }
        }
    }
}

// The work of a row is the width of the polygons that reach it: a wide polygon over the
// first rows gets bands of its own, narrow ones below share theirs.
TEST(KVX_StrokeBands, BandsHoldAboutEqualWork)
{
    KVX_StrokeBands bands;
    bands.Add(Rows(0, 0, 15, 1000));
    for (int32_t i = 1; i <= 16; ++i) bands.Add(Rows(i, 16 + (i - 1) * 4, 16 + i * 4 - 1, 10));
    bands.Cut(4, false);
    ASSERT_EQ(bands.BandCount(), 4);
    // 16 rows of 1000 and 64 of 10: three cuts fall in the wide polygon's rows, about four
    // rows apart, and the narrow ones share the last band.
    const int32_t ends[] = {5, 9, 13, 80};
    for (int32_t b = 0; b < 4; ++b) EXPECT_EQ(bands.BandEnd(b), ends[b]) << b;
}

// The seeds are those the triangles' reseeding would give in stroke order, and the
// program's generator is left as that reseeding leaves it. A polygon over two bands gets
// its seeded generators in the first and, in the second, what its part in the first left.
TEST(KVX_StrokeBands, SeedsFollowStrokeOrderAndTravelFromBandToBand)
{
    SeedRandom(1234);
    std::vector<uint32_t> expected;
    for (int k = 0; k < 5; ++k) expected.push_back(ReseedRandomBelow(100000, 100000));
    const int after = RandomBelow(1000000);

    SeedRandom(1234);
    KVX_StrokeBands bands;
    bands.Add(Rows(7, 0, 3, 8, 2));
    bands.Add(Rows(8, 0, 3, 8, 0)); // two corners: no triangle, no seed
    bands.Add(Rows(9, 0, 7, 8, 3));
    bands.Cut(2, true);
    ASSERT_TRUE(bands.HasSeeds());
    EXPECT_EQ(RandomBelow(1000000), after);
    ASSERT_EQ(bands.BandCount(), 2);
    ASSERT_EQ(bands.Polygon(2).FirstBand, 0);
    ASSERT_EQ(bands.Polygon(2).LastBand, 1);

    const auto firstDraws = [](uint32_t seed) {
        TWEMRandom g(seed);
        return std::vector<uint32_t>{g.Draw(), g.Draw()};
    };
    TWEMRandom draws[3];
    ASSERT_TRUE(bands.TakeDraws(0, 0, draws));
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ((std::vector<uint32_t>{draws[k].Draw(), draws[k].Draw()}), firstDraws(expected[size_t(k)]));
    ASSERT_TRUE(bands.TakeDraws(2, 0, draws));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(draws[k].Draw(), firstDraws(expected[size_t(2 + k)])[0]) << k;

    // Band 1 waits on another thread for what band 0 leaves.
    std::atomic<bool> taken{false};
    uint32_t next[3] = {};
    platform::Thread second;
    ASSERT_TRUE(second.Start([&] {
        TWEMRandom own[3];
        taken = bands.TakeDraws(2, 1, own);
        for (int k = 0; k < 3; ++k) next[k] = own[k].Draw();
    }));
    bands.LeaveDraws(2, 0, draws);
    second.Join();
    EXPECT_TRUE(taken.load());
    for (int k = 0; k < 3; ++k) EXPECT_EQ(next[k], firstDraws(expected[size_t(2 + k)])[1]) << k;
}

// A polygon is marked once, by its last band, when any band touched it; a stop wakes a
// worker that waits for a hand-over, claims end, and the touched polygons whose bands did
// not all finish are listed.
TEST(KVX_StrokeBands, ThePolygonsLastBandMarksItAndAStopEndsTheWaits)
{
    KVX_StrokeBands bands;
    bands.Add(Rows(0, 0, 9, 8, 1));
    bands.Add(Rows(1, 0, 9, 8, 1));
    bands.Add(Rows(2, 0, 2, 8, 1));
    bands.Cut(3, true);
    ASSERT_EQ(bands.BandCount(), 3);
    EXPECT_FALSE(bands.FinishInBand(0, true));
    EXPECT_FALSE(bands.FinishInBand(0, false));
    EXPECT_TRUE(bands.FinishInBand(0, false));
    EXPECT_FALSE(bands.FinishInBand(2, false)) << "untouched: not marked";
    EXPECT_FALSE(bands.FinishInBand(1, true));
    EXPECT_EQ(bands.ClaimBand(), 0);

    std::atomic<int> result{-1};
    platform::Thread waiter;
    ASSERT_TRUE(waiter.Start([&] {
        TWEMRandom draws[1];
        result = bands.TakeDraws(1, 2, draws) ? 1 : 0;
    }));
    bands.Stop();
    waiter.Join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(bands.ClaimBand(), -1);
    EXPECT_EQ(bands.TouchedUnfinished(), std::vector<int32_t>{1});
}
