// The brush tile instances through the real template: the tile and its weight, the wrap,
// the grey tile that does not fit, and the blend over the background checkerboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "RasterTestSupport.h"
#include "Renderer/Renderer4/KVX_BrushTileRasterizers.h"
#include "bench/Renderer4/ShadingReference.h"
#include "materials/TWEMImageMap.h"

namespace {

using shading_reference::ShadingPicture;

// Both squares in colours of the test's choice while it runs.
struct TileBackground {
    static inline uint8_t First[3] = {}, Second[3] = {};
    static void Source(unsigned char first[3], unsigned char second[3])
    {
        std::memcpy(first, First, 3);
        std::memcpy(second, Second, 3);
    }
    TileBackground(std::initializer_list<uint8_t> first, std::initializer_list<uint8_t> second)
    {
        Set(first, second);
        SetBackgroundColorSource(Source);
    }
    ~TileBackground() { SetBackgroundColorSource(nullptr); }
    static void Set(std::initializer_list<uint8_t> first, std::initializer_list<uint8_t> second)
    {
        std::copy(first.begin(), first.end(), First);
        std::copy(second.begin(), second.end(), Second);
    }
};

// A 4 x 4 RGB tile whose columns hold 0, 255, 0, 255 in red and a constant green and blue.
struct Tile {
    std::vector<uint8_t> rgb = std::vector<uint8_t>(4 * 4 * 3);
    std::vector<uint8_t> grey;
    Tile(uint8_t weight = 255, uint8_t green = 200, uint8_t blue = 100) : grey(4 * 4, weight)
    {
        for (int i = 0; i < 16; ++i) {
            rgb[size_t(i) * 3] = (i & 1) ? 255 : 0;
            rgb[size_t(i) * 3 + 1] = green;
            rgb[size_t(i) * 3 + 2] = blue;
        }
    }
};

// The right triangle with corners on texels (2, 2), (10, 2), (2, 10), every corner at the
// tile position (u, v).
KVX_RasterSetup TileTriangle(ShadingPicture& p, const Tile& tile, float u, float v, bool withGrey = true)
{
    KVX_RasterSetup s = p.Setup({{2.5f, 2.5f, 0.5f}, {10.5f, 2.5f, 0.5f}, {2.5f, 10.5f, 0.5f}});
    for (KVX_RasterPoint& c : s.SourceCorners) c = {u, v, 0.0f};
    s.SourceImage = tile.rgb.data();
    s.SourceWidth = s.SourceHeight = 4;
    if (withGrey) {
        s.MaskImage = tile.grey.data();
        s.MaskWidth = s.MaskHeight = 4;
    }
    return s;
}

template <class Check>
void ForEachDrawn(const ShadingPicture& p, Check check)
{
    for (int32_t y = 2; y <= 10; ++y)
        for (int32_t x = 2; x - 2 + y - 2 <= 8; ++x) check(x, y, p.Rgba(x, y), p.UnlitAt(x, y));
}

TEST(KVX_BrushTileRasterizers, TileCoordinatesRepeatTheTileBilinearly)
{
    EnsureRasterTables();
    TileBackground background({1, 2, 3}, {4, 5, 6});
    struct Case {
        float u;
        int red; // of the unlit tile colour
    };
    const Case cases[] = {
        {1.25f, 127},  // halfway between texels 0 and 1, one tile on
        {-0.25f, 127}, // halfway between texels 2 and 3, one tile back
        {0.99f, 255},  // texel 3 alone: the last column does not blend with the first
        {0.6f, 25},    // x' = 1.9: texel 1 by 0.1, texel 2 by 0.9
    };
    for (auto rasterize : {&RasterizeBrushTile, &RasterizeBrushTileOverBackground})
        for (const Case& c : cases) {
            ShadingPicture p(16, 16);
            const Tile tile;
            rasterize(TileTriangle(p, tile, c.u, 0.3f));
            ForEachDrawn(p, [&](int32_t x, int32_t y, const uint8_t*, const uint8_t* unlit) {
                EXPECT_EQ(unlit[0], c.red) << "u " << c.u << " at " << x << "," << y;
                EXPECT_EQ(unlit[1], 200);
            });
        }
}

TEST(KVX_BrushTileRasterizers, OffScreenTileWritesTheLitColourAndTheGreyWeight)
{
    EnsureRasterTables();
    struct Case {
        uint8_t grey;
        float factor;
        int lowest, highest; // of FactorByte
    };
    const Case cases[] = {
        {0, 1.0f, 255, 255}, // grey 0 still writes the colour, with alpha 0
        {180, 1.0f, 255, 255},
        {255, 0.2f, 50, 51}, // the lowest light: 255 becomes 51 (or 50), 100 becomes 20 (or 19)
    };
    for (const Case& c : cases) {
        ShadingPicture p(16, 16);
        const Tile tile(c.grey, 255, 100);
        KVX_RasterSetup s = TileTriangle(p, tile, 0.99f, 0.3f);
        for (float& f : s.CornerFactors) f = c.factor;
        RasterizeBrushTile(s);
        ForEachDrawn(p, [&](int32_t x, int32_t y, const uint8_t* rgba, const uint8_t*) {
            const int L = p.ShadingAt(x, y);
            EXPECT_GE(L, c.lowest);
            EXPECT_LE(L, c.highest);
            EXPECT_EQ(rgba[1], 255 * L / 255) << x << "," << y;
            EXPECT_EQ(rgba[2], 100 * L / 255) << x << "," << y;
            // trunc(grey x A): one less where the weights sum just below 1.
            EXPECT_LE(rgba[3], c.grey) << x << "," << y;
            EXPECT_GE(rgba[3] + 1, c.grey) << x << "," << y;
        });
    }
}

TEST(KVX_BrushTileRasterizers, AGreyTileOfAnotherSizeIsNotRead)
{
    EnsureRasterTables();
    TileBackground background({1, 2, 3}, {4, 5, 6});
    const std::vector<uint8_t> small(2 * 2, 0);
    for (auto rasterize : {&RasterizeBrushTile, &RasterizeBrushTileOverBackground}) {
        ShadingPicture p(16, 16);
        const Tile tile;
        KVX_RasterSetup s = TileTriangle(p, tile, 0.6f, 0.6f);
        s.MaskImage = small.data();
        s.MaskWidth = s.MaskHeight = 2;
        rasterize(s);
        // The weight of the corner alpha alone: 255, or 254 where the weights sum below 1.
        ForEachDrawn(p, [&](int32_t x, int32_t y, const uint8_t* rgba, const uint8_t*) {
            EXPECT_GE(rgba[3], 254) << x << "," << y;
        });
    }
}

TEST(KVX_BrushTileRasterizers, WeightsFullAndZeroGiveTheTileAndTheBackgroundExactly)
{
    EnsureRasterTables();
    TileBackground background({230, 60, 10}, {230, 60, 10});
    struct Case {
        uint8_t grey;
        float factor; // x 255 = 128.5: L = 128
    };
    for (const Case& c : {Case{255, 1.0f}, Case{0, 1.0f}, Case{255, 128.5f / 255.0f}, Case{0, 128.5f / 255.0f}}) {
        ShadingPicture p(16, 16);
        const Tile tile(c.grey, 200, 100);
        KVX_RasterSetup s = TileTriangle(p, tile, 0.99f, 0.3f);
        for (float& f : s.CornerFactors) f = c.factor;
        RasterizeBrushTileOverBackground(s);
        const bool lit = c.factor < 1.0f;
        // The lit tile 255, 200, 100 and background 230, 60, 10 at L = 128.
        const uint8_t tileColour[3] = {uint8_t(lit ? 128 : 255), uint8_t(lit ? 100 : 200), uint8_t(lit ? 50 : 100)};
        const uint8_t backColour[3] = {uint8_t(lit ? 115 : 230), uint8_t(lit ? 30 : 60), uint8_t(lit ? 5 : 10)};
        int exact = 0;
        ForEachDrawn(p, [&](int32_t x, int32_t y, const uint8_t* rgba, const uint8_t*) {
            EXPECT_EQ(p.ShadingAt(x, y), lit ? 128 : 255);
            if (c.grey == 0) {
                EXPECT_EQ(std::memcmp(rgba, backColour, 3), 0) << x << "," << y;
                EXPECT_EQ(rgba[3], 0);
                ++exact;
            } else if (rgba[3] == 255) {
                EXPECT_EQ(std::memcmp(rgba, tileColour, 3), 0) << x << "," << y;
                ++exact;
            } else {
                // Where the weights sum just below 1 the weight is 254: one step toward
                // the background.
                EXPECT_EQ(rgba[3], 254) << x << "," << y;
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(rgba[k], uint8_t(backColour[k] + (tileColour[k] - backColour[k]) * 254 / 255));
            }
        });
        EXPECT_GT(exact, 0);
    }
}

TEST(KVX_BrushTileRasterizers, CheckerboardSquareComesFromTheUnwrappedTexelPosition)
{
    EnsureRasterTables();
    TileBackground background({250, 0, 0}, {0, 0, 250});
    // SourceTexel = (4 u, 4 v) on the 4 x 4 tile; squares of 4 x 4 texels.
    struct Case {
        float x, y;
        bool first;
    };
    const Case cases[] = {
        {5.5f, 1.2f, true},    {1.0f, 1.0f, false}, {-0.5f, 0.0f, false},  {-4.5f, 0.0f, true},
        {-4.5f, -4.5f, false}, {13.0f, 2.0f, true}, {4.0e9f, 1.0f, false},
    };
    for (const Case& c : cases) {
        ShadingPicture p(16, 16);
        const Tile tile(0);
        RasterizeBrushTileOverBackground(TileTriangle(p, tile, c.x / 4.0f, c.y / 4.0f));
        ForEachDrawn(p, [&](int32_t x, int32_t y, const uint8_t* rgba, const uint8_t*) {
            EXPECT_EQ(rgba[0], c.first ? 250 : 0) << c.x << "," << c.y << " at " << x << "," << y;
            EXPECT_EQ(rgba[2], c.first ? 0 : 250) << c.x << "," << c.y << " at " << x << "," << y;
        });
    }
}

TEST(KVX_BrushTileRasterizers, BackgroundColoursAreTakenAtEveryCall)
{
    EnsureRasterTables();
    TileBackground background({10, 20, 30}, {10, 20, 30});
    ShadingPicture p(16, 16);
    const Tile tile(0);
    RasterizeBrushTileOverBackground(TileTriangle(p, tile, 0.5f, 0.5f));
    EXPECT_EQ(p.Rgba(4, 4)[1], 20);
    TileBackground::Set({70, 80, 90}, {70, 80, 90});
    RasterizeBrushTileOverBackground(TileTriangle(p, tile, 0.5f, 0.5f));
    EXPECT_EQ(p.Rgba(4, 4)[1], 80);
}

} // namespace
