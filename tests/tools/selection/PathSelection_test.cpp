// The selection brush base and the box and lasso selection brushes: the press's modifiers,
// undo and hint, the weight rule in polygon mode, the redraw marks, the normalised dab and
// its path weights, mirroring, the outlines and the mirror buttons.
#include "SelectionScene.h"

#include "foundation/WEMEvent.h"
#include "mesh/TWEMOctreeNode.h"
#include "tools/KVX_ToolDrawList.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

class PathSelectionTest : public SelectionScene {
protected:
    PathSelectionTest() { GridScene(); }

    // The grid's vertices strictly inside a world rectangle.
    std::vector<bool> Inside(float x0, float y0, float x1, float y1)
    {
        std::vector<bool> inside;
        for (int32_t v = 0; v < FirstMesh().GetVCount(); ++v) {
            const float* p = Position(FirstMesh(), v);
            inside.push_back(p[0] > x0 && p[0] < x1 && p[1] > y0 && p[1] < y1);
        }
        return inside;
    }
    int32_t VertexAt(float x, float y)
    {
        const int32_t i = int32_t(std::lround((x + 2.0f) * 4.0f)), j = int32_t(std::lround((y + 2.0f) * 4.0f));
        return j * Row + i;
    }
    // The points drawn into a list by the overlay at (x, y).
    size_t OverlayPoints(float x, float y)
    {
        KVX_ToolDrawList list(Main().Width, Main().Height);
        Driver->DrawOverlay(list, x, y);
        size_t points = 0;
        bool inPoints = false;
        for (const KVX_DrawCommand& c : list.GetCommands()) {
            if (c.Op == KVX_DrawOp::Begin) inPoints = c.Primitive == KVX_DrawPrimitive::Points;
            if (c.Op == KVX_DrawOp::End) inPoints = false;
            if (c.Op == KVX_DrawOp::Vertex && inPoints) ++points;
        }
        return points;
    }
};

} // namespace

// A plain press replaces the selection of every object, Shift adds, Alt subtracts; with
// Hardness 1 every vertex inside the box moves by Strength exactly. One undo step gives back
// the selection from before, byte for byte: the plain press records before it clears.
TEST_F(PathSelectionTest, ThePressModifiersReplaceAddOrSubtractAndOneUndoStepRestores)
{
    KVX_Mesh& other = NewMesh();
    MakeGrid(other, 4, 0.5f, 3.5f);
    FinishScene();
    GeometryBrushValues.Strength = 0.4f;
    const std::vector<bool> inside = Inside(-0.6f, -0.6f, 0.6f, 0.6f);
    struct Case {
        const char* Name;
        platform::Key Key;
        bool Held;
    };
    const Case cases[] = {{"plain", platform::Key::Shift, false},
                          {"Shift", platform::Key::Shift, true},
                          {"Alt", platform::Key::Alt, true}};
    for (const Case& c : cases) {
        SetWeights(FirstMesh(), [](const float* p) { return p[0] < 0.0f ? 0.5f : 0.0f; });
        SetWeights(other, [](const float*) { return 0.5f; });
        const std::vector<float> before = Weights(FirstMesh()), otherBefore = Weights(other);
        Box();
        const size_t records = UndoRecords();
        if (c.Held) Hold(c.Key);
        DragWorld(-0.6f, -0.6f, 0.6f, 0.6f);
        LetGo();
        EXPECT_EQ(UndoRecords() - records, 2u) << c.Name << ": one record per object";
        const std::vector<float> after = Weights(FirstMesh());
        for (size_t v = 0; v < after.size(); ++v) {
            const float old = c.Held ? before[v] : 0.0f;
            float expected = old;
            if (inside[v])
                expected = c.Key == platform::Key::Alt && c.Held ? std::clamp(old - 0.4f, 0.0f, 1.0f)
                                                                 : std::clamp(old + 0.4f, 0.0f, 1.0f);
            EXPECT_EQ(after[v], expected) << c.Name << " vertex " << v;
        }
        const std::vector<float> otherAfter = Weights(other);
        for (float w : otherAfter) EXPECT_EQ(w, c.Held ? 0.5f : 0.0f) << c.Name;
        Undo();
        EXPECT_TRUE(SameBytes(Weights(FirstMesh()), before)) << c.Name;
        EXPECT_TRUE(SameBytes(Weights(other), otherBefore)) << c.Name;
    }
}

