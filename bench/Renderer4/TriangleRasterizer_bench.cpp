// Triangle rasterizer throughput: the touch-up configuration (seam band, byte coverage,
// source and mask sampling, alpha building) and the plain-colour renderer instance, on
// whole-image triangles, mesh-like UV layouts, long slivers and several threads, against
// memcpy of the same bytes. Every configuration is first checked against a one-loop
// reference written below: a checksum of all outputs must match.
//
// Map of this file:
//   1. Test kernel: a touch-up Replace
//   2. Reference
//   3. Layouts and buffers
//   4. Checks
//   5. Benchmarks
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Renderer/Renderer4/KVX_RasterSetup.h"
#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "Renderer/Renderer4/KVX_RowLockArray.h"
#include "Renderer/Renderer4/KVX_TriangleRasterizer.h"
#include "foundation/BlendTables.h"
#include "platform/Thread.h"

namespace {

// ==== 1. Test kernel: a touch-up Replace ====

constexpr float kStrength = 0.8f;

// Overwrites the caller's options with the touch-up set. The kernel's Force and the reference both
// call it, so the two cannot drift apart in their settings.
void ForceTouchup(KVX_RasterSetup& s)
{
    s.Opacity = kStrength;
    // Truncates to a byte: 0.8 * 255 gives 204.
    s.OpacityByte = static_cast<uint8_t>(std::clamp(static_cast<int>(kStrength * 255.0f), 0, 255));
    s.UseDepthCoverage = true;
    s.DepthAsCoverage = true;
    s.InterpolateColor = true;
    s.ColorFromSource = true;
    s.InterpolateSource = true;
    s.StepMapSource = true;
    s.PaintAlpha = true;
    s.PreserveAlpha = false;
}

// w = diff(PaintWeight x OpacityByte); each of R, G, B = snap + diff((colour - snap) x w).
inline void ReplaceTexel(const uint8_t* colour, uint8_t paintWeight, uint8_t opacity,
                         const uint8_t* snap, uint8_t* dest)
{
    // The offset shifts the index because the second lookup can be negative: a colour of 0 over a
    // snapshot of 255 at w = 255 asks for entry -65025.
    const int w = Div255Table[paintWeight * opacity + Div255TableOffset];
    for (int k = 0; k < 3; ++k)
        dest[k] = static_cast<uint8_t>(snap[k] + Div255Table[(colour[k] - snap[k]) * w + Div255TableOffset]);
}

// Kernel policy for the rasterizer template. FixedFeatures has to agree with what ForceTouchup
// switches on, while RuntimeFeatures names what may differ from call to call, such as the band and
// the alpha lock of a Config. DepthElement has to match the byte coverage buffer that Target
// passes.
struct TouchupReplace {
    using DepthElement = uint8_t;
    static constexpr KVX_MaskSampling MaskSampling = KVX_MaskSampling::Nearest;
    static constexpr KVX_SourceSampling SourceSampling = KVX_SourceSampling::BilinearRGBA;
    static constexpr uint32_t FixedFeatures = KVX_RF_UseDepthCoverage | KVX_RF_DepthAsCoverage |
                                              KVX_RF_InterpolateColor | KVX_RF_ColorFromSource |
                                              KVX_RF_InterpolateSource | KVX_RF_PaintAlpha;
    static constexpr uint32_t RuntimeFeatures = KVX_RF_SeamBand | KVX_RF_LockAlphaMask |
                                                KVX_RF_HasSourceImage | KVX_RF_HasMaskImage;

