// The polygon culler and the culling manager: occlusion and back faces per vertex, the
// screen grid, queries that fill in what a pass has not reached, stops on view changes,
// the methods and their commands, and passes racing the GUI thread.
//
// Map of this file:
//   occlusion
//   back faces
//   methods, waiting and stops
//   the culling manager
//   passes racing the GUI thread
#include "scene/KVX_PolygonCuller.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/LatencyTrace.h"
#include "foundation/TWEMMatrix4.h"
#include "foundation/TWEMThreadCruncher.h"
#include "foundation/VirtualMemory.h"
#include "host/KVX_WindowHost.h"
#include "mesh/WEMPolyMesh2.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_VertexWeightManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/OcclusionReference.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_Brush.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace culler_test {

using Polygon = std::vector<int32_t>;

TWEMMatrix4 Identity()
{
    TWEMMatrix4 m;
    m.SetIdentity();
    return m;
}

// Positions and polygons of a test mesh, built up shape by shape.
struct Shape {
    std::vector<float> Positions;
    std::vector<Polygon> Polygons;

    // A quad in the plane z, corners counter-clockwise in x and y (or clockwise when
    // reversed); returns its first vertex.
    int32_t Quad(float x0, float y0, float x1, float y1, float z, bool reversed = false)
    {
        const auto first = static_cast<int32_t>(Positions.size() / 3);
        const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        for (const auto& c : corners) Positions.insert(Positions.end(), {c[0], c[1], z});
        if (reversed)
            Polygons.push_back({first, first + 3, first + 2, first + 1});
        else
            Polygons.push_back({first, first + 1, first + 2, first + 3});
        return first;
    }
    int32_t Point(float x, float y, float z)
    {
        Positions.insert(Positions.end(), {x, y, z});
        return static_cast<int32_t>(Positions.size() / 3) - 1;
    }
};

// A grid of side x side quads over [-0.9, 0.9] in x and y at depth z.
Shape GridShape(int32_t side, float z)
{
    Shape s;
    const int32_t vs = side + 1;
    for (int32_t y = 0; y < vs; ++y)
        for (int32_t x = 0; x < vs; ++x) s.Point(-0.9f + 1.8f * float(x) / float(side), -0.9f + 1.8f * float(y) / float(side), z);
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            const int32_t v = y * vs + x;
            s.Polygons.push_back({v, v + 1, v + 1 + vs, v + vs});
        }
    return s;
}

class CullerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VirtualMemoryInit();
        SetView(Views.GetViewport(0), Identity(), -1.0f);
        // A tool that takes the user's method as it is: the picker, current at the start,
        // would turn Smart Culling into per vertex.
        Engine.Managers->ToolManager->CurrentTool = &Brush;
    }
    void TearDown() override
    {
        Engine.Managers->ToolManager->CurrentTool = nullptr;
        Culling.Invalidate();
        VirtualMemoryShutdown();
    }

    // The viewport sees x and y as they are, depth = z; polygons whose normal points to
    // -z face it.
    static void SetView(KVX_Viewport* viewport, const TWEMMatrix4& m, float eyeZ)
    {
        StoreViewMatrix(viewport->ModelViewProjection.m, m.m);
        viewport->EyeDirection[0] = 0.0f;
        viewport->EyeDirection[1] = 0.0f;
        viewport->EyeDirection[2] = eyeZ;
    }

    KVX_Mesh& AddMesh(const Shape& shape, bool doubleSided = true)
    {
        KVX_Object* object = Objects.NewObject();
        object->RenderDoubleSided = doubleSided ? 1 : 0;
        KVX_Mesh& mesh = object->CreateMesh();
        const auto v = static_cast<int32_t>(shape.Positions.size() / 3);
        const auto p = static_cast<int32_t>(shape.Polygons.size());
        EXPECT_TRUE(mesh.Create(v, 0, v, p));
        EXPECT_TRUE(mesh.SetBasePositions(shape.Positions.data(), v));
        for (int32_t i = 0; i < p; ++i) {
            const Polygon& corners = shape.Polygons[size_t(i)];
            EXPECT_TRUE(mesh.GetPolygon(i).SetCornerCount(int32_t(corners.size())));
            for (size_t c = 0; c < corners.size(); ++c) mesh.GetPolygon(i).Corners[c] = {corners[c], -1};
        }
        mesh.RebuildTopology();
        mesh.ResetWorkingVertices();
        mesh.RecomputeNormals(false);
        mesh.BuildOctree();
        return mesh;
    }

    // Runs a whole pass and answers the visibility array.
    std::vector<float> RunPass(KVX_Mesh& mesh, int32_t method)
    {
        Culler().StartPass(method);
        Culler().WaitForThread();
        const float* values = mesh.GetVertexVisibilityCache();
        return std::vector<float>(values, values + mesh.GetVCount());
    }

    KVX_PolygonCuller& Culler() { return *Culling.GetCuller(); }

    TestEngine Engine;
    KVX_Brush Brush;
    KVX_ViewportManager& Views = *Engine.Managers->ViewportManager;
    KVX_ObjectManager& Objects = *Engine.Managers->ObjectManager;
    KVX_CullingManager& Culling = *Engine.Managers->CullingManager;
};

