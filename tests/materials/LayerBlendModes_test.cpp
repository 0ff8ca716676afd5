// Map of this file:
//   invariants over the mode table
//   colour conversions
//   contrast curves
//   clearing and rounding
#include "materials/LayerBlendModes.h"

#include "foundation/BlendTables.h"
#include "materials/KVX_MapLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using RGB = std::array<uint8_t, 3>;

struct Texel {
    RGB colour;
    uint8_t alpha;
    // Compares colour and alpha together, so a single EXPECT_EQ covers the whole pixel.
    bool operator==(const Texel&) const = default;
};

// GoogleTest uses this to print a pixel when a comparison fails. The casts to int matter because a
// uint8_t would be written as a character.
std::ostream& operator<<(std::ostream& out, const Texel& t)
{
    return out << "(" << int(t.colour[0]) << ", " << int(t.colour[1]) << ", " << int(t.colour[2]) << " | "
               << int(t.alpha) << ")";
}

class LayerBlendTest : public ::testing::Test {
protected:
    // The tables are shared by the whole suite, so they are built once before its first test and
    // not for each one. The tests of conversions, curves and clearing further down use plain TEST
    // and do not get this preparation.
    static void SetUpTestSuite()
    {
        BuildBlendTables();
        BuildFalloffTable();
        BuildThresholdRamp(0.0f);   // as the compositor does before every composite
    }
};

// Planes of one image, with a layer over it.
struct Image {
    // The colour planes hold 3 interleaved bytes a pixel and the alpha planes 1, all without row
    // padding. The vectors start at zero, and copying an Image copies all four planes, which lets
    // tests keep an untouched original.
    int32_t width, height;
    std::vector<uint8_t> destColour, destAlpha, sourceColour, sourceAlpha;

    Image(int32_t w, int32_t h)
        : width(w), height(h), destColour(3 * size_t(w) * h), destAlpha(size_t(w) * h),
          sourceColour(3 * size_t(w) * h), sourceAlpha(size_t(w) * h)
    {
    }
    void Randomise(uint32_t seed)
    {
        // A fixed seed gives the same bytes on each run, so a failure can be repeated. The planes
        // are filled in a fixed order from one generator, and changing that order changes the test
        // data.
        std::mt19937 random(seed);
        for (auto* plane : {&destColour, &destAlpha, &sourceColour, &sourceAlpha})
            for (uint8_t& v : *plane) v = static_cast<uint8_t>(random());
    }
    Texel Dest(size_t i) const
    {
        return {{destColour[3 * i], destColour[3 * i + 1], destColour[3 * i + 2]}, destAlpha[i]};
    }
    // X1 and Y1 are exclusive, so BlendAll can pass the width and height directly. The destination
    // planes are changed in place. The rectangle goes to the kernel unchecked, because one test
    // relies on the kernel to refuse a bad one.
    void Blend(LayerBlendKernel kernel, const KVX_LayerDefinition& layer, int32_t x0, int32_t y0, int32_t x1,
               int32_t y1)
    {
        LayerBlendArgs args;
        args.Layer = &layer;
        args.DestColour = destColour.data();
        args.DestAlpha = destAlpha.data();
        args.SourceColour = sourceColour.data();
        args.SourceAlpha = sourceAlpha.data();
        args.X0 = x0;
        args.Y0 = y0;
        args.X1 = x1;
        args.Y1 = y1;
        args.Stride = width;
        args.Height = height;
        kernel(args);
    }
    void BlendAll(LayerBlendKernel kernel, const KVX_LayerDefinition& layer)
    {
        Blend(kernel, layer, 0, 0, width, height);
    }
};

// One pixel through the kernel that a layer of this type and strength chooses.
Texel BlendPixel(int32_t type, float strength, Texel dest, RGB source, uint8_t coverage)
{
    // The type goes through the layer's own choice of kernel and not through the mode table, so
    // the byte cases also test that choice, including types that have no mode.
    KVX_MapLayer layer;
    layer.SetBlendType(type);
    layer.SetStrength(strength);
    Image image(1, 1);
    std::copy(dest.colour.begin(), dest.colour.end(), image.destColour.begin());
    image.destAlpha[0] = dest.alpha;
    std::copy(source.begin(), source.end(), image.sourceColour.begin());
    image.sourceAlpha[0] = coverage;
    image.BlendAll(layer.GetBlendKernel(), layer);
    return image.Dest(0);
}

