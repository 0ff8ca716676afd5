/*
 * Checks how the shape manager turns a grey shape image into the masks and previews a brush works
 * with, using a test engine's real managers. A test sets up a shape image, a viewport rectangle
 * and the current tool, calls SampleShape with a size and a hardness, and reads the images left on
 * the manager. The order matters, since those images reflect the state at the last SampleShape
 * call and later changes need another one. Stroke mask tests start the same way, because that call
 * also sizes the mask to the viewport.
 */
#include "brushes/KVX_BrushShapeManager.h"

#include "brushes/KVX_BrushTileManager.h"
#include "brushes/touchup/KVX_TouchupBrush.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/ImageFiles.h"
#include "foundation/Random.h"
#include "foundation/TWEMThreadCruncher.h"
#include "foundation/TWEMSystem.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_Brush.h"
#include "tools/KVX_ToolManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

// Carries the exit code from the quit function to the test's catch block.
struct ShapeQuit {
    int Code;
};
// Throwing leaves LoadDefaultShape at the point where it quits, so the test process lives on and
// can look at the code.
[[noreturn]] void ThrowShapeQuit(int code)
{
    throw ShapeQuit{code};
}

// The dilation read plainly: the largest value of each pixel's clipped window, taken as
// the window's largest row maximum (a square window is the rows of its columns).
std::vector<uint8_t> PlainDilation(const std::vector<uint8_t>& in, int w, int h, int r)
{
    // Two passes give the square's maximum: rows holds each pixel's maximum along its row, and out
    // takes the maximum of those down the column. With r = 1, a lone 9 at (0,0) first spreads to
    // (1,0), then both spread to row 1, giving a 2 x 2 block.
    std::vector<uint8_t> rows(in.size()), out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t m = 0;
            // The upper bound is exclusive, hence the + 1. At x = 0, r = 2 and w = 7 the window is
            // columns 0 to 2.
            for (int xx = std::max(0, x - r); xx < std::min(w, x + r + 1); ++xx) m = std::max(m, in[y * w + xx]);
            rows[y * w + x] = m;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t m = 0;
            for (int yy = std::max(0, y - r); yy < std::min(h, y + r + 1); ++yy) m = std::max(m, rows[yy * w + x]);
            out[y * w + x] = m;
        }
    return out;
}

} // namespace

// Holds the engine and a plain brush that is the current tool for the length of a test. Tests that
// need another tool or none change CurrentTool themselves.
class BrushShapeTest : public ::testing::Test {
protected:
    BrushShapeTest()
    {
        Views().SetCurrentViewportIndex(0);
        // At 1000 pixels wide, a brush size of 0.1 means a tip 100 pixels wide.
        Main().SetViewportRect(0, 0, 1000, 500);
        Tools().CurrentTool = &Brush;
    }
    ~BrushShapeTest() override
    {
        // The tool manager holds a bare pointer to Brush, so it is cleared here, before the
        // members are destroyed.
        Tools().CurrentTool = nullptr;
        // These values live outside the fixture and outlast it. Setting them to fixed numbers
        // keeps one test's brush settings from reaching the next.
        GeometryBrushValues = {0.1f, 1.0f, 1.0f, 0.1f};
        PaintBrushValues = {0.1f, 1.0f, 1.0f, 0.0f};
    }

    KVX_ToolManager& Tools() { return *Engine.Managers->ToolManager; }
    KVX_ViewportManager& Views() { return *Engine.Managers->ViewportManager; }
    KVX_Viewport& Main() { return *Views().GetViewport(0); }
    KVX_BrushShapeManager& Shapes() { return *Engine.Managers->BrushShapeManager; }
    KVX_BrushTileManager& Tiles() { return *Engine.Managers->BrushTileManager; }

    // A square shape image of side pixels, all of them value.
    void SquareShape(int side, unsigned char value)
    {
        Shapes().ShapeImage.SetSize(side, side, 1);
        Shapes().ShapeImage.Fill(value);
        // The outline image gets the shape's dimensions, as it does when the default shape is
        // loaded.
        Shapes().OutlineImage.SetSize(side, side, 1);
        Shapes().OutlineImage.Fill(255);
    }

    TestEngine Engine;
    KVX_Brush Brush;
};

