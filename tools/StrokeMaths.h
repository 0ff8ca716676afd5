#pragma once
// The small vector sums of the v4 strokes and the chisels: points and directions through
// the row-vector matrices of the viewports, dot and cross products, normalising. Inline:
// they run once or more per vertex under the brush.
#include "foundation/TWEMMatrix4.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <xmmintrin.h>

// How many entries ahead a pass over the affected list in its (flood) order asks for a
// vertex's data: the list jumps about the mesh, so memory would otherwise be waited on.
inline constexpr int32_t StrokePrefetchDistance = 32;

// Asks for vertex v's three floats of each array (null ones passed over); v must lie in
// the arrays, or be negative (nothing is asked for).
template <class... Arrays>
inline void StrokePrefetchVertex(int32_t v, const Arrays*... arrays)
{
    if (v < 0) return;
    // A plain statement per array: the builtin inside a conditional expression crashes
    // clang 14's unoptimised code generation.
    const auto one = [v](const auto* array) {
        if (array) __builtin_prefetch(array + 3 * size_t(v));
    };
    (one(arrays), ...);
}

// A box grown point by point as GrowBox grows it (min (low, q) keeps low unless q < low,
// max likewise), its three lanes in two registers: a fold over many points in three pairs of
// scalars runs out of registers and waits on the stack at every point.
struct StrokePackedBox {
    __m128 Low, High;
    StrokePackedBox(const float* low, const float* high) : Low(Load(low)), High(Load(high)) {}
    void Take(const float* q)
    {
        const __m128 p = Load(q);
        Low = _mm_min_ps(p, Low);
        High = _mm_max_ps(p, High);
    }
    void Store(float* low, float* high) const
    {
        float lanes[4];
        _mm_storeu_ps(lanes, Low);
        low[0] = lanes[0], low[1] = lanes[1], low[2] = lanes[2];
        _mm_storeu_ps(lanes, High);
        high[0] = lanes[0], high[1] = lanes[1], high[2] = lanes[2];
    }
    // x, y and z of q in the low lanes; nothing past q[2] is read.
    static __m128 Load(const float* q)
    {
        return _mm_movelh_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(q)), _mm_load_ss(q + 2));
    }
};

// (x, y, z, 1) x m, divided by w when that is usable.
inline void StrokeTransformPoint(const TWEMMatrix4& m, const float* in, float* out)
{
    const float* e = m.m;
    float w = in[0] * e[3] + in[1] * e[7] + in[2] * e[11] + e[15];
    if (!std::isfinite(w) || w == 0.0f) w = 1.0f;
    float p[3];
    for (int a = 0; a < 3; ++a) p[a] = (in[0] * e[a] + in[1] * e[4 + a] + in[2] * e[8 + a] + e[12 + a]) / w;
    out[0] = p[0], out[1] = p[1], out[2] = p[2];
}

// (x, y, z, 0) x m: a direction, without the translation.
inline void StrokeTransformDirection(const TWEMMatrix4& m, const float* in, float* out)
{
    const float* e = m.m;
    float p[3];
    for (int a = 0; a < 3; ++a) p[a] = in[0] * e[a] + in[1] * e[4 + a] + in[2] * e[8 + a];
    out[0] = p[0], out[1] = p[1], out[2] = p[2];
}

// A scene step mirrored across a symmetry plane that lies in a mesh's own frame (toMesh
// and fromMesh turn directions into it and back; identity: the frames agree): its
// component across the plane negated there, or with onPlane dropped.
inline void MirrorStepInMeshFrame(const TWEMMatrix4& toMesh, const TWEMMatrix4& fromMesh, bool identity, int axis,
                                  bool onPlane, float* d)
{
    if (identity) {
        d[axis] = onPlane ? 0.0f : -d[axis];
        return;
    }
    float local[3];
    StrokeTransformDirection(toMesh, d, local);
    local[axis] = onPlane ? 0.0f : -local[axis];
    StrokeTransformDirection(fromMesh, local, d);
}

inline float StrokeDot(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline void StrokeCross(const float* a, const float* b, float* out)
{
    const float c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    out[0] = c[0], out[1] = c[1], out[2] = c[2];
}

// Unit length in place; a vector of zero (or no finite) length stays, or becomes, zero.
// The exact reciprocal square root: the same bytes on every processor.
inline void StrokeNormalise(float* v)
{
    const float squared = StrokeDot(v, v);
    if (!(squared > 0.0f) || !std::isfinite(squared)) {
        v[0] = v[1] = v[2] = 0.0f;
        return;
    }
    const float k = 1.0f / std::sqrt(squared);
    v[0] *= k, v[1] *= k, v[2] *= k;
}

inline bool StrokeIsFinite(const float* v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}
