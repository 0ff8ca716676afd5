/*
 * Pins down how the array template manages its storage: the growth steps, an added item that lives
 * in the array itself, explicit resizing, and records wider than an int. Count and capacity are
 * checked separately, because reserving room changes the capacity alone.
 */
#include "mesh/TWEMSimpleArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

TEST(SimpleArrayTest, AddDoublesWhileSmallThenGrowsByTenThousand)
{
    TWEMSimpleArray<int> array;
    std::vector<size_t> capacities;
    for (int i = 0; i < 30000; ++i) {
        const size_t before = array.GetCapacity();
        array.Add(i);
        if (array.GetCapacity() != before) capacities.push_back(array.GetCapacity());
    }
    std::vector<size_t> expected;
    for (size_t c = 2; c <= 16384; c *= 2) expected.push_back(c);
    // From 16384 the step is a flat 10000: 26384 is still short of 30000 items, so one more growth
    // to 36384 follows.
    expected.push_back(26384);
    expected.push_back(36384);
    EXPECT_EQ(capacities, expected);

    ASSERT_EQ(array.GetCount(), 30000u);
    for (int i = 0; i < 30000; ++i) ASSERT_EQ(array[i], i);
}

TEST(SimpleArrayTest, AddingAnItemOfTheArrayItselfSurvivesTheGrowth)
{
    TWEMSimpleArray<int> array;
    array.Add(7);
    array.Add(8);
    ASSERT_EQ(array.GetCount(), array.GetCapacity());
    array.Add(array[0]); // the reference points into the block that growth frees
    EXPECT_EQ(array[2], 7);
}

TEST(SimpleArrayTest, ResizeKeepsTheCommonItemsAndZeroFreesEverything)
{
    TWEMSimpleArray<int> array;
    array.Resize(3); // no old items: nothing counted yet
    EXPECT_EQ(array.GetCount(), 0u);
    EXPECT_EQ(array.GetCapacity(), 3u);
    for (int i = 0; i < 3; ++i) array.Add(i);

    // Shrinking below the count cuts the items too: of 0, 1, 2 only 0 and 1 remain.
    array.Resize(2);
    EXPECT_EQ(array.GetCount(), 2u);
    EXPECT_EQ(array[1], 1);
    array.Resize(10);
    EXPECT_EQ(array.GetCount(), 2u);
    EXPECT_EQ(array.GetCapacity(), 10u);

    array.Resize(0);
    EXPECT_EQ(array.GetCount(), 0u);
    EXPECT_EQ(array.GetCapacity(), 0u);
    EXPECT_EQ(array.GetItems(), nullptr);
}

TEST(SimpleArrayTest, HoldsWiderRecords)
{
    struct Edge {
        int32_t Values[8];
    };
    static_assert(sizeof(Edge) == 32);
    TWEMSimpleArray<Edge> edges;
    for (int i = 0; i < 5; ++i) edges.Add(Edge{{i, 0, 0, 0, 0, 0, 0, -i}});
    // The capacity goes 2, 4, 8, as the fifth record no longer fits in 4.
    EXPECT_EQ(edges.GetCapacity(), 8u);
    EXPECT_EQ(edges[4].Values[7], -4);
}
