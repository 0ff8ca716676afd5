#pragma once
// The selection brushes on the v4 stroke engine: the selection brush ("Selection Brush")
// paints selection weights with the brush tip, the selection eraser ("Selection Eraser")
// paints them away; the selection touch-up brush (KVX_TouchupSelectionBrush_v4.h) shares
// this machinery. The engine gathers the vertices under the tip at every iteration; these
// tools turn that list into selection changes, through the strength curve
// S(l) = ((1 - l)(1 - t) + t) t with t = (l x Strength)^2. Strokes accumulate: every
// iteration adds (or takes away) again. One undo step per stroke, recorded at the press.
//
// Map of this file:
//   KVX_SelectionBrush_v4        the stroke's undo, mode and release
//   KVX_BasicSelectionBrush_v4   painting the weights
//   KVX_EraserSelectionBrush_v4  always subtracting
#include "tools/KVX_Brush_V4.h"

#include <cstdint>

// S(l) of the strength curve for strength c.
inline float SelectionStrengthCurve(float l, float c)
{
    const float t = (l * c) * (l * c);
    return ((1.0f - l) * (1.0f - t) + t) * t;
}

// ==== KVX_SelectionBrush_v4 ====

class KVX_SelectionBrush_v4 : public virtual KVX_Brush_V4 {
public:
    static constexpr int32_t Replace = 0, Add = 1, Subtract = 2;

    KVX_SelectionBrush_v4();
    ~KVX_SelectionBrush_v4() override;

    bool LimitedToSelection() const override { return false; }
    bool HasDepthDirection() const override { return false; }
    bool DirectionOptionsEnabled() const override { return true; }
    bool ShowsDirectionOptions() const override { return true; }

    // The press: the selection recorded for undo (a mirror copy's press only iterates, so
    // once a stroke), polygon mode left for vertex mode by tools that need it, the mode fixed.
    void OnStrokeStart() override;
    // Only on a base mesh: with symmetry the mirror side's entries are appended, then the
    // subclass's action.
    void ApplyAffected(KVX_Mesh* mesh, KVX_Viewport* viewport) override;
    // The mesh's selection refreshed, and counted for the release.
    void FinishMesh(KVX_Mesh* mesh) override;
    // The engine's release, then the selection recounted (refreshed with a flash when no
    // mesh was finished) and the brush weights invalidated.
    void OnStrokeEnd(KVX_Mesh* mesh, KVX_Viewport* viewport) override;

    // ==== appended, in slot order ====
    virtual bool WorksOnPolygonSelections() const { return true; }
    // Shift adds, Alt subtracts, else replace: the selection of every object is cleared
    // when ClearsOnReplace says so.
    virtual void BeginSelection();
    virtual bool ClearsOnReplace() const { return false; }
    // The action on the affected-vertex list for the mesh; nothing here.
    virtual void ApplySelection(KVX_Mesh*) {}

    int32_t SelectionMode = Replace; // fixed at every stroke start

protected:
    int32_t FinishedMeshes = 0;
};

// ==== KVX_BasicSelectionBrush_v4 ====

class KVX_BasicSelectionBrush_v4 : public virtual KVX_SelectionBrush_v4 {
public:
    // "Selection Brush" (885, 886), the icon "Selection", flag 0x400.
    KVX_BasicSelectionBrush_v4();
    ~KVX_BasicSelectionBrush_v4() override;

    bool ClearsOnReplace() const override { return true; }
    // Every entry's weight rises by S(l) (falls by it when subtracting), l its tip weight
    // times the pen pressure (and the angle fade when adding); in polygon selection mode
    // the polygons around it follow, and a polygon under the pointer that no entry reached
    // is changed by S(pressure) with its corners.
    void ApplySelection(KVX_Mesh* mesh) override;
};

// ==== KVX_EraserSelectionBrush_v4 ====

class KVX_EraserSelectionBrush_v4 : public virtual KVX_BasicSelectionBrush_v4 {
public:
    // "Selection Eraser" (902, 903), the icon "SelectionEraser", flag 0x400.
    KVX_EraserSelectionBrush_v4();
    ~KVX_EraserSelectionBrush_v4() override;

    // Always subtracts, never clears.
    void BeginSelection() override { SelectionMode = Subtract; }
};
