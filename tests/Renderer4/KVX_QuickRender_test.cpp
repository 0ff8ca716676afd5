// The quick render view without a display: the real routine on real meshes and maps, its
// quads caught by a recording sink in place of OpenGL. Fan quads, child splits, seam
// averaging, colours, transparency, zero vectors, the fragment pools and depth bins.
//
// Map of this file:
//   fans and colours
//   subdivision
//   pools and bins
#include "RenderTestScene.h"

#include "Renderer/Renderer4/KVX_QuickRender.h"
#include "Renderer/Renderer4/KVX_RenderManager.h"
#include "foundation/TWEMSystem.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMMaterialList.h"

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace {

struct RecordedQuad {
    std::array<int, 4> Colour; // alpha 255 for opaque quads
    std::array<std::array<float, 3>, 4> Corners;
};

class RecordingSink : public KVX_QuadSink {
public:
    void OpaqueQuad(const uint8_t rgb[3], const float (*corners)[3]) override
    {
        Opaque.push_back(Record(rgb, 255, corners));
    }
    void TranslucentQuad(const KVX_QuadFragment& f) override
    {
        Translucent.push_back(Record(f.Color, f.Color[3], f.Corners));
    }
    static RecordedQuad Record(const uint8_t* rgb, int alpha, const float (*corners)[3])
    {
        RecordedQuad q{{rgb[0], rgb[1], rgb[2], alpha}, {}};
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 3; ++k) q.Corners[size_t(j)][size_t(k)] = corners[j][k];
        return q;
    }
    std::vector<RecordedQuad> Opaque, Translucent;
};

int WarningCount = 0;
void CountWarning(const char*)
{
    ++WarningCount;
}

class QuickRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetQuadFragments();
        WarningCount = 0;
        WEMSystem().SetWarningCallback(&CountWarning);
    }
    void TearDown() override
    {
        WEMSystem().SetWarningCallback(nullptr);
        SetQuadFragmentCap(2000000);
        FreeQuadFragmentPools();
    }

    KVX_WorkerManager& Managers() { return Scene.Managers(); }
    KVX_RenderManager& Settings() { return *Managers().RenderManager; }

    // A material whose channel has the given colour and strength; a map when given.
    TWEMMaterial& AddMaterial(KVX_Mesh& mesh)
    {
        auto* material = new TWEMMaterial();
        mesh.GetMaterialList().AddMember(material);
        material->ResolveChannels();
        for (int32_t p = 0; p < mesh.GetPCount(); ++p) mesh.GetPolygon(p).MaterialIndex = 0;
        return *material;
    }
    TWEMMaterialMapSource& AddMap(KVX_Mesh& mesh, TWEMMaterialChannel& channel, int32_t w, int32_t h, int32_t depth,
                                  unsigned char value)
    {
        auto source = std::make_unique<TWEMMaterialMapSource>();
        std::vector<unsigned char> bytes(size_t(w) * size_t(h) * size_t(depth), value);
        source->SetPixels(bytes.data(), w, h, depth, false);
        TWEMMaterialMapSource& made = *source;
        Managers().MapManager->GetMapTree()->AddMember(source.release());
        auto* map = new TWEMMaterialMap();
        map->MapSourceID = made.GetID();
        mesh.GetMaterialMaps().Add(map);
        channel.SetMapID(map->GetID());
        return made;
    }

    // The view fitted to the scene, as the frame does, and one pass over every leaf.
    RecordingSink Render(KVX_Mesh& mesh, bool lit = false)
    {
        KVX_Renderer4State state;
        state.Reset(&Scene.View());
        state.RendererKind = KVX_Renderer4State::OpenGLKind;
        state.DisplayMode = 8;
        state.UseLighting = lit;
        state.CullBackFaces = false;
        Managers().ViewportManager->GetSceneBounds(&state.Viewport, state.SceneBoundsMin, state.SceneBoundsMax);
        state.Viewport.SetupProjection(state.SceneBoundsMin, state.SceneBoundsMax);
        mesh.UpdateDisplacement();
        ResetQuadFragments();
        RecordingSink sink;
        std::vector<TWEMOctreeNode<int>*> leaves;
        mesh.GetLeafNodes(leaves);
        for (TWEMOctreeNode<int>* leaf : leaves)
            if (leaf->GetPolygonRangeCount() > 0) QuickRenderNode(state, leaf, sink);
        DrawTranslucentQuads(sink);
        return sink;
    }

    // One pentagon and one triangle.
    KVX_Mesh& AddPentagonAndTriangle()
    {
        KVX_Object* object = Managers().ObjectManager->NewObject();
        object->RenderDoubleSided = 1;
        object->Mesh = std::make_unique<KVX_Mesh>(object);
        KVX_Mesh& mesh = *object->Mesh;
        mesh.Create(8, 0, 8, 2);
        float xyz[8][3] = {{0, 0, 0},        {1, 0, 0}, {1.3f, 0.8f, 0}, {0.5f, 1.3f, 0},
                           {-0.3f, 0.8f, 0}, {2, 0, 0}, {3, 0, 0},       {2.5f, 1, 0}};
        for (auto& v : xyz)
            for (float& k : v) k = k * 0.25f - 0.4f; // inside the view
        mesh.SetBasePositions(&xyz[0][0], 8);
        const int32_t corners[2][5] = {{0, 1, 2, 3, 4}, {5, 6, 7, -1, -1}};
        for (int32_t p = 0; p < 2; ++p) {
            TWEMPolygon& polygon = mesh.GetPolygon(p);
            polygon.SetCornerCount(p == 0 ? 5 : 3);
            for (int32_t c = 0; c < polygon.CornerCount; ++c) polygon.Corners[c] = {corners[p][c], -1};
        }
        mesh.RebuildTopology();
        mesh.ResetWorkingVertices();
        mesh.RecomputeNormals(false);
        mesh.BuildOctree();
        return mesh;
    }

    RenderScene Scene{128, 96};
};

