// Selection presets on real meshes: creating stores one selection per mesh that has one,
// applying switches the mode and adds with clamping (and can be undone), replacing and
// deleting ask first and leave no undo step, and the two duplicates.
//
// Map of this file:
//   create
//   apply
//   replace and delete
//   duplicate
#include "scene/KVX_SelectionManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_Undo.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "foundation/WEMList.h"
#include "mesh/MeshFlags.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Selection.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_UnionGroup.h"
#include "tests/scene/TwoQuadMesh.h"
#include "tests/support/QueuedEvents.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace selection_presets_test {

// Runs the selection manager's preset commands on two-quad grids and checks the preset tree, the
// selection tree of each mesh, the queued events, the messages and the undo list. A test usually
// adds grids, writes weights, refreshes the selection, highlights entries in a tree and then calls
// the command, which works on what is highlighted. Commands that ask a question need their answer
// queued beforehand. The status and warning texts are kept at namespace scope because the
// callbacks are lambdas without a capture and cannot reach the fixture.
std::vector<std::string> PresetTestStatus;
std::vector<std::string> PresetTestWarnings;

// Holds a fresh engine per test, shorthand references to its managers, and helpers that turn
// meshes, selections and presets into plain vectors and strings that can be compared in one
// expectation.
class SelectionPresetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The event queues and the two message vectors outlive a single test, so leftovers from
        // the one before have to go first.
        ClearEventQueues();
        PresetTestStatus.clear();
        PresetTestWarnings.clear();
        // The plain and the repeat callback feed the same vector, so a text is recorded whichever
        // of the two delivers it.
        WEMSystem().SetStatusCallback([](const char* text) { PresetTestStatus.push_back(text); });
        WEMSystem().SetStatusRepeatCallback([](const char* text) { PresetTestStatus.push_back(text); });
        WEMSystem().SetWarningCallback([](const char* text) { PresetTestWarnings.push_back(text); });
        WEMSystem().SetWarningRepeatCallback([](const char* text) { PresetTestWarnings.push_back(text); });
        // Records the text of each question in the order asked, which lets a test prove both the
        // wording and that no question was put.
        Engine.Host.OnBox = [this](const TWEMBoxRequest& request) { Questions.push_back(request.Text); };
        VirtualMemoryInit();
    }
    void TearDown() override
    {
        ClearEventQueues();
        // The engine goes down while virtual memory is still up and the callbacks are still
        // installed. Shutting the memory down first would pull it away from whatever the engine
        // still has to release.
        Engine.TearDown();
        VirtualMemoryShutdown();
        // The callbacks are removed last, so that later tests in the same process do not go on
        // writing into these vectors.
        WEMSystem().SetStatusCallback(nullptr);
        WEMSystem().SetStatusRepeatCallback(nullptr);
        WEMSystem().SetWarningCallback(nullptr);
        WEMSystem().SetWarningRepeatCallback(nullptr);
    }

    // Must stay ahead of the references below: members are initialised in order of declaration,
    // and each reference is bound through Engine.Managers.
    TestEngine Engine;
    KVX_SelectionManager& Selections = *Engine.Managers->SelectionManager;
    KVX_ObjectManager& Objects = *Engine.Managers->ObjectManager;
    KVX_UndoManager& Undo = *Engine.Managers->UndoManager;
    KVX_TopTreeGroup& Presets = *Selections.GetSelectionTree();
    std::vector<std::string> Questions;

    // Makes an object with a grid of six vertices and two quads and adds it to the scene. The
    // returned mesh belongs to the object.
    KVX_Mesh& AddGrid(const char* name)
    {
        auto* object = new KVX_Object();
        object->SetName("%s", name);
        MakeTwoQuadGrid(object->CreateMesh());
        Objects.AddObject(object);
        // The first grid added becomes the current object and stays so, which matters to commands
        // that work on the active mesh.
        if (!Objects.GetCurrentObject()) Objects.SetCurrentObject(object);
        return *object->Mesh;
    }
    // The six vertex weights (vertex mode) of a mesh; the selection is then refreshed.
    void SelectVertices(KVX_Mesh& mesh, std::vector<float> weights)
    {
        // Copies as many values as it is given, so callers pass exactly six, one per vertex of the
        // grid.
        std::copy(weights.begin(), weights.end(), mesh.GetSelectionWeights().GetData());
        // The weights were written straight into the buffer, so the manager has to be told. This
        // is also what brings the polygon selection into line with the vertices.
        Selections.SelectionChanged(false);
    }
    static std::vector<float> Weights(KVX_Mesh& mesh)
    {
        const float* w = mesh.GetSelectionWeights().GetData();
        return std::vector<float>(w, w + 6);
    }
    // Reads a stored selection value by value. The length follows the selection: six for a vertex
    // selection of the grid, two for a polygon selection. EndUsing closes the access, so the
    // helper does not leave the selection in use.
    static std::vector<float> Stored(KVX_Selection& selection)
    {
        std::vector<float> out;
        for (int i = 0; i < selection.GetVCount(); ++i) out.push_back(selection.GetVSelect(i));
        selection.EndUsing("test");
        return out;
    }
    // The list comes from the mesh but is the caller's to delete. Only the list is freed here; the
    // selections it points to stay in the tree.
    static std::vector<KVX_Selection*> MeshSelections(KVX_Mesh& mesh)
    {
        std::unique_ptr<WEMList<KVX_Selection*>> list(mesh.CreateSelectionList());
        return std::vector<KVX_Selection*>(list->begin(), list->end());
    }
    // Joins the names with single spaces in list order, so one string checks number, names and
    // order. A mesh without stored selections gives an empty string.
    static std::string MeshSelectionNames(KVX_Mesh& mesh)
    {
        std::string out;
        for (KVX_Selection* s : MeshSelections(mesh)) out += std::string(out.empty() ? "" : " ") + s->GetName();
        return out;
    }
    // Collects presets from folders as well as from the root, again freeing only the list.
    std::vector<KVX_SelectionUnion*> AllPresets()
    {
        std::unique_ptr<WEMList<KVX_SelectionUnion*>> list(Selections.CollectSelectionUnions());
        return std::vector<KVX_SelectionUnion*>(list->begin(), list->end());
    }
    // Drops members whose selection no longer exists before counting, so the result holds live
    // selections only. Note that this changes the preset it looks at.
    static std::vector<KVX_Selection*> Members(KVX_SelectionUnion& preset)
    {
        preset.RemoveInvalidMembers();
        std::vector<KVX_Selection*> out;
        for (size_t i = 0; i < preset.GetMemberCount(); ++i) out.push_back(preset.GetMember(int(i)));
        return out;
    }
    static KVX_SelectionUnionGroup* AddFolder(KVX_TreeGroup* parent, const char* name)
    {
        auto* folder = new KVX_SelectionUnionGroup();
        folder->SetName("%s", name);
        parent->AddChild(folder);
        return folder;
    }
    // Walks the linked undo list. Comparing the number before and after a command shows whether it
    // left an undo step.
    int UndoRecordCount() const
    {
        int n = 0;
        for (KVX_Undo_Node* node = Undo.UndoList; node; node = node->Next) ++n;
        return n;
    }
    // Advances the repaint count, which the tests do before a command or an undo that has to count
    // as a new user action.
    void NextAction() { ++Engine.App->RepaintCount; }
};

