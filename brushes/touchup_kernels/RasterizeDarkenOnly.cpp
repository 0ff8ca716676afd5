// The Darken Only kernel (mode 31, "Lighten-Darken Only" with Alt): each channel moves
// toward the source channel only where that is darker than the pre-stroke channel.
#include "brushes/touchup_kernels/TouchupKernelFrame.h"

#include <algorithm>

namespace {

struct DarkenOnlyRule {
    static constexpr KVX_TouchupWritePath Path = KVX_TouchupWritePath::Plain;
    static constexpr bool WhiteWithoutImage = false;
    static constexpr bool SnapshotAtZeroWeight = true;

    // D = P + T((min(P, S) - P) x a) per channel.
    void Plain(KVX_RasterTexel& t) const
    {
        const uint8_t* S = t.Setup.TexelColor;
        for (int c = 0; c < 3; ++c)
            t.Dest[c] = TouchupMove(t.Snapshot[c], std::min(t.Snapshot[c], S[c]), t.TexelWeight);
    }
};

} // namespace

bool KVX_TouchupBrush::RasterizeDarkenOnly(KVX_RasterSetup& setup)
{
    return RunTouchupKernel(*this, setup, DarkenOnlyRule{});
}
