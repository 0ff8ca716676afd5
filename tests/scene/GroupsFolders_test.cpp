// Polygon groups on scenes of two-quad objects: creating by corner weights, assigning by
// polygon values, deleting with the index remap; the Groups and materials trees that list
// mesh-owned items without owning them; new folders in the object and morph trees; and
// the numbered and named commands that reach them.
//
// Map of this file:
//   creating
//   assigning
//   deleting
//   trees
//   folders and commands
#include "core/CommandHandlers.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "foundation/WEMEvent.h"
#include "host/KVX_WindowHost.h"
#include "materials/KVX_MaterialManager.h"
#include "materials/TWEMMaterial.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_UtilityManager.h"
#include "tests/scene/TwoQuadMesh.h"
#include "tests/support/QueuedEvents.h"
#include "tests/support/ScriptedShellHost.h"
#include "tests/support/ScriptedWindowHost.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace groups_folders_test {

// The callbacks installed in SetUp capture nothing, so they write to these lists at namespace
// scope. SetUp empties both, which lets a test compare the whole list with what it expects.
std::vector<std::string> GroupWarnings;
std::vector<std::string> GroupStatus;

using Names = std::vector<std::string>;

class GroupsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GroupWarnings.clear();
        GroupStatus.clear();
        // The plain and the repeat callback feed the same list, so a message is recorded whichever
        // of the two delivers it. The status callbacks below are paired in the same way.
        WEMSystem().SetWarningCallback([](const char* text) { GroupWarnings.push_back(text); });
        WEMSystem().SetWarningRepeatCallback([](const char* text) { GroupWarnings.push_back(text); });
        WEMSystem().SetStatusCallback([](const char* text) { GroupStatus.push_back(text); });
        WEMSystem().SetStatusRepeatCallback([](const char* text) { GroupStatus.push_back(text); });
        VirtualMemoryInit();
        // The tests compare the complete list of queued event IDs, so events left by an earlier
        // test must be gone.
        ClearEventQueues();
    }
    void TearDown() override
    {
        // The engine is a member and would otherwise be destroyed only after this function, when
        // virtual memory is already shut down. The queues are cleared after it, which also drops
        // events raised during the teardown.
        Engine.TearDown();
        ClearEventQueues();
        VirtualMemoryShutdown();
        WEMSystem().SetWarningCallback(nullptr);
        WEMSystem().SetWarningRepeatCallback(nullptr);
        WEMSystem().SetStatusCallback(nullptr);
        WEMSystem().SetStatusRepeatCallback(nullptr);
    }

    // Two quads (0 1 4 3) and (1 2 5 4), both in group 0, with the named groups and
    // materials; nothing selected.
    KVX_Object* AddObject(const char* name, const Names& groups, const Names& materials = {"Skin"})
    {
        auto* object = new KVX_Object();
        object->SetName("%s", name);
        MakeTwoQuadGrid(object->CreateMesh());
        Engine.Managers->ObjectManager->AddObject(object);
        KVX_Mesh& mesh = *object->Mesh;
        for (const std::string& groupName : groups) {
            auto* group = new TWEMGroup2();
            group->SetName("%s", groupName.c_str());
            // The count is read before the group is added, so it equals the position the group is
            // about to take: 0 for the first, 1 for the second.
            group->ListIndex = mesh.GetGroupList().GetCount();
            mesh.GetGroupList().AddMember(group);
        }
        for (const std::string& materialName : materials) {
            auto* material = new TWEMMaterial();
            material->SetName("%s", materialName.c_str());
            mesh.GetMaterialList().AddMember(material);
        }
        // The indices are set to 0 even when no group names were given; such an index refers to
        // nothing until the test adds groups itself.
        for (int32_t p = 0; p < mesh.GetPCount(); ++p) {
            mesh.GetPolygon(p).GroupIndex = 0;
            mesh.GetPolygon(p).MaterialIndex = 0;
        }
        return object;
    }
    static TWEMGroup2* Group(KVX_Object* object, int i) { return object->Mesh->GetGroupList().GetItem(i); }
    static Names GroupNames(KVX_Object* object)
    {
        Names names;
        for (int i = 0; i < object->Mesh->GetGroupList().GetCount(); ++i) names.push_back(Group(object, i)->GetName());
        return names;
    }
    // These are the direct members only. Folders below the group are not among them and are
    // reached through GetFirstChildGroup and GetNextSiblingGroup.
    static Names MemberNames(const KVX_TreeGroup* group)
    {
        Names names;
        for (const KVX_Thingy* member : group->GetMembers()) names.push_back(member->GetName());
        return names;
    }
    // The weights go by vertex index, 0 to 5 for the two quads. SelectionChanged is called once,
    // after the last weight is written, so that what depends on the selection is brought up to
    // date from the complete set.
    static void SelectVertices(KVX_Object* object, const std::vector<float>& weights)
    {
        for (int32_t v = 0; v < static_cast<int32_t>(weights.size()); ++v) object->Mesh->SetVertexSelection(v, weights[v]);
        object->Mesh->SelectionChanged();
    }
    static int16_t GroupOf(KVX_Object* object, int32_t p) { return object->Mesh->GetPolygon(p).GroupIndex; }

    KVX_UtilityManager& Utility() { return *Engine.Managers->UtilityManager; }
    KVX_TopTreeGroup& GroupTree() { return *Utility().GetGroupTree(); }
    KVX_TopTreeGroup& MaterialTree() { return *Engine.Managers->MaterialManager->GetMaterialTree(); }

    TestEngine Engine;
};

