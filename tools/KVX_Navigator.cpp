// The navigator base and the navigation services: press, release and drag of every view
// navigator (lock, navigation step, auto-center pick and glide), their overlay, the zoom
// about a pointer position and the navigation entries of the viewport menus.
//
// Map of this file:
//   helpers           managers, the scene box
//   navigator base    construction, press and release, drag, overlay, deactivation
//   services          ZoomViewportAtPoint, HandleNavigationMenuEvent
#include "tools/KVX_Navigator.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/WEMEvent.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_NavigationManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"

#include <algorithm>
#include <cmath>

// ==== helpers ====

namespace {

// Posted by OnMouse when the button is released over a view that is not locked.
constexpr int32_t RefitWithAutoViewEvent = 7019;
// Posted at the end of ZoomViewportAtPoint, once the new look-at and zoom are set.
constexpr int32_t RefitViewportEvent = 7018;

// The menu entries of the viewport panels.
constexpr int32_t CopyAllViewportsEntry = 536257;
constexpr int32_t PasteAllViewportsEntry = 536258;
constexpr int32_t CopyViewportEntry = 536259;
constexpr int32_t PasteViewportEntry = 536260;
constexpr int32_t UndoNavigationEntry = 536261;
constexpr int32_t RedoNavigationEntry = 536262;

// Drags add this to the longest drag, so that the glide also advances with every event.
constexpr float GlideStepPerDrag = 0.025f;

// Null while there is no worker manager, so callers test the result before use.
KVX_ViewportManager* NavigatorViews()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->ViewportManager : nullptr;
}

KVX_ObjectManager* NavigatorObjects()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->ObjectManager : nullptr;
}

bool IsFinite3(const float* p)
{
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

} // namespace

// One glide for the whole process, created at the first call: OnMouse fills it at the press, and
// OnMotion reads it during the drag, whichever navigator is active.
KVX_NavigationGlide& NavigationGlide()
{
    static KVX_NavigationGlide glide;
    return glide;
}

// Fits the projection to the scene's bounds. Without a viewport manager the box from -1 to 1 on
// each axis is used.
void RefitViewToScene(KVX_Viewport* viewport)
{
    KVX_ViewportManager* views = NavigatorViews();
    if (!viewport) return;
    float boxMin[3] = {-1.0f, -1.0f, -1.0f}, boxMax[3] = {1.0f, 1.0f, 1.0f};
    if (views) views->GetSceneBounds(viewport, boxMin, boxMax);
    viewport->SetupProjection(boxMin, boxMax);
}

// A point with a NaN or infinite coordinate is dropped here and the camera keeps its look-at, so
// callers can pass on a converted point untested. Without an object manager the look-at is set
// with no scene centre or size.
void SetLookAtInScene(KVX_Viewport* viewport, const float* point)
{
    if (!viewport || !IsFinite3(point)) return;
    if (KVX_ObjectManager* objects = NavigatorObjects())
        viewport->SetLookAt(point, objects->SceneCentre, objects->SceneSize, true);
    else viewport->SetLookAt(point, nullptr, 0.0f, false);
}

// ==== navigator base ====

KVX_Navigator::KVX_Navigator()
{
    SetName("%s", "Navigator");
    BehaviourFlags &= ~HoldsCamerasDuringStroke;
    BehaviourFlags |= SymmetryAware | DragsOutsidePanel;
}

bool KVX_Navigator::IsAutoCenterActive() const
{
    const KVX_Application* app = GetApplication();
    return OffersAutoCenter() && app && app->AutoCenter;
}

// State 0 is the press, 1 the release. The base tool is asked first, and its refusal ends the
// event. False is also the answer for a locked view, which is reported at the press only.
bool KVX_Navigator::OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y)
{
    if (!KVX_Tool::OnMouse(mesh, viewport, button, state, x, y) || !viewport) return false;
    KVX_WorkerManager* managers = GetManagers();
    KVX_ViewportManager* views = NavigatorViews();
    KVX_NavigationGlide& glide = NavigationGlide();
    if (state == 0) {
        if (viewport->IsViewLocked()) {
            ReportViewportLocked(viewport);
            return false;
        }
        if (viewport->IsCameraHeld()) viewport->Hold = 0;
        if (managers) {
            managers->InvalidateViewDependent();
            // Comes before the auto-center code below, which already moves the look-at.
            if (managers->NavigationManager) managers->NavigationManager->BeginNavigation(viewport);
        }
    } else if (state == 1) {
        if (viewport->IsViewLocked()) return false;
        PostEventID(RefitWithAutoViewEvent);
    }
    // Drops the previous drag's target, so that OnMotion cannot glide toward it when this press
    // finds none.
    glide.AutoCenterTargetValid = 0;
    if (state != 0) return true;

    bool found = false;
    if (IsAutoCenterActive() && views) {
        views->ViewChanging = 0;
        // The pick and the conversions below go through the projection, so it is fitted to the
        // scene first.
        RefitViewToScene(viewport);
        KVX_MeshRoot* picked = nullptr;
        int32_t polygon = -1;
        float hit[3] = {0.0f, 0.0f, 0.0f};
        if (views->FindClosestPolygon(viewport, picked, polygon, x, y, 0, 1, hit)) {
            auto* pickedMesh = dynamic_cast<KVX_Mesh*>(picked);
            if (!pickedMesh) return false;
            KVX_Object* object = pickedMesh->GetObject();
            KVX_Mesh* target = object && object->Mesh ? object->Mesh.get() : pickedMesh;
            int32_t vertex = -1, second = -1;
            float point[3], secondPoint[3];
            // Without a utility manager the vertex stays -1, and the press ends as if nothing had
            // been hit.
            if (managers && managers->UtilityManager)
                managers->UtilityManager->FindClosestPolygonElement(target, viewport, polygon, x, y, vertex, second,
                                                                    point, secondPoint, true, false);
            // The vertex only confirms the pick; the glide heads for the hit point itself.
            if (vertex >= 0 && vertex < target->GetVCount()) {
                viewport->ViewportToWorld(hit, glide.GlideTarget);
                // The look-at moves along the view direction to the depth of the hit: the
                // picture stays where it is.
                float lookAt[3];
                // Only the depth is replaced: a look-at at (0, 0, 0.8) in viewport space with a
                // hit at depth 0.5 becomes (0, 0, 0.5).
                viewport->WorldToViewport(viewport->LookAt, lookAt);
                lookAt[2] = hit[2];
                float moved[3];
                viewport->ViewportToWorld(lookAt, moved);
                SetLookAtInScene(viewport, moved);
                // Read back after the move, so the glide starts from the look-at the viewport now
                // holds.
                viewport->GetLookAt(glide.GlideStart);
                glide.AutoCenterTargetValid = IsFinite3(glide.GlideTarget) ? 1 : 0;
                found = glide.AutoCenterTargetValid != 0;
            }
        }
    }
    // Reached when auto-center is off, the pick missed or the target was not finite.
    if (!found && views) views->AutoFocusDepth();
    return true;
}

