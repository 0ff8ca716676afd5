// The kernel listed as "Multiply" (mode 8): the alpha plane moved from its pre-stroke
// byte toward the brightness of the brush colour by the stroke alpha; the colour bytes
// are neither read nor written. Lock Alpha Mask keeps the plane as it is.
#include "brushes/touchup/kernels/TouchupKernelFrame.h"
#include "foundation/Random.h"

namespace {

struct MultiplyRule {
    static constexpr KVX_TouchupWritePath Path = KVX_TouchupWritePath::Plain;
    static constexpr bool WhiteWithoutImage = false;

    // L = (S0 + S1 + S2) / 3 of the brush colour, s the pre-stroke alpha;
    // alpha = s + T((L - s) x a), unless the alpha is locked. Written at a = 0 too.
    void Plain(KVX_RasterTexel& t) const
    {
        const KVX_RasterSetup& s = t.Setup;
        if (s.LockAlphaMask) return;
        const uint8_t* S = s.TexelColor;
        *s.AlphaOutPtr = TouchupMove(*s.AlphaInPtr, (int(S[0]) + S[1] + S[2]) / 3, t.TexelWeight);
    }
};

} // namespace

bool KVX_TouchupBrush::RasterizeMultiply(KVX_RasterSetup& setup)
{
    // Every call moves the shared generator on to a seed of its own, also when the
    // triangle misses the map: later users draw from there.
    SeedRandom(uint32_t(100000 + RandomBelow(100000)));
    return RunTouchupKernel(*this, setup, MultiplyRule{});
}
