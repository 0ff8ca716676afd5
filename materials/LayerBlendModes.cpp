// Layer blend modes.
//
// Map of this file:
//   1. Pixel state and shared steps
//   2. The 30 mode rules
//   3. The rectangle loop
//   4. The mode table
//   5. Hue, lightness and saturation
//   6. Contrast curves
//   7. Clearing and rounding
//
// Notation in the rule comments: d, s are a destination and source channel, D and S their
// pixels; m the pixel's blend factor, g the strength byte; T(v) = v / 255 truncated, looked
// up in Div255Table; "toward X" means d' = d + T((X - d) × m), in 8 bits. (H, L, S) is the
// destination in hue/lightness/saturation, (Hs, Ls, Ss) the source; "HSL X from (h, l, s)"
// means X = HSLToRGB(h, l, s), then toward X per channel. avg = (sR + sG + sB) / 3,
// avg9 = (sR + sG + sB) / 9, k = T(avg × g) >> 1, Curve = ContrastCurveTable,
// W = FalloffTable, G = ThresholdRampTable.
#include "materials/LayerBlendModes.h"

#include "foundation/BlendTables.h"
#include "foundation/ErrorReporting.h"
#include "foundation/HLSColour.h"
#include "materials/KVX_LayerDefinition.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

uint8_t ContrastCurveTable[256][256];

namespace {

// ==== 1. Pixel state and shared steps ====

// Everything a rule may read besides the two pixels. Lives in the loop's frame, so the
// table pointers stay in registers across the byte stores.
struct BlendPixel {
    const uint8_t* Div;      // Div255Table + 65025
    const uint8_t* Falloff;  // W
    const uint8_t* Ramp;     // G
    int G;                   // strength byte
    int M;                   // this pixel's blend factor, 1..255

