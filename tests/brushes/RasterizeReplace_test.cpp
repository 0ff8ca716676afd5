// The Replace and Clone kernel on small images, against its per-texel formulas written out
// here with powf and plain division: colour and alpha from the snapshots, the alpha
// plane's growth, lock alpha, no alpha plane, zero tip or source alpha, corner factors,
// seam texels and triangles off the image.
#include "Renderer/Renderer4/KVX_RasterSetup.h"
#include "Renderer/Renderer4/KVX_RowLockArray.h"
#include "brushes/touchup/KVX_TouchupBrush.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/BlendTables.h"
#include "tests/brushes/KernelReference.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_ToolManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Runs the Replace kernel over an 8 x 8 image and compares the bytes with Reference, which
// recomputes a texel from the snapshot colour and old alpha. WholeOrGiven turns a Case into a
// raster setup pointing into the fixture's vectors, and also writes the case's image alpha, tip
// mask and lock switch into shared state. The kernel therefore has to run before WholeOrGiven is
// called for a different case. Reset is separate, so several kernel runs can be checked against
// one destination.
constexpr int32_t kSide = 8;

using kernel_reference::G;
using kernel_reference::T;

// ImageAlpha counts only with Image, and MaskValue only with Mask. Without an image the source is
// the corner colour; without a mask the tip is fully opaque.
struct Case {
    const char* Name;
    bool Image; // a 2 x 2 RGBA brush image
    uint8_t ImageAlpha;
    bool Mask; // a 4 x 4 tip mask of MaskValue
    uint8_t MaskValue;
    float Alpha; // every corner's alpha
    bool AlphaPlane;
    bool LockAlpha;
    float Factor; // every corner's factor
};

// The kernel's expected texel from the snapshot colour s and old alpha o.
struct Expected {
    uint8_t RGB[3];
    uint8_t Alpha;
    // False when the applied weight is 0; RGB and Alpha then repeat the old texel.
    bool Painted;
};

Expected Reference(const Case& c, const uint8_t* s, int o)
{
    // Clamped before use, so a corner alpha of 1.5 acts as 1 and -0.5 as 0.
    const float alpha = std::clamp(c.Alpha, 0.0f, 1.0f);
    // Truncated, not rounded: mask 201 at 0.6 gives 120, no mask at 0.7 gives 178.
    const int tip = c.Mask ? int(float(c.MaskValue) * alpha) : int(255.0f * alpha);
    int source[3] = {int(255.0f * 0.9f), int(255.0f * 0.3f), int(255.0f * 0.1f)};
    int A = 255;
    if (c.Image) {
        source[0] = 40, source[1] = 200, source[2] = 120;
        A = c.ImageAlpha;
    }
    if (c.Factor != 1.0f) {
        // Factor 0.5 becomes 127, and the red source byte 229 becomes T(229 x 127) = 114. The
        // factor darkens the colour only; the weight below does not use it.
        const int F = std::clamp(int(c.Factor * 255.0f), 0, 255);
        for (int& v : source) v = T(v * F);
    }
    // An image's own alpha scales the tip: 128 with tip 178 gives T(22784) = 89.
    const int applied = c.Image ? T(A * tip) : tip;
    Expected e{{s[0], s[1], s[2]}, uint8_t(o), applied != 0};
    // Must come before the lookup: G(0, 0) is 255, so a zero weight would otherwise paint fully
    // over transparent texels.
    if (!applied) return e;
    // The lower the old alpha, the stronger the colour. At old alpha 0 the result is 255 for any
    // weight, so a transparent texel takes the source colour whole.
    const int k = G(applied, o);
    for (int i = 0; i < 3; ++i) e.RGB[i] = uint8_t(s[i] + T((source[i] - s[i]) * k));
    // Alpha only grows, by the applied share of what is left to 255: old alpha 53 with weight 120
    // gives 53 + T(202 x 120) = 148.
    if (!c.LockAlpha) e.Alpha = uint8_t(o + T((255 - o) * applied));
    return e;
}

