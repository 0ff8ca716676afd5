// The selection manager: presets kept in step with the meshes' stored selections, the
// meshes' trees taking the preset folders, the collections, the count and undo records of
// every edit, and the edit commands through the real undo manager.
//
// Map of this file:
//   folders, collections and bookkeeping
//   count, notification and undo records
//   commands
#include "scene/KVX_SelectionManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_Undo.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "foundation/WEMList.h"
#include "mesh/MeshFlags.h"
#include "scene/KVX_ManagerTreeServices.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Selection.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_UnionGroup.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/scene/TwoQuadMesh.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace selection_manager_test {

// Collects the status texts in the order they are sent. It lives at namespace scope because the
// lambda handed to SetStatusCallback captures nothing and could not reach a fixture member; SetUp
// empties it so that front() and back() speak of the running test alone.
std::vector<std::string> SelMgrTestStatus;

// Runs the selection manager inside a whole test engine with real object, undo and viewport
// managers. The helpers below build meshes, stored selections, presets and folders. Presets() and
// Names() flatten the results to one string, so that a single comparison checks content and order
// together, and NewestAction() and NextAction() deal with the grouping of undo records.
class SelectionManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SelMgrTestStatus.clear();
        WEMSystem().SetStatusCallback([](const char* text) { SelMgrTestStatus.push_back(text); });
        VirtualMemoryInit();
    }
    void TearDown() override
    {
        // The engine is a member and would otherwise live on until the fixture's destructor, after
        // the store is shut down. Tearing it down here lets its meshes and selections go while the
        // virtual memory store is still up.
        Engine.TearDown();
        VirtualMemoryShutdown();
        WEMSystem().SetStatusCallback(nullptr);
        // The hardening test ends with ALT held down. Both keys are released here so that no later
        // test starts with a modifier pressed.
        WEMSystem().SetAltDown(0);
        WEMSystem().SetShiftDown(0);
    }

    TestEngine Engine;
    // These references are bound through Engine.Managers, and members are initialised in the order
    // of declaration, so Engine has to stay declared above them.
    KVX_SelectionManager& Selections = *Engine.Managers->SelectionManager;
    KVX_ObjectManager& Objects = *Engine.Managers->ObjectManager;
    KVX_UndoManager& Undo = *Engine.Managers->UndoManager;

    // Two unit quads with their octree, so that counts see the vertices.
    KVX_Mesh& AddGrid(const char* name)
    {
        // The object is handed to the object manager and not deleted by the tests. The returned
        // mesh belongs to the object, so the reference is good for as long as the object is.
        auto* object = new KVX_Object();
        // SetName takes a format string. Passing the name as an argument keeps a percent sign in
        // it from being read as a conversion.
        object->SetName("%s", name);
        MakeTwoQuadGrid(object->CreateMesh());
        Objects.AddObject(object);
        return *object->Mesh;
    }
    // Writes through this pointer go past the mesh's bookkeeping. Tests that then depend on counts
    // or selection lists call SelectionChanged, RecountSelection or InvalidateSelectionLists
    // first.
    static float* Weights(KVX_Mesh& mesh) { return mesh.GetSelectionWeights().GetData(); }
    // In the mesh-tree folder that path names (the root without one).
    static KVX_Selection* AddSelection(KVX_Mesh& mesh, const char* name, const char* path = nullptr)
    {
        // The selection gets one weight per vertex and the mesh's ID as its owner. That ID is the
        // tie to the mesh: the synchronize test sets it to 0 to make an orphan.
        auto* selection = new KVX_Selection(mesh.GetVCount(), mesh.GetID());
        selection->SetName("%s", name);
        // The last argument asks for missing folders to be made, so a test can name a path such as
        // "Selections:Face:" without building it first.
        KVX_SelectionManager::FindOrCreateSelectionFolder(mesh.GetSelectionTree(), path, true)->AddMember(selection);
        return selection;
    }
    static KVX_SelectionUnion* AddPreset(KVX_TreeGroup* folder, const char* name)
    {
        auto* preset = new KVX_SelectionUnion();
        preset->SetName("%s", name);
        folder->AddMember(preset);
        return preset;
    }
    static KVX_SelectionUnionGroup* AddFolder(KVX_TreeGroup* parent, const char* name)
    {
        auto* folder = new KVX_SelectionUnionGroup();
        folder->SetName("%s", name);
        parent->AddChild(folder);
        return folder;
    }
    // "path+name:members" per preset in tree order.
    std::string Presets()
    {
        std::string out;
        // Group paths are stored with the items, so they are refreshed before GetGroupPath is
        // read; otherwise the text could show where a preset stood earlier.
        KVX_ManagerTreeServices::AssignGroupPaths(Selections.GetSelectionTree());
        // The caller owns the returned list. The smart pointer frees the list itself, while the
        // presets in it remain in the tree.
        std::unique_ptr<WEMList<KVX_SelectionUnion*>> list(Selections.CollectSelectionUnions());
        for (KVX_SelectionUnion* preset : *list) {
            // Invalid members are dropped first, so that the number printed counts the members
            // that still resolve.
            preset->RemoveInvalidMembers();
            // A group path already ends in a colon, so preset "a" without members in folder A
            // prints as "Selection Presets:A:a:0".
            out += std::string(out.empty() ? "" : " ") + preset->GetGroupPath() + preset->GetName() + ":" +
                   std::to_string(preset->GetMemberCount());
        }
        return out;
    }
    // Takes over the list it is given, which lets a test pass the result of a collecting call
    // straight in without leaking it.
    static std::string Names(WEMList<KVX_Selection*>* list)
    {
        std::unique_ptr<WEMList<KVX_Selection*>> owned(list);
        std::string out;
        for (KVX_Selection* s : *owned) out += std::string(out.empty() ? "" : " ") + s->GetName();
        return out;
    }
    // Records of the newest action, oldest first.
    std::vector<KVX_Undo_Node*> NewestAction() const
    {
        // Walks back from the last record for as long as the sequence number matches, and inserts
        // at the front to restore the order of recording. With no records at all, last is null,
        // the loop does not start and the result is empty.
        std::vector<KVX_Undo_Node*> out;
        KVX_Undo_Node* last = Undo.UndoList ? Undo.UndoList->FindLast() : nullptr;
        for (KVX_Undo_Node* n = last; n && n->SequenceNumber == last->SequenceNumber; n = n->Previous)
            out.insert(out.begin(), n);
        return out;
    }
    int UndoRecordCount() const
    {
        int n = 0;
        for (KVX_Undo_Node* node = Undo.UndoList; node; node = node->Next) ++n;
        return n;
    }
    // Records with the same sequence number make up one action. Tests move the repaint count on
    // between two edits so that the records of the second do not join the action of the first;
    // leaving a call out would upset the record counts and what one Undo takes back.
    void NextAction() { ++Engine.App->RepaintCount; }
};

