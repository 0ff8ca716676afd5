// The touch-up brush's source images and preview colours on small render pictures whose
// bytes the test chooses: mode 43's image, the noise image and its generator, the
// background fill, the fallbacks when pictures are missing or of other sizes, the colour
// image, and the preview's colour per mode with the mask drawing in its place.
#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/touchup/KVX_TouchupBrush.h"
#include "foundation/BlendTables.h"
#include "foundation/Random.h"
#include "materials/LayerBlendModes.h"
#include "tests/brushes/PaintTestScene.h"
#include "tools/KVX_ToolDrawList.h"

#include <cstring>
#include <set>

namespace {

class SourceTestBrush : public KVX_TouchupBrush {
public:
    SourceTestBrush()
    {
        SetFirstType(0);
        SetLastType(43);
        SetTypeIndex(0);
    }
    bool ShowsMaskPreview() const override { return false; }
};

std::vector<std::string>& SourceToolTexts()
{
    static std::vector<std::string> lines;
    return lines;
}

uint32_t FixedNoiseSeed()
{
    return 123457;
}

// x moved toward y by w / 255, as the blend table does it.
uint8_t Mix(uint8_t x, uint8_t y, int w)
{
    return uint8_t(x + Div255Table[(int(y) - int(x)) * w + Div255TableOffset]);
}

} // namespace

class TouchupSourceTest : public PaintSceneTest {
protected:
    TouchupSourceTest()
    {
        BuildBlendTables();
        Tools().CurrentTool = &Touchup;
        View.r4s = &Render;
        Size(4, 1);
        Touchup.SetStrength(1.0f);
        const float blue[3] = {0.0f, 0.0f, 1.0f};
        std::copy(blue, blue + 3, GetApplication()->PrimaryColor);
        SourceToolTexts().clear();
        WEMSystem().SetToolTextCallback([](const char* text) { SourceToolTexts().push_back(text); });
    }
    ~TouchupSourceTest() override
    {
        WEMSystem().SetToolTextCallback(nullptr);
        KVX_TouchupBrush::SetNoiseSeedSource(nullptr);
        View.r4s = nullptr;
        Tools().CurrentTool = nullptr;
    }
    // The view, its pictures and the stroke mask at w x h; pictures zero.
    void Size(int32_t w, int32_t h)
    {
        View.SetViewportRect(0, 0, w, h);
        Render.RenderedPixels.SetSize(w, h, 4);
        Render.UnlitRenderedPixels.SetSize(w, h, 3);
        Render.ShadingPixels.SetSize(w, h, 1);
        Render.RenderedAlpha.SetSize(w, h, 3);
        Render.DepthBuffer.SetSize(size_t(w), size_t(h));
        std::fill(Render.DepthBuffer.GetDataFloat(), Render.DepthBuffer.GetDataFloat() + size_t(w) * size_t(h), 0.0f);
        Shapes().StrokeMask.SetSize(w, h, 1);
    }
    KVX_BrushShapeManager& Shapes() { return *Managers().BrushShapeManager; }
    uint8_t* TouchupPixel(int32_t c, int32_t r = 0)
    {
        return Touchup.TouchupImage.GetPixels() + (size_t(r) * size_t(Touchup.TouchupImage.GetWidth()) + size_t(c)) * 4;
    }
    void FillUnlit(uint8_t r, uint8_t g, uint8_t b)
    {
        uint8_t* p = Render.UnlitRenderedPixels.GetPixels();
        for (int32_t i = 0; i < Render.UnlitRenderedPixels.GetWidth() * Render.UnlitRenderedPixels.GetHeight(); ++i)
            p[3 * i] = r, p[3 * i + 1] = g, p[3 * i + 2] = b;
    }

    KVX_Viewport View;
    KVX_Renderer4State Render;
    SourceTestBrush Touchup;
};

TEST_F(TouchupSourceTest, ModeFortyThreeGivesAnAllWhiteImageOfTheViewsSize)
{
    Touchup.SetTypeIndex(43);
    FillUnlit(1, 2, 3);
    Touchup.PrepareSourceImage(&Mesh(), &View);
    ASSERT_EQ(Touchup.TouchupImage.GetWidth(), 4);
    ASSERT_EQ(Touchup.TouchupImage.GetBytesPerPixel(), 4);
    const uint8_t* p = Touchup.TouchupImage.GetPixels();
    EXPECT_TRUE(std::all_of(p, p + 16, [](uint8_t b) { return b == 255; }));
}

