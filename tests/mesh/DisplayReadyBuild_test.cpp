// The display-ready build (RebuildAfterLoad, the octree, the texture-vertex table) gives the same bytes on one
// worker and on eight, and the same whether corners are read from the polygon records or
// through the operation table.
#include "foundation/TWEMThreadCruncher.h"
#include "mesh/TWEMOctreeNode.h"
#include "mesh/WEMPolyMesh2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// A polygon mesh that answers every corner through the operation table, as meshes without
// records do.
class OperationTableMesh : public TWEMPolyMesh {
public:
    // The polygons are stored as in the base class; only the direct view of them is refused, so
    // the same fill code serves both kinds of mesh.
    bool GetPolygonRecordView(TWEMPolygonRecordView&) const override { return false; }
};

// Random polygons of 1 to 6 corners over points in a box: repeated corners, a corner
// outside the mesh (dropped), welded vertices, hidden polygons, stale tags, unused vertices.
void FillDisplayReadyMesh(TWEMPolyMesh& mesh)
{
    // A polygon starts below V - 60 and reaches at most 49 further, so vertex 3988 is the highest
    // one used and the last eleven stay without polygons.
    constexpr int32_t V = 4000, P = 7000;
    // The seed is fixed and the engine's sequence is set by the standard, so every call fills an
    // identical mesh. Adding or reordering a draw changes all that follows it.
    std::mt19937 random(29);
    mesh.Create(V, V, V, P);
    std::vector<float> positions(size_t(V) * 3), uv(size_t(V) * 2);
    for (float& x : positions) x = float(random() % 2000) * 0.01f - 10.0f;
    for (float& x : uv) x = float(random() % 100) * 0.01f;
    positions[3] = -0.0f;   // signed zeros must merge the same way every time
    positions[4] = 0.0f;
    mesh.SetBasePositions(positions.data(), V);
    mesh.SetTextureVertices(uv.data(), V);
    for (int32_t p = 0; p < P; ++p) {
        TWEMPolygon& polygon = mesh.GetPolygon(p);
        // One and two corners are included on purpose: such polygons have no area but still go
        // through the build.
        const int32_t n = 1 + int32_t(random() % 6);
        polygon.SetCornerCount(n);
        // Neighbouring polygons share vertices, so that edges and fans are shared too.
        const int32_t around = int32_t(random() % (V - 60));
        for (int32_t c = 0; c < n; ++c) {
            // Up to six draws from a window of 50 vertices make repeated corners within one
            // polygon common.
            const int32_t v = around + int32_t(random() % 50);
            // 7 and 4000 share no factor, so each vertex gets a texture vertex of its own, in
            // another order: vertex 600 gets 4200 % 4000 = 200. The texture table therefore cannot
            // pass by copying the vertex table.
            polygon.Corners[c] = {v, (v * 7) % V};
        }
        // Only the vertex index is pushed outside; the texture index of that corner stays valid.
        if (p % 97 == 0) polygon.Corners[n - 1].Vertex = V + 5;
        // The periods overlap: polygon 91 is both hidden and tagged, and polygon 0 also has the
        // outside corner.
        if (p % 13 == 0) mesh.GetPolygonFlags()[p] |= PolygonHidden;
        if (p % 7 == 0) mesh.GetPolygonFlags()[p] |= PolygonTagged;
    }
    // Masters are 99, 102 and so on up to 396, none of which is welded itself, so there are no
    // chains of welds.
    for (int32_t v = 100; v < 400; v += 3) mesh.GetVertexRecords()[v].WeldMaster = v - 1;
    mesh.SetWelded(true);
}

// Holds copies, not pointers into the mesh, so a result stays usable after its mesh has been
// rebuilt or destroyed.
struct DisplayReadyResult {
    std::vector<int32_t> VertexPolygons;   // every list with its count
    std::vector<int32_t> TextureVertexPolygons;
    std::vector<int32_t> VertexFlags, PolygonFlags, Visible, LeafNumbers;
    std::vector<float> Normals, Leaves;    // vertex and polygon normals; leaf boxes
    std::vector<int32_t> LeafRanges;
    std::vector<unsigned char> Edges;
};