// ==== creating ====

TEST_F(GroupsTest, ANewGroupTakesPolygonsWhoseEveryCornerIsAboveTheLimitInEachSelectedMesh)
{
    KVX_Object* a = AddObject("A", {"body"});
    KVX_Object* b = AddObject("B", {"body"});
    // Quad 0 (0 1 4 3) has corner 3 at exactly 0.299 and stays; quad 1 (1 2 5 4) moves.
    SelectVertices(a, {1, 0.3f, 1, 0.299f, 0.3f, 1});
    SelectVertices(b, {1, 1, 1, 1, 1, 1});
    // The object and its group list are closed and group 0 of the other object is highlighted, so
    // that the checks below can see the command open the first two and clear the third.
    b->SetCollapsed(true);
    b->Mesh->GetGroupList().SetCollapsed(true);
    Group(a, 0)->SetSelected(true);

    // Without a name the group is called "New Group". The corner weights place the limit: quad 1
    // has corners at exactly 0.3 and moves, while the 0.299 at corner 3 keeps quad 0 in its old
    // group.
    Utility().CreateNewGroup(nullptr);
    EXPECT_EQ(GroupNames(a), (Names{"body", "New Group"}));
    EXPECT_EQ(GroupNames(b), (Names{"body", "New Group"}));
    EXPECT_EQ(GroupOf(a, 0), 0);
    EXPECT_EQ(GroupOf(a, 1), 1);
    EXPECT_EQ(GroupOf(b, 0), 1);
    EXPECT_EQ(GroupOf(b, 1), 1);
    EXPECT_FALSE(Group(a, 0)->IsSelected());
    EXPECT_TRUE(Group(a, 1)->IsSelected());
    EXPECT_TRUE(Group(b, 1)->IsSelected());
    EXPECT_FALSE(b->IsCollapsed());
    EXPECT_FALSE(b->Mesh->GetGroupList().IsCollapsed());
    // Taking the IDs also empties the queue, so a later check in a test sees only what was queued
    // since. The order is part of the expectation.
    EXPECT_EQ(TakeQueuedEventIDs(), (std::vector<int32_t>{1007, 12022}));

    // One undo step takes back both objects' groups and indices.
    Engine.Managers->UndoManager->Undo();
    EXPECT_EQ(GroupNames(a), Names{"body"});
    EXPECT_EQ(GroupNames(b), Names{"body"});
    EXPECT_EQ(GroupOf(a, 1), 0);
    EXPECT_EQ(GroupOf(b, 0), 0);

    // A long name is kept whole.
    const std::string longName(400, 'g');
    // The undo left the vertex selection in place, so the command finds polygons again without
    // another call of SelectVertices.
    Utility().CreateNewGroup(longName.c_str());
    EXPECT_EQ(GroupNames(b), (Names{"body", longName}));
}

