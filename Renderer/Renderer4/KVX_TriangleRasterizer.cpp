// Map of this file:
//   bounding box, truncated toward zero, one beyond the largest corner
//   seam band edges
//   barycentrics
#include "Renderer/Renderer4/KVX_TriangleRasterizer.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Beyond any image: keeps the box and barycentric arithmetic finite and the
// float-to-int conversions defined.
constexpr float kCoordinateLimit = 16777216.0f;

// A factor is full when trunc(f x 255) has 255 as its lowest byte (1.0 is, 0.999 is not).
bool FactorIsFull(float f)
{
    const float v = f * 255.0f;
    // Keeps the conversion to int64_t defined. NaN fails both comparisons and so counts as not
    // full.
    if (!(v > -9.0e18f && v < 9.0e18f)) return false;
    return (static_cast<int64_t>(v) & 0xFF) == 255;
}

bool Finite(const KVX_RasterPoint& p, bool withZ)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && (!withZ || std::isfinite(p.z));
}

int32_t Min3(int32_t a, int32_t b, int32_t c)
{
    const int32_t m = a < b ? a : b;
    return m < c ? m : c;
}

int32_t Max3(int32_t a, int32_t b, int32_t c)
{
    const int32_t m = a > b ? a : b;
    return m > c ? m : c;
}

// The float bounds of the inside test are the tightest ones that keep the double comparison.
constexpr float kLow = KVX_RasterFrame::InsideBound(-0.0001, false);
constexpr float kHigh = KVX_RasterFrame::InsideBound(1.0001, true);
// Adding 1 to the bits of a negative float gives the next one further from zero. The pair of tests
// thus proves that kLow is the last float not below -0.0001.
static_assert(static_cast<double>(kLow) >= -0.0001 &&
              static_cast<double>(std::bit_cast<float>(std::bit_cast<uint32_t>(kLow) + 1u)) < -0.0001);
// For a positive float the same step gives the next larger one, so kHigh is the last float not
// above 1.0001.
static_assert(static_cast<double>(kHigh) <= 1.0001 &&
              static_cast<double>(std::bit_cast<float>(std::bit_cast<uint32_t>(kHigh) + 1u)) > 1.0001);

} // namespace

// Has to run before ReadFeatures, which copies these three flags, and again whenever an image or a
// corner factor of the record changes. Factors that are all full count as none.
void KVX_TriangleRasterizer::SetSelectors(KVX_RasterSetup& s)
{
    s.HasSourceImage = s.SourceImage != nullptr;
    s.HasCornerFactors = !(FactorIsFull(s.CornerFactors[0]) && FactorIsFull(s.CornerFactors[1]) &&
                           FactorIsFull(s.CornerFactors[2]));
    s.HasMaskImage = s.MaskImage != nullptr;
}

// Packs the record's switches into the bit mask that IrrelevantFeatures takes. The Has flags are
// taken as they stand, while the two outputs are tested directly.
uint32_t KVX_TriangleRasterizer::ReadFeatures(const KVX_RasterSetup& s)
{
    uint32_t f = 0;
    if (s.SeamBand) f |= KVX_RF_SeamBand;
    if (s.CheckerboardDraft) f |= KVX_RF_CheckerboardDraft;
    if (s.UseDepthCoverage) f |= KVX_RF_UseDepthCoverage;
    if (s.DepthAsCoverage) f |= KVX_RF_DepthAsCoverage;
    if (s.DepthTestOnly) f |= KVX_RF_DepthTestOnly;
    if (s.InterpolateColor) f |= KVX_RF_InterpolateColor;
    if (s.ColorFromSource) f |= KVX_RF_ColorFromSource;
    if (s.InterpolateSource) f |= KVX_RF_InterpolateSource;
    if (s.MaskFromSource) f |= KVX_RF_MaskFromSource;
    if (s.PaintAlpha) f |= KVX_RF_PaintAlpha;
    if (s.PreserveAlpha) f |= KVX_RF_PreserveAlpha;
    if (s.LockAlphaMask) f |= KVX_RF_LockAlphaMask;
    if (s.HasSourceImage) f |= KVX_RF_HasSourceImage;
    if (s.HasMaskImage) f |= KVX_RF_HasMaskImage;
    if (s.HasCornerFactors) f |= KVX_RF_HasCornerFactors;
    if (s.FactorPixels) f |= KVX_RF_FactorOutput;
    if (s.ColorPixels) f |= KVX_RF_ColorOutput;
    return f;
}