    void Force(KVX_RasterSetup& s) { ForceTouchup(s); }
    void AlphaBuilding(KVX_RasterTexel& t)
    {
        ReplaceTexel(t.Setup.TexelColor, t.PaintWeight, t.Setup.OpacityByte, t.Snapshot, t.Dest);
    }
};

// Counts what the loop visits and what it hands to the kernel.
template <class Base>
struct Counted : Base {
    int64_t visited = 0, processed = 0;
    void Visit() { ++visited; }
    // Forwards to the real kernel after counting, so the outputs stay the same and Check can take
    // its checksum from the counted run.
    void AlphaBuilding(KVX_RasterTexel& t)
    {
        ++processed;
        Base::AlphaBuilding(t);
    }
};

// Counts for the plain kernel without writing a colour. Its float DepthElement matches Target's
// depth buffer, which the traversal fills, so hidden texels are rejected as in a real run.
struct PlainCounted {
    using DepthElement = float;
    static constexpr KVX_MaskSampling MaskSampling = KVX_MaskSampling::None;
    static constexpr KVX_SourceSampling SourceSampling = KVX_SourceSampling::None;
    static constexpr uint32_t FixedFeatures = KVX_RF_UseDepthCoverage | KVX_RF_InterpolateColor |
                                              KVX_RF_ColorFromSource | KVX_RF_MaskFromSource;
    static constexpr uint32_t RuntimeFeatures = KVX_RF_HasCornerFactors | KVX_RF_FactorOutput |
                                                KVX_RF_ColorOutput;
    int64_t visited = 0, processed = 0;
    void Force(KVX_RasterSetup& s)
    {
        s.UseDepthCoverage = s.InterpolateColor = s.ColorFromSource = s.MaskFromSource = true;
    }
    void Visit() { ++visited; }
    void Plain(KVX_RasterTexel&) { ++processed; }
};

// ==== 2. Reference: the whole traversal as one plain loop ====

enum class Kernel { Touchup, Plain };

// The negated test sends NaN to lo; std::clamp would let it through to the integer conversions
// that follow.
float Clamp(float v, float lo, float hi)
{
    if (!(v > lo)) return lo;
    return v < hi ? v : hi;
}

// Bilinear sample at a position given in texels, repeating the image in both directions. Half a
// texel is taken off first because texel centres lie at .5: in a 256-wide image x = 300.5 becomes
// 300 and wraps to 44.
void RefBilinear4(uint8_t* out, const uint8_t* px, int w, int h, float x, float y)
{
    float uv[2] = {x - 0.5f, y - 0.5f};
    const float size[2] = {float(w), float(h)};
    for (int a = 0; a < 2; ++a) {
        float u = uv[a];
        const float n = size[a];
        // Wraps a negative position from the far end: -0.25 in 256 becomes 255.75.
        if (u < 0.0f) u = n - ((-u) - n * std::trunc((-u) / n));
        if (u > n - 1.0f) u = u - n * std::trunc(u / n);
        // Positions between the last texel and the end are held at the last one, so 255.75 reads
        // texel 255 alone and does not blend with texel 0.
        uv[a] = Clamp(u, 0.0f, n - 1.0f);
    }
    const int x0 = int(uv[0]), y0 = int(uv[1]);
    // At the last column or row the neighbour is the texel itself, which keeps the reads inside
    // the image.
    const int x1 = x0 < w - 1 ? x0 + 1 : x0, y1 = y0 < h - 1 ? y0 + 1 : y0;
    const float fx = uv[0] - float(x0), fy = uv[1] - float(y0);
    for (int k = 0; k < 4; ++k) {
        auto p = [&](int xx, int yy) { return float(px[(size_t(yy) * w + xx) * 4 + k]); };
        const float v = (p(x0, y0) * (1.0f - fx) + p(x1, y0) * fx) * (1.0f - fy) +
                        (p(x0, y1) * (1.0f - fx) + p(x1, y1) * fx) * fy;
        out[k] = uint8_t(int(v));
    }
}

// Nearest mask byte, or 0 outside the mask, for an empty mask and for NaN. The lower bound is -1
// because int() truncates towards zero: -0.5 still reads column 0. In a 512-wide mask 511.9 reads
// column 511 and 512 gives 0.
uint8_t RefMask(const uint8_t* px, int w, int h, float x, float y)
{
    if (w <= 0 || h <= 0 || !(x > -1.0f) || !(y > -1.0f) || !(double(x) < w) || !(double(y) < h)) return 0;
    return px[size_t(int(y)) * w + int(x)];
}

// True when the factor's truncated byte is 255: 1.0 passes, 0.999 gives 254 and fails. The range
// test comes first because converting a float outside the int64 range is undefined.
bool RefFull(float f)
{
    const float v = f * 255.0f;
    return v > -9.0e18f && v < 9.0e18f && (int64_t(v) & 0xFF) == 255;
}

// The traversal told step by step, every option tested where it applies.
bool Reference(const KVX_RasterSetup& caller, Kernel kernel, int64_t* processed)
{
    // The copy lets the options be forced without touching the caller's setup. Its pointers still
    // lead to the caller's buffers, so the results land there.
    KVX_RasterSetup s = caller;
    s.OpacityByte = 255;
    s.Opacity = 1.0f;
    if (kernel == Kernel::Touchup) {
        ForceTouchup(s);
    } else {
        s.UseDepthCoverage = s.InterpolateColor = s.ColorFromSource = s.MaskFromSource = true;
    }
    const bool hasSource = s.SourceImage != nullptr;
    const bool hasMask = kernel == Kernel::Touchup && s.MaskImage != nullptr;
    // Three full factors switch the factor step off, and each texel then gets the factor 255.
    const bool hasFactors = !(RefFull(s.CornerFactors[0]) && RefFull(s.CornerFactors[1]) && RefFull(s.CornerFactors[2]));
    for (int k = 0; k < 3; ++k) {
        const float v[] = {s.DestCorners[k].x, s.DestCorners[k].y, s.DestCorners[k].z,
                           s.SourceCorners[k].x, s.SourceCorners[k].y, s.MaskCorners[k].x,
                           s.MaskCorners[k].y, s.CornerColors[k].R, s.CornerColors[k].G,
                           s.CornerColors[k].B, s.CornerColors[k].A, s.CornerFactors[k]};
        // One infinite or NaN input rejects the whole triangle before anything is written.
        for (float f : v)
            if (!std::isfinite(f)) return false;
    }
    // 2^24, up to which a float holds every integer exactly. The clamp also keeps the conversions
    // to int in range.
    const float lim = 16777216.0f;
    float x[3], y[3], z[3];
    int ix[3], iy[3];
    for (int k = 0; k < 3; ++k) {
        // Moves texel centres onto whole numbers, so column c can be compared directly: a corner
        // at 10.5 lies on column 10.
        x[k] = Clamp(s.DestCorners[k].x - 0.5f, -lim, lim);
        y[k] = Clamp(s.DestCorners[k].y - 0.5f, -lim, lim);
        z[k] = s.DestCorners[k].z;
        ix[k] = int(x[k]);
        iy[k] = int(y[k]);
    }
    // The band reaches two texels, the same limit as the squared distance of 4 below. Corners from
    // 3.7 to 9.2 scan columns 3 to 10, or 1 to 12 with the band; the extra 1 makes up for
    // truncating the maximum.
    const int grow = s.SeamBand ? 2 : 0;
    const int xmin = std::min({ix[0], ix[1], ix[2]}) - grow, xend = std::max({ix[0], ix[1], ix[2]}) + 1 + grow;
    const int ymin = std::min({iy[0], iy[1], iy[2]}) - grow, yend = std::max({iy[0], iy[1], iy[2]}) + 1 + grow;
    // Only rows are tested here; a triangle beside the image is left to the column loop, whose
    // range is then empty. The last condition covers a destination without rows.
    if (ymin >= s.DestHeight || yend < 0 || std::max(ymin, 0) >= s.DestHeight) return false;

    // Twice the signed area, used as the divisor of the weights. The negated comparison also
    // treats NaN as degenerate. Such a triangle has no interior, so it paints nothing unless the
    // band is on, which then surrounds its edges.
    const float D = (y[1] - y[2]) * (x[0] - x[2]) - (y[0] - y[2]) * (x[1] - x[2]);
    const bool degenerate = !(std::fabs(D) > 1e-30f);
    if (degenerate && !s.SeamBand) return false;
    const float R0 = degenerate ? 0.0f : 1.0f / D, R1 = degenerate ? 0.0f : 1.0f / -D;
    // Degenerate: weights along the longest edge.
    const int from[3] = {0, 0, 1}, to[3] = {1, 2, 2};
    float len2[3], inv[3];
    for (int k = 0; k < 3; ++k) {
        const float ex = x[to[k]] - x[from[k]], ey = y[to[k]] - y[from[k]];
        len2[k] = ex * ex + ey * ey;
        // A zero-length edge gets a large finite value in place of a division by zero.
        inv[k] = len2[k] > 1e-30f ? 1.0f / len2[k] : 1e20f;
    }
    int longest = 0;
    for (int k = 1; k < 3; ++k)
        if (len2[k] > len2[longest]) longest = k;
    // Weights of the three corners at a point; they sum to 1 because the third is the remainder.
    // For (0,0), (4,0), (0,4) D is 16, and the point (1,1) gives 0.5, 0.25 and 0.25. A degenerate
    // triangle projects the point onto its longest edge instead: 1 - t for the start corner, t for
    // the end corner and 0 for the third.
    auto lambdas = [&](float px, float py, float& l0, float& l1, float& l2) {
        if (!degenerate) {
            l0 = ((px - x[2]) * (y[1] - y[2]) + (y[2] - py) * (x[1] - x[2])) * R0;
            l1 = ((y[2] - py) * (x[0] - x[2]) + (px - x[2]) * (y[0] - y[2])) * R1;
        } else {
            const int a = from[longest], b = to[longest];
            const float ex = x[b] - x[a], ey = y[b] - y[a];
            const float t = ((px - x[a]) * ex + (py - y[a]) * ey) * (len2[longest] > 1e-30f ? 1.0f / len2[longest] : 0.0f);
            float l[2];
            for (int k = 0; k < 2; ++k) l[k] = (k == a ? 1.0f : 0.0f) + (k == a ? -1.0f : (k == b ? 1.0f : 0.0f)) * t;
            l0 = l[0];
            l1 = l[1];
        }
        l2 = 1.0f - l0 - l1;
    };
    // Change of each weight for one step to the right. The three add up to 0, which preserves the
    // sum of 1 along a row. In the example above they are -0.25, 0.25 and 0.
    float g[3];
    {
        if (!degenerate) {
            g[0] = R0 * (y[1] - y[2]);
            g[1] = R1 * (y[0] - y[2]);
        } else {
            const int a = from[longest], b = to[longest];
            const float dt = (x[b] - x[a]) * (len2[longest] > 1e-30f ? 1.0f / len2[longest] : 0.0f);
            g[0] = (a == 0 ? -1.0f : (b == 0 ? 1.0f : 0.0f)) * dt;
            g[1] = (a == 1 ? -1.0f : (b == 1 ? 1.0f : 0.0f)) * dt;
        }
        g[2] = -g[0] - g[1];
    }

    // 64-bit, so the index of a texel is computed without int overflow in large images.
    const int64_t rowWidth = s.DestRowWidth, bpp = s.DestBytesPerPixel;
    bool result = false;
    // Red, green and blue stay at 1 when there is a source image; only alpha is then interpolated
    // from the corners.
    float col[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Kept for the case of a source image with the plain kernel, which does not sample it and
    // paints this colour.
    const uint8_t base[3] = {s.TexelColor[0], s.TexelColor[1], s.TexelColor[2]};
    for (int r = std::max(ymin, 0); r <= std::min(yend, s.DestHeight - 1); ++r) {
        const int c0 = std::max(xmin, 0), c1 = std::min(xend, s.DestWidth - 1);
        float l0, l1, l2;
        // Starts one column to the left because the loop adds the step before it uses the weights.
        // Adding in float accumulates rounding along the row, so computing the weights afresh per
        // texel could decide differently at an edge.
        lambdas(float(c0 - 1), float(r), l0, l1, l2);
        // A triangle meets a row in one unbroken run. Once a texel inside has been seen, the next
        // one outside (with the band on, the next beyond its reach) ends the row.
        bool seen = false;
        for (int c = c0; c <= c1; ++c) {
            l0 += g[0];
            l1 += g[1];
            l2 += g[2];
            const int64_t i = r * rowWidth + c;
            const double d[3] = {l0, l1, l2};
            // A small tolerance on both ends lets texels exactly on an edge count as inside
            // despite rounding. A degenerate triangle has no inside, and NaN weights fail the
            // negated test.
            bool inside = !degenerate;
            for (double v : d)
                if (!(v >= -0.0001 && v <= 1.0001)) inside = false;
            if (inside) seen = true;
            if (!inside && !s.SeamBand) {
                if (seen) break;
                continue;
            }
            // Two clamped sets. The wider one feeds source and mask positions, so the band can
            // continue the image a little past the edge; the other feeds colour, depth and factor,
            // which do not extrapolate. Weights 1.5 and -0.4 become 1.3 and -0.3 in the first set,
            // 1 and 0 in the second.
            const float s0 = Clamp(l0, -0.3f, 1.3f), s1 = Clamp(l1, -0.3f, 1.3f), s2 = 1.0f - s0 - s1;
            const float w0 = Clamp(s0, 0.0f, 1.0f), w1 = Clamp(s1, 0.0f, 1.0f), w2 = 1.0f - w0 - w1;
            if (!inside) {
                // Squared distance from the texel to the nearest point on the three edges. The
                // position along an edge is limited to its ends, so beyond a corner the corner
                // itself counts.
                float best = 1e30f;
                for (int k = 0; k < 3; ++k) {
                    const float sx = x[from[k]], sy = y[from[k]];
                    const float ex = x[to[k]] - sx, ey = y[to[k]] - sy;
                    const float t = (float(c) - sx) * ex + (float(r) - sy) * ey;
                    float nx = sx, ny = sy;
                    if (t >= len2[k]) {
                        nx = x[to[k]];
                        ny = y[to[k]];
                    } else if (t > 0.0f) {
                        const float u = t * inv[k];
                        nx = sx + ex * u;
                        ny = sy + ey * u;
                    }
                    const float dx = float(c) - nx, dy = float(r) - ny;
                    best = std::min(best, dx * dx + dy * dy);
                }
                if (best > 4.0f) {
                    if (seen) break;
                    continue;
                }
                // Coverage falls with distance: 255 on the edge, 127 one texel away and 51 at two.
                // A stronger value already stored wins, while an equal one is painted again.
                const uint8_t v = uint8_t(int64_t(255.0f / (best + 1.0f)));
                // Addressed as bytes, so the band belongs with the touch-up kernel's coverage
                // buffer and not with the plain kernel's float depth.
                uint8_t* e = static_cast<uint8_t*>(s.DepthCoverage) + i;
                if (*e > v) continue;
                *e = v;
            } else {
                const float Z = Clamp(w0 * z[0] + w1 * z[1] + w2 * z[2], 0.0f, 1.0f);
                if (kernel == Kernel::Touchup) {
                    // Inside the triangle the touch-up kernel only compares with the coverage;
                    // just the band writes it.
                    if (static_cast<uint8_t*>(s.DepthCoverage)[i] > uint8_t(int(Z * 255.0f))) continue;
                } else {
                    // The larger depth is the nearer one. On equal depth the later triangle wins,
                    // so the order of the triangles affects the picture.
                    float* e = static_cast<float*>(s.DepthCoverage) + i;
                    if (*e > Z) continue;
                    *e = Z;
                }
            }
            const KVX_RasterColor* C = s.CornerColors;
            if (!hasSource) {
                col[0] = w0 * C[0].R + w1 * C[1].R + w2 * C[2].R;
                col[1] = w0 * C[0].G + w1 * C[1].G + w2 * C[2].G;
                col[2] = w0 * C[0].B + w1 * C[1].B + w2 * C[2].B;
            }
            col[3] = w0 * C[0].A + w1 * C[1].A + w2 * C[2].A;
            uint8_t factor = 255;
            if (hasFactors) {
                const float F = w0 * s.CornerFactors[0] + w1 * s.CornerFactors[1] + w2 * s.CornerFactors[2];
                factor = uint8_t(int(Clamp(F * 255.0f, 0.0f, 255.0f)));
            }
            float sp[2] = {s.SourcePosition.x, s.SourcePosition.y};
            if (s.InterpolateSource) {
                sp[0] = s0 * s.SourceCorners[0].x + s1 * s.SourceCorners[1].x + s2 * s.SourceCorners[2].x;
                sp[1] = s0 * s.SourceCorners[0].y + s1 * s.SourceCorners[1].y + s2 * s.SourceCorners[2].y;
            }
            const float alpha = Clamp(col[3], 0.0f, 1.0f);
            uint8_t weight;
            if (hasMask) {
                const float mx = s0 * s.MaskCorners[0].x + s1 * s.MaskCorners[1].x + s2 * s.MaskCorners[2].x;
                const float my = s0 * s.MaskCorners[0].y + s1 * s.MaskCorners[1].y + s2 * s.MaskCorners[2].y;
                // Mask byte times alpha, truncated: 200 at alpha 0.5 gives 100. Mask positions are
                // already in mask texels, unlike the source positions below.
                weight = uint8_t(int(float(RefMask(s.MaskImage, s.MaskWidth, s.MaskHeight, mx, my)) * alpha));
            } else {
                weight = uint8_t(int(alpha * 255.0f));
            }
            uint8_t tc[4] = {base[0], base[1], base[2], s.TexelColor[3]};
            if (hasSource && kernel == Kernel::Touchup) {
                // Source corners are measured in whole images, hence the multiplication by the
                // size. A coordinate of 1.5 is the middle of the second repeat.
                RefBilinear4(tc, s.SourceImage, s.SourceWidth, s.SourceHeight, sp[0] * float(s.SourceWidth),
                             sp[1] * float(s.SourceHeight));
            } else if (!hasSource) {
                for (int k = 0; k < 3; ++k) tc[k] = uint8_t(int(Clamp(255.0f * col[k], 0.0f, 255.0f)));
            }
            // Must come before the factor is applied, since this copy holds the unlit colour.
            if (s.ColorPixels)
                for (int k = 0; k < 3; ++k) s.ColorPixels[i * s.ColorBytesPerPixel + k] = tc[k];
            if (hasFactors)
                for (int k = 0; k < 3; ++k) tc[k] = uint8_t(tc[k] * factor / 255);
            if (s.FactorPixels) s.FactorPixels[i] = factor;

            if (kernel == Kernel::Touchup) {
                const uint8_t t = uint8_t(weight * tc[3] / 255);
                weight = t;
                // The old alpha comes from the snapshot when there is one, so painting a texel
                // twice in one stroke starts from the same value and does not build up.
                const uint8_t a = (s.SnapshotAlpha ? s.SnapshotAlpha : s.AlphaPixels)[i];
                if (t != 0) {
                    // A texel whose weight ends at 0 is neither painted nor counted, though a band
                    // texel has stored its coverage by then.
                    ++*processed;
                    const uint8_t paint = GammaTable[a * 256 + t];
                    ReplaceTexel(tc, paint, s.OpacityByte, s.SnapshotPixels + i * bpp, s.DestPixels + i * bpp);
                    // Covers a share of what is still open: alpha 100 with t = 51 gives 100 + 155
                    // * 51 / 255 = 131. The result cannot pass 255.
                    if (!s.LockAlphaMask) s.AlphaPixels[i] = uint8_t(a + (255 - a) * t / 255);
                }
            } else {
                // The plain kernel counts each texel that passes the depth test, even at weight 0.
                // It writes four bytes with the weight last, so the destination needs at least 4
                // bytes per texel.
                ++*processed;
                uint8_t* dst = s.DestPixels + i * bpp;
                dst[0] = tc[0];
                dst[1] = tc[1];
                dst[2] = tc[2];
                dst[3] = weight;
            }
            result |= weight != 0;
        }
    }
    return result;
}

// ==== 3. Layouts and buffers ====

struct Tri {
    float x[3], y[3];
};

// Two triangles covering the whole destination.
std::vector<Tri> Cover(int n)
{
    // The two halves meet on the diagonal from (N, 0) to (0, N).
    const float N = float(n);
    return {{{0, N, 0}, {0, 0, N}}, {{N, N, 0}, {0, N, N}}};
}

// A jittered grid of cells, two triangles each: a UV layout of about cell^2 / 2 texels per triangle.
std::vector<Tri> Mesh(int n, float cell)
{
    // The fraction is dropped, so a strip may stay empty at the far sides: 2048 / 9 gives 227
    // cells that end at 2043.
    const int cells = int(float(n) / cell);
    std::mt19937 rng(1234);
    // At most 0.3 of a cell either way leaves neighbours at least 0.4 of a cell apart along their
    // axis, so grid lines do not swap places. Border vertices stay put and the outline remains
    // straight.
    std::uniform_real_distribution<float> jitter(-0.3f * cell, 0.3f * cell);
    std::vector<float> vx(size_t(cells + 1) * (cells + 1)), vy(vx.size());
    for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i) {
            const bool edge = i == 0 || j == 0 || i == cells || j == cells;
            vx[j * (cells + 1) + i] = i * cell + (edge ? 0.0f : jitter(rng));
            vy[j * (cells + 1) + i] = j * cell + (edge ? 0.0f : jitter(rng));
        }
    std::vector<Tri> tris;
    tris.reserve(size_t(cells) * cells * 2);
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            // Rows of vertices are cells + 1 apart. Both triangles use the edge from b to c, so
            // they join without a gap.
            const int a = j * (cells + 1) + i, b = a + 1, c = a + cells + 1, d = c + 1;
            tris.push_back({{vx[a], vx[b], vx[c]}, {vy[a], vy[b], vy[c]}});
            tris.push_back({{vx[b], vx[d], vx[c]}, {vy[b], vy[d], vy[c]}});
        }
    return tris;
}

