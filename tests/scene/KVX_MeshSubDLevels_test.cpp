// The scene mesh's chain of subdivision levels and its texture-vertex renumbering.
//
// Map of this file:
//   limit and shown level
//   building the chain
//   texture vertices
#include "foundation/EventQueue.h"
#include "foundation/TWEMSystem.h"
#include "mesh/MeshFlags.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_SubDMesh.h"
#include "tests/scene/SubDTestMeshes.h"
#include "tests/support/QueuedEvents.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::string> LevelWarnings;
std::vector<std::string> LevelStatus;

class MeshSubDLevels : public ::testing::Test {
protected:
    void SetUp() override
    {
        LevelWarnings.clear();
        LevelStatus.clear();
        WEMSystem().SetWarningCallback([](const char* text) { LevelWarnings.push_back(text); });
        WEMSystem().SetStatusCallback([](const char* text) { LevelStatus.push_back(text); });
    }
    void TearDown() override
    {
        TakeQueuedEventIDs(); // the builds' redraw requests
        WEMSystem().SetWarningCallback(nullptr);
        WEMSystem().SetStatusCallback(nullptr);
    }
};

// A mesh of n polygons without corners: enough for the counts the limit reads.
void MakeCountOnlyMesh(KVX_Mesh& mesh, int32_t n)
{
    ASSERT_TRUE(mesh.Create(0, 0, 0, n));
}

// Each corner's texture coordinates, polygon by polygon (-1 corners as NaN pairs).
std::vector<std::pair<float, float>> CornerCoordinates(KVX_Mesh& mesh)
{
    std::vector<std::pair<float, float>> out;
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) {
        const TWEMPolygon& polygon = mesh.GetPolygon(p);
        for (int32_t c = 0; c < polygon.CornerCount; ++c) {
            const int32_t t = polygon.Corners[c].TVertex;
            if (t < 0) {
                out.emplace_back(-7.0f, -7.0f);
                continue;
            }
            const float* uv = mesh.GetTextureCoordinates().GetElement(t);
            out.emplace_back(uv[0], uv[1]);
        }
    }
    return out;
}

} // namespace

// ==== limit and shown level ====

TEST_F(MeshSubDLevels, TheLevelLimitCountsFourfoldInSixtyFourBits)
{
    struct Case {
        int32_t Polygons;
        int Limit;
        int Expected;
    };
    const Case cases[] = {
        {200000, 1000000, 1},
        {300000, 1000000, 0},
        {1000000, 1000000, -1},
        {0, 1000000, 0},
        {1, 1, -1},
        {1, 2, 0},
        // Near the int32 limit, four times the count no longer fits 32 bits.
        {1, std::numeric_limits<int32_t>::max(), 15},
        {2, std::numeric_limits<int32_t>::max(), 14},
        {3, std::numeric_limits<int32_t>::max(), 14},
        {1, 0, -1},
    };
    for (const Case& c : cases) {
        KVX_Mesh mesh;
        MakeCountOnlyMesh(mesh, c.Polygons);
        mesh.SubDPolygonLimit = c.Limit;
        EXPECT_EQ(mesh.GetSubDLevelLimit(), c.Expected) << c.Polygons << " " << c.Limit;
    }
}

TEST_F(MeshSubDLevels, TheSelectedPolygonsDecideTheLevelLimit)
{
    KVX_Mesh mesh;
    MakeBentGrid(mesh, 250, 200); // 50000 quads
    float* w = mesh.GetSelectionWeights().GetData();
    for (int32_t y = 0; y <= 200; ++y)
        for (int32_t x = 0; x <= 4; ++x) w[y * 251 + x] = 1.0f; // columns 0 to 4: 1000 quads
    mesh.SelectionChanged();
    ASSERT_EQ(mesh.GetSelectedPolygonCount(), 1000);
    EXPECT_EQ(mesh.GetSubDLevelLimit(), 4);
}

