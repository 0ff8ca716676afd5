// The automatic UV layout: which polygons are laid out and what the warning says, how
// charts grow and are projected, where the packing puts them, the finishing, and the
// inputs that must change nothing. Random meshes check the promises that hold for any
// mesh: laid-out coordinates in [0, 1], no two charts overlapping, placements equal to the
// plain first-fit search.
//
// Map of this file:
//   choosing the polygons
//   charts
//   packing and finishing
//   random meshes
#include "scene/KVX_AutoMap.h"

#include "bench/scene/PlainAutoMapPacking.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "materials/TWEMMaterial.h"
#include "mesh/MeshFlags.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace automap_test {

// The warning callback captures nothing and so writes to this list at namespace scope. SetUp
// empties it, and tests that loop over cases empty it again for each case.
std::vector<std::string> Warnings;

// Polygons over shared vertices; every corner starts with a texture vertex of its own at
// (0.25 + corner / 1000, 0.75) so that untouched corners can be told apart.
struct Shape {
    // Three floats for each vertex, one after the other, so vertex v starts at 3 * v.
    std::vector<float> Positions;
    std::vector<std::vector<int32_t>> Polygons;
    std::vector<int16_t> Materials; // per polygon; empty: all material 0

    int32_t AddVertex(float x, float y, float z)
    {
        Positions.insert(Positions.end(), {x, y, z});
        // The index of the vertex just added: after the first one there are 3 floats, and 3 / 3 -
        // 1 is 0.
        return static_cast<int32_t>(Positions.size() / 3 - 1);
    }
    // An axis-aligned square in the plane z = 0 with vertices of its own.
    void AddSquare(float x, float y, float side)
    {
        // The corners run counter-clockwise seen from +z. Squares added this way share no vertices
        // even where they touch, so the mesh does not connect them.
        const int32_t a = AddVertex(x, y, 0), b = AddVertex(x + side, y, 0), c = AddVertex(x + side, y + side, 0),
                      d = AddVertex(x, y + side, 0);
        Polygons.push_back({a, b, c, d});
    }
};

// n x m unit quads on the plane z = 0.
Shape FlatGrid(int n, int m)
{
    Shape shape;
    for (int y = 0; y <= m; ++y)
        for (int x = 0; x <= n; ++x) shape.AddVertex(float(x), float(y), 0);
    for (int y = 0; y < m; ++y)
        for (int x = 0; x < n; ++x) {
            // Rows are n + 1 vertices long, so the vertex above v is v + n + 1. For FlatGrid(3, 2)
            // the quad at x = 1, y = 1 has v = 5 and the corners 5, 6, 10, 9.
            const int32_t v = y * (n + 1) + x;
            shape.Polygons.push_back({v, v + 1, v + n + 2, v + n + 1});
        }
    return shape;
}

// A unit cube of six outward quads.
Shape Cube()
{
    Shape shape;
    // The bits of i are the coordinates: bit 0 is x, bit 1 is y and bit 2 is z, so vertex 5 lies
    // at (1, 0, 1). Neighbouring faces share these vertices, so only the angle between them can
    // keep them in separate charts.
    for (int i = 0; i < 8; ++i) shape.AddVertex(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1));
    shape.Polygons = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    return shape;
}

// Two unit quads hinged on the y axis, the second turned up by degrees.
Shape Hinge(double degrees)
{
    Shape shape;
    const double a = degrees * 3.14159265358979 / 180.0;
    shape.AddVertex(-1, 0, 0), shape.AddVertex(0, 0, 0), shape.AddVertex(0, 1, 0), shape.AddVertex(-1, 1, 0);
    // The free edge of the second quad lies on a unit circle around the hinge. At 0 degrees the
    // quads are flat and at 90 the second stands upright, so the angle between their normals
    // equals the argument.
    shape.AddVertex(float(std::cos(a)), 0, float(std::sin(a)));
    shape.AddVertex(float(std::cos(a)), 1, float(std::sin(a)));
    shape.Polygons = {{0, 1, 2, 3}, {1, 4, 5, 2}};
    return shape;
}

class AutoMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VirtualMemoryInit();
        Warnings.clear();
        WEMSystem().SetWarningCallback([](const char* text) { Warnings.push_back(text); });
    }
    void TearDown() override
    {
        WEMSystem().SetWarningCallback(nullptr);
        // The settings are globals that the tests overwrite, so they are put back here for
        // whichever test runs next.
        AutoMapTargetWidth = AutoMapTargetHeight = 1024;
        AutoMapQuality = 0.8f;
        AutoMapSelectionMagnifier = 1.0f;
        // The mesh is released by hand because as a member it would outlive this function and with
        // it the virtual memory.
        Mesh.reset();
        VirtualMemoryShutdown();
    }

    // Every polygon selected, materials named "m0", "m1", ...
    void Build(const Shape& shape, int materials = 1)
    {
        // A test may call Build several times; the earlier mesh is then destroyed, and pointers
        // into its arrays must be fetched again.
        Mesh = std::make_unique<KVX_Mesh>();
        const auto v = static_cast<int32_t>(shape.Positions.size() / 3);
        int32_t corners = 0;
        // There is one texture vertex for each corner, so the number to allocate is the sum of the
        // corner counts, not the number of vertices.
        for (const auto& polygon : shape.Polygons) corners += static_cast<int32_t>(polygon.size());
        ASSERT_TRUE(Mesh->Create(v, corners, v, static_cast<int32_t>(shape.Polygons.size())));
        std::vector<float> uv;
        int32_t next = 0;
        for (size_t p = 0; p < shape.Polygons.size(); ++p) {
            TWEMPolygon& polygon = Mesh->GetPolygon(static_cast<int32_t>(p));
            ASSERT_TRUE(polygon.SetCornerCount(static_cast<int32_t>(shape.Polygons[p].size())));
            // next runs on across polygons and so serves as both corner number and texture vertex
            // index. Corner 5 of the mesh starts at (0.255, 0.75).
            for (size_t c = 0; c < shape.Polygons[p].size(); ++c, ++next) {
                polygon.Corners[c] = {shape.Polygons[p][c], next};
                uv.insert(uv.end(), {0.25f + float(next) / 1000.0f, 0.75f});
            }
            polygon.MaterialIndex = shape.Materials.empty() ? 0 : shape.Materials[p];
            polygon.Selection = 1.0f;
        }
        ASSERT_TRUE(Mesh->SetBasePositions(shape.Positions.data(), v));
        // A shape without polygons has no texture vertices, and the vector's data pointer may then
        // be null.
        if (corners > 0) {
            ASSERT_TRUE(Mesh->SetTextureVertices(uv.data(), corners));
        }
        for (int m = 0; m < materials; ++m) {
            auto* material = new TWEMMaterial();
            material->SetName("m%d", m);
            Mesh->GetMaterialList().AddMember(material);
        }
        // The derived data come last, since they are computed from the corners and positions set
        // above.
        Mesh->RebuildTopology();
        Mesh->ResetWorkingVertices();
        Mesh->ComputePolygonNormals(false);
    }

    // Each corner's texture coordinates, polygon by polygon.
    std::vector<std::array<float, 2>> CornerUVs() const
    {
        // Coordinates are read through the corner's TVertex index, so two results can be compared
        // even when the layout has merged or renumbered texture vertices. In a mesh of quads,
        // corner c of polygon p is entry 4 * p + c.
        std::vector<std::array<float, 2>> out;
        const float* uv = Mesh->GetTextureCoordinates().GetData();
        for (int32_t p = 0; p < Mesh->GetPCount(); ++p) {
            const TWEMPolygon& polygon = Mesh->GetPolygon(p);
            for (int32_t c = 0; c < polygon.CornerCount; ++c) {
                const int32_t t = polygon.Corners[c].TVertex;
                out.push_back({uv[2 * t], uv[2 * t + 1]});
            }
        }
        return out;
    }

    // The run's steps up to the packing, as AutoMapSelectedPolygons takes them.
    void BuildCharts()
    {
        // The choice has to come first, because it decides which polygons the charts may take in.
        // It returns false when there is nothing to lay out, which fails the test here.
        ASSERT_TRUE(Mesh->ChooseAutoMapPolygons());
        Charts.clear();
        // ChartOf receives the chart number of each polygon, negative for those left out.
        Mesh->BuildAutoMapCharts(Charts, ChartOf, Ring);
        // The projection writes the charts' boxes and coordinates and returns the total area,
        // which Pack hands on to the packing.
        Area = Mesh->ProjectAutoMapCharts(Charts);
    }
    void Pack()
    {
        // The packing gets an array of plain pointers. Charts keeps the ownership and its own
        // order, so the tests can go on indexing it by chart.
        std::vector<KVX_AutoMapNode*> order;
        for (auto& chart : Charts) order.push_back(chart.get());
        Mesh->PackAutoMapCharts(order.data(), static_cast<int32_t>(order.size()), Area, 1.0f / float(AutoMapTargetWidth),
                                1.0f / float(AutoMapTargetHeight));
    }

    std::unique_ptr<KVX_Mesh> Mesh;
    TestEngine Engine;
    std::vector<std::unique_ptr<KVX_AutoMapNode>> Charts;
    std::vector<int32_t> ChartOf;
    WEMList<int> Ring;
    double Area = 0.0;
};

