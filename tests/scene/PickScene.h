#pragma once
// Small scenes for the picking and selection-measure tests: meshes rebuilt as an import
// leaves them, and a viewport that looks straight down the z axis.
#include "mesh/WEMPolyMesh2.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

// A mesh of the given polygons, rebuilt as an import leaves it: topology, working
// positions, normals and octree.
inline void FinishPickMesh(KVX_Mesh& mesh)
{
    mesh.RebuildTopology();
    mesh.ResetWorkingVertices();
    mesh.RecomputeNormals(false);
    mesh.BuildOctree();
}

inline KVX_Mesh& AddPolygonObject(KVX_ObjectManager& objects, const std::vector<float>& xyz,
                                  const std::vector<std::vector<int32_t>>& polygons)
{
    KVX_Mesh& mesh = objects.NewObject()->CreateMesh();
    const auto n = static_cast<int32_t>(xyz.size() / 3);
    EXPECT_TRUE(mesh.Create(n, 0, n, static_cast<int32_t>(polygons.size())));
    EXPECT_TRUE(mesh.SetBasePositions(xyz.data(), n));
    for (size_t p = 0; p < polygons.size(); ++p) {
        TWEMPolygon& polygon = mesh.GetPolygon(static_cast<int32_t>(p));
        EXPECT_TRUE(polygon.SetCornerCount(static_cast<int32_t>(polygons[p].size())));
        for (size_t c = 0; c < polygons[p].size(); ++c) polygon.Corners[c] = {polygons[p][c], -1};
    }
    FinishPickMesh(mesh);
    return mesh;
}

// A scene object holding a copy of source's polygons and base positions, not yet rebuilt.
inline KVX_Mesh& AddMeshCopy(KVX_ObjectManager& objects, const KVX_Mesh& source)
{
    KVX_Mesh& mesh = objects.NewObject()->CreateMesh();
    EXPECT_TRUE(mesh.Create(source.GetVCount(), 0, source.GetVCount(), source.GetPCount()));
    EXPECT_TRUE(mesh.SetBasePositions(source.GetBasePositions().GetData(), source.GetVCount()));
    for (int32_t p = 0; p < source.GetPCount(); ++p) mesh.GetPolygon(p).CopyFrom(source.GetPolygon(p));
    return mesh;
}

// A square quad at height z over [x0, x0 + s] x [y0, y0 + s], counter-clockwise seen from
// above (or clockwise with flip).
inline KVX_Mesh& AddSquare(KVX_ObjectManager& objects, float x0, float y0, float s, float z, bool flip = false)
{
    std::vector<int32_t> corners = {0, 1, 2, 3};
    if (flip) std::reverse(corners.begin(), corners.end());
    return AddPolygonObject(objects, {x0, y0, z, x0 + s, y0, z, x0 + s, y0 + s, z, x0, y0 + s, z}, {corners});
}

// Looking down the z axis: normalised x and y are the scene's, depth is -z, so higher
// points are nearer and counter-clockwise seen from above faces the viewer.
inline void SetTopView(KVX_Viewport& v, int32_t width = 800, int32_t height = 800)
{
    v.SetViewportRect(0, 0, width, height);
    TWEMMatrix4 m;
    m.SetIdentity();
    m.m[10] = -1.0f;
    v.ModelViewMatrix = m;
    v.ProjectionMatrix.SetIdentity();
    v.InverseViewProjectionMatrix = m;
    StoreViewMatrix(v.ModelViewProjection.m, m.m);
}

