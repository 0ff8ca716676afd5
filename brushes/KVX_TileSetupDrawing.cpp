// The brush tile's reference as the viewports show it: the plane's rectangle, the
// cylinder's axis, sides and ends, the sphere's meridians and outline, the reference's axes
// while the tool is current, and the drag's indicator. Scene points are projected with the
// viewport's view-projection and drawn in viewport coordinates; every shape is drawn wide
// and dark, then thin and light.
//
// Map of this file:
//   helpers        projection, the two passes, the stipple
//   the overlay    DrawOverlay
//   shapes         plane, cylinder, sphere, TileShade
#include "brushes/KVX_TileSetupTool.h"

#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/Random.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_ToolDrawList.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <cmath>

namespace {

// ==== helpers ====

constexpr float ReferenceAlpha = 0.15f;
// The angle steps of the cylinder and the sphere.
constexpr float ReferencePi = 3.14159f;

// Null while there are no managers; the overlay and the shapes each ask again and draw nothing
// then.
KVX_BrushTileManager* ReferenceTiles()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->BrushTileManager : nullptr;
}

// The reference's frame: its centre and its X, Y and Z axes (the rotation's columns).
struct ReferenceFrame {
    float Centre[3];
    float Axis[3][3];

    // Copies the centre and axes, so a frame must be built after UpdateTileTransform and does not
    // follow later changes.
    explicit ReferenceFrame(const KVX_BrushTileManager& tiles)
    {
        const float* m = tiles.TileRotationMatrix.m;
        for (int a = 0; a < 3; ++a) {
            Centre[a] = tiles.TileCentre[a];
            // Axis a is column a of a matrix stored row after row in fours: the Y axis (a = 1) is
            // m[1], m[5] and m[9]. The fourth column is not read; the position comes from
            // TileCentre.
            for (int k = 0; k < 3; ++k) Axis[a][k] = m[4 * k + a];
        }
    }
    // centre + x X + y Y + z Z, projected into the viewport.
    void Vertex(KVX_ToolDrawList& list, const KVX_Viewport& viewport, float x, float y, float z) const
    {
        // x, y and z are lengths along the reference's own axes, so the shapes can be written as
        // if centred at the origin and unrotated. The projected depth is passed on with the
        // position.
        float p[3], v[3];
        for (int k = 0; k < 3; ++k) p[k] = Centre[k] + x * Axis[0][k] + y * Axis[1][k] + z * Axis[2][k];
        viewport.WorldToViewport(p, v);
        list.Vertex(v[0], v[1], v[2]);
    }
};

// Black stipple, then white in its gaps.
template <class Draw>
void StippledTwice(KVX_ToolDrawList& list, Draw draw)
{
    // draw runs twice and must emit the same vertices each time without setting a colour, or the
    // white dashes would not fall into the black ones' gaps. On return the stipple is off, while
    // the line width is 1 and the colour is white.
    list.LineWidth(1.0f);
    list.LineStipple(true, 1, 0xAAAA);
    list.Colour(0.0f, 0.0f, 0.0f, ReferenceAlpha);
    draw();
    list.LineStipple(true, 1, 0x5555);
    list.Colour(1.0f, 1.0f, 1.0f, ReferenceAlpha);
    draw();
    list.LineStipple(false);
}

} // namespace

// ==== the overlay ====

