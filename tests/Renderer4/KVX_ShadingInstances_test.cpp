// The six shading instances through the real template: what they share (the steps in
// order, every runtime combination against the one-loop reference, images without pixels
// or of other depths), then each one's own sampler.
//
// Map of this file:
//   steps in order, for every instance
//   every runtime combination against the one-loop reference
//   images without pixels, of other depths, of one texel
//   the bilinear instance's clamped fetch
//   the nearest instance's samplers
//   the placeholder's repeat
//   the resolution grid
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "RasterTestSupport.h"
#include "Renderer/Renderer4/KVX_ShadingInstance.h"
#include "bench/Renderer4/ShadingReference.h"
#include "materials/TWEMImageMap.h"
#include "platform/Thread.h"

namespace {

using namespace shading_reference;

// Distinct background colours while a test runs, so that both squares show.
struct ShadingBackgroundColours {
    static void Source(unsigned char first[3], unsigned char second[3])
    {
        const unsigned char a[3] = {250, 10, 90}, b[3] = {30, 200, 140};
        std::memcpy(first, a, 3);
        std::memcpy(second, b, 3);
    }
    ShadingBackgroundColours() { SetBackgroundColorSource(Source); }
    ~ShadingBackgroundColours() { SetBackgroundColorSource(nullptr); }
    static ShadingBackground Colours()
    {
        ShadingBackground b;
        GetBackgroundColorBytes(b.First, b.Second);
        return b;
    }
};

// An image of width x height texels of bpp bytes, every byte distinct enough to tell
// neighbours, columns and channels apart. An image of no texels still holds one byte, so
// that its pointer is not null and a read of a texel runs past its end.
std::vector<uint8_t> PatternImage(int32_t width, int32_t height, int32_t bpp, uint32_t seed = 1)
{
    std::vector<uint8_t> image(std::max<size_t>(size_t(width) * height * bpp, 1));
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t((i * 97 + seed * 61) ^ (i >> 3));
    return image;
}

void SetSource(KVX_RasterSetup& s, const std::vector<uint8_t>& image, int32_t width, int32_t height, int32_t bpp)
{
    s.SourceImage = image.data();
    s.SourceWidth = width;
    s.SourceHeight = height;
    s.SourceBytesPerPixel = bpp;
}

void SetMask(KVX_RasterSetup& s, const std::vector<uint8_t>& mask, int32_t width, int32_t height)
{
    s.MaskImage = mask.data();
    s.MaskWidth = width;
    s.MaskHeight = height;
}

// The right triangle of legs 8 with corners on the centres of texels (2, 2), (10, 2) and
// (2, 10), at depth z, over the unit square of the source.
KVX_RasterSetup SmallTriangle(ShadingPicture& p, float z = 0.5f, bool unlitCopy = true)
{
    KVX_RasterSetup s = p.Setup({{2.5f, 2.5f, z}, {10.5f, 2.5f, z}, {2.5f, 10.5f, z}}, unlitCopy);
    s.SourceCorners[0] = {0.0f, 0.0f, 0.0f};
    s.SourceCorners[1] = {1.0f, 0.0f, 0.0f};
    s.SourceCorners[2] = {0.0f, 1.0f, 0.0f};
    return s;
}

bool InSmallTriangle(int32_t x, int32_t y)
{
    return x >= 2 && y >= 2 && (x - 2) + (y - 2) <= 8;
}

bool Untouched(const ShadingPicture& p, int32_t x, int32_t y, float depth)
{
    const uint8_t* c = p.Rgba(x, y);
    const uint8_t* u = p.UnlitAt(x, y);
    return c[0] == 9 && c[1] == 9 && c[2] == 9 && c[3] == 9 && u[0] == 5 && u[1] == 5 && u[2] == 5 &&
           p.ShadingAt(x, y) == 7 && p.DepthAt(x, y) == depth;
}

// ==== steps in order, for every instance ====
TEST(KVX_ShadingInstances, DepthTestLeavesNearerPixelsWholeAndRedrawsEqualOnes)
{
    EnsureRasterTables();
    const std::vector<uint8_t> image = PatternImage(4, 4, 3);
    for (const ShadingInstanceRow& instance : kShadingInstances) {
        ShadingPicture p(16, 16);
        p.DepthAt(3, 3) = 0.7f;
        p.DepthAt(4, 3) = 0.5f;
        KVX_RasterSetup s = SmallTriangle(p);
        SetSource(s, image, 4, 4, 3);
        instance.rasterize(s);
        EXPECT_TRUE(Untouched(p, 3, 3, 0.7f)) << instance.name;
        EXPECT_NE(p.Rgba(4, 3)[3], 9) << instance.name;
        EXPECT_EQ(p.DepthAt(4, 3), 0.5f) << instance.name;
        EXPECT_EQ(p.ShadingAt(4, 3), 255) << instance.name;
    }
}

TEST(KVX_ShadingInstances, DepthIsClampedToZeroAndOneBeforeTestAndStore)
{
    EnsureRasterTables();
    struct Case {
        float cornerZ, stored, expected;
        bool drawn;
    };
    const Case cases[] = {
        {-0.5f, 0.0f, 0.0f, true}, // below 0 tests and stores as 0: a cleared buffer draws
        {1.7f, 0.99f, 1.0f, true}, // above 1 as 1
        {1.7f, 1.5f, 1.5f, false}, // and a stored value beyond 1 still wins
    };
    for (const ShadingInstanceRow& instance : kShadingInstances)
        for (const Case& c : cases) {
            ShadingPicture p(16, 16);
            p.Clear(c.stored);
            instance.rasterize(SmallTriangle(p, c.cornerZ));
            for (int32_t y = 2; y <= 10; ++y)
                for (int32_t x = 2; InSmallTriangle(x, y); ++x) {
                    EXPECT_EQ(p.DepthAt(x, y), c.expected) << instance.name << " z " << c.cornerZ;
                    EXPECT_EQ(p.Rgba(x, y)[3] != 9, c.drawn) << instance.name << " z " << c.cornerZ;
                }
        }
}

TEST(KVX_ShadingInstances, FactorStepIsOffExactlyWhenAllThreeFactorsAreFull)
{
    EnsureRasterTables();
    const std::vector<uint8_t> image = PatternImage(4, 4, 3);
    struct Case {
        float f0, f1, f2;
        int32_t x, y;
        int lowest, highest;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 1.0f, 5, 5, 255, 255},
        {0.5f, 0.5f, 0.5f, 5, 5, 126, 127},
        {1.0f, 1.0f, 0.999f, 2, 10, 254, 254}, // the step runs for the whole triangle...
        {1.0f, 1.0f, 0.999f, 2, 2, 255, 255},  // ...and gives 255 where the factor is 1
    };
    for (const ShadingInstanceRow& instance : kShadingInstances)
        for (const Case& c : cases) {
            ShadingPicture p(16, 16);
            KVX_RasterSetup s = SmallTriangle(p);
            SetSource(s, image, 4, 4, 3);
            s.CornerFactors[0] = c.f0;
            s.CornerFactors[1] = c.f1;
            s.CornerFactors[2] = c.f2;
            instance.rasterize(s);
            const uint8_t L = p.ShadingAt(c.x, c.y);
            EXPECT_GE(L, c.lowest) << instance.name;
            EXPECT_LE(L, c.highest) << instance.name;
            if (instance.kind == ShadingKind::BrushTileOverBackground) continue; // blended: its own test
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(p.Rgba(c.x, c.y)[k], p.UnlitAt(c.x, c.y)[k] * L / 255) << instance.name;
        }
}

