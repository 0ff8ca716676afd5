// The box and lasso selection brushes: their regions, presses and releases, the mirrored
// dabs and the dotted outlines.
//
// Map of this file:
//   mirroring
//   KVX_BoxSelectionBrush
//   KVX_FreeHandSelectionBrush
#include "tools/selection/KVX_PathSelectionBrushes.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMLanguage.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "tools/DottedPixelLine.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <cmath>

// ==== mirroring ====

namespace path_brushes {

constexpr int BoxNameTextID = 865, BoxHelpTextID = 866;
constexpr int LassoNameTextID = 867, LassoHelpTextID = 868;

// After the path's own dab: its mirror images for MirrorX, MirrorY and both, over the
// region widened to take them in; the path is put back after each.
void MirrorDabs(KVX_DefaultBrush& brush, KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    KVX_WorkerManager* managers = GetManagers();
    const KVX_ToolManager* tools = managers ? managers->ToolManager : nullptr;
    constexpr uint32_t mirrors = KVX_Tool::MirrorPaintingAllowed | KVX_Tool::RefusesMirrorPainting;
    // Both bits have to be set for the mirrored dabs to run, so RefusesMirrorPainting does not
    // stop them here: the constructors below add it, and MirrorPaintingAllowed has to be present
    // as well.
    if (!tools || (brush.BehaviourFlags & mirrors) != mirrors) return;
    const bool mirrorX = tools->GetMirrorX(), mirrorY = tools->GetMirrorY();
    float* region = brush.Region;
    if (mirrorX) {
        // Makes the region symmetric about x = 0, so one region holds the path and its image: 0.2
        // to 0.6 becomes -0.6 to 0.6, and -0.8 to 0.1 becomes -0.8 to 0.8.
        const float t = std::max(region[2], -region[0]);
        region[0] = -t, region[2] = t;
    }
    if (mirrorY) {
        const float t = std::max(region[3], -region[1]);
        region[1] = -t, region[3] = t;
    }
    // Each image is a complete dab with its own measuring pass and peak, applied on top of the
    // weights the earlier dabs left.
    const auto dab = [&](bool nx, bool ny) {
        SelectionPath.Negate(nx, ny);
        brush.ApplyNormalisedDab(mesh, viewport, nx ? -x : x, ny ? -y : y);
        SelectionPath.Negate(nx, ny);
    };
    if (mirrorX) dab(true, false);
    if (mirrorY) dab(false, true);
    if (mirrorX && mirrorY) dab(true, true);
}

} // namespace path_brushes

// ==== KVX_BoxSelectionBrush ====

KVX_BoxSelectionBrush::KVX_BoxSelectionBrush()
{
    SetName("%s", UIText(path_brushes::BoxNameTextID));
    SetDescription("%s", UIText(path_brushes::BoxHelpTextID));
    IconTexture = FindTexture("SelectMarquee");
    BehaviourFlags |= UsesCullingSettings | RefusesMirrorPainting;
}

KVX_BoxSelectionBrush::~KVX_BoxSelectionBrush() = default;

// Worked out afresh from the press point, so the box can shrink as well as grow, and ordered
// whichever way the drag goes: from (0.5, 0.2) to (-0.1, 0.4) the region is -0.1, 0.2, 0.5, 0.4.
void KVX_BoxSelectionBrush::UpdateRegion(KVX_Viewport*, float x, float y)
{
    Region[0] = std::min(StrokeStart.x, x);
    Region[1] = std::min(StrokeStart.y, y);
    Region[2] = std::max(StrokeStart.x, x);
    Region[3] = std::max(StrokeStart.y, y);
}

bool KVX_BoxSelectionBrush::OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x,
                                    float y)
{
    if (!KVX_PathSelectionBrush::OnMouse(mesh, viewport, button, state, x, y)) return false;
    if (button != 0 || state != 1) return true;
    // The corners run round the box in turn, so the path does not cross itself, and its edges
    // coincide with the region's.
    SelectionPath.Set({Region[0], Region[1], Region[2], Region[1], Region[2], Region[3], Region[0], Region[3]});
    ApplyNormalisedDab(mesh, viewport, x, y);
    path_brushes::MirrorDabs(*this, mesh, viewport, x, y);
    SelectionPath.Free();
    return true;
}

