#pragma once
// The rule of the kernels that move every channel on its own toward a target made of its
// pre-stroke byte and the source byte (Overlay, Screen, the two RGB kernels).
#include "brushes/touchup/kernels/TouchupKernelFrame.h"

// Target: static int Of(int p, int s), the target of the pre-stroke byte p under source byte s.
// D = p + q((Target(p, s) - p) x a) per channel, a the stroke alpha.
template <class Target>
struct TouchupChannelRule {
    static constexpr KVX_TouchupWritePath Path = KVX_TouchupWritePath::Plain;
    static constexpr bool WhiteWithoutImage = false;
    static constexpr bool SnapshotAtZeroWeight = true;

    void Plain(KVX_RasterTexel& t) const
    {
        const uint8_t* S = t.Setup.TexelColor;
        for (int c = 0; c < 3; ++c)
            t.Dest[c] = TouchupMove(t.Snapshot[c], Target::Of(t.Snapshot[c], S[c]), t.TexelWeight);
    }
};
