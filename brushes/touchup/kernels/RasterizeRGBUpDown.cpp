// The RGB Up-Down kernel (mode 11): each channel rises by the brush colour's, saturating at
// 255, faded in by the stroke alpha.
#include "brushes/touchup/kernels/TouchupChannelRule.h"

#include <algorithm>

namespace {

// min(p + s, 255), p the pre-stroke byte and s the source byte.
struct RGBUpTarget {
    static int Of(int p, int s) { return std::min(p + s, 255); }
};

} // namespace

bool KVX_TouchupBrush::RasterizeRGBUpDown(KVX_RasterSetup& setup)
{
    return RunTouchupKernel(*this, setup, TouchupChannelRule<RGBUpTarget>{});
}
