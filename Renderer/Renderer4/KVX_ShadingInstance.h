#pragma once
// What the software renderers' shading instances of the triangle rasterizer share: their
// declarations and forced fields, the rule that an image without pixels counts as none, the
// choice of the instance copy once per triangle, the bilinear and nearest fetches, and the
// write of a shaded pixel. Included by the instances' own files (and their tests).
//
// Map of this file:
//   1. Features and images   forced fields, images without pixels, source layouts
//   2. Fetches               bilinear cells, clamped and wrapped; blends; nearest texels
//   3. Writes                the colour back to the template, the picture pixel
//   4. Declarations          the base of every shading instance
//   5. Copies                the instance copy for the triangle's source and mask
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Renderer/Renderer4/KVX_RasterSetup.h"
#include "Renderer/Renderer4/KVX_TriangleRasterizer.h"

// ==== 1. Features and images ====

// Depth test and write, corner alpha always and corner colours only without a source,
// texture position from SourceCorners and the mask addressed at that same position.
constexpr uint32_t KVX_RF_ShadingForced = KVX_RF_UseDepthCoverage | KVX_RF_InterpolateColor | KVX_RF_ColorFromSource |
                                          KVX_RF_InterpolateSource | KVX_RF_MaskFromSource;
// Chosen per triangle by every shading instance: the light step and the two side images.
constexpr uint32_t KVX_RF_ShadingOutputs = KVX_RF_HasCornerFactors | KVX_RF_FactorOutput | KVX_RF_ColorOutput;

inline void ForceShadingFields(KVX_RasterSetup& s)
{
    s.UseDepthCoverage = true;
    s.InterpolateColor = true;
    s.ColorFromSource = true;
    s.InterpolateSource = true;
    s.MaskFromSource = true;
}

// Sizes come from images that may be empty: such an image is sampled as none, never read.
inline bool HasPixels(const uint8_t* pixels, int32_t width, int32_t height)
{
    return pixels && width > 0 && height > 0;
}

// The source layouts a map image can have: 1 grey, 3 RGB, 4 RGBA. 0 when the record holds
// no usable source: none, empty, or a depth no image has, which draws as no image.
inline int32_t ShadingSourceLayout(const KVX_RasterSetup& s)
{
    if (!HasPixels(s.SourceImage, s.SourceWidth, s.SourceHeight)) return 0;
    const int32_t n = s.SourceBytesPerPixel;
    return n == 1 || n == 3 || n == 4 ? n : 0;
}

// A mask of the source's width and height is addressed at the source's very position
// (MaskTexel = SourceTexel), so one fetch serves both.
inline bool MaskOnSourceRaster(const KVX_RasterSetup& s)
{
    return HasPixels(s.MaskImage, s.MaskWidth, s.MaskHeight) && s.MaskWidth == s.SourceWidth &&
           s.MaskHeight == s.SourceHeight;
}

// ==== 2. Fetches ====

// Colours travel as R | G << 8 | B << 16 in 32-bit words, which are stored as bytes R, G, B.
static_assert(std::endian::native == std::endian::little, "colour words are stored little-endian");

// The four texels (as texel indices) and the fractions of a bilinear fetch at (u, v), a
// position already inside 0..width - 1 and 0..height - 1:
//   x0 = trunc(u), x1 = x0 + 1 below the last column else x0, fx = u - x0; y0, y1, fy likewise
struct KVX_BilinearCell {
    int64_t I00, I10, I01, I11;
    float Fx, Fy;
};

[[gnu::always_inline]] inline KVX_BilinearCell KVX_CellAt(int32_t width, int32_t height, float u, float v)
{
    const int32_t x0 = static_cast<int32_t>(u), y0 = static_cast<int32_t>(v);
    const int32_t x1 = x0 < width - 1 ? x0 + 1 : x0, y1 = y0 < height - 1 ? y0 + 1 : y0;
    const int64_t r0 = static_cast<int64_t>(y0) * width, r1 = static_cast<int64_t>(y1) * width;
    return {r0 + x0, r0 + x1, r1 + x0, r1 + x1, u - static_cast<float>(x0), v - static_cast<float>(y0)};
}

