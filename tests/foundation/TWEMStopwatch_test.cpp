/*
 * Runs the stopwatch and the interval history on a settable clock, so elapsed times are exact and
 * no test has to sleep. The fixture installs that clock at 100 seconds before each test and
 * restores the real one afterwards, which the last test uses directly.
 */
#include "foundation/TWEMStopwatch.h"

#include <gtest/gtest.h>

namespace {

double FakeNow = 0.0;
double FakeClock() { return FakeNow; }

class StopwatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeNow = 100.0;
        SetTimeSource(&FakeClock);
    }
    void TearDown() override { SetTimeSource(nullptr); }
};

} // namespace

TEST_F(StopwatchTest, ResetWatchReadsZero)
{
    TWEMStopwatch w;
    w.Reset();
    EXPECT_FALSE(w.IsRunning());
    EXPECT_EQ(w.Elapsed(), 0.0);
}

TEST_F(StopwatchTest, ResumeContinuesTheElapsedTime)
{
    TWEMStopwatch w;
    w.Start();
    FakeNow += 2;
    w.Stop();
    FakeNow += 5;
    w.Resume();
    FakeNow += 1;
    EXPECT_TRUE(w.IsRunning());
    // The 2 seconds before the stop and the 1 after the resume count; the 5 stopped seconds do
    // not.
    EXPECT_DOUBLE_EQ(w.Elapsed(), 3.0);

    double start = w.StartTime;
    FakeNow += 1;
    w.Resume(); // running: nothing changes
    EXPECT_EQ(w.StartTime, start);
}

TEST_F(StopwatchTest, StartAtMakesAStoppedWatchReadExactly)
{
    TWEMStopwatch w;
    w.StartAt(4.25);
    EXPECT_FALSE(w.IsRunning());
    EXPECT_DOUBLE_EQ(w.Elapsed(), 4.25);
}

TEST_F(StopwatchTest, HistoryKeepsTheLatestIntervalsOldestFirst)
{
    TWEMIntervalHistory h;
    h.Reference = 100.0;
    for (int i = 1; i <= 21; ++i) {
        FakeNow = 100.0 + i;
        h.Push();
    }
    ASSERT_EQ(h.Count, 20);
    // Each push stores the time since Reference. The 21 pushes give 1 to 21, the oldest drops out,
    // and Items[0] is 2.
    for (int i = 0; i < 20; ++i) EXPECT_DOUBLE_EQ(h.Items[i], i + 2.0);

    h.Resize(5);
    EXPECT_EQ(h.Count, 0);
    EXPECT_EQ(h.Capacity, 5);
    h.Free();
    h.Push(); // a freed history takes nothing and does not write out of bounds
    EXPECT_EQ(h.Count, 0);
}

TEST(StopwatchClockTest, RealClockNeverRunsBackwards)
{
    SetTimeSource(nullptr);
    double previous = GetTimeSeconds();
    for (int i = 0; i < 1000; ++i) {
        double now = GetTimeSeconds();
        ASSERT_GE(now, previous);
        previous = now;
    }
}
