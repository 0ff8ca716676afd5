#pragma once
// The one routine that turns a triangle into texels. Every paint stroke and software
// render fills its triangles through an instance of KVX_TriangleRasterizer::Rasterize.
//
// Map of this file:
//   1. Features and compile-time choices   what an instance declares
//   2. Per-texel view                      what a texel operation sees
//   3. Triangle frame                      corners, box, barycentric set-up, seam edges
//   4. Texel samplers                      nearest mask, clamped RGBA, RGB and grey,
//                                          resolution grid, wrapped bilinear
//   5. Entry                               copy, forced fields, checks, dispatch
//     conversions that stay defined for any float, and the sampler core
//   6. The loop's phases                   compile-time choices, loop inputs, carried values
//     Triangle set-up
//   7. Row loop                            row locks, row-start barycentrics
//     leading texels
//   8. Texel loop                          row pointers and the steps of one texel, in order:
//     inside test
//     weights
//     seam band
//     depth/coverage test
//     interpolation
//     mask and weight
//     texel colour
//     side outputs and intensity
//     write stage
//
// An instance is a small struct:
//   using DepthElement = uint8_t or float;          element of DepthCoverage
//   static constexpr KVX_MaskSampling MaskSampling;  Nearest, Bilinear, Own or None
//   static constexpr KVX_SourceSampling SourceSampling;
//   static constexpr uint32_t FixedFeatures;    KVX_RF_ bits always on after Force
//   static constexpr uint32_t RuntimeFeatures;  KVX_RF_ bits chosen per triangle
//   void Force(KVX_RasterSetup&);              optional: the instance's forced fields
//   void Plain(KVX_RasterTexel&);              plain write, when it can occur
//   void AlphaBuilding(KVX_RasterTexel&);      alpha-building write, when it can occur
//   optional: using RowLockPolicy; void Visit(); void SampleMask(KVX_RasterSetup&, uint8_t&);
//             void SampleSource(KVX_RasterSetup&)  (for the Own samplers)
//   optional traits, off unless declared:
//     static constexpr bool OwnsAlphaWrite;      the alpha-building write leaves the alpha
//                                                byte to AlphaBuilding, which reads
//                                                LockAlphaMask itself
//     static constexpr bool WhiteWithoutSource;  R, G, B = 255 where no source image gives
//                                                the colour, before ColorPixels and factors
//   optional traits, on unless declared off (with a bilinear source sampler, when no
//   colour output records the colour, the texels they spare are not sampled):
//     static constexpr bool ReadsTexelColor;     Plain reads TexelColor
//     static constexpr bool ColorAtZeroWeight;   Plain reads it where TexelWeight is 0 too
//   (the alpha-building write never runs at weight 0, so it samples only other texels)
//
// The runtime bits become template parameters once, at entry: the loop below exists once
// in the source and is compiled per combination, so it never branches on them per texel.
// A record that asks for a feature outside FixedFeatures | RuntimeFeatures is refused.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "Renderer/Renderer4/KVX_RasterSetup.h"
#include "foundation/BlendTables.h"
#include "platform/Sync.h"

// ==== 1. Features and compile-time choices ====

enum KVX_RasterFeature : uint32_t {
    KVX_RF_SeamBand = 1u << 0,
    KVX_RF_CheckerboardDraft = 1u << 1,
    KVX_RF_UseDepthCoverage = 1u << 2,
    KVX_RF_DepthAsCoverage = 1u << 3,
    KVX_RF_DepthTestOnly = 1u << 4,
    KVX_RF_InterpolateColor = 1u << 5,
    KVX_RF_ColorFromSource = 1u << 6,
    KVX_RF_InterpolateSource = 1u << 7,
    KVX_RF_MaskFromSource = 1u << 8,
    KVX_RF_PaintAlpha = 1u << 9,
    KVX_RF_PreserveAlpha = 1u << 10,
    KVX_RF_LockAlphaMask = 1u << 11,
    KVX_RF_HasSourceImage = 1u << 12,
    KVX_RF_HasMaskImage = 1u << 13,
    KVX_RF_HasCornerFactors = 1u << 14,
    KVX_RF_FactorOutput = 1u << 15,  // FactorPixels set
    KVX_RF_ColorOutput = 1u << 16,   // ColorPixels set
};

enum class KVX_MaskSampling { None, Nearest, Bilinear, Own };
enum class KVX_SourceSampling { None, BilinearRGBA, BilinearRGB, Own };

// Default row locking: the critical sections that RowLocks points at. A row is held for
// well under a microsecond, so a writer that finds it taken spins a little before it
// sleeps; sleeping and waking would cost more than the wait.
struct KVX_SectionRowLocks {
    static void Enter(platform::CriticalSection* sections, int32_t row)
    {
        platform::CriticalSection& section = sections[row];
        for (int attempt = 0; attempt < kSpinAttempts; ++attempt) {
            if (section.TryEnter()) return;
            for (int k = 0; k < 8; ++k) Pause();
        }
        section.Enter();
    }
    static void Leave(platform::CriticalSection* sections, int32_t row) { sections[row].Leave(); }

    static constexpr int kSpinAttempts = 64;
    static void Pause()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
};

template <class I>
struct KVX_RowLockPolicyOf {
    using type = KVX_SectionRowLocks;
};
template <class I>
    requires requires { typename I::RowLockPolicy; }
struct KVX_RowLockPolicyOf<I> {
    using type = typename I::RowLockPolicy;
};

template <class I>
consteval bool KVX_InstanceOwnsAlphaWrite()
{
    if constexpr (requires { I::OwnsAlphaWrite; }) return I::OwnsAlphaWrite;
    else return false;
}
template <class I>
consteval bool KVX_InstanceWhiteWithoutSource()
{
    if constexpr (requires { I::WhiteWithoutSource; }) return I::WhiteWithoutSource;
    else return false;
}
template <class I>
consteval bool KVX_InstanceReadsTexelColor()
{
    if constexpr (requires { I::ReadsTexelColor; }) return I::ReadsTexelColor;
    else return true;
}
template <class I>
consteval bool KVX_InstanceColorAtZeroWeight()
{
    if constexpr (requires { I::ColorAtZeroWeight; }) return I::ColorAtZeroWeight;
    else return true;
}

// ==== 2. Per-texel view ====

// What a texel operation reads besides the record's working fields (Setup). Dest and
// Snapshot address the current texel when StepPointers is on, else they are null.
struct KVX_RasterTexel {
    explicit KVX_RasterTexel(KVX_RasterSetup& setup) : Setup(setup) {}

