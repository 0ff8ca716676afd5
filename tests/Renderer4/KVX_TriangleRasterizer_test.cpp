// Map of this file:
//   inside test
//   seam band
//   depth test
//   alpha-building write
//   samplers chosen by the instance
//   row locks
//   mended faults
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "RasterTestSupport.h"
#include "platform/Thread.h"

namespace {

// Draws small triangles with KVX_TriangleRasterizer::Rasterize and checks which texels reach the
// op, with what weights and colours, and what is left in the buffers. A test fills a
// KVX_RasterSetup, switches features on in it, and passes an op type whose template flags say
// which features are built in or may be switched per triangle. Results are then read from the op's
// hits and the canvas, and lock order from a ScopedLockLog set up before the call. Texel (x, y)
// has its centre at (x + 0.5, y + 0.5), so corners at half-integers give barycentrics that can be
// worked out by hand.
constexpr uint32_t kDepth = KVX_RF_UseDepthCoverage;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Plain texels against byte coverage; seam band and checkerboard chosen per triangle.
using Basic = Recorder<uint8_t, kDepth, KVX_RF_SeamBand | KVX_RF_CheckerboardDraft>;
// The painting configuration: coverage from depth, never written for inside texels.
using Coverage = Recorder<uint8_t, kDepth | KVX_RF_DepthAsCoverage,
                          KVX_RF_SeamBand | KVX_RF_InterpolateColor>;
// Float depth as the software renderers use it.
using FloatDepth = Recorder<float, kDepth, KVX_RF_DepthTestOnly | KVX_RF_SeamBand>;

// ==== inside test ====

TEST(KVX_TriangleRasterizer, InsideTestToleratesOneTenThousandth)
{
    // A right triangle with legs of 100 texels whose right-angle corner sits just right of
    // and above texel (0, 0): there lambda0 = -ox / 100, lambda1 = -oy / 100 and
    // lambda2 = 1 - lambda0 - lambda1.
    struct Case {
        // Offset, in texels, of the right-angle corner from the centre of texel (0, 0). A positive
        // value leaves that centre outside the triangle.
        float ox, oy;
        bool inside;
        const char* what;
    };
    // The tolerance of 0.0001 holds at both ends of the range. With both offsets 0.006, lambda0
    // and lambda1 are -0.00006 and would pass by themselves, but lambda2 = 1.00012 is above 1.0001
    // and drops the texel.
    const Case cases[] = {
        {0.005f, 0.0f, true, "lambda0 -0.00005"},
        {0.02f, 0.0f, false, "lambda0 -0.0002"},
        {0.0045f, 0.0045f, true, "lambda2 1.00009"},
        {0.006f, 0.006f, false, "lambda2 1.00012"},
    };
    for (const Case& c : cases) {
        Canvas canvas(8, 8);
        // The right-angle corner goes last, so lambda2 is its weight. The legs run far past the 8
        // by 8 canvas: their length of 100 turns an offset of 0.01 texel into 0.0001 of lambda,
        // the size of the tolerance.
        KVX_RasterSetup s = canvas.Setup(0.5f + c.ox + 100.0f, 0.5f + c.oy, 0.5f + c.ox,
                                         0.5f + c.oy + 100.0f, 0.5f + c.ox, 0.5f + c.oy);
        Basic op;
        KVX_TriangleRasterizer::Rasterize(s, op);
        const Hit* h = op.Find(0, 0);
        EXPECT_EQ(h != nullptr, c.inside) << c.what;
        // Texel (1, 1) is well inside in all four cases. Without this check, a triangle that was
        // refused outright would look like a correct miss at (0, 0).
        EXPECT_TRUE(op.Find(1, 1)) << c.what;
    }
}

// Fixes the sampling point. The corner (2.5, 3.5) is the centre of texel (2, 3), so lambda0 is 1
// there, while the neighbours one texel to the left and one row before are a quarter of a leg
// outside. Centres that lie exactly on the long edge count as inside, which gives row 3 five
// texels and row 7 one.
TEST(KVX_TriangleRasterizer, CornerAtHalfTexelLiesOnTheTexelCentre)
{
    Canvas canvas(12, 12);
    KVX_RasterSetup s = canvas.Setup(2.5f, 3.5f, 6.5f, 3.5f, 2.5f, 7.5f);
    Basic op;
    EXPECT_TRUE(KVX_TriangleRasterizer::Rasterize(s, op));
    const Hit* h = op.Find(2, 3);
    ASSERT_NE(h, nullptr);
    EXPECT_FLOAT_EQ(h->lambda[0], 1.0f);
    EXPECT_EQ(op.Find(1, 3), nullptr);
    EXPECT_EQ(op.Find(2, 2), nullptr);
    EXPECT_EQ(op.hits.size(), 15u); // 5 + 4 + 3 + 2 + 1 texel centres
}

TEST(KVX_TriangleRasterizer, RowEndsAtTheFirstOutsideTexelAfterAnInsideOne)
{
    Canvas canvas(32, 16);
    // Legs of 20 and 10 texels make the last inside column of row r equal to 20 - 2r. Rows 0 to 10
    // therefore hold 21, 19, ... 1 texels, 121 in total, and row 11 of the box holds none.
    KVX_RasterSetup s = canvas.Setup(0.5f, 0.5f, 20.5f, 0.5f, 0.5f, 10.5f);
    Basic op;
    KVX_TriangleRasterizer::Rasterize(s, op);
    // Box columns 0..21, rows 0..11. Each row is visited up to one texel past its last
    // inside texel; a row without inside texels is visited to the end of the box.
    int64_t expected = 0;
    for (int32_t r = 0; r <= 11; ++r) {
        int32_t last = -1;
        for (const Hit& h : op.hits)
            if (h.y == r && h.x > last) last = h.x;
        // Row 1 ends at column 18 and costs 20 visits: columns 0 to 18 and the outside texel 19
        // that stops the scan. Row 11 never meets an inside texel and costs the full 22. A row
        // whose last inside texel were column 21 would have no further texel to stop on, hence the
        // cap. The sum is 132 + 22 = 154.
        expected += last < 0 ? 22 : (last < 21 ? last + 2 : 22);
    }
    EXPECT_EQ(op.visits, expected);
    EXPECT_EQ(op.hits.size(), 121u);
}

TEST(KVX_TriangleRasterizer, CheckerboardProcessesEvenTexelsWithTheirOwnBarycentrics)
{
    Canvas canvas(16, 16);
    KVX_RasterSetup s = canvas.Setup(0.5f, 0.5f, 12.5f, 0.5f, 0.5f, 12.5f);
    Basic full;
    KVX_TriangleRasterizer::Rasterize(s, full);
    // The second pass differs from the first in this flag alone. Basic lists the feature among
    // those chosen per triangle, so one op type serves both passes.
    s.CheckerboardDraft = true;
    Basic draft;
    KVX_TriangleRasterizer::Rasterize(s, draft);

    size_t even = 0;
    for (const Hit& h : full.hits) {
        const Hit* d = draft.Find(h.x, h.y);
        if ((h.x + h.y) % 2 == 0) {
            ++even;
            ASSERT_NE(d, nullptr) << h.x << "," << h.y;
            // Exact comparison on purpose: skipping odd texels must not change how the lambdas of
            // the even ones are rounded.
            for (int k = 0; k < 3; ++k) EXPECT_EQ(d->lambda[k], h.lambda[k]);
        } else {
            EXPECT_EQ(d, nullptr) << h.x << "," << h.y;
        }
    }
    // The loop looks only at texels of the full pass. The equal count, 49 of 91 here, also rules
    // out draft hits that the full pass never had.
    EXPECT_EQ(draft.hits.size(), even);
}

// ==== seam band ====

// A wide triangle whose lower edge runs along row 4 + offset (texel centres); the band
// below it is rows 3 and 2 at distances 1 + offset and 2 + offset.
KVX_RasterSetup BandTriangle(Canvas& canvas, float offset)
{
    // Column 10 lies under the middle of the lower edge, ten texels from either end, so its
    // nearest edge point is straight across and the distance is the row difference alone.
    KVX_RasterSetup s = canvas.Setup(0.5f, 4.5f + offset, 20.5f, 4.5f + offset, 10.5f,
                                     14.5f + offset);
    s.SeamBand = true;
    return s;
}

TEST(KVX_TriangleRasterizer, SeamBandCoverageFollowsTheDistanceToTheNearestEdge)
{
    struct Case {
        float offset;
        int32_t row;
        int coverage; // -1: dropped
    };
    // A band texel gets trunc(255 / (d^2 + 1)): 255 / 2 = 127.5 becomes 127 and 255 / 5 is 51. The
    // band ends at d^2 = 4 inclusive, so an offset of 0.0025 makes d = 2.0025 and drops the texel
    // that offset 0 keeps.
    const Case cases[] = {
        {0.0f, 3, 127},    // d^2 = 1
        {0.0f, 2, 51},     // d^2 = 4
        {0.0025f, 2, -1},  // d^2 = 4.01
        {0.0f, 4, 0},      // inside: coverage not written with depth as coverage
    };
    for (const Case& c : cases) {
        Canvas canvas(24, 24);
        KVX_RasterSetup s = BandTriangle(canvas, c.offset);
        Coverage op;
        KVX_TriangleRasterizer::Rasterize(s, op);
        const Hit* h = op.Find(10, c.row);
        if (c.coverage < 0) {
            EXPECT_EQ(h, nullptr) << "row " << c.row;
            // A dropped texel must leave its coverage byte as it was, not just stay out of the
            // hits.
            EXPECT_EQ(canvas.Coverage(10, c.row), 0);
        } else {
            ASSERT_NE(h, nullptr) << "row " << c.row;
            EXPECT_EQ(h->band, c.row < 4);
            EXPECT_EQ(canvas.Coverage(10, c.row), c.coverage) << "row " << c.row;
        }
    }
}

TEST(KVX_TriangleRasterizer, SeamBandTiesGoToTheLaterTriangle)
{
    // The three stored values lie just below, on and just above the 51 that this band texel
    // brings. At 51 the byte reads the same whether or not the texel was drawn, so the hit list
    // has to decide that case.
    for (uint8_t stored : {uint8_t(50), uint8_t(51), uint8_t(52)}) {
        Canvas canvas(24, 24);
        canvas.Coverage(10, 2) = stored;
        KVX_RasterSetup s = BandTriangle(canvas, 0.0f);
        Coverage op;
        KVX_TriangleRasterizer::Rasterize(s, op);
        const bool processed = op.Find(10, 2) != nullptr;
        EXPECT_EQ(processed, stored <= 51) << int(stored);
        EXPECT_EQ(canvas.Coverage(10, 2), stored <= 51 ? 51 : stored);
    }
}

TEST(KVX_TriangleRasterizer, DepthAsCoverageLetsPaintingCornersPassAndKeepsBandCoverages)
{
    Canvas canvas(24, 24);
    // With the buffer at the top value, a texel passes only if it brings 255 itself. Band texels
    // bring at most 127 here, so they lose everywhere except at the one byte cleared next.
    std::fill(canvas.coverage.begin(), canvas.coverage.end(), uint8_t(255));
    canvas.Coverage(10, 3) = 0;
    KVX_RasterSetup s = BandTriangle(canvas, 0.0f);
    Coverage op;
    KVX_TriangleRasterizer::Rasterize(s, op);
    EXPECT_NE(op.Find(10, 8), nullptr);      // inside: 255 is never below the stored byte
    EXPECT_EQ(op.Find(10, 2), nullptr);      // band: 51 is below 255
    // At distance 1 the band texel brings 127, which beats the cleared 0 and is stored. The inside
    // texel at row 8 is processed as well, but its byte is left alone.
    EXPECT_NE(op.Find(10, 3), nullptr);
    EXPECT_EQ(canvas.Coverage(10, 3), 127);
    EXPECT_EQ(canvas.Coverage(10, 8), 255);
}

// ==== depth test ====

TEST(KVX_TriangleRasterizer, FloatDepthDrawsEqualAndNearerTexels)
{
    struct Case {
        // The depth buffer is filled with the first value before the draw, and the second becomes
        // the z of the three corners.
        float stored, triangle;
        bool testOnly;
        bool drawn;
        float after;
    };
    const Case cases[] = {
        {0.5f, 0.5f, false, true, 0.5f},  // ties draw again
        {0.5f, 0.6f, false, true, 0.6f},  // nearer (larger) wins
        {0.5f, 0.4f, false, false, 0.5f}, // farther stays
        {0.5f, 0.6f, true, true, 0.5f},   // test only: drawn, not written
        {0.0f, 2.0f, false, true, 1.0f},  // depth clamps to 0..1
    };
    for (const Case& c : cases) {
        Canvas canvas(8, 8);
        std::fill(canvas.depth.begin(), canvas.depth.end(), c.stored);
        KVX_RasterSetup s = canvas.Setup(1.5f, 1.5f, 6.5f, 1.5f, 1.5f, 6.5f, true);
        // One z for all corners makes the interpolated depth the same across the triangle, so the
        // result at (2, 2) does not depend on where that texel lies.
        for (auto& corner : s.DestCorners) corner.z = c.triangle;
        s.DepthTestOnly = c.testOnly;
        FloatDepth op;
        KVX_TriangleRasterizer::Rasterize(s, op);
        EXPECT_EQ(op.Find(2, 2) != nullptr, c.drawn) << c.stored << " vs " << c.triangle;
        EXPECT_FLOAT_EQ(canvas.Depth(2, 2), c.after) << c.stored << " vs " << c.triangle;
        // Texel (7, 7) lies beyond the long edge. Its depth must survive in all cases, also where
        // the triangle is nearer.
        EXPECT_FLOAT_EQ(canvas.Depth(7, 7), c.stored);
    }
}

// ==== alpha-building write ====

using AlphaBuilder = Recorder<uint8_t, kDepth | KVX_RF_DepthAsCoverage | KVX_RF_PaintAlpha |
                                           KVX_RF_InterpolateSource,
                              KVX_RF_LockAlphaMask | KVX_RF_HasMaskImage | KVX_RF_HasSourceImage,
                              KVX_MaskSampling::Nearest, KVX_SourceSampling::BilinearRGBA>;

// The triangle over the canvas's alpha plane and its snapshot, with a one-pixel mask and
// source image.
KVX_RasterSetup AlphaSetup(Canvas& canvas, const uint8_t* mask, const uint8_t* source, bool lockAlpha)
{
    KVX_RasterSetup s = canvas.Setup(1.5f, 1.5f, 6.5f, 1.5f, 1.5f, 6.5f);
    s.AlphaPixels = canvas.alpha.data();
    // Two separate planes: the old alpha is read from the snapshot and the new one goes to
    // AlphaPixels. A second stroke over the same texel thus starts again from the snapshot value
    // instead of adding to its own result.
    s.SnapshotAlpha = canvas.snapshotAlpha.data();
    s.MaskImage = mask;
    // With a single pixel in each image, the samples are the same at every texel and the corner
    // coordinates do not matter.
    s.MaskWidth = s.MaskHeight = 1;
    s.SourceImage = source;
    s.SourceWidth = s.SourceHeight = 1;
    s.LockAlphaMask = lockAlpha;
    return s;
}

TEST(KVX_TriangleRasterizer, AlphaBuildingWeighsThroughTheGammaCurveAndGrowsTheAlpha)
{
    struct Case {
        uint8_t alphaBefore, mask, sourceAlpha;
        bool lockAlpha;
        bool written;
        // A paintWeight of 0 in a written case means that the value is not checked. In locked or
        // unwritten cases alphaAfter is not used either, because the plane must then keep its
        // filler value.
        uint8_t paintWeight, alphaAfter;
    };
    // First t = trunc(mask * sourceAlpha / 255), then alpha = before + trunc((255 - before) * t /
    // 255). In the last case t is 40, 127 * 40 / 255 = 19.9 adds 19, and 128 becomes 147. The
    // alpha can grow towards 255 but never passes it or shrinks.
    const Case cases[] = {
        {0, 100, 255, false, true, 255, 100},    // transparent texel: full paint weight
        {255, 100, 255, false, true, 100, 255},  // opaque texel: paint weight is t
        {128, 100, 255, false, true, 0, 177},    // 128 + trunc(127 * 100 / 255)
        {128, 0, 255, false, false, 0, 128},     // mask 0: nothing happens
        {128, 200, 0, false, false, 0, 128},     // transparent source pixel: nothing happens
        {0, 100, 255, true, true, 255, 0},       // locked alpha: written, alpha stays
        {128, 200, 51, false, true, 0, 147},     // t = trunc(200 * 51 / 255) = 40
    };
    for (const Case& c : cases) {
        Canvas canvas(8, 8);
        std::fill(canvas.snapshotAlpha.begin(), canvas.snapshotAlpha.end(), c.alphaBefore);
        std::fill(canvas.alpha.begin(), canvas.alpha.end(), uint8_t(77)); // read from the snapshot
        const uint8_t mask[1] = {c.mask};
        const uint8_t source[4] = {10, 20, 30, c.sourceAlpha};
        KVX_RasterSetup s = AlphaSetup(canvas, mask, source, c.lockAlpha);
        AlphaBuilder op;
        const bool result = KVX_TriangleRasterizer::Rasterize(s, op);
        EXPECT_EQ(result, c.written);
        const Hit* h = op.Find(2, 2);
        ASSERT_EQ(h != nullptr, c.written);
        // 77 was put into the plane beforehand and is no result of the listed cases, so finding it
        // shows that no alpha was written.
        EXPECT_EQ(canvas.Alpha(2, 2), c.written && !c.lockAlpha ? c.alphaAfter : 77);
        if (h) {
            EXPECT_TRUE(h->alphaMode);
            // The source colour arrives as stored, even where the source alpha is 51: that alpha
            // lowers the weight t and does not scale the colour.
            EXPECT_EQ(h->color[0], 10);
            if (c.paintWeight) {
                EXPECT_EQ(h->paintWeight, c.paintWeight);
            }
            EXPECT_EQ(canvas.Pixel(2, 2), h->weight);
        } else {
            EXPECT_EQ(canvas.Pixel(2, 2), 0);
        }
    }
}

// An instance that owns the alpha write: the rasterizer leaves the alpha byte to it, and
// the record's lock is the instance's to read, so it builds no loop copy for it.
struct OwnAlphaWriter
    : Recorder<uint8_t, kDepth | KVX_RF_DepthAsCoverage | KVX_RF_PaintAlpha | KVX_RF_InterpolateSource,
               KVX_RF_HasMaskImage | KVX_RF_HasSourceImage, KVX_MaskSampling::Nearest,
               KVX_SourceSampling::BilinearRGBA> {
    static constexpr bool OwnsAlphaWrite = true;
    void AlphaBuilding(KVX_RasterTexel& t)
    {
        Record(t, true);
        // 200 matches neither the 177 of the built-in rule nor the 77 already in the plane, so the
        // byte tells who wrote it. The lock is tested here because an op that owns the write also
        // has to honour the lock.
        if (!t.Setup.LockAlphaMask) *t.Setup.AlphaOutPtr = 200;
    }
};

TEST(KVX_TriangleRasterizer, AnInstanceThatOwnsTheAlphaWriteGetsTheAlphaByteAndTheLock)
{
    for (const bool lock : {false, true}) {
        Canvas canvas(8, 8);
        std::fill(canvas.snapshotAlpha.begin(), canvas.snapshotAlpha.end(), uint8_t(128));
        std::fill(canvas.alpha.begin(), canvas.alpha.end(), uint8_t(77));
        const uint8_t mask[1] = {100};
        const uint8_t source[4] = {10, 20, 30, 255};
        KVX_RasterSetup s = AlphaSetup(canvas, mask, source, lock);
        OwnAlphaWriter op;
        // OwnAlphaWriter does not list KVX_RF_LockAlphaMask, yet a setup with the lock on must be
        // accepted. Compare PaintAlpha on Basic, which is refused as a feature that is not built.
        EXPECT_TRUE(KVX_TriangleRasterizer::Rasterize(s, op)) << "the lock is no feature it must build";
        ASSERT_NE(op.Find(2, 2), nullptr);
        EXPECT_TRUE(op.Find(2, 2)->alphaMode);
        // Not 128 + trunc(127 x 100 / 255), the rasterizer's own rule.
        EXPECT_EQ(canvas.Alpha(2, 2), lock ? 77 : 200);
    }
}

// White without a source image: R, G, B are 255 where the corner colour would be, in the
// colour output too, and the corner factors scale the white.
struct WhiteWithoutImage : Recorder<uint8_t, kDepth | KVX_RF_InterpolateColor,
                                    KVX_RF_HasSourceImage | KVX_RF_HasCornerFactors | KVX_RF_ColorOutput,
                                    KVX_MaskSampling::None, KVX_SourceSampling::BilinearRGBA> {
    static constexpr bool WhiteWithoutSource = true;
};

TEST(KVX_TriangleRasterizer, AWhiteInstanceTakesWhiteWhereNoSourceImageGivesTheColour)
{
    Canvas canvas(8, 8);
    std::vector<uint8_t> colours(64 * 3, 0);
    const uint8_t source[4] = {10, 20, 30, 255};
    for (const bool image : {false, true})
        for (const float factor : {1.0f, 0.5f}) {
            SCOPED_TRACE(testing::Message() << (image ? "image" : "no image") << ", factor " << factor);
            KVX_RasterSetup s = canvas.Setup(1.5f, 1.5f, 6.5f, 1.5f, 1.5f, 6.5f);
            // A first channel of 0.2 would come out as 51, far from 255, so corner colours leaking
            // into the result would be noticed.
            for (auto& c : s.CornerColors) c = {0.2f, 0.4f, 0.6f, 1.0f};
            for (float& f : s.CornerFactors) f = factor;
            s.ColorPixels = colours.data();
            s.ColorBytesPerPixel = 3;
            // Without this block SourceImage stays unset and the white rule applies. With it, the
            // image takes precedence over the white.
            if (image) {
                s.SourceImage = source;
                s.SourceWidth = s.SourceHeight = 1;
            }
            WhiteWithoutImage op;
            KVX_TriangleRasterizer::Rasterize(s, op);
            const Hit* h = op.Find(2, 2);
            ASSERT_NE(h, nullptr);
            // The colour output gets the colour before the corner factors and the op gets it after
            // them. A factor of 0.5 acts as the byte 127: white gives 255 * 127 / 255 = 127, and
            // the image's 10 gives 4.98, cut to 4.
            const int expected = image ? 10 : 255, scaled = factor == 1.0f ? expected : expected * 127 / 255;
            EXPECT_EQ(colours[(2 * 8 + 2) * 3], expected);
            EXPECT_EQ(h->color[0], scaled);
        }
}

// Instances that read no colour where the weight is 0 still get every other texel's
// sample; where they read none at all, the colour output still gets every texel's.
template <bool ColorAtZero, bool ReadsColor>
struct SparingReader : Recorder<uint8_t, kDepth | KVX_RF_InterpolateSource,
                                KVX_RF_HasMaskImage | KVX_RF_HasSourceImage | KVX_RF_ColorOutput,
                                KVX_MaskSampling::Nearest, KVX_SourceSampling::BilinearRGBA> {
    // With false here, a texel of weight 0 may reach the op without a sampled colour, so its
    // recorded colour must not be relied on.
    static constexpr bool ColorAtZeroWeight = ColorAtZero;
    static constexpr bool ReadsTexelColor = ReadsColor;
};

// Compares ops that ask for fewer colour samples with one that asks for them all. Skipping may
// change neither the number of hits nor the colour of a weighted texel, nor a byte of the colour
// output.
TEST(KVX_TriangleRasterizer, TexelsWhoseColourNoWriteReadsNeedNoSample)
{
    Canvas canvas(8, 8);
    std::vector<uint8_t> mask(16), source(16 * 4), colours(64 * 3, 0), spared(64 * 3, 0);
    // Indices divisible by 3 give the six zero mask pixels. The other ten stay nonzero even after
    // wrapping, as with 40 * 7 = 280, which becomes 24.
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = i % 3 ? uint8_t(40 * i) : 0;
    // The factor 37 is odd, so the 64 bytes are all different and a sample taken from the wrong
    // place is unlikely to go unnoticed.
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 37 + 11);
    // Builds a fresh setup for each pass, so passes differ only in the op type and in whether a
    // colour output is attached.
    const auto record = [&](std::vector<uint8_t>* colourOutput) {
        KVX_RasterSetup s = canvas.Setup(0.5f, 0.5f, 8.5f, 0.5f, 0.5f, 8.5f);
        for (int k = 0; k < 3; ++k) {
            s.SourceCorners[k] = {k == 1 ? 1.0f : 0.0f, k == 2 ? 1.0f : 0.0f, 0};
            s.MaskCorners[k] = {k == 1 ? 4.0f : 0.0f, k == 2 ? 4.0f : 0.0f, 0};
        }
        s.MaskImage = mask.data();
        s.MaskWidth = s.MaskHeight = 4;
        s.SourceImage = source.data();
        s.SourceWidth = s.SourceHeight = 4;
        if (colourOutput) {
            s.ColorPixels = colourOutput->data();
            s.ColorBytesPerPixel = 3;
        }
        return s;
    };
    SparingReader<true, true> every;
    SparingReader<false, true> painted;
    KVX_TriangleRasterizer::Rasterize(record(nullptr), every);
    KVX_TriangleRasterizer::Rasterize(record(nullptr), painted);
    ASSERT_EQ(every.hits.size(), painted.hits.size());
    int weighted = 0;
    for (size_t i = 0; i < every.hits.size(); ++i) {
        // At weight 0 the sparing op has no duty to hold a colour, so only weighted texels are
        // compared.
        if (every.hits[i].weight == 0) continue;
        ++weighted;
        EXPECT_EQ(std::memcmp(every.hits[i].color, painted.hits[i].color, 4), 0) << i;
    }
    // Both kinds of texel must occur. With no weighted texel the comparison above would be empty,
    // and with no zero-weight texel nothing would have been there to skip.
    EXPECT_GT(weighted, 0);
    EXPECT_LT(weighted, int(every.hits.size())) << "some texels are to have weight 0";
    SparingReader<true, true> recorded;
    SparingReader<false, false> blind;
    KVX_TriangleRasterizer::Rasterize(record(&colours), recorded);
    KVX_TriangleRasterizer::Rasterize(record(&spared), blind);
    // The colour output is a reader of its own: blind declares that it reads no colour, yet the
    // buffer must match byte for byte, including texels of weight 0.
    EXPECT_EQ(spared, colours);
}

