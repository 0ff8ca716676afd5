// The Despeckle kernel (mode 38): each texel is pulled toward the mean pre-stroke colour
// of its covered neighbours in the map, the harder the more it stands out from them.
#include "brushes/touchup/kernels/TouchupKernelFrame.h"

#include <algorithm>
#include <cstdlib>

namespace {

struct DespeckleRule {
    static constexpr KVX_TouchupWritePath Path = KVX_TouchupWritePath::Plain;
    static constexpr bool WhiteWithoutImage = false;
    static constexpr bool ReadsSourceColour = false;

    // Neighbours: the fully covered texels of the 3 x 3 block round the texel, inside the
    // map. A texel with none, or a map without an overdraw plane, is left alone. The
    // texel moves toward its neighbours' mean by a weight that grows with how far its
    // colour stands apart from that mean, scaled by the brush weight.
    void Plain(KVX_RasterTexel& t) const
    {
        const KVX_RasterSetup& s = t.Setup;
        const uint8_t* overdraw = s.MapSourcePixels;
        if (!overdraw) return;
        const int32_t x = s.TexelX, y = s.TexelY;
        const KVX_TouchupBlock block = TouchupBlockAround(s);
        const int64_t rowWidth = s.DestRowWidth, bpp = s.DestBytesPerPixel;
        const int a = t.TexelWeight;
        int sum[3] = {0, 0, 0}, count = 0;
        const uint8_t* own = t.Snapshot;
        for (int32_t r = block.FirstRow; r <= block.LastRow; ++r)
            for (int32_t c = block.FirstColumn; c <= block.LastColumn; ++c) {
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
        int mean[3], spread = 0;
        for (int k = 0; k < 3; ++k) {
            mean[k] = sum[k] / count;
            spread = std::max(spread, std::abs(mean[k] - int(own[k])));
        }
        const int flat = TouchupScale(255 - spread, 255 - spread);
        const int w = TouchupScale(255 - flat, a);
        for (int k = 0; k < 3; ++k) t.Dest[k] = TouchupMove(own[k], mean[k], w);
    }
};

} // namespace

bool KVX_TouchupBrush::RasterizeDespeckle(KVX_RasterSetup& setup)
{
    return RunTouchupKernel(*this, setup, DespeckleRule{});
}
