// The projection brush: its options, culling floor and render size, and the two snapshot
// buttons through the scripted file dialogs: the rendered picture with its corners and
// companion file, the refusal of a render that cannot be had, and the reload with its
// corners, the camera taken only from valid camera keys, and the hint shown once.
#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "Renderer/Renderer4/KVX_TouchupRenderManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "brushes/KVX_ProjectionBrush.h"
#include "brushes/KVX_TouchupVariants.h"
#include "foundation/FileServices.h"
#include "foundation/ImageFiles.h"
#include "foundation/MemoryUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/WEMEvent.h"
#include "tests/brushes/PaintTestScene.h"
#include "tests/support/LargeBlocksFail.h"
#include "tools/KVX_Parameter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace projection_brush_test {

// Makes the projection brush the current tool of the paint scene and works its two buttons, with
// the file dialogs answered in advance. It also writes the pictures and camera companions that the
// reload tests read.
class ProjectionBrushTest : public PaintSceneTest {
protected:
    ProjectionBrushTest()
    {
        Tools().CurrentTool = &Projection;
        Projection.ClearParameters();
        Projection.RebuildParameters();
        // These settings live outside the brush and outlast a single test. Without the reset, a
        // hint already shown or a path left by an earlier test would change the warnings and the
        // name the dialog offers.
        TouchupResolution = 1.0f;
        IncludeLighting = 0;
        KVX_ProjectionBrush::ReloadHintShown = 0;
        KVX_ProjectionBrush::LastSnapshotPath.clear();
    }
    // Puts back the two settings that other brushes' tests in the same process could also run
    // into.
    ~ProjectionBrushTest() override
    {
        TouchupResolution = 1.0f;
        IncludeLighting = 0;
    }

    std::string Path(const char* name) const { return Engine.Root + name; }
    KVX_BrushTileManager& Tiles() { return *Managers().BrushTileManager; }

    // The button's click as the option panel queues it.
    bool Click(int textID)
    {
        KVX_Parameter* button = Projection.FindParameterByName(UIText(textID));
        EXPECT_NE(button, nullptr);
        if (!button) return false;
        WEMEvent event(button->Handler, button->GetID(), button->IntValue);
        return KVX_ProjectionBrush::OnSnapshotButton(&event);
    }
    bool TakeSnapshot(const std::string& path)
    {
        // The answer has to be queued before the click, since the handler asks for the file name
        // during the call.
        Engine.Host.QueueFileDialogAnswer(path);
        return Click(1647);
    }
    bool Reload(const std::string& path)
    {
        Engine.Host.QueueFileDialogAnswer(path);
        return Click(1649);
    }

