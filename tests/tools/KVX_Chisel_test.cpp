#include "tools/chisels/KVX_Chisel.h"

#include "StrokeScene.h"
#include "core/KVX_Undo.h"
#include "foundation/DisplayListCounter.h"
#include "foundation/KeptGLPictures.h"
#include "foundation/LatencyTrace.h"
#include "scene/KVX_VertexWeightManager.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/StrokeFloodCorners.h"
#include "tools/chisels/KVX_BulgeChisel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>

namespace {

// A chisel whose step is a fixed vector times the amount: the base's application, mirror,
// locks, refresh and undo are what is tried here.
class StepChisel : public KVX_Chisel {
public:
    StepChisel() { SetName("%s", "Step Chisel"); }
    using KVX_Chisel::RefreshNormals;
    using KVX_Chisel::StrokeCornersOf;
    void ComputeDisplacement(const KVX_ChiselVertex& vertex, float out[3]) override
    {
        for (int a = 0; a < 3; ++a) out[a] = Step[a] * vertex.Amount;
    }
    float Step[3] = {1.0f, 2.0f, 3.0f};
};

// The box of the points grown into it, as the plain loop makes it.
struct PlainBox {
    float Low[3] = {INFINITY, INFINITY, INFINITY}, High[3] = {-INFINITY, -INFINITY, -INFINITY};
    void Grow(const float* q)
    {
        for (int a = 0; a < 3; ++a) Low[a] = std::min(Low[a], q[a]), High[a] = std::max(High[a], q[a]);
    }
    void ExpectSameAs(const KeptGLPictureDamage& noted) const
    {
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(noted.Min[a], Low[a]) << "axis " << a;
            EXPECT_EQ(noted.Max[a], High[a]) << "axis " << a;
        }
    }
};

class ChiselTest : public StrokeScene {
protected:
    ChiselTest()
    {
        ChiselPostSmooth = 0.0f;
        DeformerBrushValues.Strength = 0.01f;
    }
    ~ChiselTest() override { ChiselPostSmooth = 0.0f; }

    // A grid of n x n quads over [-2, 2]^2 (mirror symmetric across x = 0), the union "New
    // Morph" current at the given strength, the chisel the tool.
    void GridScene(KVX_Chisel& chisel, float strength = 1.0f, int32_t culling = 2, int32_t n = 16)
    {
        MakeGrid(FirstMesh(), n, 2.0f);
        FinishScene();
        NewMorph()->Strength = strength;
        SetCulling(culling);
        UseTool(chisel);
    }
    // A stroke during which the program repaints between events, as it does while the
    // user drags: records made later than the press fall into later repaints.
    void RepaintingStroke(const std::vector<std::pair<float, float>>& points)
    {
        int& repaints = Engine.App->RepaintCount;
        ++repaints;
        Driver->Press(0, points.front().first, points.front().second);
        for (size_t i = 1; i < points.size(); ++i) {
            ++repaints;
            Driver->Drag(points[i].first, points[i].second);
        }
        ++repaints;
        Driver->Release(0, points.back().first, points.back().second);
        ++repaints;
    }
    // Every mesh's current morph offsets (empty for a mesh without one).
    std::vector<std::vector<float>> AllOffsets()
    {
        std::vector<std::vector<float>> out;
        for (KVX_Mesh* mesh : Meshes()) out.push_back(Offsets(*mesh));
        return out;
    }
    static bool SameBytes(const std::vector<float>& a, const std::vector<float>& b)
    {
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
    }
    size_t UndoRecords()
    {
        size_t n = 0;
        for (KVX_Undo_Node* node = Managers().UndoManager->UndoList; node; node = node->Next) ++n;
        return n;
    }
    // Working position - base position = strength x offset, to rounding.
    static void ExpectShownIsBasePlusStrengthTimesOffset(KVX_Mesh& mesh, float strength)
    {
        const std::vector<float> offsets = Offsets(mesh);
        const float* base = mesh.GetBasePositions().GetData();
        const float* shown = mesh.GetWorkingPositions().GetData();
        ASSERT_EQ(offsets.size(), size_t(mesh.GetVCount()) * 3);
        for (size_t i = 0; i < offsets.size(); ++i)
            ASSERT_NEAR(shown[i] - base[i], strength * offsets[i], 2e-6f) << "vertex " << i / 3 << " axis " << i % 3;
    }

    // +1 when the vertices right of the plane are the first mesh's masters, else -1.
    float MasterSide()
    {
        const int32_t* master = FirstMesh().GetActiveVertexMirrorMap1();
        const float* base = FirstMesh().GetBasePositions().GetData();
        for (int32_t v = 0; master && v < FirstMesh().GetVCount(); ++v)
            if (base[3 * v] > 0.1f) return master[v] == v ? 1.0f : -1.0f;
        return 1.0f;
    }

    StepChisel Step;
};

} // namespace

// The step goes into the morph's offsets as it is and into the shown positions times the
// morph's strength; the base vertices stay as they were.
TEST_F(ChiselTest, TheOffsetTakesTheStepAndTheShownPositionTheStrengthTimesIt)
{
    for (const float strength : {1.0f, 0.5f, -0.5f}) {
        GridScene(Step, strength);
        const std::vector<float> base(FirstMesh().GetBasePositions().GetData(),
                                      FirstMesh().GetBasePositions().GetData() + 3 * FirstMesh().GetVCount());
        Stroke({{0.0f, 0.0f}, {0.02f, 0.0f}, {0.04f, 0.01f}});
        const std::vector<float> offsets = Offsets(FirstMesh());
        EXPECT_GT(Moved(offsets), 4) << strength;
        for (size_t v = 0; 3 * v < offsets.size(); ++v) {
            // Along (1, 2, 3), as the step is.
            EXPECT_FLOAT_EQ(offsets[3 * v + 1], 2.0f * offsets[3 * v]);
            EXPECT_FLOAT_EQ(offsets[3 * v + 2], 3.0f * offsets[3 * v]);
            EXPECT_GE(offsets[3 * v], 0.0f);
        }
        ExpectShownIsBasePlusStrengthTimesOffset(FirstMesh(), strength);
        EXPECT_TRUE(std::equal(base.begin(), base.end(), FirstMesh().GetBasePositions().GetData()));
        EXPECT_STREQ(FirstMesh().GetCurrentMorph()->GetName(), "New Morph");
        Managers().MorphManager->DeleteAllUnions();
        Managers().UndoManager->ClearUndoList();
    }
}

