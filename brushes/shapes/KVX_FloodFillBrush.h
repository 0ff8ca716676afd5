#pragma once
// The "Flood Fill" brush: a click fills the connected region of the viewport's picture
// whose colour lies within the tolerance of the clicked pixel's, so the fill follows what
// the user sees, across UV seams and maps. The region, grown by a pixel, becomes the stroke
// mask; the brush image, when one is loaded and not tiled, is stretched over its box.
#include "brushes/shapes/KVX_GeometryBrush.h"

#include <cstdint>

// One fill over a picture and its depth, both Width x Height with row 0 at the bottom.
struct KVX_FloodFillInput {
    unsigned char* Mask = nullptr; // Width x Height bytes; marked pixels become 255
    int32_t Width = 0, Height = 0;
    const unsigned char* Picture = nullptr; // R, G, B first in each pixel
    int32_t PictureBytes = 3;               // bytes per pixel, 3 or 4
    const float* Depth = nullptr;           // above 0 where a surface shows
    int32_t SeedX = 0, SeedY = 0;
    int32_t Tolerance = 0; // 0..255 per channel
};

// Every channel of a and b within t of each other, as unsigned bytes.
bool ColoursMatch(const unsigned char* a, const unsigned char* b, int32_t t);

// Marks the seed and every pixel reachable from it through 4-neighbours that show a
// surface and whose colour matches the seed's (never the neighbour's it came from). The
// mask is not cleared first. False, marking nothing, for a seed outside the picture; the
// number of pixels marked in marked.
bool FloodFillRegion(const KVX_FloodFillInput& input, int64_t* marked = nullptr);

class KVX_FloodFillBrush : public KVX_GeometryBrush {
public:
    KVX_FloodFillBrush();

    bool AllowsCullingNone() const override { return false; }
    bool AllowsCullingBackface() const override { return false; }
    // The geometry options without "Thickness", then "Tolerance".
    void CreateParameters() override;
    // Only the cursor.
    void DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    bool PreparesViewAtPress() const override { return false; }
    // Below per-polygon culling the polygons whose corners are all culled are left out.
    bool CullsPerVertex() const override;
    bool FeedsOverlayOnMotion() const override { return false; }
    // The fill from the last pointer point into the stroke mask, grown by a pixel and
    // mirrored where mirror painting is on. Nothing, with a warning, unless the viewport's
    // picture and depth are the stroke mask's size.
    void ApplyShapeStroke(KVX_Mesh* mesh, KVX_Viewport* viewport) override;
    // The box of the stroke mask's marked pixels, from their indices; all 0 without one.
    void GetShapeBounds(float& minX, float& minY, float& maxX, float& maxY, float x, float y) override;

    float Tolerance = 0.05f; // 0..1
};