// ==== samplers chosen by the instance ====

using RgbSource = Recorder<uint8_t, kDepth | KVX_RF_InterpolateSource | KVX_RF_MaskFromSource,
                           KVX_RF_HasSourceImage | KVX_RF_HasMaskImage, KVX_MaskSampling::Bilinear,
                           KVX_SourceSampling::BilinearRGB>;

// Sampling mode Own makes the rasterizer call these two members in place of its built-in samplers.
// They ignore the images and return values that the test's images do not contain, so the hit shows
// which sampler ran.
struct OwnSamplers : Recorder<uint8_t, kDepth, KVX_RF_HasSourceImage | KVX_RF_HasMaskImage,
                              KVX_MaskSampling::Own, KVX_SourceSampling::Own> {
    void SampleMask(KVX_RasterSetup&, uint8_t& m) { m = 77; }
    void SampleSource(KVX_RasterSetup& s)
    {
        const uint8_t c[4] = {1, 2, 3, 4};
        std::memcpy(s.TexelColor, c, 4);
    }
};

TEST(KVX_TriangleRasterizer, InstancesChooseTheirSamplers)
{
    Canvas canvas(8, 8);
    const uint8_t rgb[3] = {10, 20, 30};
    const uint8_t mask[1] = {100};
    KVX_RasterSetup s = canvas.Setup(1.5f, 1.5f, 6.5f, 1.5f, 1.5f, 6.5f);
    s.SourceImage = rgb;
    // A bilinear sample of a one-pixel image blends that pixel with itself, so the stored bytes
    // can be expected exactly.
    s.SourceWidth = s.SourceHeight = 1;
    s.MaskImage = mask;
    s.MaskWidth = s.MaskHeight = 1;

    RgbSource bilinear;
    KVX_TriangleRasterizer::Rasterize(s, bilinear);
    const Hit* h = bilinear.Find(2, 2);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->weight, 100);
    const uint8_t expected[4] = {10, 20, 30, 255}; // a three-byte source keeps the alpha
    for (int k = 0; k < 4; ++k) EXPECT_EQ(h->color[k], expected[k]);

    // The same setup, images included, goes to the second op. The sampler is picked by the op's
    // type, not by the record.
    OwnSamplers own;
    KVX_TriangleRasterizer::Rasterize(s, own);
    h = own.Find(2, 2);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->weight, 77);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(h->color[k], k + 1);
}

