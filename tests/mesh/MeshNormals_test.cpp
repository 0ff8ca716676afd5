// Map of this file:
//   dirty regions and displacement
#include "OctreeTestMesh.h"

#include "foundation/TWEMThreadCruncher.h"
#include "mesh/NormalFormulas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using Node = TWEMOctreeNode<int>;

void ExpectVector(const float* v, float x, float y, float z, float tolerance = 1e-6f)
{
    EXPECT_NEAR(v[0], x, tolerance);
    EXPECT_NEAR(v[1], y, tolerance);
    EXPECT_NEAR(v[2], z, tolerance);
}

// A unit cube of six quads wound outwards.
OctreeTestMesh::Shape CubeShape()
{
    OctreeTestMesh::Shape shape;
    for (int i = 0; i < 8; ++i)
        shape.Positions.insert(shape.Positions.end(), {float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
    shape.Faces = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    return shape;
}

TEST(MeshNormals, PolygonNormalsOfSimpleShapes)
{
    struct Case {
        const char* Name;
        std::vector<float> Positions;
        std::vector<int32_t> Face;
        float X, Y, Z;
    };
    const float r = 1.0f / std::sqrt(2.0f);
    const Case cases[] = {
        {"counter-clockwise triangle", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, 0, 0, 1},
        {"clockwise triangle", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 2, 1}, 0, 0, -1},
        {"long thin triangle", {0, 0, 0, 1000, 0, 0, 0, 0, 0.001f}, {0, 1, 2}, 0, -1, 0},
        {"quad in a slanted plane", {0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 1}, {0, 1, 2, 3}, 0, -r, r},
        {"pentagon", {0, 0, 0, 2, 0, 0, 3, 1, 0, 1, 2, 0, -1, 1, 0}, {0, 1, 2, 3, 4}, 0, 0, 1},
        {"far from the origin", {1e30f, 1e30f, 0, 3e30f, 1e30f, 0, 1e30f, 3e30f, 0}, {0, 1, 2}, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        OctreeTestMesh mesh({c.Positions, {c.Face}, {}, {}});
        mesh.RecomputeNormals(false);
        ExpectVector(mesh.PolygonNormal(0), c.X, c.Y, c.Z);
        ExpectVector(mesh.VertexNormal(0), c.X, c.Y, c.Z);
    }
}

TEST(MeshNormals, DegeneratePolygonsAndUnusedVerticesGetZeroNormals)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* Name;
        std::vector<float> Positions;
        std::vector<int32_t> Face;
    };
    const Case cases[] = {
        {"two corners", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1}},
        {"one corner", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {2}},
        {"collinear", {0, 0, 0, 1, 1, 1, 2, 2, 2}, {0, 1, 2}},
        {"one point", {3, 3, 3, 3, 3, 3, 3, 3, 3}, {0, 1, 2}},
        {"repeated corner", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 1}},
        {"infinite corner", {0, 0, 0, inf, 0, 0, 0, 1, 0}, {0, 1, 2}},
        {"NaN corner", {0, 0, 0, nan, 0, 0, 0, 1, 0}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        OctreeTestMesh mesh({{0, 0, 0, 1, 0, 0, 0, 1, 0, 9, 9, 9}, {c.Face}, {}, {}});
        // Past the importer's repair: the working positions themselves are bad.
        std::copy(c.Positions.begin(), c.Positions.end(), mesh.GetWorkingPositions().GetData());
        mesh.RecomputeNormals(false);
        ExpectVector(mesh.PolygonNormal(0), 0, 0, 0, 0);
        for (int32_t v = 0; v < 4; ++v) ExpectVector(mesh.VertexNormal(v), 0, 0, 0, 0);
    }
}

TEST(MeshNormals, VertexNormalsAverageTheirPolygons)
{
    OctreeTestMesh mesh(CubeShape());
    mesh.RecomputeNormals(true);
    ExpectVector(mesh.PolygonNormal(0), 0, 0, -1);
    ExpectVector(mesh.PolygonNormal(5), 1, 0, 0);
    const float s = 1.0f / std::sqrt(3.0f);
    for (int32_t v = 0; v < 8; ++v)
        ExpectVector(mesh.VertexNormal(v), (v & 1) ? s : -s, ((v >> 1) & 1) ? s : -s, ((v >> 2) & 1) ? s : -s);
}