TEST_F(MeshSubDLevels, TheShownLevelIsClampedToTheBuiltLevels)
{
    KVX_Mesh mesh;
    MakeQuadStrip(mesh, 2);
    BuildSubDChain(mesh, false, 3);
    ASSERT_EQ(mesh.GetMaxSubDLevel(), 3);
    EXPECT_EQ(mesh.GetShownSubDLevel(), 3);
    struct Case {
        int Asked, Stored;
        bool Result;
    };
    const Case cases[] = {{5, 3, false}, {-1, 0, false}, {2, 2, true}, {0, 0, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(mesh.SetShownSubDLevel(c.Asked), c.Result) << c.Asked;
        EXPECT_EQ(mesh.GetShownSubDLevel(), c.Stored) << c.Asked;
    }
}

// ==== building the chain ====

TEST_F(MeshSubDLevels, AFullChainSharesTheTopLevelsArraysAndShowsTheTop)
{
    KVX_Mesh mesh;
    MakeBentGrid(mesh, 4, 3);
    mesh.RecomputeNormals(false);
    BuildSubDChain(mesh, false, 2);
    ASSERT_EQ(mesh.GetMaxSubDLevel(), 2);
    EXPECT_TRUE(mesh.SubDLevelsPresent);
    EXPECT_TRUE(mesh.SubDLevelsValid);
    EXPECT_EQ(mesh.GetShownSubDLevel(), 2);
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{12022});
    KVX_SubDMesh* top = mesh.GetSubDLevelMesh();
    ASSERT_EQ(top, mesh.GetSubDLevel(2));
    EXPECT_EQ(top->GetPCount(), 12 * 16);
    EXPECT_FALSE(top->SharesTopLevelArrays());
    ASSERT_EQ(top->GetUndisplacedPositions().GetCount(), static_cast<size_t>(top->GetVCount()));
    // Without smoothing the undisplaced positions are the level's own.
    for (int32_t v = 0; v < top->GetVCount(); ++v)
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(top->GetUndisplacedPositions().GetElement(v)[k], top->GetBasePositions().GetElement(v)[k], 1e-5f);
    // Displacement directions: the mesh's normals carried up, unit length where not zero.
    ASSERT_EQ(top->GetDisplacementDirections().GetCount(), static_cast<size_t>(top->GetVCount()));
    const float* d = top->GetDisplacementDirections().GetElement(top->GetVCount() - 1);
    EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0f, 1e-4f);

    for (int i = 0; i < 2; ++i) {
        KVX_SubDMesh* lower = mesh.GetSubDLevel(i);
        EXPECT_TRUE(lower->SharesTopLevelArrays()) << i;
        // The lower level keeps its own vertex count over the top's arrays.
        EXPECT_LT(lower->GetVCount(), top->GetVCount());
        EXPECT_EQ(lower->GetBasePositions().GetData(), top->GetBasePositions().GetData());
        EXPECT_EQ(lower->GetWorkingPositions().GetData(), top->GetWorkingPositions().GetData());
        EXPECT_EQ(lower->GetVertexNormals().GetData(), top->GetVertexNormals().GetData());
        EXPECT_EQ(lower->GetUndisplacedPositions().GetData(), top->GetUndisplacedPositions().GetData());
        EXPECT_EQ(lower->GetUndisplacedPositions().GetCount(), static_cast<size_t>(lower->GetVCount()));
        EXPECT_NE(lower->GetTextureCoordinates().GetData(), top->GetTextureCoordinates().GetData());
    }
    // A second build leaves the chain as it is.
    mesh.BuildSubDLevels(5);
    EXPECT_EQ(mesh.GetSubDLevelMesh(), top);
    // Deleting frees each array once (the sanitizers check); the mesh forgets the chain.
    mesh.DeleteSubDLevels();
    EXPECT_EQ(mesh.GetSubDLevel(0), nullptr);
    EXPECT_FALSE(mesh.SubDLevelsPresent);
    EXPECT_EQ(mesh.GetMaxSubDLevel(), 0);
}

