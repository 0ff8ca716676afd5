// The selection brush and eraser on the v4 stroke engine: the strength curve, the press's
// modes, accumulation, mirror copies, symmetry, the polygon under the pointer and the
// subdivision levels.
#include "SelectionScene.h"

#include "scene/KVX_SubDMesh.h"
#include "tests/scene/SubDTestMeshes.h"

#include <algorithm>
#include <cmath>

namespace {

class SelectionBrushV4Test : public SelectionScene {
protected:
    SelectionBrushV4Test()
    {
        ToolBrushValues.Strength = 0.5f;
        ToolBrushValues.Hardness = 0.5f;
    }
    int32_t VertexAt(float x, float y)
    {
        const int32_t i = int32_t(std::lround((x + 2.0f) * 4.0f)), j = int32_t(std::lround((y + 2.0f) * 4.0f));
        return j * Row + i;
    }
};

} // namespace

TEST_F(SelectionBrushV4Test, TheStrengthCurve)
{
    const struct {
        float L, Strength, S;
    } cases[] = {{1.0f, 1.0f, 1.0f}, {1.0f, 0.5f, 0.0625f}, {0.0f, 1.0f, 0.0f}, {0.5f, 1.0f, 0.15625f}};
    for (const auto& c : cases) EXPECT_EQ(SelectionStrengthCurve(c.L, c.Strength), c.S) << c.L << " " << c.Strength;
}

// A plain press of the brush clears every object first, Shift adds, Alt subtracts; the
// eraser always subtracts and never clears. Every stroke is one undo step that restores the
// selection byte for byte.
TEST_F(SelectionBrushV4Test, ThePressFixesTheModeAndTheEraserNeverClears)
{
    GridScene();
    KVX_Mesh& other = NewMesh();
    MakeGrid(other, 2, 0.5f, 3.5f);
    FinishScene();
    struct Case {
        const char* Name;
        bool Eraser;
        platform::Key Key;
        bool Held;
        int Sign;     // of the change under the tip
        bool Cleared; // what lies outside the tip
    };
    const Case cases[] = {
        {"brush", false, platform::Key::Shift, false, 1, true},
        {"brush with Shift", false, platform::Key::Shift, true, 1, false},
        {"brush with Alt", false, platform::Key::Alt, true, -1, false},
        {"eraser", true, platform::Key::Shift, false, -1, false},
        {"eraser with Shift", true, platform::Key::Shift, true, -1, false},
    };
    const int32_t centre = VertexAt(0.0f, 0.0f), far = VertexAt(1.75f, 1.75f);
    for (const Case& c : cases) {
        SetWeights(FirstMesh(), [](const float*) { return 0.5f; });
        SetWeights(other, [](const float*) { return 0.5f; });
        const std::vector<float> before = Weights(FirstMesh()), otherBefore = Weights(other);
        if (c.Eraser) Eraser();
        else Brush();
        const size_t records = UndoRecords();
        if (c.Held) Hold(c.Key);
        ClickWorld(0.0f, 0.0f);
        LetGo();
        EXPECT_EQ(UndoRecords() - records, 2u) << c.Name;
        const std::vector<float> after = Weights(FirstMesh());
        const float old = c.Cleared ? 0.0f : 0.5f;
        if (c.Sign > 0) EXPECT_GT(after[size_t(centre)], old) << c.Name;
        else EXPECT_LT(after[size_t(centre)], old) << c.Name;
        EXPECT_EQ(after[size_t(far)], old) << c.Name;
        for (float w : Weights(other)) EXPECT_EQ(w, old) << c.Name;
        Undo();
        EXPECT_TRUE(SameBytes(Weights(FirstMesh()), before)) << c.Name;
        EXPECT_TRUE(SameBytes(Weights(other), otherBefore)) << c.Name;
    }
}

