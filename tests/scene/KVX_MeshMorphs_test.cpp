// Morph use on the scene mesh: the deformation cache against a rebuild and against the plain
// sum, morphs of another vertex count, the mirror and side-swap operations and weld copies.
#include "scene/KVX_Mesh.h"
#include "tests/scene/TwoQuadMesh.h"

#include "foundation/KeyedText.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "mesh/MeshFlags.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>
#include <vector>

namespace mesh_morphs_test {

// Supplies the engine and the virtual memory that the meshes below rely on. Each test builds its
// own mesh as a local, so no morph, cache or selection carries over to another test.
class MeshMorphsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetTextBlockDepth(0);
        VirtualMemoryInit();
    }
    void TearDown() override { VirtualMemoryShutdown(); }

    TestEngine Engine;
};

// n vertices at (i, 2i, 0), every one shown; morphs come from the test.
void MakePointMesh(KVX_Mesh& mesh, int32_t n)
{
    // ASSERT_TRUE leaves only this helper when it fails, not the calling test.
    ASSERT_TRUE(mesh.Create(n, 0, n, 0));
    // The vector starts zeroed, which is where z = 0 comes from.
    std::vector<float> base(size_t(n) * 3);
    for (int32_t i = 0; i < n; ++i) {
        base[3 * size_t(i)] = float(i);
        base[3 * size_t(i) + 1] = float(2 * i);
    }
    mesh.SetBasePositions(base.data(), n);
    mesh.BuildVisiblePolygons(true);
}

// Adds a morph to the mesh's tree without making it current. A negative vcount means the mesh's
// own vertex count; another value builds a morph that does not match the mesh.
KVX_Morph* AddMorph(KVX_Mesh& mesh, float strength, int vcount = -1)
{
    auto* morph = new KVX_Morph(vcount < 0 ? mesh.GetVCount() : vcount, mesh.GetID());
    morph->Strength = strength;
    mesh.GetMorphTree()->AddMember(morph);
    return morph;
}

// Puts the morph's non-zero offsets into the delta list, as a file in that form gives it.
void MakeDeltaList(KVX_Morph& morph)
{
    // The offsets are gathered first because AllocateDeltas needs their number up front. If only
    // vertex 3 has the offset (1, 0, 0), a single record {3, {1, 0, 0}} results.
    std::vector<KVX_MorphDelta> records;
    for (int i = 0; i < morph.GetVCount(); ++i) {
        const float* d = morph.GetVertex(i);
        if (d[0] != 0.0f || d[1] != 0.0f || d[2] != 0.0f) records.push_back({i, {d[0], d[1], d[2]}});
    }
    morph.AllocateDeltas(int(records.size()));
    for (size_t k = 0; k < records.size(); ++k) *morph.GetDelta(int(k)) = records[k];
}

// base + every morph's offsets x strength, each morph over the vertices it has.
std::vector<float> PlainSum(KVX_Mesh& mesh)
{
    const int32_t n = mesh.GetVCount();
    std::vector<float> sum(mesh.GetBasePositions().GetData(), mesh.GetBasePositions().GetData() + 3 * size_t(n));
    std::deque<KVX_Morph*> morphs;
    // The collected morphs include the current one, so the sum needs neither the cache nor the
    // choice of current morph. That makes it an independent check on both.
    mesh.CollectMorphs(morphs);
    for (KVX_Morph* m : morphs) {
        // Walked without expanding, so that delta lists stay delta lists.
        int i = 0;
        float* d = nullptr;
        // The test i < n sits in the inner loop, so a delta beyond the mesh is skipped while the
        // walk goes on. A morph of 9 vertices on a mesh of 4 adds just its vertices 0 to 3.
        for (bool more = m->GetFirstDelta(i, d); more; more = m->GetNextDelta(i, d))
            for (int a = 0; i < n && a < 3; ++a) sum[3 * size_t(i) + a] += d[a] * m->Strength;
    }
    return sum;
}