TEST_F(TouchupSourceTest, NoiseMovesChannelsByTheStrengthWithAGeneratorOfItsOwn)
{
    Size(16, 16);
    FillUnlit(100, 100, 100);
    Touchup.SetTypeIndex(37);
    for (const auto& [strength, step] : {std::pair{0.02f, 1}, {0.5f, 10}}) {
        SCOPED_TRACE(strength);
        Touchup.SetStrength(strength);
        Touchup.PrepareSourceImage(&Mesh(), &View);
        std::set<int> moves;
        for (int32_t i = 0; i < 256; ++i) {
            const uint8_t* p = TouchupPixel(i % 16, i / 16);
            // One draw per pixel moves all three channels alike.
            EXPECT_EQ(p[0], p[1]);
            EXPECT_EQ(p[0], p[2]);
            EXPECT_EQ(p[3], 255);
            moves.insert(int(p[0]) - 100);
        }
        EXPECT_EQ(moves, (std::set<int>{-step, 0, step}));
    }

    // The shared generator is drawn from once for the seed, and not at all with an
    // injected seed; the same seed gives the same image.
    SeedRandom(42);
    RandomBelow(100000);
    const int afterOneDraw = RandomBelow(1000000);
    SeedRandom(42);
    Touchup.PrepareSourceImage(&Mesh(), &View);
    EXPECT_EQ(RandomBelow(1000000), afterOneDraw);

    KVX_TouchupBrush::SetNoiseSeedSource(&FixedNoiseSeed);
    SeedRandom(42);
    const int first = RandomBelow(1000000);
    SeedRandom(42);
    Touchup.PrepareSourceImage(&Mesh(), &View);
    EXPECT_EQ(RandomBelow(1000000), first);
    const std::vector<uint8_t> once(Touchup.TouchupImage.GetPixels(), Touchup.TouchupImage.GetPixels() + 16 * 16 * 4);
    Touchup.PrepareSourceImage(&Mesh(), &View);
    EXPECT_EQ(std::vector<uint8_t>(Touchup.TouchupImage.GetPixels(), Touchup.TouchupImage.GetPixels() + 16 * 16 * 4),
              once);
}

TEST_F(TouchupSourceTest, MissingOrOddPicturesAreReadAtTheirOwnDepthOrGiveThePaintColour)
{
    Touchup.SetTypeIndex(37);
    Touchup.SetStrength(0.02f); // channels move by at most 1
    KVX_TouchupBrush::SetNoiseSeedSource(&FixedNoiseSeed);
    const auto near = [](const uint8_t* p, int r, int g, int b) {
        return std::abs(p[0] - r) <= 1 && std::abs(p[1] - g) <= 1 && std::abs(p[2] - b) <= 1;
    };
    // No unlit picture: the lit one, four bytes a pixel.
    Render.UnlitRenderedPixels.SetSize(0, 0, 3);
    uint8_t* lit = Render.RenderedPixels.GetPixels();
    for (int i = 0; i < 4; ++i) lit[4 * i] = 10, lit[4 * i + 1] = 20, lit[4 * i + 2] = 30, lit[4 * i + 3] = 40;
    Warnings().clear();
    Touchup.PrepareSourceImage(&Mesh(), &View);
    EXPECT_EQ(Warnings(), std::vector<std::string>{"UnlitRenderedPixels == NULL, using R4 normal pixels instead..."});
    for (int c = 0; c < 4; ++c) EXPECT_TRUE(near(TouchupPixel(c), 10, 20, 30)) << c;
    // No picture at all: the paint colour (blue).
    Render.RenderedPixels.SetSize(0, 0, 4);
    Touchup.PrepareSourceImage(&Mesh(), &View);
    ASSERT_EQ(Touchup.TouchupImage.GetWidth(), 4);
    for (int c = 0; c < 4; ++c) EXPECT_TRUE(near(TouchupPixel(c), 0, 0, 255)) << c;
    // A picture smaller than the view: what it does not hold is the paint colour.
    Render.UnlitRenderedPixels.SetSize(2, 1, 3);
    Render.UnlitRenderedPixels.Fill(60);
    Touchup.PrepareSourceImage(&Mesh(), &View);
    EXPECT_TRUE(near(TouchupPixel(1), 60, 60, 60));
    EXPECT_TRUE(near(TouchupPixel(2), 0, 0, 255));
}

