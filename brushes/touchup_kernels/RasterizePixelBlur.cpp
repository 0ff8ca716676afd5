// The Pixel Blur kernel (mode 4): each texel's colour and alpha move toward the mean of its
// 3 x 3 block in the map's pre-stroke copies, counting only texels that the map's UV layout
// covers, so the background outside the islands never bleeds in.
#include "brushes/touchup_kernels/TouchupKernelFrame.h"

namespace {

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
        int sum[4] = {0, 0, 0, 0}, count = 0;
        for (int32_t r = block.FirstRow; r <= block.LastRow; ++r)
            for (int32_t c = block.FirstColumn; c <= block.LastColumn; ++c) {
                const int64_t i = int64_t(r) * rowWidth + c;
                if (overdraw[i] != 255) continue;
                const uint8_t* p = s.SnapshotPixels + i * bpp;
                sum[0] += p[0];
                sum[1] += p[1];
                sum[2] += p[2];
                sum[3] += alphas ? alphas[i] : 255;
                ++count;
            }
        if (count == 0) return;
        for (int k = 0; k < 3; ++k) t.Dest[k] = TouchupMove(t.Snapshot[k], sum[k] / count, w);
        if (!s.LockAlphaMask) *s.AlphaOutPtr = TouchupMove(*s.AlphaInPtr, sum[3] / count, w);
    }
};

} // namespace

bool KVX_TouchupBrush::RasterizePixelBlur(KVX_RasterSetup& setup)
{
    return RunTouchupKernel(*this, setup, PixelBlurRule{});
}
