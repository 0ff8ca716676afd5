#include "tools/KVX_StrokeContext.h"

#include "StrokeScene.h"
#include "brushes/KVX_BrushTileManager.h"
#include "core/CommandHandlers.h"
#include "foundation/WEMEvent.h"
#include "tools/KVX_Brush_V4.h"
#include "tools/StrokeFlood.h"
#include "tools/StrokeMaths.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <iterator>
#include <map>
#include <numeric>
#include <random>

namespace {

class StrokeContextTest : public StrokeScene {
protected:
    // The tip the shape manager hands out becomes w x h pixels of alpha (coverage 255),
    // sampled for the current tool so that the stroke context takes it as it is.
    void UseTip(int32_t w, int32_t h, const std::function<unsigned char(int32_t, int32_t)>& alpha)
    {
        KVX_BrushShapeManager& shapes = *Managers().BrushShapeManager;
        shapes.SampleShape(&Main(), Tool().GetSize(), Tool().GetHardness());
        shapes.TipMask.SetSize(w, h, 1);
        shapes.TipOutlineMask.SetSize(w, h, 1);
        shapes.TipOutlineMask.Fill(w > 0 && h > 0 ? 255 : 0);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) shapes.TipMask.GetPixels()[size_t(y) * size_t(w) + size_t(x)] = alpha(x, y);
    }
    // With the pressure of a press: the effective values are the set ones.
    KVX_Brush_V4& Tool()
    {
        Brush.PenPressure = 1.0f;
        return Brush;
    }
    KVX_Brush_V4 Brush;
};

// Visits counted per vertex; the flood may go on through every vertex.
std::map<int32_t, int>& Visits()
{
    static std::map<int32_t, int> visits;
    return visits;
}
bool CountingVisitor(KVX_StrokeContext*, KVX_Mesh*, KVX_Viewport*, KVX_Brush_V4*, float, float, int32_t v)
{
    ++Visits()[v];
    return true;
}

// Visits in their order; the flood stops at every seventh vertex.
std::vector<int32_t>& Order()
{
    static std::vector<int32_t> order;
    return order;
}
bool StopsAt(int32_t v)
{
    return v % 7 == 3;
}
bool RecordingVisitor(KVX_StrokeContext*, KVX_Mesh*, KVX_Viewport*, KVX_Brush_V4*, float, float, int32_t v)
{
    Order().push_back(v);
    return !StopsAt(v);
}

} // namespace

// The tip's footprint in viewport units follows its pixel proportions and the viewport's,
// its weight the hardness boost, its columns and rows the brush tile's flips; points off
// the tip, non-finite points and an empty tip weigh nothing.
TEST_F(StrokeContextTest, TheTipIsSampledByItsProportionsBoostAndFlips)
{
    Main().SetViewportRect(0, 0, 600, 600);
    UseTool(Tool());
    KVX_StrokeContext context;
    const float S = 0.2f;
    Tool().SetSize(S);

    // Twice as wide as high: 2 S across, S up and down at viewport aspect 1.
    UseTip(8, 4, [](int32_t, int32_t) { return 255; });
    context.SetupTip(&Tool());
    float w = 0.0f;
    EXPECT_TRUE(context.SampleTip(w, 0.99f * S, 0.0f));
    EXPECT_FALSE(context.SampleTip(w, 1.01f * S, 0.0f));
    EXPECT_TRUE(context.SampleTip(w, -0.99f * S, 0.49f * S));
    EXPECT_FALSE(context.SampleTip(w, 0.0f, 0.51f * S));
    // Truncation towards zero: the low edges reach a pixel (S / 4 here) further.
    EXPECT_TRUE(context.SampleTip(w, 0.0f, -0.6f * S));
    EXPECT_FALSE(context.SampleTip(w, 0.0f, -0.8f * S));
    for (const float bad : {NAN, INFINITY, -INFINITY, 1e30f}) {
        EXPECT_FALSE(context.SampleTip(w, bad, 0.0f));
        EXPECT_FALSE(context.SampleTip(w, 0.0f, bad));
        EXPECT_EQ(w, 0.0f);
    }

    // The boost: hardness 1 gives 255 (any alpha weighs 1), 0.5 gives 3 (alpha x 4).
    struct Boost {
        float Hardness;
        unsigned char Alpha;
        float Weight;
    };
    for (const Boost& b : {Boost{0.0f, 10, 10.0f / 255.0f}, Boost{0.5f, 10, 40.0f / 255.0f}, Boost{0.5f, 100, 1.0f},
                           Boost{1.0f, 1, 1.0f}}) {
        Tool().SetHardness(b.Hardness);
        UseTip(4, 4, [&](int32_t, int32_t) { return b.Alpha; });
        context.SetupTip(&Tool());
        EXPECT_TRUE(context.SampleTip(w, 0.0f, 0.0f));
        EXPECT_FLOAT_EQ(w, b.Weight) << "hardness " << b.Hardness;
    }
    Tool().SetHardness(0.0f);

    // Left half 100, right half 200; flipped, the left of the tip reads the right.
    UseTip(4, 4, [](int32_t x, int32_t) { return x < 2 ? 100 : 200; });
    for (const unsigned char flip : {0, 1}) {
        Managers().BrushTileManager->FlipBrushTextureX = flip;
        context.SetupTip(&Tool());
        context.SampleTip(w, -0.5f * S, 0.0f);
        EXPECT_FLOAT_EQ(w, (flip ? 200.0f : 100.0f) / 255.0f);
    }
    Managers().BrushTileManager->FlipBrushTextureX = 0;

    // No tip pixels: nothing under it, and no division by its size.
    UseTip(0, 0, [](int32_t, int32_t) { return 255; });
    context.SetupTip(&Tool());
    EXPECT_FALSE(context.SampleTip(w, 0.0f, 0.0f));
    EXPECT_EQ(w, 0.0f);
}

