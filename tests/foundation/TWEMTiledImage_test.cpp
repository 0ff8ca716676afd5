/*
 * Checks how SubDivRectToPowerOf2 splits a rectangle into tiles, first against fixed results and
 * then by counting how many tiles lie over each pixel. The function appends heap tiles to the list
 * it is given, and the wrapper around that list deletes them at the end of the scope. The counting
 * helper stops at its first fatal failure, but that leaves just the helper, so a looping caller
 * has to look for the failure itself.
 */
#include "foundation/TWEMTiledImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

struct Tiles {
    TWEMTileList List;
    ~Tiles()
    {
        for (auto* tile : List) delete tile;
    }
};

bool IsPowerOfTwo(int32_t n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

// Every pixel of the rectangle covered exactly once; power-of-two sides of at least 32 within
// the limits; every tile starts inside the rectangle.
void ExpectExactCover(int32_t w, int32_t h, int32_t maxW, int32_t maxH)
{
    SCOPED_TRACE(testing::Message() << w << " x " << h << " limits " << maxW << " x " << maxH);
    Tiles tiles;
    SubDivRectToPowerOf2(tiles.List, 0, 0, w, h, maxW, maxH);
    std::vector<uint8_t> hits(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    for (const auto* t : tiles.List) {
        ASSERT_TRUE(IsPowerOfTwo(t->Width) && IsPowerOfTwo(t->Height)) << t->Width << " x " << t->Height;
        ASSERT_GE(t->Width, 32);
        ASSERT_GE(t->Height, 32);
        // A limit below 32 cannot hold for tiles of at least 32, so 0 and 16 are not checked.
        ASSERT_TRUE(maxW < 32 || t->Width <= maxW) << t->Width;
        ASSERT_TRUE(maxH < 32 || t->Height <= maxH) << t->Height;
        ASSERT_TRUE(t->X >= 0 && t->X < w && t->Y >= 0 && t->Y < h) << t->X << ", " << t->Y;
        ASSERT_EQ(t->Texture, 0u);
        // Tiles may reach past the right and bottom edges, so counting stops at w and h.
        for (int32_t y = t->Y; y < std::min(t->Y + t->Height, h); ++y)
            for (int32_t x = t->X; x < std::min(t->X + t->Width, w); ++x) ++hits[static_cast<size_t>(y) * w + x];
    }
    for (size_t i = 0; i < hits.size(); ++i)
        ASSERT_EQ(hits[i], 1) << "pixel " << i % w << ", " << i / w;
}

} // namespace

TEST(TWEMTiledImageTest, ViewportOf640x480StartsWithTheLargestTiles)
{
    Tiles tiles;
    SubDivRectToPowerOf2(tiles.List, 0, 0, 640, 480, 4096, 4096);
    // The first band is 512 + 128 = 640 wide. Below it the 512-wide column continues, and 256 +
    // 128 + 64 + 32 = 480.
    const int32_t expected[][4] = {
        {0, 0, 512, 256}, {512, 0, 128, 256}, {0, 256, 512, 128}, {0, 384, 512, 64}, {0, 448, 512, 32},
    };
    ASSERT_GT(tiles.List.Count(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        const auto* t = tiles.List[i];
        EXPECT_EQ((std::vector<int32_t>{t->X, t->Y, t->Width, t->Height}),
                  (std::vector<int32_t>(expected[i], expected[i] + 4)))
            << "tile " << i;
    }
    ExpectExactCover(640, 480, 4096, 4096);
}

TEST(TWEMTiledImageTest, SmallRectangleGetsOneTileOf32)
{
    Tiles tiles;
    SubDivRectToPowerOf2(tiles.List, 5, 7, 20, 20, 4096, 4096);
    ASSERT_EQ(tiles.List.Count(), 1u);
    EXPECT_EQ(tiles.List[0]->X, 5);
    EXPECT_EQ(tiles.List[0]->Y, 7);
    EXPECT_EQ(tiles.List[0]->Width, 32);
    EXPECT_EQ(tiles.List[0]->Height, 32);
}

TEST(TWEMTiledImageTest, EmptyRectangleGetsNoTiles)
{
    Tiles tiles;
    SubDivRectToPowerOf2(tiles.List, 0, 0, 0, 100, 4096, 4096);
    // Appends to the same list, so one check at the end covers both calls.
    SubDivRectToPowerOf2(tiles.List, 0, 0, 100, -5, 4096, 4096);
    EXPECT_TRUE(tiles.List.IsEmpty());
}

TEST(TWEMTiledImageTest, TilesCoverEveryPixelExactlyOnceForManyRectangles)
{
    ExpectExactCover(1920, 1080, 256, 256);
    ExpectExactCover(1, 1, 0, 0);
    ExpectExactCover(33, 1000, 64, 0);
    std::mt19937 random(12345);
    const int32_t limits[] = {0, 16, 32, 64, 100, 128, 4096};
    for (int i = 0; i < 300; ++i) {
        const int32_t w = std::uniform_int_distribution<int32_t>(1, 400)(random);
        const int32_t h = std::uniform_int_distribution<int32_t>(1, 400)(random);
        const int32_t maxW = limits[random() % 7];
        const int32_t maxH = limits[random() % 7];
        ExpectExactCover(w, h, maxW, maxH);
        // Without this, one bad rectangle would be followed by up to 299 more reports.
        if (HasFatalFailure()) return;
    }
}
