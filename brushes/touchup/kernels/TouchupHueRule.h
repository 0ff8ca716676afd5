#pragma once
// The rule of the two hue-turning kernels (modes 13 and 19): they differ in the direction
// of the turn and in the brush colour they read where no brush image is sampled (white for
// the forward turn, the corner colour for the backward one).
#include "brushes/touchup/kernels/TouchupKernelFrame.h"
#include "materials/LayerBlendModes.h"

template <bool Forward>
struct TouchupHueStepRule {
    static constexpr KVX_TouchupWritePath Path = KVX_TouchupWritePath::Plain;
    static constexpr bool WhiteWithoutImage = Forward;
    static constexpr bool SnapshotAtZeroWeight = true;

    // (H, L, S) = HSL(P); k = (S0 + S1 + S2) / 9, step = T(k x O) with O the opacity byte;
    // N = RGB(H + step, L, S) (forward) or RGB(H - step, L, S), the hue byte wrapping at
    // 256; D = P + T((N - P) x a) per channel.
    void Plain(KVX_RasterTexel& t) const
    {
        const uint8_t* S = t.Setup.TexelColor;
        const int step = TouchupScale((int(S[0]) + S[1] + S[2]) / 9, t.Setup.OpacityByte);
        uint8_t hsl[3], turned[3];
        RGBToHSL(hsl, t.Snapshot);
        hsl[0] = static_cast<uint8_t>(Forward ? hsl[0] + step : hsl[0] - step);
        HSLToRGB(turned, hsl);
        for (int c = 0; c < 3; ++c) t.Dest[c] = TouchupMove(t.Snapshot[c], turned[c], t.TexelWeight);
    }
};
