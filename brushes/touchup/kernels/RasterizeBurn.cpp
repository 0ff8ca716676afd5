// The Burn kernel (mode 32, "Dodge-Burn" with Alt): a colour burn of each pre-stroke
// channel by the source channel, faded out over the eight lightest levels so that 255
// stays 255, laid down by the stroke alpha.
#include "brushes/touchup/kernels/TouchupKernelFrame.h"

#include <algorithm>

namespace {

struct BurnRule {
    static constexpr KVX_TouchupWritePath Path = KVX_TouchupWritePath::Plain;
    static constexpr bool WhiteWithoutImage = false;
    static constexpr bool SnapshotAtZeroWeight = true;

    // Per channel, s the pre-stroke byte and c the source byte:
    //   m = max(0, 255 + trunc((s - 255) x 255 / (c + 1)))   the burn level
    //   k = 8 for s <= 247, else 255 - s                      the fade
    //   t = 255 - trunc(k x (255 - m) / 8)                    the target
    //   D = s + T((t - s) x a)
    static int Target(int s, int c)
    {
        const int m = std::max(0, (s - 255) * 255 / (c + 1) + 255);
        const int k = s <= 247 ? 8 : 255 - s;
        return 255 - k * (255 - m) / 8;
    }

    void Plain(KVX_RasterTexel& t) const
    {
        const uint8_t* S = t.Setup.TexelColor;
        for (int c = 0; c < 3; ++c) t.Dest[c] = TouchupMove(t.Snapshot[c], Target(t.Snapshot[c], S[c]), t.TexelWeight);
    }
};

} // namespace

bool KVX_TouchupBrush::RasterizeBurn(KVX_RasterSetup& setup)
{
    return RunTouchupKernel(*this, setup, BurnRule{});
}