// The box of every polygon's corners in texture space.
std::vector<std::array<float, 4>> PolygonUVBoxes(const KVX_Mesh& mesh)
{
    std::vector<std::array<float, 4>> boxes;
    const float* uv = mesh.GetTextureCoordinates().GetData();
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) {
        const TWEMPolygon& polygon = mesh.GetPolygon(p);
        // The box holds the lower corner first, then the upper one. It starts inside out, so the
        // first corner replaces all four values, and a polygon without corners keeps a box that
        // overlaps no other.
        std::array<float, 4> box = {1e30f, 1e30f, -1e30f, -1e30f};
        for (int32_t c = 0; c < polygon.CornerCount; ++c) {
            const float* x = uv + 2 * polygon.Corners[c].TVertex;
            box = {std::min(box[0], x[0]), std::min(box[1], x[1]), std::max(box[2], x[0]), std::max(box[3], x[1])};
        }
        boxes.push_back(box);
    }
    return boxes;
}

bool BoxesOverlap(const std::array<float, 4>& a, const std::array<float, 4>& b)
{
    // The comparisons are strict, so boxes that only share an edge do not overlap: for 0 to 1
    // against 1 to 2, the test 1 < 1 fails.
    return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
}

// ==== choosing the polygons ====

TEST_F(AutoMapTest, PartlySelectedMaterialsAreLeftOutAndNamedInTheWarning)
{
    struct Case {
        const char* Name;
        int32_t Flags;     // of polygon 3
        float Selection;   // of polygon 3
        int Omitted;
    };
    // Each case gives polygon 3 one reason to be passed over. The value 0.0499 is not zero, yet it
    // still counts as unselected.
    const Case cases[] = {
        {"hidden", PolygonHidden, 1.0f, 1},
        {"locked", PolygonLocked, 1.0f, 1},
        {"unselected", 0, 0.0499f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Warnings.clear();
        Shape shape = FlatGrid(4, 1);
        // Polygons 0 and 1 are of material 0, polygons 2 and 3 of material 1. Polygon 2 has
        // nothing wrong with it and is dropped only because polygon 3 spoils their common
        // material.
        shape.Materials = {0, 0, 1, 1};
        Build(shape, 2);
        Mesh->SetName("%s", "Figure");
        Mesh->GetMaterialList().GetMaterial(1)->SetName("%s", "Skin");
        Mesh->GetPolygonFlags()[3] |= c.Flags;
        Mesh->GetPolygon(3).Selection = c.Selection;
        const auto before = CornerUVs();

        Mesh->AutoMapSelectedPolygons();

        ASSERT_EQ(Warnings.size(), 1u);
        // The number is that of the selected polygons dropped for sharing a material, here polygon
        // 2 alone. Polygon 3, which caused it, is not counted.
        EXPECT_EQ(Warnings[0], std::string("In the object \"Figure\", ") + std::to_string(c.Omitted) +
                                   " polygons have been omitted since they share the same materials as locked, hidden "
                                   "or unselected polygons. The affected materials are...\n-Skin");
        EXPECT_TRUE(Mesh->GetMaterialList().GetMaterial(0)->WhollySelected);
        EXPECT_FALSE(Mesh->GetMaterialList().GetMaterial(1)->WhollySelected);
        EXPECT_FALSE(Mesh->GetPolygonFlags()[2] & PolygonTagged);
        const auto after = CornerUVs();
        // Four corners for each quad: entries 8 to 15 belong to polygons 2 and 3, entries 0 to 7
        // to polygons 0 and 1. The left-out ones are compared exactly, since their coordinates
        // must not even be rewritten with rounding.
        for (size_t k = 8; k < 16; ++k) EXPECT_EQ(after[k], before[k]) << "corner " << k << " of a left-out polygon";
        for (size_t k = 0; k < 8; ++k) {
            EXPECT_NE(after[k], before[k]) << k;
            EXPECT_TRUE(after[k][0] > 0 && after[k][0] < 1 && after[k][1] > 0 && after[k][1] < 1) << k;
        }
    }
}

TEST_F(AutoMapTest, WithoutAWhollySelectedMaterialNoTextureVertexChanges)
{
    Build(FlatGrid(3, 2));
    for (int32_t p = 0; p < Mesh->GetPCount(); ++p) Mesh->GetPolygon(p).Selection = 0.0f;
    // The flag is set to the wrong value on purpose: a run that lays out nothing still has to
    // bring it up to date.
    Mesh->GetMaterialList().GetMaterial(0)->WhollySelected = true;
    const auto before = CornerUVs();
    const int32_t count = Mesh->GetTVCount();

    Mesh->AutoMapSelectedPolygons();

    EXPECT_TRUE(Warnings.empty());
    EXPECT_FALSE(Mesh->GetMaterialList().GetMaterial(0)->WhollySelected);
    EXPECT_EQ(Mesh->GetTVCount(), count);
    EXPECT_EQ(CornerUVs(), before);
}

// Non-finite input would spread NaN through every box, the packing and the fit.
TEST_F(AutoMapTest, NonFiniteSettingsOrPositionsWarnAndChangeNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* Name;
        float Quality, Magnifier;
        int Width;
        // In the 3 x 3 vertices of FlatGrid(2, 2), vertex 4 is the middle one at (1, 1), so a
        // value of 1.0 leaves the shape as it was.
        float Position; // x of vertex 4
    };
    const Case cases[] = {
        {"quality NaN", nan, 1.0f, 1024, 1.0f},
        {"magnifier infinite", 0.8f, inf, 1024, 1.0f},
        {"no map width", 0.8f, 1.0f, 0, 1.0f},
        {"position NaN", 0.8f, 1.0f, 1024, nan},
        {"position infinite", 0.8f, 1.0f, 1024, -inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Warnings.clear();
        Shape shape = FlatGrid(2, 2);
        shape.Positions[3 * 4] = c.Position;
        Build(shape);
        AutoMapQuality = c.Quality;
        AutoMapSelectionMagnifier = c.Magnifier;
        AutoMapTargetWidth = c.Width;
        const auto before = CornerUVs();
        // The flags are copied whole, so a tag set on any polygon before the input was refused
        // would show as a difference.
        const std::vector<int32_t> flags(Mesh->GetPolygonFlags(), Mesh->GetPolygonFlags() + Mesh->GetPCount());
        const int32_t count = Mesh->GetTVCount();

        Mesh->AutoMapSelectedPolygons();

        EXPECT_EQ(Warnings.size(), 1u);
        EXPECT_FALSE(Mesh->GetMaterialList().GetMaterial(0)->WhollySelected);
        EXPECT_EQ(std::vector<int32_t>(Mesh->GetPolygonFlags(), Mesh->GetPolygonFlags() + Mesh->GetPCount()), flags);
        EXPECT_EQ(Mesh->GetTVCount(), count);
        EXPECT_EQ(CornerUVs(), before);
        AutoMapQuality = 0.8f;
        AutoMapSelectionMagnifier = 1.0f;
        AutoMapTargetWidth = 1024;
    }
}

// ==== charts ====

TEST_F(AutoMapTest, AFlatGridIsOneChartAndACubeSixAxisAlignedOnes)
{
    // Six coplanar quads joined along their edges grow into one chart, whose box has the size of
    // the grid, 3 by 2.
    Build(FlatGrid(3, 2));
    BuildCharts();
    ASSERT_EQ(Charts.size(), 1u);
    EXPECT_EQ(Charts[0]->Polygons.Count(), 6u);
    EXPECT_FLOAT_EQ(Charts[0]->Box[2], 3.0f);
    EXPECT_FLOAT_EQ(Charts[0]->Box[3], 2.0f);

    Build(Cube());
    const float* positions = Mesh->GetBasePositions().GetData();
    BuildCharts();
    ASSERT_EQ(Charts.size(), 6u);
    // Fetched after BuildCharts, because the projection writes the texture coordinates.
    const float* uv = Mesh->GetTextureCoordinates().GetData();
    for (const auto& chart : Charts) {
        ASSERT_EQ(chart->Polygons.Count(), 1u);
        EXPECT_FLOAT_EQ(chart->Box[2], 1.0f);
        EXPECT_FLOAT_EQ(chart->Box[3], 1.0f);
        // The axes of the snapped planes: x -> (y, z), y -> (x, z), z -> (x, y).
        int axis = 0;
        // The largest component of the chart's direction gives the axis its face looks along,
        // whatever the sign.
        for (int a = 1; a < 3; ++a)
            if (std::fabs(chart->Direction[a]) > std::fabs(chart->Direction[axis])) axis = a;
        const int first = axis == 0 ? 1 : 0, second = axis == 2 ? 1 : 2;
        const TWEMPolygon& quad = Mesh->GetPolygon(chart->Polygons[0]);
        for (int32_t c = 0; c < 4; ++c) {
            const float* x = positions + 3 * quad.Corners[c].Vertex;
            // The coordinates equal the positions on the two remaining axes, without scaling or
            // mirroring. Opposite faces, such as x = 0 and x = 1, therefore use the same pair of
            // axes.
            EXPECT_FLOAT_EQ(uv[2 * quad.Corners[c].TVertex], x[first]);
            EXPECT_FLOAT_EQ(uv[2 * quad.Corners[c].TVertex + 1], x[second]);
        }
    }
}

TEST_F(AutoMapTest, QualitySetsTheLargestAngleAChartTakesIn)
{
    struct Case {
        float Quality;
        double Degrees;
        size_t Charts;
    };
    // The three limits fit cosMin = 0.2 + 0.6 * quality. For 0.8 that gives 0.68: the cosine of 46
    // degrees is about 0.695 and the quads stay together, while that of 48 is about 0.669 and they
    // part.
    const Case cases[] = {
        {0.0f, 75, 1}, {0.0f, 80, 2},  // cosMin 0.2: about 78.5 degrees
        {1.0f, 35, 1}, {1.0f, 39, 2},  // cosMin 0.8: about 36.9 degrees
        {0.8f, 46, 1}, {0.8f, 48, 2},  // cosMin 0.68: about 47.2 degrees
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Quality) + " at " + std::to_string(c.Degrees));
        AutoMapQuality = c.Quality;
        Build(Hinge(c.Degrees));
        BuildCharts();
        EXPECT_EQ(Charts.size(), c.Charts);
    }
}

