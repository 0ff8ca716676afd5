// The touch-up brush's preview and mask drawing played into a GL context: the picture read
// back must be the view's own where nothing was computed and the computed colours
// elsewhere. A failing comparison leaves both pictures as PNG files.
#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/touchup/KVX_TouchupBrush.h"
#include "brushes/touchup/KVX_TouchupCapture.h"
#include "core/KVX_Application.h"
#include "foundation/BlendTables.h"
#include "materials/KVX_Layer.h"
#include "tests/brushes/PaintTestScene.h"
#include "tests/foundation/GLTestContext.h"
#include "tools/KVX_ToolDrawList.h"

#include <GL/gl.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

constexpr int Side = GLTestContext::Width;
constexpr uint8_t Grey = 64;

class GLTestTouchupBrush : public KVX_TouchupBrush {
public:
    GLTestTouchupBrush()
    {
        SetFirstType(0);
        SetLastType(43);
        SetTypeIndex(8);
    }
    bool ShowsMaskPreview() const override { return false; }
    // The outline the mask drawing adds has tests of its own: here only the overlay.
    void DrawCursor(KVX_Viewport*, float, float) override {}
};

// The picture as RGBA bytes into a PNG beside the test program, for a failing comparison.
void SavePicture(const std::vector<unsigned char>& rgba, const std::string& name)
{
    std::filesystem::create_directories(VP_FAILURE_PICTURES);
    TWEMImageMap image;
    image.SetSize(Side, Side, 4);
    std::memcpy(image.GetPixels(), rgba.data(), rgba.size());
    image.SaveToFile(std::string(VP_FAILURE_PICTURES) + "/" + name + ".png");
}

} // namespace

class TouchupOverlayGLTest : public PaintSceneTest {
protected:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        const char* required = std::getenv("VP_REQUIRE_GL");
        if ((!display || !*display) && !(required && *required)) GTEST_SKIP() << "no X display";
        ASSERT_TRUE(SharedGLContext().IsReady()) << SharedGLContext().Error();
        ResetTestCanvas();
        BuildBlendTables();
        Tools().CurrentTool = &Touchup;
        Touchup.SetStrength(1.0f);
        View.r4s = &Render;
        View.SetViewportRect(0, 0, Side, Side);
        // A ramp of unlit colours, lit at 200, covered inside a square, overlay a disc.
        Render.RenderedPixels.SetSize(Side, Side, 4);
        Render.UnlitRenderedPixels.SetSize(Side, Side, 3);
        Render.ShadingPixels.SetSize(Side, Side, 1);
        Render.ShadingPixels.Fill(200);
        Render.DepthBuffer.SetSize(Side, Side);
        Shapes().StrokeMask.SetSize(Side, Side, 1);
        uint8_t* unlit = Render.UnlitRenderedPixels.GetPixels();
        float* depth = Render.DepthBuffer.GetDataFloat();
        uint8_t* overlay = Shapes().StrokeMask.GetPixels();
        for (int r = 0; r < Side; ++r)
            for (int c = 0; c < Side; ++c) {
                const size_t i = size_t(r) * Side + size_t(c);
                unlit[3 * i] = uint8_t(c), unlit[3 * i + 1] = uint8_t(r), unlit[3 * i + 2] = 128;
                depth[i] = c >= 32 && c < 224 && r >= 32 && r < 224 ? 1.0f : 0.0f;
                const int dx = c - 128, dy = r - 128;
                overlay[i] = dx * dx + dy * dy < 100 * 100 ? uint8_t(255 - (dx * dx + dy * dy) / 40) : 0;
            }
        Touchup.TouchupImage.SetSize(Side, Side, 4);
        const uint8_t paint[4] = {250, 240, 60, 255};
        Touchup.TouchupImage.FillWithPixel(paint);
        Touchup.TouchupAlphaMaskImage.SetSize(Side, Side, 1);
        Touchup.TouchupAlphaMaskImage.Fill(255);
        Started = true;
    }
    void TearDown() override
    {
        if (!Started) return;
        View.r4s = nullptr;
        Tools().CurrentTool = nullptr;
    }
    KVX_BrushShapeManager& Shapes() { return *Managers().BrushShapeManager; }

    // The overlay drawn over a grey view, read back, against the image it handed over.
    void ExpectPicture(const char* name)
    {
        glClearColor(Grey / 255.0f, Grey / 255.0f, Grey / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        KVX_ToolDrawList list(Side, Side);
        TWEMImageMap* drawn = nullptr;
        {
            KVX_ToolDrawScope scope(list);
            Touchup.DrawOverlayPreview(&View, 0.0f, 0.0f);
        }
        for (const KVX_DrawCommand& c : list.GetCommands())
            if (c.Op == KVX_DrawOp::DrawPixels) drawn = c.Image;
        ASSERT_NE(drawn, nullptr);
        ReplayToolDrawList(list);
        const std::vector<unsigned char> got = ReadBackRGBA(0, 0, Side, Side);
        std::vector<unsigned char> want(got.size());
        const uint8_t* colours = drawn->GetPixels();
        int drawnPixels = 0;
        for (size_t i = 0; i < size_t(Side) * Side; ++i) {
            const uint8_t a = colours[4 * i + 3];
            drawnPixels += a != 0;
            for (int k = 0; k < 3; ++k)
                want[4 * i + k] = uint8_t((colours[4 * i + k] * a + Grey * (255 - a) + 127) / 255);
            want[4 * i + 3] = 255;
        }
        EXPECT_GT(drawnPixels, 1000);
        // Blending in the GL rounds its own way: a step either side is the same colour.
        int off = 0, worst = 0;
        for (size_t i = 0; i < got.size(); i += 4)
            for (int k = 0; k < 3; ++k) {
                const int d = std::abs(int(got[i + k]) - int(want[i + k]));
                off += d > 2;
                worst = std::max(worst, d);
            }
        EXPECT_EQ(off, 0) << "largest difference " << worst << "; pictures in " << VP_FAILURE_PICTURES;
        if (off) {
            SavePicture(got, std::string(name) + "-drawn");
            SavePicture(want, std::string(name) + "-expected");
        }
    }

    bool Started = false;
    KVX_Viewport View;
    KVX_Renderer4State Render;
    GLTestTouchupBrush Touchup;
};

