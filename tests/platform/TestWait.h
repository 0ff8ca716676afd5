#pragma once
#include "platform/Clock.h"
#include "platform/Thread.h"

namespace platform_test {

// Polls until pred holds or a generous deadline passes; for waiting on other threads.
template <class Pred>
bool Eventually(Pred pred, double seconds = 10.0)
{
    double end = platform::MonotonicSeconds() + seconds;
    while (!pred()) {
        if (platform::MonotonicSeconds() > end) return false;
        platform::SleepMs(1);
    }
    return true;
}

} // namespace platform_test
