#pragma once
// Groups integer values by a small integer key in two passes, as a counting sort does:
// count every value under its key, then carve one exactly sized list per key out of a
// single block and fill it. Blocks are kept between uses and reallocated only when a
// size changes.
//
// Use: Reset(n); Count(key) for every value; AllocateLists(); Add(key, value) for every
// value; read Lists[key] (Lists[key][0] is the fill count, the values follow).
#include <cstdint>

class TWEMBucketTable {
public:
    TWEMBucketTable() = default;
    TWEMBucketTable(const TWEMBucketTable&) = delete;
    TWEMBucketTable& operator=(const TWEMBucketTable&) = delete;
    ~TWEMBucketTable() { Free(); }

    void Reset(int32_t keyCount);
    void Count(int32_t key);
    void AllocateLists();
    void Add(int32_t key, int32_t value);
    void FreeCounts();   // keeps the filled lists
    void Free();
    static void Free(void* table);   // the same, as a clean-up callback

    int32_t* Counts = nullptr;
    int32_t KeyCount = 0;
    int32_t* Storage = nullptr;
    int32_t Total = 0;
    int32_t CountsCapacity = 0;
    int32_t ListsCapacity = 0;
    int32_t StorageCapacity = 0;
    int32_t** Lists = nullptr;

private:
    // Set by AllocateLists; counting again or dropping the counts makes the layout stale.
    bool ListsMatchCounts = false;
};
