// The selection panel's numbered commands: naming a new preset or folder through the
// rename window and the OK event, renaming the anchored entry, the preset commands reached
// through their numbers, and the selections by list, by object and by side.
//
// Map of this file:
//   selections by list, by object and by side, through the pump
#include "core/CommandHandlers.h"

#include "CommandTestScene.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "foundation/WEMEvent.h"
#include "foundation/WEMList.h"
#include "materials/TWEMMaterial.h"
#include "mesh/MeshFlags.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"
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

// The warning lambdas in SetUp capture nothing, so their lines need a collector that exists
// outside the fixture. SetUp empties it, which keeps one test from seeing the warnings of another.
std::vector<std::string> SelectionCommandWarnings;

// Calls the command handler directly instead of posting events, so that a test can check whether a
// number was accepted. What a command queues therefore stays in the queue until the test takes it
// or clears it. Each test starts with one current object, "Figure", holding the two-quad grid.
class SelectionCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearEventQueues();
        SelectionCommandWarnings.clear();
        // The first report of a warning and its repeats go into the same list, so a test that
        // compares the whole list also notices a warning given twice.
        WEMSystem().SetWarningCallback([](const char* text) { SelectionCommandWarnings.push_back(text); });
        WEMSystem().SetWarningRepeatCallback([](const char* text) { SelectionCommandWarnings.push_back(text); });
        VirtualMemoryInit();
        Object = new KVX_Object();
        Object->SetName("%s", "Figure");
        MakeTwoQuadGrid(Object->CreateMesh());
        Engine.Managers->ObjectManager->AddObject(Object);
        Engine.Managers->ObjectManager->SetCurrentObject(Object);
    }
    // The engine goes down before the virtual memory that was initialised ahead of the object. The
    // warning callbacks are removed last, so a warning given while the engine shuts down still
    // reaches the list.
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
    // Changes vertex 0 alone; the other weights stay as they were. The write goes straight into
    // the array and notifies nobody, so the manager has to be told before a command asks whether
    // there is a selection.
    void SelectFirstVertex(float weight)
    {
        Object->Mesh->GetSelectionWeights().GetData()[0] = weight;
        Selections().SelectionChanged(false);
    }
    KVX_SelectionManager& Selections() { return *Engine.Managers->SelectionManager; }
    KVX_TopTreeGroup& Presets() { return *Selections().GetSelectionTree(); }
    // The collected list belongs to the caller and is freed here, while the presets it points to
    // are not. The result is a snapshot: call again after a command that creates or deletes
    // presets.
    std::vector<KVX_SelectionUnion*> AllPresets()
    {
        std::unique_ptr<WEMList<KVX_SelectionUnion*>> list(Selections().CollectSelectionUnions());
        return std::vector<KVX_SelectionUnion*>(list->begin(), list->end());
    }

    TestEngine Engine;
    ScriptedWindowHost Window{1600, 1200};
    KVX_Object* Object = nullptr;
};

// Creating a preset takes two commands: 6002 opens the rename window, and 6001, the window's OK
// event, creates the preset from the text typed there.
TEST_F(SelectionCommandTest, NamingANewPresetNeedsASelectionAndCreatesFromTheTypedName)
{
    EXPECT_FALSE(Run(6000));
    EXPECT_FALSE(Run(6002));
    EXPECT_TRUE(Window.RenameRequests.empty());
    // Two commands were refused but only one line was written, so one of them fails silently.
    EXPECT_EQ(SelectionCommandWarnings, std::vector<std::string>{"There is no selection to store as a preset"});

    SelectFirstVertex(1.0f);
    EXPECT_TRUE(Run(6002));
    ASSERT_EQ(Window.RenameRequests.size(), 1u);
    // The reference stays in use after 6001 has run, so it relies on that command adding no
    // request that could move the stored ones.
    const KVX_RenameRequest& request = Window.RenameRequests[0];
    EXPECT_EQ(request.Text, "New Selection");
    EXPECT_EQ(request.Title, "Create Selection Preset...");
    EXPECT_EQ(request.OkEvent, 6001);
    // The check is handed over before any preset exists, yet it refuses "EYES" once "Eyes" has
    // been created. It must look at the presets present when it is called, not at those present
    // when the window opened.
    ASSERT_TRUE(request.Check);

    Window.RenameText = "Eyes";
    EXPECT_TRUE(Run(6001));
    ASSERT_EQ(AllPresets().size(), 1u);
    EXPECT_STREQ(AllPresets()[0]->GetName(), "Eyes");
    // The name of an existing preset is refused without regard to case.
    EXPECT_FALSE(request.Check("EYES"));
    EXPECT_TRUE(request.Check("Lips"));
}

