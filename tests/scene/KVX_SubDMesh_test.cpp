// Subdivision levels: the three builders, the parent lookups, the level's answers from
// the parent polygons, and the refusals.
//
// Map of this file:
//   level 0
//   full split
//   limited split
//   answers from the parent polygon
//   object manager
#include "foundation/ArrayGrowth.h"
#include "foundation/TWEMThreadCruncher.h"
#include "foundation/TWEMSystem.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/MeshFlags.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SubDMesh.h"
#include "tests/scene/SubDTestMeshes.h"
#include "tests/support/QueuedEvents.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

std::array<int32_t, 4> FaceCorners(const KVX_SubDMesh& level, int32_t f)
{
    const KVX_SubDFace& face = level.GetFaces()[f];
    return {face.c0, face.c1, face.c2, face.c3};
}

std::array<int32_t, 4> LookupOf(const KVX_SubDMesh& level, int32_t v)
{
    const int32_t* entry = level.GetParentLookup() + static_cast<size_t>(v) * 4;
    return {entry[0], entry[1], entry[2], entry[3]};
}

std::unique_ptr<KVX_SubDMesh> LevelZero(KVX_Mesh& mesh)
{
    auto level = std::make_unique<KVX_SubDMesh>();
    EXPECT_TRUE(level->BuildFromBaseMesh(&mesh));
    return level;
}

std::unique_ptr<KVX_SubDMesh> FullSplit(const KVX_SubDMesh& source)
{
    auto level = std::make_unique<KVX_SubDMesh>();
    EXPECT_TRUE(level->SubdivideFrom(source));
    return level;
}

// Every vertex of the lower level keeps its index and position in the higher one.
void ExpectPrefix(const KVX_SubDMesh& lower, const KVX_SubDMesh& higher)
{
    ASSERT_LE(lower.GetVCount(), higher.GetVCount());
    ASSERT_LE(lower.GetTVCount(), higher.GetTVCount());
    for (int32_t v = 0; v < lower.GetVCount(); ++v)
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(lower.GetBasePositions().GetElement(v)[k], higher.GetBasePositions().GetElement(v)[k]) << v;
    for (int32_t t = 0; t < lower.GetTVCount(); ++t)
        for (int k = 0; k < 2; ++k)
            ASSERT_EQ(lower.GetTextureCoordinates().GetElement(t)[k], higher.GetTextureCoordinates().GetElement(t)[k]);
}

} // namespace

// ==== level 0 ====

TEST(SubDLevelZero, PolygonsBecomeFansOfQuadsAroundTheirFirstCorner)
{
    struct Case {
        int32_t Corners;
        std::vector<std::array<int32_t, 4>> Faces;
    };
    const Case cases[] = {
        {3, {{0, 1, 2, 2}}},
        {4, {{0, 1, 2, 3}}},
        {5, {{0, 1, 2, 3}, {0, 3, 4, 4}}},
        {6, {{0, 1, 2, 3}, {0, 3, 4, 5}}},
        {7, {{0, 1, 2, 3}, {0, 3, 4, 5}, {0, 5, 6, 6}}},
    };
    for (const Case& c : cases) {
        KVX_Mesh mesh;
        MakeRegularPolygonMesh(mesh, c.Corners);
        auto level = LevelZero(mesh);
        ASSERT_EQ(level->GetPCount(), static_cast<int32_t>(c.Faces.size())) << c.Corners;
        for (int32_t f = 0; f < level->GetPCount(); ++f) {
            EXPECT_EQ(FaceCorners(*level, f), c.Faces[f]) << c.Corners << " face " << f;
            EXPECT_EQ(level->GetPolygonCornerCount(f), c.Faces[f][3] == c.Faces[f][2] ? 3 : 4);
            EXPECT_EQ(level->GetSourcePolygon(f), 0);
            // The texture corners follow the vertex corners (texture vertex k sits at vertex k).
            for (int k = 0; k < 4; ++k) EXPECT_EQ(level->GetPolygonTVertex(f, k), c.Faces[f][k]);
        }
        EXPECT_EQ(level->GetLevelNumber(), 0);
        EXPECT_EQ(level->GetParentLookup(), nullptr);
        EXPECT_EQ(level->GetVCount(), c.Corners);
    }
}

