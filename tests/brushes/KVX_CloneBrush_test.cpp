// The clone brush through the tool framework's input driver: Alt-clicks, the offset fixed
// by the next press and kept, the swallowed release, strokes that paint what the real
// touch-up render shows at the offset place, the displaced preview image read from
// pictures of their own size, the pointer drawing and the Alt hint by the live keys.
#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "brushes/KVX_CloneBrush.h"
#include "brushes/KVX_TouchupVariants.h"
#include "brushes/TOverlay_Workhorse.h"
#include "core/KVX_UndoManager.h"
#include "foundation/BlendTables.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/VirtualMemory.h"
#include "tests/brushes/PaintTestScene.h"
#include "tests/support/ScriptedWindowHost.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_ToolDrawList.h"
#include "tools/KVX_ToolInputDriver.h"

#include <string>
#include <vector>

namespace clone_brush_test {

std::vector<std::string>& ToolTexts()
{
    static std::vector<std::string> lines;
    return lines;
}

std::vector<std::string>& Statuses()
{
    static std::vector<std::string> lines;
    return lines;
}

constexpr uint8_t Green[3] = {0, 200, 0}, Blue[3] = {0, 0, 200};

class CloneBrushTest : public PaintSceneTest {
protected:
    CloneBrushTest()
    {
        VirtualMemoryInit();
        BuildBlendTables();
        StartOverlayPainter();
        Managers().BrushShapeManager->LoadDefaultShape(false);
        CloneReferenceSet = CloneOffsetSet = CloneReferenceClick = CloneAltHeld = 0;
        CloneReferencePoint[0] = CloneReferencePoint[1] = 0.0f;
        Window.CanvasWidth = 0; // no pointer for the sampler: the driver's points alone
        ShrinkGrid();
        // The map: left half green, right half blue.
        uint8_t* p = Map->GetPixels();
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x)
                std::copy(x < 32 ? Green : Blue, (x < 32 ? Green : Blue) + 3, p + (y * 64 + x) * 3);
        Map->MarkChanged();
        Tools().CurrentTool = &Clone;
        Clone.SetSize(0.1f);
        Clone.SetStrength(1.0f);
        Clone.SetHardness(0.0f);
        Clone.SetDensity(1.0f);
        // The view as the software renderer drew it.
        KVX_Renderer4 renderer;
        KVX_Renderer4State& state = *Main().r4s;
        state.Reset(&Main());
        state.RendererKind = KVX_Renderer4State::SoftwareKind;
        state.DisplayMode = 4;
        state.MakeUnlitCopy = true;
        renderer.RenderViewport(&state);
        renderer.WaitForRenderThread();
        WEMSystem().ShowWarning("%s", "A new clone scene");
        Warnings().clear();
        ToolTexts().clear();
        Statuses().clear();
        WEMSystem().SetToolTextCallback([](const char* text) { ToolTexts().push_back(text); });
        WEMSystem().SetStatusCallback([](const char* text) { Statuses().push_back(text); });
    }
    ~CloneBrushTest() override
    {
        WEMSystem().SetToolTextCallback(nullptr);
        WEMSystem().SetStatusCallback(nullptr);
        StopOverlayPainter();
        Managers().UndoManager->ClearUndoList();
        Tools().CurrentTool = nullptr;
        VirtualMemoryShutdown();
    }
    // The grid over [-0.5, 0.5]^2: view x is u - 0.5.
    void ShrinkGrid()
    {
        ShrinkPaintGrid(Mesh(), 8, 0.5f);
        Rebuild();
    }
    const uint8_t* Texel(int32_t x, int32_t y) { return Map->GetPixels() + (size_t(y) * 64 + size_t(x)) * 3; }
    static bool Is(const uint8_t* texel, const uint8_t* colour) { return std::equal(colour, colour + 3, texel); }
    // Press, a short drag up and release, as a user paints a dab.
    bool Dab(float x, float y)
    {
        if (!Driver.Press(0, x, y)) return false;
        for (int k = 1; k <= 5; ++k) Driver.Drag(x, y + 0.02f * float(k));
        return Driver.Release(0, x, y + 0.1f);
    }
    void AltClick(float x, float y)
    {
        Driver.Keys.Press(platform::Key::Alt);
        EXPECT_FALSE(Driver.Press(0, x, y));
        EXPECT_FALSE(Driver.Release(0, x, y));
        Driver.Keys.ReleaseAll();
    }