struct ByteCase {
    int32_t type;
    float strength;
    Texel dest;
    RGB source;
    uint8_t coverage;
    // The expected alpha shows which factor a mode uses. For pixel a, strength 0.75 gives 191, and
    // 191 * 200 / 255 gives 149; alpha then rises from 40 by 215 * 149 / 255 = 125 to 165. Modes
    // whose factor is coverage alone rise by 215 * 200 / 255 = 168 to 208. The fractions are
    // dropped at each step.
    Texel expected;
};

// Worked examples first, then three mixed pixels through every mode:
// a: (200, 100, 30 | 40) under (60, 180, 250) at coverage 200, strength 0.75;
// b: (10, 128, 250 | 255) under (255, 90, 0) at coverage 255, strength 1;
// c: (90, 90, 90 | 0) under (30, 200, 140) at coverage 128, strength 0.3.
const ByteCase Cases[] = {
    {0, 1.0f, {{10, 20, 30}, 7}, {200, 100, 0}, 255, {{200, 100, 0}, 255}},
    {0, 1.0f, {{0, 0, 0}, 0}, {255, 255, 255}, 128, {{128, 128, 128}, 128}},
    {1, 1.0f, {{100, 100, 100}, 7}, {255, 0, 0}, 255, {{185, 185, 185}, 255}},
    {12, 1.0f, {{200, 200, 200}, 0}, {255, 255, 255}, 255, {{55, 55, 55}, 255}},
    {11, 1.0f, {{250, 250, 250}, 0}, {0, 128, 255}, 255, {{96, 250, 253}, 255}},
    {10, 1.0f, {{3, 3, 3}, 0}, {255, 255, 255}, 255, {{95, 95, 95}, 255}},
    {15, 1.0f, {{255, 0, 0}, 0}, {120, 120, 120}, 255, {{254, 239, 0}, 255}},
    {15, 1.0f, {{255, 0, 40}, 0}, {120, 120, 120}, 255, {{254, 203, 0}, 255}},   // hue 250 + 40 wraps
    {24, 0.0f, {{40, 100, 200}, 0}, {0, 0, 0}, 255, {{39, 100, 200}, 255}},
    {24, 1.0f, {{40, 100, 200}, 0}, {255, 255, 255}, 255, {{0, 0, 255}, 255}},
    {8, 1.0f, {{100, 100, 100}, 0}, {100, 200, 0}, 255, {{46, 246, 0}, 255}},
    {9, 1.0f, {{100, 100, 100}, 0}, {0, 128, 255}, 255, {{36, 100, 164}, 255}},
    {17, 1.0f, {{30, 200, 90}, 9}, {0, 0, 0}, 255, {{0, 0, 0}, 255}},
    // Exclusion at part factor: the inner quotient keeps its sign beyond a signed byte.
    {12, 1.0f, {{10, 10, 10}, 0}, {255, 255, 255}, 128, {{127, 127, 127}, 128}},
    {12, 0.5f, {{240, 128, 3}, 100}, {200, 255, 90}, 255, {{153, 128, 46}, 177}},

#define A_B_C(type, a, aA, b, c, cA)                                                      \
    {type, 0.75f, {{200, 100, 30}, 40}, {60, 180, 250}, 200, {{a}, aA}},                  \
        {type, 1.0f, {{10, 128, 250}, 255}, {255, 90, 0}, 255, {{b}, 255}},               \
        {type, 0.3f, {{90, 90, 90}, 0}, {30, 200, 140}, 128, {{c}, cA}}
#define P(x, y, z) x, y, z
    A_B_C(0, P(119, 146, 158), 165, P(255, 90, 0), P(82, 106, 97), 38),
    A_B_C(1, P(255, 195, 125), 165, P(125, 243, 255), P(108, 108, 108), 38),
    A_B_C(2, P(105, 5, 0), 165, P(0, 13, 135), P(72, 72, 72), 38),
    A_B_C(3, P(200, 146, 158), 165, P(255, 128, 250), P(90, 106, 97), 38),
    A_B_C(4, P(119, 100, 30), 165, P(10, 90, 0), P(82, 90, 90), 38),
    A_B_C(5, P(111, 83, 30), 165, P(10, 45, 0), P(79, 88, 84), 38),
    A_B_C(6, P(187, 114, 44), 165, P(19, 109, 245), P(84, 94, 90), 38),
    A_B_C(7, P(207, 164, 159), 165, P(255, 173, 250), P(92, 109, 103), 38),
    A_B_C(8, P(122, 161, 161), 165, P(255, 54, 0), P(77, 111, 93), 38),
    A_B_C(9, P(181, 115, 65), 165, P(74, 109, 186), P(83, 95, 90), 38),
    A_B_C(10, P(232, 190, 161), 165, P(255, 196, 249), P(91, 114, 105), 38),
    A_B_C(11, P(99, 64, 29), 165, P(11, 0, 96), P(77, 84, 77), 38),
    A_B_C(12, P(181, 122, 141), 165, P(245, 128, 250), P(91, 98, 96), 38),
    A_B_C(13, P(165, 89, 141), 165, P(245, 38, 250), P(86, 92, 85), 38),
    A_B_C(14, P(101, 122, 129), 165, P(250, 95, 10), P(90, 90, 90), 38),
    A_B_C(15, P(155, 178, 30), 208, P(106, 10, 250), P(90, 90, 90), 128),
    A_B_C(16, P(200, 46, 99), 208, P(10, 250, 157), P(90, 90, 90), 128),
    A_B_C(17, P(216, 123, 60), 165, P(6, 126, 248), P(93, 93, 93), 38),
    A_B_C(18, P(214, 96, 16), 165, P(5, 129, 255), P(99, 81, 81), 38),
    A_B_C(19, P(217, 96, 13), 165, P(5, 129, 255), P(96, 84, 84), 38),
    A_B_C(20, P(157, 107, 73), 165, P(67, 129, 193), P(90, 90, 90), 38),
    A_B_C(21, P(232, 190, 161), 165, P(255, 218, 250), P(94, 114, 110), 38),
    A_B_C(22, P(165, 42, 13), 165, P(0, 38, 250), P(86, 77, 77), 38),
    A_B_C(23, P(87, 126, 143), 165, P(255, 93, 5), P(81, 99, 92), 38),
    A_B_C(24, P(243, 75, 7), 208, P(0, 128, 255), P(89, 89, 89), 128),
    A_B_C(25, P(169, 110, 71), 208, P(68, 127, 189), P(91, 91, 91), 128),
    A_B_C(26, P(180, 89, 27), 208, P(14, 131, 250), P(89, 89, 89), 128),
    A_B_C(27, P(207, 102, 31), 208, P(6, 127, 250), P(91, 91, 91), 128),
    // Highlight leaves a dark pixel's colour alone but still raises its alpha.
    A_B_C(28, P(200, 100, 30), 208, P(14, 131, 250), P(90, 90, 90), 128),
    A_B_C(29, P(180, 89, 27), 208, P(10, 128, 250), P(89, 89, 89), 128),
#undef P
#undef A_B_C
};

} // namespace