// No test step anchors a folder here. The first 6004 puts "Body" under the root, and the second
// puts "Arms" under "Body", so a new folder has to become the anchor for the next one.
TEST_F(SelectionCommandTest, NamingANewFolderPutsItUnderTheAnchoredFolderShownAndHighlighted)
{
    EXPECT_TRUE(Run(6003));
    ASSERT_EQ(Window.RenameRequests.size(), 1u);
    EXPECT_EQ(Window.RenameRequests[0].Text, "New Folder");
    EXPECT_EQ(Window.RenameRequests[0].Title, "Create Selection Folder...");
    EXPECT_EQ(Window.RenameRequests[0].OkEvent, 6004);

    Window.RenameText = "Body";
    // The event check below compares the complete queue, so events left by the set-up and by 6003
    // must go first.
    ClearEventQueues();
    EXPECT_TRUE(Run(6004));
    KVX_TreeGroup* body = Presets().GetFirstChildGroup();
    ASSERT_NE(body, nullptr);
    EXPECT_STREQ(body->GetName(), "Body");
    EXPECT_EQ(TakeQueuedEventIDs(), (std::vector<int32_t>{1007, 12022}));

    // Both ancestors of the coming folder are closed. "Arms" is only visible if the command opens
    // the whole chain, the root included, and not just the direct parent.
    body->SetCollapsed(true);
    Presets().SetCollapsed(true);
    Window.RenameText = "Arms";
    EXPECT_TRUE(Run(6004));
    KVX_TreeGroup* arms = body->GetFirstChildGroup();
    ASSERT_NE(arms, nullptr);
    EXPECT_STREQ(arms->GetName(), "Arms");
    EXPECT_TRUE(arms->IsSelected());
    // The highlight moves to the new folder instead of growing, so the former anchor loses it.
    EXPECT_FALSE(body->IsSelected());
    EXPECT_FALSE(body->IsCollapsed());
    EXPECT_FALSE(Presets().IsCollapsed());
}

// 6005 looks for its target in two places: first the anchored entry of the preset tree, then, when
// nothing is anchored there, the anchored selection of the active mesh.
TEST_F(SelectionCommandTest, RenameOpensOnTheAnchoredEntryAndRefusesARoot)
{
    SelectFirstVertex(1.0f);
    KVX_SelectionUnion* eyes = Selections().CreateSelectionPreset("Eyes");
    Selections().CreateSelectionPreset("Lips");
    // "Lips" was created last, so "Eyes" is anchored explicitly. "Lips" is there to provide a name
    // that clashes.
    Presets().Select(eyes->GetID(), false, false);
    EXPECT_TRUE(Run(6005));
    ASSERT_EQ(Window.RenameRequests.size(), 1u);
    EXPECT_EQ(Window.RenameRequests[0].TargetID, eyes->GetID());
    EXPECT_EQ(Window.RenameRequests[0].OkEvent, 12022);
    // An entry does not clash with its own name, so "eyes" is accepted for "Eyes" in any case.
    // "LIPS" belongs to another preset and is refused.
    EXPECT_TRUE(Window.RenameRequests[0].Check("eyes"));
    EXPECT_FALSE(Window.RenameRequests[0].Check("LIPS"));

    Presets().Select(Presets().GetID(), false, false);
    EXPECT_FALSE(Run(6005));
    EXPECT_EQ(SelectionCommandWarnings.back(), "The main folder cannot be renamed.");

    // Nothing anchored among the presets: the active mesh's anchored selection.
    Presets().DeselectAll();
    KVX_SelectionTreeGroup* tree = Object->Mesh->GetSelectionTree();
    // The list is owned by the test, the selections in it are not. It holds two entries because
    // each of the two presets stored a selection on this mesh.
    std::unique_ptr<WEMList<KVX_Selection*>> stored(Object->Mesh->CreateSelectionList());
    ASSERT_EQ(stored->Count(), 2u);
    // Entry 1 is the one stored second. The name check works among the selections of the mesh
    // here: "eyes" is taken by the other entry, "Brow" is free.
    tree->Select((*stored)[1]->GetID(), false, false);
    EXPECT_TRUE(Run(6005));
    ASSERT_EQ(Window.RenameRequests.size(), 2u);
    EXPECT_EQ(Window.RenameRequests[1].TargetID, (*stored)[1]->GetID());
    EXPECT_FALSE(Window.RenameRequests[1].Check("eyes"));
    EXPECT_TRUE(Window.RenameRequests[1].Check("Brow"));
}

