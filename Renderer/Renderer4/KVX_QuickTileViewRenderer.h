#pragma once
// The tile preview's renderer, which the engine start installs in the brush tile manager:
// the viewport's brush tile view (display mode 6) drawn in software by the quick renderer
// into a render state of its own, off the screen, so the preview keeps the tile's alpha.
#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "brushes/KVX_BrushTileManager.h"

class KVX_QuickTileViewRenderer : public KVX_TileViewRenderer {
public:
    // The state's picture, RGBA rows bottom first as the renderer makes them; false when no
    // picture of the viewport's size came out (one that cannot be allocated is refused).
    bool RenderTileView(KVX_Viewport& viewport, int32_t threads, TWEMImageMap& out) override;

private:
    KVX_Renderer4 Renderer;
    KVX_Renderer4State State;
};
