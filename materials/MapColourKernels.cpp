// Sections: setup | invert | range and stretch | greyscale
#include "materials/MapColourKernels.h"

#include "foundation/TWEMThreadCruncher.h"
#include "materials/TWEMImageMap.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

namespace {

// ============================================================ setup

// What a kernel needs of the image: rows of Width texels of Depth bytes, locked for the call.
struct ColourKernelImage {
    unsigned char* Pixels = nullptr;
    const unsigned char* Mask = nullptr;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Depth = 0;
    size_t RowBytes() const { return size_t(Width) * size_t(Depth); }
};

bool IsColourDepth(int32_t depth)
{
    return depth == 1 || depth == 3 || depth == 4;
}

// Calls body(begin row, end row) over the image's rows on the pool.
template <class Body>
void ForRowRanges(const ColourKernelImage& image, Body&& body)
{
    GetThreadCruncher().ParallelFor(image.Height, body);
}

// ============================================================ invert

// 255 - c on every byte of a grey or RGB run; on RGBA, the three colour bytes of each texel.
template <int Depth>
void InvertRows(unsigned char* p, size_t texels)
{
    if constexpr (Depth == 4) {
        static constexpr unsigned char pattern[4] = {255, 255, 255, 0};
        uint32_t flip;
        std::memcpy(&flip, pattern, 4);
        for (size_t i = 0; i < texels; ++i) {
            uint32_t texel;
            std::memcpy(&texel, p + i * 4, 4);
            texel ^= flip;
            std::memcpy(p + i * 4, &texel, 4);
        }
    } else {
        const size_t bytes = texels * Depth;
        for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(~p[i]);
    }
}

// ============================================================ range and stretch

template <int Depth, bool Masked>
void FindRangeInRows(const unsigned char* p, const unsigned char* mask, size_t texels, int32_t& lo, int32_t& hi)
{
    unsigned char low = 255, high = 0;
    for (size_t i = 0; i < texels; ++i) {
        if (Masked && mask[i] == 0) continue;
        for (int c = 0; c < (Depth == 4 ? 3 : Depth); ++c) {
            low = std::min(low, p[i * Depth + c]);
            high = std::max(high, p[i * Depth + c]);
        }
    }
    lo = std::min<int32_t>(lo, low);
    hi = std::max<int32_t>(hi, high);
}

template <int Depth, bool Masked>
void StretchRows(unsigned char* p, const unsigned char* mask, size_t texels, const std::array<unsigned char, 256>& table)
{
    for (size_t i = 0; i < texels; ++i) {
        if (Masked && mask[i] == 0) continue;
        for (int c = 0; c < (Depth == 4 ? 3 : Depth); ++c) p[i * Depth + c] = table[p[i * Depth + c]];
    }
}

// ============================================================ greyscale

template <int Depth>
void GreyRows(unsigned char* p, size_t texels)
{
    for (size_t i = 0; i < texels; ++i) {
        unsigned char* t = p + i * Depth;
        const auto grey = static_cast<unsigned char>((unsigned(t[0]) + t[1] + t[2]) / 3u);
        t[0] = t[1] = t[2] = grey;
    }
}

// Runs fn<Depth> for the image's depth (1, 3 or 4).
template <template <int> class Kernel, class... Args>
void ByDepth(int32_t depth, Args&&... args)
{
    if (depth == 1) Kernel<1>::Run(args...);
    else if (depth == 3) Kernel<3>::Run(args...);
    else if (depth == 4) Kernel<4>::Run(args...);
}

template <int Depth>
struct InvertKernel {
    static void Run(const ColourKernelImage& image)
    {
        ForRowRanges(image, [&image](int32_t begin, int32_t end) {
            InvertRows<Depth>(image.Pixels + size_t(begin) * image.RowBytes(),
                              size_t(end - begin) * size_t(image.Width));
        });
    }
};

template <int Depth>
struct RangeKernel {
    static void Run(const ColourKernelImage& image, MapColourRange& range)
    {
        std::mutex merge;
        ForRowRanges(image, [&](int32_t begin, int32_t end) {
            int32_t lo = 255, hi = 0;
            const size_t first = size_t(begin) * size_t(image.Width);
            const size_t texels = size_t(end - begin) * size_t(image.Width);
            if (image.Mask)
                FindRangeInRows<Depth, true>(image.Pixels + first * Depth, image.Mask + first, texels, lo, hi);
            else
                FindRangeInRows<Depth, false>(image.Pixels + first * Depth, nullptr, texels, lo, hi);
            std::lock_guard<std::mutex> hold(merge);
            range.Lo = std::min(range.Lo, lo);
            range.Hi = std::max(range.Hi, hi);
        });
    }
};

template <int Depth>
struct StretchKernel {
    static void Run(const ColourKernelImage& image, const std::array<unsigned char, 256>& table)
    {
        ForRowRanges(image, [&](int32_t begin, int32_t end) {
            const size_t first = size_t(begin) * size_t(image.Width);
            const size_t texels = size_t(end - begin) * size_t(image.Width);
            if (image.Mask)
                StretchRows<Depth, true>(image.Pixels + first * Depth, image.Mask + first, texels, table);
            else
                StretchRows<Depth, false>(image.Pixels + first * Depth, nullptr, texels, table);
        });
    }
};

template <int Depth>
struct GreyKernel {
    static void Run(const ColourKernelImage& image)
    {
        if constexpr (Depth != 1)
            ForRowRanges(image, [&image](int32_t begin, int32_t end) {
                GreyRows<Depth>(image.Pixels + size_t(begin) * image.RowBytes(),
                                size_t(end - begin) * size_t(image.Width));
            });
    }
};

// The image's pixels (and the mask's, when usable) for one kernel call; Pixels is null
// when there is nothing to walk.
ColourKernelImage ViewForKernel(TWEMImageMap& image, TWEMImageMap* mask)
{
    ColourKernelImage view;
    if (!IsColourDepth(image.GetBytesPerPixel()) || image.GetWidth() <= 0 || image.GetHeight() <= 0) return view;
    view.Pixels = image.GetPixels();
    view.Width = image.GetWidth();
    view.Height = image.GetHeight();
    view.Depth = image.GetBytesPerPixel();
    if (IsMaskUsableFor(image, mask)) view.Mask = mask->GetPixels();
    return view;
}

} // namespace

