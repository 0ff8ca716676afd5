// The Darken Only kernel (mode 31, "Lighten-Darken Only" with Alt): each channel moves
// toward the source channel only where that is darker than the pre-stroke channel.
#include "brushes/touchup/kernels/TouchupOneWayRules.h"

bool KVX_TouchupBrush::RasterizeDarkenOnly(KVX_RasterSetup& setup)
{
    return RunTouchupKernel(*this, setup, TouchupOneWayRule<false>{});
}
