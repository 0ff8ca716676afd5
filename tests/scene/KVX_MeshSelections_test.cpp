// The live selection of the scene mesh on a small grid of quads: flag thresholds in both
// modes, one ring of grow and shrink, softening, mirror and swap with missing partners,
// the mode conversions and the measured edges.
#include "scene/KVX_Mesh.h"

#include "bench/scene/QuadGridMesh.h"
#include "core/KVX_Application.h"
#include "foundation/VirtualMemory.h"
#include "mesh/MeshFlags.h"
#include "mesh/TWEMOctreeNode.h"
#include "scene/KVX_Selection.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

namespace mesh_selections_test {

constexpr int32_t GridSide = 5;           // quads a row
constexpr int32_t RowVertices = GridSide + 1;
constexpr int32_t Inner = 2 * RowVertices + 2; // a vertex whose ring stays off the border
constexpr int32_t InnerQuad = 2 * GridSide + 2;

class MeshSelectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VirtualMemoryInit();
        Mesh = MakeQuadGridMesh(GridSide);
        Mesh->RebuildTopology();
        Mesh->ResetWorkingVertices();
        Mesh->BuildOctree();
        Weights().Resize(size_t(Mesh->GetVCount()));
    }
    void TearDown() override
    {
        Mesh.reset();
        VirtualMemoryShutdown();
    }
    void SetMode(int mode) { Engine.App->SelectionMode = mode; }
    KVX_VertexMap1D& Weights() { return Mesh->GetSelectionWeights(); }
    float& W(int32_t v) { return Weights().GetData()[v]; }
    float& Value(int32_t p) { return Mesh->GetPolygon(p).Selection; }
    std::set<int32_t> VerticesAt(float w)
    {
        std::set<int32_t> out;
        for (int32_t v = 0; v < Mesh->GetVCount(); ++v)
            if (W(v) == w) out.insert(v);
        return out;
    }
    // The vertices of the 3 x 3 block centred on vertex v.
    static std::set<int32_t> Block(int32_t v)
    {
        std::set<int32_t> out;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) out.insert(v + dy * RowVertices + dx);
        return out;
    }

    TestEngine Engine;
    std::unique_ptr<KVX_Mesh> Mesh;
};

TEST_F(MeshSelectionTest, VertexFlagsFollowTheirExactThresholds)
{
    struct Case {
        float Weight;
        int32_t Flags;
    };
    const Case cases[] = {
        {0.0499f, VertexSelected | VertexSelectedKept},
        {0.0001f, 0},
        {0.05f, VertexSelected | VertexSelectedKept | VertexStronglySelected},
        {-0.06f, VertexSelected | VertexSelectedKept | VertexStronglySelected},
    };
    for (const Case& c : cases) {
        W(Inner) = c.Weight;
        Mesh->SelectionChanged();
        EXPECT_EQ(Mesh->GetSelectedVertexCount(), c.Flags ? 1 : 0) << c.Weight;
        EXPECT_EQ(Mesh->GetVertexRecords()[Inner].Flags & (VertexSelected | VertexSelectedKept | VertexStronglySelected),
                  c.Flags)
            << c.Weight;
    }
}

TEST_F(MeshSelectionTest, PolygonFlagsFollowTheirExactThresholdsInBothModes)
{
    // Vertex mode: a corner of 0.01 selects its polygon without marking it strong.
    W(0) = 0.01f;
    Mesh->SelectionChanged();
    EXPECT_EQ(Mesh->GetSelectedPolygonCount(), 1);
    const int32_t all = PolygonTagged | PolygonInSelection | PolygonTouchesSelection | PolygonStronglySelected;
    EXPECT_EQ(Mesh->GetPolygonFlags()[0] & all, PolygonTagged | PolygonInSelection | PolygonTouchesSelection);
    EXPECT_EQ(Value(0), 0.0f); // the smallest corner weight

    SetMode(KVX_Selection::PolygonSelection);
    struct Case {
        float Value;
        int32_t Flags;
    };
    const Case cases[] = {
        {0.0499f, PolygonTagged},
        {0.05f, all},
        {1e-30f, 0},
        {2e-30f, PolygonTagged},
    };
    for (const Case& c : cases) {
        Value(0) = c.Value;
        Mesh->SelectionChanged();
        EXPECT_EQ(Mesh->GetSelectedPolygonCount(), c.Flags ? 1 : 0) << c.Value;
        EXPECT_EQ(Mesh->GetPolygonFlags()[0] & all, c.Flags) << c.Value;
        EXPECT_EQ(W(0), c.Value); // the weights follow the polygons
    }
}

