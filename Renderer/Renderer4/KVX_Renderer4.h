#pragma once
// The quick renderer's shading instances of the triangle rasterizer.

struct KVX_RasterSetup;

class KVX_Renderer4 {
public:
    // Draws one screen triangle without texture: colour from the corner colours, scaled by
    // the corner light factors, depth-tested and written to the float depth buffer; the
    // unlit colour and the light factor go to the side images when they are set.
    // Needs 4 bytes per destination pixel.
    static void RasterizePlainColor(const KVX_RasterSetup& setup);

    // The map shading instances: one screen triangle of a textured polygon, depth-tested,
    // lit and written as the plain one is. The map (SourceImage at SourceBytesPerPixel 1,
    // 3 or 4; grey shows as R = G = B, alpha is not used) is sampled at the texture
    // coordinates of SourceCorners; any other depth or an empty map draws the corner
    // colours. The layer mask (MaskImage, sampled at the same coordinates in its own size)
    // gives the alpha byte.
    // Bilinear between the four texels around the position, clamped to the edges.
    static void RasterizeTexturedBilinear(const KVX_RasterSetup& setup);
    // The nearest texel, clamped to the edges: single texels show.
    static void RasterizeTexturedNearest(const KVX_RasterSetup& setup);
    // A placeholder image repeating over the picture one texel per pixel (SourceCorners at
    // the corners' pixel positions over the image size), sampled bilinear and wrapped; no
    // mask.
    static void RasterizePlaceholder(const KVX_RasterSetup& setup);
    // The texel grid of a map of SourceWidth x SourceHeight: a colour ramp with lines every
    // 64 texels and 8-texel blocks of checkered texels. The map's pixels and the mask are
    // not read.
    static void RasterizeResolutionGrid(const KVX_RasterSetup& setup);
};