// ==== folders, collections and bookkeeping ====

TEST_F(SelectionManagerTest, PresetFolderPathsSkipTheRootNameAndEmptyComponentsAndTakeComponentsOfAnyLength)
{
    KVX_TopTreeGroup* root = Selections.GetSelectionTree();
    EXPECT_EQ(KVX_SelectionManager::FindOrCreatePresetFolder(root, nullptr, false), root);
    // Without permission to create, a missing folder gives null and not the nearest existing
    // parent.
    EXPECT_EQ(KVX_SelectionManager::FindOrCreatePresetFolder(root, "Selection Presets:Body:", false), nullptr);

    // The first component stands for the root and is skipped, and the gap between the two colons
    // is dropped. That leaves Body and Arms, with Arms directly inside Body, as the parent checks
    // below confirm.
    KVX_TopTreeGroup* arms = KVX_SelectionManager::FindOrCreatePresetFolder(root, "Selection Presets:Body::Arms:", true);
    ASSERT_NE(arms, nullptr);
    EXPECT_STREQ(arms->GetName(), "Arms");
    auto* body = dynamic_cast<KVX_SelectionUnionGroup*>(arms->GetParentGroup());
    ASSERT_NE(body, nullptr);
    EXPECT_STREQ(body->GetName(), "Body");
    EXPECT_EQ(body->GetParentGroup(), root);
    // The root's own name is never compared, and the search ignores case.
    EXPECT_EQ(KVX_SelectionManager::FindOrCreatePresetFolder(root, "Anything:BODY:arms:", false), arms);

    // A component beyond the 255 characters a fixed buffer held finds the folder it made.
    const std::string longName(300, 'x');
    const std::string path = "Selection Presets:" + longName + ":";
    KVX_TopTreeGroup* deep = KVX_SelectionManager::FindOrCreatePresetFolder(root, path.c_str(), true);
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(std::string(deep->GetName()), longName);
    // Creating is allowed here on purpose: a lookup that cut the name short would miss the folder
    // and make a second one, giving another pointer and a third child below.
    EXPECT_EQ(KVX_SelectionManager::FindOrCreatePresetFolder(root, path.c_str(), true), deep);
    // Two children are expected under the root, Body and the folder with the long name. Arms is
    // not counted because it sits below Body.
    int children = 0;
    for (KVX_TreeGroup* g = root->GetFirstChildGroup(); g; g = g->GetNextSiblingGroup()) ++children;
    EXPECT_EQ(children, 2);

    // A mesh's selection tree gets folders of its own kind.
    KVX_Mesh& mesh = AddGrid("Figure");
    KVX_TopTreeGroup* meshFolder =
        KVX_SelectionManager::FindOrCreateSelectionFolder(mesh.GetSelectionTree(), "Selections:Face:", true);
    // The function returns the common base type, so the cast is what shows that a mesh tree
    // received a KVX_SelectionTreeGroup and not a preset folder.
    EXPECT_NE(dynamic_cast<KVX_SelectionTreeGroup*>(meshFolder), nullptr);
}

