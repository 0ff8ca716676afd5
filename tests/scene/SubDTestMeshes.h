#pragma once
// Small scene meshes with texture coordinates for the subdivision tests: texture vertex k
// belongs to vertex k, so a level's texture corners can be checked against its corners.
#include "scene/KVX_Mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

// Sizes the mesh, sets the corners, positions and texture coordinates (none when uvs is
// empty), and builds what a loaded mesh has: topology, working positions, octree.
inline void FillSubDTestMesh(KVX_Mesh& mesh, const std::vector<float>& positions, const std::vector<float>& uvs,
                             const std::vector<std::vector<int32_t>>& polygons)
{
    const auto v = static_cast<int32_t>(positions.size() / 3);
    const auto t = static_cast<int32_t>(uvs.size() / 2);
    ASSERT_TRUE(mesh.Create(v, t, v, static_cast<int32_t>(polygons.size())));
    for (size_t p = 0; p < polygons.size(); ++p) {
        TWEMPolygon& polygon = mesh.GetPolygon(static_cast<int32_t>(p));
        ASSERT_TRUE(polygon.SetCornerCount(static_cast<int32_t>(polygons[p].size())));
        for (size_t c = 0; c < polygons[p].size(); ++c)
            polygon.Corners[c] = {polygons[p][c], t > 0 ? polygons[p][c] : -1};
    }
    ASSERT_TRUE(mesh.SetBasePositions(positions.data(), v));
    if (t > 0) {
        ASSERT_TRUE(mesh.SetTextureVertices(uvs.data(), t));
    }
    mesh.RebuildTopology();
    mesh.ResetWorkingVertices();
    mesh.BuildOctree();
}

// One polygon of n corners on the unit circle, texture coordinates at the positions.
inline void MakeRegularPolygonMesh(KVX_Mesh& mesh, int32_t n)
{
    std::vector<float> positions, uvs;
    std::vector<int32_t> corners;
    for (int32_t k = 0; k < n; ++k) {
        const double a = 6.283185307179586 * k / n;
        positions.insert(positions.end(), {float(std::cos(a)), float(std::sin(a)), 0.0f});
        uvs.insert(uvs.end(), {float(0.5 + 0.5 * std::cos(a)), float(0.5 + 0.5 * std::sin(a))});
        corners.push_back(k);
    }
    FillSubDTestMesh(mesh, positions, uvs, {corners});
}

// A row of n unit quads at z = 0: vertices 0 .. n below, n + 1 .. 2n + 1 above; quad i is
// (i, i + 1, n + 2 + i, n + 1 + i). Texture coordinates (x / n, y) unless withUV is false.
inline void MakeQuadStrip(KVX_Mesh& mesh, int32_t n, bool withUV = true)
{
    std::vector<float> positions, uvs;
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x <= n; ++x) {
            positions.insert(positions.end(), {float(x), float(y), 0.0f});
            uvs.insert(uvs.end(), {float(x) / float(n), float(y)});
        }
    std::vector<std::vector<int32_t>> quads;
    for (int32_t i = 0; i < n; ++i) quads.push_back({i, i + 1, n + 2 + i, n + 1 + i});
    FillSubDTestMesh(mesh, positions, withUV ? uvs : std::vector<float>{}, quads);
}

// A grid of nx x ny quads bent into a wave, texture coordinates over the unit square.
inline void MakeBentGrid(KVX_Mesh& mesh, int32_t nx, int32_t ny)
{
    std::vector<float> positions, uvs;
    for (int32_t y = 0; y <= ny; ++y)
        for (int32_t x = 0; x <= nx; ++x) {
            positions.insert(positions.end(), {float(x), float(y), float(std::sin(x * 0.7) * std::cos(y * 0.4))});
            uvs.insert(uvs.end(), {float(x) / float(nx), float(y) / float(ny)});
        }
    std::vector<std::vector<int32_t>> quads;
    for (int32_t y = 0; y < ny; ++y)
        for (int32_t x = 0; x < nx; ++x) {
            const int32_t v = y * (nx + 1) + x;
            quads.push_back({v, v + 1, v + nx + 2, v + nx + 1});
        }
    FillSubDTestMesh(mesh, positions, uvs, quads);
}

// Subdivision on, limited or full, and the chain built up to requested levels.
inline void BuildSubDChain(KVX_Mesh& mesh, bool limited, int32_t requested)
{
    mesh.SubdivisionEnabled = true;
    mesh.LimitedSubdivision = limited;
    mesh.BuildSubDLevels(requested);
}