TEST_F(MeshSubDLevels, TheChainStopsAtTheFirstLevelReachingThePolygonLimit)
{
    struct Case {
        bool Limited;
        int32_t Requested;
        int Limit;
        int ExpectedTop;
    };
    // 12 quads: levels hold 12, 48, 192, 768 faces. The limited builder has no maps to
    // go by here, so past level 1 (full for small meshes only) it refuses.
    const Case cases[] = {
        {false, 0, 1000000, 0},
        {false, 1000, 192, 2},  // level 2 reaches the limit and is the top
        {false, 1000, 193, 3},  // full subdivision may pass the limit at the top
        {false, 2, 1000000, 2},
        {true, 0, 1000000, 0},  // 12 polygons: no full split at level 1, no maps: stop
    };
    for (const Case& c : cases) {
        KVX_Mesh mesh;
        MakeBentGrid(mesh, 4, 3);
        mesh.SubdivisionEnabled = true;
        mesh.LimitedSubdivision = c.Limited;
        mesh.SubDPolygonLimit = c.Limit;
        mesh.BuildSubDLevels(c.Requested);
        EXPECT_EQ(mesh.GetMaxSubDLevel(), c.ExpectedTop) << c.Limit << " " << c.Requested;
        EXPECT_EQ(mesh.GetShownSubDLevel(), c.ExpectedTop);
        EXPECT_EQ(mesh.GetSubDLevel(c.ExpectedTop + 1), nullptr);
    }
}

TEST_F(MeshSubDLevels, AMeshOfFewerThanFourPolygonsIsSplitFullyAtLevelOneEvenWhenLimited)
{
    KVX_Mesh mesh;
    MakeQuadStrip(mesh, 2);
    BuildSubDChain(mesh, true, 0);
    // Level 1 full (8 faces); level 2 limited, refused without maps.
    EXPECT_EQ(mesh.GetMaxSubDLevel(), 1);
    ASSERT_NE(mesh.GetSubDLevel(1), nullptr);
    EXPECT_EQ(mesh.GetSubDLevel(1)->GetPCount(), 8);
}

TEST_F(MeshSubDLevels, NothingIsBuiltWithoutSubdivisionOrTextureVertices)
{
    KVX_Mesh off;
    MakeQuadStrip(off, 2);
    off.BuildSubDLevels(2);
    EXPECT_EQ(off.GetSubDLevel(0), nullptr);
    EXPECT_TRUE(LevelWarnings.empty());

    KVX_Mesh bare;
    MakeQuadStrip(bare, 2, false);
    bare.SubdivisionEnabled = true;
    bare.BuildSubDLevels(2);
    bare.BuildSubDLevels(2);
    EXPECT_EQ(bare.GetSubDLevel(0), nullptr);
    EXPECT_EQ(LevelWarnings, (std::vector<std::string>(2, "UV mapping is necessary for this feature to function.")));
}

TEST_F(MeshSubDLevels, DroppingDeletesTheLevelsAndAsksForAReinitialisation)
{
    KVX_Object object;
    object.SetName("Figure");
    KVX_Mesh mesh(&object);
    MakeQuadStrip(mesh, 2);
    BuildSubDChain(mesh, false, 1);
    ASSERT_NE(mesh.GetSubDLevel(1), nullptr);
    mesh.DropSubDLevels();
    EXPECT_EQ(mesh.GetSubDLevel(0), nullptr);
    EXPECT_FALSE(mesh.SubDLevelsValid);
    EXPECT_FALSE(mesh.SubDLevelsPresent);
    ASSERT_EQ(LevelStatus.size(), 1u);
    EXPECT_EQ(LevelStatus[0],
              "Please re-initialize the object 'Figure' for the Quick Renderer in the Objects section of the Manager");
    // Without levels only the flag changes.
    mesh.SubDLevelsValid = true;
    mesh.DropSubDLevels();
    EXPECT_FALSE(mesh.SubDLevelsValid);
    EXPECT_EQ(LevelStatus.size(), 1u);
}