    ScriptedWindowHost Window{1600, 1200};
    KVX_CloneBrush Clone;
    KVX_ToolInputDriver Driver{&Main()};
};

} // namespace clone_brush_test
using namespace clone_brush_test;

TEST_F(CloneBrushTest, ItPaintsOnlyInCloneModeWithResolutionInsteadOfType)
{
    EXPECT_STREQ(Clone.GetName(), "Clone Brush");
    EXPECT_EQ(Clone.GetBlendMode(), 42);
    Clone.SetTypeIndex(0);
    Clone.ClearParameters();
    Clone.RebuildParameters();
    EXPECT_EQ(Clone.GetBlendMode(), 42);
    EXPECT_EQ(Clone.FindParameterByName(UIText(837)), nullptr);
    KVX_Parameter* resolution = Clone.FindParameterByName(UIText(1651));
    ASSERT_NE(resolution, nullptr);
    EXPECT_EQ(resolution->Value, &TouchupResolution);
    EXPECT_EQ(resolution->GetDisplayMin(), 100.0f);
    EXPECT_EQ(resolution->GetDisplayMax(), 1000.0f);
    EXPECT_FALSE(Clone.QueryModeFlag());
    EXPECT_TRUE(Clone.NeedsViewportRender());
    // A loaded, untiled brush texture never becomes the clone's source.
    KVX_BrushTileManager& tiles = *Managers().BrushTileManager;
    tiles.HasBrushImage = 1;
    tiles.TileBrushTexture = 0;
    EXPECT_FALSE(Clone.UsesTouchupImage());
    EXPECT_FALSE(Clone.NeedsTexturePass());
    tiles.HasBrushImage = 0;
    tiles.TileBrushTexture = 1;
}

TEST_F(CloneBrushTest, TheReferenceAndTheOffsetFollowAltClicksAndTheNextPress)
{
    // No reference yet: a warning and no stroke.
    EXPECT_FALSE(Driver.Press(0, -0.3f, 0.1f));
    EXPECT_FALSE(Driver.Release(0, -0.3f, 0.1f));
    EXPECT_EQ(Warnings(), (std::vector<std::string>{UIText(410)}));
    EXPECT_FALSE(Tools().IsStrokeActive());

    // The Alt-click's press and release start and end nothing.
    Driver.Keys.Press(platform::Key::Alt);
    EXPECT_FALSE(Driver.Press(0, 0.2f, 0.1f));
    EXPECT_TRUE(CloneReferenceClick);
    EXPECT_FALSE(Clone.StrokeOpen);
    EXPECT_FALSE(Driver.Release(0, 0.2f, 0.1f));
    Driver.Keys.ReleaseAll();
    EXPECT_FALSE(Tools().IsStrokeActive());
    EXPECT_EQ(ToolTexts(), (std::vector<std::string>{"Reference point is {0.200, 0.100}"}));
    EXPECT_TRUE(CloneReferenceSet);
    EXPECT_FALSE(CloneOffsetSet);

    // The next press fixes the offset, reference minus press; later presses keep it.
    ToolTexts().clear();
    ASSERT_TRUE(Driver.Press(0, -0.3f, 0.1f));
    EXPECT_FALSE(CloneReferenceClick);
    EXPECT_TRUE(Clone.StrokeOpen);
    EXPECT_TRUE(Driver.Release(0, -0.3f, 0.1f));
    ASSERT_FALSE(ToolTexts().empty());
    EXPECT_EQ(ToolTexts()[0], "Offset is {0.500, 0.000}");
    EXPECT_TRUE(CloneOffsetSet);
    ASSERT_TRUE(Driver.Press(0, 0.4f, -0.4f));
    EXPECT_TRUE(Driver.Release(0, 0.4f, -0.4f));
    EXPECT_FLOAT_EQ(Clone.SourceOffsetX, 0.5f);
    EXPECT_FLOAT_EQ(Clone.SourceOffsetY, 0.0f);

    // The state is the program's: another clone brush finds the reference set.
    KVX_CloneBrush other;
    EXPECT_TRUE(other.ShowsReferenceMark());
    // A new Alt-click waits for a new offset.
    AltClick(-0.1f, -0.2f);
    EXPECT_TRUE(CloneReferenceSet);
    EXPECT_FALSE(CloneOffsetSet);
}

