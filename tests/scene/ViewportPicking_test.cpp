// Picking the polygon under a point of a viewport, the octree walk with the mesh's node
// test, and the octree vertex query.
//
// Map of this file:
//   the pick against a plain reference
//   back faces, ties, the edge margin
//   the walk with the mesh's node test
//   octree vertex query
#include "bench/scene/PlainPick.h"
#include "bench/scene/QuadGridMesh.h"
#include "tests/scene/PickScene.h"
#include "tests/scene/SubDTestMeshes.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMSystem.h"
#include "mesh/MeshFlags.h"
#include "mesh/TWEMOctreeNode.h"
#include "mesh/WEMPolyMesh2.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_OctreeVertexQuery.h"
#include "scene/KVX_SubDMesh.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace viewport_picking_test {

using Node = TWEMOctreeNode<int>;

// A real camera: rotation about an axis, looking at lookAt, fitted to the box.
void AimCamera(KVX_Viewport& v, const float* axis, float degrees, const float* lookAt, float zoom, float boxHalf)
{
    v.SetViewportRect(0, 0, 640, 480);
    float a[3] = {axis[0], axis[1], axis[2]};
    float q[4];
    QuaternionFromAxisAngle(q, a, degrees);
    TWEMMatrix4 r;
    r.FromQuaternion(q);
    v.ForceViewMatrix(r.m);
    v.ForceLookAt(lookAt);
    v.ForceZoom(zoom);
    const float boxMin[3] = {-boxHalf, -boxHalf, -boxHalf}, boxMax[3] = {boxHalf, boxHalf, boxHalf};
    v.SetupProjection(boxMin, boxMax);
}

std::vector<std::string> PickTraces;

int PickTimingTraces()
{
    return static_cast<int>(std::count_if(PickTraces.begin(), PickTraces.end(), [](const std::string& text) {
        return text.rfind("Time to find closest polygon is ", 0) == 0;
    }));
}

class ViewportPickingTest : public ::testing::Test {
protected:
    ViewportPickingTest()
    {
        PickTraces.clear();
        WEMSystem().SetToolTextCallback([](const char* text) { PickTraces.push_back(text); });
    }
    ~ViewportPickingTest() override { WEMSystem().SetToolTextCallback(nullptr); }

    struct Pick {
        bool Found = false;
        KVX_MeshRoot* Mesh = nullptr;
        int32_t Polygon = -2;
        float Hit[3] = {-9.0f, -9.0f, -9.0f};
    };
    Pick PickAt(float x, float y, unsigned char pickOnBase = 1, unsigned char reportBase = 0)
    {
        Pick pick;
        pick.Found = Viewports.FindClosestPolygon(View, pick.Mesh, pick.Polygon, x, y, pickOnBase, reportBase, pick.Hit);
        return pick;
    }

    TestEngine Engine;
    KVX_ViewportManager& Viewports = *Engine.Managers->ViewportManager;
    KVX_ObjectManager& Objects = *Engine.Managers->ObjectManager;
    KVX_Viewport* View = Viewports.GetViewport(0);
};

// ==== the pick against a plain reference ====

