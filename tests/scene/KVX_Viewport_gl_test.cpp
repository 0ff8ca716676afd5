// The viewport's picture cache against a real frame buffer.
#include "scene/KVX_Viewport.h"

#include "foundation/TWEMTiledImage.h"
#include "tests/foundation/GLTestContext.h"
#include "tests/support/TestEngine.h"

#include <GL/gl.h>

namespace {

int32_t TestCanvasHeight()
{
    return GLTestContext::Height;
}

bool IsRed(const std::vector<unsigned char>& rgba)
{
    return rgba[0] == 255 && rgba[1] == 0 && rgba[2] == 0;
}

} // namespace

class ViewportGLTest : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        SetCanvasHeightSource(&TestCanvasHeight);
    }
    void TearDown() override { SetCanvasHeightSource(nullptr); }

    TestEngine Engine{false};
};

TEST_F(ViewportGLTest, TheCachedPictureRedrawsItsRectangleUntilInvalidated)
{
    KVX_Viewport v;
    v.SetViewportRect(16, 32, 100, 60); // y from the top of the window
    EXPECT_FALSE(v.HasCachedPicture());
    glColor3ub(255, 0, 0);
    glRecti(0, 0, GLTestContext::Width, GLTestContext::Height);
    v.CapturePicture();
    EXPECT_TRUE(v.HasCachedPicture());

    // The rectangle in GL window coordinates (origin lower-left).
    const int insideX = 16 + 50, insideY = GLTestContext::Height - 32 - 30;
    ResetTestCanvas();
    v.DrawCachedPicture();
    EXPECT_TRUE(IsRed(ReadBackRGBA(insideX, insideY, 1, 1)));
    EXPECT_FALSE(IsRed(ReadBackRGBA(16 + 100 + 2, insideY, 1, 1)));
    EXPECT_FALSE(IsRed(ReadBackRGBA(insideX, GLTestContext::Height - 32 + 2, 1, 1)));

    v.InvalidateCachedPicture();
    EXPECT_FALSE(v.HasCachedPicture());
    ResetTestCanvas();
    v.DrawCachedPicture();
    EXPECT_FALSE(IsRed(ReadBackRGBA(insideX, insideY, 1, 1)));
}
