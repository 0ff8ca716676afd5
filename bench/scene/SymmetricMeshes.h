#pragma once
// Meshes that are mirror symmetric across x = 0 to the last bit: each vertex on the
// negative side is a copy of its partner with x negated.
//   MakeSymmetricGrid     a curved sheet of side x side quads over [-1, 1]^2
//   MakeSymmetricCapsule  a lumpy closed tube of rings x around quads with two pole fans,
//                         shaped like a limb or a torso; its polygons face inwards
//   ReverseWinding        every polygon's corners in the other order (the capsule's face out)
// jitter > 0 moves every coordinate by up to that much (a fixed pseudo-random sequence).
#include "scene/KVX_Mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

inline float SymmetricMeshJitter(uint32_t& state, float amount)
{
    state = state * 1664525u + 1013904223u;
    return amount * (float(state >> 8) / float(1u << 24) * 2.0f - 1.0f);
}

inline void FinishSymmetricMesh(KVX_Mesh& mesh, std::vector<float>& positions, float jitter)
{
    uint32_t state = 12345u;
    if (jitter > 0.0f)
        for (float& value : positions) value += SymmetricMeshJitter(state, jitter);
    mesh.SetBasePositions(positions.data(), int32_t(positions.size() / 3));
    mesh.RebuildTopology();
}

inline void SetSymmetricQuad(KVX_Mesh& mesh, int32_t p, int32_t a, int32_t b, int32_t c, int32_t d)
{
    TWEMPolygon& quad = mesh.GetPolygon(p);
    quad.SetCornerCount(4);
    const int32_t corners[4] = {a, b, c, d};
    for (int32_t k = 0; k < 4; ++k) quad.Corners[k] = {corners[k], -1};
}

// side must be even, so that a column of vertices lies on the plane.
inline std::unique_ptr<KVX_Mesh> MakeSymmetricGrid(int32_t side, float jitter = 0.0f, KVX_Object* owner = nullptr)
{
    const int32_t n = side + 1;
    auto mesh = std::make_unique<KVX_Mesh>(owner);
    mesh->Create(n * n, 0, n * n, side * side);
    std::vector<float> positions(size_t(n) * n * 3);
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i) {
            const int32_t k = std::min(i, side - i); // the copy on the negative side
            float x = -1.0f + 2.0f * float(k) / float(side);
            if (i > side / 2) x = -x;
            const float y = -1.0f + 2.0f * float(j) / float(side);
            float* p = &positions[(size_t(j) * n + i) * 3];
            p[0] = 2 * k == side ? 0.0f : x;
            p[1] = y;
            p[2] = 0.3f * x * x + 0.2f * y;
        }
    for (int32_t j = 0; j < side; ++j)
        for (int32_t i = 0; i < side; ++i) {
            const int32_t v = j * n + i;
            SetSymmetricQuad(*mesh, j * side + i, v, v + 1, v + 1 + n, v + n);
        }
    FinishSymmetricMesh(*mesh, positions, jitter);
    return mesh;
}

// around must be even; vertex u of a ring mirrors vertex (around - u) % around.
inline std::unique_ptr<KVX_Mesh> MakeSymmetricCapsule(int32_t rings, int32_t around, float jitter = 0.0f,
                                                      KVX_Object* owner = nullptr)
{
    const int32_t vertices = rings * around + 2;
    const int32_t polygons = (rings - 1) * around + 2 * around;
    auto mesh = std::make_unique<KVX_Mesh>(owner);
    mesh->Create(vertices, 0, vertices, polygons);
    std::vector<float> positions(size_t(vertices) * 3);
    const float pi = 3.14159265f;
    for (int32_t r = 0; r < rings; ++r) {
        const float z = 4.0f * float(r) / float(rings - 1) - 2.0f;
        for (int32_t u = 0; u < around; ++u) {
            const int32_t k = u <= around / 2 ? u : around - u;
            const float angle = 2.0f * pi * float(k) / float(around);
            const float radius = 1.0f + 0.25f * std::sin(3.0f * z) + 0.1f * std::cos(2.0f * angle);
            float x = radius * std::sin(angle);
            if (k == 0 || 2 * k == around) x = 0.0f;
            float* p = &positions[(size_t(r) * around + u) * 3];
            p[0] = u == k ? x : -x;
            p[1] = radius * std::cos(angle);
            p[2] = z;
        }
    }
    const int32_t bottom = rings * around, top = bottom + 1;
    positions[size_t(bottom) * 3 + 2] = -2.5f;
    positions[size_t(top) * 3 + 2] = 2.5f;
    int32_t p = 0;
    for (int32_t r = 0; r + 1 < rings; ++r)
        for (int32_t u = 0; u < around; ++u) {
            const int32_t a = r * around + u, b = r * around + (u + 1) % around;
            SetSymmetricQuad(*mesh, p++, a, b, b + around, a + around);
        }
    for (int32_t u = 0; u < around; ++u) {
        const int32_t next = (u + 1) % around;
        for (int32_t end = 0; end < 2; ++end) {
            TWEMPolygon& fan = mesh->GetPolygon(p++);
            fan.SetCornerCount(3);
            const int32_t base = end == 0 ? 0 : (rings - 1) * around;
            const int32_t pole = end == 0 ? bottom : top;
            const int32_t corners[3] = {end == 0 ? base + next : base + u, end == 0 ? base + u : base + next, pole};
            for (int32_t c = 0; c < 3; ++c) fan.Corners[c] = {corners[c], -1};
        }
    }
    FinishSymmetricMesh(*mesh, positions, jitter);
    return mesh;
}

// Turns every polygon's corner order round, and with it the way it faces; then the topology
// is rebuilt.
inline void ReverseWinding(KVX_Mesh& mesh)
{
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) {
        TWEMPolygon& polygon = mesh.GetPolygon(p);
        if (polygon.Corners) std::reverse(polygon.Corners, polygon.Corners + polygon.CornerCount);
    }
    mesh.RebuildTopology();
}
