#include "foundation/PointSorter.h"
#include "foundation/TWEMThreadCruncher.h"
#include "tests/mesh/OctreeTestMesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Shape = OctreeTestMesh::Shape;

std::unique_ptr<OctreeTestMesh> MakeMesh(const Shape& shape)
{
    return std::make_unique<OctreeTestMesh>(shape, 0, true);
}

std::vector<int32_t> Resolved(const TWEMPolyMesh& mesh, int32_t p)
{
    std::vector<int32_t> corners;
    for (int32_t c = 0; c < mesh.GetPolygonCornerCount(p); ++c) corners.push_back(mesh.GetPolygonVertex(p, c));
    return corners;
}

std::vector<int32_t> Stored(const TWEMPolyMesh& mesh, int32_t p)
{
    std::vector<int32_t> corners;
    for (int32_t c = 0; c < mesh.GetPolygonCornerCount(p); ++c) corners.push_back(mesh.GetPolygonStoredVertex(p, c));
    return corners;
}

bool MastersAreIdentity(const TWEMPolyMesh& mesh)
{
    for (int32_t v = 0; v < mesh.GetVertexRecordCount(); ++v)
        if (mesh.GetVertexRecords()[v].WeldMaster != v) return false;
    return true;
}

// Empty when the mesh holds; otherwise what is wrong.
std::string CheckWeldInvariants(const TWEMPolyMesh& mesh)
{
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) {
        const std::vector<int32_t> corners = Resolved(mesh, p);
        if (std::set<int32_t>(corners.begin(), corners.end()).size() != corners.size())
            return "polygon " + std::to_string(p) + " has two corners on one vertex";
    }
    const TWEMVertexRecord* records = mesh.GetVertexRecords();
    for (int32_t v = 0; v < mesh.GetVertexRecordCount(); ++v) {
        const int32_t m = records[v].WeldMaster;
        if (m < 0 || m >= mesh.GetVCount()) return "master of " + std::to_string(v) + " outside the mesh";
        if (records[m].WeldMaster != m) return "master of " + std::to_string(v) + " is welded away";
    }
    return {};
}

// Two unit squares side by side, the second with its own copies of the shared edge
// (vertices 4 and 7), moved right by gap; vertex 8 is used by no polygon and sits at
// z = 10 so that the extent, and with it the tolerance, does not depend on gap.
Shape TwoSquares(float gap)
{
    Shape shape;
    shape.Positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0,
                       1 + gap, 0, 0, 2 + gap, 0, 0, 2 + gap, 1, 0, 1 + gap, 1, 0, 0, 0, 10};
    shape.Faces = {{0, 1, 2, 3}, {4, 5, 6, 7}};
    return shape;
}