// The middle button is taken and changes nothing, the right one is refused; the hint of the
// first press is shown once however many selection brushes are pressed.
TEST_F(PathSelectionTest, OnlyTheLeftButtonSelectsAndTheHintShowsOnce)
{
    SetWeights(FirstMesh(), [](const float* p) { return p[1] > 0.0f ? 1.0f : 0.0f; });
    const std::vector<float> before = Weights(FirstMesh());
    SelectionHintShown = 0;
    Box();
    const auto [x, y] = At(0.0f, 0.0f);
    const size_t records = UndoRecords();
    EXPECT_TRUE(Driver->Press(1, x, y));
    EXPECT_TRUE(Driver->Release(1, x, y));
    EXPECT_FALSE(Driver->Press(2, x, y));
    Driver->Release(2, x, y);
    EXPECT_TRUE(SameBytes(Weights(FirstMesh()), before));
    EXPECT_EQ(UndoRecords(), records);
    EXPECT_TRUE(Warnings().empty());

    const std::string hint = UIText(1672);
    DragWorld(-0.6f, -0.6f, 0.6f, 0.6f);
    DragWorld(-0.6f, -0.6f, 0.6f, 0.6f);
    Lasso();
    DragWorld(-0.6f, -0.6f, 0.6f, 0.6f);
    EXPECT_EQ(Shown("! " + hint), 1);
}

// In polygon selection mode a weight raises the unhidden, unlocked polygons around the
// vertex to at least it, or lowers them to at most it when subtracting; in vertex mode
// polygons are left alone.
TEST_F(PathSelectionTest, AWeightRaisesOrLowersTheUsablePolygonsAroundItsVertex)
{
    KVX_Mesh& mesh = FirstMesh();
    const int32_t v = VertexAt(0.0f, 0.0f);
    const int32_t* around = mesh.GetVertexPolygons(v);
    ASSERT_TRUE(around && around[0] == 4);
    const int32_t hidden = around[1], locked = around[2];
    mesh.GetPolygonFlags()[hidden] |= PolygonHidden;
    mesh.GetPolygonFlags()[locked] |= PolygonLocked;
    struct Case {
        int Mode;
        int32_t SelectionMode;
        float Weight;
        float Usable; // what the other two polygons hold afterwards
    };
    const Case cases[] = {
        {1, KVX_SelectionBrush::Add, 0.8f, 0.8f},      {1, KVX_SelectionBrush::Add, 0.3f, 0.5f},
        {1, KVX_SelectionBrush::Replace, 1.5f, 1.0f},  {1, KVX_SelectionBrush::Subtract, 0.2f, 0.2f},
        {1, KVX_SelectionBrush::Subtract, 0.7f, 0.5f}, {1, KVX_SelectionBrush::Subtract, -1.0f, 0.0f},
        {0, KVX_SelectionBrush::Add, 0.8f, 0.5f},
    };
    KVX_BoxSelectionBrush& box = Box();
    // The lists the test reads survive the tables the idle cleanup frees between cases.
    const std::vector<int32_t> polygons(around + 1, around + 5);
    for (const Case& c : cases) {
        SetMode(c.Mode);
        for (int32_t p : polygons) mesh.GetPolygon(p).Selection = 0.5f;
        box.SelectionMode = c.SelectionMode;
        // Between two writes the brush's writer stays bound while the tick frees the table.
        Engine.App->IdleCleanup();
        box.SetVertexWeight(&mesh, v, c.Weight);
        EXPECT_EQ(Weights(mesh)[size_t(v)], c.Weight);
        for (int32_t p : polygons) {
            EXPECT_EQ(mesh.GetPolygon(p).Selection, p == hidden || p == locked ? 0.5f : c.Usable)
                << c.Mode << " " << c.SelectionMode << " " << c.Weight << " polygon " << p;
        }
    }
}