TEST_F(LayerBlendTest, EveryModeGivesItsExactBytes)
{
    // Records which modes have a case. The loop at the end makes the test fail when a mode is
    // added to the table without an example.
    bool seen[LayerBlendModeCount] = {};
    for (const ByteCase& c : Cases) {
        EXPECT_EQ(BlendPixel(c.type, c.strength, c.dest, c.source, c.coverage), c.expected)
            << GetLayerBlendModes()[c.type].Name << " at strength " << c.strength << " over " << c.dest;
        seen[c.type] = true;
    }
    for (int type = 0; type < LayerBlendModeCount; ++type) EXPECT_TRUE(seen[type]) << type;
}

TEST_F(LayerBlendTest, TypesWithoutAModeBlendAsNormal)
{
    const Texel dest{{10, 128, 250}, 60};
    const RGB source{255, 90, 0};
    // The reference goes through type 0 with the same inputs. The other types are one past the
    // last mode, negative, far too large and the smallest int, none of which may be used as an
    // index into the table.
    const Texel normal = BlendPixel(0, 0.6f, dest, source, 150);
    for (int32_t type : {30, -1, 1000, INT_MIN}) EXPECT_EQ(BlendPixel(type, 0.6f, dest, source, 150), normal) << type;
}

TEST_F(LayerBlendTest, NormalAtFullStrengthAndCoverageCopiesTheSource)
{
    for (int v = 0; v < 256; v += 5) {
        const RGB source{uint8_t(v), uint8_t(255 - v), uint8_t(v / 2)};
        // The old alpha varies along with the colours to show that it has no influence: the result
        // is the source colour with alpha 255 in each case.
        EXPECT_EQ(BlendPixel(0, 1.0f, {{uint8_t(255 - v), 3, 200}, uint8_t(v)}, source, 255), (Texel{source, 255}));
    }
}

