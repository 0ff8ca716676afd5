// The OpenGL drawing of the display modes against a real context: the node display lists,
// the selection tint, the hot selection colours, the colour maps of reference objects, and
// a reference picture of the lit view.
#include "GLRenderScene.h"

#include "foundation/GLHelpers.h"
#include "foundation/KVX_GL_Texture.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerManager.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_SymmetryManager.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>

namespace {

constexpr int32_t ShinyGrey = 4;
constexpr int32_t MaterialColours = 2;
constexpr int32_t GroupColours = 1;
constexpr int32_t HotSelection = 5;
constexpr int32_t ColourMaps = 10;

// A tool that takes part in symmetry, made current so that symmetry can be active.
class SymmetricTool : public KVX_Tool {
public:
    SymmetricTool() { BehaviourFlags |= SymmetryAware; }
};

KVX_Renderer4State* CancelTarget = nullptr;
int CancelAtCreation = -1;

void CancelOnCreation(const char* text)
{
    if (std::strncmp(text, "BBB- Creating", 13) == 0 && CancelAtCreation-- == 0) CancelTarget->CancelRender = true;
}

} // namespace

class RendererDrawGLTest : public GLRenderTest {
protected:
    // A side x side grid over the whole view, one octree node per quarter or a single node.
    KVX_Mesh& AddCoveringGrid(int32_t side = 8, int32_t depth = 2)
    {
        return Scene->AddGrid(side, -2.0f, -2.0f, 4.0f, true, depth);
    }
    TGuiPicture Render(KVX_Renderer4State& state, int32_t mode, bool lit = false)
    {
        PrepareGL(state, mode);
        state.UseLighting = lit;
        state.ViewportRender = true;
        KVX_Renderer4 renderer;
        renderer.RenderViewport(&state);
        return Snap(View());
    }
    TGuiPicture Render(int32_t mode, bool lit = false)
    {
        KVX_Renderer4State state;
        return Render(state, mode, lit);
    }
    // The pixels at a quarter and three quarters of the width, halfway up.
    static std::pair<Pixel, Pixel> LeftAndRight(const TGuiPicture& p)
    {
        return {At(p, p.Width / 4, p.Height / 2), At(p, 3 * p.Width / 4, p.Height / 2)};
    }
    // Polygons and vertices left of x = 0 get value 1, the others 0.
    static void SelectLeftHalf(KVX_Mesh& mesh, bool polygons)
    {
        const float* xyz = mesh.GetWorkingPositions().GetData();
        if (polygons) {
            for (int32_t p = 0; p < mesh.GetPCount(); ++p)
                mesh.GetPolygon(p).Selection = xyz[3 * mesh.GetPolygonVertex(p, 0)] < -0.01f ? 1.0f : 0.0f;
        } else {
            for (int32_t v = 0; v < mesh.GetVCount(); ++v) mesh.SetVertexSelection(v, xyz[3 * v] < 0.01f ? 1.0f : 0.0f);
        }
    }
};

