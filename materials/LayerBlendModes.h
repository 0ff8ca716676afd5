#pragma once
// The 30 layer blend modes: one kernel per mode that blends a layer's RGB and alpha planes
// into a map's planes over a rectangle, the table of modes with their names, and the
// colour helpers the modes share (8-bit hue/lightness/saturation, contrast curves).
//
// The kernels read Div255Table, FalloffTable and ThresholdRampTable (foundation/BlendTables.h),
// which must be built before the first kernel runs; the compositor builds the ramp with
// threshold 0 before each composite. Kernels keep no state: threads may run them at once
// on rectangles that share no destination pixel.
#include <cstdint>

class KVX_LayerDefinition;

// One blend call. The four planes have the same width (Stride pixels) and Height rows;
// pixel (x, y) is at y * Stride + x, colour planes hold 3 bytes a pixel (red, green, blue),
// alpha planes 1. The rectangle x0 <= x < x1, y0 <= y < y1 must lie inside the planes;
// an empty one does nothing.
struct LayerBlendArgs {
    const KVX_LayerDefinition* Layer = nullptr;  // only its strength is read
    uint8_t* DestColour = nullptr;
    uint8_t* DestAlpha = nullptr;
    const uint8_t* SourceColour = nullptr;
    const uint8_t* SourceAlpha = nullptr;       // the layer's coverage
    int32_t X0 = 0;
    int32_t Y0 = 0;
    int32_t X1 = 0;
    int32_t Y1 = 0;
    int32_t Stride = 0;
    int32_t Height = 0;
};

using LayerBlendKernel = void (*)(const LayerBlendArgs& args);

// How the strength enters a mode: as a scale of the coverage (m = C·g / 255), or as the
// amount of the effect while the coverage alone is the factor (m = C).
enum class LayerBlendFactor : uint8_t { CoverageTimesStrength, Coverage };

struct LayerBlendMode {
    int32_t Type = 0;
    const char* Name = nullptr;
    const char* ShortName = nullptr;
    LayerBlendFactor Factor = LayerBlendFactor::CoverageTimesStrength;
    LayerBlendKernel Kernel = nullptr;
};

constexpr int32_t LayerBlendModeCount = 30;
// Entry n is mode n.
const LayerBlendMode* GetLayerBlendModes();
// Null for a type outside 0..29.
const LayerBlendMode* FindLayerBlendMode(int32_t type);

// The strength as the byte the kernels use: trunc(strength × 255) clamped to 0..255.
int LayerStrengthByte(float strength);

// Sets colour and alpha of every pixel of the rectangle to 0.
void ClearLayerRect(uint8_t* destColour, uint8_t* destAlpha, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                    int32_t stride);

// 8-bit RGB to (hue, lightness, saturation), all 0..255; hue runs 255 steps per circle.
void RGBToHSL(uint8_t* hsl, const uint8_t* rgb);
// (hue, lightness, saturation) back to RGB, through single-precision floats.
void HSLToRGB(uint8_t* rgb, const uint8_t* hsl);

// Row r is the tone curve of contrast a = r - 127: row 127 is the identity but for float
// rounding, higher rows steepen around middle grey, lower ones flatten.
extern uint8_t ContrastCurveTable[256][256];
// Fills ContrastCurveTable; runs during static initialisation, may run again (same bytes).
void BuildContrastCurves();