TEST(MeshNormals, WorkerCountAndVisibleOnlyChangeNothingButTheirScope)
{
    OctreeTestMesh::Shape shape = RandomShape(7, 3000, 4000);
    OctreeTestMesh one(shape), eight(shape);
    ResetThreadCruncher(1);
    one.RecomputeNormals(false);
    ResetThreadCruncher(8);
    eight.RecomputeNormals(false);
    ResetThreadCruncher(0);
    for (int32_t p = 0; p < one.GetPCount(); ++p)
        for (int a = 0; a < 3; ++a) ASSERT_EQ(one.PolygonNormal(p)[a], eight.PolygonNormal(p)[a]);
    for (int32_t v = 0; v < one.GetVCount(); ++v)
        for (int a = 0; a < 3; ++a) ASSERT_EQ(one.VertexNormal(v)[a], eight.VertexNormal(v)[a]);

    // A hidden polygon keeps the normal it had when only visible ones are recomputed.
    OctreeTestMesh cube(CubeShape());
    cube.GetPolygonFlags()[2] |= PolygonHidden;
    cube.DeleteOctreeAndLists();
    float* stale = cube.GetPolygonNormals().GetElement(2);
    stale[0] = stale[1] = stale[2] = 7.0f;
    cube.RecomputeNormals(true);
    ExpectVector(cube.PolygonNormal(2), 7, 7, 7);
    cube.RecomputeNormals(false);
    ExpectVector(cube.PolygonNormal(2), 0, -1, 0);
}

TEST(MeshNormals, PolygonMeshRecordsGiveTheSameNormalsAsTheGenericPath)
{
    // Vertex 3 welded to vertex 0: the polygon then lies in z = 0.
    OctreeTestMesh mesh({{0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5}, {{1, 2, 3}, {0, 1, 2}}, {}, {}});
    for (const bool welded : {false, true}) {
        SCOPED_TRACE(welded);
        mesh.GetVertexRecords()[3].WeldMaster = welded ? 0 : 3;
        mesh.SetWelded(welded);
        mesh.ComputePolygonNormal(0);
        const std::vector<float> fast(mesh.PolygonNormal(0), mesh.PolygonNormal(0) + 3);
        mesh.KVX_MeshRoot::ComputePolygonNormal(0);
        ExpectVector(mesh.PolygonNormal(0), fast[0], fast[1], fast[2], 0);
        if (welded) ExpectVector(mesh.PolygonNormal(0), 0, 0, 1);
    }
}

