/*
 * Reads the monotonic clock and joins seconds and nanoseconds into one double.
 */
#include "platform/Clock.h"

#include <time.h>

namespace platform {

double MonotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

} // namespace platform
