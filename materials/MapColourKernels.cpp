// Map of this file:
//   setup
//   invert
//   range and stretch
//   greyscale
#include "materials/MapColourKernels.h"

#include "foundation/TWEMThreadCruncher.h"
#include "materials/TWEMImageMap.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// ==== setup ====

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

// ==== invert ====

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

// ==== range and stretch ====

// The walks run over plain bytes, which the compiler vectorises. Where a mask or an alpha
// byte takes part, a chunk of texels first gets a byte mask of its counted colour bytes
// (255 counted, 0 not), and the byte walk selects with it instead of branching.
constexpr size_t CountedChunkTexels = 2048;

template <int Depth, bool Masked>
void ExpandCountedBytes(const unsigned char* mask, size_t texels, unsigned char* out)
{
    for (size_t i = 0; i < texels; ++i) {
        const unsigned char keep = Masked ? static_cast<unsigned char>(0 - (mask[i] != 0)) : 255;
        for (int c = 0; c < Depth; ++c) out[i * Depth + c] = (Depth == 4 && c == 3) ? 0 : keep;
    }
}

// Eight mask bytes at once, to cross long runs quickly.
inline uint64_t MaskWord(const unsigned char* m)
{
    uint64_t word;
    std::memcpy(&word, m, 8);
    return word;
}

