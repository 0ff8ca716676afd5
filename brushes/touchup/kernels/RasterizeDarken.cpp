// The Darken kernel (mode 30, "Lightness Up-Down" with Alt): the three channels lowered by
// one amount, the stroke alpha times the source brightness, floored at 0.
#include "brushes/touchup/kernels/TouchupOneWayRules.h"

bool KVX_TouchupBrush::RasterizeDarken(KVX_RasterSetup& setup)
{
    return RunTouchupKernel(*this, setup, TouchupLightnessShiftRule<false>{});
}
