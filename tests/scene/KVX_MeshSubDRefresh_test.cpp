// The displacement refresh of a scene mesh's highest subdivision level: the affected lists,
// region collection, the corner samples of the Displacement and Bump maps, the two ways of
// applying them, the level normals and the call from the dirty-region update.
//
// Map of this file:
//   affected lists
//   building on first use
//   samples and applying
//   normals
//   regions
#include "scene/KVX_Mesh.h"

#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/MeshFlags.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_SubDMesh.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace subd_refresh_test {

std::vector<std::string> StatusLines;

// side x side quads on the unit square at z = 0, facing +z; texture vertex i sits at the
// (x, y) of vertex i.
void MakeRefreshGrid(KVX_Mesh& mesh, int32_t side)
{
    const int32_t n = side + 1;
    ASSERT_TRUE(mesh.Create(n * n, n * n, n * n, side * side));
    std::vector<float> positions;
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x)
            positions.insert(positions.end(), {float(x) / float(side), float(y) / float(side), 0.0f});
    ASSERT_TRUE(mesh.SetBasePositions(positions.data(), n * n));
    float* uv = mesh.GetTextureCoordinates().GetData();
    for (int32_t v = 0; v < n * n; ++v) {
        uv[2 * v] = positions[3 * size_t(v)];
        uv[2 * v + 1] = positions[3 * size_t(v) + 1];
    }
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            TWEMPolygon& quad = mesh.GetPolygon(y * side + x);
            ASSERT_TRUE(quad.SetCornerCount(4));
            const int32_t v = y * n + x;
            const int32_t corners[4] = {v, v + 1, v + 1 + n, v + n};
            for (int c = 0; c < 4; ++c) quad.Corners[c] = {corners[c], corners[c]};
            quad.MaterialIndex = 0;
        }
}

class SubDRefreshTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StatusLines.clear();
        WEMSystem().SetStatusCallback([](const char* text) { StatusLines.push_back(text); });
        VirtualMemoryInit();
        Material = new TWEMMaterial();
        Mesh.GetMaterialList().AddMember(Material);
    }
    void TearDown() override
    {
        WEMSystem().SetStatusCallback(nullptr);
        Mesh.DeleteSubDLevels();
        KVX_Mesh::FreeAffectedBuffers();
        VirtualMemoryShutdown();
    }

    // The grid with its normals, subdivision on and a limit that gives levels 0 and 1.
    void MakeGrid(int32_t side = 4)
    {
        MakeRefreshGrid(Mesh, side);
        Mesh.RebuildTopology();
        Mesh.ResetWorkingVertices();
        Mesh.RecomputeNormals(false);
        Mesh.SubdivisionEnabled = true;
        Mesh.LimitedSubdivision = false;
        Mesh.SubDPolygonLimit = 16 * side * side;
    }

    // width x height texels of rgb (r = g = b = value unless given per texel).
    void SetMap(TWEMMaterialMapSource& source, const char* channel, const std::vector<unsigned char>& values,
                int32_t width, float strength, float offset)
    {
        const int32_t height = int32_t(values.size()) / width;
        std::vector<unsigned char> rgb;
        for (unsigned char value : values) rgb.insert(rgb.end(), {value, value, value});
        source.SetPixels(rgb.data(), width, height, 3, false);
        auto* map = new TWEMMaterialMap();
        map->MapSourceID = source.GetID();
        Mesh.GetMaterialMaps().Add(map);
        TWEMMaterialChannel& c = *Material->GetChannel(channel);
        c.SetMapID(map->GetID());
        c.Strength = strength;
        c.Offset = offset;
    }

    // The levels built anew with the smooth-vertices setting, then refreshed whole; reference
    // becomes the positions the refresh displaces from.
    KVX_SubDMesh* RebuildAndRefresh(bool smooth, const KVX_VertexMap3D*& reference)
    {
        Mesh.DeleteSubDLevels();
        Mesh.SmoothVertices = smooth;
        KVX_SubDMesh* level = Level();
        Mesh.RefreshSubDDisplacement(false, false);
        reference = smooth ? &level->GetBasePositions() : &level->GetUndisplacedPositions();
        return level;
    }

    KVX_SubDMesh* Level()
    {
        KVX_SubDMesh* level = Mesh.EnsureSubDLevel();
        EXPECT_NE(level, nullptr);
        return level;
    }

    static const float* At(const KVX_VertexMap3D& map, int32_t v) { return map.GetData() + 3 * size_t(v); }

    static void ExpectNoNaN(const KVX_VertexMap3D& map)
    {
        for (size_t i = 0; i < map.GetCount() * 3; ++i) ASSERT_FALSE(std::isnan(map.GetData()[i])) << i;
    }

    TestEngine Engine;
    KVX_Mesh Mesh;
    TWEMMaterial* Material = nullptr;
    TWEMMaterialMapSource DisplacementSource;
    TWEMMaterialMapSource BumpSource;
};

