#pragma once
// The software renderers' shading instances told as one plain loop, every option tested
// per pixel and every sampler written out from its formula, and the picture they draw
// into. The benchmark checks its checksums against this loop; the tests compare every
// runtime combination with it.
//
// Map of this file:
//   1. The instances   the six entries and their kinds
//   2. Samplers        clamped and wrapped bilinear, nearest, grid colour, checker parity
//   3. The loop        one triangle, every step per pixel
//   4. The picture     what the drivers hand over, with its checksum
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "Renderer/Renderer4/KVX_BrushTileRasterizers.h"
#include "Renderer/Renderer4/KVX_RasterSetup.h"
#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "Renderer/Renderer4/KVX_RowLockArray.h"

namespace shading_reference {

// ==== 1. The instances ====
enum class ShadingKind { Bilinear, Nearest, Placeholder, Grid, BrushTile, BrushTileOverBackground };

struct ShadingInstanceRow {
    ShadingKind kind;
    const char* name;
    void (*rasterize)(const KVX_RasterSetup&);
    bool readsSourceDepth; // reads SourceImage by SourceBytesPerPixel, else as RGB
};

inline constexpr ShadingInstanceRow kShadingInstances[] = {
    {ShadingKind::Bilinear, "bilinear", &KVX_Renderer4::RasterizeTexturedBilinear, true},
    {ShadingKind::Nearest, "nearest", &KVX_Renderer4::RasterizeTexturedNearest, true},
    {ShadingKind::Placeholder, "placeholder", &KVX_Renderer4::RasterizePlaceholder, true},
    {ShadingKind::Grid, "grid", &KVX_Renderer4::RasterizeResolutionGrid, false},
    {ShadingKind::BrushTile, "brush tile", &RasterizeBrushTile, false},
    {ShadingKind::BrushTileOverBackground, "brush tile over background", &RasterizeBrushTileOverBackground, false},
};

// The viewport background colours the tile-over-background instance blends over.
struct ShadingBackground {
    uint8_t First[3] = {}, Second[3] = {};
};

// ==== 2. Samplers ====
// NaN goes to lo.
inline float Clamp(float v, float lo, float hi)
{
    if (!(v > lo)) return lo;
    return v < hi ? v : hi;
}

// trunc(x), lowered to at most last, then raised to at least 0.
inline int32_t NearestIndex(float x, int32_t last)
{
    if (std::isnan(x)) return 0;
    double t = std::trunc(static_cast<double>(x));
    t = std::min(t, static_cast<double>(last));
    t = std::max(t, 0.0);
    return static_cast<int32_t>(t);
}

// Byte k of texel (x, y) of an image of bpp bytes per texel.
inline float Channel(const uint8_t* px, int32_t w, int32_t bpp, int32_t x, int32_t y, int k)
{
    return static_cast<float>(px[(static_cast<int64_t>(y) * w + x) * bpp + k]);
}

// Bilinear between (x0, y0), (x1, y0), (x0, y1), (x1, y1) with fractions fx, fy; truncated.
inline uint8_t Blend(const uint8_t* px, int32_t w, int32_t bpp, int k, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                     float fx, float fy)
{
    const float top = Channel(px, w, bpp, x0, y0, k) * (1.0f - fx) + Channel(px, w, bpp, x1, y0, k) * fx;
    const float bottom = Channel(px, w, bpp, x0, y1, k) * (1.0f - fx) + Channel(px, w, bpp, x1, y1, k) * fx;
    return static_cast<uint8_t>(static_cast<int32_t>(top * (1.0f - fy) + bottom * fy));
}

// x' = min(max(x - 0.5, 0), w - 1), y' likewise; x1 = min(x0 + 1, w - 1).
inline void ClampedBilinear(uint8_t* out, const uint8_t* px, int32_t w, int32_t h, int32_t bpp, int channels, float x,
                            float y)
{
    const float u = Clamp(x - 0.5f, 0.0f, static_cast<float>(w - 1));
    const float v = Clamp(y - 0.5f, 0.0f, static_cast<float>(h - 1));
    const int32_t x0 = static_cast<int32_t>(u), y0 = static_cast<int32_t>(v);
    const int32_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    for (int k = 0; k < channels; ++k)
        out[k] = Blend(px, w, bpp, k, x0, x1, y0, y1, u - static_cast<float>(x0), v - static_cast<float>(y0));
}

// Repeats x with period size: k = trunc(-x / size), x = size - (-x - k size) below 0; then
// k = trunc(x / size), x = x - k size above size - 1; the products formed as integers. Then
// clamped into 0..size - 1.
inline float WrapAxis(float x, int32_t size)
{
    const float n = static_cast<float>(size);
    if (x < 0.0f) {
        const int64_t k = static_cast<int64_t>(std::trunc(-x / n));
        x = n - (-x - static_cast<float>(k * size));
    }
    if (x > n - 1.0f) {
        const int64_t k = static_cast<int64_t>(std::trunc(x / n));
        x = x - static_cast<float>(k * size);
    }
    return Clamp(x, 0.0f, n - 1.0f);
}

inline void WrappedBilinear(uint8_t* out, const uint8_t* px, int32_t w, int32_t h, int32_t bpp, int channels, float X,
                            float Y)
{
    const float x = WrapAxis(X - 0.5f, w), y = WrapAxis(Y - 0.5f, h);
    const int32_t x0 = static_cast<int32_t>(x), y0 = static_cast<int32_t>(y);
    const int32_t x1 = x0 < w - 1 ? x0 + 1 : x0, y1 = y0 < h - 1 ? y0 + 1 : y0;
    for (int k = 0; k < channels; ++k)
        out[k] = Blend(px, w, bpp, k, x0, x1, y0, y1, x - static_cast<float>(x0), y - static_cast<float>(y0));
}

inline void GridColour(uint8_t* out, int32_t w, int32_t h, float x, float y)
{
    const int64_t c = NearestIndex(x, w - 1), r = NearestIndex(y, h - 1);
    float red = static_cast<float>(w - c - 1) / static_cast<float>(w);
    float green = static_cast<float>(c) / static_cast<float>(w);
    float blue = static_cast<float>(r) / static_cast<float>(h);
    if (c % 64 == 0 || r % 64 == 0) {
        red = static_cast<float>(static_cast<double>(red) * 0.5);
        green *= 0.5f;
        blue *= 0.5f;
    }
    auto darken = [&] {
        red = static_cast<float>(static_cast<double>(red) * 0.8);
        green *= 0.8f;
        blue *= 0.8f;
    };
    const int64_t k = (c / 8 + r / 8) % 2, p = (c + r) % 2;
    if (k == 1) {
        darken();
        if (p == 1) darken();
    } else if (p == 0) {
        darken();
    }
    out[0] = static_cast<uint8_t>(static_cast<int32_t>(255.0f * red));
    out[1] = static_cast<uint8_t>(static_cast<int32_t>(255.0f * green));
    out[2] = static_cast<uint8_t>(static_cast<int32_t>(255.0f * blue));
}

// ((trunc(x) >> 2) + (trunc(y) >> 2)) mod 2, the shift arithmetic.
inline int CheckerParity(float x, float y)
{
    const int64_t cx = static_cast<int64_t>(std::trunc(static_cast<double>(x)));
    const int64_t cy = static_cast<int64_t>(std::trunc(static_cast<double>(y)));
    return static_cast<int>(((cx >> 2) + (cy >> 2)) & 1);
}

inline bool FullFactor(float f)
{
    const float v = f * 255.0f;
    return v > -9.0e18f && v < 9.0e18f && (static_cast<int64_t>(v) & 0xFF) == 255;
}

inline uint8_t Div255(int p)
{
    return static_cast<uint8_t>(p / 255);
}

// ==== 3. The loop ====
// Draws one triangle of the caller's record as the instance of the kind does; the number
// of pixels drawn.
inline int64_t ReferenceShade(const KVX_RasterSetup& s, ShadingKind kind, const ShadingBackground& background = {})
{
    if (s.DestBytesPerPixel != 4) return 0;
    const bool tile = kind == ShadingKind::BrushTile || kind == ShadingKind::BrushTileOverBackground;
    const bool sourcePixels = s.SourceImage && s.SourceWidth > 0 && s.SourceHeight > 0;
    const bool maskPixels = s.MaskImage && s.MaskWidth > 0 && s.MaskHeight > 0;
    int32_t layout = 0; // bytes per source texel; 0 without a source
    if (sourcePixels) {
        if (kind == ShadingKind::Grid || tile) layout = 3;
        else if (s.SourceBytesPerPixel == 1 || s.SourceBytesPerPixel == 3 || s.SourceBytesPerPixel == 4)
            layout = s.SourceBytesPerPixel;
    }
    const bool hasSource = layout != 0;
    bool hasMask = false;
    if (kind == ShadingKind::Bilinear || kind == ShadingKind::Nearest) hasMask = maskPixels;
    if (tile) hasMask = hasSource && maskPixels && s.MaskWidth == s.SourceWidth && s.MaskHeight == s.SourceHeight;
    const bool factors =
        !(FullFactor(s.CornerFactors[0]) && FullFactor(s.CornerFactors[1]) && FullFactor(s.CornerFactors[2]));
    for (int k = 0; k < 3; ++k) {
        const KVX_RasterColor& c = s.CornerColors[k];
        const float v[] = {s.DestCorners[k].x,
                           s.DestCorners[k].y,
                           s.DestCorners[k].z,
                           s.SourceCorners[k].x,
                           s.SourceCorners[k].y,
                           s.MaskCorners[k].x,
                           s.MaskCorners[k].y,
                           c.R,
                           c.G,
                           c.B,
                           c.A,
                           s.CornerFactors[k]};
        for (float f : v)
            if (!std::isfinite(f)) return 0;
    }

    const float limit = 16777216.0f;
    float x[3], y[3], z[3];
    int32_t ix[3], iy[3];
    for (int k = 0; k < 3; ++k) {
        x[k] = Clamp(s.DestCorners[k].x - 0.5f, -limit, limit);
        y[k] = Clamp(s.DestCorners[k].y - 0.5f, -limit, limit);
        z[k] = s.DestCorners[k].z;
        ix[k] = static_cast<int32_t>(x[k]);
        iy[k] = static_cast<int32_t>(y[k]);
    }
    const int32_t xmin = std::min({ix[0], ix[1], ix[2]}), xend = std::max({ix[0], ix[1], ix[2]}) + 1;
    const int32_t ymin = std::min({iy[0], iy[1], iy[2]}), yend = std::max({iy[0], iy[1], iy[2]}) + 1;
    if (ymin >= s.DestHeight || yend < 0) return 0;
    const float D = (y[1] - y[2]) * (x[0] - x[2]) - (y[0] - y[2]) * (x[1] - x[2]);
    if (!(std::fabs(D) > 1e-30f)) return 0; // no inside without the seam band
    const float R0 = 1.0f / D, R1 = 1.0f / -D;
    const float g0 = R0 * (y[1] - y[2]), g1 = R1 * (y[0] - y[2]), g2 = -g0 - g1;

    const KVX_RasterColor* C = s.CornerColors;
    const KVX_RasterPoint* S = s.SourceCorners;
    const float* F = s.CornerFactors;
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int64_t drawn = 0;
    for (int32_t r = std::max(ymin, 0); r <= std::min(yend, s.DestHeight - 1); ++r) {
        const int32_t first = std::max(xmin, 0), last = std::min(xend, s.DestWidth - 1);
        const float px = static_cast<float>(first - 1), py = static_cast<float>(r);
        float l0 = ((px - x[2]) * (y[1] - y[2]) + (y[2] - py) * (x[1] - x[2])) * R0;
        float l1 = ((y[2] - py) * (x[0] - x[2]) + (px - x[2]) * (y[0] - y[2])) * R1;
        float l2 = 1.0f - l0 - l1;
        bool seen = false;
        for (int32_t c = first; c <= last; ++c) {
            l0 += g0;
            l1 += g1;
            l2 += g2;
            bool inside = true;
            for (double l : {double(l0), double(l1), double(l2)})
                if (!(l >= -0.0001 && l <= 1.0001)) inside = false;
            if (!inside) {
                if (seen) break;
                continue;
            }
            seen = true;
            const int64_t i = static_cast<int64_t>(r) * s.DestRowWidth + c;

            // weights and depth
            const float t0 = Clamp(l0, -0.3f, 1.3f), t1 = Clamp(l1, -0.3f, 1.3f), t2 = 1.0f - t0 - t1;
            const float w0 = Clamp(t0, 0.0f, 1.0f), w1 = Clamp(t1, 0.0f, 1.0f), w2 = 1.0f - w0 - w1;
            const float Z = Clamp(w0 * z[0] + w1 * z[1] + w2 * z[2], 0.0f, 1.0f);
            float* stored = static_cast<float*>(s.DepthCoverage) + i;
            if (*stored > Z) continue;
            *stored = Z;
            ++drawn;

            // surface values
            if (!hasSource) {
                colour[0] = w0 * C[0].R + w1 * C[1].R + w2 * C[2].R;
                colour[1] = w0 * C[0].G + w1 * C[1].G + w2 * C[2].G;
                colour[2] = w0 * C[0].B + w1 * C[1].B + w2 * C[2].B;
            }
            colour[3] = w0 * C[0].A + w1 * C[1].A + w2 * C[2].A;
            uint8_t L = 255;
            if (factors)
                L = static_cast<uint8_t>(
                    static_cast<int32_t>(Clamp((w0 * F[0] + w1 * F[1] + w2 * F[2]) * 255.0f, 0.0f, 255.0f)));
            const float u = t0 * S[0].x + t1 * S[1].x + t2 * S[2].x;
            const float v = t0 * S[0].y + t1 * S[1].y + t2 * S[2].y;
            float X = s.SourceTexel.x, Y = s.SourceTexel.y;
            if (hasSource) {
                X = u * static_cast<float>(s.SourceWidth);
                Y = v * static_cast<float>(s.SourceHeight);
            }

            // alpha byte
            const float A = Clamp(colour[3], 0.0f, 1.0f);
            uint8_t weight = static_cast<uint8_t>(static_cast<int32_t>(A * 255.0f));
            if (hasMask) {
                const float mx = u * static_cast<float>(s.MaskWidth), my = v * static_cast<float>(s.MaskHeight);
                uint8_t m = 0;
                if (kind == ShadingKind::Bilinear)
                    ClampedBilinear(&m, s.MaskImage, s.MaskWidth, s.MaskHeight, 1, 1, mx, my);
                else if (kind == ShadingKind::Nearest)
                    m = s.MaskImage[static_cast<int64_t>(NearestIndex(my, s.MaskHeight - 1)) * s.MaskWidth +
                                    NearestIndex(mx, s.MaskWidth - 1)];
                else WrappedBilinear(&m, s.MaskImage, s.MaskWidth, s.MaskHeight, 1, 1, mx, my);
                weight = static_cast<uint8_t>(static_cast<int32_t>(static_cast<float>(m) * A));
            }

            // colour
            uint8_t rgb[4] = {};
            if (!hasSource) {
                for (int k = 0; k < 3; ++k)
                    rgb[k] = static_cast<uint8_t>(static_cast<int32_t>(Clamp(255.0f * colour[k], 0.0f, 255.0f)));
            } else {
                const int32_t W = s.SourceWidth, H = s.SourceHeight, channels = std::min(layout, 3);
                switch (kind) {
                case ShadingKind::Bilinear: ClampedBilinear(rgb, s.SourceImage, W, H, layout, channels, X, Y); break;
                case ShadingKind::Nearest: {
                    const int32_t cx = NearestIndex(X, W - 1), cy = NearestIndex(Y, H - 1);
                    for (int k = 0; k < channels; ++k) rgb[k] = s.SourceImage[(int64_t(cy) * W + cx) * layout + k];
                    break;
                }
                case ShadingKind::Grid: GridColour(rgb, W, H, X, Y); break;
                default: // the placeholder and the tiles
                    WrappedBilinear(rgb, s.SourceImage, W, H, layout, channels, X, Y);
                    break;
                }
                if (layout == 1) rgb[1] = rgb[2] = rgb[0];
            }

            // side images, light, write
            if (s.ColorPixels)
                for (int k = 0; k < 3; ++k) s.ColorPixels[i * s.ColorBytesPerPixel + k] = rgb[k];
            if (factors)
                for (int k = 0; k < 3; ++k) rgb[k] = Div255(rgb[k] * L);
            if (s.FactorPixels) s.FactorPixels[i] = L;
            uint8_t* d = s.DestPixels + i * 4;
            if (kind == ShadingKind::BrushTileOverBackground) {
                const uint8_t* K = CheckerParity(X, Y) ? background.First : background.Second;
                for (int k = 0; k < 3; ++k) {
                    const int back = Div255(K[k] * L);
                    d[k] = static_cast<uint8_t>(back + (rgb[k] - back) * weight / 255);
                }
            } else {
                for (int k = 0; k < 3; ++k) d[k] = rgb[k];
            }
            d[3] = weight;
        }
    }
    return drawn;
}

// ==== 4. The picture ====
// A render state's picture: RGBA pixels, float depth, the shading and unlit side images
// and the row locks, as the drivers hand them to the instances.
struct ShadingPicture {
    int32_t Width, Height;
    std::vector<uint8_t> Pixels, Shading, Unlit;
    std::vector<float> Depth;
    KVX_RowLockArray Locks;