TEST_F(TouchupOverlayGLTest, ThePreviewShowsTheModesColoursOverTheViewAndLeavesTheRest)
{
    ExpectPicture("preview-multiply");
    // Outside the covered square the view stays grey, also under the overlay.
    const std::vector<unsigned char> corner = ReadBackRGBA(40, 128, 1, 1);
    EXPECT_NE(corner[0], Grey);
    EXPECT_EQ(ReadBackRGBA(20, 128, 1, 1)[0], Grey);
}

TEST_F(TouchupOverlayGLTest, TheMaskDrawingBlendsItsRampOverTheView)
{
    Touchup.SetTypeIndex(2); // Blur shows the mask drawing instead
    ExpectPicture("mask-blur");
}

// A stroke's frames build and draw only the rows its overlay covers: drawn alone over a
// whole build, those rows show the whole drawing's picture and the rest the view's; all the
// overlay's rows give the whole picture, for the preview and for the mask drawing.
TEST_F(TouchupOverlayGLTest, RowsOfTheOverlayDrawnAloneShowTheWholeDrawingsPictureThere)
{
    for (const bool mask : {false, true}) {
        SCOPED_TRACE(mask ? "mask" : "preview");
        TWEMImageMap& image = mask ? Touchup.MaskImage : Touchup.PreviewImage;
        const auto draw = [&](int32_t top, int32_t bottom, bool whole) {
            glClearColor(Grey / 255.0f, Grey / 255.0f, Grey / 255.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            KVX_ToolDrawList list(Side, Side);
            const bool built = mask ? BuildMaskColours(Shapes().StrokeMask, Side, Side, image, top, bottom, whole)
                                    : Touchup.BuildPreviewColours(&View, top, bottom, whole);
            EXPECT_TRUE(built);
            DrawOverView(list, image, top, bottom);
            ReplayToolDrawList(list);
            return ReadBackRGBA(0, 0, Side, Side);
        };
        const std::vector<unsigned char> whole = draw(0, INT32_MAX, true);
        // The disc of the overlay spans rows 29 to 227.
        EXPECT_TRUE(draw(29, 228, false) == whole) << "the overlay's rows";
        const std::vector<unsigned char> band = draw(100, 150, false);
        int differ = 0, notGrey = 0;
        for (int r = 0; r < Side; ++r)
            for (int c = 0; c < Side; ++c) {
                const size_t i = (size_t(r) * Side + size_t(c)) * 4;
                if (r >= 100 && r < 150) differ += std::memcmp(&band[i], &whole[i], 3) != 0;
                else notGrey += band[i] != Grey || band[i + 1] != Grey || band[i + 2] != Grey;
            }
        EXPECT_EQ(differ, 0);
        EXPECT_EQ(notGrey, 0);
        EXPECT_NE(std::memcmp(&band[(size_t(120) * Side + 128) * 4], &band[(size_t(20) * Side + 128) * 4], 3), 0)
            << "the band shows the overlay";
    }
}

// Over a grey view the saturation modes' preview weighs by the brush's Low Saturation
// Cutoff, as the stroke will, whatever cutoff the compositor built the shared ramp for since
// the press: at 0.1 a grey keeps no saturation and shows grey on screen, at 0 it is tinted.
TEST_F(TouchupOverlayGLTest, TheSaturationPreviewWeighsByTheBrushsCutoffWhateverTheCompositingBuilt)
{
    Render.UnlitRenderedPixels.Fill(128);
    const float cutoff = LowSaturationCutoff;
    for (const int32_t mode : {12, 14})
        for (const float c : {0.1f, 0.0f}) {
            SCOPED_TRACE(mode);
            SCOPED_TRACE(c);
            Touchup.SetTypeIndex(mode);
            LowSaturationCutoff = c;
            BuildThresholdRamp(c);
            // The composite of a frame drawn meanwhile.
            BuildThresholdRamp(0.0f);
            ExpectPicture(mode == 12 ? "preview-saturation-up" : "preview-saturation-to-target");
            const std::vector<unsigned char> centre = ReadBackRGBA(128, 128, 1, 1);
            const bool grey = centre[0] == centre[1] && centre[1] == centre[2];
            EXPECT_EQ(grey, c > 0.0f) << int(centre[0]) << " " << int(centre[1]) << " " << int(centre[2]);
        }
    LowSaturationCutoff = cutoff;
}

// A press first draws again each shown viewport waiting for a redraw or set to live
// refresh; the others keep their pictures. (The pressed view shows no map, so the press
// goes no further.)
TEST_F(TouchupOverlayGLTest, APressDrawsTheShownViewportsWaitingForARedrawOrLiveRefreshed)
{
    struct Row {
        bool Shown, Pending, Live, Drawn;
    } rows[] = {
        {true, false, false, false}, {true, false, true, true}, {true, true, false, true}, {false, true, true, false}};
    GetApplication()->RepaintCount = 77;
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i) {
        KVX_Viewport& v = *Views().GetViewport(i);
        if (i) v.SetViewportRect(0, 0, 64, 64);
        v.Shown = rows[i].Shown;
        v.ClearRedrawRequest();
        if (rows[i].Pending) v.RequestRedraw(2);
        v.GetDisplaySettings().LiveRefresh = rows[i].Live;
        v.LastDrawnFrame = 0;
    }
    const int32_t mode = Main().DisplayMode;
    Main().DisplayMode = 4;
    EXPECT_FALSE(Touchup.OnMouse(&Mesh(), &Main(), 0, 0, 0.0f, 0.0f));
    Main().DisplayMode = mode;
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i) {
        KVX_Viewport& v = *Views().GetViewport(i);
        EXPECT_EQ(v.LastDrawnFrame == 77, rows[i].Drawn) << "viewport " << i;
        v.Shown = 0;
        v.GetDisplaySettings().LiveRefresh = 0;
    }
    GetApplication()->RepaintCount = 0;
}