TEST_F(AutoMapTest, SelectionScalesChartsAndSeparatesPolygonsOfOtherValues)
{
    AutoMapSelectionMagnifier = 2.0f;
    Shape squares;
    squares.AddSquare(0, 0, 1);
    squares.AddSquare(3, 0, 1);
    Build(squares);
    int32_t count = 0;
    float* weights = Mesh->GetEditableSelectionWeights(count);
    // The squares share no vertices, so there are 2 * 4 weights, and the first four belong to the
    // first square.
    ASSERT_EQ(count, 8);
    std::fill(weights, weights + 4, 1.0f);
    std::fill(weights + 4, weights + 8, 0.0f);
    BuildCharts();
    ASSERT_EQ(Charts.size(), 2u);
    // Weight 1 scales the unit square by the full magnifier, to 2.0, and weight 0 leaves it at
    // 1.0. The second square lies at x from 3 to 4, so its 1.0 also shows that boxes are measured
    // from the chart's own corner.
    EXPECT_FLOAT_EQ(Charts[0]->Box[2], 2.0f);
    EXPECT_FLOAT_EQ(Charts[1]->Box[2], 1.0f);

    struct Case {
        float Magnifier, Second;
        size_t Charts;
    };
    // The middle quad of three differs; the outer two do not touch each other.
    const Case cases[] = {{1.0f, 0.95f, 1}, {1.0f, 0.85f, 3}, {0.0f, 0.85f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Magnifier) + ", " + std::to_string(c.Second));
        AutoMapSelectionMagnifier = c.Magnifier;
        Build(FlatGrid(3, 1));
        Mesh->GetPolygon(1).Selection = c.Second;
        BuildCharts();
        EXPECT_EQ(Charts.size(), c.Charts);
    }
}