// ==== fans and colours ====

// Without colour, bump or displacement maps nothing is split: a pentagon is the quad
// (0, 1, 2, 3) and the triangle (0, 3, 4), a triangle one quad with its third corner
// repeated; unlit, each has exactly the diffuse colour.
TEST_F(QuickRenderTest, PolygonsBecomeFanQuadsInTheirDiffuseColourWhenNothingSplits)
{
    KVX_Mesh& mesh = AddPentagonAndTriangle();
    TWEMMaterial& material = AddMaterial(mesh);
    const float colour[3] = {0.2f, 0.4f, 0.6f};
    std::copy(colour, colour + 3, material.ColorChannel->Color);
    const RecordingSink sink = Render(mesh);
    ASSERT_EQ(sink.Opaque.size(), 3u);
    const float* xyz = mesh.GetWorkingPositions().GetData();
    auto corner = [&](int32_t v) { return std::array<float, 3>{xyz[3 * v], xyz[3 * v + 1], xyz[3 * v + 2]}; };
    std::vector<std::array<std::array<float, 3>, 4>> expected = {
        {corner(0), corner(1), corner(2), corner(3)},
        {corner(0), corner(3), corner(4), corner(4)},
        {corner(5), corner(6), corner(7), corner(7)},
    };
    for (const RecordedQuad& q : sink.Opaque) {
        EXPECT_EQ(q.Colour, (std::array<int, 4>{51, 102, 153, 255}));
        EXPECT_NE(std::find(expected.begin(), expected.end(), q.Corners), expected.end());
    }
}

