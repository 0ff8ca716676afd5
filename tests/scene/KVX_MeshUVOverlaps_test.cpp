// UV overlap marks: which polygons of a painted material map are marked as sharing texels,
// what the counting grid (the application's paint mask buffer) holds afterwards, and the
// inputs that must count nothing.
//
// Map of this file:
//   verdicts
//   what is skipped and kept
#include "scene/KVX_Mesh.h"

#include "core/KVX_Application.h"
#include "foundation/KVX_DepthBuffer.h"
#include "foundation/VirtualMemory.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/MeshFlags.h"
#include "mesh/TWEMMaterialList.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace uv_overlaps_test {

// Texture corners in cells of a grid of GridW x GridH cells (a map of twice as many
// texels): cell (x, y) spans [x, x + 1) x [y, y + 1) and has its centre at (x + 0.5, y + 0.5).
struct GridPolygon {
    std::vector<std::array<float, 2>> Corners;
    int32_t Flags = 0;
    float GridW = 32.0f;
    float GridH = 32.0f;
};

GridPolygon Triangle(float x0, float y0, float x1, float y1, float x2, float y2)
{
    return {{{x0, y0}, {x1, y1}, {x2, y2}}};
}

// An axis-aligned quad from (x, y) with sides w and h, corners counter-clockwise.
GridPolygon Quad(float x, float y, float w, float h)
{
    return {{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}};
}

class UVOverlapsTest : public ::testing::Test {
protected:
    void SetUp() override { VirtualMemoryInit(); }
    void TearDown() override
    {
        Mesh.reset();
        Sources.clear();
        VirtualMemoryShutdown();
    }

    // Each polygon gets vertices and texture vertices of its own.
    void Build(const std::vector<GridPolygon>& polygons)
    {
        int32_t corners = 0;
        for (const GridPolygon& polygon : polygons) corners += static_cast<int32_t>(polygon.Corners.size());
        Mesh = std::make_unique<KVX_Mesh>();
        ASSERT_TRUE(Mesh->Create(corners, corners, corners, static_cast<int32_t>(polygons.size())));
        std::vector<float> uv;
        int32_t next = 0;
        for (size_t p = 0; p < polygons.size(); ++p) {
            const GridPolygon& source = polygons[p];
            TWEMPolygon& polygon = Mesh->GetPolygon(static_cast<int32_t>(p));
            ASSERT_TRUE(polygon.SetCornerCount(static_cast<int32_t>(source.Corners.size())));
            for (size_t c = 0; c < source.Corners.size(); ++c, ++next) {
                polygon.Corners[c] = {next, next};
                uv.push_back(source.Corners[c][0] / source.GridW);
                uv.push_back(source.Corners[c][1] / source.GridH);
            }
            Mesh->GetPolygonFlags()[p] = source.Flags;
        }
        if (corners > 0) {
            ASSERT_TRUE(Mesh->SetTextureVertices(uv.data(), corners));
        }
    }

    TWEMMaterialMapSource& AddSource(int32_t width, int32_t height)
    {
        Sources.push_back(std::make_unique<TWEMMaterialMapSource>());
        Sources.back()->SetSize(width, height, 1);
        return *Sources.back();
    }

    // A material map of the mesh naming source and listing the polygons.
    TWEMMaterialMap& AddMap(const TWEMMaterialMapSource* source, std::vector<int32_t> polygons,
                            bool paintTarget = true)
    {
        auto* map = new TWEMMaterialMap();
        map->MapSourceID = source ? source->GetID() : 0;
        map->PaintTarget = paintTarget;
        map->Polygons = std::move(polygons);
        Mesh->GetMaterialMaps().Add(map);
        return *map;
    }

    // A painted map of 64 x 64 texels (a 32 x 32 grid) listing every polygon.
    void AddGridMapOfAll()
    {
        std::vector<int32_t> all;
        for (int32_t p = 0; p < Mesh->GetPCount(); ++p) all.push_back(p);
        AddMap(&AddSource(64, 64), all);
    }

    std::vector<int> Marks() const
    {
        std::vector<int> marks;
        for (int32_t p = 0; p < Mesh->GetPCount(); ++p) {
            const int32_t flags = Mesh->GetPolygonFlags()[p];
            // The two bits are set together; a lone one is reported as itself.
            marks.push_back((flags & PolygonUVOverlap) ? ((flags & PolygonEdgeBand) ? 1 : 2) : 0);
        }
        return marks;
    }

    KVX_DepthBuffer& Grid() { return *Engine.App->PaintMaskBuffer; }

