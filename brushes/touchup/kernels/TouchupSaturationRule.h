#pragma once
// The rule of the three saturation kernels (modes 12, 14 and 18): the pre-stroke colour in
// hue, lightness and saturation, the saturation alone changed as the kernel's step says, the
// colour converted back and faded in by the stroke alpha. Every texel takes both
// conversions, so colours whose saturation stays may still move by their round trip.
#include "brushes/touchup/kernels/TouchupKernelFrame.h"
#include "materials/LayerBlendModes.h"

// Step: static int Saturation(int S, const uint8_t* source, const uint8_t* ramp), the new
// saturation of a pre-stroke saturation S under the source colour.
template <class Step>
struct TouchupSaturationRule {
    static constexpr KVX_TouchupWritePath Path = KVX_TouchupWritePath::Plain;
    static constexpr bool WhiteWithoutImage = false;
    static constexpr bool SnapshotAtZeroWeight = true;

    // The stroke's saturation weights, indexed by saturation (KVX_TouchupBrush::SaturationRamp).
    const uint8_t* Ramp = nullptr;

    // (H, L, S) = HSL(P); C = RGB(H, L, S'); D = P + q((C - P) x a) per channel.
    void Plain(KVX_RasterTexel& t) const
    {
        uint8_t hsl[3], rgb[3];
        RGBToHSL(hsl, t.Snapshot);
        hsl[2] = static_cast<uint8_t>(Step::Saturation(hsl[2], t.Setup.TexelColor, Ramp));
        HSLToRGB(rgb, hsl);
        for (int c = 0; c < 3; ++c) t.Dest[c] = TouchupMove(t.Snapshot[c], rgb[c], t.TexelWeight);
    }
};

// The brightness of a source colour as the saturation kernels weigh it: (R + G + B) / 3.
inline int TouchupSourceMean(const uint8_t* source)
{
    return (int(source[0]) + source[1] + source[2]) / 3;
}
