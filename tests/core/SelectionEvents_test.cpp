// The selection panel's numbered commands: naming a new preset or folder through the
// rename window and the OK event, renaming the anchored entry, and the preset commands
// reached through their numbers.
#include "core/CommandHandlers.h"

#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "foundation/WEMEvent.h"
#include "foundation/WEMList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Selection.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_UnionGroup.h"
#include "tests/scene/TwoQuadMesh.h"
#include "tests/support/QueuedEvents.h"
#include "tests/support/ScriptedWindowHost.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace selection_commands_test {

std::vector<std::string> SelectionCommandWarnings;

class SelectionCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearEventQueues();
        SelectionCommandWarnings.clear();
        WEMSystem().SetWarningCallback([](const char* text) { SelectionCommandWarnings.push_back(text); });
        WEMSystem().SetWarningRepeatCallback([](const char* text) { SelectionCommandWarnings.push_back(text); });
        VirtualMemoryInit();
        Object = new KVX_Object();
        Object->SetName("%s", "Figure");
        MakeTwoQuadGrid(Object->CreateMesh());
        Engine.Managers->ObjectManager->AddObject(Object);
        Engine.Managers->ObjectManager->SetCurrentObject(Object);
    }
    void TearDown() override
    {
        ClearEventQueues();
        Engine.TearDown();
        VirtualMemoryShutdown();
        WEMSystem().SetWarningCallback(nullptr);
        WEMSystem().SetWarningRepeatCallback(nullptr);
    }
    static bool Run(int32_t id)
    {
        WEMEvent event(0, id);
        return HandleSelectionCommand(&event);
    }
    void SelectFirstVertex(float weight)
    {
        Object->Mesh->GetSelectionWeights().GetData()[0] = weight;
        Selections().SelectionChanged(false);
    }
    KVX_SelectionManager& Selections() { return *Engine.Managers->SelectionManager; }
    KVX_TopTreeGroup& Presets() { return *Selections().GetSelectionTree(); }
    std::vector<KVX_SelectionUnion*> AllPresets()
    {
        std::unique_ptr<WEMList<KVX_SelectionUnion*>> list(Selections().CollectSelectionUnions());
        return std::vector<KVX_SelectionUnion*>(list->begin(), list->end());
    }

    TestEngine Engine;
    ScriptedWindowHost Window{1600, 1200};
    KVX_Object* Object = nullptr;
};

TEST_F(SelectionCommandTest, NamingANewPresetNeedsASelectionAndCreatesFromTheTypedName)
{
    EXPECT_FALSE(Run(6000));
    EXPECT_FALSE(Run(6002));
    EXPECT_TRUE(Window.RenameRequests.empty());
    EXPECT_EQ(SelectionCommandWarnings, std::vector<std::string>{"There is no selection to store as a preset"});

    SelectFirstVertex(1.0f);
    EXPECT_TRUE(Run(6002));
    ASSERT_EQ(Window.RenameRequests.size(), 1u);
    const KVX_RenameRequest& request = Window.RenameRequests[0];
    EXPECT_EQ(request.Text, "New Selection");
    EXPECT_EQ(request.Title, "Create Selection Preset...");
    EXPECT_EQ(request.OkEvent, 6001);
    ASSERT_TRUE(request.Check);

    Window.RenameText = "Eyes";
    EXPECT_TRUE(Run(6001));
    ASSERT_EQ(AllPresets().size(), 1u);
    EXPECT_STREQ(AllPresets()[0]->GetName(), "Eyes");
    // The name of an existing preset is refused without regard to case.
    EXPECT_FALSE(request.Check("EYES"));
    EXPECT_TRUE(request.Check("Lips"));
}

TEST_F(SelectionCommandTest, NamingANewFolderPutsItUnderTheAnchoredFolderShownAndHighlighted)
{
    EXPECT_TRUE(Run(6003));
    ASSERT_EQ(Window.RenameRequests.size(), 1u);
    EXPECT_EQ(Window.RenameRequests[0].Text, "New Folder");
    EXPECT_EQ(Window.RenameRequests[0].Title, "Create Selection Folder...");
    EXPECT_EQ(Window.RenameRequests[0].OkEvent, 6004);

    Window.RenameText = "Body";
    ClearEventQueues();
    EXPECT_TRUE(Run(6004));
    KVX_TreeGroup* body = Presets().GetFirstChildGroup();
    ASSERT_NE(body, nullptr);
    EXPECT_STREQ(body->GetName(), "Body");
    EXPECT_EQ(TakeQueuedEventIDs(), (std::vector<int32_t>{1007, 12022}));

    body->SetCollapsed(true);
    Presets().SetCollapsed(true);
    Window.RenameText = "Arms";
    EXPECT_TRUE(Run(6004));
    KVX_TreeGroup* arms = body->GetFirstChildGroup();
    ASSERT_NE(arms, nullptr);
    EXPECT_STREQ(arms->GetName(), "Arms");
    EXPECT_TRUE(arms->IsSelected());
    EXPECT_FALSE(body->IsSelected());
    EXPECT_FALSE(body->IsCollapsed());
    EXPECT_FALSE(Presets().IsCollapsed());
}

