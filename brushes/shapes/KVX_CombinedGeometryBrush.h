#pragma once
// The "Shape Brush": a rectangle or an ellipse dragged out in a viewport, or a polygon
// placed corner by corner (or drawn freehand), painted at the end of the stroke onto every
// polygon it covers on screen. While the button is held the shape is previewed.
#include "brushes/shapes/KVX_GeometryBrush.h"
#include "tools/KVX_ToolDrawList.h"

class WEMEvent;

class KVX_CombinedGeometryBrush : public KVX_GeometryBrush {
public:
    static constexpr int32_t Rectangle = 0, Ellipse = 1, Polygon = 2;

    KVX_CombinedGeometryBrush();

    // "Type" at the head, the geometry options, then "Use Brush Shape", "Create from
    // Center" (rectangle and ellipse) and "Freehand" (polygon).
    void CreateParameters() override;
    // Drag mode, except for a polygon without Freehand: one corner per left press and
    // Enter applies.
    bool OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y) override;
    // The preview of the shape type.
    void DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    // The shape's mask into the stroke mask, and the stroke bounds.
    void ApplyShapeStroke(KVX_Mesh* mesh, KVX_Viewport* viewport) override;
    // Rectangle and ellipse: x1 = A.x, y1 = B.y, x2 = B.x, y2 = A.y for the corners A and B
    // (the image follows the drag's direction); polygon: the point bounds.
    void GetShapeBounds(float& x1, float& y1, float& x2, float& y2, float x, float y) override;

    // The "Type" list's requests (KVX_Parameter::Request*); false for an option that is no
    // shape brush's, an entry outside 0..2 to choose, or another request.
    static bool FormatShapeType(WEMEvent* event);

    // The rectangle's corners A and B from the stroke start and the last pointer point.
    void GetRectangleCorners(KVX_ToolPoint& a, KVX_ToolPoint& b) const;
    void DrawRectanglePreview(KVX_Viewport* viewport);
    void DrawEllipsePreview(KVX_Viewport* viewport);
    void DrawPolygonPreview(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y);
    // The brush image over the shape while the image is not tiled: the primitive opened
    // textured with it, white at Strength; false (nothing drawn) without one.
    bool BeginImagePreview(KVX_ToolDrawList& list, KVX_DrawPrimitive primitive);
    void EndImagePreview(KVX_ToolDrawList& list);

    int32_t ShapeType = Rectangle;

    // Shared by every shape brush, never saved.
    static unsigned char UseBrushShape;
    static unsigned char CreateFromCenter;
};
