#pragma once
// A snapshot of a viewport's rectangle of the frame buffer, drawn back later instead of
// rendering the scene again. Textures must have power-of-two sides, so the rectangle is
// covered by power-of-two tiles, each a texture of its own. GUI thread, context current.
#include "foundation/WEMList.h"

#include <cstdint>

struct TWEM_SubDiv_Rect_To_Power_Of_2_Node {
    int32_t X = 0, Y = 0, Width = 0, Height = 0;   // relative to the rectangle's lower-left
    uint32_t Texture = 0;                          // 0 until the first capture
};

using TWEMTileList = WEMList<TWEM_SubDiv_Rect_To_Power_Of_2_Node*>;

// Appends (new) tiles covering (x, y, w, h) with power-of-two sides of at least 32, the sides
// limited by maxWidth / maxHeight when they are positive. Tiles may reach beyond the right
// and top edges; inside the rectangle every pixel is covered exactly once. An empty
// rectangle gives no tiles.
void SubDivRectToPowerOf2(TWEMTileList& tiles, int32_t x, int32_t y, int32_t w, int32_t h,
                          int32_t maxWidth, int32_t maxHeight);

// Height of the GL canvas in pixels (0 when there is none). The engine window installs its
// GetCanvasHeight here; null (the default) answers 0.
using TWEMCanvasHeightFn = int32_t (*)();
void SetCanvasHeightSource(TWEMCanvasHeightFn source);
// What the installed source answers; 0 without one.
int32_t GetCanvasHeightFromSource();

class TWEMTiledImage {
public:
    // 0: read back into memory, 1: one texture, 2: power-of-two tiles (what viewports use).
    enum { ModePixels = 0, ModeTexture = 1, ModeTiles = 2 };

    TWEMTiledImage() = default;
    ~TWEMTiledImage();
    TWEMTiledImage(const TWEMTiledImage&) = delete;
    TWEMTiledImage& operator=(const TWEMTiledImage&) = delete;

    // Rectangle in window pixels, y from the top of the window. Returns the mode.
    int32_t Capture(int32_t x, int32_t y, int32_t width, int32_t height);
    // Draws the snapshot into the rectangle of the last capture; nothing before one.
    void Draw();
    // Deletes the textures, the read-back buffer and the tiles.
    void Destroy();

    int32_t Width = 0, Height = 0;
    unsigned char Captured = 0;
    uint32_t Captures = 0;
    int32_t RectX = 0, RectY = 0, RectWidth = 0, RectHeight = 0;
    uint32_t Texture = 0;
    int32_t Mode = ModeTiles;
    unsigned char* Pixels = nullptr;   // RGB, Width x Height, mode 0
    TWEMTileList Tiles;

private:
    int32_t LowerEdge() const;         // the rectangle's lower edge in GL window coordinates
    void SetupRectView() const;
};