TEST_F(BrushShapeTest, TheTipIsSizeTimesTheViewportWideAndKeepsTheShapesAndImagesProportions)
{
    SquareShape(64, 200);
    struct Case {
        int ViewWidth, ViewHeight;
        float Size;
        int ShapeWidth, ShapeHeight;
        int Width, Height;
    };
    // Width is size times viewport width, and height follows from the shape's proportions: 0.1 *
    // 1000 = 100, and a 64 x 32 shape halves that to 50. A width of 0.4 pixels, a negative size
    // and NaN all end at one pixel. Size 25 asks for 25000 pixels, so the width stops at
    // MaxMapSize, while the height is 25000 / 400 = 62.5 cut to 62.
    const Case cases[] = {
        {1000, 500, 0.1f, 64, 64, 100, 100},
        {1000, 500, 0.1f, 64, 32, 100, 50},    // a shape twice as wide
        {1000, 500, 0.0004f, 64, 64, 1, 1},   // too small: one pixel
        {1000, 500, std::numeric_limits<float>::quiet_NaN(), 64, 64, 1, 1},
        {1000, 500, 25.0f, 400, 1, MaxMapSize, 62}, // at most the largest image a side
        {1000, 500, -3.0f, 64, 64, 1, 1},
    };
    for (const Case& c : cases) {
        Main().SetViewportRect(0, 0, c.ViewWidth, c.ViewHeight);
        Shapes().ShapeImage.SetSize(c.ShapeWidth, c.ShapeHeight, 1);
        Shapes().ShapeImage.Fill(200);
        Shapes().SampleShape(&Main(), c.Size, 0.0f);
        EXPECT_EQ(Shapes().TipMask.GetWidth(), c.Width) << c.Size;
        EXPECT_EQ(Shapes().TipMask.GetHeight(), c.Height) << c.Size;
        EXPECT_EQ(Shapes().HardTipMask.GetWidth(), c.Width);
        EXPECT_EQ(Shapes().StrokeMask.GetWidth(), c.ViewWidth);
        EXPECT_EQ(Shapes().StrokeMask.GetHeight(), c.ViewHeight);
        // A one-pixel tip is fully set in all three masks. The shape is filled with 200, so 255
        // shows that the value is not simply sampled from it.
        if (c.Width == 1) {
            EXPECT_EQ(Shapes().TipMask.GetPixels()[0], 255);
            EXPECT_EQ(Shapes().HardTipMask.GetPixels()[0], 255);
            EXPECT_EQ(Shapes().TipOutlineMask.GetPixels()[0], 255);
        }
    }

    // A paint brush stamping an untiled brush image of aspect 2 gets a tip of that aspect.
    Main().SetViewportRect(0, 0, 1000, 500);
    SquareShape(64, 200);
    KVX_TouchupBrush paint;
    Tools().CurrentTool = &paint;
    const unsigned char texture[2 * 1 * 4] = {255, 0, 0, 255, 0, 255, 0, 255};
    ASSERT_TRUE(Tiles().SetBrushTexture(texture, 2, 1, 4, nullptr));
    // Untiled, the 2 x 1 image makes the tip 100 / 2 = 50 high. Tiled, its proportions no longer
    // count and the square shape gives 100 again.
    Tiles().TileBrushTexture = 0;
    Shapes().SampleShape(&Main(), 0.1f, 0.0f);
    EXPECT_EQ(Shapes().TipMask.GetWidth(), 100);
    EXPECT_EQ(Shapes().TipMask.GetHeight(), 50);
    Tiles().TileBrushTexture = 1;
    Shapes().SampleShape(&Main(), 0.1f, 0.0f);
    EXPECT_EQ(Shapes().TipMask.GetHeight(), 100);

    // Neither a viewport nor a shape without pixels gives a side of 0 or a division by 0.
    Main().Width = 0;
    Main().Height = 0;
    Main().Aspect = 0.0f;
    Shapes().ShapeImage.SetSize(0, 0, 1);
    Shapes().SampleShape(&Main(), 0.5f, 0.5f);
    EXPECT_EQ(Shapes().TipMask.GetWidth(), 1);
    EXPECT_EQ(Shapes().StrokeMask.GetWidth(), 1);
    // The boosted image has the shape's own size and so is empty along with it, whereas the tip
    // and stroke masks keep at least one pixel a side.
    EXPECT_EQ(Shapes().BoostedShapeImage.GetWidth(), 0);
}

