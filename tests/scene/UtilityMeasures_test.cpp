// The utility manager's measures for tools: the corner or edge under the pointer, surface
// points, and the centre, normal and box of the selection, also read through mirror pairs.
//
// Map of this file:
//   closest corner or edge
//   surface point
//   selection centre and normal
//   selection box
#include "bench/scene/SymmetricMeshes.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "mesh/MeshFlags.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/scene/PickScene.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace utility_measures_test {

class UtilityMeasuresTest : public ::testing::Test {
protected:
    ~UtilityMeasuresTest() override { Engine.Managers->ToolManager->CurrentTool = nullptr; }

    // Weights of the live selection, then the lists the object filter reads.
    static void Select(KVX_Mesh& mesh, const std::vector<float>& weights)
    {
        for (size_t v = 0; v < weights.size(); ++v) mesh.SetVertexSelection(static_cast<int32_t>(v), weights[v]);
        mesh.SelectionChanged();
    }
    // A symmetric tool is current and symmetry is on.
    void UseSymmetry()
    {
        SymmetryTool.BehaviourFlags |= KVX_Tool::SymmetryAware;
        Engine.Managers->ToolManager->CurrentTool = &SymmetryTool;
        Engine.Managers->SymmetryManager->UseSymmetry = true;
    }
    // The symmetric sheet over [-1, 1]^2 with every vertex of x < 0 selected.
    KVX_Mesh& LeftSelectedSheet()
    {
        KVX_Mesh& mesh = AddMeshCopy(Objects, *MakeSymmetricGrid(8));
        FinishPickMesh(mesh);
        std::vector<float> weights(size_t(mesh.GetVCount()));
        for (int32_t v = 0; v < mesh.GetVCount(); ++v) weights[size_t(v)] = Position(mesh, v)[0] < 0.0f ? 1.0f : 0.0f;
        Select(mesh, weights);
        return mesh;
    }
    static const float* Position(KVX_Mesh& mesh, int32_t v) { return mesh.GetWorkingPositions().GetData() + 3 * size_t(v); }
    // Mean working position of the vertices on one side of x = 0.
    static void SideMean(KVX_Mesh& mesh, bool right, float* out)
    {
        double sum[3] = {};
        int count = 0;
        for (int32_t v = 0; v < mesh.GetVCount(); ++v) {
            const float* p = Position(mesh, v);
            if (right ? !(p[0] > 0.0f) : !(p[0] < 0.0f)) continue;
            for (int a = 0; a < 3; ++a) sum[a] += p[a];
            ++count;
        }
        for (int a = 0; a < 3; ++a) out[a] = float(sum[a] / count);
    }

    TestEngine Engine;
    KVX_UtilityManager& Utility = *Engine.Managers->UtilityManager;
    KVX_ObjectManager& Objects = *Engine.Managers->ObjectManager;
    KVX_Viewport& View = *Engine.Managers->ViewportManager->GetViewport(0);
    KVX_Tool SymmetryTool;
};

// ==== closest corner or edge ====

