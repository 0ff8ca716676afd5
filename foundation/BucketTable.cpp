#include "foundation/BucketTable.h"

#include "foundation/ErrorReporting.h"
#include "foundation/MemoryUtils.h"

namespace {

template <class T>
void Reallocate(T*& block, int32_t count)
{
    MemFree(block);
    block = nullptr;
    block = static_cast<T*>(MemAllocOrThrow(static_cast<size_t>(count) * sizeof(T)));
}

} // namespace

void TWEMBucketTable::Reset(int32_t keyCount)
{
    if (keyCount < 0) ThrowError("Negative key count %d in TWEMBucketTable::Reset()", keyCount);
    Total = 0;
    ListsMatchCounts = false;
    if (keyCount != CountsCapacity) {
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
        ThrowError("Key %d out of range 0..%d in TWEMBucketTable::Count()", key, KeyCount - 1);
    ListsMatchCounts = false;
    ++Counts[key];
}

void TWEMBucketTable::AllocateLists()
{
    if (KeyCount > 0 && !Counts) ThrowError("No counts in TWEMBucketTable::AllocateLists()");
    if (KeyCount != ListsCapacity) {
        ListsCapacity = 0;
        Reallocate(Lists, KeyCount);
        ListsCapacity = KeyCount;
    }
    int64_t total = 0;
    for (int32_t k = 0; k < KeyCount; ++k) total += int64_t{Counts[k]} + 1;
    if (total > INT32_MAX) ThrowError("Too many values (%lld) in TWEMBucketTable::AllocateLists()", (long long)total);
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
        ThrowError("Key %d out of range 0..%d in TWEMBucketTable::Add()", key, KeyCount - 1);
    if (!ListsMatchCounts) ThrowError("Lists not allocated for the counts in TWEMBucketTable::Add()");
    int32_t* list = Lists[key];
    if (list[0] >= Counts[key])
        ThrowError("(Table[i][0] > Histogram[i]) %d, %d, i = %d of %d, value = %d", list[0] + 1, Counts[key], key,
                        KeyCount, value);
    list[++list[0]] = value;
}

void TWEMBucketTable::FreeCounts()
{
    MemFree(Counts);
    Counts = nullptr;
    CountsCapacity = 0;
    ListsMatchCounts = false;
}

void TWEMBucketTable::Free()
{
    MemFree(Lists);
    MemFree(Counts);
    MemFree(Storage);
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