// The sampler of the passes over many vertices answers as SampleTip, to the bit: inside
// and outside the tip, on pixels its coverage leaves out, at every boost and flip.
TEST_F(StrokeContextTest, TheTipSamplerAnswersAsSampleTip)
{
    Main().SetViewportRect(0, 0, 600, 400);
    UseTool(Tool());
    Tool().SetSize(0.2f);
    KVX_StrokeContext context;
    KVX_TipSampler sampler;
    KVX_BrushShapeManager& shapes = *Managers().BrushShapeManager;
    for (const float hardness : {0.0f, 0.5f, 0.8f, 1.0f})
        for (const int flips : {0, 1, 2, 3}) {
            Tool().SetHardness(hardness);
            UseTip(9, 5, [](int32_t x, int32_t y) { return (unsigned char)(x * 29 + y * 7); });
            for (int32_t i = 0; i < 9 * 5; i += 4) shapes.TipOutlineMask.GetPixels()[i] = 0;
            Managers().BrushTileManager->FlipBrushTextureX = flips & 1;
            Managers().BrushTileManager->FlipBrushTextureY = (flips >> 1) & 1;
            context.SetupTip(&Tool());
            context.MakeTipSampler(sampler);
            ASSERT_TRUE(sampler.Usable);
            int inside = 0;
            for (float x = -0.25f; x <= 0.25f; x += 0.0123f)
                for (float y = -0.2f; y <= 0.2f; y += 0.0097f) {
                    float expected = 0.0f, got = -1.0f;
                    const bool under = context.SampleTip(expected, x, y);
                    ASSERT_EQ(sampler.Sample(got, x, y), under) << x << " " << y;
                    if (under) EXPECT_EQ(std::memcmp(&got, &expected, 4), 0) << x << " " << y;
                    inside += under;
                }
            EXPECT_GT(inside, 100);
            float w = 0.0f;
            EXPECT_FALSE(sampler.Sample(w, NAN, 0.0f));
            EXPECT_FALSE(sampler.Sample(w, 0.0f, INFINITY));
        }
    Managers().BrushTileManager->FlipBrushTextureX = Managers().BrushTileManager->FlipBrushTextureY = 0;
    Tool().SetHardness(0.0f);
    UseTip(0, 0, [](int32_t, int32_t) { return 255; });
    context.SetupTip(&Tool());
    context.MakeTipSampler(sampler);
    EXPECT_FALSE(sampler.Usable);
}