// ==== row locks ====

TEST(KVX_TriangleRasterizer, RowsAreLockedOneAtATimeInIncreasingOrder)
{
    // firstRow and lastRow are both inclusive and name the rows whose locks must be taken, whether
    // or not the row has inside texels.
    struct Case {
        float x0, y0, x1, y1, x2, y2;
        bool band;
        int32_t firstRow, lastRow;
    };
    // The box runs from the row of the smallest y to one row past that of the largest: 1.5 to 9.5
    // gives rows 1 to 10. The seam band adds two rows at each end, here -1 to 12, which the canvas
    // clips to 0 to 12. In the last case the band starts at 10 - 2 = 8 and row 15 is the last one
    // there is.
    const Case cases[] = {
        {1.5f, 1.5f, 9.5f, 3.5f, 4.5f, 9.5f, false, 1, 10},
        {4.5f, 9.5f, 9.5f, 3.5f, 1.5f, 1.5f, true, 0, 12},     // corners in another order, band
        {-3.5f, 2.5f, -1.5f, 2.5f, -2.5f, 6.5f, false, 2, 7}, // left of column 0: locks only
        {2.5f, 10.5f, 30.5f, 10.5f, 2.5f, 40.5f, true, 8, 15}, // clipped at the last row
    };
    for (const Case& c : cases) {
        Canvas canvas(16, 16);
        KVX_RasterSetup s = canvas.Setup(c.x0, c.y0, c.x1, c.y1, c.x2, c.y2);
        s.SeamBand = c.band;
        Basic op;
        ScopedLockLog scoped;
        KVX_TriangleRasterizer::Rasterize(s, op);
        const LockLog& log = scoped.log;
        EXPECT_FALSE(log.violation);
        EXPECT_FALSE(op.lockMismatch);
        // Two events per row, an enter and a leave. The loop then expects them strictly in pairs,
        // so a row is released before the next is entered and no thread waits for a row while
        // holding another.
        ASSERT_EQ(log.events.size(), size_t(2 * (c.lastRow - c.firstRow + 1)));
        for (size_t k = 0; k < log.events.size(); ++k) {
            EXPECT_EQ(log.events[k].row, c.firstRow + int32_t(k / 2));
            EXPECT_EQ(log.events[k].enter, k % 2 == 0);
        }
        // Picks out the third case, the one left of column 0. Clipping of columns does not spare
        // the row locks, but no texel may be processed or written.
        if (c.x1 < 0) {
            EXPECT_TRUE(op.hits.empty());
            for (uint8_t p : canvas.pixels) EXPECT_EQ(p, 0);
        }
    }
}

