// The Noise kernel (mode 37): grey noise over each texel, one random offset for all three
// channels, its spread growing with the strength and the brightness of the brush colour
// (white without a brush image), blended over the pre-stroke colour by the stroke alpha.
//
// Every call reseeds the program's shared generator from itself, then draws its texels'
// numbers from a generator of its own seeded alike: each triangle gets the numbers that
// the shared generator would give it alone, whatever other workers draw meanwhile, and the
// workers take no lock per texel. A stroke that paints a triangle in shares of rows hands
// in the triangle's generator instead (RandomDraws), seeded in stroke order and carried
// from share to share, so that no reseed happens here.
#include "brushes/touchup/kernels/TouchupKernelFrame.h"
#include "foundation/Random.h"

#include <algorithm>

namespace {

struct NoiseRule {
    static constexpr KVX_TouchupWritePath Path = KVX_TouchupWritePath::Plain;
    static constexpr bool WhiteWithoutImage = true;
    // Every texel draws, weight 0 too; only the ones with weight need the colour.
    static constexpr bool SourceColourAtZeroWeight = false;

    TWEMRandom* Draws = nullptr;

    // op the opacity byte, r = a draw below 2 op (0 without a draw for op 0), S = R + G + B
    // of the source, n = (S x (r - op)) >> 11 (floor); per channel v = clamp(s + n, 0, 255)
    // and D = s + q((v - s) x a).
    void Plain(KVX_RasterTexel& t) const
    {
        const int op = t.Setup.OpacityByte;
        const int r = Draws->Uniform(2 * op);
        const int a = t.TexelWeight;
        if (a == 0) {
            for (int c = 0; c < 3; ++c) t.Dest[c] = t.Snapshot[c];
            return;
        }
        const uint8_t* B = t.Setup.TexelColor;
        const int n = ((int(B[0]) + B[1] + B[2]) * (r - op)) >> 11;
        for (int c = 0; c < 3; ++c) {
            const int s = t.Snapshot[c];
            t.Dest[c] = TouchupMove(s, std::clamp(s + n, 0, 255), a);
        }
    }
};

} // namespace

bool KVX_TouchupBrush::RasterizeNoise(KVX_RasterSetup& setup)
{
    if (setup.RandomDraws) return RunTouchupKernel(*this, setup, NoiseRule{setup.RandomDraws});
    // Before anything else, also for a triangle that is then refused.
    TWEMRandom draws(ReseedRandomBelow(100000, 100000));
    return RunTouchupKernel(*this, setup, NoiseRule{&draws});
}