TEST_F(StrokeContextTest, DepthFalloffWeighsTheDistanceFromTheHitPlaneAndTheHardnessHoldsItUp)
{
    KVX_StrokeContext context;
    const float hit[3] = {1.0f, 2.0f, 3.0f};
    context.SetSeed(nullptr, -1, hit);
    context.ViewDirection[2] = 1.0f;
    struct Case {
        float Depth, Radius, Hardness, Weight;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 0.0f, 1.0f},  {0.5f, 1.0f, 0.0f, 0.5f},   {-0.5f, 1.0f, 0.0f, 0.5f},
        {0.5f, 1.0f, 0.5f, 0.75f}, {0.999f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 0.0f},
        {2.0f, 1.0f, 0.5f, 0.0f},  {5.0f, 0.0f, 0.0f, 1.0f}, // no radius: no falloff
    };
    for (const Case& c : cases) {
        context.InverseWorldRadius = c.Radius > 1e-30f ? 1.0f / c.Radius : 0.0f;
        context.Hardness = c.Hardness;
        // Sideways offsets do not count, only the depth along the view direction.
        const float p[3] = {hit[0] + 7.0f, hit[1] - 3.0f, hit[2] + c.Depth};
        EXPECT_NEAR(context.DepthFalloff(p), c.Weight, 1e-6f) << c.Depth << " " << c.Radius << " " << c.Hardness;
    }
    const float nowhere[3] = {NAN, 0.0f, 0.0f};
    context.InverseWorldRadius = 1.0f;
    EXPECT_EQ(context.DepthFalloff(nowhere), 0.0f);
}

// The packed box keeps what the plain fold keeps, bit for bit: the first of equal values
// (+0 before -0 and back), and a NaN point leaves the box as it was.
TEST_F(StrokeContextTest, ThePackedBoxGrowsAsThePlainFold)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float points[][3] = {{0.0f, -0.0f, 1.0f},  {-0.0f, 0.0f, 1.0f}, {2.5f, -3.0f, 0.0f}, {nan, 7.0f, -0.0f},
                               {-1e-30f, 1e30f, nan}, {0.0f, -0.0f, 0.0f}, {-inf, 4.0f, 2.0f}};
    for (size_t start = 0; start < std::size(points); ++start) {
        float low[3], high[3];
        std::memcpy(low, points[start], 12);
        std::memcpy(high, points[start], 12);
        StrokePackedBox box(low, high);
        for (size_t i = 0; i < std::size(points); ++i) {
            const float* q = points[(start + i) % std::size(points)];
            box.Take(q);
            for (int a = 0; a < 3; ++a) low[a] = std::min(low[a], q[a]), high[a] = std::max(high[a], q[a]);
        }
        float packedLow[3], packedHigh[3];
        box.Store(packedLow, packedHigh);
        EXPECT_EQ(std::memcmp(packedLow, low, 12), 0) << "from point " << start;
        EXPECT_EQ(std::memcmp(packedHigh, high, 12), 0) << "from point " << start;
    }
}

// The frame's columns are an orthonormal tangent, bitangent and the turned normal, also for
// a normal seen along y (a flat top seen level: the cross product with y is zero there).
TEST_F(StrokeContextTest, TheNormalFrameIsOrthonormalForEveryNormal)
{
    const float r = 1.0f / std::sqrt(3.0f);
    const float normals[][3] = {{0, 0, 1}, {0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {r, r, r}, {0, 1e-4f, -1}};
    for (const TWEMMatrix4& view : {StrokeIdentity, TurnedView(0.7f)})
        for (const auto& n : normals) {
            const TWEMMatrix4 f = KVX_StrokeContext::BuildNormalFrame(view, n);
            float columns[3][3], turned[3];
            for (int c = 0; c < 3; ++c)
                for (int a = 0; a < 3; ++a) columns[c][a] = f.m[4 * a + c];
            StrokeTransformDirection(view, n, turned);
            for (int a = 0; a < 3; ++a) EXPECT_NEAR(columns[2][a], turned[a], 1e-6f);
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(StrokeDot(columns[c], columns[c]), 1.0f, 1e-5f) << n[0] << " " << n[1] << " " << n[2];
                for (int d = c + 1; d < 3; ++d) EXPECT_NEAR(StrokeDot(columns[c], columns[d]), 0.0f, 1e-5f);
            }
            EXPECT_EQ(f.m[15], 1.0f);
        }
}

