// Bilinear and nearest resampling of plain pixel buffers.
//
// Map of this file:
//   sample positions
//   across: one source row
//   down: one destination row
//   the resampler
#include "foundation/ImageFiles.h"

#include "foundation/TWEMSystem.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Bilinear output is exact bytes: every value below is the single-precision formula
//   top    = s(x1, y0) * fx + s(x0, y0) * (1 - fx)
//   bottom = s(x1, y1) * fx + s(x0, y1) * (1 - fx)
//   value  = trunc(top * (1 - fy) + bottom * fy)
// evaluated in that order. "top" depends only on the source row and the destination column,
// so each source row is blended across once into floats and reused by every destination row
// that reads it; the SSE paths do the same operations lane by lane, so they give the same bytes.

namespace {

// ==== sample positions ====

// Where destination index i of n reads a source side of size m: the corner-anchored grid,
// clamped to the last sample, with the far neighbour folded back at the edge.
struct Tap {
    int Near;
    int Far;
    float Weight; // of Far
    float Rest;   // 1 - Weight, of Near
};

Tap SampleTap(int i, int n, int m)
{
    const float u = float(i) / float(n);
    const float x = std::clamp(u * float(m), 0.0f, float(m - 1));
    Tap t;
    t.Near = int(std::floor(x));
    t.Far = t.Near < m - 1 ? t.Near + 1 : t.Near;
    t.Weight = x - float(t.Near);
    t.Rest = 1.0f - t.Weight;
    return t;
}

// ==== across: one source row ====

// Column taps with the pixel indices turned into byte offsets of the row.
struct ColumnTap {
    size_t Near;
    size_t Far;
    float Weight;
    float Rest;
};

// The taps of every destination column, and how many leading columns may read four bytes at
// either neighbour without leaving the source row (Far only grows along the row).
struct Columns {
    std::vector<ColumnTap> Taps;
    size_t Wide = 0;
};

template <int C>
Columns ColumnTaps(int dw, int sw)
{
    Columns columns;
    columns.Taps.resize(static_cast<size_t>(dw));
    const size_t srcRow = size_t(sw) * C;
    for (int j = 0; j < dw; ++j) {
        const Tap t = SampleTap(j, dw, sw);
        columns.Taps[size_t(j)] = {size_t(t.Near) * C, size_t(t.Far) * C, t.Weight, t.Rest};
        if (size_t(t.Far) * C + 4 <= srcRow) columns.Wide = size_t(j) + 1;
    }
    return columns;
}

// out holds one spare float past the row: an RGB step stores four lanes, the fourth of which
// the next pixel overwrites.
template <int C>
void BlendAcross(float* out, const unsigned char* row, const Columns& columns)
{
    const ColumnTap* t = columns.Taps.data();
    const ColumnTap* const end = t + columns.Taps.size();
#if defined(__SSE2__)
    if constexpr (C >= 3) {
        // One pixel per step, its channels in the lanes.
        const __m128i zero = _mm_setzero_si128();
        auto load = [&](size_t at) {
            int32_t bytes;
            std::memcpy(&bytes, row + at, 4);
            const __m128i b = _mm_cvtsi32_si128(bytes);
            return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(b, zero), zero));
        };
        for (const ColumnTap* const wide = t + columns.Wide; t < wide; ++t, out += C) {
            const __m128 far = _mm_mul_ps(load(t->Far), _mm_set1_ps(t->Weight));
            const __m128 near = _mm_mul_ps(load(t->Near), _mm_set1_ps(t->Rest));
            _mm_storeu_ps(out, _mm_add_ps(far, near));
        }
    }
#endif
    for (; t < end; ++t, out += C)
        for (int c = 0; c < C; ++c) out[c] = float(row[t->Far + c]) * t->Weight + float(row[t->Near + c]) * t->Rest;
}

// ==== down: one destination row ====