// Covers three ways of collecting: by matching name, over all meshes with or without the highlight
// filter, and over the preset tree.
TEST_F(SelectionManagerTest, CollectionsListEachSelectionOnceByIdAndPresetsInPreOrder)
{
    KVX_Mesh& first = AddGrid("first");
    KVX_Mesh& second = AddGrid("second");
    KVX_Selection* lips = AddSelection(first, "Lips");
    AddSelection(first, "Brow");
    AddSelection(second, "LIPS");
    AddSelection(second, "Eyes");

    // The search ignores case and leaves out the selection it was asked about, so "Lips" finds
    // just the "LIPS" of the second mesh.
    EXPECT_EQ(Names(Selections.FindSameNamedSelections(lips)), "LIPS");
    EXPECT_EQ(Names(Selections.CollectSelections(false, false)), "Lips Brow LIPS Eyes");
    // The first argument restricts the result to highlighted selections, and nothing is
    // highlighted yet.
    EXPECT_EQ(Names(Selections.CollectSelections(true, false)), "");
    lips->SetSelected(true);
    EXPECT_EQ(Names(Selections.CollectSelections(true, false)), "Lips");
    // The second argument adds selections of the same name to the highlighted ones. "LIPS" appears
    // although it is not highlighted itself.
    EXPECT_EQ(Names(Selections.CollectSelections(true, true)), "Lips LIPS");

    // Presets: a folder's own before its sub-folders', then the next sibling's.
    KVX_TopTreeGroup* root = Selections.GetSelectionTree();
    // The presets are added in the order i, b, a, r, which differs from the expected r, a, i, b. A
    // collection that followed the order of creation would fail.
    KVX_SelectionUnionGroup* a = AddFolder(root, "A");
    KVX_SelectionUnionGroup* inner = AddFolder(a, "Inner");
    KVX_SelectionUnionGroup* b = AddFolder(root, "B");
    AddPreset(inner, "i");
    AddPreset(b, "b");
    AddPreset(a, "a");
    AddPreset(root, "r");
    EXPECT_EQ(Presets(), "Selection Presets:r:0 Selection Presets:A:a:0 Selection Presets:A:Inner:i:0 "
                         "Selection Presets:B:b:0");

    // Highlighting folder A's contents covers its following sibling B too, not the root.
    SetTreeSelected(a, true);
    std::deque<KVX_SelectionUnion*> highlighted;
    KVX_SelectionManager::CollectUnionsInTree(root, highlighted, true);
    std::string names;
    for (KVX_SelectionUnion* u : highlighted) names += u->GetName();
    // Preset "r" is missing because it lies directly in the root, which the highlighting did not
    // reach.
    EXPECT_EQ(names, "aib");
    EXPECT_TRUE(b->IsSelected());
    EXPECT_FALSE(root->IsSelected());
}