TEST_F(GroupsTest, ANewGroupIsRefusedWithoutASelectionAndBeyondTheIndexRange)
{
    KVX_Object* a = AddObject("A", {"body"});
    // Nothing is selected yet, so the command must stop before it touches a group list or queues
    // an event.
    Utility().CreateNewGroup("G");
    EXPECT_EQ(GroupWarnings, Names{"Please select at least one polygon to assign to the newly created group."});
    EXPECT_EQ(GroupNames(a), Names{"body"});
    EXPECT_TRUE(TakeQueuedEventIDs().empty());

    // A mesh whose list fills the 16-bit range gets no group; the other one does.
    KVX_Object* full = AddObject("Full", {});
    // GroupIndex is an int16_t, whose largest value is 32767. The 32768 groups take the indices 0
    // to 32767, so one more would need 32768, which does not fit.
    for (int i = 0; i < 32768; ++i) full->Mesh->GetGroupList().AddMember(new TWEMGroup2());
    SelectVertices(a, {1, 1, 1, 1, 1, 1});
    SelectVertices(full, {1, 1, 1, 1, 1, 1});
    // The refusal concerns a single mesh: the command goes on with the others, so A still gets its
    // group although Full is turned down.
    Utility().CreateNewGroup("G");
    EXPECT_EQ(full->Mesh->GetGroupList().GetCount(), 32768);
    EXPECT_EQ(GroupOf(full, 0), 0);
    EXPECT_EQ(GroupWarnings.back(), "The object \"Full\" cannot hold another group.");
    EXPECT_EQ(GroupNames(a), (Names{"body", "G"}));
}

// ==== assigning ====

TEST_F(GroupsTest, AssigningTakesPolygonsByTheirOwnValueAndNeedsOneHighlightedGroup)
{
    KVX_Object* a = AddObject("A", {"body", "arm"});
    KVX_Object* b = AddObject("B", {"leg"});
    // The two highlighted groups belong to different objects. Highlights are counted over the
    // whole scene, so one in each object is already one too many.
    Group(a, 1)->SetSelected(true);
    Group(b, 0)->SetSelected(true);
    Utility().AssignGroupToSelection();
    EXPECT_EQ(GroupWarnings, Names{"Please highlight one group in the manager."});
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{1007});

    Group(b, 0)->SetSelected(false);
    // The values are written straight into the polygons and no vertex is selected, so a pass
    // cannot come from corner weights, which decide when a group is created. The limit falls in
    // the same place: 0.299 stays, 0.3 is assigned.
    a->Mesh->GetPolygon(0).Selection = 0.299f;
    a->Mesh->GetPolygon(1).Selection = 0.3f;
    Utility().AssignGroupToSelection();
    EXPECT_EQ(GroupOf(a, 0), 0);
    EXPECT_EQ(GroupOf(a, 1), 1);
    EXPECT_EQ(GroupStatus.back(), "Assign Selected Polygons To Group");
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{7033});

    // Polygon 0 still holds 0.299, so a value above zero but below the limit does not count as a
    // selected polygon.
    a->Mesh->GetPolygon(1).Selection = 0.0f;
    Utility().AssignGroupToSelection();
    EXPECT_EQ(GroupWarnings.back(), "Please select at least one polygon in the viewport");
}

// ==== deleting ====

