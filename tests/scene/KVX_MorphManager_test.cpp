// The morph manager: unions kept in step with the meshes' morphs, the meshes' trees taking
// the manager's folders, the current union and the create, delete and duplicate commands.
#include "core/CommandHandlers.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "foundation/WEMEvent.h"
#include "foundation/WEMList.h"
#include "host/TWEMHost.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_Selection.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_UnionGroup.h"
#include "scene/KVX_UtilityManager.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace morph_manager_test {

// The tests check that the morph manager's tree of unions and the morphs held by the meshes stay
// in step, in both directions. Synchronizing builds unions from the morphs' names and folders, and
// rebuilding carries the manager's folders back into each mesh's tree. Around that, the tests
// cover the current union and the create, delete and duplicate commands, with some checks of the
// name, fitting and owner ID helpers. The fixture builds the meshes, morphs and folders, and
// Unions() turns the manager's tree into one string, so a whole state can be compared at once.
class MorphManagerTest : public ::testing::Test {
protected:
    void SetUp() override { VirtualMemoryInit(); }
    void TearDown() override { VirtualMemoryShutdown(); }

    TestEngine Engine;
    KVX_MorphManager& Morphs = *Engine.Managers->MorphManager;
    KVX_ObjectManager& Objects = *Engine.Managers->ObjectManager;

    KVX_Mesh& AddMesh(const char* name, int32_t vertices = 4)
    {
        // A mesh made here also carries a default morph, which is why the expected strings count
        // one member of "Default Morph" for each mesh.
        auto* object = new KVX_Object();
        object->SetName("%s", name);
        KVX_Mesh& mesh = object->CreateMesh();
        EXPECT_TRUE(mesh.Create(vertices, 0, vertices, 0));
        Objects.AddObject(object);
        return mesh;
    }

    static KVX_Morph* AddMorph(KVX_Mesh& mesh, const char* name, KVX_TreeGroup* folder = nullptr)
    {
        // The morph is only put into the mesh's tree. It joins a union when SynchronizeMorphUnions
        // runs or when a test adds it by hand.
        auto* morph = new KVX_Morph(mesh.GetVCount(), mesh.GetID());
        morph->SetName("%s", name);
        (folder ? folder : mesh.GetMorphTree())->AddMember(morph);
        return morph;
    }

    // "name:members" per union in tree order, with the folder path before the name.
    std::string Unions()
    {
        std::string out;
        // Paths are assigned afresh before being read, since tests move unions between folders. A
        // union "Smile" with two members in the folder "Faces" then prints as
        // "Morphs:Faces:Smile:2".
        KVX_ManagerTreeServices::AssignGroupPaths(Morphs.GetMorphTree());
        // The collected list belongs to the caller, and the unique_ptr deletes it on return.
        std::unique_ptr<WEMList<KVX_MorphUnion*>> list(Morphs.CollectMorphUnions());
        for (KVX_MorphUnion* u : *list) {
            // Members that are no longer valid are dropped before counting, so the number printed
            // covers only morphs that still exist.
            u->RemoveInvalidMembers();
            out += std::string(out.empty() ? "" : " ") + u->GetGroupPath() + u->GetName() + ":" +
                   std::to_string(u->GetMemberCount());
        }
        return out;
    }

    static KVX_MorphUnionGroup* AddFolder(KVX_TreeGroup* parent, const char* name)
    {
        auto* folder = new KVX_MorphUnionGroup();
        folder->SetName("%s", name);
        parent->AddChild(folder);
        return folder;
    }
};

// A is on both meshes and B on one, which gives A:2 and B:1. The second synchronization must
// return the same string, with no union doubled and no member added twice.
TEST_F(MorphManagerTest, SynchronizeGivesOneUnionPerNameAndIsIdempotent)
{
    KVX_Mesh& first = AddMesh("first");
    KVX_Mesh& second = AddMesh("second");
    AddMorph(first, "A");
    AddMorph(first, "B");
    AddMorph(second, "A");

    Morphs.SynchronizeMorphUnions();
    const std::string once = Unions();
    EXPECT_EQ(once, "Morphs:Default Morph:2 Morphs:A:2 Morphs:B:1");
    Morphs.SynchronizeMorphUnions();
    EXPECT_EQ(Unions(), once);
}