TEST_F(UtilityMeasuresTest, ClosestElementIsACornerNearEnoughElseTheNearestEdge)
{
    const struct {
        const char* Name;
        float Side;          // the square [0, side]^2 at height 0.5
        int32_t Width;       // pixels across the viewport: two of them are 4 / width
        float X, Y;
        bool Prefer, Force;
        int32_t First, Second;
    } cases[] = {
        {"on a corner that two edges pass through", 1.0f, 800, 1.0f, 0.0f, false, false, 1, -1},
        {"on a corner, edge forced: the first edge through it", 1.0f, 800, 1.0f, 0.0f, false, true, 0, 1},
        {"within a quarter edge of a corner", 1.0f, 800, 0.2f, 0.01f, false, false, 0, -1},
        {"mid-edge", 1.0f, 800, 0.5f, 0.02f, false, false, 0, 1},
        {"mid-edge, corner preferred: the first of equals", 1.0f, 800, 0.5f, 0.02f, true, false, 0, -1},
        {"mid-edge near the top", 1.0f, 800, 0.45f, 0.97f, false, false, 2, 3},
        {"tiny square, within two pixels of a corner", 0.004f, 800, 0.001f, -0.003f, false, false, 0, -1},
        {"tiny square, a wider view: the edge", 0.004f, 4000, 0.001f, -0.003f, false, false, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Objects.DeleteAllObjects();
        KVX_Mesh& mesh = AddSquare(Objects, 0.0f, 0.0f, c.Side, 0.5f);
        SetTopView(View, c.Width, c.Width);
        int32_t first = -7, second = -7;
        float point[3] = {9, 9, 9}, secondPoint[3] = {9, 9, 9};
        Utility.FindClosestPolygonElement(&mesh, &View, 0, c.X, c.Y, first, second, point, secondPoint, c.Prefer, c.Force);
        EXPECT_EQ(first, c.First);
        EXPECT_EQ(second, c.Second);
        const float* p = Position(mesh, first);
        if (c.Second < 0) {
            // The corner's projection with its depth; the second point is left alone.
            EXPECT_EQ(point[0], p[0]);
            EXPECT_EQ(point[1], p[1]);
            EXPECT_EQ(point[2], -0.5f);
            EXPECT_EQ(secondPoint[0], 9.0f);
        } else {
            const float* q = Position(mesh, second);
            EXPECT_EQ(point[0], p[0]);
            EXPECT_EQ(point[1], p[1]);
            EXPECT_EQ(point[2], 0.0f);
            EXPECT_EQ(secondPoint[0], q[0]);
            EXPECT_EQ(secondPoint[1], q[1]);
            EXPECT_EQ(secondPoint[2], 0.0f);
        }
    }
}

TEST_F(UtilityMeasuresTest, HiddenAndLockedCornersAreNeverAnswered)
{
    SetTopView(View);
    KVX_Mesh& mesh = AddSquare(Objects, 0.0f, 0.0f, 1.0f, 0.0f);
    TWEMVertexRecord* records = mesh.GetVertexRecords();
    int32_t first = -7, second = -7;
    float point[3] = {9, 9, 9}, secondPoint[3] = {9, 9, 9};

    // Corner 0 hidden: the pointer on it gets corner 1 or 3 (1 first), and edges avoid it.
    records[0].Flags |= VertexHidden;
    Utility.FindClosestPolygonElement(&mesh, &View, 0, 0.0f, 0.0f, first, second, point, secondPoint, true, false);
    EXPECT_EQ(first, 1);
    Utility.FindClosestPolygonElement(&mesh, &View, 0, 0.0f, 0.0f, first, second, point, secondPoint, false, true);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);

    // Every corner hidden or locked: nothing, the points untouched.
    records[1].Flags |= VertexLocked;
    records[2].Flags |= VertexHidden;
    records[3].Flags |= VertexLocked;
    point[0] = secondPoint[0] = 9.0f;
    for (bool force : {false, true}) {
        Utility.FindClosestPolygonElement(&mesh, &View, 0, 0.5f, 0.5f, first, second, point, secondPoint, false, force);
        EXPECT_EQ(first, -1);
        EXPECT_EQ(second, -1);
        EXPECT_EQ(point[0], 9.0f);
        EXPECT_EQ(secondPoint[0], 9.0f);
    }
    // A polygon the mesh does not have.
    Utility.FindClosestPolygonElement(&mesh, &View, 5, 0.5f, 0.5f, first, second, point, secondPoint, true, false);
    EXPECT_EQ(first, -1);
}

// ==== surface point ====

TEST_F(UtilityMeasuresTest, PickSurfacePointGivesTheScenePointOrSnapsToAVisibleCorner)
{
    SetTopView(View);
    KVX_Mesh& mesh = AddSquare(Objects, -0.5f, -0.5f, 1.0f, 0.25f);
    float point[3];
    ASSERT_TRUE(Utility.PickSurfacePoint(point, &View, 0.1f, 0.2f, false));
    EXPECT_NEAR(point[0], 0.1f, 1e-6f);
    EXPECT_NEAR(point[1], 0.2f, 1e-6f);
    EXPECT_NEAR(point[2], 0.25f, 1e-6f);

    ASSERT_TRUE(Utility.PickSurfacePoint(point, &View, 0.3f, 0.4f, true));
    const float* corner = Position(mesh, 2);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(point[a], corner[a]);
    // The nearest corner hidden: the next nearest.
    mesh.GetVertexRecords()[2].Flags |= VertexHidden;
    ASSERT_TRUE(Utility.PickSurfacePoint(point, &View, 0.3f, 0.4f, true));
    corner = Position(mesh, 3);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(point[a], corner[a]);
    // No corner to snap to, or nothing under the pointer.
    for (int32_t v : {0, 1, 3}) mesh.GetVertexRecords()[v].Flags |= VertexHidden;
    EXPECT_FALSE(Utility.PickSurfacePoint(point, &View, 0.3f, 0.4f, true));
    EXPECT_FALSE(Utility.PickSurfacePoint(point, &View, 0.8f, 0.8f, false));
}