// A view that did not change is a sequence of list calls; a new display mode compiles new
// lists and draws them in the same frame; with reuse off the polygons go out directly and
// the lists stay for later.
TEST_F(RendererDrawGLTest, DisplayListsAreReplayedRecompiledOnAModeChangeAndKeptWhenNotReused)
{
    AddCoveringGrid(40, 3); // more polygons than one list takes
    TraceCounter traces;
    const TGuiPicture first = Render(ShinyGrey);
    const int nodes = traces.Count("BBB- Creating");
    ASSERT_GT(nodes, 1);
    EXPECT_EQ(traces.Count("FFF- drawing octree no"), nodes);
    EXPECT_TRUE(Near(LeftAndRight(first).first, 179, 179, 204));

    traces.Clear();
    glClear(GL_COLOR_BUFFER_BIT);
    const TGuiPicture second = Render(ShinyGrey);
    EXPECT_EQ(traces.Count("BBB- drawing existing"), nodes);
    EXPECT_EQ(traces.Count("BBB- Creating"), 0);
    EXPECT_EQ(traces.Count("FFF- drawing octree no"), 0) << "no polygon was sent";
    EXPECT_EQ(second.RGBA, first.RGBA);

    traces.Clear();
    KVX_Renderer4State notReused;
    PrepareGL(notReused, ShinyGrey);
    notReused.ReuseDisplayLists = false;
    notReused.ViewportRender = true;
    KVX_Renderer4().RenderViewport(&notReused);
    EXPECT_EQ(traces.Count("FFF- drawing octree no"), nodes);
    EXPECT_EQ(traces.Count("BBB-"), 0);
    traces.Clear();
    Render(ShinyGrey);
    EXPECT_EQ(traces.Count("BBB- drawing existing"), nodes) << "the lists were kept";

    // The state remembers the last mode: a new one makes every list stale.
    traces.Clear();
    KVX_Renderer4State state;
    Render(state, ShinyGrey);
    const TGuiPicture other = Render(state, MaterialColours);
    EXPECT_EQ(traces.Count("BBB- Creating"), nodes);
    EXPECT_TRUE(Near(LeftAndRight(other).first, 255, 255, 255));
}

// A render cancelled while a list records must not leave it valid, open, or inside a
// primitive; the next frame records it again.
TEST_F(RendererDrawGLTest, ACancelledRecordingIsDroppedAndRecordedByTheNextFrame)
{
    AddCoveringGrid(40, 3);
    TraceCounter traces;
    ClearGLErrors();
    for (const int32_t mode : {MaterialColours, ShinyGrey}) {
        SCOPED_TRACE(mode);
        // One state throughout: it remembers the mode, so only the cancel changes the lists.
        KVX_Renderer4State state;
        Render(state, mode);
        InvalidateDisplayLists();
        CancelTarget = &state;
        CancelAtCreation = 1;
        TraceHook() = &CancelOnCreation;
        Render(state, mode);
        TraceHook() = nullptr;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        GLint open = -1;
        glGetIntegerv(GL_LIST_INDEX, &open);
        EXPECT_EQ(open, 0);
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST)) << "the mesh state is reset";
        traces.Clear();
        Render(state, mode);
        EXPECT_EQ(traces.Count("BBB- drawing existing"), 1) << "only the first node's list was finished";
        EXPECT_GT(traces.Count("BBB- Creating"), 0);
    }
}

TEST_F(RendererDrawGLTest, TheSelectionTintDimsWhatIsNotSelectedAndTheMirroredHalf)
{
    KVX_Mesh& mesh = AddCoveringGrid(8, 1);
    KVX_Application& app = *Scene->Engine->App;
    KVX_SelectionManager& selections = *Managers().SelectionManager;
    struct Case {
        const char* What;
        int SelectionMode; // -1: nothing selected
        bool Mirror;
        int Left[3], Right[3];
    } cases[] = {
        {"nothing selected", -1, false, {179, 179, 204}, {179, 179, 204}},
        {"by vertices", 0, false, {179, 179, 204}, {89, 89, 102}},
        {"by polygons", 1, false, {179, 179, 204}, {89, 89, 102}},
        {"the mirrored side", -1, true, {179, 179, 204}, {143, 143, 163}},
        {"by vertices, mirrored", 0, true, {179, 179, 204}, {71, 71, 82}},
    };
    SymmetricTool tool;
    mesh.CreateMirrorMaps();
    // Right-hand polygons have their partners on the left; the left ones stand for themselves.
    const float* xyz = mesh.GetWorkingPositions().GetData();
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) {
        const bool right = xyz[3 * mesh.GetPolygonVertex(p, 0)] > 0.01f;
        mesh.GetPolygonMirrorMapA()[p] = right ? p - 4 : p;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        for (int32_t v = 0; v < mesh.GetVCount(); ++v) mesh.SetVertexSelection(v, 0.0f);
        for (int32_t p = 0; p < mesh.GetPCount(); ++p) mesh.GetPolygon(p).Selection = 0.0f;
        if (c.SelectionMode >= 0) {
            app.SelectionMode = c.SelectionMode;
            SelectLeftHalf(mesh, c.SelectionMode == 1);
        }
        selections.RecountSelection();
        ASSERT_EQ(selections.GetSelectedCount() > 0, c.SelectionMode >= 0);
        Managers().SymmetryManager->UseSymmetry = c.Mirror;
        Managers().ToolManager->SetCurrentTool(nullptr, c.Mirror ? &tool : nullptr);
        mesh.SetSymmetrySide(false, !c.Mirror);
        // As the selection and symmetry commands do: the node lists show the old state.
        Managers().ObjectManager->InvalidateDisplayLists();
        const auto [left, right] = LeftAndRight(Render(ShinyGrey));
        EXPECT_TRUE(Near(left, c.Left[0], c.Left[1], c.Left[2]));
        EXPECT_TRUE(Near(right, c.Right[0], c.Right[1], c.Right[2]));
    }
    Managers().ToolManager->SetCurrentTool(nullptr, nullptr);
}

