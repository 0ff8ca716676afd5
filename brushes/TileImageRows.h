#pragma once
// One row of the brush tile images: RGBA source pixels to the colourised RGBA row and its
// RGB and alpha planes, with the stencil or the tint and the left-right flip.
#include <cstdint>

struct TileImageRows {
    enum ModeKind { Copy, Stencil, Tint };

    int32_t Width = 0;
    ModeKind Mode = Copy;
    bool FlipX = false;
    float Colour[3] = {1.0f, 1.0f, 1.0f};      // the primary colour, each in 0..1
    unsigned char StencilColour[3] = {0, 0, 0}; // trunc(Colour x 255)

    // Each row holds Width pixels; the source is not one of the outputs.
    void Run(const unsigned char* source, unsigned char* rgba, unsigned char* rgb, unsigned char* alpha) const;
};
