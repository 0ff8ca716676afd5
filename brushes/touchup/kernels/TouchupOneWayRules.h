#pragma once
// The rules of the kernels that move the colour one way only, lighter (modes 21 and 22)
// or darker (their Alt variants, 30 and 31): one amount for all three channels, or each
// channel toward the brush colour's where that lies on the rule's side.
#include "brushes/touchup/kernels/TouchupKernelFrame.h"

#include <algorithm>

template <bool Lighten>
struct TouchupLightnessShiftRule {
    static constexpr KVX_TouchupWritePath Path = KVX_TouchupWritePath::Plain;
    static constexpr bool WhiteWithoutImage = true;
    static constexpr bool SnapshotAtZeroWeight = true;

    // L = (S0 + S1 + S2) / 3 of the brush colour, d = T(a x L); D = min(P + d, 255)
    // (lighten) or max(P - d, 0) per channel.
    void Plain(KVX_RasterTexel& t) const
    {
        const uint8_t* S = t.Setup.TexelColor;
        const int amount = TouchupScale(t.TexelWeight, (int(S[0]) + S[1] + S[2]) / 3);
        for (int c = 0; c < 3; ++c)
            t.Dest[c] = static_cast<uint8_t>(Lighten ? std::min(int(t.Snapshot[c]) + amount, 255)
                                                     : std::max(int(t.Snapshot[c]) - amount, 0));
    }
};

template <bool Lighten>
struct TouchupOneWayRule {
    static constexpr KVX_TouchupWritePath Path = KVX_TouchupWritePath::Plain;
    static constexpr bool WhiteWithoutImage = false;
    static constexpr bool SnapshotAtZeroWeight = true;

    // D = P + T((max(P, S) - P) x a) (lighten) or P + T((min(P, S) - P) x a) per channel.
    void Plain(KVX_RasterTexel& t) const
    {
        const uint8_t* S = t.Setup.TexelColor;
        for (int c = 0; c < 3; ++c) {
            const uint8_t p = t.Snapshot[c];
            t.Dest[c] = TouchupMove(p, Lighten ? std::max(p, S[c]) : std::min(p, S[c]), t.TexelWeight);
        }
    }
};
