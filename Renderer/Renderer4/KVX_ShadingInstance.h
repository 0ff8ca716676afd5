#pragma once
// What the software renderers' shading instances of the triangle rasterizer share: their
// forced fields, the rule that an image without pixels counts as none, the choice of the
// source layout once per triangle, the clamped bilinear fetch and the write of a shaded
// pixel. Included by the instances' own files (and their tests).
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Renderer/Renderer4/KVX_RasterSetup.h"
#include "Renderer/Renderer4/KVX_TriangleRasterizer.h"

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

// Runs one triangle through Shading<N> for the record's source layout N; Shading<0> is
// the instance without a source. The layout is a template parameter like the template's
// own switches, so no texel tests it.
template <template <int> class Shading>
void RasterizeBySourceLayout(const KVX_RasterSetup& setup)
{
    switch (ShadingSourceLayout(setup)) {
    case 1: {
        Shading<1> op;
        KVX_TriangleRasterizer::Rasterize(setup, op);
        return;
    }
    case 3: {
        Shading<3> op;
        KVX_TriangleRasterizer::Rasterize(setup, op);
        return;
    }
    case 4: {
        Shading<4> op;
        KVX_TriangleRasterizer::Rasterize(setup, op);
        return;
    }
    default: {
        Shading<0> op;
        KVX_TriangleRasterizer::Rasterize(setup, op);
        return;
    }
    }
}

// The same for instances whose source is always RGB (or not read at all).
template <template <int> class Shading>
void RasterizeRGBOrNoSource(const KVX_RasterSetup& setup)
{
    if (HasPixels(setup.SourceImage, setup.SourceWidth, setup.SourceHeight)) {
        Shading<3> op;
        KVX_TriangleRasterizer::Rasterize(setup, op);
    } else {
        Shading<0> op;
        KVX_TriangleRasterizer::Rasterize(setup, op);
    }
}

#if defined(__SSE2__)
// The first three bytes of a texel as four floats, the fourth 0; reads no byte beyond them.
[[gnu::always_inline]] inline __m128 KVX_TexelRGBFloats(const uint8_t* p)
{
    uint16_t rg;
    std::memcpy(&rg, p, 2);
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(rg | static_cast<uint32_t>(p[2]) << 16));
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
}
#endif

// The bilinear formula below on the first C bytes of four texels, truncated to bytes; the
// three colour bytes at once in SSE2 lanes, which compute each channel exactly as the
// scalar form does.
template <int C>
[[gnu::always_inline]] inline void KVX_BlendBilinear(uint8_t* out, const uint8_t* p00, const uint8_t* p10,
                                                     const uint8_t* p01, const uint8_t* p11, float fx, float fy)
{
#if defined(__SSE2__)
    if constexpr (C == 3) {
        const __m128 gx = _mm_set1_ps(1.0f - fx), hx = _mm_set1_ps(fx);
        const __m128 top = _mm_add_ps(_mm_mul_ps(KVX_TexelRGBFloats(p00), gx), _mm_mul_ps(KVX_TexelRGBFloats(p10), hx));
        const __m128 bottom =
            _mm_add_ps(_mm_mul_ps(KVX_TexelRGBFloats(p01), gx), _mm_mul_ps(KVX_TexelRGBFloats(p11), hx));
        const __m128 value = _mm_add_ps(_mm_mul_ps(top, _mm_set1_ps(1.0f - fy)), _mm_mul_ps(bottom, _mm_set1_ps(fy)));
        __m128i words = _mm_cvttps_epi32(value); // 0..255: the packs below keep every value
        words = _mm_packs_epi32(words, words);
        const uint32_t rgb = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
        out[0] = static_cast<uint8_t>(rgb);
        out[1] = static_cast<uint8_t>(rgb >> 8);
        out[2] = static_cast<uint8_t>(rgb >> 16);
        return;
    }
#endif
    for (int k = 0; k < C; ++k) {
        const float top = static_cast<float>(p00[k]) * (1.0f - fx) + static_cast<float>(p10[k]) * fx;
        const float bottom = static_cast<float>(p01[k]) * (1.0f - fx) + static_cast<float>(p11[k]) * fx;
        out[k] = static_cast<uint8_t>(static_cast<int32_t>(top * (1.0f - fy) + bottom * fy));
    }
}

