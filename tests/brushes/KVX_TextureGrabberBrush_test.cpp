// The texture picker through the input driver on the main viewport's rendered pictures: the
// region and its clipping, the colour and alpha sources, the freehand mask, the feather
// passes, the refusals and the dashed outline.
#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "brushes/KVX_BrushTileManager.h"
#include "brushes/KVX_TextureGrabberBrush.h"
#include "foundation/TWEMLanguage.h"
#include "tests/tools/ToolTestScene.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_ToolDrawList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace texture_grabber_test {

// The lit picture holds (column, row, 1, alpha), the unlit one (column + 100, row + 100, 2),
// both by low bytes; alpha is 200 in a disc around (300, 200) and 0 outside.
void FillPictures(KVX_Renderer4State& render, int32_t w, int32_t h)
{
    render.RenderedPixels.SetSize(w, h, 4);
    render.UnlitRenderedPixels.SetSize(w, h, 3);
    unsigned char* lit = render.RenderedPixels.GetPixels();
    unsigned char* unlit = render.UnlitRenderedPixels.GetPixels();
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c) {
            const size_t i = size_t(r) * size_t(w) + size_t(c);
            const float dx = float(c - 300), dy = float(r - 200);
            lit[4 * i] = uint8_t(c);
            lit[4 * i + 1] = uint8_t(r);
            lit[4 * i + 2] = 1;
            lit[4 * i + 3] = dx * dx + dy * dy < 150.0f * 150.0f ? 200 : 0;
            unlit[3 * i] = uint8_t(c + 100);
            unlit[3 * i + 1] = uint8_t(r + 100);
            unlit[3 * i + 2] = 2;
        }
}

class TextureGrabberTest : public ToolTestScene {
protected:
    TextureGrabberTest()
    {
        UseTool(Grabber);
        Grabber.Feather = 0.0f;
        FillPictures(*Main().r4s, 800, 600);
        Tiles().HasBrushImage = 0;
    }

    KVX_BrushTileManager& Tiles() { return *Managers().BrushTileManager; }
    // Viewport coordinates of the centre of pixel (column, row from the bottom).
    float X(float column) const { return (column + 0.5f) / 400.0f - 1.0f; }
    float Y(float row) const { return (row + 0.5f) / 300.0f - 1.0f; }
    // The texture's pixel (column, row), RGBA.
    const unsigned char* Texel(int32_t c, int32_t r)
    {
        TWEMImageMap& t = Tiles().SourceImage;
        return t.GetPixels() + (size_t(r) * size_t(t.GetWidth()) + size_t(c)) * 4;
    }
    // A press, drag points and the release; the release's answer.
    bool Drag(std::vector<std::pair<float, float>> pixels)
    {
        const auto [px, py] = pixels.front();
        EXPECT_TRUE(Driver->Press(0, X(px), Y(py)));
        for (size_t i = 1; i + 1 < pixels.size(); ++i) Driver->Drag(X(pixels[i].first), Y(pixels[i].second));
        const auto [rx, ry] = pixels.back();
        return Driver->Release(0, X(rx), Y(ry));
    }

    KVX_TextureGrabberBrush Grabber;
};

} // namespace texture_grabber_test
using namespace texture_grabber_test;

TEST_F(TextureGrabberTest, OffersFeatherFreehandAndUnlitOnly)
{
    ASSERT_EQ(Grabber.GetParameterCount(), 3u);
    EXPECT_EQ(Grabber.GetParameter(0)->Value, &Grabber.Feather);
    EXPECT_EQ(Grabber.GetParameter(0)->GetDisplayMax(), 100.0f);
    EXPECT_EQ(Grabber.GetParameter(1)->Value, &Grabber.Freehand);
    EXPECT_EQ(Grabber.GetParameter(2)->Value, &Grabber.PickUnlitColors);
    EXPECT_STREQ(Grabber.GetName(), "Texture Picker");
    EXPECT_FALSE(Grabber.BehaviourFlags & (KVX_Tool::MirrorPaintingAllowed | KVX_Tool::SymmetryAware));
    EXPECT_FALSE(Grabber.HidesSystemCursor());
    EXPECT_FALSE(Grabber.LimitedToSelection());
}