TEST_F(ChiselTest, LockedAxesKeepTheirComponents)
{
    struct Locks {
        unsigned char X, Y, Z;
    };
    for (const Locks& l : {Locks{1, 0, 0}, Locks{0, 1, 0}, Locks{0, 0, 1}, Locks{1, 0, 1}}) {
        GridScene(Step);
        Tools().LockX = l.X, Tools().LockY = l.Y, Tools().LockZ = l.Z;
        ChiselPostSmooth = 1.0f; // the post smooth honours the locks too
        Stroke({{0.0f, 0.0f}, {0.02f, 0.0f}});
        const std::vector<float> offsets = Offsets(FirstMesh());
        EXPECT_GT(Moved(offsets), 0);
        for (size_t v = 0; 3 * v < offsets.size(); ++v) {
            if (l.X) EXPECT_EQ(offsets[3 * v], 0.0f);
            if (l.Y) EXPECT_EQ(offsets[3 * v + 1], 0.0f);
            if (l.Z) EXPECT_EQ(offsets[3 * v + 2], 0.0f);
        }
        Managers().MorphManager->DeleteAllUnions();
    }
}

// With symmetry the mirror side takes each step with its x negated, and a vertex on the
// plane keeps its x; the sides stay mirror images through post smooth too.
TEST_F(ChiselTest, TheMirrorSideTakesTheStepNegatedOnTheAxisAndThePlaneKeepsIt)
{
    Managers().SymmetryManager->UseSymmetry = true;
    for (const float smooth : {0.0f, 1.0f}) {
        GridScene(Step);
        ChiselPostSmooth = smooth;
        const float* base = FirstMesh().GetBasePositions().GetData();
        // On the master side: the other side is driven by it.
        const float near[3] = {MasterSide() * 0.25f, 0.0f, 0.0f};
        float x, y;
        PointAt(near, x, y);
        Stroke({{x, y}, {x, y + 0.02f}, {x, y + 0.04f}});
        const std::vector<float> offsets = Offsets(FirstMesh());
        // Master vertices map to themselves, their partners through the partner map.
        const int32_t* master = FirstMesh().GetActiveVertexMirrorMap1();
        const int32_t* partner = FirstMesh().GetActiveVertexMirrorMap2();
        ASSERT_NE(partner, nullptr);
        int plane = 0, sides = 0;
        for (int32_t v = 0; v < FirstMesh().GetVCount(); ++v) {
            const float* o = &offsets[3 * size_t(v)];
            if (master[v] != v || (o[0] == 0.0f && o[1] == 0.0f && o[2] == 0.0f)) continue;
            const float* m = &offsets[3 * size_t(partner[v])];
            EXPECT_EQ(m[0], -o[0]) << "vertex " << v;
            EXPECT_EQ(m[1], o[1]);
            EXPECT_EQ(m[2], o[2]);
            if (base[3 * v] == 0.0f) {
                EXPECT_EQ(o[0], 0.0f);
                ++plane;
            } else {
                EXPECT_NE(partner[v], v);
                ++sides;
            }
        }
        EXPECT_GT(plane, 0);
        EXPECT_GT(sides, 0);
        Managers().MorphManager->DeleteAllUnions();
    }
}