// Synchronizing works from the stored selections to the presets, and rebuilding works back from
// the presets to the folders of the mesh trees. The two compare names differently, and "Arm"
// beside "arm" brings that out.
TEST_F(SelectionManagerTest, SynchronizeJoinsSameNamedSelectionsByteForByteAndRebuildFilesThemWithoutCase)
{
    KVX_Mesh& first = AddGrid("first");
    KVX_Mesh& second = AddGrid("second");
    AddSelection(first, "Lips", "Selections:Face:");
    // This path differs from the one in the first mesh. The selection made first has the lower ID
    // and decides the folder, so no preset folder "Other" may appear.
    KVX_Selection* secondLips = AddSelection(second, "Lips", "Selections:Other:");
    AddPreset(Selections.GetSelectionTree(), "arm");
    KVX_Selection* arm = AddSelection(second, "Arm", "Selections:Side:");
    // A selection whose mesh is gone is left out.
    KVX_Selection* orphan = AddSelection(second, "Orphan");
    // Owner ID 0 belongs to none of the meshes here, so the selection counts as ownerless although
    // it still sits in the second mesh's tree.
    orphan->SetOwnerMeshID(0);

    Selections.SynchronizeSelectionUnions();
    // One "Lips" in the folder of the lower id's path; "Arm" is not "arm" and gets its own.
    const std::string expected = "Selection Presets:arm:0 Selection Presets:Face:Lips:2 Selection Presets:Side:Arm:1";
    EXPECT_EQ(Presets(), expected);
    // A second run has to find the presets of the first and add neither presets nor members.
    Selections.SynchronizeSelectionUnions();
    EXPECT_EQ(Presets(), expected);

    Selections.RebuildMeshSelectionTrees();
    KVX_TreeGroup* tree = second.GetSelectionTree();
    // "Arm" goes where the first preset matching it without case is: "arm" at the root.
    EXPECT_EQ(KVX_TreeGroup::FindGroupOfMember(tree, arm), tree);
    // The stored path has to follow the move. For an entry at the root it is the root's name and a
    // colon.
    EXPECT_STREQ(arm->GetGroupPath(), "Selections:");
    // This selection was filed under "Other" and is now under "Face", the folder of the preset it
    // joined.
    KVX_TreeGroup* face = KVX_TreeGroup::FindGroupOfMember(tree, secondLips);
    ASSERT_NE(face, nullptr);
    EXPECT_STREQ(face->GetName(), "Face");
    // The orphan joined no preset, so no folder claims it, and it has to survive the rebuild at
    // the root.
    EXPECT_EQ(KVX_TreeGroup::FindGroupOfMember(tree, orphan), tree);
    // The old folders are gone with their entries; each selection is listed once.
    EXPECT_EQ(face->GetNextSiblingGroup(), nullptr);
    // Face being the first child and having no sibling proves that "Other" and "Side" are gone.
    EXPECT_EQ(tree->GetFirstChildGroup(), face);
    std::unique_ptr<WEMList<KVX_Selection*>> listed(second.CreateSelectionList());
    // The three are Lips, Arm and Orphan. A selection filed in its new folder without leaving the
    // old one would raise the number.
    EXPECT_EQ(listed->Count(), 3u);
}

// ==== count, notification and undo records ====

TEST_F(SelectionManagerTest, SelectionChangedCountsOverAllMeshesAndRecountFollowsDirectEdits)
{
    KVX_Mesh& first = AddGrid("first");
    KVX_Mesh& second = AddGrid("second");
    // Two vertices of the first mesh count, and the tiny weight in the second does not, which
    // gives 2.
    Weights(first)[0] = Weights(first)[1] = 0.5f;
    Weights(second)[5] = 1e-5f; // below what counts as selected
    Selections.SelectionChanged(false);
    EXPECT_EQ(Selections.GetSelectedCount(), 2);
    // The argument of SelectionChanged decides whether the viewport flashes the selection: false
    // here, true at the end of the test.
    EXPECT_FALSE(Engine.Managers->ViewportManager->IsFlashSelection());

    Weights(second)[5] = 0.25f;
    // The count is a stored number, so the direct write above is not seen until the recount, which
    // goes from 2 to 3.
    Selections.RecountSelection();
    EXPECT_EQ(Selections.GetSelectedCount(), 3);
    Selections.SelectionChanged(true);
    EXPECT_TRUE(Engine.Managers->ViewportManager->IsFlashSelection());
}

TEST_F(SelectionManagerTest, PushSelectionUndoEndsRealTimeDrawingRecordsOneNodePerObjectInOneActionAndEmptiesRedo)
{
    AddGrid("a");
    AddGrid("b");
    AddGrid("c");
    // A push that is then undone leaves something to redo. Without it, the later check that redo
    // is empty would hold trivially.
    Selections.PushSelectionUndo("first");
    NextAction();
    Undo.Undo();
    ASSERT_TRUE(Undo.CanRedo());

    NextAction();
    Engine.Managers->ViewportManager->RealTimeDrawing = 1;
    Selections.PushSelectionUndo("Grow");
    EXPECT_FALSE(Undo.CanRedo());
    EXPECT_EQ(Engine.Managers->ViewportManager->RealTimeDrawing, 0) << "a selection edit ends real-time drawing";
    const std::vector<KVX_Undo_Node*> action = NewestAction();
    // Three objects give three records although nothing is selected in any of them.
    ASSERT_EQ(action.size(), 3u);
    std::deque<KVX_Object*> objects;
    Objects.GetObjects(objects, 0);
    for (size_t i = 0; i < action.size(); ++i) {
        EXPECT_EQ(action[i]->Type, UndoTypeSelection);
        EXPECT_EQ(action[i]->Description, "Grow");
        // The records follow the order of the object manager's own list, so position i in both
        // refers to the same object.
        EXPECT_EQ(action[i]->ObjectID, objects[i]->GetID());
    }
}

