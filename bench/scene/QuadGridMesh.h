#pragma once
// A flat scene mesh of side x side quads over (side + 1)^2 vertices on the unit square,
// row by row; nothing rebuilt yet, so each benchmark adds what it measures.
#include "scene/KVX_Mesh.h"

#include <cstdint>
#include <memory>
#include <vector>

inline std::unique_ptr<KVX_Mesh> MakeQuadGridMesh(int32_t side, KVX_Object* owner = nullptr)
{
    const int32_t vertexSide = side + 1;
    const int32_t vertices = vertexSide * vertexSide;
    auto mesh = std::make_unique<KVX_Mesh>(owner);
    mesh->Create(vertices, 0, vertices, side * side);
    std::vector<float> positions(size_t(vertices) * 3);
    for (int32_t y = 0; y < vertexSide; ++y)
        for (int32_t x = 0; x < vertexSide; ++x) {
            float* p = &positions[(size_t(y) * vertexSide + x) * 3];
            p[0] = float(x) / float(side);
            p[1] = float(y) / float(side);
            p[2] = 0.0f;
        }
    mesh->SetBasePositions(positions.data(), vertices);
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            TWEMPolygon& quad = mesh->GetPolygon(y * side + x);
            quad.SetCornerCount(4);
            const int32_t v = y * vertexSide + x;
            const int32_t corners[4] = {v, v + 1, v + 1 + vertexSide, v + vertexSide};
            for (int32_t c = 0; c < 4; ++c) quad.Corners[c] = {corners[c], -1};
        }
    return mesh;
}
