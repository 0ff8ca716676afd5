// The row kernel of the brush tile images. The switches (mode, flip) become template
// parameters once per row, so the pixel loop never branches on them.
//
//   stencil: g = (R + G + B) / 3 (integer);  RGB = trunc(primary x 255), A = g
//   tint:    C = trunc(C x primary) for R, G, B; A unchanged
//   copy:    unchanged
// then the colourised pixel is split: bytes 0-2 to the RGB plane, byte 3 to the alpha plane.
//
// Map of this file:
//   pixels        one pixel at a time: the definition, and the row ends
//   vectors       sixteen pixels at a time (SSSE3 splits the planes), the same bytes
//   entry         TileImageRows::Run, which picks the vector loop where the processor has it
#include "brushes/TileImageRows.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#define VP_TILE_ROWS_VECTORS 1
#endif

namespace {

// ==== pixels ====

template <TileImageRows::ModeKind Mode, bool FlipX>
void RunPixels(const TileImageRows& k, const unsigned char* source, unsigned char* rgba, unsigned char* rgb,
               unsigned char* alpha, size_t from, size_t to)
{
    const size_t w = static_cast<size_t>(k.Width);
    for (size_t x = from; x < to; ++x) {
        const unsigned char* s = source + 4 * (FlipX ? w - 1 - x : x);
        unsigned char p[4] = {s[0], s[1], s[2], s[3]};
        if constexpr (Mode == TileImageRows::Stencil) {
            const unsigned char g = static_cast<unsigned char>((p[0] + p[1] + p[2]) / 3);
            p[0] = k.StencilColour[0], p[1] = k.StencilColour[1], p[2] = k.StencilColour[2], p[3] = g;
        } else if constexpr (Mode == TileImageRows::Tint) {
            for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>(static_cast<float>(p[c]) * k.Colour[c]);
        }
        unsigned char* d = rgba + 4 * x;
        d[0] = p[0], d[1] = p[1], d[2] = p[2], d[3] = p[3];
        unsigned char* c = rgb + 3 * x;
        c[0] = p[0], c[1] = p[1], c[2] = p[2];
        alpha[x] = p[3];
    }
}

// ==== vectors ====

#if defined(VP_TILE_ROWS_VECTORS)

// Four pixels: C = trunc(C x factor) per byte, the factors (r, g, b, 1) as floats. The
// products stay within 0..255 since the factors do within 0..1.
inline __m128i TintFour(__m128i v, __m128 factors)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
    const auto scale = [&](__m128i words, bool high) {
        const __m128i ints = high ? _mm_unpackhi_epi16(words, zero) : _mm_unpacklo_epi16(words, zero);
        return _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(ints), factors));
    };
    const __m128i a = _mm_packs_epi32(scale(lo, false), scale(lo, true));
    const __m128i b = _mm_packs_epi32(scale(hi, false), scale(hi, true));
    return _mm_packus_epi16(a, b);
}

// Eight pixels of two vectors: (R + G + B) / 3 per pixel as the alpha, over the stencil colour.
inline void StencilEight(__m128i& v0, __m128i& v1, __m128i colour)
{
    const __m128i low = _mm_set1_epi32(0xFF);
    const auto sums = [&](__m128i v) {
        return _mm_add_epi32(_mm_add_epi32(_mm_and_si128(v, low), _mm_and_si128(_mm_srli_epi32(v, 8), low)),
                             _mm_and_si128(_mm_srli_epi32(v, 16), low));
    };
    // x / 3 = (x x 43691) >> 17 for every x below 2^16; the sums stay below 766.
    const __m128i thirds = _mm_srli_epi16(_mm_mulhi_epu16(_mm_packs_epi32(sums(v0), sums(v1)), _mm_set1_epi16(-21845)), 1);
    const __m128i zero = _mm_setzero_si128();
    v0 = _mm_or_si128(colour, _mm_slli_epi32(_mm_unpacklo_epi16(thirds, zero), 24));
    v1 = _mm_or_si128(colour, _mm_slli_epi32(_mm_unpackhi_epi16(thirds, zero), 24));
}

