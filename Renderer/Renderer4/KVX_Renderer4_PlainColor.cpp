/*
 * Shades triangles without sampling a source or mask image and writes four-byte pixels. The entry
 * method checks the destination, then hands the setup and a fresh shading object to the triangle
 * rasterizer.
 */
#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "Renderer/Renderer4/KVX_ShadingInstance.h"

namespace {

struct PlainColorShading {
    using DepthElement = float;
    // With no mask, a corner alpha of 0.5 at a pixel gives trunc(127.5) = 127.
    static constexpr KVX_MaskSampling MaskSampling = KVX_MaskSampling::None;
    static constexpr KVX_SourceSampling SourceSampling = KVX_SourceSampling::None;
    static constexpr uint32_t FixedFeatures = KVX_RF_UseDepthCoverage | KVX_RF_InterpolateColor |
                                              KVX_RF_ColorFromSource | KVX_RF_MaskFromSource;
    static constexpr uint32_t RuntimeFeatures = KVX_RF_HasCornerFactors | KVX_RF_HasSourceImage |
                                                KVX_RF_FactorOutput | KVX_RF_ColorOutput |
                                                KVX_RF_DepthTestOnly;

    // Sets the same four fields that FixedFeatures declares; change both together.
    void Force(KVX_RasterSetup& s)
    {
        s.UseDepthCoverage = true;
        s.InterpolateColor = true;
        s.ColorFromSource = true;
        s.MaskFromSource = true;
    }

    // dest = (R, G, B) lit, alpha = trunc(clamp(a, 0, 1) x 255), which is the texel weight
    // since this instance has no mask.
    void Plain(KVX_RasterTexel& t) { WriteShadedPixel(t); }
};

} // namespace

void KVX_Renderer4::RasterizePlainColor(const KVX_RasterSetup& setup)
{
    // WriteShadedPixel steps four bytes per pixel, so another pixel size would put its writes in
    // the wrong place.
    if (!ShadingDestinationFits(setup, "KVX_Renderer4::RasterizePlainColor: the destination needs "
                                       "4 bytes per pixel"))
        return;
    PlainColorShading shading;
    KVX_TriangleRasterizer::Rasterize(setup, shading);
}