TEST_F(MorphManagerTest, RenamedMorphLeavesItsUnionForANewOneInItsFolder)
{
    KVX_Mesh& mesh = AddMesh("m");
    KVX_Morph* morph = AddMorph(mesh, "Smile");
    Morphs.SynchronizeMorphUnions();
    morph->SetName("%s", "Grin");
    // The path starts with the root name of the mesh's tree, while the union's path starts with
    // "Morphs:". Only the "Faces:" part carries over, and the folder is made in the manager's
    // tree.
    morph->SetGroupPath("Morph Targets:Faces:");
    Morphs.SynchronizeMorphUnions();
    // The union "Smile" is not deleted when its only morph leaves, but stays with no members.
    EXPECT_EQ(Unions(), "Morphs:Default Morph:1 Morphs:Smile:0 Morphs:Faces:Grin:1");
}

TEST_F(MorphManagerTest, RebuildGivesEveryMeshTheManagerFoldersAndAHiddenFolderFirst)
{
    KVX_Mesh& first = AddMesh("first");
    KVX_Mesh& second = AddMesh("second");
    KVX_Morph* smile = AddMorph(first, "Smile");
    AddMorph(second, "Smile");
    Morphs.SynchronizeMorphUnions();
    // Move the union of "Smile" into a folder of the manager tree.
    KVX_MorphUnionGroup* faces = AddFolder(Morphs.GetMorphTree(), "Faces");
    // The lower-case name finds the union "Smile", so the lookup does not depend on case.
    KVX_Thingy* u = KVX_ManagerTreeServices::FindMemberByName(Morphs.GetMorphTree(), "smile");
    ASSERT_NE(u, nullptr);
    // The union is taken out of the root before it joins the folder, so that it is never listed in
    // two places.
    Morphs.GetMorphTree()->GetMembers().Remove(u);
    faces->AddMember(u);

    Morphs.RebuildMeshMorphTrees();
    for (KVX_Mesh* mesh : {&first, &second}) {
        KVX_TreeGroup* tree = mesh->GetMorphTree();
        // The hidden folder has to be the first child, with the manager's folders as siblings
        // after it.
        KVX_TreeGroup* hidden = tree->GetFirstChildGroup();
        ASSERT_NE(hidden, nullptr);
        EXPECT_STREQ(hidden->GetName(), "Hidden Morphs");
        EXPECT_TRUE(hidden->IsHidden());
        EXPECT_TRUE(hidden->GetMembers().IsEmpty());
        KVX_TreeGroup* folder = hidden->GetNextSiblingGroup();
        ASSERT_NE(folder, nullptr);
        EXPECT_STREQ(folder->GetName(), "Faces");
        ASSERT_EQ(folder->GetMembers().Count(), 1u);
        EXPECT_STREQ(folder->GetMembers()[0]->GetName(), "Smile");
        // Only the default morph is left at the root: Smile was moved into the folder, not copied.
        ASSERT_EQ(tree->GetMembers().Count(), 1u);
        EXPECT_STREQ(tree->GetMembers()[0]->GetName(), "Default Morph");
    }
    // The morph's own path is updated too, so a later synchronization can place it in the same
    // folder.
    EXPECT_STREQ(smile->GetGroupPath(), "Morph Targets:Faces:");
    // A second rebuild finds the same shape: no second hidden folder, no doubled folders.
    Morphs.RebuildMeshMorphTrees();
    // The groups are fetched again because a rebuild may have replaced the earlier ones.
    KVX_TreeGroup* hidden = first.GetMorphTree()->GetFirstChildGroup();
    ASSERT_NE(hidden->GetNextSiblingGroup(), nullptr);
    EXPECT_EQ(hidden->GetNextSiblingGroup()->GetNextSiblingGroup(), nullptr);
}

