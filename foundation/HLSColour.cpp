/*
 * Turns hue, lightness and saturation into RGB by reading one piecewise linear curve at three hues
 * 120 degrees apart, and colours a weight through the same conversion.
 */
#include "foundation/HLSColour.h"

float HueToChannel(float m1, float m2, float h)
{
    if (h > 360.0f) h = h - 360.0f;
    else if (h < 0.0f) h = h + 360.0f;
    // Rises from m1 to m2 over 0..60, holds until 180, falls back by 240.
    if (h < 60.0f) return m1 + (m2 - m1) * h / 60.0f;
    if (h < 180.0f) return m2;
    if (h < 240.0f) return m1 + (m2 - m1) * (240.0f - h) / 60.0f;
    return m1;
}

void HLSToRGB(float hue, float lightness, float saturation, float& red, float& green, float& blue)
{
    const float m2 = lightness <= 0.5f ? lightness * (1.0f + saturation)
                                       : lightness + saturation - lightness * saturation;
    if (saturation == 0.0f) {
        red = green = blue = lightness;
        return;
    }
    const float m1 = 2.0f * lightness - m2;
    red = HueToChannel(m1, m2, hue + 120.0f);
    green = HueToChannel(m1, m2, hue);
    blue = HueToChannel(m1, m2, hue - 120.0f);
}

void WeightToHeatColor(float x, float& r, float& g, float& b)
{
    // For x = 0.5 the hue is 120, lightness 0.45 and saturation clamps to 1, giving (0, 0.9, 0).
    const float hue = 240.0f - 240.0f * x;
    const float lightness = 0.4f * (1.0f - x) + 0.5f * x;
    float saturation = 10.0f * x + 0.5f;
    if (saturation < 0.0f) saturation = 0.0f;
    if (saturation > 1.0f) saturation = 1.0f;
    HLSToRGB(hue, lightness, saturation, r, g, b);
}
