#pragma once
#include "foundation/TWEMThreadCruncher.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <type_traits>

// Runs job(i) for i in [0, count) on the process-wide pool, each index once, taken up one
// at a time by whichever thread is free: for few items of long work, which ParallelFor's
// minimum share would keep on one thread.
template <class Job>
void ForEachItemOnPool(size_t count, Job&& job)
{
    if (count == 0) return;
    using J = std::remove_reference_t<Job>;
    struct Shared {
        J* Work;
        size_t Count;
        std::atomic<size_t> Next{0};
    } shared{std::addressof(job), count};
    TWEMThreadCruncher& pool = GetThreadCruncher();
    TWEMCruncherReservation reservation(pool);
    const size_t workers = static_cast<size_t>(pool.GetConfiguredWorkers());
    pool.SetActiveWorkers(static_cast<int32_t>(count < workers ? count : workers));
    for (int32_t i = 0; i < pool.GetActiveWorkers(); ++i)
        pool.AssignJob(
            i,
            [](void* data) {
            auto& s = *static_cast<Shared*>(data);
            for (size_t index; (index = s.Next.fetch_add(1)) < s.Count;) (*s.Work)(index);
            },
            &shared);
    pool.RunAndJoin();
}
