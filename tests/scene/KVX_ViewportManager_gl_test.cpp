// The viewport manager's GL set-up against a real context.
#include "scene/KVX_ViewportManager.h"

#include "core/KVX_WorkerManager.h"
#include "tests/foundation/GLTestContext.h"
#include "tests/support/TestEngine.h"

#include <GL/gl.h>

TEST_F(GLTest, InitializeGLAsksForTheFastestSmoothing)
{
    TestEngine engine;
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
    engine.Managers->ViewportManager->InitializeGL();
    GLint polygon = 0, point = 0;
    glGetIntegerv(GL_POLYGON_SMOOTH_HINT, &polygon);
    glGetIntegerv(GL_POINT_SMOOTH_HINT, &point);
    EXPECT_EQ(polygon, GL_FASTEST);
    EXPECT_EQ(point, GL_FASTEST);
}
