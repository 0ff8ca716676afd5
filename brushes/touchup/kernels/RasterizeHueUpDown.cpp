// The Hue Up-Down kernel (mode 13): the hue of the pre-stroke colours turned forward (red
// toward green) by as much as the brush image's brightness, or white, and the strength
// say, laid down by the stroke alpha.
#include "brushes/touchup/kernels/TouchupHueRule.h"

bool KVX_TouchupBrush::RasterizeHueUpDown(KVX_RasterSetup& setup)
{
    return RunTouchupKernel(*this, setup, TouchupHueStepRule<true>{});
}