class RasterizeReplaceTest : public ::testing::Test {
protected:
    RasterizeReplaceTest()
    {
        BuildBlendTables();
        BuildGammaTable();
        PaintRowLocks().Resize(kSide);
        for (int32_t i = 0; i < kSide * kSide; ++i) {
            for (int k = 0; k < 3; ++k) Snapshot[size_t(i) * 3 + k] = uint8_t((i * 37 + k * 91) & 0xFF);
            SnapshotAlpha[size_t(i)] = uint8_t((i * 53) & 0xFF);
        }
        // Pixel (1, 1) is what corners at 0 sample: the last column and row.
        const uint8_t pixel[4] = {40, 200, 120, 255};
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k) Image[size_t(i) * 4 + k] = i == 3 ? pixel[k] : uint8_t(7);
        Reset();
    }
    // The lock switch lives in the tool manager, not in the setup. The engine is still alive here,
    // since members are destroyed after this body.
    ~RasterizeReplaceTest() override { Tools().LockAlphaMask = 0; }

    KVX_ToolManager& Tools() { return *Engine.Managers->ToolManager; }

    // Destination and alpha plane hold bytes unlike the snapshots, so reads of the
    // current texel show.
    void Reset()
    {
        Dest.assign(size_t(kSide) * kSide * 3, 0xEE);
        Alpha.assign(size_t(kSide) * kSide, 0x11);
        Coverage.assign(size_t(kSide) * kSide, 0);
    }

    // A triangle over the whole image, or the one given.
    KVX_RasterSetup WholeOrGiven(const Case& c, const KVX_RasterPoint* corners = nullptr)
    {
        KVX_RasterSetup s;
        const KVX_RasterPoint whole[3] = {{-20, -20, 1}, {40, -20, 1}, {-20, 40, 1}};
        // All three corners carry the same values, so each texel gets the same source, tip and
        // factor, and Reference needs no interpolation.
        for (int k = 0; k < 3; ++k) {
            s.DestCorners[k] = corners ? corners[k] : whole[k];
            s.SourceCorners[k] = {0, 0, 0.5f};
            s.MaskCorners[k] = {1.5f, 1.5f, 0.5f};
            s.CornerColors[k] = {0.9f, 0.3f, 0.1f, c.Alpha};
            s.CornerFactors[k] = c.Factor;
        }
        s.DestWidth = s.DestRowWidth = s.DestHeight = kSide;
        s.DestPixels = Dest.data();
        s.SnapshotPixels = Snapshot.data();
        s.DestBytesPerPixel = 3;
        if (c.AlphaPlane) {
            s.AlphaPixels = Alpha.data();
            s.SnapshotAlpha = SnapshotAlpha.data();
        }
        if (c.Image) {
            // Only pixel (1, 1) takes the case's alpha; the others stay at 7, so sampling a wrong
            // one shows.
            for (int i = 0; i < 4; ++i) Image[size_t(i) * 4 + 3] = i == 3 ? c.ImageAlpha : uint8_t(7);
            s.SourceImage = Image.data();
            s.SourceWidth = s.SourceHeight = 2;
            s.SourceBytesPerPixel = 4;
        }
        if (c.Mask) {
            // A uniform mask gives MaskValue wherever inside the tip it is sampled.
            Mask.assign(16, c.MaskValue);
            s.MaskImage = Mask.data();
            s.MaskWidth = s.MaskHeight = 4;
        }
        s.DepthCoverage = Coverage.data();
        Tools().LockAlphaMask = c.LockAlpha ? 1 : 0;
        return s;
    }

    TestEngine Engine;
    KVX_TouchupBrush Brush;
    std::vector<uint8_t> Snapshot = std::vector<uint8_t>(size_t(kSide) * kSide * 3);
    std::vector<uint8_t> SnapshotAlpha = std::vector<uint8_t>(size_t(kSide) * kSide);
    std::vector<uint8_t> Image = std::vector<uint8_t>(16);
    std::vector<uint8_t> Mask, Dest, Alpha, Coverage;
};

// The tests below take entries 0 and 1 by index, so new cases belong after them.
const Case kCases[] = {
    {"colour, mask, alpha plane", false, 0, true, 201, 0.6f, true, false, 1.0f},
    {"colour, no mask", false, 0, false, 0, 0.7f, true, false, 1.0f},
    {"brush image", true, 255, true, 201, 0.6f, true, false, 1.0f},
    {"brush image half transparent", true, 128, false, 0, 0.7f, true, false, 1.0f},
    {"lock alpha", false, 0, true, 201, 0.6f, true, true, 1.0f},
    {"no alpha plane", false, 0, true, 201, 0.6f, false, false, 1.0f},
    {"corner factors 0.5", false, 0, false, 0, 0.7f, true, false, 0.5f},
    {"corner factors 0.5 with an image", true, 255, true, 201, 0.6f, true, false, 0.5f},
    {"corner alpha above 1", false, 0, true, 255, 1.5f, true, false, 1.0f},
    {"zero tip", false, 0, true, 0, 0.6f, true, false, 1.0f},
    {"zero source alpha", true, 0, true, 201, 0.6f, true, false, 1.0f},
    {"negative corner alpha", false, 0, false, 0, -0.5f, true, false, 1.0f},
};

} // namespace