// ==== affected lists ====

TEST_F(SubDRefreshTest, AffectedListsCoverTheMeshAndItsLevelsAndRefuseEntriesPastCapacity)
{
    MakeGrid();
    KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
    Mesh.PrepareAffectedBuffers();
    EXPECT_GE(lists.VertexCapacity, Mesh.GetVCount());
    EXPECT_GE(lists.PolygonCapacity, Mesh.GetPCount());
    EXPECT_TRUE(lists.AddVertex(3, 0.5f));
    EXPECT_TRUE(lists.AddPolygon(1));

    KVX_SubDMesh* level = Level();
    ASSERT_EQ(Mesh.GetMaxSubDLevel(), 1);
    Mesh.PrepareAffectedBuffersAllLevels(false);
    EXPECT_EQ(lists.VertexCount, 0);
    EXPECT_EQ(lists.PolygonCount, 0);
    EXPECT_LT(lists.PolygonCapacity, level->GetPCount());
    Mesh.PrepareAffectedBuffersAllLevels(true);
    EXPECT_GE(lists.VertexCapacity, level->GetVCount());
    EXPECT_GE(lists.PolygonCapacity, level->GetPCount());

    lists.VertexCount = lists.VertexCapacity;
    EXPECT_FALSE(lists.AddVertex(0, 0.0f));
    lists.PolygonCount = lists.PolygonCapacity;
    EXPECT_FALSE(lists.AddPolygon(0));

    KVX_Mesh::FreeAffectedBuffers();
    EXPECT_EQ(lists.VertexCapacity, 0);
    EXPECT_EQ(lists.PolygonCapacity, 0);
    EXPECT_EQ(lists.Vertices, nullptr);
    EXPECT_FALSE(lists.AddVertex(0, 0.0f));
}

// ==== building on first use ====

TEST_F(SubDRefreshTest, EnsureSubDLevelBuildsOnceAndReportsTheLevels)
{
    MakeGrid();
    KVX_SubDMesh* level = Level();
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level, Mesh.GetSubDLevel(1));
    ASSERT_EQ(StatusLines.size(), 2u);
    EXPECT_EQ(StatusLines[0], "Creating SubDs, MaxSubD level = 1");
    EXPECT_EQ(StatusLines[1], std::to_string(level->GetPCount()) + " polygons");
    EXPECT_EQ(Mesh.EnsureSubDLevel(), level);
    EXPECT_EQ(StatusLines.size(), 2u);

    // Nothing can be built without subdivision: one line, no level, no refresh.
    KVX_Mesh plain;
    MakeRefreshGrid(plain, 2);
    StatusLines.clear();
    EXPECT_EQ(plain.EnsureSubDLevel(), nullptr);
    EXPECT_EQ(StatusLines.size(), 1u);
    plain.RefreshSubDDisplacement(false, false);
}

// ==== samples and applying ====

TEST_F(SubDRefreshTest, MidGreyAtOffsetOneHalfDisplacesNothing)
{
    MakeGrid(5);
    SetMap(DisplacementSource, "Displacement", std::vector<unsigned char>(64 * 64, 127), 64, 3.0f, 0.5f);
    for (bool smooth : {false, true}) {
        const KVX_VertexMap3D* reference = nullptr;
        KVX_SubDMesh* level = RebuildAndRefresh(smooth, reference);
        for (int32_t v = 0; v < level->GetVCount(); ++v)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(At(level->GetWorkingPositions(), v)[k], At(*reference, v)[k]) << v << " smooth " << smooth;
        ExpectNoNaN(level->GetVertexNormals());
    }
}

