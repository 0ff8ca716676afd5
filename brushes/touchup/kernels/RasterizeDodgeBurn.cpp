// The Dodge-Burn kernel (mode 24): a colour dodge of each pre-stroke channel by the
// source channel, lifting near-black channels only in proportion to their value, laid
// down by the stroke alpha.
#include "brushes/touchup/kernels/TouchupKernelFrame.h"

#include <algorithm>

namespace {

struct DodgeBurnRule {
    static constexpr KVX_TouchupWritePath Path = KVX_TouchupWritePath::Plain;
    static constexpr bool WhiteWithoutImage = false;
    static constexpr bool SnapshotAtZeroWeight = true;

    // Per channel, o the pre-stroke byte and s the source byte:
    //   q = min(trunc(o x 255 / (256 - s)), 255), target = trunc(q x min(o, 8) / 8)
    //   D = o + T((target - o) x a)
    static int Target(int o, int s)
    {
        const int q = std::min(o * 255 / (256 - s), 255);
        return q * std::min(o, 8) / 8;
    }

    void Plain(KVX_RasterTexel& t) const
    {
        const uint8_t* S = t.Setup.TexelColor;
        for (int c = 0; c < 3; ++c) t.Dest[c] = TouchupMove(t.Snapshot[c], Target(t.Snapshot[c], S[c]), t.TexelWeight);
    }
};

} // namespace

bool KVX_TouchupBrush::RasterizeDodgeBurn(KVX_RasterSetup& setup)
{
    return RunTouchupKernel(*this, setup, DodgeBurnRule{});
}
