// The software draw routines through real software renders of real meshes and maps: the
// map channel views 9 and 10, the resolution visualizer, the brush tile view and reference
// objects; what each polygon shows, the light and tint factors, the fans and culling, the
// workers, texture vertices outside the list and the images pinned for the render.
#include "RasterTestSupport.h"
#include "RenderTestScene.h"

#include "Renderer/Renderer4/KVX_QuickTileViewRenderer.h"
#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/KeptGLPictures.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapLayer.h"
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

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

constexpr int32_t BrushTileMode = 6;
constexpr int32_t ResolutionMode = 7;
constexpr int32_t LayerImageMode = 9;
constexpr int32_t MapChannelMode = 10;

using RGB = std::array<int, 3>;
constexpr RGB Red = {255, 0, 0}, Green = {0, 255, 0}, White = {255, 255, 255}, BluishGrey = {190, 190, 243};

class SymmetricTool : public KVX_Tool {
public:
    SymmetricTool() { BehaviourFlags |= SymmetryAware; }
};

// A GUI image of one colour, as the placeholders are.
struct SolidTexture {
    explicit SolidTexture(RGB c)
    {
        Texture.Width = Texture.Height = 4;
        Texture.Pixels = Bytes;
        for (int i = 0; i < 16; ++i)
            for (int k = 0; k < 3; ++k) Bytes[i * 3 + k] = static_cast<unsigned char>(c[size_t(k)]);
    }
    ~SolidTexture() { Texture.Pixels = nullptr; }
    unsigned char Bytes[48];
    KVX_GL_Texture Texture;
};

class SoftwareDrawTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureRasterTables(); }
    void TearDown() override
    {
        if (KVX_Application* app = GetApplication()) app->NoMapAppliedImage = app->NoUVMapImage = nullptr;
    }

    KVX_WorkerManager& Managers() { return Scene.Managers(); }

    // A grid over the whole view.
    KVX_Mesh& Grid(int32_t side = 8, bool doubleSided = true, bool flip = false)
    {
        return Scene.AddGrid(side, -2.0f, -2.0f, 4.0f, doubleSided, 2, flip);
    }

    // A 64 x 64 map in the map tree, its lower-left quarter red and the rest green; the
    // mesh's material 0 shows it in the Color channel, material 1 has no map.
    TWEMMaterialMapSource& AddMap(KVX_Mesh& mesh, bool forced = false)
    {
        auto source = std::make_unique<TWEMMaterialMapSource>();
        source->SetLayerStack(Managers().MapManager->GetLayerStack());
        std::vector<unsigned char> rgb(64 * 64 * 3);
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x) {
                const bool red = x < 32 && y < 32;
                rgb[size_t(y * 64 + x) * 3 + (red ? 0 : 1)] = 255;
            }
        source->SetRGBPixels(64, 64, rgb.data());
        TWEMMaterialMapSource& made = *source;
        Managers().MapManager->GetMapTree()->AddMember(source.release());
        auto* map = new TWEMMaterialMap();
        map->MapSourceID = made.GetID();
        mesh.GetMaterialMaps().Add(map);
        auto* textured = new TWEMMaterial();
        auto* plain = new TWEMMaterial();
        mesh.GetMaterialList().AddMember(textured);
        mesh.GetMaterialList().AddMember(plain);
        textured->ResolveChannels();
        plain->ResolveChannels();
        textured->ColorChannel->SetMapID(map->GetID());
        mesh.ForceColorTextureDisplay = forced;
        SetUV(mesh, 0.75f, 0.75f); // green
        return made;
    }

    // Every corner on one texture vertex at (u, v).
    static void SetUV(KVX_Mesh& mesh, float u, float v)
    {
        const float uv[2] = {u, v};
        EXPECT_TRUE(mesh.SetTextureVertexCount(1));
        EXPECT_TRUE(mesh.SetTextureVertices(uv, 1));
        for (int32_t p = 0; p < mesh.GetPCount(); ++p)
            for (int32_t c = 0; c < mesh.GetPolygon(p).CornerCount; ++c) mesh.GetPolygon(p).Corners[c].TVertex = 0;
    }

    // Polygons left of x = 0 get material 0, the others 1.
    static void LeftTextured(KVX_Mesh& mesh)
    {
        const float* xyz = mesh.GetWorkingPositions().GetData();
        for (int32_t p = 0; p < mesh.GetPCount(); ++p)
            mesh.GetPolygon(p).MaterialIndex = xyz[3 * mesh.GetPolygonVertex(p, 0)] < -0.01f ? 0 : 1;
    }

    void Render(KVX_Renderer4State& state, int32_t mode, int32_t threads = 1)
    {
        Scene.RenderSoftware(Renderer, state, mode, threads);
    }
    // Options set after the reset, then the render.
    template <class Options>
    void Render(KVX_Renderer4State& state, int32_t mode, Options&& options, int32_t threads = 1)
    {
        Scene.PrepareSoftware(state, mode, threads);
        options(state);
        Renderer.RenderViewport(&state);
        Renderer.WaitForRenderThread();
    }

    static std::array<int, 4> At(KVX_Renderer4State& s, int32_t x, int32_t y)
    {
        const unsigned char* p =
            s.RenderedPixels.GetPixels() + (size_t(y) * size_t(s.RenderedPixels.GetWidth()) + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    static RGB ColourAt(KVX_Renderer4State& s, int32_t x, int32_t y)
    {
        const auto p = At(s, x, y);
        return {p[0], p[1], p[2]};
    }
    // Halfway up, at a quarter and three quarters of the width.
    static RGB Left(KVX_Renderer4State& s) { return ColourAt(s, 16, 24); }
    static RGB Right(KVX_Renderer4State& s) { return ColourAt(s, 48, 24); }

    RenderScene Scene{64, 48};
    KVX_Renderer4 Renderer;
};

// What a polygon shows by mode, map and placeholders; without light or selection every
// factor is exactly 1, so the colours come out unchanged.
TEST_F(SoftwareDrawTest, PolygonsShowTheirMapAPlaceholderOrTheBluishGrey)
{
    KVX_Mesh& mesh = Grid();
    AddMap(mesh);
    LeftTextured(mesh);
    SolidTexture noMap({10, 20, 30});
    struct Case {
        const char* What;
        int32_t Mode;
        bool Placeholders;
        bool Installed; // the GUI image "NoMapApplied" exists
        RGB Textured, Plain;
    } cases[] = {
        {"map channel", MapChannelMode, false, false, Green, BluishGrey},
        {"map channel, placeholder", MapChannelMode, true, true, Green, {10, 20, 30}},
        // A wanted placeholder that does not exist leaves no image: plain white.
        {"map channel, placeholder missing", MapChannelMode, true, false, Green, White},
        {"no layers: the map is the layer's image", LayerImageMode, false, false, Green, BluishGrey},
        {"resolution grid, placeholder", ResolutionMode, true, true, {-1, -1, -1}, {10, 20, 30}},
        {"resolution grid, placeholder missing", ResolutionMode, true, false, {-1, -1, -1}, White},
        {"resolution grid", ResolutionMode, false, false, {-1, -1, -1}, BluishGrey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        GetApplication()->NoMapAppliedImage = c.Installed ? &noMap.Texture : nullptr;
        KVX_Renderer4State state;
        Render(state, c.Mode, [&](KVX_Renderer4State& s) { s.ShowPlaceholders = c.Placeholders; });
        if (c.Textured[0] >= 0) {
            EXPECT_EQ(Left(state), c.Textured);
        } else {
            // The grid's colours, neither the map's nor a plain colour.
            EXPECT_NE(Left(state), Green);
            EXPECT_NE(Left(state), White);
            EXPECT_NE(Left(state), BluishGrey);
        }
        EXPECT_EQ(Right(state), c.Plain);
        EXPECT_EQ(At(state, 48, 24)[3], 255);
    }
}

TEST_F(SoftwareDrawTest, MeshesWithoutTextureCoordinatesShowNoUVMapOrTheBluishGrey)
{
    Grid();
    SolidTexture noUV({40, 50, 60});
    for (const int32_t mode : {MapChannelMode, ResolutionMode})
        for (const bool installed : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << (installed ? ", NoUVMap" : ""));
            GetApplication()->NoUVMapImage = installed ? &noUV.Texture : nullptr;
            KVX_Renderer4State state;
            Render(state, mode, [](KVX_Renderer4State& s) { s.ShowPlaceholders = true; });
            EXPECT_EQ(Left(state), (installed ? RGB{40, 50, 60} : BluishGrey));
        }
}

// Mode 9 shows the current layer's own image, masked by its mask, and nothing where the
// layer has none even though the map has pixels; mode 10 shows the map under that mask.
TEST_F(SoftwareDrawTest, TheLayerViewShowsTheCurrentLayersOwnImageOnly)
{
    KVX_Mesh& mesh = Grid();
    TWEMMaterialMapSource& map = AddMap(mesh);
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) mesh.GetPolygon(p).MaterialIndex = 0;
    KVX_MapLayerGroup* stack = Managers().MapManager->GetLayerStack();
    // The first layer takes over what the map shows; the second starts without an image.
    ASSERT_NE(stack->CreateLayer(), nullptr);
    KVX_LayerDefinition* layer = stack->CreateLayer();
    stack->SetCurrentLayer(layer);
    ASSERT_EQ(map.GetLayerImage(layer, false), nullptr);
    {
        KVX_Renderer4State state;
        Render(state, LayerImageMode);
        EXPECT_EQ(Left(state), (BluishGrey)) << "the current layer has no image of its own";
    }
    TWEMMaterialMapSource* own = map.GetLayerImage(layer, true);
    ASSERT_NE(own, nullptr);
    own->FillWithColor(0.0f, 0.0f, 1.0f);
    own->GetMask().SetSize(own->GetWidth(), own->GetHeight(), 1);
    own->GetMask().Fill(128);
    for (const auto& [mode, colour] : {std::pair{LayerImageMode, RGB{0, 0, 255}}, std::pair{MapChannelMode, Green}}) {
        SCOPED_TRACE(mode);
        KVX_Renderer4State state;
        Render(state, mode);
        EXPECT_EQ(Left(state), colour);
        EXPECT_EQ(At(state, 16, 24)[3], 128) << "the layer's mask gives the alpha";
    }
}

