// The viewport manager's GL set-up and redraws against a real context.
#include "scene/KVX_ViewportManager.h"

#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMTiledImage.h"
#include "scene/KVX_Viewport.h"
#include "tests/foundation/GLTestContext.h"
#include "tests/support/TestEngine.h"

#include <GL/gl.h>

namespace {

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
    void TearDown() override { SetCanvasHeightSource(nullptr); }

    TestEngine Engine;
    KVX_ViewportManager& Views = *Engine.Managers->ViewportManager;
};

TEST_F(ViewportManagerGLTest, InitializeGLAsksForTheFastestSmoothing)
{
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
    Views.InitializeGL();
    GLint polygon = 0, point = 0;
    glGetIntegerv(GL_POLYGON_SMOOTH_HINT, &polygon);
    glGetIntegerv(GL_POINT_SMOOTH_HINT, &point);
    EXPECT_EQ(polygon, GL_FASTEST);
    EXPECT_EQ(point, GL_FASTEST);
}

TEST_F(ViewportManagerGLTest, AFullRedrawDropsTheCachedPicture)
{
    KVX_Viewport* v = Views.GetViewport(2);
    v->SetViewportRect(0, 0, 64, 64);
    v->CapturePicture();
    ASSERT_TRUE(v->HasCachedPicture());
    Views.RedrawViewport(v);
    EXPECT_FALSE(v->HasCachedPicture());
}
