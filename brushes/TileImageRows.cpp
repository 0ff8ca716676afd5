// The row kernel of the brush tile images. The switches (mode, flip) become template
// parameters once per row, so the pixel loop never branches on them.
//
//   stencil: g = (R + G + B) / 3 (integer);  RGB = trunc(primary x 255), A = g
//   tint:    C = trunc(C x primary) for R, G, B; A unchanged
//   copy:    unchanged
// then the colourised pixel is split: bytes 0-2 to the RGB plane, byte 3 to the alpha plane.
#include "brushes/TileImageRows.h"

#include <cstddef>

namespace {

template <TileImageRows::ModeKind Mode, bool FlipX>
void RunRow(const TileImageRows& k, const unsigned char* source, unsigned char* rgba, unsigned char* rgb,
            unsigned char* alpha)
{
    const size_t w = static_cast<size_t>(k.Width);
    for (size_t x = 0; x < w; ++x) {
        const unsigned char* s = source + 4 * (FlipX ? w - 1 - x : x);
        unsigned char p[4] = {s[0], s[1], s[2], s[3]};
        if constexpr (Mode == TileImageRows::Stencil) {
            const unsigned char g = static_cast<unsigned char>((p[0] + p[1] + p[2]) / 3);
            p[0] = k.StencilColour[0], p[1] = k.StencilColour[1], p[2] = k.StencilColour[2], p[3] = g;
        } else if constexpr (Mode == TileImageRows::Tint) {
            for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>(static_cast<float>(p[c]) * k.Colour[c]);
        }
        unsigned char* d = rgba + 4 * x;
        d[0] = p[0], d[1] = p[1], d[2] = p[2], d[3] = p[3];
        unsigned char* c = rgb + 3 * x;
        c[0] = p[0], c[1] = p[1], c[2] = p[2];
        alpha[x] = p[3];
    }
}

template <TileImageRows::ModeKind Mode>
void RunMode(const TileImageRows& k, const unsigned char* source, unsigned char* rgba, unsigned char* rgb,
             unsigned char* alpha)
{
    if (k.FlipX)
        RunRow<Mode, true>(k, source, rgba, rgb, alpha);
    else
        RunRow<Mode, false>(k, source, rgba, rgb, alpha);
}

} // namespace

void TileImageRows::Run(const unsigned char* source, unsigned char* rgba, unsigned char* rgb, unsigned char* alpha) const
{
    switch (Mode) {
    case Copy: RunMode<Copy>(*this, source, rgba, rgb, alpha); break;
    case Stencil: RunMode<Stencil>(*this, source, rgba, rgb, alpha); break;
    case Tint: RunMode<Tint>(*this, source, rgba, rgb, alpha); break;
    }
}
