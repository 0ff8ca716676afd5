/*
 * Checks that RoundToInt rounds halves away from zero, clamps values beyond the int32 range and
 * turns NaN into 0.
 */
#include "foundation/Rounding.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(RoundToIntTest, RoundsHalvesAwayFromZero)
{
    // 0.49999997f is the float just below 0.5; adding 0.5 in float arithmetic gives 1, so that
    // shortcut would round it wrongly.
    const struct {
        float value;
        int32_t rounded;
    } cases[] = {{2.5f, 3},     {-2.5f, -3},           {-2.4f, -2},           {0.5f, 1},
                 {-0.5f, -1},   {0.49999997f, 0},      {1e10f, INT32_MAX},    {-1e10f, INT32_MIN},
                 {NAN, 0},      {-2147483648.0f, INT32_MIN}, {7.0f, 7}};
    for (const auto& c : cases) EXPECT_EQ(RoundToInt(c.value), c.rounded) << c.value;
}