TEST_F(SubDRefreshTest, DisplacementMovesEveryVertexAlongItsDirectionByTheScaledLuminance)
{
    MakeGrid();
    SetMap(DisplacementSource, "Displacement", std::vector<unsigned char>(16, 200), 4, 0.5f, 0.1f);
    const float expected = (600.0f / 765.0f - 0.1f) * 0.5f * Mesh.Size;
    for (bool smooth : {false, true}) {
        const KVX_VertexMap3D* reference = nullptr;
        KVX_SubDMesh* level = RebuildAndRefresh(smooth, reference);
        for (int32_t v = 0; v < level->GetVCount(); ++v) {
            const float* w = At(level->GetWorkingPositions(), v);
            EXPECT_FLOAT_EQ(w[2] - At(*reference, v)[2], expected) << v;
            EXPECT_EQ(w[0], At(*reference, v)[0]);
            // A flat sheet keeps its normal, and the bent normal of an unbent one is itself.
            EXPECT_NEAR(At(level->GetVertexNormals(), v)[2], 1.0f, 1e-3f);
        }
    }
}

TEST_F(SubDRefreshTest, BumpTiltsTheShadingNormalWithoutMovingTheSurface)
{
    // One quad; the bump map's left texel lies 0.2 above the offset, its right one 0.2
    // below: bumps of +-0.008 x Sb x S at u = 0 and u = 1, 0 between, a plane tilted in x.
    MakeGrid(1);
    SetMap(BumpSource, "Bump", {153, 51}, 2, 2.0f, 0.4f);
    SetMap(DisplacementSource, "Displacement", {127}, 1, 1.0f, 0.5f);
    KVX_SubDMesh* level = Level();
    ASSERT_EQ(level->GetPCount(), 4);
    // Built unsmoothed, so that positions follow the texture coordinates.
    Mesh.SmoothVertices = true;
    Mesh.RefreshSubDDisplacement(false, false);
    const float bump = 0.008f * 2.0f * Mesh.Size;
    for (int32_t v = 0; v < level->GetVCount(); ++v) {
        for (int k = 0; k < 3; ++k) EXPECT_EQ(At(level->GetWorkingPositions(), v)[k], At(level->GetBasePositions(), v)[k]);
        // The bumped plane z = bump (1 - 2x) has the normal (2 bump, 0, 1), normalised.
        const float* n = At(level->GetVertexNormals(), v);
        EXPECT_NEAR(n[0] / n[2], 2.0f * bump, 2e-3f * bump) << v;
        EXPECT_NEAR(n[1], 0.0f, 1e-6f);
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-3f);
    }
}

TEST_F(SubDRefreshTest, AVertexGetsTheMeanOfItsCornerSamplesAndNonFiniteUVsSampleAtZero)
{
    // Two by two quads; each quad's corner at the centre vertex 4 has its own texture
    // vertex, on one texel of a 4 x 1 map.
    MakeGrid(2);
    const int32_t centre = 4;
    const float texelU[4] = {0.125f, 0.375f, 0.625f, 0.875f};
    const int32_t firstExtra = Mesh.GetTVCount();
    ASSERT_TRUE(Mesh.SetTextureVertexCount(firstExtra + 4));
    for (int32_t p = 0; p < 4; ++p) {
        float* uv = Mesh.GetTextureCoordinates().GetData() + 2 * size_t(firstExtra + p);
        uv[0] = texelU[p];
        uv[1] = 0.5f;
        TWEMPolygon& quad = Mesh.GetPolygon(p);
        for (int c = 0; c < 4; ++c)
            if (quad.Corners[c].Vertex == centre) quad.Corners[c].TVertex = firstExtra + p;
    }
    const std::vector<unsigned char> texels = {0, 60, 120, 240};
    SetMap(DisplacementSource, "Displacement", texels, 4, 1.0f, 0.0f);
    KVX_SubDMesh* level = Level();
    Mesh.RefreshSubDDisplacement(false, false);
    float mean = 0.0f;
    for (unsigned char t : texels) mean += (float(3 * t) / 765.0f) * Mesh.Size / 4.0f;
    const float* w = At(level->GetWorkingPositions(), centre);
    EXPECT_NEAR(w[2] - At(level->GetUndisplacedPositions(), centre)[2], mean, 1e-6f);

    // Texture coordinates that are not finite sample the texel at coordinate 0.
    float* uv = level->GetTextureCoordinates().GetData();
    for (int32_t t = 0; t < level->GetTVCount(); ++t) {
        uv[2 * t] = (t % 2) ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
        uv[2 * t + 1] = -std::numeric_limits<float>::infinity();
    }
    Mesh.RefreshSubDDisplacement(false, false);
    for (int32_t v = 0; v < level->GetVCount(); ++v)
        ASSERT_EQ(At(level->GetWorkingPositions(), v)[2], At(level->GetUndisplacedPositions(), v)[2]) << v;
    ExpectNoNaN(level->GetWorkingPositions());
}

