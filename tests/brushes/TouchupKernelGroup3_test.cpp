// The worked values of the Hue Up-Down, Hue Down, Hue To Target, Highlight-Shade and Paint
// Eraser kernels (modes 13, 19, 15, 27, 43), each table through the real kernel on a small
// map whose every texel has the given pre-stroke colour, brush colour and stroke alpha.
#include "tests/brushes/TouchupKernelHarness.h"

#include <optional>

namespace touchup_group3_kernels {

using namespace touchup_kernel_test;

// Adds nothing to the shared fixture but a suite name. No test here changes TouchupEdgeThickness,
// so the restoring destructor of the group-two fixture has no counterpart.
class GroupThreeKernels : public KernelMap {};

// A corner colour that shows whether the paint colour counts when there is no image. With it Hue
// Up-Down still takes its full step of 85 and Highlight-Shade still lifts 128 to 142, while Hue
// Down takes a step of 0.
constexpr std::array<float, 3> Black = {0.0f, 0.0f, 0.0f};

// ==== Hue Up-Down and Hue Down ====

TEST_F(GroupThreeKernels, HueUpDownTurnsTheHueForwardByTheBrushBrightnessTimesTheStrength)
{
    // The steps fit the brush's channel sum over 9, truncated: 765 gives 85, 270 gives 30, 9 gives
    // 1 and 8 gives 0. Red sits at hue 0, green at 85 and blue at 170, so 85 is a third of a turn.
    // The turned colour is then blended from the snapshot by the stroke alpha: at weight 128 red
    // falls from 255 to 127 and green rises to trunc(254 x 128 / 255) = 127.
    const ColourCase cases[] = {
        // Without an image the brush is white, whatever the paint colour: a step of 85.
        {"white, red to green", {255, 0, 0}, std::nullopt, 255, {0, 254, 0}, 1.0f, 1.0f, Black},
        {"white, blue to red", {0, 0, 255}, std::nullopt, 255, {254, 0, 0}},
        {"white, orange", {200, 100, 50}, std::nullopt, 255, {50, 200, 99}},
        {"white, weight 128", {255, 0, 0}, std::nullopt, 128, {127, 127, 0}},
        {"the hue wraps at 256: 212 + 85 gives 41", {255, 0, 255}, std::nullopt, 255, {254, 245, 0}},
        {"strength 0.5: step 42", {255, 0, 0}, std::nullopt, 255, {254, 251, 0}, 0.5f},
        {"factor 128: brush (128, 128, 128), step 42", {255, 0, 0}, std::nullopt, 255, {254, 251, 0}, 1.0f, 0.503f},
        // Strength 0 turns nothing, yet the colour goes through HSL and back.
        {"strength 0: the round trip's loss", {200, 100, 50}, std::nullopt, 255, {200, 99, 50}, 0.0f},
        {"strength 0, red", {255, 0, 0}, std::nullopt, 255, {254, 0, 0}, 0.0f},
        {"image (90, 90, 90): step 30", {255, 0, 0}, RGBA{90, 90, 90, 255}, 255, {254, 179, 0}},
        {"image (8, 0, 0): k = 0", {255, 0, 0}, RGBA{8, 0, 0, 255}, 255, {254, 0, 0}},
        {"image (9, 0, 0): step 1", {255, 0, 0}, RGBA{9, 0, 0, 255}, 255, {254, 6, 0}},
        {"image (9, 0, 0) at opacity 254: step 0", {255, 0, 0}, RGBA{9, 0, 0, 255}, 255, {254, 0, 0}, 0.999f},
        {"a transparent image pixel turns alike", {255, 0, 0}, RGBA{255, 255, 255, 0}, 255, {0, 254, 0}},
        {"grey keeps", {128, 128, 128}, std::nullopt, 255, {128, 128, 128}},
        {"black keeps", {0, 0, 0}, std::nullopt, 255, {0, 0, 0}},
        {"white keeps", {255, 255, 255}, std::nullopt, 200, {255, 255, 255}},
        {"weight 0: the snapshot exactly", {200, 100, 50}, std::nullopt, 0, {200, 100, 50}},
    };
    ExpectColourCases(13, cases);
}

// The mirror of Hue Up-Down with one more input: where no image is given, the corner colour is the
// brush. The black and grey rows near the end of the table pin that difference between the two
// modes.
TEST_F(GroupThreeKernels, HueDownTurnsTheHueBackByThePaintColourWithoutAnImage)
{
    // Hue 255 is red just as hue 0 is, yet the wrap is at 256, so a turn back past 0 lands one
    // unit off the exact mirror. Red less 85 is 171, one past pure blue at 170, which leaves the 6
    // in red. Red less 42 is 214, which is 41 short of 255, hence 245 where the forward step of 42
    // gives 251. At weight 128 red goes from 255 toward 6 by trunc(249 x 128 / 255) = 124, to 131.
    const ColourCase cases[] = {
        {"white, red to blue", {255, 0, 0}, std::nullopt, 255, {6, 0, 254}},
        {"white, green to red", {0, 255, 0}, std::nullopt, 255, {254, 0, 0}},
        {"white, blue to green", {0, 0, 255}, std::nullopt, 255, {0, 254, 0}},
        {"the hue wraps: 14 - 85 gives 185", {200, 100, 50}, std::nullopt, 255, {103, 50, 200}},
        {"212 - 85 gives 127", {255, 0, 255}, std::nullopt, 255, {0, 254, 251}},
        {"weight 128, red", {255, 0, 0}, std::nullopt, 128, {131, 0, 127}},
        {"weight 128, green", {0, 255, 0}, std::nullopt, 128, {127, 127, 0}},
        {"opacity 128: step 42", {255, 0, 0}, std::nullopt, 255, {254, 0, 245}, 0.502f},
        {"image (90, 90, 90): step 30", {255, 0, 0}, RGBA{90, 90, 90, 0}, 255, {254, 0, 173}},
        {"image (30, 30, 30): step 10", {255, 0, 0}, RGBA{30, 30, 30, 255}, 255, {254, 0, 54}},
        // Without an image the paint colour sets the step: black turns nothing.
        {"black paint colour: step 0", {200, 100, 50}, std::nullopt, 255, {200, 99, 50}, 1.0f, 1.0f, Black},
        {"grey paint colour (0.5): step 42",
         {255, 0, 0},
         std::nullopt,
         255,
         {254, 0, 245},
         1.0f,
         1.0f,
         {0.5f, 0.5f, 0.5f}},
        {"strength 0", {255, 0, 0}, std::nullopt, 255, {254, 0, 0}, 0.0f},
        {"image (9, 0, 0): step 1 gives hue 255, red still", {255, 0, 0}, RGBA{9, 0, 0, 255}, 255, {254, 0, 0}},
        {"factor 0: a black brush", {255, 0, 0}, RGBA{255, 255, 255, 255}, 255, {254, 0, 0}, 1.0f, 0.0f},
        {"grey keeps", {77, 77, 77}, std::nullopt, 255, {77, 77, 77}},
        {"weight 0: the snapshot exactly", {255, 0, 0}, std::nullopt, 0, {255, 0, 0}},
    };
    ExpectColourCases(19, cases);
}

// ==== Hue To Target ====

TEST_F(GroupThreeKernels, HueToTargetGivesTheBrushHueAtTheTexelsOwnLightnessAndSaturation)
{
    // Corner colour for the row without an image. It must give the same result as the blue image
    // in the first row, which shows that the paint colour stands in for the image's hue.
    const std::array<float, 3> blue = {0.0f, 0.0f, 1.0f};
    // Swapping the hue keeps the largest and smallest channel, give or take the rounding: (200,
    // 100, 50) has 200 and 50, and so has (50, 50, 200). The stroke alpha blends the RGB results
    // and not the hues. Red to blue at weight 128 therefore gives (127, 0, 127), while a hue
    // halfway from 0 to 170 would be 85, a green.
    const ColourCase cases[] = {
        {"(200, 100, 100) to blue", {200, 100, 100}, RGBA{0, 0, 255, 255}, 255, {100, 100, 200}},
        {"the same at weight 128", {200, 100, 100}, RGBA{0, 0, 255, 255}, 128, {150, 100, 150}},
        {"no image: the paint colour's hue", {200, 100, 100}, std::nullopt, 255, {100, 100, 200}, 1.0f, 1.0f, blue},
        {"orange to blue", {200, 100, 50}, RGBA{0, 0, 255, 255}, 255, {50, 50, 200}},
        {"orange to green", {200, 100, 50}, RGBA{0, 255, 0, 255}, 255, {50, 200, 50}},
        {"red to blue", {255, 0, 0}, RGBA{0, 0, 255, 255}, 255, {0, 0, 254}},
        {"red to blue at weight 128: through purple", {255, 0, 0}, RGBA{0, 0, 255, 255}, 128, {127, 0, 127}},
        {"(100, 150, 200) to orange", {100, 150, 200}, RGBA{255, 128, 0, 255}, 255, {200, 149, 100}},
        {"its own hue: the round trip's loss", {255, 0, 0}, RGBA{255, 0, 0, 255}, 255, {254, 0, 0}},
        {"its own hue, orange", {200, 100, 50}, RGBA{200, 100, 50, 255}, 255, {200, 99, 50}},
        {"its own hue, dark blue", {0, 0, 25}, RGBA{0, 0, 255, 255}, 255, {0, 0, 24}},
        {"only the hue counts: (0, 0, 128)", {200, 100, 100}, RGBA{0, 0, 128, 255}, 255, {100, 100, 200}},
        {"a grey brush has hue 0: black", {60, 120, 200}, RGBA{0, 0, 0, 255}, 255, {200, 60, 60}},
        {"a grey brush has hue 0: white", {60, 120, 200}, RGBA{255, 255, 255, 255}, 255, {200, 60, 60}},
        {"a tie of red and blue: blue's rule, 212", {200, 100, 100}, RGBA{255, 0, 255, 255}, 255, {199, 100, 200}},
        {"a transparent image pixel sets the hue", {200, 100, 100}, RGBA{0, 0, 255, 0}, 255, {100, 100, 200}},
        {"factor 128 keeps the hue", {200, 100, 100}, RGBA{0, 0, 255, 255}, 255, {100, 100, 200}, 1.0f, 0.503f},
        {"factor 0: a black brush", {60, 120, 200}, RGBA{0, 0, 255, 255}, 255, {200, 60, 60}, 1.0f, 0.0f},
        {"grey keeps", {90, 90, 90}, RGBA{0, 0, 255, 255}, 255, {90, 90, 90}},
        {"white keeps", {255, 255, 255}, RGBA{0, 0, 255, 255}, 255, {255, 255, 255}},
        {"weight 0: the snapshot exactly", {200, 100, 100}, RGBA{0, 0, 255, 255}, 0, {200, 100, 100}},
    };
    ExpectColourCases(15, cases);
    // Lock Alpha Mask and the alpha plane make no difference to the colour.
    for (const bool plane : {false, true})
        for (const bool locked : {false, true}) {
            // The lock is tried with and without the alpha plane, since a kernel that changes
            // colour alone must give the same bytes in all four combinations.
            Tools().LockAlphaMask = locked ? 1 : 0;
            // A mask of 40, neither transparent nor opaque, so that writing either extreme into
            // the alpha plane would show in the comparison at the end of the loop.
            FillSnapshot({200, 100, 100}, 40);
            UseSource(RGBA{0, 0, 255, 255});
            UseTip(255);
            KVX_RasterSetup s = ExactRecord(0.5f, 0.5f, 1.0f, 1.0f, 1.0f, plane);
            EXPECT_TRUE(Paint(15, s));
            EXPECT_EQ(DestAt(3, 3), (RGB{100, 100, 200}));
            EXPECT_EQ(Alpha, SnapshotAlpha);
        }
}

// ==== Highlight-Shade ====

TEST_F(GroupThreeKernels, HighlightShadeSteepensTheLightnessWhereItDoesNotFall)
{
    // The brush brightness b picks the row as 127 + b / 2, truncated: 255 gives 254, 128 gives
    // 191, 64 gives 159 and 0 gives 127. The gate lets an equal lightness through, which is why
    // (200, 100, 50) becomes (200, 99, 50) at row 127 but stays exact at row 254. Keeping the
    // saturation can narrow the spread of the channels: (150, 130, 110) goes from lightness 130 to
    // 203, where there is less room below white, so its spread of 40 shrinks to 16.
    const ColourCase cases[] = {
        // White brush at full strength: row 254, lightness 128..131 to 142, 172, 203, 233.
        {"grey 128", {128, 128, 128}, std::nullopt, 255, {142, 142, 142}},
        {"grey 129", {129, 129, 129}, std::nullopt, 255, {172, 172, 172}},
        {"grey 130", {130, 130, 130}, std::nullopt, 255, {203, 203, 203}},
        {"grey 131", {131, 131, 131}, std::nullopt, 255, {233, 233, 233}},
        {"lightness 132 and above: white", {200, 150, 100}, std::nullopt, 255, {255, 255, 255}},
        {"a colour keeps hue and saturation", {150, 130, 110}, std::nullopt, 255, {211, 203, 195}},
        {"the same at weight 128", {150, 130, 110}, std::nullopt, 128, {180, 166, 152}},
        // The gate: a row that lowers the lightness leaves the texel as it was.
        {"lightness 125: kept", {200, 100, 50}, std::nullopt, 255, {200, 100, 50}},
        {"lightness 40: kept", {60, 40, 20}, std::nullopt, 255, {60, 40, 20}},
        {"pure red, lightness 127: kept", {255, 0, 0}, std::nullopt, 255, {255, 0, 0}},
        {"the paint colour plays no part", {128, 128, 128}, std::nullopt, 255, {142, 142, 142}, 1.0f, 1.0f, Black},
        // Opacity 128: row 191.
        {"opacity 128: grey 140", {140, 140, 140}, std::nullopt, 255, {157, 157, 157}, 0.502f},
        {"factor 128: row 191 too", {140, 140, 140}, std::nullopt, 255, {157, 157, 157}, 1.0f, 0.503f},
        // Opacity 0: row 127, which keeps 64..255 and lowers 1..63 (gate closed).
        {"opacity 0: lightness 40 kept", {60, 40, 20}, std::nullopt, 255, {60, 40, 20}, 0.0f},
        {"opacity 0: lightness 125 through HSL and back", {200, 100, 50}, std::nullopt, 255, {200, 99, 50}, 0.0f},
        {"opacity 0: pure red through HSL and back", {255, 0, 0}, std::nullopt, 255, {254, 0, 0}, 0.0f},
        {"a black image: row 127", {200, 100, 50}, RGBA{0, 0, 0, 255}, 255, {200, 99, 50}},
        // Image (64, 64, 64): row 159.
        {"image 64: grey 160", {160, 160, 160}, RGBA{64, 64, 64, 255}, 255, {167, 167, 167}},
        {"image 64: grey 192", {192, 192, 192}, RGBA{64, 64, 64, 0}, 255, {207, 207, 207}},
        {"white keeps", {255, 255, 255}, std::nullopt, 255, {255, 255, 255}},
        {"black keeps", {0, 0, 0}, std::nullopt, 255, {0, 0, 0}},
        {"weight 0: the snapshot exactly", {150, 130, 110}, std::nullopt, 0, {150, 130, 110}},
    };
    ExpectColourCases(27, cases);
}

// ==== Paint Eraser ====

struct EraseCase {
    // Printed by SCOPED_TRACE when a row fails.
    const char* Name;
    uint8_t Mask;               // the pre-stroke mask byte
    std::optional<RGBA> Source; // none: no brush image
    int Tip;                    // -1: no tip mask
    // Written to the A of all the record's corners. With no tip mask it sets the weight by itself:
    // 0.5 gives 127.
    float CornerAlpha;
    uint8_t Result;
    // What Paint must return. It reports texels reached with a weight, not bytes changed, so a
    // mask already at 0 still counts as painted.
    bool Painted;
};

TEST_F(GroupThreeKernels, TheEraserLowersTheAlphaMaskByTheBrushWeightAndNeverTheColour)
{
    // The new byte is mask x (255 - weight) / 255 rounded up. 200 at weight 128 is 99.6 and gives
    // 100; 1 at weight 128 is 0.498 and gives 1, so a faint mask reaches 0 only under a stronger
    // weight. An image alpha of 128 under tip 200 makes the weight trunc(128 x 200 / 255) = 100,
    // which leaves 155 of 255.
    const EraseCase cases[] = {
        {"weight 255: transparent", 200, std::nullopt, 255, 1.0f, 0, true},
        {"weight 255 from opaque", 255, std::nullopt, 255, 1.0f, 0, true},
        {"corner alpha 0.5, no tip: weight 127", 255, std::nullopt, -1, 0.5f, 128, true},
        {"255 at weight 1", 255, std::nullopt, 1, 1.0f, 254, true},
        {"200 at weight 128", 200, std::nullopt, 128, 1.0f, 100, true},
        {"1 at weight 128: the ceiling keeps 1", 1, std::nullopt, 128, 1.0f, 1, true},
        {"0 stays 0, still touched", 0, std::nullopt, 255, 1.0f, 0, true},
        {"the image's alpha scales the weight: 128 x 200", 255, RGBA{9, 9, 9, 128}, 200, 1.0f, 155, true},
        {"the image's colour plays no part", 255, RGBA{255, 0, 0, 128}, 200, 1.0f, 155, true},
    };
    for (const EraseCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FillSnapshot({30, 60, 90}, c.Mask);
        UseSource(c.Source);
        UseTip(c.Tip);
        KVX_RasterSetup s = ExactRecord();
        // Equal alphas at the corners keep the interpolated weight constant, so the texel that is
        // checked gets exactly the weight of the row.
        for (KVX_RasterColor& k : s.CornerColors) k.A = c.CornerAlpha;
        EXPECT_EQ(Paint(43, s), c.Painted);
        EXPECT_EQ(Alpha[Index(3, 3)], c.Result);
        EXPECT_EQ(Dest, Snapshot) << "a map with a mask keeps its colour";
    }
}

TEST_F(GroupThreeKernels, TheEraserLeavesTheMaskAloneAtWeightZeroAndUnderTheLock)
{
    // Weight 0 (tip 0, or an image alpha of 0) writes nothing: an earlier triangle's
    // byte stays.
    for (const bool transparentImage : {false, true}) {
        SCOPED_TRACE(transparentImage ? "image alpha 0" : "tip 0");
        FillSnapshot({30, 60, 90}, 200);
        // 17 differs from the snapshot's 200, so a kernel that wrote the pre-stroke byte back at
        // weight 0 would fail here.
        std::fill(Alpha.begin(), Alpha.end(), uint8_t(17));
        UseSource(transparentImage ? std::optional<RGBA>(RGBA{255, 255, 255, 0}) : std::nullopt);
        UseTip(transparentImage ? 255 : 0);
        KVX_RasterSetup s = ExactRecord();
        // At weight 0 the call reports nothing touched. The locked case below leaves the same
        // planes unchanged yet returns true, so the two must not be folded into one early exit.
        EXPECT_FALSE(Paint(43, s));
        EXPECT_EQ(Alpha, std::vector<uint8_t>(TexelCount, 17));
        EXPECT_EQ(Dest, Snapshot);
    }
    // Locked: nothing changes, and the call still reports its texels.
    Tools().LockAlphaMask = 1;
    FillSnapshot({30, 60, 90}, 200);
    NoImage();
    UseTip(255);
    KVX_RasterSetup s = ExactRecord();
    EXPECT_TRUE(Paint(43, s));
    EXPECT_EQ(Alpha, SnapshotAlpha);
    EXPECT_EQ(Dest, Snapshot);
    // A record that asks for the colour alone has nothing to erase.
    Tools().LockAlphaMask = 0;
    s = ExactRecord();
    // The record still carries a mask, so the eraser must not fall back to painting the brush
    // colour either: both planes are compared. They need no refill, as the locked call just before
    // was checked to leave them equal to their snapshots.
    s.PreserveAlpha = true;
    EXPECT_TRUE(Paint(43, s));
    EXPECT_EQ(Alpha, SnapshotAlpha);
    EXPECT_EQ(Dest, Snapshot);
}

struct EraserPaintCase {
    const char* Name;
    RGB Snapshot;
    // Used where the row has no image. An image replaces it instead of being multiplied by it:
    // black corners under a white image still paint toward white.
    std::array<float, 3> Colour; // the corners' (the secondary colour)
    std::optional<RGBA> Source;
    int Tip;
    float CornerAlpha;
    RGB Result;
    bool Painted;
};

TEST_F(GroupThreeKernels, WithoutAMaskTheEraserPaintsTheBrushColourAsReplaceDoes)
{
    const std::array<float, 3> white = {1, 1, 1}, black = {0, 0, 0}, toward = {0, 0, 1};
    // Each channel moves by (colour - snapshot) x weight / 255, truncated toward zero. 128 toward
    // 255 at weight 128 moves by trunc(63.7) = 63, to 191. At weight 1 a distance of 255 moves one
    // level, while 200 or 254 moves none.
    const EraserPaintCase cases[] = {
        {"weight 255: the colour exactly", {10, 200, 90}, white, std::nullopt, 255, 1.0f, {255, 255, 255}, true},
        {"weight 128 toward white", {0, 128, 255}, white, std::nullopt, 128, 1.0f, {128, 191, 255}, true},
        {"weight 1: truncated toward the snapshot", {255, 200, 0}, toward, std::nullopt, 1, 1.0f, {254, 200, 1}, true},
        {"weight 1: 0 toward 254 stays", {0, 0, 0}, white, RGBA{0, 0, 254, 255}, 1, 1.0f, {0, 0, 0}, true},
        {"corner alpha 0.5: weight 127, toward white", {0, 0, 0}, white, std::nullopt, -1, 0.5f, {127, 127, 127}, true},
        {"corner alpha 0.5: weight 127, toward black",
         {255, 255, 255},
         black,
         std::nullopt,
         -1,
         0.5f,
         {128, 128, 128},
         true},
        {"image alpha 128 at tip 200: weight 100",
         {0, 0, 0},
         black,
         RGBA{255, 255, 255, 128},
         200,
         1.0f,
         {100, 100, 100},
         true},
    };
    for (const EraserPaintCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The lock guards the alpha mask. This record has none, so both passes must give the same
        // colour.
        for (const bool locked : {false, true}) {
            Tools().LockAlphaMask = locked ? 1 : 0;
            FillSnapshot(c.Snapshot);
            UseSource(c.Source);
            UseTip(c.Tip);
            // The last argument leaves the alpha plane out of the record, which switches mode 43
            // from lowering the mask to painting colour.
            KVX_RasterSetup s = ExactRecord(0.5f, 0.5f, c.Colour[0], c.Colour[1], c.Colour[2], false);
            for (KVX_RasterColor& k : s.CornerColors) k.A = c.CornerAlpha;
            EXPECT_EQ(Paint(43, s), c.Painted);
            EXPECT_EQ(DestAt(3, 3), c.Result) << (locked ? "locked: painted all the same" : "");
        }
    }
    // Weight 0 writes nothing and touches nothing: what an earlier triangle painted stays.
    Tools().LockAlphaMask = 0;
    // Two ways to reach weight 0: a tip of 0, or a full tip times an image alpha of 0. The 222 put
    // into Dest matches neither the snapshot nor the black brush, so a write of either would show.
    // Despeckle differs here, as it writes the snapshot back at stroke alpha 0.
    for (const bool transparentImage : {false, true}) {
        FillSnapshot({10, 20, 30});
        std::fill(Dest.begin(), Dest.end(), uint8_t(222));
        UseSource(transparentImage ? std::optional<RGBA>(RGBA{0, 0, 0, 0}) : std::nullopt);
        UseTip(transparentImage ? 255 : 0);
        KVX_RasterSetup s = ExactRecord(0.5f, 0.5f, 0, 0, 0, false);
        EXPECT_FALSE(Paint(43, s));
        EXPECT_EQ(Dest, std::vector<uint8_t>(TexelCount * 3, 222));
    }
    // Reached again with a weight, the texel blends from its snapshot, not its last result.
    FillSnapshot({0, 0, 0});
    // Tells the two possible starting points apart: white at weight 128 gives 128 from the
    // snapshot's 0, but would give 222 + 16 = 238 from the byte left in Dest. Blending from the
    // snapshot keeps overlapping triangles of one stroke from adding up.
    std::fill(Dest.begin(), Dest.end(), uint8_t(222));
    NoImage();
    UseTip(128);
    KVX_RasterSetup s = ExactRecord(0.5f, 0.5f, 1, 1, 1, false);
    EXPECT_TRUE(Paint(43, s));
    EXPECT_EQ(DestAt(3, 3), (RGB{128, 128, 128}));
}

} // namespace touchup_group3_kernels
