// The utility manager's services over the scene: highlighted items, group and material
// names against the meshes with selected polygons, channel help texts, and the choice and
// report of the objects an operation applies to.
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMSystem.h"
#include "materials/TWEMMaterial.h"
#include "mesh/MeshFlags.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"
#include "mesh/WEMPolyMesh2.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_UtilityManager.h"
#include "tests/scene/CountedSelectionMesh.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace utility_manager_test {

// The callbacks are lambdas without captures and cannot reach the fixture, so they write to these
// namespace-level lists. SetUp empties them because they outlive each test.
std::vector<std::string> StatusLines;
std::vector<std::string> WarningLines;

// Groups and materials follow the same naming rules, so the helpers below take the kind as a
// parameter and one test body covers both.
enum class NameList { Groups, Materials };

class UtilityManagerScene : public ::testing::Test {
protected:
    // This runs after the members are built, so the engine has already started and its notice can
    // be dropped. From here on the status and warning lists and the host's log hold only what the
    // test causes.
    void SetUp() override
    {
        StatusLines.clear();
        WarningLines.clear();
        Engine.Host.ClearLog(); // the engine's start-up notice
        WEMSystem().SetStatusCallback([](const char* text) { StatusLines.push_back(text); });
        WEMSystem().SetWarningCallback([](const char* text) { WarningLines.push_back(text); });
    }
    // TearDown comes before the members are destroyed, so nothing that is reported while the
    // engine shuts down reaches the lists, and no later test inherits the callbacks.
    void TearDown() override
    {
        WEMSystem().SetStatusCallback(nullptr);
        WEMSystem().SetWarningCallback(nullptr);
    }

    // An object whose mesh has two triangles, (0 1 2) and (2 1 3), and the given groups
    // and materials; nothing selected.
    TWEMPolyMesh& AddObject(const char* name, const std::vector<const char*>& groups = {},
                            const std::vector<const char*>& materials = {}, int32_t selectedVertices = 0)
    {
        // The object is handed to the object manager at the end. The returned mesh belongs to the
        // object, so the reference is good only until the object is deleted.
        auto* object = new KVX_Object();
        object->SetName("%s", name);
        // The count is passed to the mesh as a plain figure and sets no selection weight here; the
        // report test gives 5 to a mesh of four vertices.
        object->Mesh = std::make_unique<CountedSelectionMesh>(selectedVertices);
        TWEMPolyMesh& mesh = *object->Mesh;
        // The function returns a reference, so the fatal ASSERT macros cannot be used in it; a
        // failure is recorded and the code goes on.
        EXPECT_TRUE(mesh.Create(4, 0, 4, 2));
        // The triangles share the edge between 1 and 2. Vertex 0 belongs to the first one only and
        // vertex 3 to the second one only, so selecting either of them touches a single polygon.
        const int32_t corners[2][3] = {{0, 1, 2}, {2, 1, 3}};
        for (int32_t p = 0; p < 2; ++p) {
            EXPECT_TRUE(mesh.GetPolygon(p).SetCornerCount(3));
            for (int32_t c = 0; c < 3; ++c) mesh.GetPolygon(p).Corners[c].Vertex = corners[p][c];
        }
        for (const char* group : groups) {
            auto* entry = new TWEMGroup2();
            // Names go in as an argument because SetName would read a percent sign in them as a
            // conversion.
            entry->SetName("%s", group);
            mesh.GetGroupList().AddMember(entry);
        }
        for (const char* material : materials) {
            auto* entry = new TWEMMaterial();
            entry->SetName("%s", material);
            mesh.GetMaterialList().AddMember(entry);
        }
        Objects.AddObject(object);
        return mesh;
    }
    // The same names as groups or as materials.
    TWEMPolyMesh& AddNamed(NameList list, const char* name, const std::vector<const char*>& names)
    {
        return list == NameList::Groups ? AddObject(name, names) : AddObject(name, {}, names);
    }
    // The index follows the order in which AddNamed was given the names and is not checked.
    static KVX_Thingy* Entry(TWEMPolyMesh& mesh, NameList list, size_t i)
    {
        const auto& members =
            list == NameList::Groups ? mesh.GetGroupList().GetMembers() : mesh.GetMaterialList().GetMembers();
        return members[i];
    }
    // Only the weight is set. Whether the polygon counts also depends on its hidden and locked
    // flags, which a test changes separately.
    static void SelectPolygon(TWEMPolyMesh& mesh, int32_t p) { mesh.GetPolygon(p).Selection = 1.0f; }
    // There is one weight per vertex, so v must be below the mesh's vertex count. No polygon
    // weight changes.
    static void SelectVertex(TWEMPolyMesh& mesh, int32_t v) { mesh.GetSelectionWeights().GetData()[v] = 1.0f; }

