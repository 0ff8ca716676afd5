// The material panel's numbered commands: the naming chain of a new material, the rename
// of the highlighted one, and the hand-over to the material manager.
#include "core/CommandHandlers.h"

#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "foundation/WEMEvent.h"
#include "materials/TWEMMaterial.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "tests/scene/TwoQuadMesh.h"
#include "tests/support/QueuedEvents.h"
#include "tests/support/ScriptedWindowHost.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace material_commands_test {

std::vector<std::string> MaterialCommandWarnings;

// Fixture with one object, "Figure", whose two quads start with a single material, "Skin".
// Commands are called directly, so their return values and the events they leave queued can both
// be checked.
class MaterialCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearEventQueues();
        MaterialCommandWarnings.clear();
        // Installed before the object is built. The callbacks capture nothing, which is why the
        // list they write to is at namespace scope.
        WEMSystem().SetWarningCallback([](const char* text) { MaterialCommandWarnings.push_back(text); });
        WEMSystem().SetWarningRepeatCallback([](const char* text) { MaterialCommandWarnings.push_back(text); });
        VirtualMemoryInit();
        Object = new KVX_Object();
        Object->SetName("%s", "Figure");
        MakeTwoQuadGrid(Object->CreateMesh());
        Engine.Managers->ObjectManager->AddObject(Object);
        auto* skin = new TWEMMaterial();
        skin->SetName("%s", "Skin");
        Object->Mesh->GetMaterialList().AddMember(skin);
    }
    void TearDown() override
    {
        ClearEventQueues();
        // The engine goes down before the virtual memory does, so its objects are released while
        // that memory still exists. The callbacks are removed last and stay valid throughout.
        Engine.TearDown();
        VirtualMemoryShutdown();
        WEMSystem().SetWarningCallback(nullptr);
        WEMSystem().SetWarningRepeatCallback(nullptr);
    }
    static bool Run(int32_t id)
    {
        WEMEvent event(0, id);
        return HandleMaterialCommand(&event);
    }
    TWEMMaterialList& List() { return Object->Mesh->GetMaterialList(); }

    TestEngine Engine;
    ScriptedWindowHost Window{1600, 1200};
    KVX_Object* Object = nullptr;
};

TEST_F(MaterialCommandTest, NamingANewMaterialNeedsASelectionAndCreatesFromTheTypedName)
{
    EXPECT_FALSE(Run(9000));
    EXPECT_FALSE(Run(9001));
    EXPECT_TRUE(Window.RenameRequests.empty());
    // Two refused commands, one warning: a missing selection is explained to the user, while the
    // other refusal is silent.
    ASSERT_EQ(MaterialCommandWarnings.size(), 1u);
    EXPECT_EQ(MaterialCommandWarnings[0],
              "Please select at least one polygon to assign to the newly created material.");

    // The grid has six vertices, so this selects both quads. SelectionChanged must follow, because
    // setting vertices one by one does not announce the new selection.
    for (int32_t v = 0; v < 6; ++v) Object->Mesh->SetVertexSelection(v, 1.0f);
    Object->Mesh->SelectionChanged();
    EXPECT_TRUE(Run(9001));
    ASSERT_EQ(Window.RenameRequests.size(), 1u);
    const KVX_RenameRequest& request = Window.RenameRequests[0];
    EXPECT_EQ(request.Text, "New Material");
    EXPECT_EQ(request.Title, "Create New Material...");
    EXPECT_EQ(request.OkEvent, 9002);
    ASSERT_TRUE(request.Check);
    // The existing material is "Skin", so names are compared without regard to case.
    EXPECT_FALSE(request.Check("skin"));
    EXPECT_TRUE(request.Check("Cloth"));

    // RenameText stands for what the user typed; the OK command 9002 reads it from the window.
    Window.RenameText = "Cloth";
    EXPECT_TRUE(Run(9002));
    ASSERT_EQ(List().GetCount(), 2);
    EXPECT_STREQ(List().GetMaterial(1)->GetName(), "Cloth");
    // The new material is appended at index 1 and the selected polygon is moved to it, away from
    // "Skin" at index 0.
    EXPECT_EQ(Object->Mesh->GetPolygon(0).MaterialIndex, 1);
}

TEST_F(MaterialCommandTest, RenameOpensOnTheFirstHighlightedMaterial)
{
    // Returns true although nothing was highlighted: the command counts as handled, with a warning
    // and event 1007 instead of a rename window.
    EXPECT_TRUE(Run(9005));
    EXPECT_TRUE(Window.RenameRequests.empty());
    EXPECT_EQ(MaterialCommandWarnings.back(), "Please highlight one material in the manager.");
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{1007});

    auto* cloth = new TWEMMaterial();
    cloth->SetName("%s", "Cloth");
    List().AddMember(cloth);
    cloth->SetSelected(true);
    EXPECT_TRUE(Run(9005));
    ASSERT_EQ(Window.RenameRequests.size(), 1u);
    EXPECT_EQ(Window.RenameRequests[0].TargetID, cloth->GetID());
    EXPECT_EQ(Window.RenameRequests[0].Text, "Cloth");
    EXPECT_EQ(Window.RenameRequests[0].OkEvent, 12022);
    // The material may keep its own name, but "SKIN" collides with the other material despite the
    // different case.
    EXPECT_TRUE(Window.RenameRequests[0].Check("Cloth"));
    EXPECT_FALSE(Window.RenameRequests[0].Check("SKIN"));
}

TEST_F(MaterialCommandTest, OtherNumbersReachTheMaterialManager)
{
    List().GetMaterial(0)->SetSelected(true);
    EXPECT_TRUE(Run(9004));
    // The highlighted "Skin" now carries the name "default", which shows that 9004 got through to
    // the manager and acted on the highlight.
    EXPECT_STREQ(List().GetMaterial(0)->GetName(), "default");
    // An empty clipboard gives a warning, yet the command still returns true.
    EXPECT_TRUE(Run(9007));
    EXPECT_EQ(MaterialCommandWarnings.back(), "There is no material in the clipboard to paste.");
}

} // namespace material_commands_test