TEST_F(BrushShapeTest, HardnessBoostsTheTipAndTheShape)
{
    Shapes().ShapeImage.SetSize(4, 4, 1);
    unsigned char* shape = Shapes().ShapeImage.GetPixels();
    // Values run from 0 to 150 so that a factor of 4 shows both outcomes: 60 becomes 240, while 70
    // would be 280 and stops at 255. With 256, anything above 0 becomes 255 and 0 stays 0.
    for (int i = 0; i < 16; ++i) shape[i] = static_cast<unsigned char>(i * 10);
    const struct {
        float Hardness;
        int Factor;
    } cases[] = {{0.0f, 1}, {0.5f, 4}, {1.0f, 256}, {std::numeric_limits<float>::quiet_NaN(), 1}, {7.0f, 256}};
    // Hardness outside its range is brought back into it: NaN acts as 0 and 7 acts as 1.
    for (const auto& c : cases) {
        Shapes().SampleShape(&Main(), 0.2f, c.Hardness);
        const unsigned char* boosted = Shapes().BoostedShapeImage.GetPixels();
        for (int i = 0; i < 16; ++i) EXPECT_EQ(boosted[i], std::min(255, shape[i] * c.Factor)) << c.Hardness;
        const unsigned char* tip = Shapes().TipMask.GetPixels();
        const unsigned char* hard = Shapes().HardTipMask.GetPixels();
        const size_t count = Shapes().TipMask.GetByteCount();
        // TipMask stays unboosted at any hardness; only HardTipMask carries the factor. ASSERT
        // stops at the first wrong pixel instead of reporting thousands.
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(hard[i], std::min(255, tip[i] * c.Factor)) << c.Hardness;
    }
}

TEST_F(BrushShapeTest, TheTipSamplerReadsPixelCentresAndGivesNothingBeyondTheEdgePixels)
{
    const unsigned char image[2 * 2] = {0, 100, 200, 255};
    // Coordinates are in pixels with centres at halves, so (0.5, 0.5) is exactly the first pixel
    // and x = 1.0 lies midway between 0 and 100.
    EXPECT_EQ(KVX_BrushShapeManager::SampleShapePixel(image, 2, 2, 0.5f, 0.5f), 0);
    EXPECT_EQ(KVX_BrushShapeManager::SampleShapePixel(image, 2, 2, 1.0f, 0.5f), 50);
    // The average, 138.75, is cut and not rounded.
    EXPECT_EQ(KVX_BrushShapeManager::SampleShapePixel(image, 2, 2, 1.0f, 1.0f), 138); // (0+100+200+255)/4
    EXPECT_EQ(KVX_BrushShapeManager::SampleShapePixel(image, 2, 2, 1.5f, 1.5f), 255);
    // Just outside the first centre the result is 0 at once, with no fade: blending the left
    // column's 0 and 200 would have given 100.
    EXPECT_EQ(KVX_BrushShapeManager::SampleShapePixel(image, 2, 2, 0.4f, 1.0f), 0);
    EXPECT_EQ(KVX_BrushShapeManager::SampleShapePixel(image, 2, 2, 1.6f, 1.0f), 0);
    EXPECT_EQ(KVX_BrushShapeManager::SampleShapePixel(image, 2, 2, std::nanf(""), 1.0f), 0);

    unsigned char out[4];
    // This sampler takes fractions of the image and has no half-pixel offset: 0.25 * 2 = 0.5 lies
    // midway between pixels 0 and 1, giving 50.
    KVX_BrushShapeManager::SampleBilinear8(out, image, 2, 2, 0.25f, 0.0f);
    EXPECT_EQ(out[0], 50);
    KVX_BrushShapeManager::SampleBilinear8(out, image, 2, 2, 0.99f, 0.99f); // clamped to the last pixel
    EXPECT_EQ(out[0], 255);
    const unsigned char rgba[2 * 4] = {0, 10, 20, 30, 100, 110, 120, 130};
    KVX_BrushShapeManager::SampleBilinear32(out, rgba, 2, 1, 0.25f, 0.0f);
    // The four channels are blended separately: (0 + 100) / 2 = 50 and (30 + 130) / 2 = 80.
    EXPECT_EQ(out[0], 50);
    EXPECT_EQ(out[3], 80);
}

