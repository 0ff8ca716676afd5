// The worked values of the Neutralize, Noise, Overlay, Pixel Blur and RGB Down kernels
// (modes 28, 37, 9, 4, 17), each table through the real kernel on a small map; Neutralize's
// means of a pass against summing every window afresh; Noise by seed, on one worker and on
// eight.
//
// Map of this file:
//   Neutralize   levels and offsets, window sizes and borders, the pass's means
//   Noise        the formula, by seed, refused triangles, eight workers
//   Overlay      the curves of the brush bytes, the alpha
//   Pixel Blur   counted blocks, gamma weights, the alpha, the brush alpha, lock, no planes
//   RGB Down
#include "brushes/KVX_TouchupVariants.h"
#include "brushes/touchup/kernels/TouchupWindowSums.h"
#include "foundation/Random.h"
#include "platform/Thread.h"
#include "tests/brushes/KernelReference.h"
#include "tests/brushes/TouchupKernelHarness.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <random>

namespace touchup_group5_kernels {

using namespace touchup_kernel_test;

class GroupFiveKernels : public KernelMap {
protected:
    ~GroupFiveKernels() override
    {
        TouchupLightness = 0.6f;
        TouchupSampleRadius = 0.1f;
        Brush.PrepareWindowMeans(nullptr, 0, 0, 0);
    }

