// The material commands on a scene of two-quad objects: creating by corner weights,
// assigning by polygon values, deleting with the index remap, the clipboard, and the
// channel handlers.
#include "materials/KVX_MaterialManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_UtilityManager.h"
#include "tests/scene/TwoQuadMesh.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace material_manager_test {

// The callbacks installed in SetUp capture nothing, so the text they receive has to land in
// storage they can reach without the fixture.
std::vector<std::string> MaterialWarnings;
std::vector<std::string> MaterialStatus;

// Gives each test its own engine and routes warnings and status lines into the two vectors above.
// Tests build their scene with AddObject, set highlights or selections directly on the data, call
// a manager command, and then check names, polygon indices and the last message.
class MaterialManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The vectors outlive the fixture. Without clearing, a check such as "exactly one warning"
        // would also count messages from earlier tests.
        MaterialWarnings.clear();
        MaterialStatus.clear();
        // The plain and the repeat callback feed the same vector, so a test sees a message
        // whichever of the two delivers it.
        WEMSystem().SetWarningCallback([](const char* text) { MaterialWarnings.push_back(text); });
        WEMSystem().SetWarningRepeatCallback([](const char* text) { MaterialWarnings.push_back(text); });
        WEMSystem().SetStatusCallback([](const char* text) { MaterialStatus.push_back(text); });
        WEMSystem().SetStatusRepeatCallback([](const char* text) { MaterialStatus.push_back(text); });
        VirtualMemoryInit();
    }
    void TearDown() override
    {
        // The engine goes down while virtual memory is still up, and the callbacks are detached
        // last, so text raised during the teardown still has somewhere to go.
        Engine.TearDown();
        VirtualMemoryShutdown();
        WEMSystem().SetWarningCallback(nullptr);
        WEMSystem().SetWarningRepeatCallback(nullptr);
        WEMSystem().SetStatusCallback(nullptr);
        WEMSystem().SetStatusRepeatCallback(nullptr);
    }

    // Builds a named object with the two-quad grid and one material per name, in the given order,
    // so a name's position is its material index. The object is handed to the ObjectManager and
    // the materials to the mesh's list; tests keep only plain pointers to them.
    KVX_Object* AddObject(const char* name, std::vector<const char*> materials)
    {
        auto* object = new KVX_Object();
        object->SetName("%s", name);
        MakeTwoQuadGrid(object->CreateMesh());
        Engine.Managers->ObjectManager->AddObject(object);
        for (const char* materialName : materials) {
            auto* material = new TWEMMaterial();
            material->SetName("%s", materialName);
            object->Mesh->GetMaterialList().AddMember(material);
        }
        // Both quads start on index 0, even when the name list is empty, so a later 0 means that a
        // command left them alone.
        for (int32_t p = 0; p < 2; ++p) object->Mesh->GetPolygon(p).MaterialIndex = 0;
        return object;
    }
    // Looks the material up by its current list position. After a delete the same index can name
    // another material, so tests ask again rather than keep the pointer.
    static TWEMMaterial* Material(KVX_Object* object, int i) { return object->Mesh->GetMaterialList().GetMaterial(i); }
    static std::vector<std::string> Names(KVX_Object* object)
    {
        std::vector<std::string> names;
        for (int i = 0; i < object->Mesh->GetMaterialList().GetCount(); ++i) names.push_back(Material(object, i)->GetName());
        return names;
    }
    // Writes one weight per vertex, starting at vertex 0, and announces the change once after the
    // last one. Vertices beyond the given weights keep what they had.
    static void SelectVertices(KVX_Object* object, std::vector<float> weights)
    {
        for (int32_t v = 0; v < static_cast<int32_t>(weights.size()); ++v) object->Mesh->SetVertexSelection(v, weights[v]);
        object->Mesh->SelectionChanged();
    }
    static int16_t Index(KVX_Object* object, int32_t p) { return object->Mesh->GetPolygon(p).MaterialIndex; }

    int ResetQuestions()
    {
        int count = 0;
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test: text after the question doesn't matter. Each match adds 1.
        for (const TWEMBoxRequest& box : Engine.Host.GetLog().Boxes)
            count += box.Text.rfind("Would you like to reset the transparency strength back to 0?", 0) == 0;
        return count;
    }

    KVX_MaterialManager& Materials() { return *Engine.Managers->MaterialManager; }
    TestEngine Engine;
};

