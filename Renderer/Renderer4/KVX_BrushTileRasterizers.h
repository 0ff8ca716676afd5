#pragma once
// The triangle rasterizer's instances for the software brush tile view: the tile's colour
// and weight straight into the picture for off-screen renders, or blended over the
// viewport background for the screen.
//
// Both take the record as the brush tile view fills it: SourceCorners in tile units
// (repeating), the RGB tile as SourceImage (3 bytes per texel), the grey tile as
// MaskImage with its own width and height, float depth in DepthCoverage, 4 bytes per
// destination pixel. A grey tile whose size differs from the RGB tile's is not the tile's
// alpha and is left out, as is an empty one.

struct KVX_RasterSetup;

// Each drawn pixel becomes the lit tile colour and the grey tile's weight (255 without it).
void RasterizeBrushTile(const KVX_RasterSetup& setup);

// Each drawn pixel becomes the lit tile colour blended by the grey tile's weight over a
// checkerboard of the two viewport background colours (squares of 4 x 4 tile texels), lit
// by the same factor; the alpha byte is the weight. The colours are taken at every call,
// so a change of the user's colours or brightness shows from the next triangle on.
void RasterizeBrushTileOverBackground(const KVX_RasterSetup& setup);
