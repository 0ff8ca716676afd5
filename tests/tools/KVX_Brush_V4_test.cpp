#include "tools/KVX_Brush_V4.h"

#include "StrokeScene.h"
#include "brushes/KVX_BrushTileManager.h"
#include "foundation/DisplayListCounter.h"
#include "scene/KVX_VertexWeightManager.h"
#include "tools/KVX_ToolDrawList.h"
#include "tools/KVX_ViewportInput.h"
#include "tools/StrokeMaths.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace {

// An engine subclass that writes down what the engine asks of it and keeps each mesh's
// gathered entries.
class RecordingEngine : public KVX_Brush_V4 {
public:
    void OnStrokeStart() override { Log.push_back("start"); }
    bool UsesVertexWeights() const override { return Weights; }
    void FinishMesh(KVX_Mesh* mesh) override { Log.push_back("finish " + Name(mesh)); }
    bool AllowsStickySelection() const override { return Sticky; }
    void ApplyAffected(KVX_Mesh* mesh, KVX_Viewport*) override
    {
        const KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
        Log.push_back("apply " + Name(mesh) + " " + std::to_string(lists.VertexCount));
        auto& last = Gathered[mesh];
        last.clear();
        LastOrder.clear();
        for (int32_t i = 0; i < lists.VertexCount; ++i) {
            last[lists.Vertices[i].Vertex] = lists.Vertices[i].Weight;
            LastOrder.push_back(lists.Vertices[i].Vertex);
        }
        if (Name(mesh) == "A") Points.push_back({LastPoint.x, MirrorPressPoint.x});
        if (mesh) {
            // Whether the list is the flood's, then with its first entry listed again.
            const bool flood = ListIsTheFloodOf(*mesh);
            KVX_Mesh::AffectedLists& grown = KVX_Mesh::GetAffectedLists();
            if (grown.VertexCount > 0) grown.AddVertex(grown.Vertices[0].Vertex, grown.Vertices[0].Weight);
            FloodLists.push_back({flood, ListIsTheFloodOf(*mesh)});
        }
    }
    using KVX_Brush_V4::ListIsTheFloodOf;
    std::string Name(const KVX_Mesh* mesh) const
    {
        const auto found = Names.find(mesh);
        return found == Names.end() ? "?" : found->second;
    }
    // Only the applications of this mesh, in order.
    std::vector<std::string> AppliesTo(const std::string& name) const
    {
        std::vector<std::string> out;
        for (const std::string& line : Log)
            if (line.rfind("apply " + name + " ", 0) == 0) out.push_back(line);
        return out;
    }

    bool Weights = false;
    bool Sticky = false;
    std::map<const KVX_Mesh*, std::string> Names;
    std::vector<std::string> Log;
    std::map<const KVX_Mesh*, std::map<int32_t, float>> Gathered;
    std::vector<int32_t> LastOrder;              // the last application's vertices, in their order
    std::vector<std::pair<bool, bool>> FloodLists; // ListIsTheFloodOf at each application, then once grown
    std::vector<std::pair<float, float>> Points; // current and previous x at each application
};

