#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "Renderer/Renderer4/KVX_ShadingInstance.h"

namespace {

// N: bytes per source texel (1 grey, 3 RGB, 4 RGBA), 0 without a source. Joined: the layer
// mask has the map's size, so both are read at one texel.
template <int N, bool Joined>
struct TexturedNearestShading : KVX_MapShading<N, KVX_MaskSampling::Own, Joined> {
    const uint8_t* JoinedTexel = nullptr;

    // m = the mask texel (trunc(x), trunc(y)) at MaskTexel, clamped into the mask: no
    // half-texel shift, no wrap.
    void SampleMask(KVX_RasterSetup& s, uint8_t& m)
    {
        if constexpr (Joined) {
            const int64_t i = KVX_NearestTexel(s.MaskWidth, s.MaskHeight, s.MaskTexel.x, s.MaskTexel.y);
            m = s.MaskImage[i];
            JoinedTexel = s.SourceImage + i * N;
        } else {
            KVX_TriangleRasterizer::SampleGrey(&m, s.MaskImage, s.MaskWidth, s.MaskHeight, s.MaskTexel.x,
                                               s.MaskTexel.y);
        }
    }

    // (R, G, B) = the map texel at SourceTexel, clamped the same way; grey gives R = G = B,
    // the alpha of a four-byte map is not used.
    void SampleSource(KVX_RasterSetup& s)
    {
        if constexpr (Joined) {
            KVX_SetTexelRGBOf<N>(s, JoinedTexel);
        } else {
            KVX_SetTexelRGBOf<N>(
                s,
                s.SourceImage + KVX_NearestTexel(s.SourceWidth, s.SourceHeight, s.SourceTexel.x, s.SourceTexel.y) * N);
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