// Long thin diagonal triangles across the destination.
std::vector<Tri> Slivers(int n, int count)
{
    std::vector<Tri> tris;
    for (int k = 0; k < count; ++k) {
        // Starts lie in the left half and each tip half a width further right, so all stay inside.
        // With 2048 and 128 the starts are 8 apart; the last runs from 1016 to 2040. Each is 2
        // wide at the top and covers about 2,047 texels.
        const float x0 = float(k) * float(n) / float(count) * 0.5f;
        tris.push_back({{x0, x0 + 2.0f, x0 + float(n) * 0.5f}, {0.0f, 0.0f, float(n) - 1.0f}});
    }
    return tris;
}

// Every buffer of both configurations; the touch-up one paints a tiled brush-colour image
// through a brush-tip mask that spans the destination.
struct Target {
    int n;
    std::vector<uint8_t> dest, snapshot, alpha, snapAlpha, coverage, map, shading, unlit;
    std::vector<float> depth;
    std::vector<uint8_t> source, mask;
    KVX_RowLockArray locks;
    static constexpr int kSource = 256, kMask = 512;

    explicit Target(int size) : n(size)
    {
        const size_t texels = size_t(n) * n;
        snapshot.resize(texels * 4);
        // The cast keeps bits 24 to 31 of the product, which gives the same varied bytes on each
        // run.
        for (size_t i = 0; i < snapshot.size(); ++i) snapshot[i] = uint8_t(i * 2654435761u >> 24);
        snapAlpha.resize(texels);
        // Starting alphas of 0, 40 and so on up to 240 make the kernel meet empty as well as
        // nearly full texels.
        for (size_t i = 0; i < texels; ++i) snapAlpha[i] = uint8_t((i % 7) * 40);
        source.resize(size_t(kSource) * kSource * 4);
        for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t((i * 37) ^ (i >> 9));
        mask.resize(size_t(kMask) * kMask);
        for (int y = 0; y < kMask; ++y)
            for (int x = 0; x < kMask; ++x) {
                // Distance from the centre in units of half the mask. The tip falls from 255 in
                // the middle to 32 at distance 1 and beyond.
                const float dx = (x - kMask / 2) / float(kMask / 2), dy = (y - kMask / 2) / float(kMask / 2);
                // A soft tip that weighs every texel, so processed means painted.
                mask[size_t(y) * kMask + x] = uint8_t(32.0f + 223.0f * std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy)));
            }
        locks.Resize(n);
        Reset();
    }

    // Restores every buffer a run writes, so that the reference and the optimised run start from
    // equal contents. Snapshots, source and mask are only read and stay as built.
    void Reset()
    {
        dest = snapshot;
        alpha = snapAlpha;
        const size_t texels = size_t(n) * n;
        coverage.assign(texels, 0);
        map.assign(texels, 0);
        depth.assign(texels, 0.0f);
        shading.assign(texels, 0);
        unlit.assign(texels * 3, 0);
    }

    // Builds the setup for one triangle over this target's buffers; it holds pointers, so it is
    // valid only while the target lives. Source corners span 4 repeats across the destination, and
    // mask corners span the mask once: at n = 2048, x = 1024 maps to source 2.0 and mask column
    // 256.
    KVX_RasterSetup Touchup(const Tri& t, bool band, bool lockAlpha)
    {
        KVX_RasterSetup s;
        for (int k = 0; k < 3; ++k) {
            s.DestCorners[k] = {t.x[k], t.y[k], 1.0f};
            s.SourceCorners[k] = {t.x[k] / float(n) * 4.0f, t.y[k] / float(n) * 4.0f, 0.0f};
            s.MaskCorners[k] = {t.x[k] / float(n) * kMask, t.y[k] / float(n) * kMask, 0.0f};
            s.CornerColors[k] = {0.8f, 0.3f, 0.2f, 1.0f};
        }
        s.DestWidth = s.DestRowWidth = s.DestHeight = n;
        s.DestPixels = dest.data();
        s.SnapshotPixels = snapshot.data();
        s.AlphaPixels = alpha.data();
        s.SnapshotAlpha = snapAlpha.data();
        s.DestBytesPerPixel = 4;
        s.SourceImage = source.data();
        s.SourceWidth = s.SourceHeight = kSource;
        s.SourceBytesPerPixel = 4;
        s.MaskImage = mask.data();
        s.MaskWidth = s.MaskHeight = kMask;
        s.SeamBand = band;
        s.LockAlphaMask = lockAlpha;
        s.MapSourcePixels = map.data();
        s.RowLocks = locks.Sections();
        s.DepthCoverage = coverage.data();
        return s;
    }

    // Depths of 0.25, 0.5 and 0.75 give each triangle a slope for the depth test. Without factors
    // all three are 1.0, which turns the factor step off. The two extra outputs are set only for
    // the unlit copy.
    KVX_RasterSetup Plain(const Tri& t, bool factors, bool unlitCopy)
    {
        KVX_RasterSetup s;
        for (int k = 0; k < 3; ++k) {
            s.DestCorners[k] = {t.x[k], t.y[k], 0.25f + 0.25f * float(k)};
            s.CornerColors[k] = {0.74509805f, 0.74509805f, 0.9529412f, 1.0f};
            s.CornerFactors[k] = factors ? 0.4f + 0.25f * float(k) : 1.0f;
        }
        s.DestWidth = s.DestRowWidth = s.DestHeight = n;
        s.DestPixels = s.SnapshotPixels = dest.data();
        s.DestBytesPerPixel = 4;
        if (unlitCopy) {
            s.FactorPixels = shading.data();
            s.ColorPixels = unlit.data();
            s.ColorBytesPerPixel = 3;
        }
        s.RowLocks = locks.Sections();
        s.DepthCoverage = depth.data();
        return s;
    }

    // Xor and multiply per byte, so the position of a byte matters as well as its value. Depth is
    // hashed as raw bytes, which means that a difference in the last bit of one float already
    // breaks the match.
    uint64_t Checksum() const
    {
        uint64_t h = 1469598103934665603ull;
        auto mix = [&](const void* p, size_t bytes) {
            const uint8_t* b = static_cast<const uint8_t*>(p);
            for (size_t i = 0; i < bytes; ++i) h = (h ^ b[i]) * 1099511628211ull;
        };
        mix(dest.data(), dest.size());
        mix(alpha.data(), alpha.size());
        mix(coverage.data(), coverage.size());
        mix(depth.data(), depth.size() * sizeof(float));
        mix(shading.data(), shading.size());
        mix(unlit.data(), unlit.size());
        return h;
    }
};