void KVX_TileSetupTool::DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    KVX_ToolDrawList* list = KVX_ToolDrawList::Target();
    KVX_BrushTileManager* tiles = ReferenceTiles();
    // Without a brush image and its texture there is no reference to show, so the drag indicators
    // are left out too.
    if (!list || !viewport || !tiles || !tiles->HasBrushImage || !tiles->TileBrushTexture) return;
    // Has to come before the shapes and the axes, which read the matrix and the centre from the
    // manager.
    tiles->UpdateTileTransform(viewport);
    KVX_WorkerManager* managers = GetManagers();
    const KVX_ToolManager* tools = managers ? managers->ToolManager : nullptr;
    const KVX_ViewportManager* views = managers ? managers->ViewportManager : nullptr;
    // The overlay can also be drawn while another tool is current; the reference then appears
    // without its axes.
    const bool current = tools && tools->GetCurrentTool() == this;
    if (!current) {
        list->Blend(true);
        list->DepthTest(false);
    }
    // Pushed in depth, the reference trembles by a quarter pixel so that it shows it moves.
    bool pushed = false;
    if (ButtonState.State == 0 && MoveMode && IsDepth() && RandomBelow(2)) {
        // A result of 0, 1 or 2 becomes -1, 0 or 1. The projected range of -1 to 1 spans the
        // viewport, so one pixel is 2 / Width and a step of 0.5 / Width is a quarter of it:
        // 0.000625 at a width of 800. The lower bound of 1 keeps an empty viewport from dividing
        // by zero.
        const float jx = float(RandomBelow(3) - 1) * 0.5f / float(std::max(viewport->Width, 1));
        const float jy = float(RandomBelow(3) - 1) * 0.5f / float(std::max(viewport->Height, 1));
        // The shift goes onto a pushed projection matrix, so it moves the whole shape and can be
        // taken back exactly. The mode returns to ModelView before the shapes are drawn.
        list->MatrixMode(KVX_DrawMatrix::Projection);
        list->PushMatrix();
        list->Translate(jx, jy, 0.0f);
        list->MatrixMode(KVX_DrawMatrix::ModelView);
        pushed = true;
    }
    switch (tiles->BrushTilingStyle) {
    case 1: DrawTilePlane(viewport); break;
    case 2: DrawTileCylinder(viewport); break;
    case 3: DrawTileSphere(viewport); break;
    // Any other style has no shape, but the axes and the indicator below are still drawn.
    default: break;
    }
    // Popped only if pushed, to keep the matrix stack balanced, and before the axes, which
    // therefore do not tremble.
    if (pushed) {
        list->MatrixMode(KVX_DrawMatrix::Projection);
        list->PopMatrix();
        list->MatrixMode(KVX_DrawMatrix::ModelView);
    }
    if (current) {
        list->DepthTest(true);
        // Clearing the depth keeps anything drawn earlier from hiding the axes, while the depth
        // test still sorts the axes among themselves.
        list->ClearDepth();
        const ReferenceFrame frame(*tiles);
        // Growing with Zoom keeps the axes' size on screen: DrawTileSphere turns a length into
        // viewport units by dividing by Zoom, so a Zoom of 8 gives a length of 2 and again 0.25 of
        // a unit.
        const float length = viewport->Zoom / 4.0f;
        const float colours[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (int pass = 0; pass < 2; ++pass) {
            list->LineWidth(pass == 0 ? 3.0f : 1.0f);
            for (int a = 0; a < 3; ++a) {
                const float* c = colours[a];
                if (pass == 0) list->Colour(0.0f, 0.0f, 0.0f, ReferenceAlpha);
                else list->Colour(c[0], c[1], c[2], ReferenceAlpha);
                list->Begin(KVX_DrawPrimitive::Lines);
                frame.Vertex(*list, *viewport, 0.0f, 0.0f, 0.0f);
                // The length goes into the one coordinate that belongs to axis a; the other two
                // stay 0.
                frame.Vertex(*list, *viewport, a == 0 ? length : 0.0f, a == 1 ? length : 0.0f, a == 2 ? length : 0.0f);
                list->End();
            }
        }
        list->LineWidth(1.0f);
    }
    // Reset on both paths, so the indicators and later drawing start without blending or depth
    // test.
    list->Blend(false);
    list->DepthTest(false);
    // The reference may show in several viewports, but the indicator only in the current one and
    // only while the button is held.
    if (ButtonState.State == 0 && views && views->GetCurrentViewport() == viewport) {
        if (MoveMode) {
            if (IsDepth()) DrawZoomIndicator(mesh, viewport, x, y);
            else DrawDirectionDrag(mesh, viewport, x, y);
        } else if (RotateMode) {
            if (IsDepth()) DrawHorizontalDrag(mesh, viewport, x, y);
            else DrawDirectionDrag(mesh, viewport, x, y);
        }
    }
}

// ==== shapes ====

float KVX_TileSetupTool::TileShade(const KVX_Viewport& viewport, const TWEMMatrix4& matrix, float a, float b, float c)
{
    const float* m = matrix.m;
    float d[3];
    // Turns (a, b, c), given along the reference's axes, into a scene direction, using the same
    // matrix columns as ReferenceFrame.
    for (int k = 0; k < 3; ++k) d[k] = a * m[4 * k] + b * m[4 * k + 1] + c * m[4 * k + 2];
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A direction of almost no length is left undivided; its product with the eye direction is
    // then about 0 and the shade about 0.625.
    if (length > 1e-30f)
        for (float& v : d) v /= length;
    const float* e = viewport.EyeDirection;
    // Maps the cosine between the direction and EyeDirection from -1..1 to 0.25..1, so that no
    // part turns fully black: 1 gives 1, 0 gives 0.625 and -1 gives 0.25. This range holds for an
    // EyeDirection of unit length.
    return ((d[0] * e[0] + d[1] * e[1] + d[2] * e[2]) + 1.0f) * 0.5f * 0.75f + 0.25f;
}

