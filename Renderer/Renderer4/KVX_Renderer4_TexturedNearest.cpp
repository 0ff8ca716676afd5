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
        const float x = s.SourceTexel.x, y = s.SourceTexel.y;
        uint8_t* out = s.TexelColor;
        if constexpr (N == 1) {
            Raster::SampleGrey(out, s.SourceImage, s.SourceWidth, s.SourceHeight, x, y);
            out[1] = out[2] = out[0];
        } else if constexpr (N == 3) {
            Raster::SampleRGB(out, s.SourceImage, s.SourceWidth, s.SourceHeight, x, y);
        } else {
            uint8_t rgba[4];
            Raster::SampleRGBA(rgba, s.SourceImage, s.SourceWidth, s.SourceHeight, x, y);
            out[0] = rgba[0];
            out[1] = rgba[1];
            out[2] = rgba[2];
        }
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