TEST_F(MeshSelectionTest, OneRingGrowsAndShrinksAwayFromOpenBordersAndSkipsHiddenVertices)
{
    W(Inner) = 1.0f;
    Mesh->GrowSelection();
    EXPECT_EQ(VerticesAt(1.0f), Block(Inner));
    Mesh->ShrinkSelection();
    EXPECT_EQ(VerticesAt(1.0f), std::set<int32_t>{Inner});

    // An open border reads as unselected; a hidden vertex keeps its weight throughout.
    Weights().Reallocate(0);
    Weights().Resize(size_t(Mesh->GetVCount()));
    const int32_t border = 2;
    W(border) = 1.0f;
    Mesh->ShrinkSelection();
    EXPECT_EQ(W(border), 0.0f);
    Mesh->GetVertexRecords()[Inner].Flags |= VertexHidden;
    W(Inner) = 0.5f;
    Mesh->GrowSelection();
    Mesh->ShrinkSelection();
    EXPECT_EQ(W(Inner), 0.5f);
    Mesh->SoftenSelection(0);
    EXPECT_EQ(W(Inner), 0.0f);
}

TEST_F(MeshSelectionTest, PolygonRingsUseUsablePolygonsAroundEveryCorner)
{
    SetMode(KVX_Selection::PolygonSelection);
    Value(InnerQuad) = 1.0f;
    Mesh->GrowSelection();
    int selected = 0;
    for (int32_t p = 0; p < Mesh->GetPCount(); ++p) selected += Value(p) == 1.0f;
    EXPECT_EQ(selected, 9);
    Mesh->ShrinkSelection();
    for (int32_t p = 0; p < Mesh->GetPCount(); ++p) EXPECT_EQ(Value(p), p == InnerQuad ? 1.0f : 0.0f) << p;

    // A locked neighbour neither spreads nor changes; values are clamped.
    Mesh->GetPolygonFlags()[InnerQuad + 1] |= PolygonLocked;
    Value(InnerQuad + 1) = 3.0f;
    Mesh->GrowSelection();
    EXPECT_EQ(Value(InnerQuad + 1), 3.0f);
    EXPECT_EQ(Value(InnerQuad + 2), 0.0f);
}

TEST_F(MeshSelectionTest, SofteningAveragesTheCornersAroundAndHonoursItsKind)
{
    struct Case {
        int Kind;
        float Inner;
        float Neighbour;
    };
    // The inner vertex is 4 of the 16 corner entries of its four quads; a neighbour sees it
    // twice among its own 16.
    const Case cases[] = {{0, 0.25f, 0.125f}, {1, 1.0f, 0.125f}, {2, 0.25f, 0.0f}};
    for (const Case& c : cases) {
        Weights().Reallocate(0);
        Weights().Resize(size_t(Mesh->GetVCount()));
        W(Inner) = 1.0f;
        EXPECT_EQ(Mesh->GetSoftenedVertexWeight(Inner, 0.3f, c.Kind), c.Inner) << c.Kind;
        Mesh->SoftenSelection(c.Kind);
        EXPECT_EQ(W(Inner), c.Inner) << c.Kind;
        EXPECT_EQ(W(Inner + 1), c.Neighbour) << c.Kind;
    }

    // Polygons: the inner quad is counted once per corner it shares (4 of 16 entries).
    Value(InnerQuad) = 1.0f;
    EXPECT_EQ(Mesh->GetSoftenedPolygonSelection(InnerQuad, 1.0f, 0), 0.25f);
    EXPECT_EQ(Mesh->GetSoftenedPolygonSelection(InnerQuad, 0.5f, 0), 0.625f);
    EXPECT_EQ(Mesh->GetSoftenedPolygonSelection(InnerQuad, 1.0f, 1), 1.0f);
}

