#pragma once
// The rule of the kernels that walk the HSL lightness along the contrast curves (modes 26
// and 34, and Highlight-Shade, 27): they differ in the direction the amount walks the
// rows and in whether a result that would darken the texel is dropped.
#include "brushes/touchup/kernels/TouchupKernelFrame.h"
#include "materials/LayerBlendModes.h"

template <bool Raise, bool NeverDarker>
struct TouchupLightnessCurveRule {
    static constexpr KVX_TouchupWritePath Path = KVX_TouchupWritePath::Plain;
    static constexpr bool WhiteWithoutImage = true;
    static constexpr bool SnapshotAtZeroWeight = true;

    // (H, L, S) = HSL(P); m = (S0 + S1 + S2) / 3, k = T(m x O) with O the opacity byte,
    // row r = 127 + (k >> 1) (raise) or 127 - (k >> 1); L' = C[r][L], C the contrast
    // curves; N = RGB(H, L', S); D = P + T((N - P) x w) per channel, w the stroke alpha,
    // or 0 where the rule never darkens and L' < L.
    void Plain(KVX_RasterTexel& t) const
    {
        const uint8_t* S = t.Setup.TexelColor;
        const int k = TouchupScale((int(S[0]) + S[1] + S[2]) / 3, t.Setup.OpacityByte);
        const uint8_t* curve = ContrastCurveTable[Raise ? 127 + (k >> 1) : 127 - (k >> 1)];
        uint8_t hsl[3], rgb[3];
        RGBToHSL(hsl, t.Snapshot);
        const uint8_t lightness = hsl[1];
        hsl[1] = curve[lightness];
        int w = t.TexelWeight;
        if constexpr (NeverDarker) {
            if (hsl[1] < lightness) w = 0;
        }
        HSLToRGB(rgb, hsl);
        for (int c = 0; c < 3; ++c) t.Dest[c] = TouchupMove(t.Snapshot[c], rgb[c], w);
    }
};
