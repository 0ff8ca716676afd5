#pragma once
// Owns the brush tip: the shape image loaded from the BrushShapes folder and the masks
// derived from it for the current viewport and the current tool's Size and Hardness: the
// tip mask in viewport pixels, its hardness-boosted form, the outline points of the cursor,
// a dithered picture shown while a brush value is adjusted and a small picture of the brush
// image inside the tip. It also owns the stroke mask, a viewport-sized 8-bit image that a
// touch-up stroke is stamped into before it reaches the textures. The derived masks are
// resampled only when the viewport size, the Size or the Hardness changed (tolerance 1e-4)
// or something invalidated them.
#include "foundation/KVX_Manager.h"
#include "foundation/Random.h"
#include "materials/TWEMImageMap.h"

#include <cstdint>
#include <string>
#include <vector>

class KVX_Viewport;

// One axis of the tip sampler at pixel units: t - 0.5 outside [0, size - 1] is outside;
// inside, the pixel, its neighbour (the last one at the end) and the neighbour's weight.
struct ShapeSampleAxis {
    int32_t Low = 0, High = 0;
    float Fraction = 0.0f;
    bool Inside = false;

    static ShapeSampleAxis At(float t, int32_t size)
    {
        const float x = t - 0.5f;
        ShapeSampleAxis a;
        if (!(x >= 0.0f) || x > static_cast<float>(size - 1)) return a;
        a.Low = static_cast<int32_t>(x);
        a.High = a.Low + 1 < size ? a.Low + 1 : size - 1;
        a.Fraction = x - static_cast<float>(a.Low);
        a.Inside = true;
        return a;
    }
    // This column's blend with the row's in an image of width w, truncated; both inside.
    unsigned char Sample(const unsigned char* image, int32_t w, const ShapeSampleAxis& row) const
    {
        const unsigned char* r0 = image + static_cast<size_t>(row.Low) * static_cast<size_t>(w);
        const unsigned char* r1 = image + static_cast<size_t>(row.High) * static_cast<size_t>(w);
        const float top = r0[Low] + (r0[High] - r0[Low]) * Fraction;
        const float bottom = r1[Low] + (r1[High] - r1[Low]) * Fraction;
        return static_cast<unsigned char>(top + (bottom - top) * row.Fraction);
    }
};

class KVX_BrushShapeManager : public KVX_Manager {
public:
    // A cursor point relative to the tip's centre pixel.
    struct OutlinePoint {
        int32_t x, y;
        bool operator==(const OutlinePoint&) const = default;
    };

    // The default shape under the data root.
    static constexpr const char* DefaultShapePath = "BrushShapes/01-Simple/Simple-0001.png";

    KVX_BrushShapeManager();
    ~KVX_BrushShapeManager() override;

    // Loads the default shape when none is loaded or when forced. A missing file is shown
    // in an error box and ends the program with exit code 1 (a broken installation).
    void LoadDefaultShape(bool force);
    // False without a current viewport or tool; otherwise whether the masks fit the
    // viewport's size and the tool's Size and Hardness.
    bool ValidateShapeCache();
    bool IsShapeCurrent() { return ValidateShapeCache(); }
    // The tip masks are resampled before their next use.
    void Invalidate() override { Valid = 0; }
    bool IsValid() const { return Valid != 0; }

    // Rebuilds every derived mask for the viewport, size and hardness. The tip is at most
    // MaxMapSize pixels a side; sizes that are not finite count as the smallest tip.
    void SampleShape(KVX_Viewport* viewport, float size, float hardness);
    // The dithered copy of HardTipMask: Density thins it, Strength scales it.
    void BuildAdjustPreview();
    // TipPreviewImage: the colourised brush image (when there is one) at most 512 pixels a
    // side, half transparent inside the tip, clear outside it.
    void BuildTipPreviewTexture();
    // Makes StrokeMask mirror-symmetric in the directions mirror painting is on for.
    void MirrorStrokeMask();
    // The same for the rows [top, bottom) and their mirror rows only: after a copy of those
    // rows into a mask mirrored before, the mask equals a wholly mirrored one, since a
    // stroke's overlay only grows.
    void MirrorStrokeMaskRows(int32_t top, int32_t bottom);
    // Every pixel of StrokeMask becomes the largest value within radius in x and y (a
    // square window, clipped at the borders). The cost does not depend on the radius.
    void DilateStrokeMask(int32_t radius);

    // Edge-clamped bilinear samples at normalised (u, v), truncated per channel.
    static void SampleBilinear8(unsigned char* out, const unsigned char* image, int32_t width, int32_t height,
                                float u, float v);
    static void SampleBilinear32(unsigned char* out, const unsigned char* image, int32_t width, int32_t height,
                                 float u, float v);
    // The tip sampler at pixel units: (x - 0.5, y - 0.5) outside [0, w - 1] x [0, h - 1]
    // gives 0, inside the blend of the pixel, the next column and the next row.
    static unsigned char SampleShapePixel(const unsigned char* image, int32_t width, int32_t height, float x,
                                          float y);

    const std::vector<OutlinePoint>& GetOutlinePoints() const { return OutlinePoints; }

    // Where the adjustment preview's random generator is seeded from at each build; null:
    // the current time in seconds.
    using SeedSource = uint32_t (*)();
    void SetPreviewSeedSource(SeedSource source) { PreviewSeed = source; }

    float CachedSize = -1.0f;     // Size the masks were sampled for
    float CachedHardness = -1.0f; // Hardness the masks were sampled for

    TWEMImageMap ShapeImage;         // 1 byte per pixel, 255 fully inside; as loaded
    TWEMImageMap BoostedShapeImage;  // ShapeImage with the hardness boost
    TWEMImageMap OutlineImage;       // 1 byte per pixel, made by the shape loader
    TWEMImageMap StrokeMask;         // 1 byte per pixel, the current viewport's size
    TWEMImageMap TipMask;            // ShapeImage at the tip size in viewport pixels
    TWEMImageMap TipOutlineMask;     // OutlineImage at the tip size
    TWEMImageMap HardTipMask;        // TipMask with the hardness boost
    TWEMImageMap AdjustPreviewImage; // dithered HardTipMask
    TWEMImageMap TipPreviewImage;    // RGBA, uploaded by the drawing code

private:
    unsigned char Valid = 0;
    std::vector<OutlinePoint> OutlinePoints;
    TWEMRandom PreviewRandom;
    SeedSource PreviewSeed = nullptr;
};
