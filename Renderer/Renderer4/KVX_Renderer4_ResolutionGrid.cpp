#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "Renderer/Renderer4/KVX_ShadingInstance.h"

namespace {

// The map's size alone gives the colour: its pixels, its depth and the layer mask are not
// read. Without a map (or with an empty one) the corner colours are drawn.
struct ResolutionGridShading {
    using DepthElement = float;
    static constexpr KVX_MaskSampling MaskSampling = KVX_MaskSampling::None;
    static constexpr KVX_SourceSampling SourceSampling = KVX_SourceSampling::Own;
    static constexpr uint32_t FixedFeatures = KVX_RF_ShadingForced;
    static constexpr uint32_t RuntimeFeatures = KVX_RF_HasSourceImage | KVX_RF_ShadingOutputs;

    void Force(KVX_RasterSetup& s)
    {
        ForceShadingFields(s);
        if (!HasPixels(s.SourceImage, s.SourceWidth, s.SourceHeight)) s.SourceImage = nullptr;
    }

    // (R, G, B) = the grid colour of the map texel under SourceTexel.
    void SampleSource(KVX_RasterSetup& s)
    {
        KVX_TriangleRasterizer::SampleResolutionGrid(s.TexelColor, s.SourceImage, s.SourceWidth, s.SourceHeight,
                                                     s.SourceTexel.x, s.SourceTexel.y);
    }

    // Alpha = trunc(255 x clamp(A, 0, 1)) at every pixel, mask or not.
    void Plain(KVX_RasterTexel& t) { WriteShadedPixel(t); }
};

} // namespace

void KVX_Renderer4::RasterizeResolutionGrid(const KVX_RasterSetup& setup)
{
    if (!ShadingDestinationFits(setup, "KVX_Renderer4::RasterizeResolutionGrid: the destination "
                                       "needs 4 bytes per pixel"))
        return;
    ResolutionGridShading op;
    KVX_TriangleRasterizer::Rasterize(setup, op);
}