TEST_F(BrushShapeTest, TheCacheHoldsWithinATenThousandthOfSizeAndHardnessAndTheViewportsSize)
{
    SquareShape(16, 255);
    Brush.SetSize(0.1f);
    Brush.SetHardness(0.3f);
    // Nothing has been sampled yet, so there is no shape that could be current.
    EXPECT_FALSE(Shapes().IsShapeCurrent());
    Shapes().SampleShape(&Main(), Brush.GetSize(), Brush.GetHardness());
    EXPECT_TRUE(Shapes().IsShapeCurrent());
    // The comparison is with the values of the last SampleShape call. Here the difference is
    // 0.00005, within the tolerance; the next size is 0.0002 away and outside it.
    Brush.SetSize(0.10005f);
    EXPECT_TRUE(Shapes().IsShapeCurrent());
    Brush.SetSize(0.1002f);
    EXPECT_FALSE(Shapes().IsShapeCurrent());
    // Sampling again after a mismatch makes the cache current, so the next check fails for its own
    // reason only.
    Shapes().SampleShape(&Main(), Brush.GetSize(), Brush.GetHardness());
    Brush.SetHardness(0.3002f);
    EXPECT_FALSE(Shapes().IsShapeCurrent());
    Shapes().SampleShape(&Main(), Brush.GetSize(), Brush.GetHardness());
    Main().SetViewportRect(0, 0, 999, 500);
    EXPECT_FALSE(Shapes().IsShapeCurrent());
    Shapes().SampleShape(&Main(), Brush.GetSize(), Brush.GetHardness());
    Shapes().Invalidate();
    EXPECT_FALSE(Shapes().IsShapeCurrent());
    Tools().CurrentTool = nullptr;
    EXPECT_FALSE(Shapes().ValidateShapeCache());
}

TEST_F(BrushShapeTest, OutlinePointsAreTheCrossThenTheTipsEdgeRowByRow)
{
    // 0.1 * 50 gives a tip of 5 pixels, as wide as the shape.
    Main().SetViewportRect(0, 0, 50, 50);
    Shapes().ShapeImage.SetSize(5, 5, 1);
    unsigned char* shape = Shapes().ShapeImage.GetPixels();
    for (int y = 1; y < 4; ++y)
        for (int x = 1; x < 4; ++x) shape[y * 5 + x] = 255;
    Shapes().SampleShape(&Main(), 0.1f, 0.0f); // a 5 x 5 tip, the shape sampled at its pixels
    const std::vector<KVX_BrushShapeManager::OutlinePoint>& points = Shapes().GetOutlinePoints();
    // Sampled at pixel centres, the tip is the shape half a pixel on: the square covers
    // tip pixels 1 to 4 (127 at its edges, 255 inside), and its ring is 12 pixels.
    ASSERT_EQ(Shapes().TipMask.GetPixels()[1 * 5 + 1], 63);
    // Tip pixel (1,1) averages shape pixels 0 and 1 in both directions, only one of them set: 255
    // / 4 = 63. Pixel (2,2) averages four set ones and gets 255.
    ASSERT_EQ(Shapes().TipMask.GetPixels()[2 * 5 + 2], 255);
    // The cross takes 13 points; the ring is the border of a 4 x 4 block, 16 - 4 = 12. Its corner
    // of 63 still counts as inside the tip.
    ASSERT_EQ(points.size(), 13u + 12u);
    EXPECT_EQ(points[0], (KVX_BrushShapeManager::OutlinePoint{0, 0}));
    EXPECT_EQ(points[12], (KVX_BrushShapeManager::OutlinePoint{0, -6}));
    std::vector<KVX_BrushShapeManager::OutlinePoint> ring;
    // Points are offsets from the tip's middle pixel, 2, with x first. The loops run rows outside
    // and columns inside because the order is compared too.
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j)
            if (i == 1 || i == 4 || j == 1 || j == 4) ring.push_back({j - 2, i - 2});
    EXPECT_EQ(std::vector<KVX_BrushShapeManager::OutlinePoint>(points.begin() + 13, points.end()), ring);
}

