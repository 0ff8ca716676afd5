#pragma once
// The box, segment and outline tests of the picking code.

// 3-float points (x, y, z); touching boxes overlap.
bool BoxesOverlap(const float* minA, const float* maxA, const float* minB, const float* maxB);
bool PointInBox(const float* point, const float* min, const float* max);
// 2-float points (x, y).
bool RectsOverlap(const float* minA, const float* maxA, const float* minB, const float* maxB);
bool RectsOverlapWithMargin(const float* minA, const float* maxA, const float* minB, const float* maxB, float dx,
                            float dy);
float PointSegmentDistance(const float* p, const float* s, const float* e);
// Whether p lies inside the closed outline of count (x, y) points (a nonzero winding
// number, by the signed crossings of a ray); also lowers leastSquaredDistance to the least
// squared distance from p to an edge. For many points against one outline: TWEMOutline2D.
bool PointInPolygon2D(const float* outline, int count, const float* p, float& leastSquaredDistance);
