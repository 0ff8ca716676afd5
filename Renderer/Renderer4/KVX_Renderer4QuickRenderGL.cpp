// The quick render view through OpenGL: the sink that sends the shaded quads, the node
// routine of display mode 8, and the frame's translucent quads. GUI thread.
#include "Renderer/Renderer4/KVX_Renderer4.h"

#include "Renderer/Renderer4/KVX_QuickRender.h"
#include "Renderer/Renderer4/KVX_Renderer4State.h"

#include <GL/gl.h>

namespace {

class GLQuadSink final : public KVX_QuadSink {
public:
    // Every opaque quad of a node in one primitive.
    void BeginOpaque() override { glBegin(GL_QUADS); }
    void OpaqueQuad(const uint8_t rgb[3], const float (*corners)[3]) override
    {
        glColor3ub(rgb[0], rgb[1], rgb[2]);
        for (int j = 0; j < 4; ++j) glVertex3fv(corners[j]);
    }
    void EndOpaque() override { glEnd(); }

    void BeginTranslucent() override
    {
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBegin(GL_QUADS);
    }
    void TranslucentQuad(const KVX_QuadFragment& fragment) override
    {
        glColor4ubv(fragment.Color);
        for (int j = 0; j < 4; ++j) glVertex3fv(fragment.Corners[j]);
    }
    void EndTranslucent() override
    {
        glEnd();
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
    }
};

} // namespace

void KVX_Renderer4::DrawNodeQuickRender(TWEMOctreeNode<int>* node)
{
    glColor3f(0.7f, 0.7f, 0.8f);
    GLQuadSink sink;
    QuickRenderNode(*State, node, sink);
}

void KVX_Renderer4::DrawQuickRenderTranslucentQuads()
{
    GLQuadSink sink;
    DrawTranslucentQuads(sink);
}