    KVX_RasterSetup& Setup;
    uint8_t* Dest = nullptr;
    uint8_t* Snapshot = nullptr;
    int64_t Index = 0;                // row * DestRowWidth + column
    float Lambda[3] = {};             // raw barycentrics
    float SourceWeight[3] = {};       // clamped to -0.3..1.3, third = 1 - others
    float ColorWeight[3] = {};        // clamped to 0..1, third = 1 - others
    float Depth = 0.0f;               // interpolated depth, 0..1
    float Color[4] = {1.0f, 1.0f, 1.0f, 1.0f}; // interpolated colour and alpha
    float Intensity = 1.0f;
    uint8_t TexelWeight = 255;        // plain mode: mask x alpha; alpha building: scaled weight
    uint8_t PaintWeight = 0;          // alpha building: weight through the alpha curve
    bool Band = false;                // outside the triangle, in the seam band
};

// ==== 3. Triangle frame (set-up shared by every instance) ====

struct KVX_RasterFrame {
    float x[3] = {}, y[3] = {}, z[3] = {};  // corners shifted so texel centres are integers
    int32_t xmin = 0, xend = 0;             // column box before clipping
    int32_t firstRow = 0, lastRow = -1;
    float R0 = 0.0f, R1 = 0.0f;             // stand for 1 / D and 1 / -D
    float g[3] = {};                        // barycentric steps per column
    bool degenerate = false;
    // Degenerate triangles: weights along the longest edge (corner a to corner b).
    float degBase[2] = {}, degSign[2] = {};
    float degAx = 0.0f, degAy = 0.0f, degEx = 0.0f, degEy = 0.0f, degInv = 0.0f;
    // Inside test: a barycentric converted to double must lie in -0.0001..1.0001. These are
    // the float bounds that give the same answers: the smallest float not below -0.0001 and
    // the largest not above 1.0001. A degenerate triangle has no inside.
    float insideLow = InsideBound(-0.0001, false), insideHigh = InsideBound(1.0001, true);

    static constexpr float InsideBound(double bound, bool upper)
    {
        const float f = static_cast<float>(bound);
        const bool beyond = upper ? static_cast<double>(f) > bound : static_cast<double>(f) < bound;
        return beyond ? std::bit_cast<float>(std::bit_cast<uint32_t>(f) - 1u) : f;
    }
    // Seam band: edges 0-1, 0-2, 1-2 as start, vector, end, squared length and reciprocal.
    float sx[3] = {}, sy[3] = {}, ex[3] = {}, ey[3] = {}, endx[3] = {}, endy[3] = {};
    float len2[3] = {}, invLen2[3] = {};
    // Quick seam-band rejection: inward unit normals of the edge lines and the signed
    // distance below which a texel is surely more than two texels from the triangle
    // (the margin covers the rounding of both distance computations).
    float nx[3] = {}, ny[3] = {};
    float farBelow = -std::numeric_limits<float>::infinity();

    // Raw barycentrics at texel centre (px, py).
    void At(float px, float py, float& l0, float& l1, float& l2) const
    {
        if (!degenerate) {
            const float x0 = x[0], x1 = x[1], x2 = x[2], y0 = y[0], y1 = y[1], y2 = y[2];
            l0 = ((px - x2) * (y1 - y2) + (y2 - py) * (x1 - x2)) * R0;
            l1 = ((y2 - py) * (x0 - x2) + (px - x2) * (y0 - y2)) * R1;
        } else {
            const float t = ((px - degAx) * degEx + (py - degAy) * degEy) * degInv;
            l0 = degBase[0] + degSign[0] * t;
            l1 = degBase[1] + degSign[1] * t;
        }
        l2 = 1.0f - l0 - l1;
    }

    // True when (px, py) lies so far outside one edge line that the band drops it anyway.
    bool FarOutside(float px, float py) const
    {
        for (int k = 0; k < 3; ++k)
            if ((px - sx[k]) * nx[k] + (py - sy[k]) * ny[k] < farBelow) return true;
        return false;
    }

    // Squared distance from (px, py) to the nearest of the three edges.
    float BandDistance2(float px, float py) const
    {
        float best = std::numeric_limits<float>::infinity();
        for (int k = 0; k < 3; ++k) {
            const float qx = px - sx[k], qy = py - sy[k];
            const float t = qx * ex[k] + qy * ey[k];
            float nx, ny;
            if (t <= 0.0f) {
                nx = sx[k];
                ny = sy[k];
            } else if (t >= len2[k]) {
                nx = endx[k];
                ny = endy[k];
            } else {
                const float u = t * invLen2[k];
                nx = sx[k] + ex[k] * u;
                ny = sy[k] + ey[k] * u;
            }
            const float dx = px - nx, dy = py - ny;
            const float d2 = dx * dx + dy * dy;
            if (d2 < best) best = d2;
        }
        return best;
    }
};

class KVX_TriangleRasterizer {
public:
    // ==== 4. Texel samplers ====

    // Nearest pixel of a one-byte image; 0 outside it (and for an empty image).
    static void SampleMask8(uint8_t* out, const uint8_t* pixels, int32_t width, int32_t height,
                            float x, float y)
    {
        // With size > 0, -1 < v < size is exactly the range whose truncation is a valid
        // index; NaN fails.
        const double dx = x, dy = y;
        if (width > 0 && height > 0 && dx > -1.0 && dx < static_cast<double>(width) &&
            dy > -1.0 && dy < static_cast<double>(height)) {
            const int32_t c = static_cast<int32_t>(x), r = static_cast<int32_t>(y);
            *out = pixels[static_cast<int64_t>(r) * width + c];
        } else {
            *out = 0;
        }
    }

    // Pixel (trunc(x), trunc(y)) of an image of N bytes per pixel, clamped into the image:
    // no half-texel shift and no wrap, so (-1, 0) reads column 0 as [0, 1) does. Zeros for
    // an empty image.
    template <int N>
    static void SampleClamped(uint8_t* out, const uint8_t* pixels, int32_t width, int32_t height, float x, float y)
    {
        if (width <= 0 || height <= 0) {
            for (int k = 0; k < N; ++k) out[k] = 0;
            return;
        }
        const int32_t c = ClampIndex(x, width - 1), r = ClampIndex(y, height - 1);
        const uint8_t* p = pixels + (static_cast<int64_t>(r) * width + c) * N;
        for (int k = 0; k < N; ++k) out[k] = p[k];
    }