TEST_F(ViewportPickingTest, PicksWhatEveryTriangleTestedInTreeOrderPicks)
{
    // Two interlocking tori and a sheet: front and back faces, overlaps between objects.
    const float centreA[3] = {-0.3f, 0.0f, 0.0f}, centreB[3] = {0.4f, 0.1f, 0.2f};
    FillTorusMesh(Objects.NewObject()->CreateMesh(), 40, 16, 0.6f, 0.2f, centreA);
    FillTorusMesh(Objects.NewObject()->CreateMesh(), 32, 12, 0.5f, 0.25f, centreB);
    AddMeshCopy(Objects, *MakeQuadGridMesh(20));
    std::deque<KVX_Object*> objects;
    Objects.GetObjects(objects, 0);
    std::vector<KVX_Mesh*> meshes;
    for (KVX_Object* object : objects) {
        FinishPickMesh(*object->Mesh);
        meshes.push_back(object->Mesh.get());
    }

    const struct {
        float Axis[3];
        float Degrees;
    } views[] = {{{1, 0, 0}, 0.0f}, {{1, 0.3f, 0}, 50.0f}, {{0.2f, 1, 0.5f}, 130.0f}, {{0, 1, 0}, 180.0f}};
    uint32_t state = 7u;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24) * 2.0f - 1.0f;
    };
    int hits = 0;
    for (const auto& view : views) {
        const float lookAt[3] = {0.1f, 0.05f, 0.1f};
        AimCamera(*View, view.Axis, view.Degrees, lookAt, 1.6f, 1.5f);
        std::vector<std::pair<float, float>> points;
        for (int i = 0; i < 200; ++i) points.emplace_back(next() * 0.95f, next() * 0.95f * View->Aspect);
        // Projected corners: many triangles meet there, so ties decide.
        const KVX_Mesh& torus = *objects[0]->Mesh;
        for (int32_t v = 0; v < torus.GetVCount(); v += 7) {
            const float* s = torus.GetWorkingPositions().GetData() + 3 * size_t(v);
            const float* m = View->ModelViewProjection.m;
            points.emplace_back(s[0] * m[0] + s[1] * m[4] + s[2] * m[8] + m[12], s[0] * m[1] + s[1] * m[5] + s[2] * m[9] + m[13]);
        }
        for (const auto& [x, y] : points) {
            SCOPED_TRACE(testing::Message() << "view " << view.Degrees << " at " << x << ", " << y);
            const PlainPickResult expected = PlainPick(meshes, View->ModelViewProjection.m, View->Aspect, x, y);
            const Pick got = PickAt(x, y);
            ASSERT_EQ(got.Found, expected.Found);
            if (!expected.Found) {
                EXPECT_EQ(got.Mesh, nullptr);
                EXPECT_EQ(got.Polygon, -1);
                continue;
            }
            ++hits;
            EXPECT_EQ(got.Mesh, expected.Mesh);
            EXPECT_EQ(got.Polygon, expected.Polygon);
            for (int a = 0; a < 3; ++a) EXPECT_EQ(got.Hit[a], expected.Hit[a]);
        }
    }
    EXPECT_GT(hits, 300);
}

// ==== back faces, ties, the edge margin ====

TEST_F(ViewportPickingTest, BackFacesNeverHitSoTheFrontOfAClosedMeshIsPicked)
{
    SetTopView(*View);
    const float centre[3] = {0.0f, 0.0f, 0.0f};
    KVX_Mesh& torus = Objects.NewObject()->CreateMesh();
    FillTorusMesh(torus, 48, 24, 0.6f, 0.25f, centre);
    FinishPickMesh(torus);
    // Over the ring the top surface (z = 0.25, depth -0.25) is in front.
    const Pick top = PickAt(0.6f, 0.0f);
    ASSERT_TRUE(top.Found);
    EXPECT_NEAR(top.Hit[2], -0.25f, 0.01f);
    EXPECT_GT(torus.GetPolygonNormals().GetData()[3 * size_t(top.Polygon) + 2], 0.9f);

    // A lone quad seen from behind is never hit, however near it is.
    Objects.DeleteAllObjects();
    AddSquare(Objects, -0.5f, -0.5f, 1.0f, 0.5f, true);
    const Pick behind = PickAt(0.0f, 0.0f);
    EXPECT_FALSE(behind.Found);
    EXPECT_EQ(behind.Mesh, nullptr);
    EXPECT_EQ(behind.Polygon, -1);
}