TEST_F(RendererDrawGLTest, MaterialAndGroupColoursColourTheirPolygons)
{
    KVX_Mesh& mesh = AddCoveringGrid(8, 1);
    static const float colours[2][3] = {{1.0f, 0.5f, 0.0f}, {0.0f, 1.0f, 1.0f}};
    for (const float* colour : colours) {
        auto* material = new TWEMMaterial();
        mesh.GetMaterialList().AddMember(material);
        material->ResolveChannels();
        std::copy(colour, colour + 3, material->ColorChannel->Color);
    }
    KVX_Layer& group = *Managers().LayerManager->GetDisplayGroup(3);
    group.Enable();
    group.Color[0] = 0.0f;
    group.Color[1] = 0.0f;
    group.Color[2] = 1.0f;
    const float* xyz = mesh.GetWorkingPositions().GetData();
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) {
        const bool left = xyz[3 * mesh.GetPolygonVertex(p, 0)] < -0.01f;
        mesh.GetPolygon(p).MaterialIndex = left ? 0 : 1;
        mesh.GetPolygon(p).DisplayGroups = left ? KVX_LayerManager::GroupBit(3) : 0;
    }
    auto [left, right] = LeftAndRight(Render(MaterialColours));
    EXPECT_TRUE(Near(left, 255, 128, 0));
    EXPECT_TRUE(Near(right, 0, 255, 255));
    std::tie(left, right) = LeftAndRight(Render(GroupColours));
    EXPECT_TRUE(Near(left, 0, 0, 255));
    const float* all = Managers().LayerManager->GetDisplayGroup(0)->Color;
    EXPECT_TRUE(
        Near(right, int(std::lround(all[0] * 255)), int(std::lround(all[1] * 255)), int(std::lround(all[2] * 255))));
}

// Selection values come from files: anything outside 0..1 clamps, NaN counts as 0.
TEST_F(RendererDrawGLTest, HotSelectionColoursFollowTheSelectionAndStayInTheTable)
{
    const float(*colours)[3] = KVX_Renderer4::GetHotSelectionColors();
    const struct {
        int Entry;
        float Rgb[3];
    } telling[] = {{0, {0.2f, 0.2f, 0.6f}}, {128, {0.0f, 0.9f, 0.0f}}, {255, {1.0f, 0.0f, 0.0f}}};
    for (const auto& t : telling)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(colours[t.Entry][c], t.Rgb[c], 0.01f) << t.Entry;

    KVX_Mesh& mesh = AddCoveringGrid(4, 1);
    Scene->Engine->App->SelectionMode = 0;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float Selection;
        int Entry;
    } cases[] = {{0.999f, 254}, {1.0f, 255}, {7.0f, 255}, {-3.0f, 0}, {nan, 0}, {0.5f, 127}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Selection);
        float* weights = mesh.GetSelectionWeights().GetData();
        for (int32_t v = 0; v < mesh.GetVCount(); ++v) weights[v] = c.Selection;
        const Pixel p = At(Render(HotSelection), 32, 24);
        EXPECT_TRUE(Near(p, int(std::lround(colours[c.Entry][0] * 255)), int(std::lround(colours[c.Entry][1] * 255)),
                         int(std::lround(colours[c.Entry][2] * 255))));
    }
}

