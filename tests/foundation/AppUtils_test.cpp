/*
 * Checks array growth that can pass through a disk file, the heat colour ramp, bilinear sampling
 * and small geometry helpers against hand-worked values. The growth tests share a fixture that
 * points TMPDIR at a fresh folder and installs an allocation hook. During a growth call the hook
 * looks for a spill file in that folder and refuses one chosen size, so a test learns of a file
 * that is gone again when the call returns. The hook is a free function, so its state is global
 * and SetUp resets it. The later tests share no state.
 */
#include "foundation/AppUtils.h"

#include "foundation/HLSColour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// ---- array growth -----------------------------------------------------------------------

namespace {

constexpr size_t MiB = 1024 * 1024;

// A pattern whose period does not divide the block sizes, so shifted content shows.
const std::vector<uint8_t>& Pattern()
{
    // Built on first use and then shared by filling and checking. The extra 7 bytes make the
    // copies start at 1 MiB + 7, 2 MiB + 14 and so on, so content shifted by a whole MiB does not
    // match.
    static const std::vector<uint8_t> pattern = [] {
        std::vector<uint8_t> p(MiB + 7);
        for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
        return p;
    }();
    return pattern;
}

void FillPattern(void* block, size_t bytes)
{
    const auto& p = Pattern();
    for (size_t done = 0; done < bytes; done += p.size())
        std::memcpy(static_cast<uint8_t*>(block) + done, p.data(), std::min(p.size(), bytes - done));
}

bool HasPattern(const void* block, size_t bytes)
{
    const auto& p = Pattern();
    for (size_t done = 0; done < bytes; done += p.size())
        if (std::memcmp(static_cast<const uint8_t*>(block) + done, p.data(), std::min(p.size(), bytes - done)) != 0)
            return false;
    return true;
}

// Allocation hook state: which size fails, and whether a spill file existed when asked.
size_t FailSize = 0;
bool SawSpillFile = false;
fs::path SpillDir;

size_t CountSpillFiles()
{
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(SpillDir))
        if (e.path().extension() == ".DAT") ++n;
    return n;
}

// True makes the allocation fail. The match is exact, so with FailSize at the new size of a
// growth, a request for the old size still succeeds.
bool Hook(size_t size)
{
    if (CountSpillFiles() > 0) SawSpillFile = true;
    return size == FailSize;
}

// Holds Block, the TMPDIR setting and the hook for one test. TearDown frees whatever Block points
// to, so a test that frees it itself must also null it.
class GrowArrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vp-grow-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        SpillDir = tmpl;
        const char* old = std::getenv("TMPDIR");
        HadTmpDir = old != nullptr;
        // Copied before setenv, which may invalidate the pointer from getenv.
        if (old) OldTmpDir = old;
        setenv("TMPDIR", SpillDir.c_str(), 1);
        FailSize = 0;
        SawSpillFile = false;
        SetGrowArrayAllocFailHook(&Hook);
    }
    void TearDown() override
    {
        // The hook goes first: it lists SpillDir, so an allocation after the folder is removed
        // would make it throw.
        SetGrowArrayAllocFailHook(nullptr);
        std::free(Block);
        if (HadTmpDir) setenv("TMPDIR", OldTmpDir.c_str(), 1);
        else unsetenv("TMPDIR");
        fs::remove_all(SpillDir);
    }

    void* Block = nullptr;
    bool HadTmpDir = false;
    std::string OldTmpDir;
};

} // namespace

TEST_F(GrowArrayTest, SmallBlocksResizeInMemoryKeepingContent)
{
    struct Step {
        size_t from, to;
    };
    const Step steps[] = {{0, 1000}, {1000, 5000}, {5000, 3000}, {3000, 3000}, {3000, 1}};
    for (const Step& s : steps) {
        // Filled anew for each step, as bytes added by a growth hold no pattern: after 1000 ->
        // 5000 only the first 1000 are known, yet the next step checks 3000.
        if (s.from) FillPattern(Block, s.from);
        ASSERT_TRUE(GrowArrayWithDiskSpill(Block, s.from, s.to, false));
        ASSERT_NE(Block, nullptr);
        EXPECT_TRUE(HasPattern(Block, std::min(s.from, s.to))) << s.from << " -> " << s.to;
    }
    EXPECT_TRUE(GrowArrayWithDiskSpill(Block, 1, 0, false));
    EXPECT_EQ(Block, nullptr);
    EXPECT_FALSE(SawSpillFile);
}

