/*
 * Checks how a brush texture becomes the images, scales and transforms that tiling uses.
 * SetBrushTexture keeps an RGBA copy and derives the colourised, RGB, alpha and checker images
 * from it, under the stencil, tint, flip and primary colour settings in force at the call.
 * UpdateTileTransform stands for a stroke's start and works out the aspect scales and the stroke
 * matrix. GetTilePreviewImage draws through an installed renderer and reuses the result until the
 * texture, the viewport size or the viewport's content changes. The tests share a fixture with its
 * own engine and an 800 x 600 viewport, and they change settings before the call that reads them.
 */
#include "brushes/KVX_BrushTileManager.h"

#include "brushes/touchup/KVX_TouchupBrush.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/ImageFiles.h"
#include "foundation/TWEMMatrix4.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_ToolManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace {

using Pixel = std::array<int, 4>;

// Reads one pixel as four ints so that images of different depths compare alike. Channels the
// image lacks stay 0, so a one-byte alpha of 255 reads {255, 0, 0, 0}. Rows are taken as packed
// without padding, the coordinates are not checked, and the depth must be at most 4.
Pixel At(TWEMImageMap& image, int x, int y)
{
    const int bpp = image.GetBytesPerPixel();
    const unsigned char* p = image.GetPixels() + (static_cast<size_t>(y) * image.GetWidth() + x) * bpp;
    Pixel out{0, 0, 0, 0};
    for (int c = 0; c < bpp; ++c) out[c] = p[c];
    return out;
}

// Counts its renders and paints each in one grey that goes up with every render.
class CountingTileRenderer : public KVX_TileViewRenderer {
public:
    bool RenderTileView(KVX_Viewport&, int32_t threads, TWEMImageMap& out) override
    {
        ++Renders;
        Threads = threads;
        // The grey names the render it came from: 10 after the first, 20 after the second. It
        // stays unique up to 25 renders, after which the byte wraps.
        out.Fill(static_cast<unsigned char>(10 * Renders));
        // The image is painted even when this is false, so only the return value reports a failed
        // render.
        return Draws;
    }
    int Renders = 0;
    int Threads = 0;
    bool Draws = true;
};

} // namespace

class BrushTileTest : public ::testing::Test {
protected:
    BrushTileTest()
    {
        Views().SetCurrentViewportIndex(0);
        // Preview sizes and planar scales in the tests rest on this 800 x 600 size.
        Main().SetViewportRect(0, 0, 800, 600);
    }
    // Brushes and renderers that tests install are locals of the test body, gone by the time this
    // runs. Their pointers are cleared here, before the Engine member and its managers are
    // destroyed.
    ~BrushTileTest() override
    {
        Tools().CurrentTool = nullptr;
        Tiles().SetTileViewRenderer(nullptr);
    }

    KVX_ToolManager& Tools() { return *Engine.Managers->ToolManager; }
    KVX_ViewportManager& Views() { return *Engine.Managers->ViewportManager; }
    KVX_Viewport& Main() { return *Views().GetViewport(0); }
    KVX_BrushTileManager& Tiles() { return *Engine.Managers->BrushTileManager; }
    // Sets the colour that stencil and tint use, with 1.0 as full intensity. It has to be called
    // before SetBrushTexture to show in the derived images.
    void Primary(float r, float g, float b)
    {
        Engine.App->PrimaryColor[0] = r, Engine.App->PrimaryColor[1] = g, Engine.App->PrimaryColor[2] = b;
    }

    TestEngine Engine;
};

