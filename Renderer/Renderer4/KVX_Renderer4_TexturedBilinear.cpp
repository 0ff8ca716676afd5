#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "Renderer/Renderer4/KVX_ShadingInstance.h"

namespace {

// N: bytes per source texel (1 grey, 3 RGB, 4 RGBA), 0 without a source.
template <int N>
struct TexturedBilinearShading {
    using DepthElement = float;
    static constexpr KVX_MaskSampling MaskSampling = KVX_MaskSampling::Own;
    static constexpr KVX_SourceSampling SourceSampling =
        N ? KVX_SourceSampling::Own : KVX_SourceSampling::None;
    static constexpr uint32_t FixedFeatures = KVX_RF_ShadingForced | (N ? KVX_RF_HasSourceImage : 0u);
    static constexpr uint32_t RuntimeFeatures = KVX_RF_HasMaskImage | KVX_RF_ShadingOutputs;

    void Force(KVX_RasterSetup& s) { ForceMapShadingFields<N>(s); }

    // m = the clamped bilinear fetch of the mask at MaskTexel.
    void SampleMask(KVX_RasterSetup& s, uint8_t& m)
    {
        KVX_SampleClampedBilinear<1, 1>(&m, s.MaskImage, s.MaskWidth, s.MaskHeight, s.MaskTexel.x, s.MaskTexel.y);
    }

    // (R, G, B) = the clamped bilinear fetch at SourceTexel; grey gives R = G = B, the
    // alpha of a four-byte source is not read.
    void SampleSource(KVX_RasterSetup& s)
    {
        uint8_t* out = s.TexelColor;
        if constexpr (N == 1) {
            KVX_SampleClampedBilinear<1, 1>(out, s.SourceImage, s.SourceWidth, s.SourceHeight, s.SourceTexel.x,
                                        s.SourceTexel.y);
            out[1] = out[2] = out[0];
        } else {
            KVX_SampleClampedBilinear<N, 3>(out, s.SourceImage, s.SourceWidth, s.SourceHeight, s.SourceTexel.x,
                                        s.SourceTexel.y);
        }
    }

    void Plain(KVX_RasterTexel& t) { WriteShadedPixel(t); }
};

} // namespace

void KVX_Renderer4::RasterizeTexturedBilinear(const KVX_RasterSetup& setup)
{
    if (!ShadingDestinationFits(setup, "KVX_Renderer4::RasterizeTexturedBilinear: the destination "
                                       "needs 4 bytes per pixel"))
        return;
    RasterizeBySourceLayout<TexturedBilinearShading>(setup);
}