// ==== occlusion ====

TEST_F(CullerTest, OcclusionHidesWhatLiesBehindAndAPolygonNeverHidesItsOwnCorners)
{
    Shape s;
    const int32_t front = s.Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.0f);
    const int32_t behind = s.Quad(-0.4f, -0.4f, 0.4f, 0.4f, 1.0f);
    const int32_t beside = s.Quad(0.6f, 0.6f, 0.9f, 0.9f, 1.0f);
    const int32_t lonely = s.Point(0.0f, 0.0f, 2.0f);
    KVX_Mesh& mesh = AddMesh(s);
    for (int32_t method : {3, 4}) {
        const std::vector<float> values = RunPass(mesh, method);
        for (int32_t c = 0; c < 4; ++c) {
            EXPECT_EQ(values[size_t(front + c)], 1.0f) << method << " front " << c;
            EXPECT_EQ(values[size_t(behind + c)], 0.0f) << method << " behind " << c;
            EXPECT_EQ(values[size_t(beside + c)], 1.0f) << method << " beside " << c;
        }
        // No polygon uses it, so no leaf lists it: the pass leaves it unknown.
        EXPECT_EQ(values[size_t(lonely)], -1.0f);
        EXPECT_TRUE(Culler().IsUpToDate());
    }
}

TEST_F(CullerTest, PointTestsCoverEdgesAndIgnoreThePlaneAndVanishingTriangles)
{
    Shape s;
    s.Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.0f);
    s.Quad(0.6f, -0.5f, 0.6f + 1e-9f, -0.5f + 1e-9f, 0.0f); // projected area far below the limit
    KVX_Mesh& mesh = AddMesh(s);
    RunPass(mesh, 3);
    const struct {
        float Point[3];
        bool Outside;
        bool Hidden;
    } cases[] = {
        {{0.0f, 0.0f, 1.0f}, true, true},          // behind the middle
        {{0.5f, 0.1f, 1.0f}, true, true},          // on the right edge
        {{-0.5f, -0.5f, 1.0f}, true, true},        // on a corner
        {{0.0f, 0.0f, 0.0f}, true, false},         // in the plane
        {{0.0f, 0.0f, 1e-12f}, true, false},       // within the plane tolerance
        {{0.0f, 0.0f, -1.0f}, true, false},        // in front
        {{0.6f + 5e-10f, -0.5f + 2e-10f, 1.0f}, true, false}, // behind the vanishing quad
        {{0.0f, 0.9f, 1.0f}, true, false},         // above the grid's box
        {{0.0f, 0.9f, 1.0f}, false, true},         // the same point, outside counts as hidden
        {{1.5f, 0.0f, 1.0f}, false, true},         // off the viewport
        {{std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f}, true, false},
        {{std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f}, false, true},
    };
    Culler().WaitForGrid();
    Culler().LockResults();
    for (const auto& c : cases)
        EXPECT_EQ(Culler().IsPointOccluded(&mesh, -1, c.Point, c.Outside), c.Hidden)
            << c.Point[0] << ", " << c.Point[1] << ", " << c.Point[2] << " outside visible " << c.Outside;
    // The quad's own corner is never hidden by it, whatever lies in front.
    const float corner[3] = {0.5f, 0.5f, 1.0f};
    EXPECT_TRUE(Culler().IsPointOccluded(&mesh, 7, corner, true));
    EXPECT_FALSE(Culler().IsPointOccluded(&mesh, 2, corner, true));
    Culler().UnlockResults();
}

TEST_F(CullerTest, GridSizeFollowsTheSquareRootOfThePolygonCount)
{
    // Polygons without corners count for the size and cost nothing else.
    const struct {
        int32_t Side;
        int32_t Empty;
        int32_t Grid;
    } cases[] = {{2, 0, 10}, {50, 0, 200}, {2, 1019, 124}, {2, 249996, 2000}};
    for (const auto& c : cases) {
        Engine.Managers->InvalidateAll();
        std::deque<KVX_Object*> old;
        Objects.GetObjects(old, 0);
        for (KVX_Object* object : old) object->Mesh.reset();
        Shape shape = GridShape(c.Side, 0.0f);
        shape.Polygons.resize(shape.Polygons.size() + size_t(c.Empty));
        KVX_Mesh& mesh = AddMesh(shape);
        RunPass(mesh, 3);
        EXPECT_EQ(Culler().GetGridSize(), c.Grid) << c.Side << " " << c.Empty;
        // Each quad covers at least one cell; those without corners sit at the origin.
        EXPECT_GE(Culler().GetGridEntryTotal(), int64_t(c.Side) * c.Side + c.Empty);
    }
}

