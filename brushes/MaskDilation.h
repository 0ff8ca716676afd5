#pragma once
// The square maximum filter of 8-bit masks.
#include <cstdint>

// Every pixel becomes the largest value within radius pixels in x and in y (the window
// clipped at the borders), computed in place; radius 0 or less changes nothing.
void DilateMaskSquare(uint8_t* pixels, int32_t width, int32_t height, int32_t radius);