TEST_F(RasterizeReplaceTest, EveryTexelFollowsTheFormulasFromThePreStrokeState)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.Name);
        Reset();
        KVX_RasterSetup s = WholeOrGiven(c);
        const bool painted = Brush.RasterizeReplace(s);
        // Twice: the second pass again starts from the snapshots, so nothing accumulates.
        const bool again = Brush.RasterizeReplace(s);
        bool any = false;
        for (int32_t i = 0; i < kSide * kSide; ++i) {
            // Without an alpha plane the texel counts as opaque.
            const int o = c.AlphaPlane ? SnapshotAlpha[size_t(i)] : 255;
            const Expected e = Reference(c, &Snapshot[size_t(i) * 3], o);
            // The applied weight depends on the case alone, so a case paints the whole image or
            // nothing, and the return value has to say which.
            any = any || e.Painted;
            if (!e.Painted) {
                // Untouched: the destination keeps what it held.
                ASSERT_EQ(Dest[size_t(i) * 3], 0xEE) << i;
                continue;
            }
            for (int k = 0; k < 3; ++k) ASSERT_EQ(Dest[size_t(i) * 3 + k], e.RGB[k]) << i << " channel " << k;
            if (c.AlphaPlane) {
                // With alpha locked the plane is not written at all, so the filler 0x11 stays
                // rather than the snapshot's alpha.
                ASSERT_EQ(Alpha[size_t(i)], c.LockAlpha ? 0x11 : e.Alpha) << i;
            }
        }
        EXPECT_EQ(painted, any);
        EXPECT_EQ(again, any);
    }
}

// Nothing is reset between the four calls, so the comparison at the end covers all of them.
TEST_F(RasterizeReplaceTest, TrianglesOffTheImageOrTheTipPaintNothing)
{
    const Case c = kCases[0];
    const KVX_RasterPoint off[3] = {{20, 20, 1}, {30, 20, 1}, {20, 30, 1}};
    KVX_RasterSetup outside = WholeOrGiven(c, off);
    EXPECT_FALSE(Brush.RasterizeReplace(outside));
    KVX_RasterSetup offTip = WholeOrGiven(c);
    // Moves the lookups far off the 4 x 4 mask while the triangle still covers the image.
    for (KVX_RasterPoint& p : offTip.MaskCorners) p = {-50.0f, -50.0f, 0.5f};
    EXPECT_FALSE(Brush.RasterizeReplace(offTip));
    // Without the coverage bytes or the snapshot the kernel refuses rather than guess.
    KVX_RasterSetup noCoverage = WholeOrGiven(c);
    noCoverage.DepthCoverage = nullptr;
    EXPECT_FALSE(Brush.RasterizeReplace(noCoverage));
    KVX_RasterSetup noSnapshot = WholeOrGiven(c);
    noSnapshot.SnapshotPixels = nullptr;
    EXPECT_FALSE(Brush.RasterizeReplace(noSnapshot));
    EXPECT_EQ(Dest, std::vector<uint8_t>(size_t(kSide) * kSide * 3, 0xEE));
}

TEST_F(RasterizeReplaceTest, SeamTexelsTakeTheFullTipAlphaAndRecordTheirCoverage)
{
    const Case c = kCases[1];
    // The long side runs along x + y = 8 through texel centres: (4, 3) lies on it and counts as
    // inside, (4, 4) is beyond.
    const KVX_RasterPoint half[3] = {{0, 0, 1}, {8, 0, 1}, {0, 8, 1}};
    for (const bool seam : {false, true}) {
        SCOPED_TRACE(seam ? "seam" : "no seam");
        Reset();
        KVX_RasterSetup s = WholeOrGiven(c, half);
        s.SeamBand = seam;
        EXPECT_TRUE(Brush.RasterizeReplace(s));
        int bandTexels = 0;
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x) {
                const size_t i = size_t(y) * kSide + size_t(x);
                // Texel centres beyond the hypotenuse lie outside the triangle.
                const bool inside = float(x) + float(y) + 1.0f <= 8.0f;
                // 0xEE = 238 is a clear mark for unpainted: red moves toward 229 with a weight
                // near 178 or more, so even a snapshot value of 255 ends at 237.
                if (Dest[i * 3] == 0xEE) {
                    EXPECT_TRUE(!inside) << x << "," << y;
                    continue;
                }
                // Band texels are held to the same formula as inner ones, so partial coverage must
                // not weaken their colour.
                const Expected e = Reference(c, &Snapshot[i * 3], SnapshotAlpha[i]);
                for (int k = 0; k < 3; ++k) EXPECT_EQ(Dest[i * 3 + k], e.RGB[k]) << x << "," << y;
                if (!inside) {
                    ++bandTexels;
                    // The partial coverage goes into the coverage byte instead, strictly between
                    // none and full.
                    EXPECT_GT(Coverage[i], 0) << x << "," << y;
                    EXPECT_LT(Coverage[i], 255) << x << "," << y;
                }
            }
        // The band exists only when the setup asks for it; otherwise no texel beyond the long side
        // may change.
        if (seam) EXPECT_GT(bandTexels, 0);
        else EXPECT_EQ(bandTexels, 0);
    }
}
