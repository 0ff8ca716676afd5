/*
 * Records tool overlays into a KVX_ToolDrawList, replays the list through real OpenGL and checks
 * the pixels that come out. The drawing tests share one order: a KVX_ToolDrawScope directs the
 * draw calls into the list, the scope closes, the matrices are set, ReplayToolDrawList issues the
 * commands and the framebuffer is read back. One test compares rotation tables with GL's own
 * matrix stack instead, and the last holds the lit pixels against the rectangles from
 * ToolDrawListBounds. Rows read back run bottom first, while those rectangles count y downwards.
 */
#include "tools/KVX_ToolDrawList.h"

#include "foundation/TWEMMatrix4.h"
#include "materials/TWEMImageMap.h"
#include "scene/KVX_Viewport.h"
#include "tests/foundation/GLTestContext.h"
#include "tools/DottedPixelLine.h"
#include "tools/KVX_Tool.h"
#include "tools/ToolDragMaths.h"
#include "tools/ToolDrawListBounds.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

// Serves as both width and height, so the tests rely on a square window.
constexpr int Side = GLTestContext::Width;

// The viewport the tools draw into: the whole test window, with identity matrices, as the
// viewport panel gives them.
void ViewportMatrices()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

std::vector<unsigned char> Pixel(int x, int y)
{
    return ReadBackRGBA(x, y, 1, 1);
}

} // namespace

class ToolDrawListGLTest : public GLTest {};

TEST_F(ToolDrawListGLTest, TheStartCrossReachesTenPixelsEachWayInHalfWhite)
{
    KVX_Viewport viewport;
    viewport.SetViewportRect(0, 0, Side, Side);
    KVX_Tool tool;
    KVX_ToolDrawList list(Side, Side);
    {
        KVX_ToolDrawScope scope(list);
        tool.DrawStartMarker(nullptr, &viewport);
    }
    ViewportMatrices();
    ReplayToolDrawList(list);
    // The lines run along pixel edges at the centre: the brighter of the two pixel rows
    // (or columns) beside an edge is the one the white pass lit.
    const int c = Side / 2;
    const auto brighter = [](int x0, int y0, int x1, int y1) { return std::max(Pixel(x0, y0)[0], Pixel(x1, y1)[0]); };
    // Half-transparent white over black gives 0.5 x 255, about 128; the tolerance of 2 absorbs
    // rounding. The offsets 5, 7 and 9 lie within the ten-pixel arms, and 14 below lies past their
    // end.
    EXPECT_NEAR(brighter(c + 5, c, c + 5, c - 1), 128, 2);
    EXPECT_NEAR(brighter(c, c - 7, c - 1, c - 7), 128, 2);
    EXPECT_NEAR(brighter(c - 9, c, c - 9, c - 1), 128, 2);
    EXPECT_EQ(brighter(c + 14, c, c + 14, c - 1), 0);
    EXPECT_EQ(brighter(c + 5, c + 5, c + 5, c - 6), 0);
    // The replay leaves blending and the line width as it found them.
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLfloat width = 0.0f;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(width, 1.0f);
}

TEST_F(ToolDrawListGLTest, DottedLinesPutOnePointOnEachPixelAlternatingBlackAndWhite)
{
    // Mid grey reads back as 128, so black dots, white dots and untouched background can all be
    // told apart.
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    KVX_ToolDrawList list(Side, Side);
    {
        KVX_ToolDrawScope scope(list);
        list.MatrixMode(KVX_DrawMatrix::Projection);
        list.LoadIdentity();
        // One unit per pixel with y up, so the end points below are pixel numbers. The list loads
        // this itself, over the identity projection set before the replay.
        list.Ortho(0.0f, Side, 0.0f, Side, -1.0f, 1.0f);
        list.Begin(KVX_DrawPrimitive::Points);
        const float a[3] = {10.0f, 20.0f, 0.0f}, b[3] = {40.0f, 20.0f, 0.0f};
        DrawDottedPixelLine(a, b, Side, Side, 255);
        list.End();
    }
    ViewportMatrices();
    ReplayToolDrawList(list);
    // Covers pixels 9 to 41, one more than the line at each end: pixel x starts at byte 4 * (x -
    // 9), so index 4 * 32 is pixel 41.
    const std::vector<unsigned char> row = ReadBackRGBA(9, 20, 33, 1);
    EXPECT_EQ(row[0], 128); // left of the line
    for (int x = 10; x <= 40; ++x) {
        const unsigned char here = row[4 * (x - 9)], next = row[4 * (x - 8)];
        EXPECT_TRUE(here == 0 || here == 255) << x;
        if (x < 40) {
            EXPECT_NE(here, next) << x;
        }
    }
    EXPECT_EQ(row[4 * 32], 128); // right of it
}

