#include "core/KVX_PresetManager.h"

#include "foundation/KVX_TreeGroup.h"

KVX_PresetManager::KVX_PresetManager()
    : BrushTilePresetTree(std::make_unique<KVX_TopTreeGroup>()),
      ViewportPresetTree(std::make_unique<KVX_TopTreeGroup>()),
      ToolPresetTree(std::make_unique<KVX_TopTreeGroup>())
{
    BrushTilePresetTree->SetName("Brush Tile Presets");
    BrushTilePresetTree->SetBoolProperty("NO_RENAME", true);
    ViewportPresetTree->SetName("Viewport Presets");
    ViewportPresetTree->SetBoolProperty("NO_RENAME", true);
    ToolPresetTree->SetName("Tool Presets");
    ToolPresetTree->SetBoolProperty("NO_RENAME", true);
}

KVX_PresetManager::~KVX_PresetManager() = default;

void KVX_PresetManager::ResetToDefaults()
{
    StoreAngleFade = StoreHiddenSurfaceRemoval = StoreLockAlpha = 0;
}
