#pragma once
// Rounding of floats to integers.
#include <cmath>
#include <cstdint>
#include <limits>

// Nearest integer, halves away from zero (2.5 gives 3, -2.5 gives -3); NaN gives 0 and
// values beyond the int32 range the nearest end.
inline int32_t RoundToInt(float value)
{
    if (std::isnan(value)) return 0;
    const float rounded = std::round(value); // halves away from zero
    if (rounded >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (rounded < -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(rounded);
}
