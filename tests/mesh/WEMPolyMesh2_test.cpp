/*
 * Exercises TWEMPolyMesh from creation through resizing, repair, welding, rebuilding after a load,
 * material lookup and bulk copies, and ends with a small path helper. A typical test sizes a mesh
 * with Create(), fills polygons through SetCorners(), damages or welds some records, runs one
 * operation and reads the result back through the accessors. The corner pools are shared by all
 * meshes, so tests that count chunks first call CompactPolygonCornerPools() to start from a known
 * state. Message boxes are observed through a scripted host that BoxRecorder installs for its own
 * lifetime.
 */
#include "mesh/WEMPolyMesh2.h"

#include "foundation/TWEMSystem.h"
#include "mesh/TWEMGroup2.h"
#include "tests/mesh/OctreeTestMesh.h"
#include "tests/support/TWEMScriptedHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Records the boxes the mesh shows, on this thread as the GUI thread.
class BoxRecorder {
public:
    BoxRecorder()
    {
        WEMSystem().SetGuiThread();
        WEMSystem().SetHost(&Host);
    }
    // The system holds a plain pointer to the member Host, so it is detached here. The destructor
    // body runs before members are destroyed, so Host still exists at that moment.
    ~BoxRecorder() { WEMSystem().SetHost(nullptr); }
    // Returns a copy, so each call is a snapshot and must be repeated to see later boxes.
    std::vector<TWEMBoxRequest> Boxes() const { return Host.GetLog().Boxes; }

    TWEMScriptedHost Host;
};

// Gives polygon p exactly these corners, each a vertex index followed by a texture vertex index.
// The ASSERT leaves only this helper on failure; the calling test carries on.
void SetCorners(TWEMPolyMesh& mesh, int32_t p, std::vector<TWEMPolygonCorner> corners)
{
    TWEMPolygon& polygon = mesh.GetPolygon(p);
    ASSERT_TRUE(polygon.SetCornerCount(static_cast<int32_t>(corners.size())));
    for (size_t c = 0; c < corners.size(); ++c) polygon.Corners[c] = corners[c];
}

// The list stores its length in element 0 and the polygon indices after it: {2, 0, 1} gives 0 and
// 1. A null list and a zero length both come back empty, so callers cannot tell them apart.
std::vector<int32_t> PolygonsOf(const TWEMPolyMesh& mesh, int32_t v)
{
    const int32_t* list = mesh.GetVertexPolygons(v);
    return list ? std::vector<int32_t>(list + 1, list + 1 + list[0]) : std::vector<int32_t>{};
}

TEST(TWEMPolyMesh, CreateSizesTheMeshAndChecksTheNormalCount)
{
    BoxRecorder boxes;
    {
        TWEMPolyMesh mesh;
        // Counts go in the order vertices, texture vertices, normals, polygons.
        ASSERT_TRUE(mesh.Create(4, 3, 4, 2));
        EXPECT_EQ(mesh.GetVCount(), 4);
        EXPECT_EQ(mesh.GetTVCount(), 3);
        EXPECT_EQ(mesh.GetPCount(), 2);
        EXPECT_EQ(mesh.GetOctreeDepth(), 4);
        EXPECT_EQ(mesh.SymmetryPrecision, 6.0f);
        for (int32_t p = 0; p < 2; ++p) {
            EXPECT_EQ(mesh.GetPolygon(p).MaterialIndex, -1);
            EXPECT_EQ(mesh.GetPolygonCornerCount(p), 0);
            EXPECT_EQ(mesh.GetPolygonFlags()[p], 0);
        }
        // A vertex that is its own master is not welded to anything.
        for (int32_t v = 0; v < 4; ++v) EXPECT_EQ(mesh.GetVertexRecords()[v].WeldMaster, v);
    }
    EXPECT_TRUE(boxes.Boxes().empty());

    TWEMPolyMesh mesh;
    // Four vertices with no normals is reported in a box but is not a failure: Create() still
    // returns true and the mesh is usable.
    ASSERT_TRUE(mesh.Create(4, 3, 0, 2));
    EXPECT_EQ(mesh.GetVCount(), 4);
    EXPECT_EQ(mesh.GetVNCount(), 0);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Caption, "Error...");
    EXPECT_EQ(boxes.Boxes()[0].Text, "GetVNCount() != GetVCount() in TWEMPolyMesh::Create()");

    // Counts from a file are checked before anything is sized.
    TWEMPolyMesh refused;
    // One negative count at a time, so each of the four checks must work by itself.
    for (auto counts : {std::vector<int32_t>{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, -5}})
        EXPECT_FALSE(refused.Create(counts[0], counts[1], counts[2], counts[3]));
    EXPECT_EQ(refused.GetPCount(), 0);
    // Still the single box from the normal mismatch: refused counts return false without showing
    // one.
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