// Every iteration adds S(l) again: a press and three motions at the same place select more
// than the press alone, each entry by its own curve value per iteration.
TEST_F(SelectionBrushV4Test, StrokesAccumulatePerIteration)
{
    GridScene();
    Brush();
    const auto [x, y] = At(0.0f, 0.0f);
    NextAction();
    Driver->Press(0, x, y);
    const std::vector<std::pair<int32_t, float>> entries = Affected();
    const std::vector<float> once = Weights(FirstMesh());
    for (int i = 0; i < 3; ++i) Driver->Drag(x, y);
    Driver->Release(0, x, y);
    const std::vector<float> four = Weights(FirstMesh());
    ASSERT_FALSE(entries.empty());
    for (const auto& [v, w] : entries) {
        const float s = SelectionStrengthCurve(w, 0.5f);
        EXPECT_EQ(once[size_t(v)], std::min(0.0f + s, 1.0f)) << v;
        float expected = once[size_t(v)];
        for (int i = 0; i < 3; ++i) expected = std::min(expected + s, 1.0f);
        EXPECT_EQ(four[size_t(v)], expected) << v;
    }
}

// With MirrorX the copy's press only iterates: the side the press selected keeps its
// weights (a second plain start would clear them), and the stroke is one undo step.
TEST_F(SelectionBrushV4Test, AMirrorCopysPressNeitherRecordsNorClears)
{
    GridScene();
    Tools().MirrorX = 1;
    SetWeights(FirstMesh(), [](const float* p) { return p[1] > 1.5f ? 0.5f : 0.0f; });
    const std::vector<float> before = Weights(FirstMesh());
    Brush();
    const size_t records = UndoRecords();
    ClickWorld(-1.0f, 0.0f);
    EXPECT_EQ(UndoRecords() - records, 1u);
    const std::vector<float> after = Weights(FirstMesh());
    EXPECT_GT(after[size_t(VertexAt(-1.0f, 0.0f))], 0.0f);
    EXPECT_GT(after[size_t(VertexAt(1.0f, 0.0f))], 0.0f);
    EXPECT_EQ(after[size_t(VertexAt(-1.0f, 1.75f))], 0.0f) << "the plain press cleared the rest once";
    Undo();
    EXPECT_TRUE(SameBytes(Weights(FirstMesh()), before));
}

// With symmetry painting one side sets the mirror vertices to the same values, with either
// gathering.
TEST_F(SelectionBrushV4Test, WithSymmetryTheMirrorSideTakesTheSameWeights)
{
    Managers().SymmetryManager->UseSymmetry = true;
    for (const int32_t culling : {0, 2}) {
        GridScene(culling);
        const int32_t* master = FirstMesh().GetActiveVertexMirrorMap1();
        ASSERT_NE(master, nullptr);
        // On the master side.
        const float side = master[VertexAt(1.0f, 0.0f)] == VertexAt(1.0f, 0.0f) ? 1.0f : -1.0f;
        Brush();
        DragWorld(side * 0.75f, -0.25f, side * 0.75f, 0.25f);
        const std::vector<float> w = Weights(FirstMesh());
        int painted = 0;
        for (int32_t v = 0; v < FirstMesh().GetVCount(); ++v) {
            const float* p = Position(FirstMesh(), v);
            EXPECT_EQ(w[size_t(v)], w[size_t(VertexAt(-p[0], p[1]))]) << culling << " vertex " << v;
            painted += p[0] != 0.0f && w[size_t(v)] > 0.0f;
        }
        EXPECT_GT(painted, 0) << culling;
    }
}

