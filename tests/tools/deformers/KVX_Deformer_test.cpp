// The stroke protocol every deformer shares, driven through the move and scale hammers (the
// simplest maths): refusals, undo, deltas from the total travel, the morph strength, object
// space, weights, symmetry, locks, the pivot, the press's camera and the status texts.
#include "DeformerScene.h"

#include "core/KVX_Undo.h"
#include "foundation/TWEMThreadCruncher.h"
#include "mesh/TWEMOctreeNode.h"
#include "scene/KVX_Object.h"
#include "tools/deformers/KVX_MoveInPlane.h"
#include "tools/deformers/KVX_Scale.h"
#include "tools/deformers/KVX_TouchupDeformer.h"

#include <array>
#include <cmath>
#include <functional>

namespace {

constexpr int NoCurrentMorphTextID = 1019, NoVertexTextID = 1538, MorphTooWeakTextID = 1080;
constexpr int MorphNotFullTextID = 1079, ZeroStrengthTextID = 1081, AllLockedTextID = 796;

size_t UndoCount(const KVX_UndoManager& undo)
{
    size_t n = 0;
    for (const KVX_Undo_Node* node = undo.UndoList; node; node = node->Next) ++n;
    return n;
}

// Turned about z, scaled unevenly and moved: the working positions in the scene, as the
// morphs and the transform give them.
void TurnAndScale(KVX_Mesh& mesh)
{
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    mesh.Rotation = {{c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    mesh.Scale[0] = 2.0f, mesh.Scale[1] = 0.5f, mesh.Scale[2] = 1.5f;
    mesh.Position[2] = 0.25f;
    mesh.UpdateDeformedVertices(true);
    mesh.RecomputeNormals(false);
}

} // namespace

class DeformerTest : public DeformerScene {};

TEST_F(DeformerTest, AMoveStrokeFollowsThePointerAndTheReleaseBakesTheTravelIntoTheMorph)
{
    KVX_MoveInPlane& move = Use<KVX_MoveInPlane>();
    NewUnion();
    KVX_Mesh& mesh = *Mesh();
    Select(mesh, {{12, 1.0f}});
    const std::vector<float> before = Positions(mesh);
    Press(0.0f, 0.0f);
    EXPECT_EQ(move.DragReady, 1);
    EXPECT_TRUE(Tools().IsInputBusy());
    Driver->Drag(0.1f, 0.2f);
    // 0.1 across is 0.4 world units, 0.2 up is 0.2 x 4 x 0.75.
    EXPECT_NEAR(PositionOf(mesh, 12)[0], before[36] + 0.4f, 1e-5f);
    EXPECT_NEAR(PositionOf(mesh, 12)[1], before[37] + 0.6f, 1e-5f);
    EXPECT_EQ(PositionOf(mesh, 11)[0], before[33]);
    Driver->Release(0, 0.1f, 0.2f);
    EXPECT_FALSE(Tools().IsInputBusy());
    EXPECT_TRUE(DeltasAreZero(mesh));
    const std::vector<float> offsets = Offsets(mesh);
    ASSERT_EQ(offsets.size(), before.size());
    EXPECT_NEAR(offsets[36], 0.4f, 1e-5f);
    EXPECT_NEAR(offsets[37], 0.6f, 1e-5f);
    EXPECT_EQ(offsets[33], 0.0f);
    EXPECT_EQ(UndoCount(Undo()), 1u);
    EXPECT_EQ(Undo().UndoList->Description, "Move Hammer");
}

// Each row sets the scene up and presses: a refused press warns, records no undo step and
// leaves the following drag without effect; a warned but accepted one moves (or, with a zero
// strength or every axis locked, moves nothing).
TEST_F(DeformerTest, PressRefusalsComeInTheirOrderAndNothingMovesAfterOne)
{
    KVX_MoveInPlane& move = Use<KVX_MoveInPlane>();
    KVX_Mesh& mesh = *Mesh();
    KVX_MorphUnion* u = nullptr;
    struct Case {
        const char* Name;
        std::function<void()> Setup;
        int Warning;
        bool Accepted;
        bool Moves;
    };
    const Case cases[] =
        {
            {"no union",
             [&] {
        Select(mesh, {{12, 1.0f}});
             },
             NoCurrentMorphTextID, false, false},
            {"no selection", [&] { u = NewUnion(), Select(mesh, {}); }, NoVertexTextID, false, false},
            {"weak union",
             [&] {
        Select(mesh, {{12, 1.0f}}), u->Strength = 0.05f;
             },
             MorphTooWeakTextID, false, false},
               {"half union", [&] { u->Strength = 0.5f; }, MorphNotFullTextID, true, true},
               {"zero strength", [&] { u->Strength = 1.0f, move.SetStrength(0.0f); }, ZeroStrengthTextID, true, false},
               {"all locked", [&] { move.SetStrength(1.0f), Tools().LockX = Tools().LockY = Tools().LockZ = 1; },
                AllLockedTextID, true, false},
               };
    for (const Case& c : cases) {
        c.Setup();
        WEMSystem().ShowWarning("%s", "-"); // so that warnings shown only when new show again
        Lines().clear();
        const size_t records = UndoCount(Undo());
        const std::vector<float> before = Positions(mesh);
        Press(0.0f, 0.0f);
        Driver->Drag(0.1f, 0.1f);
        const bool moved = Positions(mesh) != before;
        Driver->Release(0, 0.1f, 0.1f);
        const std::string expected = c.Warning == ZeroStrengthTextID
                                         ? "! " + FillTextSlot(ZeroStrengthTextID, "Move Hammer")
                                         : Warning(c.Warning);
        EXPECT_TRUE(Shown(expected)) << c.Name;
        EXPECT_EQ(UndoCount(Undo()) - records, c.Accepted ? 1u : 0u) << c.Name;
        EXPECT_EQ(moved, c.Moves) << c.Name;
        EXPECT_TRUE(DeltasAreZero(mesh)) << c.Name;
        if (!c.Accepted) {
            EXPECT_EQ(move.DragReady, 0) << c.Name;
            EXPECT_EQ(Positions(mesh), before) << c.Name;
        }
    }
}

TEST_F(DeformerTest, OneUndoStepCoversEveryObjectWithSelectedVerticesAndTakesTheStrokeBack)
{
    Use<KVX_MoveInPlane>();
    NewUnion();
    KVX_Object* second = Managers().ObjectManager->NewObject();
    MakeFlatGrid(second->CreateMesh(), 2, 0.5f, 0.0f, 3.0f);
    Managers().ObjectManager->ObjectChanged(second, false, true);
    KVX_Object* plain = Managers().ObjectManager->NewObject();
    MakeFlatGrid(plain->CreateMesh(), 2, 0.5f, 0.0f, -3.0f);
    Managers().ObjectManager->ObjectChanged(plain, false, true);
    SelectAll(*Mesh());
    SelectAll(*second->Mesh);
    const std::vector<float> first = Positions(*Mesh()), other = Positions(*second->Mesh),
                             unselected = Positions(*plain->Mesh);

    Stroke(0.0f, 0.0f, 0.05f, -0.1f);
    ASSERT_EQ(UndoCount(Undo()), 2u);
    EXPECT_EQ(Undo().UndoList->SequenceNumber, Undo().UndoList->Next->SequenceNumber);
    EXPECT_NE(Positions(*Mesh()), first);
    EXPECT_NE(Positions(*second->Mesh), other);
    EXPECT_EQ(Undo().UndoList->ObjectID, Object()->GetID());
    EXPECT_EQ(Undo().UndoList->Next->ObjectID, second->GetID());
    EXPECT_EQ(Positions(*plain->Mesh), unselected);

    Undo().Undo();
    for (KVX_Mesh* m : {Mesh(), second->Mesh.get()}) {
        const std::vector<float> offsets = Offsets(*m);
        EXPECT_TRUE(std::all_of(offsets.begin(), offsets.end(), [](float o) { return o == 0.0f; }));
    }
    const std::vector<float> undone = Positions(*Mesh());
    for (size_t i = 0; i < first.size(); ++i) EXPECT_NEAR(undone[i], first[i], 1e-6f) << i;
}

TEST_F(DeformerTest, BackAtThePressPointNothingChangedAndAHalfStrengthMorphShowsHalfTheDelta)
{
    Use<KVX_MoveInPlane>();
    KVX_MorphUnion* u = NewUnion();
    KVX_Mesh& mesh = *Mesh();
    Select(mesh, {{6, 1.0f}, {7, 1.0f}, {12, 0.3f}});
    const std::vector<float> before = Positions(mesh);
    Press(0.2f, 0.1f);
    for (int i = 0; i < 40; ++i) Driver->Drag(0.2f + 0.013f * float(i % 7), 0.1f - 0.021f * float(i % 5));
    Driver->Drag(0.2f, 0.1f);
    EXPECT_EQ(Positions(mesh), before);
    Driver->Release(0, 0.2f, 0.1f);
    std::vector<float> offsets = Offsets(mesh);
    EXPECT_TRUE(std::all_of(offsets.begin(), offsets.end(), [](float o) { return o == 0.0f; }));

    // At half strength the picture follows half the delta; the morph takes all of it.
    u->Strength = 0.5f;
    Press(0.0f, 0.0f);
    Driver->Drag(0.1f, 0.0f);
    EXPECT_NEAR(PositionOf(mesh, 6)[0] - before[18], 0.2f, 1e-5f);
    Driver->Release(0, 0.1f, 0.0f);
    offsets = Offsets(mesh);
    EXPECT_NEAR(offsets[18], 0.4f, 1e-5f);
    EXPECT_NEAR(offsets[36], 0.3f * 0.4f, 1e-5f);
    EXPECT_TRUE(DeltasAreZero(mesh));
}

// The release maps the world deltas into the object's frame: the morph, applied again
// through the object's transform, puts every vertex where the stroke showed it, also for a
// turned object scaled unevenly.
TEST_F(DeformerTest, RotatedAndScaledObjectsBakeInObjectSpaceWhatTheStrokeShowed)
{
    Use<KVX_MoveInPlane>();
    NewUnion();
    KVX_Mesh& mesh = *Mesh();
    TurnAndScale(mesh);
    Select(mesh, {{6, 1.0f}, {12, 0.5f}, {18, 1.0f}});
    const std::vector<float> before = Positions(mesh);
    Press(0.0f, 0.0f);
    Driver->Drag(0.1f, 0.05f);
    const std::vector<float> shown = Positions(mesh);
    Driver->Release(0, 0.1f, 0.05f);
    EXPECT_NE(shown, before);
    mesh.UpdateDeformedVertices(true);
    const std::vector<float> rebuilt = Positions(mesh);
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_NEAR(rebuilt[i], shown[i], 2e-5f) << i;
    // In the object's frame the offset is not the world move.
    const std::vector<float> offsets = Offsets(mesh);
    EXPECT_GT(std::fabs(offsets[18] - (shown[18] - before[18])), 0.05f);
}

// The weight cases: at 0 only vertices within 0.01 of the largest weight move (at that
// weight), at 0.5 each by its weight, at 1 every vertex above 0.01 fully; 0.25 halfway
// between the first two.
TEST_F(DeformerTest, WeightsFollowTheWeightBlend)
{
    KVX_MoveInPlane& move = Use<KVX_MoveInPlane>();
    NewUnion();
    KVX_Mesh& mesh = *Mesh();
    const int32_t vertices[4] = {6, 7, 8, 16};
    const float weights[4] = {1.0f, 0.995f, 0.5f, 0.005f};
    struct Case {
        float Blend;
        float Moved[4];
    };
    const Case cases[] = {
        {0.0f, {1.0f, 1.0f, 0.0f, 0.0f}},
        {0.25f, {1.0f, 0.9975f, 0.25f, 0.0025f}},
        {0.5f, {1.0f, 0.995f, 0.5f, 0.005f}},
        {1.0f, {1.0f, 1.0f, 1.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        move.SetWeightBlend(c.Blend);
        Select(mesh, {{6, weights[0]}, {7, weights[1]}, {8, weights[2]}, {16, weights[3]}});
        const std::vector<float> before = Positions(mesh);
        Press(0.0f, 0.0f);
        Driver->Drag(0.25f, 0.0f); // one world unit to the right
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(PositionOf(mesh, vertices[k])[0] - before[3 * size_t(vertices[k])], c.Moved[k], 1e-5f)
                << c.Blend << " " << weights[k];
        Driver->Release(0, 0.25f, 0.0f);
        Undo().Undo();
    }
}

// The grid is mirror symmetric across x = 0: a selected vertex of the master side moves its
// partner mirrored, and a vertex on the plane keeps its x.
TEST_F(DeformerTest, SymmetryMovesThePassiveSideThroughItsPartnerAndKeepsThePlane)
{
    Use<KVX_MoveInPlane>();
    NewUnion();
    KVX_Mesh& mesh = *Mesh();
    Managers().SymmetryManager->UseSymmetry = true;
    Managers().SymmetryManager->UpdateAllSymmetry();
    const int32_t* masters = mesh.GetActiveVertexMirrorMap1();
    const int32_t* partners = mesh.GetActiveVertexMirrorMap2();
    ASSERT_NE(masters, nullptr);
    // Row 2 (y = 0) holds vertices 10 .. 14 at x = -2 .. 2; 12 lies on the plane.
    const int32_t active = masters[11] == 11 ? 11 : 13, passive = active == 11 ? 13 : 11;
    ASSERT_EQ(partners[active], passive);
    ASSERT_EQ(masters[passive], active);
    Select(mesh, {{active, 1.0f}, {passive, 1.0f}, {12, 1.0f}});
    const std::vector<float> before = Positions(mesh);
    Stroke(0.0f, 0.0f, 0.1f, 0.1f);
    const float dx = PositionOf(mesh, active)[0] - before[3 * size_t(active)];
    EXPECT_NEAR(dx, 0.4f, 1e-5f);
    EXPECT_NEAR(PositionOf(mesh, passive)[0] - before[3 * size_t(passive)], -dx, 1e-6f);
    EXPECT_NEAR(PositionOf(mesh, passive)[1], PositionOf(mesh, active)[1], 1e-6f);
    EXPECT_EQ(PositionOf(mesh, 12)[0], before[36]);
    EXPECT_GT(PositionOf(mesh, 12)[1], before[37]);
    std::vector<float> offsets = Offsets(mesh);
    EXPECT_NEAR(offsets[3 * size_t(passive)], -offsets[3 * size_t(active)], 1e-6f);
}

// On a turned object scaled unevenly the symmetry plane lies in the object's frame: the
// passive side's offset is the active one's mirrored there, the plane's vertex stays on the
// plane there, and the morph gives back the surface the stroke showed.
TEST_F(DeformerTest, ATurnedObjectsMirrorSideAndPlaneFollowItsOwnFrame)
{
    Use<KVX_MoveInPlane>();
    NewUnion();
    KVX_Mesh& mesh = *Mesh();
    TurnAndScale(mesh);
    Managers().SymmetryManager->UseSymmetry = true;
    Managers().SymmetryManager->UpdateAllSymmetry();
    const int32_t* masters = mesh.GetActiveVertexMirrorMap1();
    ASSERT_NE(masters, nullptr);
    const int32_t active = masters[11] == 11 ? 11 : 13, passive = active == 11 ? 13 : 11;
    Select(mesh, {{active, 1.0f}, {passive, 1.0f}, {12, 1.0f}});
    Stroke(0.0f, 0.0f, 0.1f, 0.1f);
    const std::vector<float> shown = Positions(mesh), offsets = Offsets(mesh);
    const float* a = &offsets[3 * size_t(active)];
    const float* p = &offsets[3 * size_t(passive)];
    ASSERT_GT(std::fabs(a[0]) + std::fabs(a[1]), 0.01f);
    EXPECT_NEAR(p[0], -a[0], 1e-5f);
    EXPECT_NEAR(p[1], a[1], 1e-5f);
    EXPECT_NEAR(p[2], a[2], 1e-5f);
    EXPECT_NEAR(offsets[36], 0.0f, 1e-5f);
    EXPECT_GT(std::fabs(offsets[37]), 0.01f);
    mesh.UpdateDeformedVertices(true);
    const std::vector<float> rebuilt = Positions(mesh);
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_NEAR(rebuilt[i], shown[i], 2e-5f) << i;
}

TEST_F(DeformerTest, AxisLocksZeroTheirComponentsOfEveryDelta)
{
    Use<KVX_MoveInPlane>();
    NewUnion();
    KVX_Mesh& mesh = *Mesh();
    Select(mesh, {{12, 1.0f}});
    struct Case {
        unsigned char X, Y, Z;
    };
    for (const Case c : {Case{1, 0, 0}, Case{0, 1, 0}, Case{1, 0, 1}, Case{0, 0, 0}}) {
        Tools().LockX = c.X, Tools().LockY = c.Y, Tools().LockZ = c.Z;
        const std::vector<float> before = Positions(mesh);
        Press(0.0f, 0.0f);
        Driver->Drag(0.1f, 0.1f);
        EXPECT_EQ(PositionOf(mesh, 12)[0] == before[36], c.X == 1) << int(c.X) << int(c.Y) << int(c.Z);
        EXPECT_EQ(PositionOf(mesh, 12)[1] == before[37], c.Y == 1) << int(c.X) << int(c.Y) << int(c.Z);
        EXPECT_EQ(PositionOf(mesh, 12)[2], before[38]);
        Driver->Release(0, 0.1f, 0.1f);
    }
}

// The scale hammer puts its pivot under the press at the depth its method gives: the
// selection spans clip depths from its nearest to its farthest vertex.
TEST_F(DeformerTest, ThePivotLiesUnderThePressAtTheDepthOfItsMethod)
{
    KVX_Scale& scale = Use<KVX_Scale>();
    NewUnion();
    KVX_Mesh& mesh = *Mesh();
    float* base = mesh.GetBasePositions().GetData();
    base[3 * 6 + 2] = 1.0f, base[3 * 8 + 2] = -1.0f;
    mesh.UpdateBounds();
    Managers().ObjectManager->ObjectChanged(Object(), false, true);
    RefitViewToScene(&Main());
    Select(mesh, {{6, 1.0f}, {7, 1.0f}, {8, 1.0f}});
    const auto depthOf = [&](int32_t v) {
        float clip[3];
        Main().WorldToViewport(PositionOf(mesh, v), clip);
        return clip[2];
    };
    const float d6 = depthOf(6), d7 = depthOf(7), d8 = depthOf(8);
    const float nearest = std::min(d6, d8), farthest = std::max(d6, d8), centre = (d6 + d7 + d8) / 3.0f;
    struct Case {
        int32_t Method;
        float Variable;
        float Depth;
    };
    const Case cases[] = {{0, 0.5f, centre},
                          {2, 0.5f, nearest},
                          {3, 0.5f, farthest},
                          {4, 0.0f, farthest},
                          {4, 1.0f, nearest},
                          {4, 0.5f, centre},
                          {4, 0.25f, (farthest + centre) / 2.0f}};
    for (const Case& c : cases) {
        scale.DepthMethod = c.Method;
        scale.VariableDepth = c.Variable;
        Press(-0.1f, 0.05f);
        float pivot[3];
        Main().WorldToViewport(scale.Pivot, pivot);
        EXPECT_NEAR(pivot[0], -0.1f, 1e-5f) << c.Method << " " << c.Variable;
        EXPECT_NEAR(pivot[1], 0.05f, 1e-5f) << c.Method << " " << c.Variable;
        EXPECT_NEAR(pivot[2], c.Depth, 1e-5f) << c.Method << " " << c.Variable;
        Driver->Release(0, -0.1f, 0.05f);
    }
    // Surface: the depth of the surface under the press (the flat middle row at z = 0).
    scale.DepthMethod = 1;
    Press(0.0f, 0.0f);
    float pivot[3];
    Main().WorldToViewport(scale.Pivot, pivot);
    EXPECT_NEAR(pivot[2], depthOf(12), 1e-5f);
    Driver->Release(0, 0.0f, 0.0f);

    // Without a vertex above 0.0499 the box stays at the clip origin.
    Select(mesh, {{6, 0.04f}, {8, 0.04f}});
    scale.DepthMethod = 2;
    Press(0.0f, 0.0f);
    Main().WorldToViewport(scale.Pivot, pivot);
    EXPECT_NEAR(pivot[2], 0.0f, 1e-5f);
    Driver->Release(0, 0.0f, 0.0f);
}

// "Snap To Closest Vertex" moves the press onto the corner of the polygon under it that lies
// nearest on screen: the pivot lies under that corner, Surface takes the corner's own depth
// rather than the surface's under the pointer, and the drag counts from the corner.
TEST_F(DeformerTest, SnappingPutsThePressAndThePivotOnTheNearestCornerUnderIt)
{
    KVX_Scale& scale = Use<KVX_Scale>();
    NewUnion();
    KVX_Mesh& mesh = *Mesh();
    // The quad (0..1, 0..1) with its corner 18 at (1, 1) raised towards the viewer.
    mesh.GetBasePositions().GetData()[3 * 18 + 2] = 1.0f;
    mesh.UpdateBounds();
    Managers().ObjectManager->ObjectChanged(Object(), false, true);
    RefitViewToScene(&Main());
    Select(mesh, {{12, 1.0f}, {13, 1.0f}, {17, 1.0f}, {18, 1.0f}});
    const auto viewOf = [&](const float* world) {
        std::array<float, 3> v{};
        Main().WorldToViewport(world, v.data());
        return v;
    };
    const std::array<float, 3> corner = viewOf(PositionOf(mesh, 18));
    const float centreWorld[3] = {0.5f, 0.5f, 0.25f};
    const float centreDepth = viewOf(centreWorld)[2];
    const float pointerWorld[3] = {0.8f, 0.7f, 0.0f};
    const float px = viewOf(pointerWorld)[0], py = viewOf(pointerWorld)[1];
    const float beside = -0.9f; // left of the grid, over no polygon

    struct Case {
        const char* Name;
        unsigned char Snap;
        int32_t Method;
        float X, Y;
        float PivotX, PivotY;
        float Depth; // NAN: the surface's depth under the pointer, not the corner's
    };
    const Case cases[] = {
        {"snapped, Surface", 1, 1, px, py, corner[0], corner[1], corner[2]},
        {"snapped, Center", 1, 0, px, py, corner[0], corner[1], centreDepth},
        {"not snapped, Surface", 0, 1, px, py, px, py, NAN},
        {"snapped beside the mesh", 1, 1, beside, py, beside, py, centreDepth},
    };
    scale.SetDepth(0);
    for (const Case& c : cases) {
        Engine.App->SnapToClosestVertex = c.Snap;
        scale.DepthMethod = c.Method;
        ASSERT_TRUE(Press(c.X, c.Y)) << c.Name;
        const std::array<float, 3> pivot = viewOf(scale.Pivot);
        EXPECT_NEAR(pivot[0], c.PivotX, 1e-4f) << c.Name;
        EXPECT_NEAR(pivot[1], c.PivotY, 1e-4f) << c.Name;
        if (std::isnan(c.Depth)) {
            EXPECT_GT(std::fabs(pivot[2] - corner[2]), 1e-3f) << c.Name;
            EXPECT_GT(std::fabs(pivot[2] - centreDepth), 1e-3f) << c.Name;
        } else {
            EXPECT_NEAR(pivot[2], c.Depth, 1e-4f) << c.Name;
        }
        // Half a viewport up from the press point, snapped or not, scales by 1.5 about the pivot.
        Driver->Drag(c.PivotX, c.PivotY + 0.5f);
        EXPECT_NEAR(PositionOf(mesh, 12)[0], -0.5f * scale.Pivot[0], 1e-4f) << c.Name;
        EXPECT_NEAR(PositionOf(mesh, 12)[1], -0.5f * scale.Pivot[1], 1e-4f) << c.Name;
        Driver->Release(0, c.PivotX, c.PivotY + 0.5f);
        EXPECT_FALSE(Tools().IsInputBusy()) << c.Name;
        Undo().Undo();
    }
}

// The pick under a subdivided object finds its shown level; snapping takes the corner of the
// base polygon under it, the one the hammer moves, and a refused press leaves input free.
TEST_F(DeformerTest, SnappingOnASubdividedObjectTakesTheCornerOfItsBaseMesh)
{
    KVX_Scale& scale = Use<KVX_Scale>();
    NewUnion();
    KVX_Mesh& mesh = *Mesh();
    mesh.SubdivisionEnabled = true;
    mesh.BuildSubDLevels(1);
    ASSERT_NE(mesh.GetSubDLevelMesh(), nullptr);
    Select(mesh, {{12, 1.0f}, {13, 1.0f}, {17, 1.0f}, {18, 1.0f}});
    Engine.App->SnapToClosestVertex = 1;
    scale.SetDepth(0);
    scale.DepthMethod = 1;
    float corner[3];
    Main().WorldToViewport(PositionOf(mesh, 18), corner);
    const float world[3] = {0.8f, 0.7f, 0.0f};
    float pointer[3];
    Main().WorldToViewport(world, pointer);
    ASSERT_TRUE(Press(pointer[0], pointer[1]));
    float pivot[3];
    Main().WorldToViewport(scale.Pivot, pivot);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(pivot[a], corner[a], 1e-4f) << a;
    Driver->Release(0, pointer[0], pointer[1]);
    EXPECT_FALSE(Tools().IsInputBusy());
}

TEST_F(DeformerTest, ThePressesCameraServesTheWholeStroke)
{
    Use<KVX_MoveInPlane>();
    NewUnion();
    KVX_Mesh& mesh = *Mesh();
    Select(mesh, {{12, 1.0f}});
    const std::vector<float> before = Positions(mesh);
    Press(0.0f, 0.0f);
    // The view turns under the stroke (a forced camera change): the move stays in the
    // plane the press looked at.
    const TWEMMatrix4 turned = TurnedView(0.6f);
    Main().ForceViewMatrix(turned.m);
    RefitViewToScene(&Main());
    Driver->Drag(0.1f, 0.0f);
    EXPECT_NEAR(PositionOf(mesh, 12)[0] - before[36], 0.4f, 1e-5f);
    EXPECT_EQ(PositionOf(mesh, 12)[2], before[38]);
    Driver->Release(0, 0.1f, 0.0f);
}

// A release that never reaches the tool (the button let go over another panel) leaves a
// stroke unfinished: the next press takes it back before it starts, so the picture matches
// the morph again.
TEST_F(DeformerTest, AStrokeWhoseReleaseNeverCameIsTakenBackByTheNextPress)
{
    Use<KVX_MoveInPlane>();
    NewUnion();
    KVX_Mesh& mesh = *Mesh();
    Select(mesh, {{12, 1.0f}});
    const std::vector<float> before = Positions(mesh);
    Press(0.0f, 0.0f);
    Driver->Drag(0.1f, 0.0f);
    Driver->Release(0, 0.1f, 0.0f, false);
    EXPECT_NE(Positions(mesh), before);
    Press(0.5f, 0.5f);
    EXPECT_EQ(Positions(mesh), before);
    Driver->Release(0, 0.5f, 0.5f);
    const std::vector<float> offsets = Offsets(mesh);
    EXPECT_TRUE(std::all_of(offsets.begin(), offsets.end(), [](float o) { return o == 0.0f; }));
}

// The decimals follow t: dLow decimals of the fraction at t = 0, dHigh at t = 1; the texts
// name the morph and the object, or the count of objects.
TEST_F(DeformerTest, StatusTextsNameMorphAndObjectsWithTheDecimalsRule)
{
    KVX_MoveInPlane& move = Use<KVX_MoveInPlane>();
    KVX_Mesh& mesh = *Mesh();
    const std::string none = "- Deforming \"no morphs\" in 0 objects\n\n";
    move.ShowStatus("%s", "x");
    EXPECT_EQ(TakeLines(), std::vector<std::string>{none + "x"});

    NewUnion();
    Select(mesh, {{12, 1.0f}});
    TakeLines();
    const std::string one = std::string("- Deforming \"Hammer\" in the object \"") + Object()->GetName() + "\"\n\n";
    struct Case {
        float Values[3];
        int N;
        float T;
        const char* Shown;
    };
    const Case cases[] = {
        {{0.123456f}, 1, 0.0f, "Amount = {12.35}"},
        {{0.123456f}, 1, 1.0f, "Amount = {12}"},
        {{-0.123456f}, 1, 0.0f, "Amount = {-12.35}"},
        {{0.123456f}, 1, 0.5f, "Amount = {12.3}"},
        {{0.5f, -0.25f}, 2, 0.0f, "Amount = {50.00, -25.00}"},
        {{0.001f, 1.0f, 2.5f}, 3, 1.0f, "Amount = {0, 100, 250}"},
    };
    for (const Case& c : cases) {
        move.ShowDeformationValues(&mesh, "Amount", c.T, c.Values, c.N, 2, 4);
        EXPECT_EQ(TakeLines(), std::vector<std::string>{one + c.Shown}) << c.Shown;
    }
    const float four[4] = {1, 2, 3, 4};
    move.ShowDeformationValues(&mesh, "Amount", 0.0f, four, 4, 2, 4);
    EXPECT_TRUE(TakeLines().empty());

    // A second object with a morph of another name: the count and "multiple morphs".
    KVX_Object* second = Managers().ObjectManager->NewObject();
    MakeFlatGrid(second->CreateMesh(), 2, 0.5f, 0.0f, 3.0f);
    Managers().ObjectManager->ObjectChanged(second, false, true);
    SelectAll(*second->Mesh);
    move.ShowStatus("%s", "y");
    EXPECT_EQ(TakeLines(), std::vector<std::string>{"- Deforming \"Hammer\" in 2 objects\n\ny"});
    second->Mesh->GetCurrentMorph()->SetName("%s", "Other");
    move.ShowStatus("%s", "z");
    EXPECT_EQ(TakeLines(), std::vector<std::string>{"- Deforming \"multiple morphs\" in 2 objects\n\nz"});
}

// The per-vertex passes, the apply, the revert, the normals and the smoothing run over the
// thread cruncher on a selection large enough to be split: the results are the same, to the
// bit, at one worker and at eight.
TEST_F(DeformerTest, EveryHammerGivesTheSameResultAtOneWorkerAndAtEight)
{
    KVX_Mesh& mesh = *Mesh();
    MakeFlatGrid(mesh, 48, 2.0f);
    float* base = mesh.GetBasePositions().GetData();
    for (int32_t v = 0; v < mesh.GetVCount(); ++v)
        base[3 * v + 2] = 0.3f * std::sin(0.7f * float(v % 49)) * std::cos(0.2f * float(v / 49));
    mesh.UpdateBounds();
    Managers().ObjectManager->ObjectChanged(Object(), false, true);
    RefitViewToScene(&Main());
    NewUnion();
    std::vector<std::pair<int32_t, float>> weights;
    for (int32_t v = 0; v < mesh.GetVCount(); ++v) weights.emplace_back(v, 0.2f + 0.8f * float(v % 7) / 6.0f);
    Select(mesh, weights);
    struct Run {
        std::vector<float> Positions, Normals, Offsets;
    };
    const auto run = [&](KVX_Deformer& tool, int workers) {
        ResetThreadCruncher(workers);
        Run out;
        Press(0.05f, 0.02f);
        Driver->Drag(0.1f, 0.3f);
        Driver->Drag(0.15f, 0.6f);
        out.Positions = Positions(mesh);
        const KVX_VertexMap3D& normals = mesh.GetVertexNormals();
        out.Normals.assign(normals.GetData(), normals.GetData() + 3 * normals.GetCount());
        Driver->Release(0, 0.15f, 0.6f);
        out.Offsets = Offsets(mesh);
        Undo().Undo();
        (void)tool;
        return out;
    };
    std::vector<KVX_Deformer*> hammers;
    for (KVX_Tool* tool : *Tools().DeformationTools)
        if (auto* deformer = dynamic_cast<KVX_Deformer*>(tool)) hammers.push_back(deformer);
    ASSERT_EQ(hammers.size(), 6u);
    for (KVX_Deformer* tool : hammers) {
        UseTool(*tool);
        auto* touchup = dynamic_cast<KVX_TouchupDeformer*>(tool);
        for (int32_t type = 0; type < (touchup ? 2 : 1); ++type) {
            if (touchup) touchup->TouchupType = type, touchup->SetStrength(3.0f);
            const Run one = run(*tool, 1), eight = run(*tool, 8);
            EXPECT_EQ(one.Positions, eight.Positions) << tool->GetName() << " " << type;
            EXPECT_EQ(one.Normals, eight.Normals) << tool->GetName() << " " << type;
            EXPECT_EQ(one.Offsets, eight.Offsets) << tool->GetName() << " " << type;
            EXPECT_TRUE(std::any_of(one.Offsets.begin(), one.Offsets.end(), [](float o) { return o != 0.0f; }))
                << tool->GetName() << " " << type;
        }
    }
    ResetThreadCruncher(0);
}

// Every press drops the display lists of the octree nodes around the selection of every
// affected mesh, so that those regions are drawn live: also at a second press, also for a
// mesh that is not the pressed one.
TEST_F(DeformerTest, EveryPressDropsTheDisplayListsAroundTheSelectionOfEveryMesh)
{
    Use<KVX_MoveInPlane>();
    NewUnion();
    KVX_Object* second = Managers().ObjectManager->NewObject();
    MakeFlatGrid(second->CreateMesh(), 4, 2.0f, 0.0f, 5.0f);
    Managers().ObjectManager->ObjectChanged(second, false, true);
    std::vector<KVX_Mesh*> meshes = {Mesh(), second->Mesh.get()};
    const auto giveLists = [&] {
        for (KVX_Mesh* m : meshes) {
            std::vector<TWEMOctreeNode<int>*> leaves;
            m->GetLeafNodes(leaves);
            for (TWEMOctreeNode<int>* leaf : leaves)
                for (TWEMOctreeNode<int>* node = leaf; node; node = node->Parent)
                    if (!node->DisplayList) node->DisplayList = new TWEMNodeDisplayList();
        }
    };
    const auto listsLeft = [&](KVX_Mesh& m) {
        std::vector<TWEMOctreeNode<int>*> leaves;
        m.GetLeafNodes(leaves);
        int left = 0;
        for (TWEMOctreeNode<int>* leaf : leaves) left += leaf->GetPolygonRangeCount() > 0 && leaf->DisplayList;
        return left;
    };
    for (KVX_Mesh* m : meshes) SelectAll(*m);
    for (int press = 0; press < 2; ++press) {
        giveLists();
        Stroke(0.0f, 0.0f, 0.01f, 0.0f);
        for (KVX_Mesh* m : meshes) EXPECT_EQ(listsLeft(*m), 0) << "press " << press;
    }
}
