#pragma once
// The base of the selection tools that change selection weights straight from pointer
// input: the box and lasso selection brushes and the picker. A press fixes the selection
// mode from the modifier keys (Shift adds, Alt subtracts, plain replaces everywhere),
// records the selection for undo and, for a plain press, clears it; weights are written
// through one rule that carries them to the polygons in polygon selection mode.
//
// Map of this file:
//   overrides of KVX_Tool
//   appended, in slot order
//   writing and marking
//   fields
#include "tools/KVX_Brush.h"
#include "tools/KVX_SelectableTool.h"
#include "tools/selection/SelectionWriter.h"

#include <cstdint>

class WEMEvent;

// Set once the hint of the first selection-brush press was shown (once per run).
extern unsigned char SelectionHintShown;

class KVX_SelectionBrush : public KVX_Brush, public KVX_SelectableTool {
public:
    static constexpr int32_t Replace = 0, Add = 1, Subtract = 2;

    // Symmetry-aware; the icon "AdditionalSelectionBrushes".
    KVX_SelectionBrush();
    ~KVX_SelectionBrush() override;

    // ==== overrides of KVX_Tool ====
    bool IsSelectionTool() const override { return true; }
    bool UsesCulling() const override { return true; }
    // The user's method as this tool's allowances take it (no Smart Culling: per vertex).
    int32_t GetCullingMethod() const override;
    // Button 2 is refused, the middle one taken and ignored; the left one's press and
    // release as the class map says.
    bool OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y) override;
    // The region follows a left drag.
    bool OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    // Then the scene's selected count is taken again.
    void EndStroke() override;

    // ==== appended, in slot order ====
    // Readies a mesh before a dab: its brush weights from 1 (not the selection), the
    // affected lists, and the writer bound to it.
    virtual void BeginMesh(KVX_Mesh* mesh, KVX_Viewport* viewport);
    virtual void EndMesh(KVX_Mesh*, KVX_Viewport*) {}
    // Region = the tip's box around (x, y): size across, size / aspect up and down.
    virtual void UpdateRegion(KVX_Viewport* viewport, float x, float y);

    // ==== writing and marking ====
    // The one way the selection tools write a weight: weight(v) = w, and in polygon
    // selection mode the unhidden, unlocked polygons around v are lowered to at most w
    // when SelectionMode subtracts, else raised to at least w.
    void SetVertexWeight(KVX_Mesh* mesh, int32_t v, float w);
    // The tool option panel's "Right To Left" (ID 0) and "Left To Right" (other IDs) for
    // the current selection tool: every mirror side takes the other's weights, one undo
    // step. Nothing selected: warning 1291, false.
    static bool MirrorSelectionCallback(WEMEvent* event);
    // The writer of the mesh being changed, bound to mesh when it is another.
    KVX_SelectionWriter& WriterFor(KVX_Mesh& mesh);

    // ==== fields ====
    unsigned char MeasuringPass = 0; // during the first pass of a normalised dab
    float PeakWeight = 0.0f;         // the largest weight the measuring pass met
    float WeightScale = 0.0f;        // the applying pass's factor
    int32_t SelectionMode = Replace; // fixed at each press

protected:
    KVX_SelectionWriter Writer;
};