TEST_F(SelectionCommandTest, PresetNumbersReachTheSelectionManager)
{
    // The half weight is what the preset stores. It leaves room for the adding command to show an
    // effect: 0.5 live plus 0.5 stored gives 1.0.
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
    // Still one member, so the old content was replaced and not added to. Its value rises from the
    // stored 0.5 to 1.0, the live weight that 6022 left behind.
    ASSERT_EQ(eyes->GetMemberCount(), 1u);
    EXPECT_EQ(eyes->GetMember(0)->GetVSelect(0), 1.0f);
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    EXPECT_TRUE(Run(6007));
    EXPECT_TRUE(AllPresets().empty());
    // No answer is left over, so both boxes were really asked.
    EXPECT_EQ(Engine.Host.PendingAnswers(), 0u);
}

TEST_F(SelectionCommandTest, EditNumbersChangeTheLiveSelection)
{
    // The commands may replace the weight array: read it afresh each time.
    auto weight = [&](int32_t v) { return Object->Mesh->GetSelectionWeights().GetData()[v]; };
    const int32_t vertexCount = 6; // the two-quad grid
    // Counts every weight above zero, so a half-selected vertex counts as much as a full one.
    auto selectedCount = [&] {
        int32_t n = 0;
        for (int32_t v = 0; v < vertexCount; ++v) n += weight(v) > 0.0f;
        return n;
    };
    EXPECT_TRUE(Run(6008));
    EXPECT_EQ(selectedCount(), vertexCount);
    EXPECT_TRUE(Run(6009));
    EXPECT_EQ(selectedCount(), 0);
    // 6009 left all weights at zero, so vertex 0 is now the only selected one. Hardening lifts its
    // 0.5 to 1, and inverting then takes it to 0 while the five others become selected.
    SelectFirstVertex(0.5f);
    EXPECT_TRUE(Run(6016)); // harden
    EXPECT_EQ(weight(0), 1.0f);
    EXPECT_TRUE(Run(6010)); // invert
    EXPECT_EQ(weight(0), 0.0f);
    EXPECT_EQ(selectedCount(), vertexCount - 1);
    // For these numbers only the acceptance is checked, not the resulting weights. The number is
    // printed to tell which one failed.
    for (int32_t id : {6015, 6017, 6018, 6019}) EXPECT_TRUE(Run(id)) << id;
    EXPECT_FALSE(Run(6000));
}

} // namespace selection_commands_test

// ==== selections by list, by object and by side, through the pump ====

