#pragma once
// The shape brush's masks: a rectangle, an ellipse or a polygon filled into the stroke
// mask (one byte per viewport pixel, row 0 at the bottom), with full cover (255) or, with
// "Use Brush Shape", with the brush tip stretched over the shape's box. Each builder clears
// the mask first and answers the stroke bounds it sets. Every write stays inside the mask.
#include "tools/KVX_Tool.h"

#include <cstdint>

struct KVX_ShapeMask {
    uint8_t* Pixels = nullptr; // Width x Height bytes
    int32_t Width = 0, Height = 0;
    const uint8_t* Tip = nullptr; // the sampled tip, read only with UseBrushShape
    int32_t TipWidth = 0, TipHeight = 0;
    bool UseBrushShape = false;
};

// In viewport coordinates; empty while min > max.
struct KVX_ShapeBounds {
    float MinX = 1.0f, MinY = 1.0f, MaxX = -1.0f, MaxY = -1.0f;
};

// The byte of a w x h grey image at texel position (x, y), bilinear between the texel
// centres and clamped at the edges; a position that is not a number reads texel 0. 0 for
// an empty image.
uint8_t SampleGreyBilinear(const uint8_t* image, int32_t w, int32_t h, float x, float y);

// Even-odd rule at texel (i, j) for the closed polygon through count vertices (x, y pairs
// of whole values): an edge counts when j lies in (its lower y, its upper y], it is not
// horizontal, and its crossing of row j is at i or to its right. 255 inside, else 0.
uint8_t IsInsidePolygon(const float* vertices, int32_t count, int32_t i, int32_t j);

// start is the stroke start S, last the last pointer point C (viewport coordinates).
// From the centre: S is the shape's centre, C a corner (rectangle) or on the rim (ellipse).
KVX_ShapeBounds BuildRectangleMask(const KVX_ShapeMask& mask, KVX_ToolPoint start, KVX_ToolPoint last, bool fromCentre);
KVX_ShapeBounds BuildEllipseMask(const KVX_ShapeMask& mask, KVX_ToolPoint start, KVX_ToolPoint last, bool fromCentre);
// points: count (x, y) pairs in viewport coordinates, the polygon's corners in order.
KVX_ShapeBounds BuildPolygonMask(const KVX_ShapeMask& mask, const float* points, int32_t count);