TEST(KVX_ShadingInstances, SideImagesAreWrittenOnlyWhenGiven)
{
    EnsureRasterTables();
    const std::vector<uint8_t> image = PatternImage(4, 4, 3);
    for (const ShadingInstanceRow& instance : kShadingInstances) {
        ShadingPicture p(16, 16);
        KVX_RasterSetup s = SmallTriangle(p, 0.5f, false);
        SetSource(s, image, 4, 4, 3);
        for (float& f : s.CornerFactors) f = 0.6f;
        instance.rasterize(s);
        EXPECT_EQ(p.Shading, std::vector<uint8_t>(p.Shading.size(), 7)) << instance.name;
        EXPECT_EQ(p.Unlit, std::vector<uint8_t>(p.Unlit.size(), 5)) << instance.name;
        EXPECT_NE(p.Rgba(4, 4)[3], 9) << instance.name;
        EXPECT_EQ(p.DepthAt(4, 4), 0.5f) << instance.name;
    }
}

TEST(KVX_ShadingInstancesDeathTest, OtherDestinationDepthsAreRefused)
{
    EnsureRasterTables();
    for (const ShadingInstanceRow& instance : kShadingInstances) {
        ShadingPicture p(16, 16);
        KVX_RasterSetup s = SmallTriangle(p);
        s.DestBytesPerPixel = 3;
        // Debug builds abort; release builds report and draw nothing.
        EXPECT_DEBUG_DEATH(instance.rasterize(s), "the destination needs 4 bytes per pixel") << instance.name;
        EXPECT_EQ(p.Pixels, std::vector<uint8_t>(p.Pixels.size(), 9)) << instance.name;
    }
}