TEST_F(CloneBrushTest, AStrokePaintsWhatTheRenderShowsAtTheOffsetAndNotTheBackground)
{
    // Reference on the blue half, strokes on the green half: they paint blue.
    AltClick(0.25f, 0.0f);
    ASSERT_TRUE(Dab(-0.25f, 0.0f));
    EXPECT_FLOAT_EQ(Clone.SourceOffsetX, 0.5f);
    for (const auto& [x, y] : {std::pair{16, 32}, {16, 36}}) EXPECT_TRUE(Is(Texel(x, y), Blue)) << x << "," << y;
    EXPECT_TRUE(Is(Texel(16, 10), Green));
    EXPECT_TRUE(Is(Texel(5, 32), Green));
    EXPECT_TRUE(Managers().UndoManager->CanUndo());

    // The same offset from the blue half reads beyond the object: nothing changes there.
    ASSERT_TRUE(Dab(0.3f, 0.0f));
    for (const auto& [x, y] : {std::pair{51, 32}, {51, 36}}) EXPECT_TRUE(Is(Texel(x, y), Blue)) << x << "," << y;
}

TEST_F(CloneBrushTest, TheSourceImageReadsEachPictureAtItsOwnSize)
{
    // An 800 x 600 view whose picture and depth are 400 x 300 (a render before a resize).
    Main().SetViewportRect(0, 0, 800, 600);
    KVX_Renderer4State& render = *Main().r4s;
    render.RenderedPixels.SetSize(400, 300, 4);
    render.RenderedRGB.SetSize(0, 0, 3);
    uint8_t* p = render.RenderedPixels.GetPixels();
    for (int32_t r = 0; r < 300; ++r)
        for (int32_t c = 0; c < 400; ++c) {
            uint8_t* q = p + (r * 400 + c) * 4;
            q[0] = uint8_t(c % 251);
            q[1] = uint8_t(r);
            q[2] = 7;
            q[3] = 255;
        }
    render.DepthBuffer.SetSizeAndType(400, 300, KVX_DepthBuffer::TypeFloat);
    float* z = render.DepthBuffer.GetDataFloat();
    // Columns 150 to 249 are background; the rest shows the object.
    for (int32_t r = 0; r < 300; ++r)
        for (int32_t c = 0; c < 400; ++c) z[r * 400 + c] = c < 150 || c >= 250 ? 0.5f : 0.0f;
    Clone.SourceOffsetX = -0.5f;
    Clone.SourceOffsetY = 0.0f;
    Clone.BuildCloneSourceImage(&Main());
    EXPECT_EQ(ToolTexts(), (std::vector<std::string>{"Offset = 600,0, 0.750, 0.000"}));
    TWEMImageMap& image = Clone.TouchupImage;
    ASSERT_EQ(image.GetWidth(), 800);
    ASSERT_EQ(image.GetHeight(), 600);
    ASSERT_EQ(image.GetBytesPerPixel(), 4);
    // The source of pixel (x, y) is column (x + 600) mod 800 of row y.
    struct Case {
        int32_t X, Y;
        uint8_t R, G, Alpha;
    };
    const Case cases[] = {
        {300, 10, 100, 10, 255},  // both show the object
        {300, 299, 100, 43, 255}, // the last row both hold
        {220, 10, 20, 10, 0},     // the pixel is background, its source not
        {350, 10, 150, 10, 0},    // the source is background
        {500, 10, 49, 10, 0},     // the pixel lies beyond the depth buffer
        {100, 10, 0, 0, 0},       // the source, column 700, lies beyond the picture
        {300, 300, 0, 0, 0},      // a row neither holds
    };
    const uint8_t* out = image.GetPixels();
    for (const Case& c : cases) {
        const uint8_t* q = out + (size_t(c.Y) * 800 + size_t(c.X)) * 4;
        EXPECT_EQ(q[0], c.R) << c.X << "," << c.Y;
        EXPECT_EQ(q[1], c.G) << c.X << "," << c.Y;
        EXPECT_EQ(q[2], c.R || c.G ? 7 : 0) << c.X << "," << c.Y;
        EXPECT_EQ(q[3], c.Alpha) << c.X << "," << c.Y;
    }
}