// ==== packing and finishing ====

TEST_F(AutoMapTest, TenEqualSquaresArePackedAtTheFourthSquareSide)
{
    Shape squares;
    // The squares stand one unit apart and have vertices of their own, so they make ten charts of
    // the same size.
    for (int i = 0; i < 10; ++i) squares.AddSquare(2.0f * float(i), 0, 1);
    Build(squares);
    BuildCharts();
    Pack();
    ASSERT_EQ(Charts.size(), 10u);
    // Columns and rows advance by the mask width of 49. Four squares end at 4 * 49 = 196 and a
    // fifth would end at 245, so the row breaks after four. Charts 4 to 7 start at row 49, and the
    // last two at row 98.
    const int32_t expected[10][2] = {{0, 0},   {49, 0},  {98, 0}, {147, 0}, {0, 49},
                                     {49, 49}, {98, 49}, {147, 49}, {0, 98}, {49, 98}};
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(Charts[i]->Placement[0], expected[i][0]) << i;
        EXPECT_EQ(Charts[i]->Placement[1], expected[i][1]) << i;
        EXPECT_EQ(Charts[i]->MaskWidth, 49);
    }
}

TEST_F(AutoMapTest, ASingleChartFillsTheUnitSquareInsetByATexel)
{
    Build(FlatGrid(2, 1));
    Mesh->AutoMapSelectedPolygons();
    // Six texture vertices again: the corners on the inner edge share theirs.
    EXPECT_EQ(Mesh->GetTVCount(), 6);
    // The chart is widened by half a texel, mu, on both sides, stretched to the unit square along
    // each axis separately, then inset by a texel. For u that puts the lower end at 0.000488 /
    // 2.000977 + 0.000977, about 0.00122, and for v at about 0.00146.
    const double texel = 1.0 / 1024, mu = 0.5 / 1024;
    const double eu = 2 + 2 * mu, ev = 1 + 2 * mu;
    float lo[2] = {1, 1}, hi[2] = {0, 0};
    for (const auto& uv : CornerUVs())
        for (int a = 0; a < 2; ++a) lo[a] = std::min(lo[a], uv[a]), hi[a] = std::max(hi[a], uv[a]);
    EXPECT_NEAR(lo[0], mu / eu + texel, 1e-6);
    EXPECT_NEAR(hi[0], 1 - mu / eu - texel, 1e-6);
    EXPECT_NEAR(lo[1], mu / ev + texel, 1e-6);
    EXPECT_NEAR(hi[1], 1 - mu / ev - texel, 1e-6);

    // Corners on the two sides of a chart border keep their own texture vertices.
    Build(Cube());
    Mesh->AutoMapSelectedPolygons();
    // Each of the six faces keeps four of its own, although the cube has only 8 vertices: merging
    // happens within a chart and not across its border.
    EXPECT_EQ(Mesh->GetTVCount(), 24);
}

