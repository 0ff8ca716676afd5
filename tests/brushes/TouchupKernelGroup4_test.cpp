// The worked values of the Lightness Up-Down, Lighten-Darken Only, Lightness To Target,
// Multiply and both Natural Contrast kernels (modes 21, 22, 23, 8, 26, 34), each table
// through the real kernel on a small map whose every texel has the given pre-stroke colour,
// brush colour and stroke alpha; and the shared generator that mode 8 re-seeds.
#include "foundation/Random.h"
#include "tests/brushes/TouchupKernelHarness.h"

#include <optional>

namespace touchup_group4_kernels {

using namespace touchup_kernel_test;

// Checks six kernels by painting one record at a time and comparing the bytes that come out. A
// test fills the pre-stroke snapshot, picks an image or a corner colour as the brush, sets a tip
// weight, builds a raster record and hands it to Paint with the mode number. The colour modes go
// through ExpectColourCases; mode 8 has its own loops because its result lands in the alpha plane.
// The expected bytes share one rule: the step from the snapshot toward the full result is scaled
// by weight / 255 and truncated toward zero. The alpha lock and the random generator live outside
// the record, so the tests that depend on them set them explicitly.
class GroupFourKernels : public KernelMap {};

// A corner colour for rows that must differ from the default white. Where a kernel ignores the
// paint colour the row still gives the white result; in Lightness To Target it pulls the texel to
// black instead.
constexpr std::array<float, 3> Black = {0.0f, 0.0f, 0.0f};

// ==== Lightness Up-Down and Lighten-Darken Only ====

TEST_F(GroupFourKernels, LightnessUpDownRaisesEveryChannelByTheWeightTimesTheBrushBrightness)
{
    // The trailing columns are opacity, factor and corner colour. The amount added to a channel is
    // the truncated mean of the brush channels times weight / 255, truncated again: (90, 120, 200)
    // has mean 136, and 136 * 200 / 255 = 106.7 gives 106, so 10 becomes 116 while 150 and 250
    // stop at 255. The same amount goes to all three channels, so a coloured brush adds no tint.
    const ColourCase cases[] = {
        // Without an image the brush is white, whatever the paint colour.
        {"white, weight 128", {100, 100, 100}, std::nullopt, 128, {228, 228, 228}, 1.0f, 1.0f, Black},
        {"capped at 255", {100, 200, 250}, std::nullopt, 100, {200, 255, 255}},
        {"factor 128: amount 128", {0, 0, 0}, std::nullopt, 255, {128, 128, 128}, 1.0f, 0.503f},
        {"image (255, 255, 254): L 254", {0, 0, 0}, RGBA{255, 255, 254, 255}, 255, {254, 254, 254}},
        {"image L 136 at weight 200: amount 106", {10, 150, 250}, RGBA{90, 120, 200, 255}, 200, {116, 255, 255}},
        {"a transparent image lightens alike", {10, 150, 250}, RGBA{90, 120, 200, 0}, 200, {116, 255, 255}},
        {"weight 1 at L 254: amount 0, touched", {40, 50, 60}, RGBA{255, 255, 254, 255}, 1, {40, 50, 60}},
        {"a black image: the snapshot, touched", {40, 50, 60}, RGBA{0, 0, 0, 255}, 255, {40, 50, 60}},
        {"the strength is the weight's, not an opacity", {0, 0, 0}, std::nullopt, 255, {255, 255, 255}, 0.2f},
        {"white stays white", {255, 255, 255}, std::nullopt, 255, {255, 255, 255}},
        {"weight 0: the snapshot exactly", {100, 100, 100}, std::nullopt, 0, {100, 100, 100}},
    };
    ExpectColourCases(21, cases);
}

// A channel moves only if the brush is lighter there, and then by the truncated (brush - old) *
// weight / 255. For 40 toward 180 at weight 200 that is 140 * 200 / 255 = 109.8, so 40 + 109 =
// 149, while 200 against 120 stays at 200.
TEST_F(GroupFourKernels, LightenDarkenOnlyMovesEachChannelTowardTheBrushOnlyWhereItIsLighter)
{
    // The weight 2 and 3 rows mark where a difference of 100 first shows: 200 / 255 truncates to
    // 0, 300 / 255 to 1. Unlike in mode 21, the corner colour counts here when there is no image,
    // hence the blue row that lifts only the third channel.
    const ColourCase cases[] = {
        {"white corners, weight 128", {100, 150, 200}, std::nullopt, 128, {177, 202, 227}},
        {"weight 255: the larger per channel", {200, 40, 40}, RGBA{120, 120, 120, 255}, 255, {200, 120, 120}},
        {"per channel at weight 200", {200, 40, 90}, RGBA{120, 180, 90, 0}, 200, {200, 149, 90}},
        {"100 toward 200 at weight 2: truncated", {100, 100, 100}, RGBA{200, 200, 200, 255}, 2, {100, 100, 100}},
        {"100 toward 200 at weight 3", {100, 100, 100}, RGBA{200, 200, 200, 255}, 3, {101, 101, 101}},
        {"a black image: the snapshot, touched", {100, 150, 200}, RGBA{0, 0, 0, 255}, 255, {100, 150, 200}},
        {"the paint colour without an image",
         {100, 150, 200},
         std::nullopt,
         255,
         {100, 150, 255},
         1.0f,
         1.0f,
         {0.0f, 0.0f, 1.0f}},
        {"a white texel stays", {255, 255, 255}, std::nullopt, 255, {255, 255, 255}},
        {"weight 0: the snapshot exactly", {100, 150, 200}, std::nullopt, 0, {100, 150, 200}},
    };
    ExpectColourCases(22, cases);
}

// With every corner alpha and colour 1.0 the interpolated sums come out at 0.99999994 at
// some texels: weight 254 there, and a white brush colour of 254 where the kernel keeps
// the corner colour. A black map shows which; of a few triangles, some have such texels.
TEST_F(GroupFourKernels, TheInterpolatedWhiteFallsShortAtSomeTexels)
{
    NoImage();
    UseTip(-1);
    int shortTexels = 0, fullTexels = 0;
    // Each round shifts the corners by another 0.07, so the interpolation weights, and with them
    // the rounding of their sums, differ from triangle to triangle.
    for (int n = 0; n < 16; ++n) {
        FillSnapshot({0, 0, 0});
        KVX_RasterSetup s = Record();
        const float d = 0.07f * float(n);
        const KVX_RasterPoint corners[3] = {{0.3f + d, 0.7f, 1.0f}, {7.9f, 0.2f + d, 1.0f}, {0.1f, 7.7f - d, 1.0f}};
        for (int k = 0; k < 3; ++k) {
            s.DestCorners[k] = corners[k];
            // Colour and alpha get the same corner values, so their interpolated sums fall short
            // at the same texels. That lets the mode 21 result tell what mode 22 must give.
            s.CornerColors[k] = {1.0f, 1.0f, 1.0f, 1.0f};
        }
        KVX_RasterSetup lighten = s;
        ASSERT_TRUE(Paint(21, lighten));
        // Copied because the second Paint writes to the same Dest; the comparison below needs both
        // results side by side.
        const std::vector<uint8_t> raised = Dest;
        StartPass();
        KVX_RasterSetup only = s;
        ASSERT_TRUE(Paint(22, only));
        for (size_t i = 0; i < TexelCount; ++i) {
            // Zero is a reliable mark for an unreached texel: over black, a reached one gets 254
            // or 255 from the white brush.
            if (raised[i * 3] == 0) continue; // not reached
            SCOPED_TRACE(testing::Message() << "triangle " << n << ", texel " << i);
            // Lightness Up-Down's white is exact: the weight alone falls short.
            ASSERT_TRUE(raised[i * 3] == 255 || raised[i * 3] == 254) << int(raised[i * 3]);
            // 0.99999994 * 255 truncates to 254, for the weight as well as for the brush channel.
            // Over black that gives 254 * 254 / 255 = 253.004, truncated to 253, one less than
            // mode 21, whose brush stays at 255.
            const uint8_t expected = raised[i * 3] == 255 ? 255 : 253; // T(254 x 254)
            ASSERT_EQ(Dest[i * 3], expected);
            (raised[i * 3] == 255 ? fullTexels : shortTexels)++;
        }
    }
    // Both counts must be positive, or the loop would have checked only one of the two outcomes
    // and the shortfall would go unproved.
    EXPECT_GT(shortTexels, 0);
    EXPECT_GT(fullTexels, 0);
}

// ==== Lightness To Target ====

TEST_F(GroupFourKernels, LightnessToTargetGivesTheBrushLightnessAndDampsTheSaturationAtTheEnds)
{
    // Lightness here is the middle of the largest and smallest channel, not the mean of three: red
    // gives 127, where Multiply takes 85. The texel keeps its hue but its saturation is scaled by
    // a factor depending on its old lightness. Dark red (20, 0, 0) is fully saturated, yet factor
    // 50 leaves a spread of about 127 * 50 / 255 = 25 around 128, hence 153 and 103. The weight
    // then blends from the snapshot: 200 toward 255 at 128 adds 27.
    const ColourCase cases[] = {
        {"a white texel to lightness 127", {255, 255, 255}, RGBA{255, 0, 0, 255}, 255, {127, 127, 127}},
        {"a black texel to lightness 127", {0, 0, 0}, RGBA{255, 0, 0, 255}, 255, {127, 127, 127}},
        {"only the lightness counts: (10, 20, 30)", {100, 100, 100}, RGBA{10, 20, 30, 255}, 255, {20, 20, 20}},
        {"only the lightness counts: (20, 20, 20)", {100, 100, 100}, RGBA{20, 20, 20, 255}, 255, {20, 20, 20}},
        {"a white brush: white", {200, 100, 50}, RGBA{255, 255, 255, 255}, 255, {255, 255, 255}},
        {"a black brush: black", {200, 100, 50}, RGBA{0, 0, 0, 255}, 255, {0, 0, 0}},
        {"white at weight 128", {200, 100, 50}, std::nullopt, 128, {227, 177, 152}},
        {"black at weight 128", {200, 100, 50}, std::nullopt, 128, {100, 50, 25}, 1.0f, 1.0f, Black},
        {"its own lightness: damped by 253", {200, 100, 50}, RGBA{200, 100, 50, 255}, 255, {199, 100, 51}},
        {"dark red: factor 50", {20, 0, 0}, RGBA{128, 128, 128, 255}, 255, {153, 103, 103}},
        {"red: factor 253", {255, 0, 0}, RGBA{200, 200, 200, 255}, 255, {255, 145, 145}},
        {"hue 255 passes", {255, 0, 10}, RGBA{128, 128, 128, 255}, 255, {254, 2, 2}},
        {"a transparent image alike", {255, 0, 0}, RGBA{200, 200, 200, 0}, 255, {255, 145, 145}},
        {"the paint colour without an image",
         {255, 255, 255},
         std::nullopt,
         255,
         {127, 127, 127},
         1.0f,
         1.0f,
         {1.0f, 0.0f, 0.0f}},
        {"weight 0: the snapshot exactly", {200, 100, 50}, std::nullopt, 0, {200, 100, 50}},
    };
    ExpectColourCases(23, cases);
}

// ==== Multiply ====

struct AlphaCase {
    const char* Name;
    std::optional<RGBA> Source; // none: the corner colour
    std::array<float, 3> Corner;
    // Goes to all the corner factors and scales the brush channels before their mean is taken.
    float Factor;
    int Tip;
    // The alpha in the snapshot, and the alpha expected at texel (3, 3) after one paint.
    uint8_t Before, After;
};

TEST_F(GroupFourKernels, MultiplyMovesTheAlphaTowardTheBrushBrightnessAndLeavesTheColour)
{
    const std::array<float, 3> white = {1, 1, 1}, black = {0, 0, 0}, grey = {0.5f, 0.5f, 0.5f};
    // The factor row pins the order of truncation. 255 * 0.503 and 127 * 0.503 are cut to 128 and
    // 63 first, and 191 / 3 gives 63; averaging the uncut 128.27 and 63.88 would give 64. The
    // weight 1 and 2 rows over 250 pin the direction: -0.98 becomes 0 and -1.96 becomes -1, so the
    // step is cut, not the blended value.
    const AlphaCase cases[] = {
        {"weight 255: the brightness exactly", RGBA{90, 120, 200, 255}, white, 1.0f, 255, 3, 136},
        {"white over 0 at weight 128", std::nullopt, white, 1.0f, 128, 0, 128},
        {"white over 100 at weight 128", std::nullopt, white, 1.0f, 128, 100, 177},
        {"black over 200 at weight 128", std::nullopt, black, 1.0f, 128, 200, 100},
        {"black over 250 at weight 1: truncated toward it", std::nullopt, black, 1.0f, 1, 250, 250},
        {"black over 250 at weight 2", std::nullopt, black, 1.0f, 2, 250, 249},
        {"red: L 85", RGBA{255, 0, 0, 255}, white, 1.0f, 255, 255, 85},
        {"L 136 over 10 at weight 200", RGBA{90, 120, 200, 255}, white, 1.0f, 200, 10, 108},
        {"L 136 over 10 at weight 1: kept, touched", RGBA{90, 120, 200, 255}, white, 1.0f, 1, 10, 10},
        {"the mean truncates: (255, 255, 254)", RGBA{255, 255, 254, 255}, white, 1.0f, 255, 0, 254},
        {"the mean truncates: (1, 1, 0)", RGBA{1, 1, 0, 255}, white, 1.0f, 255, 90, 0},
        {"paint colour 0.5: L 127", std::nullopt, grey, 1.0f, 255, 0, 127},
        {"factor 128: (128, 63, 0), L 63", RGBA{255, 127, 0, 255}, white, 0.503f, 255, 200, 63},
        {"a transparent image alike", RGBA{90, 120, 200, 0}, white, 1.0f, 200, 10, 108},
    };
    for (const AlphaCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FillSnapshot({40, 140, 240}, c.Before);
        UseSource(c.Source);
        UseTip(c.Tip);
        KVX_RasterSetup s = ExactRecord(0.5f, 0.5f, c.Corner[0], c.Corner[1], c.Corner[2]);
        for (float& f : s.CornerFactors) f = c.Factor;
        // True is expected even where the alpha keeps its value, as with 10 at weight 1: the
        // answer tells that a texel had weight, not that a byte changed.
        EXPECT_TRUE(Paint(8, s));
        EXPECT_EQ(Alpha[Index(3, 3)], c.After);
        EXPECT_EQ(Dest, Snapshot) << "the colour is neither read nor written";
    }
}

TEST_F(GroupFourKernels, MultiplyRewritesFromTheSnapshotAndChangesNothingUnderTheLock)
{
    // Weight 0 takes back what an earlier pass gave the texel, and touches nothing.
    FillSnapshot({40, 140, 240}, 60);
    // The plane is set apart from its snapshot of 60 so that a write from the snapshot can be told
    // from no write.
    std::fill(Alpha.begin(), Alpha.end(), uint8_t(200));
    NoImage();
    UseTip(0);
    KVX_RasterSetup s = ExactRecord();
    // False does not mean that nothing was written: the next check finds the alpha moved from 200
    // back to 60.
    EXPECT_FALSE(Paint(8, s));
    EXPECT_EQ(Alpha[Index(3, 3)], 60);

    // Locked: no byte changes, yet the texels are reported.
    Tools().LockAlphaMask = 1;
    StartPass();
    UseTip(255);
    // Black at full weight would take the alpha from 60 to 0, so a write that slips past the lock
    // cannot go unnoticed.
    s = ExactRecord(0.5f, 0.5f, 0, 0, 0);
    EXPECT_TRUE(Paint(8, s));
    EXPECT_EQ(Alpha, SnapshotAlpha);
    EXPECT_EQ(Dest, Snapshot);
    // The lock is not part of the record and would stay on for later paints; the compounding
    // passes below need it off to reach 128 and 191.
    Tools().LockAlphaMask = 0;

    // Without an alpha plane nothing changes but the call's answer.
    s = ExactRecord(0.5f, 0.5f, 0, 0, 0, false);
    EXPECT_TRUE(Paint(8, s));
    EXPECT_EQ(Dest, Snapshot);

    // Without an alpha snapshot the plane is its own base: passes compound.
    FillSnapshot({40, 140, 240}, 0);
    UseTip(128);
    // The second pass starts from 128: 127 * 128 / 255 = 63.75 adds 63 and gives 191. Working from
    // a snapshot of 0, it would give 128 again.
    for (const uint8_t expected : {128, 191}) {
        s = ExactRecord();
        s.SnapshotAlpha = nullptr;
        EXPECT_TRUE(Paint(8, s));
        EXPECT_EQ(Alpha[Index(3, 3)], expected);
    }
}

// Each call draws one number and seeds the shared generator from it, also for a triangle
// that misses the map: the next draws are those of that seed.
TEST_F(GroupFourKernels, MultiplyReseedsTheSharedGeneratorOncePerCall)
{
    FillSnapshot({40, 140, 240}, 60);
    for (const bool misses : {false, true}) {
        SCOPED_TRACE(misses ? "a triangle off the map" : "a triangle on it");
        // Seeded anew in each round, because the call in the round before leaves the shared
        // generator in another state.
        SeedRandom(4711);
        TWEMRandom mirror(4711);
        // The twin generator starts from the same seed, so it yields the number the kernel will
        // draw without advancing the shared one.
        const int drawn = mirror.Uniform(100000);
        KVX_RasterSetup s = ExactRecord();
        if (misses)
            for (KVX_RasterPoint& p : s.DestCorners) p.y += 100.0f;
        // The miss is reported as false, yet the draws below must still follow the new seed, so
        // the re-seeding cannot depend on a texel being reached.
        EXPECT_EQ(Paint(8, s), !misses);
        TWEMRandom expected(uint32_t(100000 + drawn));
        // One draw too many after the re-seeding, or a second re-seeding, would shift this
        // sequence; several draws make a chance match unlikely.
        for (int k = 0; k < 5; ++k) EXPECT_EQ(RandomBelow(1000), expected.Uniform(1000)) << "draw " << k;
    }
}

// ==== Natural Contrast down and up ====

TEST_F(GroupFourKernels, NaturalContrastDownFlattensTheLightnessAlongTheCurves)
{
    // The amount is opacity times brush brightness, and the curve row is 127 - amount / 2 in whole
    // numbers: opacity 0.502 gives amount 128 and row 63, and amounts 0 and 1 both give row 127.
    // The conversion loss there turns 150 into 152; weight 128 keeps 2 * 128 / 255 = 1.004 as 1,
    // weight 127 keeps 0.996 as 0. Lower rows squeeze lightness toward 127: amount 64 maps 0 and
    // 255 to 24 and 230, the full amount to 123 and 131.
    const ColourCase cases[] = {
        // Amount 0 or 1: row 127 and the conversions' loss, seen only at high weights.
        {"opacity 0, weight 255", {100, 150, 200}, std::nullopt, 255, {100, 152, 200}, 0.0f},
        {"opacity 0, red", {255, 0, 0}, std::nullopt, 255, {254, 0, 0}, 0.0f},
        {"opacity 0, grey 50", {50, 50, 50}, std::nullopt, 255, {49, 49, 49}, 0.0f},
        {"opacity 0, weight 128", {100, 150, 200}, std::nullopt, 128, {100, 151, 200}, 0.0f},
        {"opacity 0, weight 128, red", {255, 0, 0}, std::nullopt, 128, {255, 0, 0}, 0.0f},
        {"opacity 0, weight 127", {100, 150, 200}, std::nullopt, 127, {100, 150, 200}, 0.0f},
        {"a black image: amount 0", {100, 150, 200}, RGBA{0, 0, 0, 255}, 255, {100, 152, 200}},
        // Full amount: row 0.
        {"full, white", {255, 255, 255}, std::nullopt, 255, {131, 131, 131}, 1.0f, 1.0f, Black},
        {"full, 240", {240, 240, 240}, std::nullopt, 255, {131, 131, 131}},
        {"full, black", {0, 0, 0}, std::nullopt, 255, {123, 123, 123}},
        {"full, 100", {100, 100, 100}, std::nullopt, 255, {126, 126, 126}},
        {"full, 128", {128, 128, 128}, std::nullopt, 255, {127, 127, 127}},
        {"full, a red keeps hue and saturation", {200, 30, 30}, std::nullopt, 255, {221, 33, 33}},
        {"full, a light orange", {230, 190, 150}, std::nullopt, 255, {206, 128, 52}},
        {"full, a blue", {64, 128, 192}, std::nullopt, 255, {63, 129, 191}},
        {"full at weight 128, white", {255, 255, 255}, std::nullopt, 128, {193, 193, 193}},
        {"full at weight 128, black", {0, 0, 0}, std::nullopt, 128, {61, 61, 61}},
        {"full at weight 128, 100", {100, 100, 100}, std::nullopt, 128, {113, 113, 113}},
        {"full at weight 128, red", {200, 30, 30}, std::nullopt, 128, {210, 31, 31}},
        // Amount 128: row 63.
        {"amount 128, white", {255, 255, 255}, std::nullopt, 255, {181, 181, 181}, 0.502f},
        {"amount 128, black", {0, 0, 0}, std::nullopt, 255, {73, 73, 73}, 0.502f},
        {"amount 128, red", {200, 30, 30}, std::nullopt, 255, {212, 32, 32}, 0.502f},
        {"amount 128, orange", {230, 190, 150}, std::nullopt, 255, {215, 152, 91}, 0.502f},
        {"a grey image of 128: amount 128", {0, 0, 0}, RGBA{128, 128, 128, 0}, 255, {73, 73, 73}},
        // Amount 64 (row 95) and 192 (row 31).
        {"amount 64 at 0", {0, 0, 0}, std::nullopt, 255, {24, 24, 24}, 0.251f},
        {"amount 64 at 64", {64, 64, 64}, std::nullopt, 255, {76, 76, 76}, 0.251f},
        {"amount 64 at 192", {192, 192, 192}, std::nullopt, 255, {179, 179, 179}, 0.251f},
        {"amount 64 at 255", {255, 255, 255}, std::nullopt, 255, {230, 230, 230}, 0.251f},
        {"amount 192 at 0", {0, 0, 0}, std::nullopt, 255, {109, 109, 109}, 0.753f},
        {"amount 192 at 64", {64, 64, 64}, std::nullopt, 255, {118, 118, 118}, 0.753f},
        {"amount 192 at 192", {192, 192, 192}, std::nullopt, 255, {136, 136, 136}, 0.753f},
        {"amount 192 at 255", {255, 255, 255}, std::nullopt, 255, {145, 145, 145}, 0.753f},
        {"every flattening curve keeps 127", {127, 127, 127}, std::nullopt, 255, {127, 127, 127}, 0.753f},
        {"weight 0: the snapshot exactly", {200, 30, 30}, std::nullopt, 0, {200, 30, 30}},
    };
    ExpectColourCases(34, cases);
}

// The rows run the other way here, 127 + amount / 2, so amount 128 picks row 191 and the full
// amount row 254. The row for amount 0 is shared with the flattening kernel, which is why the
// opacity 0 results agree.
TEST_F(GroupFourKernels, NaturalContrastUpSteepensTheLightnessAlongTheCurves)
{
    // The band of lightness that escapes black and white narrows as the amount grows: 25 and 231
    // are already clipped at amount 64, 74 and 182 at 128, 109 and 146 at 192. Only the lightness
    // goes through the curve: grey 128 and the blue (64, 128, 192) both have lightness 128 and
    // both end at 142, the blue as the middle of 85 and 199. The dark image of 64 acts as amount
    // 64 and so repeats the 0.251 row.
    const ColourCase cases[] = {
        {"opacity 0, weight 255", {100, 150, 200}, std::nullopt, 255, {100, 152, 200}, 0.0f},
        {"opacity 0, grey 50", {50, 50, 50}, std::nullopt, 255, {49, 49, 49}, 0.0f},
        {"opacity 0, weight 128", {100, 150, 200}, std::nullopt, 128, {100, 151, 200}, 0.0f},
        {"opacity 0, weight 127", {50, 50, 50}, std::nullopt, 127, {50, 50, 50}, 0.0f},
        // Full amount: row 254.
        {"full, white stays", {255, 255, 255}, std::nullopt, 255, {255, 255, 255}, 1.0f, 1.0f, Black},
        {"full, black stays", {0, 0, 0}, std::nullopt, 255, {0, 0, 0}},
        {"full, 100 to black", {100, 100, 100}, std::nullopt, 255, {0, 0, 0}},
        {"full, a dark red to black", {200, 30, 30}, std::nullopt, 255, {0, 0, 0}},
        {"full, light to white", {180, 140, 100}, std::nullopt, 255, {255, 255, 255}},
        {"full, 240 to white", {240, 240, 240}, std::nullopt, 255, {255, 255, 255}},
        {"full, 128", {128, 128, 128}, std::nullopt, 255, {142, 142, 142}},
        {"full, red keeps hue and saturation", {255, 0, 0}, std::nullopt, 255, {224, 0, 0}},
        {"full, a blue", {64, 128, 192}, std::nullopt, 255, {85, 144, 199}},
        {"full at weight 128, red", {255, 0, 0}, std::nullopt, 128, {240, 0, 0}},
        {"full at weight 128, 128", {128, 128, 128}, std::nullopt, 128, {135, 135, 135}},
        {"full at weight 128, 100", {100, 100, 100}, std::nullopt, 128, {50, 50, 50}},
        // Amount 128: row 191.
        {"amount 128, 100", {100, 100, 100}, std::nullopt, 255, {62, 62, 62}, 0.502f},
        {"amount 128, light", {180, 140, 100}, std::nullopt, 255, {191, 157, 123}, 0.502f},
        {"amount 128, red", {200, 30, 30}, std::nullopt, 255, {169, 25, 25}, 0.502f},
        {"amount 128, 74 to 0", {74, 74, 74}, std::nullopt, 255, {0, 0, 0}, 0.502f},
        {"amount 128, 182 to 255", {182, 182, 182}, std::nullopt, 255, {255, 255, 255}, 0.502f},
        // Amount 64 (row 159) and 192 (row 223).
        {"amount 64, 25 to 0", {25, 25, 25}, std::nullopt, 255, {0, 0, 0}, 0.251f},
        {"amount 64, 64", {64, 64, 64}, std::nullopt, 255, {48, 48, 48}, 0.251f},
        {"amount 64, 192", {192, 192, 192}, std::nullopt, 255, {207, 207, 207}, 0.251f},
        {"amount 64, 231 to 255", {231, 231, 231}, std::nullopt, 255, {255, 255, 255}, 0.251f},
        {"amount 192, 109 to 0", {109, 109, 109}, std::nullopt, 255, {0, 0, 0}, 0.753f},
        {"amount 192, 128", {128, 128, 128}, std::nullopt, 255, {131, 131, 131}, 0.753f},
        {"amount 192, 146 to 255", {146, 146, 146}, std::nullopt, 255, {255, 255, 255}, 0.753f},
        {"a dark image: less contrast", {64, 64, 64}, RGBA{64, 64, 64, 255}, 255, {48, 48, 48}},
        {"weight 0: the snapshot exactly", {100, 100, 100}, std::nullopt, 0, {100, 100, 100}},
    };
    ExpectColourCases(26, cases);
}

} // namespace touchup_group4_kernels
