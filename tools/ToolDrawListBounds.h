#pragma once
// Where a tool draw list's replay may put pixels, found without OpenGL: what a kept picture
// of the viewport must draw again once the overlay is gone.
#include "tools/KVX_ToolDrawList.h"

#include <vector>

// Viewport pixels from the top left, [X0, X1) x [Y0, Y1), within the list's viewport.
struct KVX_DrawListBounds {
    int32_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    bool Empty() const { return X1 <= X0 || Y1 <= Y0; }
};

// One rectangle per primitive, textured quad and image of the list: its corners through
// the matrices its replay starts from (pixels of the list's width and height, y down) and
// those the list sets, widened by the widest line or point so far and a pixel of rounding;
// the whole viewport for one whose corner cannot be placed (behind the eye, not finite).
// Nothing for a list that draws nothing.
std::vector<KVX_DrawListBounds> ToolDrawListBounds(const KVX_ToolDrawList& list);
