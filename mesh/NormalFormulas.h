#pragma once
// The formulas of the polygon and vertex normals, shared by the mesh's passes and the
// stroke's refresh, which makes them while it walks the touched polygons.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace mesh_normals {

// n scaled to unit length, or (0, 0, 0) when it has none (zero, overflowing or not a
// number): degenerate input never gives a NaN normal.
inline void StoreUnit(float* out, double x, double y, double z)
{
    const double lengthSquared = x * x + y * y + z * z;
    if (lengthSquared > 0.0 && lengthSquared <= std::numeric_limits<double>::max()) {
        const double scale = 1.0 / std::sqrt(lengthSquared);
        out[0] = static_cast<float>(x * scale);
        out[1] = static_cast<float>(y * scale);
        out[2] = static_cast<float>(z * scale);
    } else {
        out[0] = out[1] = out[2] = 0.0f;
    }
}

// The fan normal of a polygon of the given corners before its scaling to unit length:
// corner c at vertex vertexOf(c), summed in double so that large coordinates cannot
// overflow; (0, 0, 0) when a corner has no position or the polygon is degenerate.
template <class VertexOf>
void SumFanNormal(double* n, int32_t corners, VertexOf&& vertexOf, const float* positions, int32_t positionCount)
{
    n[0] = n[1] = n[2] = 0.0;
    if (corners < 3) return;
    bool valid = true;
    const uint32_t limit = static_cast<uint32_t>(std::max(positionCount, 0));
    auto at = [&](int32_t c) -> const float* {
        static const float none[3] = {};
        const int32_t v = vertexOf(c);
        if (static_cast<uint32_t>(v) >= limit) {
            valid = false;
            return none;
        }
        return positions + 3 * static_cast<size_t>(v);
    };
    const float* first = at(0);
    const float* second = at(1);
    double previous[3] = {double(second[0]) - first[0], double(second[1]) - first[1], double(second[2]) - first[2]};
    for (int32_t c = 2; c < corners && valid; ++c) {
        const float* next = at(c);
        const double d[3] = {double(next[0]) - first[0], double(next[1]) - first[1], double(next[2]) - first[2]};
        n[0] += previous[1] * d[2] - previous[2] * d[1];
        n[1] += previous[2] * d[0] - previous[0] * d[2];
        n[2] += previous[0] * d[1] - previous[1] * d[0];
        std::memcpy(previous, d, sizeof(previous));
    }
    if (!valid) n[0] = n[1] = n[2] = 0.0;
}

// SumFanNormal of the quads of corners a[0..3] and b[0..3] at once, a's sum in one lane of
// each pair of doubles and b's in the other: each lane takes the steps of SumFanNormal in
// its order, so each sum keeps its bytes. Every corner must have a position.
inline void SumQuadFanNormalPair(double* na, double* nb, const int32_t* a, const int32_t* b, const float* positions)
{
#if defined(__SSE2__)
    // Corner c as (x of a, x of b), (y ...), (z ...).
    const auto corner = [&](int c, __m128d* xyz) {
        const auto load = [positions](int32_t v) {
            const float* q = positions + 3 * static_cast<size_t>(v);
            return _mm_movelh_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(q)), _mm_load_ss(q + 2));
        };
        const __m128 pa = load(a[c]), pb = load(b[c]);
        const __m128 low = _mm_unpacklo_ps(pa, pb);
        xyz[0] = _mm_cvtps_pd(low);
        xyz[1] = _mm_cvtps_pd(_mm_movehl_ps(low, low));
        xyz[2] = _mm_cvtps_pd(_mm_unpackhi_ps(pa, pb));
    };
    __m128d first[3], previous[3], next[3];
    corner(0, first);
    corner(1, previous);
    for (int k = 0; k < 3; ++k) previous[k] = _mm_sub_pd(previous[k], first[k]);
    __m128d n[3] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
    for (int c = 2; c < 4; ++c) {
        corner(c, next);
        __m128d d[3];
        for (int k = 0; k < 3; ++k) d[k] = _mm_sub_pd(next[k], first[k]);
        n[0] = _mm_add_pd(n[0], _mm_sub_pd(_mm_mul_pd(previous[1], d[2]), _mm_mul_pd(previous[2], d[1])));
        n[1] = _mm_add_pd(n[1], _mm_sub_pd(_mm_mul_pd(previous[2], d[0]), _mm_mul_pd(previous[0], d[2])));
        n[2] = _mm_add_pd(n[2], _mm_sub_pd(_mm_mul_pd(previous[0], d[1]), _mm_mul_pd(previous[1], d[0])));
        for (int k = 0; k < 3; ++k) previous[k] = d[k];
    }
    for (int k = 0; k < 3; ++k) {
        _mm_storel_pd(na + k, n[k]);
        _mm_storeh_pd(nb + k, n[k]);
    }
