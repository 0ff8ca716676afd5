// The worked values of the Blur, Burn, Colorize, the two contrast and the Darken kernels
// (modes 2, 32, 7, 33, 25, 30), each table through the real kernel on a small map whose
// every texel has the given pre-stroke colour, source colour and stroke alpha.
#include "materials/LayerBlendModes.h"
#include "tests/brushes/TouchupKernelHarness.h"

#include <optional>
#include <string>

namespace touchup_group1_kernels {

using namespace touchup_kernel_test;

// Adds nothing to the harness but a suite name. Each test gets a new fixture, so settings do not
// leak between tests, but they do carry over between the rows of one test and must be set again
// per row.
class GroupOneKernels : public KernelMap {};

// ==== Blur ====

struct BlurCase {
    const char* Name;
    RGB Snapshot;
    uint8_t SnapshotAlpha;
    // With no image the source alpha counts as 255, so the tip alone decides the weight.
    std::optional<RGBA> Source; // the brush image's one pixel; none: the corner colour
    int Tip;
    bool AlphaPlane, Lock, CallerPlain; // CallerPlain: the record asks for the colour alone
    RGB Colour;
    uint8_t Alpha; // with an alpha plane
    // The value Paint must return. It is separate from the bytes: a kernel may write the snapshot
    // back and still report false.
    bool Painted;
};

TEST_F(GroupOneKernels, BlurMovesTowardTheImageByTheSquareRootWeightAndTheAlphaTowardItsAlpha)
{
    // Colour moves by the square root weight, the difference truncated: tip 64 has weight 127, so
    // 0 toward 200 gives 200 x 127 / 255 = 99, and 200 toward 0 gives 200 - 99 = 101. The alpha
    // moves by the plain product instead: at tip 255, source alpha 200 takes 0 to 200 x 200 / 255
    // = 156, and source alpha 100 takes 200 to 200 - 100 x 100 / 255 = 161.
    const BlurCase cases[] = {
        {"opaque, full alpha: the source exactly",
         {10, 20, 30},
         255,
         RGBA{200, 100, 50, 255},
         255,
         true,
         false,
         false,
         {200, 100, 50},
         255,
         true},
        {"tip 64: weight 127, truncated toward the start",
         {0, 200, 90},
         255,
         RGBA{200, 0, 90, 255},
         64,
         true,
         false,
         false,
         {99, 101, 90},
         255,
         true},
        {"tip 1: weight 15", {0, 0, 0}, 255, RGBA{255, 255, 255, 255}, 1, true, false, false, {15, 15, 15}, 255, true},
        {"source alpha 0: nothing",
         {10, 20, 30},
         90,
         RGBA{200, 100, 50, 0},
         255,
         true,
         false,
         false,
         {10, 20, 30},
         90,
         false},
        {"transparent before: the source, alpha T(S.A x a')",
         {10, 20, 30},
         0,
         RGBA{200, 100, 50, 200},
         255,
         true,
         false,
         false,
         {200, 100, 50},
         156,
         true},
        {"alpha toward a lower source alpha",
         {200, 100, 50},
         200,
         RGBA{200, 100, 50, 100},
         255,
         true,
         false,
         false,
         {200, 100, 50},
         161,
         true},
        {"lock alpha: the plane keeps its byte",
         {10, 20, 30},
         0,
         RGBA{200, 100, 50, 200},
         255,
         true,
         true,
         false,
         {200, 100, 50},
         0,
         true},
        {"no alpha plane: old alpha 255",
         {0, 0, 0},
         0,
         RGBA{200, 100, 50, 255},
         64,
         false,
         false,
         false,
         {99, 49, 24},
         0,
         true},
        {"no image: the corner colour, S.A 255",
         {0, 0, 0},
         255,
         std::nullopt,
         64,
         true,
         false,
         false,
         {63, 63, 63},
         255,
         true},
        {"colour alone, tip 0: the snapshot back",
         {10, 20, 30},
         50,
         RGBA{200, 100, 50, 255},
         0,
         true,
         false,
         true,
         {10, 20, 30},
         50,
         false},
        {"colour alone, tip 64: weight 127, alpha kept",
         {0, 200, 90},
         50,
         RGBA{200, 0, 90, 255},
         64,
         true,
         false,
         true,
         {99, 101, 90},
         50,
         true},
    };
    for (const BlurCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FillSnapshot(c.Snapshot, c.SnapshotAlpha);
        UseSource(c.Source);
        UseTip(c.Tip);
        // Written in every row, since the lock would otherwise stay on for the rows after the one
        // that sets it.
        Tools().LockAlphaMask = c.Lock ? 1 : 0;
        KVX_RasterSetup s = ExactRecord(0.5f, 0.5f, 0.5f, 0.5f, 0.5f, c.AlphaPlane);
        s.PreserveAlpha = c.CallerPlain;
        // Texels that no rule writes show: the destination starts unlike the snapshot.
        std::fill(Dest.begin(), Dest.end(), uint8_t(0xEE));
        EXPECT_EQ(Paint(2, s), c.Painted);
        // There are two ways to paint nothing. A normal record leaves the destination alone, so
        // the 0xEE fill survives, while a record that asks for the colour alone gets the snapshot
        // written back although Paint returns false.
        const RGB expected = c.Painted || c.CallerPlain ? c.Colour : RGB{0xEE, 0xEE, 0xEE};
        EXPECT_EQ(DestAt(3, 3), expected);
        // Without an alpha plane in the record there is no alpha result to compare, so the Alpha
        // value of that row is not used.
        if (c.AlphaPlane) {
            EXPECT_EQ(Alpha[Index(3, 3)], c.Alpha);
        }
    }
}

TEST_F(GroupOneKernels, BlurBuildsItsSquareRootTableFirst)
{
    const uint8_t* table = GetSqrtTable();
    ASSERT_NE(table, nullptr);
    // An entry is the square root of i x 255, truncated: 64 gives 127.7 and so 127. Entry 253 is
    // the sharp one, as its root is just under 254 and rounding would give 254.
    const std::pair<int, int> entries[] = {{0, 0},     {1, 15},    {2, 22},    {4, 31},    {16, 63},  {64, 127},
                                           {128, 180}, {192, 221}, {253, 253}, {254, 254}, {255, 255}};
    for (const auto& [i, v] : entries) EXPECT_EQ(table[i], v) << i;
}

// ==== Burn ====

TEST_F(GroupOneKernels, BurnReachesItsTargetsAtFullAlphaAndFadesOverTheLightestLevels)
{
    // The distance from white is (255 - p) x 255 / (source + 1), truncated and held to 255. Source
    // 64 on 200 gives 55 x 255 / 65 = 215, so the target is 40. Above 247 that distance shrinks by
    // 32 parts in 255 per level, which is why source 0 climbs 32, 96, 224 at 248, 250, 254 instead
    // of staying black until 255.
    const int snapshots[] = {0, 100, 200, 247, 248, 250, 254, 255};
    struct Row {
        int Source;
        // Target[k] belongs to snapshots[k], so the two arrays must keep the same length and
        // order.
        int Target[8];
    };
    const Row rows[] = {{0, {0, 0, 0, 0, 32, 96, 224, 255}},
                        {64, {0, 0, 40, 224, 232, 244, 255, 255}},
                        {128, {0, 0, 147, 240, 244, 250, 255, 255}},
                        {255, {1, 101, 201, 248, 250, 253, 255, 255}}};
    for (const Row& row : rows)
        for (int k = 0; k < 8; ++k) {
            const uint8_t p = uint8_t(snapshots[k]), c = uint8_t(row.Source);
            const RGBA source{c, c, c, 255};
            const Texel t = PaintUniform(32, {p, p, p}, &source, 255);
            EXPECT_EQ(t.Colour, (RGB{uint8_t(row.Target[k]), uint8_t(row.Target[k]), uint8_t(row.Target[k])}))
                << "source " << row.Source << ", snapshot " << snapshots[k];
        }
}

// The full target is 83 below the snapshot, and the tip takes a truncated share of that. Tip 128
// gives 83 x 128 / 255 = 41 and so 159; tip 3 gives 0 and tip 4 gives 1, which marks the first tip
// that changes a byte.
TEST_F(GroupOneKernels, BurnLaysItsTargetDownByTheStrokeAlpha)
{
    struct Case {
        int Tip;
        uint8_t Result;
    };
    // Snapshot 200 burnt by 100 has the target 117.
    const Case cases[] = {{255, 117}, {128, 159}, {64, 180}, {1, 200}, {3, 200}, {4, 199}, {0, 200}};
    const RGBA source{100, 100, 100, 0}; // the image's alpha plays no part
    for (const Case& c : cases) {
        // Blue starts at 255, a level that burning leaves at 255, so it must come through
        // unchanged at every tip.
        const Texel t = PaintUniform(32, {200, 200, 255}, &source, c.Tip);
        EXPECT_EQ(t.Colour, (RGB{c.Result, c.Result, 255})) << "tip " << c.Tip;
        // Tips 1 and 3 leave the bytes as they were but still count as painted; only tip 0 does
        // not.
        EXPECT_EQ(t.Painted, c.Tip != 0);
    }
    // Without an image the corner colour burns: all black takes 0..247 to 0.
    FillSnapshot({10, 200, 247});
    NoImage();
    UseTip(255);
    KVX_RasterSetup s = ExactRecord(0.5f, 0.5f, 0.0f, 0.0f, 0.0f);
    EXPECT_TRUE(Paint(32, s));
    EXPECT_EQ(DestAt(5, 2), (RGB{0, 0, 0}));
}

// ==== Colorize ====

TEST_F(GroupOneKernels, ColorizeGivesTheSourceHueAndSaturationAtTheTexelsOwnLightness)
{
    struct Case {
        RGB Snapshot, Source;
        int Tip;
        RGB Result;
    };
    // Lightness is half the sum of the largest and smallest channel. {200, 100, 50} has 125, so
    // pure blue becomes {0, 0, 250} and any grey source gives 125 throughout. {1, 0, 0} truncates
    // to lightness 0 and turns black. The last row recolours a colour with itself and gets {243,
    // 3, 138}, because the conversion there and back is not exact.
    const Case cases[] = {
        {{200, 100, 50}, {0, 0, 255}, 255, {0, 0, 250}},
        {{200, 100, 50}, {0, 0, 255}, 128, {100, 50, 150}},
        {{200, 100, 50}, {128, 128, 128}, 255, {125, 125, 125}},
        {{200, 100, 50}, {255, 255, 255}, 255, {125, 125, 125}},
        {{200, 100, 50}, {0, 0, 0}, 255, {125, 125, 125}},
        {{100, 150, 200}, {255, 0, 0}, 255, {255, 45, 45}},
        {{10, 20, 30}, {255, 0, 128}, 255, {40, 0, 19}},
        {{100, 150, 200}, {200, 100, 50}, 0, {100, 150, 200}},
        {{0, 0, 0}, {255, 0, 0}, 255, {0, 0, 0}},
        {{255, 255, 255}, {255, 0, 0}, 255, {255, 255, 255}},
        {{1, 0, 0}, {0, 255, 0}, 255, {0, 0, 0}},
        {{244, 3, 150}, {244, 3, 150}, 255, {243, 3, 138}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Snapshot) + " with " + testing::PrintToString(c.Source));
        // The image's alpha 0 recolours all the same.
        const RGBA source{c.Source[0], c.Source[1], c.Source[2], 0};
        // Colorize must leave the alpha plane alone by itself, so asking for the colour alone
        // makes no difference to the bytes or to the return value.
        for (const bool callerPlain : {false, true}) {
            FillSnapshot(c.Snapshot, 77);
            UseImage(1, 1, {source});
            UseTip(c.Tip);
            KVX_RasterSetup s = ExactRecord();
            s.PreserveAlpha = callerPlain;
            EXPECT_EQ(Paint(7, s), c.Tip != 0);
            EXPECT_EQ(DestAt(3, 3), c.Result);
            EXPECT_EQ(Alpha, SnapshotAlpha);
        }
    }
}