TEST_F(SelectionCommandTest, RenameOpensOnTheAnchoredEntryAndRefusesARoot)
{
    SelectFirstVertex(1.0f);
    KVX_SelectionUnion* eyes = Selections().CreateSelectionPreset("Eyes");
    Selections().CreateSelectionPreset("Lips");
    Presets().Select(eyes->GetID(), false, false);
    EXPECT_TRUE(Run(6005));
    ASSERT_EQ(Window.RenameRequests.size(), 1u);
    EXPECT_EQ(Window.RenameRequests[0].TargetID, eyes->GetID());
    EXPECT_EQ(Window.RenameRequests[0].OkEvent, 12022);
    EXPECT_TRUE(Window.RenameRequests[0].Check("eyes"));
    EXPECT_FALSE(Window.RenameRequests[0].Check("LIPS"));

    Presets().Select(Presets().GetID(), false, false);
    EXPECT_FALSE(Run(6005));
    EXPECT_EQ(SelectionCommandWarnings.back(), "The main folder cannot be renamed.");

    // Nothing anchored among the presets: the active mesh's anchored selection.
    Presets().DeselectAll();
    KVX_SelectionTreeGroup* tree = Object->Mesh->GetSelectionTree();
    std::unique_ptr<WEMList<KVX_Selection*>> stored(Object->Mesh->CreateSelectionList());
    ASSERT_EQ(stored->Count(), 2u);
    tree->Select((*stored)[1]->GetID(), false, false);
    EXPECT_TRUE(Run(6005));
    ASSERT_EQ(Window.RenameRequests.size(), 2u);
    EXPECT_EQ(Window.RenameRequests[1].TargetID, (*stored)[1]->GetID());
    EXPECT_FALSE(Window.RenameRequests[1].Check("eyes"));
    EXPECT_TRUE(Window.RenameRequests[1].Check("Brow"));
}

TEST_F(SelectionCommandTest, PresetNumbersReachTheSelectionManager)
{
    SelectFirstVertex(0.5f);
    KVX_SelectionUnion* eyes = Selections().CreateSelectionPreset("Eyes");

    // 6022 adds the highlighted preset to the live selection.
    EXPECT_TRUE(Run(6022));
    EXPECT_EQ(Object->Mesh->GetSelectionWeights().GetData()[0], 1.0f);

    // 6020 without a highlighted stored selection duplicates the highlighted preset.
    EXPECT_TRUE(Run(6020));
    std::unique_ptr<WEMList<KVX_Selection*>> stored(Object->Mesh->CreateSelectionList());
    ASSERT_EQ(stored->Count(), 2u);
    EXPECT_STREQ((*stored)[1]->GetName(), "Eyes Copy");

    // 6021 replaces after a Yes; 6007 deletes after a Yes.
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    EXPECT_TRUE(Run(6021));
    ASSERT_EQ(eyes->GetMemberCount(), 1u);
    EXPECT_EQ(eyes->GetMember(0)->GetVSelect(0), 1.0f);
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    EXPECT_TRUE(Run(6007));
    EXPECT_TRUE(AllPresets().empty());
    EXPECT_EQ(Engine.Host.PendingAnswers(), 0u);
}

TEST_F(SelectionCommandTest, EditNumbersChangeTheLiveSelection)
{
    // The commands may replace the weight array: read it afresh each time.
    auto weight = [&](int32_t v) { return Object->Mesh->GetSelectionWeights().GetData()[v]; };
    const int32_t vertexCount = 6; // the two-quad grid
    auto selectedCount = [&] {
        int32_t n = 0;
        for (int32_t v = 0; v < vertexCount; ++v) n += weight(v) > 0.0f;
        return n;
    };
    EXPECT_TRUE(Run(6008));
    EXPECT_EQ(selectedCount(), vertexCount);
    EXPECT_TRUE(Run(6009));
    EXPECT_EQ(selectedCount(), 0);
    SelectFirstVertex(0.5f);
    EXPECT_TRUE(Run(6016)); // harden
    EXPECT_EQ(weight(0), 1.0f);
    EXPECT_TRUE(Run(6010)); // invert
    EXPECT_EQ(weight(0), 0.0f);
    EXPECT_EQ(selectedCount(), vertexCount - 1);
    for (int32_t id : {6015, 6017, 6018, 6019}) EXPECT_TRUE(Run(id)) << id;
    EXPECT_FALSE(Run(6000));
}

} // namespace selection_commands_test
