// The picker: each kind selects its whole item in both selection modes, Alt unpicks a fully
// selected one, Shift adds, mirrored picks join the pick's own undo step, groups take their
// mirror partners, elements are filled through hidden vertices, read-only objects refuse,
// the "Type" list and "Expose In Manager".
#include "SelectionScene.h"

#include "foundation/KVX_TreeGroup.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"
#include "tests/scene/SubDTestMeshes.h"
#include "tools/KVX_Parameter.h"

#include <algorithm>
#include <cmath>

namespace {

class PickerTest : public SelectionScene {
protected:
    static constexpr int32_t N = 8; // quads a side of the figure, 0.5 each

    // The figure: an 8 x 8 grid over [-2, 2]^2 with the material "Left" (x < 0) and "Right",
    // the groups "Top" (y > 0) and "Bottom"; the map M on "Left"'s Color channel. Beside it
    // a small grid whose only material shows M too.
    PickerTest()
    {
        KVX_Mesh& figure = FirstMesh();
        MakeGrid(figure, N, 2.0f);
        Second = &NewMesh();
        MakeGrid(*Second, 2, 0.5f, 3.5f);
        KVX_MapManager& maps = *Managers().MapManager;
        Map = maps.CreateMap();
        Other = maps.CreateMap();
        TWEMMaterial* left = AddMaterial(figure, "Left");
        TWEMMaterial* right = AddMaterial(figure, "Right");
        maps.AssignMapToMaterialChannel(&figure, Map, left, "Color");
        maps.AssignMapToMaterialChannel(&figure, Other, right, "Color");
        for (const char* name : {"Top", "Bottom"}) {
            auto* group = new TWEMGroup2();
            group->SetName("%s", name);
            figure.GetGroupList().AddMember(group);
        }
        for (int32_t p = 0; p < figure.GetPCount(); ++p) {
            const float* c = Centre(figure, p);
            figure.GetPolygon(p).MaterialIndex = c[0] < 0.0f ? 0 : 1;
            figure.GetPolygon(p).GroupIndex = c[1] > 0.0f ? 0 : 1;
        }
        TWEMMaterial* skin = AddMaterial(*Second, "Skin");
        maps.AssignMapToMaterialChannel(Second, Map, skin, "Color");
        for (int32_t p = 0; p < Second->GetPCount(); ++p) Second->GetPolygon(p).MaterialIndex = 0;
        figure.RefreshMaterialMaps();
        Second->RefreshMaterialMaps();
        Main().SetMaterialChannelName("Color");
        FinishScene();
        SetCulling(0);
    }

    static TWEMMaterial* AddMaterial(KVX_Mesh& mesh, const char* name)
    {
        auto* material = new TWEMMaterial();
        material->SetName("%s", name);
        mesh.GetMaterialList().AddMember(material);
        return material;
    }
    const float* Centre(KVX_Mesh& mesh, int32_t p)
    {
        const TWEMPolygon& polygon = mesh.GetPolygon(p);
        CentreAt[0] = CentreAt[1] = CentreAt[2] = 0.0f;
        for (int32_t c = 0; c < polygon.CornerCount; ++c)
            for (int a = 0; a < 3; ++a)
                CentreAt[a] += Position(mesh, polygon.Corners[c].Vertex)[a] / float(polygon.CornerCount);
        return CentreAt;
    }
    // The picker with its type, clicked at a world point of the figure's front, after the
    // program's tick has freed the tables it frees between two clicks.
    void Pick(int32_t type, float x, float y)
    {
        Picker().Type = type;
        Engine.App->IdleCleanup();
        ClickWorld(x, y);
    }

    KVX_Mesh* Second = nullptr;
    TWEMMaterialMapSource* Map = nullptr;
    TWEMMaterialMapSource* Other = nullptr;
    float CentreAt[3] = {};
};

} // namespace