void KVX_TileSetupTool::DrawTilePlane(KVX_Viewport* viewport)
{
    KVX_ToolDrawList* list = KVX_ToolDrawList::Target();
    const KVX_BrushTileManager* tiles = ReferenceTiles();
    if (!list || !viewport || !tiles) return;
    const ReferenceFrame frame(*tiles);
    // Half sizes, since the rectangle lies around the centre in the plane of the X and Y axes.
    const float w = tiles->TileWidth / 2.0f, h = tiles->TileHeight / 2.0f;
    for (int pass = 0; pass < 2; ++pass) {
        const float grey = pass == 0 ? 0.0f : 1.0f;
        list->LineWidth(pass == 0 ? 3.0f : 1.0f);
        // The centre point grows with the line in the dark pass, which leaves a dark border around
        // the light one.
        list->PointSize(pass == 0 ? 8.0f : 4.0f);
        list->Colour(grey, grey, grey, ReferenceAlpha);
        list->Begin(KVX_DrawPrimitive::LineLoop);
        frame.Vertex(*list, *viewport, -w, -h, 0.0f);
        frame.Vertex(*list, *viewport, w, -h, 0.0f);
        frame.Vertex(*list, *viewport, w, h, 0.0f);
        frame.Vertex(*list, *viewport, -w, h, 0.0f);
        list->End();
        list->Begin(KVX_DrawPrimitive::Points);
        frame.Vertex(*list, *viewport, 0.0f, 0.0f, 0.0f);
        list->End();
    }
    // Width and point size go back to 1, as the list keeps them for whatever is drawn next.
    list->LineWidth(1.0f);
    list->PointSize(1.0f);
}

void KVX_TileSetupTool::DrawTileCylinder(KVX_Viewport* viewport)
{
    KVX_ToolDrawList* list = KVX_ToolDrawList::Target();
    const KVX_BrushTileManager* tiles = ReferenceTiles();
    if (!list || !viewport || !tiles) return;
    const ReferenceFrame frame(*tiles);
    const TWEMMatrix4& rotation = tiles->TileRotationMatrix;
    // TileWidth is the cylinder's diameter and TileHeight its length along the Y axis, from -h to
    // h.
    const float r = tiles->TileWidth / 2.0f, h = tiles->TileHeight / 2.0f;
    const auto rim = [&](float angle, float end) {
        // Angle 0 lies on the X axis and a quarter turn on the Z axis; end is the height along Y.
        frame.Vertex(*list, *viewport, r * std::cos(angle), end, r * std::sin(angle));
    };
    // The axis and seven side lines, stippled.
    StippledTwice(*list, [&] {
        list->Begin(KVX_DrawPrimitive::Lines);
        frame.Vertex(*list, *viewport, 0.0f, -h, 0.0f);
        frame.Vertex(*list, *viewport, 0.0f, h, 0.0f);
        // Starts at 1 because the side at angle 0 is drawn solid below. The steps are 45 degrees:
        // k = 2 gives about 1.5708, the side on the Z axis.
        for (int k = 1; k < 8; ++k) {
            const float angle = float(k) * 2.0f * ReferencePi / 8.0f;
            rim(angle, -h);
            rim(angle, h);
        }
        list->End();
    });
    // Solid: the radii and the side at angle 0, and the two ends, shaded by their facing.
    const float shadeOut = TileShade(*viewport, rotation, 1.0f, 0.0f, 0.0f);
    for (int pass = 0; pass < 2; ++pass) {
        list->LineWidth(pass == 0 ? 3.0f : 1.0f);
        const auto shade = [&](float grey) {
            // The dark pass ignores the shade, so the same drawing code serves both passes.
            list->Colour(pass == 0 ? 0.0f : grey, pass == 0 ? 0.0f : grey, pass == 0 ? 0.0f : grey, ReferenceAlpha);
        };
        // One shade serves the radii and the side line, as they all lie towards the X axis, the
        // direction shadeOut was computed for.
        shade(shadeOut);
        list->Begin(KVX_DrawPrimitive::Lines);
        for (const float end : {-h, h}) {
            frame.Vertex(*list, *viewport, 0.0f, end, 0.0f);
            rim(0.0f, end);
        }
        rim(0.0f, -h);
        rim(0.0f, h);
        list->End();
        for (const float end : {-h, h}) {
            list->Begin(KVX_DrawPrimitive::LineLoop);
            // One vertex per degree; the loop joins 359 back to 0, so 360 is not repeated.
            for (int k = 0; k < 360; ++k) {
                const float angle = float(k) * 2.0f * ReferencePi / 360.0f;
                // The colour is set before each vertex, which lets the shade run around the rim.
                // The direction uses the same cosine and sine as rim, so it points outwards from
                // the axis at that vertex.
                shade(TileShade(*viewport, rotation, std::cos(angle), 0.0f, std::sin(angle)));
                rim(angle, end);
            }
            list->End();
        }
    }
    list->LineWidth(1.0f);
    // The two ends of the axis, drawn last so that they lie over the lines.
    for (int pass = 0; pass < 2; ++pass) {
        const float grey = pass == 0 ? 0.0f : 1.0f;
        list->PointSize(pass == 0 ? 4.0f : 2.0f);
        list->Colour(grey, grey, grey, ReferenceAlpha);
        list->Begin(KVX_DrawPrimitive::Points);
        frame.Vertex(*list, *viewport, 0.0f, -h, 0.0f);
        frame.Vertex(*list, *viewport, 0.0f, h, 0.0f);
        list->End();
    }
    list->PointSize(1.0f);
}