    // The clamped pixel of a four-, three- or one-byte image.
    static void SampleRGBA(uint8_t* out, const uint8_t* pixels, int32_t width, int32_t height,
                           float x, float y)
    {
        SampleClamped<4>(out, pixels, width, height, x, y);
    }
    static void SampleRGB(uint8_t* out, const uint8_t* pixels, int32_t width, int32_t height, float x, float y)
    {
        SampleClamped<3>(out, pixels, width, height, x, y);
    }
    static void SampleGrey(uint8_t* out, const uint8_t* pixels, int32_t width, int32_t height, float x, float y)
    {
        SampleClamped<1>(out, pixels, width, height, x, y);
    }

    // Grid colour of the texel (c, r) of a width x height map under (x, y), clamped as
    // SampleRGB; the pixels are not read, so two maps of one size give one picture.
    //   ramp:   red = (width - c - 1) / width, green = c / width, blue = r / height
    //   lines:  x 0.5 when c or r is a multiple of 64
    //   blocks: k = (c / 8 + r / 8) mod 2, p = (c + r) mod 2; x 0.8 when k = 1, once more
    //           when p = 1 as well, and x 0.8 when k = p = 0
    //   out = trunc(255 x colour); red takes 0.5 and 0.8 in double precision, rounded back
    //   to float after each, green and blue in single precision. Black for an empty map.
    static void SampleResolutionGrid(uint8_t* out, const uint8_t* /*pixels*/, int32_t width, int32_t height, float x,
                                     float y)
    {
        if (width <= 0 || height <= 0) {
            out[0] = out[1] = out[2] = 0;
            return;
        }
        const int32_t c = ClampIndex(x, width - 1), r = ClampIndex(y, height - 1);
        const float W = static_cast<float>(width);
        float red = static_cast<float>(width - c - 1) / W;
        float green = static_cast<float>(c) / W;
        float blue = static_cast<float>(r) / static_cast<float>(height);
        if (c % 64 == 0 || r % 64 == 0) {
            red = static_cast<float>(static_cast<double>(red) * 0.5);
            green *= 0.5f;
            blue *= 0.5f;
        }
        // c and r are not negative: the parities of sums are those of exclusive ors.
        const bool k = (((c >> 3) ^ (r >> 3)) & 1) != 0, p = ((c ^ r) & 1) != 0;
        const int darkenings = k ? (p ? 2 : 1) : (p ? 0 : 1);
        for (int n = 0; n < darkenings; ++n) {
            red = static_cast<float>(static_cast<double>(red) * 0.8);
            green *= 0.8f;
            blue *= 0.8f;
        }
        out[0] = static_cast<uint8_t>(static_cast<int32_t>(255.0f * red));
        out[1] = static_cast<uint8_t>(static_cast<int32_t>(255.0f * green));
        out[2] = static_cast<uint8_t>(static_cast<int32_t>(255.0f * blue));
    }

    // Bilinear sample of an N-channel image at pixel position (x, y), the image repeating
    // in both directions. Writes N bytes; zeros for an empty image.
    template <int N>
    static void SampleWrappedBilinear(uint8_t* out, const uint8_t* pixels, int32_t width,
                                      int32_t height, float x, float y)
    {
        if (width <= 0 || height <= 0) {
            for (int k = 0; k < N; ++k) out[k] = 0;
            return;
        }
        SampleWrappedBilinearUnchecked<N>(out, pixels, width, height, x, y);
    }

    // ==== 5. Entry ====

    // Fills one triangle described by the caller's record through the instance's texel
    // operation. The caller's record is not changed. True when a texel reached the write
    // stage with a nonzero weight.
    template <class Instance>
    static bool Rasterize(const KVX_RasterSetup& setup, Instance& instance);

    // Helpers of the entry, shared by every instance (KVX_TriangleRasterizer.cpp).
    static void SetSelectors(KVX_RasterSetup& s);
    static uint32_t ReadFeatures(const KVX_RasterSetup& s);
    static uint32_t IrrelevantFeatures(uint32_t features, bool maskSampler, bool sourceSampler);
    static bool CornersFinite(const KVX_RasterSetup& s);
    // False when the triangle cannot touch the destination: nothing to do, no lock taken.
    static bool PrepareFrame(const KVX_RasterSetup& s, KVX_RasterFrame& f);
    // A broken caller or instance contract: the message names the function. Aborts in
    // builds with assertions; elsewhere the triangle is refused.
    static void ContractFault(const char* message);
    static void UnsupportedFeatures(uint32_t features);

    // ==== conversions that stay defined for any float, and the sampler core ====

    static int32_t ClampIndex(float v, int32_t last)
    {
        if (!(v > 0.0f)) return 0;  // also NaN
        if (static_cast<double>(v) >= static_cast<double>(last)) return last;
        return static_cast<int32_t>(v);
    }

    // NaN goes to lo, so the result always converts.
    static float ClampF(float v, float lo, float hi)
    {
        v = v > lo ? v : lo;
        return v < hi ? v : hi;
    }

    template <int N>
    static void SampleWrappedBilinearUnchecked(uint8_t* out, const uint8_t* pixels, int32_t width,
                                               int32_t height, float x, float y)
    {
        const float W = static_cast<float>(width), H = static_cast<float>(height);
        const float u = Wrap(x - 0.5f, W), v = Wrap(y - 0.5f, H);
        const int32_t x0 = static_cast<int32_t>(u), y0 = static_cast<int32_t>(v);
        const int32_t x1 = x0 < width - 1 ? x0 + 1 : x0;
        const int32_t y1 = y0 < height - 1 ? y0 + 1 : y0;
        const float fx = u - static_cast<float>(x0), fy = v - static_cast<float>(y0);
        const uint8_t* r0 = pixels + static_cast<int64_t>(y0) * width * N;
        const uint8_t* r1 = pixels + static_cast<int64_t>(y1) * width * N;
        const uint8_t* p00 = r0 + static_cast<int64_t>(x0) * N;
        const uint8_t* p10 = r0 + static_cast<int64_t>(x1) * N;
        const uint8_t* p01 = r1 + static_cast<int64_t>(x0) * N;
        const uint8_t* p11 = r1 + static_cast<int64_t>(x1) * N;
        for (int k = 0; k < N; ++k) {
            const float top = static_cast<float>(p00[k]) * (1.0f - fx) + static_cast<float>(p10[k]) * fx;
            const float bottom = static_cast<float>(p01[k]) * (1.0f - fx) + static_cast<float>(p11[k]) * fx;
            const float value = top * (1.0f - fy) + bottom * fy;
            out[k] = static_cast<uint8_t>(static_cast<int32_t>(value));
        }
    }

