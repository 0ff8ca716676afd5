#pragma once
// The "Line" brush: a thick polyline through the points the user places, one per click
// with Enter applying it, or following the pointer with "Freehand"; "Close Path" joins the
// last point to the first. At the end of the stroke the line's quads are filled into the
// stroke mask, through which the touch-up application paints.
#include "brushes/shapes/KVX_GeometryBrush.h"

class KVX_RowLockArray;

class KVX_ConnectedLineBrush : public KVX_GeometryBrush {
public:
    KVX_ConnectedLineBrush();

    // The geometry options, then "Close Path" and "Freehand".
    void CreateParameters() override;
    // Freehand: a drag. Otherwise the first left press starts the path through the touch-up
    // press, each later one adds a point, and other buttons and releases are swallowed.
    bool OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y) override;
    bool OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    // The cursor, and while the path is open the path to the pointer.
    void DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    // The line's quads into the stroke mask; the stroke bounds hold every quad corner.
    void ApplyShapeStroke(KVX_Mesh* mesh, KVX_Viewport* viewport) override;
    // The point bounds widened by the full Thickness on every side.
    void GetShapeBounds(float& x1, float& y1, float& x2, float& y2, float x, float y) override;

    // Every texel of a one-byte image whose centre lies inside the triangle becomes 255
    // (corners in texels: x along a row, y the row). One-sided unless twoSided: a triangle
    // turning from +x towards +y by less than 1e-30 in twice its area is dropped. Rows are
    // locked while written; rowLocks holds at least height locks.
    static void RasterizeQuads(const float* corner0, const float* corner1, const float* corner2, int32_t width,
                               int32_t rowWidth, int32_t height, unsigned char* pixels, int32_t bytesPerPixel,
                               bool twoSided, KVX_RowLockArray& rowLocks);
};