class BrushV4Test : public StrokeScene {
protected:
    BrushV4Test() { Engine.PenPressure = 1.0f; }
    // Two grids side by side, A left of the origin and B right of it.
    void TwoGrids(int32_t n = 8, int32_t nb = 8)
    {
        MakeGrid(FirstMesh(), n, 1.0f, -1.5f);
        MakeGrid(NewMesh(), nb, 1.0f, 1.5f);
    }
    // The scene made: its meshes named A, B, ... in tree order, the culling method set and
    // the engine the current tool.
    void Begin(int32_t culling)
    {
        FinishScene();
        Engine.Names.clear();
        for (KVX_Mesh* mesh : Meshes()) Engine.Names[mesh] = std::string(1, char('A' + Engine.Names.size()));
        SetCulling(culling);
        UseTool(Engine);
    }
    void Over(int mesh, float wx, float wy, float& x, float& y)
    {
        const float world[3] = {wx + (mesh == 0 ? -1.5f : 1.5f), wy, 0.0f};
        PointAt(world, x, y);
    }
    // A tip that no flip leaves as it is: its weights rise across it and a corner of it is
    // uncovered.
    void LopsidedTip()
    {
        KVX_BrushShapeManager& shapes = *Managers().BrushShapeManager;
        shapes.SampleShape(&Main(), Engine.GetSize(), Engine.GetHardness());
        for (TWEMImageMap* image : {&shapes.TipMask, &shapes.TipOutlineMask}) {
            const int32_t w = image->GetWidth(), h = image->GetHeight();
            unsigned char* pixels = image->GetPixels();
            ASSERT_TRUE(pixels && w > 0 && h > 0);
            const size_t depth = image->GetByteCount() / (size_t(w) * size_t(h));
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const bool corner = x < w / 3 && y < h / 3;
                    const unsigned char value =
                        image == &shapes.TipMask ? (unsigned char)(40 + 200 * x / w + 15 * y / h) : corner ? 0 : 255;
                    std::fill_n(pixels + (size_t(y) * size_t(w) + size_t(x)) * depth, depth, value);
                }
        }
    }
    // The tip made flat: every pixel weighs 1.
    void FlatTip()
    {
        KVX_BrushShapeManager& shapes = *Managers().BrushShapeManager;
        shapes.SampleShape(&Main(), Engine.GetSize(), Engine.GetHardness());
        shapes.TipMask.Fill(255);
        shapes.TipOutlineMask.Fill(255);
    }
    RecordingEngine Engine;
};

} // namespace

// The press resets and iterates once, each motion iterates once more, and the release
// finishes exactly the meshes that received a vertex; another button changes nothing.
TEST_F(BrushV4Test, AStrokeRunsPressIterationsAndReleaseInOrderAndFinishesOnlyTouchedMeshes)
{
    TwoGrids();
    Begin(0);
    EXPECT_TRUE(Driver->Press(2, 0.0f, 0.0f));
    EXPECT_TRUE(Driver->Release(2, 0.0f, 0.0f));
    EXPECT_TRUE(Engine.Log.empty());

    float x, y;
    Over(0, 0.0f, 0.0f, x, y);
    Driver->Press(0, x, y);
    EXPECT_EQ(Context().GetIterationCount(), 1);
    Driver->Drag(x + 0.01f, y);
    Driver->Drag(x + 0.02f, y);
    EXPECT_EQ(Context().GetIterationCount(), 3);
    Driver->Release(0, x + 0.02f, y);
    ASSERT_GE(Engine.Log.size(), 3u);
    EXPECT_EQ(Engine.Log.front(), "start");
    EXPECT_EQ(Engine.AppliesTo("A").size(), 3u);
    EXPECT_EQ(Engine.AppliesTo("B"), std::vector<std::string>(3, "apply B 0"));
    EXPECT_EQ(Engine.Log.back(), "finish A");
    EXPECT_EQ(std::count(Engine.Log.begin(), Engine.Log.end(), "start"), 1);
    EXPECT_TRUE(Meshes()[0]->GetBoolProperty(KVX_Brush_V4::TouchedProperty));
    EXPECT_FALSE(Meshes()[1]->GetBoolProperty(KVX_Brush_V4::TouchedProperty));
    // The current point before each iteration, the previous one after it.
    const std::vector<std::pair<float, float>> points = {{x, x}, {x + 0.01f, x}, {x + 0.02f, x + 0.01f}};
    EXPECT_EQ(Engine.Points, points);

    // Over nothing: no mesh is finished, and the press clears the marks of the last stroke.
    Engine.Log.clear();
    Stroke({{0.95f, 0.95f}, {0.96f, 0.95f}});
    EXPECT_EQ(std::count_if(Engine.Log.begin(), Engine.Log.end(),
                            [](const std::string& l) { return l.rfind("finish", 0) == 0; }),
              0);
    EXPECT_FALSE(Meshes()[0]->GetBoolProperty(KVX_Brush_V4::TouchedProperty));
}

// With Smart Culling the first surface hit binds the stroke: dragging on onto another
// object keeps working on the first one's surface.
TEST_F(BrushV4Test, SmartCullingKeepsTheStrokeOnTheFirstMeshHit)
{
    TwoGrids();
    Begin(2);
    float ax, ay, bx, by;
    Over(0, 0.9f, 0.0f, ax, ay);
    Over(1, 0.0f, 0.0f, bx, by);
    Driver->Press(0, ax, ay);
    const int32_t seed = Context().SeedPolygon;
    for (int i = 1; i <= 8; ++i) Driver->Drag(ax + (bx - ax) * float(i) / 8.0f, ay);
    Driver->Release(0, bx, by);
    EXPECT_EQ(Context().GetMesh(), Meshes()[0]);
    EXPECT_EQ(Context().SeedPolygon, seed);
    EXPECT_FALSE(Engine.AppliesTo("A").empty());
    EXPECT_TRUE(Engine.AppliesTo("B").empty());
    EXPECT_FALSE(Meshes()[1]->GetBoolProperty(KVX_Brush_V4::TouchedProperty));
}