    // Asks the manager's method for the chosen kind and returns its output parameter, so that a
    // result can be compared in one expression.
    std::string UniqueName(NameList list, const char* base)
    {
        std::string out;
        if (list == NameList::Groups)
            Utility.MakeUniqueGroupName(base, out);
        else
            Utility.MakeUniqueMaterialName(base, out);
        return out;
    }
    // The item is the entry whose own name must not count as a clash; null means there is none.
    bool IsNewNameFree(NameList list, const char* name, const KVX_Thingy* item)
    {
        return list == NameList::Groups ? Utility.IsNewGroupNameFree(name, item)
                                        : Utility.IsNewMaterialNameFree(name, item);
    }
    bool IsRenameFree(NameList list, const char* name, const KVX_Thingy* item)
    {
        return list == NameList::Groups ? Utility.IsGroupRenameFree(name, item)
                                        : Utility.IsMaterialRenameFree(name, item);
    }

    // The two references below are initialised from the engine, so it must be declared first.
    TestEngine Engine;
    KVX_UtilityManager& Utility = *Engine.Managers->UtilityManager;
    KVX_ObjectManager& Objects = *Engine.Managers->ObjectManager;
};

const NameList BothLists[] = {NameList::Groups, NameList::Materials};

TEST_F(UtilityManagerScene, ConstructionNamesTheGroupsTreeAndKeepsItFromRenaming)
{
    EXPECT_STREQ(Utility.GetGroupTree()->GetName(), "Groups");
    // The property marks the root of the tree, whose name is fixed.
    EXPECT_TRUE(Utility.GetGroupTree()->GetBoolProperty("NO_RENAME"));
    EXPECT_EQ(Utility.GetHighlightedIDCount(), 0u);
    EXPECT_EQ(Utility.WeldThreshold, 8.0f);
}

TEST_F(UtilityManagerScene, HighlightedIDsTakeOnlyLiveEngineObjectsAndReadersResolveAgain)
{
    auto kept = std::make_unique<KVX_Thingy>();
    auto gone = std::make_unique<KVX_Thingy>();
    // The ID is kept separately because it is needed after the object is gone.
    const uint32_t goneID = gone->GetID();
    TWEMMaterialMapList plain; // an object of the base kind only

    // Three IDs are refused without a report: zero, one of an object that is not of the engine's
    // kind, and one far above those handed out so far.
    Utility.AddHighlightedID(0);
    Utility.AddHighlightedID(plain.GetID());
    Utility.AddHighlightedID(goneID + 1000000);
    EXPECT_EQ(Utility.GetHighlightedIDCount(), 0u);

    Utility.AddHighlightedID(gone->GetID());
    Utility.AddHighlightedID(kept->GetID());
    // The checks below rely on both positions, so the test stops here if an entry is missing.
    ASSERT_EQ(Utility.GetHighlightedIDCount(), 2u);
    // Destroying an object does not touch the list, which holds IDs and not pointers. That is why
    // a reader has to look the object up each time.
    gone.reset();
    // The stale entry keeps its place; the reader finds nothing behind it.
    EXPECT_EQ(Utility.GetHighlightedID(0), goneID);
    EXPECT_EQ(Utility.GetHighlightedItem(0), nullptr);
    EXPECT_EQ(Utility.GetHighlightedItem(1), kept.get());
    // An index past the end gives 0 or null rather than an error.
    EXPECT_EQ(Utility.GetHighlightedID(2), 0u);
    EXPECT_EQ(Utility.GetHighlightedItem(2), nullptr);

    Utility.AddHighlightedID(goneID); // no longer resolves
    EXPECT_EQ(Utility.GetHighlightedIDCount(), 2u);
    Utility.ClearHighlightedIDs();
    EXPECT_EQ(Utility.GetHighlightedIDCount(), 0u);
}

