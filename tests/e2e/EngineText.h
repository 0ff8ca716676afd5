#pragma once
// Text the engine windows draw in their built-in font, found on the screen: the font has no
// smoothing, so a line of it is its glyphs' pixels in one colour, which is how a menu shows
// whether an entry is enabled.
#include "DisplayHelpers.h"

#include <string_view>
#include <utility>
#include <vector>

namespace first_hour {

struct ScreenText {
    bool Found = false;
    int X = 0, Y = 0;  // the top-left corner of the text's box (13 pixels high)
    int Width = 0;     // the text's width in the font
    e2e::Colour Ink{}; // the colour of its pixels
    int CentreX() const { return X + Width / 2; }
    int CentreY() const { return Y + 6; }
};

// The pixels of the text's glyphs from its box's top-left corner; width: the text's width.
std::vector<std::pair<int, int>> EngineTextInk(std::string_view text, int& width);

// The first place in the area (rows top first) where every pixel of the text's glyphs has
// one colour that holds few of the box's other pixels.
ScreenText FindEngineText(const e2e::Screenshot& shot, int x, int y, int width, int height, std::string_view text);
// The same on the display now, of that area alone.
ScreenText FindEngineText(e2e::Display& display, int x, int y, int width, int height, std::string_view text);

} // namespace first_hour
