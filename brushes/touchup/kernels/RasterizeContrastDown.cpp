// The contrast-lowering kernel (mode 33, "Contrast Up-Down" with Alt): the pre-stroke
// colours flattened toward middle grey, as mode 25 steepens them.
#include "brushes/touchup/kernels/TouchupContrastRule.h"

bool KVX_TouchupBrush::RasterizeContrastDown(KVX_RasterSetup& setup)
{
    return RunTouchupKernel(*this, setup, TouchupContrastRule<false>{});
}
