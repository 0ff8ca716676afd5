#pragma once
// The widget toolkit's process-wide set-up: colour scheme, the built-in 13-pixel font with
// its markup ("[b]" bold, "[u]" underline), the list of masters.
//
// Map of this file:
//   the colour scheme
//   the font
//   masters
#include <cstdint>
#include <string_view>

template <class T>
class WEMList;
class TGui_Master;

// Default background colours of the widgets (red, green, blue in 0..1).
extern float TGuiDefaultBackground1[3];
extern float TGuiDefaultBackground2[3];

// ==== the colour scheme (r, g, b in 0..1) ====
// 0..1, scales the interface colours; a per-user setting, kept in the application's
// settings file.
extern float InterfaceBrightness;
extern float TGuiTextColour[3];         // labels; arrows of enabled nodes
extern float TGuiFaceColour[3];         // default face of every node
extern float TGuiAccentColour[3];       // default second face; sliders
extern float TGuiSliderShade[3];        // sliders
extern float TGuiFaceTextColour[3];     // text on title bars, menu bar, fields, gauges, lists
extern float TGuiFieldColour[3];        // edit fields, menus, gauges, drop-down boxes, lists
extern float TGuiButtonColour[3];       // buttons
extern float TGuiBarLight[3];           // left end of title bars, the menu bar, panel titles
extern float TGuiBarDark[3];            // right end of the same
extern float TGuiGaugeRed[3];           // gauges
extern float TGuiGaugeYellow[3];        // gauges
extern float TGuiBevelLight[3];         // top and left bevel edges
extern float TGuiBevelDark[3];          // right and bottom bevel edges
extern float TGuiDisabledTextColour[3]; // labels of disabled nodes

// The toolkit's default colours.
void TGui_SetColourScheme();
// Selects the built-in bitmap font.
void TGui_Init();
// Deletes the list of masters.
void TGui_Shutdown();

// ==== the font ====
// One record per 7-bit character code: atlas cell and advance (the cell's width).
struct TGui_Glyph {
    int32_t AtlasX, AtlasY, Advance, Height;
};
constexpr int TGuiAtlasSize = 128;
constexpr int TGuiGlyphHeight = 13;
// The glyph table (128 records) and the atlas (luminance and alpha per pixel, rows top first).
const TGui_Glyph* TGui_GetGlyphs();
const unsigned char* TGui_GetFontAtlas();
// Advance of one character as the text routines measure it (codes of 128 and above: glyph 0).
int TGui_CharAdvance(unsigned char character);
// Width in pixels of one line with its markup; a lone "&" takes no room and draws nothing,
// "&&" shows one "&".
int TGui_TextWidth(std::string_view text);
// Draws one line with its top-left corner at (x, y + 1) in the current colour.
void TGui_DrawText(std::string_view text, float x, float y, float z);
// One character as its glyph, no markup, top-left corner at (x, y + 1) (edit fields).
void TGui_DrawGlyph(unsigned char character, float x, float y);
// (Re)creates the font texture in the current GL context.
void TGui_CreateFontTexture();

// ==== masters ====
// Every master of the process; null before the first master and after TGui_Shutdown.
WEMList<TGui_Master*>* TGui_GetMasters();
