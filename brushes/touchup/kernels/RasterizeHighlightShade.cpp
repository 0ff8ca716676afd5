// The Highlight-Shade kernel (mode 27): the lightness steepened along the contrast curves
// as in mode 26, kept only where it does not fall, so light texels brighten and dark
// ones keep their colour.
#include "brushes/touchup/kernels/TouchupLightnessCurveRule.h"

bool KVX_TouchupBrush::RasterizeHighlightShade(KVX_RasterSetup& setup)
{
    return RunTouchupKernel(*this, setup, TouchupLightnessCurveRule<true, true>{});
}