// The captured projection takes world points to viewport coordinates around the stroke
// point and the world-size matrix back; aligned, the hit point is the origin and the seed
// polygon's normal the view direction.
TEST_F(StrokeContextTest, CapturedProjectionsGoThereAndBackAndTheAlignedOneCentresOnTheHitPoint)
{
    MakeGrid(FirstMesh(), 4, 2.0f);
    // A tilted grid: its normal is not the view's.
    float* base = FirstMesh().GetBasePositions().GetData();
    for (int32_t v = 0; v < FirstMesh().GetVCount(); ++v)
        base[3 * v + 2] = 0.5f * base[3 * v] + 0.25f * base[3 * v + 1];
    FinishScene();
    Main().RotationMatrix = TurnedView(0.3f);
    TWEMMatrix4::Transpose(Main().RotationTransposed, Main().RotationMatrix);
    RefitViewToScene(&Main());
    KVX_StrokeContext& context = Context();
    const float hit[3] = {0.25f, 0.25f, 0.5f * 0.25f + 0.25f * 0.25f};
    const int32_t seed = 5;
    context.SetSeed(&FirstMesh(), seed, hit);
    const float points[][3] = {{0, 0, 0}, {1, -0.5f, 2}, {hit[0], hit[1], hit[2]}, {-3, 4, 1}};

    for (const bool aligned : {false, true}) {
        context.CaptureProjection(aligned, 0.3f, -0.2f);
        for (const auto& p : points) {
            float q[3], back[3];
            StrokeTransformPoint(context.StrokeProjection, p, q);
            // The plain projection's shift is the stroke point's; the way back is unshifted.
            const float unshifted[3] = {aligned ? q[0] : q[0] + 0.3f, aligned ? q[1] : q[1] - 0.2f, q[2]};
            StrokeTransformPoint(context.WorldSizeMatrix, unshifted, back);
            for (int a = 0; a < 3; ++a) EXPECT_NEAR(back[a], p[a], 1e-4f) << "aligned " << aligned;
            if (!aligned) {
                float screen[3];
                Main().WorldToViewport(p, screen);
                EXPECT_NEAR(q[0], screen[0] - 0.3f, 1e-5f);
                EXPECT_NEAR(q[1], screen[1] + 0.2f, 1e-5f);
            }
        }
    }
    float centre[3];
    StrokeTransformPoint(context.StrokeProjection, hit, centre);
    EXPECT_NEAR(centre[0], 0.0f, 1e-5f);
    EXPECT_NEAR(centre[1], 0.0f, 1e-5f);
    const float* normal = FirstMesh().GetPolygonNormals().GetElement(seed);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(context.ViewDirection[a], normal[a], 1e-5f);
    // The tip's world radius: half the world length of the tip size, as on the screen.
    UseTool(Tool());
    context.CaptureProjection(false, 0.0f, 0.0f);
    context.SetupTip(&Tool());
    const float tip[3] = {context.Size, 0.0f, 0.0f}, origin[3] = {0.0f, 0.0f, 0.0f};
    float a[3], b[3];
    Main().ViewportToWorld(tip, a);
    Main().ViewportToWorld(origin, b);
    EXPECT_NEAR(context.WorldRadius, 0.5f * std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]), 1e-5f);
    EXPECT_NEAR(context.InverseWorldRadius * context.WorldRadius, 1.0f, 1e-5f);
}

