// What every tool draws over the viewport (its cursor, the cross at the stroke start, the
// stippled drag indicators, the brush outline) and how drags become angles. Drawing goes
// to the current draw list (KVX_ToolDrawList) in viewport coordinates; each operation puts
// back what it changes: blending, stipple and texturing off, line width and point size 1.
//
// Map of this file:
//   stipple and markers    the two-pass stipple, the start cross
//   overlays               cursor, zoom squares, horizontal and direction drags
//   brush shape            outline points or the adjustment preview
//   drag maths             DragResponse, DragToAngle(s), viewport deltas, culling
#include "tools/KVX_Tool.h"

#include "brushes/KVX_BrushShapeManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMMatrix4.h"
#include "foundation/TWEMSystem.h"
#include "materials/TWEMImageMap.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Viewport.h"
#include "tools/KVX_ToolDrawList.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <cmath>

namespace {

// ==== stipple and markers ====

float PixelsWide(const KVX_Viewport* viewport)
{
    // At least 1, even for a missing viewport or one of zero width, because callers divide by the
    // result.
    return viewport ? static_cast<float>(std::max(viewport->Width, 1)) : 1.0f;
}

float PixelsHigh(const KVX_Viewport* viewport)
{
    return viewport ? static_cast<float>(std::max(viewport->Height, 1)) : 1.0f;
}

// Every stippled indicator draws twice: black dashes, then white ones in the gaps.
template <class Draw>
void TwoPassStipple(KVX_ToolDrawList& list, Draw draw)
{
    // The two patterns are complements bit for bit, so the white dashes fill the black gaps only
    // if both passes emit the same lines. The pass number lets the callback vary other things,
    // such as the point size. Blending and stipple are still on afterwards; EndIndicator must
    // follow.
    list.Blend(true);
    list.LineWidth(1.0f);
    list.LineStipple(true, 1, 0xAAAA);
    list.Colour(0.0f, 0.0f, 0.0f, 0.5f);
    draw(0);
    list.LineStipple(true, 1, 0x5555);
    list.Colour(1.0f, 1.0f, 1.0f, 0.5f);
    draw(1);
}

// Undoes what TwoPassStipple and its callbacks set. The colour is left as it was last set.
void EndIndicator(KVX_ToolDrawList& list)
{
    list.PointSize(1.0f);
    list.LineWidth(1.0f);
    list.LineStipple(false);
    list.Blend(false);
}

int BrushAdjustmentMode()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers && managers->ToolManager ? managers->ToolManager->GetBrushAdjustmentMode() : 0;
}

} // namespace

void KVX_Tool::DrawStartMarker(KVX_Mesh*, KVX_Viewport* viewport)
{
    KVX_ToolDrawList* list = KVX_ToolDrawList::Target();
    if (!list) return;
    // Viewport coordinates run over two units across the width, so 20 / width is ten pixels. At a
    // width of 1000 an arm is 0.02 units long, and the separate dy keeps the cross even in a
    // viewport that is not square.
    const float dx = 20.0f / PixelsWide(viewport), dy = 20.0f / PixelsHigh(viewport);
    list->Blend(true);
    // A black cross three pixels wide goes first and a white one of one pixel on top, which leaves
    // a dark rim that shows on light and dark backgrounds.
    for (int pass = 0; pass < 2; ++pass) {
        const float grey = pass == 0 ? 0.0f : 1.0f;
        list->LineWidth(pass == 0 ? 3.0f : 1.0f);
        list->Colour(grey, grey, grey, 0.5f);
        list->Begin(KVX_DrawPrimitive::Lines);
        list->Vertex(StrokeStart.x - dx, StrokeStart.y);
        list->Vertex(StrokeStart.x + dx, StrokeStart.y);
        list->Vertex(StrokeStart.x, StrokeStart.y - dy);
        list->Vertex(StrokeStart.x, StrokeStart.y + dy);
        list->End();
    }
    list->LineWidth(1.0f);
    list->Blend(false);
}

// ==== overlays ====

void KVX_Tool::DrawOverlay(KVX_Mesh*, KVX_Viewport* viewport, float x, float y)
{
    // Cleared before the early return, so it is reset even when there is no cursor image or draw
    // list.
    MotionSinceDraw = 0;
    TWEMImageMap* image = UsesAlternateCursor() ? AlternateCursorImage : CursorImage;
    KVX_ToolDrawList* list = KVX_ToolDrawList::Target();
    if (!image || !list) return;
    // The hotspot pixel lands on the pointer.
    const float rx = x - 2.0f * static_cast<float>(CursorHotspot.x) / PixelsWide(viewport);
    // CursorHotspot.y counts from the top of the image while the raster position is its bottom
    // row. For an image 32 pixels high with the hotspot in row 0 the term is 2 * 32 - 2 = 62, or
    // 31 pixels below the pointer.
    const float ry = y - (2.0f * static_cast<float>(image->GetHeight() - CursorHotspot.y) - 2.0f) / PixelsHigh(viewport);
    list->RasterPos(rx, ry);
    // Four bytes per pixel mean an alpha channel, the one case that needs blending.
    const bool alpha = image->GetBytesPerPixel() == 4;
    if (alpha) list->Blend(true);
    list->DrawPixels(image);
    if (alpha) list->Blend(false);
}

