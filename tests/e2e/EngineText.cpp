/*
 * Finds a line of built-in-font text in a screenshot by its pixels. EngineTextInk turns the text
 * into ink offsets from its box's corner, and FindEngineText slides that pattern over the area,
 * row by row, until one place matches. A match needs all ink in one colour, taken from the first
 * ink pixel, and that colour rare in the rest of the box, so a plain surface doesn't pass.
 */
#include "EngineText.h"

#include "tgui/TGui.h"

#include <utility>
#include <vector>

namespace first_hour {

std::vector<std::pair<int, int>> EngineTextInk(std::string_view text, int& width)
{
    const TGui_Glyph* glyphs = TGui_GetGlyphs();
    const unsigned char* atlas = TGui_GetFontAtlas();
    std::vector<std::pair<int, int>> ink;
    width = 0;
    for (const char c : text) {
        // The mask keeps the index within 0 to 127, so a byte above that draws as another
        // character's glyph.
        const TGui_Glyph& g = glyphs[static_cast<unsigned char>(c) & 127];
        for (int gy = 0; gy < g.Height; ++gy)
            for (int gx = 0; gx < g.Advance; ++gx)
                if (atlas[(size_t(g.AtlasY + gy) * TGuiAtlasSize + size_t(g.AtlasX + gx)) * 2 + 1] == 255)
                    ink.emplace_back(width + gx, gy);
        // Advanced only after the glyph's pixels, which are offset by the width of the characters
        // before it.
        width += g.Advance;
    }
    return ink;
}

ScreenText FindEngineText(const e2e::Screenshot& shot, int x, int y, int width, int height, std::string_view text)
{
    int pen = 0;
    const std::vector<std::pair<int, int>> ink = EngineTextInk(text, pen);
    ScreenText found;
    // Empty or blank text has no ink, and ink[0] is read below.
    if (ink.empty()) return found;
    // The box's pixels that are not ink: 20 wide and 13 high with 60 ink pixels leaves 200, so up
    // to 20 may share the ink's colour.
    const int box = pen * TGuiGlyphHeight - int(ink.size());
    const uint32_t* rows[TGuiGlyphHeight];
    for (int top = y; top + TGuiGlyphHeight <= y + height; ++top) {
        bool rowsHeld = true;
        for (int by = 0; by < TGuiGlyphHeight; ++by) rowsHeld = (rows[by] = shot.Row(top + by - shot.Top)) && rowsHeld;
        for (int left = x; left + pen <= x + width; ++left) {
            const int bx0 = left - shot.Left;
            if (rowsHeld && bx0 >= 0 && bx0 + pen <= shot.Width) {
                // The whole box is in the grab: the words compared as At would compare their colours.
                const uint32_t colour = rows[ink[0].second][bx0 + ink[0].first] & 0xffffff;
                bool same = true;
                for (const auto& [ix, iy] : ink)
                    if ((rows[iy][bx0 + ix] & 0xffffff) != colour) {
                        same = false;
                        break;
                    }
                if (!same) continue;
                // Starts below zero because the count over the whole box includes the ink itself.
                int alike = -int(ink.size());
                for (int by = 0; by < TGuiGlyphHeight; ++by)
                    for (int bx = 0; bx < pen; ++bx) alike += (rows[by][bx0 + bx] & 0xffffff) == colour;
                if (alike * 10 > box) continue;
                return {true, left, top, pen, shot.At(left + ink[0].first, top + ink[0].second)};
            }
            // Boxes not wholly inside the grab are compared pixel by pixel through At, under the
            // same two tests.
            const e2e::Colour colour = shot.At(left + ink[0].first, top + ink[0].second);
            bool same = true;
            for (const auto& [ix, iy] : ink)
                if (shot.At(left + ix, top + iy) != colour) {
                    same = false;
                    break;
                }
            if (!same) continue;
            int alike = -int(ink.size());
            for (int by = 0; by < TGuiGlyphHeight; ++by)
                for (int bx = 0; bx < pen; ++bx) alike += shot.At(left + bx, top + by) == colour;
            if (alike * 10 > box) continue;
            found = {true, left, top, pen, colour};
            return found;
        }
    }
    return found;
}

ScreenText FindEngineText(e2e::Display& display, int x, int y, int width, int height, std::string_view text)
{
    return FindEngineText(display.GrabArea(x, y, width, height), x, y, width, height, text);
}

} // namespace first_hour
