/*
 * Checks the lookup tables for blending, falloff, gamma and threshold ramps against spelled-out
 * values or the formula behind them. The tables are global pointers filled by their Build
 * functions, so each test first builds the ones it reads. The falloff and gamma tables stay in
 * place when built again, while the threshold ramp is refilled for each new threshold.
 * FreeBlendTables releases three of the tables and leaves the gamma table alone.
 */
#include "foundation/BlendTables.h"

#include <gtest/gtest.h>

#include <cmath>

// Index 65025 stands for zero, so the table also serves negative values. Index 0 means -65025 /
// 255 = -255, stored as 1 modulo 256. Index 64770 means -255 / 255 = -1, stored as 255, while
// 64771 means -254 / 255, which truncates to 0.
TEST(BlendTablesTest, Div255TableHoldsTheLowByteOfTheTruncatedQuotient)
{
    BuildBlendTables();
    ASSERT_NE(Div255Table, nullptr);
    struct Case {
        int index, byte;
    };
    // (index - 65025) / 255 truncated toward zero, taken modulo 256.
    const Case cases[] = {
        {0, 1},         {1, 2},         {254, 2},       {255, 2},       {256, 3},
        {64515, 254},   {64769, 255},   {64770, 255},   {64771, 0},     {65024, 0},
        {65025, 0},     {65026, 0},     {65025 + 254, 0}, {65025 + 255, 1}, {65534, 1},
        {65535, 2},     {130049, 254},  {130050, 255},
    };
    for (const Case& c : cases) EXPECT_EQ(Div255Table[c.index], c.byte) << c.index;
}

// A negative quotient is stored as its byte modulo 256 and works through wrap-around. For channel
// 100 and d = -510 the quotient is -2, the entry is 254, and 100 + 254 = 354 wraps to 98.
TEST(BlendTablesTest, AddingADiv255EntryWithWrapMovesAChannelByTheQuotient)
{
    BuildBlendTables();
    for (int channel : {0, 1, 100, 254, 255})
        for (int d = -65025; d <= 65025; d += 97) {
            const int target = channel + d / 255;
            // The method holds only while the result fits a byte. Channel 255 with a quotient of 1
            // would wrap to 0, so such pairs are left out.
            if (target < 0 || target > 255) continue;
            const uint8_t sum = static_cast<uint8_t>(channel + Div255Table[d + Div255TableOffset]);
            ASSERT_EQ(sum, target) << channel << " " << d;
        }
}

TEST(BlendTablesTest, ByteToUnitTableAndRebuild)
{
    BuildBlendTables();
    ASSERT_NE(ByteToUnitTable, nullptr);
    EXPECT_EQ(ByteToUnitTable[0], 0.0f);
    // 51 / 255 is exactly one fifth, so one rounded division gives the same float as the literal
    // and an exact comparison works.
    EXPECT_EQ(ByteToUnitTable[51], 0.2f);
    EXPECT_EQ(ByteToUnitTable[128], 128.0f / 255.0f);
    EXPECT_EQ(ByteToUnitTable[255], 1.0f);
    BuildBlendTables();   // a second build replaces the first without leaking
    EXPECT_EQ(ByteToUnitTable[255], 1.0f);
}

TEST(BlendTablesTest, FalloffTableMatchesItsConstruction)
{
    // Window, then two in-place smoothing passes; the descent computed in single
    // precision (entry 231 would be 110 in double precision).
    const uint8_t expected[256] = {
        0,   5,   10,  15,  20,  25,  30,  35,  40,  45,  50,  55,  60,  65,  70,  75,
        80,  85,  90,  95,  100, 105, 110, 115, 120, 125, 130, 135, 141, 146, 151, 156,
        161, 166, 171, 176, 181, 186, 192, 197, 202, 207, 212, 217, 222, 227, 232, 237,
        243, 248, 251, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253,
        253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253,
        253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253,
        253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253,
        253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253,
        253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253,
        253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253,
        253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253,
        253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253,
        253, 253, 253, 253, 253, 253, 253, 253, 251, 248, 244, 239, 235, 230, 225, 221,
        216, 212, 207, 202, 198, 193, 188, 184, 179, 174, 170, 165, 161, 156, 151, 147,
        142, 137, 133, 128, 123, 119, 114, 109, 105, 100, 96,  91,  86,  82,  77,  72,
        68,  63,  58,  54,  49,  45,  40,  35,  31,  26,  21,  17,  12,  8,   4,   0,
    };
    // The expected curve rises to 253 at entry 51, stays there up to entry 199 and falls to 0 at
    // entry 255.
    BuildFalloffTable();
    ASSERT_NE(FalloffTable, nullptr);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(FalloffTable[i], expected[i]) << i;

    const uint8_t* first = FalloffTable;
    BuildFalloffTable();
    EXPECT_EQ(FalloffTable, first);   // built once
}

