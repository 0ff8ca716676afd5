/*
 * Checks what a polygon mesh derives from its corners: edges kept in buckets, border and seam
 * flags, lists of polygons per texture vertex, and visible lists. Small meshes whose results can
 * be counted by hand come first. Later tests compare the edge build with a plain two-pass build
 * written here, over generated meshes, several worker counts, rebuilds and a failed allocation.
 * The worker count and the allocation hook outlive a single mesh, so the tests that change them
 * put them back. Generated meshes use fixed seeds, which keeps a failure repeatable.
 */
#include "mesh/WEMPolyMesh2.h"

#include "foundation/MemoryUtils.h"
#include "foundation/TWEMThreadCruncher.h"
#include "tests/mesh/OctreeTestMesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

// One polygon corner as vertex index and texture vertex index, in that order; -1 as T means the
// corner has no texture vertex.
struct Corner {
    int32_t V, T;
};

// A mesh of the given polygons; texture vertex t gets the coordinates (t, 2t) unless
// uv says otherwise.
void Build(TWEMPolyMesh& mesh, int32_t vertices, int32_t textureVertices,
           const std::vector<std::vector<Corner>>& polygons, const std::vector<float>& uv = {})
{
    // A failed ASSERT leaves only this helper, not the calling test, which then goes on with a
    // half-built mesh.
    ASSERT_TRUE(mesh.Create(vertices, textureVertices, vertices, static_cast<int32_t>(polygons.size())));
    float* coordinates = mesh.GetTextureCoordinates().GetData();
    for (int32_t t = 0; t < textureVertices; ++t) {
        // A non-empty uv must hold two floats for each texture vertex. By default texture vertex 3
        // lies at (3, 6), so different indices also mean different coordinates and count as a
        // seam.
        coordinates[2 * t] = uv.empty() ? float(t) : uv[2 * t];
        coordinates[2 * t + 1] = uv.empty() ? float(2 * t) : uv[2 * t + 1];
    }
    for (size_t p = 0; p < polygons.size(); ++p) {
        TWEMPolygon& polygon = mesh.GetPolygon(static_cast<int32_t>(p));
        ASSERT_TRUE(polygon.SetCornerCount(static_cast<int32_t>(polygons[p].size())));
        for (size_t c = 0; c < polygons[p].size(); ++c) polygon.Corners[c] = {polygons[p][c].V, polygons[p][c].T};
    }
    // Comes last so that the table is made from the corners filled in above.
    mesh.BuildVertexPolygonTable();
}

// Puts the four slots in one vector, so a single comparison covers them and a failure prints them
// all; -1 marks a free slot.
std::vector<int32_t> Slots(const TWEMEdge& edge)
{
    return {edge.Polygons[0], edge.Polygons[1], edge.Polygons[2], edge.Polygons[3]};
}

// Masks out the other bits, so that a selected or hidden vertex does not disturb a comparison of
// border and seam.
int32_t Flags(const TWEMPolyMesh& mesh, int32_t v)
{
    return mesh.GetVertexRecords()[v].Flags & (VertexBorder | VertexSeam);
}

// A closed cube of six quads over vertices 0..7 (bit 0 x, bit 1 y, bit 2 z).
const std::vector<std::vector<int32_t>> CubeQuads = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                                     {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};

} // namespace

