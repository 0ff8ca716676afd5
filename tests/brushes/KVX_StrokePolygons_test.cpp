#include "brushes/KVX_PaintBrush_BaseV3.h"

#include "materials/TWEMMaterialChannel.h"
#include "scene/KVX_Selection.h"
#include "scene/KVX_SymmetryManager.h"
#include "tests/brushes/PaintTestScene.h"

#include <algorithm>
#include <set>
#include <vector>

namespace {

std::set<int32_t> StrokeSet(const std::vector<int32_t>& list)
{
    return std::set<int32_t>(list.begin(), list.end());
}

std::set<int32_t> StrokeAllPolygons(int32_t count)
{
    std::set<int32_t> all;
    for (int32_t p = 0; p < count; ++p) all.insert(p);
    return all;
}

} // namespace

class StrokePolygonsTest : public PaintSceneTest {
protected:
    TWEMMaterialMap* ColorMap() { return Mesh().GetMaterialMaps()[0]; }
    KVX_StrokeCollection CollectAll() { return Collect(-1.0f, -1.0f, 1.0f, 1.0f); }
    // The polygons that have vertex v as a corner.
    std::set<int32_t> PolygonsAround(int32_t v)
    {
        std::set<int32_t> out;
        for (int32_t p = 0; p < Mesh().GetPCount(); ++p)
            for (int32_t c = 0; c < Mesh().GetPolygonCornerCount(p); ++c)
                if (Mesh().GetPolygonVertex(p, c) == v) out.insert(p);
        return out;
    }
    void CullVertex(int32_t v) { Mesh().GetVertexRecords()[v].Flags |= Main().VertexCullMask; }
};

TEST_F(StrokePolygonsTest, ABoxOverTheViewTakesEveryPolygonOnceAndMarksTheMapPainted)
{
    int32_t* flags = Mesh().GetPolygonFlags();
    for (int32_t p = 0; p < Mesh().GetPCount(); ++p) flags[p] |= PolygonStrokeMark;
    ColorMap()->PaintBoxMin[0] = -0.5f;
    ColorMap()->PaintBoxMax[0] = 0.5f;

    const KVX_StrokeCollection result = CollectAll();
    const std::vector<int32_t> taken = Collected();
    EXPECT_EQ(result.Polygons, 64);
    ASSERT_EQ(taken.size(), 64u);
    EXPECT_EQ(StrokeSet(taken), StrokeAllPolygons(64));
    EXPECT_EQ(result.MapQuestions, 1); // one material throughout: asked once
    EXPECT_EQ(ColorMap()->PaintSkip, 0);
    EXPECT_EQ(ColorMap()->PaintBoxMin[0], 2.0f);
    EXPECT_EQ(ColorMap()->PaintBoxMax[0], -2.0f);
    for (int32_t p = 0; p < Mesh().GetPCount(); ++p) EXPECT_EQ(flags[p] & PolygonStrokeMark, 0) << p;
}

TEST_F(StrokePolygonsTest, AnEmptyBoxTakesNothingAndLeavesEveryMapSkipped)
{
    CollectAll();
    ASSERT_EQ(ColorMap()->PaintSkip, 0);
    const KVX_StrokeCollection result = Collect(2.0f, 2.0f, -2.0f, -2.0f);
    EXPECT_EQ(result.Polygons, 0);
    EXPECT_EQ(result.MapQuestions, 0);
    EXPECT_TRUE(Collected().empty());
    EXPECT_EQ(ColorMap()->PaintSkip, 1);
    // A box beside the mesh covers no node either.
    Collect(1.5f, 1.5f, 1.9f, 1.9f);
    EXPECT_TRUE(Collected().empty());
}

TEST_F(StrokePolygonsTest, ASmallBoxTakesOnlyThePolygonsOfTheNodesUnderIt)
{
    Collect(-0.9f, -0.9f, -0.7f, -0.7f);
    const std::vector<int32_t> taken = Collected();
    ASSERT_FALSE(taken.empty());
    EXPECT_LT(taken.size(), 64u);
    // Polygon p covers [x, x + 0.25] x [y, y + 0.25] with x = -1 + 0.25 (p % 8).
    for (const int32_t p : taken) {
        EXPECT_LT(p % 8, 4) << p;
        EXPECT_LT(p / 8, 4) << p;
    }
    EXPECT_TRUE(StrokeSet(taken).count(0));
}