TEST_F(TextureGrabberTest, TheRectangleTakesColoursFromTheChosenPictureAndAlphaFromTheLitOne)
{
    for (const unsigned char unlit : {1, 0}) {
        SCOPED_TRACE(int(unlit));
        Grabber.PickUnlitColors = unlit;
        ClearEventQueues();
        // Dragged from the upper right to the lower left: the corners are sorted.
        ASSERT_TRUE(Drag({{340, 230}, {320, 210}, {300, 190}}));
        ASSERT_TRUE(Tiles().HasBrushImage);
        TWEMImageMap& t = Tiles().SourceImage;
        ASSERT_EQ(t.GetWidth(), 41);
        ASSERT_EQ(t.GetHeight(), 41);
        for (int32_t r = 0; r < 41; r += 8)
            for (int32_t c = 0; c < 41; c += 8) {
                const unsigned char* p = Texel(c, r);
                const int32_t column = 300 + c, row = 190 + r;
                EXPECT_EQ(p[0], uint8_t(unlit ? column + 100 : column));
                EXPECT_EQ(p[1], uint8_t(unlit ? row + 100 : row));
                EXPECT_EQ(p[2], unlit ? 2 : 1);
                EXPECT_EQ(p[3], 200);
            }
        EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{12016});
    }
}

TEST_F(TextureGrabberTest, ARegionIsClippedToTheViewportAndToPicturesOfAnotherSize)
{
    // Beyond the lower left corner of the 800 x 600 view.
    ASSERT_TRUE(Drag({{-50, -40}, {9, 4}}));
    EXPECT_EQ(Tiles().SourceImage.GetWidth(), 10);
    EXPECT_EQ(Tiles().SourceImage.GetHeight(), 5);
    EXPECT_EQ(Texel(0, 0)[0], 100);

    // Pictures of 400 x 300 (a render before a resize): read only where they have pixels.
    FillPictures(*Main().r4s, 400, 300);
    ASSERT_TRUE(Drag({{390, 290}, {700, 500}}));
    EXPECT_EQ(Tiles().SourceImage.GetWidth(), 10);
    EXPECT_EQ(Tiles().SourceImage.GetHeight(), 10);
    EXPECT_EQ(Texel(9, 9)[0], uint8_t(399 + 100));
    // Wholly outside them: nothing to pick.
    EXPECT_FALSE(Drag({{500, 400}, {700, 500}}));
}

TEST_F(TextureGrabberTest, RefusalsLeaveTheBrushTextureAsItWas)
{
    ASSERT_TRUE(Drag({{10, 10}, {20, 20}}));
    const std::vector<unsigned char> before(Tiles().SourceImage.GetPixels(),
                                            Tiles().SourceImage.GetPixels() + Tiles().SourceImage.GetByteCount());
    ClearEventQueues();

    // A click, and a drag one pixel wide.
    EXPECT_FALSE(Drag({{100, 100}, {100, 100}}));
    EXPECT_FALSE(Drag({{100, 100}, {100, 140}}));
    // A lit picture without alpha.
    Main().r4s->RenderedPixels.SetColorDepth(3);
    EXPECT_FALSE(Drag({{100, 100}, {140, 140}}));
    FillPictures(*Main().r4s, 800, 600);
    // A view that shows no texture channel: the warning at the press.
    Main().DisplayMode = 1;
    Lines().clear();
    EXPECT_FALSE(Driver->Press(0, X(100), Y(100)));
    EXPECT_FALSE(Driver->Release(0, X(140), Y(140)));
    EXPECT_EQ(Lines(), (std::vector<std::string>{std::string("! ") + UIText(1075)}));
    Main().DisplayMode = 3;

    EXPECT_EQ(Tiles().SourceImage.GetWidth(), 11);
    EXPECT_EQ(std::memcmp(Tiles().SourceImage.GetPixels(), before.data(), before.size()), 0);
    EXPECT_TRUE(TakeQueuedEventIDs().empty());
}

TEST_F(TextureGrabberTest, FreehandTakesThePathsBoxAndClearsWhatLiesOutsideIt)
{
    Grabber.Freehand = 1;
    // A right triangle; the press and release points lie far outside its box.
    ASSERT_TRUE(Drag({{100, 100}, {280, 180}, {320, 180}, {320, 220}, {280, 180}, {500, 400}}));
    TWEMImageMap& t = Tiles().SourceImage;
    ASSERT_EQ(t.GetWidth(), 41);
    ASSERT_EQ(t.GetHeight(), 41);
    EXPECT_EQ(Texel(0, 0)[0], uint8_t(280 + 100));
    // Below the diagonal from (0, 0) to (40, 40) is inside.
    EXPECT_EQ(Texel(30, 5)[3], 200);
    EXPECT_EQ(Texel(39, 35)[3], 200);
    EXPECT_EQ(Texel(5, 30)[3], 0);
    EXPECT_EQ(Texel(10, 35)[3], 0);

    // Without a drag event the rectangle between press and release is picked.
    Grabber.Feather = 0.0f;
    ASSERT_TRUE(Drag({{290, 190}, {310, 200}}));
    EXPECT_EQ(t.GetWidth(), 21);
    EXPECT_EQ(t.GetHeight(), 11);
    EXPECT_EQ(Texel(0, 10)[3], 200);
}