TEST_F(CloneBrushTest, ThePointerShowsTheCrossAndTheOutlineByTheLiveKeys)
{
    KVX_ToolDrawList list(Main().Width, Main().Height);
    // Where the cross is drawn (its vertical segment's centre) and whether the outline is.
    struct Seen {
        std::vector<std::pair<float, float>> Crosses;
        std::vector<float> CrossAlphas;
        bool Outline = false;
    };
    const auto draw = [&](float x, float y) {
        list.Clear();
        Driver.DrawOverlay(list, x, y);
        Seen seen;
        float alpha = 1.0f;
        const std::vector<KVX_DrawCommand>& commands = list.GetCommands();
        for (size_t i = 0; i < commands.size(); ++i) {
            const KVX_DrawCommand& c = commands[i];
            if (c.Op == KVX_DrawOp::Colour) alpha = c.V[3];
            if (c.Op == KVX_DrawOp::Ortho) seen.Outline = true;
            if (c.Op == KVX_DrawOp::Begin && c.Primitive == KVX_DrawPrimitive::Lines && i + 2 < commands.size() &&
                commands[i + 1].Op == KVX_DrawOp::Vertex) {
                const float* a = commands[i + 1].V;
                const float* b = commands[i + 2].V;
                seen.Crosses.push_back({a[0], (a[1] + b[1]) * 0.5f});
                seen.CrossAlphas.push_back(alpha);
            }
        }
        return seen;
    };
    // Nothing set, no key: the outline only.
    Seen seen = draw(0.1f, 0.2f);
    EXPECT_TRUE(seen.Outline);
    EXPECT_TRUE(seen.Crosses.empty());
    // Alt alone: the cross at the pointer, opaque (black then white), no outline.
    Driver.Keys.Press(platform::Key::Alt);
    seen = draw(0.1f, 0.2f);
    EXPECT_FALSE(seen.Outline);
    ASSERT_EQ(seen.Crosses.size(), 2u);
    EXPECT_FLOAT_EQ(seen.Crosses[0].first, 0.1f);
    EXPECT_FLOAT_EQ(seen.Crosses[0].second, 0.2f);
    EXPECT_EQ(seen.CrossAlphas, (std::vector<float>{1.0f, 1.0f}));
    // Alt with Shift: the outline, and the cross half transparent at the centre (no offset yet).
    Driver.Keys.Press(platform::Key::Shift);
    seen = draw(0.1f, 0.2f);
    EXPECT_TRUE(seen.Outline);
    ASSERT_EQ(seen.Crosses.size(), 2u);
    EXPECT_FLOAT_EQ(seen.Crosses[0].first, 0.0f);
    EXPECT_EQ(seen.CrossAlphas, (std::vector<float>{0.5f, 0.5f}));
    Driver.Keys.ReleaseAll();
    // With an offset: the cross where the source is.
    AltClick(0.3f, 0.3f);
    ASSERT_TRUE(Dab(0.1f, 0.1f));
    seen = draw(-0.2f, 0.0f);
    EXPECT_TRUE(seen.Outline);
    ASSERT_EQ(seen.Crosses.size(), 2u);
    EXPECT_NEAR(seen.Crosses[0].first, 0.0f, 1e-6f);
    EXPECT_NEAR(seen.Crosses[0].second, 0.2f, 1e-6f);
}

TEST_F(CloneBrushTest, TakingAndLettingGoOfAltAloneHintsAndRepaints)
{
    struct Step {
        std::vector<platform::Key> Held;
        bool Redraw;
        bool Hint;
    };
    const Step steps[] = {
        {{}, false, false},
        {{platform::Key::Alt}, true, true},
        {{platform::Key::Alt}, false, false},
        {{platform::Key::Alt, platform::Key::Control}, true, false},
        {{}, false, false},
        {{platform::Key::Alt}, true, true},
        {{}, true, false},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        Driver.Keys.ReleaseAll();
        for (platform::Key key : steps[i].Held) Driver.Keys.Press(key);
        const int redraws = Window.RedrawRequests;
        Statuses().clear();
        WEMSystem().ShowStatus("%s", "between");
        Statuses().clear();
        EXPECT_TRUE(Clone.OnIdle(&Mesh(), &Main()));
        EXPECT_EQ(Window.RedrawRequests - redraws, steps[i].Redraw ? 1 : 0);
        EXPECT_EQ(Statuses(), steps[i].Hint ? std::vector<std::string>{UIText(410)} : std::vector<std::string>{});
    }
    Driver.Keys.ReleaseAll();
}
