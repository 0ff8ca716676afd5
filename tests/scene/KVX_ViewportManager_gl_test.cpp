// The viewport manager's GL set-up and redraws against a real context.
#include "scene/KVX_ViewportManager.h"

#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMTiledImage.h"
#include "scene/KVX_Viewport.h"
#include "tests/foundation/GLTestContext.h"
#include "tests/support/TestEngine.h"

#include <GL/gl.h>

namespace {

// SetCanvasHeightSource takes a plain function pointer, so the height comes from a free function
// and not from a lambda with captures or a fixture method.
int32_t ManagerCanvasHeight()
{
    return GLTestContext::Height;
}

} // namespace

class ViewportManagerGLTest : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        SetCanvasHeightSource(&ManagerCanvasHeight);
    }
    // The height source is set outside the fixture object, so it is taken back here and does not
    // stay in force for tests that follow.
    void TearDown() override { SetCanvasHeightSource(nullptr); }

    TestEngine Engine;
    KVX_ViewportManager& Views = *Engine.Managers->ViewportManager;
};

// At the start the shell's canvas has no context yet: the fastest smoothing is then asked
// for by the first viewport drawn, and only once.
TEST_F(ViewportManagerGLTest, InitializeGLAsksForTheFastestSmoothingOnceAContextIsCurrent)
{
    auto hints = [] {
        GLint polygon = 0, point = 0;
        glGetIntegerv(GL_POLYGON_SMOOTH_HINT, &polygon);
        glGetIntegerv(GL_POINT_SMOOTH_HINT, &point);
        return std::pair{polygon, point};
    };
    const std::pair fastest{GLint(GL_FASTEST), GLint(GL_FASTEST)}, nicest{GLint(GL_NICEST), GLint(GL_NICEST)};
    KVX_Viewport* v = Views.GetViewport(0);
    v->SetViewportRect(0, 0, 64, 64);
    // The case with a current context expects the hints right after InitializeGL. The case without
    // one expects them still at nicest and pending until the first DrawViewport.
    for (const bool current : {true, false}) {
        SCOPED_TRACE(current ? "context current" : "no context yet");
        glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
        glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
        if (!current) SharedGLContext().Release();
        Views.InitializeGL();
        // Reading a hint needs a current context, so the released one is made current again before
        // the checks. InitializeGL has already run without it by then.
        ASSERT_TRUE(SharedGLContext().MakeCurrent());
        EXPECT_EQ(Views.AreGLHintsPending(), !current);
        EXPECT_EQ(hints(), current ? fastest : nicest);
        Views.DrawViewport(v);
        EXPECT_EQ(hints(), fastest);
        EXPECT_FALSE(Views.AreGLHintsPending());
        // Putting one hint back to nicest makes a second request visible: if DrawViewport set the
        // hints again, this value would return to fastest.
        glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
        Views.DrawViewport(v);
        EXPECT_EQ(hints().first, GLint(GL_NICEST)) << "set once, not every frame";
    }
}

TEST_F(ViewportManagerGLTest, AFullRedrawDropsTheCachedPicture)
{
    KVX_Viewport* v = Views.GetViewport(2);
    v->SetViewportRect(0, 0, 64, 64);
    // Capturing directly gives the viewport a cached picture without drawing it first, so the test
    // depends on RedrawViewport alone to drop it.
    v->CapturePicture();
    ASSERT_TRUE(v->HasCachedPicture());
    Views.RedrawViewport(v);
    EXPECT_FALSE(v->HasCachedPicture());
}
