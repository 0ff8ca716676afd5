#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "Renderer/Renderer4/KVX_ShadingInstance.h"

namespace {

// N: bytes per source texel (1 grey, 3 RGB, 4 RGBA), 0 without a source. Joined: the layer
// mask has the map's size and comes from the colour's fetch.
template <int N, bool Joined>
struct TexturedBilinearShading : KVX_MapShading<N, KVX_MaskSampling::Own, Joined> {
    uint32_t JoinedRGB = 0;

    // m = the clamped bilinear fetch of the mask at MaskTexel:
    //   u = min(max(x - 0.5, 0), width - 1), v likewise; the four texels around (u, v)
    //   value = (p00 (1 - fx) + p10 fx)(1 - fy) + (p01 (1 - fx) + p11 fx) fy, truncated
    void SampleMask(KVX_RasterSetup& s, uint8_t& m)
    {
        const KVX_BilinearCell cell = KVX_ClampedCell(s.MaskWidth, s.MaskHeight, s.MaskTexel.x, s.MaskTexel.y);
        if constexpr (Joined) {
            JoinedRGB = KVX_BlendColourAndMask<N>(s.SourceImage, s.MaskImage, cell);
            m = static_cast<uint8_t>(JoinedRGB >> 24);
        } else {
            m = KVX_BlendGrey(s.MaskImage, cell);
        }
    }

    // (R, G, B) = the same clamped bilinear fetch of the map at SourceTexel; grey gives
    // R = G = B, the alpha of a four-byte map is not read.
    void SampleSource(KVX_RasterSetup& s)
    {
        if constexpr (Joined) {
            KVX_SetTexelRGB(s, JoinedRGB);
        } else {
            KVX_SetTexelRGB(s, KVX_BlendColour<N>(s.SourceImage, KVX_ClampedCell(s.SourceWidth, s.SourceHeight,
                                                                                 s.SourceTexel.x, s.SourceTexel.y)));
        }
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