// The passes over listed polygons and vertices give the bytes of the one-by-one calls and
// pass over indices outside the mesh; so does the pass that reads a flat copy of the
// corners.
TEST(MeshNormals, ListedPolygonsAndVerticesGetTheNormalsOfTheOneByOneCalls)
{
    const OctreeTestMesh::Shape shape = RandomShape(11, 600, 900);
    for (const bool welded : {false, true}) {
        SCOPED_TRACE(welded);
        OctreeTestMesh listed(shape), single(shape), flat(shape);
        for (OctreeTestMesh* mesh : {&listed, &single, &flat}) {
            mesh->RecomputeNormals(false);
            // Every third vertex stands in for the one before it.
            for (int32_t v = 1; welded && v < mesh->GetVCount(); v += 3) mesh->GetVertexRecords()[v].WeldMaster = v - 1;
            mesh->SetWelded(welded);
            float* positions = mesh->GetWorkingPositions().GetData();
            for (size_t i = 0; i < 3 * size_t(mesh->GetVCount()); i += 7) positions[i] += 0.25f;
            mesh->GetPolygon(4).Corners[1].Vertex = -1;
        }
        std::vector<int32_t> polygons = {-1, single.GetPCount()}, vertices = {-5, single.GetVCount()};
        for (int32_t p = 0; p < single.GetPCount(); p += 2) polygons.push_back(p);
        for (int32_t v = single.GetVCount() - 1; v >= 0; v -= 3) vertices.push_back(v);
        listed.ComputePolygonNormalsOf(polygons.data(), int32_t(polygons.size()));
        listed.ComputeVertexNormalsOf(vertices.data(), int32_t(vertices.size()));
        // The stored corners, a polygon's after the one before.
        std::vector<int32_t> starts, corners;
        for (int32_t p = 0; p < flat.GetPCount(); ++p) {
            starts.push_back(int32_t(corners.size()));
            for (int32_t c = 0; c < flat.GetPolygon(p).CornerCount; ++c)
                corners.push_back(flat.GetPolygon(p).Corners[c].Vertex);
        }
        starts.push_back(int32_t(corners.size()));
        flat.ComputePolygonNormalsOf(polygons.data(), int32_t(polygons.size()), starts.data(), corners.data());
        for (const int32_t p : polygons) single.ComputePolygonNormal(p);
        for (const int32_t v : vertices) single.KVX_MeshRoot::ComputeVertexNormal(v);
        const auto bytes = [](KVX_VertexMap3D& map) {
            const auto* data = reinterpret_cast<const unsigned char*>(map.GetData());
            return std::vector<unsigned char>(data, data + 12 * map.GetCount());
        };
        EXPECT_EQ(bytes(flat.GetPolygonNormals()), bytes(single.GetPolygonNormals()));
        EXPECT_EQ(bytes(listed.GetPolygonNormals()), bytes(single.GetPolygonNormals()));
        EXPECT_EQ(bytes(listed.GetVertexNormals()), bytes(single.GetVertexNormals()));
    }
}

// The batched scaling to unit length gives each sum the bytes of the one-by-one scaling,
// whichever lane of a pack it falls in and in each tail, on every path: signed zeros,
// sums with no length (zero, overflowing, not a number) and lengths near the limits.
TEST(MeshNormals, BatchedUnitScalingGivesTheBytesOfTheOneByOneScaling)
{
    constexpr double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double huge = std::numeric_limits<double>::max(), tiny = std::numeric_limits<double>::denorm_min();
    const double sums[][3] = {
        {1.0, 2.0, 2.0},    {-0.0, 0.0, -3.0},  {0.0, 0.0, 0.0},     {-0.0, -0.0, -0.0}, {nan, 1.0, 1.0},
        {1.0, inf, 0.0},    {huge, 0.0, 0.0},   {1e154, 1e154, 0.0}, {tiny, 0.0, 0.0},   {1e-160, -1e-160, 1e-160},
        {-1e-5, 3.0, -0.0}, {1e300, -0.0, 0.0}, {-inf, -inf, nan},   {0.1, 0.2, 0.3},    {3e-39, 0.0, -7e-39},
    };
    constexpr size_t count = sizeof(sums) / sizeof(sums[0]);
    using Store = void (*)(const double*, const double*, const double*, float* const*, size_t);
    std::vector<std::pair<const char*, Store>> paths = {{"in pairs", mesh_normals::StoreUnitsInPairs},
                                                        {"as the processor can", mesh_normals::StoreUnits}};
#if defined(MESH_NORMALS_FOURS)
    if (mesh_normals::HasFours()) paths.push_back({"in fours", mesh_normals::StoreUnitsInFours});
#endif
    // Every start, so that each sum meets every lane of a pack and each tail.
    for (const auto& [path, storeUnits] : paths)
        for (size_t start = 0; start < count; ++start) {
            SCOPED_TRACE(testing::Message() << path << ", from " << start);
            std::vector<double> x, y, z;
            for (size_t i = start; i < count; ++i)
                x.push_back(sums[i][0]), y.push_back(sums[i][1]), z.push_back(sums[i][2]);
            std::vector<float> batched(3 * x.size(), 7.0f), single(3 * x.size(), 7.0f);
            std::vector<float*> out;
            for (size_t i = 0; i < x.size(); ++i) out.push_back(batched.data() + 3 * i);
            storeUnits(x.data(), y.data(), z.data(), out.data(), x.size());
            for (size_t i = 0; i < x.size(); ++i) mesh_normals::StoreUnit(single.data() + 3 * i, x[i], y[i], z[i]);
            for (size_t i = 0; i < x.size(); ++i)
                EXPECT_EQ(std::memcmp(&batched[3 * i], &single[3 * i], 12), 0)
                    << "sum " << start + i << ": " << batched[3 * i] << " " << batched[3 * i + 1] << " "
                    << batched[3 * i + 2];
        }
    // The sums that have a length come out unit, with their signs; the others as zeros.
    float unit[3], none[3];
    mesh_normals::StoreUnit(unit, -0.0, 0.0, -3.0);
    mesh_normals::StoreUnit(none, nan, 1.0, 1.0);
    EXPECT_TRUE(std::signbit(unit[0]) && !std::signbit(unit[1]) && unit[2] == -1.0f);
    EXPECT_TRUE(none[0] == 0.0f && none[1] == 0.0f && none[2] == 0.0f);
}