TEST_F(UtilityManagerScene, OnlyMeshesWithAVisibleSelectedPolygonLendTheirNames)
{
    // Each case changes a fresh mesh with one entry "Arm". A polygon counts if its own weight or
    // that of a vertex it uses is set: vertex 3 selects the second triangle although that
    // polygon's weight is zero. A weight of 1e-31 is taken as none.
    const struct {
        const char* What;
        void (*Select)(TWEMPolyMesh&);
        bool Counts;
    } cases[] = {
        {"nothing selected", [](TWEMPolyMesh&) {}, false},
        {"a selected polygon", [](TWEMPolyMesh& m) { SelectPolygon(m, 1); }, true},
        {"a selected vertex", [](TWEMPolyMesh& m) { SelectVertex(m, 3); }, true},
        {"a tiny weight", [](TWEMPolyMesh& m) { m.GetPolygon(0).Selection = 1e-31f; }, false},
        {"a hidden selected polygon",
         [](TWEMPolyMesh& m) {
             SelectPolygon(m, 0);
             // The polygon keeps its weight of 1; the flag alone takes it out.
             m.GetPolygonFlags()[0] |= PolygonHidden;
         },
         false},
        {"a locked selected polygon",
         [](TWEMPolyMesh& m) {
             SelectPolygon(m, 1);
             m.GetPolygonFlags()[1] |= PolygonLocked;
         },
         false},
        {"a locked selected vertex",
         [](TWEMPolyMesh& m) {
             SelectVertex(m, 0);
             // The lock is on the vertex this time. The polygon that uses it is free, but a locked
             // vertex does not pass its selection on.
             m.GetVertexRecords()[0].Flags |= VertexLocked;
         },
         false},
        {"a selected vertex no polygon uses", [](TWEMPolyMesh& m) {
             // The mesh must grow before the weight is written, since index 4 does not exist with
             // four vertices. Neither triangle refers to the new vertex.
             m.SetVertexCount(5);
             SelectVertex(m, 4);
         },
         false},
    };
    for (NameList list : BothLists) {
        for (const auto& c : cases) {
            // Without this the mesh of the case before would still lend its "Arm" and hide the
            // result.
            Objects.DeleteAllObjects();
            c.Select(AddNamed(list, "a", {"Arm"}));
            EXPECT_EQ(UniqueName(list, "Arm"), c.Counts ? "Arm (1)" : "Arm") << c.What;
            // The check for a new name must use the same choice of meshes as the unique name does,
            // and it ignores case.
            EXPECT_EQ(IsNewNameFree(list, "ARM", nullptr), !c.Counts) << c.What;
        }
    }
}