// Pairs across the vertical centre line: map B names partners for the left half, map A for
// the right half, every other entry is the vertex itself.
void InstallMirrorMaps(KVX_Mesh& mesh)
{
    mesh.CreateMirrorMaps();
    int32_t* a = mesh.GetVertexMirrorMapA();
    int32_t* b = mesh.GetVertexMirrorMapB();
    ASSERT_NE(a, nullptr);
    for (int32_t v = 0; v < mesh.GetVCount(); ++v) {
        const int32_t x = v % RowVertices;
        const int32_t partner = v - x + (RowVertices - 1 - x);
        (x < RowVertices / 2 ? b : a)[v] = partner;
    }
    int32_t* pb = mesh.GetPolygonMirrorMapB();
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) {
        const int32_t x = p % GridSide;
        if (x < GridSide / 2) pb[p] = p - x + (GridSide - 1 - x);
    }
}

TEST_F(MeshSelectionTest, MirrorAndSwapSkipMissingPartnersAndUnusableTargets)
{
    InstallMirrorMaps(*Mesh);
    for (int32_t v = 0; v < Mesh->GetVCount(); ++v) W(v) = float(v % RowVertices);
    Mesh->GetVertexMirrorMapB()[RowVertices] = -1;            // row 1, x 0: no partner
    Mesh->GetVertexRecords()[2 * RowVertices].Flags |= VertexLocked; // row 2, x 0
    Mesh->MirrorSelection(true);
    EXPECT_EQ(W(0), 5.0f);
    EXPECT_EQ(W(2), 3.0f);
    EXPECT_EQ(W(RowVertices), 0.0f);
    EXPECT_EQ(W(2 * RowVertices), 0.0f);
    EXPECT_EQ(W(5), 5.0f); // the source side keeps its weights

    for (int32_t v = 0; v < Mesh->GetVCount(); ++v) W(v) = float(v % RowVertices);
    Mesh->SwapSelectionSides();
    EXPECT_EQ(W(0), 5.0f);
    EXPECT_EQ(W(5), 0.0f);
    EXPECT_EQ(W(1), 4.0f);
    EXPECT_EQ(W(4), 1.0f);
    EXPECT_EQ(W(RowVertices), 0.0f);
    EXPECT_EQ(W(RowVertices + 5), 5.0f);
    EXPECT_EQ(W(2 * RowVertices), 0.0f);

    SetMode(KVX_Selection::PolygonSelection);
    Mesh->GetPolygonMirrorMapB()[GridSide] = -1;
    for (int32_t p = 0; p < Mesh->GetPCount(); ++p) Value(p) = 0.0f;
    Value(4) = 0.5f;
    Value(GridSide + 4) = 0.5f;
    Mesh->SwapSelectionSides();
    EXPECT_EQ(Value(0), 0.5f);
    EXPECT_EQ(Value(4), 0.0f);
    EXPECT_EQ(Value(GridSide), 0.0f);
    EXPECT_EQ(Value(GridSide + 4), 0.5f);
}

TEST_F(MeshSelectionTest, ModeConversionsUseOnlyUsableElements)
{
    Mesh->GetVertexRecords()[1].Flags |= VertexHidden;
    W(0) = 0.8f;
    W(1) = 0.1f; // hidden: not the smallest
    W(RowVertices) = 2.0f;
    W(RowVertices + 1) = 0.9f;
    Mesh->VertexToPolygonSelection();
    EXPECT_EQ(Value(0), 0.8f);
    Mesh->GetPolygonFlags()[1] |= PolygonHidden;
    Value(1) = 1.0f;
    Mesh->VertexToPolygonSelection();
    EXPECT_EQ(Value(1), 0.0f);

    Value(0) = 0.5f;
    Value(1) = 1.0f; // hidden: gives nothing
    Mesh->PolygonToVertexSelection();
    EXPECT_EQ(W(0), 0.5f);
    EXPECT_EQ(W(1), 0.0f);
    EXPECT_EQ(W(2), 0.0f);
    EXPECT_EQ(W(RowVertices + 1), 0.5f);
}