TEST_F(GroupsTest, DeletingKeepsTheOrderSendsPolygonsToTheFirstKeptAndLeavesOtherIndices)
{
    KVX_Object* object = AddObject("Figure", {"A", "B", "C", "D"});
    // The second object makes the rebuild sort the groups into one folder for each object, and the
    // checks below look into Figure's folder.
    AddObject("Other", {"x"});
    Utility().RebuildGroupTrees();

    // Polygons in A, B, C, D, outside the list and in none.
    KVX_Mesh& mesh = *object->Mesh;
    // The added polygons serve only as carriers of a GroupIndex; the test does not use their
    // corners.
    ASSERT_TRUE(mesh.SetPolygonCount(6));
    const int16_t before[6] = {0, 1, 2, 3, 9, -1};
    for (int32_t p = 0; p < 6; ++p) mesh.GetPolygon(p).GroupIndex = before[p];
    Group(object, 0)->SetSelected(true);
    Group(object, 2)->SetSelected(true);

    // A and C go, so B moves from 1 to 0 and D from 3 to 1. Polygons of A and C fall to the first
    // kept group, index 0, while 9 and -1 named no group of the list and are left alone.
    Utility().DeleteGroups();
    EXPECT_EQ(GroupNames(object), (Names{"B", "D"}));
    const int16_t after[6] = {0, 0, 0, 1, 9, -1};
    for (int32_t p = 0; p < 6; ++p) EXPECT_EQ(GroupOf(object, p), after[p]) << "polygon " << p;
    // ListIndex has to follow the shift as well: D was the fourth group and is now the second.
    EXPECT_EQ(Group(object, 1)->ListIndex, 1);
    EXPECT_EQ(GroupStatus.back(), "Deleted 2 group(s)");
    EXPECT_EQ(TakeQueuedEventIDs(), (std::vector<int32_t>{7033, 12022}));
    // The destroyed groups left the tree at once; the kept ones stay listed.
    KVX_TreeGroup* folder = GroupTree().GetFirstChildGroup();
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(MemberNames(folder), (Names{"B", "D"}));

    // Undo rebuilds the list from its copies; the tree no longer lists the replaced ones.
    Engine.Managers->UndoManager->Undo();
    EXPECT_EQ(GroupNames(object), (Names{"A", "B", "C", "D"}));
    EXPECT_EQ(GroupOf(object, 3), 3);
    EXPECT_TRUE(folder->GetMembers().IsEmpty());
    // There is no expectation on this call. It is made with the trees in this state because an
    // entry left behind for a destroyed group would be touched here.
    Engine.Managers->DeselectOtherTrees(nullptr);
}

TEST_F(GroupsTest, DeletingEveryGroupLeavesADefaultAndNothingHighlightedIsRefused)
{
    KVX_Object* object = AddObject("Figure", {"A", "B"});
    Utility().DeleteGroups();
    EXPECT_EQ(GroupWarnings, Names{"Please highlight at least one group in the Manager."});
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{1007});
    EXPECT_EQ(GroupNames(object), (Names{"A", "B"}));

    // One polygon is placed in each group, so the checks below show that both indices are sent to
    // the default group at 0.
    object->Mesh->GetPolygon(1).GroupIndex = 1;
    Group(object, 0)->SetSelected(true);
    Group(object, 1)->SetSelected(true);
    // With both groups highlighted nothing would be left for the polygons to belong to, so the
    // list gets a fresh group named "default" and the user is warned.
    Utility().DeleteGroups();
    EXPECT_EQ(GroupNames(object), Names{"default"});
    EXPECT_EQ(GroupOf(object, 0), 0);
    EXPECT_EQ(GroupOf(object, 1), 0);
    EXPECT_EQ(GroupWarnings.back(), "A default group has been created since at least one is required.");
}

// ==== trees ====