TEST_F(TouchupSourceTest, TheRenderImageFillsBackgroundFromCoveredNeighboursOnly)
{
    Size(5, 3);
    // A ramp of colours; one covered pixel at (2, 1) of colour (90, 80, 70).
    uint8_t* unlit = Render.UnlitRenderedPixels.GetPixels();
    for (int i = 0; i < 15; ++i) unlit[3 * i] = uint8_t(i), unlit[3 * i + 1] = uint8_t(i + 1), unlit[3 * i + 2] = 5;
    unlit[3 * 7] = 90, unlit[3 * 7 + 1] = 80, unlit[3 * 7 + 2] = 70;
    Render.DepthBuffer.GetDataFloat()[7] = 0.5f;
    Touchup.BuildTouchupImageFromRender(&Mesh(), &View);
    ASSERT_EQ(Touchup.TouchupImage.GetWidth(), 5);
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 5; ++c) {
            const uint8_t* p = TouchupPixel(c, r);
            const int i = r * 5 + c;
            const bool next = std::abs(c - 2) <= 1;
            EXPECT_EQ(p[0], next ? 90 : i) << c << "," << r;
            EXPECT_EQ(p[1], next ? 80 : i + 1);
            EXPECT_EQ(p[3], 255);
        }
    EXPECT_EQ(Touchup.TouchupAlphaMaskImage.GetPixels()[14], 255);
    EXPECT_EQ(Touchup.BrushColourImage.GetWidth(), Shapes().TipMask.GetWidth());

    // A depth buffer of another size is read at its own: only what it holds is filled.
    Render.DepthBuffer.SetSize(2, 1);
    Render.DepthBuffer.GetDataFloat()[0] = 0.0f;
    Render.DepthBuffer.GetDataFloat()[1] = 1.0f;
    Touchup.BuildTouchupImageFromRender(&Mesh(), &View);
    EXPECT_EQ(TouchupPixel(0)[0], 1); // took pixel 1's colour
    EXPECT_EQ(TouchupPixel(2)[0], 2); // outside the depth buffer: kept
    EXPECT_EQ(TouchupPixel(0, 2)[0], 10);

    // Without the unlit picture: the message, and TouchupImage as it was.
    Render.UnlitRenderedPixels.SetSize(0, 0, 3);
    Engine.Host.ClearLog();
    Touchup.BuildTouchupImageFromRender(&Mesh(), &View);
    const TWEMHostLog log = Engine.Host.GetLog();
    ASSERT_EQ(log.Boxes.size(), 1u);
    EXPECT_EQ(log.Boxes[0].Text, "Viewport->r4s->UnlitRenderedPixels.GetPixels() == NULL");
    EXPECT_EQ(Touchup.TouchupImage.GetWidth(), 5);
}

TEST_F(TouchupSourceTest, TheColourImageIsThePaintColourAndRefusesAnOverlayOfAnotherSize)
{
    Touchup.BuildOverlayColourImage(&View);
    ASSERT_EQ(Touchup.TouchupImage.GetWidth(), 4);
    const uint8_t blue[4] = {0, 0, 255, 255};
    for (int c = 0; c < 4; ++c) EXPECT_EQ(0, std::memcmp(TouchupPixel(c), blue, 4));
    Shapes().StrokeMask.SetSize(4, 2, 1);
    Touchup.TouchupImage.Fill(7);
    Touchup.BuildOverlayColourImage(&View);
    EXPECT_EQ(SourceToolTexts(), std::vector<std::string>{"Overlay is not the same size as the viewport"});
    EXPECT_EQ(TouchupPixel(3)[2], 7);
}

class TouchupPreviewTest : public TouchupSourceTest {
protected:
    TouchupPreviewTest()
    {
        // Pixel 0 covered with the overlay full, 1 covered with it half, 2 covered without
        // overlay, 3 with overlay but not covered. Light 128 halves every colour.
        const uint8_t u[3] = {200, 100, 50};
        for (int i = 0; i < 4; ++i) std::memcpy(Render.UnlitRenderedPixels.GetPixels() + 3 * i, u, 3);
        Render.ShadingPixels.Fill(128);
        float* depth = Render.DepthBuffer.GetDataFloat();
        depth[0] = depth[1] = depth[2] = 1.0f;
        const uint8_t overlay[4] = {255, 128, 0, 255};
        std::memcpy(Shapes().StrokeMask.GetPixels(), overlay, 4);
        Touchup.TouchupImage.SetSize(4, 1, 4);
        const uint8_t p[4] = {10, 20, 30, 255};
        Touchup.TouchupImage.FillWithPixel(p);
        Touchup.TouchupAlphaMaskImage.SetSize(4, 1, 1);
        Touchup.TouchupAlphaMaskImage.Fill(255);
        const float grey[3] = {0.5f, 0.5f, 0.5f};
        std::copy(grey, grey + 3, GetApplication()->SecondaryColor);
    }
    std::vector<uint8_t> Preview(int32_t pixel)
    {
        const uint8_t* p = Touchup.PreviewImage.GetPixels() + 4 * pixel;
        return {p[0], p[1], p[2], p[3]};
    }
};

