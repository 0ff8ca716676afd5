// The display-group commands on a small scene: which polygons hiding, locking and adding
// take, creating and deleting groups with the bits following the slots, objects joining
// and leaving groups, selecting by group, and showing and unlocking everything.
//
// Map of this file:
//   which polygons a command takes
//   create and delete
//   objects
//   select
//   show and unlock
#include "materials/KVX_LayerManager.h"

#include "foundation/KVX_TreeGroup.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_SelectionManager.h"
#include "tests/materials/DisplayGroupScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace display_group_commands_test {

class DisplayGroupCommandsTest : public DisplayGroupScene {
protected:
    void SetUp() override
    {
        DisplayGroupScene::SetUp();
        Layers.SetRandomSource([](int n) { return n / 2; }); // mid grey: light enough
    }
};

// ==== which polygons a command takes ====

TEST_F(DisplayGroupCommandsTest, HideLockAndAddPickPolygonsByTheirOwnThresholds)
{
    struct Case {
        const char* Name;
        bool PolygonMode;
        char Command; // 'h' hide, 'l' lock, 'a' add to the current group
        int32_t Slot;
        const char* Taken;  // "X" for each of the nine quads that gets the group's bit
        const char* States; // what the quads are afterwards
    };
    // Polygon mode: quads 0-3 at 0.25, 0.3, 0.04 and 1. Vertex mode: vertex 0 (quad 0 only)
    // at 0.06 and the four corners of quad 8 at 1; quads 4, 5 and 7 share vertex 10 with it.
    const Case cases[] = {
        {"hide", true, 'h', 30, ".X.X.....", ".H.H....."},
        {"lock", true, 'l', 31, ".X.X.....", ".L.L....."},
        {"add", true, 'a', 1, "XX.X.....", "........."},
        {"hide by vertices", false, 'h', 30, "........X", "........H"},
        {"add by vertices", false, 'a', 1, "X...XX.XX", "........."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        M.ObjectManager->DeleteAllObjects();
        UseGroups(1);
        Layers.SetCurrentDisplayGroup(1, false);
        KVX_Object* object = AddGrid("grid", 3);
        if (c.PolygonMode) {
            SelectPolygons(object, {0.25f, 0.3f, 0.04f, 1.0f});
        } else {
            SetPolygonMode(false);
            int32_t count = 0;
            float* w = object->Mesh->GetEditableSelectionWeights(count);
            ASSERT_EQ(count, 16);
            for (int32_t v = 0; v < count; ++v) w[v] = 0.0f;
            w[0] = 0.06f;
            for (int32_t v : {10, 11, 14, 15}) w[v] = 1.0f;
            object->Mesh->SelectionChanged();
        }
        if (c.Command == 'h') Layers.HideSelection();
        else if (c.Command == 'l') Layers.LockSelection();
        else Layers.AddSelectionToCurrentDisplayGroup();
        std::string taken;
        for (int32_t p = 0; p < 9; ++p) taken += Word(object, p) == Bit(c.Slot) ? 'X' : Word(object, p) == 0 ? '.' : '?';
        EXPECT_EQ(taken, c.Taken);
        EXPECT_EQ(PolygonStates(object), c.States);
    }
}

TEST_F(DisplayGroupCommandsTest, HidingClearsTheSelectionAndUndoGivesBothBack)
{
    KVX_Object* object = AddGrid("grid");
    SelectPolygons(object, {1.0f, 0.0f, 0.0f, 1.0f});
    Layers.HideSelection();
    EXPECT_EQ(PolygonStates(object), "H..H");
    EXPECT_EQ(object->Mesh->GetPolygon(0).Selection, 0.0f);
    EXPECT_TRUE(Warnings().empty());
    M.UndoManager->Undo();
    EXPECT_EQ(Words(object), (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(PolygonStates(object), "....");
    EXPECT_EQ(object->Mesh->GetPolygon(3).Selection, 1.0f);
}

TEST_F(DisplayGroupCommandsTest, AddingNeedsAUserGroupAndReportsWhatItAdded)
{
    KVX_Object* object = AddGrid("grid");
    SelectPolygons(object, {1.0f, 0.0f, 0.0f, 0.0f});
    // Group 0 is current: refused.
    Layers.AddSelectionToCurrentDisplayGroup();
    EXPECT_EQ(Statuses().back(), "Please choose a current Display Group before proceeding");
    EXPECT_EQ(Word(object, 0), 0u);

    // Groups 2 and 3 highlighted besides the current group 1: all three take the polygon.
    UseGroups(3);
    Layers.SetCurrentDisplayGroup(1, false);
    Group(2).SetSelected(true);
    Group(3).SetSelected(true);
    Layers.AddSelectionToCurrentDisplayGroup();
    EXPECT_EQ(Word(object, 0), Bit(1) | Bit(2) | Bit(3));
    EXPECT_EQ(Statuses().back(), "Added the current selection the 3 highlighted Display Group");

    // The system groups refuse a plain add but take a forced one; slot 32 does not exist.
    EXPECT_FALSE(Layers.AddSelectionToDisplayGroup(31, false, nullptr, true));
    EXPECT_FALSE(Layers.AddSelectionToDisplayGroup(32, true, nullptr, true));
    EXPECT_TRUE(Layers.AddSelectionToDisplayGroup(31, true, nullptr, true));
    EXPECT_EQ(Statuses().back(), "Added the current selection to Display Group \"Locked Layer\"");
    EXPECT_EQ(PolygonStates(object), "L...");

    // Nothing selected: the warning.
    SelectPolygons(object, {0.0f, 0.0f, 0.0f, 0.0f});
    Group(2).SetSelected(false);
    Group(3).SetSelected(false);
    Layers.AddSelectionToCurrentDisplayGroup();
    EXPECT_EQ(Warnings().back(), "No polygons have been selected.");
}

TEST_F(DisplayGroupCommandsTest, RemovingTheSelectionTakesTheTouchedPolygonsOutOfTheGroups)
{
    UseGroups(2);
    Layers.SetCurrentDisplayGroup(2, false);
    KVX_Object* object = AddGrid("grid");
    const uint32_t both = Bit(1) | Bit(2);
    for (int32_t p = 0; p < 4; ++p) Word(object, p) = both | Bit(0);
    SelectPolygons(object, {1.0f, 0.0f, 0.0f, 0.0f});
    Layers.RemoveSelectionFromCurrentDisplayGroup();
    EXPECT_EQ(Words(object), (std::vector<uint32_t>{Bit(1) | Bit(0), both | Bit(0), both | Bit(0), both | Bit(0)}));
    EXPECT_EQ(Statuses().back(), "Removed the current selection from Display Group Display Group 2");
}

// ==== create and delete ====

TEST_F(DisplayGroupCommandsTest, CreatingTakesTheLowestFreeSlotAUniqueNameAndTheSelection)
{
    KVX_Object* object = AddGrid("grid");
    SelectPolygons(object, {0.0f, 1.0f, 0.0f, 0.0f});
    Layers.CreateNewDisplayGroup(nullptr);
    NextAction();
    Layers.CreateNewDisplayGroup("");
    NextAction();
    Layers.CreateNewDisplayGroup("Face");
    EXPECT_EQ(Group(1).GetName(), std::string("New Layer"));
    EXPECT_EQ(Group(2).GetName(), std::string("New Layer (1)"));
    EXPECT_EQ(Group(3).GetName(), std::string("Face"));
    EXPECT_EQ(Layers.CurrentGroup, 3);
    EXPECT_TRUE(Group(3).IsSelected());
    EXPECT_FALSE(Group(2).IsSelected());
    EXPECT_EQ(Word(object, 1), Bit(1) | Bit(2) | Bit(3));
    EXPECT_EQ(Word(object, 0), 0u);
    const float grey = 128.0f / 255.0f;
    EXPECT_EQ((std::array<float, 3>{Group(1).Color[0], Group(1).Color[1], Group(1).Color[2]}),
              (std::array<float, 3>{grey, grey, grey}));
    EXPECT_EQ(Statuses().back(), "Created the Display Group Face");
    const std::vector<int32_t> events = TakeEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), 12019), 6); // current group and the rebuild, each time

    // Undoing the last creation takes the group and its members back out.
    M.UndoManager->Undo();
    EXPECT_FALSE(Group(3).IsEnabled());
    EXPECT_EQ(Word(object, 1), Bit(1) | Bit(2));
}

