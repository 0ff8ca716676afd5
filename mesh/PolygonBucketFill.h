#pragma once
// Passes over the polygons on the workers with counters bumped atomically (the edge build
// uses them too), and the routine that fills a bucket table with, for every key, the polygons that have a corner with that key,
// in ascending polygon order and once per such corner: the vertex-polygon and the
// texture-vertex polygon tables. On the workers the corners are counted and placed with
// atomic bumps, then each list is sorted back into the order of a single pass.
#include "foundation/BucketTable.h"
#include "foundation/TWEMThreadCruncher.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

// The old value of counter, which goes up by one; atomically when Shared, that is when
// ranges run at once on the workers.
template <bool Shared>
inline int32_t BumpCounter(int32_t& counter)
{
    if constexpr (Shared)
        return std::atomic_ref<int32_t>(counter).fetch_add(1, std::memory_order_relaxed);
    else
        return counter++;
}

// pass.template operator()<Shared>(begin, end) over [0, count): split over the workers
// with Shared true, or as one range on this thread.
template <class Pass>
void RunPolygonPass(bool split, int32_t count, Pass&& pass)
{
    if (split)
        GetThreadCruncher().ParallelFor(count, [&](int32_t begin, int32_t end) { pass.template operator()<true>(begin, end); });
    else
        pass.template operator()<false>(0, count);
}

// cornerCount(p) gives the corners of polygon p, keyOf(p, c) the key of its corner c; keys
// outside 0..keyCount-1 are left out. Both must be safe to call from worker threads when
// onWorkers is true.
template <class CornerCount, class KeyOf>
void FillPolygonBuckets(TWEMBucketTable& table, int32_t keyCount, int32_t polygonCount, bool onWorkers,
                        const CornerCount& cornerCount, const KeyOf& keyOf)
{
    table.Reset(keyCount);
    TWEMThreadCruncher& pool = GetThreadCruncher();
    const bool split = onWorkers && pool.GetConfiguredWorkers() > 1 && polygonCount >= 2 * MinCrunchShare;
    auto overPolygons = [&](auto&& pass) { RunPolygonPass(split, polygonCount, pass); };
    int32_t* counts = table.Counts;
    overPolygons([&]<bool Shared>(int32_t begin, int32_t end) {
        for (int32_t p = begin; p < end; ++p) {
            const int32_t corners = cornerCount(p);
            for (int32_t c = 0; c < corners; ++c) {
                const int32_t key = keyOf(p, c);
                if (key >= 0 && key < keyCount) BumpCounter<Shared>(counts[key]);
            }
        }
    });
    table.AllocateLists();
    int32_t** lists = table.Lists;
    overPolygons([&]<bool Shared>(int32_t begin, int32_t end) {
        for (int32_t p = begin; p < end; ++p) {
            const int32_t corners = cornerCount(p);
            for (int32_t c = 0; c < corners; ++c) {
                const int32_t key = keyOf(p, c);
                if (key < 0 || key >= keyCount) continue;
                int32_t* list = lists[key];
                list[1 + BumpCounter<Shared>(list[0])] = p;
            }
        }
    });
    if (split)
        pool.ParallelFor(keyCount, [&](int32_t begin, int32_t end) {
            for (int32_t k = begin; k < end; ++k) std::sort(lists[k] + 1, lists[k] + 1 + lists[k][0]);
        });
    table.FreeCounts();
}