// In polygon selection mode a click that reaches none of the polygon's vertices still
// changes the polygon under the pointer by S(pressure), and its corners with it; clicking a
// fully selected polygon keeps it and its corners at 1.
TEST_F(SelectionBrushV4Test, APolygonModeClickReachesThePolygonUnderThePointer)
{
    MakeGrid(FirstMesh(), 2, 2.0f);
    FinishScene();
    SetCulling(0);
    SetMode(KVX_Selection::PolygonSelection);
    ToolBrushValues.Size = 0.01f;
    Brush();
    ClickWorld(1.0f, 1.0f);
    KVX_Mesh& mesh = FirstMesh();
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) {
        const bool under = mesh.GetPolygon(p).Selection != 0.0f;
        if (under) EXPECT_EQ(mesh.GetPolygon(p).Selection, 0.0625f) << p;
    }
    int32_t selected = 0;
    for (float v : Values(mesh)) selected += v > 0.0f;
    EXPECT_EQ(selected, 1);
    const std::vector<float> w = Weights(mesh);
    EXPECT_EQ(*std::max_element(w.begin(), w.end()), 0.0625f);
    EXPECT_EQ(std::count(w.begin(), w.end(), 0.0625f), 4);

    ToolBrushValues.Strength = 1.0f;
    for (int i = 0; i < 2; ++i) {
        Hold(platform::Key::Shift);
        ClickWorld(1.0f, 1.0f);
        LetGo();
    }
    const std::vector<float> values = Values(mesh);
    EXPECT_EQ(*std::max_element(values.begin(), values.end()), 1.0f);
    const std::vector<float> corners = Weights(mesh);
    EXPECT_EQ(*std::max_element(corners.begin(), corners.end()), 1.0f);
}

// The brush writes the base mesh: its subdivision levels keep their selection as it was.
TEST_F(SelectionBrushV4Test, SubdivisionLevelsAreNeverWritten)
{
    // The scene's grid with texture coordinates, which subdivision needs.
    std::vector<float> positions, uvs;
    std::vector<std::vector<int32_t>> quads;
    for (int32_t j = 0; j <= Side; ++j)
        for (int32_t i = 0; i <= Side; ++i) {
            positions.insert(positions.end(), {-2.0f + 0.25f * float(i), -2.0f + 0.25f * float(j), 0.0f});
            uvs.insert(uvs.end(), {float(i) / Side, float(j) / Side});
            if (i < Side && j < Side)
                quads.push_back({j * Row + i, j * Row + i + 1, (j + 1) * Row + i + 1, (j + 1) * Row + i});
        }
    FillSubDTestMesh(FirstMesh(), positions, uvs, quads);
    FinishScene();
    SetCulling(0);
    BuildSubDChain(FirstMesh(), false, 1);
    KVX_SubDMesh* level = FirstMesh().GetSubDLevel(1);
    ASSERT_NE(level, nullptr);
    KVX_VertexMap1D& levelWeights = level->GetSelectionWeights();
    const std::vector<float> before(levelWeights.GetData(), levelWeights.GetData() + levelWeights.GetCount());
    Brush();
    ClickWorld(0.0f, 0.0f);
    EXPECT_GT(Weights(FirstMesh())[size_t(VertexAt(0.0f, 0.0f))], 0.0f);
    const std::vector<float> after(levelWeights.GetData(), levelWeights.GetData() + levelWeights.GetCount());
    EXPECT_TRUE(SameBytes(after, before));
}

// The pen's pressure scales the tip weight when the setting asks for it: a light touch
// selects less.
TEST_F(SelectionBrushV4Test, ALightTouchSelectsLess)
{
    GridScene();
    KVX_BasicSelectionBrush_v4& brush = Brush();
    brush.SelectionMode = KVX_SelectionBrush_v4::Add;
    brush.PenPressure = 0.3f;
    for (const bool follows : {false, true}) {
        Engine.App->TabletPressureVariesStrength = follows;
        SetWeights(FirstMesh(), [](const float*) { return 0.0f; });
        FirstMesh().PrepareAffectedBuffers();
        KVX_Mesh::GetAffectedLists().AddVertex(5, 1.0f);
        brush.ApplySelection(&FirstMesh());
        EXPECT_EQ(Weights(FirstMesh())[5], SelectionStrengthCurve(follows ? 0.3f : 1.0f, 0.5f)) << follows;
    }
}
