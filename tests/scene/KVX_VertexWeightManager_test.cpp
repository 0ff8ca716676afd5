// Brush weights per vertex: culling, selection weights and the angle fade combined; the
// lazy per-stamp cache and what makes it stale; mirror vertices; paint workers reading
// weights while they are being computed.
//
// Map of this file:
//   what a weight is made of
//   the cache
//   mirror pairs
//   paint workers
#include "scene/KVX_VertexWeightManager.h"

#include "core/KVX_StateVariableManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMMatrix4.h"
#include "foundation/TWEMThreadCruncher.h"
#include "foundation/VirtualMemory.h"
#include "mesh/KVX_VertexMap.h"
#include "mesh/WEMPolyMesh2.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_PolygonCuller.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vertex_weights_test {

// Positions and quads of a test mesh.
struct WeightShape {
    std::vector<float> Positions;
    std::vector<std::vector<int32_t>> Quads;

    int32_t Add(const float (&corners)[4][3])
    {
        const auto first = static_cast<int32_t>(Positions.size() / 3);
        for (const auto& c : corners) Positions.insert(Positions.end(), {c[0], c[1], c[2]});
        Quads.push_back({first, first + 1, first + 2, first + 3});
        return first;
    }
    // A quad facing along z at depth z.
    int32_t Facing(float x0, float y0, float x1, float y1, float z)
    {
        return Add({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}});
    }
    // A grid of side x side quads over [-0.9, 0.9] in x and y at depth z.
    void Grid(int32_t side, float z)
    {
        const auto first = static_cast<int32_t>(Positions.size() / 3);
        const int32_t vs = side + 1;
        for (int32_t y = 0; y < vs; ++y)
            for (int32_t x = 0; x < vs; ++x)
                Positions.insert(Positions.end(), {-0.9f + 1.8f * float(x) / float(side), -0.9f + 1.8f * float(y) / float(side), z});
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x) {
                const int32_t v = first + y * vs + x;
                Quads.push_back({v, v + 1, v + 1 + vs, v + vs});
            }
    }
};

class VertexWeightTest : public ::testing::Test {
public:
    void SetUp() override
    {
        VirtualMemoryInit();
        // x and y as they are, depth = z.
        TWEMMatrix4 identity;
        identity.SetIdentity();
        StoreViewMatrix(View().ModelViewProjection.m, identity.m);
        SetEye(0.0f, 0.0f, -1.0f);
    }
    void TearDown() override
    {
        Culling.Invalidate();
        ResetAngleFadeValues();
        VirtualMemoryShutdown();
    }

    KVX_Viewport& View() { return *Engine.Managers->ViewportManager->GetCurrentViewport(); }
    void SetEye(float x, float y, float z)
    {
        View().EyeDirection[0] = x;
        View().EyeDirection[1] = y;
        View().EyeDirection[2] = z;
    }

    KVX_Mesh& AddMesh(const WeightShape& shape)
    {
        KVX_Object* object = Engine.Managers->ObjectManager->NewObject();
        object->RenderDoubleSided = 1; // hides from both sides, whatever the winding
        KVX_Mesh& mesh = object->CreateMesh();
        const auto v = static_cast<int32_t>(shape.Positions.size() / 3);
        const auto p = static_cast<int32_t>(shape.Quads.size());
        EXPECT_TRUE(mesh.Create(v, 0, v, p));
        EXPECT_TRUE(mesh.SetBasePositions(shape.Positions.data(), v));
        for (int32_t i = 0; i < p; ++i) {
            EXPECT_TRUE(mesh.GetPolygon(i).SetCornerCount(4));
            for (int32_t c = 0; c < 4; ++c) mesh.GetPolygon(i).Corners[c] = {shape.Quads[size_t(i)][size_t(c)], -1};
        }
        mesh.RebuildTopology();
        mesh.ResetWorkingVertices();
        mesh.RecomputeNormals(false);
        mesh.BuildOctree();
        EXPECT_EQ(mesh.GetSelectionWeights().GetCount(), size_t(v));
        return mesh;
    }

    // The method in force with its pass complete.
    void UseCulling(int32_t method)
    {
        ASSERT_TRUE(Culling.SetCullingMethod(method));
        Culling.EnsureCullingDone();
        Culling.WaitForCuller();
    }

    // Every weight of mesh after a fresh SelectMesh.
    std::vector<float> WeightsOf(KVX_Mesh& mesh)
    {
        Weights.InvalidateAll();
        Weights.SelectMesh(&mesh);
        std::vector<float> out;
        for (int32_t v = 0; v < mesh.GetVCount(); ++v) out.push_back(Weights.GetVertexWeight(&mesh, v));
        return out;
    }