void KVX_TileSetupTool::DrawTileSphere(KVX_Viewport* viewport)
{
    KVX_ToolDrawList* list = KVX_ToolDrawList::Target();
    const KVX_BrushTileManager* tiles = ReferenceTiles();
    if (!list || !viewport || !tiles) return;
    const ReferenceFrame frame(*tiles);
    const TWEMMatrix4& rotation = tiles->TileRotationMatrix;
    const float r = tiles->TileWidth / 2.0f;
    // The point of the half meridian at azimuth angle, polar step s of 180 (pole to pole).
    const auto direction = [](float angle, int s, float* d) {
        // Runs from pole to pole along Y: step 0 gives (0, -1, 0), step 90 the equator and step
        // 180 (0, 1, 0), up to rounding. The result has unit length, so it serves as a position
        // once multiplied by r and directly as a direction for TileShade.
        const float polar = float(s) * ReferencePi / 180.0f;
        d[0] = std::sin(polar) * std::cos(angle);
        d[1] = -std::cos(polar);
        d[2] = std::sin(polar) * std::sin(angle);
    };
    StippledTwice(*list, [&] {
        // Seven half meridians 45 degrees apart; the one at azimuth 0 is left to the solid, shaded
        // strip below.
        for (int k = 1; k < 8; ++k) {
            const float angle = float(k) * 2.0f * ReferencePi / 8.0f;
            list->Begin(KVX_DrawPrimitive::LineStrip);
            for (int s = 0; s <= 180; ++s) {
                float d[3];
                direction(angle, s, d);
                frame.Vertex(*list, *viewport, r * d[0], r * d[1], r * d[2]);
            }
            list->End();
        }
    });
    float centre[3];
    // Only the centre is projected. The outline is built around it in viewport units, so it keeps
    // facing the viewer however the reference is turned.
    viewport->WorldToViewport(frame.Centre, centre);
    // A zero Zoom or Aspect is replaced by 1, since both are divisors below.
    const float zoom = viewport->Zoom != 0.0f ? viewport->Zoom : 1.0f;
    const float aspect = viewport->Aspect != 0.0f ? viewport->Aspect : 1.0f;
    // With r = 2, Zoom 8 and Aspect 0.5, rx is 0.25 and ry is 0.5.
    const float rx = r / zoom, ry = rx / aspect;
    for (int pass = 0; pass < 2; ++pass) {
        const float grey = pass == 0 ? 0.0f : 1.0f;
        list->LineWidth(pass == 0 ? 3.0f : 1.0f);
        list->PointSize(pass == 0 ? 4.0f : 2.0f);
        list->Colour(grey, grey, grey, ReferenceAlpha);
        list->Begin(KVX_DrawPrimitive::Points);
        list->Vertex(centre[0], centre[1], centre[2]);
        list->End();
        list->Begin(KVX_DrawPrimitive::LineLoop);
        for (int k = 0; k < 360; ++k) {
            const float angle = float(k) * 2.0f * ReferencePi / 360.0f;
            // All outline points take the centre's depth, as the outline is flat and not part of
            // the sphere's surface.
            list->Vertex(centre[0] + rx * std::cos(angle), centre[1] + ry * std::sin(angle), centre[2]);
        }
        list->End();
        // The meridian at azimuth 0, shaded by where each of its points faces.
        list->Begin(KVX_DrawPrimitive::LineStrip);
        // Both ends are included, 181 points, because a strip does not close itself and has to
        // reach the second pole.
        for (int s = 0; s <= 180; ++s) {
            float d[3];
            direction(0.0f, s, d);
            // A point's direction from the centre is also the way the surface faces there, so d is
            // passed on without the radius.
            const float g = pass == 0 ? 0.0f : TileShade(*viewport, rotation, d[0], d[1], d[2]);
            list->Colour(g, g, g, ReferenceAlpha);
            frame.Vertex(*list, *viewport, r * d[0], r * d[1], r * d[2]);
        }
        list->End();
    }
    list->LineWidth(1.0f);
    list->PointSize(1.0f);
}