bool KVX_Navigator::OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    if (!KVX_Tool::OnMotion(mesh, viewport, x, y) || !viewport || viewport->IsViewLocked()) return false;
    KVX_ViewportManager* views = NavigatorViews();
    if (UsesLiveRedraw() && views) views->ViewChanging = 1;
    // Added on every accepted motion, with or without a glide: 40 events add 1.0 before
    // ScaleMotion is applied.
    LongestDragDistance += GlideStepPerDrag;
    const KVX_NavigationGlide& glide = NavigationGlide();
    if (!(IsAutoCenterActive() && glide.AutoCenterTargetValid)) return true;
    // The clamp keeps the look-at between start and target, however long the drag.
    const float t = std::clamp(ScaleMotion(LongestDragDistance), 0.0f, 1.0f);
    if (SkipsAutoCenterGlide()) return true;
    float lookAt[3];
    // Blends from the fixed start, not the current look-at, so the place depends on t alone: from
    // 0 to 8 with t = 0.25 gives 2.
    for (int a = 0; a < 3; ++a) lookAt[a] = glide.GlideStart[a] * (1.0f - t) + glide.GlideTarget[a] * t;
    SetLookAtInScene(viewport, lookAt);
    return true;
}

void KVX_Navigator::DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    KVX_Tool::DrawOverlay(mesh, viewport, x, y);
    // The drag marks are drawn only while the button is down; the base overlay above is drawn
    // either way.
    if (ButtonState.State != 0) return;
    if (IsDepth()) DrawHorizontalDrag(mesh, viewport, x, y);
    else DrawDirectionDrag(mesh, viewport, x, y);
}

void KVX_Navigator::Deactivate()
{
    KVX_ViewportManager* views = NavigatorViews();
    if (!views) return;
    // Cleared before the redraw below, because a drag with live redraw leaves it at 1.
    views->ViewChanging = 0;
    if (KVX_Viewport* current = views->GetCurrentViewport()) {
        views->UpdateCurrentViewport(1);
        views->RedrawViewport(current);
    }
}

// ==== services ====

void ZoomViewportAtPoint(KVX_Viewport* viewport, float factor, float x, float y)
{
    if (!viewport) return;
    const float zoom = viewport->GetZoom();
    float z = zoom * factor;
    // When the limit cuts the zoom, the factor is recomputed so that the look-at shift below
    // matches the zoom really set. With zoom 8, factor 2 and scene scale 5, z drops from 16 to 10
    // and the factor becomes 1.25.
    const float limit = 2.0f * viewport->GetSceneScale();
    if (z > limit) {
        z = limit;
        factor = z / zoom;
    }
    // An empty scene has no scale: a zoom of 0 would collapse the camera.
    if (!(z > 0.0f) || !std::isfinite(z) || !std::isfinite(factor)) return;
    RefitViewToScene(viewport);
    float lookAt[3];
    viewport->WorldToViewport(viewport->LookAt, lookAt);
    // Keeps the point under the pointer in place, with x and y measured from the view's centre.
    // For x = 100 and factor 0.5 the look-at moves to 50; the remaining distance of 50 shows as
    // 100 again at the halved zoom.
    const float point[3] = {x - x * factor, y - y * factor, lookAt[2]};
    float moved[3];
    viewport->ViewportToWorld(point, moved);
    SetLookAtInScene(viewport, moved);
    // Set after the conversions above, which need the old zoom.
    viewport->SetZoom(z);
    if (KVX_ViewportManager* views = NavigatorViews()) views->RedrawViewport(viewport);
    PostEventID(RefitViewportEvent);
}

// Returns true in every case, including a null event, a missing manager or an unknown entry, so
// the result does not tell whether anything was done.
bool HandleNavigationMenuEvent(WEMEvent* event)
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_NavigationManager* navigation = managers ? managers->NavigationManager : nullptr;
    if (!event || !navigation) return true;
    switch (event->GetID()) {
    case CopyAllViewportsEntry: navigation->CopyAllViewports(); break;
    case PasteAllViewportsEntry: navigation->PasteAllViewports(); break;
    case CopyViewportEntry: navigation->CopyViewport(); break;
    case PasteViewportEntry: navigation->PasteViewport(); break;
    case UndoNavigationEntry: navigation->UndoNavigation(); break;
    case RedoNavigationEntry: navigation->RedoNavigation(); break;
    default: break;
    }
    return true;
}
