// The OpenGL side of the overlays: the capability guards, and the overlays drawn with the
// filled polygons.
#include "GLRenderScene.h"

#include "Renderer/Renderer4/KVX_Renderer4Overlays.h"

#include <stdexcept>

TEST_F(GLRenderTest, ACapabilityGuardPutsTheStateBackOnlyWhenAThrowLeavesItsScope)
{
    for (const GLenum capability : {GL_LIGHTING, GL_CULL_FACE, GL_COLOR_MATERIAL, GL_DEPTH_TEST})
        for (const bool before : {false, true})
            for (const bool wanted : {false, true})
                for (const bool released : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "capability " << capability << ", before " << before
                                                    << ", wanted " << wanted << ", released " << released);
                    if (before) glEnable(capability);
                    else glDisable(capability);
                    try {
                        GLCapabilityGuard guard(capability, wanted);
                        if (wanted) glEnable(capability);
                        else glDisable(capability);
                        if (released) guard.Release();
                        throw std::runtime_error("overlay failed");
                    } catch (const std::runtime_error&) {
                    }
                    EXPECT_EQ(glIsEnabled(capability) != 0, released ? wanted : before);
                }
}

// Lines and points at the depth of the surface show through the polygon offset; the mesh
// state the frame set up is what the overlay found, and the depth test stays LEQUAL.
TEST_F(GLRenderTest, TheOverlaysLieOnTheSurfaceAndLeaveTheFrameStateAsTheyFoundIt)
{
    Scene->AddGrid(4, -2.0f, -2.0f, 4.0f, true, 1);
    Managers().ViewportManager->WireframeColor[0] = 1.0f;
    KVX_Renderer4State state;
    PrepareGL(state, 4);
    state.WireFrameOverlay = true;
    state.VertexOverlay = true;
    state.UseDisplayLists = false;
    KVX_Renderer4().RenderViewport(&state);
    const TGuiPicture picture = Snap(View());
    int red = 0, grey = 0;
    for (size_t i = 0; i < picture.RGBA.size(); i += 4) {
        red += picture.RGBA[i] == 255 && picture.RGBA[i + 1] == 0;
        grey += std::abs(picture.RGBA[i] - 179) <= 1 && std::abs(picture.RGBA[i + 2] - 204) <= 1;
    }
    EXPECT_GT(red, 64) << "the edges through the view";
    EXPECT_GT(grey, 64 * 48 / 2) << "the polygons between them";
    GLint depthFunc = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    EXPECT_EQ(depthFunc, GL_LEQUAL);
    GLint mode[2] = {};
    glGetIntegerv(GL_POLYGON_MODE, mode);
    EXPECT_EQ(mode[0], GL_FILL);
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_EQ(depthWrites, GL_TRUE);
}
