// The shape brush: options and the "Type" list, the input modes, the previews and the
// masks (ShapeMasks.cpp).
//
// Map of this file:
//   construction and options
//   the Type list        FormatShapeType
//   input                OnMouse
//   shape                corners, bounds, the mask
//   previews             rectangle, ellipse, polygon
#include "brushes/shapes/KVX_CombinedGeometryBrush.h"

#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "brushes/shapes/ShapeMasks.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/WEMEvent.h"
#include "scene/KVX_Viewport.h"
#include "tools/DottedPixelLine.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_ToolDrawList.h"
#include "tools/KVX_ToolManager.h"

#include <cmath>
#include <numbers>
#include <vector>

// Read by ApplyShapeStroke at the end of a stroke: nonzero adds the hard tip mask to what the mask
// builders get, provided that mask holds one byte per pixel.
unsigned char KVX_CombinedGeometryBrush::UseBrushShape = 0;
// The previews and the rectangle and ellipse mask builders all read this one flag, so the shape
// shown during the drag and the one painted start from the same reading of the two points.
unsigned char KVX_CombinedGeometryBrush::CreateFromCenter = 1;

namespace {

constexpr int ShapeBrushTextID = 406, ShapeBrushHelpTextID = 407;
constexpr int ShapeTypeTextID = 665, ShapeTypeHelpTextID = 666;
constexpr int UseBrushShapeTextID = 1626, UseBrushShapeHelpTextID = 1627;
constexpr int CreateFromCenterTextID = 1628, CreateFromCenterHelpTextID = 1629;
constexpr int ShapeFreehandTextID = 1468, ShapeFreehandHelpTextID = 1470;
constexpr int32_t ShapeOptionsEvent = 12015;
// Bounds every index into ShapeTypeTexts and must cover the class constants Rectangle, Ellipse and
// Polygon (0..2). A further type also needs a case in ApplyShapeStroke and in DrawOverlay.
constexpr int32_t ShapeTypeCount = 3;
// Name and help text of each entry of the Type list.
constexpr int ShapeTypeTexts[ShapeTypeCount][2] = {{416, 417}, {419, 420}, {906, 907}};
// The ellipse preview's steps, in degrees.
constexpr int EllipseStep = 5;

KVX_WorkerManager* ShapeManagers()
{
    return GetManagers();
}

// Null while there are no managers, so callers test the result before each use.
KVX_BrushShapeManager* ShapeShapes()
{
    KVX_WorkerManager* managers = ShapeManagers();
    return managers ? managers->BrushShapeManager : nullptr;
}

KVX_BrushTileManager* ShapeTiles()
{
    KVX_WorkerManager* managers = ShapeManagers();
    return managers ? managers->BrushTileManager : nullptr;
}

// Both matrices pushed and made identity: the viewport's own coordinates.
void PushShapeView(KVX_ToolDrawList& list)
{
    // Under two identity matrices, vertices are given in -1..1 across the viewport, the units of
    // StrokeStart and LastPoint. The model view is left selected, and each call needs one
    // PopShapeView.
    list.MatrixMode(KVX_DrawMatrix::Projection);
    list.PushMatrix();
    list.LoadIdentity();
    list.MatrixMode(KVX_DrawMatrix::ModelView);
    list.PushMatrix();
    list.LoadIdentity();
}

// The projection over the viewport's pixels.
void UsePixelProjection(KVX_ToolDrawList& list, float width, float height)
{
    // Overwrites the projection on top of the stack, so it belongs between PushShapeView and
    // PopShapeView; the pop then brings the caller's projection back.
    list.MatrixMode(KVX_DrawMatrix::Projection);
    list.LoadIdentity();
    list.Ortho(0.0f, width, 0.0f, height, -1.0f, 1.0f);
    list.MatrixMode(KVX_DrawMatrix::ModelView);
}

// Each matrix mode has its own stack, so the two pops need no reverse order. The model view ends
// up selected, as after PushShapeView.
void PopShapeView(KVX_ToolDrawList& list)
{
    list.MatrixMode(KVX_DrawMatrix::Projection);
    list.PopMatrix();
    list.MatrixMode(KVX_DrawMatrix::ModelView);
    list.PopMatrix();
}

} // namespace

