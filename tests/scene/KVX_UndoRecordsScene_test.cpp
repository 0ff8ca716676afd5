// Undo records of scene state, through the manager's own Undo and Redo: each kind gives
// back the state before the undo and, redone, the state after it; the kinds' own rules
// (no redo of a transform, dropped unchanged strength drags, counts that no longer fit,
// targets that are gone or of another class).
#include "scene/KVX_UndoRecordsScene.h"

#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerManager.h"
#include "materials/TWEMMaterial.h"
#include "mesh/MeshFlags.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Selection.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_Union.h"
#include "tests/scene/TwoQuadMesh.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace undo_records_scene_test {

// The status callback is a lambda without captures, so the lines it receives are collected here
// and not in the fixture.
std::vector<std::string> UndoSceneStatusLines;

class UndoSceneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WEMSystem().SetStatusCallback([](const char* text) { UndoSceneStatusLines.push_back(text); });
        // The last line is the process's: an earlier test's must not make this test's a repeat.
        WEMSystem().ShowStatus("%s", "A new undo scene");
        // Comes after the seed line, so that a test sees only the messages it caused.
        UndoSceneStatusLines.clear();
        VirtualMemoryInit();
        Object = new KVX_Object();
        Object->SetName("%s", "Figure");
        MakeTwoQuadGrid(Object->CreateMesh());
        // The object manager owns the object from here on; the fixture keeps a plain pointer,
        // which goes stale once the objects are deleted.
        Objects().AddObject(Object);
        for (const char* name : {"Skin", "Cloth"}) {
            auto* material = new TWEMMaterial();
            material->SetName("%s", name);
            Mesh().GetMaterialList().AddMember(material);
        }
        for (const char* name : {"head", "body"}) {
            auto* group = new TWEMGroup2();
            group->SetName("%s", name);
            Mesh().GetGroupList().AddMember(group);
        }
        // Polygon 1 uses the second material and the second group, so the two polygons differ and
        // changing either index gives a state the tests can tell apart.
        Mesh().GetPolygon(1).MaterialIndex = 1;
        Mesh().GetPolygon(1).GroupIndex = 1;
    }
    void TearDown() override
    {
        // The engine goes first because its undo records may have data parked in virtual memory,
        // which has to be available until they are gone.
        Engine.TearDown();
        VirtualMemoryShutdown();
        WEMSystem().SetStatusCallback(nullptr);
    }

    KVX_UndoManager& Undo() { return *Engine.Managers->UndoManager; }
    KVX_ObjectManager& Objects() { return *Engine.Managers->ObjectManager; }
    KVX_Mesh& Mesh() { return *Object->Mesh; }
    // Records made after this belong to the next action.
    void NextAction() { ++Engine.App->RepaintCount; }
    void Record(int32_t type, int32_t subType = 0, const char* text = nullptr)
    {
        // Uses the fixture's object, so records of object state have to be made before a test
        // deletes it.
        Undo().AddUndoNode(Object, type, subType, text, false);
    }

    KVX_Morph* AddMorph(const char* name)
    {
        KVX_Morph* morph = Mesh().CreateMorph(Mesh().GetMorphTree());
        morph->SetName("%s", name);
        return morph;
    }
    KVX_MorphUnion* AddUnion(KVX_Morph* member, float strength)
    {
        auto* u = new KVX_MorphUnion();
        u->SetName("%s", member->GetName());
        u->AddMember(member);
        // The strength is set before it is applied, because applying is what carries the union's
        // value over to its member.
        u->Strength = strength;
        u->ApplyStrengthsToMembers();
        // From here the morph manager's tree holds the union, and deleting all unions ends its
        // life.
        Engine.Managers->MorphManager->GetMorphTree()->AddMember(u);
        return u;
    }

    static int ListLength(const KVX_Undo_Node* list)
    {
        int n = 0;
        for (const KVX_Undo_Node* node = list; node; node = node->Next) {
            // Every link agrees with its neighbour's.
            if (node->Next) {
                EXPECT_EQ(node->Next->Previous, node);
            }
            ++n;
        }
        return n;
    }

    // The mode and the live selection it leads with: vertex weights or polygon values.
    std::string SelectionState()
    {
        // The mode is part of the text, so an undo that restored the values but not the mode would
        // still fail the comparison.
        std::string out = "mode " + std::to_string(Engine.App->SelectionMode) + ":";
        KVX_VertexMap1D& weights = Mesh().GetSelectionWeights();
        if (Engine.App->SelectionMode == KVX_Selection::VertexSelection)
            for (size_t v = 0; v < weights.GetCount(); ++v) out += " " + std::to_string(weights.GetData()[v]);
        else
            for (int32_t p = 0; p < Mesh().GetPCount(); ++p) out += " " + std::to_string(Mesh().GetPolygon(p).Selection);
        return out;
    }
    std::string LastStatus() const { return UndoSceneStatusLines.empty() ? "" : UndoSceneStatusLines.back(); }
    std::string PolygonState()
    {
        std::string out;
        for (int32_t p = 0; p < Mesh().GetPCount(); ++p) {
            const TWEMPolygon& polygon = Mesh().GetPolygon(p);
            // One line serves display-group membership, materials and groups, so a record of one
            // kind that disturbed another would be noticed as well.
            out += std::to_string(polygon.DisplayGroups) + "/" + std::to_string(polygon.MaterialIndex) + "/" +
                   std::to_string(polygon.GroupIndex) + " ";
        }
        return out;
    }
    std::string MorphState(KVX_Morph* morph)
    {
        std::string out = "offsets:";
        // Reads the second component of each offset, the one the tests change.
        for (int v = 0; v < morph->GetVCount(); ++v) out += " " + std::to_string(morph->GetVertex(v)[1]);
        return out;
    }
    std::string DisplayGroupState()
    {
        std::string out;
        for (int32_t slot = 0; slot < KVX_LayerManager::DisplayGroupCount; ++slot) {
            const KVX_Layer* g = Engine.Managers->LayerManager->GetDisplayGroup(slot);
            char line[200];
            // Covers each property that the display-group case edits. The %g format prints six
            // significant digits, enough for a value such as 0.125 to appear exactly.
            std::snprintf(line, sizeof line, "%s %d %d %g %g %g %d;", g->GetName(), g->DisplayFlags, g->Locked,
                          g->Color[0], g->Color[1], g->Color[2], g->IsEnabled() ? 1 : 0);
            out += line;
        }
        return out;
    }
    std::string MaterialState()
    {
        std::string out;
        for (int32_t i = 0; i < Mesh().GetMaterialList().GetCount(); ++i) {
            TWEMMaterial* material = Mesh().GetMaterialList().GetMaterial(i);
            // The name shows a renamed material and the number of entries an added one; the
            // channel count shows whether a restored material still has its channels.
            out += std::string(material->GetName()) + "(" + std::to_string(material->GetChannels().Count()) + ") ";
        }
        return out;
    }
    std::string GroupState()
    {
        std::string out;
        const TWEMGroup2List& list = Mesh().GetGroupList();
        for (int32_t g = 0; g < list.GetCount(); ++g)
            out += std::string(list.GetItem(g)->GetName()) + "[" + std::to_string(list.GetItem(g)->GetVertexCount()) +
                   "] ";
        return out;
    }

    TestEngine Engine;
    KVX_Object* Object = nullptr;
};

