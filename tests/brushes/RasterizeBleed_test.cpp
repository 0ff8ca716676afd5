// The bleed brush's kernel on a small image half covered by its UV islands, against the
// per-texel formulas written out here: the gate, the radii as strict bounds, the nearest
// covered texel with its tie rule, the maps with and without an alpha plane, the two
// switches, and no overdraw plane.
#include "Renderer/Renderer4/KVX_RasterSetup.h"
#include "Renderer/Renderer4/KVX_RowLockArray.h"
#include "brushes/KVX_BleedBrush.h"
#include "foundation/BlendTables.h"
#include "tests/brushes/KernelReference.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace bleed_kernel_test {

// Checks the bleed brush's triangle kernel texel by texel against a slow reference on an 8 x 8
// image. The fixture fills the overdraw plane and the pre-stroke snapshots once; Whole then
// refills the destination planes, sets the brush's radii and switches, and returns a setup whose
// pointers lead into the fixture's own vectors. A further call of Whole resets the buffers an
// earlier setup points to, so the kernel has to run and be checked before it.
constexpr int32_t kBleedSide = 8;

using kernel_reference::G;
using kernel_reference::T;

// The radii are in texels, RGB and Alpha are the brush's two switches, and AlphaPlane decides
// whether the setup carries alpha planes at all. CornerAlpha goes on all three corners, so the
// weight is constant over the image: 0.6 gives int(255 x 0.6) = 153.
struct BleedCase {
    float Inner, Outer;
    bool AlphaPlane, RGB, Alpha;
    float CornerAlpha;
};

class RasterizeBleedTest : public ::testing::Test {
protected:
    RasterizeBleedTest()
    {
        BuildBlendTables();
        BuildGammaTable();
        PaintRowLocks().Resize(kBleedSide);
        // Columns 0..2 covered, and texel (6, 6) alone; the rest empty (values below 255).
        for (int32_t y = 0; y < kBleedSide; ++y)
            for (int32_t x = 0; x < kBleedSide; ++x) {
                const size_t i = size_t(y) * kBleedSide + size_t(x);
                Overdraw[i] = (x <= 2 || (x == 6 && y == 6)) ? 255 : uint8_t(i % 200);
                for (int k = 0; k < 3; ++k) {
                    // Snapshot and Start follow different patterns, so mixing up the two shows:
                    // red of texel 3 is 111 in the snapshot and 177 in Start.
                    Snapshot[i * 3 + k] = uint8_t((i * 37 + size_t(k) * 91) & 0xFF);
                    Start[i * 3 + k] = uint8_t((i * 59 + size_t(k) * 13) & 0xFF);
                }
                SnapshotAlpha[i] = uint8_t((i * 53) & 0xFF);
            }
        SnapshotAlpha[0] = 0; // a pre-stroke alpha of 0 on a source texel
    }

    KVX_RasterSetup Whole(const BleedCase& c, bool plane = true)
    {
        KVX_RasterSetup s;
        // The long side runs along x + y = 20, past the farthest texel centre at 7.5 + 7.5 = 15,
        // so the triangle covers the whole image.
        const KVX_RasterPoint whole[3] = {{-20, -20, 1}, {40, -20, 1}, {-20, 40, 1}};
        for (int k = 0; k < 3; ++k) {
            s.DestCorners[k] = whole[k];
            s.CornerColors[k] = {1, 1, 1, c.CornerAlpha};
        }
        Dest = Start;
        // 0x11 marks alpha bytes the kernel has not written.
        Alpha.assign(size_t(kBleedSide) * kBleedSide, 0x11);
        Coverage.assign(size_t(kBleedSide) * kBleedSide, 0);
        s.DestWidth = s.DestRowWidth = s.DestHeight = kBleedSide;
        s.DestPixels = Dest.data();
        s.SnapshotPixels = Snapshot.data();
        s.DestBytesPerPixel = 3;
        if (c.AlphaPlane) {
            s.AlphaPixels = Alpha.data();
            s.SnapshotAlpha = SnapshotAlpha.data();
        }
        s.MapSourcePixels = plane ? Overdraw.data() : nullptr;
        s.DepthCoverage = Coverage.data();
        Brush.InnerRadius = c.Inner;
        Brush.OuterRadius = c.Outer;
        Brush.BleedRGBChannels = c.RGB;
        Brush.BleedAlphaMask = c.Alpha;
        return s;
    }

    TestEngine Engine;
    KVX_BleedBrush Brush;
    std::vector<uint8_t> Overdraw = std::vector<uint8_t>(size_t(kBleedSide) * kBleedSide);
    std::vector<uint8_t> Snapshot = std::vector<uint8_t>(size_t(kBleedSide) * kBleedSide * 3);
    std::vector<uint8_t> Start = std::vector<uint8_t>(size_t(kBleedSide) * kBleedSide * 3);
    std::vector<uint8_t> SnapshotAlpha = std::vector<uint8_t>(size_t(kBleedSide) * kBleedSide);
    std::vector<uint8_t> Dest, Alpha, Coverage;
};

} // namespace bleed_kernel_test
using namespace bleed_kernel_test;