TEST_F(CullerTest, EachCellCountsThePolygonsWhoseBoxReachesIt)
{
    // A grid behind quads of many sizes: cells are kept in tiles, and a tile holds
    // polygons that reach only some of its cells.
    Shape s = GridShape(30, 0.5f);
    std::mt19937 random(2026);
    std::uniform_real_distribution<float> unit(-0.95f, 0.7f);
    for (int32_t k = 0; k < 40; ++k) {
        const float x = unit(random), y = unit(random), w = 0.005f + 0.06f * float(k % 5);
        s.Quad(x, y, x + w, y + 0.5f * w, -0.5f);
    }
    KVX_Mesh& mesh = AddMesh(s);
    RunPass(mesh, 3);
    const int32_t n = Culler().GetGridSize();
    const float* lo = Culler().GetGridMin();
    const float* hi = Culler().GetGridMax();
    // The cell of a coordinate along one axis, as the grid gives it out.
    auto cellOf = [&](int a, float value) {
        const float t = (value - lo[a]) * (float(n) / (hi[a] - lo[a]));
        return int32_t(std::clamp(t, 0.0f, float(n - 1)));
    };
    std::vector<int32_t> expected(size_t(n) * size_t(n), 0);
    const float tolerance = KVX_PolygonCuller::BoxTolerance;
    for (const Polygon& polygon : s.Polygons) {
        float x0 = 1e30f, x1 = -1e30f, y0 = 1e30f, y1 = -1e30f;
        for (int32_t v : polygon) {
            x0 = std::min(x0, s.Positions[3 * size_t(v)]);
            x1 = std::max(x1, s.Positions[3 * size_t(v)]);
            y0 = std::min(y0, s.Positions[3 * size_t(v) + 1]);
            y1 = std::max(y1, s.Positions[3 * size_t(v) + 1]);
        }
        for (int32_t j = cellOf(1, y0 - tolerance); j <= cellOf(1, y1 + tolerance); ++j)
            for (int32_t i = cellOf(0, x0 - tolerance); i <= cellOf(0, x1 + tolerance); ++i)
                ++expected[size_t(j) * size_t(n) + size_t(i)];
    }
    int64_t total = 0;
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i) {
            ASSERT_EQ(Culler().GetCellEntryCount(i, j), expected[size_t(j) * size_t(n) + size_t(i)]) << i << ", " << j;
            total += expected[size_t(j) * size_t(n) + size_t(i)];
        }
    EXPECT_EQ(Culler().GetGridEntryTotal(), total);
    EXPECT_EQ(Culler().GetCellEntryCount(-1, 0), 0);
    EXPECT_EQ(Culler().GetCellEntryCount(0, n), 0);
}

TEST_F(CullerTest, ValuesOfNaNHugeAndFlatScenesStayInRange)
{
    // Seen edge-on, the scene has no width in x: every polygon lies on one line.
    Shape flat;
    flat.Positions = {0, -0.5f, 0, 0, 0.5f, 0, 0, 0.5f, 1, 0, -0.5f, 1, 0, -0.2f, 2, 0, 0.2f, 2, 0, 0.2f, 3};
    flat.Polygons = {{0, 1, 2, 3}, {3, 4, 5}, {4, 5, 6}};
    KVX_Mesh& edgeOn = AddMesh(flat);
    for (float v : RunPass(edgeOn, 3)) EXPECT_TRUE(v == 0.0f || v == 1.0f) << v;
    EXPECT_EQ(Culler().GetGridMin()[0], Culler().GetGridMax()[0]);

    Shape s;
    const int32_t front = s.Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.0f);
    const int32_t broken = s.Quad(-0.3f, -0.3f, 0.3f, 0.3f, 1.0f);
    KVX_Mesh& mesh = AddMesh(s);
    float* working = mesh.GetWorkingPositions().GetData();
    working[3 * size_t(broken) + 0] = std::numeric_limits<float>::quiet_NaN();
    working[3 * size_t(broken + 1) + 1] = 1e30f;
    working[3 * size_t(broken + 2) + 2] = -std::numeric_limits<float>::infinity();
    const std::vector<float> values = RunPass(mesh, 3);
    for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(values[size_t(front + c)], 1.0f);
    // The untouched corner still lies behind the front quad.
    EXPECT_EQ(values[size_t(broken + 3)], 0.0f);
    for (float v : values) EXPECT_TRUE(v == 0.0f || v == 1.0f || v == -1.0f) << v;
    // A query treats a point that has no place on the screen as off the viewport.
    Culling.SetCullingMethod(3);
    mesh.GetVertexVisibilityCache()[broken] = -1.0f;
    EXPECT_EQ(Culling.GetVertexVisibility(&mesh, broken), 0.0f);
}

// Brute force over every polygon of every mesh, with the pass's tolerances: v is hidden
// when a polygon that does not have it as a corner covers its point from in front.
bool CullerBruteForceHidden(const std::vector<KVX_Mesh*>& meshes, const KVX_Mesh* own, int32_t v, const float* p)
{
    for (const KVX_Mesh* mesh : meshes) {
        const float* w = mesh->GetWorkingPositions().GetData();
        for (int32_t poly = 0; poly < mesh->GetPCount(); ++poly) {
            const TWEMPolygon& polygon = mesh->GetPolygon(poly);
            float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
            bool corner = false;
            for (int32_t c = 0; c < polygon.CornerCount; ++c) {
                const float* q = w + 3 * size_t(polygon.Corners[c].Vertex);
                corner = corner || (mesh == own && polygon.Corners[c].Vertex == v);
                for (int a = 0; a < 3; ++a) {
                    lo[a] = std::min(lo[a], q[a]);
                    hi[a] = std::max(hi[a], q[a]);
                }
            }
            if (corner || ReferenceOutsideBox(p, lo, hi)) continue;
            const float* a = w + 3 * size_t(polygon.Corners[0].Vertex);
            for (int32_t k = 0; k + 2 < polygon.CornerCount; ++k)
                if (ReferenceTriangleHides(a, w + 3 * size_t(polygon.Corners[k + 1].Vertex),
                                           w + 3 * size_t(polygon.Corners[k + 2].Vertex), p))
                    return true;
        }
    }
    return false;
}