TEST(SubDLevelZero, ASelectionRestrictsTheFacesButNotTheVertices)
{
    KVX_Mesh mesh;
    MakeQuadStrip(mesh, 2); // quads (0 1 4 3) and (1 2 5 4)
    mesh.GetSelectionWeights().GetData()[2] = 1.0f; // a corner of polygon 1 only
    mesh.SelectionChanged();
    ASSERT_EQ(mesh.GetSelectedPolygonCount(), 1);

    auto level = LevelZero(mesh);
    ASSERT_EQ(level->GetPCount(), 1);
    EXPECT_EQ(level->GetSourcePolygon(0), 1);
    EXPECT_EQ(FaceCorners(*level, 0), (std::array<int32_t, 4>{1, 2, 5, 4}));
    EXPECT_EQ(level->GetVCount(), 6); // vertex 0 and 3 are copied but belong to no face
    EXPECT_EQ(level->GetVertexPolygons(0)[0], 0);
}

TEST(SubDLevelZero, AMeshWithoutTextureVerticesGetsOneAtTheOrigin)
{
    KVX_Mesh mesh;
    MakeQuadStrip(mesh, 1, false);
    auto level = LevelZero(mesh);
    ASSERT_EQ(level->GetTVCount(), 1);
    EXPECT_EQ(level->GetTextureCoordinates().GetElement(0)[0], 0.0f);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(level->GetPolygonTVertex(0, k), 0);
}

// ==== full split ====

TEST(SubDFullSplit, OneQuadGivesFourQuadsAroundItsFacePoint)
{
    KVX_Mesh mesh;
    MakeQuadStrip(mesh, 1); // (0 1 3 2)
    auto zero = LevelZero(mesh);
    auto one = FullSplit(*zero);
    ASSERT_EQ(one->GetPCount(), 4);
    ASSERT_EQ(one->GetVCount(), 9);
    EXPECT_EQ(one->GetLevelNumber(), 1);
    // Face point first (4), then the edge points, the last edge (2, 0) first.
    EXPECT_EQ(LookupOf(*one, 4), (std::array<int32_t, 4>{0, 1, 3, 2}));
    EXPECT_EQ(LookupOf(*one, 5), (std::array<int32_t, 4>{2, 0, 5, 5}));
    EXPECT_EQ(LookupOf(*one, 6), (std::array<int32_t, 4>{0, 1, 6, 6}));
    for (int32_t v = 0; v < 4; ++v) EXPECT_EQ(LookupOf(*one, v), (std::array<int32_t, 4>{v, v, v, v}));
    EXPECT_EQ(FaceCorners(*one, 0), (std::array<int32_t, 4>{0, 6, 4, 5}));
    // The face point sits at the centre; the edge points at their midpoints.
    const float* centre = one->GetBasePositions().GetElement(4);
    EXPECT_FLOAT_EQ(centre[0], 0.5f);
    EXPECT_FLOAT_EQ(centre[1], 0.5f);
    EXPECT_FLOAT_EQ(one->GetBasePositions().GetElement(6)[0], 0.5f);
    EXPECT_FLOAT_EQ(one->GetBasePositions().GetElement(6)[1], 0.0f);
    // Every face keeps the orientation of its source: normals point the same way.
    one->RecomputeNormals(true);
    for (int32_t f = 0; f < 4; ++f) EXPECT_NEAR(one->GetPolygonNormals().GetElement(f)[2], 1.0f, 1e-6f);
    ExpectPrefix(*zero, *one);
}

TEST(SubDFullSplit, TwoQuadsShareTheEdgePointOfTheirCommonEdge)
{
    KVX_Mesh mesh;
    MakeQuadStrip(mesh, 2);
    auto zero = LevelZero(mesh);
    auto one = FullSplit(*zero);
    EXPECT_EQ(one->GetPCount(), 8);
    EXPECT_EQ(one->GetVCount(), 15); // 6 corners, 7 edge points, 2 face points
    int32_t sharedEdgePoints = 0;
    for (int32_t v = 6; v < one->GetVCount(); ++v) {
        const auto entry = LookupOf(*one, v);
        if (entry[2] == v && std::set<int32_t>{entry[0], entry[1]} == std::set<int32_t>{1, 4}) ++sharedEdgePoints;
    }
    EXPECT_EQ(sharedEdgePoints, 1);
}