// A release drops the display lists of the octree leaves around the vertices it changed and
// flags their polygons changed, and no others.
TEST_F(PathSelectionTest, RedrawMarksStayAroundTheChangedVertices)
{
    KVX_Mesh& mesh = FirstMesh();
    mesh.ClearPaintedMarks();
    GiveLeavesLists(mesh);
    Box();
    Hold(platform::Key::Shift); // a plain press clears, and with it every display list
    DragWorld(0.6f, 0.6f, 1.4f, 1.1f);
    LetGo();
    const std::vector<float> weights = Weights(mesh);
    std::set<int32_t> polygons, leaves;
    for (int32_t v = 0; v < mesh.GetVCount(); ++v) {
        if (weights[size_t(v)] == 0.0f) continue;
        const int32_t* around = mesh.GetVertexPolygons(v);
        for (int32_t k = 1; k <= around[0]; ++k) {
            polygons.insert(around[k]);
            leaves.insert(mesh.GetPolygonLeafNumbers()[around[k]]);
        }
    }
    ASSERT_FALSE(polygons.empty());
    EXPECT_LT(leaves.size(), mesh.GetLeaves().size());
    EXPECT_EQ(size_t(DeletedLists), leaves.size());
    for (int32_t p = 0; p < mesh.GetPCount(); ++p)
        EXPECT_EQ((mesh.GetPolygonFlags()[p] & PolygonPainted) != 0, polygons.count(p) == 1) << p;
    EXPECT_TRUE(mesh.PaintedPolygonsPresent);
}

// With lower Hardness the weight rises from 0 at the path's edge and the strongest vertex
// gets Strength exactly, added to what it had (clamped); a lasso along the box's corners
// gives the box's weights to the bit.
TEST_F(PathSelectionTest, TheNormalisedDabGivesTheStrongestVertexStrengthAndTheLassoMatchesTheBox)
{
    GeometryBrushValues.Hardness = 0.3f;
    GeometryBrushValues.Strength = 0.7f;
    const float x0 = -0.9f, y0 = -0.6f, x1 = 0.9f, y1 = 0.6f;
    Box();
    DragWorld(x0, y0, x1, y1);
    const std::vector<float> boxed = Weights(FirstMesh());
    EXPECT_EQ(*std::max_element(boxed.begin(), boxed.end()), 0.7f);
    const std::vector<bool> inside = Inside(x0, y0, x1, y1);
    for (size_t v = 0; v < boxed.size(); ++v) EXPECT_EQ(boxed[v] > 0.0f, bool(inside[v])) << v;
    // Nearer the edge, less.
    EXPECT_LT(boxed[size_t(VertexAt(0.75f, 0.0f))], boxed[size_t(VertexAt(0.25f, 0.0f))]);

    Lasso();
    Action({At(x0, y0), At(x1, y0), At(x1, y1), At(x0, y1)});
    EXPECT_TRUE(SameBytes(Weights(FirstMesh()), boxed));

    // Added to a vertex that has 0.5: 1 at most.
    SetWeights(FirstMesh(), [](const float*) { return 0.5f; });
    Box();
    Hold(platform::Key::Shift);
    DragWorld(x0, y0, x1, y1);
    LetGo();
    const std::vector<float> added = Weights(FirstMesh());
    EXPECT_EQ(*std::max_element(added.begin(), added.end()), 1.0f);
    for (size_t v = 0; v < added.size(); ++v) EXPECT_EQ(added[v], std::clamp(0.5f + boxed[v], 0.0f, 1.0f)) << v;
}

// A box released where it was pressed and a lasso of one point enclose nothing and change
// nothing; a lasso whose first motion comes late still takes the wedge at its press point.
TEST_F(PathSelectionTest, EmptyPathsSelectNothingAndTheLassoKeepsItsPressPoint)
{
    SetWeights(FirstMesh(), [](const float* p) { return p[0] > 1.0f ? 0.25f : 0.0f; });
    const std::vector<float> before = Weights(FirstMesh());
    for (KVX_Tool* tool : {static_cast<KVX_Tool*>(&Box()), static_cast<KVX_Tool*>(&Lasso())}) {
        UseTool(*tool);
        Hold(platform::Key::Shift);
        ClickWorld(0.1f, 0.1f);
        LetGo();
        EXPECT_TRUE(SameBytes(Weights(FirstMesh()), before)) << tool->GetName();
    }

    // Pressed far left, then moved only about the right: the triangle's left part counts.
    Lasso();
    Action({At(-1.6f, 0.0f), At(1.1f, -1.1f), At(1.1f, 1.1f)});
    const std::vector<float> weights = Weights(FirstMesh());
    EXPECT_GT(weights[size_t(VertexAt(-1.0f, 0.0f))], 0.0f);
    EXPECT_GT(weights[size_t(VertexAt(0.0f, 0.0f))], 0.0f);
    EXPECT_EQ(weights[size_t(VertexAt(-1.0f, 1.0f))], 0.0f);
    EXPECT_EQ(weights[size_t(VertexAt(1.5f, 0.0f))], 0.0f);
}