// The flood's order follows the corners as they are at the stroke's press: after the
// polygons' windings turned between two strokes, the second stroke gathers in the order a
// tool that never stroked the mesh gathers in.
TEST_F(BrushV4Test, EachStrokeFloodsTheCornersAsTheyAreAtItsPress)
{
    MakeGrid(FirstMesh(), 8, 1.0f);
    Begin(2);
    float x, y;
    const float world[3] = {0.1f, 0.05f, 0.0f};
    PointAt(world, x, y);
    Dab(x, y);
    const std::vector<int32_t> before = Engine.LastOrder;
    ASSERT_GT(before.size(), 8u);
    KVX_Mesh& mesh = FirstMesh();
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) {
        TWEMPolygonCorner* corners = mesh.GetPolygon(p).Corners;
        std::rotate(corners, corners + 1, corners + mesh.GetPolygon(p).CornerCount);
    }
    Dab(x, y);
    const std::vector<int32_t> after = Engine.LastOrder;
    EXPECT_NE(after, before);
    RecordingEngine fresh;
    fresh.PenPressure = 1.0f;
    UseTool(fresh);
    Dab(x, y);
    EXPECT_EQ(after, fresh.LastOrder);
    UseTool(Engine);
}

// A stroke's flood (corners read flat, polygons and vertices weighed a block at a time)
// gathers the entries, in their order and to the bit, that the flood over the polygon
// records weighing one vertex at a time gathers: on a capsule with hidden and locked
// vertices, a hidden ring and hidden polygons apart, with and without the back-face test and symmetry, at dabs
// from the middle to the silhouette, under a lopsided tip flipped each way; and along one stroke through the same points, which
// weighs ahead what its last dab reached, while vertices are hidden, shown and moved
// between its dabs.
TEST_F(BrushV4Test, AStrokesFloodGathersWhatThePlainFloodGathers)
{
    const std::pair<float, float> points[] = {{0.0f, 0.0f}, {0.05f, 0.05f}, {0.1f, 0.1f},
                                              {-0.1f, 0.0f}, {0.15f, 0.1f}, {0.25f, 0.2f}};
    for (const bool symmetry : {false, true})
        for (const unsigned char backface : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "symmetry " << symmetry << ", back-face test " << int(backface));
            MakeCapsule(FirstMesh(), 40, 48);
            Managers().SymmetryManager->UseSymmetry = symmetry;
            Begin(2);
            KVX_Mesh& mesh = FirstMesh();
            for (int32_t v = 5; v < mesh.GetVCount(); v += 37)
                mesh.GetVertexRecords()[v].Flags |= (v % 2) ? VertexHidden : VertexLocked;
            for (int32_t u = 0; u < 48; ++u) mesh.GetPolygonFlags()[22 * 48 + u] |= PolygonHidden;
            // And single polygons here and there, each at its own place in a group of four.
            for (int32_t p = 5; p < mesh.GetPCount(); p += 29) mesh.GetPolygonFlags()[p] |= PolygonHidden;
            Engine.SetSize(0.35f);
            LopsidedTip();
            // Each case with its own flips of the tip.
            Managers().BrushTileManager->FlipBrushTextureX = symmetry;
            Managers().BrushTileManager->FlipBrushTextureY = backface != 0;
            Context().FloodBackfaceTest = backface;
            // The last iteration's entries against the plain flood's from the seed it left;
            // true when they are many.
            const auto gathersAsThePlainFlood = [&](float x, float y) {
                std::vector<std::pair<int32_t, float>> stroke;
                for (const int32_t v : Engine.LastOrder) stroke.push_back({v, Engine.Gathered[&mesh][v]});
                KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
                lists.VertexCount = 0;
                mesh.PrepareAffectedBuffers();
                Context().FloodFromSeed(&Main(), x, y, &KVX_Brush_V4::WeighVertex, &Engine);
                std::vector<std::pair<int32_t, float>> plain;
                for (int32_t i = 0; i < lists.VertexCount; ++i)
                    plain.push_back({lists.Vertices[i].Vertex, lists.Vertices[i].Weight});
                EXPECT_EQ(stroke, plain);
                return plain.size() > 30;
            };
            int landed = 0;
            for (const auto& [x, y] : points) {
                SCOPED_TRACE(testing::Message() << "dab at " << x << ", " << y);
                Engine.LastOrder.clear();
                Driver->Press(0, x, y);
                landed += gathersAsThePlainFlood(x, y);
                Driver->Release(0, x, y);
            }
            // Some dabs land on a hidden polygon and gather nothing.
            EXPECT_GE(landed, 3);
            // Out and back, so that blocks weighed ahead are left unreached and met again.
            const int order[] = {0, 1, 2, 5, 4, 3, 0, 2, 0};
            Engine.LastOrder.clear();
            Driver->Press(0, points[0].first, points[0].second);
            landed = 0;
            for (size_t i = 0; i < std::size(order); ++i) {
                const auto [x, y] = points[order[i]];
                SCOPED_TRACE(testing::Message() << "drag " << i << " at " << x << ", " << y);
                if (i > 0) {
                    // The vertices the last dab gathered change: some hidden or shown, a
                    // few moved away from the tip.
                    std::vector<int32_t> last = Engine.LastOrder;
                    float* positions = mesh.GetWorkingPositions().GetData();
                    for (size_t k = 0; k < last.size(); k += 7) mesh.GetVertexRecords()[last[k]].Flags ^= VertexHidden;
                    for (size_t k = 1; k < last.size(); k += 9) positions[3 * size_t(last[k]) + 1] += 0.3f;
                    Engine.LastOrder.clear();
                    Driver->Drag(x, y);
                }
                landed += gathersAsThePlainFlood(x, y);
            }
            Driver->Release(0, points[0].first, points[0].second);
            EXPECT_GE(landed, 5);
        }
    Managers().SymmetryManager->UseSymmetry = false;
    Managers().BrushTileManager->FlipBrushTextureX = Managers().BrushTileManager->FlipBrushTextureY = false;
}