TEST_F(CullerTest, OcclusionAgreesWithBruteForceOnPolygonsOfManyShapesSizesAndMeshes)
{
    // A grid behind a scatter of tilted polygons of three to six corners, some large
    // enough to reach across many bands of grid rows, in a second mesh.
    KVX_Mesh& grid = AddMesh(GridShape(40, 0.5f));
    Shape scatter;
    std::mt19937 random(20261217);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int32_t k = 0; k < 80; ++k) {
        const int32_t corners = 3 + k % 4;
        const float radius = k % 10 == 0 ? 0.6f : 0.02f + 0.15f * unit(random);
        const float cx = -0.7f + 1.4f * unit(random), cy = -0.7f + 1.4f * unit(random);
        // In front of the grid and behind it, all within the depth the view sees.
        const float z = -0.6f + 1.4f * unit(random), tilt = 0.4f * (unit(random) - 0.5f);
        Polygon polygon;
        for (int32_t c = 0; c < corners; ++c) {
            const float angle = 6.2831853f * float(c) / float(corners);
            const float x = std::clamp(cx + radius * std::cos(angle), -0.95f, 0.95f);
            const float y = std::clamp(cy + radius * std::sin(angle), -0.95f, 0.95f);
            polygon.push_back(scatter.Point(x, y, z + tilt * (x - cx)));
        }
        scatter.Polygons.push_back(polygon);
    }
    KVX_Mesh& front = AddMesh(scatter);
    const std::vector<KVX_Mesh*> meshes = {&grid, &front};
    std::vector<std::vector<float>> expected;
    for (KVX_Mesh* mesh : meshes) {
        const float* w = mesh->GetWorkingPositions().GetData();
        std::vector<float>& values = expected.emplace_back();
        for (int32_t v = 0; v < mesh->GetVCount(); ++v)
            values.push_back(CullerBruteForceHidden(meshes, mesh, v, w + 3 * size_t(v)) ? 0.0f : 1.0f);
        EXPECT_NE(std::count(values.begin(), values.end(), 0.0f), 0);
        EXPECT_NE(std::count(values.begin(), values.end(), 1.0f), 0);
    }
    for (int32_t workers : {1, 4}) {
        ResetThreadCruncher(workers);
        Culler().StartPass(3);
        Culler().WaitForThread();
        ASSERT_GE(Culler().GetGridSize(), 64); // more rows than bands
        // The pass's thread builds and tests together; its steps one by one must agree.
        for (const bool steps : {false, true}) {
            if (steps) {
                Culler().PrepareGrid();
                Culler().BuildGrid();
                Culler().RunOcclusionPass();
            }
            for (size_t m = 0; m < meshes.size(); ++m) {
                const float* values = meshes[m]->GetVertexVisibilityCache();
                for (int32_t v = 0; v < meshes[m]->GetVCount(); ++v)
                    ASSERT_EQ(values[v], expected[m][size_t(v)])
                        << workers << " workers, steps " << steps << ", mesh " << m << ", vertex " << v;
            }
        }
    }
    ResetThreadCruncher(0);
}

// ==== back faces ====

TEST_F(CullerTest, BackfacePassSeesAVertexWhenOneOfItsPolygonsFacesTheViewer)
{
    Shape s;
    s.Quad(-0.5f, -0.5f, 0.0f, 0.5f, 0.0f);
    s.Quad(0.2f, -0.5f, 0.8f, 0.5f, 0.0f, true);
    // Two triangles sharing vertices 9 and 10, one facing each way.
    const int32_t a = s.Point(-0.9f, -0.9f, 0.0f);
    const int32_t b = s.Point(-0.8f, -0.9f, 0.0f);
    const int32_t c = s.Point(-0.8f, -0.8f, 0.0f);
    const int32_t d = s.Point(-0.9f, -0.8f, 0.0f);
    s.Polygons.push_back({a, b, c});
    s.Polygons.push_back({a, d, b});
    KVX_Mesh& mesh = AddMesh(s);
    const float* n0 = mesh.GetPolygonNormals().GetData();
    // The first quad's side is the one the viewer looks at.
    SetView(Views.GetViewport(0), Identity(), n0[2] < 0 ? -1.0f : 1.0f);
    const std::vector<float> values = RunPass(mesh, 1);
    EXPECT_EQ(values, (std::vector<float>{1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 0}));
}

// ==== methods, waiting and stops ====

