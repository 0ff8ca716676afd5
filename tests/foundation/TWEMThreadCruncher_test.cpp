/*
 * Runs parallel loops and hand-assigned jobs through thread cruncher pools and compares ranges,
 * threads and results with exact values. A loop cuts its count into shares, does the first on the
 * calling thread and returns once all of them are done. Direct jobs need a reservation first, then
 * an active worker count, filled slots and RunAndJoin. A loop started inside a callback of the
 * same busy pool runs inline. The memory and point functions work on the process-wide pool, so
 * tests that resize it end with ResetThreadCruncher(0).
 */
#include "foundation/TWEMThreadCruncher.h"

#include "foundation/TWEMMatrix4.h"
#include "foundation/TWEMSystem.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

struct SeenRange {
    int32_t Begin;
    int32_t End;
    bool OnCaller;
    // Begin alone is enough to sort by, since the ranges of one loop do not overlap.
    bool operator<(const SeenRange& o) const { return Begin < o.Begin; }
};

// Runs one parallel-for and answers the ranges it was split into, sorted.
std::vector<SeenRange> RecordRanges(TWEMThreadCruncher& pool, int32_t count)
{
    std::mutex lock;
    std::vector<SeenRange> seen;
    // Taken before the loop starts, because inside the callback the same call names whichever
    // thread runs that range.
    const platform::ThreadId caller = platform::CurrentThreadId();
    pool.ParallelFor(count, [&](int32_t b, int32_t e) {
        // Ranges finish on several threads at once, so the vector needs the lock, and their
        // arrival order means nothing until the sort below.
        std::lock_guard<std::mutex> g(lock);
        seen.push_back({b, e, platform::CurrentThreadId() == caller});
    });
    std::sort(seen.begin(), seen.end());
    return seen;
}

} // namespace

TEST(ThreadCruncherTest, ConstructorClampsTheWorkerCount)
{
    EXPECT_EQ(TWEMThreadCruncher(0).GetConfiguredWorkers(), 1);
    EXPECT_EQ(TWEMThreadCruncher(3).GetConfiguredWorkers(), 3);
    EXPECT_EQ(TWEMThreadCruncher(99).GetConfiguredWorkers(), MaxCruncherWorkers);

    // The process-wide pool follows the message centre's thread count.
    const int32_t saved = WEMSystem().GetThreadCount();
    WEMSystem().SetThreadCount(3);
    // With 0 the new pool takes its size from the system's thread count, so that count has to be
    // set first; a positive argument, as below, overrides it.
    ResetThreadCruncher(0);
    EXPECT_EQ(GetThreadCruncher().GetConfiguredWorkers(), 3);
    ResetThreadCruncher(2);
    EXPECT_EQ(GetThreadCruncher().GetConfiguredWorkers(), 2);
    // Restored before the last reset, so that later tests get a pool of the original size.
    WEMSystem().SetThreadCount(saved);
    ResetThreadCruncher(0);
}

