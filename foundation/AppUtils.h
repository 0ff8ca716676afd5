#pragma once
// Small shared routines of the engine: growth of very large raw blocks through a
// temporary file, the weight colour ramp, bilinear RGB sampling and the box, segment
// and outline tests of the picking code.
#include <cstddef>
#include <cstdint>
#include <deque>

// Blocks from 100 MiB up pass through a temporary "DAT" file while they grow, so the old
// and the new block are never held at once.
constexpr size_t DiskSpillThreshold = 104857600;

// Resizes block, keeping min(oldSize, newSize) bytes; newSize 0 frees it (block becomes
// null). True on success, with block holding the new block. When memory runs out the
// caller keeps its content: with mayFail the result is false and block holds the old
// content (it may have moved); without it std::bad_alloc is thrown with the same
// guarantee. Content that cannot be read back from the temporary file throws
// std::logic_error "Critical error... retrieve data from temporary file <path>" and
// leaves block null.
bool GrowArrayWithDiskSpill(void*& block, size_t oldSize, size_t newSize, bool mayFail);

// Tests make chosen allocations of GrowArrayWithDiskSpill fail; null restores the default.
using GrowArrayAllocFailFn = bool (*)(size_t size);
void SetGrowArrayAllocFailHook(GrowArrayAllocFailFn hook);

// Blue at 0 to red at 1.
void WeightToHeatColor(float x, float& r, float& g, float& b);

// Bilinear colour of a 3-byte-per-pixel image at (x, y) in pixels, pixel centres at half
// units, clamped to the image and truncated to bytes.
void SampleRGBBilinear(uint8_t* out, const uint8_t* image, int width, int height, float x, float y);

// 3-float points (x, y, z); touching boxes overlap.
bool BoxesOverlap(const float* minA, const float* maxA, const float* minB, const float* maxB);
bool PointInBox(const float* point, const float* min, const float* max);
// 2-float points (x, y).
bool RectsOverlap(const float* minA, const float* maxA, const float* minB, const float* maxB);
bool RectsOverlapWithMargin(const float* minA, const float* maxA, const float* minB, const float* maxB, float dx,
                            float dy);
float PointSegmentDistance(const float* p, const float* s, const float* e);
// Winding-angle test of a closed outline of count (x, y) points; also lowers
// leastSquaredDistance to the least squared distance from p to an edge.
bool PointInPolygon2D(const float* outline, int count, const float* p, float& leastSquaredDistance);

// out = the non-null entries of list, in order.
template <class List, class T>
void CopyListToDeque(const List& list, std::deque<T>& out)
{
    out.clear();
    for (const auto& entry : list)
        if (entry) out.push_back(entry);
}
