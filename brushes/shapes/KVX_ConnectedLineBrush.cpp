/*
 * Collects points into a path and fills it as a thick polyline. OnMouse sets the stroke-mode
 * flags, then sends the press to the base brush or appends a point itself. ApplyShapeStroke later
 * turns Points into quads, clears the StrokeMask shared through the brush shape manager, and fills
 * each quad as two triangles with RasterizeQuads. The stroke bounds grow in the same loop, so mask
 * and bounds come from the same corners.
 */
#include "brushes/shapes/KVX_ConnectedLineBrush.h"

#include "Renderer/Renderer4/KVX_ByteCoverTexel.h"
#include "Renderer/Renderer4/KVX_RasterSetup.h"
#include "Renderer/Renderer4/KVX_RowLockArray.h"
#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/shapes/LineSegmentQuads.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMLanguage.h"
#include "scene/KVX_Viewport.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>

namespace {

constexpr int LineBrushTextID = 414, LineBrushHelpTextID = 415;
constexpr int ClosePathTextID = 1471, ClosePathHelpTextID = 1472;
constexpr int LineFreehandTextID = 1468, LineFreehandHelpTextID = 1470;

KVX_WorkerManager* LineManagers()
{
    return GetManagers();
}

} // namespace

KVX_ConnectedLineBrush::KVX_ConnectedLineBrush()
{
    SetName("%s", UIText(LineBrushTextID));
    SetDescription("%s", UIText(LineBrushHelpTextID));
    DeferredApply = 1;
    ClearPointsAtPress = 0;
    UsesPointerSampler = 0;
    Freehand = 0;
    ClosePath = 0;
    ShapeMaskStroke = 1;
    IconTexture = FindTexture("PaintLine");
}

void KVX_ConnectedLineBrush::CreateParameters()
{
    KVX_GeometryBrush::CreateParameters();
    AddCheckBoxParameter(UIText(ClosePathTextID), UIText(ClosePathHelpTextID), &ClosePath);
    AddCheckBoxParameter(UIText(LineFreehandTextID), UIText(LineFreehandHelpTextID), &Freehand);
}

bool KVX_ConnectedLineBrush::OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x,
                                     float y)
{
    // The flags are set on every event, ahead of the base call, so a change of the option counts
    // from the next event without rebuilding the brush.
    if (Freehand) {
        ClearPointsAtPress = 1;
        UsesPointerSampler = 1;
        DeferredApply = 0;
        return KVX_GeometryBrush::OnMouse(mesh, viewport, button, state, x, y);
    }
    DeferredApply = 1;
    ClearPointsAtPress = 0;
    UsesPointerSampler = 0;
    if (button != 0 || state != 0) return true;
    // Only the press that finds no points goes through the base, which also arms the custom
    // mapping; later ones just extend the path already begun.
    if (Points.empty()) return KVX_GeometryBrush::OnMouse(mesh, viewport, button, state, x, y);
    AppendPoint(x, y);
    return true;
}

bool KVX_ConnectedLineBrush::OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    return KVX_GeometryBrush::OnMotion(mesh, viewport, x, y);
}

void KVX_ConnectedLineBrush::DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    KVX_Tool::DrawOverlay(mesh, viewport, x, y);
    KVX_WorkerManager* managers = LineManagers();
    const KVX_ToolManager* tools = managers ? managers->ToolManager : nullptr;
    if (tools && tools->IsToolKeyCaptured()) DrawPathPreview(x, y, ClosePath != 0, true, 0);
}

void KVX_ConnectedLineBrush::GetShapeBounds(float& x1, float& y1, float& x2, float& y2, float x, float y)
{
    GetPointBounds(x1, y1, x2, y2, x, y);
    // The quads reach half of Thickness to each side of a segment, so the full value leaves room
    // for the joins. With Thickness 0.1, points from -0.2 to 0.3 give -0.3 to 0.4.
    x1 -= Thickness;
    y1 -= Thickness;
    x2 += Thickness;
    y2 += Thickness;
}

