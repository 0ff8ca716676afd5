// The maths of the move, rotate and scale hammers as tables of small cases on the grid, and
// their names, flags, options and overlays.
#include "DeformerScene.h"

#include "tools/KVX_Parameter.h"
#include "tools/KVX_ToolDrawList.h"
#include "tools/deformers/KVX_MoveInPlane.h"
#include "tools/deformers/KVX_Rotate.h"
#include "tools/deformers/KVX_Scale.h"

#include <cmath>

class MoveRotateScaleTest : public DeformerScene {
protected:
    // The last details line without the "Deforming ..." head.
    std::string LastValues()
    {
        for (auto line = Lines().rbegin(); line != Lines().rend(); ++line)
            if (line->rfind("- ", 0) == 0) return line->substr(line->find("\n\n") + 2);
        return "";
    }
};

TEST_F(MoveRotateScaleTest, TheHammersCarryTheirNamesFlagsAndToggles)
{
    struct Case {
        KVX_Deformer* Tool;
        const char* Name;
        uint32_t Flags;
        unsigned char H, V, D;
        bool Snaps;
    };
    const Case cases[] = {
        {&Use<KVX_MoveInPlane>(), "Move Hammer", 0xFE991A39u, 1, 1, 0, false},
        {&Use<KVX_Rotate>(), "Rotate Hammer", 0xFE991239u, 1, 1, 1, true},
        {&Use<KVX_Scale>(), "Scale Hammer", 0xFE911239u, 1, 1, 1, true},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.Tool->GetName(), c.Name);
        EXPECT_EQ(c.Tool->BehaviourFlags, c.Flags) << c.Name;
        EXPECT_EQ(*c.Tool->GetHorizontalPtr(), c.H) << c.Name;
        EXPECT_EQ(*c.Tool->GetVerticalPtr(), c.V) << c.Name;
        EXPECT_EQ(*c.Tool->GetDepthPtr(), c.D) << c.Name;
        EXPECT_EQ(c.Tool->SupportsSnapToClosestVertex(), c.Snaps) << c.Name;
        EXPECT_TRUE(c.Tool->IsDeformer());
        EXPECT_EQ(Tools().FindToolByName(c.Name), c.Tool);
    }
    // Rotate's depth toggle reads "Tilt"; its depth options are greyed while it is on.
    KVX_Rotate& rotate = Use<KVX_Rotate>();
    EXPECT_STREQ(rotate.GetDepthLabel(), "Tilt");
    KVX_Parameter* depthChoice = rotate.FindParameterByName("Calculate Depth By...");
    ASSERT_NE(depthChoice, nullptr);
    EXPECT_TRUE(rotate.IsParameterDisabled(depthChoice));
    rotate.SetDepth(0);
    EXPECT_FALSE(rotate.IsParameterDisabled(depthChoice));
    EXPECT_TRUE(rotate.IsParameterDisabled(rotate.FindParameterByName("    Depth")));
    rotate.DepthMethod = 4;
    EXPECT_FALSE(rotate.IsParameterDisabled(rotate.FindParameterByName("    Depth")));
    rotate.DepthMethod = 0;
    rotate.SetDepth(1);
    EXPECT_EQ(Use<KVX_MoveInPlane>().FindParameterByName("Calculate Depth By..."), nullptr);
}

