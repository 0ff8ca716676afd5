#pragma once
// The rule of the kernels that give each texel the brush colour's hue at the texel's own
// lightness (Colorize, mode 7, with the brush's saturation too; Hue To Target, mode 15,
// with the texel's own).
#include "brushes/touchup/kernels/TouchupKernelFrame.h"
#include "materials/LayerBlendModes.h"

template <bool BrushSaturation>
struct TouchupRecolourRule {
    static constexpr KVX_TouchupWritePath Path = KVX_TouchupWritePath::Plain;
    static constexpr bool WhiteWithoutImage = false;
    static constexpr bool SnapshotAtZeroWeight = true;

    // (Hp, Lp, Sp) = HSL(P), (Hs, Ls, Ss) = HSL(S); C = RGB(Hs, Lp, Ss) (brush saturation)
    // or RGB(Hs, Lp, Sp); D = P + T((C - P) x a) per channel. A grey brush has hue 0, red.
    void Plain(KVX_RasterTexel& t) const
    {
        uint8_t own[3], paint[3], rgb[3];
        RGBToHSL(own, t.Snapshot);
        RGBToHSL(paint, t.Setup.TexelColor);
        const uint8_t recoloured[3] = {paint[0], own[1], BrushSaturation ? paint[2] : own[2]};
        HSLToRGB(rgb, recoloured);
        for (int c = 0; c < 3; ++c) t.Dest[c] = TouchupMove(t.Snapshot[c], rgb[c], t.TexelWeight);
    }
};