// The command comes from the manager's "Display Groups" folder, highlighted beside an
// object: afterwards the new group alone is highlighted, so the manager shows its page.
TEST_F(DisplayGroupCommandsTest, TheNewGroupIsTheOnlyHighlightedItemOfTheManager)
{
    KVX_Object* object = AddGrid("grid");
    KVX_TopTreeGroup* folder = Layers.GetDisplayGroupTree();
    ASSERT_NE(folder, nullptr);
    folder->SetSelected(true);
    object->SetSelected(true);
    Group(0).SetSelected(true);
    Layers.CreateNewDisplayGroup("Legs");
    EXPECT_FALSE(folder->IsSelected()) << "the folder stays highlighted";
    EXPECT_FALSE(object->IsSelected());
    EXPECT_FALSE(Group(0).IsSelected());
    EXPECT_TRUE(Group(1).IsSelected());
    EXPECT_EQ(Layers.CurrentGroup, 1);
}

TEST_F(DisplayGroupCommandsTest, CreatingWithEveryUserSlotInUseWarnsAndChangesNothing)
{
    UseGroups(29);
    Layers.CurrentGroup = 4;
    Layers.CreateNewDisplayGroup(nullptr);
    EXPECT_EQ(Warnings(), std::vector<std::string>{
                              "No more Display Groups can be added. The maximum number of Display Groups is 30."});
    EXPECT_EQ(Layers.CurrentGroup, 4);
    EXPECT_EQ(UndoCount(), 0);
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(DisplayGroupCommandsTest, DeletingRefusesTheSystemGroups)
{
    UseGroups(2);
    KVX_Object* object = AddGrid("grid");
    Word(object, 0) = Bit(1) | Bit(2);
    for (int32_t current : {0, 30, 31}) {
        Warnings().clear();
        Layers.CurrentGroup = current;
        Layers.DeleteDisplayGroups();
        EXPECT_EQ(Warnings(), std::vector<std::string>{"Cannot delete this Display Group"}) << current;
        EXPECT_TRUE(Group(1).IsEnabled() && Group(2).IsEnabled());
        EXPECT_EQ(Word(object, 0), Bit(1) | Bit(2));
        EXPECT_EQ(UndoCount(), 0);
    }
}

TEST_F(DisplayGroupCommandsTest, DeletingShiftsTheLaterGroupsAndTheirBitsDownOneSlotPerGroup)
{
    UseGroups(5);
    for (int32_t slot = 1; slot <= 5; ++slot) Group(slot).SetName("g%d", slot);
    Group(4).Locked = 1;
    Layers.CurrentGroup = 3;
    Group(5).SetSelected(true);
    KVX_Object* object = AddGrid("grid", 3); // nine quads
    for (int32_t slot = 1; slot <= 5; ++slot) Word(object, slot) = Bit(slot);
    Word(object, 0) = Bit(1) | Bit(2) | Bit(3) | Bit(4) | Bit(5) | Bit(30) | Bit(31) | Bit(0);
    Word(object, 6) = Bit(4) | Bit(29);
    const std::vector<uint32_t> before = Words(object);

    Layers.DeleteDisplayGroups();
    // Group 3 went first; the old group 5, highlighted, then sat in slot 4 and went next.
    EXPECT_EQ(Group(1).GetName(), std::string("g1"));
    EXPECT_EQ(Group(2).GetName(), std::string("g2"));
    EXPECT_EQ(Group(3).GetName(), std::string("g4"));
    EXPECT_EQ(Group(3).Locked, 1);
    EXPECT_FALSE(Group(4).IsEnabled() || Group(5).IsEnabled());
    EXPECT_EQ(Layers.CurrentGroup, 0);
    EXPECT_TRUE(Group(0).IsSelected());
    EXPECT_EQ(Words(object), (std::vector<uint32_t>{Bit(1) | Bit(2) | Bit(3) | Bit(30) | Bit(31) | Bit(0), Bit(1),
                                                    Bit(2), 0, Bit(3), 0, Bit(3) | Bit(27), 0, 0}));
    // The old group 4 is locked: its polygon follows it into slot 3.
    EXPECT_EQ(PolygonStates(object).substr(4, 1), "L");

    M.UndoManager->Undo();
    EXPECT_EQ(Words(object), before);
    EXPECT_EQ(Group(5).GetName(), std::string("g5"));
    EXPECT_TRUE(Group(5).IsEnabled());
}

// ==== objects ====

TEST_F(DisplayGroupCommandsTest, ObjectsJoinTheCurrentAndHighlightedGroupsButLeaveOnlyTheHighlighted)
{
    KVX_Object* current = AddGrid("current");
    KVX_Object* highlighted = AddGrid("highlighted");
    KVX_Object* other = AddGrid("other");
    M.ObjectManager->SetCurrentObject(current);
    highlighted->SetSelected(true);

    // "All Polygons" current: bit 31 only, no group counted, nothing hidden or locked.
    Layers.AddObjectsToLayer();
    EXPECT_EQ(Words(current), std::vector<uint32_t>(4, Bit(0)));
    EXPECT_EQ(Words(highlighted), std::vector<uint32_t>(4, Bit(0)));
    EXPECT_EQ(Words(other), std::vector<uint32_t>(4, 0u));
    EXPECT_EQ(Statuses().back(), "Added 2 object to 0 Display Group");
    EXPECT_EQ(PolygonStates(current), "....");

    UseGroups(3);
    Layers.CurrentGroup = 2;
    Group(3).SetSelected(true);
    Layers.AddObjectsToLayer();
    EXPECT_EQ(Word(current, 0), Bit(0) | Bit(2) | Bit(3));
    EXPECT_EQ(Statuses().back(), "Added 2 object to 1 Display Group");

    // Removing takes only the highlighted groups: group 2 stays while it is not highlighted.
    Layers.RemoveObjectsFromLayer();
    EXPECT_EQ(Word(current, 0), Bit(0) | Bit(2));
    EXPECT_EQ(Statuses().back(), "Removed 2 object to 1 Display Group");
    Group(3).SetSelected(false);
    Layers.RemoveObjectsFromLayer();
    EXPECT_EQ(Word(current, 0), Bit(0) | Bit(2));
    EXPECT_EQ(Statuses().back(), "Removed 2 object to 0 Display Group");
}

// ==== select ====

TEST_F(DisplayGroupCommandsTest, SelectingByGroupSetsTheVisibleMembersInEitherMode)
{
    // Group 0 current: the undo record, then select all is asked for.
    KVX_Object* object = AddGrid("grid");
    const int undo = UndoCount();
    Layers.SelectLayer();
    EXPECT_GT(UndoCount(), undo);
    EXPECT_EQ(TakeEvents(), std::vector<int32_t>{6008});
    Layers.UnselectLayer();
    EXPECT_EQ(TakeEvents(), std::vector<int32_t>{6009});

    UseGroups(2);
    Layers.CurrentGroup = 1;
    Word(object, 0) = Bit(1);
    Word(object, 2) = Bit(1) | Bit(30); // hidden: not visible, not selected
    Word(object, 3) = Bit(2);
    M.ObjectManager->UpdateHiddenPolygons();

    SelectPolygons(object, {0.0f, 0.0f, 0.0f, 0.0f});
    Layers.SelectLayer();
    EXPECT_EQ(object->Mesh->GetPolygon(0).Selection, 1.0f);
    EXPECT_EQ(object->Mesh->GetPolygon(2).Selection, 0.0f);
    EXPECT_EQ(object->Mesh->GetPolygon(3).Selection, 0.0f);
    EXPECT_EQ(Statuses().back(), "Selected the polygons in the 0 highlighted Display Group");

    // Vertex mode: the corners of the members, here with group 2 highlighted as well.
    SetPolygonMode(false);
    Group(2).SetSelected(true);
    int32_t count = 0;
    float* w = object->Mesh->GetEditableSelectionWeights(count);
    ASSERT_EQ(count, 9);
    for (int32_t v = 0; v < count; ++v) w[v] = 1.0f;
    Layers.UnselectLayer();
    for (int32_t v : {0, 1, 3, 4, 5, 7, 8}) EXPECT_EQ(w[v], 0.0f) << v;
    EXPECT_EQ(w[6], 1.0f);
    EXPECT_EQ(Statuses().back(), "Unselected the polygons in the 1 highlighted Display Group");
}

// ==== show and unlock ====

TEST_F(DisplayGroupCommandsTest, ShowingAndUnlockingFindNothingWithoutUndoOrRelease)
{
    struct Case {
        const char* Name;
        bool Unlock;
        int32_t Slot;
        const char* Nothing;
        const char* Question;
        const char* Status;
    };
    const Case cases[] = {
        {"show", false, 30, "There are no hidden surfaces", "Unhide the hidden Display Groups as well?",
         "Unhiding the hidden surfaces"},
        {"unlock", true, 31, "There are no locked surfaces", "Unlock the locked Display Groups as well?",
         "Unlocking the surface"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        M.ObjectManager->DeleteAllObjects();
        M.UndoManager->ClearUndoList();
        Warnings().clear();
        Engine.Host.ClearLog();
        UseGroups(2);
        auto run = [&] { c.Unlock ? Layers.UnlockAll() : Layers.ShowAll(); };
        auto inState = [&](int32_t slot) { return c.Unlock ? Group(slot).IsLocked() : Group(slot).IsHidden(); };
        auto setState = [&](int32_t slot) {
            if (c.Unlock) Group(slot).Locked = 1;
            else Group(slot).DisplayFlags |= KVX_Layer::Hidden;
        };
        KVX_Object* object = AddGrid("grid");

        // Nothing in the system group and no group in that state.
        run();
        EXPECT_EQ(Warnings(), std::vector<std::string>{c.Nothing});
        EXPECT_EQ(UndoCount(), 0);

        // Polygons in the system group and group 2 in that state: No keeps group 2.
        Word(object, 1) = Bit(c.Slot) | Bit(2);
        setState(2);
        Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::No);
        run();
        EXPECT_EQ(Word(object, 1), Bit(2));
        EXPECT_TRUE(inState(2));
        ASSERT_EQ(Engine.Host.GetLog().Boxes.size(), 1u);
        EXPECT_EQ(Engine.Host.GetLog().Boxes[0].Text, c.Question);
        EXPECT_EQ(Statuses().back(), c.Status);

        // Yes releases the group as well; the system groups keep their states.
        Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
        run();
        EXPECT_FALSE(inState(2));
        EXPECT_TRUE(Group(30).IsHidden() && Group(31).IsLocked());
        EXPECT_EQ(PolygonStates(object), "....");
    }
}

} // namespace display_group_commands_test