// The flood covers the connected surface from the seed, every vertex at most once, and stops
// at hidden polygons and, with the back-face test, at polygons facing away; a corner without
// a vertex neither reaches the visitor nor ends the flood.
TEST_F(StrokeContextTest, TheFloodVisitsEachConnectedVertexOnceWithinItsRules)
{
    MakeCapsule(FirstMesh(), 12, 16);
    FinishScene();
    KVX_Mesh& mesh = FirstMesh();
    KVX_StrokeContext& context = Context();
    // A polygon facing the viewer, on the capsule's side.
    int32_t seed = -1;
    for (int32_t p = 0; p < mesh.GetPCount() && seed < 0; ++p)
        if (mesh.GetPolygonNormals().GetElement(p)[2] > 0.9f) seed = p;
    ASSERT_GE(seed, 0);
    context.SetSeed(&mesh, seed, nullptr);
    context.CaptureProjection(false, 0.0f, 0.0f);

    const auto flood = [&](unsigned char backface) {
        Visits().clear();
        context.FloodBackfaceTest = backface;
        context.FloodFromSeed(&Main(), 0.0f, 0.0f, &CountingVisitor, nullptr);
        for (const auto& [v, n] : Visits()) EXPECT_EQ(n, 1) << "vertex " << v;
        return Visits().size();
    };
    // Off: the whole closed shell, back faces included.
    EXPECT_EQ(flood(0), size_t(mesh.GetVCount()));
    // On: only vertices of polygons that face the viewer.
    const size_t front = flood(1);
    EXPECT_LT(front, size_t(mesh.GetVCount()));
    const TWEMBucketTable& table = mesh.GetVertexPolygonTable();
    for (const auto& [v, n] : Visits()) {
        bool faces = false;
        for (int32_t k = 1; k <= table.Lists[v][0]; ++k)
            faces =
                faces || StrokeDot(mesh.GetPolygonNormals().GetElement(table.Lists[v][k]), Main().EyeDirection) >= 0.0f;
        EXPECT_TRUE(faces) << "vertex " << v;
    }

    // A hidden ring cuts the shell in two: the far part is not reached.
    const int32_t around = 16;
    const int32_t seedRing = mesh.CornerVertex(mesh.GetPolygon(seed), 0) / around;
    const int32_t cut = seedRing >= 6 ? seedRing - 2 : seedRing + 2;
    for (int32_t u = 0; u < around; ++u) mesh.GetPolygonFlags()[cut * around + u] |= PolygonHidden;
    const size_t beyondCut = flood(0);
    EXPECT_LT(beyondCut, size_t(mesh.GetVCount()));
    for (int32_t u = 0; u < around; ++u) mesh.GetPolygonFlags()[cut * around + u] &= ~PolygonHidden;

    // A corner of -1 in the seed and in a polygon the flood crosses.
    mesh.GetPolygon(seed).Corners[0].Vertex = -1;
    const int32_t* next = table.Lists[mesh.CornerVertex(mesh.GetPolygon(seed), 2)];
    for (int32_t k = 1; k <= next[0]; ++k)
        if (next[k] != seed) {
            mesh.GetPolygon(next[k]).Corners[1].Vertex = -1;
            break;
        }
    EXPECT_GT(flood(0), size_t(mesh.GetVCount()) / 2);
    EXPECT_EQ(Visits().count(-1), 0u);
    // The same from the corners read flat, as a stroke reads them.
    const std::map<int32_t, int> plain = Visits();
    StrokeFloodCorners flat;
    ASSERT_TRUE(flat.Prepare(mesh));
    Visits().clear();
    FloodStrokeSurface(context, mesh, &flat, [&](int32_t v) {
        return CountingVisitor(&context, &mesh, &Main(), nullptr, 0.0f, 0.0f, v);
    });
    EXPECT_EQ(Visits(), plain);
    // And with the weighing visitor: nothing is read at -1.
    KVX_Mesh::GetAffectedLists().VertexCount = 0;
    mesh.PrepareAffectedBuffers();
    context.FloodFromSeed(&Main(), 0.0f, 0.0f, &KVX_Brush_V4::WeighVertex, nullptr);
}

