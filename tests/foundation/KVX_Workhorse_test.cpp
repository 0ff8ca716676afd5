/*
 * Runs jobs on background threads and checks how they are collected, stopped, restarted and
 * destroyed, and how their exceptions travel. A run begins in StartThread and ends either in
 * WaitAndFinish, which hands over its result, or in a stop, which drops it. CountingJob reports
 * its progress through atomics that the test thread can poll, while the tests of the bare base
 * pass a lambda as the routine. A routine has to watch IsStopRequested itself, since a stop is a
 * request followed by a wait.
 */
#include "foundation/KVX_Workhorse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Counts up in small steps until told to stop or done; what the scene's background
// jobs look like.
class CountingJob : public KVX_Workhorse {
public:
    explicit CountingJob(int steps = 5) : Steps(steps) {}
    // The stop belongs here and not just in the base: the routine uses this class's members, which
    // are already gone when the base destructor runs.
    ~CountingJob() override { StopIfRunning(); }

    bool Start() { return StartThread(&CountingJob::Run); }

    // Reached through WaitAndFinish when a run is collected; a stopped run does not get here.
    bool Finish() override
    {
        ++FinishCalls;
        Collected = Counted.load();
        return KVX_Workhorse::Finish();
    }

    std::atomic<int> Steps;
    // Not reset by Start, so two runs of 5 steps leave 10.
    std::atomic<int> Counted{0};
    std::atomic<bool> RoutineEnded{false};
    std::atomic<int> Inside{0};
    std::atomic<int> MostInside{0};
    int FinishCalls = 0;
    int Collected = -1;

private:
    static void Run(KVX_Workhorse* self)
    {
        auto* job = static_cast<CountingJob*>(self);
        // fetch_add returns the old value, so the added 1 counts this routine too: 1 when alone, 2
        // if two overlap.
        int inside = job->Inside.fetch_add(1) + 1;
        if (inside > job->MostInside.load()) job->MostInside.store(inside);
        for (int i = 0; i < job->Steps.load() && !job->IsStopRequested(); ++i) {
            std::this_thread::sleep_for(1ms);
            job->Counted.fetch_add(1);
        }
        job->Inside.fetch_sub(1);
        job->RoutineEnded.store(true);
        job->ThreadFinished();
    }
};

} // namespace

TEST(WorkhorseTest, FinishedJobIsCollectedOnce)
{
    CountingJob job(5);
    EXPECT_FALSE(job.WaitAndFinish()); // nothing started
    ASSERT_TRUE(job.Start());
    EXPECT_TRUE(job.IsResultPending());
    EXPECT_TRUE(job.WaitAndFinish());
    EXPECT_TRUE(job.RoutineEnded.load());
    EXPECT_FALSE(job.IsRunning());
    EXPECT_EQ(job.Collected, 5);
    EXPECT_EQ(job.FinishCalls, 1);
    EXPECT_FALSE(job.WaitAndFinish());
    EXPECT_EQ(job.FinishCalls, 1);

    // The object takes a new job after collection.
    ASSERT_TRUE(job.Start());
    EXPECT_TRUE(job.WaitAndFinish());
    EXPECT_EQ(job.Collected, 10);
}

TEST(WorkhorseTest, StoppedJobIsJoinedAndNotCollected)
{
    CountingJob job(1000000);
    ASSERT_TRUE(job.Start());
    while (job.Counted.load() == 0) std::this_thread::sleep_for(1ms);
    // One step has been counted, so the routine is in its loop and the stop meets a live thread.
    EXPECT_TRUE(job.IsRunning());
    // With true the call returns after the routine has ended, so RoutineEnded can be checked at
    // once.
    job.RequestStop(true);
    EXPECT_TRUE(job.RoutineEnded.load());
    EXPECT_FALSE(job.IsRunning());
    EXPECT_TRUE(job.IsStopRequested());
    EXPECT_FALSE(job.WaitAndFinish());
    EXPECT_EQ(job.FinishCalls, 0);
}

TEST(WorkhorseTest, StartingAgainStopsTheRunningJobFirst)
{
    CountingJob job(1000000);
    ASSERT_TRUE(job.Start());
    while (job.Counted.load() == 0) std::this_thread::sleep_for(1ms);
    // The running routine reads Steps too, so it may leave by count or by the stop; either way it
    // must be gone before the next one enters.
    job.Steps = 3;
    ASSERT_TRUE(job.Start());
    // A flag left over from the stop would end the new run before its first step.
    EXPECT_FALSE(job.IsStopRequested());
    EXPECT_TRUE(job.WaitAndFinish());
    EXPECT_EQ(job.MostInside.load(), 1); // never two routines at once
}

TEST(WorkhorseTest, DestroyingARunningJobWaitsForIt)
{
    // A routine that uses only the base: the base destructor stops and joins it.
    static std::atomic<bool> ended;
    // Reset because a static keeps its value if the test is repeated in one process; being static
    // also lets the lambda use it without a capture.
    ended = false;
    struct Plain : KVX_Workhorse {};
    {
        Plain job;
        ASSERT_TRUE(job.StartThread([](KVX_Workhorse* self) {
            while (!self->IsStopRequested()) std::this_thread::sleep_for(1ms);
            ended = true;
            self->ThreadFinished();
        }));
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(ended.load());
}

TEST(WorkhorseTest, JobMayWaitForStopOrDestroyItselfWithoutDeadlock)
{
    struct Plain : KVX_Workhorse {};
    Plain job;
    ASSERT_TRUE(job.StartThread([](KVX_Workhorse* self) {
        // These calls come from the job's own thread, where a real join would wait for itself
        // forever.
        self->WaitForThread();
        self->RequestStop(true);
        self->StopIfRunning();
        EXPECT_FALSE(self->StartThread([](KVX_Workhorse*) {})); // cannot restart itself
        self->ThreadFinished();
    }));
    job.WaitForThread();
    EXPECT_FALSE(job.IsRunning());
    // The job requested its own stop, so there is no result to collect.
    EXPECT_FALSE(job.WaitAndFinish());

    static std::atomic<bool> deleted;
    deleted = false;
    auto* owned = new Plain;
    ASSERT_TRUE(owned->StartThread([](KVX_Workhorse* self) {
        delete self; // the destructor must not wait for its own thread
        // self is gone, so the routine reports through the static and cannot call ThreadFinished.
        deleted = true;
    }));
    while (!deleted.load()) std::this_thread::sleep_for(1ms);
}

TEST(WorkhorseTest, ExceptionInTheJobComesBackToTheCollector)
{
    struct Plain : KVX_Workhorse {};
    Plain job;
    ASSERT_TRUE(job.StartThread([](KVX_Workhorse*) { throw std::runtime_error("job failed"); }));
    try {
        job.WaitAndFinish();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "job failed");
    }
    // Rethrowing uses up the result: the next collection returns false instead of throwing again.
    EXPECT_FALSE(job.IsRunning());
    EXPECT_FALSE(job.IsResultPending());
    EXPECT_FALSE(job.WaitAndFinish());

    // A stopped job's failure is dropped with its result.
    ASSERT_TRUE(job.StartThread([](KVX_Workhorse* self) {
        while (!self->IsStopRequested()) std::this_thread::sleep_for(1ms);
        throw std::runtime_error("late failure");
    }));
    job.RequestStop(true);
    EXPECT_NO_THROW(EXPECT_FALSE(job.WaitAndFinish()));
}
