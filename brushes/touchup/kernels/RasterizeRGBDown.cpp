// The RGB Down kernel (mode 17, "RGB Up-Down" with Alt): each channel falls by the brush
// colour's, capped at its own value before the stroke alpha scales the fall.
#include "brushes/touchup/kernels/TouchupChannelRule.h"

#include <algorithm>

namespace {

// p - min(p, s), p the pre-stroke byte and s the source byte: the texel becomes
// p - q(a x min(p, s)), the fall truncated.
struct RGBDownTarget {
    static int Of(int p, int s) { return p - std::min(p, s); }
};

} // namespace

bool KVX_TouchupBrush::RasterizeRGBDown(KVX_RasterSetup& setup)
{
    return RunTouchupKernel(*this, setup, TouchupChannelRule<RGBDownTarget>{});
}
