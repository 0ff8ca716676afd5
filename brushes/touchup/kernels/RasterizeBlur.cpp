// The Blur kernel (mode 2): each texel moves from its pre-stroke colour toward the brush
// image (the blurred render of the view) by the square-root curve of its weight, so weak
// strokes blur much more than a linear blend would; the alpha moves toward the image's.
#include "brushes/touchup/kernels/TouchupKernelFrame.h"

namespace {

struct BlurRule {
    static constexpr KVX_TouchupWritePath Path = KVX_TouchupWritePath::Caller;
    static constexpr bool WhiteWithoutImage = false;
    static constexpr bool SnapshotAtZeroWeight = true;

    const uint8_t* Sqrt = nullptr; // GetSqrtTable()

    // w = Q(a), Q the square-root table, a the stroke alpha; D = P + T((S - P) x w) per
    // channel, P the pre-stroke colour, S the source colour. Written at a = 0 too.
    void Plain(KVX_RasterTexel& t) const { Blend(t, Sqrt[t.TexelWeight]); }

    // As Plain with w = Q(g), g the gamma weight of the old alpha Pa and a' = T(S.A x a);
    // then, unless the alpha is locked, alpha = Pa + T((S.A - Pa) x a').
    void AlphaBuilding(KVX_RasterTexel& t) const
    {
        Blend(t, Sqrt[t.PaintWeight]);
        const KVX_RasterSetup& s = t.Setup;
        if (!s.LockAlphaMask) *s.AlphaOutPtr = TouchupMove(*s.AlphaInPtr, s.TexelColor[3], t.TexelWeight);
    }

    static void Blend(KVX_RasterTexel& t, int w)
    {
        const uint8_t* S = t.Setup.TexelColor;
        for (int c = 0; c < 3; ++c) t.Dest[c] = TouchupMove(t.Snapshot[c], S[c], w);
    }
};

} // namespace

bool KVX_TouchupBrush::RasterizeBlur(KVX_RasterSetup& setup)
{
    BuildSqrtTable();
    return RunTouchupKernel(*this, setup, BlurRule{GetSqrtTable()});
}
