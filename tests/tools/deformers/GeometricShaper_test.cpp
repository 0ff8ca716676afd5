// The geometric hammer: its toggles and options, the five shapes as a table of small cases
// through the real press and drag, and its outlines.
#include "DeformerScene.h"

#include "foundation/EventQueue.h"
#include "foundation/WEMEvent.h"
#include "scene/KVX_Object.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_ToolDrawList.h"
#include "tools/deformers/KVX_GeometricShaper.h"

#include <cmath>

// The grid's corners 6 (-1, -1) and 18 (1, 1) pushed to z = -1 and z = 1: the strongly
// selected 6, 12, 17, 18 span the world box [-1, 1]^3 around the origin, where 12 lies.
class GeometricShaperTest : public DeformerScene {
protected:
    GeometricShaperTest()
    {
        float* base = Mesh()->GetBasePositions().GetData();
        base[3 * 6 + 2] = -1.0f;
        base[3 * 18 + 2] = 1.0f;
        Mesh()->UpdateBounds();
        Managers().ObjectManager->ObjectChanged(Object(), false, true);
        RefitViewToScene(&Main());
    }
    KVX_GeometricShaper& Shaper(int32_t type, unsigned char h, unsigned char v, unsigned char d)
    {
        KVX_GeometricShaper& shaper = Use<KVX_GeometricShaper>();
        shaper.ShapeType = type;
        shaper.ShaperHorizontal = h, shaper.ShaperVertical = v, shaper.ShaperDepth = d;
        return shaper;
    }
};

TEST_F(GeometricShaperTest, ExactlyOneToggleStaysOnAndTheOptionsFollowTheShape)
{
    KVX_GeometricShaper& shaper = Use<KVX_GeometricShaper>();
    EXPECT_STREQ(shaper.GetName(), "Geometric Hammer");
    EXPECT_EQ(Tools().FindToolByName("Geometric Hammer"), &shaper);
    EXPECT_EQ(shaper.BehaviourFlags, 0xFE991239u);
    EXPECT_EQ(shaper.GetHorizontalPtr(), &shaper.ShaperHorizontal);
    EXPECT_EQ(shaper.ShaperHorizontal + shaper.ShaperVertical + shaper.ShaperDepth, 1);
    std::vector<std::string> names;
    for (size_t i = 0; i < shaper.GetParameterCount(); ++i) names.push_back(shaper.GetParameter(i)->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"Direction", "", "Type", "Strength", "", "Calculate Depth By...",
                                               "    Depth", "", "Lock", "Snap To Closest Vertex"}));
    KVX_Parameter* direction = shaper.GetParameter(0);
    ClearEventQueues();
    shaper.ShaperVertical = 1;
    shaper.OnParameterChanged(direction->Children[1].get());
    EXPECT_EQ(shaper.ShaperHorizontal, 0);
    EXPECT_EQ(shaper.ShaperVertical, 1);
    EXPECT_EQ(shaper.ShaperDepth, 0);
    shaper.ShaperVertical = 0; // switched off: it comes back on
    shaper.OnParameterChanged(direction->Children[1].get());
    EXPECT_EQ(shaper.ShaperVertical, 1);
    EXPECT_EQ(TakeQueuedEventIDs().back(), 12015);

    // Which shapes take the Direction toggles and the depth choice.
    struct Case {
        int32_t Type;
        unsigned char H, V, D;
        bool Directions, Depth;
    };
    const Case cases[] = {
        {KVX_GeometricShaper::Sphere, 1, 0, 0, false, true},    {KVX_GeometricShaper::Box, 1, 0, 0, false, false},
        {KVX_GeometricShaper::Cylinder, 0, 1, 0, true, true},   {KVX_GeometricShaper::Cylinder, 0, 0, 1, true, false},
        {KVX_GeometricShaper::Plane, 1, 0, 0, true, false},     {KVX_GeometricShaper::Plane, 0, 0, 1, true, true},
        {KVX_GeometricShaper::Paraboloid, 0, 0, 1, true, true},
    };
    for (const Case& c : cases) {
        Shaper(c.Type, c.H, c.V, c.D);
        EXPECT_EQ(shaper.DirectionOptionsEnabled(), c.Directions) << c.Type << int(c.H) << int(c.V) << int(c.D);
        EXPECT_EQ(shaper.UsesDepthChoice(), c.Depth) << c.Type << int(c.H) << int(c.V) << int(c.D);
    }

    KVX_Parameter* type = shaper.FindParameterByName("Type");
    ASSERT_NE(type, nullptr);
    WEMEvent name(type->GetID(), KVX_Parameter::RequestItemName);
    for (const auto& [item, text] : {std::pair{0, "Sphere"}, {4, "Paraboloid"}, {5, "ERROR"}}) {
        name.IntParameter = item;
        EXPECT_TRUE(type->Handler(&name));
        EXPECT_STREQ(name.GetStringParameter(0), text);
    }
    EXPECT_TRUE(type->ChooseItem(3));
    EXPECT_EQ(shaper.ShapeType, KVX_GeometricShaper::Plane);
}