    // A file that cannot be opened gives an empty string, so a missing companion shows up as a
    // failed search for its keys.
    static std::string ReadText(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next call reads it. An existing file is replaced.
    static void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    // A picture of 8 x 6 with every alpha at 128, or without alpha.
    static bool WritePicture(const std::string& path, bool alpha)
    {
        // Every byte is 128, so a changed corner alpha stands out from its neighbours.
        std::vector<unsigned char> pixels(8 * 6 * (alpha ? 4 : 3), 128);
        return SaveImageFile(path, pixels.data(), 8, 6, alpha);
    }

    // The part of a viewport that a reload may change. The display mode is left out on purpose,
    // and the tests check it separately.
    struct Camera {
        TWEMMatrix4 Rotation;
        float LookAt[3];
        float Zoom;
    };
    Camera CameraOf(const KVX_Viewport& v) const
    {
        // The values are copied, so the result still holds the old camera after the viewport has
        // moved.
        return {v.RotationMatrix, {v.LookAt[0], v.LookAt[1], v.LookAt[2]}, v.GetZoom()};
    }
    static void ExpectCamera(const Camera& a, const Camera& b)
    {
        for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(a.Rotation.m[i], b.Rotation.m[i]) << i;
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(a.LookAt[i], b.LookAt[i]) << i;
        EXPECT_FLOAT_EQ(a.Zoom, b.Zoom);
    }
    // A camera other than the scene's, written as the companion of picture.
    void WriteCompanionFromOtherCamera(const std::string& picture)
    {
        // The viewport serves only as a means to write the file. Its camera and display mode are
        // put back at the end, so that afterwards only a reload can bring the other camera in.
        const Camera before = CameraOf(Main());
        const int32_t mode = Main().DisplayMode;
        const float look[3] = {0.5f, 0.25f, -1.0f};
        Main().ForceLookAt(look);
        Main().ForceZoom(2.5f);
        TWEMMatrix4 turned;
        // A quarter turn about the z axis: the first two diagonal elements become 0 and the pair
        // beside them 1 and -1.
        turned.SetIdentity();
        turned.m[0] = turned.m[5] = 0.0f;
        turned.m[1] = 1.0f;
        turned.m[4] = -1.0f;
        Main().ForceViewMatrix(turned.m);
        // Differs from the scene's mode 3, so that a reload which also took the display mode from
        // the file would be noticed.
        Main().DisplayMode = 2;
        Other = CameraOf(Main());
        // The suffix follows the full name, extension included: edited.png gets edited.png.info.
        std::FILE* file = std::fopen((picture + ".info").c_str(), "w");
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(Main().SaveToStream_Text(file, true));
        std::fclose(file);
        Main().ForceViewMatrix(before.Rotation.m);
        Main().ForceLookAt(before.LookAt);
        Main().ForceZoom(before.Zoom);
        Main().DisplayMode = mode;
    }

    // Members are made after the base class, so the scene already stands when this brush is
    // constructed.
    KVX_ProjectionBrush Projection;
    // The camera last written by WriteCompanionFromOtherCamera, which a good reload has to
    // reproduce.
    Camera Other{};
};

} // namespace projection_brush_test
using namespace projection_brush_test;

TEST_F(ProjectionBrushTest, OffersThePaintBrushOptionsThenItsOwnAndNoType)
{
    EXPECT_STREQ(Projection.GetName(), "Projection Brush");
    EXPECT_EQ(Projection.FindParameterByName(UIText(837)), nullptr);
    EXPECT_EQ(Projection.GetBlendMode(), 0);
    const size_t n = Projection.GetParameterCount();
    // Has to stop the test here: the indices below count back from n, and with fewer than four
    // options the unsigned subtraction would wrap round.
    ASSERT_GE(n, 4u);
    EXPECT_EQ(Projection.GetParameter(n - 4)->Value, &TouchupResolution);
    // The option displays 100 to 1000, whereas the value behind it is a plain factor, such as the
    // 2.0 set in the tests below.
    EXPECT_EQ(Projection.GetParameter(n - 4)->GetDisplayMin(), 100.0f);
    EXPECT_EQ(Projection.GetParameter(n - 4)->GetDisplayMax(), 1000.0f);
    EXPECT_EQ(Projection.GetParameter(n - 3)->Value, &IncludeLighting);
    EXPECT_EQ(Projection.GetParameter(n - 2)->Kind, KVX_Parameter::PushButton);
    EXPECT_EQ(Projection.GetParameter(n - 2)->IntValue, 0);
    EXPECT_EQ(Projection.GetParameter(n - 1)->IntValue, 1);
    EXPECT_FALSE(Projection.AllowsCullingNone());
    EXPECT_FALSE(Projection.AllowsCullingBackface());
}

TEST_F(ProjectionBrushTest, CullingIsNeverBelowPerVertex)
{
    // Indexed by the requested method: 0, 1 and 2 are raised to 3, while 4 is already above the
    // floor and stays.
    const int32_t expected[5] = {3, 3, 3, 3, 4};
    for (int32_t method = 0; method < 5; ++method) {
        Tools().CurrentTool = &Brush; // a tool that offers every method
        ASSERT_TRUE(Managers().CullingManager->SetCullingMethod(method));
        Tools().CurrentTool = &Projection;
        EXPECT_EQ(Projection.GetCullingMethod(), expected[method]) << method;
    }
}