TEST(KVX_TriangleRasterizer, NoLockIsTakenForATriangleOutsideTheRows)
{
    struct Case {
        float y0, y1, y2;
    };
    // The canvas has rows 0 to 15. The triangles end before row 0, start at row 16, and lie far
    // off at coordinates that still fit an int32_t.
    const Case cases[] = {{-9.5f, -6.5f, -4.5f}, {16.5f, 20.5f, 30.5f}, {-1e9f, -1e8f, -5e8f}};
    for (const Case& c : cases) {
        Canvas canvas(16, 16);
        KVX_RasterSetup s = canvas.Setup(1.5f, c.y0, 9.5f, c.y1, 4.5f, c.y2);
        Basic op;
        ScopedLockLog scoped;
        EXPECT_FALSE(KVX_TriangleRasterizer::Rasterize(s, op));
        EXPECT_TRUE(scoped.log.events.empty());
        EXPECT_EQ(op.visits, 0);
    }
}

// A caller that divides the rows between threads: each share paints its rows as the whole
// triangle paints them (weights, band, barycentrics, coverage), touches and locks no other
// row, and a share beside the triangle does nothing.
TEST(KVX_TriangleRasterizer, AShareOfTheRowsPaintsThemAsTheWholeTriangleDoes)
{
    // Compares the bits of the floats, not their closeness. A share that starts in the middle of
    // the triangle must reach the very lambdas the whole draw gets for that row.
    const auto same = [](const Hit& a, const Hit& b) {
        return a.x == b.x && a.y == b.y && a.weight == b.weight && a.band == b.band &&
               std::memcmp(a.lambda, b.lambda, sizeof a.lambda) == 0 &&
               std::memcmp(a.colorWeight, b.colorWeight, sizeof a.colorWeight) == 0;
    };
    Canvas whole(24, 24);
    KVX_RasterSetup s = whole.Setup(0.7f, 3.2f, 21.3f, 6.9f, 9.1f, 17.4f);
    s.SeamBand = true;
    s.CornerColors[1].A = 0.3f;
    Coverage all;
    ASSERT_TRUE(KVX_TriangleRasterizer::Rasterize(s, all));

    // Half-open ranges without gap or overlap. The band makes the triangle cover rows 1 to 20, so
    // each share has work, one of them a single row, and the open end of the last has to be
    // clipped to the canvas.
    const int32_t cuts[][2] = {{0, 5}, {5, 6}, {6, 13}, {13, INT32_MAX}};
    Canvas shared(24, 24);
    std::vector<Hit> hits;
    for (const auto& cut : cuts) {
        KVX_RasterSetup share = shared.Setup(0.7f, 3.2f, 21.3f, 6.9f, 9.1f, 17.4f);
        share.SeamBand = true;
        share.CornerColors[1].A = 0.3f;
        share.RowBegin = cut[0];
        share.RowEnd = cut[1];
        Coverage op;
        ScopedLockLog scoped;
        KVX_TriangleRasterizer::Rasterize(share, op);
        EXPECT_FALSE(scoped.log.violation);
        for (const LockLog::Event& e : scoped.log.events) {
            EXPECT_GE(e.row, cut[0]);
            EXPECT_LT(e.row, cut[1]);
        }
        for (const Hit& h : op.hits) {
            EXPECT_GE(h.y, cut[0]);
            EXPECT_LT(h.y, cut[1]);
        }
        // Hits are appended in the order of the cuts. As rows are drawn in increasing order, the
        // joined list can be compared with the whole triangle's index by index.
        hits.insert(hits.end(), op.hits.begin(), op.hits.end());
    }
    ASSERT_EQ(hits.size(), all.hits.size());
    for (size_t k = 0; k < hits.size(); ++k) EXPECT_TRUE(same(hits[k], all.hits[k])) << k;
    EXPECT_EQ(shared.pixels, whole.pixels);
    EXPECT_EQ(shared.coverage, whole.coverage);

    struct Empty {
        int32_t begin, end;
    };
    // No seam band here, so the box is rows 3 to 18. The ranges start just past it, end before it,
    // are empty, are reversed, and sit at INT32_MIN, where computing end - 1 would overflow.
    for (const Empty& e : {Empty{19, 24}, Empty{0, 1}, Empty{9, 9}, Empty{12, 4}, Empty{INT32_MIN, INT32_MIN}}) {
        Canvas canvas(24, 24);
        KVX_RasterSetup share = canvas.Setup(0.7f, 3.2f, 21.3f, 6.9f, 9.1f, 17.4f);
        share.RowBegin = e.begin;
        share.RowEnd = e.end;
        Basic op;
        ScopedLockLog scoped;
        EXPECT_FALSE(KVX_TriangleRasterizer::Rasterize(share, op)) << e.begin << ".." << e.end;
        EXPECT_TRUE(scoped.log.events.empty());
        EXPECT_TRUE(op.hits.empty());
    }
}

