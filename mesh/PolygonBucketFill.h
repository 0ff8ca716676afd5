#pragma once
// Fills a bucket table with, for every key, the polygons that have a corner with that key,
// in ascending polygon order and once per such corner: the vertex-polygon and the
// texture-vertex polygon tables. On the workers the corners are counted and placed with
// atomic bumps, then each list is sorted back into the order of a single pass.
#include "foundation/BucketTable.h"
#include "foundation/TWEMThreadCruncher.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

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
    auto overPolygons = [&](auto&& pass) {
        if (split)
            pool.ParallelFor(polygonCount, [&](int32_t begin, int32_t end) { pass.template operator()<true>(begin, end); });
        else
            pass.template operator()<false>(0, polygonCount);
    };
    auto bump = []<bool Shared>(int32_t& counter) {
        if constexpr (Shared)
            return std::atomic_ref<int32_t>(counter).fetch_add(1, std::memory_order_relaxed);
        else
            return counter++;
    };
    int32_t* counts = table.Counts;
    overPolygons([&]<bool Shared>(int32_t begin, int32_t end) {
        for (int32_t p = begin; p < end; ++p) {
            const int32_t corners = cornerCount(p);
            for (int32_t c = 0; c < corners; ++c) {
                const int32_t key = keyOf(p, c);
                if (key >= 0 && key < keyCount) bump.template operator()<Shared>(counts[key]);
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
                list[1 + bump.template operator()<Shared>(list[0])] = p;
            }
        }
    });
    if (split)
        pool.ParallelFor(keyCount, [&](int32_t begin, int32_t end) {
            for (int32_t k = begin; k < end; ++k) std::sort(lists[k] + 1, lists[k] + 1 + lists[k][0]);
        });
    table.FreeCounts();
}
