/*
 * Checks the process-wide angle fade values and the formula that turns a viewing angle into a
 * weight. The fixture tests write through a manager, then read the global atomics directly, so
 * they cover both the setter's answer and what was stored. The formula tests pass cutoff and
 * falloff as arguments and touch no shared state. The last test reads the atomics in a loop while
 * a second thread keeps changing them.
 */
#include "core/KVX_StateVariableManager.h"

#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

namespace {

// The values are process-wide: every test leaves the load-time values behind.
class StateVariables : public ::testing::Test {
protected:
    // Googletest runs this after a failed ASSERT as well, so a test that stops early cannot pass
    // its values on to the next one.
    void TearDown() override { ResetAngleFadeValues(); }
    KVX_StateVariableManager Manager;
};

TEST_F(StateVariables, SettersClampAndAnswerTheStoredValue)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        bool Cutoff;
        float In;
        float Stored;
    };
    // The last row for each setter leaves 0.99 and 1.0 stored, and the NaN checks after the loop
    // expect exactly those values. Keep these rows last.
    const Case cases[] = {
        {true, 1.0f, 0.99f}, {true, -1.0f, 0.0f}, {true, 0.3f, 0.3f},  {true, 0.99f, 0.99f},
        {false, 2.0f, 1.0f}, {false, -0.5f, 0.0f}, {false, 0.3f, 0.3f}, {false, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.Cutoff ? "cutoff " : "falloff ") << c.In);
        const float answer = c.Cutoff ? Manager.SetFadeCutoff(c.In) : Manager.SetFadeFalloff(c.In);
        EXPECT_EQ(answer, c.Stored);
        EXPECT_EQ((c.Cutoff ? FadeCutoff : FadeFalloff).load(), c.Stored);
    }
    // A NaN (a broken preset, say) keeps what was there.
    EXPECT_EQ(Manager.SetFadeCutoff(nan), 0.99f);
    EXPECT_EQ(FadeCutoff.load(), 0.99f);
    EXPECT_EQ(Manager.SetFadeFalloff(nan), 1.0f);
    EXPECT_EQ(FadeFalloff.load(), 1.0f);

    Manager.SetAngleFade(true);
    EXPECT_TRUE(AngleFade.load());

    ResetAngleFadeValues();
    EXPECT_FALSE(AngleFade.load());
    EXPECT_EQ(FadeFalloff.load(), 0.8f);
    EXPECT_EQ(FadeCutoff.load(), 0.05f);
}

TEST(ComputeAngleFade, ShapesTheWeightByTheViewingAngle)
{
    const float view[3] = {1.0f, 0.0f, 0.0f};
    const float halfway[3] = {0.5f, 0.8660254f, 0.0f}; // d = 0.5
    const float facing[3] = {1.0f, 0.0f, 0.0f};
    const float away[3] = {-1.0f, 0.0f, 0.0f};
    const float edgeOn[3] = {0.0f, 0.0f, 1.0f};

    // ((0.25 - 0.05) / 0.95) / (1 - 0.8^3)
    EXPECT_NEAR(ComputeAngleFade(0.05f, 0.8f, view, halfway), 0.43141f, 1e-4f);
    // The quotient here is 1 / 0.488, about 2.05, so the exact 1 shows the upper clamp.
    EXPECT_EQ(ComputeAngleFade(0.05f, 0.8f, view, facing), 1.0f);
    // The dot product is squared, so a normal pointing the other way weighs the same.
    EXPECT_EQ(ComputeAngleFade(0.05f, 0.8f, view, away), 1.0f);
    // The numerator is 0 - 0.05, and a negative result is held at 0.
    EXPECT_EQ(ComputeAngleFade(0.05f, 0.8f, view, edgeOn), 0.0f);
    // No falloff: the plain normalised square above the cutoff.
    EXPECT_NEAR(ComputeAngleFade(0.0f, 0.0f, view, halfway), 0.25f, 1e-6f);
}

TEST(ComputeAngleFade, FullFalloffGivesAllOrNothingAndNeverNaN)
{
    const float view[3] = {1.0f, 0.0f, 0.0f};
    struct Case {
        float Cutoff;
        float Normal[3];
        float Expected;
        const char* What;
    };
    // Falloff 1 makes the divisor 1 - 1^3 = 0, so the sign of the numerator decides. The second
    // row gives 0.25 - 0.25 = 0, where a plain division would be 0 / 0.
    const Case cases[] = {
        {0.05f, {0.5f, 0.8660254f, 0.0f}, 1.0f, "positive numerator"},
        {0.25f, {0.5f, 0.8660254f, 0.0f}, 0.0f, "zero numerator"},
        {0.05f, {0.0f, 1.0f, 0.0f}, 0.0f, "negative numerator"},
        {0.99f, {1.0f, 0.0f, 0.0f}, 1.0f, "facing at the top cutoff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const float f = ComputeAngleFade(c.Cutoff, 1.0f, view, c.Normal);
        EXPECT_FALSE(std::isnan(f));
        EXPECT_EQ(f, c.Expected);
    }
}

TEST_F(StateVariables, AValueSetOnOneThreadIsReadWholeOnAnother)
{
    constexpr int Rounds = 20000;
    std::atomic<bool> done{false};
    platform::Thread setter;
    // Has to be an ASSERT: without a running setter, done would stay false and the loop below
    // would never end.
    ASSERT_TRUE(setter.Start([&] {
        for (int i = 0; i < Rounds; ++i) {
            Manager.SetFadeFalloff(i % 2 ? 0.25f : 0.75f);
            Manager.SetFadeCutoff(i % 2 ? 0.125f : 0.5f);
            Manager.SetAngleFade(i % 2 != 0);
        }
        done = true;
    }));
    int torn = 0;
    int reads = 0;
    // The minimum of 1000 reads keeps the check meaningful when the setter finishes first.
    while (!done.load() || reads < 1000) {
        const float falloff = FadeFalloff.load(std::memory_order_relaxed);
        const float cutoff = FadeCutoff.load(std::memory_order_relaxed);
        // The load-time value is allowed too, since reads may come before the first store.
        if (falloff != 0.8f && falloff != 0.25f && falloff != 0.75f) ++torn;
        if (cutoff != 0.05f && cutoff != 0.125f && cutoff != 0.5f) ++torn;
        (void)AngleFade.load(std::memory_order_relaxed);
        ++reads;
    }
    setter.Join();
    EXPECT_EQ(torn, 0);
    // The last round is i = 19999, which is odd, so the odd values remain.
    EXPECT_EQ(FadeFalloff.load(), 0.25f);
    EXPECT_EQ(FadeCutoff.load(), 0.125f);
    EXPECT_TRUE(AngleFade.load());
}

} // namespace
