/*
 * Checks the display group slots of the layer manager that the registry holds, both at start-up
 * and after a reset. The tests share a fixture that builds an engine, and one helper compares the
 * 32 slots with a table of expected names, flags and colours. The reset test spoils system and
 * user slots, resets, and runs that helper again, so both states are held to the same table. The
 * current group is checked apart from the slots, because the slot reset leaves it alone.
 */
#include "materials/KVX_LayerManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "materials/KVX_Layer.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using Colour = std::array<float, 3>;

Colour ColourOf(const KVX_Layer& group) { return {group.Color[0], group.Color[1], group.Color[2]}; }

// What the 32 slots hold after a reset; slots 8 to 29 are like slot 8.
void ExpectDefaultSlots(const KVX_LayerManager& manager)
{
    struct Slot {
        int32_t Index;
        const char* Name;
        bool System;
        bool InUse;
        int32_t State; // 0 visible, 1 locked, 2 hidden
        Colour Color;
    };
    const Colour plain = {0.7f, 0.7f, 0.8f};
    const std::vector<Slot> slots = {
        {0, "All Polygons", true, true, 0, plain},
        {1, "Display Group 1", false, false, 0, {1.0f, 0.5f, 0.5f}},
        {2, "Display Group 2", false, false, 0, {0.5f, 1.0f, 0.5f}},
        {3, "Display Group 3", false, false, 0, {0.5f, 0.5f, 1.0f}},
        {4, "Display Group 4", false, false, 0, {1.0f, 0.5f, 1.0f}},
        {5, "Display Group 5", false, false, 0, {0.5f, 1.0f, 1.0f}},
        {6, "Display Group 6", false, false, 0, {1.0f, 1.0f, 1.0f}},
        {7, "Display Group 7", false, false, 0, {1.0f, 1.0f, 0.0f}},
        {30, "Hidden Layer", true, true, 2, plain},
        {31, "Locked Layer", true, true, 1, plain},
    };
    // The table has ten rows, so slots 30 and 31 sit at positions 8 and 9, which is where i - 22
    // comes from. The slots between get a null name, and the loop below builds theirs from the
    // index.
    std::vector<Slot> all;
    for (int32_t i = 0; i < KVX_LayerManager::DisplayGroupCount; ++i) {
        if (i < 8) all.push_back(slots[size_t(i)]);
        else if (i < 30) all.push_back({i, nullptr, false, false, 0, plain});
        else all.push_back(slots[size_t(i - 22)]);
    }
    for (const Slot& slot : all) {
        SCOPED_TRACE(slot.Index);
        const KVX_Layer* group = manager.GetDisplayGroup(slot.Index);
        // A failed ASSERT returns from this helper but not from the calling test, which carries on
        // after it.
        ASSERT_NE(group, nullptr);
        const std::string name = slot.Name ? slot.Name : "Display Group " + std::to_string(slot.Index);
        EXPECT_EQ(group->GetName(), name);
        EXPECT_EQ(group->Number, slot.Index);
        EXPECT_EQ(group->IsSystemGroup(), slot.System);
        EXPECT_EQ(group->IsEnabled(), slot.InUse);
        EXPECT_EQ(KVX_LayerManager::GetDisplayGroupStateIndex(group), slot.State);
        EXPECT_EQ(ColourOf(*group), slot.Color);
        // Only the hidden group adds its bit to the default display flags.
        EXPECT_EQ(group->DisplayFlags, slot.Index == 30 ? 0x463 : 0x443);
        EXPECT_EQ(group->Locked, slot.Index == 31 ? 1 : 0);
    }
    EXPECT_EQ(manager.GetDisplayGroup(-1), nullptr);
    EXPECT_EQ(manager.GetDisplayGroup(32), nullptr);
}

class LayerManagerTest : public ::testing::Test {
protected:
    TestEngine Engine;
    static KVX_LayerManager& Groups() { return *GetManagers()->LayerManager; }
};

TEST_F(LayerManagerTest, TheRegistrysManagerStartsWithTheDefaultGroups)
{
    ExpectDefaultSlots(Groups());
    EXPECT_EQ(Groups().CurrentGroup, 0);
}

TEST_F(LayerManagerTest, ResettingRestoresEverySlotWithNewGroups)
{
    KVX_LayerManager& manager = Groups();
    // IDs are kept instead of pointers because the reset replaces the groups. An old ID that finds
    // nothing afterwards shows that the group is gone and that its replacement did not take over
    // its ID.
    std::vector<uint32_t> oldIDs;
    for (int32_t i = 0; i < KVX_LayerManager::DisplayGroupCount; ++i) oldIDs.push_back(manager.GetDisplayGroup(i)->GetID());

    // This reference belongs to a group that the reset discards, so it must not be used after
    // ResetDisplayGroups.
    KVX_Layer& user = *manager.GetDisplayGroup(3);
    user.SetName("Face");
    user.Enable();
    user.Locked = 1;
    user.Color[0] = 0.1f;
    manager.GetDisplayGroup(0)->Disable();
    manager.GetDisplayGroup(0)->DisplayFlags = 0;
    // Marks a plain slot as a system group, so the reset has to clear that flag as well as restore
    // it where it belongs.
    manager.GetDisplayGroup(12)->System = 1;
    manager.GetDisplayGroup(30)->DisplayFlags &= ~KVX_Layer::Hidden;
    manager.GetDisplayGroup(31)->Locked = 0;
    manager.GetDisplayGroup(31)->Disable();
    manager.CurrentGroup = 5;

    manager.ResetDisplayGroups();
    ExpectDefaultSlots(manager);
    for (uint32_t id : oldIDs) EXPECT_EQ(GetThingyByID(id), nullptr);
    // The current group is the restore-defaults hook's, which the scene reset runs last.
    EXPECT_EQ(manager.CurrentGroup, 5);
    GetManagers()->ResetAllToDefaults();
    EXPECT_EQ(manager.CurrentGroup, 0);
}

} // namespace