TEST_F(ViewportPickingTest, EqualDepthsGoToTheFirstInTreeOrder)
{
    SetTopView(*View);
    // Two objects with coplanar squares at one height: the first object wins.
    KVX_Mesh& first = AddSquare(Objects, -0.5f, -0.5f, 1.0f, 0.0f);
    AddSquare(Objects, -0.5f, -0.5f, 1.0f, 0.0f);
    EXPECT_EQ(PickAt(0.1f, 0.2f).Mesh, &first);
    // A strictly nearer polygon of a later object still wins.
    KVX_Mesh& higher = AddSquare(Objects, -0.5f, -0.5f, 1.0f, 0.001f);
    EXPECT_EQ(PickAt(0.1f, 0.2f).Mesh, &higher);

    // A point on an edge that two polygons share hits both: the one first in the octree's
    // order keeps it.
    Objects.DeleteAllObjects();
    KVX_Mesh& pair = AddPolygonObject(Objects, {0, 0, 0, 0.5f, 0, 0, 1, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0, 1, 0.5f, 0},
                                      {{0, 1, 4, 3}, {1, 2, 5, 4}});
    const int32_t firstInTree = pair.GetVisiblePolygons()[0];
    const Pick onEdge = PickAt(0.5f, 0.25f);
    ASSERT_TRUE(onEdge.Found);
    EXPECT_EQ(onEdge.Polygon, firstInTree);
}

TEST_F(ViewportPickingTest, PointsWithinOnePercentOfAnEdgeHitWithClampedWeights)
{
    SetTopView(*View);
    // A triangle whose slanted edge runs from (1, 0) to (0, 1).
    KVX_Mesh& triangle = AddPolygonObject(Objects, {0, 0, 0.3f, 1, 0, 0.1f, 0, 1, 0.5f}, {{0, 1, 2}});
    const struct {
        float Outside; // weight of the corner at the origin
        bool Hits;
    } cases[] = {{0.0f, true}, {-0.005f, true}, {-0.0095f, true}, {-0.02f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Outside);
        // l0 = 1 - x - y: x = y = (1 - l0) / 2 lies past the slanted edge when l0 < 0.
        const float x = (1.0f - c.Outside) * 0.5f;
        const Pick pick = PickAt(x, x);
        ASSERT_EQ(pick.Found, c.Hits);
        if (!c.Hits) continue;
        EXPECT_EQ(pick.Mesh, &triangle);
        EXPECT_EQ(pick.Polygon, 0);
        // Corner 0's weight is clamped to 0: the hit lies on the edge, between the heights
        // of its two ends.
        EXPECT_NEAR(pick.Hit[0] + pick.Hit[1], 1.0f, 1e-5f);
        EXPECT_NEAR(pick.Hit[2], -(0.1f * pick.Hit[0] + 0.5f * pick.Hit[1]), 1e-5f);
    }
}

TEST_F(ViewportPickingTest, ReportsTheBaseMeshAndAlwaysSendsTheTimingTrace)
{
    SetTopView(*View);
    // An empty scene misses, with the trace all the same.
    const Pick none = PickAt(0.0f, 0.0f);
    EXPECT_FALSE(none.Found);
    EXPECT_EQ(none.Mesh, nullptr);
    EXPECT_EQ(none.Polygon, -1);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(none.Hit[a], -9.0f) << "a miss leaves the hit alone";
    ASSERT_EQ(PickTimingTraces(), 1);

    KVX_Mesh& square = AddSquare(Objects, -0.5f, -0.5f, 1.0f, 0.0f);
    const Pick shown = PickAt(0.0f, 0.0f, 0, 1);
    ASSERT_TRUE(shown.Found);
    EXPECT_EQ(shown.Mesh, &square);
    EXPECT_EQ(shown.Polygon, 0);
    KVX_MeshRoot* mesh = nullptr;
    int32_t polygon = -1;
    EXPECT_TRUE(Viewports.FindClosestPolygon(View, mesh, polygon, 0.0f, 0.0f, 1, 0, nullptr)) << "no hit point asked";
    EXPECT_EQ(PickTimingTraces(), 3);
}