// ==== every runtime combination against the one-loop reference ====
struct SourceVariant {
    const char* name;
    int32_t width, height, bpp; // bpp of the buffer and of the record
    bool pixels;
};

const SourceVariant kSources[] = {
    {"no source", 0, 0, 0, false},
    {"grey", 5, 3, 1, true},
    {"RGB", 5, 3, 3, true},
    {"RGBA", 5, 3, 4, true},
    {"two bytes a texel", 5, 3, 2, true},
    {"zero width", 0, 3, 3, true},
    {"zero height", 5, 0, 3, true},
    {"one texel", 1, 1, 3, true},
};

struct MaskVariant {
    const char* name;
    int32_t width, height;
    bool pixels;
};

const MaskVariant kMasks[] = {
    {"no mask", 0, 0, false},
    {"mask of the source's size", 5, 3, true},
    {"mask of another size", 7, 4, true},
    {"empty mask", 0, 4, true},
};

// Overlapping triangles at several depths (one at the same depth as another), corners off
// the picture, texture coordinates beyond 0..1 and corner colours that differ.
void DrawScene(const KVX_RasterSetup& base, void (*draw)(const KVX_RasterSetup&), ShadingKind kind,
               const ShadingBackground& background)
{
    struct Tri {
        KVX_RasterPoint d[3];
        KVX_RasterPoint uv[3];
    };
    const Tri tris[] = {
        {{{1.3f, 0.7f, 0.4f}, {22.6f, 2.2f, 0.6f}, {5.1f, 19.4f, 0.5f}},
         {{-0.7f, -0.2f, 0}, {1.8f, 0.1f, 0}, {0.3f, 1.6f, 0}}},
        {{{3.0f, 18.0f, 0.5f}, {20.0f, 17.5f, 0.5f}, {12.0f, 1.0f, 0.5f}},
         {{0.1f, 0.9f, 0}, {0.9f, 0.95f, 0}, {0.5f, 0.05f, 0}}},
        {{{-5.0f, 5.0f, 0.9f}, {30.0f, 8.0f, 0.9f}, {10.0f, 25.0f, 1.4f}},
         {{-3.2f, 2.5f, 0}, {4.1f, 2.6f, 0}, {0.5f, -2.0f, 0}}},
    };
    const KVX_RasterColor colours[3] = {{1.0f, 0.5f, 0.25f, 1.0f}, {0.2f, 0.9f, 0.4f, 0.6f}, {0.7f, 0.1f, 1.0f, 0.9f}};
    for (const Tri& t : tris) {
        KVX_RasterSetup s = base;
        for (int k = 0; k < 3; ++k) {
            s.DestCorners[k] = t.d[k];
            s.SourceCorners[k] = t.uv[k];
            s.CornerColors[k] = colours[k];
        }
        if (draw) draw(s);
        else ReferenceShade(s, kind, background);
    }
}

// Index and value of the first byte where two buffers differ, for the failure message.
template <class T>
std::string FirstDifference(const std::vector<T>& a, const std::vector<T>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return "at " + std::to_string(i) + ": " + std::to_string(+a[i]) + " vs " + std::to_string(+b[i]);
    return "";
}

