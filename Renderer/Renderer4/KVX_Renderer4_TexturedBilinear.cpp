#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "Renderer/Renderer4/KVX_ShadingInstance.h"

namespace {

// N: bytes per source texel (1 grey, 3 RGB, 4 RGBA), 0 without a source.
template <int N>
struct TexturedBilinearShading : KVX_MapShading<N, KVX_MaskSampling::Own, KVX_SourceSampling::Own> {
    // m = the clamped bilinear fetch of the mask at MaskTexel.
    void SampleMask(KVX_RasterSetup& s, uint8_t& m)
    {
        KVX_SampleClampedBilinear<1, 1>(&m, s.MaskImage, s.MaskWidth, s.MaskHeight, s.MaskTexel.x, s.MaskTexel.y);
    }

    // (R, G, B) = the clamped bilinear fetch at SourceTexel; grey gives R = G = B, the
    // alpha of a four-byte source is not read.
    void SampleSource(KVX_RasterSetup& s)
    {
        uint8_t c[4];
        if constexpr (N == 1) {
            KVX_SampleClampedBilinear<1, 1>(c, s.SourceImage, s.SourceWidth, s.SourceHeight, s.SourceTexel.x,
                                            s.SourceTexel.y);
            c[1] = c[2] = c[0];
        } else {
            KVX_SampleClampedBilinear<N, 3>(c, s.SourceImage, s.SourceWidth, s.SourceHeight, s.SourceTexel.x,
                                            s.SourceTexel.y);
        }
        KVX_SetTexelRGB(s, c);
    }
};

} // namespace

void KVX_Renderer4::RasterizeTexturedBilinear(const KVX_RasterSetup& setup)
{
    if (!ShadingDestinationFits(setup, "KVX_Renderer4::RasterizeTexturedBilinear: the destination "
                                       "needs 4 bytes per pixel"))
        return;
    RasterizeBySourceLayout<TexturedBilinearShading>(setup);
}