TEST_F(ProjectionBrushTest, TheRenderSizeFollowsResolutionUpToTheLargestMap)
{
    struct Case {
        int32_t W, H;
        float Resolution;
        int32_t RenderW, RenderH;
    };
    // Each side is multiplied, cut to a whole number and limited to 20000 on its own. 801 x 333 at
    // 1.5 is 1201.5 x 499.5 and gives 1201 x 499. 2500 x 600 at 10 would be 25000 x 6000, and only
    // the width is cut, so the proportions change. The last case shows that the limit holds at a
    // factor of 1 too.
    const Case cases[] = {{800, 600, 2.0f, 1600, 1200},
                          {801, 333, 1.5f, 1201, 499},
                          {1920, 1080, 10.0f, 19200, 10800},
                          {2500, 600, 10.0f, 20000, 6000},
                          {30000, 10, 1.0f, 20000, 10}};
    for (const Case& c : cases) {
        Main().SetViewportRect(0, 0, c.W, c.H);
        TouchupResolution = c.Resolution;
        int32_t w = 0, h = 0;
        Projection.GetRenderSize(&Main(), &w, &h);
        EXPECT_EQ(w, c.RenderW) << c.W << " x " << c.H << " at " << c.Resolution;
        EXPECT_EQ(h, c.RenderH) << c.W << " x " << c.H << " at " << c.Resolution;
    }

    // The touch-up render while painting with this brush has that size, lit as asked.
    SetTopView(Main(), 200, 150);
    TouchupResolution = 2.0f;
    IncludeLighting = 1;
    // The picture is read only after this call, which renders it: 200 x 150 at 2 gives 400 x 300.
    Projection.PrepareViewportRender(&Main());
    TWEMImageMap* picture = Projection.GetRenderedPixels();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetWidth(), 400);
    EXPECT_EQ(picture->GetHeight(), 300);
    EXPECT_TRUE(TouchupRendererSetup()->UseLighting);
    // A brush without the option renders unlit and at the view's size.
    KVX_ColorBrush paint;
    paint.RebuildParameters();
    paint.PrepareViewportRender(&Main());
    EXPECT_FALSE(TouchupRendererSetup()->UseLighting);
    EXPECT_EQ(paint.GetRenderedPixels()->GetWidth(), 200);
}

TEST_F(ProjectionBrushTest, ASnapshotWritesTheRenderWithBlackCornersAndTheCameraBesideIt)
{
    SetTopView(Main(), 200, 150);
    TouchupResolution = 2.0f;
    // The name as typed: its extension already names the picture's format.
    ASSERT_TRUE(TakeSnapshot(Path("shot.png")));
    const std::string picture = Path("shot.png");
    EXPECT_EQ(KVX_ProjectionBrush::LastSnapshotPath, picture);
    EXPECT_EQ(Engine.Host.GetLog().FileDialogs.back().DefaultName, "Projection.png");
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(LoadImageFile(picture, pixels, w, h, nullptr, false, false));
    // The loader hands over a buffer that the caller has to free; the owner does so even when an
    // ASSERT leaves the test early.
    std::unique_ptr<unsigned char, MemFreeDeleter> owned(pixels);
    ASSERT_EQ(w, 400);
    ASSERT_EQ(h, 300);
    // The four corners as pixel indices in 400 x 300: 0, 399, 119600 and 119999. Each is
    // multiplied by 4 below, since the loaded picture has four bytes per pixel.
    for (const size_t at : {size_t(0), size_t(w - 1), size_t(h - 1) * w, size_t(h) * w - 1}) {
        const unsigned char* p = pixels + 4 * at;
        EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{0, 0, 0, 255})) << at;
    }
    // The grid covers the view: the render is there beside the corners.
    EXPECT_EQ(pixels[4 * (size_t(150) * w + 200) + 3], 255);
    const std::string companion = ReadText(picture + ".info");
    EXPECT_NE(companion.find("RotationMatrix"), std::string::npos);
    EXPECT_NE(companion.find("Zoom"), std::string::npos);
    EXPECT_FALSE(TouchupRendererSetup()->UseLighting);
    EXPECT_TRUE(Warnings().empty());

    // Lit: the warning, not repeated while it is the last one shown.
    IncludeLighting = 1;
    ASSERT_TRUE(TakeSnapshot(Path("lit.png")));
    EXPECT_TRUE(TouchupRendererSetup()->UseLighting);
    ASSERT_TRUE(TakeSnapshot(Path("lit.png")));
    EXPECT_EQ(Warnings(), std::vector<std::string>{UIText(1644)});

    // Cancelled: nothing is rendered or written.
    Engine.Host.QueueFileDialogCancel();
    // A cancelled dialog still counts as a handled click, hence the true; what shows the cancel is
    // that the last path stays at lit.png.
    ASSERT_TRUE(Click(1647));
    EXPECT_EQ(KVX_ProjectionBrush::LastSnapshotPath, Path("lit.png"));
}