// Every kind that can be redone: record, edit, Undo gives the state before the edit, Redo
// the state after it, and a second Undo the state before it again.
TEST_F(UndoSceneTest, EveryKindUndoesAndRedoesToTheExactStates)
{
    // These live outside the table because the lambdas of a case share them by reference. The
    // cases also build on each other: the bake case expects the morph created by the deformation
    // case to be the current one.
    KVX_Morph* morph = nullptr;
    KVX_Morph* baked = nullptr;
    KVX_MorphUnion* u = nullptr;
    struct Case {
        const char* Name;
        // Sets up the state that undo has to bring back. It runs before the first snapshot and is
        // not itself recorded.
        std::function<void()> Prepare;
        std::function<void()> Record;
        std::function<void()> Edit;
        // Describes as text whatever the case changes, so that the loop can compare states of any
        // kind in the same way.
        std::function<std::string()> State;
    };
    const Case cases[] = {
        {"vertex selection", [&] { Mesh().GetSelectionWeights().GetData()[4] = 0.5f; },
         [&] { Record(UndoTypeSelection); },
         [&] {
             Mesh().GetSelectionWeights().GetData()[4] = 0.0f;
             Mesh().GetSelectionWeights().GetData()[1] = 1.0f;
         },
         [&] { return SelectionState(); }},
        {"deformation", [&] {
             // This morph also becomes the current one, and stays so for the next case.
             morph = AddMorph("Smile");
             Mesh().SetCurrentMorph(morph);
             morph->GetVertex(2)[1] = 0.25f;
         },
         [&] { Record(UndoTypeDeformation, 1); }, [&] { morph->GetVertex(2)[1] = -3.0f; },
         [&] { return MorphState(morph); }},
        {"bake of a morph that is not current", [&] {
             baked = AddMorph("Baked");
             baked->GetVertex(5)[1] = 2.0f;
         },
         [&] {
             Undo().PushMorphBakeUndo(Object, baked, "NO_UNDO_MESSAGE");
             EXPECT_EQ(Mesh().GetCurrentMorph(), morph); // the current morph stays current
         },
         [&] { baked->GetVertex(5)[1] = 0.0f; }, [&] { return MorphState(baked); }},
        {"morph strengths", [&] { u = AddUnion(AddMorph("Frown"), 0.25f); },
         [&] { Undo().PushMorphStrengthsUndo(nullptr, "Morph Strength(s)"); },
         [&] {
             u->Strength = 0.75f;
             u->ApplyStrengthsToMembers();
         },
         [&] { return std::to_string(u->Strength) + " " + std::to_string(u->GetMember(0)->Strength); }},
        {"display-group membership", [&] { Mesh().GetPolygon(0).DisplayGroups = 0x5; },
         [&] { Undo().PushDisplayGroupMembershipUndo(Object, "Display Group"); },
         [&] { Mesh().GetPolygon(0).DisplayGroups = 0x80000002u; }, [&] { return PolygonState(); }},
        {"display-group states", [] {}, [&] { Undo().PushDisplayGroupStatesUndo("Display Group State"); },
         [&] {
             // Changes name, lock, colour, flags and enabled state together, so the record has to
             // hold all of them.
             KVX_Layer* g = Engine.Managers->LayerManager->GetDisplayGroup(3);
             g->SetName("%s", "Arms");
             g->Locked = 1;
             g->Color[1] = 0.125f;
             g->DisplayFlags |= KVX_Layer::WireFrame;
             g->SetEnabled(!g->IsEnabled());
         },
         [&] { return DisplayGroupState(); }},
        {"polygon materials", [] {}, [&] { Undo().PushPolygonMaterialUndo(Object, "Assign"); },
         [&] { Mesh().GetPolygon(0).MaterialIndex = 1; }, [&] { return PolygonState(); }},
        {"material states, materials added meanwhile", [] {},
         [&] { Undo().PushMaterialStateUndo(Object, "Create Material"); },
         [&] {
             // Adds one material and renames another, so undo has to shorten the list as well as
             // restore contents, and redo has to bring the added material back.
             auto* added = new TWEMMaterial();
             added->SetName("%s", "Added");
             Mesh().GetMaterialList().AddMember(added);
             Mesh().GetMaterialList().GetMaterial(0)->SetName("%s", "Renamed");
         },
         [&] { return MaterialState(); }},
        {"polygon groups", [] {}, [&] { Undo().PushPolygonGroupUndo(Object, "Assign Group"); },
         [&] { Mesh().GetPolygon(1).GroupIndex = 0; }, [&] { return PolygonState(); }},
        {"polygon-group states", [&] { Mesh().BuildGroupVertexLists(); },
         [&] { Undo().PushGroupStateUndo(Object, "Create Group"); },
         [&] {
             Mesh().GetGroupList().GetItem(0)->SetName("%s", "hat");
             auto* added = new TWEMGroup2();
             added->SetName("%s", "legs");
             Mesh().GetGroupList().AddMember(added);
         },
         [&] { return GroupState(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Both lists start empty, so a single Undo must use up the undo list and a single Redo the
        // redo list.
        Undo().ClearUndoList();
        Undo().ClearRedoList();
        c.Prepare();
        // Without this the record could join the action of the case before it.
        NextAction();
        const std::string before = c.State();
        c.Record();
        ASSERT_TRUE(Undo().CanUndo());
        c.Edit();
        const std::string after = c.State();
        // Makes sure that the edit shows up in the text. Otherwise the comparisons below would
        // pass without any restore.
        ASSERT_NE(before, after);

        // Two idle passes park what the records hold; the restores bring it back.
        for (int pass = 0; pass < 2; ++pass) Undo().OptimizeUndoList(10.0);
        // Payloads of other classes give null here and are not asked about paging; for them the
        // restored state is the whole test.
        if (auto* values = dynamic_cast<KVX_LayerUndoNode*>(Undo().UndoList->Payload.get())) {
            EXPECT_TRUE(values->IsPagedOut());
        }
        NextAction();
        Undo().Undo();
        EXPECT_EQ(c.State(), before);
        EXPECT_FALSE(Undo().CanUndo());
        ASSERT_TRUE(Undo().CanRedo());
        // The record on the redo list gets the same two passes, so Redo too has to work from
        // parked data.
        for (int pass = 0; pass < 2; ++pass) Undo().OptimizeRedoList(10.0);
        NextAction();
        Undo().Redo();
        EXPECT_EQ(c.State(), after);
        EXPECT_FALSE(Undo().CanRedo());
        NextAction();
        // Redo has to leave a fresh undo record behind, and this second round trip uses it.
        Undo().Undo();
        EXPECT_EQ(c.State(), before);
    }
}

TEST_F(UndoSceneTest, ALabelTravelsBetweenTheListsWithItsDescription)
{
    Undo().AddUndoNode(nullptr, UndoTypeLabel, 0, "Paint Wizard", false);
    NextAction();
    Undo().Undo();
    ASSERT_TRUE(Undo().CanRedo());
    EXPECT_EQ(Undo().RedoList->Type, UndoTypeLabel);
    EXPECT_EQ(Undo().RedoList->Description, "Paint Wizard");
    NextAction();
    Undo().Redo();
    ASSERT_TRUE(Undo().CanUndo());
    EXPECT_EQ(Undo().UndoList->Description, "Paint Wizard");
    // The label has moved, not multiplied: the undo list again holds one node, with its links
    // intact.
    EXPECT_EQ(ListLength(Undo().UndoList), 1);
}

TEST_F(UndoSceneTest, SelectionUndoOfAModeSwitchRestoresTheModeAndSaysSo)
{
    Engine.App->SelectionMode = KVX_Selection::VertexSelection;
    Mesh().GetSelectionWeights().GetData()[0] = 1.0f;
    const std::string vertexState = SelectionState();
    Record(UndoTypeSelection); // no text: the kind's own messages
    // The mode switch and the new selection both happen after the record, so undo has to cross
    // from polygon values back to vertex weights.
    Engine.App->SelectionMode = KVX_Selection::PolygonSelection;
    Mesh().GetPolygon(1).Selection = 1.0f;
    const std::string polygonState = SelectionState();

    NextAction();
    Undo().Undo();
    EXPECT_EQ(Engine.App->SelectionMode, KVX_Selection::VertexSelection);
    EXPECT_EQ(SelectionState(), vertexState);
    EXPECT_EQ(LastStatus(), "Undoing selection");
    NextAction();
    Undo().Redo();
    EXPECT_EQ(Engine.App->SelectionMode, KVX_Selection::PolygonSelection);
    EXPECT_EQ(SelectionState(), polygonState);
    EXPECT_EQ(LastStatus(), "Redoing selection");
}

TEST_F(UndoSceneTest, ApplyingAStoredSelectionSkipsHiddenAndLockedPolygonsAndTakesItsMode)
{
    KVX_SelectionManager& selections = *Engine.Managers->SelectionManager;
    Engine.App->SelectionMode = KVX_Selection::VertexSelection;
    // A polygon selection has one value for each polygon, so it is sized by the polygon count.
    KVX_Selection stored(Mesh().GetPCount(), Mesh().GetID());
    stored.SetSelectionType(KVX_Selection::PolygonSelection);
    stored.SetVSelect(0, 0.75f);
    stored.SetVSelect(1, 0.75f);
    Mesh().GetPolygon(0).Selection = 0.5f;
    Mesh().GetPolygonFlags()[1] |= PolygonLocked;

    // With true the stored values are added to the live ones, which is why polygon 0 starts at 0.5
    // instead of 0: 0.5 + 0.75 = 1.25 is cut to 1.
    selections.ApplySelectionToMesh(&Mesh(), &stored, true);
    EXPECT_EQ(Engine.App->SelectionMode, KVX_Selection::PolygonSelection);
    EXPECT_EQ(Mesh().GetPolygon(0).Selection, 1.0f); // 0.5 + 0.75, clamped
    EXPECT_EQ(Mesh().GetPolygon(1).Selection, 0.0f); // locked: kept
    // A missing mesh or selection changes nothing, and the mode taken over above stays.
    selections.ApplySelectionToMesh(nullptr, &stored, false);
    selections.ApplySelectionToMesh(&Mesh(), nullptr, false);
    EXPECT_EQ(Engine.App->SelectionMode, KVX_Selection::PolygonSelection);
}

TEST_F(UndoSceneTest, AnObjectTransformUndoneEmptiesNothingAndAddsNothingToRedo)
{
    Mesh().Position[0] = 1.0f;
    Mesh().Scale[2] = 2.0f;
    Mesh().Rotation.SetIdentity();
    // Forward is derived from position, scale and rotation, so it has to be brought up to date
    // before it is copied for the later comparison.
    Mesh().UpdateTransform();
    const TWEMMatrix4 forward = Mesh().Forward;
    Record(UndoTypeObjectTransform, -1);
    Mesh().Position[0] = 5.0f;
    Mesh().Scale[2] = 0.5f;
    // A negative scale makes the rotation matrix a mirroring one, so the undo has to restore the
    // full matrix.
    Mesh().Rotation.SetScale(-1.0f, 1.0f, 1.0f);
    Mesh().UpdateTransform();
    NextAction();
    // A second record of a kind that can be redone. Undoing it first puts one node on the redo
    // list, which the undo of the transform must neither remove nor add to.
    Undo().PushPolygonMaterialUndo(Object, "Assign");
    Mesh().GetPolygon(0).MaterialIndex = 1;

    NextAction();
    Undo().Undo(); // the material assignment: one record on the redo list
    ASSERT_EQ(ListLength(Undo().RedoList), 1);
    NextAction();
    Undo().Undo(); // the transform: nothing added, nothing emptied
    EXPECT_EQ(ListLength(Undo().RedoList), 1);
    EXPECT_EQ(Undo().RedoList->Type, UndoTypePolygonMaterials);
    EXPECT_FALSE(Undo().CanUndo());
    EXPECT_EQ(Mesh().Position[0], 1.0f);
    EXPECT_EQ(Mesh().Scale[2], 2.0f);
    TWEMMatrix4 identity;
    identity.SetIdentity();
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(Mesh().Rotation.m[i], identity.m[i]);
        // The derived placement follows the restored one.
        EXPECT_EQ(Mesh().Forward.m[i], forward.m[i]);
    }
}

TEST_F(UndoSceneTest, AStrengthDragLeavesARecordOnlyWhenAStrengthMovedByMoreThan1e30)
{
    KVX_MorphUnion* u = AddUnion(AddMorph("Blink"), 0.0f);
    const struct {
        // The live strength after the drag. The recorded one is 0, so this is also the size of the
        // change: 1e-31 counts as none, 1e-29 as a real one.
        float NewStrength;
        bool Kept;
    } cases[] = {{0.0f, false}, {1e-31f, false}, {1e-29f, true}, {0.5f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.NewStrength);
        Undo().ClearUndoList();
        // Set back on each pass, so that the record starts from 0 and not from the previous case's
        // value.
        u->Strength = 0.0f;
        Undo().PushMorphStrengthsUndo(nullptr, "Morph Strength(s)");
        u->Strength = c.NewStrength;
        // Compares the newest record with the live strengths and drops it if none has moved
        // enough.
        Undo().DiscardUnchangedMorphStrengths();
        EXPECT_EQ(ListLength(Undo().UndoList), c.Kept ? 1 : 0);
    }

    // The newest record of another kind stays, whatever the strengths say.
    Undo().ClearUndoList();
    Undo().PushPolygonGroupUndo(Object, "Assign Group");
    Undo().DiscardUnchangedMorphStrengths();
    EXPECT_EQ(ListLength(Undo().UndoList), 1);
    // A list without unions holds nothing that could have changed.
    Undo().ClearUndoList();
    Engine.Managers->MorphManager->DeleteAllUnions();
    Undo().PushMorphStrengthsUndo(nullptr, nullptr);
    Undo().DiscardUnchangedMorphStrengths();
    // The record had no entries, so the comparison found no change and the record went.
    EXPECT_FALSE(Undo().CanUndo());
}

TEST_F(UndoSceneTest, StrengthEntriesRestoreMorphsAndUnionsAndSkipIdsOfAnyOtherKind)
{
    KVX_Morph* loose = AddMorph("Loose");
    loose->Strength = 0.5f;
    KVX_MorphUnion* u = AddUnion(AddMorph("Grin"), 0.5f);
    Undo().PushMorphStrengthsUndo(nullptr, "Morph Strength(s)");
    ASSERT_TRUE(Undo().CanUndo());
    auto* entries = dynamic_cast<KVX_MorphStrengthUndoNodeList*>(Undo().UndoList->Payload.get());
    ASSERT_NE(entries, nullptr);
    // One entry for the union alone. The loose morph is not recorded, although its strength is not
    // 0, so its entry is added by hand.
    ASSERT_EQ(entries->Entries.Count(), 1u);
    entries->Entries.Add({0.25f, loose->GetID()});
    // An object, an unknown id and no id: none of them is written to.
    entries->Entries.Add({0.125f, Object->GetID()});
    entries->Entries.Add({0.125f, 0xFFFFFF00u});
    entries->Entries.Add({0.125f, 0u});
    u->Strength = 1.0f;
    // Moves the member along with the union, so the check on it below shows that the undo passes
    // the restored strength on.
    u->ApplyStrengthsToMembers();
    const float objectScale = Object->Scale[0];

    NextAction();
    Undo().Undo();
    EXPECT_EQ(u->Strength, 0.5f);
    EXPECT_EQ(u->GetMember(0)->Strength, 0.5f);
    EXPECT_EQ(loose->Strength, 0.25f);
    // The object's id is valid but names neither a morph nor a union. Its scale is compared to
    // show that the undo wrote nothing there.
    EXPECT_EQ(Object->Scale[0], objectScale);
    EXPECT_TRUE(Undo().CanRedo());
}

TEST_F(UndoSceneTest, MembershipRecordedBeforePolygonsWereAddedRestoresNoFlagsButRefreshes)
{
    Mesh().GetPolygon(0).DisplayGroups = 0x1; // display group 1
    Undo().PushDisplayGroupMembershipUndo(Object, "Display Group");
    // The record was made for two polygons and the mesh now has three, so the stored flags no
    // longer fit.
    ASSERT_TRUE(Mesh().SetPolygonCount(3));
    // Groups 1 and 2 together. The record holds 0x1, so a restore in spite of the different count
    // would show.
    Mesh().GetPolygon(0).DisplayGroups = 0x3;
    KVX_Layer* group = Engine.Managers->LayerManager->GetDisplayGroup(1);
    group->SetEnabled(true);
    group->Locked = 1;
    // Setting Locked leaves the polygon flags as they are, so a lock found after the undo can only
    // come from its refresh.
    ASSERT_EQ(Mesh().GetPolygonFlags()[0] & PolygonLocked, 0);

    NextAction();
    Undo().Undo();
    EXPECT_EQ(Mesh().GetPolygon(0).DisplayGroups, 0x3u);
    // The lock of group 1 reached its polygon: the refresh ran.
    EXPECT_NE(Mesh().GetPolygonFlags()[0] & PolygonLocked, 0);
    EXPECT_TRUE(Undo().CanRedo());
}

TEST_F(UndoSceneTest, ASelectionOrMorphOfAnotherVertexCountIsNotWrittenBack)
{
    Mesh().GetSelectionWeights().GetData()[2] = 1.0f;
    KVX_Morph* morph = AddMorph("Brow");
    Mesh().SetCurrentMorph(morph);
    morph->GetVertex(1)[1] = 1.0f;
    Record(UndoTypeSelection);
    // No new action starts between the two records, so the single Undo below takes both.
    Record(UndoTypeDeformation, 1);

    // The mesh grows by a vertex; the live selection and the morph follow it.
    ASSERT_TRUE(Mesh().SetVertexCount(7));
    Mesh().GetSelectionWeights().Resize(7);
    // The morph grows too, so its size agrees with the mesh again and it is the records, made for
    // 6 vertices, that no longer fit.
    morph->SetVCount(7);
    Mesh().GetSelectionWeights().GetData()[2] = 0.0f;
    morph->GetVertex(1)[1] = 4.0f;
    const std::string selection = SelectionState();

    NextAction();
    Undo().Undo();
    EXPECT_EQ(SelectionState(), selection);
    // Writing the record back would have returned the morph to 6 vertices.
    EXPECT_EQ(morph->GetVCount(), 7);
    EXPECT_EQ(morph->GetVertex(1)[1], 4.0f);
    EXPECT_FALSE(Undo().CanUndo());
}

TEST_F(UndoSceneTest, UndoingRecordsOfADeletedObjectRestoresNothingAndKeepsTheListsWhole)
{
    // A deformation record needs a current morph to take its offsets from.
    Mesh().SetCurrentMorph(AddMorph("Jaw"));
    const struct {
        int32_t Type;
        // True for the kinds that put a record on the redo list even when the object is gone. The
        // table has three of them, so three nodes are expected there at the end.
        bool OppositeWithoutObject;
    } cases[] = {
        {UndoTypeSelection, false},         {UndoTypeDeformation, false},     {UndoTypeObjectTransform, false},
        {UndoTypeDisplayGroupFlags, true},  {UndoTypePolygonMaterials, true}, {UndoTypeMaterialStates, false},
        {UndoTypePolygonGroups, true},      {UndoTypePolygonGroupStates, false},
    };
    int expectedRedo = 0;
    for (const auto& c : cases) {
        Record(c.Type, c.Type == UndoTypeDeformation ? 1 : 0);
        // Gives each record an action of its own, so that eight separate Undo calls are needed to
        // work through them.
        NextAction();
        if (c.OppositeWithoutObject) ++expectedRedo;
    }
    ASSERT_EQ(ListLength(Undo().UndoList), 8);
    Objects().DeleteAllObjects();
    // The object manager has deleted the object, so the fixture's pointer must not be used again.
    Object = nullptr;

    for (int i = 0; i < 8; ++i) {
        NextAction();
        Undo().Undo();
    }
    EXPECT_FALSE(Undo().CanUndo());
    // Counting also checks the links between neighbours, so nodes dropped along the way must not
    // have left a broken list.
    EXPECT_EQ(ListLength(Undo().RedoList), expectedRedo);
    // What reached the redo list names no object and is dropped by the idle pass.
    for (KVX_Undo_Node* node = Undo().RedoList; node; node = node->Next) {
        EXPECT_EQ(node->ObjectID, KVX_Undo_Node::NoObject);
        EXPECT_EQ(node->Payload, nullptr);
    }
    Undo().OptimizeRedoList(0.0165);
    EXPECT_FALSE(Undo().CanRedo());
}

} // namespace undo_records_scene_test
