// The Saturation Up-Down kernel (mode 12): the saturation raised by the brightness of the
// brush colour, damped for nearly grey texels by the stroke's saturation weights.
#include "brushes/touchup/kernels/TouchupSaturationRule.h"

#include <algorithm>

namespace {

// S' = min(S + q(m x W[S]), 255), m = (R + G + B) / 3 of the source, W the weights.
struct SaturationUpStep {
    static int Saturation(int S, const uint8_t* source, const uint8_t* ramp)
    {
        return std::min(S + TouchupScale(TouchupSourceMean(source), ramp[S]), 255);
    }
};

} // namespace

bool KVX_TouchupBrush::RasterizeSaturationUpDown(KVX_RasterSetup& setup)
{
    return RunTouchupKernel(*this, setup, TouchupSaturationRule<SaturationUpStep>{SaturationRamp});
}