// ==== create ====

TEST_F(SelectionPresetsTest, CreateStoresOneSelectionPerMeshWithASelectionAndNamesUniquely)
{
    KVX_Mesh& head = AddGrid("Head");
    KVX_Mesh& body = AddGrid("Body");
    head.GetVertexRecords()[5].Flags |= VertexHidden;
    // Vertex 5 is hidden but carries 0.5, so the stored copy shows whether hidden vertices are
    // left out.
    SelectVertices(head, {0.25f, 1.0f, 0.0f, 0.0f, 0.0f, 0.5f});
    const int undoBefore = UndoRecordCount();

    KVX_SelectionUnion* first = Selections.CreateSelectionPreset(nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->GetName(), "New Selection");
    const std::vector<KVX_Selection*> members = Members(*first);
    // Body has no selected vertex and therefore gets no stored selection, neither in the preset
    // nor in its own tree.
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0]->GetOwnerMeshID(), head.GetID());
    EXPECT_EQ(members[0]->GetSelectionType(), KVX_Selection::VertexSelection);
    EXPECT_STREQ(members[0]->GetName(), "New Selection");
    // The hidden vertex is stored as it is.
    EXPECT_EQ(Stored(*members[0]), (std::vector<float>{0.25f, 1.0f, 0.0f, 0.0f, 0.0f, 0.5f}));
    EXPECT_TRUE(members[0]->IsParked());
    EXPECT_EQ(MeshSelectionNames(body), "");
    EXPECT_EQ(PresetTestStatus.back(), "Created the selection \"New Selection\" for the object \"Head\"");
    EXPECT_FALSE(Presets.IsCollapsed());
    EXPECT_TRUE(first->IsSelected());
    EXPECT_EQ(Presets.GetAnchorID(), first->GetID());
    // Creation queues two events in this order. 1007 is the request for the manager panel, which
    // later tests also see on its own.
    EXPECT_EQ(TakeQueuedEventIDs(), (std::vector<int32_t>{1007, 12022}));
    EXPECT_EQ(UndoRecordCount(), undoBefore);

    // With the preset tree anchored on a folder and a mesh tree on one of its folders, the
    // new entries go there; the old preset loses its highlight.
    KVX_SelectionUnionGroup* face = AddFolder(&Presets, "Face");
    // Selecting the folder makes it the anchor of the tree, and the anchor decides where the next
    // preset is put.
    Presets.Select(face->GetID(), false, false);
    auto* meshFolder = new KVX_SelectionTreeGroup();
    meshFolder->SetName("%s", "Mine");
    body.GetSelectionTree()->AddChild(meshFolder);
    body.GetSelectionTree()->Select(meshFolder->GetID(), false, false);
    SelectVertices(body, {1, 1, 1, 0, 0, 0});

    KVX_SelectionUnion* second = Selections.CreateSelectionPreset(nullptr);
    ASSERT_NE(second, nullptr);
    // "New Selection" is taken, so the default name gets a number.
    EXPECT_STREQ(second->GetName(), "New Selection (1)");
    EXPECT_TRUE(face->GetMembers().Contains(second));
    // Head still has its weights from the first part, so both meshes contribute this time.
    EXPECT_EQ(Members(*second).size(), 2u);
    EXPECT_EQ(MeshSelections(body).size(), 1u);
    EXPECT_TRUE(meshFolder->GetMembers().Contains(MeshSelections(body)[0]));
    EXPECT_EQ(PresetTestStatus.back(), "Created the selection \"New Selection (1)\" for 2 objects");
    EXPECT_FALSE(first->IsSelected());
    EXPECT_TRUE(second->IsSelected());

    // A given name is used as it is.
    EXPECT_STREQ(Selections.CreateSelectionPreset("Lips")->GetName(), "Lips");
}

