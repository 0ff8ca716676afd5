#pragma once
// The values the command table hands its shared handlers (RowValue::Fixed rows), and the
// small helpers those handlers share. Only the dispatcher's own files include this.
#include "gui/EventDispatch.h"

#include <cmath>
#include <cstdint>

class KVX_WorkerManager;
class KVX_Application;

namespace KVX::GUI {

class KVX_WX_App;

// ManagerCommand: one manager operation, then the refresh the row asks for.
enum ManagerOp : int {
    OpCreateNewObjectFolder,
    OpDeleteObjectorFolder,
    OpCreateSelectionPreset,
    OpCreateNewSelectionFolder,
    OpApplySelectionPresets,
    OpReplaceSelectionPreset,
    OpDeleteSelectionPreset,
    OpSelectAll,
    OpSelectNone,
    OpSoftenSelection,
    OpHardenSelection,
    OpGrowSelection,
    OpShrinkSelection,
    OpNormalizeSelection,
    OpInvertSelection,
    OpSetSelectionModeToVertex,
    OpSetSelectionModeToPolygon,
    OpCreateNewMorph,
    OpCreateNewMorphFolder,
    OpDeleteMorph,
    OpDuplicateMorph,
    OpSpawnMorph,
    OpBakeMorphs,
    OpDisplayGroupColorChanged,
    OpCreateNewDisplayGroup,
    OpDeleteDisplayGroups,
    OpAddSelectionToCurrentDisplayGroup,
    OpRemoveSelectionFromCurrentDisplayGroup,
    OpAddObjectsToLayer,
    OpRemoveObjectsFromLayer,
    OpSelectLayer,
    OpUnselectLayer,
    OpHideSelection,
    OpShowAll,
    OpLockSelection,
    OpUnlockAll,
    OpImportImageMap,
    OpExportImageMap,
    OpImportMapIntoCurrentLayer,
    OpExportMapFromCurrentLayer,
    OpClearImageMaps,
    OpDeleteImageMaps,
    OpCopyImageMap,
    OpPasteImageMap,
    OpPasteNewImageMap,
    OpInvertImageMaps,
    OpNormalizeImageMaps,
    OpConvertImageMapsToGreyscale,
    OpShowNewImageMapDialog,
    OpShowResizeImageMapDialog,
    OpCreateNewImageLayer,
    OpDeleteImageMapLayers,
    OpMergeVisibleImageLayers,
    OpMaterialChannelColorChanged,
    OpCreateNewMaterial,
    OpAssignMaterialToSelection,
    OpDeleteMaterials,
    OpCopyMaterial,
    OpPasteMaterial,
    OpCreateNewGroup,
    OpAssignGroupToSelection,
    OpDeleteGroups,
    OpLoadProject,
    OpSaveProject,
    OpSaveProjectAs,
    OpExport,
    OpUndo,
    OpRedo,
    ManagerOpCount
};

// PaintingSwitch: the toggled setting.
enum PaintingSwitchOp : int {
    SwDeformerLockX,
    SwDeformerLockY,
    SwDeformerLockZ,
    SwSnapToClosestVertex,
    SwExtraSoftBrushStrokes,
    SwAntiAlias,
    SwLockAlphaMask,
    SwFadeByAngle,
    SwMirrorX,
    SwMirrorY,
    SwUseSymmetry,
    SwFlipSymmetry,
    SwBrushImageSymmetry,
    SwTabletVarySize,
    SwTabletVaryHardness,
    SwTabletVaryStrength,
    SwTabletVaryDensity,
    SwMouseWheelNavZoom,
    SwMouseWheelVarySize,
    SwMouseWheelVaryHardness,
    SwMouseWheelVaryStrength,
    SwMouseWheelVaryDensity,
    SwPaintChannelCurrent,
    SwPaintChannelTransparent,
    SwPaintChannelSpecular,
    SwPaintChannelColor,
    SwPaintChannelDisplacement,
    SwPaintChannelBump,
    SwPaintChannelAmbient,
    SwTileBrushTexture,
    SwMixColorAndTexture,
    SwUseBrushImageAsStencil,
    SwFlipBrushTextureX,
    SwFlipBrushTextureY,
};

// PresetCommand.
enum PresetOp : int {
    PresetCreateBrushTile,
    PresetDeleteBrushTile,
    PresetUseBrushTile,
    PresetCreateViewport,
    PresetDeleteViewport,
    PresetCreateTool,
    PresetDeleteTool,
};

// ViewportManagerCommand.
enum ViewportOp : int {
    ViewCopyViewport,
    ViewPasteViewport,
    ViewCopyAllViewports,
    ViewPasteAllViewports,
    ViewChangeBackgroundColor1,
    ViewChangeBackgroundColor2,
    ViewChangeBothBackgroundColors,
    ViewRevertBackgroundColors,
    ViewChangeWireframeColor,
    ViewResetCurrentViewport,
    ViewResetAllViewports,
};

// ClickWebLink.
enum WebLink : int { LinkHome, LinkHelp, LinkTutorials };

// Engine events the commands post.
constexpr int32_t RefreshAllPanelsEvent = 15001;
constexpr int32_t RebuildActionPanelEvent = 15002;
constexpr int32_t RedrawAllViewportsEvent = 7033;
constexpr int32_t UpdateAllObjectsEvent = 1004;
constexpr int32_t RefreshViewportDisplaysEvent = 7020;
constexpr int32_t MaximizeViewportEvent = 7036;

// Menus of the menu frame.
constexpr int NoSecondaryMenu = 1000;
constexpr int ManagerSecondaryMenu = 1011;
constexpr int CurrentToolPanelMode = 1;

// Null when the engine has not started.
KVX_WorkerManager* Managers();
KVX_Application* Application();
// The menu of a tool list by its name.
int SecondaryMenuOfToolList(const char* listName);
// The application's window operations, when there is an application.
void RefreshAll();
void RefreshActionPanel();
// A refusal of a command integer out of range, as a status line.
void RefuseCommandInteger(const char* command, int value);

// A spin control's percent value into a float setting; not while commands are off, not
// for a value that is not finite, not without the owner.
template <class Owner>
void StorePercent(const wxCommandEvent& event, bool enabled, Owner* owner, float Owner::*setting)
{
    const float value = FloatOf(event);
    if (enabled && owner && std::isfinite(value)) owner->*setting = value * 0.01f;
}

// The status line's word for a switch: "On" or "Off" in the user's language.
const char* OnOff(bool on);

} // namespace KVX::GUI