TEST_F(TextureGrabberTest, FeatherRunsPassesGrowingWithTheDiagonal)
{
    struct Case {
        int32_t W, H;
        float Feather;
        int32_t Passes;
    };
    const Case cases[] = {
        {101, 101, 0.1f, 14}, {101, 101, 0.0f, 0}, {2, 2, 1.0f, 1}, {41, 31, 1.0f, 50}, {41, 31, 0.5f, 25}};
    for (const Case& c : cases)
        EXPECT_EQ(KVX_TextureGrabberBrush::FeatherPasses(c.W, c.H, c.Feather), c.Passes)
            << c.W << " x " << c.H << " at " << c.Feather;

    // The pick's edge (the disc's rim crosses it) bled and blurred by those passes.
    ASSERT_TRUE(Drag({{120, 150}, {160, 180}}));
    TWEMImageMap hard;
    hard.CopyPixelsFrom(Tiles().SourceImage);
    Grabber.Feather = 0.5f;
    ASSERT_TRUE(Drag({{120, 150}, {160, 180}}));
    hard.BleedColours(25);
    hard.BlurAlpha(25);
    ASSERT_EQ(Tiles().SourceImage.GetByteCount(), hard.GetByteCount());
    EXPECT_EQ(std::memcmp(Tiles().SourceImage.GetPixels(), hard.GetPixels(), hard.GetByteCount()), 0);
    // The tile images follow the feathered texture.
    EXPECT_EQ(Tiles().ColourisedImage.GetPixels()[3], hard.GetPixels()[3]);
}

TEST_F(TextureGrabberTest, TheOutlineIsDashedBlackAndWhileWhileTheButtonIsHeld)
{
    const auto outline = [&](float x, float y) {
        KVX_ToolDrawList list(800, 600);
        Driver->DrawOverlay(list, x, y);
        std::vector<KVX_DrawCommand> kept;
        for (const KVX_DrawCommand& c : list.GetCommands())
            if (c.Op != KVX_DrawOp::LineWidth) kept.push_back(c);
        return kept;
    };
    ASSERT_TRUE(Driver->Press(0, -0.5f, -0.5f));
    std::vector<KVX_DrawCommand> drawn = outline(0.25f, 0.5f);
    ASSERT_EQ(drawn.size(), 17u);
    for (int pass = 0; pass < 2; ++pass) {
        const KVX_DrawCommand* c = &drawn[size_t(pass) * 8];
        EXPECT_EQ(c[0].Op, KVX_DrawOp::LineStipple);
        EXPECT_EQ(c[0].Pattern, pass == 0 ? 0xAAAA : 0x5555);
        EXPECT_EQ(c[1].V[0], float(pass));
        EXPECT_EQ(c[2].Primitive, KVX_DrawPrimitive::LineLoop);
        const float corners[4][2] = {{-0.5f, -0.5f}, {0.25f, -0.5f}, {0.25f, 0.5f}, {-0.5f, 0.5f}};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(c[3 + k].V[0], corners[k][0]);
            EXPECT_EQ(c[3 + k].V[1], corners[k][1]);
        }
    }
    EXPECT_FALSE(drawn.back().On);

    // Freehand: an open strip through the path.
    Grabber.Freehand = 1;
    Driver->Drag(0.0f, 0.0f);
    Driver->Drag(0.1f, 0.2f);
    drawn = outline(0.1f, 0.2f);
    ASSERT_EQ(drawn.size(), 13u);
    EXPECT_EQ(drawn[2].Primitive, KVX_DrawPrimitive::LineStrip);
    EXPECT_EQ(drawn[4].V[1], 0.2f);

    Driver->Release(0, 0.1f, 0.2f);
    EXPECT_TRUE(outline(0.1f, 0.2f).empty());
}
