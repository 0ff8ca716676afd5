/*
 * Tests the plain colour triangle rasterizer by calling it directly on a 16 by 16 target. Picture
 * owns the buffers and Setup returns a record pointing into them; a test may adjust that record,
 * draws with it and reads texels back. The buffers start with filler values, which is how
 * untouched texels are recognised. The cases cover the filled area, colour rounding, shading
 * factors, depth testing, the optional side images and refused setups.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "RasterTestSupport.h"

namespace {

// The render state's picture, depth buffer, shading and unlit images.
struct Picture {
    static constexpr int32_t W = 16, H = 16;
    std::vector<uint8_t> rendered = std::vector<uint8_t>(W * H * 4, 9);
    // Greater depth is nearer here, so a triangle at 0.5 passes over the initial 0.
    std::vector<float> depth = std::vector<float>(W * H, 0.0f);
    std::vector<uint8_t> shading = std::vector<uint8_t>(W * H, 7);
    std::vector<uint8_t> unlit = std::vector<uint8_t>(W * H * 3, 5);
    KVX_RowLockArray locks;

    Picture()
    {
        locks.Resize(H);
        EnsureRasterTables();
    }

    // A right triangle with legs of 8 texels whose corner 0 sits on texel (2, 2), corner 1
    // on (10, 2) and corner 2 on (2, 10), all at depth z.
    KVX_RasterSetup Setup(KVX_RasterColor color, float z = 0.5f, bool unlitCopy = true)
    {
        // The record only borrows this Picture's vectors, so it must not outlive the Picture, nor
        // may the vectors be resized while it is in use.
        KVX_RasterSetup s;
        // Texel centres lie at .5, so 2.5 is the centre of texel 2. The long edge then runs
        // exactly through the centres from (10, 2) to (2, 10).
        s.DestCorners[0] = {2.5f, 2.5f, z};
        s.DestCorners[1] = {10.5f, 2.5f, z};
        s.DestCorners[2] = {2.5f, 10.5f, z};
        for (auto& c : s.CornerColors) c = color;
        s.DestWidth = s.DestRowWidth = W;
        s.DestHeight = H;
        s.DestPixels = s.SnapshotPixels = rendered.data();
        s.DestBytesPerPixel = 4;
        if (unlitCopy) {
            s.FactorPixels = shading.data();
            s.ColorPixels = unlit.data();
            s.ColorBytesPerPixel = 3;
        }
        s.RowLocks = locks.Sections();
        s.DepthCoverage = depth.data();
        return s;
    }

    // Four bytes per texel, rows packed without padding: texel (3, 2) starts at byte (2 * 16 + 3)
    // * 4 = 140.
    const uint8_t* Rgba(int32_t x, int32_t y) const { return &rendered[(y * W + x) * 4]; }
    const uint8_t* Unlit(int32_t x, int32_t y) const { return &unlit[(y * W + x) * 3]; }
    uint8_t Shading(int32_t x, int32_t y) const { return shading[y * W + x]; }
    float& Depth(int32_t x, int32_t y) { return depth[y * W + x]; }
    // Relies on the alpha filler of 9, so it works only for colours whose alpha ends up different;
    // the tests draw with alpha 1.
    bool Drawn(int32_t x, int32_t y) const { return rendered[(y * W + x) * 4 + 3] != 9; }
};

// The long edge counts as inside: (6, 6) gives 4 + 4 = 8 and is in, (7, 6) gives 9 and is out.
bool InTriangle(int32_t x, int32_t y)
{
    return x >= 2 && y >= 2 && (x - 2) + (y - 2) <= 8;
}

TEST(KVX_Renderer4_PlainColor, WhiteCornersFillTheTriangleAndItsSideImages)
{
    Picture p;
    KVX_Renderer4::RasterizePlainColor(p.Setup({1.0f, 1.0f, 1.0f, 1.0f}));
    for (int32_t y = 0; y < Picture::H; ++y)
        for (int32_t x = 0; x < Picture::W; ++x) {
            if (!InTriangle(x, y)) {
                EXPECT_FALSE(p.Drawn(x, y)) << x << "," << y;
                EXPECT_EQ(p.Shading(x, y), 7);
                EXPECT_EQ(p.Depth(x, y), 0.0f);
                continue;
            }
            EXPECT_EQ(p.Shading(x, y), 255);
            EXPECT_EQ(p.Depth(x, y), 0.5f);
            for (int k = 0; k < 4; ++k) EXPECT_GE(p.Rgba(x, y)[k], 254) << x << "," << y;
            // Exact equality holds because the shading factor is 255, which leaves the unlit
            // colour unchanged.
            for (int k = 0; k < 3; ++k) EXPECT_EQ(p.Unlit(x, y)[k], p.Rgba(x, y)[k]);
        }
}

TEST(KVX_Renderer4_PlainColor, BluishGreyIsExactAtACornerAndAtMostOneLessElsewhere)
{
    Picture p;
    // The components are 190 / 255 and 243 / 255, so the bytes expected at corner 0 are exactly
    // 190 and 243.
    KVX_Renderer4::RasterizePlainColor(p.Setup({0.74509805f, 0.74509805f, 0.9529412f, 1.0f}));
    EXPECT_EQ(p.Unlit(2, 2)[0], 190);
    EXPECT_EQ(p.Unlit(2, 2)[1], 190);
    EXPECT_EQ(p.Unlit(2, 2)[2], 243);
    for (int32_t y = 2; y <= 10; ++y)
        for (int32_t x = 2; InTriangle(x, y); ++x) {
            EXPECT_GE(p.Unlit(x, y)[0], 189);
            EXPECT_LE(p.Unlit(x, y)[0], 190);
            EXPECT_GE(p.Unlit(x, y)[2], 242);
            EXPECT_LE(p.Unlit(x, y)[2], 243);
        }
}

TEST(KVX_Renderer4_PlainColor, CornerFactorsLightTheColourThroughTheDivisionTable)
{
    struct Case {
        float f0, f1, f2;
        int32_t x, y;
        int lowest, highest;
    };
    // The bounds apply to the stored shading byte: 0.5 * 255 = 127.5 allows 126 or 127, and 0.999
    // * 255 = 254.7 truncates to 254.
    const Case cases[] = {
        {0.5f, 0.5f, 0.5f, 5, 5, 126, 127},
        {1.0f, 1.0f, 0.999f, 2, 10, 254, 254}, // near corner 2
        {1.0f, 1.0f, 0.999f, 2, 2, 255, 255},  // on corner 0
    };
    for (const Case& c : cases) {
        Picture p;
        KVX_RasterSetup s = p.Setup({1.0f, 1.0f, 1.0f, 1.0f});
        s.CornerFactors[0] = c.f0;
        s.CornerFactors[1] = c.f1;
        s.CornerFactors[2] = c.f2;
        KVX_Renderer4::RasterizePlainColor(s);
        const uint8_t factor = p.Shading(c.x, c.y);
        EXPECT_GE(factor, c.lowest);
        EXPECT_LE(factor, c.highest);
        // The lit colour is the unlit one times the factor, divided by 255 and rounded down: 254
        // with factor 127 gives 32258 / 255, so 126.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(p.Rgba(c.x, c.y)[k], p.Unlit(c.x, c.y)[k] * factor / 255);
    }
}

TEST(KVX_Renderer4_PlainColor, ASourceImageKeepsTheRecordColourForEveryTexel)
{
    Picture p;
    const uint8_t unused[4] = {};
    // The corner colour and the image bytes are all 0, so a red of 200 can only come from
    // TexelColor.
    KVX_RasterSetup s = p.Setup({0.0f, 0.0f, 0.0f, 1.0f});
    s.SourceImage = unused;
    s.TexelColor[0] = 200;
    for (float& f : s.CornerFactors) f = 0.5f;
    KVX_Renderer4::RasterizePlainColor(s);
    for (int32_t y = 2; y <= 10; ++y)
        for (int32_t x = 2; InTriangle(x, y); ++x) {
            EXPECT_EQ(p.Unlit(x, y)[0], 200);
            // With a shading byte of 127 this is 25400 / 255, rounded down to 99.
            EXPECT_EQ(p.Rgba(x, y)[0], 200 * p.Shading(x, y) / 255) << x << "," << y;
        }
}

TEST(KVX_Renderer4_PlainColor, DepthTestKeepsNearerPixelsAndRedrawsEqualOnes)
{
    Picture p;
    // One texel nearer than the triangle and one at its exact depth: the first must survive, the
    // second must be drawn again.
    p.Depth(3, 3) = 0.7f;
    p.Depth(4, 3) = 0.5f;
    KVX_Renderer4::RasterizePlainColor(p.Setup({1.0f, 0.0f, 0.0f, 1.0f}, 0.5f));
    EXPECT_FALSE(p.Drawn(3, 3));
    EXPECT_EQ(p.Depth(3, 3), 0.7f);
    EXPECT_TRUE(p.Drawn(4, 3));
    EXPECT_EQ(p.Rgba(4, 3)[0], 255);
    EXPECT_EQ(p.Rgba(4, 3)[1], 0);
}

TEST(KVX_Renderer4_PlainColor, WithoutUnlitCopyOnlyThePictureAndDepthChange)
{
    Picture p;
    KVX_Renderer4::RasterizePlainColor(p.Setup({1.0f, 1.0f, 1.0f, 1.0f}, 0.5f, false));
    for (uint8_t b : p.shading) EXPECT_EQ(b, 7);
    for (uint8_t b : p.unlit) EXPECT_EQ(b, 5);
    EXPECT_TRUE(p.Drawn(4, 4));
    EXPECT_EQ(p.Depth(4, 4), 0.5f);
}

TEST(KVX_Renderer4_PlainColorDeathTest, SeamBandAndOtherPixelSizesAreRefused)
{
    Picture p;
    KVX_RasterSetup band = p.Setup({1.0f, 1.0f, 1.0f, 1.0f});
    band.SeamBand = true;
    // Debug builds abort; release builds report and draw nothing.
    EXPECT_DEBUG_DEATH(KVX_Renderer4::RasterizePlainColor(band),
                       "KVX_TriangleRasterizer::Rasterize: seam band coverages cannot share a float depth buffer");
    // Starts from a fresh record, so that the pixel size is the only reason for refusal.
    KVX_RasterSetup rgb = p.Setup({1.0f, 1.0f, 1.0f, 1.0f});
    rgb.DestBytesPerPixel = 3;
    EXPECT_DEBUG_DEATH(KVX_Renderer4::RasterizePlainColor(rgb),
                       "KVX_Renderer4::RasterizePlainColor: the destination needs 4 bytes per pixel");
    // Debug builds run the calls in a child process, which cannot touch this picture. The
    // comparison matters in release builds, where both calls ran right here.
    EXPECT_EQ(p.rendered, std::vector<uint8_t>(p.rendered.size(), 9));
}

} // namespace
