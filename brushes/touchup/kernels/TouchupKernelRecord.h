#pragma once
// What every touch-up kernel does to the record before the rasterizer runs, and the
// checks that the record can be painted at all.
#include "Renderer/Renderer4/KVX_RasterSetup.h"
#include "Renderer/Renderer4/KVX_RowLockArray.h"

#include <cstdint>

// Which of the rasterizer's two write paths a kernel's texels take.
enum class KVX_TouchupWritePath {
    AlphaBuilding, // forced: the alpha-aware blend (Replace, the bleed)
    Caller,        // the caller's PreserveAlpha, clear from the stroke: the alpha-aware blend
    Plain,         // forced: the colour alone, the alpha plane neither read nor written
};

// The painting row locks, the tool manager's anti-alias and lock-alpha bytes, and the
// flags the kernels share: coverage for seam texels and the inside test, corner alpha
// (and colour without an image), brush-image coordinates for every texel, the write path.
inline void ForceTouchupKernelFields(KVX_RasterSetup& s, platform::CriticalSection* rowLocks, bool antiAlias,
                                     bool lockAlphaMask,
                                     KVX_TouchupWritePath path = KVX_TouchupWritePath::AlphaBuilding)
{
    s.RowLocks = rowLocks;
    s.LockRows = true;
    s.AntiAlias = antiAlias;
    s.LockAlphaMask = lockAlphaMask;
    s.UseDepthCoverage = true;
    s.DepthAsCoverage = true;
    s.DepthTestOnly = false;
    s.InterpolateColor = true;
    s.ColorFromSource = true;
    s.InterpolateSource = true;
    s.PaintAlpha = true;
    if (path != KVX_TouchupWritePath::Caller) s.PreserveAlpha = path == KVX_TouchupWritePath::Plain;
    s.MaskFromSource = false;
    s.CheckerboardDraft = false;
    s.FactorPixels = nullptr;
    s.ColorPixels = nullptr;
}

// The brush strength as the kernels' opacity pair: the byte is trunc(strength x 255)
// held to 0..255 (NaN gives 0).
inline void SetTouchupOpacity(KVX_RasterSetup& s, float strength)
{
    const float v = strength * 255.0f;
    s.Opacity = strength;
    s.OpacityByte = v >= 255.0f ? 255 : (v > 0.0f ? static_cast<uint8_t>(static_cast<int32_t>(v)) : 0);
}

// The blend reads the snapshot and writes three colour bytes of every texel under the
// painting row locks; the brush image is sampled as four bytes a pixel.
inline bool TouchupRecordPaintable(const KVX_RasterSetup& s, KVX_RowLockArray& locks)
{
    if (!s.DestPixels || !s.SnapshotPixels || s.DestBytesPerPixel < 3 || !s.DepthCoverage) return false;
    if (locks.Count() < s.DestHeight || !locks.Sections()) return false;
    return !s.SourceImage || s.SourceBytesPerPixel == 4;
}
