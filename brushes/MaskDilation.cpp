// The square maximum filter of an 8-bit mask, as two running maxima (rows, then columns),
// each costing the same whatever the radius: the sequence is cut into blocks of 2r + 1, a
// backward maximum within each block and a forward one within the next give every window
// as the larger of two values (van Herk, Gil and Werman). Outside the mask counts as 0,
// which is the clipped window since the values are never negative.
//
// Map of this file:
//   vectors            16 bytes at a time where SSE2 is, one at a time elsewhere
//   running maximum    one pass over a sequence of elements of N vectors
//   row pass           16 rows turned into columns of 16 lanes, the pass, turned back
//   column pass        the pass down the columns, whole rows at a time, block by block
//   entry              DilateMaskSquare, the bands and strips spread over the thread pool
#include "brushes/MaskDilation.h"

#include "foundation/TWEMThreadCruncher.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// ==== vectors ====

#if defined(__SSE2__)
using Lanes16 = __m128i;
inline Lanes16 Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store16(uint8_t* p, Lanes16 v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline Lanes16 Max16(Lanes16 a, Lanes16 b) { return _mm_max_epu8(a, b); }
inline Lanes16 Zero16() { return _mm_setzero_si128(); }
#else
struct Lanes16 {
    uint8_t b[16];
};
inline Lanes16 Load16(const uint8_t* p)
{
    Lanes16 v;
    std::memcpy(v.b, p, 16);
    return v;
}
inline void Store16(uint8_t* p, Lanes16 v) { std::memcpy(p, v.b, 16); }
inline Lanes16 Max16(Lanes16 a, Lanes16 b)
{
    for (int i = 0; i < 16; ++i) a.b[i] = std::max(a.b[i], b.b[i]);
    return a;
}
inline Lanes16 Zero16() { return Lanes16{}; }
#endif

inline Lanes16 MaxOf(Lanes16 a, Lanes16 b) { return Max16(a, b); }

// ==== running maximum ====

// A sequence of count elements of N vectors; output element e is the maximum of source
// elements e - r .. e + r that exist. fetch(p, v) loads element p - r of the source into v
// (zeros outside it); emit(e, v) stores output element e. held has room for 2r + 1 elements.
template <class V, int N, class Fetch, class Emit>
void RunningMaximum(int32_t count, int32_t r, Fetch&& fetch, Emit&& emit, V* held)
{
    const int32_t k = 2 * r + 1;
    V v[N], run[N];
    for (int32_t start = 0; start < count; start += k) {
        // Backward through this block: held[o] = max of its elements o .. k - 1.
        fetch(start + k - 1, run);
        std::copy(run, run + N, held + (k - 1) * N);
        for (int32_t o = k - 2; o >= 0; --o) {
            fetch(start + o, v);
            for (int n = 0; n < N; ++n) held[o * N + n] = run[n] = MaxOf(run[n], v[n]);
        }
        // Forward through the next block, each step ending one window.
        emit(start, held);
        const int32_t end = std::min(k, count - start);
        for (int32_t o = 1; o < end; ++o) {
            fetch(start + k + o - 1, v);
            if (o == 1) std::copy(v, v + N, run);
            else
                for (int n = 0; n < N; ++n) run[n] = MaxOf(run[n], v[n]);
            for (int n = 0; n < N; ++n) v[n] = MaxOf(held[o * N + n], run[n]);
            emit(start + o, v);
        }
    }
}

// ==== row pass ====

// 16 x 16 bytes: tile[c] = column c of the 16 rows (row i in byte i).
void Transpose16(Lanes16* tile, const Lanes16* rows)
{
#if defined(__SSE2__)
    __m128i t[16], u[16], v[16];
    for (int i = 0; i < 8; ++i) {
        t[2 * i] = _mm_unpacklo_epi8(rows[2 * i], rows[2 * i + 1]);
        t[2 * i + 1] = _mm_unpackhi_epi8(rows[2 * i], rows[2 * i + 1]);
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
        tile[2 * j] = _mm_unpacklo_epi64(v[j], v[j + 8]);
        tile[2 * j + 1] = _mm_unpackhi_epi64(v[j], v[j + 8]);
    }
#else
    for (int c = 0; c < 16; ++c)
        for (int i = 0; i < 16; ++i) tile[c].b[i] = rows[i].b[c];
#endif
}

// Vectors kept in a std::vector (which would drop their alignment attribute as a template
// argument), seen as Lanes16.
struct StoredLanes {
    Lanes16 V;
};
inline Lanes16* AsLanes(std::vector<StoredLanes>& v) { return reinterpret_cast<Lanes16*>(v.data()); }

// What one worker keeps for its row strips.
struct RowScratch {
    std::vector<StoredLanes> Columns, Maxima, Held;
};

// The running maximum along rows y0 .. y0 + 15 (those below height) from source to out,
// with the 16 rows as the lanes of each column.
void RowPassStrip(const uint8_t* source, uint8_t* out, int32_t width, int32_t height, int32_t y0, int32_t r,
                  RowScratch& s)
{
    const int32_t rowCount = std::min(16, height - y0);
    const size_t w = static_cast<size_t>(width);
    const int32_t k = 2 * r + 1;
    // The columns between r empty ones and, after them, room for a last whole block: the
    // running maximum reads padded column p without a test.
    if (s.Columns.size() != w + static_cast<size_t>(2 * r + k)) s.Columns.assign(w + static_cast<size_t>(2 * r + k), {Zero16()});
    s.Maxima.resize(w);
    s.Held.resize(static_cast<size_t>(k));
    Lanes16* columns = AsLanes(s.Columns) + r;
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        Lanes16 rows[16];
        for (int i = 0; i < 16; ++i) rows[i] = i < rowCount ? Load16(source + (y0 + i) * w + x) : Zero16();
        Transpose16(columns + x, rows);
    }
    for (; x < width; ++x) {
        uint8_t lanes[16] = {};
        for (int i = 0; i < rowCount; ++i) lanes[i] = source[(y0 + i) * w + x];
        columns[x] = Load16(lanes);
    }
    const Lanes16* padded = AsLanes(s.Columns);
    Lanes16* maxima = AsLanes(s.Maxima);
    RunningMaximum<Lanes16, 1>(
        width, r, [&](int32_t p, Lanes16* v) { v[0] = padded[p]; },
        [&](int32_t e, const Lanes16* v) { maxima[e] = v[0]; }, AsLanes(s.Held));
    x = 0;
    if (rowCount == 16) {
        for (; x + 16 <= width; x += 16) {
            Lanes16 rows[16];
            Transpose16(rows, maxima + x);
            for (int i = 0; i < 16; ++i) Store16(out + (y0 + i) * w + x, rows[i]);
        }
    }
    for (; x < width; ++x) {
        uint8_t lanes[16];
        Store16(lanes, maxima[x]);
        for (int i = 0; i < rowCount; ++i) out[(y0 + i) * w + x] = lanes[i];
    }
}