    // T(v) as the table's byte: exact for v >= 0; for v < 0 only good for adding in 8 bits.
    int T(int v) const { return Div[v]; }
    uint8_t Toward(int d, int x) const { return static_cast<uint8_t>(d + Div[(x - d) * M]); }
    void TowardHSL(uint8_t* d, int h, int l, int s) const
    {
        const uint8_t hsl[3] = {static_cast<uint8_t>(h), static_cast<uint8_t>(l), static_cast<uint8_t>(s)};
        uint8_t x[3];
        HSLToRGB(x, hsl);
        for (int c = 0; c < 3; ++c) d[c] = Toward(d[c], x[c]);
    }
};

inline int SourceSum(const uint8_t* s)
{
    return s[0] + s[1] + s[2];
}

inline int ContrastStep(const uint8_t* s, const BlendPixel& p)
{
    return p.T(SourceSum(s) / 3 * p.G) >> 1;
}

// ==== 2. The 30 mode rules ====
// Each changes the colour of one covered pixel (m > 0); the loop does the alpha.

// 0 Normal: toward X = s
inline void BlendNormal(uint8_t* d, const uint8_t* s, const BlendPixel& p)
{
    for (int c = 0; c < 3; ++c) d[c] = p.Toward(d[c], s[c]);
}

// 1 Lighten: d' = min(255, d + T(m × avg)), the same amount on all three channels
inline void BlendLighten(uint8_t* d, const uint8_t* s, const BlendPixel& p)
{
    const int amount = p.T(p.M * (SourceSum(s) / 3));
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(std::min(255, d[c] + amount));
}

// 2 Darken: d' = max(0, d - T(m × avg)), the same amount on all three channels
inline void BlendDarken(uint8_t* d, const uint8_t* s, const BlendPixel& p)
{
    const int amount = p.T(p.M * (SourceSum(s) / 3));
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(std::max(0, d[c] - amount));
}

// 3 Light Only: toward X = max(d, s)
inline void BlendLightOnly(uint8_t* d, const uint8_t* s, const BlendPixel& p)
{
    for (int c = 0; c < 3; ++c) d[c] = p.Toward(d[c], std::max(d[c], s[c]));
}

// 4 Dark Only: toward X = min(d, s)
inline void BlendDarkOnly(uint8_t* d, const uint8_t* s, const BlendPixel& p)
{
    for (int c = 0; c < 3; ++c) d[c] = p.Toward(d[c], std::min(d[c], s[c]));
}

// 5 Multiply: toward X = T(s × d)
inline void BlendMultiply(uint8_t* d, const uint8_t* s, const BlendPixel& p)
{
    for (int c = 0; c < 3; ++c) d[c] = p.Toward(d[c], p.T(s[c] * d[c]));
}

// 6 Overlay: toward X = T(T(s × d) × (255 - d) + (255 - T((255 - s) × (255 - d))) × d)
inline void BlendOverlay(uint8_t* d, const uint8_t* s, const BlendPixel& p)
{
    for (int c = 0; c < 3; ++c) {
        const int dc = d[c], sc = s[c];
        const int x = p.T(p.T(sc * dc) * (255 - dc) + (255 - p.T((255 - sc) * (255 - dc))) * dc);
        d[c] = p.Toward(dc, x);
    }
}

// 7 Screen: toward X = 255 - T((255 - s) × (255 - d))
inline void BlendScreen(uint8_t* d, const uint8_t* s, const BlendPixel& p)
{
    for (int c = 0; c < 3; ++c) d[c] = p.Toward(d[c], 255 - p.T((255 - s[c]) * (255 - d[c])));
}

// 8 Hard Light: toward X = clamp(d + 2s - 254, 0, 255)
inline void BlendHardLight(uint8_t* d, const uint8_t* s, const BlendPixel& p)
{
    for (int c = 0; c < 3; ++c) d[c] = p.Toward(d[c], std::clamp(d[c] + 2 * s[c] - 254, 0, 255));
}

// 9 Soft Light: toward X = clamp(d + ((s - 127) >> 1), 0, 255), the shift arithmetic
inline void BlendSoftLight(uint8_t* d, const uint8_t* s, const BlendPixel& p)
{
    for (int c = 0; c < 3; ++c) d[c] = p.Toward(d[c], std::clamp(d[c] + ((s[c] - 127) >> 1), 0, 255));
}

// 10 Dodge: q = 255d / (256 - s); toward X = (min(q, 255) × min(d, 8)) >> 3
inline void BlendDodge(uint8_t* d, const uint8_t* s, const BlendPixel& p)
{
    for (int c = 0; c < 3; ++c) {
        const int dc = d[c];
        const int q = 255 * dc / (256 - s[c]);
        d[c] = p.Toward(dc, (std::min(q, 255) * std::min(dc, 8)) >> 3);
    }
}

// 11 Burn: b = 255 + 255(d - 255) / (s + 1), truncated toward zero; w = 8 when d < 248,
//    else 255 - d; toward X = 255 - ((w × (255 - max(b, 0))) >> 3)
inline void BlendBurn(uint8_t* d, const uint8_t* s, const BlendPixel& p)
{
    for (int c = 0; c < 3; ++c) {
        const int dc = d[c];
        const int b = 255 + 255 * (dc - 255) / (s[c] + 1);
        const int w = dc < 248 ? 8 : 255 - dc;
        d[c] = p.Toward(dc, 255 - ((w * (255 - std::max(b, 0))) >> 3));
    }
}

// 12 Exclusion: d' = d + T(e × m) with e = T((255 - 2d) × s) taken with its sign (-255..255)
inline void BlendExclusion(uint8_t* d, const uint8_t* s, const BlendPixel& p)
{
    for (int c = 0; c < 3; ++c) {
        const int dc = d[c];
        const int product = (255 - 2 * dc) * s[c];
        // The table byte of a negative quotient is its low 8 bits; -256 puts the sign back.
        const int e = p.T(product) - (product < 0 && p.T(product) != 0 ? 256 : 0);
        d[c] = static_cast<uint8_t>(dc + p.T(e * p.M));
    }
}

// 13 Difference: toward X = |d - s|
inline void BlendDifference(uint8_t* d, const uint8_t* s, const BlendPixel& p)
{
    for (int c = 0; c < 3; ++c) d[c] = p.Toward(d[c], std::abs(d[c] - s[c]));
}

// 14 Hue: HSL X from (Hs, L, S)
inline void BlendHue(uint8_t* d, const uint8_t* s, const BlendPixel& p)
{
    uint8_t dh[3], sh[3];
    RGBToHSL(dh, d);
    RGBToHSL(sh, s);
    p.TowardHSL(d, sh[0], dh[1], dh[2]);
}

// 15 Hue Up: HSL X from ((H + T(avg9 × g)) mod 256, L, S)
inline void BlendHueUp(uint8_t* d, const uint8_t* s, const BlendPixel& p)
{
    uint8_t dh[3];
    RGBToHSL(dh, d);
    p.TowardHSL(d, (dh[0] + p.T(SourceSum(s) / 9 * p.G)) & 255, dh[1], dh[2]);
}

// 16 Hue Down: HSL X from ((H - T(avg9 × g)) mod 256, L, S)
inline void BlendHueDown(uint8_t* d, const uint8_t* s, const BlendPixel& p)
{
    uint8_t dh[3];
    RGBToHSL(dh, d);
    p.TowardHSL(d, (dh[0] - p.T(SourceSum(s) / 9 * p.G)) & 255, dh[1], dh[2]);
}

// 17 Lightness: HSL X from (H, Ls, T(W[L] × S))
inline void BlendLightness(uint8_t* d, const uint8_t* s, const BlendPixel& p)
{
    uint8_t dh[3], sh[3];
    RGBToHSL(dh, d);
    RGBToHSL(sh, s);
    p.TowardHSL(d, dh[0], sh[1], p.T(p.Falloff[dh[1]] * dh[2]));
}

// 18 Saturation: HSL X from (H, L, S + T(G[S] × (Ss - S))), added in 8 bits
inline void BlendSaturation(uint8_t* d, const uint8_t* s, const BlendPixel& p)
{
    uint8_t dh[3], sh[3];
    RGBToHSL(dh, d);
    RGBToHSL(sh, s);
    p.TowardHSL(d, dh[0], dh[1], static_cast<uint8_t>(dh[2] + p.T(p.Ramp[dh[2]] * (sh[2] - dh[2]))));
}

// 19 Saturation Up: HSL X from (H, L, min(255, S + T(avg × G[S])))
inline void BlendSaturationUp(uint8_t* d, const uint8_t* s, const BlendPixel& p)
{
    uint8_t dh[3];
    RGBToHSL(dh, d);
    p.TowardHSL(d, dh[0], dh[1], std::min(255, dh[2] + p.T(SourceSum(s) / 3 * p.Ramp[dh[2]])));
}

// 20 Saturation Down: HSL X from (H, L, max(0, S - avg))
inline void BlendSaturationDown(uint8_t* d, const uint8_t* s, const BlendPixel& p)
{
    uint8_t dh[3];
    RGBToHSL(dh, d);
    p.TowardHSL(d, dh[0], dh[1], std::max(0, dh[2] - SourceSum(s) / 3));
}

// 21 RGB Up: toward X = min(255, d + s)
inline void BlendRGBUp(uint8_t* d, const uint8_t* s, const BlendPixel& p)
{
    for (int c = 0; c < 3; ++c) d[c] = p.Toward(d[c], std::min(255, d[c] + s[c]));
}

// 22 RGB Down: toward X = max(0, d - s)
inline void BlendRGBDown(uint8_t* d, const uint8_t* s, const BlendPixel& p)
{
    for (int c = 0; c < 3; ++c) d[c] = p.Toward(d[c], std::max(0, d[c] - s[c]));
}

// 23 Color: HSL X from (Hs, L, Ss)
inline void BlendColor(uint8_t* d, const uint8_t* s, const BlendPixel& p)
{
    uint8_t dh[3], sh[3];
    RGBToHSL(dh, d);
    RGBToHSL(sh, s);
    p.TowardHSL(d, sh[0], dh[1], sh[2]);
}

// 24 Contrast Up: toward X = Curve[127 + k][d]
inline void BlendContrastUp(uint8_t* d, const uint8_t* s, const BlendPixel& p)
{
    const uint8_t* curve = ContrastCurveTable[127 + ContrastStep(s, p)];
    for (int c = 0; c < 3; ++c) d[c] = p.Toward(d[c], curve[d[c]]);
}

// 25 Contrast Down: toward X = Curve[127 - k][d]
inline void BlendContrastDown(uint8_t* d, const uint8_t* s, const BlendPixel& p)
{
    const uint8_t* curve = ContrastCurveTable[127 - ContrastStep(s, p)];
    for (int c = 0; c < 3; ++c) d[c] = p.Toward(d[c], curve[d[c]]);
}

// 26 Natural Contrast Up: HSL X from (H, Curve[127 + k][L], S)
inline void BlendNaturalContrastUp(uint8_t* d, const uint8_t* s, const BlendPixel& p)
{
    uint8_t dh[3];
    RGBToHSL(dh, d);
    p.TowardHSL(d, dh[0], ContrastCurveTable[127 + ContrastStep(s, p)][dh[1]], dh[2]);
}

// 27 Natural Contrast Down: HSL X from (H, Curve[127 - k][L], S)
inline void BlendNaturalContrastDown(uint8_t* d, const uint8_t* s, const BlendPixel& p)
{
    uint8_t dh[3];
    RGBToHSL(dh, d);
    p.TowardHSL(d, dh[0], ContrastCurveTable[127 - ContrastStep(s, p)][dh[1]], dh[2]);
}

// 28 Highlight: L2 = Curve[127 + k][L]; HSL X from (H, L2, S) when L2 >= L, else the colour
//    stays (the alpha still moves)
inline void BlendHighlight(uint8_t* d, const uint8_t* s, const BlendPixel& p)
{
    uint8_t dh[3];
    RGBToHSL(dh, d);
    const int l2 = ContrastCurveTable[127 + ContrastStep(s, p)][dh[1]];
    if (l2 >= dh[1]) p.TowardHSL(d, dh[0], l2, dh[2]);
}

// 29 Shade: L2 = Curve[127 + k][L]; HSL X from (H, L2, S) when L2 <= L, else the colour
//    stays (the alpha still moves)
inline void BlendShade(uint8_t* d, const uint8_t* s, const BlendPixel& p)
{
    uint8_t dh[3];
    RGBToHSL(dh, d);
    const int l2 = ContrastCurveTable[127 + ContrastStep(s, p)][dh[1]];
    if (l2 <= dh[1]) p.TowardHSL(d, dh[0], l2, dh[2]);
}

// ==== 3. The rectangle loop ====

using PixelRule = void (*)(uint8_t* d, const uint8_t* s, const BlendPixel& p);

void CheckBlendArgs(const LayerBlendArgs& a)
{
    if (!a.Layer || !a.DestColour || !a.DestAlpha || !a.SourceColour || !a.SourceAlpha)
        ThrowError("Missing layer or plane in BlendLayerRect()");
    if (a.X0 < 0 || a.Y0 < 0 || a.X1 > a.Stride || a.Y1 > a.Height)
        ThrowError("Rectangle outside the planes in BlendLayerRect()");
    if (!Div255Table || !FalloffTable || !ThresholdRampTable)
        ThrowError("Blend tables not built in BlendLayerRect()");
}

// The one pixel loop of every mode: for each covered pixel (m > 0) the rule changes the
// colour, then alpha A' = A + T((255 - A) × m). A pixel with m = 0 is left alone.
template <LayerBlendFactor Factor, PixelRule Rule>
void BlendLayerRect(const LayerBlendArgs& a)
{
    if (a.X0 >= a.X1 || a.Y0 >= a.Y1) return;
    CheckBlendArgs(a);
    BlendPixel p{Div255Table + Div255TableOffset, FalloffTable, ThresholdRampTable,
                 LayerStrengthByte(a.Layer->GetStrength()), 0};
    if (Factor == LayerBlendFactor::CoverageTimesStrength && p.G == 0) return;

    for (int32_t y = a.Y0; y < a.Y1; ++y) {
        const int64_t row = static_cast<int64_t>(y) * a.Stride;
        uint8_t* destColour = a.DestColour + 3 * row;
        uint8_t* destAlpha = a.DestAlpha + row;
        const uint8_t* sourceColour = a.SourceColour + 3 * row;
        const uint8_t* sourceAlpha = a.SourceAlpha + row;
        for (int32_t x = a.X0; x < a.X1; ++x) {
            const int coverage = sourceAlpha[x];
            const int m = Factor == LayerBlendFactor::Coverage ? coverage : p.Div[coverage * p.G];
            if (m == 0) continue;
            p.M = m;
            Rule(destColour + 3 * x, sourceColour + 3 * x, p);
            destAlpha[x] = static_cast<uint8_t>(destAlpha[x] + p.Div[(255 - destAlpha[x]) * m]);
        }
    }
}

// ==== 4. The mode table ====

constexpr LayerBlendFactor CG = LayerBlendFactor::CoverageTimesStrength;
constexpr LayerBlendFactor C = LayerBlendFactor::Coverage;

// A row of the table: the mode's number and names; its strength factor and pixel rule make
// its kernel, so that Factor is the one the kernel uses.
template <LayerBlendFactor Factor, PixelRule Rule>
constexpr LayerBlendMode BlendModeRow(LayerBlendMode mode)
{
    mode.Factor = Factor;
    mode.Kernel = &BlendLayerRect<Factor, Rule>;
    return mode;
}

// Entry n is mode n. To add a mode: its pixel rule in section 2 with its formula above it,
// its row at the end with the next number, and LayerBlendModeCount (LayerBlendModes.h) one
// more.
constexpr LayerBlendMode Modes[LayerBlendModeCount] = {
    BlendModeRow<CG, BlendNormal>({.Type = 0, .Name = "Normal", .ShortName = "Norm"}),
    BlendModeRow<CG, BlendLighten>({.Type = 1, .Name = "Lighten", .ShortName = "Light."}),
    BlendModeRow<CG, BlendDarken>({.Type = 2, .Name = "Darken", .ShortName = "Dark."}),
    BlendModeRow<CG, BlendLightOnly>({.Type = 3, .Name = "Light Only", .ShortName = "Light Only"}),
    BlendModeRow<CG, BlendDarkOnly>({.Type = 4, .Name = "Dark Only", .ShortName = "Dark Only"}),
    BlendModeRow<CG, BlendMultiply>({.Type = 5, .Name = "Multiply", .ShortName = "Mult."}),
    BlendModeRow<CG, BlendOverlay>({.Type = 6, .Name = "Overlay", .ShortName = "Overlay"}),
    BlendModeRow<CG, BlendScreen>({.Type = 7, .Name = "Screen", .ShortName = "Screen"}),
    BlendModeRow<CG, BlendHardLight>({.Type = 8, .Name = "Hard Light", .ShortName = "Hard L."}),
    BlendModeRow<CG, BlendSoftLight>({.Type = 9, .Name = "Soft Light", .ShortName = "Soft L."}),
    BlendModeRow<CG, BlendDodge>({.Type = 10, .Name = "Dodge", .ShortName = "Dodge"}),
    BlendModeRow<CG, BlendBurn>({.Type = 11, .Name = "Burn", .ShortName = "Burn"}),
    BlendModeRow<CG, BlendExclusion>({.Type = 12, .Name = "Exclusion", .ShortName = "Excl."}),
    BlendModeRow<CG, BlendDifference>({.Type = 13, .Name = "Difference", .ShortName = "Diff."}),
    BlendModeRow<CG, BlendHue>({.Type = 14, .Name = "Hue", .ShortName = "Hue"}),
    BlendModeRow<C, BlendHueUp>({.Type = 15, .Name = "Hue Up", .ShortName = "Hue.Up"}),
    BlendModeRow<C, BlendHueDown>({.Type = 16, .Name = "Hue Down", .ShortName = "Hue.Dn"}),
    BlendModeRow<CG, BlendLightness>({.Type = 17, .Name = "Lightness", .ShortName = "Ltness"}),
    BlendModeRow<CG, BlendSaturation>({.Type = 18, .Name = "Saturation", .ShortName = "Sat."}),
    BlendModeRow<CG, BlendSaturationUp>({.Type = 19, .Name = "Saturation Up", .ShortName = "Sat.Up"}),
    BlendModeRow<CG, BlendSaturationDown>({.Type = 20, .Name = "Saturation Down", .ShortName = "Sat.Dn"}),
    BlendModeRow<CG, BlendRGBUp>({.Type = 21, .Name = "RGB Up", .ShortName = "RGB.Up"}),
    BlendModeRow<CG, BlendRGBDown>({.Type = 22, .Name = "RGB Down", .ShortName = "RGB.Dn"}),
    BlendModeRow<CG, BlendColor>({.Type = 23, .Name = "Color", .ShortName = "Color"}),
    BlendModeRow<C, BlendContrastUp>({.Type = 24, .Name = "Contrast Up", .ShortName = "Con.Up"}),
    BlendModeRow<C, BlendContrastDown>({.Type = 25, .Name = "Contrast Down", .ShortName = "Con.Down"}),
    BlendModeRow<C, BlendNaturalContrastUp>({.Type = 26, .Name = "Natural Contrast Up", .ShortName = "Nt.Con.Up"}),
    BlendModeRow<C, BlendNaturalContrastDown>(
        {.Type = 27, .Name = "Natural Contrast Down", .ShortName = "Nt.Con.Down"}),
    BlendModeRow<C, BlendHighlight>({.Type = 28, .Name = "Highlight", .ShortName = "Highlight"}),
    BlendModeRow<C, BlendShade>({.Type = 29, .Name = "Shade", .ShortName = "Shade"}),
};

constexpr bool ModesInOrder()
{
    for (int32_t type = 0; type < LayerBlendModeCount; ++type)
        if (Modes[type].Type != type) return false;
    return true;
}
static_assert(ModesInOrder(), "entry n of the mode table is mode n");

// The curves are part of the program's start, before any kernel can run.
[[maybe_unused]] const bool ContrastCurvesReady = (BuildContrastCurves(), true);

// HSLToRGB's last step: v × 255, truncated, plus 1 when the fraction is 0.5 or more.
inline uint8_t UnitToByte(float v)
{
    const float scaled = v * 255.0f;
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 255.0f) return 255;
    int whole = static_cast<int>(scaled);
    if (scaled - static_cast<float>(whole) >= 0.5f) ++whole;
    return static_cast<uint8_t>(whole);
}

} // namespace

