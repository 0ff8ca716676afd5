// The Smudge kernel (mode 3): the smudged view (the brush image, sampled where the texel is
// drawn) faded into the texel over its pre-stroke colour, the more the more transparent the
// texel was, and the texel's alpha moved toward the view's.
#include "brushes/touchup/kernels/TouchupKernelFrame.h"

namespace {

struct SmudgeRule {
    static constexpr KVX_TouchupWritePath Path = KVX_TouchupWritePath::Caller;
    static constexpr bool WhiteWithoutImage = false;

    // A caller's plain path: D = P + q((S - P) x a) per channel.
    void Plain(KVX_RasterTexel& t) const
    {
        const uint8_t* S = t.Setup.TexelColor;
        for (int c = 0; c < 3; ++c) t.Dest[c] = TouchupMove(t.Snapshot[c], S[c], t.TexelWeight);
    }

    // w = q(S.A x a) and g = G(e, w), e the pre-stroke alpha (255 without a plane); g = 255
    // copies S; else h = G(e, g) and D = P + q((S - P) x h) per channel. Unless the alpha is
    // locked it becomes e + q((S.A - e) x w).
    void AlphaBuilding(KVX_RasterTexel& t) const
    {
        const KVX_RasterSetup& s = t.Setup;
        const uint8_t* S = s.TexelColor;
        const int e = *s.AlphaInPtr;
        if (t.PaintWeight == 255) {
            for (int c = 0; c < 3; ++c) t.Dest[c] = S[c];
        } else {
            const int h = GammaTable[e * 256 + t.PaintWeight];
            for (int c = 0; c < 3; ++c) t.Dest[c] = TouchupMove(t.Snapshot[c], S[c], h);
        }
        if (!s.LockAlphaMask) *s.AlphaOutPtr = TouchupMove(e, S[3], t.TexelWeight);
    }
};

} // namespace

bool KVX_TouchupBrush::RasterizeSmudge(KVX_RasterSetup& setup)
{
    return RunTouchupKernel(*this, setup, SmudgeRule{});
}
