// Pictures of the navigator, transform and wizard overlays, drawn by the real tools into a
// GL context and read back.
#include "NavigatorScene.h"
#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "foundation/VirtualMemory.h"
#include "tests/foundation/GLTestContext.h"
#include "tools/KVX_PaintWizard.h"
#include "tools/KVX_ToolDrawList.h"
#include "tools/KVX_Transform.h"
#include "tools/KVX_ViewNavigators.h"

#include <GL/gl.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr int Side = GLTestContext::Width;

unsigned char Red(int x, int y)
{
    return ReadBackRGBA(x, y, 1, 1)[0];
}

} // namespace

class ToolPicturesGLTest : public NavigatorScene {
protected:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        const char* required = std::getenv("VP_REQUIRE_GL");
        if ((!display || !*display) && !(required && *required)) GTEST_SKIP() << "no X display";
        ASSERT_TRUE(SharedGLContext().IsReady()) << SharedGLContext().Error();
        ResetTestCanvas();
        VirtualMemoryInit(); // the transform press records the selection
        Started = true;
        Main().SetViewportRect(0, 0, Side, Side);
        RefitViewToScene(&Main());
        Driver = std::make_unique<KVX_ToolInputDriver>(&Main());
    }
    void TearDown() override
    {
        if (!Started) return;
        Managers().UndoManager->ClearUndoList();
        VirtualMemoryShutdown();
    }
    bool Started = false;
    // The tool's overlay at (x, y), played over the whole canvas (a press may have drawn a
    // viewport, which sets its own GL viewport) with the identity matrices the panel sets.
    void Draw(float x, float y, float grey = 0.25f)
    {
        glClearColor(grey, grey, grey, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glViewport(0, 0, Side, Side);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        KVX_ToolDrawList list(Side, Side);
        ASSERT_TRUE(Driver->DrawOverlay(list, x, y));
        ReplayToolDrawList(list);
    }
    static int Pixel(float ndc) { return static_cast<int>((ndc + 1.0f) * 0.5f * Side); }
};

TEST_F(ToolPicturesGLTest, TheZoomBoxIsADottedBlackAndWhiteRectangle)
{
    UseTool(*Tools().ZoomView);
    Driver->Press(0, -0.5f, -0.5f);
    Draw(0.5f, 0.5f);
    // Along the bottom edge every pixel is black or white; inside, the background.
    const int y = Pixel(-0.5f);
    int black = 0, white = 0;
    for (int x = Pixel(-0.5f) + 2; x < Pixel(0.5f) - 2; ++x) {
        const unsigned char a = Red(x, y), b = Red(x, y - 1);
        const unsigned char v = a == 64 ? b : a;
        black += v == 0;
        white += v == 255;
    }
    EXPECT_GT(black, 40);
    EXPECT_GT(white, 40);
    EXPECT_EQ(Red(Side / 2, Side / 2), 64);
    EXPECT_EQ(Red(Pixel(0.75f), Side / 2), 64);
    Driver->Release(0, 0.5f, 0.5f);
}

TEST_F(ToolPicturesGLTest, TheBoxOfAMovingObjectFramesItInTheView)
{
    KVX_Tool& move = *(*Tools().NavigateTransformTools)[4];
    UseTool(move);
    Driver->Press(0, 0.1f, 0.1f); // selects the grid
    Driver->Release(0, 0.1f, 0.1f);
    Driver->Press(0, 0.1f, 0.1f);
    Draw(0.1f, 0.1f, 0.0f);
    Driver->Release(0, 0.1f, 0.1f);
    // The grid spans [-2, 2]: its box's left edge lies where x = -2 shows.
    const float corner[3] = {-2.0f, 0.0f, 0.0f};
    float shown[3];
    Main().WorldToViewport(corner, shown);
    const int x = Pixel(shown[0]);
    int lit = 0;
    for (int dx = -2; dx <= 2; ++dx) lit = std::max<int>(lit, Red(x + dx, Side / 2 + 20));
    EXPECT_GE(lit, 100); // white at half alpha over black
    EXPECT_EQ(Red(x + 12, Side / 2 + 20), 0);
    EXPECT_EQ(Red(x - 12, Side / 2 + 20), 0);
}

// A press of a transform tool on a viewport that waits for a redraw draws it at once, so
// that the pick sees the picture the user does; one that waits for nothing is left alone.
TEST_F(ToolPicturesGLTest, ATransformPressDrawsAViewportThatWaitsForARedraw)
{
    UseTool(*(*Tools().NavigateTransformTools)[4]);
    KVX_Application& app = *GetApplication();
    for (const int32_t pending : {1, 0}) {
        app.RepaintCount += 10;
        Main().LastDrawnFrame = -1;
        Main().PendingRedraw = pending;
        Driver->Press(0, 0.1f, 0.1f);
        Driver->Release(0, 0.1f, 0.1f);
        EXPECT_EQ(Main().LastDrawnFrame, pending ? app.RepaintCount : -1) << pending;
    }
}

TEST_F(ToolPicturesGLTest, TheUVPreviewIsAPaleSheetWithTheLayoutInBlack)
{
    KVX_PaintWizard* wizard = static_cast<KVX_PaintWizard*>((*Tools().UtilityTools)[3]);
    wizard->DisplayUVMapping = 1;
    UseTool(*wizard);
    Draw(0.0f, 0.0f, 0.0f);
    // The unit square covers [-0.85, 0.85]; the grid's UV lines sit at quarters.
    const auto at = [](float u) { return Pixel(-0.85f + 1.7f * u); };
    EXPECT_NEAR(Red(at(0.125f), at(0.125f)), 204, 2);
    EXPECT_EQ(Red(Pixel(0.95f), Pixel(0.95f)), 0); // outside the sheet
    int darkest = 255;
    for (int d = -1; d <= 1; ++d) darkest = std::min<int>(darkest, Red(at(0.25f) + d, at(0.125f)));
    EXPECT_EQ(darkest, 0);
    wizard->DisplayUVMapping = 0;
}