// A 64 x 64 RGB map: the lower-left quarter red, the rest green.
class MapScene {
public:
    explicit MapScene(KVX_Mesh& mesh) : Mesh(mesh)
    {
        Source.SetSize(64, 64, 3);
        unsigned char* p = Source.GetPixels();
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x, p += 3) {
                const bool red = x < 32 && y < 32;
                p[0] = red ? 255 : 0;
                p[1] = red ? 0 : 255;
                p[2] = 0;
            }
        Source.MarkChanged();
        auto* map = new TWEMMaterialMap();
        map->MapSourceID = Source.GetID();
        Mesh.GetMaterialMaps().Add(map);
        Textured = new TWEMMaterial();
        Plain = new TWEMMaterial();
        Mesh.GetMaterialList().AddMember(Textured);
        Mesh.GetMaterialList().AddMember(Plain);
        Textured->ResolveChannels();
        Plain->ResolveChannels();
        Textured->ColorChannel->SetMapID(map->GetID());
        // Every corner at (0.75, 0.75) of the map: green.
        const float uv[2] = {0.75f, 0.75f};
        EXPECT_TRUE(Mesh.SetTextureVertexCount(1));
        EXPECT_TRUE(Mesh.SetTextureVertices(uv, 1));
        for (int32_t p = 0; p < Mesh.GetPCount(); ++p)
            for (int32_t c = 0; c < Mesh.GetPolygon(p).CornerCount; ++c) Mesh.GetPolygon(p).Corners[c].TVertex = 0;
    }
    KVX_Mesh& Mesh;
    TWEMMaterialMapSource Source;
    TWEMMaterial* Textured = nullptr;
    TWEMMaterial* Plain = nullptr;
};

// Polygons of a material without a colour map are drawn untextured even right after the
// polygons of a textured one; a texture vertex beyond the list reads as (0, 0).
TEST_F(RendererDrawGLTest, ColourMapsTextureTheirMaterialsOnlyAndClampTextureVertices)
{
    KVX_Mesh& mesh = AddCoveringGrid(8, 0);
    MapScene maps(mesh);
    const float* xyz = mesh.GetWorkingPositions().GetData();
    // Rows from the bottom: the lower half textured first, then the plain upper half.
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) {
        const float* corner = xyz + 3 * mesh.GetPolygonVertex(p, 0);
        mesh.GetPolygon(p).MaterialIndex = corner[1] < -0.01f ? 0 : 1;
        // The lower-left polygons name a texture vertex the mesh does not have.
        if (corner[1] < -0.01f && corner[0] < -0.01f)
            for (int32_t c = 0; c < 4; ++c) mesh.GetPolygon(p).Corners[c].TVertex = 999;
    }
    for (const bool reference : {true, false}) {
        SCOPED_TRACE(reference ? "reference object" : "colour maps");
        mesh.ForceColorTextureDisplay = reference;
        maps.Source.MarkChanged();
        const TGuiPicture picture = Render(reference ? ShinyGrey : ColourMaps);
        const Pixel lowerRight = At(picture, 48, 12), lowerLeft = At(picture, 16, 12), upper = At(picture, 32, 36);
        EXPECT_TRUE(lowerRight.G > 200 && lowerRight.R < 50) << lowerRight.R << " " << lowerRight.G;
        EXPECT_TRUE(lowerLeft.R > lowerLeft.G) << "texel (0, 0) is red: " << lowerLeft.R << " " << lowerLeft.G;
        EXPECT_TRUE(Near(upper, 255, 255, 255));
    }
}

