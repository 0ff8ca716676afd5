/*
 * Checks that invalidating display lists raises a global generation number, which wraps from
 * INT32_MAX to INT32_MIN.
 */
#include "foundation/DisplayListCounter.h"

#include <gtest/gtest.h>

#include <climits>

TEST(DisplayListCounterTest, InvalidateBumpsTheGenerationAndWraps)
{
    const int32_t before = DisplayListGeneration;
    InvalidateDisplayLists();
    EXPECT_EQ(DisplayListGeneration, before + 1);

    DisplayListGeneration = INT32_MAX;
    InvalidateDisplayLists();
    EXPECT_EQ(DisplayListGeneration, INT32_MIN);
    EXPECT_NE(DisplayListGeneration, INT32_MAX);
    // Puts the global counter back for other tests.
    DisplayListGeneration = before;
}