    // Repeats u into 0..size - 1; a position in the last pixel's right half clamps to the
    // last pixel rather than blending with the first.
    static float Wrap(float u, float size)
    {
        if (u < 0.0f) {
            const float n = -u;
            u = size - (n - size * TruncF(n / size));
        }
        if (u > size - 1.0f) u = u - size * TruncF(u / size);
        return ClampF(u, 0.0f, size - 1.0f);
    }

    // trunc without a library call: floats of 2^23 and more are whole already.
    static float TruncF(float v)
    {
        return std::fabs(v) < 8388608.0f ? static_cast<float>(static_cast<int32_t>(v)) : v;
    }

private:
    template <class Instance, uint32_t Key, uint32_t Pending>
    static bool Dispatch(uint32_t features, KVX_RasterSetup& s, Instance& instance,
                         const KVX_RasterFrame& f);
    template <class Instance, uint32_t Key>
    static bool Run(KVX_RasterSetup& s, Instance& instance, const KVX_RasterFrame& f);
};

template <class Instance>
bool KVX_TriangleRasterizer::Rasterize(const KVX_RasterSetup& setup, Instance& instance)
{
    using E = typename Instance::DepthElement;
    static_assert(std::is_same_v<E, uint8_t> || std::is_same_v<E, float>,
                  "DepthCoverage holds bytes or floats");
    static_assert(!(std::is_same_v<E, float> && (Instance::FixedFeatures & KVX_RF_SeamBand)),
                  "seam band coverages are bytes and cannot share a float depth buffer");
    static_assert((Instance::FixedFeatures & Instance::RuntimeFeatures) == 0,
                  "a feature is either fixed or chosen per triangle");
    constexpr bool kMaskSampler = Instance::MaskSampling != KVX_MaskSampling::None;
    constexpr bool kSourceSampler = Instance::SourceSampling != KVX_SourceSampling::None;
    constexpr uint32_t kSupported = Instance::FixedFeatures | Instance::RuntimeFeatures;

    KVX_RasterSetup s = CopyRasterSetupForInstance(setup);
    if constexpr (requires { instance.Force(s); }) instance.Force(s);
    SetSelectors(s);
    // Corners come from files, zoom and tiling: refuse what cannot be converted.
    if (!CornersFinite(s)) return false;

    if (!Div255Table || !GammaTable) {
        ContractFault("KVX_TriangleRasterizer::Rasterize: the blend and gamma tables are not built");
        return false;
    }
    uint32_t features = ReadFeatures(s);
    // An instance that owns the alpha write reads the lock itself: no loop copy for it.
    if constexpr (KVX_InstanceOwnsAlphaWrite<Instance>()) features &= ~uint32_t(KVX_RF_LockAlphaMask);
    if (std::is_same_v<E, float> && (features & KVX_RF_SeamBand)) {
        ContractFault("KVX_TriangleRasterizer::Rasterize: seam band coverages cannot share a "
                      "float depth buffer");
        return false;
    }
    const uint32_t unsupported =
        features & ~kSupported & ~IrrelevantFeatures(features, kMaskSampler, kSourceSampler);
    if (unsupported) {
        UnsupportedFeatures(unsupported);
        return false;
    }
    if ((features & Instance::FixedFeatures) != Instance::FixedFeatures) {
        ContractFault("KVX_TriangleRasterizer::Rasterize: the instance's forced fields do not "
                      "turn on its fixed features");
        return false;
    }
    if (s.LockRows && !s.RowLocks) {
        ContractFault("KVX_TriangleRasterizer::Rasterize: LockRows is on but RowLocks is null");
        return false;
    }
    if ((features & KVX_RF_UseDepthCoverage) && !s.DepthCoverage) {
        ContractFault("KVX_TriangleRasterizer::Rasterize: UseDepthCoverage is on but "
                      "DepthCoverage is null");
        return false;
    }
    if (s.DestWidth > s.DestRowWidth) {
        ContractFault("KVX_TriangleRasterizer::Rasterize: DestWidth exceeds DestRowWidth");
        return false;
    }
    if ((features & KVX_RF_ColorOutput) && s.ColorBytesPerPixel < 3) {
        ContractFault("KVX_TriangleRasterizer::Rasterize: ColorPixels needs 3 or more bytes per "
                      "pixel");
        return false;
    }
    // Image sizes may come from files too: an empty image gives nothing to sample.
    if (kSourceSampler && Instance::SourceSampling != KVX_SourceSampling::Own &&
        s.HasSourceImage && (s.SourceWidth <= 0 || s.SourceHeight <= 0))
        return false;
    if (Instance::MaskSampling == KVX_MaskSampling::Bilinear && s.HasMaskImage &&
        (s.MaskWidth <= 0 || s.MaskHeight <= 0))
        return false;

    KVX_RasterFrame f;
    if (!PrepareFrame(s, f)) return false;
    return Dispatch<Instance, Instance::FixedFeatures, Instance::RuntimeFeatures>(features, s,
                                                                                instance, f);
}

// Turns the runtime bits into template parameters, one bit at a time.
template <class Instance, uint32_t Key, uint32_t Pending>
bool KVX_TriangleRasterizer::Dispatch(uint32_t features, KVX_RasterSetup& s, Instance& instance,
                                      const KVX_RasterFrame& f)
{
    if constexpr (Pending == 0) {
        return Run<Instance, Key>(s, instance, f);
    } else {
        constexpr uint32_t bit = Pending & (~Pending + 1u);
        if (features & bit) return Dispatch<Instance, Key | bit, Pending & ~bit>(features, s, instance, f);
        return Dispatch<Instance, Key, Pending & ~bit>(features, s, instance, f);
    }
}

// ==== 6. The loop's phases ====

