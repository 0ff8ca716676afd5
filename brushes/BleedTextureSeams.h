#pragma once
// Spills the colour and alpha of the texels a UV layout covers into the texels it leaves
// empty, so that a filtered or mip-mapped texture shows no foreign fringe at its seams.
#include <cstdint>

// overdraw: width x height bytes, 255 = covered. rgb (3 bytes a texel) and alpha (1 byte)
// may each be null and are then left alone. Every uncovered texel takes the values of the
// nearest covered texel in the square window of half-size round(outerRadius) around it
// (ties: lower row, then lower column), when that texel lies farther than innerRadius.
// False when the user pressed Escape (abortable only): the texels before the one being
// worked on keep their new values, it and those after keep their old ones.
bool BleedTextureSeams(const uint8_t* overdraw, uint8_t* rgb, uint8_t* alpha, int32_t width, int32_t height,
                       float innerRadius, float outerRadius, bool abortable);

// The same answers from a search of every texel of every window, in the scan order, with
// the progress step every 1001 visited texels: what BleedTextureSeams falls back on when
// the memory for its row answers cannot be had.
bool BleedTextureSeamsByWindow(const uint8_t* overdraw, uint8_t* rgb, uint8_t* alpha, int32_t width, int32_t height,
                               float innerRadius, float outerRadius, bool abortable);