// The triangles 0-1-2 and 2-1-3 have three sides each and share the edge 1-2, which leaves 3 + 3 -
// 1 = 5 edges. The cases vary only the texture vertices, to show when the second side of the
// shared edge is recorded as different.
TEST(Topology, TwoTrianglesSharingAnEdgeGiveFiveEdgesAndBothSides)
{
    struct Case {
        const char* Name;
        int32_t TextureVertices;
        std::vector<int32_t> SecondTriangleT;   // at vertices 2, 1, 3
        std::vector<float> UV;
        bool Seam;
    };
    // In the third case texture vertices 4 and 5 lie at (1, 1) and (2, 2), just like 1 and 2. The
    // indices differ but the coordinates agree, so this must not count as a seam.
    const std::vector<Case> cases = {
        {"same texture vertices", 4, {2, 1, 3}, {}, false},
        {"UV seam", 6, {5, 4, 3}, {}, true},
        {"other indices, same coordinates", 6, {5, 4, 3}, {0, 0, 1, 1, 2, 2, 3, 3, 1, 1, 2, 2}, false},
        {"no texture vertices", 0, {-1, -1, -1}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TWEMPolyMesh mesh;
        const int32_t t0 = c.TextureVertices ? 0 : -1;
        const int32_t t1 = c.TextureVertices ? 1 : -1;
        const int32_t t2 = c.TextureVertices ? 2 : -1;
        Build(mesh, 4, c.TextureVertices,
              {{{0, t0}, {1, t1}, {2, t2}},
               {{2, c.SecondTriangleT[0]}, {1, c.SecondTriangleT[1]}, {3, c.SecondTriangleT[2]}}},
              c.UV);
        mesh.BuildEdges();
        ASSERT_EQ(mesh.GetEdgeCount(), 5);
        EXPECT_EQ(mesh.GetEdgeBuckets().Total, 5);
        // Bucket after bucket, in the order the edges were found.
        const std::vector<std::pair<int32_t, int32_t>> order = {{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}};
        // An edge lies in the bucket of its lower vertex: bucket 0 holds 0-1 and 0-2, bucket 1
        // holds 1-2 and 1-3, bucket 2 holds 2-3. The closing side 2-0 of the first triangle is
        // therefore listed before 1-2, although it was met later.
        for (size_t e = 0; e < order.size(); ++e) {
            EXPECT_EQ(mesh.GetEdges()[e].Low, order[e].first);
            EXPECT_EQ(mesh.GetEdges()[e].High, order[e].second);
        }
        // The order of the two ends must not matter to the lookup, so both calls have to give the
        // same edge.
        const TWEMEdge* shared = mesh.FindEdge(2, 1);
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(shared, mesh.FindEdge(1, 2));
        EXPECT_EQ(mesh.FindEdge(0, 3), nullptr);
        EXPECT_EQ(Slots(*shared), (std::vector<int32_t>{0, 1, -1, -1}));
        EXPECT_EQ(Slots(*mesh.FindEdge(0, 1)), (std::vector<int32_t>{0, -1, -1, -1}));
        // The first polygon to meet the edge supplies LowT and HighT, sorted by vertex: LowT
        // belongs to vertex 1 and HighT to vertex 2.
        EXPECT_EQ(shared->LowT, t1);
        EXPECT_EQ(shared->HighT, t2);
        // Without a seam the other pair repeats the first one. This holds for the third case too,
        // where the second triangle's own indices 4 and 5 are not stored.
        const int32_t otherLow = c.Seam ? 4 : t1;
        const int32_t otherHigh = c.Seam ? 5 : t2;
        EXPECT_EQ(shared->OtherLowT, otherLow);
        EXPECT_EQ(shared->OtherHighT, otherHigh);

        // No texture vertex has the index -9, so an output left unwritten would fail the checks.
        int32_t atA = -9, atB = -9;
        if (c.Seam) {
            // From either side and either end, the answer is the other side.
            TWEMPolyMesh::FindEdgeOtherSide(*shared, 1, 1, 2, atA, atB);
            EXPECT_EQ(atA, 4);
            EXPECT_EQ(atB, 5);
            // The call names the end by its vertex, then gives the texture vertices at that end
            // and at the opposite one. Starting at vertex 2 with 5 and 4, the results are 2 and 1,
            // again with the starting end first.
            TWEMPolyMesh::FindEdgeOtherSide(*shared, 2, 5, 4, atA, atB);
            EXPECT_EQ(atA, 2);
            EXPECT_EQ(atB, 1);
            TWEMPolyMesh::FindEdgeOtherSide(*shared, 2, 2, 1, atA, atB);
            EXPECT_EQ(atA, 5);
            EXPECT_EQ(atB, 4);
        }
    }
}

TEST(Topology, EdgesSkipRepeatedCornersAndKeepFourPolygons)
{
    TWEMPolyMesh mesh;
    // Polygon 0 repeats vertex 1; polygons 1..5 all use the edge 0-1.
    std::vector<std::vector<Corner>> polygons = {{{0, -1}, {1, -1}, {1, -1}, {2, -1}}};
    for (int32_t k = 0; k < 5; ++k) polygons.push_back({{1, -1}, {0, -1}, {3 + k, -1}});
    Build(mesh, 8, 0, polygons);
    mesh.BuildEdges();
    EXPECT_EQ(mesh.FindEdge(1, 1), nullptr);
    // Polygon 0 gives 0-1, 1-2 and 0-2, its pair 1-1 being skipped. Each of the five triangles
    // shares 0-1 and adds two edges to its own third vertex, which makes 13.
    EXPECT_EQ(mesh.GetEdgeCount(), 3 + 2 * 5);
    // Six polygons use this edge but there are four slots, so polygons 4 and 5 are not recorded.
    EXPECT_EQ(Slots(*mesh.FindEdge(0, 1)), (std::vector<int32_t>{0, 1, 2, 3}));

    // Edges follow the weld: corners of welded vertices meet on the master's edges.
    TWEMPolyMesh welded;
    Build(welded, 5, 0, {{{0, -1}, {1, -1}, {2, -1}}, {{4, -1}, {3, -1}, {1, -1}}});
    welded.GetVertexRecords()[3].WeldMaster = 2;
    welded.SetWelded(true);
    welded.BuildEdges();
    // With vertex 3 standing for 2, the second triangle becomes 4-2-1 and shares 1-2 with the
    // first: 5 edges, where unwelded triangles with one common vertex would have 6.
    EXPECT_EQ(welded.GetEdgeCount(), 5);
    EXPECT_EQ(Slots(*welded.FindEdge(1, 2)), (std::vector<int32_t>{0, 1, -1, -1}));
}

TEST(Topology, BorderAndSeamFlags)
{
    {
        SCOPED_TRACE("lone triangle");
        TWEMPolyMesh mesh;
        Build(mesh, 3, 3, {{{0, 0}, {1, 1}, {2, 2}}});
        // The stale seam bit must be cleared by the update, while the selected bit must survive
        // it.
        mesh.GetVertexRecords()[0].Flags = VertexSeam | VertexSelected;
        mesh.UpdateVertexEdgeFlags();
        for (int32_t v = 0; v < 3; ++v) EXPECT_EQ(Flags(mesh, v), VertexBorder);
        EXPECT_EQ(mesh.GetVertexRecords()[0].Flags & VertexSelected, VertexSelected);   // other bits stay
    }
    {
        SCOPED_TRACE("closed cube");
        TWEMPolyMesh mesh;
        std::vector<std::vector<Corner>> quads;
        // One texture vertex for all corners rules out seams, and each edge of the closed cube has
        // two quads, so no vertex may keep either flag.
        for (const auto& q : CubeQuads) quads.push_back({{q[0], 0}, {q[1], 0}, {q[2], 0}, {q[3], 0}});
        Build(mesh, 8, 1, quads);
        for (int32_t v = 0; v < 8; ++v) mesh.GetVertexRecords()[v].Flags = VertexBorder | VertexSeam;
        mesh.UpdateVertexEdgeFlags();
        for (int32_t v = 0; v < 8; ++v) EXPECT_EQ(Flags(mesh, v), 0) << v;
    }
    {
        SCOPED_TRACE("texture vertices 4 and 9 at vertex 1");
        TWEMPolyMesh mesh;
        Build(mesh, 5, 10, {{{0, 0}, {1, 4}, {2, 2}}, {{2, 2}, {1, 9}, {3, 3}}});
        mesh.UpdateVertexEdgeFlags();
        // Vertex 1 has texture vertex 4 in one triangle and 9 in the other, hence the seam. It is
        // also a border vertex, because the edge 0-1 has a single polygon. Vertex 2 uses texture
        // vertex 2 on both sides and is border only.
        EXPECT_EQ(Flags(mesh, 1), VertexBorder | VertexSeam);
        EXPECT_EQ(Flags(mesh, 2), VertexBorder);
        EXPECT_EQ(Flags(mesh, 4), 0);   // no polygons, no flags
    }
}

TEST(Topology, FanCentreIsBorderOnlyWhenTheFanIsOpen)
{
    // Small fans are counted in place, large ones through a sorted list: both must agree.
    for (int32_t n : {5, 40}) {
        for (bool open : {false, true}) {
            SCOPED_TRACE(testing::Message() << n << (open ? " open" : " closed"));
            TWEMPolyMesh mesh;
            std::vector<std::vector<Corner>> fan;
            // The last triangle wraps round to vertex 1: for n = 5 it is 0, 5, 1. Leaving it out
            // opens the fan, and the edges 0-1 and 0-5 then have one triangle each.
            for (int32_t k = 0; k < (open ? n - 1 : n); ++k)
                fan.push_back({{0, -1}, {1 + k, -1}, {1 + (k + 1) % n, -1}});
            Build(mesh, n + 1, 0, fan);
            mesh.UpdateVertexEdgeFlags();
            EXPECT_EQ(Flags(mesh, 0), open ? VertexBorder : 0);
            // The rim edge 1-2 belongs to one triangle in both forms, so vertex 1 is a border
            // vertex even when the fan is closed.
            EXPECT_EQ(Flags(mesh, 1), VertexBorder);
        }
    }
}

TEST(Topology, TextureVertexPolygonsListEveryCorner)
{
    TWEMPolyMesh mesh;
    Build(mesh, 4, 3, {{{0, 0}, {1, 1}, {2, 0}}, {{2, 2}, {1, 1}, {3, -1}}});
    mesh.BuildTextureVertexPolygons();
    const TWEMBucketTable& table = mesh.GetTextureVertexPolygonTable();
    ASSERT_EQ(table.KeyCount, 3);
    // The first number of a list is its length and the polygon indices follow it.
    auto list = [&](int32_t t) { return std::vector<int32_t>(table.Lists[t] + 1, table.Lists[t] + 1 + table.Lists[t][0]); };
    // Polygon 0 uses texture vertex 0 at two corners and is listed twice: there is one entry for
    // each corner, not for each polygon. The corner with -1 adds nothing.
    EXPECT_EQ(list(0), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(list(1), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(list(2), (std::vector<int32_t>{1}));

    // Freed, the table comes back with the same lists when it is asked for.
    mesh.ReleaseTopologyCaches();
    // The list helper still reads through the first reference, so the checks below rely on both
    // calls giving the same table object.
    const TWEMBucketTable& again = mesh.GetTextureVertexPolygonTable();
    ASSERT_EQ(again.KeyCount, 3);
    EXPECT_EQ(list(0), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(list(1), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(list(2), (std::vector<int32_t>{1}));
}

TEST(Topology, VisibleListsFollowHiddenPolygonsAndMaterials)
{
    TWEMPolyMesh mesh;
    AddMaterials(mesh, 2);
    Build(mesh, 6, 0,
          {{{0, -1}, {1, -1}, {2, -1}}, {{1, -1}, {2, -1}, {3, -1}}, {{2, -1}, {3, -1}, {4, -1}},
           {{3, -1}, {4, -1}, {0, -1}}});
    const int16_t materials[] = {1, -1, 0, 1};
    for (int32_t p = 0; p < 4; ++p) mesh.GetPolygon(p).MaterialIndex = materials[p];

    // Polygons come out grouped by material index, those without a material first, and in index
    // order within a material: polygon 1 (-1), polygon 2 (0), then 0 and 3 (both 1).
    mesh.BuildVisiblePolygons(false);
    ASSERT_EQ(mesh.GetVisiblePolygonCount(), 4);
    EXPECT_EQ(std::vector<int32_t>(mesh.GetVisiblePolygons(), mesh.GetVisiblePolygons() + 4),
              (std::vector<int32_t>{1, 2, 0, 3}));
    EXPECT_EQ(mesh.GetVisibleVertexCount(), 5);   // vertex 5 has no polygon: hidden
    EXPECT_TRUE(mesh.GetVertexRecords()[5].Flags & VertexHidden);

    mesh.GetPolygonFlags()[1] |= PolygonHidden;
    mesh.GetPolygonFlags()[2] |= PolygonHidden;
    mesh.BuildVisiblePolygons(false);
    EXPECT_EQ(std::vector<int32_t>(mesh.GetVisiblePolygons(), mesh.GetVisiblePolygons() + 2),
              (std::vector<int32_t>{0, 3}));
    // Triangles 0 and 3 alone still touch the vertices 0 to 4, so hiding the two between them
    // hides no further vertex.
    EXPECT_EQ(std::vector<int32_t>(mesh.GetVisibleVertices(), mesh.GetVisibleVertices() + 5),
              (std::vector<int32_t>{0, 1, 2, 3, 4}));

    // A material the list does not know keeps index order.
    KVX_Thingy* second = mesh.GetMaterialList().GetMembers()[1];
    // Taken out of the list before it is deleted, so that the list is not left with a dangling
    // pointer. Material index 1 of polygons 0 and 3 now lies past the end of the list.
    mesh.GetMaterialList().RemoveMemberEverywhere(second);
    delete second;
    // With true, polygons 1 and 2 are listed although their hidden bits are still set, and vertex
    // 5 counts as visible although no polygon uses it.
    mesh.BuildVisiblePolygons(true);
    EXPECT_EQ(std::vector<int32_t>(mesh.GetVisiblePolygons(), mesh.GetVisiblePolygons() + 4),
              (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(mesh.GetVisibleVertexCount(), 6);
    EXPECT_FALSE(mesh.GetVertexRecords()[5].Flags & VertexHidden);

    for (int32_t p = 0; p < 4; ++p) mesh.GetPolygonFlags()[p] |= PolygonHidden;
    mesh.BuildVisiblePolygons(false);
    EXPECT_EQ(mesh.GetVisiblePolygonCount(), 0);
    // With nothing visible the list pointer is null, so callers must go by the count before
    // reading it.
    EXPECT_EQ(mesh.GetVisiblePolygons(), nullptr);
    EXPECT_EQ(mesh.GetVisibleVertexCount(), 0);
    for (int32_t v = 0; v < 6; ++v) EXPECT_TRUE(mesh.GetVertexRecords()[v].Flags & VertexHidden);
}

TEST(Topology, EmptyMeshHasNoEdgesFlagsOrLists)
{
    // Create has not been called here, so each build must cope with a mesh that has no vertices or
    // polygons at all.
    TWEMPolyMesh mesh;
    mesh.BuildEdges();
    mesh.UpdateVertexEdgeFlags();
    mesh.BuildTextureVertexPolygons();
    mesh.BuildVisiblePolygons(false);
    EXPECT_EQ(mesh.GetEdgeCount(), 0);
    EXPECT_EQ(mesh.GetEdgeBuckets().BucketCount, 0);
    EXPECT_EQ(mesh.GetVisiblePolygonCount(), 0);
    EXPECT_EQ(mesh.GetVisibleVertexCount(), 0);

    // Vertices without polygons: buckets but no edges.
    ASSERT_TRUE(mesh.Create(3, 0, 3, 0));
    mesh.RebuildTopology();
    // There is one bucket for each vertex, whether or not any edge falls into it.
    EXPECT_EQ(mesh.GetEdgeBuckets().BucketCount, 3);
    EXPECT_EQ(mesh.GetEdgeCount(), 0);
}

TEST(Topology, WorkerCountDoesNotChangeTheResult)
{
    // An irregular mesh: random triangles over a small vertex set, so edges repeat with
    // different texture vertices and buckets hold many entries.
    std::mt19937 random(7);
    constexpr int32_t V = 9000, T = 1500, P = 40000;   // enough vertices to split
    std::vector<std::vector<Corner>> triangles(P);
    for (auto& tri : triangles)
        for (int k = 0; k < 3; ++k)
            tri.push_back({static_cast<int32_t>(random() % V), static_cast<int32_t>(random() % T)});
    struct Result {
        std::vector<TWEMEdge> Edges;
        std::vector<int32_t> Flags;
    };
    // Builds the same mesh with the given number of workers and returns copies, since the mesh and
    // its edge array are gone when the lambda ends.
    auto run = [&](int32_t workers) {
        ResetThreadCruncher(workers);
        TWEMPolyMesh mesh;
        Build(mesh, V, T, triangles);
        mesh.BuildEdges();
        mesh.UpdateVertexEdgeFlags();
        Result r;
        r.Edges.assign(mesh.GetEdges(), mesh.GetEdges() + mesh.GetEdgeCount());
        for (int32_t v = 0; v < V; ++v) r.Flags.push_back(mesh.GetVertexRecords()[v].Flags);
        return r;
    };
    const Result one = run(1);
    const Result eight = run(8);
    // Put back before the checks, because a failing ASSERT leaves the test at once and would carry
    // eight workers into the next one.
    ResetThreadCruncher(0);
    ASSERT_EQ(one.Edges.size(), eight.Edges.size());
    // A comparison of the raw bytes covers the order of the edges as well as their fields.
    EXPECT_EQ(std::memcmp(one.Edges.data(), eight.Edges.data(), one.Edges.size() * sizeof(TWEMEdge)), 0);
    EXPECT_EQ(one.Flags, eight.Flags);
}

namespace {

// The edge build written plainly: one growing list per low vertex, edges appended as the
// corner pairs meet them, then a second walk for the polygon slots.
struct ReferenceEdges {
    // Indexed by the lower vertex of an edge, with the entries in the order they were first met.
    std::vector<std::vector<TWEMEdgeBucketEntry>> Buckets;
    std::vector<TWEMEdge> Edges;
};

// Pass 0 creates the edges and notes seams, pass 1 fills the polygon slots. Corners are read
// through the mesh's accessors, so welds count here as well, but nothing is taken from the mesh's
// own edge build.
ReferenceEdges BuildReferenceEdges(const TWEMPolyMesh& mesh)
{
    const int32_t v = mesh.GetVCount(), t = mesh.GetTVCount();
    const float* uv = t > 0 ? mesh.GetTextureCoordinates().GetData() : nullptr;
    ReferenceEdges r;
    r.Buckets.resize(static_cast<size_t>(v));
    // The returned pointer points into a growing vector and is valid only until the next push_back
    // to that bucket. The loop below appends only when nothing was found, so it holds no such
    // pointer at that moment.
    auto find = [&](int32_t low, int32_t high) -> TWEMEdge* {
        for (TWEMEdgeBucketEntry& entry : r.Buckets[static_cast<size_t>(low)])
            if (entry.Key == high) return &entry.Edge;
        return nullptr;
    };
    auto same = [&](int32_t x, int32_t y) {
        if (x == y) return true;
        // Equal indices have matched already, even two of -1. An index off the list therefore
        // differs from any other index, and uv, which is null without texture vertices, is not
        // read for it.
        if (x < 0 || y < 0 || x >= t || y >= t) return false;
        return std::fabs(uv[2 * x] - uv[2 * y]) < 1e-8f && std::fabs(uv[2 * x + 1] - uv[2 * y + 1]) < 1e-8f;
    };
    for (int pass = 0; pass < 2; ++pass)
        for (int32_t p = 0; p < mesh.GetPCount(); ++p) {
            // A polygon without a corner array counts as having no corners, whatever its count
            // says.
            const int32_t n = mesh.GetPolygon(p).Corners ? mesh.GetPolygon(p).CornerCount : 0;
            for (int32_t i = 0; i < n; ++i) {
                // The last corner pairs with the first to close the polygon. With a single corner
                // both ends are the same vertex, and the pair is skipped below.
                const int32_t next = (i + 1) % n;
                const int32_t a = mesh.GetPolygonVertex(p, i), b = mesh.GetPolygonVertex(p, next);
                const int32_t low = std::min(a, b), high = std::max(a, b);
                // Skips repeated vertices and ends off the mesh. Both passes apply the same test,
                // so in pass 1 the lookup finds each edge that pass 0 created and needs no null
                // check.
                if (a == b || low < 0 || high >= v) continue;
                const int32_t ta = mesh.GetPolygonTVertex(p, i), tb = mesh.GetPolygonTVertex(p, next);
                // The texture vertices swap together with the ends: walking from vertex 2 to
                // vertex 1, the one at vertex 2 becomes tHigh.
                const int32_t tLow = a < b ? ta : tb, tHigh = a < b ? tb : ta;
                TWEMEdge* edge = find(low, high);
                if (pass == 1) {
                    // A polygon that meets the edge twice stops at its own index and takes one
                    // slot. Otherwise it takes the first free slot, and when all four are taken it
                    // is dropped.
                    for (int32_t& slot : edge->Polygons) {
                        if (slot == p) break;
                        if (slot == -1) {
                            slot = p;
                            break;
                        }
                    }
                    continue;
                }
                if (!edge) {
                    // A new edge starts with its other pair equal to its own, which is how an edge
                    // without a seam looks.
                    TWEMEdgeBucketEntry entry{high, {low, high, tLow, tHigh, tLow, tHigh, {-1, -1, -1, -1}}};
                    r.Buckets[static_cast<size_t>(low)].push_back(entry);
                } else if (t > 0 && !(same(tLow, edge->LowT) && same(tHigh, edge->HighT))) {
                    // Each side is compared with the first pair, not with the one stored last, so
                    // among several differing sides the last one met stays.
                    edge->OtherLowT = tLow;
                    edge->OtherHighT = tHigh;
                }
            }
        }
    // Bucket after bucket gives the order that the mesh's flat edge array must have.
    for (const auto& bucket : r.Buckets)
        for (const TWEMEdgeBucketEntry& entry : bucket) r.Edges.push_back(entry.Edge);
    return r;
}

void ExpectSameEdges(const TWEMPolyMesh& mesh, const ReferenceEdges& r)
{
    const TWEMEdgeBuckets& buckets = mesh.GetEdgeBuckets();
    ASSERT_EQ(buckets.BucketCount, static_cast<int32_t>(r.Buckets.size()));
    ASSERT_EQ(mesh.GetEdgeCount(), static_cast<int32_t>(r.Edges.size()));
    EXPECT_EQ(buckets.Total, mesh.GetEdgeCount());
    // A finished build leaves the cursor just past the last bucket, at entry 0.
    EXPECT_EQ(buckets.CursorBucket, buckets.BucketCount);
    EXPECT_EQ(buckets.CursorEntry, 0);
    // An empty mesh may have null pointers here, which memcmp must not be given even for zero
    // bytes.
    if (!r.Edges.empty()) {
        EXPECT_EQ(std::memcmp(mesh.GetEdges(), r.Edges.data(), r.Edges.size() * sizeof(TWEMEdge)), 0);
    }
    const TWEMEdgeBucketEntry* next = buckets.Block;
    for (size_t b = 0; b < r.Buckets.size(); ++b) {
        const TWEMEdgeBucket& bucket = buckets.Buckets[b];
        const auto& expected = r.Buckets[b];
        ASSERT_EQ(bucket.Count, static_cast<int32_t>(expected.size())) << "bucket " << b;
        // Capacity may exceed the count. The next bucket starts after the capacity, so a bucket
        // with 3 edges and room for 5 moves the expected start on by 5.
        ASSERT_GE(bucket.Capacity, bucket.Count) << "bucket " << b;
        ASSERT_EQ(bucket.Entries, next) << "bucket " << b;   // runs of one block, in order
        next += bucket.Capacity;
        if (!expected.empty()) {
            ASSERT_EQ(std::memcmp(bucket.Entries, expected.data(), expected.size() * sizeof(TWEMEdgeBucketEntry)), 0)
                << "bucket " << b;
        }
    }
    // The runs of all buckets together must fit in the allocated block.
    EXPECT_LE(static_cast<size_t>(next - buckets.Block), buckets.BlockCapacity);
}

struct EdgeMeshCase {
    const char* Name;
    int32_t Vertices, TextureVertices;
    std::vector<std::vector<Corner>> Polygons;
    std::vector<float> UV;   // empty: Build's default
    std::vector<std::pair<int32_t, int32_t>> Welds;   // vertex, master
};

std::vector<EdgeMeshCase> EdgeMeshCases()
{
    // Two tests below take the first case by its position, so the quad grid must stay in front.
    // All random cases draw from one generator, so a change to one of them also changes those
    // after it.
    std::vector<EdgeMeshCase> cases;
    std::mt19937 random(11);
    {
        // Enough vertices for the build to split; a UV seam down every 17th column.
        EdgeMeshCase c{"quad grid with seams", 0, 0, {}, {}, {}};
        // 90 by 90 quads over 91 x 91 = 8281 vertices. The texture vertices are doubled, and the
        // upper half serves as the second side of the seams.
        constexpr int32_t Side = 90, VS = Side + 1;
        c.Vertices = VS * VS;
        c.TextureVertices = 2 * c.Vertices;
        for (int32_t y = 0; y < Side; ++y)
            for (int32_t x = 0; x < Side; ++x) {
                // Only the left corners of a seam column are shifted. At x = 17 they use v + 8281
                // while the quad to the left uses v, so the upright edge between them is a seam.
                // Column 0 has no left neighbour and gets none.
                const int32_t v = y * VS + x, shift = x % 17 == 0 ? c.Vertices : 0;
                c.Polygons.push_back({{v, v + shift}, {v + 1, v + 1}, {v + VS + 1, v + VS + 1}, {v + VS, v + VS + shift}});
            }
        cases.push_back(c);
    }
    {
        // Random triangles over few texture coordinates: edges shared by many polygons,
        // sides that differ by index only, seams, vertices used by nothing.
        EdgeMeshCase c{"non-manifold triangles", 7000, 600, {}, {}, {}};
        // The coordinates repeat every 280 indices: texture vertices 0 and 280 both lie at (0, 0),
        // so differing indices need not be a seam.
        for (int32_t t = 0; t < c.TextureVertices; ++t) {
            c.UV.push_back(float(t % 40));
            c.UV.push_back(float(t % 7));
        }
        for (int32_t p = 0; p < 30000; ++p) {
            std::vector<Corner> tri;
            // Corners use the vertices 0 to 4999 only, which leaves the last 2000 buckets empty.
            for (int k = 0; k < 3; ++k)
                tri.push_back({static_cast<int32_t>(random() % 5000), static_cast<int32_t>(random() % 600)});
            c.Polygons.push_back(tri);
        }
        cases.push_back(c);
    }
    {
        // n-gons of 0 to 8 corners, repeated vertices, corners off the mesh (-1, past
        // the end) and texture vertices off the list.
        EdgeMeshCase c{"mixed n-gons, degenerate corners", 5000, 300, {}, {}, {}};
        for (int32_t p = 0; p < 12000; ++p) {
            std::vector<Corner> polygon(random() % 9);
            for (Corner& corner : polygon) {
                // One draw decides the defect of a corner, so about one in a hundred gets each
                // kind: no vertex, vertex 5003 of 5000, no texture vertex, texture vertex 999 of
                // 300, or a copy of corner 0.
                const uint32_t r = random() % 100;
                corner.V = r == 0 ? -1 : r == 1 ? c.Vertices + 3 : static_cast<int32_t>(random() % 300);
                corner.T = r == 2 ? -1 : r == 3 ? 999 : static_cast<int32_t>(random() % 300);
                if (r == 4 && !polygon.empty()) corner = polygon[0];
            }
            c.Polygons.push_back(polygon);
        }
        cases.push_back(c);
    }
    {
        // The cube twice over, the second copy welded onto the first.
        EdgeMeshCase c{"welded cube", 16, 0, {}, {}, {}};
        for (int copy = 0; copy < 2; ++copy)
            for (const auto& q : CubeQuads) {
                std::vector<Corner> quad;
                for (int32_t v : q) quad.push_back({v + 8 * copy, -1});
                c.Polygons.push_back(quad);
            }
        // Once welded, both copies meet on the cube's 12 edges. Each edge then has four quads, two
        // from each copy, and all its slots are filled.
        for (int32_t v = 8; v < 16; ++v) c.Welds.push_back({v, v - 8});
        cases.push_back(c);
    }
    {
        // What a weld of points on one spot leaves: a few vertices in thousands of
        // polygons, their buckets with pairs by the thousand, edges met many times over.
        EdgeMeshCase c{"welded onto a few vertices", 4000, 40, {}, {}, {}};
        for (int32_t p = 0; p < 3000; ++p)
            c.Polygons.push_back({{static_cast<int32_t>(random() % 4000), static_cast<int32_t>(random() % 40)},
                                  {static_cast<int32_t>(random() % 4000), static_cast<int32_t>(random() % 40)},
                                  {static_cast<int32_t>(random() % 4000), static_cast<int32_t>(random() % 40)},
                                  {static_cast<int32_t>(random() % 4000), static_cast<int32_t>(random() % 40)}});
        // About seven vertices in eight get a master among 0 to 4, so those few buckets receive
        // most of the pairs.
        for (int32_t v = 0; v < c.Vertices; ++v)
            if (random() % 8 != 0) c.Welds.push_back({v, static_cast<int32_t>(random() % 5)});
        cases.push_back(c);
    }
    cases.push_back({"isolated vertices only", 50, 0, {}, {}, {}});
    cases.push_back({"empty", 0, 0, {}, {}, {}});
    return cases;
}

} // namespace

TEST(Topology, EdgeBuildMatchesThePlainBuildForAnyWorkerCount)
{
    for (const EdgeMeshCase& c : EdgeMeshCases()) {
        TWEMPolyMesh mesh;
        // The empty case skips Build and stays a mesh on which Create was never called.
        if (c.Vertices > 0) {
            Build(mesh, c.Vertices, c.TextureVertices, c.Polygons, c.UV);
            for (const auto& [vertex, master] : c.Welds) mesh.GetVertexRecords()[vertex].WeldMaster = master;
            mesh.SetWelded(!c.Welds.empty());
        }
        // Worked out once from the corners, before any edge build, so the same expectation serves
        // all worker counts.
        const ReferenceEdges expected = BuildReferenceEdges(mesh);
        for (int32_t workers : {1, 3, 8}) {
            SCOPED_TRACE(testing::Message() << c.Name << ", " << workers << " workers");
            ResetThreadCruncher(workers);
            // Drops the blocks of the previous worker count, so the first build in each round
            // starts without old storage.
            mesh.FreeEdgeBuckets();
            mesh.BuildEdges();
            ExpectSameEdges(mesh, expected);
            // A rebuild reuses the blocks with the last build's entries still in them.
            mesh.BuildEdges();
            ExpectSameEdges(mesh, expected);
        }
        ResetThreadCruncher(0);
    }
}

TEST(Topology, EdgeRebuildsAfterThePolygonsChangeMatchThePlainBuild)
{
    // A few polygons fewer leave room to spare in the blocks of the last build; half of
    // them fewer, then all back, need blocks of another size.
    const EdgeMeshCase c = EdgeMeshCases()[0];
    const int32_t all = static_cast<int32_t>(c.Polygons.size());
    TWEMPolyMesh mesh;
    Build(mesh, c.Vertices, c.TextureVertices, c.Polygons, c.UV);
    mesh.BuildEdges();
    // The grid has 8100 quads, so the builds use 8097, then 4050, then 8100 of them.
    for (int32_t keep : {all - 3, all / 2, all}) {
        SCOPED_TRACE(testing::Message() << keep << " polygons");
        std::vector<std::vector<Corner>> polygons(c.Polygons.begin(), c.Polygons.begin() + keep);
        Build(mesh, c.Vertices, c.TextureVertices, polygons, c.UV);
        mesh.BuildEdges();
        ExpectSameEdges(mesh, BuildReferenceEdges(mesh));
    }
}

namespace {
// Kept at namespace scope so that the allocation hook, a lambda without captures, can read it.
size_t EdgeBlockBytesToFail = 0;
}

TEST(Topology, AnEdgeBuildThatRunsOutOfMemoryLeavesNoEdgesAndTheNextBuildIsWhole)
{
    const EdgeMeshCase c = EdgeMeshCases()[0];
    TWEMPolyMesh mesh;
    Build(mesh, c.Vertices, c.TextureVertices, c.Polygons, c.UV);
    const ReferenceEdges expected = BuildReferenceEdges(mesh);
    mesh.BuildEdges();
    mesh.FreeEdgeBuckets();   // the next build needs a fresh block for its entries
    // The size must equal what the build requests for its entries: 16380 grid edges, 8190 in each
    // direction, times the entry size. Other sizes still succeed, and if the request ever changes,
    // nothing throws and the test fails.
    EdgeBlockBytesToFail = expected.Edges.size() * sizeof(TWEMEdgeBucketEntry);
    SetMemAllocFailHook([](size_t size) { return size == EdgeBlockBytesToFail; });
    EXPECT_THROW(mesh.BuildEdges(), std::bad_alloc);
    // Removed before the rebuild, which asks for a block of the same size again.
    SetMemAllocFailHook(nullptr);
    // A failed build must leave an empty state rather than a half-filled one, so that lookups find
    // nothing and the next build can start over.
    EXPECT_EQ(mesh.GetEdgeBuckets().BucketCount, 0);
    EXPECT_EQ(mesh.GetEdgeCount(), 0);
    EXPECT_EQ(mesh.FindEdge(0, 1), nullptr);
    mesh.BuildEdges();
    ExpectSameEdges(mesh, expected);
}