// The table holds 256 rows of 256 values, one row per curve. For value 128 and curve 64 the
// exponent is sqrt(64 / 255), about 0.501, and 255 * 0.502^0.501 is about 180.5, stored as 180.
// Value 0 on curve 0 gives 255, since zero to the power zero counts as 1.
TEST(BlendTablesTest, GammaTableCases)
{
    BuildGammaTable();
    ASSERT_NE(GammaTable, nullptr);
    struct Case {
        int value, curve, expected;
    };
    // trunc(255 (i/255)^sqrt(j/255)), none of them near a whole number.
    const Case cases[] = {
        {128, 64, 180}, {1, 1, 180},   {10, 200, 14},  {200, 10, 243}, {77, 128, 109},
        {254, 254, 254}, {3, 17, 80},  {100, 100, 141}, {17, 3, 190},  {240, 128, 244},
        {0, 0, 255},    {0, 1, 0},     {255, 37, 255},
    };
    for (const Case& c : cases) EXPECT_EQ(GammaTable[256 * c.curve + c.value], c.expected) << c.value << "," << c.curve;
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(GammaTable[i], 255) << i;            // curve 0: all 255
        EXPECT_EQ(GammaTable[256 * 255 + i], i) << i;  // curve 255: identity
    }
    const uint8_t* first = GammaTable;
    BuildGammaTable();
    EXPECT_EQ(GammaTable, first);
}

TEST(BlendTablesTest, ThresholdRampCases)
{
    // Builds the ramp for t and compares all 256 entries, so values left from the previous
    // threshold would show.
    auto expectRamp = [](float t, const uint8_t* expected256) {
        BuildThresholdRamp(t);
        ASSERT_NE(ThresholdRampTable, nullptr);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(ThresholdRampTable[i], expected256[i]) << "t=" << t << " i=" << i;
    };
    uint8_t allFull[256];
    for (int i = 0; i < 256; ++i) allFull[i] = 255;

    // t = 1: lead 1, end 255: entry 0 is 0, entries 1..254 are k * 255 / 254.
    uint8_t one[256];
    one[0] = 0;
    for (int k = 0; k < 254; ++k) one[1 + k] = static_cast<uint8_t>(k * 255 / 254);
    one[255] = 255;
    expectRamp(1.0f, one);
    // Entry 254 is k = 253: 253 * 255 / 254 is just under 254 and truncates to 253.
    EXPECT_EQ(ThresholdRampTable[254], 253);

    expectRamp(0.0f, allFull);     // refilled, not just patched
    expectRamp(5e-5f, allFull);    // below the lead threshold, end 0
    expectRamp(std::nanf(""), allFull);
    expectRamp(-3.0f, allFull);
    expectRamp(7.0f, one);         // end clamped to 255

    // t = 0.5: end = trunc(127 + 1) = 128; entries 1..127 ramp over 127 steps.
    uint8_t half[256];
    half[0] = 0;
    for (int k = 0; k < 127; ++k) half[1 + k] = static_cast<uint8_t>(k * 255 / 127);
    for (int i = 128; i < 256; ++i) half[i] = 255;
    expectRamp(0.5f, half);
    // Entry 2 is k = 1, 255 / 127 = 2, and entry 127 is k = 126, 126 * 255 / 127 = 252, both
    // truncated.
    EXPECT_EQ(ThresholdRampTable[2], 2);
    EXPECT_EQ(ThresholdRampTable[127], 252);
}

TEST(BlendTablesTest, FreeBlendTablesNullsItsThreeTables)
{
    BuildBlendTables();
    BuildFalloffTable();
    BuildGammaTable();
    FreeBlendTables();
    EXPECT_EQ(Div255Table, nullptr);
    EXPECT_EQ(ByteToUnitTable, nullptr);
    EXPECT_EQ(FalloffTable, nullptr);
    EXPECT_NE(GammaTable, nullptr);
    FreeBlendTables();   // twice is harmless
    // The null pointer left by the release makes the next build create the table again.
    BuildFalloffTable();
    EXPECT_EQ(FalloffTable[3], 15);
}