TEST_F(BrushShapeTest, TheAdjustmentPreviewThinsByDensityScalesByStrengthAndLeavesTheSharedGeneratorAlone)
{
    SquareShape(16, 200);
    // Returns a copy, since the next SampleShape call rebuilds the preview image that the pointers
    // lead into.
    const auto build = [&](float density, float strength) {
        Brush.SetDensity(density);
        Brush.SetStrength(strength);
        Shapes().SampleShape(&Main(), 0.05f, 0.0f);
        return std::vector<unsigned char>(Shapes().AdjustPreviewImage.GetPixels(),
                                          Shapes().AdjustPreviewImage.GetPixels() + Shapes().AdjustPreviewImage.GetByteCount());
    };
    const std::vector<unsigned char> whole = build(1.0f, 1.0f);
    EXPECT_EQ(whole, std::vector<unsigned char>(Shapes().HardTipMask.GetPixels(),
                                                Shapes().HardTipMask.GetPixels() + Shapes().HardTipMask.GetByteCount()));
    for (unsigned char b : build(0.0f, 1.0f)) ASSERT_EQ(b, 0);
    // Strength 0.5 becomes 127 of 255, so a tip value of 200 turns into 25400 / 255 = 99, cut to a
    // whole number.
    for (unsigned char b : build(1.0f, 0.5f)) ASSERT_TRUE(b == 0 || b == 200 * 127 / 255);

    // With a seed of its own the picture repeats, and the program's generator runs on as if
    // nothing had drawn from it.
    Shapes().SetPreviewSeedSource([] { return 1234u; });
    // The draw after building must equal the first draw after the same seed. If the preview
    // consumed numbers from the shared generator, the two would differ.
    SeedRandom(99);
    const std::vector<unsigned char> first = build(0.5f, 1.0f);
    const int next = RandomRange(0, 1 << 20);
    SeedRandom(99);
    EXPECT_EQ(RandomRange(0, 1 << 20), next);
    EXPECT_EQ(build(0.5f, 1.0f), first);
    // At full strength a kept pixel still has the shape's 200, so counting that value counts
    // survivors. The limits are wide because the thinning is random and the tip's edge can hold
    // zeros.
    const size_t kept = static_cast<size_t>(std::count(first.begin(), first.end(), 200));
    EXPECT_GT(kept, first.size() / 4);
    EXPECT_LT(kept, first.size() * 3 / 4);
    Shapes().SetPreviewSeedSource(nullptr);
}

TEST_F(BrushShapeTest, TheTipPreviewShowsTheBrushImageHalfTransparentInsideTheTip)
{
    SquareShape(16, 255);
    Shapes().SampleShape(&Main(), 0.1f, 0.0f);
    EXPECT_EQ(Shapes().TipPreviewImage.GetWidth(), 0); // no brush image
    std::vector<unsigned char> texture(700 * 3 * 4, 90);
    ASSERT_TRUE(Tiles().SetBrushTexture(texture.data(), 700, 3, 4, nullptr));
    Shapes().SampleShape(&Main(), 0.1f, 0.0f);
    // The preview is at most 512 wide here and keeps the image's proportions: 3 * 512 / 700 =
    // 2.19, cut to 2 rows.
    EXPECT_EQ(Shapes().TipPreviewImage.GetWidth(), 512);
    EXPECT_EQ(Shapes().TipPreviewImage.GetHeight(), 2);
    const unsigned char* p = Shapes().TipPreviewImage.GetPixels();
    EXPECT_EQ(p[0], 90);
    EXPECT_EQ(p[3], 0); // the tip's corner pixel is outside the shape
    // Row 1, column 256, in pixels of four bytes. The colour is unchanged there, and the tip's 255
    // is halved to an alpha of 127.
    const unsigned char* middle = p + (512 + 256) * 4;
    EXPECT_EQ(middle[2], 90);
    EXPECT_EQ(middle[3], 127);
}

TEST_F(BrushShapeTest, MirrorPaintingMakesTheStrokeMaskSymmetricInItsDirections)
{
    Shapes().SampleShape(&Main(), 0.1f, 0.0f);
    TWEMImageMap& mask = Shapes().StrokeMask;
    const int w = mask.GetWidth(), h = mask.GetHeight();
    // Column x mirrors to w - 1 - x and row y to h - 1 - y, so the mark at column 3, row 10
    // belongs at column w - 4 and row h - 11.
    mask.GetPixels()[10 * w + 3] = 77;
    Shapes().MirrorStrokeMask(); // neither mirror on
    EXPECT_EQ(mask.GetPixels()[10 * w + w - 4], 0);
    Tools().MirrorX = 1;
    Shapes().MirrorStrokeMask();
    EXPECT_EQ(mask.GetPixels()[10 * w + w - 4], 77);
    EXPECT_EQ(mask.GetPixels()[(h - 11) * w + 3], 0);
    Tools().MirrorY = 1;
    Shapes().MirrorStrokeMask();
    // The opposite corner is filled as well, since the second direction also mirrors what the
    // first one produced.
    EXPECT_EQ(mask.GetPixels()[(h - 11) * w + w - 4], 77);
    // Only for a tool that allows mirror painting.
    mask.Fill(0);
    mask.GetPixels()[3] = 5;
    // MirrorX is still on, so only the missing flag can keep the new mark from being copied.
    Brush.BehaviourFlags &= ~KVX_Tool::MirrorPaintingAllowed;
    Shapes().MirrorStrokeMask();
    EXPECT_EQ(mask.GetPixels()[w - 4], 0);
    Tools().MirrorX = Tools().MirrorY = 0;
}

