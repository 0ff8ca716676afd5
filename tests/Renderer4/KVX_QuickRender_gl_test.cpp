// The quick render view through OpenGL: a whole frame of the real renderer in special view
// mode 3, opaque quads at once and the translucent ones blended at the frame's end, read
// back and compared with its reference picture.
#include "GLRenderScene.h"

#include "Renderer/Renderer4/KVX_QuickRender.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMMaterialList.h"

#include <memory>
#include <vector>

namespace {

class QuickRenderGLTest : public GLRenderTest {
protected:
    void TearDown() override
    {
        if (Scene) Managers().ViewportManager->SetSpecialViewMode(0);
        FreeQuadFragmentPools();
        GLRenderTest::TearDown();
    }

    // A material on the polygons of one side of x = 0; its Color map a stripe pattern.
    TWEMMaterial& AddMaterial(KVX_Mesh& mesh, bool right)
    {
        auto* material = new TWEMMaterial();
        mesh.GetMaterialList().AddMember(material);
        material->ResolveChannels();
        const int32_t index = right ? 1 : 0; // added left first
        const float* xyz = mesh.GetWorkingPositions().GetData();
        for (int32_t p = 0; p < mesh.GetPCount(); ++p)
            if ((xyz[3 * mesh.GetPolygonVertex(p, 0)] > -0.01f) == right) mesh.GetPolygon(p).MaterialIndex = index;
        return *material;
    }
    void AddStripes(KVX_Mesh& mesh, TWEMMaterialChannel& channel)
    {
        auto source = std::make_unique<TWEMMaterialMapSource>();
        std::vector<unsigned char> rgb(16 * 16 * 3);
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x) {
                unsigned char* p = &rgb[size_t(y * 16 + x) * 3];
                p[0] = x < 8 ? 230 : 40;
                p[1] = 120;
                p[2] = x < 8 ? 40 : 220;
            }
        source->SetRGBPixels(16, 16, rgb.data());
        TWEMMaterialMapSource& made = *source;
        Managers().MapManager->GetMapTree()->AddMember(source.release());
        auto* map = new TWEMMaterialMap();
        map->MapSourceID = made.GetID();
        mesh.GetMaterialMaps().Add(map);
        channel.SetMapID(map->GetID());
    }
};

TEST_F(QuickRenderGLTest, TheQuickRenderViewDrawsOpaqueAndTranslucentQuadsAsBefore)
{
    View().SetViewportRect(0, 0, 128, 96);
    KVX_Mesh& mesh = Scene->AddGrid(6, -0.8f, -0.7f, 1.4f, true, 2);
    RenderScene::LayPlanarUV(mesh, -0.8f, -0.7f, 1.4f);
    TWEMMaterial& left = AddMaterial(mesh, false);
    TWEMMaterial& right = AddMaterial(mesh, true);
    AddStripes(mesh, *left.ColorChannel);
    std::fill(right.ColorChannel->Color, right.ColorChannel->Color + 3, 0.2f);
    right.GetChannel("Transparency")->Strength = 0.5f;

    Managers().ViewportManager->SetSpecialViewMode(3);
    KVX_Renderer4State state;
    PrepareGL(state, 8);
    state.UseLighting = true;
    state.UseDisplayLists = false;
    KVX_Renderer4().RenderViewport(&state);
    const TGuiPicture picture = Snap(View());
    // The translucent half lies between its own dark colour and the background.
    const Pixel translucent = At(picture, 96, 48);
    EXPECT_GT(translucent.R, 60);
    EXPECT_LT(translucent.R, 200);
    EXPECT_TRUE(LooksLike(picture, "quick_render_view"));
}

} // namespace