TEST(ThreadCruncherTest, SplitsIntoTheExpectedRanges)
{
    struct Case {
        int32_t Workers;
        int32_t Count;
        std::vector<std::pair<int32_t, int32_t>> Ranges;
    };
    // The share is the count divided by the workers, rounded down. With 3 workers and 100 items it
    // is 33, so two ranges hold 33 and the last one 34. If the share falls below 32, the whole
    // count becomes a single range.
    const Case cases[] = {
        {4, 0, {}},
        {4, 31, {{0, 31}}},                    // small work runs inline
        {8, 255, {{0, 255}}},                  // share 31 < 32: one range on the caller
        {3, 100, {{0, 33}, {33, 66}, {66, 100}}},
        {8, 1000, {{0, 125}, {125, 250}, {250, 375}, {375, 500}, {500, 625}, {625, 750}, {750, 875}, {875, 1000}}},
        {2, 65, {{0, 32}, {32, 65}}},          // the last range takes the remainder
        {1, 5000, {{0, 5000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("workers " + std::to_string(c.Workers) + ", count " + std::to_string(c.Count));
        TWEMThreadCruncher pool(c.Workers);
        std::vector<SeenRange> seen = RecordRanges(pool, c.Count);
        // Stops the test on a size mismatch, as the loop below indexes both lists with the same i.
        ASSERT_EQ(seen.size(), c.Ranges.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].Begin, c.Ranges[i].first);
            EXPECT_EQ(seen[i].End, c.Ranges[i].second);
        }
        // The caller always does the first share itself.
        if (!seen.empty()) {
            EXPECT_TRUE(seen[0].OnCaller);
        }
        EXPECT_FALSE(pool.IsBusy());
    }
}

TEST(ThreadCruncherTest, VisitsEveryIndexExactlyOnce)
{
    // The counts lie on both sides of the points where splitting starts: with 4 workers, 127 gives
    // a share of 31 and stays whole, while 128 gives 32 and is split.
    const int32_t counts[] = {32, 33, 63, 64, 127, 128, 129, 1000, 4097, 100003};
    for (int32_t workers : {1, 2, 3, 4, 8}) {
        TWEMThreadCruncher pool(workers);
        for (int32_t count : counts) {
            SCOPED_TRACE("workers " + std::to_string(workers) + ", count " + std::to_string(count));
            // make_unique value-initialises the array, so the counters start at 0. They are atomic
            // because a faulty split could let two threads hit the same index.
            auto hits = std::make_unique<std::atomic<int>[]>(static_cast<size_t>(count));
            // Repeated so that the hand-over between jobs is exercised too.
            for (int round = 0; round < 20; ++round) {
                pool.ParallelFor(count, [&](int32_t b, int32_t e) {
                    for (int32_t i = b; i < e; ++i) hits[i].fetch_add(1, std::memory_order_relaxed);
                });
            }
            int32_t wrong = 0;
            // Adds 1 for each index not visited exactly 20 times, so a bad split gives one failure
            // with a total rather than up to 100003 messages.
            for (int32_t i = 0; i < count; ++i) wrong += hits[i].load() != 20;
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(ThreadCruncherTest, RawCallbackGetsTheCallersData)
{
    TWEMThreadCruncher pool(4);
    std::vector<int> values(1000, 0);
    pool.ParallelFor(
        1000,
        [](const TWEMCrunchRange& r) {
            // The lambda captures nothing, so the vector reaches it only through Data. Writing
            // without a lock works because each range touches its own elements.
            auto* v = static_cast<std::vector<int>*>(r.Data);
            for (int32_t i = r.Begin; i < r.End; ++i) (*v)[static_cast<size_t>(i)] = i * 2;
        },
        &values);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(values[static_cast<size_t>(i)], i * 2);
}

TEST(ThreadCruncherTest, ChooseWorkerSplitCases)
{
    struct Case {
        int32_t Count, Minimum, Configured, Workers, Share;
    };
    // Columns are count, minimum share, configured workers, then the expected workers and share.
    // 256 over 8 gives exactly 32 and is split, while 255 would give 31 and goes to one worker.
    // 100 over 32 gives a share of 3, with 4 items left over. Zero configured workers count as
    // one.
    const Case cases[] = {
        {1000, 32, 8, 8, 125}, {255, 32, 8, 1, 255}, {256, 32, 8, 8, 32}, {100, 32, 3, 3, 33},
        {100, 1, 32, 32, 3},   {31, 32, 1, 1, 31},   {0, 32, 4, 1, 0},    {10, 1, 0, 1, 10},
    };
    for (const Case& c : cases) {
        // No case expects -1, so an output that was never written shows up.
        int32_t workers = -1, share = -1;
        ChooseWorkerSplit(c.Count, c.Minimum, c.Configured, workers, share);
        EXPECT_EQ(workers, c.Workers) << c.Count << "/" << c.Minimum << "/" << c.Configured;
        EXPECT_EQ(share, c.Share) << c.Count << "/" << c.Minimum << "/" << c.Configured;
    }
    TWEMThreadCruncher pool(4);
    int32_t workers = 0, share = 0;
    // The member takes the configured count from its pool: 400 items over 4 workers make shares of
    // 100.
    pool.ChooseWorkerSplit(400, 32, workers, share);
    EXPECT_EQ(workers, 4);
    EXPECT_EQ(share, 100);
    try {
        // A minimum of 0 is refused with an exception rather than raised to 1.
        pool.ChooseWorkerSplit(400, 0, workers, share);
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "MinimumTheshold cannot be less than 1");
    }
}

TEST(ThreadCruncherTest, NestedCallsRunInline)
{
    TWEMThreadCruncher pool(4);
    std::atomic<int> innerCalls{0};
    std::atomic<int> innerOnOtherThread{0};
    std::atomic<int> innerWrongRange{0};
    pool.ParallelFor(1000, [&](int32_t, int32_t) {
        // Read anew in each outer range, as those run on different threads; the inner loop has to
        // stay on the thread that started it.
        const platform::ThreadId me = platform::CurrentThreadId();
        pool.ParallelFor(1000, [&](int32_t b, int32_t e) {
            innerCalls.fetch_add(1);
            innerOnOtherThread += platform::CurrentThreadId() != me;
            innerWrongRange += b != 0 || e != 1000;
        });
    });
    EXPECT_EQ(innerCalls.load(), 4); // once per outer range, each one whole
    EXPECT_EQ(innerOnOtherThread.load(), 0);
    EXPECT_EQ(innerWrongRange.load(), 0);
    EXPECT_FALSE(pool.IsBusy());
}

TEST(ThreadCruncherTest, FillInsideACallbackOfTheProcessPoolRunsInline)
{
    ResetThreadCruncher(4);
    std::vector<unsigned char> bytes(4 * 10000, 0);
    // 128 items over 4 workers give ranges starting at 0, 32, 64 and 96, so b / 32 picks block 0
    // to 3. Only the start is used: if the loop ran as one range, just the first block would be
    // filled and the check would fail.
    GetThreadCruncher().ParallelFor(4 * 32, [&](int32_t b, int32_t) {
        ParallelMemSet(bytes.data() + (b / 32) * 10000, 0xAB, 10000);
    });
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](unsigned char c) { return c == 0xAB; }));
    ResetThreadCruncher(0);
}