TEST_F(BrushTileTest, TexturesOfEveryDepthBecomeRGBAAndBadOnesAreRefusedKeepingTheOld)
{
    KVX_TextureBrushImage grabbed;
    grabbed.Text = "old.png";
    const unsigned char rgb[2 * 3] = {10, 20, 30, 40, 50, 60};
    ASSERT_TRUE(Tiles().SetBrushTexture(rgb, 2, 1, 3, &grabbed));
    EXPECT_EQ(Tiles().HasBrushImage, 1);
    // Aspect is width over height: 2 / 1.
    EXPECT_EQ(Tiles().TextureAspect, 2.0f);
    EXPECT_EQ(Tiles().SourceImage.GetBytesPerPixel(), 4);
    // Three-byte input gains an opaque alpha of 255; the second pixel starts at byte 3.
    EXPECT_EQ(At(Tiles().SourceImage, 1, 0), (Pixel{40, 50, 60, 255}));
    EXPECT_EQ(At(Tiles().ColourisedImage, 0, 0), (Pixel{10, 20, 30, 255}));
    EXPECT_EQ(At(Tiles().RGBImage, 1, 0), (Pixel{40, 50, 60, 0}));
    // The alpha channel is split off into the first channel of its own image.
    EXPECT_EQ(At(Tiles().AlphaImage, 1, 0), (Pixel{255, 0, 0, 0}));
    // The caller's image gets the pixels as given.
    EXPECT_EQ(grabbed.GetBytesPerPixel(), 3);
    EXPECT_EQ(grabbed.Aspect, 2.0f);
    // The text set above is cleared, so the old name does not stay with the new pixels.
    EXPECT_TRUE(grabbed.Text.empty());

    const unsigned char grey[1] = {77};
    ASSERT_TRUE(Tiles().SetBrushTexture(grey, 1, 1, 1, nullptr));
    // A single grey byte is spread over red, green and blue.
    EXPECT_EQ(At(Tiles().ColourisedImage, 0, 0), (Pixel{77, 77, 77, 255}));

    struct Bad {
        const unsigned char* Pixels;
        int W, H, Bpp;
    };
    // In order: no pixels, zero width, negative height, one past the size limit each way, and a
    // depth of two bytes. The grey buffer holds one byte, so the oversized cases must be refused
    // before pixels are read.
    const Bad bad[] = {{nullptr, 1, 1, 4}, {grey, 0, 1, 1}, {grey, 1, -2, 1},
                       {grey, MaxMapSize + 1, 1, 1}, {grey, 1, MaxMapSize + 1, 1}, {grey, 1, 1, 2}};
    for (const Bad& b : bad) {
        EXPECT_FALSE(Tiles().SetBrushTexture(b.Pixels, b.W, b.H, b.Bpp, nullptr)) << b.W << " " << b.H << " " << b.Bpp;
        // 77 comes from the last accepted texture: a refusal changes neither the images nor the
        // flag.
        EXPECT_EQ(At(Tiles().ColourisedImage, 0, 0), (Pixel{77, 77, 77, 255}));
        EXPECT_EQ(Tiles().HasBrushImage, 1);
    }
    // The flag alone decides: the images still hold pixels, yet both getters return null.
    Tiles().HasBrushImage = 0;
    EXPECT_EQ(Tiles().GetCurrentColorizeTextureBrushImage(), nullptr);
    EXPECT_EQ(Tiles().GetSourceTextureImage(), nullptr);
}

