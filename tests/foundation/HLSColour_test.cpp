/*
 * Pins the colour conversions to values worked out by hand, with hue in degrees and lightness,
 * saturation and channels from 0 to 1.
 */
#include "foundation/HLSColour.h"

#include <gtest/gtest.h>

TEST(HLSColourTest, HLSToRGBCases)
{
    struct Case {
        float h, l, s, r, g, b;
    };
    // For hue 60, lightness 0.75 and saturation 0.5 the upper level is 0.75 + 0.5 - 0.375 = 0.875
    // and the lower is 1.5 - 0.875 = 0.625.
    const Case cases[] = {
        {0, 0.5f, 1, 1, 0, 0},
        {120, 0.5f, 1, 0, 1, 0},
        {240, 0.5f, 1, 0, 0, 1},
        {360, 0.5f, 1, 1, 0, 0},
        {77, 0.3f, 0, 0.3f, 0.3f, 0.3f},           // no saturation: grey at the lightness
        {60, 0.75f, 0.5f, 0.875f, 0.875f, 0.625f}, // lightness above one half
        {30, 0.25f, 1, 0.5f, 0.25f, 0},            // half way up the rising edge
    };
    for (const Case& c : cases) {
        float r = -1, g = -1, b = -1;
        HLSToRGB(c.h, c.l, c.s, r, g, b);
        EXPECT_FLOAT_EQ(r, c.r) << c.h << " " << c.l << " " << c.s;
        EXPECT_FLOAT_EQ(g, c.g) << c.h << " " << c.l << " " << c.s;
        EXPECT_FLOAT_EQ(b, c.b) << c.h << " " << c.l << " " << c.s;
    }
}

TEST(HLSColourTest, HueToChannelWrapsOnlyOnce)
{
    const float m1 = 0.25f, m2 = 0.75f;
    struct Case {
        float h, expected;
    };
    // A single turn is added or taken away: 480 becomes 120 and gives m2, but 800 becomes 440,
    // still past 240, and gives m1. -500 becomes -140, so the ramp yields 0.25 + 0.5 * -140 / 60.
    const Case cases[] = {
        {0, m1},    {30, 0.5f}, {60, m2},   {179, m2}, {210, 0.5f}, {240, m1},
        {359, m1},  {480, m2},  {800, m1},  {-30, m1}, {-300, m2},
        {-500, 0.25f - 70.0f / 60.0f},   // still below 0 after one wrap: the rising formula runs on
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(HueToChannel(m1, m2, c.h), c.expected) << c.h;
}

TEST(HLSColourTest, WeightToHeatColorRunsFromBlueToRed)
{
    struct Case {
        float x, r, g, b;
    };
    // x = 0: hue 240, lightness 0.4, saturation 0.5; 0.5: hue 120, 0.45, 1; 1: hue 0, 0.5, 1.
    const Case cases[] = {{0, 0.2f, 0.2f, 0.6f}, {0.5f, 0, 0.9f, 0}, {1, 1, 0, 0}};
    for (const Case& c : cases) {
        float r, g, b;
        WeightToHeatColor(c.x, r, g, b);
        EXPECT_NEAR(r, c.r, 1e-6f) << c.x;
        EXPECT_NEAR(g, c.g, 1e-6f) << c.x;
        EXPECT_NEAR(b, c.b, 1e-6f) << c.x;
    }
    // Saturation is clamped: 10 x + 0.5 reaches 1 at x = 0.05.
    float r1, g1, b1, r2, g2, b2;
    // At x = 0.2 the raw saturation would be 2.5, so the result must equal a direct conversion
    // with hue 192, lightness 0.42 and saturation 1.
    WeightToHeatColor(0.2f, r1, g1, b1);
    HLSToRGB(240.0f - 240.0f * 0.2f, 0.4f * 0.8f + 0.5f * 0.2f, 1.0f, r2, g2, b2);
    EXPECT_FLOAT_EQ(r1, r2);
    EXPECT_FLOAT_EQ(g1, g2);
    EXPECT_FLOAT_EQ(b1, b2);
}