// A texture vertex of -1 or beyond the list samples (0, 0), the red corner, in every
// textured routine, and reads nothing outside the list.
TEST_F(SoftwareDrawTest, TextureVerticesOutsideTheListSampleTheCornerOfTheMap)
{
    KVX_Mesh& mesh = Grid();
    AddMap(mesh);
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) {
        mesh.GetPolygon(p).MaterialIndex = 0;
        for (int32_t c = 0; c < 4; ++c) mesh.GetPolygon(p).Corners[c].TVertex = p % 2 ? -1 : 999;
    }
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "reference object" : "map channel");
        mesh.ForceColorTextureDisplay = forced;
        KVX_Renderer4State state;
        Render(state, MapChannelMode, [](KVX_Renderer4State& s) { s.Filter = false; });
        EXPECT_EQ(Left(state), Red);
        EXPECT_EQ(Right(state), Red);
    }
}

// Light floor, selection tint and mirrored side, on a white map so the bytes are 255 x factor.
TEST_F(SoftwareDrawTest, FactorsComeFromLightSelectionAndTheMirroredSide)
{
    KVX_Mesh& mesh = Grid(8, true, true); // facing away: N . E < 0
    TWEMMaterialMapSource& map = AddMap(mesh);
    map.FillWithColor(1.0f, 1.0f, 1.0f);
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) mesh.GetPolygon(p).MaterialIndex = 0;
    mesh.CreateMirrorMaps();
    const float* xyz = mesh.GetWorkingPositions().GetData();
    for (int32_t p = 0; p < mesh.GetPCount(); ++p)
        mesh.GetPolygonMirrorMapA()[p] = xyz[3 * mesh.GetPolygonVertex(p, 0)] > 0.01f ? p - 4 : p;
    KVX_Application& app = *Scene.Engine->App;
    SymmetricTool tool;
    struct Case {
        const char* What;
        bool Lit;
        int SelectionMode; // -1: nothing selected
        bool Mirror;
        int Left, Right;
    } cases[] = {
        {"no light, no selection", false, -1, false, 255, 255}, {"the light floor", true, -1, false, 51, 51},
        {"selected by vertices", false, 0, false, 255, 127},    {"selected by polygons", false, 1, false, 255, 127},
        {"the mirrored side", false, -1, true, 255, 204},       {"lit, by polygons, mirrored", true, 1, true, 51, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        for (int32_t v = 0; v < mesh.GetVCount(); ++v) mesh.SetVertexSelection(v, 0.0f);
        for (int32_t p = 0; p < mesh.GetPCount(); ++p) mesh.GetPolygon(p).Selection = 0.0f;
        if (c.SelectionMode >= 0) {
            app.SelectionMode = c.SelectionMode;
            for (int32_t p = 0; p < mesh.GetPCount(); ++p)
                mesh.GetPolygon(p).Selection = xyz[3 * mesh.GetPolygonVertex(p, 0)] < -0.01f ? 1.0f : 0.0f;
            for (int32_t v = 0; v < mesh.GetVCount(); ++v) mesh.SetVertexSelection(v, xyz[3 * v] < 0.01f ? 1.0f : 0.0f);
        }
        Managers().SelectionManager->RecountSelection();
        Managers().SymmetryManager->UseSymmetry = c.Mirror;
        Managers().ToolManager->SetCurrentTool(nullptr, c.Mirror ? &tool : nullptr);
        mesh.SetSymmetrySide(false, !c.Mirror);
        KVX_Renderer4State state;
        Render(state, MapChannelMode, [&](KVX_Renderer4State& s) {
            s.UseLighting = c.Lit;
            s.FlatShading = true;
        });
        EXPECT_EQ(Left(state)[0], c.Left);
        EXPECT_EQ(Right(state)[0], c.Right);
    }
    Managers().ToolManager->SetCurrentTool(nullptr, nullptr);
}