TEST_F(TouchupPreviewTest, EachModeGivesItsColourOnCoveredTouchedPixelsOnly)
{
    struct Case {
        int32_t Mode;
        std::vector<uint8_t> Colour; // of pixel 0: full overlay, opacity and paint alpha
    };
    const Case cases[] = {
        {0, {5, 10, 15, 255}}, {42, {5, 10, 15, 255}},   {3, {5, 10, 15, 255}},   {37, {5, 10, 15, 255}},
        {8, {3, 3, 2, 255}},   {11, {105, 60, 40, 255}}, {17, {95, 40, 10, 255}}, {21, {127, 127, 127, 255}},
        {30, {0, 0, 0, 255}},  {24, {104, 54, 28, 255}}, {32, {0, 0, 0, 255}},    {43, {63, 63, 63, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mode);
        Touchup.SetTypeIndex(c.Mode);
        SourceToolTexts().clear();
        ASSERT_TRUE(Touchup.BuildPreviewColours(&View));
        EXPECT_EQ(Preview(0), c.Colour);
        EXPECT_EQ(Preview(2)[3], 0); // no overlay: not drawn
        EXPECT_EQ(Preview(3)[3], 0); // not covered: not drawn
        const bool plain = c.Mode == 0 || c.Mode == 42;
        if (plain) {
            // Half the overlay: half way from U to P, then lit.
            const uint8_t t = Div255Table[128 * 255 + Div255TableOffset];
            EXPECT_EQ(Preview(1), (std::vector<uint8_t>{uint8_t((Mix(200, 10, t) * 128) >> 8),
                                                        uint8_t((Mix(100, 20, t) * 128) >> 8),
                                                        uint8_t((Mix(50, 30, t) * 128) >> 8), 255}));
            EXPECT_EQ(SourceToolTexts().size(), c.Mode == 0 ? 1u : 0u);
        }
    }

    // Hue: mode 13 at Strength 1 turns the hue byte by 85, mode 19 back by 85.
    for (const auto& [mode, turn] : {std::pair{13, 85}, {19, -85}}) {
        Touchup.SetTypeIndex(mode);
        ASSERT_TRUE(Touchup.BuildPreviewColours(&View));
        uint8_t hsl[3], rgb[3];
        const uint8_t u[3] = {200, 100, 50};
        RGBToHSL(hsl, u);
        hsl[0] = uint8_t(hsl[0] + turn);
        HSLToRGB(rgb, hsl);
        EXPECT_EQ(Preview(0),
                  (std::vector<uint8_t>{uint8_t(rgb[0] / 2), uint8_t(rgb[1] / 2), uint8_t(rgb[2] / 2), 255}));
    }

    // A masked mode where the mask is 0 shows the lit checkerboard.
    Touchup.TouchupAlphaMaskImage.Fill(0);
    Touchup.SetTypeIndex(8);
    ASSERT_TRUE(Touchup.BuildPreviewColours(&View));
    uint8_t first[3], second[3];
    GetApplication()->GetBackgroundColorBytes(first, second);
    EXPECT_EQ(Preview(0),
              (std::vector<uint8_t>{uint8_t(second[0] / 2), uint8_t(second[1] / 2), uint8_t(second[2] / 2), 255}));
    // A paint image smaller than the view reads nothing outside it.
    Touchup.TouchupImage.SetSize(1, 1, 4);
    Touchup.SetTypeIndex(0);
    EXPECT_TRUE(Touchup.BuildPreviewColours(&View));
}

TEST_F(TouchupPreviewTest, BlurAnEmptySourceOrAnOverlayOfAnotherSizeDrawNoPreview)
{
    KVX_ToolDrawList list(4, 1);
    const auto drawn = [&]() -> TWEMImageMap* {
        list.Clear();
        {
            KVX_ToolDrawScope scope(list);
            Touchup.DrawOverlayPreview(&View, 0.0f, 0.0f);
        }
        for (const KVX_DrawCommand& c : list.GetCommands())
            if (c.Op == KVX_DrawOp::DrawPixels) return c.Image;
        return nullptr;
    };
    EXPECT_EQ(drawn(), &Touchup.PreviewImage);
    Touchup.SetTypeIndex(2);
    EXPECT_EQ(drawn(), &Touchup.MaskImage);
    Touchup.SetTypeIndex(0);
    Touchup.TouchupImage.SetSize(0, 0, 4);
    EXPECT_EQ(drawn(), &Touchup.MaskImage);
    Shapes().StrokeMask.SetSize(4, 2, 1);
    SourceToolTexts().clear();
    EXPECT_EQ(drawn(), nullptr);
    EXPECT_EQ(SourceToolTexts(), std::vector<std::string>{"The overlay is not the same size as the viewport"});
}