// Adds one to a 32-bit counter per texel, a read-modify-write that only the row lock protects.
struct CountingWrite {
    using DepthElement = uint8_t;
    static constexpr KVX_MaskSampling MaskSampling = KVX_MaskSampling::None;
    static constexpr KVX_SourceSampling SourceSampling = KVX_SourceSampling::None;
    // No depth feature is built, so no depth test can drop a texel and each inside texel is
    // counted once per pass.
    static constexpr uint32_t FixedFeatures = 0;
    static constexpr uint32_t RuntimeFeatures = 0;
    void Plain(KVX_RasterTexel& t)
    {
        uint32_t v;
        // Dest points to bytes, so the counter is moved with memcpy rather than through a cast
        // pointer, which would raise alignment and aliasing questions.
        std::memcpy(&v, t.Dest, 4);
        ++v;
        std::memcpy(t.Dest, &v, 4);
    }
};

TEST(KVX_TriangleRasterizer, RowLocksKeepOverlappingWritersApart)
{
    constexpr int32_t W = 64, H = 64;
    constexpr int kThreads = 8, kRounds = 40;
    std::vector<uint8_t> dest(size_t(W) * H * 4);
    KVX_RowLockArray locks;
    // One lock per row. The array is sized before its sections are handed to the setup below.
    locks.Resize(H);
    // Called on this thread before any writer starts.
    EnsureRasterTables();
    KVX_RasterSetup s;
    s.DestCorners[0] = {0.5f, 0.5f, 1.0f};
    s.DestCorners[1] = {63.5f, 0.5f, 1.0f};
    s.DestCorners[2] = {0.5f, 63.5f, 1.0f};
    s.DestWidth = s.DestRowWidth = W;
    s.DestHeight = H;
    s.DestPixels = dest.data();
    s.DestBytesPerPixel = 4;
    s.RowLocks = locks.Sections();

    std::vector<platform::Thread> threads(kThreads);
    for (platform::Thread& th : threads)
        th.Start([&] {
            // The eight threads share one setup, which the rasterizer only reads, while each pass
            // has its own op. They all draw the same triangle, so each row is contended.
            for (int k = 0; k < kRounds; ++k) {
                CountingWrite op;
                KVX_TriangleRasterizer::Rasterize(s, op);
            }
        });
    // The threads hold references to locals of this test, so they must be joined before those go
    // out of scope and before the counters are read.
    for (platform::Thread& th : threads) th.Join();

    CountingWrite single;
    std::vector<uint8_t> once(dest.size());
    // A single pass into a separate buffer tells which texels the triangle covers: n is 1 inside
    // and 0 outside.
    KVX_RasterSetup one = s;
    one.DestPixels = once.data();
    KVX_TriangleRasterizer::Rasterize(one, single);
    for (size_t i = 0; i < dest.size(); i += 4) {
        uint32_t many, n;
        std::memcpy(&many, &dest[i], 4);
        std::memcpy(&n, &once[i], 4);
        // Inside texels must reach 8 * 40 = 320, and one lost increment makes the count smaller.
        // Outside texels have n = 0 and must still be 0.
        ASSERT_EQ(many, n * kThreads * kRounds) << "texel " << i / 4;
    }
}