const LayerBlendMode* GetLayerBlendModes()
{
    return Modes;
}

const LayerBlendMode* FindLayerBlendMode(int32_t type)
{
    return type >= 0 && type < LayerBlendModeCount ? &Modes[type] : nullptr;
}

int LayerStrengthByte(float strength)
{
    const float scaled = strength * 255.0f;
    if (!(scaled > 0.0f)) return 0;    // negatives and NaN
    if (scaled >= 255.0f) return 255;
    return static_cast<int>(scaled);
}

// ==== 5. Hue, lightness and saturation ====

void RGBToHSL(uint8_t* hsl, const uint8_t* rgb)
{
    const int r = rgb[0], g = rgb[1], b = rgb[2];
    const int mx = std::max({r, g, b});
    const int mn = std::min({r, g, b});
    const int sum = mx + mn;
    const int l = sum >> 1;
    if (mx == mn) {
        hsl[0] = 0;
        hsl[1] = static_cast<uint8_t>(l);
        hsl[2] = 0;
        return;
    }
    const int d = mx - mn;
    const int s = sum < 256 ? 255 * d / sum : 255 * d / (510 - sum);
    // Hue on a circle of 1530; when channels tie for the maximum the later test wins.
    int h = 0;
    if (r == mx) h = 255 * (g - b) / d;
    if (g == mx) h = 255 * (b - r) / d + 510;
    if (b == mx) h = 255 * (r - g) / d + 1020;
    hsl[0] = static_cast<uint8_t>(h / 6);   // a negative hue wraps to 256 minus its size
    hsl[1] = static_cast<uint8_t>(l);
    hsl[2] = static_cast<uint8_t>(s);
}

