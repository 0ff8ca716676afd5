// The square maximum filter of an 8-bit mask, as two running maxima (rows, then columns),
// each costing the same whatever the radius: the sequence is cut into blocks of 2r + 1,
// a forward maximum within each block and a backward one give every window as the larger
// of two values (van Herk, Gil and Werman). Outside the mask counts as 0, which is the
// clipped window since the values are never negative.
//
// Map of this file:
//   byte rows          maximum and copy of two byte runs, 16 at a time where SSE2 is
//   running maximum    one pass over a sequence of equal-sized elements
//   transposition      16 x 16 byte tiles, so that the row pass runs on columns of 16 rows
//   entry              DilateMaskSquare
#include "brushes/MaskDilation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// ==== byte rows ====

// out = max(a, b) byte by byte; b null: out = a; both null: out = 0.
void MaxBytes(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n)
{
    if (!a && !b) {
        std::memset(out, 0, n);
        return;
    }
    if (!b || !a) {
        const uint8_t* only = a ? a : b;
        if (only != out) std::memcpy(out, only, n);
        return;
    }
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_max_epu8(x, y));
    }
#endif
    for (; i < n; ++i) out[i] = std::max(a[i], b[i]);
}

// ==== running maximum ====

// A sequence of count elements of lanes bytes (element e at base + e x stride). Each
// output element is the maximum of the source elements e - r .. e + r that exist, lane by
// lane. scratch holds 2 (2r + 1) lanes bytes; source and output must not overlap.
void RunningMaximum(const uint8_t* source, ptrdiff_t sourceStride, uint8_t* out, ptrdiff_t outStride, int32_t count,
                    size_t lanes, int32_t r, uint8_t* scratch)
{
    const int32_t k = 2 * r + 1;
    uint8_t* backward = scratch;              // h: from the element to its block's end
    uint8_t* forward = scratch + k * lanes;   // g: of the next block, from its start
    // Element p of the sequence padded with r empty elements at either end; null is empty.
    const auto padded = [&](int64_t p) -> const uint8_t* {
        const int64_t e = p - r;
        return e >= 0 && e < count ? source + e * sourceStride : nullptr;
    };
    const auto h = [&](int32_t o) { return backward + static_cast<size_t>(o) * lanes; };
    const auto g = [&](int32_t o) { return forward + static_cast<size_t>(o) * lanes; };
    for (int64_t start = 0; start < count; start += k) {
        // Window of output i = start + o: padded[i .. i + 2r], which is h[o] of this block
        // and, for o > 0, g[o - 1] of the next.
        MaxBytes(h(k - 1), padded(start + k - 1), nullptr, lanes);
        for (int32_t o = k - 2; o >= 0; --o) MaxBytes(h(o), padded(start + o), h(o + 1), lanes);
        const int64_t next = start + k;
        if (k > 1) {
            MaxBytes(g(0), padded(next), nullptr, lanes);
            for (int32_t o = 1; o < k - 1; ++o) MaxBytes(g(o), padded(next + o), g(o - 1), lanes);
        }
        for (int32_t o = 0; o < k && start + o < count; ++o)
            MaxBytes(out + (start + o) * outStride, h(o), o > 0 ? g(o - 1) : nullptr, lanes);
    }
}

// ==== transposition ====

// tile[c * 16 + i] = rows[i][c] for a tile of 16 rows and columns c < columns (<= 16).
void TransposeIn(uint8_t* tile, const uint8_t* const* rows, int32_t columns)
{
#if defined(__SSE2__)
    if (columns == 16) {
        __m128i a[16];
        for (int i = 0; i < 16; ++i) a[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[i]));
        __m128i t[16], u[16], v[16];
        for (int i = 0; i < 8; ++i) {
            t[2 * i] = _mm_unpacklo_epi8(a[2 * i], a[2 * i + 1]);
            t[2 * i + 1] = _mm_unpackhi_epi8(a[2 * i], a[2 * i + 1]);
        }
        for (int q = 0; q < 4; ++q) {
            const __m128i* s = t + 4 * q;
            u[4 * q] = _mm_unpacklo_epi16(s[0], s[2]);
            u[4 * q + 1] = _mm_unpackhi_epi16(s[0], s[2]);
            u[4 * q + 2] = _mm_unpacklo_epi16(s[1], s[3]);
            u[4 * q + 3] = _mm_unpackhi_epi16(s[1], s[3]);
        }
        for (int half = 0; half < 2; ++half) {
            const __m128i* s = u + 8 * half;
            for (int j = 0; j < 4; ++j) {
                v[8 * half + 2 * j] = _mm_unpacklo_epi32(s[j], s[j + 4]);
                v[8 * half + 2 * j + 1] = _mm_unpackhi_epi32(s[j], s[j + 4]);
            }
        }
        for (int j = 0; j < 8; ++j) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(tile + 32 * j), _mm_unpacklo_epi64(v[j], v[j + 8]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(tile + 32 * j + 16), _mm_unpackhi_epi64(v[j], v[j + 8]));
        }
        return;
    }
