/*
 * Exercises the critical section, semaphore and event with real threads. Atomic counters show how
 * many waiters got through: Eventually waits for the expected number, and a short sleep afterwards
 * gives a surplus waiter time to show itself. Threads are joined before the final counts are read.
 */
#include "platform/Sync.h"

#include "platform/Clock.h"
#include "platform/Thread.h"

#include <atomic>
#include "tests/platform/TestWait.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace platform;
using namespace platform_test;

namespace {

// The holder itself would be let in again, so only another thread can tell whether the section is
// taken. The probe does not block and leaves at once if it got in, so it does not alter the state.
bool TryEnterFromOtherThread(CriticalSection& cs)
{
    bool got = false;
    Thread t;
    t.Start([&] {
        got = cs.TryEnter();
        if (got) cs.Leave();
    });
    t.Join();
    return got;
}

} // namespace

TEST(CriticalSection, HolderMayEnterAgainAndOthersWaitForTheLastLeave)
{
    CriticalSection cs;
    // Three entries need three leaves: after two, one entry remains and other threads must still
    // be refused.
    cs.Enter();
    ASSERT_TRUE(cs.TryEnter()) << "not re-entrant"; // before a second Enter could hang
    cs.Enter();
    EXPECT_FALSE(TryEnterFromOtherThread(cs));
    cs.Leave();
    cs.Leave();
    EXPECT_FALSE(TryEnterFromOtherThread(cs)) << "still held once";
    cs.Leave();
    EXPECT_TRUE(TryEnterFromOtherThread(cs));
}

TEST(CriticalSection, KeepsThreadsOutOfEachOther)
{
    CriticalSection cs;
    long counter = 0; // plain on purpose: only the section protects it
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    const int threads = 4, rounds = 20000;
    std::vector<Thread> workers(threads);
    for (Thread& w : workers) {
        ASSERT_TRUE(w.Start([&] {
            for (int i = 0; i < rounds; ++i) {
                CriticalSectionLock outer(cs);
                CriticalSectionLock nested(cs);
                // fetch_add returns the previous value, so anything but 0 means another thread is
                // between here and the fetch_sub.
                if (inside.fetch_add(1) != 0) overlap = true;
                ++counter;
                inside.fetch_sub(1);
            }
        }));
    }
    for (Thread& w : workers) w.Join();
    EXPECT_FALSE(overlap);
    // 4 threads of 20000 rounds make 80000; increments lost to overlapping would leave less.
    EXPECT_EQ(counter, long(threads) * rounds);
}

TEST(Semaphore, CountsAndTimesOut)
{
    Semaphore s(2);
    EXPECT_TRUE(s.TryWait());
    EXPECT_TRUE(s.WaitFor(0));
    EXPECT_FALSE(s.TryWait());

    double start = MonotonicSeconds();
    EXPECT_FALSE(s.WaitFor(0.05));
    // The bound is 5 ms below the time-out to tolerate small timing differences.
    EXPECT_GE(MonotonicSeconds() - start, 0.045) << "the time-out was waited out";
    EXPECT_FALSE(s.WaitFor(-1.0));

    s.Release(0); // nothing
    s.Release(-3);
    EXPECT_FALSE(s.TryWait());
    s.Release(2);
    // WaitFor takes one of the two permits and Wait the other, so the untimed Wait cannot hang.
    EXPECT_TRUE(s.WaitFor(5.0));
    s.Wait();
    EXPECT_FALSE(s.TryWait());
}

TEST(Semaphore, ReleaseWakesAsManyWaitersAsItAdds)
{
    Semaphore s(0);
    std::atomic<int> through{0};
    std::vector<Thread> waiters(3);
    for (Thread& w : waiters) ASSERT_TRUE(w.Start([&] {
        s.Wait();
        ++through;
    }));
    // Permits are counted, so it does not matter whether the waiters are already blocked.
    s.Release(2);
    ASSERT_TRUE(Eventually([&] { return through.load() == 2; }));
    SleepMs(20);
    EXPECT_EQ(through.load(), 2);
    s.Release();
    for (Thread& w : waiters) w.Join();
    EXPECT_EQ(through.load(), 3);
}

TEST(Event, AutoResetReleasesExactlyOneWaiterPerSet)
{
    Event e(false, false);
    std::atomic<int> through{0};
    std::vector<Thread> waiters(3);
    for (Thread& w : waiters) ASSERT_TRUE(w.Start([&] {
        e.Wait();
        ++through;
    }));
    SleepMs(20); // let them block; if they have not, the set stays for the first to come
    e.Set();
    ASSERT_TRUE(Eventually([&] { return through.load() == 1; }));
    SleepMs(20);
    EXPECT_EQ(through.load(), 1);
    EXPECT_FALSE(e.IsSet()) << "the released waiter reset it";
    // Set again only after the previous signal was taken. An auto-reset event holds one signal at
    // most, so two quick sets could merge and leave a waiter blocked for ever in Join.
    e.Set();
    ASSERT_TRUE(Eventually([&] { return through.load() == 2; }));
    e.Set();
    for (Thread& w : waiters) w.Join();
    EXPECT_EQ(through.load(), 3);
    EXPECT_FALSE(e.IsSet());
}

TEST(Event, AutoResetSignalWaitsForOneTaker)
{
    Event e(false, true);
    EXPECT_TRUE(e.IsSet());
    EXPECT_TRUE(e.IsSet()) << "looking does not consume";
    EXPECT_TRUE(e.WaitFor(0));
    EXPECT_FALSE(e.WaitFor(0.02));
    e.Set();
    e.Set(); // setting a set event changes nothing
    EXPECT_TRUE(e.WaitFor(1.0));
    EXPECT_FALSE(e.WaitFor(0));
}

TEST(Event, ManualResetReleasesEveryoneUntilReset)
{
    Event e(true, false);
    EXPECT_FALSE(e.WaitFor(0.02));
    std::atomic<int> through{0};
    std::vector<Thread> waiters(3);
    for (Thread& w : waiters) ASSERT_TRUE(w.Start([&] {
        e.Wait();
        ++through;
    }));
    // No sleep is needed first: the event stays set, so a waiter that arrives late passes too.
    e.Set();
    for (Thread& w : waiters) w.Join();
    EXPECT_EQ(through.load(), 3);
    EXPECT_TRUE(e.IsSet());
    EXPECT_TRUE(e.WaitFor(0));
    e.Wait();
    e.Reset();
    EXPECT_FALSE(e.IsSet());
    EXPECT_FALSE(e.WaitFor(0.01));
}

TEST(Event, WaiterMayDestroyTheEventAsSoonAsItIsReleased)
{
    for (int i = 0; i < 200; ++i) {
        auto e = std::make_unique<Event>(false, false);
        Event* raw = e.get();
        Thread setter;
        // The waiter may destroy the event while Set is still returning, so Set must not touch the
        // object once the waiter can go on. The pointer is captured by value because e is reset
        // meanwhile. Many rounds vary the timing.
        ASSERT_TRUE(setter.Start([raw] { raw->Set(); }));
        e->Wait();
        e.reset();
        setter.Join();
    }
}