void KVX_Tool::DrawZoomIndicator(KVX_Mesh* mesh, KVX_Viewport* viewport, float, float y)
{
    KVX_ToolDrawList* list = KVX_ToolDrawList::Target();
    if (!list) return;
    // Dragging up or down shifts the phase of all five squares, so they seem to grow or shrink
    // around the stroke start.
    const float e = ScaleMotion(y - StrokeStart.y);
    TwoPassStipple(*list, [&](int) {
        for (int j = 0; j < 5; ++j) {
            float g = static_cast<float>(j) / 5.0f + e;
            // Wraps the phase back into 0 to 1, so a square that leaves at one end comes back at
            // the other. With e = 0.3 the last one has 0.8 + 0.3 = 1.1, becomes 0.1 and is drawn
            // with a half side of 0.2. A negative phase of -0.3 becomes 0.7.
            if (g < 0.0f || g > 1.0f) g -= std::floor(g);
            const float h = 2.0f * g;
            list->Begin(KVX_DrawPrimitive::LineLoop);
            list->Vertex(StrokeStart.x - h, StrokeStart.y - h);
            list->Vertex(StrokeStart.x + h, StrokeStart.y - h);
            list->Vertex(StrokeStart.x + h, StrokeStart.y + h);
            list->Vertex(StrokeStart.x - h, StrokeStart.y + h);
            list->End();
        }
    });
    // Must come before the start marker, whose cross would otherwise be drawn stippled.
    EndIndicator(*list);
    DrawStartMarker(mesh, viewport);
}

void KVX_Tool::DrawHorizontalDrag(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float)
{
    // Drawn before the draw list is tested, which works because the marker makes the same test
    // itself. It switches blending off at its end, and TwoPassStipple turns it on again.
    DrawStartMarker(mesh, viewport);
    KVX_ToolDrawList* list = KVX_ToolDrawList::Target();
    if (!list) return;
    const float d = ScaleMotion(x - StrokeStart.x);
    TwoPassStipple(*list, [&](int pass) {
        list->Begin(KVX_DrawPrimitive::Lines);
        list->Vertex(StrokeStart.x, StrokeStart.y);
        list->Vertex(StrokeStart.x + d, StrokeStart.y);
        list->End();
        // The black point is larger than the white one drawn over it, which gives the end of the
        // line a dark border.
        list->PointSize(pass == 0 ? 6.0f : 4.0f);
        list->Begin(KVX_DrawPrimitive::Points);
        list->Vertex(StrokeStart.x + d, StrokeStart.y);
        list->End();
    });
    EndIndicator(*list);
}

void KVX_Tool::DrawDirectionDrag(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    DrawStartMarker(mesh, viewport);
    KVX_ToolDrawList* list = KVX_ToolDrawList::Target();
    if (!list) return;
    const float dx = ScaleMotion(x - StrokeStart.x), dy = ScaleMotion(y - StrokeStart.y);
    TwoPassStipple(*list, [&](int pass) {
        // One end per axis: the horizontal line keeps the start's y and the vertical one its x.
        // Each is drawn only while its Direction toggle is on, so the indicator shows the parts of
        // the drag that count.
        const KVX_ToolPoint ends[2] = {{StrokeStart.x + dx, StrokeStart.y}, {StrokeStart.x, StrokeStart.y + dy}};
        const bool shown[2] = {IsHorizontal(), IsVertical()};
        for (int k = 0; k < 2; ++k) {
            if (!shown[k]) continue;
            list->Begin(KVX_DrawPrimitive::Lines);
            list->Vertex(StrokeStart.x, StrokeStart.y);
            list->Vertex(ends[k].x, ends[k].y);
            list->End();
            list->PointSize(pass == 0 ? 6.0f : 4.0f);
            list->Begin(KVX_DrawPrimitive::Points);
            list->Vertex(ends[k].x, ends[k].y);
            list->End();
        }
    });
    EndIndicator(*list);
}

// ==== brush shape ====

