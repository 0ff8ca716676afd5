#pragma once
// The formulas the brush kernels and the seam bleeding are checked against, written out
// with plain division, powf and loops over every texel of a window; colours in hue,
// lightness and saturation through the program's own conversions.
#include "materials/LayerBlendModes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace kernel_reference {

// trunc(v / 255), toward zero.
inline int T(int v)
{
    return v / 255;
}

// p moved toward q by w / 255 of the way, truncated toward p.
inline int Move(int p, int q, int w)
{
    return p + T((q - p) * w);
}

using Colour = std::array<uint8_t, 3>;

// The colour kernels lay their target over the pre-stroke colour p by the stroke alpha a.
inline Colour Faded(const Colour& p, const Colour& target, int a)
{
    Colour d;
    for (size_t c = 0; c < 3; ++c) d[c] = uint8_t(Move(p[c], target[c], a));
    return d;
}

// Dodge-Burn: per channel the colour dodge of pre-stroke byte o by source byte s, near black
// (o below 8) lifted only in proportion to o.
inline int DodgeTarget(int o, int s)
{
    return std::min(o * 255 / (256 - s), 255) * std::min(o, 8) / 8;
}
inline Colour DodgeBurnTarget(const Colour& p, const Colour& s)
{
    return {uint8_t(DodgeTarget(p[0], s[0])), uint8_t(DodgeTarget(p[1], s[1])), uint8_t(DodgeTarget(p[2], s[2]))};
}
inline Colour DodgeBurn(const Colour& p, const Colour& s, int a)
{
    return Faded(p, DodgeBurnTarget(p, s), a);
}

// The colour with hue and lightness kept and the saturation byte moved by delta.
inline Colour WithSaturation(const Colour& rgb, int delta)
{
    uint8_t hsl[3];
    RGBToHSL(hsl, rgb.data());
    hsl[2] = uint8_t(hsl[2] + delta);
    Colour out;
    HSLToRGB(out.data(), hsl);
    return out;
}

// Saturation Down: the saturation lowered by the source's mean m = (R + G + B) / 3, held at 0.
inline Colour SaturationDownTarget(const Colour& p, int m)
{
    uint8_t hsl[3];
    RGBToHSL(hsl, p.data());
    return WithSaturation(p, std::max(hsl[2] - m, 0) - hsl[2]);
}
inline Colour SaturationDown(const Colour& p, int m, int a)
{
    return Faded(p, SaturationDownTarget(p, m), a);
}

// powf(a / 255, sqrt(o / 255)) x 255, truncated and clamped: the gamma table's entry for
// old alpha o and weight a.
inline int G(int a, int o)
{
    const float v = std::pow(float(a) / 255.0f, std::sqrt(float(o) / 255.0f)) * 255.0f;
    return std::clamp(int(v), 0, 255);
}

// Whole-image seam bleeding as a plain loop: every texel of the square window of
// half-size round(outer), the first strictly nearest covered texel kept.
inline void PlainSeamBleed(const uint8_t* overdraw, uint8_t* rgb, uint8_t* alpha, int w, int h, float inner,
                           float outer)
{
    int e = int(outer);
    if (outer - float(e) >= 0.5f) ++e;
    const float innerSq = inner * inner;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (overdraw[size_t(y) * w + x] == 255) continue;
            float best = 1e30f;
            size_t from = 0;
            for (int r = std::max(0, y - e); r <= std::min(h - 1, y + e); ++r) {
                const uint8_t* row = overdraw + size_t(r) * w;
                for (int c = std::max(0, x - e); c <= std::min(w - 1, x + e); ++c) {
                    const float d2 = float((x - c) * (x - c) + (y - r) * (y - r));
                    if (row[c] == 255 && d2 < best) {
                        best = d2;
                        from = size_t(r) * w + size_t(c);
                    }
                }
            }
            if (!(best > innerSq && best < 1e29f)) continue;
            const size_t to = size_t(y) * w + size_t(x);
            if (rgb)
                for (int k = 0; k < 3; ++k) rgb[to * 3 + k] = rgb[from * 3 + k];
            if (alpha) alpha[to] = alpha[from];
        }
}

} // namespace kernel_reference