// Two quads' fan sums made at once, a lane each, are those SumFanNormal makes of each: for
// every pair of quads, each in either lane, their corners drawn from values that give
// signed zeros, infinities, not-a-numbers, huge and tiny sums.
TEST(MeshNormals, QuadFanSumsInPairsGiveTheBytesOfTheOneByOneSums)
{
    constexpr float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 2.5f, -0.75f, 3e38f, -1e-40f, 1e-20f, inf, nan, 0.1f};
    constexpr int32_t valueCount = int32_t(sizeof(values) / sizeof(values[0]));
    constexpr int32_t quads = 160, positionCount = 4 * quads;
    std::vector<float> positions;
    uint32_t state = 12345;
    const auto next = [&state] { return (state = state * 1664525u + 1013904223u) >> 8; };
    for (int32_t i = 0; i < 3 * positionCount; ++i) {
        // Mostly plain values, so that most sums are finite.
        const uint32_t r = next();
        positions.push_back(r % 4 ? float(int32_t(r % 9) - 4) * 0.5f : values[(r >> 4) % valueCount]);
    }
    // The first quads by hand: a flat square, one whose corners meet, one with signed zeros,
    // and one whose both steps give -0 for x, which the sum from +0 makes +0.
    const float first[] = {
        0,     0, 0, 1, 0,  0,     1, 1,     0,  0, 1,     0,  //
        1,     1, 1, 1, 1,  1,     1, 1,     1,  1, 1,     1,  //
        -0.0f, 0, 0, 0, -1, -0.0f, 1, -0.0f, 0,  -0.0f, 1, -1, //
        0,     0, 0, 0, 0,  0,     1, 0,     -1, 2, -0.0f, -1, //
    };
    std::copy(std::begin(first), std::end(first), positions.begin());
    std::vector<int32_t> corners(static_cast<size_t>(positionCount));
    for (int32_t c = 0; c < positionCount; ++c) corners[size_t(c)] = int32_t(next() % uint32_t(positionCount));
    for (int32_t c = 0; c < 16; ++c) corners[size_t(c)] = c;
    const auto single = [&](double* n, int32_t q) {
        const int32_t* own = corners.data() + 4 * size_t(q);
        mesh_normals::SumFanNormal(n, 4, [own](int32_t c) { return own[c]; }, positions.data(), positionCount);
    };
    int mismatches = 0;
    for (int32_t a = 0; a < quads; ++a)
        for (int32_t b = 0; b < quads; ++b) {
            double pair[2][3], one[2][3];
            mesh_normals::SumQuadFanNormalPair(pair[0], pair[1], corners.data() + 4 * size_t(a),
                                               corners.data() + 4 * size_t(b), positions.data());
            single(one[0], a);
            single(one[1], b);
            if (std::memcmp(pair, one, sizeof(pair)) != 0 && ++mismatches <= 5)
                ADD_FAILURE() << "quads " << a << " and " << b << ": " << pair[0][0] << " " << pair[0][1] << " "
                              << pair[0][2] << " / " << pair[1][0] << " " << pair[1][1] << " " << pair[1][2];
        }
    EXPECT_EQ(mismatches, 0);
}

