// The quick render view through OpenGL: a whole frame of the real renderer in special view
// mode 3, opaque quads at once and the translucent ones blended at the frame's end, read
// back and compared with its reference picture; the map's colours as its layers make them.
#include "GLRenderScene.h"

#include "Renderer/Renderer4/KVX_QuickRender.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMMaterialList.h"

#include <map>
#include <memory>
#include <tuple>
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
    TWEMMaterialMapSource& AddStripes(KVX_Mesh& mesh, TWEMMaterialChannel& channel)
    {
        auto source = std::make_unique<TWEMMaterialMapSource>();
        source->SetLayerStack(Managers().MapManager->GetLayerStack());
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
        return made;
    }

    // How many pixels of an unlit quick render frame have each colour.
    std::map<std::tuple<int, int, int>, int> RenderUnlit()
    {
        KVX_Renderer4State state;
        PrepareGL(state, 8);
        state.UseLighting = false;
        state.UseDisplayLists = false;
        KVX_Renderer4().RenderViewport(&state);
        const TGuiPicture picture = Snap(View());
        std::map<std::tuple<int, int, int>, int> counts;
        for (int y = 0; y < picture.Height; ++y)
            for (int x = 0; x < picture.Width; ++x) {
                const Pixel p = At(picture, x, y);
                ++counts[{p.R, p.G, p.B}];
            }
        return counts;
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

// Unlit, every quad has exactly the map's colour at its centre: the stripes, then what the
// layers composite over them, again after a stroke changes the top layer.
TEST_F(QuickRenderGLTest, TheQuickRenderViewShowsTheMapsColoursAsItsLayersMakeThem)
{
    View().SetViewportRect(0, 0, 128, 96);
    KVX_Mesh& mesh = Scene->AddGrid(6, -0.8f, -0.7f, 1.4f, true, 2);
    RenderScene::LayPlanarUV(mesh, -0.8f, -0.7f, 1.4f);
    TWEMMaterial& material = AddMaterial(mesh, false);
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) mesh.GetPolygon(p).MaterialIndex = 0;
    TWEMMaterialMapSource& map = AddStripes(mesh, *material.ColorChannel);
    Managers().ViewportManager->SetSpecialViewMode(3);

    std::map<std::tuple<int, int, int>, int> counts = RenderUnlit();
    EXPECT_GT((counts[{230, 120, 40}]), 500);
    EXPECT_GT((counts[{40, 120, 220}]), 500);

    KVX_MapLayerGroup* stack = Managers().MapManager->GetLayerStack();
    ASSERT_NE(stack->CreateLayer(), nullptr); // takes over the stripes
    KVX_LayerDefinition* top = stack->CreateLayer();
    ASSERT_NE(top, nullptr);
    stack->SetCurrentLayer(top);
    TWEMMaterialMapSource* own = map.GetLayerImage(top, true);
    ASSERT_NE(own, nullptr);
    own->GetMask().SetSize(own->GetWidth(), own->GetHeight(), 1);
    own->GetMask().Fill(255);
    for (const auto& [r, g, b] : {std::tuple{255, 0, 0}, std::tuple{0, 255, 0}}) {
        SCOPED_TRACE(testing::Message() << r << " " << g << " " << b);
        own->FillWithColor(r / 255.0f, g / 255.0f, b / 255.0f);
        map.MarkChanged(); // as a stroke marks the map it painted
        counts = RenderUnlit();
        EXPECT_GT((counts[{r, g, b}]), 2000);
        EXPECT_EQ((counts[{230, 120, 40}]), 0);
        EXPECT_EQ((counts[{40, 120, 220}]), 0);
    }
}

} // namespace