// With MirrorX a box on the left also selects its mirror image on the right, in the same
// undo step; the mirrored dab's region is widened over both, so with Hardness below 1 its
// falloff differs, and with Hardness 1 both sides are equal.
TEST_F(PathSelectionTest, MirrorXSelectsTheMirrorImageOverTheWidenedRegion)
{
    Tools().MirrorX = 1;
    for (const float hardness : {1.0f, 0.3f}) {
        GeometryBrushValues.Hardness = hardness;
        Box();
        const size_t records = UndoRecords();
        DragWorld(-1.4f, -0.4f, -0.6f, 0.4f);
        EXPECT_EQ(UndoRecords() - records, 1u);
        const std::vector<float> w = Weights(FirstMesh());
        int selected = 0, differ = 0;
        for (int32_t v = 0; v < FirstMesh().GetVCount(); ++v) {
            const float* p = Position(FirstMesh(), v);
            const float mirror = w[size_t(VertexAt(-p[0], p[1]))];
            const bool inBox = p[0] > -1.4f && p[0] < -0.6f && std::fabs(p[1]) < 0.4f;
            EXPECT_EQ(w[size_t(v)] > 0.0f, inBox || (p[0] > 0.6f && p[0] < 1.4f && std::fabs(p[1]) < 0.4f)) << v;
            if (!inBox) continue;
            EXPECT_GT(mirror, 0.0f) << v;
            ++selected;
            differ += mirror != w[size_t(v)];
        }
        EXPECT_GT(selected, 0);
        if (hardness == 1.0f) EXPECT_EQ(differ, 0);
        else EXPECT_GT(differ, 0);
    }
}

// In polygon selection mode the polygons around the changed vertices follow them, clamped
// to 0..1, and the leaves holding them are marked as holding a selection.
TEST_F(PathSelectionTest, InPolygonModeThePolygonsFollowTheirVertices)
{
    SetMode(KVX_Selection::PolygonSelection);
    GeometryBrushValues.Strength = 0.6f;
    Box();
    DragWorld(-0.6f, -0.6f, 0.6f, 0.6f);
    KVX_Mesh& mesh = FirstMesh();
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) {
        bool touches = false;
        const TWEMPolygon& polygon = mesh.GetPolygon(p);
        for (int32_t c = 0; c < polygon.CornerCount; ++c) {
            const float* q = Position(mesh, polygon.Corners[c].Vertex);
            touches = touches || (std::fabs(q[0]) < 0.6f && std::fabs(q[1]) < 0.6f);
        }
        EXPECT_EQ(polygon.Selection, touches ? 0.6f : 0.0f) << p;
        if (touches) {
            const int32_t leaf = mesh.GetPolygonLeafNumbers()[p];
            EXPECT_TRUE(mesh.GetLeaves()[size_t(leaf)]->LoadFlags() & OctreeNodeHoldsSelection) << p;
        }
    }
}

// While the button is held the box draws its dotted rectangle and the lasso its trail, not
// closed; released, only the tool's own overlay is left.
TEST_F(PathSelectionTest, TheOutlinesAreDottedWhileTheButtonIsHeld)
{
    // 200 x 150 pixels from the press to the pointer.
    const float x0 = -0.5f, y0 = -0.5f, x1 = 0.0f, y1 = 0.0f;
    Box();
    Driver->Press(0, x0, y0);
    Driver->Drag(x1, y1);
    const size_t rectangle = OverlayPoints(x1, y1);
    EXPECT_GE(rectangle, 2u * (200 + 150) - 4);
    EXPECT_LE(rectangle, 2u * (200 + 150) + 4);
    Driver->Release(0, x1, y1);
    EXPECT_EQ(OverlayPoints(x1, y1), 0u);

    Lasso();
    Driver->Press(0, x0, y0);
    Driver->Drag(x1, y0);
    Driver->Drag(x1, y1);
    const size_t trail = OverlayPoints(x1, y1);
    EXPECT_GE(trail, 200u + 150u);
    EXPECT_LE(trail, 200u + 150u + 4);
    Driver->Release(0, x1, y1);
}