    TestEngine Engine;
    KVX_CullingManager& Culling = *Engine.Managers->CullingManager;
    KVX_VertexWeightManager& Weights = *Engine.Managers->VertexWeightManager;
    KVX_StateVariableManager& States = *Engine.Managers->StateVariableManager;
};

void ExpectWeights(const std::vector<float>& got, const std::vector<float>& expected, const char* name)
{
    ASSERT_EQ(got.size(), expected.size()) << name;
    for (size_t v = 0; v < got.size(); ++v) EXPECT_NEAR(got[v], expected[v], 1e-6f) << name << ", vertex " << v;
}

// ==== what a weight is made of ====

TEST_F(VertexWeightTest, CullingSelectionWeightsAndAngleFadeMakeTheWeight)
{
    // A front quad, a smaller one hidden behind it, and a quad seen edge-on beside them
    // (its normal is perpendicular to the view).
    WeightShape s;
    const int32_t front = s.Facing(-0.5f, -0.5f, 0.5f, 0.5f, 0.0f);
    const int32_t behind = s.Facing(-0.4f, -0.4f, 0.4f, 0.4f, 1.0f);
    const int32_t side = s.Add({{0.7f, -0.2f, 0.2f}, {0.7f, 0.2f, 0.2f}, {0.7f, 0.2f, 0.4f}, {0.7f, -0.2f, 0.4f}});
    KVX_Mesh& mesh = AddMesh(s);
    ASSERT_EQ(front, 0);
    ASSERT_EQ(behind, 4);
    ASSERT_EQ(side, 8);
    const float selection[12] = {1.0f, 0.5f, 0.0f, 0.25f, 1, 1, 1, 1, 1, 1, 1, 1};
    std::copy(selection, selection + 12, mesh.GetSelectionWeights().GetData());

    // Tilted eye: d = 0.8 for the quads facing z; (0.64 - 0.1) / 0.9 / (1 - 0.5^3) = 0.685714.
    const float tilted = 0.685714f;
    const struct {
        const char* Name;
        int32_t Method;
        bool Selection, Fade;
        float Cutoff, Falloff, EyeY, EyeZ;
        std::vector<float> Expected;
    } cases[] = {
        {"no culling", 0, false, false, 0, 0.8f, 0, -1, std::vector<float>(12, 1.0f)},
        {"per vertex: hidden weighs 0", 3, false, false, 0, 0.8f, 0, -1, {1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1}},
        {"hidden weighs 0 despite its selection", 3, true, false, 0, 0.8f, 0, -1,
         {1, 0.5f, 0, 0.25f, 0, 0, 0, 0, 1, 1, 1, 1}},
        {"fade with cutoff 0: facing 1, edge-on 0", 0, false, true, 0, 0.8f, 0, -1, {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0}},
        {"fade times selection", 0, true, true, 0.1f, 0.5f, -0.6f, -0.8f,
         {tilted, 0.5f * tilted, 0, 0.25f * tilted, tilted, tilted, tilted, tilted, 0, 0, 0, 0}},
        {"all three", 3, true, true, 0.1f, 0.5f, -0.6f, -0.8f,
         {tilted, 0.5f * tilted, 0, 0.25f * tilted, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        UseCulling(c.Method);
        Weights.SetUseSelectionWeights(c.Selection);
        States.SetAngleFade(c.Fade);
        States.SetFadeCutoff(c.Cutoff);
        States.SetFadeFalloff(c.Falloff);
        SetEye(0.0f, c.EyeY, c.EyeZ);
        ExpectWeights(WeightsOf(mesh), c.Expected, c.Name);
    }
}

// ==== the cache ====

TEST_F(VertexWeightTest, WeightsAreComputedOncePerStampAndRecomputedAfterInvalidation)
{
    WeightShape s;
    s.Facing(-0.5f, -0.5f, 0.5f, 0.5f, 0.0f);
    KVX_Mesh& mesh = AddMesh(s);
    float* selection = mesh.GetSelectionWeights().GetData();
    UseCulling(0);
    Weights.SetUseSelectionWeights(true);
    selection[0] = 1.0f;
    EXPECT_FALSE(Weights.IsValid(&mesh));
    EXPECT_EQ(Weights.GetWeightMap(&mesh), nullptr);
    Weights.SelectMesh(&mesh);
    ASSERT_NE(Weights.GetWeightMap(&mesh), nullptr);
    EXPECT_EQ(Weights.GetCurrentMap(), Weights.GetWeightMap(&mesh));
    EXPECT_EQ(Weights.GetWeightMap(&mesh)->GetCount(), 4u);
    EXPECT_TRUE(Weights.IsValid(&mesh));
    EXPECT_EQ(Weights.GetVertexWeight(&mesh, 0), 1.0f);

    // Computed once: a changed selection shows only after a new stamp.
    selection[0] = 0.3f;
    EXPECT_EQ(Weights.GetVertexWeight(&mesh, 0), 1.0f);
    Weights.SelectMesh(&mesh); // still valid: keeps the stamp
    EXPECT_EQ(Weights.GetVertexWeight(&mesh, 0), 1.0f);

    // Each of these makes the map stale; the next SelectMesh computes afresh.
    const struct {
        const char* Name;
        void (*Stale)(VertexWeightTest&, KVX_Mesh&);
    } causes[] = {
        {"Invalidate", [](VertexWeightTest& t, KVX_Mesh& m) { t.Weights.Invalidate(&m); }},
        {"InvalidateAll", [](VertexWeightTest& t, KVX_Mesh&) { t.Weights.InvalidateAll(); }},
        {"culling method", [](VertexWeightTest& t, KVX_Mesh&) { t.Culling.SetCullingMethod(0); }},
        {"view change", [](VertexWeightTest& t, KVX_Mesh&) { t.Engine.Managers->InvalidateViewDependent(); }},
    };
    float value = 0.3f;
    for (const auto& c : causes) {
        selection[0] = value;
        c.Stale(*this, mesh);
        EXPECT_FALSE(Weights.IsValid(&mesh)) << c.Name;
        KVX_VertexMap1D* map = Weights.GetWeights(&mesh);
        EXPECT_EQ(map, Weights.GetWeightMap(&mesh)) << c.Name;
        EXPECT_TRUE(Weights.IsValid(&mesh)) << c.Name;
        EXPECT_FLOAT_EQ(Weights.GetVertexWeight(&mesh, 0), value) << c.Name;
        value += 0.1f;
    }

    // A new vertex count: the map is resized and every weight computed again.
    selection[1] = 0.75f;
    ASSERT_TRUE(mesh.SetVertexCount(6));
    EXPECT_FALSE(Weights.IsValid(&mesh));
    Weights.SelectMesh(&mesh);
    EXPECT_EQ(Weights.GetWeightMap(&mesh)->GetCount(), 6u);
    EXPECT_EQ(Weights.GetVertexWeight(&mesh, 1), 0.75f);
    EXPECT_EQ(Weights.GetVertexWeight(&mesh, 5), 0.0f);
    EXPECT_EQ(Weights.GetVertexWeight(&mesh, 6), 0.0f);
    EXPECT_EQ(Weights.GetVertexWeight(&mesh, -1), 0.0f);
}

TEST_F(VertexWeightTest, OnlyScenesMeshesAreWeighedAndABorrowedMapNeverGrows)
{
    auto expectError = [](auto&& call, const char* text) {
        try {
            call();
            ADD_FAILURE() << "no error for " << text;
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), text);
        }
    };
    TWEMPolyMesh root;
    ASSERT_TRUE(root.Create(3, 0, 3, 0));
    expectError([&] { Weights.Validate(&root); },
                "  MeshRoot is not supported for KVX_VertexWeightManager::Validate(). Update asap.");
    EXPECT_EQ(Weights.GetWeightMap(&root), nullptr);
    // Nothing selected yet: no weight, no crash.
    EXPECT_EQ(Weights.GetVertexWeight(&root, 0), 0.0f);

    WeightShape s;
    s.Facing(-0.5f, -0.5f, 0.5f, 0.5f, 0.0f);
    KVX_Mesh& mesh = AddMesh(s);
    Weights.SelectMesh(&mesh);
    std::vector<float> borrowed(5, 0.5f);
    Weights.GetWeightMap(&mesh)->BorrowArray(borrowed.data(), 5);
    ASSERT_TRUE(mesh.SetVertexCount(7));
    expectError([&] { Weights.Validate(&mesh); }, "Cannot grow and external array to be larger than the original");
    EXPECT_EQ(Weights.GetWeightMap(&mesh)->GetData(), borrowed.data());
    EXPECT_FALSE(Weights.IsValid(&mesh));
}