// ==== construction and options ====

KVX_CombinedGeometryBrush::KVX_CombinedGeometryBrush()
{
    SetName("%s", UIText(ShapeBrushTextID));
    SetDescription("%s", UIText(ShapeBrushHelpTextID));
    // A polygon starts out drawn by dragging; OnMouse turns to corner-by-corner clicks only once
    // this is cleared.
    Freehand = 1;
    ShapeMaskStroke = 1;
    IconTexture = FindTexture("PaintGeometry");
}

// The enabled states are worked out here from ShapeType as it is at this moment: with Ellipse,
// "Create from Center" is enabled and "Freehand" is not.
void KVX_CombinedGeometryBrush::CreateParameters()
{
    KVX_GeometryBrush::CreateParameters();
    AddChoiceParameter(UIText(ShapeTypeTextID), UIText(ShapeTypeHelpTextID), &FormatShapeType, true);
    AddCheckBoxParameter(UIText(UseBrushShapeTextID), UIText(UseBrushShapeHelpTextID), &UseBrushShape);
    AddCheckBoxParameter(UIText(CreateFromCenterTextID), UIText(CreateFromCenterHelpTextID), &CreateFromCenter)
        ->SetEnabled(ShapeType == Rectangle || ShapeType == Ellipse);
    AddCheckBoxParameter(UIText(ShapeFreehandTextID), UIText(ShapeFreehandHelpTextID), &Freehand)
        ->SetEnabled(ShapeType == Polygon);
}

// ==== the Type list ====

bool KVX_CombinedGeometryBrush::FormatShapeType(WEMEvent* event)
{
    if (!event) return false;
    auto* parameter = GetThingyAs<KVX_Parameter>(event->TargetObjectID);
    // The handler is static, so the brush is reached through the option the event targets, then
    // that option's owner. The cast gives null for an owner of another class, and the request is
    // refused.
    auto* brush = parameter ? dynamic_cast<KVX_CombinedGeometryBrush*>(parameter->Owner) : nullptr;
    if (!brush) return false;
    const int32_t n = event->IntParameter;
    const bool listed = n >= 0 && n < ShapeTypeCount;
    switch (event->ID) {
    case KVX_Parameter::RequestItemName:
        // An index outside the list still counts as answered: the name becomes "ERROR" and the
        // help text stays empty.
        event->AddStringParameter(listed ? UIText(ShapeTypeTexts[n][0]) : "ERROR", 0);
        return true;
    case KVX_Parameter::RequestItemHelp:
        event->AddStringParameter(listed ? UIText(ShapeTypeTexts[n][1]) : "", 0);
        return true;
    // The answer goes back in the same field that carries the entry index for the other requests.
    case KVX_Parameter::RequestSelected: event->IntParameter = brush->ShapeType; return true;
    case KVX_Parameter::RequestChoose:
        // A type the list does not hold would build no mask and draw no preview.
        if (!listed) return false;
        // The new type is stored before the shapes are invalidated and the event is posted, so
        // whatever reacts to either reads the new value.
        brush->ShapeType = n;
        if (KVX_BrushShapeManager* shapes = ShapeShapes()) shapes->Invalidate();
        PostEventID(ShapeOptionsEvent);
        return true;
    case KVX_Parameter::RequestCount: event->IntParameters[0] = ShapeTypeCount; return true;
    default: return false;
    }
}

// ==== input ====