// The mirror buttons: nothing selected warns (text 1291) and records nothing; otherwise the
// chosen side takes its mirror's weights in one undo step, labelled after the button.
TEST_F(PathSelectionTest, TheMirrorButtonsCopyOneSideOntoTheOtherInOneStep)
{
    Managers().SymmetryManager->UseSymmetry = true;
    FinishScene();
    WEMEvent leftToRight(nullptr, 0, 1);
    const size_t records = UndoRecords();
    EXPECT_FALSE(KVX_SelectionBrush::MirrorSelectionCallback(&leftToRight));
    EXPECT_EQ(Warnings(), std::vector<std::string>{UIText(1291)});
    EXPECT_EQ(UndoRecords(), records);

    KVX_Mesh& mesh = FirstMesh();
    SetWeights(mesh, [](const float* p) { return p[0] < -0.1f ? 0.75f : 0.0f; });
    const std::vector<float> before = Weights(mesh);
    NextAction();
    for (const int32_t id : {1, 0}) {
        WEMEvent event(nullptr, 0, id);
        EXPECT_TRUE(KVX_SelectionBrush::MirrorSelectionCallback(&event));
        const std::string label = std::string(UIText(id ? 542 : 540)) + " for selection";
        EXPECT_EQ(Shown("> " + label), 1);
        const std::vector<float> after = Weights(mesh);
        int changed = 0;
        for (int32_t v = 0; v < mesh.GetVCount(); ++v) {
            const float* p = Position(mesh, v);
            changed += after[size_t(v)] != before[size_t(v)];
            if (std::fabs(p[0]) > 0.1f) EXPECT_EQ(after[size_t(v)], after[size_t(VertexAt(-p[0], p[1]))]) << v;
        }
        EXPECT_GT(changed, 0) << id;
        Undo();
        EXPECT_TRUE(SameBytes(Weights(mesh), before)) << id;
        NextAction();
    }
}

// The culling method each kind of selection tool works with, for every method requested:
// the box, lasso and picker know no Smart Culling and take per vertex instead.
TEST_F(PathSelectionTest, SelectionToolsTakeTheRequestedCullingMethodAsTheirAllowancesSay)
{
    const int32_t pathTools[5] = {0, 1, 3, 3, 4}, strokeTools[5] = {0, 1, 2, 3, 4};
    for (int32_t r = 0; r < 5; ++r) {
        SetCulling(r);
        EXPECT_EQ(Box().GetCullingMethod(), pathTools[r]) << r;
        EXPECT_EQ(Picker().GetCullingMethod(), pathTools[r]) << r;
        EXPECT_EQ(Brush().GetCullingMethod(), strokeTools[r]) << r;
        EXPECT_EQ(Touchup().GetCullingMethod(), strokeTools[r]) << r;
    }
}

// The neighbourhood averages the soften command and the selection tools share, on what the
// common meshes do not show: a vertex without polygons, a hidden corner, a shared corner
// counted once per polygon, a missing corner.
TEST_F(PathSelectionTest, TheVertexAverageFollowsItsCountingRules)
{
    KVX_Mesh& mesh = NewMesh();
    // Two triangles (0, 1, 2) and (0, 2, 3), a lone vertex 4; vertex 3 hidden.
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 5, 5, 0};
    FillSubDTestMesh(mesh, positions, {}, {{0, 1, 2}, {0, 2, 3}});
    mesh.GetVertexRecords()[3].Flags |= VertexHidden;
    int32_t n = 0;
    float* w = mesh.GetEditableSelectionWeights(n);
    ASSERT_EQ(n, 5);
    const float values[5] = {0.1f, 0.2f, 0.4f, 0.8f, 0.3f};
    std::copy(values, values + 5, w);
    // Vertex 0: itself once per polygon, 1 once, 2 twice, hidden 3 left out: 6 entries.
    EXPECT_FLOAT_EQ(mesh.GetSoftenedVertexWeight(0, 1.0f, 0), (0.1f + 0.2f + 0.4f + 0.1f + 0.4f) / 5.0f);
    EXPECT_EQ(mesh.GetSoftenedVertexWeight(4, 1.0f, 0), 0.0f);
    EXPECT_EQ(mesh.GetSoftenedVertexWeight(4, 1.0f, 1), 0.3f);
    EXPECT_EQ(mesh.GetSoftenedVertexWeight(4, 1.0f, 2), 0.0f);
    // A corner of -1 counts for nothing.
    mesh.GetPolygon(1).Corners[2].Vertex = -1;
    EXPECT_FLOAT_EQ(mesh.GetSoftenedVertexWeight(0, 1.0f, 0), (0.1f + 0.2f + 0.4f + 0.1f + 0.4f) / 5.0f);
}