TEST(SubDFullSplit, TextureEdgesShareAPointExactlyWhenTheyShareTheirTextureVertices)
{
    // Two quads (0 1 4 3) and (1 2 5 4) with the common edge (1, 4); only the second
    // quad's texture corners change. Level 1 has 15 vertices in every case.
    struct Case {
        const char* Name;
        std::array<int32_t, 4> SecondTextureCorners; // -1: the mesh has no texture vertices
        int32_t TextureVertices;
        int32_t LevelTextureVertices;
        bool SharedOnCommonEdge;  // the texture points of (1, 4) in both quads
        bool SharedAcrossEdges;   // first quad's edge (0, 1) and second quad's edge (1, 2)
    };
    const Case cases[] = {
        {"texture vertex k on vertex k", {1, 2, 5, 4}, 6, 6 + 7 + 2, true, false},
        {"a seam along the common edge", {6, 2, 5, 7}, 8, 8 + 8 + 2, false, false},
        // Texture vertex 2 is left unused, and the mesh drops it.
        {"a texture vertex on two vertices", {1, 0, 5, 4}, 6, 5 + 6 + 2, true, true},
        {"no texture vertices", {-1, -1, -1, -1}, 0, 1 + 1 + 2, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        KVX_Mesh mesh;
        const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0};
        std::vector<float> uvs(static_cast<size_t>(c.TextureVertices) * 2);
        for (size_t k = 0; k < uvs.size(); ++k) uvs[k] = 0.1f * static_cast<float>(k);
        const std::array<int32_t, 4> quads[2] = {{0, 1, 4, 3}, {1, 2, 5, 4}};
        ASSERT_TRUE(mesh.Create(6, c.TextureVertices, 6, 2));
        for (int32_t p = 0; p < 2; ++p) {
            TWEMPolygon& polygon = mesh.GetPolygon(p);
            ASSERT_TRUE(polygon.SetCornerCount(4));
            for (size_t k = 0; k < 4; ++k) {
                const int32_t first = c.TextureVertices > 0 ? quads[p][k] : -1;
                polygon.Corners[k] = {quads[p][k], p == 1 ? c.SecondTextureCorners[k] : first};
            }
        }
        ASSERT_TRUE(mesh.SetBasePositions(positions.data(), 6));
        if (c.TextureVertices > 0) {
            ASSERT_TRUE(mesh.SetTextureVertices(uvs.data(), c.TextureVertices));
        }
        mesh.RebuildTopology();
        mesh.ResetWorkingVertices();
        auto zero = LevelZero(mesh);
        auto one = FullSplit(*zero);
        EXPECT_EQ(one->GetVCount(), 15);
        EXPECT_EQ(one->GetTVCount(), c.LevelTextureVertices);
        // Face 4i + j starts at corner j of quad i: its corner 1 is the point of edge j.
        EXPECT_EQ(one->GetPolygonTVertex(1, 1) == one->GetPolygonTVertex(7, 1), c.SharedOnCommonEdge);
        EXPECT_EQ(one->GetPolygonTVertex(0, 1) == one->GetPolygonTVertex(4, 1), c.SharedAcrossEdges);
        EXPECT_EQ(one->GetPolygonVertex(1, 1), one->GetPolygonVertex(7, 1));
    }
}

TEST(SubDFullSplit, ATriangleGivesThreeQuadsAndItsFacePointListsItself)
{
    KVX_Mesh mesh;
    MakeRegularPolygonMesh(mesh, 3);
    auto zero = LevelZero(mesh);
    auto one = FullSplit(*zero);
    ASSERT_EQ(one->GetPCount(), 3);
    EXPECT_EQ(one->GetVCount(), 7);
    EXPECT_EQ(LookupOf(*one, 3), (std::array<int32_t, 4>{0, 1, 2, 3}));
    for (int32_t f = 0; f < 3; ++f) EXPECT_EQ(one->GetPolygonCornerCount(f), 4);
}