TEST_F(SelectionPresetsTest, CreateWithoutSelectionOrObjectsOnlyWarns)
{
    // There is no object at all yet. Only the null result matters here, so the warnings are
    // cleared before the case with an unselected mesh.
    EXPECT_EQ(Selections.CreateSelectionPreset(nullptr), nullptr);
    PresetTestWarnings.clear();

    KVX_Mesh& mesh = AddGrid("Head");
    EXPECT_EQ(Selections.CreateSelectionPreset(nullptr), nullptr);
    // Compares the whole vector: exactly one warning, and nothing else.
    EXPECT_EQ(PresetTestWarnings, std::vector<std::string>{"There is no selection to store as a preset"});
    EXPECT_TRUE(AllPresets().empty());
    EXPECT_EQ(MeshSelectionNames(mesh), "");
    EXPECT_TRUE(TakeQueuedEventIDs().empty());

    // The named command takes the same path.
    SelectVertices(mesh, {1, 0, 0, 0, 0, 0});
    EXPECT_TRUE(Selections.HandleCommand("CreateSelectionPreset", -1));
    ASSERT_EQ(AllPresets().size(), 1u);
    EXPECT_STREQ(AllPresets()[0]->GetName(), "New Selection");
    // One letter more than the real command is refused, so the name has to match as a whole.
    EXPECT_FALSE(Selections.HandleCommand("CreateSelectionPresets", -1));
}

// ==== apply ====

