/*
 * Turns the pointer's travel since the press into one world-space move and applies it, times the
 * vertex weight, to the meshes of the affected objects. OnMotion measures the drag, keeps the
 * components of the view axes that are switched on, rotates them into world space and hands the
 * result to DeformSelectedVertices as its parameters; FinishMesh then closes each mesh.
 * DeformVertex computes the same delta for a single vertex.
 */
#include "tools/deformers/KVX_MoveInPlane.h"

#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMLanguage.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_Viewport.h"
#include "tools/deformers/DeformerPass.h"

namespace {

constexpr int MoveHammerTextID = 73, MoveHammerHelpTextID = 74;
constexpr int MoveDisplacementTextID = 656;

} // namespace

KVX_MoveInPlane::KVX_MoveInPlane()
{
    SetName("%s", UIText(MoveHammerTextID));
    SetDescription("%s", UIText(MoveHammerHelpTextID));
    IconTexture = FindTexture("MoveInPlane");
    BehaviourFlags |= DragsOutsidePanel;
    Horizontal = Vertical = 1;
    Depth = 0;
}

bool KVX_MoveInPlane::OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    if (!KVX_Deformer::OnMotion(mesh, viewport, x, y) || !viewport) return false;
    float travel[2];
    // The travel runs from the press and not from the previous event, so each event states the
    // whole move and nothing accumulates between events.
    ViewportDelta2D(mesh, viewport, travel, StrokeStart.x, StrokeStart.y, x, y);
    const float a = ScaleMotion(travel[0]) * GetStrength(), b = ScaleMotion(travel[1]) * GetStrength();
    // Depth wins over the other two toggles and takes the vertical travel. With a = 2 and b = 3,
    // Horizontal alone gives {2, 0, 0}, both plane toggles give {2, 3, 0}, and Depth gives {0, 0,
    // 3}.
    const float view[3] = {IsDepth()        ? 0.0f
                           : IsHorizontal() ? a
                                            : 0.0f,
                           IsDepth()      ? 0.0f
                           : IsVertical() ? b
                                          : 0.0f,
                           IsDepth() ? b : 0.0f};
    float move[3];
    ViewToWorld(view, move);
    const float scale = viewport->GetSceneScale();
    // t goes only to the displayed values, not into the move; the test avoids dividing by a scene
    // scale of zero.
    const float t = scale > 1e-30f ? GetStrength() * viewport->GetEffectiveZoom() / scale : GetStrength();
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    for (KVX_Object* object : AffectedObjects()) {
        KVX_Mesh* m = object->Mesh.get();
        ShowDeformationValues(m, UIText(MoveDisplacementTextID), t, view, 3, 2, 4);
        DeformSelectedVertices(m, viewport, move, zero, Camera.TowardViewer, false, true);
        FinishMesh(m);
    }
    RedrawDuringDrag();
    return true;
}

void KVX_MoveInPlane::DeformVertex(KVX_Mesh*, KVX_Viewport*, int32_t, const float* parameters, float weight,
                                   const float*, const float*, float* out, int32_t)
{
    for (int a = 0; a < 3; ++a) out[a] = weight * parameters[a];
}

void KVX_MoveInPlane::DeformSelectedVertices(KVX_Mesh* mesh, KVX_Viewport*, const float* parameters, const float*,
                                             const float*, bool, bool keepOnPlane)
{
    // Copied so that the lambda holds three floats by value instead of the caller's pointer.
    const float m[3] = {parameters[0], parameters[1], parameters[2]};
    DeformSelectedWith(mesh, keepOnPlane, true, [m](int32_t, float w, float* d) {
        for (int a = 0; a < 3; ++a) d[a] = w * m[a];
    });
}

void KVX_MoveInPlane::DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    KVX_Deformer::DrawOverlay(mesh, viewport, x, y);
    if (ButtonState.State != 0) return;
    if (IsDepth()) DrawZoomIndicator(mesh, viewport, x, y);
    else DrawDirectionDrag(mesh, viewport, x, y);
}
