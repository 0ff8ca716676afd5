#pragma once
// Hue-lightness-saturation to red-green-blue (the classic model), all in 0..1.

void HLSToRGB(float hue, float lightness, float saturation, float& red, float& green, float& blue);
// One component; h is wrapped into 0..360 once only, so h = 800 stays at 440.
float HueToChannel(float m1, float m2, float h);
// Blue at 0 to red at 1.
void WeightToHeatColor(float x, float& r, float& g, float& b);