TEST_F(SelectionPresetsTest, ApplyingAPolygonPresetInVertexModeSwitchesModeAddsClampedAndUndoes)
{
    KVX_Mesh& mesh = AddGrid("Head");
    // In polygon mode the preset stores the polygon values 0.7 and 0.3 rather than vertex weights.
    Engine.App->SelectionMode = KVX_Selection::PolygonSelection;
    mesh.GetPolygon(0).Selection = 0.7f;
    mesh.GetPolygon(1).Selection = 0.3f;
    Selections.SelectionChanged(false);
    KVX_SelectionUnion* preset = Selections.CreateSelectionPreset("Cheek");
    ASSERT_NE(preset, nullptr);

    Engine.App->SelectionMode = KVX_Selection::VertexSelection;
    SelectVertices(mesh, std::vector<float>(6, 0.5f)); // both polygons follow at 0.5
    ASSERT_EQ(mesh.GetPolygon(0).Selection, 0.5f);
    // Without the lock, polygon 1 would end at 0.5 + 0.3 = 0.8, so a kept 0.5 can only come from
    // the lock.
    mesh.GetPolygonFlags()[1] |= PolygonLocked;
    Presets.Select(preset->GetID(), false, false);
    NextAction();
    PresetTestStatus.clear();
    Selections.ApplySelectionPresets();

    EXPECT_EQ(Engine.App->SelectionMode, KVX_Selection::PolygonSelection);
    EXPECT_EQ(mesh.GetPolygon(0).Selection, 1.0f); // 0.5 + 0.7, clamped
    EXPECT_EQ(mesh.GetPolygon(1).Selection, 0.5f); // locked: kept
    EXPECT_EQ(PresetTestStatus.front(), "Apply Selection(s)");
    KVX_Undo_Node* last = Undo.UndoList ? Undo.UndoList->FindLast() : nullptr;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->Type, UndoTypeSelection);
    EXPECT_EQ(last->Description, "Apply Selection(s)");

    NextAction();
    Undo.Undo();
    // The undo step has to bring back the mode as well as the weights, because applying the preset
    // changed both.
    EXPECT_EQ(Engine.App->SelectionMode, KVX_Selection::VertexSelection);
    EXPECT_EQ(Weights(mesh), std::vector<float>(6, 0.5f));
}

TEST_F(SelectionPresetsTest, ApplyWithoutPresetsUsesTheActiveMeshsHighlightedSelections)
{
    KVX_Mesh& mesh = AddGrid("Head");
    SelectVertices(mesh, {0.5f, 0, 0, 0, 0, 0});
    Selections.CreateSelectionPreset("Lips");
    SelectVertices(mesh, {0, 0, 0, 0, 0, 0.75f});
    Selections.CreateSelectionPreset("Brow");
    // Creating a preset highlights it, so the highlight must be cleared or the command would apply
    // "Brow".
    Presets.DeselectAll();
    ClearEventQueues();

    // Nothing highlighted anywhere: the manager panel is asked for.
    Selections.ApplySelectionPresets();
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{1007});

    // Vertex 0 starts at 0.75 and "Lips" adds 0.5. The sum of 1.25 is clamped to 1.
    SelectVertices(mesh, {0.75f, 0, 0, 0, 0, 0});
    // "Lips" was created first, so it is the first in the mesh's list and "Brow" the second.
    KVX_Selection* lips = MeshSelections(mesh)[0];
    mesh.GetSelectionTree()->Select(lips->GetID(), false, false);
    NextAction();
    PresetTestStatus.clear();
    Selections.ApplySelectionPresets();
    EXPECT_EQ(Weights(mesh), (std::vector<float>{1.0f, 0, 0, 0, 0, 0}));
    EXPECT_EQ(PresetTestStatus, (std::vector<std::string>{"Apply Selection(s)", "Using the \"Lips\" selection"}));
    EXPECT_EQ(Undo.UndoList->FindLast()->Description, "Using the \"Lips\" selection");

    // The last argument keeps the existing highlight, so "Lips" and "Brow" are now both selected.
    mesh.GetSelectionTree()->Select(MeshSelections(mesh)[1]->GetID(), false, true);
    SelectVertices(mesh, std::vector<float>(6, 0.0f));
    NextAction();
    Selections.ApplySelectionPresets();
    // From all zeros the two selections simply add up: 0.5 on vertex 0 from "Lips" and 0.75 on
    // vertex 5 from "Brow".
    EXPECT_EQ(Weights(mesh), (std::vector<float>{0.5f, 0, 0, 0, 0, 0.75f}));
    // With more than one selection the undo step has a general description instead of a name.
    EXPECT_EQ(Undo.UndoList->FindLast()->Description, "Applying Multiple Selections");
}

// ==== replace and delete ====

