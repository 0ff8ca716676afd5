#pragma once
// The "Bleed UV Seams Brush": a touch-up brush whose strokes spill the colour at the edges
// of the UV islands up to two texels outward, and whose button bleeds the whole current
// layer image of every highlighted map with the user's full reach.
#include "brushes/touchup/KVX_TouchupBrush.h"

class WEMEvent;

class KVX_BleedBrush : public KVX_TouchupBrush {
public:
    KVX_BleedBrush();

    // The touch-up options without "Type" and "Density", then the radii, the two switches
    // and the "Bleed Highlighted Maps" button.
    void CreateParameters() override;
    float GetDensity() const override { return 1.0f; }
    // Opaque white: the corner colours carry only the vertex weights.
    void GetPaintColour(float out[4]) const override;
    bool UsesBrushImage() const override { return false; }
    // The seam-bleeding kernel (touchup/kernels/RasterizeBleed.cpp); nothing without the
    // map's overdraw plane.
    bool RasterizeTriangle(KVX_RasterSetup& setup) override;
    bool NeedsOverdrawMap() const override { return true; }

    // The button's handler: false when the event's option is no bleed brush's.
    static bool BleedHighlightedMaps(WEMEvent* event);

    float InnerRadius = 0.0f;
    float OuterRadius = 16.0f;
    unsigned char BleedRGBChannels = 1;
    unsigned char BleedAlphaMask = 1;
};
