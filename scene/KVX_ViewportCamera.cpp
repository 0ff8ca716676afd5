// The viewport manager's camera commands: the aux viewports that follow another viewport,
// and the depth focus on the selection.
//
// Map of this file:
//   linked aux viewports
//   depth focus on the selection
#include "scene/KVX_ViewportManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "mesh/WEMPolyMesh2.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace {

// p x m for the row vector (x, y, z, 1), without division by w.
void TransformPoint(const float* m, const float* p, float* out)
{
    for (int c = 0; c < 3; ++c) out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
}

bool IsFinite3(const float* p)
{
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

} // namespace

// ==== linked aux viewports ====

void KVX_ViewportManager::UpdateLinkedViewports()
{
    const KVX_Viewport& main = *Viewports[0];
    for (int i = 1; i < ViewportCount; ++i) {
        KVX_Viewport& aux = *Viewports[i];
        if (!aux.Shown || !aux.IsAutoView()) continue;
        const TWEMMatrix4 oldRotation = aux.RotationMatrix;
        float oldLookAt[3];
        aux.GetLookAt(oldLookAt);
        const float oldZoom = aux.GetZoom();

        TWEMMatrix4 rotation;
        const KVX_Viewport* source = GetViewport(aux.CopyViewportIndex);
        if (source) {
            rotation = source->RotationMatrix;
        } else {
            // The main view turned back out of the global orientation, then into this
            // viewport's preset: a "Left" aux viewport keeps looking from the main view's left.
            source = &main;
            TWEMMatrix4 global;
            global.SetIdentity();
            if (const KVX_Application* app = GetApplication())
                for (int k = 0; k < 16; ++k) global.m[k] = app->GlobalOrientationMatrix[k];
            TWEMMatrix4::Transpose(global, global);
            main.RotationMatrix.Multiply(rotation, global);
            rotation.Multiply(rotation, aux.DefaultRotationMatrix);
        }
        aux.SetViewMatrix(rotation.m);
        aux.SetLookAt(source->LookAt, nullptr, 0.0f, false);
        aux.SetZoom(source->GetZoom());

        bool moved = !aux.RotationMatrix.Equals(oldRotation, 1e-30f);
        for (int a = 0; a < 3; ++a) moved = moved || !(std::fabs(aux.LookAt[a] - oldLookAt[a]) < 1e-30f);
        moved = moved || !(std::fabs(aux.GetZoom() - oldZoom) <= 1e-30f);
        if (moved) RedrawViewport(&aux);
    }
}

// ==== depth focus on the selection ====

void KVX_ViewportManager::AutoFocusDepth()
{
    KVX_Viewport* viewport = GetCurrentViewport();
    KVX_WorkerManager* managers = GetManagers();
    if (!viewport || !managers || !managers->ObjectManager) return;
    std::deque<KVX_Object*> objects;
    managers->ObjectManager->GetObjects(objects, KVX_ObjectManager::UnlockedWithSelection);
    if (objects.empty()) return;

    const float* viewProjection = viewport->ModelViewProjection.m;
    double weightSum = 0.0;
    double depthSum = 0.0;
    for (const KVX_Object* object : objects) {
        const TWEMPolyMesh* mesh = object->Mesh.get();
        if (!mesh) continue;
        const float* positions = mesh->GetWorkingPositions().GetData();
        const TWEMVertexRecord* records = mesh->GetVertexRecords();
        const auto count = static_cast<int32_t>(
            std::min<size_t>(static_cast<size_t>(mesh->GetVCount()), mesh->GetWorkingPositions().GetCount()));
        if (!positions || !records) continue;
        for (int32_t j = 0; j < count; ++j) {
            // The mesh's selected-vertex list: visible, unlocked, weight above 1e-4.
            if ((records[j].Flags & VertexHiddenOrLocked) || !(std::fabs(mesh->GetVertexSelection(j)) > 1e-4f))
                continue;
            int32_t v = j;
            const int32_t master = records[j].WeldMaster;
            if (mesh->IsWelded() && master >= 0 && master < count) v = master;
            const float w0 = mesh->GetVertexSelection(v);
            if (!(w0 > 1e-30f)) continue;
            float q[3];
            TransformPoint(viewProjection, positions + 3 * static_cast<size_t>(v), q);
            if (!IsFinite3(q)) continue;
            const float r = std::sqrt(q[0] * q[0] + q[1] * q[1]);
            // A vertex one unit from the centre of the view weighs 1/16 of one at the centre.
            const double falloff = 1.0 / (static_cast<double>(r) + 1.0);
            const double weight = w0 * falloff * falloff * falloff * falloff;
            weightSum += weight;
            depthSum += weight * q[2];
        }
    }
    if (!(weightSum > 1e-30)) return;

    float screen[3];
    TransformPoint(viewProjection, viewport->LookAt, screen);
    screen[2] = static_cast<float>(depthSum / weightSum);
    float lookAt[3];
    TransformPoint(viewport->InverseViewProjectionMatrix.m, screen, lookAt);
    if (IsFinite3(lookAt)) viewport->SetLookAt(lookAt, nullptr, 0.0f, false);
}
