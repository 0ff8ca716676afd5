/*
 * Answers overlap, containment and distance questions for boxes, rectangles, segments and
 * polygons. The plain box and rectangle tests share one per-axis comparison, while the polygon
 * test adds up edge crossings and tracks the nearest edge in the same pass. Nothing is kept
 * between calls.
 */
#include "foundation/HitTests.h"

#include "foundation/TWEMMatrix4.h"
#include "foundation/TWEMOutline2D.h"

#include <cmath>

namespace {

bool OverlapOnAxes(const float* minA, const float* maxA, const float* minB, const float* maxB, int axes)
{
    for (int k = 0; k < axes; ++k)
        if (minA[k] > maxB[k] || minB[k] > maxA[k]) return false;
    return true;
}

} // namespace

bool BoxesOverlap(const float* minA, const float* maxA, const float* minB, const float* maxB)
{
    return OverlapOnAxes(minA, maxA, minB, maxB, 3);
}

bool PointInBox(const float* point, const float* min, const float* max)
{
    // The margin matters only for bounds near zero; beside a bound of 1 it rounds away.
    for (int k = 0; k < 3; ++k)
        if (point[k] > max[k] + 1e-30f || point[k] < min[k] - 1e-30f) return false;
    return true;
}

bool RectsOverlap(const float* minA, const float* maxA, const float* minB, const float* maxB)
{
    return OverlapOnAxes(minA, maxA, minB, maxB, 2);
}

bool RectsOverlapWithMargin(const float* minA, const float* maxA, const float* minB, const float* maxB, float dx,
                            float dy)
{
    // Widens A by dx on both sides: with dx = 0.5, A ending at 1 still meets B starting at 1.5.
    if (minA[0] - dx > maxB[0] || minB[0] > maxA[0] + dx) return false;
    if (minA[1] - dy > maxB[1] || minB[1] > maxA[1] + dy) return false;
    return true;
}

float PointSegmentDistance(const float* p, const float* s, const float* e)
{
    float es[3], ps[3], pe[3];
    SubtractFloats(es, e, s, 3);
    SubtractFloats(ps, p, s, 3);
    SubtractFloats(pe, p, e, 3);
    const float length = VectorLength(es, 3);
    const float ds = VectorLength(ps, 3);
    // A segment without length is treated as a point, which also avoids dividing by zero below.
    if (length < 1e-30f) return ds;
    if (ds < 1e-30f) return 0.0f;
    const float de = VectorLength(pe, 3);
    if (de < 1e-30f) return 0.0f;
    int k = 0;
    for (int a = 1; a < 3; ++a)
        if (std::fabs(es[a]) > std::fabs(es[k])) k = a;
    const float t = ps[k] / es[k];
    if (t > 0.0f && t < 1.0f) {
        const float cross[3] = {ps[1] * es[2] - ps[2] * es[1], ps[2] * es[0] - ps[0] * es[2],
                                ps[0] * es[1] - ps[1] * es[0]};
        return VectorLength(cross, 3) / length;
    }
    return de < ds ? de : ds;
}

// leastSquaredDistance is only ever lowered, so the caller must set it beforehand and can carry it
// across several outlines. An empty outline gives false and leaves it alone.
bool PointInPolygon2D(const float* outline, int count, const float* p, float& leastSquaredDistance)
{
    int winding = 0;
    for (int i = 0; i < count; ++i) {
        const float* a = outline + 2 * i;
        // The remainder joins the last point to the first.
        const float* b = outline + 2 * ((i + 1) % count);
        winding += EdgeCrossing2D(a, b, p);
        const float d2 = SegmentSquaredDistance2D(a, b, p);
        if (d2 < leastSquaredDistance) leastSquaredDistance = d2;
    }
    return winding != 0;
}
