#include "brushes/TOverlay_Workhorse.h"

#include "platform/Sync.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

// The painter is process-wide: each test starts and ends without one.
class OverlayPainterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(OverlayPainter, nullptr); }
    void TearDown() override { StopOverlayPainter(); }
};

// Runs a job on the painter's thread and waits for it; the signal outlives a wait that
// gives up.
bool RunOnPainter(TOverlay_Workhorse& painter, std::function<void()> job)
{
    auto done = std::make_shared<platform::Event>(true, false);
    if (!painter.Post([done, job] {
            job();
            done->Set();
        }))
        return false;
    return done->WaitFor(10.0);
}

TEST_F(OverlayPainterTest, StartRunsOneThreadAndASecondStartDoesNothing)
{
    StartOverlayPainter();
    TOverlay_Workhorse* first = OverlayPainter;
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsRunning());
    const platform::ThreadId thread = first->GetThreadId();
    EXPECT_NE(thread, platform::CurrentThreadId());

    StartOverlayPainter();
    EXPECT_EQ(OverlayPainter, first);
    EXPECT_EQ(OverlayPainter->GetThreadId(), thread);

    // It waits for work, and work runs on its thread in posting order.
    std::string order;
    platform::ThreadId ranOn = 0;
    ASSERT_TRUE(first->Post([&] { order += 'a'; }));
    ASSERT_TRUE(RunOnPainter(*first, [&] {
        order += 'b';
        ranOn = platform::CurrentThreadId();
    }));
    EXPECT_EQ(order, "ab");
    EXPECT_EQ(ranOn, thread);
}

TEST_F(OverlayPainterTest, StopJoinsAndReleasesAndARestartMakesAFreshPainter)
{
    StopOverlayPainter(); // not started: nothing happens
    EXPECT_EQ(OverlayPainter, nullptr);

    StartOverlayPainter();
    const platform::ThreadId first = OverlayPainter->GetThreadId();
    StopOverlayPainter();
    EXPECT_EQ(OverlayPainter, nullptr);
    StopOverlayPainter(); // twice: still nothing
    EXPECT_EQ(OverlayPainter, nullptr);

    StartOverlayPainter();
    ASSERT_NE(OverlayPainter, nullptr);
    EXPECT_TRUE(OverlayPainter->IsRunning());
    EXPECT_NE(OverlayPainter->GetThreadId(), first);
    bool ran = false;
    EXPECT_TRUE(RunOnPainter(*OverlayPainter, [&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST_F(OverlayPainterTest, StopFromAJobOnThePainterDoesNotWaitForItself)
{
    StartOverlayPainter();
    TOverlay_Workhorse* painter = OverlayPainter;
    bool afterStop = false;
    // The job releases its own painter; the thread then ends by itself.
    ASSERT_TRUE(RunOnPainter(*painter, [&] {
        StopOverlayPainter();
        afterStop = true;
    }));
    EXPECT_TRUE(afterStop);
    EXPECT_EQ(OverlayPainter, nullptr);

    StartOverlayPainter();
    EXPECT_NE(OverlayPainter, nullptr);
}

TEST(TOverlay_Workhorse, AStoppedPainterRefusesWorkAndAFailingJobIsKept)
{
    TOverlay_Workhorse painter;
    EXPECT_FALSE(painter.Post(nullptr));
    ASSERT_TRUE(painter.Post([] { throw std::runtime_error("first"); }));
    ASSERT_TRUE(painter.Post([] { throw std::runtime_error("second"); }));
    bool ran = false;
    ASSERT_TRUE(RunOnPainter(painter, [&] { ran = true; }));
    EXPECT_TRUE(ran); // later jobs still run
    std::exception_ptr error = painter.TakeJobError();
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
    EXPECT_FALSE(painter.TakeJobError());

    painter.RequestStop();
    EXPECT_FALSE(painter.Post([] {}));
}

} // namespace
