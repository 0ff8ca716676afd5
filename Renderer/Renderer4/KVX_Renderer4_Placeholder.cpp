#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "Renderer/Renderer4/KVX_ShadingInstance.h"

namespace {

// N: bytes per texel of the placeholder image (1 grey, 3 RGB, 4 RGBA), 0 without one.
// There is no mask: one given is not read.
template <int N, bool = false>
struct PlaceholderShading : KVX_MapShading<N, KVX_MaskSampling::None> {
    // (R, G, B) = the wrapped bilinear sample at SourceTexel: x = X - 0.5 repeated into
    // 0..W - 1 and clamped there, so the last column never blends with the first (rows
    // alike); grey gives R = G = B, the alpha of a four-byte image is not used.
    void SampleSource(KVX_RasterSetup& s)
    {
        KVX_SetTexelRGB(s, KVX_BlendColour<N>(s.SourceImage, KVX_WrappedCell(s.SourceWidth, s.SourceHeight,
                                                                             s.SourceTexel.x, s.SourceTexel.y)));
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
