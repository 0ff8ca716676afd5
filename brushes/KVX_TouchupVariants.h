#pragma once
// Touch-up brushes that only fix their modes and options: the eraser (always mode 43), the
// light adjustment brush (modes 21 to 28) and the touch-up etc. brush (modes 37 to 40),
// with the option values they share with every brush that reads them.
#include "brushes/touchup/KVX_TouchupBrush.h"

// One value each for the program.
extern float TouchupEdgeThickness; // the EdgeEnhance and Emboss kernels
extern float TouchupLightness;     // the Neutralize kernel
extern float TouchupSampleRadius;  // the Neutralize kernel
extern float TouchupResolution;    // the projection brush's render size

class KVX_EraserBrush : public KVX_TouchupBrush {
public:
    KVX_EraserBrush();
    // The touch-up options without "Type"; the mode goes back to 43.
    void CreateParameters() override;
    bool ShowsMaskPreview() const override { return false; }
    bool UsesBrushImage() const override { return false; }
    bool HasBrushTexture() const override { return false; }
    bool QueryModeFlag() const override { return false; }
};

class KVX_LightAdjustBrush : public KVX_TouchupBrush {
public:
    KVX_LightAdjustBrush();
    // Then "Lightness", "Sample Radius" and "Resolution", enabled in Neutralize (28).
    void CreateParameters() override;
    bool ShowsMaskPreview() const override;
    // In the modes that show the mask preview: 22, 27, 28, 31 and 35.
    bool QueryModeFlag() const override { return ShowsMaskPreview(); }
};

class KVX_TouchupEtcBrush : public KVX_TouchupBrush {
public:
    KVX_TouchupEtcBrush();
    // Then "Edge Thickness" and "Resolution", enabled in EdgeEnhance and Emboss (39, 40).
    void CreateParameters() override;
};