// The compile-time choices of one feature combination and the phases of its loop. Every
// phase is inlined into Run, and the working values live in Run's locals and reach the
// record just before the texel operation: byte stores through the image pointers could
// alias the record, locals cannot.
template <class Instance, uint32_t Key>
struct KVX_RasterPhases {
    using R = KVX_TriangleRasterizer;
    using E = typename Instance::DepthElement;
    using Locks = typename KVX_RowLockPolicyOf<Instance>::type;
    static constexpr bool kByteDepth = std::is_same_v<E, uint8_t>;
    static constexpr bool kSeam = (Key & KVX_RF_SeamBand) && kByteDepth;
    static constexpr bool kChecker = (Key & KVX_RF_CheckerboardDraft) != 0;
    static constexpr bool kDepth = (Key & KVX_RF_UseDepthCoverage) != 0;
    static constexpr bool kDepthAsCoverage = kDepth && (Key & KVX_RF_DepthAsCoverage);
    static constexpr bool kDepthWrite = kDepth && !kDepthAsCoverage && !(Key & KVX_RF_DepthTestOnly);
    static constexpr bool kSource = (Key & KVX_RF_HasSourceImage) != 0;
    static constexpr bool kMask = (Key & KVX_RF_HasMaskImage) && Instance::MaskSampling != KVX_MaskSampling::None;
    static constexpr bool kMaskFromSource = kMask && (Key & KVX_RF_MaskFromSource);
    static constexpr bool kFactors = (Key & KVX_RF_HasCornerFactors) != 0;
    static constexpr bool kInterpColor = (Key & KVX_RF_InterpolateColor) != 0;
    static constexpr bool kWhite = KVX_InstanceWhiteWithoutSource<Instance>() && !kSource;
    static constexpr bool kInterpRGB = kInterpColor && !((Key & KVX_RF_ColorFromSource) && kSource) && !kWhite;
    static constexpr bool kInterpSource = (Key & KVX_RF_InterpolateSource) != 0;
    static constexpr bool kAlphaBuild = (Key & KVX_RF_PaintAlpha) && !(Key & KVX_RF_PreserveAlpha);
    static constexpr bool kLockAlpha = kAlphaBuild && (Key & KVX_RF_LockAlphaMask);
    static constexpr bool kTemplateAlphaWrite = kAlphaBuild && !kLockAlpha && !KVX_InstanceOwnsAlphaWrite<Instance>();
    static constexpr bool kFactorOut = (Key & KVX_RF_FactorOutput) != 0;
    static constexpr bool kColorOut = (Key & KVX_RF_ColorOutput) != 0;
    // Texels whose colour no write reads skip a bilinear source sample; its bytes are then
    // whatever the last sample left.
    static constexpr bool kBilinearSource = Instance::SourceSampling == KVX_SourceSampling::BilinearRGBA ||
                                            Instance::SourceSampling == KVX_SourceSampling::BilinearRGB;
    static constexpr bool kSpareSamples = kSource && kBilinearSource && !kColorOut;
    static constexpr bool kPlainReadsColor = KVX_InstanceReadsTexelColor<Instance>();
    static constexpr bool kPlainColorAtZero = kPlainReadsColor && KVX_InstanceColorAtZeroWeight<Instance>();
    static constexpr ptrdiff_t kDepthStep = kDepth ? 1 : 0;
    static constexpr float kSourceLow = -0.3f, kSourceHigh = 1.3f;

    // What the loop reads and never changes: the record's and the frame's values.
    struct Inputs {
        const uint8_t* div;  // div[p] = trunc(p / 255)
        const uint8_t* gamma;
        uint8_t baseRGB[3];
        uint8_t* alphaOutBase;
        uint8_t* alphaInBase;
        uint8_t* alphaOutScratch;
        uint8_t* alphaInScratch;
        ptrdiff_t alphaStep;
        int64_t rowWidth, bpp;
        uint8_t* destBase;
        uint8_t* snapBase;
        bool stepDest, stepSnap;
        ptrdiff_t destStep, snapStep;
        uint8_t* mapBase;
        bool stepMap;
        ptrdiff_t mapStep;
        E* depthBase;
        uint8_t* factorOut;
        uint8_t* colorOut;
        int64_t colorBpp;
        const uint8_t* sourceImage;
        int32_t sourceWidth, sourceHeight;
        const uint8_t* maskImage;
        int32_t maskWidth, maskHeight;
        KVX_RasterColor C0, C1, C2;
        float F0, F1, F2;
        KVX_RasterPoint S0, S1, S2;
        KVX_RasterPoint M0, M1, M2;
        float z0, z1, z2;
        float g0, g1, g2;
        float lo, hi;
        float sourceW, sourceH, maskW, maskH;
        int32_t cFirst, cLast;
    };

    // What one texel leaves to the next, across rows too.
    struct Carry {
        uint8_t colour[4];
        uint8_t factor;
        float spx, spy, stx, sty, mtx, mty;
        uint8_t weight;
        bool result;
    };

    // The current texel's index and pointers; the pointers stay put where a feature is off.
    struct Cursor {
        int64_t i;
        uint8_t* aOut;
        uint8_t* aIn;
        uint8_t* dest;
        uint8_t* snap;
        uint8_t* map;
        E* dp;
    };

    // Barycentrics clamped for the source (s) and for colour (c), the third 1 - the others.
    struct Weights {
        float s0, s1, s2, c0, c1, c2;
    };

    enum class Step { Go, Skip, EndRow };

