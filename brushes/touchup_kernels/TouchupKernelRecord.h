#pragma once
// What every touch-up kernel does to the record before the rasterizer runs, and the
// checks that the record can be painted at all.
#include "Renderer/Renderer4/KVX_RasterSetup.h"
#include "Renderer/Renderer4/KVX_RowLockArray.h"

// The painting row locks, the tool manager's anti-alias and lock-alpha bytes, and the
// flags the kernels share: coverage for seam texels and the inside test, corner alpha
// (and colour without an image), brush-image coordinates for every texel, the
// alpha-aware blend.
inline void ForceTouchupKernelFields(KVX_RasterSetup& s, platform::CriticalSection* rowLocks, bool antiAlias,
                                     bool lockAlphaMask)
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
    s.PreserveAlpha = false;
    s.MaskFromSource = false;
    s.CheckerboardDraft = false;
    s.FactorPixels = nullptr;
    s.ColorPixels = nullptr;
}

// The blend reads the snapshot and writes three colour bytes of every texel under the
// painting row locks; the brush image is sampled as four bytes a pixel.
inline bool TouchupRecordPaintable(const KVX_RasterSetup& s, KVX_RowLockArray& locks)
{
    if (!s.DestPixels || !s.SnapshotPixels || s.DestBytesPerPixel < 3 || !s.DepthCoverage) return false;
    if (locks.Count() < s.DestHeight || !locks.Sections()) return false;
    return !s.SourceImage || s.SourceBytesPerPixel == 4;
}
