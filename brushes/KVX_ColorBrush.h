#pragma once
// The two touch-up brushes that differ from it only in name, icon, modes and options: the
// "Paint Brush", always in Replace, and the "Color Adjustment Brush", modes 7 to 15 with
// the "Low Saturation Cutoff".
#include "brushes/touchup/KVX_TouchupBrush.h"

// Shared by every brush and kernel that reads it; 0 to 1.
extern float LowSaturationCutoff;

class KVX_ColorBrush : public KVX_TouchupBrush {
public:
    KVX_ColorBrush();
    // Mode 0 again, then the touch-up options without "Type".
    void CreateParameters() override;
    bool QueryModeFlag() const override { return false; }
};

class KVX_ColorCorrectionBrush : public KVX_TouchupBrush {
public:
    KVX_ColorCorrectionBrush();
    // The touch-up options, then "Low Saturation Cutoff", enabled for the modes that read
    // it (7, 12, 14).
    void CreateParameters() override;
    // Overlay and Screen.
    bool QueryModeFlag() const override;
};