// ==== column pass ====

// out = max(a, b) over n bytes; a null a reads as zeros.
void MaxRows(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n)
{
    if (!a) {
        std::memcpy(out, b, n);
        return;
    }
    size_t i = 0;
    for (; i + 16 <= n; i += 16) Store16(out + i, Max16(Load16(a + i), Load16(b + i)));
    for (; i < n; ++i) out[i] = std::max(a[i], b[i]);
}

// What one worker keeps for its blocks: one block of backward maxima and the forward row.
struct ColumnScratch {
    std::vector<uint8_t> Held, Forward;
};

// Output rows start .. start + 2r of the running maximum down the columns, whole rows at a
// time (so that every row is read front to back). start is a multiple of 2r + 1.
void ColumnPassBlock(const uint8_t* source, uint8_t* out, int32_t width, int32_t height, int32_t start, int32_t r,
                     ColumnScratch& s)
{
    const int32_t k = 2 * r + 1;
    const size_t w = static_cast<size_t>(width);
    s.Held.resize(static_cast<size_t>(k) * w);
    s.Forward.resize(w);
    // Padded row p is source row p - r; rows outside the mask are empty.
    const auto row = [&](int32_t p) -> const uint8_t* {
        const int32_t e = p - r;
        return e >= 0 && e < height ? source + e * w : nullptr;
    };
    const auto held = [&](int32_t o) { return s.Held.data() + static_cast<size_t>(o) * w; };
    // Backward through the block: held(o) = max of its rows o .. k - 1.
    const uint8_t* last = row(start + k - 1);
    if (last) std::memcpy(held(k - 1), last, w);
    else std::memset(held(k - 1), 0, w);
    for (int32_t o = k - 2; o >= 0; --o) MaxRows(held(o), row(start + o), held(o + 1), w);
    // Forward through the next block, each step ending one window.
    std::memcpy(out + start * w, held(0), w);
    uint8_t* forward = s.Forward.data();
    const int32_t end = std::min(k, height - start);
    for (int32_t o = 1; o < end; ++o) {
        const uint8_t* next = row(start + k + o - 1);
        if (o == 1) {
            if (next) std::memcpy(forward, next, w);
            else std::memset(forward, 0, w);
        } else if (next) {
            MaxRows(forward, next, forward, w);
        }
        MaxRows(out + (start + o) * w, held(o), forward, w);
    }
}

} // namespace

// ==== entry ====

void DilateMaskSquare(uint8_t* pixels, int32_t width, int32_t height, int32_t radius)
{
    if (!pixels || width <= 0 || height <= 0 || radius <= 0) return;
    // A window wider than the mask covers all of it: no larger radius changes the answer.
    const int32_t r = std::min(radius, std::max(width, height));
    // Every byte is written by the row pass before the column pass reads it.
    std::unique_ptr<uint8_t[]> rowPass(new uint8_t[static_cast<size_t>(width) * static_cast<size_t>(height)]);
    const uint8_t* rows = rowPass.get();

    TWEMThreadCruncher& pool = GetThreadCruncher();
    const int32_t strips = (height + 15) / 16;
    pool.ParallelFor(strips, [&](int32_t begin, int32_t end) {
        RowScratch scratch;
        for (int32_t s = begin; s < end; ++s) RowPassStrip(pixels, rowPass.get(), width, height, 16 * s, r, scratch);
    });

    // The blocks of the column pass are independent of one another.
    const int32_t k = 2 * r + 1;
    const int32_t blocks = (height + k - 1) / k;
    pool.ParallelFor(blocks, [&](int32_t begin, int32_t end) {
        ColumnScratch scratch;
        for (int32_t b = begin; b < end; ++b) ColumnPassBlock(rows, pixels, width, height, b * k, r, scratch);
    });
}
