/*
 * Pins down the contract of a lock that its owner may ask for again. TryLock waits while another
 * thread holds the lock and returns true only if this call took it; false means the caller already
 * had it. Only a call that got true should be paired with Unlock.
 */
#include "foundation/TWEMRecursiveLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

TEST(RecursiveLockTest, OwnerRelockTakesNothingAndOnlyTheOutermostUnlocks)
{
    TWEMRecursiveLock lock;
    EXPECT_TRUE(lock.TryLock());
    EXPECT_FALSE(lock.TryLock());
    EXPECT_TRUE(lock.IsHeldByCurrentThread());
    {
        TWEMRecursiveLockScope inner(lock);
        EXPECT_FALSE(inner.TookLock());
    }
    EXPECT_TRUE(lock.IsHeldByCurrentThread()); // the inner scope released nothing
    lock.Unlock();
    EXPECT_FALSE(lock.IsHeldByCurrentThread());

    // Two TryLock calls were answered by a single Unlock, so another thread can get in only if no
    // nesting was counted.
    bool otherGotIt = false;
    std::thread other([&] {
        otherGotIt = lock.TryLock();
        if (otherGotIt) lock.Unlock();
    });
    other.join();
    EXPECT_TRUE(otherGotIt);
}

TEST(RecursiveLockTest, AnotherThreadWaitsUntilTheOwnerUnlocks)
{
    TWEMRecursiveLock lock;
    ASSERT_TRUE(lock.TryLock());
    std::atomic<int> state{0}; // 1 trying, 2 got it
    std::thread other([&] {
        state = 1;
        bool took = lock.TryLock();
        state = took ? 2 : 3;
        if (took) lock.Unlock();
    });
    while (state.load() == 0) std::this_thread::yield();
    std::this_thread::sleep_for(30ms);
    // State 2 or 3 here would mean that TryLock had returned without waiting.
    EXPECT_EQ(state.load(), 1);

    // A stray unlock from a thread that does not hold it changes nothing.
    std::thread stray([&] { lock.Unlock(); });
    stray.join();
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(state.load(), 1);
    EXPECT_TRUE(lock.IsHeldByCurrentThread());

    lock.Unlock();
    other.join();
    EXPECT_EQ(state.load(), 2);
}