    ShadingPicture(int32_t width, int32_t height) : Width(width), Height(height)
    {
        Locks.Resize(height);
        Clear();
    }

    // Marks every byte, so that a test sees each one the instance writes.
    void Clear(float depth = 0.0f)
    {
        const size_t n = static_cast<size_t>(Width) * Height;
        Pixels.assign(n * 4, 9);
        Shading.assign(n, 7);
        Unlit.assign(n * 3, 5);
        Depth.assign(n, depth);
    }

    // The record of one triangle with the corners (x, y, z) in pixels, white corners of alpha
    // 1 and full factors; the side images only with an unlit copy.
    KVX_RasterSetup Setup(const KVX_RasterPoint (&corners)[3], bool unlitCopy = true)
    {
        KVX_RasterSetup s;
        for (int k = 0; k < 3; ++k) {
            s.DestCorners[k] = corners[k];
            s.CornerColors[k] = {1.0f, 1.0f, 1.0f, 1.0f};
        }
        s.DestWidth = s.DestRowWidth = Width;
        s.DestHeight = Height;
        s.DestPixels = s.SnapshotPixels = Pixels.data();
        s.DestBytesPerPixel = 4;
        if (unlitCopy) {
            s.FactorPixels = Shading.data();
            s.ColorPixels = Unlit.data();
            s.ColorBytesPerPixel = 3;
        }
        s.RowLocks = Locks.Sections();
        s.DepthCoverage = Depth.data();
        return s;
    }

    const uint8_t* Rgba(int32_t x, int32_t y) const { return &Pixels[(size_t(y) * Width + x) * 4]; }
    const uint8_t* UnlitAt(int32_t x, int32_t y) const { return &Unlit[(size_t(y) * Width + x) * 3]; }
    uint8_t ShadingAt(int32_t x, int32_t y) const { return Shading[size_t(y) * Width + x]; }
    float& DepthAt(int32_t x, int32_t y) { return Depth[size_t(y) * Width + x]; }
    float DepthAt(int32_t x, int32_t y) const { return Depth[size_t(y) * Width + x]; }

    uint64_t Checksum() const
    {
        uint64_t h = 1469598103934665603ull;
        auto mix = [&](const void* p, size_t bytes) {
            const uint8_t* b = static_cast<const uint8_t*>(p);
            for (size_t i = 0; i < bytes; ++i) h = (h ^ b[i]) * 1099511628211ull;
        };
        mix(Pixels.data(), Pixels.size());
        mix(Shading.data(), Shading.size());
        mix(Unlit.data(), Unlit.size());
        mix(Depth.data(), Depth.size() * sizeof(float));
        return h;
    }
};

} // namespace shading_reference
