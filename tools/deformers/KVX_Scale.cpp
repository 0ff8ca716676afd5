/*
 * Scales the weighted selection about the pivot along the axes of the view held in Camera.
 * OnMotion turns the vertical travel into one factor, gives it to the axes that are switched on
 * and runs DeformSelectedVertices on each affected mesh. That method and DeformVertex both go
 * through ScaleDelta, so a single vertex and a whole selection get the same result.
 */
#include "tools/deformers/KVX_Scale.h"

#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMLanguage.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_Viewport.h"
#include "tools/deformers/DeformerPass.h"

#include <algorithm>

namespace {

constexpr int ScaleHammerTextID = 81, ScaleHammerHelpTextID = 82;

} // namespace

KVX_Scale::KVX_Scale()
{
    SetName("%s", UIText(ScaleHammerTextID));
    SetDescription("%s", UIText(ScaleHammerHelpTextID));
    IconTexture = FindTexture("Scale3D");
    BehaviourFlags &= ~0x80000u;
    Horizontal = Vertical = Depth = 1;
}

void KVX_Scale::CreateParameters()
{
    KVX_Deformer::CreateParameters();
    AddDepthParameters();
}

bool KVX_Scale::OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    if (!KVX_Deformer::OnMotion(mesh, viewport, x, y) || !viewport) return false;
    const float f = ScaleMotion(ViewportDelta(mesh, viewport, StrokeStart.y, y, false) * GetStrength());
    // No travel leaves the factor at 1. A value of f = 0.5 gives 1.5, while f = -1.4 gives 0 and
    // not -0.4, which would turn the selection inside out through the pivot.
    const float s = std::max(0.0f, 1.0f + f);
    // An axis that is switched off gets the factor 1, which leaves its coordinate as it is.
    const float factors[3] = {IsHorizontal() ? s : 1.0f, IsVertical() ? s : 1.0f, IsDepth() ? s : 1.0f};
    for (KVX_Object* object : AffectedObjects()) {
        KVX_Mesh* m = object->Mesh.get();
        ShowDeformationValues(m, "Scale", GetStrength(), factors, 3, 2, 4);
        DeformSelectedVertices(m, viewport, factors, Pivot, Camera.TowardViewer, false, true);
        FinishMesh(m);
    }
    RedrawDuringDrag();
    return true;
}

void KVX_Scale::DeformVertex(KVX_Mesh* mesh, KVX_Viewport*, int32_t vertex, const float* parameters, float weight,
                             const float* pivot, const float*, float* out, int32_t)
{
    ScaleDelta(mesh->GetWorkingPositions().GetData() + 3 * static_cast<size_t>(vertex), parameters, weight, pivot, out);
}

void KVX_Scale::DeformSelectedVertices(KVX_Mesh* mesh, KVX_Viewport*, const float* parameters, const float* pivot,
                                       const float*, bool, bool keepOnPlane)
{
    const float* positions = mesh ? mesh->GetWorkingPositions().GetData() : nullptr;
    // The lambda refers to this call's arguments, so it must not outlive the call.
    DeformSelectedWith(mesh, keepOnPlane, true, [&](int32_t v, float w, float* d) {
        ScaleDelta(positions + 3 * static_cast<size_t>(v), parameters, w, pivot, d);
    });
}

void KVX_Scale::ScaleDelta(const float* p, const float* parameters, float weight, const float* pivot, float* out) const
{
    const float r[3] = {p[0] - pivot[0], p[1] - pivot[1], p[2] - pivot[2]};
    const float* e = Camera.Rotation.m;
    float q[3];
    // The camera rotation takes the offset from the pivot into view axes, where each coordinate
    // can be scaled alone; the inverse below brings it back to the frame of p.
    for (int c = 0; c < 3; ++c) q[c] = (r[0] * e[c] + r[1] * e[4 + c] + r[2] * e[8 + c]) * parameters[c];
    const float* i = Camera.RotationInverse.m;
    for (int c = 0; c < 3; ++c) {
        const float moved = pivot[c] + q[0] * i[c] + q[1] * i[4 + c] + q[2] * i[8 + c];
        // The weight scales the displacement and not the factor. With a factor of 2 and a weight
        // of 0.5, a point 4 units from the pivot along that axis would move by 4 and moves by 2,
        // ending 6 units away.
        out[c] = weight * (moved - p[c]);
    }
}

void KVX_Scale::DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    KVX_Deformer::DrawOverlay(mesh, viewport, x, y);
    if (ButtonState.State == 0) DrawZoomIndicator(mesh, viewport, x, y);
}