// ==== Contrast down and up ====

struct ContrastCase {
    const char* Name;
    int Mode;
    // Becomes the opacity byte by truncation: 0.502 gives 128, 0.5 gives 127, 0.251 gives 64 and
    // 0.01 gives 2.
    float Strength;
    std::optional<RGBA> Source; // none: white
    float Factor;
    int Tip;
    uint8_t In, Out;
};

TEST_F(GroupOneKernels, TheContrastKernelsWalkTheCurvesBySourceBrightnessAndStrength)
{
    // Half the amount, truncated, is the distance from row 127: up adds it and down subtracts it.
    // Amount 128 gives rows 191 and 63, amount 127 gives 190 and 64. The tip then takes a
    // truncated share of the change, so 200 toward 255 at tip 128 adds 55 x 128 / 255 = 27 and
    // ends at 227. The rows that read ContrastCurveTable check only which row is picked, not the
    // values in it.
    const ContrastCase cases[] = {
        // Amount 0 or 1 (black source, or opacity 0): row 127, bytes 1..63 one lower.
        {"black source, full tip", 33, 1.0f, RGBA{0, 0, 0, 255}, 1.0f, 255, 40, 39},
        {"black source, full tip, above 63", 25, 1.0f, RGBA{0, 0, 0, 255}, 1.0f, 255, 64, 64},
        {"opacity 0, full tip", 25, 0.0f, std::nullopt, 1.0f, 255, 40, 39},
        {"opacity 0, partial tip", 33, 0.0f, std::nullopt, 1.0f, 254, 40, 40},
        // White without an image: the amount is the opacity byte.
        {"down, opacity 255: row 0", 33, 1.0f, std::nullopt, 1.0f, 255, 0, 123},
        {"down, row 0 at 64", 33, 1.0f, std::nullopt, 1.0f, 255, 64, 125},
        {"down, row 0 at 127", 33, 1.0f, std::nullopt, 1.0f, 255, 127, 127},
        {"down, row 0 at 128", 33, 1.0f, std::nullopt, 1.0f, 255, 128, 127},
        {"down, row 0 at 191", 33, 1.0f, std::nullopt, 1.0f, 255, 191, 129},
        {"down, row 0 at 255", 33, 1.0f, std::nullopt, 1.0f, 255, 255, 131},
        {"down, opacity 128: row 63 at 0", 33, 0.502f, std::nullopt, 1.0f, 255, 0, 73},
        {"down, opacity 128: row 63 at 255", 33, 0.502f, std::nullopt, 1.0f, 255, 255, 181},
        {"up, opacity 255: row 254 at 123", 25, 1.0f, std::nullopt, 1.0f, 255, 123, 0},
        {"up, row 254 at 124", 25, 1.0f, std::nullopt, 1.0f, 255, 124, 21},
        {"up, row 254 at 125", 25, 1.0f, std::nullopt, 1.0f, 255, 125, 51},
        {"up, row 254 at 127", 25, 1.0f, std::nullopt, 1.0f, 255, 127, 112},
        {"up, row 254 at 128", 25, 1.0f, std::nullopt, 1.0f, 255, 128, 142},
        {"up, row 254 at 131", 25, 1.0f, std::nullopt, 1.0f, 255, 131, 233},
        {"up, row 254 at 132", 25, 1.0f, std::nullopt, 1.0f, 255, 132, 255},
        {"up, opacity 127: row 190 at 64", 25, 0.5f, std::nullopt, 1.0f, 255, 64, 0},
        {"up, row 190 at 200", 25, 0.5f, std::nullopt, 1.0f, 255, 200, 255},
        {"up, row 190 at 64, tip 128", 25, 0.5f, std::nullopt, 1.0f, 128, 64, 32},
        {"up, row 190 at 200, tip 128", 25, 0.5f, std::nullopt, 1.0f, 128, 200, 227},
        {"up, opacity 64: row 159 at 64", 25, 0.251f, std::nullopt, 1.0f, 255, 64, 48},
        {"up, row 159 at 200", 25, 0.251f, std::nullopt, 1.0f, 255, 200, 217},
        {"up, row 159 at 64, tip 128", 25, 0.251f, std::nullopt, 1.0f, 128, 64, 56},
        {"up, row 159 at 200, tip 128", 25, 0.251f, std::nullopt, 1.0f, 128, 200, 208},
        // Factors 0.5: white scales to 127, the amount T(127 x 255) = 127, row 64 or 190.
        {"down, factors 0.5", 33, 1.0f, std::nullopt, 0.5f, 255, 0, ContrastCurveTable[64][0]},
        {"up, factors 0.5", 25, 1.0f, std::nullopt, 0.5f, 255, 64, ContrastCurveTable[190][64]},
        // The mean truncates: at opacity 2 (strength 0.01) 254 gives amount 1, 255 gives 2.
        {"mean 254 at opacity 2: row 127", 25, 0.01f, RGBA{255, 255, 254, 255}, 1.0f, 255, 40, 39},
        {"mean 255 at opacity 2: row 128", 25, 0.01f, RGBA{255, 255, 255, 255}, 1.0f, 255, 64, 63},
        // The image's brightness, its alpha aside: grey 128 gives amount 128, rows 191 and 63.
        {"up, grey image", 25, 1.0f, RGBA{128, 128, 128, 0}, 1.0f, 255, 64, 0},
        {"down, grey image", 33, 1.0f, RGBA{128, 128, 128, 0}, 1.0f, 255, 0, 73},
        {"tip 0: the snapshot", 25, 1.0f, std::nullopt, 1.0f, 0, 64, 64},
    };
    for (const ContrastCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Brush.SetStrength(c.Strength);
        FillSnapshot({c.In, c.In, c.In});
        UseSource(c.Source);
        UseTip(c.Tip);
        // The corner colour is not what the white source takes.
        KVX_RasterSetup s = ExactRecord(0.5f, 0.5f, 0.2f, 0.4f, 0.0f);
        // The same factor at every corner keeps it constant across the triangle, so the sampled
        // texel has the value the row was worked out for.
        for (float& f : s.CornerFactors) f = c.Factor;
        EXPECT_EQ(Paint(c.Mode, s), c.Tip != 0) << "even where no byte changes";
        EXPECT_EQ(DestAt(3, 3), (RGB{c.Out, c.Out, c.Out}));
    }
}