TEST_F(SelectionPresetsTest, ReplaceAsksFirstKeepsNoUndoAndDropsMeshesWithoutSelection)
{
    KVX_Mesh& head = AddGrid("Head");
    KVX_Mesh& body = AddGrid("Body");
    SelectVertices(head, {1, 0, 0, 0, 0, 0});
    SelectVertices(body, {0, 1, 0, 0, 0, 0});
    KVX_SelectionUnion* lips = Selections.CreateSelectionPreset("Lips");
    ASSERT_EQ(Members(*lips).size(), 2u);
    // The pointer is used only while the selection must still exist. The Body selection is to be
    // deleted, so its id is kept instead.
    KVX_Selection* oldHead = Members(*lips)[0];
    const uint32_t oldBodyID = Members(*lips)[1]->GetID();
    // The preset names a folder path whose name is longer than any fixed buffer held.
    const std::string longName(300, 'f');
    lips->SetGroupPath(("Selection Presets:" + longName + ":").c_str());

    // Nothing highlighted: a warning and the manager panel.
    Presets.DeselectAll();
    ClearEventQueues();
    Selections.ReplaceSelectionPreset();
    EXPECT_EQ(PresetTestWarnings.back(), "Please choose a selection from the manager.");
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{1007});
    EXPECT_TRUE(Questions.empty());

    // The new state differs on both meshes: Head moves from vertex 0 to vertex 2, and Body has
    // nothing selected any more.
    SelectVertices(head, {0, 0, 1, 0, 0, 0});
    SelectVertices(body, std::vector<float>(6, 0.0f));
    Presets.Select(lips->GetID(), false, false);
    const int undoBefore = UndoRecordCount();
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::No);
    Selections.ReplaceSelectionPreset();
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_EQ(Questions[0], "Are you sure that you would like to replace the preset selection \"Lips\"\n"
                            "(This cannot be undone)");
    // After a No the preset must keep both members, and the very same Head selection rather than
    // an equal new one.
    ASSERT_EQ(Members(*lips).size(), 2u);
    EXPECT_EQ(Members(*lips)[0], oldHead);

    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    Selections.ReplaceSelectionPreset();
    const std::vector<KVX_Selection*> members = Members(*lips);
    // Body drops out because it has no selection now, and the checks below confirm that its stored
    // selection is deleted and not merely unlinked.
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0]->GetOwnerMeshID(), head.GetID());
    EXPECT_EQ(Stored(*members[0]), (std::vector<float>{0, 0, 1, 0, 0, 0}));
    // A single "Lips" shows that the old selection was not left beside its replacement.
    EXPECT_EQ(MeshSelectionNames(head), "Lips");
    EXPECT_EQ(MeshSelectionNames(body), "");
    EXPECT_EQ(GetThingyAs<KVX_Selection>(oldBodyID), nullptr);
    EXPECT_EQ(PresetTestStatus.back(), "Replaced the selection \"Lips\" for the object \"Head\"");
    EXPECT_EQ(UndoRecordCount(), undoBefore);

    // The folder the long path names now exists, once, however often it is resolved.
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    Selections.ReplaceSelectionPreset();
    int folders = 0;
    for (KVX_TreeGroup* g = Presets.GetFirstChildGroup(); g; g = g->GetNextSiblingGroup()) {
        ++folders;
        // The full 300 characters must come back, so the path is not cut short on the way.
        EXPECT_EQ(std::string(g->GetName()), longName);
    }
    EXPECT_EQ(folders, 1);
    // One No and two Yes answers: each replacement asks again, and the earlier call without a
    // highlight did not ask.
    EXPECT_EQ(Questions.size(), 3u);
}