bool KVX_CombinedGeometryBrush::OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x,
                                        float y)
{
    // Worked out anew on every mouse call, before the base class sees it, because the type or
    // Freehand may have changed since the last one. A polygon without Freehand gives DeferredApply
    // 1 and the other two 0, so a new press keeps the corners already placed; every other case
    // gives 0, 1, 1.
    const bool clicks = ShapeType == Polygon && !Freehand;
    DeferredApply = clicks ? 1 : 0;
    ClearPointsAtPress = clicks ? 0 : 1;
    UsesPointerSampler = clicks ? 0 : 1;
    return KVX_GeometryBrush::OnMouse(mesh, viewport, button, state, x, y);
}

// ==== shape ====

void KVX_CombinedGeometryBrush::GetRectangleCorners(KVX_ToolPoint& a, KVX_ToolPoint& b) const
{
    const KVX_ToolPoint S = StrokeStart, C = LastPoint;
    if (CreateFromCenter) {
        // A is the pointer mirrored through the start, and B is the pointer itself. Start (0.2,
        // 0.1) with pointer (0.5, 0.3) gives A = (-0.1, -0.1) and B = (0.5, 0.3). The corners are
        // not sorted: A lies right of B when the drag goes left.
        a = {S.x - (C.x - S.x), S.y - (C.y - S.y)};
        b = {S.x + (C.x - S.x), S.y + (C.y - S.y)};
    } else {
        a = S;
        b = C;
    }
}

void KVX_CombinedGeometryBrush::GetShapeBounds(float& x1, float& y1, float& x2, float& y2, float x, float y)
{
    if (ShapeType == Rectangle || ShapeType == Ellipse) {
        KVX_ToolPoint a, b;
        GetRectangleCorners(a, b);
        // The pairs stay unsorted on purpose of direction: a drag from (-0.5, 0.5) down to (0.5,
        // -0.5) gives y1 = -0.5 and y2 = 0.5, while an upward drag gives y1 above y2. Callers must
        // not take x1, y1 for the minimum.
        x1 = a.x, y1 = b.y, x2 = b.x, y2 = a.y;
    } else if (ShapeType == Polygon) {
        GetPointBounds(x1, y1, x2, y2, x, y);
    }
}

void KVX_CombinedGeometryBrush::ApplyShapeStroke(KVX_Mesh*, KVX_Viewport*)
{
    KVX_BrushShapeManager* shapes = ShapeShapes();
    if (!shapes) return;
    TWEMImageMap& stroke = shapes->StrokeMask;
    KVX_ShapeMask mask;
    // With another pixel depth the mask keeps its default pixels and size, yet the builder below
    // is still called and its bounds are stored.
    if (stroke.GetBytesPerPixel() == 1) {
        mask.Pixels = stroke.GetPixels();
        mask.Width = stroke.GetWidth();
        mask.Height = stroke.GetHeight();
    }
    mask.UseBrushShape = UseBrushShape != 0;
    if (mask.UseBrushShape && shapes->HardTipMask.GetBytesPerPixel() == 1) {
        mask.Tip = shapes->HardTipMask.GetPixels();
        mask.TipWidth = shapes->HardTipMask.GetWidth();
        mask.TipHeight = shapes->HardTipMask.GetHeight();
    }
    KVX_ShapeBounds bounds;
    switch (ShapeType) {
    case Rectangle: bounds = BuildRectangleMask(mask, StrokeStart, LastPoint, CreateFromCenter != 0); break;
    case Ellipse: bounds = BuildEllipseMask(mask, StrokeStart, LastPoint, CreateFromCenter != 0); break;
    case Polygon: {
        std::vector<float> corners;
        corners.reserve(Points.size() * 2);
        // Flattened to x, y pairs, while the count passed on is in points: three corners make six
        // floats and a count of 3.
        for (const auto& point : Points) corners.insert(corners.end(), {point->X, point->Y});
        bounds = BuildPolygonMask(mask, corners.data(), int32_t(Points.size()));
        break;
    }
    // Leaves before MarkChanged, so an unknown type keeps the previous mask and stroke bounds.
    default: return;
    }
    // The builders get the map's raw pixel pointer, so the map has to be told of the change here.
    stroke.MarkChanged();
    StrokeBoundsMin = {bounds.MinX, bounds.MinY};
    StrokeBoundsMax = {bounds.MaxX, bounds.MaxY};
}

