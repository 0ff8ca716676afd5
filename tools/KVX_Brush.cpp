/*
 * Gives brushes their shared base: option sliders, the list of stroke points and two outline
 * drawings. AppendPoint fills Points as a stroke grows, DrawPathPreview reads them back together
 * with StrokeStart, and ClearBrushPoints empties them. Both drawings go to the current tool draw
 * list, and do nothing without one. They draw in black and in white, so that the lines show on
 * light and dark pictures.
 */
#include "tools/KVX_Brush.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMLanguage.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Viewport.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_ToolDrawList.h"

#include <algorithm>

namespace {

constexpr int SizeTextID = 110, SizeHelpTextID = 111;
constexpr int StrengthTextID = 112, StrengthHelpTextID = 113;
constexpr int HardnessTextID = 134, HardnessHelpTextID = 135;

} // namespace

KVX_Brush::KVX_Brush()
{
    // The KVX_Tool constructor has already run, so these two steps adjust its flags and keep the
    // other bits.
    BehaviourFlags &= ~RefusesMirrorPainting;
    BehaviourFlags |= HonoursAngleFade | MirrorPaintingAllowed;
}

KVX_Brush::~KVX_Brush() = default;

int32_t KVX_Brush::GetCullingMethod() const
{
    KVX_WorkerManager* managers = GetManagers();
    return managers && managers->CullingManager ? managers->CullingManager->GetRequestedCullingMethod() : 0;
}

void KVX_Brush::CreateParameters()
{
    KVX_Parameter* size = AddPercentParameter(UIText(SizeTextID), UIText(SizeHelpTextID), GetSizePtr(), 0.001f, 1.0f);
    size->ReshapeBrushAfterChange = 1;
    size->QuadraticResponse = 1;
    AddPercentParameter(UIText(StrengthTextID), UIText(StrengthHelpTextID), GetStrengthPtr(), 0.01f, 1.0f)
        ->ReshapeBrushAfterChange = 1;
    AddPercentParameter(UIText(HardnessTextID), UIText(HardnessHelpTextID), GetHardnessPtr(), 0.0f, 1.0f)
        ->ReshapeBrushAfterChange = 1;
}

void KVX_Brush::ClearBrushPoints()
{
    // Destroys the points too, so a reference from AppendPoint must not be used after this.
    Points.clear();
}

KVX_Brush_Point& KVX_Brush::AppendPoint(float x, float y)
{
    // Each point has its own allocation, so the returned reference stays valid when the vector
    // grows.
    auto point = std::make_unique<KVX_Brush_Point>();
    point->X = x;
    point->Y = y;
    point->Weight = 0.0f;
    // Taken before the push: the first point gets 0, the fourth gets 3.
    point->Index = static_cast<int32_t>(Points.size());
    Points.push_back(std::move(point));
    return *Points.back();
}

bool KVX_Brush::ApplyAtPoint(KVX_Mesh*, KVX_Viewport*, float, float)
{
    return false;
}

bool KVX_Brush::IsPointInside(KVX_Viewport*, float, float, const KVX_Brush_Point&)
{
    return true;
}

void KVX_Brush::DrawRectangle(KVX_Viewport* viewport, float x, float y, float w, float h)
{
    KVX_ToolDrawList* list = KVX_ToolDrawList::Target();
    if (!list) return;
    // Viewport coordinates run from -1 to 1, so a pixel is 2 / Width: 0.0025 at 800 pixels. The
    // max prevents a division by zero; without a viewport both outlines coincide.
    const float px = viewport ? 2.0f / static_cast<float>(std::max(viewport->Width, 1)) : 0.0f;
    const float py = viewport ? 2.0f / static_cast<float>(std::max(viewport->Height, 1)) : 0.0f;
    list->LineWidth(1.0f);
    for (int pass = 0; pass < 2; ++pass) {
        const float grey = pass == 0 ? 1.0f : 0.0f;
        const float hw = pass == 0 ? w : w + px, hh = pass == 0 ? h : h + py;
        list->Colour(grey, grey, grey, 1.0f);
        list->Begin(KVX_DrawPrimitive::LineLoop);
        const float corners[4][2] = {{x - hw, y - hh}, {x + hw, y - hh}, {x + hw, y + hh}, {x - hw, y + hh}};
        for (const auto& c : corners) list->Vertex(c[0], c[1]);
        list->End();
    }
}

void KVX_Brush::DrawRectangle2D(KVX_Viewport* viewport, float x, float y, float halfWidth, float halfHeight)
{
    DrawRectangle(viewport, x, y, halfWidth, halfHeight);
}

void KVX_Brush::DrawPathPreview(float x, float y, bool closing, bool markers, int32_t firstIndex)
{
    KVX_ToolDrawList* list = KVX_ToolDrawList::Target();
    // Returning before the first push keeps the matrix stacks balanced, and front() and back()
    // below need a point.
    if (!list || Points.empty()) return;
    list->MatrixMode(KVX_DrawMatrix::Projection);
    list->PushMatrix();
    list->LoadIdentity();
    list->MatrixMode(KVX_DrawMatrix::ModelView);
    list->PushMatrix();
    list->LoadIdentity();

    // The wide black pass must come first: the narrow white one then leaves a dark rim on both
    // sides.
    for (int pass = 0; pass < 2; ++pass) {
        const float grey = pass == 0 ? 0.0f : 1.0f;
        list->Colour(grey, grey, grey, 1.0f);
        list->LineWidth(pass == 0 ? 3.0f : 1.0f);
        list->Begin(KVX_DrawPrimitive::Lines);
        for (size_t i = 0; i + 1 < Points.size(); ++i) {
            // A segment is judged by its end point: with points 0 to 3 and firstIndex 2, 1-2 and
            // 2-3 are drawn.
            if (Points[i + 1]->Index < firstIndex) continue;
            list->Vertex(Points[i]->X, Points[i]->Y);
            list->Vertex(Points[i + 1]->X, Points[i + 1]->Y);
        }
        // The segments to the pointer ignore firstIndex, so even a single point gives a line.
        list->Vertex(Points.back()->X, Points.back()->Y);
        list->Vertex(x, y);
        if (closing) {
            list->Vertex(Points.front()->X, Points.front()->Y);
            list->Vertex(x, y);
        }
        list->End();
    }
    list->LineWidth(1.0f);
    if (markers) {
        for (int pass = 0; pass < 2; ++pass) {
            const float grey = pass == 0 ? 0.0f : 1.0f;
            list->Colour(grey, grey, grey, 1.0f);
            list->PointSize(pass == 0 ? 3.0f : 1.0f);
            list->Begin(KVX_DrawPrimitive::Points);
            list->Vertex(StrokeStart.x, StrokeStart.y);
            for (const auto& point : Points)
                if (point->Index >= firstIndex) list->Vertex(point->X, point->Y);
            list->Vertex(x, y);
            list->End();
        }
        list->PointSize(1.0f);
    }

    // Each pop needs its own matrix mode selected; the list is left in ModelView.
    list->MatrixMode(KVX_DrawMatrix::Projection);
    list->PopMatrix();
    list->MatrixMode(KVX_DrawMatrix::ModelView);
    list->PopMatrix();
}
