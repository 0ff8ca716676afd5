// The retouch brush: its three modes' spacing, previews and brush images, the blur of the
// touch-up render on the render thread (passes from Strength, background left out), and
// the smudge source taken from the render at the press.
#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "Renderer/Renderer4/KVX_TouchupRenderManager.h"
#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/KVX_RetouchBrush.h"
#include "foundation/KVX_DepthBuffer.h"
#include "foundation/VirtualMemory.h"
#include "tests/brushes/PaintTestScene.h"
#include "tools/KVX_Parameter.h"

#include <string>
#include <vector>

namespace retouch_brush_test {

constexpr uint8_t Skin[3] = {100, 150, 200};

class RetouchBrushTest : public PaintSceneTest {
protected:
    RetouchBrushTest()
    {
        VirtualMemoryInit();
        Managers().BrushShapeManager->LoadDefaultShape(false);
        // The grid over [-0.5, 0.5]^2 (pixels 200 to 599 of the 800 x 800 view), one colour.
        ShrinkPaintGrid(Mesh(), 8, 0.5f);
        Rebuild();
        uint8_t* p = Map->GetPixels();
        for (int32_t i = 0; i < 64 * 64; ++i) std::copy(Skin, Skin + 3, p + i * 3);
        Map->MarkChanged();
        Tools().CurrentTool = &Retouch;
        Retouch.SetSize(0.1f);
        const float white[3] = {1.0f, 1.0f, 1.0f};
        std::copy(white, white + 3, GetApplication()->SecondaryColor);
    }
    ~RetouchBrushTest() override
    {
        Tools().CurrentTool = nullptr;
        VirtualMemoryShutdown();
    }
    static const uint8_t* Pixel(TWEMImageMap& image, int32_t x, int32_t y)
    {
        return image.GetPixels() +
               (size_t(y) * size_t(image.GetWidth()) + size_t(x)) * size_t(image.GetBytesPerPixel());
    }

    KVX_RetouchBrush Retouch;
};

} // namespace retouch_brush_test
using namespace retouch_brush_test;

TEST_F(RetouchBrushTest, EachModeHasItsSpacingPreviewAndBrushImage)
{
    EXPECT_STREQ(Retouch.GetName(), "Retouch Brush");
    EXPECT_EQ(Retouch.GetBlendMode(), 2);
    Retouch.SetSpacing(0.3f);
    struct Case {
        int32_t Mode;
        float Spacing;
        bool SpacingEnabled, MaskPreview, TouchupImage;
        TWEMImageMap* Image;
    };
    TWEMImageMap* render = &TouchupRendererSetup()->RenderedPixels;
    const Case cases[] = {
        {2, 0.3f, true, true, false, render},
        {3, 0.01f, false, false, true, &Retouch.TouchupImage},
        {4, 0.3f, true, true, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mode);
        Retouch.SetTypeIndex(c.Mode);
        Retouch.ClearParameters();
        Retouch.RebuildParameters();
        EXPECT_EQ(Retouch.GetSpacing(), c.Spacing);
        ASSERT_NE(Retouch.GetSpacingParameter(), nullptr);
        EXPECT_EQ(Retouch.GetSpacingParameter()->IsEnabled(), c.SpacingEnabled);
        EXPECT_EQ(Retouch.ShowsMaskPreview(), c.MaskPreview);
        EXPECT_EQ(Retouch.QueryModeFlag(), c.MaskPreview) << "the mode flag: Blur and Pixel Blur";
        EXPECT_EQ(Retouch.UsesTouchupImage(), c.TouchupImage);
        EXPECT_EQ(Retouch.GetBrushImage(), c.Image);
    }
}

TEST_F(RetouchBrushTest, BlurAveragesCoveredNeighboursOnlyRoundingHalfUp)
{
    // One row: five covered pixels with a bright one in the middle, then a bright
    // background pixel that no mean may take in.
    TWEMImageMap picture;
    KVX_DepthBuffer depth;
    const uint8_t values[6] = {0, 0, 255, 0, 0, 255};
    const auto reset = [&] {
        picture.SetSize(6, 1, 4);
        for (int32_t i = 0; i < 6; ++i)
            std::fill(picture.GetPixels() + i * 4, picture.GetPixels() + i * 4 + 4, values[i]);
        depth.SetSizeAndType(6, 1, KVX_DepthBuffer::TypeFloat);
        for (int32_t i = 0; i < 6; ++i) depth.GetDataFloat()[i] = i < 5 ? 0.5f : 0.0f;
    };
    const uint8_t background[3] = {10, 20, 30};
    struct Case {
        int32_t Passes;
        uint8_t Expected[5];
    };
    // One pass: 255 / 3 = 85; two: 85 / 2 = 42.5 gives 43, 170 / 3 = 56.7 gives 57.
    const Case cases[] = {{1, {0, 85, 85, 85, 0}}, {2, {43, 57, 85, 57, 43}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Passes);
        reset();
        ASSERT_TRUE(KVX_RetouchBrush::BlurCoveredPixels(picture, depth, c.Passes, background));
        for (int32_t i = 0; i < 5; ++i)
            for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(Pixel(picture, i, 0)[k], c.Expected[i]) << i << "," << k;
        const uint8_t* bg = Pixel(picture, 5, 0);
        EXPECT_EQ(std::vector<uint8_t>(bg, bg + 4), (std::vector<uint8_t>{10, 20, 30, 0}));
    }
    // A depth buffer of another size tells nothing: the picture stays.
    reset();
    depth.SetSizeAndType(5, 1, KVX_DepthBuffer::TypeFloat);
    EXPECT_FALSE(KVX_RetouchBrush::BlurCoveredPixels(picture, depth, 3, background));
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(Pixel(picture, i, 0)[0], values[i]);
}