// Compares as many floats as want holds, so got must point to at least that many. The tolerance
// allows for rounding that builds up when the cache is adjusted step by step. A failure returns
// from this helper only; callers that must stop have to check for it.
void ExpectNear(const float* got, const std::vector<float>& want, const char* what)
{
    for (size_t k = 0; k < want.size(); ++k) ASSERT_NEAR(got[k], want[k], 1e-4f) << what << " at float " << k;
}

// Vertex 3 starts at (3, 6, 0), and its x and y are floats 9 and 10. Morph a adds 1 x 0.5 to x and
// b adds 2 to y, giving 3.5 and 8 whichever of them is current.
TEST_F(MeshMorphsTest, TheCurrentMorphAddsToTheCacheOfTheOthersAndSwitchesKeepThePosition)
{
    KVX_Mesh mesh;
    MakePointMesh(mesh, 5);
    KVX_Morph* b = mesh.GetCurrentMorph();
    KVX_Morph* a = AddMorph(mesh, 0.5f);
    a->GetVertex(3)[0] = 1.0f;
    MakeDeltaList(*a);
    ASSERT_TRUE(a->IsCompressed());
    b->GetVertex(3)[1] = 2.0f;
    // Fetched once and read after every update, so the test also relies on the working positions
    // staying in the same buffer.
    const float* w = mesh.GetWorkingPositions().GetData();

    mesh.UpdateDeformedVertices(false);
    EXPECT_EQ(w[9], 3.5f);
    EXPECT_EQ(w[10], 8.0f);
    EXPECT_EQ(mesh.DeformedBoxMax[1], 8.0f);
    // The switch has to bring b into the cache and take a out of it. If either half were missing,
    // the next update would count a morph twice or not at all.
    mesh.SetCurrentMorph(a);
    mesh.UpdateDeformedVertices(false);
    EXPECT_EQ(w[9], 3.5f);
    EXPECT_EQ(w[10], 8.0f);

    // The current morph is not in the cache: neither subtracting nor a strength change of it
    // moves anything.
    mesh.SubtractMorphFrom_AllDeformationsMinusCurrent(a);
    mesh.ChangeMorphStrength_AllDeformationsMinusCurrent(a, 0.5f, 3.0f);
    // For the current morph the call does not even store the new strength; that is up to the
    // caller.
    EXPECT_EQ(a->Strength, 0.5f);
    mesh.SetCurrentMorph(b);
    // With b current, a is part of the cache. The call now stores the strength and corrects the
    // cache by the difference, so x becomes 3 + 1 x 1 = 4.
    mesh.ChangeMorphStrength_AllDeformationsMinusCurrent(a, 0.5f, 1.0f);
    EXPECT_EQ(a->Strength, 1.0f);
    // The cache was adjusted in place and not merely dropped for a later rebuild.
    EXPECT_TRUE(mesh.GetBoolProperty("AllDeformationsMinusCurrent_Valid"));
    mesh.UpdateDeformedVertices(false);
    EXPECT_EQ(w[9], 4.0f);
    EXPECT_EQ(w[10], 8.0f);
}

// The grid has two rows of three vertices. Vertex 2 is a corner of polygon 1 only and vertex 3 of
// polygon 0 only, so each moved vertex tilts a different polygon.
TEST_F(MeshMorphsTest, OnlyThePolygonsAroundSelectedVerticesAndTheVerticesThemselvesGetNewNormals)
{
    KVX_Mesh mesh;
    MakeTwoQuadGrid(mesh);
    // Sets the flat normals (0, 0, 1) that untouched elements must still have at the end.
    mesh.RecomputeNormals(false);
    mesh.GetSelectionWeights().Resize(6);
    mesh.GetSelectionWeights().GetData()[2] = 1.0f;
    // Vertex 2 rises and vertex 3 sinks; only vertex 2 is selected.
    mesh.GetWorkingPositions().GetData()[8] = 1.0f;
    // Polygon 0 is no longer flat after this, so its normal would change if it were recomputed.
    // That it stays at 1 proves it was skipped.
    mesh.GetWorkingPositions().GetData()[11] = -1.0f;
    mesh.UpdateCurrentMorphNormals();
    const float* pn = mesh.GetPolygonNormals().GetData();
    const float* vn = mesh.GetVertexNormals().GetData();
    EXPECT_EQ(pn[2], 1.0f);   // polygon 0 untouched
    EXPECT_LT(pn[5], 0.99f);  // polygon 1 tilted
    // Raising the corner at the high-x end leans the normal towards negative x.
    EXPECT_LT(pn[3], 0.0f);
    EXPECT_NEAR(vn[6] * vn[6] + vn[7] * vn[7] + vn[8] * vn[8], 1.0f, 1e-4f);
    EXPECT_LT(vn[6], 0.0f);
    EXPECT_EQ(vn[11], 1.0f);  // vertex 3 untouched
}