TEST_F(ToolDrawListGLTest, TheCursorsHotspotPixelLandsOnThePointer)
{
    KVX_Viewport viewport;
    viewport.SetViewportRect(0, 0, Side, Side);
    TWEMImageMap cursor;
    cursor.SetSize(8, 8, 4);
    unsigned char* p = cursor.GetPixels();
    // Opaque red everywhere; alpha must be set because the cursor is drawn blended.
    for (int i = 0; i < 64; ++i) p[4 * i] = 255, p[4 * i + 3] = 255;
    // Hotspot (2, 3) from the top left; rows are stored bottom first.
    unsigned char* hot = p + 4 * ((8 - 1 - 3) * 8 + 2);
    hot[0] = 0, hot[1] = 255;
    KVX_Tool tool;
    tool.CursorImage = &cursor;
    tool.CursorHotspot.x = 2;
    tool.CursorHotspot.y = 3;
    KVX_ToolDrawList list(Side, Side);
    {
        KVX_ToolDrawScope scope(list);
        tool.DrawOverlay(nullptr, &viewport, 0.25f, -0.25f);
    }
    ViewportMatrices();
    ReplayToolDrawList(list);
    // The pointer in pixels: (0.25 + 1) / 2 is 5/8 of the width and (-0.25 + 1) / 2 is 3/8 of the
    // height, counted from the bottom.
    const int x = Side * 5 / 8, y = Side * 3 / 8;
    EXPECT_EQ(Pixel(x, y)[1], 255);
    EXPECT_EQ(Pixel(x, y)[0], 0);
    // The neighbours must still be red: a cursor shifted by one pixel would put the green one
    // there.
    EXPECT_EQ(Pixel(x - 1, y)[0], 255);
    EXPECT_EQ(Pixel(x, y + 1)[0], 255);
}

TEST_F(ToolDrawListGLTest, RotationTablesAreWhatTheModelViewStackComposes)
{
    TWEMMatrix4 table[RotationTableSize];
    const float axis[3] = {1.0f, 2.0f, -0.5f}, pivot[3] = {0.3f, -1.5f, 2.0f};
    BuildRotationTable(table, 137.0f, axis, pivot);
    glMatrixMode(GL_MODELVIEW);
    // Entry i holds i + 1 hundredths of the full angle, so entry 17 is 18 x 1.37 = 24.66 degrees.
    for (int i : {0, 17, 64, 99}) {
        glLoadIdentity();
        // GL applies the call issued last to a point first: the pivot moves to the origin, the
        // rotation follows, then the pivot moves back.
        glTranslatef(pivot[0], pivot[1], pivot[2]);
        glRotatef(137.0f * static_cast<float>(i + 1) * 0.01f, axis[0], axis[1], axis[2]);
        glTranslatef(-pivot[0], -pivot[1], -pivot[2]);
        float gl[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, gl);
        for (int k = 0; k < 16; ++k) EXPECT_NEAR(table[i].m[k], gl[k], 2e-6f) << i << " " << k;
    }
    glLoadIdentity();
}