// Keeps one target per size for the whole run, so benches of the same size work on the same
// buffers. The blend and gamma tables are built here, before a kernel or the reference looks
// anything up in them.
Target& TargetOf(int n)
{
    static std::map<int, std::unique_ptr<Target>> targets;
    BuildBlendTables();
    BuildGammaTable();
    auto& t = targets[n];
    if (!t) t = std::make_unique<Target>(n);
    return *t;
}

struct Config {
    // The callers fill these by position, so the order of the members counts. Band and lockAlpha
    // act only with the touch-up kernel, factors and unlitCopy only with the plain one.
    Kernel kernel;
    bool band = false, lockAlpha = false, factors = false, unlitCopy = false;
    KVX_RasterSetup Setup(Target& target, const Tri& t) const
    {
        return kernel == Kernel::Touchup ? target.Touchup(t, band, lockAlpha)
                                         : target.Plain(t, factors, unlitCopy);
    }
};

// Rasterizes triangles [first, last) with the optimised instance.
void Paint(Target& target, const Config& c, const std::vector<Tri>& tris, size_t first, size_t last)
{
    // The setup is built anew for each triangle and is part of the measured time. Buffers are not
    // reset here; a caller who needs a fresh start has to do it first.
    for (size_t k = first; k < last; ++k) {
        const KVX_RasterSetup s = c.Setup(target, tris[k]);
        if (c.kernel == Kernel::Touchup) {
            TouchupReplace op;
            KVX_TriangleRasterizer::Rasterize(s, op);
        } else {
            KVX_Renderer4::RasterizePlainColor(s);
        }
    }
}