// Charts much smaller than a texel used to stay stacked at the origin once ten squares
// had failed.
TEST_F(AutoMapTest, ChartsThatFitNoneOfTheTenSquaresAreStillSpread)
{
    Shape squares;
    // The sides are 0.0001, about a tenth of a texel at a map width of 1024 (0.00098), and the
    // squares are spaced two sides apart.
    for (int i = 0; i < 4; ++i) squares.AddSquare(2e-4f * float(i), 0, 1e-4f);
    Build(squares);
    Mesh->AutoMapSelectedPolygons();
    const auto boxes = PolygonUVBoxes(*Mesh);
    for (size_t a = 0; a < boxes.size(); ++a) {
        EXPECT_TRUE(boxes[a][0] >= 0 && boxes[a][2] <= 1 && boxes[a][1] >= 0 && boxes[a][3] <= 1) << a;
        // Each pair is compared once. Charts left at the same place would have identical boxes and
        // fail here.
        for (size_t b = a + 1; b < boxes.size(); ++b) EXPECT_FALSE(BoxesOverlap(boxes[a], boxes[b])) << a << " " << b;
    }
}

// With as many one-cell charts as the grid has usable cells no square can ever take them
// all; the grid has to grow.
TEST_F(AutoMapTest, AsManyChartsAsGridCellsAreAllPlaced)
{
    Shape triangles;
    const int side = 200;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Each right triangle has legs of 1, a spacing of 2 and its own three vertices, so
            // none joins another and there are 200 * 200 = 40000 charts.
            const int32_t a = triangles.AddVertex(2.0f * x, 2.0f * y, 0), b = triangles.AddVertex(2.0f * x + 1, 2.0f * y, 0),
                          c = triangles.AddVertex(2.0f * x, 2.0f * y + 1, 0);
            triangles.Polygons.push_back({a, b, c});
        }
    Build(triangles);
    BuildCharts();
    ASSERT_EQ(Charts.size(), size_t(side) * side);
    Pack();
    int32_t grid = 0;
    // The grid's final size is not known here, so a square table is made just large enough for the
    // highest placement found, with a spare row and column.
    for (const auto& chart : Charts) grid = std::max({grid, chart->Placement[0] + 2, chart->Placement[1] + 2});
    std::vector<unsigned char> used(size_t(grid) * grid, 0);
    for (const auto& chart : Charts) {
        ASSERT_EQ(chart->Placed, 1);
        ASSERT_EQ(chart->MaskWidth * chart->MaskHeight, 1);
        // Since a mask is a single cell, a chart occupies exactly its placement. A cell that is
        // already marked means two charts were put on top of each other.
        unsigned char& cell = used[size_t(chart->Placement[1]) * grid + chart->Placement[0]];
        EXPECT_EQ(cell, 0) << chart->Index;
        cell = 1;
    }
}

