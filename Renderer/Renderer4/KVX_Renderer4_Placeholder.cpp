#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "Renderer/Renderer4/KVX_ShadingInstance.h"

namespace {

using Raster = KVX_TriangleRasterizer;

// N: bytes per texel of the placeholder image (1 grey, 3 RGB, 4 RGBA), 0 without one. An
// RGB image takes the template's wrapped sampler as it is; the others read through it and
// keep the colour bytes. There is no mask: one given is not read.
template <int N>
struct PlaceholderShading
    : KVX_MapShading<N, KVX_MaskSampling::None, N == 3 ? KVX_SourceSampling::BilinearRGB : KVX_SourceSampling::Own> {
    // (R, G, B) = the wrapped bilinear sample at SourceTexel: x = X - 0.5 repeated into
    // 0..W - 1 and clamped there, so the last column never blends with the first (rows
    // alike); grey gives R = G = B, the alpha of a four-byte image is not used.
    void SampleSource(KVX_RasterSetup& s)
    {
        uint8_t texel[N > 0 ? N : 1];
        Raster::SampleWrappedBilinearUnchecked<N>(texel, s.SourceImage, s.SourceWidth, s.SourceHeight, s.SourceTexel.x,
                                                  s.SourceTexel.y);
        const uint8_t c[3] = {texel[0], texel[N == 1 ? 0 : 1], texel[N == 1 ? 0 : 2]};
        KVX_SetTexelRGB(s, c);
    }
};

} // namespace

void KVX_Renderer4::RasterizePlaceholder(const KVX_RasterSetup& setup)
{
    if (!ShadingDestinationFits(setup, "KVX_Renderer4::RasterizePlaceholder: the destination needs "
                                       "4 bytes per pixel"))
        return;
    RasterizeBySourceLayout<PlaceholderShading>(setup);
}
