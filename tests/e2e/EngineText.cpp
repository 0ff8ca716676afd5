#include "EngineText.h"

#include "tgui/TGui.h"

#include <utility>
#include <vector>

namespace first_hour {

ScreenText FindEngineText(const e2e::Screenshot& shot, int x, int y, int width, int height, std::string_view text)
{
    // The glyphs' pixels of the line, from its top-left corner.
    const TGui_Glyph* glyphs = TGui_GetGlyphs();
    const unsigned char* atlas = TGui_GetFontAtlas();
    std::vector<std::pair<int, int>> ink;
    int pen = 0;
    for (const char c : text) {
        const TGui_Glyph& g = glyphs[static_cast<unsigned char>(c) & 127];
        for (int gy = 0; gy < g.Height; ++gy)
            for (int gx = 0; gx < g.Advance; ++gx)
                if (atlas[(size_t(g.AtlasY + gy) * TGuiAtlasSize + size_t(g.AtlasX + gx)) * 2 + 1] == 255)
                    ink.emplace_back(pen + gx, gy);
        pen += g.Advance;
    }
    ScreenText found;
    if (ink.empty()) return found;
    const int box = pen * TGuiGlyphHeight - int(ink.size());
    for (int top = y; top + TGuiGlyphHeight <= y + height; ++top)
        for (int left = x; left + pen <= x + width; ++left) {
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
    return found;
}

} // namespace first_hour