void KVX_ConnectedLineBrush::ApplyShapeStroke(KVX_Mesh*, KVX_Viewport* viewport)
{
    KVX_WorkerManager* managers = LineManagers();
    KVX_BrushShapeManager* shapes = managers ? managers->BrushShapeManager : nullptr;
    // The box starts inside out so that corners can only open it. It is reset before the early
    // return, and with fewer than two points no quad is built and it stays inside out.
    StrokeBoundsMin = {1.0f, 1.0f};
    StrokeBoundsMax = {-1.0f, -1.0f};
    if (!shapes || !viewport) return;
    TWEMImageMap& mask = shapes->StrokeMask;
    mask.Fill(0);
    const int32_t W = mask.GetWidth(), H = mask.GetHeight();
    std::vector<KVX_LineSegmentQuad> quads;
    BuildLineSegmentQuads(Points, quads, ClosePath != 0, Thickness * 0.5f, viewport->Aspect);
    // A mask of another pixel size gives null here: nothing is drawn, but the loop still runs to
    // gather the bounds.
    unsigned char* pixels = mask.GetBytesPerPixel() == 1 ? mask.GetPixels() : nullptr;
    KVX_RowLockArray locks;
    locks.Resize(H);
    for (const KVX_LineSegmentQuad& quad : quads) {
        float c[4][3];
        for (int k = 0; k < 4; ++k) {
            const KVX_ToolPoint& p = quad.C[k];
            StrokeBoundsMin = {std::min(StrokeBoundsMin.x, p.x), std::min(StrokeBoundsMin.y, p.y)};
            StrokeBoundsMax = {std::max(StrokeBoundsMax.x, p.x), std::max(StrokeBoundsMax.y, p.y)};
            // Maps -1..1 onto 0..W: in a mask 200 wide, -1 becomes 0, 0 becomes 100 and 1 becomes
            // 200.
            c[k][0] = (p.x + 1.0f) * 0.5f * float(W);
            c[k][1] = (p.y + 1.0f) * 0.5f * float(H);
            c[k][2] = 0.0f;
        }
        if (!pixels || W <= 0 || H <= 0) continue;
        // Both halves keep the quad's corner order, which the one-sided test relies on. In a 200 x
        // 200 mask, a segment from (0, 0) to (1, 0) with half width 0.05 has corners (100, 105),
        // (100, 95), (200, 95), (200, 105), and each half measures +1000.
        RasterizeQuads(c[0], c[1], c[2], W, W, H, pixels, 1, false, locks);
        RasterizeQuads(c[0], c[2], c[3], W, W, H, pixels, 1, false, locks);
    }
    // Needed even when no quad was drawn, because the clear above already altered the mask.
    mask.MarkChanged();
}

void KVX_ConnectedLineBrush::RasterizeQuads(const float* c0, const float* c1, const float* c2, int32_t width,
                                            int32_t rowWidth, int32_t height, unsigned char* pixels,
                                            int32_t bytesPerPixel, bool twoSided, KVX_RowLockArray& rowLocks)
{
    if (!twoSided) {
        // Twice the signed area: (0, 0), (4, 0), (0, 3) gives 12, and swapping the last two
        // corners gives -12. The negated comparison also drops a triangle whose area is not a
        // number.
        const float s = (c2[1] - c0[1]) * (c1[0] - c0[0]) - (c1[1] - c0[1]) * (c2[0] - c0[0]);
        if (!(s >= 1e-30f)) return;
    }
    if (!pixels || height <= 0 || rowLocks.Count() < height) return;
    KVX_RasterSetup s;
    s.DestCorners[0] = {c0[0], c0[1], c0[2]};
    s.DestCorners[1] = {c1[0], c1[1], c1[2]};
    s.DestCorners[2] = {c2[0], c2[1], c2[2]};
    s.DestWidth = width;
    s.DestRowWidth = rowWidth;
    s.DestHeight = height;
    s.DestPixels = s.SnapshotPixels = pixels;
    s.DestBytesPerPixel = bytesPerPixel;
    s.RowLocks = rowLocks.Sections();
    KVX_ByteCoverTexel cover;
    KVX_TriangleRasterizer::Rasterize(s, cover);
}
