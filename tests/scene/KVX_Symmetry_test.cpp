// Mirror pairs: the calculator against a brute-force pairing, its edge cases and bad
// input, and the symmetry manager's switches, sides, hooks and check.
//
// Map of this file:
//   calculator
//   manager
#include "bench/scene/SymmetricMeshes.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMThreadCruncher.h"
#include "mesh/MeshFlags.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SymmetryCalculator.h"
#include "scene/KVX_SymmetryManager.h"
#include "tests/scene/TwoQuadMesh.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// A copy of a mesh's mirror state, unaffected by later calculations. The defaulted comparison
// covers both maps and the plane marks, so one EXPECT_EQ checks all of it. An entry equal to its
// own index means the vertex has no partner in that direction.
struct SymmetryMaps {
    std::vector<int32_t> A, B;
    std::vector<bool> OnPlane;
    bool operator==(const SymmetryMaps&) const = default;
};

SymmetryMaps MapsOf(KVX_Mesh& mesh)
{
    SymmetryMaps maps;
    const int32_t n = mesh.GetVCount();
    // A mesh without maps gives three empty vectors, which CountPairs counts as zero pairs.
    if (!mesh.GetVertexMirrorMapA()) return maps;
    maps.A.assign(mesh.GetVertexMirrorMapA(), mesh.GetVertexMirrorMapA() + n);
    maps.B.assign(mesh.GetVertexMirrorMapB(), mesh.GetVertexMirrorMapB() + n);
    for (int32_t v = 0; v < n; ++v) maps.OnPlane.push_back((mesh.GetVertexRecords()[v].Flags & VertexOnSymmetryPlane) != 0);
    return maps;
}

