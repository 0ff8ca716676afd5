#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "Renderer/Renderer4/KVX_ShadingInstance.h"

namespace {

using Raster = KVX_TriangleRasterizer;

// N: bytes per source texel (1 grey, 3 RGB, 4 RGBA), 0 without a source.
template <int N>
struct TexturedNearestShading : KVX_MapShading<N, KVX_MaskSampling::Own, KVX_SourceSampling::Own> {
    // m = the mask texel (trunc(x), trunc(y)) clamped into the mask.
    void SampleMask(KVX_RasterSetup& s, uint8_t& m)
    {
        Raster::SampleGrey(&m, s.MaskImage, s.MaskWidth, s.MaskHeight, s.MaskTexel.x, s.MaskTexel.y);
    }

    // (R, G, B) = the source texel (trunc(x), trunc(y)) clamped into the image, no half-texel
    // shift; grey gives R = G = B, the alpha of a four-byte source is not used.
    void SampleSource(KVX_RasterSetup& s)
    {
        uint8_t c[4];
        if constexpr (N == 1) {
            Raster::SampleGrey(c, s.SourceImage, s.SourceWidth, s.SourceHeight, s.SourceTexel.x, s.SourceTexel.y);
            c[1] = c[2] = c[0];
        } else {
            Raster::SampleClamped<N>(c, s.SourceImage, s.SourceWidth, s.SourceHeight, s.SourceTexel.x, s.SourceTexel.y);
        }
        KVX_SetTexelRGB(s, c);
    }
};

} // namespace

void KVX_Renderer4::RasterizeTexturedNearest(const KVX_RasterSetup& setup)
{
    if (!ShadingDestinationFits(setup, "KVX_Renderer4::RasterizeTexturedNearest: the destination "
                                       "needs 4 bytes per pixel"))
        return;
    RasterizeBySourceLayout<TexturedNearestShading>(setup);
}