DisplayReadyResult BuildDisplayReady(TWEMPolyMesh& mesh, int32_t workers)
{
    // The worker count is set before the mesh is filled and built, so all of the build runs under
    // it.
    ResetThreadCruncher(workers);
    FillDisplayReadyMesh(mesh);
    mesh.RebuildAfterLoad();
    mesh.UpdateOctree();
    mesh.BuildTextureVertexPolygons();
    DisplayReadyResult r;
    const TWEMBucketTable& byTexture = mesh.GetTextureVertexPolygonTable();
    // A list starts with its count, so {2, 5, 9} is copied as three numbers. Keeping the count
    // also tells one list of two polygons from two lists of one.
    for (int32_t t = 0; t < byTexture.KeyCount; ++t)
        r.TextureVertexPolygons.insert(r.TextureVertexPolygons.end(), byTexture.Lists[t], byTexture.Lists[t] + 1 + byTexture.Lists[t][0]);
    for (int32_t v = 0; v < mesh.GetVCount(); ++v) {
        const int32_t* list = mesh.GetVertexPolygons(v);
        // A null list adds nothing while an empty one adds a 0, so the comparison can tell them
        // apart.
        if (list) r.VertexPolygons.insert(r.VertexPolygons.end(), list, list + 1 + list[0]);
        r.VertexFlags.push_back(mesh.GetVertexRecords()[v].Flags);
    }
    r.PolygonFlags.assign(mesh.GetPolygonFlags(), mesh.GetPolygonFlags() + mesh.GetPCount());
    const int32_t* visible = mesh.GetVisiblePolygons();
    r.Visible.assign(visible, visible + mesh.GetVisiblePolygonCount());
    const int32_t* vertices = mesh.GetVisibleVertices();
    r.Visible.insert(r.Visible.end(), vertices, vertices + mesh.GetVisibleVertexCount());
    r.LeafNumbers.assign(mesh.GetPolygonLeafNumbers(), mesh.GetPolygonLeafNumbers() + mesh.GetPCount());
    for (KVX_VertexMap3D* map : {&mesh.GetVertexNormals(), &mesh.GetPolygonNormals()})
        r.Normals.insert(r.Normals.end(), map->GetData(), map->GetData() + map->GetCount() * 3);
    std::vector<TWEMOctreeNode<int>*> leaves;
    mesh.GetLeafNodes(leaves);
    for (const TWEMOctreeNode<int>* leaf : leaves) {
        // Four corners of three floats make 12 floats per leaf; the test's check on the number of
        // leaves relies on this.
        for (const float* box : {leaf->TightMin, leaf->TightMax, leaf->NormalMin, leaf->NormalMax})
            r.Leaves.insert(r.Leaves.end(), box, box + 3);
        r.LeafRanges.insert(r.LeafRanges.end(), {leaf->PolygonStart, leaf->PolygonEnd, leaf->VertexStart, leaf->VertexEnd});
    }
    // Edges are compared as raw memory, so their order and every byte of TWEMEdge must agree,
    // including padding if it has any.
    const auto* edges = reinterpret_cast<const unsigned char*>(mesh.GetEdges());
    r.Edges.assign(edges, edges + size_t(mesh.GetEdgeCount()) * sizeof(TWEMEdge));
    ResetThreadCruncher(0);
    return r;
}

void ExpectSameBytes(const std::vector<float>& a, const std::vector<float>& b, const char* what)
{
    // The sizes must agree before memcmp, which would otherwise read past the shorter vector. A
    // failure here leaves only this helper, and the calling test goes on.
    ASSERT_EQ(a.size(), b.size()) << what;
    // Comparing bytes tells 0.0 from -0.0, which == on floats would not.
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << what;
}

TEST(DisplayReadyBuild, SameBytesOnOneAndEightWorkersWithAndWithoutRecords)
{
    TWEMPolyMesh reference;
    const DisplayReadyResult one = BuildDisplayReady(reference, 1);
    // Two empty results would compare equal, so the reference must hold something first.
    ASSERT_FALSE(one.LeafRanges.empty());
    // At 12 floats per leaf this asks for more than eight leaves, so a root split just once is not
    // enough.
    ASSERT_GT(one.Leaves.size(), size_t(8 * 12));   // the tree split
    for (int32_t workers : {1, 8})
        for (bool records : {true, false}) {
            SCOPED_TRACE(testing::Message() << workers << " workers, " << (records ? "records" : "operation table"));
            // This combination is the reference itself.
            if (workers == 1 && records) continue;
            std::unique_ptr<TWEMPolyMesh> mesh = records ? std::make_unique<TWEMPolyMesh>() : std::make_unique<OperationTableMesh>();
            const DisplayReadyResult r = BuildDisplayReady(*mesh, workers);
            EXPECT_EQ(r.VertexPolygons, one.VertexPolygons);
            EXPECT_EQ(r.TextureVertexPolygons, one.TextureVertexPolygons);
            EXPECT_EQ(r.VertexFlags, one.VertexFlags);
            EXPECT_EQ(r.PolygonFlags, one.PolygonFlags);
            EXPECT_EQ(r.Visible, one.Visible);
            EXPECT_EQ(r.LeafNumbers, one.LeafNumbers);
            EXPECT_EQ(r.LeafRanges, one.LeafRanges);
            ExpectSameBytes(r.Normals, one.Normals, "normals");
            ExpectSameBytes(r.Leaves, one.Leaves, "leaf boxes");
            EXPECT_EQ(r.Edges, one.Edges);
        }
}