void KVX_Tool::DrawBrushShape(KVX_Viewport* viewport, float x, float y, const TWEMMatrix4* matrix)
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_BrushShapeManager* shapes = managers ? managers->BrushShapeManager : nullptr;
    KVX_ToolDrawList* list = KVX_ToolDrawList::Target();
    if (!viewport || !shapes || !list) return;
    const bool adjusting = BrushAdjustmentMode() != 0;
    // State 0 means that the button is down.
    const bool pressed = ButtonState.State == 0;
    if (adjusting) {
        matrix = nullptr;
        // During an adjustment the shape stays where the press began, as the drag changes the
        // brush and does not move it.
        if (pressed) x = StrokeStart.x, y = StrokeStart.y;
    }
    const float width = PixelsWide(viewport), height = PixelsHigh(viewport);
    list->MatrixMode(KVX_DrawMatrix::Projection);
    list->LoadIdentity();
    // From here one unit is one pixel, with y counted up from the bottom edge. The move to the
    // pointer sits in the projection, so the matrix and the scale set in the model view act about
    // the brush centre. Cutting the offset to whole pixels avoids a shift by fractions of a pixel
    // as the pointer moves.
    list->Ortho(0.0f, width, 0.0f, height, -10000.0f, 10000.0f);
    list->Translate(std::trunc(viewport->NDCToScreenX(x)), std::trunc(viewport->NDCToScreenY(-y)), 0.0f);
    list->MatrixMode(KVX_DrawMatrix::ModelView);
    list->LoadIdentity();
    if (matrix) list->MultMatrix(matrix->m);

    // The outline is sampled for GetSize and reused until size, hardness or whatever else
    // IsShapeCurrent looks at makes it stale.
    if (!shapes->IsShapeCurrent()) shapes->SampleShape(viewport, GetSize(), GetHardness());
    if (pressed && GetSize() > 1e-30f) {
        // During a stroke the effective size can differ from the sampled one, and scaling the
        // points saves a new sampling. Size 40 with an effective size of 20 gives 0.5. The test
        // above keeps a size of zero out of the division.
        const float k = GetEffectiveSize() / GetSize();
        list->Scale(k, k, 1.0f);
    }

    if (!adjusting) {
        const std::vector<KVX_BrushShapeManager::OutlinePoint>& points = shapes->GetOutlinePoints();
        struct Pass {
            bool Blended;
            float Grey, Alpha, Size, Dx, Dy;
        };
        // The order matters: two wide, faint dark passes form a soft shadow, the first moved one
        // unit right and down, and the opaque white points come last so that they stay on top.
        const Pass passes[3] = {{true, 0.0f, 0.025f, 7.0f, 1.0f, -1.0f},
                                {true, 0.0f, 0.03f, 4.0f, 0.0f, 0.0f},
                                {false, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f}};
        for (const Pass& pass : passes) {
            list->Blend(pass.Blended);
            list->PointSize(pass.Size);
            list->Colour(pass.Grey, pass.Grey, pass.Grey, pass.Alpha);
            list->Begin(KVX_DrawPrimitive::Points);
            for (const auto& p : points)
                list->Vertex(static_cast<float>(p.x) + pass.Dx, static_cast<float>(p.y) + pass.Dy);
            list->End();
        }
        list->Blend(false);
        list->PointSize(1.0f);
    } else {
        TWEMImageMap& preview = shapes->AdjustPreviewImage;
        const float hw = static_cast<float>(preview.GetWidth()) * 0.5f;
        const float hh = static_cast<float>(preview.GetHeight()) * 0.5f;
        list->Blend(true);
        // A nearly opaque white plate goes under the preview image, over the same rectangle
        // centred on the brush.
        list->Colour(1.0f, 1.0f, 1.0f, 0.85f);
        list->Begin(KVX_DrawPrimitive::Quads);
        list->Vertex(-hw, -hh);
        list->Vertex(hw, -hh);
        list->Vertex(hw, hh);
        list->Vertex(-hw, hh);
        list->End();
        list->Colour(1.0f, 1.0f, 1.0f, 1.0f);
        list->TexturedQuad(&preview, -hw, -hh, hw, hh);
        list->Blend(false);
    }
    // Both matrices end as identity, which is what drawing in viewport coordinates needs, with the
    // model view current. The previous matrices are not restored, so a caller that set its own
    // must save them.
    list->MatrixMode(KVX_DrawMatrix::Projection);
    list->LoadIdentity();
    list->MatrixMode(KVX_DrawMatrix::ModelView);
    list->LoadIdentity();
}

// ==== drag maths ====

