#pragma once
// Sums of R + G + B over square windows of an RGBA brush image, each fetch clamped into
// the image as KVX_TriangleRasterizer::SampleRGBA clamps it, so border pixels repeat. The
// window kernels (EdgeEnhance, Emboss) need one such sum per texel; a table built once per
// apply pass answers it in a few lookups instead of (2r + 1)^2 fetches, with the same sum.
//
// Map of this file:
//   the table          KVX_TouchupWindowSums
//   the window kernels' reading: radius, mean and centre of the window under a texel
#include "Renderer/Renderer4/KVX_TriangleRasterizer.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// ==== the table ====

class KVX_TouchupWindowSums {
public:
    // The table of a width x height image of four bytes a pixel; false, and empty, for an
    // empty image or when the table cannot be allocated.
    bool Build(const uint8_t* pixels, int32_t width, int32_t height);
    void Clear();
    // Built from these very pixels and size.
    bool Covers(const uint8_t* pixels, int32_t width, int32_t height) const
    {
        return Pixels && pixels == Pixels && width == Width && height == Height;
    }

    // Columns cx - r .. cx + r and rows cy - r .. cy + r, each clamped into the image
    // (r >= 0, cx and cy within 2^30 of the image). The part inside counts once; the edge
    // column, row or corner pixel counts once more for every position beyond that edge.
    uint32_t WindowSum(int32_t cx, int32_t cy, int32_t r) const
    {
        const int32_t lastX = Width - 1, lastY = Height - 1;
        const int32_t x0 = cx - r, x1 = cx + r, y0 = cy - r, y1 = cy + r;
        const int32_t a = std::max(x0, 0), b = std::min(x1, lastX), c = std::max(y0, 0), d = std::min(y1, lastY);
        uint32_t sum = Box(a, b, c, d);
        if (x0 >= 0 && x1 <= lastX && y0 >= 0 && y1 <= lastY) return sum;
        const uint32_t left = Beyond(-x0, x1 - x0 + 1), right = Beyond(x1 - lastX, x1 - x0 + 1);
        const uint32_t below = Beyond(-y0, y1 - y0 + 1), above = Beyond(y1 - lastY, y1 - y0 + 1);
        sum += left * Box(0, 0, c, d) + right * Box(lastX, lastX, c, d);
        if (below) sum += below * (Box(a, b, 0, 0) + left * Box(0, 0, 0, 0) + right * Box(lastX, lastX, 0, 0));
        if (above)
            sum += above *
                   (Box(a, b, lastY, lastY) + left * Box(0, 0, lastY, lastY) + right * Box(lastX, lastX, lastY, lastY));
        return sum;
    }

private:
    // Positions of a run of n beyond an edge that the run passes by over.
    static uint32_t Beyond(int32_t over, int32_t n) { return uint32_t(std::clamp(over, 0, n)); }
    // Columns a .. b and rows c .. d, within the image; 0 when a > b or c > d.
    uint32_t Box(int32_t a, int32_t b, int32_t c, int32_t d) const
    {
        if (a > b || c > d) return 0;
        const size_t stride = size_t(Width) + 1;
        const uint32_t* top = Prefix.data() + size_t(c) * stride;
        const uint32_t* bottom = Prefix.data() + (size_t(d) + 1) * stride;
        return bottom[b + 1] - bottom[a] - top[b + 1] + top[a];
    }

    const uint8_t* Pixels = nullptr;
    int32_t Width = 0, Height = 0;
    // (Width + 1) x (Height + 1) prefix sums modulo 2^32: a window's sum (below 2^21) comes
    // out exact from any image size.
    std::vector<uint32_t> Prefix;
};

// The same sum by fetching every pixel of the window, row after row.
uint32_t TouchupWindowSumByPixels(const uint8_t* pixels, int32_t width, int32_t height, int32_t cx, int32_t cy,
                                  int32_t r);

// ==== the window kernels' reading ====

// The window's radius from Edge Thickness: trunc(thickness x 100), held to 1..20 (a value
// from a preset past the option's range would cost (2r + 1)^2 fetches a texel).
inline int32_t TouchupWindowRadius(float thickness)
{
    const float r = thickness * 100.0f;
    return r >= 20.0f ? 20 : (r >= 1.0f ? static_cast<int32_t>(r) : 1);
}

struct KVX_TouchupWindowReading {
    float Mean;     // of R + G + B over the (2r + 1)^2 fetches, not rounded
    int32_t Centre; // R + G + B of the centre pixel
};

// The window round the brush-image pixel (trunc(x), trunc(y)) of a texel: no half-pixel
// shift, no wrap. The sums are whole numbers below 2^24, so the table's integer sum is the
// float sum of the fetches in any order.
inline KVX_TouchupWindowReading ReadTouchupWindow(const uint8_t* image, int32_t width, int32_t height,
                                                  const KVX_TouchupWindowSums* sums, float x, float y, int32_t r)
{
    // Past the image by more than the radius every fetch is the edge's: as far as needed.
    const float reach = float(r + 1);
    const int32_t cx = static_cast<int32_t>(KVX_TriangleRasterizer::ClampF(x, -reach, float(width) + reach));
    const int32_t cy = static_cast<int32_t>(KVX_TriangleRasterizer::ClampF(y, -reach, float(height) + reach));
    const uint32_t sum = sums ? sums->WindowSum(cx, cy, r) : TouchupWindowSumByPixels(image, width, height, cx, cy, r);
    const int32_t n = (2 * r + 1) * (2 * r + 1);
    uint8_t centre[4];
    KVX_TriangleRasterizer::SampleRGBA(centre, image, width, height, float(cx), float(cy));
    return {float(sum) / float(n), int32_t(centre[0]) + centre[1] + centre[2]};
}