TEST_F(MeshMorphsTest, HiddenVerticesKeepTheirBasePositionsAndOnlyShownOnesAreTransformed)
{
    KVX_Mesh mesh;
    MakeTwoQuadGrid(mesh);
    // Vertices 2 and 5 belong to this polygon alone and become hidden. Vertices 1 and 4 are shared
    // with polygon 0 and stay shown. The flag takes effect on them through the
    // BuildVisiblePolygons call that follows.
    mesh.GetPolygonFlags()[1] |= PolygonHidden;
    mesh.BuildVisiblePolygons(false);
    KVX_Morph* morph = mesh.GetCurrentMorph();
    for (int i = 0; i < 6; ++i) morph->GetVertex(i)[2] = 1.0f;
    mesh.Position[0] = 10.0f;
    // Passing true applies the mesh's Position as well; the other tests pass false and compare
    // untransformed positions.
    mesh.UpdateDeformedVertices(true);
    const float* w = mesh.GetWorkingPositions().GetData();
    for (int i = 0; i < 6; ++i) {
        const bool hidden = i == 2 || i == 5;
        // Vertex 1 ends at x = 1 + 10 = 11, while hidden vertex 2 stays at 2 with neither the
        // morph nor the move.
        EXPECT_EQ(w[3 * i], float(i % 3) + (hidden ? 0.0f : 10.0f)) << i;
        EXPECT_EQ(w[3 * i + 2], hidden ? 0.0f : 1.0f) << i;
    }
    EXPECT_EQ(mesh.DeformedBoxMax[2], 1.0f);
}