TEST_F(MorphManagerTest, CreateNewMorphNeedsAMeshAndMakesUniqueCurrentUnions)
{
    // There is no mesh in the scene yet, so no union can be made and null comes back.
    EXPECT_EQ(Morphs.CreateNewMorph(nullptr), nullptr);
    KVX_Mesh& mesh = AddMesh("m");
    KVX_MorphUnion* first = Morphs.CreateNewMorph(nullptr);
    KVX_MorphUnion* second = Morphs.CreateNewMorph(nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_STRNE(first->GetName(), second->GetName());
    // The newest union becomes both current and highlighted, and the one before it loses its
    // highlight.
    EXPECT_EQ(Morphs.GetCurrentMorphUnion(), second);
    EXPECT_TRUE(second->IsSelected());
    EXPECT_FALSE(first->IsSelected());

    // The first stroke gives the union a morph on the mesh, which becomes current.
    Morphs.EnsureCurrentMorphForMesh(&mesh);
    ASSERT_EQ(second->GetMemberCount(), 1u);
    KVX_Morph* morph = second->GetMember(0);
    EXPECT_EQ(mesh.GetCurrentMorph(), morph);
    EXPECT_STREQ(morph->GetName(), second->GetName());
    // The union already has a morph on this mesh, so a second call must not add another.
    Morphs.EnsureCurrentMorphForMesh(&mesh);
    EXPECT_EQ(second->GetMemberCount(), 1u);
}

TEST_F(MorphManagerTest, SetCurrentMorphRefusesReadOnlyAndEnsureIgnoresFolders)
{
    KVX_Mesh& mesh = AddMesh("m");
    KVX_Morph* imported = AddMorph(mesh, "Imported");
    imported->SetReadOnly(true);
    KVX_MorphUnionGroup* folder = AddFolder(Morphs.GetMorphTree(), "F");
    // The union is built by hand and placed in a folder. No synchronization runs, so the manager's
    // root holds no union at all.
    auto* u = new KVX_MorphUnion();
    u->SetName("%s", "Imported");
    u->AddMember(imported);
    folder->AddMember(u);

    Morphs.SetCurrentMorph(u);
    // The read-only member makes the call a refusal. An ID of 0 means that no union is current.
    EXPECT_EQ(Morphs.GetCurrentMorphUnionID(), 0u);
    EXPECT_NE(mesh.GetCurrentMorph(), imported);
    // The only union sits inside a folder, where this call does not look, so there is still no
    // current union.
    Morphs.EnsureCurrentMorph();
    EXPECT_EQ(Morphs.GetCurrentMorphUnion(), nullptr);
}

// A project saves a mesh's current morph by its flag: making the current union current
// again (as every load does) must leave its members flagged.
TEST_F(MorphManagerTest, MakingTheCurrentUnionCurrentAgainKeepsItsMembersFlagged)
{
    KVX_Mesh& mesh = AddMesh("m");
    KVX_Morph* smile = AddMorph(mesh, "Smile");
    Morphs.SynchronizeMorphUnions();
    auto* u = dynamic_cast<KVX_MorphUnion*>(KVX_ManagerTreeServices::FindMemberByName(Morphs.GetMorphTree(), "Smile"));
    ASSERT_NE(u, nullptr);
    // The second pass is the one that matters: old and new union are then the same. Clearing the
    // old union's flags after setting the new one's would leave Smile unflagged.
    for (int pass = 0; pass < 2; ++pass) {
        Morphs.SetCurrentMorph(u);
        EXPECT_EQ(mesh.GetCurrentMorph(), smile) << pass;
        EXPECT_TRUE(smile->IsCurrent()) << pass;
    }
}

TEST_F(MorphManagerTest, DeleteOfASelectedFolderRemovesItsUnionsAndTheirMorphsAfterOneQuestion)
{
    KVX_Mesh& first = AddMesh("first");
    KVX_Mesh& second = AddMesh("second");
    AddMorph(first, "Smile");
    AddMorph(second, "Smile");
    Morphs.SynchronizeMorphUnions();
    KVX_MorphUnionGroup* faces = AddFolder(Morphs.GetMorphTree(), "Faces");
    KVX_Thingy* u = KVX_ManagerTreeServices::FindMemberByName(Morphs.GetMorphTree(), "Smile");
    // Moving the union into the folder and selecting the folder alone shows that the delete
    // reaches the contents without their being selected.
    Morphs.GetMorphTree()->GetMembers().Remove(u);
    faces->AddMember(u);
    faces->SetSelected(true);
    // Empties the host's log, so the number of boxes checked at the end belongs to this test's
    // commands only.
    Engine.Host.ClearLog();

    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::No);
    // Answering No returns false and must leave the folder, the union and both morphs in place.
    EXPECT_FALSE(Morphs.DeleteMorph());
    EXPECT_EQ(Unions(), "Morphs:Default Morph:2 Morphs:Faces:Smile:2");

    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    EXPECT_TRUE(Morphs.DeleteMorph());
    EXPECT_EQ(Unions(), "Morphs:Default Morph:2");
    EXPECT_EQ(Morphs.GetMorphTree()->GetFirstChildGroup(), nullptr);
    // Deleting a union also takes its morphs off the meshes. Otherwise the next synchronization
    // would build the union again from their name.
    for (KVX_Mesh* mesh : {&first, &second}) {
        std::deque<KVX_Morph*> left;
        mesh->CollectMorphs(left);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_STREQ(left[0]->GetName(), "Default Morph");
    }
    const std::vector<TWEMBoxRequest> boxes = Engine.Host.GetLog().Boxes;
    ASSERT_EQ(boxes.size(), 2u); // one question per command: the folder alone counts as one item
    // The second box is the one answered Yes. Its wording is for a single item, although the
    // folder holds a union with two morphs.
    EXPECT_NE(boxes[1].Text.find("delete this item"), std::string::npos);
    EXPECT_FALSE(Morphs.DeleteMorph()); // nothing selected: no question
    EXPECT_EQ(Engine.Host.GetLog().Boxes.size(), 2u);
}

