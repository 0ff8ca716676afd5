// The viewport's picture cache against a real frame buffer.
#include "scene/KVX_Viewport.h"

#include "foundation/TWEMTiledImage.h"
#include "tests/foundation/GLTestContext.h"
#include "tests/support/TestEngine.h"

#include <GL/gl.h>

#include <cmath>

namespace {

// Stands in for a window: a rectangle given from the top of the canvas needs this height to be
// turned into GL rows, which count from the bottom.
int32_t TestCanvasHeight()
{
    return GLTestContext::Height;
}

// Looks at the first pixel only and ignores its alpha, so the caller must pass at least three
// bytes.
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
    // The source is set outside the fixture object and would otherwise still be in place for later
    // tests.
    void TearDown() override { SetCanvasHeightSource(nullptr); }

    TestEngine Engine{false};
};

TEST_F(ViewportGLTest, TheCachedPictureRedrawsItsRectangleUntilInvalidated)
{
    KVX_Viewport v;
    v.SetViewportRect(16, 32, 100, 60); // y from the top of the window
    EXPECT_FALSE(v.HasCachedPicture());
    glColor3ub(255, 0, 0);
    // Red covers the whole canvas, not just the rectangle, so a capture that took too much shows
    // up in the probes outside it.
    glRecti(0, 0, GLTestContext::Width, GLTestContext::Height);
    v.CapturePicture();
    EXPECT_TRUE(v.HasCachedPicture());

    // The rectangle in GL window coordinates (origin lower-left).
    const int insideX = 16 + 50, insideY = GLTestContext::Height - 32 - 30;
    // With the canvas reset, red found afterwards can only come from the cached picture.
    ResetTestCanvas();
    v.DrawCachedPicture();
    // The probes are the centre of the rectangle, two pixels past its right edge (x = 118) and two
    // rows above its top edge.
    EXPECT_TRUE(IsRed(ReadBackRGBA(insideX, insideY, 1, 1)));
    EXPECT_FALSE(IsRed(ReadBackRGBA(16 + 100 + 2, insideY, 1, 1)));
    EXPECT_FALSE(IsRed(ReadBackRGBA(insideX, GLTestContext::Height - 32 + 2, 1, 1)));

    v.InvalidateCachedPicture();
    EXPECT_FALSE(v.HasCachedPicture());
    ResetTestCanvas();
    v.DrawCachedPicture();
    EXPECT_FALSE(IsRed(ReadBackRGBA(insideX, insideY, 1, 1)));
}

TEST_F(ViewportGLTest, TheComputedProjectionIsTheOneTheFixedFunctionOrthoBuilds)
{
    // Landscape, portrait and square shapes; the last has a negative near plane, which an
    // orthographic projection allows.
    const struct {
        int32_t Width, Height;
        float Near, Far;
    } cases[] = {{640, 480, 0.9f, 2.75f}, {300, 900, 0.01f, 1000.0f}, {1, 1, -3.5f, 0.25f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Width << " x " << c.Height);
        KVX_Viewport v;
        v.SetViewportRect(0, 0, c.Width, c.Height);
        v.Near = c.Near;
        v.Far = c.Far;
        TWEMMatrix4 ours;
        v.BuildOrthoProjection(ours);
        // Half the height for a half width of 1: 480 / 640 gives 0.75, 900 / 300 gives 3.
        const double top = static_cast<float>(c.Height) / static_cast<float>(c.Width);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(-1.0, 1.0, -top, top, c.Near, c.Far);
        float gl[16];
        glGetFloatv(GL_PROJECTION_MATRIX, gl);
        glPopMatrix();
        // The tolerance is absolute near zero and grows with the entry: 2e-6 for an entry of 1,
        // 4e-6 for one of 3.
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(ours.m[i], gl[i], 1e-6f * (1.0f + std::fabs(gl[i]))) << i;
    }
}
