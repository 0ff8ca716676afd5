#pragma once
// The presets of the scene in three trees (emptied by the scene reset, not here), and the
// options that decide which painting settings a new tool preset stores. It creates a
// preset from the current settings, deletes the highlighted presets and applies the first
// highlighted one; the commands work on a tree root's own member list.
#include "foundation/KVX_Manager.h"
#include <memory>

class KVX_Preset;
class KVX_TopTreeGroup;

class KVX_PresetManager : public KVX_Manager {
public:
    KVX_PresetManager();
    ~KVX_PresetManager() override;
    KVX_TopTreeGroup* GetBrushTilePresetTree() const { return BrushTilePresetTree.get(); }
    KVX_TopTreeGroup* GetViewportPresetTree() const { return ViewportPresetTree.get(); }
    KVX_TopTreeGroup* GetToolPresetTree() const { return ToolPresetTree.get(); }

    // Turns the three store options off; the presets stay.
    void ResetToDefaults() override;

    // A new preset of the tree's kind, named baseName (made unique in the tree: "%s (%d)"),
    // captured from the current settings and appended; the root is expanded, every
    // manager tree's selection cleared and the new preset alone selected. Null for a root
    // that is none of the three trees.
    KVX_Preset* CreatePreset(KVX_TopTreeGroup* root, const char* baseName);
    // Asks once (UI text 1708) and deletes the selected presets of the root's members;
    // nothing, and no question, when none is selected.
    void DeletePresets(KVX_TopTreeGroup* root);
    // Applies the first selected preset of the root's members with the status line
    // "Using preset '%s'", the others not; redraws all viewports in every case.
    void ApplyPreset(KVX_TopTreeGroup* root);

    // The three operations on each tree, as the shell's commands call them.
    KVX_Preset* CreateToolPreset();
    void DeleteToolPresets() { DeletePresets(GetToolPresetTree()); }
    void UseToolPresets() { ApplyPreset(GetToolPresetTree()); }
    KVX_Preset* CreateBrushTilePreset();
    void DeleteBrushTilePresets() { DeletePresets(GetBrushTilePresetTree()); }
    void UseBrushTilePresets() { ApplyPreset(GetBrushTilePresetTree()); }
    KVX_Preset* CreateViewportPreset();
    void DeleteViewportPresets() { DeletePresets(GetViewportPresetTree()); }
    void UseViewportPresets() { ApplyPreset(GetViewportPresetTree()); }

    // An empty preset of the tree's kind; null for another root.
    std::unique_ptr<KVX_Preset> MakePresetFor(const KVX_TopTreeGroup* root) const;

    // Copied into every new tool preset.
    unsigned char StoreAngleFade = 0;
    unsigned char StoreHiddenSurfaceRemoval = 0;
    unsigned char StoreLockAlpha = 0;

private:
    std::unique_ptr<KVX_TopTreeGroup> BrushTilePresetTree; // "Brush Tile Presets"
    std::unique_ptr<KVX_TopTreeGroup> ViewportPresetTree; // "Viewport Presets"
    std::unique_ptr<KVX_TopTreeGroup> ToolPresetTree; // "Tool Presets"
};