float KVX_Tool::DragResponse(float pixels)
{
    // An infinite or NaN drag gives no turn instead of spreading into the angles and matrices.
    if (!std::isfinite(pixels)) return 0.0f;
    const float rounded = std::round(pixels);
    const float sign = rounded < 0.0f ? -1.0f : 1.0f;
    const float c = std::fabs(rounded);
    // Each segment gives its part of the pixels that reach it.
    const auto part = [c](float from, float length) { return std::clamp(c - from, 0.0f, length); };
    float degrees;
    if (WEMSystem().IsAltDown()) {
        // With Alt the response is finer: 100 pixels give 1 degree, 290 give 20, and each further
        // pixel 0.2. So 390 pixels turn by 40 degrees.
        degrees = part(0.0f, 100.0f) * 0.01f + part(100.0f, 190.0f) * 0.1f + std::max(c - 290.0f, 0.0f) * 0.2f;
    } else {
        // The first 10 pixels give 1 degree, the next 98 give 49 and the next 50 give 50, so 158
        // pixels make 100 degrees. Slow growth near the start allows small corrections.
        degrees = part(0.0f, 10.0f) * 0.1f + part(10.0f, 98.0f) * 0.5f + part(108.0f, 50.0f);
        // Past 158 pixels the angle moves in steps of 5 degrees. At 170 pixels, 12 / 5 = 2.4
        // rounds to 2 steps, which gives 110.
        if (c > 158.0f) degrees += std::round((c - 158.0f) / 5.0f) * 5.0f;
    }
    return sign * degrees;
}

void KVX_Tool::DragToAngle(KVX_Viewport* viewport, float x, float* angle, TWEMMatrix4* matrix)
{
    // Here x is a drag length in viewport units, two of which span the width: 0.1 at a width of
    // 1000 is 50 pixels, or 21 degrees before ScaleMotion. DragResponse works in degrees, and the
    // outputs are in radians.
    const float pixels = PixelsWide(viewport) * x * 0.5f;
    const float a = ScaleMotion(DragResponse(pixels)) * static_cast<float>(M_PI / 180.0);
    if (angle) *angle = a;
    if (!matrix) return;
    const float c = std::cos(a), s = std::sin(a);
    const float m[16] = {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::copy(m, m + 16, matrix->m);
}

void KVX_Tool::DragToAngles(KVX_Viewport* viewport, float x, float y, float* horizontal, float* vertical,
                            TWEMMatrix4* matrix)
{
    // Either angle pointer and the matrix may be null. The vertical drag is measured against the
    // height, so equal pixel distances give equal angles on both axes.
    const float toRadians = static_cast<float>(M_PI / 180.0);
    const float h = ScaleMotion(DragResponse(PixelsWide(viewport) * x * 0.5f)) * toRadians;
    const float v = ScaleMotion(DragResponse(PixelsHigh(viewport) * y * 0.5f)) * toRadians;
    if (horizontal) *horizontal = h;
    if (vertical) *vertical = v;
    if (!matrix) return;
    const float cv = std::cos(v), sv = std::sin(v), ch = std::cos(h), sh = std::sin(h);
    const TWEMMatrix4 aboutX = {{1, 0, 0, 0, 0, cv, -sv, 0, 0, sv, cv, 0, 0, 0, 0, 1}};
    const TWEMMatrix4 aboutY = {{ch, 0, -sh, 0, 0, 1, 0, 0, sh, 0, ch, 0, 0, 0, 0, 1}};
    // The product goes into the first argument. The vertical drag turns about x and the horizontal
    // one about y, and since the two turns do not commute, swapping the factors would change the
    // result.
    aboutY.Multiply(*matrix, aboutX);
}

bool KVX_Tool::IsVertexCulled(KVX_Mesh* mesh, int32_t vertex) const
{
    // Meshes keep no culling index map yet: the vertex is its own culling index.
    KVX_WorkerManager* managers = GetManagers();
    // Without a culling manager no vertex counts as culled.
    return managers && managers->CullingManager && managers->CullingManager->IsVertexCulled(mesh, vertex);
}

float KVX_Tool::ViewportDelta(KVX_Mesh*, KVX_Viewport* viewport, float a, float b, bool scaled) const
{
    const float d = b - a;
    return scaled && viewport ? d * viewport->GetEffectiveZoom() : d;
}

float KVX_Tool::ViewportDelta2D(KVX_Mesh*, KVX_Viewport* viewport, float out[2], float ax, float ay, float bx,
                                float by) const
{
    // The vertical part is also multiplied by Aspect. With zoom 2 and aspect 0.5 a drag of (0.1,
    // 0.2) gives (0.2, 0.2). Without a viewport both factors are 1. The return value repeats
    // out[1].
    const float k = viewport ? viewport->GetEffectiveZoom() : 1.0f;
    const float aspect = viewport ? viewport->Aspect : 1.0f;
    out[0] = k * (bx - ax);
    out[1] = k * (by - ay) * aspect;
    return out[1];
}