// Where each shape puts weight-1 vertices at full amount (a drag of one unit, up or down), in
// world coordinates: the pivot is the origin, the eye-space box the world box [-1, 1]^3.
TEST_F(GeometricShaperTest, EachShapeMovesTheVerticesOntoItsSurface)
{
    NewUnion();
    KVX_Mesh& mesh = *Mesh();
    const float r2 = std::sqrt(0.5f), r3 = 1.0f / std::sqrt(3.0f);
    struct Target {
        int32_t Vertex;
        float At[3];
    };
    struct Case {
        const char* Name;
        int32_t Type;
        unsigned char H, V, D;
        float Lift12; // z of 12
        float Drag;
        std::vector<Target> Targets;
    };
    const Case cases[] = {
        // The cube of side 2 gives radius 1: the corner moves in to distance 1; the vertex at
        // the pivot stays (a zero direction is no direction).
        {"sphere",
         KVX_GeometricShaper::Sphere,
         1,
         0,
         0,
         0.0f,
         1.0f,
         {{18, {r3, r3, r3}}, {12, {0, 0, 0}}, {17, {0, 1, 0}}}},
        {"sphere dragged down", KVX_GeometricShaper::Sphere, 1, 0, 0, 0.0f, -1.0f, {{18, {r3, r3, r3}}}},
        // Nearest the face toward the viewer: onto it in depth. At the centre all six faces are
        // as near: the first, -x, wins.
        {"box", KVX_GeometricShaper::Box, 1, 0, 0, 0.8f, 1.0f, {{12, {0, 0, 1}}}},
        {"box first of equal", KVX_GeometricShaper::Box, 1, 0, 0, 0.0f, 1.0f, {{12, {-1, 0, 0}}}},
        // Radius sqrt(hx^2 + hz^2) / sqrt(2) = 1 about the vertical axis; the height stays, and
        // a vertex on the axis stays on it.
        {"cylinder",
         KVX_GeometricShaper::Cylinder,
         0,
         1,
         0,
         0.0f,
         1.0f,
         {{18, {r2, 1, r2}}, {12, {0, 0, 0}}, {17, {0, 1, 0}}}},
        {"plane in depth", KVX_GeometricShaper::Plane, 0, 0, 1, 0.0f, 1.0f, {{18, {1, 1, 0}}, {6, {-1, -1, 0}}}},
        {"plane horizontal", KVX_GeometricShaper::Plane, 1, 0, 0, 0.0f, 1.0f, {{18, {1, 0, 1}}, {17, {0, 0, 0}}}},
        // Along x: level with the pivot onto the axis, at the far end of the box radius 1.
        {"paraboloid", KVX_GeometricShaper::Paraboloid, 1, 0, 0, 0.0f, 1.0f, {{17, {0, 0, 0}}, {18, {1, r2, r2}}}},
    };
    for (const Case& c : cases) {
        KVX_GeometricShaper& shaper = Shaper(c.Type, c.H, c.V, c.D);
        float* base = mesh.GetBasePositions().GetData();
        base[3 * 12 + 2] = c.Lift12;
        Managers().ObjectManager->ObjectChanged(Object(), false, true);
        Select(mesh, {{6, 1.0f}, {12, 1.0f}, {17, 1.0f}, {18, 1.0f}});
        Press(0.0f, 0.0f);
        Driver->Drag(0.0f, c.Drag);
        EXPECT_NEAR(shaper.ShapeAmount, 1.0f, 1e-6f) << c.Name;
        for (const Target& t : c.Targets)
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR(PositionOf(mesh, t.Vertex)[a], t.At[a], 1e-5f)
                    << c.Name << " vertex " << t.Vertex << " " << a;
        // Twice the travel is the same at weight 1: the amount is clamped per vertex.
        Driver->Drag(0.0f, 2.0f * c.Drag);
        for (const Target& t : c.Targets)
            for (int a = 0; a < 3; ++a) EXPECT_NEAR(PositionOf(mesh, t.Vertex)[a], t.At[a], 1e-5f) << c.Name;
        Driver->Release(0, 0.0f, 2.0f * c.Drag);
        EXPECT_TRUE(DeltasAreZero(mesh));
        const std::vector<float> offsets = Offsets(mesh);
        EXPECT_TRUE(std::all_of(offsets.begin(), offsets.end(), [](float o) { return std::isfinite(o); }));
        Undo().Undo();
    }
}