void KVX_BoxSelectionBrush::DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    KVX_Tool::DrawOverlay(mesh, viewport, x, y);
    // State 0 is the press, so the outline shows during a drag; it is drawn from the press point
    // to the current pointer position, not from Region.
    if (!viewport || ButtonState.State != 0) return;
    const float sx = StrokeStart.x, sy = StrokeStart.y;
    const float corners[8] = {sx, sy, x, sy, x, y, sx, y};
    DrawDottedViewportPath(corners, 4, true, viewport->Width, viewport->Height);
}

// ==== KVX_FreeHandSelectionBrush ====

KVX_FreeHandSelectionBrush::KVX_FreeHandSelectionBrush()
{
    SetName("%s", UIText(path_brushes::LassoNameTextID));
    SetDescription("%s", UIText(path_brushes::LassoHelpTextID));
    IconTexture = FindTexture("SelectionFreehand");
    BehaviourFlags |= UsesCullingSettings | RefusesMirrorPainting;
}

KVX_FreeHandSelectionBrush::~KVX_FreeHandSelectionBrush() = default;

// The region can only grow here, so each stroke depends on the reset that OnMouse makes at the
// press.
void KVX_FreeHandSelectionBrush::UpdateRegion(KVX_Viewport*, float x, float y)
{
    Region[0] = std::min(Region[0], x);
    Region[1] = std::min(Region[1], y);
    Region[2] = std::max(Region[2], x);
    Region[3] = std::max(Region[3], y);
}

// The point and the region are updated together, so at the release the region bounds the whole
// path.
bool KVX_FreeHandSelectionBrush::OnMotion(KVX_Mesh*, KVX_Viewport* viewport, float x, float y)
{
    AppendPoint(x, y);
    UpdateRegion(viewport, x, y);
    return true;
}

// The press starts a new list of points, OnMotion extends it, and the release turns it into the
// path and applies the dabs.
bool KVX_FreeHandSelectionBrush::OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x,
                                         float y)
{
    if (!KVX_PathSelectionBrush::OnMouse(mesh, viewport, button, state, x, y)) return false;
    if (button != 0) return true;
    if (state == 0) {
        // Starts inside out, with the minimum above the maximum, so the first point within -1 to 1
        // sets all four sides: a press at (0.3, -0.2) gives 0.3, -0.2, 0.3, -0.2.
        Region[0] = Region[1] = 1.0f;
        Region[2] = Region[3] = -1.0f;
        ClearBrushPoints();
        AppendPoint(x, y);
        // The press point starts the path, so the region takes it in too.
        UpdateRegion(viewport, x, y);
        return true;
    }
    // A click without motion leaves a single point, which encloses nothing, so no dab is made.
    if (state != 1 || Points.size() <= 1) return true;
    std::vector<float> path;
    path.reserve(2 * Points.size());
    for (const auto& point : Points) {
        path.push_back(point->X);
        path.push_back(point->Y);
    }
    SelectionPath.Set(std::move(path));
    ApplyNormalisedDab(mesh, viewport, x, y);
    path_brushes::MirrorDabs(*this, mesh, viewport, x, y);
    // Freed after the mirrored dabs, which still negate and read the path.
    SelectionPath.Free();
    if (KVX_WorkerManager* managers = GetManagers())
        if (managers->ObjectManager) managers->ObjectManager->InvalidateDisplayLists();
    return true;
}

void KVX_FreeHandSelectionBrush::DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    KVX_Tool::DrawOverlay(mesh, viewport, x, y);
    // A line needs at least two points, so nothing is drawn until the pointer has moved.
    if (!viewport || ButtonState.State != 0 || Points.size() < 2) return;
    std::vector<float> trail;
    trail.reserve(2 * Points.size());
    for (const auto& point : Points) {
        trail.push_back(point->X);
        trail.push_back(point->Y);
    }
    DrawDottedViewportPath(trail.data(), int(trail.size() / 2), false, viewport->Width, viewport->Height);
}