// ==== mirror pairs ====

TEST_F(VertexWeightTest, MirrorVerticesWeighWhatTheirMasterWeighs)
{
    // Two quads mirrored across x = 0, the left one the master side; a blocker in front
    // hides the corners x = +-0.5 of one side.
    for (const bool hideMirrorSide : {true, false}) {
        SCOPED_TRACE(hideMirrorSide ? "mirror side hidden" : "master side hidden");
        WeightShape s;
        s.Add({{-0.5f, -0.5f, 0}, {0, -0.5f, 0}, {0, 0.5f, 0}, {-0.5f, 0.5f, 0}});
        s.Add({{0, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {0, 0.5f, 0}});
        const float x = hideMirrorSide ? 0.45f : -0.45f;
        s.Facing(x - 0.1f, -0.6f, x + 0.1f, 0.6f, -1.0f);
        KVX_Mesh& mesh = AddMesh(s);
        // Left 0 1 2 3 = (-.5, -.5) (0, -.5) (0, .5) (-.5, .5), right 4 5 6 7 = (0, -.5)
        // (.5, -.5) (.5, .5) (0, .5); the blocker's corners pair with themselves.
        const int32_t master[12] = {0, 1, 2, 3, 1, 0, 3, 2, 8, 9, 10, 11};
        const int32_t mirror[12] = {5, 4, 7, 6, 4, 5, 6, 7, 8, 9, 10, 11};
        mesh.CreateMirrorMaps();
        std::copy(master, master + 12, mesh.GetVertexMirrorMapA());
        std::copy(mirror, mirror + 12, mesh.GetVertexMirrorMapB());
        mesh.SetSymmetrySide(false, false);
        ASSERT_EQ(mesh.GetActiveVertexMirrorMap1(), mesh.GetVertexMirrorMapA());
        float* selection = mesh.GetSelectionWeights().GetData();
        const float picked[12] = {0.8f, 0.6f, 0.6f, 0.8f, 0.1f, 0.2f, 0.2f, 0.1f, 1, 1, 1, 1};
        std::copy(picked, picked + 12, selection);
        Weights.SetUseSelectionWeights(true);
        UseCulling(3);
        const std::vector<float> w = WeightsOf(mesh);
        for (int32_t v = 0; v < 8; ++v) {
            const bool masterHidden = !hideMirrorSide && (master[v] == 0 || master[v] == 3);
            EXPECT_EQ(w[size_t(v)], masterHidden ? 0.0f : picked[master[v]]) << "vertex " << v;
        }
        Culling.Invalidate();
    }
}

// ==== paint workers ====

TEST_F(VertexWeightTest, WorkersReadingWhileWeightsAreComputedAlwaysSeeTheComputedWeight)
{
    WeightShape s;
    s.Grid(90, 0.0f);
    s.Grid(30, 1.0f);
    s.Facing(-0.2f, -0.2f, 0.3f, 0.3f, -1.0f);
    KVX_Mesh& mesh = AddMesh(s);
    const int32_t count = mesh.GetVCount();
    float* selection = mesh.GetSelectionWeights().GetData();
    Weights.SetUseSelectionWeights(true);
    States.SetAngleFade(true);
    ResetThreadCruncher(3);
    constexpr int Workers = 4;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // Another pattern each round, so that a weight left from the last one shows.
        for (int32_t v = 0; v < count; ++v) selection[v] = float((v + round) % 5) * 0.25f;
        SetEye(0.0f, round % 2 ? -0.6f : 0.0f, round % 2 ? -0.8f : -1.0f);
        ASSERT_TRUE(Culling.SetCullingMethod(round % 3 == 2 ? 4 : 3));
        // Every other round the workers start while the pass still runs.
        Culling.PrepareCulling(round % 2 == 0);
        Weights.SelectMesh(&mesh);
        std::vector<std::vector<float>> seen(Workers, std::vector<float>(size_t(count)));
        std::atomic<int> changed{0};
        std::vector<std::thread> threads;
        for (int w = 0; w < Workers; ++w)
            threads.emplace_back([&, w] {
                // Each worker walks the vertices in its own order, twice; a weight once read
                // never changes.
                std::vector<float>& mine = seen[size_t(w)];
                for (int pass = 0; pass < 2; ++pass)
                    for (int32_t k = 0; k < count; ++k) {
                        const int32_t v = w % 2 ? count - 1 - k : int32_t((int64_t(k) * 7 + w) % count);
                        const float weight = Weights.GetVertexWeight(&mesh, v);
                        if (pass == 0)
                            mine[size_t(v)] = weight;
                        else if (weight != mine[size_t(v)])
                            ++changed;
                    }
            });
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(changed.load(), 0);
        Culling.WaitForCuller();
        // The reference: the same weights computed afresh on this thread alone.
        Weights.InvalidateAll();
        Weights.SelectMesh(&mesh);
        int wrong = 0;
        for (int32_t v = 0; v < count; ++v) {
            const float expected = Weights.GetVertexWeight(&mesh, v);
            for (int w = 0; w < Workers; ++w) wrong += seen[size_t(w)][size_t(v)] != expected ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0);
    }
    ResetThreadCruncher(0);
}

} // namespace vertex_weights_test