// Releasing the renderer's textures (a change of the current viewport, the background
// colours) deletes the maps' previews: the next frame uploads them from the pixels then and
// records new node lists, which bind the new names.
TEST_F(RendererDrawGLTest, ReleasedMapTexturesAreUploadedAgainFromTheMapsPixels)
{
    KVX_Mesh& mesh = AddCoveringGrid(8, 2);
    MapScene maps(mesh);
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) mesh.GetPolygon(p).MaterialIndex = 0;
    auto managed = std::make_unique<TWEMMaterialMapSource>();
    TWEMMaterialMapSource& map = *managed;
    map.SetRGBPixels(maps.Source.GetWidth(), maps.Source.GetHeight(), maps.Source.GetPixels());
    Managers().MapManager->GetMapTree()->AddMember(managed.release());
    GetMaterialMapByID(maps.Textured->ColorChannel->GetMapID())->MapSourceID = map.GetID();
    KVX_Renderer4State state; // one view, so its node lists are replayed

    EXPECT_TRUE(Near(At(Render(state, ColourMaps), 32, 24), 0, 255, 0));
    const GLuint name = map.GetPreviewTextureName();
    ASSERT_NE(name, 0u);
    // Pixels changed behind the texture's back show only in a texture made anew.
    unsigned char* p = map.GetPixels();
    for (size_t i = 0; i < map.GetByteCount(); i += 3) p[i] = 0, p[i + 1] = 0, p[i + 2] = 255;
    EXPECT_TRUE(Near(At(Render(state, ColourMaps), 32, 24), 0, 255, 0)) << "the kept texture and lists";

    Managers().ViewportManager->ReleaseRendererTextures();
    EXPECT_EQ(map.GetPreviewTextureName(), 0u);
    EXPECT_FALSE(glIsTexture(name));
    // Someone else takes the freed name: a list that kept it would show their texture.
    GLuint taken = 0;
    glGenTextures(1, &taken);
    glBindTexture(GL_TEXTURE_2D, taken);
    const unsigned char white[3] = {255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, white);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_TRUE(Near(At(Render(state, ColourMaps), 32, 24), 0, 0, 255));
    EXPECT_NE(map.GetPreviewTextureName(), 0u);
    glDeleteTextures(1, &taken);
}

// Without a specular term the lit modes draw with one colour: their pictures are those of
// the separate specular colour, byte for byte. Shiny grey's highlights and a reference
// object's material specular keep the separate colour.
namespace {

KVX_Renderer4::NodeRoutine RoutineUnderTest = nullptr;

void DrawWithSeparateSpecular(KVX_Renderer4* renderer, TWEMOctreeNode<int>* node)
{
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    RoutineUnderTest(renderer, node);
}

size_t DistinctColours(const TGuiPicture& picture)
{
    std::set<std::array<unsigned char, 3>> colours;
    for (size_t i = 0; i + 3 < picture.RGBA.size(); i += 4)
        colours.insert({picture.RGBA[i], picture.RGBA[i + 1], picture.RGBA[i + 2]});
    return colours.size();
}

} // namespace