TEST_F(MeshMorphsTest, AfterRandomSwitchesStrengthChangesAndDeletionsTheCacheEqualsARebuild)
{
    KVX_Mesh mesh;
    const int32_t n = 64;
    MakePointMesh(mesh, n);
    // The fixed seed repeats the same sequence of operations on each run, so a failure can be
    // reproduced.
    std::mt19937 random(20261217);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<KVX_Morph*> morphs{mesh.GetCurrentMorph()};
    for (int m = 0; m < 10; ++m) morphs.push_back(AddMorph(mesh, value(random)));
    for (size_t m = 0; m < morphs.size(); ++m) {
        for (int i = 0; i < n; ++i)
            if (random() % 3 == 0)
                for (int a = 0; a < 3; ++a) morphs[m]->GetVertex(i)[a] = value(random);
        // Every second morph becomes a delta list, so the cache is tested with both storage forms
        // mixed.
        if (m % 2 == 1) MakeDeltaList(*morphs[m]);
    }
    // Builds the cache once, so that the steps below have something to adjust.
    mesh.UpdateDeformedVertices(false);

    for (int step = 0; step < 200; ++step) {
        KVX_Morph* pick = morphs[random() % morphs.size()];
        switch (random() % 4) {
        case 0:
            mesh.SetCurrentMorph(pick);
            break;
        case 1: {
            // The old strength must be read before the call, which writes the new one itself
            // unless pick is the current morph.
            const float old = pick->Strength;
            const float now = value(random);
            mesh.ChangeMorphStrength_AllDeformationsMinusCurrent(pick, old, now);
            pick->Strength = now; // the current morph is left to its caller
            break;
        }
        case 2:
            if (morphs.size() > 2) {
                // Subtracting comes first, while the morph still has its offsets and strength. For
                // the current morph it changes nothing, as that one is not in the cache. Only then
                // may it leave the tree and be deleted.
                mesh.SubtractMorphFrom_AllDeformationsMinusCurrent(pick);
                mesh.GetMorphTree()->RemoveMemberEverywhere(pick);
                delete pick;
                morphs.erase(std::find(morphs.begin(), morphs.end(), pick));
            }
            break;
        default:
            // Without a current morph the cache has to hold every morph.
            mesh.SetCurrentMorph(nullptr);
        }
        // Checks run at steps 9, 19 and so on up to 199, so errors from ten operations can add up
        // before each comparison.
        if (step % 10 != 9) continue;
        mesh.UpdateDeformedVertices(false);
        ExpectNear(mesh.GetWorkingPositions().GetData(), PlainSum(mesh), "incremental positions");
        const KVX_VertexMap3D& cache = mesh.GetAllDeformationsMinusCurrent();
        // A copy is needed because the rebuild below writes into the cache itself.
        const std::vector<float> kept(cache.GetData(), cache.GetData() + 3 * size_t(n));
        // Clearing the flag makes the next update compute the cache from scratch.
        mesh.SetBoolProperty("AllDeformationsMinusCurrent_Valid", false);
        mesh.UpdateDeformedVertices(false);
        ExpectNear(mesh.GetAllDeformationsMinusCurrent().GetData(), kept, "cache against a rebuild");
        // The fatal checks in ExpectNear end only that helper, so the test has to stop itself
        // here.
        if (HasFatalFailure()) return;
    }
}

TEST_F(MeshMorphsTest, MorphsOfAnotherVertexCountOnlyReachTheVerticesBothHave)
{
    // One count is below the mesh's four vertices and one above it.
    for (int count : {2, 9}) {
        KVX_Mesh mesh;
        MakePointMesh(mesh, 4);
        KVX_Morph* other = AddMorph(mesh, 1.0f, count);
        KVX_Morph* current = AddMorph(mesh, 1.0f, count);
        for (int i = 0; i < count; ++i) {
            other->GetVertex(i)[2] = 1.0f;
            current->GetVertex(i)[2] = 10.0f;
        }
        // One morph is a delta list and the other is not. The switch below swaps their roles, so
        // both forms are used as the current morph and through the cache.
        MakeDeltaList(*other);
        mesh.SetCurrentMorph(current);
        mesh.UpdateDeformedVertices(false);
        ExpectNear(mesh.GetWorkingPositions().GetData(), PlainSum(mesh), "before the switch");
        mesh.SetCurrentMorph(other);
        mesh.UpdateDeformedVertices(false);
        const float* w = mesh.GetWorkingPositions().GetData();
        // With 2 vertices, only 0 and 1 reach 1 + 10 = 11; with 9, all four do and the surplus is
        // ignored.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(w[3 * i + 2], i < count ? 11.0f : 0.0f) << count << " " << i;
        EXPECT_EQ(mesh.GetCurrentDeltas(), nullptr);
    }
}

// Axis x, plane at offset: 0 (left) pairs with 1 (right) in map B and 1 with 0 in map A;
// 2 lies on the plane; 3 has no partner and lies off the plane.
void MakeMirrorMesh(KVX_Mesh& mesh, float offset)
{
    MakePointMesh(mesh, 4);
    // An offset of 0.5 gives x values of -0.5, 1.5, 0.5 and 2.5.
    const float xs[4] = {offset - 1.0f, offset + 1.0f, offset, offset + 2.0f};
    float* base = mesh.GetBasePositions().GetData();
    for (int i = 0; i < 4; ++i) base[3 * i] = xs[i];
    mesh.SymmetryAxis = 0;
    mesh.SymmetryOffset = offset;
    // The maps must exist before the pairs are entered by hand below.
    mesh.CreateMirrorMaps();
    mesh.GetVertexMirrorMapB()[0] = 1;
    mesh.GetVertexMirrorMapA()[1] = 0;
    mesh.GetVertexRecords()[2].Flags |= VertexOnSymmetryPlane;
    mesh.GetSelectionWeights().Reallocate(4);
    for (int i = 0; i < 4; ++i) mesh.GetSelectionWeights().GetData()[i] = 1.0f;
}