inline bool HasZeroByte(uint64_t word)
{
    return ((word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull) != 0;
}

// Calls walk(bytes, counted byte mask or null, byte count) piece by piece: grey and RGB in
// runs of counted texels (masks are mostly long runs), RGBA in chunks with a byte mask.
template <int Depth, bool Masked, class Walk>
void ForCountedChunks(unsigned char* p, const unsigned char* mask, size_t texels, Walk&& walk)
{
    if constexpr (!Masked && Depth != 4) {
        walk(p, static_cast<const unsigned char*>(nullptr), texels * Depth);
    } else if constexpr (Depth != 4) {
        for (size_t i = 0; i < texels;) {
            while (i + 8 <= texels && MaskWord(mask + i) == 0) i += 8;
            while (i < texels && mask[i] == 0) ++i;
            size_t end = i;
            while (end + 8 <= texels && !HasZeroByte(MaskWord(mask + end))) end += 8;
            while (end < texels && mask[end] != 0) ++end;
            if (end > i) walk(p + i * Depth, static_cast<const unsigned char*>(nullptr), (end - i) * Depth);
            i = end;
        }
    } else {
        unsigned char counted[CountedChunkTexels * Depth];
        for (size_t first = 0; first < texels; first += CountedChunkTexels) {
            const size_t n = std::min(CountedChunkTexels, texels - first);
            ExpandCountedBytes<Depth, Masked>(Masked ? mask + first : nullptr, n, counted);
            walk(p + first * Depth, static_cast<const unsigned char*>(counted), n * Depth);
        }
    }
}

template <int Depth, bool Masked>
void FindRangeInRows(unsigned char* p, const unsigned char* mask, size_t texels, int32_t& lo, int32_t& hi)
{
    unsigned char low = 255, high = 0;
    // Accumulated in locals per chunk: the compiler keeps them in registers.
    ForCountedChunks<Depth, Masked>(p, mask, texels, [&low, &high](const unsigned char* b, const unsigned char* m, size_t n) {
        unsigned char l = low, h = high;
        if (!m) {
            for (size_t i = 0; i < n; ++i) {
                l = std::min(l, b[i]);
                h = std::max(h, b[i]);
            }
        } else {
            // A byte that does not count adds 255 to the low side and 0 to the high.
            for (size_t i = 0; i < n; ++i) {
                l = std::min(l, static_cast<unsigned char>(b[i] | static_cast<unsigned char>(~m[i])));
                h = std::max(h, static_cast<unsigned char>(b[i] & m[i]));
            }
        }
        low = l, high = h;
    });
    lo = std::min<int32_t>(lo, low);
    hi = std::max<int32_t>(hi, high);
}

// The stretch of every byte value: (c - lo) x 255 / (hi - lo), product first; values outside
// lo..hi (none among the counted bytes) go to 0 and 255.
// Large images also get a table of byte pairs, which halves the lookups of the plain walk.
struct StretchTable {
    std::array<unsigned char, 256> Bytes{};
    std::vector<uint16_t> Pairs; // empty, or 65536 entries indexed by two bytes as stored
};
constexpr size_t PairTableMinBytes = size_t(1) << 20;

template <int Depth, bool Masked>
void StretchRows(unsigned char* p, const unsigned char* mask, size_t texels, const StretchTable& table)
{
    ForCountedChunks<Depth, Masked>(p, mask, texels, [&table](unsigned char* b, const unsigned char* m, size_t n) {
        const unsigned char* t = table.Bytes.data();
        if (!m) {
            size_t i = 0;
            if (!table.Pairs.empty()) {
                const uint16_t* pairs = table.Pairs.data();
                for (; i + 2 <= n; i += 2) {
                    uint16_t two;
                    std::memcpy(&two, b + i, 2);
                    two = pairs[two];
                    std::memcpy(b + i, &two, 2);
                }
            }
            for (; i < n; ++i) b[i] = t[b[i]];
            return;
        }
        for (size_t i = 0; i < n; ++i)
            b[i] = static_cast<unsigned char>((t[b[i]] & m[i]) | (b[i] & static_cast<unsigned char>(~m[i])));
    });
}

// ==== greyscale ====

// s / 3 for s = r + g + b <= 765 as (s x 21846) >> 16, exact over that range (the tests check
// every s); in 16-bit lanes it is one multiply-high.
inline unsigned char ThirdOfSum(uint16_t s)
{
    return static_cast<unsigned char>((uint32_t(s) * 21846u) >> 16);
}

// RGB in chunks as plain bytes, which the compiler vectorises: first every byte i gets the
// grey of the three bytes from i on (only those starting a texel are used), then each byte
// takes the grey of its texel's first byte through three period-3 byte masks.
constexpr size_t GreyChunkBytes = 3 * 1024;

struct GreyPickMasks {
    unsigned char Own[GreyChunkBytes];    // 255 at the first byte of a texel
    unsigned char Second[GreyChunkBytes]; // 255 at the second
    unsigned char Third[GreyChunkBytes];  // 255 at the third
    GreyPickMasks()
    {
        for (size_t i = 0; i < GreyChunkBytes; ++i) {
            Own[i] = i % 3 == 0 ? 255 : 0;
            Second[i] = i % 3 == 1 ? 255 : 0;
            Third[i] = i % 3 == 2 ? 255 : 0;
        }
    }
};

void GreyRGBChunk(unsigned char* b, size_t n, const GreyPickMasks& masks)
{
    // grey[k + 2] is the grey of bytes k, k + 1, k + 2; two leading slots for the look-back.
    unsigned char grey[GreyChunkBytes + 2];
    grey[0] = grey[1] = 0;
    for (size_t k = 0; k + 2 < n; ++k)
        grey[k + 2] = ThirdOfSum(static_cast<uint16_t>(b[k] + b[k + 1] + b[k + 2]));
    for (size_t k = 0; k < n; ++k)
        b[k] = static_cast<unsigned char>((grey[k + 2] & masks.Own[k]) | (grey[k + 1] & masks.Second[k]) |
                                          (grey[k] & masks.Third[k]));
}

template <int Depth>
void GreyRows(unsigned char* p, size_t texels)
{
    if constexpr (Depth == 3) {
        static const GreyPickMasks masks;
        const size_t bytes = texels * 3;
        for (size_t first = 0; first < bytes; first += GreyChunkBytes)
            GreyRGBChunk(p + first, std::min(GreyChunkBytes, bytes - first), masks);
        return;
    }
    for (size_t i = 0; i < texels; ++i) {
        unsigned char* t = p + i * Depth;
        const unsigned char grey = ThirdOfSum(static_cast<uint16_t>(t[0] + t[1] + t[2]));
        t[0] = t[1] = t[2] = grey;
    }
}

// Runs Kernel<Depth>::Run for the image's depth (1, 3 or 4).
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
    static void Run(const ColourKernelImage& image, const StretchTable& table)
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
    StretchTable table;
    for (int32_t c = range.Lo; c < 256; ++c)
        table.Bytes[size_t(c)] = static_cast<unsigned char>(std::min(255, (c - range.Lo) * 255 / (range.Hi - range.Lo)));
    TWEMRecursiveLockScope scope(image.GetLock());
    const ColourKernelImage view = ViewForKernel(image, mask);
    if (view.Pixels && size_t(view.Height) * view.RowBytes() >= PairTableMinBytes) {
        table.Pairs.resize(65536);
        for (uint32_t pair = 0; pair < 65536; ++pair) {
            // The pair's two bytes as they lie in memory, each stretched.
            unsigned char two[2];
            const uint16_t value = static_cast<uint16_t>(pair);
            std::memcpy(two, &value, 2);
            two[0] = table.Bytes[two[0]];
            two[1] = table.Bytes[two[1]];
            std::memcpy(&table.Pairs[pair], two, 2);
        }
    }
    if (view.Pixels) ByDepth<StretchKernel>(view.Depth, view, table);
}

void ConvertImageColoursToGreyscale(TWEMImageMap& image)
{
    TWEMRecursiveLockScope scope(image.GetLock());
    const ColourKernelImage view = ViewForKernel(image, nullptr);
    if (view.Pixels) ByDepth<GreyKernel>(view.Depth, view);
}