TEST(Weld, ReversibleWeldJoinsTheSeamAndUnweldRestoresIt)
{
    auto mesh = MakeMesh(TwoSquares(0.0f));
    ASSERT_EQ(mesh->GetEdgeCount(), 8);
    mesh->WeldCoincidentVertices(1e-4f);

    EXPECT_TRUE(mesh->IsWelded());
    const std::vector<int32_t> left = Resolved(*mesh, 0), right = Resolved(*mesh, 1);
    EXPECT_EQ(right[0], left[1]);
    EXPECT_EQ(right[3], left[2]);
    EXPECT_EQ(Stored(*mesh, 1), (std::vector<int32_t>{4, 5, 6, 7}));
    EXPECT_EQ(mesh->GetEdgeCount(), 7);
    EXPECT_EQ(CheckWeldInvariants(*mesh), "");

    mesh->Unweld();
    EXPECT_FALSE(mesh->IsWelded());
    EXPECT_TRUE(MastersAreIdentity(*mesh));
    EXPECT_EQ(Resolved(*mesh, 1), (std::vector<int32_t>{4, 5, 6, 7}));
    EXPECT_EQ(Resolved(*mesh, 0), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(mesh->GetEdgeCount(), 8);
}

TEST(Weld, PermanentWeldRewritesCornersAndKeepsAnEarlierReversibleWeld)
{
    auto mesh = MakeMesh(TwoSquares(0.0f));
    mesh->WeldVertices(1e-4f, true);
    EXPECT_FALSE(mesh->IsWelded());
    EXPECT_TRUE(MastersAreIdentity(*mesh));
    std::vector<int32_t> left = Stored(*mesh, 0), right = Stored(*mesh, 1);
    EXPECT_EQ(right[0], left[1]);
    EXPECT_EQ(right[3], left[2]);
    EXPECT_EQ(mesh->GetEdgeCount(), 7);

    // A permanent weld that joins nothing new still makes the reversible one permanent.
    auto twice = MakeMesh(TwoSquares(0.0f));
    twice->WeldCoincidentVertices(1e-4f);
    const std::vector<int32_t> before = Resolved(*twice, 1);
    twice->WeldVertices(0.0f, true);
    EXPECT_FALSE(twice->IsWelded());
    EXPECT_TRUE(MastersAreIdentity(*twice));
    EXPECT_EQ(Stored(*twice, 1), before);
    EXPECT_EQ(twice->GetEdgeCount(), 7);
}

TEST(Weld, StaleMastersOfAnUnweldedMeshDoNotComeIntoForce)
{
    auto mesh = MakeMesh(TwoSquares(5.0f));
    mesh->GetVertexRecords()[5].WeldMaster = 0;   // ignored while Welded is clear
    mesh->WeldCoincidentVertices(1e-4f);
    EXPECT_TRUE(mesh->IsWelded());
    EXPECT_EQ(Resolved(*mesh, 1), (std::vector<int32_t>{4, 5, 6, 7}));
}

// The extent is 10 (vertex 8), so tolerance 0.05 is a distance of 0.5.
TEST(Weld, ToleranceIsRelativeToTheExtentAndStrict)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float Tolerance, Gap;
        bool Joined;
    } cases[] = {
        {0.05f, 0.4999f, true},  {0.05f, 0.5f, false}, {0.05f, 0.0f, true}, {0.0f, 0.0f, false},
        {-0.05f, 0.0f, false},   {nan, 0.0f, false},   {0.001f, 0.0f, true},
    };
    for (const Case& c : cases) {
        for (const bool permanent : {false, true}) {
            SCOPED_TRACE(testing::Message() << "tolerance " << c.Tolerance << " gap " << c.Gap << " permanent "
                                            << permanent);
            auto mesh = MakeMesh(TwoSquares(c.Gap));
            mesh->WeldVertices(c.Tolerance, permanent);
            EXPECT_EQ(Resolved(*mesh, 1)[0] == Resolved(*mesh, 0)[1], c.Joined);
            EXPECT_EQ(Resolved(*mesh, 1)[3] == Resolved(*mesh, 0)[2], c.Joined);
            EXPECT_EQ(mesh->IsWelded(), !permanent);
        }
    }

    // A mesh without extent welds nothing, not even vertices in the same place.
    Shape point;
    point.Positions = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    point.Faces = {{0, 1, 2}, {3, 4, 5}};
    auto flat = MakeMesh(point);
    flat->WeldCoincidentVertices(1.0f);
    EXPECT_EQ(Resolved(*flat, 1), (std::vector<int32_t>{3, 4, 5}));

    // A bare root stores no corners and stays as it is.
    KVX_MeshRoot root;
    root.SetVertexCount(3);
    root.WeldVertices(1.0f, true);
    EXPECT_EQ(root.GetVCount(), 3);
}

// Corner vertices by name; p lies first in sorted order, a and b are each within the
// tolerance (0.5) of p but not of each other, everything else is far away.
struct FoldFixture {
    enum { P, A, B, C, D, E, F, G, Far };
    static Shape Make()
    {
        Shape shape;
        shape.Positions = {5, 0, 0,    5, 0.4f, 0,  5, 0, 0.4f, 7, 3, 0,  5, -3, 2,
                           8, -3, 2,   7, 6, 1,     9, 6, 1,    0, 0, 10};
        return shape;
    }
};

