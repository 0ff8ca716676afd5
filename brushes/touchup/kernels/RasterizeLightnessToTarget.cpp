// The Lightness To Target kernel (mode 23): each texel takes the lightness of the brush
// colour and keeps its own hue; its saturation is damped where it was near black or near
// white, so those texels do not come out as strong colours.
#include "brushes/touchup/kernels/TouchupKernelFrame.h"
#include "materials/LayerBlendModes.h"

namespace {

struct LightnessToTargetRule {
    static constexpr KVX_TouchupWritePath Path = KVX_TouchupWritePath::Plain;
    static constexpr bool WhiteWithoutImage = false;
    static constexpr bool SnapshotAtZeroWeight = true;

    const uint8_t* Falloff = nullptr; // FalloffTable

    // (H, L, S) = HSL(P), Lt the lightness byte of HSL(S); S' = T(F[L] x S), F the falloff
    // table; N = RGB(H, Lt, S'); D = P + T((N - P) x a) per channel.
    void Plain(KVX_RasterTexel& t) const
    {
        uint8_t own[3], paint[3], rgb[3];
        RGBToHSL(own, t.Snapshot);
        RGBToHSL(paint, t.Setup.TexelColor);
        own[2] = static_cast<uint8_t>(TouchupScale(Falloff[own[1]], own[2]));
        own[1] = paint[1];
        HSLToRGB(rgb, own);
        for (int c = 0; c < 3; ++c) t.Dest[c] = TouchupMove(t.Snapshot[c], rgb[c], t.TexelWeight);
    }
};

} // namespace

bool KVX_TouchupBrush::RasterizeLightnessToTarget(KVX_RasterSetup& setup)
{
    // The engine's start builds the table before any stroke.
    if (!FalloffTable) return false;
    return RunTouchupKernel(*this, setup, LightnessToTargetRule{FalloffTable});
}
