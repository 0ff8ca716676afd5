// The Colorize kernel (mode 7): each texel takes the hue and saturation of the source
// colour and keeps its own pre-stroke lightness, faded in by the stroke alpha.
#include "brushes/touchup/kernels/TouchupRecolourRule.h"

bool KVX_TouchupBrush::RasterizeColorize(KVX_RasterSetup& setup)
{
    return RunTouchupKernel(*this, setup, TouchupRecolourRule<true>{});
}
