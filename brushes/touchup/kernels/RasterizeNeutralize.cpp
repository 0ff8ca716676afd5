// The Neutralize kernel (mode 28): each texel takes the brush image's colour (the render of
// the view) shifted by one grey offset, the "Lightness" level less the alpha-weighted mean
// brightness of the image in a window of "Sample Radius" round the texel's place, so that
// the picture's local brightness meets the level while its detail passes through.
#include "brushes/KVX_TouchupVariants.h"
#include "brushes/touchup/kernels/TouchupKernelFrame.h"
#include "brushes/touchup/kernels/TouchupWindowMeans.h"
#include "brushes/touchup/kernels/TouchupWindowSums.h"

#include <algorithm>

namespace {

struct NeutralizeRule {
    static constexpr KVX_TouchupWritePath Path = KVX_TouchupWritePath::Plain;
    static constexpr bool WhiteWithoutImage = false;
    static constexpr bool SourceColourAtZeroWeight = false;

    int32_t Radius = 1;
    int Level = 0;                                 // L
    const KVX_TouchupWindowMeans* Means = nullptr; // of the record's brush image, or none

    // m = the window's mean round the image pixel (trunc(x), trunc(y)) of the texel,
    // o = trunc(L - m); per channel t = clamp(S + o, 0, 255) and D = P + q((t - P) x a).
    // A window of no weight, or no brush image (a render without pixels yet): the texel is
    // not written; it still counts.
    void Plain(KVX_RasterTexel& t) const
    {
        const KVX_RasterSetup& s = t.Setup;
        if (!s.SourceImage) return;
        const int32_t w = s.SourceWidth, h = s.SourceHeight;
        const int32_t cx = TouchupWindowCentre(s.SourceTexel.x, w, Radius);
        const int32_t cy = TouchupWindowCentre(s.SourceTexel.y, h, Radius);
        float mean;
        const bool inside = cx >= 0 && cx < w && cy >= 0 && cy < h;
        if (!(Means && inside ? Means->Mean(cx, cy, mean)
                              : TouchupWindowMean(s.SourceImage, w, h, cx, cy, Radius, mean)))
            return;
        const int a = t.TexelWeight;
        if (a == 0) {
            for (int c = 0; c < 3; ++c) t.Dest[c] = t.Snapshot[c];
            return;
        }
        const int offset = static_cast<int>(static_cast<float>(Level) - mean);
        const uint8_t* S = s.TexelColor;
        for (int c = 0; c < 3; ++c) t.Dest[c] = TouchupMove(t.Snapshot[c], std::clamp(S[c] + offset, 0, 255), a);
    }
};

// "Lightness" as the level: trunc(lightness x 255), held to 0..255.
int TouchupNeutralizeLevel(float lightness)
{
    const float v = lightness * 255.0f;
    return v >= 255.0f ? 255 : (v > 0.0f ? static_cast<int>(v) : 0);
}

} // namespace

bool KVX_TouchupBrush::RasterizeNeutralize(KVX_RasterSetup& setup)
{
    const int32_t r = TouchupWindowRadius(TouchupSampleRadius);
    return RunTouchupKernel(*this, setup,
                            NeutralizeRule{r, TouchupNeutralizeLevel(TouchupLightness), WindowMeansFor(setup, r)});
}
