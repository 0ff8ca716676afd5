// The Colorize kernel (mode 7): each texel takes the hue and saturation of the source
// colour and keeps its own pre-stroke lightness, faded in by the stroke alpha.
#include "brushes/touchup_kernels/TouchupKernelFrame.h"
#include "materials/LayerBlendModes.h"

namespace {

struct ColorizeRule {
    static constexpr KVX_TouchupWritePath Path = KVX_TouchupWritePath::Plain;
    static constexpr bool WhiteWithoutImage = false;
    static constexpr bool SnapshotAtZeroWeight = true;

    // (Hp, Lp, Sp) = HSL(P), (Hs, Ls, Ss) = HSL(S); C = RGB(Hs, Lp, Ss);
    // D = P + T((C - P) x a) per channel.
    void Plain(KVX_RasterTexel& t) const
    {
        uint8_t own[3], paint[3], rgb[3];
        RGBToHSL(own, t.Snapshot);
        RGBToHSL(paint, t.Setup.TexelColor);
        const uint8_t recoloured[3] = {paint[0], own[1], paint[2]};
        HSLToRGB(rgb, recoloured);
        for (int c = 0; c < 3; ++c) t.Dest[c] = TouchupMove(t.Snapshot[c], rgb[c], t.TexelWeight);
    }
};

} // namespace

bool KVX_TouchupBrush::RasterizeColorize(KVX_RasterSetup& setup)
{
    return RunTouchupKernel(*this, setup, ColorizeRule{});
}