// ==== previews ====

void KVX_CombinedGeometryBrush::DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    switch (ShapeType) {
    case Rectangle: DrawRectanglePreview(viewport); break;
    case Ellipse: DrawEllipsePreview(viewport); break;
    case Polygon: DrawPolygonPreview(mesh, viewport, x, y); break;
    default: break;
    }
}

bool KVX_CombinedGeometryBrush::BeginImagePreview(KVX_ToolDrawList& list, KVX_DrawPrimitive primitive)
{
    KVX_BrushTileManager* tiles = ShapeTiles();
    TWEMImageMap* image =
        tiles && !UsesTiledBrushImage() && UsesBrushImage() ? tiles->GetCurrentColorizeTextureBrushImage() : nullptr;
    // Nothing has been set on the list yet, so after false the caller must not call
    // EndImagePreview; after true it must, once its vertices are in.
    if (!image) return false;
    list.Blend(true);
    list.Colour(1.0f, 1.0f, 1.0f, GetStrength());
    list.Texture(image);
    list.Begin(primitive);
    return true;
}

void KVX_CombinedGeometryBrush::EndImagePreview(KVX_ToolDrawList& list)
{
    list.End();
    list.Texture(nullptr);
    list.Blend(false);
}

void KVX_CombinedGeometryBrush::DrawRectanglePreview(KVX_Viewport* viewport)
{
    KVX_ToolDrawList* list = KVX_ToolDrawList::Target();
    // State 0 means the button is held. Leaving here, before PushShapeView, keeps the matrix
    // stacks balanced.
    if (!list || !viewport || ButtonState.State != 0) return;
    KVX_ToolPoint a, b;
    GetRectangleCorners(a, b);
    PushShapeView(*list);
    if (BeginImagePreview(*list, KVX_DrawPrimitive::Quads)) {
        // Texture corners are tied to A and B, not to left and right, so the image flips with the
        // drag. It is drawn first, in -1..1 units; the outline follows in pixels, over it.
        list->TexCoord(0.0f, 1.0f), list->Vertex(a.x, a.y);
        list->TexCoord(1.0f, 1.0f), list->Vertex(b.x, a.y);
        list->TexCoord(1.0f, 0.0f), list->Vertex(b.x, b.y);
        list->TexCoord(0.0f, 0.0f), list->Vertex(a.x, b.y);
        EndImagePreview(*list);
    }
    const int32_t W = viewport->Width, H = viewport->Height;
    UsePixelProjection(*list, float(W), float(H));
    const auto pixel = [&](float x, float y, float* out) {
        // Maps -1..1 to 0..W: x = -0.5 in a viewport 800 wide gives 200.
        out[0] = (x + 1.0f) * 0.5f * float(W);
        out[1] = (y + 1.0f) * 0.5f * float(H);
    };
    float corners[4][2];
    pixel(a.x, a.y, corners[0]);
    pixel(b.x, a.y, corners[1]);
    pixel(b.x, b.y, corners[2]);
    pixel(a.x, b.y, corners[3]);
    list->Begin(KVX_DrawPrimitive::Points);
    // The modulo joins the last corner to the first, closing the outline.
    for (int k = 0; k < 4; ++k) DrawDottedPixelLine(corners[k], corners[(k + 1) % 4], W, H, 255);
    list->End();
    PopShapeView(*list);
}