// The lower corner of a footprint starts beyond every coordinate, not at 1000.
TEST_F(AutoMapTest, FootprintsOfChartsBeyondAThousandUnitsAreTheirPolygonsOwn)
{
    Shape shape;
    shape.AddSquare(0, 0, 1500);
    // The second square reuses this one corner of the first. The two touch only there, and that is
    // enough to join them in one chart.
    const int32_t corner = 2; // (1500, 1500)
    const int32_t b = shape.AddVertex(3000, 1500, 0), c = shape.AddVertex(3000, 3000, 0), d = shape.AddVertex(1500, 3000, 0);
    shape.Polygons.push_back({corner, b, c, d});
    Build(shape);
    BuildCharts();
    ASSERT_EQ(Charts.size(), 1u);
    Pack();
    const KVX_AutoMapNode& chart = *Charts[0];
    const auto set = std::count(chart.Mask.begin(), chart.Mask.end(), 1);
    // Two diagonal squares cover half of the mask; from (1000, 1000) the second would
    // cover two thirds.
    EXPECT_LT(double(set) / double(chart.Mask.size()), 0.55);
}

// ==== random meshes ====

// A bumpy tube of around x along quads in three materials by band, a few loose squares
// in material 0, and random polygon and vertex selections.
Shape RandomShape(std::mt19937& random)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Shape shape;
    // This gives 4 to 12 quads around and 2 to 9 along.
    const int around = 4 + int(random() % 9), along = 2 + int(random() % 8);
    const float radius = 0.2f + 3.0f * unit(random), length = 0.5f + 5.0f * unit(random);
    for (int j = 0; j <= along; ++j)
        for (int i = 0; i < around; ++i) {
            const float a = 6.2831853f * float(i) / float(around);
            // The radius varies from 0.7 to 1.3 of its base at each vertex, so neighbouring quads
            // meet at differing angles and most are not quite flat.
            const float r = radius * (0.7f + 0.6f * unit(random));
            shape.AddVertex(r * std::cos(a), r * std::sin(a), length * float(j) / float(along) + 0.1f * unit(random));
        }
    for (int j = 0; j < along; ++j)
        for (int i = 0; i < around; ++i) {
            // The last quad of a ring wraps to the first vertex: with around = 4 and i = 3, i1 is
            // 0. The tube is thus closed around and open at its two ends.
            const int32_t i1 = (i + 1) % around;
            shape.Polygons.push_back({j * around + i, j * around + i1, (j + 1) * around + i1, (j + 1) * around + i});
            // Integer division makes the bands: with along = 4 the rows get 0, 0, 1 and 2. With
            // along = 2 they get 0 and 1, and the third material has no polygon.
            shape.Materials.push_back(static_cast<int16_t>(3 * j / along));
        }
    const int loose = int(random() % 4);
    for (int k = 0; k < loose; ++k) {
        // The squares start at x = 10, 13 and 16 and have sides below 2.1, so they touch neither
        // each other nor the tube, whose radius stays below 4.2. A material is added with each,
        // since Materials has to match Polygons.
        shape.AddSquare(10.0f + 3.0f * float(k), 0, 0.1f + 2.0f * unit(random));
        shape.Materials.push_back(0);
    }
    return shape;
}

// Whether two triangles of texture space share interior points (separating axes).
bool TrianglesOverlap(const float* a, const float* b)
{
    const float* triangles[2] = {a, b};
    for (int t = 0; t < 2; ++t)
        for (int e = 0; e < 3; ++e) {
            const float* p = triangles[t] + 2 * e;
            const float* q = triangles[t] + 2 * ((e + 1) % 3);
            // The normal of the edge from p to q. If the two triangles are apart, they can be told
            // apart along the normal of one of their six edges, so trying those is enough.
            const double nx = -(double(q[1]) - p[1]), ny = double(q[0]) - p[0];
            double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
            for (int s = 0; s < 2; ++s)
                for (int k = 0; k < 3; ++k) {
                    const double d = nx * triangles[s][2 * k] + ny * triangles[s][2 * k + 1];
                    lo[s] = std::min(lo[s], d), hi[s] = std::max(hi[s], d);
                }
            const double scale = std::sqrt(nx * nx + ny * ny);
            // The normal is as long as its edge, so the projections are too large by that factor,
            // and the tolerance is scaled to match. Shared depth up to 1e-7 counts as touching. A
            // zero-length edge means a triangle without an interior, which cannot overlap.
            if (scale == 0 || hi[0] <= lo[1] + 1e-7 * scale || hi[1] <= lo[0] + 1e-7 * scale) return false;
        }
    return true;
}