    // Every texel of the map painted in the mode through an exact record, its brush image
    // sampled at pixel position (x, y); the destination first filled with 7s, so that a
    // texel left unwritten shows. The bytes of texel (3, 3), or none where unwritten.
    std::optional<RGB> PaintOver(int32_t mode, const RGB& snapshot, float x, float y, int tip, bool* painted = nullptr)
    {
        FillSnapshot(snapshot);
        std::fill(Dest.begin(), Dest.end(), uint8_t(7));
        UseTip(tip);
        KVX_RasterSetup s = ImageWidth ? ExactRecord(x / float(ImageWidth), y / float(ImageHeight)) : ExactRecord();
        const bool answer = Paint(mode, s);
        if (painted) *painted = answer;
        const RGB result = DestAt(3, 3);
        if (result == RGB{7, 7, 7}) return std::nullopt;
        return result;
    }
};

std::vector<RGBA> Filled(int32_t w, int32_t h, const RGBA& p)
{
    return std::vector<RGBA>(size_t(w) * size_t(h), p);
}
std::vector<RGBA> With(std::vector<RGBA> image, size_t i, const RGBA& p)
{
    image[i] = p;
    return image;
}

// ==== Neutralize ====

// A brush image and the position, in its pixels, where every texel samples it.
struct Picture {
    int32_t W, H;
    std::vector<RGBA> Pixels;
    float X, Y;
};

struct NeutralizeCase {
    const char* Name;
    const Picture& Image;
    float Lightness, Radius;
    RGB Snapshot;
    int Tip;
    std::optional<RGB> Result; // none: not written
};

TEST_F(GroupFiveKernels, NeutralizeShiftsTheImageColourByTheLevelLessTheWindowMean)
{
    const RGBA black{0, 0, 0, 255}, white{255, 255, 255, 255}, grey{100, 100, 100, 255};
    // A 3 x 3 window round a transparent pixel: it gives the colour and plays no part in the
    // mean. One pixel: 441 fetches of it at radius 10.
    const auto around = [](const RGBA& window, const RGBA& centre) {
        return Picture{3, 3, With(Filled(3, 3, window), 4, centre), 1.5f, 1.5f};
    };
    const auto one = [](const RGBA& p) { return Picture{1, 1, {p}, 0.5f, 0.5f}; };
    const Picture inBlack = around(black, {10, 20, 30, 0}), toHundred = around(black, {10, 10, 10, 0});
    const Picture inWhite = around(white, {20, 20, 20, 0}), allWhite = one(white), allGrey = one(grey);
    const Picture mean100 = one({100, 101, 101, 255}), mean160 = one({160, 160, 161, 255});
    const Picture unweighed = one({255, 255, 255, 0});
    const Picture weighed{2, 1, {black, {255, 255, 255, 85}}, 0.5f, 0.5f};
    // Centre (0, 0) at radius 10: the corner pixel counts 11 x 11 times, a pixel of the first
    // row up to column 10 eleven times, column 11 not at all.
    const auto greyAt = [&](size_t i) { return Picture{32, 32, With(Filled(32, 32, black), i, grey), 0.5f, 0.5f}; };
    const Picture corner = greyAt(0), column10 = greyAt(10), column11 = greyAt(11);
    const std::optional<RGB> unwritten;
    const NeutralizeCase cases[] = {
        {"opaque black window: o = L = 153", inBlack, 0.6f, 0.1f, {50, 60, 70}, 255, RGB{163, 173, 183}},
        {"Lightness 0: L = 0", inBlack, 0.0f, 0.1f, {50, 60, 70}, 255, RGB{10, 20, 30}},
        {"Lightness 0.5: L = 127", inBlack, 0.5f, 0.1f, {50, 60, 70}, 255, RGB{137, 147, 157}},
        {"Lightness 1: L = 255, targets clamp", inBlack, 1.0f, 0.1f, {50, 60, 70}, 255, RGB{255, 255, 255}},
        {"white, 441 float terms: o = -101", allWhite, 0.6f, 0.1f, {0, 0, 0}, 255, RGB{154, 154, 154}},
        {"grey 100, 441 terms: o = 52", allGrey, 0.6f, 0.1f, {0, 0, 0}, 255, RGB{152, 152, 152}},
        {"white, 1681 terms: o = -102", allWhite, 0.6f, 0.2f, {0, 0, 0}, 255, RGB{153, 153, 153}},
        {"grey 100, 1681 terms: o = 53", allGrey, 0.6f, 0.2f, {0, 0, 0}, 255, RGB{153, 153, 153}},
        {"mean 100.67: o truncates to 52", mean100, 0.6f, 0.1f, {0, 0, 0}, 255, RGB{152, 153, 153}},
        {"mean 160.33: o truncates toward 0, -7", mean160, 0.6f, 0.1f, {0, 0, 0}, 255, RGB{153, 153, 154}},
        {"white window: 20 - 101 clamps to 0", inWhite, 0.6f, 0.1f, {9, 9, 9}, 255, RGB{0, 0, 0}},
        {"tip 128: 72 x 128 / 255 truncated", allGrey, 0.6f, 0.1f, {80, 80, 80}, 128, RGB{116, 116, 116}},
        {"tip 128, down to 100: -50.2 gives -50", toHundred, 0.3534f, 0.1f, {200, 200, 200}, 128, RGB{150, 150, 150}},
        {"the mean weighs by the image's alpha", weighed, 0.6f, 0.01f, {0, 0, 0}, 255, RGB{116, 116, 116}},
        {"tip 0 with a weighed window: the snapshot", allGrey, 0.6f, 0.1f, {80, 90, 100}, 0, RGB{80, 90, 100}},
        {"a window of no weight", unweighed, 0.6f, 0.1f, {80, 90, 100}, 255, unwritten},
        {"a window of no weight at tip 0", unweighed, 0.6f, 0.1f, {80, 90, 100}, 0, unwritten},
        {"the corner pixel repeats 121 times: mean 27.4", corner, 0.6f, 0.1f, {0, 0, 0}, 255, RGB{225, 225, 225}},
        {"column 10 of the first row repeats 11 times", column10, 0.6f, 0.1f, {0, 0, 0}, 255, RGB{150, 150, 150}},
        {"column 11 lies outside the window", column11, 0.6f, 0.1f, {0, 0, 0}, 255, RGB{153, 153, 153}},
    };
    for (const NeutralizeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        UseImage(c.Image.W, c.Image.H, c.Image.Pixels);
        TouchupLightness = c.Lightness;
        TouchupSampleRadius = c.Radius;
        bool painted = false;
        EXPECT_EQ(PaintOver(28, c.Snapshot, c.Image.X, c.Image.Y, c.Tip, &painted), c.Result);
        EXPECT_EQ(painted, c.Tip != 0);
        EXPECT_EQ(Alpha, SnapshotAlpha);
    }
}

TEST_F(GroupFiveKernels, NeutralizesWindowIsSampleRadiusTimes100HeldTo1Through20RoundTheTruncatedPosition)
{
    // One row of transparent pixels but one opaque: the texel is written when that pixel
    // lies in the window.
    constexpr int32_t width = 64;
    const auto written = [&](int32_t opaque, float radius, float x) {
        UseImage(width, 1, With(Filled(width, 1, {0, 0, 0, 0}), size_t(opaque), {255, 255, 255, 255}));
        TouchupSampleRadius = radius;
        return PaintOver(28, {1, 2, 3}, x, 0.5f, 255).has_value();
    };
    struct Radius {
        float Setting;
        int32_t R;
    };
    const Radius radii[] = {{0.001f, 1},
                            {0.01f, 1},
                            {0.05f, 5},
                            {0.1f, 10},
                            {0.2f, 20},
                            {5.0f, 20},
                            {std::numeric_limits<float>::quiet_NaN(), 1}};
    for (const Radius& r : radii) {
        EXPECT_TRUE(written(r.R, r.Setting, 0.5f)) << r.Setting;
        EXPECT_FALSE(written(r.R + 1, r.Setting, 0.5f)) << r.Setting;
    }
    // The centre is the pixel holding the position: 5.9 gives 5, and -0.4 gives 0 (not -1).
    EXPECT_TRUE(written(6, 0.01f, 5.9f));
    EXPECT_FALSE(written(7, 0.01f, 5.9f));
    EXPECT_TRUE(written(1, 0.01f, -0.4f));
}

TEST_F(GroupFiveKernels, WithoutABrushImageNeutralizeWritesNothingButCounts)
{
    NoImage();
    bool painted = false;
    EXPECT_EQ(PaintOver(28, {1, 2, 3}, 0.5f, 0.5f, 255, &painted), std::nullopt);
    EXPECT_TRUE(painted);
}

TEST_F(GroupFiveKernels, NeutralizesMeansOfAPassGiveTheBytesOfSummingEveryWindow)
{
    // A picture with detail and transparent holes, sampled over and past its edges.
    constexpr int32_t w = 23, h = 17;
    std::mt19937 random(74);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<RGBA> image(size_t(w) * h);
    for (RGBA& p : image) {
        p = {uint8_t(byte(random)), uint8_t(byte(random)), uint8_t(byte(random)), uint8_t(byte(random))};
        if (p[0] < 60) p[3] = 0;
    }
    UseImage(w, h, image);
    for (uint8_t& v : Snapshot) v = uint8_t(byte(random));
    // With the pass's means of radius meansRadius (0: none).
    const auto paint = [&](int32_t meansRadius, float radius) {
        TouchupSampleRadius = radius;
        StartPass();
        if (meansRadius) Brush.PrepareWindowMeans(Image.data(), w, h, meansRadius);
        UseTip(200);
        KVX_RasterSetup s = ExactRecord();
        const KVX_RasterPoint image01[3] = {{-0.2f, -0.1f, 0}, {1.3f, 0.2f, 0}, {0.1f, 1.25f, 0}};
        for (int k = 0; k < 3; ++k) s.SourceCorners[k] = image01[k];
        Paint(28, s);
        Brush.PrepareWindowMeans(nullptr, 0, 0, 0);
        return Dest;
    };
    for (const float radius : {0.01f, 0.05f, 0.1f, 0.2f}) {
        SCOPED_TRACE(radius);
        const std::vector<uint8_t> summed = paint(0, radius);
        EXPECT_NE(summed, Snapshot);
        EXPECT_EQ(paint(TouchupWindowRadius(radius), radius), summed);
    }
    // Means of another radius than the call reads are not used.
    EXPECT_EQ(paint(10, 0.05f), paint(0, 0.05f));
}

// ==== Noise ====

// The seed a Noise call gives its triangle after SeedRandom(x): 100000 + RandomBelow(100000).
uint32_t NoiseSeedAfter(uint32_t x)
{
    return 100000 + uint32_t(TWEMRandom(x).Uniform(100000));
}

// The noise texel: n = (S x (r - op)) >> 11, v = clamp(s + n), s + T((v - s) x a).
RGB NoiseTexel(const uint8_t* s, int sum, int op, int r, int a)
{
    const int n = (sum * (r - op)) >> 11;
    RGB out;
    for (int k = 0; k < 3; ++k) out[k] = uint8_t(s[k] + kernel_reference::T((std::clamp(s[k] + n, 0, 255) - s[k]) * a));
    return out;
}

TEST_F(GroupFiveKernels, NoiseFollowsItsFormulaAtTheDrawsItIsGiven)
{
    // One texel alone: it takes the call's first draw. A seed x whose first draw lies in
    // lo..hi is looked for.
    const auto seedFor = [](int op, int lo, int hi) {
        for (uint32_t x = 1;; ++x) {
            const int r = TWEMRandom(NoiseSeedAfter(x)).Uniform(2 * op);
            if (r >= lo && r <= hi) return x;
        }
    };
    struct Case {
        const char* Name;
        std::optional<RGBA> Source; // none: white
        int DrawLow, DrawHigh;
        uint8_t Snapshot;
        int Tip;
        uint8_t Result;
    };
    const Case cases[] = {
        {"n = 20 from 250 clamps at 255", std::nullopt, 309, 311, 250, 255, 255},
        {"n = -10 from 3 at tip 128: 2", std::nullopt, 229, 230, 3, 128, 2},
        {"n = -96 from 128 at tip 128: 80", std::nullopt, 0, 0, 128, 128, 80},
        {"colour sum 1, r below 255: n = -1", RGBA{1, 0, 0, 255}, 0, 254, 100, 255, 99},
        {"colour sum 1, r from 255: n = 0", RGBA{1, 0, 0, 255}, 255, 509, 100, 255, 100},
        {"a black sample: n = 0", RGBA{0, 0, 0, 255}, 0, 0, 100, 255, 100},
        {"a transparent sample counts alike", RGBA{255, 255, 255, 0}, 0, 0, 128, 128, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        UseSource(c.Source);
        FillSnapshot({c.Snapshot, c.Snapshot, c.Snapshot});
        SeedRandom(seedFor(255, c.DrawLow, c.DrawHigh));
        KVX_RasterSetup s = Record();
        AroundTexel(s, 3, 3, c.Tip);
        EXPECT_TRUE(Paint(37, s));
        EXPECT_EQ(DestAt(3, 3), (RGB{c.Result, c.Result, c.Result}));
        EXPECT_EQ(Alpha, SnapshotAlpha);
    }
}

TEST_F(GroupFiveKernels, NoiseGivesATriangleTheDrawsOfItsSeedInTraversalOrder)
{
    // Every texel of the map, row after row; a tip of the map's size with zeros, whose
    // texels are written back and still take their draw.
    std::mt19937 random(37);
    std::uniform_int_distribution<int> byte(0, 255);
    for (uint8_t& v : Snapshot) v = uint8_t(byte(random));
    std::vector<uint8_t> tip(TexelCount);
    for (uint8_t& v : tip) v = byte(random) < 64 ? 0 : uint8_t(byte(random));
    struct Case {
        const char* Name;
        float Strength;
        int Op;
        std::optional<RGBA> Source; // none: white whatever the corner colour
        int Sum;
    };
    const Case cases[] = {
        {"strength 1, white: n in -96..94", 1.0f, 255, std::nullopt, 765},
        {"strength 0.5", 0.5f, 127, std::nullopt, 765},
        {"op 1: n is -1 or 0", 0.004f, 1, std::nullopt, 765},
        {"strength 0: no draw, the snapshot", 0.0f, 0, std::nullopt, 765},
        {"a brush image's colour", 1.0f, 255, RGBA{200, 100, 50, 255}, 350},
        {"a black brush image", 1.0f, 255, RGBA{0, 0, 0, 255}, 0},
    };
    uint32_t x = 4000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Brush.SetStrength(c.Strength);
        UseSource(c.Source);
        StartPass();
        // A black corner colour: without an image the kernel paints with white all the same.
        KVX_RasterSetup s = ExactRecord(0.5f, 0.5f, 0.0f, 0.0f, 0.0f);
        Tip = tip;
        TipWidth = TipHeight = MapSide;
        s.MaskImage = Tip.data();
        s.MaskWidth = s.MaskHeight = MapSide;
        for (int k = 0; k < 3; ++k) s.MaskCorners[k] = s.DestCorners[k];
        SeedRandom(++x);
        Paint(37, s);
        TWEMRandom draws(NoiseSeedAfter(x));
        for (int32_t y = 0; y < MapSide; ++y)
            for (int32_t col = 0; col < MapSide; ++col) {
                const size_t i = Index(col, y);
                const int r = draws.Uniform(2 * c.Op);
                ASSERT_EQ(DestAt(col, y), NoiseTexel(&Snapshot[i * 3], c.Sum, c.Op, r, tip[i])) << col << ", " << y;
            }
        EXPECT_EQ(Alpha, SnapshotAlpha);
    }
}

TEST_F(GroupFiveKernels, ARefusedTriangleStillReseedsTheGenerator)
{
    KVX_RasterSetup outside = ExactRecord();
    for (KVX_RasterPoint& p : outside.DestCorners) p.y += 100.0f;
    KVX_RasterSetup unpaintable = ExactRecord();
    unpaintable.DepthCoverage = nullptr;
    for (KVX_RasterSetup* s : {&outside, &unpaintable}) {
        SeedRandom(77);
        EXPECT_FALSE(Paint(37, *s));
        EXPECT_EQ(RandomBelow(100000), TWEMRandom(NoiseSeedAfter(77)).Uniform(100000));
    }
    EXPECT_EQ(Dest, Snapshot);
}

TEST_F(GroupFiveKernels, EightWorkersGiveEveryTriangleTheTexelsOfASeedOfTheChain)
{
    // Sixteen triangles of three texels each, one in every 2 x 2 cell, corners on quarters so
    // that every texel takes the stroke alpha 255 exactly.
    FillSnapshot({128, 128, 128});
    UseTip(-1);
    NoImage();
    std::vector<KVX_RasterSetup> triangles;
    for (int32_t y = 0; y < MapSide; y += 2)
        for (int32_t x = 0; x < MapSide; x += 2) {
            KVX_RasterSetup s = Record();
            const float fx = float(x), fy = float(y);
            const KVX_RasterPoint corners[3] = {
                {fx + 0.25f, fy + 0.25f, 1}, {fx + 2.25f, fy + 0.25f, 1}, {fx + 0.25f, fy + 2.25f, 1}};
            for (int k = 0; k < 3; ++k) {
                s.DestCorners[k] = corners[k];
                s.CornerColors[k] = {1, 1, 1, 1};
            }
            triangles.push_back(s);
        }
    const auto texels = [](int32_t x, int32_t y) {
        return std::array<size_t, 3>{Index(x, y), Index(x + 1, y), Index(x, y + 1)};
    };
    for (uint32_t round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        StartPass();
        const uint32_t x0 = 900 + round;
        SeedRandom(x0);
        std::atomic<size_t> next{0};
        const auto body = [&] {
            for (size_t i; (i = next.fetch_add(1)) < triangles.size();) {
                KVX_RasterSetup s = triangles[i];
                Paint(37, s);
            }
        };
        std::vector<platform::Thread> workers(8);
        for (platform::Thread& worker : workers) worker.Start(body);
        for (platform::Thread& worker : workers) worker.Join();

        // The seeds one worker would take, one triangle after the other.
        std::vector<uint32_t> chain;
        for (uint32_t seed = x0; chain.size() < triangles.size();) chain.push_back(seed = NoiseSeedAfter(seed));
        std::vector<uint32_t> taken;
        for (int32_t y = 0; y < MapSide; y += 2)
            for (int32_t x = 0; x < MapSide; x += 2) {
                std::optional<uint32_t> match;
                for (const uint32_t seed : chain) {
                    TWEMRandom draws(seed);
                    bool same = true;
                    for (const size_t i : texels(x, y))
                        same = NoiseTexel(&Snapshot[i * 3], 765, 255, draws.Uniform(510), 255) ==
                                   RGB{Dest[i * 3], Dest[i * 3 + 1], Dest[i * 3 + 2]} &&
                               same;
                    if (same) match = seed;
                }
                ASSERT_TRUE(match) << "the triangle at " << x << ", " << y << " has the texels of no seed";
                taken.push_back(*match);
            }
        std::sort(taken.begin(), taken.end());
        std::sort(chain.begin(), chain.end());
        EXPECT_EQ(taken, chain);
    }
}

// ==== Overlay ====

TEST_F(GroupFiveKernels, OverlayFollowsTheCurveOfEachBrushByte)
{
    // Every snapshot byte d in four passes of 64 texels, at full alpha: O(d) for brush b.
    const auto curve = [&](uint8_t b) {
        std::vector<int> out(256);
        UseSource(RGBA{b, b, b, 255});
        UseTip(255);
        for (int pass = 0; pass < 4; ++pass) {
            for (size_t i = 0; i < TexelCount; ++i)
                for (int k = 0; k < 3; ++k) Snapshot[i * 3 + k] = uint8_t(pass * 64 + int(i));
            StartPass();
            KVX_RasterSetup s = ExactRecord();
            Paint(9, s);
            for (size_t i = 0; i < TexelCount; ++i) {
                EXPECT_EQ(Dest[i * 3], Dest[i * 3 + 1]);
                out[size_t(pass) * 64 + i] = Dest[i * 3 + 2];
            }
        }
        return out;
    };
    const std::vector<int> full = curve(255), none = curve(0), half = curve(128), below = curve(127);
    int lowered128 = 0, lowered127 = 0;
    for (int d = 0; d < 256; ++d) {
        EXPECT_EQ(full[size_t(d)], d * (510 - d) / 255) << d;
        EXPECT_EQ(none[size_t(d)], d * d / 255) << d;
        EXPECT_TRUE(half[size_t(d)] == d || half[size_t(d)] == d - 1) << d;
        EXPECT_TRUE(below[size_t(d)] == d || below[size_t(d)] == d - 1) << d;
        lowered128 += half[size_t(d)] == d - 1;
        lowered127 += below[size_t(d)] == d - 1;
    }
    EXPECT_EQ(lowered128, 42);
    EXPECT_EQ(lowered127, 211);
    for (const uint8_t b : {1, 77, 200, 254}) {
        const std::vector<int> c = curve(b);
        EXPECT_EQ(c[0], 0) << int(b);
        EXPECT_EQ(c[255], 255) << int(b);
    }
}

TEST_F(GroupFiveKernels, OverlayMovesTowardTheCurveByTheStrokeAlphaTruncated)
{
    struct Case {
        const char* Name;
        RGBA Source;
        int Tip;
        uint8_t Result;
    };
    const Case cases[] = {
        {"brush 255 at 128: 31.6 gives 31", {255, 255, 255, 255}, 128, 159},
        {"brush 0 at 128: -32.1 gives -32", {0, 0, 0, 255}, 128, 96},
        {"brush 255 at 4: nothing", {255, 255, 255, 255}, 4, 128},
        {"brush 255 at 5: one", {255, 255, 255, 255}, 5, 129},
        {"a transparent image at full alpha", {255, 255, 255, 0}, 255, 191},
        {"tip 0: the snapshot", {0, 0, 0, 255}, 0, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Texel t = PaintUniform(9, {128, 128, 128}, &c.Source, c.Tip, 90);
        EXPECT_EQ(t.Colour, (RGB{c.Result, c.Result, c.Result}));
        EXPECT_EQ(t.Alpha, 90);
        EXPECT_EQ(t.Painted, c.Tip != 0);
    }
}

// ==== Pixel Blur ====

class PixelBlurTest : public GroupFiveKernels {
protected:
    // Texel (x, y) alone at tip a, through a record with or without the alpha planes.
    bool Blur(int32_t x, int32_t y, int a, bool alphaPlane = true)
    {
        KVX_RasterSetup s = Record(alphaPlane);
        AroundTexel(s, x, y, a);
        return Paint(4, s);
    }
    // The snapshot red of texel (x, y) r, of its eight neighbours around; the rest 50.
    void Reds(int32_t x, int32_t y, uint8_t r, uint8_t around)
    {
        FillSnapshot({50, 50, 50});
        for (int32_t row = y - 1; row <= y + 1; ++row)
            for (int32_t col = x - 1; col <= x + 1; ++col)
                if (row >= 0 && row < MapSide && col >= 0 && col < MapSide) Snapshot[Index(col, row) * 3] = around;
        Snapshot[Index(x, y) * 3] = r;
        StartPass();
    }
    uint8_t RedAt(int32_t x, int32_t y) const { return Dest[Index(x, y) * 3]; }
};

TEST_F(PixelBlurTest, ATexelMovesTowardTheTruncatedMeanOfItsCoveredBlock)
{
    // Red 0 among eight 255s: 2040 / 9 = 226; at tip 128 and old alpha 255 the weight is 128.
    Reds(4, 4, 0, 255);
    EXPECT_TRUE(Blur(4, 4, 255));
    EXPECT_EQ(DestAt(4, 4), (RGB{226, 50, 50}));
    StartPass();
    Blur(4, 4, 128);
    EXPECT_EQ(RedAt(4, 4), 113);

    // A corner texel, itself uncovered: of its three neighbours (1, 1) is uncovered too.
    FillSnapshot({0, 0, 0});
    SetSnapshotTexel(1, 0, {255, 0, 0});
    SetSnapshotTexel(0, 1, {255, 255, 0});
    SetSnapshotTexel(1, 1, {0, 0, 255});
    Overdraw[Index(0, 0)] = Overdraw[Index(1, 1)] = 0;
    Blur(0, 0, 255);
    EXPECT_EQ(DestAt(0, 0), (RGB{255, 127, 0}));
    // An edge texel averages six: reds of 600 over six give 100; the column past the edge
    // is not wrapped in.
    std::fill(Overdraw.begin(), Overdraw.end(), uint8_t(255));
    FillSnapshot({0, 0, 0});
    for (int32_t r = 3; r <= 5; ++r) SetSnapshotTexel(1, r, {200, 0, 0}), SetSnapshotTexel(7, r, {250, 0, 0});
    Blur(0, 4, 255);
    EXPECT_EQ(DestAt(0, 4), (RGB{100, 0, 0}));
    // A covered texel alone in its block keeps its colour.
    std::fill(Overdraw.begin(), Overdraw.end(), uint8_t(0));
    Overdraw[Index(4, 4)] = 255;
    Reds(4, 4, 30, 255);
    Blur(4, 4, 255);
    EXPECT_EQ(DestAt(4, 4), (RGB{30, 50, 50}));
}

TEST_F(PixelBlurTest, TheWeightIsTheGammaCurveOfTheOldAlpha)
{
    // The texel uncovered among covered 255s: its red becomes the weight itself, its alpha
    // o + T((255 - o) x weight).
    struct Case {
        uint8_t Old;
        int Tip, Weight;
    };
    const Case cases[] = {{255, 128, 128}, {128, 128, 156}, {64, 128, 180}, {192, 128, 140},
                          {0, 1, 255},     {0, 128, 255},   {255, 1, 1}};
    for (const Case& c : cases) {
        Reds(4, 4, 0, 255);
        Overdraw[Index(4, 4)] = 0;
        SnapshotAlpha[Index(4, 4)] = c.Old;
        StartPass();
        Blur(4, 4, c.Tip);
        EXPECT_EQ(RedAt(4, 4), c.Weight) << "old alpha " << int(c.Old) << ", tip " << c.Tip;
        EXPECT_EQ(Alpha[Index(4, 4)], c.Old + kernel_reference::T((255 - c.Old) * c.Weight));
        SnapshotAlpha[Index(4, 4)] = 255;
    }
    // A transparent covered texel among opaque ones takes the means outright, alpha 226.
    Overdraw[Index(4, 4)] = 255;
    Reds(4, 4, 0, 255);
    SnapshotAlpha[Index(4, 4)] = 0;
    StartPass();
    Blur(4, 4, 1);
    EXPECT_EQ(RedAt(4, 4), 226);
    EXPECT_EQ(Alpha[Index(4, 4)], 226);
    SnapshotAlpha[Index(4, 4)] = 255;
}

TEST_F(PixelBlurTest, TheBrushImageAlphaScalesTheTipAndItsColourPlaysNoPart)
{
    // Brush alpha 128 and tip 200: a' = 100, so red 0 toward 226 becomes 88.
    for (const RGBA& source : {RGBA{0, 0, 0, 128}, RGBA{255, 90, 3, 128}}) {
        UseSource(source);
        Reds(4, 4, 0, 255);
        EXPECT_TRUE(Blur(4, 4, 200));
        EXPECT_EQ(DestAt(4, 4), (RGB{88, 50, 50}));
    }
    // Brush alpha 0: nothing written, nothing counted.
    UseSource(RGBA{255, 255, 255, 0});
    Reds(4, 4, 0, 255);
    EXPECT_FALSE(Blur(4, 4, 255));
    EXPECT_EQ(Dest, Snapshot);
}

TEST_F(PixelBlurTest, LockAlphaMaskBlursTheColourAndKeepsEveryAlphaByte)
{
    Tools().LockAlphaMask = 1;
    Reds(4, 4, 0, 255);
    SnapshotAlpha[Index(4, 4)] = 0;
    StartPass();
    EXPECT_TRUE(Blur(4, 4, 255));
    EXPECT_EQ(RedAt(4, 4), 226);
    EXPECT_EQ(Alpha, SnapshotAlpha);
}

TEST_F(PixelBlurTest, WithoutAnAlphaPlaneTheOldAlphaIs255AndTheBlockReadsNoAlpha)
{
    // Neither alpha plane nor alpha snapshot in the record: weight a, the colour alone.
    Reds(4, 4, 0, 255);
    EXPECT_TRUE(Blur(4, 4, 200, false));
    EXPECT_EQ(RedAt(4, 4), 177);
    EXPECT_EQ(Alpha, SnapshotAlpha);
}

TEST_F(PixelBlurTest, ATexelWithoutCoveredTexelsOrOverdrawPlaneIsNotWrittenButCounts)
{
    Reds(4, 4, 0, 255);
    std::fill(Overdraw.begin(), Overdraw.end(), uint8_t(0));
    std::fill(Dest.begin(), Dest.end(), uint8_t(7));
    EXPECT_TRUE(Blur(4, 4, 255));
    EXPECT_EQ(DestAt(4, 4), (RGB{7, 7, 7}));
    KVX_RasterSetup s = Record();
    s.MapSourcePixels = nullptr;
    AroundTexel(s, 4, 4, 255);
    EXPECT_TRUE(Paint(4, s));
    EXPECT_EQ(DestAt(4, 4), (RGB{7, 7, 7}));
    EXPECT_EQ(Alpha, SnapshotAlpha);
}

TEST_F(PixelBlurTest, ACallersDirectWriteAtTip0GivesBackTheSnapshotColourAndAlpha)
{
    Reds(4, 4, 0, 255);
    SnapshotAlpha[Index(4, 4)] = 40;
    StartPass();
    std::fill(Dest.begin(), Dest.end(), uint8_t(7));
    std::fill(Alpha.begin(), Alpha.end(), uint8_t(7));
    KVX_RasterSetup s = Record();
    s.PreserveAlpha = true;
    AroundTexel(s, 4, 4, 0);
    EXPECT_FALSE(Paint(4, s));
    EXPECT_EQ(DestAt(4, 4), (RGB{0, 50, 50}));
    EXPECT_EQ(Alpha[Index(4, 4)], 40);
    // And at tip 200 the weight is the tip itself, whatever the old alpha.
    StartPass();
    s.MaskImage = Tip.data();
    Tip[0] = 200;
    Paint(4, s);
    EXPECT_EQ(RedAt(4, 4), 177);
}

// ==== RGB Down ====

TEST_F(GroupFiveKernels, RGBDownSubtractsTheBrushCappedByTheChannelBeforeTheAlpha)
{
    struct Case {
        const char* Name;
        RGB Snapshot;
        RGBA Source;
        int Tip;
        RGB Result;
    };
    const Case cases[] = {
        {"full alpha: S - B, or 0", {200, 30, 80}, {100, 50, 0, 255}, 255, {100, 0, 80}},
        {"white turns black", {200, 30, 80}, {255, 255, 255, 255}, 255, {0, 0, 0}},
        {"a black brush changes nothing", {200, 30, 80}, {0, 0, 0, 255}, 200, {200, 30, 80}},
        {"a channel at 0 stays 0", {0, 0, 0}, {255, 128, 1, 255}, 255, {0, 0, 0}},
        {"alpha 128: 50.2 gives 50", {200, 200, 200}, {100, 100, 100, 255}, 128, {150, 150, 150}},
        {"alpha 2: dropped", {100, 100, 255}, {100, 100, 255, 255}, 2, {100, 100, 253}},
        {"alpha 3: one", {100, 100, 100}, {100, 100, 100, 255}, 3, {99, 99, 99}},
        {"alpha 1: only 255 under 255", {255, 100, 254}, {255, 100, 255, 255}, 1, {254, 100, 254}},
        {"capped by S first: 40 under 200 at 128 gives 20", {40, 40, 40}, {200, 200, 200, 255}, 128, {20, 20, 20}},
        {"a transparent image as if opaque", {200, 30, 80}, {100, 50, 0, 0}, 255, {100, 0, 80}},
        {"tip 0: the snapshot", {200, 30, 80}, {255, 255, 255, 255}, 0, {200, 30, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Texel t = PaintUniform(17, c.Snapshot, &c.Source, c.Tip, 60);
        EXPECT_EQ(t.Colour, c.Result);
        EXPECT_EQ(t.Alpha, 60);
        EXPECT_EQ(t.Painted, c.Tip != 0);
    }
}

} // namespace touchup_group5_kernels
