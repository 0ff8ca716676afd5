/*
 * Checks the tools' overlay drawing and drag arithmetic on recorded commands, with no GL context.
 * A KVX_ToolDrawScope routes what a tool draws into the fixture's List; Vertices then folds the
 * commands into vertices carrying their drawing state, and ExpectStateRestored looks at the state
 * left at the end. Positions mostly run from -1 to 1 across the 800 x 600 main view, so one pixel
 * is 2/800 wide and 2/600 high, which is where many expected values come from. The later tests
 * call the numeric helpers directly: drag response, rotation tables, brush falloff and dotted
 * lines.
 */
#include "tools/KVX_ToolDrawList.h"

#include "ToolTestScene.h"
#include "brushes/KVX_BrushShapeManager.h"
#include "foundation/Random.h"
#include "foundation/TWEMMatrix4.h"
#include "tools/DottedPixelLine.h"
#include "tools/KVX_Brush.h"
#include "tools/KVX_Tool.h"
#include "tools/ToolDragMaths.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

// One recorded vertex with a copy of the state in force when it was issued. Matrix commands are
// not applied, so x and y are the raw arguments.
struct DrawnVertex {
    float x, y;
    float Colour[4];
    KVX_DrawPrimitive Primitive;
    float LineWidth, PointSize;
    bool Blend, Stipple;
    uint16_t Pattern;
};

// The vertices of a list with the state they are drawn in.
std::vector<DrawnVertex> Vertices(const KVX_ToolDrawList& list)
{
    std::vector<DrawnVertex> out;
    DrawnVertex state{};
    // Widths start at 1 as in GL; everything else starts at zero or off.
    state.LineWidth = state.PointSize = 1.0f;
    for (const KVX_DrawCommand& c : list.GetCommands()) {
        switch (c.Op) {
        case KVX_DrawOp::Begin: state.Primitive = c.Primitive; break;
        case KVX_DrawOp::Colour: std::copy(c.V, c.V + 4, state.Colour); break;
        case KVX_DrawOp::LineWidth: state.LineWidth = c.V[0]; break;
        case KVX_DrawOp::PointSize: state.PointSize = c.V[0]; break;
        case KVX_DrawOp::Blend: state.Blend = c.On; break;
        case KVX_DrawOp::LineStipple:
            state.Stipple = c.On;
            state.Pattern = c.Pattern;
            break;
        case KVX_DrawOp::Vertex:
            state.x = c.V[0], state.y = c.V[1];
            // Stores a copy, so later state commands change only the vertices after them.
            out.push_back(state);
            break;
        // Matrix, raster position and image commands fall through here; tests that care about them
        // read GetCommands themselves.
        default: break;
        }
    }
    return out;
}

// What a list leaves behind: blending, stipple off, widths 1.
void ExpectStateRestored(const KVX_ToolDrawList& list)
{
    // The last command of each kind decides, and a list that never touches a state passes for it.
    // Colour and stipple pattern are not checked.
    bool blend = false, stipple = false;
    float width = 1.0f, size = 1.0f;
    for (const KVX_DrawCommand& c : list.GetCommands()) {
        if (c.Op == KVX_DrawOp::Blend) blend = c.On;
        if (c.Op == KVX_DrawOp::LineStipple) stipple = c.On;
        if (c.Op == KVX_DrawOp::LineWidth) width = c.V[0];
        if (c.Op == KVX_DrawOp::PointSize) size = c.V[0];
    }
    EXPECT_FALSE(blend);
    EXPECT_FALSE(stipple);
    EXPECT_EQ(width, 1.0f);
    EXPECT_EQ(size, 1.0f);
}

} // namespace

class ToolOverlayTest : public ToolTestScene {
protected:
    // Sized like the main viewport. Drawing appends, so tests that reuse the list after recording
    // into it call Clear first to keep their indices valid.
    KVX_ToolDrawList List{800, 600};
};

