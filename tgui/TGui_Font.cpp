// The built-in 13-pixel font: glyphs drawn from strokes on a pixel grid, packed into a
// 128 x 128 luminance-alpha atlas, measured and drawn with the "[b]" and "[u]" markup.
//
// Map of this file:
//   glyph strokes  ====    each printable character as polylines on its cell
//   atlas          ====            packing rule and rasterising
//   width and drawing
#include "tgui/TGui.h"

#include <GL/gl.h>

#include <array>
#include <cstdlib>
#include <mutex>

namespace {

// ==== glyph strokes ====
// Cell rows 0..12: capitals and ascenders start at row 3, the x-height at row 5, the
// baseline is row 10, descenders reach row 12. Ink stays in columns 0 .. advance - 2, so
// one column separates neighbours. A stroke is a polyline "x,y x,y ..."; "|" starts the
// next one; a single point is a dot.
struct GlyphSource {
    char Character;
    int Advance;
    const char* Strokes;
};

constexpr GlyphSource Sources[] = {
    {' ', 3, ""},
    {'!', 3, "0,3 0,8|0,10"},
    {'"', 5, "0,3 0,4|2,3 2,4"},
    {'#', 7, "1,4 1,10|4,4 4,10|0,6 5,6|0,8 5,8"},
    {'$', 6, "4,4 1,4 0,5 0,6 1,7 3,7 4,8 4,9 3,10 0,10|2,3 2,11"},
    {'%', 8, "0,3 1,3 1,4 0,4|6,3 0,10|5,9 6,9 6,10 5,10"},
    {'&', 6, "4,10 1,6 1,4 2,3 3,4 3,5 0,8 0,9 1,10 2,10 4,8"},
    {'\'', 2, "0,3 0,4"},
    {'(', 3, "1,2 0,3 0,10 1,11"},
    {')', 3, "0,2 1,3 1,10 0,11"},
    {'*', 4, "0,3 2,5|2,3 0,5|1,3 1,5"},
    {'+', 6, "2,5 2,9|0,7 4,7"},
    {',', 3, "1,9 1,10 0,11"},
    {'-', 3, "0,7 1,7"},
    {'.', 3, "0,10"},
    {'/', 5, "3,3 0,10"},
    {'0', 6, "1,3 3,3 4,4 4,9 3,10 1,10 0,9 0,4 1,3"},
    {'1', 6, "1,4 2,3 2,10|1,10 3,10"},
    {'2', 6, "0,4 1,3 3,3 4,4 4,5 0,9 0,10 4,10"},
    {'3', 6, "0,3 4,3 2,6 3,6 4,7 4,9 3,10 1,10 0,9"},
    {'4', 6, "3,3 0,7 4,7|3,3 3,10"},
    {'5', 6, "4,3 0,3 0,6 3,6 4,7 4,9 3,10 0,10"},
    {'6', 6, "3,3 1,3 0,4 0,9 1,10 3,10 4,9 4,7 3,6 0,6"},
    {'7', 6, "0,3 4,3 4,4 2,7 2,10"},
    {'8', 6, "1,3 3,3 4,4 4,5 3,6 1,6 0,5 0,4 1,3|1,6 0,7 0,9 1,10 3,10 4,9 4,7 3,6"},
    {'9', 6, "4,6 1,6 0,5 0,4 1,3 3,3 4,4 4,9 3,10 1,10"},
    {':', 3, "0,6|0,10"},
    {';', 3, "1,6|1,9 1,10 0,11"},
    {'<', 6, "4,4 0,7 4,10"},
    {'=', 6, "0,6 4,6|0,8 4,8"},
    {'>', 6, "0,4 4,7 0,10"},
    {'?', 6, "0,4 1,3 3,3 4,4 4,5 2,7 2,8|2,10"},
    {'@', 11, "7,6 5,6 4,7 4,8 5,9 7,9 7,6|7,9 8,9 9,8 9,5 8,4 7,3 2,3 1,4 0,5 0,9 1,10 2,11 8,11"},
    {'A', 7, "0,10 0,5 2,3 3,3 5,5 5,10|0,7 5,7"},
    {'B', 7, "0,10 0,3 4,3 5,4 5,5 4,6 0,6|4,6 5,7 5,9 4,10 0,10"},
    {'C', 7, "5,4 4,3 1,3 0,4 0,9 1,10 4,10 5,9"},
    {'D', 8, "0,3 0,10 4,10 6,8 6,5 4,3 0,3"},
    {'E', 7, "5,3 0,3 0,10 5,10|0,6 4,6"},
    {'F', 6, "4,3 0,3 0,10|0,6 3,6"},
    {'G', 8, "6,4 5,3 1,3 0,4 0,9 1,10 5,10 6,9 6,7 3,7"},
    {'H', 8, "0,3 0,10|6,3 6,10|0,6 6,6"},
    {'I', 3, "0,3 0,10"},
    {'J', 5, "3,3 3,9 2,10 1,10 0,9"},
    {'K', 7, "0,3 0,10|5,3 0,7|2,6 5,10"},
    {'L', 6, "0,3 0,10 4,10"},
    {'M', 9, "0,10 0,3 3,6 4,6 7,3 7,10"},
    {'N', 8, "0,10 0,3 6,10 6,3"},
    {'O', 8, "1,3 5,3 6,4 6,9 5,10 1,10 0,9 0,4 1,3"},
    {'P', 7, "0,10 0,3 4,3 5,4 5,5 4,6 0,6"},
    {'Q', 8, "1,3 5,3 6,4 6,9 5,10 1,10 0,9 0,4 1,3|4,9 6,11"},
    {'R', 8, "0,10 0,3 5,3 6,4 6,5 5,6 0,6|3,6 6,10"},
    {'S', 7, "5,4 4,3 1,3 0,4 0,5 1,6 4,6 5,7 5,9 4,10 1,10 0,9"},
    {'T', 7, "0,3 4,3|2,4 2,10"},
    {'U', 8, "0,3 0,9 1,10 5,10 6,9 6,3"},
    {'V', 7, "0,3 0,5 2,10|3,10 5,5 5,3"},
    {'W', 11, "0,3 2,10 4,5 5,5 7,10 9,3"},
    {'X', 7, "0,3 5,10|5,3 0,10"},
    {'Y', 7, "0,3 2,6|4,3 2,6 2,10"},
    {'Z', 7, "0,3 5,3 5,4 0,9 0,10 5,10"},
    {'[', 3, "1,2 0,2 0,11 1,11"},
    {'\\', 5, "0,3 3,10"},
    {']', 3, "0,2 1,2 1,11 0,11"},
    {'^', 6, "0,6 2,3 4,6"},
    {'_', 6, "0,11 4,11"},
    {'`', 3, "0,2 1,3"},
    {'a', 6, "0,5 3,5 4,6 4,10 1,10 0,9 0,8 1,7 4,7"},
    {'b', 6, "0,3 0,10 3,10 4,9 4,6 3,5 0,5"},
    {'c', 6, "4,5 1,5 0,6 0,9 1,10 4,10"},
    {'d', 6, "4,3 4,10 1,10 0,9 0,6 1,5 4,5"},
    {'e', 6, "0,7 4,7 4,6 3,5 1,5 0,6 0,9 1,10 4,10"},
    {'f', 3, "1,3 0,4 0,10|0,6 1,6"},
    {'g', 6, "4,5 1,5 0,6 0,8 1,9 4,9|4,5 4,11 3,12 0,12"},
    {'h', 6, "0,3 0,10|0,6 1,5 3,5 4,6 4,10"},
    {'i', 2, "0,3|0,5 0,10"},
    {'j', 2, "0,3|0,5 0,12"},
    {'k', 6, "0,3 0,10|4,5 0,8|2,7 4,10"},
    {'l', 2, "0,3 0,10"},
    {'m', 8, "0,5 0,10|0,6 1,5 2,5 3,6 3,10|3,6 4,5 5,5 6,6 6,10"},
    {'n', 6, "0,5 0,10|0,6 1,5 3,5 4,6 4,10"},
    {'o', 6, "1,5 3,5 4,6 4,9 3,10 1,10 0,9 0,6 1,5"},
    {'p', 6, "0,5 0,12|0,5 3,5 4,6 4,9 3,10 0,10"},
    {'q', 6, "4,5 4,12|4,5 1,5 0,6 0,9 1,10 4,10"},
    {'r', 3, "0,5 0,10|0,6 1,5"},
    {'s', 5, "3,5 1,5 0,6 1,7 2,7 3,8 3,9 2,10 0,10"},
    {'t', 3, "0,3 0,10 1,10|0,5 1,5"},
    {'u', 6, "0,5 0,9 1,10 3,10 4,9|4,5 4,10"},
    {'v', 6, "0,5 2,10 4,5"},
    {'w', 8, "0,5 1,10 3,6 5,10 6,5"},
    {'x', 5, "0,5 3,10|3,5 0,10"},
    {'y', 5, "0,5 0,8 1,9 3,9|3,5 3,11 2,12 0,12"},
    {'z', 5, "0,5 3,5 0,10 3,10"},
    {'{', 4, "2,2 1,3 1,6 0,7 1,8 1,10 2,11"},
    {'|', 2, "0,2 0,12"},
    {'}', 4, "0,2 1,3 1,6 2,7 1,8 1,10 0,11"},
    {'~', 7, "0,7 1,6 2,6 3,7 4,7 5,6"},
};

// Control codes and DEL show a 3-pixel box.
constexpr const char* BoxStrokes = "0,3 2,3 2,10 0,10 0,3";

struct Font {
    std::array<TGui_Glyph, 128> Glyphs{};
    std::array<unsigned char, TGuiAtlasSize * TGuiAtlasSize * 2> Atlas{};
};

// ==== atlas ====

void Plot(Font& font, const TGui_Glyph& glyph, int x, int y)
{
    // A stroke outside its cell would bleed into a neighbour: such a glyph is a bug here.
    if (x < 0 || x >= glyph.Advance || y < 0 || y >= TGuiGlyphHeight) std::abort();
    const size_t at = (size_t(glyph.AtlasY + y) * TGuiAtlasSize + size_t(glyph.AtlasX + x)) * 2;
    font.Atlas[at] = 255;
    font.Atlas[at + 1] = 255;
}

void StrokeLine(Font& font, const TGui_Glyph& glyph, int x0, int y0, int x1, int y1)
{
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    for (;;) {
        Plot(font, glyph, x0, y0);
        if (x0 == x1 && y0 == y1) return;
        const int e2 = 2 * error;
        if (e2 >= dy) {
            error += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            error += dx;
            y0 += sy;
        }
    }
}

void DrawStrokes(Font& font, const TGui_Glyph& glyph, const char* strokes)
{
    const char* p = strokes;
    bool havePoint = false;
    int lastX = 0, lastY = 0;
    while (*p) {
        if (*p == '|') {
            havePoint = false;
            ++p;
            continue;
        }
        if (*p == ' ') {
            ++p;
            continue;
        }
        char* end = nullptr;
        const int x = int(std::strtol(p, &end, 10));
        p = end + 1; // the comma
        const int y = int(std::strtol(p, &end, 10));
        p = end;
        if (havePoint)
            StrokeLine(font, glyph, lastX, lastY, x, y);
        else
            Plot(font, glyph, x, y);
        lastX = x;
        lastY = y;
        havePoint = true;
    }
}

// Cells from x = 1 with a 1-pixel gap, in rows 14 pixels apart from y = 1.
Font BuildFont()
{
    Font font;
    int x = 1, y = 1;
    for (int code = 0; code < 128; ++code) {
        int advance = 0;
        const char* strokes = "";
        if (code == 0) {
            advance = 0;
        } else if (code < 32 || code == 127) {
            advance = 3;
            strokes = BoxStrokes;
        } else {
            for (const GlyphSource& source : Sources)
                if (source.Character == char(code)) {
                    advance = source.Advance;
                    strokes = source.Strokes;
                }
        }
        if (x + advance > TGuiAtlasSize - 1) {
            x = 1;
            y += TGuiGlyphHeight + 1;
        }
        TGui_Glyph& glyph = font.Glyphs[size_t(code)];
        glyph = {x, y, advance, code == 0 ? 0 : TGuiGlyphHeight};
        DrawStrokes(font, glyph, strokes);
        x += advance + 1;
    }
    return font;
}

const Font& TheFont()
{
    static const Font font = BuildFont();
    return font;
}

GLuint FontTexture = 0;
bool FontTextureCreated = false;

// Glyphs are textured quads that pass the alpha test only where the atlas has ink.
void BeginGlyphs();
void EndGlyphs()
{
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
}

// One glyph's quad (inside glBegin(GL_QUADS)), its top-left corner at (left, top).
void GlyphQuad(const TGui_Glyph& g, float left, float top, float z)
{
    constexpr float Scale = 1.0f / TGuiAtlasSize;
    const float s0 = float(g.AtlasX) * Scale, s1 = float(g.AtlasX + g.Advance) * Scale;
    const float t0 = float(g.AtlasY) * Scale, t1 = float(g.AtlasY + TGuiGlyphHeight) * Scale;
    const float right = left + float(g.Advance), bottom = top + float(TGuiGlyphHeight);
    glTexCoord2f(s0, t0);
    glVertex3f(left, top, z);
    glTexCoord2f(s1, t0);
    glVertex3f(right, top, z);
    glTexCoord2f(s1, t1);
    glVertex3f(right, bottom, z);
    glTexCoord2f(s0, t1);
    glVertex3f(left, bottom, z);
}

// ==== width and drawing ====

// Reads a line with its markup. Visit(character, bold, underline) is called for every
// character that is measured and drawn; tabs arrive as '\t'.
template <class Visit>
void WalkText(std::string_view text, Visit&& visit)
{
    bool inTag = false, closing = false, bold = false, underline = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '[') {
            inTag = true;
            closing = false;
            continue;
        }
        if (c == ']') {
            inTag = false;
            continue;
        }
        if (inTag) {
            if (c == '/')
                closing = true;
            else if (c == 'b' || c == 'B')
                bold = !closing;
            else if (c == 'u' || c == 'U')
                underline = !closing;
            continue;
        }
        // "&" marks a menu key and shows nothing; "&&" stands for one "&".
        if (c == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                ++i;
                visit(c, bold, underline);
            }
            continue;
        }
        // Not in the font: neither measured nor drawn.
        if (c >= 128) continue;
        visit(c, bold, underline);
    }
}