TEST_F(GroupsTest, TreesListGroupsAndMaterialsDirectlyForOneObjectAndInFoldersForSeveral)
{
    KVX_Object* a = AddObject("A", {"a1", "a2"}, {"skin"});
    Utility().RebuildGroupTrees();
    EXPECT_EQ(GroupTree().GetFirstChildGroup(), nullptr);
    EXPECT_EQ(MemberNames(&GroupTree()), (Names{"a1", "a2"}));
    EXPECT_EQ(MemberNames(&MaterialTree()), Names{"skin"});

    KVX_Object* b = AddObject("B", {"b1"}, {"cloth", "hair"});
    // The rename comes before the rebuild, and the folder must carry the new name: folder names
    // are brought up to date from the objects each time.
    a->SetName("%s", "Renamed");
    Utility().RebuildGroupTrees();
    EXPECT_TRUE(GroupTree().GetMembers().IsEmpty());
    // Both trees get the same folders, in the order in which the objects were added, so one set of
    // checks serves the two.
    for (KVX_TopTreeGroup* tree : {&GroupTree(), &MaterialTree()}) {
        KVX_TreeGroup* first = tree->GetFirstChildGroup();
        ASSERT_NE(first, nullptr);
        KVX_TreeGroup* second = first->GetNextSiblingGroup();
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->GetNextSiblingGroup(), nullptr);
        EXPECT_STREQ(first->GetName(), "Renamed");
        EXPECT_STREQ(second->GetName(), "B");
        EXPECT_TRUE(first->GetBoolProperty("NO_RENAME"));
        // The folder stores its object's ID, a link that does not depend on the name. The property
        // is read as a signed integer, hence the cast before comparing with GetID.
        EXPECT_EQ(static_cast<uint32_t>(second->GetIntProperty("GROUP_OBJECT_ID")), b->GetID());
    }
    EXPECT_EQ(MemberNames(GroupTree().GetFirstChildGroup()), (Names{"a1", "a2"}));
    EXPECT_EQ(MemberNames(MaterialTree().GetFirstChildGroup()->GetNextSiblingGroup()), (Names{"cloth", "hair"}));

    // Deleting an object drops its entries at once; its folder goes at the next rebuild,
    // and with one object left the folders go altogether.
    b->SetSelected(true);
    Engine.Managers->ObjectManager->DeleteSelectedObjects();
    EXPECT_TRUE(GroupTree().GetFirstChildGroup()->GetNextSiblingGroup()->GetMembers().IsEmpty());
    EXPECT_TRUE(MaterialTree().GetFirstChildGroup()->GetNextSiblingGroup()->GetMembers().IsEmpty());
    // As after the undo above, the trees are visited while a folder of the deleted object is still
    // there, so that a stale entry would show.
    Engine.Managers->DeselectOtherTrees(nullptr);
    Utility().RebuildGroupTrees();
    EXPECT_EQ(GroupTree().GetFirstChildGroup(), nullptr);
    EXPECT_EQ(MemberNames(&GroupTree()), (Names{"a1", "a2"}));
}

TEST_F(GroupsTest, DeletingMaterialsDropsTheirEntriesFromTheFilledTree)
{
    KVX_Object* object = AddObject("A", {"g"}, {"m0", "m1", "m2"});
    Utility().RebuildGroupTrees();
    // The middle one of three is deleted, so the check also shows that the entries on either side
    // keep their order. The tree is not rebuilt in between.
    object->Mesh->GetMaterialList().GetMaterial(1)->SetSelected(true);
    Engine.Managers->MaterialManager->DeleteMaterials();
    EXPECT_EQ(MemberNames(&MaterialTree()), (Names{"m0", "m2"}));
}

// The trees' member lists are released, never deleted, when a manager goes before the
// meshes do (as the registry tears down); ASan reports a double free otherwise.
TEST_F(GroupsTest, DestroyingAManagerLeavesTheListedItemsToTheirMeshes)
{
    KVX_Object* object = AddObject("A", {"g0", "g1"}, {"m0"});
    AddObject("B", {"h0"}, {"n0"});
    {
        // These two managers are separate from the engine's and are destroyed at the end of the
        // block, while the objects they list live on.
        KVX_UtilityManager utility;
        KVX_MaterialManager materials;
        // The folders must exist before the lists are filled. With two objects in the scene there
        // is one folder for each, and the groups go into those. The utility manager does this for
        // the material tree too.
        utility.SyncObjectFolders(utility.GetGroupTree());
        utility.FillGroupsTree(utility.GetGroupTree());
        utility.SyncObjectFolders(materials.GetMaterialTree());
        utility.FillMaterialsTree(materials.GetMaterialTree());
        ASSERT_EQ(MemberNames(utility.GetGroupTree()->GetFirstChildGroup()), (Names{"g0", "g1"}));
    }
    // The names are read through the mesh after both managers are gone; had they deleted their
    // members, this would read freed memory.
    EXPECT_EQ(GroupNames(object), (Names{"g0", "g1"}));
    EXPECT_STREQ(object->Mesh->GetMaterialList().GetMaterial(0)->GetName(), "m0");

    // The registry's own managers go before the objects when the engine tears down.
    Utility().RebuildGroupTrees();
    // The trees are filled again so that this teardown meets listed items. The fixture calls
    // TearDown once more afterwards, so a second call has to be harmless.
    Engine.TearDown();
}

// ==== folders and commands ====