TEST(SubDFullSplit, VerticesKeepTheirIndicesUpTheLevelsAndInterpolationMatchesThePositions)
{
    // Without smoothing, a level has its source's shape: carrying the mesh's positions up
    // the lookups gives every level's own positions.
    KVX_Mesh mesh;
    MakeBentGrid(mesh, 5, 4);
    BuildSubDChain(mesh, false, 3);
    ASSERT_EQ(mesh.GetMaxSubDLevel(), 3);
    for (int n = 1; n <= 3; ++n) ExpectPrefix(*mesh.GetSubDLevel(n - 1), *mesh.GetSubDLevel(n));
    const KVX_SubDMesh& top = *mesh.GetSubDLevel(3);
    std::vector<float> carried(static_cast<size_t>(top.GetVCount()) * 3);
    mesh.InterpolateToLevel(3, mesh.GetWorkingPositions().GetData(), carried.data(), 3, 0);
    for (int32_t v = 0; v < top.GetVCount(); ++v)
        for (int k = 0; k < 3; ++k) ASSERT_NEAR(carried[size_t(v) * 3 + k], top.GetBasePositions().GetElement(v)[k], 1e-5f);
    // Starting from level 1's values gives the same.
    std::vector<float> fromOne(carried.begin(), carried.begin() + mesh.GetSubDLevel(1)->GetVCount() * 3);
    std::vector<float> again(carried.size());
    mesh.InterpolateToLevel(3, fromOne.data(), again.data(), 3, 1);
    for (size_t i = 0; i < carried.size(); ++i) ASSERT_NEAR(again[i], carried[i], 1e-5f);
    TakeQueuedEventIDs();
}

TEST(SubDFullSplit, SmoothingMovesEveryVertexToTheMeanOfItsFaceCentroids)
{
    KVX_Mesh mesh;
    MakeQuadStrip(mesh, 1);
    mesh.SmoothVertices = true;
    auto zero = LevelZero(mesh);
    auto one = FullSplit(*zero);
    // Corner 0 has one face (0 6 4 5) with centroid (0.25, 0.25); the face point is in all
    // four faces, whose centroids average to the centre.
    EXPECT_FLOAT_EQ(one->GetBasePositions().GetElement(0)[0], 0.25f);
    EXPECT_FLOAT_EQ(one->GetBasePositions().GetElement(0)[1], 0.25f);
    EXPECT_FLOAT_EQ(one->GetBasePositions().GetElement(4)[0], 0.5f);
    // The working positions still show the unsmoothed shape.
    EXPECT_FLOAT_EQ(one->GetWorkingPositions().GetElement(0)[0], 0.0f);
}

// ==== limited split ====

class SubDLimitedSplit : public ::testing::Test {
protected:
    // One material painting on a map of side texels.
    void GiveMaps(KVX_Mesh& mesh, int32_t colourSide, int32_t displacementSide = 0)
    {
        auto* material = new TWEMMaterial();
        mesh.GetMaterialList().AddMember(material);
        auto attach = [&](const char* channel, int32_t side) {
            Images.push_back(std::make_unique<TWEMMaterialMapSource>());
            Images.back()->SetSize(side, side, 3);
            auto* map = new TWEMMaterialMap();
            map->MapSourceID = Images.back()->GetID();
            mesh.GetMaterialMaps().Add(map);
            material->GetChannel(channel)->SetMapID(map->GetID());
        };
        if (colourSide > 0) attach("Color", colourSide);
        if (displacementSide > 0) attach("Displacement", displacementSide);
        for (int32_t p = 0; p < mesh.GetPCount(); ++p) mesh.GetPolygon(p).MaterialIndex = 0;
    }

    std::vector<std::unique_ptr<TWEMMaterialMapSource>> Images;
};

TEST_F(SubDLimitedSplit, TheLimitBoundaryIsInclusive)
{
    KVX_Mesh mesh;
    MakeQuadStrip(mesh, 2); // UVs spread over the unit square: every edge spans texels
    GiveMaps(mesh, 64);
    auto zero = LevelZero(mesh);
    auto refused = std::make_unique<KVX_SubDMesh>();
    EXPECT_FALSE(refused->SubdivideFromWithLimit(*zero, 7));
    EXPECT_EQ(refused->GetNewFaceCount(), 8);
    EXPECT_EQ(refused->GetPCount(), 0);
    auto one = std::make_unique<KVX_SubDMesh>();
    ASSERT_TRUE(one->SubdivideFromWithLimit(*zero, 8));
    EXPECT_EQ(one->GetPCount(), 8);
    EXPECT_EQ(one->GetVCount(), 15);
    ExpectPrefix(*zero, *one);
}

