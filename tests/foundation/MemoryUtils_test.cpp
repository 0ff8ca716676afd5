/*
 * Tries the allocation helpers at their edges: zero sizes, null blocks, and a string copy that
 * replaces a pointer without freeing its old block.
 */
#include "foundation/MemoryUtils.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(MemoryUtils, ZeroSizeGivesNoBlock)
{
    EXPECT_EQ(MemAlloc(0), nullptr);
    EXPECT_EQ(MemAllocOrThrow(0), nullptr);
    void* block = MemAlloc(10);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(MemRealloc(block, 10, 0), nullptr); // freed: the sanitizer reports a leak otherwise
}

TEST(MemoryUtils, ReallocKeepsTheSmallerOfBothSizes)
{
    char* block = static_cast<char*>(MemAlloc(4));
    std::memcpy(block, "abcd", 4);
    block = static_cast<char*>(MemRealloc(block, 4, 8));
    ASSERT_NE(block, nullptr);
    // After growing from 4 to 8 bytes just the first 4 have known contents, so no more are
    // compared.
    EXPECT_EQ(std::memcmp(block, "abcd", 4), 0);
    block = static_cast<char*>(MemRealloc(block, 8, 2));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::memcmp(block, "ab", 2), 0);
    MemFree(block);

    // A null block with old size 0 makes this a plain allocation.
    void* fresh = MemRealloc(nullptr, 0, 16);
    EXPECT_NE(fresh, nullptr);
    MemFree(fresh);
    MemFree(nullptr);
}

TEST(MemoryUtils, StrDupToCopiesWithTerminatorAndKeepsThePreviousBlock)
{
    char* first = nullptr;
    StrDupTo(&first, "name");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "name");

    // A second pointer to the same block: StrDupTo overwrites slot, and first remains the way to
    // reach and free the old copy.
    char* slot = first;
    StrDupTo(&slot, "");
    ASSERT_NE(slot, nullptr);
    EXPECT_STREQ(slot, "");
    EXPECT_STREQ(first, "name"); // the old copy is the caller's to free
    MemFree(first);
    MemFree(slot);
}
