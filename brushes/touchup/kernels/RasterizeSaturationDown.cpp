// The Saturation Down kernel (mode 18, "Saturation Up-Down" with Alt): the saturation
// lowered by the brightness of the brush colour.
#include "brushes/touchup/kernels/TouchupSaturationRule.h"

#include <algorithm>

namespace {

// S' = max(S - m, 0), m = (R + G + B) / 3 of the source.
struct SaturationDownStep {
    static int Saturation(int S, const uint8_t* source, const uint8_t*)
    {
        return std::max(S - TouchupSourceMean(source), 0);
    }
};

} // namespace

bool KVX_TouchupBrush::RasterizeSaturationDown(KVX_RasterSetup& setup)
{
    return RunTouchupKernel(*this, setup, TouchupSaturationRule<SaturationDownStep>{});
}