TEST_F(SubDLimitedSplit, EdgesUnderATexelStayAndTheDisplacementMapReplacesTheColourMap)
{
    struct Case {
        int32_t Colour, Displacement;
        bool Splits;
    };
    // The strip's edges span 0.2 (u) and 0.4 (v) of the texture.
    const Case cases[] = {{1, 0, false}, {1, 4, true}, {64, 1, false}, {64, 0, true}, {0, 0, false}};
    for (const Case& c : cases) {
        KVX_Mesh mesh;
        MakeQuadStrip(mesh, 2);
        float* uv = mesh.GetTextureCoordinates().GetData();
        for (int32_t k = 0; k < mesh.GetTVCount() * 2; ++k) uv[k] *= 0.4f;
        GiveMaps(mesh, c.Colour, c.Displacement);
        auto zero = LevelZero(mesh);
        auto one = std::make_unique<KVX_SubDMesh>();
        EXPECT_EQ(one->SubdivideFromWithLimit(*zero, 1000), c.Splits) << c.Colour << " " << c.Displacement;
        if (!c.Splits) {
            EXPECT_EQ(one->GetPCount(), 0);
        }
    }
}

TEST_F(SubDLimitedSplit, ThreeSplitEdgesGiveARingOfSevenCutIntoThreeQuadsAndATriangle)
{
    // Spans belong to vertices: a vertex with one splits both its edges.
    KVX_Mesh mesh;
    MakeQuadStrip(mesh, 1); // (0 1 3 2)
    float* uv = mesh.GetTextureCoordinates().GetData();
    for (int k = 0; k < 8; ++k) uv[k] = 0.0f;
    uv[2] = 1.0f; // texture vertex 1 at u = 1: edges (0,1) and (1,3) span the map
    GiveMaps(mesh, 4);
    auto zero = LevelZero(mesh);
    auto one = std::make_unique<KVX_SubDMesh>();
    ASSERT_TRUE(one->SubdivideFromWithLimit(*zero, 100));
    // Spans are kept per vertex: vertex 0 and 1 get spans from their outgoing edges (0,1)
    // and (1,3), which makes edges (0,1), (1,3) and (2,0) split: ring of 7, four faces.
    int32_t triangles = 0;
    for (int32_t f = 0; f < one->GetPCount(); ++f) triangles += one->GetPolygonCornerCount(f) == 3 ? 1 : 0;
    EXPECT_EQ(one->GetPCount(), 4);
    EXPECT_EQ(triangles, 1);
    EXPECT_EQ(one->GetVCount(), 4 + 3 + 1);
    ExpectPrefix(*zero, *one);
}

TEST_F(SubDLimitedSplit, NonFiniteAndHugeTextureCoordinatesAreClampedNotConverted)
{
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 3e38f,
                            -3e38f};
    for (float value : values) {
        KVX_Mesh mesh;
        MakeQuadStrip(mesh, 1);
        mesh.GetTextureCoordinates().GetData()[2] = value;
        GiveMaps(mesh, 2048);
        auto zero = LevelZero(mesh);
        auto one = std::make_unique<KVX_SubDMesh>();
        // NaN spans nothing on that edge but the others still split; huge spans split.
        EXPECT_TRUE(one->SubdivideFromWithLimit(*zero, 100)) << value;
        EXPECT_GE(one->GetPCount(), 2) << value;
    }
}

TEST_F(SubDLimitedSplit, FacesWithoutAMaterialOrMapsAreNotSplit)
{
    KVX_Mesh mesh;
    MakeQuadStrip(mesh, 2);
    GiveMaps(mesh, 64);
    mesh.GetPolygon(1).MaterialIndex = 5; // no such material
    auto zero = LevelZero(mesh);
    auto one = std::make_unique<KVX_SubDMesh>();
    ASSERT_TRUE(one->SubdivideFromWithLimit(*zero, 100));
    // Polygon 0 splits fully; its shared edge (1, 4) splits, so polygon 1 takes the edge
    // point of it in its ring: spans are per vertex, and vertices 1 and 4 have one.
    EXPECT_EQ(one->GetSplitFaceCount(), 2);
    int32_t fromSecond = 0;
    for (int32_t f = 0; f < one->GetPCount(); ++f) fromSecond += one->GetSourcePolygon(f) == 1 ? 1 : 0;
    EXPECT_EQ(fromSecond, 4); // edges at vertices 1 and 4 split: a ring of 7
}

