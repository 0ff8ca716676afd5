#include "Renderer/Renderer4/KVX_BrushTileRasterizers.h"

#include <cmath>

#include "Renderer/Renderer4/KVX_ShadingInstance.h"
#include "foundation/BlendTables.h"
#include "materials/TWEMImageMap.h"

namespace {

// The tile and its grey twin are sampled wrapped and bilinear at the same tile position;
// every texel of the tile image is RGB. N = 0 without a tile.
template <int N>
struct BrushTileShading : KVX_MapShading<N, KVX_MaskSampling::Bilinear, KVX_SourceSampling::BilinearRGB> {
    void Force(KVX_RasterSetup& s)
    {
        KVX_MapShading<N, KVX_MaskSampling::Bilinear, KVX_SourceSampling::BilinearRGB>::Force(s);
        // Only a grey tile of the RGB tile's size is its alpha; reading another at the tile's
        // position would be a wrong weight.
        if (N == 0 || s.MaskWidth != s.SourceWidth || s.MaskHeight != s.SourceHeight) s.MaskImage = nullptr;
    }
};

// Index of the 4-texel square holding v: trunc toward zero, then an arithmetic shift, so
// -0.5 lies in square 0 and -4.5 in square -1. Floats beyond the int32 range are multiples
// of 256, whose squares are even: 0 gives the same parity.
int32_t CheckerSquare(float v)
{
    if (!(std::fabs(v) < 2147483648.0f)) return 0;
    return static_cast<int32_t>(v) >> 2;
}

template <int N>
struct BrushTileOverBackgroundShading : BrushTileShading<N> {
    uint8_t First[3] = {}, Second[3] = {};

    // The application's colours at the interface brightness once the engine has started,
    // taken at every call before the record is copied.
    BrushTileOverBackgroundShading() { GetBackgroundColorBytes(First, Second); }

    // q = (square(x) + square(y)) mod 2 at the unwrapped SourceTexel; K = First when q = 1,
    // else Second, lit: Kj = diff(Kj x L) with L = FactorByte.
    // dest = Kj + diff((Cj - Kj) x weight) for each colour byte Cj (modulo 256), alpha = weight.
    void Plain(KVX_RasterTexel& t)
    {
        const KVX_RasterSetup& s = t.Setup;
        const uint8_t* div = Div255Table + Div255TableOffset;
        const bool first = ((CheckerSquare(s.SourceTexel.x) + CheckerSquare(s.SourceTexel.y)) & 1) != 0;
        const uint8_t* K = first ? First : Second;
        const int L = s.FactorByte, w = t.TexelWeight;
        uint8_t* d = s.DestPixels + t.Index * 4;
        for (int k = 0; k < 3; ++k) {
            const int back = div[K[k] * L];
            d[k] = static_cast<uint8_t>(back + div[(s.TexelColor[k] - back) * w]);
        }
        d[3] = static_cast<uint8_t>(w);
    }
};

} // namespace

void RasterizeBrushTile(const KVX_RasterSetup& setup)
{
    if (!ShadingDestinationFits(setup, "RasterizeBrushTile: the destination needs 4 bytes per pixel")) return;
    RasterizeRGBOrNoSource<BrushTileShading>(setup);
}

void RasterizeBrushTileOverBackground(const KVX_RasterSetup& setup)
{
    if (!ShadingDestinationFits(setup, "RasterizeBrushTileOverBackground: the destination needs 4 bytes "
                                       "per pixel"))
        return;
    RasterizeRGBOrNoSource<BrushTileOverBackgroundShading>(setup);
}