int SpaceAdvance()
{
    return TheFont().Glyphs[static_cast<unsigned char>(' ')].Advance;
}

} // namespace

const TGui_Glyph* TGui_GetGlyphs()
{
    return TheFont().Glyphs.data();
}

const unsigned char* TGui_GetFontAtlas()
{
    return TheFont().Atlas.data();
}

int TGui_CharAdvance(unsigned char character)
{
    if (character == '\t') return 4 * SpaceAdvance();
    return TheFont().Glyphs[character < 128 ? character : 0].Advance;
}

int TGui_TextWidth(std::string_view text)
{
    // The same reading as WalkText. Most labels hold no markup: their width is the plain sum
    // of the advances, taken in one pass that also notes whether any character needs the
    // markup reading ("[", "]", "&", tab, codes of 128 and above).
    constexpr uint16_t Special = 0x100;
    struct Table {
        uint16_t Entry[256];
        Table()
        {
            const TGui_Glyph* glyphs = TheFont().Glyphs.data();
            for (int c = 0; c < 256; ++c) Entry[c] = c < 128 ? uint16_t(glyphs[c].Advance) : Special;
            for (const int c : {'[', ']', '&', '\t'}) Entry[c] = Special;
        }
    };
    static const Table table;
    const unsigned char* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = begin + text.size();
    unsigned sum = 0, seen = 0;
    for (const unsigned char* p = begin; p < end; ++p) {
        const unsigned entry = table.Entry[*p];
        sum += entry;
        seen |= entry;
    }
    if (!(seen & Special)) return int(sum);

    int width = 0;
    int boldExtra = 0;
    const unsigned char* p = begin;
    while (p < end) {
        const unsigned char c = *p++;
        const unsigned entry = table.Entry[c];
        if (!(entry & Special)) {
            width += int(entry) + boldExtra;
            continue;
        }
        if (c == '[') {
            // A tag, up to its "]": "/" closes, "b" switches bold.
            bool closing = false;
            for (; p < end && *p != ']'; ++p) {
                if (*p == '[')
                    closing = false;
                else if (*p == '/')
                    closing = true;
                else if (*p == 'b' || *p == 'B')
                    boldExtra = closing ? 0 : 1;
            }
            if (p < end) ++p;
        } else if (c == '&') {
            if (p < end && *p == '&') {
                ++p;
                width += TheFont().Glyphs[static_cast<unsigned char>('&')].Advance + boldExtra;
            }
        } else if (c == '\t') {
            width += 4 * TheFont().Glyphs[static_cast<unsigned char>(' ')].Advance;
        }
        // "]" outside a tag and codes of 128 and above are neither measured nor drawn.
    }
    return width;
}