TEST_F(UtilityManagerScene, GroupAndMaterialNamesFollowTheRuleAcrossMeshesInObjectOrder)
{
    for (NameList list : BothLists) {
        Objects.DeleteAllObjects();
        // Tree order a, b, c, d; b has no selection.
        SelectPolygon(AddNamed(list, "a", {"New Group", "New Group (3)"}), 0);
        // The reference is kept so that the mesh can be selected later and the same questions
        // asked again.
        TWEMPolyMesh& b = AddNamed(list, "b", {"New Group (7)", "Leg (4)"});
        SelectVertex(AddNamed(list, "c", {"New Group (1)", "Leg (1)", "Arm"}), 1);
        SelectPolygon(AddNamed(list, "d", {"Leg", "Arm (5)", "new group (9)"}), 1);

        // The plain name in a starts the count, then 3 and the 1 from c follow, so the result is
        // 4. The 7 in b does not count without a selection, nor does the 9 in d, whose lower-case
        // spelling does not match the numbered form.
        EXPECT_EQ(UniqueName(list, "New Group"), "New Group (4)");
        // "seen" carries from one mesh to the next.
        EXPECT_EQ(UniqueName(list, "Arm"), "Arm (6)");
        // A numbered name before the first plain one is not counted, yet not handed out.
        EXPECT_EQ(UniqueName(list, "Leg"), "Leg (2)");
        EXPECT_EQ(UniqueName(list, "Torso"), "Torso");

        SelectPolygon(b, 0);
        // Now the 7 in b counts, because the plain name in a comes before it.
        EXPECT_EQ(UniqueName(list, "New Group"), "New Group (8)");
        // The 4 in b is also visible now, but it precedes the first plain "Leg" in d, so it
        // changes nothing: 1 is in use and 2 is free.
        EXPECT_EQ(UniqueName(list, "Leg"), "Leg (2)");
    }
}

TEST_F(UtilityManagerScene, NameChecksCompareWholeNamesWithoutCaseAndNeverTheItemItself)
{
    for (NameList list : BothLists) {
        Objects.DeleteAllObjects();
        TWEMPolyMesh& selected = AddNamed(list, "selected", {"Arm", "Leg_Foot"});
        SelectPolygon(selected, 0);
        TWEMPolyMesh& highlighted = AddNamed(list, "highlighted", {"Head", "Neck"});
        // One highlighted entry is enough to bring in its whole mesh, so "Head" is compared for
        // renames although only "Neck" is highlighted.
        Entry(highlighted, list, 1)->SetSelected(true);
        TWEMPolyMesh& other = AddNamed(list, "other", {"Tail", "Wing"});

        KVX_Thingy* arm = Entry(selected, list, 0);
        KVX_Thingy* head = Entry(highlighted, list, 0);
        KVX_Thingy* tail = Entry(other, list, 0);
        // NewFree looks at the meshes with a selected polygon, RenameFree at those with a
        // highlighted entry, and both add the mesh that holds the item. So "Arm" with the item
        // head is taken as a new name, through the selected mesh, but free as a rename, because
        // neither the highlighted mesh nor the one holding head has it.
        const struct {
            const char* Name;
            const KVX_Thingy* Item;
            bool NewFree;
            bool RenameFree;
        } cases[] = {
            {"arm", nullptr, false, true},        // new names see the selected mesh only
            {"ARM", arm, true, true},             // the item itself never counts ...
            {"leg_foot", arm, false, false},      // ... but its mesh always does
            {"Arm", head, false, true},
            {"Ar", nullptr, true, true},          // whole names only
            {"Arm ", nullptr, true, true},
            {"Leg/Foot", nullptr, false, true},   // would be stored as "Leg_Foot"
            {"head", nullptr, true, false},       // renames see the meshes holding a highlight
            {"head", head, true, true},
            {"NECK", head, false, false},
            {"Wing", nullptr, true, true},        // a mesh neither selected nor highlighted
            {"wing", tail, false, false},         // ... unless it holds the item
            {"Tail", tail, true, true},
        };
        // The checks change nothing in the scene, so the rows do not depend on their order.
        for (const auto& c : cases) {
            EXPECT_EQ(IsNewNameFree(list, c.Name, c.Item), c.NewFree) << c.Name;
            EXPECT_EQ(IsRenameFree(list, c.Name, c.Item), c.RenameFree) << c.Name;
        }
    }
}