// Back faces are culled unless the object is double-sided; reference objects light both
// faces alike.
TEST_F(SoftwareDrawTest, BackFacesDrawOnlyOnDoubleSidedObjectsAndReferenceObjectsLightThemAlike)
{
    KVX_Mesh& front = Scene.AddGrid(4, -2.0f, -2.0f, 2.0f, false, 1, false);
    KVX_Mesh& back = Scene.AddGrid(4, 0.0f, -2.0f, 2.0f, false, 1, true);
    for (const bool doubleSided : {false, true})
        for (const bool forced : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << (doubleSided ? "double-sided" : "one-sided") << (forced ? ", reference object" : ""));
            for (KVX_Mesh* mesh : {&front, &back}) {
                mesh->GetObject()->RenderDoubleSided = doubleSided ? 1 : 0;
                mesh->ForceColorTextureDisplay = forced;
            }
            KVX_Renderer4State state;
            Render(state, MapChannelMode, [](KVX_Renderer4State& s) { s.UseLighting = true; });
            EXPECT_EQ(At(state, 16, 12)[3], 255) << "the front face";
            EXPECT_EQ(At(state, 48, 12)[3], doubleSided ? 255 : 0) << "the back face";
            if (doubleSided && forced) EXPECT_EQ(ColourAt(state, 48, 12), ColourAt(state, 16, 12));
        }
}