// ==== commands ====

// Every command in both modes: hidden and locked elements keep their values (clearing
// excepted), each object gets one record of the command's label in one action, and undo
// gives back every mesh's selection, hidden and locked values included.
TEST_F(SelectionManagerTest, CommandsSkipHiddenAndLockedRecordOnePerObjectAndUndoBack)
{
    KVX_Mesh& first = AddGrid("first");
    KVX_Mesh& second = AddGrid("second");
    // Only the first mesh gets protected elements: vertices 0 and 3 and polygon 1. The second
    // stays free, so a command has ordinary elements to change in either mode.
    first.GetVertexRecords()[0].Flags |= VertexHidden;
    first.GetVertexRecords()[3].Flags |= VertexLocked;
    first.GetPolygonFlags()[1] |= PolygonLocked;

    using Command = void (*)(KVX_SelectionManager&);
    // Pairs each command with the label its undo records must carry. Lambdas without captures
    // convert to plain function pointers, which keeps the table simple. ClearsAll marks the one
    // command that also resets hidden and locked elements.
    const struct {
        const char* Label;
        Command Run;
        bool ClearsAll;
    } commands[] = {
        {"Select All", [](KVX_SelectionManager& m) { m.SelectAll(); }, false},
        {"Clear All", [](KVX_SelectionManager& m) { m.SelectNone(); }, true},
        {"Invert", [](KVX_SelectionManager& m) { m.InvertSelection(); }, false},
        {"Harden", [](KVX_SelectionManager& m) { m.HardenSelection(); }, false},
        {"Normalize", [](KVX_SelectionManager& m) { m.NormalizeSelection(); }, false},
        {"Grow", [](KVX_SelectionManager& m) { m.GrowSelection(); }, false},
        {"Shrink", [](KVX_SelectionManager& m) { m.ShrinkSelection(); }, false},
        {"Soften", [](KVX_SelectionManager& m) { m.SoftenSelection(); }, false},
    };
    for (int mode : {KVX_Selection::VertexSelection, KVX_Selection::PolygonSelection}) {
        for (const auto& c : commands) {
            SCOPED_TRACE(std::string(c.Label) + (mode ? " polygons" : " vertices"));
            Engine.App->SelectionMode = mode;
            // The values leave every command something to do. The largest weight is 0.6 and not 1,
            // for example, so normalizing turns 0.3 into 0.5; for polygons the largest is 0.4, and
            // 0.25 becomes 0.625.
            const float start[6] = {0.3f, 0.5f, 0.0f, 0.6f, 0.2f, 0.0f};
            for (KVX_Mesh* mesh : {&first, &second}) {
                std::copy(start, start + 6, Weights(*mesh));
                mesh->GetPolygon(0).Selection = 0.25f;
                mesh->GetPolygon(1).Selection = 0.4f;
            }
            // The values were written directly, so counts and lists are brought up to date before
            // the command runs.
            Selections.SelectionChanged(false);
            // Gathers the values of the current mode, first mesh first: twelve weights or four
            // polygon values. Index 0 and 3, or 1 for polygons, therefore point at the protected
            // elements of the first mesh. The values of the other kind are not compared.
            auto state = [&] {
                std::vector<float> out;
                for (KVX_Mesh* mesh : {&first, &second})
                    if (mode == KVX_Selection::VertexSelection)
                        out.insert(out.end(), Weights(*mesh), Weights(*mesh) + 6);
                    else
                        out.insert(out.end(), {mesh->GetPolygon(0).Selection, mesh->GetPolygon(1).Selection});
                return out;
            };
            const std::vector<float> before = state();
            // Separates the records of this command from those of the previous round, so that the
            // action examined below holds one record for each of the two objects.
            NextAction();
            c.Run(Selections);

            if (mode == KVX_Selection::VertexSelection) {
                EXPECT_EQ(Weights(first)[0], c.ClearsAll ? 0.0f : before[0]);
                EXPECT_EQ(Weights(first)[3], c.ClearsAll ? 0.0f : before[3]);
            } else {
                EXPECT_EQ(first.GetPolygon(1).Selection, c.ClearsAll ? 0.0f : before[1]);
            }
            // Guards the undo check further down, which a command that changed nothing would pass
            // as well.
            EXPECT_NE(state(), before);
            const std::vector<KVX_Undo_Node*> action = NewestAction();
            ASSERT_EQ(action.size(), 2u);
            for (KVX_Undo_Node* node : action) {
                EXPECT_EQ(node->Type, UndoTypeSelection);
                EXPECT_EQ(node->Description, c.Label);
            }
            NextAction();
            Undo.Undo();
            // Also what clearing took from hidden and locked elements comes back.
            EXPECT_EQ(state(), before);
            EXPECT_EQ(Engine.App->SelectionMode, mode);
        }
    }
}

