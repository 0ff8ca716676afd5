#pragma once
// A clock for measuring intervals: never jumps with the wall clock.

namespace platform {

// Seconds since an unspecified start (CLOCK_MONOTONIC); never decreases.
double MonotonicSeconds();

} // namespace platform