TEST_F(LayerBlendTest, LightenAndDarkenMoveAllChannelsByTheSameAmount)
{
    // A red source brightens grey evenly instead of tinting it; the amount follows the average.
    EXPECT_EQ(BlendPixel(1, 0.5f, {{60, 60, 60}, 0}, {255, 0, 0}, 255), (Texel{{102, 102, 102}, 127}));
    // The source (255, 0, 0) averages 85. Strength 0.5 gives a factor of 127, and 85 * 127 / 255
    // is 42, so 60 falls to 18 here and rises to 102 in the line above.
    EXPECT_EQ(BlendPixel(2, 0.5f, {{60, 60, 60}, 0}, {255, 0, 0}, 255), (Texel{{18, 18, 18}, 127}));
    // A white source moves each channel by the full 255, so the results must stop at 255 or 0 and
    // not wrap around.
    EXPECT_EQ(BlendPixel(1, 1.0f, {{250, 0, 128}, 0}, {255, 255, 255}, 255), (Texel{{255, 255, 255}, 255}));
    EXPECT_EQ(BlendPixel(2, 1.0f, {{250, 0, 128}, 0}, {255, 255, 255}, 255), (Texel{{0, 0, 0}, 255}));
}

// ==== invariants over the mode table ====

TEST_F(LayerBlendTest, ZeroStrengthChangesNothingWhereStrengthScalesCoverage)
{
    Image original(16, 8);
    original.Randomise(1);
    KVX_MapLayer layer;
    layer.SetStrength(0.0f);
    for (int type = 0; type < LayerBlendModeCount; ++type) {
        const LayerBlendMode& mode = GetLayerBlendModes()[type];
        // In the remaining modes strength shapes the effect and not the factor, so alpha still
        // changes at strength 0. The next test covers those.
        if (mode.Factor != LayerBlendFactor::CoverageTimesStrength) continue;
        // Blending writes in place, so each mode starts from a fresh copy.
        Image image = original;
        image.BlendAll(mode.Kernel, layer);
        EXPECT_EQ(image.destColour, original.destColour) << mode.Name;
        EXPECT_EQ(image.destAlpha, original.destAlpha) << mode.Name;
    }
}

