#pragma once
// The rule of the two contrast kernels (modes 25 and 33): they differ only in the
// direction in which the contrast amount walks the rows of the contrast curves.
#include "brushes/touchup/kernels/TouchupKernelFrame.h"
#include "materials/LayerBlendModes.h"

template <bool Raise>
struct TouchupContrastRule {
    static constexpr KVX_TouchupWritePath Path = KVX_TouchupWritePath::Plain;
    static constexpr bool WhiteWithoutImage = true;
    static constexpr bool SnapshotAtZeroWeight = true;

    // m = (S0 + S1 + S2) / 3, k = T(m x P) with P the opacity byte, row r = 127 + (k >> 1)
    // (raise) or 127 - (k >> 1) (lower); per channel D = X + T((C[r][X] - X) x a), X the
    // pre-stroke byte and C the contrast curves.
    void Plain(KVX_RasterTexel& t) const
    {
        const uint8_t* S = t.Setup.TexelColor;
        const int m = (int(S[0]) + S[1] + S[2]) / 3;
        const int k = TouchupScale(m, t.Setup.OpacityByte);
        const uint8_t* curve = ContrastCurveTable[Raise ? 127 + (k >> 1) : 127 - (k >> 1)];
        for (int c = 0; c < 3; ++c) t.Dest[c] = TouchupMove(t.Snapshot[c], curve[t.Snapshot[c]], t.TexelWeight);
    }
};