// A vertex's normal is the plain sum of its polygons' normals in double, in the order of
// its list, scaled to unit length: for every vertex of a random mesh, and for lists that
// cancel to signed zeros.
TEST(MeshNormals, VertexNormalsAreThePlainSumOfTheirPolygonsInListOrder)
{
    OctreeTestMesh mesh(RandomShape(5, 400, 700));
    mesh.RecomputeNormals(false);
    const auto plain = [](float* out, const int32_t* list, const float* normals, int32_t count) {
        double n[3] = {0.0, 0.0, 0.0};
        for (int32_t k = 1; list && k <= list[0]; ++k)
            if (list[k] >= 0 && list[k] < count)
                for (int a = 0; a < 3; ++a) n[a] += normals[3 * size_t(list[k]) + a];
        mesh_normals::StoreUnit(out, n[0], n[1], n[2]);
    };
    const float* normals = mesh.GetPolygonNormals().GetData();
    const int32_t count = mesh.GetPCount();
    for (int32_t v = 0; v < mesh.GetVCount(); ++v) {
        float expected[3];
        plain(expected, mesh.GetVertexPolygons(v), normals, count);
        ASSERT_EQ(std::memcmp(mesh.GetVertexNormals().GetElement(size_t(v)), expected, 12), 0) << "vertex " << v;
    }
    // Lists out of range in places; normals that cancel on one axis or are signed zeros.
    const float made[] = {-0.0f, 0.5f, 1e-30f, 0.0f, -0.5f, -1e-30f, 0.25f, -0.0f, 3.0f, -0.25f, 0.0f, -3.0f};
    const int32_t lists[][6] = {{4, 0, 1, 2, 3, 0}, {5, 3, -1, 2, 9, 1}, {2, 0, 0, 0, 0, 0}, {3, 1, 3, 0, 0, 0}};
    for (const auto& list : lists) {
        float got[3], expected[3];
        mesh_normals::StoreVertexNormal(got, list, made, 4);
        plain(expected, list, made, 4);
        EXPECT_EQ(std::memcmp(got, expected, 12), 0) << "list of " << list[0];
    }
}

// ==== dirty regions and displacement ====

struct DisplacedGrid {
    explicit DisplacedGrid(int32_t side, int32_t materials = 1) : Mesh(GridShape(side), materials)
    {
        Mesh.Size = 10.0f;
        Mesh.SetDisplacementSource(&Source);
    }
    std::vector<Node*> Leaves()
    {
        std::vector<Node*> leaves;
        Mesh.GetLeafNodes(leaves);
        return leaves;
    }

    FakeDisplacementSource Source;
    OctreeTestMesh Mesh;
};