TEST_F(GrowArrayTest, LargeBlockPassesThroughDiskAndKeepsEveryByte)
{
    Block = std::malloc(150 * MiB);
    ASSERT_NE(Block, nullptr);
    FillPattern(Block, 150 * MiB);
    ASSERT_TRUE(GrowArrayWithDiskSpill(Block, 150 * MiB, 200 * MiB, false));
    EXPECT_TRUE(SawSpillFile);
    EXPECT_TRUE(HasPattern(Block, 150 * MiB));
    EXPECT_EQ(CountSpillFiles(), 0u);
}

TEST_F(GrowArrayTest, ThresholdIsOneHundredMiB)
{
    struct Case {
        size_t to;
        bool spills;
    };
    // The old block is 1 MiB in both cases, so the new size alone decides, and the threshold
    // itself already spills.
    for (const Case c : {Case{DiskSpillThreshold - 1, false}, Case{DiskSpillThreshold, true}}) {
        Block = std::malloc(MiB);
        FillPattern(Block, MiB);
        SawSpillFile = false;
        ASSERT_TRUE(GrowArrayWithDiskSpill(Block, MiB, c.to, false));
        EXPECT_EQ(SawSpillFile, c.spills) << c.to;
        EXPECT_TRUE(HasPattern(Block, MiB));
        EXPECT_EQ(CountSpillFiles(), 0u);
        std::free(Block);
        Block = nullptr;
    }
}

TEST_F(GrowArrayTest, FailedSpillGrowthGivesTheOldContentBack)
{
    for (bool mayFail : {true, false}) {
        Block = std::malloc(MiB);
        FillPattern(Block, MiB);
        // Above the threshold, so the content goes to disk before the large allocation is refused.
        // Getting the 1 MiB block back asks for a different size, which the hook lets through.
        FailSize = DiskSpillThreshold + 5;
        if (mayFail) {
            EXPECT_FALSE(GrowArrayWithDiskSpill(Block, MiB, FailSize, true));
        } else {
            EXPECT_THROW(GrowArrayWithDiskSpill(Block, MiB, FailSize, false), std::bad_alloc);
        }
        EXPECT_TRUE(SawSpillFile);
        ASSERT_NE(Block, nullptr);
        EXPECT_TRUE(HasPattern(Block, MiB));
        EXPECT_EQ(CountSpillFiles(), 0u);
        std::free(Block);
        Block = nullptr;
    }
}

TEST_F(GrowArrayTest, FailedInMemoryGrowthLeavesTheBlockUntouched)
{
    Block = std::malloc(4096);
    FillPattern(Block, 4096);
    void* before = Block;
    FailSize = 8192;
    // Below the threshold a failed growth answers false even when the last argument is false; it
    // does not throw.
    EXPECT_FALSE(GrowArrayWithDiskSpill(Block, 4096, 8192, false));
    EXPECT_EQ(Block, before);
    EXPECT_TRUE(HasPattern(Block, 4096));
}

TEST_F(GrowArrayTest, WithoutATemporaryFileItGrowsInMemory)
{
    // This folder does not exist, so no spill file can be created. The hook keeps working because
    // it lists SpillDir and not TMPDIR.
    setenv("TMPDIR", (SpillDir / "missing").c_str(), 1);
    Block = std::malloc(MiB);
    FillPattern(Block, MiB);
    ASSERT_TRUE(GrowArrayWithDiskSpill(Block, MiB, DiskSpillThreshold, false));
    EXPECT_TRUE(HasPattern(Block, MiB));

    void* before = Block;
    FailSize = DiskSpillThreshold + 1;
    EXPECT_FALSE(GrowArrayWithDiskSpill(Block, DiskSpillThreshold, FailSize, true));
    EXPECT_EQ(Block, before);
    // With no file to fall back on, the same flag that gives bad_alloc after a spill gives a
    // logic_error here. The rfind from position 0 checks only how the text starts.
    try {
        GrowArrayWithDiskSpill(Block, DiskSpillThreshold, FailSize, false);
        FAIL() << "no error";
    } catch (const std::logic_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Critical error... cannot create the temporary file ", 0), 0u)
            << e.what();
    }
    EXPECT_EQ(Block, before);
    EXPECT_TRUE(HasPattern(Block, MiB));
}

// ---- colour ramp and sampling ---------------------------------------------------------------