// ==== texture vertices ====

TEST_F(MeshSubDLevels, FreeTextureVerticesNumberCornersInOrderAndDuplicateSharedOnes)
{
    KVX_Mesh mesh;
    MakeQuadStrip(mesh, 2); // 6 texture vertices, 1 and 4 shared at the common edge
    const auto before = CornerCoordinates(mesh);
    mesh.MakeTextureVerticesFree();
    ASSERT_EQ(mesh.GetTVCount(), 8);
    int32_t j = 0;
    for (int32_t p = 0; p < 2; ++p)
        for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(mesh.GetPolygon(p).Corners[c].TVertex, j++);
    EXPECT_EQ(CornerCoordinates(mesh), before);
}

TEST_F(MeshSubDLevels, AnOutOfRangeTextureVertexStopsFreeingAndChangesNothing)
{
    KVX_Mesh mesh;
    MakeQuadStrip(mesh, 2);
    mesh.GetPolygon(1).Corners[2].TVertex = 6;
    try {
        mesh.MakeTextureVerticesFree();
        FAIL() << "no error";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("ivt is out of range in MakeTextureVerticesFree() (6 of 6)"),
                  std::string::npos)
            << error.what();
    }
    EXPECT_EQ(mesh.GetTVCount(), 6);
    EXPECT_EQ(mesh.GetPolygon(0).Corners[1].TVertex, 1);
}

TEST_F(MeshSubDLevels, RenumberingKeepsEveryCornersCoordinatesOnRandomMeshes)
{
    std::mt19937 random(24);
    for (int round = 0; round < 40; ++round) {
        const int32_t t = 1 + int32_t(random() % 30);
        const int32_t polygons = 1 + int32_t(random() % 12);
        KVX_Mesh mesh;
        ASSERT_TRUE(mesh.Create(8, t, 8, polygons));
        std::vector<float> uvs(size_t(t) * 2);
        for (float& x : uvs) x = float(random() % 1000) / 1000.0f;
        ASSERT_TRUE(mesh.SetTextureVertices(uvs.data(), t));
        for (int32_t p = 0; p < polygons; ++p) {
            const int32_t corners = 3 + int32_t(random() % 4);
            ASSERT_TRUE(mesh.GetPolygon(p).SetCornerCount(corners));
            for (int32_t c = 0; c < corners; ++c) {
                // Some corners without a texture vertex; many texture vertices unused.
                const int32_t tv = random() % 7 == 0 ? -1 : int32_t(random() % uint32_t(t));
                mesh.GetPolygon(p).Corners[c] = {int32_t(random() % 8), tv};
            }
        }
        const auto before = CornerCoordinates(mesh);
        int32_t used = 0;
        {
            std::vector<bool> seen(size_t(t), false);
            for (int32_t p = 0; p < polygons; ++p)
                for (int32_t c = 0; c < mesh.GetPolygon(p).CornerCount; ++c) {
                    const int32_t tv = mesh.GetPolygon(p).Corners[c].TVertex;
                    if (tv >= 0 && !seen[size_t(tv)]) {
                        seen[size_t(tv)] = true;
                        ++used;
                    }
                }
        }
        mesh.CompactTextureVertices();
        ASSERT_EQ(mesh.GetTVCount(), used) << round;
        ASSERT_EQ(CornerCoordinates(mesh), before) << round;
        // Freed, a corner without a texture vertex gets its own at (0, 0).
        auto freed = before;
        for (auto& uv : freed)
            if (uv.first == -7.0f) uv = {0.0f, 0.0f};
        mesh.MakeTextureVerticesFree();
        ASSERT_EQ(CornerCoordinates(mesh), freed) << round;
        mesh.CompactTextureVertices(); // every one used now: nothing dropped
        ASSERT_EQ(CornerCoordinates(mesh), freed) << round;
    }
}
