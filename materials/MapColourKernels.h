#pragma once
// The colour operations of the map commands on one image. Each walks the image's own size
// and depth: a grey byte, the three bytes of RGB, or the colour bytes of RGBA (alpha is
// left alone). A mask is read only when it is exactly the image's size at one byte a
// texel; otherwise every texel counts. Rows are split over the process-wide pool.
#include <cstdint>

class TWEMImageMap;

// The smallest and largest colour byte seen; Lo > Hi when no texel counted.
struct MapColourRange {
    int32_t Lo = 255;
    int32_t Hi = 0;
};

// c -> 255 - c. Not marked changed.
void InvertImageColours(TWEMImageMap& image);
// Over the texels whose mask byte is not 0 (all of them without a usable mask).
MapColourRange FindImageColourRange(TWEMImageMap& image, TWEMImageMap* mask);
// The colour bytes of those texels: c -> (c - lo) x 255 / (hi - lo), so lo becomes 0 and
// hi 255. Nothing when lo >= hi. Not marked changed.
void StretchImageColours(TWEMImageMap& image, TWEMImageMap* mask, MapColourRange range);
// Each colour byte of a texel becomes (r + g + b) / 3; grey images stay. Not marked changed.
void ConvertImageColoursToGreyscale(TWEMImageMap& image);
// Whether the mask can be read beside the image: same sides, one byte a texel, pixels.
bool IsMaskUsableFor(TWEMImageMap& image, TWEMImageMap* mask);