// ==== mended faults ====

TEST(KVX_TriangleRasterizer, DegenerateTrianglePaintsAtMostItsSeamBand)
{
    struct Case {
        float x0, y0, x1, y1, x2, y2;
        const char* what;
    };
    // These triangles have no area, so barycentrics, which are ratios of areas, do not exist for
    // them. The order of the corners varies which edge is the longest one that the band has to
    // follow.
    const Case cases[] = {
        {2.5f, 2.5f, 7.5f, 7.5f, 12.5f, 12.5f, "collinear"},
        {12.5f, 2.5f, 2.5f, 2.5f, 7.5f, 2.5f, "collinear, middle corner last"},
        {6.5f, 6.5f, 6.5f, 6.5f, 6.5f, 6.5f, "coincident"},
    };
    for (const Case& c : cases) {
        Canvas canvas(16, 16);
        KVX_RasterSetup s = canvas.Setup(c.x0, c.y0, c.x1, c.y1, c.x2, c.y2);
        {
            // Without a band there is nothing to draw, and the triangle has to be turned down
            // before a row lock is taken.
            Basic op;
            ScopedLockLog scoped;
            EXPECT_FALSE(KVX_TriangleRasterizer::Rasterize(s, op)) << c.what;
            EXPECT_TRUE(op.hits.empty()) << c.what;
            EXPECT_TRUE(scoped.log.events.empty()) << c.what;
        }
        s.SeamBand = true;
        Basic op;
        KVX_TriangleRasterizer::Rasterize(s, op);
        ASSERT_FALSE(op.hits.empty()) << c.what;
        for (const Hit& h : op.hits) {
            EXPECT_TRUE(h.band) << c.what << " " << h.x << "," << h.y;
            // Coverage by distance to the segment: 255 / (d^2 + 1) with d^2 <= 4.
            EXPECT_GE(canvas.Coverage(h.x, h.y), 51) << c.what;
        }
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x)
                if (!op.Find(x, y)) {
                    EXPECT_EQ(canvas.Coverage(x, y), 0) << c.what;
                }
        // Texel centres on the segment get full coverage.
        EXPECT_EQ(canvas.Coverage(int32_t(c.x0), int32_t(c.y0)), 255) << c.what;
        // For a single point, 13 texel centres lie within d^2 <= 4: the texel itself and four each
        // at d^2 = 1, 2 and 4.
        if (c.x0 == c.x1 && c.y0 == c.y1) {
            EXPECT_EQ(op.hits.size(), 13u) << c.what;
        }
    }
}

