// The Darken kernel (mode 30, "Lightness Up-Down" with Alt): the three channels lowered by
// one amount, the stroke alpha times the source brightness, floored at 0.
#include "brushes/touchup_kernels/TouchupKernelFrame.h"

#include <algorithm>

namespace {

struct DarkenRule {
    static constexpr KVX_TouchupWritePath Path = KVX_TouchupWritePath::Plain;
    static constexpr bool WhiteWithoutImage = true;
    static constexpr bool SnapshotAtZeroWeight = true;

    // L = (R + G + B) / 3 of the source, d = T(a x L); D = max(P - d, 0) per channel.
    void Plain(KVX_RasterTexel& t) const
    {
        const uint8_t* S = t.Setup.TexelColor;
        const int amount = TouchupScale(t.TexelWeight, (int(S[0]) + S[1] + S[2]) / 3);
        for (int c = 0; c < 3; ++c) t.Dest[c] = static_cast<uint8_t>(std::max(int(t.Snapshot[c]) - amount, 0));
    }
};

} // namespace

bool KVX_TouchupBrush::RasterizeDarken(KVX_RasterSetup& setup)
{
    return RunTouchupKernel(*this, setup, DarkenRule{});
}
