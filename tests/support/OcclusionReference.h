#pragma once
// The occlusion test written out plainly, for tests and benchmarks to check the culler
// against: whether a projected point lies behind the fan triangle a, b, c (beyond the
// plane tolerance) and within it in x and y (the barycentric weights' tolerance
// included), computed in double precision as the culler does.
#include "scene/KVX_PolygonCuller.h"

#include <cmath>

inline bool ReferenceTriangleHides(const float* a, const float* b, const float* c, const float* p)
{
    const double e1[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double e2[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    if (n[2] < 0) n[0] = -n[0], n[1] = -n[1], n[2] = -n[2];
    const double d[3] = {double(p[0]) - a[0], double(p[1]) - a[1], double(p[2]) - a[2]};
    if (!(d[0] * n[0] + d[1] * n[1] + d[2] * n[2] > KVX_PolygonCuller::PlaneTolerance)) return false;
    const double aa = e1[0] * e1[0] + e1[1] * e1[1], bb = e1[0] * e2[0] + e1[1] * e2[1];
    const double cc = e2[0] * e2[0] + e2[1] * e2[1], det = aa * cc - bb * bb;
    if (!(std::fabs(det) >= 1e-30)) return false;
    const double d1 = d[0] * e1[0] + d[1] * e1[1], d2 = d[0] * e2[0] + d[1] * e2[1];
    const double u = (d2 * aa - d1 * bb) / det, s = (d1 * cc - d2 * bb) / det;
    return u > -1e-5 && s > -1e-5 && u + s < 1.00001;
}

// Whether the point lies outside the polygon's projected box lo..hi, with the culler's
// box tolerance.
inline bool ReferenceOutsideBox(const float* p, const float* lo, const float* hi)
{
    const float t = KVX_PolygonCuller::BoxTolerance;
    return p[0] < lo[0] - t || p[0] > hi[0] + t || p[1] < lo[1] - t || p[1] > hi[1] + t || lo[2] - t > p[2];
}