// The fan of a quad whose first triangle faces away: the second still carries its own
// corners' texture coordinates.
TEST_F(SoftwareDrawTest, AfterACulledFanTriangleTheNextCarriesItsOwnCorners)
{
    KVX_Mesh& mesh = Scene.AddGrid(1, -2.0f, -2.0f, 4.0f, false, 1);
    AddMap(mesh);
    TWEMPolygon& quad = mesh.GetPolygon(0);
    quad.MaterialIndex = 0;
    const float uv[4] = {0.75f, 0.75f, 0.25f, 0.25f}; // green, red
    ASSERT_TRUE(mesh.SetTextureVertexCount(2));
    ASSERT_TRUE(mesh.SetTextureVertices(uv, 2));
    for (int32_t c = 0; c < 4; ++c) quad.Corners[c].TVertex = c == 1 ? 1 : 0;
    // Corner 1 moved across the diagonal: triangle (0, 1, 2) turns clockwise.
    std::vector<float> xyz(mesh.GetBasePositions().GetData(), mesh.GetBasePositions().GetData() + 12);
    const int32_t v0 = mesh.GetPolygonVertex(0, 0), v1 = mesh.GetPolygonVertex(0, 1), v2 = mesh.GetPolygonVertex(0, 2);
    for (int k = 0; k < 2; ++k)
        xyz[3 * v1 + k] = xyz[3 * v0 + k] + 2.0f * (xyz[3 * v2 + k] - xyz[3 * v0 + k]) * (k ? 0.75f : 0.25f);
    ASSERT_TRUE(mesh.SetBasePositions(xyz.data(), 4));
    mesh.ResetWorkingVertices();
    mesh.RecomputeNormals(false);
    mesh.BuildOctree();
    KVX_Renderer4State state;
    Render(state, MapChannelMode, [](KVX_Renderer4State& s) { s.Filter = false; });
    int drawn = 0;
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x)
            if (At(state, x, y)[3]) {
                ++drawn;
                ASSERT_EQ(ColourAt(state, x, y), Green) << x << ", " << y;
            }
    EXPECT_GT(drawn, 100);
}

