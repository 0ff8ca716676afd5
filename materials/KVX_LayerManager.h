#pragma once
// The display groups: 32 slots, each a KVX_Layer whose Number is its slot. Slot 0 "All
// Polygons" holds every polygon; slots 1-29 are user groups, in use as the run 1..k; slot 30
// hides and slot 31 locks the polygons that belong to it. The group commands come later;
// this is the data that the scene reset and the project file work on.
#include "foundation/KVX_Manager.h"

#include <array>
#include <cstdint>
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

    // ---- paint-layer commands (KVX_PaintLayerCommands.cpp) ----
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
    std::unique_ptr<KVX_TopTreeGroup> DisplayGroupTree; // "Display Groups"
    std::array<std::unique_ptr<KVX_Layer>, DisplayGroupCount> Groups;
};