bool IsMaskUsableFor(TWEMImageMap& image, TWEMImageMap* mask)
{
    return mask && mask->GetWidth() == image.GetWidth() && mask->GetHeight() == image.GetHeight() &&
           mask->GetBytesPerPixel() == 1 && mask->GetPixels() != nullptr;
}

void InvertImageColours(TWEMImageMap& image)
{
    TWEMRecursiveLockScope scope(image.GetLock());
    const ColourKernelImage view = ViewForKernel(image, nullptr);
    if (view.Pixels) ByDepth<InvertKernel>(view.Depth, view);
}

MapColourRange FindImageColourRange(TWEMImageMap& image, TWEMImageMap* mask)
{
    MapColourRange range;
    TWEMRecursiveLockScope scope(image.GetLock());
    const ColourKernelImage view = ViewForKernel(image, mask);
    if (view.Pixels) ByDepth<RangeKernel>(view.Depth, view, range);
    return range;
}

void StretchImageColours(TWEMImageMap& image, TWEMImageMap* mask, MapColourRange range)
{
    if (range.Lo >= range.Hi || range.Lo < 0 || range.Hi > 255) return;
    // Integer arithmetic, product first; bytes below lo (none in the counted texels) go to 0.
    std::array<unsigned char, 256> table{};
    for (int32_t c = range.Lo; c < 256; ++c)
        table[size_t(c)] = static_cast<unsigned char>(std::min(255, (c - range.Lo) * 255 / (range.Hi - range.Lo)));
    TWEMRecursiveLockScope scope(image.GetLock());
    const ColourKernelImage view = ViewForKernel(image, mask);
    if (view.Pixels) ByDepth<StretchKernel>(view.Depth, view, table);
}

void ConvertImageColoursToGreyscale(TWEMImageMap& image)
{
    TWEMRecursiveLockScope scope(image.GetLock());
    const ColourKernelImage view = ViewForKernel(image, nullptr);
    if (view.Pixels) ByDepth<GreyKernel>(view.Depth, view);
}