TEST(AppUtilsTest, WeightToHeatColorRunsFromBlueToRed)
{
    struct Case {
        float x, r, g, b;
    };
    // x = 0: hue 240, lightness 0.4, saturation 0.5; 0.5: hue 120, 0.45, 1; 1: hue 0, 0.5, 1.
    const Case cases[] = {{0, 0.2f, 0.2f, 0.6f}, {0.5f, 0, 0.9f, 0}, {1, 1, 0, 0}};
    // For lightness L up to 0.5 and saturation S, the strongest channel is L(1 + S) and the
    // weakest L(1 - S): 0.4 and 0.5 give 0.6 and 0.2, 0.45 and 1 give 0.9 and 0.
    for (const Case& c : cases) {
        float r, g, b;
        WeightToHeatColor(c.x, r, g, b);
        EXPECT_NEAR(r, c.r, 1e-6f) << c.x;
        EXPECT_NEAR(g, c.g, 1e-6f) << c.x;
        EXPECT_NEAR(b, c.b, 1e-6f) << c.x;
    }
    // Saturation is clamped: 10 x + 0.5 reaches 1 at x = 0.05.
    float r1, g1, b1, r2, g2, b2;
    // At x = 0.2 the unclamped saturation would be 2.5; the expected colour has hue 192, lightness
    // 0.42 and saturation 1.
    WeightToHeatColor(0.2f, r1, g1, b1);
    HLSToRGB(240.0f - 240.0f * 0.2f, 0.4f * 0.8f + 0.5f * 0.2f, 1.0f, r2, g2, b2);
    EXPECT_FLOAT_EQ(r1, r2);
    EXPECT_FLOAT_EQ(g1, g2);
    EXPECT_FLOAT_EQ(b1, b2);
}

TEST(AppUtilsTest, SampleRGBBilinearCases)
{
    // 3 x 2 image, bottom row first: channel 0 holds 10 x (column + 1) + 100 x row.
    uint8_t image[2 * 3 * 3];
    // Channel 0 is 10, 20, 30 in row 0 and 110, 120, 130 in row 1. Channel 1 has an odd 21 in the
    // middle column so that halving it shows the rounding; channel 2 must stay constant.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            uint8_t* p = image + (r * 3 + c) * 3;
            p[0] = static_cast<uint8_t>(10 * (c + 1) + 100 * r);
            p[1] = static_cast<uint8_t>(c == 1 ? 21 : 0);
            p[2] = 255;
        }
    struct Case {
        float x, y;
        uint8_t r, g, b;
    };
    // Coordinates are in pixels, with centres at .5. At x = 1 the mix is (10 + 20) / 2 = 15 and 21
    // / 2 = 10.5, cut to 10; at y = 1 it is (20 + 120) / 2 = 70. A NaN counts as the first column.
    const Case cases[] = {
        {0.5f, 0.5f, 10, 0, 255},     // first pixel centre
        {3.0f, 2.0f, 130, 0, 255},    // the far corner is the last pixel
        {1.0f, 0.5f, 15, 10, 255},    // half way between columns 0 and 1, truncated
        {1.5f, 1.0f, 70, 21, 255},    // half way between the rows
        {-50.0f, -9.0f, 10, 0, 255},  // clamped to the first pixel
        {1e9f, 1e9f, 130, 0, 255},    // far outside: clamped, no overflow
        {NAN, 0.5f, 10, 0, 255},
    };
    for (const Case& c : cases) {
        uint8_t out[3] = {1, 2, 3};
        SampleRGBBilinear(out, image, 3, 2, c.x, c.y);
        EXPECT_EQ(out[0], c.r) << c.x << "," << c.y;
        EXPECT_EQ(out[1], c.g) << c.x << "," << c.y;
        EXPECT_EQ(out[2], c.b) << c.x << "," << c.y;
    }
}

// ---- box, segment and outline tests ---------------------------------------------------------

TEST(AppUtilsTest, BoxAndRectangleTests)
{
    const float aMin[3] = {0, 0, 0}, aMax[3] = {1, 1, 1};
    struct Case {
        float bMin[3], bMax[3];
        bool boxes, rects;
    };
    const Case cases[] = {
        {{0.5f, 0.5f, 0.5f}, {2, 2, 2}, true, true},
        {{1, 1, 1}, {2, 2, 2}, true, true},       // touching
        {{1.01f, 0, 0}, {2, 1, 1}, false, false}, // apart on x
        {{0, -2, 0}, {1, -0.01f, 1}, false, false},
        {{0, 0, 3}, {1, 1, 4}, false, true},      // apart on z only
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BoxesOverlap(aMin, aMax, c.bMin, c.bMax), c.boxes);
        EXPECT_EQ(BoxesOverlap(c.bMin, c.bMax, aMin, aMax), c.boxes);
        EXPECT_EQ(RectsOverlap(aMin, aMax, c.bMin, c.bMax), c.rects);
    }
    // The gap on x is 0.5. A margin of 0.25 must not close it, so the margin is applied once and
    // not to both rectangles; 0.5 makes them just touch, which counts as overlap.
    const float bMin[2] = {1.5f, 0}, bMax[2] = {2, 1};
    EXPECT_FALSE(RectsOverlapWithMargin(aMin, aMax, bMin, bMax, 0.25f, 0));
    EXPECT_TRUE(RectsOverlapWithMargin(aMin, aMax, bMin, bMax, 0.5f, 0));
    EXPECT_TRUE(RectsOverlapWithMargin(bMin, bMax, aMin, aMax, 0.5f, 0));
    const float cMin[2] = {0, 1.5f}, cMax[2] = {1, 2};
    EXPECT_FALSE(RectsOverlapWithMargin(aMin, aMax, cMin, cMax, 9, 0.25f));
    EXPECT_TRUE(RectsOverlapWithMargin(aMin, aMax, cMin, cMax, 0, 0.5f));

    // The first point lies on two faces at once, and faces belong to the box.
    const float inside[3] = {1, 0, 0.5f}, outside[3] = {0.5f, 0.5f, 1.001f};
    EXPECT_TRUE(PointInBox(inside, aMin, aMax));
    EXPECT_FALSE(PointInBox(outside, aMin, aMax));
}