// Clamped: u = min(max(x - 0.5, 0), width - 1), v likewise; positions outside the image
// take the edge texels.
[[gnu::always_inline]] inline KVX_BilinearCell KVX_ClampedCell(int32_t width, int32_t height, float x, float y)
{
    return KVX_CellAt(width, height, KVX_TriangleRasterizer::ClampF(x - 0.5f, 0.0f, static_cast<float>(width - 1)),
                      KVX_TriangleRasterizer::ClampF(y - 0.5f, 0.0f, static_cast<float>(height - 1)));
}

// Wrapped: x - 0.5 repeated into 0..width - 1 as the template's wrapped sampler does, so a
// position in the last texel's right half stays on the last column (rows alike).
[[gnu::always_inline]] inline KVX_BilinearCell KVX_WrappedCell(int32_t width, int32_t height, float x, float y)
{
    return KVX_CellAt(width, height, KVX_TriangleRasterizer::Wrap(x - 0.5f, static_cast<float>(width)),
                      KVX_TriangleRasterizer::Wrap(y - 0.5f, static_cast<float>(height)));
}

// The colour bytes of a texel of N bytes as R | G << 8 | B << 16 (grey: the one byte);
// nothing beyond the texel is read.
template <int N>
[[gnu::always_inline]] inline uint32_t KVX_TexelBits(const uint8_t* p)
{
    if constexpr (N == 1) {
        return p[0];
    } else if constexpr (N == 3) {
        uint16_t rg;
        std::memcpy(&rg, p, 2);
        return rg | static_cast<uint32_t>(p[2]) << 16;
    } else {
        uint32_t rgba;
        std::memcpy(&rgba, p, 4);
        return rgba & 0xFFFFFFu;
    }
}

// Per byte lane k of the four texels' bits:
//   value = (p00 (1 - fx) + p10 fx)(1 - fy) + (p01 (1 - fx) + p11 fx) fy, truncated
// The four lanes side by side in SSE2, each lane the same operations in the same order as
// the scalar form, so both give the same bytes.
[[gnu::always_inline]] inline uint32_t KVX_Blend4(uint32_t b00, uint32_t b10, uint32_t b01, uint32_t b11, float fx,
                                                  float fy)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    auto lanes = [&](uint32_t bits) {
        const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(bits));
        return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
    };
    const __m128 gx = _mm_set1_ps(1.0f - fx), hx = _mm_set1_ps(fx);
    const __m128 top = _mm_add_ps(_mm_mul_ps(lanes(b00), gx), _mm_mul_ps(lanes(b10), hx));
    const __m128 bottom = _mm_add_ps(_mm_mul_ps(lanes(b01), gx), _mm_mul_ps(lanes(b11), hx));
    const __m128 value = _mm_add_ps(_mm_mul_ps(top, _mm_set1_ps(1.0f - fy)), _mm_mul_ps(bottom, _mm_set1_ps(fy)));
    __m128i words = _mm_cvttps_epi32(value); // 0..255: the packs keep every value
    words = _mm_packs_epi32(words, words);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
#else
    uint32_t out = 0;
    for (int k = 0; k < 32; k += 8) {
        auto p = [k](uint32_t bits) { return static_cast<float>((bits >> k) & 0xFFu); };
        const float top = p(b00) * (1.0f - fx) + p(b10) * fx;
        const float bottom = p(b01) * (1.0f - fx) + p(b11) * fx;
        out |= static_cast<uint32_t>(static_cast<int32_t>(top * (1.0f - fy) + bottom * fy)) << k;
    }
    return out;
#endif
}