// The rebuild in the same pass must leave exactly what a change and a later count leave:
// the derived kind (as the plain conversion gives it), every element's flags, the lists
// and the leaf marks.
TEST_F(MeshSelectionTest, ChangeWithListsEndsAsChangeThenCount)
{
    struct State {
        std::vector<float> Weights, Values;
        std::vector<int32_t> VertexFlags, PolygonFlags, Vertices, Polygons;
        std::vector<uint32_t> Leaves;
        bool operator==(const State&) const = default;
    };
    auto state = [&] {
        State s;
        for (int32_t v = 0; v < Mesh->GetVCount(); ++v) {
            s.Weights.push_back(W(v));
            s.VertexFlags.push_back(Mesh->GetVertexRecords()[v].Flags);
        }
        for (int32_t p = 0; p < Mesh->GetPCount(); ++p) {
            s.Values.push_back(Value(p));
            s.PolygonFlags.push_back(Mesh->GetPolygonFlags()[p]);
        }
        s.Vertices.assign(Mesh->GetSelectedVertices(), Mesh->GetSelectedVertices() + Mesh->GetSelectedVertexCount());
        s.Polygons.assign(Mesh->GetSelectedPolygons(), Mesh->GetSelectedPolygons() + Mesh->GetSelectedPolygonCount());
        std::vector<TWEMOctreeNode<int>*> leaves;
        Mesh->GetLeafNodes(leaves);
        for (const TWEMOctreeNode<int>* leaf : leaves) s.Leaves.push_back(leaf->Flags);
        return s;
    };
    Mesh->GetVertexRecords()[Inner + 1].Flags |= VertexLocked;
    Mesh->GetVertexRecords()[RowVertices + 3].Flags |= VertexHidden;
    Mesh->GetPolygonFlags()[InnerQuad + 1] |= PolygonHidden;
    for (int mode : {KVX_Selection::VertexSelection, KVX_Selection::PolygonSelection}) {
        SetMode(mode);
        auto fill = [&] {
            for (int32_t v = 0; v < Mesh->GetVCount(); ++v) W(v) = float(v % 7) * 0.01f;
            W(Inner) = -0.3f;
            W(0) = 1.7f;
            for (int32_t p = 0; p < Mesh->GetPCount(); ++p) Value(p) = float(p % 5) * 0.03f;
        };
        fill();
        Mesh->SelectionChanged();
        Mesh->GetSelectedVertexCount();
        const State twoSteps = state();
        fill();
        Mesh->SelectionChanged(true);
        const State withLists = state();
        EXPECT_TRUE(withLists == twoSteps) << "mode " << mode;
        EXPECT_FALSE(twoSteps.Vertices.empty());
        EXPECT_FALSE(twoSteps.Polygons.empty());
        // The other kind as the plain conversion derives it.
        if (mode == KVX_Selection::VertexSelection)
            Mesh->VertexToPolygonSelection();
        else
            Mesh->PolygonToVertexSelection();
        EXPECT_TRUE(state().Values == withLists.Values) << "mode " << mode;
        EXPECT_TRUE(state().Weights == withLists.Weights) << "mode " << mode;
    }
}

TEST_F(MeshSelectionTest, WeldedVerticesTakeTheirMastersWeightAndEdgesAreMeasured)
{
    Mesh->GetVertexRecords()[7].WeldMaster = 8;
    Mesh->SetWelded(true);
    W(8) = 0.25f;
    Mesh->SetVertexSelection(7, 1.0f);
    Mesh->SetVertexSelection(8, 0.75f);
    EXPECT_EQ(W(7), 0.25f);
    EXPECT_EQ(W(8), 0.75f);
    Mesh->SetWelded(false);

    Weights().Reallocate(0);
    Weights().Resize(size_t(Mesh->GetVCount()));
    W(Inner) = 1.0f;
    Mesh->SelectionChanged();
    Mesh->MeasureSelectedEdges();
    const float step = 1.0f / GridSide;
    EXPECT_FLOAT_EQ(Mesh->ShortestSelectedEdge, step);
    EXPECT_FLOAT_EQ(Mesh->LongestSelectedEdge, std::sqrt(2.0f) * step);

    // Clearing zeroes what was selected and leaves the lists for SelectionChanged.
    Mesh->ClearSelection();
    EXPECT_EQ(W(Inner), 0.0f);
    EXPECT_EQ(Mesh->GetSelectedVertexCount(), 1);
    Mesh->SelectionChanged();
    EXPECT_EQ(Mesh->GetSelectedVertexCount(), 0);
}

} // namespace mesh_selections_test