// A click at the figure's top left selects the whole item of each kind at Strength, in
// both selection modes, clearing the rest; Alt on it unpicks it to all 0 (polygon values
// too); one undo step gives the pick back byte for byte.
TEST_F(PickerTest, EachKindSelectsItsWholeItemAndAltUnpicksItInBothModes)
{
    struct Kind {
        const char* Name;
        int32_t Type;
        bool (*Figure)(const float* centre); // the figure's polygons of the item
        bool Second;                         // the small grid's polygons too
    };
    const Kind kinds[] = {
        {"Object", KVX_Picker::PickObjects, [](const float*) { return true; }, false},
        {"Material", KVX_Picker::PickMaterials, [](const float* c) { return c[0] < 0.0f; }, false},
        {"Map", KVX_Picker::PickMaps, [](const float* c) { return c[0] < 0.0f; }, true},
        {"Group", KVX_Picker::PickGroups, [](const float* c) { return c[1] > 0.0f; }, false},
        {"Element", KVX_Picker::PickElements, [](const float*) { return true; }, false},
    };
    GeometryBrushValues.Strength = 1.0f;
    for (const int mode : {KVX_Selection::VertexSelection, KVX_Selection::PolygonSelection}) {
        SetMode(mode);
        for (const Kind& k : kinds) {
            const std::string name = std::string(k.Name) + (mode ? " by polygons" : " by vertices");
            // Something elsewhere that the plain click clears.
            SetWeights(*Second, [](const float*) { return 0.25f; });
            if (mode) {
                for (int32_t p = 0; p < Second->GetPCount(); ++p) Second->GetPolygon(p).Selection = 0.25f;
                Second->SelectionChanged(true);
            }
            Pick(k.Type, -1.25f, 1.25f);
            for (KVX_Mesh* mesh : {&FirstMesh(), Second}) {
                const std::vector<float> weights = Weights(*mesh), values = Values(*mesh);
                for (int32_t p = 0; p < mesh->GetPCount(); ++p) {
                    const bool item = mesh == Second ? k.Second : k.Figure(Centre(*mesh, p));
                    const TWEMPolygon& polygon = mesh->GetPolygon(p);
                    if (mode) EXPECT_EQ(values[size_t(p)], item ? 1.0f : 0.0f) << name << " polygon " << p;
                    for (int32_t c = 0; c < polygon.CornerCount && item; ++c)
                        EXPECT_EQ(weights[size_t(polygon.Corners[c].Vertex)], 1.0f) << name << " polygon " << p;
                }
                // Every vertex outside the item's polygons is cleared.
                for (int32_t v = 0; v < mesh->GetVCount(); ++v) {
                    bool inItem = false;
                    const int32_t* around = mesh->GetVertexPolygons(v);
                    for (int32_t j = 1; j <= around[0]; ++j)
                        inItem = inItem || (mesh == Second ? k.Second : k.Figure(Centre(*mesh, around[j])));
                    if (!inItem) EXPECT_EQ(weights[size_t(v)], 0.0f) << name << " vertex " << v;
                }
            }
            const std::vector<float> picked = Weights(FirstMesh()), pickedValues = Values(FirstMesh());

            Hold(platform::Key::Alt);
            Pick(k.Type, -1.25f, 1.25f);
            LetGo();
            for (float w : Weights(FirstMesh())) EXPECT_EQ(w, 0.0f) << name << " after Alt";
            for (float v : Values(FirstMesh())) EXPECT_EQ(v, 0.0f) << name << " after Alt";

            Undo();
            EXPECT_TRUE(SameBytes(Weights(FirstMesh()), picked)) << name << " after Ctrl+Z";
            EXPECT_TRUE(SameBytes(Values(FirstMesh()), pickedValues)) << name << " after Ctrl+Z";
        }
    }
}

// Alt on an item that is only partly selected picks it (at Strength), Shift adds an item to
// the selection, and neither clears the rest; an object is unpicked by Alt whatever it
// holds while "Expose In Manager" is off.
TEST_F(PickerTest, ShiftAddsAltPicksAPartlySelectedItemAndNeitherClears)
{
    GeometryBrushValues.Strength = 0.6f;
    Pick(KVX_Picker::PickMaterials, -1.25f, 1.25f);
    Hold(platform::Key::Shift);
    Pick(KVX_Picker::PickGroups, 1.25f, -1.25f);
    LetGo();
    std::vector<float> weights = Weights(FirstMesh());
    for (int32_t v = 0; v < FirstMesh().GetVCount(); ++v) {
        const float* p = Position(FirstMesh(), v);
        EXPECT_EQ(weights[size_t(v)], p[0] <= 0.0f || p[1] <= 0.0f ? 0.6f : 0.0f) << v;
    }
    // 0.6 is not full: Alt picks the material again, and keeps the group.
    Hold(platform::Key::Alt);
    Pick(KVX_Picker::PickMaterials, -1.25f, 1.25f);
    EXPECT_TRUE(SameBytes(Weights(FirstMesh()), weights));
    Pick(KVX_Picker::PickObjects, -1.25f, 1.25f);
    LetGo();
    for (float w : Weights(FirstMesh())) EXPECT_EQ(w, 0.0f);
}