TEST_F(RasterizeBleedTest, UncoveredTexelsTakeTheNearestCoveredOneWithinTheStrictRadii)
{
    const BleedCase cases[] = {
        {0.0f, 16.0f, true, true, true, 1.0f},  {0.0f, 2.0f, true, true, true, 0.6f},
        {0.0f, 1.5f, true, true, true, 1.0f},   {0.0f, 1.0f, true, true, true, 1.0f},
        {1.0f, 16.0f, true, true, true, 1.0f},  {1.5f, 16.0f, true, true, true, 1.0f},
        {0.0f, 16.0f, false, true, true, 0.6f}, {0.0f, 16.0f, true, false, true, 1.0f},
        {0.0f, 16.0f, true, true, false, 1.0f}, {0.0f, 16.0f, true, false, false, 1.0f},
        {0.0f, 16.0f, true, true, true, 0.0f},
    };
    for (const BleedCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "inner " << c.Inner << " outer " << c.Outer << " plane " << c.AlphaPlane
                                        << " rgb " << c.RGB << " alpha " << c.Alpha << " corner " << c.CornerAlpha);
        KVX_RasterSetup s = Whole(c);
        const bool touched = Brush.RasterizeTriangle(s);
        const int w = int(255.0f * c.CornerAlpha);
        // The return value follows the weight alone: with outer radius 1 no texel bleeds, yet true
        // is expected.
        EXPECT_EQ(touched, w != 0);
        // The expected reach stops at 2 even for an outer radius of 16. Squared distances are
        // whole numbers, so only 1 and 2 lie below 4: the direct and the diagonal neighbours of a
        // covered texel.
        const float reach = std::min(c.Outer, 2.0f);
        int bled = 0;
        for (int y = 0; y < kBleedSide; ++y)
            for (int x = 0; x < kBleedSide; ++x) {
                const size_t i = size_t(y) * kBleedSide + size_t(x);
                const int P = c.AlphaPlane ? SnapshotAlpha[i] : 255;
                const int g = G(w, P); // the table's G(P, w)
                uint8_t rgb[3] = {Start[i * 3], Start[i * 3 + 1], Start[i * 3 + 2]};
                int alpha = 0x11;
                // The weight is tested apart from g because G(0, 0) is powf(0, 0) x 255 = 255,
                // which would let a zero weight through on a fully transparent texel.
                if (Overdraw[i] != 255 && w != 0 && g != 0) {
                    float best = 1e30f;
                    int from = -1;
                    // Searching the whole image is enough: the radii are applied to the nearest
                    // distance afterwards.
                    for (int r = 0; r < kBleedSide; ++r)
                        for (int col = 0; col < kBleedSide; ++col) {
                            const float d2 = float((x - col) * (x - col) + (y - r) * (y - r));
                            // Strictly less, so on a tie the first texel in row order stays.
                            if (Overdraw[size_t(r) * kBleedSide + size_t(col)] == 255 && d2 < best) {
                                best = d2;
                                from = r * kBleedSide + col;
                            }
                        }
                    // Both bounds are exclusive. Inner radius 1 drops the direct neighbours and
                    // leaves the four diagonal ones around (6, 6); inner radius 1.5 asks for more
                    // than 2.25 and leaves none.
                    if (from >= 0 && c.Inner * c.Inner < best && best < reach * reach) {
                        ++bled;
                        const int As = c.Alpha && c.AlphaPlane ? SnapshotAlpha[size_t(from)] : 255;
                        if (c.RGB) {
                            // The source's alpha scales the weight before the second lookup. Texel
                            // (3, 0) at full weight: g = 255, As = 106, P = 159, so f = G(106,
                            // 159) = 127 and red becomes 111 + T((118 - 111) x 127) = 114.
                            const int f = G(T(g * As), P);
                            for (int k = 0; k < 3; ++k)
                                rgb[k] = uint8_t(Snapshot[i * 3 + k] +
                                                 T((Start[size_t(from) * 3 + k] - Snapshot[i * 3 + k]) * f));
                        }
                        // Alpha moves toward the source's by g alone, not by f: in the same
                        // example 159 + T(-53 x 255) = 106, the source's value.
                        if (c.Alpha && c.AlphaPlane) alpha = P + T((As - P) * g);
                    }
                }
                for (int k = 0; k < 3; ++k) ASSERT_EQ(Dest[i * 3 + k], rgb[k]) << x << "," << y << " channel " << k;
                if (c.AlphaPlane) {
                    ASSERT_EQ(Alpha[i], alpha) << x << "," << y;
                }
            }
        // Reaches and radii that may bleed something do.
        const bool some = w != 0 && c.Outer > 1.0f && c.Inner < 1.5f && (c.RGB || c.Alpha);
        // Outer radius 1 and inner radius 1.5 leave no distance between the bounds. Elsewhere the
        // count keeps the test from passing with a reference that bleeds nothing.
        if (some) {
            EXPECT_GT(bled, 0);
        }
    }
}

// The values equal the first case above, which does bleed, so the missing plane alone accounts for
// the unchanged image.
TEST_F(RasterizeBleedTest, WithoutTheOverdrawPlaneNothingChanges)
{
    KVX_RasterSetup s = Whole({0.0f, 16.0f, true, true, true, 1.0f}, false);
    EXPECT_FALSE(Brush.RasterizeTriangle(s));
    EXPECT_EQ(Dest, Start);
    EXPECT_EQ(Alpha, std::vector<uint8_t>(size_t(kBleedSide) * kBleedSide, 0x11));
}