    // ==== Triangle set-up ====
    [[gnu::always_inline]] static Inputs SetUp(const KVX_RasterSetup& s, const KVX_RasterFrame& f,
                                               uint8_t* alphaOutScratch, uint8_t* alphaInScratch)
    {
        Inputs in;
        in.div = Div255Table + Div255TableOffset;
        in.gamma = GammaTable;
        for (int k = 0; k < 3; ++k) in.baseRGB[k] = s.TexelColor[k];
        in.alphaOutBase = s.AlphaPixels;
        in.alphaInBase = s.SnapshotAlpha ? s.SnapshotAlpha : s.AlphaPixels;
        in.alphaOutScratch = alphaOutScratch;
        in.alphaInScratch = alphaInScratch;
        in.alphaStep = s.AlphaPixels ? 1 : 0;
        in.rowWidth = s.DestRowWidth;
        in.bpp = s.DestBytesPerPixel;
        in.destBase = s.DestPixels;
        in.snapBase = s.SnapshotPixels;
        in.stepDest = s.StepPointers && in.destBase;
        in.stepSnap = s.StepPointers && in.snapBase;
        in.destStep = in.stepDest ? in.bpp : 0;
        in.snapStep = in.stepSnap ? in.bpp : 0;
        in.mapBase = s.MapSourcePixels;
        in.stepMap = s.StepMapSource && in.mapBase;
        in.mapStep = in.stepMap ? 1 : 0;
        in.depthBase = static_cast<E*>(s.DepthCoverage);
        in.factorOut = s.FactorPixels;
        in.colorOut = s.ColorPixels;
        in.colorBpp = s.ColorBytesPerPixel;
        in.sourceImage = s.SourceImage;
        in.sourceWidth = s.SourceWidth;
        in.sourceHeight = s.SourceHeight;
        in.maskImage = s.MaskImage;
        in.maskWidth = s.MaskWidth;
        in.maskHeight = s.MaskHeight;
        in.C0 = s.CornerColors[0], in.C1 = s.CornerColors[1], in.C2 = s.CornerColors[2];
        in.F0 = s.CornerFactors[0], in.F1 = s.CornerFactors[1], in.F2 = s.CornerFactors[2];
        in.S0 = s.SourceCorners[0], in.S1 = s.SourceCorners[1], in.S2 = s.SourceCorners[2];
        in.M0 = s.MaskCorners[0], in.M1 = s.MaskCorners[1], in.M2 = s.MaskCorners[2];
        in.z0 = f.z[0], in.z1 = f.z[1], in.z2 = f.z[2];
        in.g0 = f.g[0], in.g1 = f.g[1], in.g2 = f.g[2];
        in.lo = f.insideLow;
        in.hi = f.insideHigh;
        in.sourceW = static_cast<float>(in.sourceWidth);
        in.sourceH = static_cast<float>(in.sourceHeight);
        in.maskW = static_cast<float>(in.maskWidth);
        in.maskH = static_cast<float>(in.maskHeight);
        in.cFirst = f.xmin > 0 ? f.xmin : 0;
        in.cLast = f.xend < s.DestWidth - 1 ? f.xend : s.DestWidth - 1;
        return in;
    }

    // The working values start as the record's; no texel has a factor or a map pointer yet.
    [[gnu::always_inline]] static Carry StartCarry(KVX_RasterSetup& s)
    {
        Carry w{{s.TexelColor[0], s.TexelColor[1], s.TexelColor[2], s.TexelColor[3]},
                255,
                s.SourcePosition.x,
                s.SourcePosition.y,
                s.SourceTexel.x,
                s.SourceTexel.y,
                s.MaskTexel.x,
                s.MaskTexel.y,
                255,
                false};
        s.FactorByte = 255;
        s.MapSourcePtr = nullptr;
        return w;
    }

    // Holds one row's lock, when rows are locked.
    struct RowGuard {
        platform::CriticalSection* locks;
        int32_t row;
        RowGuard(platform::CriticalSection* l, int32_t r) : locks(l), row(r)
        {
            if (locks) Locks::Enter(locks, row);
        }
        ~RowGuard()
        {
            if (locks) Locks::Leave(locks, row);
        }
        RowGuard(const RowGuard&) = delete;
        RowGuard& operator=(const RowGuard&) = delete;
    };

    // ==== 7. Row loop ====
    [[gnu::always_inline]] static bool Rows(KVX_RasterSetup& s, Instance& instance, const KVX_RasterFrame& f,
                                            const Inputs& in, Carry& w)
    {
        KVX_RasterTexel t(s);
        platform::CriticalSection* const locks = s.LockRows ? s.RowLocks : nullptr;
        for (int32_t r = f.firstRow; r <= f.lastRow; ++r) {
            const RowGuard guard(locks, r);
            if (in.cFirst > in.cLast) continue;  // empty column range: only the lock was taken

            s.TexelY = r;
            const float py = static_cast<float>(r);
            float l0, l1, l2;
            f.At(static_cast<float>(in.cFirst - 1), py, l0, l1, l2);
            l0 += in.g0;
            l1 += in.g1;
            l2 += in.g2;
            const int32_t c = SkipLeadingTexels(instance, f, in, r, py, l0, l1, l2);
            if (c > in.cLast) continue;
            Texels(s, instance, f, in, t, w, r, c, l0, l1, l2);
        }
        return w.result;
    }

    // ==== leading texels ====
    // Until the first texel that does anything, only the barycentrics move; the same
    // additions as in the texel loop, so every value stays the same. Returns that texel's
    // column, past the row when there is none.
    [[gnu::always_inline]] static int32_t SkipLeadingTexels(Instance& instance, const KVX_RasterFrame& f,
                                                            const Inputs& in, int32_t r, float py, float& l0,
                                                            float& l1, float& l2)
    {
        const float g0 = in.g0, g1 = in.g1, g2 = in.g2, lo = in.lo, hi = in.hi;
        int32_t c = in.cFirst;
        for (; c <= in.cLast; ++c, l0 += g0, l1 += g1, l2 += g2) {
            const bool skipped = kChecker && ((c + r) & 1);
            if (!skipped) {
                if (l0 >= lo && l0 <= hi && l1 >= lo && l1 <= hi && l2 >= lo && l2 <= hi) break;
                if constexpr (kSeam) {
                    if (!f.FarOutside(static_cast<float>(c), py)) break;
                }
            }
            if constexpr (requires { instance.Visit(); }) instance.Visit();
        }
        return c;
    }