// The pairing written out plainly: every vertex is compared with every other.
SymmetryMaps BruteForcePairs(KVX_Mesh& mesh, int axis, float tolerance)
{
    const int32_t n = mesh.GetVCount(), polygons = mesh.GetPCount();
    const float offset = mesh.SymmetryOffset;
    const float* q = mesh.GetBasePositions().GetData();
    // NaN fails every ordering comparison and an infinity swamps any sum, so vertices with either
    // are kept out of the polygon ranges, the centres and the candidate search.
    auto finite = [&](int32_t v) {
        return std::isfinite(q[3 * v]) && std::isfinite(q[3 * v + 1]) && std::isfinite(q[3 * v + 2]);
    };
    std::vector<std::vector<int32_t>> around(static_cast<size_t>(n));
    // Side codes: 0 while no polygon has given the vertex a side, 1 for the positive side of the
    // plane, 2 for the negative side, 12 when its polygons disagree.
    std::vector<uint8_t> side(static_cast<size_t>(n), 0);
    for (int32_t p = 0; p < polygons; ++p) {
        const int32_t corners = mesh.GetPolygonCornerCount(p);
        // The range starts reversed, so a polygon without a single finite corner still has lo > hi
        // after the loop and is skipped without giving its corners a side.
        float lo = 1e30f, hi = -1e30f;
        for (int32_t c = 0; c < corners; ++c) {
            const int32_t v = mesh.GetPolygonVertex(p, c);
            // Polygons are visited in ascending order, so looking at the last entry is enough to
            // list a polygon once even if it names the same vertex at two corners.
            if (around[v].empty() || around[v].back() != p) around[v].push_back(p);
            if (!finite(v)) continue;
            lo = std::min(lo, q[3 * v + axis]);
            hi = std::max(hi, q[3 * v + axis]);
        }
        if (lo > hi) continue;
        // From here on the range is measured from the mirror plane: with an offset of 1, a quad
        // spanning x = 0 to 1 becomes -1 to 0.
        lo -= offset;
        hi -= offset;
        const float mid = (lo + hi) * 0.5f;
        uint8_t s = 0;
        // A polygon clear of the plane by more than the tolerance is settled by its nearer end.
        // One that touches or crosses the plane goes by its middle: -1 to 0 has mid -0.5 and gets
        // side 2, and -1 to 1 has mid 0, which is not above the tolerance, so it gets side 2 as
        // well.
        if (lo > tolerance) s = 1;
        else if (hi < -tolerance) s = 2;
        else if (hi - lo < tolerance && mid < tolerance) {
            // Fewer than three corners span no normal, so such a polygon lying in the plane gives
            // no side at all.
            if (corners < 3) continue;
            const float* a = q + 3 * mesh.GetPolygonVertex(p, 0);
            const float* b = q + 3 * mesh.GetPolygonVertex(p, 1);
            const float* c = q + 3 * mesh.GetPolygonVertex(p, 2);
            // The other two axes in cyclic order make this the mirror-axis component of the
            // normal. For axis 0 and corners (0,0,0), (0,1,0), (0,0,1) it is 1*1 - 0*0 = 1, so a
            // polygon facing +x counts as side 2. A zero normal falls to side 1.
            const int i = (axis + 1) % 3, j = (axis + 2) % 3;
            const float normal = (b[i] - a[i]) * (c[j] - a[j]) - (b[j] - a[j]) * (c[i] - a[i]);
            s = normal > 0.0f ? 2 : 1;
        } else s = mid > tolerance ? 1 : 2;
        for (int32_t c = 0; c < corners; ++c) {
            uint8_t& vs = side[mesh.GetPolygonVertex(p, c)];
            // The first polygon sets the side, an agreeing one leaves it, and a differing one
            // turns it into 12. That value is final, because s is 1 or 2 here and can never equal
            // it.
            vs = (vs == 0 || vs == s) ? s : 12;
        }
    }
    auto relative = [&](int32_t v, float out[3]) {
        for (int a = 0; a < 3; ++a) out[a] = q[3 * v + a];
        out[axis] -= offset;
    };
    // The mean of all finite corners of the polygons around v. A corner shared by several of them
    // is counted once for each, v itself included, so the calculator has to weight its centres the
    // same way for the pairs to agree.
    auto centre = [&](int32_t v, float out[3]) {
        double sum[3] = {0, 0, 0};
        int count = 0;
        for (int32_t p : around[v])
            for (int32_t c = 0; c < mesh.GetPolygonCornerCount(p); ++c) {
                const int32_t u = mesh.GetPolygonVertex(p, c);
                if (!finite(u)) continue;
                for (int a = 0; a < 3; ++a) sum[a] += q[3 * u + a];
                ++count;
            }
        for (int a = 0; a < 3; ++a) out[a] = count ? float(sum[a] / count) : q[3 * v + a];
        out[axis] -= offset;
    };
    auto border = [&](int32_t v) { return (mesh.GetVertexRecords()[v].Flags & VertexBorder) != 0; };

    std::vector<int32_t> pos(static_cast<size_t>(n)), neg(static_cast<size_t>(n));
    std::vector<bool> onPlane(static_cast<size_t>(n), false);
    // Both maps start as the identity, so a vertex that is skipped or finds no candidate below is
    // already its own partner.
    for (int32_t i = 0; i < n; ++i) pos[i] = neg[i] = i;
    for (int32_t i = 0; i < n; ++i) {
        if (around[i].empty() || !finite(i)) continue;
        float p[3];
        relative(i, p);
        // An inner vertex on the plane has polygons on both sides and carries 12. A border vertex
        // there may have polygons on one side only, so it is recognised by its distance from the
        // plane instead.
        if (side[i] == 12 || (std::fabs(p[axis]) < tolerance && border(i))) {
            onPlane[i] = true;
            continue;
        }
        float best = 1e30f;
        int32_t partner = -1;
        for (int32_t j = 0; j < n; ++j) {
            // Candidates need a different side code, not the opposite one, so a vertex marked 12
            // can be chosen too. It never chooses back, and the mutual check further down then
            // drops that choice.
            if (j == i || around[j].empty() || !finite(j) || side[j] == side[i]) continue;
            float r[3];
            relative(j, r);
            // Mirroring the candidate turns the search into a plain nearest-point search: a
            // perfect partner lands exactly on p and gives a distance of 0.
            r[axis] = -r[axis];
            const float d0 = p[0] - r[0], d1 = p[1] - r[1], d2 = p[2] - r[2];
            float d = d0 * d0 + d1 * d1 + d2 * d2;
            // On a border the position alone can favour a vertex whose surroundings do not match,
            // so half the squared distance between the centres is added, again with the
            // candidate's centre mirrored.
            if (border(i) || border(j)) {
                float ci[3], cj[3];
                centre(i, ci);
                centre(j, cj);
                cj[axis] = -cj[axis];
                const float e0 = ci[0] - cj[0], e1 = ci[1] - cj[1], e2 = ci[2] - cj[2];
                d += 0.5f * (e0 * e0 + e1 * e1 + e2 * e2);
            }
            // The strict comparison gives a tie to the lowest index. A distance that is NaN, or
            // has overflowed past 1e30, never wins, so a vertex with huge coordinates ends up
            // without a partner.
            if (d < best) {
                best = d;
                partner = j;
            }
        }
        // A vertex on side 1 stores its choice in pos and any other in neg. One finished pair
        // therefore fills one entry in each map, at different vertices.
        if (partner >= 0) ((side[i] & 1) ? pos : neg)[i] = partner;
    }
    SymmetryMaps maps;
    maps.A = pos;
    maps.B = neg;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t a = pos[i], b = neg[i];
        // The check reads pos and neg but writes to the copies, so dropping one vertex cannot
        // change the verdict on a later one. In the two-quad test vertex 5 chooses 3, but 3 does
        // not choose 5, so both go back to themselves.
        if ((i != a && i != neg[a]) || (i != b && i != pos[b])) maps.A[i] = maps.B[i] = i;
        if (onPlane[i]) maps.A[i] = maps.B[i] = i;
    }
    maps.OnPlane = onPlane;
    return maps;
}

// Runs one calculation as the manager does, on the calling thread's behalf.
bool Calculate(KVX_SymmetryCalculator& calculator, KVX_Mesh& mesh, int axis, int precision)
{
    // Start returns while the work may still be running. The mesh has to keep its size until
    // WaitAndFinish, which stores the result and returns false if the calculation was stopped.
    calculator.Start(&mesh, axis, precision);
    return calculator.WaitAndFinish();
}

