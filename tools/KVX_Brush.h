#pragma once
// The base of every tool with a round tip that follows the pointer: the selection brushes
// and the picker, and through the paint brush base every paint brush. It keeps the points
// of the current stroke, offers Size, Strength and Hardness, and uses the KVX_Brush
// family's brush values.
//
// Map of this file:
//   overrides of KVX_Tool
//   appended, in slot order
#include "tools/KVX_SharedBrushValues.h"
#include "tools/KVX_Tool.h"

#include <cstdint>
#include <memory>
#include <vector>

// One sample of a stroke.
struct KVX_Brush_Point {
    float X = 0.0f; // viewport coordinates
    float Y = 0.0f;
    float Weight = 1.0f;
    unsigned char Flag = 0;
    int32_t Index = 0; // the point's position in the stroke when it was appended
    unsigned char Done = 0;
};

class KVX_Brush : public KVX_Tool {
public:
    KVX_Brush();
    ~KVX_Brush() override;

    // ==== overrides of KVX_Tool ====
    bool ShowsBrushOptions() const override { return true; }
    bool HasDepthDirection() const override { return false; }
    bool AllowsCullingNone() const override { return true; }
    bool AllowsCullingBackface() const override { return true; }
    bool AllowsCullingPerVertex() const override { return true; }
    // The culling manager's requested method.
    int32_t GetCullingMethod() const override;
    // Size, Strength and Hardness.
    void CreateParameters() override;
    // Deletes the stroke's points.
    void ClearBrushPoints() override;
    bool HidesSystemCursor() const override { return false; }
    KVX_BRUSH_VALUE_FAMILY(GeometryBrushValues, GeometryBrushValues)

    // ==== appended, in slot order ====
    virtual bool ApplyAtPoint(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y);
    // A white outline of the rectangle (x +- w, y +- h), then a black one a pixel outside it.
    virtual void DrawRectangle2D(KVX_Viewport* viewport, float x, float y, float halfWidth, float halfHeight);
    virtual bool IsPointInside(KVX_Viewport* viewport, float x, float y, const KVX_Brush_Point& point);
    // A polyline through the points (from firstIndex on) to (x, y), closed to the first
    // point when asked, with point markers when asked. Nothing without points.
    virtual void DrawPathPreview(float x, float y, bool closing, bool markers, int32_t firstIndex);

    // Appends a point at (x, y) with weight 0 and its position as index.
    KVX_Brush_Point& AppendPoint(float x, float y);
    const std::vector<std::unique_ptr<KVX_Brush_Point>>& GetPoints() const { return Points; }

protected:
    std::vector<std::unique_ptr<KVX_Brush_Point>> Points;

private:
    void DrawRectangle(KVX_Viewport* viewport, float x, float y, float halfWidth, float halfHeight);
};