TEST(KVX_ShadingInstances, EveryRuntimeCombinationGivesTheReferenceBytes)
{
    EnsureRasterTables();
    ShadingBackgroundColours colours;
    const ShadingBackground background = ShadingBackgroundColours::Colours();
    for (const ShadingInstanceRow& instance : kShadingInstances)
        for (const SourceVariant& source : kSources) {
            // The tile instances read their tile as RGB whatever the record says.
            if (!instance.readsSourceDepth && source.pixels && source.bpp != 3) continue;
            const std::vector<uint8_t> image = PatternImage(source.width, source.height, source.bpp);
            for (const MaskVariant& maskVariant : kMasks) {
                const std::vector<uint8_t> mask = PatternImage(maskVariant.width, maskVariant.height, 1, 7);
                for (int factors = 0; factors < 2; ++factors)
                    for (int unlit = 0; unlit < 2; ++unlit) {
                        const std::string what = std::string(instance.name) + ", " + source.name + ", " +
                                                 maskVariant.name + (factors ? ", lit" : "") +
                                                 (unlit ? ", unlit copy" : "");
                        ShadingPicture got(24, 20), want(24, 20);
                        for (ShadingPicture* p : {&got, &want}) {
                            KVX_RasterSetup s = p->Setup({}, unlit != 0);
                            if (source.pixels) SetSource(s, image, source.width, source.height, source.bpp);
                            if (maskVariant.pixels) SetMask(s, mask, maskVariant.width, maskVariant.height);
                            if (factors) {
                                s.CornerFactors[0] = 0.9f;
                                s.CornerFactors[1] = 0.45f;
                                s.CornerFactors[2] = 0.2f;
                            }
                            DrawScene(s, p == &got ? instance.rasterize : nullptr, instance.kind, background);
                        }
                        EXPECT_EQ(got.Pixels, want.Pixels) << what << " " << FirstDifference(got.Pixels, want.Pixels);
                        EXPECT_EQ(got.Depth, want.Depth) << what;
                        EXPECT_EQ(got.Shading, want.Shading) << what;
                        EXPECT_EQ(got.Unlit, want.Unlit) << what;
                    }
            }
        }
}

TEST(KVX_ShadingInstances, ThreadsDrawingOnePictureThroughTheRowLocksGiveTheSequentialPicture)
{
    EnsureRasterTables();
    ShadingBackgroundColours colours;
    const ShadingBackground background = ShadingBackgroundColours::Colours();
    const std::vector<uint8_t> image = PatternImage(7, 5, 3), mask = PatternImage(7, 5, 1, 3);
    // Overlapping triangles, each at a depth of its own: the nearest wins in any order.
    std::vector<KVX_RasterPoint> corners;
    for (int k = 0; k < 96; ++k) {
        const float z = 0.1f + 0.008f * float((k * 37) % 96);
        const float x = float((k * 13) % 50), y = float((k * 7) % 36);
        corners.push_back({x - 6.0f, y - 3.0f, z});
        corners.push_back({x + 17.3f, y + 2.1f, z});
        corners.push_back({x + 3.2f, y + 15.7f, z});
    }
    constexpr int kThreads = 4;
    for (const ShadingInstanceRow& instance : kShadingInstances) {
        ShadingPicture got(64, 48), want(64, 48);
        auto record = [&](ShadingPicture& p, size_t k) {
            KVX_RasterSetup s = p.Setup({corners[3 * k], corners[3 * k + 1], corners[3 * k + 2]});
            for (int j = 0; j < 3; ++j) {
                s.SourceCorners[j] = {corners[3 * k + j].x / 9.0f, corners[3 * k + j].y / 11.0f, 0.0f};
                s.CornerFactors[j] = 0.3f + 0.2f * float(j);
            }
            SetSource(s, image, 7, 5, 3);
            SetMask(s, mask, 7, 5);
            return s;
        };
        for (size_t k = 0; k < corners.size() / 3; ++k) ReferenceShade(record(want, k), instance.kind, background);
        std::vector<platform::Thread> threads(kThreads);
        for (int t = 0; t < kThreads; ++t)
            threads[size_t(t)].Start([&, t] {
                for (size_t k = size_t(t); k < corners.size() / 3; k += kThreads) instance.rasterize(record(got, k));
            });
        for (platform::Thread& t : threads) t.Join();
        EXPECT_EQ(got.Pixels, want.Pixels) << instance.name;
        EXPECT_EQ(got.Depth, want.Depth) << instance.name;
        EXPECT_EQ(got.Unlit, want.Unlit) << instance.name;
        EXPECT_EQ(got.Shading, want.Shading) << instance.name;
    }
}