TEST_F(LayerBlendTest, ZeroStrengthStillRaisesAlphaWhereCoverageIsTheFactor)
{
    Image original(16, 8);
    original.Randomise(2);
    KVX_MapLayer full;   // Normal at strength 1 has m = coverage too
    Image reference = original;
    // Normal supplies the alpha that coverage alone should produce. The modes below must match it
    // although their layer has strength 0.
    reference.BlendAll(GetLayerBlendModes()[0].Kernel, full);

    KVX_MapLayer layer;
    layer.SetStrength(0.0f);
    int coverageModes = 0;
    for (int type = 0; type < LayerBlendModeCount; ++type) {
        const LayerBlendMode& mode = GetLayerBlendModes()[type];
        if (mode.Factor != LayerBlendFactor::Coverage) continue;
        ++coverageModes;
        Image image = original;
        image.BlendAll(mode.Kernel, layer);
        EXPECT_EQ(image.destAlpha, reference.destAlpha) << mode.Name;
        // Without this check the comparison with the reference would also pass if neither kernel
        // had changed any alpha.
        EXPECT_NE(image.destAlpha, original.destAlpha) << mode.Name;
    }
    EXPECT_EQ(coverageModes, 8);   // Hue Up/Down, the four contrast modes, Highlight, Shade
}

TEST_F(LayerBlendTest, ZeroCoverageChangesNothingInAnyMode)
{
    Image original(16, 8);
    original.Randomise(3);
    // With no coverage the bytes must stay exactly as they were. A kernel that converted a pixel
    // and wrote it back regardless would fail: pure green becomes (85, 127, 255) in hue, lightness
    // and saturation and returns as (0, 254, 0).
    std::fill(original.sourceAlpha.begin(), original.sourceAlpha.end(), 0);
    KVX_MapLayer layer;
    for (int type = 0; type < LayerBlendModeCount; ++type) {
        Image image = original;
        image.BlendAll(GetLayerBlendModes()[type].Kernel, layer);
        EXPECT_EQ(image.destColour, original.destColour) << GetLayerBlendModes()[type].Name;
        EXPECT_EQ(image.destAlpha, original.destAlpha) << GetLayerBlendModes()[type].Name;
    }
}

// A part factor lands between the untouched pixel and the full-factor result, channel by
// channel; a sum that wrapped around 8 bits would land outside. Alpha depends on the factor
// alone: every mode with the same factor gives the same alpha, and alpha never falls.
TEST_F(LayerBlendTest, PartFactorLandsBetweenUntouchedAndFullResultAndAlphaOnlyRises)
{
    constexpr int32_t W = 64, H = 16;
    Image original(W, H);
    original.Randomise(4);
    // Extremes are where sums overflow: put black and white pixels in the mix.
    for (size_t i = 0; i < size_t(W) * H; i += 7) {
        // Stepping by 7 reaches all four pairings of black and white: pixel 0 is black under
        // black, 7 white under white, 14 black under white and 21 white under black.
        std::fill_n(&original.destColour[3 * i], 3, uint8_t(i % 2 ? 255 : 0));
        std::fill_n(&original.sourceColour[3 * i], 3, uint8_t(i % 3 ? 255 : 0));
    }
    for (uint8_t coverage : {1, 77, 128, 200, 254}) {
        // Slot 0 holds the alpha of modes whose factor includes strength, slot 1 that of modes
        // using coverage alone.
        std::vector<uint8_t> alphaOfFactor[2];
        for (int type = 0; type < LayerBlendModeCount; ++type) {
            const LayerBlendMode& mode = GetLayerBlendModes()[type];
            const bool scaled = mode.Factor == LayerBlendFactor::CoverageTimesStrength;
            KVX_MapLayer layer;
            // Strength 1 leaves coverage unchanged as the factor. The other modes do not scale
            // coverage by strength, so 0.6 can be used there to exercise a partial effect without
            // changing the expected alpha.
            layer.SetStrength(scaled ? 1.0f : 0.6f);   // m = coverage either way
            Image full = original, part = original;
            std::fill(full.sourceAlpha.begin(), full.sourceAlpha.end(), 255);
            std::fill(part.sourceAlpha.begin(), part.sourceAlpha.end(), coverage);
            full.BlendAll(mode.Kernel, layer);
            part.BlendAll(mode.Kernel, layer);
            for (size_t i = 0; i < size_t(W) * H; ++i) {
                const Texel before = original.Dest(i), f = full.Dest(i), p = part.Dest(i);
                for (int c = 0; c < 3; ++c) {
                    // std::minmax returns references to its arguments. They stay valid here
                    // because before and f are named objects that outlive the comparison. The
                    // order is needed because a mode may darken or brighten a channel.
                    const auto [lo, hi] = std::minmax(before.colour[c], f.colour[c]);
                    ASSERT_TRUE(p.colour[c] >= lo && p.colour[c] <= hi)
                        << mode.Name << " coverage " << int(coverage) << " pixel " << i << ": " << before << " -> "
                        << p << ", full " << f;
                }
                ASSERT_EQ(f.alpha, 255) << mode.Name;
                ASSERT_GE(p.alpha, before.alpha) << mode.Name;
            }
            std::vector<uint8_t>& alpha = alphaOfFactor[scaled ? 0 : 1];
            // The first mode with a given factor provides the alpha, and later ones are compared
            // with it.
            if (alpha.empty()) alpha = part.destAlpha;
            EXPECT_EQ(part.destAlpha, alpha) << mode.Name;
        }
        EXPECT_EQ(alphaOfFactor[0], alphaOfFactor[1]);
    }
}