// Vertices past the end of the working positions are not weighed and stop the flood, in the
// block that holds the end as in the blocks after it, as in the plain flood.
// Each listed vertex once, ascending, whatever the lists of the calls before held: one
// after the other, lists that reach past, fall short of and straddle the ones before.
TEST_F(BrushV4Test, TheAffectedVerticesAscendingAreEachListedVertexOnceWhateverCameBefore)
{
    MakeCapsule(FirstMesh(), 40, 48);
    Begin(2);
    KVX_Mesh& mesh = FirstMesh();
    mesh.PrepareAffectedBuffers();
    KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
    const std::vector<std::vector<int32_t>> cases = {
        {900, 5, 900, -1, 64, 63, 1000, 5}, {3}, {}, {-4, -1}, {128, 0, 191, 128},
        {1900, 2, 1900, 1901}, {130}, {63, 64, 127, 128, 0, 1901},
    };
    for (const std::vector<int32_t>& listed : cases) {
        SCOPED_TRACE(testing::PrintToString(listed));
        lists.VertexCount = 0;
        for (const int32_t v : listed) ASSERT_TRUE(lists.AddVertex(v, 1.0f));
        const std::set<int32_t> once(listed.begin(), listed.end());
        std::vector<int32_t> expected;
        for (const int32_t v : once)
            if (v >= 0) expected.push_back(v);
        EXPECT_EQ(AffectedVerticesAscending(), expected);
    }
    lists.VertexCount = 0;
}