void TGui_CreateFontTexture()
{
    const Font& font = TheFont();
    if (FontTextureCreated) glDeleteTextures(1, &FontTexture);
    glGenTextures(1, &FontTexture);
    glBindTexture(GL_TEXTURE_2D, FontTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    GLint saved = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &saved);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, TGuiAtlasSize, TGuiAtlasSize, 0, GL_LUMINANCE_ALPHA,
                 GL_UNSIGNED_BYTE, font.Atlas.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, saved);
    FontTextureCreated = true;
}

namespace {

void BeginGlyphs()
{
    if (!FontTextureCreated) TGui_CreateFontTexture();
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_EQUAL, 1.0f);
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, FontTexture);
}

} // namespace

void TGui_DrawText(std::string_view text, float x, float y, float z)
{
    BeginGlyphs();
    const TGui_Glyph* glyphs = TheFont().Glyphs.data();
    float pen = x;
    const float top = y + 1.0f;
    WalkText(text, [&](unsigned char c, bool bold, bool underline) {
        if (c == '\t') {
            pen += float(4 * SpaceAdvance());
            return;
        }
        const TGui_Glyph& g = glyphs[c];
        glBegin(GL_QUADS);
        GlyphQuad(g, pen, top, z);
        if (bold) {
            if (c == '-' || c == '_') {
                // Thickened instead of widened: a copy to the right, then both one pixel up.
                const float shift = c == '-' ? 2.0f : 1.0f;
                GlyphQuad(g, pen + shift, top, z);
                GlyphQuad(g, pen, top - 1.0f, z);
                GlyphQuad(g, pen + shift, top - 1.0f, z);
            } else {
                GlyphQuad(g, pen + 1.0f, top, z);
            }
        }
        glEnd();
        if (underline) {
            const int advance = g.Advance;
            const int length = advance > 5 ? advance : 5;
            const float k = float((length - advance) / 2);
            const float row = top + 12.0f + 0.5f;
            glDisable(GL_TEXTURE_2D);
            glBegin(GL_LINES);
            glVertex3f(pen - k, row, z);
            glVertex3f(pen + float(length) - k + (bold ? 1.0f : 0.0f), row, z);
            glEnd();
            glEnable(GL_TEXTURE_2D);
        }
        // Bold takes one pixel more, as the width counts it.
        pen += float(g.Advance + (bold ? 1 : 0));
    });
    EndGlyphs();
}

void TGui_DrawGlyph(unsigned char character, float x, float y)
{
    if (character >= 128 || character == '\t') return;
    BeginGlyphs();
    glBegin(GL_QUADS);
    GlyphQuad(TheFont().Glyphs[character], x, y + 1.0f, 0.0f);
    glEnd();
    EndGlyphs();
}
