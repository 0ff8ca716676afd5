// The Pixel Blur kernel (mode 4): each texel's colour and alpha move toward the mean of its
// 3 x 3 block in the map's pre-stroke copies, counting only texels that the map's UV layout
// covers, so the background outside the islands never bleeds in.
#include "brushes/touchup/kernels/TouchupKernelFrame.h"

#include <array>

namespace {

// n / d for n up to 9 x 255 and d 1..9 as (n x ceil(2^20 / d)) >> 20: the same quotient,
// without four divisions a texel.
constexpr std::array<uint32_t, 10> BlockReciprocals = [] {
    std::array<uint32_t, 10> r{};
    for (uint32_t d = 1; d <= 9; ++d) r[d] = ((1u << 20) + d - 1) / d;
    return r;
}();
constexpr bool BlockQuotientsExact()
{
    for (uint32_t d = 1; d <= 9; ++d)
        for (uint32_t n = 0; n <= 9 * 255; ++n)
            if (((n * BlockReciprocals[d]) >> 20) != n / d) return false;
    return true;
}
static_assert(BlockQuotientsExact(), "the block means divide exactly");

struct PixelBlurRule {
    static constexpr KVX_TouchupWritePath Path = KVX_TouchupWritePath::Caller;
    static constexpr bool WhiteWithoutImage = false;
    static constexpr bool ReadsSourceColour = false;

    // A caller's plain path: the blur with weight a, every texel written.
    void Plain(KVX_RasterTexel& t) const { Blur(t, t.TexelWeight); }
    // The alpha-aware blend: the blur with weight g = G(o, a'), a' = q(S.A x a), o the
    // pre-stroke alpha.
    void AlphaBuilding(KVX_RasterTexel& t) const { Blur(t, t.PaintWeight); }

    // The block is the texel and its neighbours inside the map whose overdraw byte is 255;
    // none, or no overdraw plane: the texel is not written. M = their truncated mean
    // pre-stroke colour and alpha (255 without an alpha snapshot); per channel
    // D = P + q((M - P) x w), and unless the alpha is locked o + q((M.A - o) x w).
    static void Blur(KVX_RasterTexel& t, int w)
    {
        const KVX_RasterSetup& s = t.Setup;
        const uint8_t* overdraw = s.MapSourcePixels;
        if (!overdraw) return;
        const KVX_TouchupBlock block = TouchupBlockAround(s);
        const int64_t rowWidth = s.DestRowWidth, bpp = s.DestBytesPerPixel;
        const uint8_t* alphas = s.SnapshotAlpha;
        uint32_t sum[4] = {0, 0, 0, 0}, count = 0;
        for (int32_t r = block.FirstRow; r <= block.LastRow; ++r) {
            const int64_t row = int64_t(r) * rowWidth;
            for (int32_t c = block.FirstColumn; c <= block.LastColumn; ++c) {
                if (overdraw[row + c] != 255) continue;
                const uint8_t* p = s.SnapshotPixels + (row + c) * bpp;
                sum[0] += p[0];
                sum[1] += p[1];
                sum[2] += p[2];
                sum[3] += alphas ? alphas[row + c] : 255u;
                ++count;
            }
        }
        if (count == 0) return;
        const uint32_t reciprocal = BlockReciprocals[count];
        for (int k = 0; k < 3; ++k) t.Dest[k] = TouchupMove(t.Snapshot[k], int((sum[k] * reciprocal) >> 20), w);
        if (!s.LockAlphaMask) *s.AlphaOutPtr = TouchupMove(*s.AlphaInPtr, int((sum[3] * reciprocal) >> 20), w);
    }
};

} // namespace

bool KVX_TouchupBrush::RasterizePixelBlur(KVX_RasterSetup& setup)
{
    return RunTouchupKernel(*this, setup, PixelBlurRule{});
}