// ==== answers from the parent polygon ====

TEST(SubDLevelAnswers, MaterialsHiddenLockedAndDisplayGroupsComeFromTheParentPolygon)
{
    KVX_Mesh mesh;
    MakeQuadStrip(mesh, 2);
    mesh.GetPolygon(0).MaterialIndex = 3;
    mesh.GetPolygon(1).MaterialIndex = 1;
    mesh.GetPolygon(1).DisplayGroups = 0x5;
    mesh.GetPolygonFlags()[1] |= PolygonHidden;
    mesh.GetPolygonFlags()[0] |= PolygonLocked;
    auto zero = LevelZero(mesh);
    auto one = FullSplit(*zero);
    ASSERT_EQ(one->GetPCount(), 8);
    for (int32_t f = 0; f < one->GetPCount(); ++f) {
        const int32_t parent = one->GetSourcePolygon(f);
        EXPECT_EQ(parent, f / 4);
        EXPECT_EQ(one->GetPolygonMaterialIndex(f), mesh.GetPolygonMaterialIndex(parent));
        EXPECT_EQ(one->IsPolygonHidden(f), parent == 1);
        EXPECT_EQ(one->IsPolygonLocked(f), parent == 0);
        EXPECT_EQ(one->IsPolygonHiddenOrLocked(f), true);
        EXPECT_EQ(one->GetPolygonLayerFlags(f), mesh.GetPolygonLayerFlags(parent));
        EXPECT_EQ(one->IsPolygonInLayers(f, 0x4), mesh.IsPolygonInLayers(parent, 0x4));
        EXPECT_EQ(one->GetPolygonColorMapSource(f), mesh.GetPolygonColorMapSource(parent));
    }
    EXPECT_EQ(one->GetObject(), nullptr);
    EXPECT_EQ(one->GetCurrentDeltas(), nullptr);
    EXPECT_EQ(one->GetMaterialCount(), mesh.GetMaterialCount());

    // The visible lists leave out the faces of the hidden parent and their own vertices.
    one->BuildVisiblePolygons(false);
    EXPECT_EQ(one->GetVisiblePolygonCount(), 4);
    const int32_t* visible = one->GetVisibleVertices();
    std::set<int32_t> vertices(visible, visible + one->GetVisibleVertexCount());
    EXPECT_EQ(vertices.count(2), 0u);
    EXPECT_EQ(vertices.count(1), 1u);
    one->BuildVisiblePolygons(true);
    EXPECT_EQ(one->GetVisiblePolygonCount(), 8);

    one->TagPolygon(2);
    EXPECT_TRUE(one->IsPolygonTagged(2));
    one->UntagPolygon(2);
    EXPECT_FALSE(one->IsPolygonTagged(2));
}

namespace {
// The bytes of a level's faces, texture corners, positions, texture coordinates and
// parent lookup, in that order.
std::vector<unsigned char> SubDLevelBytes(const KVX_SubDMesh& level)
{
    std::vector<unsigned char> bytes;
    auto add = [&](const void* data, size_t size) {
        const auto* b = static_cast<const unsigned char*>(data);
        if (size > 0) bytes.insert(bytes.end(), b, b + size);
    };
    const auto faces = static_cast<size_t>(level.GetPCount());
    const auto vertices = static_cast<size_t>(level.GetVCount());
    add(level.GetFaces(), faces * sizeof(KVX_SubDFace));
    add(level.GetFaceUVs(), faces * sizeof(KVX_SubDFaceUV));
    add(level.GetBasePositions().GetData(), level.GetBasePositions().GetByteCount());
    add(level.GetTextureCoordinates().GetData(), level.GetTextureCoordinates().GetByteCount());
    if (level.GetParentLookup()) add(level.GetParentLookup(), vertices * 4 * sizeof(int32_t));
    return bytes;
}
} // namespace