TEST_F(BrushV4Test, VerticesWithoutAWorkingPositionAreLeftOutAsByThePlainFlood)
{
    MakeCapsule(FirstMesh(), 40, 48);
    Begin(2);
    KVX_Mesh& mesh = FirstMesh();
    Engine.SetSize(0.35f);
    LopsidedTip();
    Engine.LastOrder.clear();
    Driver->Press(0, 0.0f, 0.0f);
    std::vector<int32_t> first = Engine.LastOrder;
    ASSERT_GT(first.size(), size_t(100));
    std::sort(first.begin(), first.end());
    // Ends inside a block of 64 and past the last of them; one ends in the middle of the dab.
    const size_t middle = size_t(first[first.size() / 2]) | 1, vertices = size_t(mesh.GetVCount());
    ASSERT_EQ(mesh.GetWorkingPositions().GetCount(), vertices);
    const std::vector<float> kept(mesh.GetWorkingPositions().GetData(), mesh.GetWorkingPositions().GetEnd());
    int gathered = 0;
    for (const size_t end : {middle, size_t(first.front()) + 3, vertices - 5}) {
        SCOPED_TRACE(testing::Message() << "positions end at " << end);
        mesh.GetWorkingPositions().Resize(end);
        Engine.LastOrder.clear();
        Driver->Drag(0.0f, 0.0f);
        std::vector<std::pair<int32_t, float>> stroke;
        for (const int32_t v : Engine.LastOrder) {
            EXPECT_LT(size_t(v), end);
            stroke.push_back({v, Engine.Gathered[&mesh][v]});
        }
        KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
        lists.VertexCount = 0;
        mesh.PrepareAffectedBuffers();
        Context().FloodFromSeed(&Main(), 0.0f, 0.0f, &KVX_Brush_V4::WeighVertex, &Engine);
        std::vector<std::pair<int32_t, float>> plain;
        for (int32_t i = 0; i < lists.VertexCount; ++i) plain.push_back({lists.Vertices[i].Vertex, lists.Vertices[i].Weight});
        EXPECT_EQ(stroke, plain);
        gathered += !plain.empty();
        mesh.GetWorkingPositions().Resize(vertices);
        std::copy(kept.begin(), kept.end(), mesh.GetWorkingPositions().GetData());
    }
    // Cut below the seed's corners, a dab may gather nothing.
    EXPECT_GE(gathered, 2);
    Driver->Release(0, 0.0f, 0.0f);
}

// The list a dab's flood left is known as the flood's (each vertex once) until it grows,
// the iteration ends or the stroke gathers by the box instead.
TEST_F(BrushV4Test, TheFloodsListIsKnownAsItsOwnUntilItChanges)
{
    MakeGrid(FirstMesh(), 8, 1.0f);
    Begin(2);
    KVX_Mesh& mesh = FirstMesh();
    float x, y;
    const float world[3] = {0.1f, 0.05f, 0.0f};
    PointAt(world, x, y);
    Driver->Press(0, x, y);
    Driver->Drag(x + 0.01f, y);
    ASSERT_EQ(Engine.FloodLists.size(), 2u);
    for (const auto& [flood, grown] : Engine.FloodLists) {
        EXPECT_TRUE(flood);
        EXPECT_FALSE(grown);
    }
    EXPECT_FALSE(Engine.ListIsTheFloodOf(mesh)) << "after the iteration";
    Driver->Release(0, x, y);
    EXPECT_FALSE(Engine.ListIsTheFloodOf(mesh)) << "after the release's flood";
    Engine.FloodLists.clear();
    SetCulling(1);
    Dab(x, y);
    ASSERT_FALSE(Engine.FloodLists.empty());
    EXPECT_FALSE(Engine.FloodLists[0].first) << "gathered by the box";
}

// Backface: a vertex is taken when one of its polygons faces the viewer, so the silhouette
// is in and the far side out.
TEST_F(BrushV4Test, BackfaceTakesTheSilhouetteAndLeavesTheFarSide)
{
    MakeCapsule(FirstMesh(), 10, 16);
    Begin(1);
    Engine.SetSize(1.0f); // the whole view
    FlatTip();
    Dab(0.0f, 0.0f);
    const auto& gathered = Engine.Gathered[Meshes()[0]];
    KVX_Mesh& mesh = FirstMesh();
    const TWEMBucketTable& table = mesh.GetVertexPolygonTable();
    int silhouette = 0, far = 0;
    for (int32_t v = 0; v < mesh.GetVCount(); ++v) {
        int facing = 0;
        for (int32_t k = 1; k <= table.Lists[v][0]; ++k)
            facing += StrokeDot(mesh.GetPolygonNormals().GetElement(table.Lists[v][k]), Main().EyeDirection) > 0.0f;
        const bool taken = gathered.count(v) != 0;
        EXPECT_EQ(taken, facing > 0) << "vertex " << v;
        silhouette += taken && facing < table.Lists[v][0];
        far += facing == 0;
    }
    EXPECT_GT(silhouette, 0);
    EXPECT_GT(far, 0);
}