TEST_F(MaterialManagerTest, CreatingTakesOnlyPolygonsWhoseEveryCornerIsSelected)
{
    KVX_Object* object = AddObject("Figure", {"Skin"});
    // Quad 0 (0 1 4 3): three corners at 1, corner 3 at 0.2. Quad 1 (1 2 5 4): all at 1.
    SelectVertices(object, {1, 1, 1, 0.2f, 1, 1});
    // A null name makes the manager fall back to "New Material".
    Materials().CreateNewMaterial(nullptr);

    EXPECT_EQ(Names(object), (std::vector<std::string>{"Skin", "New Material"}));
    EXPECT_TRUE(Material(object, 1)->IsSelected());
    // Three fully weighted corners are not enough: corner 3 at 0.2 keeps quad 0 on its old
    // material.
    EXPECT_EQ(Index(object, 0), 0);
    EXPECT_EQ(Index(object, 1), 1);
    EXPECT_FALSE(object->IsCollapsed());
    EXPECT_FALSE(object->Mesh->GetMaterialList().IsCollapsed());

    Materials().CreateNewMaterial("Cloth");
    EXPECT_EQ(Names(object).back(), "Cloth");
    EXPECT_FALSE(Material(object, 1)->IsSelected()) << "earlier highlights are cleared";
}

TEST_F(MaterialManagerTest, CreatingWithoutSelectionOrRoomChangesNothing)
{
    KVX_Object* object = AddObject("Figure", {"Skin"});
    // No vertex has been selected yet, so the command must warn and leave the single "Skin" entry
    // as it is.
    Materials().CreateNewMaterial("Cloth");
    ASSERT_EQ(MaterialWarnings.size(), 1u);
    EXPECT_EQ(MaterialWarnings[0], "Please select at least one polygon to assign to the newly created material.");
    EXPECT_EQ(Names(object).size(), 1u);

    // A list that already fills the 16-bit index range gets no further material.
    KVX_Object* full = AddObject("Full", {});
    // The loop includes the maximum, giving 32768 entries at indices 0 to 32767. One more would
    // need index 32768, which a polygon's int16_t cannot hold. Plain tree groups are enough to
    // fill the list.
    for (int i = 0; i <= std::numeric_limits<int16_t>::max(); ++i)
        full->Mesh->GetMaterialList().AddMember(new KVX_TopTreeGroup());
    // Everything is selected here, so the refusal can only come from the full list and not from a
    // missing selection.
    SelectVertices(full, {1, 1, 1, 1, 1, 1});
    Materials().CreateNewMaterial("Cloth");
    EXPECT_EQ(full->Mesh->GetMaterialList().GetCount(), std::numeric_limits<int16_t>::max() + 1);
    EXPECT_EQ(Index(full, 0), 0);
    EXPECT_EQ(Index(full, 1), 0);
}

TEST_F(MaterialManagerTest, AssigningUsesPolygonValuesAndNeedsExactlyOneHighlight)
{
    KVX_Object* a = AddObject("A", {"Skin", "Cloth"});
    KVX_Object* b = AddObject("B", {"Skin", "Cloth"});
    // The two values sit on either side of the limit: 0.3 counts as selected, 0.299 does not.
    a->Mesh->GetPolygon(1).Selection = 0.3f;
    a->Mesh->GetPolygon(0).Selection = 0.299f;

    // One highlight in each of two objects already makes two, because the count runs over the
    // whole scene and not per object.
    Material(a, 1)->SetSelected(true);
    Material(b, 1)->SetSelected(true);
    Materials().AssignMaterialToSelection();
    ASSERT_EQ(MaterialWarnings.size(), 1u);
    EXPECT_EQ(MaterialWarnings[0], "Please highlight one material in the manager.");
    EXPECT_EQ(Index(a, 1), 0);

    Material(b, 1)->SetSelected(false);
    Materials().AssignMaterialToSelection();
    EXPECT_EQ(Index(a, 0), 0);
    EXPECT_EQ(Index(a, 1), 1);
    EXPECT_EQ(MaterialStatus.back(), "Assign Selection Polygons To Material");

    // Only polygon 0 with 0.299 is left, which is below the limit, so the command reports an empty
    // selection although a value is not zero.
    a->Mesh->GetPolygon(1).Selection = 0.0f;
    Materials().AssignMaterialToSelection();
    EXPECT_EQ(MaterialWarnings.back(), "Please select at least one polygon in the viewport");
}