TEST(ThreadCruncherTest, CallFromAWorkerIntoAnIdlePoolIsFatal)
{
    // The threadsafe style re-executes the test binary for the child, so it does not begin as a
    // fork of a process that already ran pool threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TWEMThreadCruncher outer(2);
            TWEMThreadCruncher idle(2);
            const platform::ThreadId caller = platform::CurrentThreadId();
            outer.ParallelFor(64, [&](int32_t, int32_t) {
                // 64 items make two ranges of 32, one on the caller and one on the worker. The
                // worker's call must end the process with code 1. The caller sleeps meanwhile, so
                // that the worker gets there well before the exit(0) that would fail the test.
                if (platform::CurrentThreadId() != caller) idle.ParallelFor(1000, [](int32_t, int32_t) {});
                else std::this_thread::sleep_for(std::chrono::seconds(5));
            });
            std::exit(0);
        },
        ::testing::ExitedWithCode(1),
        "Absolutely cannot call the thread cruncher from within the thread cruncher!");
    // A reservation made from a worker is refused the same way, busy pool or not.
    EXPECT_EXIT(
        {
            TWEMThreadCruncher pool(2);
            const platform::ThreadId caller = platform::CurrentThreadId();
            pool.ParallelFor(64, [&](int32_t, int32_t) {
                // Here the pool is the busy one itself. A loop would run inline in this place, but
                // a reservation is still refused on a worker thread.
                if (platform::CurrentThreadId() != caller) pool.Reserve();
                else std::this_thread::sleep_for(std::chrono::seconds(5));
            });
            std::exit(0);
        },
        ::testing::ExitedWithCode(1),
        "Absolutely cannot call the thread cruncher from within the thread cruncher!");
}

TEST(ThreadCruncherTest, ExceptionComesBackAfterEveryRangeIsDone)
{
    // Ranges live on the caller's stack: the caller must not unwind while another
    // thread still works on one.
    for (int32_t workers : {1, 2, 4}) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        TWEMThreadCruncher pool(workers);
        std::atomic<int> finishedOtherRanges{0};
        try {
            // workers * 100 items give a share of 100, hence exactly one range per worker, with
            // the one at 0 on the caller.
            pool.ParallelFor(workers * 100, [&](int32_t b, int32_t) {
                if (b == 0) throw std::runtime_error("caller range failed");
                // Keeps the other ranges running after the caller's range has thrown. If
                // ParallelFor returned early, the count read after the catch would be too low.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                finishedOtherRanges.fetch_add(1);
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "caller range failed");
        }
        EXPECT_EQ(finishedOtherRanges.load(), workers - 1);
        EXPECT_FALSE(pool.IsBusy());

        // The pool is usable again, and an exception from another range comes back too.
        std::vector<SeenRange> seen = RecordRanges(pool, workers * 100);
        EXPECT_EQ(static_cast<int32_t>(seen.size()), workers);
        // With one worker the only range starts at 0, so the callback below would never throw.
        if (workers > 1) {
            EXPECT_THROW(pool.ParallelFor(workers * 100,
                                          [&](int32_t b, int32_t) {
                                              if (b != 0) throw std::logic_error("worker range failed");
                                          }),
                         std::logic_error);
            EXPECT_FALSE(pool.IsBusy());
        }
    }
}