    // The counts left in the grid, row-major at the given row stride.
    std::vector<unsigned char> Cells()
    {
        const size_t bytes = Grid().GetByteSize();
        const unsigned char* data = Grid().GetDataUC();
        return data ? std::vector<unsigned char>(data, data + bytes) : std::vector<unsigned char>();
    }

    TestEngine Engine;
    std::vector<std::unique_ptr<TWEMMaterialMapSource>> Sources;
    std::unique_ptr<KVX_Mesh> Mesh;
};

// ==== verdicts ====

TEST_F(UVOverlapsTest, PolygonsAreMarkedWhenMoreThanAFewOfTheirCellsAreShared)
{
    struct Case {
        const char* Name;
        std::vector<GridPolygon> Polygons;
        std::vector<int> Expected;
    };
    const std::vector<Case> cases = {
        // Its cells end at 2 after both passes.
        {"lone triangle", {Triangle(2, 2, 20, 2, 2, 20)}, {0}},
        {"identical triangles", {Triangle(2, 2, 20, 2, 2, 20), Triangle(2, 2, 20, 2, 2, 20)}, {1, 1}},
        // The fan diagonal runs through 10 cell centres that both triangles count.
        {"quad on cell corners", {Quad(2, 2, 10, 10)}, {1}},
        {"quad shifted 0.3 cell in u", {Quad(2.3f, 2, 10, 10)}, {0}},
        // Neighbours share an edge between cell centres, not cells.
        {"side-by-side quads", {Quad(2.3f, 2, 10, 10), Quad(12.3f, 2, 10, 10)}, {0, 0}},
        // The small triangle lies wholly on the large one: all of its cells are shared, but
        // they are under 5 % of the large one's.
        {"small triangle on a large one", {Triangle(2.3f, 2.3f, 30.3f, 2.3f, 2.3f, 30.3f), Triangle(3, 3, 6, 3, 3, 6)},
         {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Build(c.Polygons);
        AddGridMapOfAll();
        Mesh->MarkUVOverlaps();
        EXPECT_EQ(Marks(), c.Expected);
    }
}

TEST_F(UVOverlapsTest, ALoneTriangleCountsTheCellsWhoseCentresItHoldsEdgesIncluded)
{
    // Legs of n cells from the cell corner (x, y): the centres on the hypotenuse count, so
    // n (n + 1) / 2 cells, each at 2 after both passes; clipped where the grid ends.
    struct Case {
        float X, Y, N;
        int Expected;
    };
    const Case cases[] = {
        {2, 2, 1, 1},     {2, 2, 6, 21},    {2, 2, 14, 105}, {2, 2, 15, 120},
        {2, 2, 30, 465},  {20, 20, 20, 138}, // beyond the grid's last row and column
    };
    for (const Case& c : cases) {
        for (const bool clockwise : {false, true}) {
            SCOPED_TRACE(std::to_string(c.N) + " cells at " + std::to_string(c.X) + (clockwise ? ", clockwise" : ""));
            Build({clockwise ? Triangle(c.X, c.Y, c.X, c.Y + c.N, c.X + c.N, c.Y)
                             : Triangle(c.X, c.Y, c.X + c.N, c.Y, c.X, c.Y + c.N)});
            AddGridMapOfAll();
            Mesh->MarkUVOverlaps();
            EXPECT_EQ(Marks(), std::vector<int>{0});
            int twos = 0;
            for (unsigned char cell : Cells()) {
                twos += cell == 2;
                ASSERT_TRUE(cell == 0 || cell == 2) << int(cell);
            }
            EXPECT_EQ(twos, c.Expected);
        }
    }
}

TEST_F(UVOverlapsTest, APolygonIsJudgedOnAllOfItsFanTriangles)
{
    // The quad's first fan triangle (corners 0, 1, 2) lies exactly on the triangle before
    // it; its second is alone. Half the quad's cells are shared.
    Build({Triangle(2.3f, 2, 22.3f, 2, 22.3f, 12), Quad(2.3f, 2, 20, 10)});
    AddGridMapOfAll();
    Mesh->MarkUVOverlaps();
    EXPECT_EQ(Marks(), (std::vector<int>{1, 1}));
}

TEST_F(UVOverlapsTest, PolygonsThatCoverNoCellStayUnmarkedWhateverCameBefore)
{
    GridPolygon twoCorners = {{{3, 3}, {12, 3}}};
    GridPolygon badTextureVertex = Triangle(2, 2, 20, 2, 2, 20);
    Build({Triangle(2, 2, 20, 2, 2, 20), Triangle(2, 2, 20, 2, 2, 20), // a marked pair
           Triangle(40, 2, 60, 2, 40, 20),                             // off the grid (u > 1)
           Triangle(2, -20, 20, -20, 2, -2),                           // off the grid (v < 0)
           twoCorners,
           Triangle(2, 2, 10, 10, 20, 20),                             // corners on one line
           Triangle(2, 2, 2, 2, 20, 2),                                // a corner repeated
           Triangle(3.6f, 3.6f, 4.4f, 3.6f, 3.6f, 4.4f),               // between cell centres
           badTextureVertex,
           Triangle(2, 24, 10, 24, 2, 30)});                           // lone: its own verdict
    Mesh->GetPolygon(8).Corners[2].TVertex = 9999;
    std::vector<int32_t> all;
    for (int32_t p = 0; p < Mesh->GetPCount(); ++p) all.push_back(p);
    all.push_back(Mesh->GetPCount()); // an entry past the polygons is passed over
    AddMap(&AddSource(64, 64), all);

    Mesh->MarkUVOverlaps();
    EXPECT_EQ(Marks(), (std::vector<int>{1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Only the pair and the lone triangle counted anything: the pair's cells hold 4, the
    // lone triangle's 2.
    for (unsigned char cell : Cells()) EXPECT_TRUE(cell == 0 || cell == 2 || cell == 4) << int(cell);
}

TEST_F(UVOverlapsTest, CountersStopAt255)
{
    // 256 copies: without the stop, the first two copies' cells would end at 1 and 2 after
    // wrapping, and they would pass as unshared.
    Build(std::vector<GridPolygon>(256, Triangle(2, 2, 12, 2, 2, 12)));
    AddGridMapOfAll();
    Mesh->MarkUVOverlaps();
    EXPECT_EQ(Marks(), std::vector<int>(256, 1));
    const std::vector<unsigned char> cells = Cells();
    ASSERT_EQ(cells.size(), 32u * 32u);
    EXPECT_EQ(cells[3 * 32 + 3], 255);
    EXPECT_EQ(cells[20 * 32 + 20], 0);
}

TEST_F(UVOverlapsTest, NonFiniteAndOverflowingCornersCountNothing)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The bad corner replaces the third corner of a triangle that lies on the one before it,
    // in u or in v. Past 2^24 cells a float no longer tells cells apart.
    for (const float bad : {nan, inf, -inf, 1e30f, -1e30f, FLT_MAX, 3e7f}) {
        for (int axis = 0; axis < 2; ++axis) {
            SCOPED_TRACE(std::to_string(bad) + (axis ? " in v" : " in u"));
            GridPolygon wild = Triangle(2, 2, 20, 2, 2, 20);
            wild.Corners[2][axis] = bad;
            Build({Triangle(2, 2, 20, 2, 2, 20), wild});
            AddGridMapOfAll();
            Mesh->MarkUVOverlaps();
            EXPECT_EQ(Marks(), (std::vector<int>{0, 0}));
            for (unsigned char cell : Cells()) ASSERT_TRUE(cell == 0 || cell == 2) << int(cell);
        }
    }

    // Far corners within that range still count: this triangle covers the whole grid, so
    // the triangle under it is shared.
    Build({Triangle(2, 2, 20, 2, 2, 20), Triangle(-1e6f, -1e6f, 1e6f, -1e6f, 0, 1e6f)});
    AddGridMapOfAll();
    Mesh->MarkUVOverlaps();
    EXPECT_EQ(Marks(), (std::vector<int>{1, 1}));
    for (unsigned char cell : Cells()) ASSERT_GE(cell, 2);
}

// ==== what is skipped and kept ====

TEST_F(UVOverlapsTest, HiddenAndLockedPolygonsAreNeitherCountedNorMarked)
{
    GridPolygon visible = Triangle(2, 2, 20, 2, 2, 20);
    visible.Flags = PolygonEdgeBand; // the material-border pass's result stays
    GridPolygon hidden = Triangle(2, 2, 20, 2, 2, 20);
    hidden.Flags = PolygonHidden | PolygonUVOverlap;
    GridPolygon locked = Triangle(2, 2, 20, 2, 2, 20);
    locked.Flags = PolygonLocked | PolygonUVOverlap;
    GridPolygon unlisted = Quad(2, 2, 5, 5);
    unlisted.Flags = PolygonUVOverlap;
    Build({visible, hidden, locked, unlisted});
    AddMap(&AddSource(64, 64), {0, 1, 2});

    Mesh->MarkUVOverlaps();
    const int32_t* flags = Mesh->GetPolygonFlags();
    EXPECT_EQ(flags[0], PolygonEdgeBand); // alone once the others are skipped
    EXPECT_EQ(flags[1], PolygonHidden);
    EXPECT_EQ(flags[2], PolygonLocked);
    EXPECT_EQ(flags[3], 0);
    for (unsigned char cell : Cells()) ASSERT_LE(cell, 2);
}

TEST_F(UVOverlapsTest, WithoutTextureVerticesOnlyTheOverlapBitIsClearedAndTheGridIsUntouched)
{
    Mesh = std::make_unique<KVX_Mesh>();
    ASSERT_TRUE(Mesh->Create(3, 0, 3, 2));
    Mesh->GetPolygonFlags()[0] = PolygonUVOverlap | PolygonEdgeBand | PolygonTagged;
    Mesh->GetPolygonFlags()[1] = PolygonUVOverlap;
    AddMap(&AddSource(64, 64), {0, 1});
    Grid().SetSizeAndType(7, 5, KVX_DepthBuffer::TypeByte);
    std::memset(Grid().GetDataUC(), 9, 35);

    Mesh->MarkUVOverlaps();
    EXPECT_EQ(Mesh->GetPolygonFlags()[0], PolygonEdgeBand | PolygonTagged);
    EXPECT_EQ(Mesh->GetPolygonFlags()[1], 0);
    EXPECT_EQ(Grid().GetWidth(), 7u);
    EXPECT_EQ(Grid().GetHeight(), 5u);
    EXPECT_EQ(Cells(), std::vector<unsigned char>(35, 9));
}

TEST_F(UVOverlapsTest, WithoutQualifyingMapsTheGridIsEmptiedAndNothingIsMarked)
{
    Build({Triangle(2, 2, 20, 2, 2, 20), Triangle(2, 2, 20, 2, 2, 20)});
    TWEMMaterialMapSource& painted = AddSource(64, 64);
    AddMap(&painted, {0, 1}, false); // not a paint target
    auto gone = std::make_unique<TWEMMaterialMapSource>();
    gone->SetSize(64, 64, 1);
    AddMap(gone.get(), {0, 1});
    gone.reset();          // its image map was deleted
    AddMap(nullptr, {0, 1}); // names none
    Grid().SetSizeAndType(7, 5, KVX_DepthBuffer::TypeByte);

    Mesh->MarkUVOverlaps();
    EXPECT_EQ(Marks(), (std::vector<int>{0, 0}));
    EXPECT_EQ(Grid().GetWidth(), 0u);
    EXPECT_EQ(Grid().GetHeight(), 0u);
    EXPECT_EQ(Grid().GetType(), KVX_DepthBuffer::TypeByte);
}

TEST_F(UVOverlapsTest, EachMapCountsOnItsOwnHalfSizeGridInsideTheLargestOne)
{
    // Map A: 64 x 16 texels (32 x 8 cells); map B: 16 x 64 texels (8 x 32 cells).
    auto inB = [](GridPolygon polygon) {
        polygon.GridW = 8.0f;
        polygon.GridH = 32.0f;
        return polygon;
    };
    GridPolygon inA = Triangle(2, 0.5f, 18, 0.5f, 2, 2);
    inA.GridW = 32.0f;
    inA.GridH = 8.0f;
    // Polygons 0 and 1 share texture coordinates but not a map (in map B's cells polygon 1
    // spans columns 0.5 to 4.5, rows 2 to 8); 2 and 3 share map B in columns 1 to 4,
    // rows 12 to 30.
    Build({inA, inA, inB(Triangle(1, 12, 4, 12, 1, 30)), inB(Triangle(1, 12, 4, 12, 1, 30))});
    AddMap(&AddSource(64, 16), {0});
    AddMap(&AddSource(16, 64), {1, 2, 3});

    Mesh->MarkUVOverlaps();
    EXPECT_EQ(Marks(), (std::vector<int>{0, 0, 1, 1}));
    EXPECT_EQ(Grid().GetWidth(), 32u);
    EXPECT_EQ(Grid().GetHeight(), 32u);
    // The grid holds map B's counts at a row stride of 8: columns 5 to 7 of each row are
    // empty, and nothing lies past its 8 x 32 cells.
    const std::vector<unsigned char> cells = Cells();
    EXPECT_EQ(cells[4 * 8 + 1], 2);
    EXPECT_EQ(cells[13 * 8 + 1], 4);
    EXPECT_EQ(cells[20 * 8 + 2], 4);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 5; x < 8; ++x) EXPECT_EQ(cells[size_t(y) * 8 + size_t(x)], 0) << x << ", " << y;
    for (size_t i = 8 * 32; i < cells.size(); ++i) ASSERT_EQ(cells[i], 0) << i;
}

} // namespace uv_overlaps_test