TEST_F(StrokePolygonsTest, HiddenLockedAndOffViewPolygonsAreLeftOut)
{
    int32_t* flags = Mesh().GetPolygonFlags();
    flags[0] |= PolygonHidden;
    flags[1] |= PolygonLocked;
    flags[2] |= Main().PolygonCullMask; // culled in this viewport
    CollectAll();
    std::set<int32_t> expected = StrokeAllPolygons(64);
    for (const int32_t p : {0, 1, 2}) expected.erase(p);
    EXPECT_EQ(StrokeSet(Collected()), expected);

    // Moved half out of the view: the polygons wholly outside are not painted.
    flags[0] = flags[1] = flags[2] = 0;
    TWEMMatrix4 shifted;
    shifted.SetIdentity();
    shifted.m[10] = -1.0f;
    shifted.m[12] = 1.5f; // x + 1.5: only polygons with x below -0.49 stay in view
    StoreViewMatrix(Main().ModelViewProjection.m, shifted.m);
    Collect(-1.0f, -1.0f, 1.0f, 1.0f);
    for (const int32_t p : Collected()) EXPECT_LT(p % 8, 3) << p;
    EXPECT_FALSE(Collected().empty());
}

TEST_F(StrokePolygonsTest, TheMaterialRuleAsksOncePerRunAndPaintsOnlyMaterialsWithAPaintedMap)
{
    // Every second row of polygons gets a material whose map the stroke does not paint.
    auto* cloth = new TWEMMaterial();
    cloth->SetName("%s", "Cloth");
    Mesh().GetMaterialList().AddMember(cloth);
    TWEMMaterialMapSource* clothMap = NewMap("Cloth.PNG", 16, 16);
    Maps().AssignMapToMaterialChannel(&Mesh(), clothMap, cloth, "Bump");
    for (int32_t p = 0; p < 64; ++p) Mesh().GetPolygon(p).MaterialIndex = int16_t((p / 8) % 2);
    Rebuild();
    TWEMMaterialMap* skinMap = Mesh().GetMaterialMaps()[0];
    TWEMMaterialMap* clothMaterialMap = Mesh().GetMaterialMaps()[1];
    ASSERT_EQ(clothMaterialMap->GetSource(), clothMap);

    // With both painted, the order in which the polygons reach the material rule.
    Tools().PaintChannelBump = 1;
    CollectAll();
    const std::vector<int32_t> order = Collected();
    EXPECT_EQ(order.size(), 64u);
    Tools().PaintChannelBump = 0;

    const KVX_StrokeCollection result = CollectAll();
    int32_t runs = 0;
    for (size_t i = 0; i < order.size(); ++i)
        if (i == 0 || Mesh().GetPolygon(order[i]).MaterialIndex != Mesh().GetPolygon(order[i - 1]).MaterialIndex)
            ++runs;
    EXPECT_EQ(result.MapQuestions, runs);
    std::vector<int32_t> skin;
    for (const int32_t p : order)
        if (Mesh().GetPolygon(p).MaterialIndex == 0) skin.push_back(p);
    EXPECT_EQ(Collected(), skin);
    EXPECT_EQ(skinMap->PaintSkip, 0);
    EXPECT_EQ(clothMaterialMap->PaintSkip, 1);
}

TEST_F(StrokePolygonsTest, PolygonsWithoutAMaterialOfTheMeshAreSkipped)
{
    for (int32_t p = 0; p < 64; ++p) Mesh().GetPolygon(p).MaterialIndex = -1;
    Mesh().GetPolygon(5).MaterialIndex = 0;
    Mesh().GetPolygon(6).MaterialIndex = 7; // a material the mesh does not have
    const KVX_StrokeCollection result = CollectAll();
    EXPECT_EQ(Collected(), std::vector<int32_t>{5});
    EXPECT_EQ(result.MapQuestions, 1);
    EXPECT_EQ(ColorMap()->PaintSkip, 0);
}

TEST_F(StrokePolygonsTest, APartialVertexSelectionPaintsOnlyPolygonsWithASelectedCorner)
{
    Mesh().SetVertexSelection(40, 1.0f); // the grid's centre vertex
    Mesh().SelectionChanged(true);
    CollectAll();
    EXPECT_EQ(StrokeSet(Collected()), PolygonsAround(40));

    for (int32_t v = 0; v < Mesh().GetVCount(); ++v) Mesh().SetVertexSelection(v, 1.0f);
    Mesh().SelectionChanged(true);
    CollectAll();
    EXPECT_EQ(Collected().size(), 64u); // all selected: no selection rule
}

class TriangleStrokeTest : public PaintSceneTest {
protected:
    TriangleStrokeTest() : PaintSceneTest(4, true) {}
};

