// The Despeckle kernel (mode 38): each texel is pulled toward the mean pre-stroke colour
// of its covered neighbours in the map, the harder the more it stands out from them.
#include "brushes/touchup_kernels/TouchupKernelFrame.h"

#include <algorithm>
#include <cstdlib>

namespace {

struct DespeckleRule {
    static constexpr KVX_TouchupWritePath Path = KVX_TouchupWritePath::Plain;
    static constexpr bool WhiteWithoutImage = false;
    static constexpr bool ReadsSourceColour = false;

    // The neighbours are the texels of the 3 x 3 block round the texel, inside the map,
    // whose overdraw byte is 255 (the texel's own byte is not looked at); none: the texel
    // is not written. M = their mean pre-stroke colour (truncated), P the texel's,
    // D = max |M - P| over the channels, s = T((255 - D)^2), w = T((255 - s) x a);
    // D' = P + T((M - P) x w) per channel. Without an overdraw plane nothing is written.
    void Plain(KVX_RasterTexel& t) const
    {
        const KVX_RasterSetup& s = t.Setup;
        const uint8_t* overdraw = s.MapSourcePixels;
        if (!overdraw) return;
        const int32_t x = s.TexelX, y = s.TexelY;
        const int32_t c0 = std::max(x - 1, 0), c1 = std::min(x + 1, s.DestWidth - 1);
        const int32_t r0 = std::max(y - 1, 0), r1 = std::min(y + 1, s.DestHeight - 1);
        const int64_t rowWidth = s.DestRowWidth, bpp = s.DestBytesPerPixel;
        const int a = t.TexelWeight;
        int sum[3] = {0, 0, 0}, count = 0;
        const uint8_t* own = t.Snapshot;
        for (int32_t r = r0; r <= r1; ++r)
            for (int32_t c = c0; c <= c1; ++c) {
                const int64_t i = int64_t(r) * rowWidth + c;
                if ((r == y && c == x) || overdraw[i] != 255) continue;
                // At weight 0 one neighbour decides: the texel gets its snapshot back.
                if (a == 0) {
                    for (int k = 0; k < 3; ++k) t.Dest[k] = own[k];
                    return;
                }
                const uint8_t* p = s.SnapshotPixels + i * bpp;
                sum[0] += p[0];
                sum[1] += p[1];
                sum[2] += p[2];
                ++count;
            }
        if (count == 0) return;
        int mean[3], D = 0;
        for (int k = 0; k < 3; ++k) {
            mean[k] = sum[k] / count;
            D = std::max(D, std::abs(mean[k] - int(own[k])));
        }
        const int flat = TouchupScale(255 - D, 255 - D);
        const int w = TouchupScale(255 - flat, a);
        for (int k = 0; k < 3; ++k) t.Dest[k] = TouchupMove(own[k], mean[k], w);
    }
};

} // namespace

bool KVX_TouchupBrush::RasterizeDespeckle(KVX_RasterSetup& setup)
{
    return RunTouchupKernel(*this, setup, DespeckleRule{});
}