TEST_F(CullerTest, MethodsNoneAndSmartCullingStartNothingAndLeaveTheArrays)
{
    Shape s;
    s.Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.0f);
    KVX_Mesh& mesh = AddMesh(s);
    for (int32_t method : {0, 2, 5, -1}) {
        std::fill(mesh.GetVertexVisibilityCache(), mesh.GetVertexVisibilityCache() + 4, 0.5f);
        Culler().StartPass(method);
        EXPECT_FALSE(Culler().IsRunning()) << method;
        EXPECT_EQ(Culler().GetMethod(), method);
        for (int32_t v = 0; v < 4; ++v) EXPECT_EQ(mesh.GetVertexVisibilityCache()[v], 0.5f) << method;
    }
}

TEST_F(CullerTest, WaitForGridReturnsOnlyWhenTheNewGridIsComplete)
{
    KVX_Mesh& mesh = AddMesh(GridShape(40, 0.0f));
    AddMesh(GridShape(20, 1.0f));
    RunPass(mesh, 3);
    const int64_t complete = Culler().GetGridEntryTotal();
    ASSERT_GT(complete, 0);
    for (int round = 0; round < 12; ++round) {
        Culler().StartPass(round % 2 ? 3 : 4);
        Culler().WaitForGrid();
        Culler().LockResults();
        EXPECT_EQ(Culler().GetGridEntryTotal(), complete) << round;
        Culler().UnlockResults();
    }
    Culler().WaitForThread();
}

// The stroke latency benchmark reads each pass's times from the trace once the pass is
// waited for.
TEST_F(CullerTest, EachPassOfEitherRoutineReportsItsTimesBeforeItsThreadFinishes)
{
    static std::vector<std::pair<int64_t, int64_t>> passes;
    passes.clear();
    const LatencyTrace trace{nullptr, nullptr, nullptr,
                             [](int64_t begun, int64_t ended) { passes.emplace_back(begun, ended); }, nullptr,
                             nullptr};
    KVX_Mesh& mesh = AddMesh(GridShape(20, 0.0f));
    SetLatencyTrace(&trace);
    for (const int32_t method : {1, 3, 0}) RunPass(mesh, method);
    SetLatencyTrace(nullptr);
    ASSERT_EQ(passes.size(), 2u); // method 0 starts none
    for (const auto& [begun, ended] : passes) {
        EXPECT_GT(begun, 0);
        EXPECT_LE(begun, ended);
    }
}

TEST_F(CullerTest, AViewChangeStopsThePassAndLeavesTheResultStale)
{
    KVX_Mesh& mesh = AddMesh(GridShape(120, 0.0f));
    SetView(Views.GetViewport(1), Identity(), -1.0f);

    // Through the registry: the new current viewport invalidates the culling manager.
    Culler().StartPass(3);
    Views.SetCurrentViewportIndex(1);
    EXPECT_FALSE(Culler().IsRunning());
    EXPECT_FALSE(Culler().IsUpToDate());

    // The pass itself: its viewport is no longer the one the culler's matrix names.
    SetCurrentViewMatrix(Views.GetViewport(2)->ModelViewProjection.m);
    Culler().StartPass(3);
    Culler().WaitForThread();
    EXPECT_FALSE(Culler().IsUpToDate());
    // A stopped build leaves the empty grid, never a part of one.
    EXPECT_EQ(Culler().GetGridEntryTotal(), 0);
    for (int32_t v = 0; v < mesh.GetVCount(); ++v) ASSERT_EQ(mesh.GetVertexVisibilityCache()[v], -1.0f);

    SetCurrentViewMatrix(Views.GetViewport(1)->ModelViewProjection.m);
    RunPass(mesh, 3);
    EXPECT_TRUE(Culler().IsUpToDate());
    Culler().InvalidateResult();
    EXPECT_FALSE(Culler().IsUpToDate());
}

TEST_F(CullerTest, MirrorPairsAreComputedOnceOnTheMasterSide)
{
    // Vertices 0 1 2 / 3 4 5 of two quads mirrored across x = 0; the right quad faces away.
    Shape s;
    s.Positions = {-0.5f, -0.5f, 0, 0, -0.5f, 0, 0.5f, -0.5f, 0, -0.5f, 0.5f, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0};
    s.Polygons = {{0, 1, 4, 3}, {1, 4, 5, 2}};
    KVX_Mesh& mesh = AddMesh(s);
    const float* n0 = mesh.GetPolygonNormals().GetData();
    SetView(Views.GetViewport(0), Identity(), n0[2] < 0 ? -1.0f : 1.0f);
    EXPECT_EQ(RunPass(mesh, 1), (std::vector<float>{1, 1, 0, 1, 1, 0}));

    mesh.CreateMirrorMaps();
    const int32_t master[6] = {0, 1, 0, 3, 4, 3}, mirror[6] = {2, 1, 2, 5, 4, 5};
    std::copy(master, master + 6, mesh.GetVertexMirrorMapA());
    std::copy(mirror, mirror + 6, mesh.GetVertexMirrorMapB());
    mesh.SetSymmetrySide(false, false);
    ASSERT_EQ(mesh.GetActiveVertexMirrorMap1(), mesh.GetVertexMirrorMapA());
    KVX_Tool tool;
    tool.BehaviourFlags |= KVX_Tool::SymmetryAware;
    Engine.Managers->ToolManager->CurrentTool = &tool;
    Engine.Managers->SymmetryManager->UseSymmetry = true;
    EXPECT_EQ(RunPass(mesh, 1), (std::vector<float>{1, 1, 1, 1, 1, 1}));
    Engine.Managers->ToolManager->CurrentTool = nullptr;
}