TEST(Weld, NoPolygonGetsTwoCornersOnOneVertex)
{
    using F = FoldFixture;
    // A polygon with corners near p on both a and b: only one of them may join p.
    Shape both = F::Make();
    both.Faces = {{F::P, F::D, F::E}, {F::A, F::B, F::C}};
    // A polygon that already uses p and a, and a second polygon of a: a master would act
    // on both, so the reversible weld leaves a alone; the permanent one moves the second.
    Shape shared = F::Make();
    shared.Faces = {{F::P, F::A, F::C, F::D}, {F::A, F::F, F::G}};
    // A lone quad whose two corners are close keeps both.
    Shape quad = F::Make();
    quad.Faces = {{F::P, F::A, F::C, F::D}};

    for (const bool permanent : {false, true}) {
        SCOPED_TRACE(permanent ? "permanent" : "reversible");
        auto mesh = MakeMesh(both);
        mesh->WeldVertices(0.05f, permanent);
        EXPECT_EQ(CheckWeldInvariants(*mesh), "");
        const std::vector<int32_t> q = Resolved(*mesh, 1);
        EXPECT_EQ((q[0] == F::P) + (q[1] == F::P), 1);

        mesh = MakeMesh(shared);
        mesh->WeldVertices(0.05f, permanent);
        EXPECT_EQ(CheckWeldInvariants(*mesh), "");
        EXPECT_EQ(Resolved(*mesh, 0), (std::vector<int32_t>{F::P, F::A, F::C, F::D}));
        EXPECT_EQ(Resolved(*mesh, 1)[0], permanent ? F::P : F::A);

        mesh = MakeMesh(quad);
        mesh->WeldVertices(0.05f, permanent);
        EXPECT_EQ(Resolved(*mesh, 0), (std::vector<int32_t>{F::P, F::A, F::C, F::D}));
    }
}

// A small random mesh: vertices on a coarse lattice, some jittered, so that many coincide
// or nearly do; clustered, all of them lie within 0.05 of each other, so that a weld
// finds more close pairs than vertices. Polygons have 3 or 4 distinct vertices.
Shape RandomShape(std::mt19937& random, bool clustered)
{
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    Shape shape;
    const int v = clustered ? uniform(50, 70) : uniform(4, 24);
    for (int i = 0; i < v; ++i)
        for (int a = 0; a < 3; ++a) {
            const float jitter = uniform(0, 2) == 0 ? float(uniform(-50, 50)) * 1e-3f : 0.0f;
            shape.Positions.push_back(clustered ? jitter / 2 : float(uniform(0, 2)) * 0.5f + jitter);
        }
    if (clustered) shape.Positions.insert(shape.Positions.end(), {0, 0, 1});   // extent 1, in no polygon
    const int polygons = clustered ? uniform(10, 30) : uniform(1, 16);
    for (int p = 0; p < polygons; ++p) {
        std::vector<int32_t> corners;
        const int n = uniform(3, 4);
        while (static_cast<int>(corners.size()) < n) {
            const int32_t c = uniform(0, v - 1);
            if (std::find(corners.begin(), corners.end(), c) == corners.end()) corners.push_back(c);
        }
        shape.Faces.push_back(corners);
    }
    return shape;
}

// The weld written plainly from its description, for an unwelded mesh: every pair of the
// sorter's scan, the full vertex-polygon table, a master only when no polygon of off has
// a corner resolving to pos. Gives the vertex each corner resolves to afterwards.
std::vector<std::vector<int32_t>> PlainWeld(TWEMPolyMesh& mesh, float tolerance, bool permanent)
{
    const int32_t v = mesh.GetVCount();
    mesh.UpdateBounds();
    mesh.BuildVertexPolygonTable();
    float extent = 0.0f;
    for (int a = 0; a < 3; ++a) extent = std::max(extent, mesh.BaseBoxMax[a] - mesh.BaseBoxMin[a]);
    const float t = tolerance * extent;
    TWEMPointSorter sorter(v, mesh.BaseBoxMin, t, 3.0f);
    for (int32_t i = 0; i < v; ++i) sorter.SetPoint(i, mesh.GetBasePositions().GetData() + 3 * i);
    sorter.Sort();

    std::vector<std::vector<int32_t>> corners;
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) corners.push_back(Stored(mesh, p));
    std::vector<int32_t> master(static_cast<size_t>(v));
    std::iota(master.begin(), master.end(), 0);
    std::vector<bool> done(static_cast<size_t>(v), false);
    auto uses = [&](int32_t p, int32_t vertex) {
        for (int32_t c : corners[size_t(p)])
            if (master[size_t(c)] == vertex) return true;
        return false;
    };
    for (int32_t i = 0; i < v; ++i) {
        const int32_t pos = sorter.GetOriginalIndex(i);
        if (done[size_t(pos)]) continue;
        for (int32_t j = i + 1; j < v && sorter.KeysClose(i, j); ++j) {
            if (!sorter.PointsClose(i, j)) continue;
            const int32_t off = sorter.GetOriginalIndex(j);
            const int32_t* list = mesh.GetVertexPolygons(off);
            if (!list || list[0] == 0) continue;
            bool counted = false;
            if (permanent) {
                for (int32_t k = 1; k <= list[0]; ++k) {
                    if (uses(list[k], pos)) continue;
                    for (int32_t& c : corners[size_t(list[k])])
                        if (c == off) c = pos, counted = true;
                }
            } else {
                counted = true;
                for (int32_t k = 1; k <= list[0]; ++k) counted = counted && !uses(list[k], pos);
                if (counted) master[size_t(off)] = pos;
            }
            if (counted) done[size_t(off)] = true;
        }
    }
    for (auto& polygon : corners)
        for (int32_t& c : polygon) c = master[size_t(c)];
    return corners;
}