TEST_F(SelectionPresetsTest, DeletingAFolderAsksFirstAndTakesItsPresetsAndTheirSelectionsEverywhere)
{
    KVX_Mesh& head = AddGrid("Head");
    KVX_Mesh& body = AddGrid("Body");
    SelectVertices(head, {1, 0, 0, 0, 0, 0});
    SelectVertices(body, {1, 0, 0, 0, 0, 0});
    KVX_SelectionUnionGroup* face = AddFolder(&Presets, "Face");
    KVX_SelectionUnionGroup* mouth = AddFolder(face, "Mouth");
    Selections.CreateSelectionPreset("Keep");
    // Each new preset takes over the highlight, so the target folder has to be selected again
    // before the next one is created.
    Presets.Select(face->GetID(), false, false);
    Selections.CreateSelectionPreset("Brow");
    Presets.Select(mouth->GetID(), false, false);
    Selections.CreateSelectionPreset("Lips");
    EXPECT_EQ(MeshSelectionNames(head), "Keep Brow Lips");

    Presets.DeselectAll();
    // With nothing highlighted the command returns false without putting a question.
    EXPECT_FALSE(Selections.DeleteSelectionPreset());
    EXPECT_TRUE(Questions.empty());

    const int undoBefore = UndoRecordCount();
    Presets.Select(face->GetID(), false, false);
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::No);
    EXPECT_FALSE(Selections.DeleteSelectionPreset());
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_EQ(Questions[0], "Are you sure that you would like to delete this item?\n\n"
                            "(Please note that this cannot be undone)");
    EXPECT_EQ(AllPresets().size(), 3u);

    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    ClearEventQueues();
    // Deleting Face also takes the nested Mouth, so "Brow" and "Lips" both go, along with their
    // stored selections on both meshes. "Keep" lies in the root and stays.
    EXPECT_TRUE(Selections.DeleteSelectionPreset());
    EXPECT_EQ(Presets.GetFirstChildGroup(), nullptr);
    ASSERT_EQ(AllPresets().size(), 1u);
    EXPECT_STREQ(AllPresets()[0]->GetName(), "Keep");
    EXPECT_EQ(MeshSelectionNames(head), "Keep");
    EXPECT_EQ(MeshSelectionNames(body), "Keep");
    EXPECT_EQ(UndoRecordCount(), undoBefore);
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{12022});

    // Several items: the question counts them. The root's own highlight neither counts
    // nor takes the tree with it.
    Selections.CreateSelectionPreset("Eyes");
    Presets.SetSelected(true);
    // "Eyes" is highlighted by its creation and "Keep" is added to it, which makes two. The root
    // is highlighted too but must not turn this into three.
    Presets.Select(AllPresets()[0]->GetID(), false, true);
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::No);
    EXPECT_FALSE(Selections.DeleteSelectionPreset());
    EXPECT_EQ(Questions.back(), "Are you sure you want to delete the 2 selected items?");
}

// ==== duplicate ====

TEST_F(SelectionPresetsTest, DuplicateSelectionPutsTheCopyRightAfterItsOriginal)
{
    KVX_Mesh& mesh = AddGrid("Head");
    KVX_SelectionTreeGroup* tree = mesh.GetSelectionTree();
    auto* face = new KVX_SelectionTreeGroup();
    face->SetName("%s", "Face");
    tree->AddChild(face);
    auto* inner = new KVX_SelectionTreeGroup();
    inner->SetName("%s", "Inner");
    face->AddChild(inner);
    // Puts a stored selection straight into a folder of the mesh, bypassing the manager. The size
    // depends on the type being zero for vertices: six values then, otherwise two for the
    // polygons. Only element 0 is given a value.
    auto add = [&](KVX_TreeGroup* folder, const char* name, int type, float first) {
        auto* s = new KVX_Selection(type ? mesh.GetPCount() : mesh.GetVCount(), mesh.GetID());
        s->SetSelectionType(type);
        s->SetName("%s", name);
        s->SetVSelect(0, first);
        folder->AddMember(s);
        return s;
    };
    KVX_Selection* lips = add(face, "Lips (2)", KVX_Selection::PolygonSelection, 0.4f);
    KVX_Selection* brow = add(face, "Brow", KVX_Selection::VertexSelection, 0.9f);
    // Lies in a subfolder and is never highlighted, so it shows that duplicating does not reach
    // into child folders.
    add(inner, "Deep", KVX_Selection::VertexSelection, 0.1f);

    EXPECT_FALSE(Selections.DuplicateSelection());
    tree->Select(lips->GetID(), false, false);
    ClearEventQueues();
    ASSERT_TRUE(Selections.DuplicateSelection());
    ASSERT_EQ(face->GetMembers().Count(), 3u);
    // Index 1 lies between the original and "Brow", so the copy is inserted and not appended.
    auto* copy = dynamic_cast<KVX_Selection*>(face->GetMembers()[1]);
    ASSERT_NE(copy, nullptr);
    // The number in "Lips (2)" is dropped before "Copy" is added.
    EXPECT_STREQ(copy->GetName(), "Lips Copy");
    EXPECT_EQ(copy->GetSelectionType(), KVX_Selection::PolygonSelection);
    EXPECT_EQ(Stored(*copy), (std::vector<float>{0.4f, 0.0f}));
    EXPECT_EQ(copy->GetOwnerMeshID(), mesh.GetID());
    // The highlight moves from the original to the copy, so a further duplicate would work on the
    // copy.
    EXPECT_TRUE(copy->IsSelected());
    EXPECT_FALSE(lips->IsSelected());
    EXPECT_EQ(inner->GetMembers().Count(), 1u);
    EXPECT_EQ(PresetTestStatus.back(), "Duplicated the selection 'Lips (2)'");
    EXPECT_EQ(TakeQueuedEventIDs(), (std::vector<int32_t>{1007, 12022}));

    // Adds "Brow" to the highlight that "Lips Copy" still has, so two selections are duplicated.
    tree->Select(brow->GetID(), false, true);
    ASSERT_TRUE(Selections.DuplicateSelection());
    // The copy of "Lips Copy" is again called "Lips Copy": the word is not repeated, and this
    // command allows equal names in a folder. "Deep" comes last because a folder's own members are
    // listed before those of its subfolders.
    EXPECT_EQ(MeshSelectionNames(mesh), "Lips (2) Lips Copy Lips Copy Brow Brow Copy Deep");
    EXPECT_EQ(PresetTestStatus.back(), "Duplicated 2 selections");
    // Only the two new copies are highlighted now; both originals have lost it.
    EXPECT_EQ(KVX_TreeGroup::CountSelected(tree, true, false), 2);
}

