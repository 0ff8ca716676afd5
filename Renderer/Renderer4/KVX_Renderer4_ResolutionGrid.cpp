#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "Renderer/Renderer4/KVX_ShadingInstance.h"

namespace {

// The map's size alone gives the colour: its pixels, its depth and the layer mask are not
// read. Without a map (or with an empty one, N = 0) the corner colours are drawn. The alpha
// byte is trunc(255 x clamp(A, 0, 1)) at every pixel, mask or not.
template <int N, bool = false>
struct ResolutionGridShading : KVX_MapShading<N, KVX_MaskSampling::None> {
    // (R, G, B) = the grid colour of the map texel under SourceTexel.
    void SampleSource(KVX_RasterSetup& s)
    {
        uint8_t c[3];
        KVX_TriangleRasterizer::SampleResolutionGrid(c, s.SourceImage, s.SourceWidth, s.SourceHeight, s.SourceTexel.x,
                                                     s.SourceTexel.y);
        KVX_SetTexelRGB(s, c[0] | c[1] << 8 | static_cast<uint32_t>(c[2]) << 16);
    }
};

} // namespace

void KVX_Renderer4::RasterizeResolutionGrid(const KVX_RasterSetup& setup)
{
    if (!ShadingDestinationFits(setup, "KVX_Renderer4::RasterizeResolutionGrid: the destination "
                                       "needs 4 bytes per pixel"))
        return;
    RasterizeRGBOrNoSource<ResolutionGridShading>(setup);
}
