/*
 * Projects the corners of each listed polygon, cuts it into triangles around its first corner and
 * keeps the hit with the smallest depth under 10000. All tests and the interpolation work on
 * projected coordinates, so the result depends on the matrix. On equal depths the earlier triangle
 * wins, which makes mesh and polygon order matter.
 */
#pragma once
// The pick done the plain way: every fan triangle of every polygon of each mesh, in the
// mesh's octree order, tested as the viewport manager's pick tests them but without the
// octree walk. The reference for the pick's tests and its benchmark.
#include "scene/KVX_Mesh.h"

#include <algorithm>
#include <cstdint>
#include <vector>

struct PlainPickResult {
    bool Found = false;
    KVX_MeshRoot* Mesh = nullptr;
    int32_t Polygon = -1;
    // Projected x, y and depth, not a world position.
    float Hit[3] = {};
};

// m: the view-projection matrix (row vectors, no division); aspect: height / width.
inline PlainPickResult PlainPick(const std::vector<KVX_Mesh*>& meshes, const float* m, float aspect, float px, float py)
{
    PlainPickResult best;
    float bestDepth = 10000.0f;
    std::vector<float> q;
    // The y margin scales with aspect: at 0.5 it is 0.0005 against 0.001 in x.
    const float qx0 = px - 0.001f, qx1 = px + 0.001f, qy0 = py - 0.001f * aspect, qy1 = py + 0.001f * aspect;
    for (KVX_Mesh* mesh : meshes) {
        const int32_t* order = mesh->GetVisiblePolygons();
        const float* w = mesh->GetWorkingPositions().GetData();
        for (int32_t i = 0; i < mesh->GetVisiblePolygonCount(); ++i) {
            const int32_t p = order[i];
            const int32_t n = mesh->GetPolygonCornerCount(p);
            q.resize(3 * size_t(n));
            for (int32_t c = 0; c < n; ++c) {
                const float* s = w + 3 * size_t(mesh->GetPolygonVertex(p, c));
                for (int a = 0; a < 3; ++a) q[3 * size_t(c) + a] = s[0] * m[a] + s[1] * m[4 + a] + s[2] * m[8 + a] + m[12 + a];
            }
            // A quad gives corners 0 1 2, then 0 2 3; fewer than three corners give nothing.
            for (int32_t k = 2; k < n; ++k) {
                const float x0 = q[0], y0 = q[1], x1 = q[3 * size_t(k) - 3], y1 = q[3 * size_t(k) - 2];
                const float x2 = q[3 * size_t(k)], y2 = q[3 * size_t(k) + 1];
                // Twice the signed area: drops triangles facing away and slivers that would bring
                // d, the same quantity, near zero.
                if ((x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0) < 1e-30f) continue;
                if (std::max({x0, x1, x2}) < qx0 || std::min({x0, x1, x2}) > qx1 || std::max({y0, y1, y2}) < qy0 ||
                    std::min({y0, y1, y2}) > qy1)
                    continue;
                const float d = (x0 - x2) * (y1 - y2) - (x1 - x2) * (y0 - y2);
                const float l0 = ((y1 - y2) * (px - x2) - (x1 - x2) * (py - y2)) / d;
                const float l1 = ((x0 - x2) * (py - y2) - (y0 - y2) * (px - x2)) / d;
                const float l2 = 1.0f - l0 - l1;
                // The 0.01 slack accepts points just outside an edge.
                if (l0 < -0.01f || l0 > 1.01f || l1 < -0.01f || l1 > 1.01f || l2 < -0.01f || l2 > 1.01f) continue;
                // c2 takes the remainder, so the weights sum to one: -0.005, 0.5, 0.505 becomes 0,
                // 0.5, 0.5.
                const float c0 = std::clamp(l0, 0.0f, 1.0f), c1 = std::clamp(l1, 0.0f, 1.0f), c2 = 1.0f - c0 - c1;
                const float depth = c0 * q[2] + c1 * q[3 * size_t(k) - 1] + c2 * q[3 * size_t(k) + 2];
                // Written negated so that a NaN depth is rejected too.
                if (!(depth < bestDepth)) continue;
                bestDepth = depth;
                best.Found = true;
                best.Mesh = mesh;
                best.Polygon = p;
                best.Hit[0] = c0 * x0 + c1 * x1 + c2 * x2;
                best.Hit[1] = c0 * y0 + c1 * y1 + c2 * y2;
                best.Hit[2] = depth;
            }
        }
    }
    return best;
}
