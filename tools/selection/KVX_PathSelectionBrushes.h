#pragma once
// The box ("Box Select") and lasso ("Lasso Select") selection brushes: at the release every
// vertex of every object whose projection falls inside the dragged rectangle or trail gets
// a weight that grows from the path's edge inwards, shaped by Hardness and scaled so that
// the strongest vertex gets exactly Strength; with MirrorX or MirrorY the path's mirror
// images are selected too. Their bases, KVX_DefaultBrush and KVX_PathSelectionBrush, are in
// KVX_DefaultBrush.h.
//
// Map of this file:
//   KVX_BoxSelectionBrush        the rectangle
//   KVX_FreeHandSelectionBrush   the trail
#include "tools/selection/KVX_DefaultBrush.h"

#include <cstdint>

// ==== KVX_BoxSelectionBrush ====

class KVX_BoxSelectionBrush : public KVX_PathSelectionBrush {
public:
    // "Box Select" (865, 866), the icon "SelectMarquee", flags 0x400 and 0x20000.
    KVX_BoxSelectionBrush();
    ~KVX_BoxSelectionBrush() override;

    // Region = the rectangle of StrokeStart and (x, y).
    void UpdateRegion(KVX_Viewport* viewport, float x, float y) override;
    // Taken; the rectangle is drawn from the pointer.
    bool OnMotion(KVX_Mesh*, KVX_Viewport*, float, float) override { return true; }
    // The release selects inside Region's four corners, then their mirror images.
    bool OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y) override;
    // The dotted rectangle from the press to the pointer while the button is held.
    void DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
};

// ==== KVX_FreeHandSelectionBrush ====

class KVX_FreeHandSelectionBrush : public KVX_PathSelectionBrush {
public:
    // "Lasso Select" (867, 868), the icon "SelectionFreehand", flags 0x400 and 0x20000.
    KVX_FreeHandSelectionBrush();
    ~KVX_FreeHandSelectionBrush() override;

    // Region grows to take in (x, y).
    void UpdateRegion(KVX_Viewport* viewport, float x, float y) override;
    // Records the point (weight 0) and grows Region.
    bool OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    // The press starts the trail at its point; the release selects inside the trail (two
    // points at least), then its mirror images.
    bool OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y) override;
    // The dotted trail, not closed, while the button is held.
    void DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
};
