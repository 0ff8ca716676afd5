#pragma once
// The presets of the scene in three trees (emptied by the scene reset, not here), and the
// options that decide which painting settings a new tool preset stores. It creates, applies
// and deletes no preset.
#include "foundation/KVX_Manager.h"
#include <memory>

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

    // Copied into every new tool preset.
    unsigned char StoreAngleFade = 0;
    unsigned char StoreHiddenSurfaceRemoval = 0;
    unsigned char StoreLockAlpha = 0;

private:
    std::unique_ptr<KVX_TopTreeGroup> BrushTilePresetTree; // "Brush Tile Presets"
    std::unique_ptr<KVX_TopTreeGroup> ViewportPresetTree; // "Viewport Presets"
    std::unique_ptr<KVX_TopTreeGroup> ToolPresetTree; // "Tool Presets"
};