TEST_F(SelectionManagerTest, HardenPushesTowardsZeroOrOneAndPartlyWithAlt)
{
    KVX_Mesh& mesh = AddGrid("Figure");
    // For vertices the cut lies between 0.2989 and 0.299. Partial hardening raises 0.5 by a tenth
    // to 0.55 and lowers 0.2 by a tenth to 0.18. For polygons 0.0499 already goes to 1, but with
    // ALT it becomes 0, while 1 stays 1 and a value about halfway between rises to 0.57435.
    const struct {
        int Mode;
        bool Alt;
        float Value;
        float Expected;
    } cases[] = {
        {KVX_Selection::VertexSelection, false, 0.3f, 1.0f},
        {KVX_Selection::VertexSelection, false, 0.299f, 1.0f},
        {KVX_Selection::VertexSelection, false, 0.2989f, 0.0f},
        {KVX_Selection::VertexSelection, true, 0.5f, 0.55f},
        {KVX_Selection::VertexSelection, true, 0.2f, 0.18f},
        {KVX_Selection::PolygonSelection, false, 0.05f, 1.0f},
        {KVX_Selection::PolygonSelection, false, 0.0499f, 1.0f},
        {KVX_Selection::PolygonSelection, false, 0.04f, 0.0f},
        {KVX_Selection::PolygonSelection, true, 0.0499f, 0.0f},
        {KVX_Selection::PolygonSelection, true, 1.0f, 1.0f},
        {KVX_Selection::PolygonSelection, true, 0.5249f, 0.57435f}, // t = 0.5, 0.5^0.8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.Mode << " alt " << c.Alt << " value " << c.Value);
        Engine.App->SelectionMode = c.Mode;
        WEMSystem().SetAltDown(c.Alt);
        // Both kinds are zeroed, so the element under test is the only one with a value, and
        // nothing is carried over from the previous case.
        std::fill_n(Weights(mesh), 6, 0.0f);
        mesh.GetPolygon(0).Selection = mesh.GetPolygon(1).Selection = 0.0f;
        if (c.Mode == KVX_Selection::VertexSelection)
            Weights(mesh)[1] = c.Value;
        else
            mesh.GetPolygon(0).Selection = c.Value;
        // The lists of selected elements may still describe the previous case, because the values
        // were written directly.
        mesh.InvalidateSelectionLists();
        Selections.HardenSelection();
        const float got = c.Mode == KVX_Selection::VertexSelection ? Weights(mesh)[1] : mesh.GetPolygon(0).Selection;
        EXPECT_NEAR(got, c.Expected, 1e-4f);
    }
    // The texts pile up over all cases, so front() is the message of the very first run.
    EXPECT_EQ(SelMgrTestStatus.front(), "Hardening the current selection. Hold ALT for partial hardening.");
}

TEST_F(SelectionManagerTest, NormalizeDividesByTheLargestValueOverAllObjects)
{
    KVX_Mesh& first = AddGrid("first");
    KVX_Mesh& second = AddGrid("second");
    Weights(first)[0] = 0.25f;
    Weights(second)[0] = 0.5f;
    Weights(second)[1] = 0.2f;
    Selections.SelectionChanged(false);
    Selections.NormalizeSelection();
    // The largest value, 0.5, is in the second mesh, so 0.25 becomes 0.5. Dividing by each mesh's
    // own maximum would have given 1 here. Halves are exact in floating point, while the 0.4 below
    // needs a tolerance.
    EXPECT_EQ(Weights(first)[0], 0.5f);
    EXPECT_EQ(Weights(second)[0], 1.0f);
    EXPECT_FLOAT_EQ(Weights(second)[1], 0.4f);

    // Nothing selected: the records stay, nothing else happens.
    Selections.ClearAllSelections(false);
    // The first normalizing may have left a flash running. Stopping it makes the last check tell
    // whether the second run started one.
    Engine.Managers->ViewportManager->StopFlashSelection();
    NextAction();
    Selections.NormalizeSelection();
    EXPECT_EQ(NewestAction().size(), 2u);
    EXPECT_FALSE(Engine.Managers->ViewportManager->IsFlashSelection());
}