// The symmetry byte is decided for each mesh before its gathering: over a plain mesh and a
// symmetric one, in either order, only the symmetric one is held to its master vertices.
TEST_F(BrushV4Test, OnlyMeshesWithSymmetryInForceAreGatheredOnTheirMasterSide)
{
    for (const bool plainFirst : {true, false}) {
        Managers().ObjectManager->DeleteAllObjects();
        KVX_Mesh& first = NewMesh();
        KVX_Mesh& second = NewMesh();
        Managers().ObjectManager->SetCurrentObject(first.GetObject());
        MakeGrid(first, 8, 1.0f);
        MakeGrid(second, 8, 1.0f);
        // Both at the same place, so that one tip covers both.
        (plainFirst ? first : second).GetObject()->SymmetryEnabled = 0;
        Managers().SymmetryManager->UseSymmetry = true;
        FinishScene();
        KVX_Mesh* plain = plainFirst ? &first : &second;
        KVX_Mesh* symmetric = plainFirst ? &second : &first;
        Engine.Names = {{plain, "plain"}, {symmetric, "symmetric"}};
        Engine.Gathered.clear();
        SetCulling(0);
        UseTool(Engine);
        Engine.SetSize(0.5f);
        FlatTip();
        Dab(0.0f, 0.0f);
        const int32_t* master = symmetric->GetActiveVertexMirrorMap1();
        ASSERT_NE(master, nullptr);
        bool plainHasBothSides = false;
        for (const auto& [v, w] : Engine.Gathered[plain])
            plainHasBothSides = plainHasBothSides || plain->GetBasePositions().GetElement(v)[0] > 0.01f;
        int masters = 0;
        for (const auto& [v, w] : Engine.Gathered[symmetric]) {
            EXPECT_EQ(master[v], v) << "plain first " << plainFirst;
            ++masters;
        }
        EXPECT_GT(masters, 0);
        EXPECT_TRUE(plainHasBothSides) << "plain first " << plainFirst;
        EXPECT_EQ(plain->GetActiveVertexMirrorMap1(), nullptr);
    }
}

// With Smart Culling the vertex weights are those of the stroke's mesh, computed into its
// own map, whichever map the weight manager held before.
TEST_F(BrushV4Test, VertexWeightsAreTakenFromAndKeptInTheStrokesMesh)
{
    TwoGrids(8, 4);
    Begin(2);
    Engine.Weights = true;
    KVX_VertexWeightManager& weights = *Managers().VertexWeightManager;
    weights.SetUseSelectionWeights(true);
    KVX_Mesh& a = *Meshes()[0];
    KVX_Mesh& b = *Meshes()[1];
    SelectWholeMesh(a);
    weights.InvalidateAll();
    // B is unselected: its weights are all 0, and computed.
    weights.SelectMesh(&b);
    for (int32_t v = 0; v < b.GetVCount(); ++v) ASSERT_EQ(weights.GetVertexWeight(&b, v), 0.0f);
    float x, y;
    Over(0, 0.0f, 0.0f, x, y);
    Dab(x, y);
    const auto& gathered = Engine.Gathered[&a];
    ASSERT_FALSE(gathered.empty());
    float largest = 0.0f;
    for (const auto& [v, w] : gathered) largest = std::max(largest, w);
    EXPECT_GT(largest, 0.5f);
    weights.SelectMesh(&b);
    for (int32_t v = 0; v < b.GetVCount(); ++v) EXPECT_EQ(weights.GetVertexWeight(&b, v), 0.0f) << "vertex " << v;
    weights.SetUseSelectionWeights(false);
}

// Extra-soft: a vertex at the rim, whose neighbours are mostly outside, loses weight; an
// inner one among equal neighbours keeps it.
TEST_F(BrushV4Test, ExtraSoftLowersTheRimAndKeepsTheInside)
{
    MakeGrid(FirstMesh(), 16, 2.0f);
    Begin(2);
    Engine.SetSize(0.2f);
    FlatTip();
    Dab(0.0f, 0.0f);
    const std::map<int32_t, float> hard = Engine.Gathered[Meshes()[0]];
    Tools().ExtraSoftBrushStrokes = 1;
    FlatTip();
    Dab(0.0f, 0.0f);
    const std::map<int32_t, float> soft = Engine.Gathered[Meshes()[0]];
    ASSERT_EQ(soft.size(), hard.size());
    const int32_t centre = 8 * 17 + 8;
    EXPECT_FLOAT_EQ(hard.at(centre), 1.0f);
    EXPECT_FLOAT_EQ(soft.at(centre), 1.0f);
    int lowered = 0;
    for (const auto& [v, w] : soft) {
        EXPECT_LE(w, hard.at(v) + 1e-6f);
        lowered += w < hard.at(v) - 1e-3f;
    }
    EXPECT_GT(lowered, 0);
}

