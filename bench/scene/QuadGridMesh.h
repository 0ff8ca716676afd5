#pragma once
// A flat scene mesh of side x side quads over (side + 1)^2 vertices on the unit square,
// row by row; nothing rebuilt yet, so each benchmark adds what it measures.
#include "scene/KVX_Mesh.h"

#include <cmath>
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

// A closed torus of around x across quads in the plane z = 0: major radius major, tube
// radius minor, centred on centre; quads wind so that their normals point outward.
inline void FillTorusMesh(KVX_Mesh& mesh, int32_t around, int32_t across, float major, float minor, const float* centre)
{
    const int32_t vertices = around * across;
    mesh.Create(vertices, 0, vertices, vertices);
    std::vector<float> positions(size_t(vertices) * 3);
    for (int32_t i = 0; i < around; ++i)
        for (int32_t j = 0; j < across; ++j) {
            const double u = 6.283185307179586 * i / around, w = 6.283185307179586 * j / across;
            const double ring = major + minor * std::cos(w);
            float* p = &positions[(size_t(i) * across + j) * 3];
            p[0] = centre[0] + float(ring * std::cos(u));
            p[1] = centre[1] + float(ring * std::sin(u));
            p[2] = centre[2] + float(minor * std::sin(w));
        }
    mesh.SetBasePositions(positions.data(), vertices);
    for (int32_t i = 0; i < around; ++i)
        for (int32_t j = 0; j < across; ++j) {
            TWEMPolygon& quad = mesh.GetPolygon(i * across + j);
            quad.SetCornerCount(4);
            const int32_t i1 = (i + 1) % around, j1 = (j + 1) % across;
            const int32_t corners[4] = {i * across + j, i1 * across + j, i1 * across + j1, i * across + j1};
            for (int32_t c = 0; c < 4; ++c) quad.Corners[c] = {corners[c], -1};
        }
}

// The engine window's figure of a million quads: a 1000 x 1000 torus about the origin with
// its topology, working vertices, normals and octree, ready to draw and pick.
inline void FillMillionQuadTorus(KVX_Mesh& mesh)
{
    const float centre[3] = {0.0f, 0.0f, 0.0f};
    FillTorusMesh(mesh, 1000, 1000, 0.6f, 0.25f, centre);
    mesh.RebuildTopology();
    mesh.ResetWorkingVertices();
    mesh.RecomputeNormals(false);
    mesh.BuildOctree();
}
