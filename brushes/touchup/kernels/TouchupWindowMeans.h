#pragma once
// The Neutralize kernel's window reading: the alpha-weighted mean brightness of a square
// window of an RGBA brush image, summed in single precision in one fixed order, since the
// truncation of what the kernel derives from it depends on the rounding. The sum of a
// window is the same for every texel whose window has that centre, so a pass keeps the
// means it has found by centre pixel: the bytes stay those of summing afresh per texel.
//
// Map of this file:
//   the window        radius, centre and the sum in order
//   the pass's means  KVX_TouchupWindowMeans
#include "Renderer/Renderer4/KVX_TriangleRasterizer.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>

// ==== the window ====

// The window's centre coordinate for a brush-image position: truncated toward zero, held
// where every fetch is the edge's anyway (so that any float converts).
inline int32_t TouchupWindowCentre(float position, int32_t size, int32_t r)
{
    const float reach = float(r + 1);
    return static_cast<int32_t>(KVX_TriangleRasterizer::ClampF(position, -reach, float(size) + reach));
}

// Rows cy - r .. cy + r, in each the columns cx - r .. cx + r, each fetch clamped into the
// image: W = the sum of the alphas x 255 and V = the float sum of (R + G + B) x alpha x 255,
// one fetch after the other. Whether W > 0, and then the mean V / (3 W) in floats.
bool TouchupWindowMean(const uint8_t* image, int32_t width, int32_t height, int32_t cx, int32_t cy, int32_t r,
                       float& mean);

// ==== the pass's means ====

class KVX_TouchupWindowMeans {
public:
    // For the windows of radius r round the pixels of a width x height RGBA image; false,
    // and empty, without pixels or memory.
    bool Prepare(const uint8_t* pixels, int32_t width, int32_t height, int32_t r);
    void Clear();
    // Prepared for these pixels, size and radius.
    bool Covers(const uint8_t* pixels, int32_t width, int32_t height, int32_t r) const
    {
        return Pixels && pixels == Pixels && width == Width && height == Height && r == Radius;
    }

    // TouchupWindowMean for a centre inside the image, found once. Workers may ask for one
    // centre at once: each finds the same mean and stores the same bits.
    bool Mean(int32_t cx, int32_t cy, float& mean) const
    {
        std::atomic<uint32_t>& entry = Means[size_t(cy) * size_t(Width) + size_t(cx)];
        const uint32_t bits = entry.load(std::memory_order_relaxed);
        if (bits == Unknown) return Find(entry, cx, cy, mean);
        if (bits == Unweighed) return false;
        mean = std::bit_cast<float>(bits);
        return true;
    }

private:
    bool Find(std::atomic<uint32_t>& entry, int32_t cx, int32_t cy, float& mean) const;

    static constexpr uint32_t Unknown = 0xFFFFFFFFu, Unweighed = 0xFFFFFFFEu; // no mean is NaN

    const uint8_t* Pixels = nullptr;
    int32_t Width = 0, Height = 0, Radius = 0;
    size_t Capacity = 0;
    std::unique_ptr<std::atomic<uint32_t>[]> Means; // float bits, or Unknown, or Unweighed
};