void KVX_CombinedGeometryBrush::DrawEllipsePreview(KVX_Viewport* viewport)
{
    KVX_ToolDrawList* list = KVX_ToolDrawList::Target();
    if (!list || !viewport || ButtonState.State != 0) return;
    // Drawing this preview also zeroes the stroke mask, even when the ellipse then proves too
    // small to show.
    if (KVX_BrushShapeManager* shapes = ShapeShapes()) shapes->StrokeMask.Fill(0);
    const KVX_ToolPoint S = StrokeStart, C = LastPoint;
    KVX_ToolPoint O = S, R = C;
    if (!CreateFromCenter) {
        // The drag spans the ellipse's box: from (-0.5, -0.5) to (0.5, 0.1) the centre O is (0,
        // -0.2), and R, half the span further, is (0.5, 0.1), the pointer again.
        O = {(S.x + C.x) * 0.5f, (S.y + C.y) * 0.5f};
        R = {O.x + static_cast<float>(double(C.x - S.x) * 0.5), O.y + static_cast<float>(double(C.y - S.y) * 0.5)};
    }
    const float W = float(viewport->Width), H = float(viewport->Height);
    const float CX = (O.x + 1.0f) * 0.5f * W, CY = (O.y + 1.0f) * 0.5f * H;
    // The absolute value drops the drag's direction, so unlike the rectangle's, this image never
    // flips.
    const float RX = std::fabs(CX - (R.x + 1.0f) * 0.5f * W), RY = std::fabs(CY - (R.y + 1.0f) * 0.5f * H);
    // Both radii must reach one pixel. The negated form also turns away NaN, and the return comes
    // before any matrix is pushed.
    if (!(RX * RX >= 1.0f) || !(RY * RY >= 1.0f)) return;
    PushShapeView(*list);
    UsePixelProjection(*list, W, H);
    // The rim at angle degrees, with its texture coordinates.
    struct Rim {
        float X, Y, U, V;
    };
    const auto rim = [&](int degrees) {
        const double t = double(float(degrees) / 180.0f) * std::numbers::pi;
        const float c = float(std::cos(t)), s = float(std::sin(t));
        // Angle 0 is the rightmost point with texture (1, 0.5); 90 degrees is (CX, CY + RY) with
        // (0.5, 1).
        return Rim{CX + RX * c, CY + RY * s, (c + 1.0f) * 0.5f, (s + 1.0f) * 0.5f};
    };
    if (BeginImagePreview(*list, KVX_DrawPrimitive::Triangles)) {
        // A fan of 72 triangles about the centre. The first runs from -5 to 0 degrees and the last
        // ends at 355, the same point as -5, so the rim closes without an extra step.
        for (int a = 0; a < 360; a += EllipseStep) {
            const Rim from = rim(a - EllipseStep), to = rim(a);
            list->TexCoord(0.5f, 0.5f), list->Vertex(CX, CY);
            list->TexCoord(from.U, from.V), list->Vertex(from.X, from.Y);
            list->TexCoord(to.U, to.V), list->Vertex(to.X, to.Y);
        }
        EndImagePreview(*list);
    }
    list->Begin(KVX_DrawPrimitive::Points);
    for (int a = 0; a < 360; a += EllipseStep) {
        const Rim from = rim(a - EllipseStep), to = rim(a);
        const float p[2] = {from.X, from.Y}, q[2] = {to.X, to.Y};
        DrawDottedPixelLine(p, q, viewport->Width, viewport->Height, 255);
    }
    list->End();
    PopShapeView(*list);
}

void KVX_CombinedGeometryBrush::DrawPolygonPreview(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    // The class is named so that the call does not come back to this brush's own DrawOverlay,
    // which would recurse without end.
    KVX_Tool::DrawOverlay(mesh, viewport, x, y);
    KVX_WorkerManager* managers = ShapeManagers();
    const KVX_ToolManager* tools = managers ? managers->ToolManager : nullptr;
    // The button state is not tested here, unlike in the other previews: corners placed by clicks
    // have to stay visible between presses, so the captured tool key decides.
    if (tools && tools->IsToolKeyCaptured()) DrawPathPreview(x, y, true, true, 0);
}