TEST_F(MorphManagerTest, DuplicateOfAUnionCopiesEveryMembersOffsetsAtStrengthZero)
{
    std::vector<KVX_Morph*> sources;
    for (const char* name : {"a", "b", "c"}) {
        KVX_Mesh& mesh = AddMesh(name);
        KVX_Morph* morph = AddMorph(mesh, "Smile");
        // A strength other than zero, so that the copies' zero strength is seen to be set and not
        // merely taken over.
        morph->Strength = 0.5f;
        morph->GetVertex(1)[2] = 0.25f;
        sources.push_back(morph);
    }
    Morphs.SynchronizeMorphUnions();
    KVX_Thingy* u = KVX_ManagerTreeServices::FindMemberByName(Morphs.GetMorphTree(), "Smile");
    Morphs.GetMorphTree()->Select(u->GetID(), false, false);

    // The copy becomes the highlighted union in place of its source.
    Morphs.DuplicateMorph();
    auto* copy = dynamic_cast<KVX_MorphUnion*>(
        KVX_ManagerTreeServices::FindMemberByName(Morphs.GetMorphTree(), "Smile Copy"));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->IsSelected());
    EXPECT_FALSE(u->IsSelected());
    EXPECT_EQ(copy->Strength, 0.0f);
    ASSERT_EQ(copy->GetMemberCount(), 3u);
    // Copies come in the same mesh order as the sources, so the two can be compared index by
    // index.
    for (size_t i = 0; i < 3; ++i) {
        KVX_Morph* duplicate = copy->GetMember(static_cast<int>(i));
        EXPECT_EQ(duplicate->GetOwnerMeshID(), sources[i]->GetOwnerMeshID());
        EXPECT_EQ(duplicate->Strength, 0.0f);
        EXPECT_STREQ(duplicate->GetName(), "Smile Copy");
        // Offsets are copied as they are, not scaled by strength: 0.25 and not 0.5 x 0.25 = 0.125.
        EXPECT_EQ(duplicate->GetVertex(1)[2], 0.25f);
    }
}