TEST_F(BrushShapeTest, DilationIsTheClippedSquareMaximumForEveryRadiusAndSize)
{
    Main().SetViewportRect(0, 0, 7, 5);
    Shapes().SampleShape(&Main(), 0.1f, 0.0f);
    // The reference stays good while SampleShape resizes the mask, but the pixel pointer may not,
    // so GetPixels is called afresh after a resize.
    TWEMImageMap& mask = Shapes().StrokeMask;
    mask.GetPixels()[0] = 9; // a corner pixel
    Shapes().DilateStrokeMask(0);
    EXPECT_EQ(mask.GetPixels()[1], 0);
    Shapes().DilateStrokeMask(1);
    const unsigned char* p = mask.GetPixels();
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_EQ(p[y * 7 + x], (x < 2 && y < 2) ? 9 : 0) << x << "," << y;

    struct Size {
        int W, H;
    };
    // The fixed seed gives the same images in each run, so a failure can be repeated.
    TWEMRandom random(5);
    // Strips and blocks go to the pool's workers: as many as there are, and a few.
    ResetThreadCruncher(4);
    for (const Size s : {Size{37, 23}, Size{1, 50}, Size{50, 1}, Size{16, 16}, Size{33, 17}, Size{100, 600}}) {
        std::vector<uint8_t> in(static_cast<size_t>(s.W * s.H));
        for (uint8_t& v : in) v = random.Uniform(9) == 0 ? static_cast<uint8_t>(random.Uniform(256)) : 0;
        // Radius 100 reaches past both sides of all the sizes but the last, so clipping is tested
        // at both ends of a window at once.
        for (const int r : {1, 2, 3, 8, 15, 32, 100}) {
            // The viewport sets the mask's size, so the sampling has to come before the input is
            // copied in.
            Main().SetViewportRect(0, 0, s.W, s.H);
            Shapes().SampleShape(&Main(), 0.1f, 0.0f);
            std::copy(in.begin(), in.end(), mask.GetPixels());
            Shapes().DilateStrokeMask(r);
            const std::vector<uint8_t> got(mask.GetPixels(), mask.GetPixels() + in.size());
            ASSERT_EQ(got, PlainDilation(in, s.W, s.H, r)) << s.W << " x " << s.H << " r " << r;
        }
    }
    ResetThreadCruncher(0);
}

TEST_F(BrushShapeTest, TheDefaultShapeLoadsFromTheDataRootAndItsLossEndsTheProgramAsAFailure)
{
    Shapes().LoadDefaultShape(false);
    ASSERT_TRUE(Shapes().ShapeImage.HasPixels());
    EXPECT_EQ(Shapes().OutlineImage.GetWidth(), Shapes().ShapeImage.GetWidth());
    Shapes().LoadDefaultShape(false); // loaded: nothing to do

    // With the file gone, a call with false still succeeds because the shape already has pixels. A
    // call with true reads the file again and so meets the loss.
    std::filesystem::remove(Engine.DataRoot + KVX_BrushShapeManager::DefaultShapePath);
    Shapes().LoadDefaultShape(false); // still loaded
    WEMSystem().SetQuitFunction(ThrowShapeQuit);
    int code = 0;
    try {
        Shapes().LoadDefaultShape(true);
    } catch (const ShapeQuit& quit) {
        code = quit.Code;
    }
    WEMSystem().SetQuitFunction(nullptr);
    EXPECT_EQ(code, 1);
    std::vector<TWEMBoxRequest> boxes = Engine.Host.GetLog().Boxes;
    // Other message boxes may be in the log; only those with the error caption are counted, and
    // there must be exactly one.
    boxes.erase(std::remove_if(boxes.begin(), boxes.end(), [](const auto& b) { return b.Caption != "Error..."; }),
                boxes.end());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Caption, "Error...");
    EXPECT_EQ(boxes[0].Text, "The file " + Engine.DataRoot +
                                 "BrushShapes/01-Simple/Simple-0001.png cannot be found.\n\nPlease re-install the "
                                 "software or manually replace it.");
}