TEST_F(ViewportPickingTest, TheShownSubdivisionLevelIsPickedAndReportedAsItsBasePolygon)
{
    SetTopView(*View);
    KVX_Mesh& mesh = Objects.NewObject()->CreateMesh();
    MakeQuadStrip(mesh, 2); // quads over [0, 1] and [1, 2] by [0, 1]
    BuildSubDChain(mesh, false, 1);
    KVX_SubDMesh* level = mesh.GetSubDLevelMesh();
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->GetPCount(), 8);

    struct Case {
        unsigned char PickOnBase, ReportBase;
        bool OnLevel;
    };
    const Case cases[] = {{0, 1, false}, {0, 0, true}, {1, 0, false}};
    for (const Case& c : cases) {
        // The upper right quarter of the second quad.
        const Pick pick = PickAt(1.75f, 0.75f, c.PickOnBase, c.ReportBase);
        ASSERT_TRUE(pick.Found) << int(c.PickOnBase) << int(c.ReportBase);
        if (c.OnLevel) {
            EXPECT_EQ(pick.Mesh, level);
            ASSERT_GE(pick.Polygon, 0);
            EXPECT_EQ(level->GetSourcePolygon(pick.Polygon), 1);
            // The level's own face: every corner within that quarter.
            for (int32_t k = 0; k < level->GetPolygonCornerCount(pick.Polygon); ++k) {
                const float* at = level->GetWorkingPositions().GetElement(level->GetPolygonVertex(pick.Polygon, k));
                EXPECT_GE(at[0], 1.5f - 1e-5f);
                EXPECT_GE(at[1], 0.5f - 1e-5f);
            }
        } else {
            EXPECT_EQ(pick.Mesh, &mesh) << int(c.PickOnBase) << int(c.ReportBase);
            EXPECT_EQ(pick.Polygon, 1) << int(c.PickOnBase) << int(c.ReportBase);
        }
    }
}

// ==== the walk with the mesh's node test ====

TEST_F(ViewportPickingTest, CollectOctreeNodesKeepsTheLeavesTheNodeTestPasses)
{
    SetTopView(*View);
    KVX_Mesh& mesh = AddMeshCopy(Objects, *MakeQuadGridMesh(32));
    FinishPickMesh(mesh);

    std::vector<Node*> all;
    mesh.GetLeafNodes(all);
    std::vector<Node*> filled;
    for (Node* leaf : all)
        if (leaf->GetPolygonRangeCount() > 0 || leaf->GetVertexRangeCount() > 0) filled.push_back(leaf);

    std::vector<Node*> nodes = {nullptr};
    KVX_ViewportManager::CollectOctreeNodes(nodes, &mesh, View, mesh.GetOctree(), true, false, false);
    EXPECT_EQ(nodes, filled) << "the whole grid is in view: every filled leaf, in leaf order";

    // The left quarter of the sheet: only leaves that reach it, and every one that does.
    const float rmin[3] = {-1.0f, -1.0f, -1.0f}, rmax[3] = {0.2f, 1.0f, 1.0f};
    KVX_ViewportManager::CollectOctreeNodes(nodes, &mesh, View, mesh.GetOctree(), false, false, true, rmin, rmax);
    ASSERT_FALSE(nodes.empty());
    EXPECT_LT(nodes.size(), filled.size());
    for (Node* leaf : filled) {
        const bool reaches = leaf->TightMin[0] <= 0.2f + 0.01f;
        EXPECT_EQ(std::count(nodes.begin(), nodes.end(), leaf), reaches ? 1 : 0);
    }

    KVX_ViewportManager::CollectOctreeNodes(nodes, nullptr, View, mesh.GetOctree(), true, false, false);
    EXPECT_TRUE(nodes.empty());
}

// ==== octree vertex query ====

class OctreeVertexQueryTest : public ViewportPickingTest {
protected:
    OctreeVertexQueryTest()
    {
        SetTopView(*View);
        Sheet = &AddMeshCopy(Objects, *MakeQuadGridMesh(40));
        FinishPickMesh(*Sheet);
    }

    std::vector<int32_t> Visit(KVX_OctreeVertexQuery& query)
    {
        std::vector<int32_t> out;
        int32_t v = -1;
        for (bool more = query.First(v); more; more = query.Next(v)) out.push_back(v);
        return out;
    }
    std::vector<int32_t> VisitRegion(int32_t mode, int32_t threshold, float x0, float x1)
    {
        KVX_OctreeVertexQuery query;
        query.Setup(Sheet, View);
        query.Mode = mode;
        query.Threshold = threshold;
        const float rmin[3] = {x0, -1.0f, -1.0f}, rmax[3] = {x1, 1.0f, 1.0f};
        query.AddRegion(rmin, rmax, true);
        return Visit(query);
    }