// ==== 4. Checks: counts, and the reference checksum ====

struct Counts {
    int64_t visited = 0, processed = 0;
    bool matches = false;
};

// Runs the reference and the optimised code from the same reset state and compares. The setups
// point into the target, so the reference checksum has to be taken before the second Reset wipes
// its results.
Counts Check(Target& target, const Config& c, const std::vector<Tri>& tris)
{
    Counts counts;
    target.Reset();
    int64_t refProcessed = 0;
    for (const Tri& t : tris) Reference(c.Setup(target, t), c.kernel, &refProcessed);
    const uint64_t expected = target.Checksum();

    target.Reset();
    for (const Tri& t : tris) {
        const KVX_RasterSetup s = c.Setup(target, t);
        if (c.kernel == Kernel::Touchup) {
            Counted<TouchupReplace> op;
            KVX_TriangleRasterizer::Rasterize(s, op);
            counts.visited += op.visited;
            counts.processed += op.processed;
        }
    }
    if (c.kernel == Kernel::Plain) {
        // Counting needs its own instance (it writes the depth buffer alike); the checksum
        // comes from the real one.
        for (const Tri& t : tris) {
            PlainCounted op;
            KVX_TriangleRasterizer::Rasterize(c.Setup(target, t), op);
            counts.visited += op.visited;
            counts.processed += op.processed;
        }
        target.Reset();
        Paint(target, c, tris, 0, tris.size());
    }
    // The count is compared as well, so a run that hands the kernel a different number of texels
    // fails even if the bytes agree.
    counts.matches = target.Checksum() == expected && counts.processed == refProcessed;
    return counts;
}