TEST_F(UtilityManagerScene, WithoutObjectsEveryNameIsFreeAndUnchanged)
{
    std::string out;
    Utility.MakeUniqueGroupName("New Group", out);
    EXPECT_EQ(out, "New Group");
    Utility.MakeUniqueMaterialName("Skin", out);
    EXPECT_EQ(out, "Skin");
    EXPECT_TRUE(Utility.IsNewGroupNameFree("New Group", nullptr));
    EXPECT_TRUE(Utility.IsMaterialRenameFree("Skin", nullptr));
    // Copy names can go through the group and material rules.
    SelectPolygon(AddObject("a", {"Arm Copy"}, {"Skin Copy"}), 0);
    // The bracket is dropped first, giving "Arm Copy"; the group rule then finds that name in the
    // mesh and adds 1.
    Utility.MakeCopyName(out, "Arm (3)", &KVX_UtilityManager::MakeUniqueGroupName);
    EXPECT_EQ(out, "Arm Copy (1)");
    Utility.MakeCopyName(out, "Skin", &KVX_UtilityManager::MakeUniqueMaterialName);
    EXPECT_EQ(out, "Skin Copy (1)");
}

TEST(UtilityManagerChannels, HelpTextsByChannelNameWithoutCase)
{
    // A known channel is shown in its fixed spelling whatever the case of the input, while an
    // unknown one is repeated as written. The whole name must match, so "Colour" falls to the
    // general text, and "%s%n" shows that the name is not read as a format.
    const struct {
        const char* Channel;
        const char* Text;
    } cases[] = {
        {"Color", "Color\n- The color channel of the material."},
        {"color", "Color\n- The color channel of the material."},
        {"BUMP", "Bump\n- The bump channel of the material."},
        {"Transparency", "Transparency\n- The transparency channel of the material."},
        {"displacement", "Displacement\n- The displacement channel of the material."},
        {"Ambient", "Ambient\n- The ambient channel of the material."},
        {"Specular", "Specular\n- The specular channel of the material."},
        {"Glossy", "Glossy\nYou may paint on this channel, however it's effects will not show up in "
                   "velvoraPrism's renderer."},
        {"%s%n", "%s%n\nYou may paint on this channel, however it's effects will not show up in "
                 "velvoraPrism's renderer."},
        {"Colour", "Colour\nYou may paint on this channel, however it's effects will not show up in "
                   "velvoraPrism's renderer."},
    };
    // The string starts filled and is used again for each channel, so text that was appended
    // instead of replaced would show.
    std::string out = "old";
    for (const auto& c : cases) {
        KVX_UtilityManager::GetChannelHelpText(out, c.Channel);
        EXPECT_EQ(out, c.Text) << c.Channel;
    }
}