TEST_F(GroupsTest, ANewFolderGoesIntoTheFolderOfTheOneHighlightedItemElseUnderTheRoot)
{
    ScriptedShellHost shell;
    KVX_ObjectManager& objects = *Engine.Managers->ObjectManager;
    KVX_TopTreeGroup& root = *objects.GetObjectTree();
    auto* outer = new KVX_TreeGroup();
    auto* inner = new KVX_TreeGroup();
    root.AddChild(outer);
    outer->AddChild(inner);
    // Both levels are closed, so the checks can tell whether the command opens the whole way down
    // to the new folder or only its direct parent.
    outer->SetCollapsed(true);
    inner->SetCollapsed(true);
    auto* object = new KVX_Object();
    object->CreateMesh();
    objects.AddObject(object, inner);
    KVX_Object* other = AddObject("Other", {"g"});

    Utility().ClearHighlightedIDs();
    // The command finds its place from this list of highlighted IDs: the one object lies in inner,
    // so the new folder becomes a child of inner.
    Utility().AddHighlightedID(object->GetID());
    ASSERT_TRUE(Utility().HandleNamedCommand("CreateNewObjectFolder"));
    KVX_TreeGroup* made = inner->GetFirstChildGroup();
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetName(), "New Folder");
    EXPECT_TRUE(made->IsSelected());
    EXPECT_FALSE(inner->IsCollapsed());
    EXPECT_FALSE(outer->IsCollapsed());
    EXPECT_EQ(shell.Calls, Names{"RefreshAll"});

    // Two highlighted items: the root; the earlier folder's highlight is cleared.
    Utility().AddHighlightedID(other->GetID());
    ASSERT_TRUE(Utility().HandleNamedCommand("CreateNewObjectFolder"));
    EXPECT_FALSE(made->IsSelected());
    auto* last = dynamic_cast<KVX_TreeGroup*>(root.GetLastChild());
    ASSERT_NE(last, outer);
    EXPECT_STREQ(last->GetName(), "New Folder");
    EXPECT_TRUE(last->IsSelected());

    // The morph tree's root takes one too; an unknown name is not a group command.
    Utility().ClearHighlightedIDs();
    ASSERT_TRUE(Utility().HandleNamedCommand("CreateNewMorphFolder"));
    EXPECT_NE(Engine.Managers->MorphManager->GetMorphTree()->GetFirstChildGroup(), nullptr);
    EXPECT_FALSE(Utility().HandleNamedCommand("CreateNewFolder"));
}

TEST_F(GroupsTest, TheGroupEventsCreateNameAssignAndDelete)
{
    ScriptedWindowHost window{1600, 1200};
    KVX_Object* object = AddObject("A", {"body"});
    SelectVertices(object, {1, 1, 1, 1, 1, 1});
    // The second argument of the event is the command number, which decides what
    // HandleGroupCommand does. It returns whether the number was one it handles.
    auto run = [](int32_t id) {
        WEMEvent event(0, id);
        return HandleGroupCommand(&event);
    };
    // The scripted host answers the request for a name with this text, which then becomes the name
    // of the new group.
    window.RenameText = "Torso";
    EXPECT_TRUE(run(10002));
    EXPECT_EQ(GroupNames(object), (Names{"body", "Torso"}));
    EXPECT_EQ(GroupOf(object, 0), 1);

    // The group just made is highlighted by its creation. Assigning accepts exactly one
    // highlighted group, so that highlight is cleared before body gets its own.
    Group(object, 1)->SetSelected(false);
    Group(object, 0)->SetSelected(true);
    object->Mesh->GetPolygon(0).Selection = 1.0f;
    EXPECT_TRUE(run(10003));
    EXPECT_EQ(GroupOf(object, 0), 0);

    // Body is still the highlighted group, so it is the one deleted. Torso moves from index 1 to
    // 0, and polygon 0, which was in body, falls to the first kept group, also 0.
    EXPECT_TRUE(run(10004));
    EXPECT_EQ(GroupNames(object), Names{"Torso"});
    EXPECT_EQ(GroupOf(object, 0), 0);
    EXPECT_EQ(GroupOf(object, 1), 0);
}

} // namespace groups_folders_test