TEST_F(LayerBlendTest, OnlyTheRectangleChangesAndEmptyRectanglesChangeNothing)
{
    constexpr int32_t W = 9, H = 6;
    Image original(W, H);
    original.Randomise(5);
    // Full coverage over an alpha of 0 turns each blended pixel's alpha to 255 in all modes. That
    // marks the touched pixels even where a mode leaves the colour as it was.
    std::fill(original.sourceAlpha.begin(), original.sourceAlpha.end(), 255);
    std::fill(original.destAlpha.begin(), original.destAlpha.end(), 0);
    KVX_MapLayer layer;
    for (int type = 0; type < LayerBlendModeCount; ++type) {
        const LayerBlendMode& mode = GetLayerBlendModes()[type];
        Image image = original;
        // The rectangle covers columns 2 to 5 and rows 1 to 3, which is 12 of the 54 pixels.
        image.Blend(mode.Kernel, layer, 2, 1, 6, 4);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                const size_t i = size_t(y) * W + x;
                const bool inside = x >= 2 && x < 6 && y >= 1 && y < 4;
                if (inside) EXPECT_EQ(image.destAlpha[i], 255) << mode.Name << " " << x << "," << y;
                else EXPECT_EQ(image.Dest(i), original.Dest(i)) << mode.Name << " " << x << "," << y;
            }
        image = original;
        // The three rectangles have no width, no height and reversed corners. All lie within the
        // planes, so they must do nothing and also must not throw.
        image.Blend(mode.Kernel, layer, 4, 1, 4, 4);
        image.Blend(mode.Kernel, layer, 2, 3, 6, 3);
        image.Blend(mode.Kernel, layer, 6, 4, 2, 1);
        EXPECT_EQ(image.destColour, original.destColour) << mode.Name;
        EXPECT_EQ(image.destAlpha, original.destAlpha) << mode.Name;
    }
}

TEST_F(LayerBlendTest, RectangleOutsideThePlanesIsRefused)
{
    Image image(4, 4);
    KVX_MapLayer layer;
    const LayerBlendKernel normal = GetLayerBlendModes()[0].Kernel;
    // Each call breaks one edge by a single pixel. An X1 of 5 with a row width of 4 would run into
    // the next row, and a Y1 of 5 would run past the end of the planes.
    EXPECT_THROW(image.Blend(normal, layer, 0, 0, 5, 4), std::logic_error);
    EXPECT_THROW(image.Blend(normal, layer, 0, 0, 4, 5), std::logic_error);
    EXPECT_THROW(image.Blend(normal, layer, -1, 0, 4, 4), std::logic_error);
    EXPECT_THROW(image.Blend(normal, layer, 0, -1, 4, 4), std::logic_error);
}

