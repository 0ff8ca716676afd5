/*
 * Averages the brightness of a square window of an RGBA image, weighted by alpha, and keeps the
 * means by centre pixel. Prepare binds an image and radius and marks the entries Unknown; Mean
 * then calls Find for a centre still Unknown, and Find stores the result. Prepare must have
 * succeeded before Mean is asked.
 */
#include "brushes/touchup/kernels/TouchupWindowMeans.h"

#include <algorithm>
#include <new>

bool TouchupWindowMean(const uint8_t* image, int32_t width, int32_t height, int32_t cx, int32_t cy, int32_t r,
                       float& mean)
{
    // r must be at most 20: 2 x 20 + 1 = 41 columns.
    int32_t columns[41];
    const int32_t n = 2 * r + 1;
    for (int32_t k = 0; k < n; ++k) columns[k] = std::clamp(cx - r + k, 0, width - 1);
    int32_t weights = 0;
    float sum = 0.0f;
    for (int32_t y = cy - r; y <= cy + r; ++y) {
        const uint8_t* row = image + size_t(std::clamp(y, 0, height - 1)) * size_t(width) * 4;
        for (int32_t k = 0; k < n; ++k) {
            const uint8_t* p = row + size_t(columns[k]) * 4;
            const int32_t a = int32_t(p[3]) * 255;
            weights += a;
            sum += static_cast<float>((int32_t(p[0]) + p[1] + p[2]) * a);
        }
    }
    if (weights == 0) return false;
    // 3 x weights fits in 32 bits: at r = 20 it is at most 3 x 1681 x 65025 = 327921075.
    mean = sum / static_cast<float>(3 * weights);
    return true;
}

bool KVX_TouchupWindowMeans::Prepare(const uint8_t* pixels, int32_t width, int32_t height, int32_t r)
{
    Clear();
    if (!pixels || width <= 0 || height <= 0 || r < 1 || r > 20) return false;
    const size_t count = size_t(width) * size_t(height);
    // The buffer only grows and outlives Clear, so a smaller image reuses it.
    if (count > Capacity) {
        Means.reset(new (std::nothrow) std::atomic<uint32_t>[count]);
        Capacity = Means ? count : 0;
        if (!Means) return false;
    }
    for (size_t i = 0; i < count; ++i) Means[i].store(Unknown, std::memory_order_relaxed);
    Pixels = pixels;
    Width = width;
    Height = height;
    Radius = r;
    return true;
}

void KVX_TouchupWindowMeans::Clear()
{
    Pixels = nullptr;
    Width = Height = Radius = 0;
}

bool KVX_TouchupWindowMeans::Find(std::atomic<uint32_t>& entry, int32_t cx, int32_t cy, float& mean) const
{
    const bool weighed = TouchupWindowMean(Pixels, Width, Height, cx, cy, Radius, mean);
    // A window of zero alpha is stored too, so it is not summed again.
    entry.store(weighed ? std::bit_cast<uint32_t>(mean) : Unweighed, std::memory_order_relaxed);
    return weighed;
}
