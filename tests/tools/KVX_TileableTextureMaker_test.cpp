/*
 * Clicks the tileable texture tool's button and checks the nine textured squares it lays out in
 * the view. The fixture makes the tool current and loads a map from an image twice as wide as
 * high, which the squares must copy in their proportions. Tests select that map, click, gather the
 * squares by name prefix and compare their corners in world and view space. A map has to be
 * selected before the click, or nothing is made.
 */
#include "tools/KVX_TileableTextureMaker.h"

#include "NavigatorScene.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMMaterialList.h"
#include "tools/KVX_Parameter.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

class TileableTextureMakerTest : public NavigatorScene {
protected:
    TileableTextureMakerTest()
    {
        UseTool(Tool());
        Map = Managers().MapManager->CreateMap();
        // A map loaded from a file twice as wide as high.
        TWEMImageMap image;
        // The 16 to 8 ratio is what the later height check of k / 2 rests on.
        image.SetSize(16, 8, 3);
        const std::string path = Engine.Root + "wide.png";
        EXPECT_TRUE(image.SaveToFile(path));
        EXPECT_TRUE(Map->LoadFromFile(path));
    }
    // An unchecked cast that relies on the tool being third in the utility list.
    KVX_TileableTextureMaker& Tool() { return *static_cast<KVX_TileableTextureMaker*>((*Tools().UtilityTools)[2]); }
    bool Click()
    {
        WEMEvent event(HandleCreateTileableObjects, Tool().GetParameter(0)->GetID(), 0);
        return HandleCreateTileableObjects(&event);
    }
    // A search limited to position 0 is a prefix test, so renamed squares such as ".tileable-0
    // (1)" are included. The order is the object manager's, and the grid test expects it to follow
    // the numbers in the names.
    std::deque<KVX_Object*> Squares()
    {
        std::deque<KVX_Object*> all, squares;
        for (KVX_Object* o : Managers().ObjectManager->GetObjects(all, 0))
            if (std::string(o->GetName()).rfind(".tileable-", 0) == 0) squares.push_back(o);
        return squares;
    }
    // The world corners of a square's quad.
    static void Corners(KVX_Mesh& m, float out[4][3])
    {
        // Applies scale and position but no rotation, so the turn of the view must already be in
        // the vertices. A base value of 0.5 with scale 2 and position 1 gives 2.
        const float* p = m.GetBasePositions().GetData();
        for (int v = 0; v < 4; ++v)
            for (int a = 0; a < 3; ++a) out[v][a] = p[3 * v + a] * m.Scale[a] + m.Position[a];
    }
    TWEMMaterialMapSource* Map = nullptr;
};

TEST_F(TileableTextureMakerTest, NeedsItsOwnButtonAndAHighlightedMap)
{
    ASSERT_EQ(Tool().GetParameterCount(), 1u);
    EXPECT_STREQ(Tool().GetParameter(0)->GetName(), "Create Tileable Objects");
    Lines().clear();
    EXPECT_FALSE(Click());
    EXPECT_EQ(Lines().back(), "! Please highlight at least one map in the map manager.");
    EXPECT_TRUE(Squares().empty());
    WEMEvent stranger(HandleCreateTileableObjects, Main().GetID(), 0);
    // With a map selected, the foreign ID is the only reason left for the handler to refuse.
    Map->SetSelected(true);
    EXPECT_FALSE(HandleCreateTileableObjects(&stranger));
    EXPECT_TRUE(Squares().empty());
}

TEST_F(TileableTextureMakerTest, NineSquaresFaceTheViewerCentredInTheMapsProportionsAndTouch)
{
    Map->SetSelected(true);
    // A turned view: the grid still lies in the view plane and touches edge to edge.
    const TWEMMatrix4 view = TurnedView(0.7f);
    Main().ForceViewMatrix(view.m);
    KVX_Object* before = Managers().ObjectManager->GetCurrentObject();
    ASSERT_TRUE(Click());
    // Unlike subdividing, making the squares leaves the current object as it was.
    EXPECT_EQ(Managers().ObjectManager->GetCurrentObject(), before);
    std::deque<KVX_Object*> squares = Squares();
    ASSERT_EQ(squares.size(), 9u);
    // Lengths in the grid grow with the zoom, so the tolerances below are fractions of k rather
    // than fixed distances.
    const float k = Main().GetEffectiveZoom();
    float corners[9][4][3];
    for (size_t i = 0; i < 9; ++i) {
        KVX_Mesh& m = *squares[i]->Mesh;
        EXPECT_EQ(std::string(squares[i]->GetName()), ".tileable-" + std::to_string(i));
        EXPECT_EQ(squares[i]->RenderDoubleSided, 1);
        EXPECT_EQ(squares[i]->SymmetryEnabled, 0);
        EXPECT_FALSE(m.SubdivisionEnabled);
        TWEMMaterial* material = m.GetMaterial(0);
        ASSERT_NE(material, nullptr);
        EXPECT_STREQ(material->GetName(), "Material");
        TWEMMaterialMap* shown = GetMaterialMapByID(material->GetChannel("Color")->GetMapID());
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->GetSource(), Map);
        Corners(m, corners[i]);
        // In view space: face on (one depth), width k, height k / 2.
        float a[3], b[3], d[3];
        // Corner 0 to 1 runs along the width and 0 to 3 along the height. These three corners fix
        // the plane, so equal depths mean the square faces the viewer.
        RotateRowForTest(corners[i][0], Main().RotationMatrix, a);
        RotateRowForTest(corners[i][1], Main().RotationMatrix, b);
        RotateRowForTest(corners[i][3], Main().RotationMatrix, d);
        EXPECT_NEAR(b[0] - a[0], k, 1e-4f * k);
        EXPECT_NEAR(d[1] - a[1], k / 2.0f, 1e-4f * k);
        EXPECT_NEAR(b[2], a[2], 1e-4f * k);
        EXPECT_NEAR(d[2], a[2], 1e-4f * k);
    }
    // The middle square is centred in the view; its right edge is its right neighbour's left.
    float middle[3] = {0.0f, 0.0f, 0.0f};
    for (int v = 0; v < 4; ++v)
        for (int a = 0; a < 3; ++a) middle[a] += corners[4][v][a] / 4.0f;
    float shown[3];
    ViewportOf(middle, shown);
    EXPECT_NEAR(shown[0], 0.0f, 1e-4f);
    EXPECT_NEAR(shown[1], 0.0f, 1e-4f);
    for (int a = 0; a < 3; ++a) {
        // Squares are numbered row by row, three to a row. Number 4 is the middle one, 5 lies to
        // its right and 7 above it, so its corners 1 and 3 must meet corner 0 of those two.
        EXPECT_NEAR(corners[4][1][a], corners[5][0][a], 1e-4f * k) << a;
        EXPECT_NEAR(corners[4][3][a], corners[7][0][a], 1e-4f * k) << a;
    }

    // A second run makes nine more under unique names.
    ASSERT_TRUE(Click());
    squares = Squares();
    ASSERT_EQ(squares.size(), 18u);
    std::vector<std::string> names;
    for (KVX_Object* o : squares) names.push_back(o->GetName());
    std::sort(names.begin(), names.end());
    // Sorting puts equal names side by side, so one pass over neighbours finds any repeat.
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), ".tileable-0 (1)"), names.end());
}
