// The Natural Contrast Up-Down kernel (mode 26): the lightness of the pre-stroke colours
// steepened round middle grey along the contrast curves, hue and saturation kept, by as
// much as the brush image's brightness, or white, and the strength say.
#include "brushes/touchup/kernels/TouchupLightnessCurveRule.h"

bool KVX_TouchupBrush::RasterizeNaturalContrastUpDown(KVX_RasterSetup& setup)
{
    return RunTouchupKernel(*this, setup, TouchupLightnessCurveRule<true, false>{});
}