// A turned object, scaled unevenly: the step goes into the shown surface in the scene, where
// the pointer pushed it, and into the morph in the mesh's own frame, so that the morph
// applied again through the placement (as a saved file is opened) shows the same surface;
// the mirror side mirrors the step across the mesh's own plane, and so does the post smooth.
TEST_F(ChiselTest, ATurnedAndScaledObjectKeepsTheStepsInItsOwnFrame)
{
    Managers().SymmetryManager->UseSymmetry = true;
    for (const float smooth : {0.0f, 1.0f}) {
        KVX_Mesh& mesh = FirstMesh();
        MakeGrid(mesh, 16, 2.0f);
        const float c = std::cos(0.5f), s = std::sin(0.5f);
        mesh.Rotation = {{c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
        mesh.Scale[0] = 0.5f, mesh.Scale[1] = 2.0f, mesh.Scale[2] = 1.5f;
        mesh.Position[2] = 0.25f;
        FinishScene();
        mesh.UpdateDeformedVertices(true);
        mesh.RecomputeNormals(false);
        mesh.UpdateBounds();
        Managers().ObjectManager->ObjectChanged(mesh.GetObject(), false, true);
        NewMorph()->Strength = 0.5f;
        SetCulling(2);
        UseTool(Step);
        ChiselPostSmooth = smooth;

        const std::vector<float> before = Positions(mesh);
        const int32_t* master = mesh.GetActiveVertexMirrorMap1();
        const int32_t* partner = mesh.GetActiveVertexMirrorMap2();
        ASSERT_NE(partner, nullptr);
        // A master vertex off the plane, in the scene.
        int32_t target = -1;
        for (int32_t v = 0; v < mesh.GetVCount() && target < 0; ++v)
            if (master[v] == v && partner[v] != v &&
                std::fabs(mesh.GetBasePositions().GetElement(v)[0] - MasterSide() * 0.25f) < 1e-6f &&
                std::fabs(mesh.GetBasePositions().GetElement(v)[1]) < 1e-6f)
                target = v;
        ASSERT_GE(target, 0);
        float x, y;
        PointAt(&before[3 * size_t(target)], x, y);
        Stroke({{x, y}, {x, y + 0.02f}, {x, y + 0.04f}});
        const std::vector<float> shown = Positions(mesh);
        const std::vector<float> offsets = Offsets(mesh);
        ASSERT_GT(Moved(offsets), 4);

        // Where the pointer pushed: along the step (1, 2, 3) in the scene.
        const float* was = &before[3 * size_t(target)];
        const float* is = &shown[3 * size_t(target)];
        const float moved[3] = {is[0] - was[0], is[1] - was[1], is[2] - was[2]};
        ASSERT_GT(moved[0], 1e-4f);
        if (smooth == 0.0f) {
            EXPECT_NEAR(moved[1], 2.0f * moved[0], 1e-4f);
            EXPECT_NEAR(moved[2], 3.0f * moved[0], 1e-4f);
        }
        mesh.UpdateDeformedVertices(true);
        const std::vector<float> rebuilt = Positions(mesh);
        for (size_t i = 0; i < shown.size(); ++i)
            ASSERT_NEAR(rebuilt[i], shown[i], 2e-5f) << "smooth " << smooth << " at " << i;

        int sides = 0, plane = 0;
        for (int32_t v = 0; v < mesh.GetVCount(); ++v) {
            const float* o = &offsets[3 * size_t(v)];
            if (master[v] != v || (o[0] == 0.0f && o[1] == 0.0f && o[2] == 0.0f)) continue;
            const float* m = &offsets[3 * size_t(partner[v])];
            EXPECT_NEAR(m[0], -o[0], 1e-6f) << "vertex " << v;
            EXPECT_NEAR(m[1], o[1], 1e-6f);
            EXPECT_NEAR(m[2], o[2], 1e-6f);
            if (partner[v] == v) {
                EXPECT_NEAR(o[0], 0.0f, 1e-6f);
                ++plane;
            } else {
                ++sides;
            }
        }
        EXPECT_GT(sides, 0);
        EXPECT_GT(plane, 0);
        Managers().MorphManager->DeleteAllUnions();
    }
}

// No current union: the stroke is refused with text 1019. A morph too weak to edit: text
// 1080 at every iteration and nothing changes, not even by the post smooth.
TEST_F(ChiselTest, StrokesWithoutAnEditableMorphAreRefusedAndChangeNothing)
{
    MakeGrid(FirstMesh(), 16, 2.0f);
    // Uneven, so that a smoothing step would show.
    uint32_t state = 7u;
    float* base = FirstMesh().GetBasePositions().GetData();
    for (int32_t i = 0; i < 3 * FirstMesh().GetVCount(); ++i) base[i] += SymmetricMeshJitter(state, 0.05f);
    FinishScene();
    UseTool(Step);
    EXPECT_FALSE(Driver->Press(0, 0.0f, 0.0f));
    EXPECT_FALSE(Driver->Drag(0.02f, 0.0f));
    Driver->Release(0, 0.02f, 0.0f);
    EXPECT_NE(std::find(Lines().begin(), Lines().end(), "! Please choose a 'current' morph target."), Lines().end());
    EXPECT_EQ(Moved(Offsets(FirstMesh())), 0);
    EXPECT_EQ(UndoRecords(), 0u);

    NewMorph()->Strength = 0.05f;
    ChiselPostSmooth = 1.0f;
    const std::vector<float> shown = Positions(FirstMesh());
    Lines().clear();
    Stroke({{0.0f, 0.0f}, {0.02f, 0.0f}});
    EXPECT_NE(std::find(Lines().begin(), Lines().end(),
                        "! The strength of the current morph (as set in the morph manager) is too small for editing "
                        "purposes."),
              Lines().end());
    EXPECT_EQ(Moved(Offsets(FirstMesh())), 0);
    EXPECT_EQ(Positions(FirstMesh()), shown);
    EXPECT_EQ(UndoRecords(), 0u);
}

// The post smooth moves the offset by its step and the shown position by the strength
// times it: the shown shape stays base + strength x offset.
TEST_F(ChiselTest, PostSmoothKeepsTheShownShapeOnTheMorph)
{
    GridScene(Step, 0.5f);
    ChiselPostSmooth = 1.0f;
    DeformerBrushValues.Strength = 0.05f;
    Stroke({{0.0f, 0.0f}, {0.02f, 0.0f}, {0.04f, 0.0f}, {0.06f, 0.02f}});
    EXPECT_GT(Moved(Offsets(FirstMesh())), 4);
    ExpectShownIsBasePlusStrengthTimesOffset(FirstMesh(), 0.5f);
}

// One Ctrl+Z restores every morph the stroke changed, byte for byte, and redo brings the
// stroke back: a drag, mirror copies over two objects, a box stroke that reaches a second
// object mid-drag, and a Smart Culling stroke whose press missed. Objects the stroke never
// reached get neither a morph nor a record.
TEST_F(ChiselTest, OneUndoStepRestoresEveryMorphTheStrokeChanged)
{
    struct Case {
        const char* Name;
        int32_t Culling;
        bool MirrorX;
        std::vector<std::pair<float, float>> World; // the stroke's points, in world x and y
        size_t Records;
    };
    const Case cases[] = {
        {"drag", 2, false, {{-1.5f, 0.0f}, {-1.4f, 0.1f}, {-1.3f, 0.2f}}, 1},
        {"mirror copies", 2, true, {{-1.5f, 0.0f}, {-1.5f, 0.1f}, {-1.5f, 0.2f}}, 2},
        {"box reaching the second object", 0, false, {{-0.9f, 0.0f}, {-0.4f, 0.0f}, {0.2f, 0.0f}, {0.9f, 0.0f}}, 2},
        {"press missing", 2, false, {{-3.5f, 0.0f}, {-3.0f, 0.0f}, {-2.5f, 0.0f}, {-2.0f, 0.0f}}, 1},
    };
    for (const Case& c : cases) {
        Managers().ObjectManager->DeleteAllObjects();
        KVX_Mesh& a = NewMesh();
        MakeGrid(a, 8, 1.0f, -1.5f);
        MakeGrid(NewMesh(), 8, 1.0f, 1.5f);
        // Far up: no stroke comes near it.
        KVX_Mesh& far = NewMesh();
        MakeGrid(far, 4, 0.5f, 0.0f);
        for (int32_t v = 0; v < far.GetVCount(); ++v) far.GetBasePositions().GetElement(v)[1] += 3.0f;
        Managers().ObjectManager->SetCurrentObject(a.GetObject());
        FinishScene(6.0f);
        KVX_MorphUnion* u = NewMorph();
        SetCulling(c.Culling);
        Tools().MirrorX = c.MirrorX;
        UseTool(Step);
        std::vector<std::pair<float, float>> points;
        for (const auto& [wx, wy] : c.World) {
            const float world[3] = {wx, wy, 0.0f};
            float x, y;
            PointAt(world, x, y);
            points.push_back({x, y});
        }
        // A first stroke leaves offsets that the undo must restore.
        RepaintingStroke(points);
        const std::vector<std::vector<float>> before = AllOffsets();
        const size_t recordsBefore = UndoRecords();
        RepaintingStroke(points);
        const std::vector<std::vector<float>> after = AllOffsets();
        EXPECT_EQ(UndoRecords() - recordsBefore, c.Records) << c.Name;
        EXPECT_EQ(u->GetMemberCount(), c.Records) << c.Name;
        for (size_t i = 0; i < u->GetMemberCount(); ++i)
            EXPECT_NE(u->GetMember(int(i))->GetOwnerMeshID(), far.GetID()) << c.Name;
        int changed = 0;
        for (size_t m = 0; m < after.size(); ++m) changed += !SameBytes(before[m], after[m]);
        EXPECT_EQ(size_t(changed), c.Records) << c.Name;

        Managers().UndoManager->Undo();
        const std::vector<std::vector<float>> undone = AllOffsets();
        for (size_t m = 0; m < before.size(); ++m)
            EXPECT_TRUE(SameBytes(undone[m], before[m])) << c.Name << " mesh " << m;
        Managers().UndoManager->Redo();
        const std::vector<std::vector<float>> redone = AllOffsets();
        for (size_t m = 0; m < after.size(); ++m)
            EXPECT_TRUE(SameBytes(redone[m], after[m])) << c.Name << " mesh " << m;
        Managers().UndoManager->ClearUndoList();
        Managers().UndoManager->ClearRedoList();
        Managers().MorphManager->DeleteAllUnions();
    }
}

// The chisel latency benchmark's baseline is the time of each dab that lands: one traced
// dab per iteration of a stroke, none for a stroke refused without a morph.
TEST_F(ChiselTest, EachLandedDabIsTracedWithItsTime)
{
    static std::vector<int64_t> dabs;
    dabs.clear();
    const LatencyTrace trace{nullptr, nullptr, nullptr, nullptr, [](int64_t us) { dabs.push_back(us); }, nullptr};
    MakeGrid(FirstMesh(), 16, 2.0f);
    FinishScene();
    UseTool(Step);
    SetLatencyTrace(&trace);
    Driver->Press(0, 0.0f, 0.0f);
    Driver->Drag(0.02f, 0.0f);
    Driver->Release(0, 0.02f, 0.0f);
    EXPECT_TRUE(dabs.empty());

    NewMorph();
    Stroke({{0.0f, 0.0f}, {0.02f, 0.0f}, {0.04f, 0.01f}});
    SetLatencyTrace(nullptr);
    EXPECT_GT(Moved(Offsets(FirstMesh())), 0);
    ASSERT_EQ(dabs.size(), 3u); // the press and two motions
    for (const int64_t us : dabs) EXPECT_GE(us, 0);
}

// Input-busy is on from the first iteration and off at every release, also after a stroke
// that touched nothing: hover picking and the cached pictures come back.
TEST_F(ChiselTest, InputBusyLastsFromThePressToEveryRelease)
{
    GridScene(Step);
    for (const float start : {0.0f, 0.95f}) {
        Driver->Press(0, start, 0.95f * start);
        Driver->Drag(start, 0.95f * start + 0.01f);
        EXPECT_TRUE(Tools().IsInputBusy());
        Driver->Release(0, start, 0.95f * start + 0.01f);
        EXPECT_FALSE(Tools().IsInputBusy()) << start;
    }
}

// The idle cleanup that runs between a stroke's dabs leaves the scene's vertex-polygon
// tables to the stroke, and frees them at the first tick after its release.
TEST_F(ChiselTest, TheIdleCleanupLeavesAStrokeItsVertexPolygonTableUntilTheRelease)
{
    GridScene(Step);
    Driver->Press(0, 0.0f, 0.0f);
    ASSERT_NE(FirstMesh().GetVertexPolygonTable().Lists, nullptr);
    for (int i = 1; i <= 2; ++i) {
        Engine.App->IdleCleanup();
        EXPECT_NE(FirstMesh().GetVertexPolygonTable().Lists, nullptr) << "tick " << i;
        Driver->Drag(0.02f * float(i), 0.0f);
    }
    Driver->Release(0, 0.04f, 0.0f);
    Engine.App->IdleCleanup();
    EXPECT_EQ(FirstMesh().GetVertexPolygonTable().Lists, nullptr);
}

// Sticky iterations start from the gathered entries: the mirror side appended by one
// iteration is not taken for gathered vertices by the next, so both sides move alike.
TEST_F(ChiselTest, StickyIterationsWithSymmetryMoveEachSideOnceAnIteration)
{
    Managers().SymmetryManager->UseSymmetry = true;
    GridScene(Step);
    const float near[3] = {MasterSide() * 0.25f, 0.0f, 0.0f};
    float x, y;
    PointAt(near, x, y);
    Driver->Press(0, x, y);
    const std::vector<float> once = Offsets(FirstMesh());
    Driver->Keys.Press(platform::Key::Shift);
    for (int i = 1; i <= 3; ++i) Driver->Drag(x + 0.1f * float(i), y);
    Driver->Keys.Release(platform::Key::Shift);
    Driver->Release(0, x + 0.3f, y);
    const std::vector<float> four = Offsets(FirstMesh());
    const int32_t* master = FirstMesh().GetActiveVertexMirrorMap1();
    const int32_t* partner = FirstMesh().GetActiveVertexMirrorMap2();
    ASSERT_GT(Moved(once), 0);
    for (int32_t v = 0; v < FirstMesh().GetVCount(); ++v) {
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(four[3 * v + a], 4.0f * once[3 * v + a], 1e-6f) << "vertex " << v;
        if (master[v] == v) EXPECT_EQ(four[3 * size_t(partner[v])], -four[3 * size_t(v)]);
    }
}

// A step that is not a finite number never reaches the morph or the picture.
TEST_F(ChiselTest, NonFiniteStepsChangeNothing)
{
    GridScene(Step);
    const std::vector<float> shown = Positions(FirstMesh());
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        Step.Step[1] = bad;
        Stroke({{0.0f, 0.0f}, {0.02f, 0.0f}});
        EXPECT_EQ(Moved(Offsets(FirstMesh())), 0);
        EXPECT_EQ(Positions(FirstMesh()), shown);
    }
}

// The leaves keep holding the surface the stroke raised, so that it is still picked and
// drawn where it went; their display lists go once an iteration, only around the stroke.
// The refresh after a step: the polygons around the listed vertices and the listed vertices
// get the normals of a full recompute, whatever the list's order, its repeats and entries
// outside the mesh; every other vertex keeps its normal.
TEST_F(ChiselTest, TheRefreshGivesTheListedVerticesAndTheirPolygonsTheNormalsOfAFullRecompute)
{
    GridScene(Step);
    KVX_Mesh& mesh = FirstMesh();
    mesh.RecomputeNormals(false);
    const auto copy = [](KVX_VertexMap3D& map) {
        return std::vector<float>(map.GetData(), map.GetData() + 3 * map.GetCount());
    };
    const std::vector<float> before = copy(mesh.GetVertexNormals());
    const int32_t n = mesh.GetVCount();
    const std::vector<int32_t> listed = {140, 37, 141, 37, 200, -1, n, 90, 250};
    float* positions = mesh.GetWorkingPositions().GetData();
    mesh.PrepareAffectedBuffers();
    KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
    for (const int32_t v : listed) {
        if (v >= 0 && v < n) positions[3 * size_t(v) + 2] += 0.05f * float(v % 5 + 1);
        lists.AddVertex(v, 1.0f);
    }
    Step.RefreshNormals(mesh);
    const std::vector<float> polygons = copy(mesh.GetPolygonNormals()), vertices = copy(mesh.GetVertexNormals());
    mesh.RecomputeNormals(false);
    const std::vector<float> fullPolygons = copy(mesh.GetPolygonNormals()),
                             fullVertices = copy(mesh.GetVertexNormals());
    std::set<int32_t> moved;
    for (const int32_t v : listed)
        if (v >= 0 && v < n) moved.insert(v);
    for (int32_t v = 0; v < n; ++v) {
        const std::vector<float>& expected = moved.count(v) ? fullVertices : before;
        EXPECT_EQ(std::memcmp(&vertices[3 * size_t(v)], &expected[3 * size_t(v)], 12), 0) << "vertex " << v;
    }
    for (const int32_t v : moved) {
        const int32_t* around = mesh.GetVertexPolygons(v);
        ASSERT_NE(around, nullptr);
        for (int32_t k = 1; k <= around[0]; ++k) {
            const size_t p = size_t(around[k]);
            EXPECT_EQ(std::memcmp(&polygons[3 * p], &fullPolygons[3 * p], 12), 0) << "polygon " << p;
        }
    }
}

// The refresh walks round the vertices once for the tree and the normals: it leaves the
// normals, the bounds of every node and the lists of the leaves that the normals' refresh
// and then the tree's leave, with hidden polygons among them; for a few vertices, and for
// every vertex of a larger grid, the walk's normals made a few hundred at a time; and in a
// stroke, whose kept corners both refreshes then read: the grid's quads, or a capsule's
// quads and the triangles round its poles.
TEST_F(ChiselTest, TheRefreshInOneWalkLeavesWhatTheNormalsThenTheTreeLeave)
{
    struct Case {
        const char* Name;
        int32_t Side;
        bool Every; // every vertex, in an order of its own, some twice; else a few
        bool InStroke;
        bool Capsule = false; // else a grid
    };
    const Case cases[] = {{"a few vertices", 32, false, false},
                          {"every vertex", 48, true, false},
                          {"a few vertices in a stroke", 32, false, true},
                          {"every vertex in a stroke", 48, true, true},
                          {"every vertex of a capsule in a stroke", 32, true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Capsule) {
            MakeCapsule(FirstMesh(), c.Side, c.Side);
            FinishScene();
            NewMorph()->Strength = 1.0f;
            SetCulling(2);
            UseTool(Step);
        } else GridScene(Step, 1.0f, 2, c.Side);
        KVX_Mesh& mesh = FirstMesh();
        // Among them two of the polygons round vertex 533 (row 16, column 5) and one of 120's.
        for (const int32_t p : {485, 516, 84, 300}) mesh.GetPolygonFlags()[p] |= PolygonHidden;
        if (c.InStroke) {
            // Pressed on the mesh, which the stroke then keeps the corners of.
            const float gridCorner[3] = {-1.8f, -1.8f, 0.0f}, capsuleTop[3] = {0.3f, 1.5f, 0.0f};
            float x, y;
            PointAt(c.Capsule ? capsuleTop : gridCorner, x, y);
            Driver->Press(0, x, y);
            const StrokeFloodCorners* kept = Step.StrokeCornersOf(mesh);
            ASSERT_NE(kept, nullptr);
            ASSERT_EQ(kept->UniformCornerCount(), c.Capsule ? 0 : 4);
        }
        std::vector<TWEMOctreeNode<int>*> nodes;
        for (TWEMOctreeNode<int>* leaf : mesh.GetLeaves())
            for (TWEMOctreeNode<int>* node = leaf; node; node = node->Parent)
                if (std::find(nodes.begin(), nodes.end(), node) == nodes.end()) nodes.push_back(node);
        ASSERT_GT(mesh.GetLeaves().size(), 4u);
        struct State {
            std::vector<float> Normals, Bounds;
            std::vector<bool> Lists;
            bool operator==(const State&) const = default;
        };
        const auto state = [&] {
            State out;
            for (KVX_VertexMap3D* map : {&mesh.GetPolygonNormals(), &mesh.GetVertexNormals()})
                out.Normals.insert(out.Normals.end(), map->GetData(), map->GetData() + 3 * map->GetCount());
            for (const TWEMOctreeNode<int>* node : nodes)
                for (const float* box : {node->TightMin, node->TightMax, node->NormalMin, node->NormalMax})
                    out.Bounds.insert(out.Bounds.end(), box, box + 3);
            for (const TWEMOctreeNode<int>* node : nodes) out.Lists.push_back(node->DisplayList != nullptr);
            return out;
        };
        // Every node with a list, the leaves' ancestors too.
        const auto giveLists = [&] {
            for (TWEMOctreeNode<int>* node : nodes) {
                node->DeleteDisplayList();
                node->DisplayList = new CountedDisplayList(&DeletedLists);
            }
        };
        const auto restore = [&](const State& from) {
            size_t at = 0;
            for (KVX_VertexMap3D* map : {&mesh.GetPolygonNormals(), &mesh.GetVertexNormals()}) {
                std::copy_n(from.Normals.begin() + ptrdiff_t(at), 3 * map->GetCount(), map->GetData());
                at += 3 * map->GetCount();
            }
            at = 0;
            for (TWEMOctreeNode<int>* node : nodes)
                for (float* box : {node->TightMin, node->TightMax, node->NormalMin, node->NormalMax}) {
                    std::copy_n(from.Bounds.begin() + ptrdiff_t(at), 3, box);
                    at += 3;
                }
            giveLists();
        };
        giveLists();
        const State before = state();
        // Vertices moved out of the surface, in no order, one twice, one out of range.
        float* positions = mesh.GetWorkingPositions().GetData();
        mesh.PrepareAffectedBuffers();
        KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
        lists.VertexCount = 0;
        const int32_t n = mesh.GetVCount();
        std::vector<int32_t> listed = {500, 37, 501, 37, 800, -1, n, 90, 533, 120, 140};
        if (c.Every)
            for (int32_t i = 0; i < n; ++i) listed.push_back((i * 7919) % n);
        std::set<int32_t> moved;
        for (const int32_t v : listed) {
            if (v >= 0 && v < n && moved.insert(v).second) {
                // Some moved back onto a signed zero, so that the leaves' boxes meet both.
                float& at = positions[3 * size_t(v) + (v % 3)];
                at = v % 7 == 0 ? (v % 2 ? -0.0f : 0.0f) : at + 0.3f * float(v % 5 + 1) * (v % 2 ? -1.0f : 1.0f);
            }
            lists.AddVertex(v, 1.0f);
        }
        Step.RefreshAffected(&mesh, &Main());
        const State folded = state();
        restore(before);
        ASSERT_TRUE(state() == before);
        Step.RefreshNormals(mesh);
        RefreshAffectedOctreeNodes(mesh, true);
        const State stepwise = state();
        EXPECT_NE(stepwise.Bounds, before.Bounds);
        EXPECT_NE(stepwise.Lists, before.Lists);
        EXPECT_TRUE(folded.Normals.size() == stepwise.Normals.size() &&
                    std::memcmp(folded.Normals.data(), stepwise.Normals.data(), 4 * folded.Normals.size()) == 0);
        EXPECT_TRUE(folded.Bounds.size() == stepwise.Bounds.size() &&
                    std::memcmp(folded.Bounds.data(), stepwise.Bounds.data(), 4 * folded.Bounds.size()) == 0);
        EXPECT_EQ(folded.Lists, stepwise.Lists);
        if (c.InStroke) {
            ASSERT_NE(Step.StrokeCornersOf(mesh), nullptr);
            Driver->Release(0, 0.0f, 0.0f);
        }
        for (TWEMOctreeNode<int>* node : nodes) node->DeleteDisplayList();
    }
}

// The box a dab notes for a kept picture holds the places of the moved vertices before the
// move and every corner of the shown polygons around them after it, whichever refresh
// walks the tree: the box a plain loop over the same vertices gives, to the bit.
TEST_F(ChiselTest, TheNotedBoxIsThatOfThePlacesBeforeAndTheCornersAfterTheMove)
{
    struct Case {
        const char* Name;
        int Refresh; // 0 the chisel's refresh, 1 the tree's with growth, 2 without
    };
    const Case cases[] = {{"the chisel's refresh", 0}, {"the tree grown", 1}, {"the tree not grown", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        GridScene(Step, 1.0f, 2, 32);
        KVX_Mesh& mesh = FirstMesh();
        // Two of the polygons round vertex 533 and one of 120's hidden: their corners
        // do not widen the box.
        for (const int32_t p : {485, 516, 84}) mesh.GetPolygonFlags()[p] |= PolygonHidden;
        GiveLeavesLists(mesh);
        float* positions = mesh.GetWorkingPositions().GetData();
        mesh.PrepareAffectedBuffers();
        KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
        const int32_t n = mesh.GetVCount();
        for (const int32_t v : {500, 37, 501, 37, 800, -1, n, 90, 533, 120, 140}) lists.AddVertex(v, 1.0f);
        PlainBox box;
        std::set<int32_t> moved;
        for (int32_t i = 0; i < lists.VertexCount; ++i)
            if (const int32_t v = lists.Vertices[i].Vertex; v >= 0 && v < n) moved.insert(v);
        // The vertices that stay, by how many shown polygons round the moved ones reach them.
        std::set<int32_t> polygons;
        for (const int32_t v : moved)
            if (const int32_t* around = mesh.GetVertexPolygons(v))
                for (int32_t k = 1; k <= around[0]; ++k) polygons.insert(around[k]);
        std::map<int32_t, int> reached;
        for (const int32_t p : polygons)
            for (int32_t corner = 0; corner < mesh.GetPolygonCornerCount(p); ++corner)
                reached[mesh.GetPolygonVertex(p, corner)] += mesh.IsPolygonHidden(p) ? 0 : 1;
        const auto onlyCornerOf = [&](int32_t p, int reach) {
            for (int32_t corner = 0; corner < mesh.GetPolygonCornerCount(p); ++corner)
                if (const int32_t q = mesh.GetPolygonVertex(p, corner); !moved.count(q) && reached[q] == reach) return q;
            return -1;
        };
        // Far out: the corner that only one polygon round vertex 90 reaches, each polygon's
        // its own way, so that every corner of a polygon counts; and the corners that only
        // the hidden polygons reach, which must stay out of the box.
        const int32_t* around90 = mesh.GetVertexPolygons(90);
        ASSERT_TRUE(around90 && around90[0] == 4);
        const float outward[4][3] = {{1.0f, 0, 0}, {-1.1f, 0, 0}, {0, 0, 1.2f}, {0, 0, -1.3f}};
        for (int32_t k = 1; k <= 4; ++k) {
            const int32_t q = onlyCornerOf(around90[k], 1);
            ASSERT_GE(q, 0) << "polygon " << around90[k];
            for (int a = 0; a < 3; ++a) positions[3 * size_t(q) + a] += outward[k - 1][a];
        }
        for (const int32_t p : {516, 84}) {
            const int32_t q = onlyCornerOf(p, 0);
            ASSERT_GE(q, 0) << "polygon " << p;
            positions[3 * size_t(q) + 1] += p == 84 ? 3.0f : -3.0f;
        }
        for (const int32_t v : moved) box.Grow(positions + 3 * size_t(v));
        NoteAffectedPlacesBeforeMove(mesh);
        // Moved by less than the grid's step on every axis, some towards the low side: the
        // corners around them that stay widen the box too.
        for (const int32_t v : moved) positions[3 * size_t(v) + (v % 3)] += (v % 2 ? -0.01f : 0.02f) * float(v % 5 + 1);
        for (const int32_t v : moved) {
            const int32_t* around = mesh.GetVertexPolygons(v);
            ASSERT_NE(around, nullptr);
            for (int32_t k = 1; k <= around[0]; ++k)
                if (!mesh.IsPolygonHidden(around[k]))
                    for (int32_t corner = 0; corner < mesh.GetPolygonCornerCount(around[k]); ++corner)
                        box.Grow(positions + 3 * size_t(mesh.GetPolygonVertex(around[k], corner)));
        }
        const KeptGLPictureDamageMark mark = GetKeptGLPictureDamageMark();
        if (c.Refresh == 0) Step.RefreshAffected(&mesh, &Main());
        else RefreshAffectedOctreeNodes(mesh, c.Refresh == 1);
        std::vector<KeptGLPictureDamage> boxes;
        ASSERT_TRUE(KeptGLPictureDamageSince(mark, boxes));
        ASSERT_EQ(boxes.size(), 1u);
        box.ExpectSameAs(boxes[0]);
        ForgetLists(mesh);
    }
}

// Every corner of the shown polygons around the moved vertices counts: pushed out alone,
// far beyond every other point, it sets that side of the noted box, whichever refresh walks.
TEST_F(ChiselTest, EachCornerAroundTheMovedVerticesWidensTheNotedBoxOnItsOwn)
{
    GridScene(Step, 1.0f, 2, 16);
    KVX_Mesh& mesh = FirstMesh();
    mesh.GetPolygonFlags()[100] |= PolygonHidden;
    float* positions = mesh.GetWorkingPositions().GetData();
    mesh.PrepareAffectedBuffers();
    KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
    const std::set<int32_t> moved = {40, 41, 108, 200, 201, 202};
    for (const int32_t v : moved) lists.AddVertex(v, 1.0f);
    std::set<int32_t> corners;
    for (const int32_t v : moved)
        if (const int32_t* around = mesh.GetVertexPolygons(v))
            for (int32_t k = 1; k <= around[0]; ++k)
                if (!mesh.IsPolygonHidden(around[k]))
                    for (int32_t c = 0; c < mesh.GetPolygonCornerCount(around[k]); ++c)
                        if (const int32_t q = mesh.GetPolygonVertex(around[k], c); !moved.count(q)) corners.insert(q);
    ASSERT_GT(corners.size(), 20u);
    const char* names[] = {"the chisel's refresh", "the tree's refresh", "the chisel's refresh in a stroke"};
    for (const int Refresh : {0, 1, 2}) {
        if (Refresh == 2) {
            // The stroke's own corners are read: its dab's list is replaced by the one above.
            const float far[3] = {-1.8f, -1.8f, 0.0f};
            float x, y;
            PointAt(far, x, y);
            Driver->Press(0, x, y);
            ASSERT_NE(Step.StrokeCornersOf(mesh), nullptr);
            lists.VertexCount = 0;
            for (const int32_t v : moved) lists.AddVertex(v, 1.0f);
        }
        int k = 0;
        for (const int32_t q : corners) {
            SCOPED_TRACE(testing::Message() << names[Refresh] << ", corner " << q);
            const int axis = k % 3;
            const float out = (k % 2 ? -1.0f : 1.0f) * (10.0f + float(k));
            ++k;
            float& at = positions[3 * size_t(q) + size_t(axis)];
            const float kept = at;
            at += out;
            GiveLeavesLists(mesh);
            NoteAffectedPlacesBeforeMove(mesh);
            const KeptGLPictureDamageMark mark = GetKeptGLPictureDamageMark();
            if (Refresh == 1) RefreshAffectedOctreeNodes(mesh, true);
            else Step.RefreshAffected(&mesh, &Main());
            std::vector<KeptGLPictureDamage> boxes;
            ASSERT_TRUE(KeptGLPictureDamageSince(mark, boxes));
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(out > 0 ? boxes[0].Max[axis] : boxes[0].Min[axis], at);
            at = kept;
        }
    }
    Driver->Release(0, 0.0f, 0.0f);
    ForgetLists(mesh);
}

// The same for a dab of a stroke, whose refresh reads the corners the stroke keeps.
TEST_F(ChiselTest, AStrokesDabNotesTheBoxOfThePlacesBeforeAndTheCornersAfterTheMove)
{
    GridScene(Step, 1.0f, 2, 32);
    KVX_Mesh& mesh = FirstMesh();
    GiveLeavesLists(mesh);
    const float* positions = mesh.GetWorkingPositions().GetData();
    const float near[3] = {0.3f, 0.2f, 0.0f};
    float x, y;
    PointAt(near, x, y);
    Driver->Press(0, x, y);
    const std::vector<float> before(positions, positions + 3 * size_t(mesh.GetVCount()));
    const KeptGLPictureDamageMark mark = GetKeptGLPictureDamageMark();
    Driver->Drag(x, y + 0.001f);
    std::vector<KeptGLPictureDamage> boxes;
    ASSERT_TRUE(KeptGLPictureDamageSince(mark, boxes));
    ASSERT_EQ(boxes.size(), 1u) << "one dab";
    const KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
    ASSERT_GT(lists.VertexCount, 8);
    PlainBox box;
    bool movedAny = false;
    for (int32_t i = 0; i < lists.VertexCount; ++i) {
        const int32_t v = lists.Vertices[i].Vertex;
        box.Grow(before.data() + 3 * size_t(v));
        movedAny = movedAny || std::memcmp(&before[3 * size_t(v)], positions + 3 * size_t(v), 12) != 0;
        const int32_t* around = mesh.GetVertexPolygons(v);
        for (int32_t k = 1; around && k <= around[0]; ++k)
            for (int32_t corner = 0; corner < mesh.GetPolygonCornerCount(around[k]); ++corner)
                box.Grow(positions + 3 * size_t(mesh.GetPolygonVertex(around[k], corner)));
    }
    Driver->Release(0, x, y + 0.001f);
    ASSERT_TRUE(movedAny);
    box.ExpectSameAs(boxes[0]);
}

// A stroke's dab refreshes from the corners the stroke keeps: the moved vertices and the
// polygons around them get the normals of a full recompute.
TEST_F(ChiselTest, AStrokesDabGivesItsVerticesAndTheirPolygonsTheNormalsOfAFullRecompute)
{
    GridScene(Step, 1.0f, 2, 32);
    KVX_Mesh& mesh = FirstMesh();
    mesh.RecomputeNormals(false);
    const auto copy = [](KVX_VertexMap3D& map) {
        return std::vector<float>(map.GetData(), map.GetData() + 3 * map.GetCount());
    };
    const float near[3] = {0.3f, 0.2f, 0.0f};
    float x, y;
    PointAt(near, x, y);
    Driver->Press(0, x, y);
    const std::vector<float> before = copy(mesh.GetWorkingPositions());
    Driver->Drag(x, y + 0.001f);
    ASSERT_NE(Step.StrokeCornersOf(mesh), nullptr) << "the dab reads the stroke's corners";
    const KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
    std::set<int32_t> moved;
    for (int32_t i = 0; i < lists.VertexCount; ++i)
        if (const int32_t v = lists.Vertices[i].Vertex;
            std::memcmp(&before[3 * size_t(v)], mesh.GetWorkingPositions().GetData() + 3 * size_t(v), 12) != 0)
            moved.insert(v);
    const std::vector<float> polygons = copy(mesh.GetPolygonNormals()), vertices = copy(mesh.GetVertexNormals());
    Driver->Release(0, x, y + 0.001f);
    ASSERT_GT(moved.size(), 8u);
    mesh.RecomputeNormals(false);
    const std::vector<float> fullPolygons = copy(mesh.GetPolygonNormals()),
                             fullVertices = copy(mesh.GetVertexNormals());
    for (const int32_t v : moved) {
        EXPECT_EQ(std::memcmp(&vertices[3 * size_t(v)], &fullVertices[3 * size_t(v)], 12), 0) << "vertex " << v;
        const int32_t* around = mesh.GetVertexPolygons(v);
        ASSERT_NE(around, nullptr);
        for (int32_t k = 1; k <= around[0]; ++k) {
            const size_t p = size_t(around[k]);
            EXPECT_EQ(std::memcmp(&polygons[3 * p], &fullPolygons[3 * p], 12), 0) << "polygon " << p;
        }
    }
}

// A bulge's application over a list that holds each vertex once leaves the offsets and
// positions of the plain steps to the bit: each step made from the positions before the
// move, added to a cleared entry, locked, then applied; offsets of -0 among them.
TEST_F(ChiselTest, ABulgeOverVerticesListedOnceAppliesThePlainStepsBytes)
{
    struct Case {
        const char* Name;
        int32_t Tip;
        bool Alt, LockX;
    };
    using B = KVX_BulgeChisel;
    const Case cases[] = {{"normal, Alt", B::TipNormal, true, false},
                          {"mushroom, x locked", B::TipMushroom, false, true},
                          {"spike", B::TipSpike, false, false},
                          {"round, x locked", B::TipRound, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        KVX_BulgeChisel bulge;
        bulge.TipShape = c.Tip;
        bulge.Sharpness = 0.5f;
        bulge.PressModifiers.Alt = c.Alt;
        bulge.PenPressure = 1.0f;
        GridScene(bulge, 0.75f, 2, 16);
        Managers().ToolManager->LockX = c.LockX;
        KVX_Mesh& mesh = FirstMesh();
        float* positions = mesh.GetWorkingPositions().GetData();
        const int32_t n = mesh.GetVCount();
        // Uneven but for the normal tip, whose flat frame gives steps of -0 with Alt.
        if (c.Tip != B::TipNormal)
            for (int32_t v = 0; v < n; ++v) positions[3 * size_t(v) + 2] = 0.01f * float((v * 7) % 5);
        mesh.RecomputeNormals(false);
        Managers().MorphManager->EnsureCurrentMorphForMesh(&mesh);
        KVX_Morph* morph = mesh.GetCurrentMorph();
        ASSERT_NE(morph, nullptr);
        float* deltas = morph->GetVertices().GetData();
        std::fill(deltas, deltas + 3 * size_t(n), -0.0f);
        mesh.PrepareAffectedBuffers();
        KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
        for (int32_t v = n - 1; v >= 0; v -= 3) lists.AddVertex(v, 0.25f + 0.05f * float(v % 11));
        const std::vector<float> p0(positions, positions + 3 * size_t(n)), d0(deltas, deltas + 3 * size_t(n));
        bulge.ApplyAffected(&mesh, &Main());

        std::vector<float> p1 = p0, d1 = d0;
        const float amount = bulge.GetAmount(), s = morph->Strength;
        for (int32_t i = lists.VertexCount - 1; i >= 0; --i) {
            const int32_t v = lists.Vertices[i].Vertex;
            const float w = lists.Vertices[i].Weight;
            const size_t at = 3 * size_t(v);
            float out[3] = {};
            bulge.ComputeDisplacement({&mesh, &Main(), v, bulge.StrokeNormal, amount * w, &p0[at], &d0[at], w}, out);
            float d[3] = {0.0f + out[0], 0.0f + out[1], 0.0f + out[2]};
            if (c.LockX) d[0] = 0.0f;
            for (int a = 0; a < 3; ++a) d1[at + a] += d[a], p1[at + a] += s * d[a];
        }
        EXPECT_NE(p1, p0) << "the steps move the surface";
        EXPECT_EQ(std::memcmp(deltas, d1.data(), 12 * size_t(n)), 0);
        EXPECT_EQ(std::memcmp(positions, p1.data(), 12 * size_t(n)), 0);
        Managers().ToolManager->LockX = 0;
        Managers().ToolManager->CurrentTool = nullptr;
        Managers().MorphManager->DeleteAllUnions();
    }
}

TEST_F(ChiselTest, OctreeLeavesGrowWithTheSurfaceTheyHold)
{
    GridScene(Step, 1.0f, 2, 32);
    Step.Step[0] = Step.Step[1] = 0.0f;
    GiveLeavesLists(FirstMesh());
    std::vector<std::pair<float, float>> points;
    for (int i = 0; i < 12; ++i) points.push_back({0.0f, 0.002f * float(i)});
    Driver->Press(0, points.front().first, points.front().second);
    for (size_t i = 1; i < points.size(); ++i) Driver->Drag(points[i].first, points[i].second);
    EXPECT_GT(DeletedLists, 0);
    EXPECT_LT(size_t(DeletedLists), FirstMesh().GetLeaves().size());
    Driver->Release(0, points.back().first, points.back().second);
    KVX_Mesh& mesh = FirstMesh();
    const int32_t* leafOf = mesh.GetPolygonLeafNumbers();
    const float* shown = mesh.GetWorkingPositions().GetData();
    float highest = 0.0f;
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) {
        for (const TWEMOctreeNode<int>* node = mesh.GetLeaves()[size_t(leafOf[p])]; node; node = node->Parent)
            for (int32_t c = 0; c < mesh.GetPolygon(p).CornerCount; ++c) {
                const float* q = shown + 3 * size_t(mesh.CornerVertex(mesh.GetPolygon(p), c));
                highest = std::max(highest, q[2]);
                for (int a = 0; a < 3; ++a) {
                    ASSERT_GE(q[a], node->TightMin[a] - 1e-6f) << "polygon " << p;
                    ASSERT_LE(q[a], node->TightMax[a] + 1e-6f) << "polygon " << p;
                }
            }
    }
    EXPECT_GT(highest, 0.05f);
}

// The release keeps the display lists of the stroke's last frame, so that the next stroke
// replays them: every leaf still holding a list from before the stroke shows polygons whose
// positions and normals are those it was recorded from, and the viewports are asked for a
// full picture all the same. With and without the post smooth, symmetry, and each culling.
TEST_F(ChiselTest, TheReleaseKeepsOnlyListsThatStillShowTheirPolygons)
{
    struct Case {
        const char* Name;
        float Smooth;
        bool Symmetry;
        int32_t Culling;
    };
    const Case cases[] = {{"a drag", 0.0f, false, 2},
                          {"with the post smooth", 1.0f, false, 2},
                          {"mirrored", 1.0f, true, 2},
                          {"without culling", 0.0f, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Managers().SymmetryManager->UseSymmetry = c.Symmetry;
        GridScene(Step, 1.0f, c.Culling, 32);
        ChiselPostSmooth = c.Smooth;
        KVX_Mesh& mesh = FirstMesh();
        mesh.RecomputeNormals(false);
        const auto copy = [](KVX_VertexMap3D& map) {
            return std::vector<float>(map.GetData(), map.GetData() + 3 * map.GetCount());
        };
        const std::vector<float> positions = copy(mesh.GetWorkingPositions()),
                                 vertexNormals = copy(mesh.GetVertexNormals()),
                                 polygonNormals = copy(mesh.GetPolygonNormals());
        GiveLeavesLists(mesh);
        std::vector<const TWEMNodeDisplayList*> given;
        for (const TWEMOctreeNode<int>* leaf : mesh.GetLeaves()) given.push_back(leaf->DisplayList);
        for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i) Views().GetViewport(i)->ClearRedrawRequest();
        const int32_t generation = DisplayListGeneration;
        const float near[3] = {MasterSide() * 0.25f, 0.0f, 0.0f};
        float x, y;
        PointAt(near, x, y);
        Stroke({{x, y}, {x, y + 0.02f}, {x + 0.02f, y + 0.04f}, {x + 0.02f, y + 0.06f}});

        EXPECT_EQ(DisplayListGeneration, generation);
        for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i)
            EXPECT_EQ(Views().GetViewport(i)->PendingRedraw, 2) << "viewport " << i;
        const std::vector<float> movedPositions = copy(mesh.GetWorkingPositions());
        const std::vector<float> movedVertexNormals = copy(mesh.GetVertexNormals());
        const std::vector<float> movedPolygonNormals = copy(mesh.GetPolygonNormals());
        const auto same = [](const std::vector<float>& a, const std::vector<float>& b, size_t i) {
            return std::memcmp(&a[3 * i], &b[3 * i], 12) == 0;
        };
        const int32_t* visible = mesh.GetVisiblePolygons();
        size_t kept = 0, renewed = 0;
        for (size_t l = 0; l < mesh.GetLeaves().size(); ++l) {
            const TWEMOctreeNode<int>* leaf = mesh.GetLeaves()[l];
            if (leaf->DisplayList != given[l]) {
                ++renewed;
                continue;
            }
            ++kept;
            for (int32_t i = leaf->PolygonStart; i < leaf->PolygonEnd; ++i) {
                const int32_t p = visible[i];
                ASSERT_TRUE(same(polygonNormals, movedPolygonNormals, size_t(p))) << "polygon " << p;
                for (int32_t k = 0; k < mesh.GetPolygonCornerCount(p); ++k) {
                    const size_t v = size_t(mesh.GetPolygonVertex(p, k));
                    ASSERT_TRUE(same(positions, movedPositions, v)) << "polygon " << p << " vertex " << v;
                    ASSERT_TRUE(same(vertexNormals, movedVertexNormals, v)) << "polygon " << p << " vertex " << v;
                }
            }
        }
        EXPECT_GT(renewed, 0u) << "the stroke moved the surface";
        EXPECT_GT(kept, renewed) << "the leaves far from the stroke keep their lists";
        Managers().MorphManager->DeleteAllUnions();
        ForgetLists(mesh);
    }
    Managers().SymmetryManager->UseSymmetry = false;
}