// With MirrorX a pick on one side picks the mirrored point too: the right material joins
// the left one, and the mirrored pick records nothing of its own and clears nothing.
TEST_F(PickerTest, AMirroredPickJoinsThePicksOwnUndoStep)
{
    Tools().MirrorX = 1;
    const size_t records = UndoRecords();
    Pick(KVX_Picker::PickMaterials, -1.25f, 1.25f);
    EXPECT_EQ(UndoRecords() - records, 2u) << "one record per object, once";
    for (float w : Weights(FirstMesh())) EXPECT_EQ(w, 1.0f);
    Undo();
    for (float w : Weights(FirstMesh())) EXPECT_EQ(w, 0.0f);
}

// With symmetry a group takes its mirror partners: the column at the left edge brings the
// one at the right edge, vertices or polygons.
TEST_F(PickerTest, AGroupPickTakesTheMirrorPartnersWithSymmetry)
{
    KVX_Mesh& figure = FirstMesh();
    auto* strip = new TWEMGroup2();
    strip->SetName("%s", "Strip");
    figure.GetGroupList().AddMember(strip);
    for (int32_t p = 0; p < figure.GetPCount(); ++p)
        if (Centre(figure, p)[0] < -1.5f) figure.GetPolygon(p).GroupIndex = 2;
    Managers().SymmetryManager->UseSymmetry = true;
    FinishScene();
    for (const int mode : {KVX_Selection::VertexSelection, KVX_Selection::PolygonSelection}) {
        SetMode(mode);
        Pick(KVX_Picker::PickGroups, -1.75f, 0.25f);
        for (int32_t p = 0; p < figure.GetPCount(); ++p) {
            const float x = Centre(figure, p)[0];
            if (mode) EXPECT_EQ(figure.GetPolygon(p).Selection, std::fabs(x) > 1.5f ? 1.0f : 0.0f) << p;
        }
        const std::vector<float> weights = Weights(figure);
        for (int32_t v = 0; v < figure.GetVCount(); ++v)
            EXPECT_EQ(weights[size_t(v)], std::fabs(Position(figure, v)[0]) >= 1.5f ? 1.0f : 0.0f) << mode << " " << v;
    }
}

// An element is the connected part of the surface: the fill goes through hidden vertices
// (leaving them as they are) and stops at the other piece. Alt on the fully selected
// element unpicks it.
TEST_F(PickerTest, AnElementIsFilledThroughHiddenVerticesAndStopsAtTheOtherPiece)
{
    Managers().ObjectManager->DeleteAllObjects();
    KVX_Mesh& mesh = NewMesh();
    Managers().ObjectManager->SetCurrentObject(mesh.GetObject());
    // Quads [0, 1], [1, 2], [2, 3], [3, 4] in a row, and [5, 6] apart; the middle two hidden.
    std::vector<float> positions;
    for (int32_t x = 0; x <= 6; ++x)
        for (int32_t y = 0; y <= 1; ++y) positions.insert(positions.end(), {float(x) - 3.0f, float(y) - 0.5f, 0.0f});
    std::vector<std::vector<int32_t>> quads;
    for (int32_t x : {0, 1, 2, 3, 5}) quads.push_back({2 * x, 2 * x + 2, 2 * x + 3, 2 * x + 1});
    FillSubDTestMesh(mesh, positions, {}, quads);
    mesh.GetPolygonFlags()[1] |= PolygonHidden;
    mesh.GetPolygonFlags()[2] |= PolygonHidden;
    mesh.GetVertexRecords()[4].Flags |= VertexHidden;
    mesh.GetVertexRecords()[5].Flags |= VertexHidden;
    FinishScene();
    const std::string name = mesh.GetObject()->GetName();
    Pick(KVX_Picker::PickElements, -2.5f, 0.0f);
    const std::vector<float> weights = Weights(mesh);
    for (int32_t v = 0; v < mesh.GetVCount(); ++v) {
        const int32_t x = v / 2;
        EXPECT_EQ(weights[size_t(v)], x == 2 || x >= 5 ? 0.0f : 1.0f) << v;
    }
    EXPECT_EQ(Shown("> " + FillTextSlot(1266, name)), 1);

    Hold(platform::Key::Alt);
    Pick(KVX_Picker::PickElements, 0.5f, 0.0f);
    LetGo();
    for (float w : Weights(mesh)) EXPECT_EQ(w, 0.0f);
    EXPECT_EQ(Shown("> " + FillTextSlot(1267, name)), 1);

    // Counting: the first piece's 8 usable vertices, nothing of the other.
    mesh.BeginMarkPass(1);
    EXPECT_EQ(Picker().FloodSelectElement(&mesh, 0, 0.5f), 8);
    mesh.BeginMarkPass(1);
    EXPECT_EQ(Picker().FloodSelectElement(&mesh, -1, 0.5f), 0);
}