// Small random meshes welded two times in a row in every combination of modes and
// tolerances: the first weld gives what the plain weld gives, and after either no polygon
// has two corners on one vertex, masters stay one level deep and no corner has moved
// farther than the tolerances.
TEST(Weld, RandomMeshesWeldAsThePlainWeldAndStayUnfolded)
{
    constexpr float Tolerances[] = {0.0f, 0.02f, 0.06f, 0.15f, 0.4f};
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        std::mt19937 random(seed);
        auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
        const bool clustered = seed % 8 == 0;
        const Shape shape = RandomShape(random, clustered);
        const bool modes[2] = {uniform(0, 1) == 1, uniform(0, 1) == 1};
        const float tolerances[2] = {clustered ? 0.1f : Tolerances[uniform(0, 4)], Tolerances[uniform(0, 4)]};

        auto mesh = MakeMesh(shape);
        float extent = 0.0f;
        for (int a = 0; a < 3; ++a) extent = std::max(extent, mesh->BaseBoxMax[a] - mesh->BaseBoxMin[a]);
        float reach = 0.0f;
        for (int step = 0; step < 2; ++step) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step << " permanent " << modes[step]
                                            << " tolerance " << tolerances[step]);
            mesh->WeldVertices(tolerances[step], modes[step]);
            ASSERT_EQ(CheckWeldInvariants(*mesh), "");
            if (step == 0) {
                auto plain = MakeMesh(shape);
                const std::vector<std::vector<int32_t>> expected = PlainWeld(*plain, tolerances[0], modes[0]);
                for (int32_t p = 0; p < mesh->GetPCount(); ++p) ASSERT_EQ(Resolved(*mesh, p), expected[size_t(p)]) << p;
            }
            reach += tolerances[step] * extent;
            const float* positions = mesh->GetBasePositions().GetData();
            for (int32_t p = 0; p < mesh->GetPCount(); ++p) {
                const std::vector<int32_t> corners = Resolved(*mesh, p);
                for (size_t c = 0; c < corners.size(); ++c) {
                    const float* from = positions + 3 * shape.Faces[size_t(p)][c];
                    const float* to = positions + 3 * corners[c];
                    const float d = std::hypot(from[0] - to[0], from[1] - to[1], from[2] - to[2]);
                    ASSERT_LT(d, reach * 1.0001f + 1e-6f) << "polygon " << p << " corner " << c;
                }
            }
        }
    }
}

// A grid cut into 4 x 4 patches, each with its own copies of the vertices along the cuts
// and some jitter, welded as the plain weld welds it; the larger grid has the pair search
// run in pieces on two workers.
TEST(Weld, PatchedGridWeldsAsThePlainWeld)
{
    constexpr int32_t Cuts = 4;
    struct Case {
        int32_t Side, Workers;
        uint32_t Seed;
    } cases[] = {{48, 1, 1}, {192, 2, 2}};
    for (const Case& k : cases) {
        const int32_t patchSide = k.Side / Cuts, pv = patchSide + 1;
        std::mt19937 random(k.Seed);
        std::uniform_real_distribution<float> jitter(-2e-4f, 2e-4f);
        Shape shape;
        for (int32_t patch = 0; patch < Cuts * Cuts; ++patch)
            for (int32_t y = 0; y < pv; ++y)
                for (int32_t x = 0; x < pv; ++x) {
                    const float gx = float((patch % Cuts) * patchSide + x), gy = float((patch / Cuts) * patchSide + y);
                    shape.Positions.insert(shape.Positions.end(), {gx + jitter(random), gy + jitter(random), 0.0f});
                }
        for (int32_t patch = 0; patch < Cuts * Cuts; ++patch)
            for (int32_t y = 0; y < patchSide; ++y)
                for (int32_t x = 0; x < patchSide; ++x) {
                    const int32_t v = patch * pv * pv + y * pv + x;
                    shape.Faces.push_back({v, v + 1, v + pv + 1, v + pv});
                }
        const float tolerance = 0.1f / float(k.Side);   // 0.1 of the grid spacing
        for (const bool permanent : {false, true}) {
            SCOPED_TRACE(testing::Message() << "side " << k.Side << " seed " << k.Seed << " permanent " << permanent);
            auto mesh = MakeMesh(shape);
            ResetThreadCruncher(k.Workers);
            mesh->WeldVertices(tolerance, permanent);
            ResetThreadCruncher(0);
            ASSERT_EQ(CheckWeldInvariants(*mesh), "");
            std::set<int32_t> used;
            for (int32_t p = 0; p < mesh->GetPCount(); ++p)
                for (int32_t c : Resolved(*mesh, p)) used.insert(c);
            EXPECT_EQ(used.size(), size_t(k.Side + 1) * size_t(k.Side + 1));
            auto plain = MakeMesh(shape);
            const std::vector<std::vector<int32_t>> expected = PlainWeld(*plain, tolerance, permanent);
            for (int32_t p = 0; p < mesh->GetPCount(); ++p) ASSERT_EQ(Resolved(*mesh, p), expected[size_t(p)]) << p;
        }
    }
}