// ==== images without pixels, of other depths, of one texel ====
TEST(KVX_ShadingInstances, AnImageWithoutPixelsOrOfAnotherDepthDrawsAsNoImage)
{
    EnsureRasterTables();
    const std::vector<uint8_t> image = PatternImage(4, 4, 4);
    struct Case {
        const char* what;
        int32_t width, height, bpp;
    };
    const Case cases[] = {{"zero width", 0, 4, 3},
                          {"zero height", 4, 0, 3},
                          {"two bytes", 4, 4, 2},
                          {"five bytes", 4, 4, 5},
                          {"no depth given", 4, 4, 0}};
    for (const ShadingInstanceRow& instance : kShadingInstances)
        for (const Case& c : cases) {
            if (!instance.readsSourceDepth && c.width > 0 && c.height > 0) continue;
            ShadingPicture without(16, 16), with(16, 16);
            KVX_RasterSetup plain = SmallTriangle(without);
            plain.CornerColors[1] = {0.2f, 0.6f, 0.9f, 1.0f};
            instance.rasterize(plain);
            KVX_RasterSetup s = SmallTriangle(with);
            s.CornerColors[1] = plain.CornerColors[1];
            SetSource(s, image, c.width, c.height, c.bpp);
            instance.rasterize(s);
            EXPECT_EQ(with.Pixels, without.Pixels) << instance.name << ": " << c.what;
            EXPECT_NE(with.Rgba(4, 4)[3], 9) << instance.name << ": " << c.what;
        }
}

TEST(KVX_ShadingInstances, GreyAndFourByteMapsShowTheirColourBytes)
{
    EnsureRasterTables();
    // One texel each: grey 77, RGBA (10, 20, 30, 0) whose alpha is not used.
    const std::vector<uint8_t> grey = {77}, rgba = {10, 20, 30, 0};
    for (const ShadingInstanceRow& instance : kShadingInstances) {
        if (!instance.readsSourceDepth) continue;
        for (int n : {1, 4}) {
            ShadingPicture p(16, 16);
            KVX_RasterSetup s = SmallTriangle(p);
            SetSource(s, n == 1 ? grey : rgba, 1, 1, n);
            instance.rasterize(s);
            const uint8_t want[3] = {uint8_t(n == 1 ? 77 : 10), uint8_t(n == 1 ? 77 : 20), uint8_t(n == 1 ? 77 : 30)};
            for (int32_t y = 2; y <= 10; ++y)
                for (int32_t x = 2; InSmallTriangle(x, y); ++x) {
                    EXPECT_EQ(std::memcmp(p.Rgba(x, y), want, 3), 0)
                        << instance.name << " " << n << " at " << x << "," << y;
                    EXPECT_GE(p.Rgba(x, y)[3], 254) << instance.name << " " << n; // alpha from the corners
                }
        }
    }
}

TEST(KVX_ShadingInstances, OneTexelImageColoursTheWholeTriangle)
{
    EnsureRasterTables();
    const std::vector<uint8_t> texel = {200, 40, 120};
    for (const ShadingInstanceRow& instance : kShadingInstances) {
        ShadingPicture p(16, 16);
        KVX_RasterSetup s = SmallTriangle(p);
        SetSource(s, texel, 1, 1, 3);
        // Far beyond the unit square: clamped or wrapped, still the one texel.
        s.SourceCorners[1] = {37.5f, -12.0f, 0.0f};
        s.SourceCorners[2] = {-8.25f, 19.0f, 0.0f};
        instance.rasterize(s);
        uint8_t want[3] = {200, 40, 120};
        if (instance.kind == ShadingKind::Grid)
            KVX_TriangleRasterizer::SampleResolutionGrid(want, nullptr, 1, 1, 0.0f, 0.0f);
        for (int32_t y = 2; y <= 10; ++y)
            for (int32_t x = 2; InSmallTriangle(x, y); ++x)
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(p.UnlitAt(x, y)[k], want[k]) << instance.name << " at " << x << "," << y;
    }
}