TEST_F(ProjectionBrushTest, ARenderThatCannotBeHadIsRefusedAndWritesNothing)
{
    SetTopView(Main(), 400, 300);
    TouchupResolution = 10.0f;
    {
        // 4000 x 3000 pixels: the picture alone takes 48 MB.
        LargeBlocksFail fail(size_t(16) << 20);
        ASSERT_TRUE(TakeSnapshot(Path("big.png")));
    }
    EXPECT_FALSE(FileExists(Path("big.PNG")));
    EXPECT_FALSE(FileExists(Path("big.PNG.info")));
    ASSERT_FALSE(Warnings().empty());
    EXPECT_EQ(Warnings().back(), "A snapshot of 4000 x 3000 pixels needs more memory than there is: lower the "
                                 "Resolution");
}

TEST_F(ProjectionBrushTest, AReloadMakesThePictureTheTextureAndPutsTheCameraBack)
{
    ASSERT_TRUE(WritePicture(Path("edited.png"), true));
    WriteCompanionFromOtherCamera(Path("edited.png"));
    // The reload dialog offers the last snapshot's file name without its folder, which the check
    // on DefaultName reads back.
    KVX_ProjectionBrush::LastSnapshotPath = Path("edited.png");
    ASSERT_TRUE(Reload(Path("edited.png")));
    EXPECT_EQ(Engine.Host.GetLog().FileDialogs.back().DefaultName, "edited.png");

    ASSERT_TRUE(Tiles().HasBrushImage);
    TWEMImageMap& texture = Tiles().SourceImage;
    ASSERT_EQ(texture.GetWidth(), 8);
    const unsigned char* p = texture.GetPixels();
    // In 8 x 6 pixels the corners are 0, 7, 40 (row 5 times 8) and 47. Pixels 1 and 46 lie right
    // beside two of them and keep 128, so only the corner pixel itself is cleared.
    for (const size_t at : {0, 7, 40, 47}) EXPECT_EQ(p[4 * at + 3], 0) << at;
    EXPECT_EQ(p[4 * 1 + 3], 128);
    EXPECT_EQ(p[4 * 46 + 3], 128);
    // The colourised copy needs the cleared corner too, since it is held separately from the
    // source image.
    EXPECT_EQ(Tiles().ColourisedImage.GetPixels()[3], 0);
    // The camera only: the display mode the file holds stays out.
    ExpectCamera(CameraOf(Main()), Other);
    EXPECT_EQ(Main().DisplayMode, 3);
    EXPECT_EQ(Warnings(), std::vector<std::string>{UIText(1673)});

    // A picture without alpha keeps its corners; the hint is not shown again.
    ASSERT_TRUE(WritePicture(Path("flat.png"), false));
    ASSERT_TRUE(Reload(Path("flat.png")));
    // The picture gains an opaque alpha on loading, and the 255 shows that its corner was not
    // cleared.
    EXPECT_EQ(Tiles().SourceImage.GetPixels()[3], 255);
    EXPECT_EQ(Warnings().size(), 1u);
}