// While the stroke holds the input, the outline: the circle of 36 points, the box's four
// corners, or the cylinder's stippled lines and its axis; nothing before the press.
TEST_F(GeometricShaperTest, TheOutlineOfTheShapeIsDrawnWhileTheStrokeHoldsTheInput)
{
    NewUnion();
    Select(*Mesh(), {{6, 1.0f}, {12, 1.0f}, {18, 1.0f}});
    const auto count = [](const KVX_ToolDrawList& list, KVX_DrawOp op, bool on = true) {
        return std::count_if(list.GetCommands().begin(), list.GetCommands().end(), [&](const KVX_DrawCommand& c) {
            return c.Op == op && (op != KVX_DrawOp::LineStipple || c.On == on);
        });
    };
    struct Case {
        const char* Name;
        int32_t Type;
        unsigned char H, V, D;
        long Vertices, Stipples;
    };
    const Case cases[] = {
        // Circles and boxes twice (black, white), plus the start marker's two lines twice.
        {"sphere", KVX_GeometricShaper::Sphere, 1, 0, 0, 2 * 36 + 8, 0},
        {"box", KVX_GeometricShaper::Box, 1, 0, 0, 2 * 4, 0},
        {"plane in depth", KVX_GeometricShaper::Plane, 0, 0, 1, 2 * 4, 0},
        {"cylinder", KVX_GeometricShaper::Cylinder, 0, 1, 0, 2 * 20 + 2 * 2 + 8, 2},
        {"paraboloid", KVX_GeometricShaper::Paraboloid, 1, 0, 0, 2 * 2 + 8, 0},
    };
    for (const Case& c : cases) {
        Shaper(c.Type, c.H, c.V, c.D);
        KVX_ToolDrawList idle(800, 600), held(800, 600);
        Driver->DrawOverlay(idle, 0.0f, 0.0f);
        Press(0.0f, 0.0f);
        Driver->DrawOverlay(held, 0.0f, 0.0f);
        Driver->Release(0, 0.0f, 0.0f);
        EXPECT_EQ(count(idle, KVX_DrawOp::Vertex), 0) << c.Name;
        EXPECT_EQ(count(held, KVX_DrawOp::Vertex), c.Vertices) << c.Name;
        EXPECT_EQ(count(held, KVX_DrawOp::LineStipple), c.Stipples) << c.Name;
    }
    // The box outline lies on the projected box: the world corners (-1, -1) and (1, 1).
    KVX_GeometricShaper& shaper = Shaper(KVX_GeometricShaper::Box, 1, 0, 0);
    KVX_ToolDrawList list(800, 600);
    Press(0.0f, 0.0f);
    Driver->DrawOverlay(list, 0.0f, 0.0f);
    Driver->Release(0, 0.0f, 0.0f);
    std::vector<std::pair<float, float>> corners;
    for (const KVX_DrawCommand& command : list.GetCommands())
        if (command.Op == KVX_DrawOp::Vertex && corners.size() < 4) corners.emplace_back(command.V[0], command.V[1]);
    ASSERT_EQ(corners.size(), 4u);
    EXPECT_NEAR(corners[0].first, -0.25f, 1e-5f);
    EXPECT_NEAR(corners[0].second, -1.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(corners[2].first, 0.25f, 1e-5f);
    EXPECT_NEAR(corners[2].second, 1.0f / 3.0f, 1e-5f);
    EXPECT_EQ(shaper.ShapeType, KVX_GeometricShaper::Box);
}