// ==== the bilinear instance's clamped fetch ====
TEST(KVX_ShadingInstances, ClampedBilinearFetchShiftsHalfATexelAndTakesTheEdgesBeyond)
{
    // Columns 0, 0, 255, 255 on a 4 x 1 image; x = u x 4.
    const uint8_t row[4] = {0, 0, 255, 255};
    const uint8_t steps[4] = {10, 20, 30, 40};
    struct Case {
        float u;
        const uint8_t* image;
        int expected;
    };
    const Case cases[] = {
        {0.5f, row, 127},                        // x' = 1.5: halfway between columns 1 and 2
        {0.125f, steps, 10},                     // x' = 0: column 0 exactly
        {0.05f, steps, 10},                      // below the first centre: column 0
        {-0.2f, steps, 10},  {0.95f, steps, 40}, // beyond the last centre: column 3
        {1.5f, steps, 40},   {0.25f, steps, 15}, // x' = 0.5
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KVX_BlendGrey(c.image, KVX_ClampedCell(4, 1, c.u * 4.0f, 0.5f)), c.expected) << "u " << c.u;
    }
    // Rows follow the same rules, and an RGBA texel gives three channels.
    const uint8_t column[4 * 4] = {1, 2, 3, 9, 1, 2, 3, 9, 101, 102, 103, 9, 101, 102, 103, 9};
    EXPECT_EQ(KVX_BlendColour<4>(column, KVX_ClampedCell(1, 4, 0.5f, 2.0f)) & 0xFFFFFFu, 51u | 52u << 8 | 53u << 16);
    EXPECT_EQ(KVX_BlendColour<4>(column, KVX_ClampedCell(1, 4, 0.5f, -7.0f)) & 0xFFFFFFu, 1u | 2u << 8 | 3u << 16);
}

TEST(KVX_ShadingInstances, BilinearMaskGivesTheAlphaByte)
{
    EnsureRasterTables();
    const std::vector<uint8_t> image = PatternImage(4, 4, 3);
    const std::vector<uint8_t> mask(2 * 2, 180);
    ShadingPicture p(16, 16);
    KVX_RasterSetup s = SmallTriangle(p);
    SetSource(s, image, 4, 4, 3);
    SetMask(s, mask, 2, 2);
    KVX_Renderer4::RasterizeTexturedBilinear(s);
    for (int32_t y = 2; y <= 10; ++y)
        for (int32_t x = 2; InSmallTriangle(x, y); ++x) EXPECT_GE(p.Rgba(x, y)[3], 179);
    EXPECT_EQ(p.Rgba(4, 4)[3], 180);
}

// ==== the nearest instance's samplers ====
TEST(KVX_ShadingInstances, NearestSamplersTruncateAndClampWithoutAShift)
{
    // Four texels in a row (RGB and grey), x = u x 4.
    const uint8_t rgb[4 * 3] = {1, 2, 3, 11, 12, 13, 21, 22, 23, 31, 32, 33};
    const uint8_t grey[4] = {5, 15, 25, 35};
    struct Case {
        float u;
        int column;
    };
    const Case cases[] = {{0.999f, 3}, {1.2f, 3}, {-0.1f, 0}, {0.2f, 0}, {0.25f, 1}, {-1e30f, 0}, {1e30f, 3}};
    for (const Case& c : cases) {
        uint8_t out[3] = {};
        KVX_TriangleRasterizer::SampleRGB(out, rgb, 4, 1, c.u * 4.0f, 0.0f);
        EXPECT_EQ(out[0], 1 + 10 * c.column) << "u " << c.u;
        EXPECT_EQ(out[2], 3 + 10 * c.column) << "u " << c.u;
        uint8_t g = 0;
        KVX_TriangleRasterizer::SampleGrey(&g, grey, 1, 4, 0.0f, c.u * 4.0f); // rows alike
        EXPECT_EQ(g, 5 + 10 * c.column) << "v " << c.u;
    }
    // An empty image gives zeros and is not read.
    uint8_t out[3] = {7, 7, 7}, g = 7;
    KVX_TriangleRasterizer::SampleRGB(out, nullptr, 0, 4, 1.0f, 1.0f);
    KVX_TriangleRasterizer::SampleGrey(&g, nullptr, 4, 0, 1.0f, 1.0f);
    EXPECT_EQ(out[0] + out[1] + out[2] + g, 0);
}