TEST_F(SelectionManagerTest, InvertGivesAWeldedVertexItsMastersInvertedValueWhereverTheMasterStands)
{
    KVX_Mesh& mesh = AddGrid("Figure");
    TWEMVertexRecord* records = mesh.GetVertexRecords();
    // Vertex 2 follows vertex 0 and vertex 1 follows vertex 5. If masters were copied and inverted
    // in one forward pass, vertex 2 could receive the finished 0.8 and be inverted again to 0.2.
    records[2].WeldMaster = 0; // master before the welded vertex
    records[1].WeldMaster = 5; // master after it
    mesh.SetWelded(true);
    // The welded vertices start at 0.9, which would invert to 0.1. Getting 0.8 and 0.7 instead
    // shows that the values come from the masters' 0.2 and 0.3.
    const float start[6] = {0.2f, 0.9f, 0.9f, 0.0f, 0.0f, 0.3f};
    std::copy(start, start + 6, Weights(mesh));
    Selections.InvertSelection();
    EXPECT_FLOAT_EQ(Weights(mesh)[0], 0.8f);
    EXPECT_FLOAT_EQ(Weights(mesh)[2], 0.8f);
    EXPECT_FLOAT_EQ(Weights(mesh)[5], 0.7f);
    EXPECT_FLOAT_EQ(Weights(mesh)[1], 0.7f);
}

TEST_F(SelectionManagerTest, SoftenOutwardsWithShiftEvenWithAltAndInwardsWithAltAlone)
{
    KVX_Mesh& mesh = AddGrid("Figure");
    // Vertex 1 is the centre with weight 1 and vertex 0 a neighbour with weight 0. The first row
    // holds both keys down, and its result shows that SHIFT takes precedence over ALT.
    const struct {
        bool Shift, Alt;
        bool CentreKept, NeighbourRaised;
    } cases[] = {
        {true, true, true, true},    // outwards: never below a value
        {false, true, false, false}, // inwards: never above it
        {false, false, false, true}, // both ways: the average
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "shift " << c.Shift << " alt " << c.Alt);
        WEMSystem().SetShiftDown(c.Shift);
        WEMSystem().SetAltDown(c.Alt);
        std::fill_n(Weights(mesh), 6, 0.0f);
        Weights(mesh)[1] = 1.0f;
        mesh.InvalidateSelectionLists();
        Selections.SoftenSelection();
        // The first comparison asks whether the centre is still exactly 1, and the second whether
        // the neighbour gained any weight. Together they tell the three directions apart.
        EXPECT_EQ(Weights(mesh)[1] == 1.0f, c.CentreKept);
        EXPECT_EQ(Weights(mesh)[0] > 0.0f, c.NeighbourRaised);
    }
}

// The command softens only the current mode's values; the other kind must come out as
// softening both kinds and then deriving would leave it.
TEST_F(SelectionManagerTest, SoftenEndsAsSofteningBothKindsThenDeriving)
{
    KVX_Mesh& mesh = AddGrid("Figure");
    // With both keys up, the command takes the averaging path, matching the direct call it is
    // compared with.
    WEMSystem().SetShiftDown(false);
    WEMSystem().SetAltDown(false);
    // Restores identical input before either run. The polygon values are not what the weights
    // would give, so leaving the other kind underived would show.
    auto set = [&] {
        const float weights[6] = {0.0f, 1.0f, 0.5f, 0.25f, 0.0f, 0.75f};
        std::copy_n(weights, 6, Weights(mesh));
        mesh.GetPolygon(0).Selection = 0.8f;
        mesh.GetPolygon(1).Selection = 0.1f;
        mesh.InvalidateSelectionLists();
    };
    auto values = [&] {
        std::vector<float> out(Weights(mesh), Weights(mesh) + 6);
        out.insert(out.end(), {mesh.GetPolygon(0).Selection, mesh.GetPolygon(1).Selection});
        return out;
    };
    for (const int mode : {KVX_Selection::VertexSelection, KVX_Selection::PolygonSelection}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        Engine.App->SelectionMode = mode;
        set();
        Selections.SoftenSelection();
        const std::vector<float> command = values();
        set();
        // This is the reference result: soften on the mesh itself, then let SelectionChanged
        // derive the other kind from the current mode's values. All eight values have to match
        // exactly.
        mesh.SoftenSelection(0);
        mesh.SelectionChanged();
        EXPECT_EQ(command, values());
    }
}