TEST_F(ToolOverlayTest, TheCursorLandsItsHotspotOnThePointer)
{
    KVX_Tool tool;
    // Set to 1 to show that DrawOverlay resets it even when there is no cursor image and nothing
    // is recorded.
    tool.MotionSinceDraw = 1;
    {
        KVX_ToolDrawScope scope(List);
        tool.DrawOverlay(Mesh(), &Main(), 0.5f, 0.5f);
    }
    EXPECT_EQ(tool.MotionSinceDraw, 0);
    EXPECT_TRUE(List.GetCommands().empty());

    TWEMImageMap cursor;
    cursor.SetSize(16, 10, 4);
    tool.CursorImage = &cursor;
    tool.CursorHotspot.x = 4;
    tool.CursorHotspot.y = 3;
    {
        KVX_ToolDrawScope scope(List);
        tool.DrawOverlay(Mesh(), &Main(), 0.5f, 0.5f);
    }
    const std::vector<KVX_DrawCommand>& c = List.GetCommands();
    // The whole sequence is raster position, blend on, image, blend off.
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0].Op, KVX_DrawOp::RasterPos);
    // The raster position is the image's lower left corner. The hotspot is 4 pixels from the left,
    // 4 x 2/800 = 8/800. It is 3 rows from the top of 10, so 10 - 1 - 3 = 6 rows above the bottom,
    // 6 x 2/600 = 12/600.
    EXPECT_FLOAT_EQ(c[0].V[0], 0.5f - 8.0f / 800.0f);
    EXPECT_FLOAT_EQ(c[0].V[1], 0.5f - 12.0f / 600.0f);
    EXPECT_EQ(c[1].Op, KVX_DrawOp::Blend);
    EXPECT_TRUE(c[1].On);
    EXPECT_EQ(c[2].Image, &cursor);
    EXPECT_FALSE(c[3].On);
}

TEST_F(ToolOverlayTest, MarkersAndDragIndicatorsDrawTwicePassBlackThenWhite)
{
    KVX_Tool tool;
    tool.StrokeStart = {0.2f, -0.4f};
    {
        KVX_ToolDrawScope scope(List);
        tool.DrawHorizontalDrag(Mesh(), &Main(), 0.5f, 0.9f);
    }
    const std::vector<DrawnVertex> v = Vertices(List);
    // The cross takes two lines in two passes, 8 vertices; each drag pass then adds a line's two
    // ends and one point.
    ASSERT_EQ(v.size(), 8u + 3u + 3u);
    // The start cross: ten pixels each way, 3 pixels black, then 1 pixel white.
    EXPECT_FLOAT_EQ(v[0].x, 0.2f - 20.0f / 800.0f);
    EXPECT_FLOAT_EQ(v[3].y, -0.4f + 20.0f / 600.0f);
    EXPECT_EQ(v[0].LineWidth, 3.0f);
    EXPECT_EQ(v[0].Colour[0], 0.0f);
    EXPECT_EQ(v[4].LineWidth, 1.0f);
    EXPECT_EQ(v[4].Colour[0], 1.0f);
    EXPECT_EQ(v[4].Colour[3], 0.5f);
    // The horizontal drag: a stippled line to x and its end point.
    EXPECT_TRUE(v[8].Stipple);
    EXPECT_EQ(v[8].Pattern, 0xAAAA);
    EXPECT_FLOAT_EQ(v[9].x, 0.5f);
    EXPECT_FLOAT_EQ(v[9].y, -0.4f);
    EXPECT_EQ(v[10].Primitive, KVX_DrawPrimitive::Points);
    EXPECT_EQ(v[10].PointSize, 6.0f);
    // 0x5555 has exactly the bits 0xAAAA lacks, so the second pass fills the gaps of the first.
    // The points shrink from 6 to 4 pixels, which leaves a one-pixel rim of the first pass.
    EXPECT_EQ(v[11].Pattern, 0x5555);
    EXPECT_EQ(v[13].PointSize, 4.0f);
    ExpectStateRestored(List);

    List.Clear();
    // With Horizontal at 0 the direction drag runs along y: x stays at the start's 0.2 and only
    // the pointer's y is used.
    tool.Horizontal = 0;
    {
        KVX_ToolDrawScope scope(List);
        tool.DrawDirectionDrag(Mesh(), &Main(), 0.5f, 0.9f);
    }
    const std::vector<DrawnVertex> d = Vertices(List);
    ASSERT_EQ(d.size(), 8u + 6u); // the vertical line only
    EXPECT_FLOAT_EQ(d[9].x, 0.2f);
    EXPECT_FLOAT_EQ(d[9].y, 0.9f);

    // Zoom squares wrap around as the drag goes on.
    List.Clear();
    {
        KVX_ToolDrawScope scope(List);
        tool.DrawZoomIndicator(Mesh(), &Main(), 0.0f, -0.4f + 0.9f);
    }
    const std::vector<DrawnVertex> z = Vertices(List);
    // Two passes of five squares with four corners each make 40, and the start cross adds 8. Here
    // the squares come first, so index 4 is the first corner of square 1.
    ASSERT_EQ(z.size(), 40u + 8u);
    // Square 1 of the first pass: g = 0.2 + 0.9 = 1.1, wrapped to 0.1, half side 0.2.
    EXPECT_NEAR(z[4].x, 0.2f - 0.2f, 1e-6f);
    EXPECT_EQ(z[4].Primitive, KVX_DrawPrimitive::LineLoop);
    ExpectStateRestored(List);
}

