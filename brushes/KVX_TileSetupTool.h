#pragma once
// The "Brush Tile Setup" tool: places the brush tile's reference (a plane, a cylinder or a
// sphere with a centre, a rotation, a width and a height) in the scene. A drag anywhere in
// a viewport moves, rotates, frames or resizes it by the mode chosen among the options;
// buttons reset it, centre it, align it or frame it to the viewport or the selection, or
// turn it by a quarter or a half turn. Every drag and every button is one undo step. The
// viewport panels draw the reference in every viewport that uses the brush tile, whichever
// tool is current.
//
// Map of this file:
//   overrides of KVX_Tool
//   callbacks of the options
//   the reference's drawing     (KVX_TileSetupDrawing.cpp)
//   fields
#include "foundation/TWEMMatrix4.h"
#include "tools/KVX_Tool.h"

#include <cstdint>

class WEMEvent;

class KVX_TileSetupTool : public KVX_Tool {
public:
    KVX_TileSetupTool();

    // ==== overrides of KVX_Tool ====
    bool HasDepthDirection() const override;
    // In Rotate mode the third direction (Tilt) follows the horizontal motion.
    bool DepthFromHorizontalMotion() const override { return RotateMode != 0; }
    bool DirectionOptionsEnabled() const override;
    bool ShowsDirectionOptions() const override { return true; }
    // "Tilt" in Rotate mode, else "Depth".
    const char* GetDepthLabel() const override;
    const char* GetDepthHelp() const override;
    // A mode box always ends checked, the other three cleared: one mode is always on.
    void OnParameterChanged(KVX_Parameter* parameter) override;
    void CreateParameters() override;
    bool WorksInMapView() const override { return true; }
    // With the tile placed (a brush image, tiling on, a style but the viewport plane): a
    // press records the undo step and both the press and the release take the snapshot
    // every motion of the drag starts from.
    bool OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y) override;
    // The drag, from the press's snapshot, once it went 4 pixels from the press.
    bool OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    // The reference, its axes while the tool is current, the drag's indicator
    // (KVX_TileSetupDrawing.cpp).
    void DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    void Activate() override;
    void Deactivate() override;
    // No panel draws this tool as the current one's overlay: they draw the reference.
    bool AcceptsViewport(const KVX_Viewport*) const override { return false; }

    // ==== callbacks of the options ====
    // A button: the event's number is the action (0..23); false for an action that needs a
    // selection when there is none (with the warning), or for no tile setup tool.
    static bool OnTileAction(WEMEvent* event);
    // The "Type" list of the four tiling styles (KVX_Parameter::Request*).
    static bool GetTilingStyleName(WEMEvent* event);
    bool RunTileAction(int32_t action);

    // A brush image, tiling on and a style other than the viewport plane.
    bool IsPlaced() const;
    // Placed, and the reference is not aligned with the viewport by itself.
    bool IsFree() const;

    // ==== the reference's drawing (KVX_TileSetupDrawing.cpp) ====
    void DrawTilePlane(KVX_Viewport* viewport);
    void DrawTileCylinder(KVX_Viewport* viewport);
    void DrawTileSphere(KVX_Viewport* viewport);
    // The grey of a direction (a, b, c) of the reference through matrix: 0.25 facing away
    // from the viewer, 1.0 facing it.
    static float TileShade(const KVX_Viewport& viewport, const TWEMMatrix4& matrix, float a, float b, float c);

    // ==== fields ====
    TWEMMatrix4 PressRotation; // transpose of "TileRotationMatrix" at the last press
    float PressCentre[3] = {0.0f, 0.0f, 0.0f};
    float PressHeight = 1.0f;
    float PressWidth = 1.0f;
    unsigned char RotateMode = 0;
    unsigned char MoveMode = 0;
    unsigned char FrameMode = 1;
    unsigned char SizeMode = 0;
};