// The "Type" list names its five kinds and "Error" outside them; choosing one asks for the
// option panel again. "Expose In Manager" is greyed while Type is Element, and with it a
// pick highlights its item and asks for the manager menu.
TEST_F(PickerTest, TheTypeListAndExposeInManager)
{
    KVX_Picker& picker = Picker();
    // Current since the start, the picker has its options once they are shown.
    picker.ClearParameters();
    picker.RebuildParameters();
    KVX_Parameter* type = picker.FindParameterByName(UIText(1207));
    ASSERT_NE(type, nullptr);
    const char* names[] = {"Object", "Material", "Map", "Group", "Element"};
    for (int32_t i = -1; i <= 5; ++i) {
        WEMEvent event(nullptr, type->GetID(), KVX_Parameter::RequestItemName);
        event.IntParameter = i;
        ASSERT_TRUE(KVX_Picker::PickerTypeCallback(&event));
        EXPECT_STREQ(event.GetStringParameter(0), i >= 0 && i < 5 ? names[i] : "Error") << i;
    }
    int32_t count = 0;
    EXPECT_TRUE(type->AskChoice(KVX_Parameter::RequestCount, count));
    EXPECT_EQ(count, 5);
    ClearEventQueues();
    EXPECT_TRUE(type->ChooseItem(KVX_Picker::PickElements));
    EXPECT_EQ(picker.Type, KVX_Picker::PickElements);
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{12015});
    KVX_Parameter* expose = picker.FindParameterForValue(&picker.ExposeInManager);
    ASSERT_NE(expose, nullptr);
    EXPECT_TRUE(picker.IsParameterDisabled(expose));
    type->ChooseItem(KVX_Picker::PickGroups);
    EXPECT_FALSE(picker.IsParameterDisabled(expose));

    picker.ExposeInManager = 1;
    ClearEventQueues();
    Pick(KVX_Picker::PickObjects, -1.25f, 1.25f);
    EXPECT_TRUE(FirstMesh().GetObject()->IsSelected());
    const std::vector<int32_t> events = TakeQueuedEventIDs();
    for (int32_t id : {15009, 15010}) EXPECT_NE(std::find(events.begin(), events.end(), id), events.end()) << id;
    picker.ExposeInManager = 0;
}

// A polygon that lost a corner (-1): every kind skips it and still selects the rest of its
// item.
TEST_F(PickerTest, ALostCornerIsSkippedByEveryKind)
{
    KVX_Mesh& figure = FirstMesh();
    int32_t damaged = -1;
    for (int32_t p = 0; p < figure.GetPCount() && damaged < 0; ++p) {
        const float* c = Centre(figure, p);
        if (std::fabs(c[0] + 1.25f) < 0.01f && std::fabs(c[1] - 1.25f) < 0.01f) damaged = p;
    }
    ASSERT_GE(damaged, 0);
    // Its corner at (-1.5, 1.5) also belongs to the three quads around it.
    TWEMPolygon& polygon = figure.GetPolygon(damaged);
    bool lost = false;
    for (int32_t c = 0; c < polygon.CornerCount; ++c) {
        const float* at = Position(figure, polygon.Corners[c].Vertex);
        if (std::fabs(at[0] + 1.5f) < 0.01f && std::fabs(at[1] - 1.5f) < 0.01f) {
            polygon.Corners[c].Vertex = -1;
            lost = true;
        }
    }
    ASSERT_TRUE(lost);
    GeometryBrushValues.Strength = 1.0f;
    const float s = Picker().GetStrength();
    for (const int32_t type : {KVX_Picker::PickMaterials, KVX_Picker::PickGroups, KVX_Picker::PickElements}) {
        SCOPED_TRACE(type);
        // Clicked beside it: the polygon under the pointer is whole.
        Pick(type, -0.75f, 0.75f);
        const std::vector<float> w = Weights(figure);
        for (int32_t v = 0; v < figure.GetVCount(); ++v) {
            const float* at = Position(figure, v);
            const bool inside = type == KVX_Picker::PickMaterials ? at[0] <= 0.0f
                                : type == KVX_Picker::PickGroups  ? at[1] >= 0.0f
                                                                  : true;
            if (inside) EXPECT_EQ(w[size_t(v)], s) << v;
        }
    }
}
