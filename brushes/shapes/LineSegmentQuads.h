#pragma once
// A thick polyline as quads: one per segment of the path, widened by a half width on both
// sides, and one per inner corner filling the gap on the outer side of the turn (a miter
// that turns into a bevel as the turn goes back on itself). The line has no end caps.
#include "tools/KVX_Brush.h"

#include <memory>
#include <vector>

struct KVX_LineSegmentQuad {
    KVX_ToolPoint C[4];       // viewport coordinates; filled as (c0, c1, c2) and (c0, c2, c3)
    unsigned char IsJoin = 0; // 0 a segment quad, 1 a join quad at a corner of the path
};

// Appends the quads of the path through points to out (which is not cleared): for n
// points the segments P0 -> P1 ... Pn-2 -> Pn-1, each followed by the join at its start
// point from the second on; with close and n >= 3 the join at P0 after the first segment,
// and the closing segment Pn-1 -> P0 with its join last. Every quad turns from +x towards
// +y, so that both of its triangles face the same way. aspect is the viewport's height
// over its width. Directions are normalised in plain single precision, so every machine
// builds the same quads.
void BuildLineSegmentQuads(const std::vector<std::unique_ptr<KVX_Brush_Point>>& points,
                           std::vector<KVX_LineSegmentQuad>& out, bool close, float halfWidth, float aspect);