TEST(TWEMPolyMesh, ResizingKeepsRecordsAndReturnsDroppedCorners)
{
    CompactPolygonCornerPools();
    TWEMPolyMesh mesh;
    mesh.Create(3, 0, 3, 0);
    mesh.GetVertexRecords()[1] = {VertexSelected, 0};
    // Three floats per vertex, so element 3 is the x of vertex 1.
    mesh.GetBasePositions().GetData()[3] = 2.0f;
    mesh.SetVertexCount(6);
    EXPECT_EQ(mesh.GetVertexRecords()[1].Flags, VertexSelected);
    EXPECT_EQ(mesh.GetVertexRecords()[1].WeldMaster, 0);
    EXPECT_EQ(mesh.GetBasePositions().GetData()[3], 2.0f);
    for (int32_t v = 3; v < 6; ++v) {
        EXPECT_EQ(mesh.GetVertexRecords()[v].Flags, 0);
        EXPECT_EQ(mesh.GetVertexRecords()[v].WeldMaster, v);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(mesh.GetBasePositions().GetData()[3 * v + k], 0.0f);
    }
    mesh.SetVertexCount(2);
    EXPECT_EQ(mesh.GetVertexRecords()[1].Flags, VertexSelected);

    // The 10001st triangle opens a second chunk of pool 3; dropping the polygons gives
    // their blocks back, so compaction frees both chunks.
    PolygonCornerPool* pool = GetPolygonCornerPool(3);
    ASSERT_EQ(pool->GetChunkCount(), 0u);
    mesh.SetPolygonCount(10001);
    for (int32_t p = 0; p < 10000; ++p) ASSERT_TRUE(mesh.GetPolygon(p).SetCornerCount(3));
    EXPECT_EQ(pool->GetChunkCount(), 1u);
    ASSERT_TRUE(mesh.GetPolygon(10000).SetCornerCount(3));
    EXPECT_EQ(pool->GetChunkCount(), 2u);

    mesh.SetPolygonCount(1);
    EXPECT_EQ(mesh.GetPolygonCornerCount(0), 3);
    CompactPolygonCornerPools();
    // Polygon 0 still holds a block, so the chunk containing it must survive compaction; only the
    // other one goes.
    EXPECT_EQ(pool->GetChunkCount(), 1u);
    mesh.SetPolygonCount(0);
    CompactPolygonCornerPools();
    EXPECT_EQ(pool->GetChunkCount(), 0u);
    EXPECT_EQ(pool->GetCurrentChunk(), nullptr);
}

TEST(TWEMPolyMesh, DestructionGivesEveryCornerArrayBack)
{
    CompactPolygonCornerPools();
    {
        TWEMPolyMesh mesh;
        mesh.Create(10, 0, 10, 3);
        SetCorners(mesh, 0, {{0, -1}, {1, -1}, {2, -1}, {3, -1}});
        SetCorners(mesh, 1, {{0, -1}, {1, -1}, {2, -1}, {3, -1}, {4, -1}});
        SetCorners(mesh, 2, {{0, -1}, {1, -1}, {2, -1}, {3, -1}, {4, -1}, {5, -1}, {6, -1}, {7, -1}, {8, -1}});
        // Shows that a pool was really in use, so the zero counts below mean something.
        EXPECT_EQ(GetPolygonCornerPool(4)->GetChunkCount(), 1u);
    }
    // No compaction is called after the block ends, so destroying the mesh must itself leave these
    // pools without chunks.
    for (int32_t n : {4, 5, 9}) EXPECT_EQ(GetPolygonCornerPool(n)->GetChunkCount(), 0u) << n;
}

