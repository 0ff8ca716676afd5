// The rectangles a kept picture draws again: what is kept of them, how they are joined, and
// what is drawn over a picture in canvas pixels.
#include "Renderer/Renderer4/KVX_KeptGLPicture.h"

#include <gtest/gtest.h>

namespace {

using Rects = std::vector<KVX_PixelRect>;

TEST(KVX_KeptGLPicture, ARectangleInsideAnotherIsDroppedAndOverlappingOnesStayApart)
{
    Rects rects;
    AddPixelRect(rects, {10, 10, 50, 50});
    AddPixelRect(rects, {20, 20, 30, 30}); // inside
    AddPixelRect(rects, {0, 0, 0, 40});    // empty
    EXPECT_EQ(rects, (Rects{{10, 10, 50, 50}}));
    AddPixelRect(rects, {40, 0, 60, 100}); // overlaps
    AddPixelRect(rects, {0, 0, 100, 5});
    EXPECT_EQ(rects.size(), 3u);
    AddPixelRect(rects, {0, 0, 80, 80}); // holds the first
    EXPECT_EQ(rects, (Rects{{40, 0, 60, 100}, {0, 0, 100, 5}, {0, 0, 80, 80}}));
}

// Two rectangles that overlap enough (their union no larger than both) are joined whatever
// their count: a pass would draw their nodes twice. Crossing strips are not; above the
// count the cheapest joins come first.
TEST(KVX_KeptGLPicture, OverlappingRectanglesAreJoinedAndTheCountIsKept)
{
    struct Case {
        const char* Name;
        Rects In;
        size_t Count;
        Rects Out;
    };
    const Case cases[] = {
        {"a ring drawn twice, a pixel apart", {{100, 100, 200, 190}, {101, 101, 201, 191}}, 4, {{100, 100, 201, 191}}},
        {"crossing strips", {{0, 100, 400, 103}, {200, 0, 203, 300}}, 4, {{0, 100, 400, 103}, {200, 0, 203, 300}}},
        {"far apart, within the count",
         {{0, 0, 10, 10}, {300, 300, 310, 310}},
         2,
         {{0, 0, 10, 10}, {300, 300, 310, 310}}},
        {"three, two of them near, two allowed",
         {{0, 0, 10, 10}, {12, 0, 22, 10}, {300, 300, 310, 310}},
         2,
         {{300, 300, 310, 310}, {0, 0, 22, 10}}},
        {"all into one", {{0, 0, 10, 10}, {12, 0, 22, 10}, {300, 300, 310, 310}}, 1, {{0, 0, 310, 310}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Rects rects;
        for (const KVX_PixelRect& r : c.In) AddPixelRect(rects, r);
        LimitPixelRects(rects, c.Count);
        EXPECT_EQ(rects, c.Out);
    }
}

TEST(KVX_KeptGLPicture, WhatIsDrawnOverAValidPictureIsKeptInWindowRowsUntilItIsForgotten)
{
    KVX_KeptGLPicture picture;
    picture.DrawnOver(10, 20, 30, 40, 256); // ignored: nothing is kept yet
    EXPECT_TRUE(picture.DrawnOverRects.empty());
    picture.Valid = true;
    picture.DrawnOver(10, 20, 30, 40, 256);
    picture.DrawnOver(5, 5, 0, 10, 256); // empty
    EXPECT_EQ(picture.DrawnOverRects, (Rects{{10, 256 - 60, 40, 256 - 20}}));
    for (int i = 0; i < 40; ++i) picture.DrawnOver(6 * i, 0, 2, 2, 256);
    EXPECT_LE(picture.DrawnOverRects.size(), 16u);
    picture.Forget();
    EXPECT_FALSE(picture.IsValid());
    EXPECT_TRUE(picture.DrawnOverRects.empty());
}

} // namespace