void BlendDown(unsigned char* out, const float* top, const float* bottom, const Tap& row, size_t count)
{
    size_t k = 0;
#if defined(__SSE2__)
    const __m128 rest = _mm_set1_ps(row.Rest), weight = _mm_set1_ps(row.Weight);
    auto blend = [&](size_t at) {
        const __m128 t = _mm_mul_ps(_mm_loadu_ps(top + at), rest);
        const __m128 b = _mm_mul_ps(_mm_loadu_ps(bottom + at), weight);
        return _mm_cvttps_epi32(_mm_add_ps(t, b));
    };
    for (; k + 16 <= count; k += 16) {
        // Values lie in [0, 256), so the saturating packs only narrow.
        const __m128i lo = _mm_packs_epi32(blend(k), blend(k + 4));
        const __m128i hi = _mm_packs_epi32(blend(k + 8), blend(k + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; k < count; ++k) out[k] = (unsigned char)(top[k] * row.Rest + bottom[k] * row.Weight);
}

// ==== the resampler ====

// Two source rows blended across, kept while the destination rows still read them.
class AcrossRows {
public:
    // One spare float each for the RGB steps of BlendAcross.
    explicit AcrossRows(size_t width) : Values{std::vector<float>(width + 1), std::vector<float>(width + 1)} {}

    // The row y blended across; the slot holding row keep is left alone.
    template <int C>
    const float* Get(int y, int keep, const unsigned char* src, size_t srcRow, const Columns& columns)
    {
        for (int s = 0; s < 2; ++s)
            if (Source[s] == y) return Values[s].data();
        const int s = Source[0] == keep ? 1 : 0;
        BlendAcross<C>(Values[s].data(), src + size_t(y) * srcRow, columns);
        Source[s] = y;
        return Values[s].data();
    }

private:
    std::vector<float> Values[2];
    int Source[2] = {-1, -1};
};

template <int C>
void ResizeBilinearRows(unsigned char* dst, int dw, int dh, const unsigned char* src, int sw, int sh)
{
    WEMSystem().Tick();
    const Columns columns = ColumnTaps<C>(dw, sw);
    const size_t srcRow = size_t(sw) * C;
    const size_t dstRow = size_t(dw) * C;
    AcrossRows rows(dstRow);
    for (int i = 0; i < dh; ++i) {
        WEMSystem().Tick();
        const Tap y = SampleTap(i, dh, sh);
        const float* top = rows.Get<C>(y.Near, y.Far, src, srcRow, columns);
        const float* bottom = rows.Get<C>(y.Far, y.Near, src, srcRow, columns);
        BlendDown(dst + size_t(i) * dstRow, top, bottom, y, dstRow);
    }
}

template <int C>
void ResizeNearestRows(unsigned char* dst, int dw, int dh, const unsigned char* src, int sw, int sh)
{
    WEMSystem().Tick();
    std::vector<int> columns(static_cast<size_t>(dw));
    for (int j = 0; j < dw; ++j)
        columns[size_t(j)] = std::min(int(float(j) / float(dw) * float(sw)), sw - 1);
    for (int i = 0; i < dh; ++i) {
        WEMSystem().Tick();
        int y = std::min(int(float(i) / float(dh) * float(sh)), sh - 1);
        const unsigned char* row = src + size_t(y) * size_t(sw) * C;
        unsigned char* out = dst + size_t(i) * size_t(dw) * C;
        for (int j = 0; j < dw; ++j) std::memcpy(out + size_t(j) * C, row + size_t(columns[size_t(j)]) * C, C);
    }
}

bool SizesUsable(int dw, int dh, const unsigned char* dst, int sw, int sh, const unsigned char* src)
{
    return dst && src && dw > 0 && dh > 0 && sw > 0 && sh > 0;
}

} // namespace

bool ResizeImage(unsigned char* dst, int dw, int dh, const unsigned char* src, int sw, int sh, int channels)
{
    if (channels != 1 && channels != 3 && channels != 4) {
        WEMSystem().ShowError("The color depth %d is not supported by ResizeImage()", channels);
        return false;
    }
    if (!SizesUsable(dw, dh, dst, sw, sh, src)) return false;
    switch (channels) {
    case 1: ResizeBilinearRows<1>(dst, dw, dh, src, sw, sh); break;
    case 3: ResizeBilinearRows<3>(dst, dw, dh, src, sw, sh); break;
    default: ResizeBilinearRows<4>(dst, dw, dh, src, sw, sh); break;
    }
    return true;
}

bool ResizeImageNearest(unsigned char* dst, int dw, int dh, const unsigned char* src, int sw, int sh, int channels)
{
    if (channels != 1 && channels != 3 && channels != 4) {
        WEMSystem().ShowError("The color depth %d is not supported by ResizeImage()", channels);
        return false;
    }
    if (!SizesUsable(dw, dh, dst, sw, sh, src)) return false;
    switch (channels) {
    case 1: ResizeNearestRows<1>(dst, dw, dh, src, sw, sh); break;
    case 3: ResizeNearestRows<3>(dst, dw, dh, src, sw, sh); break;
    default: ResizeNearestRows<4>(dst, dw, dh, src, sw, sh); break;
    }
    return true;
}

namespace {

// trunc(v) clamped to 0..n-1, also for positions far outside the image or NaN.
int ClampedIndex(float v, int n)
{
    if (!(v > 0.0f)) return 0;
    if (v >= static_cast<float>(n - 1)) return n - 1;
    return static_cast<int>(v);
}

float UnitWeight(float v)
{
    if (!(v > 0.0f)) return 0.0f;
    return v < 1.0f ? v : 1.0f;
}

uint8_t TruncToByte(float v)
{
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<uint8_t>(v);
}

} // namespace

void SampleRGBBilinear(uint8_t* out, const uint8_t* image, int width, int height, float x, float y)
{
    if (!image || width <= 0 || height <= 0) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    const float xp = x - 0.5f, yp = y - 0.5f;
    const int c0 = ClampedIndex(xp, width), c1 = ClampedIndex(xp + 1.0f, width);
    const int r0 = ClampedIndex(yp, height), r1 = ClampedIndex(yp + 1.0f, height);
    // Outside the centres both taps are the same pixel and any weight gives that pixel;
    // limiting the weight keeps rounding (or a huge weight) from changing it.
    const float fx = UnitWeight(xp - static_cast<float>(c0)), fy = UnitWeight(yp - static_cast<float>(r0));
    auto pixel = [&](int r, int c) { return image + (static_cast<size_t>(r) * static_cast<size_t>(width) + c) * 3; };
    const uint8_t* p00 = pixel(r0, c0);
    const uint8_t* p01 = pixel(r0, c1);
    const uint8_t* p10 = pixel(r1, c0);
    const uint8_t* p11 = pixel(r1, c1);
    for (int k = 0; k < 3; ++k) {
        const float top = (1.0f - fx) * static_cast<float>(p00[k]) + fx * static_cast<float>(p01[k]);
        const float bottom = (1.0f - fx) * static_cast<float>(p10[k]) + fx * static_cast<float>(p11[k]);
        out[k] = TruncToByte((1.0f - fy) * top + fy * bottom);
    }
}
