#pragma once
// Shell: the class and its place in the registry; its own work comes with its subsystem.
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

private:
    std::unique_ptr<KVX_TopTreeGroup> BrushTilePresetTree; // "Brush Tile Presets"
    std::unique_ptr<KVX_TopTreeGroup> ViewportPresetTree; // "Viewport Presets"
    std::unique_ptr<KVX_TopTreeGroup> ToolPresetTree; // "Tool Presets"
};