TEST(AppUtilsTest, PointSegmentDistanceCases)
{
    struct Case {
        float p[3], s[3], e[3], distance;
    };
    // In the last case the nearest point is the segment's middle, (1, 1, 2), leaving (2, 0, -1)
    // and so the root of 5. The point segment has length 0, which a projection must not divide by.
    const Case cases[] = {
        {{5, 3, 0}, {0, 0, 0}, {10, 0, 0}, 3},
        {{12, 0, 0}, {0, 0, 0}, {10, 0, 0}, 2},
        {{-3, 4, 0}, {0, 0, 0}, {10, 0, 0}, 5},    // before the start
        {{0, 0, 0}, {0, 0, 0}, {10, 0, 0}, 0},     // on an end
        {{10, 0, 0}, {0, 0, 0}, {10, 0, 0}, 0},
        {{1, 2, 2}, {0, 0, 0}, {0, 0, 0}, 3},      // a point segment
        {{3, 1, 1}, {0, 0, 0}, {2, 2, 4}, 2.2360680f},   // perpendicular in 3D, axis z longest
    };
    for (const Case& c : cases) EXPECT_NEAR(PointSegmentDistance(c.p, c.s, c.e), c.distance, 1e-5f);
}

TEST(AppUtilsTest, PointInPolygon2DWindingAndEdgeDistance)
{
    const float square[] = {0, 0, 1, 0, 1, 1, 0, 1};
    const float clockwise[] = {0, 0, 0, 1, 1, 1, 1, 0};
    // An L shape: the notch at the top right is outside.
    const float ell[] = {0, 0, 2, 0, 2, 1, 1, 1, 1, 2, 0, 2};
    struct Case {
        const float* outline;
        int count;
        float p[2];
        bool inside;
        float d2;
    };
    const Case cases[] = {
        {square, 4, {0.5f, 0.25f}, true, 0.0625f},
        {clockwise, 4, {0.5f, 0.25f}, true, 0.0625f},
        {square, 4, {3, 0.5f}, false, 4},
        {square, 4, {2, 2}, false, 2},        // nearest to a corner
        {ell, 6, {0.5f, 1.5f}, true, 0.25f},
        {ell, 6, {1.5f, 1.5f}, false, 0.25f},
    };
    for (const Case& c : cases) {
        // The distance is squared and is read as well as written, so it starts large for each
        // case. The point (3, 0.5) is 2 away from the edge x = 1 and gives 4.
        float d2 = 1e30f;
        EXPECT_EQ(PointInPolygon2D(c.outline, c.count, c.p, d2), c.inside) << c.p[0] << "," << c.p[1];
        EXPECT_NEAR(d2, c.d2, 1e-6f) << c.p[0] << "," << c.p[1];
    }
    // The squared distance here is 0.25, so the smaller start value stays. One variable can thus
    // collect the nearest edge over several outlines.
    float small = 0.01f;
    const float p[2] = {0.5f, 0.5f};
    EXPECT_TRUE(PointInPolygon2D(square, 4, p, small));
    EXPECT_EQ(small, 0.01f);   // only ever lowered
}

TEST(AppUtilsTest, CopyListToDequeKeepsNonNullEntriesInOrder)
{
    int a = 1, b = 2, c = 3;
    const std::vector<int*> list = {&a, nullptr, &b, nullptr, &c};
    // The entry already there must go: appending would give c, a, b, c.
    std::deque<int*> out = {&c};
    CopyListToDeque(list, out);
    EXPECT_EQ(out, (std::deque<int*>{&a, &b, &c}));
}
