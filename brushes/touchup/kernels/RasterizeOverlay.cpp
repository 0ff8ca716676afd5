// The Overlay kernel (mode 9): a contrast blend of the brush colour over each texel's
// pre-stroke colour, between their multiply and their screen as the texel's own value
// sets, laid down by the stroke alpha.
#include "brushes/touchup/kernels/TouchupChannelRule.h"

#include <mutex>

namespace {

// O[s][p] for the source byte s and the pre-stroke byte p, q the truncated quotient by 255:
//   M = q(s x p), S = 255 - q((255 - s) x (255 - p)), O = q(M x (255 - p) + S x p)
uint8_t OverlayTargets[256][256];
std::once_flag OverlayTargetsOnce;

void BuildOverlayTargets()
{
    std::call_once(OverlayTargetsOnce, [] {
        for (int s = 0; s < 256; ++s)
            for (int p = 0; p < 256; ++p) {
                const int M = s * p / 255, S = 255 - (255 - s) * (255 - p) / 255;
                OverlayTargets[s][p] = static_cast<uint8_t>((M * (255 - p) + S * p) / 255);
            }
    });
}

struct OverlayTarget {
    static int Of(int p, int s) { return OverlayTargets[s][p]; }
};

} // namespace

bool KVX_TouchupBrush::RasterizeOverlay(KVX_RasterSetup& setup)
{
    BuildOverlayTargets();
    return RunTouchupKernel(*this, setup, TouchupChannelRule<OverlayTarget>{});
}
