#pragma once
// Two unit quads sharing an edge, the smallest mesh with an inner edge and open borders:
// vertices 0 1 2 below, 3 4 5 above; corners (0 1 4 3) and (1 2 5 4).
#include "scene/KVX_Mesh.h"

#include <gtest/gtest.h>

#include <cstdint>

inline void MakeTwoQuads(KVX_Mesh& mesh, int32_t textureVertices = 0)
{
    ASSERT_TRUE(mesh.Create(6, textureVertices, 6, 2));
    const int32_t corners[2][4] = {{0, 1, 4, 3}, {1, 2, 5, 4}};
    for (int p = 0; p < 2; ++p) {
        ASSERT_TRUE(mesh.GetPolygon(p).SetCornerCount(4));
        for (int c = 0; c < 4; ++c) mesh.GetPolygon(p).Corners[c] = {corners[p][c], -1};
    }
}

// The two quads at z = 0 on a unit grid, with the topology, bounds and octree built.
inline void MakeTwoQuadGrid(KVX_Mesh& mesh)
{
    MakeTwoQuads(mesh);
    const float positions[18] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0};
    ASSERT_TRUE(mesh.SetBasePositions(positions, 6));
    mesh.RebuildTopology();
    mesh.ResetWorkingVertices();
    mesh.BuildOctree();
}