// Bits that change nothing given the others, so an instance need not build them.
uint32_t KVX_TriangleRasterizer::IrrelevantFeatures(uint32_t f, bool maskSampler, bool sourceSampler)
{
    uint32_t irrelevant = 0;
    // DepthAsCoverage and DepthTestOnly matter only under UseDepthCoverage, and of the two
    // DepthAsCoverage wins.
    if (!(f & KVX_RF_UseDepthCoverage))
        irrelevant |= KVX_RF_DepthAsCoverage | KVX_RF_DepthTestOnly;
    else if (f & KVX_RF_DepthAsCoverage)
        irrelevant |= KVX_RF_DepthTestOnly;
    if (!(f & KVX_RF_PaintAlpha)) irrelevant |= KVX_RF_PreserveAlpha;
    // LockAlphaMask counts only where alpha is painted and not preserved.
    const bool alphaBuilding = (f & KVX_RF_PaintAlpha) && !(f & KVX_RF_PreserveAlpha);
    if (!alphaBuilding) irrelevant |= KVX_RF_LockAlphaMask;
    if (!(f & KVX_RF_InterpolateColor) || !(f & KVX_RF_HasSourceImage))
        irrelevant |= KVX_RF_ColorFromSource;
    if (!maskSampler) irrelevant |= KVX_RF_HasMaskImage;
    // An instance without a mask sampler ignores the mask bits even if the record has a mask.
    // MaskFromSource then drops out, and InterpolateSource with it unless there is a source
    // sampler.
    const bool maskActive = maskSampler && (f & KVX_RF_HasMaskImage);
    if (!maskActive) irrelevant |= KVX_RF_MaskFromSource;
    if (!sourceSampler && !(maskActive && (f & KVX_RF_MaskFromSource)))
        irrelevant |= KVX_RF_InterpolateSource;
    return irrelevant;
}

bool KVX_TriangleRasterizer::CornersFinite(const KVX_RasterSetup& s)
{
    for (int k = 0; k < 3; ++k) {
        // Depth is checked for the destination corners only.
        if (!Finite(s.DestCorners[k], true) || !Finite(s.SourceCorners[k], false) ||
            !Finite(s.MaskCorners[k], false))
            return false;
        const KVX_RasterColor& c = s.CornerColors[k];
        if (!std::isfinite(c.R) || !std::isfinite(c.G) || !std::isfinite(c.B) || !std::isfinite(c.A))
            return false;
        if (!std::isfinite(s.CornerFactors[k])) return false;
    }
    return true;
}

