#pragma once
// The display groups: 32 slots, each a KVX_Layer whose Number is its slot. Slot 0 "All
// Polygons" holds every polygon; slots 1-29 are user groups, in use as the run 1..k; slot 30
// hides and slot 31 locks the polygons that belong to it. A polygon belongs to group g when
// its display-group word carries GroupBit(g). The states and colours live in
// KVX_LayerManager.cpp, the commands that edit memberships in DisplayGroupCommands.cpp.
// GUI thread only.
//
// Map of this file:
//   current group, states and colours
//   display-group commands
//   paint-layer commands
#include "foundation/KVX_Manager.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class KVX_Layer;
class KVX_LayerDefinition;
class KVX_LayerGroup;
class KVX_Thingy;
class KVX_TopTreeGroup;
class WEMEvent;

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
    // After a project load: group 0 is in use and drawn with the viewport's defaults; every
    // polygon of every scene mesh leaves the user groups 1-29 that are not in use. The bits
    // of groups 30 and 31 (and bit 31) stay.
    void PurgeUnusedGroupBits();
    // Null outside 0..31.
    KVX_Layer* GetDisplayGroup(int32_t slot) const;
    // 1 locked, else 2 hidden, else 0 visible.
    static int32_t GetDisplayGroupStateIndex(const KVX_Layer* group);

    // ==== current group, states and colours ====
    // The bit of group g in a polygon's word: 1 << ((g - 1) mod 32), so group 0 has bit 31.
    static uint32_t GroupBit(int32_t slot) { return uint32_t(1) << (uint32_t(slot - 1) & 31u); }
    // The current group when its slot is in use; otherwise group 0 becomes current (with a
    // flash and a layer-window rebuild when a user slot had fallen out of use). Never null.
    KVX_Layer* GetCurrentDisplayGroup();
    // An index outside 0..31 means 0. False when it was current already (it is highlighted
    // again); the slot is not checked for use here.
    bool SetCurrentDisplayGroup(int32_t index, bool post);
    // state: 0 visible, 1 locked, 2 hidden. Group 0 hands its state to slots 1-29; another
    // group hands it to the highlighted slots 1-29 when applyToHighlighted is set. Slots 30
    // and 31 keep theirs. Recorded for undo.
    void SetDisplayGroupState(KVX_Layer* group, int32_t state, bool applyToHighlighted);
    // Locked becomes hidden, hidden becomes visible, visible becomes locked.
    void ToggleDisplayGroupState(KVX_Layer* group, bool applyToHighlighted);
    // The colour dialog on the current group; the highlighted groups in use follow.
    void DisplayGroupColorChanged();
    // A colour light enough and far from the groups in use, white, red and yellow: the best
    // of 1000 random candidates.
    void PickDisplayGroupColor(float out[3]);
    // The random source of PickDisplayGroupColor, a number in 0..n-1; null restores the
    // program's generator.
    using RandomSource = std::function<int(int n)>;
    void SetRandomSource(RandomSource source) { Random = std::move(source); }

    // ==== display-group commands (DisplayGroupCommands.cpp) ====
    // A null or empty name takes the unique name made from "New Layer". The lowest free
    // user slot gets the selection.
    void CreateNewDisplayGroup(const char* name);
    // The current group, then every highlighted user group; later groups move down a slot
    // and the polygons' bits follow them.
    void DeleteDisplayGroups();
    void AddSelectionToCurrentDisplayGroup();
    // The strongly selected polygons join group and, for a user group, every highlighted
    // user group in use.
    void AddSelectionToHighlightedDisplayGroups(KVX_Layer* group, bool pushUndo, bool report, const char* label);
    // Polygons selected above 0.299 join the one group; false when the group is refused.
    bool AddSelectionToDisplayGroup(int32_t index, bool force, const char* label, bool report);
    void RemoveSelectionFromCurrentDisplayGroup();
    // The current object and the highlighted objects, every polygon.
    void AddObjectsToLayer();
    void RemoveObjectsFromLayer();
    // The visible polygons of the current and highlighted groups become selected or not.
    void SelectLayer();
    void UnselectLayer();
    void HideSelection();
    void LockSelection();
    void ShowAll();
    void UnlockAll();

    // Index of the current display group; not checked here (it may name an unused slot).
    int32_t CurrentGroup = 0;
    // The next slot a "layer" block of a project file is read into.
    int32_t DisplayGroupReadCount = 0;

    // ==== paint-layer commands (KVX_PaintLayerCommands.cpp) ====
    // A new layer named by MakeUniqueLayerName("New Layer") in the map manager's stack.
    void CreateNewImageLayer();
    // A layer on top of the TargetLayerGroupID stack (null name: "New Layer"), made current
    // and alone highlighted; null when that stack is gone.
    KVX_LayerDefinition* CreateImageLayer(const char* name);
    // The shared unique-name rule over the map layers of the map manager's stack.
    void MakeUniqueLayerName(const std::string& base, std::string& out) const;
    // False when another enabled member of the TargetLayerGroupID stack bears the name
    // (ignoring case, as typed or as it would be stored).
    bool ValidateLayerName(const std::string& name, const KVX_Thingy* edited) const;
    // The highlighted layers of the layer's stack (the layer highlighted first).
    void ImageMapLayerBlendTypeSelected(KVX_LayerDefinition* layer, int32_t type);
    // False, changing nothing, for a strength that is not finite.
    bool MapLayerStrengthChanged(KVX_LayerDefinition* layer, float strength);
    // 1 locks, 2 hides, anything else shows and unlocks.
    void MapLayerStateChanged(KVX_LayerDefinition* layer, int32_t state, bool applyToHighlighted);
    // Locked becomes hidden, hidden visible, visible locked.
    void ApplyMapLayerState(KVX_LayerDefinition* layer, bool applyToHighlighted);
    // Both ask first and empty the undo history before changing anything.
    void DeleteImageMapLayers(KVX_LayerGroup* group);
    void MergeVisibleImageLayers();
    // The handler of the layer window's layer entries; true when handled.
    static bool HandleLayerItemEvent(WEMEvent* event);
    // 1 locked, else 2 hidden, else 0 visible.
    static int32_t GetMapLayerStateIndex(const KVX_LayerDefinition* layer);
    // The stack the next named layer goes into and a rename must be unique in.
    uint32_t TargetLayerGroupID = 0;

private:
    int NextRandom(int n) const;
    // The highlighted slots 1-29 in use, and how many they are.
    uint32_t HighlightedUserGroupBits(int32_t* count) const;
    // The object manager turns states and memberships into hidden and locked bits.
    void RefreshMembership();
    void FlashGroups();
    void InvalidateDisplays();
    // ShowAll (false) and UnlockAll (true).
    void ReleaseSystemGroup(bool locks);

    RandomSource Random;
    std::unique_ptr<KVX_TopTreeGroup> DisplayGroupTree; // "Display Groups"
    std::array<std::unique_ptr<KVX_Layer>, DisplayGroupCount> Groups;
};