    KVX_Mesh* Sheet = nullptr;
};

TEST_F(OctreeVertexQueryTest, TheWholeViewVisitsEveryVertexOnceInLeafOrder)
{
    const std::vector<int32_t> visited = VisitRegion(1, 0, -1.0f, 1.0f);
    const int32_t* list = Sheet->GetVisibleVertices();
    EXPECT_EQ(visited, std::vector<int32_t>(list, list + Sheet->GetVisibleVertexCount()));
    EXPECT_EQ(std::set<int32_t>(visited.begin(), visited.end()).size(), size_t(Sheet->GetVCount()));
    // A threshold above every count takes the root as it is: the same vertices.
    EXPECT_EQ(VisitRegion(1, 1 << 30, -1.0f, 1.0f), visited);
    // Mode 0 and 2 take the same leaves on a sheet where every leaf has both.
    EXPECT_EQ(VisitRegion(0, 0, -1.0f, 1.0f), visited);
    EXPECT_EQ(VisitRegion(2, 0, -1.0f, 1.0f), visited);
}

TEST_F(OctreeVertexQueryTest, ARegionSkipsNodesBesideItAndKeepsEveryVertexUnderIt)
{
    // The sheet spans x 0..1; the region its left fifth.
    const std::vector<int32_t> visited = VisitRegion(1, 0, -1.0f, 0.2f);
    const std::set<int32_t> seen(visited.begin(), visited.end());
    EXPECT_EQ(seen.size(), visited.size()) << "no vertex twice";
    const float* w = Sheet->GetWorkingPositions().GetData();
    int32_t under = 0;
    for (int32_t v = 0; v < Sheet->GetVCount(); ++v) {
        if (w[3 * size_t(v)] > 0.2f) continue;
        ++under;
        EXPECT_EQ(seen.count(v), 1u) << "vertex " << v << " lies under the region";
    }
    EXPECT_GT(under, 0);
    EXPECT_LT(visited.size(), size_t(Sheet->GetVCount()) * 2 / 3) << "the right of the sheet is skipped";

    // Off the sheet: nothing, in every mode.
    for (int32_t mode : {0, 1, 2}) EXPECT_TRUE(VisitRegion(mode, 0, -1.0f, -0.5f).empty()) << "mode " << mode;
}

TEST_F(OctreeVertexQueryTest, OtherModesCollectNothingAndASecondFirstVisitsAgain)
{
    for (int32_t threshold : {0, 5, 1 << 30}) EXPECT_TRUE(VisitRegion(3, threshold, -1.0f, 1.0f).empty()) << threshold;

    KVX_OctreeVertexQuery query;
    query.Setup(Sheet, nullptr); // identity matrix: the sheet's own coordinates
    query.Mode = 1;
    const float rmin[3] = {-1.0f, -1.0f, -1.0f}, rmax[3] = {1.0f, 1.0f, 1.0f};
    query.AddRegion(rmin, rmax, true);
    const std::vector<int32_t> once = Visit(query);
    ASSERT_EQ(once.size(), size_t(Sheet->GetVCount()));
    std::vector<int32_t> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(Visit(query), twice);

    // Setup starts over; a mesh without an octree gets one.
    Sheet->DeleteOctree();
    query.Setup(Sheet, nullptr);
    query.Mode = 1;
    query.AddRegion(rmin, rmax, false);
    EXPECT_EQ(Visit(query).size(), size_t(Sheet->GetVCount()));
    EXPECT_TRUE(Sheet->HasOctree());

    KVX_OctreeVertexQuery empty;
    int32_t v = 7;
    EXPECT_FALSE(empty.First(v));
    EXPECT_FALSE(empty.Next(v));
}

} // namespace viewport_picking_test