TEST(ThreadCruncherTest, FirstExceptionWinsWhenSeveralRangesThrow)
{
    TWEMThreadCruncher pool(4);
    // The other ranges throw only once range 0 has thrown, however the threads are scheduled.
    std::atomic<bool> firstThrown{false};
    try {
        pool.ParallelFor(400, [&](int32_t b, int32_t) {
            if (b == 0) {
                firstThrown = true;
                throw std::runtime_error("first");
            }
            // The wait is bounded, so the test fails instead of hanging if range 0 is never
            // started.
            for (int i = 0; i < 10000 && !firstThrown; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Long enough for range 0's exception to be recorded on a machine busy with builds.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            throw std::runtime_error("later");
        });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
    // No error is left over for the next job.
    EXPECT_NO_THROW(pool.ParallelFor(400, [](int32_t, int32_t) {}));
}

TEST(ThreadCruncherTest, ConcurrentCallersFromTwoThreadsBothComplete)
{
    TWEMThreadCruncher pool(4);
    constexpr int32_t kCount = 5000;
    auto run = [&pool](std::vector<int>& out) {
        // Each round adds 1 to every element, so 200 is the only right result: a lost range leaves
        // less, a repeated one more. The two threads compete for one pool but have separate
        // vectors, so plain ints will do.
        for (int round = 0; round < 200; ++round)
            pool.ParallelFor(kCount, [&](int32_t b, int32_t e) {
                for (int32_t i = b; i < e; ++i) out[static_cast<size_t>(i)] += 1;
            });
    };
    std::vector<int> a(kCount, 0), b(kCount, 0);
    std::thread other([&] { run(b); });
    run(a);
    // Has to come before b is read, and before the vectors and the pool go out of scope.
    other.join();
    EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](int v) { return v == 200; }));
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](int v) { return v == 200; }));
}

TEST(ThreadCruncherTest, DirectJobsRunOnceEachAndJoin)
{
    TWEMThreadCruncher pool(4);
    struct Job {
        platform::ThreadId Thread = 0;
        int Runs = 0;
    };
    Job jobs[MaxCruncherWorkers];
    auto fn = [](void* p) {
        auto* job = static_cast<Job*>(p);
        job->Thread = platform::CurrentThreadId();
        // No atomic is needed: each Job is used by one slot, and slot 1 gets its second run only
        // after the first was joined.
        ++job->Runs;
    };
    {
        // Holds the pool for the whole block; leaving the block releases it, which the IsBusy
        // check afterwards confirms.
        TWEMCruncherReservation reservation(pool);
        EXPECT_TRUE(pool.IsBusy());
        // Active workers are clamped to the configured count, so 99 becomes 4.
        pool.SetActiveWorkers(99);
        EXPECT_EQ(pool.GetActiveWorkers(), 4);
        pool.SetActiveWorkers(3);
        ASSERT_EQ(pool.GetActiveWorkers(), 3);
        for (int32_t i = 0; i < 3; ++i) pool.AssignJob(i, fn, &jobs[i]);
        // With 3 active workers the valid slots are 0 to 2.
        EXPECT_THROW(pool.AssignJob(3, fn, &jobs[3]), std::logic_error);
        pool.RunAndJoin();
        // A slot can take a new job once joined.
        pool.AssignJob(1, fn, &jobs[1]);
        // Only slot 1 was filled again. Slots 0 and 2 are still active but must not repeat their
        // old jobs, hence the run counts 1, 2 and 1 below.
        pool.RunAndJoin();
    }
    EXPECT_FALSE(pool.IsBusy());
    // Slot 0 belongs to the thread that calls RunAndJoin, like the first range of a loop.
    EXPECT_EQ(jobs[0].Thread, platform::CurrentThreadId());
    EXPECT_EQ(jobs[0].Runs, 1);
    EXPECT_EQ(jobs[1].Runs, 2);
    EXPECT_EQ(jobs[2].Runs, 1);
    EXPECT_EQ(jobs[3].Runs, 0);

    // Without a reservation the direct-job calls refuse.
    EXPECT_THROW(pool.AssignJob(0, fn, &jobs[0]), std::logic_error);
}