TEST(LayerStrengthByteTest, StrengthIsTruncatedTimes255AndClamped)
{
    // The fraction is dropped, not rounded: 0.5 * 255 = 127.5 gives 127 and 0.3 * 255 = 76.5 gives
    // 76. NaN needs a defined result of 0 because converting it to an integer is undefined in C++.
    const struct {
        float strength;
        int g;
    } cases[] = {{1.0f, 255}, {0.5f, 127}, {0.3f, 76}, {0.0f, 0}, {-0.1f, 0}, {2.0f, 255}, {NAN, 0}};
    for (const auto& c : cases) EXPECT_EQ(LayerStrengthByte(c.strength), c.g) << c.strength;
}

// ==== colour conversions ====

TEST(LayerColourTest, RGBToHSLGivesIntegerHueLightnessSaturation)
{
    // The output order is hue, lightness, saturation. For (200, 180, 160) lightness is (200 + 160)
    // / 2 = 180, and saturation is 40 * 255 / (510 - 360) = 68. Hue is a sixth of the circle times
    // 20 / 40, so 255 / 12 gives 21.
    const struct {
        RGB rgb, hsl;
    } cases[] = {
        {{255, 0, 128}, {235, 127, 255}},   // negative hue wraps
        {{255, 255, 255}, {0, 255, 0}},
        {{0, 255, 0}, {85, 127, 255}},
        {{0, 0, 255}, {170, 127, 255}},
        {{255, 0, 255}, {212, 127, 255}},   // red and blue tie: blue's hue wins
        {{255, 255, 0}, {42, 127, 255}},
        {{77, 77, 77}, {0, 77, 0}},
        {{200, 180, 160}, {21, 180, 68}},   // sum above 255
        {{0, 0, 1}, {170, 0, 255}},
        {{254, 255, 255}, {127, 254, 255}},
    };
    for (const auto& c : cases) {
        RGB out{};
        RGBToHSL(out.data(), c.rgb.data());
        EXPECT_EQ(out, c.hsl) << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
    }
}

TEST(LayerColourTest, HSLToRGBRoundsSinglePrecisionChannels)
{
    // Lightness 127 at full saturation peaks at 254 and not 255, so pure colours do not survive a
    // round trip exactly. In (170, 200, 100) the channels lie 55 * 100 / 255 = 21.6 either side of
    // 200, and 178.4 and 221.6 round to 178 and 222.
    const struct {
        RGB hsl, rgb;
    } cases[] = {
        {{0, 127, 255}, {254, 0, 0}},
        {{40, 127, 255}, {254, 239, 0}},
        {{85, 127, 255}, {0, 254, 0}},
        {{235, 127, 255}, {254, 0, 120}},
        {{170, 200, 100}, {178, 178, 222}},
        {{21, 180, 68}, {200, 180, 160}},
        {{128, 64, 32}, {56, 72, 72}},
        {{255, 250, 255}, {255, 245, 245}},
        {{0, 0, 200}, {0, 0, 0}},           // black whatever the rest
        {{9, 255, 9}, {255, 255, 255}},     // white whatever the rest
        {{33, 77, 0}, {77, 77, 77}},        // no saturation: grey
    };
    for (const auto& c : cases) {
        RGB out{};
        HSLToRGB(out.data(), c.hsl.data());
        EXPECT_EQ(out, c.rgb) << int(c.hsl[0]) << "," << int(c.hsl[1]) << "," << int(c.hsl[2]);
    }
}

// ==== contrast curves ====

TEST(ContrastCurveTest, CurvesAreReadyAtStartAndRebuildToTheSameBytes)
{
    // These reads come before any call to BuildContrastCurves in this test, so the table has to be
    // filled without one.
    EXPECT_EQ(ContrastCurveTable[254][200], 255);
    EXPECT_EQ(ContrastCurveTable[0][0], 123);
    // The table is 256 rows of 256 bytes, copied here as one run of 65536 before the rebuild
    // overwrites it.
    std::vector<uint8_t> before(&ContrastCurveTable[0][0], &ContrastCurveTable[0][0] + 65536);
    BuildContrastCurves();
    EXPECT_TRUE(std::equal(before.begin(), before.end(), &ContrastCurveTable[0][0]));
}