// ==== 5. Benchmarks ====

using Clock = std::chrono::steady_clock;

// seconds: wall time of all iterations.
void Report(benchmark::State& state, const Counts& counts, int64_t triangles, double seconds)
{
    // The counts describe one pass over the triangles and are scaled by the iterations; the rate
    // flag then divides by the elapsed time. The lower limit of 1 avoids a division by zero when
    // nothing was painted.
    const double it = double(state.iterations());
    state.counters["texels/s"] = benchmark::Counter(double(counts.processed) * it, benchmark::Counter::kIsRate);
    state.counters["triangles/s"] = benchmark::Counter(double(triangles) * it, benchmark::Counter::kIsRate);
    state.counters["ns_per_texel"] = seconds * 1e9 / (it * double(std::max<int64_t>(counts.processed, 1)));
    state.counters["ns_per_triangle"] = seconds * 1e9 / (it * double(triangles));
    state.counters["visited_per_processed"] = double(counts.visited) / double(std::max<int64_t>(counts.processed, 1));
}

// Checks first and times second, so a kernel that differs from the reference reports an error and
// no speed. The check lies outside the clock. The timed passes paint over the buffers it left
// behind, without a reset between them.
void Run(benchmark::State& state, const Config& c, int n, const std::vector<Tri>& tris)
{
    Target& target = TargetOf(n);
    const Counts counts = Check(target, c, tris);
    if (!counts.matches) {
        state.SkipWithError("checksum differs from the reference implementation");
        return;
    }
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        Paint(target, c, tris, 0, tris.size());
        benchmark::ClobberMemory();
    }
    Report(state, counts, int64_t(tris.size()), std::chrono::duration<double>(Clock::now() - start).count());
}