// The order of the visits decides the sums over the affected vertices, so it is the
// depth-first order of the stack, each vertex's polygons in adjacency order and their
// corners in winding order, as a plain walk that looks at every polygon from every corner
// gives it: on plain and welded meshes, with and without the back-face test, across a
// hidden ring and past vertices the visitor stops at; on the capsule (quads and pole
// triangles) and on a grid of quads only, whose flat corners are read at a fixed stride,
// each vertex from its run or, at the poles, from its polygon list; and on a capsule
// numbered at random, whose runs are too unlike for all of them to be shared.
TEST_F(StrokeContextTest, TheFloodVisitsInTheDepthFirstOrderOfItsStack)
{
    struct Case {
        bool Grid, Welded, Scrambled;
    };
    for (const auto& [grid, welded, scrambled] : {Case{false, false, false}, Case{false, true, false},
                                                  Case{true, false, false}, Case{true, true, false},
                                                  Case{false, false, true}}) {
        if (grid) MakeGrid(FirstMesh(), 17, 1.0f);
        else MakeCapsule(FirstMesh(), scrambled ? 30 : 14, 18);
        if (scrambled) {
            KVX_Mesh& mesh = FirstMesh();
            const int32_t n = mesh.GetVCount();
            std::vector<int32_t> to(static_cast<size_t>(n));
            std::iota(to.begin(), to.end(), 0);
            std::shuffle(to.begin(), to.end(), std::mt19937(7));
            std::vector<float> positions(3 * size_t(n));
            for (int32_t v = 0; v < n; ++v)
                std::memcpy(&positions[3 * size_t(to[size_t(v)])], mesh.GetBasePositions().GetElement(size_t(v)), 12);
            for (int32_t p = 0; p < mesh.GetPCount(); ++p)
                for (int32_t c = 0; c < mesh.GetPolygon(p).CornerCount; ++c) {
                    int32_t& corner = mesh.GetPolygon(p).Corners[c].Vertex;
                    corner = to[size_t(corner)];
                }
            mesh.SetBasePositions(positions.data(), n);
            mesh.RebuildTopology();
        }
        FinishScene();
        KVX_Mesh& mesh = FirstMesh();
        if (welded) {
            // The second vertex of each ring welded onto the first.
            for (int32_t v = 1; v < mesh.GetVCount(); v += 18) mesh.GetVertexRecords()[v].WeldMaster = v - 1;
            mesh.SetWelded(true);
            mesh.BuildVertexPolygonTable();
            mesh.RecomputeNormals(false);
        }
        const int32_t cut = 9 * 18;
        for (int32_t u = 0; u < 18; ++u) mesh.GetPolygonFlags()[cut + u] |= PolygonHidden;
        int32_t seed = -1;
        for (int32_t p = 0; p < mesh.GetPCount() && seed < 0; ++p)
            if (mesh.GetPolygonNormals().GetElement(p)[2] > 0.9f) seed = p;
        ASSERT_GE(seed, 0);
        KVX_StrokeContext& context = Context();
        context.SetSeed(&mesh, seed, nullptr);
        context.CaptureProjection(false, 0.0f, 0.0f);
        // One stroke's corners for both floods: the second must not answer from the first's
        // polygon tests.
        StrokeFloodCorners flat;
        for (const unsigned char backface : {0, 1}) {
            SCOPED_TRACE(testing::Message() << (grid ? "grid" : "capsule") << ", scrambled " << scrambled << ", welded " << welded
                                            << ", back-face test " << int(backface));
            context.FloodBackfaceTest = backface;
            // The plain walk.
            std::vector<int32_t> expected, stack;
            std::vector<char> seen(size_t(mesh.GetVCount()), 0);
            const TWEMPolygon& first = mesh.GetPolygon(seed);
            for (int32_t c = 0; c < first.CornerCount; ++c) stack.push_back(mesh.CornerVertex(first, c));
            while (!stack.empty()) {
                const int32_t v = stack.back();
                stack.pop_back();
                const int32_t* around = mesh.GetVertexPolygonTable().Lists[v];
                for (int32_t k = 1; around && k <= around[0]; ++k) {
                    const int32_t p = around[k];
                    if (mesh.GetPolygonFlags()[p] & PolygonHidden) continue;
                    if (backface && StrokeDot(mesh.GetPolygonNormals().GetElement(p), context.ViewDirection) < 0.0f)
                        continue;
                    const TWEMPolygon& polygon = mesh.GetPolygon(p);
                    for (int32_t c = 0; c < polygon.CornerCount; ++c) {
                        const int32_t corner = mesh.CornerVertex(polygon, c);
                        if (seen[size_t(corner)]) continue;
                        seen[size_t(corner)] = 1;
                        expected.push_back(corner);
                        if (!StopsAt(corner)) stack.push_back(corner);
                    }
                }
            }
            Order().clear();
            context.FloodFromSeed(&Main(), 0.0f, 0.0f, &RecordingVisitor, nullptr);
            EXPECT_GT(Order().size(), size_t(mesh.GetVCount()) / 4);
            EXPECT_EQ(Order(), expected);
            // The same order from the corners copied flat, as a stroke reads them.
            ASSERT_TRUE(flat.Prepare(mesh));
            EXPECT_EQ(flat.UniformCornerCount(), grid ? 4 : 0);
            // The capsule's poles have too many polygons for a run of their own: their
            // lists are read.
            int32_t longRuns = 0, paddedRuns = 0;
            for (int32_t v = 0; v < mesh.GetVCount(); ++v) {
                longRuns += (flat.RunOf(v).Header & StrokeFloodRun::Long) != 0;
                paddedRuns += (flat.RunOf(v).Header & StrokeFloodRun::Padded) != 0;
            }
            // Most runs are stepped through at their fixed length.
            EXPECT_GT(paddedRuns, mesh.GetVCount() / 2);
            if (!grid) EXPECT_GE(longRuns, 2);
            else if (!welded) EXPECT_EQ(longRuns, 0);
            EXPECT_LT(longRuns, mesh.GetVCount() / 2);
            // Most vertices of a regular mesh share their runs; at random only the first few
            // hundred find room.
            if (scrambled) EXPECT_EQ(flat.SharedRunCount(), 254);
            else EXPECT_LT(flat.SharedRunCount(), mesh.GetVCount() / 4);
            Order().clear();
            FloodStrokeSurface(context, mesh, &flat, [&](int32_t v) {
                return RecordingVisitor(&context, &mesh, &Main(), nullptr, 0.0f, 0.0f, v);
            });
            EXPECT_EQ(Order(), expected);
            // A vertex is expanded from its run when that flood may cross every polygon of
            // its list, as the plain walk tests them; most vertices are.
            int32_t openAround = 0;
            for (int32_t v = 0; v < mesh.GetVCount(); ++v) {
                bool open = !(flat.RunOf(v).Header & StrokeFloodRun::Long);
                const int32_t* around = mesh.GetVertexPolygonTable().Lists[v];
                for (int32_t k = 1; around && k <= around[0]; ++k) {
                    const int32_t p = around[k];
                    open = open && !(mesh.GetPolygonFlags()[p] & PolygonHidden) &&
                           !(backface && StrokeDot(mesh.GetPolygonNormals().GetElement(p), context.ViewDirection) < 0.0f);
                }
                ASSERT_EQ(flat.OpensAround(v), open) << "vertex " << v;
                openAround += open;
            }
            EXPECT_GT(openAround, mesh.GetVCount() / (backface ? 4 : 2));
        }
    }
}