namespace selection_lists_test {

// An object whose entries may not be selected (objects of the scene never are read-only).
class ReadOnlyObject : public KVX_Object {
public:
    bool IsReadOnly() const override { return true; }
};

// Sends the commands through the pump of the shared command scene. Each polygon has a material and
// a group of its own, so highlighting one entry addresses exactly one polygon.
class SelectionListTest : public CommandTestScene {
protected:
    SelectionListTest()
    {
        // Polygon 0 (vertices 0 1 4 3) is "Skin" in group "A", polygon 1 (1 2 5 4) "Cloth" in "B".
        const char* materials[] = {"Skin", "Cloth"};
        const char* groups[] = {"A", "B"};
        // The polygons refer to their entries by index, so entry i has to land at position i of
        // both lists. The order of the two arrays above must match the polygon order.
        for (int i = 0; i < 2; ++i) {
            auto* material = new TWEMMaterial();
            material->SetName("%s", materials[i]);
            Mesh().GetMaterialList().AddMember(material);
            auto* group = new TWEMGroup2();
            group->SetName("%s", groups[i]);
            Mesh().GetGroupList().AddMember(group);
            Mesh().GetPolygon(i).MaterialIndex = static_cast<int16_t>(i);
            Mesh().GetPolygon(i).GroupIndex = static_cast<int16_t>(i);
        }
        // Mode 0 makes the vertex weights lead, mode 1 the polygon values. Tests that need the
        // other mode set it themselves.
        App().SelectionMode = 0;
    }
    // Writes the weights without telling the mesh or the manager. A test whose command depends on
    // the manager knowing about the selection has to call SelectionChanged afterwards.
    void SetWeights(float w)
    {
        for (int32_t v = 0; v < Mesh().GetVCount(); ++v) Mesh().GetSelectionWeights().GetData()[v] = w;
    }
    std::vector<float> Weights()
    {
        const float* w = Mesh().GetSelectionWeights().GetData();
        return std::vector<float>(w, w + Mesh().GetVCount());
    }
    std::vector<float> PolygonValues() { return {Mesh().GetPolygon(0).Selection, Mesh().GetPolygon(1).Selection}; }
};

// Materials add: with "Cloth" highlighted, vertices 1 2 5 4 go to 1 and vertices 0 and 3 keep 0.5.
// Groups replace: with "A" highlighted, polygon 0 gives 1 to 0 1 4 3, then polygon 1 gives 0 to 1
// 2 5 4, leaving 1 0 0 1 0 0. Only the column that leads in the row's mode is compared.
TEST_F(SelectionListTest, ByMaterialAddsByGroupReplacesAndHiddenOrLockedPolygonsKeepTheirValues)
{
    const struct {
        int32_t Number;
        int Mode;
        int Highlighted;     // entry index, -1 none
        // In the hidden row polygon 0 drops to 0 while polygon 1 keeps its 0.5. In the locked row
        // the only polygon of the highlighted material is locked, so nothing changes.
        int32_t SkippedFlag; // polygon 1's flag, 0 none
        std::vector<float> Vertices;
        std::vector<float> Polygons;
    } cases[] = {
        // Vertices 0 1 2 / 3 4 5; everything starts at 0.5.
        {6023, 0, 1, 0, {0.5f, 1, 1, 0.5f, 1, 1}, {0.5f, 0.5f}},
        {6023, 0, -1, 0, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f}},
        // The shared vertices 1 and 4 take polygon 1's value, the last in mesh order.
        {6024, 0, 0, 0, {1, 0, 0, 1, 0, 0}, {0.5f, 0.5f}},
        {6024, 1, 0, 0, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {1, 0}},
        {6024, 1, -1, 0, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {0, 0}},
        {6024, 1, -1, PolygonHidden, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {0, 0.5f}},
        {6023, 1, 1, PolygonLocked, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f}},
    };
    for (const auto& c : cases) {
        App().SelectionMode = c.Mode;
        // The starting value 0.5 differs from the 0 and 1 that the commands write, so an untouched
        // value can be told from a written one.
        SetWeights(0.5f);
        Mesh().GetPolygon(0).Selection = Mesh().GetPolygon(1).Selection = 0.5f;
        Mesh().GetPolygonFlags()[1] = c.SkippedFlag;
        for (int i = 0; i < 2; ++i) {
            // The cast gives both branches of the conditional a common base type. Both entries are
            // set in every row, which also removes the highlight of the row before.
            KVX_Thingy* entry = c.Number == 6023 ? static_cast<KVX_Thingy*>(Mesh().GetMaterialList().GetItem(i))
                                                 : Mesh().GetGroupList().GetItem(i);
            entry->SetSelected(i == c.Highlighted);
        }
        ClearEventQueues();
        TakeLines();
        Post(c.Number);
        // The values of the mode lead; the others follow them.
        if (c.Mode == 0) EXPECT_EQ(Weights(), c.Vertices) << c.Number << " entry " << c.Highlighted;
        else EXPECT_EQ(PolygonValues(), c.Polygons) << c.Number << " entry " << c.Highlighted;
        EXPECT_EQ(TakeLines().front(), c.Number == 6023 ? "> Select Material(s)" : "> Select Group(s)");
        EXPECT_TRUE(Views().IsFlashSelection()) << c.Number;
    }
    Mesh().GetPolygonFlags()[1] = 0;
}