#else
    constexpr int32_t present = std::numeric_limits<int32_t>::max();
    SumFanNormal(na, 4, [a](int32_t c) { return a[c]; }, positions, present);
    SumFanNormal(nb, 4, [b](int32_t c) { return b[c]; }, positions, present);
#endif
}

// The fan normal scaled to unit length.
template <class VertexOf>
void StoreFanNormal(float* out, int32_t corners, VertexOf&& vertexOf, const float* positions, int32_t positionCount)
{
    double n[3];
    SumFanNormal(n, corners, vertexOf, positions, positionCount);
    StoreUnit(out, n[0], n[1], n[2]);
}

// The sum of the normals of the count polygons from polygons on; those beyond normalCount
// are passed over.
inline void SumNormalsOf(double* n, const int32_t* polygons, int32_t count, const float* normals, int32_t normalCount)
{
#if defined(__SSE2__)
    // x and y in the lanes of one pair: each still summed in the list's order.
    __m128d xy = _mm_setzero_pd();
    double z = 0.0;
    const uint32_t limit = static_cast<uint32_t>(std::max(normalCount, 0));
    for (int32_t k = 0; k < count; ++k) {
        const int32_t q = polygons[k];
        if (static_cast<uint32_t>(q) >= limit) continue;
        const float* pn = normals + 3 * static_cast<size_t>(q);
        xy = _mm_add_pd(xy, _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pn)))));
        z += pn[2];
    }
    _mm_storeu_pd(n, xy);
    n[2] = z;
#else
    n[0] = n[1] = n[2] = 0.0;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t q = polygons[k];
        if (q < 0 || q >= normalCount) continue;
        const float* pn = normals + 3 * static_cast<size_t>(q);
        n[0] += pn[0];
        n[1] += pn[1];
        n[2] += pn[2];
    }
#endif
}

// The sum of the normals of the polygons listed (count, then the polygons).
inline void SumVertexNormal(double* n, const int32_t* list, const float* normals, int32_t normalCount)
{
    SumNormalsOf(n, list ? list + 1 : nullptr, list ? list[0] : 0, normals, normalCount);
}

// That sum scaled to unit length.
inline void StoreVertexNormal(float* out, const int32_t* list, const float* normals, int32_t normalCount)
{
    double n[3];
    SumVertexNormal(n, list, normals, normalCount);
    StoreUnit(out, n[0], n[1], n[2]);
}

// The first count lanes of packed units, x, y and z apart, each into its own out.
inline void StoreLanes(const float (&lanes)[3][4], float* const* out, int count)
{
    for (int lane = 0; lane < count; ++lane) {
        float* o = out[lane];
        o[0] = lanes[0][lane], o[1] = lanes[1][lane], o[2] = lanes[2][lane];
    }
}