TEST_F(ToolOverlayTest, TheBrushOutlineFollowsThePointerAndTheAdjustmentPreviewTheStart)
{
    KVX_Brush brush;
    UseTool(brush);
    KVX_BrushShapeManager& shapes = *Managers().BrushShapeManager;
    shapes.LoadDefaultShape(true);
    {
        KVX_ToolDrawScope scope(List);
        brush.DrawBrushShape(&Main(), 0.5f, -0.5f);
    }
    ASSERT_TRUE(shapes.IsValid());
    const size_t outline = shapes.GetOutlinePoints().size();
    ASSERT_GT(outline, 13u);
    const std::vector<DrawnVertex> v = Vertices(List);
    // Three passes over the same outline points: a wide faint one, a narrower one, and a last one
    // without blending. Index outline starts the second pass and 2 * outline the third.
    ASSERT_EQ(v.size(), 3 * outline);
    EXPECT_EQ(v[0].PointSize, 7.0f);
    EXPECT_FLOAT_EQ(v[0].Colour[3], 0.025f);
    EXPECT_EQ(v[0].x, 1.0f); // the first marker point, shadowed by (+1, -1)
    EXPECT_EQ(v[0].y, -1.0f);
    EXPECT_EQ(v[outline].PointSize, 4.0f);
    EXPECT_FALSE(v[2 * outline].Blend);
    EXPECT_EQ(v[2 * outline].Colour[0], 1.0f);
    // The outline is in pixels around its own origin, and this translation places it at the
    // pointer: (0.5 + 1) / 2 x 800 = 600 and (-0.5 + 1) / 2 x 600 = 150.
    const KVX_DrawCommand& move = List.GetCommands()[3];
    ASSERT_EQ(move.Op, KVX_DrawOp::Translate);
    EXPECT_EQ(move.V[0], 600.0f); // pixels from the left
    EXPECT_EQ(move.V[1], 150.0f); // and from the bottom

    // During an adjustment drag the tip picture stays at the press.
    Tools().SetBrushAdjustmentMode(1);
    brush.ButtonState.State = 0;
    brush.StrokeStart = {0.0f, 0.0f};
    List.Clear();
    {
        KVX_ToolDrawScope scope(List);
        brush.DrawBrushShape(&Main(), 0.5f, -0.5f);
    }
    // The mode belongs to the scene's tools, not to this brush, so it is switched off before any
    // check runs.
    Tools().SetBrushAdjustmentMode(0);
    bool textured = false;
    for (const KVX_DrawCommand& c : List.GetCommands()) {
        if (c.Op == KVX_DrawOp::Translate) {
            // The start's x of 0 maps to 400; following the pointer would give 600.
            EXPECT_EQ(c.V[0], 400.0f);
        }
        if (c.Op != KVX_DrawOp::TexturedQuad) continue;
        textured = true;
        EXPECT_EQ(c.Image, &shapes.AdjustPreviewImage);
        EXPECT_FLOAT_EQ(c.V[2] - c.V[0], static_cast<float>(shapes.AdjustPreviewImage.GetWidth()));
    }
    // The checks inside the loop say nothing if no textured quad was recorded, so its presence is
    // tested separately.
    EXPECT_TRUE(textured);
    // Ending on the identity keeps the translation from carrying over to whatever is drawn next.
    EXPECT_EQ(List.GetCommands().back().Op, KVX_DrawOp::LoadIdentity);
}

