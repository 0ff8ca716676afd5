// The Replace and Clone kernel (modes 0 and 42): the brush colour, or a wrapped bilinear
// sample of the brush image, blended over each texel's pre-stroke state, so that texels
// covered twice in one stroke never take the paint twice; the alpha plane grows.
//
// Map of this file:
//   instance              the features and forced fields of the rasterizer instance
//   alpha-building write  the per-texel blend
//   entry                 RasterizeReplace
#include "brushes/touchup/KVX_TouchupBrush.h"
#include "brushes/touchup/kernels/TouchupKernelFrame.h"

namespace {

// ==== instance ====

struct ReplaceTexelOperation {
    using DepthElement = uint8_t;
    static constexpr KVX_MaskSampling MaskSampling = KVX_MaskSampling::Nearest;
    static constexpr KVX_SourceSampling SourceSampling = KVX_SourceSampling::BilinearRGBA;
    // Coverage for seam texels and the inside test, corner alpha (and colour without an
    // image), brush-image coordinates for every texel, the alpha-aware blend.
    static constexpr uint32_t FixedFeatures = KVX_RF_UseDepthCoverage | KVX_RF_DepthAsCoverage |
                                              KVX_RF_InterpolateColor | KVX_RF_ColorFromSource |
                                              KVX_RF_InterpolateSource | KVX_RF_PaintAlpha;
    static constexpr uint32_t RuntimeFeatures =
        KVX_RF_SeamBand | KVX_RF_LockAlphaMask | KVX_RF_HasSourceImage | KVX_RF_HasMaskImage | KVX_RF_HasCornerFactors;

    KVX_TouchupKernelSettings Settings;

    void Force(KVX_RasterSetup& s) const
    {
        ForceTouchupKernelFields(s, Settings.RowLocks, Settings.AntiAlias, Settings.LockAlphaMask);
        SetTouchupOpacity(s, Settings.Strength);
    }

    // ==== alpha-building write ====
    // k = G(a', o), with a' = T(A x a) the applied alpha and o the pre-stroke alpha (255
    // without an alpha plane); each of R, G, B = S + T((source - S) x k), S the pre-stroke
    // colour. The rasterizer has already set the alpha-plane byte to o + T((255 - o) x a')
    // unless the alpha is locked, and skips texels with a' = 0.
    void AlphaBuilding(KVX_RasterTexel& t) const
    {
        const uint8_t* div = Div255Table + Div255TableOffset;
        const uint8_t* source = t.Setup.TexelColor;
        const int k = t.PaintWeight;
        for (int c = 0; c < 3; ++c)
            t.Dest[c] = static_cast<uint8_t>(t.Snapshot[c] + div[(int(source[c]) - int(t.Snapshot[c])) * k]);
    }
};

} // namespace

// ==== entry ====

bool KVX_TouchupBrush::RasterizeReplace(KVX_RasterSetup& setup)
{
    KVX_RowLockArray& locks = PaintRowLocks();
    if (!TouchupRecordPaintable(setup, locks)) return false;

    ReplaceTexelOperation operation{ReadTouchupKernelSettings(*this, locks)};
    return KVX_TriangleRasterizer::Rasterize(setup, operation);
}