// The world move of a weight-1 vertex: 0.1 across is 0.4 world units, 0.1 up is 0.3; with
// Depth on the vertical travel moves it toward the viewer (+z here).
TEST_F(MoveRotateScaleTest, TheMoveHammerMovesInTheViewPlaneOrInDepth)
{
    KVX_MoveInPlane& move = Use<KVX_MoveInPlane>();
    NewUnion();
    KVX_Mesh& mesh = *Mesh();
    Select(mesh, {{12, 1.0f}, {13, 0.5f}});
    struct Case {
        unsigned char H, V, D;
        float Drag[2];
        float Strength;
        float Moved[3];
        const char* Status;
    };
    const Case cases[] = {
        {1, 1, 0, {0.1f, 0.1f}, 1.0f, {0.4f, 0.3f, 0.0f}, "Displacement = {40, 30, 0}"},
        {0, 1, 0, {0.3f, 0.1f}, 1.0f, {0.0f, 0.3f, 0.0f}, "Displacement = {0, 30, 0}"},
        {1, 0, 0, {0.3f, 0.1f}, 2.0f, {2.4f, 0.0f, 0.0f}, "Displacement = {240, 0, 0}"},
        {1, 1, 1, {0.2f, 1.0f}, 1.0f, {0.0f, 0.0f, 3.0f}, "Displacement = {0, 0, 300}"},
    };
    for (const Case& c : cases) {
        move.SetHorizontal(c.H), move.SetVertical(c.V), move.SetDepth(c.D);
        move.SetStrength(c.Strength);
        const std::vector<float> before = Positions(mesh);
        Press(0.0f, 0.0f);
        Driver->Drag(c.Drag[0], c.Drag[1]);
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(PositionOf(mesh, 12)[a] - before[36 + a], c.Moved[a], 1e-5f) << c.Status << " " << a;
            EXPECT_NEAR(PositionOf(mesh, 13)[a] - before[39 + a], 0.5f * c.Moved[a], 1e-5f) << c.Status << " " << a;
        }
        EXPECT_EQ(LastValues(), c.Status);
        Driver->Release(0, c.Drag[0], c.Drag[1]);
    }
}

// Tilt turns about the view direction through the pivot under the press, a vertex of weight w
// by w of the angle (weights above 1 count as 1); without Tilt a horizontal drag turns about
// the view's vertical axis.
TEST_F(MoveRotateScaleTest, TheRotateHammerTurnsEachVertexByItsWeightsFractionAboutThePivot)
{
    KVX_Rotate& rotate = Use<KVX_Rotate>();
    NewUnion();
    KVX_Mesh& mesh = *Mesh();
    // 13 at (1, 0), 7 at (0, -1), 17 at (0, 1), 11 at (-1, 0) around 12 at the origin.
    Select(mesh, {{12, 1.0f}, {13, 1.0f}, {7, 0.5f}, {17, 1.0f}});
    int32_t n = 0;
    mesh.GetEditableSelectionWeights(n)[17] = 1.5f;
    mesh.SelectionChanged(true);
    const float drag = 0.05f;
    float h = 0.0f, v = 0.0f;
    rotate.DragToAngles(&Main(), drag, 0.0f, &h, &v);
    const float H = h * 180.0f / float(M_PI);

    Press(0.0f, 0.0f);
    EXPECT_NEAR(rotate.RotatePivot[0], 0.0f, 1e-5f);
    EXPECT_NEAR(rotate.RotatePivot[1], 0.0f, 1e-5f);
    Driver->Drag(drag, 0.0f);
    const auto angleOf = [&](int32_t vertex) {
        const float* p = PositionOf(mesh, vertex);
        return std::atan2(p[1], p[0]) * 180.0f / float(M_PI);
    };
    const float full = angleOf(13);
    EXPECT_NEAR(std::fabs(full), H, 1e-3f);
    EXPECT_NEAR(angleOf(7) - (-90.0f), full / 2.0f, 1e-3f);
    EXPECT_NEAR(angleOf(17) - 90.0f, full, 1e-3f);
    EXPECT_NEAR(std::hypot(PositionOf(mesh, 13)[0], PositionOf(mesh, 13)[1]), 1.0f, 1e-5f);
    EXPECT_EQ(LastValues(), FormatLimited(99, "Angle = {0.00, 0.00,%.2f}", double(H)));
    Driver->Release(0, drag, 0.0f);
    Undo().Undo();

    // Tilt off: the same drag turns about the vertical axis, out of the view plane.
    rotate.SetDepth(0);
    Press(0.0f, 0.0f);
    Driver->Drag(drag, 0.0f);
    EXPECT_NEAR(std::fabs(PositionOf(mesh, 13)[2]), std::sin(h), 1e-4f);
    EXPECT_NEAR(PositionOf(mesh, 13)[1], 0.0f, 1e-5f);
    EXPECT_EQ(LastValues(), FormatLimited(99, "Angle = {%.2f, 0.00,0.00}", double(H)));
    Driver->Release(0, drag, 0.0f);
}