// Transparency: strength 1 without a map is alpha 0; a white texel keeps 255 at any
// strength; with the setting off every quad is opaque. Lighting off keeps the diffuse
// colour whatever the alpha.
TEST_F(QuickRenderTest, TransparencyFollowsStrengthMapAndSetting)
{
    KVX_Mesh& mesh = Scene.AddGrid(2, -0.5f, -0.5f, 1.0f);
    TWEMMaterial& material = AddMaterial(mesh);
    TWEMMaterialChannel& transparency = *material.GetChannel("Transparency");
    transparency.Strength = 1.0f;
    std::fill(material.ColorChannel->Color, material.ColorChannel->Color + 3, 1.0f);
    struct Case {
        const char* What;
        bool Map, Setting;
        size_t Opaque, Translucent;
        int Alpha;
    } cases[] = {
        {"strength 1, no map", false, true, 0, 4, 0},
        {"white texels", true, true, 4, 0, 255},
        {"setting off", false, false, 4, 0, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        if (c.Map) AddMap(mesh, transparency, 4, 4, 1, 255);
        else transparency.SetMapID(0);
        Settings().RenderTransparencyMaps = c.Setting;
        const RecordingSink sink = Render(mesh);
        EXPECT_EQ(sink.Opaque.size(), c.Opaque);
        ASSERT_EQ(sink.Translucent.size(), c.Translucent);
        for (const auto* quads : {&sink.Opaque, &sink.Translucent})
            for (const RecordedQuad& q : *quads) EXPECT_EQ(q.Colour, (std::array<int, 4>{255, 255, 255, c.Alpha}));
    }
}

// With colour maps off the material's colour shows rather than black.
TEST_F(QuickRenderTest, ColourMapsOffShowTheMaterialColour)
{
    KVX_Mesh& mesh = Scene.AddGrid(2, -0.5f, -0.5f, 1.0f);
    TWEMMaterial& material = AddMaterial(mesh);
    std::fill(material.ColorChannel->Color, material.ColorChannel->Color + 3, 0.5f);
    AddMap(mesh, *material.ColorChannel, 8, 8, 3, 255);
    for (const bool maps : {true, false}) {
        Settings().RenderColorMaps = maps;
        const RecordingSink sink = Render(mesh);
        ASSERT_FALSE(sink.Opaque.empty());
        EXPECT_EQ(sink.Opaque[0].Colour[0], maps ? 255 : 127);
    }
}

// Grey and RGBA maps sample by their own depth.
TEST_F(QuickRenderTest, MapsOfEveryDepthAreSampledByTheirDepth)
{
    KVX_Mesh& mesh = Scene.AddGrid(1, -0.5f, -0.5f, 1.0f);
    TWEMMaterial& material = AddMaterial(mesh);
    for (const int32_t depth : {1, 3, 4}) {
        SCOPED_TRACE(depth);
        AddMap(mesh, *material.ColorChannel, 2, 2, depth, 100);
        const RecordingSink sink = Render(mesh);
        ASSERT_FALSE(sink.Opaque.empty());
        EXPECT_EQ(sink.Opaque[0].Colour, (std::array<int, 4>{100, 100, 100, 255}));
    }
}

// Quality beyond 1 counts as 1; offsets shorter than the vertex count draw nothing.
TEST_F(QuickRenderTest, QualityIsClampedAndMissingOffsetsDrawNothing)
{
    Scene.View().SetViewportRect(0, 0, 1024, 768);
    KVX_Mesh& mesh = Scene.AddGrid(2, -0.9f, -0.9f, 1.8f);
    TWEMMaterial& material = AddMaterial(mesh);
    AddMap(mesh, *material.ColorChannel, 256, 256, 3, 200);
    RenderScene::LayPlanarUV(mesh, -0.9f, -0.9f, 1.8f);
    size_t counts[3];
    const float qualities[3] = {0.0f, 1.0f, 50.0f};
    for (int i = 0; i < 3; ++i) {
        Settings().RenderQuality = qualities[i];
        counts[i] = Render(mesh).Opaque.size();
    }
    EXPECT_GT(counts[1], counts[0]);
    EXPECT_EQ(counts[2], counts[1]);

    KVX_Renderer4State state;
    state.Reset(&Scene.View());
    mesh.UpdateDisplacement();
    mesh.GetDisplacementOffsets().Reallocate(size_t(mesh.GetVCount() - 1));
    RecordingSink sink;
    QuickRenderNode(state, mesh.GetOctree(), sink);
    std::vector<TWEMOctreeNode<int>*> leaves;
    mesh.GetLeafNodes(leaves);
    for (TWEMOctreeNode<int>* leaf : leaves) QuickRenderNode(state, leaf, sink);
    EXPECT_TRUE(sink.Opaque.empty());
}

// ==== subdivision ====

class TessellateTest : public QuickRenderTest {
protected:
    // Identity view, nothing culled or lit; a Color map of 4 x 4 texels (threshold 0.25).
    void SetUp() override
    {
        QuickRenderTest::SetUp();
        Material.Sink = &Sink;
        Material.SplitLength2 = 0.01f;
        Material.EdgeScale = 1.0f;
        Material.MinEdgeLength2 = 0.0f;
        Map.SetSize(4, 4, 3);
        Map.Fill(255);
        Material.Color.AttachImage(&Map, 1.0f);
        QuickRenderLighting = 0;
    }

    TWEMImageMap Map, Heights;
    KVX_RenderMaterial Material;
    RecordingSink Sink;
};

// With only edge 0 split the quad yields (centre, m0, c1, c2), (centre, c2, c3, c0) and the
// triangle (centre, c0, m0).
TEST_F(TessellateTest, OneSplitEdgeFansTheChildrenAroundTheCentre)
{
    // A thin strip: edges 0 and 2 long, but only edge 0 spans texels.
    const float p[4][3] = {{-0.5f, 0, 0}, {0.5f, 0, 0}, {0.5f, 0.001f, 0}, {-0.5f, 0.001f, 0}};
    const float o[4][3] = {}, n[4][3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    const float t[4][2] = {{0, 0}, {1, 0}, {0, 0}, {0, 0}};
    float clip[4][3];
    Material.MaxDepth = 1;
    TessellateQuad(Material, p, o, n, t, nullptr, clip, 0);
    using P3 = std::array<float, 3>;
    const P3 centre = {0, 0.0005f, 0}, m0 = {0, 0, 0}, c0 = {-0.5f, 0, 0}, c1 = {0.5f, 0, 0}, c2 = {0.5f, 0.001f, 0},
             c3 = {-0.5f, 0.001f, 0};
    ASSERT_EQ(Sink.Opaque.size(), 3u);
    const std::array<std::array<P3, 4>, 3> expected = {
        {{centre, m0, c1, c2}, {centre, c2, c3, c0}, {centre, c0, m0, m0}}};
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 4; ++j)
            for (size_t k = 0; k < 3; ++k)
                EXPECT_NEAR(Sink.Opaque[i].Corners[j][k], expected[i][j][k], 1e-6f) << i << " " << j << " " << k;
}

// A split edge along a UV seam takes half its height from each side of the seam, so both
// polygons move the shared point alike; without the pair it takes its own side's alone.
TEST_F(TessellateTest, SeamMidpointsAverageTheDisplacementOfBothSides)
{
    Heights.SetSize(8, 1, 3);
    unsigned char* h = Heights.GetPixels();
    for (int x = 0; x < 8; ++x) std::fill(h + 3 * x, h + 3 * x + 3, x < 4 ? 0 : 255);
    Material.Color.Clear();
    Material.Displacement.AttachImage(&Heights, 1.0f);
    Material.Displacement.ScaledStrength = 1.0f;
    Material.MaxDepth = 1;
    const float p[4][3] = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
    const float o[4][3] = {}, n[4][3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    // Edge 0 runs over the low half; across the seam the other polygon sees the high half.
    const float t[4][2] = {{0.0f, 0}, {0.375f, 0}, {0.375f, 0}, {0.0f, 0}};
    KVX_SeamPair seams[4];
    for (int j = 0; j < 4; ++j) {
        std::copy(t[j], t[j] + 2, seams[j].Start);
        std::copy(t[(j + 1) & 3], t[(j + 1) & 3] + 2, seams[j].End);
    }
    seams[0].Start[0] = 0.625f;
    seams[0].End[0] = 1.0f;
    for (const bool paired : {false, true}) {
        SCOPED_TRACE(paired ? "seam pair" : "no pair");
        Sink.Opaque.clear();
        float clip[4][3];
        TessellateQuad(Material, p, o, n, t, paired ? seams : nullptr, clip, 0);
        ASSERT_FALSE(Sink.Opaque.empty());
        bool found = false;
        for (const RecordedQuad& q : Sink.Opaque)
            for (const auto& c : q.Corners)
                if (std::fabs(c[0]) < 1e-6f && std::fabs(c[1] + 0.5f) < 1e-6f) {
                    found = true;
                    EXPECT_NEAR(c[2], paired ? 0.5f : 0.0f, 1e-6f);
                }
        EXPECT_TRUE(found) << "the midpoint of edge 0";
    }
}

// A quad collapsed to a point, lit and bumped: the zero normal stays zero and the colour
// is the light floor's, never a NaN turned into a byte.
TEST_F(TessellateTest, ZeroVectorsStayZero)
{
    Heights.SetSize(4, 4, 1);
    Heights.Fill(128);
    Material.Bump.AttachImage(&Heights, 1.0f);
    Material.Bump.ScaledStrength = 1.0f;
    std::fill(Material.Color.Color, Material.Color.Color + 3, 255);
    Material.Color.Clear();
    std::fill(Material.Color.Color, Material.Color.Color + 3, 255);
    QuickRenderLighting = 1;
    const float p[4][3] = {{0.1f, 0.1f, 0}, {0.1f, 0.1f, 0}, {0.1f, 0.1f, 0}, {0.1f, 0.1f, 0}};
    const float t[4][2] = {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}};
    const float c[4][3] = {};
    Material.ShadeQuad(p, nullptr, t, c);
    ASSERT_EQ(Sink.Opaque.size(), 1u);
    EXPECT_EQ(Sink.Opaque[0].Colour, (std::array<int, 4>{51, 51, 51, 255}));
}

// ==== pools and bins ====

// Bins run from the farthest (clip z = 1) to the nearest; in a bin the last filed comes
// first; the 10001st fragment opens a second block, and the next frame starts again at the
// first.
TEST_F(QuickRenderTest, BinsDrawBackToFrontAndBlocksAreReused)
{
    const float depths[] = {-1.0f, 1.0f, 5.0f, -5.0f, 0.0f, 0.0f};
    for (size_t i = 0; i < std::size(depths); ++i) {
        KVX_QuadFragment* f = AddTranslucentQuad(depths[i]);
        ASSERT_NE(f, nullptr);
        f->Color[0] = static_cast<uint8_t>(i);
    }
    RecordingSink sink;
    DrawTranslucentQuads(sink);
    std::vector<int> order;
    for (const RecordedQuad& q : sink.Translucent) order.push_back(q.Colour[0]);
    EXPECT_EQ(order, (std::vector<int>{2, 1, 5, 4, 3, 0}));

    ResetQuadFragments();
    for (int i = 0; i < QuadFragmentsPerBlock + 1; ++i) ASSERT_NE(AddTranslucentQuad(0.5f), nullptr);
    EXPECT_EQ(GetQuadFragmentBlockCount(), 2);
    ResetQuadFragments();
    for (int i = 0; i < 10; ++i) ASSERT_NE(AddTranslucentQuad(0.5f), nullptr);
    EXPECT_EQ(GetQuadFragmentBlockCount(), 2);
}

// Freeing empties the bins and leaves nothing to hand out until the next reset, which
// makes one block again.
TEST_F(QuickRenderTest, FreedPoolsNeedAResetAndLeaveNoBinsBehind)
{
    ASSERT_NE(AddTranslucentQuad(0.0f), nullptr);
    FreeQuadFragmentPools();
    EXPECT_EQ(GetQuadFragmentBlockCount(), 0);
    RecordingSink sink;
    DrawTranslucentQuads(sink);
    EXPECT_TRUE(sink.Translucent.empty());
    EXPECT_EQ(AllocQuadFragment(), nullptr);
    EXPECT_EQ(AddTranslucentQuad(0.0f), nullptr);
    ResetQuadFragments();
    EXPECT_EQ(GetQuadFragmentBlockCount(), 1);
    EXPECT_NE(AddTranslucentQuad(0.0f), nullptr);
}

// Past the cap translucent quads are drawn opaque, with one warning a frame.
TEST_F(QuickRenderTest, TranslucentQuadsPastTheCapDrawOpaqueWithOneWarningAFrame)
{
    KVX_Mesh& mesh = Scene.AddGrid(4, -0.5f, -0.5f, 1.0f);
    TWEMMaterial& material = AddMaterial(mesh);
    material.GetChannel("Transparency")->Strength = 0.5f;
    SetQuadFragmentCap(5);
    for (int frame = 1; frame <= 2; ++frame) {
        const RecordingSink sink = Render(mesh);
        EXPECT_EQ(sink.Translucent.size(), 5u);
        EXPECT_EQ(sink.Opaque.size(), 11u);
        EXPECT_EQ(WarningCount, frame);
    }
}

TEST_F(QuickRenderTest, TheSpecularTableFollowsItsFormula)
{
    const uint8_t* table = GetSpecularPowTable();
    EXPECT_EQ(table[0 * 256 + 200], 0);
    EXPECT_EQ(table[255 * 256 + 200], 200);
    EXPECT_EQ(table[20 * 256 + 255], 255);
    EXPECT_EQ(table[20 * 256 + 250], static_cast<int>(std::pow(250.0f / 255.0f, 162.5625f) * 255.0f));
}

} // namespace
