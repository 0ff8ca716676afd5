// The worked values of the RGB Up-Down, Screen, the three saturation, the Shade and the
// Smudge kernels (modes 11, 10, 18, 14, 12, 35, 3), each table through the real kernel on a
// small map whose every texel has the given pre-stroke colour, source colour and tip.
//
// Map of this file:
//   RGB Up-Down and Screen
//   the saturation kernels   Saturation Down, Saturation To Target, Saturation Up-Down
//   Shade
//   Smudge
#include "foundation/BlendTables.h"
#include "materials/LayerBlendModes.h"
#include "tests/brushes/KernelReference.h"
#include "tests/brushes/TouchupKernelHarness.h"

#include <optional>

namespace touchup_group6_kernels {

using namespace touchup_kernel_test;

// Fixture for the modes that read a saturation ramp and for those that don't. GoogleTest builds a
// new fixture object for each test, so a test may prepare another cutoff without the next one
// inheriting it.
class GroupSixKernels : public KernelMap {
protected:
    // At cutoff 0.1 a grey gets ramp weight 0 and saturation 20 gets 193 of 255. The expected
    // bytes of modes 14 and 12 hold only for this ramp unless a test prepares another.
    GroupSixKernels() { Brush.PrepareSaturationRamp(0.1f); }
};

// The colour kernels' rows (the harness's ColourCase): every texel's pre-stroke colour, the
// one-pixel brush image (none: the white corner colour), the tip, and texel (3, 3) after it.
class ColourKernels : public GroupSixKernels {
protected:
    void Expect(int32_t mode, const std::vector<ColourCase>& cases) { ExpectColourCases(mode, cases); }
    // Takes one braced row without a vector round it. The span covers a single object; a temporary
    // row lives until the end of the calling statement, which covers the whole check.
    void Expect(int32_t mode, const ColourCase& c) { ExpectColourCases(mode, std::span(&c, 1)); }
};

// ==== RGB Up-Down and Screen ====

TEST_F(ColourKernels, RGBUpDownRaisesEachChannelByTheBrushSaturatingAt255)
{
    // The brush is capped by the room left under 255 before the tip scales it, and the product is
    // truncated. For 200 under 100 at tip 128 the cap gives 55, then 55 x 128 / 255 = 27.6, so
    // 227; scaling first would give 250. Brush 1 needs the full tip: at 254 it comes to 0.996 and
    // is dropped.
    Expect(11, {
                   {"tip 0: the snapshot", {10, 128, 254}, RGBA{255, 255, 255, 255}, 0, {10, 128, 254}},
                   {"a black brush changes nothing", {10, 128, 254}, RGBA{0, 0, 0, 255}, 255, {10, 128, 254}},
                   {"255 stays, 200 + 100 saturates", {255, 200, 0}, RGBA{9, 100, 0, 255}, 255, {255, 255, 0}},
                   {"tip 128: 150 and 227", {100, 200, 0}, RGBA{100, 100, 1, 255}, 128, {150, 227, 0}},
                   {"brush 1 at tip 254: dropped", {0, 0, 0}, RGBA{1, 1, 1, 255}, 254, {0, 0, 0}},
                   {"tip 1 of 255", {0, 0, 0}, RGBA{255, 255, 255, 255}, 1, {1, 1, 1}},
                   {"channels apart", {250, 10, 128}, RGBA{10, 10, 10, 255}, 255, {255, 20, 138}},
                   {"a transparent image raises alike", {250, 10, 128}, RGBA{10, 10, 10, 0}, 255, {255, 20, 138}},
                   {"no image: the white corner colour", {3, 100, 250}, std::nullopt, 255, {255, 255, 255}},
               });
}

// The full-tip result is 255 less the product of the two complements over 255, that quotient
// truncated: 100 under 100 gives 155 x 155 / 255 = 94.2, so 255 - 94 = 161.
TEST_F(ColourKernels, ScreenMovesTowardTheScreenOfBrushAndTexel)
{
    // The tip scales the distance to the screened value, and that step is truncated as well: at
    // tip 128, 61 x 128 / 255 = 30.6, so 100 becomes 130. Where brush or room is 0 the distance is
    // 0 and the byte stays at any tip.
    Expect(10, {
                   {"tip 0: the snapshot", {100, 0, 255}, RGBA{255, 255, 255, 255}, 0, {100, 0, 255}},
                   {"brush 0 keeps the channel", {100, 0, 255}, RGBA{0, 0, 0, 255}, 200, {100, 0, 255}},
                   {"brush 255: s + (255 - s) x a / 255", {100, 0, 30}, RGBA{255, 255, 255, 255}, 128, {177, 128, 142}},
                   {"brush 255 at full tip: white", {100, 0, 30}, RGBA{255, 255, 255, 255}, 255, {255, 255, 255}},
                   {"255 stays; from 0: b x a / 255", {255, 0, 0}, RGBA{37, 200, 255, 255}, 128, {255, 100, 128}},
                   {"100 under 100: 161 at 255", {100, 128, 100}, RGBA{100, 128, 100, 255}, 255, {161, 192, 161}},
                   {"100 under 100: 130 at 128", {100, 100, 100}, RGBA{100, 100, 100, 255}, 128, {130, 130, 130}},
               });
}

// ==== the saturation kernels ====

using kernel_reference::WithSaturation;

TEST_F(ColourKernels, SaturationDownLowersTheSaturationByTheBrushBrightness)
{
    // White subtracts 255 from a saturation on a 0..255 scale, so it reaches 0 from any colour;
    // black subtracts nothing and leaves just the rounding of the conversion to hue, saturation
    // and lightness and back.
    const RGBA white{255, 255, 255, 255}, black{0, 0, 0, 255};
    // (200, 50, 50) has lightness (200 + 50) / 2 = 125 and saturation 150 / 250 x 255 = 153. White
    // takes the saturation to 0, so each channel becomes 125. At tip 128 the red moves by -75 x
    // 128 / 255 = -37.6, truncated toward zero to -37, giving 163. The brush counts by its
    // truncated channel mean, so (1, 1, 0) acts as black while (2, 1, 0) lowers the saturation by
    // 1.
    const std::vector<ColourCase> cases = {
        {"white at full tip: grey at lightness 125", {200, 50, 50}, white, 255, {125, 125, 125}},
        {"white at 128", {200, 50, 50}, white, 128, {163, 87, 87}},
        {"grey 128: saturation 153 to 25", {200, 50, 50}, RGBA{128, 128, 128, 255}, 255, {137, 113, 113}},
        {"nearly grey: every channel its lightness", {130, 128, 128}, white, 255, {129, 129, 129}},
        {"black: the round trip alone", {200, 50, 50}, black, 255, {200, 50, 50}},
        {"black: (200, 100, 50) comes back (200, 99, 50)", {200, 100, 50}, black, 255, {200, 99, 50}},
        {"black: pure red comes back 254", {255, 0, 0}, black, 255, {254, 0, 0}},
        {"mean of (1, 1, 0) is 0", {200, 100, 50}, RGBA{1, 1, 0, 255}, 255, {200, 99, 50}},
        {"mean of (2, 1, 0) is 1", {200, 100, 50}, RGBA{2, 1, 0, 255}, 255, WithSaturation({200, 100, 50}, -1)},
        {"an image's alpha plays no part", {200, 50, 50}, RGBA{255, 255, 255, 0}, 255, {125, 125, 125}},
        {"tip 0: the snapshot", {200, 50, 50}, white, 0, {200, 50, 50}},
    };
    // The Low Saturation Cutoff plays no part.
    for (const float cutoff : {0.0f, 0.1f, 1.0f}) {
        // The same rows must hold at each cutoff: a kernel that weighted its step by the ramp
        // would give different bytes for the cutoffs.
        Brush.PrepareSaturationRamp(cutoff);
        Expect(18, cases);
    }
    // A grey already has saturation 0, which cannot go lower, and its lightness equals its
    // channels: 77 gives (77 + 77) / 2 = 77. Unlike saturated colours it therefore loses nothing
    // in the round trip, whatever the brush or tip.
    for (const RGB& grey : {RGB{0, 0, 0}, RGB{77, 77, 77}, RGB{255, 255, 255}})
        for (const RGBA& brush : {white, black, RGBA{10, 200, 30, 255}})
            for (const int tip : {128, 255}) Expect(18, {"greys come back exactly", grey, brush, tip, grey});
}

// The reference the end-to-end strokes are read back against, over a grid of colours,
// brush brightnesses and stroke alphas.
TEST_F(GroupSixKernels, SaturationDownIsItsReferenceOverAGridOfColours)
{
    // Steps of 51 give six levels a channel, both ends included, so the 216 colours cover black,
    // white, greys and fully saturated hues. With five brushes and three tips that makes 3240
    // paints.
    for (int r = 0; r <= 255; r += 51)
        for (int g = 0; g <= 255; g += 51)
            for (int b = 0; b <= 255; b += 51)
                for (const uint8_t brush : {0, 1, 85, 128, 255})
                    for (const int tip : {1, 100, 255}) {
                        const RGB p{uint8_t(r), uint8_t(g), uint8_t(b)};
                        // With three equal channels the brush's mean is the byte itself, which is
                        // what the reference takes as its brightness.
                        const RGBA source{brush, brush, brush, 255};
                        EXPECT_EQ(PaintUniform(18, p, &source, tip).Colour,
                                  kernel_reference::SaturationDown(p, brush, tip))
                            << r << " " << g << " " << b << " under " << int(brush) << " at " << tip;
                    }
}

// The saturation moves toward the brush's by the ramp weight of the texel's own saturation, and
// only then does the tip blend the resulting colour in. Hue and lightness stay the texel's, so
// blue and red brushes, both at saturation 255, give the same bytes.
TEST_F(ColourKernels, SaturationToTargetMovesTowardTheBrushSaturationByTheRampWeight)
{
    const RGBA blue{0, 0, 255, 255}, red{255, 0, 0, 255}, grey{128, 128, 128, 255};
    // (140, 120, 120) has saturation 20 and weight 193: 20 + 235 x 193 / 255 gives 197, which at
    // lightness 130 is (227, 33, 33). The brush (100, 50, 25) has saturation 75 / 125 x 255 = 153,
    // the texel's own, so that row shows the conversion's rounding alone.
    Expect(14, {
                   {"saturation 153 to blue's 255", {200, 100, 50}, blue, 255, {250, 82, 0}},
                   {"at tip 128", {200, 100, 50}, blue, 128, {225, 91, 25}},
                   {"only the brush's saturation counts", {200, 100, 50}, red, 255, {250, 82, 0}},
                   {"to a grey brush's 0", {200, 100, 50}, grey, 255, {125, 125, 125}},
                   {"saturation 20 has weight 193: to 197", {140, 120, 120}, blue, 255, {227, 33, 33}},
                   {"full saturation takes the target outright", {255, 0, 0}, grey, 255, {127, 127, 127}},
                   {"full saturation at 128", {255, 0, 0}, grey, 128, {191, 63, 63}},
                   {"the same saturation: the round trip", {200, 100, 50}, RGBA{100, 50, 25, 255}, 255, {200, 99, 50}},
                   {"a grey has weight 0 at cutoff 0.1", {128, 128, 128}, red, 255, {128, 128, 128}},
                   {"black stays", {0, 0, 0}, red, 255, {0, 0, 0}},
                   {"white stays", {255, 255, 255}, red, 255, {255, 255, 255}},
                   {"tip 0: the snapshot", {200, 100, 50}, blue, 0, {200, 100, 50}},
               });
    // With cutoff 0 a grey gets full weight. It has no hue of its own and comes out red: lightness
    // 128 at saturation 255 spans 128 +- 127, hence (255, 1, 1). Black and white stay because
    // those lightnesses leave no room for colour at any saturation.
    Brush.PrepareSaturationRamp(0.0f);
    Expect(14, {
                   {"cutoff 0: a grey turns red", {128, 128, 128}, red, 255, {255, 1, 1}},
                   {"cutoff 0: black stays", {0, 0, 0}, red, 255, {0, 0, 0}},
                   {"cutoff 0: white stays", {255, 255, 255}, red, 255, {255, 255, 255}},
               });
}

// Here the brush gives an amount to add, not a target: its channel mean, scaled by the ramp weight
// of the texel's saturation, with the sum held at 255.
TEST_F(ColourKernels, SaturationUpDownRaisesTheSaturationByTheBrushBrightnessTimesTheRamp)
{
    const RGBA white{255, 255, 255, 255}, black{0, 0, 0, 255};
    // (150, 100, 100) has saturation 51 and full weight, so grey 90 takes it to 141. At saturation
    // 2 the weight is 10, so white adds 10 instead of 255 and the result is 12. (1, 0, 0) has
    // lightness (1 + 0) / 2, truncated to 0, and so comes back black.
    Expect(12, {
                   {"tip 0: the snapshot", {200, 100, 50}, white, 0, {200, 100, 50}},
                   {"black: the round trip alone", {200, 100, 50}, black, 255, {200, 99, 50}},
                   {"mean of (1, 1, 0) is 0", {200, 100, 50}, RGBA{1, 1, 0, 255}, 255, {200, 99, 50}},
                   {"pure red comes back 254", {255, 0, 0}, white, 255, {254, 0, 0}},
                   {"pure green", {0, 255, 0}, RGBA{90, 9, 200, 255}, 255, {0, 254, 0}},
                   {"pure blue: saturation 255 stays", {0, 0, 255}, black, 255, {0, 0, 254}},
                   {"white stays", {255, 255, 255}, white, 255, {255, 255, 255}},
                   {"black stays", {0, 0, 0}, white, 255, {0, 0, 0}},
                   {"lightness 0 comes back black", {1, 0, 0}, white, 255, {0, 0, 0}},
                   {"a grey has weight 0", {128, 128, 128}, white, 255, {128, 128, 128}},
                   {"saturation 2 has weight 10: to 12", {130, 128, 128}, white, 255, {135, 123, 123}},
                   {"white: to full saturation", {200, 100, 50}, white, 255, {250, 82, 0}},
                   {"white at 128", {200, 100, 50}, white, 128, {225, 91, 25}},
                   {"grey 90: saturation 51 to 141", {150, 100, 100}, RGBA{90, 90, 90, 255}, 255, {194, 56, 56}},
                   {"grey 90 at 200", {150, 100, 100}, RGBA{90, 90, 90, 255}, 200, {184, 66, 66}},
               });
    // White raises the grey's saturation from 0 to 255 once the ramp gives it weight; the hue is
    // again red, not one taken from the brush.
    Brush.PrepareSaturationRamp(0.0f);
    Expect(12, {"cutoff 0: a grey turns red", {128, 128, 128}, white, 255, {255, 1, 1}});
}

TEST_F(ColourKernels, TheSaturationKernelsReadTheStrokesRampNotTheSharedOne)
{
    // The layer compositing rebuilds the shared ramp with cutoff 0 between the press and
    // the release; the stroke's own ramp keeps cutoff 0.1, so greys stay grey.
    Brush.PrepareSaturationRamp(0.1f);
    // A kernel reading this ramp would turn both greys below into (255, 1, 1), as the cutoff 0
    // rows of the two tests above show.
    BuildThresholdRamp(0.0f);
    const RGBA red{255, 0, 0, 255}, white{255, 255, 255, 255};
    Expect(14, {"a grey under red stays grey", {128, 128, 128}, red, 255, {128, 128, 128}});
    Expect(12, {"a grey under white stays grey", {128, 128, 128}, white, 255, {128, 128, 128}});
}

// ==== Shade ====

struct ShadeCase {
    const char* Name;
    // Together with the sample's brightness this picks the row of the contrast curve, so a weaker
    // stroke uses a flatter row and does not just fade the result.
    float Strength;
    RGB Snapshot;
    std::optional<RGBA> Source; // none: white, whatever the corner colour
    int Tip;
    RGB Result;
};

// The curve replaces the texel's lightness and keeps hue and saturation; a texel whose lightness
// would rise is given back its snapshot. The tip then blends toward the result.
TEST_F(GroupSixKernels, ShadeDarkensAlongTheContrastCurveOnlyWhereTheLightnessFalls)
{
    const RGBA grey{128, 128, 128, 255}, black{0, 0, 0, 255};
    // The rows named here fit 127 plus half the sample's mean after strength, both truncated:
    // white at strength 0.25 gives 63, half of it 31, so row 158. There lightness 70 becomes 57,
    // and (81, 49, 33) has that lightness: (81 + 33) / 2. Sample (2, 2, 1) has mean 1, whose half
    // is 0, so it lands on row 127 like black. Even where the lightness stays put the conversion
    // can cost a byte: pure red comes back 254.
    const ShadeCase cases[] = {
        {"row 254: lightness 70 to 0", 1.0f, {100, 60, 40}, std::nullopt, 255, {0, 0, 0}},
        {"row 254 at tip 128", 1.0f, {100, 60, 40}, std::nullopt, 128, {50, 30, 20}},
        {"strength 0.25, row 158: lightness 57", 0.25f, {100, 60, 40}, std::nullopt, 255, {81, 49, 33}},
        {"strength 0.5, row 190", 0.5f, {100, 60, 40}, std::nullopt, 255, {0, 0, 0}},
        {"strength 0.5: grey 120", 0.5f, {120, 120, 120}, std::nullopt, 255, {110, 110, 110}},
        {"a grey sample, row 191: grey 90", 1.0f, {90, 90, 90}, grey, 255, {38, 38, 38}},
        {"the image's alpha plays no part", 1.0f, {90, 90, 90}, RGBA{128, 128, 128, 0}, 255, {38, 38, 38}},
        {"row 254: grey 127", 1.0f, {127, 127, 127}, std::nullopt, 255, {112, 112, 112}},
        {"row 254: grey 128 would lighten: kept", 1.0f, {128, 128, 128}, std::nullopt, 255, {128, 128, 128}},
        {"row 254: pure red", 1.0f, {255, 0, 0}, std::nullopt, 255, {224, 0, 0}},
        {"strength 0, row 127: grey 40 to 39", 0.0f, {40, 40, 40}, std::nullopt, 255, {39, 39, 39}},
        {"row 127: grey 100 stays", 0.0f, {100, 100, 100}, std::nullopt, 255, {100, 100, 100}},
        {"row 127: (100, 60, 40) stays", 0.0f, {100, 60, 40}, std::nullopt, 255, {100, 60, 40}},
        {"row 127: pure red through the round trip", 0.0f, {255, 0, 0}, std::nullopt, 255, {254, 0, 0}},
        {"a black sample: row 127", 1.0f, {40, 40, 40}, black, 255, {39, 39, 39}},
        {"a (2, 2, 1) sample acts like black", 1.0f, {40, 40, 40}, RGBA{2, 2, 1, 255}, 255, {39, 39, 39}},
        {"strength 0.02, row 129: grey 150 stays", 0.02f, {150, 150, 150}, std::nullopt, 255, {150, 150, 150}},
        {"black stays", 1.0f, {0, 0, 0}, std::nullopt, 255, {0, 0, 0}},
        {"white stays", 1.0f, {255, 255, 255}, std::nullopt, 255, {255, 255, 255}},
        {"tip 0: the snapshot", 1.0f, {100, 60, 40}, std::nullopt, 0, {100, 60, 40}},
    };
    for (const ShadeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Brush.SetStrength(c.Strength);
        // A null source stands for no brush image. The old alpha of 70 is neither 0 nor 255, so a
        // write that clears or fills the alpha would show below.
        const Texel t = PaintUniform(35, c.Snapshot, c.Source ? &*c.Source : nullptr, c.Tip, 70);
        EXPECT_EQ(t.Colour, c.Result);
        EXPECT_EQ(t.Alpha, 70);
        // At tip 0 the colour still equals the snapshot, but the call must report that nothing was
        // painted.
        EXPECT_EQ(t.Painted, c.Tip != 0);
    }
}

TEST_F(GroupSixKernels, ShadeKeepsLightTexelsWritingTheirSnapshotAndIgnoresThePaintColour)
{
    // Light texels keep their bytes at every strength from 0.25 and any tip, written over
    // whatever the destination held; the call still counts them.
    for (const float strength : {0.25f, 0.5f, 1.0f})
        for (const RGB& light : {RGB{200, 180, 160}, RGB{180, 120, 90}})
            for (const int tip : {77, 255}) {
                Brush.SetStrength(strength);
                FillSnapshot(light);
                // Filled after the snapshot is set, so the 9s are what the kernel finds. A kernel
                // that skipped light texels instead of writing them back would leave 9s and fail
                // the comparison.
                std::fill(Dest.begin(), Dest.end(), uint8_t(9));
                UseSource(std::nullopt);
                UseTip(tip);
                KVX_RasterSetup s = ExactRecord();
                EXPECT_TRUE(Paint(35, s));
                EXPECT_EQ(Dest, Snapshot) << strength << ", tip " << tip;
            }
    // A red or a blue paint colour, without an image: white all the same.
    Brush.SetStrength(0.25f);
    // Pure blue, then pure red. Either would have a mean of 85 where white has 255 and would pick
    // a lower row; the expected bytes are those of the strength 0.25 row in the table above.
    for (const float red : {0.0f, 1.0f}) {
        FillSnapshot({100, 60, 40});
        UseSource(std::nullopt);
        UseTip(255);
        KVX_RasterSetup s = ExactRecord(0.5f, 0.5f, red, 0.0f, 1.0f - red);
        Paint(35, s);
        EXPECT_EQ(DestAt(3, 3), (RGB{81, 49, 33}));
    }
    // Corner factors of 0.5 scale the white to 127 at strength 1: row 190, as strength 0.5.
    Brush.SetStrength(1.0f);
    // The missing image and the full tip are still those set in the loop above, so this block
    // depends on running after it.
    FillSnapshot({120, 120, 120});
    KVX_RasterSetup s = ExactRecord();
    for (float& f : s.CornerFactors) f = 0.5f;
    Paint(35, s);
    EXPECT_EQ(DestAt(3, 3), (RGB{110, 110, 110}));
}

// ==== Smudge ====

struct SmudgeCase {
    const char* Name;
    RGB Snapshot;
    // The texel's alpha before the stroke; the lower it is, the more strongly the colour fade is
    // boosted.
    uint8_t OldAlpha;
    RGBA Source;
    int Tip;
    bool Lock;
    RGB Colour;
    uint8_t Alpha;
};

// The plain weight w is tip x view alpha / 255. The gamma curve of the old alpha turns w into g,
// and the same curve applied to g gives h, which fades the colour; the alpha moves by w alone.
TEST_F(GroupSixKernels, SmudgeFadesTheViewInByTheGammaWeightTwiceAndMovesTheAlphaTowardTheViews)
{
    // In the first row the red is 40 + 200 x 214 / 255 = 207 and the alpha 64 + 191 x 128 / 255 =
    // 159, both truncated. In the second, w is 100 x 200 / 255 = 78, yet an old alpha of 0 takes
    // the colour outright, while the alpha only reaches 200 x 78 / 255 = 61. In the last, the
    // alpha falls by 100 x 100 / 255 = 39 to 161.
    const SmudgeCase cases[] = {
        {"worked: w 128, g 180, h 214", {40, 200, 0}, 64, {240, 100, 255, 255}, 128, false, {207, 117, 214}, 159},
        {"transparent: the view outright", {40, 200, 0}, 0, {240, 100, 20, 200}, 100, false, {240, 100, 20}, 61},
        {"opaque: a plain fade, truncated", {0, 100, 200}, 255, {255, 0, 100, 255}, 128, false, {128, 50, 150}, 255},
        {"full tip and view alpha: copied", {40, 200, 0}, 64, {240, 100, 20, 255}, 255, false, {240, 100, 20}, 255},
        {"locked: the alpha kept", {40, 200, 0}, 64, {240, 100, 255, 255}, 128, true, {207, 117, 214}, 64},
        {"down to a lower view alpha", {0, 0, 0}, 200, {255, 255, 255, 100}, 255, false, {122, 122, 122}, 161},
    };
    for (const SmudgeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Set on each row, so the locked row does not carry over into the one after it.
        Tools().LockAlphaMask = c.Lock ? 1 : 0;
        const Texel t = PaintUniform(3, c.Snapshot, &c.Source, c.Tip, c.OldAlpha);
        EXPECT_EQ(t.Colour, c.Colour);
        EXPECT_EQ(t.Alpha, c.Alpha);
        EXPECT_TRUE(t.Painted);
    }
}

TEST_F(GroupSixKernels, SmudgeLeavesTexelsOfNoWeightAsTheyAreAndFadesPlainlyWithoutAnAlphaPlane)
{
    // A tip of 0 or a view alpha of 0: neither colour nor alpha is written, nothing counts.
    for (const auto& [tip, source] : {std::pair{0, RGBA{240, 100, 20, 255}}, std::pair{255, RGBA{240, 100, 20, 0}}}) {
        FillSnapshot({40, 200, 0}, 64);
        // The 9s differ from both the snapshot colour and its alpha of 64, so writing the snapshot
        // back would fail here just as a blend would.
        std::fill(Dest.begin(), Dest.end(), uint8_t(9));
        std::fill(Alpha.begin(), Alpha.end(), uint8_t(9));
        UseSource(source);
        UseTip(tip);
        KVX_RasterSetup s = ExactRecord();
        EXPECT_FALSE(Paint(3, s));
        EXPECT_EQ(Dest, std::vector<uint8_t>(Dest.size(), 9));
        EXPECT_EQ(Alpha, std::vector<uint8_t>(Alpha.size(), 9));
    }
    // Without an alpha plane the old alpha reads 255: h = w.
    FillSnapshot({0, 100, 200}, 0);
    // The snapshot alpha is 0 here. If the kernel read it, the view colour (255, 0, 100) would be
    // taken outright; (128, 50, 150) is the result of the opaque row in the table above.
    UseSource(RGBA{255, 0, 100, 255});
    UseTip(128);
    KVX_RasterSetup s = ExactRecord(0.5f, 0.5f, 1.0f, 1.0f, 1.0f, false);
    EXPECT_TRUE(Paint(3, s));
    EXPECT_EQ(DestAt(3, 3), (RGB{128, 50, 150}));
    // With no plane in the record the map's alpha bytes must stay untouched, although the colour
    // is painted.
    EXPECT_EQ(Alpha, SnapshotAlpha);
}

} // namespace touchup_group6_kernels