    // ==== 8. Texel loop ====
    // From column c to the row's end, or to the first texel that leaves the triangle (and
    // its seam band) after one inside it.
    [[gnu::always_inline]] static void Texels(KVX_RasterSetup& s, Instance& instance, const KVX_RasterFrame& f,
                                              const Inputs& in, KVX_RasterTexel& t, Carry& w, int32_t r,
                                              int32_t c, float l0, float l1, float l2)
    {
        const float py = static_cast<float>(r);
        const float g0 = in.g0, g1 = in.g1, g2 = in.g2, lo = in.lo, hi = in.hi;
        int64_t i = static_cast<int64_t>(r) * in.rowWidth + c;
        Cursor p{i,
                 in.alphaStep ? in.alphaOutBase + i : in.alphaOutScratch,
                 in.alphaStep ? in.alphaInBase + i : in.alphaInScratch,
                 in.stepDest ? in.destBase + i * in.bpp : nullptr,
                 in.stepSnap ? in.snapBase + i * in.bpp : nullptr,
                 in.stepMap ? in.mapBase + i : nullptr,
                 kDepth ? in.depthBase + i : nullptr};
        bool insideSeen = false;

        for (; c <= in.cLast; ++c, ++p.i, p.dest += in.destStep, p.snap += in.snapStep, p.aIn += in.alphaStep,
                              p.aOut += in.alphaStep, p.map += in.mapStep, p.dp += kDepthStep, l0 += g0,
                              l1 += g1, l2 += g2) {
            if constexpr (requires { instance.Visit(); }) instance.Visit();
            if constexpr (kChecker) {
                if ((c + r) & 1) continue;
            }

            // ==== inside test ====
            const bool inside = l0 >= lo && l0 <= hi && l1 >= lo && l1 <= hi && l2 >= lo && l2 <= hi;
            bool band = false;
            if (inside) {
                insideSeen = true;
            } else {
                if constexpr (!kSeam) {
                    if (insideSeen) break;
                    continue;
                } else {
                    band = true;
                }
            }

            // ==== weights ====
            Weights b;
            b.s0 = R::ClampF(l0, kSourceLow, kSourceHigh);
            b.s1 = R::ClampF(l1, kSourceLow, kSourceHigh);
            b.s2 = 1.0f - b.s0 - b.s1;
            b.c0 = R::ClampF(b.s0, 0.0f, 1.0f);
            b.c1 = R::ClampF(b.s1, 0.0f, 1.0f);
            b.c2 = 1.0f - b.c0 - b.c1;

            Step step = Step::Go;
            if constexpr (kSeam) {
                if (band) step = SeamBand(f, p.dp, static_cast<float>(c), py, insideSeen);
            }
            float Z = 0.0f;
            if (step == Step::Go) step = DepthTest(in, b, band, p.dp, Z);
            if (step == Step::EndRow) break;
            if (step == Step::Skip) continue;

            Interpolate(in, b, t, w);
            MaskAndWeight(s, instance, in, b, t, w);
            TexelColour(s, instance, in, t, w);
            SideOutputs(in, p.i, w);
            Write(s, instance, in, t, p, c, l0, l1, l2, b, Z, band, w);
        }
    }

    // ==== seam band ====
    // A band texel two texels or more from the triangle ends the row once the row has been
    // inside; the others get a coverage that falls with the distance and beat a smaller one.
    [[gnu::always_inline]] static Step SeamBand(const KVX_RasterFrame& f, E* dp, float px, float py,
                                                bool insideSeen)
    {
        if (f.FarOutside(px, py)) return insideSeen ? Step::EndRow : Step::Skip;
        const float dist2 = f.BandDistance2(px, py);
        if (!(dist2 <= 4.0f)) return insideSeen ? Step::EndRow : Step::Skip;
        const uint8_t cover = static_cast<uint8_t>(static_cast<int64_t>(255.0f / (dist2 + 1.0f)));
        if constexpr (kDepth) {
            if (*dp > cover) return Step::Skip;
            *dp = cover;
        }
        return Step::Go;
    }

    // ==== depth/coverage test ====
    // Z is the interpolated depth; inside texels behind the buffer's value are skipped.
    [[gnu::always_inline]] static Step DepthTest(const Inputs& in, const Weights& b, bool band, E* dp, float& Z)
    {
        if constexpr (kDepth) {
            Z = R::ClampF(b.c0 * in.z0 + b.c1 * in.z1 + b.c2 * in.z2, 0.0f, 1.0f);
            if (!band) {
                if constexpr (kDepthAsCoverage) {
                    E value;
                    if constexpr (kByteDepth)
                        value = static_cast<uint8_t>(static_cast<int32_t>(Z * 255.0f));
                    else
                        value = Z * 255.0f;
                    if (*dp > value) return Step::Skip;
                } else {
                    E value;
                    if constexpr (kByteDepth)
                        value = static_cast<uint8_t>(static_cast<int32_t>(Z));
                    else
                        value = Z;
                    if (*dp > value) return Step::Skip;
                    if constexpr (kDepthWrite) *dp = value;
                }
            }
        }
        return Step::Go;
    }

    // ==== interpolation ====
    [[gnu::always_inline]] static void Interpolate(const Inputs& in, const Weights& b, KVX_RasterTexel& t, Carry& w)
    {
        if constexpr (kInterpColor) {
            if constexpr (kInterpRGB) {
                t.Color[0] = b.c0 * in.C0.R + b.c1 * in.C1.R + b.c2 * in.C2.R;
                t.Color[1] = b.c0 * in.C0.G + b.c1 * in.C1.G + b.c2 * in.C2.G;
                t.Color[2] = b.c0 * in.C0.B + b.c1 * in.C1.B + b.c2 * in.C2.B;
            }
            t.Color[3] = b.c0 * in.C0.A + b.c1 * in.C1.A + b.c2 * in.C2.A;
        }
        if constexpr (kFactors) {
            t.Intensity = b.c0 * in.F0 + b.c1 * in.F1 + b.c2 * in.F2;
            w.factor = static_cast<uint8_t>(static_cast<int32_t>(R::ClampF(t.Intensity * 255.0f, 0.0f, 255.0f)));
        }
        if constexpr (kInterpSource) {
            w.spx = b.s0 * in.S0.x + b.s1 * in.S1.x + b.s2 * in.S2.x;
            w.spy = b.s0 * in.S0.y + b.s1 * in.S1.y + b.s2 * in.S2.y;
            if constexpr (kSource) {
                w.stx = w.spx * in.sourceW;
                w.sty = w.spy * in.sourceH;
            }
        }
    }

    // ==== mask and weight ====
    // The weight is the mask byte times the alpha, or the alpha alone.
    [[gnu::always_inline]] static void MaskAndWeight(KVX_RasterSetup& s, Instance& instance, const Inputs& in,
                                                     const Weights& b, const KVX_RasterTexel& t, Carry& w)
    {
        const float alpha = R::ClampF(t.Color[3], 0.0f, 1.0f);
        if constexpr (kMask) {
            if constexpr (kMaskFromSource) {
                w.mtx = w.spx * in.maskW;
                w.mty = w.spy * in.maskH;
            } else {
                w.mtx = b.s0 * in.M0.x + b.s1 * in.M1.x + b.s2 * in.M2.x;
                w.mty = b.s0 * in.M0.y + b.s1 * in.M1.y + b.s2 * in.M2.y;
            }
            uint8_t m = 0;
            if constexpr (Instance::MaskSampling == KVX_MaskSampling::Nearest) {
                R::SampleMask8(&m, in.maskImage, in.maskWidth, in.maskHeight, w.mtx, w.mty);
            } else if constexpr (Instance::MaskSampling == KVX_MaskSampling::Bilinear) {
                R::SampleWrappedBilinearUnchecked<1>(&m, in.maskImage, in.maskWidth, in.maskHeight, w.mtx,
                                                              w.mty);
            } else {
                s.MaskTexel = {w.mtx, w.mty};
                instance.SampleMask(s, m);
            }
            w.weight = static_cast<uint8_t>(static_cast<int32_t>(static_cast<float>(m) * alpha));
        } else {
            w.weight = static_cast<uint8_t>(static_cast<int32_t>(alpha * 255.0f));
        }
    }