TEST(ContrastCurveTest, SampleRowsMatchTheirWorkedValues)
{
    const int row126In[] = {0, 32, 64, 96, 128, 160, 192, 224};
    // This row is close to the identity: of the sampled inputs, those from 128 up come out one
    // lower and the rest are unchanged.
    const int row126Out[] = {0, 32, 64, 96, 127, 159, 191, 223};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(ContrastCurveTable[126][row126In[k]], row126Out[k]) << row126In[k];

    // These are the outputs for inputs 124 to 131, the narrow band where row 254 climbs from black
    // to white. Input 126, for example, gives steep[2] = 82.
    const int steep[] = {21, 51, 82, 112, 142, 172, 203, 233};
    for (int i = 0; i < 256; ++i) {
        const int expected = i <= 123 ? 0 : i >= 132 ? 255 : steep[i - 124];
        EXPECT_EQ(ContrastCurveTable[254][i], expected) << "row 254, " << i;
        // Identity row: float rounding takes one off 1..63.
        EXPECT_EQ(ContrastCurveTable[127][i], i >= 1 && i <= 63 ? i - 1 : i) << "row 127, " << i;
    }
    // Row 0 is the opposite extreme and almost flat: inputs from 0 to 240 move the output just
    // from 123 to 131.
    EXPECT_EQ(ContrastCurveTable[0][0], 123);
    EXPECT_EQ(ContrastCurveTable[0][128], 127);
    EXPECT_EQ(ContrastCurveTable[0][240], 131);
}

TEST(ContrastCurveTest, EveryRowRisesAndSteepensWithItsIndex)
{
    // Equal neighbours are allowed because steep rows have flat ends: row 254 stays at 0 for its
    // first 124 inputs. A falling step would reverse the order of two tones.
    for (int r = 0; r < 256; ++r)
        for (int i = 1; i < 256; ++i) ASSERT_GE(ContrastCurveTable[r][i], ContrastCurveTable[r][i - 1]) << r << "," << i;
    // Spread from black to white never shrinks as the rows go up.
    for (int r = 1; r < 256; ++r)
        EXPECT_GE(ContrastCurveTable[r][255] - ContrastCurveTable[r][0],
                  ContrastCurveTable[r - 1][255] - ContrastCurveTable[r - 1][0]) << r;
}

// ==== clearing and rounding ====

TEST(ClearLayerRectTest, ClearsColourAndAlphaInsideOnly)
{
    constexpr int W = 5, H = 4;
    std::vector<uint8_t> colour(3 * W * H, 77), alpha(W * H, 99);
    // The corners are inclusive at (1, 1) and exclusive at (4, 3), so 3 x 2 pixels are cleared.
    // The last argument is the row width in pixels and serves both planes.
    ClearLayerRect(colour.data(), alpha.data(), 1, 1, 4, 3, W);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool inside = x >= 1 && x < 4 && y >= 1 && y < 3;
            const int i = y * W + x;
            EXPECT_EQ(alpha[i], inside ? 0 : 99) << x << "," << y;
            for (int c = 0; c < 3; ++c) EXPECT_EQ(colour[3 * i + c], inside ? 0 : 77) << x << "," << y;
        }
    // Saved after the first clearing, so the calls below must leave both the cleared and the
    // untouched pixels alone.
    const std::vector<uint8_t> colourBefore = colour, alphaBefore = alpha;
    ClearLayerRect(colour.data(), alpha.data(), 3, 0, 3, 4, W);
    ClearLayerRect(colour.data(), alpha.data(), 0, 2, 5, 1, W);
    // An empty rectangle must return before either plane is touched, which is why null pointers
    // are accepted here.
    ClearLayerRect(nullptr, nullptr, 2, 2, 2, 2, W);
    EXPECT_EQ(colour, colourBefore);
    EXPECT_EQ(alpha, alphaBefore);
    // An X1 of 6 exceeds the row width of 5 and would spill into the next row. The call takes no
    // plane height, so callers must keep Y1 in range themselves.
    EXPECT_THROW(ClearLayerRect(colour.data(), alpha.data(), 0, 0, 6, 1, W), std::logic_error);
}