TEST_F(MaterialManagerTest, DeletingRemapsKeptMaterialsInOrder)
{
    KVX_Object* object = AddObject("Figure", {"m0", "m1", "m2", "m3", "m4"});
    AddObject("Other", {"x"});
    // The manager tree lists a material that is deleted: its entry must go with it.
    Materials().GetMaterialTree()->AddMember(Material(object, 3));

    // Seven polygons: indices 0..4, one outside the list and one for none.
    KVX_Mesh& mesh = *object->Mesh;
    ASSERT_TRUE(mesh.SetPolygonCount(7));
    const int16_t before[7] = {0, 1, 2, 3, 4, 9, -1};
    for (int32_t p = 0; p < 7; ++p) mesh.GetPolygon(p).MaterialIndex = before[p];
    // With 1 and 3 going, the kept materials 0, 2 and 4 close up to 0, 1 and 2.
    Material(object, 1)->SetSelected(true);
    Material(object, 3)->SetSelected(true);

    Materials().DeleteMaterials();
    EXPECT_EQ(Names(object), (std::vector<std::string>{"m0", "m2", "m4"}));
    // Polygons of a deleted material fall back to 0 (1 and 3), those of kept ones follow their
    // material (2 to 1, 4 to 2), and 9 and -1 name no material and stay untouched.
    const int16_t after[7] = {0, 0, 1, 0, 2, 9, -1};
    for (int32_t p = 0; p < 7; ++p) EXPECT_EQ(mesh.GetPolygon(p).MaterialIndex, after[p]) << "polygon " << p;
    EXPECT_EQ(MaterialStatus.back(), "Deleted 2 material(s)");
    EXPECT_EQ(Materials().GetMaterialTree()->GetMembers().Count(), 0u);

    // Undo brings the deleted materials back from its copies.
    Engine.Managers->UndoManager->Undo();
    EXPECT_EQ(Names(object), (std::vector<std::string>{"m0", "m1", "m2", "m3", "m4"}));
    // Undo has to restore the polygon indices along with the list: the delete had moved this
    // polygon to 0.
    EXPECT_EQ(mesh.GetPolygon(3).MaterialIndex, 3);
}

TEST_F(MaterialManagerTest, DeletingTheOnlyMaterialLeavesADefault)
{
    KVX_Object* object = AddObject("Figure", {"Skin"});
    Materials().DeleteMaterials();
    EXPECT_EQ(MaterialWarnings.back(), "Please highlight at least one material in the Manager.");
    EXPECT_EQ(Names(object), std::vector<std::string>{"Skin"});

    // Deleting the last material puts "default" in its place, so index 0 on both quads still names
    // an entry.
    Material(object, 0)->SetSelected(true);
    Materials().DeleteMaterials();
    EXPECT_EQ(Names(object), std::vector<std::string>{"default"});
    EXPECT_EQ(MaterialWarnings.back(), "A default material has been created since at least one is required.");
    EXPECT_EQ(Index(object, 0), 0);
    EXPECT_EQ(Index(object, 1), 0);
}

TEST_F(MaterialManagerTest, PastingKeepsNamesAndNeedsACopyFirst)
{
    KVX_Object* a = AddObject("A", {"Skin", "Cloth"});
    KVX_Object* b = AddObject("B", {"Hair"});
    Materials().PasteMaterial();
    EXPECT_EQ(MaterialWarnings.back(), "There is no material in the clipboard to paste.");

    Materials().CopyMaterial();
    EXPECT_EQ(MaterialWarnings.back(), "Please highlight a material in the manager");
    // A refused copy must not disturb the application's empty material, which still carries its
    // marker name.
    EXPECT_EQ(Engine.App->EmptyMaterial->GetName(), std::string("__KVX_EMPTY__"));

    // 0.25 is exact in binary, so the pasted value can be compared with plain equality further
    // down.
    Material(a, 0)->GetChannel("Color")->Color[1] = 0.25f;
    Material(a, 0)->SetSelected(true);
    Materials().CopyMaterial();
    EXPECT_EQ(MaterialStatus.back(), "Copied the material \"Skin\"");
    // The source loses its highlight before the paste; otherwise it would be a target too and the
    // status would count three.
    Material(a, 0)->SetSelected(false);

    Material(a, 1)->SetSelected(true);
    Material(b, 0)->SetSelected(true);
    Materials().PasteMaterial();
    EXPECT_EQ(MaterialStatus.back(), "Pasted the clipboard material into 2 material(s)");
    // The targets take over the channel contents but keep their own names.
    EXPECT_EQ(Names(a), (std::vector<std::string>{"Skin", "Cloth"}));
    EXPECT_EQ(Names(b), std::vector<std::string>{"Hair"});
    EXPECT_EQ(Material(a, 1)->GetChannel("Color")->Color[1], 0.25f);
    EXPECT_EQ(Material(b, 0)->GetChannel("Color")->Color[1], 0.25f);
}