TEST_F(BrushTileTest, StencilTintAndFlipsMakeTheTileImages)
{
    // Three pixels in a row, two rows.
    const unsigned char texture[3 * 2 * 4] = {30, 60, 90, 255, 255, 101, 0, 128, 1, 2, 3, 0,
                                              4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    struct Case {
        const char* Name;
        unsigned char Stencil, Tint, FlipX, FlipY;
        float R, G, B;
        int X, Y;
        Pixel Expected;
    };
    // Stencil puts the primary colour in RGB and the truncated mean of the texel in alpha: (30 +
    // 60 + 90) / 3 = 60, and (255 + 101 + 0) / 3 = 118. It wins when tint is set too. Tint
    // multiplies, truncates and keeps alpha: 255 * 0.5 gives 127, 101 * 0.5 gives 50. Colours are
    // clamped to 0..1 first, so 7 and -1 turn 30, 60 into 30, 0. With both flips, (0, 1) reads
    // column 2 of row 0.
    const Case cases[] = {
        {"copy", 0, 0, 0, 0, 1, 1, 1, 0, 0, {30, 60, 90, 255}},
        {"stencil", 1, 0, 0, 0, 1, 0, 0, 0, 0, {255, 0, 0, 60}},
        {"stencil over tint", 1, 1, 0, 0, 1, 0, 0, 1, 0, {255, 0, 0, 118}},
        {"tint", 0, 1, 0, 0, 0.5f, 0.5f, 0.5f, 1, 0, {127, 50, 0, 128}},
        {"white tint", 0, 1, 0, 0, 1, 1, 1, 1, 0, {255, 101, 0, 128}},
        {"flip x", 0, 0, 1, 0, 1, 1, 1, 0, 0, {1, 2, 3, 0}},
        {"flip x middle", 0, 0, 1, 0, 1, 1, 1, 1, 0, {255, 101, 0, 128}},
        {"flip y", 0, 0, 0, 1, 1, 1, 1, 0, 0, {4, 5, 6, 7}},
        {"flip both", 0, 0, 1, 1, 1, 1, 1, 0, 1, {1, 2, 3, 0}},
        {"out of range colour", 0, 1, 0, 0, 7.0f, -1.0f, 0.5f, 0, 0, {30, 0, 45, 255}},
    };
    for (const Case& c : cases) {
        Tools().UseBrushImageAsStencil = c.Stencil;
        Tiles().MixColorAndTexture = c.Tint;
        Tiles().FlipBrushTextureX = c.FlipX;
        Tiles().FlipBrushTextureY = c.FlipY;
        Primary(c.R, c.G, c.B);
        // The settings above must already be in place, since the derived images are read straight
        // after this call.
        ASSERT_TRUE(Tiles().SetBrushTexture(texture, 3, 2, 4, nullptr));
        const Pixel p = At(Tiles().ColourisedImage, c.X, c.Y);
        EXPECT_EQ(p, c.Expected) << c.Name;
        EXPECT_EQ(At(Tiles().RGBImage, c.X, c.Y), (Pixel{p[0], p[1], p[2], 0})) << c.Name;
        EXPECT_EQ(At(Tiles().AlphaImage, c.X, c.Y)[0], p[3]) << c.Name;
        // The texture itself is left as it was loaded.
        EXPECT_EQ(At(Tiles().SourceImage, 0, 0), (Pixel{30, 60, 90, 255}));
    }
}

TEST_F(BrushTileTest, WideTexturesGiveTheSameBytesAsTheRulesEveryModeAndFlip)
{
    // 37 is no multiple of 4, 8 or 16, so a row worked in blocks of those sizes would leave a
    // remainder to handle.
    constexpr int W = 37, H = 5;
    std::vector<unsigned char> texture(W * H * 4);
    // A fixed seed makes the bytes the same on each run. The unsigned multiplication wraps by
    // definition, and bits 16 to 23 of the state are used.
    uint32_t state = 12345;
    for (unsigned char& b : texture) {
        state = state * 1103515245u + 12345u;
        b = static_cast<unsigned char>(state >> 16);
    }
    const float colour[3] = {0.8f, 0.33f, 1.0f};
    Primary(colour[0], colour[1], colour[2]);
    // Mode 0 copies, 1 is stencil and 2 is tint; bit 0 of flips mirrors x and bit 1 mirrors y.
    for (int mode = 0; mode < 3; ++mode)
        for (int flips = 0; flips < 4; ++flips) {
            Tools().UseBrushImageAsStencil = mode == 1;
            Tiles().MixColorAndTexture = mode == 2;
            Tiles().FlipBrushTextureX = flips & 1;
            Tiles().FlipBrushTextureY = (flips >> 1) & 1;
            ASSERT_TRUE(Tiles().SetBrushTexture(texture.data(), W, H, 4, nullptr));
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    // The expected source texel is found by mirroring the target: with flip x,
                    // column 0 reads column 36.
                    const int sx = (flips & 1) ? W - 1 - x : x, sy = (flips & 2) ? H - 1 - y : y;
                    const unsigned char* s = texture.data() + (sy * W + sx) * 4;
                    Pixel e{s[0], s[1], s[2], s[3]};
                    if (mode == 1) {
                        e = {static_cast<int>(colour[0] * 255.0f), static_cast<int>(colour[1] * 255.0f),
                             static_cast<int>(colour[2] * 255.0f), (s[0] + s[1] + s[2]) / 3};
                    } else if (mode == 2) {
                        // The product is truncated, not rounded, and alpha keeps the texel's
                        // value.
                        for (int c = 0; c < 3; ++c) e[c] = static_cast<int>(static_cast<float>(s[c]) * colour[c]);
                    }
                    ASSERT_EQ(At(Tiles().ColourisedImage, x, y), e) << mode << " " << flips << " " << x << "," << y;
                    ASSERT_EQ(At(Tiles().RGBImage, x, y), (Pixel{e[0], e[1], e[2], 0}));
                    ASSERT_EQ(At(Tiles().AlphaImage, x, y)[0], e[3]);
                }
        }
}