TEST_F(ProjectionBrushTest, ABrokenOrMissingCompanionLeavesTheCamera)
{
    ASSERT_TRUE(WritePicture(Path("edited.png"), true));
    const std::string companion = Path("edited.png.info");
    const Camera before = CameraOf(Main());
    // Each text fails in its own way: no viewport at all, a number that is not finite, too few
    // matrix elements, no camera key, or a zoom that is not positive. Some also hold a good value,
    // such as Zoom 3 after a bad LookAt. The camera is taken whole or not at all, so that value
    // must not get through either.
    const char* broken[] = {
        "not a viewport at all\n",
        "viewport 0\n{\n\tZoom nan\n}\n",
        "viewport 0\n{\n\tLookAt 0.5 0.25 inf\n\tZoom 3\n}\n",
        "viewport 0\n{\n\tRotationMatrix 1 0 0\n}\n",
        "viewport 0\n{\n\tDisplayMode 2\n\tMaterialChannelName Bump\n}\n",
        // A zoom at or below zero would show the inside of the object.
        "viewport 0\n{\n\tLookAt 0.5 0.25 1\n\tZoom 0\n}\n",
        "viewport 0\n{\n\tZoom -2\n}\n",
    };
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        WriteText(companion, text);
        Warnings().clear();
        // The reload still succeeds: a bad companion costs only the camera, not the texture.
        ASSERT_TRUE(Reload(Path("edited.png")));
        ExpectCamera(CameraOf(Main()), before);
        EXPECT_EQ(Main().DisplayMode, 3);
        EXPECT_EQ(Main().MaterialChannelName, "Color");
        EXPECT_TRUE(Tiles().HasBrushImage);
        const std::string said = "The camera in '" + companion + "' could not be read: the view stays as it was";
        // Searched for rather than compared with the whole list, because the first round also
        // shows the one-time reload hint. The loop after this one can compare exactly, as the hint
        // is spent by then.
        EXPECT_NE(std::find(Warnings().begin(), Warnings().end(), said), Warnings().end())
            << ::testing::PrintToString(Warnings());
    }
    // A FIFO would hold the reload for ever, a link to a device never end.
    for (const bool fifo : {true, false}) {
        // The name has to be free first, as mkfifo and symlink both fail on an existing one.
        std::remove(companion.c_str());
        if (fifo) ASSERT_EQ(mkfifo(companion.c_str(), 0600), 0);
        else ASSERT_EQ(symlink("/dev/zero", companion.c_str()), 0);
        Warnings().clear();
        ASSERT_TRUE(Reload(Path("edited.png")));
        ExpectCamera(CameraOf(Main()), before);
        EXPECT_EQ(Warnings(), std::vector<std::string>{"The camera in '" + companion +
                                                       "' could not be read: the view stays as it was"});
    }

    // None at all: the picture still becomes the texture, without a word on the camera.
    std::remove(companion.c_str());
    Warnings().clear();
    ASSERT_TRUE(Reload(Path("edited.png")));
    ExpectCamera(CameraOf(Main()), before);
    EXPECT_TRUE(Warnings().empty());

    // A picture that cannot be read: said so, and the camera stays even with a companion.
    WriteCompanionFromOtherCamera(Path("broken.png"));
    WriteText(Path("broken.png"), "not a picture");
    ASSERT_TRUE(Reload(Path("broken.png")));
    ExpectCamera(CameraOf(Main()), before);
    EXPECT_EQ(Warnings().back(), "Error loading the image " + Path("broken.png"));
}

TEST_F(ProjectionBrushTest, AnEventFromAnotherToolsOptionIsIgnored)
{
    // An option of the plain paint brush, not of the projection brush. It is built here only if
    // the scene has not already done so, since the event needs a real ID.
    KVX_Parameter* strength = Brush.GetStrengthParameter();
    if (!strength) {
        Brush.RebuildParameters();
        strength = Brush.GetStrengthParameter();
    }
    ASSERT_NE(strength, nullptr);
    WEMEvent event(strength->GetID(), 0);
    EXPECT_FALSE(KVX_ProjectionBrush::OnSnapshotButton(&event));
    EXPECT_FALSE(KVX_ProjectionBrush::OnSnapshotButton(nullptr));
    // A false result alone would not rule out a dialog opened on the way; the empty log does, for
    // the null event as well.
    EXPECT_EQ(Engine.Host.GetLog().FileDialogs.size(), 0u);
}
