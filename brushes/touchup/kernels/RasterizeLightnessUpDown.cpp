// The Lightness Up-Down kernel (mode 21): the three channels raised by one amount, the
// stroke alpha times the brightness of the brush image, or white, capped at 255.
#include "brushes/touchup/kernels/TouchupOneWayRules.h"

bool KVX_TouchupBrush::RasterizeLightnessUpDown(KVX_RasterSetup& setup)
{
    return RunTouchupKernel(*this, setup, TouchupLightnessShiftRule<true>{});
}
