#pragma once

namespace platform {

// Seconds on a monotonic clock; only differences mean anything.
double MonotonicSeconds();

} // namespace platform