TEST_F(MaterialManagerTest, SlidersActOnHighlightedChannelsAndRefuseNonFiniteValues)
{
    KVX_Object* object = AddObject("Figure", {"Skin"});
    TWEMMaterialChannel* bump = Material(object, 0)->GetChannel("Bump");
    TWEMMaterialChannel* color = Material(object, 0)->GetChannel("Color");
    ASSERT_TRUE(bump && color);
    // Only Bump is highlighted, so Color serves as the control that must not move.
    bump->SetSelected(true);
    const float colorStrength = color->Strength;

    Materials().MaterialChannelStrengthChanged(0.4f);
    Materials().MaterialChannelOffsetChanged(-0.5f);
    EXPECT_EQ(bump->Strength, 0.4f);
    EXPECT_EQ(bump->Offset, -0.5f);
    EXPECT_EQ(color->Strength, colorStrength);

    // NaN and both infinities must leave the last good values, 0.4 and -0.5, in place.
    for (float bad : {std::nanf(""), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
        Materials().MaterialChannelStrengthChanged(bad);
        Materials().MaterialChannelOffsetChanged(bad);
    }
    EXPECT_EQ(bump->Strength, 0.4f);
    EXPECT_EQ(bump->Offset, -0.5f);
}

TEST_F(MaterialManagerTest, ClearingAStrongTransparencyMapAsksToResetIt)
{
    KVX_Object* object = AddObject("Figure", {"Skin"});
    TWEMMaterialChannel* transparency = Material(object, 0)->GetChannel("Transparency");
    ASSERT_TRUE(transparency);
    transparency->SetSelected(true);
    transparency->SetMapID(7);
    transparency->SetMapFileName("a.png");

    // At half strength the map is cleared without a question.
    transparency->Strength = 0.5f;
    Materials().MaterialChannelMapSelected(nullptr);
    EXPECT_EQ(ResetQuestions(), 0);
    EXPECT_EQ(transparency->GetMapID(), 0u);
    EXPECT_EQ(transparency->GetMapFileName(), "");

    // The map is already gone from the call before, so it is the strength alone that brings up the
    // question now.
    transparency->Strength = 1.0f;
    // The box is answered from inside the command, so the reply has to be queued before the call.
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    Materials().MaterialChannelMapSelected(nullptr);
    EXPECT_EQ(ResetQuestions(), 1);
    EXPECT_EQ(transparency->Strength, 0.0f);
}

TEST_F(MaterialManagerTest, ColourGoesToTheChannelsHighlightedInTheManagerList)
{
    KVX_Object* object = AddObject("Figure", {"Skin"});
    TWEMMaterialChannel* color = Material(object, 0)->GetChannel("Color");
    TWEMMaterialChannel* specular = Material(object, 0)->GetChannel("Specular");
    ASSERT_TRUE(color && specular);
    KVX_UtilityManager& utility = *Engine.Managers->UtilityManager;
    // These highlights are IDs held by the utility manager, unlike the slider test, which sets the
    // selected flag on the channel itself.
    utility.AddHighlightedID(color->GetID());
    utility.AddHighlightedID(specular->GetID());

    // A cancelled colour dialog must leave the channel as it was.
    Engine.Host.QueueColourCancel();
    const float before = specular->Color[0];
    Materials().MaterialChannelColorChanged();
    EXPECT_EQ(specular->Color[0], before);

    // The dialog answers in bytes while channels store floats: 255 becomes 1.0 and 0 stays 0.0, in
    // both highlighted channels.
    Engine.Host.QueueColourAnswer({255, 0, 0});
    Materials().MaterialChannelColorChanged();
    for (TWEMMaterialChannel* channel : {color, specular}) {
        EXPECT_FLOAT_EQ(channel->Color[0], 1.0f);
        EXPECT_FLOAT_EQ(channel->Color[1], 0.0f);
    }
}

} // namespace material_manager_test
