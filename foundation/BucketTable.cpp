/*
 * Sorts integer values into per-key lists with a tally pass and a fill pass over the same values.
 * Count builds the histogram, AllocateLists turns it into start pointers inside one shared block,
 * and Add writes through those pointers. ListsMatchCounts links the passes: a new tally or dropped
 * counts clear it, and Add then refuses to write into a layout that no longer fits. Misuse
 * surfaces as std::logic_error, a failed allocation as std::bad_alloc.
 */
#include "foundation/BucketTable.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// Stand-ins for the shared heap wrappers and error reporting until they exist in this tree.
void* TableAlloc(size_t bytes)
{
    if (bytes == 0) return nullptr;
    void* block = std::malloc(bytes);
    if (!block) throw std::bad_alloc();
    return block;
}

[[noreturn]] __attribute__((format(printf, 1, 2))) void ThrowTableError(const char* format, ...)
{
    char text[1000] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    throw std::logic_error(text);
}

template <class T>
void Reallocate(T*& block, int32_t count)
{
    // The old contents are not kept. The pointer is nulled before allocating, so a throw from
    // TableAlloc leaves nothing dangling for a later Free().
    std::free(block);
    block = nullptr;
    block = static_cast<T*>(TableAlloc(static_cast<size_t>(count) * sizeof(T)));
}

} // namespace

void TWEMBucketTable::Reset(int32_t keyCount)
{
    if (keyCount < 0) ThrowTableError("Negative key count %d in TWEMBucketTable::Reset()", keyCount);
    Total = 0;
    ListsMatchCounts = false;
    if (keyCount != CountsCapacity) {
        // Zeroed until the new block exists: if Reallocate throws, the capacity does not describe
        // a block that is already gone.
        CountsCapacity = 0;
        Reallocate(Counts, keyCount);
        CountsCapacity = keyCount;
    }
    KeyCount = keyCount;
    for (int32_t k = 0; k < keyCount; ++k) Counts[k] = 0;
}

void TWEMBucketTable::Count(int32_t key)
{
    if (key < 0 || key >= KeyCount || !Counts)
        ThrowTableError("Key %d out of range 0..%d in TWEMBucketTable::Count()", key, KeyCount - 1);
    ListsMatchCounts = false;
    ++Counts[key];
}

void TWEMBucketTable::AllocateLists()
{
    if (KeyCount > 0 && !Counts) ThrowTableError("No counts in TWEMBucketTable::AllocateLists()");
    if (KeyCount != ListsCapacity) {
        ListsCapacity = 0;
        Reallocate(Lists, KeyCount);
        ListsCapacity = KeyCount;
    }
    int64_t total = 0;
    // Each list needs one extra slot for its fill count, so counts 2, 0, 3 take 3 + 1 + 4 = 8
    // slots. The 64-bit sum lets the limit check see a total that 32 bits could not hold.
    for (int32_t k = 0; k < KeyCount; ++k) total += int64_t{Counts[k]} + 1;
    if (total > INT32_MAX) ThrowTableError("Too many values (%lld) in TWEMBucketTable::AllocateLists()", (long long)total);
    Total = static_cast<int32_t>(total);
    if (Total != StorageCapacity) {
        StorageCapacity = 0;
        Reallocate(Storage, Total);
        StorageCapacity = Total;
    }
    int32_t* position = Storage;
    for (int32_t k = 0; k < KeyCount; ++k) {
        Lists[k] = position;
        position[0] = 0;
        position += Counts[k] + 1;
    }
    ListsMatchCounts = true;
}

void TWEMBucketTable::Add(int32_t key, int32_t value)
{
    if (key < 0 || key >= KeyCount)
        ThrowTableError("Key %d out of range 0..%d in TWEMBucketTable::Add()", key, KeyCount - 1);
    if (!ListsMatchCounts) ThrowTableError("Lists not allocated for the counts in TWEMBucketTable::Add()");
    int32_t* list = Lists[key];
    // A key added more often than it was counted would run into the next key's fill count, so it
    // is refused here.
    if (list[0] >= Counts[key])
        ThrowTableError("(Table[i][0] > Histogram[i]) %d, %d, i = %d of %d, value = %d", list[0] + 1, Counts[key], key,
                        KeyCount, value);
    list[++list[0]] = value;
}

void TWEMBucketTable::FreeCounts()
{
    std::free(Counts);
    Counts = nullptr;
    CountsCapacity = 0;
    // Lists and Storage stay readable, but Add compares against Counts and must be blocked from
    // now on.
    ListsMatchCounts = false;
}

void TWEMBucketTable::Free()
{
    std::free(Lists);
    std::free(Counts);
    std::free(Storage);
    Lists = nullptr;
    Counts = nullptr;
    Storage = nullptr;
    Total = 0;
    CountsCapacity = ListsCapacity = StorageCapacity = 0;
    KeyCount = 0;
    ListsMatchCounts = false;
}

void TWEMBucketTable::Free(void* table)
{
    if (table) static_cast<TWEMBucketTable*>(table)->Free();
}
