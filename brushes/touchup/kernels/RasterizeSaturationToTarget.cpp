// The Saturation To Target kernel (mode 14): the saturation moved toward the brush colour's,
// the less the greyer the texel, by the stroke's saturation weights.
#include "brushes/touchup/kernels/TouchupSaturationRule.h"

namespace {

// T = the saturation of the source; S' = S + q((T - S) x W[S]), W the weights.
struct SaturationToTargetStep {
    static int Saturation(int S, const uint8_t* source, const uint8_t* ramp)
    {
        uint8_t hsl[3];
        RGBToHSL(hsl, source);
        return TouchupMove(S, hsl[2], ramp[S]);
    }
};

} // namespace

bool KVX_TouchupBrush::RasterizeSaturationToTarget(KVX_RasterSetup& setup)
{
    return RunTouchupKernel(*this, setup, TouchupSaturationRule<SaturationToTargetStep>{SaturationRamp});
}