TEST_F(ToolOverlayTest, PathPreviewsAndRectanglesOfBrushes)
{
    KVX_Brush brush;
    {
        KVX_ToolDrawScope scope(List);
        // An empty path records nothing, even with both flags on.
        brush.DrawPathPreview(0.0f, 0.0f, true, true, 0);
    }
    EXPECT_TRUE(List.GetCommands().empty());

    brush.AppendPoint(-0.5f, 0.0f);
    brush.AppendPoint(0.0f, 0.5f);
    brush.AppendPoint(0.5f, 0.0f);
    brush.StrokeStart = {-0.5f, 0.0f};
    {
        KVX_ToolDrawScope scope(List);
        // The final 2 limits the path to segments ending at point 2 or later, so the segment from
        // point 0 to point 1 is left out.
        brush.DrawPathPreview(0.5f, -0.5f, true, true, 2);
    }
    const std::vector<DrawnVertex> v = Vertices(List);
    // Per pass: the pair ending at point 2, the last point to (x, y), the closing line;
    // then per marker pass: the start, point 2 and (x, y).
    ASSERT_EQ(v.size(), 2u * 6u + 2u * 3u);
    // Index 0 is point 1 and index 1 is point 2; index 3 is the pointer end of the next line, and
    // index 4 the path's start on the closing line. The markers begin at 2 x 6 = 12.
    EXPECT_EQ(v[0].x, 0.0f);
    EXPECT_EQ(v[1].x, 0.5f);
    EXPECT_EQ(v[3].y, -0.5f);
    EXPECT_EQ(v[4].x, -0.5f);
    EXPECT_EQ(v[0].LineWidth, 3.0f);
    EXPECT_EQ(v[6].LineWidth, 1.0f);
    EXPECT_EQ(v[12].PointSize, 3.0f);
    EXPECT_EQ(v[13].x, 0.5f);

    List.Clear();
    {
        KVX_ToolDrawScope scope(List);
        brush.DrawRectangle2D(&Main(), 0.0f, 0.0f, 0.5f, 0.25f);
    }
    const std::vector<DrawnVertex> r = Vertices(List);
    // Four corners in white, then four in black. The black ones reach one pixel further at the far
    // corner, 2/800 in x and 2/600 in y.
    ASSERT_EQ(r.size(), 8u);
    EXPECT_EQ(r[0].Colour[0], 1.0f);
    EXPECT_EQ(r[1].x, 0.5f);
    EXPECT_EQ(r[4].Colour[0], 0.0f);
    EXPECT_FLOAT_EQ(r[5].x, 0.5f + 2.0f / 800.0f);
    EXPECT_FLOAT_EQ(r[6].y, 0.25f + 2.0f / 600.0f);
}

TEST_F(ToolOverlayTest, DragsBecomeDegreesPieceByPiece)
{
    struct Case {
        float Pixels;
        bool Alt;
        float Degrees;
    };
    // The response is not linear: 10 pixels give 1 degree, yet from 108 to 158 pixels each pixel
    // adds one. At 165.4 the result is still the 105 of 163, so it moves in steps there. Alt makes
    // it far finer, 20 degrees at 290 pixels. Negative drags mirror positive ones, and NaN gives
    // 0.
    const Case cases[] = {
        {10.0f, false, 1.0f},  {-10.0f, false, -1.0f}, {108.0f, false, 50.0f}, {158.0f, false, 100.0f},
        {163.0f, false, 105.0f}, {165.4f, false, 105.0f}, {4.6f, false, 0.5f}, {100.0f, true, 1.0f},
        {290.0f, true, 20.0f}, {-300.0f, true, -22.0f},  {0.0f, false, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), false, 0.0f},
    };
    for (const Case& c : cases) {
        WEMSystem().SetAltDown(c.Alt);
        EXPECT_NEAR(KVX_Tool::DragResponse(c.Pixels), c.Degrees, 1e-4f) << c.Pixels << (c.Alt ? " alt" : "");
    }
    // The Alt state outlives the loop, and the drags below expect the response without it.
    WEMSystem().SetAltDown(0);

    KVX_Tool tool;
    TWEMMatrix4 m;
    // Starts away from zero, so the check shows that a drag of no length still writes the angle.
    float angle = 1.0f;
    tool.DragToAngle(&Main(), 0.0f, &angle, &m);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_TRUE(m.IsIdentity(0.0f));
    // 20 pixels right on an 800-pixel viewport: 1 + 5 degrees.
    tool.DragToAngle(&Main(), 0.05f, &angle, &m);
    // The angle comes back in radians although the response is in degrees.
    EXPECT_NEAR(angle, 6.0f * M_PI / 180.0f, 1e-6f);
    EXPECT_FLOAT_EQ(m.m[1], -std::sin(angle));

    float h = 0.0f, v = 0.0f;
    TWEMMatrix4 both;
    // The vertical part is 10/300 of half the 600-pixel height, which is 10 pixels and so 1 degree
    // by the table above.
    tool.DragToAngles(&Main(), 0.05f, 10.0f / 300.0f, &h, &v, &both);
    EXPECT_NEAR(v, 1.0f * M_PI / 180.0f, 1e-6f);
    // Ry(h) x Rx(v): a point on z turns about y first, then about x.
    const float p[3] = {0.0f, 0.0f, 1.0f};
    float q[3];
    // The point is a row vector multiplied from the left, so each result component takes one
    // element from each of the first three groups of four.
    for (int k = 0; k < 3; ++k) q[k] = p[0] * both.m[k] + p[1] * both.m[4 + k] + p[2] * both.m[8 + k];
    EXPECT_NEAR(q[0], std::sin(h), 1e-6f);
    EXPECT_NEAR(q[1], std::cos(h) * std::sin(v), 1e-6f);

    float out[2];
    Main().Zoom = 2.0f;
    // 2 is the zoom, 0.5 the movement and 0.75 the view's 600/800 aspect; the horizontal result in
    // out[0] has no aspect factor.
    EXPECT_FLOAT_EQ(tool.ViewportDelta2D(Mesh(), &Main(), out, 0.0f, 0.0f, 0.5f, 0.5f), 2.0f * 0.5f * 0.75f);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_FLOAT_EQ(tool.ViewportDelta(Mesh(), &Main(), 0.25f, 0.5f, true), 0.5f);
    EXPECT_FLOAT_EQ(tool.ViewportDelta(Mesh(), &Main(), 0.25f, 0.5f, false), 0.25f);
}

