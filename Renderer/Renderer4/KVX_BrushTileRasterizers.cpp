#include "Renderer/Renderer4/KVX_BrushTileRasterizers.h"

#include <cmath>
#include <cstring>

#include "Renderer/Renderer4/KVX_ShadingInstance.h"
#include "foundation/BlendTables.h"
#include "materials/TWEMImageMap.h"

namespace {

// The tile and its grey twin are sampled wrapped and bilinear at the same tile position;
// every texel of the tile image is RGB. N = 0 without a tile. Joined: with a grey tile,
// which is read only when it has the tile's size (another is not the tile's alpha), and
// then in the colour's fetch.
template <int N, bool Joined>
struct BrushTileShading : KVX_MapShading<N, Joined ? KVX_MaskSampling::Own : KVX_MaskSampling::None, Joined> {
    uint32_t JoinedRGB = 0;

    // (R, G, B) and m = the wrapped bilinear fetch of the tile and the grey tile at
    // MaskTexel = SourceTexel: x - 0.5 repeated into 0..W - 1 and clamped there, then
    //   value = (p00 (1 - fx) + p10 fx)(1 - fy) + (p01 (1 - fx) + p11 fx) fy, truncated
    void SampleMask(KVX_RasterSetup& s, uint8_t& m)
    {
        JoinedRGB = KVX_BlendColourAndMask<3>(s.SourceImage, s.MaskImage,
                                              KVX_WrappedCell(s.MaskWidth, s.MaskHeight, s.MaskTexel.x, s.MaskTexel.y));
        m = static_cast<uint8_t>(JoinedRGB >> 24);
    }

    void SampleSource(KVX_RasterSetup& s)
    {
        if constexpr (Joined) {
            KVX_SetTexelRGB(s, JoinedRGB);
        } else {
            KVX_SetTexelRGB(s, KVX_BlendColour<3>(s.SourceImage, KVX_WrappedCell(s.SourceWidth, s.SourceHeight,
                                                                                 s.SourceTexel.x, s.SourceTexel.y)));
        }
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

template <int N, bool Joined>
struct BrushTileOverBackgroundShading : BrushTileShading<N, Joined> {
    uint8_t First[3] = {}, Second[3] = {};
    // The two squares lit by LitFactor; the factor changes slowly over a surface, so most
    // pixels find theirs here.
    int LitFactor = 255;
    uint8_t LitFirst[3] = {}, LitSecond[3] = {};

    // The application's colours at the interface brightness once the engine has started,
    // taken at every call before the record is copied.
    BrushTileOverBackgroundShading()
    {
        GetBackgroundColorBytes(First, Second);
        std::memcpy(LitFirst, First, 3);
        std::memcpy(LitSecond, Second, 3);
    }

    // q = (square(x) + square(y)) mod 2 at the unwrapped SourceTexel; K = First when q = 1,
    // else Second, lit: Kj = diff(Kj x L) with L = FactorByte.
    // dest = Kj + diff((Cj - Kj) x weight) for each colour byte Cj (modulo 256), alpha = weight.
    void Plain(KVX_RasterTexel& t)
    {
        const KVX_RasterSetup& s = t.Setup;
        const uint8_t* div = Div255Table + Div255TableOffset;
        const int L = s.FactorByte, w = t.TexelWeight;
        if (L != LitFactor) {
            LitFactor = L;
            for (int k = 0; k < 3; ++k) {
                LitFirst[k] = div[First[k] * L];
                LitSecond[k] = div[Second[k] * L];
            }
        }
        const bool first = ((CheckerSquare(s.SourceTexel.x) + CheckerSquare(s.SourceTexel.y)) & 1) != 0;
        const uint8_t* K = first ? LitFirst : LitSecond;
        uint8_t* d = s.DestPixels + t.Index * 4;
        for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>(K[k] + div[(s.TexelColor[k] - K[k]) * w]);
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
