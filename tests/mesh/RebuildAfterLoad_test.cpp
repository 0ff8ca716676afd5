// A whole load rebuild on a small mesh: topology, flags, normals, bounds, then the octree.
#include "mesh/MeshFlags.h"
#include "mesh/TWEMOctreeNode.h"
#include "mesh/WEMPolyMesh2.h"
#include "tests/mesh/OctreeTestMesh.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Notes what the mesh looks like when it hands its materials over.
class MaterialsLoadedRecorder : public TWEMPolyMesh {
public:
    void MaterialsLoaded(WEMList<KVX_Thingy*>* members) override
    {
        ++Calls;
        Members = members;
        Cursor = members ? members->CursorIndex : -2;
        const float* working = GetWorkingPositions().GetData();
        WorkingAtCall.assign(working, working + 3 * GetVCount());
    }

    int Calls = 0;
    WEMList<KVX_Thingy*>* Members = nullptr;
    std::ptrdiff_t Cursor = -2;
    std::vector<float> WorkingAtCall;
};

} // namespace

TEST(RebuildAfterLoad, TheFirstMaterialBecomesCurrentBeforeTheMaterialsAreHandedOver)
{
    for (int32_t materials : {0, 2}) {
        SCOPED_TRACE(materials);
        MaterialsLoadedRecorder mesh;
        AddMaterials(mesh, materials);
        ASSERT_TRUE(mesh.Create(3, 0, 3, 1));
        const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        ASSERT_TRUE(mesh.SetBasePositions(positions, 3));
        ASSERT_TRUE(mesh.GetPolygon(0).SetCornerCount(3));
        for (int32_t c = 0; c < 3; ++c) mesh.GetPolygon(0).Corners[c] = {c, -1};

        mesh.RebuildAfterLoad();

        WEMList<KVX_Thingy*>& members = mesh.GetMaterialList().GetMembers();
        EXPECT_EQ(mesh.Calls, 1);
        EXPECT_EQ(mesh.Members, &members);
        // The base rebuild came first: the working positions were already the loaded ones.
        EXPECT_EQ(mesh.WorkingAtCall, std::vector<float>(positions, positions + 9));
        EXPECT_EQ(mesh.Cursor, materials > 0 ? 0 : -1);
        EXPECT_EQ(members.CursorIndex, mesh.Cursor);
    }
}

TEST(RebuildAfterLoad, FlatGridGetsEdgesBordersNormalsBoundsAndAnOctree)
{
    // A 2 x 2 grid of quads in the z = 0 plane, counter-clockwise seen from +z.
    TWEMPolyMesh mesh;
    ASSERT_TRUE(mesh.Create(9, 9, 9, 4));
    float positions[27], uv[18];
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            const int v = y * 3 + x;
            positions[v * 3 + 0] = float(x);
            positions[v * 3 + 1] = float(y);
            positions[v * 3 + 2] = 0.0f;
            uv[v * 2 + 0] = float(x) / 2.0f;
            uv[v * 2 + 1] = float(y) / 2.0f;
        }
    ASSERT_TRUE(mesh.SetBasePositions(positions, 9));
    ASSERT_TRUE(mesh.SetTextureVertices(uv, 9));
    for (int q = 0; q < 4; ++q) {
        const int x = q % 2, y = q / 2, v = y * 3 + x;
        const int corners[4] = {v, v + 1, v + 4, v + 3};
        TWEMPolygon& polygon = mesh.GetPolygon(q);
        ASSERT_TRUE(polygon.SetCornerCount(4));
        for (int c = 0; c < 4; ++c) polygon.Corners[c] = {corners[c], corners[c]};
    }

    mesh.RebuildAfterLoad();

    // The edges wait for their first reader.
    EXPECT_TRUE(mesh.AreEdgesRequested());
    EXPECT_EQ(mesh.GetEdgeCount(), 12);
    EXPECT_FALSE(mesh.AreEdgesRequested());
    for (int v = 0; v < 9; ++v) {
        const bool onBorder = (mesh.GetVertexRecords()[v].Flags & VertexBorder) != 0;
        EXPECT_EQ(onBorder, v != 4) << "vertex " << v;
    }
    const float* normals = mesh.GetVertexNormals().GetData();
    for (int v = 0; v < 9; ++v) {
        EXPECT_FLOAT_EQ(normals[v * 3 + 2], 1.0f) << "vertex " << v;
        EXPECT_FLOAT_EQ(normals[v * 3 + 0], 0.0f);
    }
    EXPECT_FLOAT_EQ(mesh.BaseBoxMax[0], 2.0f);
    EXPECT_FLOAT_EQ(mesh.BaseBoxMin[1], 0.0f);

    mesh.UpdateOctree();
    ASSERT_TRUE(mesh.HasOctree());
    EXPECT_EQ(mesh.GetOctree()->GetPolygonRangeCount(), 4);
}

// The edges a reader gets after a rebuild are those of the polygons it reads: built then,
// the same bytes as a build at once, and built again after the next rebuild.
TEST(RebuildAfterLoad, EdgesAreBuiltByTheirFirstReaderFromThePolygonsThen)
{
    const OctreeTestMesh::Shape shape = RandomShape(5, 300, 500);
    OctreeTestMesh now(shape), later(shape);
    for (OctreeTestMesh* mesh : {&now, &later}) {
        ASSERT_TRUE(mesh->SetTextureVertexCount(300));
        for (int32_t p = 0; p < mesh->GetPCount(); ++p)
            for (int32_t c = 0; c < mesh->GetPolygon(p).CornerCount; ++c)
                mesh->GetPolygon(p).Corners[c].TVertex = (p + c) % 300;
        mesh->RebuildTopology();
    }
    now.BuildEdges();
    ASSERT_TRUE(later.AreEdgesRequested());
    const auto edges = [](const TWEMPolyMesh& mesh) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(mesh.GetEdges());
        return std::vector<unsigned char>(bytes, bytes + sizeof(TWEMEdge) * size_t(mesh.GetEdgeCount()));
    };
    ASSERT_GT(now.GetEdgeCount(), 500);
    EXPECT_EQ(edges(later), edges(now));
    EXPECT_NE(later.FindEdge(later.GetPolygonVertex(0, 0), later.GetPolygonVertex(0, 1)), nullptr);

    // A polygon's corners change: the next rebuild's reader sees the new edge.
    const int32_t a = later.GetPolygonVertex(0, 0);
    int32_t far = 0;
    while (far == a || later.FindEdge(a, far)) ++far;
    later.GetPolygon(0).Corners[1].Vertex = far;
    later.RebuildTopology();
    EXPECT_TRUE(later.AreEdgesRequested());
    EXPECT_NE(later.FindEdge(a, far), nullptr);
}