TEST_F(RetouchBrushTest, ABlurRenderIsBlurredOnItsThreadByPassesFromStrength)
{
    for (const auto& [strength, passes] : {std::pair{0.0f, 1}, {0.5f, 10}, {1.0f, 20}}) {
        Retouch.SetStrength(strength);
        EXPECT_EQ(Retouch.GetBlurPasses(), passes) << strength;
    }
    // Twenty passes over the view's touch-up render: the object keeps its one colour to
    // its edge, the background takes the secondary colour with alpha 0.
    Retouch.PrepareViewportRender(&Main());
    EXPECT_EQ(Retouch.BlurPasses, 20);
    TWEMImageMap* render = Retouch.GetRenderedPixels();
    ASSERT_NE(render, nullptr);
    ASSERT_EQ(render->GetWidth(), 800);
    ASSERT_EQ(render->GetBytesPerPixel(), 4);
    for (const auto& [x, y] : {std::pair{400, 400}, {202, 400}, {400, 597}}) {
        const uint8_t* p = Pixel(*render, x, y);
        EXPECT_EQ(std::vector<uint8_t>(p, p + 3), std::vector<uint8_t>(Skin, Skin + 3)) << x << "," << y;
    }
    EXPECT_EQ(Pixel(*render, 400, 400)[3], 255);
    const uint8_t* bg = Pixel(*render, 10, 10);
    EXPECT_EQ(std::vector<uint8_t>(bg, bg + 4), (std::vector<uint8_t>{255, 255, 255, 0}));

    // Another mode's render is left as drawn.
    Retouch.SetTypeIndex(4);
    Retouch.PrepareViewportRender(&Main());
    EXPECT_EQ(TouchupRendererSetup()->CompletionCallback, nullptr);
    bg = Pixel(*Retouch.GetRenderedPixels(), 10, 10);
    EXPECT_EQ(std::vector<uint8_t>(bg, bg + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(RetouchBrushTest, SmudgeTakesItsSourceFromTheRenderAtThePress)
{
    Retouch.SetTypeIndex(3);
    KVX_BrushShapeManager& shapes = *Managers().BrushShapeManager;
    shapes.StrokeMask.SetSize(800, 800, 1);
    // The pointer on the object's right edge.
    Retouch.LastPoint = {0.5f, 0.0f};
    Retouch.PrepareViewportRender(&Main());
    ASSERT_EQ(Retouch.TouchupImage.GetWidth(), 800);
    ASSERT_EQ(Retouch.TouchupAlphaMaskImage.GetWidth(), 800);
    EXPECT_EQ(Pixel(Retouch.TouchupAlphaMaskImage, 400, 400)[0], 255);
    EXPECT_EQ(Pixel(Retouch.TouchupAlphaMaskImage, 700, 400)[0], 0);
    // Background next to the object takes its colour; far from it, the render's.
    const uint8_t* next = Pixel(Retouch.TouchupImage, 600, 400);
    EXPECT_EQ(std::vector<uint8_t>(next, next + 3), std::vector<uint8_t>(Skin, Skin + 3));
    EXPECT_EQ(Pixel(Retouch.TouchupImage, 700, 400)[0], 0);

    // The brush colour image: the render under the tip, opaque over the object only.
    const int32_t tw = shapes.TipMask.GetWidth(), th = shapes.TipMask.GetHeight();
    ASSERT_GT(tw, 8);
    ASSERT_EQ(Retouch.BrushColourImage.GetWidth(), tw);
    ASSERT_EQ(Retouch.AlphaMaskBrushImage.GetHeight(), th);
    const uint8_t* left = Pixel(Retouch.BrushColourImage, 2, th / 2);
    const uint8_t* right = Pixel(Retouch.BrushColourImage, tw - 3, th / 2);
    EXPECT_EQ(std::vector<uint8_t>(left, left + 4), (std::vector<uint8_t>{Skin[0], Skin[1], Skin[2], 255}));
    EXPECT_EQ(right[3], 0);
    EXPECT_EQ(Pixel(Retouch.AlphaMaskBrushImage, 2, th / 2)[0], 255);

    // Without a render: the box, and the view's images stay.
    TouchupRendererSetup()->RenderedPixels.SetSize(0, 0, 4);
    std::vector<std::string> boxes;
    Engine.Host.OnBox = [&](const TWEMBoxRequest& request) { boxes.push_back(request.Text); };
    Retouch.BuildSmudgeSource(&Main());
    EXPECT_EQ(boxes, (std::vector<std::string>{"TouchupRendererSetup()->RenderedPixels.GetPixels() == NULL"}));
    EXPECT_EQ(Retouch.TouchupImage.GetWidth(), 800);
    Engine.Host.OnBox = nullptr;
}