TEST_F(AutoMapTest, RandomMeshesEndInsideTheUnitSquareWithoutOverlapsAndPackedFirstFit)
{
    // The seed is fixed, so a round that fails can be run again with the same mesh and settings.
    std::mt19937 random(20261217);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Build(RandomShape(random), 3);
        AutoMapQuality = unit(random);
        AutoMapSelectionMagnifier = 0.1f + 9.9f * unit(random);
        // The map sides are powers of two from 64 to 1024, drawn separately, so texels are often
        // not square.
        AutoMapTargetWidth = 64 << (random() % 5);
        AutoMapTargetHeight = 64 << (random() % 5);
        // About a third of the polygons of material 2 lose their selection, which usually leaves
        // that whole material out. Material 0 is not touched, so there is something to lay out in
        // every round.
        for (int32_t p = 0; p < Mesh->GetPCount(); ++p)
            if (Mesh->GetPolygon(p).MaterialIndex == 2 && random() % 3 == 0) Mesh->GetPolygon(p).Selection = 0.0f;
        int32_t count = 0;
        float* weights = Mesh->GetEditableSelectionWeights(count);
        // About half of the weights are exactly 0 and the rest spread up to 1, so the magnifier
        // scales the charts by differing amounts.
        for (int32_t v = 0; v < count; ++v) weights[v] = unit(random) < 0.5f ? 0.0f : unit(random);

        BuildCharts();
        // The plain search on the projected charts.
        const std::vector<PlainAutoMapChart> plain = PlainAutoMapChartsOf(*Mesh, Charts);
        // The input of the plain search was taken just before this, so both searches start from
        // the charts as projected. They must then agree on every placement, not merely both be
        // free of overlaps.
        Pack();
        const PlainAutoMapResult reference =
            PlainAutoMapPack(plain, Mesh->GetSelectedPolygonCount(), Area, 1.0f / float(AutoMapTargetWidth),
                             1.0f / float(AutoMapTargetHeight));
        for (size_t i = 0; i < Charts.size(); ++i) {
            EXPECT_EQ(Charts[i]->Placement[0], reference.Columns[i]) << i;
            EXPECT_EQ(Charts[i]->Placement[1], reference.Rows[i]) << i;
        }

        std::vector<int32_t> chartOf = ChartOf;
        Mesh->FinishAutoMapLayout(Charts);
        // Fan triangles of the laid-out polygons, with their charts.
        std::vector<std::array<float, 6>> triangles;
        std::vector<int32_t> owners;
        // Fetched after the layout is finished, since that step rewrites the texture coordinates.
        const float* uv = Mesh->GetTextureCoordinates().GetData();
        for (int32_t p = 0; p < Mesh->GetPCount(); ++p) {
            // Left-out polygons keep their old coordinates, which can lie on top of a chart, so
            // they take no part in the checks.
            if (chartOf[size_t(p)] < 0) continue;
            const TWEMPolygon& polygon = Mesh->GetPolygon(p);
            for (int32_t c = 0; c < polygon.CornerCount; ++c) {
                const float* x = uv + 2 * polygon.Corners[c].TVertex;
                ASSERT_TRUE(x[0] >= 0 && x[0] <= 1 && x[1] >= 0 && x[1] <= 1) << p << ": " << x[0] << ", " << x[1];
            }
            // A quad gives the triangles 0, 1, 2 and 0, 2, 3. A polygon with fewer than three
            // corners gives none.
            for (int32_t k = 0; k + 2 < polygon.CornerCount; ++k) {
                std::array<float, 6> t;
                const int32_t corners[3] = {0, k + 1, k + 2};
                for (int i = 0; i < 3; ++i) {
                    t[2 * i] = uv[2 * polygon.Corners[corners[i]].TVertex];
                    t[2 * i + 1] = uv[2 * polygon.Corners[corners[i]].TVertex + 1];
                }
                triangles.push_back(t);
                owners.push_back(chartOf[size_t(p)]);
            }
        }
        // Only triangles of different charts are compared. At most 9 * 12 + 3 = 111 quads give 222
        // triangles, so a round needs no more than 24531 pairs.
        for (size_t a = 0; a < triangles.size(); ++a)
            for (size_t b = a + 1; b < triangles.size(); ++b)
                if (owners[a] != owners[b]) {
                    ASSERT_FALSE(TrianglesOverlap(triangles[a].data(), triangles[b].data()))
                        << "charts " << owners[a] << " and " << owners[b];
                }
    }
}

} // namespace automap_test
