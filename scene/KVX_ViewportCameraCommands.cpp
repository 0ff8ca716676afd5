// The viewport manager's commands that move cameras on the user's request: centring and
// zeroing one axis of the look-at point, panning, and framing one or all viewports.
//
// Map of this file:
//   centring and zeroing
//   panning
//   framing
#include "scene/KVX_ViewportManager.h"

#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_NavigationManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"

#include <cmath>
#include <deque>
#include <memory>

namespace {

// Moves viewport cameras when the user asks: it centres or zeroes one axis of the look-at point,
// pans, and frames the selection or the scene. The helpers fetch the managers on each call and do
// nothing when there are none. Centring, zeroing and framing record the camera for undo before
// they change it, while panning records nothing here. The commands end in RedrawViewport or
// UpdateCurrentViewport, which refit the projection to the scene.
constexpr int FramingSelectionText = 1186;
constexpr int FramingAllObjectsText = 1188;
constexpr int ViewportLockedText = 1461;

void RecordCamera(KVX_Viewport* viewport)
{
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->NavigationManager) managers->NavigationManager->PushNavigationUndo(viewport);
}

KVX_ObjectManager* CameraObjects()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->ObjectManager : nullptr;
}

// p x m for the row vector (x, y, z, 1); the views are orthographic.
void ProjectRow(const float* m, const float* p, float* out)
{
    // The translation sits in m[12] to m[14]. No w is computed or divided by, so a perspective
    // matrix would not project correctly here.
    for (int c = 0; c < 3; ++c) out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
}

// What a framing command frames: the selection (1), all objects (2) or nothing (0).
struct FramingChoice {
    int Mode = 0;
    int Text = 0;
};

// Sums the selected vertices of the meshes; a sum above 0 gives mode 1. Shift skips the count, so
// with 300 vertices selected a plain call gives 1 and a Shift call gives 2. With no objects the
// mode stays 0 and the callers skip FrameView.
FramingChoice ChooseFraming()
{
    FramingChoice choice;
    KVX_ObjectManager* objects = CameraObjects();
    if (!objects) return choice;
    std::deque<KVX_Object*> list;
    objects->GetObjects(list, 0);
    int64_t selected = 0;
    if (!WEMSystem().IsShiftDown())
        for (KVX_Object* object : list)
            if (object->Mesh) selected += object->Mesh->GetSelectedVertexCount();
    if (selected > 0) choice = {1, FramingSelectionText};
    else if (!list.empty()) choice = {2, FramingAllObjectsText};
    return choice;
}

KVX_Object* FramingObject()
{
    KVX_ObjectManager* objects = CameraObjects();
    return objects ? objects->GetCurrentObject() : nullptr;
}

} // namespace

// ==== centring and zeroing ====

void KVX_ViewportManager::CentreViewport(KVX_Viewport* v, int axis)
{
    if (!v || axis < 0 || axis > 2) return;
    // A held camera is still moved below, but without an undo step.
    if (!v->IsCameraHeld()) RecordCamera(v);
    float centre = 0.0f;
    if (KVX_ObjectManager* objects = CameraObjects()) {
        std::deque<KVX_Object*> list;
        bool first = true;
        float low = 0.0f, high = 0.0f;
        for (KVX_Object* object : objects->GetObjects(list, 0)) {
            if (!object->Mesh) continue;
            const float a = object->Mesh->DeformedBoxMin[axis], b = object->Mesh->DeformedBoxMax[axis];
            // The first mesh sets both ends, so meshes lying from 5 to 9 centre at 7 and the
            // starting 0 does not stretch the range.
            if (first || a < low) low = a;
            if (first || b > high) high = b;
            first = false;
        }
        // Without a mesh the centre stays 0, which is what ZeroViewport sets.
        if (!first) centre = 0.5f * (low + high);
    }
    float lookAt[3];
    v->GetLookAt(lookAt);
    lookAt[axis] = centre;
    v->SetLookAt(lookAt, nullptr, 0.0f, false);
    RedrawViewport(v);
}

void KVX_ViewportManager::ZeroViewport(KVX_Viewport* v, int axis)
{
    if (!v || axis < 0 || axis > 2) return;
    if (!v->IsCameraHeld()) RecordCamera(v);
    float lookAt[3];
    v->GetLookAt(lookAt);
    lookAt[axis] = 0.0f;
    v->SetLookAt(lookAt, nullptr, 0.0f, false);
    RedrawViewport(v);
}

// ==== panning ====

void KVX_ViewportManager::MoveViewport(float dx, float dy)
{
    KVX_Viewport* v = GetCurrentViewport();
    if (!v) return;
    float screen[3], lookAt[3];
    ProjectRow(v->ModelViewProjection.m, v->LookAt, screen);
    // The shift is added in projected space and the depth in screen[2] is kept.
    screen[0] += dx;
    screen[1] += dy;
    ProjectRow(v->InverseViewProjectionMatrix.m, screen, lookAt);
    // A matrix without a proper inverse can yield NaN or infinity; the look-at point then stays
    // where it was.
    if (std::isfinite(lookAt[0]) && std::isfinite(lookAt[1]) && std::isfinite(lookAt[2])) {
        if (KVX_ObjectManager* objects = CameraObjects())
            v->SetLookAt(lookAt, objects->SceneCentre, objects->SceneSize, true);
        else
            v->SetLookAt(lookAt, nullptr, 0.0f, false);
    }
    // While this is nonzero DrawViewport captures no pictures.
    ViewChanging = 1;
    RedrawViewport(v);
}

// ==== framing ====

void KVX_ViewportManager::ResetCurrentViewport()
{
    KVX_Viewport* v = GetCurrentViewport();
    if (!v) return;
    // Tested before anything is recorded, so a refused command leaves no undo step.
    if (v->IsViewLocked()) {
        PostEvent(std::make_unique<WEMEvent>(v->GetID(), EventViewportLocked));
        WEMSystem().ShowWarning(WEMLanguage().GetText(ViewportLockedText), v->GetName());
        return;
    }
    if (v->IsCameraHeld()) return;
    RecordCamera(v);
    const FramingChoice choice = ChooseFraming();
    if (choice.Mode) {
        WEMSystem().ShowStatus("%s", WEMLanguage().GetText(choice.Text));
        v->FrameView(FramingObject(), choice.Mode);
    }
    UpdateCurrentViewport(0);
}

void KVX_ViewportManager::ResetAllViewports()
{
    // Chosen once, so the viewports in the loop share one mode.
    const FramingChoice choice = ChooseFraming();
    for (int i = 0; i < ViewportCount; ++i) {
        KVX_Viewport* v = GetViewport(i);
        if (!v->Shown || v->IsCameraHeld() || !choice.Mode) continue;
        RecordCamera(v);
        WEMSystem().ShowStatusIfNew("%s", WEMLanguage().GetText(choice.Text));
        v->FrameView(FramingObject(), choice.Mode);
    }
    UpdateCurrentViewport(0);
}