TEST(ThreadCruncherTest, ReservationEndedByAnExceptionRunsNothingAndFreesThePool)
{
    TWEMThreadCruncher pool(2);
    std::atomic<int> runs{0};
    auto count = [](void* p) { static_cast<std::atomic<int>*>(p)->fetch_add(1); };
    try {
        TWEMCruncherReservation reservation(pool);
        pool.SetActiveWorkers(2);
        // This job is assigned but never started: the throw skips RunAndJoin and unwinds the
        // reservation, which has to discard the job and free the pool.
        pool.AssignJob(1, count, &runs);
        throw std::runtime_error("preparing job 0 failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(pool.IsBusy());
    {
        // The forgotten job does not come back with the next one.
        TWEMCruncherReservation reservation(pool);
        // Slot 1 is active again but left empty. A job remaining from the first reservation would
        // run here and make the total 2 instead of 1.
        pool.SetActiveWorkers(2);
        pool.AssignJob(0, count, &runs);
        pool.RunAndJoin();
    }
    EXPECT_EQ(runs.load(), 1);

    // A direct job's exception comes back from RunAndJoin.
    TWEMCruncherReservation reservation(pool);
    pool.SetActiveWorkers(2);
    // Slot 0 does nothing, so the exception can only come from slot 1.
    pool.AssignJob(0, [](void*) {}, nullptr);
    pool.AssignJob(1, [](void*) { throw std::runtime_error("job 1"); }, nullptr);
    EXPECT_THROW(pool.RunAndJoin(), std::runtime_error);
}

TEST(ThreadCruncherTest, ReservationInsideACallbackRunsItsJobsInline)
{
    TWEMThreadCruncher pool(2);
    const platform::ThreadId caller = platform::CurrentThreadId();
    std::atomic<int> innerRuns{0};
    std::atomic<int> innerElsewhere{0};
    pool.ParallelFor(64, [&](int32_t b, int32_t) {
        // The other range starts at 32 and returns at once, since a reservation on a worker thread
        // would end the process.
        if (b != 0) return; // the caller's range
        TWEMCruncherReservation inner(pool);
        pool.SetActiveWorkers(2);
        // fn captures nothing, so everything it needs travels through this struct. It lives on the
        // callback's stack, so the jobs must be joined before the callback returns.
        struct Ctx {
            std::atomic<int>* Runs;
            std::atomic<int>* Elsewhere;
            platform::ThreadId Caller;
        } ctx{&innerRuns, &innerElsewhere, caller};
        auto fn = [](void* p) {
            auto* c = static_cast<Ctx*>(p);
            c->Runs->fetch_add(1);
            *c->Elsewhere += platform::CurrentThreadId() != c->Caller;
        };
        pool.AssignJob(0, fn, &ctx);
        pool.AssignJob(1, fn, &ctx);
        pool.RunAndJoin();
    });
    // Both slots ran, and both on the thread that made the reservation, although 2 workers were
    // active.
    EXPECT_EQ(innerRuns.load(), 2);
    EXPECT_EQ(innerElsewhere.load(), 0);
    EXPECT_FALSE(pool.IsBusy());
}

class ParallelMemoryTest : public ::testing::TestWithParam<int32_t> {
protected:
    // The functions under test take no pool argument, so the parameter sets the size of the
    // process-wide pool instead. Results must be the same for each size.
    void SetUp() override { ResetThreadCruncher(GetParam()); }
    void TearDown() override { ResetThreadCruncher(0); }
};

TEST_P(ParallelMemoryTest, CopiesAndFills)
{
    ParallelMemCopy(nullptr, nullptr, 0); // nothing to do, nothing touched

    const size_t sizes[] = {1, 31, 32, 1000, 1 << 20};
    for (size_t n : sizes) {
        std::vector<unsigned char> src(n), dst(n, 0);
        // The bytes repeat only every 256 positions, so a piece copied to a slightly wrong offset
        // shows up.
        for (size_t i = 0; i < n; ++i) src[i] = static_cast<unsigned char>(i * 7 + 3);
        ParallelMemCopy(dst.data(), src.data(), n);
        EXPECT_EQ(dst, src) << n;
        ParallelMemSet(dst.data(), 0x5A, n);
        EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](unsigned char c) { return c == 0x5A; })) << n;
        std::vector<float> f(n, 0.0f);
        // Here n counts floats, not bytes.
        ParallelFillFloat(f.data(), -2.5f, n);
        EXPECT_TRUE(std::all_of(f.begin(), f.end(), [](float v) { return v == -2.5f; })) << n;
    }
}