TEST_F(SelectionPresetsTest, DuplicatePresetCopiesEveryMemberUnderOneUniqueNameInTheMeshRoots)
{
    KVX_Mesh* meshes[3] = {&AddGrid("A"), &AddGrid("B"), &AddGrid("C")};
    for (KVX_Mesh* mesh : meshes) SelectVertices(*mesh, {0, 0.5f, 0, 0, 0, 0});
    KVX_SelectionUnionGroup* face = AddFolder(&Presets, "Face");
    Presets.Select(face->GetID(), false, false);
    KVX_SelectionUnion* lips = Selections.CreateSelectionPreset("Lips");
    // A stored selection elsewhere already bears the plain copy name.
    auto* taken = new KVX_Selection(6, meshes[0]->GetID());
    taken->SetName("%s", "Lips Copy");
    meshes[0]->GetSelectionTree()->AddMember(taken);

    Presets.DeselectAll();
    ClearEventQueues();
    EXPECT_FALSE(Selections.DuplicateSelectionPreset());
    EXPECT_EQ(TakeQueuedEventIDs(), (std::vector<int32_t>{1007, 12022}));

    Presets.Select(lips->GetID(), false, false);
    EXPECT_TRUE(Selections.DuplicateSelectionPreset());
    for (KVX_Mesh* mesh : meshes) {
        // The copies are appended to the root of each mesh's tree, so the last root member is the
        // one to check.
        const WEMList<KVX_Thingy*>& roots = mesh->GetSelectionTree()->GetMembers();
        auto* copy = dynamic_cast<KVX_Selection*>(roots[roots.Count() - 1]);
        ASSERT_NE(copy, nullptr);
        // All three copies bear the same numbered name, even on meshes where the plain one was
        // free. The shared name is what later joins them into one preset.
        EXPECT_STREQ(copy->GetName(), "Lips Copy (1)");
        EXPECT_EQ(Stored(*copy), (std::vector<float>{0, 0.5f, 0, 0, 0, 0}));
    }
    // The command copies the stored selections only. No preset exists for them until the
    // synchronisation below.
    EXPECT_EQ(AllPresets().size(), 1u);
    Selections.SynchronizeSelectionUnions();
    std::vector<KVX_SelectionUnion*> presets = AllPresets();
    // The synchronisation makes one preset per new name: "Lips Copy" from the selection added by
    // hand and "Lips Copy (1)" from the three copies. With "Lips" that gives three.
    ASSERT_EQ(presets.size(), 3u);
    // The new presets stand in the root and are listed ahead of "Lips", which is inside the Face
    // folder.
    EXPECT_STREQ(presets[0]->GetName(), "Lips Copy");
    EXPECT_STREQ(presets[1]->GetName(), "Lips Copy (1)");
    EXPECT_EQ(Members(*presets[1]).size(), 3u);
}

} // namespace selection_presets_test