TEST_F(RendererDrawGLTest, WithoutSpecularOneColourDrawsTheSeparateSpecularPicture)
{
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!extensions || !std::strstr(extensions, "EXT_separate_specular_color"))
        GTEST_SKIP() << "no separate specular colour here";
    View().SetViewportRect(0, 0, 96, 72);
    KVX_Mesh& mesh = Scene->AddGrid(16, -1.0f, -0.8f, 1.8f, true, 2);
    float* xyz = mesh.GetBasePositions().GetData();
    for (int32_t v = 0; v < mesh.GetVCount(); ++v)
        xyz[3 * v + 2] += 0.2f * std::sin(xyz[3 * v] * 6.0f) * std::cos(xyz[3 * v + 1] * 4.0f);
    mesh.ResetWorkingVertices();
    mesh.RecomputeNormals(false);
    MapScene maps(mesh);
    RenderScene::LayPlanarUV(mesh, -1.0f, -0.8f, 1.8f);
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) mesh.GetPolygon(p).MaterialIndex = p % 3 == 0 ? 1 : 0;
    const float orange[3] = {0.9f, 0.4f, 0.2f};
    std::copy(orange, orange + 3, maps.Plain->ColorChannel->Color);
    const auto render = [&](int32_t mode) {
        KVX_Renderer4State state;
        PrepareGL(state, mode);
        state.UseLighting = true;
        state.ViewportRender = true;
        // Each picture from its own routine: a list would replay the other's.
        state.UseDisplayLists = false;
        maps.Source.MarkChanged();
        KVX_Renderer4().RenderViewport(&state);
        GLint control = 0;
        glGetIntegerv(GL_LIGHT_MODEL_COLOR_CONTROL, &control);
        return std::pair{Snap(View()), control};
    };
    // The first lit render on a fresh context comes out brighter whichever colour control is
    // set: it is none of the compared pictures.
    render(ColourMaps);
    struct Case {
        int32_t Mode;
        bool Reference;
        GLint Control;
    } cases[] = {{ColourMaps, false, GL_SINGLE_COLOR},
                 {MaterialColours, false, GL_SINGLE_COLOR},
                 {GroupColours, false, GL_SINGLE_COLOR},
                 {ShinyGrey, false, GL_SEPARATE_SPECULAR_COLOR},
                 {ColourMaps, true, GL_SEPARATE_SPECULAR_COLOR}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.Mode << (c.Reference ? ", reference object" : ""));
        mesh.ForceColorTextureDisplay = c.Reference;
        // What the frame before left must not decide it.
        glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL,
                      c.Control == GL_SINGLE_COLOR ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR);
        const auto [picture, control] = render(c.Mode);
        EXPECT_EQ(control, c.Control);
        EXPECT_GT(DistinctColours(picture), 20u) << "a lit picture, not the background alone";
        if (c.Reference) continue;
        KVX_Renderer4::DrawRoutineRow* row = KVX_Renderer4::FindDrawRoutineRow(KVX_Renderer4State::OpenGLKind, c.Mode);
        ASSERT_NE(row, nullptr);
        RoutineUnderTest = row->Routine;
        row->Routine = &DrawWithSeparateSpecular;
        const TGuiPicture separate = render(c.Mode).first;
        row->Routine = RoutineUnderTest;
        ASSERT_EQ(picture.RGBA.size(), separate.RGBA.size());
        EXPECT_TRUE(picture.RGBA == separate.RGBA) << "the separate specular colour drew another picture";
    }
}