TEST_P(ParallelMemoryTest, OverlappingCopyMovesLikeMemmove)
{
    std::vector<unsigned char> a(100000), expected;
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<unsigned char>(i * 13);
    expected = a;
    // Serves as the reference. Source and target share 89000 bytes and the target lies higher, so
    // a plain forward copy would overwrite source bytes before reading them.
    std::memmove(expected.data() + 1000, expected.data(), 90000);
    ParallelMemCopy(a.data() + 1000, a.data(), 90000);
    EXPECT_EQ(a, expected);
}

TEST_P(ParallelMemoryTest, TransformPoints)
{
    TWEMMatrix4 identity;
    identity.SetIdentity();
    TransformPoints(nullptr, 1000, identity); // the identity touches nothing

    std::vector<float> pts(3 * 5000);
    // Whole numbers from -40 to 56, so the float sums below are exact and can be compared with
    // ASSERT_EQ.
    for (size_t i = 0; i < pts.size(); ++i) pts[i] = static_cast<float>(i % 97) - 40.0f;
    const std::vector<float> original = pts;

    TransformPoints(pts.data(), 5000, identity);
    EXPECT_EQ(pts, original);

    TWEMMatrix4 move;
    move.SetTranslation(1.0f, 2.0f, 3.0f);
    TransformPoints(pts.data(), 5000, move);
    // i % 3 is the coordinate within the point, so x grows by 1, y by 2 and z by 3.
    for (size_t i = 0; i < pts.size(); ++i) ASSERT_EQ(pts[i], original[i] + static_cast<float>(i % 3 + 1)) << i;

    // A general matrix: rows of the storage order multiply x, y, z; the fourth column is ignored.
    TWEMMatrix4 m;
    // The entries run from 0.5 to 8 in steps of 0.5, which keeps the products and sums exact in
    // float. The new x, for example, is 0.5x + 2.5y + 4.5z + 6.5.
    for (int i = 0; i < 16; ++i) m.m[i] = static_cast<float>(i + 1) * 0.5f;
    pts = original;
    TransformPoints(pts.data(), 5000, m);
    for (size_t p = 0; p < 5000; ++p) {
        const float x = original[3 * p], y = original[3 * p + 1], z = original[3 * p + 2];
        for (int c = 0; c < 3; ++c) {
            float want = m.m[c] * x + m.m[4 + c] * y + m.m[8 + c] * z + m.m[12 + c];
            ASSERT_EQ(pts[3 * p + static_cast<size_t>(c)], want) << p;
        }
    }

    // A subset: listed points only; out-of-range indices are skipped.
    pts = original;
    std::vector<int32_t> indices;
    for (int32_t i = 0; i < 5000; i += 3) indices.push_back(i);
    // -1 and 5000 are the nearest indices outside the valid 0 to 4999.
    indices.push_back(-1);
    indices.push_back(5000);
    TransformPointSubset(pts.data(), 5000, move, indices.data(), static_cast<int32_t>(indices.size()));
    for (size_t i = 0; i < pts.size(); ++i) {
        // i / 3 is the point number, and every third point was listed. Float 10 is the y of point
        // 3, so it grows by 2; float 13 belongs to point 4 and stays as it was.
        const bool listed = (i / 3) % 3 == 0;
        ASSERT_EQ(pts[i], original[i] + (listed ? static_cast<float>(i % 3 + 1) : 0.0f)) << i;
    }
}

// With 1 worker the pool has no second thread to share with, so that run is the serial counterpart
// to those with 2 and 4.
INSTANTIATE_TEST_SUITE_P(Workers, ParallelMemoryTest, ::testing::Values(1, 2, 4),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return "W" + std::to_string(info.param);
                         });