TEST(KVX_ShadingInstances, NearestShowsSingleTexelsAndTheMaskTexelNearest)
{
    EnsureRasterTables();
    // A 4 x 4 map over a 16 x 16 square: 4 x 4 pixel blocks of one texel each.
    const std::vector<uint8_t> image = PatternImage(4, 4, 3);
    std::vector<uint8_t> mask(4 * 4);
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = uint8_t(16 * i);
    ShadingPicture p(16, 16);
    KVX_RasterSetup s = p.Setup({{0.0f, 0.0f, 0.5f}, {16.0f, 0.0f, 0.5f}, {0.0f, 16.0f, 0.5f}});
    s.SourceCorners[1] = {1.0f, 0.0f, 0.0f};
    s.SourceCorners[2] = {0.0f, 1.0f, 0.0f};
    SetSource(s, image, 4, 4, 3);
    SetMask(s, mask, 4, 4);
    KVX_Renderer4::RasterizeTexturedNearest(s);
    // Pixel centres one and a half pixels into each block: well inside one texel.
    for (int32_t ty = 0; ty < 4; ++ty)
        for (int32_t tx = 0; tx + ty < 3; ++tx) {
            const int32_t x = tx * 4 + 1, y = ty * 4 + 1;
            EXPECT_EQ(std::memcmp(p.UnlitAt(x, y), &image[size_t(ty * 4 + tx) * 3], 3), 0) << tx << "," << ty;
            EXPECT_EQ(p.Rgba(x, y)[3], mask[size_t(ty * 4 + tx)]) << tx << "," << ty;
        }
}

// ==== the placeholder's repeat ====
TEST(KVX_ShadingInstances, PlaceholderRepeatsOneTexelPerPixelAndNeverBlendsTheLastColumnWithTheFirst)
{
    EnsureRasterTables();
    // 5 x 3 texels alternating 0 and 255 with the first and last column apart: any blend of
    // neighbours would show as a middle value.
    constexpr int32_t W = 5, H = 3;
    std::vector<uint8_t> image(W * H * 3);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            for (int k = 0; k < 3; ++k) image[size_t(y * W + x) * 3 + k] = ((x + y + k) & 1) ? 255 : 0;
    ShadingPicture p(23, 17);
    const float w = 23.0f, h = 17.0f;
    const KVX_RasterPoint halves[2][3] = {{{0, 0, 0.5f}, {w, 0, 0.5f}, {0, h, 0.5f}},
                                          {{w, 0, 0.5f}, {w, h, 0.5f}, {0, h, 0.5f}}};
    for (const auto& corners : halves) {
        KVX_RasterSetup s = p.Setup(corners);
        for (int k = 0; k < 3; ++k) s.SourceCorners[k] = {corners[k].x / W, corners[k].y / H, 0.0f};
        SetSource(s, image, W, H, 3);
        KVX_Renderer4::RasterizePlaceholder(s);
    }
    for (int32_t y = 0; y < 17; ++y)
        for (int32_t x = 0; x < 23; ++x)
            for (int k = 0; k < 3; ++k) {
                const int want = image[size_t((y % H) * W + x % W) * 3 + k];
                EXPECT_LE(std::abs(p.Rgba(x, y)[k] - want), 1) << x << "," << y;
            }
    // X = 0 and X = W are the last column exactly; X = W + 0.7 is column 0 blended by 0.2
    // with column 1.
    const uint8_t ramp[3 * 3] = {100, 0, 0, 200, 0, 0, 40, 0, 0};
    for (float X : {0.0f, 3.0f}) EXPECT_EQ(KVX_BlendColour<3>(ramp, KVX_WrappedCell(3, 1, X, 0.5f)) & 0xFFu, 40u) << X;
    EXPECT_EQ(KVX_BlendColour<3>(ramp, KVX_WrappedCell(3, 1, 3.7f, 0.5f)) & 0xFFu, 120u);
}