// Bytes R | G << 8 | B << 16 of a bilinear fetch from an image of N bytes a texel (grey
// gives R = G = B); the fourth byte is not defined.
template <int N>
[[gnu::always_inline]] inline uint32_t KVX_BlendColour(const uint8_t* pixels, const KVX_BilinearCell& c)
{
    const uint32_t v =
        KVX_Blend4(KVX_TexelBits<N>(pixels + c.I00 * N), KVX_TexelBits<N>(pixels + c.I10 * N),
                   KVX_TexelBits<N>(pixels + c.I01 * N), KVX_TexelBits<N>(pixels + c.I11 * N), c.Fx, c.Fy);
    return N == 1 ? (v & 0xFFu) * 0x010101u : v;
}

// The same fetch of the colour and, in the fourth byte, of a one-byte mask on the same raster.
template <int N>
[[gnu::always_inline]] inline uint32_t KVX_BlendColourAndMask(const uint8_t* pixels, const uint8_t* mask,
                                                              const KVX_BilinearCell& c)
{
    auto bits = [&](int64_t i) { return KVX_TexelBits<N>(pixels + i * N) | static_cast<uint32_t>(mask[i]) << 24; };
    const uint32_t v = KVX_Blend4(bits(c.I00), bits(c.I10), bits(c.I01), bits(c.I11), c.Fx, c.Fy);
    return N == 1 ? (v & 0xFF0000FFu) | (v & 0xFFu) * 0x010100u : v;
}

// The bilinear fetch of a one-byte image alone.
[[gnu::always_inline]] inline uint8_t KVX_BlendGrey(const uint8_t* pixels, const KVX_BilinearCell& c)
{
    const float top = static_cast<float>(pixels[c.I00]) * (1.0f - c.Fx) + static_cast<float>(pixels[c.I10]) * c.Fx;
    const float bottom = static_cast<float>(pixels[c.I01]) * (1.0f - c.Fx) + static_cast<float>(pixels[c.I11]) * c.Fx;
    return static_cast<uint8_t>(static_cast<int32_t>(top * (1.0f - c.Fy) + bottom * c.Fy));
}

// The texel (trunc(x), trunc(y)) clamped into the image, as a texel index; width and
// height at least 1.
[[gnu::always_inline]] inline int64_t KVX_NearestTexel(int32_t width, int32_t height, float x, float y)
{
    return static_cast<int64_t>(KVX_TriangleRasterizer::ClampIndex(y, height - 1)) * width +
           KVX_TriangleRasterizer::ClampIndex(x, width - 1);
}

// ==== 3. Writes ====

// TexelColor's R, G, B from the bytes R | G << 8 | B << 16 of rgb, its A kept, in one
// store: the template reads the four bytes back at once, which separate byte stores would
// stall.
[[gnu::always_inline]] inline void KVX_SetTexelRGB(KVX_RasterSetup& s, uint32_t rgb)
{
    const uint32_t rgba = (rgb & 0xFFFFFFu) | static_cast<uint32_t>(s.TexelColor[3]) << 24;
    std::memcpy(s.TexelColor, &rgba, 4);
}

// The colour bytes of a texel of N bytes (grey gives R = G = B).
template <int N>
[[gnu::always_inline]] inline void KVX_SetTexelRGBOf(KVX_RasterSetup& s, const uint8_t* texel)
{
    const uint32_t r = texel[0], g = texel[N == 1 ? 0 : 1], b = texel[N == 1 ? 0 : 2];
    KVX_SetTexelRGB(s, r | g << 8 | b << 16);
}

// Every picture pixel is R, G, B, alpha; the instances refuse other destinations.
inline bool ShadingDestinationFits(const KVX_RasterSetup& s, const char* fault)
{
    if (s.DestBytesPerPixel == 4) return true;
    KVX_TriangleRasterizer::ContractFault(fault);
    return false;
}