bool KVX_TriangleRasterizer::PrepareFrame(const KVX_RasterSetup& s, KVX_RasterFrame& f)
{
    for (int k = 0; k < 3; ++k) {
        // The shift by half puts texel centres on whole numbers: a corner at 10.5 becomes 10.0,
        // the centre of texel 10.
        f.x[k] = ClampF(s.DestCorners[k].x - 0.5f, -kCoordinateLimit, kCoordinateLimit);
        f.y[k] = ClampF(s.DestCorners[k].y - 0.5f, -kCoordinateLimit, kCoordinateLimit);
        f.z[k] = s.DestCorners[k].z;
    }
    const float x0 = f.x[0], x1 = f.x[1], x2 = f.x[2], y0 = f.y[0], y1 = f.y[1], y2 = f.y[2];

    // ==== bounding box, truncated toward zero, one beyond the largest corner ====
    const int32_t ix0 = static_cast<int32_t>(x0), ix1 = static_cast<int32_t>(x1), ix2 = static_cast<int32_t>(x2);
    const int32_t iy0 = static_cast<int32_t>(y0), iy1 = static_cast<int32_t>(y1), iy2 = static_cast<int32_t>(y2);
    // Shifted corners at x = 2.3, 7.9 and 5.0 truncate to 2, 7 and 5, which gives xmin 2 and xend
    // 8.
    int32_t xmin = Min3(ix0, ix1, ix2), xend = Max3(ix0, ix1, ix2) + 1;
    int32_t ymin = Min3(iy0, iy1, iy2), yend = Max3(iy0, iy1, iy2) + 1;
    // The seam band reaches two texels out on each side, so 2 to 8 becomes 0 to 10.
    if (s.SeamBand) {
        xmin -= 2;
        ymin -= 2;
        xend += 2;
        yend += 2;
    }
    // Rows are clipped to the image here, while xmin and xend are stored unclipped and may lie
    // outside it. lastRow is inclusive.
    if (ymin >= s.DestHeight || yend < 0) return false;
    f.firstRow = ymin > 0 ? ymin : 0;
    // Catches an image without rows: with DestHeight 0 and ymin -3 the test above passes, but
    // firstRow 0 is already past the end.
    if (f.firstRow >= s.DestHeight) return false;
    f.lastRow = yend < s.DestHeight - 1 ? yend : s.DestHeight - 1;
    // The caller's share of the rows.
    if (s.RowEnd <= f.firstRow || s.RowBegin > f.lastRow) return false;
    // RowBegin is inclusive and RowEnd exclusive. Rows 4 to 20 split into shares 0-10 and 10-32
    // give 4 to 9 and 10 to 20, so no row is painted twice.
    if (s.RowBegin > f.firstRow) f.firstRow = s.RowBegin;
    if (s.RowEnd <= f.lastRow) f.lastRow = s.RowEnd - 1;
    f.xmin = xmin;
    f.xend = xend;

    // ==== seam band edges: 0-1 and 0-2 from corner 0, 1-2 from corner 1 ====
    const int from[3] = {0, 0, 1}, to[3] = {1, 2, 2};
    for (int k = 0; k < 3; ++k) {
        const int a = from[k], b = to[k];
        f.sx[k] = f.x[a];
        f.sy[k] = f.y[a];
        f.endx[k] = f.x[b];
        f.endy[k] = f.y[b];
        f.ex[k] = f.x[b] - f.x[a];
        f.ey[k] = f.y[b] - f.y[a];
        f.len2[k] = f.ex[k] * f.ex[k] + f.ey[k] * f.ey[k];
        // An edge of almost no length gets a large finite value where the division could give
        // infinity.
        f.invLen2[k] = f.len2[k] > 1e-30f ? 1.0f / f.len2[k] : 1e20f;
    }

    // ==== barycentrics ====
    const float D = (y1 - y2) * (x0 - x2) - (y0 - y2) * (x1 - x2);
    if (std::fabs(D) > 1e-30f) {
        f.degenerate = false;
        f.R0 = 1.0f / D;
        f.R1 = 1.0f / -D;
        // The change of each corner's weight per column. Corners (0,0), (4,0), (0,4) give D = 16
        // and g = -0.25, 0.25, 0. The weights sum to one, so the three changes sum to zero.
        f.g[0] = f.R0 * (y1 - y2);
        f.g[1] = f.R1 * (y0 - y2);
        f.g[2] = -f.g[0] - f.g[1];

        // Edge k runs from corner from[k] to corner to[k]; corner 2 - k lies opposite.
        float extent = static_cast<float>(s.DestWidth > s.DestHeight ? s.DestWidth : s.DestHeight);
        for (int k = 0; k < 3; ++k) {
            extent = std::fmax(extent, std::fmax(std::fabs(f.x[k]), std::fabs(f.y[k])));
            const float length = std::sqrt(f.len2[k]);
            if (!(length > 1e-12f)) continue;  // too short to orient: never rejects
            float nx = -f.ey[k] / length, ny = f.ex[k] / length;
            const int opposite = 2 - k;
            // Turns the normal toward the opposite corner, so that distances are positive on the
            // triangle's side whatever the winding.
            if ((f.x[opposite] - f.sx[k]) * nx + (f.y[opposite] - f.sy[k]) * ny < 0.0f) {
                nx = -nx;
                ny = -ny;
            }
            f.nx[k] = nx;
            f.ny[k] = ny;
        }
        // The margin past two texels grows with the coordinates, as float rounding does: an extent
        // of 1000 gives about -2.018.
        f.farBelow = -(2.0f + 0.01f + 8e-6f * extent);
        return true;
    }

    // A degenerate triangle has no inside; only its seam band can be painted.
    if (!s.SeamBand) return false;
    f.degenerate = true;
    // With the low bound at plus infinity and the high one at minus infinity, no weight can lie
    // between them, so the inside test fails for each texel.
    f.insideLow = std::numeric_limits<float>::infinity();
    f.insideHigh = -std::numeric_limits<float>::infinity();
    // Band texels take their weights from the nearest place on the longest edge.
    int longest = 0;
    for (int k = 1; k < 3; ++k)
        if (f.len2[k] > f.len2[longest]) longest = k;
    const int a = from[longest], b = to[longest];
    f.degAx = f.x[a];
    f.degAy = f.y[a];
    f.degEx = f.ex[longest];
    f.degEy = f.ey[longest];
    // Zero when all three corners coincide: the place along the edge is then 0 and the full weight
    // goes to corner a.
    f.degInv = f.len2[longest] > 1e-30f ? 1.0f / f.len2[longest] : 0.0f;
    // A weight is degBase + degSign * t, with t running from 0 at corner a to 1 at corner b. For
    // edge 1-2 that gives 0 for corner 0 and 1 - t for corner 1, which leaves t for corner 2.
    for (int k = 0; k < 2; ++k) {
        f.degBase[k] = k == a ? 1.0f : 0.0f;
        f.degSign[k] = k == a ? -1.0f : (k == b ? 1.0f : 0.0f);
    }
    // The change of t per column, from which the weight steps follow as in the regular case.
    const float dt = f.degEx * f.degInv;
    f.g[0] = f.degSign[0] * dt;
    f.g[1] = f.degSign[1] * dt;
    f.g[2] = -f.g[0] - f.g[1];
    return true;
}