TEST_F(UtilityManagerScene, ChooseObjectScopeByCountHighlightAndAnswer)
{
    // A true Result with neither flag set means all objects. A single object is reported as the
    // current one, highlighted or not, and needs no question or warning. With several, a highlight
    // decides at once; without one, Require makes the call fail and otherwise the user is asked.
    // Closing the box counts as No and leaves only the current object.
    const struct {
        const char* What;
        int ObjectCount;
        int Highlighted;
        bool Require;
        const char* Warning;
        TWEMBoxAnswer Answer; // queued only when a question is expected
        bool Asks;
        bool Result;
        bool OnlyHighlighted;
        bool OnlyCurrent;
    } cases[] = {
        {"no object", 0, 0, false, nullptr, TWEMBoxAnswer::Yes, false, false, false, false},
        {"one object", 1, 0, true, "pick one", TWEMBoxAnswer::Yes, false, true, false, true},
        {"one highlighted", 1, 1, false, nullptr, TWEMBoxAnswer::Yes, false, true, false, true},
        {"several, some highlighted", 3, 2, true, "pick one", TWEMBoxAnswer::Yes, false, true, true, false},
        {"several, none, required", 3, 0, true, "pick one", TWEMBoxAnswer::Yes, false, false, false, false},
        {"several, none, required, no text", 2, 0, true, nullptr, TWEMBoxAnswer::Yes, false, false, false, false},
        {"several, none, asked: Yes", 3, 0, false, "pick one", TWEMBoxAnswer::Yes, true, true, false, false},
        {"several, none, asked: No", 2, 0, false, nullptr, TWEMBoxAnswer::No, true, true, false, true},
        {"several, none, asked: closed", 2, 0, false, nullptr, TWEMBoxAnswer::Closed, true, true, false, true},
    };
    for (const auto& c : cases) {
        Objects.DeleteAllObjects();
        // SetUp runs once per test and not once per row, so the lists and the log have to be
        // emptied here.
        WarningLines.clear();
        Engine.Host.ClearLog();
        for (int i = 0; i < c.ObjectCount; ++i) AddObject("o");
        std::deque<KVX_Object*> all;
        Objects.GetObjects(all, 0);
        for (int i = 0; i < c.Highlighted; ++i) all[static_cast<size_t>(i)]->SetSelected(true);
        // An answer is queued only where a box should appear, so that one left over at the end of
        // the row reveals a question that was not asked.
        if (c.Asks) Engine.Host.QueueBoxAnswer(c.Answer);

        // Both flags start as true so that a row expecting false proves they were written, also
        // when the call fails.
        bool onlyHighlighted = true, onlyCurrent = true;
        // The question's %d becomes the number of objects and the doubled percent sign a single
        // one: three objects give "Apply to all 3 objects (100%)?".
        EXPECT_EQ(Utility.ChooseObjectScope(onlyHighlighted, onlyCurrent, "Apply to all %d objects (100%%)?", c.Require,
                                            c.Warning),
                  c.Result)
            << c.What;
        EXPECT_EQ(onlyHighlighted, c.OnlyHighlighted) << c.What;
        EXPECT_EQ(onlyCurrent, c.OnlyCurrent) << c.What;
        const std::vector<TWEMBoxRequest> boxes = Engine.Host.GetLog().Boxes;
        // The first box is read below, so a missing one must stop the test.
        ASSERT_EQ(boxes.size(), c.Asks ? 1u : 0u) << c.What;
        if (c.Asks) {
            EXPECT_EQ(boxes[0].Text, "Apply to all " + std::to_string(c.ObjectCount) + " objects (100%)?");
            EXPECT_EQ(boxes[0].Buttons, TWEMBoxButtons::YesNo);
            // No is the default button, so a careless Enter keeps the narrower choice.
            EXPECT_EQ(boxes[0].DefaultButton, TWEMBoxAnswer::No);
        }
        // A warning needs all four conditions; with no text given the call still fails, but
        // silently.
        const bool warns = c.Require && c.ObjectCount > 1 && c.Highlighted == 0 && c.Warning;
        EXPECT_EQ(WarningLines, warns ? std::vector<std::string>{c.Warning} : std::vector<std::string>{}) << c.What;
        EXPECT_EQ(Engine.Host.PendingAnswers(), 0u) << c.What;
    }
}

TEST_F(UtilityManagerScene, ChooseObjectScopeNeverReadsTheQuestionAsAFormat)
{
    AddObject("a");
    AddObject("b");
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    bool onlyHighlighted = false, onlyCurrent = false;
    // Only %d is replaced, here by 2. The other conversions and the lone percent sign at the end
    // stay as they are.
    EXPECT_TRUE(Utility.ChooseObjectScope(onlyHighlighted, onlyCurrent, "%s %n %x %d%", false, nullptr));
    const std::vector<TWEMBoxRequest> boxes = Engine.Host.GetLog().Boxes;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "%s %n %x 2%");
}