TEST_F(MorphManagerTest, DuplicateWithoutASelectedUnionCopiesTheActiveMeshsSelectedMorphs)
{
    KVX_Mesh& mesh = AddMesh("m");
    Objects.SetCurrentObject(mesh.GetObject());
    Morphs.DuplicateMorph(); // nothing selected: nothing made
    std::deque<KVX_Morph*> morphs;
    mesh.CollectMorphs(morphs);
    EXPECT_EQ(morphs.size(), 1u);

    KVX_Morph* smile = AddMorph(mesh, "Smile");
    smile->GetVertex(0)[0] = 1.0f;
    // A morph behind Smile shows where the copy goes. The order is then Default Morph, Smile,
    // Smile Copy, After, which puts the copy at index 2.
    AddMorph(mesh, "After");
    smile->SetSelected(true);
    Morphs.DuplicateMorph();
    // The deque still holds the one morph from the first call. A size of 4 and not 5 shows that
    // collecting replaces its contents.
    mesh.CollectMorphs(morphs);
    ASSERT_EQ(morphs.size(), 4u);
    EXPECT_STREQ(morphs[2]->GetName(), "Smile Copy");
    EXPECT_EQ(morphs[2]->GetVertex(0)[0], 1.0f);
    EXPECT_EQ(morphs[2]->Strength, 0.0f);
    EXPECT_TRUE(morphs[2]->IsSelected());
    EXPECT_FALSE(smile->IsSelected());
}

TEST_F(MorphManagerTest, UtilityNamesAndFitting)
{
    KVX_UtilityManager& utility = *Engine.Managers->UtilityManager;
    KVX_Mesh& mesh = AddMesh("m", 4);
    Morphs.SynchronizeMorphUnions();
    std::string name;
    utility.MakeUniqueMorphName("Default Morph", name);
    // The name is held by the default morph's union, so the first free number is added.
    EXPECT_EQ(name, "Default Morph (1)");
    EXPECT_FALSE(utility.IsMorphUnionNameFree("default morph", nullptr));
    EXPECT_TRUE(utility.IsMorphUnionNameFree("Other", nullptr));
    // Without an active object the answer is false for any morph name asked here, even an unused
    // one. The same question gives true once an object is current.
    EXPECT_FALSE(utility.IsMorphNameFree("Other", nullptr)); // no active object
    Objects.SetCurrentObject(mesh.GetObject());
    EXPECT_TRUE(utility.IsMorphNameFree("Other", nullptr));

    auto* selection = new KVX_Selection(4, mesh.GetID());
    selection->SetName("%s", "Sel");
    mesh.GetSelectionTree()->AddMember(selection);
    utility.MakeUniqueSelectionName("sel", name);
    // "sel" collides with "Sel" because case is ignored, yet the result keeps the spelling that
    // was passed in.
    EXPECT_EQ(name, "sel (1)");
    EXPECT_FALSE(utility.IsSelectionNameFree("SEL", nullptr));
    EXPECT_TRUE(utility.IsSelectionNameFree("SEL", selection)); // its own name
    EXPECT_TRUE(utility.IsSelectionNameFree("Other", nullptr));

    // Counts that do not match the mesh are fitted: vertices for morphs and vertex
    // selections, polygons (none here) for polygon selections.
    KVX_Morph* small = AddMorph(mesh, "Small");
    // One count is too small and the other too large, so the fitting has to grow the morph from 2
    // to 4 and cut the selection from 7 to 4.
    small->SetVCount(2);
    selection->SetVCount(7);
    auto* perPolygon = new KVX_Selection(3, mesh.GetID());
    // Type 1 is the polygon kind, which is fitted to the polygon count instead of the vertex
    // count.
    perPolygon->SetSelectionType(1);
    mesh.GetSelectionTree()->AddMember(perPolygon);
    utility.FitMorphsAndSelections();
    EXPECT_EQ(small->GetVCount(), 4);
    EXPECT_EQ(selection->GetVCount(), 4);
    EXPECT_EQ(perPolygon->GetVCount(), mesh.GetPCount());
}

TEST_F(MorphManagerTest, RestampOwnerIDsGivesMorphsAndSelectionsTheirMeshsID)
{
    KVX_Mesh& mesh = AddMesh("m");
    KVX_Morph* morph = AddMorph(mesh, "Read");
    // The owner IDs 0 and 12345 both disagree with the mesh. Restamping must replace them with the
    // ID of the mesh whose tree holds the item.
    morph->SetOwnerMeshID(0);
    auto* selection = new KVX_Selection(mesh.GetVCount(), 12345);
    mesh.GetSelectionTree()->AddMember(selection);
    Objects.RestampOwnerIDs();
    EXPECT_EQ(morph->GetOwnerMeshID(), mesh.GetID());
    EXPECT_EQ(selection->GetOwnerMeshID(), mesh.GetID());
}

} // namespace morph_manager_test