TEST(KVX_TriangleRasterizer, NonFiniteCornersAreRefusedWithoutTakingALock)
{
    // Each entry spoils one value of an otherwise good setup. Coverage builds no source image,
    // mask image or corner factor feature, yet bad values there are refused too, so the check does
    // not depend on which inputs the op uses.
    const std::function<void(KVX_RasterSetup&)> damage[] = {
        [](KVX_RasterSetup& s) { s.DestCorners[0].x = kNaN; },
        [](KVX_RasterSetup& s) { s.DestCorners[1].y = kInf; },
        [](KVX_RasterSetup& s) { s.DestCorners[2].z = -kInf; },
        [](KVX_RasterSetup& s) { s.SourceCorners[1].x = kNaN; },
        [](KVX_RasterSetup& s) { s.MaskCorners[2].y = kInf; },
        [](KVX_RasterSetup& s) { s.CornerColors[0].A = kNaN; },
        [](KVX_RasterSetup& s) { s.CornerFactors[1] = kNaN; },
    };
    for (size_t k = 0; k < std::size(damage); ++k) {
        Canvas canvas(16, 16);
        KVX_RasterSetup s = canvas.Setup(1.5f, 1.5f, 9.5f, 1.5f, 1.5f, 9.5f);
        s.SeamBand = true;
        damage[k](s);
        Coverage op;
        ScopedLockLog scoped;
        EXPECT_FALSE(KVX_TriangleRasterizer::Rasterize(s, op)) << "case " << k;
        EXPECT_TRUE(op.hits.empty()) << "case " << k;
        EXPECT_TRUE(scoped.log.events.empty()) << "case " << k;
    }
}

using Sampling = Recorder<uint8_t, kDepth | KVX_RF_InterpolateSource | KVX_RF_InterpolateColor,
                          KVX_RF_SeamBand | KVX_RF_HasMaskImage | KVX_RF_HasSourceImage |
                              KVX_RF_HasCornerFactors,
                          KVX_MaskSampling::Nearest, KVX_SourceSampling::BilinearRGBA>;

