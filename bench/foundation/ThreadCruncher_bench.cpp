// The pool carries every large loop over vertices, pixels and bytes. Three figures at
// 1, 2, 4 and 8 workers: the cost of one parallel-for over 10^4 items with nothing to
// do, and the rate of a memory-bound and a compute-bound loop. Each is measured beside
// a plain fork-join over std::thread and, where TBB is present, tbb::parallel_for with
// the same number of threads and the same static split.
//
// Map of this file:
//   the three loop bodies, over [b, e)
//   the three ways of running a body over [0, count) with a given number of workers
#include "foundation/TWEMThreadCruncher.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#ifdef VP_HAVE_TBB
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>
#endif

namespace {

constexpr int32_t kOverheadItems = 10000;
constexpr int32_t kMemoryItems = 1 << 24;  // two 64 MB float arrays
constexpr int32_t kComputeItems = 1 << 18;

TWEMThreadCruncher& Pool(int workers)
{
    static std::map<int, std::unique_ptr<TWEMThreadCruncher>> pools;
    auto& p = pools[workers];
    if (!p) p = std::make_unique<TWEMThreadCruncher>(workers);
    return *p;
}

// ==== the three loop bodies, over [b, e) ====

void EmptyBody(int32_t b, int32_t e)
{
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(e);
}

struct MemoryData {
    std::vector<float> In = std::vector<float>(kMemoryItems, 1.5f);
    std::vector<float> Out = std::vector<float>(kMemoryItems, 0.0f);
};

MemoryData& Memory()
{
    static MemoryData data;
    return data;
}

void MemoryBody(int32_t b, int32_t e)
{
    const float* in = Memory().In.data();
    float* out = Memory().Out.data();
    for (int32_t i = b; i < e; ++i) out[i] = in[i] * 0.75f + 2.0f;
}

std::vector<float>& ComputeOut()
{
    static std::vector<float> out(kComputeItems);
    return out;
}

void ComputeBody(int32_t b, int32_t e)
{
    float* out = ComputeOut().data();
    for (int32_t i = b; i < e; ++i) {
        float x = static_cast<float>(i) * 1e-4f;
        float acc = 0.0f;
        for (int k = 0; k < 64; ++k) acc += std::sin(x + static_cast<float>(k)) * 0.5f;
        out[i] = acc;
    }
}

using Body = void (*)(int32_t, int32_t);

// ==== the three ways of running a body over [0, count) with a given number of workers ====

void RunCruncher(int workers, int32_t count, Body body)
{
    Pool(workers).ParallelFor(count, body);
}

// New threads for every call, the caller doing the first share: what a loop without a
// pool would do.
void RunForkJoin(int workers, int32_t count, Body body)
{
    const int32_t share = count / workers;
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(workers));
    for (int j = 1; j < workers; ++j) {
        int32_t b = j * share;
        int32_t e = j + 1 == workers ? count : b + share;
        threads.emplace_back(body, b, e);
    }
    body(0, workers == 1 ? count : share);
    for (auto& t : threads) t.join();
}

#ifdef VP_HAVE_TBB
tbb::task_arena& Arena(int workers)
{
    static std::map<int, std::unique_ptr<tbb::task_arena>> arenas;
    auto& a = arenas[workers];
    if (!a) {
        a = std::make_unique<tbb::task_arena>(workers);
        a->initialize();
    }
    return *a;
}

void RunTbb(int workers, int32_t count, Body body)
{
    Arena(workers).execute([&] {
        tbb::parallel_for(
            tbb::blocked_range<int32_t>(0, count),
            [body](const tbb::blocked_range<int32_t>& r) { body(r.begin(), r.end()); },
            tbb::static_partitioner());
    });
}
#endif

using Runner = void (*)(int, int32_t, Body);

template <Runner run>
void Overhead(benchmark::State& state)
{
    const int workers = static_cast<int>(state.range(0));
    run(workers, kOverheadItems, EmptyBody); // threads up before timing
    for (auto _ : state) run(workers, kOverheadItems, EmptyBody);
    state.SetItemsProcessed(state.iterations() * kOverheadItems);
}

template <Runner run>
void MemoryBound(benchmark::State& state)
{
    const int workers = static_cast<int>(state.range(0));
    run(workers, kMemoryItems, MemoryBody); // pages touched before timing
    for (auto _ : state) {
        run(workers, kMemoryItems, MemoryBody);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kMemoryItems) * 2 * int64_t(sizeof(float)));
}

template <Runner run>
void ComputeBound(benchmark::State& state)
{
    const int workers = static_cast<int>(state.range(0));
    run(workers, kComputeItems, ComputeBody);
    for (auto _ : state) {
        run(workers, kComputeItems, ComputeBody);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kComputeItems);
}

void Workers(benchmark::internal::Benchmark* b)
{
    b->ArgName("workers")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();
}

// Interleaved, so that each figure and its baselines run under the same conditions.
BENCHMARK(Overhead<RunCruncher>)->Name("BM_ParallelForOverhead/Cruncher")->Apply(Workers);
#ifdef VP_HAVE_TBB
BENCHMARK(Overhead<RunTbb>)->Name("BM_ParallelForOverhead/TBB")->Apply(Workers);
#endif
BENCHMARK(Overhead<RunForkJoin>)->Name("BM_ParallelForOverhead/ForkJoin")->Apply(Workers);
BENCHMARK(MemoryBound<RunCruncher>)->Name("BM_MemoryBound/Cruncher")->Apply(Workers);
#ifdef VP_HAVE_TBB
BENCHMARK(MemoryBound<RunTbb>)->Name("BM_MemoryBound/TBB")->Apply(Workers);
#endif
BENCHMARK(MemoryBound<RunForkJoin>)->Name("BM_MemoryBound/ForkJoin")->Apply(Workers);
BENCHMARK(ComputeBound<RunCruncher>)->Name("BM_ComputeBound/Cruncher")->Apply(Workers);
#ifdef VP_HAVE_TBB
BENCHMARK(ComputeBound<RunTbb>)->Name("BM_ComputeBound/TBB")->Apply(Workers);
#endif
BENCHMARK(ComputeBound<RunForkJoin>)->Name("BM_ComputeBound/ForkJoin")->Apply(Workers);

} // namespace