// A tip away from the seed: the seed's corners are weighed, rejected, and the flood ends.
TEST_F(StrokeContextTest, ASeedOutsideTheTipAffectsNothing)
{
    MakeGrid(FirstMesh(), 8, 2.0f);
    FinishScene();
    UseTool(Tool());
    KVX_StrokeContext& context = Context();
    context.SetupTip(&Tool());
    context.SetSeed(&FirstMesh(), 0, nullptr);
    context.CaptureProjection(false, 0.9f, 0.9f);
    FirstMesh().PrepareAffectedBuffers();
    context.FloodFromSeed(&Main(), 0.0f, 0.0f, &KVX_Brush_V4::WeighVertex, &Tool());
    EXPECT_EQ(KVX_Mesh::GetAffectedLists().VertexCount, 0);
}

// The option panels' "Auto Align Brush" and smart-culling "Backface" boxes read and write
// the context's two bytes.
TEST_F(StrokeContextTest, Commands2036And2037BindTheContextsBytes)
{
    KVX_StrokeContext& context = Context();
    for (const auto& [number, byte] : {std::pair<int32_t, unsigned char*>{2036, &context.SurfaceAlignedTip},
                                       std::pair<int32_t, unsigned char*>{2037, &context.FloodBackfaceTest}}) {
        EXPECT_EQ(*byte, 1);
        WEMEvent set(number);
        set.Mode = WEMEvent::ModeSet;
        set.IntParameters[0] = 0;
        EXPECT_TRUE(HandleValueCommand(&set));
        EXPECT_EQ(*byte, 0);
        WEMEvent query(number);
        query.Mode = WEMEvent::ModeQuery;
        query.IntParameters[0] = 7;
        EXPECT_TRUE(HandleValueCommand(&query));
        EXPECT_EQ(query.IntParameters[0], 0);
        set.IntParameters[0] = 1;
        HandleValueCommand(&set);
        EXPECT_EQ(*byte, 1);
    }
}