TEST_F(ToolOverlayTest, RotationTablesStepByHundredthsAndInterpolateBetweenNeighbours)
{
    TWEMMatrix4 table[RotationTableSize];
    const float axis[3] = {0.0f, 0.0f, 3.0f}; // any length
    const float pivot[3] = {1.0f, 0.0f, 0.0f};
    BuildRotationTable(table, 90.0f, axis, pivot);
    // Row vector convention again, with the translation in elements 12 and 13; z is taken as 0.
    const auto apply = [](const TWEMMatrix4& m, float x, float y) {
        return std::pair<float, float>{x * m.m[0] + y * m.m[4] + m.m[12], x * m.m[1] + y * m.m[5] + m.m[13]};
    };
    // Entry 99 is the whole quarter turn about the pivot: (2, 0) goes to (1, 1).
    auto [x, y] = apply(table[99], 2.0f, 0.0f);
    EXPECT_NEAR(x, 1.0f, 1e-6f);
    EXPECT_NEAR(y, 1.0f, 1e-6f);
    // The pivot stays where it is in every entry.
    auto [px, py] = apply(table[41], 1.0f, 0.0f);
    EXPECT_NEAR(px, 1.0f, 1e-6f);
    EXPECT_NEAR(py, 0.0f, 1e-6f);

    TWEMMatrix4 out;
    // Entries 49 and 50 stand for fractions 0.50 and 0.51, so 0.505 lies halfway and every element
    // is the plain average of the two.
    InterpolateRotationTable(table, out, 0.505f);
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(out.m[k], 0.5f * (table[49].m[k] + table[50].m[k]), 1e-6f) << k;
    // Fractions outside the table are held to its ends. Entry 0 is already one hundredth of the
    // turn, 0.9 degrees here, so small or negative fractions do not give the identity. Infinity
    // goes to entry 0, not to 99.
    const struct {
        float Fraction;
        int Entry;
    } ends[] = {{0.004f, 0}, {-3.0f, 0}, {1.0f, 99}, {7.5f, 99}, {std::numeric_limits<float>::infinity(), 0}};
    for (const auto& e : ends) {
        InterpolateRotationTable(table, out, e.Fraction);
        EXPECT_TRUE(out.Equals(table[e.Entry], 1e-6f)) << e.Fraction;
    }
    const float none[3] = {0.0f, 0.0f, 0.0f};
    // An axis without length cannot be normalised; the table must then hold exact identities, as
    // the zero tolerance demands.
    BuildRotationTable(table, 90.0f, none, pivot);
    EXPECT_TRUE(table[99].IsIdentity(0.0f));
}