// ==== normals ====

TEST_F(SubDRefreshTest, LevelNormalsNeverTurnNaN)
{
    // Every position on one point: zero face normals and zero sums, zero directions too.
    MakeGrid(2);
    SetMap(DisplacementSource, "Displacement", {255}, 1, 1.0f, 0.0f);
    SetMap(BumpSource, "Bump", {255}, 1, 1.0f, 0.0f);
    KVX_SubDMesh* level = Level();
    const int32_t v = level->GetVCount();
    for (int32_t i = 0; i < v * 3; ++i) {
        level->GetBasePositions().GetData()[i] = 0.5f;
        level->GetUndisplacedPositions().GetData()[i] = 0.5f;
        level->GetDisplacementDirections().GetData()[i] = 0.0f;
    }
    for (bool smooth : {false, true}) {
        Mesh.SmoothVertices = smooth;
        Mesh.RefreshSubDDisplacement(false, false);
        ExpectNoNaN(level->GetVertexNormals());
        ExpectNoNaN(level->GetPolygonNormals());
        ExpectNoNaN(level->GetWorkingPositions());
        for (int32_t i = 0; i < v * 3; ++i) ASSERT_EQ(level->GetVertexNormals().GetData()[i], 0.0f);
    }
}

TEST_F(SubDRefreshTest, LevelNormalsOfHugeAndTinyFacesAreStillUnitLength)
{
    // Cross products whose squares the estimate cannot take are normalised all the same.
    MakeGrid(2);
    KVX_SubDMesh* level = Level();
    const int32_t v = level->GetVCount();
    for (float scale : {1e19f, 1e-18f}) {
        std::vector<float> positions(size_t(v) * 3);
        for (int32_t i = 0; i < v; ++i)
            for (int k = 0; k < 3; ++k) positions[3 * size_t(i) + k] = At(level->GetUndisplacedPositions(), i)[k] * scale;
        Mesh.PrepareAffectedBuffersAllLevels(true);
        level->BeginMarkPass(1);
        Mesh.CollectAffectedRegion(level, nullptr, nullptr, true, false);
        std::vector<float> faces(size_t(level->GetPCount()) * 3), vertices(size_t(v) * 3);
        KVX_Mesh::ComputeLevelNormals(level, positions.data(), faces.data(), vertices.data(), true);
        for (int32_t i = 0; i < v; ++i) EXPECT_NEAR(vertices[3 * size_t(i) + 2], 1.0f, 1e-3f) << i << " at " << scale;
        for (int32_t f = 0; f < level->GetPCount(); ++f) EXPECT_NEAR(faces[3 * size_t(f) + 2], 1.0f, 1e-3f) << f;
    }
}

// ==== regions ====