// Going out through one map and back through the other must lead home. The partner is used as an
// index without a range check, so the maps must be equally long and hold valid vertex numbers.
void ExpectMutualOrSelf(const SymmetryMaps& maps)
{
    for (size_t i = 0; i < maps.A.size(); ++i) {
        const int32_t a = maps.A[i], b = maps.B[i];
        EXPECT_TRUE(a == int32_t(i) || maps.B[size_t(a)] == int32_t(i)) << "vertex " << i;
        EXPECT_TRUE(b == int32_t(i) || maps.A[size_t(b)] == int32_t(i)) << "vertex " << i;
    }
}

int32_t CountPairs(const SymmetryMaps& maps)
{
    int32_t pairs = 0;
    // Looking at map A alone counts each pair once: for the pair 0 and 2, A[2] = 0 is counted,
    // while the other half is B[0] = 2 and is not looked at.
    for (size_t i = 0; i < maps.A.size(); ++i) pairs += maps.A[i] != int32_t(i) ? 1 : 0;
    return pairs;
}

} // namespace

// ==== calculator ====

struct SymmetryPairingCase {
    // Becomes the suffix of the test's name, so it has to be unique within the list and made of
    // letters, digits or underscores.
    const char* Name;
    bool Capsule;
    float Jitter;
    int Workers;
    // The number of decimal places of the tolerance relative to the mesh's diagonal: a diagonal of
    // 2 at precision 6 gives 2e-6.
    int Precision;
};

class SymmetryPairing : public ::testing::TestWithParam<SymmetryPairingCase> {};

TEST_P(SymmetryPairing, PairsAsABruteForceSearchDoesMutuallyAndWithMirrorPolygons)
{
    const SymmetryPairingCase& c = GetParam();
    auto mesh = c.Capsule ? MakeSymmetricCapsule(14, 16, c.Jitter) : MakeSymmetricGrid(16, c.Jitter);
    // Declared before the calculator, which keeps using it: locals are destroyed in reverse order,
    // so the pool is still there when the calculator goes.
    TWEMThreadCruncher pool(c.Workers);
    KVX_SymmetryCalculator calculator;
    calculator.SetThreadCruncher(&pool);
    ASSERT_TRUE(Calculate(calculator, *mesh, 0, c.Precision));
    EXPECT_TRUE(calculator.IsValid());

    const SymmetryMaps maps = MapsOf(*mesh);
    // The comparison uses the calculator's own tolerance. With another one, vertices and polygons
    // near the plane could be put on other sides and the maps would differ for that reason alone.
    const SymmetryMaps expected = BruteForcePairs(*mesh, 0, calculator.GetTolerance());
    EXPECT_EQ(maps.A, expected.A);
    EXPECT_EQ(maps.B, expected.B);
    EXPECT_EQ(maps.OnPlane, expected.OnPlane);
    ExpectMutualOrSelf(maps);

    // Every vertex off the plane found its mirror.
    int32_t offPlane = 0;
    for (int32_t v = 0; v < mesh->GetVCount(); ++v) offPlane += maps.OnPlane[v] ? 0 : 1;
    // Each pair accounts for two vertices off the plane, so a single vertex left without a partner
    // breaks the equality.
    EXPECT_EQ(2 * CountPairs(maps), offPlane);
    // Polygon maps: a polygon's corners mirror onto its partner's.
    const int32_t* pa = mesh->GetPolygonMirrorMapA();
    const int32_t* pb = mesh->GetPolygonMirrorMapB();
    int32_t mirrored = 0;
    for (int32_t p = 0; p < mesh->GetPCount(); ++p) {
        // In map A a polygon on the other side is its own partner, since its mirror is stored in
        // map B.
        if (pa[p] == p) continue;
        ++mirrored;
        EXPECT_EQ(pb[pa[p]], p) << "polygon " << p;
        for (int32_t k = 0; k < mesh->GetPolygonCornerCount(p); ++k) {
            // A corner on the plane maps to itself, so the partner polygon must contain that very
            // vertex for the search to succeed.
            const int32_t partner = maps.A[mesh->GetPolygonVertex(p, k)];
            bool found = false;
            for (int32_t l = 0; l < mesh->GetPolygonCornerCount(pa[p]); ++l) found |= mesh->GetPolygonVertex(pa[p], l) == partner;
            EXPECT_TRUE(found) << "polygon " << p << " corner " << k;
        }
    }
    // This holds only if no polygon lies across the plane. The grid here is 16 quads wide; an odd
    // width, as in a later test, leaves a middle column that would break it.
    EXPECT_EQ(2 * mirrored, mesh->GetPCount());
}