// The factor is 1 + the vertical travel (x Strength), never below 0, on the enabled axes;
// the pivot is the selection's centre under a press at its middle.
TEST_F(MoveRotateScaleTest, TheScaleHammerScalesAboutThePivotAndNeverMirrors)
{
    KVX_Scale& scale = Use<KVX_Scale>();
    NewUnion();
    KVX_Mesh& mesh = *Mesh();
    Select(mesh, {{12, 1.0f}, {13, 1.0f}, {17, 1.0f}, {18, 1.0f}}); // the quad (0..1, 0..1)
    struct Case {
        unsigned char H, V;
        float Drag;
        float Factor;
        const char* Status;
    };
    const Case cases[] = {
        {1, 1, 2.0f, 3.0f, "Scale = {300, 300, 100}"}, {1, 0, 0.5f, 1.5f, "Scale = {150, 100, 100}"},
        {1, 1, -0.5f, 0.5f, "Scale = {50, 50, 100}"},  {1, 0, -1.0f, 0.0f, "Scale = {0, 100, 100}"},
        {1, 1, -1.5f, 0.0f, "Scale = {0, 0, 100}"},
    };
    scale.SetDepth(0);
    // The press at the quad's middle in the viewport: 0.5 world across and up.
    const float px = 0.5f / 4.0f, py = 0.5f / 3.0f;
    for (const Case& c : cases) {
        scale.SetHorizontal(c.H), scale.SetVertical(c.V);
        const std::vector<float> before = Positions(mesh);
        Press(px, py);
        EXPECT_NEAR(scale.Pivot[0], 0.5f, 1e-5f);
        EXPECT_NEAR(scale.Pivot[1], 0.5f, 1e-5f);
        Driver->Drag(px, py + c.Drag);
        const float* p = PositionOf(mesh, 18); // the corner (1, 1)
        EXPECT_NEAR(p[0], 0.5f + 0.5f * (c.H ? c.Factor : 1.0f), 1e-5f) << c.Status;
        EXPECT_NEAR(p[1], 0.5f + 0.5f * (c.V ? c.Factor : 1.0f), 1e-5f) << c.Status;
        EXPECT_EQ(p[2], before[3 * 18 + 2]) << c.Status;
        EXPECT_EQ(LastValues(), c.Status);
        Driver->Release(0, px, py + c.Drag);
        Undo().Undo();
    }
}

TEST_F(MoveRotateScaleTest, EachDrawsItsDragIndicatorOnlyWhileTheButtonIsDown)
{
    NewUnion();
    Select(*Mesh(), {{12, 1.0f}});
    for (KVX_Deformer* tool :
         {static_cast<KVX_Deformer*>(&Use<KVX_MoveInPlane>()), static_cast<KVX_Deformer*>(&Use<KVX_Rotate>()),
          static_cast<KVX_Deformer*>(&Use<KVX_Scale>())}) {
        KVX_ToolDrawList idle(800, 600), held(800, 600);
        Driver->DrawOverlay(idle, 0.1f, 0.1f);
        Press(0.0f, 0.0f);
        Driver->Drag(0.1f, 0.1f);
        Driver->DrawOverlay(held, 0.1f, 0.1f);
        Driver->Release(0, 0.1f, 0.1f);
        const auto stippled = [](const KVX_ToolDrawList& list) {
            return std::count_if(list.GetCommands().begin(), list.GetCommands().end(),
                                 [](const KVX_DrawCommand& c) { return c.Op == KVX_DrawOp::LineStipple && c.On; });
        };
        EXPECT_EQ(stippled(idle), 0) << tool->GetName();
        EXPECT_GT(stippled(held), 0) << tool->GetName();
    }
}