TEST_F(SubDLimitedSplit, OneAndEightWorkersBuildByteIdenticalLevels)
{
    // The left half's texture is squeezed under a texel, so the limited split is partial.
    KVX_Mesh mesh;
    MakeBentGrid(mesh, 40, 30);
    float* uv = mesh.GetTextureCoordinates().GetData();
    for (int32_t t = 0; t < mesh.GetTVCount(); ++t)
        if (uv[t * 2] < 0.5f) uv[t * 2] = uv[t * 2 + 1] = 0.25f;
    GiveMaps(mesh, 64);
    std::vector<unsigned char> built[2][3];
    const int32_t workers[2] = {1, 8};
    for (int w = 0; w < 2; ++w) {
        ResetThreadCruncher(workers[w]);
        auto zero = LevelZero(mesh);
        auto one = FullSplit(*zero);
        auto two = FullSplit(*one);
        auto limited = std::make_unique<KVX_SubDMesh>();
        ASSERT_TRUE(limited->SubdivideFromWithLimit(*zero, 1 << 20));
        EXPECT_GT(limited->GetSplitFaceCount(), 0);
        EXPECT_LT(limited->GetSplitFaceCount(), zero->GetPCount());
        built[w][0] = SubDLevelBytes(*one);
        built[w][1] = SubDLevelBytes(*two);
        built[w][2] = SubDLevelBytes(*limited);
    }
    ResetThreadCruncher(0);
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(built[0][k].size(), built[1][k].size()) << k;
        EXPECT_EQ(std::memcmp(built[0][k].data(), built[1][k].data(), built[0][k].size()), 0) << k;
    }
}

// ==== object manager ====

TEST(SubDCreateLevel, ALevelNeedsTheOneBelowAndLeavesNoPropertyWhenRefused)
{
    KVX_Mesh mesh;
    MakeQuadStrip(mesh, 2);
    EXPECT_EQ(KVX_ObjectManager::CreateSubDLevel(&mesh, 2, true, false), nullptr);
    EXPECT_EQ(mesh.GetPointerProperty("SUBD_LEVEL_2"), nullptr);
    KVX_SubDMesh* zero = KVX_ObjectManager::CreateSubDLevel(&mesh, 0, true, false);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(mesh.GetSubDLevel(0), zero);
    EXPECT_TRUE(zero->HasOctree());
    EXPECT_TRUE(zero->GetNoMirrorMaps());
    // The limited split refuses (no maps): nothing is stored.
    EXPECT_EQ(KVX_ObjectManager::CreateSubDLevel(&mesh, 1, true, true), nullptr);
    EXPECT_EQ(mesh.GetPointerProperty("SUBD_LEVEL_1"), nullptr);
    // A stored level is never replaced.
    EXPECT_EQ(KVX_ObjectManager::CreateSubDLevel(&mesh, 0, true, false), nullptr);
    EXPECT_EQ(mesh.GetSubDLevel(0), zero);
    KVX_SubDMesh* one = KVX_ObjectManager::CreateSubDLevel(&mesh, 1, false, false);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->GetPCount(), 8);
    mesh.DeleteSubDLevels();
}

namespace {
size_t SubDFailFrom = 0;
bool FailLargeGrowth(size_t size)
{
    return size >= SubDFailFrom;
}
std::vector<std::string> SubDWarnings;
} // namespace

TEST(SubDCreateLevel, ALevelThatRunsOutOfMemoryIsRefusedWithAWarningAndTheLevelsBelowStay)
{
    KVX_Mesh mesh;
    MakeBentGrid(mesh, 10, 10); // 100 quads: level 1 has 400 faces of 20 bytes
    mesh.SubdivisionEnabled = true;
    mesh.LimitedSubdivision = false;
    SubDWarnings.clear();
    WEMSystem().SetWarningCallback([](const char* text) { SubDWarnings.push_back(text); });
    SubDFailFrom = 400 * sizeof(KVX_SubDFace);
    SetGrowArrayAllocFailHook(FailLargeGrowth);
    mesh.BuildSubDLevels(3);
    SetGrowArrayAllocFailHook(nullptr);
    WEMSystem().SetWarningCallback(nullptr);

    EXPECT_EQ(mesh.GetMaxSubDLevel(), 0);
    ASSERT_NE(mesh.GetSubDLevel(0), nullptr);
    EXPECT_EQ(mesh.GetSubDLevel(0)->GetPCount(), 100);
    EXPECT_EQ(mesh.GetSubDLevel(1), nullptr);
    EXPECT_TRUE(mesh.SubDLevelsPresent);
    ASSERT_EQ(SubDWarnings.size(), 1u);
    EXPECT_NE(SubDWarnings[0].find("level 1"), std::string::npos) << SubDWarnings[0];
    TakeQueuedEventIDs();
}
