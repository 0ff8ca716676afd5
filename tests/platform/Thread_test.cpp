/*
 * Follows Thread objects from start through join to reuse, move and destruction, including calls
 * made from inside the thread itself. Where a test needs a thread that is surely running, the
 * function blocks on a manual-reset Event until the test sets it, which makes the checks
 * independent of scheduling. Results are read after Join, or after an event when no Thread object
 * is left to join.
 */
#include "platform/Thread.h"

#include "platform/Sync.h"

#include <atomic>
#include <gtest/gtest.h>
#include <set>
#include <stdexcept>

using namespace platform;

TEST(Thread, RunsFunctionAndReportsRunningUntilItReturns)
{
    Event go(true, false);
    std::atomic<ThreadId> seenId{0};
    Thread t;
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.GetId(), 0u);
    ASSERT_TRUE(t.Start([&] {
        seenId = CurrentThreadId();
        go.Wait();
    }));
    EXPECT_TRUE(t.IsRunning());
    EXPECT_FALSE(t.Start([] {})) << "a running thread cannot be started again";
    go.Set();
    t.Join();
    EXPECT_FALSE(t.IsRunning());
    // The id remains readable after the join, until the object is started again.
    EXPECT_EQ(seenId.load(), t.GetId());
    EXPECT_NE(t.GetId(), 0u);
    EXPECT_NE(t.GetId(), CurrentThreadId());
    EXPECT_FALSE(t.IsCurrent());
    t.Join(); // a second join does nothing

    // A finished thread object can run again, under a new id.
    ThreadId first = t.GetId();
    std::atomic<bool> ran{false};
    ASSERT_TRUE(t.Start([&] { ran = true; }));
    t.Join();
    EXPECT_TRUE(ran);
    EXPECT_NE(t.GetId(), first);
}

TEST(Thread, EveryStartedThreadIsCountedAndARefusedStartIsNot)
{
    // The counter covers the whole process and other tests add to it, so only the difference
    // counts: held once and quick twice make 3.
    const unsigned long long before = StartedThreadCount();
    Event go(true, false);
    Thread held, quick;
    ASSERT_TRUE(held.Start([&] { go.Wait(); }));
    EXPECT_FALSE(held.Start([] {})) << "still running";
    ASSERT_TRUE(quick.Start([] {}));
    quick.Join();
    ASSERT_TRUE(quick.Start([] {})) << "a finished thread object runs again";
    quick.Join();
    go.Set();
    held.Join();
    EXPECT_EQ(StartedThreadCount() - before, 3u);
}

TEST(Thread, IdsAreStableDistinctAndNeverZero)
{
    ThreadId mine = CurrentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(mine, CurrentThreadId());
    std::set<ThreadId> ids{mine};
    // The threads run one after another, when the system may hand out a native id again; a
    // repeated id would make the insert fail.
    for (int i = 0; i < 4; ++i) {
        Thread t;
        ASSERT_TRUE(t.Start([] {}));
        t.Join();
        EXPECT_TRUE(ids.insert(t.GetId()).second) << "thread ids are never reused";
    }
}

TEST(Thread, EveryPriorityRunsEvenWhenTheSystemRefusesIt)
{
    // Raised priorities often need a privilege. A refusal must not make Start fail, so the test
    // asks only whether the function ran, not at which priority.
    const Thread::Priority all[] = {Thread::Priority::Lowest,      Thread::Priority::BelowNormal,
                                    Thread::Priority::Normal,      Thread::Priority::AboveNormal,
                                    Thread::Priority::Highest,     Thread::Priority::TimeCritical};
    for (Thread::Priority p : all) {
        std::atomic<bool> ran{false};
        Thread t;
        ASSERT_TRUE(t.Start([&] { ran = true; }, p)) << static_cast<int>(p);
        t.Join();
        EXPECT_TRUE(ran) << static_cast<int>(p);
    }
    EXPECT_GE(HardwareThreadCount(), 1u);
}

TEST(Thread, JoinFromTheThreadItselfReturns)
{
    Thread t;
    std::atomic<bool> afterJoin{false};
    ASSERT_TRUE(t.Start([&] {
        EXPECT_TRUE(t.IsCurrent());
        // A thread waiting for its own end would never finish, so this call must return without
        // waiting. The outer Join must still wait, or afterJoin could be read too early.
        t.Join();
        afterJoin = true;
    }));
    t.Join();
    EXPECT_TRUE(afterJoin);
}

TEST(Thread, DestroyedFromItsOwnThreadDetachesAndKeepsRunning)
{
    auto* t = new Thread;
    Event finished(true, false);
    ASSERT_TRUE(t->Start([&] {
        delete t; // at once: Start may not even have returned yet
        finished.Set();
    }));
    // With the Thread object deleted nothing can be joined, so the event reports the end. The wait
    // also keeps the locals used by the lambda alive until then.
    EXPECT_TRUE(finished.WaitFor(10.0));
}

TEST(Thread, ExceptionIsHandedBackAfterJoin)
{
    Thread t;
    ASSERT_TRUE(t.Start([] { throw std::runtime_error("boom"); }));
    // An exception leaving a std::thread function would terminate the process; here it is stored,
    // and Join returns normally without throwing it.
    t.Join();
    std::exception_ptr e = t.TakeException();
    ASSERT_TRUE(e);
    try {
        std::rethrow_exception(e);
    } catch (const std::runtime_error& err) {
        EXPECT_STREQ(err.what(), "boom");
    }
    EXPECT_FALSE(t.TakeException()) << "handed over once";

    Thread quiet;
    ASSERT_TRUE(quiet.Start([] {}));
    quiet.Join();
    EXPECT_FALSE(quiet.TakeException());
}

TEST(Thread, MovedThreadKeepsItsThreadAndTheSourceIsEmpty)
{
    Event go(true, false);
    Thread a;
    ASSERT_TRUE(a.Start([&] { go.Wait(); }));
    ThreadId id = a.GetId();
    // The running function is unaffected by the move; id and running state pass to b, and a looks
    // as if it had never been started.
    Thread b(std::move(a));
    EXPECT_EQ(b.GetId(), id);
    EXPECT_TRUE(b.IsRunning());
    EXPECT_FALSE(a.IsRunning()); // NOLINT(bugprone-use-after-move): moved-from is empty
    EXPECT_EQ(a.GetId(), 0u);
    // The thread is still blocked on go here, so this join would hang if the moved-from object
    // still referred to it.
    a.Join();
    go.Set();
    b.Join();
    EXPECT_FALSE(b.IsRunning());
}
