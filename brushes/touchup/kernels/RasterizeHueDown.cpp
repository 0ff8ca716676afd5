// The hue-lowering kernel (mode 19, "Hue Up-Down" with Alt): the hue turned backward (red
// toward blue) by a step from the brush colour's brightness and the strength; without a
// brush image the paint colour's brightness, so a dark colour turns little.
#include "brushes/touchup/kernels/TouchupHueRule.h"

bool KVX_TouchupBrush::RasterizeHueDown(KVX_RasterSetup& setup)
{
    return RunTouchupKernel(*this, setup, TouchupHueStepRule<false>{});
}