TEST(TWEMPolyMesh, SanitizeRepairsCornersAndCoordinates)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // With texture vertices a bad texture index falls back to 0; without them 0 would be out of
    // range too, so it becomes -1.
    const struct {
        int32_t textureVertices;
        int32_t expectedForBadIndex;
    } cases[] = {{10, 0}, {0, -1}};
    for (const auto& c : cases) {
        TWEMPolyMesh mesh;
        mesh.Create(10, c.textureVertices, 10, 2);
        // The corner on vertex -1 is dropped and the rest close up in order, leaving 5, 6, 7.
        // Texture indices 20 and -1 are both bad but cost no corner.
        SetCorners(mesh, 0, {{5, 1}, {-1, 2}, {6, 20}, {7, -1}});
        // Valid vertices are 0 to 9, so 10 and -1 go and one corner is left; the polygon itself
        // stays even though it no longer has an area.
        SetCorners(mesh, 1, {{10, 0}, {-1, 0}, {9, 3}});
        float* base = mesh.GetBasePositions().GetData();
        base[0] = nan;
        // A finite value next to the NaN: repair works per component and must not clear the whole
        // vertex.
        base[1] = 4.0f;
        base[5] = -inf;
        if (c.textureVertices) mesh.GetTextureCoordinates().GetData()[3] = inf;

        mesh.SanitizeGeometry();
        ASSERT_EQ(mesh.GetPolygonCornerCount(0), 3);
        EXPECT_EQ(mesh.GetPolygonVertex(0, 0), 5);
        EXPECT_EQ(mesh.GetPolygonVertex(0, 1), 6);
        EXPECT_EQ(mesh.GetPolygonVertex(0, 2), 7);
        EXPECT_EQ(mesh.GetPolygonTVertex(0, 0), c.textureVertices ? 1 : -1);
        EXPECT_EQ(mesh.GetPolygonTVertex(0, 1), c.expectedForBadIndex);
        EXPECT_EQ(mesh.GetPolygonTVertex(0, 2), c.expectedForBadIndex);
        ASSERT_EQ(mesh.GetPolygonCornerCount(1), 1);
        EXPECT_EQ(mesh.GetPolygonVertex(1, 0), 9);
        EXPECT_EQ(base[0], 0.0f);
        EXPECT_EQ(base[1], 4.0f);
        EXPECT_EQ(base[5], 0.0f);
        if (c.textureVertices) {
            EXPECT_EQ(mesh.GetTextureCoordinates().GetData()[3], 0.0f);
        }
    }
    // The shrunk polygons gave their blocks back to pools 4 and 3.
    CompactPolygonCornerPools();
    EXPECT_EQ(GetPolygonCornerPool(4)->GetChunkCount(), 0u);
}