// A leaf that holds most of the mesh (a fine grid beside one far vertex) is shared out in
// slices on the workers: the tree, its lists and its boxes are those of one worker.
TEST(DisplayReadyBuild, ALeafOfMostVerticesGivesTheSameTreeOnEightWorkers)
{
    // That is 121 * 121 = 14641 grid vertices plus the far one, and 14400 quads.
    constexpr int32_t Side = 120, V = (Side + 1) * (Side + 1) + 1, P = Side * Side;
    DisplayReadyResult results[2];
    for (int run = 0; run < 2; ++run) {
        ResetThreadCruncher(run == 0 ? 1 : 8);
        TWEMPolyMesh mesh;
        mesh.Create(V, 0, V, P + 1);
        std::vector<float> positions(size_t(V) * 3);
        for (int32_t v = 0; v + 1 < V; ++v) {
            // Vertex 125 is column 4 of row 1: x = 0.04, y = 0.01, and z = 0.006 from 125 % 7 = 6.
            positions[3 * size_t(v)] = float(v % (Side + 1)) * 0.01f;
            positions[3 * size_t(v) + 1] = float(v / (Side + 1)) * 0.01f;
            positions[3 * size_t(v) + 2] = float(v % 7) * 0.001f;
        }
        for (int a = 0; a < 3; ++a) positions[3 * size_t(V - 1) + a] = 100.0f;
        mesh.SetBasePositions(positions.data(), V);
        for (int32_t p = 0; p < P; ++p) {
            TWEMPolygon& polygon = mesh.GetPolygon(p);
            polygon.SetCornerCount(4);
            // The quad's lowest vertex: p = 121 is row 1, column 1, so v = 121 + 1 = 122, and its
            // corners are 122, 123, 244 and 243.
            const int32_t v = p / Side * (Side + 1) + p % Side;
            const int32_t corners[4] = {v, v + 1, v + Side + 2, v + Side + 1};
            for (int c = 0; c < 4; ++c) polygon.Corners[c] = {corners[c], -1};
            if (p % 11 == 0) mesh.GetPolygonFlags()[p] |= PolygonHidden;
        }
        TWEMPolygon& far = mesh.GetPolygon(P);
        far.SetCornerCount(3);
        // This triangle joins the far vertex to grid vertices 1 and 2, so that the far vertex
        // belongs to a polygon.
        for (int c = 0; c < 3; ++c) far.Corners[c] = {c == 0 ? V - 1 : c, -1};
        mesh.RebuildAfterLoad();
        mesh.UpdateOctree();
        DisplayReadyResult& r = results[run];
        r.LeafNumbers.assign(mesh.GetPolygonLeafNumbers(), mesh.GetPolygonLeafNumbers() + mesh.GetPCount());
        r.Visible.assign(mesh.GetVisiblePolygons(), mesh.GetVisiblePolygons() + mesh.GetVisiblePolygonCount());
        std::vector<TWEMOctreeNode<int>*> leaves;
        mesh.GetLeafNodes(leaves);
        size_t largest = 0;
        for (const TWEMOctreeNode<int>* leaf : leaves) {
            largest = std::max(largest, size_t(leaf->GetVertexRangeCount()));
            for (const float* box : {leaf->TightMin, leaf->TightMax, leaf->NormalMin, leaf->NormalMax})
                r.Leaves.insert(r.Leaves.end(), box, box + 3);
            r.LeafRanges.insert(r.LeafRanges.end(),
                                {leaf->PolygonStart, leaf->PolygonEnd, leaf->VertexStart, leaf->VertexEnd});
        }
        // Without a leaf this large the comparisons below would say nothing about slicing. The
        // limit of 12288 is under the grid's 14641 vertices.
        EXPECT_GT(largest, size_t(3 * 4096)) << "the grid's leaf is cut into slices";
    }
    ResetThreadCruncher(0);
    EXPECT_EQ(results[1].LeafNumbers, results[0].LeafNumbers);
    EXPECT_EQ(results[1].Visible, results[0].Visible);
    EXPECT_EQ(results[1].LeafRanges, results[0].LeafRanges);
    ExpectSameBytes(results[1].Leaves, results[0].Leaves, "leaf boxes");
}

} // namespace