TEST_F(TriangleStrokeTest, APolygonSelectionCountsAgainstTheVisiblePolygons)
{
    // 32 triangles over 25 vertices: 26 selected polygons are fewer than the polygons but
    // more than the vertices, and still only some of what can be selected.
    Engine.App->SelectionMode = KVX_Selection::PolygonSelection;
    std::set<int32_t> selected;
    for (int32_t p = 0; p < 26; ++p) {
        Mesh().GetPolygon(p).Selection = 1.0f;
        selected.insert(p);
    }
    Mesh().SelectionChanged(true);
    ASSERT_EQ(Mesh().GetSelectedPolygonCount(), 26);
    Collect(-1.0f, -1.0f, 1.0f, 1.0f);
    EXPECT_EQ(StrokeSet(Collected()), selected);

    // Another mode number leaves nothing to paint once the selection is partial.
    Engine.App->SelectionMode = 5;
    Mesh().SetVertexSelection(0, 1.0f);
    Mesh().SelectionChanged(true);
    Collect(-1.0f, -1.0f, 1.0f, 1.0f);
    EXPECT_TRUE(Collected().empty());
    Engine.App->SelectionMode = KVX_Selection::VertexSelection;
}

TEST_F(StrokePolygonsTest, PerVertexCullingSkipsPolygonsWhoseCornersAreAllCulledUnlessDrawnBothSides)
{
    for (int32_t v = 0; v < Mesh().GetVCount(); ++v)
        if (v % 9 < 5) CullVertex(v); // columns 0 to 4
    Managers().CullingManager->SetCullingMethod(3);
    ASSERT_TRUE(Brush.CullsPerVertex());
    CollectAll();
    std::set<int32_t> expected;
    for (int32_t p = 0; p < 64; ++p)
        if (p % 8 >= 4) expected.insert(p); // a corner in column 5 or beyond
    EXPECT_EQ(StrokeSet(Collected()), expected);

    Object->RenderDoubleSided = 1;
    CollectAll();
    EXPECT_EQ(Collected().size(), 64u);
    Object->RenderDoubleSided = 0;
    Managers().SymmetryManager->UseSymmetry = true;
    CollectAll();
    EXPECT_EQ(Collected().size(), 64u);
    Managers().SymmetryManager->UseSymmetry = false;
}

TEST_F(StrokePolygonsTest, SmartCullingTakesPolygonsWithACornerMarkedVisibleThroughTheMirror)
{
    // Smart culling is what the manager holds while no paint brush is current.
    Tools().CurrentTool = nullptr;
    Managers().CullingManager->SetCullingMethod(2);
    Mesh().BeginMarkPass(2);
    Mesh().MarkVertex(2, 40);
    CollectAll();
    EXPECT_EQ(StrokeSet(Collected()), PolygonsAround(40));

    // Through the master map: every vertex stands for vertex 40, except one whose entry
    // is none, which is passed over.
    Mesh().CreateMirrorMaps();
    int32_t* master = Mesh().GetVertexMirrorMapA();
    for (int32_t v = 0; v < Mesh().GetVCount(); ++v) master[v] = 40;
    master[0] = -1;
    Mesh().SetSymmetrySide(false, false);
    CollectAll();
    EXPECT_EQ(StrokeSet(Collected()), StrokeAllPolygons(64)); // polygon 0 through its other corners
    for (int32_t v = 0; v < Mesh().GetVCount(); ++v) master[v] = v == 40 ? 40 : -1;
    CollectAll();
    EXPECT_EQ(StrokeSet(Collected()), PolygonsAround(40));
    Mesh().SetSymmetrySide(false, true);
}

TEST_F(StrokePolygonsTest, CornersWithoutAVertexArePassedOver)
{
    // Polygon 0's first corner names no vertex: the rules read its other corners.
    Mesh().GetPolygon(0).Corners[0].Vertex = -1;
    Mesh().GetPolygon(1).Corners[0].Vertex = Mesh().GetVCount() + 5;
    Mesh().SetVertexSelection(10, 1.0f); // a corner of polygons 0 and 1
    Mesh().SelectionChanged(true);
    CollectAll();
    EXPECT_TRUE(StrokeSet(Collected()).count(0));
    EXPECT_TRUE(StrokeSet(Collected()).count(1));

    Mesh().SetVertexSelection(10, 0.0f);
    Mesh().SetVertexSelection(0, 1.0f); // only the corner polygon 0 lost
    Mesh().SelectionChanged(true);
    CollectAll();
    EXPECT_FALSE(StrokeSet(Collected()).count(0));
}