// ==== selection centre and normal ====

TEST_F(UtilityMeasuresTest, CentreAndNormalAreWeightedOverUnlockedObjectsVisibleVertices)
{
    float normal[3] = {5, 5, 5}, centre[3] = {5, 5, 5};
    EXPECT_FALSE(Utility.GetSelectionCenterAndNormal(normal, centre, false));
    EXPECT_EQ(normal[2], 1.0f);
    EXPECT_EQ(normal[0], 0.0f);
    EXPECT_EQ(centre[0], 0.0f);
    EXPECT_EQ(centre[2], 0.0f);

    // A floor quad (normal +z) and a wall quad (normal +x).
    KVX_Mesh& floor = AddSquare(Objects, 0.0f, 0.0f, 1.0f, 0.0f);
    KVX_Mesh& wall = AddPolygonObject(Objects, {2, 0, 0, 2, 1, 0, 2, 1, 1, 2, 0, 1}, {{0, 1, 2, 3}});
    KVX_Mesh& locked = AddSquare(Objects, 5.0f, 5.0f, 1.0f, 3.0f);
    locked.GetObject()->SetBoolProperty("COMPLETELY_LOCKED", true);
    Select(floor, {1.0f, 1.0f, 0.0f, 0.0f});
    Select(wall, {0.0f, 0.0f, 0.5f, 0.0f});
    Select(locked, {1.0f, 1.0f, 1.0f, 1.0f});
    ASSERT_GT(wall.GetVertexNormals().GetData()[3 * 2], 0.9f) << "the wall faces +x";

    ASSERT_TRUE(Utility.GetSelectionCenterAndNormal(normal, centre, false));
    // (1 (0,0,0) + 1 (1,0,0) + 0.5 (2,1,1)) / 2.5; normals 2 (0,0,1) + 0.5 (1,0,0).
    EXPECT_NEAR(centre[0], 2.0f / 2.5f, 1e-6f);
    EXPECT_NEAR(centre[1], 0.5f / 2.5f, 1e-6f);
    EXPECT_NEAR(centre[2], 0.5f / 2.5f, 1e-6f);
    const float length = std::sqrt(4.0f + 0.25f);
    EXPECT_NEAR(normal[0], 0.5f / length, 1e-5f);
    EXPECT_NEAR(normal[1], 0.0f, 1e-5f);
    EXPECT_NEAR(normal[2], 2.0f / length, 1e-5f);

    // A hidden vertex weighs nothing.
    floor.GetVertexRecords()[1].Flags |= VertexHidden;
    ASSERT_TRUE(Utility.GetSelectionCenterAndNormal(normal, centre, false));
    EXPECT_NEAR(centre[0], 1.0f / 1.5f, 1e-6f);
}

TEST_F(UtilityMeasuresTest, ByPolygonsTheNormalComesFromThePolygonValues)
{
    Engine.App->SelectionMode = 1;
    // Two quads of one mesh: one flat, one tilted about x so that its normal leans to -y.
    KVX_Mesh& mesh = AddPolygonObject(Objects, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 2, 1, 0, 2, 1},
                                      {{0, 1, 2, 3}, {3, 2, 4, 5}});
    mesh.GetPolygon(0).Selection = 0.0f;
    mesh.GetPolygon(1).Selection = 1.0f;
    mesh.SelectionChanged();
    float normal[3], centre[3];
    ASSERT_TRUE(Utility.GetSelectionCenterAndNormal(normal, centre, false));
    const float* tilted = mesh.GetPolygonNormals().GetData() + 3;
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(normal[a], tilted[a], 1e-5f) << "polygon 0 has no value";

    // The centre comes from the vertex weights that follow the polygon values.
    double sum[3] = {}, total = 0.0;
    for (int32_t v = 0; v < mesh.GetVCount(); ++v) {
        const float w = mesh.GetVertexSelection(v);
        if (!(w > 1e-30f)) continue;
        for (int a = 0; a < 3; ++a) sum[a] += double(w) * Position(mesh, v)[a];
        total += w;
    }
    ASSERT_GT(total, 0.0);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(centre[a], sum[a] / total, 1e-5f);
}