// StoreUnit of (x[i], y[i], z[i]) into out[i] for each i below count, two at a time: the
// square root and the division are the cost of a normal, and each alone waits for the one
// before. Packed or not, each lane is rounded as StoreUnit rounds it.
inline void StoreUnitsInPairs(const double* x, const double* y, const double* z, float* const* out, size_t count)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
    const __m128d largest = _mm_set1_pd(std::numeric_limits<double>::max());
    for (; i + 2 <= count; i += 2) {
        const __m128d vx = _mm_loadu_pd(x + i), vy = _mm_loadu_pd(y + i), vz = _mm_loadu_pd(z + i);
        const __m128d lengthSquared = _mm_add_pd(_mm_add_pd(_mm_mul_pd(vx, vx), _mm_mul_pd(vy, vy)), _mm_mul_pd(vz, vz));
        const __m128d usable = _mm_and_pd(_mm_cmpgt_pd(lengthSquared, zero), _mm_cmple_pd(lengthSquared, largest));
        const __m128d scale = _mm_div_pd(one, _mm_sqrt_pd(lengthSquared));
        float lanes[3][4];
        _mm_storeu_ps(lanes[0], _mm_cvtpd_ps(_mm_and_pd(_mm_mul_pd(vx, scale), usable)));
        _mm_storeu_ps(lanes[1], _mm_cvtpd_ps(_mm_and_pd(_mm_mul_pd(vy, scale), usable)));
        _mm_storeu_ps(lanes[2], _mm_cvtpd_ps(_mm_and_pd(_mm_mul_pd(vz, scale), usable)));
        StoreLanes(lanes, out + i, 2);
    }
#endif
    for (; i < count; ++i) StoreUnit(out[i], x[i], y[i], z[i]);
}

#if defined(__SSE2__) && defined(__GNUC__)
#define MESH_NORMALS_FOURS 1
// StoreUnitsInPairs four at a time, the rest in pairs: the divider takes four lanes in about
// the time of two. No multiply-add is made of the length (the target has none).
[[gnu::target("avx")]] inline void StoreUnitsInFours(const double* x, const double* y, const double* z,
                                                     float* const* out, size_t count)
{
    size_t i = 0;
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
    const __m256d largest = _mm256_set1_pd(std::numeric_limits<double>::max());
    for (; i + 4 <= count; i += 4) {
        const __m256d vx = _mm256_loadu_pd(x + i), vy = _mm256_loadu_pd(y + i), vz = _mm256_loadu_pd(z + i);
        const __m256d lengthSquared =
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(vx, vx), _mm256_mul_pd(vy, vy)), _mm256_mul_pd(vz, vz));
        const __m256d usable = _mm256_and_pd(_mm256_cmp_pd(lengthSquared, zero, _CMP_GT_OQ),
                                             _mm256_cmp_pd(lengthSquared, largest, _CMP_LE_OQ));
        const __m256d scale = _mm256_div_pd(one, _mm256_sqrt_pd(lengthSquared));
        float lanes[3][4];
        _mm_storeu_ps(lanes[0], _mm256_cvtpd_ps(_mm256_and_pd(_mm256_mul_pd(vx, scale), usable)));
        _mm_storeu_ps(lanes[1], _mm256_cvtpd_ps(_mm256_and_pd(_mm256_mul_pd(vy, scale), usable)));
        _mm_storeu_ps(lanes[2], _mm256_cvtpd_ps(_mm256_and_pd(_mm256_mul_pd(vz, scale), usable)));
        StoreLanes(lanes, out + i, 4);
    }
    StoreUnitsInPairs(x + i, y + i, z + i, out + i, count - i);
}

inline bool HasFours()
{
    static const bool has = __builtin_cpu_supports("avx");
    return has;
}
#endif

// StoreUnitsInPairs, four at a time where the processor can.
inline void StoreUnits(const double* x, const double* y, const double* z, float* const* out, size_t count)
{
#if defined(MESH_NORMALS_FOURS)
    if (HasFours()) {
        StoreUnitsInFours(x, y, z, out, count);
        return;
    }
#endif
    StoreUnitsInPairs(x, y, z, out, count);
}

} // namespace mesh_normals