// ==== the culling manager ====

TEST_F(CullerTest, QueriesFillInTheValuesThePassHasNotReached)
{
    Shape s;
    s.Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.0f);
    s.Quad(-0.4f, -0.4f, 0.4f, 0.4f, 1.0f);
    s.Quad(0.6f, 0.6f, 0.9f, 0.9f, 1.0f, true);
    KVX_Mesh& mesh = AddMesh(s);
    const float* n0 = mesh.GetPolygonNormals().GetData();
    SetView(Views.GetViewport(0), Identity(), n0[2] < 0 ? -1.0f : 1.0f);
    for (int32_t method : {1, 3}) {
        ASSERT_TRUE(Culling.SetCullingMethod(method));
        Culling.EnsureCullingDone();
        Culling.WaitForCuller();
        const std::vector<float> complete(mesh.GetVertexVisibilityCache(), mesh.GetVertexVisibilityCache() + 12);
        std::fill(mesh.GetVertexVisibilityCache(), mesh.GetVertexVisibilityCache() + 12, -1.0f);
        // The idle cleanup came in between: the back-face answers build the table again.
        Engine.App->IdleCleanup();
        for (int32_t v = 0; v < 12; ++v) {
            EXPECT_EQ(Culling.GetVertexVisibility(&mesh, v), complete[size_t(v)]) << method << " " << v;
            EXPECT_EQ(mesh.GetVertexVisibilityCache()[v], complete[size_t(v)]);
            EXPECT_EQ(Culling.IsVertexCulled(&mesh, v), complete[size_t(v)] == 0.0f);
        }
    }
}

TEST_F(CullerTest, PerPolygonCullsAVertexWithAHiddenNeighbourWithoutStoringIt)
{
    Shape s;
    s.Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.0f);
    const int32_t half = s.Quad(0.0f, 0.0f, 0.9f, 0.9f, 1.0f); // corner (0, 0) lies behind
    const int32_t lonely = s.Point(0.9f, -0.9f, 0.0f);
    const int32_t off = s.Quad(1.2f, -0.2f, 1.5f, 0.2f, 0.0f);
    KVX_Mesh& mesh = AddMesh(s);
    ASSERT_TRUE(Culling.SetCullingMethod(4));
    Culling.EnsureCullingDone();
    Culling.WaitForCuller();
    const int32_t visibleCorner = half + 2; // (0.9, 0.9)
    EXPECT_EQ(mesh.GetVertexVisibilityCache()[visibleCorner], 1.0f);
    EXPECT_EQ(Culling.GetVertexVisibility(&mesh, visibleCorner), 0.0f);
    EXPECT_EQ(mesh.GetVertexVisibilityCache()[visibleCorner], 1.0f);
    EXPECT_EQ(Culling.GetVertexVisibility(&mesh, lonely), -1.0f);
    EXPECT_TRUE(Culling.IsVertexCulled(&mesh, lonely));
    // Off the viewport a query sees nothing, though the pass left the value unknown.
    ASSERT_TRUE(Culling.SetCullingMethod(3));
    Culling.EnsureCullingDone();
    Culling.WaitForCuller();
    mesh.GetVertexVisibilityCache()[off + 2] = -1.0f;
    EXPECT_EQ(Culling.GetVertexVisibility(&mesh, off + 2), 0.0f);
    EXPECT_EQ(Culling.GetVertexVisibility(&mesh, -1), 0.0f);
    EXPECT_EQ(Culling.GetVertexVisibility(&mesh, mesh.GetVCount()), 0.0f);
}

// A tool that asks for one culling method.
class CullingTool : public KVX_Tool {
public:
    explicit CullingTool(int32_t method) : Method(method) {}
    int32_t GetCullingMethod() const override { return Method; }
    int32_t Method;
};

std::vector<int32_t> PostedCullingEvents;

TEST_F(CullerTest, TheToolsMethodOverridesTheUsersAndAChangeIsPosted)
{
    PostedCullingEvents.clear();
    SetEventPostHook([](WEMEvent* event) {
        if (event->ID == KVX_CullingManager::EventCullingMethodChanged) PostedCullingEvents.push_back(event->ID);
    });
    KVX_VertexWeightManager& weights = *Engine.Managers->VertexWeightManager;
    CullingTool tool(3);
    Engine.Managers->ToolManager->CurrentTool = &tool;

    uint32_t stale = weights.GetInvalidationCount();
    EXPECT_TRUE(Culling.SetCullingMethod(3));
    EXPECT_TRUE(PostedCullingEvents.empty());
    EXPECT_GT(weights.GetInvalidationCount(), stale);
    stale = weights.GetInvalidationCount();
    EXPECT_TRUE(Culling.SetCullingMethod(1));
    EXPECT_EQ(PostedCullingEvents.size(), 1u);
    EXPECT_EQ(Culling.GetRequestedCullingMethod(), 1);
    EXPECT_EQ(Culling.GetCullingMethod(), 3);
    EXPECT_GT(weights.GetInvalidationCount(), stale);

    tool.Method = 0;
    Culling.UpdateCullingMethod();
    EXPECT_EQ(Culling.GetCullingMethod(), 0);
    EXPECT_EQ(PostedCullingEvents.size(), 2u);
    Culling.UpdateCullingMethod();
    EXPECT_EQ(PostedCullingEvents.size(), 2u);
    Engine.Managers->ToolManager->CurrentTool = nullptr;
    SetEventPostHook(nullptr);
    ClearEventQueues();
}