TEST_F(ToolOverlayTest, TheFalloffIsOneAtTheCentreAndZeroAtTheRadius)
{
    for (const float h : {0.0f, 0.3f, 1.0f}) {
        EXPECT_EQ(BrushFalloff(0.0f, 0.5f, h), 1.0f) << h;
        // The third argument widens the full-strength core: at 1 the weight is still 1 on the
        // radius itself, while at lower values it has dropped to 0 there.
        EXPECT_NEAR(BrushFalloff(0.5f, 0.5f, h), h == 1.0f ? 1.0f : 0.0f, 1e-6f) << h;
    }
    for (const float d : {0.1f, 0.25f, 0.49f}) EXPECT_EQ(BrushFalloff(d, 0.5f, 1.0f), 1.0f) << d;
    EXPECT_NEAR(BrushFalloff(0.25f, 0.5f, 0.0f), 0.5f, 1e-6f); // cos(pi / 4) squared
    // A radius of zero: the centre only.
    EXPECT_EQ(BrushFalloff(0.0f, 0.0f, 0.5f), 1.0f);
    // Distance over radius would divide by zero here, so this case needs a defined answer.
    EXPECT_EQ(BrushFalloff(0.1f, 0.0f, 0.5f), 0.0f);
}

TEST_F(ToolOverlayTest, DottedLinesAlternateAndKeepAPixelFromTheEdges)
{
    struct Case {
        float A[3], B[3];
        int Width, Height;
        // The expected number of dots, both ends included; at 0 the first position is not looked
        // at.
        int Points;
        float FirstX, FirstY;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Dots stay within 1 to size - 2 on each axis. The vertical line from -50 to 150 in a height
    // of 100 thus keeps y = 1 to 98, which is 98 dots, and a 2 x 2 view has no room at all. The
    // last line steps along x from 90 down to 10, giving 81 dots.
    const Case cases[] = {
        {{0, 5, 0}, {10, 5, 0}, 100, 100, 10, 1, 5},      // clipped to start at x = 1
        {{0, 0, 0}, {50, 0, 0}, 100, 100, 0, 0, 0},       // along y = 0: nothing
        {{-20, 3, 0}, {0, 9, 0}, 100, 100, 0, 0, 0},      // wholly left of the margin
        {{40, 40, 0}, {40, 40, 0}, 100, 100, 1, 40, 40},  // a single point
        {{30, -50, 0}, {30, 150, 0}, 100, 100, 98, 30, 1}, // vertical, clipped at both ends
        {{-5, 20, 0}, {-5, 80, 0}, 100, 100, 0, 0, 0},    // vertical, outside
        {{nan, 2, 0}, {10, 2, 0}, 100, 100, 0, 0, 0},
        {{1, 1, 0}, {1, 1, 0}, 2, 2, 0, 0, 0},            // no room between the margins
        {{90, 10, 0}, {10, 50, 0}, 100, 100, 81, 90, 10}, // x-major, right to left
    };
    for (const Case& c : cases) {
        List.Clear();
        {
            KVX_ToolDrawScope scope(List);
            DrawDottedPixelLine(c.A, c.B, c.Width, c.Height, 200);
        }
        const std::vector<DrawnVertex> v = Vertices(List);
        ASSERT_EQ(v.size(), static_cast<size_t>(c.Points)) << c.A[0] << "," << c.A[1];
        if (v.empty()) continue;
        EXPECT_EQ(v[0].x, c.FirstX);
        EXPECT_EQ(v[0].y, c.FirstY);
        EXPECT_FLOAT_EQ(v[0].Colour[3], 200.0f / 255.0f);
        // Neighbouring dots must differ in colour, whichever colour the line began with.
        for (size_t i = 1; i < v.size(); ++i) EXPECT_NE(v[i].Colour[0], v[i - 1].Colour[0]);
    }
    // The first colour is drawn from the program's generator.
    const float a[3] = {10, 10, 0}, b[3] = {20, 10, 0};
    std::vector<float> firsts;
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        // Fixed seeds make the run repeatable; among the six, both black and white must turn up as
        // the first colour.
        SeedRandom(seed);
        List.Clear();
        // Commands reach List as they are drawn, so it can be read while the scope is still open.
        // The scope ends with each pass, before the next Clear.
        KVX_ToolDrawScope scope(List);
        DrawDottedPixelLine(a, b, 100, 100, 255);
        firsts.push_back(Vertices(List)[0].Colour[0]);
    }
    EXPECT_NE(std::count(firsts.begin(), firsts.end(), 0.0f), 0);
    EXPECT_NE(std::count(firsts.begin(), firsts.end(), 1.0f), 0);
}
