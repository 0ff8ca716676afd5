/*
 * Pins down what callers of the triangle rasterizer rely on: the starting values of its setup
 * record, the private copy each run works on, the row lock array, and three pixel samplers. The
 * tests share no state apart from two constants, so they can run in any order. The sampler tests
 * build a tiny image whose bytes encode their own column and row, then walk a table of positions,
 * so a wrong byte shows which pixel was read. Not-a-number, infinite and huge positions appear in
 * each sampler test, because converting such floats to integers unchecked is undefined in C++.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "RasterTestSupport.h"

namespace {

TEST(KVX_RasterSetup, DefaultsAreZeroExceptFactorsStepsLocksAndWorkingBytes)
{
    const KVX_RasterSetup s;
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(s.CornerFactors[k], 1.0f);
        for (const KVX_RasterPoint* p : {&s.DestCorners[k], &s.SourceCorners[k], &s.MaskCorners[k]}) {
            EXPECT_EQ(p->x, 0.0f);
            EXPECT_EQ(p->y, 0.0f);
            EXPECT_EQ(p->z, 0.0f);
        }
        const KVX_RasterColor& c = s.CornerColors[k];
        EXPECT_EQ(c.R + c.G + c.B + c.A, 0.0f);
    }
    // These two flags start true, unlike those gathered below.
    EXPECT_TRUE(s.StepPointers);
    EXPECT_TRUE(s.LockRows);
    EXPECT_EQ(s.FactorByte, 255);
    for (uint8_t b : s.TexelColor) EXPECT_EQ(b, 255);
    EXPECT_EQ(s.OpacityByte, 255);
    EXPECT_EQ(s.Opacity, 1.0f);

    // Nothing ties these lists to the struct: a new field is checked only once it is added here by
    // hand.
    const bool flags[] = {s.SeamBand, s.AntiAlias, s.LockAlphaMask, s.HasSourceImage,
                          s.CheckerboardDraft, s.HasCornerFactors, s.PreserveAlpha,
                          s.UseDepthCoverage, s.DepthAsCoverage, s.DepthTestOnly,
                          s.InterpolateColor, s.ColorFromSource, s.InterpolateSource,
                          s.StepMapSource, s.HasMaskImage, s.PaintAlpha, s.MaskFromSource};
    for (bool f : flags) EXPECT_FALSE(f);
    const void* pointers[] = {s.Viewport, s.DestPixels, s.SnapshotPixels, s.AlphaPixels,
                              s.SnapshotAlpha, s.DepthBuffer, s.SourceImage, s.MaskImage,
                              s.MapSourcePixels, s.FactorPixels, s.ColorPixels, s.RowLocks,
                              s.DepthCoverage, s.AlphaInPtr, s.AlphaOutPtr, s.MapSourcePtr};
    for (const void* p : pointers) EXPECT_EQ(p, nullptr);
    const int32_t ints[] = {s.PolygonIndex, s.DestWidth, s.DestRowWidth, s.DestHeight,
                            s.DestBytesPerPixel, s.SourceWidth, s.SourceHeight,
                            s.SourceBytesPerPixel, s.MaskWidth, s.MaskHeight,
                            s.ColorBytesPerPixel, s.TexelX, s.TexelY};
    for (int32_t v : ints) EXPECT_EQ(v, 0);
    const float working[] = {s.SourcePosition.x, s.SourcePosition.y, s.SourceTexel.x,
                             s.SourceTexel.y, s.MaskTexel.x, s.MaskTexel.y};
    for (float v : working) EXPECT_EQ(v, 0.0f);
}

using CopyProbe = Recorder<uint8_t, KVX_RF_UseDepthCoverage, 0>;

TEST(KVX_RasterSetup, InstanceWorksOnACopyWithDefaultOpacityAndLeavesTheCallerRecord)
{
    Canvas canvas(8, 8);
    KVX_RasterSetup caller = canvas.Setup(1.5f, 1.5f, 5.5f, 1.5f, 1.5f, 5.5f);
    caller.UseDepthCoverage = true;
    // Both opacity values differ from the defaults of 255 and 1.0, so a copy that merely carried
    // them over would fail the checks below.
    caller.OpacityByte = 0;
    caller.Opacity = 0.25f;
    caller.PolygonIndex = 42;
    unsigned char before[sizeof(KVX_RasterSetup)];
    // A byte snapshot also covers padding, which is fine here because the same object is compared
    // with itself later, not with a copy.
    std::memcpy(before, &caller, sizeof caller);

    CopyProbe probe;
    int32_t seenPolygon = -1;
    float seenOpacity = 0.0f;
    // The hook stores what it sees in locals so that it can be checked after the run. Their
    // starting values, -1 and 0, match neither expectation, so a hook that never ran would fail.
    probe.force = [&](KVX_RasterSetup& s) {
        seenPolygon = s.PolygonIndex;
        seenOpacity = s.Opacity;
    };
    EXPECT_TRUE(KVX_TriangleRasterizer::Rasterize(caller, probe));
    // Must stop the test here, since front() on an empty container is undefined.
    ASSERT_FALSE(probe.hits.empty());
    EXPECT_EQ(probe.hits.front().opacityByte, 255);
    EXPECT_EQ(seenOpacity, 1.0f);
    EXPECT_EQ(seenPolygon, 42);
    EXPECT_EQ(std::memcmp(before, &caller, sizeof caller), 0);

    // The copy is shallow: opacity is reset, while the pixel pointer still names the caller's
    // buffer.
    const KVX_RasterSetup own = CopyRasterSetupForInstance(caller);
    EXPECT_EQ(own.OpacityByte, 255);
    EXPECT_EQ(own.Opacity, 1.0f);
    EXPECT_EQ(own.DestPixels, caller.DestPixels);
    EXPECT_EQ(own.DestCorners[1].x, 5.5f);
}

TEST(KVX_RowLockArray, ResizeKeepsSectionsForTheSameCountAndEmptiesAtZero)
{
    KVX_RowLockArray locks;
    EXPECT_EQ(locks.Sections(), nullptr);
    EXPECT_EQ(locks.Count(), 0);

    locks.Resize(5);
    ASSERT_NE(locks.Sections(), nullptr);
    EXPECT_EQ(locks.Count(), 5);
    platform::CriticalSection* first = locks.Sections();
    // Index 4 is the last of the five sections. It stays entered across the next Resize, which
    // therefore must not rebuild the array.
    first[4].Enter();
    locks.Resize(5); // same count: the very same sections, still held
    EXPECT_EQ(locks.Sections(), first);
    // The saved pointer is not used after this, as it is only expected to survive a Resize to the
    // same count.
    first[4].Leave();

    locks.Resize(7);
    EXPECT_EQ(locks.Count(), 7);
    locks.Sections()[6].Enter();
    locks.Sections()[6].Leave();

    locks.Resize(0);
    EXPECT_EQ(locks.Sections(), nullptr);
    EXPECT_EQ(locks.Count(), 0);
    // A negative count acts like zero.
    locks.Resize(-3);
    EXPECT_EQ(locks.Sections(), nullptr);
    EXPECT_EQ(locks.Count(), 0);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(KVX_TriangleRasterizerSamplers, SampleMask8ReadsTruncatedPositionsAndZeroOutside)
{
    // 3 x 2 image: byte = 10 * row + column + 1
    const uint8_t image[] = {1, 2, 3, 11, 12, 13};
    struct Case {
        float x, y;
        uint8_t expected;
    };
    // Truncation goes toward zero, so -0.99 still reads column 0, while -1.0 is outside and gives
    // 0. For (2.9, 1.9) the pixel is column 2, row 1: 10 + 2 + 1 = 13. The 3e9 row is beyond the
    // int32_t range.
    const Case cases[] = {
        {0.0f, 0.0f, 1},   {-0.5f, 0.0f, 1},  {-0.99f, -0.99f, 1}, {2.9f, 1.9f, 13},
        {1.5f, 1.0f, 12},  {-1.0f, 0.0f, 0},  {3.0f, 0.0f, 0},     {0.0f, 2.0f, 0},
        {0.0f, -1.0f, 0},  {kNaN, 0.0f, 0},   {0.0f, kNaN, 0},     {kInf, 0.0f, 0},
        {-kInf, 0.0f, 0},  {1e30f, 1.0f, 0},  {-1e30f, 1.0f, 0},   {1.0f, 3e9f, 0},
    };
    for (const Case& c : cases) {
        uint8_t out = 99;
        KVX_TriangleRasterizer::SampleMask8(&out, image, 3, 2, c.x, c.y);
        EXPECT_EQ(out, c.expected) << "at " << c.x << ", " << c.y;
    }
    // With no columns or no rows even position 0 is outside. The buffer still holds non-zero bytes
    // there, so a stray read would show, and 99 exposes an output left unwritten.
    for (float x : {-0.5f, 0.0f, 0.5f, 1.0f}) {
        uint8_t out = 99;
        KVX_TriangleRasterizer::SampleMask8(&out, image, 0, 2, x, 0.0f);
        EXPECT_EQ(out, 0);
        out = 99;
        KVX_TriangleRasterizer::SampleMask8(&out, image, 3, 0, x, 0.0f);
        EXPECT_EQ(out, 0);
    }
}

TEST(KVX_TriangleRasterizerSamplers, SampleRGBAClampsIntoTheImage)
{
    // 3 x 2 image of four bytes per pixel: (column, row, 7, 200)
    uint8_t image[3 * 2 * 4];
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            uint8_t* p = image + (r * 3 + c) * 4;
            p[0] = uint8_t(c);
            p[1] = uint8_t(r);
            p[2] = 7;
            p[3] = 200;
        }
    struct Case {
        float x, y;
        int column, row;
    };
    // Unlike the mask sampler, outside positions take the nearest edge pixel: (13, 12) gives
    // column 2, row 1. Not-a-number counts as 0.
    const Case cases[] = {
        {-5.0f, -5.0f, 0, 0}, {13.0f, 12.0f, 2, 1}, {1.7f, 0.2f, 1, 0}, {2.99f, 1.99f, 2, 1},
        {-0.5f, 1.5f, 0, 1},  {kNaN, kNaN, 0, 0},   {1e30f, -1e30f, 2, 0}, {kInf, kInf, 2, 1},
    };
    for (const Case& c : cases) {
        uint8_t out[4] = {};
        KVX_TriangleRasterizer::SampleRGBA(out, image, 3, 2, c.x, c.y);
        EXPECT_EQ(out[0], c.column) << "at " << c.x << ", " << c.y;
        EXPECT_EQ(out[1], c.row) << "at " << c.x << ", " << c.y;
        EXPECT_EQ(out[2], 7);
        EXPECT_EQ(out[3], 200);
    }
}

TEST(KVX_TriangleRasterizerSamplers, WrappedBilinearRepeatsTheImageAndClampsTheLastHalfPixel)
{
    // 4 x 3 image of one channel: 40 * row + 10 * column
    uint8_t image[12];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) image[r * 4 + c] = uint8_t(40 * r + 10 * c);
    struct Case {
        float x, y;
        uint8_t expected;
    };
    // Pixel centres lie at half positions. (0, 0) expects 80 + 30 = 110, not 55, the mean of the
    // four corner pixels, and (3.9, 0.5) expects 30, not the 18 that a 0.4 blend with column 0
    // would give.
    const Case cases[] = {
        {0.5f, 0.5f, 0},           // a pixel centre
        {2.5f, 1.5f, 60},
        {1.0f, 0.5f, 5},           // half way between columns 0 and 1
        {0.0f, 0.0f, 110},         // wraps to the last column and row
        {4.5f + 1.0f, 0.5f, 10},   // one image to the right: column 1
        {-12.0f + 1.5f, 1.5f, 50}, // three images to the left: column 1, row 1
        {3.9f, 0.5f, 30},          // right half of the last pixel: no blend with the first
    };
    for (const Case& c : cases) {
        uint8_t out = 0;
        KVX_TriangleRasterizer::SampleWrappedBilinear<1>(&out, image, 4, 3, c.x, c.y);
        EXPECT_EQ(out, c.expected) << "at " << c.x << ", " << c.y;
    }
    // Positions from damaged files stay inside the image.
    for (float v : {kNaN, kInf, -kInf, 1e30f, -1e30f, 3e38f}) {
        // 1 is not a multiple of ten, so it is no byte of the image and an untouched output fails.
        // Which pixel is read is left open.
        uint8_t out = 1;
        KVX_TriangleRasterizer::SampleWrappedBilinear<1>(&out, image, 4, 3, v, v);
        bool known = false;
        for (uint8_t b : image) known |= b == out;
        EXPECT_TRUE(known) << "at " << v;
    }
}

} // namespace