TEST_F(SubDRefreshTest, AWholeLevelUpdateRefreshesEveryFaceEvenWhenPaintedOnly)
{
    MakeGrid();
    SetMap(DisplacementSource, "Displacement", std::vector<unsigned char>(4, 255), 2, 1.0f, 0.0f);
    KVX_SubDMesh* level = Level();
    float* faceNormals = level->GetPolygonNormals().GetData();
    float* working = level->GetWorkingPositions().GetData();
    for (size_t i = 0; i < size_t(level->GetPCount()) * 3; ++i) faceNormals[i] = -7.0f;
    for (size_t i = 0; i < size_t(level->GetVCount()) * 3; ++i) working[i] = -7.0f;

    Mesh.MarkAllDirty();
    Mesh.UpdateDisplacement(true); // no polygon is painted: the whole level is all the same
    const KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
    EXPECT_EQ(lists.PolygonCount, level->GetPCount());
    EXPECT_EQ(lists.VertexCount, level->GetVCount());
    for (int32_t f = 0; f < level->GetPCount(); ++f) EXPECT_GT(faceNormals[3 * f + 2], 0.0f) << f;
    for (int32_t v = 0; v < level->GetVCount(); ++v)
        EXPECT_FLOAT_EQ(working[3 * v + 2], Mesh.Size) << v;
    // The update emptied the region: a second one leaves the level alone.
    working[2] = -7.0f;
    Mesh.UpdateDisplacement(false);
    EXPECT_EQ(working[2], -7.0f);
}

TEST_F(SubDRefreshTest, ADirtyRegionRefreshesOnlyTheFacesAroundIt)
{
    MakeGrid(8);
    SetMap(DisplacementSource, "Displacement", std::vector<unsigned char>(4, 255), 2, 1.0f, 0.0f);
    KVX_SubDMesh* level = Level();
    Mesh.UpdateDisplacement(false); // the new levels start wholly dirty
    float* working = level->GetWorkingPositions().GetData();
    for (int32_t v = 0; v < level->GetVCount(); ++v) working[3 * v + 2] = -7.0f;

    const float min[3] = {0.05f, 0.05f, -1.0f}, max[3] = {0.1f, 0.1f, 1.0f};
    Mesh.AddDirtyRegion(min, max);
    Mesh.UpdateDisplacement(false);
    int32_t refreshed = 0;
    for (int32_t v = 0; v < level->GetVCount(); ++v) {
        const float* p = At(level->GetBasePositions(), v);
        const bool inside = p[0] >= min[0] && p[0] <= max[0] && p[1] >= min[1] && p[1] <= max[1];
        const bool far = p[0] > 0.5f || p[1] > 0.5f;
        if (inside) {
            EXPECT_FLOAT_EQ(working[3 * v + 2], Mesh.Size) << v;
        }
        if (far) {
            EXPECT_EQ(working[3 * v + 2], -7.0f) << v;
        }
        refreshed += working[3 * v + 2] != -7.0f;
    }
    EXPECT_GT(refreshed, 0);
    EXPECT_LT(refreshed, level->GetVCount() / 4);
}

TEST_F(SubDRefreshTest, PaintedOnlyTakesTheFacesOfPaintedPolygonsOnly)
{
    MakeGrid();
    SetMap(DisplacementSource, "Displacement", std::vector<unsigned char>(4, 255), 2, 1.0f, 0.0f);
    KVX_SubDMesh* level = Level();
    Mesh.UpdateDisplacement(false);
    float* working = level->GetWorkingPositions().GetData();
    for (int32_t v = 0; v < level->GetVCount(); ++v) working[3 * v + 2] = -7.0f;
    const int32_t painted = 5;
    Mesh.GetPolygonFlags()[painted] |= PolygonPainted;

    // The region is the level's own box: not the whole-level case.
    Mesh.AddDirtyRegion(level->BaseBoxMin, level->BaseBoxMax);
    Mesh.UpdateDisplacement(true);
    const KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
    ASSERT_GT(lists.PolygonCount, 0);
    for (int32_t i = 0; i < lists.PolygonCount; ++i) EXPECT_EQ(level->GetSourcePolygon(lists.Polygons[i]), painted);
    for (int32_t v = 0; v < level->GetVCount(); ++v) {
        bool ofPainted = false;
        const int32_t* around = level->GetVertexPolygons(v);
        for (int32_t k = 1; around && k <= around[0]; ++k) ofPainted |= level->GetSourcePolygon(around[k]) == painted;
        if (ofPainted) {
            EXPECT_FLOAT_EQ(working[3 * v + 2], Mesh.Size) << v;
        } else {
            EXPECT_EQ(working[3 * v + 2], -7.0f) << v;
        }
    }
}

} // namespace subd_refresh_test