template <TileImageRows::ModeKind Mode, bool FlipX>
__attribute__((target("ssse3"))) void RunVectors(const TileImageRows& k, const unsigned char* source,
                                                   unsigned char* rgba, unsigned char* rgb, unsigned char* alpha)
{
    const size_t w = static_cast<size_t>(k.Width);
    const size_t whole = w / 16 * 16;
    const __m128 factors = _mm_setr_ps(k.Colour[0], k.Colour[1], k.Colour[2], 1.0f);
    const __m128i colour = _mm_set1_epi32(static_cast<int>(k.StencilColour[0] | (k.StencilColour[1] << 8) |
                                                           (k.StencilColour[2] << 16)));
    const char z = static_cast<char>(0x80);
    const __m128i colours = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, z, z, z, z);
    const __m128i alphas[4] = {_mm_setr_epi8(3, 7, 11, 15, z, z, z, z, z, z, z, z, z, z, z, z),
                               _mm_setr_epi8(z, z, z, z, 3, 7, 11, 15, z, z, z, z, z, z, z, z),
                               _mm_setr_epi8(z, z, z, z, z, z, z, z, 3, 7, 11, 15, z, z, z, z),
                               _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, z, 3, 7, 11, 15)};
    for (size_t x = 0; x < whole; x += 16) {
        __m128i v[4];
        if constexpr (FlipX) {
            // Output pixels x .. x + 15 are source pixels w - 1 - x down to w - 16 - x.
            const __m128i* s = reinterpret_cast<const __m128i*>(source + 4 * (w - 16 - x));
            for (int q = 0; q < 4; ++q) v[q] = _mm_shuffle_epi32(_mm_loadu_si128(s + 3 - q), 0x1B);
        } else {
            const __m128i* s = reinterpret_cast<const __m128i*>(source + 4 * x);
            for (int q = 0; q < 4; ++q) v[q] = _mm_loadu_si128(s + q);
        }
        if constexpr (Mode == TileImageRows::Tint) {
            for (int q = 0; q < 4; ++q) v[q] = TintFour(v[q], factors);
        } else if constexpr (Mode == TileImageRows::Stencil) {
            StencilEight(v[0], v[1], colour);
            StencilEight(v[2], v[3], colour);
        }
        __m128i* d = reinterpret_cast<__m128i*>(rgba + 4 * x);
        for (int q = 0; q < 4; ++q) _mm_storeu_si128(d + q, v[q]);
        __m128i c[4], a = _mm_setzero_si128();
        for (int q = 0; q < 4; ++q) {
            c[q] = _mm_shuffle_epi8(v[q], colours);
            a = _mm_or_si128(a, _mm_shuffle_epi8(v[q], alphas[q]));
        }
        __m128i* e = reinterpret_cast<__m128i*>(rgb + 3 * x);
        _mm_storeu_si128(e, _mm_or_si128(c[0], _mm_slli_si128(c[1], 12)));
        _mm_storeu_si128(e + 1, _mm_or_si128(_mm_srli_si128(c[1], 4), _mm_slli_si128(c[2], 8)));
        _mm_storeu_si128(e + 2, _mm_or_si128(_mm_srli_si128(c[2], 8), _mm_slli_si128(c[3], 4)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(alpha + x), a);
    }
    RunPixels<Mode, FlipX>(k, source, rgba, rgb, alpha, whole, w);
}

bool HasSSSE3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

#endif

template <TileImageRows::ModeKind Mode, bool FlipX>
void RunRow(const TileImageRows& k, const unsigned char* source, unsigned char* rgba, unsigned char* rgb,
            unsigned char* alpha)
{
#if defined(VP_TILE_ROWS_VECTORS)
    if (HasSSSE3()) {
        RunVectors<Mode, FlipX>(k, source, rgba, rgb, alpha);
        return;
    }
#endif
    RunPixels<Mode, FlipX>(k, source, rgba, rgb, alpha, 0, static_cast<size_t>(k.Width));
}

template <TileImageRows::ModeKind Mode>
void RunMode(const TileImageRows& k, const unsigned char* source, unsigned char* rgba, unsigned char* rgb,
             unsigned char* alpha)
{
    if (k.FlipX)
        RunRow<Mode, true>(k, source, rgba, rgb, alpha);
    else
        RunRow<Mode, false>(k, source, rgba, rgb, alpha);
}

} // namespace

// ==== entry ====

void TileImageRows::Run(const unsigned char* source, unsigned char* rgba, unsigned char* rgb, unsigned char* alpha) const
{
    switch (Mode) {
    case Copy: RunMode<Copy>(*this, source, rgba, rgb, alpha); break;
    case Stencil: RunMode<Stencil>(*this, source, rgba, rgb, alpha); break;
    case Tint: RunMode<Tint>(*this, source, rgba, rgb, alpha); break;
    }
}