const std::vector<Tri>& MeshFor(int n)
{
    // ~50 texels per triangle: 100k on 2048^2; ~16: 1M on 4096^2.
    static const std::vector<Tri> m2048 = Mesh(2048, 9.0f), m4096 = Mesh(4096, 5.75f);
    // Both layouts are built on the first call, whichever is asked for: 103,058 and 1,013,888
    // triangles. Any size other than 2048 gets the second.
    return n == 2048 ? m2048 : m4096;
}

void BM_Cover_Touchup(benchmark::State& state)
{
    const int n = int(state.range(0));
    Run(state, {Kernel::Touchup, state.range(1) != 0, state.range(2) != 0}, n, Cover(n));
}
BENCHMARK(BM_Cover_Touchup)
    ->ArgNames({"size", "band", "lockAlpha"})
    ->Args({2048, 1, 0})->Args({2048, 0, 0})->Args({2048, 1, 1})->Args({2048, 0, 1})->Args({4096, 1, 0})
    ->Unit(benchmark::kMillisecond);

void BM_Cover_Plain(benchmark::State& state)
{
    const int n = int(state.range(0));
    Config c{Kernel::Plain};
    c.factors = state.range(1) != 0;
    c.unlitCopy = state.range(2) != 0;
    Run(state, c, n, Cover(n));
}
BENCHMARK(BM_Cover_Plain)
    ->ArgNames({"size", "factors", "unlit"})
    ->Args({2048, 0, 0})->Args({2048, 1, 0})->Args({2048, 0, 1})->Args({2048, 1, 1})->Args({4096, 1, 1})
    ->Unit(benchmark::kMillisecond);

