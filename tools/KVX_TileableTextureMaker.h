#pragma once
// The tileable texture maker: one button builds nine flat squares in a 3 x 3 grid, each
// carrying the whole highlighted map, facing the viewer in the current viewport. A stroke
// across the border of two squares paints both opposite edges of the map, so the paint
// flows over its seams as it will when the texture repeats.
#include "tools/KVX_Tool.h"

class KVX_TileableTextureMaker : public KVX_Tool {
public:
    KVX_TileableTextureMaker();
    // The button "Create Tileable Objects".
    void CreateParameters() override;
};

// The button's handler; the event's target is the button's option, which must belong to
// a tileable texture maker. False (nothing made) without one or without a highlighted map.
bool HandleCreateTileableObjects(WEMEvent* event);