// A mesh without texture vertices shows the placeholder at (0, 0), sent once for the node:
// the picture of a mesh whose every corner sends (0, 0) with a material without a map.
TEST_F(RendererDrawGLTest, AMeshWithoutTextureVerticesShowsThePlaceholderAsCornersAtTheOrigin)
{
    View().SetViewportRect(0, 0, 96, 72);
    // Every texel of another colour: any other texture coordinate shows.
    unsigned char texels[4 * 4 * 3];
    for (int i = 0; i < 16; ++i) {
        texels[3 * i] = static_cast<unsigned char>(40 + 13 * i);
        texels[3 * i + 1] = static_cast<unsigned char>(230 - 11 * i);
        texels[3 * i + 2] = static_cast<unsigned char>(i % 2 ? 200 : 90);
    }
    KVX_GL_Texture placeholder;
    placeholder.SetImage(texels, 4, 4, false);
    KVX_Application& app = *GetApplication();
    KVX_GL_Texture* const installed = app.NoUVMapImage;
    // Drawn directly, or recorded into new node lists and played.
    const auto render = [&](bool withPlaceholder, bool lists) {
        app.NoUVMapImage = withPlaceholder ? &placeholder : nullptr;
        Managers().ObjectManager->InvalidateDisplayLists();
        KVX_Renderer4State state;
        PrepareGL(state, ColourMaps);
        state.UseLighting = true;
        state.ViewportRender = true;
        state.UseDisplayLists = lists;
        // The background leaves texture coordinates of its own: the node must not keep them.
        KVX_Renderer4().RenderViewport(&state);
        app.NoUVMapImage = installed;
        return Snap(View());
    };
    KVX_Mesh& mesh = Scene->AddGrid(12, -1.0f, -0.8f, 1.8f, true, 2);
    float* xyz = mesh.GetBasePositions().GetData();
    for (int32_t v = 0; v < mesh.GetVCount(); ++v) xyz[3 * v + 2] += 0.2f * std::sin(xyz[3 * v] * 5.0f);
    mesh.ResetWorkingVertices();
    mesh.RecomputeNormals(false);
    render(true, false); // the context's first lit render is none of the compared pictures
    std::array<TGuiPicture, 2> unmapped;
    for (const bool lists : {false, true}) {
        SCOPED_TRACE(lists ? "node lists" : "drawn directly");
        unmapped[lists] = render(true, lists);
        EXPECT_FALSE(unmapped[lists].RGBA == render(false, lists).RGBA) << "the placeholder shows";
    }
    MapScene maps(mesh);
    RenderScene::LayPlanarUV(mesh, -1.0f, -0.8f, 1.8f);
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) mesh.GetPolygon(p).MaterialIndex = 1; // no map
    for (const bool lists : {false, true}) {
        SCOPED_TRACE(lists ? "node lists" : "drawn directly");
        const TGuiPicture cornerByCorner = render(true, lists);
        ASSERT_EQ(unmapped[lists].RGBA.size(), cornerByCorner.RGBA.size());
        EXPECT_TRUE(unmapped[lists].RGBA == cornerByCorner.RGBA);
    }
    placeholder.DeleteGLTexture();
}

// The lit shiny grey view of a bumpy grid, with its wireframe and vertices, as the viewport
// drawing shows it.
TEST_F(RendererDrawGLTest, TheLitViewWithOverlaysLooksAsBefore)
{
    View().SetViewportRect(0, 0, 128, 96);
    KVX_Mesh& mesh = Scene->AddGrid(12, -0.8f, -0.7f, 1.4f, true, 2);
    float* xyz = mesh.GetBasePositions().GetData();
    for (int32_t v = 0; v < mesh.GetVCount(); ++v) xyz[3 * v + 2] += 0.15f * std::sin(xyz[3 * v] * 5.0f);
    mesh.ResetWorkingVertices();
    mesh.RecomputeNormals(false);
    Managers().ViewportManager->WireframeColor[2] = 0.6f;
    KVX_Renderer4State state;
    PrepareGL(state, ShinyGrey);
    state.UseLighting = true;
    state.ViewportRender = true;
    state.WireFrameOverlay = true;
    state.VertexOverlay = true;
    KVX_Renderer4().RenderViewport(&state);
    EXPECT_TRUE(LooksLike(Snap(View()), "shiny_grey_overlays"));
}

// The resolution visualizer colours mapped polygons from their texture coordinates.
TEST_F(RendererDrawGLTest, TheResolutionVisualizerColoursCornersByTheirTextureCoordinates)
{
    KVX_Mesh& mesh = AddCoveringGrid(8, 0);
    MapScene maps(mesh);
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) mesh.GetPolygon(p).MaterialIndex = 0;
    for (const auto& [u, v, r, g, b] :
         {std::array{0.0f, 0.0f, 153.0f, 0.0f, 0.0f}, std::array{1.0f, 1.0f, 0.0f, 153.0f, 153.0f},
          std::array{0.5f, 0.25f, 77.0f, 77.0f, 38.0f}}) {
        SCOPED_TRACE(testing::Message() << u << ", " << v);
        const float uv[2] = {u, v};
        ASSERT_TRUE(mesh.SetTextureVertices(uv, 1));
        EXPECT_TRUE(Near(At(Render(7), 32, 24), int(r), int(g), int(b)));
    }
}
