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
};
