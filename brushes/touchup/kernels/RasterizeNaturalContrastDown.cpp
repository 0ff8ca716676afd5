// The lightness contrast-lowering kernel (mode 34, "Natural Contrast Up-Down" with Alt):
// the lightness flattened toward middle grey, as mode 26 steepens it.
#include "brushes/touchup/kernels/TouchupLightnessCurveRule.h"

bool KVX_TouchupBrush::RasterizeNaturalContrastDown(KVX_RasterSetup& setup)
{
    return RunTouchupKernel(*this, setup, TouchupLightnessCurveRule<false, false>{});
}
