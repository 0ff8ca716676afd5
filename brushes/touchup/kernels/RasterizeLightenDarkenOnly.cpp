// The Lighten-Darken Only kernel (mode 22): each channel moves toward the brush colour's
// channel only where that is lighter than the pre-stroke channel; it never darkens.
#include "brushes/touchup/kernels/TouchupOneWayRules.h"

bool KVX_TouchupBrush::RasterizeLightenDarkenOnly(KVX_RasterSetup& setup)
{
    return RunTouchupKernel(*this, setup, TouchupOneWayRule<true>{});
}
