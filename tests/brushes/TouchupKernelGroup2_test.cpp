// The worked values of the Darken Only, Despeckle, Dodge-Burn, EdgeEnhance and Emboss
// kernels (modes 31, 38, 24, 39, 40), each table through the real kernel on a small map,
// and the window sums the last two read against fetching every pixel of the window.
#include "brushes/KVX_TouchupVariants.h"
#include "brushes/touchup/kernels/TouchupWindowSums.h"
#include "tests/brushes/KernelReference.h"
#include "tests/brushes/TouchupKernelHarness.h"

#include <cmath>
#include <limits>
#include <optional>
#include <random>

namespace touchup_group2_kernels {

using namespace touchup_kernel_test;

class GroupTwoKernels : public KernelMap {
protected:
    ~GroupTwoKernels() override { TouchupEdgeThickness = 0.01f; }
};

// ==== Darken Only ====

TEST_F(GroupTwoKernels, DarkenOnlyMovesOnlyTheDarkerSourceChannels)
{
    struct Case {
        const char* Name;
        std::optional<RGBA> Source; // none: the brush's white corners
        float Factor;
        int Tip;
        RGB Snapshot, Result;
    };
    const Case cases[] = {
        {"lighter or equal source: unchanged", RGBA{200, 100, 250, 255}, 1.0f, 255, {100, 100, 100}, {100, 100, 100}},
        {"full alpha: the smaller", RGBA{255, 0, 255, 255}, 1.0f, 255, {100, 100, 100}, {100, 0, 100}},
        {"alpha 128: the step truncated", RGBA{100, 100, 100, 0}, 1.0f, 128, {200, 200, 50}, {150, 150, 50}},
        {"alpha 1 from 255 and from 254", RGBA{0, 0, 0, 255}, 1.0f, 1, {255, 254, 0}, {254, 254, 0}},
        {"factor 0: a black source", RGBA{200, 200, 200, 255}, 0.0f, 128, {200, 100, 0}, {100, 50, 0}},
        {"no image: white, unchanged", std::nullopt, 1.0f, 255, {10, 128, 254}, {10, 128, 254}},
        {"tip 0", RGBA{0, 0, 0, 255}, 1.0f, 0, {10, 128, 254}, {10, 128, 254}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FillSnapshot(c.Snapshot, 90);
        UseSource(c.Source);
        UseTip(c.Tip);
        KVX_RasterSetup s = ExactRecord();
        for (float& f : s.CornerFactors) f = c.Factor;
        EXPECT_EQ(Paint(31, s), c.Tip != 0) << "touched whether or not a byte changed";
        EXPECT_EQ(DestAt(3, 3), c.Result);
        EXPECT_EQ(Alpha, SnapshotAlpha);
    }
}

// ==== Despeckle ====

class DespeckleTest : public GroupTwoKernels {
protected:
    // The texel (x, y) painted alone at stroke alpha a: a tiny triangle round its centre.
    bool PaintTexel(int32_t x, int32_t y, int a) { return PaintTexel(x, y, a, Record()); }
    bool PaintTexel(int32_t x, int32_t y, int a, KVX_RasterSetup s)
    {
        AroundTexel(s, x, y, a);
        return Paint(38, s);
    }
    // The eight neighbours of (x, y) of one colour, the texel's own another.
    void Neighbourhood(int32_t x, int32_t y, const RGB& own, const RGB& around)
    {
        for (int32_t r = y - 1; r <= y + 1; ++r)
            for (int32_t c = x - 1; c <= x + 1; ++c)
                if (r >= 0 && r < MapSide && c >= 0 && c < MapSide) SetSnapshotTexel(c, r, around);
        SetSnapshotTexel(x, y, own);
    }
};

TEST_F(DespeckleTest, TheWeightGrowsWithTheLargestDifferenceFromTheNeighboursMean)
{
    struct Row {
        int D, Tip, Weight;
    };
    const Row rows[] = {{0, 255, 0},     {1, 255, 2},     {2, 255, 4},     {5, 255, 10},    {10, 255, 20},
                        {30, 255, 57},   {50, 255, 91},   {100, 255, 161}, {128, 255, 192}, {200, 255, 244},
                        {254, 255, 255}, {255, 255, 255}, {10, 128, 10},   {100, 128, 80},  {255, 128, 128}};
    for (const Row& row : rows) {
        // Red differs by D from the mean, green and blue by less: only the largest counts.
        const uint8_t d = uint8_t(row.D);
        Neighbourhood(4, 4, {0, 0, 50}, {d, uint8_t(d / 2), uint8_t(50 + d / 5)});
        EXPECT_TRUE(PaintTexel(4, 4, row.Tip));
        const RGB expected{uint8_t(kernel_reference::T(row.D * row.Weight)),
                           uint8_t(kernel_reference::T(row.D / 2 * row.Weight)),
                           uint8_t(50 + kernel_reference::T(row.D / 5 * row.Weight))};
        EXPECT_EQ(DestAt(4, 4), expected) << "D " << row.D << ", tip " << row.Tip;
    }
    // The worked example, and with colour and mean exchanged.
    Neighbourhood(4, 4, {100, 50, 50}, {200, 50, 50});
    PaintTexel(4, 4, 255);
    EXPECT_EQ(DestAt(4, 4), (RGB{163, 50, 50}));
    Neighbourhood(4, 4, {200, 50, 50}, {100, 50, 50});
    PaintTexel(4, 4, 255);
    EXPECT_EQ(DestAt(4, 4), (RGB{137, 50, 50}));
    // Within 11 of the mean nothing moves; at 12 a channel 12 away moves by one.
    Neighbourhood(4, 4, {100, 100, 100}, {111, 89, 100});
    PaintTexel(4, 4, 255);
    EXPECT_EQ(DestAt(4, 4), (RGB{100, 100, 100}));
    Neighbourhood(4, 4, {100, 100, 100}, {112, 100, 100});
    PaintTexel(4, 4, 255);
    EXPECT_EQ(DestAt(4, 4), (RGB{101, 100, 100}));
}

TEST_F(DespeckleTest, OnlyCoveredNeighboursInsideTheMapCount)
{
    // A corner texel has three neighbours: (1, 0) and (0, 1) covered, (1, 1) not. D = 255
    // gives weight 255: the texel becomes the mean exactly.
    FillSnapshot({0, 0, 0});
    SetSnapshotTexel(1, 0, {255, 0, 0});
    SetSnapshotTexel(0, 1, {255, 255, 0});
    SetSnapshotTexel(1, 1, {0, 0, 255});
    Overdraw[Index(1, 1)] = 0;
    Overdraw[Index(0, 0)] = 0; // the texel's own byte is not looked at
    EXPECT_TRUE(PaintTexel(0, 0, 255));
    EXPECT_EQ(DestAt(0, 0), (RGB{255, 127, 0}));
    // On the left edge five neighbours, none from the row before.
    std::fill(Overdraw.begin(), Overdraw.end(), uint8_t(255));
    FillSnapshot({0, 0, 0});
    for (int32_t r = 3; r <= 5; ++r) SetSnapshotTexel(0, r, {255, 0, 0}), SetSnapshotTexel(1, r, {255, 0, 0});
    SetSnapshotTexel(0, 4, {0, 0, 0});
    PaintTexel(0, 4, 255);
    EXPECT_EQ(DestAt(0, 4), (RGB{255, 0, 0}));
    // The mean truncates: reds of 1001 over eight give 125, and 255 moves to 157 (a mean
    // of 126 would give 158).
    FillSnapshot({0, 0, 0});
    const uint8_t reds[8] = {125, 125, 125, 125, 125, 125, 125, 126};
    int k = 0;
    for (int32_t r = 3; r <= 5; ++r)
        for (int32_t c = 3; c <= 5; ++c)
            if (r != 4 || c != 4) SetSnapshotTexel(c, r, {reds[k++], 0, 0});
    SetSnapshotTexel(4, 4, {255, 0, 0});
    PaintTexel(4, 4, 255);
    EXPECT_EQ(DestAt(4, 4)[0], 157);
}

TEST_F(DespeckleTest, ATexelWithoutCoveredNeighboursOrOverdrawPlaneIsNotWrittenButCounts)
{
    Neighbourhood(4, 4, {0, 0, 0}, {200, 200, 200});
    std::fill(Dest.begin(), Dest.end(), uint8_t(0xEE));
    std::fill(Overdraw.begin(), Overdraw.end(), uint8_t(0));
    Overdraw[Index(4, 4)] = 255;
    EXPECT_TRUE(PaintTexel(4, 4, 200));
    EXPECT_EQ(DestAt(4, 4), (RGB{0xEE, 0xEE, 0xEE}));
    // No overdraw plane at all: the same, not a read through null.
    std::fill(Overdraw.begin(), Overdraw.end(), uint8_t(255));
    KVX_RasterSetup s = Record();
    s.MapSourcePixels = nullptr;
    EXPECT_TRUE(PaintTexel(4, 4, 200, s));
    EXPECT_EQ(DestAt(4, 4), (RGB{0xEE, 0xEE, 0xEE}));
    // A map of one texel has no neighbours.
    KVX_RasterSetup one = Record();
    one.DestWidth = one.DestHeight = 1;
    EXPECT_TRUE(PaintTexel(0, 0, 200, one));
    EXPECT_EQ(DestAt(0, 0), (RGB{0xEE, 0xEE, 0xEE}));
    // A texel at its neighbours' mean, or at stroke alpha 0, is written with its snapshot.
    Neighbourhood(4, 4, {60, 60, 60}, {60, 60, 60});
    std::fill(Dest.begin(), Dest.end(), uint8_t(0xEE));
    EXPECT_TRUE(PaintTexel(4, 4, 255));
    EXPECT_EQ(DestAt(4, 4), (RGB{60, 60, 60}));
    Neighbourhood(4, 4, {60, 60, 60}, {250, 0, 60});
    std::fill(Dest.begin(), Dest.end(), uint8_t(0xEE));
    EXPECT_FALSE(PaintTexel(4, 4, 0));
    EXPECT_EQ(DestAt(4, 4), (RGB{60, 60, 60}));
}

// ==== Dodge-Burn ====

TEST_F(GroupTwoKernels, DodgeBurnDodgesEachChannelAndLiftsNearBlackOnlyInProportion)
{
    struct Case {
        int O, S, W, Result;
    };
    const Case cases[] = {
        {100, 128, 255, 199}, {100, 128, 128, 149}, {100, 200, 100, 160}, {200, 64, 255, 255}, {128, 1, 255, 128},
        {255, 0, 255, 254},   {255, 0, 254, 255},   {10, 100, 255, 16},   {7, 255, 255, 223},  {4, 255, 255, 127},
        {1, 255, 255, 31},    {7, 0, 255, 5},       {5, 200, 255, 13},    {0, 255, 255, 0},    {0, 0, 255, 0},
        {8, 255, 255, 255},   {7, 1, 255, 6},       {2, 1, 255, 0},       {100, 0, 255, 99},   {100, 0, 254, 100},
        {1, 0, 255, 0},       {100, 200, 0, 100},
    };
    for (const Case& c : cases) {
        // One channel at a time in red; green and blue of the snapshot are 0 and stay 0.
        const RGBA source{uint8_t(c.S), 255, 0, 0};
        const Texel t = PaintUniform(24, {uint8_t(c.O), 0, 0}, &source, c.W);
        EXPECT_EQ(t.Colour, (RGB{uint8_t(c.Result), 0, 0})) << c.O << " dodged by " << c.S << " at " << c.W;
        EXPECT_EQ(t.Painted, c.W != 0);
        EXPECT_EQ(Alpha, SnapshotAlpha);
    }
}

// The reference the end-to-end strokes are read back against, for every pre-stroke byte.
TEST_F(GroupTwoKernels, DodgeBurnIsItsReferenceForEveryByte)
{
    for (int o = 0; o <= 255; ++o)
        for (const uint8_t s : {0, 1, 7, 128, 200, 254, 255})
            for (const int tip : {1, 128, 255}) {
                // The channels apart: the source's in green and blue are another's.
                const RGB p{uint8_t(o), uint8_t(255 - o), uint8_t(o / 2)};
                const RGBA source{s, uint8_t(255 - s), uint8_t(s / 3), 255};
                EXPECT_EQ(PaintUniform(24, p, &source, tip).Colour,
                          kernel_reference::DodgeBurn(p, {source[0], source[1], source[2]}, tip))
                    << o << " dodged by " << int(s) << " at " << tip;
            }
}

// ==== EdgeEnhance and Emboss ====

// A brush image of w x h grey pixels of channel sum `around`, with the pixels given.
std::vector<RGBA> GreyImage(int w, int h, int around)
{
    const uint8_t v = uint8_t(around / 3);
    std::vector<RGBA> image(size_t(w) * size_t(h), RGBA{v, v, uint8_t(around - 2 * v), 255});
    return image;
}
RGBA Sum(int total)
{
    const uint8_t v = uint8_t(total / 3);
    return {v, v, uint8_t(total - 2 * v), 255};
}

class WindowKernelTest : public GroupTwoKernels {
protected:
    // A 3 x 3 image: the centre's channel sum, and eight neighbours whose sums add up to
    // neighbours (as evenly as whole numbers allow). The exact record reads its centre.
    void Window(int centre, int neighbours)
    {
        std::vector<RGBA> image(9);
        for (int k = 0; k < 8; ++k) image[size_t(k < 4 ? k : k + 1)] = Sum(neighbours / 8 + (k < neighbours % 8));
        image[4] = Sum(centre);
        UseImage(3, 3, image);
    }
    RGB PaintWindow(int mode, const RGB& snapshot, int tip, float imageX = 0.5f, float imageY = 0.5f)
    {
        FillSnapshot(snapshot);
        UseTip(tip);
        KVX_RasterSetup s = ExactRecord(imageX, imageY);
        Painted = Paint(mode, s);
        return DestAt(3, 3);
    }
    bool Painted = false;
};

TEST_F(WindowKernelTest, TheRadiusIsTheEdgeThicknessTimes100HeldTo1Through20)
{
    struct Case {
        float Thickness;
        int32_t Radius;
    };
    const Case cases[] = {
        {0.01f, 1}, {0.015f, 1}, {0.0f, 1},  {-3.0f, 1},  {0.005f, 1},
        {0.2f, 20}, {0.05f, 5},  {0.3f, 20}, {1e30f, 20}, {std::numeric_limits<float>::quiet_NaN(), 1}};
    for (const Case& c : cases) EXPECT_EQ(TouchupWindowRadius(c.Thickness), c.Radius) << c.Thickness;

    // Through the kernels: a bright pixel 20 columns from the centre of a flat image is in
    // the window at 0.2 only; one 21 away stays out, however thick the option says.
    for (const int mode : {39, 40}) {
        SCOPED_TRACE(mode);
        // The centre is (30, 1); a column 20 to its right is bright.
        std::vector<RGBA> image = GreyImage(64, 3, 300);
        for (int r = 0; r < 3; ++r) image[size_t(r * 64 + 50)] = Sum(765);
        UseImage(64, 3, image);
        const float x = 30.5f / 64.0f, y = 0.5f;
        const RGB flat = mode == 39 ? RGB{100, 100, 100} : RGB{127, 127, 127};
        TouchupEdgeThickness = 0.01f;
        EXPECT_EQ(PaintWindow(mode, {100, 100, 100}, 255, x, y), flat);
        TouchupEdgeThickness = 0.2f;
        const RGB seen = PaintWindow(mode, {100, 100, 100}, 255, x, y);
        EXPECT_NE(seen, flat);
        for (int r = 0; r < 3; ++r) image[size_t(r * 64 + 50)] = Sum(300), image[size_t(r * 64 + 51)] = Sum(765);
        UseImage(64, 3, image);
        TouchupEdgeThickness = 5.0f; // from a preset past the slider
        EXPECT_EQ(PaintWindow(mode, {100, 100, 100}, 255, x, y), flat);
    }
}

TEST_F(WindowKernelTest, EdgeEnhancePushesTheTexelAwayFromTheWindowsMean)
{
    struct Case {
        const char* Name;
        int Centre, Neighbours; // channel sums: the centre pixel's, the eight others' total
        float Strength;
        int Tip;
        RGB Snapshot, Result;
    };
    const Case cases[] = {
        {"flat", 300, 2400, 1.0f, 255, {50, 60, 20}, {50, 60, 20}},
        {"brighter round: darker by 26", 300, 2640, 1.0f, 255, {50, 60, 20}, {24, 34, 0}},
        {"opacity 128: by 13", 300, 2640, 0.502f, 255, {50, 60, 20}, {37, 47, 7}},
        {"brighter centre: white", 600, 2400, 1.0f, 255, {50, 60, 20}, {255, 255, 255}},
        {"a difference of 8/9: none", 300, 2408, 1.0f, 255, {50, 60, 20}, {50, 60, 20}},
        {"of 1: one level", 300, 2409, 1.0f, 255, {50, 60, 20}, {49, 59, 19}},
        {"of -8/9: none", 300, 2392, 1.0f, 255, {50, 60, 20}, {50, 60, 20}},
        {"tip 0: the snapshot", 300, 2640, 1.0f, 0, {50, 60, 20}, {50, 60, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Brush.SetStrength(c.Strength);
        Window(c.Centre, c.Neighbours);
        EXPECT_EQ(PaintWindow(39, c.Snapshot, c.Tip), c.Result);
        EXPECT_EQ(Painted, c.Tip != 0);
        EXPECT_EQ(Alpha, SnapshotAlpha);
    }
}

TEST_F(WindowKernelTest, EmbossMovesTowardAGreyOfTheCentresDifferenceFromTheUnroundedMean)
{
    struct Case {
        const char* Name;
        int Centre, Neighbours;
        float Strength;
        int Tip;
        RGB Snapshot, Result;
    };
    // With the centre C and the eight others N, C - M = (8C - N) / 9.
    const Case cases[] = {
        {"flat: 127", 300, 2400, 1.0f, 255, {200, 50, 127}, {127, 127, 127}},
        {"flat, tip 128", 300, 2400, 1.0f, 128, {200, 50, 127}, {164, 88, 127}},
        {"10 above: 167", 300, 2310, 1.0f, 255, {0, 0, 0}, {167, 167, 167}},
        {"10 below: 87", 300, 2490, 1.0f, 255, {0, 0, 0}, {87, 87, 87}},
        {"31 above: 251", 300, 2121, 1.0f, 255, {0, 0, 0}, {251, 251, 251}},
        {"32 above: 255", 300, 2112, 1.0f, 255, {0, 0, 0}, {255, 255, 255}},
        {"32 below: 0", 300, 2688, 1.0f, 255, {9, 9, 9}, {0, 0, 0}},
        {"opacity 100, 1 above: 128", 300, 2391, 0.3922f, 255, {0, 0, 0}, {128, 128, 128}},
        {"opacity 100, 1 below: 126", 300, 2409, 0.3922f, 255, {0, 0, 0}, {126, 126, 126}},
        {"30 among 0: the mean unrounded, 233", 30, 0, 1.0f, 255, {0, 0, 0}, {233, 233, 233}},
        {"strength 0: the snapshot", 300, 2310, 0.0f, 0, {200, 50, 127}, {200, 50, 127}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Brush.SetStrength(c.Strength);
        Window(c.Centre, c.Neighbours);
        EXPECT_EQ(PaintWindow(40, c.Snapshot, c.Tip), c.Result);
        EXPECT_EQ(Painted, c.Tip != 0);
        EXPECT_EQ(Alpha, SnapshotAlpha);
    }
}

TEST_F(WindowKernelTest, AWindowAtTheImagesCornerRepeatsItsEdgePixels)
{
    // Channel sums 90 at (0, 0), 765 at (1, 1), 0 elsewhere. The window at the corner reads
    // (0, 0) four times, (1, 0) and (0, 1) twice and (1, 1) once: M = 1125 / 9 = 125, C = 90.
    std::vector<RGBA> image = GreyImage(3, 3, 0);
    image[0] = Sum(90);
    image[4] = Sum(765);
    UseImage(3, 3, image);
    // A brush-image x of -0.5 truncates to column 0, as 0.3 does.
    for (const float x : {0.1f, -0.5f / 3.0f}) {
        SCOPED_TRACE(x);
        // Emboss: v = trunc(35 x 1020 / -255) = -140, g = 0; EdgeEnhance: d = 35.
        EXPECT_EQ(PaintWindow(40, {50, 50, 50}, 255, x, 0.1f), (RGB{0, 0, 0}));
        EXPECT_EQ(PaintWindow(39, {50, 50, 50}, 255, x, 0.1f), (RGB{15, 15, 15}));
    }
    // Centred on column 0 the window reads columns 0, 0 and 1; centred on -1 it would read
    // column 0 alone and find it flat.
    std::vector<RGBA> column = GreyImage(3, 3, 90);
    column[1] = column[4] = column[7] = Sum(0);
    UseImage(3, 3, column);
    EXPECT_EQ(PaintWindow(39, {50, 50, 50}, 255, -0.5f / 3.0f, 0.5f), (RGB{80, 80, 80}));
}

TEST_F(WindowKernelTest, WithoutABrushImageTheWindowKernelsWriteNothingButCount)
{
    for (const int mode : {39, 40}) {
        FillSnapshot({50, 60, 70});
        NoImage();
        UseTip(255);
        std::fill(Dest.begin(), Dest.end(), uint8_t(0xEE));
        KVX_RasterSetup s = ExactRecord();
        EXPECT_TRUE(Paint(mode, s)) << mode;
        EXPECT_EQ(Dest, std::vector<uint8_t>(TexelCount * 3, 0xEE)) << mode;
    }
}

// ==== window sums ====

TEST(TouchupWindowSums, EveryWindowSumsAsItsClampedFetchesDo)
{
    std::mt19937 random(72);
    std::uniform_int_distribution<int> byte(0, 255);
    const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {1, 7}, {5, 1}, {3, 3}, {17, 11}, {40, 45}};
    for (const auto& [w, h] : sizes) {
        std::vector<uint8_t> image(size_t(w) * size_t(h) * 4);
        for (uint8_t& v : image) v = uint8_t(byte(random));
        KVX_TouchupWindowSums sums;
        ASSERT_TRUE(sums.Build(image.data(), w, h));
        EXPECT_TRUE(sums.Covers(image.data(), w, h));
        EXPECT_FALSE(sums.Covers(image.data(), w + 1, h));
        for (const int32_t r : {1, 2, 5, 20}) {
            // Centres whose windows start or end just before, on and after each edge.
            const auto around = [r](int32_t side) {
                std::vector<int32_t> at;
                for (const int32_t edge : {-r - 1, -r, r - 1, r, side - 1 - r, side - r, side - 1 + r, side + r})
                    for (int32_t d = -1; d <= 1; ++d) at.push_back(edge + d);
                at.push_back(side / 2);
                return at;
            };
            for (const int32_t cy : around(h))
                for (const int32_t cx : around(w))
                    ASSERT_EQ(sums.WindowSum(cx, cy, r), TouchupWindowSumByPixels(image.data(), w, h, cx, cy, r))
                        << w << " x " << h << ", r " << r << " at " << cx << ", " << cy;
        }
    }
    KVX_TouchupWindowSums empty;
    EXPECT_FALSE(empty.Build(nullptr, 3, 3));
    EXPECT_FALSE(empty.Covers(nullptr, 0, 0));
}

TEST_F(WindowKernelTest, TheWindowSumsOfThePassGiveTheBytesOfTheFetchLoop)
{
    std::mt19937 random(40);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<RGBA> image(size_t(23) * 19);
    for (RGBA& p : image) p = {uint8_t(byte(random)), uint8_t(byte(random)), uint8_t(byte(random)), 255};
    UseImage(23, 19, image);
    for (size_t i = 0; i < TexelCount; ++i)
        for (int k = 0; k < 3; ++k) Snapshot[i * 3 + k] = uint8_t(byte(random));
    UseTip(200);
    for (const int mode : {39, 40})
        for (const float thickness : {0.01f, 0.07f, 0.2f}) {
            SCOPED_TRACE(testing::Message() << mode << " at " << thickness);
            TouchupEdgeThickness = thickness;
            // The image spans the triangle, past its edges: windows cross every border.
            KVX_RasterSetup s = ExactRecord();
            const KVX_RasterPoint corners[3] = {{-0.3f, -0.2f, 0}, {2.4f, -0.1f, 0}, {-0.2f, 2.2f, 0}};
            for (int k = 0; k < 3; ++k) s.SourceCorners[k] = corners[k];
            StartPass();
            Brush.PrepareBrushWindows(nullptr, 0, 0);
            ASSERT_EQ(Brush.BrushWindowsFor(s), nullptr);
            Paint(mode, s);
            const std::vector<uint8_t> fetched = Dest;
            StartPass();
            Brush.PrepareBrushWindows(Image.data(), 23, 19);
            ASSERT_NE(Brush.BrushWindowsFor(s), nullptr);
            Paint(mode, s);
            EXPECT_EQ(Dest, fetched);
            EXPECT_NE(Dest, Snapshot);
        }
    Brush.PrepareBrushWindows(nullptr, 0, 0);
}

} // namespace touchup_group2_kernels