void BM_Mesh_Touchup(benchmark::State& state)
{
    const int n = int(state.range(0));
    Run(state, {Kernel::Touchup, true, false}, n, MeshFor(n));
}
BENCHMARK(BM_Mesh_Touchup)->ArgNames({"size"})->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_Mesh_Plain(benchmark::State& state)
{
    const int n = int(state.range(0));
    Config c{Kernel::Plain};
    c.factors = c.unlitCopy = true;
    Run(state, c, n, MeshFor(n));
}
BENCHMARK(BM_Mesh_Plain)->ArgNames({"size"})->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_Slivers(benchmark::State& state)
{
    // The argument chooses the kernel too: 1 is the touch-up kernel with the band, 0 the plain
    // kernel without it.
    const bool band = state.range(0) != 0;
    static const std::vector<Tri> slivers = Slivers(2048, 128);
    if (band) {
        Run(state, {Kernel::Touchup, true, false}, 2048, slivers);
    } else {
        Config c{Kernel::Plain};
        Run(state, c, 2048, slivers);
    }
}
BENCHMARK(BM_Slivers)->ArgNames({"touchupBand"})->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Per-triangle overhead: a million triangles of about one texel each.
void BM_Tiny(benchmark::State& state)
{
    static const std::vector<Tri> tiny = [] {
        std::vector<Tri> tris;
        for (int j = 0; j < 1000; ++j)
            for (int i = 0; i < 1000; ++i) {
                // A spacing of 2 keeps 1000 triangles per row within 2048. The first has corners
                // (0.2, 0.2), (1.7, 0.2) and (0.2, 1.7): the centre (0.5, 0.5) lies inside, (1.5,
                // 0.5) just outside, so one texel is filled.
                const float x = 2.0f * float(i) + 0.2f, y = 2.0f * float(j) + 0.2f;
                tris.push_back({{x, x + 1.5f, x}, {y, y, y + 1.5f}});
            }
        return tris;
    }();
    if (state.range(0)) {
        Run(state, {Kernel::Touchup, true, false}, 2048, tiny);
    } else {
        Config c{Kernel::Plain};
        Run(state, c, 2048, tiny);
    }
}
BENCHMARK(BM_Tiny)->ArgNames({"touchupBand"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What one row costs in locking alone: entering and leaving an uncontended section.
void BM_RowLockPair(benchmark::State& state)
{
    KVX_RowLockArray locks;
    locks.Resize(64);
    int32_t row = 0;
    for (auto _ : state) {
        KVX_SectionRowLocks::Enter(locks.Sections(), row);
        KVX_SectionRowLocks::Leave(locks.Sections(), row);
        // The mask wraps 63 to 0, which works because the number of rows is a power of two.
        row = (row + 1) & 63;
    }
}
BENCHMARK(BM_RowLockPair);

// Touch-up mesh painting from a shared triangle stack, as the apply workers do: each claim
// takes the next `claim` triangles; claim 0 splits the list into one contiguous run per thread.
void BM_Threads_Touchup(benchmark::State& state)
{
    const int threads = int(state.range(0));
    const size_t claim = size_t(state.range(1));
    const int n = 4096;
    const std::vector<Tri>& tris = MeshFor(n);
    const Config c{Kernel::Touchup, true, false};
    Target& target = TargetOf(n);
    static Counts counts;
    static bool checked = false;
    // All thread and claim settings share one layout and configuration, so the costly
    // single-threaded check runs once and its counts are reused.
    if (!checked) {
        counts = Check(target, c, tris);
        checked = true;
    }
    if (!counts.matches) {
        state.SkipWithError("checksum differs from the reference implementation");
        return;
    }
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        // A new counter for each pass. The workers hold it by reference, so they have to be joined
        // before the iteration ends.
        std::atomic<size_t> next{0};
        std::vector<platform::Thread> workers(static_cast<size_t>(threads));
        for (size_t k = 0; k < workers.size(); ++k)
            workers[k].Start([&, k] {
                if (claim == 0) {
                    // Rounded up so that no triangle is left over; the limits then cut the last
                    // runs short. Five triangles on four threads make runs of 2, 2, 1 and 0.
                    const size_t per = (tris.size() + workers.size() - 1) / workers.size();
                    Paint(target, c, tris, std::min(k * per, tris.size()), std::min((k + 1) * per, tris.size()));
                    return;
                }
                // fetch_add returns the old value, so no two threads receive the same range. A
                // thread stops when its start lies past the end, and the last range may be
                // partial: claims of 4096 take 247 full ranges and one of 2,176.
                for (size_t first; (first = next.fetch_add(claim)) < tris.size();)
                    Paint(target, c, tris, first, std::min(first + claim, tris.size()));
            });
        // Inside the timed loop, so starting and joining the threads counts towards each pass.
        for (platform::Thread& w : workers) w.Join();
    }
    Report(state, counts, int64_t(tris.size()), std::chrono::duration<double>(Clock::now() - start).count());
}
// Wall time, because the calling thread mostly waits in Join and its CPU time would say little
// about the painting.
BENCHMARK(BM_Threads_Touchup)->ArgNames({"threads", "claim"})
    ->ArgsProduct({{1, 2, 4, 8}, {16, 4096, 0}})
    ->UseRealTime()->Unit(benchmark::kMillisecond);

// Baseline: copying the destination's bytes.
void BM_Memcpy(benchmark::State& state)
{
    const size_t bytes = size_t(state.range(0)) * state.range(0) * 4;
    std::vector<uint8_t> from(bytes, 1), to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
    // Four bytes make one texel, which puts the copy on the same scale as the texel rate from
    // Report.
    state.counters["texels/s"] = benchmark::Counter(double(bytes / 4) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Memcpy)->ArgNames({"size"})->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);

} // namespace
