// The Contrast Up-Down kernel (mode 25): the pre-stroke colours steepened round middle
// grey by as much as the source brightness and the strength say, laid down by the stroke
// alpha.
#include "brushes/touchup/kernels/TouchupContrastRule.h"

bool KVX_TouchupBrush::RasterizeContrastUpDown(KVX_RasterSetup& setup)
{
    return RunTouchupKernel(*this, setup, TouchupContrastRule<true>{});
}