TEST_F(CullerTest, UpToDateFollowsThePassesAndTheInvalidations)
{
    AddMesh(GridShape(4, 0.0f));
    for (int32_t method : {0, 2}) {
        Culling.SetCullingMethod(method);
        Culling.InvalidateCuller();
        EXPECT_TRUE(Culling.IsCullingUpToDate()) << method;
        Culling.PrepareCulling(true);
        EXPECT_FALSE(Culler().IsRunning());
    }
    for (int32_t method : {1, 3, 4}) {
        Culling.SetCullingMethod(method);
        EXPECT_FALSE(Culling.IsCullingUpToDate()) << method;
        Culling.PrepareCulling(true);
        EXPECT_TRUE(Culling.IsCullingUpToDate()) << method;
        Culling.InvalidateCuller();
        EXPECT_FALSE(Culling.IsCullingUpToDate()) << method;
        Culling.EnsureCullingDone();
        EXPECT_TRUE(Culling.IsCullingUpToDate()) << method;
        Culling.Invalidate();
        EXPECT_FALSE(Culling.IsCullingUpToDate()) << method;
    }
}

// The quit stops a pass and joins its thread; the culler still works afterwards.
TEST_F(CullerTest, StoppingTheCullerEndsItsPassAndLeavesItUsable)
{
    AddMesh(GridShape(64, 0.0f));
    Culling.SetCullingMethod(1);
    Culling.InvalidateCuller();
    Culling.RunCuller();
    Culling.StopCuller();
    EXPECT_FALSE(Culler().IsRunning());
    Culling.StopCuller(); // nothing running: nothing to do
    Culling.InvalidateCuller();
    Culling.PrepareCulling(true);
    Culling.WaitForCuller();
    EXPECT_TRUE(Culling.IsCullingUpToDate());
}

TEST_F(CullerTest, NamedCommandsSetTheMethodAndRefreshTheFrame)
{
    KVX_NullWindowHost host;
    SetWindowHost(&host);
    const struct {
        const char* Name;
        int32_t Value;
        bool Handled;
        int32_t Method;
    } cases[] = {
        {"SetCullingMethod_None", 9, true, 0},       {"SetCullingMethod_Backface", 0, true, 1},
        {"SetCullingMethod_SmartCulling", 0, true, 2}, {"SetCullingMethod_PerVertex", 0, true, 3},
        {"SetCullingMethod_PerPolygon", 0, true, 4}, {"SetCullingMethod", 1, true, 1},
        {"SetCullingMethod", 7, true, 1},            {"SetCullingMethod_Other", 0, false, 1},
    };
    for (const auto& c : cases) {
        const int before = host.RedrawRequests;
        EXPECT_EQ(Culling.HandleCommand(c.Name, c.Value), c.Handled) << c.Name;
        EXPECT_EQ(Culling.GetCullingMethod(), c.Method) << c.Name;
        EXPECT_EQ(host.RedrawRequests, before + (c.Handled ? 1 : 0)) << c.Name;
    }
    SetWindowHost(nullptr);
}

// ==== passes racing the GUI thread ====

// The idle cleanup runs on the GUI thread while a back-face pass reads the vertex-polygon
// lists: the table the pass holds stays, the pass's values are a quiet pass's, and the
// next cleanup after the pass frees it (the next pass builds it again).
TEST_F(CullerTest, TheIdleCleanupLeavesAPassItsTableAndFreesItAfterwards)
{
    KVX_Mesh& mesh = AddMesh(GridShape(100, 0.0f));
    const float* n0 = mesh.GetPolygonNormals().GetData();
    SetView(Views.GetViewport(0), Identity(), n0[2] < 0 ? -1.0f : 1.0f);
    ResetThreadCruncher(2);
    const std::vector<float> quiet = RunPass(mesh, 1);
    ASSERT_NE(std::count(quiet.begin(), quiet.end(), 1.0f), 0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Culler().StartPass(1);
        EXPECT_NE(mesh.GetVertexPolygonTable().Lists, nullptr);
        while (Culler().IsRunning()) Engine.App->IdleCleanup();
        Culler().WaitForThread();
        EXPECT_EQ(
            std::vector<float>(mesh.GetVertexVisibilityCache(), mesh.GetVertexVisibilityCache() + mesh.GetVCount()),
            quiet);
        EXPECT_FALSE(mesh.IsVertexPolygonTableHeld());
        Engine.App->IdleCleanup();
        EXPECT_EQ(mesh.GetVertexPolygonTable().Lists, nullptr);
    }
    ResetThreadCruncher(0);
}