// Whatever a list's replay lights lies inside one of its bounds' rectangles, with the
// matrices the viewport panel starts the replay from (pixels, y down), for the tools'
// own overlays and for lists that move, scale and widen what they draw.
TEST_F(ToolDrawListGLTest, EveryPixelAReplayLightsLiesInTheListsBounds)
{
    KVX_Viewport viewport;
    viewport.SetViewportRect(0, 0, Side, Side);
    TWEMImageMap cursor, grey;
    cursor.SetSize(9, 5, 4);
    std::fill(cursor.GetPixels(), cursor.GetPixels() + cursor.GetByteCount(), 255);
    grey.SetSize(4, 4, 1);
    std::fill(grey.GetPixels(), grey.GetPixels() + grey.GetByteCount(), 200);
    KVX_Tool tool;
    tool.CursorImage = &cursor;
    // The tools' overlays use coordinates from -1 to 1, so they need identity matrices in place of
    // the pixel matrices the replay starts with. The last case draws in pixels and leaves those
    // alone.
    const auto identity = [](KVX_ToolDrawList& list) {
        list.MatrixMode(KVX_DrawMatrix::Projection);
        list.LoadIdentity();
        list.MatrixMode(KVX_DrawMatrix::ModelView);
        list.LoadIdentity();
    };
    struct Case {
        const char* Name;
        std::function<void(KVX_ToolDrawList&)> Draw;
        // The expected number of bounds; 0 leaves the number unchecked.
        size_t Rectangles;
    };
    const Case cases[] =
        {
            {"the start marker", [&](KVX_ToolDrawList& l) { identity(l), tool.DrawStartMarker(nullptr, &viewport); },
             0},
            {"the cursor", [&](KVX_ToolDrawList& l) { identity(l), tool.DrawOverlay(nullptr, &viewport, 0.3f, -0.4f); },
             1},
            {"a ring in the viewport's coordinates",
             [&](KVX_ToolDrawList& l) {
        identity(l);
        l.LineWidth(3.0f);
        l.Begin(KVX_DrawPrimitive::LineLoop);
        // The step is 2 pi / 32, so 32 points go once round and the loop's closing line is as long
        // as the others.
        for (int i = 0; i < 32; ++i)
            l.Vertex(-0.2f + 0.3f * std::cos(0.19635f * i), 0.1f + 0.3f * std::sin(0.19635f * i));
        l.End();
             },
             1},
            {"wide lines and points, moved and scaled",
             [&](KVX_ToolDrawList& l) {
        l.LineWidth(5.0f);
        l.Begin(KVX_DrawPrimitive::Lines);
        l.Vertex(20.0f, 30.0f);
        l.Vertex(90.0f, 35.0f);
        l.End();
        l.PushMatrix();
        // Under this move and scale the points land at (170, 184) and (210, 200); their size stays
        // 7 pixels, since GL does not scale it by the matrix.
        l.Translate(150.0f, 160.0f, 0.0f);
        l.Scale(2.0f, 2.0f, 1.0f);
        l.PointSize(7.0f);
        l.Begin(KVX_DrawPrimitive::Points);
        l.Vertex(10.0f, 12.0f);
        l.Vertex(30.0f, 20.0f);
        l.End();
        l.PopMatrix();
        l.TexturedQuad(&grey, 200.0f, 20.0f, 240.0f, 50.0f);
             },
             3},
               };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        KVX_ToolDrawList list(Side, Side);
        {
            KVX_ToolDrawScope scope(list);
            c.Draw(list);
        }
        const std::vector<KVX_DrawListBounds> bounds = ToolDrawListBounds(list);
        if (c.Rectangles) EXPECT_EQ(bounds.size(), c.Rectangles);
        ASSERT_FALSE(bounds.empty());
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glViewport(0, 0, Side, Side);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Bottom and top are swapped, which makes y run down as it does in the bounds.
        glOrtho(0.0, Side, Side, 0.0, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        ReplayToolDrawList(list);
        const std::vector<unsigned char> pixels = ReadBackRGBA(0, 0, Side, Side);
        int lit = 0, outside = 0;
        int64_t area = 0;
        // Overlapping rectangles count twice, so the sum is never less than the area they cover.
        for (const KVX_DrawListBounds& b : bounds) area += int64_t(b.X1 - b.X0) * (b.Y1 - b.Y0);
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x) {
                // Row y from the top is row Side - 1 - y of the read-back.
                const unsigned char* p = &pixels[(size_t(Side - 1 - y) * Side + size_t(x)) * 4];
                // Only colour counts as lit; black strokes on the black background are not seen
                // here.
                if (!p[0] && !p[1] && !p[2]) continue;
                ++lit;
                const bool inside = std::any_of(bounds.begin(), bounds.end(), [&](const KVX_DrawListBounds& b) {
                    // X1 and Y1 are exclusive.
                    return x >= b.X0 && x < b.X1 && y >= b.Y0 && y < b.Y1;
                });
                outside += inside ? 0 : 1;
            }
        // Without a lit pixel the next check would pass on an empty picture, and without the area
        // limit one rectangle over everything would pass too.
        EXPECT_GT(lit, 0);
        EXPECT_EQ(outside, 0);
        EXPECT_LT(area, int64_t(Side) * Side / 2) << "not the whole viewport";
    }
}