// ==== Darken ====

TEST_F(GroupOneKernels, DarkenLowersEveryChannelByTheAlphaTimesTheSourceBrightness)
{
    struct Case {
        const char* Name;
        std::optional<RGBA> Source; // none: white
        float Factor;
        int Tip;
        RGB Snapshot, Result;
        bool Painted;
    };
    // The amount is tip x brightness / 255, truncated, and is subtracted with a floor of 0. The
    // image {30, 60, 91} has mean 60, so tip 128 takes off 30. Factor 0.503 scales white to 128,
    // and 128 x 200 / 255 gives 100, which takes 150 to 50 and 99 to 0.
    const Case cases[] = {
        {"white, full alpha: black", std::nullopt, 1.0f, 255, {200, 90, 255}, {0, 0, 0}, true},
        {"white, alpha 100", std::nullopt, 1.0f, 100, {120, 80, 255}, {20, 0, 155}, true},
        {"white, alpha 1: one level, 0 stays", std::nullopt, 1.0f, 1, {120, 0, 255}, {119, 0, 254}, true},
        {"image L 60, alpha 128", RGBA{30, 60, 91, 0}, 1.0f, 128, {200, 200, 200}, {170, 170, 170}, true},
        {"image L 60, alpha 255", RGBA{30, 60, 91, 255}, 1.0f, 255, {200, 200, 200}, {140, 140, 140}, true},
        {"black image: unchanged but touched", RGBA{0, 0, 0, 255}, 1.0f, 255, {200, 10, 0}, {200, 10, 0}, true},
        {"image 2, alpha 100: amount 0", RGBA{2, 2, 2, 255}, 1.0f, 100, {50, 50, 50}, {50, 50, 50}, true},
        {"image 3, alpha 100: amount 1", RGBA{3, 3, 3, 255}, 1.0f, 100, {50, 50, 50}, {49, 49, 49}, true},
        {"white, factor 128, alpha 200: amount 100", std::nullopt, 0.503f, 200, {150, 100, 99}, {50, 0, 0}, true},
        {"alpha 0: the snapshot", std::nullopt, 1.0f, 0, {150, 100, 99}, {150, 100, 99}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FillSnapshot(c.Snapshot, 31);
        UseSource(c.Source);
        UseTip(c.Tip);
        // Black corners: without an image the source is white all the same.
        KVX_RasterSetup s = ExactRecord(0.5f, 0.5f, 0.0f, 0.0f, 0.0f);
        for (float& f : s.CornerFactors) f = c.Factor;
        std::fill(Dest.begin(), Dest.end(), uint8_t(7)); // the destination's bytes play no part
        // A zero amount still reports painted as long as the tip is not 0. At tip 0 the result is
        // false, yet the snapshot must replace the 7s in the destination.
        EXPECT_EQ(Paint(30, s), c.Painted);
        EXPECT_EQ(DestAt(3, 3), c.Result);
        // Compares the whole plane, so a changed alpha byte at any texel fails, not just one at
        // the sampled texel.
        EXPECT_EQ(Alpha, SnapshotAlpha);
    }
}

} // namespace touchup_group1_kernels