TEST(MeshDisplacement, UpdatesOnlyWhatADirtyRegionTouched)
{
    DisplacedGrid grid(16);
    OctreeTestMesh& mesh = grid.Mesh;
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) mesh.GetPolygon(p).MaterialIndex = 0;
    grid.Source.SetFlat(0, 255, 0.5f, 0.0f);
    mesh.UpdateDisplacement();
    EXPECT_TRUE(mesh.IsDirtyRegionEmpty());
    for (int32_t v = 0; v < mesh.GetVCount(); ++v) ExpectVector(mesh.Offset(v), 0, 0, 5.0f, 1e-5f);
    for (Node* leaf : grid.Leaves())
        EXPECT_EQ((leaf->Flags & OctreeNodeDisplacementValid) != 0, leaf->GetPolygonRangeCount() > 0);

    // Up to date: a second update recomputes nothing, even though the image changed.
    grid.Source.SetFlat(0, 0, 0.5f, 0.0f);
    mesh.UpdateDisplacement();
    EXPECT_TRUE(mesh.IsDirtyRegionEmpty());
    for (int32_t v = 0; v < mesh.GetVCount(); ++v) ExpectVector(mesh.Offset(v), 0, 0, 5.0f, 1e-5f);

    // A box beside the mesh widens the region and touches no node.
    const float farMin[3] = {100, 100, 100}, farMax[3] = {101, 101, 101};
    mesh.AddDirtyRegion(farMin, farMax);
    EXPECT_FALSE(mesh.IsDirtyRegionEmpty());
    EXPECT_EQ(mesh.DirtyMax[0], 101.0f);
    for (Node* leaf : grid.Leaves())
        EXPECT_EQ((leaf->Flags & OctreeNodeDisplacementValid) != 0, leaf->GetPolygonRangeCount() > 0);

    // A box over one corner of the grid: only the leaves it meets are recomputed.
    const float cornerMin[3] = {0, 0, -1}, cornerMax[3] = {1, 1, 1};
    mesh.AddDirtyRegion(cornerMin, cornerMax);
    std::vector<char> touched(static_cast<size_t>(mesh.GetVCount()), 0);
    const std::vector<int32_t> vertices = mesh.VisibleVertexList();
    for (Node* leaf : grid.Leaves()) {
        if (!OctreeBoxesOverlap(leaf->CellMin, leaf->CellMax, cornerMin, cornerMax)) continue;
        EXPECT_EQ(leaf->Flags & OctreeNodeDisplacementValid, 0u);
        for (int32_t i = leaf->PolygonStart; i < leaf->PolygonEnd; ++i) {
            const int32_t p = mesh.VisiblePolygonList()[static_cast<size_t>(i)];
            for (int32_t c = 0; c < 4; ++c) touched[static_cast<size_t>(mesh.GetPolygonVertex(p, c))] = 1;
        }
    }
    mesh.UpdateDisplacement();
    EXPECT_TRUE(mesh.IsDirtyRegionEmpty());
    EXPECT_EQ(mesh.Offset(0)[2], 0.0f) << "vertex 0 lies in the region";
    for (int32_t v = 0; v < mesh.GetVCount(); ++v) {
        if (!touched[static_cast<size_t>(v)]) {
            EXPECT_NEAR(mesh.Offset(v)[2], 5.0f, 1e-5f) << v;
        }
    }

    // Everything dirty: every vertex follows the new image.
    mesh.MarkAllDirty();
    mesh.UpdateDisplacement();
    for (int32_t v = 0; v < mesh.GetVCount(); ++v) ExpectVector(mesh.Offset(v), 0, 0, 0);
}

TEST(MeshDisplacement, ZeroSizeMeshStillHasAnEmptyAndAFullRegion)
{
    // Nothing has measured the mesh: its size is 0, and its vertices sit far from 0.
    OctreeTestMesh::Shape shape = GridShape(4);
    for (size_t i = 0; i < shape.Positions.size(); ++i) shape.Positions[i] += 50.0f;
    OctreeTestMesh mesh(shape, 1);
    FakeDisplacementSource source;
    source.SetFlat(0, 255, 1.0f, 0.0f);
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) mesh.GetPolygon(p).MaterialIndex = 0;
    mesh.Size = 0.0f;
    mesh.SetDisplacementSource(&source);
    mesh.UpdateDisplacement();
    EXPECT_TRUE(mesh.IsDirtyRegionEmpty());
    mesh.MarkAllDirty();
    EXPECT_FALSE(mesh.IsDirtyRegionEmpty());
    const float point[3] = {50, 50, 50};
    EXPECT_TRUE(OctreePointInBox(point, mesh.DirtyMin, mesh.DirtyMax));
    std::vector<Node*> leaves;
    mesh.GetLeafNodes(leaves);
    for (Node* leaf : leaves) EXPECT_EQ(leaf->Flags & OctreeNodeDisplacementValid, 0u);
}

