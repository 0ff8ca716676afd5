/*
 * Checks that CopyListToDeque skips null entries, keeps the others in order and replaces what the
 * deque held.
 */
#include "foundation/WEMList.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

TEST(WEMListTest, CopyListToDequeKeepsNonNullEntriesInOrder)
{
    int a = 1, b = 2, c = 3;
    const std::vector<int*> list = {&a, nullptr, &b, nullptr, &c};
    std::deque<int*> out = {&c};
    CopyListToDeque(list, out);
    EXPECT_EQ(out, (std::deque<int*>{&a, &b, &c}));
}