TEST_F(SelectionListTest, HighlightedObjectsAreSelectedOrClearedAndReadOnlyOnesWarned)
{
    auto* locked = new ReadOnlyObject();
    locked->SetName("%s", "Statue");
    MakeTwoQuadGrid(locked->CreateMesh());
    M().ObjectManager->AddObject(locked);
    KVX_Object* plain = AddObject("Plain");
    Figure->SetSelected(true);
    locked->SetSelected(true);
    SetWeights(0.0f);
    Mesh().GetVertexRecords()[5].Flags |= VertexHidden;

    Post(6025);
    EXPECT_EQ(Weights(), (std::vector<float>{1, 1, 1, 1, 1, 0})) << "the hidden vertex keeps its weight";
    EXPECT_EQ(locked->Mesh->GetSelectionWeights().GetData()[0], 0.0f);
    EXPECT_EQ(plain->Mesh->GetSelectionWeights().GetData()[0], 0.0f) << "not highlighted";
    EXPECT_EQ(TakeLines(), std::vector<std::string>{"! \"Statue\" is read-only and cannot be selected"});

    // The hidden vertex is still 0 after 6025. It gets a weight here, as otherwise clearing it
    // would leave no trace to check.
    Mesh().GetSelectionWeights().GetData()[5] = 0.5f;
    ++App().RepaintCount; // the window repaints between two clicks: two actions
    Post(6026);
    EXPECT_EQ(Weights(), (std::vector<float>(6, 0.0f))) << "every vertex, the hidden one too";
    // The undo brings back the 0.5 written just before 6026, so the step holds the state right
    // before the clearing and not the one before the selecting.
    M().UndoManager->Undo();
    EXPECT_EQ(Weights(), (std::vector<float>{1, 1, 1, 1, 1, 0.5f})) << "one undo step";

    // Polygon values lead in polygon mode: clearing clears them too.
    App().SelectionMode = 1;
    Mesh().GetPolygon(0).Selection = Mesh().GetPolygon(1).Selection = 1.0f;
    Post(6026);
    EXPECT_EQ(PolygonValues(), (std::vector<float>{0, 0}));
    EXPECT_EQ(Weights(), (std::vector<float>(6, 0.0f)));
}

TEST_F(SelectionListTest, SwappingSidesNeedsASelectionAndIsOneUndoStep)
{
    SetWeights(0.0f);
    M().SelectionManager->SelectionChanged(false);
    // Built by hand and sent instead of posted, because the test needs the handler's answer. A
    // refused swap must not leave an undo step either.
    WEMEvent swap(0, 6006);
    EXPECT_FALSE(Send(swap));
    EXPECT_EQ(TakeLines(), std::vector<std::string>{"! There is no selection to affect"});
    EXPECT_FALSE(M().UndoManager->CanUndo());

    // After the weight is set, the mesh is told first and then the manager. Without a selection
    // known to it, the manager would have the swap refused again.
    Mesh().SetVertexSelection(0, 1.0f);
    Mesh().SelectionChanged();
    M().SelectionManager->SelectionChanged(false);
    ClearEventQueues();
    Post(6006);
    EXPECT_TRUE(M().UndoManager->CanUndo());
    EXPECT_EQ(TakeLines().front(), "> Swap Left and Right for selections");
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{7033});
}

} // namespace selection_lists_test
