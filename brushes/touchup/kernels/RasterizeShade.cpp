// The Shade kernel (mode 35, "Highlight-Shade" with Alt): the lightness pushed away from
// middle grey along a contrast curve as steep as the strength and the brush brightness
// (white without a brush image) make it, kept only where it does not rise: the shadows
// deepen, the light texels keep their colour.
#include "brushes/touchup/kernels/TouchupKernelFrame.h"
#include "materials/LayerBlendModes.h"

namespace {

struct ShadeRule {
    static constexpr KVX_TouchupWritePath Path = KVX_TouchupWritePath::Plain;
    static constexpr bool WhiteWithoutImage = true;
    static constexpr bool SnapshotAtZeroWeight = true;

    // (H, L, S) = HSL(P); m = (R + G + B) / 3 of the source, k = q(m x op) with op the
    // opacity byte, L' = C[127 + k / 2][L] of the contrast curves; where L' <= L,
    // D = P + q((RGB(H, L', S) - P) x a) per channel, else D = P.
    void Plain(KVX_RasterTexel& t) const
    {
        uint8_t hsl[3], rgb[3];
        RGBToHSL(hsl, t.Snapshot);
        const uint8_t* B = t.Setup.TexelColor;
        const int k = TouchupScale((int(B[0]) + B[1] + B[2]) / 3, t.Setup.OpacityByte);
        const uint8_t lightness = ContrastCurveTable[127 + k / 2][hsl[1]];
        if (lightness > hsl[1]) {
            for (int c = 0; c < 3; ++c) t.Dest[c] = t.Snapshot[c];
            return;
        }
        hsl[1] = lightness;
        HSLToRGB(rgb, hsl);
        for (int c = 0; c < 3; ++c) t.Dest[c] = TouchupMove(t.Snapshot[c], rgb[c], t.TexelWeight);
    }
};

} // namespace

bool KVX_TouchupBrush::RasterizeShade(KVX_RasterSetup& setup)
{
    return RunTouchupKernel(*this, setup, ShadeRule{});
}