// Several workers draw the same picture and depth as one.
TEST_F(SoftwareDrawTest, OneAndEightWorkersDrawTheSamePictureAndDepth)
{
    KVX_Mesh& a = Scene.AddGrid(24, -2.0f, -2.0f, 4.0f, true, 3);
    KVX_Mesh& b = Scene.AddGrid(24, -1.0f, -1.5f, 2.5f, true, 3, true);
    AddMap(a);
    AddMap(b);
    LeftTextured(a);
    std::vector<unsigned char> pictures[2];
    std::vector<float> depths[2];
    for (const int32_t threads : {1, 8}) {
        KVX_Renderer4State state;
        Render(
            state, MapChannelMode, [](KVX_Renderer4State& s) { s.UseLighting = true; }, threads);
        const int i = threads == 1 ? 0 : 1;
        pictures[i].assign(state.RenderedPixels.GetPixels(), state.RenderedPixels.GetPixels() + 64 * 48 * 4);
        depths[i].assign(state.DepthBuffer.GetDataFloat(), state.DepthBuffer.GetDataFloat() + 64 * 48);
        if (threads == 8) EXPECT_GT(Renderer.GetWorkerCount(), 1);
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    EXPECT_EQ(depths[0], depths[1]);
}

// A render for the screen whose inputs are those its picture was drawn from draws nothing and
// leaves the same pictures; a change of any input draws again, as a fresh state draws it.
TEST_F(SoftwareDrawTest, AScreenRenderOfUnchangedInputsKeepsItsPictureAndAChangeDrawsAgain)
{
    KVX_Mesh& mesh = Grid();
    TWEMMaterialMapSource& map = AddMap(mesh);
    LeftTextured(mesh);
    KVX_Application& app = *Scene.Engine->App;
    const auto screen = [](KVX_Renderer4State& s) {
        s.ViewportRender = true;
        s.MakeUnlitCopy = true;
        s.UseLighting = true;
    };
    struct Pictures {
        std::vector<unsigned char> Pixels, Unlit;
        std::vector<float> Depth;
        bool operator==(const Pictures&) const = default;
    };
    const auto pictures = [](KVX_Renderer4State& s) {
        Pictures p;
        p.Pixels.assign(s.RenderedPixels.GetPixels(), s.RenderedPixels.GetPixels() + 64 * 48 * 4);
        p.Unlit.assign(s.UnlitRenderedPixels.GetPixels(), s.UnlitRenderedPixels.GetPixels() + 64 * 48 * 3);
        p.Depth.assign(s.DepthBuffer.GetDataFloat(), s.DepthBuffer.GetDataFloat() + 64 * 48);
        return p;
    };
    KVX_Renderer4State state;
    Render(state, MapChannelMode, screen, 4);
    EXPECT_EQ(state.UnchangedSoftwareRenders, 0u);
    ASSERT_EQ(Left(state), Green);
    Pictures shown = pictures(state);

    struct Case {
        const char* What;
        std::function<void()> Change;
        bool Noted = false; // as a drag notes its dabs: the render takes no key
    } cases[] = {
        {"nothing", [] {}},
        {"the map's pixels", [&] { map.FillWithColor(1.0f, 0.0f, 0.0f); }},
        {"a vertex, written in place", [&] { mesh.GetWorkingPositions().GetData()[3 * 40] += 0.3f; }},
        {"the texture coordinates", [&] { SetUV(mesh, 0.1f, 0.9f); }},
        {"the materials", [&] {
             for (int32_t p = 0; p < mesh.GetPCount(); ++p) mesh.GetPolygon(p).MaterialIndex = 1;
         }},
        {"the selection", [&] {
             app.SelectionMode = 1;
             for (int32_t p = 0; p < mesh.GetPCount(); p += 3) mesh.GetPolygon(p).Selection = 1.0f;
             Managers().SelectionManager->RecountSelection();
         }},
        {"an option", [] {}},
        {"a vertex moved and the change noted",
         [&] {
             mesh.GetWorkingPositions().GetData()[3 * 41 + 1] += 0.2f;
             const float min[3] = {-10.0f, -10.0f, -10.0f}, max[3] = {10.0f, 10.0f, 10.0f};
             NoteKeptGLPictureDamage(min, max);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        c.Change();
        const bool option = std::string(c.What) == "an option";
        const auto options = [&](KVX_Renderer4State& s) {
            screen(s);
            s.Filter = !option;
        };
        const uint32_t unchanged = state.UnchangedSoftwareRenders;
        Render(state, MapChannelMode, options, 4);
        KVX_Renderer4State fresh;
        Render(fresh, MapChannelMode, options, 4);
        EXPECT_EQ(fresh.UnchangedSoftwareRenders, 0u);
        const Pictures drawn = pictures(state);
        EXPECT_EQ(drawn, pictures(fresh));
        if (std::string(c.What) == "nothing") {
            EXPECT_EQ(state.UnchangedSoftwareRenders, unchanged + 1);
            EXPECT_EQ(drawn, shown);
        } else {
            EXPECT_EQ(state.UnchangedSoftwareRenders, unchanged);
        }
        EXPECT_EQ(state.SoftwarePictureKey.empty(), c.Noted);
        // Drawn again, the picture is the one the next render keeps; after a noted change
        // the first render at rest takes the key.
        for (int again = 0; again < (c.Noted ? 2 : 1); ++again) {
            Render(state, MapChannelMode, options, 4);
            EXPECT_EQ(pictures(state), drawn);
        }
        EXPECT_EQ(state.UnchangedSoftwareRenders, unchanged + (std::string(c.What) == "nothing" ? 2u : 1u));
        shown = drawn;
    }
    EXPECT_EQ(state.UnchangedSoftwareRenders, uint32_t(std::size(cases)) + 1);
    // A state drawn otherwise than for the screen draws every time.
    KVX_Renderer4State other;
    for (int i = 0; i < 2; ++i) Render(other, MapChannelMode, 4);
    EXPECT_EQ(other.UnchangedSoftwareRenders, 0u);
}

// A paged-out map is brought back and pinned for the render, and no pin outlives it.
TEST_F(SoftwareDrawTest, ARenderPinsTheImagesItReadsUntilItEnds)
{
    KVX_Mesh& mesh = Grid();
    TWEMMaterialMapSource& map = AddMap(mesh);
    LeftTextured(mesh);
    map.PushPixelsToVirtualMemory();
    ASSERT_TRUE(map.IsPagedOut());
    struct Seen {
        TWEMMaterialMapSource* Map;
        bool Pinned = true;
    } seen{&map};
    KVX_Renderer4State state;
    Render(
        state, MapChannelMode,
        [&](KVX_Renderer4State& s) {
        s.CompletionArgument = &seen;
        s.CompletionCallback = [](void* argument) {
            auto* seen = static_cast<Seen*>(argument);
            seen->Pinned = seen->Map->IsPinned();
        };
        },
        4);
    EXPECT_EQ(Left(state), Green);
    EXPECT_FALSE(seen.Pinned) << "released before the completion callback";
    EXPECT_FALSE(map.IsPinned());
}

// The brush tile view lays the tile's colour and alpha; without a brush texture it draws
// nothing.
TEST_F(SoftwareDrawTest, TheBrushTileViewLaysTheTileOrNothing)
{
    Grid();
    KVX_BrushTileManager& tiles = *Managers().BrushTileManager;
    {
        KVX_Renderer4State state;
        Render(state, BrushTileMode);
        EXPECT_EQ(At(state, 32, 24)[3], 0);
    }
    std::vector<unsigned char> texture(8 * 8 * 4);
    for (size_t i = 0; i < texture.size(); i += 4) {
        texture[i] = 200;
        texture[i + 1] = 100;
        texture[i + 2] = 50;
        texture[i + 3] = 255;
    }
    ASSERT_TRUE(tiles.SetBrushTexture(texture.data(), 8, 8, 4, nullptr));
    tiles.UpdateTileTransform(&Scene.View());
    const unsigned char* rgb = tiles.GetCurrentTextureBrushRGBImage()->GetPixels();
    const unsigned char alpha = tiles.GetCurrentTextureBrushGreyImage()->GetPixels()[0];
    KVX_Renderer4State state;
    Render(state, BrushTileMode);
    EXPECT_EQ(ColourAt(state, 32, 24), (RGB{rgb[0], rgb[1], rgb[2]}));
    EXPECT_EQ(At(state, 32, 24)[3], alpha);
}

// The preview the engine start installs is the quick renderer's own brush tile view of the
// current viewport, byte for byte, not the checker placeholder.
TEST_F(SoftwareDrawTest, TheTilePreviewIsTheBrushTileViewTheQuickRendererDraws)
{
    Grid();
    KVX_BrushTileManager& tiles = *Managers().BrushTileManager;
    std::vector<unsigned char> texture(16 * 16 * 4);
    for (size_t i = 0; i < texture.size(); i += 4) {
        texture[i] = uint8_t(i / 4 % 16 * 15);
        texture[i + 1] = 100;
        texture[i + 2] = uint8_t(i / 64 * 15);
        texture[i + 3] = 255;
    }
    ASSERT_TRUE(tiles.SetBrushTexture(texture.data(), 16, 16, 4, nullptr));
    tiles.InstallTileViewRenderer(std::make_unique<KVX_QuickTileViewRenderer>());
    TWEMImageMap* preview = tiles.GetTilePreviewImage();
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(preview->GetWidth(), 64);
    ASSERT_EQ(preview->GetHeight(), 48);
    EXPECT_EQ(tiles.TilePrepared, 1);

    KVX_Renderer4State state;
    Render(state, BrushTileMode);
    const unsigned char* drawn = state.RenderedPixels.GetPixels();
    EXPECT_TRUE(std::equal(drawn, drawn + 64 * 48 * 4, preview->GetPixels()));
    // The grid covers the view with the tile: opaque, in the texture's colours.
    int opaque = 0, reds = 0;
    for (size_t k = 0; k < size_t(64 * 48); ++k) {
        opaque += preview->GetPixels()[4 * k + 3] == 255;
        reds += preview->GetPixels()[4 * k] > 100;
    }
    EXPECT_GT(opaque, 64 * 48 * 9 / 10);
    EXPECT_GT(reds, 64 * 48 / 5);
    tiles.InstallTileViewRenderer(nullptr);
}

// Reference objects show their Color maps bilinear in every software mode, and untextured
// white without texture coordinates.
TEST_F(SoftwareDrawTest, ReferenceObjectsShowTheirColourMapsInEverySoftwareMode)
{
    KVX_Mesh& mesh = Grid();
    AddMap(mesh, true);
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) mesh.GetPolygon(p).MaterialIndex = 0;
    Scene.View().MaterialChannelName = "Bump"; // the view's channel does not matter
    for (const int32_t mode : {ResolutionMode, LayerImageMode, MapChannelMode}) {
        SCOPED_TRACE(mode);
        KVX_Renderer4State state;
        Render(state, mode, [](KVX_Renderer4State& s) { s.Filter = false; });
        EXPECT_EQ(Left(state), Green);
    }
    ASSERT_TRUE(mesh.SetTextureVertexCount(0));
    KVX_Renderer4State state;
    Render(state, MapChannelMode);
    EXPECT_EQ(Left(state), White);
}

} // namespace