    // ==== texel colour ====
    [[gnu::always_inline]] static void TexelColour(KVX_RasterSetup& s, Instance& instance, const Inputs& in,
                                                   const KVX_RasterTexel& t, Carry& w)
    {
        uint8_t* const colour = w.colour;
        bool sample = true;
        if constexpr (kSpareSamples) {
            if constexpr (kAlphaBuild) sample = w.weight != 0;
            else if constexpr (!kPlainReadsColor) sample = false;
            else if constexpr (!kPlainColorAtZero) sample = w.weight != 0;
        }
        if constexpr (kSource) {
            if constexpr (Instance::SourceSampling == KVX_SourceSampling::BilinearRGBA) {
                if (sample)
                    R::SampleWrappedBilinearUnchecked<4>(colour, in.sourceImage, in.sourceWidth,
                                                                  in.sourceHeight, w.stx, w.sty);
            } else if constexpr (Instance::SourceSampling == KVX_SourceSampling::BilinearRGB) {
                if (sample)
                    R::SampleWrappedBilinearUnchecked<3>(colour, in.sourceImage, in.sourceWidth,
                                                                  in.sourceHeight, w.stx, w.sty);
            } else if constexpr (Instance::SourceSampling == KVX_SourceSampling::Own) {
                s.SourcePosition = {w.spx, w.spy};
                s.SourceTexel = {w.stx, w.sty};
                for (int k = 0; k < 4; ++k) s.TexelColor[k] = colour[k];
                instance.SampleSource(s);
                for (int k = 0; k < 4; ++k) colour[k] = s.TexelColor[k];
            } else {
                // No sampler: the record's bytes, scaled afresh for every texel.
                colour[0] = in.baseRGB[0];
                colour[1] = in.baseRGB[1];
                colour[2] = in.baseRGB[2];
            }
        } else if constexpr (kWhite) {
            colour[0] = colour[1] = colour[2] = 255;
        } else {
            // Band texels extrapolate past 0..1: clamp rather than wrap the byte.
            colour[0] = static_cast<uint8_t>(static_cast<int32_t>(R::ClampF(255.0f * t.Color[0], 0.0f, 255.0f)));
            colour[1] = static_cast<uint8_t>(static_cast<int32_t>(R::ClampF(255.0f * t.Color[1], 0.0f, 255.0f)));
            colour[2] = static_cast<uint8_t>(static_cast<int32_t>(R::ClampF(255.0f * t.Color[2], 0.0f, 255.0f)));
        }
    }

    // ==== side outputs and intensity ====
    // ColorPixels takes the colour before the corner factors scale it.
    [[gnu::always_inline]] static void SideOutputs(const Inputs& in, int64_t i, Carry& w)
    {
        uint8_t* const colour = w.colour;
        if constexpr (kColorOut) {
            uint8_t* o = in.colorOut + i * in.colorBpp;
            o[0] = colour[0];
            o[1] = colour[1];
            o[2] = colour[2];
        }
        if constexpr (kFactors) {
            colour[0] = in.div[colour[0] * w.factor];
            colour[1] = in.div[colour[1] * w.factor];
            colour[2] = in.div[colour[2] * w.factor];
        }
        if constexpr (kFactorOut) in.factorOut[i] = w.factor;
    }

    // ==== write stage ====
    // Working fields that a feature maintains reach the record; the others keep their values.
    [[gnu::always_inline]] static void Write(KVX_RasterSetup& s, Instance& instance, const Inputs& in,
                                             KVX_RasterTexel& t, const Cursor& p, int32_t c, float l0, float l1,
                                             float l2, const Weights& b, float Z, bool band, Carry& w)
    {
        const uint8_t* const colour = w.colour;
        s.TexelX = c;
        s.AlphaInPtr = p.aIn;
        s.AlphaOutPtr = p.aOut;
        s.MapSourcePtr = p.map;
        if constexpr (kFactors) s.FactorByte = w.factor;
        s.TexelColor[0] = colour[0];
        s.TexelColor[1] = colour[1];
        s.TexelColor[2] = colour[2];
        s.TexelColor[3] = colour[3];
        if constexpr (kInterpSource) {
            s.SourcePosition = {w.spx, w.spy};
            s.SourceTexel = {w.stx, w.sty};
        }
        if constexpr (kMask) s.MaskTexel = {w.mtx, w.mty};
        t.Dest = p.dest;
        t.Snapshot = p.snap;
        t.Index = p.i;
        t.Lambda[0] = l0;
        t.Lambda[1] = l1;
        t.Lambda[2] = l2;
        t.SourceWeight[0] = b.s0;
        t.SourceWeight[1] = b.s1;
        t.SourceWeight[2] = b.s2;
        t.ColorWeight[0] = b.c0;
        t.ColorWeight[1] = b.c1;
        t.ColorWeight[2] = b.c2;
        t.Depth = Z;
        t.Band = band;
        if constexpr (kAlphaBuild) {
            const uint8_t scaled = in.div[w.weight * colour[3]];
            w.weight = scaled;
            t.TexelWeight = scaled;
            const uint8_t a = *p.aIn;
            t.PaintWeight = in.gamma[a * 256 + scaled];
            if (scaled != 0) {
                instance.AlphaBuilding(t);
                if constexpr (kTemplateAlphaWrite) *p.aOut = static_cast<uint8_t>(a + in.div[(255 - a) * scaled]);
            }
        } else {
            t.TexelWeight = w.weight;
            instance.Plain(t);
        }
        w.result |= w.weight != 0;
    }
};

template <class Instance, uint32_t Key>
bool KVX_TriangleRasterizer::Run(KVX_RasterSetup& s, Instance& instance, const KVX_RasterFrame& f)
{
    using P = KVX_RasterPhases<Instance, Key>;
    uint8_t alphaOutScratch = 255, alphaInScratch = 255;
    const typename P::Inputs in = P::SetUp(s, f, &alphaOutScratch, &alphaInScratch);
    typename P::Carry w = P::StartCarry(s);
    return P::Rows(s, instance, f, in, w);
}
