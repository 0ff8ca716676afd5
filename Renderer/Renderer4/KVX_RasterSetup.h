#pragma once
// The plain record that describes one triangle to the triangle rasterizer: corners in
// three spaces, corner colours and factors, the images and buffers it reads and writes,
// option flags, and the per-texel working fields through which the rasterizer hands
// each texel to an instance's texel operation. The record owns nothing.
//
// Map of this file:
//   The caller's part
//   Per-texel working part, kept current by the rasterizer
//   Opacity pair
#include <cstdint>

class KVX_Viewport;
class KVX_DepthBuffer;
class TWEMRandom;
namespace platform {
class CriticalSection;
}

struct KVX_RasterPoint {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct KVX_RasterColor {
    float R = 0.0f, G = 0.0f, B = 0.0f, A = 0.0f;
};

struct KVX_RasterXY {
    float x = 0.0f, y = 0.0f;
};

struct KVX_RasterSetup {
    // ==== The caller's part ====
    KVX_RasterPoint DestCorners[3];   // destination texels (x column, y row), z the depth
    KVX_RasterPoint SourceCorners[3]; // unit square of SourceImage; outside 0..1 repeats
    KVX_RasterColor CornerColors[3];  // 0..1
    KVX_RasterPoint MaskCorners[3];   // MaskImage pixels
    float CornerFactors[3] = {1.0f, 1.0f, 1.0f};
    KVX_Viewport* Viewport = nullptr; // informational
    int32_t PolygonIndex = 0;         // informational

    int32_t DestWidth = 0;
    int32_t DestRowWidth = 0;         // texels per row of every per-texel buffer
    int32_t DestHeight = 0;
    // The rows this call may paint, [RowBegin, RowEnd): callers that divide the destination
    // between threads by rows give each thread its own share.
    int32_t RowBegin = 0;
    int32_t RowEnd = INT32_MAX;
    uint8_t* DestPixels = nullptr;    // rows bottom first
    uint8_t* SnapshotPixels = nullptr;
    uint8_t* AlphaPixels = nullptr;   // one byte per texel
    uint8_t* SnapshotAlpha = nullptr; // one byte per texel; null reads AlphaPixels
    int32_t DestBytesPerPixel = 0;
    KVX_DepthBuffer* DepthBuffer = nullptr; // informational

    const uint8_t* SourceImage = nullptr;
    int32_t SourceWidth = 0;
    int32_t SourceHeight = 0;
    int32_t SourceBytesPerPixel = 0;    // the map shading instances read by it; others fix their own
    const uint8_t* MaskImage = nullptr; // one byte per pixel
    int32_t MaskWidth = 0;
    int32_t MaskHeight = 0;

    bool SeamBand = false;
    uint8_t* MapSourcePixels = nullptr;
    uint8_t* FactorPixels = nullptr;  // optional output, one byte per texel
    uint8_t* ColorPixels = nullptr;   // optional output, colour before the factor
    int32_t ColorBytesPerPixel = 0;
    platform::CriticalSection* RowLocks = nullptr; // one per destination row
    void* DepthCoverage = nullptr;    // element type chosen by the instance
    // The generator a kernel that draws random numbers continues; null: it seeds its own.
    TWEMRandom* RandomDraws = nullptr;

    bool AntiAlias = false;
    bool LockAlphaMask = false;
    bool HasSourceImage = false;      // set by the rasterizer
    bool CheckerboardDraft = false;
    bool HasCornerFactors = false;    // set by the rasterizer
    bool PreserveAlpha = false;
    bool UseDepthCoverage = false;
    bool DepthAsCoverage = false;
    bool DepthTestOnly = false;
    bool InterpolateColor = false;
    bool ColorFromSource = false;
    bool InterpolateSource = false;
    bool StepMapSource = false;
    bool HasMaskImage = false;        // set by the rasterizer
    bool PaintAlpha = false;
    bool StepPointers = true;
    bool LockRows = true;
    bool MaskFromSource = false;

    // ==== Per-texel working part, kept current by the rasterizer ====
    uint8_t FactorByte = 255;
    uint8_t TexelColor[4] = {255, 255, 255, 255};
    uint8_t* AlphaInPtr = nullptr;
    uint8_t* AlphaOutPtr = nullptr;
    uint8_t* MapSourcePtr = nullptr;
    int32_t TexelX = 0;
    int32_t TexelY = 0;
    KVX_RasterXY SourcePosition;
    KVX_RasterXY SourceTexel;
    KVX_RasterXY MaskTexel;

    // ==== Opacity pair: never taken from the caller ====
    uint8_t OpacityByte = 255;
    float Opacity = 1.0f;
};

// The record an instance works on: the caller's fields up to the opacity pair, which
// keeps its defaults. The caller's record is not touched.
inline KVX_RasterSetup CopyRasterSetupForInstance(const KVX_RasterSetup& caller)
{
    KVX_RasterSetup own = caller;
    const KVX_RasterSetup defaults;
    own.OpacityByte = defaults.OpacityByte;
    own.Opacity = defaults.Opacity;
    return own;
}
