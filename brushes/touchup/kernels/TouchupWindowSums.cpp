/*
 * Fills the prefix table from which WindowSum takes each box in four lookups, and offers the same
 * window sum by direct fetches when there is no table. Build empties the object first and sets
 * Pixels last, so Covers answers false after a failed build.
 */
#include "brushes/touchup/kernels/TouchupWindowSums.h"

#include <new>

bool KVX_TouchupWindowSums::Build(const uint8_t* pixels, int32_t width, int32_t height)
{
    Clear();
    if (!pixels || width <= 0 || height <= 0) return false;
    const size_t stride = size_t(width) + 1;
    try {
        Prefix.assign(stride * (size_t(height) + 1), 0u);
    } catch (const std::bad_alloc&) {
        Prefix = std::vector<uint32_t>();
        return false;
    }
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* p = pixels + size_t(y) * size_t(width) * 4;
        const uint32_t* above = &Prefix[size_t(y) * stride];
        uint32_t* row = &Prefix[(size_t(y) + 1) * stride];
        uint32_t run = 0;
        for (int32_t x = 0; x < width; ++x, p += 4) {
            run += uint32_t(p[0]) + p[1] + p[2];
            // Row 0 and column 0 stay zero, so Box needs no edge case. Pixel sums 1, 2 over 3, 4
            // give the rows 0, 1, 3 and 0, 4, 10, the last as 3 + 7.
            row[x + 1] = above[x + 1] + run;
        }
    }
    Pixels = pixels;
    Width = width;
    Height = height;
    return true;
}

void KVX_TouchupWindowSums::Clear()
{
    Pixels = nullptr;
    Width = Height = 0;
    // Assigning a fresh vector releases the memory; clear() would keep the capacity.
    Prefix = std::vector<uint32_t>();
}

uint32_t TouchupWindowSumByPixels(const uint8_t* pixels, int32_t width, int32_t height, int32_t cx, int32_t cy,
                                  int32_t r)
{
    uint32_t sum = 0;
    for (int32_t y = cy - r; y <= cy + r; ++y)
        for (int32_t x = cx - r; x <= cx + r; ++x) {
            uint8_t p[4];
            KVX_TriangleRasterizer::SampleRGBA(p, pixels, width, height, float(x), float(y));
            sum += uint32_t(p[0]) + p[1] + p[2];
        }
    return sum;
}
