#pragma once
// The display groups: 32 slots, each a KVX_Layer whose Number is its slot. Slot 0 "All
// Polygons" holds every polygon; slots 1-29 are user groups, in use as the run 1..k; slot 30
// hides and slot 31 locks the polygons that belong to it. The group commands come later;
// this is the data that the scene reset and the project file work on.
#include "foundation/KVX_Manager.h"

#include <array>
#include <cstdint>
#include <memory>

class KVX_Layer;
class KVX_TopTreeGroup;

class KVX_LayerManager : public KVX_Manager {
public:
    static constexpr int32_t DisplayGroupCount = 32;
    static constexpr int32_t HiddenGroup = 30;
    static constexpr int32_t LockedGroup = 31;

    // Builds the tree "Display Groups", then the 32 groups.
    KVX_LayerManager();
    // The groups first, then the tree.
    ~KVX_LayerManager() override;

    // CurrentGroup back to 0; the groups themselves are reset by ResetDisplayGroups, which
    // the scene reset runs earlier.
    void ResetToDefaults() override;
    // Replaces every slot by a new group with the default name, state and colour.
    void ResetDisplayGroups();

    KVX_TopTreeGroup* GetDisplayGroupTree() const { return DisplayGroupTree.get(); }
    // Slot 0 is marked in use; every polygon of every scene mesh leaves the user groups
    // 1-29 that are not in use.
    void DropUnusedGroupMemberships();
    // Null outside 0..31.
    KVX_Layer* GetDisplayGroup(int32_t slot) const;
    // 1 locked, else 2 hidden, else 0 visible.
    static int32_t GetDisplayGroupStateIndex(const KVX_Layer* group);

    // Index of the current display group; not checked here (it may name an unused slot).
    int32_t CurrentGroup = 0;
    // The next slot a "layer" block of a project file is read into.
    int32_t DisplayGroupReadCount = 0;

private:
    std::unique_ptr<KVX_TopTreeGroup> DisplayGroupTree; // "Display Groups"
    std::array<std::unique_ptr<KVX_Layer>, DisplayGroupCount> Groups;
};