TEST_F(SelectionManagerTest, SelectAllFlashesAndSelectNoneLeavesNoFlashRunning)
{
    AddGrid("Figure");
    Selections.SelectAll();
    EXPECT_TRUE(Engine.Managers->ViewportManager->IsFlashSelection());
    EXPECT_EQ(Selections.GetSelectedCount(), 6);
    EXPECT_EQ(SelMgrTestStatus.back(), "Select All");
    Selections.SelectNone();
    // SelectAll started a flash just before, so this shows that clearing stops a running one.
    EXPECT_FALSE(Engine.Managers->ViewportManager->IsFlashSelection());
    EXPECT_EQ(Selections.GetSelectedCount(), 0);
    EXPECT_EQ(SelMgrTestStatus.back(), "Clearing the current selection");
}

TEST_F(SelectionManagerTest, ModeSwitchConvertsRecordsOnlyASelectionAndUndoRestoresTheMode)
{
    KVX_Mesh& first = AddGrid("first");
    KVX_Mesh& second = AddGrid("second");
    Engine.App->SelectionMode = KVX_Selection::VertexSelection;

    // Nothing selected: the switch records nothing.
    Selections.SetSelectionModeToPolygon();
    // The mode changes even with nothing selected; just the undo record is left out.
    EXPECT_EQ(Engine.App->SelectionMode, KVX_Selection::PolygonSelection);
    EXPECT_FALSE(Undo.CanUndo());
    EXPECT_EQ(SelMgrTestStatus.back(), "Select By Polygons");
    NextAction();
    Selections.SetSelectionModeToVertex();
    EXPECT_FALSE(Undo.CanUndo());

    // The left quad's corners selected: as polygons, the left quad only.
    for (int v : {0, 1, 3, 4}) Weights(first)[v] = 1.0f;
    Selections.SelectionChanged(false);
    ASSERT_EQ(Selections.GetSelectedCount(), 4);
    NextAction();
    Selections.SetSelectionModeToPolygon();
    const std::vector<KVX_Undo_Node*> action = NewestAction();
    // Both objects are recorded, although the second has nothing selected.
    ASSERT_EQ(action.size(), 2u);
    for (KVX_Undo_Node* node : action) EXPECT_EQ(node->Description, "Converting to \"Polygon\" selection");
    EXPECT_EQ(first.GetPolygon(0).Selection, 1.0f);
    EXPECT_EQ(first.GetPolygon(1).Selection, 0.0f);
    EXPECT_EQ(second.GetPolygon(0).Selection, 0.0f);
    EXPECT_EQ(first.GetSelectedVertexCount(), 4);
    EXPECT_EQ(Selections.GetSelectedCount(), 4); // kept until the next edit

    // Select the right quad as a polygon, then go back to vertices: 6 corners.
    first.GetPolygon(1).Selection = 1.0f;
    Selections.SelectionChanged(false);
    NextAction();
    Selections.SetSelectionModeToVertex();
    // The quads have eight corners between them but share two, which leaves six vertices.
    EXPECT_EQ(first.GetSelectedVertexCount(), 6);

    NextAction();
    Undo.Undo();
    // The first undo takes back the return to vertices, so polygon mode is restored along with the
    // right quad's value.
    EXPECT_EQ(Engine.App->SelectionMode, KVX_Selection::PolygonSelection);
    EXPECT_EQ(first.GetPolygon(1).Selection, 1.0f);
    NextAction();
    Undo.Undo();
    EXPECT_EQ(Engine.App->SelectionMode, KVX_Selection::VertexSelection);
    // Vertex 2 belongs to the right quad alone and was not in the original selection. Vertex 4
    // was, so the weights come from the record and are not derived from polygons again.
    EXPECT_EQ(Weights(first)[2], 0.0f);
    EXPECT_EQ(Weights(first)[4], 1.0f);
    EXPECT_EQ(Selections.GetSelectedCount(), 4);
    NextAction();
    Undo.Redo();
    // Redo repeats the earlier of the two switches, the one to polygons.
    EXPECT_EQ(Engine.App->SelectionMode, KVX_Selection::PolygonSelection);
}

} // namespace selection_manager_test