TEST(KVX_TriangleRasterizer, HugeCoordinatesStayInsideTheImagesAndTheDestination)
{
    // All values are finite, so the non-finite check on the inputs does not catch them. 2147483648
    // is one more than an int32_t can hold, and the difference between 3e38 and its negative
    // overflows a float to infinity.
    const float huge[] = {1e20f, -1e20f, 3e38f, -3e38f, 2147483648.0f, 1e9f};
    const uint8_t mask[4] = {255, 255, 255, 255};
    const uint8_t source[16] = {};
    for (float v : huge) {
        Canvas canvas(16, 16);
        KVX_RasterSetup s = canvas.Setup(1.5f, 1.5f, v, 2.5f, 3.5f, v);
        s.SeamBand = true;
        s.MaskImage = mask;
        s.MaskWidth = s.MaskHeight = 2;
        s.SourceImage = source;
        s.SourceWidth = s.SourceHeight = 2;
        s.SourceCorners[0] = {v, -v, 0.0f};
        s.SourceCorners[1] = {0.5f, 0.5f, 0.0f};
        s.MaskCorners[2] = {-v, v, 0.0f};
        s.CornerColors[1] = {v, -v, v, v};
        s.CornerFactors[0] = v;
        s.DestCorners[1].z = v;
        s.DestCorners[2].z = -v;
        Sampling op;
        // The return value is left open, as a triangle this extreme may be drawn or refused. What
        // counts is that reported texels stay on the canvas.
        KVX_TriangleRasterizer::Rasterize(s, op);
        for (const Hit& h : op.hits) {
            EXPECT_GE(h.x, 0);
            EXPECT_LT(h.x, 16);
            EXPECT_GE(h.y, 0);
            EXPECT_LT(h.y, 16);
        }
    }
}

TEST(KVX_TriangleRasterizer, BandColourWithNegativeWeightsClampsInsteadOfWrapping)
{
    // White at corners 0 and 1, black at corner 2: beyond edge 0-1 the colour weights of
    // corners 0 and 1 add up to more than 1, the interpolated colour to more than 1.0.
    Canvas canvas(24, 24);
    KVX_RasterSetup s = BandTriangle(canvas, 0.0f);
    s.CornerColors[2] = {0.0f, 0.0f, 0.0f, 1.0f};
    s.InterpolateColor = true;
    Coverage op;
    KVX_TriangleRasterizer::Rasterize(s, op);
    int checked = 0;
    for (const Hit& h : op.hits) {
        // Row 2 lies 2 texels beyond an edge whose opposite corner is 10 away, so that corner
        // weighs about -0.2 and the white ones 1.2 together. 1.2 * 255 = 306 would wrap to 50 in a
        // byte. The threshold leaves out texels too close to the edge to exceed white clearly.
        if (h.colorWeight[2] < -0.05f) {
            ++checked;
            EXPECT_EQ(h.color[0], 255) << h.x << "," << h.y;
        }
    }
    // Guards against a loop that found no such texel and so checked nothing.
    EXPECT_GT(checked, 0);
}

// Debug builds abort on a broken contract; release builds report it and refuse the triangle.
template <class Op>
void ExpectContractFault(const KVX_RasterSetup& s, const char* message)
{
    Op op;
    // Starts as true so that the release check below can pass only if the call really ran and
    // returned false.
    bool drawn = true;
    // In debug builds the statement runs in a child process that must die with a message matching
    // this regular expression, so drawn and op keep their initial values here. In release builds
    // it simply runs in place, which is why the results are examined only under NDEBUG.
    EXPECT_DEBUG_DEATH(drawn = KVX_TriangleRasterizer::Rasterize(s, op), message);
#ifdef NDEBUG
    EXPECT_FALSE(drawn);
    EXPECT_TRUE(op.hits.empty());
#else
    (void)drawn;
#endif
}

// GoogleTest runs suites whose names end in DeathTest before the others, so their child processes
// are started before tests that create threads.
TEST(KVX_TriangleRasterizerDeathTest, FloatDepthWithSeamBandIsRefused)
{
    Canvas canvas(8, 8);
    KVX_RasterSetup s = canvas.Setup(1.5f, 1.5f, 6.5f, 1.5f, 1.5f, 6.5f, true);
    // FloatDepth does list the seam band among its features, so the refusal comes from combining
    // it with a float buffer, not from a feature that is not built.
    s.SeamBand = true;
    ExpectContractFault<FloatDepth>(
        s, "KVX_TriangleRasterizer::Rasterize: seam band coverages cannot share a float depth buffer");
}

TEST(KVX_TriangleRasterizerDeathTest, FeaturesAnInstanceDoesNotBuildAreRefused)
{
    Canvas canvas(8, 8);
    KVX_RasterSetup s = canvas.Setup(1.5f, 1.5f, 6.5f, 1.5f, 1.5f, 6.5f);
    s.PaintAlpha = true;
    ExpectContractFault<Basic>(s, "KVX_TriangleRasterizer::Rasterize: .* does not build: PaintAlpha");
    // A fresh setup, since the first one still has PaintAlpha on and would be refused for that
    // reason.
    KVX_RasterSetup unlocked = canvas.Setup(1.5f, 1.5f, 6.5f, 1.5f, 1.5f, 6.5f);
    unlocked.RowLocks = nullptr;
    ExpectContractFault<Basic>(unlocked, "LockRows is on but RowLocks is null");
}

TEST(KVX_TriangleRasterizer, FeaturesWithoutEffectNeedNotBeBuilt)
{
    // Depth test only means nothing while depth is coverage; lock alpha means nothing
    // without alpha building.
    Canvas canvas(8, 8);
    KVX_RasterSetup s = canvas.Setup(1.5f, 1.5f, 6.5f, 1.5f, 1.5f, 6.5f);
    // Coverage builds none of the three features switched on here. They must still be accepted,
    // because a setting that cannot change the result is no reason to refuse a triangle.
    s.DepthTestOnly = true;
    s.LockAlphaMask = true;
    s.PreserveAlpha = true;
    Coverage op;
    EXPECT_TRUE(KVX_TriangleRasterizer::Rasterize(s, op));
    EXPECT_FALSE(op.hits.empty());
}

} // namespace