// What a pass started from: the current viewport, its matrix and eye, and the method.
struct PassView {
    int Index;
    std::vector<float> Matrix;
    std::vector<float> Eye;
    int32_t Method;
    bool operator==(const PassView&) const = default;
};

// Passes stop on the view changes of some rounds; the GUI thread changes the view while
// every pass reads; paint workers ask while the GUI thread waits for them. Each round's
// answers are those of a quiet pass on the view the round's pass took, wherever that pass
// was left to end.
TEST_F(CullerTest, PassesStopCleanlyWhileTheGuiThreadChangesTheView)
{
    // The front grid covers the back one's right part only: each method hides some.
    Shape frontShape = GridShape(80, 0.0f);
    for (size_t i = 0; i < frontShape.Positions.size(); i += 3) frontShape.Positions[i] += 0.5f;
    AddMesh(frontShape);
    KVX_Mesh& back = AddMesh(GridShape(40, 1.0f));
    KVX_Viewport* viewport = Views.GetViewport(0);
    TWEMMatrix4 turned = Identity();
    turned.m[0] = 0.5f;
    const auto asked = [&] {
        const KVX_Viewport* current = Views.GetCurrentViewport();
        return PassView{Views.GetCurrentViewportIndex(),
                        {current->ModelViewProjection.m, current->ModelViewProjection.m + 16},
                        {current->EyeDirection, current->EyeDirection + 3},
                        Culling.GetCullingMethod()};
    };
    constexpr int Rounds = 24;
    std::vector<PassView> views;
    std::vector<std::vector<char>> answers;
    std::vector<bool> stopped;
    ResetThreadCruncher(4);
    for (int round = 0; round < Rounds; ++round) {
        Culling.SetCullingMethod(1 + round % 4);
        views.push_back(asked());
        Culling.PrepareCulling(round % 3 == 0);
        // The camera moves while the pass reads: its copy must not see it.
        SetView(viewport, round % 2 ? turned : Identity(), round % 2 ? 1.0f : -1.0f);
        const int index = round % 10 ? 0 : 1;
        stopped.push_back(round % 3 == 1 || (round % 5 == 0 && index != Views.GetCurrentViewportIndex()));
        if (round % 5 == 0) {
            Views.SetCurrentViewportIndex(index);
            // The switch gives the viewport its camera's matrix, which puts rows of the
            // grids off screen; a query answers an off-screen vertex hidden while the pass
            // stores it visible, so which of them got there first would decide the answer.
            SetView(Views.GetCurrentViewport(), round % 2 ? turned : Identity(), round % 2 ? 1.0f : -1.0f);
        }
        if (round % 3 == 1) Engine.Managers->InvalidateViewDependent();
        // Paint workers ask while the GUI thread waits for them.
        std::vector<char>& culled = answers.emplace_back(size_t(back.GetVCount()), char(-1));
        std::vector<std::thread> workers;
        for (int w = 0; w < 3; ++w)
            workers.emplace_back([&, w] {
                for (int32_t v = w; v < back.GetVCount(); v += 3) culled[size_t(v)] = Culling.IsVertexCulled(&back, v);
            });
        for (std::thread& t : workers) t.join();
    }
    ResetThreadCruncher(1);

    // A stopped occlusion pass leaves queries without its grid; its back faces and the
    // methods without a pass answer as a whole one.
    int compared = 0, hiddenRounds = 0, visibleRounds = 0;
    for (int round = 0; round < Rounds; ++round) {
        const PassView& view = views[size_t(round)];
        if (stopped[size_t(round)] && view.Method >= 3) continue;
        SCOPED_TRACE(testing::Message() << "round " << round << ", method " << view.Method);
        Views.SetCurrentViewportIndex(view.Index);
        KVX_Viewport* current = Views.GetCurrentViewport();
        StoreViewMatrix(current->ModelViewProjection.m, view.Matrix.data());
        std::copy(view.Eye.begin(), view.Eye.end(), current->EyeDirection);
        Culling.SetCullingMethod(view.Method);
        Culling.EnsureCullingDone();
        Culling.WaitForCuller();
        ASSERT_EQ(asked(), view);
        int hidden = 0;
        for (int32_t v = 0; v < back.GetVCount(); ++v) {
            const bool quiet = Culling.IsVertexCulled(&back, v);
            ASSERT_EQ(answers[size_t(round)][size_t(v)], char(quiet)) << "vertex " << v;
            hidden += quiet;
        }
        hiddenRounds += hidden > 0;
        visibleRounds += hidden < back.GetVCount();
        ++compared;
    }
    // The rounds compared see some of the back grid and hide some of it.
    EXPECT_GE(compared, 12);
    EXPECT_GT(hiddenRounds, 0);
    EXPECT_GT(visibleRounds, 0);
    Culling.Invalidate();
    Views.SetCurrentViewportIndex(0);
    ResetThreadCruncher(0);
}

} // namespace culler_test