// ==== the resolution grid ====
TEST(KVX_ShadingInstances, GridColourOfRampLinesBlocksAndCheckerPhase)
{
    struct Case {
        int32_t width, height;
        float x, y;
        uint8_t r, g, b;
    };
    const Case cases[] = {
        {256, 256, 0, 0, 101, 0, 0},
        {256, 256, 1, 0, 126, 0, 0},
        {256, 256, 8, 1, 157, 5, 0},
        {256, 256, 9, 1, 196, 7, 0},
        {256, 256, 100, 70, 123, 79, 55},
        {256, 256, 101, 70, 153, 100, 69},
        {256, 256, 255, 255, 0, 203, 203},
        {256, 256, 255.9f, 300, 0, 203, 203},
        {256, 256, -3, -0.5f, 101, 0, 0},
        {1024, 1024, 512, 512, 50, 51, 51},
        {1024, 1024, 511, 512, 40, 40, 40},
        {4, 4, 1, 2, 127, 63, 127},
        {1, 1, 0, 0, 0, 0, 0},
        {1, 1, 7, -9, 0, 0, 0},
        {2, 1, 0, 0, 51, 0, 0},
        {2, 1, 1, 0, 0, 63, 0},
        {3, 2, 2.5f, 1.5f, 0, 170, 127},
    };
    for (const Case& c : cases) {
        uint8_t out[3] = {};
        KVX_TriangleRasterizer::SampleResolutionGrid(out, nullptr, c.width, c.height, c.x, c.y);
        EXPECT_EQ(out[0], c.r) << c.width << "x" << c.height << " at " << c.x << "," << c.y;
        EXPECT_EQ(out[1], c.g) << c.width << "x" << c.height << " at " << c.x << "," << c.y;
        EXPECT_EQ(out[2], c.b) << c.width << "x" << c.height << " at " << c.x << "," << c.y;
    }
    uint8_t out[3] = {9, 9, 9};
    KVX_TriangleRasterizer::SampleResolutionGrid(out, nullptr, 0, 16, 1.0f, 1.0f);
    EXPECT_EQ(out[0] + out[1] + out[2], 0);
}

TEST(KVX_ShadingInstances, GridOfTwoMapsOfOneSizeIsOnePictureAndIgnoresTheMask)
{
    EnsureRasterTables();
    const std::vector<uint8_t> a = PatternImage(64, 32, 3, 1), b = PatternImage(64, 32, 1, 2);
    const std::vector<uint8_t> mask(64 * 32, 0);
    ShadingPicture first(16, 16), second(16, 16);
    KVX_RasterSetup s = SmallTriangle(first);
    SetSource(s, a, 64, 32, 3);
    KVX_Renderer4::RasterizeResolutionGrid(s);
    KVX_RasterSetup t = SmallTriangle(second);
    SetSource(t, b, 64, 32, 1);
    // A layer mask of zeros and a corner alpha of one half: every alpha byte is 127, from
    // the corner alpha alone and never carried from pixel to pixel.
    SetMask(t, mask, 64, 32);
    for (KVX_RasterColor& c : t.CornerColors) c.A = 0.5f;
    KVX_Renderer4::RasterizeResolutionGrid(t);
    for (int32_t y = 2; y <= 10; ++y)
        for (int32_t x = 2; InSmallTriangle(x, y); ++x) {
            EXPECT_EQ(std::memcmp(first.Rgba(x, y), second.Rgba(x, y), 3), 0) << x << "," << y;
            EXPECT_EQ(second.Rgba(x, y)[3], 127) << x << "," << y;
        }
}

} // namespace