#endif
    for (int32_t c = 0; c < columns; ++c)
        for (int i = 0; i < 16; ++i) tile[c * 16 + i] = rows[i][c];
}

// rows[i][c] = tile[c * 16 + i] for i < rowCount (the inverse of TransposeIn).
void TransposeOut(uint8_t* const* rows, int32_t rowCount, const uint8_t* tile, int32_t columns)
{
#if defined(__SSE2__)
    if (columns == 16 && rowCount == 16) {
        uint8_t transposed[256];
        const uint8_t* sources[16];
        for (int i = 0; i < 16; ++i) sources[i] = tile + 16 * i;
        TransposeIn(transposed, sources, 16);
        for (int i = 0; i < 16; ++i) std::memcpy(rows[i], transposed + 16 * i, 16);
        return;
    }
#endif
    for (int32_t c = 0; c < columns; ++c)
        for (int32_t i = 0; i < rowCount; ++i) rows[i][c] = tile[c * 16 + i];
}

} // namespace

// ==== entry ====

void DilateMaskSquare(uint8_t* pixels, int32_t width, int32_t height, int32_t radius)
{
    if (!pixels || width <= 0 || height <= 0 || radius <= 0) return;
    // A window wider than the mask covers all of it: no larger radius changes the answer.
    const int32_t r = std::min(radius, std::max(width, height));
    const size_t w = static_cast<size_t>(width);
    const size_t k = static_cast<size_t>(2 * r + 1);
    std::vector<uint8_t> rowPass(w * static_cast<size_t>(height));
    std::vector<uint8_t> columns(w * 16), maxima(w * 16), scratch(2 * k * 16);
    const std::vector<uint8_t> zeroRow(w, 0);

    // Rows, 16 at a time as columns of 16 lanes.
    for (int32_t y0 = 0; y0 < height; y0 += 16) {
        const int32_t rowCount = std::min(16, height - y0);
        const uint8_t* in[16];
        uint8_t* outRows[16];
        for (int i = 0; i < 16; ++i) {
            in[i] = i < rowCount ? pixels + static_cast<size_t>(y0 + i) * w : zeroRow.data();
            outRows[i] = i < rowCount ? rowPass.data() + static_cast<size_t>(y0 + i) * w : nullptr;
        }
        for (size_t x = 0; x < w; x += 16) {
            const int32_t n = static_cast<int32_t>(std::min<size_t>(16, w - x));
            const uint8_t* tileRows[16];
            for (int i = 0; i < 16; ++i) tileRows[i] = in[i] + x;
            TransposeIn(columns.data() + x * 16, tileRows, n);
        }
        RunningMaximum(columns.data(), 16, maxima.data(), 16, width, 16, r, scratch.data());
        for (size_t x = 0; x < w; x += 16) {
            const int32_t n = static_cast<int32_t>(std::min<size_t>(16, w - x));
            uint8_t* tileRows[16];
            for (int i = 0; i < rowCount; ++i) tileRows[i] = outRows[i] + x;
            TransposeOut(tileRows, rowCount, maxima.data() + x * 16, n);
        }
    }

    // Columns, in strips narrow enough for the block scratch to stay in the cache.
    constexpr size_t StripBytes = 1024;
    std::vector<uint8_t> stripScratch(2 * k * std::min(StripBytes, w));
    for (size_t x = 0; x < w; x += StripBytes) {
        const size_t lanes = std::min(StripBytes, w - x);
        RunningMaximum(rowPass.data() + x, static_cast<ptrdiff_t>(w), pixels + x, static_cast<ptrdiff_t>(w), height,
                       lanes, r, stripScratch.data());
    }
}