void HSLToRGB(uint8_t* rgb, const uint8_t* hsl)
{
    const int hue = hsl[0], lightness = hsl[1], saturation = hsl[2];
    if (lightness == 255 || lightness == 0 || saturation == 0) {
        rgb[0] = rgb[1] = rgb[2] = static_cast<uint8_t>(lightness);
        return;
    }
    const float h = static_cast<float>(hue) / 255.0f * 360.0f;
    const float l = static_cast<float>(lightness) / 255.0f;
    const float s = static_cast<float>(saturation) / 255.0f;
    const float m2 = l <= 0.5f ? (s + 1.0f) * l : (s + l) - s * l;
    const float m1 = 2.0f * l - m2;
    rgb[0] = UnitToByte(HueToChannel(m1, m2, h + 120.0f));
    rgb[1] = UnitToByte(HueToChannel(m1, m2, h));
    rgb[2] = UnitToByte(HueToChannel(m1, m2, h - 120.0f));
}

// ==== 6. Contrast curves ====

// Row r: b = (r - 127) / 128, slope c = 32^(b·|b|) (0 below b = -0.999); entry i =
// trunc(clamp((i / 255 - 0.5) × c + 0.5, 0, 1) × 255), all in single precision.
void BuildContrastCurves()
{
    for (int r = 0; r < 256; ++r) {
        const float b = static_cast<float>(r - 127) * 0.0078125f;
        const float c = b < -0.999f ? 0.0f : std::pow(32.0f, b * std::fabs(b));
        for (int i = 0; i < 256; ++i) {
            float t = (static_cast<float>(i) / 255.0f - 0.5f) * c + 0.5f;
            t = std::clamp(t, 0.0f, 1.0f);
            ContrastCurveTable[r][i] = static_cast<uint8_t>(t * 255.0f);
        }
    }
}

// ==== 7. Clearing and rounding ====

void ClearLayerRect(uint8_t* destColour, uint8_t* destAlpha, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                    int32_t stride)
{
    if (x0 >= x1 || y0 >= y1) return;
    if (!destColour || !destAlpha || x0 < 0 || y0 < 0 || x1 > stride)
        ThrowError("Bad rectangle or plane in ClearLayerRect()");
    const size_t width = static_cast<size_t>(x1 - x0);
    for (int32_t y = y0; y < y1; ++y) {
        const int64_t start = static_cast<int64_t>(y) * stride + x0;
        std::memset(destColour + 3 * start, 0, 3 * width);
        std::memset(destAlpha + start, 0, width);
    }
}