// Hundreds of vertices on a few spots give far more close pairs than the weld collects:
// it groups the coincident ones and joins a set of spots close only to each other on its
// own. Whatever the polygons over them (none, separate triangles, shared corners, a grid,
// long polygons) and whichever vertices lie a little apart, it welds as the plain weld.
TEST(Weld, ManyCoincidentVerticesWeldAsThePlainWeld)
{
    constexpr float Tolerance = 1e-3f;   // the extent is 1: vertex (0, 0, 1)
    enum Polygons { None, Triangles, Shared, Grid, Long };
    struct Case {
        const char* Name;
        int32_t Vertices;
        Polygons Kind;
        std::vector<float> Spots;   // x of each spot; vertices go round them
    } cases[] = {
        {"points without polygons", 600, None, {0.0f, 0.5f}},
        {"separate triangles on one spot", 600, Triangles, {0.0f}},
        {"shared corners on one spot", 500, Shared, {0.0f}},
        {"a grid on one spot", 576, Grid, {0.0f}},
        {"long polygons on one spot", 400, Long, {0.0f}},
        // Two spots within the tolerance of each other: one set of close points.
        {"shared corners on two close spots", 500, Shared, {0.0f, 0.6f * Tolerance}},
        // The outer spots are close to the middle one only: no set of mutually close points.
        {"shared corners on a chain of spots", 500, Shared, {0.0f, 0.6f * Tolerance, 1.2f * Tolerance}},
        {"a grid over spots and scattered points", 576, Grid, {0.0f, 0.25f, 0.6f * Tolerance}},
    };
    for (const Case& c : cases) {
        std::mt19937 random(static_cast<uint32_t>(c.Vertices) + c.Kind);
        auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
        Shape shape;
        for (int32_t i = 0; i < c.Vertices; ++i) {
            const float x = c.Spots[static_cast<size_t>(i) % c.Spots.size()];
            // One in ten a point of its own where spots are mixed with others.
            const bool scattered = c.Spots.size() == 3 && c.Kind == Grid && uniform(0, 9) == 0;
            shape.Positions.insert(shape.Positions.end(), {scattered ? float(uniform(1, 99)) * 0.01f : x, 0.0f, 0.0f});
        }
        shape.Positions.insert(shape.Positions.end(), {0, 0, 1});
        const int32_t v = c.Vertices;
        if (c.Kind == Triangles)
            for (int32_t a = 0; a + 2 < v; a += 3) shape.Faces.push_back({a, a + 1, a + 2});
        if (c.Kind == Grid) {
            const int32_t side = static_cast<int32_t>(std::sqrt(double(v)));
            for (int32_t y = 0; y + 1 < side; ++y)
                for (int32_t x = 0; x + 1 < side; ++x)
                    shape.Faces.push_back({y * side + x, y * side + x + 1, (y + 1) * side + x + 1, (y + 1) * side + x});
        }
        if (c.Kind == Shared || c.Kind == Long)
            for (int32_t p = 0; p < v / 2; ++p) {
                const int corners = c.Kind == Long ? uniform(20, 60) : uniform(3, 4);
                const int32_t near = uniform(0, v - 1);   // corners mostly near each other in index
                std::vector<int32_t> face;
                while (static_cast<int>(face.size()) < corners) {
                    const int32_t corner = uniform(0, 3) == 0 ? uniform(0, v - 1) : (near + uniform(0, 12)) % v;
                    if (std::find(face.begin(), face.end(), corner) == face.end()) face.push_back(corner);
                }
                shape.Faces.push_back(face);
            }
        for (const bool permanent : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.Name << (permanent ? ", permanent" : ", reversible"));
            auto mesh = MakeMesh(shape);
            mesh->WeldVertices(Tolerance, permanent);
            ASSERT_EQ(CheckWeldInvariants(*mesh), "");
            auto plain = MakeMesh(shape);
            const std::vector<std::vector<int32_t>> expected = PlainWeld(*plain, Tolerance, permanent);
            for (int32_t p = 0; p < mesh->GetPCount(); ++p) ASSERT_EQ(Resolved(*mesh, p), expected[size_t(p)]) << p;
        }
    }
}