// Exact and jittered shapes run with one worker and with four, so a result that depended on how
// the work is split would show up against the brute force. The jittered meshes use the coarser
// precision 3.
INSTANTIATE_TEST_SUITE_P(Meshes, SymmetryPairing,
                         ::testing::Values(SymmetryPairingCase{"ExactGrid", false, 0.0f, 1, 6},
                                           SymmetryPairingCase{"JitteredGrid", false, 2e-4f, 4, 3},
                                           SymmetryPairingCase{"ExactCapsule", true, 0.0f, 4, 6},
                                           SymmetryPairingCase{"JitteredCapsule", true, 1e-4f, 1, 3},
                                           SymmetryPairingCase{"CoarsePrecision", false, 0.0f, 4, 3}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(SymmetryCalculator, TwoQuadsKeepOnlyMutualPairsAndMarkTheBorderOnThePlane)
{
    // Bottom corners 0 1 2, top corners 3 4 5; the plane is x = 1, vertex 5 lifted.
    KVX_Mesh mesh;
    MakeTwoQuads(mesh);
    const float positions[18] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 5};
    ASSERT_TRUE(mesh.SetBasePositions(positions, 6));
    mesh.RebuildTopology();
    // Moves the plane to x = 1, so the bottom corners lie at -1, 0 and 1 relative to it.
    mesh.SymmetryOffset = 1.0f;
    KVX_SymmetryCalculator calculator;
    ASSERT_TRUE(Calculate(calculator, mesh, 0, 6));
    const SymmetryMaps maps = MapsOf(mesh);
    // 0 and 2 choose each other; 3 prefers 2, so 5, which chose 3, keeps itself.
    EXPECT_EQ(maps.A, (std::vector<int32_t>{0, 1, 0, 3, 4, 5}));
    // The same pair seen from the other side: vertex 0 is on the negative side, so its partner 2
    // stands in B, while A holds the way back from 2 to 0.
    EXPECT_EQ(maps.B, (std::vector<int32_t>{2, 1, 2, 3, 4, 5}));
    EXPECT_EQ(maps.OnPlane, (std::vector<bool>{false, true, false, false, true, false}));
    EXPECT_EQ(maps, BruteForcePairs(mesh, 0, calculator.GetTolerance()));
    // The quads are not mirror images, so each polygon is its own.
    EXPECT_EQ(FindMirrorPolygon(mesh, 0, false), 0);
    EXPECT_EQ(FindMirrorPolygon(mesh, 1, true), 1);
}

namespace {

// The mirror polygon rule written out plainly: through the first corner whose partner
// has a polygon (in its list order) whose corners, taken back through the other map, pair
// with the corners exactly as many times as there are corners.
int32_t ReferenceMirrorPolygon(KVX_Mesh& mesh, int32_t p, const int32_t* map, const int32_t* back)
{
    const int32_t n = mesh.GetPolygonCornerCount(p), vertices = mesh.GetVCount();
    for (int32_t l = 0; l < n; ++l) {
        const int32_t v = mesh.GetPolygonVertex(p, l);
        const int32_t w = map[v];
        // A corner that is its own partner lies on the plane or is unpaired, and does not lead to
        // the other side.
        if (w == v) continue;
        // The list holds its length in the first element and the polygon numbers after it, hence k
        // from 1 up to and including list[0]. It may be null.
        const int32_t* list = mesh.GetVertexPolygons(w);
        for (int32_t k = 1; list && k <= list[0]; ++k) {
            const int32_t q = list[k];
            if (q == p || mesh.GetPolygonCornerCount(q) != n) continue;
            int32_t pairs = 0;
            for (int32_t a = 0; a < n; ++a)
                for (int32_t b = 0; b < n; ++b) {
                    const int32_t u = mesh.GetPolygonVertex(q, b);
                    pairs += (u >= 0 && u < vertices && back[u] == mesh.GetPolygonVertex(p, a)) ? 1 : 0;
                }
            // For a quad this means exactly 4 hits among the 16 comparisons. The total is what
            // counts, so two corners of q leading back to the same vertex give two hits.
            if (pairs == n) return q;
        }
    }
    return p;
}

} // namespace

TEST(SymmetryCalculator, StoredMirrorPolygonsFollowTheCornerPairingRule)
{
    // An odd grid has a column of quads across the plane, whose corners lead back to one
    // vertex twice; the capsule has triangle fans around poles on the plane.
    std::unique_ptr<KVX_Mesh> meshes[] = {MakeSymmetricGrid(15), MakeSymmetricGrid(15, 2e-4f),
                                          MakeSymmetricCapsule(9, 12)};
    for (auto& mesh : meshes) {
        KVX_SymmetryCalculator calculator;
        ASSERT_TRUE(Calculate(calculator, *mesh, 0, 3));
        const int32_t* a = mesh->GetVertexMirrorMapA();
        const int32_t* b = mesh->GetVertexMirrorMapB();
        const int32_t* pa = mesh->GetPolygonMirrorMapA();
        const int32_t* pb = mesh->GetPolygonMirrorMapB();
        int32_t mirrored = 0;
        for (int32_t p = 0; p < mesh->GetPCount(); ++p) {
            EXPECT_EQ(pa[p], ReferenceMirrorPolygon(*mesh, p, a, b)) << "polygon " << p;
            // The other direction swaps the roles of the two maps: B leads to the partner and A
            // leads back.
            EXPECT_EQ(pb[p], ReferenceMirrorPolygon(*mesh, p, b, a)) << "polygon " << p;
            EXPECT_EQ(FindMirrorPolygon(*mesh, p, true), pa[p]) << "polygon " << p;
            mirrored += pa[p] != p ? 1 : 0;
        }
        // Without any mirrored polygon the comparisons above would hold trivially, each polygon
        // being its own partner.
        EXPECT_GT(mirrored, 0);
    }
}

TEST(SymmetryCalculator, SetupSizesTheSearchFromTheMesh)
{
    // A triangle of 3 vertices still gets 4 rows; a diagonal of 2 at precision 6 gives a
    // tolerance of 2e-6.
    KVX_Mesh mesh;
    ASSERT_TRUE(mesh.Create(3, 0, 3, 1));
    mesh.GetPolygon(0).SetCornerCount(3);
    for (int c = 0; c < 3; ++c) mesh.GetPolygon(0).Corners[c] = {c, -1};
    // All three points lie on the x axis, so the bounding box is 2 long with no height or depth
    // and its diagonal is exactly 2.
    const float positions[9] = {-1, 0, 0, 1, 0, 0, 0, 0, 0};
    ASSERT_TRUE(mesh.SetBasePositions(positions, 3));
    mesh.RebuildTopology();
    KVX_SymmetryCalculator calculator;
    ASSERT_TRUE(Calculate(calculator, mesh, 0, 6));
    EXPECT_EQ(calculator.GetRows(), 4);
    EXPECT_FLOAT_EQ(calculator.GetDiagonal(), 2.0f);
    EXPECT_FLOAT_EQ(calculator.GetTolerance(), 2e-6f);
    // One polygon gives every corner the same side, and a side never pairs with itself.
    EXPECT_EQ(CountPairs(MapsOf(mesh)), 0);
}

TEST(SymmetryCalculator, APolygonInThePlaneTakesItsSideFromItsNormal)
{
    // Two triangles lying in x = 0, facing +x and -x, each with a partner-less apex off the
    // plane: the facing decides the side, so the apexes pair only across opposite facings.
    for (int flip = 0; flip < 2; ++flip) {
        KVX_Mesh mesh;
        ASSERT_TRUE(mesh.Create(5, 0, 5, 3));
        const int32_t tri[3][3] = {{0, 1, 2}, {0, 2, 3}, {1, 4, 2}};
        for (int p = 0; p < 3; ++p) {
            mesh.GetPolygon(p).SetCornerCount(3);
            for (int c = 0; c < 3; ++c) mesh.GetPolygon(p).Corners[c] = {tri[p][c], -1};
        }
        // Swapping two corners reverses the facing of polygon 0, the one lying in the plane. As
        // listed, its normal component is 1*1 - 0*0 = 1, giving side 2; swapped it is 0*0 - 1*1 =
        // -1, giving side 1.
        if (flip) std::swap(mesh.GetPolygon(0).Corners[1], mesh.GetPolygon(0).Corners[2]);
        const float positions[15] = {0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, -1, 1, 1};
        ASSERT_TRUE(mesh.SetBasePositions(positions, 5));
        mesh.RebuildTopology();
        KVX_SymmetryCalculator calculator;
        ASSERT_TRUE(Calculate(calculator, mesh, 0, 6));
        EXPECT_EQ(MapsOf(mesh), BruteForcePairs(mesh, 0, calculator.GetTolerance())) << "flip " << flip;
    }
}

TEST(SymmetryCalculator, DegenerateBoxesAndBadNumbersNeverReachTheIntegerConversions)
{
    struct Case {
        const char* Name;
        int Flatten;  // bit a: every coordinate a becomes 0
        float Bad;    // y of vertex 7 when not 0
        int Axis;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Flatten 4 has bit 2 set and clears z; 6 has bits 1 and 2 set and clears y and z, leaving the
    // vertices spread along x alone.
    const Case cases[] = {
        {"no extent along the axis", 4, 0.0f, 2},
        {"no extent across the axis", 6, 0.0f, 0},
        {"NaN vertex", 0, nan, 0},
        {"infinite vertex", 0, inf, 0},
        {"huge vertex", 0, 3e38f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto mesh = MakeSymmetricGrid(4);
        std::vector<float> positions(mesh->GetBasePositions().GetData(),
                                     mesh->GetBasePositions().GetData() + 3 * mesh->GetVCount());
        for (int32_t v = 0; v < mesh->GetVCount(); ++v)
            for (int a = 0; a < 3; ++a)
                if (c.Flatten & (1 << a)) positions[3 * v + a] = 0.0f;
        // NaN compares unequal to 0, so the NaN case picks vertex 7 just like the infinite and the
        // huge one.
        const int32_t bad = c.Bad != 0.0f ? 7 : -1;
        if (bad >= 0) positions[3 * bad + 1] = c.Bad;
        mesh->SetBasePositions(positions.data(), mesh->GetVCount());
        KVX_SymmetryCalculator calculator;
        ASSERT_TRUE(Calculate(calculator, *mesh, c.Axis, 6));
        EXPECT_TRUE(calculator.IsValid());
        const SymmetryMaps maps = MapsOf(*mesh);
        ExpectMutualOrSelf(maps);
        if (c.Axis == 2) {
            // No extent along the axis: no pairs.
            EXPECT_EQ(CountPairs(maps), 0);
        } else if (bad >= 0) {
            // The bad vertex keeps itself; the finite ones pair as the brute force does.
            EXPECT_EQ(maps.A[bad], bad);
            EXPECT_EQ(maps.B[bad], bad);
            // 3e38 counts as finite, so the brute force would take it into its ranges and centres.
            // For that case the checks stop at vertex 7 keeping itself and at the mutual rule.
            if (std::isnan(c.Bad) || std::isinf(c.Bad)) {
                const SymmetryMaps expected = BruteForcePairs(*mesh, 0, calculator.GetTolerance());
                EXPECT_EQ(maps.A, expected.A);
                EXPECT_EQ(maps.B, expected.B);
            }
        } else {
            // Vertices that differed only in y or z now coincide and tie with each other, so the
            // test asks for some pairs rather than particular ones.
            EXPECT_GT(CountPairs(maps), 0);
        }
    }
}

TEST(SymmetryCalculator, CalculatorsOnTwoMeshesRunAtOnceWithoutSharingState)
{
    // Different precisions give different search patterns; each keeps its own.
    auto grid = MakeSymmetricGrid(24, 1e-4f);
    auto capsule = MakeSymmetricCapsule(20, 24);
    // Declared after the meshes, so that a failing ASSERT, which leaves the function early,
    // destroys the calculators while their meshes still exist.
    KVX_SymmetryCalculator first, second;
    first.Start(grid.get(), 0, 3);
    // Both are started before either is waited for, which is what lets their work overlap.
    second.Start(capsule.get(), 0, 8);
    ASSERT_TRUE(first.WaitAndFinish());
    ASSERT_TRUE(second.WaitAndFinish());
    EXPECT_EQ(MapsOf(*grid), BruteForcePairs(*grid, 0, first.GetTolerance()));
    EXPECT_EQ(MapsOf(*capsule), BruteForcePairs(*capsule, 0, second.GetTolerance()));
}

TEST(SymmetryCalculator, AStoppedCalculationWritesNothingAndIsNotValid)
{
    auto mesh = MakeSymmetricGrid(64);
    // Gives the mesh maps before the stopped run, so that the later comparison has entries that an
    // unwanted write would change.
    mesh->CreateMirrorMaps();
    const SymmetryMaps before = MapsOf(*mesh);
    {
        KVX_SymmetryCalculator calculator;
        calculator.Start(mesh.get(), 0, 6);
        calculator.RequestStop(true);
        EXPECT_FALSE(calculator.WaitAndFinish());
        EXPECT_FALSE(calculator.IsValid());
        EXPECT_EQ(MapsOf(*mesh).A, before.A);
        // Deleting a running calculator stops it first.
        calculator.Start(mesh.get(), 0, 6);
    }
    // A changed vertex count between start and finish writes nothing either.
    KVX_SymmetryCalculator calculator;
    calculator.Start(mesh.get(), 0, 6);
    // Waits for the thread without storing anything, so the vertex count changes at a known point:
    // after the search and before the results are due to be written.
    calculator.WaitForThread();
    mesh->SetVertexCount(mesh->GetVCount() + 1);
    // True says that the calculation was not stopped. It does not promise that the maps were
    // written, as the count of zero pairs below shows.
    EXPECT_TRUE(calculator.WaitAndFinish());
    EXPECT_EQ(CountPairs(MapsOf(*mesh)), 0);
}

// The idle cleanup runs on the GUI thread while the calculation reads the vertex-polygon
// lists: the table it holds stays, the pairs are a quiet run's, and it is freed after.
TEST(SymmetryCalculator, TheIdleCleanupLeavesACalculationItsTableAndFreesItAfterwards)
{
    auto mesh = MakeSymmetricCapsule(30, 36);
    KVX_SymmetryCalculator quiet;
    ASSERT_TRUE(Calculate(quiet, *mesh, 0, 6));
    const SymmetryMaps expected = MapsOf(*mesh);
    ASSERT_GT(CountPairs(expected), 0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Freed before the start too: the setup builds it again.
        mesh->FreeBucketTables();
        ASSERT_EQ(mesh->GetVertexPolygonTable().Lists, nullptr);
        KVX_SymmetryCalculator calculator;
        // The table has to be held by the time Start returns, because the very next statement may
        // try to free it on this thread.
        calculator.Start(mesh.get(), 0, 6);
        while (calculator.IsRunning()) mesh->FreeBucketTables();
        ASSERT_TRUE(calculator.WaitAndFinish());
        EXPECT_EQ(MapsOf(*mesh), expected);
        // Finishing must give up the hold. If it did not, the cleanup below would leave the table
        // in memory.
        EXPECT_FALSE(mesh->IsVertexPolygonTableHeld());
        mesh->FreeBucketTables();
        EXPECT_EQ(mesh->GetVertexPolygonTable().Lists, nullptr);
    }
}

// ==== manager ====

namespace {

// The callbacks are lambdas without captures, so what they receive has to go into variables they
// can reach without an object. These outlive a test, hence the clearing in the fixture's
// constructor.
std::vector<std::string> SymmetryWarnings;
std::vector<std::string> SymmetryStatuses;

class SymmetryManagerTest : public ::testing::Test {
protected:
    SymmetryManagerTest()
    {
        SymmetryWarnings.clear();
        SymmetryStatuses.clear();
        WEMSystem().SetWarningCallback([](const char* text) { SymmetryWarnings.push_back(text); });
        WEMSystem().SetStatusCallback([](const char* text) { SymmetryStatuses.push_back(text); });
        // The tool supports symmetry but is not made current here. Each test that needs active
        // symmetry sets CurrentTool itself.
        Tool.BehaviourFlags |= KVX_Tool::SymmetryAware;
        Manager().UseSymmetry = true;
    }
    ~SymmetryManagerTest() override
    {
        // Tool is declared after Engine and so is destroyed before it. Clearing the pointer keeps
        // the tool manager from holding the address of a dead tool while the engine shuts down.
        Engine.Managers->ToolManager->CurrentTool = nullptr;
        WEMSystem().SetWarningCallback(nullptr);
        WEMSystem().SetStatusCallback(nullptr);
    }
    KVX_SymmetryManager& Manager() { return *Engine.Managers->SymmetryManager; }
    // A scene object with a symmetric grid mesh; the object manager owns it.
    KVX_Object* AddGridObject(float jitter = 0.0f)
    {
        KVX_Object* object = Engine.Managers->ObjectManager->NewObject();
        KVX_Mesh& mesh = object->CreateMesh();
        auto grid = MakeSymmetricGrid(8, jitter);
        mesh.Create(grid->GetVCount(), 0, grid->GetVCount(), grid->GetPCount());
        // The generator returns a mesh of its own, so its polygons and positions are copied into
        // the one the object created. Topology and bounds are derived from these, which is why
        // they come last.
        for (int32_t p = 0; p < grid->GetPCount(); ++p) mesh.GetPolygon(p).CopyFrom(grid->GetPolygon(p));
        mesh.SetBasePositions(grid->GetBasePositions().GetData(), grid->GetVCount());
        mesh.RebuildTopology();
        mesh.UpdateBounds();
        return object;
    }

    TestEngine Engine;
    KVX_Tool Tool;
};

} // namespace

TEST_F(SymmetryManagerTest, SymmetryIsActiveOnlyWithASymmetryToolUseSymmetryAndAnEnabledObject)
{
    KVX_Object* object = AddGridObject();
    KVX_Mesh* mesh = object->Mesh.get();
    struct Case {
        const char* Name;
        bool Tool, Aware, Use, Enabled, Active;
    };
    const Case cases[] = {
        {"all set", true, true, true, true, true},     {"no tool", false, true, true, true, false},
        {"tool without symmetry", true, false, true, true, false},
        {"UseSymmetry off", true, true, false, true, false},
        {"object disabled", true, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Engine.Managers->ToolManager->CurrentTool = c.Tool ? &Tool : nullptr;
        Tool.BehaviourFlags = c.Aware ? KVX_Tool::SymmetryAware : 0u;
        Manager().UseSymmetry = c.Use;
        object->SymmetryEnabled = c.Enabled;
        EXPECT_EQ(Manager().IsSymmetryActive(mesh), c.Active);
        // The switches above are plain fields. This call is what carries their combined result
        // over to the mesh's active maps and side.
        Manager().UpdateMeshSymmetry(mesh);
        EXPECT_EQ(mesh->GetActiveVertexMirrorMap1() != nullptr, c.Active);
        // Side 2 is the unflipped active side, 1 the flipped one, and 0 means that symmetry is off
        // for the mesh.
        EXPECT_EQ(mesh->GetSymmetrySide(), c.Active ? 2 : 0);
    }
    // A mesh without an object counts as enabled.
    KVX_Mesh loose;
    EXPECT_TRUE(Manager().IsSymmetryActive(&loose));
}

TEST_F(SymmetryManagerTest, FlippingSwapsTheSidesWithoutComputingThePairsAgain)
{
    Engine.Managers->ToolManager->CurrentTool = &Tool;
    KVX_Object* object = AddGridObject();
    KVX_Mesh* mesh = object->Mesh.get();
    Manager().UpdateAllSymmetry();
    ASSERT_TRUE(Manager().GetCalculator(mesh)->IsValid());
    EXPECT_EQ(mesh->GetActiveVertexMirrorMap1(), mesh->GetVertexMirrorMapA());
    // A mark in the map would vanish with a new calculation.
    const int32_t kept = mesh->GetVertexMirrorMapA()[0];
    mesh->GetVertexMirrorMapA()[0] = -7;

    // -1 switches to the opposite of the current state: flipping goes on here, and in the last
    // test the same value turns symmetry off.
    Manager().SetFlipSymmetryCommand(-1);
    EXPECT_TRUE(Manager().FlipSymmetry);
    EXPECT_EQ(mesh->GetSymmetrySide(), 1);
    EXPECT_EQ(mesh->GetActiveVertexMirrorMap1(), mesh->GetVertexMirrorMapB());
    EXPECT_EQ(mesh->GetActiveVertexMirrorMap2(), mesh->GetVertexMirrorMapA());
    EXPECT_EQ(mesh->GetActivePolygonMirrorMap1(), mesh->GetPolygonMirrorMapB());
    EXPECT_EQ(mesh->GetVertexMirrorMapA()[0], -7);

    // A new axis, offset or precision computes the pairs again when next needed.
    object->SetSelected(true);
    // The command recomputes even though the offset was 0 already, and the overwritten entry gets
    // its value back.
    Manager().SetSymmetryOffsetCommand(0.0f);
    EXPECT_EQ(mesh->GetVertexMirrorMapA()[0], kept);
}

TEST_F(SymmetryManagerTest, ObjectCommandsChangeHighlightedMeshesAndRecomputeTheirPairs)
{
    Engine.Managers->ToolManager->CurrentTool = &Tool;
    KVX_Object* chosen = AddGridObject();
    KVX_Object* other = AddGridObject();
    // Only this object is highlighted, so the second one shows that the commands leave other
    // meshes alone.
    chosen->SetSelected(true);
    Manager().UpdateAllSymmetry();
    const int32_t pairs = CountPairs(MapsOf(*chosen->Mesh));
    ASSERT_GT(pairs, 0);

    Manager().SetSymmetryAxisCommand(1); // the grid is symmetric across x only
    EXPECT_EQ(chosen->Mesh->SymmetryAxis, 1);
    EXPECT_EQ(other->Mesh->SymmetryAxis, 0);
    Manager().SetSymmetryAxisCommand(0);
    EXPECT_EQ(CountPairs(MapsOf(*chosen->Mesh)), pairs);

    Manager().SetSymmetryPrecisionCommand(42.0f);
    // 42 is outside the allowed range and is cut to its upper end.
    EXPECT_EQ(chosen->Mesh->SymmetryPrecision, 10.0f);
    Manager().SetSymmetryEnabledCommand(false);
    EXPECT_EQ(chosen->Mesh->GetActiveVertexMirrorMap1(), nullptr);
    EXPECT_NE(other->Mesh->GetActiveVertexMirrorMap1(), nullptr);
    Manager().SetSymmetryEnabledCommand(true);

    // The offset from the selection: the selected vertices' average along the axis.
    float* weights = chosen->Mesh->GetSelectionWeights().GetData();
    ASSERT_NE(weights, nullptr);
    weights[0] = 1.0f; // x = -1
    weights[1] = 1.0f; // x = -0.75
    Manager().GetSymmetryOffsetFromSelectionCommand();
    // (-1 + -0.75) / 2 = -0.875.
    EXPECT_FLOAT_EQ(chosen->Mesh->SymmetryOffset, -0.875f);
    EXPECT_EQ(other->Mesh->SymmetryOffset, 0.0f);
    weights[0] = weights[1] = 0.0f;
    Manager().GetSymmetryOffsetFromSelectionCommand();
    // With nothing selected there is no average, so the old offset stays and the user gets a
    // warning.
    EXPECT_FLOAT_EQ(chosen->Mesh->SymmetryOffset, -0.875f);
    ASSERT_FALSE(SymmetryWarnings.empty());
    EXPECT_NE(SymmetryWarnings.back().find("Please select at least one vertex"), std::string::npos);
}

TEST_F(SymmetryManagerTest, MeshesRegisterTheirCalculatorsAndDeletingThemRemovesThem)
{
    const size_t before = Manager().GetCalculatorCount();
    KVX_Object* object = AddGridObject();
    EXPECT_EQ(Manager().GetCalculatorCount(), before + 1);
    ASSERT_NE(Manager().GetCalculator(object->Mesh.get()), nullptr);
    object->CreateMesh(); // the old mesh goes, the new one registers
    EXPECT_EQ(Manager().GetCalculatorCount(), before + 1);
    Engine.Managers->ObjectManager->DeleteAllObjects();
    EXPECT_EQ(Manager().GetCalculatorCount(), before);
    AddGridObject();
    Manager().Initialize();
    // The object and its mesh still exist at this point; Initialize empties the manager's list
    // regardless.
    EXPECT_EQ(Manager().GetCalculatorCount(), 0u);
}

TEST_F(SymmetryManagerTest, TurningSymmetryOnWarnsOnceForEachAsymmetricActiveMesh)
{
    Engine.Managers->ToolManager->CurrentTool = &Tool;
    KVX_Object* exact = AddGridObject();
    KVX_Object* rough = AddGridObject(0.05f);
    KVX_Object* disabled = AddGridObject(0.05f);
    exact->SetName("%s", "Exact");
    rough->SetName("%s", "Rough");
    disabled->SymmetryEnabled = 0;

    Manager().SetUseSymmetryCommand(1);
    EXPECT_EQ(SymmetryStatuses, std::vector<std::string>{"Symmetry ON"});
    // One warning for three meshes: the exact one has all its pairs, and the disabled one is just
    // as uneven as the rough one but is not active.
    ASSERT_EQ(SymmetryWarnings.size(), 1u);
    EXPECT_EQ(SymmetryWarnings[0].rfind("In the object Rough, ", 0), 0u) << SymmetryWarnings[0];
    // A grid 8 quads wide has 9 * 9 = 81 vertices.
    EXPECT_NE(SymmetryWarnings[0].find("(of 81)"), std::string::npos);
    // Every mesh got its pairs, whether active or not.
    EXPECT_TRUE(Manager().GetCalculator(disabled->Mesh.get())->IsValid());

    Manager().SetUseSymmetryCommand(-1);
    EXPECT_FALSE(Manager().UseSymmetry);
    EXPECT_EQ(SymmetryStatuses.back(), "Symmetry OFF");
    EXPECT_EQ(exact->Mesh->GetActiveVertexMirrorMap1(), nullptr);
    // Turning symmetry off checks nothing, so no second warning follows.
    EXPECT_EQ(SymmetryWarnings.size(), 1u);
}