// Shift held with a tool that allows it: the gathered vertices of the last iteration come
// back wherever the pointer goes, their weights multiplied by the vertex weights again.
TEST_F(BrushV4Test, StickyIterationsKeepTheLastSurfaceAndWeighItAgain)
{
    MakeGrid(FirstMesh(), 16, 2.0f);
    Begin(2);
    Engine.Sticky = Engine.Weights = true;
    KVX_VertexWeightManager& weights = *Managers().VertexWeightManager;
    weights.SetUseSelectionWeights(true);
    SelectWholeMesh(FirstMesh());
    int32_t n = 0;
    float* selection = FirstMesh().GetEditableSelectionWeights(n);
    for (int32_t v = 0; v < n; ++v) selection[v] = 0.5f;
    FirstMesh().SelectionChanged(true);
    weights.InvalidateAll();

    Driver->Press(0, 0.0f, 0.0f);
    const std::map<int32_t, float> first = Engine.Gathered[Meshes()[0]];
    Driver->Keys.Press(platform::Key::Shift);
    Driver->Drag(0.3f, 0.2f);
    const std::map<int32_t, float> second = Engine.Gathered[Meshes()[0]];
    Driver->Drag(-0.3f, -0.4f);
    const std::map<int32_t, float> third = Engine.Gathered[Meshes()[0]];
    Driver->Keys.Release(platform::Key::Shift);
    Driver->Release(0, -0.3f, -0.4f);
    weights.SetUseSelectionWeights(false);
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(second.size(), first.size());
    ASSERT_EQ(third.size(), first.size());
    for (const auto& [v, w] : first) {
        EXPECT_FLOAT_EQ(second.at(v), w * 0.5f);
        EXPECT_FLOAT_EQ(third.at(v), w * 0.25f);
    }
}

// Mirror copies only iterate: one reset and one hook, each copy flooding from a seed of
// its own, and the release finishing what the stroke and its copies touched.
TEST_F(BrushV4Test, MirrorCopiesIterateFromTheirOwnSeedsAndTheReleaseFinishesThem)
{
    TwoGrids();
    Begin(2);
    Tools().MirrorX = 1;
    float x, y;
    Over(0, 0.0f, 0.0f, x, y);
    Driver->Press(0, x, y);
    for (int i = 1; i <= 3; ++i) Driver->Drag(x, y + 0.02f * float(i));
    EXPECT_EQ(Context().GetMesh(), Meshes()[0]);
    Driver->Release(0, x, y + 0.06f);
    EXPECT_EQ(std::count(Engine.Log.begin(), Engine.Log.end(), "start"), 1);
    EXPECT_EQ(Engine.AppliesTo("A").size(), 4u);
    EXPECT_EQ(Engine.AppliesTo("B").size(), 4u);
    for (const std::string& line : Engine.AppliesTo("B")) EXPECT_NE(line, "apply B 0");
    EXPECT_EQ(std::count(Engine.Log.begin(), Engine.Log.end(), "finish A"), 1);
    EXPECT_EQ(std::count(Engine.Log.begin(), Engine.Log.end(), "finish B"), 1);

    // A click whose copy lands on nothing still finishes the mesh it touched.
    KVX_Mesh& b = *Meshes()[1];
    for (int32_t v = 0; v < b.GetVCount(); ++v) b.GetBasePositions().GetElement(v)[0] += 50.0f;
    FinishScene();
    Engine.Log.clear();
    Dab(x, y);
    EXPECT_EQ(std::count(Engine.Log.begin(), Engine.Log.end(), "finish A"), 1);
    EXPECT_TRUE(Meshes()[0]->GetBoolProperty(KVX_Brush_V4::TouchedProperty));
}