TEST(MeshDisplacement, EachCornerIsSampledWithItsOwnMaterial)
{
    // Two triangles share the edge 1-2; material 0 pushes out by the full scale, material
    // 1 pulls in by half of it. The shared vertices average the two whichever polygon
    // comes first.
    OctreeTestMesh::Shape shape{{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {{0, 1, 2}, {1, 3, 2}}, {0, 1}, {}};
    OctreeTestMesh::Shape swapped{shape.Positions, {{1, 3, 2}, {0, 1, 2}}, {1, 0}, {}};
    for (const OctreeTestMesh::Shape* s : {&shape, &swapped}) {
        OctreeTestMesh mesh(*s, 2);
        FakeDisplacementSource source;
        source.SetFlat(0, 255, 1.0f, 0.0f);
        source.SetFlat(1, 0, 1.0f, 0.5f);
        mesh.Size = 2.0f;
        mesh.SetDisplacementSource(&source);
        mesh.UpdateDisplacement();
        EXPECT_NEAR(mesh.Offset(0)[2], 2.0f, 1e-6f);
        EXPECT_NEAR(mesh.Offset(3)[2], -1.0f, 1e-6f);
        EXPECT_NEAR(mesh.Offset(1)[2], 0.5f, 1e-6f);
        EXPECT_NEAR(mesh.Offset(2)[2], 0.5f, 1e-6f);
        EXPECT_EQ(source.Requests, 2) << "each material is asked once per update";
    }

    // A material without an image adds nothing and does not count.
    OctreeTestMesh mesh(shape, 2);
    FakeDisplacementSource source;
    source.SetFlat(1, 0, 1.0f, 0.5f);
    mesh.Size = 2.0f;
    mesh.SetDisplacementSource(&source);
    mesh.UpdateDisplacement();
    EXPECT_EQ(mesh.Offset(0)[2], 0.0f);
    EXPECT_NEAR(mesh.Offset(1)[2], -1.0f, 1e-6f);
}

TEST(MeshDisplacement, SamplingIsBilinearAndClampedToTheEdges)
{
    // 2 x 2 texels, first bytes 0, 100 (bottom row), 200, 255 (top row).
    const unsigned char texels[] = {0, 9, 9, 100, 9, 9, 200, 9, 9, 255, 9, 9};
    const DisplacementImage image{texels, 2, 2, 1.0f, 0.0f};
    struct Case {
        float U, W;
        int32_t Value;
    };
    const Case cases[] = {
        {0.25f, 0.25f, 0},   {0.75f, 0.25f, 100}, {0.25f, 0.75f, 200}, {0.75f, 0.75f, 255},
        {0.5f, 0.25f, 50},   {0.5f, 0.5f, 138},   {-3.0f, -3.0f, 0},   {7.0f, 7.0f, 255},
        {7.0f, -1.0f, 100},  {std::numeric_limits<float>::quiet_NaN(), 0.25f, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(SampleDisplacementImage(image, c.U, c.W), c.Value) << c.U << ", " << c.W;
    EXPECT_EQ(SampleDisplacementImage(DisplacementImage{}, 0.5f, 0.5f), 0);

    // An offset equal to sample / 255 displaces nothing.
    OctreeTestMesh mesh(GridShape(1), 1);
    FakeDisplacementSource source;
    source.SetFlat(0, 51, 1.0f, 51.0f / 255.0f);
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) mesh.GetPolygon(p).MaterialIndex = 0;
    mesh.Size = 3.0f;
    mesh.SetDisplacementSource(&source);
    mesh.UpdateDisplacement();
    for (int32_t v = 0; v < mesh.GetVCount(); ++v) ExpectVector(mesh.Offset(v), 0, 0, 0);
}

TEST(MeshDisplacement, MaxDisplacementIsTheLargestScaleOfAnyMaterial)
{
    OctreeTestMesh mesh(GridShape(1), 4);
    FakeDisplacementSource source;
    mesh.Size = 4.0f;
    mesh.UpdateMaxDisplacement();
    EXPECT_EQ(mesh.MaxDisplacement, 0.0f) << "no source";
    mesh.SetDisplacementSource(&source);
    source.SetFlat(0, 0, 0.5f, 0.0f);
    source.SetFlat(2, 0, -2.0f, 0.0f);
    source.SetFlat(9, 0, 100.0f, 0.0f); // beyond the material count
    mesh.UpdateMaxDisplacement();
    EXPECT_EQ(mesh.MaxDisplacement, 8.0f);
}

TEST(MeshDisplacement, EmptyMeshHasNothingToUpdate)
{
    OctreeTestMesh mesh(OctreeTestMesh::Shape{}, 1);
    mesh.MarkAllDirty();
    mesh.UpdateDisplacement();
    EXPECT_TRUE(mesh.IsDirtyRegionEmpty());
    mesh.RecomputeNormals(true);
    mesh.RecomputeNormals(false);
    EXPECT_EQ(mesh.GetVertexNormals().GetCount(), 0u);
}

} // namespace