// Clamped bilinear fetch of the first C channels of an image of N bytes per texel, at
// (x, y) in texels; width and height at least 1:
//   x' = min(max(x - 0.5, 0), width - 1), y' likewise: no wrap, the edge texels beyond
//   x0 = trunc(x'), x1 = min(x0 + 1, width - 1), fx = x' - x0; y0, y1, fy likewise
//   value = (p(x0, y0)(1 - fx) + p(x1, y0) fx)(1 - fy) + (p(x0, y1)(1 - fx) + p(x1, y1) fx) fy,
//   truncated. Inlined: it runs once or twice a pixel.
template <int N, int C>
[[gnu::always_inline]] inline void KVX_SampleClampedBilinear(uint8_t* out, const uint8_t* pixels, int32_t width,
                                                             int32_t height, float x, float y)
{
    const float u = KVX_TriangleRasterizer::ClampF(x - 0.5f, 0.0f, static_cast<float>(width - 1));
    const float v = KVX_TriangleRasterizer::ClampF(y - 0.5f, 0.0f, static_cast<float>(height - 1));
    const int32_t x0 = static_cast<int32_t>(u), y0 = static_cast<int32_t>(v);
    const int32_t x1 = x0 < width - 1 ? x0 + 1 : x0, y1 = y0 < height - 1 ? y0 + 1 : y0;
    const float fx = u - static_cast<float>(x0), fy = v - static_cast<float>(y0);
    const uint8_t* r0 = pixels + static_cast<int64_t>(y0) * width * N;
    const uint8_t* r1 = pixels + static_cast<int64_t>(y1) * width * N;
    const int64_t c0 = static_cast<int64_t>(x0) * N, c1 = static_cast<int64_t>(x1) * N;
    KVX_BlendBilinear<C>(out, r0 + c0, r0 + c1, r1 + c0, r1 + c1, fx, fy);
}

// TexelColor's R, G, B from rgb, its A kept, in one store: the template reads the four
// bytes back at once, which separate byte stores would stall.
[[gnu::always_inline]] inline void KVX_SetTexelRGB(KVX_RasterSetup& s, const uint8_t* rgb)
{
    const uint8_t c[4] = {rgb[0], rgb[1], rgb[2], s.TexelColor[3]};
    std::memcpy(s.TexelColor, c, 4);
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

// The declarations of a shading instance for source layout N (1, 3 or 4 bytes a texel; 0
// without a source, whose Force clears SourceImage): the source is a fixed feature of the
// layouts that have one, the mask and the outputs are chosen per triangle. An empty mask
// counts as none. The instance adds its samplers.
template <int N, KVX_MaskSampling Mask, KVX_SourceSampling Source>
struct KVX_MapShading {
    using DepthElement = float;
    static constexpr KVX_MaskSampling MaskSampling = Mask;
    static constexpr KVX_SourceSampling SourceSampling = N ? Source : KVX_SourceSampling::None;
    static constexpr uint32_t FixedFeatures = KVX_RF_ShadingForced | (N ? KVX_RF_HasSourceImage : 0u);
    static constexpr uint32_t RuntimeFeatures =
        (Mask != KVX_MaskSampling::None ? KVX_RF_HasMaskImage : 0u) | KVX_RF_ShadingOutputs;

    void Force(KVX_RasterSetup& s)
    {
        ForceShadingFields(s);
        if constexpr (N == 0) s.SourceImage = nullptr;
        if (!HasPixels(s.MaskImage, s.MaskWidth, s.MaskHeight)) s.MaskImage = nullptr;
    }

    void Plain(KVX_RasterTexel& t) { WriteShadedPixel(t); }
};
