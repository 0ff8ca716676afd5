// The Screen kernel (mode 10): each texel moves from its pre-stroke colour toward the screen
// of that colour with the brush colour, so it only ever lightens.
#include "brushes/touchup/kernels/TouchupChannelRule.h"

namespace {

// 255 - q((255 - s) x (255 - p)), s the source byte and p the pre-stroke byte.
struct ScreenTarget {
    static int Of(int p, int s) { return 255 - TouchupScale(255 - s, 255 - p); }
};

} // namespace

bool KVX_TouchupBrush::RasterizeScreen(KVX_RasterSetup& setup)
{
    return RunTouchupKernel(*this, setup, TouchupChannelRule<ScreenTarget>{});
}
