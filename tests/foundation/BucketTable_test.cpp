/*
 * Checks a table that packs one list of integers per key into a single block. The calls have a
 * fixed order: Reset with the number of keys, Count once for each value to come, AllocateLists to
 * lay out the lists, then Add for each value. Fill runs that sequence and ListOf reads a list
 * back. The other tests break the order or exceed the counts and expect a logic_error.
 */
#include "foundation/BucketTable.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The first cell of a list holds its length and the values follow it.
std::vector<int> ListOf(const TWEMBucketTable& t, int key)
{
    const int32_t* list = t.Lists[key];
    return std::vector<int>(list + 1, list + 1 + list[0]);
}

// Goes through the same pairs twice, first to count and then to add, so each list gets exactly the
// room it needs.
void Fill(TWEMBucketTable& t, int keyCount, const std::vector<std::pair<int, int>>& pairs)
{
    t.Reset(keyCount);
    for (auto [key, value] : pairs) t.Count(key);
    t.AllocateLists();
    for (auto [key, value] : pairs) t.Add(key, value);
}

} // namespace

TEST(BucketTableTest, ListsAreLaidOutInKeyOrder)
{
    TWEMBucketTable t;
    Fill(t, 3, {{2, 10}, {0, 11}, {2, 12}});
    // Three length cells and three values make 6. Key 0 takes two cells and key 1 only its length
    // cell, so key 2 starts at offset 3.
    EXPECT_EQ(t.Total, 6);
    EXPECT_EQ(t.KeyCount, 3);
    EXPECT_EQ(ListOf(t, 0), std::vector<int>{11});
    EXPECT_EQ(ListOf(t, 1), std::vector<int>{});   // never counted: empty
    EXPECT_EQ(ListOf(t, 2), (std::vector<int>{10, 12}));
    EXPECT_EQ(t.Lists[0], t.Storage);
    EXPECT_EQ(t.Lists[1], t.Storage + 2);
    EXPECT_EQ(t.Lists[2], t.Storage + 3);
}

TEST(BucketTableTest, SameSizesReuseTheBlocks)
{
    TWEMBucketTable t;
    Fill(t, 3, {{2, 1}, {0, 2}, {2, 3}});
    const int32_t* counts = t.Counts;
    const int32_t* storage = t.Storage;
    int32_t** lists = t.Lists;
    Fill(t, 3, {{1, 4}, {1, 5}, {0, 6}});   // other keys, same key count and total
    EXPECT_EQ(t.Counts, counts);
    EXPECT_EQ(t.Storage, storage);
    EXPECT_EQ(t.Lists, lists);
    EXPECT_EQ(ListOf(t, 1), (std::vector<int>{4, 5}));
    EXPECT_EQ(ListOf(t, 2), std::vector<int>{});

    Fill(t, 5, {{4, 7}});
    EXPECT_EQ(t.CountsCapacity, 5);
    EXPECT_EQ(t.ListsCapacity, 5);
    // Five length cells and one value need 6 cells again, so the storage block keeps its size
    // while the blocks sized by the number of keys grow to 5.
    EXPECT_EQ(t.StorageCapacity, 6);
    EXPECT_EQ(ListOf(t, 4), std::vector<int>{7});
}

TEST(BucketTableTest, AddingBeyondTheCountRaisesTheInternalError)
{
    TWEMBucketTable t;
    Fill(t, 3, {{2, 10}, {0, 11}, {2, 12}});
    try {
        t.Add(2, 99);
        FAIL() << "no error";
    } catch (const std::logic_error& e) {
        // The message gives the length the list would have reached, 3, and then the counted limit,
        // 2.
        EXPECT_STREQ(e.what(), "(Table[i][0] > Histogram[i]) 3, 2, i = 2 of 3, value = 99");
    }
    EXPECT_EQ(ListOf(t, 2), (std::vector<int>{10, 12}));
    EXPECT_EQ(ListOf(t, 1), std::vector<int>{});
}

TEST(BucketTableTest, MisuseIsRefusedBeforeAnyWrite)
{
    TWEMBucketTable t;
    t.Reset(2);
    EXPECT_THROW(t.Count(2), std::logic_error);
    EXPECT_THROW(t.Count(-1), std::logic_error);
    t.Count(1);
    EXPECT_THROW(t.Add(1, 5), std::logic_error);   // lists not allocated yet
    t.AllocateLists();
    EXPECT_THROW(t.Add(7, 5), std::logic_error);
    t.Count(1);                                     // counts changed after the layout
    // Key 1 is now counted twice but its list has room for one value, so even the first Add is
    // refused.
    EXPECT_THROW(t.Add(1, 5), std::logic_error);
    EXPECT_THROW(t.Reset(-1), std::logic_error);
}

TEST(BucketTableTest, FreeCountsKeepsTheListsAndFreeClearsEverything)
{
    TWEMBucketTable t;
    Fill(t, 2, {{1, 8}, {1, 9}});
    t.FreeCounts();
    EXPECT_EQ(t.Counts, nullptr);
    EXPECT_EQ(t.CountsCapacity, 0);
    EXPECT_EQ(ListOf(t, 1), (std::vector<int>{8, 9}));
    // The lists can still be read, but without the counts there is no limit to check an Add
    // against.
    EXPECT_THROW(t.Add(1, 3), std::logic_error);

    // Free takes a void pointer and fits a plain function pointer, so it can serve as a clean-up
    // callback.
    void (*cleanUp)(void*) = &TWEMBucketTable::Free;
    cleanUp(&t);
    EXPECT_EQ(t.Lists, nullptr);
    EXPECT_EQ(t.Storage, nullptr);
    EXPECT_EQ(t.Total, 0);
    EXPECT_EQ(t.KeyCount, 0);
    EXPECT_EQ(t.ListsCapacity + t.StorageCapacity + t.CountsCapacity, 0);

    Fill(t, 1, {{0, 4}});   // usable again
    EXPECT_EQ(ListOf(t, 0), std::vector<int>{4});
}