TEST_F(MeshMorphsTest, MirroringCopiesTheOtherSideAndFlattensOnlyThePlane)
{
    KVX_Mesh mesh;
    MakeMirrorMesh(mesh, 0.0f);
    float values[12] = {0, 0, 0, 0.3f, 1, 0, 0.2f, 1, 0, 0.4f, 1, 0};
    // With true the left side takes from the right. Vertex 0 receives (0.3, 1, 0) with x negated,
    // vertex 2 on the plane loses its x, and unpaired vertex 3 keeps 0.4.
    mesh.MirrorVertexMap(values, 4, true);
    const float want[12] = {-0.3f, 1, 0, 0.3f, 1, 0, 0, 1, 0, 0.4f, 1, 0};
    for (int k = 0; k < 12; ++k) EXPECT_FLOAT_EQ(values[k], want[k]) << k;

    // Half the partner's weight blends half of it in; hidden or locked vertices keep theirs.
    mesh.GetSelectionWeights().GetData()[0] = 0.5f;
    float blend[12] = {0.2f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    mesh.MirrorVertexMap(blend, 4, false);
    // With false the copy runs from left to right: half of the mirrored -0.2 is blended into 0,
    // which gives -0.1.
    EXPECT_FLOAT_EQ(blend[3], -0.1f);
    mesh.GetVertexRecords()[1].Flags |= VertexLocked;
    float locked[12] = {0.2f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    mesh.MirrorVertexMap(locked, 4, false);
    EXPECT_EQ(locked[3], 0.0f);
}

TEST_F(MeshMorphsTest, SwappingSidesExchangesMirroredOffsetsAndNegatesThePlaneAtItsOffset)
{
    // Morph offsets are relative to the base, so moving the plane must not change the result.
    for (float offset : {0.0f, 0.5f}) {
        KVX_Mesh mesh;
        MakeMirrorMesh(mesh, offset);
        KVX_Morph* morph = mesh.GetCurrentMorph();
        const float start[12] = {0.3f, 0, 0, 0, 0, 0, 0.2f, 1, 0, 0.4f, 1, 0};
        for (int i = 0; i < 4; ++i) std::copy_n(start + 3 * i, 3, morph->GetVertex(i));
        // Vertex 1 has no offset and thus no record in the list, yet it must receive -0.3 from
        // vertex 0 in the swap.
        MakeDeltaList(*morph);
        mesh.SwapMorphSides(morph);
        const float want[12] = {0, 0, 0, -0.3f, 0, 0, -0.2f, 1, 0, 0.4f, 1, 0};
        for (int i = 0; i < 4; ++i)
            for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(morph->GetVertex(i)[a], want[3 * i + a]) << offset << " " << i;
    }
}

TEST_F(MeshMorphsTest, WeldedVerticesTakeTheirMastersValues)
{
    KVX_Mesh mesh;
    MakePointMesh(mesh, 3);
    KVX_VertexMap3D map;
    map.Reallocate(3);
    for (int k = 0; k < 9; ++k) map.GetData()[k] = float(k);
    // Naming a master is not enough: values are copied only once SetWelded(true) has been called.
    // Vertex 2 then changes from (6, 7, 8) to vertex 0's (0, 1, 2).
    mesh.GetVertexRecords()[2].WeldMaster = 0;
    mesh.CopyWeldedValues(map);
    EXPECT_EQ(map.GetData()[6], 6.0f); // not welded yet
    mesh.SetWelded(true);
    mesh.CopyWeldedValues(map);
    EXPECT_EQ(map.GetData()[6], 0.0f);
    EXPECT_EQ(map.GetData()[8], 2.0f);
}

} // namespace mesh_morphs_test
