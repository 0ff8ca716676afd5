// The Hue To Target kernel (mode 15): each texel takes the hue of the brush colour and
// keeps its own lightness and saturation, faded in by the stroke alpha. The hue is
// replaced, not turned: a partial weight blends in red, green and blue.
#include "brushes/touchup/kernels/TouchupRecolourRule.h"

bool KVX_TouchupBrush::RasterizeHueToTarget(KVX_RasterSetup& setup)
{
    return RunTouchupKernel(*this, setup, TouchupRecolourRule<false>{});
}