TEST_F(BrushTileTest, TheCheckerHasSixteenPixelSquaresAtTheTexturesSize)
{
    std::vector<unsigned char> texture(40 * 40 * 4, 9);
    ASSERT_TRUE(Tiles().SetBrushTexture(texture.data(), 40, 40, 4, nullptr));
    TWEMImageMap& checker = Tiles().TilePreviewImage;
    // 40 is no multiple of 16, so the last square in each direction is cut to 8 pixels.
    ASSERT_EQ(checker.GetWidth(), 40);
    EXPECT_EQ(At(checker, 15, 0), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(At(checker, 16, 0), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(At(checker, 16, 16), (Pixel{0, 0, 0, 255}));
    // Row 39 lies in the third band (39 / 16 = 2), which starts black again like the first.
    EXPECT_EQ(At(checker, 0, 39), (Pixel{0, 0, 0, 255}));
}

TEST_F(BrushTileTest, ThePlanarStyleKeepsTexturePixelsSquareOnScreen)
{
    struct Case {
        int W, H, Style;
        float ScaleX, ScaleY;
    };
    // For the planar style, ScaleY / ScaleX equals texture aspect over viewport aspect: 2 / (4/3)
    // = 1.5, and 0.5 / (4/3) = 0.375 = 0.75 / 2. Style 1 leaves both scales at 1.
    const Case cases[] = {{200, 100, 0, 1.0f, 1.5f}, {100, 200, 0, 2.0f, 0.75f}, {200, 100, 1, 1.0f, 1.0f}};
    for (const Case& c : cases) {
        std::vector<unsigned char> texture(static_cast<size_t>(c.W * c.H * 4), 0);
        ASSERT_TRUE(Tiles().SetBrushTexture(texture.data(), c.W, c.H, 4, nullptr));
        Tiles().SetTilingStyle(c.Style);
        // Runs after texture and style are set, because the scales are worked out from both here.
        Tiles().UpdateTileTransform(&Main());
        EXPECT_FLOAT_EQ(Tiles().AspectScaleX, c.ScaleX) << c.W << "x" << c.H;
        EXPECT_FLOAT_EQ(Tiles().AspectScaleY, c.ScaleY) << c.W << "x" << c.H;
    }
    // The last texture was 200 x 100, which would give 1.5; without a brush image its aspect is
    // ignored.
    Tiles().HasBrushImage = 0;
    Tiles().SetTilingStyle(0);
    Tiles().UpdateTileTransform(&Main());
    EXPECT_EQ(Tiles().AspectScaleY, 1.0f);
}

TEST_F(BrushTileTest, TheStrokeTransformMovesTheCentreToTheOriginThenRotatesAndAutoAlignWaitsAStroke)
{
    Tiles().TileCentre[0] = 1.0f, Tiles().TileCentre[1] = 2.0f, Tiles().TileCentre[2] = 3.0f;
    // Points are row vectors, so the first row is where the x axis goes: (0, 1, 0).
    const TWEMMatrix4 quarter = {{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    Tiles().TileRotationMatrix = quarter;
    Tiles().CustomMapping = 1;
    Tiles().UpdateTileTransform(&Main());
    // A custom mapping lasts only until the next stroke start, which clears it.
    EXPECT_EQ(Tiles().CustomMapping, 0);
    // (2, 2, 3) - centre = (1, 0, 0), turned to (0, 1, 0).
    const float p[4] = {2.0f, 2.0f, 3.0f, 1.0f};
    float q[3] = {};
    // Multiplies row vector by matrix, with the translation in elements 12 to 14.
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 4; ++i) q[k] += p[i] * Tiles().StrokeTransform.m[4 * i + k];
    EXPECT_NEAR(q[0], 0.0f, 1e-6f);
    EXPECT_NEAR(q[1], 1.0f, 1e-6f);
    EXPECT_NEAR(q[2], 0.0f, 1e-6f);

    Tiles().AutoAlignTilingWithViewport = 1;
    // A scale of 2 replaces the view's rotation because no pure rotation holds a 2, which makes it
    // easy to tell from the old matrix.
    Main().RotationMatrix.SetScale(2.0f, 2.0f, 2.0f);
    Tiles().UpdateTileTransform(&Main());
    EXPECT_EQ(Tiles().StrokeTransform.m[1], 1.0f); // this stroke: the old rotation
    // The view's matrix is stored after the stroke's transform is built, hence the delay of one
    // stroke.
    EXPECT_EQ(Tiles().TileRotationMatrix.m[0], 2.0f);
    Tiles().UpdateTileTransform(&Main());
    EXPECT_EQ(Tiles().StrokeTransform.m[0], 2.0f); // the next: the view's
}

TEST_F(BrushTileTest, TheTilePreviewRendersOncePerViewportSizeAndThenOnlyCopies)
{
    EXPECT_EQ(Tiles().GetTilePreviewImage(), nullptr);
    std::vector<unsigned char> texture(8 * 8 * 4, 50);
    ASSERT_TRUE(Tiles().SetBrushTexture(texture.data(), 8, 8, 4, nullptr));
    // No renderer yet: the checker placeholder.
    EXPECT_EQ(Tiles().GetTilePreviewImage()->GetWidth(), 8);
    // The placeholder does not count as prepared, so a renderer installed later still gets its
    // turn.
    EXPECT_EQ(Tiles().TilePrepared, 0);

    CountingTileRenderer renderer;
    Tiles().SetTileViewRenderer(&renderer);
    TWEMImageMap* preview = Tiles().GetTilePreviewImage();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->GetWidth(), 800);
    EXPECT_EQ(preview->GetHeight(), 600);
    EXPECT_EQ(renderer.Renders, 1);
    EXPECT_EQ(At(*preview, 5, 5)[0], 10);
    EXPECT_EQ(Tiles().TilePrepared, 1);
    // Wiping the returned image does no lasting harm: the next call restores grey 10 from a kept
    // copy.
    preview->Fill(0);
    EXPECT_EQ(At(*Tiles().GetTilePreviewImage(), 5, 5)[0], 10); // copied again, not rendered
    EXPECT_EQ(renderer.Renders, 1);

    Main().SetViewportRect(0, 0, 640, 480);
    EXPECT_EQ(Tiles().GetTilePreviewImage()->GetWidth(), 640);
    // The kept render no longer fits the viewport's size, so it is made anew.
    EXPECT_EQ(renderer.Renders, 2);
    // A new texture renders again, a redraw of the viewport too.
    ASSERT_TRUE(Tiles().SetBrushTexture(texture.data(), 8, 8, 4, nullptr));
    Tiles().GetTilePreviewImage();
    EXPECT_EQ(renderer.Renders, 3);
    Views().RedrawViewport(&Main());
    Tiles().GetTilePreviewImage();
    EXPECT_EQ(renderer.Renders, 4);
    // A render that fails is tried again next time.
    renderer.Draws = false;
    Views().RedrawViewport(&Main());
    Tiles().GetTilePreviewImage();
    Tiles().GetTilePreviewImage();
    // Two calls, two attempts: renders 5 and 6. A failed render is not kept as prepared.
    EXPECT_EQ(renderer.Renders, 6);
}

TEST_F(BrushTileTest, ThePreviewShowsForTheTileViewAndForTilingPaintBrushes)
{
    EXPECT_FALSE(Tiles().ShowsTilePreview());
    std::vector<unsigned char> texture(4 * 2 * 4, 50);
    ASSERT_TRUE(Tiles().SetBrushTexture(texture.data(), 4, 2, 4, nullptr));
    // With no tool selected, an image and tiling switched on are enough.
    EXPECT_TRUE(Tiles().ShowsTilePreview());
    Tiles().TileBrushTexture = 0;
    EXPECT_FALSE(Tiles().ShowsTilePreview());
    // This view mode shows the preview even with tiling off.
    Views().SpecialViewMode = 2;
    EXPECT_TRUE(Tiles().ShowsTilePreview());
    Views().SpecialViewMode = 0;

    KVX_TouchupBrush paint;
    Tools().CurrentTool = &paint;
    EXPECT_FALSE(Tiles().ShowsTilePreview());
    EXPECT_FLOAT_EQ(Tiles().GetTipAspect(), 2.0f); // stamps the whole image
    Tiles().TileBrushTexture = 1;
    EXPECT_TRUE(Tiles().ShowsTilePreview());
    // A tiled texture does not shape the tip, so the aspect goes back to 1.
    EXPECT_EQ(Tiles().GetTipAspect(), 1.0f);
    paint.SetTypeIndex(KVX_PaintBrush_BaseV3::BlendSmudge);
    EXPECT_FALSE(Tiles().ShowsTilePreview());
    EXPECT_EQ(Tiles().GetTipAspect(), 1.0f); // the smudge uses no image
    paint.SetTypeIndex(0);
    Tiles().TileBrushTexture = 0;
    Tiles().TextureAspect = 0.0f;
    // A zero aspect is raised to a small positive minimum.
    EXPECT_FLOAT_EQ(Tiles().GetTipAspect(), 0.001f);
}