// dest = (R, G, B) lit, alpha = TexelWeight: trunc(m x clamp(A, 0, 1)) with a mask,
// trunc(255 x clamp(A, 0, 1)) without.
inline void WriteShadedPixel(const KVX_RasterTexel& t)
{
    const KVX_RasterSetup& s = t.Setup;
    uint8_t* d = s.DestPixels + t.Index * 4;
    d[0] = s.TexelColor[0];
    d[1] = s.TexelColor[1];
    d[2] = s.TexelColor[2];
    d[3] = t.TexelWeight;
}

// ==== 4. Declarations ====

// A shading instance for source layout N (1, 3 or 4 bytes a texel; 0 without a source,
// whose Force clears SourceImage). The source is a fixed feature of the layouts that have
// one; the mask is chosen per triangle, or, with MaskJoined, fixed and on the source's
// raster, so that the instance's mask sampler fetches colour and mask at once and its
// source sampler hands that colour on. An empty mask counts as none. The instance adds its
// samplers.
template <int N, KVX_MaskSampling Mask, bool MaskJoined = false>
struct KVX_MapShading {
    using DepthElement = float;
    static constexpr KVX_MaskSampling MaskSampling = Mask;
    static constexpr KVX_SourceSampling SourceSampling = N ? KVX_SourceSampling::Own : KVX_SourceSampling::None;
    static constexpr bool JoinsMask = MaskJoined && N != 0 && Mask != KVX_MaskSampling::None;
    static constexpr uint32_t FixedFeatures =
        KVX_RF_ShadingForced | (N ? KVX_RF_HasSourceImage : 0u) | (JoinsMask ? KVX_RF_HasMaskImage : 0u);
    static constexpr uint32_t RuntimeFeatures =
        (Mask != KVX_MaskSampling::None && !JoinsMask ? KVX_RF_HasMaskImage : 0u) | KVX_RF_ShadingOutputs;

    void Force(KVX_RasterSetup& s)
    {
        ForceShadingFields(s);
        if constexpr (N == 0) s.SourceImage = nullptr;
        if (!HasPixels(s.MaskImage, s.MaskWidth, s.MaskHeight)) s.MaskImage = nullptr;
    }

    void Plain(KVX_RasterTexel& t) { WriteShadedPixel(t); }
};

// ==== 5. Copies ====

// Runs one triangle through Shading<N, Joined>, the mask joined to the source fetch where
// the instance can and the mask lies on the source's raster. The layout and the join are
// template parameters like the template's own switches, so no texel tests them.
template <template <int, bool> class Shading, int N>
void RasterizeShadingCopy(const KVX_RasterSetup& setup, bool maskOnRaster)
{
    if constexpr (Shading<N, true>::JoinsMask) {
        if (maskOnRaster) {
            Shading<N, true> op;
            KVX_TriangleRasterizer::Rasterize(setup, op);
            return;
        }
    }
    Shading<N, false> op;
    KVX_TriangleRasterizer::Rasterize(setup, op);
}

// The map instances: the copy for the record's source layout.
template <template <int, bool> class Shading>
void RasterizeBySourceLayout(const KVX_RasterSetup& setup)
{
    const bool onRaster = MaskOnSourceRaster(setup);
    switch (ShadingSourceLayout(setup)) {
    case 1: RasterizeShadingCopy<Shading, 1>(setup, onRaster); return;
    case 3: RasterizeShadingCopy<Shading, 3>(setup, onRaster); return;
    case 4: RasterizeShadingCopy<Shading, 4>(setup, onRaster); return;
    default: RasterizeShadingCopy<Shading, 0>(setup, false); return;
    }
}

// The instances whose source is always RGB (or not read at all).
template <template <int, bool> class Shading>
void RasterizeRGBOrNoSource(const KVX_RasterSetup& setup)
{
    if (HasPixels(setup.SourceImage, setup.SourceWidth, setup.SourceHeight))
        RasterizeShadingCopy<Shading, 3>(setup, MaskOnSourceRaster(setup));
    else RasterizeShadingCopy<Shading, 0>(setup, false);
}
