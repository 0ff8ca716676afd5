#pragma once
// The base of the shape brushes: touch-up brushes that paint a whole shape at the end of
// the stroke instead of a trail of dabs. Each subclass fills the stroke mask with its
// shape in ApplyShapeStroke; the touch-up application then paints through it, in Replace
// (or mode 43 with Alt and Shift at the stroke start). While the brush image is not tiled
// it is stretched over the shape's rectangle: one copy fills the shape's bounds.
#include "brushes/touchup/KVX_TouchupBrush.h"

struct TWEMMatrix4;

class KVX_GeometryBrush : public KVX_TouchupBrush {
public:
    // The touch-up brush without mirror painting and without the Shift axis lock.
    KVX_GeometryBrush();

    // ==== overrides ====
    bool DirectionOptionsEnabled() const override { return false; }
    bool ShowsDirectionOptions() const override { return false; }
    // "Thickness" first, then the touch-up options without "Type", "Size", "Spacing" and
    // "Density".
    void CreateParameters() override;
    // A switch to another viewport ends the open path: no paint bracket is left open.
    void OnViewportChanged(KVX_Viewport* oldViewport, KVX_Viewport* newViewport) override;
    // The touch-up press and release; a left press arms the custom mapping while the
    // brush image is not tiled.
    bool OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y) override;
    bool OnIdle(KVX_Mesh*, KVX_Viewport*) override { return true; }
    bool HidesSystemCursor() const override { return CursorImage != nullptr; }
    // Only the current viewport.
    bool AcceptsViewport(const KVX_Viewport* viewport) const override;
    bool ShowsPathPreview() const override { return false; }
    // "TileBrushTexture" alone, whatever the mode.
    bool UsesTiledBrushImage() const override;
    bool UsesTouchupImage() const override { return false; }
    bool NeedsTexturePass() const override { return false; }
    bool UsesOverlayPainter() const override { return false; }
    // The custom mapping over the shape's rectangle, then the touch-up application.
    void ApplyStroke(KVX_Mesh* mesh, KVX_Viewport* viewport) override;

    // ==== own slot ====
    // The shape's rectangle in viewport coordinates for the pointer at (x, y): here the
    // rectangle of the stroke start and (x, y).
    virtual void GetShapeBounds(float& minX, float& minY, float& maxX, float& maxY, float x, float y);

    // The rectangle of the stroke start, (x, y) and every brush point.
    void GetPointBounds(float& minX, float& minY, float& maxX, float& maxY, float x, float y);
    // CustomMappingMatrix for the viewport and the rectangle: the viewport's view-projection,
    // then the rectangle onto -1..1 and that onto 0..1, so (minX, minY) maps to 0 and
    // (maxX, maxY) to 1 whichever way round they lie. A side narrower than a viewport pixel
    // is widened to one pixel about its middle.
    static void BuildCustomMapping(const KVX_Viewport& viewport, float minX, float minY, float maxX, float maxY,
                                   TWEMMatrix4& out);

    // ==== fields ====
    float Thickness = 0.1f;      // the line width in viewport units; the "Thickness" option
    unsigned char Freehand = 0;  // the point list follows the pointer while it is held
    unsigned char ClosePath = 0; // the line's last point joins its first
};

// -1..1 onto 0..1 on x, y and z.
void MakeUnitBiasMatrix(TWEMMatrix4& out);