void KVX_TriangleRasterizer::ContractFault(const char* message)
{
    // Release builds refuse the triangle; a handful of reports is enough to find the caller.
    static std::atomic<int> reported{0};
    // The counter is shared by all threads and callers and is atomic, so at most 16 messages are
    // printed in one run. Debug builds abort on the first.
    if (reported.fetch_add(1) < 16) std::fprintf(stderr, "%s\n", message);
#ifndef NDEBUG
    std::abort();
#endif
}

void KVX_TriangleRasterizer::UnsupportedFeatures(uint32_t features)
{
    // The order must match the feature bits, as names[bit] stands for 1 << bit: features 0x5
    // prints SeamBand and UseDepthCoverage. A new feature bit needs its name at the same position.
    static const char* const names[] = {
        "SeamBand", "CheckerboardDraft", "UseDepthCoverage", "DepthAsCoverage", "DepthTestOnly",
        "InterpolateColor", "ColorFromSource", "InterpolateSource", "MaskFromSource", "PaintAlpha",
        "PreserveAlpha", "LockAlphaMask", "SourceImage", "MaskImage", "CornerFactors",
        "FactorPixels", "ColorPixels"};
    std::string message =
        "KVX_TriangleRasterizer::Rasterize: the record asks for features this instance does not build:";
    for (uint32_t bit = 0; bit < sizeof(names) / sizeof(names[0]); ++bit) {
        if (features & (1u << bit)) {
            message += ' ';
            message += names[bit];
        }
    }
    ContractFault(message.c_str());
}