// During a drag only the display lists of the leaves around the affected vertices go,
// each once an iteration; the release then renews them all at once.
TEST_F(BrushV4Test, DisplayListsGoPerTouchedLeafAndAllOnceAtTheRelease)
{
    MakeGrid(FirstMesh(), 32, 2.0f);
    Begin(2);
    GiveLeavesLists(FirstMesh());
    const size_t leaves = FirstMesh().GetLeaves().size();
    const int32_t generation = DisplayListGeneration;
    Driver->Press(0, 0.0f, 0.0f);
    const int afterPress = DeletedLists;
    EXPECT_GT(afterPress, 0);
    EXPECT_LT(size_t(afterPress), leaves / 2);
    // Each deleted list was of a leaf holding a polygon around an affected vertex.
    std::set<int32_t> near;
    const int32_t* leafOf = FirstMesh().GetPolygonLeafNumbers();
    for (const auto& [v, w] : Engine.Gathered[Meshes()[0]]) {
        const int32_t* around = FirstMesh().GetVertexPolygons(v);
        for (int32_t k = 1; k <= around[0]; ++k) near.insert(leafOf[around[k]]);
    }
    EXPECT_EQ(size_t(afterPress), near.size());
    EXPECT_EQ(DisplayListGeneration, generation);
    Driver->Release(0, 0.0f, 0.0f);
    EXPECT_EQ(DisplayListGeneration, generation + 1);
}

// The tip outline lies in the plane of the stroke's surface while the button is down, and
// in the plane of the polygon under the hovering pointer while it is up; the drawing then
// leaves both matrices as it found them.
TEST_F(BrushV4Test, TheOutlineTurnsOntoTheStrokesSurfaceThenOntoTheHoveredPolygon)
{
    MakeGrid(FirstMesh(), 8, 2.0f);
    float* base = FirstMesh().GetBasePositions().GetData();
    for (int32_t v = 0; v < FirstMesh().GetVCount(); ++v) base[3 * v + 2] = 0.4f * base[3 * v] + 0.2f * base[3 * v + 1];
    Begin(2);
    const auto frameOf = [&](float x, float y) {
        KVX_ToolDrawList list(800, 600);
        EXPECT_TRUE(Driver->DrawOverlay(list, x, y));
        const std::vector<KVX_DrawCommand>& commands = list.GetCommands();
        TWEMMatrix4 frame = StrokeIdentity;
        for (const KVX_DrawCommand& c : commands)
            if (c.Op == KVX_DrawOp::MultMatrix) std::copy(c.V, c.V + 16, frame.m);
        EXPECT_GE(commands.size(), 4u);
        if (commands.size() >= 4) {
            const KVX_DrawCommand* last = &commands[commands.size() - 4];
            EXPECT_EQ(last[0].Op, KVX_DrawOp::MatrixMode);
            EXPECT_EQ(last[0].Matrix, KVX_DrawMatrix::Projection);
            EXPECT_EQ(last[1].Op, KVX_DrawOp::LoadIdentity);
            EXPECT_EQ(last[2].Matrix, KVX_DrawMatrix::ModelView);
            EXPECT_EQ(last[3].Op, KVX_DrawOp::LoadIdentity);
        }
        return frame;
    };
    const auto same = [](const TWEMMatrix4& a, const TWEMMatrix4& b) { return a.Equals(b, 1e-6f); };

    Driver->Press(0, 0.05f, 0.05f);
    const TWEMMatrix4 held = frameOf(0.05f, 0.05f);
    EXPECT_TRUE(same(held, Context().SurfaceFrame));
    EXPECT_FALSE(same(held, StrokeIdentity));
    Driver->Release(0, 0.05f, 0.05f);

    const int32_t hovered = 20;
    DescribedMeshID = FirstMesh().GetID();
    DescribedPolygon = hovered;
    EXPECT_TRUE(same(frameOf(0.3f, 0.3f),
                     KVX_StrokeContext::BuildNormalFrame(Main().RotationMatrix,
                                                         FirstMesh().GetPolygonNormals().GetElement(hovered))));
    // A polygon the mesh does not have, or no mesh: the outline stays in the screen.
    DescribedPolygon = FirstMesh().GetPCount();
    EXPECT_TRUE(same(frameOf(0.3f, 0.3f), StrokeIdentity));
    DescribedPolygon = -1;
    DescribedMeshID = 0;
}