TEST(TWEMPolyMesh, VertexPolygonTableListsEveryCornerInPolygonOrder)
{
    TWEMPolyMesh mesh;
    mesh.Create(5, 0, 5, 3);
    SetCorners(mesh, 0, {{0, -1}, {1, -1}, {2, -1}});
    SetCorners(mesh, 1, {{2, -1}, {1, -1}, {2, -1}, {3, -1}}); // vertex 2 at two corners
    SetCorners(mesh, 2, {{3, -1}, {2, -1}, {7, -1}});           // 7 lies outside the mesh
    mesh.BuildVertexPolygonTable();
    EXPECT_EQ(PolygonsOf(mesh, 0), (std::vector<int32_t>{0}));
    EXPECT_EQ(PolygonsOf(mesh, 1), (std::vector<int32_t>{0, 1}));
    // One entry per corner, not per polygon, so polygon 1 appears twice.
    EXPECT_EQ(PolygonsOf(mesh, 2), (std::vector<int32_t>{0, 1, 1, 2}));
    EXPECT_EQ(PolygonsOf(mesh, 3), (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(PolygonsOf(mesh, 4).empty());
}

TEST(TWEMPolyMesh, WeldMastersResolveCornersUntilUnweldedOrApplied)
{
    auto makeWelded = [](TWEMPolyMesh& mesh) {
        mesh.Create(4, 0, 4, 1);
        SetCorners(mesh, 0, {{0, -1}, {1, -1}, {2, -1}, {3, -1}});
        float* base = mesh.GetBasePositions().GetData();
        for (int i = 0; i < 12; ++i) base[i] = float(i);
        // Vertex 3 is welded to vertex 1; its own flag differs from the master's so that the copy
        // made by Unweld() shows.
        mesh.GetVertexRecords()[3] = {VertexSelected, 1};
        mesh.GetVertexRecords()[2].WeldMaster = 99; // damaged: outside the mesh
        mesh.SetWelded(true);
    };

    TWEMPolyMesh mesh;
    makeWelded(mesh);
    // GetPolygonVertex() follows the master while the mesh is welded; the stored corner keeps its
    // original index, which is what makes the weld reversible.
    EXPECT_EQ(mesh.GetPolygonVertex(0, 3), 1);
    EXPECT_EQ(mesh.GetPolygonStoredVertex(0, 3), 3);

    mesh.GetVertexRecords()[1].Flags = VertexLocked;
    mesh.Unweld();
    EXPECT_FALSE(mesh.IsWelded());
    EXPECT_EQ(mesh.GetPolygonVertex(0, 3), 3);
    const float* base = mesh.GetBasePositions().GetData();
    // Vertex 3 starts at float 9 and vertex 1 at float 3, so 9 and 11 become 3 and 5.
    EXPECT_EQ(base[9], 3.0f); // took vertex 1's position
    EXPECT_EQ(base[11], 5.0f);
    EXPECT_EQ(base[6], 6.0f); // the damaged master was left alone
    // Flags come from the master as they are at unweld time: Locked was set after the weld and
    // replaces Selected.
    EXPECT_EQ(mesh.GetVertexRecords()[3].Flags, VertexLocked);
    for (int32_t v = 0; v < 4; ++v) EXPECT_EQ(mesh.GetVertexRecords()[v].WeldMaster, v);
    EXPECT_EQ(PolygonsOf(mesh, 3), (std::vector<int32_t>{0}));

    TWEMPolyMesh applied;
    makeWelded(applied);
    applied.ApplyWeldToCorners();
    EXPECT_FALSE(applied.IsWelded());
    // Here the master is written into the corner itself, so 3 becomes 1 for good. Vertex 2, whose
    // master 99 is outside the mesh, keeps its index.
    EXPECT_EQ(applied.GetPolygonStoredVertex(0, 3), 1);
    EXPECT_EQ(applied.GetPolygonStoredVertex(0, 2), 2);
    for (int32_t v = 0; v < 4; ++v) EXPECT_EQ(applied.GetVertexRecords()[v].WeldMaster, v);
}

TEST(TWEMPolyMesh, RebuildAfterLoadMakesTheMeshConsistent)
{
    CompactPolygonCornerPools();
    TWEMPolyMesh mesh;
    mesh.Create(4, 4, 4, 2);
    SetCorners(mesh, 0, {{0, 0}, {1, 1}, {2, 2}});
    // Texture index 9 is outside 0 to 3 and becomes 0; vertex 8 does not exist, so that corner is
    // dropped and three remain.
    SetCorners(mesh, 1, {{2, 2}, {1, 9}, {3, 3}, {8, 0}});
    float* base = mesh.GetBasePositions().GetData();
    for (int i = 0; i < 12; ++i) base[i] = float(i) * 0.5f;
    base[4] = std::numeric_limits<float>::quiet_NaN();
    // A reader that sized the positions itself: the weld records must follow.
    mesh.GetBasePositions().Resize(5);
    mesh.GetPolygonFlags()[1] = PolygonHidden;
    mesh.TagPolygon(0);

    mesh.RebuildAfterLoad();
    EXPECT_EQ(mesh.GetVCount(), 5);
    EXPECT_EQ(mesh.GetVertexRecords()[4].WeldMaster, 4);
    EXPECT_EQ(mesh.GetWorkingPositions().GetCount(), 5u);
    EXPECT_EQ(mesh.GetWorkingPositions().GetData()[3], 1.5f);
    EXPECT_EQ(mesh.GetBasePositions().GetData()[4], 0.0f);
    EXPECT_EQ(mesh.GetWorkingPositions().GetData()[4], 0.0f); // the repair reached the working copy
    EXPECT_EQ(mesh.GetPolygonCornerCount(1), 3);
    EXPECT_EQ(mesh.GetPolygonTVertex(1, 1), 0);
    EXPECT_EQ(PolygonsOf(mesh, 2), (std::vector<int32_t>{0, 1}));
    EXPECT_TRUE(mesh.IsPolygonHidden(1));
    EXPECT_TRUE(mesh.IsPolygonHiddenOrLocked(1));
    EXPECT_FALSE(mesh.IsPolygonLocked(1));
    // The tag was set before the rebuild and must survive it.
    EXPECT_TRUE(mesh.IsPolygonTagged(0));
    mesh.UntagPolygon(0);
    EXPECT_FALSE(mesh.IsPolygonTagged(0));
    EXPECT_FALSE(mesh.HasOctree());

    // Accessors outside the mesh answer "none" instead of reading past the arrays.
    EXPECT_EQ(mesh.GetPolygonVertex(2, 0), -1);
    EXPECT_EQ(mesh.GetPolygonVertex(0, 3), -1);
    // -1 means no such polygon, as distinct from 0 for a polygon without corners.
    EXPECT_EQ(mesh.GetPolygonCornerCount(-1), -1);
    EXPECT_FALSE(mesh.IsPolygonHidden(2));
}

TEST(TWEMPolyMesh, MaterialAnswersComeFromItsOwnList)
{
    TWEMPolyMesh mesh;
    // Asks through the base class, as code that knows only KVX_MeshRoot does.
    const KVX_MeshRoot& root = mesh;
    EXPECT_EQ(root.GetMaterialCount(), 0);
    EXPECT_EQ(root.GetMaterial(0), nullptr);

    AddMaterials(mesh, 2);
    // Counts as a member but is not a material, so index 2 gives null although it is below
    // GetMaterialCount(). Loops over the count must expect null.
    mesh.GetMaterialList().AddMember(new TWEMGroup2); // a member of another kind
    EXPECT_EQ(root.GetMaterialCount(), 3);
    for (int32_t i : {0, 1}) {
        ASSERT_NE(root.GetMaterial(i), nullptr);
        EXPECT_EQ(root.GetMaterial(i), mesh.GetMaterialList().GetItem(i));
        EXPECT_EQ(std::string(root.GetMaterial(i)->GetName()), "M" + std::to_string(i));
    }
    EXPECT_EQ(root.GetMaterial(2), nullptr);
    EXPECT_EQ(root.GetMaterial(-1), nullptr);
    EXPECT_EQ(root.GetMaterial(root.GetMaterialCount()), nullptr);
}

TEST(TWEMPolyMesh, BulkCopiesCheckTheCount)
{
    TWEMPolyMesh mesh;
    mesh.Create(2, 1, 2, 0);
    const float positions[6] = {1, 2, 3, 4, 5, 6};
    const float uv[2] = {0.25f, 0.75f};
    // Three vertices would need nine floats and the array has six, so the count has to be refused
    // before anything is read.
    EXPECT_FALSE(mesh.SetBasePositions(positions, 3));
    EXPECT_EQ(mesh.GetBasePositions().GetData()[0], 0.0f);
    ASSERT_TRUE(mesh.SetBasePositions(positions, 2));
    ASSERT_TRUE(mesh.SetTextureVertices(uv, 1));
    EXPECT_FALSE(mesh.SetTextureVertices(uv, 2));
    EXPECT_EQ(mesh.GetTextureCoordinates().GetData()[1], 0.75f);

    // Fills the working positions from the base ones; the 6.0 read back below depends on it.
    mesh.ResetWorkingVertices();
    float out[6] = {};
    // A smaller count is refused as well: it must match exactly, and the output stays untouched.
    EXPECT_FALSE(mesh.CopyWorkingPositionsTo(out, 1));
    EXPECT_EQ(out[5], 0.0f);
    ASSERT_TRUE(mesh.CopyWorkingPositionsTo(out, 2));
    EXPECT_EQ(out[5], 6.0f);
}

TEST(MeshHelpers, StripPathToFileName)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"a/b/c.obj", "c.obj"}, {"c.obj", "c.obj"}, {"dir\\c.obj", "c.obj"}, {"end/", ""}};
    for (const auto& c : cases) {
        std::string text = c.in;
        // Works in place on the characters, so the string's own size is not updated; the result is
        // therefore compared through c_str().
        StripPathToFileName(text.data());
        EXPECT_STREQ(text.c_str(), c.out) << c.in;
    }
    // Null must be accepted and do nothing.
    StripPathToFileName(nullptr);
}

} // namespace