TEST_F(UtilityManagerScene, ReportObjectScopeNamesOneCountsSeveralOrSaysNone)
{
    // The three counts decide which objects pass OnlyWithSelection: Head and Arm_Left do, Body
    // with 0 does not.
    AddObject("Head", {}, {}, 5);
    AddObject("Body", {}, {}, 0);
    AddObject("Arm/Left", {}, {}, 2); // stored as "Arm_Left"
    std::deque<KVX_Object*> all;
    Objects.GetObjects(all, 0);
    all[1]->SetSelected(true);
    all[2]->SetSelected(true);
    // The current object is the one without a selection, so asking for both conditions leaves
    // none.
    Objects.SetCurrentObject(all[1]);

    // The flags narrow the set together. Highlighted gives Body and Arm_Left; asking for a
    // selection as well drops Body, and the one that remains is named instead of counted.
    const struct {
        bool OnlyHighlighted, OnlyCurrent, OnlyWithSelection;
        const char* Line;
    } cases[] = {
        {false, false, false, "Stored 100%s for 3 objects"},
        {true, false, false, "Stored 100%s for 2 objects"},
        {false, false, true, "Stored 100%s for 2 objects"},
        {true, false, true, "Stored 100%s for the object \"Arm_Left\""},
        {false, true, false, "Stored 100%s for the object \"Body\""},
        {false, true, true, "There are no applicable objects to perform this action on."},
    };
    for (const auto& c : cases) {
        StatusLines.clear();
        // The action text ends in "%s" to show that it is put into the line literally.
        Utility.ReportObjectScope("Stored 100%s", c.OnlyHighlighted, c.OnlyCurrent, c.OnlyWithSelection);
        EXPECT_EQ(StatusLines, std::vector<std::string>{c.Line});
    }

    // This deletes the objects, so the pointers in all must not be used from here on.
    Objects.DeleteAllObjects();
    StatusLines.clear();
    Utility.ReportObjectScope("Stored", false, false, false);
    EXPECT_EQ(StatusLines, std::vector<std::string>{"There are no applicable objects to perform this action on."});
}

// Vertex 3 lies on vertex 0 without sharing a polygon with it; only the object that is not
// completely locked is welded, and a declined permanent weld changes nothing.
TEST_F(UtilityManagerScene, WeldJoinsOnlyUnlockedObjectsAndCountsThem)
{
    std::vector<TWEMPolyMesh*> meshes;
    for (const char* name : {"Free", "Locked"}) {
        TWEMPolyMesh& mesh = AddObject(name, {}, {}, 1);
        // Vertices 0 and 3 are both at the origin, while 1 and 2 lie one unit away from it.
        const float positions[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
        for (int v = 0; v < 4; ++v)
            for (int k = 0; k < 3; ++k) mesh.GetBasePositions().GetData()[3 * v + k] = positions[v][k];
        meshes.push_back(&mesh);
    }
    std::deque<KVX_Object*> all;
    Objects.GetObjects(all, 0);
    all[1]->SetBoolProperty("COMPLETELY_LOCKED", true);

    // The permanent weld asks first. Declining must leave the mesh alone and report neither
    // success nor a warning.
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::No);
    Utility.WeldVertices(true);
    EXPECT_FALSE(meshes[0]->IsWelded());
    EXPECT_TRUE(StatusLines.empty());
    EXPECT_TRUE(WarningLines.empty());

    // No answer is queued for this call, as the weld that is not permanent goes ahead without a
    // question.
    Utility.WeldVertices(false);
    EXPECT_EQ(StatusLines, std::vector<std::string>{"Welded the vertices in (1) object(s)"});
    EXPECT_TRUE(meshes[0]->IsWelded());
    const TWEMVertexRecord* records = meshes[0]->GetVertexRecords();
    // Either vertex of the pair may become the master of the other, so both directions are
    // accepted.
    EXPECT_EQ(records[0].WeldMaster == 3 || records[3].WeldMaster == 0, true);
    // A vertex that is not welded to another is its own master.
    EXPECT_EQ(records[1].WeldMaster, 1);
    EXPECT_FALSE(meshes[1]->IsWelded());

    // With both objects locked none is left to weld, so the call must warn instead of reporting a
    // count of zero.
    all[0]->SetBoolProperty("COMPLETELY_LOCKED", true);
    StatusLines.clear();
    Utility.WeldVertices(false);
    EXPECT_TRUE(StatusLines.empty());
    EXPECT_EQ(WarningLines, std::vector<std::string>{"Please select at least one object in the viewport"});
}

} // namespace utility_manager_test