TEST_F(UtilityMeasuresTest, MirroredWeightsMeasureTheOtherSide)
{
    KVX_Mesh& mesh = LeftSelectedSheet();
    float left[3], right[3];
    SideMean(mesh, false, left);
    SideMean(mesh, true, right);
    float normal[3], centre[3];

    // Symmetry requested but off: the selection as it is.
    ASSERT_TRUE(Utility.GetSelectionCenterAndNormal(normal, centre, true));
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(centre[a], left[a], 1e-5f);

    UseSymmetry();
    ASSERT_TRUE(Utility.GetSelectionCenterAndNormal(normal, centre, true));
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(centre[a], right[a], 1e-5f);
    ASSERT_TRUE(Utility.GetSelectionCenterAndNormal(normal, centre, false));
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(centre[a], left[a], 1e-5f) << "not asked to mirror";
    // Flipped sides: the pairs are the same, so is the answer.
    Engine.Managers->SymmetryManager->FlipSymmetry = true;
    ASSERT_TRUE(Utility.GetSelectionCenterAndNormal(normal, centre, true));
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(centre[a], right[a], 1e-5f);
}

TEST_F(UtilityMeasuresTest, MissingMirrorPartnersReadTheElementItself)
{
    KVX_Mesh& mesh = LeftSelectedSheet();
    float left[3];
    SideMean(mesh, false, left);
    UseSymmetry();
    float normal[3], centre[3];
    ASSERT_TRUE(Utility.GetSelectionCenterAndNormal(normal, centre, true)); // pairs computed
    ASSERT_NE(mesh.GetActiveVertexMirrorMap1(), nullptr);

    // Partners of -1 in both maps: every vertex reads its own weight.
    for (int32_t v = 0; v < mesh.GetVCount(); ++v) mesh.GetVertexMirrorMapA()[v] = mesh.GetVertexMirrorMapB()[v] = -1;
    ASSERT_TRUE(Utility.GetSelectionCenterAndNormal(normal, centre, true));
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(centre[a], left[a], 1e-5f);
    float min[3], max[3];
    ASSERT_TRUE(Utility.GetSelectionBounds(min, max, true, nullptr));
    EXPECT_LT(max[0], 0.0f);
}

// ==== selection box ====

TEST_F(UtilityMeasuresTest, BoundsTakeStronglySelectedVisibleVerticesThroughTheMatrix)
{
    float min[3], max[3];
    EXPECT_FALSE(Utility.GetSelectionBounds(min, max, false, nullptr));

    KVX_Mesh& mesh = AddPolygonObject(Objects, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 3, 3, 3, 4, 4, 4},
                                      {{0, 1, 2, 3}, {1, 4, 5, 2}});
    // 0.0499 is not above the limit, 0.05 is; vertex 5 is strong but hidden.
    Select(mesh, {0.0499f, 0.05f, 0.0f, 1.0f, 0.0f, 1.0f});
    mesh.GetVertexRecords()[5].Flags |= VertexHidden;
    ASSERT_TRUE(Utility.GetSelectionBounds(min, max, false, nullptr));
    EXPECT_EQ(min[0], 0.0f);
    EXPECT_EQ(max[0], 1.0f);
    EXPECT_EQ(min[1], 0.0f);
    EXPECT_EQ(max[1], 1.0f);
    EXPECT_EQ(max[2], 0.0f);

    TWEMMatrix4 move;
    move.SetIdentity();
    move.m[12] = 10.0f;
    move.m[0] = 2.0f;
    ASSERT_TRUE(Utility.GetSelectionBounds(min, max, false, &move));
    EXPECT_EQ(min[0], 10.0f);
    EXPECT_EQ(max[0], 12.0f);
    EXPECT_EQ(max[1], 1.0f);

    // Only vertex 0 at 0.0499: no point.
    Select(mesh, {0.0499f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_FALSE(Utility.GetSelectionBounds(min, max, false, nullptr));
}

TEST_F(UtilityMeasuresTest, MirroredBoundsCoverTheOtherSide)
{
    LeftSelectedSheet();
    UseSymmetry();
    float min[3], max[3];
    ASSERT_TRUE(Utility.GetSelectionBounds(min, max, true, nullptr));
    EXPECT_GT(min[0], 0.0f);
    EXPECT_EQ(max[0], 1.0f);
    ASSERT_TRUE(Utility.GetSelectionBounds(min, max, false, nullptr));
    EXPECT_EQ(min[0], -1.0f);
    EXPECT_LT(max[0], 0.0f);
}

} // namespace utility_measures_test