TEST(MirrorMaps, ShrinkingKeepsEveryPartnerInsideAndBothMapsInverse)
{
    KVX_MeshRoot mesh;
    mesh.SetVertexCount(6);
    mesh.SetPolygonCount(4);
    mesh.CreateMirrorMaps();
    // Pairs 0-5 and 1-4 (vertices), 0-3 and 1-2 (polygons); A one side, B the other.
    const int32_t pairs[][2] = {{0, 5}, {1, 4}};
    for (const auto& pair : pairs) {
        mesh.GetVertexMirrorMapA()[pair[0]] = pair[1];
        mesh.GetVertexMirrorMapB()[pair[1]] = pair[0];
        mesh.GetPolygonMirrorMapA()[pair[0]] = 3 - pair[0];
        mesh.GetPolygonMirrorMapB()[3 - pair[0]] = pair[0];
    }
    mesh.SetSymmetrySide(false, false);
    ASSERT_NE(mesh.GetActivePolygonMirrorMap1(), nullptr);

    mesh.SetVertexCount(5);
    mesh.SetPolygonCount(3);
    const int32_t expectVertexA[] = {0, 4, 2, 3, 4}, expectVertexB[] = {0, 1, 2, 3, 1};
    const int32_t expectPolygonA[] = {0, 2, 2}, expectPolygonB[] = {0, 1, 1};
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(mesh.GetVertexMirrorMapA()[i], expectVertexA[i]) << i;
        EXPECT_EQ(mesh.GetVertexMirrorMapB()[i], expectVertexB[i]) << i;
    }
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(mesh.GetPolygonMirrorMapA()[i], expectPolygonA[i]) << i;
        EXPECT_EQ(mesh.GetPolygonMirrorMapB()[i], expectPolygonB[i]) << i;
    }
    // Resizing leaves the side to be set again; without maps the side gives no active ones.
    EXPECT_EQ(mesh.GetActiveVertexMirrorMap1(), nullptr);
    EXPECT_EQ(mesh.GetActivePolygonMirrorMap1(), nullptr);
    mesh.SetSymmetrySide(false, false);
    EXPECT_EQ(mesh.GetActiveVertexMirrorMap1(), mesh.GetVertexMirrorMapA());
    mesh.SetNoMirrorMaps(true);
    mesh.SetSymmetrySide(false, false);
    EXPECT_EQ(mesh.GetSymmetrySide(), 2);
    EXPECT_EQ(mesh.GetActiveVertexMirrorMap1(), nullptr);
    EXPECT_EQ(mesh.GetActivePolygonMirrorMap2(), nullptr);
    mesh.SetNoMirrorMaps(false);
    EXPECT_TRUE(mesh.HasMirrorMaps());
    mesh.CreateMirrorMaps();
    ASSERT_NE(mesh.GetVertexMirrorMapB(), nullptr);
    EXPECT_EQ(mesh.GetVertexMirrorMapB()[4], 4);
}

TEST(Weld, ShrinkingTheVertexCountDropsMastersThatWereCutOff)
{
    auto mesh = MakeMesh(TwoSquares(0.0f));
    mesh->GetVertexRecords()[3].WeldMaster = 7;
    mesh->GetVertexRecords()[2].WeldMaster = 1;
    mesh->SetWelded(true);
    mesh->SetVertexCount(6);
    EXPECT_EQ(mesh->GetVertexRecords()[3].WeldMaster, 3);
    EXPECT_EQ(mesh->GetVertexRecords()[2].WeldMaster, 1);
}

} // namespace
